// Database directories: the sorted table objects and their opens, table
// creation, deletion and renaming, temporary names, the in-memory database,
// and transactions: nothing reaches the table files before the commit,
// rollback leaves them byte for byte as they were, the commit shows the
// changes to another process, and the transaction bytes hold the writers of
// other processes off (only the listed tables' in a restricted transaction).
#include "engine/core/tables/DataDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataTable.h"
#include "engine/core/tables/LockFile.h"
#include "engine/library/system/SystemInfo.h"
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
using qv7test::UseShortLockWaits;

// What a child process reports: a digit is a record count, 'W' a write that
// went through, otherwise the engine error it met.
char Report(uint16_t code) {
  switch (code) {
    case KESTRO_WRITELOCK:
      return 'L';
    case KESTRO_TRANSLOCK:
      return 'T';
    case KESTRO_OSEACCES:
      return 'A';
    default:
      return 'E';
  }
}

// A child process with its own engine (few lock retries), session and
// directory on Path; Body gets the directory and answers one character.
// The child stays alive, holding what it took, until the holder is freed.
char DataDirectoryInChild(std::unique_ptr<TChildProcess>& holder, const std::string& path,
             const std::function<char(TDataDirectory&)>& body) {
  holder = std::make_unique<TChildProcess>([path, body] {
    auto* engine = new TDataEngine();  // lives until the child exits
    UseShortLockWaits(engine->Settings);
    SetDataEngine(engine);
    engine->Activate(engine->Settings.LockFileName);
    TDataSession* session = engine->CreateSession();
    session->SetLockRetryCount(0);
    try {
      return body(*session->OpenDataDirectory("Company", path, false));
    } catch (const EKESTROEngineError& e) {
      return Report(e.ErrorCode());
    } catch (const std::exception&) {
      return 'E';
    }
  });
  return holder->Answer();
}

char AskChild(const std::string& path, const std::function<char(TDataDirectory&)>& body) {
  std::unique_ptr<TChildProcess> child;
  return DataDirectoryInChild(child, path, body);
}

// The record count another process reads from the table's files.
char CountElsewhere(const std::string& path, const std::string& table) {
  return AskChild(path, [table](TDataDirectory& d) {
    TDataTable* t = d.OpenTable(table, table);
    return static_cast<char>('0' + t->DataFile().GetRecordCount());
  });
}

// Whether another process can write a record to the table now.
char WriteElsewhere(const std::string& path, const std::string& table) {
  return AskChild(path, [table](TDataDirectory& d) {
    Append(*d.OpenTable(table, table), 1);
    return 'W';
  });
}

class DataDirectoryTest : public ::testing::Test {
protected:
  DataDirectoryTest() : engine(false) {
    UseShortLockWaits(engine->Settings);
    engine->Activate(engine->Settings.LockFileName);
    session = engine->CreateSession();
    directory = session->OpenDataDirectory("Company", Path(), false);
  }
  // Sessions hold registered files: they go before the engine deactivates.
  ~DataDirectoryTest() override { engine->FreeAllSessions(); }

  std::string Path() const { return dir.Path().string(); }
  std::string File(const std::string& table, const char* extension) const { return dir.File(table + extension); }
  std::string LockName() { return dir.File(engine->Settings.LockFileName); }
  const TLockLayout& Layout() { return engine->LockLayout(); }

  // Creates the table with Records records and leaves no table object.
  void Make(const std::string& name, int records = 0) {
    directory->CloseTable(directory->CreateTable(name, OrdersTable()));
    if (records > 0) {
      TDataTable* table = Open(name);
      Append(*table, records);
      directory->CloseTable(table);
    }
  }
  TDataTable* Open(const std::string& name) { return directory->OpenTable(name, name, {.Verify = true}); }

