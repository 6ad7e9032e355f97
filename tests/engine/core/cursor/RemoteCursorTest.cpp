// Remote cursors against the stand-in server: one scenario run on a local
// and on a remote cursor gives the same records, counts, positions, errors
// and texts; record blocks cut the requests of a walk; a connection lost in
// a walk is restored without a record skipped or repeated; the version
// switches of the replies; server callbacks; and a fuzz of the readers of
// table state, cursor state and kept replies through a scripted client.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/RemoteClient.h"
#include "engine/core/sessions/RemoteMessage.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataTable.h"
#include "tests/support/CursorTableFixture.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/ScriptedRemote.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::FieldDef;
using qv7test::IndexDef;
using qv7test::TStandInCallback;
using qv7test::TStandInOptions;
using qv7test::TStandInServer;
using qv7test::TStandInStep;
using qv7test::TTableDefs;
using qv7test::TScriptedRemote;
using qv7test::Damaged;
using Bytes = std::vector<std::uint8_t>;

// Field numbers count from 1 in the order MakeTable defines the fields; the damaged-reply tests
// rely on this when they turn a field number into a parameter number.
constexpr std::int16_t kRemoteCode = 1;
constexpr std::int16_t kRemoteName = 2;
constexpr std::int16_t kRemoteCursorRegion = 3;
constexpr std::int16_t kRemoteCursorAmount = 4;
constexpr int kRows = 1000;
// The empty name selects the primary index. The three others stand in the order MakeTable adds
// them, so their index numbers are 1, 2 and 3.
const char* const kIndexes[] = {"", "ByName", "ByRegionAmount", "ByAmountDesc"};
const char* const kRemoteRegions[] = {"EAST", "WEST", "NORTH", "SOUTH"};

