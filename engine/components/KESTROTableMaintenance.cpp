// The table component's whole-table operations: creating the files from
// FieldDefs and IndexDefs (the engine's 768-byte definition records),
// deleting, emptying, locking, optimizing, verifying and repairing,
// copying, and text and stream transfers, with the relays that hand the
// engine's progress and log callbacks to the component's events.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/system/ByteStream.h"
#include "engine/library/system/CleanUp.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Variant.h"

namespace kestro {

namespace {

inline constexpr const char* kOnePrimary = "Only one primary index allowed per table";
// The definition lists the engine takes: 1024 fields, 32 index slots of
// which the last holds the text index.
inline constexpr std::size_t kFieldSlots = 1024;
inline constexpr std::size_t kIndexSlots = 32;

// The pair of codes that BuildFieldDefinition copies into DataType and SubType of the engine's
// record.
struct TEngineFieldType {
  std::uint8_t Type;
  std::uint8_t SubType;
};

// Several platform types may share one pair, so the mapping cannot be reversed: ftMemo and
// ftFmtMemo both give 3, 22. A type without a case yields 0, 0, and nothing is raised here.
TEngineFieldType EngineTypeOf(plat::TFieldType t) {
  using namespace plat;
  switch (t) {
    case ftString: return {1, 0};
    case ftSmallint: return {5, 0};
    case ftInteger: return {6, 0};
    case ftWord: return {12, 0};
    case ftBoolean: return {4, 0};
    case ftFloat: return {7, 0};
    case ftCurrency: return {7, 21};
    case ftBCD: return {8, 0};
    case ftDate: return {2, 0};
    case ftTime: return {10, 0};
    case ftDateTime: return {11, 0};
    case ftBytes: return {9, 0};
    case ftVarBytes: return {15, 0};
    case ftAutoInc: return {6, 29};
    case ftBlob: return {3, 0};
    case ftMemo: return {3, 22};
    case ftGraphic: return {3, 26};
    case ftFmtMemo: return {3, 22};
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob: return {3, 0};
    case ftCursor: return {17, 0};
    case ftFixedChar: return {1, 31};
    case ftWideString: return {1, 32};
    case ftLargeint: return {18, 0};
    case ftADT: return {20, 0};
    case ftArray: return {21, 0};
    case ftReference: return {22, 0};
    case ftDataSet: return {23, 0};
    case ftGuid: return {1, 50};
    default: return {0, 0};
  }
}

// Turns a key field's name into the number an index record stores. It reads FieldNo from the
// definitions, so CreateTable has to number the fields before it builds an index record.
std::int16_t KeyFieldNumber(const TKESTROFieldDefs& fields, const std::string& name) {
  // The two pseudo fields are tested before the list is searched, so a table field of the same
  // name cannot be reached as a key field.
  if (plat::CompareText1252(name, "RecordID", true) == 0)
    return static_cast<std::int16_t>(kRecordIDKeyField);
  if (plat::CompareText1252(name, "RecordHash", true) == 0)
    return static_cast<std::int16_t>(kRecordHashKeyField);
  return static_cast<std::int16_t>(fields.Find(name)->FieldNo());
}

// The fields of a text transfer: all of the table's without a list, else
// one per listed name (null for an unknown one when SkipUnknown, else the
// engine's error).
std::vector<const TFieldDefinition*> TransferFields(TDataCursor& cursor, const TTextTransfer& file, bool skipUnknown) {
  // The pointers refer to the cursor's own definitions, so the list must not be used after that
  // cursor is gone. Both callers build and use it inside their WithCursor body.
  std::vector<const TFieldDefinition*> fields;
  if (!file.Fields) {
    for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n)
      fields.push_back(&cursor.GetFieldDef(n));
    return fields;
  }
  // A null entry keeps its place, so the later names still line up with their columns. With the
  // names A, X, B and no field X, an import gets A, null, B; an export fails at X.
  for (const std::string& name : *file.Fields)
    fields.push_back(skipUnknown && !cursor.FieldExists(name) ? nullptr : &cursor.FieldDefByName(name));
  return fields;
}

TCharSet CharSetOf(const std::string& chars) {
  TCharSet set;
  // The cast matters where char is signed: byte 0xE9 would otherwise reach the set as -23 instead
  // of 233.
  for (char c : chars)
    set.Include(static_cast<std::uint8_t>(c));
  return set;
}

}  // namespace

