// AP invoice posting: the vouchers, balances and numbers it writes, its
// refusals before anything is written, an invoice that fails rolled back
// whole, failing disks, tables locked elsewhere and killed processes.
#include <QLabel>
#include <map>

#include "app/ledger/JVPosting.h"
#include "app/payables/APInvRecord.h"
#include "app/payables/APInvoicesPost.h"
#include "app/payables/APInvoicesPostForm.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/sessions/DataSession.h"
#include "tests/app/payables/APInvoiceFixture.h"
#include "tests/app/shell/main/ShellTables.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"
#include "tests/support/TableTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;
using TLines = std::vector<std::pair<std::int32_t, double>>;

// Posts invoices written straight into the tables and checks what APInv, JV, JVDet, VBalance and
// JVCtl hold afterwards. Posting an invoice marks it, writes one balanced voucher, adds its amount
// to the vendor's balance and moves the voucher counter on, and these belong together. The tests
// disturb a run with bad currencies, a key clash, failing writes, held tables and killed children,
// and look for all of an invoice's changes or none. Currencies are checked for the whole list
// before the first write; a later failure undoes the invoice it hits and keeps those before it.
const plat::TDateTime kToday = plat::EncodeDate(2026, 3, 20);

class APInvoicePostingTest : public qv7test::APInvoiceTest {
protected:
  plat::Currency Balance(std::int32_t vendor) {
    return Stored("VBalance", "VendorID", vendor, "Balance").AsCurrency();
  }
  bool Posted(std::int32_t invoice) { return Stored("APInv", "APInvoiceID", invoice, "Posted").AsBoolean(); }
};

