// The sample business: items and their bills, manufacturing, receivables
// and sales. Each set's tables against their fixtures, then each rule the
// rows keep, recomputed from the built tables alone: orders exploded from
// their bills, invoice and order totals from their lines and taxes,
// balances from the invoices, the completed sale's three documents, the
// counters above their rows, the items' flags and costs, the receipt of
// order 1; and where the dates fall on a January or a first of the month.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

using qv7test::BuildOn;
using qv7test::ParseDump;
using qv7test::TDumpRow;
using TTables = std::map<std::string, std::vector<TDumpRow>>;

// The three groups of table descriptions are flattened into one list of names, which serves both
// as the tables to compare with the fixtures and as the base of what Build dumps.
std::vector<std::string> BusinessTables() {
  std::vector<std::string> names;
  for (auto part : {SampleItemTables(), SampleManufacturingTables(), SampleReceivablesTables()})
    for (const std::string& name : qv7test::NamesOf(part))
      names.push_back(name);
  return names;
}

using qv7test::Cents;
using qv7test::IsNull;
using qv7test::Number;
using qv7test::One;
using qv7test::Where;
// The platform's rounding of quantities: to Places decimals, a tie to the even neighbour.
std::string HalfEven(double value, int places) {
  // nearbyint follows the current rounding mode, which by default sends a tie to the even
  // neighbour; llround would send it away from zero. With 3 places, 0.0625 scales to 62.5, becomes
  // 62 and comes back as 0.062, not 0.063.
  const double scale = std::pow(10.0, places);
  return qv7test::NumberText(std::nearbyint(value * scale) / scale);
}
class SampleBusinessTest : public qv7test::TSampleBuilds {
protected:
  // Builds one sample and parses each dumped table into rows, keyed by table name. Tests read the
  // result with t["Name"], and a map's operator[] makes an empty entry for an unknown key, so a
  // table left out of the names here looks like one without rows.
  TTables Build(const TSampleBuild& build) {
    std::vector<std::string> names = BusinessTables();
    // Company supplies the home currency for the exchange rate check; the other four are read by
    // the table of counters.
    for (const char* more : {"Company", "IAdjust", "IReceipt", "POrder", "VendItem"})
      names.emplace_back(more);
    TTables tables;
    for (const auto& [name, dump] : BuildAndDump(build, names))
      tables[name] = ParseDump(dump);
    return tables;
  }
};

// Builds for a mid-January day and for the last day of March. The Table.Column names in regional
// are the texts in which the sets may differ; a new column that varies between sets has to be
// added there.
TEST_F(SampleBusinessTest, EachSetBuildsItsFixturesAndTheSetsDifferOnlyInTexts) {
  const std::set<std::string> regional = {
      "Warehse.WHAddressLine2", "Warehse.WHAddressLine3", "Warehse.WHAddressLine4", "Tax.TaxName",
      "Tax.TaxDescription",     "Customer.CustomerName",  "Customer.AddressLine1",  "Customer.AddressLine2",
      "Customer.City",          "Customer.StateProv",     "Customer.ZipCode",       "Customer.Country",
      "Customer.EMail",         "Customer.WebPage"};
  for (int month : {1, 3})
    ExpectFixturesAndSetsDifferingOnlyIn(2025, month, month == 1 ? 15 : 31, BusinessTables(), regional);
}

