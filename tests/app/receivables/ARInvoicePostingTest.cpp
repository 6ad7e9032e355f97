// AR invoice posting: the vouchers, balances, costs and stock it writes,
// an invoice that fails rolled back whole with those before it posted, a
// voucher that would not balance refused, an invoice posted elsewhere
// between the dialog and its OK not posted twice, the offer of the voucher
// posting only with the right "JVs", failing disks and killed processes.
#include <QLabel>
#include <map>

#include "app/ledger/JVPosting.h"
#include "app/ledger/JVsPostForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/ARInvoicesPostForm.h"
#include "app/shell/main/QV7Form.h"
#include "tests/app/receivables/ARPostingFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;
using qv7test::kPostingDay;
using qv7test::TVoucher;

class ARInvoicePostingTest : public qv7test::ARPostingTest {};

TEST_F(ARInvoicePostingTest, VouchersBalancesCostsAndStockAsWorkedOut) {
  AddVoucher(1, 1001, {{100, 1.0}, {200, -1.0}});  // number 1001 of 3/2026 is taken
  Put("JVCtl", {{"NextJVID", 50}, {"NextJVNumber", 0}});
  Put("CBalance", {{"CustomerID", 10000}, {"Balance", 5.0}});
  Put("IBalance", {{"ItemID", 510}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}});
  Put("IBalance", {{"ItemID", 512}, {"WarehouseID", 1}, {"QtyOnHand", 1.0}, {"QtyShippedNotYetUpd", 6.0}});
  // Rate 1.5 on one 100.00 line without taxes.
  AddPrinted(1, {{1, 1, 511, 100.0, ""}}, {{"CurrencyID", 4}});
  // Taxes G 5 % and P 7 % on a stocked line with its accounts and a stocked
  // line without any (item 500: sales on account 0, no cost lines).
  AddPrinted(2, {{1, 2, 510, 10.0, "GP"}, {2, 3, 500, 10.0, ""}});
  // A credit made by a shipment, at standard cost.
  AddPrinted(3, {{1, -4, 512, 10.0, ""}}, {{"SOInvoice", true}});
  AddARInvoice(4, "20004", {{1, 1, 511, 5.0, ""}});                            // not printed
  AddPrinted(5, {{1, 1, 511, 5.0, ""}}, {{"Posted", true}});                    // posted
  EXPECT_EQ(PrintedUnpostedARInvoices(Db()), (std::vector<std::int32_t>{1, 2, 3}));

  int steps = 0;
  TPostingProgress progress;
  progress.Step = [&] { ++steps; };
  const TARInvPostingResult result = PostARInvoices(Db(), PrintedUnpostedARInvoices(Db()), kPostingDay, progress);
  EXPECT_EQ(result.Posted, 3);
  EXPECT_EQ(steps, 3);
  struct TCase {
    std::int32_t Id;
    TVoucher Voucher;
    double JVAmount;
    int JVNumber;
    double Rate;
  } cases[] = {
      {1, {{30, -150.0}, {10, 100.0}, {11, 50.0}}, 150.0, 1002, 1.5},
      {2, {{30, -20.0}, {20, 8.0}, {21, -8.0}, {0, -30.0}, {1, -1.0}, {1, -1.4}, {10, 52.4}}, 60.4, 1003, 0},
      {3, {{30, 40.0}, {20, -10.0}, {21, 10.0}, {10, -40.0}}, 50.0, 1004, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Id);
    EXPECT_TRUE(Posted(c.Id));
    EXPECT_DOUBLE_EQ(Stored("ARInv", "ARInvoiceID", c.Id, "ExchangeRate").AsDouble(), c.Rate);
    const std::int32_t jvid = VoucherOf(c.Id);
    EXPECT_EQ(jvid, 49 + c.Id);
    EXPECT_EQ(VoucherLines(jvid), c.Voucher);
    EXPECT_DOUBLE_EQ(Stored("JV", "JVID", jvid, "JVAmount").AsDouble(), c.JVAmount);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "JVNumber").AsInteger(), c.JVNumber);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "Source").AsString(), "AR");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransType").AsString(), "Inv");
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDescription").AsString(), "AR Invoice " + std::to_string(20000 + c.Id));
    EXPECT_EQ(Stored("JV", "JVID", jvid, "CustomerID").AsInteger(), 10000);
    EXPECT_EQ(Stored("JV", "JVID", jvid, "TransDate").AsDouble(), kPostingDay);
    EXPECT_FALSE(Stored("JV", "JVID", jvid, "Posted").AsBoolean());
  }
  EXPECT_FALSE(Posted(4));
  EXPECT_EQ(VoucherOf(4), 0);
  EXPECT_EQ(VoucherOf(5), 0);
  // The balance in the invoices' own currency, unconverted.
  EXPECT_EQ(Balance(10000), qv7test::Money(5.0 + 100.0 + 52.4 - 40.0));
  // Stock: a sale lowers what is on hand, a credit raises it; a pair
  // without a row gets one; a shipment's invoice also lowers what was
  // shipped and not yet invoiced.
  EXPECT_EQ(SalesOf(1), (std::map<std::int32_t, double>{}));
  EXPECT_EQ(SalesOf(2), (std::map<std::int32_t, double>{{500, 3.0}, {510, 2.0}}));
  EXPECT_EQ(SalesOf(3), (std::map<std::int32_t, double>{{512, -4.0}}));
  EXPECT_DOUBLE_EQ(OnHand(510, 1), 8.0);
  EXPECT_DOUBLE_EQ(OnHand(500, 1), -3.0);
  EXPECT_DOUBLE_EQ(OnHand(512, 1), 5.0);
  EXPECT_DOUBLE_EQ(OnHand(512, 1, "QtyShippedNotYetUpd"), 10.0);
  EXPECT_EQ(LineCost(2, 1).AsCurrency(), qv7test::Money(4.0));
  EXPECT_EQ(LineCost(2, 2).AsCurrency(), qv7test::Money(0.0));
  EXPECT_FALSE(LineCost(2, 2).IsNull()) << "a stocked line gets its cost even without accounts";
  EXPECT_EQ(LineCost(3, 1).AsCurrency(), qv7test::Money(2.5));
  EXPECT_TRUE(LineCost(1, 1).IsNull()) << "a line not stocked gets no cost";
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 53, "NextJVNumber").AsInteger(), 1005);
  EXPECT_TRUE(PrintedUnpostedARInvoices(Db()).empty());

  // The voucher posting carries them into the history, balanced.
  EXPECT_EQ(PostJVs(Db(), UnpostedJVs(Db())).Posted, 4);
  auto history = Table("GLHist");
  plat::Currency sum;
  int rows = 0;
  for (history->First(); !history->Eof(); history->Next(), ++rows)
    sum += history->FieldByName("Amount")->AsCurrency();
  EXPECT_EQ(rows, 2 + 3 + 7 + 4);
  EXPECT_EQ(sum, plat::Currency());
}