TEST_F(APInvoicePostingTest, VouchersBalancesAndNumbersAsWorkedOut) {
  AddVoucher(1, 1001, {{100, 1.0}, {200, -1.0}});  // numbers 1001 and 1002 of 3/2026 are taken
  AddVoucher(2, 1002, {{100, 1.0}, {200, -1.0}});
  // Numbering starts at 1001 when the counter is lower, and 1001 and 1002 are taken in this
  // period, so the first voucher gets 1003. Identifiers simply run on from 10.
  Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 0}});
  // The columns up to Period feed AddInvoice; the others are the voucher expected from it.
  struct TCase {
    std::int32_t Vendor;
    const char* Number;
    double Amount;
    TLines Lines;
    int Currency, Period;
    // For A1 the lines convert to 60 x 1.25 = 75.00 and 40 x 1.25 = 50.00, account 1 gets the
    // unconverted -100.00, and account 5 takes the -25.00 that brings the sum to zero.
    TLines Voucher;  // account, amount in Seq order
    // In each case the sum of the voucher's positive lines: 75.00 + 50.00 = 125.00 for A1, and for
    // the credit A3 the 50.00 of its line on account 1.
    double JVAmount;
    int JVNumber;
  } cases[] = {
      // Rate 1.25: converted lines, the control line and the gain/loss line.
      {10001, "A1", 100.0, {{100, 60.0}, {200, 40.0}}, 2, 3, {{100, 75.0}, {200, 50.0}, {1, -100.0}, {5, -25.0}}, 125.0,
       1003},
      // No rate: unconverted, no gain/loss line.
      {10000, "A2", 100.0, {{100, 60.0}, {200, 40.0}}, 1, 3, {{100, 60.0}, {200, 40.0}, {1, -100.0}}, 100.0, 1004},
      // A credit.
      {10000, "A3", -50.0, {{100, -50.0}}, 1, 3, {{100, -50.0}, {1, 50.0}}, 50.0, 1005},
      // 1.25 x 0.01 rounds to 0.01: no difference, no gain/loss line.
      {10001, "A4", 0.01, {{100, 0.01}}, 2, 3, {{100, 0.01}, {1, -0.01}}, 0.01, 1006},
      // 1.5 x 10.01 = 15.015 rounds half away to 15.02; in period 4 the counter's number is free.
      {10000, "A5", 10.01, {{100, 10.01}}, 3, 4, {{100, 15.02}, {1, -10.01}, {5, -5.01}}, 15.02, 1007},
  };
  std::int32_t id = 0;
  for (const TCase& c : cases)
    AddInvoice(++id, c.Vendor, c.Number, c.Amount, c.Lines, c.Currency, c.Period);
  EXPECT_EQ(UnpostedAPInvoices(Db()), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  int steps = 0;
  TPostingProgress progress;
  // Step has to run once for each invoice posted, five times here.
  progress.Step = [&] { ++steps; };
  const TAPInvPostingResult result = PostAPInvoices(Db(), UnpostedAPInvoices(Db()), kToday, progress);
  EXPECT_EQ(result.Posted, 5);
  EXPECT_EQ(steps, 5);
  id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Number);
    ++id;
    EXPECT_TRUE(Posted(id));
    const std::int32_t jvid = VoucherOf(id);
    // Invoices are posted in the order of the list, so invoice 1 takes JVID 10 and invoice 5 takes
    // 14.
    EXPECT_EQ(jvid, 9 + id);
    EXPECT_EQ(VoucherLines(jvid), c.Voucher);
    EXPECT_DOUBLE_EQ(Stored("JV", "JVID", jvid, "JVAmount").AsDouble(), c.JVAmount);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "JVNumber").AsInteger(), c.JVNumber);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "GLPeriod").AsInteger(), c.Period);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDescription").AsString(), std::string("AP Invoice ") + c.Number);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "Source").AsString(), "AP");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransType").AsString(), "Inv");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "VendorID").AsInteger(), c.Vendor);
    // The voucher carries the date handed to the posting, 20 March, not the invoice date of 1
    // March.
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDate").AsDouble(), kToday);
    // Posting invoices only creates vouchers; carrying them into the ledger is the separate
    // PostJVs step further down.
    EXPECT_FALSE(Stored("JV", "JVID", jvid, "Posted").AsBoolean());
  }
  // A vendor's second invoice adds to the row its first made.
  EXPECT_EQ(Balance(10000), plat::Currency::FromDouble(60.01));
  // Balances add up the unconverted amounts: 100.00 + 0.01 here, not 125.00 + 0.01. Vendor 10000
  // likewise has 100.00 - 50.00 + 10.01 = 60.01.
  EXPECT_EQ(Balance(10001), plat::Currency::FromDouble(100.01));
  // Five vouchers move the identifier from 10 to 15, and the last number used, 1007, leaves 1008.
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 15, "NextJVNumber").AsInteger(), 1008);
  EXPECT_TRUE(UnpostedAPInvoices(Db()).empty());
  // A counter past 10,000,000 starts again at 1001.
  Empty("JVCtl");
  Put("JVCtl", {{"NextJVID", 20}, {"NextJVNumber", 10000001}});
  // Period 5 has no vouchers yet, so the restarted number 1001 is free there although 3/2026 has
  // used it.
  AddInvoice(6, 10000, "A6", 1.0, {{100, 1.0}}, 1, 5);
  PostAPInvoices(Db(), {6}, kToday);
  EXPECT_EQ(Stored("JV", "JVID", 20, "JVNumber").AsInteger(), 1001);
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 21, "NextJVNumber").AsInteger(), 1002);
  // The voucher posting carries them into the history, balanced.
  PostJVs(Db(), UnpostedJVs(Db()));
  auto history = Table("GLHist");
  plat::Currency sum;
  for (history->First(); !history->Eof(); history->Next())
    sum += history->FieldByName("Amount")->AsCurrency();
  // Two lines from each voucher added by hand, then 4 + 3 + 2 + 2 + 3 for A1 to A5 and 2 for A6,
  // which makes 16.
  EXPECT_EQ(history->RecordCount(), 2 + 2 + 16);
  EXPECT_EQ(sum, plat::Currency());
}

