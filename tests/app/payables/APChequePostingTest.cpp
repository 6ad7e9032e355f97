// AP cheque posting: the invoices, balances and vouchers each kind of
// cheque leaves, a cheque that fails rolled back whole, failing disks and
// killed processes.
#include <QLabel>
#include <map>

#include "app/ledger/JVPosting.h"
#include "app/payables/APChequesPost.h"
#include "app/payables/APChequesPostForm.h"
#include "app/payables/APInvoicesPost.h"
#include "tests/app/payables/APChequeFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"
#include "tests/support/TableTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using TChqVoucher = std::vector<std::pair<std::int32_t, double>>;

// Each test fills tables on disk, runs the posting and reads the stored rows back. SetUp adds what
// the base fixture lacks: account 6 for discounts, two currencies that use it, a bank in the
// second and a vendor for each. The helpers write printed cheques and find the voucher a posting
// left. The tests then cover the results of one cheque at a time, the dialog, a run that fails at
// its second cheque, a failure at each write in turn, and a child process killed in the middle of
// its work.
class APChequePostingTest : public qv7test::APChequeTest {
protected:
  void SetUp() override {
    APChequeTest::SetUp();
    // Discounts get an account apart from payables (1) and exchange differences (5), so the
    // expected voucher lines show which amount went where.
    AddAccount(6, "5900", "Discounts", 4);
    // Currencies with a discount account of their own: 5 unrated, 6 at 1.25.
    for (const auto& [id, name, rate] : {std::tuple{5, "Kroner", 0.0}, std::tuple{6, "Francs", 1.25}})
      Put("Currency", {{"CurrencyID", id}, {"CurrencyName", name}, {"ExchangeRate", rate}, {"APGLAccountID", 1},
                       {"APDiscGLAccountID", 6}, {"ARGLAccountID", 1}, {"ARDiscGLAccountID", 1},
                       {"GainLossExchangeGLAccntID", 5}});
    // Bank 3 books to account 200, so a Francs cheque's bank line stands out from the 100 of the
    // Kroner cases.
    Put("Bank", {{"BankID", 3}, {"BankName", "Franc Bank"}, {"CurrencyID", 6}, {"BankGLAccountID", 200}});
    AddVendor(10005, "V500", "Kroner Supply", 5);
    AddVendor(10006, "V600", "Francs SA", 6);
  }
  // A printed cheque (number Number) of period 3/2026 on the cheque date.
  void AddPrinted(std::int32_t id, plat::Variant vendor, double amount, std::int32_t number, std::int32_t bank = 1,
                  bool isVoid = false) {
    // The cheque number is what makes the row count as printed. The vendor is a Variant so that a
    // void cheque can be stored with a null one.
    Put("APCheq", {{"ChequeID", id}, {"VendorID", vendor}, {"BankID", bank}, {"GLYear", 2026}, {"GLPeriod", 3},
                   {"ChequeNo", number}, {"ChequeDate", plat::Variant::Date(ChequeDate())},
                   {"ChequeAmount", amount}, {"Reconciled", false}, {"Posted", false}, {"Void", isVoid}});
  }
  // The JVID of a cheque's voucher, 0 when none.
  std::int32_t ChequeVoucher(std::int32_t cheque) {
    auto headers = Table("JV");
    std::int32_t jvid = 0;
    // The scan runs to the end, so the last match would win if a cheque had several vouchers.
    // Tests that must rule out duplicates count the JV rows as well.
    for (headers->First(); !headers->Eof(); headers->Next())
      if (headers->FieldByName("ChequeID")->AsInteger() == cheque)
        jvid = headers->FieldByName("JVID")->AsInteger();
    headers->Close();
    return jvid;
  }
  double Number(const char* table, const char* key, std::int32_t id, const char* field) {
    return Stored(table, key, id, field).AsDouble();
  }
};

