// The engine, session and database components: their settings' rules, the
// order of activation and deactivation, names, the databases of a session,
// and transactions seen from another process.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/ComponentMessages.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSErrors.h"
#include "platform/data/MemoryDataSet.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::Append;
using qv7test::OrdersTable;
using qv7test::ReadWholeFile;
using qv7test::TChildProcess;
using qv7test::TTempDir;

// The text a call raises as the platform's database error, or "".
std::string MisuseOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EKESTROEngineError& e) {
    // This handler has to stand before the next one: engine errors derive from the database error,
    // so in the other order they would come back as message text and the code would be lost.
    return "engine error " + std::to_string(e.ErrorCode());
  } catch (const plat::EDatabaseError& e) {
    return e.Message();
  }
  // Reached only when the call returned normally. An exception of a type not listed above passes
  // through and fails the test that made the call.
  return "";
}

// Every test starts from the unit's state: one engine, the default session.
class ComponentsTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineComponents();
    engine = Engine();
    // Applied before any session opens, while the engine is still inactive, because some engine
    // settings refuse a change once it is active.
    qv7test::UseShortLockWaits(engine->EngineObject().Settings);
  }
  void TearDown() override {
    // The form owns the sessions the tests create, so it goes first, while the engine they belong
    // to still exists. Stopping then drops the unit's own reference, and a null Engine() shows
    // that no test kept another one.
    form.reset();
    StopEngineComponents();
    EXPECT_EQ(Engine(), nullptr) << "a reference was left behind";
  }

  // The component name and the session name are set alike. The form owns the session, so the
  // returned reference holds until TearDown resets the form and must not be deleted by a test.
  TKESTROSession& NewSession(const std::string& name) {
    auto* session = new TKESTROSession(form.get());
    session->SetName(name);
    session->SetSessionName(name);
    return *session;
  }

  // Borrowed from the unit: SetUp fills it and StopEngineComponents ends its life, so nothing here
  // deletes it.
  TKESTROEngine* engine = nullptr;
  std::unique_ptr<plat::TComponent> form = std::make_unique<plat::TComponent>();
};

// The first Acquire hands out the instance already running, and a second one is refused while that
// is held. The refused call must not count as a reference: a single Release is enough to bring the
// count back to 1.
TEST_F(ComponentsTest, OneEnginePerProcess) {
  TKESTROEngine& extra = TKESTROEngine::Acquire();
  EXPECT_EQ(&extra, engine) << "a new engine component is the unit's instance";
  EXPECT_EQ(MisuseOf([] { TKESTROEngine::Acquire(); }), msg::EngineExists);
  TKESTROEngine::Release(extra);
  EXPECT_EQ(engine->ReferenceCount(), 1);
  EXPECT_EQ(engine->EngineVersion(), "4.26 Build 3");
  // Assigning the version raises nothing and changes nothing; the property can be written but
  // keeps its value.
  engine->SetEngineVersion("1.0");
  EXPECT_EQ(engine->EngineVersion(), "4.26 Build 3");
}

