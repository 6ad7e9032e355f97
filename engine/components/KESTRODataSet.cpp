// The engine's dataset base: open and close, field definitions from the
// cursor, the record buffer layout, fetching, field data, bookmarks, counts,
// and the editing operations, each mapped onto one cursor operation.
#include "engine/components/KESTRODataSet.h"

#include <algorithm>
#include <cstring>

#include "engine/components/KESTROBlobStream.h"
#include "engine/components/KESTRODefs.h"
#include "engine/components/KESTROEngine.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/system/OSErrors.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

// Carries out the platform's dataset operations on one data cursor, which OpenCursor obtains from
// CreateDataCursor and CloseCursor gives up. InternalOpen reads the record and key sizes from that
// cursor, builds the fields and fixes the layout of the record buffers: engine record, calculated
// fields, record info, bookmark. GetRecord fills these parts, and ActiveRecordBuffer picks the
// buffer that field and BLOB access use in the present state. Sizes and offsets must therefore be
// settled before a buffer is allocated, and they hold only for the cursor and index they were read
// from.
inline constexpr const char* kErrorCreatingCursor = "Error creating table handle";
inline constexpr const char* kNotIndexField = "Field '%s' is not in the current index";

// Without an engine component the answer is true, the same as with the setting on.
bool FilterRecordCountsOn() {
  TKESTROEngine* engine = Engine();
  return !engine || engine->FilterRecordCounts();
}

}  // namespace

// ---- TKESTROBaseDataSet ----

TKESTROBaseDataSet::TKESTROBaseDataSet(plat::TComponent* owner) : plat::TDataSet(owner) {}

TKESTROBaseDataSet::~TKESTROBaseDataSet() = default;

// Copies the active record's value into the buffer and returns its size, or 0 without a cursor or
// record. The buffer only grows, so after a shorter value its size() can exceed the result;
// callers must go by the returned size.
int TKESTROBaseDataSet::GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& buffer) {
  plat::TRecordBuffer record;
  if (!cursor_ || !ActiveRecordBuffer(record))
    return 0;
  const bool tableField = TableFieldNumbering();
  const std::uint32_t size = cursor_->OpenBlob(fieldNo, record, 0, {.TableField = tableField});
  try {
    if (size > 0) {
      if (buffer.size() < size)
        buffer.resize(size);
      cursor_->GetBlob(fieldNo, record, 0, buffer.data(), size, tableField);
    }
  } catch (...) {
    // The BLOB opened above is given back on failure too, before the first error travels on.
    DropDuringUnwind([&] { cursor_->FreeBlob(fieldNo, record, tableField); });
    throw;
  }
  cursor_->FreeBlob(fieldNo, record, tableField);
  return static_cast<int>(size);
}

std::unique_ptr<plat::TStream> TKESTROBaseDataSet::CreateBlobStream(plat::TField* field, plat::TBlobStreamMode mode) {
  return std::make_unique<TKESTROBlobStream>(field, mode);
}

void TKESTROBaseDataSet::CloseBlob(plat::TField* field) {
  // The open a written field holds, if it still holds one: a cancel has
  // freed an unchanged value already.
  plat::TRecordBuffer record;
  const bool tableField = TableFieldNumbering();
  if (cursor_ && ActiveRecordBuffer(record) && cursor_->HoldsOpenBlob(field->FieldNo(), record, tableField))
    cursor_->FreeBlob(field->FieldNo(), record, tableField);
}

void TKESTROBaseDataSet::AppendFieldDef(const TPlatformFieldValues& values) {
  if (values.DataType == plat::ftUnknown)
    return;
  // An auto-increment field is never marked required, so leaving it blank is not refused as a
  // missing value.
  FieldDefs().Add(values.Name, values.DataType, values.Size, values.Required && values.DataType != plat::ftAutoInc,
                  values.FieldNo);
}

// ---- TKESTRODataSet: life ----

TKESTRODataSet::TKESTRODataSet(plat::TComponent* owner) : TKESTROBaseDataSet(owner) {}

// Calls made from here no longer reach overrides in derived classes, as those parts are already
// destroyed. A derived class that needs its own CloseCursor must close before this runs.
TKESTRODataSet::~TKESTRODataSet() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the cursor is released below in any case.
  }
  if (cursor_)
    ReleaseDataCursor();
}