TEST_F(APChequePostingTest, InvoicesBalancesAndVouchersOfEachKindOfCheque) {
  const plat::TDateTime day = ChequeDate();
  // The fields up to Payment are written to the tables before posting; those from Paid on are what
  // must be found afterwards.
  struct TCase {
    const char* What;
    std::int32_t Vendor;  // 0: a void cheque without vendor
    double Invoice;
    // A Variant, because one case stores null here, which must post like no discount at all.
    plat::Variant Discount;
    plat::TDateTime DiscountDate;
    double PaidBefore;
    // With 50 paid and the 2.00 discount already taken, Owing starts at 100 - 50 - 2 = 48. The
    // second cheque then pays 48 and its voucher has no discount line.
    bool TakenBefore;
    double Payment;   // the cheque pays this on the invoice (and is of it)
    double Paid;      // then: the invoice's PaidAmount
    // The discount counts as taken when the payment settles the invoice with it and the cheque is
    // dated no later than the discount date. Here 98 of 100 does so on the day, while 50, or 98 a
    // day late, does not.
    bool Taken;       //       DiscountTaken
    double Owing;     //       Owing
    // The balance falls by the payment plus the discount taken by this cheque: 98 + 2 = 100 on
    // time, but 98 alone when the discount date has passed.
    double Lowered;   // the vendor's balance lowered by this
    // Amounts are signed and add up to zero. At rate 1.25 the discount of 2 is booked as 2.5 and
    // account 5 takes the 0.5 difference: 100 - 98 - 2.5 + 0.5 = 0. A rate of 0 leaves the
    // discount at 2.
    TChqVoucher Lines;  // account, amount in Seq order; none: no voucher
    // This is the sum of the positive lines: 100 + 0.5 = 100.5 at rate 1.25, and 49 + 1 = 50 for
    // the credit note.
    double JVAmount;
  } cases[] = {
      {"98.00 paying 100.00 with 2.00 discount", 10005, 100, 2.0, day, 0, false, 98, 98, true, 0, 100,
       {{1, 100}, {100, -98}, {6, -2}}, 100},
      {"50.00 on the same terms", 10005, 100, 2.0, day, 0, false, 50, 50, false, 50, 50, {{1, 50}, {100, -50}}, 50},
      {"discount date a day before the cheque", 10005, 100, 2.0, day - 1, 0, false, 98, 98, false, 2, 98,
       {{1, 98}, {100, -98}}, 98},
      {"second cheque after the discount", 10005, 100, 2.0, day, 50, true, 48, 98, true, 0, 48,
       {{1, 48}, {100, -48}}, 48},
      {"rate 1.25", 10006, 100, 2.0, day, 0, false, 98, 98, true, 0, 100,
       {{1, 100}, {200, -98}, {6, -2.5}, {5, 0.5}}, 100.5},
      {"a credit note settled with its discount", 10005, -50, -1.0, day, 0, false, -49, -49, true, 0, -50,
       {{1, -50}, {100, 49}, {6, 1}}, 50},
      {"a null discount", 10005, 100, plat::Variant(), day, 0, false, 100, 100, false, 0, 100,
       {{1, 100}, {100, -100}}, 100},
      {"a zero cheque", 10005, 100, 2.0, day, 0, false, 0, 0, false, 100, 0, {}, 0},
      {"a void cheque", 0, 0, 0.0, day, 0, false, 0, 0, false, 0, 0, {}, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Every case reuses invoice 1, cheque 7 and voucher 10, so rows left by the case before would
    // clash with its keys or be counted as its results.
    for (const char* table : {"APInv", "APCheq", "APInvChq", "VBalance", "JV", "JVDet", "JVCtl"})
      Empty(table);
    // The counter fixes the voucher's identity in advance: the posting must take JVID 10 and
    // number 1001.
    Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1001}});
    if (c.Vendor != 0) {
      Put("VBalance", {{"VendorID", c.Vendor}, {"Balance", 500.0}});
      Put("APInv", {{"APInvoiceID", 1}, {"VendorID", c.Vendor}, {"InvoiceNo", "I1"},
                    {"InvoiceDate", plat::Variant::Date(InvoiceDate())}, {"DueDate", plat::Variant::Date(day)},
                    {"DiscountDate", plat::Variant::Date(c.DiscountDate)}, {"InvoiceAmount", c.Invoice},
                    {"PaidAmount", c.PaidBefore}, {"DiscountAmount", c.Discount}, {"DiscountTaken", c.TakenBefore},
                    {"Owing", c.Invoice - c.PaidBefore - (c.TakenBefore ? c.Discount.AsDouble() : 0)},
                    {"GLPeriod", 3}, {"GLYear", 2026}, {"Posted", true}, {"CurrencyID", 1}});
      // Only the Francs vendor is paid from bank 3. The number 500 returns below in the voucher's
      // description.
      AddPrinted(7, c.Vendor, c.Payment, 500, c.Vendor == 10006 ? 3 : 1);
      AddPayment(1, 7, 1, c.Payment);
    } else {
      AddPrinted(7, plat::Variant(), 0, 500, 1, true);
    }
    AddCheque(8, 10002, 5.0);  // not printed: left alone
    EXPECT_EQ(PrintedUnpostedCheques(Db()), (std::vector<std::int32_t>{7}));
    const TAPChqPostingResult result = PostAPCheques(Db(), PrintedUnpostedCheques(Db()));
    // Zero and void cheques count as posted too; they are marked so without getting a voucher.
    EXPECT_EQ(result.Posted, 1);
    EXPECT_TRUE(Stored("APCheq", "ChequeID", 7, "Posted").AsBoolean());
    EXPECT_FALSE(Stored("APCheq", "ChequeID", 8, "Posted").AsBoolean());
    if (c.Vendor != 0) {
      EXPECT_DOUBLE_EQ(Number("APInv", "APInvoiceID", 1, "PaidAmount"), c.Paid);
      EXPECT_EQ(Stored("APInv", "APInvoiceID", 1, "DiscountTaken").AsBoolean(), c.Taken);
      EXPECT_DOUBLE_EQ(Number("APInv", "APInvoiceID", 1, "Owing"), c.Owing);
      EXPECT_DOUBLE_EQ(Number("VBalance", "VendorID", c.Vendor, "Balance"), 500 - c.Lowered);
    } else {
      // A cheque without a vendor must not create a balance row.
      EXPECT_EQ(Count("VBalance"), 0);
    }
    const std::int32_t jvid = ChequeVoucher(7);
    if (c.Lines.empty()) {
      EXPECT_EQ(jvid, 0);
      EXPECT_EQ(Count("JV"), 0);
      continue;
    }
    // A wrong id ends the test here, since the checks below read the voucher through it.
    ASSERT_EQ(jvid, 10);
    EXPECT_EQ(VoucherLines(jvid), c.Lines);
    std::vector<std::int32_t> seqs;
    for (const TJVDetRecord& line : LinesOf(jvid))
      seqs.push_back(line.Seq);
    EXPECT_EQ(seqs.size(), c.Lines.size());
    // Seq must start at 1; the values after it are not pinned, only the number of lines.
    EXPECT_EQ(seqs.front(), 1);
    EXPECT_DOUBLE_EQ(Number("JV", "JVID", jvid, "JVAmount"), c.JVAmount);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "Source").AsString(), "AP");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransType").AsString(), "Chq");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDescription").AsString(), "AP Cheque 500");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "JVNumber").AsInteger(), 1001);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDate").AsDouble(), day);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "VendorID").AsInteger(), c.Vendor);
    // Posting a cheque only creates the voucher. Carrying it into the ledger is a separate step,
    // so it must still be unposted.
    EXPECT_FALSE(Stored("JV", "JVID", jvid, "Posted").AsBoolean());
  }
  // A missing invoice is passed over; the cheque still posts its amount.
  Empty("APInv");
  Empty("APCheq");
  Empty("APInvChq");
  AddPrinted(9, 10005, 10.0, 501);
  // The payment names invoice 99, which is in no table. VBalance is empty too after the void case,
  // so vendor 10005 also starts without a balance row.
  AddPayment(99, 9, 1, 10.0);
  EXPECT_EQ(PostAPCheques(Db(), {9}).Posted, 1);
  EXPECT_EQ(VoucherLines(ChequeVoucher(9)), (TChqVoucher{{1, 10}, {100, -10}}));
}

