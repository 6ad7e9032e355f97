// Sessions: settings and when they go to the server, the private directory,
// table passwords with the removed ones kept alive, directories opened and
// closed with reference counts, the hooks and local context, and what a
// remote session hands to its remote client (a recording stand-in here).
#include "engine/core/sessions/DataSession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/tables/DataPassword.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/SystemInfo.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableFileFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;

// Records every request a remote session makes; answers from its fields.
class TRecordingRemote : public TRemoteHandler {
public:
  // SetRemote is ignored while this is true, so a test that wants to switch the session back to
  // local has to clear it first.
  bool Connected = true;
  // When false, a changed setting is kept in the session but no SESSIONPARAMS request follows.
  bool LoggedIn = true;
  // The answer to every OpenDataDirectory until a test replaces it. The first value comes back as
  // RemoteDirectoryHandle, the second as IsReadOnly.
  TRemoteDirectoryInfo NextDirectory{7, true};
  bool Exists = true;
  bool FailClose = false;
  // One text per recorded call, in call order. Tests compare the whole list, so an extra request
  // fails them just as a lost one does, and the exact spacing of each text counts.
  std::vector<std::string> Requests;
  // The bytes of each WriteRequestParam call as a separate entry. BeginRequest empties the list,
  // so parameters never pile up over several requests.
  std::vector<std::vector<uint8_t>> Params;

  bool IsConnected() const override { return Connected; }
  bool IsLoggedIn() const override { return LoggedIn; }
  std::string GetRemoteHostText() const override { return "server"; }
  int64_t ServerVersion() const override { return 42600; }
  // The connection and the request building blocks are the real client's
  // (RemoteClientTest); here they only record that they were asked for.
  void Connect() override { Requests.push_back("CONNECT"); }
  void Login() override { Requests.push_back("LOGIN"); }
  void Logout() override { Requests.push_back("LOGOUT"); }
  void RestoreConnection() override { Requests.push_back("RECONNECT"); }
  void CheckConnected() override {}
  void SetRequestCode(uint16_t) override {}
  void BeginRequest() override { Params.clear(); }
  void FinishRequest() override {}
  void SendAndReceive(const TCallbackHandler&) override {}
  uint16_t GetReplyCode() const override { return 0; }
  void CheckReply() override {}
  uint32_t ReadReplyParam(void*, uint32_t) override { return 0; }
  std::string ReadReplyText() override { return {}; }
  const uint8_t* LastRequestHeader() const override { return header_; }
  void AnswerCallback(std::initializer_list<uint8_t>) override {}
  void CopyReply(uint8_t*, std::vector<uint8_t>& payload) const override { payload.clear(); }
  void SendSessionParams() override { Requests.push_back("SESSIONPARAMS"); }
  void AddPassword(std::string_view p) override { Requests.push_back("ADDPASSWORD " + std::string(p)); }
  void DeletePassword(std::string_view p) override { Requests.push_back("DELPASSWORD " + std::string(p)); }
  void DeleteAllPasswords() override { Requests.push_back("DELALLPASSWORDS"); }
  // Assigns the list instead of appending, so whatever the caller had in it is gone afterwards.
  void GetDatabaseNames(std::vector<std::string>& names) override {
    Requests.push_back("GETDBNAMES");
    names = {"Sales", "Ledger"};
  }
  void StartServer() override { Requests.push_back("STARTSERVER"); }
  // The name is recorded exactly as the session passes it on, which lets a test see that blanks
  // and case reach the server unchanged.
  TRemoteDirectoryInfo OpenDataDirectory(std::string_view name, bool keep) override {
    Requests.push_back("OPENDATADIR " + std::string(name) + (keep ? " keep" : ""));
    return NextDirectory;
  }
  // The request is recorded before the throw, so a failing close still shows up in Requests. The
  // exception is a plain runtime_error, not an engine error.
  void CloseDataDirectory(TDataDirectory& d) override {
    Requests.push_back("CLOSEDATADIR " + std::to_string(d.RemoteDirectoryHandle));
    if (FailClose)
      throw std::runtime_error("connection lost");
  }
  void GetTableNames(TDataDirectory&, std::vector<std::string>& names) override {
    Requests.push_back("GETTABLENAMES");
    names = {"Orders"};
  }
  bool TableExists(TDataDirectory&, std::string_view name) override {
    Requests.push_back("TABLEEXISTS " + std::string(name));
    return Exists;
  }
  // A null list is recorded as 0, the same as an empty one.
  void StartTransaction(TDataDirectory&, const std::vector<std::string>* tables) override {
    Requests.push_back("STARTTRANS " + std::to_string(tables ? tables->size() : 0));
  }
  // Writes two digits, end first and flush second: a commit that flushes but keeps the transaction
  // going reads "COMMITTRANS 01".
  void CommitTransaction(TDataDirectory&, bool end, bool flush) override {
    Requests.push_back(std::string("COMMITTRANS ") + (end ? "1" : "0") + (flush ? "1" : "0"));
  }
  void RollbackTransaction(TDataDirectory&) override { Requests.push_back("ROLLBACKTRANS"); }
  // Copies the bytes, so an entry stays valid after the caller's buffer is gone. A count of 0
  // still adds an entry, an empty one, and this is how a null BLOB becomes visible.
  void WriteRequestParam(const void* bytes, uint32_t count) override {
    const auto* p = static_cast<const uint8_t*>(bytes);
    Params.emplace_back(p, p + count);
  }

private:
  uint8_t header_[27] = {};
};

