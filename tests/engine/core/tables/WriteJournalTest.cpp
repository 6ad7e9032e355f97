// Commits whole or not at all under the fault-injecting file layer: each
// write, flush, create and delete of a commit failing in turn, a full disk,
// a machine that stops at any call of a flushed commit, a transaction that
// outgrows the cache, and the journal reader given cut and damaged journals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/tables/WriteJournal.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFiles.h"
#include "engine/library/system/PosixFileLayer.h"
#include "tests/engine/core/tables/LedgerTestSupport.h"

namespace kestro {
namespace {

using qv7test::ModelAfter;
using qv7test::PlanChanges;
using qv7test::ReadLedger;
using qv7test::TLedgerDatabase;
using qv7test::TLedgerModel;
using qv7test::TTempDir;

// Commits of the fault tests change at most this many lines per table, so
// that failing each of their calls in turn stays quick.
constexpr std::uint32_t kMostChanges = 12;

constexpr std::uint32_t kCommitCalls = OS_CALL_WRITE | OS_CALL_FLUSH | OS_CALL_CREATE | OS_CALL_DELETE | OS_CALL_TRUNCATE;

// The POSIX layer with flushes that return at once: the fault layer in
// front of it keeps what a flush makes durable, so the disk need not.
class TNoSyncLayer final : public TOSFileLayer {
public:
  TOSHandle Open(const std::string& fileName, const TOSOpen& how) override { return posix_.Open(fileName, how); }
  TOSHandle Create(const std::string& fileName, bool temporary, bool hidden) override {
    return posix_.Create(fileName, temporary, hidden);
  }
  bool Close(TOSHandle handle) override { return posix_.Close(handle); }
  bool Delete(const std::string& fileName) override { return posix_.Delete(fileName); }
  bool Rename(const std::string& oldName, const std::string& newName) override {
    return posix_.Rename(oldName, newName);
  }
  std::int64_t Seek(TOSHandle handle, int moveMethod, std::int64_t distance) override {
    return posix_.Seek(handle, moveMethod, distance);
  }
  std::int32_t Read(TOSHandle handle, void* buffer, std::int32_t count) override {
    return posix_.Read(handle, buffer, count);
  }
  std::int32_t Write(TOSHandle handle, const void* buffer, std::int32_t count) override {
    return posix_.Write(handle, buffer, count);
  }
  bool WriteMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) override {
    return posix_.WriteMany(handle, writes, count);
  }
  bool Truncate(TOSHandle handle) override { return posix_.Truncate(handle); }
  bool Flush(TOSHandle) override { return true; }
  bool SyncDirectory(const std::string&) override { return true; }
  bool LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    return posix_.LockRange(handle, offset, length);
  }
  bool UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    return posix_.UnlockRange(handle, offset, length);
  }

private:
  TPosixFileLayer posix_;
};

// A fault layer over the POSIX layer without syncs, installed for its life.
class TFaults {
public:
  TFaults() : faults_(noSync_), installed_(faults_) {}
  TFaultFileLayer& operator*() { return faults_; }
  TFaultFileLayer* operator->() { return &faults_; }

private:
  TNoSyncLayer noSync_;
  TFaultFileLayer faults_;
  TScopedOSFileLayer installed_;
};

bool Never(std::uint32_t) { return false; }
bool EverySecond(std::uint32_t k) { return k % 2 == 0; }

