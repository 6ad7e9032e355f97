// The in-memory dataset: records in a vector, an ordered and master-ranged
// view of them, and a cursor position in that view; filters are applied as
// records are fetched.
#include "platform/data/MemoryDataSet.h"

#include <algorithm>
#include <cstring>

#include "engine/library/system/ByteCoding.h"
#include "platform/data/Bcd.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DateTime.h"
#include "platform/data/FilterExpression.h"
#include "platform/data/StandardFields.h"

namespace plat {

namespace {

// The range test relies on the declaration order of the field types, so a type placed between
// ftBlob and ftTypedBinary counts as a BLOB here.
bool IsBlobType(TFieldType t) { return (t >= ftBlob && t <= ftTypedBinary) || t == ftOraBlob || t == ftOraClob; }

bool IsStringType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftWideString || t == ftGuid; }

// Bytes of the native value of a type; -1 for types the dataset cannot hold.
int NativeSize(TFieldType t, int size) {
  // One byte more than the declared length for the terminator: a string field of size 20 takes 21
  // bytes.
  if (IsStringType(t))
    return size + 1;
  // BLOB content takes no room in the row itself; it is kept in a separate list of strings that
  // the slot's blobIndex points into.
  if (IsBlobType(t))
    return 0;
  switch (t) {
    case ftSmallint:
    case ftWord:
    case ftBoolean:
      return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime:
      return 4;
    case ftLargeint:
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftTimeStamp:
      return 8;
    case ftBCD:
      return 34;
    case ftBytes:
      return size;
    // The two extra bytes hold the length that precedes the data.
    case ftVarBytes:
      return size + 2;
    default:
      return -1;
  }
}

}  // namespace

// ---- BLOB stream ----

class TMemoryDataSet::TMemoryBlobStream : public TStream {
public:
  // When there is no active buffer or the field has no BLOB slot, data_ stays null and the stream
  // acts as empty: reads and writes return 0. Otherwise it works directly on the buffer's own
  // string, without a copy, so the stream must be destroyed before that buffer is freed.
  TMemoryBlobStream(TMemoryDataSet& ds, TField* field, TBlobStreamMode mode) : ds_(ds), field_(field) {
    TRecordBuffer buf = ds.ActiveRecordBuffer();
    const TSlot* slot = ds.SlotFor(field->FieldNo());
    if (!buf || !slot || slot->blobIndex < 0)
      return;
    if (mode != bmRead) {
      if (field->ReadOnly())
        DatabaseErrorFmt(msg::FieldReadOnly, {field->DisplayName()});
      if (ds.State() != dsEdit && ds.State() != dsInsert)
        DatabaseError(msg::NotEditing, ds.Name());
      writable_ = true;
    }
    nullByte_ = buf + slot->offset;
    data_ = &ds.bufferBlobs_[buf][slot->blobIndex];
    // bmWrite starts from empty content and already counts as a change, so a stream opened this
    // way and destroyed without a write leaves the field null.
    if (mode == bmWrite) {
      data_->clear();
      modified_ = true;
    }
  }

  // The null byte is settled here, not on each write: empty content makes the field null.
  // Listeners are told once, after all writes are done. An exception from them is handled on the
  // spot because it must not leave a destructor.
  ~TMemoryBlobStream() override {
    if (!modified_ || !data_)
      return;
    *nullByte_ = data_->empty() ? 0 : 1;
    if (auto* blob = dynamic_cast<TBlobField*>(field_))
      blob->SetModified(true);
    try {
      ds_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }

  int64_t Read(void* buffer, int64_t count) override {
    int64_t size = Size();
    if (!data_ || count <= 0 || pos_ < 0 || pos_ >= size)
      return 0;
    int64_t n = std::min(count, size - pos_);
    std::memcpy(buffer, data_->data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }

  int64_t Write(const void* buffer, int64_t count) override {
    if (!data_ || !writable_ || count <= 0 || pos_ < 0)
      return 0;
    // Writing past the end grows the content, and a gap left by Seek is filled with zero bytes.
    // With 3 bytes stored and the position at 5, writing 2 bytes gives size 7, with bytes 3 and 4
    // zero.
    if (pos_ + count > Size())
      data_->resize(static_cast<size_t>(pos_ + count));
    std::memcpy(data_->data() + pos_, buffer, static_cast<size_t>(count));
    pos_ += count;
    modified_ = true;
    return count;
  }

  // The position is not clamped; it may end up negative or past the end. Read and Write check for
  // that themselves.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    switch (origin) {
      case soBeginning:
        pos_ = offset;
        break;
      case soCurrent:
        pos_ += offset;
        break;
      case soEnd:
        pos_ = Size() + offset;
        break;
    }
    return pos_;
  }

  // The position stays put when the content shrinks, so a following Read may find itself past the
  // end and return 0.
  void SetSize(int64_t size) override {
    if (!data_ || !writable_ || size < 0 || size == Size())
      return;
    data_->resize(static_cast<size_t>(size));
    modified_ = true;
  }

  int64_t Size() override { return data_ ? static_cast<int64_t>(data_->size()) : 0; }

private:
  TMemoryDataSet& ds_;
  TField* field_;
  // Points at the null byte of the field's slot inside the record buffer.
  uint8_t* nullByte_ = nullptr;
  std::string* data_ = nullptr;
  int64_t pos_ = 0;
  bool writable_ = false;
  bool modified_ = false;
};

// ---- construction ----

