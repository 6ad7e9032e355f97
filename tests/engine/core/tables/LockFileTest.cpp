// The lock file and the slot locks: the file's format and growth, its
// creation race and damaged counts, the exact byte ranges (probed from a
// handle of their own), the retry rules, and exclusion between two sessions
// of this process and between two processes.
#include "engine/core/tables/LockFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::CodeOf;
using qv7test::ReadRawLockFile;
using qv7test::TChildProcess;
using qv7test::TLockProbe;
using qv7test::TSessionDirectory;

// Entries of a directory, hidden ones included.
size_t FileCount(const std::filesystem::path& path) {
  size_t count = 0;
  for (auto it = std::filesystem::directory_iterator(path); it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

void Touch(const std::string& name) { ASSERT_TRUE(qv7test::WriteWholeFile(name, {1, 2, 3})); }

class LockFileTest : public ::testing::TestWithParam<bool> {
protected:
  LockFileTest() : engine(false) {
    engine->Settings.LargeFileSupport = GetParam();
    // Short retries keep the refusals quick; the rules are the same.
    engine->Settings.TableReadLockRetryCount = 3;
    engine->Settings.TableReadLockWaitTime = 1;
    engine->Settings.TableWriteLockRetryCount = 3;
    engine->Settings.TableWriteLockWaitTime = 1;
    engine->Settings.TableTransLockRetryCount = 3;
    engine->Settings.TableTransLockWaitTime = 1;
    engine->Activate(engine->Settings.LockFileName);
  }
  std::string LockName() const { return dir.File("kestro.lck"); }
  const TLockLayout& Layout() { return engine->LockLayout(); }

  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
};

INSTANTIATE_TEST_SUITE_P(Layouts, LockFileTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "LargeFiles" : "SmallFiles"; });

TEST_P(LockFileTest, MissingLockFileIsMadeWithTheTablesInListingOrder) {
  for (const char* name : {"Customer.dat", "accounts.dat", "notes.txt", "Vendor.DAT"})
    Touch(dir.File(name));
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  ASSERT_FALSE(session.Locks.LockingDisabled());
  ASSERT_EQ(session.Locks.SlotCount(), 3u);
  EXPECT_EQ(session.Locks.SlotAt(0)->GetTableName(), "accounts");
  EXPECT_EQ(session.Locks.SlotAt(2)->SlotNumber(), 3);

  // Byte for byte: counter 1, N = 4 + sum(1 + length), the names.
  const std::vector<uint8_t> expected = qv7test::LockFileBytes(1, {"accounts", "Customer", "Vendor"}, 4 + 9 + 9 + 7);
  EXPECT_EQ(qv7test::ReadWholeFile(LockName()), expected);
  // Nothing of the temporary file it was written under is left.
  EXPECT_EQ(FileCount(dir.Path()), 5u);
}

TEST_P(LockFileTest, SlotsGrowAndAnotherSessionSeesThemThroughTheCounter) {
  TSessionDirectory a(engine.Engine(), dir.Path().string());
  TSessionDirectory b(engine.Engine(), dir.Path().string());
  EXPECT_EQ(a.Locks.CachedCounter(), 1);
  TDataTableLocks* orders = a.Locks.GetTableLocks("Orders");
  EXPECT_EQ(orders->SlotNumber(), 1);
  EXPECT_EQ(a.Locks.GetTableLocks("ORDERS"), orders);  // names ignore case
  TDataTableLocks* items = b.Locks.GetTableLocks("Items");
  EXPECT_EQ(items->SlotNumber(), 2);  // b read a's slot first
  EXPECT_EQ(b.Locks.SlotAt(0)->GetTableName(), "Orders");
  EXPECT_EQ(a.Locks.GetTableLocks("items")->SlotNumber(), 2);

  qv7test::TRawLockFile raw = ReadRawLockFile(LockName());
  EXPECT_EQ(raw.Counter, 3);
  EXPECT_EQ(raw.Names, (std::vector<std::string>{"Orders", "Items"}));

  // An unchanged counter reads nothing more: a name slipped in behind the
  // counter's back stays unseen until the counter moves.
  ASSERT_TRUE(qv7test::WriteWholeFile(LockName(), qv7test::LockFileBytes(3, {"Orders", "Items", "Ghost"})));
  a.Locks.ReadLockFile();
  EXPECT_EQ(a.Locks.SlotCount(), 2u);
  ASSERT_TRUE(qv7test::WriteWholeFile(LockName(), qv7test::LockFileBytes(4, {"Orders", "Items", "Ghost"})));
  a.Locks.ReadLockFile();
  EXPECT_EQ(a.Locks.SlotCount(), 3u);
}

TEST_P(LockFileTest, SlotLimitAndCounterWrap) {
  std::vector<std::string> names;
  for (int i = 1; i < 4096; ++i)
    names.push_back(std::string("T").append(std::to_string(i)));
  ASSERT_TRUE(qv7test::WriteWholeFile(LockName(), qv7test::LockFileBytes(2147483647, names)));
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  ASSERT_EQ(session.Locks.SlotCount(), 4095u);

  EXPECT_EQ(session.Locks.GetTableLocks("Last")->SlotNumber(), 4096);
  EXPECT_EQ(ReadRawLockFile(LockName()).Counter, 1);  // 2,147,483,647 is followed by 1
  const std::vector<uint8_t> before = qv7test::ReadWholeFile(LockName());
  EXPECT_EQ(CodeOf([&] { session.Locks.GetTableLocks("OneTooMany"); }), KESTRO_DATABASEFULL);
  EXPECT_EQ(qv7test::ReadWholeFile(LockName()), before);
  EXPECT_EQ(session.Locks.SlotCount(), 4096u);
  // The failure let go of the lock-file write lock.
  TLockProbe probe(LockName());
  EXPECT_TRUE(probe.Free(Layout().LockFileAccessOffset, 65535));
}

TEST_P(LockFileTest, DamagedCountsAreBoundedByTheFileAndTheSlotLimit) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t slots;
  };
  std::vector<uint8_t> cut = qv7test::LockFileBytes(7, {"Alpha", "Beta"});
  cut.resize(cut.size() - 2);  // the last name is cut short
  std::vector<std::string> many(5000, "x");
  std::vector<std::string> longNames(5000, std::string(255, 'n'));
  const Case cases[] = {
      {"count far beyond the file", qv7test::LockFileBytes(5, {"Alpha", "Beta"}, 0x7FFFFFF0), 2},
      {"negative count", qv7test::LockFileBytes(5, {"Alpha"}, -100), 0},
      {"count below its own width", qv7test::LockFileBytes(5, {"Alpha"}, 2), 0},
      {"count shorter than the names", qv7test::LockFileBytes(5, {"Alpha", "Beta"}, 4 + 6), 1},
      {"last name cut", cut, 1},
      {"more names than slots", qv7test::LockFileBytes(5, many), 4096},
      {"more name bytes than the slots can use", qv7test::LockFileBytes(5, longNames), 4096},
  };
  // The reader asks for no more than the file holds after its header, nor
  // more than the longest names of all slots fill.
  const size_t slotBytes = 4096 * 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(qv7test::WriteWholeFile(LockName(), c.bytes));
    TFaultFileLayer layer;
    TScopedOSFileLayer installed(layer);
    TSessionDirectory session(engine.Engine(), dir.Path().string());
    EXPECT_FALSE(session.Locks.LockingDisabled());
    EXPECT_EQ(session.Locks.SlotCount(), c.slots);
    EXPECT_LE(size_t(layer.LargestRead()), std::min(c.bytes.size() - 8, slotBytes));
  }
}

