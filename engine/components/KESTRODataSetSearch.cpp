// The engine dataset's filters (expression and callback, each one engine
// filter), FindFirst and its kin, Locate and Lookup through the engine, the
// key buffers behind ranges, and the save and restore of that state.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/components/KESTRODataSet.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/CleanUp.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

inline constexpr const char* kTooManyLocateFields = "Too many fields for locate";
inline constexpr const char* kFieldIndexOutOfRange = "Field index out of range";
inline constexpr const char* kCannotAccessIndexField = "Cannot access index field '%s'";
inline constexpr const char* kNoIndexFields = "No fields defined for the current index";

// Stores Value through Field: Null clears it, a large integer goes as such.
void AssignValue(plat::TField* field, const plat::Variant& value) {
  if (value.IsNullOrEmpty())
    field->Clear();
  else if (field->DataType() == plat::ftLargeint)
    field->SetAsLargeInt(value.AsInt64());
  else
    field->SetAsVariant(value);
}

bool IsStringField(const plat::TField* field) {
  const plat::TFieldType t = field->DataType();
  return t == plat::ftString || t == plat::ftFixedChar || t == plat::ftWideString;
}

// A key buffer opens with a header: byte 0 is the modified flag, bytes 1 to 4 hold the field
// count, and the record image starts at kKeyBufferHeaderSize.
std::uint8_t& KeyModified(std::uint8_t* keyBuffer) { return keyBuffer[0]; }

std::int32_t KeyFieldCount(const std::uint8_t* keyBuffer) {
  std::int32_t n;
  // The count sits at offset 1, which is not aligned for a 32-bit integer, so it is copied
  // bytewise instead of read through a cast pointer.
  std::memcpy(&n, keyBuffer + 1, sizeof n);
  return n;
}

void SetKeyFieldCount(std::uint8_t* keyBuffer, std::int32_t n) { std::memcpy(keyBuffer + 1, &n, sizeof n); }

// Puts back a dataset's temporary state when the scope ends, however it
// ends (the restoring steps only store values).
template <typename F>
class TRestoreOnExit {
public:
  explicit TRestoreOnExit(F restore) : restore_(std::move(restore)) {}
  ~TRestoreOnExit() { restore_(); }
  // A copy would run the restoring step a second time, so copying is ruled out.
  TRestoreOnExit(const TRestoreOnExit&) = delete;
  TRestoreOnExit& operator=(const TRestoreOnExit&) = delete;

private:
  F restore_;
};

}  // namespace

// ---- filters ----

TFilter* TKESTRODataSet::BuildExpressionFilter(const std::string& text, plat::TFilterOptions options) {
  // Without a cursor or a text there is no filter. ReplaceFilter takes the null result as "only
  // drop the old one".
  if (!cursor_ || text.empty())
    return nullptr;
  TFilterOptions how;
  how.CaseInsensitive = (options & plat::foCaseInsensitive) != 0;
  how.NoPartialCompare = (options & plat::foNoPartialCompare) != 0;
  return cursor_->AddFilter(nullptr, text, nullptr, nullptr, how);
}

TFilter* TKESTRODataSet::BuildCallbackFilter() {
  if (!cursor_ || !OnFilterRecord())
    return nullptr;
  // The lambda captures nothing: the dataset travels as the context pointer and is cast back on
  // each call, so this filter must not be evaluated once the dataset is gone.
  return cursor_->AddFilter(
      this, {}, nullptr,
      [](void* context, std::int32_t, const std::uint8_t* record, std::int32_t) {
        return static_cast<TKESTRODataSet*>(context)->FilterRecord(record);
      },
      TFilterOptions{});
}

// Callers build the replacement before this runs, so an expression that fails to build raises
// while the old filter is still in place. The new filter is switched on only when the dataset is
// filtered or a FindRecord search is under way; otherwise it waits inactive in the cursor.
void TKESTRODataSet::ReplaceFilter(TFilter*& handle, TFilter* replacement) {
  const bool activate = Filtered() || findFilter_;
  if (activate)
    CursorPosChanged();
  if (handle)
    cursor_->DropFilter(handle);
  handle = replacement;
  if (activate && replacement)
    cursor_->ActivateFilter(replacement);
}

