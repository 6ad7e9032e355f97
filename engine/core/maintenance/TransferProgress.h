// The progress of an import, export or stream operation: whole percents
// reported through the cursor's progress hook whenever they have grown by at
// least the session's progress step, and 100 once at the end. Nothing is
// reported unless progress is wanted. Internal to the cursor's operations.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/core/cursor/DataCursor.h"

namespace kestro {

class TTransferProgress {
public:
  TTransferProgress(TDataCursor& cursor, bool wanted)
      : cursor_(cursor), wanted_(wanted), step_(wanted ? std::max<std::int32_t>(1, cursor.GetProgressStep()) : 1) {}

  // Done of Total; an empty total counts as finished (no division by 0).
  void Update(std::int64_t done, std::int64_t total) {
    if (!wanted_)
      return;
    const std::int64_t percent = total > 0 ? std::clamp<std::int64_t>(done, 0, total) * 100 / total : 100;
    if (percent - last_ >= step_)
      Report(static_cast<std::int32_t>(percent));
  }
  void Finish() {
    if (wanted_ && last_ != 100)
      Report(100);
  }

private:
  void Report(std::int32_t percent) {
    last_ = percent;
    cursor_.DoProgress(percent);
  }

  TDataCursor& cursor_;
  bool wanted_;
  std::int32_t step_;
  std::int32_t last_ = 0;
};

}  // namespace kestro
