// Remote editing against the stand-in server: one scenario of posts with
// BLOBs, bookmarks, locks, semaphores, an index build over duplicates and
// table operations gives on a remote cursor what it gives on a local one;
// two client processes share the server's locks and changes; an append
// whose reply was lost is not sent twice, one that did not go out whole is;
// the index requests' option bytes by server version; and a fuzz of the
// BLOB and post replies through a scripted client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CursorTableFixture.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScriptedRemote.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::FieldDef;
using qv7test::EngineErrorOf;
using qv7test::IndexDef;
using qv7test::TStandInOptions;
using qv7test::TStandInServer;
using qv7test::TStandInStep;
using qv7test::TTableDefs;
using Bytes = std::vector<std::uint8_t>;

// The field numbers count from 1 in the order of Fields in NotesDefs, so field 4, Data, is
// d.Fields[3] there. The two must be changed together.
constexpr std::int16_t kRemoteEditCode = 1;
constexpr std::int16_t kRemoteEditName = 2;
constexpr std::int16_t kMemo = 3;
constexpr std::int16_t kRemoteEditData = 4;

// Bytes that tell their place and seed apart.
Bytes EditPattern(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  // The generator's sequence is fixed by its seed, so a second call with the same size and seed
  // gives the same bytes, even in another process. The tests rebuild the expected value this way
  // instead of keeping it.
  std::mt19937 random(seed);
  for (auto& b : bytes)
    b = static_cast<std::uint8_t>(random());
  return bytes;
}

std::string Memo(std::size_t size) {
  std::string text;
  while (text.size() < size)
    text += "ledger line " + std::to_string(text.size()) + "\r\n";
  // The loop overshoots by part of a line; cutting gives exactly the size asked for. A size of 0
  // never enters the loop and gives an empty string.
  text.resize(size);
  return text;
}

// Notes: Code (primary), Name, Memo (a memo BLOB), Data (a compressed
// binary BLOB).
TTableDefs& NotesDefs() {
  // Built once and then shared by the fixture and the scenario. The caller gets the object itself
  // and not a copy, so a change made through the reference would reach every later table.
  static TTableDefs defs = [] {
    TTableDefs d;
    d.Fields = {FieldDef(kRemoteEditCode, "Code", dtInteger), FieldDef(kRemoteEditName, "Name", dtString, 10),
                FieldDef(kMemo, "Memo", dtBlob, 0, stMemo), FieldDef(kRemoteEditData, "Data", dtBlob)};
    // Index 3 is Data, the last field in the list above. Its values go through compression while
    // Memo's do not, so the scenario covers both kinds.
    d.Fields[3].Compression = 6;
    d.Primary(IndexDef("", {kRemoteEditCode}));
    return d;
  }();
  return defs;
}

class RemoteEditTest : public ::testing::Test {
protected:
  RemoteEditTest() {
    // Both tables come from the same code, so the remote and the local run start from equal
    // contents and any difference in their traces comes from the path taken.
    for (const char* name : {"data", "local"}) {
      std::filesystem::create_directory(dir.File(name));
      MakeTable(dir.File(name) + "/");
    }
  }
  // The destructor's body runs before the members are destroyed, so the sessions are freed while
  // the server object still exists.
  ~RemoteEditTest() override { engine->FreeAllSessions(); }

  // Notes with two records of the same name. Made before the stand-in
  // forks.
  void MakeTable(const std::string& path) {
    TDataSession* maker = engine->CreateSession();
    TDataDirectory* directory = maker->OpenDataDirectory("Books", path, false);
    {
      TDataCursor cursor(*directory);
      cursor.SetTableName("Notes");
      cursor.Exclusive = true;
      cursor.CreateTable(Options(), static_cast<std::int32_t>(NotesDefs().Fields.size()), NotesDefs().Fields.data(),
                         NotesDefs().IndexCount, NotesDefs().Indexes);
      cursor.OpenCursor();
      // The equal names are deliberate: they are what the unique index over Name later runs into.
      // The BLOB fields are left as InitRecord sets them.
      for (std::int32_t code : {10, 20}) {
        Bytes record = cursor.NewRecordBuffer();
        cursor.InitRecord(record.data());
        cursor.SetFieldData(kRemoteEditCode, record.data(), &code);
        cursor.SetFieldData(kRemoteEditName, record.data(), "same");
        cursor.AppendRecord(record.data());
      }
      cursor.CloseCursor(false);
    }
    // Frees the sessions only after the inner block has destroyed the cursor that used them, and
    // leaves none open for the fork that StartServer makes.
    engine->FreeAllSessions();
  }

  static TCreateTableOptions Options() {
    TCreateTableOptions options;
    options.BlobBlockSize = 512;
    options.Description = "Notes with BLOBs";
    options.UserMajorVersion = 2;
    return options;
  }

  void StartServer(TStandInOptions options = {}) {
    // Directory and Databases are overwritten here, so a test sets only the other options, such as
    // a script, a version or a size limit.
    options.Directory = dir.Path().string();
    options.Databases = {{"Books", dir.File("data") + "/"}};
    server = std::make_unique<TStandInServer>(std::move(options));
    ASSERT_TRUE(server->Started());
  }

  TDataDirectory& RemoteDirectory() {
    // The path is empty because the server finds the files itself, from the name Books that
    // StartServer gave it.
    return *server->LoggedInSession(engine.Engine()).OpenDataDirectory("Books", "", false);
  }

  TDataDirectory& LocalDirectory(const char* name = "local") {
    TDataSession* local = engine->CreateSession();
    // Opened under the same database name as the remote directory, so that only the path tells the
    // two apart.
    return *local->OpenDataDirectory("Books", dir.File(name) + "/", false);
  }

