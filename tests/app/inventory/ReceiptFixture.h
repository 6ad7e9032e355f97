// A company for the receipts' tests: the inventory's company with purchase
// orders, their lines and vendor items written directly (as the purchase
// order window would), receipts written as the entry window saves them,
// and readers of what the posting leaves. Headless; messages scripted by
// each test.
#pragma once

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "tests/app/inventory/InventoryFixture.h"

namespace qv7test {

// One receipt line as a test writes it.
struct TRecLine {
  // Names the order line with the same Seq, whose received quantity the posting raises.
  std::int32_t Seq = 0;
  // In vendor units, not stock units. A negative quantity reverses an earlier receipt.
  double Qty = 0;
  // The cost of one vendor unit in the vendor's currency; posting converts it to stock units and
  // the home currency.
  double Cost = 0;
};

// The writers put rows straight into the tables with no checks, so a test can also build states
// the windows would refuse, such as a receipt whose order is gone. Each helper closes the table it
// opened before it returns.
class ReceiptTest : public InventoryTest {
protected:
  // The status defaults to 2, On Order. AddReceipt does not raise the order's count of receipts,
  // so a test that checks the count after a delete or cancel must pass the starting value here.
  void AddOrder(std::int32_t id, const std::string& number, std::int32_t vendor, std::int32_t warehouse,
                int status = 2, int receipts = 0) {
    Put("POrder", {{"OrderID", id},
                   {"PurchaseOrderNo", number},
                   {"VendorID", vendor},
                   {"WarehouseID", warehouse},
                   {"OrderStatus", status},
                   {"NumberOfReceipts", receipts},
                   {"OrderDate", plat::Variant::Date(46100)}});
  }
  // A received quantity above 0 starts the line partly delivered: 10 ordered with 7.5 received
  // leaves 2.5 for the next receipt. A completed line expects nothing more, whatever its
  // quantities.
  void AddOrderLine(std::int32_t order, std::int32_t seq, std::int32_t vendorItem, double ordered, double received,
                    double cost, bool completed = false, const std::string& description = {}) {
    Put("POrdDet", {{"OrderID", order},
                    {"Seq", seq},
                    {"VItemID", vendorItem},
                    {"QtyOrdered", ordered},
                    {"QtyReceived", received},
                    {"UnitCost", cost},
                    {"Completed", completed},
                    {"ItemOvDesc", description}});
  }
  // perUnit is the number of stock units in one vendor unit. It multiplies the quantity and
  // divides the cost: with 12, a receipt of 2.5 at 24.00 posts as 30 at 2.00.
  void AddVendorItem(std::int32_t id, std::int32_t vendor, std::int32_t item, double perUnit,
                     const std::string& number = {}) {
    Put("VendItem", {{"VItemID", id},
                     {"VItemNo", number.empty() ? "V" + std::to_string(id) : number},
                     {"VItemDescription", "Vendor item " + std::to_string(id)},
                     {"VendorID", vendor},
                     {"ItemID", item},
                     {"QtyPerVItem", perUnit}});
  }
  // Receipt 1 gets the number 1001, and order 1 is taken to be called P1. Pass orderNumber when
  // the order has another name, because the text is stored on the receipt and not looked up.
  void AddReceipt(std::int32_t id, std::int32_t order, std::int32_t vendor, std::int32_t warehouse,
                  const std::vector<TRecLine>& lines, const std::string& orderNumber = {}) {
    Put("IReceipt", {{"ReceiptID", id},
                     {"ReceiptNo", std::to_string(1000 + id)},
                     {"GLYear", 2026},
                     {"GLPeriod", 3},
                     {"ReceiptDate", plat::Variant::Date(46100)},
                     {"OrderID", order},
                     {"PurchaseOrderNo", orderNumber.empty() ? "P" + std::to_string(order) : orderNumber},
                     {"VendorID", vendor},
                     {"WarehouseID", warehouse},
                     {"Posted", false}});
    auto table = Table("IRecDet");
    for (const TRecLine& line : lines) {
      table->Append();
      table->FieldByName("ReceiptID")->SetAsInteger(id);
      table->FieldByName("Seq")->SetAsInteger(line.Seq);
      table->FieldByName("OrderID")->SetAsInteger(order);
      table->FieldByName("QtyReceived")->SetAsFloat(line.Qty);
      table->FieldByName("UnitCost")->SetAsFloat(line.Cost);
      table->Post();
    }
    table->Close();
  }