TEST_F(APInvoicePostingTest, AnInvoiceItsCurrencyCannotPostRefusesTheRunWritingNothing) {
  AddRatedCurrency(4, "Rand", 1.25, 0);  // rated, without a gain/loss account
  struct TCase {
    plat::Variant Currency;
    // 10.00 at 1.25 becomes 12.50, and the difference of 2.50 is what needs a gain/loss account;
    // the refusal of currency 4 depends on it.
    double Line;
    const char* Reason;
  } cases[] = {
      {plat::Variant(), 10.0, "Its currency is missing or has been deleted."},
      {9, 10.0, "Its currency is missing or has been deleted."},
      {4, 10.0, "Its currency has no exchange gain/loss GL account."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    // Each case stores invoices 1 and 2 again, so the earlier pair has to go first.
    Empty("APInv");
    Empty("APInvDet");
    // G1 has nothing wrong with it and stands first in the list. That it stays unposted shows that
    // the whole list is checked before anything is written.
    AddInvoice(1, 10001, "G1", 5.0, {{100, 5.0}});
    AddInvoice(2, 10000, "B2", c.Line, {{100, c.Line}}, c.Currency);
    EXPECT_EQ(MessageOf([&] { PostAPInvoices(Db(), {1, 2}, kToday); }),
              std::string("Unable to post invoice 'B2' of vendor 'V100: Acme Supply'...\r") + c.Reason +
                  "\rNo invoices were posted.");
    EXPECT_FALSE(Posted(1));
    EXPECT_FALSE(Posted(2));
    EXPECT_EQ(Count("JV"), 0);
    EXPECT_EQ(Count("JVDet"), 0);
    EXPECT_EQ(Count("VBalance"), 0);
  }
  // A rated currency without the account posts what needs no gain/loss line.
  Empty("APInv");
  Empty("APInvDet");
  // 1.25 x 0.01 = 0.0125 rounds to 0.01, so there is no difference to book and the absent account
  // does not matter.
  AddInvoice(3, 10000, "C3", 0.01, {{100, 0.01}}, 4);
  EXPECT_EQ(PostAPInvoices(Db(), {3}, kToday).Posted, 1);
}

TEST_F(APInvoicePostingTest, AFailureAtTheSecondInvoicesVoucherLinesLeavesItUnpostedAndTheFirstPosted) {
  AddInvoice(1, 10000, "F1", 100.0, {{100, 60.0}, {200, 40.0}});
  AddInvoice(2, 10001, "F2", 50.0, {{100, 50.0}}, 2);
  Put("VBalance", {{"VendorID", 10001}, {"Balance", 7.0}});
  // Invoice 1 gets JVID 10 and invoice 2 would get 11, the identifier the stray line below already
  // uses.
  Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1001}});
  // A stray line already holds the second voucher's first key.
  Put("JVDet", {{"JVID", 11}, {"Seq", 1}, {"GLAccountID", 100}, {"GLAmount", 0.0}});
  // The wording is left open; what counts is the state the failure leaves behind.
  EXPECT_NE(MessageOf([&] { PostAPInvoices(Db(), {1, 2}, kToday); }), "");
  EXPECT_TRUE(Posted(1));
  EXPECT_EQ(VoucherOf(1), 10);
  EXPECT_EQ(VoucherLines(10), (TLines{{100, 60.0}, {200, 40.0}, {1, -100.0}}));
  EXPECT_FALSE(Posted(2));
  EXPECT_EQ(VoucherOf(2), 0);
  // Only the first voucher's header exists, so the second left none without its lines.
  EXPECT_EQ(Count("JV"), 1);
  EXPECT_EQ(Balance(10001), plat::Currency::FromInteger(7));
  EXPECT_EQ(Balance(10000), plat::Currency::FromInteger(100));
  // The counter stands just behind the first voucher: the identifier and number meant for the
  // second are free again.
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 11, "NextJVNumber").AsInteger(), 1002);
}

TEST_F(APInvoicePostingTest, AFailureAtAnyWriteOfOnePostingChangesNoFile) {
  AddInvoice(1, 10001, "W1", 100.0, {{100, 60.0}, {200, 40.0}}, 2);
  // With a row already there the posting has to add to it, 1 + 100 = 101, instead of making a new
  // one.
  Put("VBalance", {{"VendorID", 10001}, {"Balance", 1.0}});
  // The loop closes and reopens the company through the hooks it is given, so it starts with the
  // company closed.
  CloseAll();
  const int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change = [&] { PostAPInvoices(Db(), {1}, kToday); },
       .Done =
           [&] {
             EXPECT_TRUE(Posted(1));
             EXPECT_EQ(VoucherLines(VoucherOf(1)), (TLines{{100, 75.0}, {200, 50.0}, {1, -100.0}, {5, -25.0}}));
             EXPECT_EQ(Balance(10001), plat::Currency::FromInteger(101));
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Reopen(); },
       .FlushedAtEnd = true,
       .Stride = qv7test::APFaultStride()});
  // With a count of 0 no failure would have reached the posting, and the checks would have shown
  // nothing.
  EXPECT_GT(reported, 0);
  Reopen();
}