TMemoryDataSet::TMemoryDataSet() : masterLink_(this) {
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

// Closing here, while the object is still a TMemoryDataSet, lets the virtual calls made by Close
// reach this class's overrides. Exceptions must not leave the destructor.
TMemoryDataSet::~TMemoryDataSet() {
  try {
    Close();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

// Records are not touched at once; the flag makes the next InternalOpen drop them, because their
// bytes follow the old layout.
void TMemoryDataSet::DefChanged(TDefCollection* collection) {
  if (collection == &FieldDefs())
    structureChanged_ = true;
}

// ---- layout and values ----

const TMemoryDataSet::TSlot* TMemoryDataSet::SlotFor(int fieldNo) const {
  // The table is indexed by field number and holds -1 where a number has no slot. Fields numbered
  // 1 and 3 give {-1, 0, -1, 1}.
  if (fieldNo <= 0 || fieldNo >= static_cast<int>(slotOfFieldNo_.size()) || slotOfFieldNo_[fieldNo] < 0)
    return nullptr;
  return &slots_[slotOfFieldNo_[fieldNo]];
}

const TMemoryDataSet::TSlot* TMemoryDataSet::SlotByName(const std::string& name) const {
  for (const TSlot& s : slots_)
    if (CompareText1252(s.name, name, true) == 0)
      return &s;
  return nullptr;
}

// Decodes a value straight from a stored record, without fields, buffers or dataset state. That is
// why InRange and the sort in RebuildView can use it on records that were never fetched.
Variant TMemoryDataSet::SlotValue(const TRecord& record, const TSlot& slot) const {
  const uint8_t* p = record.data.data() + slot.offset;
  if (!p[0])
    return Variant::Null();
  ++p;
  // slot.size includes the terminator, so at most size - 1 characters are read even if no zero
  // byte is found.
  if (IsStringType(slot.type))
    return Variant(
        std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), slot.size - 1)));
  if (IsBlobType(slot.type))
    return Variant(record.blobs[slot.blobIndex]);
  switch (slot.type) {
    case ftSmallint:
      return Variant::SmallInt(kestro::LoadLE<int16_t>(p));
    case ftWord:
      return Variant::Word(kestro::LoadLE<uint16_t>(p));
    case ftInteger:
    case ftAutoInc:
      return Variant(static_cast<int>(kestro::LoadLE<int32_t>(p)));
    case ftLargeint:
      return Variant::Int64(kestro::LoadLE<int64_t>(p));
    case ftBoolean:
      return Variant(kestro::LoadLE<int16_t>(p) != 0);
    case ftFloat:
    case ftCurrency:
      return Variant(kestro::LoadLE<double>(p));
    // A BCD value that does not convert to Currency comes out as null, and is sorted and compared
    // as such.
    case ftBCD: {
      TBcd bcd;
      std::memcpy(&bcd, p, sizeof bcd);
      Currency c;
      return BCDToCurr(bcd, c) ? Variant(c) : Variant::Null();
    }
    case ftDate:
      return Variant::Date(TimeStampToDateTime(TTimeStamp{.Date = kestro::LoadLE<int32_t>(p), .Time = 0}));
    // DateDelta as the day number makes the date part of the result zero, leaving just the time.
    case ftTime:
      return Variant::Date(TimeStampToDateTime(TTimeStamp{.Date = DateDelta, .Time = kestro::LoadLE<int32_t>(p)}));
    case ftDateTime:
    case ftTimeStamp:
      return Variant::Date(TimeStampToDateTime(MSecsToTimeStamp(kestro::LoadLE<double>(p))));
    case ftBytes:
      return Variant(std::string(reinterpret_cast<const char*>(p), slot.size));
    // The stored length is capped to the space after the prefix: with a declared size of 10 the
    // slot has 12 bytes, so a stored length of 15 is read as 10.
    case ftVarBytes: {
      uint16_t len = std::min<uint16_t>(kestro::LoadLE<uint16_t>(p), static_cast<uint16_t>(slot.size - 2));
      return Variant(std::string(reinterpret_cast<const char*>(p) + 2, len));
    }
    default:
      return Variant::Null();
  }
}

// Stamps the buffer with the current pos_, so callers must set pos_ to the record's place in the
// view before calling. The calculated-field area is left as it was.
void TMemoryDataSet::RecordToBuffer(const TRecord& record, TRecordBuffer buffer) {
  std::memcpy(buffer, record.data.data(), recordSize_);
  bufferBlobs_[buffer] = record.blobs;
  kestro::StoreLE<int32_t>(buffer + infoOffset_, pos_);
  buffer[infoOffset_ + 4] = bfCurrent;
  kestro::StoreLE<int32_t>(buffer + bookmarkOffset_, record.id);
}

// The record's id is not set here; the callers look after it. Resizing the list makes each slot's
// blobIndex valid in the stored record.
void TMemoryDataSet::BufferToRecord(TRecordBuffer buffer, TRecord& record) {
  record.data.assign(buffer, buffer + recordSize_);
  record.blobs = bufferBlobs_[buffer];
  record.blobs.resize(blobCount_);
}

int32_t TMemoryDataSet::BufferId(TRecordBuffer buffer) const {
  return kestro::LoadLE<int32_t>(buffer + bookmarkOffset_);
}

// Ids stay with a record for its lifetime, while its index shifts with inserts and deletes; hence
// this linear search wherever a buffer or bookmark has to be traced back to a record.
int TMemoryDataSet::RecordIndexOfId(int32_t id) const {
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].id == id)
      return static_cast<int>(i);
  return -1;
}

// Gives a position in the view, not in records_. A record outside the master range yields -1, but
// one that a filter would refuse is still found.
int TMemoryDataSet::ViewIndexOfId(int32_t id) const {
  for (size_t i = 0; i < view_.size(); ++i)
    if (records_[view_[i]].id == id)
      return static_cast<int>(i);
  return -1;
}