// Gives the value's bytes in host order with no length in front; whoever builds a message from
// them adds the length.
template <typename T>
Bytes RemoteCursorBytesOf(T value) {
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// The text goes out without a terminating zero, so its size is the number of characters and an
// empty text gives an empty parameter.
Bytes RemoteCursorBytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The code of an engine error, or 0.
template <typename F>
std::uint16_t ErrorOf(F&& action) {
  // Only engine errors become a code. An exception of another type passes through and fails the
  // test instead of being taken for a refusal.
  try {
    action();
  } catch (const EKESTROEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

// Each test gets its own directory with a freshly filled Items table, closed again before the body
// runs. No server runs until StartServer, so a test can fill the server's script first, with sizes
// probed from a local cursor where it needs them.
class RemoteCursorTest : public ::testing::Test {
protected:
  RemoteCursorTest() {
    std::filesystem::create_directory(dir.File("data"));
    MakeTable();
  }
  // Runs before the members are destroyed, so the sessions end while the server and the directory
  // still exist. Cursors held by a test body are gone by then; a derived fixture that keeps one
  // must close it in its own destructor.
  ~RemoteCursorTest() override { engine->FreeAllSessions(); }

  // Items: Code (primary), Name, Region, Amount, with three secondary
  // indexes (duplicates, NULLs, a descending field, case-insensitive
  // names). Made and closed before the stand-in forks.
  void MakeTable() {
    TDataSession* maker = engine->CreateSession();
    TDataDirectory* directory = maker->OpenDataDirectory("Sales", dir.File("data") + "/", false);
    TTableDefs defs;
    defs.Fields = {FieldDef(kRemoteCode, "Code", dtInteger), FieldDef(kRemoteName, "Name", dtString, 12),
                   FieldDef(kRemoteCursorRegion, "Region", dtString, 6), FieldDef(kRemoteCursorAmount, "Amount", dtInteger)};
    defs.Primary(IndexDef("", {kRemoteCode}));
    defs.Secondary(IndexDef("ByName", {kRemoteName}, false, {}, true));
    defs.Secondary(IndexDef("ByRegionAmount", {kRemoteCursorRegion, kRemoteCursorAmount}, false));
    defs.Secondary(IndexDef("ByAmountDesc", {kRemoteCursorAmount}, false, {1}));
    TCreateTableOptions options;
    options.IndexPageSize = 1024;
    // The two version figures, the description and the auto-increment value are read back by the
    // tests: 3 and 41 by the scenario test, the description by the version tests. Changing one
    // here means changing it there.
    options.UserMajorVersion = 3;
    options.UserMinorVersion = 14;
    options.Description = "Items of the remote tests";
    options.LastAutoInc = 41;
    {
      // The inner block ends this exclusive cursor before FillTable opens the same table
      // exclusively.
      TDataCursor creator(*directory);
      creator.SetTableName("Items");
      creator.Exclusive = true;
      creator.CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                          defs.Indexes);
    }
    FillTable(*directory);
    engine->FreeAllSessions();
  }

  static void FillTable(TDataDirectory& directory) {
    TDataCursor cursor(directory);
    cursor.SetTableName("Items");
    cursor.Exclusive = true;
    cursor.OpenCursor();
    // A fixed seed gives each test of a build the same table, so a failing line or round can be
    // reproduced.
    std::mt19937 random(4711);
    for (int i = 0; i < kRows; ++i) {
      Bytes record = cursor.NewRecordBuffer();
      cursor.InitRecord(record.data());
      // 37 and 1000 share no factor, so (i * 37) % 1000 takes each value from 0 to 999 once and
      // the codes are distinct though appended out of order: i = 0 gives 1, i = 1 gives 112, i =
      // 28 gives 36 * 3 + 1 = 109. The codes run from 1 to 2998 in steps of three, which leaves
      // gaps such as 302 for finds that must miss.
      const std::int32_t code = (i * 37) % kRows * 3 + 1;
      // Amounts lie between -100 and 99. With 200 possible values over 1000 rows duplicates are
      // certain, so the order within equal keys is exercised too.
      const std::int32_t amount = std::int32_t(random() % 200) - 100;
      std::string name;
      // Four letters from A to E in mixed case: few enough that two-letter beginnings repeat
      // often, and mixed so that the case-insensitive index has something to fold.
      for (int c = 0; c < 4; ++c)
        name.push_back(static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 5));
      cursor.SetFieldData(kRemoteCode, record.data(), &code);
      cursor.SetFieldData(kRemoteName, record.data(), name.c_str());
      // About one region in nine is left NULL, and about one amount in eleven below. A null
      // pointer is what stores the NULL.
      cursor.SetFieldData(kRemoteCursorRegion, record.data(), random() % 9 ? kRemoteRegions[random() % 4] : nullptr);
      cursor.SetFieldData(kRemoteCursorAmount, record.data(), random() % 11 ? &amount : nullptr);
      cursor.AppendRecord(record.data());
    }
    cursor.CloseCursor(false);
  }

  // The directory and the database list are overwritten here, so callers set only the script and
  // the version. The fatal assertion leaves this helper alone and does not end the calling test.
  void StartServer(TStandInOptions options = {}) {
    options.Directory = dir.Path().string();
    options.Databases = {{"Sales", dir.File("data") + "/"}};
    server = std::make_unique<TStandInServer>(std::move(options));
    ASSERT_TRUE(server->Started());
  }

  // A remote session logged in to the stand-in with its directory.
  TDataDirectory& RemoteDirectory() {
    remote = &server->LoggedInSession(engine.Engine());
    // The path stays empty on the remote side: the server finds the files through the Sales entry
    // that StartServer put into its database list.
    return *remote->OpenDataDirectory("Sales", "", false);
  }

  TDataDirectory& LocalDirectory() {
    // Each call makes a further session and points the member at it; an earlier one stays with the
    // engine until FreeAllSessions.
    local = engine->CreateSession();
    return *local->OpenDataDirectory("Sales", dir.File("data") + "/", false);
  }

  // The cursor comes back closed and refers to the directory, which must outlive it.
  static std::unique_ptr<TDataCursor> Items(TDataDirectory& directory) {
    auto cursor = std::make_unique<TDataCursor>(directory);
    cursor->SetTableName("Items");
    return cursor;
  }

  // Block reads log the block size after the request's name.
  int GetNextCount() const {
    int count = 0;
    for (const std::string& line : server->Log())
      count += line.starts_with("1 REQUEST_GETNEXTRECORD") ? 1 : 0;
    return count;
  }

  // Members are destroyed in reverse order: the server goes before the directory it serves, and
  // the engine scope goes last.
  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  std::unique_ptr<TStandInServer> server;
  // Neither session pointer owns anything. They are dangling after FreeAllSessions, so a test that
  // calls it asks for its directories again.
  TDataSession* remote = nullptr;
  TDataSession* local = nullptr;
};

// --- The scenario on both sides ------------------------------------------------

// A line per observation: what a step returned and where the cursor stands.
class TRemoteCursorTrace {
public:
  // The callers pass a cursor that is already open, since the record buffer is taken from it at
  // once. The trace keeps a reference and must not outlive the cursor.
  explicit TRemoteCursorTrace(TDataCursor& cursor) : cursor_(cursor), record_(cursor.NewRecordBuffer()) {}

  std::vector<std::string> Lines;

  // A step is usually passed as the value argument, so it has finished before this body reads the
  // position. The line therefore shows where the step left the cursor, and a step that returns the
  // right result but stands on the wrong record still differs between the two sides.
  void Note(const std::string& what, std::int64_t value) {
    std::ostringstream line;
    line << what << ' ' << value << " recno " << cursor_.GetRecNo() << " phys " << cursor_.GetPhysicalRecNo()
         << " count " << cursor_.GetRecordCount() << " bof " << cursor_.Bof() << " eof " << cursor_.Eof();
    Lines.push_back(line.str());
  }
  // GetFieldData returns true for a NULL field, in which case the code is left out of the line.
  // The 0 handed on is only a filler, as there is no step result to report.
  void NoteRecord(const std::string& what, const Bytes& record) {
    std::int32_t code = 0;
    const bool null = cursor_.GetFieldData(kRemoteCode, record.data(), &code);
    Note(what + (null ? " code null" : " code " + std::to_string(code)), 0);
  }
  // Runs Action, noting an engine error's code and text.
  template <typename F>
  void Try(const std::string& what, F&& action) {
    // The whole error goes into one line, context and text together, so a remote error with the
    // right code but other wording counts as a difference. The scenario goes on with its next step
    // after an error.
    try {
      action();
    } catch (const EKESTROEngineError& e) {
      Lines.push_back(what + " error " + std::to_string(e.ErrorCode()) + " " + e.Context().TableName + " " +
                      e.Context().IndexName + " " + e.Context().Message + " | " + e.what());
    }
  }
  // Reads from one end until a call returns a nonzero result. A walk over the whole table adds
  // 1001 lines: one for each of the 1000 records and one for the end.
  void Walk(bool forward) {
    cursor_.SetToBegin();
    if (!forward)
      cursor_.SetToEnd();
    for (;;) {
      const std::uint16_t result =
          forward ? cursor_.GetNextRecord(record_.data()) : cursor_.GetPriorRecord(record_.data());
      // The result that ends the walk is noted with its value and the final position, so both
      // sides must report the end in the same way.
      if (result != 0) {
        Note(forward ? "next end" : "prior end", result);
        return;
      }
      NoteRecord(forward ? "next" : "prior", record_);
    }
  }

  Bytes& Record() { return record_; }

private:
  TDataCursor& cursor_;
  Bytes record_;
};

// Builds a record that serves as search values for Find, Locate and SetRange. A null pointer gives
// a NULL field; code 0 is a filler where the search does not look at the code.
Bytes Values(TDataCursor& cursor, std::int32_t code, const char* name, const char* region, const std::int32_t* amount) {
  Bytes values = cursor.NewRecordBuffer();
  cursor.InitRecord(values.data());
  cursor.SetFieldData(kRemoteCode, values.data(), &code);
  cursor.SetFieldData(kRemoteName, values.data(), name);
  cursor.SetFieldData(kRemoteCursorRegion, values.data(), region);
  cursor.SetFieldData(kRemoteCursorAmount, values.data(), amount);
  return values;
}

// Needs an open cursor and only reads, so it can run again and again on the same table with the
// same outcome. A step added here is at once checked locally and at both remote block sizes. Each
// section selects the index it depends on, or goes on with the one the section before it chose.
std::vector<std::string> RemoteCursorScenario(TDataCursor& cursor) {
  TRemoteCursorTrace trace(cursor);
  trace.Note("fields " + std::to_string(cursor.GetFieldCount()) + " size", cursor.GetRecordSize());
  trace.Note("records", cursor.GetTableRecordCount());
  trace.Note("slots", cursor.GetRecordSlotCount());
  trace.Note("autoinc", cursor.GetLastAutoInc());
  // The time is a count of days, turned into whole seconds so that the line holds an integer: half
  // a day gives 43200.
  trace.Note("updated", std::llround(cursor.GetLastUpdated() * 86400.0));
  trace.Note("description " + cursor.GetDescription(), cursor.GetIndexPageSize());
  for (const char* index : kIndexes) {
    trace.Try(std::string("index ") + index, [&] {
      cursor.SetIndexName(index);
      trace.Walk(true);
      trace.Walk(false);
    });
  }
  // The noted error line is looked up word for word at the end of the scenario test, so its label
  // must stay as it is.
  trace.Try("index NoSuch", [&] { cursor.SetIndexName("NoSuch"); });

  // Record numbers and the current record.
  cursor.SetIndexName("ByRegionAmount");
  // The first record, one in the middle, the last but one and the last of the 1000.
  for (std::int32_t recNo : {1, 500, 999, 1000}) {
    cursor.SetToRecNo(recNo);
    trace.Note("recno " + std::to_string(recNo) + " cur", cursor.GetCurRecord(trace.Record().data()));
    trace.NoteRecord("at", trace.Record());
  }

  // A copy of the current record as a new one.
  cursor.SetToRecNo(77);
  trace.Note("clone", cursor.CloneCurRecord(trace.Record().data()));
  trace.NoteRecord("cloned", trace.Record());

  // Bookmarks.
  Bytes bookmark(cursor.GetKeyLength());
  cursor.SetToRecNo(321);
  cursor.GetBookmark(bookmark.data());
  // Moves away from record 321 first, so that a SetToBookmark that did nothing would show in the
  // noted position.
  cursor.SetToBegin();
  trace.Note("bookmark", cursor.SetToBookmark(bookmark.data()) ? 1 : 0);
  trace.Note("bookmark cur", cursor.GetCurRecord(trace.Record().data()));
  trace.NoteRecord("bookmarked", trace.Record());
  // Reads on from the bookmark, which shows that the position it restored also carries the walk.
  trace.Note("bookmark next", cursor.GetNextRecord(trace.Record().data()));

  // Find on the primary index: present, missing, nearest.
  cursor.SetIndexName("");
  // The codes are 3 * n + 1: 1 is the smallest, 301 is 3 * 100 + 1 and present, 302 falls in the
  // gap before 304, 2998 is the largest and 5000 lies past the end. Each is tried with and without
  // nearest, because only the misses 302 and 5000 can tell the two apart.
  for (std::int32_t code : {1, 301, 302, 2998, 5000}) {
    for (bool nearest : {false, true}) {
      Bytes values = Values(cursor, code, nullptr, nullptr, nullptr);
      trace.Note("find " + std::to_string(code) + " nearest " + std::to_string(nearest),
                 cursor.Find(false, values.data(), trace.Record().data(), 0, nearest, 0) ? 1 : 0);
      // Noted after a miss as well, so the content a failed find leaves in the record buffer has
      // to agree too.
      trace.NoteRecord("found", trace.Record());
    }
  }
  // A partial find on the names, and one on the first field of two.
  cursor.SetIndexName("ByName");
  // Only the first two characters are compared. There are 25 such beginnings when case is ignored,
  // so among 1000 names a match is practically certain.
  Bytes partial = Values(cursor, 0, "bC", nullptr, nullptr);
  trace.Note("find partial", cursor.Find(false, partial.data(), trace.Record().data(), 2, false, 0) ? 1 : 0);
  trace.NoteRecord("found", trace.Record());
  cursor.SetIndexName("ByRegionAmount");
  // The last argument of Find limits the key to one field. The NULL amount in these values thus
  // takes no part, and a WEST record of whatever amount can match.
  Bytes leading = Values(cursor, 0, nullptr, "WEST", nullptr);
  trace.Note("find leading", cursor.Find(false, leading.data(), trace.Record().data(), 0, false, 1) ? 1 : 0);
  trace.NoteRecord("found", trace.Record());

  // Locate through an index and by a scan.
  const std::int32_t amount = 17;
  const std::int16_t byRegionAmount[] = {kRemoteCursorRegion, kRemoteCursorAmount};
  // One set of values feeds the three Locate calls; the field list of each call decides which of
  // them are compared.
  Bytes located = Values(cursor, 0, "ccaa", "EAST", &amount);
  trace.Note("locate index", cursor.Locate(2, byRegionAmount, trace.Record().data(), 0, false, located.data()) ? 1 : 0);
  trace.NoteRecord("located", trace.Record());
  const std::int16_t byName[] = {kRemoteName};
  trace.Note("locate name", cursor.Locate(1, byName, trace.Record().data(), 2, true, located.data()) ? 1 : 0);
  trace.NoteRecord("located", trace.Record());
  const std::int16_t byAmountName[] = {kRemoteCursorAmount, kRemoteName};
  // No record buffer is passed, so this call also covers a Locate that is asked only whether there
  // is a match and where it stands.
  trace.Note("locate scan", cursor.Locate(2, byAmountName, nullptr, 0, false, located.data()) ? 1 : 0);

  // Ranges: one region, a start only, an empty one; then the whole index.
  cursor.SetIndexName("ByRegionAmount");
  Bytes east = Values(cursor, 0, nullptr, "EAST", nullptr);
  Bytes north = Values(cursor, 0, nullptr, "NORTH", nullptr);
  // The same values at both ends with one field each select the EAST records of every amount.
  cursor.SetRange(false, east.data(), 1, east.data(), 1);
  trace.Note("range east", cursor.GetRecordCount());
  trace.Walk(true);
  trace.Walk(false);
  // No end values and a field count of 0 leave the range open at its end.
  cursor.SetRange(false, north.data(), 1, nullptr, 0);
  trace.Note("range from north", cursor.GetRecordCount());
  trace.Walk(true);
  // The start lies after the end, as NORTH sorts behind EAST, so the range holds no record and the
  // walk must report the end with its first read.
  cursor.SetRange(false, north.data(), 1, east.data(), 1);
  trace.Note("range empty", cursor.GetRecordCount());
  trace.Walk(true);
  cursor.ResetRange();
  trace.Note("range reset", cursor.GetRecordCount());
  // Refreshed after the range is gone, so the count noted next is again that of the whole index.
  cursor.Refresh();
  trace.Note("refreshed", cursor.GetRecordCount());
  trace.Note("stop words", cursor.GetStopWords().Count());
  return trace.Lines;
}

// Header figures of the closed table, read without opening it.
std::vector<std::int64_t> ClosedFigures(TDataCursor& cursor) {
  // The scenario test reads this list by position: 0 is the last auto-increment value and 4 the
  // major version. New figures belong at the end.
  return {cursor.GetLastAutoInc(),      cursor.GetBlobBlockSize(),     cursor.GetIndexPageSize(),
          cursor.GetLocaleID(),         cursor.GetUserMajorVersion(),  cursor.GetUserMinorVersion(),
          cursor.IsEncrypted() ? 1 : 0, cursor.GetBlobBlockDataSize(), cursor.GetIndexPageDataSize()};
}

// The local run comes first and gives the expected lines; each remote run is then held against
// them. ClosedFigures is compared before OpenCursor, which covers header reads through a cursor
// that is not open.
TEST_F(RemoteCursorTest, TheScenarioGivesTheSameOnARemoteCursorAsOnALocalOne) {
  StartServer();
  TDataDirectory& remoteDirectory = RemoteDirectory();
  TDataDirectory& localDirectory = LocalDirectory();

  auto localItems = Items(localDirectory);
  const std::vector<std::int64_t> closed = ClosedFigures(*localItems);
  EXPECT_EQ(closed[0], 41);
  EXPECT_EQ(closed[4], 3);
  localItems->OpenCursor();
  const std::vector<std::string> expected = RemoteCursorScenario(*localItems);
  localItems->CloseCursor(false);

  // With 1 each read is a request of its own. With 25 a full walk is cut into 40 blocks, and the
  // positions noted between reads must come out the same although most reads send nothing.
  for (std::int32_t blockSize : {1, 25}) {
    auto remoteItems = Items(remoteDirectory);
    EXPECT_EQ(ClosedFigures(*remoteItems), closed);
    remoteItems->RemoteBlockSize = blockSize;
    remoteItems->OpenCursor();
    EXPECT_NE(remoteItems->RemoteHandle, 0);
    const std::vector<std::string> got = RemoteCursorScenario(*remoteItems);
    // The sizes must match before the loop starts, because it indexes both lists by the length of
    // one. Inside the loop the first difference ends the test, since later lines would mostly
    // repeat it.
    ASSERT_EQ(got.size(), expected.size()) << "block size " << blockSize;
    for (std::size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], expected[i]) << "line " << i << ", block size " << blockSize;
    remoteItems->CloseCursor(false);
    EXPECT_FALSE(remoteItems->IsOpen());
  }
  // Each remote cursor freed its server cursor when it went.
  EXPECT_EQ(server->CountLogged("1 REQUEST_FREECURSOR"), 2);
  // The errors raised on the remote side carry the server's texts.
  EXPECT_TRUE(std::find(expected.begin(), expected.end(),
                        "index NoSuch error 10022 Items NoSuch  | KESTRO Engine Error # 10022 Invalid secondary index "
                        "name 'NoSuch' specified for the table 'Items'") != expected.end());
}