TEST_F(APInvoicePostingTest, TablesHeldElsewhereAskRetryOrCancelAndAnOpenEntryWindowRefuses) {
  AddInvoice(1, 10000, "L1", 10.0, {{100, 10.0}});
  struct TCase {
    const char* Table;
    bool Exclusive;
    const char* Question;
  } cases[] = {{"JVCtl", true, kJVControlQuestion},
               {"APInv", false, kLockInvoicesQuestion},
               {"VBalance", false, kLockVBalanceQuestion}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Table);
    // This process lets go of its tables first so that the child can take hold of one; the company
    // opens again only after the child has answered.
    Company().Close();
    Db().CloseDataSets();
    auto child = qv7test::HoldElsewhere(company, c.Table, c.Exclusive);
    ASSERT_EQ(child->Answer(), 'S');
    Company().Open();
    {
      TScriptedMessages script;
      // Retry has to bring the same question once more, as the child still holds the table; Cancel
      // then ends the run.
      script.Answer(c.Question, plat::mrRetry).Answer(c.Question, plat::mrCancel);
      EXPECT_NE(MessageOf([&] { PostAPInvoices(Db(), {1}, kToday); }), "");
      EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtError);
      EXPECT_EQ(script.Calls().at(0).Request.Buttons, plat::mbRetry | plat::mbCancel);
    }
    // The child goes before the stored rows are read, so its hold cannot disturb the checks.
    child.reset();
    EXPECT_FALSE(Posted(1));
    EXPECT_EQ(Count("JV"), 0);
  }
  // The dialog: counts, and refuses while an entry window is open.
  TfrmAPInvoicesPost dialog(*window);
  EXPECT_EQ(plat::FromQString(dialog.lblRecordCount()->text()), "1 invoice(s) to be posted");
  {
    // A bare widget is enough, since the refusal goes by the object name: frmAPInvoice, here with
    // a number after it.
    auto* entry = new QWidget;
    entry->setObjectName(QStringLiteral("frmAPInvoice7"));
    TScriptedMessages script;
    script.Answer("A conflicting program is running...\rPlease close 'AP Invoice' form", plat::mrOk);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    delete entry;
  }
  EXPECT_FALSE(Posted(1));
}