Variant TMemoryDataSet::CurrentMasterKey() const {
  std::vector<Variant> values;
  for (TField* f : masterLink_.Fields())
    values.push_back(f->AsVariant());
  return Variant::Array(std::move(values));
}

// Compares the applied master key with the detail fields pair by pair, using the index fields when
// no detail fields are named. The shorter list decides: a key {7, 2} against a single detail field
// checks just the 7. An empty key lets every record through.
bool TMemoryDataSet::InRange(const TRecord& record) const {
  if (!rangeApplied_)
    return true;
  std::vector<std::string> detail = SplitFieldNames(detailFields_.empty() ? indexFieldNames_ : detailFields_);
  for (size_t i = 0; i < appliedKey_.ArrayCount() && i < detail.size(); ++i) {
    const TSlot* slot = SlotByName(detail[i]);
    if (!slot)
      DatabaseErrorFmt(msg::FieldNotFound, {detail[i]}, Name());
    if (Variant::Compare(SlotValue(record, *slot), appliedKey_[i]) != 0)
      return false;
  }
  return true;
}

// The view holds indexes into records_, so it must be rebuilt after an insert or erase that shifts
// them. pos_ is not adjusted here; each caller has to put it back on a valid place.
void TMemoryDataSet::RebuildView() {
  view_.clear();
  for (size_t i = 0; i < records_.size(); ++i)
    if (InRange(records_[i]))
      view_.push_back(static_cast<int>(i));
  if (indexFieldNames_.empty())
    return;
  std::vector<const TSlot*> keys;
  for (const std::string& name : SplitFieldNames(indexFieldNames_)) {
    const TSlot* slot = SlotByName(name);
    if (!slot)
      DatabaseErrorFmt(msg::FieldNotFound, {name}, Name());
    keys.push_back(slot);
  }
  // Compares key by key and moves on to the next one on a tie. The sort is stable, so records with
  // equal keys keep their order in records_: keys 2, 1, 2 at indexes 0, 1, 2 give the view 1, 0,
  // 2.
  std::stable_sort(view_.begin(), view_.end(), [&](int a, int b) {
    for (const TSlot* k : keys)
      if (int c = Variant::Compare(SlotValue(records_[a], *k), SlotValue(records_[b], *k)))
        return c < 0;
    return false;
  });
}

// Picks the buffer that field reads and writes work on, by dataset state. Switching the state to
// dsFilter and setting filterTarget_ is how filters, Locate and Lookup read a scratch record
// through the ordinary fields.
TRecordBuffer TMemoryDataSet::ActiveRecordBuffer() {
  switch (State()) {
    case dsBrowse:
    case dsBlockRead:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      return ActiveBuffer();
    case dsCalcFields:
      return CalcBuffer();
    case dsFilter:
      return filterTarget_;
    case dsOldValue:
    case dsCurValue:
      // Old values come from the copy made when the edit or insert began; outside of one, they are
      // the active record's values.
      if (oldValid_)
        return oldBuffer_;
      return IsEmpty() ? nullptr : ActiveBuffer();
    default:
      return nullptr;
  }
}

// ---- opening and closing ----

void TMemoryDataSet::InternalInitFieldDefs() {
  // Existing definitions win; they are derived from the field objects just when there are none.
  if (FieldDefs().Count() > 0)
    return;
  FieldDefs().BeginUpdate();
  try {
    for (int i = 0; i < Fields().Count(); ++i) {
      TField* f = Fields()[i];
      if (f->FieldKind() != fkData)
        continue;
      int size = 0;
      // The size is passed on for these types alone; the others get 0.
      switch (f->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftBytes:
        case ftVarBytes:
        case ftBCD:
          size = f->Size();
          break;
        default:
          break;
      }
      FieldDefs().Add(f->FieldName(), f->DataType(), size, f->Required());
    }
  } catch (...) {
    FieldDefs().EndUpdate();
    throw;
  }
  FieldDefs().EndUpdate();
}

void TMemoryDataSet::InternalOpen() {
  if (FieldDefs().Count() == 0)
    InternalInitFieldDefs();
  FieldDefs().SetUpdated(true);
  if (DefaultFields())
    CreateFields();
  BindFields(true);

  // Each slot is one null byte followed by the value. An integer and then a string of size 10 give
  // offsets 0 and 5, sizes 4 and 11, and a recordSize_ of 17.
  slots_.clear();
  recordSize_ = 0;
  blobCount_ = 0;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    TFieldDef* def = FieldDefs()[i];
    TSlot slot;
    slot.type = def->DataType();
    slot.name = def->Name();
    slot.fieldNo = def->FieldNo();
    slot.offset = recordSize_;
    int size = NativeSize(def->DataType(), def->Size());
    // A type the dataset cannot hold still gets a slot, but with the null byte alone.
    slot.size = size < 0 ? 0 : size;
    if (IsBlobType(def->DataType()))
      slot.blobIndex = blobCount_++;
    recordSize_ += 1 + slot.size;
    slots_.push_back(slot);
  }
  slotOfFieldNo_.clear();
  for (size_t i = 0; i < slots_.size(); ++i) {
    int no = slots_[i].fieldNo;
    if (no > 0) {
      if (no >= static_cast<int>(slotOfFieldNo_.size()))
        slotOfFieldNo_.resize(no + 1, -1);
      slotOfFieldNo_[no] = static_cast<int>(i);
    }
  }
  // Records outlive a close, so they are kept on reopening as long as the layout is the same. A
  // different row size means their bytes no longer fit the slots.
  if (structureChanged_ || (!records_.empty() && records_[0].data.size() != static_cast<size_t>(recordSize_)))
    records_.clear();
  structureChanged_ = false;
  // After the row come the calculated fields, 4 bytes of view position, 1 byte of bookmark flag
  // and 4 bytes of record id. With a row of 17 and 8 calculated bytes the offsets are 25 for the
  // info, 30 for the bookmark, and the buffer has 34 bytes.
  infoOffset_ = recordSize_ + CalcFieldsSize();
  bookmarkOffset_ = infoOffset_ + 5;
  bufferSize_ = bookmarkOffset_ + 4;
  // Allocation needs bufferSize_ and blobCount_, so it has to follow the layout above.
  filterBuffer_ = AllocRecordBuffer();
  oldBuffer_ = AllocRecordBuffer();
  oldValid_ = false;
  filterExpr_.reset();
  if (!Filter().empty()) {
    filterExpr_ = std::make_unique<TFilterExpression>(Filter(), FilterOptions());
    // The lookups are made for their exception: a filter naming an unknown field fails on opening
    // rather than on the first fetch.
    for (const std::string& name : filterExpr_->FieldNames())
      FieldByName(name);
  }
  open_ = true;
  // The range is set before the view is built, so a detail dataset opens already limited to the
  // current master record.
  rangeApplied_ = masterLink_.Active() && !masterLink_.Fields().empty();
  appliedKey_ = rangeApplied_ ? CurrentMasterKey() : Variant();
  RebuildView();
  pos_ = -1;
}