// Works out each order's material and resource lines again from the item's own bill and compares
// them one by one, so a change to the explosion, its rounding or its line order shows up here.
TEST_F(SampleBusinessTest, OrderLinesAreTheirItemsBillsExplodedForTheQuantity) {
  TTables t = Build(BuildOn(2025, 2, 10, true));
  std::size_t materials = 0, resources = 0;
  for (const TDumpRow& order : t["MOrder"]) {
    SCOPED_TRACE(order.at("MfgOrderNo"));
    const TDumpRow& item = One(t["Item"], "ItemID", order.at("ItemID"));
    // The bill's quantities are for a whole batch when MtlResPerBatch is set and for one unit
    // otherwise, hence the divisor 1. For instance, 100 ordered at 2 per batch of 50 needs 100 * 2
    // / 50 = 4.
    const double batch = item.at("MtlResPerBatch") == "true" ? Number(item.at("QtyProducedPerBatch")) : 1;
    auto quantity = [&](const std::string& perBatch) {
      // A batch size of zero yields zero instead of a division by zero.
      return batch == 0 ? 0 : Number(order.at("QtyOrdered")) * Number(perBatch) / batch;
    };
    const std::vector<TDumpRow> bill = Where(t["ItemMtl"], "ItemID", order.at("ItemID"));
    const std::vector<TDumpRow> lines = Where(t["MOrdMtl"], "OrderID", order.at("OrderID"));
    // The loop below indexes both lists by the same i, so unequal lengths must end the test here.
    ASSERT_EQ(lines.size(), bill.size());
    for (std::size_t i = 0; i < bill.size(); ++i) {
      // Lines are matched by position: the i-th order line must come from the i-th bill row, with
      // Seq counting from 1.
      EXPECT_EQ(lines[i].at("Seq"), std::to_string(i + 1));
      EXPECT_EQ(lines[i].at("MaterialItemID"), bill[i].at("MaterialItemID"));
      EXPECT_EQ(lines[i].at("WastePC"), bill[i].at("WastePC"));
      // Materials are kept to 3 decimals, the hours further down to 2; both round a tie to even.
      EXPECT_EQ(lines[i].at("QtyOrdered"), HalfEven(quantity(bill[i].at("UtopianQty")), 3)) << i;
    }
    const std::vector<TDumpRow> work = Where(t["ItemRes"], "ItemID", order.at("ItemID"));
    const std::vector<TDumpRow> hours = Where(t["MOrdRes"], "OrderID", order.at("OrderID"));
    ASSERT_EQ(hours.size(), work.size());
    for (std::size_t i = 0; i < work.size(); ++i) {
      EXPECT_EQ(hours[i].at("Seq"), std::to_string(i + 1));
      EXPECT_EQ(hours[i].at("ResourceID"), work[i].at("ResourceID"));
      EXPECT_EQ(hours[i].at("Task"), work[i].at("Task"));
      EXPECT_EQ(hours[i].at("HoursOrdered"), HalfEven(quantity(work[i].at("Hours")), 2)) << i;
    }
    materials += lines.size();
    resources += hours.size();
  }
  // The fixed totals keep the loop honest: with no orders, or with empty bills and no lines, each
  // comparison above would pass without checking anything.
  EXPECT_EQ(materials, 37u);
  EXPECT_EQ(resources, 15u);
}

