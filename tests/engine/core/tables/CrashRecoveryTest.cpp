// Writers killed with SIGKILL at random moments while they commit postings
// of 1 to 100 lines with BLOBs, in one table and over three tables at once,
// also with a cache so small that the transactions spill their changes.
// After every kill the ledger opened afresh verifies, every index shows the
// same lines, and it holds each commit the writer saw return, in every table,
// and either all of the killed one or none of it. A reader holding the tables
// open meanwhile sees the same at its next step, recovering them itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/WriteJournal.h"
#include "tests/engine/core/tables/LedgerTestSupport.h"
#include "tests/support/KillHarness.h"

namespace kestro {
namespace {

using qv7test::PlanChanges;
using qv7test::ReadLedger;
using qv7test::TLedgerDatabase;
using qv7test::TLedgerModel;
using qv7test::TLinePlan;
using qv7test::TTempDir;

struct TKillShape {
  const char* Label;
  std::size_t Tables;
  int Kills;
  // Every second commit is a single edit outside a transaction (one table).
  bool SingleEdits;
  std::uint32_t Seed;
  // The writer's cache budget per file; 0: the default. A small one makes
  // its transactions spill their changes before they commit.
  std::int32_t CacheBytes = 0;
};

bool IsSingle(const TKillShape& shape, std::uint32_t k) { return shape.SingleEdits && k % 2 == 0; }

std::vector<std::vector<TLinePlan>> PlansOf(const TKillShape& shape, std::uint32_t k, const TLedgerModel& model,
                                            std::int32_t& nextId) {
  std::vector<std::vector<TLinePlan>> plans;
  for (std::size_t i = 0; i < shape.Tables; ++i)
    plans.push_back(PlanChanges(k, i, model, nextId, IsSingle(shape, k)));
  return plans;
}

void CrashRecoveryAdvance(const TKillShape& shape, TLedgerModel& model, std::uint32_t k) {
  std::int32_t nextId = model.NextId;
  const auto plans = PlansOf(shape, k, model, nextId);
  for (std::size_t i = 0; i < shape.Tables; ++i)
    qv7test::ApplyToModel(model.Tables[i], plans[i]);
  model.NextId = nextId;
}

// The writer of a forked child: commits First, First + 1, ... and writes
// each number to Out once its commit returned, until it is killed. Odd
// commits name their tables, even ones take the whole directory.
[[noreturn]] void RunWriter(const std::string& folder, const TKillShape& shape, TLedgerModel model,
                            std::uint32_t first, bool flush, int out) {
  try {
    TLedgerDatabase db(folder, flush);
    if (shape.CacheBytes > 0)
      db.LimitCache(shape.CacheBytes, folder);
    else
      db.SpillTo(folder);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < shape.Tables; ++i)
      names.push_back(qv7test::LedgerTableName(i));
    for (std::uint32_t k = first;; ++k) {
      std::int32_t nextId = model.NextId;
      const auto plans = PlansOf(shape, k, model, nextId);
      if (IsSingle(shape, k)) {
        for (std::size_t i = 0; i < shape.Tables; ++i)
          db.Apply(i, plans[i]);
      } else {
        TDirectoryTransaction transaction(db.Directory(), k % 2 == 1 ? &names : nullptr);
        for (std::size_t i = 0; i < shape.Tables; ++i)
          db.Apply(i, plans[i]);
        transaction.Commit();
      }
      for (std::size_t i = 0; i < shape.Tables; ++i)
        qv7test::ApplyToModel(model.Tables[i], plans[i]);
      model.NextId = nextId;
      if (write(out, &k, sizeof k) != sizeof k)
        break;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
  }
  _exit(3);
}

// A writer child from commit First on (flushing its commits with Flush);
// Kill ends it with SIGKILL and returns the last commit it reported (First - 1
// when none).
class TWriter {
public:
  TWriter(const std::string& folder, const TKillShape& shape, const TLedgerModel& model, std::uint32_t first,
          bool flush)
      : first_(first) {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      RunWriter(folder, shape, model, first, flush, fds[1]);
    }
    close(fds[1]);
    from_ = fds[0];
  }
  ~TWriter() {
    if (pid_ > 0)
      Kill();
  }
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  bool Started() const { return pid_ > 0; }

  // Kills the child; false in Killed when it had ended by itself.
  std::uint32_t Kill(bool* killed = nullptr) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (killed)
      *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    std::uint32_t last = first_ - 1;
    for (std::uint32_t k = 0; read(from_, &k, sizeof k) == sizeof k;)
      last = k;
    close(from_);
    return last;
  }

private:
  std::uint32_t first_;
  pid_t pid_ = -1;
  int from_ = -1;
};

class CrashRecoveryTest : public ::testing::TestWithParam<TKillShape> {
protected:
  void SetUp() override {
    TLedgerDatabase db(path);
    db.CreateTables(Shape().Tables);
    model.Tables.resize(Shape().Tables);
  }

  const TKillShape& Shape() const { return GetParam(); }

