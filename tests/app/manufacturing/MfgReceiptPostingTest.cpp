// The manufacturing receipt posting without its dialog: the order's
// received quantity and completion, the type 4 and 5 history rows and the
// stock they move, a receipt of an order edited elsewhere left for a later
// run, and a failure at any write or flush of a receipt, a count move,
// Cancel or a delete leaving every table file as it was.
#include <map>
#include <memory>

#include "app/inventory/InventoryLedger.h"
#include "app/manufacturing/MfgReceiptPosting.h"
#include "app/manufacturing/MfgReceiptsPostForm.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/app/manufacturing/MfgReceiptFixture.h"
#include "tests/app/shell/main/ShellTables.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

using THist = qv7test::MfgReceiptTest::TMfgHistRow;

using MfgReceiptPostingTest = qv7test::FaultLoopTest<qv7test::MfgReceiptTest>;

// Each case posts one or two receipts on an order for 100 and checks the order, the history and
// the stock. Status 3 needs the received sum to come within 0.000001 of the quantity ordered: 40 +
// 59.9999995 is short by 0.0000005 and completes, 40 + 59 stays at 2.
TEST_F(MfgReceiptPostingTest, ReceiptsRaiseTheOrderAndMoveStockThroughHistory) {
  const std::string r1 = "Receipt: 1001   Mfg Order: MA", r2 = "Receipt: 1002   Mfg Order: MA";
  // A wanted stock of -999999 is MfgOnHand's answer for an item without a balance row. Type 5 rows
  // hold the quantity used as a positive number although it lowers the stock: flour 10 - 4 = 6,
  // and sugar, without a row, starts from 0 and ends at -2.5. The reversal uses -2 of flour, so 10
  // becomes 12. A quantity made of 0 writes no type 4 row and no balance for item 600.
  const struct {
    const char* Case;
    double First, Second;
    std::vector<std::pair<std::int32_t, double>> Materials;  // of the first receipt
    double WantReceived;
    int WantStatus;
    std::vector<THist> WantHistory;  // of the first receipt
    double WantMade, WantFlour, WantSugar;  // on hand; flour starts at 10, sugar has no row
  } cases[] = {
      {"40 + 60 completes", 40, 60, {}, 100, 3, {{4, 600, 40, r1}}, 100, 10, -999999},
      // The order keeps the sum unrounded; the balance is rounded to 6 decimals.
      {"the rest below 0.000001 completes", 40, 59.9999995, {}, 99.9999995, 3, {{4, 600, 40, r1}}, 100, 10, -999999},
      {"40 + 59 stays on order", 40, 59, {}, 99, 2, {{4, 600, 40, r1}}, 99, 10, -999999},
      {"materials leave the warehouse", 10, 0, {{500, 4}, {501, 2.5}}, 10, 2,
       {{4, 600, 10, r1}, {5, 500, 4, r1}, {5, 501, 2.5, r1}}, 10, 6, -2.5},
      {"nothing made, materials used", 0, 0, {{500, 4}}, 0, 2, {{5, 500, 4, r1}}, -999999, 6, -999999},
      {"a reversal", -5, 0, {{500, -2}}, -5, 2, {{4, 600, -5, r1}, {5, 500, -2, r1}}, -5, 12, -999999},
  };
  for (const auto& c : cases) {
    // The cases use the same IDs again, so the rows of the case before must go first.
    for (const char* table : {"MOrder", "MReceipt", "MRecMtl", "MRecRes", "IHist", "IBalance"})
      Empty(table);
    AddStock(500, 1, 10);
    AddOrder(1, "MA", 600, 100);
    AddMfgReceipt(1, 1, "MA", 600, c.First, c.Materials);
    if (c.Second != 0)
      AddMfgReceipt(2, 1, "MA", 600, c.Second, {});
    const std::vector<std::int32_t> unposted = UnpostedMfgReceipts(Db());
    const TReceiptPostingResult result = PostMfgReceipts(Db(), unposted);
    EXPECT_EQ(result.Posted, static_cast<int>(unposted.size())) << c.Case;
    EXPECT_EQ(result.Skipped, 0) << c.Case;
    EXPECT_TRUE(MfgPosted(1)) << c.Case;
    EXPECT_TRUE(UnpostedMfgReceipts(Db()).empty()) << c.Case;
    // The tolerance is finer than the 0.0000005 missing in the second case, so a sum rounded to
    // 100 would fail here, while the balance of item 600 below has to be the rounded 100.
    EXPECT_NEAR(Stored("MOrder", "OrderID", 1, "QtyReceived").AsDouble(), c.WantReceived, 1e-9) << c.Case;
    EXPECT_EQ(Stored("MOrder", "OrderID", 1, "OrderStatus").AsInteger(), c.WantStatus) << c.Case;
    // The comparison is exact and in IHistID order: the made item first, then the materials in the
    // order of their lines.
    EXPECT_EQ(MfgHistoryOf(1), c.WantHistory) << c.Case;
    if (c.Second != 0) {
      EXPECT_EQ(MfgHistoryOf(2), (std::vector<THist>{{4, 600, c.Second, r2}})) << c.Case;
    }
    EXPECT_NEAR(MfgOnHand(600), c.WantMade, 1e-9) << c.Case;
    EXPECT_EQ(MfgOnHand(500), c.WantFlour) << c.Case;
    EXPECT_EQ(MfgOnHand(501), c.WantSugar) << c.Case;
  }
  // Every history row carries the receipt's period and date; a receipt
  // without an order number says only its own.
  auto history = Table("IHist");
  // IHist was emptied at the start of each case, so the rows read here are those of the last one,
  // the reversal.
  for (history->First(); !history->Eof(); history->Next()) {
    EXPECT_EQ(history->FieldByName("GLYear")->AsInteger(), 2026);
    EXPECT_EQ(history->FieldByName("GLPeriod")->AsInteger(), 3);
    EXPECT_EQ(history->FieldByName("TransDate")->AsVariant(), plat::Variant::Date(46100));
    EXPECT_EQ(history->FieldByName("WarehouseID")->AsInteger(), 1);
    EXPECT_TRUE(history->FieldByName("UnitCost")->IsNull());
  }
  history->Close();
  // With OrderID 0 there is no order to raise, yet the receipt is still posted and its history row
  // written.
  AddMfgReceipt(3, 0, "", 600, 1, {});
  PostMfgReceipts(Db(), {3});
  EXPECT_EQ(MfgHistoryOf(3), (std::vector<THist>{{4, 600, 1, "Receipt: 1003"}}));
}

