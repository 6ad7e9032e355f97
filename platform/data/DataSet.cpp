// The dataset base: the record-buffer window, the state machine and the
// order of events. Window invariants: buffers_ holds bufferCount_ + 1
// buffers; the first recordCount_ hold consecutive records of the cursor,
// activeRecord_ indexes the active one, and buffers_[recordCount_] is where
// the next fetch lands. currentRecord_ is the window row the cursor sits on
// (-1 when unknown).
#include "platform/data/DataSet.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iostream>

#include "engine/library/system/CleanUp.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"

namespace plat {

namespace {

// Moves a small window of record buffers over a cursor that descendants supply through GetRecord
// and the Internal methods. Navigation and editing first settle any pending edit, then run the
// Before event, work on the cursor and the window, tell the data sources through DataEvent, and
// end with the After event. Since the cursor and the active row may stand on different records,
// UpdateCursorPos has to run before an operation on the active record, and Resync rebuilds the
// window after the cursor's data changed. Opening, closing, calculated fields, bookmarks and a
// plain linear search build on the same state.
std::function<void(std::exception_ptr)>& ExceptionHandler() {
  static std::function<void(std::exception_ptr)> handler;
  return handler;
}

}  // namespace

void HandleApplicationException(std::exception_ptr e) {
  if (!e)
    return;
  // An installed handler gets every exception, EAbort included; only the fallback below drops
  // EAbort silently.
  if (auto& handler = ExceptionHandler()) {
    handler(e);
    return;
  }
  try {
    std::rethrow_exception(e);
  } catch (const EAbort&) {
  } catch (const std::exception& ex) {
    std::cerr << ex.what() << '\n';
  } catch (...) {
    std::cerr << "Unknown exception\n";
  }
}

std::function<void(std::exception_ptr)> SetApplicationExceptionHandler(
    std::function<void(std::exception_ptr)> handler) {
  // The previous handler is returned so that a caller can put it back later.
  auto old = std::move(ExceptionHandler());
  ExceptionHandler() = std::move(handler);
  return old;
}

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), formatSettings_(UserFormatSettings()), fieldDefs_(this), fields_(this) {}

TDataSet::~TDataSet() {
  // Descendants close themselves in their own destructors: the buffer
  // protocol is gone by now. Sources only lose their dataset.
  for (TDataSource* source : TPointerSnapshot<TDataSource>(dataSources_)) {
    // The source is detached before UpdateState, so that call no longer finds this half-destroyed
    // dataset through it.
    source->dataSet_ = nullptr;
    source->UpdateState();
  }
  dataSources_.clear();
}

// ---- fields ----

void TDataSet::PrepareNewField(TField& field, const std::string& fieldName, TFieldKind kind, int size) {
  field.fieldName_ = fieldName;
  field.fieldKind_ = kind;
  // A negative size keeps whatever size the field object already has.
  if (size >= 0) {
    field.CheckTypeSize(size);
    field.size_ = size;
  }
}

TField* TDataSet::AddFieldObject(std::unique_ptr<TField> field) {
  // Fields may change only while closed, because BindFields gives them numbers and offsets that an
  // open cursor relies on.
  CheckInactive();
  if (!field->FieldName().empty() && fields_.FindField(field->FieldName()))
    DatabaseErrorFmt(msg::DuplicateFieldName, {field->FieldName()}, Name());
  field->dataSet_ = this;
  return fields_.Add(std::move(field));
}

std::unique_ptr<TField> TDataSet::RemoveField(TField* field) {
  CheckInactive();
  auto owned = fields_.Remove(field);
  // Ownership passes to the caller, so the field must not go on pointing at this dataset.
  if (owned)
    owned->dataSet_ = nullptr;
  return owned;
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> list;
  for (const std::string& name : SplitFieldNames(names))
    list.push_back(FieldByName(name));
  return list;
}

std::vector<std::string> TDataSet::GetFieldNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < fields_.Count(); ++i)
    names.push_back(fields_[i]->FieldName());
  return names;
}