TEST_F(ComponentsTest, EngineSettingsKeepTheirRules) {
  using E = TKESTROEngine;
  engine->SetMaxTableIndexBufferSize(196608);
  EXPECT_EQ(engine->MaxTableIndexBufferSize(), 196608);
  EXPECT_EQ(engine->EngineObject().Settings.MaxTableIndexBufferSize, 196608) << "written straight through";
  // A size below the least is raised to it without an error: 1000 reads back as 32768, while
  // 196608 above was kept as given.
  engine->SetMaxTableIndexBufferSize(1000);
  EXPECT_EQ(engine->MaxTableIndexBufferSize(), 32768);
  // Each row pairs a setter with its getter and the least value it accepts. The loop sets 1 in
  // every row, so each getter must answer its own least, for example 8192 for the data buffer size
  // and 16 for the data buffer count.
  struct Clamp {
    std::function<void(std::int32_t)> set;
    std::function<std::int32_t()> get;
    std::int32_t least;
  } clamps[] = {{[&](std::int32_t v) { engine->SetMaxTableDataBufferSize(v); },
                 [&] { return engine->MaxTableDataBufferSize(); }, 8192},
                {[&](std::int32_t v) { engine->SetMaxTableDataBufferCount(v); },
                 [&] { return engine->MaxTableDataBufferCount(); }, 16},
                {[&](std::int32_t v) { engine->SetMaxTableIndexBufferCount(v); },
                 [&] { return engine->MaxTableIndexBufferCount(); }, 8},
                {[&](std::int32_t v) { engine->SetMaxTableBlobBufferSize(v); },
                 [&] { return engine->MaxTableBlobBufferSize(); }, 8192},
                {[&](std::int32_t v) { engine->SetMaxTableBlobBufferCount(v); },
                 [&] { return engine->MaxTableBlobBufferCount(); }, 32}};
  for (const Clamp& c : clamps) {
    c.set(1);
    EXPECT_EQ(c.get(), c.least);
  }
  // Unlike the buffer sizes, an out-of-range threshold is not moved to a limit: 150 is ignored and
  // the earlier value stays, which is why it is read first.
  const auto threshold = engine->TableFilterIndexThreshhold();
  engine->SetTableFilterIndexThreshhold(150);
  EXPECT_EQ(engine->TableFilterIndexThreshhold(), threshold);
  engine->SetLockSetting(E::lsMaxReadLockCount, 0);
  EXPECT_EQ(engine->LockSetting(E::lsMaxReadLockCount), 100);
  // An extension given without its dot gets one, so "dat" is stored as ".dat". The next pair shows
  // the same value arriving in the engine's settings.
  engine->SetExtension(E::exData, "dat");
  EXPECT_EQ(engine->Extension(E::exData), ".dat");
  engine->SetExtension(E::exBlobBackup, "bb2");
  EXPECT_EQ(engine->EngineObject().Settings.TableBlobBackupExtension, ".bb2");

  // Active: inactive-only settings refuse a change, accept the same value.
  Session().Open();
  // Opening the default session is enough to activate the engine; nothing here activates it
  // directly. The refusals below depend on this state.
  ASSERT_TRUE(engine->Active());
  EXPECT_EQ(MisuseOf([&] { engine->SetLockFileName("other.lck"); }), msg::EngineActive);
  EXPECT_EQ(MisuseOf([&] { engine->SetMaxTableIndexBufferSize(65536); }), msg::EngineActive);
  EXPECT_EQ(MisuseOf([&] { engine->SetExtension(E::exIndex, ".ix"); }), msg::EngineActive);
  // 32768 is what the 1000 set earlier became, so this call asks for the value already held and
  // passes, while 65536 just above was refused.
  EXPECT_EQ(MisuseOf([&] { engine->SetMaxTableIndexBufferSize(32768); }), "");
  // The filter record count setting is not bound to the inactive state and may change while
  // sessions are open.
  engine->SetFilterRecordCounts(false);
  EXPECT_FALSE(engine->FilterRecordCounts());
}

TEST_F(ComponentsTest, SessionsOpenDefaultFirstAndCloseNewestFirst) {
  TKESTROSession& mySession = NewSession("mySession");
  TKESTROSession& other = NewSession("Other");
  std::vector<std::string> order;
  // The handlers write to a vector local to this test but sit on components that outlive the test
  // body. One that ran later would write to a dead vector, so the shutdown at the end has to close
  // everything first.
  for (TKESTROSession* s : {&Session(), &mySession, &other})
    s->OnShutdown = [&order](plat::TComponent& c) { order.push_back(static_cast<TKESTROSession&>(c).SessionName()); };
  engine->OnShutdown = [&order](plat::TComponent&) { order.push_back("engine"); };

  EXPECT_FALSE(Session().Active());
  mySession.Open();
  EXPECT_TRUE(Session().Active()) << "the default session opens first";
  EXPECT_TRUE(engine->Active());
  mySession.Close();
  EXPECT_TRUE(Session().Active()) << "closing a session leaves the default one open";
  // Drops what the close above recorded, so that the comparison below sees only the shutdown of
  // the whole engine.
  order.clear();

  mySession.Open();
  other.Open();
  // Deactivating the engine closes its sessions itself, in the reverse of their opening. Default
  // opened first, then mySession, then Other, so the record reads Other, mySession, Default, and
  // the engine reports last.
  engine->SetActive(false);
  EXPECT_EQ(order, (std::vector<std::string>{"Other", "mySession", "Default", "engine"}));
  EXPECT_FALSE(mySession.Active());
  EXPECT_EQ(engine->EngineObject().SessionCount(), 0u);
}

