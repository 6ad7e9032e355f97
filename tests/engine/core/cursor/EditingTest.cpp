// Record editing through a cursor: append, modify and delete kept in every
// index, unique keys refused with the exact message and the files untouched,
// the required / minimum / maximum checks, AutoInc and RecordID, field values
// as stored (trimming, case, empty string as NULL), defaults, the triggers and
// the edit-error hook's fail, abort and retry, and edits that fail half way
// (a broken index, a failing read or write) leaving the files byte for byte as they
// were, on a plain table and on one whose String and memo fields are in the
// word index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/FormatSettings.h"
#include "platform/data/DatabaseError.h"
#include "tests/engine/core/cursor/EditingTestSupport.h"
#include "tests/engine/core/cursor/TextIndexTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

// The three table files as they are on disk.
struct TFiles {
  std::vector<std::uint8_t> Data, Index;
  bool operator==(const TFiles&) const = default;
};

TFiles FilesOf(const TItemsDatabase& db) { return {db.FileBytes(".dat"), db.FileBytes(".idx")}; }

// Prefix followed by N ("K" 12 -> "K12").
std::string EditingNumbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

class EditingTest : public ::testing::Test {
protected:
  TItemsDatabase db;
};

TEST_F(EditingTest, AppendModifyAndDeleteKeepEveryIndex) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"B", "pear", 5});
  AppendItem(*cursor, {"D", "Apple", 7});
  AppendItem(*cursor, {"A", "fig", 9});
  EXPECT_EQ(StringOf(*cursor, Current(*cursor), kItemCode), "A") << "the new record is current";
  EXPECT_EQ(cursor->GetRecordCount(), 3);

  // Change a key: the record moves in the primary and the name index.
  cursor->SetIndexName("ByName");
  ASSERT_TRUE(cursor->SetToRecNo(3));  // pear
  std::vector<std::uint8_t> record = BeginEdit(*cursor);
  ASSERT_FALSE(record.empty());
  cursor->SetFieldData(kItemCode, record.data(), "C");
  cursor->SetFieldData(kItemName, record.data(), "banana");
  cursor->ModifyRecord(record.data());
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"D", "C", "A"}));
  cursor->SetIndexName("");
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "C", "D"}));
  cursor->SetIndexName("ByQty");
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "D", "C"}));

  // Delete the middle one; its slot is the next append's.
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  cursor->SetToRecNo(2);
  ASSERT_EQ(cursor->GetPhysicalRecNo(), 2);
  cursor->DeleteRecord(Current(*cursor).data());
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty})
    EXPECT_EQ(Walk(*cursor).size(), 2u) << int(index);
  AppendItem(*cursor, {"E", "kiwi", 1});
  EXPECT_EQ(cursor->GetPhysicalRecNo(), 2);
  cursor->SetIndexNumber(kPrimary);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "C", "E"}));
  EXPECT_EQ(cursor->GetTableRecordCount(), 3);
}

// A record deleted by its slot leaves every index, wherever the cursor stood
// and in whatever order it read; a free slot or one past the table is
// refused with nothing changed.
TEST_F(EditingTest, ARecordDeletedByItsSlotLeavesEveryIndex) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"B", "pear", 5});
  AppendItem(*cursor, {"D", "Apple", 7});
  AppendItem(*cursor, {"A", "fig", 9});
  cursor->SetIndexName("ByName");
  ASSERT_TRUE(cursor->SetToRecNo(1));  // Apple, in slot 2; the cursor stands on another slot after
  EXPECT_TRUE(cursor->DeleteRecordInSlot(1));  // pear
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty}) {
    cursor->SetIndexNumber(index);
    std::vector<std::string> codes = Walk(*cursor);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"A", "D"})) << int(index);
  }
  const TFiles before = FilesOf(db);
  for (const std::int32_t refused : {1, 0, -1, 4})
    EXPECT_FALSE(cursor->DeleteRecordInSlot(refused)) << refused;
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  EXPECT_EQ(FilesOf(db), before);
  AppendItem(*cursor, {"C", "kiwi", 1});
  EXPECT_EQ(cursor->GetPhysicalRecNo(), 1) << "the freed slot is the next append's";
  cursor->SetIndexNumber(kPrimary);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "C", "D"}));
}

TEST_F(EditingTest, AModifyOfNoKeyFieldLeavesTheIndexFileAlone) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  AppendItem(*cursor, {"B", "two", 2});
  const TFiles before = FilesOf(db);
  std::vector<std::uint8_t> record = BeginEdit(*cursor);
  ASSERT_FALSE(record.empty());
  cursor->SetFieldData(kItemNote, record.data(), "changed");
  cursor->ModifyRecord(record.data());
  EXPECT_EQ(db.FileBytes(".idx"), before.Index);
  EXPECT_NE(db.FileBytes(".dat"), before.Data);
  EXPECT_EQ(StringOf(*cursor, Current(*cursor), kItemNote), "changed");
}

