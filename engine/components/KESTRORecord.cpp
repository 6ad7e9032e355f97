// The current record of the trigger and edit-error events and its
// one-record dataset over the engine's record images.
#include "engine/components/KESTRORecord.h"

#include <algorithm>

#include "engine/components/KESTRODefs.h"
#include "engine/core/cursor/DataCursor.h"

namespace kestro {

namespace {

// The index the cursor reads in physical order; its key fields are the
// primary index's.
inline constexpr std::uint8_t kPhysicalOrder = 255;

}  // namespace

// ---- TKESTRORecordDataSet ----

TKESTRORecordDataSet::TKESTRORecordDataSet(plat::TComponent* owner) : TKESTROBaseDataSet(owner) {}

// Close has to run while cursor_ is still set. The release after it gives up the pointer without
// deleting the cursor, which the smart pointer would otherwise do when the base class is
// destroyed.
TKESTRORecordDataSet::~TKESTRORecordDataSet() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; nothing of the engine's is held.
  }
  (void)cursor_.release();  // the engine's cursor, which owns this dataset's record
}

void TKESTRORecordDataSet::SetRecord(TDataCursor& cursor, std::int32_t recordNumber, bool tableNumbering,
                                     std::uint8_t* oldRecord, std::uint8_t* currentRecord) {
  // A different cursor replaces the held one by release first and reset second, because reset
  // alone would delete the previous cursor, which belongs to the engine.
  if (cursor_.get() != &cursor) {
    (void)cursor_.release();
    cursor_.reset(&cursor);
  }
  recordNumber_ = recordNumber;
  tableNumbering_ = tableNumbering;
  // Only the pointers are kept, so both images must stay valid for as long as fields are read or
  // written through them.
  old_ = oldRecord;
  current_ = currentRecord;
}

bool TKESTRORecordDataSet::ActiveRecordBuffer(plat::TRecordBuffer& buffer) {
  // A null image gives false, and GetFieldData then reports the field as having no value.
  buffer = State() == plat::dsOldValue ? old_ : current_;
  return buffer != nullptr;
}

// ---- opening and closing ----

void TKESTRORecordDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  if (!cursor_)
    return;
  // The numbering chosen here has to match the one GetFieldData and SetFieldData use, since they
  // pass a field's number straight to the cursor. Both numberings start at 1.
  if (tableNumbering_) {
    for (std::int32_t n = 1; n <= cursor_->GetTableFieldCount(); ++n)
      AppendFieldDef(EngineFieldToPlatform(cursor_->GetTableFieldDef(n)));
  } else {
    for (std::int32_t n = 1; n <= cursor_->GetFieldCount(); ++n)
      AppendFieldDef(EngineFieldToPlatform(cursor_->GetFieldDef(n)));
  }
}

void TKESTRORecordDataSet::LoadKeyFields() {
  std::uint8_t number = cursor_->GetIndexNumber();
  if (number == kPhysicalOrder)
    number = 0;
  const TIndexDefinition& d = cursor_->GetIndexDef(number);
  // The count is capped at the size of keyFields_: an index with 3 fields gives 3. The loop below
  // copies all 128 slots, but GetIsIndexField searches only the first keyFieldCount_ of them.
  keyFieldCount_ = std::min<int>(d.FieldCount, 128);
  for (int i = 0; i < 128; ++i)
    keyFields_[i] = static_cast<std::uint16_t>(d.FieldNumbers[i]);
}

void TKESTRORecordDataSet::InternalOpen() {
  if (!cursor_)
    return;
  try {
    FieldDefs().SetUpdated(false);
    UpdateFieldDefs();
    LoadKeyFields();
    // Default fields are created from the definitions loaded above, and binding comes after that
    // so that it finds them.
    if (DefaultFields())
      CreateFields();
    BindFields(true);
    position_ = 0;
  } catch (...) {
    // A handler is running inside the engine: the application shows it.
    InternalHandleException();
  }
}

void TKESTRORecordDataSet::InternalClose() {
  // Fields are unbound before the default ones are destroyed, the reverse of InternalOpen. The
  // cursor stays set, so the dataset can be opened again.
  BindFields(false);
  if (DefaultFields())
    DestroyFields();
  keyFieldCount_ = 0;
}

// ---- fetching: one record between a beginning and an end ----

