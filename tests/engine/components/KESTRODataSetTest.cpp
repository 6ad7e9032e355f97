// The engine's dataset over a real table: field definitions and the record
// buffer layout, scrolling a window without seeks, editing between two
// processes, failed posts, CopyOnAppend, FlushBuffers, counts, and the
// database binding. Until the table component exists, a small descendant
// opens a named table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/KESTRODBDataSet.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/FaultFileLayer.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/DatabaseErrorText.h"

namespace kestro {
namespace {

using namespace plat;
using qv7test::CodeOf;
using qv7test::TChildProcess;
using qv7test::TTempDir;

// A dataset on one named table of its database; it counts the fetches and
// the seeks the platform asks of it (each is one cursor call).
class TTestTable : public TKESTRODBDataSet {
public:
  using TKESTRODBDataSet::TKESTRODBDataSet;
  // An empty name makes CreateDataCursor return no cursor, and Open then fails with "Error
  // creating table handle". This and the next three settings are read while the cursor is created,
  // so a change on an open dataset has no effect until it is closed and opened again.
  std::string TableName;
  bool Exclusive = false;
  bool PhysicalOrder = false;
  // A cursor field number counted from 1; 0 hides nothing.
  int HiddenField = 0;
  // Opening does not reset the two counters, so a test that measures scrolling sets them to zero
  // after Open.
  int Fetches = 0;
  int Seeks = 0;
  std::int32_t LargestBlock = 0;  // the cursor's per-request count during fetches

  // The set-key state on key buffer I, as the range and key work enters it.
  TDataSetState EnterSetKey(int i) {
    // In dsSetKey, SetFieldData writes to the buffer chosen here instead of the active record, so
    // the pointer is set before the state changes. The state returned has to go back in through
    // LeaveSetKey.
    currentKeyBuffer_ = KeyBuffer(i);
    return SetTempState(dsSetKey);
  }
  void LeaveSetKey(TDataSetState previous) {
    RestoreState(previous);
    currentKeyBuffer_ = nullptr;
  }

protected:
  // Builds the cursor the dataset will own. The steps depend on their order: the name and the
  // exclusive flag must be known when the cursor opens, while the index choice and the field
  // definitions belong to an open cursor.
  std::unique_ptr<TDataCursor> CreateDataCursor() override {
    if (TableName.empty())
      return nullptr;
    auto cursor = std::make_unique<TDataCursor>(*Database()->EngineDirectory());
    cursor->SetTableName(TableName);
    cursor->Exclusive = Exclusive;
    cursor->OpenCursor();
    // Index number 255 puts the cursor in physical order. The dataset then has no index key
    // fields, and its bookmarks are 4-byte record numbers instead of keys.
    if (PhysicalOrder)
      cursor->SetIndexNumber(255);
    // The mark is set before the dataset sees the cursor, so its field definitions are built
    // without this field while the others keep their numbers.
    if (HiddenField)
      cursor->GetFieldDefinition(HiddenField)->Hidden = 1;
    return cursor;
  }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    ++Fetches;
    // The block size has to be sampled inside the fetch. A window fetch raises it for the request
    // and puts it back afterwards, so a test looking after the move would see 1 again.
    LargestBlock = std::max(LargestBlock, Cursor()->RemoteBlockSize);
    return TKESTRODBDataSet::GetRecord(buffer, mode, doCheck);
  }
  // Seeks counts both ways of repositioning the cursor, to a buffer's record and to a bookmark, so
  // a zero count rules out either one.
  void InternalSetToRecord(TRecordBuffer buffer) override {
    ++Seeks;
    TKESTRODBDataSet::InternalSetToRecord(buffer);
  }
  void InternalGotoBookmark(const TBookmark& bookmark) override {
    ++Seeks;
    TKESTRODBDataSet::InternalGotoBookmark(bookmark);
  }
};

// Item: Code String(10) is the primary key, ItemID an AutoInc, Qty a
// non-negative Integer with a non-unique index, Price money, Note a memo.
constexpr std::int32_t kKESTRODataSetCode = 1, kItemID = 2, kQty = 3, kPrice = 4, kNote = 5;

TTableCreation ItemTable() {
  auto fields = qv7test::MakeFields({{"Code", dtString, 10},
                                     {"ItemID", dtInteger},
                                     {"Qty", dtInteger},
                                     {"Price", dtFloat},
                                     {"Note", dtBlob}});
  // The constants are field numbers counted from 1, while the vector counts from 0, hence the
  // subtraction.
  fields[kKESTRODataSetCode - 1].Required = 1;
  fields[kKESTRODataSetCode - 1].Description.Assign("Item code");
  fields[kItemID - 1].SubType = stAutoInc;
  fields[kItemID - 1].Required = 1;
  fields[kQty - 1].MinValue.Assign("0");
  fields[kPrice - 1].SubType = stMoney;
  fields[kNote - 1].SubType = stMemo;
  TTableCreation creation;
  // The creation takes a copy of the fields, so the adjustments above must be finished by now; a
  // later change to the local vector would not reach the table.
  creation.Fields = fields;
  // The index with the empty name is the primary one, which engine messages call 'Primary'. The
  // false in ByQty lets several items share a quantity.
  creation.Indexes = {qv7test::MakeIndexDefinition({"", {kKESTRODataSetCode}}, fields),
                      qv7test::MakeIndexDefinition({"ByQty", {kQty}, false}, fields)};
  return creation;
}

// N is the sole field and the primary key, so key order is numeric order. Filled with 1..Count, a
// record's number equals its N, which the scrolling tests rely on.
TTableCreation NumbersTable() {
  auto fields = qv7test::MakeFields({{"N", dtInteger}});
  TTableCreation creation;
  creation.Fields = fields;
  creation.Indexes = {qv7test::MakeIndexDefinition({"", {1}}, fields)};
  return creation;
}

using qv7test::ErrorOf;

// Each test starts from an open database Acme in a temporary directory, with a table Item holding
// A, B and C with quantities 1, 2 and 3. The auto-increment gives them ItemID 1, 2 and 3 in the
// same order.
class KESTRODataSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineComponents();
    // Short waits and few retries make a refused lock surface quickly, so the tests that expect
    // KESTRO_RECLOCKFAILED do not stall.
    qv7test::UseShortLockWaits(Engine()->EngineObject().Settings);
    Session().SetLockRetryCount(2);
    Session().SetLockWaitTime(5);
    // The form owns the database component, so the raw pointer must not be deleted here and is
    // dead once TearDown has reset the form.
    database = new TKESTRODatabase(form.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    database->Open();
    TDataDirectory& directory = *database->EngineDirectory();
    // CreateTable hands back an open table. It is closed at once, since a handle left open would
    // stand in the way of a test that opens Item exclusively.
    directory.CloseTable(directory.CreateTable("Item", ItemTable()));
    for (auto [code, qty] : {std::pair{"A", 1}, {"B", 2}, {"C", 3}})
      AddItem(code, qty);
  }
  // The form goes first because its datasets, databases and sessions still need the engine while
  // they close. Stopping the engine before that would leave them closing against nothing.
  void TearDown() override {
    form.reset();
    StopEngineComponents();
  }