// records_ is deliberately absent from the cleanup: the data stays in memory for the next opening.
// The null checks cover a close with these buffers not allocated.
void TMemoryDataSet::InternalClose() {
  if (filterBuffer_)
    FreeRecordBuffer(filterBuffer_);
  if (oldBuffer_)
    FreeRecordBuffer(oldBuffer_);
  oldValid_ = false;
  filterExpr_.reset();
  BindFields(false);
  if (DefaultFields())
    DestroyFields();
  view_.clear();
  pos_ = -1;
  open_ = false;
}

// The bytes start zeroed, so all fields begin as null. BLOB contents are kept in bufferBlobs_
// under the buffer's address, which is why buffers must be created and freed through this pair of
// methods.
TRecordBuffer TMemoryDataSet::AllocRecordBuffer() {
  auto* buffer = new uint8_t[bufferSize_]();
  bufferBlobs_[buffer].assign(blobCount_, std::string());
  return buffer;
}

void TMemoryDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  bufferBlobs_.erase(buffer);
  delete[] buffer;
  buffer = nullptr;
}

// ---- buffer protocol ----

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  // A bookmark is the 4-byte record id, not a position, so it still fits its record after a
  // re-sort or after inserts and deletes elsewhere.
  data.assign(buffer + bookmarkOffset_, buffer + bookmarkOffset_ + 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  if (data.size() == 4)
    std::memcpy(buffer + bookmarkOffset_, data.data(), 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[infoOffset_ + 4]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) { buffer[infoOffset_ + 4] = flag; }

// pos_ runs from -1, before the first record, to n, after the last. gmNext and gmPrior step until
// a record passes the filter; with three records, pos_ at -1 and the first refused, gmNext ends on
// 1.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  ++fetchCount_;
  if (!open_)
    return grError;
  int n = static_cast<int>(view_.size());
  for (;;) {
    if (mode == gmNext) {
      if (pos_ < n)
        ++pos_;
      if (pos_ >= n) {
        pos_ = n;
        return grEOF;
      }
    } else if (mode == gmPrior) {
      if (pos_ >= 0)
        --pos_;
      if (pos_ < 0) {
        pos_ = -1;
        return grBOF;
      }
    } else {
      if (pos_ < 0)
        return grBOF;
      if (pos_ >= n)
        return grEOF;
    }
    RecordToBuffer(records_[view_[pos_]], buffer);
    if ((Filtered() || findFilter_) && !AcceptBuffer(buffer)) {
      // gmCurrent must not move, so a refused record is an error rather than a reason to look
      // further.
      if (mode == gmCurrent)
        return grError;
      continue;
    }
    break;
  }
  // Calculated fields are worked out after the filter, for the record returned and not for those
  // skipped.
  GetCalcFields(buffer);
  return grOK;
}

// Points field access at the given buffer for the duration of the test, then restores the former
// state and target so that calls can nest. The expression is tested first; the handler is asked
// just when the expression accepts, and gets accept as true to change if it wants.
bool TMemoryDataSet::AcceptBuffer(TRecordBuffer buffer) {
  const TFilterRecordEvent& handler = OnFilterRecord();
  if (!filterExpr_ && !handler)
    return true;
  TDataSetState save = SetTempState(dsFilter);
  TRecordBuffer saveTarget = filterTarget_;
  filterTarget_ = buffer;
  bool accept = true;
  try {
    if (filterExpr_)
      accept = filterExpr_->Evaluate([this](const std::string& name) { return FieldByName(name)->AsVariant(); });
    if (accept && handler)
      handler(*this, accept);
  } catch (...) {
    // The record stays in the set unless the handler had already refused it.
    InternalHandleException();
  }
  filterTarget_ = saveTarget;
  RestoreState(save);
  return accept;
}

// One place before the first record, so that the next gmNext fetch lands on 0.
void TMemoryDataSet::InternalFirst() { pos_ = -1; }

