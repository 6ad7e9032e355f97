// The kill test of a multi-table change: a forked child repeats the change,
// telling the parent by a byte before ('B') and after ('E') each round; the
// parent kills it with SIGKILL at a random moment (after a random number of
// finished rounds and a random few microseconds more), then lets the test
// reopen the tables and judge them by its invariants. A business module's
// test gives the child's set-up and round and the judge; the parent must
// hold no table of the company open while the child runs (a forked child
// would share its open files and locks).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <random>
#include <thread>

namespace qv7test {

struct TKillPlan {
  int Kills = 12;                // children started and killed
  int MaxRoundsBeforeKill = 3;   // finished rounds seen before the random wait
  int MaxExtraMicroseconds = 3000;
  std::uint32_t Seed = 20261214;
};

struct TKillStats {
  int Kills = 0;            // children killed (not ended by themselves)
  int Rounds = 0;           // rounds the children finished
  int InsideARound = 0;     // kills that came between a 'B' and its 'E'
};

struct TKillHooks {
  // In the child, once: opens what the rounds need. An exception ends the child.
  std::function<void()> SetUp;
  // In the child: round Round (counting on across children).
  std::function<void(std::uint32_t round)> Round;
  // In the parent after each kill: reopens the tables and checks them
  // (gtest assertions).
  std::function<void(const TKillStats& sofar)> Judge;
};

// Runs the plan; returns what happened. Fails the test when a child could
// not be started or died before its first round began.
inline TKillStats RunKilledChildren(const TKillPlan& plan, const TKillHooks& hooks) {
  TKillStats stats;
  std::mt19937 random(plan.Seed);
  std::uint32_t nextRound = 0;
  for (int kill = 0; kill < plan.Kills; ++kill) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe";
      return stats;
    }
    const std::uint32_t first = nextRound;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      try {
        hooks.SetUp();
        for (std::uint32_t round = first;; ++round) {
          const char begin = 'B', end = 'E';
          if (write(fds[1], &begin, 1) != 1)
            break;
          hooks.Round(round);
          if (write(fds[1], &end, 1) != 1)
            break;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "killed child: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "killed child: unknown exception\n");
      }
      _exit(3);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      ADD_FAILURE() << "no child";
      return stats;
    }
    // Wait for the chosen number of finished rounds, then a little more.
    const int rounds = std::uniform_int_distribution<int>(0, plan.MaxRoundsBeforeKill)(random);
    int ended = 0;
    bool began = false;
    char byte = 0;
    while (ended < rounds && read(fds[0], &byte, 1) == 1) {
      began = began || byte == 'B';
      ended += byte == 'E';
    }
    if (!began && read(fds[0], &byte, 1) == 1)
      began = byte == 'B';
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, plan.MaxExtraMicroseconds)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    char last = began ? 'B' : 0;
    while (read(fds[0], &byte, 1) == 1) {
      last = byte;
      began = began || byte == 'B';
      ended += byte == 'E';
    }
    close(fds[0]);
    if (!began) {
      ADD_FAILURE() << "the child died before its first round";
      return stats;
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    stats.Kills += killed ? 1 : 0;
    stats.Rounds += ended;
    stats.InsideARound += killed && last == 'B' ? 1 : 0;
    nextRound += static_cast<std::uint32_t>(ended) + 1;
    EXPECT_TRUE(killed) << "the child ended by itself (status " << status << ")";
    hooks.Judge(stats);
    if (::testing::Test::HasFatalFailure())
      return stats;
  }
  return stats;
}

}  // namespace qv7test