  // After the writer that started at Done + 1 reported Last and was killed:
  // Tables must be the ledger after Last or after Last + 1. Moves the model
  // and Done to the one they are.
  void ExpectWholeCommits(const std::vector<qv7test::TLedgerTable>& tables, std::uint32_t last,
                          const std::string& when) {
    for (std::uint32_t k = done + 1; k <= last; ++k)
      CrashRecoveryAdvance(Shape(), model, k);
    TLedgerModel next = model;
    CrashRecoveryAdvance(Shape(), next, last + 1);
    if (tables == next.Tables) {
      model = next;
      done = last + 1;
      return;
    }
    done = last;
    if (tables == model.Tables)
      return;
    std::size_t part = 0;
    for (std::size_t i = 0; i < tables.size(); ++i)
      part += tables[i] == next.Tables[i] ? 1 : 0;
    ADD_FAILURE() << when << ": the tables hold neither commit " << last << " nor " << last + 1 << " whole (" << part
                  << " of " << tables.size() << " tables as after " << last + 1 << ")";
  }

  int JournalsLeft() const {
    int left = 0;
    for (std::size_t i = 0; i < Shape().Tables; ++i)
      left += JournalExists(folder.File(qv7test::LedgerTableName(i) + ".jnl")) ? 1 : 0;
    return left;
  }

  void ReaderSeesWholeCommits(bool strict);

  TTempDir folder;
  std::string path = folder.Path().string();
  TLedgerModel model;
  std::uint32_t done = 0;
};

TEST_P(CrashRecoveryTest, AKilledWriterLeavesWholeCommitsForAFreshOpen) {
  std::mt19937 random(Shape().Seed);
  int hot = 0;
  for (int kill = 0; kill < Shape().Kills; ++kill) {
    std::uint32_t last = 0;
    {
      // Flushed commits take longer: every second writer flushes, so that
      // more kills land inside a commit.
      TWriter writer(path, Shape(), model, done + 1, kill % 2 == 1);
      ASSERT_TRUE(writer.Started());
      usleep(static_cast<useconds_t>(2000 + random() % 30000));
      // On a slow or busy machine a commit is a small share of the writer's
      // time: every fourth kill waits for a journal to appear, so that some
      // kills surely land inside a commit.
      for (int wait = 0; kill % 4 == 3 && wait < 20000 && JournalsLeft() == 0; ++wait)
        usleep(50);
      bool killed = false;
      last = writer.Kill(&killed);
      ASSERT_TRUE(killed) << "the writer stopped by itself before kill " << kill;
    }
    hot += JournalsLeft() > 0 ? 1 : 0;
    TLedgerDatabase db(path);
    std::vector<std::string> problems;
    const auto tables = ReadLedger(db, Shape().Tables, problems);
    ASSERT_TRUE(problems.empty()) << "kill " << kill << ": " << problems.front();
    ExpectWholeCommits(tables, last, "kill " + std::to_string(kill));
    ASSERT_FALSE(HasFailure());
  }
  // Kills inside commits are what this is about: some must have come.
  EXPECT_GT(hot, 0);
  RecordProperty("KillsInsideACommit", hot);
}

// A reader that holds the tables open walks them while the writer commits
// (every line it meets reads, BLOB and all, unless a commit deleted the
// line after the walk met it) and after the writer is killed sees whole
// commits, recovering them itself: at its next step with strict change
// detection, where every step takes the read lock; after a refresh with
// the default, where only a read from disk takes it.
void CrashRecoveryTest::ReaderSeesWholeCommits(bool strict) {
  std::mt19937 random(Shape().Seed + 1);
  for (int kill = 0; kill < Shape().Kills / (strict ? 4 : 8); ++kill) {
    // The writer is forked before the reader opens anything, so that it
    // shares none of the reader's file handles or locks.
    TWriter writer(path, Shape(), model, done + 1, kill % 2 == 1);
    ASSERT_TRUE(writer.Started());
    TLedgerDatabase reader(path, false, strict);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2000 + random() % 30000);
    int walks = 0;
    do {
      for (std::size_t i = 0; i < Shape().Tables; ++i) {
        std::vector<std::string> ignored;
        try {
          reader.Read(i, static_cast<std::uint8_t>(walks % qv7test::kLineIndexCount), ignored, /*verify*/ false);
        } catch (const EKESTROEngineError& e) {
          // A line read before a commit deleted it has no BLOB to open
          // after: the one error a reader may meet.
          if (e.ErrorCode() != KESTRO_KEYORRECDELETED)
            ADD_FAILURE() << "kill " << kill << ", walk " << walks << " of " << qv7test::LedgerTableName(i)
                          << " while the writer commits: " << e.what();
        } catch (const std::exception& e) {
          ADD_FAILURE() << "kill " << kill << ", walk " << walks << " of " << qv7test::LedgerTableName(i)
                        << " while the writer commits: " << e.what();
        }
      }
      ++walks;
    } while (std::chrono::steady_clock::now() < until && !HasFailure());
    bool killed = false;
    const std::uint32_t last = writer.Kill(&killed);
    ASSERT_TRUE(killed);
    ASSERT_FALSE(HasFailure());
    // A reader without strict detection serves what its cache holds until
    // a read from disk (or a refresh) takes the read lock: the refresh finds
    // the counter the killed writer moved first and rolls its journal back.
    if (!strict)
      for (std::size_t i = 0; i < Shape().Tables; ++i)
        reader.Cursor(i).Refresh();
    std::vector<std::string> problems;
    const auto tables = ReadLedger(reader, Shape().Tables, problems);
    ASSERT_TRUE(problems.empty()) << "kill " << kill << ": " << problems.front();
    ExpectWholeCommits(tables, last, "reader after kill " + std::to_string(kill));
    ASSERT_FALSE(HasFailure());
  }
}

