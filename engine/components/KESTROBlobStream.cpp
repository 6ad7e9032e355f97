// The BLOB stream of the engine datasets.
#include "engine/components/KESTROBlobStream.h"

#include <exception>

#include "engine/components/KESTRODataSet.h"
#include "engine/core/cursor/DataCursor.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"

namespace kestro {

namespace {

// The engine's BLOB open modes.
inline constexpr std::uint8_t kOpenRead = 0;
inline constexpr std::uint8_t kOpenReadWrite = 2;

// In these states the record is the filter's buffer or the old-value copy, not the one being
// edited, so the stream opens a BLOB of its own even when the field is marked modified.
bool ReadsOnly(plat::TDataSetState state) { return state == plat::dsFilter || state == plat::dsOldValue; }

bool Editing(plat::TDataSetState state) {
  return state == plat::dsEdit || state == plat::dsInsert || state == plat::dsSetKey;
}

}  // namespace

TKESTROBlobStream::TKESTROBlobStream(plat::TField* field, plat::TBlobStreamMode mode)
    : field_(dynamic_cast<plat::TBlobField*>(field)),
      dataSet_(field ? dynamic_cast<TKESTROBaseDataSet*>(field->DataSet()) : nullptr),
      mode_(mode) {
  // A null field, a field that is no BLOB and a dataset of another kind all end up as a null
  // pointer here and get the same error.
  if (!field_ || !dataSet_)
    plat::DatabaseError(plat::msg::NotSupported);
  fieldNo_ = field_->FieldNo();
  tableField_ = dataSet_->TableFieldNumbering();
  plat::TRecordBuffer record;
  if (!dataSet_->ActiveRecordBuffer(record))
    return;
  record_ = record;
  const plat::TDataSetState state = dataSet_->State();
  // A modified field already has its BLOB open from the earlier write; opening it again is skipped
  // so that the stream sees the unposted value.
  if (ReadsOnly(state) || !field_->Modified()) {
    std::uint8_t access = kOpenRead;
    if (mode_ != plat::bmRead) {
      if (field_->ReadOnly())
        plat::DatabaseErrorFmt(plat::msg::FieldReadOnly, {field_->DisplayName()}, dataSet_->Name());
      access = kOpenReadWrite;
      if (!Editing(state)) {
        // A TKESTRODataSet outside editing refuses the write. Other datasets of the base class get
        // a read stream instead, and mode_ is changed as well so that the truncation below does
        // not run.
        if (dynamic_cast<TKESTRODataSet*>(dataSet_))
          plat::DatabaseError(kTableNotEditing, dataSet_->Name());
        access = kOpenRead;
        mode_ = plat::bmRead;
      }
    }
    if (dataSet_->Cursor())
      dataSet_->Cursor()->OpenBlob(fieldNo_, record_, access, {.TableField = tableField_});
  }
  opened_ = true;
  // The position is still 0 here, so a write stream starts by emptying the value; the other modes
  // keep it.
  if (mode_ == plat::bmWrite)
    Truncate();
}

bool TKESTROBlobStream::OwnsOpen() const { return ReadsOnly(dataSet_->State()) || !field_->Modified(); }

TKESTROBlobStream::~TKESTROBlobStream() {
  if (!opened_)
    return;
  try {
    // This comes before OwnsOpen, which asks whether the field is modified: a changed BLOB then
    // stays open for later streams and for the post, while an unchanged one is freed.
    if (modified_)
      field_->SetModified(true);
    if (OwnsOpen() && dataSet_->Cursor())
      dataSet_->Cursor()->FreeBlob(fieldNo_, record_, tableField_);
    if (modified_)
      dataSet_->DataEvent(plat::deFieldChange, reinterpret_cast<intptr_t>(field_));
  } catch (...) {
    // A destructor cannot raise: the application shows what went wrong.
    plat::HandleApplicationException(std::current_exception());
  }
}

std::int64_t TKESTROBlobStream::Read(void* buffer, std::int64_t count) {
  if (!opened_ || !dataSet_->Cursor() || count <= 0)
    return 0;
  const std::uint32_t n =
      dataSet_->Cursor()->GetBlob(fieldNo_, record_, position_, buffer, static_cast<std::uint32_t>(count), tableField_);
  // Advances by what GetBlob reports, which is also the result, not by the count asked for.
  position_ += n;
  return n;
}

std::int64_t TKESTROBlobStream::Write(const void* buffer, std::int64_t count) {
  if (!opened_ || !dataSet_->Cursor())
    return 0;
  // A count of zero stores nothing but still marks the value as modified.
  if (count > 0)
    dataSet_->Cursor()->PutBlob(fieldNo_, record_, position_, buffer, static_cast<std::uint32_t>(count), tableField_);
  position_ += static_cast<std::uint32_t>(count);
  modified_ = true;
  return count;
}

std::int64_t TKESTROBlobStream::Seek(std::int64_t offset, plat::TSeekOrigin origin) {
  switch (origin) {
    case plat::soBeginning:
      position_ = static_cast<std::uint32_t>(offset);
      break;
    case plat::soCurrent:
      position_ = static_cast<std::uint32_t>(position_ + offset);
      break;
    case plat::soEnd:
      // The offset is added to the size: with a 600-byte value, -5 gives position 595.
      position_ = static_cast<std::uint32_t>(Size() + offset);
      break;
  }
  return position_;
}

std::int64_t TKESTROBlobStream::Size() {
  if (!opened_ || !dataSet_->Cursor())
    return 0;
  return dataSet_->Cursor()->GetBlobSize(fieldNo_, record_, tableField_);
}

void TKESTROBlobStream::SetSize(std::int64_t size) {
  // Setting the present size changes nothing, so the field is not marked modified.
  if (!opened_ || !dataSet_->Cursor() || size == Size())
    return;
  // The engine's truncation grows a value with zero bytes as well as cutting it.
  dataSet_->Cursor()->TruncateBlob(fieldNo_, record_, static_cast<std::uint32_t>(size), tableField_);
  modified_ = true;
}

void TKESTROBlobStream::Truncate() {
  if (!opened_ || !dataSet_->Cursor())
    return;
  dataSet_->Cursor()->TruncateBlob(fieldNo_, record_, position_, tableField_);
  modified_ = true;
}

}  // namespace kestro
