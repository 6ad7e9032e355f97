// The shared open table: opening, creating and changing the files of a table,
// the record, table and semaphore locks and where they sit in the data file,
// the locks kept inside transactions, change detection through the data
// header's counter, transactions that leave the files untouched until commit,
// passwords, and all of it between two sessions of this process and between
// two processes.
#include "engine/core/tables/DataTable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/engine/FileCopy.h"
#include "engine/core/tables/LockFile.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::Append;
using qv7test::CodeOf;
using qv7test::OrdersTable;
using qv7test::ReadWholeFile;
using qv7test::TChildProcess;
using qv7test::TLockProbe;
using qv7test::TSessionDirectory;
using qv7test::UseShortLockWaits;
using Clock = std::chrono::steady_clock;

// Every test starts from one engine on a fresh directory with two sessions, a and b, both on that
// directory. The sessions stand for two users inside one process, so most tests lock or change
// something through one and look at the effect through the other. No table exists until the test
// calls Create.
class DataTableTest : public ::testing::Test {
protected:
  // The short waits and the lock file name are put in the settings before the engine is activated,
  // and the sessions come after that because they are built on the running engine. Without the
  // short waits, each refusal a test provokes could take as long as the normal retries.
  DataTableTest() : engine(false) {
    UseShortLockWaits(engine->Settings);
    engine->Activate(engine->Settings.LockFileName);
    a = std::make_unique<TSessionDirectory>(engine.Engine(), Path());
    b = std::make_unique<TSessionDirectory>(engine.Engine(), Path());
  }
  // Table objects are built on a session's Directory, so they have to go before the sessions do.
  // Destroying a table also closes its files and gives back its locks, which still needs the
  // session and the engine alive.
  ~DataTableTest() override {
    tables.clear();
    a.reset();
    b.reset();
  }

  std::string Path() const { return dir.Path().string(); }
  std::string File(const char* extension) const { return dir.File(std::string("Orders") + extension); }

  // Makes the files through a table object that lives for this call alone and closes them again,
  // so a test begins with no table open. Without a session given, a is the creator, which matters
  // for encrypted tables because the creator's session learns the password.
  void Create(const TTableCreation& creation = OrdersTable(), TSessionDirectory* session = nullptr) {
    TDataTable table(engine.Engine(), (session ? session : a.get())->Directory, "Orders");
    table.CreateFiles(creation);
    table.CloseFiles(false, false);
  }
  // A table object of Session on Orders, opened (counted).
  TDataTable& Open(TSessionDirectory& session, bool exclusive = false) {
    // The vector holds pointers, so a reference returned by an earlier Open stays valid when a
    // later one makes the vector grow. The tables stay open until the test closes them or the
    // destructor clears the vector.
    tables.push_back(std::make_unique<TDataTable>(engine.Engine(), session.Directory, "Orders"));
    TDataTable& table = *tables.back();
    // Exclusive has to be set before OpenFiles, which picks the way the files are opened.
    table.Exclusive = exclusive;
    table.OpenFiles(false, true);
    return table;
  }

  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  std::unique_ptr<TSessionDirectory> a;
  std::unique_ptr<TSessionDirectory> b;
  std::vector<std::unique_ptr<TDataTable>> tables;
};

// Follows a plain table from creation through sharing to its last close. The expected sizes are
// exact, so an added header byte or an index page written too early shows here.
TEST_F(DataTableTest, CreatedTableOpensWithItsSlotAndClosesCleanly) {
  Create();
  EXPECT_TRUE(std::filesystem::exists(File(".dat")));
  EXPECT_TRUE(std::filesystem::exists(File(".idx")));
  EXPECT_FALSE(std::filesystem::exists(File(".blb")));  // no BLOB fields
  TDataTable& table = Open(*a);
  EXPECT_TRUE(table.FilesOpen());
  EXPECT_FALSE(table.ReadOnly);
  EXPECT_EQ(table.TableOpenCount(), 1);
  EXPECT_EQ(table.DataFile().GetFieldCount(), 2);
  EXPECT_EQ(table.IndexFile().GetSecondaryCount(), 1);
  EXPECT_EQ(table.IndexFile().GetIndexDefinition(1).Name.View(), "ByName");
  ASSERT_NE(table.Slot(), nullptr);
  EXPECT_EQ(table.Slot()->GetTableName(), "Orders");
  EXPECT_EQ(table.Slot()->LockState(), 0);  // the open's read lock is gone
  const TTableFileSizes sizes = table.TableFileSizes();
  // An empty table with two fields takes 512 + 2 * 768 = 2048 bytes. Three appended records later
  // add exactly three record sizes to this, with nothing in between.
  EXPECT_EQ(sizes.Data, 512 + 2 * 768);
  // With no entries there are no index pages yet, so the file ends where the first page would
  // begin.
  EXPECT_EQ(sizes.Index, kIndexFirstPageOffset);
  EXPECT_EQ(sizes.Blob, 0);

  Append(table, 3);
  EXPECT_EQ(table.TableFileSizes().Data, 512 + 2 * 768 + 3 * table.DataFile().GetRecordSize());
  table.OpenFiles(false, false);  // a second opener shares the files
  table.CloseFiles(false, false);
  // Opens of one object are counted: after two opens the first close leaves the files open, and
  // the second one really closes them.
  EXPECT_TRUE(table.FilesOpen());
  table.CloseFiles(false, false);
  EXPECT_FALSE(table.FilesOpen());
  EXPECT_FALSE(table.DataFile().IsOpen());
}

