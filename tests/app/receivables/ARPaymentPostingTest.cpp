// AR payment posting: the vouchers, invoices and balances it writes, a
// payment that fails rolled back whole with those before it posted, a line
// whose invoice is gone and a cheque that is not its lines refused with
// nothing written, a payment posted elsewhere between the dialog and its
// OK not posted twice, the offer of the voucher posting only with the
// right "JVs", failing disks and killed processes.
#include <QLabel>
#include <map>

#include "app/ledger/JVPosting.h"
#include "app/receivables/ARPaymentsPost.h"
#include "app/receivables/ARPaymentsPostForm.h"
#include "app/shell/main/QV7Form.h"
#include "tests/app/receivables/ARPaymentFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::Money;
using qv7test::TPmtLine;
using qv7test::TScriptedMessages;
using qv7test::TVoucher;

// Drives AR payment posting over stored tables and judges it by what is then in them: the journal
// voucher, the invoice amounts, the customer's balance and the Posted flag. The cases put rows in,
// take the waiting IDs from UnpostedARPayments, hand them to PostARPayments and read the tables
// back. Those IDs are a selection made at one moment, so a payment posted since is skipped. One
// case goes through the dialog and the list's offer; the last two break the work off, by failing
// writes and by killing child processes, and require each change whole or absent.
class ARPaymentPostingTest : public qv7test::ARPaymentTest {};

