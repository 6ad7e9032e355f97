// Shipments against plain work of the same run: N sales orders of five
// lines and S shipments of five lines (all but P posted, all but B with
// their bill of lading printed); the posting of the P unposted shipments
// against appending their invoice headers and lines in one transaction;
// the shipments list opened (one screen, 11 rows read; then again), its
// printout of every shipment laid out, and the B bills of lading laid out,
// against one TKESTROTable First-to-Eof scan of Shipment reading every
// field. No lookups module runs here, so the customer columns print empty.
// Run by hand:
//
//   bench_shipments [--orders=N] [--shipments=S] [--post=P] [--bills=B] [--rounds=R]
//
// Defaults: 20000 orders, 30000 shipments, 1000 to post, 500 bills, the
// reads best of 3.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/sales_orders/BillsOfLadingPrintForm.h"
#include "app/sales_orders/ShipmentPosting.h"
#include "app/sales_orders/ShipmentsForm.h"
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

// Post and Bills may not exceed Shipments, which main ensures by capping them. Orders must be at
// least 1 when there are shipments, because FillShipments takes the remainder by it.
struct TShipBenchSize {
  int Orders, Shipments, Post, Bills;
};

// Orders 1..N of five lines On Order; shipment n ships order n % N + 1;
// the last Post shipments unposted, the last Bills unprinted.
void FillShipments(kestro::TKESTRODatabase& db, const TShipBenchSize& size) {
  // One customer, one tax, one item type and five items serve all the documents, so the size of
  // the run lies in the orders and shipments alone.
  qv7bench::PutBenchRow(db, "Customer",
                        {{"CustomerID", 10000}, {"CustomerNo", "C1"}, {"CustomerName", "Customer"}, {"City", "Easton"},
                         {"AllowBackorders", true}, {"Tax1ID", 1}, {"Tax1ExemptionNo", ""}, {"Tax2ExemptionNo", ""}});
  // The 7 percent rate under code G is what makes the invoice total 107 in AppendInvoiceRows.
  qv7bench::PutBenchRow(db, "Tax", {{"TaxID", 1}, {"TaxName", "Goods"}, {"TaxCode", "G"}, {"Rate", 7.0}, {"TaxDescription", "GST"}, {"TaxGLAccountID", 1}});
  qv7bench::PutBenchRow(db, "ItemType", {{"ItemTypeID", 1}, {"Inventory", true}});
  const char* const numbers[] = {"I1", "I2", "I3", "I4", "I5"};
  for (int item = 1; item <= 5; ++item)
    qv7bench::PutBenchRow(db, "Item",
                          {{"ItemID", item}, {"ItemNo", numbers[item - 1]}, {"ItemDescription", numbers[item - 1]},
                           {"ItemTypeID", 1}, {"TaxCodes", "G"}, {"UnitWgtGross", 1.5}, {"Backorderable", true}, {"SalesGLAccountID", 1}});
  // The four tables are opened once and stay open for the whole fill, instead of being opened for
  // each row.
  auto header = qv7::LedgerTable(db, "o", "SOrder.DAT");
  auto lines = qv7::LedgerTable(db, "d", "SOrdDet.DAT");
  auto shipments = qv7::LedgerTable(db, "s", "Shipment.DAT");
  auto shipLines = qv7::LedgerTable(db, "sd", "ShipDet.DAT");
  for (auto* table : {header.get(), lines.get(), shipments.get(), shipLines.get()})
    table->Open();
  // Next is called once for each order, ahead of its header, so a batch can change only between
  // orders and not between a header and its lines.
  qv7bench::TBatchedWrites orderBatch(db, {"SOrder", "SOrdDet"});
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  for (int n = 0; n < size.Orders; ++n) {
    orderBatch.Next(n);
    header->Append();
    header->FieldByName("OrderID")->SetAsInteger(n + 1);
    header->FieldByName("OrderNo")->SetAsString(std::to_string(10001 + n));
    // Spreads the orders evenly over 1095 days from 1 January 2024. With 20000 orders, n = 10000
    // falls 547.5 days later, at noon on 1 July 2025. The factor is a floating-point number, so
    // the division keeps its fraction.
    header->FieldByName("OrderDate")->SetAsDateTime(first + (n * 1095.0 / size.Orders));
    header->FieldByName("CustomerID")->SetAsInteger(10000);
    header->FieldByName("OrderStatus")->SetAsInteger(2);
    // With the defaults 30000 % 20000 = 10000, so orders 1 to 10000 get two shipments and the rest
    // one, in step with how the loop below deals them out.
    header->FieldByName("NumberOfShipments")->SetAsInteger(1 + (n < size.Shipments % size.Orders ? 1 : 0));
    header->Post();
    for (int seq = 1; seq <= 5; ++seq) {
      lines->Append();
      lines->FieldByName("OrderID")->SetAsInteger(n + 1);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      // Far more than the shipments take: at the defaults an order has at most two of them with 2
      // pieces a line, so no line is filled.
      lines->FieldByName("QtyOrdered")->SetAsFloat(1000);
      lines->FieldByName("QtyShipped")->SetAsFloat(0);
      lines->FieldByName("Completed")->SetAsBoolean(false);
      lines->FieldByName("ItemID")->SetAsInteger(seq);
      lines->FieldByName("UnitPrice")->SetAsFloat(10.0);
      lines->Post();
    }
  }
  // The order batch is finished before the one for shipments begins.
  orderBatch.Commit();
  qv7bench::TBatchedWrites batch(db, {"Shipment", "ShipDet"});
  for (int n = 0; n < size.Shipments; ++n) {
    batch.Next(n);
    // Deals the shipments out in turn: with 20000 orders, n = 0 and n = 20000 both go to order 1.
    const int order = n % size.Orders + 1;
    // At the defaults n from 0 to 28999 is posted and the last 1000 are left for PostShipments.
    const bool posted = n < size.Shipments - size.Post;
    shipments->Append();
    shipments->FieldByName("ShipmentID")->SetAsInteger(n + 1);
    shipments->FieldByName("OrderID")->SetAsInteger(order);
    // Must agree with the OrderNo written above: order n + 1 got 10001 + n, which is 10000 plus
    // its identifier.
    shipments->FieldByName("OrderNo")->SetAsString(std::to_string(10000 + order));
    shipments->FieldByName("CustomerID")->SetAsInteger(10000);
    // An unposted shipment has no invoice yet, so its number stays unset.
    if (posted)
      shipments->FieldByName("InvoiceNo")->SetAsString(std::to_string(20001 + n));
    shipments->FieldByName("ShippedDate")->SetAsDateTime(first + (n * 1095.0 / size.Shipments));
    shipments->FieldByName("WarehouseID")->SetAsInteger(1);
    shipments->FieldByName("Description")->SetAsString("Shipment " + std::to_string(n % 89));
    shipments->FieldByName("GLPeriod")->SetAsInteger(12);
    shipments->FieldByName("GLYear")->SetAsInteger(2026);
    shipments->FieldByName("Posted")->SetAsBoolean(posted);
    // At the defaults the last 500 are unprinted, and they all lie within the last 1000, which are
    // also unposted.
    shipments->FieldByName("BillOfLadingPrinted")->SetAsBoolean(n < size.Shipments - size.Bills);
    shipments->Post();
    for (int seq = 1; seq <= 5; ++seq) {
      shipLines->Append();
      shipLines->FieldByName("ShipmentID")->SetAsInteger(n + 1);
      shipLines->FieldByName("Seq")->SetAsInteger(seq);
      shipLines->FieldByName("OrderID")->SetAsInteger(order);
      // Five lines of 2 pieces at 10.00 give 100.00 a shipment before tax.
      shipLines->FieldByName("QtyShipped")->SetAsFloat(2);
      shipLines->FieldByName("UnitPrice")->SetAsFloat(10.0);
      shipLines->Post();
    }
  }
  batch.Commit();
}