TEST_P(LockFileTest, RandomlyDamagedLockFilesNeverCrashTheReader) {
  std::mt19937 random(12345);
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i)
    names.push_back(std::string("Table").append(std::to_string(i)));
  const std::vector<uint8_t> good = qv7test::LockFileBytes(1, names);
  ASSERT_TRUE(qv7test::WriteWholeFile(LockName(), good));
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes = good;
    bytes.resize(8 + random() % (good.size() - 7));
    for (int flips = 1 + random() % 6; flips > 0; --flips)
      bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    bytes[0] = static_cast<uint8_t>(round + 2);  // the counter always moves
    bytes[1] = static_cast<uint8_t>((round + 2) >> 8);
    ASSERT_TRUE(qv7test::WriteWholeFile(LockName(), bytes));
    session.Locks.ClearSlots();
    session.Locks.ReadLockFile();
    ASSERT_LE(session.Locks.SlotCount(), 4096u);
  }
}

TEST_P(LockFileTest, LockFileAccessRangesSitWhereTheLayoutSays) {
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  TLockProbe probe(LockName());
  ASSERT_TRUE(probe.IsOpen());
  const uint64_t L = Layout().LockFileAccessOffset;
  EXPECT_EQ(L, GetParam() ? 0x7FFFFFFFFFFF0000ull : 0xFFFF0000ull);

  session.Locks.LockFileWriteLock();
  EXPECT_FALSE(probe.Free(L));
  EXPECT_FALSE(probe.Free(L + 65534));
  EXPECT_TRUE(probe.Free(L - 1));
  if (!GetParam()) {
    EXPECT_TRUE(probe.Free(L + 65535));  // with large files that is the top offset itself
  }
  session.Locks.LockFileWriteUnlock();
  EXPECT_TRUE(probe.Free(L, 65535));

  // A read lock takes one byte of the range, and other readers pass beside it.
  session.Locks.LockFileReadLock();
  EXPECT_FALSE(probe.Free(L, 65535));
  TSessionDirectory other(engine.Engine(), dir.Path().string());
  other.Locks.LockFileReadLock();
  other.Locks.LockFileReadUnlock();
  session.Locks.LockFileReadUnlock();
  EXPECT_TRUE(probe.Free(L, 65535));
}