  // Appends an item through a cursor of its own.
  void AddItem(const std::string& code, std::int32_t qty, const std::string& note = {}) {
    TDataCursor cursor(*database->EngineDirectory());
    cursor.SetTableName("Item");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    // ItemID is left unset, as the append supplies the next number. Setting it here would upset
    // the values the tests expect, such as 4 for the first item added after C.
    cursor.InitRecord(record.data());
    cursor.SetFieldData(kKESTRODataSetCode, record.data(), code.c_str());
    cursor.SetFieldData(kQty, record.data(), &qty);
    // The note is attached to the record buffer before the append, so it is stored with the
    // record. The blob is freed after the append, as freeing it earlier would drop the text before
    // it was saved.
    if (!note.empty()) {
      cursor.OpenBlob(kNote, record.data(), bmReadWrite);
      cursor.PutBlob(kNote, record.data(), 0, note.data(), static_cast<std::uint32_t>(note.size()), false);
    }
    cursor.AppendRecord(record.data());
    if (!note.empty())
      cursor.FreeBlob(kNote, record.data(), false);
    cursor.CloseCursor(false);
  }

  // Creates Numbers holding 1..Count through an exclusive cursor.
  void MakeNumbers(std::int32_t count) {
    TDataDirectory& directory = *database->EngineDirectory();
    directory.CloseTable(directory.CreateTable("Numbers", NumbersTable()));
    TDataCursor cursor(directory);
    cursor.SetTableName("Numbers");
    cursor.Exclusive = true;
    cursor.OpenCursor();
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    for (std::int32_t n = 1; n <= count; ++n) {
      cursor.InitRecord(record.data());
      cursor.SetFieldData(1, record.data(), &n);
      // Nothing in the loop reads the cursor's position between appends, so finding the new record
      // again after each of up to 10000 appends is switched off.
      cursor.AppendRecord(record.data(), TAppendOptions{.ResyncAfter = false});
    }
    cursor.CloseCursor(false);
  }

  // Makes a new, still closed dataset on each call, owned by the form, so one test can hold
  // several. They share the name tblItem, which is the prefix of the expected dataset messages.
  // Callers change TableName, the session or the flags before Open.
  TTestTable& Items(const std::string& databaseName = "Acme") {
    auto* table = new TTestTable(form.get());
    table->SetName("tblItem");
    table->SetDatabaseName(databaseName);
    table->TableName = "Item";
    return *table;
  }

  // Reads the data, index and blob files of Item whole. Comparing two results shows whether
  // anything was written in between, including changes that would not show through a cursor.
  std::vector<std::vector<std::uint8_t>> Files() {
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* ext : {".dat", ".idx", ".blb"})
      files.push_back(qv7test::ReadWholeFile(dir.File(std::string("Item") + ext)));
    return files;
  }

  // Declared before the form so that it is destroyed after it; the directory must outlast the
  // components that keep files open in it.
  TTempDir dir;
  std::unique_ptr<TComponent> form = std::make_unique<TComponent>();
  TKESTRODatabase* database = nullptr;
};

