// The locks a cursor takes through its shared table: record locks (one byte
// per record in the data file's lock range), the table lock, and the table's
// short read and write locks around one operation. Whatever the table
// reports as changed by others makes the cursor resynchronise. An exclusive
// cursor and a table whose files are read-only take no lock at all.
#include <numeric>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

namespace {

// Resynchronises the cursor after a lock showed a change; a failure gives
// the lock back (Release) before it passes on.
template <typename F>
void ResyncHoldingLock(TDataCursor& cursor, F&& release) {
  try {
    cursor.ResyncToTable();
  } catch (...) {
    DropDuringUnwind(release);
    throw;
  }
}

}  // namespace

void TDataCursor::LockRecord(std::int32_t n) {
  if (!table_ || Exclusive || filesReadOnly_)
    return;
  if (n == 0) {
    SettlePlacement();
    n = physicalRecord_;
  }
  const bool changed = table_->LockRecord(n);
  if (changed || HasTableChanged())
    ResyncHoldingLock(*this, [this, n] { table_->UnlockRecord(n); });
}

void TDataCursor::UnlockRecord(std::int32_t n, bool localOnly) {
  if (!table_ || Exclusive || filesReadOnly_)
    return;
  if (n == 0) {
    SettlePlacement();
    n = physicalRecord_;
  }
  if (IsRemote() && !localOnly && table_->IsRecordLocked(n))
    RemoteUnlockRecord(n);
  table_->UnlockRecord(n);
}

bool TDataCursor::KeepRecordLocks(std::span<const std::int32_t> records) {
  if (!table_ || Exclusive || filesReadOnly_)
    return false;
  return table_->KeepRecordLocks(records);
}

bool TDataCursor::KeepAppendLocks(std::int32_t count) {
  if (!table_ || Exclusive || filesReadOnly_ || IsRemote() || count <= 0)
    return false;
  // An append takes the first free slot, else the next past the last.
  const TDataFile& data = DataFile();
  if (data.GetFirstFree() != 0)
    return false;
  std::vector<std::int32_t> slots(static_cast<std::size_t>(count));
  std::iota(slots.begin(), slots.end(), data.GetNextNumber());
  return table_->KeepRecordLocks(slots);
}

void TDataCursor::LockTable() {
  if (!table_ || Exclusive || filesReadOnly_)
    return;
  if (IsRemote()) {
    RemoteLockTable();
    return;
  }
  const bool changed = table_->LockTable();
  if (changed || HasTableChanged())
    ResyncHoldingLock(*this, [this] { table_->UnlockTable(); });
}

bool TDataCursor::TryLockTable() {
  if (!table_ || Exclusive || filesReadOnly_ || IsRemote())
    return false;
  bool changed = false;
  if (!table_->TryLockTable(changed))
    return false;
  if (changed || HasTableChanged())
    ResyncHoldingLock(*this, [this] { table_->UnlockTable(); });
  return true;
}

void TDataCursor::UnlockTable() {
  if (!table_ || Exclusive || filesReadOnly_)
    return;
  if (IsRemote()) {
    RemoteUnlockTable();
    return;
  }
  table_->UnlockTable();
}

bool TDataCursor::LockSemaphore(std::int32_t n) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteSemaphore(REQUEST_LOCKSEMAPHORE, n);
  return table_->LockSemaphore(n);
}

bool TDataCursor::UnlockSemaphore(std::int32_t n) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteSemaphore(REQUEST_UNLOCKSEMAPHORE, n);
  return table_->UnlockSemaphore(n);
}

bool TDataCursor::ReadLockTableOnly() {
  if (!table_ || Exclusive || filesReadOnly_)
    return false;
  const bool changed = table_->ReadLockTable();
  return changed || HasTableChanged();
}

void TDataCursor::WriteLockTable() {
  if (!table_ || Exclusive || filesReadOnly_)
    return;
  // A failed change check gives the lock back inside the table.
  const bool changed = table_->WriteLockTable();
  if (changed || HasTableChanged())
    ResyncHoldingLock(*this, [this] { table_->WriteUnlockTable(); });
}

void TDataCursor::WriteUnlockTable() {
  if (!table_ || Exclusive || filesReadOnly_)
    return;
  table_->WriteUnlockTable();
}

}  // namespace kestro
