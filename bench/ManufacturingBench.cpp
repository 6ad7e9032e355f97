// The manufacturing orders against a plain scan: with O orders of L
// material lines each in MOrdMtl, the bill-of-materials printout of the P
// unprinted orders on order (its selection query opened and every page laid
// out, with the lines' item and resource names looked up), and an
// explosion of a B-line bill (and as many resource lines) into an order in
// its one transaction, read through Item, ItemMtl and ItemRes held open as
// the order window's lookups hold them and written through MOrdMtl and
// MOrdRes held open as the window holds them, each timed against a TKESTROTable
// First-to-Eof scan of MOrdMtl reading every field. Run by hand:
//
//   bench_manufacturing [--orders=O] [--lines=L] [--printed=P] [--bill=B] [--rounds=R] [--tmpdir]
//
// Defaults: 5000 orders of 40 lines (200,000), 500 unprinted, a 100-line
// bill, 5 rounds (the best round's ratio, the median and the worst), the
// company in /tmp. The first round's explosion replaces the order's own
// lines by the bill's; the later ones re-explode it by a new quantity.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/manufacturing/BillOfMtlReport.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

constexpr std::int32_t kMadeItem = 1;

// Prefix followed by N ("Item 7").
std::string Numbered(const char* prefix, int n) {
  char text[48];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

void Fill(kestro::TKESTRODatabase& db, int orders, int lines, int unprinted, int bill) {
  auto item = qv7::LedgerTable(db, "i", "Item.DAT");
  auto itemMtl = qv7::LedgerTable(db, "im", "ItemMtl.DAT");
  auto itemRes = qv7::LedgerTable(db, "ir", "ItemRes.DAT");
  auto order = qv7::LedgerTable(db, "o", "MOrder.DAT");
  auto mtl = qv7::LedgerTable(db, "m", "MOrdMtl.DAT");
  for (auto* table : {item.get(), itemMtl.get(), itemRes.get(), order.get(), mtl.get()})
    table->Open();
  auto batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"Item", "ItemMtl", "ItemRes"});
  for (int id = 1; id <= bill + 1; ++id) {
    item->Append();
    item->FieldByName("ItemID")->SetAsInteger(id);
    item->FieldByName("ItemNo")->SetAsString(Numbered("I", id));
    item->FieldByName("ItemDescription")->SetAsString(Numbered("Item ", id));
    item->FieldByName("SalesGLAccountID")->SetAsInteger(1);
    item->FieldByName("MtlResPerBatch")->SetAsBoolean(true);
    item->FieldByName("QtyProducedPerBatch")->SetAsFloat(4);
    item->Post();
  }
  for (int seq = 1; seq <= bill; ++seq) {
    itemMtl->Append();
    itemMtl->FieldByName("ItemID")->SetAsInteger(kMadeItem);
    itemMtl->FieldByName("Seq")->SetAsInteger(seq);
    itemMtl->FieldByName("MaterialItemID")->SetAsInteger(1 + seq);
    itemMtl->FieldByName("UtopianQty")->SetAsFloat(0.125 * seq);
    itemMtl->FieldByName("WastePC")->SetAsFloat(seq % 10);
    itemMtl->Post();
    itemRes->Append();
    itemRes->FieldByName("ItemID")->SetAsInteger(kMadeItem);
    itemRes->FieldByName("Seq")->SetAsInteger(seq);
    itemRes->FieldByName("ResourceID")->SetAsInteger(1 + seq % 5);
    itemRes->FieldByName("Hours")->SetAsFloat(0.25 * seq);
    itemRes->FieldByName("Task")->SetAsString(Numbered("Task ", seq));
    itemRes->Post();
  }
  for (int id = 1; id <= orders; ++id) {
    if (id % 100 == 1) {
      batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"MOrder", "MOrdMtl"});
    }
    order->Append();
    order->FieldByName("OrderID")->SetAsInteger(id);
    order->FieldByName("MfgOrderNo")->SetAsString(Numbered("", 10000 + id));
    order->FieldByName("OrderStatus")->SetAsInteger(2);
    order->FieldByName("BillofMtlPrinted")->SetAsBoolean(id > unprinted);
    order->FieldByName("ItemID")->SetAsInteger(kMadeItem);
    order->FieldByName("QtyOrdered")->SetAsFloat(8);
    order->Post();
    for (int seq = 1; seq <= lines; ++seq) {
      mtl->Append();
      mtl->FieldByName("OrderID")->SetAsInteger(id);
      mtl->FieldByName("Seq")->SetAsInteger(seq);
      mtl->FieldByName("MaterialItemID")->SetAsInteger(2 + seq % bill);
      mtl->FieldByName("QtyOrdered")->SetAsFloat(1.5 * seq);
      mtl->FieldByName("WastePC")->SetAsFloat(seq % 7);
      mtl->Post();
    }
  }
  batch->Commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_manufacturing"))
    return 1;
  const int orders = std::max(2, qv7bench::IntOption(argc, argv, "orders", 5000));
  const int lines = qv7bench::IntOption(argc, argv, "lines", 40);
  const int unprinted = std::min(orders, qv7bench::IntOption(argc, argv, "printed", 500));
  const int bill = qv7bench::IntOption(argc, argv, "bill", 100);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 5);
  // The explosion's time is mostly its commit's syncs: --tmpdir puts the
  // company under TMPDIR (a memory file system, say) to see the rest.
  const bool underTmpDir =
      std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--tmpdir") == 0; });
  const auto run = [&](kestro::TKESTRODatabase& db, const std::string& folder) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    Fill(*database, orders, lines, unprinted, bill);
    std::printf("%d orders with %d MOrdMtl lines written in %.0f ms\n", orders, orders * lines, Milliseconds(filling));

    double scanBest = 1e300;
    qv7bench::TRoundRatios layouts, explosions;
    int pages = 0;
    long long values = 0;
    std::size_t exploded = 0;
    // The explosion goes into the middle order, whose lines it replaces.
    const std::int32_t target = orders / 2;
    auto items = qv7::LedgerTable(*database, "tblItem", "Item.DAT");
    auto itemMtl = qv7::LedgerTable(*database, "tblItemMtl", "ItemMtl.DAT");
    auto itemRes = qv7::LedgerTable(*database, "tblItemRes", "ItemRes.DAT");
    for (auto* table : {items.get(), itemMtl.get(), itemRes.get()})
      table->Open();
    qv7::TOrderLineTables orderLines(*database);
    for (int round = 0; round < rounds; ++round) {
      double scan = 0;
      {
        auto table = qv7::LedgerTable(*database, "scan", "MOrdMtl.DAT");
        table->Open();
        scan = qv7bench::ScanEveryField(*table, values);
        scanBest = std::min(scanBest, scan);
        table->Close();
      }
      auto start = TClock::now();
      {
        kestro::TKESTROQuery selection;
        selection.SetSessionName(database->SessionName());
        selection.SetDatabaseName(database->DatabaseName());
        selection.SetSQL(qv7::BillsOfMtlSelection());
        selection.Open();
        qv7::TrptBillofMtl report(*database, selection);
        plat::TFixedTextMetrics metrics;
        pages = static_cast<int>(report.Layout(metrics).Pages.size());
        layouts.Add(Milliseconds(start), scan);
      }
      start = TClock::now();
      qv7::ExplodeBillOfMaterials(*database, *items, *itemMtl, *itemRes, orderLines, target, kMadeItem,
                                  8 + round);
      explosions.Add(Milliseconds(start), scan);
      exploded = qv7::ReadOrderMtl(*database, target).size();
    }
    if (pages < unprinted) {
      std::fprintf(stderr, "bench_manufacturing: %d pages for %d bills\n", pages, unprinted);
      result = 1;
    }
    if (exploded != static_cast<std::size_t>(bill)) {
      std::fprintf(stderr, "bench_manufacturing: the explosion wrote %zu lines, not %d\n", exploded, bill);
      result = 1;
    }
    std::printf(
        "%s; %d rounds, each against the scan of its round; company files in %s; measured on a machine "
        "shared with other builds\n",
        qv7bench::BuildDescription().c_str(), rounds, folder.c_str());
    qv7bench::PrintRoundRatioHead(52);
    qv7bench::PrintReference(52, "MOrdMtl scan, every field read (best)", scanBest);
    char layoutLine[80];
    std::snprintf(layoutLine, sizeof layoutLine, "bills of materials of %d orders laid out (%d pages)", unprinted,
                  pages);
    qv7bench::PrintRoundRatio(52, layoutLine, layouts, 3);
    qv7bench::PrintRoundRatio(52, "explosion of the bill into an order (one transaction)", explosions, 0.02);
    return result;
  };
  return qv7bench::RunOnBenchCompany("bench_manufacturing", run, underTmpDir);
}