TEST_F(ARPaymentPostingTest, VouchersInvoicesAndBalancesAsWorkedOut) {
  AddVoucher(1, 1001, {{100, 1.0}, {200, -1.0}});  // number 1001 of 3/2026 is taken
  // With NextJVNumber at 0 the numbers follow on from those used in the period: 1001 is taken, so
  // payment 1 gets 1002 and payment 5 gets 1006.
  Put("JVCtl", {{"NextJVID", 50}, {"NextJVNumber", 0}});
  Put("CBalance", {{"CustomerID", 10000}, {"Balance", 2000.0}});
  AddPostedInvoice(1, 500.0);
  AddPostedInvoice(2, 1000.0, 10000, 2.0, 10);
  AddPostedInvoice(3, 1000.0, 10002, 2.0, 10);
  AddPostedInvoice(4, 100.0);
  AddPayment(1, "C1", 500.0, {{1, 500.0}});
  AddPayment(2, "C2", 980.0, {{2, 980.0, 20.0}});
  AddPayment(3, "C3", 980.0, {{3, 980.0, 20.0}}, 10002, 2);  // rate 1.5
  AddPayment(4, "C4", 95.0, {{4, 95.0, {}, 5.0, 42, 2}});    // its line is Seq 2
  AddPayment(5, "C5", -500.0, {{1, -500.0}});                // reverses the first
  AddPayment(6, "C6", 7.0, {{1, 7.0}}, 10009);               // no such customer: not selected
  // Put in as already posted but without a voucher, so selecting it by mistake would show as a
  // voucher at the end.
  Put("ARPmt", {{"PaymentID", 7}, {"ChequeNo", "C7"}, {"CustomerID", 10000}, {"BankID", 1}, {"Posted", true}});
  EXPECT_EQ(UnpostedARPayments(Db()), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));

  int steps = 0;
  TPostingProgress progress;
  progress.Step = [&] { ++steps; };
  EXPECT_EQ(PostARPayments(Db(), UnpostedARPayments(Db()), progress).Posted, 5);
  EXPECT_EQ(steps, 5);
  // Voucher pairs an account with an amount in line order. Payment 3's discount of 20.00 is booked
  // as 30.00 at 1.5 while bank and receivables stay at 980.00 and 1000.00, so account 11 takes the
  // difference: -1000 + 980 + 30 - 10 = 0. JVAmount is the total of the positive lines, there 980
  // + 30 = 1010.
  struct TCase {
    std::int32_t Id;
    TVoucher Voucher;
    std::vector<std::int32_t> Seqs;
    double JVAmount;
  } cases[] = {
      {1, {{10, -500.0}, {40, 500.0}}, {1, 2}, 500.0},
      {2, {{10, -1000.0}, {40, 980.0}, {41, 20.0}}, {1, 2, 3}, 1000.0},
      {3, {{10, -1000.0}, {40, 980.0}, {41, 30.0}, {11, -10.0}}, {1, 2, 3, 5}, 1010.0},
      {4, {{10, -100.0}, {40, 95.0}, {42, 5.0}}, {1, 2, 5}, 100.0},
      {5, {{10, 500.0}, {40, -500.0}}, {1, 2}, 500.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_TRUE(PaymentPosted(c.Id));
    const std::int32_t jvid = PaymentVoucher(c.Id);
    // IDs are handed out in the order of the selection, from 50 for payment 1 to 54 for payment 5.
    EXPECT_EQ(jvid, 49 + c.Id);
    EXPECT_EQ(VoucherLines(jvid), c.Voucher);
    std::vector<std::int32_t> seqs;
    for (const TJVDetRecord& line : LinesOf(jvid))
      seqs.push_back(line.Seq);
    EXPECT_EQ(seqs, c.Seqs);
    EXPECT_DOUBLE_EQ(Stored("JV", "JVID", jvid, "JVAmount").AsDouble(), c.JVAmount);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "JVNumber").AsInteger(), 1001 + c.Id);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "Source").AsString(), "AR");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransType").AsString(), "Pmt");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDescription").AsString(), "AR Cheque C" + std::to_string(c.Id));
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDate").AsDouble(), plat::EncodeDate(2026, 3, 12));
    // Posting payments only writes the vouchers; they wait in the ledger until PostJVs runs below.
    EXPECT_FALSE(Stored("JV", "JVID", jvid, "Posted").AsBoolean());
  }
  EXPECT_FALSE(PaymentPosted(6));
  EXPECT_EQ(PaymentVoucher(7), 0);
  // The reversal gives the first invoice back its amount owing.
  struct TInvoiceCase {
    std::int32_t Id;
    // Owing is the invoice less the other three amounts: for invoice 4, 100 - 95 - 0 - 5 = 0.
    double Paid, Discount, WriteOff, Owing;
  } invoices[] = {
      {1, 0.0, 0.0, 0.0, 500.0}, {2, 980.0, 20.0, 0.0, 0.0}, {3, 980.0, 20.0, 0.0, 0.0}, {4, 95.0, 0.0, 5.0, 0.0}};
  for (const TInvoiceCase& c : invoices) {
    SCOPED_TRACE(c.Id);
    EXPECT_EQ(InvoiceField(c.Id, "PaidAmount"), Money(c.Paid));
    EXPECT_EQ(InvoiceField(c.Id, "DiscTakenAmount"), Money(c.Discount));
    EXPECT_EQ(InvoiceField(c.Id, "WriteOffAmount"), Money(c.WriteOff));
    EXPECT_EQ(InvoiceField(c.Id, "Owing"), Money(c.Owing));
  }
  // Applied totals in the customer's own currency; a customer without a
  // balance row gets one.
  EXPECT_EQ(Balance(10000), Money(2000.0 - 500.0 - 1000.0 - 100.0 + 500.0));
  // Payment 3 takes off 980 + 20, not the 980 + 30 of its voucher; with no row to start from, that
  // leaves -1000.00.
  EXPECT_EQ(Balance(10002), Money(-1000.0));
  EXPECT_TRUE(UnpostedARPayments(Db()).empty());

  // The voucher posting carries them into the history, balanced.
  EXPECT_EQ(PostJVs(Db(), UnpostedJVs(Db())).Posted, 6);
  auto history = Table("GLHist");
  plat::Currency sum;
  int rows = 0;
  for (history->First(); !history->Eof(); history->Next(), ++rows)
    sum += history->FieldByName("Amount")->AsCurrency();
  // One history row for each voucher line, beginning with the two of voucher 1, which was put in
  // by hand and is posted along with the five.
  EXPECT_EQ(rows, 2 + 2 + 3 + 4 + 3 + 2);
  EXPECT_EQ(sum, plat::Currency());
}