std::string Slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spill(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The table files' bytes (data, index, BLOB).
std::vector<std::string> TableBytes(const TTempDir& folder) {
  std::vector<std::string> bytes;
  for (const char* extension : {".dat", ".idx", ".blb"})
    bytes.push_back(Slurp(folder.File(qv7test::LedgerTableName(0) + extension)));
  return bytes;
}

// How one shape of commit is made: over several tables in one transaction
// (restricted to their names or over the whole directory), or as single
// edits of one table outside any transaction.
struct TCommitShape {
  const char* Label;
  std::size_t Tables;
  bool Transaction;
  bool Restricted;
};

class CommitFaultsTest : public ::testing::TestWithParam<TCommitShape> {
protected:
  void SetUp() override {
    TLedgerDatabase db(folder.Path().string());
    db.CreateTables(Shape().Tables);
    for (std::uint32_t k = 1; k <= 2; ++k)
      Commit(db, k);
    db.CloseCursors();
  }

  const TCommitShape& Shape() const { return GetParam(); }
  bool (*Single() const)(std::uint32_t) { return Shape().Transaction ? Never : EverySecond; }

  // Makes transaction K's changes and commits them; the model follows.
  void Commit(TLedgerDatabase& db, std::uint32_t k) {
    std::vector<std::vector<qv7test::TLinePlan>> plans;
    std::int32_t nextId = model.NextId;
    for (std::size_t i = 0; i < Shape().Tables; ++i)
      plans.push_back(PlanChanges(k, i, model, nextId, !Shape().Transaction, kMostChanges));
    Run(db, plans, [] {});
    for (std::size_t i = 0; i < Shape().Tables; ++i)
      qv7test::ApplyToModel(model.Tables[i], plans[i]);
    model.NextId = nextId;
  }

  // Makes Plans' changes; Arm runs just before the commit (or the edits).
  template <typename F>
  void Run(TLedgerDatabase& db, const std::vector<std::vector<qv7test::TLinePlan>>& plans, F arm) {
    if (!Shape().Transaction) {
      arm();
      for (std::size_t i = 0; i < plans.size(); ++i)
        db.Apply(i, plans[i]);
      return;
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < Shape().Tables; ++i)
      names.push_back(qv7test::LedgerTableName(i));
    TDirectoryTransaction transaction(db.Directory(), Shape().Restricted ? &names : nullptr);
    for (std::size_t i = 0; i < plans.size(); ++i)
      db.Apply(i, plans[i]);
    arm();
    transaction.Commit();
  }

  // The tables verify and hold Expected; no hot journal is left (one kept
  // for the next commit, or one whose delete failed after its master went,
  // proves nothing and is only deleted).
  void ExpectLedger(TLedgerDatabase& db, const TLedgerModel& expected, const std::string& when) {
    std::vector<std::string> problems;
    const auto tables = ReadLedger(db, Shape().Tables, problems);
    EXPECT_TRUE(problems.empty()) << when << ": " << (problems.empty() ? "" : problems.front());
    for (std::size_t i = 0; i < Shape().Tables; ++i) {
      EXPECT_EQ(tables[i], expected.Tables[i]) << when << ", table " << i;
      TDataTable& table = *db.Cursor(i).Table();
      if (JournalExists(table.JournalName())) {
        const std::string base = folder.File(qv7test::LedgerTableName(i));
        EXPECT_NE(RecoverJournal(db.Engine(), table.JournalName(), {base + ".dat", base + ".idx", base + ".blb"}),
                  TJournalRecovery::RolledBack)
            << when << ", table " << i;
      }
    }
  }

  // Commit K with the fault Arm sets; when it raises, the earlier state
  // stands and K is made again with no fault. True when the fault hit.
  template <typename F>
  bool CommitAgainstFault(TLedgerDatabase& db, TFaultFileLayer& faults, std::uint32_t k, F arm) {
    std::vector<std::vector<qv7test::TLinePlan>> plans;
    std::int32_t nextId = model.NextId;
    for (std::size_t i = 0; i < Shape().Tables; ++i)
      plans.push_back(PlanChanges(k, i, model, nextId, !Shape().Transaction, kMostChanges));
    const TLedgerModel before = model;
    const std::vector<std::string> bytesBefore = TableBytes(folder);
    bool failed = false;
    try {
      Run(db, plans, [&] { arm(faults); });
    } catch (const EKESTROEngineError&) {
      failed = true;
    }
    faults.ClearFailures();
    faults.SetFreeSpace(-1);
    const std::string label = "commit " + std::to_string(k);
    if (failed) {
      ExpectLedger(db, before, label + " failed");
      // Byte for byte: the old bytes a commit journals and puts back are
      // the file's own, also for records it took from the cache rather than
      // the file (a read record carries its own number as its link, where
      // the file may hold 0).
      EXPECT_EQ(TableBytes(folder), bytesBefore) << label << " failed";
      Run(db, plans, [] {});
    }
    for (std::size_t i = 0; i < Shape().Tables; ++i)
      qv7test::ApplyToModel(model.Tables[i], plans[i]);
    model.NextId = nextId;
    ExpectLedger(db, model, label + (failed ? " made again" : " made"));
    return failed;
  }

  TTempDir folder;
  TLedgerModel model = ModelAfter(0, GetParam().Tables, Never);
};

TEST_P(CommitFaultsTest, EachFailingCallOfACommitLeavesTheEarlierStateAndTheRetryWorks) {
  TFaults faults;
  TLedgerDatabase db(folder.Path().string(), /*forceFlush*/ true);
  // Commits of several shapes (the changes of commit K: how many lines in
  // each table, with memos of which sizes); the nth call of each fails in
  // turn, for n = 1, 2, ... until that commit no longer reaches n calls.
  // Each failed commit is made again, so the next n meets the same shape.
  constexpr std::uint32_t kShapes = 3;
  for (std::uint32_t k = 3; k < 3 + kShapes; ++k) {
    std::uint64_t n = 1;
    while (n < 400 &&
           CommitAgainstFault(db, *faults, k, [n](TFaultFileLayer& f) { f.FailCall(kCommitCalls, n, EIO); }))
      ++n;
    EXPECT_GT(n, 1u) << "commit " << k << " made no call that can fail";
    EXPECT_LT(n, 400u) << "commit " << k << " never stopped failing";
  }
}

TEST_P(CommitFaultsTest, AFullDiskLeavesTheEarlierStateAndTheRetryWorks) {
  TFaults faults;
  TLedgerDatabase db(folder.Path().string());
  std::uint32_t k = 3;
  int hits = 0;
  for (std::int64_t space : {0, 40, 100, 250, 700, 2000, 5000, 12000, 30000, 80000})
    hits += CommitAgainstFault(db, *faults, k++, [space](TFaultFileLayer& f) { f.SetFreeSpace(space); }) ? 1 : 0;
  EXPECT_GT(hits, 2);
}

INSTANTIATE_TEST_SUITE_P(Shapes, CommitFaultsTest,
                         ::testing::Values(TCommitShape{"ThreeTablesRestricted", 3, true, true},
                                           TCommitShape{"ThreeTablesWholeDirectory", 3, true, false},
                                           TCommitShape{"SingleEditsOfOneTable", 1, false, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

// An emptying cuts every file of the table. A machine that stops at any call
// of it (every call from the nth on fails, so nothing can be put back by the
// process) leaves a table that the next open finds whole with every line or
// none, and one the emptying passed finds empty.
TEST(EmptyingFaultsTest, AStopAtAnyCallOfAnEmptyingOpensWithEveryLineOrNone) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  { TLedgerDatabase(path).CreateTables(1); }
  constexpr std::int32_t kLines = 60;
  std::vector<qv7test::TLinePlan> plan;
  for (std::int32_t id = 1; id <= kLines; ++id)
    plan.push_back({qv7test::TLineChange::Append, id,
                    qv7test::TLine{id, "N" + std::to_string(id % 9), std::string(std::size_t(id % 5) * 300, 'm')}});
  TFaults faults;
  {
    TLedgerDatabase db(path, true);
    db.Exclusive = true;
    db.Apply(0, plan);
  }
  std::uint64_t n = 1;
  for (bool emptied = false; n < 400 && !emptied; ++n) {
    {
      TLedgerDatabase db(path, true);
      db.Exclusive = true;
      db.Cursor(0);
      faults->FailCall(kCommitCalls, n, EIO, true);
      try {
        db.Cursor(0).EmptyTable();
        emptied = true;
      } catch (const EKESTROEngineError&) {
      }
      faults->ClearFailures();
    }
    TLedgerDatabase db(path, true);
    db.Exclusive = true;
    std::vector<std::string> problems;
    const auto tables = ReadLedger(db, 1, problems);
    ASSERT_TRUE(problems.empty()) << "stop at call " << n << ": " << problems.front();
    // A stop after the commit point fails the call with the emptying made.
    if (emptied)
      ASSERT_TRUE(tables[0].empty()) << "stop at call " << n;
    else
      ASSERT_TRUE(tables[0].empty() || tables[0].size() == std::size_t{kLines}) << "stop at call " << n;
  }
  EXPECT_GT(n, 2u) << "the emptying made no call that can fail";
  EXPECT_LT(n, 400u) << "the emptying never stopped failing";
}

// A cache budget small enough that a transaction of a few lines moves its
// changed blocks to a spill file.
constexpr std::int32_t kSpillingCache = 4096;

// A machine that stops at any call of a flushed commit: every call from the
// nth on fails (so the process cannot put anything back either), then every
// write not flushed is lost. A fresh open finds the state before the commit
// or the whole commit, with the default cache and with one the transactions
// outgrow (the parameter: the budget, 0 for the default).
class CommitCrashTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(CommitCrashTest, AStopAtAnyCallOfAFlushedCommitOpensWholeOrAsBefore) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  TLedgerModel model = ModelAfter(0, 3, Never);
  {
    TLedgerDatabase db(path, true);
    db.CreateTables(3);
  }
  bool spilled = false;
  std::vector<std::string> names = {"Lines0", "Lines1", "Lines2"};
  std::uint32_t k = 1;
  bool ranOut = false;
  for (std::uint64_t n = 1; n < 400 && !ranOut; ++n, ++k) {
    std::vector<std::vector<qv7test::TLinePlan>> plans;
    std::int32_t nextId = model.NextId;
    for (std::size_t i = 0; i < 3; ++i)
      plans.push_back(PlanChanges(k, i, model, nextId, false, kMostChanges));
    {
      TFaults faults;
      TLedgerDatabase db(path, true);
      if (GetParam() > 0)
        db.LimitCache(GetParam(), path);
      try {
        TDirectoryTransaction transaction(db.Directory(), &names);
        for (std::size_t i = 0; i < 3; ++i)
          db.Apply(i, plans[i]);
        for (std::size_t i = 0; i < 3; ++i) {
          TDataTable& table = *db.Cursor(i).Table();
          spilled = spilled || table.DataFile().SpilledCount() + table.IndexFile().SpilledCount() +
                                       table.BlobFile().SpilledCount() > 0;
        }
        faults->FailCall(kCommitCalls, n, EIO, true);
        transaction.Commit();
        ranOut = true;
      } catch (const EKESTROEngineError&) {
      }
      faults->ClearFailures();
      ASSERT_TRUE(faults->Crash());
    }
    TLedgerDatabase db(path, true);
    std::vector<std::string> problems;
    const auto tables = ReadLedger(db, 3, problems);
    ASSERT_TRUE(problems.empty()) << "stop at call " << n << ": " << problems.front();
    TLedgerModel after = model;
    for (std::size_t i = 0; i < 3; ++i)
      qv7test::ApplyToModel(after.Tables[i], plans[i]);
    after.NextId = nextId;
    const bool whole = tables == after.Tables;
    ASSERT_TRUE(whole || tables == model.Tables) << "stop at call " << n << " left part of the commit";
    if (ranOut) {
      EXPECT_TRUE(whole) << "a commit that returned must be there";
    }
    if (whole)
      model = after;
    for (const std::string& name : names)
      EXPECT_FALSE(JournalExists(folder.File(name + ".jnl"))) << "stop at call " << n;
  }
  EXPECT_TRUE(ranOut);
  EXPECT_EQ(spilled, GetParam() > 0);
}

INSTANTIATE_TEST_SUITE_P(Caches, CommitCrashTest, ::testing::Values(0, kSpillingCache),
                         [](const auto& info) { return info.param > 0 ? std::string("Spilling") : std::string("Default"); });

// The spill files in Folder.
int WriteJournalSpillFiles(const TTempDir& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    count += entry.path().filename().string().rfind("kspill", 0) == 0 ? 1 : 0;
  return count;
}

// Whether another process that opens the ledger now reads exactly Expected.
bool AnotherProcessReads(const std::string& path, const qv7test::TLedgerTable& expected) {
  const pid_t child = fork();
  if (child == 0) {
    bool same = false;
    try {
      TLedgerDatabase reader(path);
      std::vector<std::string> problems;
      const auto tables = ReadLedger(reader, 1, problems);
      same = problems.empty() && tables.front() == expected;
    } catch (const std::exception&) {
    }
    _exit(same ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A transaction whose changes outgrow the cache budget keeps them in a spill
// file: the table files do not change and another process reads the old
// lines; a rollback leaves the files' exact bytes, a commit every line, and
// neither leaves a spill file behind.
TEST(CommitSpillTest, ATransactionBiggerThanTheCacheStaysUnseenRollsBackExactlyAndCommitsWhole) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  TLedgerModel model = ModelAfter(0, 1, Never);
  TLedgerDatabase db(path);
  db.CreateTables(1);
  db.LimitCache(kSpillingCache, path);
  std::uint32_t k = 1;
  auto apply = [&](TLedgerModel& into, std::uint32_t transactions) {
    for (std::uint32_t last = k + transactions; k < last; ++k) {
      const auto plan = PlanChanges(k, 0, into, into.NextId, false);
      db.Apply(0, plan);
      qv7test::ApplyToModel(into.Tables[0], plan);
    }
  };
  {
    TDirectoryTransaction transaction(db.Directory());
    apply(model, 2);
    transaction.Commit();
  }
  const std::vector<std::string> before = TableBytes(folder);
  TDataTable& table = *db.Cursor(0).Table();

  for (const bool commit : {false, true}) {
    TLedgerModel after = model;
    {
      TDirectoryTransaction transaction(db.Directory());
      apply(after, 6);
      EXPECT_GT(table.DataFile().SpilledCount(), 0);
      EXPECT_GT(table.IndexFile().SpilledCount(), 0);
      EXPECT_GE(WriteJournalSpillFiles(folder), 2) << "one per file that spilled";
      // Through every index (the headers on disk are the old ones until the
      // commit).
      std::vector<std::string> problems;
      for (std::uint8_t index = 0; index < qv7test::kLineIndexCount; ++index)
        EXPECT_EQ(db.Read(0, index, problems), after.Tables[0]) << "the transaction sees its own lines, index " << int(index);
      EXPECT_TRUE(problems.empty()) << problems.front();
      EXPECT_EQ(TableBytes(folder), before);
      EXPECT_TRUE(AnotherProcessReads(path, model.Tables[0]));
      if (commit)
        transaction.Commit();
    }
    EXPECT_EQ(WriteJournalSpillFiles(folder), 0);
    EXPECT_EQ(table.DataFile().SpilledCount(), 0);
    if (commit)
      model = after;
    else
      EXPECT_EQ(TableBytes(folder), before) << "the rollback leaves every byte";
    std::vector<std::string> problems;
    EXPECT_EQ(ReadLedger(db, 1, problems).front(), model.Tables[0]) << (commit ? "commit" : "rollback");
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(AnotherProcessReads(path, model.Tables[0]));
  }
}

// What the spill files in Folder hold, end to end.
std::string SpillBytes(const TTempDir& folder) {
  std::string bytes;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.path().filename().string().rfind("kspill", 0) == 0)
      bytes += Slurp(entry.path().string());
  return bytes;
}

// An encrypted table's spilled blocks are as enciphered as its files: the
// lines' text shows in a plain table's spill and never in an encrypted
// one's, which still commits every line.
TEST(CommitSpillTest, AnEncryptedTablesSpillHoldsNoClearText) {
  for (const bool encrypted : {false, true}) {
    TTempDir folder;
    const std::string path = folder.Path().string();
    TLedgerDatabase db(path);
    db.CreateTables(1, encrypted ? "Sesame" : "");
    db.LimitCache(kSpillingCache, path);
    std::vector<qv7test::TLinePlan> plan;
    qv7test::TLedgerTable expected;
    for (std::int32_t id = 1; id <= 80; ++id) {
      qv7test::TLine line{id, "SECRETNAME" + std::to_string(id % 10), ""};
      for (int i = 0; i < 20; ++i)
        line.Memo += "SECRETMEMO";
      plan.push_back({qv7test::TLineChange::Append, id, line});
      expected[id] = line;
    }
    TDirectoryTransaction transaction(db.Directory());
    db.Apply(0, plan);
    const std::string spilled = SpillBytes(folder);
    ASSERT_FALSE(spilled.empty());
    EXPECT_EQ(spilled.find("SECRET") == std::string::npos, encrypted) << (encrypted ? "encrypted" : "plain");
    transaction.Commit();
    std::vector<std::string> problems;
    EXPECT_EQ(ReadLedger(db, 1, problems).front(), expected);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
}

// A session without a private folder spills into the temporary folder, not
// the working one, and the first spill there deletes the spills of a
// process that ended (a killed one never deletes its own) but not those of
// a process still running.
TEST(CommitSpillTest, WithoutAPrivateFolderSpillsGoToTheTemporaryFolderAndEndedProcessesSpillsAreDeleted) {
  TTempDir folder, working, temporary;
  const std::string path = folder.Path().string();
  const std::filesystem::path before = std::filesystem::current_path();
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  std::filesystem::current_path(working.Path());
  setenv("TMPDIR", temporary.Path().c_str(), 1);
  struct TRestore {
    std::filesystem::path Dir;
    bool Had;
    std::string Tmp;
    ~TRestore() {
      std::filesystem::current_path(Dir);
      if (Had)
        setenv("TMPDIR", Tmp.c_str(), 1);
      else
        unsetenv("TMPDIR");
    }
  } restore{before, oldTmp != nullptr, savedTmp};

  const pid_t ended = fork();
  if (ended == 0)
    _exit(0);
  ASSERT_GT(ended, 0);
  waitpid(ended, nullptr, 0);
  const std::string left = temporary.File("kspill" + std::to_string(ended) + "-0123456789abcdef.tmp");
  const std::string running = temporary.File("kspill" + std::to_string(getppid()) + "-0123456789abcdef.tmp");
  std::ofstream(left) << "left";
  std::ofstream(running) << "running";

  TLedgerDatabase db(path);
  db.CreateTables(1);
  db.LimitCache(kSpillingCache, "");
  TLedgerModel model = ModelAfter(0, 1, Never);
  {
    TDirectoryTransaction transaction(db.Directory());
    for (std::uint32_t k = 1; k <= 6; ++k) {
      const auto plan = PlanChanges(k, 0, model, model.NextId, false);
      db.Apply(0, plan);
      qv7test::ApplyToModel(model.Tables[0], plan);
    }
    ASSERT_GT(db.Cursor(0).Table()->DataFile().SpilledCount(), 0);
    EXPECT_EQ(WriteJournalSpillFiles(working), 0);
    EXPECT_GE(WriteJournalSpillFiles(temporary), 3) << "the transaction's spills and the running process's";
    EXPECT_FALSE(std::filesystem::exists(left));
    transaction.Commit();
  }
  EXPECT_EQ(WriteJournalSpillFiles(temporary), 1);
  EXPECT_TRUE(std::filesystem::exists(running));
  std::vector<std::string> problems;
  EXPECT_EQ(ReadLedger(db, 1, problems).front(), model.Tables[0]);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// --- The journal reader ----------------------------------------------------------

// A table's journal is made under the name its data file has on disk: a
// file named like it in other letters' case belongs to someone else, and a
// commit neither writes nor deletes it.
TEST(CommitJournalNameTest, AFileNamedLikeTheJournalInAnotherCaseIsLeftAlone) {
  TTempDir folder;
  TLedgerModel model = ModelAfter(0, 1, Never);
  TLedgerDatabase db(folder.Path().string());
  db.CreateTables(1);
  const std::string stranger = folder.File("LINES0.JNL");
  Spill(stranger, "not a journal");
  std::int32_t nextId = model.NextId;
  const auto plan = PlanChanges(1, 0, model, nextId, false, kMostChanges);
  {
    TDirectoryTransaction transaction(db.Directory());
    db.Apply(0, plan);
    transaction.Commit();
  }
  EXPECT_EQ(Slurp(stranger), "not a journal");
  // The journal the commit kept under its own name proves nothing.
  EXPECT_FALSE(JournalIsHot(db.Engine(), folder.File("Lines0.jnl")));
  std::vector<std::string> problems;
  EXPECT_EQ(ReadLedger(db, 1, problems)[0], ModelAfter(1, 1, Never, kMostChanges).Tables[0]);
  EXPECT_TRUE(problems.empty());
  db.CloseCursors();
  EXPECT_FALSE(JournalExists(folder.File("Lines0.jnl")));
  EXPECT_EQ(Slurp(stranger), "not a journal");
}

class JournalReaderTest : public ::testing::Test {
protected:
  // A journal left by a commit whose writes failed from the fourth on (so
  // that it could not put the files back either), and
  // the table's files as it left them (part old, part new) and as they were.
  void SetUp() override {
    const std::string path = folder.Path().string();
    TLedgerModel model = ModelAfter(0, 1, Never);
    {
      TLedgerDatabase db(path);
      db.CreateTables(1);
      std::int32_t nextId = model.NextId;
      const auto plan = PlanChanges(1, 0, model, nextId, false, kMostChanges);
      TDirectoryTransaction transaction(db.Directory());
      db.Apply(0, plan);
      transaction.Commit();
    }
    for (const char* extension : {".dat", ".idx", ".blb"})
      before.push_back(Slurp(folder.File(std::string("Lines0") + extension)));
    {
      TFaults faults;
      TLedgerDatabase db(path);
      model = ModelAfter(1, 1, Never, kMostChanges);
      std::int32_t nextId = model.NextId;
      const auto plan = PlanChanges(2, 0, model, nextId, false, kMostChanges);
      try {
        TDirectoryTransaction transaction(db.Directory());
        db.Apply(0, plan);
        faults->FailCall(OS_CALL_WRITE, 4, EIO, true);
        transaction.Commit();
        ADD_FAILURE() << "the commit did not fail";
      } catch (const EKESTROEngineError&) {
      }
      faults->ClearFailures();
    }
    journal = Slurp(JournalName());
    ASSERT_FALSE(journal.empty());
    for (const char* extension : {".dat", ".idx", ".blb"})
      damaged.push_back(Slurp(folder.File(std::string("Lines0") + extension)));
    ASSERT_NE(damaged, before) << "the failed commit must have written part of itself";
  }

  std::string JournalName() const { return folder.File("Lines0.jnl"); }
  std::array<std::string, 3> FileNames() const {
    return {folder.File("Lines0.dat"), folder.File("Lines0.idx"), folder.File("Lines0.blb")};
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const char* extension : {".dat", ".idx", ".blb"})
      files.push_back(Slurp(folder.File(std::string("Lines0") + extension)));
    return files;
  }
  void PutDamagedBack() {
    const char* extensions[] = {".dat", ".idx", ".blb"};
    for (std::size_t i = 0; i < 3; ++i)
      Spill(folder.File(std::string("Lines0") + extensions[i]), damaged[i]);
  }

  TTempDir folder;
  std::string journal;
  std::vector<std::string> before;
  std::vector<std::string> damaged;
};

TEST_F(JournalReaderTest, TheLayoutIsTheDocumentedOne) {
  ASSERT_GE(journal.size(), 45u);
  EXPECT_EQ(journal.substr(0, 8), "KJOURNL2");
  EXPECT_EQ(LoadLE<std::int64_t>(journal.data() + 8), static_cast<std::int64_t>(journal.size()));
  EXPECT_EQ(journal[28], 0) << "one table: no master journal";
  // The first entries are the old lengths of the files the commit wrote,
  // the data file's first.
  EXPECT_EQ(journal[29], 0);
  EXPECT_EQ(journal[30], 0);
  EXPECT_EQ(LoadLE<std::int64_t>(journal.data() + 31), static_cast<std::int64_t>(before[0].size()));
}

TEST_F(JournalReaderTest, AHotJournalPutsTheFilesBackAndRecoveringTwiceChangesNothing) {
  qv7test::TEngineScope engine;
  EXPECT_EQ(RecoverJournal(engine.Engine(), JournalName(), FileNames()), TJournalRecovery::RolledBack);
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(JournalExists(JournalName()));
  // A recovery cut short after its writes leaves the journal: it runs again.
  PutDamagedBack();
  Spill(JournalName(), journal);
  EXPECT_EQ(RecoverJournal(engine.Engine(), JournalName(), FileNames()), TJournalRecovery::RolledBack);
  Spill(JournalName(), journal);
  EXPECT_EQ(RecoverJournal(engine.Engine(), JournalName(), FileNames()), TJournalRecovery::RolledBack);
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(RecoverJournal(engine.Engine(), JournalName(), FileNames()), TJournalRecovery::None);
}

// A kept journal is written over from the start and not cut, so a longer
// earlier one's end may follow it: the journal is its own length, and a
// journal cut short within it stays refused whatever follows.
TEST_F(JournalReaderTest, BytesPastTheJournalsLengthChangeNothing) {
  qv7test::TEngineScope engine;
  // Another journal's bytes, each unlike this one's, ended by its commit.
  std::string older(8, '\0');
  for (std::size_t i = 8; i < journal.size(); ++i)
    older.push_back(static_cast<char>(journal[i] ^ 0x5A));
  older += std::string(100, 'x');
  Spill(JournalName(), journal + older.substr(journal.size()));
  EXPECT_EQ(RecoverJournal(engine.Engine(), JournalName(), FileNames()), TJournalRecovery::RolledBack);
  EXPECT_EQ(Files(), before);
  for (const std::size_t cut : {std::size_t{8}, journal.size() / 2, journal.size() - 1}) {
    PutDamagedBack();
    Spill(JournalName(), journal.substr(0, cut) + older.substr(cut));
    EXPECT_EQ(RecoverJournal(engine.Engine(), JournalName(), FileNames()), TJournalRecovery::Discarded) << cut;
    EXPECT_EQ(Files(), damaged) << "cut at " << cut;
  }
}

TEST_F(JournalReaderTest, AnOpenRecoversTheTableBeforeReadingIt) {
  TLedgerDatabase db(folder.Path().string());
  std::vector<std::string> problems;
  const auto tables = ReadLedger(db, 1, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_EQ(tables[0], ModelAfter(1, 1, Never, kMostChanges).Tables[0]);
  EXPECT_FALSE(JournalExists(JournalName()));
}

TEST_F(JournalReaderTest, ADeletedTablesJournalGoesWithIt) {
  TLedgerDatabase db(folder.Path().string());
  db.Directory().DeleteTable("Lines0");
  EXPECT_FALSE(JournalExists(JournalName()));
  // A new table of the name starts from its own files only.
  db.CreateTables(1);
  std::vector<std::string> problems;
  EXPECT_TRUE(ReadLedger(db, 1, problems)[0].empty());
  EXPECT_TRUE(problems.empty());
}

// Cut and damaged journals are discarded without a byte of the table
// changing; journals damaged and sealed again with a fitting length and
// check value must still be refused or applied within bounds.
TEST_F(JournalReaderTest, CutAndDamagedJournalsNeverChangeTheTable) {
  qv7test::TEngineScope engine;
  std::mt19937 random(2207);
  auto attempt = [&](const std::string& image, bool trusted) {
    PutDamagedBack();
    Spill(JournalName(), image);
    TJournalRecovery result = TJournalRecovery::None;
    try {
      result = RecoverJournal(engine.Engine(), JournalName(), FileNames());
    } catch (const EKESTROEngineError&) {
      return;  // a write the journal asked for failed: allowed, nothing more to check
    }
    if (!trusted) {
      EXPECT_EQ(result, TJournalRecovery::Discarded) << "a journal of " << image.size() << " bytes";
      EXPECT_EQ(Files(), damaged) << "a journal of " << image.size() << " bytes changed the table";
    }
    EXPECT_FALSE(JournalExists(JournalName()));
  };
  // Every cut of the header and the start of the entries, then a spread of
  // cuts through the rest.
  for (std::size_t cut = 0; cut < journal.size(); cut += cut < 48 ? 1 : 1 + random() % (journal.size() / 32 + 1))
    attempt(journal.substr(0, cut), false);
  for (int i = 0; i < 100; ++i) {
    std::string image = journal;
    const std::size_t at = random() % image.size();
    image[at] = static_cast<char>(image[at] ^ (1 + random() % 255));
    attempt(image, false);
  }
  // Damage sealed again: length and check value fit, the entries may not.
  for (int i = 0; i < 100; ++i) {
    std::string image = journal.substr(0, journal.size() - 4);
    const std::size_t at = 16 + random() % std::min<std::size_t>(image.size() - 16, 64);
    image[at] = static_cast<char>(random());
    if (random() % 3 == 0)
      image.resize(16 + random() % (image.size() - 16));
    StoreLE<std::int64_t>(image.data() + 8, static_cast<std::int64_t>(image.size() + 4));
    std::uint32_t crc = 0;
    {
      // zlib's CRC-32, computed here the long way so the test does not
      // share the reader's code.
      std::uint32_t c = 0xFFFFFFFFu;
      for (unsigned char b : image) {
        c ^= b;
        for (int j = 0; j < 8; ++j)
          c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      }
      crc = ~c;
    }
    char bytes[4];
    StoreLE<std::uint32_t>(bytes, crc);
    image.append(bytes, 4);
    attempt(image, true);
  }
}

// A commit writes again only the bytes that differ from the file's. Writes
// that overlap (a later one putting old bytes back, from the same offset or
// from further on), a cut followed by a write inside the old length and a
// write past the end must still leave the file as the writes, made in
// order, would; and a commit stopped after all
// its writes (the commit point and every write back failing) leaves a hot
// journal that gives back the old file.
TEST(CommitWritesTest, TheFileEndsAsTheWritesMadeItAndTheJournalGivesBackTheOld) {
  std::string old(9000, '\0');
  for (std::size_t i = 0; i < old.size(); ++i)
    old[i] = static_cast<char>(i % 251);
  auto changed = [&](std::size_t offset, std::size_t count, std::size_t at) {
    std::string bytes = old.substr(offset, count);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
  };
  auto write = [](std::int64_t offset, std::string bytes) {
    TCapturedWrite w;
    w.Offset = offset;
    w.Bytes.assign(bytes.begin(), bytes.end());
    w.Cut = w.Bytes.empty();
    return w;
  };
  struct TCase {
    const char* Label;
    std::vector<TCapturedWrite> Writes;
  };
  std::vector<TCapturedWrite> scattered;
  for (std::size_t i = 0; i < 80; ++i)
    scattered.push_back(write(std::int64_t(8900 - 110 * i), changed(8900 - 110 * i, 50, i % 50)));
  const TCase cases[] = {
      {"one byte changed in a long write", {write(100, changed(100, 8000, 5000))}},
      {"more small changes than one batch of writes takes", scattered},
      {"two changes far apart", {write(0, changed(0, 4096, 3)), write(4096, changed(4096, 4096, 4000))}},
      {"a later write puts old bytes back", {write(200, std::string(64, 'B')), write(200, old.substr(200, 64))}},
      {"a later write further on puts old bytes back",
       {write(200, std::string(64, 'B')), write(232, old.substr(232, 64))}},
      // The data header goes after the blocks: the last write may lie
      // before the others.
      {"a last write before the others, apart from them",
       {write(600, changed(600, 100, 5)), write(2000, changed(2000, 100, 7)), write(0, changed(0, 512, 3))}},
      {"a last write before the others puts old bytes back",
       {write(100, std::string(64, 'B')), write(4000, changed(4000, 100, 9)), write(90, old.substr(90, 30))}},
      {"a last write inside an earlier one puts old bytes back",
       {write(100, std::string(64, 'B')), write(4000, changed(4000, 100, 9)), write(120, old.substr(120, 30))}},
      {"a last write between two others reaches into the next",
       {write(100, changed(100, 100, 1)), write(600, std::string(64, 'B')), write(550, old.substr(550, 80))}},
      {"a cut, then a write inside the old length", {write(1000, ""), write(1000, old.substr(1000, 500))}},
      {"a write past the end", {write(8990, old.substr(8990) + "tail")}},
  };
  for (const TCase& c : cases) {
    std::string expected = old;
    for (const TCapturedWrite& w : c.Writes) {
      const std::size_t at = static_cast<std::size_t>(w.Offset);
      if (w.Cut)
        expected.resize(at);
      if (expected.size() < at + w.Bytes.size())
        expected.resize(at + w.Bytes.size(), '\0');
      expected.replace(at, w.Bytes.size(), reinterpret_cast<const char*>(w.Bytes.data()), w.Bytes.size());
    }
    TTempDir folder;
    const std::string name = folder.File("T.dat");
    TFaults faults;
    qv7test::TEngineScope engine;
    auto commit = [&] {
      Spill(name, old);
      TEngineFile file(engine.Engine());
      file.FileName = name;
      file.Open();
      std::vector<TTableWriteSet> sets(1);
      sets[0].JournalName = folder.File("T.jnl");
      sets[0].Files[0] = &file;
      for (const TCapturedWrite& w : c.Writes)
        sets[0].Writes[0].push_back(TCapturedWrite(w));
      TJournalFailure failure;
      CommitWriteSets(engine.Engine(), sets, {.Path = folder.Path().string() + "/"}, failure);
    };
    const std::uint64_t writes = faults->CallCount(OS_CALL_WRITE);
    const std::uint64_t cuts = faults->CallCount(OS_CALL_TRUNCATE);
    commit();
    EXPECT_EQ(Slurp(name), expected) << c.Label;
    const std::uint64_t madeWrites = faults->CallCount(OS_CALL_WRITE) - writes;
    const std::uint64_t madeCuts = faults->CallCount(OS_CALL_TRUNCATE) - cuts;
    // The last write of the commit failing, the ones before it made (a
    // batch's among them), the commit puts the old file back.
    faults->FailCall(OS_CALL_WRITE, madeWrites, EIO);
    EXPECT_THROW(commit(), EKESTROEngineError) << c.Label;
    EXPECT_EQ(Slurp(name), old) << c.Label << ": rolled back";
    EXPECT_FALSE(JournalExists(folder.File("T.jnl"))) << c.Label;
    faults->FailCall(OS_CALL_DELETE, 1, EIO, true);
    faults->FailCall(OS_CALL_WRITE, madeWrites + 1, EIO, true);
    faults->FailCall(OS_CALL_TRUNCATE, madeCuts + 1, EIO, true);
    EXPECT_THROW(commit(), EKESTROEngineError) << c.Label;
    faults->ClearFailures();
    EXPECT_EQ(Slurp(name), expected) << c.Label << ": every write made, none put back";
    EXPECT_EQ(RecoverJournal(engine.Engine(), folder.File("T.jnl"), {name, "", ""}), TJournalRecovery::RolledBack)
        << c.Label;
    EXPECT_EQ(Slurp(name), old) << c.Label;
  }
}

// --- Hot states and what may not read them ----------------------------------------

std::vector<std::string> FilesIn(const TTempDir& folder, const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    if (entry.path().extension() == extension)
      names.push_back(entry.path().string());
  return names;
}

// Error code and text of what Run raises; 0 when it raises nothing.
template <typename F>
std::pair<std::uint16_t, std::string> EngineErrorOf(F run) {
  try {
    run();
  } catch (const EKESTROEngineError& error) {
    return {error.ErrorCode(), error.what()};
  }
  return {0, {}};
}

// Three tables after commit 1, and commit 2 over all of them stopped at its
// Nth write with every later write failing: its journals and master stay hot.
struct THotLedger {
  explicit THotLedger(std::uint64_t n) {
    const std::string path = folder.Path().string();
    TLedgerModel model = ModelAfter(0, 3, Never);
    std::vector<std::string> names = {"Lines0", "Lines1", "Lines2"};
    for (std::uint32_t k = 1; k <= 2; ++k) {
      TFaults faults;
      TLedgerDatabase db(path);
      if (k == 1)
        db.CreateTables(3);
      std::int32_t nextId = model.NextId;
      std::vector<std::vector<qv7test::TLinePlan>> plans;
      for (std::size_t i = 0; i < 3; ++i)
        plans.push_back(PlanChanges(k, i, model, nextId, false, kMostChanges));
      try {
        TDirectoryTransaction transaction(db.Directory(), &names);
        for (std::size_t i = 0; i < 3; ++i)
          db.Apply(i, plans[i]);
        if (k == 2)
          faults->FailCall(OS_CALL_WRITE | OS_CALL_TRUNCATE, n, EIO, true);
        transaction.Commit();
      } catch (const EKESTROEngineError&) {
      }
      if (k == 1) {
        for (std::size_t i = 0; i < 3; ++i)
          qv7test::ApplyToModel(model.Tables[i], plans[i]);
        model.NextId = nextId;
        before = model;
      }
      db.CloseCursors();
      // The stopped writer leaves its journals: nothing of it runs again.
      faults->FailCall(OS_CALL_ANY & ~(OS_CALL_CLOSE | OS_CALL_UNLOCK), 1, EIO, true);
    }
  }
  bool Hot() const { return FilesIn(folder, ".jnm").size() == 1 && FilesIn(folder, ".jnl").size() == 3; }

  TTempDir folder;
  TLedgerModel before;
};

// One byte of the master journal changed: it no longer proves itself, so
// it is no commit point and every table goes back to commit 1, whole.
TEST(HotJournalTest, AMasterThatDoesNotProveItselfRollsBackEveryTable) {
  std::mt19937 random(62);
  int hot = 0;
  for (std::uint64_t n : {2, 5, 9, 14, 20, 30}) {
    THotLedger ledger(n);
    if (!ledger.Hot())
      continue;
    ++hot;
    const std::string master = FilesIn(ledger.folder, ".jnm").front();
    std::string image = Slurp(master);
    const std::size_t at = random() % image.size();
    image[at] = static_cast<char>(image[at] ^ (1 + random() % 255));
    Spill(master, image);
    TLedgerDatabase db(ledger.folder.Path().string());
    std::vector<std::string> problems;
    EXPECT_EQ(ReadLedger(db, 3, problems), ledger.before.Tables) << "write " << n << ", byte " << at;
    EXPECT_TRUE(problems.empty()) << "write " << n << ": " << (problems.empty() ? "" : problems.front());
    EXPECT_TRUE(FilesIn(ledger.folder, ".jnl").empty()) << "write " << n;
    EXPECT_TRUE(FilesIn(ledger.folder, ".jnm").empty()) << "write " << n;
  }
  EXPECT_GE(hot, 3);
}

// Masters that no journal names (a commit stopped before its first table
// journal, a recovery stopped after its last) go when the directory opens;
// one that a hot journal names stays for its recovery.
TEST(HotJournalTest, MastersNoJournalNamesAreRemovedAtOpen) {
  THotLedger ledger(9);
  ASSERT_TRUE(ledger.Hot());
  const std::string named = FilesIn(ledger.folder, ".jnm").front();
  const std::string sound = ledger.folder.File("00000000deadbeef.jnm");
  const std::string cut = ledger.folder.File("00000000cafef00d.jnm");
  std::string image = Slurp(named);
  Spill(sound, image);
  Spill(cut, image.substr(0, image.size() / 2));
  {
    TLedgerDatabase db(ledger.folder.Path().string());
    EXPECT_FALSE(std::filesystem::exists(sound));
    EXPECT_FALSE(std::filesystem::exists(cut));
    EXPECT_TRUE(std::filesystem::exists(named));
    std::vector<std::string> problems;
    EXPECT_EQ(ReadLedger(db, 3, problems), ledger.before.Tables);
    EXPECT_TRUE(problems.empty());
  }
  EXPECT_TRUE(FilesIn(ledger.folder, ".jnm").empty());
}

// In a directory this process may not write (its lock file read-only), a
// table with a hot journal is refused with an error that names the journal,
// and nothing of it is read or changed; writable again, it rolls back.
TEST_F(JournalReaderTest, AHotJournalInAReadOnlyDirectoryRefusesTheOpen) {
  const std::string lockFile = folder.File("kestro.lck");
  ASSERT_TRUE(std::filesystem::exists(lockFile));
  ASSERT_EQ(chmod(lockFile.c_str(), 0444), 0);
  {
    TLedgerDatabase db(folder.Path().string());
    ASSERT_TRUE(db.Directory().IsReadOnly());
    const auto [code, text] = EngineErrorOf([&] { db.Cursor(0); });
    EXPECT_EQ(code, KESTRO_WRITEERR);
    EXPECT_NE(text.find("Lines0.jnl"), std::string::npos) << text;
  }
  EXPECT_EQ(Files(), damaged);
  EXPECT_EQ(Slurp(JournalName()), journal);
  // A journal cut short was written before any table byte: the table reads.
  Spill(JournalName(), journal.substr(0, journal.size() / 2));
  Spill(folder.File("Lines0.dat"), before[0]);
  Spill(folder.File("Lines0.idx"), before[1]);
  Spill(folder.File("Lines0.blb"), before[2]);
  {
    TLedgerDatabase db(folder.Path().string());
    std::vector<std::string> problems;
    EXPECT_EQ(ReadLedger(db, 1, problems)[0], ModelAfter(1, 1, Never, kMostChanges).Tables[0]);
    EXPECT_TRUE(problems.empty());
  }
  Spill(JournalName(), journal);
  PutDamagedBack();
  ASSERT_EQ(chmod(lockFile.c_str(), 0644), 0);
  TLedgerDatabase db(folder.Path().string());
  std::vector<std::string> problems;
  EXPECT_EQ(ReadLedger(db, 1, problems)[0], ModelAfter(1, 1, Never, kMostChanges).Tables[0]);
  EXPECT_TRUE(problems.empty());
}

// A table renamed while its journal is hot is rolled back first: the files
// under the new name are whole and no journal is left under either name.
TEST_F(JournalReaderTest, ARenameRollsTheHotJournalBackFirst) {
  {
    TLedgerDatabase db(folder.Path().string());
    db.Directory().RenameTable("Lines0", db.Directory(), false, "Lines1");
  }
  EXPECT_FALSE(JournalExists(JournalName()));
  EXPECT_FALSE(JournalExists(folder.File("Lines1.jnl")));
  const char* extensions[] = {".dat", ".idx", ".blb"};
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(Slurp(folder.File(std::string("Lines1") + extensions[i])), before[i]) << extensions[i];
}

// Commits the changes planned for step K to table 0 of Db, and to Into.
void CommitPlanned(TLedgerDatabase& db, std::uint32_t k, TLedgerModel& into, std::uint32_t most = kMostChanges) {
  std::int32_t nextId = into.NextId;
  const auto plan = PlanChanges(k, 0, into, nextId, false, most);
  TDirectoryTransaction transaction(db.Directory());
  db.Apply(0, plan);
  transaction.Commit();
  qv7test::ApplyToModel(into.Tables[0], plan);
  into.NextId = nextId;
}

// A shared table held open after one commit leaves nothing beside it, so
// that the folder is file for file as before; from its second commit on
// its journal file stays for the next, proving nothing, until the close.
// Each open counts afresh.
TEST(KeptJournalTest, ASharedTableKeepsItsJournalFromItsSecondCommitToItsClose) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  const std::string journal = folder.File("Lines0.jnl");
  TLedgerModel model = ModelAfter(0, 1, Never);
  const auto files = [&folder] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      names.insert(entry.path().filename().string());
    return names;
  };
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "made" : "opened again");
    TLedgerDatabase db(path);
    if (open == 0)
      db.CreateTables(1);
    else
      db.Cursor(0);
    const std::set<std::string> before = files();
    CommitPlanned(db, 1 + 3 * open, model);
    EXPECT_EQ(files(), before) << "one commit";
    for (std::uint32_t k = 2; k <= 3; ++k) {
      CommitPlanned(db, k + 3 * open, model);
      ASSERT_TRUE(JournalExists(journal)) << "commit " << k;
      EXPECT_FALSE(JournalIsHot(db.Engine(), journal)) << "commit " << k;
    }
    std::vector<std::string> problems;
    EXPECT_EQ(ReadLedger(db, 1, problems).front(), model.Tables[0]);
    EXPECT_TRUE(problems.empty());
    db.CloseCursors();
    EXPECT_EQ(files(), before) << "closed";
  }
}

// A writer keeps its journal file between commits of a shared table. When
// another writer then commits (taking the name over) and dies part-way,
// the keeper's next read must roll that journal back, not take it for its
// own kept one; the keeper's commits after go on, and a fresh open agrees.
TEST(KeptJournalTest, AnotherWritersHotJournalUnderTheKeptNameRollsBackBeforeTheKeeperReads) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  TLedgerModel model = ModelAfter(0, 1, Never);
  TLedgerDatabase keeper(path);
  keeper.CreateTables(1);
  CommitPlanned(keeper, 1, model);
  CommitPlanned(keeper, 4, model);
  ASSERT_TRUE(JournalExists(folder.File("Lines0.jnl"))) << "the keeper's second commit keeps its journal file";
  {
    TFaults faults;
    TLedgerDatabase other(path);
    TLedgerModel lost = model;
    try {
      faults->FailCall(OS_CALL_WRITE, 4, EIO, true);
      CommitPlanned(other, 2, lost);
      ADD_FAILURE() << "the other writer's commit did not fail";
    } catch (const EKESTROEngineError&) {
    }
    faults->ClearFailures();
  }
  std::vector<std::string> problems;
  EXPECT_EQ(ReadLedger(keeper, 1, problems).front(), model.Tables[0]);
  EXPECT_TRUE(problems.empty()) << problems.front();
  CommitPlanned(keeper, 3, model);
  keeper.CloseCursors();
  EXPECT_TRUE(FilesIn(folder, ".jnl").empty()) << "a close drops the kept journal";
  TLedgerDatabase fresh(path);
  EXPECT_EQ(ReadLedger(fresh, 1, problems).front(), model.Tables[0]);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// A kept journal stays open from one commit to the next, so a posting's
// commits open no journal by name; yet it holds up no one: another holder
// of the table may delete it between two commits, and the keeper's next
// commit then journals under the name again, not into the deleted file.
TEST(KeptJournalTest, AKeptJournalIsWrittenThroughItsOpenHandleAndADeleteBetweenCommitsIsMet) {
  TTempDir folder;
  const std::string journal = folder.File("Lines0.jnl");
  TLedgerModel model = ModelAfter(0, 1, Never);
  TFaults faults;
  TLedgerDatabase db(folder.Path().string());
  db.CreateTables(1);
  for (std::uint32_t k = 1; k <= 3; ++k)
    CommitPlanned(db, k, model);
  const std::uint64_t opensBefore = faults->CallCount(OS_CALL_OPEN | OS_CALL_CREATE);
  for (std::uint32_t k = 4; k <= 6; ++k)
    CommitPlanned(db, k, model);
  EXPECT_EQ(faults->CallCount(OS_CALL_OPEN | OS_CALL_CREATE), opensBefore) << "commits reopened the kept journal";

  ASSERT_TRUE(DeleteOSFile(journal)) << "the open kept journal held up a delete";
  CommitPlanned(db, 7, model);
  EXPECT_TRUE(JournalExists(journal)) << "the commit after the delete wrote no journal under the name";
  EXPECT_FALSE(JournalIsHot(db.Engine(), journal));
  std::vector<std::string> problems;
  EXPECT_EQ(ReadLedger(db, 1, problems).front(), model.Tables[0]);
  db.CloseCursors();
  TLedgerDatabase fresh(folder.Path().string());
  EXPECT_EQ(ReadLedger(fresh, 1, problems).front(), model.Tables[0]);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// --- The directory's kept master ---------------------------------------------------

// Commits plan K into each of the first Count tables, in one transaction.
void CommitPlannedOver(TLedgerDatabase& db, std::uint32_t k, TLedgerModel& into, std::size_t count) {
  std::vector<std::string> names;
  std::vector<std::vector<qv7test::TLinePlan>> plans;
  std::int32_t nextId = into.NextId;
  for (std::size_t i = 0; i < count; ++i) {
    names.push_back(qv7test::LedgerTableName(i));
    plans.push_back(PlanChanges(k, i, into, nextId, false, kMostChanges));
  }
  TDirectoryTransaction transaction(db.Directory(), &names);
  for (std::size_t i = 0; i < count; ++i)
    db.Apply(i, plans[i]);
  transaction.Commit();
  for (std::size_t i = 0; i < count; ++i)
    qv7test::ApplyToModel(into.Tables[i], plans[i]);
  into.NextId = nextId;
}

// Commits over several tables write one master file in place: made with
// the first, then neither made, nor named anew with a folder sync, nor
// deleted, however many tables each takes. Another directory's reads leave
// the kept journals that name it alone, a directory opened while no journal
// names it does not sweep it away as unused, and the keeper's close
// deletes it.
TEST(KeptMasterTest, CommitsOverSeveralTablesWriteOneMasterInPlaceUntilTheDirectoryCloses) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  TLedgerModel model = ModelAfter(0, 3, Never);
  TFaults faults;
  {
    TLedgerDatabase db(path, true);
    db.CreateTables(3);
    CommitPlannedOver(db, 1, model, 3);
    CommitPlannedOver(db, 2, model, 3);
    const std::vector<std::string> masters = FilesIn(folder, ".jnm");
    ASSERT_EQ(masters.size(), 1u);
    EXPECT_EQ(std::filesystem::file_size(masters.front()), 8192u);
    const std::uint64_t made = faults->CallCount(OS_CALL_CREATE | OS_CALL_SYNCDIR | OS_CALL_DELETE);
    for (std::uint32_t k = 3; k <= 6; ++k)
      CommitPlannedOver(db, k, model, k % 2 == 0 ? 3 : 2);
    EXPECT_EQ(FilesIn(folder, ".jnm"), masters);
    EXPECT_EQ(faults->CallCount(OS_CALL_CREATE | OS_CALL_SYNCDIR | OS_CALL_DELETE), made)
        << "a commit made, synced or deleted a name";
    {
      TLedgerDatabase other(path, true, true);
      std::vector<std::string> problems;
      EXPECT_EQ(ReadLedger(other, 3, problems), model.Tables);
      for (std::uint32_t k = 7; k <= 8; ++k)
        CommitPlannedOver(db, k, model, 3);
      ASSERT_EQ(FilesIn(folder, ".jnl").size(), 3u);
      EXPECT_EQ(ReadLedger(other, 3, problems), model.Tables);
      EXPECT_TRUE(problems.empty()) << problems.front();
      EXPECT_EQ(FilesIn(folder, ".jnl").size(), 3u) << "a reader took kept journals for hot ones";
    }
    db.CloseCursors();
    ASSERT_TRUE(FilesIn(folder, ".jnl").empty());
    {
      TLedgerDatabase other(path, true);
      EXPECT_EQ(FilesIn(folder, ".jnm"), masters) << "another directory took the held master for an orphan";
    }
    CommitPlannedOver(db, 9, model, 3);
    EXPECT_EQ(FilesIn(folder, ".jnm"), masters);
  }
  EXPECT_TRUE(FilesIn(folder, ".jnm").empty());
  TLedgerDatabase fresh(path);
  std::vector<std::string> problems;
  EXPECT_EQ(ReadLedger(fresh, 3, problems), model.Tables);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// The first commit over several tables makes the master: a failure at any
// call of it that fails the commit leaves no master without a journal.
TEST(KeptMasterTest, AFailedFirstCommitLeavesNoMasterBehind) {
  TFaults faults;
  for (std::uint64_t n = 1;; ++n) {
    ASSERT_LT(n, 400u) << "the commit never stopped failing";
    SCOPED_TRACE(n);
    TTempDir folder;
    TLedgerModel model = ModelAfter(0, 3, Never);
    TLedgerDatabase db(folder.Path().string(), true);
    db.CreateTables(3);
    const std::uint64_t start = faults->CallCount(kCommitCalls);
    faults->FailCall(kCommitCalls, n, EIO);
    bool failed = false;
    try {
      CommitPlannedOver(db, 1, model, 3);
    } catch (const EKESTROEngineError&) {
      failed = true;
    }
    faults->ClearFailures();
    if (faults->CallCount(kCommitCalls) - start < n) {
      EXPECT_GT(n, 10u) << "the commit made no call that can fail";
      break;
    }
    // Journals a failed delete left, to be dropped at the next open, keep
    // their master.
    if (failed && FilesIn(folder, ".jnl").empty()) {
      EXPECT_TRUE(FilesIn(folder, ".jnm").empty());
    }
  }
}

// The folder as a power cut would find it after three flushed commits (the
// third over two of the three tables, the third table's kept journal
// naming the master with the second's number), one slot of the master then
// damaged. The slot the next commit would write: the third commit stands
// whole, and the second is not taken back from the third table. The slot
// the third commit ended in: the third is gone from every table, whole.
TEST(KeptMasterTest, ADamagedSlotTakesBackOnlyTheCommitItHeld) {
  struct TCase {
    const char* Label;
    std::size_t Slot;
    std::uint32_t Standing;  // the commits the tables hold after
  };
  for (const TCase& c : {TCase{"the next commit's slot", 0, 3}, TCase{"the third commit's slot", 1, 2}}) {
    SCOPED_TRACE(c.Label);
    TTempDir folder;
    TTempDir copy;
    std::vector<TLedgerModel> after{ModelAfter(0, 3, Never)};
    {
      TLedgerDatabase db(folder.Path().string(), true);
      db.CreateTables(3);
      for (std::uint32_t k = 1; k <= 3; ++k) {
        after.push_back(after.back());
        CommitPlannedOver(db, k, after.back(), k == 3 ? 2 : 3);
      }
      ASSERT_EQ(FilesIn(folder, ".jnl").size(), 3u);
      for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        std::filesystem::copy_file(entry.path(), copy.Path() / entry.path().filename());
    }
    const std::vector<std::string> masters = FilesIn(copy, ".jnm");
    ASSERT_EQ(masters.size(), 1u);
    std::string image = Slurp(masters.front());
    ASSERT_EQ(image.size(), 8192u);
    for (std::size_t i = 0; i < 4096; i += 97)
      image[c.Slot * 4096 + i] = static_cast<char>(image[c.Slot * 4096 + i] ^ 0x5A);
    Spill(masters.front(), image);
    TLedgerDatabase db(copy.Path().string());
    std::vector<std::string> problems;
    EXPECT_EQ(ReadLedger(db, 3, problems), after[c.Standing].Tables);
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(FilesIn(copy, ".jnl").empty());
  }
}

// --- Power cuts ----------------------------------------------------------------------

// How many cuts a run makes per shape: QV7_POWER_CUTS in the environment
// (the long run by hand), else a count that keeps the suite quick.
int PowerCutCount() {
  const char* text = std::getenv("QV7_POWER_CUTS");
  return text && std::atoi(text) > 0 ? std::atoi(text) : 150;
}

std::uint64_t PowerCutSeed() {
  const char* text = std::getenv("QV7_POWER_CUT_SEED");
  return text ? std::strtoull(text, nullptr, 10) : 6200;
}

// The calls at which a machine may stop during a commit.
constexpr std::uint32_t kCutCalls = kCommitCalls | OS_CALL_RENAME | OS_CALL_SYNCDIR;

struct TCutShape {
  const char* Label;
  std::size_t Tables;
  bool Transaction;
  // The table opened exclusively, its journal kept between commits: four
  // commits (a line added, its memo written twice, the line taken away
  // again) come before the cut one.
  bool Exclusive = false;
  // Those commits also before a cut one of shared tables, so that it
  // writes over the journals they kept.
  bool Warm = false;
  // The cut commit takes only the first so many tables (0: all): the
  // others' kept journals name the master it writes, from an earlier commit.
  std::size_t CutTables = 0;
};

class PowerCutTest : public ::testing::TestWithParam<TCutShape> {};

// A flushed commit is made, and the machine loses power at a random call of
// it (or just after it returned): the writer's later calls all fail, then of
// what was not synced the disk keeps any part (TFaultFileLayer::PowerCut).
// Opened again, each table verifies and holds every commit that returned and
// all or nothing of the one that was cut; no journal is left.
TEST_P(PowerCutTest, ACutAnywhereInAFlushedCommitOpensWithEveryReturnedCommitWhole) {
  const TCutShape& shape = GetParam();
  TTempDir folder;
  const std::string path = folder.Path().string();
  TLedgerModel model = ModelAfter(0, shape.Tables, Never);
  {
    TLedgerDatabase db(path, true);
    db.CreateTables(shape.Tables);
  }
  std::vector<std::string> names;
  for (std::size_t i = 0; i < shape.Tables; ++i)
    names.push_back(qv7test::LedgerTableName(i));
  const int cuts = PowerCutCount();
  const std::uint64_t seed = PowerCutSeed();
  std::uint64_t reach = 40;  // the most calls a commit made so far
  int returned = 0;
  int hot = 0;
  int masters = 0;
  for (int c = 0; c < cuts; ++c) {
    const std::uint64_t cutSeed = seed + static_cast<std::uint64_t>(c);
    std::mt19937_64 random(cutSeed);
    const std::uint32_t k = static_cast<std::uint32_t>(c) + 1;
    std::vector<std::vector<qv7test::TLinePlan>> plans(shape.Tables);
    std::int32_t nextId = model.NextId;
    const std::size_t cutTables = shape.CutTables > 0 ? shape.CutTables : shape.Tables;
    const std::vector<std::string> cutNames(names.begin(), names.begin() + std::ptrdiff_t(cutTables));
    for (std::size_t i = 0; i < cutTables; ++i)
      plans[i] = PlanChanges(k, i, model, nextId, !shape.Transaction, shape.Transaction ? 8 : 1);
    bool done = false;
    {
      TFaults faults;
      faults->TrackPowerCuts();
      {
        TLedgerDatabase db(path, true);
        db.Exclusive = shape.Exclusive;
        for (std::size_t i = 0; i < shape.Tables; ++i)
          db.Cursor(i);
        if (shape.Exclusive || shape.Warm) {
          // The middle commit rewrites a long memo, so the cut one writes
          // over a kept journal longer than its own.
          using enum qv7test::TLineChange;
          const qv7test::TLine scratch{-1, "scratch", "memo"};
          const std::pair<qv7test::TLineChange, qv7test::TLine> warm[] = {
              {Append, scratch},
              {Modify, {-1, "scratch", std::string(20000, 'm')}},
              {Modify, {-1, "scratch", std::string(20000, 'n')}},
              {Delete, scratch}};
          for (const auto& [change, line] : warm) {
            std::optional<TDirectoryTransaction> transaction;
            if (shape.Tables > 1)
              transaction.emplace(db.Directory(), &names);
            for (std::size_t i = 0; i < shape.Tables; ++i)
              db.Apply(i, {{change, -1, line}});
            if (transaction)
              transaction->Commit();
          }
        }
        const std::uint64_t at = 1 + random() % (reach + reach / 4);
        const std::uint64_t start = faults->CallCount(kCutCalls);
        try {
          faults->FailCall(kCutCalls, at, EIO, true);
          if (shape.Transaction) {
            TDirectoryTransaction transaction(db.Directory(), shape.Tables > 1 ? &cutNames : nullptr);
            for (std::size_t i = 0; i < cutTables; ++i)
              db.Apply(i, plans[i]);
            transaction.Commit();
          } else {
            db.Apply(0, plans[0]);
          }
          done = true;
          reach = std::max(reach, faults->CallCount(kCutCalls) - start);
        } catch (const EKESTROEngineError&) {
        } catch (const std::runtime_error&) {
        }
        // Every later call of the writer fails: it stopped.
        faults->FailCall(OS_CALL_ANY & ~(OS_CALL_CLOSE | OS_CALL_UNLOCK), 1, EIO, true);
      }
      ASSERT_TRUE(faults->PowerCut(random)) << "seed " << cutSeed;
    }
    hot += FilesIn(folder, ".jnl").empty() ? 0 : 1;
    masters += FilesIn(folder, ".jnm").empty() ? 0 : 1;
    TLedgerModel after = model;
    for (std::size_t i = 0; i < shape.Tables; ++i)
      qv7test::ApplyToModel(after.Tables[i], plans[i]);
    after.NextId = nextId;
    std::vector<std::string> problems;
    std::vector<qv7test::TLedgerTable> tables;
    try {
      TLedgerDatabase db(path, true);
      tables = ReadLedger(db, shape.Tables, problems);
    } catch (const std::exception& error) {
      FAIL() << "seed " << cutSeed << ": the open failed: " << error.what();
    }
    ASSERT_TRUE(problems.empty()) << "seed " << cutSeed << ": " << problems.front();
    const bool whole = tables == after.Tables;
    ASSERT_TRUE(whole || tables == model.Tables) << "seed " << cutSeed << " left part of the commit";
    ASSERT_TRUE(whole || !done) << "seed " << cutSeed << ": a commit that returned is lost";
    ASSERT_TRUE(FilesIn(folder, ".jnl").empty()) << "seed " << cutSeed << ": " << FilesIn(folder, ".jnl").front();
    ASSERT_TRUE(FilesIn(folder, ".jnm").empty()) << "seed " << cutSeed << ": " << FilesIn(folder, ".jnm").front();
    returned += done ? 1 : 0;
    if (whole)
      model = after;
  }
  // The cuts fell inside commits and after them, and left hot journals.
  std::printf("%s: %d cuts from seed %llu, %d after the commit returned, %d left a table journal, %d a master\n",
              shape.Label, cuts, static_cast<unsigned long long>(seed), returned, hot, masters);
  EXPECT_GT(returned, 0);
  EXPECT_LT(returned, cuts);
  EXPECT_GT(hot, 0);
  EXPECT_EQ(masters > 0, shape.Tables > 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PowerCutTest,
                         ::testing::Values(TCutShape{"SingleEdits", 1, false}, TCutShape{"OneTableTransactions", 1, true},
                                           TCutShape{"ExclusiveSingleEdits", 1, false, true},
                                           TCutShape{"ExclusiveTransactions", 1, true, true},
                                           TCutShape{"ThreeTablesWithBlobs", 3, true},
                                           TCutShape{"ThreeTablesOverKeptJournals", 3, true, false, true},
                                           TCutShape{"TwoOfThreeTablesOverKeptJournals", 3, true, false, true, 2}),
                         [](const auto& info) { return std::string(info.param.Label); });

// A flushed transaction over several tables returns; then the last of its
// tables commits alone, flushed or not, and the machine loses power at a
// random call of that commit (or just after it). What the transaction left
// beside its tables (journals that name its master, a master ended in place
// or deleted without a sync) must not make recovery roll it back once the
// later commit has written over its bytes: every other table holds the
// transaction, and the last one holds it with the later commit whole or not
// at all (whole when it was flushed and returned). Writes a commit did not
// flush may reach the disk torn, so without the flush the last table is not
// looked at.
struct TAfterMasterShape {
  const char* Label;
  std::size_t Tables;
  bool LaterFlushed;
  // Two transactions before, so that the cut one's tables keep their journals.
  bool Warm;
};

class PowerCutAfterMasterTest : public ::testing::TestWithParam<TAfterMasterShape> {};

TEST_P(PowerCutAfterMasterTest, ALaterCommitOfOneTableNeverMakesAReturnedTransactionRollBack) {
  const TAfterMasterShape& shape = GetParam();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < shape.Tables; ++i)
    names.push_back(qv7test::LedgerTableName(i));
  const std::size_t last = shape.Tables - 1;
  const int cuts = PowerCutCount();
  const std::uint64_t seed = PowerCutSeed();
  std::uint64_t reach = 40;  // the most calls the later commit made so far
  int returned = 0;
  int left = 0;
  for (int c = 0; c < cuts; ++c) {
    const std::uint64_t cutSeed = seed + static_cast<std::uint64_t>(c);
    std::mt19937_64 random(cutSeed);
    // A torn unflushed commit spoils its table for the next round: each
    // round starts from new tables.
    TTempDir folder;
    const std::string path = folder.Path().string();
    { TLedgerDatabase(path, true).CreateTables(shape.Tables); }
    TLedgerModel model = ModelAfter(0, shape.Tables, Never);
    const std::uint32_t rounds = shape.Warm ? 3 : 1;
    bool done = false;
    std::vector<qv7test::TLinePlan> later;
    {
      TFaults faults;
      faults->TrackPowerCuts();
      {
        TLedgerDatabase db(path, true);
        for (std::uint32_t r = 1; r <= rounds; ++r) {
          const std::uint32_t k = static_cast<std::uint32_t>(c) * 8 + r;
          TDirectoryTransaction transaction(db.Directory(), &names);
          for (std::size_t i = 0; i < shape.Tables; ++i) {
            const std::vector<qv7test::TLinePlan> plan = PlanChanges(k, i, model, model.NextId, false, 8);
            db.Apply(i, plan);
            qv7test::ApplyToModel(model.Tables[i], plan);
          }
          transaction.Commit();
        }
        later = PlanChanges(static_cast<std::uint32_t>(c) * 8 + 7, last, model, model.NextId, false, 8);
        db.SetForceFlush(shape.LaterFlushed);
        const std::uint64_t at = 1 + random() % (reach + reach / 4);
        const std::uint64_t start = faults->CallCount(kCutCalls);
        try {
          faults->FailCall(kCutCalls, at, EIO, true);
          TDirectoryTransaction transaction(db.Directory());
          db.Apply(last, later);
          transaction.Commit();
          done = true;
          reach = std::max(reach, faults->CallCount(kCutCalls) - start);
        } catch (const EKESTROEngineError&) {
        } catch (const std::runtime_error&) {
        }
        left += FilesIn(folder, ".jnl").empty() && FilesIn(folder, ".jnm").empty() ? 0 : 1;
        // Every later call of the writer fails: it stopped.
        faults->FailCall(OS_CALL_ANY & ~(OS_CALL_CLOSE | OS_CALL_UNLOCK), 1, EIO, true);
      }
      ASSERT_TRUE(faults->PowerCut(random)) << "seed " << cutSeed;
    }
    TLedgerModel after = model;
    qv7test::ApplyToModel(after.Tables[last], later);
    std::vector<std::string> problems;
    std::vector<qv7test::TLedgerTable> tables;
    try {
      TLedgerDatabase db(path, true);
      tables = ReadLedger(db, shape.LaterFlushed ? shape.Tables : last, problems);
    } catch (const std::exception& error) {
      FAIL() << "seed " << cutSeed << ": the open failed: " << error.what();
    }
    ASSERT_TRUE(problems.empty()) << "seed " << cutSeed << ": " << problems.front();
    for (std::size_t i = 0; i < tables.size() && i < last; ++i)
      ASSERT_EQ(tables[i], model.Tables[i]) << "seed " << cutSeed << ": the returned transaction was rolled back in "
                                            << names[i];
    if (shape.LaterFlushed) {
      const bool whole = tables[last] == after.Tables[last];
      ASSERT_TRUE(whole || tables[last] == model.Tables[last])
          << "seed " << cutSeed << ": " << names[last] << " lost the transaction or holds part of the later commit";
      ASSERT_TRUE(whole || !done) << "seed " << cutSeed << ": the later commit returned and is lost";
    }
    returned += done ? 1 : 0;
  }
  std::printf("%s: %d cuts from seed %llu, %d after the later commit returned, %d with a journal beside the tables\n",
              shape.Label, cuts, static_cast<unsigned long long>(seed), returned, left);
  EXPECT_GT(returned, 0);
  EXPECT_LT(returned, cuts);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PowerCutAfterMasterTest,
                         ::testing::Values(TAfterMasterShape{"TwoTablesThenFlushed", 2, true, false},
                                           TAfterMasterShape{"ThreeTablesOverKeptJournalsThenFlushed", 3, true, true},
                                           TAfterMasterShape{"TwoTablesOverKeptJournalsThenUnflushed", 2, false, true},
                                           TAfterMasterShape{"ThreeTablesThenUnflushed", 3, false, false}),
                         [](const auto& info) { return std::string(info.param.Label); });

// A flushed commit of one table ends its journal without flushing that end:
// the table files' flush is its commit point. Here the machine loses every
// write it had not synced just after the commit returned, so the journal is
// found sound, and the table files decide: with every write of the commit
// there it stands; with one file put back to its bytes from before the
// commit (its writes torn away) it is rolled back whole. A reader that
// cannot write says the same of the journal.
struct TEndLostCase {
  const char* Label;
  bool Exclusive;       // its journal kept and written over from commit to commit
  const char* Stale;    // the table file put back to before the commit ("" none)
};

class EndLostTest : public ::testing::TestWithParam<TEndLostCase> {};

// Table Lines0, made in Folder: its journal's name and its files' names.
struct TLinesTable {
  explicit TLinesTable(const TTempDir& folder)
      : Journal(folder.File("Lines0.jnl")),
        Files{folder.File("Lines0.dat"), folder.File("Lines0.idx"), folder.File("Lines0.blb")} {
    TLedgerDatabase(folder.Path().string()).CreateTables(1);
  }
  std::string Journal;
  std::array<std::string, 3> Files;
};

TEST_P(EndLostTest, ASoundJournalLeftByAReturnedCommitRollsBackOnlyWhenTheTableFilesLackItsWrites) {
  const TEndLostCase& param = GetParam();
  TTempDir folder;
  const std::string path = folder.Path().string();
  const TLinesTable table(folder);
  const std::string& journal = table.Journal;
  const std::array<std::string, 3>& files = table.Files;
  TLedgerModel model = ModelAfter(0, 1, Never);
  TLedgerModel before;
  std::string staleBytes;
  const std::string stale = std::string(param.Stale).empty() ? std::string() : folder.File(std::string("Lines0") + param.Stale);
  {
    TFaults faults;
    {
      TLedgerDatabase db(path, true);
      db.Exclusive = param.Exclusive;
      // A shared table keeps its journal from its second commit on.
      for (std::uint32_t k = 1; k <= 3; ++k)
        CommitPlanned(db, k, model);
      before = model;
      if (!stale.empty()) {
        std::ifstream in(stale, std::ios::binary);
        staleBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      CommitPlanned(db, 4, model);
      // The writer stops: nothing more of it reaches the disk.
      faults->FailCall(OS_CALL_ANY & ~(OS_CALL_CLOSE | OS_CALL_UNLOCK), 1, EIO, true);
    }
    ASSERT_TRUE(faults->Crash());
  }
  ASSERT_NE(before.Tables, model.Tables);
  if (!stale.empty()) {
    std::ofstream out(stale, std::ios::binary | std::ios::trunc);
    out.write(staleBytes.data(), static_cast<std::streamsize>(staleBytes.size()));
  }
  TLedgerDatabase fresh(path);
  ASSERT_TRUE(JournalIsHot(fresh.Engine(), journal)) << "the commit's journal was not left sound";
  EXPECT_EQ(JournalIsHot(fresh.Engine(), journal, files), !stale.empty());
  std::vector<std::string> problems;
  const auto tables = ReadLedger(fresh, 1, problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  if (stale.empty())
    EXPECT_EQ(tables, model.Tables) << "a commit that had returned was rolled back";
  else
    EXPECT_EQ(tables, before.Tables) << "a commit whose writes were torn was taken for committed";
  EXPECT_TRUE(FilesIn(folder, ".jnl").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, EndLostTest,
                         ::testing::Values(TEndLostCase{"SharedWhole", false, ""},
                                           TEndLostCase{"ExclusiveWhole", true, ""},
                                           TEndLostCase{"SharedIndexTorn", false, ".idx"},
                                           TEndLostCase{"ExclusiveDataTorn", true, ".dat"},
                                           TEndLostCase{"ExclusiveIndexTorn", true, ".idx"}),
                         [](const auto& info) { return std::string(info.param.Label); });

// The journal's check of the new state must notice any one sector of the
// commit's writes that did not reach the disk: each sector the commit
// changed is put back as it was before (zeros where the file grew, its new
// length kept), alone, and the journal must then roll back; with every
// sector new it must not. A young table grows with the commit; one of a
// hundred lines or more has pages whose changes lie apart.
struct TSectorCase {
  const char* Label;
  std::uint32_t Before;  // commits before the one checked
  std::uint32_t Most;    // the most changes a commit makes
};

class SectorCheckTest : public ::testing::TestWithParam<TSectorCase> {};

TEST_P(SectorCheckTest, EverySectorTheCommitChangedIsCheckedAlone) {
  const TSectorCase& param = GetParam();
  constexpr std::size_t kSector = 512;
  TTempDir folder;
  const TLinesTable table(folder);
  const std::string& journal = table.Journal;
  std::vector<std::string> old;
  TLedgerModel model = ModelAfter(0, 1, Never);
  {
    TFaults faults;
    {
      TLedgerDatabase db(folder.Path().string(), true);
      db.Exclusive = true;
      for (std::uint32_t k = 1; k <= param.Before; ++k)
        CommitPlanned(db, k, model, param.Most);
      old = TableBytes(folder);
      CommitPlanned(db, param.Before + 1, model, param.Most);
      faults->FailCall(OS_CALL_ANY & ~(OS_CALL_CLOSE | OS_CALL_UNLOCK), 1, EIO, true);
    }
    ASSERT_TRUE(faults->Crash());
  }
  const std::vector<std::string> now = TableBytes(folder);
  qv7test::TEngineScope engine;
  ASSERT_TRUE(JournalIsHot(engine.Engine(), journal)) << "the commit's journal was not left sound";
  ASSERT_FALSE(JournalIsHot(engine.Engine(), journal, table.Files)) << "every write is there";
  std::size_t changed = 0;
  for (std::size_t k = 0; k < table.Files.size(); ++k) {
    for (std::size_t at = 0; at < now[k].size(); at += kSector) {
      const std::size_t n = std::min(kSector, now[k].size() - at);
      std::string sector = at < old[k].size() ? old[k].substr(at, n) : std::string();
      sector.resize(n, '\0');
      if (now[k].compare(at, n, sector) == 0)
        continue;
      ++changed;
      std::string torn = now[k];
      torn.replace(at, n, sector);
      Spill(table.Files[k], torn);
      EXPECT_TRUE(JournalIsHot(engine.Engine(), journal, table.Files))
          << "the sector at " << at << " of " << table.Files[k] << " was lost and the commit taken as whole";
      Spill(table.Files[k], now[k]);
    }
  }
  EXPECT_GT(changed, 0u) << "the commit changed nothing";
}

INSTANTIATE_TEST_SUITE_P(Tables, SectorCheckTest,
                         ::testing::Values(TSectorCase{"Growing", 3, kMostChanges}, TSectorCase{"HundredLines", 6, 100}),
                         [](const auto& info) { return std::string(info.param.Label); });

// A writer that flushes nothing, meeting the kept journal of a flushed
// writer whose end is not on the disk yet, puts that end there before it
// deletes the journal and writes the table: else a power cut could bring
// the journal back sound, and with the later writes there it would roll
// the flushed commit back over them. Its commit fails when that flush does.
TEST(EndLostTest, AWriterThatFlushesNothingPutsAnotherWritersUnflushedEndOnTheDiskFirst) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  const std::string journal = folder.File("Lines0.jnl");
  { TLedgerDatabase(path).CreateTables(1); }
  TLedgerModel model = ModelAfter(0, 1, Never);
  TFaults faults;
  TLedgerDatabase flushing(path, true);
  TLedgerDatabase other(path, false);
  other.Cursor(0);
  CommitPlanned(flushing, 1, model);
  CommitPlanned(flushing, 2, model);
  ASSERT_TRUE(JournalExists(journal));
  ASSERT_TRUE(faults->HasUnflushedWrites(journal)) << "the flushed commit flushed its journal's end";
  TLedgerModel lost = model;
  faults->FailCall(OS_CALL_FLUSH, 1, EIO);
  const auto [code, text] = EngineErrorOf([&] { CommitPlanned(other, 3, lost); });
  faults->ClearFailures();
  EXPECT_EQ(code, KESTRO_WRITEERR) << text;
  EXPECT_TRUE(JournalExists(journal)) << "the journal went with its end not on the disk";
  CommitPlanned(other, 4, model);
  EXPECT_FALSE(faults->HasUnflushedWrites(journal));
  other.CloseCursors();
  flushing.CloseCursors();
  TLedgerDatabase fresh(path);
  std::vector<std::string> problems;
  EXPECT_EQ(ReadLedger(fresh, 1, problems).front(), model.Tables[0]);
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// Gives table 0's Name field Size characters through an alter: the records
// are copied into a work table in the session's private folder, which then
// takes the old table's place.
void AlterNameSize(TLedgerDatabase& db, std::uint16_t size) {
  TDataCursor cursor(db.Directory());
  cursor.SetTableName(qv7test::LedgerTableName(0));
  cursor.OpenCursor();
  std::vector<TFieldDefinition> fields;
  for (std::int32_t n = 1; n <= cursor.DataFile().GetFieldCount(); ++n)
    fields.push_back(*cursor.DataFile().GetFieldDefinition(n));
  fields[qv7test::kLineName - 1].Size = size;
  TIndexDefinition indexes[kIndexSlotCount] = {};
  const std::int32_t secondary = cursor.GetSecondaryIndexCount();
  for (std::int32_t i = 0; i <= secondary; ++i)
    indexes[i] = cursor.IndexFile().GetIndexDefinition(static_cast<std::uint8_t>(i));
  indexes[kTextIndexSlot] = cursor.IndexFile().GetIndexDefinition(kTextIndexSlot);
  TAlterTableOptions options;
  options.NoBackup = true;
  options.Table.IndexPageSize = cursor.GetIndexPageSize();
  options.Table.BlobBlockSize = cursor.GetBlobBlockSize();
  cursor.CloseCursor(false);
  cursor.Exclusive = true;
  cursor.AlterTable(options, static_cast<std::int32_t>(fields.size()), fields.data(), secondary, indexes);
}

std::uint16_t NameSize(TLedgerDatabase& db) {
  return db.Cursor(0).DataFile().GetFieldDefinition(qv7test::kLineName)->Size;
}

// An optimize (every even cut) or an alter (every odd one, its work table
// made in another folder) of a table with three indexes and BLOBs, and the
// machine loses power at a random call of it, most often among the last
// ones, where the new files take the old ones' place. Opened again, the
// table is wholly the old one or wholly the new one (the new one when the
// call returned), verifies, and no journal or old file is left of the swap.
TEST(PowerCutSwapTest, ACutAnywhereInAnOptimizeOrAlterLeavesTheTableWhollyOldOrNew) {
  TTempDir folder;
  const std::string path = folder.Path().string();
  const std::string privateFolder = folder.File("private");
  std::filesystem::create_directories(privateFolder);
  TLedgerModel model = ModelAfter(0, 1, Never);
  {
    TLedgerDatabase db(path, true);
    db.CreateTables(1);
    for (std::uint32_t k = 1; k <= 3; ++k) {
      const std::vector<qv7test::TLinePlan> plan = PlanChanges(k, 0, model, model.NextId, false);
      db.Apply(0, plan);
      qv7test::ApplyToModel(model.Tables[0], plan);
    }
  }
  // How many calls a swap makes, from one of each kind.
  std::uint64_t reach = 0;
  {
    TFaults faults;
    TLedgerDatabase db(path, true);
    db.SpillTo(privateFolder);
    for (std::uint16_t size : {24, 20}) {
      const std::uint64_t start = faults->CallCount(kCutCalls);
      AlterNameSize(db, size);
      TDataCursor cursor(db.Directory());
      cursor.SetTableName(qv7test::LedgerTableName(0));
      cursor.Exclusive = true;
      cursor.OptimizeTable("ByName", true, false);
      reach = std::max(reach, (faults->CallCount(kCutCalls) - start) / 2);
    }
  }
  const int cuts = PowerCutCount();
  const std::uint64_t seed = PowerCutSeed();
  int returned = 0;
  int swapsLeft = 0;
  std::uint16_t size = 20;
  for (int c = 0; c < cuts; ++c) {
    const std::uint64_t cutSeed = seed + static_cast<std::uint64_t>(c);
    std::mt19937_64 random(cutSeed);
    const bool alter = c % 2 == 1;
    const std::uint16_t wanted = alter ? (size == 20 ? 24 : 20) : size;
    bool done = false;
    {
      TFaults faults;
      faults->TrackPowerCuts();
      {
        TLedgerDatabase db(path, true);
        db.SpillTo(privateFolder);
        const std::uint64_t tail = std::min<std::uint64_t>(reach - 1, 40);
        const std::uint64_t at = random() % 2 == 0 ? reach - random() % tail : 1 + random() % (reach + reach / 4);
        const std::uint64_t start = faults->CallCount(kCutCalls);
        try {
          faults->FailCall(kCutCalls, at, EIO, true);
          if (alter) {
            AlterNameSize(db, wanted);
          } else {
            TDataCursor cursor(db.Directory());
            cursor.SetTableName(qv7test::LedgerTableName(0));
            cursor.Exclusive = true;
            cursor.OptimizeTable("ByName", true, false);
          }
          done = true;
          reach = std::max(reach, faults->CallCount(kCutCalls) - start);
        } catch (const EKESTROEngineError&) {
        }
        faults->FailCall(OS_CALL_ANY & ~(OS_CALL_CLOSE | OS_CALL_UNLOCK), 1, EIO, true);
      }
      ASSERT_TRUE(faults->PowerCut(random)) << "seed " << cutSeed;
    }
    swapsLeft += FilesIn(folder, ".jsw").empty() ? 0 : 1;
    std::vector<std::string> problems;
    std::vector<qv7test::TLedgerTable> tables;
    std::uint16_t now = 0;
    try {
      TLedgerDatabase db(path, true);
      tables = ReadLedger(db, 1, problems);
      now = NameSize(db);
    } catch (const std::exception& error) {
      FAIL() << "seed " << cutSeed << ": the open failed: " << error.what();
    }
    ASSERT_TRUE(problems.empty()) << "seed " << cutSeed << ": " << problems.front();
    ASSERT_EQ(tables, model.Tables) << "seed " << cutSeed;
    ASSERT_TRUE(now == wanted || (!done && now == size)) << "seed " << cutSeed << ": Name holds " << now;
    for (const char* extension : {".jsw", ".dbk", ".ibk", ".bbk"})
      ASSERT_TRUE(FilesIn(folder, extension).empty()) << "seed " << cutSeed << ": " << FilesIn(folder, extension).front();
    ASSERT_FALSE(std::filesystem::exists(folder.File(qv7test::LedgerTableName(0) + ".jnl"))) << "seed " << cutSeed;
    returned += done ? 1 : 0;
    size = now;
  }
  std::printf("Swaps: %d cuts from seed %llu, %d after the swap returned, %d left a swap journal\n", cuts,
              static_cast<unsigned long long>(seed), returned, swapsLeft);
  EXPECT_GT(returned, 0);
  EXPECT_LT(returned, cuts);
  EXPECT_GT(swapsLeft, 0);
}

}  // namespace
}  // namespace kestro