Variant TDataSet::FieldValues(const std::string& names) const {
  std::vector<TField*> list = GetFieldList(names);
  // One name gives the plain value; any other number of names gives an array in the order of the
  // names.
  if (list.size() == 1)
    return list[0]->AsVariant();
  std::vector<Variant> values;
  for (TField* f : list)
    values.push_back(f->AsVariant());
  return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(const std::string& names, const Variant& values) {
  std::vector<TField*> list = GetFieldList(names);
  if (list.size() == 1) {
    list[0]->SetAsVariant(values.IsArray() && values.ArrayCount() == 1 ? values[0] : values);
    return;
  }
  // Three fields given the array {1, 2} receive 1, 2 and Null; given the plain value 5 they
  // receive 5, Null and Null.
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->SetAsVariant(values.IsArray() ? (i < values.ArrayCount() ? values[i] : Variant::Null())
                                           : (i == 0 ? values : Variant::Null()));
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TFieldDef* def = fieldDefs_[i];
    if (def->DataType() != ftUnknown && !(def->Attributes() & faHiddenCol))
      def->CreateField(*this);
  }
}

// Ties each field object to its definition or to a place in the calculated area, and with false
// undoes the parts that belong to an open cursor.
void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* field = fields_[i];
    if (!binding) {
      if (field->fieldKind_ == fkCalculated || field->fieldKind_ == fkLookup)
        field->fieldNo_ = -1;
      // The list holds bare pointers to other fields, so it must not outlive the binding.
      field->keyFieldList_.clear();
      continue;
    }
    if (field->fieldKind_ == fkCalculated || field->fieldKind_ == fkLookup) {
      if (field->IsBlob())
        DatabaseErrorFmt(msg::FieldTypeMismatch, {field->DisplayName(), "Calculated", FieldTypeName(field->DataType())},
                         Name());
      field->fieldNo_ = -1;
      field->offset_ = calcFieldsSize_;
      // Each calculated field takes a flag byte ahead of its data: data sizes 4 and 8 give offsets
      // 0 and 5 and a total of 14.
      calcFieldsSize_ += field->DataSize() + 1;
      if (field->fieldKind_ == fkLookup) {
        if (!field->lookupDataSet_ || field->keyFields_.empty() || field->lookupKeyFields_.empty() ||
            field->lookupResultField_.empty())
          DatabaseErrorFmt(msg::LookupInfoError, {field->DisplayName()}, Name());
        field->keyFieldList_ = GetFieldList(field->keyFields_);
      }
      continue;
    }
    TFieldDef* def = fieldDefs_.FindDef(field->fieldName_);
    if (!def)
      DatabaseErrorFmt(msg::FieldNotFound, {field->DisplayName()}, Name());
    TFieldType want = field->DataType(), have = def->DataType();
    // Integer and auto-increment stand in for each other, as do string and fixed char. Otherwise
    // the field passes only if the class made for the definition's type reports the same type as
    // this one.
    bool compatible = want == have || (want == ftInteger && have == ftAutoInc) ||
                      (want == ftAutoInc && have == ftInteger) || (want == ftString && have == ftFixedChar) ||
                      (want == ftFixedChar && have == ftString);
    if (!compatible) {
      std::unique_ptr<TField> natural = CreateFieldForType(have);
      compatible = natural && natural->DataType() == want;
    }
    if (!compatible)
      DatabaseErrorFmt(msg::FieldTypeMismatch, {field->DisplayName(), FieldTypeName(want), FieldTypeName(have)}, Name());
    field->fieldNo_ = def->FieldNo();
    // The definition overrules the kind set on the field, so DataEvent and the required check see
    // fkInternalCalc.
    if (def->InternalCalcField())
      field->fieldKind_ = fkInternalCalc;
  }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

void TDataSet::InitFieldDefs() {
  // An open cursor can describe itself; a closed one is opened for information only and closed
  // again on success and failure alike.
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::UpdateFieldDefs() {
  if (!fieldDefs_.Updated()) {
    InitFieldDefs();
    // Set only after success, so a failed attempt is repeated on the next call. dePropertyChange
    // clears the mark.
    fieldDefs_.SetUpdated(true);
  }
}

std::unique_ptr<TField> TDataSet::CreateFieldForType(TFieldType type) { return CreateFieldOfType(type); }

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
}

// ---- opening and closing ----