// Rebuilds both filters from the current properties instead of reactivating the old handles, so a
// text, option or handler changed while filtering was off takes effect here.
void TKESTRODataSet::ActivateFilters() {
  if (!cursor_)
    return;
  ReplaceFilter(exprFilter_, BuildExpressionFilter(Filter(), FilterOptions()));
  ReplaceFilter(funcFilter_, BuildCallbackFilter());
}

// The filters are only deactivated. Their handles stay, and the next ActivateFilters drops and
// replaces them.
void TKESTRODataSet::SuspendFilters() {
  if (!cursor_)
    return;
  if (funcFilter_)
    cursor_->DeactivateFilter(funcFilter_);
  if (exprFilter_)
    cursor_->DeactivateFilter(exprFilter_);
}

// Called back by the engine for a record under test. The record becomes filterBuffer_ and the
// state dsFilter, so that the handler's field reads see it instead of the current record. Both old
// values are put back afterwards, which lets a call nest inside LocateRecord, as that uses the
// same pair.
bool TKESTRODataSet::FilterRecord(const std::uint8_t* record) {
  bool accept = true;
  if (!OnFilterRecord())
    return accept;
  std::uint8_t* previousBuffer = std::exchange(filterBuffer_, const_cast<std::uint8_t*>(record));
  const plat::TDataSetState previous = SetTempState(plat::dsFilter);
  try {
    OnFilterRecord()(*this, accept);
  } catch (...) {
    // The engine is in the middle of a scan: the application shows the
    // error and the record keeps whatever the handler decided so far.
    plat::HandleApplicationException(std::current_exception());
  }
  RestoreState(previous);
  filterBuffer_ = previousBuffer;
  return accept;
}

void TKESTRODataSet::SetFiltered(bool value) {
  if (!Active()) {
    plat::TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // The property must change before ActivateFilters runs, because ReplaceFilter asks Filtered()
    // whether to switch the new filters on.
    plat::TDataSet::SetFiltered(value);
    if (value)
      ActivateFilters();
    else
      SuspendFilters();
  }
  // On an active dataset this runs even when the value did not change, so the call always goes
  // back to the first record.
  First();
}

void TKESTRODataSet::SetFilterText(const std::string& text) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    // The filter is built from the new text while Filter() still returns the old one. If the
    // expression is refused, the exception leaves both the old text and the old filter standing.
    if (text != Filter())
      ReplaceFilter(exprFilter_, BuildExpressionFilter(text, FilterOptions()));
  }
  plat::TDataSet::SetFilterText(text);
  if (live)
    First();
}

void TKESTRODataSet::SetFilterOptions(plat::TFilterOptions options) {
  const bool live = Active() && Filtered();
  if (live) {
    CheckBrowseMode();
    if (options != FilterOptions())
      ReplaceFilter(exprFilter_, BuildExpressionFilter(Filter(), options));
  }
  plat::TDataSet::SetFilterOptions(options);
  if (live)
    First();
}