  // Returns the cursor still closed, so a caller can set Exclusive before it opens it.
  static std::unique_ptr<TDataCursor> Notes(TDataDirectory& directory, const char* table = "Notes") {
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName(table);
    return cursor;
  }

  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  // Declared last and so destroyed first, before the directory it serves and the engine.
  std::unique_ptr<TStandInServer> server;
};

// --- The scenario on both sides ---------------------------------------------------

class TRemoteEditTrace {
public:
  // Keeps only a reference, so the cursor must outlive the trace.
  explicit TRemoteEditTrace(TDataCursor& cursor) : cursor_(cursor) {}
  // Open to the scenario, which puts the data-lost questions in among the trace's own lines and
  // returns the whole.
  std::vector<std::string> Lines;

  // Adds the cursor's position and counts to every line, so a step that returns the right value
  // but leaves the cursor elsewhere still shows as a difference. A call passed as the value has
  // already run when the state is read: Note("edit", GetCurRecord(...)) reports the position after
  // that read.
  void Note(const std::string& what, std::int64_t value) {
    std::ostringstream line;
    line << what << ' ' << value << " recno " << cursor_.GetRecNo() << " count " << cursor_.GetRecordCount()
         << " records " << cursor_.GetTableRecordCount() << " bof " << cursor_.Bof() << " eof " << cursor_.Eof();
    Lines.push_back(line.str());
  }
  template <typename F>
  void Try(const std::string& what, F&& action) {
    // Turns the outcome into text, so a refusal can be compared like any result: its code, table,
    // index and message must agree on both sides. Only engine errors are caught; another exception
    // leaves the scenario and fails the test.
    try {
      action();
      Lines.push_back(what + " done");
    } catch (const EKESTROEngineError& e) {
      Lines.push_back(what + " error " + std::to_string(e.ErrorCode()) + " " + e.Context().TableName + " " +
                      e.Context().IndexName + " | " + e.what());
    }
  }
  // Every record with its BLOBs' sizes and a digest of their bytes.
  void Records() {
    Bytes record = cursor_.NewRecordBuffer();
    cursor_.SetToBegin();
    // A result other than 0 ends the walk, so an empty table adds no lines.
    while (cursor_.GetNextRecord(record.data()) == 0) {
      std::int32_t code = 0;
      char name[16] = {};
      cursor_.GetFieldData(kRemoteEditCode, record.data(), &code);
      cursor_.GetFieldData(kRemoteEditName, record.data(), name);
      std::ostringstream line;
      line << "record " << code << ' ' << name;
      for (std::int16_t field : {kMemo, kRemoteEditData}) {
        // OpenBlob returns the value's size, which sets the buffer for the read below. An empty
        // value is not read at all.
        const std::uint32_t size = cursor_.OpenBlob(field, record.data(), bmReadOnly);
        Bytes value(size);
        if (size)
          cursor_.GetBlob(field, record.data(), 0, value.data(), size, false);
        // A 32-bit FNV-1a digest: each byte is XORed in, then the product wraps. With no bytes the
        // start value remains, which is why the test looks for "blob 0:2166136261" where the memo
        // was emptied.
        std::uint32_t digest = 2166136261u;
        for (std::uint8_t b : value)
          digest = (digest ^ b) * 16777619u;
        line << " blob " << size << ':' << digest;
        // Frees what was opened before the walk moves on, so no read-only values pile up and the
        // later count of open BLOBs is not disturbed.
        cursor_.FreeBlob(field, record.data(), false);
      }
      // The physical number is recorded as well, so the two tables must agree on where a record is
      // stored and not just on its place in the order.
      Note(line.str(), cursor_.GetPhysicalRecNo());
    }
  }

private:
  TDataCursor& cursor_;
};

// Replaces a BLOB's whole value and leaves it open. The caller posts the record first and frees
// the BLOB afterwards.
void SetBlob(TDataCursor& cursor, Bytes& record, std::int16_t field, const Bytes& value) {
  cursor.OpenBlob(field, record.data(), bmReadWrite);
  // Without the cut to 0, a new value shorter than the old one would keep the old one's tail. For
  // an empty value this is the only step needed.
  cursor.TruncateBlob(field, record.data(), 0, false);
  if (!value.empty())
    cursor.PutBlob(field, record.data(), 0, value.data(), static_cast<std::uint32_t>(value.size()), false);
}

// For records on which SetBlob has opened both fields. The clone in the scenario has only Data
// open and so frees that one by itself.
void FreeBlobs(TDataCursor& cursor, Bytes& record) {
  cursor.FreeBlob(kMemo, record.data(), false);
  cursor.FreeBlob(kRemoteEditData, record.data(), false);
}

void AppendNote(TDataCursor& cursor, std::int32_t code, const char* name, const std::string& memo, const Bytes& data) {
  Bytes record = cursor.NewRecordBuffer();
  cursor.InitRecord(record.data());
  cursor.SetFieldData(kRemoteEditCode, record.data(), &code);
  cursor.SetFieldData(kRemoteEditName, record.data(), name);
  SetBlob(cursor, record, kMemo, Bytes(memo.begin(), memo.end()));
  SetBlob(cursor, record, kRemoteEditData, data);
  // The BLOBs are freed on both ways out. A refused append, such as the duplicate code or a lost
  // reply, would otherwise leave them open on a cursor that the test goes on using.
  try {
    cursor.AppendRecord(record.data());
  } catch (...) {
    FreeBlobs(cursor, record);
    throw;
  }
  FreeBlobs(cursor, record);
}