void TMemoryDataSet::InternalLast() { pos_ = static_cast<int>(view_.size()); }

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() != 4) {
    pos_ = -1;
    return;
  }
  int v = ViewIndexOfId(kestro::LoadLE<int32_t>(bookmark.data()));
  // A record that is no longer in the view leaves the cursor before the first one.
  pos_ = v >= 0 ? v : -1;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  TBookmark bm;
  GetBookmarkData(buffer, bm);
  InternalGotoBookmark(bm);
}

// Clears the row and its BLOBs alone; the calculated area, position, flag and id keep their bytes.
void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  std::memset(buffer, 0, recordSize_);
  bufferBlobs_[buffer].assign(blobCount_, std::string());
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) { std::memset(buffer + recordSize_, 0, CalcFieldsSize()); }

bool TMemoryDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent)
    return false;
  // The cursor may stand elsewhere than the active record, so it is brought back before pos_ is
  // used.
  UpdateCursorPos();
  if (pos_ < 0 || pos_ >= static_cast<int>(view_.size()))
    return false;
  RecordToBuffer(records_[view_[pos_]], buffer);
  return true;
}

// ---- field data ----

bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  TRecordBuffer buf = ActiveRecordBuffer();
  if (!buf)
    return false;
  // Fields without a positive number live in the calculated area right behind the row.
  if (field->FieldNo() <= 0)
    return GetCalcFieldData(field, buf + recordSize_, buffer);
  const TSlot* slot = SlotFor(field->FieldNo());
  if (!slot)
    return false;
  const uint8_t* p = buf + slot->offset;
  if (!p[0])
    return false;
  // A null buffer asks merely whether the field has a value; the result is the same as with a
  // buffer.
  if (buffer && slot->size > 0) {
    int want = field->DataSize();
    // The slot and the field may differ in size. If the field wants 8 bytes and the slot has 4,
    // the remaining 4 are zeroed.
    int n = std::min(slot->size, want);
    std::memcpy(buffer, p + 1, n);
    if (n < want)
      std::memset(static_cast<uint8_t*>(buffer) + n, 0, want - n);
    // A cut string loses its terminator, so one is put in the last byte: with 21 bytes in the slot
    // and 11 wanted, index 10 becomes zero.
    if (IsStringType(slot->type) && want > 0 && want < slot->size)
      static_cast<char*>(buffer)[want - 1] = '\0';
  }
  return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  TDataSetState st = State();
  if (st != dsEdit && st != dsInsert && st != dsCalcFields && st != dsFilter && st != dsNewValue &&
      st != dsInternalCalc)
    DatabaseError(msg::NotEditing, Name());
  TRecordBuffer buf = ActiveRecordBuffer();
  if (!buf)
    DatabaseError(msg::NotEditing, Name());
  if (field->FieldNo() > 0) {
    if (st == dsCalcFields && field->FieldKind() != fkInternalCalc)
      DatabaseError(msg::NotEditing, Name());
    // Read-only fields may still be written in dsFilter state.
    if (field->ReadOnly() && st != dsFilter)
      DatabaseErrorFmt(msg::FieldReadOnly, {field->DisplayName()});
    const TSlot* slot = SlotFor(field->FieldNo());
    if (!slot)
      DatabaseErrorFmt(msg::FieldNotFound, {field->FieldName()}, Name());
    // Validation comes before the buffer is touched, so a refused value leaves the old one in
    // place.
    field->Validate(buffer);
    uint8_t* p = buf + slot->offset;
    // A null pointer sets the field to null. The value area is zeroed in either case, so no bytes
    // of a longer former value remain.
    p[0] = buffer ? 1 : 0;
    std::memset(p + 1, 0, slot->size);
    if (buffer && slot->size > 0) {
      int n = std::min(slot->size, field->DataSize());
      std::memcpy(p + 1, buffer, n);
      // The value starts at p + 1, so p[slot->size] is the slot's last byte; a string that fills
      // the slot is ended there.
      if (IsStringType(slot->type))
        p[slot->size] = 0;
    }
  } else {
    SetCalcFieldData(field, buf + recordSize_, buffer);
  }
  // Writes made while calculating, filtering or reading new values are not user edits and raise no
  // change event.
  if (st != dsCalcFields && st != dsFilter && st != dsNewValue)
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TMemoryBlobStream>(*this, field, mode);
}

// ---- editing ----

void TMemoryDataSet::InternalEdit() {
  TRecordBuffer buf = ActiveBuffer();
  if (RecordIndexOfId(BufferId(buf)) < 0)
    DatabaseError(msg::RecordNotFound, Name());
  // Keeps a full copy for old values. BLOBs are not part of the buffer's bytes and need their own
  // copy.
  std::memcpy(oldBuffer_, buf, bufferSize_);
  bufferBlobs_[oldBuffer_] = bufferBlobs_[buf];
  oldValid_ = true;
}

void TMemoryDataSet::InternalInsert() {
  // A new record has no former values, so the old buffer is blanked and its fields read as null.
  InternalInitRecord(oldBuffer_);
  ClearCalcFields(oldBuffer_);
  oldValid_ = true;
}

void TMemoryDataSet::InternalCancel() { oldValid_ = false; }

// Fills null auto-increment fields and lets explicit values push the counter up: with the counter
// at 5, a given 9 raises it to 9 and the next null field gets 10. All such fields share one
// counter. The number is written to the buffer, so it is there before the record is copied from
// it.
void TMemoryDataSet::ApplyAutoInc(TRecordBuffer buffer) {
  for (const TSlot& slot : slots_) {
    if (slot.type != ftAutoInc)
      continue;
    uint8_t* p = buffer + slot.offset;
    if (!p[0]) {
      p[0] = 1;
      kestro::StoreLE(p + 1, static_cast<int32_t>(++nextAutoInc_));
    } else {
      nextAutoInc_ = std::max<int64_t>(nextAutoInc_, kestro::LoadLE<int32_t>(p + 1));
    }
  }
}

