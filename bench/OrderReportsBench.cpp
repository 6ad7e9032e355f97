// The order status reports against plain scans in the same run: with N
// sales orders of L lines each, one shipment per order, and as many
// purchase orders with one receipt each, the sales order status report
// and the purchase order status report of every status (selected, opened
// and laid out into pages; target 3x a TKESTROTable First-to-Eof scan of
// SOrdDet, respectively POrdDet, reading every field). Figures are
// measured on whatever else the machine runs: each round is set against its
// own round's scans, and the best, median and worst of the rounds are
// printed. Run by hand:
//
//   bench_orderreports [--orders=N] [--lines=L] [--rounds=R] [--pages=FILE]
//
// Defaults: 20000 orders of 3 lines each, 3 rounds; --pages appends the
// last round's pages to FILE as text (PageDump.h; that round then times
// the writing too).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/purchase_orders/PurchaseOrderReports.h"
#include "app/sales_orders/SalesOrderReports.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "bench/PageDump.h"
#include "engine/components/KESTRODatabase.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;
using qv7bench::Milliseconds;

// Writes each table from formulas on the row number i, the sales side first and then its purchase
// mirror. The lines count must be at least 1, since the detail rows divide by it.
void Fill(kestro::TKESTRODatabase& db, int orders, int lines) {
  const plat::TDateTime first = plat::EncodeDate(2025, 1, 1);
  qv7bench::PutBenchRow(db, "Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main"}});
  qv7bench::AppendFilledBenchRows(db, "Customer", 500, [](plat::TDataSet& row, int i) {
    row.FieldByName("CustomerID")->SetAsInteger(i);
    row.FieldByName("CustomerNo")->SetAsString(qv7bench::BenchText("C", i));
    row.FieldByName("CustomerName")->SetAsString(qv7bench::BenchText("Customer ", i));
  });
  qv7bench::AppendFilledBenchRows(db, "Vendor", 500, [](plat::TDataSet& row, int i) {
    row.FieldByName("VendorID")->SetAsInteger(i);
    row.FieldByName("VendorNo")->SetAsString(qv7bench::BenchText("V", i));
    row.FieldByName("VendorName")->SetAsString(qv7bench::BenchText("Vendor ", i));
  });
  qv7bench::AppendFilledBenchRows(db, "SOrder", orders, [&](plat::TDataSet& row, int i) {
    row.FieldByName("OrderID")->SetAsInteger(i);
    row.FieldByName("OrderNo")->SetAsString(qv7bench::BenchText("", 100000 + i));
    // The 500 is the number of customers written above and has to follow it: order 499 gets
    // customer 500, and order 500 wraps round to customer 1.
    row.FieldByName("CustomerID")->SetAsInteger(1 + i % 500);
    // Order dates run through the 365 days of 2025 and start again. The requested date is 7 days
    // later and the shipment below 10 days later, so each order ships 3 days after the requested
    // date.
    row.FieldByName("OrderDate")->SetAsDateTime(first + i % 365);
    row.FieldByName("RequestedShipDate")->SetAsDateTime(first + 7 + i % 365);
    // Statuses 1 to 4 take turns, so each has about a quarter of the orders.
    row.FieldByName("OrderStatus")->SetAsInteger(1 + i % 4);
    row.FieldByName("NumberOfShipments")->SetAsInteger(1);
  });
  qv7bench::AppendFilledBenchRows(db, "SOrdDet", orders * lines, [&](plat::TDataSet& row, int i) {
    // Turns a running row number into order and line. With 3 lines, row 4 gives order 1 + 3 / 3 =
    // 2 and Seq 1 + 3 % 3 = 1, and row 6 gives order 2, Seq 3.
    row.FieldByName("OrderID")->SetAsInteger(1 + (i - 1) / lines);
    row.FieldByName("Seq")->SetAsInteger(1 + (i - 1) % lines);
    row.FieldByName("ItemID")->SetAsInteger(1 + i % 900);
    row.FieldByName("QtyOrdered")->SetAsFloat(10);
    // With 4 of 10 shipped on every line, whatever the order's status, 6 stay open throughout.
    row.FieldByName("QtyShipped")->SetAsFloat(4);
  });
  qv7bench::AppendFilledBenchRows(db, "Shipment", orders, [&](plat::TDataSet& row, int i) {
    row.FieldByName("ShipmentID")->SetAsInteger(i);
    // One shipment per order under the same number, which keeps the NumberOfShipments written
    // above true.
    row.FieldByName("OrderID")->SetAsInteger(i);
    row.FieldByName("InvoiceNo")->SetAsString(qv7bench::BenchText("", 500000 + i));
    row.FieldByName("ShippedDate")->SetAsDateTime(first + 10 + i % 365);
    row.FieldByName("WarehouseID")->SetAsInteger(1);
    // Even numbers are posted. As the order's status is 1 + i % 4, the posted shipments fall on
    // orders of status 1 or 3 and the unposted ones on 2 or 4.
    row.FieldByName("Posted")->SetAsBoolean(i % 2 == 0);
  });
  qv7bench::AppendFilledBenchRows(db, "POrder", orders, [&](plat::TDataSet& row, int i) {
    row.FieldByName("OrderID")->SetAsInteger(i);
    row.FieldByName("PurchaseOrderNo")->SetAsString(qv7bench::BenchText("", 100000 + i));
    row.FieldByName("VendorID")->SetAsInteger(1 + i % 500);
    row.FieldByName("WarehouseID")->SetAsInteger(1);
    row.FieldByName("OrderDate")->SetAsDateTime(first + i % 365);
    row.FieldByName("RequestedReceiptDate")->SetAsDateTime(first + 7 + i % 365);
    row.FieldByName("OrderStatus")->SetAsInteger(1 + i % 4);
    row.FieldByName("NumberOfReceipts")->SetAsInteger(1);
  });
  // Same numbering and quantities as SOrdDet, so both reports work over equally many lines.
  qv7bench::AppendFilledBenchRows(db, "POrdDet", orders * lines, [&](plat::TDataSet& row, int i) {
    row.FieldByName("OrderID")->SetAsInteger(1 + (i - 1) / lines);
    row.FieldByName("Seq")->SetAsInteger(1 + (i - 1) % lines);
    row.FieldByName("VItemID")->SetAsInteger(1 + i % 900);
    row.FieldByName("QtyOrdered")->SetAsFloat(10);
    row.FieldByName("QtyReceived")->SetAsFloat(4);
  });
  qv7bench::AppendFilledBenchRows(db, "IReceipt", orders, [&](plat::TDataSet& row, int i) {
    row.FieldByName("ReceiptID")->SetAsInteger(i);
    row.FieldByName("ReceiptNo")->SetAsString(qv7bench::BenchText("", 700000 + i));
    row.FieldByName("OrderID")->SetAsInteger(i);
    row.FieldByName("ReceiptDate")->SetAsDateTime(first + 10 + i % 365);
    // Same parity as the shipments, so posted receipts too belong to orders of status 1 or 3.
    row.FieldByName("Posted")->SetAsBoolean(i % 2 == 0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_orderreports"))
    return 1;
  const int orders = qv7bench::IntOption(argc, argv, "orders", 20000);
  const int lines = std::max(1, qv7bench::IntOption(argc, argv, "lines", 3));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  const std::string pagesFile = qv7bench::TextOption(argc, argv, "pages");
  return qv7bench::RunOnBenchCompany("bench_orderreports", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = TClock::now();
    Fill(db, orders, lines);
    std::printf("%d sales and %d purchase orders of %d lines written in %.0f ms\n", orders, orders, lines,
                Milliseconds(filling));
    qv7bench::TRoundRatios sales, purchases;
    int salesPages = 0, purchasePages = 0;
    long long values = 0;
    for (int round = 0; round < rounds; ++round) {
      // Both scans run before either report, and each report is set against this round's scan of
      // its own detail table.
      const double salesScan = qv7bench::ScanBenchTable(db, "SOrdDet.DAT", values);
      const double purchaseScan = qv7bench::ScanBenchTable(db, "POrdDet.DAT", values);
      auto start = TClock::now();
      {
        // The inner block ends before the clock is read, so the time takes in building the report,
        // selecting, laying out and tearing it down.
        qv7::TrptSalesOrderStatus report(db);
        report.Select({});
        plat::TFixedTextMetrics metrics;
        salesPages = static_cast<int>(report.Layout(metrics).Pages.size());
        // Done inside the block because the model is reached through the report, which ends with
        // it. AppendPages adds to the file, so both reports end up in one, and pages from an
        // earlier run stay ahead of them; a comparison needs files that started out empty.
        if (!pagesFile.empty() && round == rounds - 1)
          qv7bench::AppendPages(pagesFile, "Order Status", report.Model());
      }
      sales.Add(Milliseconds(start), salesScan);
      // Restarted so that the sales report's time does not run into the purchase report's.
      start = TClock::now();
      {
        qv7::TrptPurchaseOrderStatus report(db);
        report.Select({});
        plat::TFixedTextMetrics metrics;
        purchasePages = static_cast<int>(report.Layout(metrics).Pages.size());
        if (!pagesFile.empty() && round == rounds - 1)
          qv7bench::AppendPages(pagesFile, "Purchase Order Status", report.Model());
      }
      purchases.Add(Milliseconds(start), purchaseScan);
    }
    constexpr int kWidth = 62;
    qv7bench::PrintRoundRatioHead(kWidth);
    // The page counts shown are those of the last round, as each round overwrites them.
    const std::string salesLabel = "Order Status, every status, " + std::to_string(salesPages) + " p.";
    const std::string purchaseLabel = "Purchase Order Status, every status, " + std::to_string(purchasePages) + " p.";
    qv7bench::PrintRoundRatio(kWidth, salesLabel.c_str(), sales, 3);
    qv7bench::PrintRoundRatio(kWidth, purchaseLabel.c_str(), purchases, 3);
    return 0;
  });
}
