// A company for the inventory's tests: the payables' company with the
// inventory's windows registered too, and rows of the inventory's master
// files written as another window would. Headless; messages scripted by each
// test.
#pragma once

#include "app/inventory/InventoryStartup.h"
#include "tests/app/payables/PayablesFixture.h"

namespace qv7test {

class InventoryTest : public PayablesTest {
protected:
  void SetUp() override {
    PayablesTest::SetUp();
    qv7::StartInventory(*window);
  }

  void AddItemType(std::int32_t id, const std::string& name, bool inventory = true) {
    Put("ItemType", {{"ItemTypeID", id}, {"TypeName", name}, {"Inventory", inventory}, {"CostingMethod", 1}});
  }
  // "W" + the identifier: the name tests give warehouse Id.
  static std::string W(std::int32_t id) {
    std::string name("W");
    name += std::to_string(id);
    return name;
  }
  void AddWarehouse(std::int32_t id, const std::string& name) {
    Put("Warehse", {{"WarehouseID", id}, {"WarehouseName", name}});
  }
  // An item of type 1 with sales account 1; Material as asked.
  void AddItem(std::int32_t id, const std::string& number, const std::string& description, bool material = true,
               bool suspended = false) {
    Put("Item", {{"ItemID", id},
                 {"ItemNo", number},
                 {"ItemDescription", description},
                 {"ItemTypeID", 1},
                 {"SalesGLAccountID", 1},
                 {"Material", material},
                 {"Suspended", suspended},
                 {"Purchased", true},
                 {"Sold", true},
                 {"Manufactured", true}});
  }
  void AddStock(std::int32_t item, std::int32_t warehouse, double quantity) {
    Put("IBalance", {{"ItemID", item}, {"WarehouseID", warehouse}, {"QtyOnHand", quantity}});
  }
};

}  // namespace qv7test