void TMemoryDataSet::PostBuffer(TRecordBuffer buffer, bool append) {
  ApplyAutoInc(buffer);
  TRecord record;
  BufferToRecord(buffer, record);
  record.id = ++nextId_;
  size_t at = records_.size();
  // An inserted buffer carries the id of the record it was inserted in front of. If that id is not
  // found, the new record goes to the end.
  if (!append && GetBookmarkFlag(buffer) == bfInserted) {
    int idx = RecordIndexOfId(BufferId(buffer));
    if (idx >= 0)
      at = static_cast<size_t>(idx);
  }
  records_.insert(records_.begin() + static_cast<long>(at), std::move(record));
  // Unordered, a record added last can only join the view at its end: no
  // rebuild, so filling row by row stays linear.
  if (at + 1 == records_.size() && indexFieldNames_.empty()) {
    if (InRange(records_.back())) {
      view_.push_back(static_cast<int>(at));
      pos_ = static_cast<int>(view_.size()) - 1;
    } else {
      // The record is stored but outside the master range, so it does not show; the cursor is
      // merely kept within the view.
      pos_ = std::min(pos_, static_cast<int>(view_.size()));
    }
    return;
  }
  // An insert in the middle shifts the indexes behind it, and an ordered view may need the record
  // anywhere, so the view is built anew.
  RebuildView();
  int v = ViewIndexOfId(nextId_);
  pos_ = v >= 0 ? v : std::min(pos_, static_cast<int>(view_.size()));
}

void TMemoryDataSet::InternalPost() {
  // The base class goes first, so an exception from it leaves the stored records unchanged.
  TDataSet::InternalPost();
  TRecordBuffer buf = ActiveBuffer();
  if (State() == dsEdit) {
    int idx = RecordIndexOfId(BufferId(buf));
    if (idx < 0)
      DatabaseError(msg::RecordNotFound, Name());
    int32_t id = records_[idx].id;
    BufferToRecord(buf, records_[idx]);
    records_[idx].id = id;
    // The edit may have changed a sort key or a detail field, so the record can move or drop out
    // of the view. The cursor follows it by id, or stays near its old place if it is gone.
    RebuildView();
    int v = ViewIndexOfId(id);
    pos_ = v >= 0 ? v : std::min(pos_, static_cast<int>(view_.size()));
  } else {
    // A buffer flagged bfEOF is appended; otherwise PostBuffer looks for the insert position.
    PostBuffer(buf, GetBookmarkFlag(buf) == bfEOF);
  }
  oldValid_ = false;
}

void TMemoryDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) { PostBuffer(buffer, append); }

void TMemoryDataSet::InternalDelete() {
  int idx = RecordIndexOfId(BufferId(ActiveBuffer()));
  if (idx < 0)
    DatabaseError(msg::RecordNotFound, Name());
  records_.erase(records_.begin() + idx);
  RebuildView();
  // Keeping the position puts the cursor on the record that followed the deleted one. Deleting the
  // last of three leaves pos_ at 2, which is past the end of the view.
  pos_ = std::min(std::max(pos_, 0), static_cast<int>(view_.size()));
  oldValid_ = false;
}

void TMemoryDataSet::InternalRefresh() {
  // Remembers the record by id, with 0 meaning none, because its position may change in the
  // rebuild.
  int32_t id = pos_ >= 0 && pos_ < static_cast<int>(view_.size()) ? records_[view_[pos_]].id : 0;
  RebuildView();
  int v = id ? ViewIndexOfId(id) : -1;
  pos_ = v >= 0 ? v : std::min(pos_, static_cast<int>(view_.size()));
}

void TMemoryDataSet::DoOnNewRecord() {
  // Copies the master values into the detail fields so that a new record falls within the current
  // range. The base class runs afterwards and so sees these values already set.
  if (masterLink_.Active() && !masterLink_.Fields().empty()) {
    std::vector<std::string> detail = SplitFieldNames(detailFields_.empty() ? indexFieldNames_ : detailFields_);
    const std::vector<TField*>& master = masterLink_.Fields();
    for (size_t i = 0; i < master.size() && i < detail.size(); ++i)
      FieldByName(detail[i])->SetAsVariant(master[i]->AsVariant());
  }
  TDataSet::DoOnNewRecord();
}

void TMemoryDataSet::EmptyDataSet() {
  if (!Active()) {
    records_.clear();
    return;
  }
  // A pending edit is dropped first, as its record is about to go. The id and auto-increment
  // counters are not reset, so numbering goes on from where it was.
  Cancel();
  records_.clear();
  RebuildView();
  First();
}

// ---- counts and positions ----

int TMemoryDataSet::RecordCount() {
  CheckActive();
  if (!Filtered())
    return static_cast<int>(view_.size());
  // With a filter on, the count is a full pass over the view that runs the filter on each record,
  // so its cost grows with the data. pos_ is moved along for RecordToBuffer and put back at the
  // end.
  int count = 0;
  int savePos = pos_;
  for (size_t i = 0; i < view_.size(); ++i) {
    pos_ = static_cast<int>(i);
    RecordToBuffer(records_[view_[i]], filterBuffer_);
    if (AcceptBuffer(filterBuffer_))
      ++count;
  }
  pos_ = savePos;
  return count;
}

