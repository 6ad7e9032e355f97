// Small helpers of the SQL engine's runs: a step run when a scope ends,
// however it ends (resets of cursor state; it never raises out of the
// destructor), and the walk over a result table that deletes rows on its way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/files/IndexPage.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/CleanUp.h"
#include "engine/sql/DataQuery.h"

namespace kestro {

// Large enough for any field value (and its conversion).
inline constexpr std::size_t kValueBufferSize = 70000;

// Zeroes what follows a value of Bytes in a conversion buffer of Capacity
// bytes, as far as a conversion to, and a store of, a column of TargetSize
// bytes reads: clearing the whole buffer per value costs more than the row.
inline void ClearAfterValue(std::uint8_t* buffer, std::size_t bytes, std::size_t targetSize, std::size_t capacity) {
  const std::size_t end = std::min(std::max({bytes + 1, targetSize, std::size_t{8}}), capacity);
  if (end > bytes)
    std::memset(buffer + bytes, 0, end - bytes);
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

// The progress of a walk over the candidate rows: a new physical record of
// the walked cursor counts one row; the percentage is reported when it is at
// least one progress step above the last report, and 100 at the end.
class TRowProgress {
public:
  TRowProgress(TDataQuery& query, const TDataCursor& cursor)
      : query_(query),
        total_(cursor.GetRecordCount()),
        lastPhysical_(cursor.GetPhysicalRecordNumber()),
        step_(query.GetProgressStep()) {}

  // False when the callback asked to stop.
  bool Step(std::int32_t physical) {
    if (physical == lastPhysical_)
      return true;
    lastPhysical_ = physical;
    bool go = true;
    // The percentage is worked out only from the count where it reaches the
    // next report: a division and a rounding for every row cost as much as
    // the rest of a grouped row's step, and no row before that count
    // reports.
    if (processed_ >= nextCheck_) {
      const std::uint16_t percent = PercentAt(processed_);
      if (percent >= static_cast<std::uint16_t>(step_ + lastReported_)) {
        go = query_.RelayProgress(percent);
        lastReported_ = percent;
      }
      nextCheck_ = NextCheck();
    }
    ++processed_;
    return go;
  }

  // 100 when it was not reported yet.
  void Finish() {
    if (lastReported_ < 100)
      (void)query_.RelayProgress(100);
  }

private:
  std::uint16_t PercentAt(std::int32_t count) const {
    return static_cast<std::uint16_t>(total_ > 0 ? std::lround(static_cast<double>(count) / total_ * 100.0) : 100);
  }

  // The least count after processed_ whose percentage reaches the next
  // report, or the next count wherever that is not plain (no total, a
  // step of 0, a target past 1,000, short of where the 16-bit percentage
  // could wrap).
  std::int32_t NextCheck() const {
    const std::int32_t next = processed_ + 1;
    const auto target = static_cast<std::uint16_t>(step_ + lastReported_);
    if (total_ <= 0 || step_ == 0 || target > 1000 || processed_ >= std::numeric_limits<std::int32_t>::max() / 2)
      return next;
    // Where the rounded percentage first reaches Target, give or take a
    // count; checked both ways with the rounding itself.
    const auto guess = static_cast<std::int64_t>((double(target) - 0.5) * double(total_) / 100.0);
    std::int64_t at = std::max<std::int64_t>(next, guess - 2);
    if (at > next && PercentAt(static_cast<std::int32_t>(at - 1)) >= target)
      return next;
    for (int tries = 0; tries < 8; ++tries, ++at) {
      if (at >= std::numeric_limits<std::int32_t>::max() / 2)
        return next;
      if (PercentAt(static_cast<std::int32_t>(at)) >= target)
        return static_cast<std::int32_t>(at);
    }
    return next;
  }

  TDataQuery& query_;
  std::int32_t total_;
  std::int32_t processed_ = 1;
  std::uint16_t lastReported_ = 0;
  std::int32_t lastPhysical_;
  std::uint16_t step_;
  std::int32_t nextCheck_ = 0;
};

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