// A modify of one field moves its record in the indexes over that field
// and no other, whichever field it is (the primary key, a case-insensitive
// name, a descending quantity, or none).
TEST_F(EditingTest, AModifiedKeyFieldMovesItsRecordInItsIndexesOnly) {
  struct TModel {
    std::string Code, Name;
    std::int32_t Qty;
  };
  std::vector<TModel> model = {{"A", "pear", 5}, {"B", "fig", 9}, {"C", "kiwi", 1}};
  auto cursor = db.Open();
  for (const TModel& m : model)
    AppendItem(*cursor, {m.Code, m.Name, m.Qty});
  auto lower = [](std::string text) {
    for (char& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  auto order = [&](auto before) {
    std::vector<TModel> sorted = model;
    std::sort(sorted.begin(), sorted.end(), before);
    std::vector<std::string> codes;
    for (const TModel& m : sorted)
      codes.push_back(m.Code);
    return codes;
  };
  struct TCase {
    std::string Code;
    std::int32_t Field;
    std::string Text;  // a String field's new value
    std::int32_t Number = 0;
  };
  const TCase cases[] = {
      {"A", kItemName, "apple"}, {"C", kItemQty, "", 50}, {"B", kItemName, "Zebra"},
      {"A", kItemNote, "noted"}, {"C", kItemCode, "0"},   {"B", kItemQty, "", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Code + " field " + std::to_string(c.Field));
    cursor->SetIndexNumber(kPrimary);
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0 && StringOf(*cursor, record, kItemCode) != c.Code) {
    }
    record = BeginEdit(*cursor);
    ASSERT_FALSE(record.empty());
    ASSERT_EQ(StringOf(*cursor, record, kItemCode), c.Code);
    TModel& m = *std::find_if(model.begin(), model.end(), [&](const TModel& x) { return x.Code == c.Code; });
    if (c.Field == kItemQty) {
      cursor->SetFieldData(kItemQty, record.data(), &c.Number);
      m.Qty = c.Number;
    } else {
      cursor->SetFieldData(c.Field, record.data(), c.Text.c_str());
      if (c.Field == kItemName)
        m.Name = c.Text;
      else if (c.Field == kItemCode)
        m.Code = c.Text;
    }
    cursor->ModifyRecord(record.data());
    cursor->SetIndexNumber(kPrimary);
    EXPECT_EQ(Walk(*cursor), order([](const TModel& a, const TModel& b) { return a.Code < b.Code; }));
    cursor->SetIndexNumber(kByName);
    EXPECT_EQ(Walk(*cursor), order([&](const TModel& a, const TModel& b) { return lower(a.Name) < lower(b.Name); }));
    cursor->SetIndexNumber(kByQty);
    EXPECT_EQ(Walk(*cursor), order([](const TModel& a, const TModel& b) { return a.Qty > b.Qty; }));
  }
}

// A modify writes what differs from the record as the file holds it, kept
// when the edit took the record: an appended record's link is 0 in the file
// though a read gives it the record's number, and the modified record
// reaches the file with that number, from the cache or read anew.
TEST_F(EditingTest, AModifiedRecordReachesTheFileWithItsNumberAsItsLink) {
  auto cursor = db.Open();
  for (const char* code : {"A", "B", "C"})
    AppendItem(*cursor, {code, "item", 1});
  TDataFile& data = cursor->Table()->DataFile();
  const auto size = static_cast<std::size_t>(data.GetRecordSize());
  const auto first = static_cast<std::size_t>(data.GetFirstBufferOffset());
  auto linkOf = [&](std::int32_t n) {
    const std::vector<std::uint8_t> file = db.FileBytes(".dat");
    return LoadLE<std::int32_t>(file.data() + first + std::size_t(n - 1) * size + kRecordSlotLinkOffset);
  };
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  for (const bool fromFile : {false, true}) {
    const std::int32_t n = fromFile ? 3 : 2;
    ASSERT_EQ(linkOf(n), 0) << "an appended record";
    if (fromFile)
      cursor->DiscardBuffers({});
    cursor->SetToRecNo(n);
    ASSERT_EQ(cursor->GetPhysicalRecNo(), n);
    std::vector<std::uint8_t> record = BeginEdit(*cursor);
    ASSERT_FALSE(record.empty());
    cursor->SetFieldData(kItemNote, record.data(), "changed");
    cursor->ModifyRecord(record.data());
    EXPECT_EQ(linkOf(n), n) << (fromFile ? "read anew" : "from the cache");
  }
  EXPECT_EQ(linkOf(1), 0) << "a record no edit touched";
}

TEST_F(EditingTest, DuplicateKeysAreRefusedNamingTheIndex) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  AppendItem(*cursor, {"B", "two", 2});
  const TFiles before = FilesOf(db);
  struct TCase {
    TItem Item;
    const char* Message;
  } cases[] = {
      {{"A", "three", 3}, "Duplicate key found in the index 'Primary' of the table 'Items'"},
      {{"C", "three", 3, 2}, "Duplicate key found in the index 'ByID' of the table 'Items'"},
  };
  for (const TCase& c : cases) {
    std::vector<std::uint8_t> record = ItemRecord(*cursor, c.Item);
    EXPECT_EQ(EngineMessageOf([&] { cursor->AppendRecord(record.data()); }),
              std::string("KESTRO Engine Error # 9729 ") + c.Message);
    EXPECT_TRUE(FilesOf(db) == before) << "the table files changed";
    EXPECT_EQ(cursor->GetRecordCount(), 2);
  }
  // A modify into another record's key is refused; keeping its own is not.
  ASSERT_TRUE(cursor->SetToRecNo(2));
  std::vector<std::uint8_t> record = BeginEdit(*cursor);
  ASSERT_FALSE(record.empty());
  cursor->SetFieldData(kItemCode, record.data(), "A");
  EXPECT_EQ(EngineErrorOf([&] { cursor->ModifyRecord(record.data()); }), KESTRO_KEYVIOL);
  EXPECT_TRUE(FilesOf(db) == before) << "the table files changed";
  cursor->SetFieldData(kItemCode, record.data(), "B");
  cursor->SetFieldData(kItemName, record.data(), "TWO");
  cursor->ModifyRecord(record.data());
  EXPECT_EQ(Walk(*cursor, kItemName), (std::vector<std::string>{"one", "TWO"}));
  // Skipping the checks is the caller's promise; the index then holds both.
  std::vector<std::uint8_t> twin = ItemRecord(*cursor, {"A", "twin", 4});
  cursor->AppendRecord(twin.data(), {.SkipUniqueChecks = true});
  EXPECT_EQ(Walk(*cursor).size(), 3u);
}

