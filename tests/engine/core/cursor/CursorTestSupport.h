// A table's data and index files made directly on disk for the B-tree tests:
// field definitions, an index file of a chosen page size with its index
// definitions, the active index's keys and its tree. Records are built in
// memory (the tree only needs their keys and numbers). A stand-in for the
// shared table can report a change by another process once, dropping the
// buffers as the real table does. One per test; not thread-safe.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/cursor/BTree.h"
#include "engine/core/cursor/IndexKeys.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/IndexFile.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableFileFixture.h"
#include "tests/support/TempDir.h"

namespace qv7test {

struct TFieldSpec {
  const char* Name;
  std::uint8_t Type;
  std::uint16_t Size = 0;
};

// Field definitions numbered from 1 and placed one after the other.
inline std::vector<kestro::TFieldDefinition> MakeFields(std::initializer_list<TFieldSpec> specs) {
  std::vector<kestro::TFieldDefinition> fields;
  std::uint16_t offset = kestro::kRecordFieldsOffset;
  std::int16_t number = 1;
  for (const TFieldSpec& s : specs) {
    kestro::TFieldDefinition d{};
    d.FieldNo = number++;
    d.Name.Assign(s.Name);
    d.DataType = s.Type;
    d.Size = s.Size;
    kestro::SetFieldValueSize(d);
    kestro::SetFieldScale(d);
    d.Offset = offset;
    offset = static_cast<std::uint16_t>(offset + d.ValueSize + 1);
    fields.push_back(d);
  }
  return fields;
}

struct TIndexSpec {
  std::string Name;  // empty: the primary index
  std::vector<std::int16_t> Fields;
  bool Unique = true;
  bool CaseInsensitive = false;
  std::vector<std::uint8_t> Descending = {};  // per field
  std::uint8_t Compression = kestro::icNone;
};

// The definition Spec describes over Fields, its key length computed (the
// primary index, with an empty name, is always unique).
inline kestro::TIndexDefinition MakeIndexDefinition(const TIndexSpec& spec,
                                                    const std::vector<kestro::TFieldDefinition>& fields) {
  kestro::TIndexDefinition d{};
  d.Name.Assign(spec.Name);
  d.Unique = spec.Unique || spec.Name.empty() ? 1 : 0;
  d.CaseInsensitive = spec.CaseInsensitive ? 1 : 0;
  d.Compression = spec.Compression;
  d.FieldCount = static_cast<std::uint8_t>(spec.Fields.size());
  for (std::size_t i = 0; i < spec.Fields.size(); ++i) {
    d.FieldNumbers[i] = spec.Fields[i];
    d.DescendingFields[i] = i < spec.Descending.size() ? spec.Descending[i] : 0;
  }
  d.KeyLength = static_cast<std::uint16_t>(kestro::GetIndexKeyLength(d, fields));
  return d;
}

// The shared table as the files see it; with ChangeOnNextMiss set, the next
// cache miss reports a change by another process and drops the index
// file's buffers, as the shared table does.
class TChangingTable : public TFakeTableContext {
public:
  kestro::TBufferedFile* Index = nullptr;
  bool ChangeOnNextMiss = false;
  int ChangesReported = 0;

  bool CheckForChanges(kestro::TDataCursor*) override {
    if (!ChangeOnNextMiss)
      return false;
    ChangeOnNextMiss = false;
    ++ChangesReported;
    if (Index)
      Index->FreeAllBuffers();
    return true;
  }
};

// A data file with Fields and an index file with Indexes (the first spec
// with an empty name is the primary index; without one the default primary
// index on RecordID), pages of PageSize bytes, in a fresh directory.
class TTreeTable {
public:
  TTreeTable(std::vector<kestro::TFieldDefinition> fields, std::vector<TIndexSpec> indexes,
             std::int32_t pageSize = 1024, std::uint32_t locale = 0)
      : data_(engine_.Engine(), &table_), index_(engine_.Engine(), &table_), locale_(locale) {
    table_.Index = &index_;
    kestro::TDataTableProperties properties;
    properties.IndexPageSize = pageSize;
    properties.Locale = locale;
    data_.FileName = dir_.File("items.dat");
    data_.MakeFile();
    data_.SetTableProperties(properties);
    data_.SetFieldDefinitions(fields);

    index_.FileName = dir_.File("items.idx");
    index_.SetPageSize(pageSize);
    index_.TableFields = [this](std::int32_t n) -> const kestro::TFieldDefinition* {
      return data_.GetFieldDefinition(n);
    };
    index_.MakeFile();
    bool primarySet = false;
    for (const TIndexSpec& spec : indexes) {
      const kestro::TIndexDefinition d = MakeIndexDefinition(spec, fields);
      if (spec.Name.empty()) {
        index_.SetPrimaryIndex(d);
        primarySet = true;
      } else {
        index_.AddSecondaryIndex(d);
      }
    }
    if (!primarySet) {
      kestro::TIndexDefinition d;
      kestro::InitDefaultPrimaryIndex(d);
      index_.SetPrimaryIndex(d);
    }
    Select(!indexes.empty() && !indexes.front().Name.empty() ? 1 : 0);
  }