void TDataSet::SetActive(bool value) {
  if (value == Active() || state_ == dsOpening)
    return;
  if (value) {
    DoBeforeOpen();
    // Assigned directly so that the links hear nothing until the cursor is usable;
    // OpenCursorComplete sends the state change.
    state_ = dsOpening;
    try {
      OpenCursor(false);
    } catch (...) {
      state_ = dsInactive;
      // Cleans up what a half-finished opening left behind; the throw after it passes on the
      // opening error.
      kestro::DropDuringUnwind([this] { CloseCursor(); });
      throw;
    }
    OpenCursorComplete();
  } else {
    DoBeforeClose();
    // The links learn of the closing while cursor and buffers still exist, so they can let go
    // before CloseCursor frees them.
    SetState(dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
  // Noted before InternalOpen, which may itself create fields and so hide that there were none.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  // Must precede UpdateBufferCount, because SetBufferCount fetches records only once this is set.
  internalOpenComplete_ = true;
  ClearBuffers();
  UpdateBufferCount();
  // Fetching the first record cleared the flag in ActivateBuffers, yet a fresh dataset stands at
  // its beginning.
  bof_ = true;
}

void TDataSet::OpenCursorComplete() {
  state_ = dsInactive;
  SetState(dsBrowse);
  DoAfterOpen();
  if (!IsEmpty())
    DoAfterScroll();
}

void TDataSet::CloseCursor() {
  if (blockReadSize_ > 0)
    blockReadSize_ = 0;
  // Cleared first so that no buffer change during closing fetches again.
  internalOpenComplete_ = false;
  FreeFieldBuffers();
  ClearBuffers();
  // The buffers go back through FreeRecordBuffer before InternalClose, while the descendant's
  // cursor still exists.
  SetBufListSize(0);
  bufferCount_ = 0;
  InternalClose();
  // Reset last, so InternalClose can still tell whether the fields were made by the opening.
  defaultFields_ = false;
}

// ---- the buffer window ----

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty())
    return nullptr;
  // With no records this is the spare buffer in row 0, so a non-null result does not prove that
  // there is a record.
  return buffers_[activeRecord_];
}

void TDataSet::SetBufListSize(int value) {
  while (static_cast<int>(buffers_.size()) < value)
    buffers_.push_back(AllocRecordBuffer());
  while (static_cast<int>(buffers_.size()) > value) {
    TRecordBuffer b = buffers_.back();
    // Taken off the list before it is freed, so the list never holds a dead pointer.
    buffers_.pop_back();
    FreeRecordBuffer(b);
  }
}

bool TDataSet::BufferWindowHolds() const {
  if (buffers_.empty())
    return recordCount_ == 0 && activeRecord_ == 0;
  return static_cast<int>(buffers_.size()) == bufferCount_ + 1 && recordCount_ >= 0 && recordCount_ <= bufferCount_ &&
         activeRecord_ >= 0 && (recordCount_ == 0 ? activeRecord_ == 0 : activeRecord_ < recordCount_) &&
         currentRecord_ >= -1 && currentRecord_ < std::max(recordCount_, 1);
}

// Rotates the buffer pointers between two rows without copying record data. From A B C D, moving 3
// to 0 gives D A B C, and moving 0 to 3 gives B C D A.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
  if (curIndex == newIndex)
    return;
  TRecordBuffer b = buffers_[curIndex];
  if (curIndex < newIndex)
    std::move(buffers_.begin() + curIndex + 1, buffers_.begin() + newIndex + 1, buffers_.begin() + curIndex);
  else
    std::move_backward(buffers_.begin() + newIndex, buffers_.begin() + curIndex, buffers_.begin() + curIndex + 1);
  buffers_[newIndex] = b;
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  // Both flags true is the mark of an empty dataset; the first record fetched clears them.
  bof_ = eof_ = true;
}

// Expects the one valid record to be in buffers_[0] already.
void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = eof_ = false;
}

void TDataSet::SetBufferCount(int value) {
  value = std::clamp(value, 0, 1024);
  if (value == bufferCount_)
    return;
  bool open = IsCursorOpen() && internalOpenComplete_ && value > 0;
  if (value > bufferCount_) {
    SetBufListSize(value + 1);
    bufferCount_ = value;
    if (open) {
      GetNextRecords();
      // The end was reached with rows to spare, so the window is filled upwards. That moves the
      // existing rows down, and each link's first row has to follow by the same number.
      if (recordCount_ > 0 && recordCount_ < bufferCount_) {
        int added = GetPriorRecords();
        for (TDataSource* s : dataSources_)
          for (TDataLink* l : s->links_)
            l->firstRecord_ += added;
      }
    }
  } else {
    if (open) {
      while (recordCount_ > value) {
        // Rows below the active one are dropped first; once it is the last row, the top row goes
        // instead. With 5 rows, active row 3 and a new size of 2, one row goes at the bottom and
        // two at the top, leaving the active record in row 1.
        if (activeRecord_ < recordCount_ - 1) {
          --recordCount_;
        } else {
          MoveBuffer(0, recordCount_ - 1);
          --recordCount_;
          --activeRecord_;
          for (TDataSource* s : dataSources_)
            for (TDataLink* l : s->links_)
              l->firstRecord_ -= 1;
        }
        CursorPosChanged();
      }
    }
    // The list keeps one buffer beyond the window for the next fetch, except at size 0, where none
    // remain.
    SetBufListSize(value == 0 ? 0 : value + 1);
    bufferCount_ = value;
  }
  for (TDataSource* s : dataSources_)
    for (TDataLink* l : s->links_)
      l->UpdateRange();
  assert(BufferWindowHolds());
}