// Runs one fixed series of steps and returns its trace. It asserts nothing itself: whatever a step
// gives, errors included, becomes a line to compare. Record numbers below follow the primary key,
// so the order of the steps decides which record SetToRecNo reaches.
std::vector<std::string> RemoteEditScenario(TDataDirectory& directory) {
  std::vector<std::string> lines;
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName("Notes");
  cursor->OpenCursor();
  TRemoteEditTrace trace(*cursor);

  // Appends: empty values, small ones, and both over 64 KB.
  AppendNote(*cursor, 30, "same", "", {});
  AppendNote(*cursor, 40, "other", Memo(200), EditPattern(3, 1));
  // Both sizes are above 65,536 bytes, so neither value fits in a single 64 KB piece.
  AppendNote(*cursor, 50, "same", Memo(70000), EditPattern(66000, 2));
  // Code 40 was appended just above, so the primary key refuses this one, and the listing that
  // follows shows that the table still has five records.
  trace.Try("duplicate code", [&] { AppendNote(*cursor, 40, "dup", "x", {}); });
  trace.Records();

  // A bookmark kept across moves.
  Bytes record = cursor->NewRecordBuffer();
  // A bookmark here takes as many bytes as the key of the index in use, so the buffer must be
  // sized while that index is selected.
  Bytes bookmark(cursor->GetKeyLength());
  // The codes now stand as 10, 20, 30, 40, 50, so record 4 is code 40.
  cursor->SetToRecNo(4);
  cursor->GetBookmark(bookmark.data());
  cursor->SetToBegin();
  trace.Note("bookmark", cursor->SetToBookmark(bookmark.data()) ? 1 : 0);

  // Modify the record at the bookmark: the memo empties, the binary grows.
  cursor->GetCurRecord(record.data());
  // Passing true asks for the record for an edit, which takes its lock; the next line records
  // whether the mark is there.
  trace.Note("edit", cursor->GetCurRecord(record.data(), true));
  trace.Note("locked", cursor->Table()->IsRecordLocked(cursor->GetPhysicalRecNo()) ? 1 : 0);
  SetBlob(*cursor, record, kMemo, {});
  // 65537 is one byte more than 64 KB, and the value held 3 bytes before, so the BLOB has to grow
  // far beyond its old space.
  SetBlob(*cursor, record, kRemoteEditData, EditPattern(65537, 3));
  cursor->SetFieldData(kRemoteEditName, record.data(), "changed");
  // The BLOBs are still open at this point, and have to be: the new values are taken from them
  // when the record is posted.
  cursor->ModifyRecord(record.data());
  FreeBlobs(*cursor, record);
  trace.Note("modified, locked", cursor->Table()->IsRecordLocked(cursor->GetPhysicalRecNo()) ? 1 : 0);

  // A cancelled edit gives its lock back: the record can be locked again.
  cursor->SetToRecNo(1);
  cursor->GetCurRecord(record.data());
  trace.Note("edit", cursor->GetCurRecord(record.data(), true));
  cursor->CancelRecord();
  trace.Note("cancelled, locked", cursor->Table()->IsRecordLocked(cursor->GetPhysicalRecNo()) ? 1 : 0);
  // Would fail or report a lock if the cancel had only cleared the mark on one side, for instance
  // in the client but not in the server.
  trace.Note("edit again", cursor->GetCurRecord(record.data(), true));
  cursor->CancelRecord();
  // The edit was cancelled, so there is no edit to post. Both sides have to answer that in the
  // same way.
  trace.Try("modify without edit", [&] { cursor->ModifyRecord(record.data()); });

  // Delete the record of code 50.
  cursor->SetToRecNo(5);
  trace.Note("current", cursor->GetCurRecord(record.data()));
  cursor->DeleteRecord(record.data());
  trace.Note("deleted", 0);

  // A copy of the record of code 40 as code 60, then 40 deleted: the
  // copy's values are its own.
  cursor->SetToRecNo(4);
  trace.Note("clone", cursor->CloneCurRecord(record.data()));
  const std::int32_t sixty = 60;
  // The clone needs a code of its own, or the primary key would refuse it as it did the duplicate
  // above.
  cursor->SetFieldData(kRemoteEditCode, record.data(), &sixty);
  cursor->AppendRecord(record.data());
  cursor->FreeBlob(kRemoteEditData, record.data(), false);  // the memo is empty: not opened
  trace.Note("open BLOBs", static_cast<std::int64_t>(cursor->OpenBlobCount()));
  // Code 60 sorts after 40, so record 4 is still the original. With it deleted, the listing can
  // read the copy's BLOB only if the copy has its own.
  cursor->SetToRecNo(4);
  trace.Note("current", cursor->GetCurRecord(record.data()));
  cursor->DeleteRecord(record.data());
  trace.Records();

  // Table lock, record unlocks, semaphores, flushes.
  trace.Try("lock table", [&] { cursor->LockTable(); });
  trace.Note("table locked", cursor->Table()->TableLocked() ? 1 : 0);
  // The repeated lock and the repeated unlock are there for their errors; the test checks for
  // 10241 and 10242 by number.
  trace.Try("lock table again", [&] { cursor->LockTable(); });
  trace.Try("unlock table", [&] { cursor->UnlockTable(); });
  trace.Try("unlock table again", [&] { cursor->UnlockTable(); });
  trace.Try("unlock record not locked", [&] { cursor->UnlockRecord(1); });
  for (std::int32_t n : {0, 5, 1025})
    trace.Note("semaphore " + std::to_string(n), cursor->LockSemaphore(n) ? 1 : 0);
  // Released twice, so the trace holds the answer for a semaphore that is held and for one that no
  // longer is.
  trace.Note("unlock semaphore 5", cursor->UnlockSemaphore(5) ? 1 : 0);
  trace.Note("unlock semaphore 5 again", cursor->UnlockSemaphore(5) ? 1 : 0);
  cursor->FlushBuffers({.Force = true, .DataChanged = true});
  cursor->FlushOSBuffers();
  cursor->CloseCursor(false);

  // A unique index over duplicate names, the data-lost questions answered.
  cursor->Exclusive = true;
  cursor->OpenCursor();
  std::vector<std::string> asked;
  int answers = 0;
  // The callback runs during the build, on a remote cursor in answer to the server's question. The
  // names are "same" for codes 10, 20 and 30 and "changed" for 60, so a unique index meets two
  // duplicates and asks twice.
  cursor->SetDataLostCallback(nullptr, [&](void*, std::int32_t cause, const std::string& name, bool& stopAsking,
                                           bool& continueOn) {
    // Written down before the answers are set, so the text shows the values handed in: "1 ByName
    // 00" is cause 1, the index name and both flags false.
    asked.push_back(std::to_string(cause) + " " + name + " " + std::to_string(continueOn) + std::to_string(stopAsking));
    continueOn = true;
    // The first answer is to go on and keep asking, the second to go on and stop asking. The
    // server's log is later checked for one of each.
    stopAsking = ++answers == 2;
  });
  trace.Try("add ByName", [&] { cursor->AddSecondaryIndex(IndexDef("ByName", {kRemoteEditName}, true), false); });
  // The questions join the trace after the build's own line, so their number, order and text are
  // compared as well.
  trace.Lines.insert(trace.Lines.end(), asked.begin(), asked.end());
  // The callback refers to asked and answers, which are destroyed before the cursor because they
  // were declared after it. Clearing it also keeps the later index builds from adding to them.
  cursor->SetDataLostCallback(nullptr, {});
  trace.Note("secondary indexes", cursor->GetSecondaryIndexCount());
  trace.Try("add ByName again", [&] { cursor->AddSecondaryIndex(IndexDef("ByName", {kRemoteEditName}, false), false); });
  trace.Try("select ByName", [&] { cursor->SetIndexName("ByName"); });
  trace.Records();
  trace.Try("delete index NoSuch", [&] { cursor->DeleteIndex("NoSuch"); });
  // The name is given in lower case, so the local and the remote lookup must treat letter case
  // alike. The count that follows shows whether the index went.
  trace.Try("delete index ByName", [&] { cursor->DeleteIndex("byname"); });
  trace.Note("secondary indexes", cursor->GetSecondaryIndexCount());
  trace.Try("select ByName", [&] { cursor->SetIndexName("ByName"); });
  trace.Try("add ByCode", [&] { cursor->AddSecondaryIndex(IndexDef("ByCode", {kRemoteEditCode}, true), false); });
  trace.Try("delete all", [&] { cursor->DeleteAllIndexes(); });
  trace.Note("secondary indexes", cursor->GetSecondaryIndexCount());
  trace.Records();
  cursor->CloseCursor(false);

  // Tables created, renamed, emptied and deleted.
  auto extra = std::make_unique<TDataCursor>(directory);
  extra->SetTableName("Extra");
  extra->Exclusive = true;
  TTableDefs& defs = NotesDefs();
  TCreateTableOptions options;
  options.Description = "created here";
  trace.Try("create Extra", [&] {
    extra->CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                       defs.Indexes);
  });
  // The table exists by now, so this records how an existing table of the same name is met.
  trace.Try("create Extra again", [&] {
    extra->CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                       defs.Indexes);
  });
  trace.Try("rename Extra", [&] { extra->RenameTable("Moved"); });
  trace.Note("Extra exists", directory.TableExists("Extra", false, false) ? 1 : 0);
  trace.Note("Moved exists", directory.TableExists("Moved", false, false) ? 1 : 0);
  // The cursor is given the new name before it is opened; the files called Extra are gone after
  // the rename.
  extra->SetTableName("Moved");
  extra->OpenCursor();
  trace.Note("description " + extra->GetDescription(), extra->GetTableRecordCount());
  AppendNote(*extra, 1, "one", "memo", EditPattern(10, 4));
  AppendNote(*extra, 2, "two", "", {});
  trace.Note("filled", extra->GetTableRecordCount());
  // Emptied while it is open and holds two records with BLOBs; the count after it is read from the
  // same cursor without opening it again.
  trace.Try("empty Moved", [&] { extra->EmptyTable(); });
  trace.Note("emptied", extra->GetTableRecordCount());
  // Closed first, since the table is deleted next. The second delete then finds nothing, and the
  // test expects an error from it.
  extra->CloseCursor(false);
  trace.Try("delete Moved", [&] { extra->DeleteTable(); });
  trace.Note("Moved exists", directory.TableExists("Moved", false, false) ? 1 : 0);
  trace.Try("delete Moved again", [&] { extra->DeleteTable(); });
  return trace.Lines;
}