TEST_F(RemoteCursorTest, AWalkOfAThousandRecordsInBlocksOfFiftyTakesTwentyReads) {
  StartServer();
  TDataDirectory& directory = RemoteDirectory();
  auto items = Items(directory);
  items->OpenCursor();
  items->RemoteBlockSize = 50;
  Bytes record = items->NewRecordBuffer();
  int records = 0;
  while (items->GetNextRecord(record.data()) == 0)
    ++records;
  EXPECT_EQ(records, kRows);
  // Twenty blocks of fifty and the one that finds the end.
  EXPECT_EQ(GetNextCount(), 21);
  EXPECT_TRUE(items->Eof());

  // Block size 1: one request a record.
  items->SetToBegin();
  items->RemoteBlockSize = 1;
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(items->GetNextRecord(record.data()), 0);
  // The 21 requests of the full walk plus ten single reads.
  EXPECT_EQ(GetNextCount(), 31);
  // Another request between two reads: the block no longer answers.
  items->RemoteBlockSize = 50;
  // Request 32 fetches a block that begins with record 11. Refresh then makes that block unusable,
  // so the next read sends request 33 for record 12, although the first block had covered it.
  ASSERT_EQ(items->GetNextRecord(record.data()), 0);
  items->Refresh();
  ASSERT_EQ(items->GetNextRecord(record.data()), 0);
  EXPECT_EQ(items->GetRecNo(), 12);
  EXPECT_EQ(GetNextCount(), 33);
  // A request that neither moves the cursor nor answers with records
  // leaves the block to serve the next read.
  EXPECT_GT(items->GetStopWords().Count(), 0);
  // Record 13 comes from the block fetched by request 33, so the count stays where it was.
  ASSERT_EQ(items->GetNextRecord(record.data()), 0);
  EXPECT_EQ(items->GetRecNo(), 13);
  EXPECT_EQ(GetNextCount(), 33);
}