TEST_P(LockFileTest, SlotRangesSitWhereTheLayoutSays) {
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  TDataTableLocks* first = session.Locks.GetTableLocks("First");
  TDataTableLocks* second = session.Locks.GetTableLocks("Second");
  TLockProbe probe(LockName());
  const uint64_t L = Layout().LockFileAccessOffset;
  const uint64_t R = L - 4096;
  // The values the layout gives for slot 1.
  EXPECT_EQ(R - 65535, GetParam() ? 0x7FFFFFFFFFFDF001ull : 0xFFFDF001ull);
  EXPECT_EQ(L - 4096, GetParam() ? 0x7FFFFFFFFFFEF000ull : 0xFFFEF000ull);

  // Transaction bytes: L - s.
  EXPECT_TRUE(second->TransLock());
  EXPECT_FALSE(probe.Free(L - 2));
  EXPECT_TRUE(probe.Free(L - 1));
  EXPECT_TRUE(probe.Free(L - 3));
  EXPECT_FALSE(second->TransLock());  // held already
  second->TransUnlock();
  EXPECT_TRUE(probe.Free(L - 2));

  // Write lock of slot 1: the trans byte and R - 65535 .. R - 1.
  EXPECT_TRUE(first->WriteLock(true));
  EXPECT_EQ(first->LockState(), lsWriteLocked | lsTransLocked);
  EXPECT_FALSE(probe.Free(L - 1));
  EXPECT_FALSE(probe.Free(R - 65535));
  EXPECT_FALSE(probe.Free(R - 1));
  EXPECT_TRUE(probe.Free(R));
  EXPECT_TRUE(probe.Free(R - 65536));  // slot 2's last byte
  first->WriteUnlock(true);
  EXPECT_EQ(first->LockState(), 0);
  EXPECT_TRUE(probe.Free(L - 1));
  EXPECT_TRUE(probe.Free(R - 65535, 65535));

  // Read lock of slot 2: one byte, range start + ReadLockByte - 1.
  EXPECT_TRUE(second->ReadLock());
  const uint64_t start2 = R - 2 * 65535;
  EXPECT_GE(second->ReadLockByte(), 1);
  EXPECT_LE(second->ReadLockByte(), 65534);
  EXPECT_FALSE(probe.Free(start2 + second->ReadLockByte() - 1));
  EXPECT_TRUE(probe.Free(start2 + second->ReadLockByte()));
  EXPECT_FALSE(second->ReadLock());  // held already: nothing taken
  second->ReadUnlock();
  EXPECT_TRUE(probe.Free(start2, 65535));

  // All transaction bytes, all table ranges.
  session.Locks.TransLockAll();
  EXPECT_TRUE(first->LockState() & lsTransLocked);
  EXPECT_FALSE(probe.Free(L - 4096));
  EXPECT_FALSE(probe.Free(L - 1));
  EXPECT_TRUE(probe.Free(L - 4097));
  EXPECT_TRUE(probe.Free(L));
  session.Locks.WriteLockAll();
  EXPECT_TRUE(second->LockState() & lsWriteLocked);
  EXPECT_FALSE(probe.Free(R - 4096ull * 65535));
  EXPECT_FALSE(probe.Free(R - 1));
  EXPECT_TRUE(probe.Free(R - 4096ull * 65535 - 1));
  session.Locks.WriteUnlockAll();
  session.Locks.TransUnlockAll();
  EXPECT_EQ(first->LockState(), 0);
  EXPECT_EQ(second->LockState(), 0);
  EXPECT_TRUE(probe.Free(R - 4096ull * 65535, 4096ull * 65535 + 4096 + 65535));
}

