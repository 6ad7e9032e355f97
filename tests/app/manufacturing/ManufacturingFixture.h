// A company for the manufacturing's tests: the inventory's company with the
// manufacturing's windows registered too, and items, bills and resources
// written as the item window would. Headless; messages scripted by each
// test.
#pragma once

#include "app/manufacturing/ManufacturingStartup.h"
#include "tests/app/inventory/InventoryFixture.h"

namespace qv7test {

// Seeds the rows that an explosion reads and writes, straight into the tables with no window's
// checks in between. A test first adds the items, then the bill and resource lines that refer to
// them by ItemID, and last an order. The order starts without lines; the test explodes the bill or
// stores lines by hand.
class ManufacturingTest : public InventoryTest {
protected:
  void SetUp() override {
    // Must come first: the registration below dereferences window, which this class does not
    // create itself.
    InventoryTest::SetUp();
    qv7::StartManufacturing(*window);
    AddItemType(1, "Parts");
  }

  void AddResource(std::int32_t id, const std::string& name, double cost = 10) {
    Put("Resource", {{"ResourceID", id}, {"ResourceName", name}, {"StandardCostHr", cost}});
  }
  // A manufactured item with its batch rule.
  void AddMadeItem(std::int32_t id, const std::string& number, const std::string& description, bool perBatch = false,
                   double perBatchQty = 0) {
    AddItem(id, number, description, false);
    auto items = Table("Item");
    // The batch fields are set by a second edit, on the row that AddItem has just stored.
    items->Locate("ItemID", plat::Variant(id), {});
    items->Edit();
    // With perBatch, an order for 3 in batches of 4 takes 3 / 4 of each bill quantity, so 2.5
    // becomes 1.875; without it, 3 x 2.5 = 7.5.
    items->FieldByName("MtlResPerBatch")->SetAsBoolean(perBatch);
    items->FieldByName("QtyProducedPerBatch")->SetAsFloat(perBatchQty);
    items->Post();
    items->Close();
  }
  void AddBillLine(std::int32_t item, std::int32_t seq, std::int32_t material, double quantity,
                   std::optional<double> waste = std::nullopt) {
    std::vector<std::pair<std::string, plat::Variant>> row{
        {"ItemID", item}, {"Seq", seq}, {"MaterialItemID", material}, {"UtopianQty", quantity}};
    // Without waste the field is left out and stays null, which an explosion copies to the order
    // line as no value, not as 0.
    if (waste)
      row.emplace_back("WastePC", *waste);
    Put("ItemMtl", row);
  }
  void AddResourceLine(std::int32_t item, std::int32_t seq, std::int32_t resource, double hours,
                       const std::string& task) {
    Put("ItemRes", {{"ItemID", item}, {"Seq", seq}, {"ResourceID", resource}, {"Hours", hours}, {"Task", task}});
  }
  // Status 2 shows as "On Order". A receipts count above zero locks the order's item and number in
  // the window.
  void AddOrder(std::int32_t id, const std::string& number, std::int32_t item, double quantity, int status = 2,
                bool printed = false, int receipts = 0) {
    Put("MOrder", {{"OrderID", id},
                   {"MfgOrderNo", number},
                   {"OrderDate", plat::Variant::Date(46100)},
                   {"RequestedReceiptDate", plat::Variant::Date(46101)},
                   {"OrderStatus", status},
                   {"BillofMtlPrinted", printed},
                   {"ItemID", item},
                   {"QtyOrdered", quantity},
                   {"QtyReceived", 0.0},
                   {"NumberOfReceipts", receipts}});
  }
};

}  // namespace qv7test
