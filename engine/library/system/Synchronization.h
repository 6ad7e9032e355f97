// Critical sections (re-entrant for their thread) and manual-reset events
// with timed waits: the engine's only means of mutual exclusion and
// signalling between threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kestro {

// A critical section record. The owner allocates it, initialises it once,
// deletes it once and frees it. A thread may enter a section it holds
// already; each EnterSection is matched by one LeaveSection.
struct TCriticalSection {
  std::recursive_mutex mutex;
};

// A new section, ready to use. The caller owns it (FreeCriticalSection).
TCriticalSection* AllocCriticalSection();
// Kept for the owner's life cycle: the record is usable once allocated.
void InitCriticalSection(TCriticalSection* section);
void EnterSection(TCriticalSection* section);
void LeaveSection(TCriticalSection* section);
void DoneCriticalSection(TCriticalSection* section);
// Frees the record when the reference is set, and sets it to null.
void FreeCriticalSection(TCriticalSection*& section);

// Holds a section for a scope.
class TSectionGuard {
public:
  explicit TSectionGuard(TCriticalSection* section) : section_(section) { EnterSection(section_); }
  ~TSectionGuard() { LeaveSection(section_); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

private:
  TCriticalSection* section_;
};

// A manual-reset event: once signalled it releases every waiter, now and
// later, until it is reset.
struct TManualEvent {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};
using TEventHandle = TManualEvent*;

// Wait results.
inline constexpr int WAIT_RESULT_ABANDONED = 0;
inline constexpr int WAIT_RESULT_SIGNALLED = 1;
inline constexpr int WAIT_RESULT_TIMEOUT = 2;
inline constexpr int WAIT_RESULT_FAILED = 3;
// A wait of this many milliseconds never times out.
inline constexpr std::uint32_t WAIT_INFINITE = 0xFFFFFFFFu;

// A new event, not signalled. The caller owns it (CloseHandleVar); it must
// not be closed while a thread waits on it.
TEventHandle CreateManualEvent();
// Signals / resets the event; false for a null handle.
bool SignalEvent(TEventHandle event);
bool UnsignalEvent(TEventHandle event);
// Waits until the event is signalled or Milliseconds pass (measured on the
// monotonic clock): WAIT_RESULT_SIGNALLED, WAIT_RESULT_TIMEOUT, or
// WAIT_RESULT_FAILED for a null handle.
int WaitForSignal(TEventHandle event, std::uint32_t milliseconds);
// Closes the event when set and sets the reference to null.
void CloseHandleVar(TEventHandle& event);

}  // namespace kestro
