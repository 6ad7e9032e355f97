// The cursor's life on a local table: the table-name rules, header figures
// from a closed table, opening (field copies with their origin, the index
// chosen, read-only files, a lost index file rebuilt), closing and opening
// again, change detection between two sessions, the record-buffer
// accessors and the text-index parameter page chain.
#include "engine/core/cursor/DataCursor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"

namespace kestro {
namespace {

using qv7test::AppendRecord;
using qv7test::EngineErrorOf;
using qv7test::MakeFields;
using qv7test::TCursorDatabase;
using qv7test::TIndexSpec;
using qv7test::TRecordBuilder;

// MakeFields numbers fields from 1 in list order, so these constants must follow the order in
// ItemFields. The "Copies" tables made further down begin with the same two fields, which is why
// the constants serve there too.
constexpr std::int32_t kCursorName = 1;
constexpr std::int32_t kCursorCode = 2;

// The vector counts from 0 while field numbers count from 1, so fields[1] is field 2, Code. The
// flags set here decide what an open cursor reports: Required on Code accounts for
// HasRequiredOrRange, the default on Name for HasDefaults.
std::vector<TFieldDefinition> ItemFields() {
  auto fields = MakeFields({{"Name", dtString, 20}, {"Code", dtInteger}, {"Notes", dtBlob}});
  fields[1].Required = 1;
  fields[0].DefaultValue.Assign("none");
  fields[2].SubType = stMemo;
  return fields;
}

std::string ItemName(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "item %d", i);
  return text;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder, engine
// and empty Items table, and may damage or remove files freely.
class DataCursorTest : public ::testing::Test {
protected:
  // The only spec has a name, so CreateTable puts the default primary index in front of it: index
  // 0 is on RecordID and ByCode is index 1. The table is closed again, so no test starts with it
  // open.
  DataCursorTest() { db.CreateTable("Items", ItemFields(), {TIndexSpec{"ByCode", {kCursorCode}}}); }

  // The option is set between making and opening the cursor because it takes part in the opening
  // itself. Errors from OpenCursor pass through to the caller.
  std::unique_ptr<TDataCursor> Open(bool exclusive = false) {
    auto cursor = db.NewCursor("Items");
    cursor->Exclusive = exclusive;
    cursor->OpenCursor();
    return cursor;
  }
  // Codes fall as i rises: i = 1 stores 99 and i = 150 stores -50, so key order on Code differs
  // from the order of appending. Each call starts again at 1 and so repeats the names and codes of
  // an earlier call.
  void Fill(TDataCursor& cursor, int count) {
    for (int i = 1; i <= count; ++i)
      AppendRecord(cursor, TRecordBuilder(cursor).String(kCursorName, ItemName(i)).Integer(kCursorCode, 100 - i).Get());
  }

