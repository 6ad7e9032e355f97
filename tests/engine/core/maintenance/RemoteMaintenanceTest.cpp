// Text import and export, streams, optimize, copy, repair and alter through
// the stand-in server: one story run over a local directory and over the
// server's gives the same rows and the same progress, steps, log and
// data-lost questions; a stale record of a mode 2 load reaches the client's
// record-error hook through the server (the retry state from 4.19); the
// requests that change a table are not sent twice after a lost reply, but
// are when they did not go out whole; and a fuzz of the filter and stream
// replies through a scripted client.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/library/system/ByteStream.h"
#include "tests/engine/core/maintenance/TransferTestSupport.h"
#include "tests/support/CursorTableFixture.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/OldTableWriter.h"
#include "tests/support/ScriptedRemote.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;
using qv7test::FieldDef;
using qv7test::IndexDef;
using qv7test::Rows;
using qv7test::TStandInOptions;
using qv7test::TStandInServer;
using qv7test::TStandInStep;
using qv7test::TTableDefs;
using TByteVector = std::vector<std::uint8_t>;

// Runs table maintenance through cursors on a local directory and through a remote session, and
// compares the outcome as lists of text. The fixture's engine and server share one temporary
// folder: server tests start the server, build tables in its data folder with local sessions, free
// those sessions, then open the same tables remotely. Hooks and row dumps write into one
// transcript, so the order of reports is compared along with their content. The server's log and
// captured parameters show what travelled. The last test replaces the server with a prepared list
// of replies in wire form.
constexpr std::int16_t kRemoteMaintenanceCode = 1, kName = 2, kQty = 3, kNote = 4;
// 2025-12-09 10:20:30, the time every engine of these tests tells.
constexpr double kLogClock = 46000.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0;

// Stock: Code (primary), Name, Qty, Note (a memo); ByName over Name.
TTableDefs StockDefs(std::uint16_t nameSize = 10, bool uniqueNames = false) {
  TTableDefs defs;
  defs.Fields = {FieldDef(kRemoteMaintenanceCode, "Code", dtInteger), FieldDef(kName, "Name", dtString, nameSize),
                 FieldDef(kQty, "Qty", dtInteger), FieldDef(kNote, "Note", dtBlob, 0, stMemo)};
  defs.Primary(IndexDef("", {kRemoteMaintenanceCode}));
  // A caller that passes uniqueNames together with a short nameSize gets an index that cut names
  // can break, which is how the alter step of MaintenanceStory provokes its data-lost questions.
  defs.Secondary(IndexDef("ByName", {kName}, uniqueNames));
  return defs;
}

void CreateStock(TDataDirectory& directory, const char* name, std::uint16_t nameSize = 10) {
  TTableDefs defs = StockDefs(nameSize);
  TDataCursor cursor(directory);
  cursor.SetTableName(name);
  // Set before CreateTable, which works on a table no other cursor may hold. The cursor is never
  // opened here and goes away on return, so callers open the new table themselves.
  cursor.Exclusive = true;
  cursor.CreateTable({}, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                     defs.Indexes);
}

void AppendStock(TDataCursor& cursor, std::int32_t code, const std::string& name, std::int32_t qty,
                 const std::string& note = {}) {
  TByteVector record = cursor.NewRecordBuffer();
  cursor.InitRecord(record.data());
  cursor.SetFieldData(kRemoteMaintenanceCode, record.data(), &code);
  cursor.SetFieldData(kName, record.data(), name.c_str());
  cursor.SetFieldData(kQty, record.data(), &qty);
  // An empty note skips the BLOB calls, so the field stays as InitRecord left it instead of
  // becoming a memo of length 0. The BLOB has to be opened on this same buffer before PutBlob, and
  // both come before AppendRecord.
  if (!note.empty()) {
    cursor.OpenBlob(kNote, record.data(), bmReadWrite);
    cursor.PutBlob(kNote, record.data(), 0, note.data(), static_cast<std::uint32_t>(note.size()), false);
  }
  cursor.AppendRecord(record.data());
}

// The caller owns the cursor, which works on the directory passed in. Release it before
// FreeAllSessions takes the session behind that directory away, as MakeStock does. Exclusive is
// set ahead of OpenCursor because the open is what takes the table in that mode.
std::unique_ptr<TDataCursor> Open(TDataDirectory& directory, const char* name, bool exclusive = false) {
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName(name);
  cursor->Exclusive = exclusive;
  cursor->OpenCursor();
  return cursor;
}

class RemoteMaintenanceTest : public ::testing::Test {
protected:
  // The body runs before the members are destroyed, so remote sessions are freed while the server
  // is still up and the folder still exists.
  ~RemoteMaintenanceTest() override { engine->FreeAllSessions(); }

  // The stand-in first (it forks), then the tables of its directory.
  void StartServer(TStandInOptions options = {}) {
    // Both engines tell the same time, so that their logs compare.
    engine->Settings.Clock = [] { return kLogClock; };
    options.Clock = [] { return kLogClock; };
    options.Directory = dir.Path().string();
    // Maps the name Depot to the data folder. RemoteDirectory therefore passes only the name and
    // an empty path, while local sessions pass the path; both reach the same files when the local
    // folder is data.
    options.Databases = {{"Depot", dir.File("data") + "/"}};
    server = std::make_unique<TStandInServer>(std::move(options));
    ASSERT_TRUE(server->Started());
  }

  TDataDirectory& LocalDirectory(const char* name) {
    // An existing folder is not an error for create_directory, so a test can call this again for a
    // folder that MakeStock already filled. Every call makes a new session, and the returned
    // directory is good until the sessions are freed.
    std::filesystem::create_directory(dir.File(name));
    return *engine->CreateSession()->OpenDataDirectory("Depot", dir.File(name) + "/", false);
  }