TEST_F(RemoteEditTest, TheEditingScenarioGivesTheSameOnARemoteSessionAsOnALocalOne) {
  StartServer();
  TDataDirectory& remote = RemoteDirectory();
  TDataDirectory& local = LocalDirectory();
  // The local run gives the expected trace. Each run works on its own directory, so neither sees
  // what the other has changed.
  const std::vector<std::string> expected = RemoteEditScenario(local);
  std::vector<std::string> got = RemoteEditScenario(remote);
  // The server names its own directory in file errors.
  for (std::string& line : got)
    for (std::size_t at; (at = line.find(dir.File("data"))) != std::string::npos;)
      line.replace(at, dir.File("data").size(), dir.File("local"));
  // Has to stop the test on a mismatch, as the loop below reads both lists by the same index.
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ(got[i], expected[i]) << "line " << i;
  // The scenario reached what it means to test.
  auto has = [&](const std::string& start) {
    // Looking at the local trace is enough, since the remote one has just been compared with it
    // line by line. Without these checks two runs that failed alike would pass.
    return std::any_of(expected.begin(), expected.end(), [&](const std::string& l) { return l.starts_with(start); });
  };
  EXPECT_TRUE(has("duplicate code error 9729"));
  EXPECT_TRUE(has("lock table again error 10241"));
  EXPECT_TRUE(has("unlock table again error 10242"));
  EXPECT_TRUE(has("1 ByName 00"));  // the first data-lost question
  // From the first listing: code 50 is deleted later, so this line proves that the 70000-byte memo
  // was stored and read back.
  EXPECT_TRUE(has("record 50 same blob 70000:"));
  // The copy made from code 40: its name, empty memo and 65537 bytes come from the edit before it
  // was cloned.
  EXPECT_TRUE(has("record 60 changed blob 0:2166136261 blob 65537:"));
  EXPECT_TRUE(has("Moved exists 1"));
  EXPECT_TRUE(has("delete Moved again error"));
  // The questions went to the client and the answers came back.
  EXPECT_EQ(server->CountLogged("1 REQUEST_CALLBACKRESPONSE 1 0"), 1);
  // This is the second answer, go on and stop asking; the check above it is for the first, go on
  // and keep asking.
  EXPECT_EQ(server->CountLogged("1 REQUEST_CALLBACKRESPONSE 1 1"), 1);
  // The over-64-KB value was read in one open.
  EXPECT_TRUE(server->Logged("1 REQUEST_OPENBLOB 70000"));
}