TEST_F(MfgReceiptPostingTest, AReceiptOfAnOrderEditedElsewhereWaitsForALaterRun) {
  // OrderID 65 reads "A" as the other workstation's key text.
  AddOrder(65, "MA", 600, 10);
  AddOrder(2, "MB", 600, 10);
  AddMfgReceipt(1, 65, "MA", 600, 10, {{500, 1}});
  AddMfgReceipt(2, 2, "MB", 600, 10, {{500, 1}});
  // With no retries a locked record is reported at once, so the posting does not wait for the
  // other workstation.
  kestro::Session().SetLockRetryCount(0);
  Company().Close();
  std::unique_ptr<qv7test::TChildProcess> other(
      qv7test::OtherWorkstation(company, "MOrder", "A", qv7test::LockTheRecord));
  // The company is opened again only after the child has answered, so that the lock is in place
  // before the posting starts.
  ASSERT_EQ(other->Answer(), 'S');
  Company().Open();
  // One held order must not stop the run: receipt 1 is skipped whole, with no history and no
  // Posted mark, and receipt 2 goes through. The 10 on hand below come from receipt 2 alone.
  const TReceiptPostingResult first = PostMfgReceipts(Db(), UnpostedMfgReceipts(Db()));
  EXPECT_EQ(first.Posted, 1);
  EXPECT_EQ(first.Skipped, 1);
  EXPECT_FALSE(MfgPosted(1));
  EXPECT_TRUE(MfgHistoryOf(1).empty());
  EXPECT_TRUE(MfgPosted(2));
  EXPECT_EQ(MfgOnHand(600), 10);
  // Ending the child gives up its lock, and the skipped receipt can then be posted by an ordinary
  // run.
  other.reset();
  EXPECT_EQ(UnpostedMfgReceipts(Db()), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(PostMfgReceipts(Db(), {1}).Posted, 1);
  EXPECT_EQ(MfgOnHand(600), 20);
  // Flour has no stock to begin with and each receipt uses 1, which leaves -2 after both.
  EXPECT_EQ(MfgOnHand(500), -2);
  EXPECT_EQ(Stored("MOrder", "OrderID", 65, "OrderStatus").AsInteger(), 3);
}

TEST_F(MfgReceiptPostingTest, AFailureAtAnyWriteOfPostMoveCancelOrEitherDeleteChangesNoFile) {
  AddStock(500, 1, 3);
  // The last argument is the order's receipt count. It is given by hand because AddMfgReceipt
  // writes the receipt and its lines but does not touch the order.
  AddOrder(1, "MA", 600, 10, 2, false, 1);
  AddOrder(2, "MB", 600, 10, 2, false, 1);
  ReplaceOrderLines(Db(), 1, TMOrdMtlRecords{{1, 1, 500, 5, std::nullopt}}, TMOrdResRecords{});
  AddMfgReceipt(1, 1, "MA", 600, 10, {{500, 4}, {501, 2.5}});
  AddMfgReceipt(2, 2, "MB", 600, 4, {{500, 1}});
  CloseAll();
  // The first function is the action whose writes are made to fail, the second checks what it
  // leaves once it succeeds. The result must be above 0, or the test would pass without a single
  // failure tried.
  EXPECT_GT(FailEachWrite([&] { PostMfgReceipts(Db(), {1}); },
                          [&] {
    EXPECT_TRUE(MfgPosted(1));
    // One row for the item made and two for the materials. Flour goes from 3 to 3 - 4 = -1, and 10
    // received of 10 completes the order.
    EXPECT_EQ(MfgHistoryOf(1).size(), 3u);
    EXPECT_EQ(MfgOnHand(600), 10);
    EXPECT_EQ(MfgOnHand(500), -1);
    EXPECT_EQ(MfgOnHand(501), -2.5);
    EXPECT_EQ(Stored("MOrder", "OrderID", 1, "OrderStatus").AsInteger(), 3);
            }),
            0);
  EXPECT_GT(FailEachWrite([&] { MoveMfgOrderCount(Db(), 2, 1); },
                          [&] {
    // Both orders start with a count of 1, so moving one from order 2 to order 1 gives 2 and 0;
    // the total stays the same.
    EXPECT_EQ(Receipts(1), 2);
    EXPECT_EQ(Receipts(2), 0);
            }),
            0);
  // Cancel after receipt 2 moved from order 2 to order 1 and took its lines.
  Reopen();
  // The lines are read before the move and the rebuild replace them, because Cancel puts back the
  // lines it is handed.
  const TMRecMtlRecords hand = ReadMfgReceiptMtl(Db(), 2);
  const TMRecResRecords handRes = ReadMfgReceiptRes(Db(), 2);
  MoveMfgOrderCount(Db(), 2, 1);
  BuildLinesFromOrder(Db(), 2, 1, 4);
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { CancelMfgReceiptChanges(Db(), 2, 2, 1, hand, handRes); },
                          [&] {
    EXPECT_EQ(ReadMfgReceiptMtl(Db(), 2), hand);
    EXPECT_EQ(ReadMfgReceiptRes(Db(), 2), handRes);
    EXPECT_EQ(Receipts(1), 1);
    EXPECT_EQ(Receipts(2), 1);
            }),
            0);
  EXPECT_GT(FailEachWrite([&] { DeleteMfgReceipt(Db(), 2); },
                          [&] {
    // What remains is receipt 1 with its two material lines and one resource line, so the delete
    // took only the lines of receipt 2.
    EXPECT_EQ(Count("MReceipt"), 1);
    EXPECT_EQ(Count("MRecMtl"), 2);
    EXPECT_EQ(Count("MRecRes"), 1);
    EXPECT_EQ(Receipts(1), 1);
            }),
            0);
  Reopen();
  AddOrder(3, "MC", 600, 10);
  // Order 3 has a line of each kind, so the delete must write to the order and to both of its line
  // tables, and each of these writes gets its turn to fail.
  ReplaceOrderLines(Db(), 3, TMOrdMtlRecords{{3, 1, 500, 5, std::nullopt}}, TMOrdResRecords{{3, 1, 1, 2, "Mix"}});
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { DeleteMfgOrder(Db(), 3); },
                          [&] {
    EXPECT_TRUE(ReadOrderMtl(Db(), 3).empty());
    EXPECT_TRUE(ReadOrderRes(Db(), 3).empty());
    EXPECT_EQ(Count("MOrder"), 2);
            }),
            0);
}