void TKESTRODataSet::SetOnFilterRecord(plat::TFilterRecordEvent handler) {
  if (!(Active() && Filtered())) {
    plat::TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  // Unlike the text and the options, the handler is stored first, since BuildCallbackFilter looks
  // at OnFilterRecord(). A null handler yields no replacement, so the old callback filter is just
  // dropped.
  plat::TDataSet::SetOnFilterRecord(std::move(handler));
  ReplaceFilter(funcFilter_, BuildCallbackFilter());
  First();
}

// Brings the dataset's buffers to the record the engine cursor stands on. Only the "no current
// record" error becomes false, which callers report as not found; other errors go on to the
// caller.
bool TKESTRODataSet::ResyncOnCursorRecord() {
  try {
    Resync(plat::rmExact | plat::rmCenter);
  } catch (const std::exception& e) {
    if (TDataEngine::GetErrorCode(e) != KESTRO_NOCURRREC)
      throw;
    return false;
  }
  return true;
}

bool TKESTRODataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  CursorPosChanged();
  UpdateCursorPos();
  bool found = false;
  // The search works through the filters. On an unfiltered dataset they are switched on for this
  // one call, and findFilter_ has to be set before ActivateFilters or ReplaceFilter would leave
  // them inactive.
  const bool temporary = !Filtered();
  if (temporary) {
    findFilter_ = true;
    ActivateFilters();
  }
  auto suspend = [&] {
    if (temporary) {
      SuspendFilters();
      findFilter_ = false;
    }
  };
  try {
    std::uint16_t status;
    if (goForward) {
      if (restart)
        cursor_->SetToBegin();
      status = cursor_->GetNextRecord(nullptr);
    } else {
      if (restart)
        cursor_->SetToEnd();
      status = cursor_->GetPriorRecord(nullptr);
    }
    // A non-zero status means the engine delivered no record, so found stays false. The resync
    // runs while the temporary filters are still on.
    if (status == 0)
      found = ResyncOnCursorRecord();
  } catch (...) {
    DropDuringUnwind(suspend);
    throw;
  }
  // The temporary filters come off before DoAfterScroll, so that application code called from
  // there meets the dataset in its normal, unfiltered state.
  suspend();
  SetFound(found);
  if (found)
    DoAfterScroll();
  return found;
}

// ---- Locate and Lookup ----

bool TKESTRODataSet::LocateRecord(const std::string& keyFields, const plat::Variant& keyValues,
                                  plat::TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  const std::vector<plat::TField*> fields = GetFieldList(keyFields);
  // The limit is the size of the numbers array below, which is filled without a further check.
  if (fields.size() > static_cast<std::size_t>(kLocateFieldSlots))
    plat::DatabaseError(kTooManyLocateFields, Name());
  if (fields.empty())
    plat::DatabaseError(plat::msg::NoFieldsForLocate, Name());
  // The search values are written into a scratch record through the ordinary field objects: with
  // the state at dsFilter and filterBuffer_ pointing at it, assignments land there and the current
  // record is untouched.
  plat::TRecordBuffer buffer = TempBuffer();
  cursor_->ClearRecordBuffer(buffer);
  std::uint8_t* previousBuffer = std::exchange(filterBuffer_, buffer);
  const plat::TDataSetState previous = SetTempState(plat::dsFilter);
  TRestoreOnExit restore([&] {
    RestoreState(previous);
    filterBuffer_ = previousBuffer;
  });
  for (std::size_t i = 0; i < fields.size(); ++i) {
    plat::TField* field = fields[i];
    if (field->IsBlob())
      plat::DatabaseErrorFmt(plat::msg::BlobFieldInLocate, {field->FieldName()}, Name());
    // Array values pair with fields by position and missing ones become Null: three fields with
    // two values search for Null in the third. A single value goes to the first field, and the
    // others keep what ClearRecordBuffer gave them.
    if (keyValues.IsArray())
      AssignValue(field, i < keyValues.ArrayCount() ? keyValues[i] : plat::Variant::Null());
    else if (i == 0)
      AssignValue(field, keyValues);
  }
  // Only the last field can match partially, and only if it is a string: a last value of "Lon"
  // gives a length of 3. In other cases the length stays 0.
  std::uint16_t partialLength = 0;
  if ((options & plat::loPartialKey) && IsStringField(fields.back()))
    partialLength = static_cast<std::uint16_t>(fields.back()->AsString().size());
  std::int16_t numbers[kLocateFieldSlots] = {};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TFieldDefinition* d = cursor_->GetOriginFieldDef(fields[i]->FieldName());
    if (!d)
      plat::DatabaseErrorFmt(plat::msg::FieldNotFound, {fields[i]->FieldName()}, Name());
    numbers[i] = static_cast<std::int16_t>(d->FieldNo);
  }
  // The values are read from their own copy: the found record lands in Buffer.
  const std::vector<std::uint8_t> values(buffer, buffer + RecordSize());
  return cursor_->Locate(static_cast<std::int32_t>(fields.size()), numbers, buffer, partialLength,
                         (options & plat::loCaseInsensitive) != 0, values.data());
}