// Checks the definitions made from the cursor, then the byte layout of a record buffer, then
// bookmarks in physical order, and last the key buffers. The layout part recomputes each offset by
// hand, so a change in the buffer's areas has to be repeated here.
TEST_F(KESTRODataSetTest, FieldDefinitionsAndTheRecordBufferLayout) {
  TTestTable& items = Items();
  items.HiddenField = kPrice;
  // With this switch a field takes its table description as its label, so Code shows "Item code"
  // instead of its name.
  items.SetAutoDisplayLabels(true);
  items.Open();
  ASSERT_EQ(items.FieldDefs().Count(), 4) << "the hidden field gets no definition";
  EXPECT_EQ(items.FindField("Price"), nullptr);
  EXPECT_TRUE(items.FieldDefs().Find("Code")->Required());
  EXPECT_EQ(items.FieldDefs().Find("ItemID")->DataType(), ftAutoInc);
  EXPECT_FALSE(items.FieldDefs().Find("ItemID")->Required()) << "an auto-increment field is never required";
  EXPECT_EQ(items.FieldDefs().Find("Note")->DataType(), ftMemo);
  // Note is the fourth definition here because Price is hidden, yet its number stays 5. A lookup
  // by position in FieldDefs would therefore reach the wrong cursor field.
  EXPECT_EQ(items.FieldDefs().Find("Note")->FieldNo(), kNote) << "numbers stay the cursor's";
  EXPECT_EQ(items.FieldByName("Code")->DisplayLabel(), "Item code");
  EXPECT_TRUE(items.FieldByName("Code")->IsIndexField());
  EXPECT_FALSE(items.FieldByName("Qty")->IsIndexField());
  items.Close();

  // Persistent fields with a calculated one: the four areas of a buffer.
  items.HiddenField = 0;
  // Fields may be added only now that the dataset is closed. Once they exist, the next Open uses
  // these three instead of making one for each definition.
  items.AddField<TStringField>("Code", fkData, 10);
  items.AddField<TIntegerField>("Qty");
  TField* twice = items.AddField<TIntegerField>("Twice", fkCalculated);
  items.OnCalcFields = [](TDataSet& d) { d.FieldByName("Twice")->SetAsInteger(2 * d.FieldByName("Qty")->AsInteger()); };
  items.Open();
  TDataCursor& cursor = *items.Cursor();
  // The calculated area holds one field: a null flag byte followed by a 4-byte integer.
  const int calcSize = 1 + 4;
  EXPECT_EQ(items.RecordSize(), cursor.GetRecordSize());
  // The areas follow one another: the record image, 5 bytes of calculated fields, 5 bytes of
  // record information, and the bookmark. The information is a 4-byte record number and a 1-byte
  // bookmark flag, which gives the 5 added on the next line.
  EXPECT_EQ(items.RecordInfoOffset(), items.RecordSize() + calcSize);
  EXPECT_EQ(items.BookmarkOffset(), items.RecordInfoOffset() + 5);
  EXPECT_EQ(items.BookmarkSize(), cursor.GetKeyLength());
  EXPECT_EQ(items.RecordBufferSize(), items.BookmarkOffset() + items.BookmarkSize());

  items.Next();  // B, the second record
  const std::uint8_t* buffer = items.ActiveBuffer();
  char code[11] = {};
  EXPECT_FALSE(cursor.GetFieldData(kKESTRODataSetCode, buffer, code));
  EXPECT_STREQ(code, "B") << "the record image comes first";
  // Offset counts from the start of the calculated area, not of the buffer, so the record size is
  // added. The value itself starts one byte later, behind the null flag.
  const std::uint8_t* calc = buffer + items.RecordSize() + twice->Offset();
  std::int32_t twiceValue = 0;
  std::memcpy(&twiceValue, calc + 1, 4);
  EXPECT_EQ(calc[0], 1) << "null flag: has a value";
  // B has Qty 2, so OnCalcFields stored 2 * 2 = 4.
  EXPECT_EQ(twiceValue, 4);
  EXPECT_EQ(twice->AsInteger(), 4);
  std::int32_t recNo = 0;
  std::memcpy(&recNo, buffer + items.RecordInfoOffset(), 4);
  EXPECT_EQ(recNo, 2);
  EXPECT_EQ(items.RecNo(), 2);
  EXPECT_EQ(buffer[items.RecordInfoOffset() + 4], bfCurrent);
  std::vector<std::uint8_t> key(cursor.GetKeyLength());
  // The key is built from the same buffer whose bookmark is compared, so the two can differ only
  // if the dataset stored something other than the active index's key.
  cursor.BuildKeyFromRecord(buffer, key.data());
  EXPECT_EQ(std::vector<std::uint8_t>(buffer + items.BookmarkOffset(), buffer + items.RecordBufferSize()), key)
      << "the bookmark is the record's key in the active index";
  EXPECT_EQ(items.GetBookmark(), key);
  items.Close();

  TTestTable& physical = Items();
  physical.PhysicalOrder = true;
  physical.Open();
  EXPECT_EQ(physical.BookmarkSize(), 4) << "physical order: the record number";
  physical.Last();
  const TBookmark last = physical.GetBookmark();
  ASSERT_EQ(last.size(), 4u);
  ASSERT_TRUE(physical.BookmarkValid(last));
  std::int32_t number = 0;
  std::memcpy(&number, last.data(), 4);
  // The four bookmark bytes are read back as an integer and must match the cursor's physical
  // number. C was appended last, so it is also last in physical order.
  EXPECT_EQ(number, physical.Cursor()->GetPhysicalRecNo());
  EXPECT_EQ(physical.FieldByName("Code")->AsString(), "C");

  // In the set-key state only the active index's fields may be written, into
  // the key buffer's record image; without key fields any data field may.
  TTestTable& keyed = Items();
  keyed.Open();
  std::int32_t qty = 8;
  TDataSetState previous = keyed.EnterSetKey(kiLookup);
  // The active index is the primary one on Code, so a write to Qty is refused before anything
  // reaches the key buffer.
  EXPECT_EQ(ErrorOf([&] { keyed.SetFieldData(keyed.FieldByName("Qty"), &qty); }),
            "tblItem: Field 'Qty' is not in the current index");
  keyed.SetFieldData(keyed.FieldByName("Code"), "B");
  keyed.LeaveSetKey(previous);
  char keyCode[11] = {};
  // A key buffer begins with a header, and the record image follows it. The header size must be
  // added before the cursor's field functions can read the image.
  EXPECT_FALSE(keyed.Cursor()->GetFieldData(kKESTRODataSetCode, keyed.KeyBuffer(kiLookup) + kKeyBufferHeaderSize, keyCode));
  EXPECT_STREQ(keyCode, "B");
  EXPECT_EQ(keyed.FieldByName("Code")->AsString(), "A") << "the record itself is untouched";
  // In physical order there are no key fields to restrict the write, so the same write to Qty that
  // was refused above is accepted.
  previous = physical.EnterSetKey(kiRangeStart);
  physical.SetFieldData(physical.FieldByName("Qty"), &qty);
  physical.LeaveSetKey(previous);
  EXPECT_EQ(physical.IndexKeyFieldCount(), 0);
  std::int32_t keyQty = 0;
  physical.Cursor()->GetFieldData(kQty, physical.KeyBuffer(kiRangeStart) + kKeyBufferHeaderSize, &keyQty);
  EXPECT_EQ(keyQty, 8);
}

