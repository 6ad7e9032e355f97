// One SQL workload on this engine's SQL and on SQLite in one run: invoice
// headers and their lines (10 lines an invoice), loaded alike on both sides,
// then each statement prepared once and run with parameters, every result
// row read: a point SELECT by key, the headers of a date range joined to
// their lines, GROUP BY with COUNT, SUM and AVG over every line, and an
// UPDATE of a non-key field on 10% of the lines. Each side reads every
// column of every row forward once as it is made (SQLite's steps, the
// engine's ExecuteRows); the engine's scrollable result cursor (its result
// table filled, then read) is timed too, in the last column. Both sides
// keep the same durability: the engine's commits flushed or not, SQLite's
// synchronous level FULL or OFF, with its rollback journal (the ratio the
// figures are judged by) and, in a second column, with WAL. Each figure is
// the median of its runs in several rounds, each round running every side
// once in turn, so that a machine that slows down or speeds up meanwhile
// moves the sides alike; the figures are printed with the ratios, and the
// settings of both sides and the engine's plan of each statement too. Both
// sides have their files to themselves (SQLite's exclusive locking mode, the engine's tables
// opened EXCLUSIVE by its statements), or with --shared both take their
// locks for every statement, as a file others may open needs. A build that
// is not optimised, or runs under a sanitizer, is refused. Run by hand:
//
//   bench_sql_vs_sqlite [--invoices=N[,N...]] [--sync] [--shared] [--keep-open] [--cache-mib=M] [--dir=PATH]
//                       [--only=I[,I...]] [--profile-runs=N] [--canned] [--rounds=R]
//
// --canned times the engine through its scrollable result cursor only, in
// the engine column (and its profile runs too).
//
// --keep-open (with --shared) has the engine's directory keep idle tables
// open, so that their caches last from one statement to the next as
// SQLite's page cache does; otherwise each statement starts with the
// engine's caches empty.
//
// --only runs the statements of those numbers (0 the point SELECT .. 3 the
// UPDATE) alone, for a profile of one statement; --profile-runs=N runs each
// chosen statement N more times on the engine before it is measured, so
// that the statement, not the load, fills the profile.
// --rounds=R sets the rounds (5 by default; at least 1).
// Defaults: 20000 and then 200000 invoices (10 lines each), no fsync, 64 MiB
// of cache per side.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "engine/core/engine/EngineServices.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/sql/QueryStatement.h"

namespace {

struct TSettings {
  std::vector<std::int32_t> Invoices = {20000, 200000};
  bool Sync = false;
  bool Shared = false;  // locks per statement on both sides, not files held alone
  bool KeepOpen = false;  // the engine keeps idle (shared) tables open between statements
  std::int64_t CacheMiB = 64;
  std::string Dir;
  std::vector<std::size_t> Only;  // empty: every statement
  int ProfileRuns = 0;            // extra engine runs of each chosen statement, for a profile
  bool Canned = false;            // the engine's rows only through its scrollable result cursor
  int Rounds = 5;                 // each side runs each statement once a round; figures are medians
};

constexpr std::int32_t kLinesPerInvoice = 10;
constexpr std::int32_t kDaySpan = 3650;
constexpr int kPointLookups = 2000;
constexpr int kRanges = 20;
constexpr std::int32_t kRangeDays = 36;  // about 1% of the invoices

struct TStatementSpec {
  const char* Name;
  const char* Engine;           // the engine's dialect, its tables shared
  const char* EngineExclusive;  // the same with its tables held alone
  const char* Sqlite;
};

const TStatementSpec kStatements[] = {
    {"point SELECT by key", "SELECT CustNo, Amount FROM Header WHERE InvNo = ?",
     "SELECT CustNo, Amount FROM Header EXCLUSIVE WHERE InvNo = ?", "SELECT CustNo, Amount FROM Header WHERE InvNo = ?"},
    {"header joined to lines, date range",
     "SELECT H.InvNo, L.Qty, L.Price FROM Header H INNER JOIN Lines L ON H.InvNo = L.InvNo WHERE H.InvDate >= ? AND "
     "H.InvDate < ?",
     "SELECT H.InvNo, L.Qty, L.Price FROM Header H EXCLUSIVE INNER JOIN Lines L EXCLUSIVE ON H.InvNo = L.InvNo WHERE "
     "H.InvDate >= ? AND H.InvDate < ?",
     "SELECT H.InvNo, L.Qty, L.Price FROM Header H INNER JOIN Lines L ON H.InvNo = L.InvNo WHERE H.InvDate >= ? AND "
     "H.InvDate < ?"},
    {"GROUP BY with COUNT, SUM, AVG", "SELECT InvNo, COUNT(*), SUM(Price), AVG(Qty) FROM Lines GROUP BY InvNo",
     "SELECT InvNo, COUNT(*), SUM(Price), AVG(Qty) FROM Lines EXCLUSIVE GROUP BY InvNo",
     "SELECT InvNo, COUNT(*), SUM(Price), AVG(Qty) FROM Lines GROUP BY InvNo"},
    {"UPDATE non-key field, 10% of rows", "UPDATE Lines SET Price = Price + 1 WHERE Qty = ?",
     "UPDATE Lines EXCLUSIVE SET Price = Price + 1 WHERE Qty = ?", "UPDATE Lines SET Price = Price + 1 WHERE Qty = ?"},
};

double Milliseconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The medians of the sides' times over Rounds rounds, each round running
// every side once, in turn.
std::vector<double> InterleavedMedians(const std::vector<std::function<void()>>& sides, int rounds) {
  std::vector<std::vector<double>> times(sides.size());
  for (int round = 0; round < rounds; ++round)
    for (std::size_t i = 0; i < sides.size(); ++i)
      times[i].push_back(Milliseconds(sides[i]));
  std::vector<double> medians;
  for (std::vector<double>& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2);
  }
  return medians;
}

