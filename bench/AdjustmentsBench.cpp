// The inventory adjustments, history and totals over a large history
// against plain work on the same tables: with N IHist rows over I items in
// W warehouses, the posting of A adjustments of L lines timed against
// appending as many IHist rows in one transaction; and, against one
// TKESTROTable First-to-Eof scan of IHist reading every field in the same
// run, the adjustment list and the history opened (their tables with the
// look-ups, a grid's window of rows) and shown again on the kept table as
// the hidden windows are, the history filtered to one item
// (every row of it read), the export of one year's history and the totals
// opened on every balance (the query with its joins, a grid's window).
// Run by hand:
//
//   bench_adjustments [--history=N] [--items=I] [--warehouses=W] [--adjustments=A] [--lines=L] [--sync=1]
//                     [--rounds=R] [--totals-only=1]
//
// Defaults: 100000 rows, 5000 items, 5 warehouses, 1000 adjustments of 10
// lines, the engine's default commits (--sync=1 flushes every commit), best
// 5 rounds. --totals-only=1 times the totals window alone in the rounds,
// for a profile.
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/AdjustmentPosting.h"
#include "app/inventory/InvAdjustmentsForm.h"
#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/InvTotalsForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"

namespace {

using TTable = std::unique_ptr<kestro::TKESTROTable>;

// Builds a temporary company database and times inventory work on it. The shape read from the
// options sizes the fill and the baseline append. The append and the posting run once, since both
// add to or change the tables, and the repeated rounds of scans and windows follow over the
// result. Each round scans IHist first, and that time divides every window timed in the same
// round. The look-up module needs the session and database open under their fixed names, and is
// released before they close.
struct TAdjShape {
  int History, Items, Warehouses, Adjustments, Lines;
};

// The caller owns the table, and letting go of the pointer ends its use; the scopes in main rely
// on this to drop a table between timings.
TTable OpenedAdj(kestro::TKESTRODatabase& db, const char* file) {
  auto table = qv7::LedgerTable(db, "tblBench", file);
  table->Open();
  return table;
}

// One history row as the postings write them: types 1 to 5 in turn, two
// years, every item and warehouse.
void AppendAdjHistory(kestro::TKESTROTable& hist, int n, const TAdjShape& shape) {
  // The remainders below are not independent. With 5000 items and 5 warehouses, all rows of one
  // item share one type and one warehouse: item 10002 only gets type 3 in warehouse 3.
  const int type = 1 + n % 5;
  hist.Append();
  hist.FieldByName("ItemID")->SetAsInteger(10000 + n % shape.Items);
  hist.FieldByName("WarehouseID")->SetAsInteger(1 + n % shape.Warehouses);
  // Odd numbers go to 2026 and even ones to 2025, so a year holds half the rows. As the period
  // comes from the same number, 2026 gets only even periods and 2025 only odd ones.
  hist.FieldByName("GLYear")->SetAsInteger(n % 2 ? 2026 : 2025);
  hist.FieldByName("GLPeriod")->SetAsInteger(1 + n % 12);
  hist.FieldByName("TransType")->SetAsInteger(type);
  // Dates run over 700 consecutive days on their own cycle, so they need not fall in the year and
  // period set above.
  hist.FieldByName("TransDate")->SetAsVariant(plat::Variant::Date(45700 + n % 700));
  hist.FieldByName("Quantity")->SetAsFloat(1 + n % 7);
  // Other types leave the cost unset, so readers of the table meet rows with and without one.
  if (type == 3)
    hist.FieldByName("UnitCost")->SetAsFloat(3.25);
  // Room for 50 characters and the terminator; "Document " with the longest int needs 20.
  char description[51];
  std::snprintf(description, sizeof description, "Document %d", n);
  hist.FieldByName("TransDescription")->SetAsString(description);
  // The document number goes into one field chosen by type: 1 an adjustment, 2 an invoice, 3 to 5
  // a receipt. The other two fields stay unset.
  hist.FieldByName(type == 1 ? "AdjustmentID" : type == 2 ? "ARInvoiceID" : "ReceiptID")->SetAsInteger(n);
  hist.Post();
}

// Writes warehouses first, then items with their balances, the history, and last the unposted
// adjustments with their lines. History and lines use the same 10000-based item IDs as the items,
// so changing that base means changing it in all of them.
void FillAdjustments(kestro::TKESTRODatabase& db, const TAdjShape& shape) {
  for (int w = 1; w <= shape.Warehouses; ++w)
    qv7bench::PutBenchRow(
        db, "Warehse",
        {{"WarehouseID", plat::Variant(w)}, {"WarehouseName", plat::Variant("Warehouse " + std::to_string(w))}});
  TTable item = OpenedAdj(db, "Item.DAT"), balance = OpenedAdj(db, "IBalance.DAT"), hist = OpenedAdj(db, "IHist.DAT"),
         header = OpenedAdj(db, "IAdjust.DAT"), line = OpenedAdj(db, "IAdjDet.DAT");
  // Names no tables, because the loops below write to five between them through this one running
  // batch.
  auto batch = std::make_unique<kestro::TTransaction>(db);
  auto step = [&](int n, int every) {
    // Also true at n = 0, so each loop first commits what the previous one left and starts a batch
    // of its own.
    if (n % every == 0) {
      // The commit must come before the next line, which starts the new transaction before the old
      // object is destroyed.
      batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db);
    }
  };
  for (int id = 0; id < shape.Items; ++id) {
    // Counted in items, not rows: with 5 warehouses, 500 items make 3000 rows a batch.
    step(id, 500);
    item->Append();
    item->FieldByName("ItemID")->SetAsInteger(10000 + id);
    item->FieldByName("ItemNo")->SetAsString(std::to_string(1001 + id));
    item->FieldByName("ItemDescription")->SetAsString("Item " + std::to_string(id));
    item->FieldByName("ItemTypeID")->SetAsInteger(1);
    item->FieldByName("SalesGLAccountID")->SetAsInteger(1);
    item->Post();
    for (int w = 1; w <= shape.Warehouses; ++w) {
      // One balance for every pair of item and warehouse, 25000 by default, which is what the
      // totals window is opened on.
      balance->Append();
      balance->FieldByName("ItemID")->SetAsInteger(10000 + id);
      balance->FieldByName("WarehouseID")->SetAsInteger(w);
      balance->FieldByName("QtyOnHand")->SetAsFloat(40);
      if (id % 3 == 0)
        balance->FieldByName("QtyShippedNotYetUpd")->SetAsFloat(2);
      balance->Post();
    }
  }
  for (int n = 0; n < shape.History; ++n) {
    step(n, 2500);
    AppendAdjHistory(*hist, n, shape);
  }
  for (int a = 0; a < shape.Adjustments; ++a) {
    // 250 adjustments of ten lines make 2750 rows a batch, close to the history's 2500.
    step(a, 250);
    header->Append();
    header->FieldByName("AdjustmentID")->SetAsInteger(a + 1);
    header->FieldByName("GLYear")->SetAsInteger(2026);
    header->FieldByName("GLPeriod")->SetAsInteger(1 + a % 12);
    header->FieldByName("AdjDate")->SetAsVariant(plat::Variant::Date(46000 + a % 365));
    header->FieldByName("AdjDescription")->SetAsString("Count " + std::to_string(a + 1));
    header->FieldByName("WarehouseID")->SetAsInteger(1 + a % shape.Warehouses);
    // Left unposted so that UnpostedAdjustments finds them; main checks the number posted against
    // the number written here.
    header->FieldByName("Posted")->SetAsBoolean(false);
    header->Post();
    for (int seq = 1; seq <= shape.Lines; ++seq) {
      line->Append();
      line->FieldByName("AdjustmentID")->SetAsInteger(a + 1);
      line->FieldByName("Seq")->SetAsInteger(seq);
      // The two factors scatter the lines over the items: with 5000 items, the first line of
      // adjustment 1 gets item 14729 and that of adjustment 2 item 12648.
      line->FieldByName("ItemID")->SetAsInteger(10000 + (a * 7919 + seq * 104729) % shape.Items);
      // Receipts and issues alternate; ten lines add up to 5 x 1.5 - 5 = 2.5.
      line->FieldByName("Quantity")->SetAsFloat(seq % 2 ? 1.5 : -1);
      line->Post();
    }
  }
  // Commits the last batch, which no later step would close.
  batch->Commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_adjustments"))
    return 1;
  TAdjShape shape;
  shape.History = qv7bench::IntOption(argc, argv, "history", 100000);
  // Items and warehouses are divisors in the fill, so neither may be zero. The history may be: its
  // loop then writes nothing.
  shape.Items = std::max(1, qv7bench::IntOption(argc, argv, "items", 5000));
  shape.Warehouses = std::max(1, qv7bench::IntOption(argc, argv, "warehouses", 5));
  shape.Adjustments = std::max(1, qv7bench::IntOption(argc, argv, "adjustments", 1000));
  shape.Lines = std::max(1, qv7bench::IntOption(argc, argv, "lines", 10));
  const bool sync = qv7bench::IntOption(argc, argv, "sync", 0) != 0;
  // An array rather than a pointer to a literal, because mkdtemp writes the chosen name over the
  // X's.
  char pattern[] = "/tmp/qv7-adjustments-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("bench_adjustments");
    return 1;
  }
  const std::string path = pattern;
  // Declared outside the try block so that a failure caught below still reaches the clean-up and
  // the exit code.
  int result = 0;
  try {
    // Comes before any session or database is made, and is matched by StopEngineComponents at the
    // end.
    kestro::StartEngineComponents();
    // Named as the program names them, so that the look-up module finds them.
    // Owned by the engine's components once made, as the program's are.
    auto* session = new kestro::TKESTROSession;
    session->SetSessionName("mySession");
    session->SetPrivateDir(path);
    session->SetForceBufferFlush(sync);
    auto* database = new kestro::TKESTRODatabase;
    database->SetSessionName("mySession");
    database->SetDatabaseName("myDatabase");
    database->SetDirectory(path);
    database->Open();
    // The tables are made through the session and database names, so both must be set and the
    // database open by now.
    qv7::CreateAllTables({"mySession", "myDatabase"});
    const auto filling = std::chrono::steady_clock::now();
    FillAdjustments(*database, shape);
    std::printf("%d IHist rows over %d items in %d warehouses, %d adjustments of %d lines, written in %.0f ms\n",
                shape.History, shape.Items, shape.Warehouses, shape.Adjustments, shape.Lines,
                qv7bench::Milliseconds(filling));
    auto lookUps = std::make_unique<qv7::TdmLookUps>();
    long long values = 0;

    // Once each: the posting changes what it runs over.
    double appendMs = 0;
    {
      auto hist = OpenedAdj(*database, "IHist.DAT");
      const auto start = std::chrono::steady_clock::now();
      kestro::TTransaction transaction(*database, {"IHist"});
      // As many rows as there are adjustment lines, 10000 by default. Numbering goes on from
      // shape.History, so the new rows continue the fill's cycles instead of repeating its
      // document numbers.
      for (int n = 0; n < shape.Adjustments * shape.Lines; ++n)
        AppendAdjHistory(*hist, shape.History + n, shape);
      transaction.Commit();
      // Inside the timing, so the baseline includes writing out what the table still buffers.
      hist->FlushBuffers();
      appendMs = qv7bench::Milliseconds(start);
    }
    const auto posting = std::chrono::steady_clock::now();
    // Finding the unposted adjustments is timed together with posting them.
    const int posted = qv7::PostAdjustments(*database, qv7::UnpostedAdjustments(*database));
    const double postMs = qv7bench::Milliseconds(posting);
    // A wrong count fails the run through the exit code, but the rounds still go ahead and print
    // their figures.
    if (posted != shape.Adjustments) {
      std::fprintf(stderr, "bench_adjustments: %d of %d adjustments posted\n", posted, shape.Adjustments);
      result = 1;
    }

    const int rounds = std::max(1, qv7bench::IntOption(argc, argv, "rounds", 5));
    double scanBest = 1e300;
    qv7bench::TRoundRatios list, listAgain, historyOpened, historyAgain, item, exported, totals;
    long long itemRows = 0;
    std::size_t exportLines = 0;
    const bool totalsOnly = qv7bench::IntOption(argc, argv, "totals-only", 0) != 0;
    for (int round = 0; round < rounds; ++round) {
      // Taken in every round, even with --totals-only, because each window timed below is divided
      // by it.
      double scan = 0;
      {
        auto hist = OpenedAdj(*database, "IHist.DAT");
        scan = qv7bench::ScanEveryField(*hist, values);
        scanBest = std::min(scanBest, scan);
      }
      // A list opened and its grid window read, then shown again.
      const auto timeList = [&](auto makeTable, int rows, auto& opened, auto& again) {
        // Covers making and opening the table as well as reading its window. The second figure is
        // measured separately on the same table while it is still open.
        const auto start = std::chrono::steady_clock::now();
        auto table = makeTable();
        table->Open();
        values += qv7bench::ReadGridWindow(*table, rows);
        opened.Add(qv7bench::Milliseconds(start), scan);
        again.Add(qv7bench::ShowGridAgain(*table, rows, values), scan);
      };
      if (!totalsOnly) {
        timeList([&] { return qv7::AdjustmentListTable(*database, "tblIAdjust"); }, 12, list, listAgain);
        timeList([&] { return qv7::InvHistTable(*database, "tblIHist"); }, 11, historyOpened, historyAgain);
      }
      if (!totalsOnly) {
        const auto start = std::chrono::steady_clock::now();
        auto history = qv7::InvHistTable(*database, "tblIHist");
        history->Open();
        qv7::TInvHistorySelection one;
        // The middle item, 12500 by default. The fill gives it 20 history rows and the baseline
        // append 2 more, out of more than 100000.
        one.ItemID = 10000 + shape.Items / 2;
        history->SetFilter(qv7::InvHistoryFilterText(one));
        history->SetFiltered(true);
        // Reset each round so that the printed count is that of one pass, not the sum of all.
        itemRows = 0;
        for (history->First(); !history->Eof(); history->Next(), ++itemRows)
          for (int i = 0; i < history->Fields().Count(); ++i)
            values += static_cast<long long>(history->Fields()[i]->AsString().size());
        item.Add(qv7bench::Milliseconds(start), scan);
      }
      if (!totalsOnly) {
        const auto start = std::chrono::steady_clock::now();
        auto history = qv7::InvHistTable(*database, "tblIHist");
        history->Open();
        qv7::TInvHistorySelection year;
        // The year of the odd-numbered rows, so about half the history passes the filter.
        year.Year = 2026;
        history->SetFilter(qv7::InvHistoryFilterText(year));
        history->SetFiltered(true);
        // Only the number of lines is kept; no file is written, so the figure leaves out disk
        // output.
        exportLines = qv7::ExportLines(*history, qv7::InvHistoryExportColumns(), ',').size();
        exported.Add(qv7bench::Milliseconds(start), scan);
      }
      {
        const auto start = std::chrono::steady_clock::now();
        // Not subject to totalsOnly: this is the one window that runs in every case.
        auto query = qv7::InvTotalsQuery(*database, "qryIBalance");
        query->Open();
        values += qv7bench::ReadGridWindow(*query, 12);
        totals.Add(qv7bench::Milliseconds(start), scan);
      }
    }
    std::printf(
        "%s; %s commits; posting and append once, then %d rounds of scans and windows, each window against "
        "its own round's scan (a loaded machine)\n",
        qv7bench::BuildDescription().c_str(), sync ? "synced" : "unsynced", rounds);
    const int width = 58;
    qv7bench::PrintRatioHead(width);
    qv7bench::PrintReference(width, "IHist rows of the adjustments appended, one transaction", appendMs);
    // The target stands only in the label, whereas the windows below pass theirs as a number.
    qv7bench::PrintRatio(width, "adjustments posted (target 10x)", postMs, appendMs);
    qv7bench::PrintRoundRatioHead(width);
    qv7bench::PrintReference(width, "IHist scan, every field read (best)", scanBest);
    const auto printTimed = [width](const char* what, const qv7bench::TRoundRatios& timed, double target) {
      // With --totals-only six of the seven series stay empty, and their lines are left out.
      if (!timed.Empty())
        qv7bench::PrintRoundRatio(width, what, timed, target);
    };
    // Targets are shares of a scan: at 0.5, a round whose scan took 80 ms allows 40 ms.
    printTimed("adjustment list opened, 12 rows read", list, 0.5);
    printTimed("adjustment list shown again on its kept table", listAgain, 0.1);
    printTimed("history opened, 11 rows read", historyOpened, 0.5);
    printTimed("history shown again on its kept table", historyAgain, 0.1);
    printTimed("history filtered to one item, every row read", item, 0.2);
    printTimed("history of one year exported (lines made)", exported, 4);
    printTimed("totals opened on every balance, 12 rows read", totals, 0.5);
    std::printf("(%lld rows of the item, %zu export lines)\n", itemRows, exportLines);
    // Released by hand while the database is still open; left to the end of the block, it would
    // outlive the engine's shutdown.
    lookUps.reset();
    database->Close();
    kestro::StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_adjustments: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  // Runs after success and after a caught exception alike. The error_code form reports failure
  // without throwing, so leftover files do not alter the result.
  std::filesystem::remove_all(path, ignored);
  return result;
}