TEST_P(LockFileTest, TwoSessionsOfOneProcessExcludeEachOther) {
  TSessionDirectory a(engine.Engine(), dir.Path().string());
  TSessionDirectory b(engine.Engine(), dir.Path().string());
  TDataTableLocks* mine = a.Locks.GetTableLocks("Ledger");
  TDataTableLocks* theirs = b.Locks.GetTableLocks("Ledger");
  ASSERT_NE(mine, theirs);
  ASSERT_EQ(mine->SlotNumber(), theirs->SlotNumber());

  // Readers share; a writer waits for them and then excludes them.
  EXPECT_TRUE(mine->ReadLock());
  EXPECT_TRUE(theirs->ReadLock());
  EXPECT_EQ(CodeOf([&] { mine->WriteLock(true); }), KESTRO_WRITELOCK);
  EXPECT_EQ(mine->LockState(), lsReadLocked);  // the trans byte went back
  theirs->ReadUnlock();
  mine->ReadUnlock();
  EXPECT_TRUE(mine->WriteLock(true));
  EXPECT_EQ(CodeOf([&] { theirs->ReadLock(); }), KESTRO_READLOCK);
  EXPECT_EQ(theirs->LockState(), 0);
  mine->WriteUnlock(true);

  // A transaction byte held by one keeps the other's writers out.
  EXPECT_TRUE(mine->TransLock());
  EXPECT_EQ(CodeOf([&] { theirs->WriteLock(true); }), KESTRO_WRITELOCK);
  EXPECT_EQ(theirs->LockState(), 0);
  EXPECT_EQ(CodeOf([&] { b.Locks.TransLockAll(); }), KESTRO_TRANSLOCK);
  // Inside its transaction the holder writes without the byte again.
  EXPECT_FALSE(mine->WriteLock(false));
  EXPECT_EQ(CodeOf([&] { b.Locks.WriteLockAll(); }), KESTRO_TRANSLOCK);
  mine->WriteUnlock(false);
  EXPECT_EQ(mine->LockState(), lsTransLocked);
  mine->TransUnlock();
  EXPECT_TRUE(theirs->WriteLock(true));
  theirs->WriteUnlock(true);
}

