// Filling a table only its cursor uses (a statement's result) in bulk:
// TDataCursor::TOrderedAppend. A record takes the slot, RecordID, hash and
// record count an append gives it, and its key goes to a bulk build of the
// primary index while the keys ascend. What an append does for a shared
// table (hooks, locks, the implicit edit, a flush and resync per record)
// has nothing to guard on such a table.
#include <cstring>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

bool TDataCursor::CanAppendInOrder() const {
  return table_ && isOpen_ && !IsRemote() && Exclusive && table_->Temporary && !filesReadOnly_ && !CopyCursor &&
         !KeepRecordIDs && GetSecondaryIndexCount() == 0 && !HasTextIndexFields() && !table_->HasBlobFields() &&
         !hasConstraints_ && !table_->Engine().EditHooksWanted();
}

TDataCursor::TOrderedAppend::TOrderedAppend(TDataCursor& cursor, bool computeHash, std::size_t expected)
    : cursor_(cursor), computeHash_(computeHash), index_(cursor.GetIndexNumber()) {
  if (!cursor_.CanAppendInOrder())
    cursor_.RaiseError(KESTRO_OSEACCES);
  cursor_.CheckWritable();
  cursor_.SettlePlacement();
  cursor_.SelectIndex(0);
  key_.resize(kKeyBufferSize);
  try {
    // Only an empty index can be built from the bottom.
    if (cursor_.tree_->GetRecordCount() == 0)
      load_ = std::make_unique<TSortedIndexLoad>(*cursor_.tree_);
    cursor_.DataFile().ReserveBuffers(expected);
  } catch (...) {
    Fail();
    throw;
  }
}

TDataCursor::TOrderedAppend::~TOrderedAppend() {
  if (open_)
    Fail();
}

void TDataCursor::TOrderedAppend::Add(const std::uint8_t* record) {
  try {
    Append(record);
  } catch (...) {
    Fail();
    throw;
  }
}

void TDataCursor::TOrderedAppend::Append(const std::uint8_t* record) {
  TDataCursor& c = cursor_;
  std::uint8_t* write = c.recordBuffers_[2].data();
  std::memcpy(write, record, c.recordBuffers_[2].size());
  SetRecordStatus(write, kRecordLive);
  SetRecordNumberField(write, 0);
  c.AssignRecordID(write, false);
  if (computeHash_) {
    std::uint8_t hash[kRecordHashSize];
    c.ComputeRecordHash(write, hash);
    SetRecordHash(write, hash);
  }
  TRecord* slot = nullptr;
  if (!c.AllocRecordSlot(slot))
    c.RaiseError(KESTRO_FILECORRUPT);
  const std::int32_t n = slot->Number;
  try {
    slot->SetData(write);
    c.IncTableRecordCount();
    if (c.hasAutoInc_)
      c.AssignAutoInc(slot->Data(), true);
    c.AssignRecordID(slot->Data(), true);
    c.keys_.BuildKeyFromRecord(slot->Data(), key_.data());
  } catch (...) {
    c.ReleaseRecordSlot(slot);
    throw;
  }
  c.ReleaseRecordSlot(slot);
  if (load_ && load_->Add(key_.data(), n))
    return;
  if (load_) {
    load_->Finish();
    load_.reset();
  }
  c.InsertKey(key_.data(), n);
}

void TDataCursor::TOrderedAppend::Finish() {
  if (!open_)
    return;
  try {
    if (load_)
      load_->Finish();
    load_.reset();
    if (cursor_.hasAutoInc_)
      cursor_.GetSession().LastAutoIncValue = cursor_.DataFile().GetLastAutoInc();
    cursor_.FlushBuffers({.DataChanged = true, .IndexChanged = true});
    cursor_.SaveChangeCounters();
    if (cursor_.GetIndexNumber() != index_)
      cursor_.SelectIndex(index_);
  } catch (...) {
    Fail();
    throw;
  }
  open_ = false;
}

// A half-built index is no tree: the rows go with it.
void TDataCursor::TOrderedAppend::Fail() noexcept {
  open_ = false;
  load_.reset();
  DropDuringUnwind([this] {
    if (cursor_.GetIndexNumber() != index_)
      cursor_.SelectIndex(index_);
    cursor_.EmptyTable();
  });
}

}  // namespace kestro
