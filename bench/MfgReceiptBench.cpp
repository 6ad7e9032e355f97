// The manufacturing receipt posting against plain work on the same tables:
// with H IHist rows and T receipts of L material lines of which the last R
// are unposted, the posting of those R receipts (one transaction each, over
// the order, history, balances and the receipt) timed against appending
// the same number of IHist rows in one transaction. Run by hand:
//
//   bench_mfg_receipts [--history=H] [--receipts=T] [--unposted=R] [--lines=L]
//
// Defaults: 500,000 history rows, 50,000 receipts, 1,000 unposted, 10 lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/manufacturing/MfgReceiptPosting.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace {

constexpr int kMfgBenchItems = 200;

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
  return qv7bench::RunOnBenchCompany("bench_mfg_receipts", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = std::chrono::steady_clock::now();
    qv7bench::AppendBenchRows(db, "IBalance", kMfgBenchItems, [](plat::TDataSet& row, int i) {
      row.FieldByName("ItemID")->SetAsInteger(i);
      row.FieldByName("WarehouseID")->SetAsInteger(1);
      row.FieldByName("QtyOnHand")->SetAsFloat(1000);
    });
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
    std::printf("%s; measured on a machine shared with other builds\n", qv7bench::BuildDescription().c_str());
    qv7bench::PrintRatioHead(56);
    char what[96];
    std::snprintf(what, sizeof what, "%d IHist rows appended in one transaction", rows);
    qv7bench::PrintReference(56, what, appendMs);
    std::snprintf(what, sizeof what, "%d receipts of %d lines posted (limit 10x)", unposted, lines);
    qv7bench::PrintRatio(56, what, postMs, appendMs);
    return result;
  });
}