// A derived class supplies the cursor; with this default OpenCursor raises the "Error creating
// table handle" error.
std::unique_ptr<TDataCursor> TKESTRODataSet::CreateDataCursor() { return nullptr; }

// The cursor is created before the platform's part of the open, because field definitions, sizes
// and buffers are all read from it.
void TKESTRODataSet::OpenCursor(bool infoQuery) {
  cursor_ = CreateDataCursor();
  if (!cursor_)
    plat::DatabaseError(kErrorCreatingCursor, Name());
  plat::TDataSet::OpenCursor(infoQuery);
}

// Runs in the reverse order of OpenCursor: the platform's part may still use the cursor, so it is
// released last.
void TKESTRODataSet::CloseCursor() {
  plat::TDataSet::CloseCursor();
  if (cursor_)
    ReleaseDataCursor();
}

void TKESTRODataSet::ReleaseDataCursor() {
  if (IsLiveResult()) {
    (void)cursor_.release();  // its statement owns it
    return;
  }
  // Moved to a local first: cursor_ is already null if CloseCursor raises, and the cursor is still
  // destroyed on leaving.
  std::unique_ptr<TDataCursor> cursor = std::move(cursor_);
  cursor->CloseCursor(false);
}

void TKESTRODataSet::InternalOpen() {
  if (!cursor_)
    return;
  recordSize_ = static_cast<std::uint16_t>(cursor_->GetRecordBufferSize());
  bookmarkSize_ = cursor_->GetKeyLength();
  canModify_ = !cursor_->ReadOnly;
  // Marks the definitions as out of date so that UpdateFieldDefs reads them from this cursor and
  // does not keep those of an earlier open.
  FieldDefs().SetUpdated(false);
  UpdateFieldDefs();
  LoadIndexKeyFields();
  if (DefaultFields())
    CreateFields();
  BindFields(true);
  ApplyDisplayLabels();
  ApplyFieldOrigins();
  // The layout needs the size of the calculated fields, so it follows the binding of the fields;
  // the allocation after it needs recordBufferSize_.
  ComputeBufferLayout();
  AllocDataBuffers();
  cursor_->RemoteBlockSize = remoteReadSize_;
  AfterCursorOpened();
  // Filters are switched on before the cursor is placed at the beginning, so the starting position
  // is taken with them in force.
  if (Filtered())
    ActivateFilters();
  cursor_->SetToBegin();
}

void TKESTRODataSet::InternalClose() {
  FreeDataBuffers();
  BindFields(false);
  if (DefaultFields())
    DestroyFields();
  indexKeyFieldCount_ = 0;
  canModify_ = false;
  // The cursor owns its filters and goes with them.
  exprFilter_ = funcFilter_ = nullptr;
  findFilter_ = false;
}

void TKESTRODataSet::AllocDataBuffers() {
  oldValueBuffer_.assign(recordBufferSize_, 0);
  for (int i = 0; i < kKeyBufferCount; ++i) {
    // A key buffer is a header followed by the bare engine record. It has no room for calculated
    // fields, record info or a bookmark, so the offsets of a normal record buffer must not be used
    // on it.
    keyBuffers_[i].assign(kKeyBufferHeaderSize + recordSize_, 0);
    savedKeyBuffers_[i].assign(kKeyBufferHeaderSize + recordSize_, 0);
    ClearKeyBuffer(keyBuffers_[i].data());
    ClearKeyBuffer(savedKeyBuffers_[i].data());
  }
}

void TKESTRODataSet::FreeDataBuffers() {
  oldValueBuffer_.clear();
  oldValueBuffer_.shrink_to_fit();
  for (int i = 0; i < kKeyBufferCount; ++i) {
    keyBuffers_[i] = {};
    savedKeyBuffers_[i] = {};
  }
  currentKeyBuffer_ = nullptr;
  filterBuffer_ = nullptr;
}

// Zeroes header and record, then lets the cursor put its own empty state into the record part. The
// buffer must be at least kKeyBufferHeaderSize + recordSize_ bytes long.
void TKESTRODataSet::ClearKeyBuffer(std::uint8_t* buffer) {
  std::memset(buffer, 0, kKeyBufferHeaderSize + recordSize_);
  if (cursor_)
    cursor_->ClearRecordBuffer(buffer + kKeyBufferHeaderSize);
}

