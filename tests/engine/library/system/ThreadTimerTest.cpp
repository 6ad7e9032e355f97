// The thread timer: when a worker runs, firing on the worker, and the races
// of stopping and destroying it while the handler runs.
#include "engine/library/system/SystemInfo.h"
#include "engine/library/system/ThreadTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace kestro {
namespace {

using namespace std::chrono_literals;

template <typename Predicate>
bool WaitUntil(Predicate done, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(ThreadTimer, AWorkerRunsOnlyWithIntervalEnabledAndHandler) {
  TThreadTimer timer;
  EXPECT_EQ(timer.Interval(), 1000u);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(timer.Running());
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.Running());
  timer.SetOnTimer([](TThreadTimer*) {});
  EXPECT_TRUE(timer.Running());
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(5);
  EXPECT_TRUE(timer.Running());
  timer.SetOnTimer(nullptr);
  EXPECT_FALSE(timer.Running());
}

TEST(ThreadTimer, FiresOnItsOwnThreadWithTheTimerAsSender) {
  TThreadTimer timer;
  std::atomic<int> firings{0};
  std::atomic<std::uint32_t> firingThread{0};
  std::atomic<TThreadTimer*> sender{nullptr};
  timer.SetInterval(20);
  timer.SetOnTimer([&](TThreadTimer* s) {
    firingThread = GetOwnThreadId();
    sender = s;
    ++firings;
  });
  std::uint32_t start = GetTicks();
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return firings.load() >= 3; }));
  EXPECT_GE(GetElapsedTicks(start, GetTicks()), 55u);  // three full intervals
  timer.SetEnabled(false);
  EXPECT_NE(firingThread.load(), GetOwnThreadId());
  EXPECT_EQ(sender.load(), &timer);
}

TEST(ThreadTimer, DisablingWaitsForARunningHandlerToFinish) {
  TThreadTimer timer;
  std::atomic<bool> entered{false}, finished{false};
  std::atomic<int> calls{0};
  timer.SetInterval(1);
  timer.SetOnTimer([&](TThreadTimer*) {
    ++calls;
    entered = true;
    std::this_thread::sleep_for(60ms);
    finished = true;
  });
  timer.SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
  timer.SetEnabled(false);
  EXPECT_TRUE(finished.load());
  int seen = calls.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls.load(), seen);
}

TEST(ThreadTimer, NoFiringOutlivesStopOrDestruction) {
  // Short intervals and random pauses put the stop at every point of the
  // worker's loop: in the wait, between a time-out and the handler, inside
  // the handler. The handler reads its timer, so a worker that outlived the
  // timer would touch freed memory.
  std::mt19937 random(42);
  std::atomic<int> calls{0};
  for (int cycle = 0; cycle < 300; ++cycle) {
    auto* timer = new TThreadTimer;
    timer->SetInterval(1);
    timer->SetOnTimer([&calls](TThreadTimer* sender) {
      if (sender->Interval() == 1)
        ++calls;
    });
    timer->SetEnabled(true);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    if (cycle % 2)
      timer->SetEnabled(false);
    else
      timer->SetInterval(0);
    int seen = calls.load();
    delete timer;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(calls.load(), seen) << "cycle " << cycle;
  }
  EXPECT_GT(calls.load(), 0);
}

TEST(ThreadTimer, HandlerMayStopRestartOrDestroyItsOwnTimer) {
  {
    TThreadTimer timer;
    std::atomic<int> calls{0};
    timer.SetInterval(2);
    timer.SetOnTimer([&](TThreadTimer* self) {
      ++calls;
      self->SetEnabled(false);
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_FALSE(timer.Running());
  }
  {
    TThreadTimer timer;
    std::atomic<int> calls{0};
    timer.SetInterval(2);
    timer.SetOnTimer([&](TThreadTimer* self) {
      ++calls;
      self->SetInterval(self->Interval() == 2 ? 3 : 2);  // a restart from the worker
    });
    timer.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return calls.load() >= 5; }));
  }
  std::atomic<bool> destroyed{false};
  auto* timer = new TThreadTimer;
  timer->SetInterval(2);
  timer->SetOnTimer([&](TThreadTimer* self) {
    delete self;
    destroyed = true;
  });
  timer->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
  std::this_thread::sleep_for(10ms);  // the worker frees itself; the sanitizer build checks
}

}  // namespace
}  // namespace kestro