class DataSessionTest : public ::testing::Test {
protected:
  DataSessionTest() { session = engine->CreateSession(); }
  // Runs before the members are destroyed, so the sessions and their directories are gone while
  // the engine and the temporary directory still exist.
  ~DataSessionTest() override { engine->FreeAllSessions(); }

  // Makes the session remote with a recording client and returns it.
  TRecordingRemote& GoRemote() {
    // The reference is taken before the move because the pointer is empty afterwards. The session
    // then owns the client, so the reference must not be used once the session is freed. SetRemote
    // comes first since the client starts out connected, and a connected session refuses the
    // change.
    auto remote = std::make_unique<TRecordingRemote>();
    TRecordingRemote& recording = *remote;
    session->SetRemote(true);  // before the connection opens
    session->SetRemoteHandler(std::move(remote));
    return recording;
  }

  // Declared first and therefore destroyed last, after the directory.
  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  // Owned by the engine, not by the fixture. A test that frees the session itself sets this to
  // null.
  TDataSession* session = nullptr;
};

// --- Settings ----------------------------------------------------------------

TEST_F(DataSessionTest, DefaultsAndTheProgressStep) {
  EXPECT_EQ(engine->SessionCount(), 1u);
  EXPECT_FALSE(session->IsRemote());
  EXPECT_EQ(session->LockRetryCount(), 15);
  EXPECT_EQ(session->LockWaitTime(), 100);
  EXPECT_EQ(session->LockProtocol(), lpPessimistic);
  EXPECT_FALSE(session->StrictChangeDetection());
  EXPECT_FALSE(session->ForceBufferFlush());
  EXPECT_FALSE(session->GetLocalContext());
  EXPECT_EQ(session->GetPrivateDir(), GetTempDirectory());
  // The step is 100 divided by the number of steps in whole numbers: 100 / 20 = 5 and 100 / 3 =
  // 33. Zero steps cannot be divided by and gives 100, the same as one step.
  struct {
    uint16_t steps, step;
  } cases[] = {{20, 5}, {0, 100}, {1, 100}, {3, 33}, {100, 1}};
  for (auto c : cases) {
    session->SetProgressSteps(c.steps);
    EXPECT_EQ(session->GetProgressStep(), c.step) << c.steps << " steps";
  }
}

TEST_F(DataSessionTest, PrivateDirectoryGetsOneTrailingSlashAndEmptyMeansTheCurrentOne) {
  // The cases cover a missing slash that is added, surrounding blanks that are cut while a slash
  // already there is not doubled, and backslashes that become forward ones.
  struct {
    const char* given;
    const char* stored;
  } cases[] = {{"/data/priv", "/data/priv/"}, {"  /data/priv/ ", "/data/priv/"}, {"\\data\\priv", "/data/priv/"}};
  for (auto c : cases) {
    session->SetPrivateDir(c.given);
    EXPECT_EQ(session->GetPrivateDir(), c.stored) << c.given;
  }
  // current_path() carries no slash at its end here, so the expected text adds the one that the
  // session stores.
  session->SetPrivateDir("");
  EXPECT_EQ(session->GetPrivateDir(), std::filesystem::current_path().string() + "/");
}