// A child posts copies of an invoice in a loop; killed at random, it leaves
// each invoice posted with one balanced voucher or unposted with none, each
// vendor's balance the sum of its posted invoices and NextJVID above every
// JVID.
TEST_F(APInvoicePostingTest, AKilledPostingLeavesWholeInvoices) {
  // The template that each round copies. It is unposted at first, so the first completed posting
  // takes it along with the round's own invoice.
  AddInvoice(1, 10001, "K1", 100.0, {{100, 60.0}, {200, 40.0}}, 2);
  Put("APInvCtl", {{"NextInvoiceID", 1000}});
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    const TAPInvCopy copy = CopyAPInvoiceLines(Db(), 1);
    // The copy stored as the entry window's OK would, its lines moved to it.
    const std::int32_t id = copy.APInvoiceID + 100;
    // The vendors alternate between currency 1 and currency 2, so kills can fall on vouchers
    // without and with a gain/loss line.
    const std::int32_t vendor = round % 2 == 0 ? 10000 : 10001;
    // Header and moved lines are stored in one transaction, so a kill cannot leave the invoice
    // while its lines are still under the copy's identifier.
    kestro::TTransaction store(Db(), {"APInv", "APInvDet"});
    auto invoices = Table("APInv");
    invoices->Append();
    invoices->FieldByName("APInvoiceID")->SetAsInteger(id);
    invoices->FieldByName("VendorID")->SetAsInteger(vendor);
    invoices->FieldByName("InvoiceNo")->SetAsString("R" + std::to_string(round));
    invoices->FieldByName("InvoiceAmount")->SetAsCurrency(copy.InvoiceAmount);
    invoices->FieldByName("GLYear")->SetAsInteger(2026);
    // Rounds are spread over periods 1 to 12: round 0 gives 1, round 11 gives 12 and round 12
    // gives 1 again.
    invoices->FieldByName("GLPeriod")->SetAsInteger(static_cast<int>(round % 12) + 1);
    invoices->FieldByName("Posted")->SetAsBoolean(false);
    invoices->FieldByName("CurrencyID")->SetAsInteger(vendor == 10000 ? 1 : 2);
    invoices->Post();
    invoices->Close();
    auto lines = Table("APInvDet");
    for (TJVDetRecord line : InvoiceLines(copy.APInvoiceID)) {
      // The invoice is part of the line's key, so a line moves by being deleted under the old
      // identifier and appended under the new one with its Seq kept.
      lines->Locate("APInvoiceID;Seq", plat::Variant::Array({copy.APInvoiceID, line.Seq}), {});
      lines->Delete();
      // JVID holds the owner's identifier whatever the owner is; AppendLine is told to store it as
      // APInvoiceID.
      line.JVID = id;
      AppendLine(*lines, "APInvoiceID", line);
    }
    lines->Close();
    store.Commit();
    // Takes all unposted invoices, not just this round's, so one left by an interrupted round is
    // posted as well.
    PostAPInvoices(Db(), UnpostedAPInvoices(Db()), kToday);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    std::map<std::int32_t, plat::Currency> owed;  // vendor -> posted invoices
    std::map<std::int32_t, bool> posted;          // invoice -> posted
    {
      auto invoices = Table("APInv");
      for (invoices->First(); !invoices->Eof(); invoices->Next()) {
        const bool isPosted = invoices->FieldByName("Posted")->AsBoolean();
        posted[invoices->FieldByName("APInvoiceID")->AsInteger()] = isPosted;
        if (isPosted)
          owed[invoices->FieldByName("VendorID")->AsInteger()] += invoices->FieldByName("InvoiceAmount")->AsCurrency();
      }
    }
    std::map<std::int32_t, int> vouchers;  // invoice -> vouchers
    std::int32_t highest = 0;
    {
      auto headers = Table("JV");
      for (headers->First(); !headers->Eof(); headers->Next()) {
        const std::int32_t jvid = headers->FieldByName("JVID")->AsInteger();
        highest = std::max(highest, jvid);
        ++vouchers[headers->FieldByName("APInvoiceID")->AsInteger()];
        plat::Currency sum;
        for (const TJVDetRecord& line : LinesOf(jvid))
          sum += line.GLAmount;
        EXPECT_EQ(sum, plat::Currency()) << "JVID " << jvid;
        // A voucher without lines would also sum to zero, so it has to be ruled out separately.
        EXPECT_FALSE(LinesOf(jvid).empty()) << "JVID " << jvid;
      }
    }
    // An invoice without a voucher has no entry in the map; the lookup then yields 0, which is
    // right only for an unposted one.
    for (const auto& [invoice, isPosted] : posted)
      EXPECT_EQ(vouchers[invoice], isPosted ? 1 : 0) << "invoice " << invoice;
    {
      auto balances = Table("VBalance");
      std::map<std::int32_t, plat::Currency> stored;
      for (balances->First(); !balances->Eof(); balances->Next())
        stored[balances->FieldByName("VendorID")->AsInteger()] = balances->FieldByName("Balance")->AsCurrency();
      // Finds a posted invoice whose amount is absent from the balance: a vendor without a stored
      // row reads as zero here.
      for (const auto& [vendor, amount] : owed)
        EXPECT_EQ(stored[vendor], amount) << "vendor " << vendor;
      // The other direction finds a balance stored for a vendor none of whose invoices is posted.
      for (const auto& [vendor, amount] : stored)
        EXPECT_EQ(owed[vendor], amount) << "vendor " << vendor;
    }
    // Without a voucher there is nothing for the counter to be above, so it is not read.
    if (highest > 0) {
      auto counter = Table("JVCtl");
      EXPECT_GT(counter->FieldByName("NextJVID")->AsInteger(), highest);
    }
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7
