// An order's lines replaced in one transaction over two tables the way an
// entry window saves them: lines kept by their key are edited in place,
// lines dropped are deleted, a key dropped and taken again is deleted and
// appended anew, new keys are appended. A failure at any write or flush of
// the commit leaves every file as it was; a writer killed at random leaves
// each table wholly before or wholly after its last transaction, every index
// and BLOB chain verifying. QV7_LONG_KILLS=N runs N kills instead of a few
// and stops at every call of more rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/tables/WriteJournal.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/engine/core/tables/LedgerTestSupport.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace kestro {
namespace {

using qv7test::TLedgerDatabase;
using qv7test::TLedgerModel;
using qv7test::TLedgerTable;
using qv7test::TLine;
using qv7test::TLineChange;
using qv7test::TLinePlan;

constexpr std::size_t kTables = 2;  // materials and resources
constexpr std::int32_t kOrders = 3;
constexpr std::int32_t kMostSeq = 8;

std::int32_t LineId(std::int32_t order, std::int32_t seq) { return order * 1000 + seq; }

// The plan of round R for table T: order R % 3 gets a seeded set of line
// keys; the keys it holds already are edited in place, or (every second
// one) deleted and appended again.
std::vector<TLinePlan> ReplacePlan(std::uint32_t round, std::size_t table, const TLedgerTable& lines) {
  std::mt19937 random(round * 31u + static_cast<std::uint32_t>(table));
  const std::int32_t order = 1 + static_cast<std::int32_t>(round % kOrders);
  std::vector<bool> wanted(kMostSeq + 1, false);
  for (std::int32_t seq = 1; seq <= kMostSeq; ++seq)
    wanted[seq] = random() % 2 == 0;
  wanted[1 + random() % kMostSeq] = true;
  auto lineOf = [&](std::int32_t seq) {
    TLine line{static_cast<std::int32_t>(round), "R" + std::to_string(round) + "S" + std::to_string(seq), {}};
    const std::size_t memo = (round * 97 + static_cast<std::uint32_t>(seq) * 31) % 1800;
    for (std::size_t b = 0; b < memo; ++b)
      line.Memo.push_back(static_cast<char>('a' + (round + b) % 26));
    return line;
  };
  std::vector<TLinePlan> plan, appends;
  for (std::int32_t seq = 1; seq <= kMostSeq; ++seq) {
    const std::int32_t id = LineId(order, seq);
    const bool held = lines.count(id) > 0;
    if (held && wanted[seq] && (seq + round) % 2 == 0) {
      plan.push_back({TLineChange::Modify, id, lineOf(seq)});
      continue;
    }
    if (held)
      plan.push_back({TLineChange::Delete, id, {}});
    if (wanted[seq])
      appends.push_back({TLineChange::Append, id, lineOf(seq)});
  }
  plan.insert(plan.end(), appends.begin(), appends.end());
  return plan;
}

void LineSetReplaceAdvance(TLedgerModel& model, std::uint32_t round) {
  for (std::size_t t = 0; t < kTables; ++t)
    qv7test::ApplyToModel(model.Tables[t], ReplacePlan(round, t, model.Tables[t]));
}

// Round R made in one transaction over both tables, the model kept alongside.
void RunRound(TLedgerDatabase& db, TLedgerModel& model, std::uint32_t round) {
  const std::vector<std::string> names{qv7test::LedgerTableName(0), qv7test::LedgerTableName(1)};
  TDirectoryTransaction transaction(db.Directory(), &names);
  for (std::size_t t = 0; t < kTables; ++t)
    db.Apply(t, ReplacePlan(round, t, model.Tables[t]));
  transaction.Commit();
  LineSetReplaceAdvance(model, round);
}

class LineSetReplaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLedgerDatabase db(path);
    db.CreateTables(kTables);
    model.Tables.resize(kTables);
    // Every order starts with lines, so that the first rounds edit too.
    for (std::uint32_t round = 0; round < 6; ++round)
      RunRound(db, model, round);
    next = 6;
  }

  std::vector<TLedgerTable> ReadAll(TLedgerDatabase& db, const std::string& when) {
    std::vector<std::string> problems;
    std::vector<TLedgerTable> tables = qv7test::ReadLedger(db, kTables, problems);
    EXPECT_TRUE(problems.empty()) << when << ": " << problems.front();
    return tables;
  }

  qv7test::TTempDir folder;
  std::string path = folder.Path().string();
  TLedgerModel model;
  std::uint32_t next = 0;
};

TEST_F(LineSetReplaceTest, AFailureAtAnyWriteOfTheCommitLeavesEveryFileAsItWas) {
  for (std::uint32_t round = next; round < next + 3; ++round) {
    std::unique_ptr<TLedgerDatabase> db;
    TLedgerModel after = model;
    LineSetReplaceAdvance(after, round);
    qv7test::TFaultLoop loop;
    loop.Folder = folder.Path();
    loop.Change = [&] {
      db = std::make_unique<TLedgerDatabase>(path);
      TLedgerModel scratch = model;
      RunRound(*db, scratch, round);
    };
    loop.Close = [&] { db.reset(); };
    loop.Reopen = [&] { db = std::make_unique<TLedgerDatabase>(path); };
    loop.Done = [&] {
      EXPECT_EQ(ReadAll(*db, "round " + std::to_string(round)), after.Tables) << "round " << round;
    };
    EXPECT_GT(qv7test::FailEachWrite(loop), 0) << "round " << round;
    ASSERT_FALSE(HasFailure());
    // The loop puts the files back: the round is made once more for good.
    TLedgerDatabase again(path);
    RunRound(again, model, round);
    EXPECT_EQ(ReadAll(again, "after the loop"), model.Tables);
  }
}