TEST_F(ComponentsTest, SessionSettingsKeepTheirRules) {
  TKESTROSession& s = NewSession("mySession");
  // Out-of-range values raise no error but are replaced: a timeout of 10 reads back as 60, a ping
  // interval of 5 as 30 and 150 progress steps as 20.
  s.SetRemoteTimeout(10);
  EXPECT_EQ(s.RemoteTimeout(), 60);
  s.SetRemotePingInterval(5);
  EXPECT_EQ(s.RemotePingInterval(), 30);
  s.SetProgressSteps(150);
  EXPECT_EQ(s.ProgressSteps(), 20);
  EXPECT_EQ(s.RemoteEncryptionPassword(), engine->EngineObject().Settings.DefaultEncryptionPassword);

  s.Open();
  // Connection settings and the session type are fixed while the session is open, whereas the lock
  // settings further down may change and are handed to the running engine session at once.
  EXPECT_EQ(MisuseOf([&] { s.SetRemotePort(12010); }), msg::SessionActive);
  EXPECT_EQ(MisuseOf([&] { s.SetSessionType(stRemote); }), msg::SessionActive);
  EXPECT_EQ(MisuseOf([&] { s.SetRemotePort(12005); }), "") << "the same value is no change";
  s.SetLockWaitTime(7);
  EXPECT_EQ(s.EngineSession()->LockWaitTime(), 7) << "pass-through reaches the running session";
  s.SetLockRetryCount(3);
  EXPECT_EQ(s.EngineSession()->LockRetryCount(), 3);
  s.SetStrictChangeDetection(true);
  EXPECT_TRUE(s.EngineSession()->StrictChangeDetection());
  EXPECT_EQ(MisuseOf([&] { s.SetSessionName("Renamed"); }), msg::SessionActive);
  s.Close();
  // Passwords go to the running engine session, so adding one after the close is refused with the
  // inactive message, the reverse of the checks above.
  EXPECT_EQ(MisuseOf([&] { s.AddPassword("secret"); }), msg::SessionInactive);
}

TEST_F(ComponentsTest, SessionNames) {
  TKESTROSession& a = NewSession("Alpha");
  TKESTROSession& b = NewSession("Beta");
  // Names are compared without regard to case, so ALPHA collides with Alpha and "alpha" finds it.
  // The messages quote the name as the caller typed it, not as it is stored.
  EXPECT_EQ(MisuseOf([&] { b.SetSessionName("ALPHA"); }), "Session name 'ALPHA' already exists");
  EXPECT_EQ(MisuseOf([&] { engine->GetSession("Gamma"); }), "Session name 'Gamma' is not valid");
  EXPECT_EQ(&engine->GetSession("alpha"), &a);
  EXPECT_EQ(engine->FindSession(""), &Session());
  // Open checks the name before it creates anything: the failed call leaves the component inactive
  // and without an engine session.
  auto* unnamed = new TKESTROSession(form.get());
  EXPECT_EQ(MisuseOf([&] { unnamed->Open(); }), msg::SessionNameMissing);
  EXPECT_FALSE(unnamed->Active());
  EXPECT_EQ(unnamed->EngineSession(), nullptr);
}