  // Every file of the table as bytes.
  std::vector<std::vector<uint8_t>> Files(const std::string& table) {
    return {ReadWholeFile(File(table, ".dat")), ReadWholeFile(File(table, ".idx"))};
  }

  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

// --- Table objects ---------------------------------------------------------

TEST_F(DataDirectoryTest, TableObjectsAreSortedSharedAndFreedWithTheirLastOpen) {
  for (const char* name : {"Orders", "items", "Customers"})
    Make(name);
  TDataTable* orders = Open("Orders");
  TDataTable* items = Open("items");
  TDataTable* customers = Open("Customers");
  ASSERT_EQ(directory->TableCount(), 3u);
  EXPECT_EQ(directory->TableAt(0), customers);
  EXPECT_EQ(directory->TableAt(1), items);
  EXPECT_EQ(directory->TableAt(2), orders);
  EXPECT_EQ(directory->FindTable(" ITEMS "), items);  // trimmed, ignoring case
  std::size_t at = 0;
  EXPECT_FALSE(directory->FindTable("Lines", at));
  EXPECT_EQ(at, 2u);  // where it would go

  // A second counted open shares the object; a source-only open counts no
  // cursor; a borrowed open counts nothing at all.
  EXPECT_EQ(Open("ORDERS"), orders);
  EXPECT_EQ(directory->OpenTable("Orders", "Orders", {.SourceTable = true}), orders);
  EXPECT_EQ(directory->OpenTable("Orders", "Orders", {.NoCount = true}), orders);
  EXPECT_EQ(orders->TableOpenCount(), 3);
  EXPECT_EQ(orders->CursorCount(), 2);

  directory->CloseTable(orders, {.SourceTable = true});
  directory->CloseTable(orders);
  EXPECT_EQ(orders->TableOpenCount(), 1);
  EXPECT_EQ(orders->CursorCount(), 1);
  directory->CloseTable(orders);
  EXPECT_EQ(directory->FindTable("Orders"), nullptr);
  EXPECT_EQ(directory->TableCount(), 2u);

  TDataTable stranger(engine.Engine(), *directory, "Stranger");
  EXPECT_EQ(CodeOf([&] { directory->CloseTable(&stranger); }), 0u + KESTRO_OSENOENT);
  // An exclusive open of a table in use is refused.
  EXPECT_EQ(CodeOf([&] { directory->OpenTable("items", "items", {.Exclusive = true}); }), 0u + KESTRO_OSEACCES);
  EXPECT_EQ(items->TableOpenCount(), 1);
}

TEST_F(DataDirectoryTest, KeptOpenTablesStayUntilDeletedOrRenamed) {
  Make("Orders", 2);
  Make("Items");
  directory->SetKeepTablesOpen(true);
  TDataTable* orders = Open("Orders");
  directory->CloseTable(orders);
  directory->ReleaseUnusedTables();
  ASSERT_EQ(directory->FindTable("Orders"), orders);
  EXPECT_TRUE(orders->FilesOpen());
  EXPECT_EQ(orders->TableOpenCount(), 0);

  // Renamed in place: the idle object follows the files to their new name.
  directory->RenameTable("Orders", *directory, false, "Archive");
  EXPECT_FALSE(std::filesystem::exists(File("Orders", ".dat")));
  EXPECT_TRUE(std::filesystem::exists(File("Archive", ".dat")));
  EXPECT_EQ(directory->FindTable("Archive"), orders);
  EXPECT_EQ(directory->TableAt(0), orders);  // moved to its sorted place
  EXPECT_EQ(directory->FindTable("Orders"), nullptr);
  EXPECT_EQ(Open("Archive")->DataFile().GetRecordCount(), 2);

  // A table that is open refuses; idle, it is closed and deleted.
  EXPECT_EQ(CodeOf([&] { directory->DeleteTable("Archive"); }), 0u + KESTRO_OSEACCES);
  directory->CloseTable(orders);
  directory->DeleteTable("Archive");
  EXPECT_FALSE(std::filesystem::exists(File("Archive", ".dat")));
  EXPECT_FALSE(std::filesystem::exists(File("Archive", ".idx")));
  EXPECT_EQ(directory->FindTable("Archive"), nullptr);

  // Tables without an object are handled by a passing one.
  directory->RenameTable("Items", *directory, true, "Items");
  EXPECT_TRUE(std::filesystem::exists(File("Items", ".dbk")));
  EXPECT_FALSE(std::filesystem::exists(File("Items", ".dat")));
}

TEST_F(DataDirectoryTest, RenamingIntoAnotherDirectoryLetsTheTableObjectGo) {
  Make("Orders", 1);
  qv7test::TTempDir elsewhere;
  TDataDirectory* target = session->OpenDataDirectory("Archive", elsewhere.Path().string(), false);
  directory->SetKeepTablesOpen(true);
  directory->CloseTable(Open("Orders"));
  directory->RenameTable("Orders", *target, false, "Orders2019");
  EXPECT_EQ(directory->FindTable("Orders"), nullptr);
  EXPECT_EQ(directory->FindTable("Orders2019"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(elsewhere.File("Orders2019.dat")));
  EXPECT_EQ(target->OpenTable("Orders2019", "Orders2019")->DataFile().GetRecordCount(), 1);
}

TEST_F(DataDirectoryTest, CreationRefusesTablesInUseAndLeavesNothingWhenItFails) {
  TDataTable* orders = directory->CreateTable("Orders", OrdersTable());
  EXPECT_EQ(orders->TableOpenCount(), 1);
  EXPECT_TRUE(std::filesystem::exists(File("Orders", ".dat")));
  EXPECT_EQ(CodeOf([&] { directory->CreateTable("orders", OrdersTable()); }), 0u + KESTRO_OSEACCES);
  directory->CloseTable(orders);

  // An encrypted table whose password nobody gives: 10498, and neither a
  // table object nor a file stays behind.
  TTableCreation secret = OrdersTable();
  secret.Properties.Encrypted = true;
  EXPECT_EQ(CodeOf([&] { directory->CreateTable("Secret", secret); }), 0u + KESTRO_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(directory->TableCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(File("Secret", ".dat")));
  EXPECT_FALSE(std::filesystem::exists(File("Secret", ".idx")));
}

TEST_F(DataDirectoryTest, ReadOnlyDirectoryIgnoresTransactionsAndRefusesChanges) {
  Make("Orders", 1);
  session->CloseDataDirectory(directory);
  ASSERT_EQ(chmod(LockName().c_str(), 0444), 0);
  directory = session->OpenDataDirectory("Company", Path(), false);
  ASSERT_TRUE(directory->IsReadOnly());
  TDataTable* orders = Open("Orders");
  EXPECT_TRUE(orders->ReadOnly);
  EXPECT_EQ(orders->DataFile().GetRecordCount(), 1);
  directory->StartTransaction();
  EXPECT_FALSE(directory->InTransaction());
  directory->CommitTransaction();
  directory->RollbackTransaction();
  EXPECT_EQ(CodeOf([&] { directory->CreateTable("Items", OrdersTable()); }), 0u + KESTRO_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->DeleteTable("Orders"); }), 0u + KESTRO_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->RenameTable("Orders", *directory, false, "X"); }), 0u + KESTRO_OSEACCES);
  EXPECT_TRUE(std::filesystem::exists(File("Orders", ".dat")));
  chmod(LockName().c_str(), 0644);
}