void BuildFieldDefinition(TFieldDefinition& d, const TKESTROFieldDef& def) {
  // Clearing first means that what the switch below leaves alone, such as Size for an integer,
  // reaches the engine as 0.
  std::memset(&d, 0, sizeof d);
  d.FieldNo = static_cast<std::int16_t>(def.FieldNo());
  d.Name.Assign(std::string_view(def.Name()).substr(0, 60));
  const TEngineFieldType type = EngineTypeOf(def.DataType());
  d.DataType = type.Type;
  d.SubType = type.SubType;
  // The platform's one Size value means different things by type. An ftString of 20 gives Size 20;
  // an ftBCD of 4 gives Decimals 4 and leaves Size 0; an ftInteger leaves both 0.
  switch (def.DataType()) {
    case plat::ftString:
    case plat::ftBytes:
    case plat::ftVarBytes:
    case plat::ftFixedChar:
    case plat::ftWideString:
      d.Size = static_cast<std::uint16_t>(def.Size());
      break;
    case plat::ftBCD:
      d.Decimals = static_cast<std::uint8_t>(def.Size());
      break;
    case plat::ftGuid:
      // Fixed, whatever size the definition carries.
      d.Size = 38;
      break;
    default:
      break;
  }
  d.Required = def.Required() ? 1 : 0;
  d.CharCase = static_cast<std::uint8_t>(def.CharCase());
  d.MinValue.Assign(std::string_view(def.MinValue()).substr(0, 100));
  d.MaxValue.Assign(std::string_view(def.MaxValue()).substr(0, 100));
  d.DefaultValue.Assign(std::string_view(def.DefaultValue()).substr(0, 100));
  d.Description.Assign(std::string_view(def.Description()).substr(0, 100));
  d.Compression = def.Compression();
}

void BuildIndexDefinition(TIndexDefinition& d, const TKESTROFieldDefs& fields, const std::string& name,
                          const std::string& keyFields, plat::TIndexOptions options, const std::string& descFields,
                          TIndexCompression compression, bool textIndex) {
  // The loops below depend on this: FieldCount has to start at 0, and DescendingFields has to be 0
  // for every key field not named in descFields.
  std::memset(&d, 0, sizeof d);
  d.Name.Assign(std::string_view(name).substr(0, 60));
  d.Descending = (options & plat::ixDescending) ? 1 : 0;
  d.CaseInsensitive = (options & plat::ixCaseInsensitive) ? 1 : 0;
  d.Unique = (options & plat::ixUnique) ? 1 : 0;
  // The order of the names is the order of the key. If Customer is field 3 and Date is field 1,
  // "Customer;Date" stores 3, 1 with FieldCount 2.
  for (const std::string& field : plat::SplitFieldNames(keyFields)) {
    // Key fields after the 128th are neither looked up nor stored.
    if (d.FieldCount >= 128)
      break;
    d.FieldNumbers[d.FieldCount++] = KeyFieldNumber(fields, field);
  }
  // The flag goes to the position within the key, not to the field number. With the key 3, 1 and
  // field 1 named here, DescendingFields[1] is set. A field that exists but is not part of the key
  // sets nothing.
  for (const std::string& field : plat::SplitFieldNames(descFields)) {
    const std::int16_t n = KeyFieldNumber(fields, field);
    for (int i = 0; i < d.FieldCount; ++i)
      if (d.FieldNumbers[i] == n)
        d.DescendingFields[i] = 1;
  }
  d.Compression = static_cast<std::uint8_t>(compression);
  d.TextIndex = textIndex ? 1 : 0;
}

// ---- cursors and relays ----

