// Critical sections and manual-reset events.
#include "engine/library/system/Synchronization.h"
#include "engine/library/system/SystemInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kestro {
namespace {

// Drives sections and events from several threads and judges them by a plain counter and by wait
// results. A section is allocated, initialised, used, finished and freed in that order. Freeing a
// section or closing an event also nulls the caller's variable, and later calls on that null must
// fail or do nothing.
TEST(Synchronization, SectionIsReentrantAndExcludesOtherThreads) {
  TCriticalSection* section = AllocCriticalSection();
  InitCriticalSection(section);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      TSectionGuard outer(section);
      TSectionGuard inner(section);  // nested entry by the holder
      // The read and the write are separate steps on a plain long, so two threads inside at once
      // could lose increments and miss 4 * 20000 = 80000.
      long seen = counter;
      counter = seen + 1;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(work);
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counter, 80000);
  DoneCriticalSection(section);
  FreeCriticalSection(section);
  EXPECT_EQ(section, nullptr);
  FreeCriticalSection(section);  // a null reference is left alone
}

TEST(Synchronization, ManualResetEventStaysSignalledUntilReset) {
  TEventHandle event = CreateManualEvent();
  std::uint32_t start = GetTicks();
  EXPECT_EQ(WaitForSignal(event, 30), WAIT_RESULT_TIMEOUT);
  // One tick of slack, because a wait of 30 that starts late in a tick can measure as 29.
  EXPECT_GE(GetElapsedTicks(start, GetTicks()), 29u);
  EXPECT_TRUE(SignalEvent(event));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(WaitForSignal(event, 0), WAIT_RESULT_SIGNALLED);
  EXPECT_TRUE(UnsignalEvent(event));
  EXPECT_EQ(WaitForSignal(event, 0), WAIT_RESULT_TIMEOUT);
  CloseHandleVar(event);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(WaitForSignal(event, 0), WAIT_RESULT_FAILED);
  EXPECT_FALSE(SignalEvent(event));
}

TEST(Synchronization, SignalReleasesEveryWaiter) {
  TEventHandle event = CreateManualEvent();
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (WaitForSignal(event, WAIT_INFINITE) == WAIT_RESULT_SIGNALLED)
        ++released;
    });
  // Gives the waiters time to block, so that the zero below means they are held.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(released.load(), 0);
  SignalEvent(event);
  for (auto& t : waiters)
    t.join();
  EXPECT_EQ(released.load(), 3);
  CloseHandleVar(event);
}

}  // namespace
}  // namespace kestro