TEST_F(DataDirectoryTest, TemporaryNamesSkipTakenOnesAndTablesExistByFileOrObject) {
  const std::string prefix = std::to_string(GetOwnThreadId()).substr(0, 5);
  EXPECT_EQ(directory->MakeTempTableName(), prefix + "0.dat");
  Make(prefix + "0");
  EXPECT_EQ(directory->MakeTempTableName(), prefix + "1.dat");

  Make("Orders");
  EXPECT_TRUE(directory->TableExists("Orders", false, false));
  EXPECT_TRUE(directory->TableExists("orders.dat", false, false));
  EXPECT_FALSE(directory->TableExists("Orders", true, false));  // no table object
  EXPECT_FALSE(directory->TableExists("Items", false, false));
  // Table objects are named without extension: only a name that carries
  // one of its own is found among them.
  Open("Orders");
  EXPECT_FALSE(directory->TableExists("Orders", true, false));
  Make("Lines");
  directory->OpenTable("Lines.dat", "Lines.dat");
  EXPECT_TRUE(directory->TableExists("lines", true, false));
}

TEST_F(DataDirectoryTest, TheMemoryDatabaseKeepsItsTablesOffTheDisk) {
  TDataDirectory* memory = session->OpenDataDirectory("Memory", "", false);
  EXPECT_TRUE(memory->IsMemory());
  EXPECT_EQ(memory->GetPath(), "");
  memory->CloseTable(memory->CreateTable("Scratch", OrdersTable()));
  EXPECT_TRUE(memory->TableExists("Scratch", false, false));
  std::vector<std::string> names{"stale"};
  memory->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Scratch"});
  EXPECT_GE(engine->RegisteredFileCount(true), 2u);  // data and index file
  EXPECT_FALSE(std::filesystem::exists("Scratch.dat"));

  TDataTable* scratch = memory->OpenTable("Scratch", "Scratch");
  Append(*scratch, 2);
  memory->StartTransaction();
  Append(*scratch, 3);
  EXPECT_EQ(scratch->DataFile().GetRecordCount(), 5);
  memory->RollbackTransaction();
  EXPECT_EQ(scratch->DataFile().GetRecordCount(), 2);
  memory->StartTransaction();
  Append(*scratch, 1);
  memory->CommitTransaction();
  memory->CloseTable(scratch);
  EXPECT_EQ(memory->OpenTable("Scratch", "Scratch")->DataFile().GetRecordCount(), 3);
}

