// Several processes on one table, each through its own engine (forked
// children): a table lock keeps every other writer out until it is released
// and the writer that waited sees the holder's records before it writes (an
// optimistic post of a record the holder changed gets 8708, not a lost
// update); a walk of each index while other processes append and delete
// returns every row at most once and every row that lived throughout; and a
// seeded mix of appends, modifies, deletes, transactions and table-lock
// edits by four processes loses no record and no update and leaves every
// index sound.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/engine/core/cursor/EditingTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kestro {
namespace {

using namespace qv7test;
using Clock = std::chrono::steady_clock;

// Waits (bounded) until File exists.
bool WaitForFile(const std::string& file) {
  for (int i = 0; i < 2000; ++i) {
    if (std::ifstream(file).good())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void Touch(const std::string& file) { std::ofstream(file) << "1"; }

// A file layer that hands every call to the one beneath it; the test
// layers below override the calls they watch.
class TForwardingLayer : public TOSFileLayer {
public:
  TOSHandle Open(const std::string& fileName, const TOSOpen& how) override { return inner_.Open(fileName, how); }
  TOSHandle Create(const std::string& fileName, bool temporary, bool hidden) override {
    return inner_.Create(fileName, temporary, hidden);
  }
  bool Close(TOSHandle handle) override { return inner_.Close(handle); }
  bool Delete(const std::string& fileName) override { return inner_.Delete(fileName); }
  bool SyncDirectory(const std::string& directory) override { return inner_.SyncDirectory(directory); }
  bool Rename(const std::string& oldName, const std::string& newName) override {
    return inner_.Rename(oldName, newName);
  }
  std::int64_t Seek(TOSHandle handle, int moveMethod, std::int64_t distance) override {
    return inner_.Seek(handle, moveMethod, distance);
  }
  std::int32_t Read(TOSHandle handle, void* buffer, std::int32_t count) override {
    return inner_.Read(handle, buffer, count);
  }
  std::int32_t ReadAt(TOSHandle handle, void* buffer, std::int32_t count, std::int64_t offset) override {
    return inner_.ReadAt(handle, buffer, count, offset);
  }
  void ReadMany(TOSHandle handle, TOSRead* reads, std::int32_t count) override {
    inner_.ReadMany(handle, reads, count);
  }
  std::int32_t Write(TOSHandle handle, const void* buffer, std::int32_t count) override {
    return inner_.Write(handle, buffer, count);
  }
  bool WriteMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) override {
    return inner_.WriteMany(handle, writes, count);
  }
  bool Truncate(TOSHandle handle) override { return inner_.Truncate(handle); }
  bool Flush(TOSHandle handle) override { return inner_.Flush(handle); }
  bool LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    return inner_.LockRange(handle, offset, length);
  }
  bool UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    return inner_.UnlockRange(handle, offset, length);
  }

protected:
  TOSFileLayer& inner_ = OSFileLayer();
};

// The file layer a child puts in front of its own: it makes File the first
// time a lock is refused, so that the parent knows the child has begun to
// wait for a lock the parent holds.
class TLockRefusalSignal final : public TForwardingLayer {
public:
  explicit TLockRefusalSignal(std::string file) : file_(std::move(file)) {}

  bool LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    const bool locked = inner_.LockRange(handle, offset, length);
    if (!locked && !signalled_) {
      signalled_ = true;
      Touch(file_);
    }
    return locked;
  }

private:
  std::string file_;
  bool signalled_ = false;
};

// Runs Hook once, at the first lock given back after a journal file was
// opened and closed: the moment a reader's look at another writer's journal
// has let go of the table and not yet read-locked it again.
class TAfterJournalLook final : public TForwardingLayer {
public:
  explicit TAfterJournalLook(std::function<void()> hook) : hook_(std::move(hook)) {}

  TOSHandle Open(const std::string& fileName, const TOSOpen& how) override {
    const TOSHandle handle = inner_.Open(fileName, how);
    if (hook_ && fileName.size() > 4 && fileName.compare(fileName.size() - 4, 4, ".jnl") == 0)
      journal_ = handle;
    return handle;
  }
  bool Close(TOSHandle handle) override {
    if (journal_ && handle == *journal_) {
      journal_.reset();
      looked_ = true;
    }
    return inner_.Close(handle);
  }
  bool UnlockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    const bool unlocked = inner_.UnlockRange(handle, offset, length);
    if (looked_ && hook_) {
      auto hook = std::move(hook_);
      hook_ = nullptr;
      hook();
    }
    return unlocked;
  }