void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen())
    return;
  // The window is as large as the most demanding link asks for, and at least one row so that a
  // dataset without controls still works.
  int count = 1;
  for (TDataSource* s : dataSources_)
    for (TDataLink* l : s->links_)
      count = std::max(count, l->bufferCount_);
  SetBufferCount(count);
}

// Puts the cursor on the record of a window row. Rows flagged bfBOF or bfEOF come from an insert
// into an empty dataset or an append and have no record of their own, so the cursor goes to that
// end instead.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index)
    return;
  TRecordBuffer b = buffers_[index];
  switch (GetBookmarkFlag(b)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(b);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  // Recorded only after the move succeeded, so a failed move is not mistaken for a known position.
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0)
    SetCurrentRecord(activeRecord_);
}

// Fetches the record after the last window row into the spare buffer and takes it into the window.
// The caller must correct activeRecord_ when the window was full, since the rows then shift under
// it.
bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    // An appended record not yet in the cursor: its successor is the cursor's current.
    if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  bool ok = GetRecord(buffers_[recordCount_], mode, true) == grOK;
  if (ok) {
    if (recordCount_ == 0)
      ActivateBuffers();
    else if (recordCount_ < bufferCount_)
      ++recordCount_;
    else
      MoveBuffer(0, recordCount_);
    currentRecord_ = recordCount_ - 1;
  } else {
    // The failed read may have left the cursor off the last row, so its row can no longer be
    // relied on.
    CursorPosChanged();
  }
  assert(BufferWindowHolds());
  return ok;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0)
    SetCurrentRecord(0);
  bool ok = GetRecord(buffers_[recordCount_], gmPrior, true) == grOK;
  if (ok) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      // The spare with the new record becomes row 0. With room left, activeRecord_ moves along to
      // stay on its record; in a full window the last row falls out and the index stays.
      MoveBuffer(recordCount_, 0);
      if (recordCount_ < bufferCount_) {
        ++recordCount_;
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  assert(BufferWindowHolds());
  return ok;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  // Stops when the window is full or the cursor has no further record, whichever comes first.
  while (recordCount_ < bufferCount_ && GetNextRecord())
    ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord())
    ++n;
  return n;
}

// Rebuilds the window round the cursor's present record. rmExact insists on that record; otherwise
// the next one and then the prior one will do, which is how a deleted record gives way to its
// neighbour.
void TDataSet::Resync(TResyncMode mode) {
  if (buffers_.empty())
    return;
  TRecordBuffer landing = buffers_[recordCount_];
  if (mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(landing, gmCurrent, true) != grOK)
      DatabaseError(msg::RecordNotFound, Name());
  } else if (GetRecord(landing, gmCurrent, false) != grOK && GetRecord(landing, gmNext, false) != grOK &&
             GetRecord(landing, gmPrior, false) != grOK) {
    // No record can be read in either direction, so the dataset counts as empty.
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows wanted above the record, taken before ActivateBuffers resets activeRecord_.
  // Centring in a window of 5 asks for 2; otherwise the record keeps its old row as far as
  // possible.
  int count = (mode & rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord())
      --count;
    // Fills the rows below, then uses any still free for earlier records when the end came too
    // soon.
    GetNextRecords();
    GetPriorRecords();
  } catch (...) {
    // The window has already changed, so the controls must hear of it even when a fetch fails.
    DataEvent(deDataSetChange, 0);
    throw;
  }
  assert(BufferWindowHolds());
  DataEvent(deDataSetChange, 0);
}

// ---- navigation ----

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // Emptying the window makes the next fetch start from where InternalFirst puts the cursor
  // instead of from an old row.
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // The fetch cleared bof_ through ActivateBuffers, so it is set again here. With no records, eof_
  // stays true as well.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set after fetching for the same reason as bof_ in First.
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