  TDataDirectory& RemoteDirectory() {
    return *server->LoggedInSession(engine.Engine()).OpenDataDirectory("Depot", "", false);
  }

  // Stock with Rows records in the directory Name, closed again.
  void MakeStock(const char* name, int rows) {
    // Codes run 10, 20, 30 and so on; a note goes to each third record. The first letter counts
    // down from y and repeats after 26 records: record 1 is "yitem1", record 27 "yitem27". Cut to
    // 4 characters both become "yite", so 40 rows hold 14 repeats, which the alter step relies on.
    // With rows 0 the table stays empty.
    TDataDirectory& directory = LocalDirectory(name);
    CreateStock(directory, "Stock");
    auto cursor = Open(directory, "Stock", true);
    for (int i = 1; i <= rows; ++i)
      AppendStock(*cursor, i * 10, std::string(1, char('z' - i % 26)) + "item" + std::to_string(i), i % 7,
                  i % 3 ? "" : "note " + std::to_string(i));
    // The cursor must go before the sessions. Freeing them also closes the table locally, so the
    // server can later take it exclusively.
    cursor.reset();
    engine->FreeAllSessions();
  }

  // Members are destroyed in reverse order: the server first, then the folder it works in, then
  // the engine. Keep this order when adding members.
  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  std::unique_ptr<TStandInServer> server;
};

// What a cursor's hooks were told, in order.
struct TTranscript {
  // One list for all hooks and rows, each line with its own prefix, so a report that arrives out
  // of turn makes the comparison fail as well as one that is missing.
  std::vector<std::string> Lines;

  // The hooks keep a pointer to this object, so it must stay in place and outlive the cursors. The
  // stories declare the transcript ahead of their cursors for that reason.
  void Attach(TDataCursor& cursor) {
    cursor.SetProgressCallback(nullptr, [this](void*, std::int32_t percent) {
      Lines.push_back("progress " + std::to_string(percent));
      return true;
    });
    cursor.SetSteppedProgressCallback(nullptr, [this](void*, const std::string& step, std::int32_t percent) {
      Lines.push_back("step " + step + " " + std::to_string(percent));
      return true;
    });
    cursor.SetLogCallback(nullptr, [this](void*, const std::string& line) { Lines.push_back("log " + line); });
    cursor.SetDataLostCallback(nullptr, [this](void*, std::int32_t cause, const std::string& name, bool& stopAsking,
                                               bool& continueOn) {
      Lines.push_back("lost " + std::to_string(cause) + " " + name);
      // With stopAsking left false the next lost record is asked about too, and continueOn lets
      // the alter run to its end. Local and remote transcripts can then be compared question by
      // question.
      stopAsking = false;
      continueOn = true;
    });
  }
};

// The same story over Directory: export, import, save and load, optimize,
// copy, verify and alter, with every hook's report and the rows after each
// step in the transcript. Files go to Prefix.
std::vector<std::string> MaintenanceStory(TDataDirectory& directory, const std::string& prefix) {
  TTranscript t;
  // Opens a cursor of its own for the dump and closes it on return, so nothing stays open when a
  // later step needs the table exclusively.
  auto rows = [&](const char* name) {
    auto cursor = Open(directory, name);
    for (const std::string& row : Rows(*cursor))
      t.Lines.push_back(std::string(name) + ": " + row);
  };
  TTextFileFormat format;
  // The header line is what lets ImportTable below run with an empty field list: the columns are
  // found by name.
  format.Headers = true;
  format.ProgressWanted = true;
  {
    // This block closes its three cursors at the end. That has to happen before the next block,
    // which works on Stock exclusively.
    auto stock = Open(directory, "Stock");
    t.Attach(*stock);
    // Note is left out of the export, so the Inbox rows come back without notes, whereas Loaded
    // gets its records from a stream of the table itself.
    stock->ExportTable(prefix + ".csv", {stock->GetFieldDefinition(kRemoteMaintenanceCode), stock->GetFieldDefinition(kName),
                                         stock->GetFieldDefinition(kQty)},
                       format);
    CreateStock(directory, "Inbox");
    auto inbox = Open(directory, "Inbox");
    t.Attach(*inbox);
    inbox->ImportTable(prefix + ".csv", {}, format);
    t.Lines.push_back("after import " + std::to_string(inbox->GetRecordCount()));

    TMemoryByteStream stream;
    stock->SaveToStream(stream, kStreamPlain, true);
    // Putting the size in the transcript makes the comparison cover the length of the saved
    // stream, not just the rows it yields later.
    t.Lines.push_back("stream " + std::to_string(stream.Bytes().size()));
    CreateStock(directory, "Loaded");
    auto loaded = Open(directory, "Loaded");
    t.Attach(*loaded);
    TStreamLoadOptions load;
    load.ProgressWanted = true;
    // Loads the bytes saved just above. In the remote run the same data therefore crosses the
    // connection twice, once in a reply and once in a request.
    loaded->LoadFromStream(stream.Bytes().data(), static_cast<std::int64_t>(stream.Bytes().size()), load);
    t.Lines.push_back("after load " + std::to_string(loaded->GetRecordCount()));
    stock->CopyTable("", "Copied", true, true);
  }
  rows("Inbox");
  rows("Loaded");
  rows("Copied");
  {
    // A run that opens and closes the table drops the hooks: each run is
    // given them again.
    TDataCursor stock(directory);
    stock.SetTableName("Stock");
    // The cursor is configured but not opened: optimize, repair and alter open and close the table
    // themselves.
    stock.Exclusive = true;
    t.Attach(stock);
    stock.OptimizeTable("ByName", true, true);
    t.Attach(stock);
    TRepairOptions verify;
    verify.VerifyOnly = true;
    verify.ProgressWanted = true;
    verify.LogWanted = true;
    // The return value goes into the transcript, so a run that finds faults on one side alone
    // shows up as a difference.
    t.Lines.push_back(std::string("verified ") + (stock.RepairTable(verify) ? "sound" : "faults"));
    // Names cut to 4 characters under a unique index: the data-lost hook is
    // asked about each record whose name now repeats.
    TTableDefs defs = StockDefs(4, true);
    TAlterTableOptions alter;
    alter.ProgressWanted = true;
    alter.DataLostWanted = true;
    alter.NoBackup = true;
    // Without this the questions of the alter would go unheard, since the verification before it
    // has dropped the hooks.
    t.Attach(stock);
    stock.AlterTable(alter, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                     defs.Indexes);
  }
  // Read after the alter, so these rows show the cut names and whatever the answers of the
  // data-lost hook led to.
  rows("Stock");
  return t.Lines;
}

