// Small helpers of the SQL engine's runs: a step run when a scope ends,
// however it ends (resets of cursor state; it never raises out of the
// destructor), and the walk over a result table that deletes rows on its way.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/files/IndexPage.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

template <typename F>
struct TOnScopeExit {
  F Step;
  ~TOnScopeExit() { DropDuringUnwind(Step); }
};

template <typename F>
TOnScopeExit<F> OnScopeExit(F step) {
  return TOnScopeExit<F>{std::move(step)};
}

// Visits every row of Cursor in physical order; Visit (Row) answers true
// when the row is to go, else it may rewrite it. A deletion leaves the cursor
// on the next row already (or, after the last one, on the row before it),
// so the walk reads where it stands and stops when that is behind it. The
// active index is selected again afterwards.
template <typename F>
void WalkDeletingRows(TDataCursor& cursor, std::uint8_t* row, F&& visit) {
  const std::uint8_t previous = cursor.GetIndexNumber();
  cursor.SetIndexNumber(kPhysicalOrderIndex);
  cursor.SetToBegin();
  bool more = cursor.GetNextRecord(row) == 0;
  while (more) {
    if (!visit(row)) {
      more = cursor.GetNextRecord(row) == 0;
      continue;
    }
    const std::int32_t deleted = cursor.GetPhysicalRecordNumber();
    cursor.DeleteRecord(row);
    more = cursor.GetCurRecord(row) == 0 && cursor.GetPhysicalRecordNumber() > deleted;
  }
  cursor.SetIndexNumber(previous);
}

// Deletes rows from the end of the active index until Cursor holds no more
// than Count.
inline void TrimToCount(TDataCursor& cursor, std::uint8_t* row, std::int32_t count) {
  while (cursor.GetRecordCount() > count) {
    cursor.SetToEnd();
    if (cursor.GetPriorRecord(row) != 0)
      break;
    cursor.DeleteRecord(row);
  }
}

}  // namespace kestro