// What posting writes of its invoices, as plain appends in one transaction
// (emptied after).
double AppendInvoiceRows(kestro::TKESTRODatabase& db, int count) {
  auto headers = qv7::LedgerTable(db, "ih", "ARInv.DAT");
  auto details = qv7::LedgerTable(db, "il", "ARInvDet.DAT");
  headers->Open();
  details->Open();
  // The tables are already open when the clock starts; the appends and the commit are what is
  // measured.
  const auto start = TClock::now();
  {
    kestro::TTransaction batch(db, {"ARInv", "ARInvDet"});
    for (int n = 0; n < count; ++n) {
      headers->Append();
      headers->FieldByName("ARInvoiceID")->SetAsInteger(1000000 + n);
      headers->FieldByName("InvoiceNo")->SetAsString(std::to_string(900000 + n));
      headers->FieldByName("CustomerID")->SetAsInteger(10000);
      // Five lines of 2 at 10.00 make 100.00, and 7 percent tax brings it to 107.00, matching the
      // amounts of the filled shipments.
      headers->FieldByName("InvoiceAmount")->SetAsFloat(107.0);
      headers->FieldByName("Owing")->SetAsFloat(107.0);
      headers->FieldByName("TaxableAmtCode1")->SetAsString("G");
      headers->FieldByName("TaxableAmount1")->SetAsFloat(100.0);
      headers->FieldByName("SOInvoice")->SetAsBoolean(true);
      headers->Post();
      for (int seq = 1; seq <= 5; ++seq) {
        details->Append();
        details->FieldByName("ARInvoiceID")->SetAsInteger(1000000 + n);
        details->FieldByName("Seq")->SetAsInteger(seq);
        details->FieldByName("Quantity")->SetAsFloat(2);
        details->FieldByName("ItemID")->SetAsInteger(seq);
        details->FieldByName("UnitPrice")->SetAsFloat(10.0);
        details->FieldByName("TaxCodes")->SetAsString("G");
        details->Post();
      }
    }
    batch.Commit();
  }
  // Read once the transaction's block has ended, so the commit is included and the cleaning up
  // below is not.
  const double ms = Milliseconds(start);
  headers->Close();
  details->Close();
  // The plain rows have to go before PostShipments runs, so that it writes its invoices into empty
  // tables as this function did.
  headers->EmptyTable();
  details->EmptyTable();
  return ms;
}