// Registered objects that take themselves off their directory's list.
class TRegistered : public TSafeObject {
public:
  TRegistered(TDataDirectory& directory, bool statement, int& freed, bool unregisters = true)
      : directory_(directory), statement_(statement), freed_(freed), unregisters_(unregisters) {
    statement_ ? directory_.AddStatement(this) : directory_.AddCursor(this);
  }
  ~TRegistered() override {
    ++freed_;
    if (unregisters_)
      statement_ ? directory_.RemoveStatement(this) : directory_.RemoveCursor(this);
  }

private:
  TDataDirectory& directory_;
  bool statement_;
  int& freed_;
  bool unregisters_;
};

TEST_F(DataDirectoryTest, CursorsAndStatementsStillRegisteredGoWithTheDirectory) {
  int freed = 0;
  auto* kept = new TRegistered(*directory, false, freed);
  new TRegistered(*directory, true, freed);
  new TRegistered(*directory, true, freed, false);  // forgets to unregister
  { TRegistered gone(*directory, false, freed); }
  EXPECT_EQ(directory->Cursors(), std::vector<TSafeObject*>{kept});
  EXPECT_EQ(directory->Statements().size(), 2u);
  directory->RemoveCursor(nullptr);  // not registered: ignored
  session->CloseDataDirectory(directory);
  EXPECT_EQ(freed, 4);
}

// --- Transactions ------------------------------------------------------------