// Refusals are thrown as error codes, so a false returned by LockRecord or LockTable is no
// refusal. The lock is held after such a return, as the check that follows the first call shows.
TEST_F(DataTableTest, RecordLockRulesOfOneTableObject) {
  Create();
  TDataTable& table = Open(*a);
  EXPECT_FALSE(table.LockRecord(5));
  EXPECT_TRUE(table.IsRecordLocked(5));
  EXPECT_EQ(CodeOf([&] { table.LockRecord(5); }), KESTRO_RECLOCKFAILED);
  // Record numbers begin at 1, so 0 is refused like a record that somebody else holds.
  EXPECT_EQ(CodeOf([&] { table.LockRecord(0); }), KESTRO_RECLOCKFAILED);
  // The table lock is refused while a record is held, even when the holder is this same object. An
  // edit has to give up its record before it asks for the whole table.
  EXPECT_EQ(CodeOf([&] { table.LockTable(); }), KESTRO_LOCKED);
  EXPECT_EQ(CodeOf([&] { table.UnlockRecord(6); }), KESTRO_UNLOCKFAILED);
  EXPECT_EQ(CodeOf([&] { table.UnlockTable(); }), KESTRO_UNLOCKFAILED);
  // A successful LockRecord leaves the table's read lock held so the caller can read the record
  // under it. It is a lock of its own: the caller gives it back separately, and the record stays
  // locked.
  table.ReadUnlockTable();
  table.UnlockRecord(5);
  EXPECT_FALSE(table.IsRecordLocked(5));
  // Far beyond the bitmap's first 8192 records: it grows.
  table.LockRecord(100000);
  EXPECT_TRUE(table.IsRecordLocked(100000));
  table.ReadUnlockTable();
  table.LockRecord(7);
  table.ReadUnlockTable();
  // Both ends of the grown bitmap are checked below, since a release that walks the first 8192
  // records alone would leave 100000 locked.
  table.UnlockAllRecords(false);
  EXPECT_FALSE(table.IsRecordLocked(100000));
  EXPECT_FALSE(table.IsRecordLocked(7));

  EXPECT_FALSE(table.LockTable());
  EXPECT_FALSE(table.LockRecord(3));  // the table lock covers it
  // A record covered by the table lock is not marked in the bitmap, so there is no record lock to
  // give back before UnlockTable.
  EXPECT_FALSE(table.IsRecordLocked(3));
  EXPECT_EQ(CodeOf([&] { table.LockTable(); }), KESTRO_LOCKED);
  table.UnlockTable();
  EXPECT_FALSE(table.TableLocked());
}

// Checks the lock bytes by number, because other processes on the same files must agree on them.
// Record n is byte T - n, the table lock is the M bytes from T - M to T - 1, and semaphore s is
// byte T - M - s. With small files T is 4294967295 and M is 200000000, so record 7 is byte
// 4294967288, the table lock starts at 4094967295 and semaphore 3 is byte 4094967292.
TEST_F(DataTableTest, DataFileLocksSitWhereTheLayoutSays) {
  for (bool large : {true, false}) {
    SCOPED_TRACE(large ? "large files" : "small files");
    // The size setting has to be in place before Activate, so each round gets an engine and a
    // directory of its own instead of those of the class.
    qv7test::TTempDir here;
    qv7test::TEngineScope scope(false);
    scope->Settings.LargeFileSupport = large;
    scope->Activate(scope->Settings.LockFileName);
    const uint64_t T = large ? 0x7FFFFFFFFFFFFFFFull : 0xFFFFFFFFull;
    const uint64_t M = large ? 1000000000ull : 200000000ull;
    TSessionDirectory session(scope.Engine(), here.Path().string());
    {
      TDataTable table(scope.Engine(), session.Directory, "Orders");
      table.CreateFiles(OrdersTable());
      table.CloseFiles(false, false);
    }
    TDataTable table(scope.Engine(), session.Directory, "Orders");
    table.OpenFiles(false, false);
    TLockProbe probe(here.File("Orders.dat"));

    table.LockRecord(7);
    table.ReadUnlockTable();
    EXPECT_FALSE(probe.Free(T - 7));
    // The bytes on both sides stay free: a record lock is one byte wide and does not disturb
    // records 6 and 8.
    EXPECT_TRUE(probe.Free(T - 6));
    EXPECT_TRUE(probe.Free(T - 8));
    table.UnlockRecord(7);
    EXPECT_TRUE(probe.Free(T - 7));

    table.LockTable();
    // The lowest and highest byte of the table lock. It covers the byte of each record from 1 to
    // M, which is how it shuts out record locks held elsewhere.
    EXPECT_FALSE(probe.Free(T - M));
    EXPECT_FALSE(probe.Free(T - 1));
    EXPECT_TRUE(probe.Free(T - M - 1));  // semaphore 1 lies just below
    table.UnlockTable();
    EXPECT_TRUE(probe.Free(T - M, M));

    EXPECT_TRUE(table.LockSemaphore(3));
    EXPECT_FALSE(probe.Free(T - M - 3));
    EXPECT_TRUE(probe.Free(T - M - 2));
    EXPECT_TRUE(table.UnlockSemaphore(3));
    EXPECT_TRUE(probe.Free(T - M - 3));
  }
}

// Both sessions live in one process, where the operating system may not set one holder against the
// other, so the engine itself has to keep them apart. The test goes through record against record,
// record against table and semaphore against semaphore.
TEST_F(DataTableTest, TwoSessionsOfOneProcessExcludeEachOther) {
  Create();
  TDataTable& mine = Open(*a);
  TDataTable& theirs = Open(*b);
  // Each session has its own data file object with its own cached header, which is why one of them
  // can be behind the other.
  ASSERT_NE(&mine.DataFile(), &theirs.DataFile());

  mine.LockRecord(5);
  mine.ReadUnlockTable();
  EXPECT_EQ(CodeOf([&] { theirs.LockRecord(5); }), KESTRO_RECLOCKFAILED);
  EXPECT_FALSE(theirs.IsRecordLocked(5));
  EXPECT_EQ(theirs.Slot()->LockState(), 0);  // the refused lock let go of its read lock
  theirs.LockRecord(6);
  theirs.ReadUnlockTable();
  // A refused unlock must leave other locks alone: the unlock of record 6 on the next line would
  // throw if this call had dropped it.
  EXPECT_EQ(CodeOf([&] { theirs.UnlockTable(); }), KESTRO_UNLOCKFAILED);
  theirs.UnlockRecord(6);
  EXPECT_EQ(CodeOf([&] { theirs.LockTable(); }), KESTRO_LOCKED);  // record 5 is held
  mine.UnlockRecord(5);
  theirs.LockTable();
  // The error names what was asked for, not what stands in the way: a record refused because of a
  // table lock still reports a record lock failure.
  EXPECT_EQ(CodeOf([&] { mine.LockRecord(9); }), KESTRO_RECLOCKFAILED);
  theirs.UnlockTable();
  // The single try takes nothing while a record is held, its own or
  // another's, or while another holds the table.
  bool changed = true;
  mine.LockRecord(5);
  mine.ReadUnlockTable();
  // Unlike LockTable, the single try answers by its return value and does not throw when the table
  // is taken.
  EXPECT_FALSE(theirs.TryLockTable(changed));
  EXPECT_FALSE(mine.TryLockTable(changed));
  EXPECT_FALSE(theirs.TableLocked() || mine.TableLocked());
  mine.UnlockRecord(5);
  EXPECT_TRUE(theirs.TryLockTable(changed));
  EXPECT_FALSE(mine.TryLockTable(changed));
  EXPECT_FALSE(mine.TableLocked());
  EXPECT_EQ(CodeOf([&] { mine.LockRecord(9); }), KESTRO_RECLOCKFAILED);
  theirs.UnlockTable();

  // Semaphores are numbered from 1 to 1024. Numbers outside that range and semaphores already held
  // are answered with false, where the record and table locks throw.
  EXPECT_FALSE(mine.LockSemaphore(0));
  EXPECT_FALSE(mine.LockSemaphore(1025));
  EXPECT_TRUE(mine.LockSemaphore(1024));
  EXPECT_FALSE(mine.LockSemaphore(1024));  // held already
  EXPECT_FALSE(theirs.LockSemaphore(1024));
  EXPECT_FALSE(theirs.UnlockSemaphore(1024));  // not theirs
  EXPECT_TRUE(mine.LockSemaphore(2));
  mine.UnlockAllSemaphores();
  EXPECT_FALSE(mine.IsSemaphoreLocked(1024));
  // Both semaphores are taken by the other session to show that the release went further than the
  // bitmap of the first one.
  EXPECT_TRUE(theirs.LockSemaphore(1024));
  EXPECT_TRUE(theirs.LockSemaphore(2));
}