TEST_F(RemoteMaintenanceTest, TheStoryGivesTheLocalResultsAndReports) {
  StartServer();
  // The story alters its Stock table, so each side needs its own copy. MakeStock derives the rows
  // from the record number alone, which makes both copies equal.
  MakeStock("data", 40);
  MakeStock("local", 40);
  const std::vector<std::string> local = MaintenanceStory(LocalDirectory("local"), dir.File("local-out"));
  // Ends the local session before the remote one begins. The cursors are already gone, as
  // MaintenanceStory closes them before it returns.
  engine->FreeAllSessions();
  const std::vector<std::string> remote = MaintenanceStory(RemoteDirectory(), dir.File("remote-out"));
  // Equality alone would also hold if both runs reported nothing. The searches after it rule that
  // out by asking for lines that must be present.
  EXPECT_EQ(remote, local);
  // The story reported and asked along the way.
  for (const char* line : {"progress 100", "step Verifying index data 100", "lost 1 ByName"})
    EXPECT_NE(std::find(remote.begin(), remote.end(), line), remote.end()) << line;
  EXPECT_NE(std::find(remote.begin(), remote.end(), "log Verification of table Stock started at 2025-12-09 10:20:30"),
            remote.end())
      << testing::PrintToString(remote);
  // Compares the exported text itself, which the transcript covers only through the rows imported
  // from it.
  EXPECT_EQ(qv7test::ReadBytes(dir.File("remote-out") + ".csv"), qv7test::ReadBytes(dir.File("local-out") + ".csv"));
  for (const char* line : {"1 REQUEST_EXPORTTABLE 40", "1 REQUEST_IMPORTTABLE 40", "1 REQUEST_SAVETOSTREAM mode 0",
                           "1 REQUEST_LOADFROMSTREAM mode 0", "1 REQUEST_COPYTABLE", "1 REQUEST_OPTIMIZETABLE 40",
                           "1 REQUEST_REPAIRTABLE sound", "1 REQUEST_ALTERTABLE"})
    EXPECT_TRUE(server->Logged(line)) << line;

  // The items of each request, in order (after the cursor's handle).
  auto shape = [&](std::uint16_t code) {
    // The story makes each of these requests once, so one capture is expected. The empty result
    // keeps a missing request from indexing sent[0]; the size checks of the callers then fail
    // instead.
    const auto sent = SentParams(*server, code);
    EXPECT_EQ(sent.size(), 1u) << code;
    return sent.empty() ? std::vector<TByteVector>{} : std::vector<TByteVector>(sent[0].begin() + 1, sent[0].end());
  };
  auto text = [](const std::string& t) { return TByteVector(t.begin(), t.end()); };
  const TByteVector on{1}, off{0};
  // Position (key, BOF, EOF), file, delimiter, 3 definitions, formats,
  // decimal separator, headers, progress.
  std::vector<TByteVector> exported = shape(REQUEST_EXPORTTABLE);
  // 14 items: 3 for the position, file, delimiter, definition count, 3 definitions, 2 formats,
  // decimal separator, headers and progress. The definitions sit at 6 to 8, which is why the tail
  // is compared from 9 on.
  ASSERT_EQ(exported.size(), 14u);
  EXPECT_EQ(exported[3], text(dir.File("remote-out") + ".csv"));
  EXPECT_EQ(exported[4], TByteVector{','});
  // The count travels as 16 bits with the low byte first, so 3 is the bytes 3, 0.
  EXPECT_EQ(exported[5], (TByteVector{3, 0}));
  EXPECT_EQ(exported[6].size(), sizeof(TFieldDefinition));
  EXPECT_EQ(std::vector<TByteVector>(exported.begin() + 9, exported.end()),
            (std::vector<TByteVector>{text("yyyy-mm-dd"), text("hh:nn:ss"), TByteVector{'.'}, on, on}));
  EXPECT_EQ(shape(REQUEST_IMPORTTABLE).size(), 11u);  // no definitions: the header line names them
  const std::vector<TByteVector> saved = shape(REQUEST_SAVETOSTREAM);
  // The 3 position items are skipped. What remains is the mode, 0 for a plain stream, and the
  // progress flag.
  EXPECT_EQ(std::vector<TByteVector>(saved.begin() + 3, saved.end()), (std::vector<TByteVector>{off, on}));
  const std::vector<TByteVector> loaded = shape(REQUEST_LOADFROMSTREAM);
  ASSERT_EQ(loaded.size(), 8u);
  std::int32_t size = 0;
  // Copied out because the item is a plain byte vector without the alignment of an integer. The
  // size sent must match the length of the data item that follows it.
  std::memcpy(&size, loaded[3].data(), 4);
  EXPECT_EQ(loaded[4].size(), static_cast<std::size_t>(size));
  // The set flag in the middle is progress; the zeros around it are the plain mode and the unset
  // request for record-error questions.
  EXPECT_EQ(std::vector<TByteVector>(loaded.begin() + 5, loaded.end()), (std::vector<TByteVector>{off, on, off}));
  EXPECT_EQ(shape(REQUEST_COPYTABLE), (std::vector<TByteVector>{TByteVector{}, text("Copied"), on, on}));
  EXPECT_EQ(shape(REQUEST_OPTIMIZETABLE), (std::vector<TByteVector>{text("Stock"), text("ByName"), on, on}));
  // The three set flags correspond to the three options the story turns on: verify only, progress
  // and log. The two unset ones were left at their defaults.
  EXPECT_EQ(shape(REQUEST_REPAIRTABLE), (std::vector<TByteVector>{text("Stock"), on, off, on, on, off}));
  // Name, 10 settings, 2 character sets, no backup, progress, data lost,
  // field count, 4 fields, index count, 2 indexes, the text index.
  const std::vector<TByteVector> altered = shape(REQUEST_ALTERTABLE);
  // 25 items in all. Name, 10 settings and 2 character sets fill 0 to 12, so the range 13 to 16
  // compared below holds the three flags and the field count, 4 as two bytes.
  ASSERT_EQ(altered.size(), 1u + 10 + 2 + 3 + 1 + 4 + 1 + 2 + 1);
  EXPECT_EQ(altered[0], text("Stock"));
  EXPECT_EQ(std::vector<TByteVector>(altered.begin() + 13, altered.begin() + 17), (std::vector<TByteVector>{on, on, on, TByteVector{4, 0}}));
}

