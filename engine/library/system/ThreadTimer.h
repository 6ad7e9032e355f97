// A timer whose handler runs on a worker thread of its own (the keep-alive
// ping of remote sessions). Each change of Enabled, Interval or the handler
// restarts the interval; the first firing comes one interval after it.
// Stopping a worker waits for it to end (a running handler finishes first),
// so once a change or the destructor returns on the owner's thread, no
// handler of the old worker runs or will run.
#pragma once

#include "engine/library/system/Synchronization.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kestro {

class TThreadTimer;

// The worker of one TThreadTimer run: it waits Interval milliseconds on its
// wake event and fires the timer at each time-out, until it is stopped. A
// worker is never reused. Owned by its timer; a worker stopped from inside
// its own handler cannot be waited for and frees itself when it ends.
class TTimerThread {
public:
  // Created suspended, with its event.
  TTimerThread(TThreadTimer* timer, std::uint32_t interval);
  // Stops and joins a running worker, then closes the event.
  ~TTimerThread();
  TTimerThread(const TTimerThread&) = delete;
  TTimerThread& operator=(const TTimerThread&) = delete;

  // Starts the worker.
  void Resume();
  // Tells the worker to end after its current wait or handler; returns at
  // once. A stop is never lost, whenever it comes.
  void Stop();
  // True on the worker's own thread.
  bool IsWorkerThread() const;
  // From the worker's own thread: lets the worker free this object when its
  // handler has returned. The caller drops its reference.
  void FreeWhenEnded();

private:
  void Execute();

  TEventHandle WakeEvent;
  TThreadTimer* Timer;
  std::uint32_t Interval;
  std::thread worker_;
  std::mutex startMutex_;  // the worker starts only once worker_ is assigned
  std::atomic<bool> stopRequested_{false};
  bool freesItself_ = false;  // touched on the worker only
};

// Thread-safe: the owner and the handler (on the worker) may both change
// the timer; the handler may also destroy it when the owner no longer uses
// it. The handler runs without any lock of the timer's held.
class TThreadTimer {
public:
  using TTimerEvent = std::function<void(TThreadTimer* sender)>;

  // Interval 1000 ms, disabled, no handler, no worker.
  TThreadTimer();
  // Disables the timer, stopping the worker, then destroys it.
  ~TThreadTimer();
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  bool Enabled() const;
  std::uint32_t Interval() const;
  // Whether a worker runs: exactly when Interval is not 0, Enabled is set
  // and a handler is set.
  bool Running() const;

  // Each restarts the timer when the value changes; SetOnTimer always does.
  void SetEnabled(bool enabled);
  void SetInterval(std::uint32_t interval);
  void SetOnTimer(TTimerEvent handler);

  // Calls the handler with this timer as sender, when one is set.
  void DoTimer();

private:
  // Both run with lock held and may release it for a while.
  void StopWorker(std::unique_lock<std::mutex>& lock);
  void UpdateTimer(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::uint32_t interval_ = 1000;
  TTimerThread* TimerThread = nullptr;
  TTimerEvent OnTimer;
  bool enabled_ = false;
  bool destroying_ = false;
};

}  // namespace kestro