// Three connection losses are scripted, two on the way forward and one on the way back, and the
// record order is compared with that of an undisturbed local cursor.
TEST_F(RemoteCursorTest, AWalkGoesOnAfterTheConnectionDropsWithNoRecordSkippedOrRepeated) {
  TStandInOptions options;
  TStandInStep after;
  after.Code = REQUEST_GETNEXTRECORD;
  after.Occurrence = 4;
  after.DropAfter = true;
  TStandInStep before;
  before.Code = REQUEST_GETNEXTRECORD;
  before.Occurrence = 9;
  before.DropBefore = true;
  TStandInStep prior;
  prior.Code = REQUEST_GETPRIORRECORD;
  prior.Occurrence = 2;
  prior.DropAfter = true;
  // At 40 records a block the 1000 rows need at least 25 requests each way, so the fourth and
  // ninth forward requests and the second backward one all fall inside a walk, with records still
  // to come.
  options.Script = {after, before, prior};
  StartServer(options);

  TDataDirectory& localDirectory = LocalDirectory();
  auto expected = Items(localDirectory);
  expected->OpenCursor();
  expected->SetIndexName("ByAmountDesc");
  expected->SetToBegin();
  // Physical record numbers identify a record uniquely. Amounts repeat in this index, so a list of
  // them could hide a record that was skipped, repeated or swapped with an equal one.
  std::vector<std::int32_t> order;
  Bytes record = expected->NewRecordBuffer();
  while (expected->GetNextRecord(record.data()) == 0)
    order.push_back(expected->GetPhysicalRecNo());

  auto items = Items(RemoteDirectory());
  items->OpenCursor();
  items->SetIndexName("ByAmountDesc");
  items->SetToBegin();
  items->RemoteBlockSize = 40;
  std::vector<std::int32_t> walked;
  while (items->GetNextRecord(record.data()) == 0)
    walked.push_back(items->GetPhysicalRecNo());
  EXPECT_EQ(walked, order);
  // The backward walk starts where the forward one ended, past the last record, so no SetToEnd is
  // needed. Its list is reversed before the comparison.
  std::vector<std::int32_t> back;
  while (items->GetPriorRecord(record.data()) == 0)
    back.push_back(items->GetPhysicalRecNo());
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, order);
  EXPECT_TRUE(server->Logged("1 REQUEST_GETNEXTRECORD DROPPED AFTER"));
  EXPECT_TRUE(server->Logged("1 REQUEST_GETNEXTRECORD DROPPED"));
  EXPECT_TRUE(server->Logged("1 REQUEST_GETPRIORRECORD DROPPED AFTER"));
  // One reconnect for each of the three scripted losses, and none besides.
  EXPECT_EQ(server->CountLogged("1 REQUEST_RECONNECT"), 3);
}

TEST_F(RemoteCursorTest, ClosingAndFreeingNeverRaiseFromTheServer) {
  TStandInStep refused;
  refused.Code = REQUEST_CLOSECURSOR;
  refused.ErrorCode = KESTRO_REMOTEINVREQUEST;
  TStandInOptions options;
  options.Script = {refused};
  StartServer(options);
  TDataDirectory& directory = RemoteDirectory();
  auto items = Items(directory);
  items->OpenCursor();
  // The server answers the close with an error, yet the caller sees none and the cursor counts as
  // closed. The log line checked below proves that the refusal was really sent.
  EXPECT_EQ(ErrorOf([&] { items->CloseCursor(false); }), 0);
  EXPECT_FALSE(items->IsOpen());
  EXPECT_TRUE(server->Logged("1 REQUEST_CLOSECURSOR ERROR " + std::to_string(KESTRO_REMOTEINVREQUEST)));
  // Opened again, then the server goes away: close and free still end.
  items->OpenCursor();
  Bytes record = items->NewRecordBuffer();
  // One read leaves the cursor in the middle of the table, so the server vanishes under a cursor
  // in use and not under one just opened.
  ASSERT_EQ(items->GetNextRecord(record.data()), 0);
  server->Stop();
  EXPECT_EQ(ErrorOf([&] { items->CloseCursor(false); }), 0);
  EXPECT_FALSE(items->IsOpen());
  // Destroying the cursor comes after the close and has no server to talk to either; it must still
  // end quietly.
  EXPECT_NO_THROW(items.reset());
}