void TKESTROTable::SetRelays(TDataCursor& cursor) {
  // Each relay raises its event when one is assigned and lets the engine go on.
  cursor.SetProgressCallback(this, [](void* context, std::int32_t percent) {
    auto& table = *static_cast<TKESTROTable*>(context);
    // Two tests are needed: the pointer is null until an operation chooses its event, and the
    // event it points to may have no handler. As it points to the event itself and not to a copy,
    // a handler replaced during the run is used from the next call on.
    if (table.activeProgress_ && *table.activeProgress_)
      (*table.activeProgress_)(table, static_cast<std::uint16_t>(percent));
    return true;
  });
  cursor.SetSteppedProgressCallback(this, [](void* context, const std::string& step, std::int32_t percent) {
    auto& table = *static_cast<TKESTROTable*>(context);
    if (table.activeSteppedProgress_ && *table.activeSteppedProgress_)
      (*table.activeSteppedProgress_)(table, step, static_cast<std::uint16_t>(percent));
    return true;
  });
  cursor.SetLogCallback(this, [](void* context, const std::string& message) {
    auto& table = *static_cast<TKESTROTable*>(context);
    if (table.activeLog_ && *table.activeLog_)
      (*table.activeLog_)(table, message);
  });
  cursor.SetDataLostCallback(
      this, [](void* context, std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn) {
        // This relay reads OnDataLost directly, because the event is the same for every operation.
        // Mind the order of the two flags: the engine passes stopAsking first, the event takes
        // continueOn first. Without a handler both keep the values the engine passed in.
        auto& table = *static_cast<TKESTROTable*>(context);
        if (table.OnDataLost)
          table.OnDataLost(table, cause, name, continueOn, stopAsking);
      });
}

// ---- CreateTable ----