// Returns the signed number of records really moved, which is smaller than asked when an end is
// met. At an end, or for 0, nothing moves and only the before-scroll step has run.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    // Tells the links how far the rows themselves shifted. In a full window of 3 with row 1
    // active, moving by 3 takes one step inside and two fetches: the result is 3 and the scroll
    // count -2.
    int scrollCount = 0;
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          // Must be read before the fetch, which can itself fill the window.
          bool full = recordCount_ == bufferCount_;
          if (!GetNextRecord()) {
            // The end is noticed only by a failed step beyond the last record; standing on the
            // last record does not set eof_.
            eof_ = true;
            break;
          }
          if (full)
            --scrollCount;
          activeRecord_ = recordCount_ - 1;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          bool full = recordCount_ == bufferCount_;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          if (full)
            ++scrollCount;
          activeRecord_ = 0;
        }
        ++distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scrollCount);
      throw;
    }
    assert(BufferWindowHolds());
    DataEvent(deDataSetScroll, scrollCount);
    DoAfterScroll();
  }
  return result;
}

// ---- editing ----

void TDataSet::CheckActive() const {
  // dsOpening is let through so that code run by the opening can already use the dataset.
  if (!Active() && state_ != dsOpening)
    DatabaseError(msg::DataSetClosed, Name());
}

void TDataSet::CheckInactive() const {
  if (Active())
    DatabaseError(msg::DataSetOpen, Name());
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify())
    DatabaseError(msg::DataSetReadOnly, Name());
}

// Runs a cursor operation and repeats it for as long as the error event answers with something
// other than daFail or daAbort. Without a handler the error passes straight to the caller.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      // Done anew on each try, since the error event may have moved the cursor.
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (errorEvent)
        errorEvent(*this, e, action);
      if (action == daFail)
        throw;
      if (action == daAbort)
        Abort();
    }
  }
}

// Brings the dataset back to browsing before a move or another edit.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Lets the links write pending input first, because that input can set modified_ and so
      // decide between Post and Cancel.
      UpdateRecord();
      if (modified_)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsWriteState(state_))
    DatabaseError(msg::NotEditing, Name());
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert)
    return;
  // With no record to edit, the request turns into an insert.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  // The state changes only after InternalEdit succeeded, so a refused edit leaves the dataset
  // browsing.
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

// Prepares an empty record in the spare buffer and rotates it into the window as the active row.
// An insert takes the place of the active record; an append first refills the window from the end.
void TDataSet::DoInsertAppend(bool append) {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
  if (!append) {
    UpdateCursorPos();
    TRecordBuffer buffer = buffers_[recordCount_];
    InitRecord(buffer);
    if (recordCount_ == 0) {
      SetBookmarkFlag(buffer, bfBOF);
    } else {
      TBookmark bm;
      // Read before MoveBuffer, while ActiveBuffer still is the old record. The new row carries
      // that bookmark to mark the place of insertion.
      GetBookmarkData(ActiveBuffer(), bm);
      SetBookmarkData(buffer, bm);
    }
    // In a full window this pushes the last row out into the spare position.
    MoveBuffer(recordCount_, activeRecord_);
    if (recordCount_ < bufferCount_)
      ++recordCount_;
    InternalInsert();
  } else {
    ClearBuffers();
    InternalLast();
    GetPriorRecords();
    TRecordBuffer buffer = buffers_[recordCount_];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    // A full window gives up its top row, so the new record is the last row in either case.
    if (recordCount_ == bufferCount_)
      MoveBuffer(0, recordCount_);
    else
      ++recordCount_;
    activeRecord_ = recordCount_ - 1;
    CursorPosChanged();
    InternalInsert();
  }
  bof_ = eof_ = false;
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failed OnNewRecord takes the insert back: the state returns to browsing and Resync drops
    // the new row.
    UpdateCursorPos();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values set by OnNewRecord do not count as changes, so leaving an untouched insert cancels it
  // in CheckBrowseMode instead of posting.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Post() {
  UpdateRecord();
  if (state_ != dsEdit && state_ != dsInsert)
    return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // An error leaves the edit or insert state in place, so the input is kept and can be corrected.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // Rereads from the cursor, whose record may now have other neighbours.
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert)
    return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered now because SetState below ends the insert. Leaving an insert changes the active
  // record; leaving an edit does not.
  bool scrollEvents = state_ == dsInsert;
  if (scrollEvents)
    DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
  if (scrollEvents)
    DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // The new record was never stored, so abandoning it is all there is to delete.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0)
    DatabaseError(msg::DataSetEmpty, Name());
  // Only the links are told here; CheckBrowseMode is not used, so a pending edit is given up with
  // the record and not posted.
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The window settles on the current record, the next or the prior one, or becomes empty.
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // Even a failed refresh may have changed the cursor, so the window is rebuilt before the error
    // goes on.
    Resync(0);
    throw;
  }
  Resync(0);
  DoAfterRefresh();
}