// --- Upgrade -------------------------------------------------------------------------

// Stock in the version 3 format: Code String(10) primary, Qty Integer, Note
// a memo; three records, the second without a note.
void WriteOldStock(const std::string& base) {
  qv7test::TOldTableSpec spec;
  spec.Version = 3;
  // The first record's note of 100 bytes cannot fit in one block of 64, so the upgrade has to
  // follow a memo over several blocks, while "short" needs just one.
  spec.BlobBlockSize = 64;
  spec.LastID = 3;
  auto field = [](const char* name, std::uint8_t type, std::uint8_t size, std::uint8_t subType = 0) {
    qv7test::TOldFieldSpec f;
    f.Name = name;
    f.Type = type;
    f.Size = size;
    f.SubType = subType;
    return f;
  };
  spec.Fields = {field("Code", dtString, 10), field("Qty", dtInteger, 0), field("Note", dtBlob, 0, stMemo)};
  qv7test::TOldIndexSpec primary;
  primary.Fields = {1};
  primary.KeyLength = 12;
  spec.Indexes = {primary};
  // Each record is its number followed by the values in field order. LastID above matches the
  // highest number used, 3. An empty TOldValue stands for the absent note of B2.
  spec.Records = {{1, {"B1", "5", std::string(100, 'n')}}, {2, {"B2", "6", qv7test::TOldValue{}}},
                  {3, {"B3", "7", std::string("short")}}};
  qv7test::TOldTableWriter::Write(spec, base);
}

// Upgrades Stock of Directory with steps and log wanted; the transcript,
// then the rows.
std::vector<std::string> UpgradeStory(TDataDirectory& directory) {
  TTranscript t;
  {
    // The inner scope ends the exclusive cursor before the upgraded table is opened again for
    // reading.
    TDataCursor stock(directory);
    stock.SetTableName("Stock");
    stock.Exclusive = true;
    t.Attach(stock);
    stock.UpgradeTable(true, true);
  }
  auto cursor = Open(directory, "Stock");
  for (const std::string& row : Rows(*cursor))
    t.Lines.push_back("Stock: " + row);
  return t.Lines;
}

TEST_F(RemoteMaintenanceTest, AnUpgradeThroughTheServerGivesTheLocalTableStepsAndLog) {
  StartServer();
  // The old tables are written as bare files, without MakeStock and its LocalDirectory call, so
  // both folders have to be made here first. The server is already running by then.
  std::filesystem::create_directory(dir.File("data"));
  std::filesystem::create_directory(dir.File("local"));
  WriteOldStock(dir.File("data") + "/Stock");
  WriteOldStock(dir.File("local") + "/Stock");
  const std::vector<std::string> local = UpgradeStory(LocalDirectory("local"));
  engine->FreeAllSessions();
  const std::vector<std::string> remote = UpgradeStory(RemoteDirectory());
  EXPECT_EQ(remote, local);
  for (const char* line : {"step Upgrading records for Stock 100",
                           "log Upgrade of table Stock to version 4.00 started at 2025-12-09 10:20:30"})
    EXPECT_NE(std::find(remote.begin(), remote.end(), line), remote.end()) << line;
  // Every record came over, the memos with it.
  EXPECT_EQ(std::count_if(remote.begin(), remote.end(), [](const std::string& l) { return l.rfind("Stock: ", 0) == 0; }),
            3);
  // The last transcript line is the row of B3, so its memo is looked for there.
  EXPECT_NE(remote.back().find("|blob:short|"), std::string::npos) << remote.back();
  // Looked for in data, the folder the server works in: the upgrade leaves this file beside the
  // table it rewrote.
  EXPECT_TRUE(std::filesystem::exists(dir.File("data") + "/Stock.dup"));
  const auto sent = SentParams(*server, REQUEST_UPGRADETABLE);
  ASSERT_EQ(sent.size(), 1u);
  const auto text = [](const std::string& t) { return TByteVector(t.begin(), t.end()); };
  // After the handle come the table name and the two flags for steps and log, both set by
  // UpgradeStory.
  EXPECT_EQ(std::vector<TByteVector>(sent[0].begin() + 1, sent[0].end()), (std::vector<TByteVector>{text("Stock"), {1}, {1}}));
  EXPECT_TRUE(server->Logged("1 REQUEST_UPGRADETABLE"));
}

