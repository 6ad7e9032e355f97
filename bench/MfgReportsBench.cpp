// The manufacturing reports against plain scans: with O orders, T receipts
// (spread over two years) of L material and R resource lines each, the
// usage reports by order and by item for one year and by receipt for one
// month, and the order status report, each built as the wizard builds it,
// opened and laid out whole, timed against one TKESTROTable First-to-Eof
// scan of MRecMtl reading every field; the three resource reports against
// scans of MRecRes and MOrdRes together. Run by hand:
//
//   bench_mfg_reports [--orders=O] [--receipts=T] [--lines=L] [--reslines=R] [--rounds=N] [--only=K]
//
// Defaults: 5,000 orders, 20,000 receipts of 10 material (200,000) and 3
// resource lines (60,000), 5 rounds: each figure is given as its best
// round's ratio, the median and the worst.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/manufacturing/MfgReportsForm.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;
using qv7bench::Milliseconds;

// Item IDs 1 to 50 are made items and 51 to 250 their materials. The bill and standard resource
// line counts are fixed here, while the receipts' line counts come from the command line.
constexpr int kMadeItems = 50, kMaterials = 200, kResources = 8, kBillLines = 10, kResLines = 3;
// Prefix followed by N ("Item 7").
std::string Named(const char* prefix, int n) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

const plat::TDateTime kFirstDay = plat::EncodeDate(2025, 1, 1);