TEST_F(ComponentsTest, AutoSessionNamesFollowTheComponent) {
  auto* session = new TKESTROSession(form.get());
  session->SetName("sesReport");
  auto* database = new TKESTRODatabase(form.get());
  database->SetSessionName("Other");
  // The automatic name is the component's name with a suffix, sesReport giving sesReport_1. It
  // also replaces the name "Other" set on the database, because both components have the same
  // owner.
  session->SetAutoSessionName(true);
  EXPECT_EQ(session->SessionName(), "sesReport_1");
  EXPECT_EQ(database->SessionName(), "sesReport_1") << "the owner's components follow the auto-session";
  EXPECT_EQ(MisuseOf([&] { session->SetSessionName("Mine"); }), msg::AutoSessionActive);
  // Renaming the component makes the automatic name anew, which is also why a name set by hand is
  // refused while the option is on.
  session->SetName("sesOther");
  EXPECT_EQ(session->SessionName(), "sesOther_1");
  // The refusal comes from the constructor, so the new expression frees the memory itself and the
  // form gains no second session.
  EXPECT_EQ(MisuseOf([&] { new TKESTROSession(form.get()); }), msg::AutoSessionExists);

  // The same rule from the other side: an owner that already has two sessions cannot switch one of
  // them to automatic naming, since that one would have to be its only session.
  plat::TComponent secondForm;
  auto* first = new TKESTROSession(&secondForm);
  first->SetName("s1");
  auto* second = new TKESTROSession(&secondForm);
  second->SetName("s2");
  EXPECT_EQ(MisuseOf([&] { second->SetAutoSessionName(true); }), msg::AutoSessionOnly);
}

TEST_F(ComponentsTest, ARemoteSessionLogsInAndARefusedLoginLeavesNothingBehind) {
  TTempDir dir;
  std::filesystem::create_directory(dir.Path() / "sales");
  qv7test::TStandInOptions options;
  options.Directory = dir.Path().string();
  options.Databases = {{"Sales", dir.File("sales") + "/"}};
  qv7test::TStandInServer server(options);
  ASSERT_TRUE(server.Started());

  TKESTROSession& s = NewSession("Remote");
  s.SetSessionType(stRemote);
  // The port comes from the server just started, so the test relies on no fixed port number. It is
  // set before Open because an open session refuses a new one.
  s.SetRemotePort(server.Port());
  s.SetRemoteUser(options.User);
  s.SetRemotePassword(options.Password);
  s.Open();
  ASSERT_TRUE(s.Active());
  std::vector<std::string> names;
  s.GetRemoteDatabaseNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Sales"});
  s.Close();

  // A wrong password: the login hook is asked for another and declines.
  const std::size_t sessions = engine->EngineObject().SessionCount();
  // The session count is taken after the successful session was closed, so it is the level the
  // failed login must return to. An engine session made for the attempt and not freed would show
  // up as one more.
  s.SetRemotePassword("wrong-password");
  int asked = 0;
  s.OnRemoteLogin = [&asked](TKESTROSession&, std::string&, std::string&, bool& goOn) {
    ++asked;
    // Declining ends the attempt: the hook runs once, and the server's refusal then reaches the
    // caller as an engine error.
    goOn = false;
  };
  EXPECT_EQ(MisuseOf([&] { s.Open(); }), "engine error " + std::to_string(KESTRO_REMOTEINVLOGIN));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(s.Active());
  EXPECT_EQ(s.EngineSession(), nullptr);
  EXPECT_EQ(engine->EngineObject().SessionCount(), sessions) << "no engine session left behind";
  for (const std::string& line : server.Log())
    EXPECT_EQ(line.find("wrong-password"), std::string::npos) << "the log holds no secret";
}

TEST_F(ComponentsTest, ClosingASessionFreesItsTemporaryDatabasesOnly) {
  TTempDir dir;
  TKESTROSession& s = NewSession("mySession");
  // This database points to the same directory but is not used for the lookup by path below:
  // opening the path makes a second, temporary database, hence the count of 2.
  auto* named = new TKESTRODatabase(&s);
  named->SetDatabaseName("myDatabase");
  named->SetDirectory(dir.Path().string());
  TKESTRODatabase& byPath = s.OpenDatabase(dir.Path().string());
  EXPECT_TRUE(byPath.Temporary());
  EXPECT_TRUE(byPath.Connected());
  EXPECT_EQ(byPath.UserCount(), 1);
  EXPECT_EQ(&s.OpenDatabase(dir.Path().string()), &byPath) << "found again, one more user";
  EXPECT_EQ(&s.OpenDatabase("MYDATABASE"), named);
  EXPECT_EQ(s.GetDatabaseCount(), 2);

  // Closing frees the temporary database, so byPath is a dangling reference from here on and must
  // not be used. The named one stays in the session and is merely disconnected.
  s.Close();
  EXPECT_EQ(s.GetDatabaseCount(), 1);
  EXPECT_EQ(s.GetDatabase(0), named);
  EXPECT_FALSE(named->Connected());
}

