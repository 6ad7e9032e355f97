// The manufacturing receipt posting against plain work on the same tables:
// with H IHist rows and T receipts of L material lines of which the last R
// are unposted, the posting of those R receipts (one transaction each, over
// the order, history, balances and the receipt) timed against appending
// the same number of IHist rows in one transaction; then, against one plain
// scan of MReceipt (every field read), the receipts and orders lists opened
// and shown again (a screen read) and each list's printout laid out whole,
// each the best of five.
// Run by hand:
//
//   bench_mfg_receipts [--history=H] [--receipts=T] [--unposted=R] [--lines=L]
//
// Defaults: 500,000 history rows, 50,000 receipts, 1,000 unposted, 10 lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/manufacturing/MfgOrdersForm.h"
#include "app/manufacturing/MfgReceiptPosting.h"
#include "app/manufacturing/MfgReceiptsForm.h"
#include "app/shell/main/LookUpsData.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

constexpr int kMfgBenchItems = 200;

// A list's first screen (11 rows) read, every field.
long long ReadMfgListScreen(kestro::TKESTROTable& list) {
  long long values = 0;
  int row = 0;
  for (list.First(); !list.Eof() && row < 11; list.Next(), ++row)
    for (int i = 0; i < list.Fields().Count(); ++i)
      values += static_cast<long long>(list.Fields()[i]->AsString().size());
  return values;
}

// A list opened as its window opens it (best of Rounds), and shown again on
// the kept table (Refresh, the first screen read).
struct TMfgListTimes {
  double First = 1e300, Again = 1e300;
};
template <class TMake>
TMfgListTimes TimeMfgList(TMake make, int rounds, long long& values) {
  TMfgListTimes times;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    auto list = make();
    list->Open();
    values += ReadMfgListScreen(*list);
    times.First = std::min(times.First, qv7bench::Milliseconds(start));
    start = std::chrono::steady_clock::now();
    list->Refresh();
    values += ReadMfgListScreen(*list);
    times.Again = std::min(times.Again, qv7bench::Milliseconds(start));
    list->Close();
  }
  return times;
}

// A printout laid out whole; its pages counted.
double TimeMfgPrintout(plat::TReport& report, int& pages) {
  const auto start = std::chrono::steady_clock::now();
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return qv7bench::Milliseconds(start);
}