TEST_F(EditingTest, ConstraintsNameTheFieldAndChangeNothing) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  const TFiles before = FilesOf(db);
  struct TCase {
    TItem Item;
    std::string Message;
  } cases[] = {
      {{"", "x", 1}, "KESTRO Engine Error # 9732 A value must be provided for the field 'Code' in the table 'Items'"},
      {{"B", "x", -1},
       "KESTRO Engine Error # 9730 The value for the field 'Qty' in the table 'Items' is below the minimum allowable "
       "value"},
      {{"B", "x", 1001},
       "KESTRO Engine Error # 9731 The value for the field 'Qty' in the table 'Items' is above the maximum allowable "
       "value"},
  };
  for (const TCase& c : cases) {
    std::vector<std::uint8_t> record = ItemRecord(*cursor, c.Item);
    EXPECT_EQ(EngineMessageOf([&] { cursor->AppendRecord(record.data()); }), c.Message);
    EXPECT_TRUE(FilesOf(db) == before) << "the table files changed";
  }
  std::vector<std::uint8_t> edge = ItemRecord(*cursor, {"B", "x", 1000});
  cursor->AppendRecord(edge.data());
  EXPECT_EQ(cursor->GetRecordCount(), 2);

  auto reader = db.NewCursor("Items");
  reader->ReadOnly = true;
  reader->OpenCursor();
  std::vector<std::uint8_t> record = ItemRecord(*reader, {"C", "x", 1});
  EXPECT_EQ(EngineErrorOf([&] { reader->AppendRecord(record.data()); }), KESTRO_OSEACCES);
}

TEST_F(EditingTest, BoundsCompareByTheFieldType) {
  auto fields = MakeFields({{"Flag", dtBoolean}, {"Day", dtDate}, {"Word", dtString, 8}});
  fields[0].MinValue.Assign("FALSE");
  fields[1].MinValue.Assign("2020-01-01");
  fields[1].MaxValue.Assign("2020-12-31");
  fields[2].MinValue.Assign("b");
  db.CreateTable("Bounds", fields);
  auto cursor = db.NewCursor("Bounds");
  cursor->OpenCursor();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  auto set = [&](std::uint16_t flag, std::int32_t day, const char* word) {
    cursor->InitRecord(record.data());
    cursor->SetFieldData(1, record.data(), &flag);
    cursor->SetFieldData(2, record.data(), &day);
    cursor->SetFieldData(3, record.data(), word);
  };
  std::int32_t midYear = 0;
  ASSERT_TRUE(TryEncodeDayNumber(2020, 6, 1, midYear));
  set(0, midYear, "c");
  EXPECT_NO_THROW(cursor->ValidateRecord(record.data()));
  set(7, midYear, "c");  // any non-zero is TRUE
  EXPECT_EQ(EngineErrorOf([&] { cursor->ValidateRecord(record.data()); }), KESTRO_MINVALERR);
  set(0, midYear + 300, "c");
  EXPECT_EQ(EngineErrorOf([&] { cursor->ValidateRecord(record.data()); }), KESTRO_MAXVALERR);
  set(0, midYear, "a");
  EXPECT_EQ(EngineErrorOf([&] { cursor->ValidateRecord(record.data()); }), KESTRO_MINVALERR);
  set(0, midYear, "");  // a NULL string still meets its minimum
  EXPECT_EQ(EngineErrorOf([&] { cursor->ValidateRecord(record.data()); }), KESTRO_MINVALERR);
}

TEST_F(EditingTest, AutoIncAndRecordIDCountOnFromTheLargestValue) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  EXPECT_EQ(IntegerOf(*cursor, Current(*cursor), kItemID), 1);
  AppendItem(*cursor, {"B", "two", 2, 50});
  EXPECT_EQ(IntegerOf(*cursor, Current(*cursor), kItemID), 50);
  EXPECT_EQ(cursor->GetLastAutoInc(), 50);
  AppendItem(*cursor, {"C", "three", 3, 10});
  EXPECT_EQ(cursor->GetLastAutoInc(), 50) << "a smaller value keeps the counter";
  AppendItem(*cursor, {"D", "four", 4});
  EXPECT_EQ(IntegerOf(*cursor, Current(*cursor), kItemID), 51);
  EXPECT_EQ(TDataCursor::GetRecordID(Current(*cursor).data()), 4);
  EXPECT_EQ(cursor->DataFile().GetLastRecordID(), 4);

  // A cursor that keeps RecordIDs stores the one it is given and the table's
  // counter follows.
  cursor->KeepRecordIDs = true;
  std::vector<std::uint8_t> record = ItemRecord(*cursor, {"E", "five", 5});
  TDataCursor::SetRecordID(record.data(), 77);
  cursor->AppendRecord(record.data());
  EXPECT_EQ(TDataCursor::GetRecordID(Current(*cursor).data()), 77);
  EXPECT_EQ(cursor->DataFile().GetLastRecordID(), 77);
}