// A grid link keeps a window of 10 buffers over 10000 records. The test walks to the end and back
// and counts cursor calls, so that a change which makes the dataset reposition on each move is
// noticed.
TEST_F(KESTRODataSetTest, AWindowScrollsWithOneFetchPerRecordAndNoSeeks) {
  MakeNumbers(10000);
  TTestTable& numbers = Items();
  numbers.TableName = "Numbers";
  TDataSource source(&numbers);
  TDataLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);
  numbers.Open();
  ASSERT_EQ(numbers.BufferCount(), 10);
  // Filling the window during Open has its own fetches, so counting starts after it.
  numbers.Fetches = numbers.Seeks = 0;
  for (int moved = 1; moved <= 9999; ++moved) {
    numbers.Next();
    // 9999 is 9 * 1111, so the record number is checked nine times, at 1112, 2223 and so on up to
    // 10000.
    if (moved % 1111 == 0) {
      ASSERT_EQ(numbers.RecNo(), moved + 1);
    }
  }
  EXPECT_EQ(numbers.FieldByName("N")->AsInteger(), 10000);
  EXPECT_EQ(numbers.RecNo(), 10000);
  // The bound is one fetch per move. The count may be lower, because moves inside the filled
  // window need no new record.
  EXPECT_LE(numbers.Fetches, 9999);
  EXPECT_EQ(numbers.Seeks, 0);
  // Seeks is not reset here, as it has just been shown to be 0; the bound below therefore covers
  // the way back alone.
  numbers.Fetches = 0;
  for (int moved = 1; moved <= 9999; ++moved)
    numbers.Prior();
  EXPECT_EQ(numbers.RecNo(), 1);
  EXPECT_EQ(numbers.FieldByName("N")->AsInteger(), 1);
  EXPECT_LE(numbers.Fetches, 9999);
  EXPECT_LE(numbers.Seeks, 1) << "one seek to the window's first record when the direction turns";
  EXPECT_EQ(numbers.LargestBlock, 10) << "window fetches ask for a grid page at once";
  EXPECT_EQ(numbers.Cursor()->RemoteBlockSize, 1) << "and put the read size back afterwards";
}