// --- Record errors of a mode 2 load --------------------------------------------------

class RemoteRecordErrorTest : public RemoteMaintenanceTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RemoteRecordErrorTest, AStaleRecordAsksTheClientsHookThroughTheServer) {
  const std::int64_t version = GetParam();
  TStandInOptions options;
  options.ServerVersion = version;
  StartServer(options);
  MakeStock("data", 2);
  // A copy cursor's changes (both records renamed) saved in mode 2, then
  // the second record changed on the server's side.
  TByteVector changes;
  {
    // All of this block runs on local sessions: take the records of data, load them into a copy
    // cursor in work, rename both there and save the changes. Only afterwards is the original
    // touched, so the saved changes describe an older state of record 2.
    TDataDirectory& data = LocalDirectory("data");
    TDataDirectory& work = LocalDirectory("work");
    TMemoryByteStream taken;
    // The cursor is a temporary and is gone at the end of this statement, so it does not hold the
    // table during the later steps.
    Open(data, "Stock")->SaveToStream(taken, kStreamIdentity, false);
    CreateStock(work, "Stock");
    auto copy = std::make_unique<TDataCursor>(work);
    copy->SetTableName("Stock");
    // Has to be set before OpenCursor, as it decides how the cursor is opened.
    copy->CopyCursor = true;
    copy->OpenCursor();
    TStreamLoadOptions identity;
    identity.Mode = kStreamIdentity;
    copy->LoadFromStream(taken.Bytes().data(), static_cast<std::int64_t>(taken.Bytes().size()), identity);
    copy->ResyncToTable();
    for (std::int32_t n : {1, 2}) {
      ASSERT_TRUE(copy->SetToRecNo(n));
      TByteVector record = qv7test::BeginEdit(*copy);
      ASSERT_FALSE(record.empty());
      copy->SetFieldData(kName, record.data(), n == 1 ? "first" : "second");
      copy->ModifyRecord(record.data());
    }
    TMemoryByteStream saved;
    copy->SaveToStream(saved, kStreamChanges, false);
    changes = saved.TakeBytes();
    copy.reset();
    auto other = Open(data, "Stock");
    ASSERT_TRUE(other->SetToRecNo(2));
    TByteVector record = qv7test::BeginEdit(*other);
    ASSERT_FALSE(record.empty());
    // The other side changes Qty while the saved change concerns Name. No field was edited twice,
    // yet the record no longer matches what the change started from, and that is enough to raise
    // the question.
    const std::int32_t qty = 99;
    other->SetFieldData(kQty, record.data(), &qty);
    other->ModifyRecord(record.data());
    other.reset();
    // The cursors on both folders are released by now, so the local sessions can go before the
    // server opens the same table.
    engine->FreeAllSessions();
  }
  auto stock = Open(RemoteDirectory(), "Stock");
  struct TAsked {
    std::int32_t Number;
    std::uint8_t Kind;
    bool Retrying;
    std::string Name;
  };
  // Name is copied out inside the hook, so the checks after the load do not depend on the error's
  // record buffer.
  std::vector<TAsked> asked;
  stock->SetStreamRecordErrorCallback(nullptr, [&](void*, const TStreamRecordError& e, std::uint8_t& action) {
    // Name holds up to 10 characters; the eleventh byte is for the terminator, and the array
    // starts out zeroed.
    char name[11] = {};
    stock->GetFieldData(kName, e.Record, name);
    asked.push_back({e.RecordNumber, e.Kind, e.Retrying, name});
    // Once more, then give up.
    action = asked.size() == 1 ? kEditActionRetry : kEditActionFail;
  });
  TStreamLoadOptions how;
  how.Mode = kStreamChanges;
  how.AskOnRecordErrors = true;
  EXPECT_EQ(EngineErrorOf([&] {
              stock->LoadFromStream(changes.data(), static_cast<std::int64_t>(changes.size()), how);
            }),
            KESTRO_KEYORRECDELETED);
  ASSERT_EQ(asked.size(), 2u);
  for (const TAsked& a : asked) {
    // Both calls concern record 2: record 1 was applied without a question.
    EXPECT_EQ(a.Number, 2);
    EXPECT_EQ(a.Kind, 1) << "changed";
    EXPECT_EQ(a.Name, "second");
  }
  EXPECT_FALSE(asked[0].Retrying);
  // Servers from 4.19 on tell the hook that the call follows a retry. With 4.18 the second call
  // arrives with the flag still false, although it is a retry as well.
  EXPECT_EQ(asked[1].Retrying, version >= 41900);
  // The two logged responses are the hook's two answers, the retry and the fail, sent back to the
  // server.
  EXPECT_TRUE(server->Logged("1 REQUEST_CALLBACKRESPONSE 2"));
  EXPECT_TRUE(server->Logged("1 REQUEST_CALLBACKRESPONSE 0"));
  // The first record's change applied before the stale one failed.
  stock->SetToBegin();
  TByteVector record = stock->NewRecordBuffer();
  ASSERT_EQ(stock->GetNextRecord(record.data()), 0);
  char name[11] = {};
  stock->GetFieldData(kName, record.data(), name);
  EXPECT_STREQ(name, "first");
}

// One version on each side of the 41900 limit that the Retrying check uses.
INSTANTIATE_TEST_SUITE_P(Versions, RemoteRecordErrorTest, ::testing::Values(41800, 41900));