TEST_F(EditingTest, FieldValuesAreStoredTheEngineWay) {
  auto fields = MakeFields({{"Plain", dtString, 8},
                            {"Fixed", dtString, 8},
                            {"Upper", dtString, 8},
                            {"Lower", dtString, 8},
                            {"Flag", dtBoolean},
                            {"Count", dtInteger}});
  fields[1].SubType = stFixedChar;
  fields[2].CharCase = fcUpperCase;
  fields[3].CharCase = fcLowerCase;
  db.CreateTable("Values", fields);
  auto cursor = db.NewCursor("Values");
  cursor->OpenCursor();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  auto text = [&](std::int32_t field) { return StringOf(*cursor, record, field); };
  struct TCase {
    std::int32_t Field;
    const char* Given;
    const char* Stored;
  } cases[] = {
      {1, "ab  ", "ab"},
      {1, "abcdefghijk", "abcdefgh"},
      {1, "", "<null>"},
      {1, "   ", "<null>"},
      {2, "ab  ", "ab  "},
      {3, "Mixed \xC4", "MIXED \xC4"},
      {4, "Mixed \xC4", "mixed \xE4"},  // Windows-1252
  };
  for (const TCase& c : cases) {
    cursor->SetFieldData(c.Field, record.data(), c.Given);
    EXPECT_EQ(text(c.Field), c.Stored) << c.Given;
  }
  std::uint16_t flag = 5;
  cursor->SetFieldData(5, record.data(), &flag);
  std::uint16_t stored = 0;
  EXPECT_FALSE(cursor->GetFieldData(5, record.data(), &stored));
  EXPECT_EQ(stored, 1);
  std::int32_t count = 12;
  cursor->SetFieldData(6, record.data(), &count);
  cursor->SetFieldData(6, record.data(), nullptr);
  EXPECT_TRUE(cursor->GetFieldData(6, record.data(), &count));
  EXPECT_EQ(count, 0);
  // RecordID and RecordHash are read, never written, through fields.
  TDataCursor::SetRecordID(record.data(), 9);
  std::int32_t id = 99;
  cursor->SetFieldData(kRecordIDFieldNo, record.data(), &id);
  EXPECT_FALSE(cursor->GetFieldData(kRecordIDFieldNo, record.data(), &id));
  EXPECT_EQ(id, 9);
  EXPECT_EQ(EngineMessageOf([&] { cursor->GetFieldData(7, record.data(), nullptr); }),
            "KESTRO Engine Error # 9985 Invalid field number or name '7' specified for the table 'Values'");
  EXPECT_EQ(cursor->FieldDefByName("upper").FieldNo, 3);
  EXPECT_FALSE(cursor->FieldExists("Nothing"));
  EXPECT_EQ(EngineErrorOf([&] { cursor->FieldDefByName("Nothing"); }), KESTRO_OUTOFRANGE);
  EXPECT_EQ(cursor->GetTableFieldNumber("RecordHash"), -2);
}

TEST_F(EditingTest, NewRecordsTakeTheirDefaults) {
  auto fields = MakeFields({{"Name", dtString, 10},
                            {"Count", dtInteger},
                            {"Paid", dtBoolean},
                            {"Day", dtDate},
                            {"Price", dtFloat},
                            {"Guid", dtString, 38},
                            {"Nothing", dtInteger}});
  fields[0].DefaultValue.Assign("none");
  fields[1].DefaultValue.Assign("42");
  fields[2].DefaultValue.Assign("true");
  fields[3].DefaultValue.Assign("CURRENT_DATE");
  fields[4].DefaultValue.Assign("2.5");
  fields[5].DefaultValue.Assign("current_guid");
  db.CreateTable("Defaults", fields);
  auto cursor = db.NewCursor("Defaults");
  cursor->OpenCursor();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  const std::int32_t before = DateTimeToTimeStamp(SystemClockNow()).Date;
  cursor->InitRecord(record.data());
  const std::int32_t after = DateTimeToTimeStamp(SystemClockNow()).Date;
  EXPECT_EQ(StringOf(*cursor, record, 1), "none");
  EXPECT_EQ(IntegerOf(*cursor, record, 2), 42);
  std::uint16_t paid = 0;
  cursor->GetFieldData(3, record.data(), &paid);
  EXPECT_EQ(paid, 1);
  const std::int32_t day = IntegerOf(*cursor, record, 4);
  EXPECT_TRUE(day == before || day == after);
  double price = 0;
  cursor->GetFieldData(5, record.data(), &price);
  EXPECT_EQ(price, 2.5);
  const std::string guid = StringOf(*cursor, record, 6);
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_TRUE(cursor->GetFieldData(7, record.data(), nullptr)) << "no default: NULL";
}