// Invoices and sales orders alike: buckets from their lines' tax codes,
// each tax its rate of its bucket rounded half away from zero, the
// customer's taxes, currency and rate.
TEST_F(SampleBusinessTest, InvoiceAndOrderTotalsFollowTheirLinesTaxesAndCustomer) {
  TTables t = Build(BuildOn(2025, 2, 10, false));
  // Invoices and sales orders differ here only in table and column names, so a row of names lets
  // one loop check both.
  struct TDocuments {
    const char *Headers, *Lines, *Key, *Quantity, *Total;
  };
  for (const TDocuments& d : {TDocuments{"ARInv", "ARInvDet", "ARInvoiceID", "Quantity", "InvoiceAmount"},
                              TDocuments{"SOrder", "SOrdDet", "OrderID", "QtyOrdered", "OrderAmount"}}) {
    for (const TDumpRow& doc : t[d.Headers]) {
      SCOPED_TRACE(std::string(d.Headers) + " " + doc.at(d.Key));
      // Sums are held in whole cents, so adding many lines brings in no binary fraction errors.
      long long net = 0, buckets[3] = {};
      for (const TDumpRow& line : Where(t[d.Lines], d.Key, doc.at(d.Key))) {
        // Each line is rounded to a cent before it is added, a half going away from zero: 2.5 at
        // 3.33 is 832.5 cents and counts as 833. Rounding only the sum could give a different
        // total.
        const long long cents = std::llround(Number(line.at(d.Quantity)) * Cents(line.at("UnitPrice")));
        net += cents;
        // A line counts in each bucket whose code occurs in its TaxCodes, so one line may add to
        // several buckets and the buckets need not sum to the net.
        for (int b = 0; b < 3; ++b)
          if (line.at("TaxCodes").find(doc.at("TaxableAmtCode" + std::to_string(b + 1))) != std::string::npos)
            buckets[b] += cents;
      }
      long long total = net;
      for (int b = 0; b < 3; ++b)
        EXPECT_EQ(Cents(doc.at("TaxableAmount" + std::to_string(b + 1))), buckets[b]) << "bucket " << b + 1;
      const TDumpRow& customer = One(t["Customer"], "CustomerID", doc.at("CustomerID"));
      for (const std::string tax : {"1", "2"}) {
        const std::string taxId = customer.at("Tax" + tax + "ID");
        // A customer without a tax may hold null, but the document then stores 0; both forms mean
        // no tax and lead to an empty code and a zero rate below.
        EXPECT_EQ(doc.at("Tax" + tax + "ID"), IsNull(taxId) ? "0" : taxId);
        if (IsNull(taxId) || taxId == "0") {
          EXPECT_EQ(doc.at("Tax" + tax + "Code"), "");
          EXPECT_EQ(doc.at("Tax" + tax + "Rate"), "0");
          continue;
        }
        const TDumpRow& row = One(t["Tax"], "TaxID", taxId);
        EXPECT_EQ(doc.at("Tax" + tax + "Code"), row.at("TaxCode"));
        EXPECT_EQ(doc.at("Tax" + tax + "Rate"), row.at("Rate"));
        // Here the bucket's code must equal the tax's code exactly. The tax is rounded once per
        // bucket: 7 percent of 10050 cents is 703.5, which adds 704.
        for (int b = 0; b < 3; ++b)
          if (doc.at("TaxableAmtCode" + std::to_string(b + 1)) == row.at("TaxCode"))
            total += std::llround(static_cast<long double>(buckets[b]) * Number(row.at("Rate")) / 100);
      }
      EXPECT_EQ(Cents(doc.at(d.Total)), total);
      if (std::string(d.Headers) == "ARInv") {
        EXPECT_EQ(doc.at("Owing"), doc.at("InvoiceAmount"));
        EXPECT_EQ(doc.at("CurrencyID"), customer.at("CurrencyID"));
        // A rate of 0 marks the home currency: an invoice in the company's default currency must
        // have it, and one in another currency must not.
        const bool home = doc.at("CurrencyID") == t["Company"].at(0).at("DefaultCurrencyID");
        EXPECT_EQ(doc.at("ExchangeRate") == "0", home);
      }
    }
  }
  // One known amount ties the recomputed figures to a fixed result, since the checks above would
  // also pass if the inputs and the totals changed together.
  EXPECT_EQ(One(t["ARInv"], "ARInvoiceID", "5").at("InvoiceAmount"), "6637.66");
}