TEST_P(LockFileTest, ReadersThatDrawATakenByteDrawAgain) {
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  TDataTableLocks* slot = session.Locks.GetTableLocks("Shared");
  const uint64_t start = Layout().TableRangeOffset(1);
  // Another process holds the lower half of the range: every draw there
  // fails and the reader must draw again until it lands above.
  TLockProbe other(LockName());
  ASSERT_TRUE(other.Hold(start, 32767));
  engine->Settings.TableReadLockRetryCount = 200;
  engine->Settings.TableReadLockWaitTime = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(slot->ReadLock());
    EXPECT_GT(slot->ReadLockByte(), 32767);
    slot->ReadUnlock();
  }
  other.Release(start, 32767);
}

TEST_P(LockFileTest, RetriesGiveUpAfterCountPlusOneTries) {
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  TLockProbe other(LockName());
  ASSERT_TRUE(other.Hold(5000, 1));
  for (uint32_t retries : {0u, 4u}) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.Locks.LockRange(5000, 1, retries, 20));
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    // c retries wait c times.
    EXPECT_GE(elapsed, std::chrono::milliseconds(20 * retries));
    EXPECT_LT(elapsed, std::chrono::milliseconds(20 * retries + 500));
  }
  other.Release(5000, 1);
  EXPECT_TRUE(session.Locks.LockRange(5000, 1, 0, 0));
  EXPECT_TRUE(session.Locks.UnlockRange(5000, 1));
  EXPECT_FALSE(session.Locks.UnlockRange(5000, 1));  // not held
}

TEST_P(LockFileTest, ReadOnlyLockFileDisablesLocking) {
  Touch(dir.File("Ledger.dat"));
  { TSessionDirectory first(engine.Engine(), dir.Path().string()); }
  const std::vector<uint8_t> before = qv7test::ReadWholeFile(LockName());
  TLockProbe probe(LockName());
  ASSERT_EQ(chmod(LockName().c_str(), 0444), 0);
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  EXPECT_TRUE(session.Locks.LockingDisabled());
  TDataTableLocks* slot = session.Locks.GetTableLocks("NewTable");
  EXPECT_TRUE(slot->ReadLock());
  EXPECT_TRUE(slot->WriteLock(true));
  session.Locks.TransLockAll();
  session.Locks.WriteLockAll();
  // Nothing reached the OS and nothing was written.
  EXPECT_TRUE(probe.Free(Layout().AllTableRangesOffset(), Layout().AllTableRangesLength));
  EXPECT_EQ(qv7test::ReadWholeFile(LockName()), before);
  chmod(LockName().c_str(), 0644);
}

TEST_P(LockFileTest, UncreatableLockFileDisablesLocking) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  faults.FailCall(OS_CALL_CREATE, 1, EACCES, true);
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  EXPECT_TRUE(session.Locks.LockingDisabled());
  EXPECT_FALSE(session.Locks.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(LockName()));
}