// Both kinds of transaction give the same guarantees on the table they hold.
class TransactionKindTest : public DataDirectoryTest, public ::testing::WithParamInterface<bool> {
protected:
  void Start() {
    const std::vector<std::string> tables{"Orders"};
    directory->StartTransaction(GetParam() ? &tables : nullptr);
    ASSERT_TRUE(directory->InTransaction());
    ASSERT_EQ(directory->RestrictedTransaction(), GetParam());
  }
  // Orders with Records records, open and in a transaction that appended
  // Appended more; Before holds its files as they were before.
  TDataTable* OrdersInTransaction(int records, int appended) {
    Make("Orders", records);
    TDataTable* orders = Open("Orders");
    before = Files("Orders");
    Start();
    Append(*orders, appended);
    return orders;
  }
  std::vector<std::vector<uint8_t>> before;
};

TEST_P(TransactionKindTest, NothingReachesTheFilesUntilTheCommitShowsItToOthers) {
  TDataTable* orders = OrdersInTransaction(2, 5);
  orders->MarkHeadersChanged({.Data = true, .Index = true});
  // Even forced writes wait.
  orders->WriteBuffers({.Trim = true, .ForceDataHeader = true, .Flush = true, .ForceIndexHeader = true});
  EXPECT_EQ(orders->DataFile().GetRecordCount(), 7);
  EXPECT_EQ(Files("Orders"), before);
  // Another process reads the committed state and cannot write.
  EXPECT_EQ(CountElsewhere(Path(), "Orders"), '2');
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'L');

  directory->CommitTransaction({.Flush = true});
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_NE(Files("Orders"), before);
  EXPECT_EQ(CountElsewhere(Path(), "Orders"), '7');
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'W');
  TLockProbe probe(LockName());
  EXPECT_TRUE(probe.Free(Layout().AllTransOffset(), Layout().TransAreaLength));
}

TEST_P(TransactionKindTest, RollbackLeavesTheFilesByteForByte) {
  TDataTable* orders = OrdersInTransaction(2, 4);
  directory->RollbackTransaction();
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Files("Orders"), before);
  EXPECT_EQ(orders->DataFile().GetRecordCount(), 2);
  EXPECT_FALSE(orders->InTransaction());
  TLockProbe probe(LockName());
  EXPECT_TRUE(probe.Free(Layout().AllTransOffset(), Layout().TransAreaLength));
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'W');
}

TEST_P(TransactionKindTest, CommitWithoutEndWritesAndKeepsTheTransactionWithItsLocks) {
  TDataTable* orders = OrdersInTransaction(1, 2);
  directory->CommitTransaction({.Flush = true, .EndTransaction = false});
  EXPECT_TRUE(directory->InTransaction());
  EXPECT_TRUE(orders->InTransaction());
  EXPECT_NE(Files("Orders"), before);
  EXPECT_EQ(CountElsewhere(Path(), "Orders"), '3');
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'L');

  // What follows is still the transaction's: a rollback now drops only it.
  const auto committed = Files("Orders");
  Append(*orders, 1);
  directory->RollbackTransaction();
  EXPECT_EQ(Files("Orders"), committed);
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'W');
}

TEST_P(TransactionKindTest, ClosingTheDirectoryRollsBack) {
  OrdersInTransaction(1, 3);
  session->CloseDataDirectory(directory);
  EXPECT_EQ(Files("Orders"), before);
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'W');
}

INSTANTIATE_TEST_SUITE_P(Kinds, TransactionKindTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "Restricted" : "Unrestricted";
});

TEST_F(DataDirectoryTest, ARestrictedTransactionLocksOnlyItsTables) {
  Make("Orders", 1);
  Make("Items", 1);
  TDataTable* orders = Open("Orders");
  TDataTable* items = Open("Items");
  const std::vector<std::string> list{"Orders"};
  directory->StartTransaction(&list);
  EXPECT_EQ(directory->TransactionTables(), std::vector<TDataTable*>{orders});
  EXPECT_TRUE(orders->InTransaction());
  EXPECT_FALSE(items->InTransaction());

  TLockProbe probe(LockName());
  EXPECT_FALSE(probe.Free(Layout().TransByteOffset(orders->Slot()->SlotNumber())));
  EXPECT_TRUE(probe.Free(Layout().TransByteOffset(items->Slot()->SlotNumber())));
  EXPECT_EQ(WriteElsewhere(Path(), "Items"), 'W');
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'L');
  // A whole-directory transaction elsewhere cannot have every byte.
  EXPECT_EQ(AskChild(
                Path(),
                [](TDataDirectory& d) {
    d.StartTransaction();
    return 'S';
                }),
            'T');
  // Tables opened meanwhile stay out of a restricted transaction.
  Make("Lines");
  EXPECT_FALSE(Open("Lines")->InTransaction());

  directory->CommitTransaction();
  EXPECT_EQ(WriteElsewhere(Path(), "Orders"), 'W');
}