int TMemoryDataSet::GetRecNo() {
  CheckActive();
  TRecordBuffer buf = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
  if (!buf || (State() != dsCalcFields && IsEmpty()) || GetBookmarkFlag(buf) != bfCurrent)
    return 0;
  // The position is taken from the buffer, not from pos_, since the cursor may stand on another
  // record.
  int32_t position = kestro::LoadLE<int32_t>(buf + infoOffset_);
  if (!Filtered())
    return position + 1;
  int number = 0;
  int savePos = pos_;
  // The number counts accepted records up to and including this one: at position 4, with 1 and 3
  // refused, the result is 3.
  for (int i = 0; i <= position && i < static_cast<int>(view_.size()); ++i) {
    pos_ = i;
    RecordToBuffer(records_[view_[i]], filterBuffer_);
    if (AcceptBuffer(filterBuffer_))
      ++number;
  }
  pos_ = savePos;
  return number;
}

void TMemoryDataSet::SetRecNoImpl(int value) {
  CheckBrowseMode();
  if (value == GetRecNo() || value < 1)
    return;
  int target = -1, count = 0;
  int savePos = pos_;
  for (size_t i = 0; i < view_.size() && target < 0; ++i) {
    pos_ = static_cast<int>(i);
    RecordToBuffer(records_[view_[i]], filterBuffer_);
    // The count goes up just for accepted records. If index 0 is refused, value 2 leads to index
    // 2.
    if ((!Filtered() || AcceptBuffer(filterBuffer_)) && ++count == value)
      target = static_cast<int>(i);
  }
  pos_ = savePos;
  // A number beyond the last record changes nothing, and no scroll events are raised.
  if (target < 0)
    return;
  DoBeforeScroll();
  pos_ = target;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

// ---- bookmarks ----

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  return open_ && bookmark.size() == 4 && ViewIndexOfId(kestro::LoadLE<int32_t>(bookmark.data())) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty() || a.size() != 4 || b.size() != 4)
    return TDataSet::CompareBookmarks(a, b);
  int32_t ia = kestro::LoadLE<int32_t>(a.data()), ib = kestro::LoadLE<int32_t>(b.data());
  int va = ViewIndexOfId(ia), vb = ViewIndexOfId(ib);
  // If either record is missing from the view, both are compared by id, so that a position is not
  // measured against an id. The result is then the order in which they were added.
  if (va < 0 || vb < 0) {
    va = ia;
    vb = ib;
  }
  return va == vb ? 0 : (va < vb ? -1 : 1);
}

// ---- searching ----

int TMemoryDataSet::LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty())
    DatabaseError(msg::NoFieldsForLocate, Name());
  bool needCalc = false;
  for (TField* f : fields) {
    if (f->IsBlob())
      DatabaseErrorFmt(msg::BlobFieldInLocate, {f->FieldName()}, Name());
    // Calculated fields are computed per record just when one of the keys needs them.
    needCalc = needCalc || f->FieldKind() != fkData;
  }
  int savePos = pos_;
  int found = -1;
  for (size_t i = 0; i < view_.size() && found < 0; ++i) {
    pos_ = static_cast<int>(i);
    RecordToBuffer(records_[view_[i]], filterBuffer_);
    if (Filtered() && !AcceptBuffer(filterBuffer_))
      continue;
    if (needCalc)
      GetCalcFields(filterBuffer_);
    // In this state the fields read from filterBuffer_, so AsVariant gives the scanned record's
    // values and not the active one's.
    TDataSetState save = SetTempState(dsFilter);
    TRecordBuffer saveTarget = filterTarget_;
    filterTarget_ = filterBuffer_;
    bool match = true;
    try {
      for (size_t k = 0; k < fields.size() && match; ++k) {
        // A single value applies to the first key field. Key fields without a value are compared
        // with null: two fields and the plain value 5 look for 5 and null.
        Variant key = keyValues.IsArray() ? (k < keyValues.ArrayCount() ? keyValues[k] : Variant::Null())
                                          : (k == 0 ? keyValues : Variant::Null());
        // Partial matching applies to the last key field alone, and just if it is a string;
        // earlier ones must match in full.
        bool partial = (options & loPartialKey) && k + 1 == fields.size() &&
                       (fields[k]->DataType() == ftString || fields[k]->DataType() == ftFixedChar);
        match = ValueMatches(fields[k]->AsVariant(), key, options & loCaseInsensitive, partial);
      }
    } catch (...) {
      // State, target and cursor must be restored before the exception goes on, or later field
      // reads would still go to the scratch buffer.
      filterTarget_ = saveTarget;
      RestoreState(save);
      pos_ = savePos;
      throw;
    }
    filterTarget_ = saveTarget;
    RestoreState(save);
    if (match)
      found = static_cast<int>(i);
  }
  pos_ = savePos;
  return found;
}

bool TMemoryDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  DoBeforeScroll();
  int index = LocateRecord(keyFields, keyValues, options);
  // On a miss the cursor has not moved, so no resync is needed, though DoBeforeScroll has already
  // been called.
  SetFound(index >= 0);
  if (index < 0)
    return false;
  pos_ = index;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

Variant TMemoryDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                               const std::string& resultFields) {
  int index = LocateRecord(keyFields, keyValues, 0);
  if (index < 0)
    return Variant::Null();
  int savePos = pos_;
  // Moved briefly so that the buffer gets the right position stamp; the dataset's cursor and
  // active record stay where they are.
  pos_ = index;
  RecordToBuffer(records_[view_[index]], filterBuffer_);
  pos_ = savePos;
  // The result fields may be calculated ones, so these are computed before reading.
  GetCalcFields(filterBuffer_);
  TDataSetState save = SetTempState(dsFilter);
  TRecordBuffer saveTarget = filterTarget_;
  filterTarget_ = filterBuffer_;
  Variant result;
  try {
    result = FieldValues(resultFields);
  } catch (...) {
    filterTarget_ = saveTarget;
    RestoreState(save);
    throw;
  }
  filterTarget_ = saveTarget;
  RestoreState(save);
  return result;
}