// Waits (10 s at most) until the file at Path exists.
bool WaitFile(const std::string& path) {
  // A timeout gives false instead of waiting on, so a partner process that died makes the test
  // fail and not hang.
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(RemoteEditTest, TwoClientProcessesShareTheServersLocksAndChanges) {
  StartServer();
  // The two processes take turns by files: the child creates "locked" once it holds the record,
  // this process creates "go" when its own checks are done. Only their existence counts, not what
  // is in them.
  const std::string locked = dir.File("locked");
  const std::string go = dir.File("go");
  // The other client locks the first record for an edit, waits, then
  // appends a record. Forked before this process connects.
  qv7test::TChildProcess other([&]() -> char {
    // The child's result comes back as one character, so each way out has its own: 'n' for no
    // lock, 'w' for no signal in time, 'x' for an exception and 'A' for success.
    try {
      TDataDirectory& directory = RemoteDirectory();
      auto cursor = Notes(directory);
      cursor->OpenCursor();
      Bytes record = cursor->NewRecordBuffer();
      cursor->SetToRecNo(1);
      cursor->GetCurRecord(record.data());
      if (cursor->GetCurRecord(record.data(), true) != 0)
        return 'n';
      std::ofstream(locked).put('1');
      if (!WaitFile(go))
        return 'w';
      AppendNote(*cursor, 99, "other", "memo", EditPattern(100, 9));
      return 'A';
    } catch (...) {
      return 'x';
    }
  });
  TDataDirectory& directory = RemoteDirectory();
  auto cursor = Notes(directory);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  ASSERT_TRUE(WaitFile(locked));
  Bytes record = cursor->NewRecordBuffer();
  cursor->SetToRecNo(1);
  // A plain read succeeds although the other client holds the lock; only the read for an edit
  // below is refused.
  ASSERT_EQ(cursor->GetCurRecord(record.data()), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetCurRecord(record.data(), true); }), KESTRO_RECLOCKFAILED);
  // No lock mark is left behind by the refusal; another record is free.
  EXPECT_FALSE(cursor->Table()->IsRecordLocked(cursor->GetPhysicalRecNo()));
  cursor->SetToRecNo(2);
  ASSERT_EQ(cursor->GetCurRecord(record.data()), 0);
  EXPECT_EQ(cursor->GetCurRecord(record.data(), true), 0);
  // Gives back the lock on record 2 before the other client is told to go on.
  cursor->CancelRecord();

  std::ofstream(go).put('1');
  ASSERT_EQ(other.Answer(), 'A');
  // The other client's append is finished by now, but this cursor still shows the count it last
  // received. It takes the Refresh below to see 3.
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  cursor->Refresh();
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  // The other client's record, BLOBs and all.
  cursor->SetToEnd();
  // Code 99 is the highest, so the last record in key order is the one the other client appended.
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  std::int32_t code = 0;
  cursor->GetFieldData(kRemoteEditCode, record.data(), &code);
  EXPECT_EQ(code, 99);
  ASSERT_EQ(cursor->OpenBlob(kRemoteEditData, record.data(), bmReadOnly), 100u);
  Bytes value(100);
  cursor->GetBlob(kRemoteEditData, record.data(), 0, value.data(), 100, false);
  EXPECT_EQ(value, EditPattern(100, 9));
  cursor->FreeBlob(kRemoteEditData, record.data(), false);
}