void TKESTROTable::CreateTable(const TTableCreateParams& params) {
  CheckInactive();
  // The fields come from the first source that has any: the table's own definitions, then the
  // dataset's field components, then the platform's FieldDefs. What is found is added to
  // fieldDefs_ and stays there after the call.
  if (fieldDefs_.Count() == 0) {
    for (int i = 0; i < Fields().Count(); ++i) {
      plat::TField* field = Fields()[i];
      // Calculated and lookup fields have no column in the table, so they are left out.
      if (field->FieldKind() == plat::fkData)
        fieldDefs_.Add(field->FieldNo(), field->FieldName(), field->DataType(), field->Size(), field->Required());
    }
  }
  if (fieldDefs_.Count() == 0) {
    plat::TFieldDefs& platform = plat::TDataSet::FieldDefs();
    for (int i = 0; i < platform.Count(); ++i)
      fieldDefs_.Add(platform[i]->FieldNo(), platform[i]->Name(), platform[i]->DataType(), platform[i]->Size(),
                     platform[i]->Required());
  }
  // Refused before the fixed lists could overflow, with the engine's errors.
  if (static_cast<std::size_t>(fieldDefs_.Count()) > kFieldSlots)
    RaiseEngineError(KESTRO_FLDLIMIT);

  // One pass finds both the number of primaries and the place of the last one. After the check for
  // more than one, primaryAt is the place of the single primary, or -1.
  int primaries = 0, primaryAt = -1;
  for (int i = 0; i < indexDefs_.Count(); ++i)
    if (indexDefs_[i]->Options() & plat::ixPrimary) {
      ++primaries;
      primaryAt = i;
    }
  if (primaries > 1)
    plat::DatabaseError(kOnePrimary, Name());
  // At 0 the primary is already in front, and at -1 there is none, so the list is left as it is.
  if (primaryAt > 0) {
    // The primary goes to the front; the others keep their order.
    struct TItem {
      std::string Name, Fields, DescFields;
      plat::TIndexOptions Options;
      TIndexCompression Compression;
    };
    // The items are copied by value because Clear discards the definitions they are read from.
    std::vector<TItem> items;
    for (int i = 0; i < indexDefs_.Count(); ++i) {
      const TKESTROIndexDef& d = *indexDefs_[i];
      items.push_back({d.Name(), d.Fields(), d.DescFields(), d.Options(), d.Compression()});
    }
    // Only the part up to the primary turns. With A, B, P, C and primaryAt 2, the first three
    // become P, A, B, and C stays last.
    std::rotate(items.begin(), items.begin() + primaryAt, items.begin() + primaryAt + 1);
    indexDefs_.Clear();
    for (const TItem& item : items)
      indexDefs_.Add(item.Name, item.Fields, item.Options, item.DescFields, item.Compression);
  }
  // Read after the reordering, so looking at the first definition is enough.
  const bool firstIsPrimary = indexDefs_.Count() > 0 && (indexDefs_[0]->Options() & plat::ixPrimary);
  // Slot 0 belongs to the primary index. Without one it stays zeroed and the secondary indexes
  // still begin at slot 1.
  const std::size_t firstSlot = firstIsPrimary ? 0 : 1;
  // The text index has the last slot, 31, to itself. So 31 definitions fit when one of them is the
  // primary, and 30 when none is.
  if (firstSlot + static_cast<std::size_t>(indexDefs_.Count()) > static_cast<std::size_t>(kTextIndexSlot))
    RaiseEngineError(KESTRO_INDEXLIMIT);

  std::vector<TFieldDefinition> fields(kFieldSlots);
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    // Numbers run from 1 in list order and replace any taken over from the field components. This
    // has to come before the index records, whose key fields are stored by these numbers.
    fieldDefs_[i]->SetFieldNo(i + 1);
    BuildFieldDefinition(fields[static_cast<std::size_t>(i)], *fieldDefs_[i]);
  }
  std::vector<TIndexDefinition> indexes(kIndexSlots);
  std::memset(indexes.data(), 0, indexes.size() * sizeof(TIndexDefinition));
  // The text index's slot is filled on each call, whether or not text fields were named.
  BuildIndexDefinition(indexes[static_cast<std::size_t>(kTextIndexSlot)], fieldDefs_, "Sys Text", params.TextIndexFields, 0, {}, icFull, true);
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    const TKESTROIndexDef& d = *indexDefs_[i];
    BuildIndexDefinition(indexes[firstSlot + static_cast<std::size_t>(i)], fieldDefs_, d.Name(), d.Fields(),
                         d.Options(), d.DescFields(), d.Compression(), false);
  }
  // The engine is given the number of secondary indexes, without the primary. Three definitions
  // with a primary give 2, in slots 1 and 2; three without give 3, in slots 1 to 3.
  const std::int32_t secondary = firstIsPrimary ? indexDefs_.Count() - 1 : indexDefs_.Count();

  TCreateTableOptions options;
  options.LocaleId = params.LocaleID;
  options.UserMajorVersion = static_cast<std::int16_t>(params.UserMajorVersion);
  options.UserMinorVersion = params.UserMinorVersion;
  options.Encrypted = params.Encrypted;
  options.Password = params.Password.substr(0, 255);
  options.Description = params.Description.substr(0, 255);
  options.IndexPageSize = params.IndexPageSize;
  options.BlobBlockSize = params.BlobBlockSize;
  options.LastAutoInc = params.LastAutoIncValue;
  options.StopWords = params.TextIndexStopWords;
  options.SpaceChars = CharSetOf(params.TextIndexSpaceChars);
  options.IncludeChars = CharSetOf(params.TextIndexIncludeChars);
  WithDBFlag(dbfExecuting, [&] {
    // The cursor is exclusive and is not opened, since the table's files are yet to be made.
    std::unique_ptr<TDataCursor> cursor = OpenTemporaryCursor(false, true);
    // The temporary cursor takes over the component's ReadOnly, which must not apply to creating
    // the table.
    cursor->ReadOnly = false;
    cursor->CreateTable(options, fieldDefs_.Count(), fields.data(), secondary, indexes.data());
  });
}

// ---- delete, empty, lock ----

void TKESTROTable::DeleteTable() {
  // The dataset has to be closed: the deletion runs on an exclusive cursor of its own, which is
  // not opened and is released in the same statement.
  CheckInactive();
  WithDBFlag(dbfExecuting, [&] { OpenTemporaryCursor(false, true)->DeleteTable(); });
}