// --- This engine -----------------------------------------------------------------

class TEngineSide {
public:
  TEngineSide(const std::string& path, const TSettings& settings) {
    previousEngine_ = kestro::GetDataEngine();
    kestro::SetDataEngine(&engine_);
    previousServices_ = kestro::SetExpressionServices(&services_);
    kestro::TEngineSettings& s = engine_.Settings;
    const std::int64_t half = settings.CacheMiB * 1024 * 1024 / 2;
    s.MaxTableDataBufferSize = static_cast<std::int32_t>(std::min<std::int64_t>(half, INT32_MAX));
    s.MaxTableIndexBufferSize = static_cast<std::int32_t>(std::min<std::int64_t>(half, INT32_MAX));
    s.MaxTableDataBufferCount = 1 << 24;
    s.MaxTableIndexBufferCount = 1 << 24;
    engine_.Activate(s.LockFileName);
    session_ = engine_.CreateSession();
    session_->SetForceBufferFlush(settings.Sync);
    session_->SetPrivateDir(path);
    directory_ = session_->OpenDataDirectory("Bench", path, false);
    sync_ = settings.Sync;
    shared_ = settings.Shared;
    keepOpen_ = settings.KeepOpen;
    Run("CREATE TABLE Header (InvNo INTEGER, CustNo INTEGER, InvDate INTEGER, Amount FLOAT, PRIMARY KEY (InvNo))");
    Run("CREATE INDEX ByDate ON Header (InvDate)");
    Run("CREATE TABLE Lines (InvNo INTEGER, Seq INTEGER, Qty INTEGER, Price FLOAT, PRIMARY KEY (InvNo, Seq))");
    Run("CREATE INDEX ByQty ON Lines (Qty)");
  }

  ~TEngineSide() {
    statements_.clear();
    engine_.FreeAllSessions();
    engine_.Deactivate();
    kestro::SetExpressionServices(previousServices_);
    kestro::SetDataEngine(previousEngine_);
  }

  void Run(const std::string& text) {
    kestro::TQueryStatement statement(*directory_);
    statement.Prepare(text);
    kestro::TDataCursor* result = nullptr;
    std::string plan;
    statement.Execute(result, {}, false, plan);
  }

  // Loads the rows through cursors in one transaction.
  void Load(const std::vector<std::array<std::int32_t, 3>>& headers,
            const std::vector<std::array<std::int32_t, 3>>& lines) {
    directory_->StartTransaction();
    Append("Header", headers, [](const std::array<std::int32_t, 3>& h, kestro::TDataCursor& c, std::uint8_t* r) {
      const double amount = h[0] % 997 + 0.25;
      c.SetFieldData(1, r, &h[0]);
      c.SetFieldData(2, r, &h[1]);
      c.SetFieldData(3, r, &h[2]);
      c.SetFieldData(4, r, &amount);
    });
    std::int32_t seq = 0;
    Append("Lines", lines, [&seq](const std::array<std::int32_t, 3>& l, kestro::TDataCursor& c, std::uint8_t* r) {
      const double price = l[2] * 1.5;
      seq = seq % kLinesPerInvoice + 1;
      c.SetFieldData(1, r, &l[0]);
      c.SetFieldData(2, r, &seq);
      c.SetFieldData(3, r, &l[1]);
      c.SetFieldData(4, r, &price);
    });
    directory_->CommitTransaction({.Flush = sync_});
    // Only now: the load opens its tables exclusively, which a table kept
    // open would refuse.
    directory_->SetKeepTablesOpen(keepOpen_);
  }

