// The table read lock around one reading cursor operation: the operation
// checks for changes by others first (taking the read lock with strict change
// detection) and finds the position a filter switch put off, cache misses
// inside it may take the lock too, and whatever the operation took is given
// back when it ends, also on failure. Internal to the cursor sources.
#pragma once

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/tables/DataTable.h"
#include "engine/core/tables/LockFile.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

class TCursorReadScope {
public:
  // Filter switches and the placement itself leave a put-off placement as it is.
  enum TPlacement { kSettlePlacement, kKeepPlacement };
  explicit TCursorReadScope(TDataCursor& cursor, TPlacement placement = kSettlePlacement)
      : cursor_(cursor), held_(ReadLocked()) {
    cursor_.CheckForChanges();
    if (placement == kSettlePlacement)
      cursor_.SettlePlacement();
  }
  ~TCursorReadScope() {
    if (held_ || !ReadLocked())
      return;
    // An unlock the OS refuses ends with the handle; the operation's own
    // outcome is what the caller needs.
    DropDuringUnwind([this] { cursor_.ReadUnlockTable(); });
  }
  TCursorReadScope(const TCursorReadScope&) = delete;
  TCursorReadScope& operator=(const TCursorReadScope&) = delete;

private:
  bool ReadLocked() const {
    const TDataTable* table = cursor_.Table();
    return table && table->Slot() && (table->Slot()->LockState() & lsReadLocked) != 0;
  }

  TDataCursor& cursor_;
  bool held_;
};

}  // namespace kestro
