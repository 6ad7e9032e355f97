// The same invoice workload on this engine and on SQLite in one run: bulk
// load in one transaction, appends in transactions of 100, point lookups by
// each index, ranges of about 20 rows by the compound index, a full scan in
// index order, filtered counts (an indexed equality, a narrow date range, an
// indexed equality AND an unindexed condition: the engine's filters against
// SQLite's WHERE on the same indexes; a word of the description: the
// engine's word index against an FTS5 index of SQLite kept by triggers, so
// both sides keep a word index through every write), updates of a non-key
// field on 10% of the rows, deletes of 5% (--delete-percent) and the deleted rows added back
// (into the room the deletes freed), each timed on both sides with
// the ratios printed. The engine commits through its rollback journal;
// SQLite runs in three columns, its rollback journal (journal_mode=DELETE),
// its WAL, and no journal, each at the synchronous level of the engine's
// flush setting. Both sides get the same rows, the same cache budget and
// exclusive access; the engine's peak heap is printed against the budget,
// with the file pages its read mappings held resident.
// Then the shared-access run: 1 and 4 processes on one table, each with
// its own engine (shared opens) or SQLite connection (normal locking, a
// busy timeout), appending in transactions of 10, looking up by primary key
// and updating single records, with operations per second and each
// process's share. The settings are printed with the figures; a debug or
// sanitizer build is refused. Run by hand:
//
//   bench_engine_vs_sqlite [--rows=N[,N...]] [--sync] [--cache-mib=M] [--dir=PATH]
//                          [--shared-rows=N] [--shared-seconds=S] [--no-shared | --shared-only]
//                          [--engine-only] [--probes=N] [--count-rounds=R] [--phases=P[,P...]]
//                          [--delete-percent=P]
//
// Defaults: 100000 and 1000000 rows, no fsync, 64 MiB of cache per side;
// the shared run over 100000 rows, 2 seconds per figure; 200000 point
// lookups by each index (--probes; at most the rows): fewer make a phase
// of a few tens of milliseconds, which swings with the machine's load. --engine-only
// runs the engine's phases alone (no SQLite, no shared run), for profiling;
// each engine phase's monotonic start and end go to standard error, for
// perf record -k monotonic and perf report --time. --count-rounds runs the
// filtered-count probes R times on every side (a longer phase to profile);
// the figures stay per count. --phases runs, after the bulk load, only the
// phases whose names begin with one of the words given (e.g. --phases=deletes
// or --phases=appends,updates): a shorter loop while working on one figure.
// --delete-percent deletes that share of the invoices instead of 5%.
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"

namespace {

using kestro::TDataCursor;

// --- The workload ------------------------------------------------------------

struct TInvoice {
  std::int32_t InvoiceNo = 0;
  std::int32_t CustomerNo = 0;
  std::int32_t InvoiceDate = 0;  // day number
  std::int32_t DueDate = 0;
  char Description[41] = {};
  double Amount = 0;
  double Tax = 0;
  std::int16_t Status = 0;
  char Reference[21] = {};
  char Notes[31] = {};
};

constexpr std::int32_t kFirstDay = 738000;  // early 2021
constexpr std::int32_t kDaySpan = 2000;
constexpr std::int32_t kInvoicesPerCustomer = 200;
constexpr std::int32_t kRangeDays = 200;  // about 20 invoices of one customer
constexpr int kTransactionSize = 100;
// The appends phase's name: the runs left without it are told by it too.
constexpr const char* kAppendsPhase = "appends, transactions of 100";
// The deletes' phase name begins so (then the share deleted).
constexpr const char* kDeletesPhase = "deletes";
// The goods a description names: each word on about one row in 40.
constexpr const char* kGoods[] = {"bolts",   "nuts",   "washers", "screws", "rivets",  "hinges", "brackets", "clamps",
                                  "springs", "gears",  "pulleys", "chains", "cables",  "hooks",  "pins",     "shafts",
                                  "valves",  "pipes",  "fittings", "seals", "gaskets", "filters", "belts",   "rollers",
                                  "wheels",  "levers", "knobs",   "handles", "panels", "frames", "rails",    "plates",
                                  "tubes",   "rods",   "bearings", "bushings", "studs", "anchors", "collars", "keys"};
constexpr std::size_t kGoodsCount = std::size(kGoods);

// A day number of the engine (1 = 0001-01-01) as a date constant of the
// filter language ('yyyy-mm-dd').
std::string DateText(std::int32_t day) {
  using namespace std::chrono;
  constexpr std::int32_t kDaysBeforeUnixEpoch = 719162;
  const year_month_day ymd{sys_days{days{day - 1 - kDaysBeforeUnixEpoch}}};
  char text[16];
  std::snprintf(text, sizeof text, "'%04d-%02u-%02u'", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
  return text;
}

struct TSettings {
  std::vector<std::int64_t> Sizes = {100000, 1000000};
  bool Sync = false;
  std::int64_t CacheMiB = 64;
  std::string Directory;
  bool Shared = true;
  std::int32_t SharedRows = 100000;
  std::int32_t SharedSeconds = 2;
  bool EngineOnly = false;  // the engine's phases alone, for profiling
  std::int64_t Probes = 200000;  // point lookups per index
  std::int64_t DeletePercent = 5;  // of all invoices
  std::int64_t CountRounds = 1;  // rounds of the filtered-count probes, for profiling
  std::vector<std::string> Phases;  // name prefixes of the phases to run after the load; empty: all
};

struct TWorkload {
  std::int64_t Rows = 0;
  std::vector<TInvoice> Load;     // bulk loaded
  std::vector<TInvoice> Appends;  // 10% more, in transactions of 100
  std::vector<std::int32_t> PrimaryProbes;
  std::vector<std::pair<std::int32_t, std::int32_t>> CompoundProbes;
  std::vector<std::int32_t> DateProbes;
  std::vector<std::pair<std::int32_t, std::int32_t>> Ranges;  // customer, first day
  std::vector<std::int32_t> Updates;                          // invoice numbers, 10%
  std::vector<std::int32_t> Deletes;                          // invoice numbers, 5%
};

TInvoice MakeInvoice(std::int32_t number, std::int32_t customers, std::mt19937_64& random) {
  TInvoice v;
  v.InvoiceNo = number;
  v.CustomerNo = 1 + static_cast<std::int32_t>(random() % std::uint64_t(customers));
  v.InvoiceDate = kFirstDay + static_cast<std::int32_t>(random() % kDaySpan);
  v.DueDate = v.InvoiceDate + 30;
  std::snprintf(v.Description, sizeof v.Description, "Goods, %s, order %08d", kGoods[std::size_t(number) % kGoodsCount],
                number);
  v.Amount = double(random() % 1000000) / 100.0;
  v.Tax = v.Amount * 0.2;
  v.Status = static_cast<std::int16_t>(random() % 3);
  std::snprintf(v.Reference, sizeof v.Reference, "REF-%010d", number * 7);
  std::snprintf(v.Notes, sizeof v.Notes, "net 30 days");
  return v;
}

TWorkload MakeWorkload(std::int64_t rows, std::int64_t lookups, std::int64_t deletePercent) {
  TWorkload w;
  w.Rows = rows;
  std::mt19937_64 random(20261212);
  const std::int32_t customers = std::max<std::int32_t>(1, static_cast<std::int32_t>(rows / kInvoicesPerCustomer));
  for (std::int64_t i = 1; i <= rows; ++i)
    w.Load.push_back(MakeInvoice(static_cast<std::int32_t>(i), customers, random));
  const std::int64_t appends = rows / 10;
  for (std::int64_t i = 1; i <= appends; ++i)
    w.Appends.push_back(MakeInvoice(static_cast<std::int32_t>(rows + i), customers, random));
  const std::int64_t total = rows + appends;
  auto anyInvoice = [&]() -> const TInvoice& {
    const std::int64_t i = static_cast<std::int64_t>(random() % std::uint64_t(total));
    return i < rows ? w.Load[std::size_t(i)] : w.Appends[std::size_t(i - rows)];
  };
  const std::int64_t probes = std::min<std::int64_t>(total, lookups);
  for (std::int64_t i = 0; i < probes; ++i) {
    w.PrimaryProbes.push_back(anyInvoice().InvoiceNo);
    const TInvoice& c = anyInvoice();
    w.CompoundProbes.emplace_back(c.CustomerNo, c.InvoiceDate);
    w.DateProbes.push_back(anyInvoice().InvoiceDate);
  }
  for (int i = 0; i < 2000; ++i)
    w.Ranges.emplace_back(1 + static_cast<std::int32_t>(random() % std::uint64_t(customers)),
                          kFirstDay + static_cast<std::int32_t>(random() % (kDaySpan - kRangeDays)));
  std::vector<std::int32_t> numbers(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < numbers.size(); ++i)
    numbers[i] = static_cast<std::int32_t>(i + 1);
  std::shuffle(numbers.begin(), numbers.end(), random);
  w.Updates.assign(numbers.begin(), numbers.begin() + total / 10);
  std::shuffle(numbers.begin(), numbers.end(), random);
  w.Deletes.assign(numbers.begin(), numbers.begin() + total * deletePercent / 100);
  return w;
}

// What each phase found, compared between the two sides.
struct TResults {
  std::int64_t Found = 0;
  double Sum = 0;
};

using TClock = std::chrono::steady_clock;

double MillisecondsOf(const std::function<void()>& body) {
  const auto start = TClock::now();
  body();
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// --- The engine's memory -------------------------------------------------------

// How far the engine's heap may go above its cache budget: the tables'
// definitions, cursors, key buffers, a commit's journal image.
constexpr int kMemoryOverheadMiB = 16;

// The heap in use less SQLite's own allocations: what the engine holds, on
// top of what the run held before.
std::int64_t HeapOutsideSqlite() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<std::int64_t>(m.uordblks + m.hblkhd) - sqlite3_memory_used();
}

// The reading walks malloc's free lists, which takes milliseconds on a big
// heap: it is taken at every 16th commit only, and the time it takes is kept
// apart so that the phase that asked for it is not charged for it.
struct TMemoryMeter {
  std::int64_t Baseline = 0;
  std::int64_t Peak = 0;
  std::int64_t PhasePeak = 0;  // since the phase began
  double SpentMs = 0;
  std::int64_t FileBaseline = 0;
  std::int64_t FilePeak = 0;  // file pages mapped in and resident
};
TMemoryMeter gMemory;
// Whether each engine phase's monotonic start and end go to standard error
// (--engine-only, for profiling).
bool gPhaseStamps = false;

// File pages mapped into the process and resident (the engine reads its
// files through read-only mappings): the kernel's file cache, which pread
// would copy from too, shared with every reader and given back under memory
// pressure. Printed beside the heap, not counted against the budget.
std::int64_t ResidentFilePages() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr)
    return 0;
  char line[256];
  long long kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "RssFile: %lld kB", &kib) == 1)
      break;
  std::fclose(status);
  return static_cast<std::int64_t>(kib) * 1024;
}