// Below 4.17 a stream travels without its mode: only plain streams go.
TEST_F(RemoteMaintenanceTest, ServersBefore417TakePlainStreamsOnly) {
  TStandInOptions options;
  // 41600 means 4.16, just below the version from which the mode is sent along.
  options.ServerVersion = 41600;
  StartServer(options);
  MakeStock("data", 5);
  auto stock = Open(RemoteDirectory(), "Stock");
  TMemoryByteStream plain;
  stock->SaveToStream(plain, kStreamPlain, false);
  TMemoryByteStream identity;
  EXPECT_EQ(EngineErrorOf([&] { stock->SaveToStream(identity, kStreamIdentity, false); }), KESTRO_SAVESTREAMERROR);
  TStreamLoadOptions changes;
  changes.Mode = kStreamChanges;
  // The bytes are a sound plain stream, so the refusal comes from the requested mode and not from
  // the data.
  EXPECT_EQ(EngineErrorOf([&] {
              stock->LoadFromStream(plain.Bytes().data(), static_cast<std::int64_t>(plain.Bytes().size()), changes);
            }),
            KESTRO_LOADSTREAMERROR);
  // Size, bytes, progress: no mode, no question flag.
  const auto save = SentParams(*server, REQUEST_SAVETOSTREAM);
  // The single save is the plain one; the identity save was refused without a request going out.
  // The load further down left no request either.
  ASSERT_EQ(save.size(), 1u);
  EXPECT_EQ(save[0].size(), 5u);  // handle, key, BOF, EOF, progress
  EXPECT_TRUE(SentParams(*server, REQUEST_LOADFROMSTREAM).empty());
}

// --- Lost connections ------------------------------------------------------------------

// One table-changing request of each kind, run on Directory (Stock of 5
// records); Prefix names the files it reads.
struct TChangeCase {
  std::uint16_t Code;
  std::function<void(TDataDirectory&, const std::string&)> Run;
};

std::vector<TChangeCase> ChangeCases() {
  // The two fields are given explicitly because the file written by the test has no header line.
  auto import = [](TDataDirectory& d, const std::string& file) {
    auto stock = Open(d, "Stock");
    stock->ImportTable(file, {stock->GetFieldDefinition(kRemoteMaintenanceCode), stock->GetFieldDefinition(kName)}, {});
  };
  // Needs a table Loaded, which the test creates. The save from Stock is a different request code,
  // so the scripted drop hits only the load.
  auto load = [](TDataDirectory& d, const std::string&) {
    auto stock = Open(d, "Stock");
    TMemoryByteStream stream;
    stock->SaveToStream(stream, kStreamPlain, false);
    auto loaded = Open(d, "Loaded");
    loaded->LoadFromStream(stream.Bytes().data(), static_cast<std::int64_t>(stream.Bytes().size()), {});
  };
  // Hands over a cursor that is set up but not opened, for the requests that open the table
  // themselves. The lambdas below capture it by value because they are called after this function
  // has returned.
  auto closed = [](TDataDirectory& d, const std::function<void(TDataCursor&)>& run) {
    TDataCursor stock(d);
    stock.SetTableName("Stock");
    stock.Exclusive = true;
    run(stock);
  };
  return {
      {REQUEST_IMPORTTABLE, import},
      {REQUEST_LOADFROMSTREAM, load},
      {REQUEST_OPTIMIZETABLE,
       [closed](TDataDirectory& d, const std::string&) {
         closed(d, [](TDataCursor& c) { c.OptimizeTable("", false, false); });
       }},
      {REQUEST_COPYTABLE, [](TDataDirectory& d, const std::string&) { Open(d, "Stock")->CopyTable("", "Copied", true, false); }},
      {REQUEST_REPAIRTABLE,
       [closed](TDataDirectory& d, const std::string&) { closed(d, [](TDataCursor& c) { c.RepairTable({}); }); }},
      {REQUEST_UPGRADETABLE,
       [closed](TDataDirectory& d, const std::string&) {
         closed(d, [](TDataCursor& c) { c.UpgradeTable(false, false); });
       }},
      {REQUEST_ALTERTABLE,
       [closed](TDataDirectory& d, const std::string&) {
         closed(d, [](TDataCursor& c) {
           // Widens Name from 10 to 12, so the alter has a real change to make.
           TTableDefs defs = StockDefs(12);
           c.AlterTable({}, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                        defs.Indexes);
         });
       }},
  };
}

TEST_F(RemoteMaintenanceTest, AChangeWhoseReplyWasLostIsNotSentAgain) {
  const std::string file = dir.File("in.csv");
  qv7test::WriteBytes(file, "7,seven\r\n8,eight\r\n");
  // Each case gets its own server and fresh tables, since a case leaves its tables changed and its
  // connection broken.
  for (const TChangeCase& c : ChangeCases()) {
    const std::string name = TDataEngine::GetRequestName(c.Code);
    SCOPED_TRACE(name);
    TStandInOptions options;
    TStandInStep lost;
    lost.Code = c.Code;
    // The server carries out the request and then drops the connection in place of the reply. The
    // client cannot know whether the change was made, and sending it again could make it twice, so
    // the error must reach the caller.
    lost.DropAfter = true;
    options.Script = {lost};
    StartServer(options);
    MakeStock("data", 5);
    {
      TDataDirectory& data = LocalDirectory("data");
      // Made for all cases although only the stream load uses it. The sessions are then freed so
      // that the remote run can have the tables.
      CreateStock(data, "Loaded");
      engine->FreeAllSessions();
    }
    TDataDirectory& remote = RemoteDirectory();
    EXPECT_EQ(EngineErrorOf([&] { c.Run(remote, file); }), KESTRO_REMOTECOMMLOST);
    // The server ran it once (its line, then the drop) and heard of it no more.
    int lines = 0;
    for (const std::string& line : server->Log())
      lines += line.rfind("1 " + name, 0) == 0 ? 1 : 0;
    // The prefix matches two lines of one run: the request itself and its DROPPED AFTER line. A
    // second send would add at least a third.
    EXPECT_EQ(lines, 2);
    EXPECT_TRUE(server->Logged("1 " + name + " DROPPED AFTER"));
    engine->FreeAllSessions();
    // The server goes before its folder, log and capture are removed. Without the removal the next
    // case would meet old tables and count old lines.
    server.reset();
    std::filesystem::remove_all(dir.File("data"));
    std::filesystem::remove(dir.File("standin.log"));
    std::filesystem::remove(dir.File("standin.capture"));
  }
}