TEST_F(MfgReceiptPostingTest, TheDialogCountsRefusesAndTellsOfSkippedReceipts) {
  // OrderID 65 reads "A" as the other workstation's key text.
  AddOrder(65, "MA", 600, 10);
  AddOrder(2, "MB", 600, 10);
  AddMfgReceipt(1, 65, "MA", 600, 10, {});
  AddMfgReceipt(2, 2, "MB", 600, 10, {});
  // This receipt is already posted, so the dialog has to count 2 receipts and not 3.
  AddMfgReceipt(3, 2, "MB", 600, 1, {}, true);
  // Another workstation holds each of these tables in turn. The posting needs both, and asks a
  // different question for each.
  const struct {
    const char* Table;
    const char* Question;
  } held[] = {{"MReceipt", kLockMfgReceiptsQuestion}, {"IBalance", kLockBalanceQuestion}};
  for (const auto& c : held) {
    Company().Close();
    Db().CloseDataSets();
    auto child = qv7test::HoldElsewhere(company, c.Table, false);
    ASSERT_EQ(child->Answer(), 'S');
    Company().Open();
    qv7test::TScriptedMessages script;
    // Retry asks the same question again while the table is still held; Cancel then ends the run
    // with a message. Both receipts must still be unposted afterwards.
    script.Answer(c.Question, plat::mrRetry).Answer(c.Question, plat::mrCancel);
    EXPECT_NE(qv7test::MessageOf([&] { PostMfgReceipts(Db(), {1, 2}); }), "") << c.Table;
    EXPECT_EQ(script.Calls().at(0).Request.Buttons, plat::mbRetry | plat::mbCancel) << c.Table;
    EXPECT_TRUE(script.Done()) << c.Table;
    child.reset();
    EXPECT_EQ(UnpostedMfgReceipts(Db()), (std::vector<std::int32_t>{1, 2})) << c.Table;
  }

  TfrmMfgReceiptsPost dialog(*window);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Post Manufacturing Receipts"));
  EXPECT_EQ(dialog.RecordCount(), 2);
  {
    auto* entry = new QWidget;
    // The open entry window is recognised by its object name, so a plain widget with a name of
    // that form is enough to make the dialog refuse.
    entry->setObjectName(QStringLiteral("frmMfgReceipt3"));
    qv7test::TScriptedMessages script;
    script.Answer("A conflicting program is running...\rPlease close 'Manufacturing Receipt' form", plat::mrOk);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(script.Done());
    // The widget must be gone before OK is clicked again below, or the dialog would refuse a
    // second time.
    delete entry;
  }
  EXPECT_FALSE(MfgPosted(2));

  kestro::Session().SetLockRetryCount(0);
  Company().Close();
  std::unique_ptr<qv7test::TChildProcess> other(
      qv7test::OtherWorkstation(company, "MOrder", "A", qv7test::LockTheRecord));
  ASSERT_EQ(other->Answer(), 'S');
  Company().Open();
  {
    qv7test::TScriptedMessages script;
    script.Answer(kReceiptsSkippedMessage, plat::mrOk);
    dialog.btnOKClick();
    // A skipped receipt does not make the run a failure: the dialog tells of it and still closes
    // as accepted, with receipt 2 posted and receipt 1 left for later.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(script.Done());
  }
  EXPECT_FALSE(MfgPosted(1));
  EXPECT_TRUE(MfgPosted(2));
}

