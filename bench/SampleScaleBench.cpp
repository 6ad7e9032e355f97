// The sample company at scale: the sample built, its documents copied until
// there are Scale of each (new identifiers and numbers, the copies
// unposted), the copies posted with the program's own postings, and the
// reports laid out over the result. Each posting is timed against appending
// the rows it added (vouchers, voucher lines, GL and inventory history) to
// an empty company in one transaction (target 10); the reports against one
// plain scan in the same run (TKESTROTable, First to Eof, every field
// read): Sales by Type and Sales by Customer /Type /Item for the invoices'
// period 3x of ARInvDet, the register of that period 0.5x of ARInv, the
// sales history with its defaults 3x of ARInvDet, the income statement
// 0.5x of GLHist, usage by order over the receipts' year 5x of MRecMtl and
// the resource usage summary over that year 2x of MRecRes and MOrdRes
// together. Run by hand:
//
//   bench_sample_scale [--scale=S] [--rounds=R] [--memory=1]
//
// Defaults: scale 100, best of 3 for the reports, the company in /tmp (on
// disk: each commit is synced there); --memory=1 puts it in TMPDIR.
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/FinancialStmtReport.h"
#include "app/ledger/JVPosting.h"
#include "app/inventory/AdjustmentPosting.h"
#include "app/inventory/ReceiptPosting.h"
#include "app/manufacturing/MfgReceiptPosting.h"
#include "app/manufacturing/MfgReportsForm.h"
#include "app/payables/APInvoicesPost.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/sales_analysis/SalesHistoryFilterForm.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/sales_analysis/SalesReportsForm.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/FormatSettings.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;
using qv7bench::Milliseconds;
using TRow = std::vector<plat::Variant>;

// Copy k adds k * 100000 to a moved identifier, so with k = 3 the identifier 42 becomes 300042.
// Copies stay apart only while the sample's own identifiers span less than the stride. The sum
// must also fit in 32 bits; at the default scale the largest shift is 99 * 100000 = 9900000.
constexpr std::int32_t kIdStride = 100000;

// A table whose rows are copied: the integer fields moved by the copy's
// stride (its own identifier and those of copied documents it points at),
// the number texts given the copy's suffix, and whether the copy is
// unposted (and, for AR invoices, printed, as the posting asks).
struct TCopied {
  // The bare table name: ScaleSample adds ".DAT" to open the table, but names it without the
  // extension in the transaction.
  const char* Table;
  // Fields not named here or in Numbers keep the sample's value, so a copy goes on pointing at the
  // same master records as its original.
  std::vector<const char*> Moved;
  std::vector<const char*> Numbers;
  // Takes effect after the plain copy of the row, so it overrides the Posted value the sample
  // carried.
  bool Unpost = false;
  bool Print = false;
  // Only the sample's own vouchers are copied: the invoices' vouchers come
  // from posting their copies.
  bool GLVouchersOnly = false;
};

// A document's header and its detail table must both move the identifier that joins them, or the
// copied lines would hang on the sample's document instead of the copy. IReceipt and IRecDet, for
// example, both move ReceiptID and OrderID, and OrderID moves in POrder too, so copy 3 of a
// receipt points at copy 3 of its order.
const std::vector<TCopied>& CopiedTables() {
  static const std::vector<TCopied> tables = {
      {"POrder", {"OrderID"}, {"PurchaseOrderNo"}},
      {"POrdDet", {"OrderID"}, {}},
      {"IReceipt", {"ReceiptID", "OrderID"}, {"ReceiptNo", "PurchaseOrderNo"}, true},
      {"IRecDet", {"ReceiptID", "OrderID"}, {}},
      {"MOrder", {"OrderID"}, {"MfgOrderNo"}},
      {"MOrdMtl", {"OrderID"}, {}},
      {"MOrdRes", {"OrderID"}, {}},
      {"MReceipt", {"ReceiptID", "OrderID"}, {"ReceiptNo", "MfgOrderNo"}, true},
      {"MRecMtl", {"ReceiptID"}, {}},
      {"MRecRes", {"ReceiptID"}, {}},
      {"ARInv", {"ARInvoiceID"}, {"InvoiceNo"}, true, true},
      {"ARInvDet", {"ARInvoiceID"}, {}},
      {"APInv", {"APInvoiceID"}, {"InvoiceNo"}, true},
      {"APInvDet", {"APInvoiceID"}, {}},
      {"IAdjust", {"AdjustmentID"}, {}, true},
      {"IAdjDet", {"AdjustmentID"}, {}},
      {"JV", {"JVID"}, {}, true, false, true},
      {"JVDet", {"JVID"}, {}, false, false, true},
  };
  return tables;
}

