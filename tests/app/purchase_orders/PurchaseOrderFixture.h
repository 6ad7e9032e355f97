// A company for the purchase order tests: the receipts' company (orders,
// lines, vendor items and receipts written directly) with the purchase
// orders' windows registered, vendors 10 "Home Supplies" (2 % 10 days, net
// 30) and 20 "Far Metals", warehouse 1, carrier 1, stock items 500 and 501
// with vendor items of vendor 10 (1 "VS-1" of 12 units, 2 "VI-2") and of
// vendor 20 (3 "FM-3"). Headless; messages scripted by each test.
#pragma once

#include <string>
#include <vector>

#include "app/purchase_orders/PurchaseOrderRecord.h"
#include "app/purchase_orders/PurchaseOrdersStartup.h"
#include "app/receivables/ARInvRecord.h"
#include "tests/app/inventory/ReceiptFixture.h"

namespace qv7test {

// One stored order line: Seq, quantity ordered, vendor item, unit cost.
struct TPOLine {
  std::int32_t Seq = 0;
  double Quantity = 0;
  std::int32_t VendorItem = 0;
  double Cost = 0;
};

class PurchaseOrderTest : public ReceiptTest {
protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    qv7::StartPurchaseOrders(*window);
    AddCurrency(1, "Canadian Dollars");
    AddVendor(10, "V10", "Home Supplies", 1);
    AddVendor(20, "V20", "Far Metals", 1);
    auto vendors = Table("Vendor");
    ASSERT_TRUE(vendors->Locate("VendorID", plat::Variant(10), {}));
    vendors->Edit();
    for (const auto& [name, value] : std::vector<std::pair<std::string, plat::Variant>>{
             {"AddressLine1", "1 Mill Rd"}, {"AddressLine2", ""}, {"City", "Easton"}, {"StateProv", "ON"},
             {"ZipCode", "K1A"}, {"Country", "Canada"}, {"DiscPC", 2.0}, {"DiscDays", 10}, {"NetDays", 30}})
      vendors->FieldByName(name)->SetAsVariant(value);
    vendors->Post();
    vendors->Close();
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    Put("Carrier", {{"CarrierID", 1}, {"CarrierName", "Fast Freight"}});
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Iron");
    AddVendorItem(1, 10, 500, 12, "VS-1");
    AddVendorItem(2, 10, 501, 1, "VI-2");
    AddVendorItem(3, 20, 500, 1, "FM-3");
    SetVendorItemCost(1, 2.5);
    SetVendorItemCost(2, 1.23456);
  }
  void SetVendorItemCost(std::int32_t id, double cost) {
    auto items = Table("VendItem");
    ASSERT_TRUE(items->Locate("VItemID", plat::Variant(id), {}));
    items->Edit();
    items->FieldByName("VCost")->SetAsFloat(cost);
    items->Post();
  }
  // An order of vendor 10 into warehouse 1 with its lines and its amount as
  // the entry window keeps it.
  void AddPurchaseOrder(std::int32_t id, const std::string& number, const std::vector<TPOLine>& lines,
                        int status = 2, int receipts = 0) {
    AddOrder(id, number, 10, 1, status, receipts);
    plat::Currency sum;
    for (const TPOLine& line : lines) {
      AddOrderLine(id, line.Seq, line.VendorItem, line.Quantity, 0, line.Cost);
      sum += qv7::ARLineMoney(plat::Variant(line.Quantity), plat::Variant(plat::Currency::FromDouble(line.Cost)));
    }
    auto orders = Table("POrder");
    ASSERT_TRUE(orders->Locate("OrderID", plat::Variant(id), {}));
    orders->Edit();
    orders->FieldByName("Printed")->SetAsBoolean(false);
    orders->FieldByName("RequestedReceiptDate")->SetAsVariant(plat::Variant::Date(46110));
    if (!lines.empty())
      orders->FieldByName("OrderAmount")->SetAsCurrency(sum);
    orders->Post();
  }
  // Every table of the company closed (the file-layer and kill tests), and
  // opened again.
  void CloseAll() {
    Company().Close();
    Db().CloseDataSets();
    Db().Close();
  }
  void Reopen() {
    Db().Open();
    Company().Open();
  }
  // Empty when the order's stored amount is the sum of its lines' amounts
  // (empty without lines) and every line has its order; else what broke.
  std::string BrokenOrderRules(std::int32_t id) {
    auto orders = Table("POrder");
    const qv7::TPOrdDetRecords lines = qv7::StoredPOrdDetLines(Db(), id);
    if (!orders->Locate("OrderID", plat::Variant(id), {}))
      return lines.empty() ? "" : "lines without their order";
    plat::Currency sum;
    for (const qv7::TPOrdDetRecord& line : lines)
      sum += qv7::ARLineMoney(line.QtyOrdered, line.UnitCost);
    const plat::TField* amount = orders->FieldByName("OrderAmount");
    if (lines.empty() != amount->IsNull() || (!lines.empty() && amount->AsCurrency() != sum))
      return "amount " + amount->AsString() + " for lines of " + std::to_string(sum.ToDouble());
    return "";
  }
};

}  // namespace qv7test