bool TKESTRODataSet::Locate(const std::string& keyFields, const plat::Variant& keyValues,
                            plat::TLocateOptions options) {
  DoBeforeScroll();
  // The engine's hit is not the final answer. The dataset must also be able to settle on that
  // record, so a failed resync turns the result back to false.
  bool found = LocateRecord(keyFields, keyValues, options);
  if (found)
    found = ResyncOnCursorRecord();
  SetFound(found);
  if (found)
    DoAfterScroll();
  return found;
}

plat::Variant TKESTRODataSet::Lookup(const std::string& keyFields, const plat::Variant& keyValues,
                                     const std::string& resultFields) {
  plat::Variant result = plat::Variant::Null();
  if (!LocateRecord(keyFields, keyValues, 0))
    return result;
  // The found record is in TempBuffer and no resync is done, so the dataset's own buffers do not
  // move to it. Calculated fields are filled in there first, and the result is read before the
  // guard restores the state, as locals are destroyed only after the return value is made.
  const plat::TDataSetState previous = SetTempState(plat::dsCalcFields);
  TRestoreOnExit restore([&] { RestoreState(previous); });
  CalculateFields(TempBuffer());
  return FieldValues(resultFields);
}

// ---- key buffers and ranges ----

plat::TField* TKESTRODataSet::IndexKeyField(int i) {
  if (i < 0 || i >= indexKeyFieldCount_)
    plat::DatabaseError(kFieldIndexOutOfRange, Name());
  const std::uint16_t number = indexKeyFields_[i];
  // The record ID and record hash numbers stand for no field object, so they skip the lookup. What
  // gets past this test ends in an error that names the index field.
  if (number != kRecordIDKeyField && number != kRecordHashKeyField)
    if (plat::TField* field = FieldByNumber(number))
      return field;
  std::string name = number == kRecordIDKeyField     ? "RecordID"
                     : number == kRecordHashKeyField ? "RecordHash"
                                                     : std::string(cursor_->GetFieldDef(number).Name.View());
  plat::DatabaseErrorFmt(kCannotAccessIndexField, {name}, Name());
}

void TKESTRODataSet::SetKeyValues(TKeyIndex keyIndex, const std::vector<plat::Variant>& values) {
  if (indexKeyFieldCount_ == 0)
    plat::DatabaseError(kNoIndexFields, Name());
  std::uint8_t* buffer = KeyBuffer(keyIndex);
  std::uint8_t* previousKey = std::exchange(currentKeyBuffer_, buffer);
  const plat::TDataSetState previous = SetTempState(plat::dsSetKey);
  TRestoreOnExit restore([&] {
    RestoreState(previous);
    currentKeyBuffer_ = previousKey;
  });
  ClearKeyBuffer(buffer);
  // Modified is cleared before the assignments, so the flag stored at the end tells whether they
  // changed anything. An empty value list stores a count of 0, and with the flag at 0
  // ActivateKeyRange treats that end as open.
  SetModified(false);
  for (std::size_t i = 0; i < values.size(); ++i)
    AssignValue(IndexKeyField(static_cast<int>(i)), values[i]);
  SetKeyFieldCount(buffer, static_cast<std::int32_t>(values.size()));
  KeyModified(buffer) = Modified() ? 1 : 0;
}