void TKESTROTable::EmptyTable() {
  WithDBFlag(dbfExecuting, [&] {
    // On an open table a pending edit is settled first. After the engine has emptied the table,
    // the buffers still hold old records, so they are cleared before Resync reads again.
    if (Active()) {
      CheckBrowseMode();
      Cursor()->EmptyTable();
      ClearBuffers();
      Resync(0);
      return;
    }
    // With the dataset closed, the table is opened exclusively for this one step.
    WithCursor(true, [](TDataCursor& cursor) { cursor.EmptyTable(); });
  });
}

void TKESTROTable::LockTable() {
  // The lock is taken through the dataset's own cursor, so the table must be open. UnlockTable has
  // to run on that same cursor, before the dataset is closed.
  CheckActive();
  Cursor()->LockTable();
}

void TKESTROTable::UnlockTable() {
  CheckActive();
  Cursor()->UnlockTable();
}

// ---- optimize, verify, repair, copy ----

void TKESTROTable::OptimizeTable(const std::string& indexName, bool noBackup) {
  CheckInactive();
  WithDBFlag(dbfExecuting, [&] {
    std::unique_ptr<TDataCursor> cursor = OpenTemporaryCursor(false, true);
    SetRelays(*cursor);
    // The relays raise whatever event is chosen here, so it is set before the engine starts. The
    // last argument of the call tells the engine whether a handler is assigned at that moment.
    activeProgress_ = &OnOptimizeProgress;
    (void)cursor->OptimizeTable(indexName, noBackup, static_cast<bool>(OnOptimizeProgress));
  });
}

bool TKESTROTable::RepairTable(bool forceIndexRebuild) {
  CheckInactive();
  return WithDBFlag(dbfExecuting, [&] {
    std::unique_ptr<TDataCursor> cursor = OpenTemporaryCursor(false, true);
    // A repair writes to the table, so the component's ReadOnly is overridden for this cursor.
    cursor->ReadOnly = false;
    SetRelays(*cursor);
    activeSteppedProgress_ = &OnRepairProgress;
    activeLog_ = &OnRepairLog;
    return cursor->RepairTable(TRepairOptions{.ProgressWanted = static_cast<bool>(OnRepairProgress),
                                              .LogWanted = static_cast<bool>(OnRepairLog),
                                              .ForceIndexRebuild = forceIndexRebuild});
  });
}

// Uses the engine's repair with VerifyOnly set, and reports through the verify events instead of
// the repair ones. ReadOnly is left as the component has it, unlike in RepairTable.
bool TKESTROTable::VerifyTable() {
  CheckInactive();
  return WithDBFlag(dbfExecuting, [&] {
    std::unique_ptr<TDataCursor> cursor = OpenTemporaryCursor(false, true);
    SetRelays(*cursor);
    activeSteppedProgress_ = &OnVerifyProgress;
    activeLog_ = &OnVerifyLog;
    return cursor->RepairTable(TRepairOptions{.VerifyOnly = true,
                                              .ProgressWanted = static_cast<bool>(OnVerifyProgress),
                                              .LogWanted = static_cast<bool>(OnVerifyLog)});
  });
}

void TKESTROTable::CopyTable(const std::string& destination, const std::string& newTableName, bool copyIndexes) {
  WithDBFlag(dbfExecuting, [&] {
    // Settles a pending edit before the records are copied. The open cursor is then used as it
    // stands; a closed table gets a temporary cursor that is not exclusive.
    if (Active())
      CheckBrowseMode();
    WithCursor(false, [&](TDataCursor& cursor) {
      SetRelays(cursor);
      activeProgress_ = &OnCopyProgress;
      cursor.CopyTable(destination, newTableName, copyIndexes, static_cast<bool>(OnCopyProgress));
    });
  });
}

bool TKESTROTable::TableExists() {
  // An open table needs no look at the directory. An empty name or a database without a directory
  // counts as not existing, without an error.
  if (Active())
    return true;
  if (TableName().empty())
    return false;
  return WithDBFlag(dbfExecuting, [&] {
    TDataDirectory* directory = Database()->EngineDirectory();
    return directory && directory->TableExists(TableName(), false, false);
  });
}