void TDataSet::ClearFields() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(msg::NotEditing, Name());
  DataEvent(deCheckBrowseMode, 0);
  FreeFieldBuffers();
  InternalInitRecord(ActiveBuffer());
  // Search keys have no calculated values.
  if (state_ != dsSetKey)
    GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  // Surplus values are ignored, and an empty Variant leaves the value the new record started with.
  // If an assignment throws, the dataset stays in the insert state.
  for (size_t i = 0; i < values.size() && static_cast<int>(i) < fields_.Count(); ++i)
    if (!values[i].IsEmpty())
      fields_[static_cast<int>(i)]->SetAsVariant(values[i]);
  Post();
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  for (size_t i = 0; i < values.size() && static_cast<int>(i) < fields_.Count(); ++i)
    if (!values[i].IsEmpty())
      fields_[static_cast<int>(i)]->SetAsVariant(values[i]);
  Post();
}

// The required check is all the base does; a descendant that overrides this has to call it to keep
// the check.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (int i = 0; i < fields_.Count(); ++i) {
    TField* field = fields_[i];
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      // Comes before the error, since nothing after the throw would run.
      field->FocusControl();
      DatabaseErrorFmt(msg::FieldRequired, {field->DisplayName()});
    }
  }
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) { DatabaseError(msg::NotSupported, Name()); }
void TDataSet::InternalDelete() { DatabaseError(msg::NotSupported, Name()); }
void TDataSet::InternalGotoBookmark(const TBookmark&) {}
void TDataSet::InternalSetToRecord(TRecordBuffer) {}
// Meant for use inside a catch block; elsewhere there is no current exception and nothing happens.
void TDataSet::InternalHandleException() { HandleApplicationException(std::current_exception()); }

void TDataSet::FreeFieldBuffers() {
  for (int i = 0; i < fields_.Count(); ++i)
    fields_[i]->FreeBuffers();
}

// ---- state ----

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value)
    return;
  // An edit works on the active record of the window.
  assert(value != dsEdit || recordCount_ > 0);
  assert(BufferWindowHolds());
  // Assigned before the event, so listeners already see the new state. modified_ starts afresh
  // with each state.
  state_ = value;
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

// Switches the state without any event and holds the controls still through disableCount_. The
// caller keeps the result for RestoreState and must call that on the error path too.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState old = state_;
  state_ = value;
  ++disableCount_;
  return old;
}

void TDataSet::RestoreState(TDataSetState value) {
  // Pairs with SetTempState.
  assert(disableCount_ > 0);
  state_ = value;
  --disableCount_;
}

void TDataSet::DisableControls() {
  // Only the outermost call records the state to compare with; nested calls just count.
  if (disableCount_ == 0) {
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0)
    return;
  // The count is already zero when the events below are sent, so DataEvent lets them through.
  if (--disableCount_ == 0) {
    if (disableState_ != state_)
      DataEvent(deUpdateState, 0);
    // A dataset that was closed at any time in between gets only the state event, since DataEvent
    // then set disableState_ to dsInactive.
    if (disableState_ != dsInactive && state_ != dsInactive)
      DataEvent(enableEvent_, 0);
  }
}

void TDataSet::SetBlockReadSize(int value) {
  if (value > 0) {
    CheckActive();
    // The first positive size settles pending edits and enters dsBlockRead, where DataEvent keeps
    // silent; later ones merely change the size.
    if (blockReadSize_ == 0) {
      CheckBrowseMode();
      blockReadSize_ = value;
      SetState(dsBlockRead);
    } else {
      blockReadSize_ = value;
    }
  } else if (blockReadSize_ > 0) {
    blockReadSize_ = 0;
    if (state_ == dsBlockRead) {
      // Leaving the state first lets events through again, so the Resync that rebuilds the window
      // reaches the controls.
      SetState(dsBrowse);
      CursorPosChanged();
      Resync(0);
    }
  }
}

int TDataSet::RecordCount() {
  CheckActive();
  // Stands for an unknown count until a descendant knows better.
  return -1;
}