// A table that closes, or is destroyed, with locks still held must not leave them behind for the
// life of the process.
TEST_F(DataTableTest, ClosingGivesBackEveryLock) {
  Create();
  // With the OS file still open through this table, the system does not drop the lock bytes by
  // itself when the other object closes. The bytes can be free afterwards only if the close
  // unlocked them.
  TDataTable& other = Open(*b);  // keeps the process's OS file open
  TLockProbe probe(File(".dat"));
  const uint64_t T = engine->LockLayout().TopOffset;
  {
    TDataTable table(engine.Engine(), a->Directory, "Orders");
    table.OpenFiles(false, false);
    table.LockRecord(4);
    table.LockSemaphore(9);
    EXPECT_FALSE(probe.Free(T - 4));
    table.CloseFiles(false, false);
    EXPECT_FALSE(table.FilesOpen());
    EXPECT_TRUE(probe.Free(T - 4));
    EXPECT_TRUE(probe.Free(engine->LockLayout().SemaphoreOffset(9)));
    // The same object is opened again to show that the close left it usable, with no old lock
    // marked that would refuse the table lock.
    table.OpenFiles(false, false);
    table.LockTable();
  }  // destroyed while holding the table lock
  EXPECT_TRUE(probe.Free(T - engine->LockLayout().RecordLockSpan, engine->LockLayout().RecordLockSpan));
  // A refusal would throw, so reaching false shows that record 4 can be locked by the other
  // session.
  EXPECT_FALSE(other.LockRecord(4));
}

// A record whose edit is over still has uncommitted changes, so its lock has to outlive the edit.
// UnlockRecord therefore moves it from locked to kept and leaves the OS byte alone until the
// transaction ends.
TEST_F(DataTableTest, LocksReleasedInsideATransactionAreKeptUntilItEnds) {
  Create();
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  // In a restricted directory the table takes the transaction byte by itself when its transaction
  // starts. Otherwise it relies on the directory having locked all tables first, so the flag is
  // set before StartTableTransaction.
  a->Directory.Restricted = true;
  TLockProbe probe(File(".dat"));
  const uint64_t T = engine->LockLayout().TopOffset;

  table.StartTableTransaction();
  EXPECT_TRUE(table.InTransaction());
  EXPECT_TRUE(table.Slot()->LockState() & lsTransLocked);
  table.LockRecord(11);
  table.LockRecord(3);
  table.UnlockRecord(11);
  table.UnlockRecord(3);
  EXPECT_FALSE(table.IsRecordLocked(3));
  EXPECT_TRUE(table.IsRecordLockKept(3));
  EXPECT_FALSE(probe.Free(T - 3));
  EXPECT_EQ(CodeOf([&] { other.LockRecord(3); }), KESTRO_RECLOCKFAILED);
  // Locking it again needs no OS lock: it is still held.
  table.LockRecord(3);
  EXPECT_TRUE(table.IsRecordLocked(3));
  // A record is either locked or kept. Locking it again takes it out of the kept ones, and the
  // unlock below puts it back.
  EXPECT_FALSE(table.IsRecordLockKept(3));
  table.UnlockRecord(3);

  // A commit that goes on keeps them; the ending one lets them go.
  table.CommitTableTransaction(false, false);
  EXPECT_TRUE(table.IsRecordLockKept(3));
  EXPECT_TRUE(table.IsRecordLockKept(11));
  EXPECT_FALSE(probe.Free(T - 3));
  table.CommitTableTransaction(false, true);
  EXPECT_FALSE(table.InTransaction());
  EXPECT_FALSE(table.IsRecordLockKept(3));
  EXPECT_FALSE(table.IsRecordLockKept(11));
  EXPECT_TRUE(probe.Free(T - 3));
  EXPECT_TRUE(probe.Free(T - 11));
  EXPECT_EQ(table.Slot()->LockState(), 0);

  // The table lock likewise, and rollback releases it.
  table.StartTableTransaction();
  table.LockTable();
  table.UnlockTable();
  EXPECT_TRUE(table.TableLockKept());
  // T - 1 is the byte of record 1 and the top of the table lock, so finding it taken shows the
  // range is still held after UnlockTable.
  EXPECT_FALSE(probe.Free(T - 1));
  EXPECT_FALSE(table.LockRecord(8));  // still covered by the kept table lock
  table.RollbackTableTransaction();
  EXPECT_FALSE(table.TableLockKept());
  EXPECT_TRUE(probe.Free(T - engine->LockLayout().RecordLockSpan, engine->LockLayout().RecordLockSpan));
}