  // Makes index I the active one (a new tree over it).
  void Select(std::uint8_t i) {
    tree_.reset();
    const bool loaded = keys_.Load(i, index_.GetIndexDefinition(i), index_.TableFields, locale_);
    if (!loaded)
      throw std::runtime_error("index definition does not load");
    tree_ = std::make_unique<kestro::TBTree>(index_, keys_);
  }

  kestro::TDataEngine& Engine() { return engine_.Engine(); }
  TChangingTable& Table() { return table_; }
  kestro::TDataFile& Data() { return data_; }
  kestro::TIndexFile& Index() { return index_; }
  kestro::TIndexKeys& Keys() { return keys_; }
  kestro::TBTree& Tree() { return *tree_; }
  std::uint16_t KeyLength() const { return keys_.GetKeyLength(); }

  // A zeroed record buffer of the table with RecordID Id.
  std::vector<std::uint8_t> NewRecord(std::int32_t id) {
    std::vector<std::uint8_t> record(static_cast<std::size_t>(data_.GetRecordSize()), 0);
    std::memcpy(record.data() + kestro::kRecordIDOffset, &id, 4);
    return record;
  }
  // Writes a field value (null flag 1) into a record buffer.
  void SetString(std::vector<std::uint8_t>& record, std::int32_t field, const std::string& text) {
    const kestro::TFieldDefinition& d = *data_.GetFieldDefinition(field);
    record[d.Offset] = 1;
    std::memset(record.data() + d.Offset + 1, 0, d.ValueSize);
    std::memcpy(record.data() + d.Offset + 1, text.data(), std::min<std::size_t>(text.size(), d.ValueSize - 1u));
  }
  void SetInteger(std::vector<std::uint8_t>& record, std::int32_t field, std::int32_t value) {
    const kestro::TFieldDefinition& d = *data_.GetFieldDefinition(field);
    record[d.Offset] = 1;
    std::memcpy(record.data() + d.Offset + 1, &value, 4);
  }
  void SetNull(std::vector<std::uint8_t>& record, std::int32_t field) {
    const kestro::TFieldDefinition& d = *data_.GetFieldDefinition(field);
    std::memset(record.data() + d.Offset, 0, d.ValueSize + 1u);
  }
  std::vector<std::uint8_t> KeyOf(const std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> key(KeyLength());
    keys_.BuildKeyFromRecord(record.data(), key.data());
    return key;
  }

  // Record numbers in index order, walking the leaves from the first.
  std::vector<std::int32_t> RecordsInOrder() {
    std::vector<std::int32_t> records;
    kestro::TIndexPosition position;
    if (!tree_->GoToFirst(position))
      return records;
    do {
      std::int32_t record = 0;
      tree_->ReadEntry(position, nullptr, &record);
      records.push_back(record);
    } while (tree_->StepNext(position));
    return records;
  }

  // Pages reachable from the active index's root, and pages on the free
  // chain (at most the file's page count, so a cycle cannot hang a test).
  std::int32_t TreePageCount() {
    const std::int32_t root = tree_->GetRootPage();
    return root == 0 ? 0 : CountPages(root, 1);
  }
  std::int32_t FreePageCount() {
    std::int32_t count = 0;
    for (std::int32_t page = index_.GetFirstFree(); page != 0 && count <= index_.GetBufferCount(); ++count) {
      kestro::TPageRef ref;
      tree_->ReadIndexPage(page, ref);
      page = ref->GetNextPage();
    }
    return count;
  }

private:
  std::int32_t CountPages(std::int32_t number, int depth) {
    if (depth > kestro::kMaxTreeLevels)
      return 0;
    std::vector<std::int32_t> children;
    {
      kestro::TPageRef ref;
      tree_->ReadIndexPage(number, ref);
      if (ref->IsInternal())
        for (std::int32_t a = 1; a <= ref->GetEntries(); ++a)
          children.push_back(ref->GetEntryNumber(a));
    }
    std::int32_t count = 1;
    for (std::int32_t child : children)
      count += CountPages(child, depth + 1);
    return count;
  }

  TTempDir dir_;
  TEngineScope engine_;
  TChangingTable table_;
  kestro::TDataFile data_;
  kestro::TIndexFile index_;
  std::uint32_t locale_;
  kestro::TIndexKeys keys_;
  std::unique_ptr<kestro::TBTree> tree_;
};

}  // namespace qv7test

#include <filesystem>
#include <functional>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"

namespace qv7test {

// The engine error code F raises, 0 when it raises none.
inline std::uint16_t EngineErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const kestro::EKESTROEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// A session with one database directory in a fresh folder, where tables are
// made with the directory's table creation and filled through a cursor.
class TCursorDatabase {
public:
  TCursorDatabase() : engine_(false) {
    kestro::TEngineSettings& s = engine_->Settings;
    s.TableReadLockRetryCount = s.TableWriteLockRetryCount = s.TableTransLockRetryCount = 3;
    s.TableReadLockWaitTime = s.TableWriteLockWaitTime = s.TableTransLockWaitTime = 1;
    engine_->Activate(s.LockFileName);
    session_ = engine_->CreateSession();
    directory_ = session_->OpenDataDirectory("Company", Path(), false);
  }
  // Sessions hold registered files: they go before the engine deactivates.
  ~TCursorDatabase() { engine_->FreeAllSessions(); }

