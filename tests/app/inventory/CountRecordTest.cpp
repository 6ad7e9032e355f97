// The physical count's rules without windows: what a start snapshots and
// replaces, the warnings it asks first, the variance an apply writes, one
// adjustment per warehouse numbered in warehouse-name order, and the
// apply's refusals.
#include "app/inventory/AdjustmentPosting.h"
#include "tests/app/inventory/CountFixture.h"

namespace qv7 {
namespace {

using qv7test::CountTest;
using TRow = CountTest::TCountRow;

constexpr plat::TDateTime kCountDay = 46100;

TEST(CountVarianceTest, AppliedVariancesRoundToThreeDecimalsHalfAway) {
  struct TCase {
    plat::Variant Physical;
    double System, Applied;
  };
  const TCase cases[] = {
      {plat::Variant(9.9996), 10, 0},        // rounds to nothing: no line
      {plat::Variant(9.9995), 10, -0.001},   // half away from zero
      {plat::Variant(10.0005), 10, 0.001},   // and upwards
      {plat::Variant(12.3456), 10, 2.346},   // three decimals
      {plat::Variant(), 7, -7},              // an uncounted row
      {plat::Variant(3), 3, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_DOUBLE_EQ(AppliedVariance(c.Physical, c.System), c.Applied)
        << (c.Physical.IsNull() ? -1 : c.Physical.AsDouble()) << " against " << c.System;
  }
  // The window's variance is unrounded; "Variances Only" hides below 1e-8.
  EXPECT_DOUBLE_EQ(CountVariance(plat::Variant(), 7), -7);
  EXPECT_FALSE(ShowsAsVariance(0.000000009));
  EXPECT_FALSE(ShowsAsVariance(-0.000000009));
  EXPECT_TRUE(ShowsAsVariance(0.00000001));
  EXPECT_TRUE(ShowsAsVariance(-0.0004));
}

TEST_F(CountTest, AStartSnapshotsStockedItemsAndReplacesOnlyItsScope) {
  AddCountCompany();
  EXPECT_EQ(StartCountWarning(Db(), {2, 0}), "");
  ASSERT_TRUE(StartCount(Db(), {2, 0}, kCountDay));
  // Item number order; 0 without a balance row; no row for the unstocked 501.
  EXPECT_EQ(CountRows(), (std::vector<TRow>{{500, 2, 10, {}}, {502, 2, 7, {}}}));
  EXPECT_EQ(Row("ICount", "ItemID", {plat::Variant(500)}, "CountDate").AsDouble(), kCountDay);
  ASSERT_TRUE(StartCount(Db(), {1, 0}, kCountDay));
  EXPECT_EQ(CountRows(), (std::vector<TRow>{{500, 2, 10, {}}, {502, 2, 7, {}}, {500, 1, 4, {}}, {502, 1, 0, {}}}));

  const std::string tail = "...\rIt will be deleted and a new count started if you continue.";
  EXPECT_EQ(StartCountWarning(Db(), {2, 0}), "Count already exists for warehouse 'East'" + tail);
  EXPECT_EQ(StartCountWarning(Db(), {0, 0}), "Count already exists" + tail);
  EXPECT_EQ(StartCountWarning(Db(), {0, 1}), "Count already exists for item type 'Parts'" + tail);
  EXPECT_EQ(StartCountWarning(Db(), {1, 1}), "Count already exists for item type 'Parts'" + tail);
  EXPECT_EQ(StartCountWarning(Db(), {0, 2}), "");  // no counted item of that type

  // Starting East again gives it fresh rows and leaves North's counts.
  SetPhysical(500, 2, 9);
  SetPhysical(500, 1, 3);
  ASSERT_TRUE(StartCount(Db(), {2, 0}, kCountDay));
  EXPECT_EQ(CountRows(), (std::vector<TRow>{{500, 1, 4, plat::Variant(3.0)}, {502, 1, 0, {}}, {500, 2, 10, {}},
                                            {502, 2, 7, {}}}));
  // A type that has items but none stocked deletes its rows (none) and adds
  // none; a type without items ends as cancelled.
  ASSERT_TRUE(StartCount(Db(), {0, 2}, kCountDay));
  EXPECT_EQ(CountRows().size(), 4u);
  EXPECT_FALSE(StartCount(Db(), {0, 3}, kCountDay));
  // All warehouses: name order, East first.
  ASSERT_TRUE(StartCount(Db(), {0, 0}, kCountDay));
  EXPECT_EQ(CountRows(), (std::vector<TRow>{{500, 2, 10, {}}, {502, 2, 7, {}}, {500, 1, 4, {}}, {502, 1, 0, {}}}));

  int deleted = -1;
  EXPECT_EQ(DeleteCount(Db(), {1, 0}, deleted), 2);
  EXPECT_EQ(DeleteCount(Db(), {1, 0}, deleted), 0);
  EXPECT_EQ(DeleteCount(Db(), {0, 2}, deleted), 0);
  EXPECT_EQ(DeleteCount(Db(), {0, 1}, deleted), 2);
  EXPECT_TRUE(CountRows().empty());
}

TEST_F(CountTest, AnApplyWritesOneAdjustmentPerWarehouseInNameOrder) {
  AddCountCompany();
  EXPECT_EQ(qv7test::MessageOf([&] { CheckCountToApply(Db(), 0); }),
            "No count exists...\rYou must start a count before you can apply the variances");
  ASSERT_TRUE(StartCount(Db(), {2, 0}, kCountDay));
  EXPECT_EQ(qv7test::MessageOf([&] { CheckCountToApply(Db(), 1); }), "Count does not exist for warehouse 'North'");
  ASSERT_TRUE(StartCount(Db(), {1, 0}, kCountDay));
  EXPECT_NO_THROW(CheckCountToApply(Db(), 1));
  SetPhysical(500, 2, 12.3456);  // 502 in East stays uncounted: -7
  SetPhysical(500, 1, 3);
  SetPhysical(502, 1, 0.0004);  // rounds to nothing

  // The counter starts at 0, which is taken as it is.
  EXPECT_EQ(ApplyVariances(Db(), 0, {2026, 4}, kCountDay + 3), (std::vector<std::int32_t>{0, 1}));
  EXPECT_EQ(Adjustments(), (std::vector<TWrittenAdjustment>{{0, 2, {{500, 2.346}, {502, -7}}}, {1, 1, {{500, -1}}}}));
  EXPECT_EQ(NextAdjustmentID(), 2);
  EXPECT_TRUE(CountRows().empty());
  EXPECT_EQ(Row("IAdjust", "AdjustmentID", {plat::Variant(0)}, "AdjDescription").AsString(), "Physical Count");
  EXPECT_EQ(Row("IAdjust", "AdjustmentID", {plat::Variant(1)}, "GLPeriod").AsInteger(), 4);
  EXPECT_EQ(Row("IAdjust", "AdjustmentID", {plat::Variant(1)}, "GLYear").AsInteger(), 2026);
  EXPECT_EQ(Row("IAdjust", "AdjustmentID", {plat::Variant(1)}, "AdjDate").AsDouble(), kCountDay + 3);
  EXPECT_FALSE(AdjustmentPosted(0));

  // A warehouse whose rows all agree gets no adjustment but loses its rows.
  ASSERT_TRUE(StartCount(Db(), {0, 0}, kCountDay));
  SetPhysical(500, 2, 10);
  SetPhysical(502, 2, 7);
  EXPECT_EQ(ApplyVariances(Db(), 2, {2026, 4}, kCountDay), std::vector<std::int32_t>{});
  EXPECT_EQ(CountRows().size(), 2u);
  EXPECT_EQ(NextAdjustmentID(), 2);

  // The adjustments post as any other: the stock becomes what was counted.
  EXPECT_EQ(PostAdjustments(Db(), UnpostedAdjustments(Db())), 2);
  EXPECT_DOUBLE_EQ(OnHand(500, 2), 12.346);
  EXPECT_DOUBLE_EQ(OnHand(502, 2), 0);
  EXPECT_DOUBLE_EQ(OnHand(500, 1), 3);
}

}  // namespace
}  // namespace qv7