// Leaves the count at 0 for a live result or physical order, in which case GetIsIndexField answers
// false and SetFieldData does not limit key entry to index fields. Otherwise the count is capped
// at 128, and array entries beyond it are copied but not consulted.
void TKESTRODataSet::LoadIndexKeyFields() {
  indexKeyFieldCount_ = 0;
  if (!cursor_ || IsLiveResult() || cursor_->IsPhysicalOrder())
    return;
  const TIndexDefinition& d = cursor_->GetIndexDef(cursor_->GetIndexNumber());
  indexKeyFieldCount_ = std::min<int>(d.FieldCount, 128);
  for (int i = 0; i < 128; ++i)
    indexKeyFields_[i] = static_cast<std::uint16_t>(d.FieldNumbers[i]);
}

// Needs an open cursor. A different index can change the key length and with it the size of every
// record buffer. The key field count stays 0 until LoadIndexKeyFields runs again.
void TKESTRODataSet::ReloadRecordLayout() {
  indexKeyFieldCount_ = 0;
  recordSize_ = static_cast<std::uint16_t>(cursor_->GetRecordBufferSize());
  bookmarkSize_ = cursor_->GetKeyLength();
  ComputeBufferLayout();
  oldValueBuffer_.assign(recordBufferSize_, 0);
}

// With a 100-byte record, 20 bytes of calculated fields and a 12-byte key, the record info starts
// at 120 and the buffer ends 12 bytes after bookmarkOffset_. The results are kept in 16 bits.
void TKESTRODataSet::ComputeBufferLayout() {
  recordInfoOffset_ = static_cast<std::uint16_t>(recordSize_ + CalcFieldsSize());
  bookmarkOffset_ = static_cast<std::uint16_t>(recordInfoOffset_ + kRecordInfoSize);
  recordBufferSize_ = static_cast<std::uint16_t>(bookmarkOffset_ + bookmarkSize_);
}

// ---- field definitions, labels, origins ----

void TKESTRODataSet::ClearFieldDefs() { FieldDefs().Clear(); }

void TKESTRODataSet::InternalInitFieldDefs() {
  if (cursor_)
    LoadFieldDefs(*cursor_);
  else
    ClearFieldDefs();
}

void TKESTRODataSet::LoadFieldDefs(TDataCursor& cursor) {
  ClearFieldDefs();
  // Engine field numbers start at 1. Hidden fields are skipped, so a position in FieldDefs need
  // not match the engine's number: with field 2 hidden, field 3 comes second.
  for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
    const TFieldDefinition& d = cursor.GetFieldDef(n);
    if (d.Hidden)
      continue;
    AppendFieldDef(EngineFieldToPlatform(d));
  }
}

void TKESTRODataSet::ApplyDisplayLabels() {
  if (!cursor_ || !autoDisplayLabels_)
    return;
  for (int i = 0; i < Fields().Count(); ++i) {
    plat::TField* field = Fields()[i];
    // Calculated and lookup fields have no definition in the cursor, so GetFieldDef must not be
    // asked for them.
    if (field->Calculated() || field->Lookup() || field->FieldNo() <= 0)
      continue;
    const TFieldDefinition& d = cursor_->GetFieldDef(field->FieldNo());
    if (!d.Description.Empty())
      field->SetDisplayLabel(std::string(d.Description.View()));
  }
}

void TKESTRODataSet::ApplyFieldOrigins() {
  if (!cursor_)
    return;
  for (int i = 0; i < Fields().Count(); ++i) {
    plat::TField* field = Fields()[i];
    if (field->Calculated() || field->Lookup() || field->FieldNo() <= 0)
      continue;
    field->SetOrigin(std::string(cursor_->GetFieldDef(field->FieldNo()).Origin.View()));
  }
}

void TKESTRODataSet::SetAutoDisplayLabels(bool value) {
  if (value == autoDisplayLabels_)
    return;
  // Switching on relabels the fields at once; switching off only stops later labelling and leaves
  // the labels already set.
  autoDisplayLabels_ = value;
  ApplyDisplayLabels();
}

// ---- record buffers ----

plat::TRecordBuffer TKESTRODataSet::AllocRecordBuffer() { return new std::uint8_t[recordBufferSize_](); }