private:
  std::function<void()> hook_;
  std::optional<TOSHandle> journal_;
  bool looked_ = false;
};

// Prefix followed by the numbers, each after a separator ("P1A7", "P0T3_2").
std::string CodeOf(const char* prefix, int a, char separator = 0, int b = -1, char separator2 = 0, int c = -1) {
  char code[32];
  if (c >= 0)
    std::snprintf(code, sizeof code, "%s%d%c%d%c%d", prefix, a, separator, b, separator2, c);
  else if (b >= 0)
    std::snprintf(code, sizeof code, "%s%d%c%d", prefix, a, separator, b);
  else
    std::snprintf(code, sizeof code, "%s%d", prefix, a);
  return code;
}

// The lock waits of a child: long enough that a writer outlasts a short
// table lock, short enough that a stuck one fails within the test.
struct TChildWaits {
  std::uint32_t WriteRetries = 2000;  // 1 ms apart
  std::uint8_t RecordRetries = 40;    // LockWaitTime apart
  std::uint16_t RecordWait = 5;
};

// A cursor on Items of a child's own engine; it lives until the child exits.
TDataCursor& ChildCursor(const std::string& path, const TChildWaits& waits = {}) {
  TDataEngine& engine = ChildEngine(false);
  TEngineSettings& s = engine.Settings;
  s.TableReadLockRetryCount = s.TableWriteLockRetryCount = s.TableTransLockRetryCount = waits.WriteRetries;
  s.TableReadLockWaitTime = s.TableWriteLockWaitTime = s.TableTransLockWaitTime = 1;
  TDataSession* session = engine.CreateSession();
  session->SetLockRetryCount(waits.RecordRetries);
  session->SetLockWaitTime(waits.RecordWait);
  TDataDirectory* directory = session->OpenDataDirectory("Company", path, false);
  auto* cursor = new TDataCursor(*directory);
  cursor->SetTableName("Items");
  cursor->OpenCursor();
  return *cursor;
}

// Moves Cursor onto the record with Code (primary index); false when none.
bool FindCode(TDataCursor& cursor, const std::string& code) {
  cursor.SetIndexNumber(kPrimary);
  std::vector<std::uint8_t> values = ItemRecord(cursor, {code, "", 0});
  std::vector<std::uint8_t> found = cursor.NewRecordBuffer();
  return cursor.FindExactKey(values.data(), found.data());
}

class SharedTableTest : public ::testing::Test {
protected:
  SharedTableTest() {
    auto cursor = db.Open();
    for (int i = 0; i < kLasting; ++i)
      AppendItem(*cursor, {LastingCode(i), CodeOf("lasting ", i % 7), i % 50});
  }

  static std::string LastingCode(int i) {
    char code[16];
    std::snprintf(code, sizeof code, "K%03d", i);
    return code;
  }

  // A writer in another process that keeps its journal file, having
  // committed twice ("B1", "B2"; then "ready"). It commits "B3" on "more"
  // (then "more-done"), "A0" on "go" (then "done"), and ends on "stop".
  std::unique_ptr<TChildProcess> KeptJournalWriter() {
    const std::string path = db.Path();
    const std::string ready = db.File("ready"), more = db.File("more"), moreDone = db.File("more-done");
    const std::string go = db.File("go"), done = db.File("done"), stop = db.File("stop");
    return std::make_unique<TChildProcess>([=] {
      TDataCursor& cursor = ChildCursor(path, TChildWaits{.WriteRetries = 30000});
      AppendItem(cursor, {"B1", "kept", 1});
      AppendItem(cursor, {"B2", "kept", 2});
      Touch(ready);
      if (!WaitForFile(more))
        return 'M';
      AppendItem(cursor, {"B3", "seen by the check", 3});
      Touch(moreDone);
      for (int i = 0; i < 20000 && !std::ifstream(stop).good(); ++i) {
        if (std::ifstream(go).good()) {
          AppendItem(cursor, {"A0", "first of all", 4});
          Touch(done);
          return WaitForFile(stop) ? 'S' : 'T';
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return std::ifstream(stop).good() ? 'S' : 'G';
    });
  }

  // Every index holds exactly the table's records, its tree verifies, and a
  // walk in its order meets each record once; returns the codes by primary
  // key.
  std::vector<std::string> CheckIndexes(TDataCursor& cursor) {
    cursor.Refresh();
    const std::int32_t count = cursor.GetTableRecordCount();
    std::vector<std::string> codes;
    for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty}) {
      SCOPED_TRACE(static_cast<int>(index));
      cursor.SetIndexNumber(index);
      const std::int32_t root = cursor.GetRootPage();
      EXPECT_TRUE(root == 0 ? count == 0 : cursor.VerifyIndexPage(root, nullptr, count));
      std::vector<std::string> walked = Walk(cursor);
      EXPECT_EQ(static_cast<std::int32_t>(walked.size()), count);
      EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()).size(), walked.size());
      if (index == kPrimary)
        codes = walked;
    }
    cursor.SetIndexNumber(kPrimary);
    return codes;
  }

  static constexpr int kLasting = 60;
  TItemsDatabase db;
};