TEST_F(APChequePostingTest, TheDialogCountsThePrintedChequesAndRefusesWhileAnEntryWindowIsOpen) {
  AddPrinted(1, 10000, 10.0, 900);
  AddCheque(2, 10000, 5.0);  // not printed
  TfrmAPChequesPost dialog(*window);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Post AP Cheques");
  EXPECT_EQ(plat::FromQString(dialog.lblRecordCount()->text()), "1 printed cheque(s) to be posted");
  {
    // The dialog is expected to recognise the entry window by its object name, so a bare widget
    // with that name is enough and need not be shown.
    auto* entry = new QWidget;
    entry->setObjectName(QStringLiteral("frmAPCheque"));
    qv7test::TScriptedMessages script;
    script.Answer("A conflicting program is running...\rPlease close 'AP Cheque' form", plat::mrOk);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The widget has no parent, so the test owns it and must delete it, or it would go on blocking
    // later dialogs.
    delete entry;
  }
  EXPECT_FALSE(Stored("APCheq", "ChequeID", 1, "Posted").AsBoolean());
}

TEST_F(APChequePostingTest, AFailingChequeIsRolledBackWholeAndStopsTheRun) {
  AddPosted(1, 10000, "P1", 100.0);
  AddPosted(2, 10001, "P2", 60.0);
  AddPosted(3, 10001, "P3", 40.0);
  Put("VBalance", {{"VendorID", 10001}, {"Balance", 100.0}});
  // The first cheque takes JVID 10, so the second must ask for 11, the key occupied below.
  Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1001}});
  AddPrinted(1, 10000, 100.0, 700);
  AddPayment(1, 1, 1, 100.0);
  AddPrinted(2, 10001, 100.0, 701, 2);
  AddPayment(2, 2, 1, 60.0);
  AddPayment(3, 2, 2, 40.0);
  // A zero cheque writes no voucher and could not fail on the stray line, so finding it unposted
  // shows that the run stopped before it.
  AddPrinted(3, 10000, 0.0, 702);
  // A stray line holds the second voucher's first key: the second cheque
  // fails after both its invoices were updated.
  Put("JVDet", {{"JVID", 11}, {"Seq", 1}, {"GLAccountID", 100}, {"GLAmount", 0.0}});
  EXPECT_NE(MessageOf([&] { PostAPCheques(Db(), {1, 2, 3}); }), "");
  EXPECT_TRUE(Stored("APCheq", "ChequeID", 1, "Posted").AsBoolean());
  EXPECT_EQ(ChequeVoucher(1), 10);
  // The first cheque shared the failing one's transaction and was written
  // again alone: its payment and balance once.
  EXPECT_DOUBLE_EQ(Number("APInv", "APInvoiceID", 1, "PaidAmount"), 100);
  // Vendor 10000 had no balance row, so the posting starts from zero: one payment gives -100, and
  // applying it twice would give -200.
  EXPECT_DOUBLE_EQ(Number("VBalance", "VendorID", 10000, "Balance"), -100);
  EXPECT_FALSE(Stored("APCheq", "ChequeID", 2, "Posted").AsBoolean());
  EXPECT_FALSE(Stored("APCheq", "ChequeID", 3, "Posted").AsBoolean());  // not tried
  for (std::int32_t invoice : {2, 3}) {
    EXPECT_DOUBLE_EQ(Number("APInv", "APInvoiceID", invoice, "PaidAmount"), 0);
    EXPECT_DOUBLE_EQ(Number("APInv", "APInvoiceID", invoice, "Owing"), invoice == 2 ? 60 : 40);
  }
  EXPECT_DOUBLE_EQ(Number("VBalance", "VendorID", 10001, "Balance"), 100);
  EXPECT_EQ(Count("JV"), 1);
  // Two lines of the first voucher and the stray one; nothing of the second voucher remains.
  EXPECT_EQ(Count("JVDet"), 3);
  // The row is looked up by NextJVID 11, so this checks both counters: each moved on by one, and
  // the failed cheque used up neither.
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 11, "NextJVNumber").AsInteger(), 1002);
}

