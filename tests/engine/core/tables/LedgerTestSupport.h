// A small ledger for the commit tests: tables of posting lines (Id primary,
// Txn and Name secondary, Name's words indexed, a Memo BLOB), a model of what they must hold, and
// the seeded plan of changes that transaction K makes. The writer applies a
// plan to the tables and to its model; a checker replays the plans on a model
// of its own and compares the tables with it through every index, with the
// B-trees, headers and BLOB chains verified. Not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"
#include "tests/support/TempDir.h"

namespace qv7test {

inline constexpr std::int32_t kLineId = 1;
inline constexpr std::int32_t kLineTxn = 2;
inline constexpr std::int32_t kLineName = 3;
inline constexpr std::int32_t kLineMemo = 4;
inline constexpr std::uint8_t kLineIndexCount = 3;  // primary, ByTxn, ByName

struct TLine {
  std::int32_t Txn = 0;
  std::string Name;
  std::string Memo;
  bool operator==(const TLine&) const = default;
};

// Id -> line.
using TLedgerTable = std::map<std::int32_t, TLine>;

struct TLedgerModel {
  std::vector<TLedgerTable> Tables;
  std::int32_t NextId = 1;
};

enum class TLineChange : std::uint8_t { Append, Modify, Delete };

struct TLinePlan {
  TLineChange Change;
  std::int32_t Id;
  TLine Line;
};

// The changes transaction K makes to one table of Model: 1 to Most of them
// (Single: one).
inline std::vector<TLinePlan> PlanChanges(std::uint32_t k, std::size_t table, const TLedgerModel& model,
                                          std::int32_t& nextId, bool single, std::uint32_t most = 100) {
  std::mt19937 random(k * 7919u + static_cast<std::uint32_t>(table));
  TLedgerTable lines = model.Tables[table];
  const std::uint32_t count = single ? 1 : 1 + random() % most;
  std::vector<TLinePlan> plan;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t pick = random() % 10;
    TLine line{static_cast<std::int32_t>(k), "N" + std::to_string(random() % 40), {}};
    const std::size_t memoSize = random() % 4 == 0 ? 0 : random() % 2500;
    for (std::size_t b = 0; b < memoSize; ++b)
      line.Memo.push_back(static_cast<char>('a' + (k + b * 7 + i) % 26));
    // The tables stay near a hundred lines: appends thin out as they grow.
    const bool append = lines.size() < 60 || (lines.size() < 160 && pick < 5);
    if (append) {
      const std::int32_t id = nextId++;
      lines[id] = line;
      plan.push_back({TLineChange::Append, id, line});
      continue;
    }
    auto it = lines.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(random() % lines.size()));
    const std::int32_t id = it->first;
    if (pick < 6) {
      it->second = line;
      plan.push_back({TLineChange::Modify, id, line});
    } else {
      lines.erase(it);
      plan.push_back({TLineChange::Delete, id, {}});
    }
  }
  return plan;
}

inline void ApplyToModel(TLedgerTable& lines, const std::vector<TLinePlan>& plan) {
  for (const TLinePlan& p : plan) {
    if (p.Change == TLineChange::Delete)
      lines.erase(p.Id);
    else
      lines[p.Id] = p.Line;
  }
}

// The model after transactions 1 to K (single-change ones where Single says).
inline TLedgerModel ModelAfter(std::uint32_t k, std::size_t tableCount, bool (*single)(std::uint32_t),
                               std::uint32_t most = 100) {
  TLedgerModel model;
  model.Tables.resize(tableCount);
  for (std::uint32_t t = 1; t <= k; ++t)
    for (std::size_t i = 0; i < tableCount; ++i)
      ApplyToModel(model.Tables[i], PlanChanges(t, i, model, model.NextId, single(t), most));
  return model;
}

inline std::string LedgerTableName(std::size_t i) { return "Lines" + std::to_string(i); }

// An engine, a session and the ledger's directory in Folder, opened in the
// calling process (a forked child makes its own).
class TLedgerDatabase {
public:
  explicit TLedgerDatabase(const std::string& folder, bool forceFlush = false, bool strictChanges = false)
      : engine_(false) {
    kestro::TEngineSettings& s = engine_->Settings;
    // Another process may hold the table for the length of a commit.
    s.TableReadLockRetryCount = s.TableWriteLockRetryCount = s.TableTransLockRetryCount = 20000;
    s.TableReadLockWaitTime = s.TableWriteLockWaitTime = s.TableTransLockWaitTime = 1;
    engine_->Activate(s.LockFileName);
    session_ = engine_->CreateSession();
    session_->SetLockRetryCount(250);
    session_->SetLockWaitTime(2);
    session_->SetForceBufferFlush(forceFlush);
    session_->SetStrictChangeDetection(strictChanges);
    directory_ = session_->OpenDataDirectory("Ledger", folder, false);
  }
  ~TLedgerDatabase() {
    cursors_.clear();
    engine_->FreeAllSessions();
  }