TEST_F(SharedTableTest, AWriterWaitsForTheTableLockAndThenSeesTheHoldersRecords) {
  const std::string path = db.Path();
  const std::string waiting = db.File("waiting");
  auto holder = db.Open();
  holder->LockTable();

  // The other process starts its append while the lock is held.
  TChildProcess writer([&] {
    TDataCursor& cursor = ChildCursor(path);
    static TLockRefusalSignal signal(waiting);
    SetOSFileLayer(&signal);
    try {
      AppendItem(cursor, {"W", "waiting writer", 7});
      return FindCode(cursor, "H") && FindCode(cursor, "W") ? 'A' : 'L';
    } catch (const std::exception&) {
      return 'E';
    }
  });
  // The writer has been refused the lock at least once: it waits.
  ASSERT_TRUE(WaitForFile(waiting));
  // Nothing of the writer's reached the table while the lock is held.
  EXPECT_FALSE(FindCode(*holder, "W"));
  AppendItem(*holder, {"H", "holder", 8});
  holder->UnlockTable();

  EXPECT_EQ(writer.Answer(), 'A') << "the writer's append goes in after the lock and sees the holder's record";
  std::vector<std::string> codes = CheckIndexes(*holder);
  EXPECT_EQ(codes.size(), std::size_t(kLasting + 2));
  EXPECT_TRUE(FindCode(*holder, "H"));
  EXPECT_TRUE(FindCode(*holder, "W"));
}

TEST_F(SharedTableTest, AnOptimisticWriterThatWaitedForTheTableLockMeetsTheHoldersChange) {
  const std::string path = db.Path();
  const std::string waiting = db.File("waiting");
  auto holder = db.Open();
  holder->LockTable();
  // The other process read K001 before the holder changed it; its post
  // waits for the lock and must then see the change, not overwrite it.
  TChildProcess writer([&] {
    TDataCursor& cursor = ChildCursor(path);
    cursor.Directory().GetSession().SetLockProtocol(lpOptimistic);
    if (!FindCode(cursor, "K001"))
      return 'N';
    std::vector<std::uint8_t> record = BeginEdit(cursor);
    cursor.SetFieldData(kItemName, record.data(), "stale writer");
    static TLockRefusalSignal signal(waiting);
    SetOSFileLayer(&signal);
    try {
      cursor.ModifyRecord(record.data());
      return 'M';
    } catch (const EKESTROEngineError& e) {
      return e.ErrorCode() == KESTRO_KEYORRECDELETED ? 'C' : 'E';
    }
  });
  // The post has been refused the lock at least once: it waits.
  ASSERT_TRUE(WaitForFile(waiting));
  ASSERT_TRUE(FindCode(*holder, "K001"));
  std::vector<std::uint8_t> record = BeginEdit(*holder);
  holder->SetFieldData(kItemName, record.data(), "holder");
  holder->ModifyRecord(record.data());
  holder->UnlockTable();

  EXPECT_EQ(writer.Answer(), 'C') << "the record-changed error, not a lost update";
  ASSERT_TRUE(FindCode(*holder, "K001"));
  EXPECT_EQ(StringOf(*holder, Current(*holder), kItemName), "holder");
  EXPECT_EQ(CheckIndexes(*holder).size(), std::size_t(kLasting));
}