TEST_F(APChequePostingTest, AFailureAtAnyWriteOfOnePostingChangesNoFile) {
  AddPosted(1, 10001, "W1", 100.0, 2.0, ChequeDate());
  Put("VBalance", {{"VendorID", 10001}, {"Balance", 100.0}});
  AddPrinted(1, 10001, 98.0, 800, 2);
  AddPayment(1, 1, 1, 98.0);
  // The setup rows are complete and the tables closed before the loop starts to make writes fail.
  CloseAll();
  const int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change = [&] { PostAPCheques(Db(), {1}); },
       .Done =
           [&] {
             EXPECT_TRUE(Stored("APCheq", "ChequeID", 1, "Posted").AsBoolean());
             EXPECT_DOUBLE_EQ(Number("APInv", "APInvoiceID", 1, "Owing"), 0);
             EXPECT_DOUBLE_EQ(Number("VBalance", "VendorID", 10001, "Balance"), 0);
             // This currency books its discount to account 1, the payables account, so that
             // account appears twice: 100 for the invoice and -2.5 for 2.00 at 1.25.
             EXPECT_EQ(VoucherLines(ChequeVoucher(1)), (TChqVoucher{{1, 100}, {200, -98}, {1, -2.5}, {5, 0.5}}));
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Reopen(); },
       .FlushedAtEnd = true,
       .Stride = qv7test::APFaultStride()});
  // With no failure reported, the loop would have proved nothing about rolling back.
  EXPECT_GT(reported, 0);
  Reopen();
}