// ---- properties ----

void TMemoryDataSet::SetReadOnly(bool value) { readOnly_ = value; }

void TMemoryDataSet::SetIndexFieldNames(const std::string& names) {
  if (names == indexFieldNames_)
    return;
  // While closed the names are just stored; the check for unknown ones then happens when
  // InternalOpen builds the view.
  if (!Active()) {
    indexFieldNames_ = names;
    return;
  }
  CheckBrowseMode();
  // All names are checked before anything changes, so a bad one leaves the current order intact.
  for (const std::string& name : SplitFieldNames(names))
    if (!SlotByName(name))
      DatabaseErrorFmt(msg::FieldNotFound, {name}, Name());
  // The active record is held by id, so the cursor can follow it to its new place; if there is
  // none, the dataset goes to the first record.
  int32_t id = IsEmpty() ? 0 : BufferId(ActiveBuffer());
  indexFieldNames_ = names;
  RebuildView();
  int v = id ? ViewIndexOfId(id) : -1;
  if (v < 0) {
    First();
    return;
  }
  pos_ = v;
  Resync(rmExact | rmCenter);
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  // A source that depends on this dataset would make master changes run in a circle.
  if (source && IsLinkedTo(source))
    DatabaseError(msg::CircularDataLink, Name());
  masterLink_.SetDataSource(source);
}

void TMemoryDataSet::SetDetailFields(const std::string& names) {
  if (names == detailFields_)
    return;
  detailFields_ = names;
  // Makes MasterChanged skip its shortcut: the key values may be the same while the fields they
  // are compared with have changed.
  rangeApplied_ = false;
  if (Active())
    MasterChanged();
}

void TMemoryDataSet::SetMasterFields(const std::string& names) {
  if (names == masterLink_.FieldNames())
    return;
  // Cleared before the names are set, so that a MasterChanged call set off by the new names does
  // not take the shortcut for an equal key.
  rangeApplied_ = false;
  masterLink_.SetFieldNames(names);
}

void TMemoryDataSet::MasterChanged() {
  if (!Active())
    return;
  CheckBrowseMode();
  Variant key = CurrentMasterKey();
  // The same key again leaves the view as it is, which keeps the cursor in place instead of
  // sending it to the first record.
  if (rangeApplied_ && key.ArrayCount() == appliedKey_.ArrayCount() && Variant::Compare(key, appliedKey_) == 0)
    return;
  appliedKey_ = key;
  rangeApplied_ = true;
  RebuildView();
  First();
}

void TMemoryDataSet::MasterDisabled() {
  if (!Active() || !rangeApplied_)
    return;
  CheckBrowseMode();
  // With the range off, InRange accepts all records and the rebuilt view shows the full set.
  rangeApplied_ = false;
  appliedKey_ = Variant();
  RebuildView();
  First();
}

void TMemoryDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  // Pending changes are settled under the old filter setting. The view needs no rebuild, because
  // GetRecord applies the filter while fetching.
  CheckBrowseMode();
  TDataSet::SetFiltered(value);
  First();
}

void TMemoryDataSet::SetFilterText(const std::string& text) {
  // The new expression is built and its fields checked before the old one is replaced, so a faulty
  // text leaves the current filter working. While closed, the field check is left to InternalOpen.
  std::unique_ptr<TFilterExpression> expr;
  if (!text.empty()) {
    expr = std::make_unique<TFilterExpression>(text, FilterOptions());
    if (Active())
      for (const std::string& name : expr->FieldNames())
        FieldByName(name);
  }
  bool refresh = Active() && Filtered();
  if (refresh)
    CheckBrowseMode();
  TDataSet::SetFilterText(text);
  filterExpr_ = std::move(expr);
  if (refresh)
    First();
}

bool TMemoryDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  // The search has to start from the active record, which may not be where the cursor was left by
  // earlier fetches.
  UpdateCursorPos();
  CursorPosChanged();
  if (restart)
    pos_ = goForward ? -1 : static_cast<int>(view_.size());
  // Makes GetRecord apply the filter even when Filtered is off. It must be reset on both ways out,
  // or ordinary fetches would go on skipping records.
  findFilter_ = true;
  TGetResult result;
  try {
    result = GetRecord(TempBuffer(), goForward ? gmNext : gmPrior, false);
  } catch (...) {
    findFilter_ = false;
    throw;
  }
  findFilter_ = false;
  if (result != grOK)
    return false;
  Resync(rmExact | rmCenter);
  SetFound(true);
  DoAfterScroll();
  return true;
}

void TMemoryDataSet::SetFilterOptions(TFilterOptions options) {
  // The options are built into the expression, so it has to be made again from the same text. A
  // failure here leaves the old options and expression in force.
  std::unique_ptr<TFilterExpression> expr;
  if (!Filter().empty())
    expr = std::make_unique<TFilterExpression>(Filter(), options);
  bool refresh = Active() && Filtered();
  if (refresh)
    CheckBrowseMode();
  TDataSet::SetFilterOptions(options);
  // While closed the new expression is dropped after serving as a check; InternalOpen builds its
  // own.
  if (Active())
    filterExpr_ = std::move(expr);
  if (refresh)
    First();
}

// Refetching from the first record is needed just when filtering is on, because otherwise the
// handler has no say in which records show.
void TMemoryDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  bool refresh = Active() && Filtered();
  if (refresh)
    CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  if (refresh)
    First();
}

}  // namespace plat