TEST_F(SharedTableTest, ATableLockWaitsForAWriterAndAWriterGivesUpOnALongLock) {
  const std::string path = db.Path();
  // A child holds the table lock and keeps it: a writer here gives up after
  // its write retries with 10227, and the table is as it was.
  TChildProcess locker([&] {
    ChildCursor(path).LockTable();
    return 'T';
  });
  ASSERT_EQ(locker.Answer(), 'T');
  auto cursor = db.Open();
  const std::vector<std::uint8_t> data = db.FileBytes(".dat");
  const std::vector<std::uint8_t> index = db.FileBytes(".idx");
  EXPECT_EQ(EngineErrorOf([&] { AppendItem(*cursor, {"X", "refused", 1}); }), KESTRO_WRITELOCK);
  ASSERT_TRUE(FindCode(*cursor, "K001"));
  std::vector<std::uint8_t> record = Current(*cursor);
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetCurRecord(record.data(), true); }), KESTRO_RECLOCKFAILED);
  EXPECT_EQ(EngineErrorOf([&] { cursor->LockTable(); }), KESTRO_LOCKED);
  EXPECT_EQ(db.FileBytes(".dat"), data);
  EXPECT_EQ(db.FileBytes(".idx"), index);
  locker.Kill();

  // A transaction of this process holds the table's byte: another process
  // cannot take the table lock until it ends.
  db.Directory().StartTransaction();
  AppendItem(*cursor, {"T", "in transaction", 2});
  EXPECT_EQ(AskChild([&] {
              TDataCursor& other = ChildCursor(path, {.WriteRetries = 3, .RecordRetries = 2, .RecordWait = 2});
              try {
                other.LockTable();
                return 'T';
              } catch (const EKESTROEngineError& e) {
                return e.ErrorCode() == KESTRO_LOCKED ? 'L' : 'E';
              }
            }),
            'L');
  db.Directory().CommitTransaction();
  EXPECT_EQ(AskChild([&] {
              TDataCursor& other = ChildCursor(path);
              other.LockTable();
              AppendItem(other, {"U", "under lock", 3});
              other.UnlockTable();
              return 'T';
            }),
            'T');
  std::vector<std::string> codes = CheckIndexes(*cursor);
  EXPECT_EQ(codes.size(), std::size_t(kLasting + 2));
}

TEST_F(SharedTableTest, ATableLockHeldIntoAndOutOfTransactionsKeepsItsByte) {
  const std::string path = db.Path();
  auto cursor = db.Open();
  auto otherProcessLocks = [&] {
    return AskChild([&] {
      TDataCursor& other = ChildCursor(path, {.WriteRetries = 3, .RecordRetries = 1, .RecordWait = 1});
      try {
        AppendItem(other, {"Z", "other", 1});
        return 'A';
      } catch (const EKESTROEngineError& e) {
        return e.ErrorCode() == KESTRO_WRITELOCK ? 'W' : 'E';
      }
    });
  };
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    cursor->LockTable();
    std::vector<std::string> items{"Items"};
    db.Directory().StartTransaction(restricted ? &items : nullptr);
    AppendItem(*cursor, {restricted ? "R" : "S", "locked", 4});
    db.Directory().CommitTransaction();
    EXPECT_EQ(otherProcessLocks(), 'W') << "the lock outlives the transaction";
    cursor->UnlockTable();
  }
  EXPECT_EQ(otherProcessLocks(), 'A');
  EXPECT_EQ(CheckIndexes(*cursor).size(), std::size_t(kLasting + 3));
}