  // The fixture outlives the test body, so cursors local to a test are gone before this member's
  // destructor frees the sessions and directories they refer to.
  TCursorDatabase db;
};

TEST_F(DataCursorTest, TableNamesKeepTheirBareTitle) {
  TDataCursor cursor(db.Directory());
  struct TCase {
    std::string Given, Kept;
  } cases[] = {
      {"Items", "Items"},         {db.Path() + "/Items.dat", "Items"},          {"c:\\data\\Items.DAT", "Items"},
      {"Items.txt", "Items.txt"}, {std::string(70, 'x'), std::string(60, 'x')},
  };
  // One closed cursor takes all the names in turn, each replacing the last. The cases show that
  // both kinds of slash end a path, that only the .dat extension is dropped, in either letter
  // case, and that a title is cut to 60 characters.
  for (const TCase& c : cases) {
    cursor.SetTableName(c.Given);
    EXPECT_EQ(cursor.GetTableName(), c.Kept) << c.Given;
  }
  cursor.SetTableName("Items");
  EXPECT_EQ(cursor.GetTableDisplayName(), "Items");
  cursor.SetTableDisplayName("/somewhere/Stock Items.dat");
  EXPECT_EQ(cursor.GetTableDisplayName(), "Stock Items");

  cursor.OpenCursor();
  // An open cursor refuses a new name and keeps the old one. The error context carries the display
  // name set above, not the table name, so the two must stay distinct.
  const std::uint16_t code = EngineErrorOf([&] { cursor.SetTableName("Other"); });
  EXPECT_EQ(code, KESTRO_TABLEOPEN);
  EXPECT_EQ(db.Engine().ErrorContext().TableName, "Stock Items");
  EXPECT_EQ(cursor.GetTableName(), "Items");
}

TEST_F(DataCursorTest, HeaderFiguresComeFromTheFileWhileClosed) {
  auto cursor = db.NewCursor("Items");
  EXPECT_EQ(cursor->GetIndexPageSize(), 1024);
  // A page body is the page size less 13 bytes: 1024 - 13 = 1011. The text-parameter test below
  // builds its word lengths on this figure.
  EXPECT_EQ(cursor->GetIndexPageDataSize(), 1011);
  EXPECT_EQ(cursor->GetBlobBlockSize(), kDefaultBlobBlockSize);
  EXPECT_EQ(cursor->GetBlobBlockDataSize(), kDefaultBlobBlockSize - 18);
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor->GetUserMinorVersion(), 14);
  EXPECT_EQ(cursor->GetLocaleID(), 0);
  EXPECT_EQ(cursor->GetLastAutoInc(), 0);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(db.Directory().TableCount(), 0u);  // nothing was opened for it
  // Naming a table that does not exist raises nothing; the error comes only when a figure has to
  // be read from the file.
  auto missing = db.NewCursor("Nothing");
  EXPECT_EQ(EngineErrorOf([&] { missing->GetIndexPageSize(); }), KESTRO_OSENOENT);
}

TEST_F(DataCursorTest, OpenCopiesTheFieldsWithTheirOriginAndSelectsThePrimaryIndex) {
  auto cursor = Open();
  ASSERT_TRUE(cursor->IsOpen());
  ASSERT_NE(cursor->Table(), nullptr);
  EXPECT_EQ(cursor->GetFieldCount(), 3);
  EXPECT_EQ(cursor->GetRecordSize(), cursor->Table()->DataFile().GetRecordSize());
  const TFieldDefinition* code = cursor->GetFieldDefinition(kCursorCode);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->Name.View(), "Code");
  EXPECT_EQ(code->Origin.View(), "Items.Code");
  // The braces make a plain copy of the member, because the macro takes its arguments by
  // reference.
  EXPECT_EQ(std::int32_t{code->OriginNo}, kCursorCode);
  EXPECT_EQ(code->OriginDatabase.View(), db.Path());
  // System fields are reached by negative numbers, and a number past the last field gives null
  // instead of an error, so callers must check the pointer.
  EXPECT_EQ(cursor->GetFieldDefinition(-1)->Name.View(), "RecordID");
  EXPECT_EQ(cursor->GetFieldDefinition(4), nullptr);
  EXPECT_TRUE(cursor->HasRequiredOrRange());
  EXPECT_TRUE(cursor->HasDefaults());
  EXPECT_FALSE(cursor->HasAutoInc());
  EXPECT_EQ(cursor->GetIndexNumber(), 0);
  EXPECT_TRUE(cursor->Bof());
  EXPECT_TRUE(cursor->Eof());  // an empty table
  ASSERT_NE(cursor->RecordBuffer(0), nullptr);
  EXPECT_EQ(cursor->RecordBuffer(4), nullptr);

  // A copy of the definitions: changing it leaves the table's alone.
  cursor->GetFieldDefinition(kCursorName)->Name.Assign("Changed");
  EXPECT_EQ(cursor->Table()->DataFile().GetFieldDefinition(kCursorName)->Name.View(), "Name");

