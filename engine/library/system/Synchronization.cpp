// Critical sections over std::recursive_mutex; events over a mutex, a
// condition variable and a flag.
#include "engine/library/system/Synchronization.h"

#include <chrono>

namespace kestro {

// Section calls pass straight to the section's mutex, while an event's waiters test its flag under
// the event's mutex and use the condition variable only to learn when to look again.
TCriticalSection* AllocCriticalSection() { return new TCriticalSection; }

void InitCriticalSection(TCriticalSection*) {}

void EnterSection(TCriticalSection* section) { section->mutex.lock(); }

void LeaveSection(TCriticalSection* section) { section->mutex.unlock(); }

// Nothing to undo here: the mutex lives until FreeCriticalSection deletes the record.
void DoneCriticalSection(TCriticalSection*) {}

void FreeCriticalSection(TCriticalSection*& section) {
  delete section;
  section = nullptr;
}

TEventHandle CreateManualEvent() { return new TManualEvent; }

bool SignalEvent(TEventHandle event) {
  if (!event)
    return false;
  {
    std::lock_guard<std::mutex> guard(event->mutex);
    // Set under the mutex, so no waiter can find the flag false and then miss the notification
    // before it sleeps.
    event->signalled = true;
  }
  event->changed.notify_all();
  return true;
}

bool UnsignalEvent(TEventHandle event) {
  if (!event)
    return false;
  std::lock_guard<std::mutex> guard(event->mutex);
  event->signalled = false;
  return true;
}

int WaitForSignal(TEventHandle event, std::uint32_t milliseconds) {
  if (!event)
    return WAIT_RESULT_FAILED;
  std::unique_lock<std::mutex> lock(event->mutex);
  auto isSignalled = [event] { return event->signalled; };
  if (milliseconds == WAIT_INFINITE) {
    event->changed.wait(lock, isSignalled);
    return WAIT_RESULT_SIGNALLED;
  }
  // One fixed deadline keeps spurious wakeups from lengthening the wait; with 0 milliseconds the
  // call just reports the flag's current state.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  return event->changed.wait_until(lock, deadline, isSignalled) ? WAIT_RESULT_SIGNALLED : WAIT_RESULT_TIMEOUT;
}

void CloseHandleVar(TEventHandle& event) {
  delete event;
  event = nullptr;
}

}  // namespace kestro
