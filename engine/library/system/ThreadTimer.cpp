// The thread timer and its worker. The timer's lock is never held while a
// worker is waited for, so a handler that changes its own timer cannot
// deadlock against the owner stopping it.
#include "engine/library/system/ThreadTimer.h"

namespace kestro {

TTimerThread::TTimerThread(TThreadTimer* timer, std::uint32_t interval)
    : WakeEvent(CreateManualEvent()), Timer(timer), Interval(interval) {}

TTimerThread::~TTimerThread() {
  if (worker_.joinable()) {
    Stop();
    worker_.join();
  }
  CloseHandleVar(WakeEvent);
}

void TTimerThread::Resume() {
  std::lock_guard<std::mutex> guard(startMutex_);
  worker_ = std::thread([this] { Execute(); });
}

void TTimerThread::Stop() {
  stopRequested_.store(true);
  SignalEvent(WakeEvent);
}

bool TTimerThread::IsWorkerThread() const { return worker_.get_id() == std::this_thread::get_id(); }

void TTimerThread::FreeWhenEnded() {
  Stop();
  freesItself_ = true;
  worker_.detach();
}

void TTimerThread::Execute() {
  { std::lock_guard<std::mutex> started(startMutex_); }
  // The flag is tested after every wait and every firing: a stop that comes
  // between a time-out and the handler, or during the handler, still ends
  // the loop even if the event were reset.
  while (!stopRequested_.load()) {
    if (WaitForSignal(WakeEvent, Interval) != WAIT_RESULT_TIMEOUT)
      break;
    if (stopRequested_.load())
      break;
    Timer->DoTimer();  // may stop this worker, or destroy Timer
  }
  if (freesItself_)
    delete this;
}

TThreadTimer::TThreadTimer() = default;

TThreadTimer::~TThreadTimer() {
  std::unique_lock<std::mutex> lock(mutex_);
  destroying_ = true;
  enabled_ = false;
  StopWorker(lock);
}

bool TThreadTimer::Enabled() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return enabled_;
}

std::uint32_t TThreadTimer::Interval() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return interval_;
}

bool TThreadTimer::Running() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return TimerThread != nullptr;
}

void TThreadTimer::SetEnabled(bool enabled) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (enabled == enabled_)
    return;
  enabled_ = enabled;
  UpdateTimer(lock);
}

void TThreadTimer::SetInterval(std::uint32_t interval) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (interval == interval_)
    return;
  interval_ = interval;
  UpdateTimer(lock);
}

void TThreadTimer::SetOnTimer(TTimerEvent handler) {
  std::unique_lock<std::mutex> lock(mutex_);
  OnTimer = std::move(handler);
  UpdateTimer(lock);
}

// Stops every worker until none is left: while the lock is released for a
// join, a handler of the worker being joined may have started a new one.
void TThreadTimer::StopWorker(std::unique_lock<std::mutex>& lock) {
  while (TTimerThread* worker = TimerThread) {
    TimerThread = nullptr;
    if (worker->IsWorkerThread()) {
      worker->FreeWhenEnded();
      continue;
    }
    worker->Stop();
    lock.unlock();
    delete worker;  // joins; a running handler finishes first
    lock.lock();
  }
}

void TThreadTimer::UpdateTimer(std::unique_lock<std::mutex>& lock) {
  StopWorker(lock);
  if (interval_ != 0 && enabled_ && OnTimer && !destroying_) {
    TimerThread = new TTimerThread(this, interval_);
    TimerThread->Resume();
  }
}

void TThreadTimer::DoTimer() {
  TTimerEvent handler;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    handler = OnTimer;
  }
  // Nothing of the timer is touched after the call: the handler may have
  // destroyed it.
  if (handler)
    handler(this);
}

}  // namespace kestro