TEST_F(SampleBusinessTest, BalancesTheCompletedSaleAndTheCountersAgreeWithTheirRows) {
  TTables t = Build(BuildOn(2025, 2, 10, true));
  // Balances: the owing of each customer's invoices; none without invoices.
  std::map<std::string, long long> owing;
  // Only a customer with at least one invoice gets an entry, starting from zero.
  for (const TDumpRow& invoice : t["ARInv"])
    owing[invoice.at("CustomerID")] += Cents(invoice.at("Owing"));
  std::map<std::string, long long> balances;
  for (const TDumpRow& balance : t["CBalance"])
    balances[balance.at("CustomerID")] = Cents(balance.at("Balance"));
  // Comparing the whole maps works both ways: it fails on a missing balance and also on a balance
  // row for a customer without invoices, even one of zero.
  EXPECT_EQ(balances, owing);
  EXPECT_FALSE(balances.count(One(t["Customer"], "CustomerName", "Miscellaneous Cash").at("CustomerID")));

  // Order 1, shipment 0 and invoice 0: the same goods, shipped in full, billed once.
  const TDumpRow& order = One(t["SOrder"], "OrderID", "1");
  const TDumpRow& shipment = One(t["Shipment"], "ShipmentID", "0");
  // The shipment refers to its invoice by InvoiceNo, not by ARInvoiceID, so the lookup goes
  // through the number.
  const TDumpRow& invoice = One(t["ARInv"], "InvoiceNo", shipment.at("InvoiceNo"));
  EXPECT_EQ(order.at("OrderStatus"), "3");
  EXPECT_EQ(order.at("NumberOfShipments"), "1");
  EXPECT_EQ(shipment.at("OrderID"), "1");
  EXPECT_EQ(shipment.at("Posted"), "true");
  EXPECT_EQ(invoice.at("ARInvoiceID"), "0");
  EXPECT_EQ(invoice.at("SOInvoice"), "true");
  EXPECT_EQ(order.at("OrderAmount"), "1112.64");
  EXPECT_EQ(invoice.at("InvoiceAmount"), order.at("OrderAmount"));
  // Multisets ignore the order of the lines but still count equal ones, so a line billed twice
  // does not go unseen.
  std::multiset<std::string> ordered, shipped, billed;
  for (const TDumpRow& line : Where(t["SOrdDet"], "OrderID", "1")) {
    EXPECT_EQ(line.at("QtyShipped"), line.at("QtyOrdered"));
    ordered.insert(line.at("Seq") + " " + line.at("QtyOrdered") + " " + line.at("UnitPrice"));
    // Order lines are noted in two forms: by Seq for the comparison with the shipment, by ItemID
    // for the comparison with the invoice.
    billed.insert(line.at("ItemID") + " " + line.at("QtyOrdered") + " " + line.at("UnitPrice"));
  }
  for (const TDumpRow& line : Where(t["ShipDet"], "ShipmentID", "0"))
    shipped.insert(line.at("Seq") + " " + line.at("QtyShipped") + " " + line.at("UnitPrice"));
  EXPECT_EQ(shipped, ordered);
  std::multiset<std::string> invoiced;
  for (const TDumpRow& line : Where(t["ARInvDet"], "ARInvoiceID", "0"))
    invoiced.insert(line.at("ItemID") + " " + line.at("Quantity") + " " + line.at("UnitPrice"));
  EXPECT_EQ(invoiced, billed);

  // Every counter one above the highest identifier or number of its rows
  // (the tables of later parts of the sample are checked once they hold rows).
  struct TCounter {
    const char *Control, *Field, *Table, *Column;
  };
  // Each entry pairs a field in the first row of a control table with the column it numbers. A new
  // counter in the sample needs its own entry, and its table must be among those Build dumps.
  const TCounter counters[] = {
      {"ARInvCtl", "NextInvoiceID", "ARInv", "ARInvoiceID"},
      {"ARInvCtl", "NextInvoiceNo", "ARInv", "InvoiceNo"},
      {"ARInvCtl", "NextOrderID", "SOrder", "OrderID"},
      {"ARInvCtl", "NextOrderNo", "SOrder", "OrderNo"},
      {"ARInvCtl", "NextShipmentID", "Shipment", "ShipmentID"},
      {"CustCtl", "NextCustomerNo", "Customer", "CustomerNo"},
      {"CustCtl", "NextCustomerID", "Customer", "CustomerID"},
      {"ItemCtl", "NextItemNo", "Item", "ItemNo"},
      {"ItemCtl", "NextItemID", "Item", "ItemID"},
      {"ItemCtl", "NextMfgOrderID", "MOrder", "OrderID"},
      {"ItemCtl", "NextMfgOrderNo", "MOrder", "MfgOrderNo"},
      {"ItemCtl", "NextMfgReceiptID", "MReceipt", "ReceiptID"},
      {"ItemCtl", "NextMfgReceiptNo", "MReceipt", "ReceiptNo"},
      {"ItemCtl", "NextInvAdjustmentID", "IAdjust", "AdjustmentID"},
      {"ItemCtl", "NextInvReceiptID", "IReceipt", "ReceiptID"},
      {"ItemCtl", "NextInvReceiptNo", "IReceipt", "ReceiptNo"},
      {"ItemCtl", "NextPurchaseOrderID", "POrder", "OrderID"},
      {"ItemCtl", "NextPurchaseOrderNo", "POrder", "PurchaseOrderNo"},
      {"ItemCtl", "NextVItemID", "VendItem", "VItemID"},
  };
  int checked = 0;
  for (const TCounter& c : counters) {
    if (t[c.Table].empty())
      continue;
    // Starting from zero suits identifiers that begin at 0: a table whose highest is 0 expects a
    // counter of 1.
    long long highest = 0;
    for (const TDumpRow& row : t[c.Table])
      highest = std::max(highest, std::stoll(row.at(c.Column)));
    EXPECT_EQ(std::stoll(t[c.Control].at(0).at(c.Field)), highest + 1) << c.Field;
    ++checked;
  }
  // Of the 19 entries, six depend on IAdjust, IReceipt, POrder and VendItem. The other 13 must be
  // checked, so the skipping of empty tables cannot hide a business table that lost its rows.
  EXPECT_GE(checked, 13);
}