TEST_F(KESTRODataSetTest, ARemoteScanFetchesBlocksOfTheRemoteReadSize) {
  MakeNumbers(100);
  qv7test::TStandInOptions options;
  options.Directory = dir.Path().string();
  // The server publishes the fixture's own directory as Sales, so the records written locally by
  // MakeNumbers are the ones read remotely.
  options.Databases = {{"Sales", dir.Path().string() + "/"}};
  qv7test::TStandInServer server(options);
  ASSERT_TRUE(server.Started());
  auto* remote = new TKESTROSession(form.get());
  remote->SetSessionName("Remote");
  remote->SetSessionType(stRemote);
  remote->SetRemotePort(server.Port());
  remote->SetRemoteUser(options.User);
  remote->SetRemotePassword(options.Password);
  // The database belongs to the remote session rather than to the form, so it works through that
  // session and goes away with it.
  auto* sales = new TKESTRODatabase(remote);
  sales->SetDatabaseName("RemoteSales");
  sales->SetRemoteDatabase("Sales");

  TTestTable& numbers = Items("RemoteSales");
  // RemoteSales lives in the session Remote, so the dataset has to name that session before Open;
  // the default session would not lead to this database.
  numbers.SetSessionName("Remote");
  numbers.TableName = "Numbers";
  numbers.Open();
  numbers.SetBlockReadSize(25);
  EXPECT_EQ(numbers.RemoteReadSize(), 25);
  EXPECT_EQ(numbers.Cursor()->RemoteBlockSize, 25);
  // Reads the server's log afresh on each call and keeps the fetch requests. The log keeps
  // growing, so callers compare against an earlier count or look at the last line.
  auto fetchRequests = [&server] {
    std::vector<std::string> lines;
    for (const std::string& line : server.Log())
      if (line.find("REQUEST_GETNEXTRECORD") != std::string::npos)
        lines.push_back(line);
    return lines;
  };
  const std::size_t before = fetchRequests().size();
  std::int32_t expected = 1;
  for (numbers.First(); !numbers.Eof(); numbers.Next())
    ASSERT_EQ(numbers.FieldByName("N")->AsInteger(), expected++);
  // The counter is raised after each comparison, so 100 records read in order leave it at 101. A
  // scan that stopped early would pass the loop but fail here.
  EXPECT_EQ(expected, 101);
  const std::vector<std::string> lines = fetchRequests();
  ASSERT_EQ(lines.size() - before, 5u) << "four blocks of 25 records and the one that finds the end";
  // A request line ends in the number of records asked for, so its last three characters are a
  // space and the two digits.
  for (std::size_t i = before; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(lines[i].size() - 3), " 25") << lines[i];
  numbers.Close();

  // A grid's window fills with one request for its page at the read size 1.
  TTestTable& page = Items("RemoteSales");
  page.SetSessionName("Remote");
  page.TableName = "Numbers";
  TDataSource source(&page);
  TDataLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&source);
  page.Open();
  page.First();
  EXPECT_EQ(page.FieldByName("N")->AsInteger(), 1);
  const std::vector<std::string> after = fetchRequests();
  // Proves that the grid made a request of its own; without this, the last line could still be one
  // from the scan above.
  ASSERT_GT(after.size(), lines.size());
  EXPECT_EQ(after.back().substr(after.back().size() - 3), " 10") << after.back();
  page.Close();
}

// --- Editing between two processes ----------------------------------------------

// Another process opens Item through an engine of its own and runs Body on
// a cursor standing on record Code; it answers Body's character, 'L' when
// the record lock was refused and 'X' for any other failure.
TChildProcess* OtherProcess(const std::string& path, const std::string& code,
                            const std::function<char(TDataCursor&, std::vector<std::uint8_t>&)>& body) {
  // The caller owns the process, and deleting it ends the child along with the locks its cursor
  // holds. With no retries in the child, a refused lock is reported at once.
  return new TChildProcess([path, code, body] {
    TDataEngine& engine = qv7test::ChildEngine(false);
    qv7test::UseShortLockWaits(engine.Settings);
    TDataSession* session = engine.CreateSession();
    session->SetLockRetryCount(0);
    try {
      auto* cursor = new TDataCursor(*session->OpenDataDirectory("Acme", path, false));  // kept until exit
      cursor->SetTableName("Item");
      cursor->OpenCursor();
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      // Walks from the first record until GetNextRecord returns something other than 0. If no
      // record has the code, the answer is 'N'.
      for (cursor->SetToBegin(); cursor->GetNextRecord(record.data()) == 0;) {
        char text[11] = {};
        cursor->GetFieldData(kKESTRODataSetCode, record.data(), text);
        if (code == text)
          return body(*cursor, record);
      }
      return 'N';
    } catch (const EKESTROEngineError& e) {
      return e.ErrorCode() == KESTRO_RECLOCKFAILED ? 'L' : 'X';
    } catch (...) {
      return 'X';
    }
  });
}

// The second argument asks for the record lock. The lock is not given back here, so it lasts as
// long as the child process.
char LockIt(TDataCursor& cursor, std::vector<std::uint8_t>& record) {
  cursor.GetCurRecord(record.data(), true);
  return 'S';
}

// Stores Qty 99 under the record lock. After ModifyRecord the lock is free again even though the
// child is still running, so the parent's next Edit meets a changed record and not a locked one.
char ChangeQty(TDataCursor& cursor, std::vector<std::uint8_t>& record) {
  cursor.GetCurRecord(record.data(), true);
  std::int32_t qty = 99;
  cursor.SetFieldData(kQty, record.data(), &qty);
  cursor.ModifyRecord(record.data());
  return 'S';
}

