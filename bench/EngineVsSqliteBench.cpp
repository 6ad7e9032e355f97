// The same invoice workload on this engine and on SQLite in one run: bulk
// load in one transaction, appends in transactions of 100, point lookups by
// each index, ranges of about 20 rows by the compound index, a full scan in
// index order, filtered counts (an indexed equality, a narrow date range, an
// indexed equality AND an unindexed condition: the engine's filters against
// SQLite's WHERE on the same indexes; a word of the description: the
// engine's word index against an FTS5 index of SQLite kept by triggers, so
// both sides keep a word index through every write), updates of a non-key field on 10% of
// the rows and deletes of 5%, each timed on both sides with the ratio printed. Both sides get the
// same rows, the same cache budget, the same durability and exclusive
// access; the settings are printed with the figures. Run by hand:
//
//   bench_engine_vs_sqlite [--rows=N[,N...]] [--sync] [--cache-mib=M] [--dir=PATH]
//
// Defaults: 100000 and 1000000 rows, no fsync, 64 MiB of cache per side.
#include <sqlite3.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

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

TWorkload MakeWorkload(std::int64_t rows) {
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
  const std::int64_t probes = std::min<std::int64_t>(total, 20000);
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
  w.Deletes.assign(numbers.begin(), numbers.begin() + total / 20);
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

// --- SQLite --------------------------------------------------------------------

class TSqliteSide {
public:
  TSqliteSide(const std::string& file, const TSettings& settings) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open failed");
    Exec("PRAGMA page_size=4096");
    Exec("PRAGMA cache_size=-" + std::to_string(settings.CacheMiB * 1024));
    Exec("PRAGMA locking_mode=EXCLUSIVE");
    Exec(settings.Sync ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=OFF");
    Exec(settings.Sync ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF");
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

  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }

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
  void Delete(std::int32_t n) {
    sqlite3_bind_int(delete_, 1, n);
    StepDone(delete_);
  }

private:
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
    if (sqlite3_step(s) != SQLITE_DONE)
      throw std::runtime_error(sqlite3_errmsg(db_));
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

class TEngineSide {
public:
  TEngineSide(const std::string& path, const TSettings& settings) {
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
    engine_.Activate(s.LockFileName);
    session_ = engine_.CreateSession();
    session_->SetForceBufferFlush(settings.Sync);
    directory_ = session_->OpenDataDirectory("Bench", path, false);
    sync_ = settings.Sync;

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
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("invoice");
    cursor_->Exclusive = true;
    cursor_->CreateTable(options, static_cast<std::int32_t>(fields.size()), fields.data(), 2, indexes);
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

  std::int32_t RecordSize() const { return cursor_->GetRecordSize(); }
  void Begin() { directory_->StartTransaction(); }
  void Commit() { directory_->CommitTransaction({.Flush = sync_}); }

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
    cursor_->GetCurRecord(record_.data(), true);
    cursor_->SetFieldData(fNotes, record_.data(), notes);
    cursor_->ModifyRecord(record_.data(), {.ResyncAfter = false});
  }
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
};

// --- The run ------------------------------------------------------------------------

struct TLine {
  std::string Name;
  std::int64_t Count = 0;
  double EngineMs = 0;
  double SqliteMs = 0;
  bool Agree = true;
};

// Runs Body on each side (engine first), timing both and checking that they
// found the same rows.
template <typename FE, typename FS>
TLine Phase(const std::string& name, std::int64_t count, FE&& engineBody, FS&& sqliteBody) {
  TLine line;
  line.Name = name;
  line.Count = count;
  TResults e, s;
  line.EngineMs = MillisecondsOf([&] { e = engineBody(); });
  line.SqliteMs = MillisecondsOf([&] { s = sqliteBody(); });
  line.Agree = e.Found == s.Found && std::abs(e.Sum - s.Sum) <= 1e-6 * std::max(1.0, std::abs(s.Sum));
  if (!line.Agree)
    std::fprintf(stderr, "  %s: engine found %lld rows (sum %.2f), SQLite %lld (sum %.2f)\n", name.c_str(),
                 static_cast<long long>(e.Found), e.Sum, static_cast<long long>(s.Found), s.Sum);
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

void RunSize(std::int64_t rows, const TSettings& settings, const std::string& base) {
  const TWorkload w = MakeWorkload(rows);
  const std::string path = base + "/rows" + std::to_string(rows);
  std::filesystem::create_directories(path);
  std::vector<TLine> lines;
  std::int32_t recordSize = 0;
  std::int32_t engineCount = 0;
  {
    TEngineSide engine(path, settings);
    TSqliteSide sqlite(path + "/invoice.sqlite", settings);
    recordSize = engine.RecordSize();

    lines.push_back(Phase(
        "bulk load, 1 transaction", rows,
        [&] {
      engine.Begin();
      for (const TInvoice& v : w.Load)
        engine.Insert(v);
      engine.Commit();
      return TResults{rows, 0};
        },
        [&] {
      sqlite.Begin();
      for (const TInvoice& v : w.Load)
        sqlite.Insert(v);
      sqlite.Commit();
      return TResults{rows, 0};
    }));
    lines.push_back(Phase(
        "appends, transactions of 100", std::int64_t(w.Appends.size()),
        [&] {
      return InTransactions(engine, w.Appends.size(), kTransactionSize,
                            [&](std::size_t i) { engine.Insert(w.Appends[i]); });
        },
        [&] {
      return InTransactions(sqlite, w.Appends.size(), kTransactionSize,
                            [&](std::size_t i) { sqlite.Insert(w.Appends[i]); });
    }));

    auto lookups = [&](const char* name, std::uint8_t index, const auto& probes, auto engineProbe, auto sqliteProbe) {
      lines.push_back(Phase(
          name, std::int64_t(probes.size()),
          [&] {
        engine.UseIndex(index);
        TResults total;
        for (const auto& p : probes) {
          const TResults r = engineProbe(p);
          total.Found += r.Found;
          total.Sum += r.Sum;
        }
        return total;
          },
          [&] {
        TResults total;
        for (const auto& p : probes) {
          const TResults r = sqliteProbe(p);
          total.Found += r.Found;
          total.Sum += r.Sum;
        }
        return total;
      }));
    };
    lookups(
        "point lookups, primary key", kPrimaryIndex, w.PrimaryProbes,
        [&](std::int32_t n) { return engine.ByNumber(n); }, [&](std::int32_t n) { return sqlite.ByNumber(n); });
    lookups(
        "point lookups, customer+date", kCompoundIndex, w.CompoundProbes,
        [&](const std::pair<std::int32_t, std::int32_t>& p) { return engine.ByCompound(p.first, p.second); },
        [&](const std::pair<std::int32_t, std::int32_t>& p) { return sqlite.ByCompound(p.first, p.second); });
    lookups(
        "point lookups, date", kDateIndex, w.DateProbes, [&](std::int32_t d) { return engine.ByDate(d); },
        [&](std::int32_t d) { return sqlite.ByDate(d); });

    lines.push_back(Phase(
        "ranges of ~20 rows, customer+date", std::int64_t(w.Ranges.size()),
        [&] {
      engine.UseIndex(kCompoundIndex);
      TResults total;
      for (const auto& [customer, first] : w.Ranges) {
        const TResults r = engine.Range(customer, first, first + kRangeDays - 1);
        total.Found += r.Found;
        total.Sum += r.Sum;
      }
      engine.EndRanges();
      return total;
        },
        [&] {
      TResults total;
      for (const auto& [customer, first] : w.Ranges) {
        const TResults r = sqlite.Range(customer, first, first + kRangeDays - 1);
        total.Found += r.Found;
        total.Sum += r.Sum;
      }
      return total;
    }));
    lines.push_back(Phase(
        "full scan, customer+date order", rows + std::int64_t(w.Appends.size()),
        [&] {
      engine.UseIndex(kCompoundIndex);
      return engine.Scan();
        },
        [&] { return sqlite.Scan(); }));

    // Filtered counts over the same probes on both sides.
    constexpr std::size_t kCounts = 500;
    auto counts = [&](const char* name, auto engineCount, auto sqliteCount) {
      lines.push_back(Phase(
          name, std::int64_t(kCounts),
          [&] {
        engine.UseIndex(kPrimaryIndex);
        TResults total;
        for (std::size_t i = 0; i < kCounts; ++i)
          total.Found += engineCount(w.Ranges[i]).Found;
        return total;
          },
          [&] {
        TResults total;
        for (std::size_t i = 0; i < kCounts; ++i)
          total.Found += sqliteCount(w.Ranges[i]).Found;
        return total;
      }));
    };
    using TProbe = std::pair<std::int32_t, std::int32_t>;
    counts(
        "filtered count, customer = c",
        [&](const TProbe& p) { return engine.CountFiltered("CustomerNo = " + std::to_string(p.first)); },
        [&](const TProbe& p) { return sqlite.CountCustomer(p.first); });
    counts(
        "filtered count, 3 days of dates",
        [&](const TProbe& p) {
      return engine.CountFiltered("InvoiceDate BETWEEN " + DateText(p.second) + " AND " + DateText(p.second + 2));
        },
        [&](const TProbe& p) { return sqlite.CountDates(p.second, p.second + 2); });
    counts(
        "filtered count, customer AND status",
        [&](const TProbe& p) {
      return engine.CountFiltered("CustomerNo = " + std::to_string(p.first) + " AND Status = 1");
        },
        [&](const TProbe& p) { return sqlite.CountCustomerStatus(p.first); });
    // Each side asks for the goods in the same turn.
    std::size_t engineWord = 0, sqliteWord = 0;
    counts(
        "filtered count, word of description",
        [&](const TProbe&) {
      std::string text = "TEXTSEARCH('";
      text.append(kGoods[engineWord++ % kGoodsCount]).append("' IN Description)");
      return engine.CountFiltered(text);
        },
        [&](const TProbe&) { return sqlite.CountWord(kGoods[sqliteWord++ % kGoodsCount]); });

    lines.push_back(Phase(
        "updates of notes, 10%, txn of 100", std::int64_t(w.Updates.size()),
        [&] {
      engine.UseIndex(kPrimaryIndex);
      return InTransactions(engine, w.Updates.size(), kTransactionSize,
                            [&](std::size_t i) { engine.Update(w.Updates[i], "paid in full"); });
        },
        [&] {
      return InTransactions(sqlite, w.Updates.size(), kTransactionSize,
                            [&](std::size_t i) { sqlite.Update(w.Updates[i], "paid in full"); });
    }));
    lines.push_back(Phase(
        "deletes, 5%, txn of 100", std::int64_t(w.Deletes.size()),
        [&] {
      engine.UseIndex(kPrimaryIndex);
      return InTransactions(engine, w.Deletes.size(), kTransactionSize,
                            [&](std::size_t i) { engine.Delete(w.Deletes[i]); });
        },
        [&] {
      return InTransactions(sqlite, w.Deletes.size(), kTransactionSize,
                            [&](std::size_t i) { sqlite.Delete(w.Deletes[i]); });
    }));
    engineCount = engine.Count();
  }
  std::filesystem::remove_all(path);

  std::printf("\n%lld rows (engine record %d bytes; %d rows left after the deletes)\n", static_cast<long long>(rows),
              recordSize, engineCount);
  std::printf("%-36s %9s %12s %12s %10s %s\n", "operation", "count", "engine ms", "sqlite ms", "ratio", "");
  for (const TLine& l : lines)
    std::printf("%-36s %9lld %12.1f %12.1f %10.2f %s\n", l.Name.c_str(), static_cast<long long>(l.Count), l.EngineMs,
                l.SqliteMs, l.SqliteMs > 0 ? l.EngineMs / l.SqliteMs : 0.0, l.Agree ? "" : "RESULTS DIFFER");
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
      s.CacheMiB = std::max<std::int64_t>(1, std::min<std::int64_t>(std::atoll(a.c_str() + 12), 1024));
    } else if (a.rfind("--dir=", 0) == 0) {
      s.Directory = a.substr(6);
    } else {
      throw std::runtime_error("unknown argument " + a);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TSettings settings = ParseArguments(argc, argv);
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
    std::printf(
        "Settings: cache %lld MiB per side (engine: half data records, half index pages; SQLite: "
        "cache_size=-%lld, page_size=4096); durability %s; exclusive access (engine: exclusive cursor; "
        "SQLite: locking_mode=EXCLUSIVE); engine index page 4096 bytes; directory %s.\n",
        static_cast<long long>(settings.CacheMiB), static_cast<long long>(settings.CacheMiB * 1024),
        settings.Sync ? "fsync at every commit (engine: flushed commit and forced buffer flushes; SQLite: "
                        "journal_mode=WAL, synchronous=FULL)"
                      : "no fsync (engine: unflushed commits; SQLite: journal_mode=OFF, synchronous=OFF)",
        base.c_str());
    std::printf("Ratio = engine time / SQLite time (above 1: the engine is slower).\n");
    for (std::int64_t rows : settings.Sizes)
      RunSize(rows, settings, base);
    if (made)
      std::filesystem::remove_all(base);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_engine_vs_sqlite: %s\n", e.what());
    return 1;
  }
  return 0;
}