// ---- calculated fields ----

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (calcFieldsSize_ == 0 && !OnCalcFields)
    return;
  TDataSetState save = state_;
  // Set directly, with no event, since the state lasts only for the calculation and is restored on
  // both ways out.
  state_ = dsCalcFields;
  try {
    CalculateFields(buffer);
  } catch (...) {
    state_ = save;
    throw;
  }
  state_ = save;
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calcBuffer_ = buffer;
  ClearCalcFields(buffer);
  // Lookup values come first, so an OnCalcFields handler can use them.
  for (int i = 0; i < fields_.Count(); ++i)
    if (fields_[i]->FieldKind() == fkLookup)
      fields_[i]->CalcLookupValue();
  DoOnCalcFields();
}

void TDataSet::UpdateCalcFields() {
  if (state_ == dsSetKey || !autoCalcFields_ || buffers_.empty())
    return;
  GetCalcFields(ActiveBuffer());
}

bool TDataSet::GetCalcFieldData(const TField* field, const uint8_t* calcArea, void* buffer) const {
  const uint8_t* p = calcArea + field->Offset();
  // The leading byte is zero for Null. A null buffer asks only whether there is a value.
  if (!p[0])
    return false;
  if (buffer)
    std::memcpy(buffer, p + 1, field->DataSize());
  return true;
}

void TDataSet::SetCalcFieldData(const TField* field, uint8_t* calcArea, const void* buffer) {
  uint8_t* p = calcArea + field->Offset();
  // A null buffer stores Null and zeroes the data bytes as well.
  p[0] = buffer ? 1 : 0;
  if (buffer)
    std::memcpy(p + 1, buffer, field->DataSize());
  else
    std::memset(p + 1, 0, field->DataSize());
}

// ---- data events ----

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  bool notify = !(ControlsDisabled() || state_ == dsBlockRead);
  switch (event) {
    case deFieldChange: {
      // For this event info carries the field pointer.
      TField* field = reinterpret_cast<TField*>(info);
      // Assigning a calculated or lookup field is not an edit and must not make CheckBrowseMode
      // post.
      if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc)
        modified_ = true;
      field->Change();
      UpdateCalcFields();
      break;
    }
    case dePropertyChange:
      fieldDefs_.SetUpdated(false);
      break;
    case deLayoutChange:
      if (ControlsDisabled())
        enableEvent_ = deLayoutChange;
      break;
    case deUpdateState:
      if (ControlsDisabled()) {
        // Links still learn that the dataset opened or closed, so master-detail
        // and controls do not hold pointers into a closed dataset.
        event = deDisabledStateChange;
        info = state_ != dsInactive;
        notify = true;
        if (state_ == dsInactive)
          disableState_ = dsInactive;
      }
      break;
    default:
      break;
  }
  if (!notify)
    return;
  // A snapshot is walked because a source may be added or removed while it handles the event.
  for (TDataSource* source : TPointerSnapshot<TDataSource>(dataSources_))
    source->DataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  // The departing source may have been the one that needed the most rows, so the window can
  // shrink.
  UpdateBufferCount();
}

// Follows the chain of masters from source upwards and reports whether it leads back to this
// dataset, which would make a circle.
bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  while (source) {
    TDataSet* ds = source->DataSet();
    if (!ds)
      break;
    if (ds == this)
      return true;
    source = ds->DataSource();
  }
  return false;
}

// ---- bookmarks ----

void TDataSet::GetBookmarkData(TRecordBuffer, TBookmark& data) { data.clear(); }
void TDataSet::SetBookmarkData(TRecordBuffer, const TBookmark&) {}
TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
void TDataSet::SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}

bool TDataSet::BookmarkAvailable() {
  // A row being inserted is flagged other than bfCurrent and so has no bookmark.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  TBookmark bm;
  if (BookmarkAvailable())
    GetBookmarkData(ActiveBuffer(), bm);
  return bm;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark, as GetBookmark gives when none is available, is ignored without any event.
  if (bookmark.empty())
    return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // The exact mode raises an error if the record is gone instead of settling on a neighbour.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // Two empty bookmarks are equal, and an empty one sorts after any other. The rest compare byte
  // by byte.
  if (a.empty() || b.empty())
    return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  if (a == b)
    return 0;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()) ? -1 : 1;
}

// ---- searching ----