TEST_F(RemoteMaintenanceTest, AChangeThatDidNotGoOutWholeIsSentAgainAndRunsOnce) {
  TStandInOptions options;
  // The limit is 1,048,576 bytes, which the definitions of the wide import exceed by far, so the
  // connection breaks while the request is still on its way.
  options.DropLargerThan = 1u << 20;
  StartServer(options);
  MakeStock("data", 3);
  // A line of 3 columns and 6,000 skipped ones: some 4.6 MB of definitions.
  const std::string file = dir.File("wide.csv");
  // Code 7 does not clash with the codes 10, 20 and 30 of MakeStock, so the import adds a record.
  std::string line = "7,seven,1";
  for (int i = 0; i < 6000; ++i)
    line += ",x";
  qv7test::WriteBytes(file, line + "\r\n");
  auto stock = Open(RemoteDirectory(), "Stock");
  std::vector<const TFieldDefinition*> fields = {stock->GetFieldDefinition(kRemoteMaintenanceCode), stock->GetFieldDefinition(kName),
                                                 stock->GetFieldDefinition(kQty)};
  // The file has 3 + 6000 columns, and the list is filled up to that length with null entries,
  // each marking a column to skip.
  fields.resize(6003, nullptr);
  stock->ImportTable(file, fields, {});
  EXPECT_TRUE(server->Logged("1 LARGE MESSAGE DROPPED"));
  EXPECT_TRUE(server->Logged("1 REQUEST_RECONNECT"));
  // The request goes out twice but runs once, as the first copy never arrived whole. That is why a
  // resend is harmless here, unlike after a lost reply. The count below agrees: 3 records plus 1.
  EXPECT_EQ(server->CountLogged("1 REQUEST_IMPORTTABLE 1"), 1);
  EXPECT_EQ(stock->GetTableRecordCount(), 4);
}

TEST_F(RemoteMaintenanceTest, AStreamThatDidNotGoOutWholeIsSentAgainAndLoadsOnce) {
  TStandInOptions options;
  options.DropLargerThan = 1u << 20;
  StartServer(options);
  MakeStock("data", 0);
  TByteVector stream;
  {
    TDataDirectory& work = LocalDirectory("work");
    CreateStock(work, "Stock");
    auto cursor = Open(work, "Stock");
    // The note has 4,194,304 bytes, four times the limit, so the stream that carries it is certain
    // to be cut off on the first attempt.
    AppendStock(*cursor, 1, "big", 1, std::string(4u << 20, 'n'));
    TMemoryByteStream saved;
    cursor->SaveToStream(saved, kStreamPlain, false);
    stream = saved.TakeBytes();
    cursor.reset();
    engine->FreeAllSessions();
  }
  auto stock = Open(RemoteDirectory(), "Stock");
  stock->LoadFromStream(stream.data(), static_cast<std::int64_t>(stream.size()), {});
  EXPECT_TRUE(server->Logged("1 LARGE MESSAGE DROPPED"));
  // One load is logged and one record is in the table, so the broken first attempt left nothing
  // behind.
  EXPECT_EQ(server->CountLogged("1 REQUEST_LOADFROMSTREAM mode 0"), 1);
  EXPECT_EQ(stock->GetTableRecordCount(), 1);
  EXPECT_EQ(stock->GetRecordCount(), 1);
}

// --- The readers under damaged replies -----------------------------------------------

TByteVector ParamBytes(const void* data, std::size_t count) {
  // Builds one item of a reply: a 32-bit length, then the data. On a little-endian machine
  // ParamOf<std::int32_t>(9) gives the bytes 4, 0, 0, 0, 9, 0, 0, 0.
  TByteVector bytes(4 + count);
  const auto n = static_cast<std::uint32_t>(count);
  std::memcpy(bytes.data(), &n, 4);
  // With count 0 the pointer may be null, which memcpy does not allow; the item is then just its
  // length.
  if (count)
    std::memcpy(bytes.data() + 4, data, count);
  return bytes;
}

template <typename T>
TByteVector ParamOf(T value) {
  // Copies the value's bytes as they lie in memory, so T must be a plain number type.
  return ParamBytes(&value, sizeof value);
}