// An append, modify or delete that went out whole may have run: its lost
// reply is an error (11276), and the change is in the table once.
TEST_F(RemoteEditTest, APostWhoseReplyWasLostIsNotSentAgain) {
  TStandInOptions options;
  for (std::uint16_t code : {REQUEST_APPENDRECORD, REQUEST_MODIFYRECORD, REQUEST_DELETERECORD}) {
    TStandInStep after;
    after.Code = code;
    // The server carries out the request and then closes the connection without a reply, so the
    // client cannot tell whether it ran.
    after.DropAfter = true;
    options.Script.push_back(after);
  }
  StartServer(options);
  auto cursor = Notes(RemoteDirectory());
  cursor->OpenCursor();
  EXPECT_EQ(EngineErrorOf([&] { AppendNote(*cursor, 77, "lost", "memo", EditPattern(5, 5)); }), KESTRO_REMOTECOMMLOST);
  cursor->Refresh();
  // The two records of the fixture and code 77: the append took effect although its caller was
  // given an error. Had it been sent again, the log count at the end would be 2.
  EXPECT_EQ(cursor->GetTableRecordCount(), 3);

  Bytes record = cursor->NewRecordBuffer();
  cursor->SetToRecNo(1);
  ASSERT_EQ(cursor->GetCurRecord(record.data()), 0);
  // The lock has to be taken here, since the modify that follows needs an edit under way; the
  // scripted loss is meant to hit the modify alone.
  ASSERT_EQ(cursor->GetCurRecord(record.data(), true), 0);
  cursor->SetFieldData(kRemoteEditName, record.data(), "renamed");
  EXPECT_EQ(EngineErrorOf([&] { cursor->ModifyRecord(record.data()); }), KESTRO_REMOTECOMMLOST);

  // Codes are 10, 20 and 77, so this deletes code 20 and leaves "renamed" and "lost" for the list
  // of names below.
  cursor->SetToRecNo(2);
  ASSERT_EQ(cursor->GetCurRecord(record.data()), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteRecord(record.data()); }), KESTRO_REMOTECOMMLOST);

  cursor->Refresh();
  // Three records less the deleted one. The modify and the delete both ran, though each was
  // reported as lost.
  EXPECT_EQ(cursor->GetTableRecordCount(), 2);
  std::vector<std::string> names;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    char name[16] = {};
    cursor->GetFieldData(kRemoteEditName, record.data(), name);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"renamed", "lost"}));
  // Each ran once, before its connection went.
  for (const char* name : {"REQUEST_APPENDRECORD", "REQUEST_MODIFYRECORD", "REQUEST_DELETERECORD"}) {
    EXPECT_EQ(server->CountLogged(std::string("1 ") + name), 1) << name;
    EXPECT_EQ(server->CountLogged(std::string("1 ") + name + " DROPPED AFTER"), 1) << name;
  }
}

TEST_F(RemoteEditTest, AnAppendThatDidNotGoOutWholeIsSentAgainOnce) {
  TStandInOptions options;
  // A limit of 1 MB against a value of 4 MB. The value's random bytes do not shrink under
  // compression, so the message is over the limit in either form.
  options.DropLargerThan = 1u << 20;
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  auto cursor = Notes(directory);
  cursor->OpenCursor();
  // Four megabytes: the server closes before it has read them.
  AppendNote(*cursor, 77, "resent", "memo", EditPattern(4u << 20, 6));
  EXPECT_TRUE(server->Logged("1 LARGE MESSAGE DROPPED"));
  // The broken message is logged as dropped and not as an append, so the single append here is the
  // one sent again. Three records, not four, show that nothing was stored twice.
  EXPECT_EQ(server->CountLogged("1 REQUEST_APPENDRECORD"), 1);
  EXPECT_EQ(cursor->GetTableRecordCount(), 3);
  Bytes record = cursor->NewRecordBuffer();
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(cursor->OpenBlob(kRemoteEditData, record.data(), bmReadOnly), 4u << 20);
  cursor->FreeBlob(kRemoteEditData, record.data(), false);
}

// The second option byte of the index requests goes from 4.25 on.
TEST_F(RemoteEditTest, TheIndexRequestsCarryTheSecondOptionByteFromVersion425) {
  // 42400 stands for 4.24 and 42500 for 4.25, the versions just below and at the change.
  for (std::int64_t version : {42400, 42500}) {
    SCOPED_TRACE(version);
    TStandInOptions options;
    options.ServerVersion = version;
    StartServer(options);
    {
      auto cursor = Notes(RemoteDirectory());
      cursor->Exclusive = true;
      cursor->OpenCursor();
      // The last two arguments are the option bytes. They differ within this call and from those
      // of the second call, so a swapped or repeated byte would show.
      cursor->AddSecondaryIndex(IndexDef("ByCode", {kRemoteEditCode}, true), false, 0x07, 0x09);
      EXPECT_EQ(cursor->GetSecondaryIndexCount(), 1);
      cursor->DeleteIndex("ByCode");
      cursor->AddSecondaryIndex(IndexDef("ByName", {kRemoteEditName}, false), false, 0x03, 0x04);
      // Also resets the table for the next pass: its files outlive this server, and the next pass
      // again expects a count of 1 after its first index.
      cursor->DeleteAllIndexes();
      cursor->CloseCursor(false);
    }
    const bool second = version >= 42500;
    // The bytes sent: the definition with its key length and field count
    // filled in, then one option byte, or two from 4.25.
    const std::vector<std::vector<Bytes>> sent = SentParams(*server, REQUEST_ADDSECONDARYINDEX);
    // The capture holds the requests of every server run in the directory.
    ASSERT_EQ(sent.size(), second ? 4u : 2u);
    // Each pass adds two requests, so the last two belong to this server, and this is the first of
    // them, ByCode.
    const std::vector<Bytes>& first = sent[sent.size() - 2];
    // The definition is at 4, the first option byte at 5 and, from 4.25 on, the second at 6. An
    // older server must get no seventh parameter at all.
    ASSERT_EQ(first.size(), second ? 7u : 6u);
    const Bytes& definition = first[4];
    ASSERT_EQ(definition.size(), sizeof(TIndexDefinition));
    TIndexDefinition d;
    // Copied out of the byte vector rather than read through a cast pointer, which would break the
    // aliasing rules.
    std::memcpy(&d, definition.data(), sizeof d);
    EXPECT_EQ(d.Name.View(), "ByCode");
    const unsigned fieldCount = d.FieldCount;  // packed: read by value
    const unsigned keyLength = d.KeyLength;
    EXPECT_EQ(fieldCount, 1u);
    EXPECT_EQ(keyLength, 5u);
    EXPECT_EQ(first[5], Bytes{0x07});
    if (second) {
      EXPECT_EQ(first[6], Bytes{0x09});
    }
    EXPECT_EQ(server->CountLogged(std::string("1 REQUEST_ADDSECONDARYINDEX options ") + (second ? "0709" : "07")), 1);
    EXPECT_EQ(server->CountLogged(std::string("1 REQUEST_ADDSECONDARYINDEX options ") + (second ? "0304" : "03")), 1);
    // The sessions go before the server they are connected to, and both are gone before the next
    // pass starts a server of the other version.
    engine->FreeAllSessions();
    server.reset();
  }
}