TEST_F(SharedTableTest, AWalkOfEveryIndexNeverRepeatsARowWhileOtherProcessesChangeTheTable) {
  constexpr int kWalked = 240;  // lasting rows, the fixture's first
  {
    auto cursor = db.Open();
    for (int i = kLasting; i < kWalked; ++i)
      AppendItem(*cursor, {LastingCode(i), CodeOf("lasting ", i % 7), i % 50});
  }
  const std::string path = db.Path();
  const std::string stop = db.File("stop");
  // Two other processes append and delete rows of their own without end,
  // each placed just after a lasting row in every index, so that a step
  // resynchronised past a deleted row would skip a lasting one. No key of
  // any row ever changes.
  auto changer = [&](int which) {
    return std::make_unique<TChildProcess>([&, which] {
      // Generous waits: on a loaded machine a walk of every index may hold
      // the read lock for seconds; only a stuck writer should give up.
      TDataCursor& cursor = ChildCursor(path, TChildWaits{.WriteRetries = 30000});
      std::mt19937 random(21 + which);
      std::vector<std::string> mine;
      for (int n = 0;; ++n) {
        if (n % 16 == 0 && std::ifstream(stop).good())
          return 'S';
        try {
          if (mine.size() < 60 || random() % 2 == 0) {
            const int after = static_cast<int>(random() % kWalked);
            const std::string code = LastingCode(after) + CodeOf(which == 0 ? "a" : "b", n);
            AppendItem(cursor, {code, CodeOf("lasting ", after % 7), after % 50});
            mine.push_back(code);
          } else {
            const std::size_t at = random() % mine.size();
            if (FindCode(cursor, mine[at])) {
              std::vector<std::uint8_t> record = Current(cursor);
              cursor.DeleteRecord(record.data());
            }
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
          }
        } catch (const std::exception& e) {
          // The parent names the error: an unexpected refusal is the clue.
          std::ofstream(db.File(CodeOf("changer-error-", which))) << "edit " << n << ": " << e.what();
          return 'E';
        }
      }
    });
  };
  auto first = changer(0);
  auto second = changer(1);

  // The walker waits out the others' short write locks.
  // (A journal the walker meets mid-commit asks for the write lock too.)
  db.Engine().Settings.TableReadLockRetryCount = 30000;
  db.Engine().Settings.TableWriteLockRetryCount = 30000;
  auto walker = db.Open();
  std::int64_t walks = 0;
  const auto begin = Clock::now();
  while (MillisecondsSince(begin) < 2000 || walks < 16) {
    for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty}) {
      for (bool forward : {true, false}) {
        SCOPED_TRACE(std::to_string(index) + (forward ? " forward" : " backward"));
        walker->SetIndexNumber(index);
        const std::vector<std::string> codes = Walk(*walker, kItemCode, forward);
        std::map<std::string, int> seen;
        for (const std::string& code : codes)
          ++seen[code];
        for (const auto& [code, times] : seen)
          ASSERT_EQ(times, 1) << code << " returned twice in walk " << walks;
        for (int i = 0; i < kWalked; ++i)
          ASSERT_EQ(seen.count(LastingCode(i)), 1u) << LastingCode(i) << " skipped in walk " << walks;
        ++walks;
      }
    }
  }
  // Stopped between two edits (a kill could cut a write-back short).
  Touch(stop);
  const std::unique_ptr<TChildProcess>* changers[] = {&first, &second};
  for (int which = 0; which < 2; ++which) {
    const char answer = (*changers[which])->Answer();
    std::ifstream in(db.File(CodeOf("changer-error-", which)));
    const std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(answer, 'S') << "changer " << which << (answer == 0 ? " died" : "") << " " << why;
  }
  CheckIndexes(*walker);
}

// The file layer of a process that runs Change, once armed, just before it
// next takes a lock: another process's commit then lands between two reads
// of one cursor operation.
class TChangeBeforeLock final : public TForwardingLayer {
public:
  explicit TChangeBeforeLock(std::function<void()> change) : change_(std::move(change)) {}
  bool LockRange(TOSHandle handle, std::int64_t offset, std::int64_t length) override {
    if (armed_) {
      armed_ = false;
      change_();
    }
    return inner_.LockRange(handle, offset, length);
  }
  void Arm() { armed_ = true; }

private:
  std::function<void()> change_;
  bool armed_ = false;
};