// ---- transfers ----

void TKESTROTable::ImportTable(const TTextTransfer& file) {
  // Checked before the database is held and before a cursor is opened, so a list that is too long
  // fails without touching either.
  if (file.Fields && file.Fields->size() > kFieldSlots)
    RaiseEngineError(KESTRO_FLDLIMIT);
  WithDBFlag(dbfExecuting, [&] {
    if (Active())
      CheckBrowseMode();
    WithCursor(false, [&](TDataCursor& cursor) {
      // Reading the names from the first line: no list. An unknown name
      // leaves its column empty.
      const std::vector<const TFieldDefinition*> fields =
          file.Headers ? std::vector<const TFieldDefinition*>{} : TransferFields(cursor, file, true);
      SetRelays(cursor);
      activeProgress_ = &OnImportProgress;
      (void)cursor.ImportTable(file.FileName, fields,
                               TTextFileFormat{file.Delimiter, file.DateFormat, file.TimeFormat,
                                               file.DecimalSeparator, file.Headers,
                                               static_cast<bool>(OnImportProgress)});
    });
    // The import has moved the open cursor behind the dataset's back. The position is marked as
    // unknown, the cursor is put back on the current record, and Resync then reads the buffers
    // again so that imported records can appear.
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
      Resync(0);
    }
  });
}

void TKESTROTable::ExportTable(const TTextTransfer& file) {
  if (file.Fields && file.Fields->size() > kFieldSlots)
    RaiseEngineError(KESTRO_FLDLIMIT);
  WithDBFlag(dbfExecuting, [&] {
    if (Active())
      CheckBrowseMode();
    WithCursor(false, [&](TDataCursor& cursor) {
      // An unknown name raises the engine's error.
      const std::vector<const TFieldDefinition*> fields = TransferFields(cursor, file, false);
      SetRelays(cursor);
      activeProgress_ = &OnExportProgress;
      (void)cursor.ExportTable(file.FileName, fields,
                               TTextFileFormat{file.Delimiter, file.DateFormat, file.TimeFormat,
                                               file.DecimalSeparator, file.Headers,
                                               static_cast<bool>(OnExportProgress)});
    });
    // The export moved the cursor too, but changed no records, so restoring the position is enough
    // and the buffers are not read again.
    if (Active()) {
      CursorPosChanged();
      UpdateCursorPos();
    }
  });
}

void TKESTROTable::LoadFromStream(plat::TStream& stream) {
  WithDBFlag(dbfExecuting, [&] {
    if (Active())
      CheckBrowseMode();
    // The whole stream is loaded from its beginning, wherever the caller left the position. Its
    // content is held in memory until the engine has finished with it.
    stream.SetPosition(0);
    const std::string bytes = stream.ReadAll();
    WithCursor(false, [&](TDataCursor& cursor) {
      SetRelays(cursor);
      activeProgress_ = &OnLoadFromStreamProgress;
      cursor.LoadFromStream(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::int64_t>(bytes.size()),
                            TStreamLoadOptions{.ProgressWanted = static_cast<bool>(OnLoadFromStreamProgress)});
    });
    // The buffers still show the records from before the load.
    if (Active())
      Resync(0);
  });
}

void TKESTROTable::SaveToStream(plat::TStream& stream) {
  WithDBFlag(dbfExecuting, [&] {
    if (Active())
      CheckBrowseMode();
    // The engine writes to memory first. If saving fails, the exception leaves before the caller's
    // stream is touched, and its old content remains.
    TMemoryByteStream buffer;
    WithCursor(false, [&](TDataCursor& cursor) {
      SetRelays(cursor);
      activeProgress_ = &OnSaveToStreamProgress;
      cursor.SaveToStream(buffer, kStreamPlain, static_cast<bool>(OnSaveToStreamProgress));
    });
    // Cut to nothing first, so that no tail of a longer old content remains behind the new bytes.
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteBuffer(buffer.Bytes().data(), static_cast<std::int64_t>(buffer.Bytes().size()));
  });
}

}  // namespace kestro