TEST_F(DataDirectoryTest, AnUnrestrictedTransactionHoldsEveryTableIncludingLaterOnes) {
  Make("Orders");
  Make("Items");
  TDataTable* orders = Open("Orders");
  directory->StartTransaction();
  EXPECT_TRUE(orders->InTransaction());
  TLockProbe probe(LockName());
  EXPECT_FALSE(probe.Free(Layout().AllTransOffset()));
  EXPECT_FALSE(probe.Free(Layout().AllTransOffset() + Layout().TransAreaLength - 1));
  // A table opened during the transaction joins it; a result table does not.
  TDataTable* items = Open("Items");
  EXPECT_TRUE(items->InTransaction());
  Make("Lines");
  EXPECT_FALSE(directory->OpenTable("Lines", "Lines", {.ResultTable = true})->InTransaction());
  // Other processes: no writer, no transaction of any kind.
  EXPECT_EQ(WriteElsewhere(Path(), "Items"), 'L');
  EXPECT_EQ(AskChild(
                Path(),
                [](TDataDirectory& d) {
    const std::vector<std::string> list{"Items"};
    d.StartTransaction(&list);
    return 'S';
                }),
            'T');
  directory->RollbackTransaction();
  EXPECT_FALSE(items->InTransaction());
  EXPECT_TRUE(probe.Free(Layout().AllTransOffset(), Layout().TransAreaLength));
}

TEST_F(DataDirectoryTest, ARestrictedListOpensItsTablesForTheTransactionOnly) {
  Make("Orders");
  Make("Items");
  const std::vector<std::string> list{"ITEMS", Path() + "/Orders.dat", "Items"};
  directory->StartTransaction(&list);
  ASSERT_EQ(directory->TransactionTables().size(), 2u);  // each table once
  for (TDataTable* table : directory->TransactionTables()) {
    EXPECT_TRUE(table->InTransaction());
    EXPECT_TRUE(table->FilesOpen());
    EXPECT_EQ(table->TableOpenCount(), 0);
  }
  directory->CommitTransaction();
  EXPECT_EQ(directory->TableCount(), 0u);
  EXPECT_TRUE(directory->TransactionTables().empty());
}

TEST_F(DataDirectoryTest, TransactionBytesAreTakenInSlotOrder) {
  Make("Zeta");
  Make("Alpha");
  TDataTable* zeta = Open("Zeta");  // the first to ask gets slot 1
  TDataTable* alpha = Open("Alpha");
  ASSERT_LT(zeta->Slot()->SlotNumber(), alpha->Slot()->SlotNumber());
  const std::vector<std::string> list{"Alpha", "Zeta"};
  directory->StartTransaction(&list);
  EXPECT_EQ(directory->TransactionTables(), (std::vector<TDataTable*>{zeta, alpha}));
  directory->RollbackTransaction();
}