  kestro::TDataEngine& Engine() { return engine_.Engine(); }
  kestro::TDataDirectory& Directory() { return *directory_; }
  // Whether commits from now on flush the files they wrote.
  void SetForceFlush(bool flush) { session_->SetForceBufferFlush(flush); }

  // A cache budget of Bytes for each file of a table opened from now on,
  // with no allowance for transactions beyond it, so that a transaction of
  // a few lines outgrows it and spills; the spill files go to SpillFolder.
  void LimitCache(std::int32_t bytes, const std::string& spillFolder) {
    kestro::TEngineSettings& s = engine_->Settings;
    s.MaxTableDataBufferSize = s.MaxTableIndexBufferSize = s.MaxTableBlobBufferSize = bytes;
    s.TransactionBufferAllowance = 0;
    SpillTo(spillFolder);
  }
  // A writer that is killed leaves its spill files behind: they go to
  // Folder rather than to the shared temporary directory.
  void SpillTo(const std::string& folder) { session_->SetPrivateDir(folder); }

  // Password: the tables are encrypted with it (the session keeps it).
  void CreateTables(std::size_t count, const std::string& password = {}) {
    for (std::size_t i = 0; i < count; ++i) {
      kestro::TTableCreation creation;
      creation.Properties.IndexPageSize = 1024;
      creation.Properties.BlobBlockSize = 512;
      creation.Properties.Encrypted = !password.empty();
      creation.Password = password;
      creation.Fields = MakeFields(
          {{"Id", kestro::dtInteger}, {"Txn", kestro::dtInteger}, {"Name", kestro::dtString, 20}, {"Memo", kestro::dtBlob}});
      creation.Indexes = {MakeIndexDefinition(TIndexSpec{"", {kLineId}}, creation.Fields),
                          MakeIndexDefinition(TIndexSpec{"ByTxn", {kLineTxn}, false}, creation.Fields),
                          MakeIndexDefinition(TIndexSpec{"ByName", {kLineName}, false}, creation.Fields)};
      // The names' words too: deleted lines leave theirs waiting under markers.
      creation.TextIndex.FieldNumbers[0] = kLineName;
      creation.TextIndex.FieldCount = 1;
      directory_->CloseTable(directory_->CreateTable(LedgerTableName(i), creation));
    }
  }

  // Cursors opened from now on have their tables exclusively.
  bool Exclusive = false;

  kestro::TDataCursor& Cursor(std::size_t i) {
    while (cursors_.size() <= i)
      cursors_.push_back(nullptr);
    if (!cursors_[i]) {
      cursors_[i] = std::make_unique<kestro::TDataCursor>(*directory_);
      cursors_[i]->SetTableName(LedgerTableName(i));
      cursors_[i]->Exclusive = Exclusive;
      cursors_[i]->OpenCursor();
    }
    return *cursors_[i];
  }

  void CloseCursors() { cursors_.clear(); }

  // Makes the plan's changes through table I's cursor.
  void Apply(std::size_t i, const std::vector<TLinePlan>& plan) {
    kestro::TDataCursor& cursor = Cursor(i);
    cursor.SelectIndex(0);
    for (const TLinePlan& p : plan) {
      std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
      if (p.Change == TLineChange::Append) {
        cursor.InitRecord(record.data());
        cursor.SetFieldData(kLineId, record.data(), &p.Id);
        Fill(cursor, record, p.Line);
        cursor.AppendRecord(record.data());
        cursor.FreeBlob(kLineMemo, record.data(), false);
        continue;
      }
      std::vector<std::uint8_t> key = cursor.NewRecordBuffer();
      cursor.InitRecord(key.data());
      cursor.SetFieldData(kLineId, key.data(), &p.Id);
      if (!cursor.FindExactKey(key.data(), record.data()))
        throw std::runtime_error("line " + std::to_string(p.Id) + " is missing");
      if (p.Change == TLineChange::Delete) {
        cursor.DeleteRecord(record.data());
        continue;
      }
      if (cursor.GetCurRecord(record.data(), true) != 0)
        throw std::runtime_error("line " + std::to_string(p.Id) + " cannot be edited");
      Fill(cursor, record, p.Line);
      cursor.ModifyRecord(record.data());
      cursor.FreeBlob(kLineMemo, record.data(), false);
    }
  }