// The ending commit gives its kept records back in runs of neighbours: a
// run must stop at the records around it that are still held, here by the
// table itself (3 and 7, still being edited) and by another session (8 and
// 10).
TEST_F(DataTableTest, AnEndingCommitFreesItsKeptRecordsAndNoNeighbour) {
  Create();
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  other.LockRecord(8);
  other.LockRecord(10);
  other.ReadUnlockTable();  // the record locks stay; the commit needs the write lock
  TLockProbe probe(File(".dat"));
  const uint64_t T = engine->LockLayout().TopOffset;

  a->Directory.Restricted = true;
  table.StartTableTransaction();
  // The order is mixed on purpose, since the runs have to come from the record numbers and not
  // from the order of locking.
  for (const int32_t n : {6, 4, 9, 7, 3, 5})
    table.LockRecord(n);
  // These become the kept records, which make two runs: 4 to 6 and 9 alone. The first lies between
  // the table's own 3 and 7, the second between the other session's 8 and 10, so a run one byte
  // too long at either end frees a lock that is still needed.
  for (const int32_t n : {4, 9, 5, 6})
    table.UnlockRecord(n);
  table.CommitTableTransaction(false, true);

  for (const int32_t n : {4, 5, 6, 9}) {
    EXPECT_FALSE(table.IsRecordLockKept(n)) << n;
    EXPECT_TRUE(probe.Free(T - n)) << n;
  }
  for (const int32_t n : {3, 7, 8, 10})
    EXPECT_FALSE(probe.Free(T - n)) << n;
  EXPECT_TRUE(table.IsRecordLocked(3) && table.IsRecordLocked(7));
  EXPECT_EQ(CodeOf([&] { other.LockRecord(7); }), KESTRO_RECLOCKFAILED);
  // Each holder can still give back exactly what it holds.
  table.UnlockRecord(3);
  table.UnlockRecord(7);
  other.UnlockRecord(8);
  other.UnlockRecord(10);
  // Eight bytes from T - 10 up to T - 3, which are the bytes of records 10 down to 3.
  EXPECT_TRUE(probe.Free(T - 10, 8));
  EXPECT_EQ(table.Slot()->LockState(), 0);
}

// Records locked for the rest of a transaction in one call are held as
// records whose edits ended in it: refused to others, locked again without
// the OS, given back by the ending commit or the rollback. A batch that meets
// another holder's record takes none of its records.
TEST_F(DataTableTest, RecordsKeptForATransactionInOneCallAreHeldUntilItEnds) {
  Create();
  const uint64_t T = engine->LockLayout().TopOffset;
  TLockProbe probe(File(".dat"));
  // Unsorted and with 6 twice, so the call has to cope with both. Sorted, the records form the
  // runs 5 to 7 and 12.
  const std::vector<int32_t> records = {7, 5, 6, 12, 6};
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  a->Directory.Restricted = true;

  EXPECT_FALSE(table.KeepRecordLocks(records));  // outside a transaction
  // Eight bytes from T - 12 up to T - 5 cover records 12 down to 5: a call refused outside a
  // transaction has taken nothing.
  EXPECT_TRUE(probe.Free(T - 12, 8));
  // Both ways of ending a transaction must free the same records. The second round also shows that
  // the first left nothing behind, since the same records are taken again.
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    table.StartTableTransaction();
    table.LockRecord(9);
    EXPECT_TRUE(table.KeepRecordLocks(records));
    for (const int32_t n : {5, 6, 7, 12}) {
      EXPECT_TRUE(table.IsRecordLockKept(n)) << n;
      EXPECT_FALSE(probe.Free(T - n)) << n;
      EXPECT_EQ(CodeOf([&] { other.LockRecord(n); }), KESTRO_RECLOCKFAILED) << n;
    }
    EXPECT_TRUE(table.IsRecordLocked(9));  // held by its edit, left as it was
    // The gaps around the runs 5 to 7 and 12 must stay free. Locking everything from 5 to 12 in
    // one range would be caught at 8, 10 and 11.
    for (const int32_t n : {4, 8, 10, 11})
      EXPECT_TRUE(probe.Free(T - n)) << n;
    EXPECT_FALSE(table.LockRecord(6));
    EXPECT_TRUE(table.IsRecordLocked(6));
    // Unlocking inside the transaction makes 6 and 9 kept records, so the end of the transaction
    // has to free them along with the batch.
    table.UnlockRecord(6);
    table.UnlockRecord(9);
    if (commit)
      table.CommitTableTransaction(false, true);
    else
      table.RollbackTableTransaction();
    for (const int32_t n : {5, 6, 7, 9, 12}) {
      EXPECT_FALSE(table.IsRecordLockKept(n)) << n;
      EXPECT_TRUE(probe.Free(T - n)) << n;
    }
  }

  other.LockRecord(12);
  other.ReadUnlockTable();
  table.StartTableTransaction();
  // Record 12 is held by the other session, while 5, 6 and 7 are free. Whatever was locked before
  // 12 was refused has to be given back, or the loop below finds those bytes taken.
  EXPECT_FALSE(table.KeepRecordLocks(records));
  // An invalid number fails the batch in the same way: record 3 is free, but it must not stay
  // locked because 0 comes with it.
  EXPECT_FALSE(table.KeepRecordLocks(std::vector<int32_t>{3, 0}));
  for (const int32_t n : {3, 5, 6, 7})
    EXPECT_FALSE(table.IsRecordLockKept(n) || !probe.Free(T - n)) << n;
  table.RollbackTableTransaction();
  other.UnlockRecord(12);
}

// Until a commit, the changes of a transaction live in this table's buffers. The test compares
// whole files byte for byte, and also follows what a second session can see and do meanwhile.
TEST_F(DataTableTest, ATransactionTouchesNoFileUntilItCommits) {
  Create();
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  Append(table, 2);
  // Brings the other session up to the two appended records, so that any change it reports later
  // comes from the transactions.
  other.CheckForChanges();
  a->Directory.Restricted = true;
  const auto data = ReadWholeFile(File(".dat"));
  const auto index = ReadWholeFile(File(".idx"));

  table.StartTableTransaction();
  Append(table, 5);
  table.MarkHeadersChanged({.Data = true, .Index = true});
  // Even a write that asks for every header, a trim and a flush is held back while the transaction
  // is open. The count of 7 below (2 committed and 5 new) exists in memory alone.
  table.WriteBuffers(
      {.Trim = true, .ForceDataHeader = true, .Flush = true, .ForceBlobHeader = true, .ForceIndexHeader = true});
  EXPECT_EQ(table.DataFile().GetRecordCount(), 7);
  EXPECT_EQ(ReadWholeFile(File(".dat")), data);
  EXPECT_EQ(ReadWholeFile(File(".idx")), index);
  // Writers elsewhere wait for the transaction byte; readers read on.
  EXPECT_EQ(CodeOf([&] { other.WriteLockTable(); }), KESTRO_WRITELOCK);
  EXPECT_FALSE(other.ReadLockTable());
  other.ReadUnlockTable();
  EXPECT_EQ(other.DataFile().GetRecordCount(), 2);

  table.RollbackTableTransaction();
  // Rollback has to restore the header kept in memory as well as drop the buffers; otherwise the
  // count would still say 7.
  EXPECT_EQ(table.DataFile().GetRecordCount(), 2);
  EXPECT_EQ(ReadWholeFile(File(".dat")), data);
  EXPECT_EQ(ReadWholeFile(File(".idx")), index);
  EXPECT_EQ(table.Slot()->LockState(), 0);

  table.StartTableTransaction();
  Append(table, 4);
  table.CommitTableTransaction(true, false);  // written, transaction goes on
  EXPECT_TRUE(table.InTransaction());
  EXPECT_NE(ReadWholeFile(File(".dat")), data);
  // A commit that goes on has written its records, so the other session now sees 2 + 4 = 6. The
  // transaction byte is still held, which is why its write lock is refused until the ending
  // commit.
  EXPECT_TRUE(other.CheckForChanges());
  EXPECT_EQ(other.DataFile().GetRecordCount(), 6);
  EXPECT_EQ(CodeOf([&] { other.WriteLockTable(); }), KESTRO_WRITELOCK);
  table.CommitTableTransaction(true, true);
  other.WriteLockTable();
  EXPECT_TRUE(other.Slot()->LockState() & lsWriteLocked);
  other.WriteUnlockTable();
}