TEST_F(RemoteEditTest, APostCarriesTheRecordWithTheServersHandlesAndItsChangedBlobs) {
  StartServer();
  auto cursor = Notes(RemoteDirectory());
  cursor->OpenCursor();
  Bytes record = cursor->NewRecordBuffer();
  cursor->InitRecord(record.data());
  const std::int32_t code = 5;
  cursor->SetFieldData(kRemoteEditCode, record.data(), &code);
  cursor->OpenBlob(kMemo, record.data(), bmReadWrite);
  cursor->PutBlob(kMemo, record.data(), 0, "abc", 3, false);
  const std::uint32_t memoAt = cursor->GetFieldDefinition(kMemo)->Offset;
  std::int32_t localHandle;
  // The four bytes after the field's first byte hold the BLOB's reference, stored as the negative
  // of its handle. That is why the lookup below negates it again.
  std::memcpy(&localHandle, record.data() + memoAt + 1, 4);
  std::size_t index = 0;
  const TBlobBuffer* blob = cursor->FindOpenBlob(-localHandle, index);
  ASSERT_NE(blob, nullptr);
  // The client's handle and the server's are separate numbers. The record in memory carries the
  // client's, and the one sent must carry the server's.
  const std::int32_t serverHandle = blob->RemoteHandle;
  ASSERT_GT(serverHandle, 0);
  cursor->AppendRecord(record.data());

  const std::vector<std::vector<Bytes>> sent = SentParams(*server, REQUEST_APPENDRECORD);
  ASSERT_EQ(sent.size(), 1u);
  const std::vector<Bytes>& p = sent[0];
  // Handle, key, BOF, EOF, record, resync-after, the BLOB count, then per
  // BLOB its server handle, free-on-release flag, length and bytes.
  ASSERT_EQ(p.size(), 11u);
  EXPECT_EQ(p[0].size(), 4u);
  EXPECT_EQ(p[1].size(), cursor->GetKeyLength());
  // The expected record is the one in memory with just the reference replaced by the negated
  // server handle, so the comparison also shows that no other byte was altered on the way.
  Bytes image = record;
  const std::int32_t negated = -serverHandle;
  std::memcpy(image.data() + memoAt + 1, &negated, 4);
  EXPECT_EQ(p[4], image);
  EXPECT_EQ(p[5], Bytes{1});
  // Four bytes, low byte first, giving 1: only Memo was opened, so Data is not sent.
  EXPECT_EQ(p[6], (Bytes{1, 0, 0, 0}));
  Bytes handle(4);
  std::memcpy(handle.data(), &serverHandle, 4);
  EXPECT_EQ(p[7], handle);
  EXPECT_EQ(p[8], Bytes{0});
  EXPECT_EQ(p[9], (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(p[10], (Bytes{'a', 'b', 'c'}));
  // Stored: the value is no longer changed, and reads back.
  EXPECT_FALSE(blob->Changed);
  cursor->FreeBlob(kMemo, record.data(), false);
  cursor->SetToBegin();
  // Code 5 sorts before 10 and 20, so the first record is the new one.
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(cursor->OpenBlob(kMemo, record.data(), bmReadOnly), 3u);
  cursor->FreeBlob(kMemo, record.data(), false);
}

// --- The readers under damaged replies -----------------------------------------------

TEST_F(RemoteEditTest, DamagedBlobAndPostRepliesAreReadOrRefusedWith15002) {
  // Sound replies, made by the stand-in's writers from a local cursor.
  TDataDirectory& localDirectory = LocalDirectory();
  auto source = Notes(localDirectory);
  source->OpenCursor();
  Bytes open;
  // Written for version 42600, the same that the scripted remote is given below, so writer and
  // reader agree on the layout.
  qv7test::AppendStandInTableState(open, *source->Table(), 42600);
  qv7test::AppendStandInCursorState(open, *source);
  open.insert(open.end(), {1, 0, 0, 0, 0});
  Bytes state;
  qv7test::AppendStandInCursorState(state, *source);
  const TFieldDefinition& memo = *source->GetFieldDefinition(kMemo);
  // Builds the reply to opening a BLOB: the record with the given reference in the memo field, the
  // stated length, then the bytes. Length and bytes are set apart so that a reply can contradict
  // itself.
  auto openBlob = [&](std::uint32_t length, std::uint32_t bytes, std::int32_t reference = -3) {
    Bytes record = source->NewRecordBuffer();
    StoreLE(record.data() + memo.Offset + 1, reference);
    Bytes reply;
    auto param = [&](const void* data, std::uint32_t n) {
      const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
      // Each item is preceded by its size in four bytes, low byte first: 70000 is written as 112,
      // 17, 1, 0.
      reply.insert(reply.end(), {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)});
      reply.insert(reply.end(), p, p + n);
    };
    param(record.data(), static_cast<std::uint32_t>(record.size()));
    param(&length, 4);
    const Bytes value = EditPattern(bytes, 7);
    // With both at 0 the bytes item is left out entirely, which is the form of an empty value.
    if (bytes > 0 || length > 0)
      param(value.data(), bytes);
    return reply;
  };
  // One item of four bytes holding the handle 9.
  const Bytes handle{4, 0, 0, 0, 9, 0, 0, 0};

  TDataSession* session = engine->CreateSession();
  auto owned = std::make_unique<qv7test::TScriptedRemote>(engine.Engine(), 42600);
  // The session takes ownership below, so this reference is what lets the test set new replies. It
  // is valid as long as the session keeps its handler.
  qv7test::TScriptedRemote& scripted = *owned;
  session->SetRemote(true);
  session->SetRemoteHandler(std::move(owned));
  TDataDirectory* directory = session->OpenDataDirectory("Books", "", false);

  // Opens a memo, writes it and appends the record.
  auto story = [&](TDataCursor& cursor) {
    Bytes record = cursor.NewRecordBuffer();
    cursor.InitRecord(record.data());
    const std::uint32_t size = cursor.OpenBlob(kMemo, record.data(), bmReadWrite);
    Bytes value(size);
    // Reads the value before "tail" is added, so what is returned is what the reply carried.
    cursor.GetBlob(kMemo, record.data(), 0, value.data(), size, false);
    cursor.PutBlob(kMemo, record.data(), size, "tail", 4, false);
    cursor.AppendRecord(record.data());
    return value;
  };
  // The length item against the bytes item, and the reference the server
  // returns, which must be a handle of its own (a negative number).
  struct TCase {
    std::uint32_t Length;
    std::uint32_t Bytes;
    std::uint16_t Error;
    // A usable reference by default, so cases that test only the lengths need not give one.
    std::int32_t Reference = -3;
  };
  // Lengths that disagree are refused in both directions. 0xFFFFFFF0 with 16 bytes matters because
  // their sum wraps to 0 in 32 bits, and because a reader going by the length alone would ask for
  // almost 4 GB. INT32_MIN is refused as it has no positive counterpart, while INT32_MIN + 1
  // negates to the largest handle and is accepted.
  for (const TCase& c : {TCase{0, 0, 0}, TCase{70000, 70000, 0}, TCase{10, 9, KESTRO_UNCOMPRESS},
                         TCase{9, 10, KESTRO_UNCOMPRESS}, TCase{0xFFFFFFF0u, 16, KESTRO_UNCOMPRESS},
                         TCase{0, 5, 0}, TCase{4, 4, KESTRO_UNCOMPRESS, 3}, TCase{4, 4, KESTRO_UNCOMPRESS, 0},
                         TCase{4, 4, KESTRO_UNCOMPRESS, INT32_MIN}, TCase{4, 4, 0, INT32_MIN + 1}}) {
    SCOPED_TRACE(testing::Message() << c.Length << " reference " << c.Reference);
    // Used in order: the handle and the open reply by OpenCursor, the BLOB reply by OpenBlob and
    // the state by AppendRecord. Setting the list anew also discards the state that a refused open
    // never reached.
    scripted.Replies = {handle, open, openBlob(c.Length, c.Bytes, c.Reference), state};
    auto cursor = Notes(*directory);
    cursor->OpenCursor();
    Bytes value;
    EXPECT_EQ(EngineErrorOf([&] { value = story(*cursor); }), c.Error);
    // When the story throws, value is still empty, so the bytes are compared only for accepted
    // replies.
    if (c.Error == 0 && c.Length > 0) {
      EXPECT_EQ(value, EditPattern(c.Bytes, 7));
    }
    // A value refused opens nothing.
    if (c.Error != 0) {
      EXPECT_EQ(cursor->OpenBlobCount(), 0u);
    }
  }
  // An unread bytes item after a length of 0 is left over, as any extra
  // parameter is; the next reply starts afresh.

  std::mt19937 random(20261213);
  int refused = 0;
  for (int round = 0; round < 300; ++round) {
    const Bytes blobReply = openBlob(3000, 3000);
    // Even rounds damage the BLOB reply and odd ones the post reply, 150 of each; the other
    // replies stay sound.
    const bool damageBlob = round % 2 == 0;
    scripted.Replies = {handle, open, damageBlob ? qv7test::Damaged(blobReply, random) : blobReply,
                        damageBlob ? state : qv7test::Damaged(state, random)};
    auto cursor = Notes(*directory);
    // Outside the error check, because its two replies are sound and an error here would be a
    // failure of the test.
    cursor->OpenCursor();
    const std::uint16_t code = EngineErrorOf([&] { story(*cursor); });
    if (code != 0) {
      // Damage may leave a reply that can still be read, so no error is accepted too, but an error
      // must be this one. Other codes would mean that a reader had gone on with bad data.
      ASSERT_EQ(code, KESTRO_UNCOMPRESS) << "round " << round;
      ++refused;
    }
  }
  // Guards the fuzz itself: if the damage hardly ever reached the readers, the rounds above would
  // pass without testing anything.
  EXPECT_GT(refused, 75);
  source->CloseCursor(false);
}

}  // namespace
}  // namespace kestro
