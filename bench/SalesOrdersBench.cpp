// The sales orders list, its printout and the picking slip run against
// plain scans of the same run: with N orders of five lines (a tenth quotes,
// a tenth completed, the rest On Order with all but S slips printed), the
// list's data opened in each view (all, Outstanding, Quotes: one screen, 11
// rows, read) and the printout of every order laid out, against a
// TKESTROTable First-to-Eof scan of SOrder reading every field; and the
// picking slip batch of the S unprinted orders (its query and the slips
// laid out) against such a scan of SOrdDet. No lookups module runs here,
// so the customer columns print empty. Run by hand:
//
//   bench_salesorders [--orders=N] [--slips=S] [--rounds=R]
//
// Defaults: 20000 orders (100000 lines), 1000 slips, best of 3.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/sales_orders/SalesOrderPrints.h"
#include "app/sales_orders/SalesOrdersForm.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

// Orders 1..N of five lines; the first Slips On Order orders unprinted.
void Fill(kestro::TKESTRODatabase& db, int orders, int slips) {
  // Every order below refers to this one customer by its ID 10000, and the five items get the IDs
  // 1 to 5 that the order lines use.
  qv7bench::PutBenchRow(db, "Customer",
                        {{"CustomerID", 10000}, {"CustomerNo", "C1"}, {"CustomerName", "Customer"}, {"City", "Easton"},
                         {"AllowBackorders", true}});
  const char* const numbers[] = {"I1", "I2", "I3", "I4", "I5"};
  for (int item = 1; item <= 5; ++item)
    qv7bench::PutBenchRow(db, "Item",
                          {{"ItemID", item}, {"ItemNo", numbers[item - 1]}, {"ItemDescription", numbers[item - 1]},
                           {"UnitWgtGross", 1.5}, {"Backorderable", true}, {"SalesGLAccountID", 1}});
  auto header = qv7::LedgerTable(db, "o", "SOrder.DAT");
  auto lines = qv7::LedgerTable(db, "d", "SOrdDet.DAT");
  header->Open();
  lines->Open();
  // Both tables are written through one batch: Next is called with the order's index before its
  // rows, and Commit once after the last order.
  qv7bench::TBatchedWrites batch(db, {"SOrder", "SOrdDet"});
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  int unprinted = 0;
  for (int n = 0; n < orders; ++n) {
    batch.Next(n);
    // The last digit of n picks the status: 0 gives 1 (quote), 1 gives 3 (completed) and the other
    // eight give 2 (On Order). So n = 20 is a quote, 21 completed and 22 On Order. The view
    // filters in main rely on these codes.
    const int status = n % 10 == 0 ? 1 : n % 10 == 1 ? 3 : 2;
    // Only On Order orders can be due a slip, and the earliest ones take them all. With 1000 slips
    // and eight such orders in every ten, the last one due is n = 1249.
    const bool slipDue = status == 2 && unprinted < slips;
    unprinted += slipDue ? 1 : 0;
    // Spreads the orders evenly over 1095 days. The factor is floating point, so no step is lost
    // to integer division: 20000 orders lie 0.05475 days apart, about 18 to a day.
    const plat::TDateTime date = first + (n * 1095.0 / orders);
    header->Append();
    header->FieldByName("OrderID")->SetAsInteger(n + 1);
    header->FieldByName("OrderNo")->SetAsString(std::to_string(10001 + n));
    header->FieldByName("OrderDate")->SetAsDateTime(date);
    header->FieldByName("RequestedShipDate")->SetAsDateTime(date + 7);
    header->FieldByName("CustomerID")->SetAsInteger(10000);
    header->FieldByName("PurchaseOrderNo")->SetAsString("PO" + std::to_string(n % 997));
    header->FieldByName("OrderStatus")->SetAsInteger(status);
    header->FieldByName("PkSlipPrinted")->SetAsBoolean(!slipDue);
    header->FieldByName("Description")->SetAsString("Order " + std::to_string(n % 89));
    // Agrees with the lines written below: five lines of 10 at 10.00 make the taxable 500, and 7%
    // tax adds 35.
    header->FieldByName("OrderAmount")->SetAsFloat(535.0);
    header->FieldByName("Tax1Code")->SetAsString("G");
    header->FieldByName("Tax1Rate")->SetAsFloat(7.0);
    header->FieldByName("TaxableAmount1")->SetAsFloat(500.0);
    header->FieldByName("TaxableAmtCode1")->SetAsString("G");
    header->FieldByName("NumberOfShipments")->SetAsInteger(status == 3 ? 1 : 0);
    header->Post();
    for (int seq = 1; seq <= 5; ++seq) {
      lines->Append();
      lines->FieldByName("OrderID")->SetAsInteger(n + 1);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("QtyOrdered")->SetAsFloat(10);
      // Completed orders are shipped in full, matching the single shipment in their header; quotes
      // and On Order orders have nothing shipped.
      lines->FieldByName("QtyShipped")->SetAsFloat(status == 3 ? 10 : 0);
      lines->FieldByName("Completed")->SetAsBoolean(false);
      lines->FieldByName("ItemID")->SetAsInteger(seq);
      lines->FieldByName("UnitPrice")->SetAsFloat(10.0);
      lines->FieldByName("TaxCodes")->SetAsString("G");
      lines->Post();
    }
  }
  batch.Commit();
}