  // This was the only cursor on the table, so closing it also takes the table out of the
  // directory. The field copies go with the cursor, which is why the name "Changed" is gone after
  // the next open.
  cursor->CloseCursor(false);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(cursor->Table(), nullptr);
  EXPECT_EQ(cursor->GetFieldCount(), 0);
  EXPECT_EQ(cursor->GetRecordSize(), 0);
  EXPECT_EQ(cursor->RecordBuffer(0), nullptr);
  EXPECT_EQ(db.Directory().TableCount(), 0u);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetFieldDefinition(kCursorName)->Name.View(), "Name");
}

TEST_F(DataCursorTest, OptionsDecideTheIndexAndTheSharing) {
  auto repair = db.NewCursor("Items");
  repair->RepairMode = true;
  repair->OpenCursor();
  EXPECT_EQ(repair->GetIndexNumber(), kNoIndexNumber);
  // The repair cursor must be closed here: left open, it would still hold the table when the
  // exclusive open is tried a second time below.
  repair->CloseCursor(false);

  auto source = db.NewCursor("Items");
  source->SourceTable = true;
  source->OpenCursor();
  EXPECT_EQ(source->GetIndexNumber(), kPhysicalOrderIndex);
  // No filter was added; SourceTable alone makes the cursor count as filtered.
  EXPECT_TRUE(source->IsFiltered());
  EXPECT_EQ(source->GetKeyLength(), 4);

  // A second exclusive open of a table in use is refused, and the refused
  // cursor is closed and can try again.
  auto exclusive = db.NewCursor("Items");
  exclusive->Exclusive = true;
  EXPECT_EQ(EngineErrorOf([&] { exclusive->OpenCursor(); }), KESTRO_OSEACCES);
  EXPECT_FALSE(exclusive->IsOpen());
  // With the repair cursor already closed, this releases the last other use of the table, so the
  // same cursor object that was refused can now open. The shared open after it checks the opposite
  // order.
  source->CloseCursor(false);
  exclusive->OpenCursor();
  EXPECT_TRUE(exclusive->IsOpen());
  auto shared = db.NewCursor("Items");
  EXPECT_EQ(EngineErrorOf([&] { shared->OpenCursor(); }), KESTRO_OSEACCES);
}