// Writes all rows from formulas on the row number, so the same options give the same data in each
// run. Items, bills and resources go in under one transaction, orders under a second and receipts
// in batches of 200. The orders count must be at least 1, as it is a divisor below.
void Fill(kestro::TKESTRODatabase& db, int orders, int receipts, int lines, int resLines) {
  auto item = qv7::LedgerTable(db, "i", "Item.DAT");
  auto itemMtl = qv7::LedgerTable(db, "im", "ItemMtl.DAT");
  auto itemRes = qv7::LedgerTable(db, "ir", "ItemRes.DAT");
  auto resource = qv7::LedgerTable(db, "r", "Resource.DAT");
  auto order = qv7::LedgerTable(db, "o", "MOrder.DAT");
  auto orderRes = qv7::LedgerTable(db, "or", "MOrdRes.DAT");
  auto receipt = qv7::LedgerTable(db, "mr", "MReceipt.DAT");
  auto mtl = qv7::LedgerTable(db, "rm", "MRecMtl.DAT");
  auto res = qv7::LedgerTable(db, "rr", "MRecRes.DAT");
  for (auto* table : {item.get(), itemMtl.get(), itemRes.get(), resource.get(), order.get(), orderRes.get(),
                      receipt.get(), mtl.get(), res.get()})
    table->Open();
  auto batch =
      std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"Item", "ItemMtl", "ItemRes", "Resource"});
  for (int id = 1; id <= kMadeItems + kMaterials; ++id) {
    item->Append();
    item->FieldByName("ItemID")->SetAsInteger(id);
    item->FieldByName("ItemNo")->SetAsString(Named("I", id));
    item->FieldByName("ItemDescription")->SetAsString(Named("Item ", id));
    item->FieldByName("SalesGLAccountID")->SetAsInteger(1);
    item->FieldByName("StandardCost")->SetAsFloat(1 + id % 7);
    item->Post();
  }
  for (int id = 1; id <= kResources; ++id) {
    resource->Append();
    resource->FieldByName("ResourceID")->SetAsInteger(id);
    resource->FieldByName("ResourceName")->SetAsString(Named("Resource ", id));
    resource->FieldByName("StandardCostHr")->SetAsFloat(10 + id);
    resource->Post();
  }
  for (int made = 1; made <= kMadeItems; ++made)
    for (int seq = 1; seq <= kBillLines; ++seq) {
      itemMtl->Append();
      itemMtl->FieldByName("ItemID")->SetAsInteger(made);
      itemMtl->FieldByName("Seq")->SetAsInteger(seq);
      itemMtl->FieldByName("MaterialItemID")->SetAsInteger(kMadeItems + 1 + (made * 7 + seq) % kMaterials);
      itemMtl->FieldByName("UtopianQty")->SetAsFloat(0.5 * seq);
      itemMtl->FieldByName("WastePC")->SetAsFloat(seq % 10);
      itemMtl->Post();
      // The resource lines ride on the bill loop, so kResLines must not exceed kBillLines or the
      // surplus would never be written.
      if (seq <= kResLines) {
        itemRes->Append();
        itemRes->FieldByName("ItemID")->SetAsInteger(made);
        itemRes->FieldByName("Seq")->SetAsInteger(seq);
        itemRes->FieldByName("ResourceID")->SetAsInteger(1 + (made + seq) % kResources);
        itemRes->FieldByName("Hours")->SetAsFloat(0.25 * seq);
        itemRes->FieldByName("Task")->SetAsString(Named("Task ", seq));
        itemRes->Post();
      }
    }
  batch->Commit();
  // The earlier batch is committed first because the new transaction is constructed before the
  // assignment destroys the old one.
  batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"MOrder", "MOrdRes"});
  for (int id = 1; id <= orders; ++id) {
    order->Append();
    order->FieldByName("OrderID")->SetAsInteger(id);
    order->FieldByName("MfgOrderNo")->SetAsString(Named("", 100000 + id));
    // Offsets of 0 to 699 days reach from 1 January 2025 into December 2026, so with 700 orders or
    // more a good part of them is dated after 2025.
    order->FieldByName("OrderDate")->SetAsDateTime(kFirstDay + id % 700);
    order->FieldByName("RequestedReceiptDate")->SetAsDateTime(kFirstDay + id % 700 + 5);
    // Every fourth order gets status 3 and the others 2, whatever is received against them.
    order->FieldByName("OrderStatus")->SetAsInteger(id % 4 == 0 ? 3 : 2);
    order->FieldByName("ItemID")->SetAsInteger(1 + id % kMadeItems);
    // With the default counts each order has four receipts of 10, which add up to these 40.
    order->FieldByName("QtyOrdered")->SetAsFloat(40);
    order->Post();
    for (int seq = 1; seq <= kResLines; ++seq) {
      orderRes->Append();
      orderRes->FieldByName("OrderID")->SetAsInteger(id);
      orderRes->FieldByName("Seq")->SetAsInteger(seq);
      orderRes->FieldByName("ResourceID")->SetAsInteger(1 + (id + seq) % kResources);
      orderRes->FieldByName("HoursOrdered")->SetAsFloat(2.5 * seq);
      orderRes->Post();
    }
  }
  batch->Commit();
  for (int id = 1; id <= receipts; ++id) {
    // Starts a new transaction at receipts 1, 201, 401 and so on. With the default line counts
    // that bounds a batch at 200 * (1 + 10 + 3) = 2,800 rows.
    if (id % 200 == 1) {
      batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"MReceipt", "MRecMtl", "MRecRes"});
    }
    // Deals the receipts out to the orders in turn: with 5,000 orders, receipts 1, 5,001, 10,001
    // and 15,001 belong to order 1. Fewer receipts than orders leave the later orders with none.
    const int orderID = 1 + (id - 1) % orders;
    // Same formula as the order's ItemID, so a receipt's item agrees with its order's.
    const int made = 1 + orderID % kMadeItems;
    receipt->Append();
    receipt->FieldByName("ReceiptID")->SetAsInteger(id);
    receipt->FieldByName("ReceiptNo")->SetAsString(Named("", 200000 + id));
    // Starts from the order's own date and adds three days for each time id has passed a multiple
    // of orders: receipt 5,001 is for order 1, so its day is 1 + 1 * 3 = 4. With the defaults the
    // dates stay within two years; many more receipts per order would push them beyond that.
    receipt->FieldByName("ReceiptDate")->SetAsDateTime(kFirstDay + (orderID % 700) + (id / orders) * 3);
    receipt->FieldByName("OrderID")->SetAsInteger(orderID);
    receipt->FieldByName("MfgOrderNo")->SetAsString(Named("", 100000 + orderID));
    receipt->FieldByName("ItemID")->SetAsInteger(made);
    receipt->FieldByName("WarehouseID")->SetAsInteger(1);
    receipt->FieldByName("QtyReceived")->SetAsFloat(10);
    receipt->Post();
    for (int seq = 1; seq <= lines; ++seq) {
      mtl->Append();
      mtl->FieldByName("ReceiptID")->SetAsInteger(id);
      mtl->FieldByName("Seq")->SetAsInteger(seq);
      // Matches the item's bill for the first ten lines; with --lines above 10 the next ones name
      // materials that are not on it.
      mtl->FieldByName("MaterialItemID")->SetAsInteger(kMadeItems + 1 + (made * 7 + seq) % kMaterials);
      // Ten times the bill's 0.5 * seq would be 5 * seq, so the usage for the 10 received lies a
      // tenth above that.
      mtl->FieldByName("QtyUsed")->SetAsFloat(5.5 * seq);
      mtl->Post();
    }
    for (int seq = 1; seq <= resLines; ++seq) {
      res->Append();
      res->FieldByName("ReceiptID")->SetAsInteger(id);
      res->FieldByName("Seq")->SetAsInteger(seq);
      res->FieldByName("ResourceID")->SetAsInteger(1 + (made + seq) % kResources);
      // Ten times the item's 0.25 * seq hours is 2.5 * seq; id % 3 adds 0, 1 or 2 hours, so one
      // receipt in three matches that figure and the others exceed it.
      res->FieldByName("HoursUsed")->SetAsFloat(2.5 * seq + id % 3);
      res->FieldByName("Task")->SetAsString(seq % 2 ? "Task 1" : "Rework");
      res->Post();
    }
  }
  batch->Commit();
}