// Follows one dataset through a lock held elsewhere, a record changed elsewhere, its own lock, and
// Cancel. Waiting for the child's answer before each step is what fixes the order between the two
// processes.
TEST_F(KESTRODataSetTest, EditLocksChecksForChangesAndCancelReleases) {
  const std::string path = dir.Path().string();
  TTestTable& items = Items();
  items.Open();  // on A
  {
    std::unique_ptr<TChildProcess> holder(OtherProcess(path, "A", LockIt));
    ASSERT_EQ(holder->Answer(), 'S');
    EXPECT_EQ(CodeOf([&] { items.Edit(); }), KESTRO_RECLOCKFAILED);
    EXPECT_EQ(items.State(), dsBrowse);
  }  // the holder dies, its lock with it

  std::unique_ptr<TChildProcess> changer(OtherProcess(path, "A", ChangeQty));
  ASSERT_EQ(changer->Answer(), 'S');
  // Edit compares the stored record with the one the dataset read earlier. The lock is free this
  // time, but Qty went from 1 to 99, so the edit is refused with the code shared by changed and
  // deleted records.
  EXPECT_EQ(CodeOf([&] { items.Edit(); }), KESTRO_KEYORRECDELETED);
  EXPECT_EQ(items.State(), dsBrowse) << "no field can be changed";
  changer.reset();

  // Refresh reads the changed record into the buffer; the next Edit then finds the same record on
  // both sides and succeeds.
  items.Refresh();
  EXPECT_EQ(items.FieldByName("Qty")->AsInteger(), 99);
  items.Edit();
  std::unique_ptr<TChildProcess> refused(OtherProcess(path, "A", LockIt));
  EXPECT_EQ(refused->Answer(), 'L') << "this dataset holds the lock while editing";
  refused.reset();
  items.Cancel();
  std::unique_ptr<TChildProcess> other(OtherProcess(path, "A", LockIt));
  EXPECT_EQ(other->Answer(), 'S') << "Cancel gave the lock back";
  other.reset();

  items.Next();  // B, which the other process then changes
  // B must be read by the dataset before the child changes it. In the other order the dataset
  // would already hold the new values, and Delete would go through.
  std::unique_ptr<TChildProcess> second(OtherProcess(path, "B", ChangeQty));
  ASSERT_EQ(second->Answer(), 'S');
  EXPECT_EQ(CodeOf([&] { items.Delete(); }), KESTRO_KEYORRECDELETED);
  EXPECT_EQ(items.RecordCount(), 3) << "a changed record is not deleted";
}

TEST_F(KESTRODataSetTest, AFailedPostKeepsTheEditAndTheValues) {
  TTestTable& items = Items();
  items.Open();
  items.Next();  // B
  items.Edit();
  // A is already a primary key, so this post fails on the index after the values have been
  // entered.
  items.FieldByName("Code")->SetAsString("A");
  items.FieldByName("Qty")->SetAsInteger(7);
  try {
    items.Post();
    FAIL() << "a duplicate key is refused";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_KEYVIOL);
    EXPECT_EQ(e.Message(), "KESTRO Engine Error # 9729 Duplicate key found in the index 'Primary' of the table 'Item'");
  }
  EXPECT_EQ(items.State(), dsEdit);
  EXPECT_EQ(items.FieldByName("Code")->AsString(), "A");
  EXPECT_EQ(items.FieldByName("Qty")->AsInteger(), 7);

  // Restores the record's own key, so that the failing read below is the one thing that can stop
  // the post.
  items.FieldByName("Code")->SetAsString("B");
  const auto before = Files();
  {
    // The scope limits the failing reads to this one Post. The installed layer is removed before
    // the fault object it refers to is destroyed, which depends on the order of the two
    // declarations.
    TFaultFileLayer faults;
    TScopedOSFileLayer installed(faults);
    faults.FailCall(OS_CALL_READ, 1, EIO, true);
    EXPECT_THROW(items.Post(), EKESTROEngineError);
    faults.ClearFailures();
  }
  EXPECT_EQ(items.State(), dsEdit);
  EXPECT_EQ(items.FieldByName("Qty")->AsInteger(), 7);
  EXPECT_TRUE(Files() == before) << "the failed post changed no file";
  // No value is entered again: the edit kept after both failures is posted as it stands.
  items.Post();
  EXPECT_EQ(items.State(), dsBrowse);
  items.Refresh();
  EXPECT_EQ(items.FieldByName("Code")->AsString(), "B");
  EXPECT_EQ(items.FieldByName("Qty")->AsInteger(), 7);
}