TEST_F(ComponentsTest, DatabaseNamesAndPaths) {
  TKESTRODatabase db(&Session());
  // Paths are normalised when set: a closing separator is dropped and backslashes become forward
  // slashes. The remote database name loses its slashes at both ends.
  db.SetDirectory("/data/companies/acme/");
  EXPECT_EQ(db.Directory(), "/data/companies/acme");
  db.SetDirectory("C:\\Data\\Acme\\");
  EXPECT_EQ(db.Directory(), "C:/Data/Acme");
  db.SetRemoteDatabase("/Acme/");
  EXPECT_EQ(db.RemoteDatabase(), "Acme");
  // A colon or a separator would make a name look like a path, and OpenDatabase takes either in
  // one argument. The message quotes the normalised name, so the expected text is built with the
  // same function.
  for (const char* name : {"C:Data", "data\\acme", "data/acme"})
    EXPECT_EQ(MisuseOf([&] { db.SetDatabaseName(name); }),
              "Database name '" + TKESTRODatabase::NormalizeName(name) + "' is not valid");
  // The refused names above were not stored, so the database still has none and cannot open.
  EXPECT_EQ(MisuseOf([&] { db.Open(); }), msg::DatabaseNameMissing);
  db.SetDatabaseName("Acme");
  TKESTRODatabase twin(&Session());
  EXPECT_EQ(MisuseOf([&] { twin.SetDatabaseName("ACME"); }), "Database name 'ACME' already exists");
  // The closed state is checked before the transaction: the same Commit gives a different message
  // once the database is open.
  EXPECT_EQ(MisuseOf([&] { db.Commit(true); }), msg::DatabaseClosed);

  TTempDir dir;
  db.SetDirectory(dir.Path().string());
  db.Open();
  EXPECT_EQ(MisuseOf([&] { db.SetDirectory("/elsewhere"); }), msg::DatabaseOpen);
  EXPECT_EQ(MisuseOf([&] { db.Commit(true); }), "Database 'Acme' has no active transaction");
  EXPECT_EQ(MisuseOf([&] { db.Rollback(); }), "Database 'Acme' has no active transaction");
  db.StartTransaction();
  // Transactions do not nest. The refused second start leaves the first one active, and the
  // rollback below ends it.
  EXPECT_EQ(MisuseOf([&] { db.StartTransaction(); }), "Database 'Acme' already has an active transaction");
  EXPECT_TRUE(db.InTransaction());
  db.Rollback();
  EXPECT_FALSE(db.InTransaction());
}

TEST_F(ComponentsTest, CloseDataSetsClosesTheLastFirstAndStaysConnected) {
  TTempDir dir;
  TKESTRODatabase db(&Session());
  db.SetDatabaseName("Acme");
  db.SetDirectory(dir.Path().string());
  db.Open();
  std::vector<std::string> closed;
  plat::TMemoryDataSet sets[3];
  for (int i = 0; i < 3; ++i) {
    sets[i].SetName("tbl" + std::to_string(i));
    sets[i].FieldDefs().Add("ID", plat::ftInteger);
    sets[i].Open();
    sets[i].AfterClose = [&closed](plat::TDataSet& d) { closed.push_back(d.Name()); };
    // Memory datasets know nothing of this database, so they are registered by hand, in the order
    // tbl0, tbl1, tbl2. CloseDataSets goes through them backwards and takes each off the list,
    // leaving a count of 0.
    db.RegisterClient(&sets[i]);
  }
  db.CloseDataSets();
  EXPECT_EQ(closed, (std::vector<std::string>{"tbl2", "tbl1", "tbl0"}));
  EXPECT_EQ(db.DataSetCount(), 0);
  EXPECT_TRUE(db.Connected());
}