TEST_F(DataCursorTest, ReadOnlyFilesMakeAReadOnlyCursorThatIgnoresChanges) {
  for (const char* ext : {".dat", ".idx", ".blb"})
    std::filesystem::permissions(db.File(std::string("Items") + ext),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  auto cursor = Open();
  // Open sets only Exclusive, so ReadOnly is turned on by the opening itself when it finds the
  // files' permissions.
  EXPECT_TRUE(cursor->ReadOnly);
  EXPECT_TRUE(cursor->FilesReadOnly());
  EXPECT_FALSE(cursor->HasTableChanged());
  EXPECT_FALSE(cursor->ReadLockTable());
}

TEST_F(DataCursorTest, ALostIndexFileIsMadeAgainWithThePrimaryIndexOfTheRecords) {
  {
    // The inner scope ends this cursor before the index file is removed, so the next open starts
    // from the files and not from a table still in use.
    auto cursor = Open();
    Fill(*cursor, 150);
  }
  ASSERT_TRUE(std::filesystem::remove(db.File("Items.idx")));
  auto cursor = Open();
  EXPECT_TRUE(cursor->Table()->IndexFileRecreated());
  EXPECT_TRUE(cursor->HasDefaultPrimaryKey());
  // ByCode was defined in the lost file and does not come back; only the default primary index is
  // made again.
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
  EXPECT_EQ(cursor->GetTableRecordCount(), 150);
  ASSERT_NE(cursor->Tree(), nullptr);
  // The 150 above is the table's record count, this one is the new tree's own. Both must agree,
  // which shows that every record was given a key again.
  EXPECT_EQ(cursor->Tree()->GetRecordCount(), 150);
  EXPECT_TRUE(cursor->VerifyIndexPage(cursor->GetRootPage(), nullptr, 150));
  const TIndexDefinition& text = cursor->IndexFile().GetIndexDefinition(kTextIndexSlot);
  EXPECT_EQ(text.Name.View(), kTextIndexName);
  EXPECT_EQ(std::uint16_t{text.KeyLength}, kTextIndexKeyLength);

  // A second cursor on the shared table does not rebuild it again.
  const std::int32_t pages = cursor->IndexFile().GetBufferCount();
  // Both cursors come from the same directory and share one table. A second rebuild could show as
  // a changed page count or a different number of keys.
  auto second = Open();
  EXPECT_EQ(second->IndexFile().GetBufferCount(), pages);
  EXPECT_EQ(second->Tree()->GetRecordCount(), 150);
}

TEST_F(DataCursorTest, ChangesOfAnotherSessionAreSeenAtTheReadLock) {
  auto reader = Open();
  EXPECT_EQ(reader->RangeLast(), 0);
  EXPECT_FALSE(reader->HasTableChanged());

  // Another session has a table object of its own on the same files.
  TDataSession* other = db.Engine().CreateSession();
  TDataDirectory* elsewhere = other->OpenDataDirectory("Company", db.Path(), false);
  TDataCursor writer(*elsewhere);
  writer.SetTableName("Items");
  writer.OpenCursor();
  Fill(writer, 3);

  reader->Refresh();
  EXPECT_EQ(reader->GetTableRecordCount(), 3);
  EXPECT_EQ(reader->RangeLast(), 3);  // re-synchronised to the new table
  EXPECT_FALSE(reader->HasTableChanged());
  // While the SQL engine holds the cursor, a change waits.
  reader->ChangeCheckOff = true;
  Fill(writer, 1);
  ASSERT_TRUE(reader->Table()->CheckForChanges());  // the table re-reads its headers
  // Table and cursor notice a change separately: the table has already read its new headers, while
  // the cursor still stands on the old state. With ChangeCheckOff set, CheckForChanges leaves the
  // range at 3; once it is cleared, the same call moves it to 3 + 1 = 4.
  EXPECT_TRUE(reader->HasTableChanged());
  reader->CheckForChanges();
  EXPECT_EQ(reader->RangeLast(), 3);
  reader->ChangeCheckOff = false;
  reader->CheckForChanges();
  EXPECT_EQ(reader->RangeLast(), 4);
  EXPECT_FALSE(reader->HasTableChanged());
}

TEST_F(DataCursorTest, RecordBufferAccessorsReadTheRecordHeader) {
  auto cursor = Open();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  TDataCursor::SetRecordStatus(record.data(), kRecordFree);
  TDataCursor::SetRecordNumberField(record.data(), 1234567);
  TDataCursor::SetRecordID(record.data(), -8);
  std::uint8_t hash[16];
  for (int i = 0; i < 16; ++i)
    hash[i] = static_cast<std::uint8_t>(i * 7);
  TDataCursor::SetRecordHash(record.data(), hash);
  EXPECT_EQ(record[0], kRecordFree);
  EXPECT_EQ(TDataCursor::GetRecordNumberField(record.data()), 1234567);
  EXPECT_EQ(TDataCursor::GetRecordID(record.data()), -8);
  std::uint8_t back[16];
  TDataCursor::GetRecordHash(record.data(), back);
  EXPECT_EQ(std::memcmp(back, hash, 16), 0);
  // The hash starts at byte 9, leaving room before it for the status byte and two 32-bit numbers:
  // 1 + 4 + 4. The bytes 0, 7, 14 and so on all differ, so a shifted or swapped byte would show.
  EXPECT_EQ(std::memcmp(record.data() + 9, hash, 16), 0);

  // The BLOB identifier is the second half of the reference.
  const std::int32_t notes = 3;
  cursor->SetBlobIdentifier(notes, record.data(), 4242, false);
  const TFieldDefinition& d = *cursor->GetFieldDefinition(notes);
  std::int32_t stored;
  // Offset + 5 skips the null flag (1 byte) and the first half of the reference (4 bytes).
  std::memcpy(&stored, record.data() + d.Offset + 5, 4);
  EXPECT_EQ(stored, 4242);
  EXPECT_EQ(cursor->GetBlobIdentifier(notes, record.data(), true), 4242);
  EXPECT_EQ(cursor->GetBlobIdentifier(kCursorCode, record.data(), false), 0);  // not a BLOB field
}

TEST_F(DataCursorTest, TextIndexParametersDefaultAndSurviveTheirPageChain) {
  auto cursor = Open(true);
  EXPECT_EQ(cursor->GetStopWords().Count(), 22);
  EXPECT_TRUE(cursor->GetSpaceChars().Contains(' '));
  EXPECT_TRUE(cursor->GetIncludeChars().Contains('A'));

  // Page body 1011 bytes: count (4) + length (4) + 1003 characters fill the
  // first page exactly; the next word starts the second page.
  TLocaleStringList words;
  words.Add(std::string(1003, 'a'));
  words.Add("bridge");
  // With its 4-byte length even the shortened word needs 1015 bytes, more than one page body, so
  // it has to run across a page boundary and be joined again when read.
  words.Add(std::string(1500, 'c'));  // cut to 1011
  TCharSet space, include;
  space.Include(' ');
  include.Include('x');
  include.Include(200);
  cursor->SetTextIndexParams(&words, space, include);
  cursor->CloseCursor(false);

  // Closing and opening again makes the checks below read the parameters from the table, not from
  // what the cursor was just given.
  cursor->OpenCursor();
  const std::int32_t first = cursor->GetTextParamPage();
  ASSERT_NE(first, 0);
  {
    // The page references live in this block so that they are released before the cursor is closed
    // further down.
    TPageRef page;
    cursor->ReadTextParamPage(first, page);
    EXPECT_EQ(page->GetKind(), pkData);
    const std::uint8_t* body = page->GetDataBody();
    std::int32_t count, length;
    std::memcpy(&count, body, 4);
    std::memcpy(&length, body + 4, 4);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(length, 1003);
    EXPECT_EQ(body[1010], 'a');
    ASSERT_NE(page->GetNextPage(), 0);
    TPageRef next;
    cursor->ReadTextParamPage(page->GetNextPage(), next);
    // Only the first page begins with the word count; this one begins directly with the length of
    // "bridge", 6.
    std::memcpy(&length, next->GetDataBody(), 4);
    EXPECT_EQ(length, 6);
  }
  const TLocaleStringList& read = cursor->GetStopWords();
  ASSERT_EQ(read.Count(), 3);
  EXPECT_EQ(read[0], std::string(1003, 'a'));
  EXPECT_EQ(read[1], "bridge");
  EXPECT_EQ(read[2], std::string(1011, 'c'));
  EXPECT_EQ(cursor->GetSpaceChars(), space);
  EXPECT_EQ(cursor->GetIncludeChars(), include);

  // A chain page of another kind is a damaged chain.
  cursor->CloseCursor(false);
  cursor->OpenCursor();
  {
    TPageRef page;
    cursor->ReadTextParamPage(cursor->GetTextParamPage(), page);
    // The change is made to the buffered page and nothing here writes it out. It follows a fresh
    // open, so GetStopWords has to walk the chain and meets the wrong kind.
    page->SetKind(pkLeaf);
  }
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetStopWords(); }), KESTRO_INDEXCORRUPT);
}