// Pages is overwritten in each round while Rounds gathers a ratio from each. Rounds left empty
// marks a report that --only passed over.
struct TReportTime {
  qv7bench::TRoundRatios Rounds;
  int Pages = 0;
};

// Times one report from building through opening to layout and records it against reference, the
// milliseconds of the scan it is compared with. The clock is read while run is still alive, so
// tearing the report down is not counted.
void TimeReport(kestro::TKESTRODatabase& db, const qv7::TMfgReportChoice& choice, double reference, TReportTime& time) {
  const auto start = TClock::now();
  qv7::TMfgReportRun run = qv7::MakeMfgReport(db, choice);
  run.Open();
  plat::TFixedTextMetrics metrics;
  time.Pages = static_cast<int>(run.Form->Layout(metrics).Pages.size());
  time.Rounds.Add(Milliseconds(start), reference);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_mfg_reports"))
    return 1;
  const int orders = std::max(1, qv7bench::IntOption(argc, argv, "orders", 5000));
  const int receipts = std::max(1, qv7bench::IntOption(argc, argv, "receipts", 20000));
  const int lines = qv7bench::IntOption(argc, argv, "lines", 10);
  const int resLines = qv7bench::IntOption(argc, argv, "reslines", 3);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 5);
  // One report alone (its place in the table below, from 1), for profiling.
  const int only = qv7bench::IntOption(argc, argv, "only", 0);
  return qv7bench::RunOnBenchCompany("bench_mfg_reports", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = TClock::now();
    Fill(db, orders, receipts, lines, resLines);
    std::printf("%d orders, %d receipts with %d MRecMtl and %d MRecRes lines written in %.0f ms\n", orders, receipts,
                receipts * lines, receipts * resLines, Milliseconds(filling));
    const plat::TDateTime yearFrom = plat::EncodeDate(2025, 1, 1), yearTo = plat::EncodeDate(2025, 12, 31);
    auto choice = [&](int report, plat::TDateTime from, plat::TDateTime to) {
      qv7::TMfgReportChoice c;
      c.Report = report;
      c.DateFrom = from;
      c.DateTo = to;
      return c;
    };
    // The order of the rows is what --only counts, and times below uses the same positions, so
    // inserting a row renumbers those after it. In the one-month row, yearFrom + 30 is 31 January.
    const struct {
      const char* What;
      qv7::TMfgReportChoice Choice;
      bool AgainstResources;
      double Target;
    } reports[] = {
        {"usage by order, one year", choice(qv7::mrUsageByOrder, yearFrom, yearTo), false, 5},
        {"usage by item, one year", choice(qv7::mrUsageByItem, yearFrom, yearTo), false, 5},
        {"usage by receipt, one month", choice(qv7::mrUsageByReceipt, yearFrom, yearFrom + 30), false, 3},
        {"order status, all orders", choice(qv7::mrOrderStatus, 0, 0), false, 1},
        {"resource scheduling", choice(qv7::mrScheduling, 0, 0), true, 2},
        {"resource scheduling summary", choice(qv7::mrSchedSummary, 0, 0), true, 2},
        {"resource usage summary, one year", choice(qv7::mrUsageSummary, yearFrom, yearTo), true, 2},
    };
    std::vector<TReportTime> times(std::size(reports));
    double mtlBest = 1e300, resBest = 1e300;
    long long values = 0;
    for (int round = 0; round < rounds; ++round) {
      // Each report is timed against the scans of its own round.
      double mtlScan = 0, resScan = 0;
      {
        // Opened ahead of ScanEveryField, which gives back its own time, so opening the table
        // stays out of the reference, whereas the reports' times include their opening.
        auto table = qv7::LedgerTable(db, "scan", "MRecMtl.DAT");
        table->Open();
        mtlScan = qv7bench::ScanEveryField(*table, values);
      }
      {
        auto recRes = qv7::LedgerTable(db, "scanRR", "MRecRes.DAT");
        auto ordRes = qv7::LedgerTable(db, "scanOR", "MOrdRes.DAT");
        recRes->Open();
        ordRes->Open();
        // One clock covers both scans and starts after both tables are open; the times the two
        // calls return are not used.
        const auto start = TClock::now();
        qv7bench::ScanEveryField(*recRes, values);
        qv7bench::ScanEveryField(*ordRes, values);
        resScan = Milliseconds(start);
      }
      mtlBest = std::min(mtlBest, mtlScan);
      resBest = std::min(resBest, resScan);
      for (std::size_t i = 0; i < std::size(reports); ++i)
        if (only == 0 || static_cast<std::size_t>(only) == i + 1)
          TimeReport(db, reports[i].Choice, reports[i].AgainstResources ? resScan : mtlScan, times[i]);
    }
    std::printf(
        "%s; %d rounds, each report against the scans of its round; measured on a machine shared "
        "with other builds\n",
        qv7bench::BuildDescription().c_str(), rounds);
    qv7bench::PrintRoundRatioHead(56);
    qv7bench::PrintReference(56, "MRecMtl scan, every field read (best)", mtlBest);
    qv7bench::PrintReference(56, "MRecRes and MOrdRes scans, every field read (best)", resBest);
    int result = 0;
    for (std::size_t i = 0; i < std::size(reports); ++i) {
      if (times[i].Rounds.Empty())
        continue;
      char what[96];
      std::snprintf(what, sizeof what, "%s (%d pages)", reports[i].What, times[i].Pages);
      qv7bench::PrintRoundRatio(56, what, times[i].Rounds, reports[i].Target);
      // A report without pages fails the run, since its time would say nothing about laying one
      // out.
      if (times[i].Pages < 1)
        result = 1;
    }
    return result;
  });
}