TEST_F(ARInvoicePostingTest, AFailingInvoiceStopsTheRunRolledBackAndAnUnbalancedVoucherIsRefused) {
  for (std::int32_t id = 1; id <= 5; ++id)
    AddPrinted(id, {{1, 1, 510, 10.0 * id, "G"}});
  Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1001}});
  // A stray line already holds the third voucher's first key.
  Put("JVDet", {{"JVID", 12}, {"Seq", 1}, {"GLAccountID", 100}, {"GLAmount", 0.0}});
  EXPECT_NE(MessageOf([&] { PostARInvoices(Db(), PrintedUnpostedARInvoices(Db()), kPostingDay); }), "");
  for (std::int32_t id = 1; id <= 5; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Posted(id), id <= 2);
    EXPECT_EQ(VoucherOf(id) != 0, id <= 2);
    EXPECT_EQ(SalesOf(id).empty(), id > 2);
    EXPECT_EQ(LineCost(id, 1).IsNull(), id > 2);
  }
  EXPECT_EQ(Count("JV"), 2);
  EXPECT_EQ(Balance(10000), qv7test::Money(10.5 + 21.0));
  EXPECT_DOUBLE_EQ(OnHand(510, 1), -2.0);
  EXPECT_EQ(Stored("JVCtl", "NextJVID", 12, "NextJVNumber").AsInteger(), 1003);

  // An amount that is not its lines and taxes would post an unbalanced
  // voucher: the invoice is named and stays unposted.
  Empty("JVDet");
  Update("ARInv", "ARInvoiceID", 4, {{"InvoiceAmount", 42.01}});
  EXPECT_EQ(MessageOf([&] { PostARInvoices(Db(), {3, 4, 5}, kPostingDay); }),
            "Unable to post invoice '20004'...\rIts journal voucher does not balance (out by 0.01)");
  EXPECT_TRUE(Posted(3));
  EXPECT_FALSE(Posted(4));
  EXPECT_FALSE(Posted(5));
  EXPECT_EQ(Count("JV"), 3);
}