  // Statement I, prepared once for all its runs (one statement is held at a time).
  void Prepare(std::size_t i) {
    statements_.clear();
    statements_.resize(i + 1);
    statements_[i] = std::make_unique<kestro::TQueryStatement>(*directory_);
    statements_[i]->Prepare(shared_ ? kStatements[i].Engine : kStatements[i].EngineExclusive);
  }

  // Runs statement I with the integer parameters, its rows read forward
  // once, every column of each, as SQLite's side reads them; the rows read
  // (the rows changed for an UPDATE).
  std::int64_t ExecuteForward(std::size_t i, std::initializer_list<std::int32_t> values) {
    kestro::TQueryStatement& statement = *statements_[i];
    const kestro::TDataCursor* layout = nullptr;
    std::int32_t fields = 0;
    const std::int64_t rows = statement.ExecuteRows(Bind(values), [&](const std::uint8_t* row) {
      if (!layout) {
        layout = statement.GetResultCursor();
        fields = layout->GetFieldCount();
      }
      for (std::int32_t f = 1; f <= fields; ++f)
        (void)layout->GetFieldData(f, row, value_.data());
      return true;
    });
    return rows != 0 ? rows : statement.RowsAffected;  // an UPDATE reads no rows
  }

  // Runs statement I with the integer parameters into its scrollable result
  // cursor, then reads that cursor's records forward; the rows read.
  std::int64_t Execute(std::size_t i, std::initializer_list<std::int32_t> values, std::string* plan = nullptr) {
    const kestro::TExecuteParams params = Bind(values);
    kestro::TDataCursor* result = nullptr;
    planText_.clear();
    statements_[i]->Execute(result, params, plan != nullptr, planText_);
    if (plan)
      *plan = planText_;
    if (!result)
      return statements_[i]->RowsAffected;
    std::int64_t rows = 0;
    record_.resize(static_cast<std::size_t>(result->GetRecordBufferSize()));
    result->SetToBegin();
    while (result->GetNextRecord(record_.data()) == 0)
      ++rows;
    return rows;
  }

private:
  kestro::TExecuteParams Bind(std::initializer_list<std::int32_t> values) {
    // The parameters and the row buffer keep their storage from one run to
    // the next, as SQLite's bindings do: the harness allocates nothing a run.
    definitions_.resize(values.size());
    pointers_.clear();
    parameters_.resize(values.size() * 5);
    std::size_t at = 0;
    for (const std::int32_t v : values) {
      kestro::TFieldDefinition& d = definitions_[at];
      d.DataType = kestro::dtInteger;
      d.ValueSize = 4;
      d.Offset = static_cast<std::uint16_t>(at * 5);
      parameters_[at * 5] = 1;
      std::memcpy(&parameters_[at * 5 + 1], &v, 4);
      pointers_.push_back(&d);
      ++at;
    }
    return {static_cast<std::uint16_t>(values.size()), pointers_.data(), parameters_.data()};
  }

  template <typename F>
  void Append(const char* table, const std::vector<std::array<std::int32_t, 3>>& rows, F fill) {
    kestro::TDataCursor cursor(*directory_);
    cursor.SetTableName(table);
    cursor.Exclusive = true;
    cursor.OpenCursor();
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    for (const auto& row : rows) {
      cursor.ClearRecordBuffer(record.data());
      fill(row, cursor, record.data());
      cursor.AppendRecord(record.data(), {.ResyncAfter = false});
    }
    cursor.CloseCursor(false);
  }

  std::vector<kestro::TFieldDefinition> definitions_;
  std::vector<const kestro::TFieldDefinition*> pointers_;
  std::vector<std::uint8_t> parameters_;
  std::vector<std::uint8_t> record_;
  std::vector<std::uint8_t> value_ = std::vector<std::uint8_t>(4096);
  std::string planText_;
  kestro::TDataEngine engine_;
  kestro::TDataEngine* previousEngine_ = nullptr;
  kestro::TEngineExpressionServices services_;
  kestro::TExpressionServices* previousServices_ = nullptr;
  kestro::TDataSession* session_ = nullptr;
  kestro::TDataDirectory* directory_ = nullptr;
  std::vector<std::unique_ptr<kestro::TQueryStatement>> statements_;
  bool sync_ = false;
  bool shared_ = false;
  bool keepOpen_ = false;
};