// The writer stops at each call of a flushed round in turn (every later call
// fails), then the power goes: of what was not synced the disk keeps any
// part. Opened again, the tables hold the round whole or not at all. By
// default one round, stopped at every third call; the long run stops at
// every call of four rounds.
TEST_F(LineSetReplaceTest, AWriterStoppedAtAnyCallThenAPowerCutLeavesTheRoundWholeOrNone) {
  constexpr std::uint32_t kStopCalls =
      OS_CALL_WRITE | OS_CALL_FLUSH | OS_CALL_TRUNCATE | OS_CALL_DELETE | OS_CALL_CREATE | OS_CALL_RENAME | OS_CALL_SYNCDIR;
  const std::map<std::string, std::string> before = qv7test::TableFilesIn(folder.Path());
  const bool longRun = std::getenv("QV7_LONG_KILLS") != nullptr;
  const std::uint64_t step = longRun ? 1 : 3;
  for (std::uint32_t round = next; round < next + (longRun ? 4 : 1); ++round) {
    TLedgerModel after = model;
    LineSetReplaceAdvance(after, round);
    std::uint64_t calls = 0;
    {
      TFaultFileLayer counting;
      TScopedOSFileLayer scope(counting);
      TLedgerDatabase db(path, true);
      for (std::size_t t = 0; t < kTables; ++t)
        db.Cursor(t);
      const std::uint64_t start = counting.CallCount(kStopCalls);
      TLedgerModel scratch = model;
      RunRound(db, scratch, round);
      calls = counting.CallCount(kStopCalls) - start;
    }
    int whole = 0;
    // The last stop comes after the round returned.
    std::vector<std::uint64_t> stops;
    for (std::uint64_t at = 1; at <= calls; at += step)
      stops.push_back(at);
    stops.push_back(calls + 1);
    for (const std::uint64_t at : stops) {
      for (const auto& [name, bytes] : before)
        std::ofstream(folder.Path() / name, std::ios::binary | std::ios::trunc) << bytes;
      std::mt19937_64 random(round * 1000 + at);
      {
        TFaultFileLayer faults;
        TScopedOSFileLayer scope(faults);
        faults.TrackPowerCuts();
        {
          TLedgerDatabase db(path, true);
          for (std::size_t t = 0; t < kTables; ++t)
            db.Cursor(t);
          faults.FailCall(kStopCalls, at, EIO, true);
          try {
            TLedgerModel scratch = model;
            RunRound(db, scratch, round);
          } catch (const std::exception&) {
            // The stop came inside the round.
          }
          faults.FailCall(OS_CALL_ANY & ~(OS_CALL_CLOSE | OS_CALL_UNLOCK), 1, EIO, true);
        }
        ASSERT_TRUE(faults.PowerCut(random)) << "call " << at;
      }
      TLedgerDatabase db(path, true);
      const std::string when = "round " + std::to_string(round) + ", stop at call " + std::to_string(at);
      const std::vector<TLedgerTable> tables = ReadAll(db, when);
      ASSERT_FALSE(HasFailure());
      if (tables == after.Tables) {
        ++whole;
        continue;
      }
      ASSERT_EQ(tables, model.Tables) << when << ": neither the lines before the round nor after it";
    }
    EXPECT_GT(whole, 0) << "round " << round;
    RecordProperty("CallsOfRound" + std::to_string(round), static_cast<int>(calls));
    for (const auto& [name, bytes] : before)
      std::ofstream(folder.Path() / name, std::ios::binary | std::ios::trunc) << bytes;
  }
}

TEST_F(LineSetReplaceTest, AKilledWriterLeavesEachTableWhollyBeforeOrAfterItsTransaction) {
  qv7test::TKillPlan plan;
  if (const char* kills = std::getenv("QV7_LONG_KILLS"))
    plan.Kills = std::max(1, std::atoi(kills));
  std::unique_ptr<TLedgerDatabase> child;
  TLedgerModel childModel;
  qv7test::TKillHooks hooks;
  int judged = 0;
  hooks.SetUp = [&] {
    // Flushed commits take longer: every second child flushes, so that more
    // kills land inside a commit.
    child = std::make_unique<TLedgerDatabase>(path, judged % 2 == 1);
    child->SpillTo(path);
    childModel = model;
  };
  hooks.Round = [&](std::uint32_t round) { RunRound(*child, childModel, next + round); };
  int finished = 0, inCommit = 0;
  std::uint32_t first = 0;
  hooks.Judge = [&](const qv7test::TKillStats& sofar) {
    const std::uint32_t ended = static_cast<std::uint32_t>(sofar.Rounds - finished);
    finished = sofar.Rounds;
    ++judged;
    for (std::uint32_t round = first; round < first + ended; ++round)
      LineSetReplaceAdvance(model, next + round);
    const std::uint32_t killed = next + first + ended;
    first += ended + 1;
    for (std::size_t t = 0; t < kTables; ++t)
      inCommit += JournalExists(folder.File(qv7test::LedgerTableName(t) + ".jnl")) ? 1 : 0;
    TLedgerDatabase db(path);
    const std::vector<TLedgerTable> tables = ReadAll(db, "round " + std::to_string(killed));
    TLedgerModel after = model;
    LineSetReplaceAdvance(after, killed);
    if (tables == after.Tables) {
      model = after;
      return;
    }
    ASSERT_EQ(tables, model.Tables) << "round " << killed << " left neither the lines before it nor after it";
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren(plan, hooks);
  EXPECT_GT(stats.Rounds, 0);
  RecordProperty("KillsInsideARound", stats.InsideARound);
  RecordProperty("JournalsLeft", inCommit);
}

}  // namespace
}  // namespace kestro