TEST_F(EditingTest, EditsInsideATransactionWaitForItsEnd) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  AppendItem(*cursor, {"B", "two", 2});
  const TFiles before = FilesOf(db);
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    db.Directory().StartTransaction();
    EXPECT_TRUE(cursor->InTransaction());
    AppendItem(*cursor, {"C", "three", 3});
    std::vector<std::uint8_t> record = BeginEdit(*cursor);
    cursor->SetFieldData(kItemName, record.data(), "THREE");
    cursor->ModifyRecord(record.data());
    cursor->SetToRecNo(1);
    cursor->DeleteRecord(Current(*cursor).data());
    EXPECT_EQ(Walk(*cursor, kItemName), (std::vector<std::string>{"two", "THREE"}));
    EXPECT_TRUE(FilesOf(db) == before) << "nothing reaches the files before the end";
    if (commit) {
      db.Directory().CommitTransaction();
      EXPECT_FALSE(FilesOf(db) == before);
      EXPECT_EQ(Walk(*cursor, kItemName), (std::vector<std::string>{"two", "THREE"}));
    } else {
      db.Directory().RollbackTransaction();
      EXPECT_TRUE(FilesOf(db) == before);
      EXPECT_EQ(Walk(*cursor, kItemName), (std::vector<std::string>{"one", "two"}));
    }
  }
}

TEST_F(EditingTest, ATransactionOnAnotherTableLeavesEditsOfThisOneImmediate) {
  db.CreateTable("Other", ItemsFields(), ItemsIndexes());
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  std::vector<std::string> others = {"Other"};
  db.Directory().StartTransaction(&others);
  EXPECT_FALSE(cursor->InTransaction());
  TFiles before = FilesOf(db);
  AppendItem(*cursor, {"B", "two", 2});
  EXPECT_FALSE(FilesOf(db) == before) << "written at once";
  before = FilesOf(db);
  std::vector<std::uint8_t> duplicate = ItemRecord(*cursor, {"A", "again", 3});
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(duplicate.data()); }), KESTRO_KEYVIOL);
  EXPECT_TRUE(FilesOf(db) == before);
  db.Directory().RollbackTransaction();
  // Nothing of this table's locks is left behind: another session writes.
  TDataSession* session = db.Engine().CreateSession();
  TDataCursor writer(*session->OpenDataDirectory("Company", db.Path(), false));
  writer.SetTableName("Items");
  writer.OpenCursor();
  AppendItem(writer, {"C", "three", 3});
  EXPECT_EQ(Walk(writer), (std::vector<std::string>{"A", "B", "C"}));
}

// ---------------------------------------------------------------------------
// Triggers and the edit-error hook

class EditHooksTest : public EditingTest {
protected:
  EditHooksTest() {
    db.Engine().SetOnTrigger([this](const TTriggerCall& call) {
      kinds.push_back(call.Kind);
      numbers.push_back(call.RecordNumber);
      if (throwOnKind == call.Kind)
        throw std::runtime_error("trigger says no");
    });
    db.Engine().SetOnEditError([this](const TEditErrorCall& call, std::uint8_t& action) {
      errors.push_back(call.Kind);
      action = answers.empty() ? 0 : answers.front();
      if (!answers.empty())
        answers.erase(answers.begin());
    });
  }

  std::vector<int> kinds;
  std::vector<int> numbers;
  std::vector<int> errors;
  std::vector<std::uint8_t> answers;
  int throwOnKind = -1;
};

TEST_F(EditHooksTest, TriggersRunBeforeAndAfterEachEdit) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  std::vector<std::uint8_t> record = BeginEdit(*cursor);
  ASSERT_FALSE(record.empty());
  cursor->ModifyRecord(record.data());
  cursor->DeleteRecord(Current(*cursor).data());
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(numbers, (std::vector<int>{-1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(errors.empty());

  // NoTriggers: neither hook runs.
  kinds.clear();
  cursor->NoTriggers = true;
  AppendItem(*cursor, {"B", "two", 2});
  EXPECT_TRUE(kinds.empty());
}

TEST_F(EditHooksTest, ABeforeTriggerThatFailsStopsTheEdit) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  const TFiles before = FilesOf(db);
  throwOnKind = 0;
  EXPECT_THROW(AppendItem(*cursor, {"B", "two", 2}), std::runtime_error);
  EXPECT_TRUE(FilesOf(db) == before) << "the table files changed";
  EXPECT_TRUE(errors.empty()) << "the before trigger runs outside the protected body";
}

TEST_F(EditHooksTest, TheEditErrorHookFailsAbortsOrRetries) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A", "one", 1});
  std::vector<std::uint8_t> duplicate = ItemRecord(*cursor, {"A", "again", 2});

  answers = {0};
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(duplicate.data()); }), KESTRO_KEYVIOL);
  answers = {1};
  EXPECT_THROW(cursor->AppendRecord(duplicate.data()), plat::EAbort);
  EXPECT_EQ(errors, (std::vector<int>{0, 0}));

  // Retry runs the whole operation again, triggers included; here the
  // second try succeeds because a trigger of the first changed the record.
  kinds.clear();
  errors.clear();
  answers = {2};
  db.Engine().SetOnTrigger([&](const TTriggerCall& call) {
    kinds.push_back(call.Kind);
    if (call.Kind == 0 && kinds.size() > 1)
      cursor->SetFieldData(kItemCode, const_cast<std::uint8_t*>(call.NewRecord), "Z");
  });
  cursor->AppendRecord(duplicate.data());
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(errors, (std::vector<int>{0}));
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "Z"}));
}