// --- SQLite --------------------------------------------------------------------------

class TSqliteSide {
public:
  // Wal: write-ahead log, else the rollback journal; either at the
  // engine's durability (synchronous FULL with --sync, else OFF).
  TSqliteSide(const std::string& path, const TSettings& settings, bool wal) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open");
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA cache_size=-" + std::to_string(settings.CacheMiB * 1024));
    Exec(settings.Shared ? "PRAGMA locking_mode=NORMAL" : "PRAGMA locking_mode=EXCLUSIVE");
    Exec(wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Exec(settings.Sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
    Exec("CREATE TABLE Header (InvNo INTEGER PRIMARY KEY, CustNo INTEGER, InvDate INTEGER, Amount REAL)");
    Exec("CREATE INDEX ByDate ON Header (InvDate)");
    Exec(
        "CREATE TABLE Lines (InvNo INTEGER, Seq INTEGER, Qty INTEGER, Price REAL, PRIMARY KEY (InvNo, Seq)) "
        "WITHOUT ROWID");
    Exec("CREATE INDEX ByQty ON Lines (Qty)");
  }
  ~TSqliteSide() {
    for (sqlite3_stmt* s : statements_)
      sqlite3_finalize(s);
    sqlite3_close(db_);
  }

  void Exec(const std::string& text) {
    char* error = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error ? error : "sqlite3_exec";
      sqlite3_free(error);
      throw std::runtime_error(message);
    }
  }

  void Load(const std::vector<std::array<std::int32_t, 3>>& headers,
            const std::vector<std::array<std::int32_t, 3>>& lines) {
    Exec("BEGIN");
    sqlite3_stmt* header = Compile("INSERT INTO Header VALUES (?, ?, ?, ?)");
    for (const auto& h : headers) {
      sqlite3_bind_int(header, 1, h[0]);
      sqlite3_bind_int(header, 2, h[1]);
      sqlite3_bind_int(header, 3, h[2]);
      sqlite3_bind_double(header, 4, h[0] % 997 + 0.25);
      Step(header);
    }
    sqlite3_finalize(header);
    sqlite3_stmt* line = Compile("INSERT INTO Lines VALUES (?, ?, ?, ?)");
    std::int32_t seq = 0;
    for (const auto& l : lines) {
      seq = seq % kLinesPerInvoice + 1;
      sqlite3_bind_int(line, 1, l[0]);
      sqlite3_bind_int(line, 2, seq);
      sqlite3_bind_int(line, 3, l[1]);
      sqlite3_bind_double(line, 4, l[2] * 1.5);
      Step(line);
    }
    sqlite3_finalize(line);
    Exec("COMMIT");
  }

  void Prepare() {
    for (const TStatementSpec& spec : kStatements)
      statements_.push_back(Compile(spec.Sqlite));
  }

  std::int64_t Execute(std::size_t i, std::initializer_list<std::int32_t> values) {
    sqlite3_stmt* s = statements_[i];
    int n = 1;
    for (const std::int32_t v : values)
      sqlite3_bind_int(s, n++, v);
    std::int64_t rows = 0;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(s)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c)
        (void)sqlite3_column_double(s, c);
      ++rows;
    }
    if (code != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db_));
    if (sqlite3_column_count(s) == 0)
      rows = sqlite3_changes(db_);
    sqlite3_reset(s);
    return rows;
  }

private:
  sqlite3_stmt* Compile(const std::string& text) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    return s;
  }
  void Step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(s);
  }

  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// --- The run ---------------------------------------------------------------------------