// --- Version switches ----------------------------------------------------------------

class RemoteCursorVersionTest : public RemoteCursorTest, public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(RemoteCursorVersionTest, OpenReadsTheTableStateOfEachServerVersion) {
  TStandInOptions options;
  // Versions are written as major * 10000 + minor * 100, so 4.19 is 41900.
  options.ServerVersion = GetParam();
  StartServer(options);
  auto items = Items(RemoteDirectory());
  items->OpenCursor();
  EXPECT_EQ(items->GetFieldCount(), 4);
  EXPECT_EQ(items->GetDescription(), "Items of the remote tests");
  Bytes record = items->NewRecordBuffer();
  EXPECT_EQ(items->GetNextRecord(record.data()), 0);
  EXPECT_EQ(items->GetRecNo(), 1);
  EXPECT_EQ(items->GetRecordCount(), kRows);
  // A second cursor on the open table gets no table state at all.
  auto second = Items(items->Directory());
  second->OpenCursor();
  EXPECT_EQ(second->GetRecordCount(), kRows);
}

TEST_P(RemoteCursorVersionTest, TheRecordErrorCallbackCarriesItsRetryStateFromVersion419) {
  const std::int64_t version = GetParam();
  // The callback: failed record, current record, number, kind, the retry
  // byte from 4.19, then the error texts.
  TStandInCallback callback;
  callback.Kind = 8;
  // The two empty parameters hold the places of the record images; they are filled in further
  // down, once the record size is known.
  callback.Params = {Bytes(0), Bytes(0), RemoteCursorBytesOf<std::int32_t>(77), RemoteCursorBytesOf<std::uint8_t>(1)};
  // The byte has to stand between the kind and the texts. The parameters are read in order, so one
  // too many or too few for the version would shift the texts behind it.
  if (version >= 41900)
    callback.Params.push_back(RemoteCursorBytesOf<std::uint8_t>(1));
  // Eight texts in a fixed order. The sixth is the message, which the test expects to find in the
  // error's context.
  for (const char* text : {"", "Sales", "Items", "Code", "", "record refused", "", ""})
    callback.Params.push_back(RemoteCursorBytesOf(std::string(text)));
  callback.Params.push_back(RemoteCursorBytesOf<std::int32_t>(0));
  callback.Params.push_back(RemoteCursorBytesOf<std::int32_t>(0));
  TStandInStep step;
  step.Code = REQUEST_REFRESH;
  step.Callbacks = {callback};
  TStandInOptions options;
  options.ServerVersion = version;
  options.Script = {step};
  // The record images have the table's record size.
  {
    TDataDirectory& localDirectory = LocalDirectory();
    auto probe = Items(localDirectory);
    probe->OpenCursor();
    // The callback was copied into the step and the step into the options, so the images are set
    // in the options; changing the local variable would have no effect by now. Different fill
    // bytes tell the failed record from the current one: the hook must see 0xAB first.
    options.Script[0].Callbacks[0].Params[0] = Bytes(static_cast<std::size_t>(probe->GetRecordSize()), 0xAB);
    options.Script[0].Callbacks[0].Params[1] = Bytes(static_cast<std::size_t>(probe->GetRecordSize()), 0xCD);
  }
  // Ends the local session that probed the size, so that nothing is open when the server forks.
  engine->FreeAllSessions();
  StartServer(options);
  auto items = Items(RemoteDirectory());
  items->OpenCursor();
  TStreamRecordError seen;
  std::string message;
  std::uint8_t firstByte = 0;
  items->SetStreamRecordErrorCallback(nullptr, [&](void*, const TStreamRecordError& error, std::uint8_t& action) {
    // The record byte and the error's message are fetched here, while the call runs. After it only
    // plain figures are taken from the copy.
    seen = error;
    firstByte = error.Record[0];
    const auto* engineError = dynamic_cast<const EKESTROEngineError*>(error.Error);
    message = engineError ? engineError->Context().Message : "";
    // The chosen action travels back to the server, where the log shows it as the 2 checked below.
    action = 2;
  });
  items->Refresh();
  EXPECT_EQ(seen.RecordNumber, 77);
  EXPECT_EQ(seen.Kind, 1);
  // Servers before 4.19 send no retry byte, and the flag must then be false and not a piece of the
  // next parameter.
  EXPECT_EQ(seen.Retrying, version >= 41900);
  EXPECT_EQ(firstByte, 0xAB);
  EXPECT_EQ(message, "record refused");
  EXPECT_TRUE(server->Logged("1 REQUEST_CALLBACKRESPONSE 2"));
  // The reply to the refresh itself follows the callback; a correct count shows that the exchange
  // stayed in step.
  EXPECT_EQ(items->GetRecordCount(), kRows);
}

// The values stand on both sides of the two switches, 4.15 and 4.16 for the table password and
// 4.18 and 4.19 for the retry byte, with 4.26 as the version the reply tests use.
INSTANTIATE_TEST_SUITE_P(Versions, RemoteCursorVersionTest, ::testing::Values(41500, 41600, 41800, 41900, 42600));