// ---------------------------------------------------------------------------
// Edits that fail half way

TEST_F(EditingTest, ADeleteThatMeetsABrokenIndexLeavesTheFilesAsTheyWere) {
  for (bool exclusive : {false, true}) {
    SCOPED_TRACE(exclusive);
    auto cursor = db.Open(exclusive);
    for (int i = 0; i < 40; ++i)
      AppendItem(*cursor, {EditingNumbered(exclusive ? "X" : "K", 100 + i), EditingNumbered("name", i), i});
    // Take record 20's entry out of the quantity index only, as damage would.
    cursor->SetIndexNumber(kPhysicalOrderIndex);
    cursor->SetToRecNo(20);
    ASSERT_EQ(cursor->GetPhysicalRecNo(), 20);
    const std::vector<std::uint8_t> victim = Current(*cursor);
    cursor->SelectIndex(kByQty);
    std::vector<std::uint8_t> key(kKeyBufferSize);
    cursor->BuildKeyFromRecord(victim.data(), key.data());
    cursor->DeleteKey(key.data());
    cursor->SelectIndex(kPhysicalOrderIndex);
    cursor->FlushBuffers({.Force = true, .DataChanged = true, .IndexChanged = true});
    const TFiles before = FilesOf(db);

    // The keys of the primary, ID and name indexes go first, then the
    // missing one raises: none of it may reach the files.
    EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteRecord(victim.data()); }), KESTRO_INDEXCORRUPT);
    cursor->FlushBuffers({.Force = true});
    EXPECT_TRUE(FilesOf(db) == before) << "the table files changed";
    EXPECT_EQ(cursor->GetTableRecordCount(), 40);
    for (std::uint8_t index : {kPrimary, kByName}) {
      cursor->SetIndexNumber(index);
      EXPECT_EQ(Walk(*cursor).size(), 40u) << int(index);
    }
    // The cursor goes on working.
    cursor->SetIndexNumber(kPrimary);
    ASSERT_TRUE(cursor->SetToRecNo(1));
    cursor->DeleteRecord(Current(*cursor).data());
    AppendItem(*cursor, {"NEW", "new", 1});
    EXPECT_EQ(Walk(*cursor).size(), 40u);
    cursor->CloseCursor(false);
    // Start the exclusive round from an empty table.
    db.Directory().DeleteTable("Items");
    db.CreateTable("Items", ItemsFields(), ItemsIndexes());
  }
}

TEST(EditingFaults, AnAppendFailingAtAnyReadLeavesTheFilesAsTheyWere) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TItemsDatabase db;
  auto cursor = db.Open();
  for (int i = 0; i < 400; ++i)
    AppendItem(*cursor, {EditingNumbered("K", 1000 + i), EditingNumbered("name", i % 50), i % 1000});

  bool appended = false;
  int failures = 0;
  for (std::uint64_t nth = 1; nth < 400 && !appended; ++nth) {
    SCOPED_TRACE(nth);
    // A cold cache, so that the append reads the pages it changes.
    cursor->DiscardBuffers();
    const TFiles before = FilesOf(db);
    std::vector<std::uint8_t> record = ItemRecord(*cursor, {"K0500", "name7", 3});
    faults.FailCall(OS_CALL_READ, nth);
    try {
      cursor->AppendRecord(record.data(), {.ResyncAfter = false});
      appended = true;
    } catch (const EKESTROEngineError& e) {
      ++failures;
      EXPECT_EQ(e.ErrorCode(), KESTRO_READERR);
      // Whatever the failed body left in the cache would go out now.
      cursor->FlushBuffers({.Force = true});
      ASSERT_TRUE(FilesOf(db) == before) << "the table files changed";
    }
    faults.ClearFailures();
  }
  ASSERT_TRUE(appended);
  // Two header reads and two levels each of the unique primary and ID
  // indexes come first; the name and quantity indexes are read only after
  // the slot is taken and the first keys are in: those failures are the
  // half-way ones.
  EXPECT_GE(failures, 8);
  cursor->SetToBegin();
  for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty}) {
    cursor->SetIndexNumber(index);
    EXPECT_EQ(Walk(*cursor).size(), 401u) << int(index);
  }
}