TEST_F(KESTRODataSetTest, CopyOnAppendAndFlushBuffers) {
  TTestTable& items = Items();
  EXPECT_EQ(ErrorOf([&] { items.FlushBuffers(); }), "tblItem: Cannot perform this operation on a closed dataset");
  items.SetCopyOnAppend(true);
  items.Open();
  items.Last();  // C, ItemID 3, Qty 3
  EXPECT_EQ(items.FieldByName("ItemID")->AsInteger(), 3);
  items.Append();
  EXPECT_EQ(items.FieldByName("Qty")->AsInteger(), 3);
  EXPECT_EQ(items.FieldByName("Code")->AsString(), "C");
  EXPECT_TRUE(items.FieldByName("ItemID")->IsNull()) << "no auto-increment value is copied";
  EXPECT_EQ(items.FieldByName("Qty")->OldValue().AsInteger(), 3) << "the copy is also the old value";
  // The copied key C exists already, so it has to change before Post or the append would be
  // refused as a duplicate.
  items.FieldByName("Code")->SetAsString("D");
  items.Post();
  // The number is assigned while posting; the field was still null after Append.
  EXPECT_EQ(items.FieldByName("ItemID")->AsInteger(), 4);
  EXPECT_EQ(items.RecordCount(), 4);
  // The buffer needs just RecordSize bytes, as GetCurrentRecord delivers the record image without
  // the calculated, information and bookmark areas.
  std::vector<std::uint8_t> current(items.RecordSize());
  ASSERT_TRUE(items.GetCurrentRecord(current.data()));
  char code[11] = {};
  items.Cursor()->GetFieldData(kKESTRODataSetCode, current.data(), code);
  EXPECT_STREQ(code, "D");
  // D was the last record, so after its deletion the dataset stands on C, the one before.
  items.Delete();
  EXPECT_EQ(items.RecordCount(), 3);
  EXPECT_EQ(items.FieldByName("Code")->AsString(), "C");
  items.SetCopyOnAppend(false);
  items.Append();
  EXPECT_TRUE(items.FieldByName("Qty")->IsNull()) << "without the switch only the table's defaults";
  items.Cancel();
  items.Close();

  // Exclusive inside a transaction: only the operating system's flush.
  items.Exclusive = true;
  items.Open();
  database->StartTransaction({"Item"});
  items.Edit();
  items.FieldByName("Qty")->SetAsInteger(40);
  items.Post();
  TFaultFileLayer counter;
  {
    // The counting layer is installed around FlushBuffers alone, so the writes of Post and of the
    // transaction's start are left out of the counts.
    TScopedOSFileLayer installed(counter);
    items.FlushBuffers();
  }
  // Changes made inside a transaction must not reach the files before the commit, so the flush may
  // write nothing even though a record has just been posted.
  EXPECT_EQ(counter.CallCount(OS_CALL_WRITE), 0u);
  EXPECT_GT(counter.CallCount(OS_CALL_FLUSH), 0u);

  database->Commit(false);
  items.Edit();
  items.FieldByName("Qty")->SetAsInteger(41);
  items.Post();
  TFaultFileLayer outside;
  {
    TScopedOSFileLayer installed(outside);
    items.FlushBuffers();
  }
  EXPECT_GT(outside.CallCount(OS_CALL_FLUSH), 0u);
}

TEST_F(KESTRODataSetTest, FieldWritesCountsAndBookmarks) {
  TTestTable& items = Items();
  // An empty name makes CreateDataCursor return null, which is the failure tested here. The same
  // dataset opens normally once it has a name.
  items.TableName = "";
  EXPECT_EQ(ErrorOf([&] { items.Open(); }), "tblItem: Error creating table handle");
  EXPECT_EQ(items.Database(), nullptr) << "the failed open gave the database back";
  items.TableName = "Item";
  items.Open();
  TField* qty = items.FieldByName("Qty");
  std::int32_t value = 5;
  EXPECT_EQ(ErrorOf([&] { items.SetFieldData(qty, &value); }), "tblItem: Table is not in edit or insert mode");
  items.Edit();
  qty->SetReadOnly(true);
  EXPECT_EQ(ErrorOf([&] { items.SetFieldData(qty, &value); }), "tblItem: Field 'Qty' cannot be modified");
  qty->SetReadOnly(false);
  // Old values can be read but not set, although the dataset is in edit mode and the field is
  // writable again.
  EXPECT_EQ(ErrorOf([&] { items.SetStateFieldValue(dsOldValue, qty, Variant(3)); }),
            "tblItem: Field 'Qty' cannot be modified");
  int validated = 0;
  qty->OnValidate = [&validated](TField&) { ++validated; };
  items.SetFieldData(qty, &value);
  // Writing through SetFieldData runs the field's validation too, once per write, so it is no way
  // around OnValidate.
  EXPECT_EQ(validated, 1);
  EXPECT_EQ(qty->AsInteger(), 5);
  EXPECT_EQ(qty->OldValue().AsInteger(), 1);
  items.Cancel();
  EXPECT_EQ(qty->AsInteger(), 1);

  std::vector<std::uint8_t> blob;
  // Item A has no note, which gives length 0 and an empty vector rather than an error.
  EXPECT_EQ(items.GetBlobFieldData(kNote, blob), 0);
  EXPECT_TRUE(blob.empty());
  // AA sorts between A and B, so one Next after the refresh lands on it.
  AddItem("AA", 4, "Net 30 days");
  items.Refresh();
  items.Next();
  ASSERT_EQ(items.FieldByName("Code")->AsString(), "AA");
  // The vector starts with 3 bytes of 0xFF and must end up with the 11 bytes of the note, so both
  // its size and its old content have to be replaced.
  blob.assign(3, 0xFF);
  EXPECT_EQ(items.GetBlobFieldData(kNote, blob), 11);
  EXPECT_EQ(std::string(blob.begin(), blob.end()), "Net 30 days") << "lengthened to the value";
  EXPECT_EQ(items.Cursor()->OpenBlobCount(), 0u) << "closed again";
  // Removing AA brings the table back to A, B and C, which the record numbers and counts below
  // assume.
  items.Delete();
  items.First();
  const TBookmark a = items.GetBookmark();
  items.Next();
  const TBookmark b = items.GetBookmark();
  EXPECT_EQ(items.CompareBookmarks(a, b), -1);
  // An empty bookmark sorts after a real one, and two empty ones are equal.
  EXPECT_EQ(items.CompareBookmarks({}, b), 1);
  EXPECT_EQ(items.CompareBookmarks(a, {}), -1);
  EXPECT_EQ(items.CompareBookmarks({}, {}), 0);
  const TBookmark shortMark(a.begin(), a.begin() + 2);  // from a bookmark of another index, say
  EXPECT_FALSE(items.BookmarkValid(shortMark)) << "never read past a bookmark's end";
  // A bookmark that is too short compares as 0, so a result of 0 does not prove that both mark the
  // same record; BookmarkValid tells the cases apart.
  EXPECT_EQ(items.CompareBookmarks(shortMark, b), 0);
  EXPECT_TRUE(items.BookmarkValid(a));
  items.GotoBookmark(a);
  EXPECT_EQ(items.FieldByName("Code")->AsString(), "A");
  items.SetRecNo(3);
  EXPECT_EQ(items.FieldByName("Code")->AsString(), "C");

  // A filter on the cursor: counts as FilterRecordCounts says.
  TDataCursor& cursor = *items.Cursor();
  cursor.ActivateFilter(cursor.AddFilter(nullptr, "Qty > 1", nullptr, nullptr, {}));
  // Quantities 2 and 3 pass the filter, so B and C are counted. While the filtered count is
  // reported, record numbers do not match it, and the dataset is not sequenced.
  EXPECT_EQ(items.RecordCount(), 2);
  EXPECT_FALSE(items.IsSequenced());
  Engine()->SetFilterRecordCounts(false);
  EXPECT_EQ(items.RecordCount(), 3) << "the table's total";
  EXPECT_TRUE(items.IsSequenced());
  // The exact count follows the filter even while RecordCount reports the table's 3 records.
  EXPECT_EQ(items.GetExactRecordCount(), 2);
  Engine()->SetFilterRecordCounts(true);
}

