// The receipt's multi-table changes under failing disks and killed
// processes: a failure at any write or flush while a receipt posts, is
// deleted or is cancelled leaves every table file as it was; a failure in a
// later receipt of a run leaves the earlier ones posted; a process killed
// while it posts leaves each receipt posted whole or not at all.
#include <map>

#include "app/inventory/ReceiptPosting.h"
#include "app/inventory/ReceiptRecord.h"
#include "tests/app/inventory/ReceiptFixture.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

const std::uint32_t kWrites = kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH;

class ReceiptFaultTest : public qv7test::FaultLoopTest<qv7test::ReceiptTest> {
protected:
  void SetUp() override {
    FaultLoopTest::SetUp();
    AddCurrency(1, "Home");
    AddVendor(10, "V10", "Supplies", 1);
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Iron");
    AddVendorItem(1, 10, 500, 1);
    AddVendorItem(2, 10, 501, 2);
    AddStock(501, 1, 3);
    for (std::int32_t order = 1; order <= 2; ++order) {
      AddOrder(order, "P" + std::to_string(order), 10, 1, 2, 1);
      AddOrderLine(order, 1, 1, 5, 0, 2.00);
      AddOrderLine(order, 2, 2, 5, 0, 2.00);
      AddReceipt(order, order, 10, 1, {{1, 5, 2.00}, {2, 5, 3.00}});
    }
  }
};

TEST_F(ReceiptFaultTest, AFailureAtAnyWriteOfPostDeleteOrCancelChangesNoFile) {
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { PostReceipts(Db(), {1}); },
                          [&] {
    EXPECT_TRUE(Posted(1));
    EXPECT_EQ(HistoryOf(1).size(), 2u);
    EXPECT_EQ(OnHand(500, 1), 5);
    EXPECT_EQ(OnHand(501, 1), 13);
    EXPECT_EQ(OrderStatus(1), 3);
    ExpectBalancesFollowHistory({{{501, 1}, 3}});
            }),
            0);
  EXPECT_GT(FailEachWrite([&] { DeleteReceipt(Db(), 2); },
                          [&] {
    EXPECT_EQ(Count("IReceipt"), 1);
    EXPECT_EQ(Count("IRecDet"), 2);
    EXPECT_EQ(Receipts(2), 0);
            }),
            0);
  // Cancel after the receipt moved from order 1 to order 2 with its lines
  // typed over: the counts go back and the lines are the snapshot again.
  Reopen();
  const TIRecDetRecords snapshot = ReadReceiptLines(Db(), 1);
  RebuildReceiptLines(Db(), 1, 2);
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { CancelReceiptChanges(Db(), 1, 1, 2, snapshot); },
                          [&] {
    EXPECT_EQ(ReadReceiptLines(Db(), 1), snapshot);
    EXPECT_EQ(Receipts(1), 2);
    EXPECT_EQ(Receipts(2), 0);
            }),
            0);
}

TEST_F(ReceiptFaultTest, AFailureInALaterReceiptLeavesTheEarlierPosted) {
  CloseAll();
  // The first failure after the first receipt is left in place.
  ASSERT_EQ(FailEachWriteAfterMark(
                [&](const std::function<void()>& mark) {
                  TPostingProgress progress;
                  progress.Step = mark;
                  PostReceipts(Db(), {1, 2}, progress);
                },
                [](std::uint64_t, bool raised) { return !raised; }),
            1);
  Reopen();
  EXPECT_TRUE(Posted(1));
  EXPECT_FALSE(Posted(2));
  EXPECT_TRUE(HistoryOf(2).empty());
  EXPECT_EQ(OnHand(500, 1), 5);
  EXPECT_EQ(OrderReceived(2, 1), 0);
  EXPECT_EQ(OrderStatus(2), 2);
  ExpectBalancesFollowHistory({{{501, 1}, 3}});
  EXPECT_EQ(PostReceipts(Db(), UnpostedReceipts(Db())).Posted, 1);
  EXPECT_EQ(OnHand(500, 1), 10);
}

TEST_F(ReceiptFaultTest, AKilledPostingLeavesEachReceiptWhole) {
  // Start: order lines received 0; stock of 501 is 3 with no history.
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  hooks.Round = [&](std::uint32_t round) {
    const std::int32_t id = 100 + static_cast<std::int32_t>(round);
    const std::int32_t order = 1 + static_cast<std::int32_t>(round % 2);
    AddReceipt(id, order, 10, 1, {{1, 1, 2.00}, {2, 0.5, 3.00}});
    PostReceipts(Db(), {id});
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    std::map<std::pair<int, int>, double> received;
    auto receipts = Table("IReceipt");
    for (receipts->First(); !receipts->Eof(); receipts->Next()) {
      const std::int32_t id = receipts->FieldByName("ReceiptID")->AsInteger();
      const std::int32_t order = receipts->FieldByName("OrderID")->AsInteger();
      const auto history = HistoryOf(id);
      if (receipts->FieldByName("Posted")->AsBoolean()) {
        EXPECT_EQ(history.size(), 2u) << "receipt " << id;
        for (const TIRecDetRecord& line : ReadReceiptLines(Db(), id))
          received[{order, line.Seq}] += line.QtyReceived;
      } else {
        EXPECT_TRUE(history.empty()) << "receipt " << id;
      }
    }
    receipts->Close();
    for (std::int32_t order = 1; order <= 2; ++order)
      for (std::int32_t seq = 1; seq <= 2; ++seq)
        EXPECT_NEAR(OrderReceived(order, seq), (received[{order, seq}]), 0.0000005) << order << "/" << seq;
    ExpectBalancesFollowHistory({{{501, 1}, 3}});
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the postings";
}

}  // namespace
}  // namespace qv7