  // Table I as index Index shows it; Problems gets what does not verify.
  // The scan comes first: its cursor operations see a change another
  // process made, and the page check after it reads what the scan read.
  // Without Verify only the walk.
  TLedgerTable Read(std::size_t i, std::uint8_t index, std::vector<std::string>& problems, bool verify = true) {
    kestro::TDataCursor& cursor = Cursor(i);
    cursor.SelectIndex(index);
    TLedgerTable lines;
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0 && lines.size() < 100000) {
      std::int32_t id = 0;
      TLine line;
      char name[32] = {};
      cursor.GetFieldData(kLineId, record.data(), &id);
      cursor.GetFieldData(kLineTxn, record.data(), &line.Txn);
      if (!cursor.GetFieldData(kLineName, record.data(), name))
        line.Name = name;
      const std::uint32_t size = cursor.OpenBlob(kLineMemo, record.data(), kestro::bmReadOnly);
      line.Memo.assign(size, '\0');
      if (size > 0)
        cursor.GetBlob(kLineMemo, record.data(), 0, line.Memo.data(), size, false);
      cursor.FreeBlob(kLineMemo, record.data(), false);
      if (!lines.emplace(id, line).second)
        problems.push_back(LedgerTableName(i) + ": line " + std::to_string(id) + " twice");
    }
    const std::int32_t root = verify ? cursor.GetRootPage() : 0;
    if (root != 0 && !cursor.VerifyIndexPage(root, nullptr, cursor.GetTableRecordCount()))
      problems.push_back(LedgerTableName(i) + ": index " + std::to_string(index) + " does not verify");
    // The page check reads below the cursor operations, which would release
    // the table read lock a cache miss takes.
    cursor.ReadUnlockTable();
    return lines;
  }

  // The word index of table I against Lines (as the primary index shows
  // them): a search for each of a few names finds exactly their lines,
  // never a deleted one whose words still wait for their slot.
  void CheckWords(std::size_t i, const TLedgerTable& lines, std::vector<std::string>& problems) {
    kestro::TDataCursor& cursor = Cursor(i);
    const std::uint8_t was = cursor.GetIndexNumber();
    cursor.SelectIndex(kestro::kTextIndexSlot);
    for (const char* name : {"N0", "N1", "N2"}) {
      std::size_t expected = 0;
      for (const auto& [id, line] : lines)
        expected += line.Name == name ? 1 : 0;
      kestro::TRecordsBitmap found;
      found.SetRecordCount(static_cast<std::uint32_t>(cursor.GetRecordSlotCount()));
      cursor.MarkTextMatches(kLineName, "Name", name, found);
      if (found.CountSet() != expected)
        problems.push_back(LedgerTableName(i) + ": " + std::to_string(found.CountSet()) + " lines found by the word " +
                           name + ", " + std::to_string(expected) + " hold it");
    }
    cursor.SelectIndex(was);
    cursor.ReadUnlockTable();
  }

  // Every header of table I checked as the verification does.
  void VerifyHeaders(std::size_t i, std::vector<std::string>& problems) {
    kestro::TDataTable& table = *Cursor(i).Table();
    auto log = [&](const std::string& message) { problems.push_back(LedgerTableName(i) + ": " + message); };
    table.DataFile().VerifyHeader(log, true);
    table.IndexFile().VerifyHeader(log, true);
    table.BlobFile().VerifyHeader(log, true);
  }

private:
  static void Fill(kestro::TDataCursor& cursor, std::vector<std::uint8_t>& record, const TLine& line) {
    cursor.SetFieldData(kLineTxn, record.data(), &line.Txn);
    cursor.SetFieldData(kLineName, record.data(), line.Name.c_str());
    cursor.OpenBlob(kLineMemo, record.data(), kestro::bmReadWrite);
    cursor.TruncateBlob(kLineMemo, record.data(), 0, false);
    if (!line.Memo.empty())
      cursor.PutBlob(kLineMemo, record.data(), 0, line.Memo.data(), static_cast<std::uint32_t>(line.Memo.size()),
                     false);
  }

  TEngineScope engine_;
  kestro::TDataSession* session_ = nullptr;
  kestro::TDataDirectory* directory_ = nullptr;
  std::vector<std::unique_ptr<kestro::TDataCursor>> cursors_;
};

// What the tables show, checked whole: every verification passes and every
// index gives the same lines. Returns the lines per table (from the primary
// index); Problems gets every fault.
inline std::vector<TLedgerTable> ReadLedger(TLedgerDatabase& db, std::size_t tableCount,
                                            std::vector<std::string>& problems) {
  std::vector<TLedgerTable> tables;
  for (std::size_t i = 0; i < tableCount; ++i) {
    TLedgerTable primary = db.Read(i, 0, problems);
    db.VerifyHeaders(i, problems);
    db.CheckWords(i, primary, problems);
    for (std::uint8_t index = 1; index < kLineIndexCount; ++index)
      if (db.Read(i, index, problems) != primary)
        problems.push_back(LedgerTableName(i) + ": index " + std::to_string(index) + " shows other lines");
    tables.push_back(std::move(primary));
  }
  return tables;
}

}  // namespace qv7test