TEST_F(DataCursorTest, CalculatedFieldsTakeTheValuesOfTheirExpressions) {
  db.CreateTable(
      "Copies",
      MakeFields({{"Name", dtString, 20}, {"Code", dtInteger}, {"NameCopy", dtString, 8}, {"CodeCopy", dtInteger}}));
  auto cursor = db.NewCursor("Copies");
  cursor->OpenCursor();
  EXPECT_FALSE(cursor->HasCalcFields());
  // Builds an expression of a single node that refers to a column. No parser runs here, so the
  // node's kind, field number and data type must all be filled in by hand, and the type must match
  // the field.
  auto column = [](std::int16_t field, std::uint8_t type) {
    auto node = std::make_unique<TExpToken>();
    node->Kind = ekColumn;
    node->FieldNumber = field;
    node->DataType = type;
    return node;
  };
  cursor->SetCalcExpression(3, column(kCursorName, dtString));
  cursor->SetCalcExpression(4, column(kCursorCode, dtInteger));
  EXPECT_TRUE(cursor->HasCalcFields());

  auto record = TRecordBuilder(*cursor).String(kCursorName, "a long name").Integer(kCursorCode, -17).Get();
  cursor->CalcFields(record.data());
  const TFieldDefinition& nameCopy = *cursor->GetFieldDefinition(3);
  const TFieldDefinition& codeCopy = *cursor->GetFieldDefinition(4);
  EXPECT_EQ(record[nameCopy.Offset], 1);
  // The string is built up to the first zero byte, so this also checks that the value is
  // terminated after its 8 characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + nameCopy.Offset + 1)), "a long n");  // cut to 8
  std::int32_t code;
  std::memcpy(&code, record.data() + codeCopy.Offset + 1, 4);
  EXPECT_EQ(record[codeCopy.Offset], 1);
  EXPECT_EQ(code, -17);

  // A NULL source gives a NULL result.
  auto empty = TRecordBuilder(*cursor).Integer(kCursorCode, 5).Get();
  // The flag is set beforehand so that the 0 checked below can only come from CalcFields, not from
  // the fresh buffer.
  empty[nameCopy.Offset] = 1;
  cursor->CalcFields(empty.data());
  EXPECT_EQ(empty[nameCopy.Offset], 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor->SetCalcExpression(9, nullptr); }), KESTRO_OUTOFRANGE);
}