TEST_F(RemoteCursorTest, ServerCallbacksReachTheCursorsHooksAndAreAnswered) {
  TStandInCallback progress{2, {RemoteCursorBytesOf<std::int32_t>(40)}};
  TStandInCallback stepped{4, {RemoteCursorBytesOf(std::string("Checking")), RemoteCursorBytesOf<std::int32_t>(60)}};
  TStandInCallback log{5, {RemoteCursorBytesOf(std::string("a line"))}};
  // The parameters are the cause, the name, the continue flag and the stop-asking flag. The hook
  // takes the flags the other way round, so 1 and 0 here appear as 0 1 in its noted line.
  TStandInCallback lost{
      6,
      {RemoteCursorBytesOf<std::uint8_t>(1), RemoteCursorBytesOf(std::string("ByName")), RemoteCursorBytesOf<std::uint8_t>(1), RemoteCursorBytesOf<std::uint8_t>(0)}};
  TStandInCallback filter{1, {Bytes(0), RemoteCursorBytesOf<std::int32_t>(5)}};
  TStandInStep step;
  step.Code = REQUEST_REFRESH;
  step.Callbacks = {progress, stepped, log, lost};
  TStandInStep filterStep;
  filterStep.Code = REQUEST_REFRESH;
  // Tied to the second refresh, so that the filter callback comes alone and its answer can be told
  // from those of the first.
  filterStep.Occurrence = 2;
  filterStep.Callbacks = {filter};
  TStandInOptions options;
  options.Script = {step, filterStep};
  {
    TDataDirectory& localDirectory = LocalDirectory();
    auto probe = Items(localDirectory);
    probe->OpenCursor();
    // The filter callback carries a record image too and needs the table's real record size.
    options.Script[1].Callbacks[0].Params[0] = Bytes(static_cast<std::size_t>(probe->GetRecordSize()), 0);
  }
  engine->FreeAllSessions();
  StartServer(options);
  auto items = Items(RemoteDirectory());
  items->OpenCursor();
  // One list for all the hooks, so the comparison checks their order as well as their arguments.
  std::vector<std::string> calls;
  items->SetProgressCallback(nullptr, [&](void*, std::int32_t percent) {
    calls.push_back("progress " + std::to_string(percent));
    return true;
  });
  items->SetSteppedProgressCallback(nullptr, [&](void*, const std::string& step, std::int32_t percent) {
    calls.push_back("step " + step + " " + std::to_string(percent));
    return true;
  });
  items->SetLogCallback(nullptr, [&](void*, const std::string& message) { calls.push_back("log " + message); });
  items->SetDataLostCallback(nullptr,
                             [&](void*, std::int32_t cause, const std::string& name, bool& stopAsking, bool& goOn) {
    calls.push_back("lost " + std::to_string(cause) + " " + name + " " + std::to_string(stopAsking) + " " +
                    std::to_string(goOn));
    // Both flags are turned round from what the server sent. The logged answer can thus come only
    // from the hook, not from the values handed in.
    stopAsking = true;
    goOn = false;
  });
  items->Refresh();
  EXPECT_EQ(calls, (std::vector<std::string>{"progress 40", "step Checking 60", "log a line", "lost 1 ByName 0 1"}));
  // The continue flag first, then stop-asking.
  EXPECT_TRUE(server->Logged("1 REQUEST_CALLBACKRESPONSE 0 1"));
  // A callback filter asked for while the cursor has none passes nothing.
  items->Refresh();
  EXPECT_TRUE(server->Logged("1 REQUEST_CALLBACKRESPONSE 0"));
  EXPECT_EQ(items->GetRecordCount(), kRows);
}

TEST_F(RemoteCursorTest, RequestsCarryTheHandleThePositionAndTheBlockSize) {
  StartServer();
  auto items = Items(RemoteDirectory());
  items->OpenCursor();
  items->RemoteBlockSize = 7;
  Bytes record = items->NewRecordBuffer();
  ASSERT_EQ(items->GetNextRecord(record.data()), 0);
  // Served from the block the first read fetched, which is why exactly one read request is
  // expected among the captured messages.
  ASSERT_EQ(items->GetNextRecord(record.data()), 0);
  Bytes key(items->GetKeyLength());
  items->GetBookmark(key.data());
  std::vector<Bytes> reads;
  // The request code sits in bytes 21 and 22 of a message, low byte first, followed by the
  // four-byte body length at 23 and the parameters from 27.
  for (const Bytes& message : server->Captured())
    if ((message[21] | (message[22] << 8)) == REQUEST_GETNEXTRECORD)
      reads.push_back(message);
  ASSERT_EQ(reads.size(), 1u);
  // Handle, key (5 bytes of the primary index), BOF, EOF, block size.
  const Bytes& m = reads[0];
  std::uint32_t length;
  std::memcpy(&length, m.data() + 23, 4);
  Bytes expected;
  // Parameters are written as a four-byte length followed by their bytes. The five below come to 8
  // + 9 + 5 + 5 + 8 = 35 bytes.
  auto param = [&](const Bytes& bytes) {
    const Bytes count = RemoteCursorBytesOf<std::uint32_t>(static_cast<std::uint32_t>(bytes.size()));
    expected.insert(expected.end(), count.begin(), count.end());
    expected.insert(expected.end(), bytes.begin(), bytes.end());
  };
  param(RemoteCursorBytesOf<std::int32_t>(items->RemoteHandle));
  // The request was sent from the beginning of the table, before a record had been read, so the
  // key is all zero and only the BOF flag is set.
  param(Bytes(5, 0));
  param(RemoteCursorBytesOf<std::uint8_t>(1));
  param(RemoteCursorBytesOf<std::uint8_t>(0));
  param(RemoteCursorBytesOf<std::int32_t>(7));
  EXPECT_EQ(Bytes(m.begin() + 27, m.begin() + 27 + length), expected);
  EXPECT_EQ(items->GetLastRequestCode(), REQUEST_GETNEXTRECORD);
  EXPECT_EQ(items->GetRecNo(), 2);
  // The kept block holds the five records not yet served.
  EXPECT_GT(items->KeptReplyRemaining(), 0u);
  // A kept block answers reads in its own direction only; a step back needs a new request.
  EXPECT_TRUE(items->RemoteBlockServes(REQUEST_GETNEXTRECORD));
  EXPECT_FALSE(items->RemoteBlockServes(REQUEST_GETPRIORRECORD));
}

// --- The readers under damaged replies -----------------------------------------------

// Parameters of the open reply of a 4.26 server over Items: the two flags,
// the data header, the password, the four fields, the index header, the
// primary and three secondary indexes, the text index, the BLOB header, ten
// of cursor state, and the active index number.
constexpr int kDataHeaderParam = 2;
// Counted from 0: flags 0 and 1, data header 2, password 3, fields 4 to 7, index header 8, primary
// index 9, secondary indexes 10 to 12, text index 13, BLOB header 14, cursor state 15 to 24 and
// the active index 25. A change to the fields or indexes of Items moves what follows it.
constexpr int kFirstFieldParam = 4;
constexpr int kFirstIndexParam = 9;
constexpr int kTextIndexParam = 13;
constexpr int kIndexNumberParam = 25;

// Where the bytes of parameter N of Reply begin.
std::size_t ParamStart(const Bytes& reply, int n) {
  // Steps over N length-prefixed parameters, then over the length of the wanted one. With two
  // flags of 5 bytes each in front, parameter 2 begins at 5 + 5 + 4 = 14. The lengths are trusted
  // and not checked against the end, so this is for sound replies only.
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    std::uint32_t length;
    std::memcpy(&length, reply.data() + at, 4);
    at += 4 + length;
  }
  return at + 4;
}

template <typename T>
T ParamValue(const Bytes& reply, int n, std::size_t offset) {
  // Copied byte by byte, as a parameter may begin at an address that does not suit the type.
  T value;
  std::memcpy(&value, reply.data() + ParamStart(reply, n) + offset, sizeof value);
  return value;
}

template <typename T>
void PatchParam(Bytes& reply, int n, std::size_t offset, T value) {
  // Overwrites in place and leaves the lengths alone, so the parameters behind it stay where they
  // were and the reply is damaged in meaning only.
  std::memcpy(reply.data() + ParamStart(reply, n) + offset, &value, sizeof value);
}