// --- Transactions between processes -------------------------------------------

// Another process with its own engine opens the directory and runs Body.
char InOtherProcess(const std::string& path, const std::function<char(TDataDirectory&)>& body) {
  // The answer is one character: what the body returns, T for a refused transaction lock, E for
  // another engine error and X for anything else. Bodies should therefore return characters
  // outside these three.
  TChildProcess child([path, body] {
    auto* other = new TDataEngine();  // lives until the child exits
    qv7test::UseShortLockWaits(other->Settings);
    // Installs the child's own engine as the current one before any session is made, so that the
    // child works with its own settings and locks.
    SetDataEngine(other);
    other->Activate(other->Settings.LockFileName);
    TDataSession* session = other->CreateSession();
    // Without retries a lock held by the test's process is reported at once instead of being
    // waited for.
    session->SetLockRetryCount(0);
    try {
      return body(*session->OpenDataDirectory("Acme", path, false));
    } catch (const EKESTROEngineError& e) {
      return e.ErrorCode() == KESTRO_TRANSLOCK ? 'T' : 'E';
    } catch (...) {
      return 'X';
    }
  });
  return child.Answer();
}

class DatabaseTransactionTest : public ComponentsTest {
protected:
  void SetUp() override {
    // The base comes first, since the database needs the default session that it starts. Each new
    // table is closed again so that a test opens just those it uses.
    ComponentsTest::SetUp();
    db = std::make_unique<TKESTRODatabase>(&Session());
    db->SetDatabaseName("Acme");
    db->SetDirectory(dir.Path().string());
    db->Open();
    for (const char* name : {"APInv", "APInvDet", "Vendor"})
      db->EngineDirectory()->CloseTable(db->EngineDirectory()->CreateTable(name, OrdersTable()));
  }
  void TearDown() override {
    // The database must be gone before the base stops the engine it is connected to.
    db.reset();
    ComponentsTest::TearDown();
  }
  TDataTable& Table(const std::string& name) {
    // The reference is to the map's own slot, so the first call opens the table and later calls
    // reuse it. If opening throws, the slot stays null and the next call tries again.
    TDataTable*& table = open[name];
    if (!table)
      table = db->EngineDirectory()->OpenTable(name, name);
    return *table;
  }
  // Reads the data and index files of two tables straight from disk, in a fixed order, so two
  // results can be compared as a whole. Vendor is not included.
  std::vector<std::vector<std::uint8_t>> Files() {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* name : {"APInv", "APInvDet"})
      for (const char* ext : {".dat", ".idx"})
        files.push_back(ReadWholeFile(dir.File(std::string(name) + ext)));
    return files;
  }

  TTempDir dir;
  std::unique_ptr<TKESTRODatabase> db;
  std::map<std::string, TDataTable*> open;
};

TEST_F(DatabaseTransactionTest, ListedTablesAreLockedAgainstOtherProcessesUntilCommit) {
  const std::string path = dir.Path().string();
  db->StartTransaction({"APInv", "APInvDet"});
  Append(Table("APInv"), 2);
  Append(Table("APInvDet"), 3);
  auto tryTransaction = [&path](const char* table) {
    return InOtherProcess(path, [table](TDataDirectory& d) {
      std::vector<std::string> tables{table};
      // Getting past this line means the lock was granted. The transaction is then rolled back so
      // the probe itself changes nothing, and S is returned.
      d.StartTransaction(&tables);
      d.RollbackTransaction();
      return 'S';
    });
  };
  EXPECT_EQ(tryTransaction("APInv"), 'T') << "10229 once the retries run out";
  EXPECT_EQ(tryTransaction("Vendor"), 'S') << "a table outside the list is free";
  db->Commit(true);
  const char seen = InOtherProcess(path, [](TDataDirectory& d) {
    // One digit carries the count, which works up to 9: the three rows appended above come back as
    // the character 3.
    return static_cast<char>('0' + d.OpenTable("APInvDet", "APInvDet")->DataFile().GetRecordCount());
  });
  EXPECT_EQ(seen, '3');
}