TEST_F(SampleBusinessTest, ItemsKeepTheirFlagsCostsAndNamesAndOrderOneItsReceipt) {
  TTables t = Build(BuildOn(2025, 2, 10, true));
  std::set<std::string> parents, materials;
  for (const TDumpRow& line : t["ItemMtl"]) {
    parents.insert(line.at("ItemID"));
    materials.insert(line.at("MaterialItemID"));
    // Whatever a bill uses must be flagged as a material. The reverse is not required, as the
    // water item below shows.
    EXPECT_EQ(One(t["Item"], "ItemID", line.at("MaterialItemID")).at("Material"), "true");
  }
  // Only the lookup counts here; the row it returns is not used.
  for (const TDumpRow& line : t["ItemRes"])
    One(t["Resource"], "ResourceID", line.at("ResourceID"));
  std::set<std::string> numbers, descriptions;
  for (const TDumpRow& item : t["Item"]) {
    SCOPED_TRACE(item.at("ItemNo"));
    // Comparing the two booleans checks both directions: an item with a bill must be flagged
    // Manufactured, and one without must not.
    EXPECT_EQ(parents.count(item.at("ItemID")) == 1, item.at("Manufactured") == "true");
    // insert reports false in second when the value was already there, which is how a duplicate is
    // found.
    EXPECT_TRUE(numbers.insert(item.at("ItemNo")).second);
    EXPECT_TRUE(descriptions.insert(item.at("ItemDescription")).second);
    const TDumpRow& type = One(t["ItemType"], "ItemTypeID", item.at("ItemTypeID"));
    const std::string method = type.at("CostingMethod");
    // Which cost is filled depends on the item type's costing method: 2 fills only the standard
    // cost, 1 only the weighted average, and with another value both stay null.
    EXPECT_EQ(!IsNull(item.at("StandardCost")), method == "2");
    EXPECT_EQ(!IsNull(item.at("WgtAvgCost")), method == "1");
    EXPECT_EQ(IsNull(item.at("InventoryGLAccountID")), type.at("Inventory") == "false");
    EXPECT_EQ(IsNull(item.at("COGSGLAccountID")), type.at("Inventory") == "false");
  }
  const TDumpRow& water = One(t["Item"], "ItemDescription", "Water (L)");
  EXPECT_EQ(water.at("Material"), "true");
  // Water carries the flag although no bill uses it, so the flag cannot be derived from the bills
  // alone.
  EXPECT_FALSE(materials.count(water.at("ItemID")));
  for (const char* table : {"ItemType", "Warehse", "Resource"}) {
    std::set<std::string> names;
    const std::string column = std::string(table) == "ItemType"  ? "TypeName"
                               : std::string(table) == "Warehse" ? "WarehouseName"
                                                                 : "ResourceName";
    for (const TDumpRow& row : t[table])
      EXPECT_TRUE(names.insert(row.at(column)).second) << table;
  }

  // Order 1 received in full by the posted receipt; 2 and 3 have none.
  const std::vector<TDumpRow> receipts = Where(t["MReceipt"], "OrderID", "1");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0].at("Posted"), "true");
  const TDumpRow& first = One(t["MOrder"], "OrderID", "1");
  EXPECT_EQ(first.at("QtyReceived"), receipts[0].at("QtyReceived"));
  EXPECT_EQ(first.at("QtyReceived"), "101");
  EXPECT_EQ(first.at("NumberOfReceipts"), "1");
  EXPECT_EQ(first.at("OrderStatus"), "3");
  const std::vector<TDumpRow> ordered = Where(t["MOrdMtl"], "OrderID", "1"),
                          used = Where(t["MRecMtl"], "ReceiptID", receipts[0].at("ReceiptID"));
  // As with the order lines, equal lengths come first because the loop pairs used and ordered
  // materials by position.
  ASSERT_EQ(used.size(), ordered.size());
  for (std::size_t i = 0; i < used.size(); ++i)
    EXPECT_EQ(used[i].at("MaterialItemID"), ordered[i].at("MaterialItemID"));
  for (const char* open : {"2", "3"}) {
    const TDumpRow& order = One(t["MOrder"], "OrderID", open);
    EXPECT_TRUE(Where(t["MReceipt"], "OrderID", open).empty());
    // An order without receipts keeps null in these fields, not 0, so code that reads them has to
    // allow for null.
    EXPECT_TRUE(IsNull(order.at("QtyReceived")) && IsNull(order.at("NumberOfReceipts")));
    EXPECT_EQ(order.at("OrderStatus"), "2");
  }
}