void TKESTRODataSet::FreeRecordBuffer(plat::TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

void TKESTRODataSet::GetBookmarkData(plat::TRecordBuffer buffer, plat::TBookmark& data) {
  data.assign(buffer + bookmarkOffset_, buffer + bookmarkOffset_ + bookmarkSize_);
}

// A shorter bookmark is padded with zeros and a longer one cut: 8 bytes stored where 12 are kept
// leave the last 4 zero.
void TKESTRODataSet::SetBookmarkData(plat::TRecordBuffer buffer, const plat::TBookmark& data) {
  std::memset(buffer + bookmarkOffset_, 0, bookmarkSize_);
  std::memcpy(buffer + bookmarkOffset_, data.data(), std::min<std::size_t>(data.size(), bookmarkSize_));
}

// The flag is the byte right after the 4-byte record number at the start of the record info.
plat::TBookmarkFlag TKESTRODataSet::GetBookmarkFlag(plat::TRecordBuffer buffer) {
  return static_cast<plat::TBookmarkFlag>(buffer[recordInfoOffset_ + 4]);
}

void TKESTRODataSet::SetBookmarkFlag(plat::TRecordBuffer buffer, plat::TBookmarkFlag flag) {
  buffer[recordInfoOffset_ + 4] = flag;
}

std::int32_t TKESTRODataSet::BufferRecNo(const std::uint8_t* buffer) const {
  std::int32_t n;
  // Copied bytewise because the offset depends on the record's size and need not be aligned for an
  // integer.
  std::memcpy(&n, buffer + recordInfoOffset_, sizeof n);
  return n;
}

void TKESTRODataSet::SetBufferRecNo(std::uint8_t* buffer, std::int32_t recNo) const {
  std::memcpy(buffer + recordInfoOffset_, &recNo, sizeof recNo);
}

void TKESTRODataSet::ClearCalcFields(plat::TRecordBuffer buffer) {
  std::memset(buffer + recordSize_, 0, CalcFieldsSize());
}

// A new record has no number yet, hence 0, and the bfInserted flag makes GetCurrentRecord refuse
// it.
void TKESTRODataSet::InitRecord(plat::TRecordBuffer buffer) {
  plat::TDataSet::InitRecord(buffer);
  SetBufferRecNo(buffer, 0);
  SetBookmarkFlag(buffer, plat::bfInserted);
}

void TKESTRODataSet::InternalInitRecord(plat::TRecordBuffer buffer) {
  if (cursor_)
    cursor_->InitRecord(buffer);
}

// Answers the number stored inside the record itself, unlike GetRecNo, which gives the position
// noted when the record was fetched. Without an active record the result is 0.
std::int32_t TKESTRODataSet::ActiveRecordNumber() {
  plat::TRecordBuffer buffer = nullptr;
  if (!cursor_ || !ActiveRecordBuffer(buffer) || !buffer)
    return 0;
  return TDataCursor::GetRecordNumberField(buffer);
}

bool TKESTRODataSet::KeepRecordLocks(std::span<const std::int32_t> records) {
  return cursor_ && cursor_->KeepRecordLocks(records);
}

// Chooses the record that field access works on in the present state; false means there is none
// and the buffer is null. Callers must test the result before touching the buffer.
bool TKESTRODataSet::ActiveRecordBuffer(plat::TRecordBuffer& buffer) {
  buffer = nullptr;
  switch (State()) {
    case plat::dsInactive:
    case plat::dsBrowse:
    case plat::dsBlockRead:
      if (!IsEmpty())
        buffer = ActiveBuffer();
      break;
    // IsEmpty is not asked here: a first record being inserted into an empty table must still be
    // reachable.
    case plat::dsEdit:
    case plat::dsInsert:
    case plat::dsNewValue:
      buffer = ActiveBuffer();
      break;
    case plat::dsSetKey:
      // The engine record starts behind the key buffer's header.
      buffer = currentKeyBuffer_ ? currentKeyBuffer_ + kKeyBufferHeaderSize : nullptr;
      break;
    case plat::dsCalcFields:
      buffer = CalcBuffer();
      break;
    case plat::dsFilter:
      buffer = filterBuffer_;
      break;
    case plat::dsOldValue:
      buffer = oldValueBuffer_.empty() ? nullptr : oldValueBuffer_.data();
      break;
    default:
      break;
  }
  return buffer != nullptr;
}

// ---- fetching ----

plat::TGetResult TKESTRODataSet::GetRecord(plat::TRecordBuffer buffer, plat::TGetMode mode, bool doCheck) {
  if (!cursor_)
    return plat::grError;
  std::uint16_t status;
  std::exception_ptr raised;
  // Exceptions are turned into a status and kept, so that a caller with doCheck false gets grError
  // and one with doCheck true gets the original exception.
  try {
    switch (mode) {
      case plat::gmCurrent:
        status = cursor_->GetCurRecord(buffer, false);
        break;
      case plat::gmNext:
        status = cursor_->GetNextRecord(buffer);
        break;
      default:
        status = cursor_->GetPriorRecord(buffer);
        break;
    }
  } catch (const std::exception& e) {
    status = TDataEngine::GetErrorCode(e);
    raised = std::current_exception();
  } catch (...) {
    status = KESTRO_OSUNKNOWN;
    raised = std::current_exception();
  }
  if (status == 0) {
    // Only a record that was really fetched gets its flag, calculated fields and bookmark. After a
    // failure just the record number is brought up to date.
    SetBufferRecNo(buffer, cursor_->GetRecNo());
    SetBookmarkFlag(buffer, plat::bfCurrent);
    GetCalcFields(buffer);
    cursor_->GetBookmark(buffer + bookmarkOffset_);
    return plat::grOK;
  }
  SetBufferRecNo(buffer, cursor_->GetRecNo());
  // A status returned by the cursor means an ordinary end of the data. The same code arriving
  // through an exception is treated as an error.
  if (status == KESTRO_BOF && !raised)
    return plat::grBOF;
  if (status == KESTRO_EOF && !raised)
    return plat::grEOF;
  if (doCheck) {
    if (raised)
      std::rethrow_exception(raised);  // with its own code and text
    cursor_->RaiseError(status);
  }
  return plat::grError;
}

int TKESTRODataSet::WithBlockSize(const std::function<int()>& fetch) {
  if (!cursor_)
    return 0;
  // Restoring the count is a plain store, so a guard may do it.
  struct TRestore {
    TDataCursor& cursor;
    std::int32_t previous;
    ~TRestore() { cursor.RemoteBlockSize = previous; }
  } restore{*cursor_, cursor_->RemoteBlockSize};
  // Raises the block size to at least the number of record buffers for this fetch: with 1 set and
  // 25 buffers it asks for 25, while a set 100 stays 100.
  cursor_->RemoteBlockSize = std::max(restore.previous, static_cast<std::int32_t>(BufferCount()));
  return fetch();
}

int TKESTRODataSet::GetNextRecords() {
  return WithBlockSize([this] { return plat::TDataSet::GetNextRecords(); });
}

int TKESTRODataSet::GetPriorRecords() {
  return WithBlockSize([this] { return plat::TDataSet::GetPriorRecords(); });
}

void TKESTRODataSet::SetBlockReadSize(int value) {
  plat::TDataSet::SetBlockReadSize(value);
  // A value of zero or less still reaches the platform's part above, but the remote block size
  // keeps its last positive setting.
  if (value <= 0 || value == remoteReadSize_)
    return;
  if (Active() && !cursor_)
    return;
  // Remembered even while closed; InternalOpen hands it to the next cursor.
  remoteReadSize_ = value;
  if (cursor_)
    cursor_->RemoteBlockSize = value;
}

// ---- field data ----

bool TKESTRODataSet::GetFieldData(plat::TField* field, void* buffer) {
  // A positive number means a field stored in the engine record; others live in the calculated
  // area behind it.
  if (field->FieldNo() > 0)
    return GetFieldData(field->FieldNo(), buffer);
  plat::TRecordBuffer record;
  if (!ActiveRecordBuffer(record))
    return false;
  // The remaining states answer false: key buffers have no calculated area, and the old-value copy
  // is only filled for the length of the engine record.
  switch (State()) {
    case plat::dsBrowse:
    case plat::dsEdit:
    case plat::dsInsert:
    case plat::dsCalcFields:
    case plat::dsBlockRead:
      return GetCalcFieldData(field, record + recordSize_, buffer);
    default:
      return false;
  }
}

bool TKESTRODataSet::GetFieldData(int fieldNo, void* buffer) {
  plat::TRecordBuffer record;
  if (!cursor_ || !ActiveRecordBuffer(record))
    return false;
  // The cursor's answer is turned round, because the platform expects true when the field has a
  // value.
  return !cursor_->GetFieldData(fieldNo, record, buffer);
}

void TKESTRODataSet::SetFieldData(plat::TField* field, const void* buffer) {
  const plat::TDataSetState state = State();
  if (!plat::IsWriteState(state))
    plat::DatabaseError(kTableNotEditing, Name());
  // While a search key is entered, only fields of the current index are accepted. With no key
  // fields loaded (a count of 0) that test is skipped and only negative field numbers are refused.
  if (state == plat::dsSetKey) {
    bool refused = field->FieldNo() < 0;
    if (!refused && indexKeyFieldCount_ > 0)
      refused = !GetIsIndexField(field);
    if (refused)
      plat::DatabaseErrorFmt(kNotIndexField, {field->DisplayName()}, Name());
  }
  plat::TRecordBuffer record;
  if (!ActiveRecordBuffer(record))
    return;
  if (field->FieldNo() > 0) {
    // While calculated fields are being worked out, stored fields may not be written; only the
    // calculated area may.
    if (state == plat::dsCalcFields)
      plat::DatabaseError(kTableNotEditing, Name());
    // Read-only fields still accept values in the key and filter states.
    if (field->ReadOnly() && state != plat::dsSetKey && state != plat::dsFilter)
      plat::DatabaseErrorFmt(plat::msg::FieldReadOnly, {field->DisplayName()}, Name());
    // Validation comes before the store, so a value it rejects leaves the record as it was.
    field->Validate(buffer);
    if (field->FieldKind() != plat::fkInternalCalc)
      cursor_->SetFieldData(field->FieldNo(), record, buffer);
  } else {
    SetCalcFieldData(field, record + recordSize_, buffer);
  }
  // Writes in these states send no field change event, and so no recalculation notices for
  // computed columns either.
  if (state == plat::dsCalcFields || state == plat::dsFilter || state == plat::dsNewValue)
    return;
  DataEvent(plat::deFieldChange, reinterpret_cast<intptr_t>(field));
  if (field->FieldKind() != plat::fkData || !cursor_->HasCalcFields())
    return;
  // Computed columns follow the fields they are computed from.
  for (int i = 0; i < Fields().Count(); ++i) {
    plat::TField* other = Fields()[i];
    if ((other->FieldKind() == plat::fkData || other->FieldKind() == plat::fkInternalCalc) && other->FieldNo() > 0 &&
        cursor_->GetFieldDef(other->FieldNo()).Computed)
      DataEvent(plat::deFieldChange, reinterpret_cast<intptr_t>(other));
  }
}

// The old-value copy is what the record held before the edit, so it is refused as a target
// whatever the field.
void TKESTRODataSet::SetStateFieldValue(plat::TDataSetState state, plat::TField* field, const plat::Variant& value) {
  if (state == plat::dsOldValue)
    plat::DatabaseErrorFmt(plat::msg::FieldReadOnly, {field->DisplayName()}, Name());
  plat::TDataSet::SetStateFieldValue(state, field, value);
}

bool TKESTRODataSet::GetIsIndexField(plat::TField* field) const {
  if (field->FieldNo() <= 0)
    return false;
  for (int i = 0; i < indexKeyFieldCount_; ++i)
    if (indexKeyFields_[i] == field->FieldNo())
      return true;
  return false;
}

// ---- bookmarks ----

void TKESTRODataSet::InternalGotoBookmark(const plat::TBookmark& bookmark) {
  if (!cursor_)
    return;
  // A bookmark of another length (another index) is read as far as it goes.
  std::vector<std::uint8_t> key(bookmarkSize_, 0);
  std::memcpy(key.data(), bookmark.data(), std::min<std::size_t>(bookmark.size(), bookmarkSize_));
  (void)cursor_->SetToBookmark(key.data());
}

void TKESTRODataSet::InternalSetToRecord(plat::TRecordBuffer buffer) {
  if (cursor_)
    (void)cursor_->SetToBookmark(buffer + bookmarkOffset_);
}

bool TKESTRODataSet::BookmarkValid(const plat::TBookmark& bookmark) {
  if (!cursor_ || bookmark.size() != bookmarkSize_)
    return false;
  // The test really moves the cursor. Announcing that first keeps the platform from assuming that
  // the cursor still stands on the active record.
  CursorPosChanged();
  return cursor_->SetToBookmark(bookmark.data());
}

int TKESTRODataSet::CompareBookmarks(const plat::TBookmark& a, const plat::TBookmark& b) {
  // An empty bookmark sorts after a filled one, and two empty ones are equal. Below, a length
  // other than the current key's gives 0, which then means "not comparable" and not "same record".
  if (a.empty() || b.empty())
    return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  if (!cursor_ || a.size() != bookmarkSize_ || b.size() != bookmarkSize_)
    return 0;
  return cursor_->CompareBookmarks(a.data(), b.data());
}

// ---- counts and record numbers ----

bool TKESTRODataSet::CursorHasActiveFilters() const {
  // The caller must have checked that cursor_ is set. A filter that exists but is switched off
  // does not count.
  for (std::size_t i = 0; i < cursor_->FilterCount(); ++i)
    if (cursor_->FilterAt(i)->Active)
      return true;
  return false;
}

int TKESTRODataSet::RecordCount() {
  CheckActive();
  if (!cursor_)
    return 0;
  // With the engine's setting off, an active filter or a live result reports the table's own
  // count: a filter on a table of 1000 rows still gives 1000.
  if (!FilterRecordCountsOn() && (CursorHasActiveFilters() || IsLiveResult()))
    return cursor_->GetTableRecordCount();
  return cursor_->GetRecordCount();
}

// Asks the cursor directly, whatever the engine's setting, and answers 0 on a closed dataset where
// RecordCount would raise.
int TKESTRODataSet::GetExactRecordCount() { return cursor_ ? cursor_->GetRecordCount() : 0; }

// With the setting on, an active filter or a live result makes the dataset unsequenced; with it
// off, an open cursor is enough.
bool TKESTRODataSet::IsSequenced() {
  if (!FilterRecordCountsOn())
    return cursor_ != nullptr;
  return cursor_ && !CursorHasActiveFilters() && !IsLiveResult();
}

int TKESTRODataSet::GetRecNo() {
  CheckActive();
  // During calculation the record in question is the one in the calculation buffer, which need not
  // be the active one.
  const plat::TRecordBuffer buffer = State() == plat::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer ? BufferRecNo(buffer) : 0;
}

void TKESTRODataSet::SetRecNoImpl(int value) {
  CheckBrowseMode();
  // Moving to the present number returns early, so no scroll events fire and nothing is fetched
  // again.
  if (value == GetRecNo())
    return;
  DoBeforeScroll();
  (void)cursor_->SetToRecNo(value);
  // The buffers still show the old place; they are filled again around the cursor's new position
  // before the after-scroll event runs.
  Resync(plat::rmCenter);
  DoAfterScroll();
}

// ---- navigation and editing ----

void TKESTRODataSet::InternalFirst() {
  if (cursor_)
    cursor_->SetToBegin();
}

void TKESTRODataSet::InternalLast() {
  if (cursor_)
    cursor_->SetToEnd();
}

bool TKESTRODataSet::GetCurrentRecord(plat::TRecordBuffer buffer) {
  if (!cursor_ || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != plat::bfCurrent)
    return false;
  // Filling the buffers can leave the cursor on another record, so it is put back on the active
  // one before reading.
  UpdateCursorPos();
  return cursor_->GetCurRecord(buffer, false) == 0;
}

// Reads the record again so that the edit starts from the stored values, not from what was fetched
// for display. The old-value copy is taken from this same read, and only for the engine record's
// length.
void TKESTRODataSet::InternalEdit() {
  if (!cursor_)
    return;
  plat::TRecordBuffer buffer = ActiveBuffer();
  const std::uint16_t status = cursor_->GetCurRecord(buffer, true);
  std::memcpy(oldValueBuffer_.data(), buffer, recordSize_);
  if (status != 0)
    cursor_->RaiseError(status);
}

void TKESTRODataSet::InternalPost() {
  // The platform's part comes first, so if it raises, nothing has been stored.
  plat::TDataSet::InternalPost();
  if (!cursor_)
    return;
  if (State() == plat::dsEdit)
    cursor_->ModifyRecord(ActiveBuffer(), TModifyOptions{.UnlockAfter = true});
  else
    cursor_->AppendRecord(ActiveBuffer());
}

// Calls fill with 0 to count - 1 in order, each time on a fresh inserted record. With a count of 3
// the loop stores records 0 and 1, and the last goes through an ordinary Post, whose resync brings
// the view up to date. After an error only the insert in progress is cancelled here; the records
// already stored are not taken back by this method.
void TKESTRODataSet::InsertRecords(std::size_t count, const std::function<void(std::size_t)>& fill) {
  if (count == 0)
    return;
  Insert();
  // A filter's view, or a server's, is kept up by each Post's own resync.
  const bool quiet = cursor_ && !cursor_->IsRemote() && !cursor_->IsFiltered() && !copyOnAppend_;
  // The answer is ignored: the loop works the same whether or not the locks are kept.
  if (cursor_ && count > 1)
    (void)cursor_->KeepAppendLocks(static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX)));
  try {
    for (std::size_t i = 0; i + 1 < count; ++i) {
      fill(i);
      if (!quiet) {
        Post();
        Insert();
        continue;
      }
      // This path goes round Post, so it runs the pending field updates and the platform's part
      // itself, then stores without a resync to save finding the place again for each record.
      UpdateRecord();
      plat::TDataSet::InternalPost();
      plat::TRecordBuffer buffer = ActiveBuffer();
      cursor_->AppendRecord(buffer, TAppendOptions{.ResyncAfter = false});
      FreeFieldBuffers();
      // The next record starts as Insert starts one: its master's key
      // fields and the OnNewRecord defaults.
      InitRecord(buffer);
      DoOnNewRecord();
    }
    fill(count - 1);
    Post();
  } catch (...) {
    // Stores without a resync left the cursor's place in the index behind
    // its record: found again before the insert is cancelled.
    if (quiet)
      DropDuringUnwind([this] { cursor_->Resync(); });
    // Comes after the resync because cancelling relies on the cursor's place.
    DropDuringUnwind([this] { Cancel(); });
    throw;
  }
}

