// The position state of an open cursor in its simplest form: no key range,
// so the view is the whole index; and the placement a filter switch puts
// off until the position is next used. Ranges build their full form on the
// same members; ApplyFilters, SetToBegin and Resync live with the
// navigation (CursorNavigation.cpp).
#include <algorithm>

#include "engine/core/cursor/CursorReadScope.h"
#include "engine/core/cursor/DataCursor.h"

namespace kestro {

void TDataCursor::DropRange() {
  rangeApplied_ = false;
  std::fill(rangeStartKey_.begin(), rangeStartKey_.end(), 0);
  std::fill(rangeEndKey_.begin(), rangeEndKey_.end(), 0);
  rangeFirst_ = 1;
  rangeLast_ = GetTableRecordCount();
}

void TDataCursor::SettlePlacement() {
  if (!placementPending_)
    return;
  if (!table_ || IsRemote()) {
    placementPending_ = false;
    return;
  }
  // The scope's change check may re-position by itself.
  TCursorReadScope scope(*this, TCursorReadScope::kKeepPlacement);
  if (placementPending_)
    Resync();
}

}  // namespace kestro