// Builds what a dataset builds from an opened cursor's definitions: every
// field read from a record of the cursor's size, and a key of every index
// in a buffer of that index's key length, so that a definition reaching
// past either shows under the sanitizers.
void UseDefinitions(TDataCursor& cursor, const Bytes& record) {
  // 128 KB, twice what a 16-bit size can express, so that an overrun seen here comes from the
  // record or key and not from this buffer.
  Bytes value(std::size_t{1} << 17);
  for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n)
    cursor.GetFieldData(n, record.data(), value.data());
  const std::uint8_t active = cursor.GetIndexNumber();
  // Index 0 is the primary one and the secondaries follow from 1, hence the loop includes the
  // count itself.
  for (std::int32_t i = 0; i <= cursor.GetSecondaryIndexCount(); ++i) {
    cursor.SelectIndex(static_cast<std::uint8_t>(i));
    // The key length is that of the index just selected, so the buffer has to be made anew for
    // each index.
    Bytes key(cursor.GetKeyLength());
    cursor.BuildKeyFromRecord(record.data(), key.data());
  }
  // The caller goes on reading with this cursor, so the index it was walking is put back.
  cursor.SelectIndex(active);
}

// Sets one byte of a field or index definition where records and keys take
// their shape: types, sizes, offsets, key lengths, key fields.
Bytes DamagedDefinition(const Bytes& open, std::mt19937& random) {
  Bytes damaged = open;
  // Picks a parameter from 4 to 13: a field, the index header, the primary, a secondary or the
  // text index.
  const int param = kFirstFieldParam + static_cast<int>(random() % (kTextIndexParam - kFirstFieldParam + 1));
  std::vector<std::size_t> offsets;
  if (param < kFirstIndexParam - 1) {
    // Covers the bytes from the data type up to, but not including, the Required flag.
    for (std::size_t at = offsetof(TFieldDefinition, DataType); at < offsetof(TFieldDefinition, Required); ++at)
      offsets.push_back(at);
  } else if (param >= kFirstIndexParam) {
    for (std::size_t at : {offsetof(TIndexDefinition, KeyLength), offsetof(TIndexDefinition, KeyLength) + 1,
                           offsetof(TIndexDefinition, Unique), offsetof(TIndexDefinition, FieldCount),
                           offsetof(TIndexDefinition, TextIndex)})
      offsets.push_back(at);
    // Eight bytes hold the first four 16-bit field numbers of the key.
    for (std::size_t at = offsetof(TIndexDefinition, FieldNumbers); at < offsetof(TIndexDefinition, FieldNumbers) + 8;
         ++at)
      offsets.push_back(at);
  } else {
    // The index header: the secondary count among the rest.
    for (std::size_t at = 0; at < 64; ++at)
      offsets.push_back(at);
  }
  // The position is looked up in the sound reply, whose lengths are intact. The new byte may
  // happen to equal the old one, so a round can also leave the reply as it was.
  damaged[ParamStart(open, param) + offsets[random() % offsets.size()]] = static_cast<std::uint8_t>(random());
  return damaged;
}

// Needs no server process: replies are composed from a local cursor and handed to a scripted
// client, so a test can alter single bytes before the cursor reads them.
class RemoteCursorRepliesTest : public RemoteCursorTest {
protected:
  // Sound replies, made by the stand-in's own writers from a local cursor:
  // the open of Items, and a block of its first six records.
  RemoteCursorRepliesTest() {
    source = Items(LocalDirectory());
    source->OpenCursor();
    // The order is that of the open reply: table state, cursor state, active index. The version
    // must match the one given to the scripted client below, since it decides whether a password
    // parameter is present.
    qv7test::AppendStandInTableState(open, *source->Table(), 42600);
    qv7test::AppendStandInCursorState(open, *source);
    // A length of 1 and the value 0: the cursor stands on the primary index.
    open.insert(open.end(), {1, 0, 0, 0, 0});
    Bytes record = source->NewRecordBuffer();
    for (int i = 0; i < 6; ++i) {
      const std::uint16_t result = source->GetNextRecord(record.data());
      Bytes item = RemoteCursorBytesOf<std::uint32_t>(2);
      const Bytes code = RemoteCursorBytesOf(result);
      item.insert(item.end(), code.begin(), code.end());
      block.insert(block.end(), item.begin(), item.end());
      // Taken right after the read, so each record travels with the cursor state that belongs to
      // it. An item of the block is the result code, this state and the record.
      qv7test::AppendStandInCursorState(block, *source);
      const Bytes length = RemoteCursorBytesOf<std::uint32_t>(static_cast<std::uint32_t>(record.size()));
      block.insert(block.end(), length.begin(), length.end());
      block.insert(block.end(), record.begin(), record.end());
    }
    TDataSession* session = engine->CreateSession();
    auto owned = std::make_unique<TScriptedRemote>(engine.Engine(), 42600);
    // Ownership passes to the session below; this pointer is kept only to set the replies of each
    // test.
    scripted = owned.get();
    session->SetRemote(true);
    session->SetRemoteHandler(std::move(owned));
    directory = session->OpenDataDirectory("Sales", "", false);
  }
  // Closes the local cursor while its session still exists; the base destructor frees the sessions
  // afterwards.
  ~RemoteCursorRepliesTest() override { source->CloseCursor(false); }

  // Opens Items over Open and reads up to six records in one block, using
  // every definition on each; the error code, or 0.
  std::uint16_t OpenAndRead(const Bytes& openReply, const Bytes& blockReply) {
    // The replies are used in this order: the server handle, the open, then the one block. They
    // are set anew on each call, so nothing left from the round before is read.
    scripted->Replies = {handle, openReply, blockReply};
    auto cursor = Items(*directory);
    return ErrorOf([&] {
      cursor->OpenCursor();
      // Matches the six records of the block, so a single reply serves the whole loop.
      cursor->RemoteBlockSize = 6;
      Bytes record = cursor->NewRecordBuffer();
      // A damaged block may hold a result other than 0; the loop then ends without an error and
      // the round counts as read.
      for (int i = 0; i < 6 && cursor->GetNextRecord(record.data()) == 0; ++i)
        UseDefinitions(*cursor, record);
    });
  }

  std::unique_ptr<TDataCursor> source;
  Bytes open, block;
  // A four-byte length of 4 and the cursor handle 9.
  const Bytes handle{4, 0, 0, 0, 9, 0, 0, 0};
  TScriptedRemote* scripted = nullptr;
  TDataDirectory* directory = nullptr;
};