// A file layer that lets another "process" rename its lock file into place
// just before this one's rename.
class TRaceLayer final : public TOSFileLayer {
public:
  TRaceLayer(std::string winner, std::string target) : winner_(std::move(winner)), target_(std::move(target)) {}
  TOSHandle Open(const std::string& f, const TOSOpen& how) override { return inner_.Open(f, how); }
  TOSHandle Create(const std::string& f, bool t, bool h) override { return inner_.Create(f, t, h); }
  bool Close(TOSHandle h) override { return inner_.Close(h); }
  bool Delete(const std::string& f) override { return inner_.Delete(f); }
  bool Rename(const std::string& from, const std::string& to) override {
    if (to == target_ && !winner_.empty()) {
      inner_.Rename(winner_, target_);
      winner_.clear();
    }
    return inner_.Rename(from, to);
  }
  int64_t Seek(TOSHandle h, int m, int64_t d) override { return inner_.Seek(h, m, d); }
  int32_t Read(TOSHandle h, void* b, int32_t c) override { return inner_.Read(h, b, c); }
  int32_t Write(TOSHandle h, const void* b, int32_t c) override { return inner_.Write(h, b, c); }
  bool Truncate(TOSHandle h) override { return inner_.Truncate(h); }
  bool Flush(TOSHandle h) override { return inner_.Flush(h); }
  bool SyncDirectory(const std::string& d) override { return inner_.SyncDirectory(d); }
  bool LockRange(TOSHandle h, int64_t o, int64_t l) override { return inner_.LockRange(h, o, l); }
  bool UnlockRange(TOSHandle h, int64_t o, int64_t l) override { return inner_.UnlockRange(h, o, l); }

private:
  TOSFileLayer& inner_ = OSFileLayer();
  std::string winner_;
  std::string target_;
};

TEST_P(LockFileTest, LosingTheCreationRaceOpensTheWinnersFile) {
  Touch(dir.File("Mine.dat"));
  ASSERT_TRUE(qv7test::WriteWholeFile(dir.File("winner.tmp"), qv7test::LockFileBytes(9, {"Theirs"})));
  TRaceLayer race(dir.File("winner.tmp"), LockName());
  TScopedOSFileLayer installed(race);
  TSessionDirectory session(engine.Engine(), dir.Path().string());
  ASSERT_FALSE(session.Locks.LockingDisabled());
  ASSERT_EQ(session.Locks.SlotCount(), 1u);
  EXPECT_EQ(session.Locks.SlotAt(0)->GetTableName(), "Theirs");
  EXPECT_EQ(session.Locks.CachedCounter(), 9);
  EXPECT_EQ(qv7test::ReadWholeFile(LockName()), qv7test::LockFileBytes(9, {"Theirs"}));
  // The loser's temporary file is gone.
  EXPECT_EQ(FileCount(dir.Path()), 2u);
}

TEST_P(LockFileTest, InMemoryDatabaseKeepsItsLockFileInMemory) {
  TSessionDirectory a(engine.Engine(), "Memory");
  TSessionDirectory b(engine.Engine(), "Memory");
  EXPECT_FALSE(a.Locks.LockingDisabled());
  EXPECT_TRUE(engine->FileExists("kestro.lck", true));
  EXPECT_EQ(a.Locks.GetTableLocks("Scratch")->SlotNumber(), 1);
  TDataTableLocks* mine = a.Locks.GetTableLocks("Scratch");
  TDataTableLocks* theirs = b.Locks.GetTableLocks("scratch");
  EXPECT_EQ(theirs->SlotNumber(), 1);
  EXPECT_TRUE(mine->WriteLock(true));
  EXPECT_EQ(CodeOf([&] { theirs->ReadLock(); }), KESTRO_READLOCK);
  mine->WriteUnlock(true);
  EXPECT_TRUE(theirs->ReadLock());
  theirs->ReadUnlock();
}

// --- Between processes ---------------------------------------------------

TEST_P(LockFileTest, AnotherProcessesWriteLockRefusesReadersUntilItDies) {
  const std::string path = dir.Path().string();
  const bool large = GetParam();
  {
    TSessionDirectory setup(engine.Engine(), path);
    setup.Locks.GetTableLocks("Journal");
  }
  TChildProcess holder([path, large] {
    TDataEngine& child = qv7test::ChildEngine(large);
    auto* session = new TSessionDirectory(child, path);
    return session->Locks.GetTableLocks("Journal")->WriteLock(true) ? 'W' : 'F';
  });
  ASSERT_EQ(holder.Answer(), 'W');
  TSessionDirectory session(engine.Engine(), path);
  TDataTableLocks* slot = session.Locks.GetTableLocks("JOURNAL");
  EXPECT_EQ(CodeOf([&] { slot->ReadLock(); }), KESTRO_READLOCK);
  EXPECT_EQ(CodeOf([&] { slot->TransLock(); }), KESTRO_TRANSLOCK);
  EXPECT_EQ(slot->LockState(), 0);
  holder.Kill();
  EXPECT_TRUE(slot->ReadLock());
  slot->ReadUnlock();
  EXPECT_TRUE(slot->TransLock());
  slot->TransUnlock();
}