  kestro::TDataEngine& Engine() { return engine_.Engine(); }
  kestro::TDataSession& Session() { return *session_; }
  kestro::TDataDirectory& Directory() { return *directory_; }
  std::string Path() const { return dir_.Path().string(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // Creates table Name (closed again afterwards). Indexes as TTreeTable.
  void CreateTable(const std::string& name, std::vector<kestro::TFieldDefinition> fields,
                   std::vector<TIndexSpec> indexes = {}, std::int32_t pageSize = 1024, std::uint32_t locale = 0) {
    kestro::TTableCreation creation;
    creation.Properties.IndexPageSize = pageSize;
    creation.Properties.Locale = locale;
    creation.Properties.UserMajorVersion = 3;
    creation.Properties.UserMinorVersion = 14;
    creation.Fields = fields;
    bool primary = false;
    for (const TIndexSpec& spec : indexes) {
      kestro::TIndexDefinition d = Definition(spec, fields);
      primary = primary || spec.Name.empty();
      if (spec.Name.empty())
        creation.Indexes.insert(creation.Indexes.begin(), d);
      else
        creation.Indexes.push_back(d);
    }
    if (!primary) {
      kestro::TIndexDefinition d;
      kestro::InitDefaultPrimaryIndex(d);
      creation.Indexes.insert(creation.Indexes.begin(), d);
    }
    directory_->CloseTable(directory_->CreateTable(name, creation));
  }

  static kestro::TIndexDefinition Definition(const TIndexSpec& spec,
                                             const std::vector<kestro::TFieldDefinition>& fields) {
    return MakeIndexDefinition(spec, fields);
  }

  // A closed cursor on table Name (the caller sets options, then opens).
  std::unique_ptr<kestro::TDataCursor> NewCursor(const std::string& name) {
    auto cursor = std::make_unique<kestro::TDataCursor>(*directory_);
    cursor->SetTableName(name);
    return cursor;
  }

private:
  TTempDir dir_;
  TEngineScope engine_;
  kestro::TDataSession* session_ = nullptr;
  kestro::TDataDirectory* directory_ = nullptr;
};

// Appends Record to the cursor's table the way an append leaves it: a slot,
// the next RecordID, the record count and a key in every index. Returns the
// record number.
inline std::int32_t AppendRecord(kestro::TDataCursor& cursor, std::vector<std::uint8_t> record) {
  kestro::TDataFile& data = cursor.DataFile();
  kestro::TRecord* slot = nullptr;
  if (!cursor.AllocRecordSlot(slot))
    throw std::runtime_error("the table changed");
  const std::int32_t n = slot->Number;
  kestro::TDataCursor::SetRecordStatus(record.data(), kestro::kRecordLive);
  kestro::TDataCursor::SetRecordNumberField(record.data(), n);
  kestro::TDataCursor::SetRecordID(record.data(), data.IncrementLastRecordID());
  slot->SetData(record.data());
  cursor.ReleaseRecordSlot(slot);
  cursor.IncTableRecordCount();
  const std::uint8_t active = cursor.GetIndexNumber();
  std::vector<std::uint8_t> key(kestro::kKeyBufferSize);
  for (std::int32_t i = 0; i <= cursor.GetSecondaryIndexCount(); ++i) {
    cursor.SelectIndex(static_cast<std::uint8_t>(i));
    cursor.BuildKeyFromRecord(record.data(), key.data());
    cursor.InsertKey(key.data(), n);
  }
  cursor.SelectIndex(active);
  cursor.Table()->WriteBuffers({.ForceDataHeader = true});
  return n;
}

// A record buffer of the cursor's table with field values set (null flag 1).
class TRecordBuilder {
public:
  explicit TRecordBuilder(const kestro::TDataCursor& cursor) : cursor_(cursor), record_(cursor.NewRecordBuffer()) {}
  TRecordBuilder& String(std::int32_t field, const std::string& text) {
    const kestro::TFieldDefinition& d = *cursor_.GetFieldDefinition(field);
    record_[d.Offset] = 1;
    std::memcpy(record_.data() + d.Offset + 1, text.data(), std::min<std::size_t>(text.size(), d.ValueSize - 1u));
    return *this;
  }
  TRecordBuilder& Integer(std::int32_t field, std::int32_t value) {
    const kestro::TFieldDefinition& d = *cursor_.GetFieldDefinition(field);
    record_[d.Offset] = 1;
    std::memcpy(record_.data() + d.Offset + 1, &value, 4);
    return *this;
  }
  std::vector<std::uint8_t> Get() const { return record_; }

private:
  const kestro::TDataCursor& cursor_;
  std::vector<std::uint8_t> record_;
};

}  // namespace qv7test