// A child writes an invoice and a printed cheque paying it, then posts, in
// a loop; killed at random, it leaves each cheque posted with its voucher
// and payment or unposted with neither.
TEST_F(APChequePostingTest, AKilledPostingLeavesWholeCheques) {
  Put("JVCtl", {{"NextJVID", 1}, {"NextJVNumber", 1001}});
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // Invoice and cheque share one id, starting at 1, so the judge can go from an invoice straight
    // to the cheque that pays it.
    const std::int32_t id = static_cast<std::int32_t>(round) + 1;
    const std::int32_t vendor = round % 2 == 0 ? 10000 : 10001;
    // Amounts run from 10 to 16 and repeat every seven rounds, so neighbouring cheques differ;
    // round 8 gives 11.
    const double amount = 10.0 + round % 7;
    {
      // One transaction covers all four tables. A kill before the commit leaves none of the
      // round's rows, so the judge never meets an invoice whose balance or cheque is absent.
      kestro::TTransaction store(Db(), {"APInv", "VBalance", "APCheq", "APInvChq"});
      AddPosted(id, vendor, "K" + std::to_string(id), amount);
      auto balances = Table("VBalance");
      AddToBalance(*balances, "VendorID", vendor, plat::Currency::FromDouble(amount));
      balances->Close();
      AddPrinted(id, vendor, amount, 1000 + id, vendor == 10000 ? 1 : 2);
      AddPayment(id, id, 1, amount);
      store.Commit();
    }
    // The list is read from the table again, so it takes in every printed cheque still unposted,
    // not just this round's.
    PostAPCheques(Db(), PrintedUnpostedCheques(Db()));
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    std::map<std::int32_t, bool> posted;  // cheque -> posted
    // Rebuilds each vendor's balance from the rows: invoices add, posted cheques subtract. A 12.00
    // invoice leaves 12 while its cheque is unposted and 0 once it is posted.
    std::map<std::int32_t, plat::Currency> owed;
    {
      auto cheques = Table("APCheq");
      for (cheques->First(); !cheques->Eof(); cheques->Next()) {
        const std::int32_t id = cheques->FieldByName("ChequeID")->AsInteger();
        posted[id] = cheques->FieldByName("Posted")->AsBoolean();
        if (posted[id])
          owed[cheques->FieldByName("VendorID")->AsInteger()] -= cheques->FieldByName("ChequeAmount")->AsCurrency();
      }
    }
    {
      auto invoices = Table("APInv");
      for (invoices->First(); !invoices->Eof(); invoices->Next()) {
        const std::int32_t id = invoices->FieldByName("APInvoiceID")->AsInteger();
        owed[invoices->FieldByName("VendorID")->AsInteger()] += invoices->FieldByName("InvoiceAmount")->AsCurrency();
        const plat::Currency paid = invoices->FieldByName("PaidAmount")->AsCurrency();
        // No partial payment is allowed: the invoice is paid in full if its cheque is posted and
        // not at all otherwise.
        EXPECT_EQ(paid, posted[id] ? invoices->FieldByName("InvoiceAmount")->AsCurrency() : plat::Currency())
            << "invoice " << id;
      }
    }
    std::map<std::int32_t, int> vouchers;
    {
      auto headers = Table("JV");
      for (headers->First(); !headers->Eof(); headers->Next()) {
        const std::int32_t jvid = headers->FieldByName("JVID")->AsInteger();
        // Counting, rather than noting that one exists, also catches a cheque that was given two
        // vouchers.
        ++vouchers[headers->FieldByName("ChequeID")->AsInteger()];
        plat::Currency sum;
        for (const TJVDetRecord& line : LinesOf(jvid))
          sum += line.GLAmount;
        EXPECT_EQ(sum, plat::Currency()) << "JVID " << jvid;
      }
    }
    // A cheque absent from the voucher map reads as 0, which is right for an unposted cheque and
    // fails for a posted one.
    for (const auto& [cheque, isPosted] : posted)
      EXPECT_EQ(vouchers[cheque], isPosted ? 1 : 0) << "cheque " << cheque;
    for (const auto& [vendor, amount] : owed)
      EXPECT_EQ(Stored("VBalance", "VendorID", vendor, "Balance").AsCurrency(), amount) << "vendor " << vendor;
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7