TEST_F(DatabaseTransactionTest, RollbackAndAFailedGuardLeaveTheFilesAsTheyWere) {
  Append(Table("APInv"), 5);
  // Taken after five committed rows. Comparing bytes, not record counts, also catches a rollback
  // that leaves altered headers or index pages.
  const auto before = Files();
  db->StartTransaction({"APInv", "APInvDet"});
  Append(Table("APInv"), 4);
  Append(Table("APInvDet"), 4);
  db->Rollback();
  EXPECT_TRUE(Files() == before);

  // A guarded change that fails at a read (opening the vendor table it
  // needs): the guard rolls everything back.
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  {
    TTransaction guard(*db, {"APInv", "APInvDet"});
    Append(Table("APInv"), 4);
    Append(Table("APInvDet"), 2);
    // Vendor has not been opened in this test, so opening it must read from the file, and the
    // first read fails. The failure is cleared before the guard leaves its scope, so its rollback
    // works with normal file calls.
    faults.FailCall(OS_CALL_READ, 1);
    EXPECT_THROW(Table("Vendor"), EKESTROEngineError);
    faults.ClearFailures();
  }
  EXPECT_FALSE(db->InTransaction());
  EXPECT_TRUE(Files() == before);
  {
    TTransaction guard(*db, {"APInv"});
    Append(Table("APInv"), 1);
    guard.Commit();
  }
  // Five rows from the start and one from the committed guard make 6; neither of the two
  // rolled-back batches of four may count.
  EXPECT_EQ(Table("APInv").DataFile().GetRecordCount(), 6);
}

TEST(EngineSecretsTest, TheSharedEncryptionPasswordComesFromTheSettingsSource) {
  struct TSource : TEngineSecretSource {
    std::string DefaultEncryptionPassword() const override { return "from-the-ini"; }
  } source;
  // The source must be in place before the components start, because the start copies its password
  // into the engine, server and session settings. It is a local object, so it is withdrawn again
  // before the test ends.
  SetEngineSecretSource(&source);
  StartEngineComponents();
  EXPECT_EQ(Engine()->EngineObject().Settings.DefaultEncryptionPassword, "from-the-ini");
  EXPECT_EQ(Engine()->Server().EncryptionPassword, "from-the-ini");
  EXPECT_EQ(Engine()->Server().ConfigPassword, "from-the-ini");
  EXPECT_EQ(Session().RemoteEncryptionPassword(), "from-the-ini");
  StopEngineComponents();
  SetEngineSecretSource(nullptr);
  StartEngineComponents();
  EXPECT_EQ(Session().RemoteEncryptionPassword(), TEngineSettings{}.DefaultEncryptionPassword);
  StopEngineComponents();
}

TEST(EngineErrorContextTest, SystemAndNetworkCodesComeWithTheError) {
  StartEngineComponents();
  TDataEngine& object = Engine()->EngineObject();
  SetLastOSError(EACCES);
  object.RecordOSError();
  // Both codes now wait in the engine for the next raise: the system error already translated to
  // an engine code, the network error as the plain number.
  object.SetPendingSocketError(104);
  try {
    TEngineErrorContext names;
    names.TableName = "Vendor";
    names.Line = 3;
    names.Column = 9;
    object.RaiseError(KESTRO_OSEACCES, names);
    ADD_FAILURE() << "nothing was raised";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.SystemCode(), KESTRO_OSEACCES);
    EXPECT_EQ(e.NetworkCode(), 104);
    EXPECT_EQ(e.ContextTable(), "Vendor");
    EXPECT_EQ(e.ContextLine(), 3);
    EXPECT_EQ(e.ContextColumn(), 9);
    EXPECT_EQ(e.ContextDatabase(), "");
  }
  try {
    // A second raise with nothing recorded in between; codes left over from the first would appear
    // here and mislead the reader of an unrelated error.
    object.RaiseError(KESTRO_KEYVIOL, {});
    ADD_FAILURE() << "nothing was raised";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.SystemCode(), 0) << "recorded codes go into one error only";
    EXPECT_EQ(e.NetworkCode(), 0);
  }
  StopEngineComponents();
}

}  // namespace
}  // namespace kestro