// A child enters and posts receipts in a loop; killed at random, it leaves
// each receipt posted with its type 4 and 5 rows or unposted with none,
// the stock on hand the sum of the history, each order's QtyReceived the
// sum of its posted receipts and its count the receipts naming it (the
// receipt being entered when the kill came may still lack its count).
TEST_F(MfgReceiptPostingTest, AKilledEntryAndPostingLeavesWholeReceipts) {
  AddOrder(1, "MA", 600, 1000);
  AddOrder(2, "MB", 600, 1000);
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  // The order and the quantity follow from the round number: round 4 enters receipt 104, numbered
  // 1104, for 2 + 4 % 3 = 3 on order 1. Entry, count and posting are separate steps, so a kill can
  // fall between any two of them.
  hooks.Round = [&](std::uint32_t round) {
    const std::int32_t id = 100 + static_cast<std::int32_t>(round);
    const std::int32_t order = 1 + static_cast<std::int32_t>(round % 2);
    AddMfgReceipt(id, order, order == 1 ? "MA" : "MB", 600, 2 + round % 3, {{500, 1}, {501, 0.5}});
    MoveMfgOrderCount(Db(), 0, order);
    PostMfgReceipts(Db(), {id});
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    std::map<std::int32_t, double> received, onHand;
    std::map<std::int32_t, int> naming;
    auto receipts = Table("MReceipt");
    for (receipts->First(); !receipts->Eof(); receipts->Next()) {
      const std::int32_t id = receipts->FieldByName("ReceiptID")->AsInteger();
      const std::int32_t order = receipts->FieldByName("OrderID")->AsInteger();
      const double qty = receipts->FieldByName("QtyReceived")->AsFloat();
      // Counted before the Posted check, because an order's receipt count takes in unposted
      // receipts as well, while the received sum further down takes only posted ones.
      ++naming[order];
      const std::vector<THist> history = MfgHistoryOf(id);
      if (!receipts->FieldByName("Posted")->AsBoolean()) {
        EXPECT_TRUE(history.empty()) << "receipt " << id;
        continue;
      }
      const std::string text = "Receipt: " + std::to_string(1000 + id) + "   Mfg Order: " + (order == 1 ? "MA" : "MB");
      // A posted receipt must have all three of its rows, with the quantities its round gave it; a
      // missing or doubled row would mean that the posting was cut in the middle.
      EXPECT_EQ(history, (std::vector<THist>{{4, 600, qty, text}, {5, 500, 1, text}, {5, 501, 0.5, text}}))
          << "receipt " << id;
      received[order] += qty;
    }
    receipts->Close();
    auto history = Table("IHist");
    for (history->First(); !history->Eof(); history->Next())
      onHand[history->FieldByName("ItemID")->AsInteger()] +=
          OnHandMovement(history->FieldByName("TransType")->AsInteger(), history->FieldByName("Quantity")->AsFloat());
    history->Close();
    // No stock was added at the start, so the signed movements of the history alone must give the
    // balance. The tolerance is half of the sixth decimal, to which balances are rounded.
    for (const auto& [item, quantity] : onHand)
      EXPECT_NEAR(MfgOnHand(item), quantity, 0.0000005) << "item " << item;
    for (std::int32_t order = 1; order <= 2; ++order) {
      EXPECT_NEAR(Stored("MOrder", "OrderID", order, "QtyReceived").AsDouble(), received[order], 1e-9);
      const int counted = Receipts(order);
      // One receipt may be missing from the count: the one whose entry was cut off before
      // MoveMfgOrderCount ran. A count above the receipts, or two below, is a failure.
      EXPECT_TRUE(counted == naming[order] || counted == naming[order] - 1)
          << "order " << order << " counts " << counted << " of " << naming[order];
    }
    // The receipt being entered at the kill stays uncounted for good; each
    // round is judged on its own, so the counts start again from the receipts.
    auto orders = Table("MOrder");
    for (orders->First(); !orders->Eof(); orders->Next()) {
      orders->Edit();
      // Without this the missing counts of several kills would add up and go past the one that is
      // allowed. An order that no receipt names gets 0 from the map.
      orders->FieldByName("NumberOfReceipts")->SetAsInteger(naming[orders->FieldByName("OrderID")->AsInteger()]);
      orders->Post();
    }
    orders->Close();
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  // These two guard the test itself: with no rounds, or with kills that fell only between rounds,
  // the checks above would pass without having proved anything.
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the rounds";
}

}  // namespace
}  // namespace qv7
