// The purchase orders list, its printout and the quantity available report
// against plain scans of the same run: with N orders of five lines over I
// stock items (a tenth work sheets, a tenth completed, the rest On Order),
// the list's data opened in each view (all, Outstanding, Work Sheets: one
// screen, 12 rows, read) and the printout of every order laid out, against
// a TKESTROTable First-to-Eof scan of POrder reading every field; and the
// quantity available report over every item laid out against the sum of
// such scans of each table it reads. No lookups module runs here, so the
// vendor and customer columns print empty. Run by hand:
//
//   bench_purchaseorders [--orders=N] [--items=I] [--rounds=R] [--only=F] [--pages=FILE]
//
// Defaults: 20000 orders (100000 lines), 5000 items, best of 3; --only
// runs only the F-th figure (1 the list views, 2 the printout, 3 the
// quantity available report), for profiling; --pages appends the last
// round's pages of both reports to FILE.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/purchase_orders/PurchaseOrdersForm.h"
#include "app/purchase_orders/QuantityAvailableReport.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "bench/PageDump.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

// Prefix and N ("I100001").
std::string POBenchText(const char* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// Items 1..I of one stocked type, a vendor item and a balance each; orders
// 1..N of five lines spread over the items.
void FillPurchaseOrders(kestro::TKESTRODatabase& db, int orders, int items) {
  qv7bench::PutBenchRow(db, "ItemType", {{"ItemTypeID", 1}, {"TypeName", "Parts"}, {"Inventory", true}});
  qv7bench::PutBenchRow(db, "Vendor", {{"VendorID", 10}, {"VendorNo", "V1"}, {"VendorName", "Vendor"}});
  {
    auto item = qv7::LedgerTable(db, "i", "Item.DAT");
    auto vendItem = qv7::LedgerTable(db, "v", "VendItem.DAT");
    auto balance = qv7::LedgerTable(db, "b", "IBalance.DAT");
    for (auto* table : {item.get(), vendItem.get(), balance.get()})
      table->Open();
    kestro::TTransaction batch(db, {"Item", "VendItem", "IBalance"});
    for (int n = 1; n <= items; ++n) {
      item->Append();
      item->FieldByName("ItemID")->SetAsInteger(n);
      item->FieldByName("ItemNo")->SetAsString(POBenchText("I", 100000 + n));
      item->FieldByName("ItemDescription")->SetAsString(POBenchText("Item ", n));
      item->FieldByName("ItemTypeID")->SetAsInteger(1);
      item->FieldByName("SalesGLAccountID")->SetAsInteger(1);
      item->FieldByName("MinimumQty")->SetAsFloat(n % 7);
      item->Post();
      vendItem->Append();
      vendItem->FieldByName("VItemID")->SetAsInteger(n);
      vendItem->FieldByName("VItemNo")->SetAsString(POBenchText("V", n));
      vendItem->FieldByName("VendorID")->SetAsInteger(10);
      vendItem->FieldByName("ItemID")->SetAsInteger(n);
      vendItem->FieldByName("QtyPerVItem")->SetAsFloat(1 + n % 3);
      vendItem->Post();
      balance->Append();
      balance->FieldByName("ItemID")->SetAsInteger(n);
      balance->FieldByName("WarehouseID")->SetAsInteger(1);
      balance->FieldByName("QtyOnHand")->SetAsFloat(n % 11);
      balance->Post();
    }
    batch.Commit();
  }
  auto header = qv7::LedgerTable(db, "o", "POrder.DAT");
  auto lines = qv7::LedgerTable(db, "d", "POrdDet.DAT");
  header->Open();
  lines->Open();
  qv7bench::TBatchedWrites batch(db, {"POrder", "POrdDet"});
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  for (int n = 0; n < orders; ++n) {
    batch.Next(n);
    const int status = n % 10 == 0 ? 1 : n % 10 == 1 ? 3 : 2;
    const plat::TDateTime date = first + (n * 1095.0 / orders);
    header->Append();
    header->FieldByName("OrderID")->SetAsInteger(n + 1);
    header->FieldByName("PurchaseOrderNo")->SetAsString(std::to_string(10001 + n));
    header->FieldByName("OrderDate")->SetAsDateTime(date);
    header->FieldByName("RequestedReceiptDate")->SetAsDateTime(date + 7);
    header->FieldByName("VendorID")->SetAsInteger(10);
    header->FieldByName("WarehouseID")->SetAsInteger(1);
    header->FieldByName("OrderStatus")->SetAsInteger(status);
    header->FieldByName("Printed")->SetAsBoolean(true);
    header->FieldByName("OrderAmount")->SetAsFloat(500.0);
    header->FieldByName("NumberOfReceipts")->SetAsInteger(0);
    header->Post();
    for (int seq = 1; seq <= 5; ++seq) {
      lines->Append();
      lines->FieldByName("OrderID")->SetAsInteger(n + 1);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("QtyOrdered")->SetAsFloat(10);
      lines->FieldByName("QtyReceived")->SetAsFloat(0);
      lines->FieldByName("Completed")->SetAsBoolean(false);
      lines->FieldByName("VItemID")->SetAsInteger(1 + (n * 5 + seq) % items);
      lines->FieldByName("UnitCost")->SetAsFloat(10.0);
      lines->Post();
    }
  }
  batch.Commit();
}

double OpenListView(kestro::TKESTRODatabase& db, const char* filter, int& rows) {
  return qv7bench::OpenBenchList([&] { return qv7::PurchaseOrderListTable(db, "tblPOrder"); }, filter,
                                 "PurchaseOrderNo", 12, rows);
}

// PagesFile, when not empty, gets the laid-out pages (outside the timing).
double PrintOrderList(kestro::TKESTRODatabase& db, int& pages, const std::string& pagesFile) {
  const auto start = TClock::now();
  qv7::TrptPurchaseOrders report(db, "Purchase Orders");
  report.tblPOrder().SetIndexName("OrderDatePOrderNoDESC");
  report.tblPOrder().Open();
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  const double elapsed = Milliseconds(start);
  if (!pagesFile.empty())
    qv7bench::AppendPages(pagesFile, "Purchase Orders", report.Model());
  return elapsed;
}

double LayOutAvailable(kestro::TKESTRODatabase& db, int& pages, double& opening, const std::string& pagesFile) {
  const auto start = TClock::now();
  qv7::TrptQuantityAvailable report(db);
  report.OpenItems();
  opening = Milliseconds(start);
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  const double elapsed = Milliseconds(start);
  if (!pagesFile.empty())
    qv7bench::AppendPages(pagesFile, "Quantity Available", report.Model());
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_purchaseorders"))
    return 1;
  const int orders = qv7bench::IntOption(argc, argv, "orders", 20000);
  const int items = qv7bench::IntOption(argc, argv, "items", 5000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  const std::string pagesFile = qv7bench::TextOption(argc, argv, "pages");
  const int only = qv7bench::IntOption(argc, argv, "only", 0);
  auto runs = [only](int figure) { return only == 0 || only == figure; };
  return qv7bench::RunOnBenchCompany("bench_purchaseorders", [&](kestro::TKESTRODatabase& db, const std::string&) {
    int result = 0;
    const auto filling = TClock::now();
    FillPurchaseOrders(db, orders, items);
    std::printf("%d purchase orders of five lines over %d items written in %.0f ms\n", orders, items,
                Milliseconds(filling));
    // The tables the quantity available report reads.
    const char* const read[] = {"Item",     "ItemType", "SOrdDet", "SOrder",  "POrdDet",  "POrder",  "VendItem",
                                "MOrder",   "MOrdMtl",  "MRecMtl", "MReceipt", "IBalance", "Shipment", "IReceipt"};
    double orderScan = 1e300, readScans = 1e300, printBest = 1e300, availableBest = 1e300, openingBest = 1e300,
           layoutBest = 1e300;
    qv7bench::TListViews views{{"", "OrderStatus = 2", "OrderStatus = 1"},
                               {"list opened, all orders (12 rows)", "list opened, Outstanding view (12 rows)",
                                "list opened, Work Sheets view (12 rows)"}};
    long long values = 0;
    int pages = 0, availablePages = 0;
    for (int round = 0; round < rounds; ++round) {
      orderScan = std::min(orderScan, qv7bench::ScanCompanyTable(db, "POrder", values));
      double sum = 0;
      for (const char* table : read)
        sum += qv7bench::ScanCompanyTable(db, table, values);
      readScans = std::min(readScans, sum);
      if (runs(1))
        views.Time([&](const char* filter, int& rows) { return OpenListView(db, filter, rows); });
      const std::string roundPages = round == rounds - 1 ? pagesFile : std::string();
      if (runs(2))
        printBest = std::min(printBest, PrintOrderList(db, pages, roundPages));
      double opening = 0;
      const double available = runs(3) ? LayOutAvailable(db, availablePages, opening, roundPages) : 1e300;
      if (available < availableBest) {
        availableBest = available;
        openingBest = opening;
      }
      layoutBest = std::min(layoutBest, available - opening);
    }
    if ((runs(1) && !views.Full(12)) || (runs(3) && availablePages < 2)) {
      std::fprintf(stderr, "bench_purchaseorders: the work went wrong (%d/%d/%d rows, %d report pages)\n",
                   views.Rows[0], views.Rows[1], views.Rows[2], availablePages);
      result = 1;
    }
    std::printf("%s; best of %d; %d list pages, %d quantity available pages\n", qv7bench::BuildDescription().c_str(),
                rounds, pages, availablePages);
    qv7bench::PrintRatioHead(56);
    qv7bench::PrintReference(56, "POrder scan, every field read", orderScan);
    if (runs(1))
      views.Print(56, orderScan);
    if (runs(2))
      qv7bench::PrintRatio(56, "printout of every order laid out", printBest, orderScan);
    qv7bench::PrintReference(56, "scans of the 14 tables the report reads, summed", readScans);
    if (runs(3)) {
      qv7bench::PrintRatio(56, "quantity available report laid out", availableBest, readScans);
      qv7bench::PrintRatio(56, "  of which its query opened", openingBest, readScans);
      qv7bench::PrintRatio(56, "  its layout alone (best round)", layoutBest, readScans);
    }
    return result;
  });
}