// Passes a function that makes the list table rather than an open table, so creating it is left to
// the helper. An empty filter stands for all orders, and rows receives the number read.
double OpenView(kestro::TKESTRODatabase& db, const char* filter, int& rows) {
  return qv7bench::OpenBenchList([&] { return qv7::SalesOrderListTable(db, "tblSOrder"); }, filter, "OrderNo", 11,
                                 rows);
}

// Times the whole printout, from constructing the report through opening its table to the last
// page. The index is chosen before the table opens, so the orders come newest first. Fixed metrics
// keep font measuring out of the figure.
double PrintList(kestro::TKESTRODatabase& db, int& pages) {
  const auto start = TClock::now();
  qv7::TrptSalesOrders report(db, "Sales Orders");
  report.tblSOrder().SetIndexName("OrderDateOrderNoDESC");
  report.tblSOrder().Open();
  report.HasSummary = true;
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return Milliseconds(start);
}

// Selects with the picking slip query that the application itself supplies, so the query's cost is
// part of the time along with the layout.
double LayOutSlips(kestro::TKESTRODatabase& db, int& pages) {
  return qv7bench::LayOutBenchBatch<qv7::TrptPickingSlip>(db, qv7::PickingSlipSelection(), pages);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_salesorders"))
    return 1;
  const int orders = qv7bench::IntOption(argc, argv, "orders", 20000);
  // Eight orders in ten are On Order, so capping the slips at half leaves enough to carry them:
  // --orders=1000 with the default slips gives 500 due among 800. Without the cap, the page check
  // after the rounds could ask for more slips than Fill can mark.
  const int slips = std::min(orders / 2, qv7bench::IntOption(argc, argv, "slips", 1000));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  return qv7bench::RunOnBenchCompany("bench_salesorders", [&](kestro::TKESTRODatabase& db, const std::string&) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    Fill(*database, orders, slips);
    std::printf("%d sales orders of five lines written in %.0f ms\n", orders, Milliseconds(filling));

    double orderScan = 1e300, lineScan = 1e300, printBest = 1e300, slipBest = 1e300;
    // Filters and labels pair up by position, so a view added to one list needs its entry in the
    // other.
    qv7bench::TListViews views{{"", "OrderStatus = 2", "OrderStatus = 1"},
                               {"list opened, all orders (11 rows)", "list opened, Outstanding view (11 rows)",
                                "list opened, Quotes view (11 rows)"}};
    long long values = 0;
    int pages = 0, slipPages = 0;
    for (int round = 0; round < rounds; ++round) {
      // The scans are repeated in every round beside the work they are compared with, so both
      // sides of a ratio meet similar machine conditions. Each figure keeps its own minimum, which
      // may come from a different round.
      orderScan = std::min(orderScan, qv7bench::ScanCompanyTable(*database, "SOrder", values));
      lineScan = std::min(lineScan, qv7bench::ScanCompanyTable(*database, "SOrdDet", values));
      views.Time([&](const char* filter, int& rows) { return OpenView(*database, filter, rows); });
      printBest = std::min(printBest, PrintList(*database, pages));
      slipBest = std::min(slipBest, LayOutSlips(*database, slipPages));
    }
    // Guards against timing work that was not done: each view must fill its 11 rows, and every due
    // slip needs at least one page. Small runs fail here as well, since the eleventh quote is n =
    // 100 and so takes at least 101 orders.
    if (!views.Full(11) || slipPages < slips) {
      std::fprintf(stderr, "bench_salesorders: the work went wrong (%d/%d/%d rows, %d slip pages)\n", views.Rows[0],
                   views.Rows[1], views.Rows[2], slipPages);
      // The figures are still printed after a failure; only the exit code tells a script that they
      // don't count.
      result = 1;
    }
    std::printf("%s; best of %d; %d list pages, %d slip pages\n", qv7bench::BuildDescription().c_str(), rounds, pages,
                slipPages);
    qv7bench::PrintRatioHead(52);
    qv7bench::PrintReference(52, "SOrder scan, every field read", orderScan);
    views.Print(52, orderScan);
    qv7bench::PrintRatio(52, "printout of every order laid out", printBest, orderScan);
    qv7bench::PrintReference(52, "SOrdDet scan, every field read", lineScan);
    // Slips are measured against the SOrdDet scan because they print order lines, while the list
    // and its printout go by order and use the SOrder scan.
    qv7bench::PrintRatio(52, "picking slip batch laid out", slipBest, lineScan);
    return result;
  });
}
