// Helpers the remote cursor sources share (CursorRemote.cpp,
// CursorRemoteTasks.cpp): the session's request lock held for one exchange,
// and a request parameter holding one plain value. Internal to the cursor.
#pragma once

#include "engine/core/cursor/DataCursor.h"

namespace kestro::cursor_remote {

// Servers up to 4.05 number node kinds the older way.
inline constexpr std::int64_t kOlderNodeKindsLastVersion = 40500;

template <typename T>
void WriteValue(TDataCursor& cursor, T value) {
  cursor.WriteRequestParam(&value, sizeof value);
}

inline void WriteText(TDataCursor& cursor, std::string_view text) {
  cursor.WriteRequestParam(text.data(), static_cast<std::uint32_t>(text.size()));
}

// The session's request lock for one exchange; released in all cases.
class TSessionLock {
public:
  explicit TSessionLock(TDataCursor& cursor, bool alreadyLocked = false) : cursor_(cursor), locked_(!alreadyLocked) {
    if (locked_)
      cursor_.LockSession();
  }
  ~TSessionLock() {
    if (locked_)
      cursor_.UnlockSession();
  }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

private:
  TDataCursor& cursor_;
  bool locked_;
};

}  // namespace kestro::cursor_remote