TEST_F(ARInvoicePostingTest, TheDialogCountsRefusesWhileEntryIsOpenPostsNothingTwiceAndOffersOnlyWithTheRight) {
  AddPrinted(1, {{1, 1, 511, 10.0, ""}});
  AddPrinted(2, {{1, 1, 511, 20.0, ""}});
  {
    TfrmARInvoicesPost dialog(*window);
    EXPECT_EQ(plat::FromQString(dialog.lblRecordCount()->text()), "2 printed invoice(s) to be posted");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Post AR Invoices"));
    auto* entry = new QWidget;
    entry->setObjectName(QStringLiteral("frmARInvoice"));
    {
      TScriptedMessages script;
      script.Answer("A conflicting program is running...\rPlease close 'AR Invoice' form", plat::mrOk);
      dialog.btnOKClick();
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    delete entry;
  }
  EXPECT_FALSE(Posted(1));
  // The selection is read when the dialog opens; another workstation posts
  // the first invoice before its OK.
  {
    TfrmARInvoicesPost dialog(*window);
    EXPECT_EQ(PostARInvoices(Db(), {1}, kPostingDay).Posted, 1);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_TRUE(Posted(2));
  EXPECT_EQ(Count("JV"), 2);
  EXPECT_EQ(Balance(10000), qv7test::Money(30.0));
  EXPECT_EQ(PostARInvoices(Db(), {1, 2}, kPostingDay).Skipped, 2);
  EXPECT_EQ(Count("JV"), 2);

  // The list's posting offers the voucher posting only to a user with "JVs".
  AddPrinted(3, {{1, 1, 511, 30.0, ""}});
  EXPECT_TRUE(
      PostAsMaryWithoutJVs<TfrmARInvoicesPost>([&] { return PostARInvoicesAndOffer(*window, window.get(), false); }));
  EXPECT_TRUE(Posted(3));
  EXPECT_EQ(Count("GLHist"), 0) << "no voucher posting was offered";
  EXPECT_FALSE(PostARInvoicesAndOffer(*window, window.get(), false)) << "nothing printed waits: nothing shown";
}

TEST_F(ARInvoicePostingTest, AFailureAtAnyWriteOfOnePostingChangesNoFile) {
  AddPrinted(1, {{1, 2, 510, 10.0, "GP"}, {2, -1, 512, 10.0, ""}}, {{"CurrencyID", 4}, {"SOInvoice", true}});
  Put("CBalance", {{"CustomerID", 10000}, {"Balance", 1.0}});
  Put("IBalance", {{"ItemID", 510}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}});
  CloseAll();
  const int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change = [&] { PostARInvoices(Db(), {1}, kPostingDay); },
       .Done =
           [&] {
             EXPECT_TRUE(Posted(1));
             // Sales and taxes converted at 1.5, costs not; 20 - 10 + 1.00
             // + 1.40 = 12.40 owed.
             EXPECT_EQ(VoucherLines(VoucherOf(1)), (TVoucher{{30, -30.0},
                                                             {20, 8.0},
                                                             {21, -8.0},
                                                             {30, 15.0},
                                                             {20, -2.5},
                                                             {21, 2.5},
                                                             {1, -1.5},
                                                             {1, -2.1},
                                                             {10, 12.4},
                                                             {11, 6.2}}));
             EXPECT_EQ(Balance(10000), qv7test::Money(13.4));
             EXPECT_DOUBLE_EQ(OnHand(510, 1), 8.0);
             EXPECT_DOUBLE_EQ(OnHand(512, 1), 1.0);
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Reopen(); },
       .FlushedAtEnd = true,
       .Stride = std::getenv("QV7_AR_ALL_FAULTS") ? 1u : 3u});
  EXPECT_GT(reported, 0);
  Reopen();
}