bool TDataSet::ValueMatches(const Variant& fieldValue, const Variant& key, bool caseInsensitive, bool partial) {
  // A Null key matches only a Null field, and the partial option does not change that.
  if (key.IsNullOrEmpty())
    return fieldValue.IsNullOrEmpty();
  if (fieldValue.IsNullOrEmpty())
    return false;
  if (partial && fieldValue.IsString() && key.IsString()) {
    std::string k = key.AsString();
    std::string v = fieldValue.AsString();
    if (v.size() < k.size())
      return false;
    // Compares only the start of the value, so the key "Sm" finds "Smith"; a value shorter than
    // the key has already failed.
    return CompareText1252(v.substr(0, k.size()), k, caseInsensitive) == 0;
  }
  return Variant::Compare(fieldValue, key, caseInsensitive) == 0;
}

namespace {

bool RecordMatches(const std::vector<TField*>& fields, const Variant& keys, TLocateOptions options) {
  for (size_t i = 0; i < fields.size(); ++i) {
    // Fields without a key value of their own are compared with Null.
    Variant key =
        keys.IsArray() ? (i < keys.ArrayCount() ? keys[i] : Variant::Null()) : (i == 0 ? keys : Variant::Null());
    // Only the last field may match partially; those before it must match in full.
    bool partial = (options & loPartialKey) && i + 1 == fields.size();
    if (!TDataSet::ValueMatches(fields[i]->AsVariant(), key, options & loCaseInsensitive, partial))
      return false;
  }
  return true;
}

}  // namespace

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  // A generic search by navigation, for descendants without a better one.
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty())
    DatabaseError(msg::NoFieldsForLocate, Name());
  // Taken after CheckBrowseMode, because settling an edit can change the active record.
  TBookmark saved = GetBookmark();
  bool found = false;
  // The scan moves through the records one by one, and without this the controls would follow each
  // step.
  DisableControls();
  try {
    First();
    while (!Eof()) {
      if (RecordMatches(fields, keyValues, options)) {
        found = true;
        break;
      }
      Next();
    }
    // A failed search returns to the starting record; a successful one stays on the match.
    if (!found && !saved.empty())
      GotoBookmark(saved);
  } catch (...) {
    // Without this the controls would stay disabled after an error.
    EnableControls();
    throw;
  }
  EnableControls();
  return found;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) {
  CheckBrowseMode();
  std::vector<TField*> fields = GetFieldList(keyFields);
  if (fields.empty())
    DatabaseError(msg::NoFieldsForLocate, Name());
  TBookmark saved = GetBookmark();
  Variant result = Variant::Null();
  DisableControls();
  try {
    First();
    while (!Eof()) {
      if (RecordMatches(fields, keyValues, 0)) {
        // Read while the match is still active, before the bookmark moves the cursor back. Several
        // result fields give an array.
        result = FieldValues(resultFields);
        break;
      }
      Next();
    }
    // Unlike Locate, this returns to the starting record whether or not a match was found.
    if (!saved.empty())
      GotoBookmark(saved);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  return result;
}

bool TDataSet::FindRecord(bool, bool) { return false; }

// The filter setters here only store their values; applying them to the cursor is up to a
// descendant.
void TDataSet::SetFiltered(bool value) { filtered_ = value; }
void TDataSet::SetFilterText(const std::string& text) { filterText_ = text; }
void TDataSet::SetFilterOptions(TFilterOptions options) { filterOptions_ = options; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) { onFilterRecord_ = std::move(handler); }

// ---- field data defaults ----

bool TDataSet::GetFieldData(int fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  // An unknown field number reads like a field without a value.
  return field ? GetFieldData(field, buffer) : false;
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  DatabaseError(msg::NotSupported, Name());
}

int TDataSet::GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer) {
  TField* field = FieldByNumber(fieldNo);
  if (!field)
    return 0;
  std::unique_ptr<TStream> stream = CreateBlobStream(field, bmRead);
  std::string bytes = stream->ReadAll();
  // The buffer grows but never shrinks, so the returned length, not its size, tells how many bytes
  // are valid.
  if (buffer.size() < bytes.size())
    buffer.resize(bytes.size());
  std::memcpy(buffer.data(), bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) { return false; }

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  TDataSetState save = SetTempState(state);
  try {
    // Read before RestoreState, since the state decides which value the field sees.
    Variant v = field->AsVariant();
    RestoreState(save);
    return v;
  } catch (...) {
    RestoreState(save);
    throw;
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TDataSetState save = SetTempState(state);
  try {
    field->SetAsVariant(value);
  } catch (...) {
    // The state has to come back even when the assignment fails, or the dataset would remain in
    // the borrowed one with its controls disabled.
    RestoreState(save);
    throw;
  }
  RestoreState(save);
}

}  // namespace plat