// Copy K's number: the last seven characters of the sample's, a dash and K.
std::string CopyNumber(const std::string& number, int k) {
  // For "INV-0001234" and k = 3 the result is "0001234-03". Numbers of seven characters or fewer
  // are kept whole. Two sample numbers that differ only before their last seven characters would
  // come out equal.
  std::string text = number.size() > 7 ? number.substr(number.size() - 7) : number;
  text += '-';
  // Padding to two digits holds the text to ten characters for k up to 99; from k = 100 on the
  // suffix grows by a digit.
  if (k < 10)
    text += '0';
  text += std::to_string(k);
  return text;
}

// Expects an open table and leaves it at Eof. Values are stored in field order, so position f in a
// row belongs to field f of the table, which the copying and appending code relies on.
std::vector<TRow> ReadRows(kestro::TKESTROTable& table) {
  std::vector<TRow> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    // The reference stays good for the inner loop because the outer vector grows only at the next
    // row.
    TRow& row = rows.emplace_back();
    for (int f = 0; f < table.Fields().Count(); ++f)
      row.push_back(table.Fields()[f]->AsVariant());
  }
  return rows;
}

// Copies the sample's documents until there are Scale of each; answers the
// rows written.
long long ScaleSample(kestro::TKESTRODatabase& db, int scale) {
  // Collected before any table is copied, so the set holds the sample's voucher identifiers alone.
  // JVDet rows are filtered through the same set by their JVID, without looking up their voucher
  // again.
  std::set<std::int32_t> glVouchers;
  {
    auto vouchers = qv7::LedgerTable(db, "v", "JV.DAT");
    vouchers->Open();
    for (vouchers->First(); !vouchers->Eof(); vouchers->Next())
      if (vouchers->FieldByName("Source")->AsString() == "GL")
        glVouchers.insert(vouchers->FieldByName("JVID")->AsInteger());
    vouchers->Close();
  }
  long long written = 0;
  for (const TCopied& copied : CopiedTables()) {
    auto table = qv7::LedgerTable(db, "copy", std::string(copied.Table) + ".DAT");
    table->Open();
    // All rows are taken into memory before the first append. The copies go into the same table,
    // and a scan running alongside would meet the rows just added.
    std::vector<TRow> rows = ReadRows(*table);
    plat::TFields& fields = table->Fields();
    auto index = [&](const char* name) { return fields.FieldByName(name)->Index(); };
    // Applies to JV and JVDet: rows whose JVID is not among the GL vouchers are dropped from the
    // list in memory, while the table itself keeps them.
    if (copied.GLVouchersOnly) {
      const int jvid = index("JVID");
      std::erase_if(rows, [&](const TRow& row) { return !glVouchers.count(static_cast<std::int32_t>(row[jvid].AsInt64())); });
    }
    std::unique_ptr<kestro::TTransaction> batch;
    int inBatch = 0;
    // The sample itself counts as the first of the Scale sets, so k runs from 1 to Scale - 1:
    // scale 100 writes 99 copies of each row, and scale 1 writes none.
    for (int k = 1; k < scale; ++k)
      for (const TRow& row : rows) {
        // A new transaction starts at rows 0, 2500, 5000 and so on, counted across all copies of
        // the table. This bounds what one commit has to carry. The previous batch must be
        // committed before it is replaced, since assigning the pointer destroys it.
        if (inBatch++ % 2500 == 0) {
          if (batch)
            batch->Commit();
          batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{copied.Table});
        }
        table->Append();
        // The row is first copied as it stands; the identifier, number and flag changes below then
        // overwrite single fields. Nulls are left unset, and auto-increment fields are skipped so
        // that the engine gives them their values.
        for (int f = 0; f < fields.Count(); ++f)
          if (!row[f].IsNull() && fields[f]->DataType() != plat::ftAutoInc)
            fields[f]->SetAsVariant(row[f]);
        // The new identifier is worked out from the sample's row, not from the field just written.
        // A null one stays null, so a document that pointed at no order still points at none.
        for (const char* name : copied.Moved)
          if (!row[index(name)].IsNull())
            fields.FieldByName(name)->SetAsInteger(static_cast<std::int32_t>(row[index(name)].AsInt64()) +
                                                   k * kIdStride);
        for (const char* name : copied.Numbers)
          if (!row[index(name)].IsNull())
            fields.FieldByName(name)->SetAsString(CopyNumber(row[index(name)].AsString(), k));
        // The voucher number is an integer and cannot take the text suffix, so it moves by a
        // stride of its own: number 12 in copy 3 becomes 3012. The results stay distinct while the
        // sample's numbers span less than 1000.
        if (std::string(copied.Table) == "JV")
          fields.FieldByName("JVNumber")->SetAsInteger(static_cast<std::int32_t>(row[index("JVNumber")].AsInt64()) +
                                                       k * 1000);
        if (copied.Unpost)
          fields.FieldByName("Posted")->SetAsBoolean(false);
        if (copied.Print)
          fields.FieldByName("Printed")->SetAsBoolean(true);
        table->Post();
        ++written;
      }
    // Commits the last, usually partial batch. The pointer is still null when there was nothing to
    // copy.
    if (batch)
      batch->Commit();
    table->Close();
  }
  return written;
}