TEST_P(LockFileTest, ATableAddedByAnotherProcessIsSeenOnTheNextLookUp) {
  const std::string path = dir.Path().string();
  const bool large = GetParam();
  TSessionDirectory session(engine.Engine(), path);
  EXPECT_EQ(session.Locks.GetTableLocks("Mine")->SlotNumber(), 1);
  const char answer = qv7test::AskChild([path, large] {
    TDataEngine& child = qv7test::ChildEngine(large);
    TSessionDirectory other(child, path);
    return other.Locks.GetTableLocks("Theirs")->SlotNumber() == 2 ? 'A' : 'F';
  });
  ASSERT_EQ(answer, 'A');
  EXPECT_EQ(session.Locks.GetTableLocks("Next")->SlotNumber(), 3);
  EXPECT_EQ(session.Locks.SlotAt(1)->GetTableName(), "Theirs");
  EXPECT_EQ(ReadRawLockFile(LockName()).Names, (std::vector<std::string>{"Mine", "Theirs", "Next"}));
}


// A process that gives the transaction lock back and takes it again at once
// pauses after a run of re-takes; a pause nobody used doubles the run, a
// lost first try shortens it again, and a late take is no re-take.
TEST(LockTurnsTest, ReTakesPauseAfterARunThatGrowsWhileNobodyComesIn) {
  constexpr std::int64_t kMs = 1000000;
  TLockTurns turns;
  std::int64_t now = 0;
  // Lock, release and lock again 0.1 ms later; the pauses asked on the way.
  auto cycle = [&](std::uint32_t waitMs, bool firstTryFailed) {
    const std::int64_t pause = turns.PauseBeforeLock(now, waitMs);
    turns.Locked(firstTryFailed);
    now += kMs / 10;
    turns.Released(now);
    now += kMs / 10;
    return pause;
  };
  EXPECT_EQ(cycle(1, false), 0) << "the first take follows no release";
  auto pausesIn = [&](int cycles, bool firstTryFailed) {
    std::vector<int> at;
    for (int i = 1; i <= cycles; ++i)
      if (std::int64_t pause = cycle(1, firstTryFailed); pause > 0) {
        EXPECT_EQ(pause, 1500) << "longer than a waiter's wait of 1 ms";
        at.push_back(i);
      }
    return at;
  };
  EXPECT_EQ(pausesIn(8 + 16 + 32, false), (std::vector<int>{8, 8 + 16, 8 + 16 + 32}));
  EXPECT_EQ(turns.RunLength(), 64u);
  // Another process came in: the next pause comes after the first run again.
  cycle(1, true);
  EXPECT_EQ(turns.RunLength(), TLockTurns::kFirstRun);
  EXPECT_EQ(pausesIn(8, false), (std::vector<int>{7})) << "the lost try was the run's first re-take";
  // Taken again only after a waiter's wait: the run starts over.
  for (int i = 0; i < 5; ++i)
    cycle(1, false);
  now += 2 * kMs;
  EXPECT_EQ(turns.PauseBeforeLock(now, 1), 0);
  turns.Locked(false);
  turns.Released(now);
  EXPECT_EQ(pausesIn(16, false), (std::vector<int>{16})) << "16 re-takes from the late one";
  // No wait between tries: nobody to give way to.
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(cycle(0, false), 0);
  // The run stops growing.
  for (int i = 0; i < 5000; ++i)
    cycle(1, false);
  EXPECT_EQ(turns.RunLength(), TLockTurns::kLongestRun);
}

}  // namespace
}  // namespace kestro
