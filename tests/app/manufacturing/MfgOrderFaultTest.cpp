// An explosion and Cancel's restore under failing disks and killed
// processes: a failure at any write or flush leaves every table file as it
// was, and a process killed while it re-explodes and restores orders leaves
// each order's lines wholly the old set or wholly the new.
#include "app/manufacturing/MfgOrderRecord.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class MfgOrderFaultTest : public qv7test::FaultLoopTest<qv7test::ManufacturingTest> {
protected:
  void SetUp() override {
    FaultLoopTest::SetUp();
    AddItem(500, "M1", "Flour");
    AddItem(501, "M2", "Sugar");
    AddMadeItem(600, "P1", "Bread");
    AddBillLine(600, 1, 500, 2.5, 5);
    AddBillLine(600, 2, 501, 0.25);
    AddResourceLine(600, 1, 1, 0.5, "Mix");
    AddResourceLine(600, 2, 2, 1.25, "Bake");
    for (std::int32_t order = 1; order <= 3; ++order) {
      AddOrder(order, std::to_string(10000 + order), 600, 4);
      ReplaceOrderLines(Db(), order, Hand(order), HandRes(order));
    }
  }
  // The hand-entered lines of an order: three materials and one resource.
  static TMOrdMtlRecords Hand(std::int32_t order) {
    return {{order, 1, 501, 9, 5.0}, {order, 4, 500, 1, std::nullopt}, {order, 7, 501, 2, 1.0}};
  }
  static TMOrdResRecords HandRes(std::int32_t order) { return {{order, 3, 2, 7, "Rest"}}; }
  static TOrderLines Exploded(std::int32_t order, double quantity) {
    return ExplodedLines(order, 600, quantity, {},
                         {{600, 1, 500, 2.5, 5.0}, {600, 2, 501, 0.25, std::nullopt}},
                         {{600, 1, 1, 0.5, "Mix"}, {600, 2, 2, 1.25, "Bake"}});
  }
};

TEST_F(MfgOrderFaultTest, AFailureAtAnyWriteOfAnExplosionOrARestoreChangesNoFile) {
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { ExplodeBillOfMaterials(Db(), 1, 600, 8); },
                          [&] {
    EXPECT_EQ(ReadOrderMtl(Db(), 1), Exploded(1, 8).Materials);
    EXPECT_EQ(ReadOrderRes(Db(), 1), Exploded(1, 8).Resources);
            }),
            0);
  Reopen();
  ExplodeBillOfMaterials(Db(), 2, 600, 8);
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { ReplaceOrderLines(Db(), 2, Hand(2), HandRes(2)); },
                          [&] {
    EXPECT_EQ(ReadOrderMtl(Db(), 2), Hand(2));
    EXPECT_EQ(ReadOrderRes(Db(), 2), HandRes(2));
            }),
            0);
}

// The same through line tables held open across the runs, as the order
// window holds them: each run opens them again after the company closed.
TEST_F(MfgOrderFaultTest, AFailureThroughHeldLineTablesChangesNoFile) {
  TOrderLineTables held(Db());
  CloseAll();
  const TOrderLines exploded = Exploded(3, 8);
  EXPECT_GT(FailEachWrite([&] { ReplaceOrderLines(Db(), held, 3, exploded.Materials, exploded.Resources); },
                          [&] {
    EXPECT_EQ(ReadOrderMtl(held, 3), exploded.Materials);
    EXPECT_EQ(ReadOrderRes(held, 3), exploded.Resources);
                          }),
            0);
}

TEST_F(MfgOrderFaultTest, AKilledProcessLeavesEachOrdersLinesWhole) {
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  hooks.Round = [&](std::uint32_t round) {
    const auto order = static_cast<std::int32_t>(1 + round % 3);
    if (round % 2)
      ReplaceOrderLines(Db(), order, Hand(order), HandRes(order));
    else
      ExplodeBillOfMaterials(Db(), order, 600, 1 + round % 5);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    for (std::int32_t order = 1; order <= 3; ++order) {
      const TMOrdMtlRecords materials = ReadOrderMtl(Db(), order);
      const TMOrdResRecords resources = ReadOrderRes(Db(), order);
      if (materials == Hand(order)) {
        EXPECT_EQ(resources, HandRes(order)) << "order " << order << " half restored";
        continue;
      }
      ASSERT_FALSE(materials.empty()) << "order " << order << " lost its lines";
      const TOrderLines whole = Exploded(order, materials[0].QtyOrdered / 2.5);
      EXPECT_EQ(materials, whole.Materials) << "order " << order << " half exploded";
      EXPECT_EQ(resources, whole.Resources) << "order " << order << " half exploded";
    }
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7
