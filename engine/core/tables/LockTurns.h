// Taking turns at a lock that several processes want over and over.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kestro {

// A process that gives a lock back and takes it again at once wins it
// again and again: the others only try every Wait milliseconds and the lock
// is free for a few microseconds between. The lock bytes cannot show who
// waits, so the holder gives way now and then: after a run of quick
// re-takes it pauses longer than a waiter's wait before trying. A try that
// fails after the pause (another process came in) keeps the runs short; a
// pause that nobody used doubles the run, so a process alone pays for it
// ever more rarely.
class TLockTurns {
public:
  static constexpr std::uint32_t kFirstRun = 8;
  static constexpr std::uint32_t kLongestRun = 1024;

  // Microseconds to pause before trying, at Now (nanoseconds of a steady
  // clock), with waiters that try every WaitMs milliseconds.
  std::int64_t PauseBeforeLock(std::int64_t now, std::uint32_t waitMs) {
    paused_ = false;
    if (waitMs == 0 || !released_)
      return 0;
    // Taken again within a waiter's wait of our release: a re-take.
    if (now - releasedAt_ >= std::int64_t(waitMs) * 1000000) {
      run_ = 0;
      return 0;
    }
    if (++run_ < runLength_)
      return 0;
    run_ = 0;
    paused_ = true;
    return std::int64_t(waitMs) * 1500;
  }
  // The lock is held; FirstTryFailed when another process held it.
  void Locked(bool firstTryFailed) {
    if (firstTryFailed)
      runLength_ = kFirstRun;
    else if (paused_)
      runLength_ = std::min(runLength_ * 2, kLongestRun);
    paused_ = false;
  }
  void Released(std::int64_t now) {
    released_ = true;
    releasedAt_ = now;
  }
  std::uint32_t RunLength() const { return runLength_; }

private:
  std::int64_t releasedAt_ = 0;
  std::uint32_t run_ = 0;
  std::uint32_t runLength_ = kFirstRun;
  bool released_ = false;
  bool paused_ = false;
};

}  // namespace kestro