// A modify that moves a record in every index, failing at each read and then
// at each write of the disk in turn: every failure leaves the files as they
// were, and the cursor goes on to modify the record once nothing fails.
TEST(EditingFaults, AModifyFailingAtAnyReadOrWriteLeavesTheFilesAsTheyWere) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TItemsDatabase db;
  auto cursor = db.Open();
  for (int i = 0; i < 400; ++i)
    AppendItem(*cursor, {EditingNumbered("K", 1000 + i), EditingNumbered("name", i % 50), i % 1000});

  for (TOSCall call : {OS_CALL_READ, OS_CALL_WRITE}) {
    SCOPED_TRACE(call == OS_CALL_READ ? "reads" : "writes");
    const std::string code = call == OS_CALL_READ ? "K0500" : "K0600";
    bool modified = false;
    int failures = 0;
    for (std::uint64_t nth = 1; nth < 400 && !modified; ++nth) {
      SCOPED_TRACE(nth);
      // A cold cache and the record found by its number, so that the modify
      // reads every index page it changes.
      cursor->DiscardBuffers();
      cursor->SetIndexNumber(kPhysicalOrderIndex);
      const std::int32_t recNo = call == OS_CALL_READ ? 200 : 300;
      cursor->SetToRecNo(recNo);
      ASSERT_EQ(cursor->GetPhysicalRecNo(), recNo);
      std::vector<std::uint8_t> record = BeginEdit(*cursor);
      ASSERT_FALSE(record.empty());
      const TFiles before = FilesOf(db);
      const std::int32_t qty = 999;
      cursor->SetFieldData(kItemCode, record.data(), code.c_str());
      cursor->SetFieldData(kItemName, record.data(), "moved");
      cursor->SetFieldData(kItemQty, record.data(), &qty);
      faults.FailCall(call, nth);
      try {
        cursor->ModifyRecord(record.data());
        modified = true;
      } catch (const EKESTROEngineError& e) {
        ++failures;
        EXPECT_EQ(e.ErrorCode(), call == OS_CALL_READ ? KESTRO_READERR : KESTRO_WRITEERR);
        cursor->CancelRecord();
        // Whatever the failed body left in the cache would go out now.
        cursor->FlushBuffers({.Force = true});
        EXPECT_TRUE(FilesOf(db) == before) << "the table files changed";
      }
      faults.ClearFailures();
    }
    ASSERT_TRUE(modified);
    EXPECT_GE(failures, 2);
    for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty}) {
      cursor->SetIndexNumber(index);
      const std::vector<std::string> codes = Walk(*cursor);
      EXPECT_EQ(codes.size(), 400u) << int(index);
      EXPECT_EQ(std::count(codes.begin(), codes.end(), code), 1) << int(index);
    }
  }
}

// A modify whose write fails keeps its record locked for the edit that is
// still open: the same modify tried again goes through, and so does a new
// edit of the record after a cancel; another session can lock the record
// once the edit is over.
TEST(EditingFaults, AModifyTriedAgainAfterAFailedWriteTakesTheRecordItHolds) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TItemsDatabase db;
  auto cursor = db.Open();
  for (int i = 0; i < 50; ++i)
    AppendItem(*cursor, {EditingNumbered("K", 1000 + i), EditingNumbered("name", i % 5), i});
  for (const bool cancel : {false, true}) {
    bool failed = true;
    for (std::uint64_t nth = 1; failed && nth < 40; ++nth) {
      SCOPED_TRACE(std::string(cancel ? "cancelled, " : "tried again, ") + std::to_string(nth));
      cursor->SetIndexNumber(kPhysicalOrderIndex);
      cursor->SetToRecNo(20);
      ASSERT_EQ(cursor->GetPhysicalRecNo(), 20);
      std::vector<std::uint8_t> record = BeginEdit(*cursor);
      ASSERT_FALSE(record.empty());
      const std::int32_t qty = static_cast<std::int32_t>(500 + nth + (cancel ? 10 : 0));
      cursor->SetFieldData(kItemQty, record.data(), &qty);
      faults.FailCall(OS_CALL_WRITE, nth);
      failed = false;
      try {
        cursor->ModifyRecord(record.data());
      } catch (const EKESTROEngineError& e) {
        failed = true;
        EXPECT_EQ(e.ErrorCode(), KESTRO_WRITEERR);
      }
      faults.ClearFailures();
      if (!failed)
        continue;
      if (cancel) {
        cursor->CancelRecord();
        record = BeginEdit(*cursor);
        ASSERT_FALSE(record.empty());
        cursor->SetFieldData(kItemQty, record.data(), &qty);
      }
      EXPECT_NO_THROW(cursor->ModifyRecord(record.data()));
      cursor->SetToRecNo(20);
      ASSERT_EQ(cursor->GetPhysicalRecNo(), 20);
      EXPECT_EQ(IntegerOf(*cursor, Current(*cursor), kItemQty), qty);
      auto other = db.Open();
      other->SetIndexNumber(kPhysicalOrderIndex);
      other->SetToRecNo(20);
      ASSERT_EQ(other->GetPhysicalRecNo(), 20);
      EXPECT_FALSE(BeginEdit(*other).empty()) << "the record lock went with the edit";
      other->CancelRecord();
    }
    EXPECT_FALSE(failed) << "every write of the modify was failed in turn";
  }
}

// The fault layer goes in before the database, so every file is opened
// through it.
struct TEditingFaultLayerFirst {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed{faults};
};

// Books whose titles and memos are in the word index: an append, a modify and
// a delete fail at each read in turn. Every failure leaves the three files
// as they were; the edit that goes through leaves exactly its record's words.
class EditingTextFaults : public TEditingFaultLayerFirst, public TTextIndexTest {
protected:
  struct TTextFiles {
    std::vector<std::uint8_t> Data, Index, Blob;
    bool operator==(const TTextFiles&) const = default;
  };
  TTextFiles Files() const {
    return {ReadWholeFile(File("Books.dat")), ReadWholeFile(File("Books.idx")), ReadWholeFile(File("Books.blb"))};
  }

