// Bad names and values at the doors of the engine: table names that are no
// file of the database directory (a path, ".", "..", blank, too long) are
// refused by every directory operation as the OS refuses an invalid name
// (11047 with the name and the OS error) and make no file anywhere;
// a field type the engine does not have is refused at creation; a BLOB
// reference set through SetFieldData must be the record's own or none; and
// ModifyRecord needs a begun edit.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "tests/support/CursorTableFixture.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;
using qv7test::FieldDef;
using qv7test::IndexDef;
using qv7test::TTableDefs;

// Every entry below Root, as paths relative to it.
std::set<std::string> Entries(const std::filesystem::path& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    names.insert(std::filesystem::relative(entry.path(), root).string());
  return names;
}

class BadNamesAndValuesTest : public qv7test::TCursorTableTest {
protected:
  // A database directory one level below the test's folder, so that a name
  // climbing out of it would still land where the test can see it.
  TDataDirectory& Inner() {
    if (!inner) {
      std::filesystem::create_directory(File("inner"));
      inner = session->OpenDataDirectory("Inner", File("inner"), false);
    }
    return *inner;
  }

  TDataDirectory* inner = nullptr;
};

TEST_F(BadNamesAndValuesTest, TableNamesThatAreNoFileOfTheDirectoryAreRefused) {
  TDataDirectory& directory = Inner();
  TTableDefs defs;
  defs.Fields = {FieldDef(1, "Code", dtString, 10)};
  defs.Primary(IndexDef("", {1}));
  {
    TDataCursor cursor(directory);
    cursor.SetTableName("Good");
    cursor.Exclusive = true;
    cursor.CreateTable({}, 1, defs.Fields.data(), 0, defs.Indexes);
  }
  TTableCreation creation;
  creation.Properties.IndexPageSize = kDefaultIndexPageSize;
  creation.Fields = defs.Fields;  // normalised by the cursor's create
  creation.Indexes = {defs.Indexes[0]};
  const std::set<std::string> before = Entries(db.Path());

  const std::string longest(TDataDirectory::kMaxTableNameLength, 'N');
  const std::vector<std::string> bad = {"../Escape",   "sub/Table", "sub\\Table", "",     "   ",
                                        ".",           "..",        "...dat",    ".dat", longest + "N",
                                        longest + "N.dat", std::string(301, 'L'), std::string("Nul\0Name", 8)};
  // The refusal names the bad name and the OS error of an invalid one.
  const auto refusal = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const EKESTROEngineError& e) {
      return std::to_string(e.ErrorCode()) + " " + std::to_string(e.Context().OSError) + " " + e.Context().TableName;
    }
    return std::string("none");
  };
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    const bool tooLong = name.size() > TDataDirectory::kMaxTableNameLength;
    const std::string expected =
        std::to_string(KESTRO_OSUNKNOWN) + " " + std::to_string(tooLong ? ENAMETOOLONG : EINVAL) + " " +
        name.substr(0, 255);  // the longest name an error carries
    EXPECT_EQ(refusal([&] { directory.CreateTable(name, creation); }), expected);
    EXPECT_EQ(refusal([&] { directory.OpenTable(name, name); }), expected);
    EXPECT_EQ(refusal([&] { directory.DeleteTable(name); }), expected);
    EXPECT_EQ(refusal([&] { directory.RenameTable("Good", directory, false, name); }), expected);
    EXPECT_EQ(refusal([&] { directory.RenameTable(name, directory, false, "Other"); }), expected);
  }
  try {
    directory.OpenTable("sub/Table", "sub/Table");
    ADD_FAILURE() << "not refused";
  } catch (const EKESTROEngineError& e) {
    EXPECT_NE(std::string(e.what()).find("'sub/Table'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Entries(db.Path()), before) << "no file made, moved or removed";

  // The cursor keeps names of the same length: the longest name the
  // directory takes is one its cursors can open, with or without the data
  // extension.
  {
    TDataCursor cursor(directory);
    cursor.SetTableName(longest);
    cursor.Exclusive = true;
    cursor.CreateTable({}, 1, defs.Fields.data(), 0, defs.Indexes);
  }
  TDataCursor reader(directory);
  reader.SetTableName(longest + ".dat");
  reader.OpenCursor();
  EXPECT_EQ(reader.GetTableName(), longest);
  reader.CloseCursor(false);
  // A blank or dotted name reaches the directory through a cursor too.
  for (const char* name : {"", "   ", ".", ".."}) {
    SCOPED_TRACE(name);
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    cursor.Exclusive = true;
    EXPECT_EQ(EngineErrorOf([&] { cursor.CreateTable({}, 1, defs.Fields.data(), 0, defs.Indexes); }),
              KESTRO_OSUNKNOWN);
  }
  EXPECT_EQ(Entries(db.Path()).size(), before.size() + 2) << "only the longest name's two files";
}

TEST_F(BadNamesAndValuesTest, FieldTypesTheEngineDoesNotHaveAreRefused) {
  for (std::uint8_t type : {0, 13, 14, 16, 19, 24, 99, 255}) {
    SCOPED_TRACE(static_cast<int>(type));
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "Code", dtString, 10), FieldDef(2, "Odd", type, 8)};
    defs.Primary(IndexDef("", {1}));
    EXPECT_EQ(Create("Odd", defs), KESTRO_INVALIDFLDTYPE);
    EXPECT_FALSE(std::filesystem::exists(File("Odd.dat")));
  }
  for (std::uint8_t type : {dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes,
                            dtTime, dtTimestamp, dtWord, dtVarBytes, dtLargeInt}) {
    SCOPED_TRACE(static_cast<int>(type));
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "Code", dtString, 10), FieldDef(2, "Value", type, 8)};
    defs.Primary(IndexDef("", {1}));
    defs.Fields[1].Decimals = type == dtBCD ? 2 : 0;
    TCreateTableOptions options;
    options.Overwrite = true;
    EXPECT_EQ(Create("Typed", defs, options), 0);
  }
}