void TKESTRODataSet::SetRangeFromMaster(const std::vector<plat::TField*>& masterFields) {
  std::uint8_t* start = KeyBuffer(kiRangeStart);
  std::uint8_t* previousKey = std::exchange(currentKeyBuffer_, start);
  const plat::TDataSetState previous = SetTempState(plat::dsSetKey);
  TRestoreOnExit restore([&] {
    RestoreState(previous);
    currentKeyBuffer_ = previousKey;
  });
  ClearKeyBuffer(start);
  // The flag is set outright, so the range applies even when all master values are Null.
  KeyModified(start) = 1;
  for (std::size_t i = 0; i < masterFields.size(); ++i)
    AssignValue(IndexKeyField(static_cast<int>(i)), masterFields[i]->AsVariant());
  SetKeyFieldCount(start, static_cast<std::int32_t>(masterFields.size()));
  // Both ends get the same key, which makes the range an equality: one master field holding 7
  // gives 7 to 7 over the first index field.
  std::memcpy(KeyBuffer(kiRangeEnd), start, kKeyBufferHeaderSize + recordSize_);
}

bool TKESTRODataSet::ActivateKeyRange() {
  if (!cursor_)
    return false;
  const std::size_t size = kKeyBufferHeaderSize + recordSize_;
  std::uint8_t* start = KeyBuffer(kiRangeStart);
  std::uint8_t* end = KeyBuffer(kiRangeEnd);
  // The kiCurRange buffers hold the range last applied. If both ends equal them, header included,
  // the cursor already has this range and false tells the caller nothing changed.
  if (std::memcmp(start, KeyBuffer(kiCurRangeStart), size) == 0 &&
      std::memcmp(end, KeyBuffer(kiCurRangeEnd), size) == 0)
    return false;
  // A null pointer means "no bound" below. At least one byte is allocated because data() of an
  // empty vector may be null.
  const std::size_t keyLength = std::max<std::size_t>(cursor_->GetKeyLength(), 1);
  std::vector<std::uint8_t> startKey(keyLength), endKey(keyLength);
  const std::uint8_t* startArg = nullptr;
  const std::uint8_t* endArg = nullptr;
  if (KeyModified(start)) {
    cursor_->BuildKeyFromRecord(start + kKeyBufferHeaderSize, startKey.data());
    startArg = startKey.data();
  }
  if (KeyModified(end)) {
    cursor_->BuildKeyFromRecord(end + kKeyBufferHeaderSize, endKey.data());
    endArg = endKey.data();
  }
  cursor_->SetRange(true, startArg, startArg ? KeyFieldCount(start) : 0, endArg, endArg ? KeyFieldCount(end) : 0);
  // Remembered only after SetRange has returned, so a range that raised is tried again on the next
  // call.
  std::memcpy(KeyBuffer(kiCurRangeStart), start, size);
  std::memcpy(KeyBuffer(kiCurRangeEnd), end, size);
  return true;
}

bool TKESTRODataSet::DropKeyRange() {
  if (!cursor_ || !cursor_->RangeApplied())
    return false;
  cursor_->ResetRange();
  // Only the record of what was applied is cleared. The requested bounds in kiRangeStart and
  // kiRangeEnd stay, and ActivateKeyRange can apply them again.
  ClearKeyBuffer(KeyBuffer(kiCurRangeStart));
  ClearKeyBuffer(KeyBuffer(kiCurRangeEnd));
  return true;
}

void TKESTRODataSet::EditKeyBuffer(TKeyIndex keyIndex, bool clear) {
  CheckBrowseMode();
  std::uint8_t* buffer = KeyBuffer(keyIndex);
  currentKeyBuffer_ = buffer;
  // The copy is taken before the clearing, so that Cancel brings back the key as it was before
  // this call.
  std::memcpy(KeyBuffer(kiSave), buffer, kKeyBufferHeaderSize + recordSize_);
  if (clear)
    ClearKeyBuffer(buffer);
  SetState(plat::dsSetKey);
  // The dataset's modified mark starts from the buffer's own flag. Reopening a key without
  // clearing it and posting it unchanged therefore keeps it set.
  SetModified(KeyModified(buffer) != 0);
  DataEvent(plat::deDataSetChange, 0);
}