TEST_F(DataSessionTest, ChangedSettingsGoToALoggedInServerOnlyWhenTheyChange) {
  TRecordingRemote& remote = GoRemote();
  session->SetLockRetryCount(15);  // unchanged: nothing sent
  // Also a value the session already has: the list is still empty afterwards, so 20 steps is what
  // it starts with.
  session->SetProgressSteps(20);
  EXPECT_TRUE(remote.Requests.empty());
  session->SetLockRetryCount(3);
  session->SetLockWaitTime(5);
  session->SetLockProtocol(lpOptimistic);
  session->SetStrictChangeDetection(true);
  session->SetForceBufferFlush(true);
  session->SetProgressSteps(10);
  // Six changed settings make six requests; the session sends each change at once and does not
  // gather them.
  EXPECT_EQ(remote.Requests, std::vector<std::string>(6, "SESSIONPARAMS"));
  // Still connected but no longer logged in: the next change must reach the session's own value
  // and leave the count of requests at six.
  remote.LoggedIn = false;
  session->SetLockRetryCount(4);
  EXPECT_EQ(remote.Requests.size(), 6u);
  EXPECT_EQ(session->LockRetryCount(), 4);
  // Local or remote is fixed while connected.
  session->SetRemote(false);
  EXPECT_TRUE(session->IsRemote());
  remote.Connected = false;
  session->SetRemote(false);
  EXPECT_FALSE(session->IsRemote());
}

// --- Passwords ---------------------------------------------------------------

TEST_F(DataSessionTest, PasswordsAreExactTextsAndRemovedOnesComeBack) {
  // Of these four calls only two add an entry: the empty text is ignored, the second "Secret" is a
  // duplicate, and "secret" differs by case.
  session->AddPassword("");
  session->AddPassword("Secret");
  session->AddPassword("Secret");
  session->AddPassword("secret");  // another password: case counts
  EXPECT_EQ(session->PasswordCount(), 2u);
  EXPECT_TRUE(session->HasPassword("Secret"));
  EXPECT_FALSE(session->HasPassword("SECRET"));

  // The pointer is kept to show later that deleting does not destroy the entry: adding the same
  // text again must give back this very object.
  TDataPassword* entry = session->FindPassword("Secret");
  ASSERT_NE(entry, nullptr);
  // A copy, taken while the entry is active, so that the same digest can be looked up again after
  // the password is deleted.
  const TMD5Digest check = entry->CheckValue(engine.Engine());
  EXPECT_EQ(session->FindPasswordByDigest(check.data()), entry);

  session->DeletePassword("Secret");
  // Deleting a text that was never added changes nothing: the deleted count below is 1, for
  // "Secret" alone.
  session->DeletePassword("Unknown");
  EXPECT_EQ(session->PasswordCount(), 1u);
  EXPECT_EQ(session->DeletedPasswordCount(), 1u);
  EXPECT_EQ(session->FindPassword("Secret"), nullptr);
  EXPECT_EQ(session->FindPasswordByDigest(check.data()), nullptr);
  session->AddPassword("Secret");  // the removed entry itself comes back
  EXPECT_EQ(session->FindPassword("Secret"), entry);
  EXPECT_EQ(session->DeletedPasswordCount(), 0u);

  // Both active entries, "Secret" and "secret", move to the deleted ones, which makes two there
  // and none active.
  session->DeleteAllPasswords();
  EXPECT_EQ(session->PasswordCount(), 0u);
  EXPECT_EQ(session->DeletedPasswordCount(), 2u);
  // Texts are kept to 255 bytes: a longer one is found by its cut form.
  session->AddPassword(std::string(300, 'x'));
  // 300 and 256 characters are both cut to the same 255, so the second call finds a duplicate and
  // the count stays at 1.
  session->AddPassword(std::string(256, 'x'));
  EXPECT_EQ(session->PasswordCount(), 1u);
}