// Here the directory, not the table, owns the transaction and write locks: TransLockAll comes
// before the transaction starts, WriteLockAll encloses the commit, and both are undone in reverse
// order. The table must neither take them a second time nor release them on its own.
TEST_F(DataTableTest, AnUnrestrictedTransactionRestsOnTheDirectorysLocks) {
  Create();
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  a->Locks.TransLockAll();
  table.StartTableTransaction();
  EXPECT_TRUE(table.Slot()->LockState() & lsTransLocked);
  Append(table, 3);
  // The three records are still held back, so the change counter in the file has not moved.
  EXPECT_FALSE(other.CheckForChanges());
  a->Locks.WriteLockAll();
  table.CommitTableTransaction(false, true);
  a->Locks.WriteUnlockAll();
  a->Locks.TransUnlockAll();
  EXPECT_EQ(table.Slot()->LockState(), 0);
  EXPECT_TRUE(other.CheckForChanges());
  EXPECT_EQ(other.DataFile().GetRecordCount(), 3);
}

// One cursor edit outside a transaction, in both kinds of directory: the
// edit's own write lock (or the table lock) stays exactly as it was taken,
// the files see nothing until the commit, and a discard leaves them as they
// were.
TEST_F(DataTableTest, AnImplicitEditHoldsChangesBackAndLeavesTheLockBytesAlone) {
  Create();
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  // Records added the way an edit body adds them, under the caller's lock.
  auto addRecords = [&table](int count) {
    TDataFile& file = table.DataFile();
    for (int i = 0; i < count; ++i) {
      TRecord* record = nullptr;
      ASSERT_TRUE(file.AllocRecordSlot(nullptr, record));
      record->SetStatus(kRecordLive);
      record->SetRecordID(file.IncrementLastRecordID());
      file.IncrementRecordCount();
      file.ReleaseBuffer(record);
    }
    table.WriteBuffers({.ForceDataHeader = true, .Flush = true});
  };
  // The number of committed records the test expects. Discarded edits do not add to it, so it goes
  // from 0 to 2 to 4 over the two rounds, and the single record at the end makes 5.
  std::int32_t count = 0;
  for (bool restricted : {false, true}) {
    SCOPED_TRACE(restricted);
    a->Directory.Restricted = restricted;
    const auto data = ReadWholeFile(File(".dat"));
    // The lock is taken before the edit begins and released after it ends. Taking the write lock
    // also takes the transaction byte, so both bits must read the same before, between and after
    // the two edits.
    table.WriteLockTable();
    const std::uint8_t held = table.Slot()->LockState();
    ASSERT_EQ(held, lsWriteLocked | lsTransLocked);

    table.BeginImplicitEdit();
    EXPECT_TRUE(table.InImplicitEdit());
    addRecords(3);
    EXPECT_EQ(ReadWholeFile(File(".dat")), data);
    // The discard drops the three records from memory and leaves both the lock bits and the file
    // as they were. The next edit then starts from the old count.
    table.EndImplicitEdit(false);
    EXPECT_EQ(table.DataFile().GetRecordCount(), count);
    EXPECT_EQ(ReadWholeFile(File(".dat")), data);
    EXPECT_EQ(table.Slot()->LockState(), held);

    table.BeginImplicitEdit();
    addRecords(2);
    table.EndImplicitEdit(true);
    count += 2;
    EXPECT_FALSE(table.InImplicitEdit());
    EXPECT_NE(ReadWholeFile(File(".dat")), data);
    EXPECT_EQ(table.Slot()->LockState(), held) << "the edit's write lock is the edit's to release";
    // The commit has written the changes but released nothing, so other writers stay out until
    // WriteUnlockTable below.
    EXPECT_EQ(CodeOf([&] { other.WriteLockTable(); }), KESTRO_WRITELOCK);
    table.WriteUnlockTable();
    EXPECT_EQ(table.Slot()->LockState(), 0);
    EXPECT_TRUE(other.CheckForChanges());
    EXPECT_EQ(other.DataFile().GetRecordCount(), count);
  }

  // Under this process's table lock the slot holds only the transaction
  // byte the lock took (it keeps other writers out), and the edit adds none.
  table.LockTable();
  table.BeginImplicitEdit();
  addRecords(1);
  table.EndImplicitEdit(true);
  EXPECT_EQ(table.Slot()->LockState(), lsTransLocked);
  table.UnlockTable();
  EXPECT_EQ(table.Slot()->LockState(), 0);
  EXPECT_TRUE(other.CheckForChanges());
  EXPECT_EQ(other.DataFile().GetRecordCount(), count + 1);
}

// Other sessions look at the change counter in the data header alone. If a write of nothing but
// index pages left that counter still, they would go on using stale index pages.
TEST_F(DataTableTest, ChangesOfTheIndexAloneStillMoveTheDataCounter) {
  Create();
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  const int32_t before = table.DataFile().GetChangeCounter();
  table.IndexFile().MarkHeaderChanged();
  table.WriteBuffers();
  EXPECT_GT(table.DataFile().GetChangeCounter(), before);
  EXPECT_TRUE(other.CheckForChanges());
  EXPECT_FALSE(other.CheckForChanges());  // seen once
}