TEST_F(RemoteCursorRepliesTest, DamagedRepliesAreReadOrRefusedWith15002) {
  // The sound replies are read whole.
  {
    scripted->Replies = {handle, open, block};
    auto cursor = Items(*directory);
    cursor->OpenCursor();
    cursor->RemoteBlockSize = 6;
    Bytes record = cursor->NewRecordBuffer();
    for (int i = 1; i <= 6; ++i) {
      ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
      EXPECT_EQ(cursor->GetRecNo(), i);
    }
    // Nothing may be left over: the reader consumed exactly the bytes the writer made.
    EXPECT_EQ(cursor->KeptReplyRemaining(), 0u);
    EXPECT_EQ(cursor->GetFieldCount(), 4);
  }
  std::mt19937 random(20261212);
  int refused = 0;
  // The three kinds of damage take 200 rounds each: the open reply, the record block, and the
  // shape of a definition. The seed is fixed, so the round number in a failure leads back to the
  // same bytes.
  for (int round = 0; round < 600; ++round) {
    Bytes openReply = open, blockReply = block;
    switch (round % 3) {
      case 0:
        openReply = Damaged(open, random);
        break;
      case 1:
        blockReply = Damaged(block, random);
        break;
      default:
        openReply = DamagedDefinition(open, random);
        break;
    }
    const std::uint16_t code = OpenAndRead(openReply, blockReply);
    if (code != 0) {
      // Damage may go unnoticed or be refused with this one code. Another engine error fails the
      // test, as does an exception of another type.
      ASSERT_EQ(code, KESTRO_UNCOMPRESS) << "round " << round;
      ++refused;
    }
  }
  // At least a quarter of the rounds must be refused, which guards against damage that no longer
  // reaches anything the readers check.
  EXPECT_GT(refused, 150);
}

// Records and keys are built in buffers of the record size and the key
// length the definitions give, and the cursor stands on the index the reply
// names: a reply where these do not hold together is refused before the
// cursor builds anything from it.
TEST_F(RemoteCursorRepliesTest, DefinitionsThatDoNotHoldTogetherAreRefusedWith15002) {
  // Shows first that the unpatched replies are accepted, so each refusal below is owed to its
  // patch.
  ASSERT_EQ(OpenAndRead(open, block), 0);
  const auto recordSize = ParamValue<std::uint16_t>(open, kDataHeaderParam, kDataRecordSizeOffset);
  // Parameter 4 + 4 - 1 = 7, the last of the four fields.
  const int amount = kFirstFieldParam + kRemoteCursorAmount - 1;
  const auto amountSize = ParamValue<std::uint16_t>(open, amount, offsetof(TFieldDefinition, ValueSize));
  // Parameter 11: the primary index is 9, ByName 10 and ByRegionAmount 11.
  const int byRegionAmount = kFirstIndexParam + 2;
  const auto keyLength = ParamValue<std::uint16_t>(open, byRegionAmount, offsetof(TIndexDefinition, KeyLength));
  struct TCase {
    const char* What;
    std::function<void(Bytes&)> Damage;
  };
  const TCase cases[] = {
      {"a field reaching past the record",
       [&](Bytes& r) {
         PatchParam<std::uint16_t>(r, amount, offsetof(TFieldDefinition, Offset),
                                   static_cast<std::uint16_t>(recordSize - amountSize));
       }},
      {"a record shorter than its fields",
       [&](Bytes& r) {
         PatchParam<std::uint16_t>(r, kDataHeaderParam, kDataRecordSizeOffset,
                                   static_cast<std::uint16_t>(recordSize - 1));
       }},
      {"a key of a field the table lacks",
       [&](Bytes& r) { PatchParam<std::int16_t>(r, kFirstIndexParam + 1, offsetof(TIndexDefinition, FieldNumbers), 9); }},
      {"a key length that is not its fields'",
       [&](Bytes& r) {
         // Still a plausible length, but one more than the key fields add up to, so only a
         // comparison with the fields can find it.
         PatchParam<std::uint16_t>(r, byRegionAmount, offsetof(TIndexDefinition, KeyLength),
                                   static_cast<std::uint16_t>(keyLength + 1));
       }},
      {"an active index past the secondary count", [&](Bytes& r) { PatchParam<std::uint8_t>(r, kIndexNumberParam, 0, 4); }},
      {"an active index number no index has", [&](Bytes& r) { PatchParam<std::uint8_t>(r, kIndexNumberParam, 0, 200); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case patches its own copy, so the damages do not add up.
    Bytes damaged = open;
    c.Damage(damaged);
    EXPECT_EQ(OpenAndRead(damaged, block), KESTRO_UNCOMPRESS);
  }
  // The last secondary index, physical order and the text index are the
  // table's own.
  for (std::uint8_t index : {std::uint8_t(3), kPhysicalOrderIndex, kTextIndexSlot}) {
    Bytes sound = open;
    PatchParam<std::uint8_t>(sound, kIndexNumberParam, 0, index);
    EXPECT_EQ(OpenAndRead(sound, block), 0) << int(index);
  }
}

TEST_F(RemoteCursorTest, TheTablePasswordIsReadFromServerVersion416On) {
  TDataDirectory& localDirectory = LocalDirectory();
  auto source = Items(localDirectory);
  source->OpenCursor();
  // Without the password: the two flags (5 bytes each), the data header
  // (516), then the first field definition.
  Bytes older;
  qv7test::AppendStandInTableState(older, *source->Table(), 41500);
  qv7test::AppendStandInCursorState(older, *source);
  older.insert(older.end(), {1, 0, 0, 0, 0});
  Bytes newer = older;
  const Bytes password = {3, 0, 0, 0, 'k', 'e', 'y'};
  // 526 is 5 + 5 + 516, the end of the data header. The inserted parameter is a length of 3 and
  // the text key.
  newer.insert(newer.begin() + 526, password.begin(), password.end());
  const Bytes handle{4, 0, 0, 0, 9, 0, 0, 0};
  struct TCase {
    std::int64_t Version;
    const Bytes* Reply;
    std::uint16_t Error;
  };
  // Each version meets both layouts. The matching pairs open; in the others the password is read
  // as a field definition or a field definition as the password, and the open must be refused.
  for (const TCase& c : {TCase{41500, &older, 0}, TCase{41600, &newer, 0}, TCase{41600, &older, KESTRO_UNCOMPRESS},
                         TCase{41500, &newer, KESTRO_UNCOMPRESS}}) {
    TDataSession* session = engine->CreateSession();
    auto scripted = std::make_unique<TScriptedRemote>(engine.Engine(), c.Version);
    // Two replies are enough, since the cursor is opened but no record is read.
    scripted->Replies = {handle, *c.Reply};
    session->SetRemote(true);
    session->SetRemoteHandler(std::move(scripted));
    auto cursor = Items(*session->OpenDataDirectory("Sales", "", false));
    EXPECT_EQ(ErrorOf([&] { cursor->OpenCursor(); }), c.Error) << c.Version;
    if (c.Error == 0) {
      // Below 4.16 the reply carries no password, and the table then has an empty one.
      EXPECT_EQ(cursor->Table()->GetTablePassword(), c.Version >= 41600 ? "key" : "");
      EXPECT_EQ(cursor->GetFieldCount(), 4);
    }
  }
  source->CloseCursor(false);
}

}  // namespace
}  // namespace kestro