TEST_F(SharedTableTest, AStepWhoseRecordReadMeetsAnotherProcesssCommitGoesOnFromTheTableAsItIsNow) {
  constexpr int kRows = 400;
  const std::string path = db.Path();
  // Another process deletes every row but the last of the walk and adds
  // others before the walk's place: the leaves the walk holds in its cache
  // no longer say what the files hold.
  std::string survivor;
  char deleted = 0;
  // Deletes the added rows, with All the lasting ones too, all but Keep.
  auto deleteRows = [&](TDataCursor& cursor, const std::string& keep, bool all) {
    for (int i = -kRows - 1; i < (all ? kRows : 0); ++i)
      if (const std::string code = i < -kRows ? "Z" : i < 0 ? CodeOf("N", i + kRows) : LastingCode(i);
          code != keep && FindCode(cursor, code)) {
        std::vector<std::uint8_t> record = Current(cursor);
        cursor.DeleteRecord(record.data());
      }
  };
  TChangeBeforeLock layer([&] {
    deleted = AskChild([&] {
      TDataCursor& other = ChildCursor(path);
      deleteRows(other, survivor, true);
      // New rows, all before the walk's place, take the freed pages for
      // every index.
      for (int i = 0; i < kRows; ++i)
        AppendItem(other, {CodeOf("N", i), CodeOf("a new ", i), i % 50});
      return 'D';
    });
  });
  for (const int stood : {150, 210, 300}) {
    SCOPED_TRACE(stood);
    auto walker = db.Open();
    deleteRows(*walker, "", false);
    for (int i = 0; i < kRows; ++i)
      if (!FindCode(*walker, LastingCode(i)))
        AppendItem(*walker, {LastingCode(i), CodeOf("lasting ", i % 7), i % 50});
    walker.reset();
    walker = db.Open();
    walker->SetIndexNumber(kByName);
    survivor = Walk(*walker).back();
    walker.reset();
    walker = db.Open();
    walker->SetIndexNumber(kByName);
    walker->SetToBegin();
    std::vector<std::uint8_t> record = walker->NewRecordBuffer();
    for (int i = 0; i < stood; ++i)
      ASSERT_EQ(walker->GetNextRecord(record.data()), 0);
    // A change the walk takes in first: its cache then holds the path to
    // its leaf and the record it stands on, and no record read ahead.
    ASSERT_EQ(AskChild([&] {
                AppendItem(ChildCursor(path), {"Z", "first change", 99});
                return 'A';
              }),
              'A');
    walker->Refresh();
    TScopedOSFileLayer scoped(layer);
    layer.Arm();
    // Steps served from the cache take no lock; the first that reads from
    // disk finds the change, and what it returns comes from the table as it
    // is now: the one row left after its place, never an error.
    std::uint16_t result = 0;
    std::string code;
    for (int i = stood; deleted == 0 && result == 0 && i < kRows; ++i) {
      result = walker->GetNextRecord(record.data());
      code = StringOf(*walker, record, kItemCode);
    }
    ASSERT_EQ(deleted, 'D');
    deleted = 0;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, survivor);
    EXPECT_EQ(walker->GetNextRecord(record.data()), KESTRO_EOF);
    EXPECT_EQ(Walk(*walker).size(), std::size_t(kRows + 1));
  }
}

// A sealed table journal with nothing to put back: it stands for one a
// writer that died left, which a reader's change check must recover.
std::string EmptyHotJournal() {
  std::string image("KJOURNL2");
  image.append(8, '\0');   // whole length, set below
  image.append(4, '\0');   // no entries
  image.append(8, '\0');   // nonce
  image.append(1, '\0');   // no master
  const auto length = static_cast<std::uint64_t>(image.size() + 4);
  for (int i = 0; i < 8; ++i)
    image[8 + i] = static_cast<char>(length >> (8 * i));
  const auto crc = static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(image.data()), static_cast<uInt>(image.size())));
  for (int i = 0; i < 4; ++i)
    image.push_back(static_cast<char>(crc >> (8 * i)));
  return image;
}

// The inode of File, 0 when it is not there.
std::uint64_t InodeOf(const std::string& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0;
}

TEST_F(SharedTableTest, AReaderLeavesAnotherWritersKeptJournalAlone) {
  const std::string more = db.File("more"), moreDone = db.File("more-done"), stop = db.File("stop");
  const std::string journal = db.File("Items.jnl");
  auto writer = KeptJournalWriter();
  ASSERT_TRUE(WaitForFile(db.File("ready")));

  db.Session().SetStrictChangeDetection(true);
  auto reader = db.Open();
  EXPECT_EQ(Walk(*reader).size(), std::size_t(kLasting + 2));
  Touch(more);
  ASSERT_TRUE(WaitForFile(moreDone));
  const std::uint64_t kept = InodeOf(journal);
  ASSERT_NE(kept, 0u) << "the writer keeps no journal";
  // The check after the writer's next commit finds its journal again: not
  // hot, so the reader neither takes the table's write range for it nor
  // deletes it, and the writer goes on writing the same file.
  EXPECT_EQ(Walk(*reader).size(), std::size_t(kLasting + 3));
  EXPECT_EQ(InodeOf(journal), kept);
  Touch(stop);
  EXPECT_EQ(writer->Answer(), 'S');
}