// A missing index file can be replaced by an empty one without losing anything that is still
// there. One that exists but fails the checks must be left for repair, so the two cases have to be
// told apart.
TEST_F(DataTableTest, OnlyAMissingIndexFileIsMadeAnew) {
  Create();
  std::filesystem::remove(File(".idx"));
  {
    TDataTable& table = Open(*a);
    EXPECT_TRUE(table.IndexFileRecreated());
    EXPECT_TRUE(std::filesystem::exists(File(".idx")));
    // The new file knows nothing of the ByName index the table was created with; just the default
    // primary order is there.
    EXPECT_EQ(table.IndexFile().GetSecondaryCount(), 0);
    EXPECT_EQ(std::filesystem::file_size(File(".idx")), static_cast<uintmax_t>(kIndexFirstPageOffset));
    table.CloseFiles(false, false);
    // The mark belongs to one open. The close clears it, and the second open finds a valid file
    // and does not set it again.
    EXPECT_FALSE(table.IndexFileRecreated());
    table.OpenFiles(false, true);  // the new file passes the open's checks
    EXPECT_FALSE(table.IndexFileRecreated());
    EXPECT_TRUE(table.IndexFile().IsDefaultPrimary());
    table.CloseFiles(false, false);
  }
  // An index file that is there but unreadable keeps its bytes: the open
  // fails instead of throwing its indexes away.
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each entry damages a copy of a good file so that a different check should catch it. Flipping
  // all bits of the signature byte makes sure it differs, whatever it was before.
  const Case cases[] = {
      {"cut short", [](std::vector<uint8_t>& b) { b.resize(100); }},
      {"foreign signature", [](std::vector<uint8_t>& b) { b[kHeaderSignatureOffset] ^= 0xFF; }},
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
  };
  const std::vector<uint8_t> good = ReadWholeFile(File(".idx"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    ASSERT_TRUE(qv7test::WriteWholeFile(File(".idx"), bad));
    TDataTable table(engine.Engine(), a->Directory, "Orders");
    // CodeOf gives 0 when nothing was thrown, so any error code will do here.
    EXPECT_NE(CodeOf([&] { table.OpenFiles(false, false); }), 0);
    EXPECT_FALSE(table.FilesOpen());
    // The data file is sound and may already be open when the index is refused. The failed open
    // has to undo that and leave the count at 0.
    EXPECT_FALSE(table.DataFile().IsOpen());
    EXPECT_EQ(table.TableOpenCount(), 0);
    EXPECT_EQ(ReadWholeFile(File(".idx")), bad);
  }
}

// Files that cannot be written are opened without locking: the table gets no slot, and the lock
// file stays byte for byte the same.
TEST_F(DataTableTest, ReadOnlyFilesOpenWithoutASlot) {
  Create();
  // Read after Create and before the open, so a slot added by this open would show as a
  // difference.
  const auto lockFile = ReadWholeFile(dir.File("kestro.lck"));
  ASSERT_EQ(chmod(File(".dat").c_str(), 0444), 0);
  TDataTable& table = Open(*a);
  EXPECT_TRUE(table.NoLocking());
  EXPECT_TRUE(table.ReadOnly);
  EXPECT_EQ(table.Slot(), nullptr);
  EXPECT_FALSE(table.ReadLockTable());
  EXPECT_EQ(ReadWholeFile(dir.File("kestro.lck")), lockFile);  // no slot was added
  table.CloseFiles(false, false);
  chmod(File(".dat").c_str(), 0644);
}

// An exclusive table has no other users, so it needs no slot and can keep its changes in memory
// until the close.
TEST_F(DataTableTest, ExclusiveTablesKeepOthersOutAndWriteAtClose) {
  Create();
  TDataTable& table = Open(*a, true);
  EXPECT_EQ(table.Slot(), nullptr);
  TDataTable shared(engine.Engine(), b->Directory, "Orders");
  // The refusal holds between two sessions of one process too, and it leaves the second table
  // object closed and able to try again, which it does at the end.
  EXPECT_EQ(CodeOf([&] { shared.OpenFiles(false, false); }), KESTRO_OSEACCES);
  EXPECT_FALSE(shared.FilesOpen());
  const auto before = ReadWholeFile(File(".dat"));
  table.WriteLockTable();
  TRecord* record = nullptr;
  ASSERT_TRUE(table.DataFile().AllocRecordSlot(nullptr, record));
  record->SetStatus(kRecordLive);
  table.DataFile().IncrementRecordCount();
  table.DataFile().ReleaseBuffer(record);
  // The record is in the buffers and the count in the header in memory, yet the file is unchanged.
  // The close below has to write both, or the shared open would not find its one record.
  EXPECT_EQ(ReadWholeFile(File(".dat")), before);  // nothing written yet
  table.CloseFiles(false, false);
  EXPECT_NE(ReadWholeFile(File(".dat")), before);
  shared.OpenFiles(false, false);
  EXPECT_EQ(shared.DataFile().GetRecordCount(), 1);
}

// Both flags are set before the open. The object was opened once, so this close is its last and
// takes the files with it.
TEST_F(DataTableTest, ATemporaryTablesFilesGoWithItsLastClose) {
  Create();
  TDataTable table(engine.Engine(), a->Directory, "Orders");
  table.Exclusive = true;
  table.Temporary = true;
  table.OpenFiles(false, false);
  Append(table, 2);
  table.CloseFiles(true, false);
  EXPECT_FALSE(std::filesystem::exists(File(".dat")));
  EXPECT_FALSE(std::filesystem::exists(File(".idx")));
}

// Create is not called here, so an attempt to open a file would fail the test at once. Record and
// table locks are only noted in memory, and the false from them is the usual answer of a lock that
// was taken, not a refusal.
TEST_F(DataTableTest, ARemoteSessionsTableOpensNoFilesAndTakesNoLocks) {
  a->Session.Remote = true;
  TDataTable table(engine.Engine(), a->Directory, "Orders");  // no files exist at all
  table.OpenFiles(false, true);
  EXPECT_TRUE(table.FilesOpen());
  EXPECT_FALSE(table.DataFile().IsOpen());
  EXPECT_FALSE(table.LockRecord(12));  // kept in the bitmaps only
  EXPECT_TRUE(table.IsRecordLocked(12));
  table.UnlockRecord(12);
  EXPECT_FALSE(table.LockSemaphore(1));  // the cursor asks the server instead
  EXPECT_FALSE(table.LockTable());
  table.UnlockTable();
  table.CloseFiles(false, false);
  EXPECT_FALSE(table.FilesOpen());
}

// Follows the search for a password: first those the session already knows, then asking through
// the session, and at last the error. The number of asks shows which way each open took.
TEST_F(DataTableTest, EncryptedTablesAskForTheirPassword) {
  TTableCreation creation = OrdersTable();
  creation.Properties.Encrypted = true;
  creation.Password = "Sesame";
  Create(creation);
  ASSERT_NE(a->Session.FindPassword("Sesame"), nullptr);  // creation added it

  TDataTable& table = Open(*a);
  EXPECT_EQ(table.GetTablePassword(), "Sesame");
  EXPECT_EQ(a->Session.PasswordAsks, 0);

  TDataTable refused(engine.Engine(), b->Directory, "Orders");
  // Session b knows no password and has no hook yet, so it asks once, gets no help and the open
  // fails.
  EXPECT_EQ(CodeOf([&] { refused.OpenFiles(false, false); }), KESTRO_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(b->Session.PasswordAsks, 1);
  b->Session.AddPassword("sesame");  // passwords respect case
  // Returning true means that the search should be tried again, whether or not a password was
  // added. The count stands at 1 from the failed open: the second ask adds nothing and the retry
  // fails, then the third adds the right password and the open succeeds with the count at 3.
  b->Session.OnPassword = [this] {
    if (b->Session.PasswordAsks > 2)  // the hook declines to help once
      b->Session.AddPassword("Sesame");
    return true;
  };
  refused.OpenFiles(false, false);
  EXPECT_EQ(refused.GetTablePassword(), "Sesame");
  EXPECT_EQ(b->Session.PasswordAsks, 3);

  // Creation with a password the session does not have asks too.
  TDataTable fresh(engine.Engine(), b->Directory, "Secret");
  // Without the hook the ask goes unanswered, so creation has to fail before it leaves a data file
  // behind.
  b->Session.OnPassword = nullptr;
  TTableCreation secret = creation;
  secret.Password = "";
  EXPECT_EQ(CodeOf([&] { fresh.CreateFiles(secret); }), KESTRO_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Secret.dat")));
}

// Takes one table through the operations on whole files in turn. Each step relies on the files the
// step before left, so their order matters.
TEST_F(DataTableTest, EmptyRenameDeleteAndIndexBackup) {
  Create();
  {
    TDataTable& table = Open(*a, true);
    Append(table, 4);
    table.EmptyFiles();
    EXPECT_EQ(table.DataFile().GetRecordCount(), 0);
    table.CloseFiles(false, false);
  }
  // The file is cut back to the 2048 bytes of a newly created table; setting the record count to 0
  // would not be enough.
  EXPECT_EQ(std::filesystem::file_size(File(".dat")), 512u + 2 * 768);

  TDataTable table(engine.Engine(), a->Directory, "Orders");
  table.OpenFiles(false, false);
  const auto index = ReadWholeFile(File(".idx"));
  table.BackupIndexFile(a->Directory);
  const auto copy = ReadWholeFile(File(".ibk"));
  // The size is checked first so that the comparison below cannot run past the end of a short
  // file. The backup is a compressed copy that starts with its own digest, not a plain copy of the
  // index.
  ASSERT_GE(copy.size(), 16u);
  EXPECT_TRUE(std::equal(kCompressedCopyDigest.begin(), kCompressedCopyDigest.end(), copy.begin()));
  // Changes the index after the backup, so the restore has something to undo.
  table.IndexFile().MarkHeaderChanged();
  table.WriteBuffers();
  EXPECT_NE(ReadWholeFile(File(".idx")), index);
  table.RestoreIndexFile(a->Directory, false, true);
  EXPECT_EQ(ReadWholeFile(File(".idx")), index);
  // A restored backup has done its work and is removed with the restore.
  EXPECT_FALSE(std::filesystem::exists(File(".ibk")));
  table.CloseFiles(false, false);

  table.RenameFiles(a->Directory, "Archive", false);
  EXPECT_TRUE(std::filesystem::exists(dir.File("Archive.dat")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("Archive.idx")));
  EXPECT_FALSE(std::filesystem::exists(File(".dat")));
  TDataTable archive(engine.Engine(), a->Directory, "Archive");
  // Three bytes stand for an old backup. A result longer than that shows they were replaced by the
  // table's own data file.
  ASSERT_TRUE(qv7test::WriteWholeFile(dir.File("Archive.dbk"), {1, 2, 3}));
  archive.RenameFiles(a->Directory, "Archive", true);  // an old backup is replaced
  EXPECT_GT(std::filesystem::file_size(dir.File("Archive.dbk")), 3u);
  EXPECT_TRUE(std::filesystem::exists(dir.File("Archive.ibk")));

  // The first Orders was renamed away, so a new one is needed. It is deleted through an object
  // that was never opened.
  Create();
  TDataTable doomed(engine.Engine(), a->Directory, "Orders");
  doomed.DeleteFiles();
  EXPECT_FALSE(std::filesystem::exists(File(".dat")));
  EXPECT_FALSE(std::filesystem::exists(File(".idx")));
}

// A work folder is shared by every table of every process: two tables of
// one name back up there without taking each other's copy.
TEST_F(DataTableTest, TablesOfOneNameBackUpTheirIndexesApartInAWorkFolder) {
  Create();
  for (const char* folder : {"other", "work"})
    std::filesystem::create_directory(dir.File(folder));
  TSessionDirectory other(engine.Engine(), dir.File("other")), work(engine.Engine(), dir.File("work"));
  Create(OrdersTable(), &other);
  TDataTable mine(engine.Engine(), a->Directory, "Orders"), theirs(engine.Engine(), other.Directory, "Orders");
  mine.OpenFiles(false, false);
  theirs.OpenFiles(false, false);
  // Two tables created alike could have equal index files, and a swapped backup would then go
  // unnoticed. This change makes them differ, and the assertion below makes sure of it.
  theirs.IndexFile().MarkHeaderChanged();
  theirs.WriteBuffers();
  const std::string theirFile = dir.File("other/Orders.idx");
  const auto myIndex = ReadWholeFile(File(".idx")), theirIndex = ReadWholeFile(theirFile);
  ASSERT_NE(myIndex, theirIndex);
  // Both backups are in the folder before either is restored, so sharing one file name would lose
  // the first copy.
  mine.BackupIndexFile(work.Directory);
  theirs.BackupIndexFile(work.Directory);
  mine.IndexFile().MarkHeaderChanged();
  mine.WriteBuffers();
  ASSERT_NE(ReadWholeFile(File(".idx")), myIndex);
  mine.RestoreIndexFile(work.Directory, false, true);
  EXPECT_EQ(ReadWholeFile(File(".idx")), myIndex);
  theirs.RestoreIndexFile(work.Directory, false, true);
  EXPECT_EQ(ReadWholeFile(theirFile), theirIndex);
  // Each restore also has to remove its own backup, whatever name it was given in the shared
  // folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir.File("work")))
    EXPECT_NE(entry.path().extension(), ".ibk") << entry.path();
  mine.CloseFiles(false, false);
  theirs.CloseFiles(false, false);
}

// --- Between processes ---------------------------------------------------

// A child process with its own engine, session and table object on the
// directory; Body gets the opened table and answers one character ('E' when
// the open fails). The child holds what it took until it is killed.
std::unique_ptr<TChildProcess> DataTableInChild(const std::string& path, const std::function<char(TDataTable&)>& body,
                                       bool exclusive = false) {
  return std::make_unique<TChildProcess>([path, body, exclusive] {
    TDataEngine& engine = qv7test::ChildEngine(false);
    // The session and the table are not deleted on purpose. Their destructors would close the
    // files and give back the locks as soon as the body returned, and the test needs them held
    // after the answer.
    auto* session = new TSessionDirectory(engine, path);
    session->Session.RetryCount = 0;
    auto* table = new TDataTable(engine, session->Directory, "Orders");
    table->Exclusive = exclusive;
    try {
      table->OpenFiles(false, false);
      return body(*table);
    } catch (const std::exception&) {
      return 'E';
    }
  });
}

// With no retries allowed, a record held by another process must be refused without any wait. The
// limit of 500 ms is half of one wait, so even a single retry would break it.
TEST_F(DataTableTest, RecordLockOfAnotherProcessRefusesAtOnce) {
  Create();
  auto holder = DataTableInChild(Path(), [](TDataTable& t) {
    t.LockRecord(4);
    t.ReadUnlockTable();
    return 'R';
  });
  ASSERT_EQ(holder->Answer(), 'R');
  TDataTable& table = Open(*a);
  a->Session.RetryCount = 0;
  a->Session.WaitTime = 1000;  // a retry would show
  const auto begin = Clock::now();
  EXPECT_EQ(CodeOf([&] { table.LockRecord(4); }), KESTRO_RECLOCKFAILED);
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(500));
  EXPECT_FALSE(table.IsRecordLocked(4));
  table.LockRecord(5);
  table.ReadUnlockTable();
  // The operating system drops the locks of a process that dies, so record 4 becomes free without
  // any cleanup by the engine.
  holder->Kill();
  table.LockRecord(4);
  EXPECT_TRUE(table.IsRecordLocked(4));
}

TEST_F(DataTableTest, TableLockHeldElsewhereFailsAfterTheRetriesUntilTheHolderDies) {
  Create();
  auto holder = DataTableInChild(Path(), [](TDataTable& t) {
    t.LockTable();
    return 'T';
  });
  ASSERT_EQ(holder->Answer(), 'T');
  TDataTable& table = Open(*a);
  // Three retries of 20 ms each make at least 60 ms before the refusal.
  a->Session.RetryCount = 3;
  a->Session.WaitTime = 20;
  const auto begin = Clock::now();
  EXPECT_EQ(CodeOf([&] { table.LockTable(); }), KESTRO_LOCKED);
  EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(60));  // 3 waits between 4 tries
  EXPECT_FALSE(table.TableLocked());
  EXPECT_EQ(CodeOf([&] { table.LockRecord(1); }), KESTRO_RECLOCKFAILED);
  holder->Kill();
  EXPECT_FALSE(table.LockTable());
  EXPECT_TRUE(table.TableLocked());
}

TEST_F(DataTableTest, ExclusiveOpenElsewhereRefusesTheTable) {
  Create();
  auto holder = DataTableInChild(
      Path(), [](TDataTable&) { return 'X'; }, true);
  ASSERT_EQ(holder->Answer(), 'X');
  TDataTable table(engine.Engine(), a->Directory, "Orders");
  EXPECT_EQ(CodeOf([&] { table.OpenFiles(false, false); }), KESTRO_OSEACCES);
  holder->Kill();
  // And the other way round: a shared open here keeps an exclusive one out.
  table.OpenFiles(false, false);
  // The child answers 'X' if its exclusive open succeeds, so 'E' means that the shared open in
  // this process kept it out.
  EXPECT_EQ(DataTableInChild(
                Path(), [](TDataTable&) { return 'X'; }, true)
                ->Answer(),
            'E');
}

// The fault layer goes in before the engine opens any file.
struct TDataTableFaultLayerFirst {
  // Declared before the member that installs it, because that one refers to it and must be gone
  // first.
  TFaultFileLayer faults;
  TScopedOSFileLayer installed{faults};
};
class DataTableFaultTest : public TDataTableFaultLayerFirst, public DataTableTest {};

// WriteLockTable takes its lock first and then reads the data header to look for changes. If that
// read fails, the caller gets an error and will not unlock, so the lock has to be given back
// inside the call.
TEST_F(DataTableFaultTest, AFailedChangeCheckGivesTheWriteLockBack) {
  Create();
  TDataTable& table = Open(*a);
  TDataTable& other = Open(*b);
  Append(table, 1);
  faults.FailCall(OS_CALL_READ, 1);
  EXPECT_EQ(CodeOf([&] { table.WriteLockTable(); }), KESTRO_READERR);
  faults.ClearFailures();
  EXPECT_EQ(table.Slot()->LockState(), 0);
  // The other session can take the lock only if the failed call really released it. The table
  // itself then tries once more, to show that the failure left it usable.
  other.WriteLockTable();
  EXPECT_EQ(other.Slot()->LockState(), lsWriteLocked | lsTransLocked);
  other.WriteUnlockTable();
  table.WriteLockTable();
  table.WriteUnlockTable();
  EXPECT_EQ(table.Slot()->LockState(), 0);
}

// The header is cached in each process, so a table learns of foreign changes when it compares the
// counter in the file with the one it remembers. Its own append is not reported to it as a change.
TEST_F(DataTableTest, AChangeByAnotherProcessIsSeenThroughTheChangeCounter) {
  Create();
  TDataTable& table = Open(*a);
  Append(table, 1);
  EXPECT_FALSE(table.CheckForChanges());
  auto writer = DataTableInChild(Path(), [](TDataTable& t) {
    Append(t, 3);
    return t.DataFile().GetRecordCount() == 4 ? 'W' : 'F';
  });
  ASSERT_EQ(writer->Answer(), 'W');
  // The child has already written its three records, but nothing has looked at the file since, so
  // the cached count is still 1.
  EXPECT_EQ(table.DataFile().GetRecordCount(), 1);
  // The cache miss path: taking the read lock finds the change.
  EXPECT_TRUE(table.ReadLockTable());
  table.ReadUnlockTable();
  EXPECT_EQ(table.DataFile().GetRecordCount(), 4);
  EXPECT_FALSE(table.CheckForChanges());
  TRecord* record = nullptr;
  ASSERT_TRUE(table.DataFile().GetRecord(nullptr, 4, record));
  EXPECT_EQ(record->RecordID(), 4);
  table.DataFile().ReleaseBuffer(record);
  table.ReadUnlockTable();
}

}  // namespace
}  // namespace kestro