TEST_F(DataCursorTest, FiltersJudgeCalculatedFieldsByTheirValues) {
  db.CreateTable("Copies", MakeFields({{"Name", dtString, 20}, {"Code", dtInteger}, {"CodeCopy", dtInteger}}),
                 {TIndexSpec{"ByCode", {kCursorCode}}});
  auto cursor = db.NewCursor("Copies");
  cursor->OpenCursor();
  // Stored before the expression was set: the records hold a NULL copy.
  for (int i = 0; i < 30; ++i)
    AppendRecord(*cursor, TRecordBuilder(*cursor).String(kCursorName, ItemName(i)).Integer(kCursorCode, i % 3).Get());
  auto copy = std::make_unique<TExpToken>();
  copy->Kind = ekColumn;
  copy->FieldNumber = kCursorCode;
  copy->DataType = dtInteger;
  cursor->SetCalcExpression(3, std::move(copy));
  // Judged record by record alone, and among an index range's records.
  for (const char* text : {"CodeCopy = 1", "Code >= 1 AND CodeCopy = 2"}) {
    TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr, {});
    cursor->ActivateFilter(filter);
    // Codes are i % 3 for i from 0 to 29, so each of 0, 1 and 2 occurs ten times. In the second
    // filter Code >= 1 leaves 20 records and CodeCopy = 2 keeps 10 of them. Judged by the stored
    // NULL copies, neither filter would find a record.
    EXPECT_EQ(cursor->GetRecordCount(), 10) << text;
    // Dropped before the next round, so that the second text is counted alone and not combined
    // with the first.
    cursor->DropFilter(filter);
  }
}

}  // namespace
}  // namespace kestro