void SetMfgHistoryRow(plat::TDataSet& row, int n, int type) {
  row.FieldByName("ItemID")->SetAsInteger(1 + n % kMfgBenchItems);
  row.FieldByName("WarehouseID")->SetAsInteger(1);
  row.FieldByName("GLYear")->SetAsInteger(2026);
  row.FieldByName("GLPeriod")->SetAsInteger(1 + n % 12);
  row.FieldByName("TransType")->SetAsInteger(type);
  row.FieldByName("TransDate")->SetAsVariant(plat::Variant::Date(46100 + n % 300));
  row.FieldByName("Quantity")->SetAsFloat(2);
  row.FieldByName("TransDescription")->SetAsString("Receipt: " + std::to_string(n) + "   Mfg Order: 10001");
  row.FieldByName("ReceiptID")->SetAsInteger(n);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_mfg_receipts"))
    return 1;
  const int history = qv7bench::IntOption(argc, argv, "history", 500000);
  const int receipts = std::max(1, qv7bench::IntOption(argc, argv, "receipts", 50000));
  const int unposted = std::min(receipts, qv7bench::IntOption(argc, argv, "unposted", 1000));
  const int lines = qv7bench::IntOption(argc, argv, "lines", 10);
  return qv7bench::RunOnBenchCompany("bench_mfg_receipts", [&](kestro::TKESTRODatabase& db, const std::string& path) {
    const auto filling = std::chrono::steady_clock::now();
    qv7bench::AppendBenchRows(db, "IBalance", kMfgBenchItems, [](plat::TDataSet& row, int i) {
      row.FieldByName("ItemID")->SetAsInteger(i);
      row.FieldByName("WarehouseID")->SetAsInteger(1);
      row.FieldByName("QtyOnHand")->SetAsFloat(1000);
    });
    qv7bench::AppendBenchRows(db, "Item", kMfgBenchItems, [](plat::TDataSet& row, int i) {
      row.FieldByName("ItemID")->SetAsInteger(i);
      char text[32];
      std::snprintf(text, sizeof text, "I%d", i);
      row.FieldByName("ItemNo")->SetAsString(text);
      std::snprintf(text, sizeof text, "Bench item %d", i);
      row.FieldByName("ItemDescription")->SetAsString(text);
      row.FieldByName("ItemTypeID")->SetAsInteger(1);
      row.FieldByName("SalesGLAccountID")->SetAsInteger(1);
    });
    qv7bench::PutBenchRow(db, "Warehse", {{"WarehouseID", 1}, {"WarehouseName", "Main"}});
    qv7bench::AppendBenchRows(db, "IHist", history, [](plat::TDataSet& row, int i) { SetMfgHistoryRow(row, i, 4); });
    // One order per 50 receipts, all on order for far more than is made.
    qv7bench::AppendBenchRows(db, "MOrder", receipts / 50 + 1, [](plat::TDataSet& row, int i) {
      row.FieldByName("OrderID")->SetAsInteger(i);
      row.FieldByName("MfgOrderNo")->SetAsString(std::to_string(10000 + i));
      row.FieldByName("OrderStatus")->SetAsInteger(2);
      row.FieldByName("ItemID")->SetAsInteger(1);
      row.FieldByName("QtyOrdered")->SetAsFloat(1e9);
      row.FieldByName("QtyReceived")->SetAsFloat(0);
    });
    const int firstUnposted = receipts - unposted + 1;
    qv7bench::AppendBenchRows(db, "MReceipt", receipts, [&](plat::TDataSet& row, int i) {
      row.FieldByName("ReceiptID")->SetAsInteger(i);
      row.FieldByName("ReceiptNo")->SetAsString(std::to_string(1000 + i));
      row.FieldByName("GLYear")->SetAsInteger(2026);
      row.FieldByName("GLPeriod")->SetAsInteger(1 + i % 12);
      row.FieldByName("ReceiptDate")->SetAsVariant(plat::Variant::Date(46100 + i % 300));
      row.FieldByName("OrderID")->SetAsInteger(1 + i / 50);
      row.FieldByName("MfgOrderNo")->SetAsString(std::to_string(10001 + i / 50));
      row.FieldByName("ItemID")->SetAsInteger(1);
      row.FieldByName("WarehouseID")->SetAsInteger(1);
      row.FieldByName("QtyReceived")->SetAsFloat(3);
      row.FieldByName("Posted")->SetAsBoolean(i < firstUnposted);
    });
    qv7bench::AppendBenchRows(db, "MRecMtl", receipts * lines, [&](plat::TDataSet& row, int i) {
      row.FieldByName("ReceiptID")->SetAsInteger(1 + (i - 1) / lines);
      row.FieldByName("Seq")->SetAsInteger(1 + (i - 1) % lines);
      row.FieldByName("MaterialItemID")->SetAsInteger(2 + i % (kMfgBenchItems - 1));
      row.FieldByName("QtyUsed")->SetAsFloat(0.5);
    });
    std::printf("%d IHist rows, %d receipts of %d lines written in %.0f ms\n", history, receipts, lines,
                qv7bench::Milliseconds(filling));

    const int rows = unposted * (1 + lines);
    auto start = std::chrono::steady_clock::now();
    {
      auto hist = qv7::LedgerTable(db, "append", "IHist.DAT");
      hist->Open();
      kestro::TTransaction batch(db, {"IHist"});
      for (int n = 0; n < rows; ++n) {
        hist->Append();
        SetMfgHistoryRow(*hist, history + 1 + n, 5);
        hist->Post();
      }
      batch.Commit();
    }
    const double appendMs = qv7bench::Milliseconds(start);

    start = std::chrono::steady_clock::now();
    const std::vector<std::int32_t> ids = qv7::UnpostedMfgReceipts(db);
    const qv7::TReceiptPostingResult posted = qv7::PostMfgReceipts(db, ids);
    const double postMs = qv7bench::Milliseconds(start);
    int result = 0;
    if (posted.Posted != unposted || !qv7::UnpostedMfgReceipts(db).empty()) {
      std::fprintf(stderr, "bench_mfg_receipts: %d of %d receipts posted\n", posted.Posted, unposted);
      result = 1;
    }
    // The lists read through a session named as the program names it, so
    // that the look-up module finds their items and warehouses. Owned by
    // the engine's components once made, as the program's are.
    auto* session = new kestro::TKESTROSession;
    session->SetSessionName("mySession");
    session->SetPrivateDir(path);
    auto* listDb = new kestro::TKESTRODatabase;
    listDb->SetSessionName("mySession");
    listDb->SetDatabaseName("myDatabase");
    listDb->SetDirectory(path);
    listDb->Open();
    auto lookUps = std::make_unique<qv7::TdmLookUps>();
    const int rounds = 5;
    long long values = 0;
    double scanBest = 1e300;
    for (int round = 0; round < rounds; ++round) {
      auto scan = qv7::LedgerTable(*listDb, "scan", "MReceipt.DAT");
      scan->Open();
      scanBest = std::min(scanBest, qv7bench::ScanEveryField(*scan, values));
      scan->Close();
    }
    const TMfgListTimes receiptList = TimeMfgList([&] { return qv7::MfgReceiptListTable(*listDb); }, rounds, values);
    const TMfgListTimes orderList = TimeMfgList([&] { return qv7::MfgOrderListTable(*listDb); }, rounds, values);
    int receiptPages = 0, orderPages = 0;
    // Best of Rounds, as the lists: one layout on a shared machine varies by half.
    double receiptPrintMs = 1e300, orderPrintMs = 1e300;
    for (int round = 0; round < rounds; ++round) {
      {
        qv7::TrptMfgReceipts report(*listDb);
        report.Select("ReceiptDateReceiptNoDESC", "", false);
        receiptPrintMs = std::min(receiptPrintMs, TimeMfgPrintout(report, receiptPages));
      }
      qv7::TrptMfgOrders report(*listDb, "Manufacturing Orders");
      report.Select("OrderDateMfgOrderNoDESC", "", false);
      orderPrintMs = std::min(orderPrintMs, TimeMfgPrintout(report, orderPages));
    }
    lookUps.reset();

    std::printf("%s; measured on a machine shared with other builds; lists and printouts best of %d\n",
                qv7bench::BuildDescription().c_str(), rounds);
    qv7bench::PrintRatioHead(56);
    char what[96];
    std::snprintf(what, sizeof what, "%d IHist rows appended in one transaction", rows);
    qv7bench::PrintReference(56, what, appendMs);
    std::snprintf(what, sizeof what, "%d receipts of %d lines posted (limit 10x)", unposted, lines);
    qv7bench::PrintRatio(56, what, postMs, appendMs);
    qv7bench::PrintReference(56, "MReceipt scan, every field read", scanBest);
    qv7bench::PrintRatio(56, "receipts list opened, 11 rows (limit 0.5x)", receiptList.First, scanBest);
    qv7bench::PrintRatio(56, "receipts list shown again (limit 0.1x)", receiptList.Again, scanBest);
    qv7bench::PrintRatio(56, "orders list opened, 11 rows (limit 0.5x)", orderList.First, scanBest);
    qv7bench::PrintRatio(56, "orders list shown again (limit 0.1x)", orderList.Again, scanBest);
    std::snprintf(what, sizeof what, "receipts printout, %d pages (limit 5x)", receiptPages);
    qv7bench::PrintRatio(56, what, receiptPrintMs, scanBest);
    std::snprintf(what, sizeof what, "orders printout, %d pages (limit 5x)", orderPages);
    qv7bench::PrintRatio(56, what, orderPrintMs, scanBest);
    std::printf("(%lld values read)\n", values);
    return result;
  });
}