// Payment 1 must survive the failure of payment 2, and payment 3 must stay untouched: each payment
// is kept or undone by itself, and an error ends the run.
TEST_F(ARPaymentPostingTest, AFailingPaymentStopsTheRunAndOneThatWouldNotBalanceIsRefusedWhole) {
  Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1001}});
  Put("CBalance", {{"CustomerID", 10000}, {"Balance", 600.0}});
  for (std::int32_t id = 1; id <= 3; ++id) {
    AddPostedInvoice(id, 100.0 * id);
    AddPayment(id, "C" + std::to_string(id), 100.0 * id, {{id, 100.0 * id}});
  }
  // A stray line already holds the second voucher's first key.
  Put("JVDet", {{"JVID", 11}, {"Seq", 1}, {"GLAccountID", 100}, {"GLAmount", 0.0}});
  // Payment 1 takes JVID 10, so payment 2 takes 11 and its first line collides with the stray one.
  EXPECT_NE(MessageOf([&] { PostARPayments(Db(), UnpostedARPayments(Db())); }), "");
  for (std::int32_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PaymentPosted(id), id == 1);
    EXPECT_EQ(PaymentVoucher(id) != 0, id == 1);
    EXPECT_EQ(InvoiceField(id, "Owing"), Money(id == 1 ? 0.0 : 100.0 * id));
  }
  EXPECT_EQ(Balance(10000), Money(500.0));
  // Finding the row by NextJVID 11 is itself a check: the control row has moved on by one voucher
  // only, so the ID and number taken for payment 2 went back with it.
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 11, "NextJVNumber").AsInteger(), 1002);
  // This removes the stray line but also the two lines of voucher 10, so they are put back; the
  // count of 2 below depends on them.
  Empty("JVDet");
  Put("JVDet", {{"JVID", 10}, {"Seq", 1}, {"GLAccountID", 10}, {"GLAmount", -100.0}});
  Put("JVDet", {{"JVID", 10}, {"Seq", 2}, {"GLAccountID", 40}, {"GLAmount", 100.0}});

  // A line whose invoice is gone, and a cheque that is not its lines'
  // payments: each refused by name, nothing of it written, the run stopped.
  AddPayment(4, "C4", 150.0, {{2, 50.0}, {99, 100.0}});
  // A cheque of 600.00 against a line of 500.00 leaves the voucher 100.00 out.
  AddPayment(5, "C5", 600.0, {{3, 500.0}});
  struct {
    // Payment 2 comes second in both lists and could be posted by itself, so its staying unposted
    // shows that the refusal stopped the run.
    std::vector<std::int32_t> Ids;
    const char* Message;
  } refusals[] = {
      {{4, 2}, "Unable to post cheque 'C4'...\rInvoice 99 of line 2 no longer exists"},
      {{5, 2}, "Unable to post cheque 'C5'...\rIts journal voucher does not balance (out by 100.00)"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.Message);
    EXPECT_EQ(MessageOf([&] { PostARPayments(Db(), refusal.Ids); }), refusal.Message);
    EXPECT_FALSE(PaymentPosted(refusal.Ids.front()));
    EXPECT_FALSE(PaymentPosted(2));
    // Payment 4's first line pays 50.00 on this invoice, which does exist; the full 200.00 still
    // owing shows that the good line was not kept when the second one failed.
    EXPECT_EQ(InvoiceField(2, "Owing"), Money(200.0));
    EXPECT_EQ(InvoiceField(3, "Owing"), Money(300.0));
    EXPECT_EQ(Balance(10000), Money(500.0));
    EXPECT_EQ(Count("JV"), 1);
    EXPECT_EQ(Count("JVDet"), 2);
  }
  // The refusals leave nothing in the way: payments 2 and 3 now post and take off the last 200 +
  // 300.
  EXPECT_EQ(PostARPayments(Db(), {2, 3}).Posted, 2);
  EXPECT_EQ(Balance(10000), Money(0.0));
}

