// The warehouse delete, the restore of an item's lines and the item copy
// under failing disks and killed processes: a failure at any write or flush
// leaves every table file as it was, and a process killed while it repeats
// them leaves no stock row without its warehouse and each item's lines
// wholly before or wholly after the change.
#include <map>
#include <set>

#include "app/inventory/ItemRecord.h"
#include "app/inventory/StockRecord.h"
#include "tests/app/inventory/InventoryFixture.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class InventoryFaultTest : public qv7test::FaultLoopTest<qv7test::InventoryTest> {
protected:
  void SetUp() override {
    FaultLoopTest::SetUp();
    AddItemType(1, "Parts");
    for (std::int32_t id = 1; id <= 3; ++id) {
      AddWarehouse(id, W(id));
      for (std::int32_t item = 500; item < 504; ++item)
        AddStock(item, id, item);
    }
    AddItem(500, "M1", "Steel");
    AddItem(600, "P1", "Frame");
    Put("ItemCtl", {{"NextItemNo", 1001}, {"NextItemID", 10000}});
  }
  // Item's lines: materials 1..Count and as many resources.
  void AddLines(std::int32_t item, int count, double quantity = 1) {
    for (int seq = 1; seq <= count; ++seq) {
      Put("ItemMtl", {{"ItemID", item}, {"Seq", seq}, {"MaterialItemID", 500}, {"UtopianQty", quantity}});
      Put("ItemRes", {{"ItemID", item}, {"Seq", seq}, {"ResourceID", 1}, {"Hours", quantity}, {"Task", "T"}});
    }
  }
  int StockOf(std::int32_t warehouse) {
    auto stock = Table("IBalance");
    int rows = 0;
    for (stock->First(); !stock->Eof(); stock->Next())
      rows += stock->FieldByName("WarehouseID")->AsInteger() == warehouse;
    stock->Close();
    return rows;
  }
};

TEST_F(InventoryFaultTest, AFailureAtAnyWriteOfDeleteRestoreOrCopyChangesNoFile) {
  AddLines(600, 3);
  const TItemMtlRecords materials = ReadItemMtl(Db(), 600);
  const TItemResRecords resources = ReadItemRes(Db(), 600);
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { DeleteWarehouse(Db(), 2); },
                          [&] {
    EXPECT_EQ(Count("Warehse"), 2);
    EXPECT_EQ(StockOf(2), 0);
    EXPECT_EQ(StockOf(1), 4);
            }),
            0);
  // Cancel's restore after the lines were changed: two lines of each went.
  Reopen();
  TItemMtlRecords fewer(materials.begin(), materials.begin() + 1);
  RestoreItemLines(Db(), 600, fewer, TItemResRecords{});
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { RestoreItemLines(Db(), 600, materials, resources); },
                          [&] {
    EXPECT_EQ(ReadItemMtl(Db(), 600), materials);
    EXPECT_EQ(ReadItemRes(Db(), 600), resources);
            }),
            0);
  EXPECT_GT(FailEachWrite([&] { CopyItem(Db(), 600, "Frame 2"); },
                          [&] {
    EXPECT_EQ(Count("Item"), 3);
    EXPECT_EQ(ReadItemMtl(Db(), 10000).size(), 1u);
    EXPECT_TRUE(ReadItemRes(Db(), 10000).empty());
            }),
            0);
}

TEST_F(InventoryFaultTest, AKilledProcessLeavesNoStockWithoutWarehouseAndLinesWhole) {
  AddLines(600, 3, 1);
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Reopen(); };
  hooks.Round = [&](std::uint32_t round) {
    // Each round deletes a warehouse and makes it again with its stock, and
    // swaps the item's lines between two whole sets.
    const std::int32_t warehouse = 1 + static_cast<std::int32_t>(round % 3);
    DeleteWarehouse(Db(), warehouse);
    {
      kestro::TTransaction transaction(Db(), {"IBalance", "Warehse"});
      AddWarehouse(warehouse, W(warehouse));
      for (std::int32_t item = 500; item < 504; ++item)
        AddStock(item, warehouse, item);
      transaction.Commit();
    }
    const double quantity = round % 2 ? 2 : 1;
    TItemMtlRecords materials;
    TItemResRecords resources;
    for (std::int32_t seq = 1; seq <= 3; ++seq) {
      materials.push_back({600, seq, 500, quantity, std::nullopt});
      resources.push_back({600, seq, 1, quantity, "T"});
    }
    RestoreItemLines(Db(), 600, materials, resources);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Reopen();
    std::set<std::int32_t> warehouses;
    auto rows = Table("Warehse");
    for (rows->First(); !rows->Eof(); rows->Next())
      warehouses.insert(rows->FieldByName("WarehouseID")->AsInteger());
    rows->Close();
    auto stock = Table("IBalance");
    for (stock->First(); !stock->Eof(); stock->Next())
      EXPECT_TRUE(warehouses.count(stock->FieldByName("WarehouseID")->AsInteger()))
          << "stock of warehouse " << stock->FieldByName("WarehouseID")->AsInteger() << " left without it";
    stock->Close();
    const TItemMtlRecords materials = ReadItemMtl(Db(), 600);
    const TItemResRecords resources = ReadItemRes(Db(), 600);
    ASSERT_EQ(materials.size(), 3u);
    ASSERT_EQ(resources.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(materials[i].UtopianQty, materials[0].UtopianQty);
      EXPECT_EQ(resources[i].Hours, materials[0].UtopianQty) << "lines half changed";
    }
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7