TEST_F(KESTRODataSetTest, TheDatabaseIsHeldWhileAReasonNeedsIt) {
  const std::string path = dir.Path().string();
  // No component has this path as its database name, so opening the dataset makes a temporary
  // database on that directory.
  TTestTable& items = Items(path);
  items.Open();
  TKESTRODatabase* temporary = items.Database();
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->Temporary());
  EXPECT_EQ(temporary->UserCount(), 1);
  // Each flag is one reason to hold the database, and the user count rises with the first reason
  // alone. The call answers false as this flag goes on and true as it goes off.
  EXPECT_FALSE(items.SetDBFlag(dbfIndexList, true));
  EXPECT_EQ(items.Database(), temporary) << "a second reason opens nothing more";
  EXPECT_EQ(temporary->UserCount(), 1);
  EXPECT_TRUE(items.SetDBFlag(dbfIndexList, false));
  EXPECT_FALSE(items.SetDBFlag(16, true)) << "bits above 15 are ignored";
  EXPECT_EQ(ErrorOf([&] { items.SetDatabaseName("Acme"); }),
            "tblItem: Cannot perform this operation on an open dataset");
  items.Close();
  EXPECT_EQ(items.Database(), nullptr);
  EXPECT_EQ(Session().FindDatabase(path), temporary) << "KeepConnections keeps it";
  EXPECT_TRUE(temporary->Connected());

  // A flag holds the database even though the dataset is closed. The name cannot be changed in
  // that state either, but the message now speaks of an open database.
  items.SetDBFlag(dbfExecuting, true);
  EXPECT_EQ(ErrorOf([&] { items.SetDatabaseName("Acme"); }), "Cannot perform this operation on an open database");
  items.SetDBFlag(dbfExecuting, false);

  // Set on the session, this decides what happens to temporary databases when their last dataset
  // lets go.
  Session().SetKeepConnections(false);
  TTestTable& other = Items(path + "/");  // another name: another temporary database
  other.Open();
  EXPECT_NE(other.Database(), temporary);
  other.Close();
  EXPECT_EQ(Session().FindDatabase(path + "/"), nullptr) << "without KeepConnections it is freed";

  // Closing a database closes its datasets, which give it back meanwhile.
  TTestTable& onPath = Items(path + "//");
  onPath.Open();
  // The pointer from Database() is not kept, because the temporary database may be freed once its
  // dataset has let go; afterwards the dataset alone is asked.
  onPath.Database()->Close();
  EXPECT_FALSE(onPath.Active());
  EXPECT_EQ(onPath.Database(), nullptr);
  TTestTable& named = Items();
  named.Open();
  database->SetKeepConnection(false);
  database->Close();
  EXPECT_FALSE(named.Active());
  EXPECT_FALSE(database->Connected());

  // A database component named for a session made after it moves there
  // when a dataset of that session needs it.
  auto* sales = new TKESTRODatabase(form.get());
  // No session has this name yet. The component is bound to it when the dataset opens below, which
  // is why the session is compared after that.
  sales->SetSessionName("mySession");
  sales->SetDatabaseName("Sales");
  sales->SetDirectory(path);
  auto* mySession = new TKESTROSession(form.get());
  mySession->SetSessionName("mySession");
  TTestTable& bound = Items("Sales");
  bound.SetSessionName("mySession");
  bound.Open();
  EXPECT_EQ(bound.Database(), sales);
  EXPECT_EQ(&sales->Session(), mySession);
  bound.Close();

  items.SetSessionName("Nowhere");
  EXPECT_EQ(ErrorOf([&] { items.Open(); }), "Session name 'Nowhere' is not valid");
  // The failed open leaves no reason set, so the dataset can be given a valid session and opened
  // later.
  EXPECT_EQ(items.DBFlags(), 0);
}

}  // namespace
}  // namespace kestro