void RunWorkload(const TSettings& settings, std::int32_t invoices) {
  namespace fs = std::filesystem;
  const fs::path root = settings.Dir.empty() ? fs::temp_directory_path() / "qv7-sql-bench" : fs::path(settings.Dir);
  fs::remove_all(root);
  fs::create_directories(root / "engine");
  std::mt19937 random(42);
  std::vector<std::array<std::int32_t, 3>> headers, lines;
  for (std::int32_t i = 1; i <= invoices; ++i) {
    headers.push_back({i, static_cast<std::int32_t>(random() % 5000), static_cast<std::int32_t>(random() % kDaySpan)});
    for (std::int32_t j = 0; j < kLinesPerInvoice; ++j)
      lines.push_back({i, static_cast<std::int32_t>(random() % 10) + 1, static_cast<std::int32_t>(random() % 100)});
  }
  TEngineSide engine((root / "engine").string() + "/", settings);
  TSqliteSide sqlite((root / "sqlite.db").string(), settings, false);
  TSqliteSide wal((root / "sqlite-wal.db").string(), settings, true);
  std::printf("Loading %d invoices and %zu lines on each side...\n", invoices, lines.size());
  const double engineLoad = Milliseconds([&] { engine.Load(headers, lines); });
  const double sqliteLoad = Milliseconds([&] { sqlite.Load(headers, lines); });
  const double walLoad = Milliseconds([&] { wal.Load(headers, lines); });
  std::printf("%-40s %12.1f ms %12.1f ms %8.2f %12.1f ms %8.2f\n", "load (not a statement)", engineLoad, sqliteLoad,
              engineLoad / sqliteLoad, walLoad, engineLoad / walLoad);
  sqlite.Prepare();
  wal.Prepare();

  std::vector<std::int32_t> keys(kPointLookups), days(kRanges);
  for (std::int32_t& k : keys)
    k = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(invoices)) + 1;
  for (std::int32_t& d : days)
    d = static_cast<std::int32_t>(random() % (kDaySpan - kRangeDays));

  std::printf("\n%-40s %15s %15s %8s %15s %8s %12s%s\n", "statement", "engine", "SQLite journal", "ratio", "SQLite WAL",
              "ratio", "rows", settings.Canned ? "" : "    engine canned");
  auto chosen = [&settings](std::size_t i) {
    return settings.Only.empty() || std::find(settings.Only.begin(), settings.Only.end(), i) != settings.Only.end();
  };
  for (std::size_t i = 0; i < std::size(kStatements); ++i) {
    if (!chosen(i))
      continue;
    engine.Prepare(i);
    std::int64_t engineRows = 0, sqliteRows = 0;
    // Forward: rows read once as made (ExecuteRows); else through the
    // scrollable result cursor.
    std::function<void(bool forward)> engineRun;
    std::function<void(TSqliteSide&)> sqliteRun;
    switch (i) {
      case 0:
        engineRun = [&](bool forward) {
          engineRows = 0;
          for (const std::int32_t k : keys)
            engineRows += forward ? engine.ExecuteForward(i, {k}) : engine.Execute(i, {k});
        };
        sqliteRun = [&](TSqliteSide& side) {
          sqliteRows = 0;
          for (const std::int32_t k : keys)
            sqliteRows += side.Execute(i, {k});
        };
        break;
      case 1:
        engineRun = [&](bool forward) {
          engineRows = 0;
          for (const std::int32_t d : days)
            engineRows +=
                forward ? engine.ExecuteForward(i, {d, d + kRangeDays}) : engine.Execute(i, {d, d + kRangeDays});
        };
        sqliteRun = [&](TSqliteSide& side) {
          sqliteRows = 0;
          for (const std::int32_t d : days)
            sqliteRows += side.Execute(i, {d, d + kRangeDays});
        };
        break;
      case 2:
        engineRun = [&](bool forward) { engineRows = forward ? engine.ExecuteForward(i, {}) : engine.Execute(i, {}); };
        sqliteRun = [&](TSqliteSide& side) { sqliteRows = side.Execute(i, {}); };
        break;
      default:
        engineRun = [&](bool forward) {
          engineRows = forward ? engine.ExecuteForward(i, {3}) : engine.Execute(i, {3});
        };
        sqliteRun = [&](TSqliteSide& side) { sqliteRows = side.Execute(i, {3}); };
        break;
    }
    for (int run = 0; run < settings.ProfileRuns; ++run)
      engineRun(!settings.Canned);
    std::int64_t cannedRows = 0;
    std::vector<std::function<void()>> sides = {[&] { engineRun(!settings.Canned); },
                                                 [&] { sqliteRun(sqlite); },
                                                 [&] { sqliteRun(wal); }};
    if (!settings.Canned)
      sides.push_back([&] {
        const std::int64_t forwardRows = engineRows;
        engineRun(false);
        cannedRows = engineRows;
        engineRows = forwardRows;
      });
    const std::vector<double> medians = InterleavedMedians(sides, settings.Rounds);
    const double e = medians[0], s = medians[1], w = medians[2], c = settings.Canned ? 0 : medians[3];
    const bool same = engineRows == sqliteRows && (settings.Canned || cannedRows == engineRows);
    std::printf("%-40s %12.1f ms %12.1f ms %8.2f %12.1f ms %8.2f %12lld", kStatements[i].Name, e, s, e / s, w, e / w,
                static_cast<long long>(engineRows));
    if (!settings.Canned)
      std::printf(" %12.1f ms", c);
    std::printf("%s\n", same ? "" : "  (row counts differ!)");
  }

  std::printf("\nThe engine's plan of each statement:\n");
  for (std::size_t i = 0; i < std::size(kStatements); ++i) {
    if (!chosen(i))
      continue;
    engine.Prepare(i);
    std::string plan;
    if (i == 0)
      (void)engine.Execute(i, {keys.front()}, &plan);
    else if (i == 1)
      (void)engine.Execute(i, {days.front(), days.front() + kRangeDays}, &plan);
    else if (i == 2)
      (void)engine.Execute(i, {}, &plan);
    else
      (void)engine.Execute(i, {4}, &plan);
    std::printf("\n%s\n", plan.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
  if (!qv7bench::RefuseUnoptimisedBuild("bench_sql_vs_sqlite"))
    return 2;
  TSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--invoices=", 0) == 0) {
      settings.Invoices.clear();
      for (const char* at = a.c_str() + 11; *at;) {
        settings.Invoices.push_back(std::max(10, std::atoi(at)));
        at = std::strchr(at, ',') ? std::strchr(at, ',') + 1 : "";
      }
    }
    else if (a == "--sync")
      settings.Sync = true;
    else if (a == "--shared")
      settings.Shared = true;
    else if (a == "--keep-open")
      settings.KeepOpen = true;
    else if (a == "--canned")
      settings.Canned = true;
    else if (a.rfind("--cache-mib=", 0) == 0)
      settings.CacheMiB = std::max<std::int64_t>(1, std::min<std::int64_t>(std::atoll(a.c_str() + 12), 1024));
    else if (a.rfind("--dir=", 0) == 0)
      settings.Dir = a.substr(6);
    else if (a.rfind("--profile-runs=", 0) == 0)
      settings.ProfileRuns = std::max(0, std::atoi(a.c_str() + 15));
    else if (a.rfind("--rounds=", 0) == 0)
      settings.Rounds = std::max(1, std::atoi(a.c_str() + 9));
    else if (a.rfind("--only=", 0) == 0)
      for (const char* at = a.c_str() + 7; *at;) {
        settings.Only.push_back(static_cast<std::size_t>(std::atoi(at)));
        at = std::strchr(at, ',') ? std::strchr(at, ',') + 1 : "";
      }
  }
  std::printf(
      "Settings: cache %lld MiB per side (engine: half data records, half index pages; SQLite: cache_size=-%lld, "
      "page_size=4096); durability %s; %s; the same rows and indexes (Header by InvNo and InvDate, "
      "Lines by (InvNo, Seq) and Qty); loads in one transaction; each UPDATE is one statement (the engine commits "
      "in its own intervals, SQLite in one implicit transaction); engine caches %s; rows read %s; the median "
      "of %d rounds, each side run once a round in turn; %s.\n\n",
      static_cast<long long>(settings.CacheMiB), static_cast<long long>(settings.CacheMiB * 1024),
      settings.Sync ? "fsync at every commit (engine: flushed commits; SQLite: synchronous=FULL, rollback journal "
                      "and WAL)"
                    : "no fsync (engine: unflushed commits; SQLite: synchronous=OFF, rollback journal and WAL)",
      settings.Shared ? "shared access (engine: tables opened shared, read locks per statement; SQLite: locking_mode=NORMAL)"
                      : "exclusive access (engine: statements open their tables EXCLUSIVE; SQLite: locking_mode=EXCLUSIVE)",
      settings.KeepOpen && settings.Shared ? "kept between statements (idle tables kept open)"
                                           : "emptied when a statement closes its tables",
      settings.Canned ? "through the engine's scrollable result cursor"
                      : "forward once, every column (engine: ExecuteRows; its result cursor in the last column)",
      settings.Rounds, qv7bench::BuildDescription().c_str());
  try {
    for (const std::int32_t invoices : settings.Invoices) {
      std::printf("=== %d invoices ===\n", invoices);
      RunWorkload(settings, invoices);
      std::printf("\n");
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