TEST_F(SharedTableTest, AReaderThatLooksAtAnotherWritersJournalReadsTheHeadersOfOneState) {
  const std::string more = db.File("more"), moreDone = db.File("more-done");
  const std::string go = db.File("go"), done = db.File("done"), stop = db.File("stop");
  // A hot journal in place of the writer's kept one (as a writer that died
  // leaves) makes the reader's change check recover it, letting go of its
  // read lock meanwhile.
  auto writer = KeptJournalWriter();
  ASSERT_TRUE(WaitForFile(db.File("ready")));

  db.Session().SetStrictChangeDetection(true);
  auto reader = db.Open();
  EXPECT_EQ(Walk(*reader).size(), std::size_t(kLasting + 2));
  reader->SetToBegin();
  Touch(more);
  ASSERT_TRUE(WaitForFile(moreDone));
  std::ofstream(db.File("Items.jnl"), std::ios::binary | std::ios::trunc) << EmptyHotJournal();

  // While the reader looks at the journal it lets go of the table, and the
  // writer's next commit ("A0", first in key order) lands then.
  TAfterJournalLook look([&] {
    Touch(go);
    WaitForFile(done);
  });
  std::vector<std::string> codes;
  {
    TScopedOSFileLayer layer(look);
    std::vector<std::uint8_t> record = reader->NewRecordBuffer();
    while (reader->GetNextRecord(record.data()) == 0 && codes.size() <= std::size_t(kLasting + 4))
      codes.push_back(StringOf(*reader, record, kItemCode));
  }
  Touch(stop);
  EXPECT_EQ(writer->Answer(), 'S');
  ASSERT_TRUE(std::ifstream(done).good()) << "the reader never looked at the writer's journal";
  std::vector<std::string> expected{"A0"};
  for (int i = 0; i < kLasting; ++i)
    expected.push_back(LastingCode(i));
  for (const char* code : {"B1", "B2", "B3"})
    expected.push_back(code);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(codes, expected);
}

// What one process of the mix did, as it reports it.
struct TMixTally {
  std::int64_t Appended = 0;
  std::int64_t Deleted = 0;
  std::int64_t Increments = 0;  // of the counter record's Qty
  std::int64_t Refused = 0;     // lock errors: the operation did nothing
  std::int64_t LongestMs = 0;
};