  // The value of Field in the row of Table whose fields Keys equal Values.
  plat::Variant Row(const std::string& tableName, const std::string& keys, const std::vector<plat::Variant>& values,
                    const std::string& field) {
    auto table = Table(tableName);
    // A single key is passed as a bare value. Several go as an array in the same order as the
    // field names, which are separated by semicolons.
    const plat::Variant key = values.size() == 1 ? values[0] : plat::Variant::Array(values);
    // A missing row gives an empty Variant and no test failure, so the readers below then convert
    // an empty value.
    const plat::Variant value =
        table->Locate(keys, key, {}) ? table->FieldByName(field)->AsVariant() : plat::Variant();
    table->Close();
    return value;
  }
  // One balance is kept for each item and warehouse, while the average cost below belongs to the
  // item across its warehouses.
  double OnHand(std::int32_t item, std::int32_t warehouse) {
    return Row("IBalance", "ItemID;WarehouseID", {plat::Variant(item), plat::Variant(warehouse)}, "QtyOnHand")
        .AsDouble();
  }
  double Average(std::int32_t item) { return Row("Item", "ItemID", {plat::Variant(item)}, "WgtAvgCost").AsDouble(); }
  int OrderStatus(std::int32_t order) {
    return Row("POrder", "OrderID", {plat::Variant(order)}, "OrderStatus").AsInteger();
  }
  // The number of receipts that claim the order, posted or not.
  int Receipts(std::int32_t order) {
    return Row("POrder", "OrderID", {plat::Variant(order)}, "NumberOfReceipts").AsInteger();
  }
  // Counts vendor units as on the order line, so a receipt of 2.5 adds 2.5 here while it adds 30
  // to the stock of an item with 12 to the unit.
  double OrderReceived(std::int32_t order, std::int32_t seq) {
    return Row("POrdDet", "OrderID;Seq", {plat::Variant(order), plat::Variant(seq)}, "QtyReceived").AsDouble();
  }
  bool Posted(std::int32_t receipt) {
    return Row("IReceipt", "ReceiptID", {plat::Variant(receipt)}, "Posted").AsBoolean();
  }

  // The history rows of a receipt, in IHistID order.
  struct THistRow {
    std::int32_t ItemID, WarehouseID;
    double Quantity, UnitCost;
    std::string Description;
  };
  std::vector<THistRow> HistoryOf(std::int32_t receipt) {
    auto table = Table("IHist");
    std::vector<THistRow> rows;
    for (table->First(); !table->Eof(); table->Next())
      if (table->FieldByName("ReceiptID")->AsInteger() == receipt) {
        // Type 3 is the purchase order receipt. Checking it here covers each history row of a
        // receipt in every test that reads them.
        EXPECT_EQ(table->FieldByName("TransType")->AsInteger(), 3);
        rows.push_back({table->FieldByName("ItemID")->AsInteger(), table->FieldByName("WarehouseID")->AsInteger(),
                        table->FieldByName("Quantity")->AsFloat(), table->FieldByName("UnitCost")->AsFloat(),
                        table->FieldByName("TransDescription")->AsString()});
      }
    table->Close();
    return rows;
  }

  // Every balance equals the sum of its history movements (6 decimals),
  // Start giving the balances history does not explain.
  void ExpectBalancesFollowHistory(const std::map<std::pair<int, int>, double>& start = {}) {
    // Begins with a copy of the given balances: stock of 3 written directly plus a posted 10 must
    // give 13.
    std::map<std::pair<int, int>, double> sums = start;
    auto history = Table("IHist");
    for (history->First(); !history->Eof(); history->Next()) {
      const int type = history->FieldByName("TransType")->AsInteger();
      const double q = history->FieldByName("Quantity")->AsFloat();
      // Sales (2) and usage (5) are stored as positive quantities but take stock away, so they are
      // subtracted. The other types carry their own sign.
      sums[{history->FieldByName("ItemID")->AsInteger(), history->FieldByName("WarehouseID")->AsInteger()}] +=
          type == 2 || type == 5 ? -q : q;
    }
    history->Close();
    auto balances = Table("IBalance");
    for (balances->First(); !balances->Eof(); balances->Next()) {
      const std::pair<int, int> key{balances->FieldByName("ItemID")->AsInteger(),
                                    balances->FieldByName("WarehouseID")->AsInteger()};
      // A balance with neither history nor a start value is compared with 0, which the map
      // supplies for a new key. The tolerance is half a unit of the sixth decimal, to which
      // balances are rounded.
      EXPECT_NEAR(balances->FieldByName("QtyOnHand")->AsFloat(), sums[key], 0.0000005)
          << "item " << key.first << " in " << key.second;
    }
    balances->Close();
  }
};

}  // namespace qv7test
