// The cursor's life: creation and registration with its directory, the
// table name rules, opening and closing through the directory's shared
// table, change detection and refresh, the header figures open or closed,
// the record-buffer accessors and the callbacks.
#include "engine/core/cursor/DataCursor.h"

#include <algorithm>
#include <cstring>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/DataLocale.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/core/tables/LockFile.h"
#include "engine/library/expression/ExpToken.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSFiles.h"

namespace kestro {

namespace {

// The file title a cursor keeps of a table name.
std::string CursorTableName(std::string_view name, const std::string& dataExtension) {
  std::string title = ExtractFileTitle(name, dataExtension);
  // Longer titles are cut without an error, so two names that differ only after the first
  // kMaxCursorTableName characters end up the same.
  if (title.size() > kMaxCursorTableName)
    title.resize(kMaxCursorTableName);
  return title;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation

TDataCursor::TDataCursor(TDataDirectory& directory, bool noRemoteCreate)
    : TExpressionSource(TExpressionSourceKind::Cursor), directory_(directory) {
  InitRecordIDDefinition(recordIDDefinition_);
  InitRecordHashDefinition(recordHashDefinition_);
  // Registered before RemoteCreate, so the catch below must undo it: a constructor that throws
  // gets no destructor call, and the directory would keep a pointer to a dead cursor.
  directory_.AddCursor(this);
  // Without its server cursor a remote cursor waits for the query result
  // that installs one (RemoteHandle stays 0).
  if (IsRemote() && !noRemoteCreate) {
    try {
      RemoteCreate();
    } catch (...) {
      directory_.RemoveCursor(this);
      throw;
    }
  }
}

TDataCursor::~TDataCursor() {
  // The shared table drops what it cannot write.
  DropDuringUnwind([this] { CloseCursor(true); });
  if (IsRemote())
    RemoteFree();
  // Unregistering comes last, because closing the table and reaching the session both go through
  // the directory.
  directory_.RemoveCursor(this);
}

TDataSession& TDataCursor::GetSession() const { return directory_.GetSession(); }

TDataEngine& TDataCursor::Engine() const { return directory_.Engine(); }

bool TDataCursor::IsRemote() const { return GetSession().IsRemote(); }

std::string TDataCursor::GetDatabaseName() const { return directory_.GetDatabaseName(); }

// ---------------------------------------------------------------------------
// Names and errors

void TDataCursor::SetTableName(std::string_view name) {
  // The open test comes first, so even setting the same name raises on an open cursor.
  if (isOpen_)
    RaiseError(KESTRO_TABLEOPEN);
  // The comparison is with the reduced title, so the same table given in a form that the reduction
  // changes passes through it again and ends with the same title.
  if (name == tableName_)
    return;
  tableName_ = CursorTableName(name, Engine().Settings.TableDataExtension);
}

void TDataCursor::SetTableDisplayName(std::string_view name) {
  displayName_ = CursorTableName(name, Engine().Settings.TableDataExtension);
}

std::string TDataCursor::GetTableDisplayName() const { return displayName_.empty() ? tableName_ : displayName_; }

// Callers such as SetTableName put no return after this call, so they rely on the engine's
// RaiseError throwing.
void TDataCursor::RaiseError(std::uint16_t code, std::string_view indexName, std::string_view fieldName) const {
  TEngineErrorContext names;
  names.TableName = GetTableDisplayName();
  names.DatabaseName = GetDatabaseName();
  names.IndexName = std::string(indexName);
  names.FieldName = std::string(fieldName);
  Engine().RaiseError(code, names);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TDataCursor::OpenCursor(bool alreadyLocked) {
  if (isOpen_)
    return;
  // Only the remote path takes alreadyLocked; a local open ignores it.
  if (IsRemote())
    OpenRemote(alreadyLocked);
  else
    OpenLocal();
}

// Opens the shared table, then builds the cursor's state in order of need: file figures, field
// definitions, buffers, tree, index, filters, position. The mode members such as Exclusive and
// ResultTable are read here, so changing them on an open cursor does not reopen the table with
// them.
void TDataCursor::OpenLocal() {
  editBegunOn_ = 0;
  fieldDefs_.clear();
  keys_.Clear();
  TTableOpen how;
  how.Verify = !RepairMode && !AlterMode;
  how.NoCount = BorrowTable;
  how.SourceTable = SourceTable;
  how.ResultTable = ResultTable;
  how.Temporary = TemporaryFiles;
  how.Exclusive = Exclusive;
  how.Scratch = ScratchFiles;
  table_ = directory_.OpenTable(tableName_, GetTableDisplayName(), how);
  // Set before the try block because CloseCursor returns at once on a cursor that is not open; a
  // failure further down would otherwise leave the table open. If OpenTable itself throws, the
  // cursor simply stays closed.
  isOpen_ = true;
  try {
    TDataTable& table = *table_;
    if (table.ReadOnly || table.DataFile().ReadOnly || table.IndexFile().ReadOnly ||
        (table.HasBlobFields() && table.BlobFile().ReadOnly))
      ReadOnly = true;
    // Tables without locking also make HasTableChanged, ReadLockTable, ReadUnlockTable and Refresh
    // return early.
    filesReadOnly_ = table.NoLocking();
    if (filesReadOnly_)
      ReadOnly = true;

    // The locale with the file's id is taken, else the first in the list, else none. localeId_
    // keeps the file's id even when the fallback is used, so locale_ and localeId_ may differ.
    localeId_ = table.DataFile().GetLocale();
    const TDataLocales& locales = GetDataLocales();
    locale_ = nullptr;
    for (std::size_t i = 0; i < locales.Count(); ++i) {
      if (locales.At(i).LocaleId() == localeId_) {
        locale_ = &locales.At(i);
        break;
      }
    }
    if (!locale_ && locales.Count() > 0)
      locale_ = &locales.At(0);

    recordSize_ = table.DataFile().GetRecordSize();
    // Sets the baseline HasTableChanged compares with, before definitions and index pages are
    // used.
    SaveChangeCounters();
    CopyFieldDefinitions();

    filtered_ = false;
    filtersChanged_ = false;
    // Sized from recordSize_, so the record size must be read first. RecordBuffer gives null for a
    // buffer that is still empty.
    for (auto& buffer : recordBuffers_)
      buffer.assign(static_cast<std::size_t>(recordSize_), 0);
    NewPageBuffer();
    // The tree is built on the table's index file and on keys_, so CloseCursor must drop it before
    // it closes the table or clears keys_.
    tree_ = std::make_unique<TBTree>(table.IndexFile(), keys_, this);
    // When the tree reports a changed table, the cursor renews its filters and position itself.
    tree_->OnTableChanged = [this] { ResyncToTable(); };
    position_ = TIndexPosition{};
    physicalRecord_ = 0;
    rangeApplied_ = false;
    rangeStartKey_.assign(kKeyBufferSize, 0);
    rangeEndKey_.assign(kKeyBufferSize, 0);
    // The full range is 1 to the record count; an empty table gives 1 to 0, a range with nothing
    // in it.
    rangeFirst_ = 1;
    rangeLast_ = table.DataFile().GetRecordCount();
    filteredCount_ = 0;
    keyList_.clear();
    bof_ = false;
    eof_ = false;

    // The first cursor after the table made its index file anew builds the
    // primary index; later cursors of the shared table find it built.
    if (table.IndexFileRecreated() && table.IndexFile().GetRootPage(0) == 0) {
      ResetIndexDefinitions();
      rangeFirst_ = 1;
      rangeLast_ = table.DataFile().GetRecordCount();
    }
    // Repair mode ends here with the table open but no index selected, no filters applied and no
    // position set.
    if (RepairMode)
      return;
    SelectIndex(SourceTable ? kPhysicalOrderIndex : 0);
    {
      // Physical order reads every slot: the read lock a cache miss takes
      // is given back here, not kept for the life of the cursor.
      TCursorReadScope scope(*this);
      ApplyFilters();
    }
    SetToBegin();
  } catch (...) {
    // isOpen_ is already set, so the half-built state is released by the normal close before the
    // error that stopped the opening goes on to the caller.
    DropDuringUnwind([this] { CloseCursor(true); });
    throw;
  }
}

void TDataCursor::CopyFieldDefinitions() {
  TDataFile& data = table_->DataFile();
  // Fields past kMaxCursorFields - 1 are left out. Field numbers start at 1 and the vector at 0,
  // so field 3 is held in fieldDefs_[2].
  const std::int32_t count = std::min(data.GetFieldCount(), kMaxCursorFields - 1);
  hasConstraints_ = hasDefaults_ = hasAutoInc_ = hasCalcFields_ = false;
  fieldDefs_.resize(static_cast<std::size_t>(count));
  calcExpressions_.clear();
  calcExpressions_.resize(static_cast<std::size_t>(count));
  // The origin database is the directory's path without its trailing backslash, or the database
  // name when there is no path.
  const std::string databaseName =
      directory_.GetPath().empty() ? directory_.GetDatabaseName() : RemoveTrailingBackslash(directory_.GetPath());
  for (std::int32_t n = 1; n <= count; ++n) {
    TFieldDefinition& d = fieldDefs_[std::size_t(n - 1)];
    std::memcpy(&d, data.GetFieldDefinition(n), sizeof d);
    // The value copied from the file's definition is not carried over; the cursor keeps its own
    // list in calcExpressions_, which starts with an empty entry per field.
    d.Expression = 0;
    if (d.DataType == dtInteger && d.SubType == stAutoInc)
      hasAutoInc_ = true;
    if (d.Required || !d.MinValue.Empty() || !d.MaxValue.Empty())
      hasConstraints_ = true;
    if (!d.DefaultValue.Empty())
      hasDefaults_ = true;
    // Three cases: an ordinary table names itself as origin, so field 3 "Total" of "orders" gets
    // "orders.Total" and number 3. A result table keeps its stored origin names and only has the
    // number replaced. A result table opened as a source table keeps all origin data as stored.
    if (!ResultTable) {
      std::string origin = tableName_ + "." + std::string(d.Name.View());
      d.Origin.Assign(origin);
      d.OriginNo = static_cast<std::int16_t>(n);
      d.OriginDatabase.Assign(databaseName);
    } else if (!SourceTable) {
      d.OriginNo = static_cast<std::int16_t>(n);
    }
  }
}

void TDataCursor::FreeFieldDefs() {
  fieldDefs_.clear();
  calcExpressions_.clear();
  // With a size of 0 the bounds test in GetBlobIdentifier and SetBlobIdentifier turns down further
  // access.
  recordSize_ = 0;
  hasConstraints_ = hasDefaults_ = hasAutoInc_ = hasCalcFields_ = false;
}

// CloseCursor calls this, so callbacks do not outlive an open. Code that closes and reopens a
// cursor saves them with KeepHooks before and puts them back with RestoreHooks after.
void TDataCursor::ClearHooks() {
  progressHook_ = nullptr;
  progressContext_ = nullptr;
  steppedHook_ = nullptr;
  steppedContext_ = nullptr;
  logHook_ = nullptr;
  logContext_ = nullptr;
  dataLostHook_ = nullptr;
  dataLostContext_ = nullptr;
}

TDataCursor::TKeptHooks TDataCursor::KeepHooks() const {
  return {progressHook_, progressContext_, steppedHook_, steppedContext_,
          logHook_,      logContext_,      dataLostHook_, dataLostContext_};
}

void TDataCursor::RestoreHooks(const TKeptHooks& hooks) {
  progressHook_ = hooks.Progress;
  progressContext_ = hooks.ProgressContext;
  steppedHook_ = hooks.Stepped;
  steppedContext_ = hooks.SteppedContext;
  logHook_ = hooks.Log;
  logContext_ = hooks.LogContext;
  dataLostHook_ = hooks.DataLost;
  dataLostContext_ = hooks.DataLostContext;
}

void TDataCursor::CloseCursor(bool discardTemporary) {
  if (!isOpen_)
    return;
  // Steps that may fail run through errors, so one failure does not keep the others from releasing
  // their state. Changed text parameters are written first, since that needs both the table and
  // the tree.
  TFirstError errors;
  if (IsRemote())
    CloseRemote();
  else if (table_ && textParamsChanged_)
    errors.Run([this] { WriteTextIndexParamPages(); });
  // Cleared even when the write failed, so the next open reads the parameters from the file again.
  textParamsLoaded_ = false;
  textParamsChanged_ = false;
  // Open BLOB buffers hold references into this table's files.
  errors.Run([this] { FreeAllBlobs(true, true); });
  // Nothing may stay pinned across the table's release.
  tree_.reset();
  probeTree_.reset();
  probeKeys_.Clear();
  filters_.clear();
  filtered_ = false;
  filtersChanged_ = false;
  keyList_.clear();
  keyListIndex_ = -1;
  rangeBitmap_.SetRecordCount(0);
  rangeStartKey_.clear();
  rangeEndKey_.clear();
  for (auto& buffer : recordBuffers_)
    buffer.clear();
  FreePageBuffer();
  position_ = TIndexPosition{};
  physicalRecord_ = 0;
  rangeApplied_ = false;
  rangeFirst_ = rangeLast_ = 0;
  filteredCount_ = 0;
  bof_ = eof_ = false;
  filterBitmap_.SetRecordCount(0);
  spareBitmap_.SetRecordCount(0);

  recordObject_.reset();
  if (table_) {
    // These flags are read from the same members OpenLocal used. BorrowTable, SourceTable and
    // ResultTable must therefore not change while the cursor is open, or the close would not match
    // the open.
    TTableClose how;
    how.DiscardTemporary = discardTemporary;
    how.NoCount = BorrowTable;
    how.SourceTable = SourceTable;
    how.ResultTable = ResultTable;
    TDataTable* table = table_;
    errors.Run([&] { directory_.CloseTable(table, how); });
  }
  // Dropped even if CloseTable failed; from here on the header figures are read from the file
  // instead.
  table_ = nullptr;
  localeId_ = 0;
  locale_ = nullptr;
  keys_.Clear();
  FreeFieldDefs();
  ClearHooks();
  isOpen_ = false;
  // Rethrown last, so a caller that sees an error still has a fully closed cursor that can be
  // opened again.
  errors.Rethrow();
}

// ---------------------------------------------------------------------------
// Change detection

void TDataCursor::SaveChangeCounters() {
  if (!table_) {
    std::fill(std::begin(changeCounters_), std::end(changeCounters_), 0u);
    return;
  }
  changeCounters_[0] = static_cast<std::uint32_t>(table_->DataFile().GetChangeCounter());
  changeCounters_[1] = static_cast<std::uint32_t>(table_->IndexFile().GetChangeCounter());
  changeCounters_[2] = table_->HasBlobFields() ? static_cast<std::uint32_t>(table_->BlobFile().GetChangeCounter()) : 0;
}

bool TDataCursor::HasTableChanged() const {
  if (!table_ || Exclusive || filesReadOnly_)
    return false;
  // A table without BLOB fields counts as 0 here and in SaveChangeCounters, so its third counter
  // always matches.
  const std::uint32_t blob =
      table_->HasBlobFields() ? static_cast<std::uint32_t>(table_->BlobFile().GetChangeCounter()) : 0;
  return changeCounters_[0] != static_cast<std::uint32_t>(table_->DataFile().GetChangeCounter()) ||
         changeCounters_[1] != static_cast<std::uint32_t>(table_->IndexFile().GetChangeCounter()) ||
         changeCounters_[2] != blob;
}

// Gives the table's present counters, not the saved ones, and leaves changeCounters_ alone; two
// stamps can be compared without affecting change detection.
std::array<std::uint32_t, 3> TDataCursor::ChangeStamp() const {
  if (!table_)
    return {};
  return {static_cast<std::uint32_t>(table_->DataFile().GetChangeCounter()),
          static_cast<std::uint32_t>(table_->IndexFile().GetChangeCounter()),
          table_->HasBlobFields() ? static_cast<std::uint32_t>(table_->BlobFile().GetChangeCounter()) : 0u};
}

void TDataCursor::ResyncIfChanged() {
  // ChangeCheckOff holds back only this check; ReadLockTable resyncs whatever its value.
  if (!ChangeCheckOff && HasTableChanged())
    ResyncToTable();
}

void TDataCursor::ResyncToTable() {
  ++resyncCount_;
  // Saved before the filters and position are renewed: a change check made during that work would
  // otherwise find the same difference and start another resync.
  SaveChangeCounters();
  ApplyFilters();
  Resync();
}

void TDataCursor::ResyncToTableAtBegin() {
  if (!table_ || IsRemote()) {
    ResyncToTable();
    SetToBegin();
    return;
  }
  // The old position is not looked up again through Resync, since SetToBegin replaces it anyway.
  ++resyncCount_;
  SaveChangeCounters();
  ApplyFilters();
  SetToBegin();
}

void TDataCursor::CheckForChanges() {
  // A remote cursor's server checks for changes itself.
  if (!isOpen_ || IsRemote())
    return;
  // Strict mode compares under the read lock. The result of ReadLockTable is not used, so a lock
  // taken here is still held on return.
  if (GetSession().StrictChangeDetection())
    ReadLockTable();
  else
    ResyncIfChanged();
}

// Returns true only if this call took the lock from the unlocked state. Callers unlock only then,
// as Refresh does, so that a lock held by outer code stays.
bool TDataCursor::ReadLockTable() {
  if (!table_ || Exclusive || filesReadOnly_)
    return false;
  // Must be read before locking, since afterwards the state no longer tells who took the lock.
  const bool taken = table_->Slot() && table_->Slot()->LockState() == 0;
  const bool changed = table_->ReadLockTable();
  // The table is shared, so the lock call may report no change while this cursor's own counters
  // are still behind; both are asked.
  if (changed || HasTableChanged())
    ResyncToTable();
  return taken;
}

void TDataCursor::ReadUnlockTable() {
  if (!table_ || Exclusive || filesReadOnly_)
    return;
  table_->ReadUnlockTable();
}

void TDataCursor::Refresh() {
  if (!isOpen_)
    return;
  if (IsRemote()) {
    RemoteRefresh();
    return;
  }
  if (Exclusive || filesReadOnly_)
    return;
  const bool taken = ReadLockTable();
  if (taken)
    ReadUnlockTable();
}

std::int32_t TDataCursor::GetProgressStep() const { return GetSession().GetProgressStep(); }

// ---------------------------------------------------------------------------
// Header figures

// ReadDataHeader: maintenance/TableUpgrade.cpp, beside the old formats.

std::int32_t TDataCursor::GetLastAutoInc() {
  // An open cursor answers from the shared table. A closed one reads the file header into a local
  // buffer and decodes the little-endian value at its offset; the five methods below work the same
  // way.
  if (table_)
    return table_->DataFile().GetLastAutoInc();
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  return LoadLE<std::int32_t>(header + kDataLastAutoIncOffset);
}

std::int32_t TDataCursor::GetBlobBlockSize() {
  if (table_)
    return table_->DataFile().GetBlobBlockSize();
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  return LoadLE<std::int32_t>(header + kDataBlobBlockSizeOffset);
}

std::int32_t TDataCursor::GetIndexPageSize() {
  if (table_)
    return table_->DataFile().GetIndexPageSize();
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  return LoadLE<std::int32_t>(header + kDataIndexPageSizeOffset);
}

std::int32_t TDataCursor::GetLocaleID() {
  if (table_)
    return static_cast<std::int32_t>(localeId_);
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  return LoadLE<std::int32_t>(header + kDataLocaleOffset);
}

std::int16_t TDataCursor::GetUserMajorVersion() {
  if (table_)
    return table_->DataFile().GetUserMajorVersion();
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  // The two version figures are 16 bits wide; a 32-bit load would take in the neighbouring bytes.
  return LoadLE<std::int16_t>(header + kDataUserMajorOffset);
}

std::int16_t TDataCursor::GetUserMinorVersion() {
  if (table_)
    return static_cast<std::int16_t>(table_->DataFile().GetUserMinorVersion());
  std::uint8_t header[kFileHeaderSize];
  ReadDataHeader(header);
  return LoadLE<std::int16_t>(header + kDataUserMinorOffset);
}

// Unlike the figures above, the two counts do not fall back to the file header: without a table
// they are 0.
std::int32_t TDataCursor::GetTableRecordCount() const { return table_ ? table_->DataFile().GetRecordCount() : 0; }

std::int32_t TDataCursor::GetRecordSlotCount() const { return table_ ? table_->DataFile().GetBufferCount() : 0; }

// ---------------------------------------------------------------------------
// Record buffers and field definitions

std::int32_t TDataCursor::GetRecordNumberField(const std::uint8_t* record) {
  return LoadLE<std::int32_t>(record + kRecordSlotLinkOffset);
}

void TDataCursor::SetRecordNumberField(std::uint8_t* record, std::int32_t number) {
  // Uses the slot-link bytes of the record header, so storing a number overwrites the link held in
  // that buffer.
  StoreLE(record + kRecordSlotLinkOffset, number);
}

std::int32_t TDataCursor::GetRecordID(const std::uint8_t* record) {
  return LoadLE<std::int32_t>(record + kRecordIDOffset);
}

void TDataCursor::SetRecordID(std::uint8_t* record, std::int32_t id) { StoreLE(record + kRecordIDOffset, id); }

void TDataCursor::GetRecordHash(const std::uint8_t* record, std::uint8_t* hash) {
  // The caller's buffer must have room for kRecordHashSize bytes; there is no length check.
  std::memcpy(hash, record + kRecordHashOffset, kRecordHashSize);
}

void TDataCursor::SetRecordHash(std::uint8_t* record, const std::uint8_t* hash) {
  std::memcpy(record + kRecordHashOffset, hash, kRecordHashSize);
}

// With tableNumbering the number refers to the data file's own definitions, otherwise to the
// cursor's. Non-BLOB fields and numbers of 0 or less give null.
const TFieldDefinition* TDataCursor::BlobFieldOf(std::int32_t fieldNo, bool tableNumbering) const {
  const TFieldDefinition* d = nullptr;
  if (tableNumbering && table_)
    d = table_->DataFile().GetFieldDefinition(fieldNo);
  else
    d = GetFieldDefinition(fieldNo);
  return d && d->DataType == dtBlob && fieldNo > 0 ? d : nullptr;
}

std::int32_t TDataCursor::GetBlobIdentifier(std::int32_t fieldNo, const std::uint8_t* record,
                                            bool tableNumbering) const {
  const TFieldDefinition* d = BlobFieldOf(fieldNo, tableNumbering);
  // The identifier is the last 4 of the field's 9 bytes. A field at offset 20 covers bytes 20 to
  // 28 with the identifier at 25 to 28, so the record needs at least 29 bytes; a shorter one gives
  // 0.
  if (!d || d->Offset + 9 > recordSize_)
    return 0;
  return LoadLE<std::int32_t>(record + d->Offset + 1 + 4);
}

void TDataCursor::SetBlobIdentifier(std::int32_t fieldNo, std::uint8_t* record, std::int32_t identifier,
                                    bool tableNumbering) const {
  const TFieldDefinition* d = BlobFieldOf(fieldNo, tableNumbering);
  // An unsuitable field is skipped silently, so the caller is not told that nothing was stored.
  if (!d || d->Offset + 9 > recordSize_)
    return;
  StoreLE(record + d->Offset + 1 + 4, identifier);
}

std::vector<std::uint8_t> TDataCursor::NewRecordBuffer() const {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(GetRecordBufferSize()), 0);
}

std::uint8_t* TDataCursor::RecordBuffer(int i) {
  if (i < 0 || i > 3 || recordBuffers_[i].empty())
    return nullptr;
  return recordBuffers_[i].data();
}

const TFieldDefinition* TDataCursor::GetFieldDefinition(std::int32_t n) const {
  // The record ID and hash fields are not part of fieldDefs_, so they are answered before the
  // range test and on a closed cursor too.
  if (n == kRecordIDFieldNo)
    return &recordIDDefinition_;
  if (n == kRecordHashFieldNo)
    return &recordHashDefinition_;
  if (n < 1 || n > GetFieldCount())
    return nullptr;
  // Points into the vector, so the pointer is invalid once the cursor is closed or opened again.
  return &fieldDefs_[std::size_t(n - 1)];
}

TFieldDefinition* TDataCursor::GetFieldDefinition(std::int32_t n) {
  return const_cast<TFieldDefinition*>(static_cast<const TDataCursor*>(this)->GetFieldDefinition(n));
}

// ---------------------------------------------------------------------------
// Callbacks

void TDataCursor::SetProgressCallback(void* context, TCursorProgressHook hook) {
  progressHook_ = std::move(hook);
  // Tests the member, not the parameter, which has just been moved from. Clearing the hook clears
  // its context as well; the other setters do the same.
  progressContext_ = progressHook_ ? context : nullptr;
}

void TDataCursor::SetSteppedProgressCallback(void* context, TCursorSteppedProgressHook hook) {
  steppedHook_ = std::move(hook);
  steppedContext_ = steppedHook_ ? context : nullptr;
}

void TDataCursor::SetLogCallback(void* context, TCursorLogHook hook) {
  logHook_ = std::move(hook);
  logContext_ = logHook_ ? context : nullptr;
}

void TDataCursor::SetDataLostCallback(void* context, TCursorDataLostHook hook) {
  dataLostHook_ = std::move(hook);
  dataLostContext_ = dataLostHook_ ? context : nullptr;
}

bool TDataCursor::DoProgress(std::int32_t percentDone) {
  // Without a hook the result is true, as if a callback had returned true.
  return progressHook_ ? progressHook_(progressContext_, percentDone) : true;
}

bool TDataCursor::DoSteppedProgress(const std::string& step, std::int32_t percentDone) {
  return steppedHook_ ? steppedHook_(steppedContext_, step, percentDone) : true;
}

void TDataCursor::DoLog(const std::string& message) {
  if (logHook_)
    logHook_(logContext_, message);
}

void TDataCursor::DoDataLost(std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn) {
  // Without a hook both flags stay as the caller passed them, so the caller must set them to its
  // default answer first.
  if (dataLostHook_)
    dataLostHook_(dataLostContext_, cause, name, stopAsking, continueOn);
}

}  // namespace kestro