// A child posts copies of an invoice in a loop; killed at random, it leaves
// each invoice posted with one balanced voucher and its history rows, or
// unposted with none; each balance the sum of its posted invoices; what is
// on hand the sum of the history; NextJVID above every JVID.
TEST_F(ARInvoicePostingTest, AKilledPostingLeavesWholeInvoices) {
  Put("JVCtl", {{"NextJVID", 1}, {"NextJVNumber", 1001}});
  Put("ARInvCtl", {{"NextInvoiceID", 100}, {"NextInvoiceNo", 10001}});
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // A round killed before its end may run again under its number.
    const std::int32_t id = TakeARInvoiceNumbers(Db()).ARInvoiceID;
    {
      kestro::TTransaction store(Db(), {"ARInv", "ARInvDet"});
      AddPrinted(id, {{1, 1.0 + round % 3, 510, 10.0, "G"}, {2, 1, 511, 5.0, ""}},
                 {{"GLPeriod", static_cast<int>(round % 12) + 1}, {"CurrencyID", round % 2 == 0 ? 1 : 4}});
      store.Commit();
    }
    PostARInvoices(Db(), PrintedUnpostedARInvoices(Db()), kPostingDay);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    plat::Currency owed;
    std::map<std::int32_t, bool> posted;
    {
      auto invoices = Table("ARInv");
      for (invoices->First(); !invoices->Eof(); invoices->Next()) {
        const bool isPosted = invoices->FieldByName("Posted")->AsBoolean();
        posted[invoices->FieldByName("ARInvoiceID")->AsInteger()] = isPosted;
        if (isPosted)
          owed += invoices->FieldByName("InvoiceAmount")->AsCurrency();
      }
    }
    std::map<std::int32_t, int> vouchers;
    std::int32_t highest = 0;
    {
      auto headers = Table("JV");
      for (headers->First(); !headers->Eof(); headers->Next()) {
        const std::int32_t jvid = headers->FieldByName("JVID")->AsInteger();
        highest = std::max(highest, jvid);
        EXPECT_EQ(headers->FieldByName("Source")->AsString(), "AR");
        EXPECT_EQ(headers->FieldByName("TransType")->AsString(), "Inv");
        ++vouchers[headers->FieldByName("ARInvoiceID")->AsInteger()];
        plat::Currency sum;
        for (const TJVDetRecord& line : LinesOf(jvid))
          sum += line.GLAmount;
        EXPECT_EQ(sum, plat::Currency()) << "JVID " << jvid;
        EXPECT_FALSE(LinesOf(jvid).empty()) << "JVID " << jvid;
      }
    }
    double sold = 0;
    std::map<std::int32_t, int> historyRows;
    {
      auto history = Table("IHist");
      for (history->First(); !history->Eof(); history->Next()) {
        ++historyRows[history->FieldByName("ARInvoiceID")->AsInteger()];
        sold += history->FieldByName("Quantity")->AsFloat();
      }
    }
    for (const auto& [invoice, isPosted] : posted) {
      EXPECT_EQ(vouchers[invoice], isPosted ? 1 : 0) << "invoice " << invoice;
      EXPECT_EQ(historyRows[invoice], isPosted ? 1 : 0) << "invoice " << invoice;
    }
    EXPECT_EQ(Balance(10000), owed);
    if (sold != 0) {
      EXPECT_NEAR(OnHand(510, 1), -sold, 1e-9);
    }
    {
      auto counter = Table("JVCtl");
      EXPECT_GT(counter->FieldByName("NextJVID")->AsInteger(), highest);
    }
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Reopen();
}

}  // namespace
}  // namespace qv7
