// A company for the shipment tests: the sales order company
// (SalesOrderFixture.h: customer 10000 allows back orders, 10001 does not;
// item 500 is back-orderable; every item stocked) with shipments written as
// the shipment window stores them, and readers of what posting wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/sales_orders/ShipmentRecord.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"

namespace qv7test {

// One stored shipment line: Seq (its order line's), quantity, unit price.
struct TShipLine {
  std::int32_t Seq = 0;
  double Quantity = 0;
  double Price = 0;
};

class ShipmentTest : public SalesOrderTest {
protected:
  // An unposted shipment of order OrderID in 3/2026, warehouse 1, counted
  // on its order (as choosing the order in the window counts it).
  void AddShipment(std::int32_t id, std::int32_t orderID, const std::vector<TShipLine>& lines,
                   const TRow& more = {}) {
    const plat::Variant customer = Stored("SOrder", "OrderID", orderID, "CustomerID");
    TRow row = {{"OrderID", orderID},
                {"OrderNo", Stored("SOrder", "OrderID", orderID, "OrderNo")},
                {"CustomerID", customer.IsNullOrEmpty() ? plat::Variant(10000) : customer},
                {"ShippedDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 12))},
                {"WarehouseID", 1},
                {"Description", "Shipment " + std::to_string(id)},
                {"GLPeriod", 3},
                {"GLYear", 2026},
                {"InvoiceNo", plat::Variant::Null()}};
    row.insert(row.end(), more.begin(), more.end());
    PutRow("Shipment", id, row);
    for (const TShipLine& line : lines)
      Put("ShipDet", {{"ShipmentID", id},
                      {"Seq", line.Seq},
                      {"OrderID", orderID},
                      {"QtyShipped", line.Quantity},
                      {"UnitPrice", line.Price},
                      {"ItemOvDesc", ""},
                      {"LotNo", ""}});
    auto orders = Table("SOrder");
    if (orders->Locate("OrderID", plat::Variant(orderID), {})) {
      orders->Edit();
      orders->FieldByName("NumberOfShipments")->SetAsInteger(orders->FieldByName("NumberOfShipments")->AsInteger() + 1);
      orders->Post();
    }
    orders->Close();
  }

  void SetOrderLine(std::int32_t orderID, std::int32_t seq, const TRow& values) {
    auto lines = Table("SOrdDet");
    ASSERT_TRUE(
        lines->Locate("OrderID;Seq", plat::Variant::Array({plat::Variant(orderID), plat::Variant(seq)}), {}));
    lines->Edit();
    for (const auto& [name, value] : values)
      lines->FieldByName(name)->SetAsVariant(value);
    lines->Post();
    lines->Close();
  }

  int Shipments(std::int32_t orderID) {
    return Stored("SOrder", "OrderID", orderID, "NumberOfShipments").AsInteger();
  }
  double OrderShipped(std::int32_t orderID, std::int32_t seq) {
    auto lines = Table("SOrdDet");
    const bool found =
        lines->Locate("OrderID;Seq", plat::Variant::Array({plat::Variant(orderID), plat::Variant(seq)}), {});
    const double shipped = found ? lines->FieldByName("QtyShipped")->AsFloat() : -999;
    lines->Close();
    return shipped;
  }
  // The quantity field of the balance row; -999 without one.
  double Balance(std::int32_t item, std::int32_t warehouse, const char* field = "QtyShippedNotYetUpd") {
    auto rows = Table("IBalance");
    const bool found =
        rows->Locate("ItemID;WarehouseID", plat::Variant::Array({plat::Variant(item), plat::Variant(warehouse)}), {});
    const double quantity = found ? rows->FieldByName(field)->AsFloat() : -999;
    rows->Close();
    return quantity;
  }
  // The shipment's lines as quantities by Seq.
  std::map<std::int32_t, double> ShipQuantities(std::int32_t shipmentID) {
    std::map<std::int32_t, double> quantities;
    for (const qv7::TShipDetRecord& line : qv7::StoredShipDetLines(Db(), shipmentID))
      quantities[line.Seq] = line.QtyShipped.AsDouble();
    return quantities;
  }
  // The invoice counters of "ARInvCtl" (empty without its row).
  std::vector<plat::Variant> Counters() {
    auto counter = Table("ARInvCtl");
    std::vector<plat::Variant> values;
    if (!counter->IsEmpty())
      for (const char* field : {"NextInvoiceID", "NextInvoiceNo", "NextShipmentID"})
        values.push_back(counter->FieldByName(field)->AsVariant());
    counter->Close();
    return values;
  }
  // The ARInvoiceID of invoice Number; -1 without one.
  std::int32_t InvoiceNumbered(const std::string& number) {
    auto invoices = Table("ARInv");
    std::int32_t id = -1;
    for (invoices->First(); !invoices->Eof(); invoices->Next())
      if (invoices->FieldByName("InvoiceNo")->AsString() == number)
        id = invoices->FieldByName("ARInvoiceID")->AsInteger();
    invoices->Close();
    return id;
  }
};

}  // namespace qv7test