// The tables a posting adds rows to, and the fields that tell a row: a
// posting also marks vouchers posted, which is no row of its own.
struct TWatched {
  // Also the key under which Snapshot and AddedRows file the table's rows.
  const char* Table;
  std::vector<const char*> Key;  // empty: every field
};
// JVDet needs Seq beside JVID because a voucher has several lines. GLHist is told by its whole
// content, so an existing GLHist row whose fields changed would count as an added one.
const std::vector<TWatched> kWatched = {
    {"JV", {"JVID"}}, {"JVDet", {"JVID", "Seq"}}, {"GLHist", {}}, {"IHist", {"IHistID"}}};

// Builds the text by which a row is recognised before and after a posting. The table must be open
// and standing on the row.
std::string RowKey(kestro::TKESTROTable& table, const std::vector<const char*>& key) {
  std::string text;
  if (key.empty()) {
    // The separator after each field keeps neighbouring values apart: without it the pairs "1",
    // "23" and "12", "3" would both read "123".
    for (int f = 0; f < table.Fields().Count(); ++f)
      text += table.Fields()[f]->AsString() + '\x1f';
  } else {
    for (const char* name : key)
      text += table.FieldByName(name)->AsString() + '\x1f';
  }
  return text;
}

using TSnapshot = std::map<std::string, std::multiset<std::string>>;

// Holds a multiset for each table because GLHist, keyed by all its fields, may contain rows that
// read exactly alike, and their number matters when AddedRows compares.
TSnapshot Snapshot(kestro::TKESTRODatabase& db) {
  TSnapshot snapshot;
  for (const TWatched& watched : kWatched) {
    auto table = qv7::LedgerTable(db, "w", std::string(watched.Table) + ".DAT");
    table->Open();
    auto& keys = snapshot[watched.Table];
    for (table->First(); !table->Eof(); table->Next())
      keys.insert(RowKey(*table, watched.Key));
    table->Close();
  }
  return snapshot;
}

// The rows of the watched tables that Before does not hold.
std::map<std::string, std::vector<TRow>> AddedRows(kestro::TKESTRODatabase& db, TSnapshot before) {
  std::map<std::string, std::vector<TRow>> added;
  for (const TWatched& watched : kWatched) {
    auto table = qv7::LedgerTable(db, "w", std::string(watched.Table) + ".DAT");
    table->Open();
    auto& keys = before[watched.Table];
    for (table->First(); !table->Eof(); table->Next()) {
      auto found = keys.find(RowKey(*table, watched.Key));
      if (found != keys.end()) {
        // Erasing by iterator removes a single occurrence, where erasing by key would remove all
        // equal ones. With two equal rows before and three now, the first two are matched and the
        // third is reported as added.
        keys.erase(found);
        continue;
      }
      // The table's entry is created with its first new row, so a table the posting did not add to
      // is absent from the result and AppendPlain does not open it.
      TRow& row = added[watched.Table].emplace_back();
      for (int f = 0; f < table->Fields().Count(); ++f)
        row.push_back(table->Fields()[f]->AsVariant());
    }
    table->Close();
  }
  return added;
}