TEST_F(ARPaymentPostingTest, TheDialogCountsRefusesWhileEntryIsOpenPostsNothingTwiceAndOffersOnlyWithTheRight) {
  AddPostedInvoice(1, 100.0);
  AddPostedInvoice(2, 200.0);
  AddPayment(1, "C1", 10.0, {{1, 10.0}});
  AddPayment(2, "C2", 20.0, {{2, 20.0}});
  {
    TfrmARPaymentsPost dialog(*window);
    EXPECT_EQ(plat::FromQString(dialog.lblRecordCount()->text()), "2 payment(s) to be posted");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Post AR Payments"));
    auto* entry = new QWidget;
    // The dialog recognises the open entry form by its object name, so a bare widget with that
    // name is enough to make it refuse.
    entry->setObjectName(QStringLiteral("frmARPayment"));
    {
      TScriptedMessages script;
      script.Answer("A conflicting program is running...\rPlease close 'AR Payment' form", plat::mrOk);
      dialog.btnOKClick();
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // It must be gone before the next dialog's OK, which would otherwise be refused as well.
    delete entry;
  }
  EXPECT_FALSE(PaymentPosted(1));
  // The selection is read when the dialog opens; another workstation posts
  // the first payment before its OK.
  {
    TfrmARPaymentsPost dialog(*window);
    // The dialog still holds both IDs; at its OK payment 1 is found posted and passed over, and
    // payment 2 is posted.
    EXPECT_EQ(PostARPayments(Db(), {1}).Posted, 1);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(PaymentPosted(2));
  EXPECT_EQ(Count("JV"), 2);
  // 100 - 10; posting C1 a second time would leave 80.00.
  EXPECT_EQ(InvoiceField(1, "Owing"), Money(90.0));
  // No balance row was put in, so the balance starts from nothing: 0 - 10 - 20.
  EXPECT_EQ(Balance(10000), Money(-30.0));
  // Payments already posted are counted as skipped and raise no error.
  EXPECT_EQ(PostARPayments(Db(), {1, 2}).Skipped, 2);
  EXPECT_EQ(Count("JV"), 2);

  // The list's posting offers the voucher posting only to a user with "JVs".
  AddPayment(3, "C3", 30.0, {{2, 30.0}});
  EXPECT_TRUE(
      PostAsMaryWithoutJVs<TfrmARPaymentsPost>([&] { return PostARPaymentsAndOffer(*window, window.get(), false); }));
  EXPECT_TRUE(PaymentPosted(3));
  EXPECT_EQ(Count("GLHist"), 0) << "no voucher posting was offered";
  EXPECT_FALSE(PostARPaymentsAndOffer(*window, window.get(), false)) << "nothing waits: nothing shown";
}

TEST_F(ARPaymentPostingTest, AFailureAtAnyWriteOfAPostingARestoreOrADeleteChangesNoFile) {
  Put("CBalance", {{"CustomerID", 10002}, {"Balance", 1000.0}});
  AddPostedInvoice(1, 1000.0, 10002, 2.0, 10);
  AddPostedInvoice(2, 100.0, 10002);
  AddPayment(1, "C1", 1075.0, {{1, 980.0, 20.0}, {2, 95.0, {}, 5.0, 42}}, 10002, 2);
  // The lines are Seq 1 and Seq 3 while the records to restore hold Seq 1 alone, so the restore
  // has one line to change and one to remove.
  AddPayment(2, "C2", 10.0, {{2, 10.0}, {1, 20.0, {}, {}, {}, 3}});
  const plat::Variant null = plat::Variant::Null();
  const TARInvPmtRecords restored = {{1, 2, 1, plat::Variant(Money(1.0)), null, null, null, {null, null, null}}};
  // The harness works on the files in the company folder, so the tables are closed before it
  // starts.
  CloseAll();
  auto posted = [&] {
    EXPECT_TRUE(PaymentPosted(1));
    // Discount and write-off at 1.5; the bank and receivables lines not.
    EXPECT_EQ(VoucherLines(PaymentVoucher(1)),
              (TVoucher{{10, -1100.0}, {40, 1075.0}, {41, 30.0}, {42, 7.5}, {11, -12.5}}));
    // The voucher balances at -1100 + 1075 + 30 + 7.5 - 12.5 = 0. The customer's balance moves by
    // the unconverted 1000 + 100, from 1000.00 to -100.00.
    EXPECT_EQ(Balance(10002), Money(-100.0));
    EXPECT_EQ(InvoiceField(2, "Owing"), Money(0.0));
  };
  auto deleted = [&] {
    EXPECT_TRUE(Stored("ARPmt", "PaymentID", 2, "ChequeNo").IsNullOrEmpty());
    EXPECT_TRUE(PaymentLines(Db(), 2).empty());
  };
  struct TChange {
    const char* Name;
    std::function<void()> Change;
    std::function<void()> Done;
    bool FlushedAtEnd;
  } changes[] = {
      {"posting", [&] { PostARPayments(Db(), {1}); }, posted, true},
      {"restore", [&] { RestorePaymentLines(Db(), 2, restored); },
       [&] { EXPECT_EQ(PaymentLines(Db(), 2), restored); }, false},
      {"delete", [&] { DeleteARPayment(Db(), 2); }, deleted, false},
  };
  for (const TChange& change : changes) {
    SCOPED_TRACE(change.Name);
    // Stride is 2 unless QV7_AR_ALL_FAULTS is set, to whatever value, when it is 1.
    const int reported = qv7test::FailEachWrite({.Folder = company,
                                                 .Change = change.Change,
                                                 .Done = change.Done,
                                                 .Close = [&] { CloseAll(); },
                                                 .Reopen = [&] { Reopen(); },
                                                 .FlushedAtEnd = change.FlushedAtEnd,
                                                 .Stride = std::getenv("QV7_AR_ALL_FAULTS") ? 1u : 2u});
    // If no failure had been reported, the loop would have proved nothing.
    EXPECT_GT(reported, 0);
  }
  Reopen();
}

// A child enters and posts payments in a loop; killed at random, it leaves
// each payment posted with one balanced "AR"/"Pmt" voucher or unposted with
// none; each invoice's paid, discount and write-off amounts the sums of its
// posted lines and Owing what they leave; the balance the posted invoices
// less the posted applied totals.
TEST_F(ARPaymentPostingTest, AKilledPostingLeavesWholePayments) {
  Put("JVCtl", {{"NextJVID", 1}, {"NextJVNumber", 1001}});
  Put("ARPmtCtl", {{"NextPaymentID", 1}});
  constexpr int kInvoices = 4;
  // A round applies 13.00 to 17.00 in all, so these amounts leave room for many rounds.
  for (std::int32_t id = 1; id <= kInvoices; ++id)
    AddPostedInvoice(id, 100000.0);
  Put("CBalance", {{"CustomerID", 10000}, {"Balance", 100000.0 * kInvoices}});
  // The children work on the same files, so this process lets go of them first.
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    const std::int32_t id = TakePaymentID(Db());
    // Each payment covers two neighbouring invoices, wrapping at the end: round 3 gives first = 4,
    // and its second line pays invoice 4 % 4 + 1 = 1. The write-off runs from 2.00 to 6.00 with
    // the round.
    const std::int32_t first = static_cast<std::int32_t>(round % kInvoices) + 1;
    {
      // Header and lines are stored in one transaction, committed before the posting begins, so
      // that a kill does not leave a cheque without its lines for a later round to post.
      kestro::TTransaction store(Db(), {"ARPmt", "ARInvPmt"});
      AddPayment(id, "K" + std::to_string(id), 10.0,
                 {{first, 7.0, 1.0, 2.0 + round % 5, 42}, {first % kInvoices + 1, 3.0}});
      store.Commit();
    }
    // Takes all the waiting payments, not just this round's, so one that a killed child had stored
    // but not posted is picked up later.
    PostARPayments(Db(), UnpostedARPayments(Db()));
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    std::map<std::int32_t, bool> posted;
    {
      auto payments = Table("ARPmt");
      for (payments->First(); !payments->Eof(); payments->Next())
        posted[payments->FieldByName("PaymentID")->AsInteger()] = payments->FieldByName("Posted")->AsBoolean();
    }
    std::map<std::int32_t, std::array<plat::Currency, 3>> sums;  // invoice: paid, discount, write-off
    plat::Currency applied;
    {
      auto lines = Table("ARInvPmt");
      for (lines->First(); !lines->Eof(); lines->Next()) {
        // Looking up an ID that has no header enters it as unposted, so its lines add nothing to
        // the sums and the loop below expects no voucher for it.
        if (!posted[lines->FieldByName("PaymentID")->AsInteger()])
          continue;
        // The sums are rebuilt from the payment lines alone and so do not lean on the invoice
        // totals that they are compared with.
        auto& sum = sums[lines->FieldByName("ARInvoiceID")->AsInteger()];
        sum[0] += lines->FieldByName("PaymentAmount")->AsCurrency();
        sum[1] += lines->FieldByName("DiscTakenAmount")->AsCurrency();
        sum[2] += lines->FieldByName("WriteOffAmount")->AsCurrency();
        applied += lines->FieldByName("PaymentAmount")->AsCurrency() +
                   lines->FieldByName("DiscTakenAmount")->AsCurrency() +
                   lines->FieldByName("WriteOffAmount")->AsCurrency();
      }
    }
    std::map<std::int32_t, int> vouchers;
    {
      auto headers = Table("JV");
      for (headers->First(); !headers->Eof(); headers->Next()) {
        const std::int32_t jvid = headers->FieldByName("JVID")->AsInteger();
        EXPECT_EQ(headers->FieldByName("Source")->AsString(), "AR");
        EXPECT_EQ(headers->FieldByName("TransType")->AsString(), "Pmt");
        ++vouchers[headers->FieldByName("PaymentID")->AsInteger()];
        plat::Currency sum;
        for (const TJVDetRecord& line : LinesOf(jvid))
          sum += line.GLAmount;
        EXPECT_EQ(sum, plat::Currency()) << "JVID " << jvid;
      }
    }
    // A payment without a voucher has no entry in the map and the lookup gives 0, so a missing
    // voucher and a doubled one both fail.
    for (const auto& [payment, isPosted] : posted)
      EXPECT_EQ(vouchers[payment], isPosted ? 1 : 0) << "payment " << payment;
    for (std::int32_t id = 1; id <= kInvoices; ++id) {
      SCOPED_TRACE(id);
      // An invoice that no posted line has touched gets three zeros here and must still owe its
      // full 100000.00.
      const auto& sum = sums[id];
      EXPECT_EQ(InvoiceField(id, "PaidAmount"), sum[0]);
      EXPECT_EQ(InvoiceField(id, "DiscTakenAmount"), sum[1]);
      EXPECT_EQ(InvoiceField(id, "WriteOffAmount"), sum[2]);
      EXPECT_EQ(InvoiceField(id, "Owing"), Money(100000.0) - sum[0] - sum[1] - sum[2]);
    }
    EXPECT_EQ(Balance(10000), Money(100000.0 * kInvoices) - applied);
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Reopen();
}

}  // namespace
}  // namespace qv7