TByteVector Joined(std::initializer_list<TByteVector> parts) {
  TByteVector all;
  for (const TByteVector& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(RemoteMaintenanceTest, DamagedFilterAndStreamRepliesAreReadOrRefusedWith15002) {
  // Sound replies, made by the stand-in's writers from a local cursor.
  MakeStock("local", 6);
  auto source = Open(LocalDirectory("local"), "Stock");
  TByteVector open;
  qv7test::AppendStandInTableState(open, *source->Table(), 42600);
  qv7test::AppendStandInCursorState(open, *source);
  // One more item in the same form as ParamBytes makes: length 1, then a single byte 0.
  open.insert(open.end(), {1, 0, 0, 0, 0});
  TByteVector state;
  qv7test::AppendStandInCursorState(state, *source);
  TMemoryByteStream saved;
  source->SaveToStream(saved, kStreamPlain, false);
  const TByteVector& stream = saved.Bytes();
  const TByteVector handle = ParamOf<std::int32_t>(9);
  const TByteVector add = Joined({ParamOf<std::int32_t>(901), ParamOf<std::uint8_t>(2)});
  const TByteVector readd = Joined({ParamOf<std::int32_t>(902), ParamOf<std::uint8_t>(1)});
  const TByteVector activate = Joined({ParamOf<double>(0.25), state});
  const TByteVector save = Joined({ParamOf<std::int32_t>(static_cast<std::int32_t>(stream.size())),
                             ParamBytes(stream.data(), stream.size()), state});
  const TByteVector repair = ParamOf<std::uint8_t>(1);

  TDataSession* session = engine->CreateSession();
  auto owned = std::make_unique<qv7test::TScriptedRemote>(engine.Engine(), 42600);
  // Ownership moves to the session below, so this reference is kept to set the replies. It is good
  // for as long as the session lives.
  qv7test::TScriptedRemote& scripted = *owned;
  session->SetRemote(true);
  session->SetRemoteHandler(std::move(owned));
  TDataDirectory* directory = session->OpenDataDirectory("Depot", "", false);

  // Add, activate, refresh (add, activate, drop), save, load (its reply:
  // the state), then verify another table; what each read is checked on the
  // sound run.
  struct TSeen {
    std::int32_t FilterHandle = 0;
    std::int32_t RefreshedHandle = 0;
    std::uint8_t Level = 0;
    double BuildTime = 0;
    TByteVector Saved;
    bool Sound = false;
  };
  // Fills seen as it goes, so the checks can be made after a sound run. Its order of calls must
  // match the order of the reply list: adding a request here means adding a reply there.
  auto story = [&](TSeen& seen) {
    auto cursor = std::make_unique<TDataCursor>(*directory);
    cursor->SetTableName("Stock");
    cursor->OpenCursor();
    TFilter* filter = cursor->AddFilter(nullptr, "Qty > 1", nullptr, nullptr, {});
    seen.FilterHandle = filter->RemoteHandle;
    seen.Level = filter->OptimizeLevel;
    cursor->ActivateFilter(filter);
    seen.BuildTime = cursor->LastFilterBuildTime();
    cursor->RefreshFilter(filter, 0, nullptr, nullptr, 0);
    seen.RefreshedHandle = filter->RemoteHandle;
    TMemoryByteStream out;
    cursor->SaveToStream(out, kStreamPlain, false);
    seen.Saved = out.TakeBytes();
    cursor->LoadFromStream(stream.data(), static_cast<std::int64_t>(stream.size()), {});
    // Never opened: it takes a handle and then the repair result, the last two replies of the
    // list.
    TDataCursor other(*directory);
    other.SetTableName("Other");
    other.Exclusive = true;
    seen.Sound = other.RepairTable({});
  };
  // In order: handle and open for Stock, filter add and activate, then add, activate and drop for
  // the refresh, save, load, and last the handle and result for Other. The positions in the
  // refused list below count from 0 in this order, so 4 is the add of the refresh and 10 the
  // repair.
  const std::vector<TByteVector> sound = {handle, open, add, activate, readd, activate, state, save, state, handle, repair};
  {
    scripted.Replies = {sound.begin(), sound.end()};
    TSeen seen;
    story(seen);
    EXPECT_EQ(seen.FilterHandle, 901);
    EXPECT_EQ(seen.RefreshedHandle, 902);
    EXPECT_EQ(seen.Level, 2);
    EXPECT_EQ(seen.BuildTime, 0.25);
    EXPECT_EQ(seen.Saved, stream);
    EXPECT_TRUE(seen.Sound);
  }
  // Values no sound server sends: filter handle 0 (it would name every
  // filter), a level above 2, a negative build time, the same on refresh,
  // a stream shorter than its size, a repair result of 2.
  const std::vector<std::pair<std::size_t, TByteVector>> refused = {
      {2, Joined({ParamOf<std::int32_t>(0), ParamOf<std::uint8_t>(2)})},
      {2, Joined({ParamOf<std::int32_t>(901), ParamOf<std::uint8_t>(3)})},
      {3, Joined({ParamOf<double>(-1), state})},
      {4, Joined({ParamOf<std::int32_t>(0), ParamOf<std::uint8_t>(1)})},
      {5, Joined({ParamOf<double>(-1), state})},
      {7, Joined({ParamOf<std::int32_t>(static_cast<std::int32_t>(stream.size()) + 1),
                  ParamBytes(stream.data(), stream.size()), state})},
      {10, ParamOf<std::uint8_t>(2)}};
  for (const auto& [at, reply] : refused) {
    SCOPED_TRACE(at);
    // Starts from the sound list and swaps one reply, so a refusal can come only from that reply.
    std::vector<TByteVector> replies = sound;
    replies[at] = reply;
    scripted.Replies = {replies.begin(), replies.end()};
    TSeen seen;
    EXPECT_EQ(EngineErrorOf([&] { story(seen); }), KESTRO_UNCOMPRESS);
  }

  // The picker yields 2 to 10, the positions from the first filter reply to the repair result,
  // leaving the first handle and the open reply out. Results in seen are not checked, because
  // damage can leave a reply readable; if it is refused, the error must be KESTRO_UNCOMPRESS.
  const int failed = qv7test::RunWithDamagedReplies(
      sound, 20261212, [](std::mt19937& random) { return 2 + random() % 9; },
      [&](const std::vector<TByteVector>& replies) {
        scripted.Replies = {replies.begin(), replies.end()};
        TSeen seen;
        return EngineErrorOf([&] { story(seen); });
      },
      [](std::uint16_t code) { return code == KESTRO_UNCOMPRESS; });
  // Guards against a run in which the damage has hardly any effect, which would pass without
  // exercising the refusals.
  EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace kestro