// Appends Rows to Reference's tables in one transaction, emptied after;
// milliseconds.
double AppendPlain(kestro::TKESTRODatabase& reference, const std::map<std::string, std::vector<TRow>>& rows) {
  std::vector<std::string> names;
  std::vector<std::unique_ptr<kestro::TKESTROTable>> tables;
  for (const auto& [name, list] : rows) {
    names.push_back(name);
    // Tables are opened before the clock starts, leaving the transaction, the appends and the
    // commit in the measured time.
    tables.push_back(qv7::LedgerTable(reference, "r" + name, name + ".DAT"));
    tables.back()->Open();
  }
  const auto start = TClock::now();
  {
    kestro::TTransaction transaction(reference, names);
    std::size_t t = 0;
    for (const auto& [name, list] : rows) {
      // Both loops walk the same map in its sorted order, so the running index pairs each list
      // with the table opened for it.
      kestro::TKESTROTable& table = *tables[t++];
      for (const TRow& row : list) {
        table.Append();
        // Same rule as in ScaleSample: nulls stay unset and auto-increment values are left to the
        // engine, so the plain rows carry the posting's data but not necessarily its generated
        // numbers.
        for (int f = 0; f < table.Fields().Count(); ++f)
          if (!row[f].IsNull() && table.Fields()[f]->DataType() != plat::ftAutoInc)
            table.Fields()[f]->SetAsVariant(row[f]);
        table.Post();
      }
    }
    transaction.Commit();
  }
  // Read after the block closes, so the end of the transaction object is counted along with the
  // commit.
  const double ms = Milliseconds(start);
  // Emptied outside the measured time, so the next posting's rows are again appended to empty
  // tables and cannot collide with these.
  for (auto& table : tables) {
    table->Close();
    table->EmptyTable();
  }
  return ms;
}

// Sums the rows over all tables; the figure goes into the label of a posting.
std::size_t Count(const std::map<std::string, std::vector<TRow>>& rows) {
  std::size_t n = 0;
  for (const auto& [name, list] : rows)
    n += list.size();
  return n;
}

// The first row's integer Field of Table ("GLYear" of "ARInv").
int FirstValue(kestro::TKESTRODatabase& db, const char* table, const char* field) {
  auto rows = qv7::LedgerTable(db, "f", std::string(table) + ".DAT");
  rows->Open();
  rows->First();
  const int value = rows->FieldByName(field)->AsInteger();
  rows->Close();
  return value;
}