void StartMemory() {
  gMemory = TMemoryMeter{};
  gMemory.Baseline = HeapOutsideSqlite();
  gMemory.FileBaseline = ResidentFilePages();
}
void MeasureMemory() {
  const auto start = std::chrono::steady_clock::now();
  const std::int64_t now = HeapOutsideSqlite() - gMemory.Baseline;
  gMemory.Peak = std::max(gMemory.Peak, now);
  gMemory.PhasePeak = std::max(gMemory.PhasePeak, now);
  gMemory.FilePeak = std::max(gMemory.FilePeak, ResidentFilePages() - gMemory.FileBaseline);
  gMemory.SpentMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// --- SQLite --------------------------------------------------------------------

// SQLite's three ways of committing: its rollback journal, its write-ahead
// log, and no journal at all (not crash-safe; kept for comparison).
enum class TJournal { Rollback, Wal, None };
constexpr TJournal kJournals[] = {TJournal::Rollback, TJournal::Wal, TJournal::None};
constexpr std::size_t kJournalCount = std::size(kJournals);

const char* JournalPragma(TJournal journal) {
  switch (journal) {
    case TJournal::Rollback: return "DELETE";
    case TJournal::Wal: return "WAL";
    case TJournal::None: break;
  }
  return "OFF";
}

// How a SQLite side opens its file: Shared leaves the normal locking mode
// with a busy timeout (several processes on one file), else the connection
// keeps its locks (locking_mode=EXCLUSIVE); Create makes the schema.
struct TSqliteOpen {
  TJournal Journal = TJournal::Rollback;
  bool Shared = false;
  bool Create = true;
};

constexpr int kBusyTimeoutMs = 10000;

class TSqliteSide {
public:
  // The synchronous level follows the engine's flush setting: FULL when the
  // engine flushes its commits (--sync), OFF when it does not.
  TSqliteSide(const std::string& file, const TSettings& settings, const TSqliteOpen& how) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open failed");
    if (how.Shared)
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA cache_size=-" + std::to_string(settings.CacheMiB * 1024));
    if (!how.Shared)
      Exec("PRAGMA locking_mode=EXCLUSIVE");
    Exec(std::string("PRAGMA journal_mode=") + JournalPragma(how.Journal));
    Exec(settings.Sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    if (how.Create)
      CreateSchema();
    insert_ = Prepare("INSERT INTO invoice VALUES(?,?,?,?,?,?,?,?,?,?)");
    byNumber_ = Prepare("SELECT * FROM invoice WHERE invoice_no=?");
    byCompound_ = Prepare(
        "SELECT * FROM invoice WHERE customer_no=? AND invoice_date=? ORDER BY customer_no, invoice_date LIMIT 1");
    byDate_ = Prepare("SELECT * FROM invoice WHERE invoice_date=? ORDER BY invoice_date LIMIT 1");
    range_ = Prepare(
        "SELECT * FROM invoice WHERE customer_no=? AND invoice_date BETWEEN ? AND ? ORDER BY customer_no, "
        "invoice_date");
    scan_ = Prepare("SELECT * FROM invoice ORDER BY customer_no, invoice_date");
    countCustomer_ = Prepare("SELECT COUNT(*) FROM invoice WHERE customer_no=?");
    countDates_ = Prepare("SELECT COUNT(*) FROM invoice WHERE invoice_date BETWEEN ? AND ?");
    countCustomerStatus_ = Prepare("SELECT COUNT(*) FROM invoice WHERE customer_no=? AND status=1");
    countWord_ = Prepare("SELECT COUNT(*) FROM invoice_words WHERE invoice_words MATCH ?");
    update_ = Prepare("UPDATE invoice SET notes=? WHERE invoice_no=?");
    delete_ = Prepare("DELETE FROM invoice WHERE invoice_no=?");
  }
  ~TSqliteSide() {
    for (sqlite3_stmt* s : {insert_, byNumber_, byCompound_, byDate_, range_, scan_, countCustomer_, countDates_,
                            countCustomerStatus_, countWord_, update_, delete_})
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  TSqliteSide(const TSqliteSide&) = delete;
  TSqliteSide& operator=(const TSqliteSide&) = delete;

  // A write transaction takes the write lock at its start, so that two
  // processes never both hold a read lock and wait for each other's
  // upgrade (which SQLite answers with SQLITE_BUSY at once).
  void Begin() { Exec("BEGIN IMMEDIATE"); }
  void Commit() { Exec("COMMIT"); }
  void Rollback() {
    if (!sqlite3_get_autocommit(db_))
      Exec("ROLLBACK");
  }

  void Insert(const TInvoice& v) {
    sqlite3_bind_int(insert_, 1, v.InvoiceNo);
    sqlite3_bind_int(insert_, 2, v.CustomerNo);
    sqlite3_bind_int(insert_, 3, v.InvoiceDate);
    sqlite3_bind_int(insert_, 4, v.DueDate);
    sqlite3_bind_text(insert_, 5, v.Description, -1, SQLITE_STATIC);
    sqlite3_bind_double(insert_, 6, v.Amount);
    sqlite3_bind_double(insert_, 7, v.Tax);
    sqlite3_bind_int(insert_, 8, v.Status);
    sqlite3_bind_text(insert_, 9, v.Reference, -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_, 10, v.Notes, -1, SQLITE_STATIC);
    StepDone(insert_);
  }

  // Each query reads every column of the rows it returns.
  TResults ByNumber(std::int32_t n) {
    sqlite3_bind_int(byNumber_, 1, n);
    return Rows(byNumber_);
  }
  TResults ByCompound(std::int32_t customer, std::int32_t date) {
    sqlite3_bind_int(byCompound_, 1, customer);
    sqlite3_bind_int(byCompound_, 2, date);
    return Rows(byCompound_);
  }
  TResults ByDate(std::int32_t date) {
    sqlite3_bind_int(byDate_, 1, date);
    return Rows(byDate_);
  }
  TResults Range(std::int32_t customer, std::int32_t first, std::int32_t last) {
    sqlite3_bind_int(range_, 1, customer);
    sqlite3_bind_int(range_, 2, first);
    sqlite3_bind_int(range_, 3, last);
    return Rows(range_);
  }
  TResults Scan() { return Rows(scan_); }
  // Filtered counts: Found is the count.
  TResults CountCustomer(std::int32_t customer) {
    sqlite3_bind_int(countCustomer_, 1, customer);
    return Count(countCustomer_);
  }
  TResults CountDates(std::int32_t first, std::int32_t last) {
    sqlite3_bind_int(countDates_, 1, first);
    sqlite3_bind_int(countDates_, 2, last);
    return Count(countDates_);
  }
  TResults CountCustomerStatus(std::int32_t customer) {
    sqlite3_bind_int(countCustomerStatus_, 1, customer);
    return Count(countCustomerStatus_);
  }
  TResults CountWord(const char* word) {
    sqlite3_bind_text(countWord_, 1, word, -1, SQLITE_STATIC);
    return Count(countWord_);
  }
  void Update(std::int32_t n, const char* notes) {
    sqlite3_bind_text(update_, 1, notes, -1, SQLITE_STATIC);
    sqlite3_bind_int(update_, 2, n);
    StepDone(update_);
  }
  // One record in a transaction of its own.
  void UpdateOne(std::int32_t n, const char* notes) {
    Begin();
    Update(n, notes);
    Commit();
  }
  void Delete(std::int32_t n) {
    sqlite3_bind_int(delete_, 1, n);
    StepDone(delete_);
  }

private:
  void CreateSchema() {
    Exec(
        "CREATE TABLE invoice(invoice_no INTEGER PRIMARY KEY, customer_no INTEGER, invoice_date INTEGER, "
        "due_date INTEGER, description TEXT, amount REAL, tax REAL, status INTEGER, reference TEXT, notes TEXT)");
    Exec("CREATE INDEX by_customer_date ON invoice(customer_no, invoice_date)");
    Exec("CREATE INDEX by_date ON invoice(invoice_date)");
    // The word index of the descriptions, kept by the writes as the
    // engine's is.
    Exec("CREATE VIRTUAL TABLE invoice_words USING fts5(description, content='invoice', content_rowid='invoice_no')");
    Exec(
        "CREATE TRIGGER invoice_words_insert AFTER INSERT ON invoice BEGIN "
        "INSERT INTO invoice_words(rowid, description) VALUES (new.invoice_no, new.description); END");
    Exec(
        "CREATE TRIGGER invoice_words_delete AFTER DELETE ON invoice BEGIN "
        "INSERT INTO invoice_words(invoice_words, rowid, description) VALUES ('delete', old.invoice_no, "
        "old.description); END");
    Exec(
        "CREATE TRIGGER invoice_words_update AFTER UPDATE OF description ON invoice BEGIN "
        "INSERT INTO invoice_words(invoice_words, rowid, description) VALUES ('delete', old.invoice_no, "
        "old.description); INSERT INTO invoice_words(rowid, description) VALUES (new.invoice_no, new.description); "
        "END");
  }
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string text = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + text);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    return s;
  }
  void StepDone(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) {
      const std::string text = sqlite3_errmsg(db_);
      sqlite3_reset(s);
      throw std::runtime_error("sqlite: " + text);
    }
    sqlite3_reset(s);
  }
  TResults Count(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_ROW)
      throw std::runtime_error(sqlite3_errmsg(db_));
    TResults r;
    r.Found = sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return r;
  }
  TResults Rows(sqlite3_stmt* s) {
    TResults r;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      ++r.Found;
      for (int c = 0; c < 10; ++c)
        (void)sqlite3_column_value(s, c);
      r.Sum += sqlite3_column_double(s, 5);
      (void)sqlite3_column_text(s, 4);
      (void)sqlite3_column_text(s, 9);
    }
    if (rc != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(s);
    return r;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* byNumber_ = nullptr;
  sqlite3_stmt* byCompound_ = nullptr;
  sqlite3_stmt* byDate_ = nullptr;
  sqlite3_stmt* countCustomer_ = nullptr;
  sqlite3_stmt* countDates_ = nullptr;
  sqlite3_stmt* countCustomerStatus_ = nullptr;
  sqlite3_stmt* countWord_ = nullptr;
  sqlite3_stmt* range_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

// --- This engine -------------------------------------------------------------------

enum : std::int32_t {
  fInvoiceNo = 1,
  fCustomerNo,
  fInvoiceDate,
  fDueDate,
  fDescription,
  fAmount,
  fTax,
  fStatus,
  fReference,
  fNotes
};
constexpr std::uint8_t kPrimaryIndex = 0;
constexpr std::uint8_t kCompoundIndex = 1;
constexpr std::uint8_t kDateIndex = 2;

// How the engine side opens its table: Shared opens it as several
// workstations on one folder do (per-operation locks and change checks,
// lock waits as long as SQLite's busy timeout), else through an exclusive
// cursor; Create makes the table.
struct TEngineOpen {
  bool Shared = false;
  bool Create = true;
};

class TEngineSide {
public:
  TEngineSide(const std::string& path, const TSettings& settings, const TEngineOpen& how = {}) {
    previous_ = kestro::GetDataEngine();
    kestro::SetDataEngine(&engine_);
    kestro::TEngineSettings& s = engine_.Settings;
    // The cache budget split between the data and index files as SQLite's
    // one page cache holds both.
    const std::int64_t half = settings.CacheMiB * 1024 * 1024 / 2;
    s.MaxTableDataBufferSize = static_cast<std::int32_t>(std::min<std::int64_t>(half, INT32_MAX));
    s.MaxTableIndexBufferSize = static_cast<std::int32_t>(std::min<std::int64_t>(half, INT32_MAX));
    s.MaxTableDataBufferCount = 1 << 24;
    s.MaxTableIndexBufferCount = 1 << 24;
    if (how.Shared) {
      // Table locks: 1 ms apart for as long as SQLite's busy timeout.
      s.TableReadLockRetryCount = s.TableWriteLockRetryCount = s.TableTransLockRetryCount = kBusyTimeoutMs;
      s.TableReadLockWaitTime = s.TableWriteLockWaitTime = s.TableTransLockWaitTime = 1;
    }
    engine_.Activate(s.LockFileName);
    session_ = engine_.CreateSession();
    session_->SetForceBufferFlush(settings.Sync);
    if (how.Shared) {
      session_->SetLockRetryCount(200);
      session_->SetLockWaitTime(50);
    }
    directory_ = session_->OpenDataDirectory("Bench", path, false);
    sync_ = settings.Sync;
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("invoice");
    cursor_->Exclusive = !how.Shared;
    if (how.Create)
      CreateTable();
    cursor_->OpenCursor();
    record_ = cursor_->NewRecordBuffer();
    values_ = cursor_->NewRecordBuffer();
  }
  ~TEngineSide() {
    cursor_.reset();
    engine_.FreeAllSessions();
    engine_.Deactivate();
    kestro::SetDataEngine(previous_);
  }
  TEngineSide(const TEngineSide&) = delete;
  TEngineSide& operator=(const TEngineSide&) = delete;

  std::int32_t RecordSize() const { return cursor_->GetRecordSize(); }
  void Begin() { directory_->StartTransaction(); }
  // The memory a transaction holds is read before its commit.
  void Commit() {
    if (commits_++ % 16 == 0)
      MeasureMemory();
    directory_->CommitTransaction({.Flush = sync_});
  }
  void Rollback() {
    if (directory_->InTransaction())
      directory_->RollbackTransaction();
  }

private:
  void CreateTable() {

    std::vector<kestro::TFieldDefinition> fields;
    auto add = [&](const char* name, std::uint8_t type, std::uint16_t size = 0) {
      kestro::TFieldDefinition d{};
      d.FieldNo = static_cast<std::int16_t>(fields.size() + 1);
      d.Name.Assign(name);
      d.DataType = type;
      d.Size = size;
      fields.push_back(d);
    };
    add("InvoiceNo", kestro::dtInteger);
    add("CustomerNo", kestro::dtInteger);
    add("InvoiceDate", kestro::dtDate);
    add("DueDate", kestro::dtDate);
    add("Description", kestro::dtString, 40);
    add("Amount", kestro::dtFloat);
    add("Tax", kestro::dtFloat);
    add("Status", kestro::dtSmallInt);
    add("Reference", kestro::dtString, 20);
    add("Notes", kestro::dtString, 30);
    kestro::TIndexDefinition indexes[kestro::kIndexSlotCount] = {};
    indexes[0].FieldNumbers[0] = fInvoiceNo;
    indexes[1].Name.Assign("ByCustomerDate");
    indexes[1].FieldNumbers[0] = fCustomerNo;
    indexes[1].FieldNumbers[1] = fInvoiceDate;
    indexes[2].Name.Assign("ByDate");
    indexes[2].FieldNumbers[0] = fInvoiceDate;
    indexes[kestro::kTextIndexSlot].FieldNumbers[0] = fDescription;
    kestro::TCreateTableOptions options;
    options.IndexPageSize = 4096;
    cursor_->CreateTable(options, static_cast<std::int32_t>(fields.size()), fields.data(), 2, indexes);
  }

public:

  void Insert(const TInvoice& v) {
    std::uint8_t* r = record_.data();
    cursor_->ClearRecordBuffer(r);
    cursor_->SetFieldData(fInvoiceNo, r, &v.InvoiceNo);
    cursor_->SetFieldData(fCustomerNo, r, &v.CustomerNo);
    cursor_->SetFieldData(fInvoiceDate, r, &v.InvoiceDate);
    cursor_->SetFieldData(fDueDate, r, &v.DueDate);
    cursor_->SetFieldData(fDescription, r, v.Description);
    cursor_->SetFieldData(fAmount, r, &v.Amount);
    cursor_->SetFieldData(fTax, r, &v.Tax);
    cursor_->SetFieldData(fStatus, r, &v.Status);
    cursor_->SetFieldData(fReference, r, v.Reference);
    cursor_->SetFieldData(fNotes, r, v.Notes);
    cursor_->AppendRecord(r, {.ResyncAfter = false});
  }

  void UseIndex(std::uint8_t index) { cursor_->SetIndexNumber(index); }

  TResults ByNumber(std::int32_t n) {
    SetValue(fInvoiceNo, &n);
    return FindOne(0);
  }
  TResults ByCompound(std::int32_t customer, std::int32_t date) {
    SetValue(fCustomerNo, &customer);
    SetValue(fInvoiceDate, &date);
    return FindOne(2);
  }
  TResults ByDate(std::int32_t date) {
    SetValue(fInvoiceDate, &date);
    return FindOne(1);
  }
  TResults Range(std::int32_t customer, std::int32_t first, std::int32_t last) {
    std::vector<std::uint8_t> end = cursor_->NewRecordBuffer();
    SetValue(fCustomerNo, &customer);
    SetValue(fInvoiceDate, &first);
    cursor_->SetFieldData(fCustomerNo, end.data(), &customer);
    cursor_->SetFieldData(fInvoiceDate, end.data(), &last);
    cursor_->SetRange(false, values_.data(), 0, end.data(), 0);
    TResults r = Walk();
    return r;
  }
  void EndRanges() { cursor_->ResetRange(); }
  TResults Scan() { return Walk(); }

  // The records a filter text lets through, as a dataset's filter counts
  // them: added, activated (the bitmaps built), counted and dropped.
  TResults CountFiltered(const std::string& text) {
    kestro::TFilter* filter = cursor_->AddFilter(nullptr, text, nullptr, nullptr, kestro::TFilterOptions{});
    cursor_->ActivateFilter(filter);
    TResults r;
    r.Found = cursor_->GetRecordCount();
    cursor_->DropFilter(filter);
    return r;
  }

  void Update(std::int32_t n, const char* notes) {
    SetValue(fInvoiceNo, &n);
    if (!cursor_->Find(false, values_.data(), record_.data(), 0, false, 0))
      throw std::runtime_error("engine: no invoice to update");
    if (cursor_->GetCurRecord(record_.data(), true) != 0)
      throw std::runtime_error("engine: the invoice to update cannot be read for the edit");
    cursor_->SetFieldData(fNotes, record_.data(), notes);
    cursor_->ModifyRecord(record_.data(), {.ResyncAfter = false});
  }
  // One record in the implicit transaction of its edit.
  void UpdateOne(std::int32_t n, const char* notes) { Update(n, notes); }
  void Delete(std::int32_t n) {
    SetValue(fInvoiceNo, &n);
    if (!cursor_->Find(false, values_.data(), record_.data(), 0, false, 0))
      throw std::runtime_error("engine: no invoice to delete");
    cursor_->DeleteRecord(record_.data(), false);
  }
  std::int32_t Count() const { return cursor_->GetTableRecordCount(); }

private:
  void SetValue(std::int32_t field, const void* value) { cursor_->SetFieldData(field, values_.data(), value); }

  // The record is read whole: every field the other side reads.
  void Consume(TResults& r) {
    double amount = 0;
    cursor_->GetFieldData(fAmount, record_.data(), &amount);
    r.Sum += amount;
    ++r.Found;
  }
  TResults FindOne(std::int32_t fieldCount) {
    TResults r;
    if (cursor_->Find(false, values_.data(), record_.data(), 0, false, fieldCount))
      Consume(r);
    return r;
  }
  TResults Walk() {
    TResults r;
    cursor_->SetToBegin();
    while (cursor_->GetNextRecord(record_.data()) == 0)
      Consume(r);
    return r;
  }

  kestro::TDataEngine engine_;
  kestro::TDataEngine* previous_ = nullptr;
  kestro::TDataSession* session_ = nullptr;
  kestro::TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<std::uint8_t> record_;
  std::vector<std::uint8_t> values_;
  bool sync_ = false;
  std::int64_t commits_ = 0;
};

// --- The run ------------------------------------------------------------------------

struct TLine {
  std::string Name;
  std::int64_t Count = 0;
  double EngineMs = 0;
  double SqliteMs[kJournalCount] = {};
  double EngineMiB = 0;  // the engine's peak heap in the phase
  bool Agree = true;
  bool Ran = true;  // false: left out by --phases
};

// The name prefixes of --phases; empty runs every phase.
std::vector<std::string> gPhases;

bool PhaseChosen(const std::string& name) {
  if (gPhases.empty() || name.rfind("bulk load", 0) == 0)
    return true;
  return std::any_of(gPhases.begin(), gPhases.end(), [&](const std::string& p) { return name.rfind(p, 0) == 0; });
}

// The SQLite sides of a run, one per journal mode.
using TSqliteSides = std::array<std::unique_ptr<TSqliteSide>, kJournalCount>;

// Runs Body on each side (the engine first, then SQLite in each journal
// mode), timing each and checking that they found the same rows.
template <typename FE, typename FS>
TLine Phase(const std::string& name, std::int64_t count, TSqliteSides& sqlite, FE&& engineBody, FS&& sqliteBody) {
  TLine line;
  line.Name = name;
  line.Count = count;
  if (!PhaseChosen(name)) {
    line.Ran = false;
    return line;
  }
  TResults e;
  const double metered = gMemory.SpentMs;
  gMemory.PhasePeak = 0;
  // The clock perf takes with -k monotonic: a profile of one phase is the
  // report between these two stamps (perf report --time FROM,TO).
  const auto stamp = [] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  const double from = stamp();
  line.EngineMs = MillisecondsOf([&] { e = engineBody(); }) - (gMemory.SpentMs - metered);
  if (gPhaseStamps)
    std::fprintf(stderr, "engine phase %s: monotonic %.6f,%.6f\n", name.c_str(), from, stamp());
  MeasureMemory();
  line.EngineMiB = double(gMemory.PhasePeak) / (1024.0 * 1024.0);
  for (std::size_t j = 0; j < kJournalCount; ++j) {
    if (!sqlite[j])
      continue;  // --engine-only
    TResults s;
    line.SqliteMs[j] = MillisecondsOf([&] { s = sqliteBody(*sqlite[j]); });
    const bool agree = e.Found == s.Found && std::abs(e.Sum - s.Sum) <= 1e-6 * std::max(1.0, std::abs(s.Sum));
    if (!agree)
      std::fprintf(stderr, "  %s: engine found %lld rows (sum %.2f), SQLite (%s) %lld (sum %.2f)\n", name.c_str(),
                   static_cast<long long>(e.Found), e.Sum, JournalPragma(kJournals[j]),
                   static_cast<long long>(s.Found), s.Sum);
    line.Agree = line.Agree && agree;
  }
  return line;
}

// Writes in transactions of Size: Each(i) for every item.
template <typename Side>
TResults InTransactions(Side& side, std::size_t items, std::size_t size, const std::function<void(std::size_t)>& each) {
  for (std::size_t i = 0; i < items; i += size) {
    side.Begin();
    for (std::size_t j = i; j < std::min(items, i + size); ++j)
      each(j);
    side.Commit();
  }
  return TResults{static_cast<std::int64_t>(items), 0};
}

// The sum of what each probe found.
template <typename Probes, typename Probe>
TResults Total(const Probes& probes, Probe&& probe) {
  TResults total;
  for (const auto& p : probes) {
    const TResults r = probe(p);
    total.Found += r.Found;
    total.Sum += r.Sum;
  }
  return total;
}

double Ratio(double engine, double other) { return other > 0 ? engine / other : 0.0; }

void RunSize(std::int64_t rows, const TSettings& settings, const std::string& base) {
  TWorkload w = MakeWorkload(rows, settings.Probes, settings.DeletePercent);
  // Without the appends (--phases) the invoices they add are not there:
  // the updates and deletes keep to the loaded ones, alike on every side.
  if (!PhaseChosen(kAppendsPhase)) {
    const auto appended = [rows](std::int32_t n) { return n > rows; };
    std::erase_if(w.Updates, appended);
    std::erase_if(w.Deletes, appended);
  }
  const std::string path = base + "/rows" + std::to_string(rows);
  std::filesystem::create_directories(path);
  std::vector<TLine> lines;
  std::int32_t recordSize = 0;
  std::int32_t engineCount = 0;
  StartMemory();
  {
    TEngineSide engine(path, settings);
    TSqliteSides sqlite;
    for (std::size_t j = 0; j < kJournalCount && !settings.EngineOnly; ++j)
      sqlite[j] = std::make_unique<TSqliteSide>(path + "/invoice-" + JournalPragma(kJournals[j]) + ".sqlite",
                                                settings, TSqliteOpen{.Journal = kJournals[j]});
    recordSize = engine.RecordSize();

    lines.push_back(Phase(
        "bulk load, 1 transaction", rows, sqlite,
        [&] {
      engine.Begin();
      for (const TInvoice& v : w.Load)
        engine.Insert(v);
      engine.Commit();
      return TResults{rows, 0};
        },
        [&](TSqliteSide& side) {
      side.Begin();
      for (const TInvoice& v : w.Load)
        side.Insert(v);
      side.Commit();
      return TResults{rows, 0};
    }));
    lines.push_back(Phase(
        kAppendsPhase, std::int64_t(w.Appends.size()), sqlite,
        [&] {
      return InTransactions(engine, w.Appends.size(), kTransactionSize,
                            [&](std::size_t i) { engine.Insert(w.Appends[i]); });
        },
        [&](TSqliteSide& side) {
      return InTransactions(side, w.Appends.size(), kTransactionSize,
                            [&](std::size_t i) { side.Insert(w.Appends[i]); });
    }));

    using TProbe = std::pair<std::int32_t, std::int32_t>;
    lines.push_back(Phase(
        "point lookups, primary key", std::int64_t(w.PrimaryProbes.size()), sqlite,
        [&] {
      engine.UseIndex(kPrimaryIndex);
      return Total(w.PrimaryProbes, [&](std::int32_t n) { return engine.ByNumber(n); });
        },
        [&](TSqliteSide& side) { return Total(w.PrimaryProbes, [&](std::int32_t n) { return side.ByNumber(n); }); }));
    lines.push_back(Phase(
        "point lookups, customer+date", std::int64_t(w.CompoundProbes.size()), sqlite,
        [&] {
      engine.UseIndex(kCompoundIndex);
      return Total(w.CompoundProbes, [&](const TProbe& p) { return engine.ByCompound(p.first, p.second); });
        },
        [&](TSqliteSide& side) {
      return Total(w.CompoundProbes, [&](const TProbe& p) { return side.ByCompound(p.first, p.second); });
    }));
    lines.push_back(Phase(
        "point lookups, date", std::int64_t(w.DateProbes.size()), sqlite,
        [&] {
      engine.UseIndex(kDateIndex);
      return Total(w.DateProbes, [&](std::int32_t d) { return engine.ByDate(d); });
        },
        [&](TSqliteSide& side) { return Total(w.DateProbes, [&](std::int32_t d) { return side.ByDate(d); }); }));
    lines.push_back(Phase(
        "ranges of ~20 rows, customer+date", std::int64_t(w.Ranges.size()), sqlite,
        [&] {
      engine.UseIndex(kCompoundIndex);
      const TResults total = Total(
          w.Ranges, [&](const TProbe& p) { return engine.Range(p.first, p.second, p.second + kRangeDays - 1); });
      engine.EndRanges();
      return total;
        },
        [&](TSqliteSide& side) {
      return Total(w.Ranges, [&](const TProbe& p) { return side.Range(p.first, p.second, p.second + kRangeDays - 1); });
    }));
    lines.push_back(Phase(
        "full scan, customer+date order", rows + std::int64_t(w.Appends.size()), sqlite,
        [&] {
      engine.UseIndex(kCompoundIndex);
      return engine.Scan();
        },
        [&](TSqliteSide& side) { return side.Scan(); }));

    // Filtered counts over the same probes on every side; Count(I, side)
    // and EngineCount(I) count for the I-th probe.
    constexpr std::size_t kCounts = 500;
    const std::size_t countRuns = kCounts * std::size_t(settings.CountRounds);
    auto counts = [&](const char* name, auto engineCount, auto sqliteCount) {
      lines.push_back(Phase(
          name, std::int64_t(countRuns), sqlite,
          [&] {
        engine.UseIndex(kPrimaryIndex);
        TResults total;
        for (std::size_t i = 0; i < countRuns; ++i)
          total.Found += engineCount(i % kCounts).Found;
        return total;
          },
          [&](TSqliteSide& side) {
        TResults total;
        for (std::size_t i = 0; i < countRuns; ++i)
          total.Found += sqliteCount(side, i % kCounts).Found;
        return total;
      }));
    };
    counts(
        "filtered count, customer = c",
        [&](std::size_t i) { return engine.CountFiltered("CustomerNo = " + std::to_string(w.Ranges[i].first)); },
        [&](TSqliteSide& side, std::size_t i) { return side.CountCustomer(w.Ranges[i].first); });
    counts(
        "filtered count, 3 days of dates",
        [&](std::size_t i) {
      const std::int32_t day = w.Ranges[i].second;
      return engine.CountFiltered("InvoiceDate BETWEEN " + DateText(day) + " AND " + DateText(day + 2));
        },
        [&](TSqliteSide& side, std::size_t i) { return side.CountDates(w.Ranges[i].second, w.Ranges[i].second + 2); });
    counts(
        "filtered count, customer AND status",
        [&](std::size_t i) {
      return engine.CountFiltered("CustomerNo = " + std::to_string(w.Ranges[i].first) + " AND Status = 1");
        },
        [&](TSqliteSide& side, std::size_t i) { return side.CountCustomerStatus(w.Ranges[i].first); });
    counts(
        "filtered count, word of description",
        [&](std::size_t i) {
      std::string text = "TEXTSEARCH('";
      text.append(kGoods[i % kGoodsCount]).append("' IN Description)");
      return engine.CountFiltered(text);
        },
        [&](TSqliteSide& side, std::size_t i) { return side.CountWord(kGoods[i % kGoodsCount]); });

    lines.push_back(Phase(
        "updates of notes, 10%, txn of 100", std::int64_t(w.Updates.size()), sqlite,
        [&] {
      engine.UseIndex(kPrimaryIndex);
      return InTransactions(engine, w.Updates.size(), kTransactionSize,
                            [&](std::size_t i) { engine.Update(w.Updates[i], "paid in full"); });
        },
        [&](TSqliteSide& side) {
      return InTransactions(side, w.Updates.size(), kTransactionSize,
                            [&](std::size_t i) { side.Update(w.Updates[i], "paid in full"); });
    }));
    lines.push_back(Phase(
        std::string(kDeletesPhase) + ", " + std::to_string(settings.DeletePercent) + "%, txn of 100",
        std::int64_t(w.Deletes.size()), sqlite,
        [&] {
      engine.UseIndex(kPrimaryIndex);
      return InTransactions(engine, w.Deletes.size(), kTransactionSize,
                            [&](std::size_t i) { engine.Delete(w.Deletes[i]); });
        },
        [&](TSqliteSide& side) {
      return InTransactions(side, w.Deletes.size(), kTransactionSize,
                            [&](std::size_t i) { side.Delete(w.Deletes[i]); });
    }));
    // The deleted invoices back, into the freed room: the work a delete
    // leaves for later (the engine's word removal, merges of SQLite's word
    // index) is done here, if not before.
    if (PhaseChosen(kDeletesPhase)) {
      const auto deleted = [&](std::size_t i) -> const TInvoice& {
        const std::int32_t n = w.Deletes[i];
        return n <= rows ? w.Load[std::size_t(n - 1)] : w.Appends[std::size_t(n - rows - 1)];
      };
      lines.push_back(Phase(
          "re-adds of the deleted, txn of 100", std::int64_t(w.Deletes.size()), sqlite,
          [&] {
        return InTransactions(engine, w.Deletes.size(), kTransactionSize,
                              [&](std::size_t i) { engine.Insert(deleted(i)); });
          },
          [&](TSqliteSide& side) {
        return InTransactions(side, w.Deletes.size(), kTransactionSize,
                              [&](std::size_t i) { side.Insert(deleted(i)); });
      }));
    }
    engineCount = engine.Count();
    MeasureMemory();
  }
  std::filesystem::remove_all(path);

  std::printf("\n%lld rows (engine record %d bytes; %d rows at the end)\n", static_cast<long long>(rows),
              recordSize, engineCount);
  std::printf("%-36s %8s %10s %10s %10s %10s %7s %7s %7s %10s\n", "operation", "count", "engine ms", "rbj ms",
              "wal ms", "none ms", "vs rbj", "vs wal", "vs none", "engine MiB");
  for (const TLine& l : lines) {
    if (!l.Ran)
      continue;
    std::printf("%-36s %8lld %10.1f %10.1f %10.1f %10.1f %7.2f %7.2f %7.2f %10.1f %s\n", l.Name.c_str(),
                static_cast<long long>(l.Count), l.EngineMs, l.SqliteMs[0], l.SqliteMs[1], l.SqliteMs[2],
                Ratio(l.EngineMs, l.SqliteMs[0]), Ratio(l.EngineMs, l.SqliteMs[1]), Ratio(l.EngineMs, l.SqliteMs[2]),
                l.EngineMiB, l.Agree ? "" : "RESULTS DIFFER");
  }
  const double mib = 1024.0 * 1024.0;
  const double budget = double(settings.CacheMiB);
  const double peak = double(gMemory.Peak) / mib;
  std::printf("engine memory: peak %.1f MiB of heap; cache budget %.0f MiB, bound %.0f MiB: %s\n", peak, budget,
              budget + kMemoryOverheadMiB,
              peak <= budget + kMemoryOverheadMiB ? "within" : "ABOVE THE BOUND");
  std::printf("engine files mapped for reading: at most %.1f MiB of their pages resident (the kernel's file cache, "
              "shared and reclaimable; not heap)\n",
              double(gMemory.FilePeak) / mib);
}

// --- Shared access ------------------------------------------------------------------

// What one process of a shared run reports.
struct TProcessTally {
  std::int32_t Process = 0;
  std::int64_t Operations = 0;
  std::int64_t Errors = 0;
  double Seconds = 0;
  char FirstError[200] = {};
};

enum class TSharedWork { Appends, Lookups, Updates };
constexpr int kSharedTransactionSize = 10;

const char* SharedWorkName(TSharedWork work) {
  switch (work) {
    case TSharedWork::Appends: return "appends, transactions of 10";
    case TSharedWork::Lookups: return "point lookups, primary key";
    case TSharedWork::Updates: break;
  }
  return "updates of single records";
}

// One process's share of a run: Work for Seconds on Side, counting the
// operations done (an append, a lookup or an update each). Appends take
// numbers of their own (FirstNumber on); updates take the rows of the
// preloaded Rows whose number modulo Processes is Process, so that two
// processes never post the same record.
template <typename Side>
void DoSharedWork(Side& side, TSharedWork work, const TSettings& settings, std::int32_t process,
                  std::int32_t processes, std::int32_t firstNumber, TProcessTally& tally) {
  std::mt19937_64 random(std::uint64_t(firstNumber) * 31 + std::uint64_t(process));
  const std::int32_t rows = settings.SharedRows;
  const std::int32_t customers = std::max<std::int32_t>(1, rows / kInvoicesPerCustomer);
  auto someRow = [&] {
    const std::int32_t slots = std::max<std::int32_t>(1, (rows - process + processes - 1) / processes);
    return 1 + process + processes * static_cast<std::int32_t>(random() % std::uint64_t(slots));
  };
  std::int32_t next = firstNumber;
  const auto start = TClock::now();
  const auto until = start + std::chrono::milliseconds(settings.SharedSeconds * 1000);
  while (TClock::now() < until) {
    try {
      switch (work) {
        case TSharedWork::Appends:
          side.Begin();
          for (int i = 0; i < kSharedTransactionSize; ++i)
            side.Insert(MakeInvoice(next++, customers, random));
          side.Commit();
          tally.Operations += kSharedTransactionSize;
          break;
        case TSharedWork::Lookups:
          if (side.ByNumber(someRow()).Found != 1)
            throw std::runtime_error("a preloaded row was not found");
          ++tally.Operations;
          break;
        case TSharedWork::Updates:
          side.UpdateOne(someRow(), tally.Operations % 2 ? "paid in full" : "net 30 days");
          ++tally.Operations;
          break;
      }
    } catch (const std::exception& e) {
      if (tally.Errors++ == 0)
        std::snprintf(tally.FirstError, sizeof tally.FirstError, "%s", e.what());
      try {
        side.Rollback();
      } catch (const std::exception&) {
      }
    }
  }
  tally.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
}

// Processes forked children work on one table at once (they start
// together); returns each one's tally. OpenSide(process) opens a child's
// own connection to the table.
template <typename Open>
std::vector<TProcessTally> RunProcesses(std::int32_t processes, Open&& openAndWork) {
  int ready[2], go[2], results[2];
  if (pipe(ready) != 0 || pipe(go) != 0 || pipe(results) != 0)
    throw std::runtime_error("cannot make the pipes of the shared run");
  std::fflush(stdout);
  std::vector<pid_t> children;
  for (std::int32_t p = 0; p < processes; ++p) {
    const pid_t child = fork();
    if (child < 0)
      throw std::runtime_error("cannot fork the shared run");
    if (child == 0) {
      TProcessTally tally;
      tally.Process = p;
      try {
        openAndWork(p, [&] {
          char byte = 'R';
          (void)!write(ready[1], &byte, 1);
          (void)!read(go[0], &byte, 1);
        }, tally);
      } catch (const std::exception& e) {
        ++tally.Errors;
        std::snprintf(tally.FirstError, sizeof tally.FirstError, "%s", e.what());
        char byte = 'R';  // never leave the others waiting
        (void)!write(ready[1], &byte, 1);
      }
      (void)!write(results[1], &tally, sizeof tally);
      _exit(0);
    }
    children.push_back(child);
  }
  close(ready[1]);
  close(go[0]);
  close(results[1]);
  for (std::int32_t p = 0; p < processes; ++p) {
    char byte;
    if (read(ready[0], &byte, 1) != 1)
      break;
  }
  const std::string start(std::size_t(processes), 'G');
  (void)!write(go[1], start.data(), start.size());
  std::vector<TProcessTally> tallies;
  TProcessTally tally;
  while (read(results[0], &tally, sizeof tally) == static_cast<ssize_t>(sizeof tally))
    tallies.push_back(tally);
  for (pid_t child : children)
    waitpid(child, nullptr, 0);
  close(ready[0]);
  close(go[1]);
  close(results[0]);
  if (static_cast<std::int32_t>(tallies.size()) != processes)
    throw std::runtime_error("a process of the shared run died");
  std::sort(tallies.begin(), tallies.end(),
            [](const TProcessTally& a, const TProcessTally& b) { return a.Process < b.Process; });
  return tallies;
}

struct TSharedFigure {
  double PerSecond = 0;
  std::int64_t Errors = 0;
  std::string FirstError;
  std::vector<double> Shares;  // of the operations, per process
  bool Starved = false;        // a process off the mean by more than a factor of 2
};

TSharedFigure SummariseShared(const std::vector<TProcessTally>& tallies) {
  TSharedFigure f;
  std::int64_t total = 0;
  for (const TProcessTally& t : tallies) {
    total += t.Operations;
    f.PerSecond += t.Seconds > 0 ? double(t.Operations) / t.Seconds : 0.0;
    f.Errors += t.Errors;
    if (f.FirstError.empty() && t.FirstError[0])
      f.FirstError = t.FirstError;
  }
  const double mean = double(total) / double(std::max<std::size_t>(1, tallies.size()));
  for (const TProcessTally& t : tallies) {
    f.Shares.push_back(total > 0 ? double(t.Operations) / double(total) : 0.0);
    if (double(t.Operations) * 2 < mean || double(t.Operations) > 2 * mean)
      f.Starved = true;
  }
  return f;
}

// The engine with shared opens against SQLite in its normal locking mode
// with a busy timeout (rollback journal and WAL), 1 and 4 processes on one
// table preloaded with SharedRows rows: appends in transactions of 10,
// point lookups by primary key, updates of single records.
void RunShared(const TSettings& settings, const std::string& base) {
  const std::string path = base + "/shared";
  std::filesystem::create_directories(path);
  constexpr TJournal kSharedJournals[] = {TJournal::Rollback, TJournal::Wal};
  auto sqliteFile = [&](TJournal j) { return path + "/invoice-" + JournalPragma(j) + ".sqlite"; };
  {
    std::mt19937_64 random(20261213);
    const std::int32_t customers = std::max<std::int32_t>(1, settings.SharedRows / kInvoicesPerCustomer);
    std::vector<TInvoice> rows;
    for (std::int32_t n = 1; n <= settings.SharedRows; ++n)
      rows.push_back(MakeInvoice(n, customers, random));
    auto load = [&](auto& side) {
      side.Begin();
      for (const TInvoice& v : rows)
        side.Insert(v);
      side.Commit();
    };
    TEngineSide engine(path, settings);
    load(engine);
    for (TJournal j : kSharedJournals) {
      TSqliteSide sqlite(sqliteFile(j), settings, TSqliteOpen{.Journal = j, .Shared = true});
      load(sqlite);
    }
  }

  constexpr std::int32_t kProcessCounts[] = {1, 4};
  std::int32_t run = 0;
  struct TSharedLine {
    std::string Name;
    TSharedFigure Engine;
    TSharedFigure Sqlite[std::size(kSharedJournals)];
  };
  std::vector<TSharedLine> lines;
  for (TSharedWork work : {TSharedWork::Appends, TSharedWork::Lookups, TSharedWork::Updates}) {
    for (std::int32_t processes : kProcessCounts) {
      TSharedLine line;
      line.Name = std::string(SharedWorkName(work)) + ", " + std::to_string(processes) +
                  (processes == 1 ? " process" : " processes");
      // Appends of each run and process take numbers of their own.
      auto firstNumber = [&](std::int32_t p) { return 100000000 + run * 10000000 + p * 2000000; };
      line.Engine = SummariseShared(RunProcesses(processes, [&](std::int32_t p, auto&& ready, TProcessTally& tally) {
        TEngineSide side(path, settings, TEngineOpen{.Shared = true, .Create = false});
        ready();
        DoSharedWork(side, work, settings, p, processes, firstNumber(p), tally);
      }));
      ++run;
      for (std::size_t j = 0; j < std::size(kSharedJournals); ++j) {
        line.Sqlite[j] =
            SummariseShared(RunProcesses(processes, [&](std::int32_t p, auto&& ready, TProcessTally& tally) {
              TSqliteSide side(sqliteFile(kSharedJournals[j]), settings,
                               TSqliteOpen{.Journal = kSharedJournals[j], .Shared = true, .Create = false});
              ready();
              DoSharedWork(side, work, settings, p, processes, firstNumber(p), tally);
            }));
        ++run;
      }
      lines.push_back(line);
    }
  }
  std::filesystem::remove_all(path);

  std::printf("\nShared access over %d rows, %d s per figure: the engine with shared opens (per-operation locks and "
              "change checks) against SQLite in its normal locking mode with a busy timeout of %d ms (BEGIN "
              "IMMEDIATE for writes), rollback journal and WAL; %s\n",
              settings.SharedRows, settings.SharedSeconds, kBusyTimeoutMs,
              settings.Sync ? "fsync at every commit" : "no fsync");
  std::printf("%-44s %12s %12s %12s %7s %7s %7s\n", "operation", "engine op/s", "rbj op/s", "wal op/s", "vs rbj",
              "vs wal", "errors");
  auto shares = [](const char* side, const TSharedFigure& f) {
    if (f.Shares.size() < 2)
      return;
    std::printf("    %-8s shares:", side);
    for (double s : f.Shares)
      std::printf(" %5.1f%%", s * 100.0);
    std::printf("%s\n", f.Starved ? "  A PROCESS IS STARVED (off the mean by more than a factor of 2)" : "");
  };
  for (const TSharedLine& l : lines) {
    // Ratio as above: engine time per operation / SQLite's.
    const std::int64_t errors = l.Engine.Errors + l.Sqlite[0].Errors + l.Sqlite[1].Errors;
    std::printf("%-44s %12.0f %12.0f %12.0f %7.2f %7.2f %7lld\n", l.Name.c_str(), l.Engine.PerSecond,
                l.Sqlite[0].PerSecond, l.Sqlite[1].PerSecond, Ratio(l.Sqlite[0].PerSecond, l.Engine.PerSecond),
                Ratio(l.Sqlite[1].PerSecond, l.Engine.PerSecond), static_cast<long long>(errors));
    shares("engine", l.Engine);
    shares("rbj", l.Sqlite[0]);
    shares("wal", l.Sqlite[1]);
    for (const TSharedFigure* f : {&l.Engine, &l.Sqlite[0], &l.Sqlite[1]})
      if (!f->FirstError.empty())
        std::printf("    first error (%s): %s\n", f == &l.Engine ? "engine" : "sqlite", f->FirstError.c_str());
  }
}

std::int64_t NumberOption(const std::string& argument, std::size_t prefix, std::int64_t low, std::int64_t high) {
  const std::int64_t n = std::atoll(argument.c_str() + prefix);
  if (n < low || n > high)
    throw std::runtime_error(argument.substr(0, prefix - 1) + " takes " + std::to_string(low) + " to " +
                             std::to_string(high));
  return n;
}

TSettings ParseArguments(int argc, char** argv) {
  TSettings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--rows=", 0) == 0) {
      s.Sizes.clear();
      std::string list = a.substr(7);
      for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::int64_t n = std::atoll(list.substr(at, comma - at).c_str());
        if (n < 1000 || n > 20000000)
          throw std::runtime_error("--rows takes sizes from 1000 to 20000000");
        s.Sizes.push_back(n);
        at = comma + 1;
      }
    } else if (a == "--sync") {
      s.Sync = true;
    } else if (a.rfind("--cache-mib=", 0) == 0) {
      s.CacheMiB = NumberOption(a, 12, 1, 1024);
    } else if (a.rfind("--dir=", 0) == 0) {
      s.Directory = a.substr(6);
    } else if (a.rfind("--shared-rows=", 0) == 0) {
      s.SharedRows = static_cast<std::int32_t>(NumberOption(a, 14, 1000, 10000000));
    } else if (a.rfind("--shared-seconds=", 0) == 0) {
      s.SharedSeconds = static_cast<std::int32_t>(NumberOption(a, 17, 1, 600));
    } else if (a.rfind("--probes=", 0) == 0) {
      s.Probes = NumberOption(a, 9, 1000, 10000000);
    } else if (a.rfind("--delete-percent=", 0) == 0) {
      s.DeletePercent = NumberOption(a, 17, 1, 50);
    } else if (a.rfind("--count-rounds=", 0) == 0) {
      s.CountRounds = NumberOption(a, 15, 1, 1000);
    } else if (a.rfind("--phases=", 0) == 0) {
      const std::string list = a.substr(9);
      for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at)
          s.Phases.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
      if (s.Phases.empty())
        throw std::runtime_error("--phases takes phase names, e.g. --phases=deletes");
    } else if (a == "--engine-only") {
      s.EngineOnly = true;
      s.Shared = false;
    } else if (a == "--no-shared") {
      s.Shared = false;
    } else if (a == "--shared-only") {
      s.Sizes.clear();
    } else {
      throw std::runtime_error("unknown argument " + a);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_engine_vs_sqlite"))
    return 2;
  try {
    const TSettings settings = ParseArguments(argc, argv);
    gPhaseStamps = settings.EngineOnly;
    gPhases = settings.Phases;
    std::string base = settings.Directory;
    bool made = false;
    if (base.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "qv7bench-XXXXXX").string();
      if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
      base = pattern;
      made = true;
    }
    std::printf("Engine vs SQLite %s: the same rows, schema and transaction sizes on both sides.\n",
                sqlite3_libversion());
    std::printf("Build: %s.\n", qv7bench::BuildDescription().c_str());
    std::printf(
        "Settings: cache %lld MiB per side (engine: half data records, half index pages; SQLite: "
        "cache_size=-%lld, page_size=4096); engine index page 4096 bytes; directory %s.\n",
        static_cast<long long>(settings.CacheMiB), static_cast<long long>(settings.CacheMiB * 1024), base.c_str());
    std::printf(
        "Durability %s: the engine commits through its rollback journal%s; SQLite at synchronous=%s in three "
        "columns: rbj (journal_mode=DELETE), wal (journal_mode=WAL) and none (journal_mode=OFF, not crash-safe).\n",
        settings.Sync ? "fsync at every commit" : "without fsync",
        settings.Sync ? ", each commit flushed (forced buffer flushes)" : ", commits not flushed",
        settings.Sync ? "FULL" : "OFF");
    std::printf(
        "Access in the sized runs: exclusive (engine: exclusive cursor; SQLite: locking_mode=EXCLUSIVE). Engine "
        "memory: heap in use less SQLite's own (sqlite3_memory_used) and what the run held before, at the end of "
        "each engine phase and before every 16th engine commit (the reading's own time not counted), per phase in the column engine MiB; bound above the budget %d MiB.\n",
        kMemoryOverheadMiB);
    std::printf("Ratio = engine time / SQLite time (above 1: the engine is slower).\n");
    for (std::int64_t rows : settings.Sizes)
      RunSize(rows, settings, base);
    if (settings.Shared)
      RunShared(settings, base);
    if (made)
      std::filesystem::remove_all(base);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_engine_vs_sqlite: %s\n", e.what());
    return 1;
  }
  return 0;
}