void TKESTRODataSet::PostKeyBuffer(bool commit) {
  DataEvent(plat::deCheckBrowseMode, 0);
  if (commit)
    KeyModified(currentKeyBuffer_) = Modified() ? 1 : 0;
  else
    std::memcpy(currentKeyBuffer_, KeyBuffer(kiSave), kKeyBufferHeaderSize + recordSize_);
  SetState(plat::dsBrowse);
  DataEvent(plat::deDataSetChange, 0);
}

void TKESTRODataSet::Post() {
  if (State() != plat::dsSetKey) {
    plat::TDataSet::Post();
    return;
  }
  UpdateRecord();
  PostKeyBuffer(true);
}

void TKESTRODataSet::Cancel() {
  if (State() == plat::dsSetKey)
    PostKeyBuffer(false);
  else
    plat::TDataSet::Cancel();
}

// ---- the filter-and-range state ----

void TKESTRODataSet::SaveFiltersAndRange() {
  saved_ = TSavedFilters{Filtered(), findFilter_, Filter(), FilterOptions(), OnFilterRecord(), exprFilter_, funcFilter_};
  // The saved filters stay in the cursor but stop filtering until restored.
  if (cursor_) {
    for (TFilter* filter : {funcFilter_, exprFilter_})
      if (filter && filter->Active)
        cursor_->DeactivateFilter(filter);
  }
  // With the handles gone, ReplaceFilter cannot drop the saved filters while other ones are in
  // use; saved_ now holds the only pointers to them.
  exprFilter_ = funcFilter_ = nullptr;
  findFilter_ = false;
  // The base setters only store the values. This class's own setters would rebuild filters and
  // move to the first record.
  plat::TDataSet::SetFiltered(false);
  plat::TDataSet::SetFilterText({});
  plat::TDataSet::SetFilterOptions(0);
  plat::TDataSet::SetOnFilterRecord(nullptr);
  for (int i = 0; i < kKeyBufferCount; ++i) {
    if (keyBuffers_[i].empty())
      continue;
    savedKeyBuffers_[i] = keyBuffers_[i];
    ClearKeyBuffer(keyBuffers_[i].data());
  }
}

bool TKESTRODataSet::ClearFiltersAndRange() {
  // Filtering goes off first, so the setters that follow find nothing live and only store their
  // values, without a rebuild or another First().
  SetFiltered(false);
  findFilter_ = false;
  SetOnFilterRecord(nullptr);
  SetFilterText({});
  SetFilterOptions(0);
  return DropKeyRange();
}

bool TKESTRODataSet::RestoreFiltersAndRange() {
  // Filters made while the state was saved aside make way for the saved ones.
  if (cursor_) {
    for (TFilter* filter : {exprFilter_, funcFilter_})
      if (filter)
        cursor_->DropFilter(filter);
  }
  exprFilter_ = saved_.Expression;
  funcFilter_ = saved_.Callback;
  findFilter_ = saved_.FindFilter;
  plat::TDataSet::SetFiltered(saved_.Filtered);
  plat::TDataSet::SetFilterText(saved_.Text);
  plat::TDataSet::SetFilterOptions(saved_.Options);
  plat::TDataSet::SetOnFilterRecord(saved_.Handler);
  // The saved filters are still in the cursor and need only be switched on, and only if they were
  // filtering when saved.
  if (cursor_ && (saved_.Filtered || saved_.FindFilter)) {
    for (TFilter* filter : {exprFilter_, funcFilter_})
      if (filter)
        cursor_->ActivateFilter(filter);
  }
  saved_ = {};
  for (int i = 0; i < kKeyBufferCount; ++i) {
    if (keyBuffers_[i].empty())
      continue;
    keyBuffers_[i] = savedKeyBuffers_[i];
  }
  // Clearing the applied copies forces the comparison in ActivateKeyRange to see a difference when
  // the restored bounds are set, so the saved range is handed to the cursor again.
  if (!keyBuffers_[kiCurRangeStart].empty()) {
    ClearKeyBuffer(KeyBuffer(kiCurRangeStart));
    ClearKeyBuffer(KeyBuffer(kiCurRangeEnd));
  }
  return ActivateKeyRange();
}

}  // namespace kestro
