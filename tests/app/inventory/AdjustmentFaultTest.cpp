// The adjustment's multi-table changes under failing disks and killed
// processes: a failure at any write or flush while an adjustment posts, is
// deleted or its lines are put back leaves every table file as it was; a
// failure inside the second adjustment of a run leaves the first posted and
// the second unposted with nothing of it written; a process killed while it
// posts leaves each adjustment posted whole or not at all.
#include <map>

#include "app/inventory/AdjustmentPosting.h"
#include "app/inventory/AdjustmentRecord.h"
#include "tests/app/inventory/AdjustmentFixture.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class AdjustmentFaultTest : public qv7test::FaultLoopTest<qv7test::AdjustmentTest> {
protected:
  void SetUp() override {
    FaultLoopTest::SetUp();
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Iron");
    AddStock(501, 1, 3);
    AddAdjustment(1, 1, "First", {{1, 500, 5}, {2, 501, -1}});
    AddAdjustment(2, 1, "Second", {{1, 500, 2}, {2, 501, -4}, {3, 500, 1}});
  }
};

TEST_F(AdjustmentFaultTest, AFailureAtAnyWriteOfPostDeleteOrCancelChangesNoFile) {
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { PostAdjustments(Db(), {1}); },
                          [&] {
    EXPECT_TRUE(AdjustmentPosted(1));
    EXPECT_EQ(AdjustmentHistory(1).size(), 2u);
    EXPECT_EQ(OnHand(500, 1), 5);
    EXPECT_EQ(OnHand(501, 1), 2);
    ExpectBalancesFollowHistory({{{501, 1}, 3}});
            }),
            0);
  EXPECT_GT(FailEachWrite([&] { DeleteAdjustment(Db(), 2); },
                          [&] {
    EXPECT_EQ(Count("IAdjust"), 1);
    EXPECT_EQ(Count("IAdjDet"), 2);
            }),
            0);
  Reopen();
  const TIAdjDetRecords snapshot = ReadAdjustmentLines(Db(), 2);
  RestoreAdjustmentLines(Db(), 2, {{2, 2, 501, 8}});
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { RestoreAdjustmentLines(Db(), 2, snapshot); },
                          [&] { EXPECT_EQ(ReadAdjustmentLines(Db(), 2), snapshot); }),
            0);
}

TEST_F(AdjustmentFaultTest, AFailureInsideTheSecondAdjustmentLeavesTheFirstPosted) {
  const std::map<std::string, std::string> before = TableFiles();
  CloseAll();
  auto postBoth = [&](const std::function<void()>& mark) {
    TPostingProgress progress;
    progress.Step = mark;
    PostAdjustments(Db(), {1, 2}, progress);
  };
  // Every write of the second adjustment and of the run's end fails in
  // turn: the first stays posted whole, the second is posted whole or not
  // at all.
  EXPECT_GT(FailEachWriteAfterMark(postBoth,
                                   [&](std::uint64_t n, bool) {
                                     Reopen();
                                     EXPECT_TRUE(AdjustmentPosted(1)) << "failure " << n;
                                     EXPECT_EQ(AdjustmentHistory(1).size(), 2u) << "failure " << n;
                                     const bool second = AdjustmentPosted(2);
                                     EXPECT_EQ(AdjustmentHistory(2).size(), second ? 3u : 0u) << "failure " << n;
                                     EXPECT_EQ(OnHand(500, 1), second ? 8 : 5) << "failure " << n;
                                     ExpectBalancesFollowHistory({{{501, 1}, 3}});
                                     CloseAll();
                                     return !HasFailure();
                                   }),
            0);
  // The first failure after the first adjustment: the second is left
  // unposted and a later run posts it.
  for (const auto& [name, bytes] : before)
    qv7test::WriteWhole(std::filesystem::path(company) / name, bytes);
  ASSERT_EQ(FailEachWriteAfterMark(postBoth, [](std::uint64_t, bool raised) { return !raised; }), 1);
  Reopen();
  EXPECT_FALSE(AdjustmentPosted(2));
  EXPECT_TRUE(AdjustmentHistory(2).empty());
  EXPECT_EQ(PostAdjustments(Db(), UnpostedAdjustments(Db())), 1);
  EXPECT_EQ(OnHand(500, 1), 8);
  EXPECT_EQ(OnHand(501, 1), -2);
}

TEST_F(AdjustmentFaultTest, AKilledPostingLeavesEachAdjustmentWhole) {
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  hooks.Round = [&](std::uint32_t round) {
    const std::int32_t id = 100 + static_cast<std::int32_t>(round);
    AddAdjustment(id, 1, "Round " + std::to_string(round), {{1, 500, 1.5}, {2, 501, -0.25}, {3, 500, -0.5}});
    PostAdjustments(Db(), {id});
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    auto headers = Table("IAdjust");
    for (headers->First(); !headers->Eof(); headers->Next()) {
      const std::int32_t id = headers->FieldByName("AdjustmentID")->AsInteger();
      const std::size_t lines = ReadAdjustmentLines(Db(), id).size();
      EXPECT_EQ(AdjustmentHistory(id).size(), headers->FieldByName("Posted")->AsBoolean() ? lines : 0u)
          << "adjustment " << id;
    }
    headers->Close();
    ExpectBalancesFollowHistory({{{501, 1}, 3}});
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the postings";
}

}  // namespace
}  // namespace qv7