TEST_P(CrashRecoveryTest, AReaderHoldingTheTablesSeesWholeCommitsAndRecoversThem) { ReaderSeesWholeCommits(true); }

TEST_P(CrashRecoveryTest, AReaderWithDefaultChangeDetectionSeesWholeCommitsAndRecoversThem) {
  ReaderSeesWholeCommits(false);
}

INSTANTIATE_TEST_SUITE_P(Ledgers, CrashRecoveryTest,
                         ::testing::Values(TKillShape{"OneTable", 1, 160, true, 22},
                                           TKillShape{"ThreeTables", 3, 160, false, 2207},
                                           TKillShape{"ThreeTablesSpilling", 3, 160, false, 515, 4096}),
                         [](const auto& info) { return std::string(info.param.Label); });

// A child that has the table exclusively fills it and empties it again,
// round after round, and is killed anywhere in that: the next exclusive
// open rolls back what the kill left and finds the table whole, holding
// the round's first lines in order or none (each line is its own commit,
// an emptying is one).
TEST(KilledExclusiveWriterTest, AnExclusiveOpenAfterAKilledEmptyingFindsTheTableWhole) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  { TLedgerDatabase(path).CreateTables(1); }
  constexpr std::int32_t kLines = 300;
  auto lineOf = [](std::int32_t id) {
    return qv7test::TLine{id, "N" + std::to_string(id % 40), std::string(static_cast<std::size_t>(id % 7) * 300, 'm')};
  };
  std::unique_ptr<TLedgerDatabase> child;
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] {
    child = std::make_unique<TLedgerDatabase>(path);
    child->Exclusive = true;
  };
  hooks.Round = [&](std::uint32_t) {
    std::vector<TLinePlan> plan;
    for (std::int32_t id = 1; id <= kLines; ++id)
      plan.push_back({qv7test::TLineChange::Append, id, lineOf(id)});
    // What the round before the kill left goes first.
    child->Cursor(0).EmptyTable();
    child->Apply(0, plan);
    child->Cursor(0).EmptyTable();
  };
  int hot = 0;
  hooks.Judge = [&](const qv7test::TKillStats& stats) {
    hot += JournalExists(folder.File("Lines0.jnl")) ? 1 : 0;
    std::vector<std::string> problems;
    std::vector<qv7test::TLedgerTable> tables;
    // The share of a file a killed child held was seen still held for a
    // moment after the child was reaped (gone again by the next look): an
    // open refused for it is tried again, for a second at most. The
    // recovery inside the open meets it too, as a file it cannot write.
    for (int attempt = 0;; ++attempt) {
      TLedgerDatabase db(path);
      db.Exclusive = true;
      problems.clear();
      try {
        tables = ReadLedger(db, 1, problems);
        break;
      } catch (const std::exception& e) {
        const auto* refused = dynamic_cast<const EKESTROEngineError*>(&e);
        const bool shareHeld =
            refused && (refused->ErrorCode() == KESTRO_OSEACCES || refused->ErrorCode() == KESTRO_WRITEERR);
        if (!shareHeld || attempt >= 100)
          FAIL() << "kill " << stats.Kills << ": the exclusive open failed: " << e.what();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(problems.empty()) << "kill " << stats.Kills << ": " << problems.front();
    EXPECT_FALSE(JournalExists(folder.File("Lines0.jnl"))) << "kill " << stats.Kills;
    std::int32_t expected = 1;
    for (const auto& [id, line] : tables[0]) {
      EXPECT_EQ(id, expected++) << "kill " << stats.Kills << ": lines missing before " << id;
      EXPECT_EQ(line, lineOf(id)) << "kill " << stats.Kills << ": line " << id;
      if (HasFailure())
        break;
    }
  };
  qv7test::TKillPlan plan;
  plan.Kills = 16;
  plan.MaxRoundsBeforeKill = 1;
  plan.MaxExtraMicroseconds = 60000;
  plan.Seed = 97;
  const qv7test::TKillStats stats = qv7test::RunKilledChildren(plan, hooks);
  EXPECT_GT(stats.InsideARound, 0);
  RecordProperty("KillsLeavingAJournal", hot);
}

}  // namespace
}  // namespace kestro