std::string FileSystemOf(const std::string& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0)
    return "unknown";
  // The number is the type Linux reports for tmpfs. Any other file system, a network mount
  // included, is printed as "disk".
  return info.f_type == 0x01021994 ? "tmpfs (in memory)" : "disk";
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_sample_scale"))
    return 1;
  const int scale = qv7bench::IntOption(argc, argv, "scale", 100);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  const bool memory = qv7bench::IntOption(argc, argv, "memory", 0) == 1;
  // The lambda does all the work on the company opened for it; its result says whether the
  // postings went through.
  return qv7bench::RunOnBenchCompany(
      "bench_sample_scale",
      [&](kestro::TKESTRODatabase& db, const std::string& folder) {
        // The reference company sits below the measured one, so both use the same file system and
        // their commits cost the same kind of syncing.
        const std::string referenceFolder = folder + "/Reference";
        std::filesystem::create_directories(referenceFolder);
        auto* reference = new kestro::TKESTRODatabase(&kestro::Session());
        reference->SetDatabaseName("Reference");
        reference->SetDirectory(referenceFolder);
        reference->Open();
        // Gives the reference company its empty tables; AppendPlain fills them and empties them
        // again for each posting.
        qv7::CreateAllTables({kestro::Session().SessionName(), "Reference"});

        qv7::TSampleBuild build;
        // The anchors come from the current clock, which is why the reports further down read
        // their year and period from the rows instead of using fixed ones.
        build.Anchors = qv7::SampleAnchors(kestro::SystemClockNow());
        build.Canada = true;
        auto start = TClock::now();
        qv7::BuildSampleCompany(db, build);
        const double builtMs = Milliseconds(start);
        start = TClock::now();
        const long long copies = ScaleSample(db, scale);
        const double scaledMs = Milliseconds(start);

        const kestro::TKESTROEngine& engine = *kestro::Engine();
        std::printf("%s\n", qv7bench::BuildDescription().c_str());
        std::printf("scale %d: the sample built in %.0f ms, %lld document rows copied in %.0f ms\n", scale, builtMs,
                    copies, scaledMs);
        std::printf("cache: table buffers of %d data and %d index bytes at most (the program's settings)\n",
                    engine.MaxTableDataBufferSize(), engine.MaxTableIndexBufferSize());
        std::printf("durability: every commit written through its journal and synced; the company on %s\n\n",
                    FileSystemOf(folder).c_str());

        constexpr int kWidth = 58;
        qv7bench::PrintRatioHead(kWidth);
        bool failed = false;
        const plat::TDateTime today = plat::Today();
        // Runs one posting and compares it with plain appends. It takes a snapshot, times the
        // posting, finds the added rows by difference, times appending exactly those rows to the
        // reference company, and prints the ratio. Snapshot and comparison lie outside both
        // timings.
        auto posting = [&](const char* what, const std::function<std::size_t()>& post) {
          const TSnapshot before = Snapshot(db);
          std::size_t documents = 0;
          const auto started = TClock::now();
          // A posting that throws is reported and gets no ratio line, but the ones after it still
          // run; the flag turns the exit code to 1 at the end.
          try {
            documents = post();
          } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_sample_scale: %s: %s\n", what, e.what());
            failed = true;
            return;
          }
          const double ms = Milliseconds(started);
          const auto added = AddedRows(db, before);
          const double plain = AppendPlain(*reference, added);
          char label[96];
          std::snprintf(label, sizeof label, "%s: %zu, %zu rows (10)", what, documents, Count(added));
          qv7bench::PrintRatio(kWidth, label, ms, plain);
        };
        // The identifiers are looked up inside the callback, so finding the unposted documents
        // counts towards the posting's time. The same goes for the postings below.
        posting("AP invoices posted", [&] {
          const auto ids = qv7::UnpostedAPInvoices(db);
          qv7::PostAPInvoices(db, ids, today);
          return ids.size();
        });
        posting("AR invoices posted", [&] {
          const auto ids = qv7::PrintedUnpostedARInvoices(db);
          qv7::PostARInvoices(db, ids, today);
          return ids.size();
        });
        posting("adjustments posted", [&] {
          const auto ids = qv7::UnpostedAdjustments(db);
          qv7::PostAdjustments(db, ids);
          return ids.size();
        });
        posting("inventory receipts posted", [&] {
          const auto ids = qv7::UnpostedReceipts(db);
          qv7::PostReceipts(db, ids);
          return ids.size();
        });
        posting("manufacturing receipts posted", [&] {
          const auto ids = qv7::UnpostedMfgReceipts(db);
          qv7::PostMfgReceipts(db, ids);
          return ids.size();
        });
        // Runs last, so vouchers that the five postings before it left unposted are picked up here
        // together with the copied GL vouchers.
        posting("vouchers posted", [&] {
          const auto ids = qv7::UnpostedJVs(db);
          qv7::PostJVs(db, ids);
          return ids.size();
        });
        std::printf("\n");

        // The reports, over the period of the sample's invoices.
        const int year = FirstValue(db, "ARInv", "GLYear"), period = FirstValue(db, "ARInv", "GLPeriod");
        // Taken from the manufacturing receipts themselves, as their year need not be that of the
        // invoices.
        const int receiptYear = FirstValue(db, "MReceipt", "GLYear");
        // Starting from a huge value lets the first round's time replace it through std::min.
        double detailScan = 1e300, invoiceScan = 1e300, historyScan = 1e300, materialScan = 1e300,
               resourceScan = 1e300;
        long long values = 0;
        struct TTimed {
          const char* What;
          double Target;
          double Best = 1e300;
          int Pages = 0;
        };
        // Positions matter: the loops below write to entries 0 to 2, 3, 4, and 5 and 6 by index,
        // and the list of scans at the end follows the same order. A report added in the middle
        // means changing all of these.
        std::vector<TTimed> reports = {{"Sales by Type", 3},
                                       {"Sales by Customer /Type /Item", 3},
                                       {"register of the period", 0.5},
                                       {"sales history, its defaults", 3},
                                       {"income statement", 0.5},
                                       {"usage by order, the receipts' year", 5},
                                       {"resource usage summary, that year", 2}};
        // Scans and reports take turns within a round, so both sides of a ratio get their best
        // time from the same stretch of the run.
        for (int round = 0; round < rounds; ++round) {
          detailScan = std::min(detailScan, qv7bench::ScanBenchTable(db, "ARInvDet.DAT", values));
          invoiceScan = std::min(invoiceScan, qv7bench::ScanBenchTable(db, "ARInv.DAT", values));
          historyScan = std::min(historyScan, qv7bench::ScanBenchTable(db, "GLHist.DAT", values));
          materialScan = std::min(materialScan, qv7bench::ScanBenchTable(db, "MRecMtl.DAT", values));
          // The two scans are added within a round before the minimum is taken, so the figure is
          // one real pass over both tables and not the best halves of different rounds.
          resourceScan = std::min(resourceScan, qv7bench::ScanBenchTable(db, "MRecRes.DAT", values) +
                                                    qv7bench::ScanBenchTable(db, "MOrdRes.DAT", values));
          // Same order as the first three entries of reports.
          const int salesReports[] = {qv7::srByType, qv7::srByCustTypeItem, qv7::srRegister};
          for (int r = 0; r < 3; ++r) {
            qv7::TSalesReportChoice choice;
            choice.Report = salesReports[r];
            choice.Period = period;
            choice.Year = year;
            // Making the form, opening its data and laying out all its pages are timed together.
            const auto started = TClock::now();
            auto form = qv7::MakeSalesReport(db, true, choice);
            qv7::OpenSalesReport(*form);
            plat::TFixedTextMetrics metrics;
            reports[r].Pages = static_cast<int>(form->Layout(metrics).Pages.size());
            reports[r].Best = std::min(reports[r].Best, Milliseconds(started));
          }
          {
            const auto started = TClock::now();
            // The history is a grid and not a printed report: after opening, only a window of 11
            // rows is read. Its Pages therefore stays 0, and its line prints "0 p.".
            auto query = qv7::SalesHistoryQuery(db, true, "#,##0.00");
            qv7::TSalesHistorySelection defaults;
            defaults.Year = year;
            qv7::SelectSalesHistory(*query, defaults);
            query->Open();
            values += qv7bench::ReadGridWindow(*query, 11);
            reports[3].Best = std::min(reports[3].Best, Milliseconds(started));
          }
          {
            const auto started = TClock::now();
            qv7::TrptFinancialStmt statement(db);
            statement.SelectedStmtID = 0;
            statement.SelectedStmtTitle = "Income Statement";
            statement.SelectedColumnFormat = "Net Change: Compare budget";
            statement.SelectedGLPeriod = period;
            statement.SelectedGLYear = year;
            // The selections above must be set before Prepare, and Prepare must come before the
            // layout.
            statement.Prepare();
            plat::TFixedTextMetrics metrics;
            reports[4].Pages = static_cast<int>(statement.Layout(metrics).Pages.size());
            reports[4].Best = std::min(reports[4].Best, Milliseconds(started));
          }
          // Pairs an entry of reports with the kind of report to make: 5 is usage by order, 6 the
          // usage summary.
          for (const auto& [r, kind] : {std::pair{std::size_t{5}, int{qv7::mrUsageByOrder}},
                                        std::pair{std::size_t{6}, int{qv7::mrUsageSummary}}}) {
            qv7::TMfgReportChoice choice;
            choice.Report = kind;
            // Covers the whole receipt year, from 1 January to 31 December.
            choice.DateFrom = plat::EncodeDate(receiptYear, 1, 1);
            choice.DateTo = plat::EncodeDate(receiptYear, 12, 31);
            const auto started = TClock::now();
            qv7::TMfgReportRun run = qv7::MakeMfgReport(db, choice);
            run.Open();
            plat::TFixedTextMetrics metrics;
            reports[r].Pages = static_cast<int>(run.Form->Layout(metrics).Pages.size());
            reports[r].Best = std::min(reports[r].Best, Milliseconds(started));
          }
        }
        qv7bench::PrintReference(kWidth, "ARInvDet scan, every field", detailScan);
        qv7bench::PrintReference(kWidth, "ARInv scan, every field", invoiceScan);
        qv7bench::PrintReference(kWidth, "GLHist scan, every field", historyScan);
        qv7bench::PrintReference(kWidth, "MRecMtl scan, every field", materialScan);
        qv7bench::PrintReference(kWidth, "MRecRes and MOrdRes scans, every field", resourceScan);
        for (std::size_t r = 0; r < reports.size(); ++r) {
          char label[96];
          std::snprintf(label, sizeof label, "%s, %d p. (%.1f)", reports[r].What, reports[r].Pages, reports[r].Target);
          // One scan for each report, by position: entry 4, the income statement, is divided by
          // the GLHist scan. The loop runs to the size of reports, so both lists must have the
          // same length.
          const double against[] = {detailScan, detailScan, invoiceScan, detailScan,
                                     historyScan, materialScan, resourceScan};
          qv7bench::PrintRatio(kWidth, label, reports[r].Best, against[r]);
        }
        reference->Close();
        // Only a posting that threw makes the run fail; a ratio over its target is printed but
        // leaves the exit code at 0.
        return failed ? 1 : 0;
      },
      memory);
}