TEST_F(SharedTableTest, FourProcessesOfMixedEditsLoseNothing) {
  const std::string path = db.Path();
  {
    auto cursor = db.Open();
    AppendItem(*cursor, {"COUNTER", "counter", 0});
  }
  constexpr int kProcesses = 4;
  constexpr int kOperations = 400;
  const TChildWaits waits{.WriteRetries = 1500, .RecordRetries = 60, .RecordWait = 5};
  // No operation may wait longer than its retries allow: a write lock's
  // tries and then the record lock's (each pause may oversleep on a busy
  // machine, hence the factor), with room for the work itself.
  const std::int64_t budgetMs = 3 * (1500 * 1 + 60 * 5) + 2000;
  auto tallyFile = [&](int p) { return db.File(CodeOf("tally", p)); };
  // All four start together.
  const std::string go = db.File("go");

  std::vector<std::unique_ptr<TChildProcess>> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(std::make_unique<TChildProcess>([&, p] {
      TDataCursor& cursor = ChildCursor(path, waits);
      TDataDirectory& directory = cursor.Directory();
      if (!WaitForFile(go))
        return 'G';
      std::mt19937 random(1000 + p);
      TMixTally tally;
      std::vector<std::string> mine;
      for (int n = 0; n < kOperations; ++n) {
        const int kind = static_cast<int>(random() % 100);
        const auto begin = Clock::now();
        try {
          if (kind < 5) {
            // A table-lock edit: an append and a counter increment.
            cursor.LockTable();
            const std::string code = CodeOf("P", p, 'L', n);
            try {
              AppendItem(cursor, {code, "locked", 1});
              if (FindCode(cursor, "COUNTER")) {
                std::vector<std::uint8_t> record = BeginEdit(cursor);
                std::int32_t qty = IntegerOf(cursor, record, kItemQty) + 1;
                cursor.SetFieldData(kItemQty, record.data(), &qty);
                cursor.ModifyRecord(record.data());
                ++tally.Increments;
              }
            } catch (...) {
              cursor.UnlockTable();
              throw;
            }
            cursor.UnlockTable();
            mine.push_back(code);
            ++tally.Appended;
          } else if (kind < 15) {
            // A transaction of three appends, committed or rolled back.
            directory.StartTransaction();
            std::vector<std::string> added;
            try {
              for (int k = 0; k < 3; ++k) {
                added.push_back(CodeOf("P", p, 'T', n, '_', k));
                AppendItem(cursor, {added.back(), "transaction", k});
              }
            } catch (...) {
              directory.RollbackTransaction();
              throw;
            }
            if (random() % 4 == 0) {
              directory.RollbackTransaction();
            } else {
              directory.CommitTransaction();
              mine.insert(mine.end(), added.begin(), added.end());
              tally.Appended += 3;
            }
          } else if (kind < 45) {
            const std::string code = CodeOf("P", p, 'A', n);
            AppendItem(cursor, {code, CodeOf("append ", n % 5), static_cast<std::int32_t>(n % 100)});
            mine.push_back(code);
            ++tally.Appended;
          } else if (kind < 80) {
            // A pessimistic edit of the shared counter.
            if (FindCode(cursor, "COUNTER")) {
              std::vector<std::uint8_t> record = BeginEdit(cursor);
              if (!record.empty()) {
                std::int32_t qty = IntegerOf(cursor, record, kItemQty) + 1;
                cursor.SetFieldData(kItemQty, record.data(), &qty);
                cursor.ModifyRecord(record.data());
                ++tally.Increments;
              } else {
                ++tally.Refused;
              }
            }
          } else if (!mine.empty()) {
            const std::size_t at = random() % mine.size();
            if (FindCode(cursor, mine[at])) {
              std::vector<std::uint8_t> record = Current(cursor);
              cursor.DeleteRecord(record.data());
              ++tally.Deleted;
              mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
            }
          }
        } catch (const EKESTROEngineError& e) {
          const std::uint16_t code = e.ErrorCode();
          if (code != KESTRO_RECLOCKFAILED && code != KESTRO_LOCKED && code != KESTRO_WRITELOCK &&
              code != KESTRO_TRANSLOCK && code != KESTRO_KEYORRECDELETED) {
            // The parent names the code: a refusal it does not expect is the clue.
            std::ofstream(tallyFile(p)) << "error " << code << " in operation " << n << " of kind " << kind;
            return 'E';
          }
          ++tally.Refused;
        } catch (const std::exception&) {
          return 'X';
        }
        tally.LongestMs = std::max<std::int64_t>(tally.LongestMs, MillisecondsSince(begin));
      }
      std::ofstream(tallyFile(p)) << tally.Appended << ' ' << tally.Deleted << ' ' << tally.Increments << ' '
                                  << tally.Refused << ' ' << tally.LongestMs;
      return 'D';
    }));
  }
  Touch(go);
  TMixTally total;
  for (int p = 0; p < kProcesses; ++p) {
    const char answer = children[p]->Answer();
    if (answer == 'E') {
      std::ifstream in(tallyFile(p));
      std::string why((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ADD_FAILURE() << "process " << p << ": " << why;
    }
    ASSERT_EQ(answer, 'D') << "process " << p;
    TMixTally t;
    std::ifstream(tallyFile(p)) >> t.Appended >> t.Deleted >> t.Increments >> t.Refused >> t.LongestMs;
    total.Appended += t.Appended;
    total.Deleted += t.Deleted;
    total.Increments += t.Increments;
    total.Refused += t.Refused;
    EXPECT_LE(t.LongestMs, budgetMs) << "process " << p;
  }
  children.clear();

  auto cursor = db.Open();
  std::vector<std::string> codes = CheckIndexes(*cursor);
  EXPECT_EQ(static_cast<std::int64_t>(codes.size()), kLasting + 1 + total.Appended - total.Deleted);
  ASSERT_TRUE(FindCode(*cursor, "COUNTER"));
  EXPECT_EQ(IntegerOf(*cursor, Current(*cursor), kItemQty), total.Increments) << "no lost update";
  EXPECT_GT(total.Increments, 0);
  EXPECT_GT(total.Appended, 0);

}

}  // namespace
}  // namespace kestro