TEST_F(DataSessionTest, AnEncryptedTableAsksThePasswordHookUntilAPasswordFits) {
  TDataDirectory* directory = session->OpenDataDirectory("Sales", dir.Path().string(), false);
  TTableCreation creation;
  TFieldDefinition id{};
  id.FieldNo = 1;
  id.Name.Assign("ID");
  id.DataType = dtInteger;
  SetFieldValueSize(id);
  id.Offset = 25;
  creation.Fields.push_back(id);
  TIndexDefinition primary{};
  InitDefaultPrimaryIndex(primary);
  creation.Indexes.push_back(primary);
  creation.Properties.Encrypted = true;
  creation.Password = "Vault";
  // CreateTable returns the table open, so it is closed right away and the second session starts
  // from a table nobody holds.
  directory->CloseTable(directory->CreateTable("Payroll", creation));
  EXPECT_TRUE(session->HasPassword("Vault"));  // creation added it

  // Passwords belong to a session. This one has none, and without a hook the open fails at once
  // with a rights error.
  TDataSession* other = engine->CreateSession();
  TDataDirectory* elsewhere = other->OpenDataDirectory("Sales", dir.Path().string(), false);
  EXPECT_EQ(EngineErrorOf([&] { elsewhere->OpenTable("Payroll", "Payroll"); }), 0u + KESTRO_NOTSUFFTABLERIGHTS);
  int asked = 0;
  // The hook does not return a password; it adds one to the session and asks for another try. The
  // first call adds "vault", which does not fit because case counts, so the open asks again and
  // the second call adds "Vault".
  other->SetOnPassword([&](bool& tryAgain) {
    other->AddPassword(++asked == 1 ? "vault" : "Vault");  // wrong case first
    tryAgain = true;
  });
  TDataTable* payroll = elsewhere->OpenTable("Payroll", "Payroll");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(payroll->GetTablePassword(), "Vault");
}

// --- Directories ---------------------------------------------------------------

