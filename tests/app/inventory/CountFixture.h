// A company for the physical count's tests: the adjustments' company with
// two warehouses, stocked and unstocked item types, and readers of the
// count rows and of the adjustments an apply writes. Headless; messages
// scripted by each test.
#pragma once

#include <string>
#include <vector>

#include "app/inventory/AdjustmentRecord.h"
#include "app/inventory/CountRecord.h"
#include "tests/app/inventory/AdjustmentFixture.h"

namespace qv7test {

class CountTest : public AdjustmentTest {
public:
  struct TCountRow;

protected:
  // Warehouses 1 "North" and 2 "East" (name order puts 2 first); items
  // 500 and 502 of the stocked type 1, 501 of the unstocked type 2; 10 of
  // 500 and 7 of 502 in East, 4 of 500 in North, none of 502 there.
  void AddCountCompany() {
    AddItemType(1, "Parts");
    AddItemType(2, "Labour", false);
    AddWarehouse(1, "North");
    AddWarehouse(2, "East");
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Fitting");
    AddItem(502, "I502", "Iron");
    SetItemType(501, 2);
    AddStock(500, 2, 10);
    AddStock(502, 2, 7);
    AddStock(500, 1, 4);
  }
  void SetItemType(std::int32_t item, std::int32_t type) {
    auto items = Table("Item");
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(item), {}));
    items->Edit();
    items->FieldByName("ItemTypeID")->SetAsInteger(type);
    items->Post();
    items->Close();
  }

public:
  struct TCountRow {
    std::int32_t ItemID = 0, WarehouseID = 0;
    double System = 0;
    plat::Variant Physical;
    bool operator==(const TCountRow& other) const {
      return ItemID == other.ItemID && WarehouseID == other.WarehouseID && System == other.System &&
             Physical.IsNullOrEmpty() == other.Physical.IsNullOrEmpty() &&
             (Physical.IsNullOrEmpty() || Physical.AsDouble() == other.Physical.AsDouble());
    }
  };
  friend std::ostream& operator<<(std::ostream& out, const TCountRow& row) {
    return out << "{" << row.ItemID << " in " << row.WarehouseID << ": " << row.System << " / "
               << (row.Physical.IsNullOrEmpty() ? std::string("null") : std::to_string(row.Physical.AsDouble())) << "}";
  }

protected:
  // The count rows in ICountID order.
  std::vector<TCountRow> CountRows() {
    auto table = Table("ICount");
    std::vector<TCountRow> rows;
    for (table->First(); !table->Eof(); table->Next())
      rows.push_back({table->FieldByName("ItemID")->AsInteger(), table->FieldByName("WarehouseID")->AsInteger(),
                      table->FieldByName("SystemQtyOnHand")->AsFloat(),
                      table->FieldByName("PhysicalQtyOnHand")->AsVariant()});
    table->Close();
    return rows;
  }
  void SetPhysical(std::int32_t item, std::int32_t warehouse, double quantity) {
    auto table = Table("ICount");
    ASSERT_TRUE(table->Locate("ItemID;WarehouseID",
                              plat::Variant::Array({plat::Variant(item), plat::Variant(warehouse)}), {}));
    table->Edit();
    table->FieldByName("PhysicalQtyOnHand")->SetAsFloat(quantity);
    table->Post();
    table->Close();
  }
  // Each adjustment's warehouse and lines (item, quantity), by AdjustmentID.
  struct TWrittenAdjustment {
    std::int32_t AdjustmentID = 0, WarehouseID = 0;
    std::vector<std::pair<std::int32_t, double>> Lines;
    bool operator==(const TWrittenAdjustment&) const = default;
  };
  std::vector<TWrittenAdjustment> Adjustments() {
    std::vector<TWrittenAdjustment> written;
    auto headers = Table("IAdjust");
    for (headers->First(); !headers->Eof(); headers->Next()) {
      TWrittenAdjustment adjustment{headers->FieldByName("AdjustmentID")->AsInteger(),
                                    headers->FieldByName("WarehouseID")->AsInteger(),
                                    {}};
      for (const qv7::TIAdjDetRecord& line : qv7::ReadAdjustmentLines(Db(), adjustment.AdjustmentID))
        adjustment.Lines.push_back({line.ItemID, line.Quantity});
      written.push_back(adjustment);
    }
    headers->Close();
    return written;
  }
  std::int32_t NextAdjustmentID() {
    auto table = Table("ItemCtl");
    const std::int32_t next = table->IsEmpty() ? 0 : table->FieldByName("NextInvAdjustmentID")->AsInteger();
    table->Close();
    return next;
  }
};

}  // namespace qv7test
