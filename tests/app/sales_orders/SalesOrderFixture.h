// A company for the sales order tests: the AR invoice company (taxes G 5 %
// and P 7 %, items 500 GP, 501 X, 502 Y, 503 G, customers 10000 and 10001)
// with item 500 back-orderable, customer 10000 allowing back orders, and
// carrier 1. Orders and lines are written as the entry dialog stores them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/sales_orders/SalesOrderForm.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/sales_orders/SalesOrdersStartup.h"
#include "tests/app/receivables/ARInvoiceFixture.h"

namespace qv7test {

// One stored order line: Seq, quantity ordered, item, unit price, letters.
struct TSOLine {
  std::int32_t Seq = 0;
  double Quantity = 0;
  std::int32_t Item = 0;
  double Price = 0;
  std::string Codes;
};

// Types a line into an order window: its quantity, its item and, when
// given, a price over the item's.
inline void EnterOrderLine(qv7::TfrmSalesOrder& form, double quantity, std::int32_t item,
                           std::optional<double> price = std::nullopt) {
  plat::TDataSet& lines = form.tblSOrdDet();
  lines.Append();
  lines.FieldByName("QtyOrdered")->SetAsFloat(quantity);
  form.SetLineItem(item);
  if (price)
    lines.FieldByName("UnitPrice")->SetAsFloat(*price);
  lines.Post();
}

class SalesOrderTest : public ARInvoiceTest {
protected:
  void SetUp() override {
    ARInvoiceTest::SetUp();
    qv7::StartSalesOrders(*window);
    PutRow("Carrier", 1, {{"CarrierName", "Fast Freight"}});
    auto items = Table("Item");
    for (items->First(); !items->Eof(); items->Next()) {
      items->Edit();
      items->FieldByName("Backorderable")->SetAsBoolean(items->FieldByName("ItemID")->AsInteger() == 500);
      items->FieldByName("UnitWgtGross")->SetAsFloat(2.5);
      items->Post();
    }
    items->Close();
    auto customers = Table("Customer");
    for (customers->First(); !customers->Eof(); customers->Next()) {
      customers->Edit();
      customers->FieldByName("AllowBackorders")
          ->SetAsBoolean(customers->FieldByName("CustomerID")->AsInteger() == 10000);
      customers->Post();
    }
    customers->Close();
  }

  // An order of customer 10000 (G 5 %, P 7 %) with its lines, its buckets
  // and amount as the rules make them.
  void AddSalesOrder(std::int32_t id, const std::string& number, const std::vector<TSOLine>& lines,
                     const std::vector<std::pair<std::string, plat::Variant>>& more = {}) {
    auto table = Table("SOrder");
    table->Append();
    std::vector<std::pair<std::string, plat::Variant>> values = {
        {"OrderID", id},          {"CustomerID", 10000}, {"OrderNo", number},
        {"OrderDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 2))},
        {"RequestedShipDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 9))},
        {"OrderStatus", 2},       {"PkSlipPrinted", false}, {"Tax1ID", 1},
        {"Tax2ID", 2},            {"Tax1Code", "G"},     {"Tax2Code", "P"},
        {"Tax1Rate", 5.0},        {"Tax2Rate", 7.0},     {"OrderAmount", 0.0},
        {"NumberOfShipments", 0}};
    values.insert(values.end(), more.begin(), more.end());
    for (const auto& [name, value] : values)
      table->FieldByName(name)->SetAsVariant(value);
    qv7::TARTaxes taxes;
    for (const TSOLine& line : lines) {
      const plat::Currency amount =
          qv7::ARLineAmount(plat::Variant(line.Quantity), plat::Variant(plat::Currency::FromDouble(line.Price)))
              .AsCurrency();
      taxes = qv7::ApplyOrderLineChange(*table, {{}, {}, amount, line.Codes}, taxes);
    }
    table->Post();
    table->Close();
    auto details = Table("SOrdDet");
    for (const TSOLine& line : lines) {
      details->Append();
      details->FieldByName("OrderID")->SetAsInteger(id);
      details->FieldByName("Seq")->SetAsInteger(line.Seq);
      details->FieldByName("QtyOrdered")->SetAsFloat(line.Quantity);
      details->FieldByName("QtyShipped")->SetAsFloat(0);
      details->FieldByName("Completed")->SetAsBoolean(false);
      details->FieldByName("ItemID")->SetAsInteger(line.Item);
      details->FieldByName("UnitPrice")->SetAsFloat(line.Price);
      details->FieldByName("TaxCodes")->SetAsString(line.Codes);
      details->Post();
    }
    details->Close();
  }

  // The rules every stored order keeps: its buckets are the sums of its
  // lines per letter, its amount the lines plus the two taxes. Empty when
  // both hold, else what broke.
  std::string BrokenOrderRules(std::int32_t id) {
    auto orders = Table("SOrder");
    if (!orders->Locate("OrderID", plat::Variant(id), {}))
      return "no order";
    qv7::TTaxBuckets expected;
    plat::Currency sum;
    for (const qv7::TSOrdDetRecord& line : qv7::StoredSOrdDetLines(Db(), id)) {
      const plat::Currency amount = qv7::ARLineAmount(line.QtyOrdered, line.UnitPrice).AsCurrency();
      sum += amount;
      qv7::MoveLineThroughBuckets(expected, {{}, {}, amount, line.TaxCodes.AsString()}, qv7::TFourthLetter::Refuse);
    }
    const qv7::TTaxBuckets stored = qv7::TTaxBuckets::Read(*orders);
    std::string broken;
    for (std::size_t i = 0; i < 3; ++i)
      if (stored.Code[i] != expected.Code[i] ||
          (!stored.Code[i].empty() && stored.AmountOf(i) != expected.AmountOf(i)))
        broken += "bucket " + std::to_string(i + 1) + "; ";
    if (orders->FieldByName("OrderAmount")->AsCurrency() != sum + qv7::TaxesOf(*orders, stored).Sum())
      broken += "amount; ";
    return broken;
  }
};

}  // namespace qv7test