TEST_F(DataSessionTest, OnePathIsOneDirectoryWithAReferencePerOpen) {
  const std::string path = dir.Path().string();
  TDataDirectory* sales = session->OpenDataDirectory("Sales", path, true);
  // The trailing slash does not make another path, so this returns the first directory with one
  // more reference. Its name and keep flag are not taken over: the directory stays "Sales" and
  // keeps its tables open.
  TDataDirectory* again = session->OpenDataDirectory("Ledger", path + "/", false);
  EXPECT_EQ(sales, again);
  EXPECT_EQ(sales->RefCount(), 2);
  EXPECT_EQ(sales->GetName(), "Sales");
  EXPECT_EQ(sales->GetPath(), path + "/");
  // The database name is the path as it was given, without the slash that GetPath adds.
  EXPECT_EQ(sales->GetDatabaseName(), path);
  EXPECT_TRUE(sales->KeepTablesOpen());
  EXPECT_FALSE(sales->IsReadOnly());
  EXPECT_TRUE(std::filesystem::exists(dir.File(engine->Settings.LockFileName)));
  EXPECT_EQ(session->DirectoryCount(), 1u);

  // Drops one of two references, so the pointer is still good for the check below. The next close
  // removes the directory, and the pointer must not be used after that.
  session->CloseDataDirectory(sales);
  EXPECT_EQ(session->DirectoryCount(), 1u);
  EXPECT_EQ(sales->RefCount(), 1);
  session->CloseDataDirectory(sales);
  EXPECT_EQ(session->DirectoryCount(), 0u);

  // A directory of another session is not this one's to close.
  TDataSession* other = engine->CreateSession();
  TDataDirectory* foreign = other->OpenDataDirectory("Sales", path, false);
  // The call is ignored without an error, and the other session's reference stays at 1.
  session->CloseDataDirectory(foreign);
  EXPECT_EQ(foreign->RefCount(), 1);

  // Names are kept to 60 characters; an empty path means the current one
  // (made the test's own directory, so no lock file lands where the test ran).
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  TDataDirectory* here = session->OpenDataDirectory(std::string(70, 'n'), "", false);
  EXPECT_EQ(here->GetName(), std::string(60, 'n'));
  EXPECT_EQ(here->GetPath(), std::filesystem::current_path().string() + "/");
  // Closed while the test's directory is still the current one; only then is the previous
  // directory restored, so later tests are not affected.
  session->CloseDataDirectory(here);
  std::filesystem::current_path(previous);
  // The old entry shows that a local session empties the list rather than leaving it as it was.
  std::vector<std::string> names{"stale"};
  session->GetDatabaseNames(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(DataSessionTest, PathsThatDifferInCaseOrMemoryAreSeparateDirectories) {
  // These are two folders only where the file system tells upper and lower case apart.
  std::filesystem::create_directory(dir.Path() / "Data");
  std::filesystem::create_directory(dir.Path() / "data");
  TDataDirectory* upper = session->OpenDataDirectory("A", (dir.Path() / "Data").string(), false);
  TDataDirectory* lower = session->OpenDataDirectory("B", (dir.Path() / "data").string(), false);
  EXPECT_NE(upper, lower);
  // The name alone makes a directory a memory one. It shares its path with the first directory
  // here and is still a separate object.
  TDataDirectory* memory = session->OpenDataDirectory("Memory", (dir.Path() / "Data").string(), false);
  EXPECT_NE(memory, upper);
  EXPECT_TRUE(memory->IsMemory());
  // For a memory directory an empty path stays empty instead of becoming the current directory.
  TDataDirectory* bare = session->OpenDataDirectory("memory", "", false);
  EXPECT_EQ(bare->GetPath(), "");
  // The name matches whatever its case and a blank path counts as empty, so this is a second
  // reference to the same directory. The memory directory opened with a path stays apart, which
  // gives four in all.
  EXPECT_EQ(session->OpenDataDirectory("MEMORY", "  ", false), bare);
  EXPECT_EQ(bare->RefCount(), 2);
  EXPECT_EQ(session->DirectoryCount(), 4u);
}

// --- Hooks and local context ------------------------------------------------------

TEST_F(DataSessionTest, HooksAnswerWhatTheApplicationSaysAndDefaultsWithout) {
  EXPECT_FALSE(session->AskPassword());
  std::string user = "clerk", password = "pw";
  EXPECT_FALSE(session->CallRemoteLogin(user, password));
  // Starts as true so that the check proves the call itself sets it to false when no hook is
  // there.
  bool stay = true;
  EXPECT_FALSE(session->CallRemoteTimeout(stay));
  EXPECT_FALSE(stay);
  // The opposite default: without a hook the session chooses to go on, so the flag starts as false
  // to show the change.
  bool goOn = false, stopAsking = false;
  session->CallRemoteReconnect(goOn, stopAsking);
  EXPECT_TRUE(goOn);

  session->SetOnRemoteLogin([](std::string& u, std::string& p, bool& go) {
    // The hook's answer is cut to 255 bytes before it gets back to the caller.
    u = std::string(300, 'u');
    p = "new";
    go = true;
  });
  EXPECT_TRUE(session->CallRemoteLogin(user, password));
  EXPECT_EQ(user.size(), 255u);
  EXPECT_EQ(password, "new");
  session->SetOnRemoteTimeout([](bool& s) { s = true; });
  EXPECT_TRUE(session->CallRemoteTimeout(stay));
  EXPECT_TRUE(stay);
  bool abort = false;
  std::string status;
  session->SetOnRemoteProcedureProgress([&](const std::string& s, uint16_t percent, bool& a) {
    status = s + " " + std::to_string(percent);
    a = true;
  });
  session->CallRemoteProcedureProgress("Packing", 40, abort);
  EXPECT_EQ(status, "Packing 40");
  EXPECT_TRUE(abort);
}

TEST_F(DataSessionTest, LocalContextPutsThePasswordHookBackWhenItEnds) {
  int application = 0, trigger = 0;
  session->SetOnPassword([&](bool&) { ++application; });
  // Entering the local context saves the application's hook. The hook set next is in force only
  // until the context ends.
  session->SetLocalContext(true);
  session->SetOnPassword([&](bool&) { ++trigger; });
  session->AskPassword();
  // Saving again here would overwrite the application's hook with the trigger's, and the last
  // AskPassword would then count the wrong one.
  session->SetLocalContext(true);  // unchanged: the copy stays the application's
  session->SetLocalContext(false);
  session->AskPassword();
  EXPECT_EQ(trigger, 1);
  EXPECT_EQ(application, 1);
  EXPECT_FALSE(session->GetLocalContext());
}

TEST_F(DataSessionTest, AttachedDatasetObjectsAreFreedWithTheirOwners) {
  // Counts its own destruction. It holds a reference to the counter, so the counter must outlive
  // the probe; both owners are therefore freed inside the test.
  struct TProbe : TDatasetObject {
    explicit TProbe(int& freed) : Freed(freed) {}
    ~TProbe() override { ++Freed; }
    int& Freed;
  };
  int freed = 0;
  session->SetDatasetSession(std::make_unique<TProbe>(freed));
  TDataDirectory* directory = session->OpenDataDirectory("Memory", "", false);
  directory->SetDatasetDatabase(std::make_unique<TProbe>(freed));
  // The last reference goes, and the directory takes its probe with it. The session's probe lives
  // on, so the count is 1 until the session is freed.
  session->CloseDataDirectory(directory);
  EXPECT_EQ(freed, 1);
  engine->FreeSession(session);
  session = nullptr;
  EXPECT_EQ(freed, 2);
  EXPECT_EQ(engine->SessionCount(), 0u);
}

// --- Remote session --------------------------------------------------------------

TEST_F(DataSessionTest, ARemoteSessionWithoutItsClientCannotReachTheServer) {
  // No client is set, so anything that needs the server must raise an error, and the failed open
  // must leave no directory behind.
  session->SetRemote(true);
  EXPECT_EQ(EngineErrorOf([&] { session->OpenDataDirectory("Sales", "", false); }), 0u + KESTRO_REMOTECONNECT);
  EXPECT_EQ(EngineErrorOf([&] { session->AddPassword("x"); }), 0u + KESTRO_REMOTECONNECT);
  EXPECT_EQ(session->DirectoryCount(), 0u);
}

TEST_F(DataSessionTest, RemoteDirectoriesAreSharedByNameAndClosedOnTheServer) {
  TRecordingRemote& remote = GoRemote();
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "/ignored", true);
  EXPECT_EQ(sales->RemoteDirectoryHandle, 7);
  EXPECT_TRUE(sales->IsReadOnly());
  EXPECT_EQ(sales->GetPath(), "");
  EXPECT_EQ(sales->GetDatabaseName(), "Sales");
  EXPECT_EQ(sales->Locks(), nullptr);  // the server holds the locks
  // Found again despite the blanks and the other case. The server is asked all the same, which is
  // why a second open request is in the list below.
  EXPECT_EQ(session->OpenDataDirectory(" sales ", "", false), sales);
  EXPECT_EQ(sales->RefCount(), 2);
  // Another handle for the next open, so that the close request shows which directory it was for.
  remote.NextDirectory = {9, false};
  TDataDirectory* ledger = session->OpenDataDirectory("Ledger", "", false);

  // Only drops a reference and sends nothing. The second call removes the directory and makes the
  // single CLOSEDATADIR 7 of the list.
  session->CloseDataDirectory(sales);
  session->CloseDataDirectory(sales);
  session->CloseDataDirectory(ledger, true);  // the server knows already
  EXPECT_EQ(session->DirectoryCount(), 0u);
  EXPECT_EQ(remote.Requests, (std::vector<std::string>{"OPENDATADIR Sales keep", "OPENDATADIR  sales ",
                                                       "OPENDATADIR Ledger", "CLOSEDATADIR 7"}));

  remote.FailClose = true;  // a failing close still frees the directory
  session->CloseDataDirectory(session->OpenDataDirectory("Ledger", "", false));
  EXPECT_EQ(session->DirectoryCount(), 0u);
}

TEST_F(DataSessionTest, RemoteDirectoryRequestsGoToTheServerUnlessItKnowsAlready) {
  TRecordingRemote& remote = GoRemote();
  remote.NextDirectory = {3, false};
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
  std::vector<std::string> names;
  sales->GetTableNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Orders"});
  EXPECT_TRUE(sales->TableExists("Orders", false, false));
  EXPECT_FALSE(sales->TableExists("Orders", true, false));  // open tables only: no request

  const std::vector<std::string> tables{"Orders", "Items"};
  sales->StartTransaction(&tables);
  EXPECT_EQ(sales->TransactionTables().size(), 2u);
  // The transaction is not ended here, so the rollback that follows still has something to undo
  // and is sent as well.
  sales->CommitTransaction({.Flush = true, .EndTransaction = false});
  sales->RollbackTransaction();
  // Both this start and the commit after it are told to leave the server out, so neither adds a
  // request to the list.
  sales->StartTransaction(nullptr, true);
  sales->CommitTransaction({.NoRemote = true});
  EXPECT_EQ(remote.Requests, (std::vector<std::string>{"OPENDATADIR Sales", "GETTABLENAMES", "TABLEEXISTS Orders",
                                                       "STARTTRANS 2", "COMMITTRANS 01", "ROLLBACKTRANS"}));
  EXPECT_EQ(sales->TableCount(), 0u);  // tables opened for the transaction are gone

  session->AddPassword("Vault");
  session->DeletePassword("Vault");
  session->DeleteAllPasswords();
  // The earlier "Orders" must be gone from names afterwards.
  session->GetDatabaseNames(names);
  session->StartServer();
  EXPECT_EQ(names, (std::vector<std::string>{"Sales", "Ledger"}));
  EXPECT_EQ(session->PasswordCount(), 0u);  // the server keeps them
  EXPECT_EQ(std::vector<std::string>(remote.Requests.end() - 5, remote.Requests.end()),
            (std::vector<std::string>{"ADDPASSWORD Vault", "DELPASSWORD Vault", "DELALLPASSWORDS", "GETDBNAMES",
                                      "STARTSERVER"}));
}

TEST_F(DataSessionTest, FieldValuesGoAsCountDefinitionsAndValuesWithBlobBytes) {
  TRecordingRemote& remote = GoRemote();
  // Each field takes one byte that tells whether it has a value, then the value. The integer fills
  // bytes 0 to 4, the first BLOB 5 to 13 and the second 14 to 22, which makes the record 23 bytes
  // long.
  TFieldDefinition fields[3]{};
  fields[0].DataType = dtInteger;
  fields[0].ValueSize = 4;
  fields[0].Offset = 0;
  // Any value but zero will do, to prove that it is cleared before sending.
  fields[0].Expression = 0xDEADBEEF;
  fields[1].DataType = dtBlob;
  fields[1].ValueSize = 8;
  fields[1].Offset = 5;
  fields[2].DataType = dtBlob;
  fields[2].ValueSize = 8;
  fields[2].Offset = 14;
  uint8_t record[23] = {1, 0x2A, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0 /* null BLOB */};
  // One entry per field, in field order. The integer's entry is not used, and the last one has
  // text to prove that a null BLOB's bytes are held back.
  const std::string_view blobs[] = {"", "hello", "never sent"};
  session->WriteFieldValues(3, fields, record, blobs);

  // One parameter for the count, three definitions, three values and two for BLOB bytes. Each
  // BLOB's bytes come directly after its value, so the order from index 4 is integer, BLOB,
  // "hello", null BLOB, empty.
  ASSERT_EQ(remote.Params.size(), 1u + 3u + 3u + 2u);
  // The field count goes as two bytes, low byte first.
  EXPECT_EQ(remote.Params[0], (std::vector<uint8_t>{3, 0}));
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(remote.Params[i].size(), kFieldDefinitionSize);
  TFieldDefinition sent{};
  std::memcpy(&sent, remote.Params[1].data(), sizeof sent);
  const uint32_t expression = sent.Expression;  // packed: read by value
  EXPECT_EQ(expression, 0u);                    // a handle of this process is not sent
  EXPECT_EQ(sent.DataType, dtInteger);
  // The leading byte that marks a value as present is sent along, so a four-byte integer takes
  // five bytes.
  EXPECT_EQ(remote.Params[4], (std::vector<uint8_t>{1, 0x2A, 0, 0, 0}));
  EXPECT_EQ(remote.Params[5], std::vector<uint8_t>(record + 5, record + 14));
  EXPECT_EQ(remote.Params[6], (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  // A null field is still sent at full length, 1 + 8 bytes, so the number and sizes of the values
  // do not depend on the data.
  EXPECT_EQ(remote.Params[7].size(), 9u);
  EXPECT_TRUE(remote.Params[8].empty());  // a null BLOB sends no bytes

  TDataSession* local = engine->CreateSession();
  // A local session has no client to write to and raises the same error as a remote one without
  // its client.
  EXPECT_EQ(EngineErrorOf([&] { local->WriteFieldValues(3, fields, record, blobs); }), 0u + KESTRO_REMOTECONNECT);
}

}  // namespace
}  // namespace kestro