// The yardstick for the list, the printout and the bills of lading.
double ScanShipments(kestro::TKESTRODatabase& db, long long& values) {
  return qv7bench::ScanBenchTable(db, "Shipment.DAT", values);
}

// Asks for a window of 11 rows and hands back through rows how many were read, which main checks.
double OpenShipmentList(kestro::TKESTRODatabase& db, int& rows) {
  return qv7bench::OpenBenchList([&] { return qv7::ShipmentListTable(db, "tblShipment"); }, "", "OrderNo", 11, rows);
}

// Times the whole path of the printout: making the report, opening its table and laying out all
// pages. The table must be open before Layout is called.
double PrintShipmentList(kestro::TKESTRODatabase& db, int& pages) {
  const auto start = TClock::now();
  qv7::TrptShipments report(db, "Shipments");
  report.tblShipment().Open();
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return Milliseconds(start);
}

// Uses the application's own selection of bills instead of a list of shipments; main compares the
// page count with the number of bills left unprinted.
double LayOutBills(kestro::TKESTRODatabase& db, int& pages) {
  return qv7bench::LayOutBenchBatch<qv7::TrptBillOfLading>(db, qv7::BillOfLadingSelection(), pages);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_shipments"))
    return 1;
  TShipBenchSize size;
  size.Orders = qv7bench::IntOption(argc, argv, "orders", 20000);
  size.Shipments = qv7bench::IntOption(argc, argv, "shipments", 30000);
  // Capping keeps Shipments - Post from going below zero: with 200 shipments the default of 1000
  // becomes 200, and all of them are left unposted. Bills is treated alike.
  size.Post = std::min(size.Shipments, qv7bench::IntOption(argc, argv, "post", 1000));
  size.Bills = std::min(size.Shipments, qv7bench::IntOption(argc, argv, "bills", 500));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  return qv7bench::RunOnBenchCompany("bench_shipments", [&](kestro::TKESTRODatabase& db, const std::string&) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    FillShipments(*database, size);
    std::printf("%d orders and %d shipments of five lines written in %.0f ms\n", size.Orders, size.Shipments,
                Milliseconds(filling));

    long long values = 0;
    // Measured once, as the posting is, so neither side of that ratio is a best of several runs.
    const double append = AppendInvoiceRows(*database, size.Post);
    double scan = 1e300, list = 1e300, listAgain = 1e300, print = 1e300, lading = 1e300;
    int rows = 0, again = 0, pages = 0, bills = 0;
    for (int round = 0; round < rounds; ++round) {
      scan = std::min(scan, ScanShipments(*database, values));
      list = std::min(list, OpenShipmentList(*database, rows));
      // Follows the first opening directly within the round, so it shows what a repeated opening
      // costs.
      listAgain = std::min(listAgain, OpenShipmentList(*database, again));
      print = std::min(print, PrintShipmentList(*database, pages));
      lading = std::min(lading, LayOutBills(*database, bills));
    }
    // Posting comes after all the reads because it changes the data and can be done only once; the
    // rounds above thus work on the shipments as they were filled.
    const auto posting = TClock::now();
    const qv7::TShipmentPostingResult posted = qv7::PostShipments(*database);
    const double post = Milliseconds(posting);
    // Guards against timing work that was not done. Bill pages are tested with "less than" because
    // a bill may take more than one page, while the posted count must be exact. Row counts come
    // from the last round, so a run without rounds fails here as well.
    if (rows != 11 || again != 11 || bills < size.Bills || posted.Posted != size.Post) {
      std::fprintf(stderr, "bench_shipments: the work went wrong (%d/%d rows, %d bill pages, %d posted)\n", rows,
                   again, bills, posted.Posted);
      // The figures are still printed after a failure; only the exit code changes.
      result = 1;
    }
    std::printf("%s; posting once, the rest best of %d, on a loaded machine; %d list pages, %d bill pages\n",
                qv7bench::BuildDescription().c_str(), rounds, pages, bills);
    qv7bench::PrintRatioHead(52);
    qv7bench::PrintReference(52, "invoice rows appended in one transaction", append);
    // Posting is set against the plain invoice appends, while the four ratios below use the
    // Shipment scan.
    qv7bench::PrintRatio(52, "shipments posted", post, append);
    qv7bench::PrintReference(52, "Shipment scan, every field read", scan);
    qv7bench::PrintRatio(52, "list opened (11 rows)", list, scan);
    qv7bench::PrintRatio(52, "list opened again (11 rows)", listAgain, scan);
    qv7bench::PrintRatio(52, "printout of every shipment laid out", print, scan);
    qv7bench::PrintRatio(52, "bills of lading laid out", lading, scan);
    return result;
  });
}
