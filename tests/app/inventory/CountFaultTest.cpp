// The physical count's writes under failing disks and killed processes: a
// failure at any write or flush of a start or of one warehouse's apply
// leaves every table file as it was; a failure in the second warehouse
// leaves the first applied and the second's count whole; a process killed
// while it starts and applies counts leaves each warehouse adjusted with
// its count gone or unadjusted with its count whole.
#include <map>
#include <set>

#include "tests/app/inventory/CountFixture.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class CountFaultTest : public qv7test::FaultLoopTest<qv7test::CountTest> {
protected:
  void SetUp() override {
    FaultLoopTest::SetUp();
    AddCountCompany();
    ASSERT_TRUE(StartCount(Db(), {0, 0}, 46100));
    SetPhysical(500, 2, 11);
    SetPhysical(500, 1, 5.5);
  }
};

TEST_F(CountFaultTest, AFailureAtAnyWriteOfAStartOrAnApplyChangesNoFile) {
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { ApplyVariances(Db(), 2, {2026, 3}, 46100); },
                          [&] {
                            EXPECT_EQ(Adjustments(), (std::vector<TWrittenAdjustment>{{0, 2, {{500, 1}, {502, -7}}}}));
                            EXPECT_EQ(NextAdjustmentID(), 1);
                            EXPECT_EQ(CountRows().size(), 2u);
                          }),
            0);
  // A start over the old count: all of it replaced or none.
  EXPECT_GT(FailEachWrite([&] { StartCount(Db(), {0, 1}, 46200); },
                          [&] {
                            EXPECT_EQ(CountRows(), (std::vector<TCountRow>{{500, 2, 10, {}},
                                                                           {502, 2, 7, {}},
                                                                           {500, 1, 4, {}},
                                                                           {502, 1, 0, {}}}));
                          }),
            0);
}

TEST_F(CountFaultTest, AFailureInTheSecondWarehouseLeavesTheFirstApplied) {
  const std::vector<TCountRow> north = {{500, 1, 4, plat::Variant(5.5)}, {502, 1, 0, {}}};
  CloseAll();
  auto applyAll = [&](const std::function<void()>& mark) {
    TPostingProgress progress;
    progress.Step = mark;
    ApplyVariances(Db(), 0, {2026, 3}, 46100, progress);
  };
  const std::map<std::string, std::string> before = TableFiles();
  EXPECT_GT(FailEachWriteAfterMark(applyAll,
                                   [&](std::uint64_t n, bool) {
                                     Reopen();
                                     const std::vector<TWrittenAdjustment> written = Adjustments();
                                     EXPECT_GE(written.size(), 1u) << "failure " << n;
                                     if (!written.empty()) {
                                       EXPECT_EQ(written[0], (TWrittenAdjustment{0, 2, {{500, 1}, {502, -7}}}));
                                     }
                                     const bool second = written.size() == 2;
                                     if (second) {
                                       EXPECT_EQ(written[1], (TWrittenAdjustment{1, 1, {{500, 1.5}}}));
                                     }
                                     EXPECT_EQ(CountRows(), second ? std::vector<TCountRow>{} : north)
                                         << "failure " << n;
                                     EXPECT_EQ(NextAdjustmentID(), second ? 2 : 1) << "failure " << n;
                                     CloseAll();
                                     return !HasFailure();
                                   }),
            0);
  // After the first failure a second apply takes up where it stopped.
  for (const auto& [name, bytes] : before)
    qv7test::WriteWhole(std::filesystem::path(company) / name, bytes);
  ASSERT_EQ(FailEachWriteAfterMark(applyAll, [](std::uint64_t, bool raised) { return !raised; }), 1);
  Reopen();
  EXPECT_EQ(CountRows(), north);
  EXPECT_EQ(ApplyVariances(Db(), 0, {2026, 3}, 46100), std::vector<std::int32_t>{1});
  EXPECT_EQ(Adjustments().size(), 2u);
}

TEST_F(CountFaultTest, AKilledCountLeavesEachWarehouseAdjustedOrWhole) {
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  // Round R counts every row R + 1 above the books, so that its
  // adjustments carry R + 1 on each line.
  hooks.Round = [&](std::uint32_t round) {
    StartCount(Db(), {0, 0}, 46100);
    auto rows = Table("ICount");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      rows->Edit();
      rows->FieldByName("PhysicalQtyOnHand")->SetAsFloat(rows->FieldByName("SystemQtyOnHand")->AsFloat() + round + 1);
      rows->Post();
    }
    rows->Close();
    ApplyVariances(Db(), 0, {2026, 3}, 46100);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    std::map<std::int32_t, std::vector<TCountRow>> counts;
    for (const TCountRow& row : CountRows())
      counts[row.WarehouseID].push_back(row);
    std::set<std::pair<std::int32_t, double>> applied;
    std::int32_t highest = -1;
    for (const TWrittenAdjustment& adjustment : Adjustments()) {
      ASSERT_EQ(adjustment.Lines.size(), 2u) << "adjustment " << adjustment.AdjustmentID;
      EXPECT_EQ(adjustment.Lines[0].second, adjustment.Lines[1].second);
      EXPECT_TRUE(applied.insert({adjustment.WarehouseID, adjustment.Lines[0].second}).second)
          << "a round applied twice in " << adjustment.WarehouseID;
      highest = std::max(highest, adjustment.AdjustmentID);
    }
    EXPECT_GT(NextAdjustmentID(), highest);
    for (const auto& [warehouse, rows] : counts) {
      // A count is whole (both items), and one whose round is counted has
      // not been applied.
      EXPECT_EQ(rows.size(), 2u) << "warehouse " << warehouse;
      if (!rows[0].Physical.IsNullOrEmpty()) {
        EXPECT_EQ(applied.count({warehouse, rows[0].Physical.AsDouble() - rows[0].System}), 0u)
            << "warehouse " << warehouse << " adjusted with its count left";
      }
    }
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the rounds";
}

}  // namespace
}  // namespace qv7