TEST_F(DataDirectoryTest, AFailedStartLeavesNoTableAndNoByteInTheTransaction) {
  Make("Orders");
  Make("Items");
  TDataTable* items = Open("Items");
  TDataTable* orders = Open("Orders");
  ASSERT_LT(items->Slot()->SlotNumber(), orders->Slot()->SlotNumber());
  // Another process holds Orders in its transaction.
  std::unique_ptr<TChildProcess> holder;
  ASSERT_EQ(DataDirectoryInChild(
                holder, Path(),
                [](TDataDirectory& d) {
    const std::vector<std::string> list{"Orders"};
    d.StartTransaction(&list);
    return 'S';
                }),
            'S');

  const std::vector<std::string> list{"Orders", "Items"};
  EXPECT_EQ(CodeOf([&] { directory->StartTransaction(&list); }), 0u + KESTRO_TRANSLOCK);
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_FALSE(items->InTransaction());
  EXPECT_EQ(items->Slot()->LockState(), 0);
  EXPECT_TRUE(directory->TransactionTables().empty());
  EXPECT_EQ(CodeOf([&] { directory->StartTransaction(); }), 0u + KESTRO_TRANSLOCK);
  EXPECT_FALSE(directory->InTransaction());
  TLockProbe probe(LockName());
  EXPECT_TRUE(probe.Free(Layout().TransByteOffset(items->Slot()->SlotNumber())));

  holder.reset();  // the other process ends: its bytes go with it
  directory->StartTransaction(&list);
  EXPECT_TRUE(orders->InTransaction());
  directory->CommitTransaction();
}

TEST_F(DataDirectoryTest, RepeatedOrMissingTransactionCallsDoNothing) {
  Make("Orders");
  Make("Items");
  TDataTable* items = Open("Items");
  directory->CommitTransaction();
  directory->RollbackTransaction();
  directory->CommitIfInTransaction();
  EXPECT_FALSE(directory->InTransaction());

  const std::vector<std::string> list{"Orders"};
  directory->StartTransaction(&list);
  directory->StartTransaction();  // a second start: nothing, not even an error
  EXPECT_TRUE(directory->RestrictedTransaction());
  EXPECT_FALSE(items->InTransaction());
  // A table in the transaction can be neither replaced, deleted nor renamed.
  EXPECT_EQ(CodeOf([&] { directory->CreateTable("Orders", OrdersTable()); }), 0u + KESTRO_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->DeleteTable("Orders"); }), 0u + KESTRO_OSEACCES);
  EXPECT_EQ(CodeOf([&] { directory->RenameTable("Orders", *directory, false, "Old"); }), 0u + KESTRO_OSEACCES);
  directory->CommitIfInTransaction();
  EXPECT_FALSE(directory->InTransaction());
  directory->DeleteTable("Orders");
  EXPECT_FALSE(std::filesystem::exists(File("Orders", ".dat")));
}

TEST_F(DataDirectoryTest, TheTransactionGuardRollsBackUnlessCommitted) {
  Make("Orders", 1);
  Make("Items", 1);
  TDataTable* orders = Open("Orders");
  TDataTable* items = Open("Items");
  const auto ordersBefore = Files("Orders");
  const auto itemsBefore = Files("Items");
  try {
    TDirectoryTransaction transaction(*directory);
    Append(*orders, 1);
    Append(*items, 1);
    throw std::runtime_error("posting failed half way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(Files("Orders"), ordersBefore);
  EXPECT_EQ(Files("Items"), itemsBefore);

  {
    TDirectoryTransaction transaction(*directory);
    EXPECT_TRUE(transaction.Owns());
    Append(*orders, 1);
    {
      TDirectoryTransaction inner(*directory);  // joins; its end is not its own
      EXPECT_FALSE(inner.Owns());
      Append(*items, 1);
      inner.Commit();
    }
    EXPECT_TRUE(directory->InTransaction());
    EXPECT_EQ(Files("Items"), itemsBefore);
    transaction.Commit();
  }
  EXPECT_FALSE(directory->InTransaction());
  EXPECT_EQ(CountElsewhere(Path(), "Orders"), '2');
  EXPECT_EQ(CountElsewhere(Path(), "Items"), '2');
}

}  // namespace
}  // namespace kestro