plat::TGetResult TKESTRORecordDataSet::GetRecord(plat::TRecordBuffer, plat::TGetMode mode, bool) {
  if (!cursor_)
    return plat::grError;
  // position_ stays within 0 to 2. From 0, gmNext moves to 1 and returns grOK, the next one moves
  // to 2 and returns grEOF, and further ones stay there. Stepping back from 2 gives grOK at 1,
  // then grBOF at 0.
  switch (mode) {
    case plat::gmCurrent:
      return position_ == 1 ? plat::grOK : position_ > 1 ? plat::grEOF : plat::grBOF;
    case plat::gmNext:
      position_ = std::min(position_ + 1, 2);
      return position_ < 2 ? plat::grOK : plat::grEOF;
    default:
      position_ = std::max(position_ - 1, 0);
      return position_ < 1 ? plat::grBOF : plat::grOK;
  }
}

int TKESTRORecordDataSet::GetRecordSize() { return cursor_ ? cursor_->GetRecordSize() : 0; }

// ---- fields ----

bool TKESTRORecordDataSet::GetFieldData(plat::TField* field, void* buffer) {
  plat::TRecordBuffer record;
  if (!cursor_ || field->FieldNo() <= 0 || !ActiveRecordBuffer(record))
    return false;
  // The cursor's functions return true for a null value, while this method returns true when there
  // is a value, hence the inversion.
  const bool isNull = tableNumbering_ ? cursor_->GetTableFieldData(field->FieldNo(), record, buffer)
                                      : cursor_->GetFieldData(field->FieldNo(), record, buffer);
  return !isNull;
}

void TKESTRORecordDataSet::SetFieldData(plat::TField* field, const void* buffer) {
  const plat::TDataSetState state = State();
  if (state != plat::dsEdit && state != plat::dsInsert && state != plat::dsSetKey)
    return;
  if (!cursor_ || field->FieldNo() <= 0 || !current_)
    return;
  // The value goes straight into the engine's image, not into a copy, so a later Cancel has no
  // earlier image here to restore.
  if (tableNumbering_)
    cursor_->SetTableFieldData(field->FieldNo(), current_, buffer);
  else
    cursor_->SetFieldData(field->FieldNo(), current_, buffer);
  // The event follows the store so that whoever handles it reads the new value.
  DataEvent(plat::deFieldChange, reinterpret_cast<intptr_t>(field));
}

void TKESTRORecordDataSet::SetStateFieldValue(plat::TDataSetState state, plat::TField* field,
                                              const plat::Variant& value) {
  if (state == plat::dsOldValue)
    return;
  plat::TDataSet::SetStateFieldValue(state, field, value);
}

bool TKESTRORecordDataSet::GetIsIndexField(plat::TField* field) const {
  if (field->FieldNo() <= 0)
    return false;
  // With keyFieldCount_ at 0, as after closing, the searched range is empty and the result is
  // false.
  return std::find(keyFields_, keyFields_ + keyFieldCount_, field->FieldNo()) != keyFields_ + keyFieldCount_;
}

// ---- TKESTRORecord ----

TKESTRORecord::TKESTRORecord() : dataSet_(std::make_unique<TKESTRORecordDataSet>()) {}

TKESTRORecord::~TKESTRORecord() = default;

void TKESTRORecord::BindRecord(TDataCursor& cursor, std::int32_t recordNumber, bool tableNumbering,
                               std::uint8_t* oldRecord, std::uint8_t* currentRecord) {
  // The record is set before opening because InternalOpen sets up no fields without a cursor.
  dataSet_->SetRecord(cursor, recordNumber, tableNumbering, oldRecord, currentRecord);
  if (dataSet_->Active())
    dataSet_->Refresh();
  else
    dataSet_->Open();
}

void TKESTRORecord::BeginRecordEdit() { dataSet_->Edit(); }

void TKESTRORecord::EndRecordEdit() {
  // Outside the edit state the call does nothing, so it is harmless when the edit has already
  // ended.
  if (dataSet_->State() != plat::dsEdit)
    return;
  if (dataSet_->Modified())
    dataSet_->Post();
  else
    dataSet_->Cancel();
}

bool TKESTRORecord::IsRecordEditing() const { return dataSet_->State() == plat::dsEdit; }

}  // namespace kestro