  // Runs Attempt (which begins its edit, arms Fail and posts without the
  // resync, whose reads come after the edit is stored) with a cold
  // cache and a read failing at the nth read, n = 1, 2, ... until it goes
  // through; Undo cleans up after a failed one. The number of failures.
  int FailEachRead(TDataCursor& cursor, const std::function<void()>& attempt, const std::function<void()>& undo) {
    int failures = 0;
    for (std::uint64_t nth = 1; nth < 400; ++nth) {
      SCOPED_TRACE(nth);
      cursor.DiscardBuffers();
      const TTextFiles before = Files();
      armed = nth;
      try {
        attempt();
        faults.ClearFailures();
        return failures;
      } catch (const EKESTROEngineError& e) {
        ++failures;
        EXPECT_EQ(e.ErrorCode(), KESTRO_READERR);
        faults.ClearFailures();
        undo();
        cursor.FlushBuffers({.Force = true});
        const TTextFiles after = Files();
        EXPECT_TRUE(after.Data == before.Data) << "the data file changed";
        EXPECT_TRUE(after.Index == before.Index) << "the index file changed";
        EXPECT_TRUE(after.Blob == before.Blob) << "the BLOB file changed";
        if (!(after == before) || e.ErrorCode() != KESTRO_READERR) {
          ADD_FAILURE() << e.what();
          return failures;
        }
      }
    }
    ADD_FAILURE() << "the edit never went through";
    return failures;
  }

  void Arm() { faults.FailCall(OS_CALL_READ, armed); }

  // Positions on record slot N with its edit begun.
  std::vector<std::uint8_t> EditSlot(TDataCursor& cursor, std::int32_t n) {
    cursor.SetIndexNumber(kPhysicalOrderIndex);
    cursor.SetToRecNo(n);
    std::vector<std::uint8_t> record = BeginEdit(cursor);
    cursor.SetIndexNumber(0);
    return record;
  }

  std::uint64_t armed = 0;
};

TEST_F(EditingTextFaults, EditsFailingAtAnyReadLeaveTheFilesAndTheWordsRight) {
  MakeBooks();
  auto cursor = Open();
  for (int i = 0; i < 300; ++i) {
    const std::string code = EditingNumbered("K", 1000 + i);
    const std::string title = EditingNumbered("title", i) + " common " + EditingNumbered("w", i % 40);
    const std::string notes = EditingNumbered("memo", i) + " shared text";
    Append(*cursor, {code, title.c_str(), i % 3 ? notes.c_str() : nullptr, nullptr});
  }
  const std::int32_t slots = cursor->GetRecordSlotCount();
  using Words = std::set<std::pair<int, std::string>>;

  // Append.
  std::vector<std::uint8_t> record;
  const int appendFailures = FailEachRead(
      *cursor,
      [&] {
        record = BookRecord(*cursor, {"N1", "alpha beta", nullptr, nullptr});
        PutMemo(*cursor, record, "gamma alpha");
        Arm();
        cursor->AppendRecord(record.data(), {.ResyncAfter = false});
        cursor->FreeBlob(kBookNotes, record.data(), false);
      },
      [&] { cursor->FreeBlob(kBookNotes, record.data(), false); });
  EXPECT_GE(appendFailures, 4);
  EXPECT_EQ(WordsOf(*cursor, slots + 1), (Words{{2, "ALPHA"}, {2, "BETA"}, {3, "ALPHA"}, {3, "GAMMA"}}));

  // Modify: a new title and a new memo for slot 2 (K1001).
  const int modifyFailures = FailEachRead(
      *cursor,
      [&] {
        record = EditSlot(*cursor, 2);
        cursor->SetFieldData(kBookTitle, record.data(), "moved common");
        PutMemo(*cursor, record, "memo1 other");
        Arm();
        cursor->ModifyRecord(record.data(), {.ResyncAfter = false});
        cursor->FreeBlob(kBookNotes, record.data(), false);
      },
      [&] {
        cursor->FreeBlob(kBookNotes, record.data(), false);
        cursor->CancelRecord();
      });
  EXPECT_GE(modifyFailures, 2);
  EXPECT_EQ(WordsOf(*cursor, 2), (Words{{2, "COMMON"}, {2, "MOVED"}, {3, "MEMO1"}, {3, "OTHER"}}));

  // Delete slot 3 (K1002), which has a memo.
  const int deleteFailures = FailEachRead(
      *cursor,
      [&] {
        record = EditSlot(*cursor, 3);
        Arm();
        cursor->DeleteRecord(record.data(), false);
      },
      [&] { cursor->CancelRecord(); });
  EXPECT_GE(deleteFailures, 2);
  EXPECT_TRUE(WordsOf(*cursor, 3).empty());
  // Every other record kept its words.
  EXPECT_EQ(WordsOf(*cursor, 5),
            (Words{{2, "COMMON"}, {2, "TITLE4"}, {2, "W4"}, {3, "MEMO4"}, {3, "SHARED"}, {3, "TEXT"}}));
  // 300 titles and 200 memos of three words, 4 appended, 2 fewer by the
  // modify, 6 deleted.
  EXPECT_EQ(WordKeys(*cursor).size(), 300u * 3 + 200u * 3 + 4 - 2 - 6);
}

}  // namespace
}  // namespace kestro