void TKESTRODataSet::InternalCancel() {
  if (!cursor_)
    return;
  // Only an edit began by reading a stored record through the cursor, so only an edit has
  // something to cancel there. BLOBs opened but not changed are freed for inserts as well.
  if (State() == plat::dsEdit)
    cursor_->CancelRecord();
  cursor_->FreeUnmodifiedBlobs(ActiveBuffer());
}

void TKESTRODataSet::InternalDelete() {
  if (!cursor_)
    return;
  // Pending edits and open BLOBs of the buffer are given up before the record they belong to is
  // deleted.
  InternalCancel();
  FreeFieldBuffers();
  cursor_->DeleteRecord(ActiveBuffer());
}

void TKESTRODataSet::InternalAddRecord(plat::TRecordBuffer buffer, bool) {
  if (cursor_)
    cursor_->AppendRecord(buffer);  // the engine places the record by its keys
}

void TKESTRODataSet::InternalRefresh() {
  if (cursor_)
    cursor_->Refresh();
}

void TKESTRODataSet::DoBeforeClose() {
  const plat::TDataSetState state = State();
  // An unfinished edit, insert or key entry is dropped, not posted, and that has to happen while
  // the cursor is still open.
  if (state == plat::dsEdit || state == plat::dsInsert || state == plat::dsSetKey)
    Cancel();
  plat::TDataSet::DoBeforeClose();
}

void TKESTRODataSet::DoOnNewRecord() {
  if (copyOnAppend_ && cursor_) {
    // The cursor is first put on the active place, since CloneCurRecord copies from wherever it
    // stands.
    UpdateCursorPos();
    plat::TRecordBuffer buffer;
    if (ActiveRecordBuffer(buffer)) {
      (void)cursor_->CloneCurRecord(buffer);
      std::memcpy(oldValueBuffer_.data(), buffer, recordSize_);
    }
  } else if (cursor_) {
    cursor_->ClearRecordBuffer(oldValueBuffer_.data());
  }
  // Runs last, so defaults set by the application's new-record handler replace the copied values.
  plat::TDataSet::DoOnNewRecord();
}

void TKESTRODataSet::FlushBuffers() {
  CheckActive();
  if (!cursor_)
    return;
  // The engine's own buffers are forced out only for an exclusive cursor outside a transaction;
  // the operating system's flush below runs in either case.
  if (cursor_->Exclusive && !cursor_->InTransaction())
    cursor_->FlushBuffers(TCursorFlush{.Force = true});
  cursor_->FlushOSBuffers();
}

}  // namespace kestro