TEST_F(SampleBusinessTest, DatesFallInThePreviousYearInJanuaryAndAfterTodayOnAFirst) {
  {
    TTables t = Build(BuildOn(2025, 1, 1, true));
    for (const TDumpRow& invoice : t["ARInv"]) {
      // Built for January 1, invoices 0 to 4 fall in December and must carry period 12 of 2024,
      // while the later ones carry period 1 of 2025. Year and period have to roll back together.
      const bool early = std::stoi(invoice.at("ARInvoiceID")) <= 4;
      EXPECT_EQ(invoice.at("GLPeriod"), early ? "12" : "1") << invoice.at("ARInvoiceID");
      EXPECT_EQ(invoice.at("GLYear"), early ? "2024" : "2025");
      EXPECT_EQ(invoice.at("InvoiceDate").substr(0, 7), early ? "2024-12" : "2025-01");
    }
    EXPECT_EQ(One(t["SOrder"], "OrderID", "1").at("OrderDate"), "2024-12-02");
    const TDumpRow& shipment = t["Shipment"].at(0);
    EXPECT_EQ(shipment.at("GLPeriod") + " " + shipment.at("GLYear"), "12 2024");
    EXPECT_EQ(t["ARInv"].at(0).at("ARInvoiceID"), "0");
    EXPECT_EQ(shipment.at("ShipmentID"), "0");
    // Manufacturing order 1 spans the turn of the year: it is ordered in December, but its receipt
    // belongs to period 1 of 2025.
    EXPECT_EQ(One(t["MOrder"], "OrderID", "1").at("OrderDate"), "2024-12-22");
    EXPECT_EQ(t["MReceipt"].at(0).at("GLPeriod") + " " + t["MReceipt"].at(0).at("GLYear"), "1 2025");
  }
  TTables t = Build(BuildOn(2025, 3, 1, false));
  // Dates in year-month-day form with leading zeros sort as text in calendar order, so the plain
  // string comparison below is a date comparison.
  const std::string today = "2025-03-01";
  for (const TDumpRow& invoice : t["ARInv"])
    EXPECT_EQ(invoice.at("InvoiceDate") > today, std::stoi(invoice.at("ARInvoiceID")) >= 6)
        << invoice.at("ARInvoiceID");
  const TDumpRow& order = One(t["SOrder"], "OrderID", "2");
  EXPECT_EQ(order.at("OrderDate"), today);
  EXPECT_EQ(order.at("RequestedShipDate"), today);
  EXPECT_EQ(One(t["MOrder"], "OrderID", "2").at("OrderDate"), today);
  EXPECT_EQ(t["MReceipt"].at(0).at("ReceiptDate"), today);
}

}  // namespace
}  // namespace qv7