class BlobReferenceTest : public qv7test::TCursorTableTest {
protected:
  BlobReferenceTest() {
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "Code", dtString, 8), FieldDef(2, "Body", dtBlob, 0, stMemo)};
    defs.Primary(IndexDef("", {1}));
    EXPECT_EQ(Create("Docs", defs), 0);
    cursor = Cursor("Docs", false);
    cursor->OpenCursor();
    for (const char* code : {"A", "B"}) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), code);
      const std::string body = std::string("body of ") + code;
      cursor->OpenBlob(2, record.data(), bmReadWrite);
      cursor->PutBlob(2, record.data(), 0, body.data(), static_cast<std::uint32_t>(body.size()), false);
      cursor->AppendRecord(record.data());
    }
  }

  // Record Code as stored, its edit begun.
  std::vector<std::uint8_t> Edit(const char* code) {
    std::vector<std::uint8_t> values = cursor->NewRecordBuffer();
    cursor->SetFieldData(1, values.data(), code);
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    EXPECT_TRUE(cursor->FindExactKey(values.data(), record.data()));
    EXPECT_EQ(cursor->GetCurRecord(record.data(), true), 0);
    return record;
  }

  std::string Body(const char* code) {
    std::vector<std::uint8_t> record = Edit(code);
    cursor->CancelRecord();
    const std::uint32_t size = cursor->OpenBlob(2, record.data(), bmReadOnly);
    std::string body(size, '\0');
    cursor->GetBlob(2, record.data(), 0, body.data(), size, false);
    cursor->FreeBlob(2, record.data(), false);
    return body;
  }

  std::int32_t FirstBlock(const std::vector<std::uint8_t>& record) {
    std::int32_t first = 0;
    cursor->GetFieldData(2, record.data(), &first);
    return first;
  }

  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(BlobReferenceTest, OnlyTheRecordsOwnReferenceOrNoneIsTaken) {
  const std::int32_t ofB = FirstBlock(Edit("B"));
  cursor->CancelRecord();
  std::vector<std::uint8_t> a = Edit("A");
  const std::int32_t ofA = FirstBlock(a);
  ASSERT_NE(ofA, 0);
  for (std::int32_t reference : {ofB, ofA + 1, 12345, -7}) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(EngineErrorOf([&] { cursor->SetFieldData(2, a.data(), &reference); }), KESTRO_INVALIDBLOBHANDLE);
    EXPECT_EQ(FirstBlock(a), ofA) << "the record keeps its own";
  }
  cursor->SetFieldData(2, a.data(), &ofA);
  cursor->ModifyRecord(a.data());
  EXPECT_EQ(Body("A"), "body of A");
  EXPECT_EQ(Body("B"), "body of B");
  // None empties the value.
  a = Edit("A");
  const std::int32_t none = 0;
  cursor->SetFieldData(2, a.data(), &none);
  cursor->ModifyRecord(a.data());
  EXPECT_EQ(Body("A"), "");
  EXPECT_EQ(Body("B"), "body of B");
}

TEST_F(BlobReferenceTest, ModifyRecordNeedsABegunEdit) {
  for (const TLockProtocol protocol : {lpPessimistic, lpOptimistic}) {
    SCOPED_TRACE(static_cast<int>(protocol));
    session->SetLockProtocol(protocol);
    std::vector<std::uint8_t> record = Edit("A");
    cursor->CancelRecord();
    cursor->SetFieldData(1, record.data(), "A2");
    EXPECT_EQ(EngineErrorOf([&] { cursor->ModifyRecord(record.data()); }), KESTRO_KEYORRECDELETED);
    // Begun on one record, posted on another: refused too.
    record = Edit("A");
    std::vector<std::uint8_t> values = cursor->NewRecordBuffer();
    std::vector<std::uint8_t> other = cursor->NewRecordBuffer();
    cursor->SetFieldData(1, values.data(), "B");
    ASSERT_TRUE(cursor->FindExactKey(values.data(), other.data()));
    EXPECT_EQ(EngineErrorOf([&] { cursor->ModifyRecord(other.data()); }), KESTRO_KEYORRECDELETED);
    cursor->SetFieldData(1, values.data(), "A");
    ASSERT_TRUE(cursor->FindExactKey(values.data(), record.data()));
    cursor->CancelRecord();
    EXPECT_EQ(Body("A"), "body of A");
    EXPECT_EQ(Body("B"), "body of B");
  }
}

}  // namespace
}  // namespace kestro
