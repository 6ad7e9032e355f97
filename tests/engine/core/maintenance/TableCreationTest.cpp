// Table creation, deletion, renaming and emptying through a cursor: the
// validation of new definitions (every refusal with its exact code, in the
// fixed order, before any file exists), the normalised definitions the new
// table stores, the index page size rule, overwrite, the guards, the
// text-index parameters that survive emptying, and the definition helpers
// that query results and alterations use.
#include "engine/core/maintenance/TableCreation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/files/IndexFile.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/support/CursorTableFixture.h"
#include "tests/support/TableTestSupport.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;
using qv7test::FieldDef;
using qv7test::IndexDef;
using qv7test::TTableDefs;

// Code, Name, Quantity, Notes (a memo), with the default primary index.
TTableDefs Items() {
  // The primary index is left undefined, so creation fills in its default. Each call builds a new
  // set, which matters because creation writes its normalised values back into the definitions it
  // is given.
  TTableDefs defs;
  defs.Fields = {FieldDef(1, "Code", dtString, 10), FieldDef(2, "Name", dtString, 40),
                 FieldDef(3, "Quantity", dtInteger), FieldDef(4, "Notes", dtBlob, 0, stMemo)};
  return defs;
}

// Shared by the plain, parameterised and fault tests below, so the meaning of its helpers carries
// into all three.
class TableCreationTest : public qv7test::TCursorTableTest {
protected:
  // True as soon as one of the three files is there. The false result is the strong one, as it
  // proves that no file was left; a true result doesn't prove the table complete.
  bool TableFilesExist(const std::string& name) {
    return std::filesystem::exists(File(name + ".dat")) || std::filesystem::exists(File(name + ".idx")) ||
           std::filesystem::exists(File(name + ".blb"));
  }

  // Appends a record with Code straight into the open cursor's files.
  void AppendRaw(TDataCursor& cursor, const std::string& code) {
    // Sets just the code; the emptying and overwrite tests count records and don't look at the
    // other fields.
    qv7test::AppendRecord(cursor, qv7test::TRecordBuilder(cursor).String(1, code).Get());
  }
};

// --- Validation ---------------------------------------------------------------

struct TRefusal {
  // Becomes the name of the generated test, so it must be unique in the table and consist of
  // letters and digits.
  const char* Label;
  // Applied to the valid definitions of Items and default options, so what it changes is the sole
  // cause of the refusal.
  std::function<void(TTableDefs&, TCreateTableOptions&)> Change;
  std::uint16_t Code;
};

// Joins the table helpers with the parameter, so each entry of the refusal table runs with its own
// fixture.
class TableRefusalTest : public TableCreationTest, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(TableRefusalTest, IsRefusedWithItsCodeAndLeavesNoFile) {
  TTableDefs defs = Items();
  TCreateTableOptions options;
  GetParam().Change(defs, options);
  // Create hands back the engine's error code, or 0 for success, so one comparison checks both
  // that the set is refused and for which reason.
  EXPECT_EQ(Create("Items", defs, options), GetParam().Code);
  EXPECT_FALSE(TableFilesExist("Items"));
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// The letter goes in front because an index name may not start with a digit: 7 becomes "I7".
std::string IndexName(int i) {
  std::string name = std::to_string(i);
  name.insert(name.begin(), 'I');
  return name;
}

// Many entries sit right beside a limit whose accepted side is tested further down: 513 against
// 512 characters, 129 against 128 for the password, compression 10 against 9. For sizes that are
// rounded up first, 1016 is refused where 1020 passes as 1024, and 56 where 60 passes as 64.
const TRefusal kRefusals[] =
    {
        {"EmptyPassword", [](TTableDefs&, TCreateTableOptions& o) { o.Encrypted = true, o.Password = " \t "; },
         KESTRO_INVALIDPASSWORD},
        {"PasswordOf129",
         [](TTableDefs&, TCreateTableOptions& o) { o.Encrypted = true, o.Password = Repeat('p', 129); },
         KESTRO_INVALIDPASSWORD},
        {"UnknownLocale", [](TTableDefs&, TCreateTableOptions& o) { o.LocaleId = 0x7777; }, KESTRO_CANNOTLOADLDDRV},
        {"NoFields", [](TTableDefs& d, TCreateTableOptions&) { d.Fields.clear(); }, KESTRO_FLDLIMIT},
        {"PageSize16385", [](TTableDefs&, TCreateTableOptions& o) { o.IndexPageSize = 16385; }, KESTRO_INDEXLIMIT},
        {"PageSize1016", [](TTableDefs&, TCreateTableOptions& o) { o.IndexPageSize = 1016; }, KESTRO_INDEXLIMIT},
        {"ThirtyOneIndexes",
         [](TTableDefs& d, TCreateTableOptions&) {
  // Fills slots 1 to 31 directly; slot 0 belongs to the primary index. Slot 31 is the one the text
  // index uses, so 30 secondaries are the most that fit.
  for (int i = 0; i < 31; ++i)
    d.Indexes[i + 1] = IndexDef(IndexName(i).c_str(), {1});
  d.IndexCount = 31;
         },
         KESTRO_INDEXLIMIT},
        {"BlockSize65537", [](TTableDefs&, TCreateTableOptions& o) { o.BlobBlockSize = 65537; }, KESTRO_BLOBLIMIT},
        {"BlockSize56", [](TTableDefs&, TCreateTableOptions& o) { o.BlobBlockSize = 56; }, KESTRO_BLOBLIMIT},
        {"NamedRecordID", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Name.Assign("recordId"); },
         KESTRO_INVALIDFIELDNAME},
        {"NamedRecordHash", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Name.Assign(" RECORDHASH "); },
         KESTRO_INVALIDFIELDNAME},
        {"NameStartsWithDigit", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Name.Assign("2Name"); },
         KESTRO_INVALIDFIELDNAME},
        {"BlankName", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Name.Assign("   "); },
         KESTRO_INVALIDFIELDNAME},
        {"DuplicateName", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[2].Name.Assign("  name"); },
         KESTRO_INVALIDFIELDNAME},
        {"DuplicateNumber", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[2].FieldNo = 1; },
         KESTRO_INVALIDFLDTYPE},
        {"TypeZero", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[2].DataType = dtNone; }, KESTRO_INVALIDFLDTYPE},
        {"String513", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Size = 513; }, KESTRO_INVALIDFLDTYPE},
        {"StringSize0", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Size = 0; }, KESTRO_INVALIDFLDTYPE},
        {"WideString257",
         [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Size = 257, d.Fields[1].SubType = stWideString; },
         KESTRO_INVALIDFLDTYPE},
        {"Bytes513",
         [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].DataType = dtBytes, d.Fields[1].Size = 513; },
         KESTRO_INVALIDFLDTYPE},
        {"BadIntegerDefault", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[2].DefaultValue.Assign("many"); },
         KESTRO_INVALIDVCHKSTRUCT},
        {"BadIntegerMaximum", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[2].MaxValue.Assign("1.5x"); },
         KESTRO_INVALIDVCHKSTRUCT},
        {"BlobDefault", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[3].DefaultValue.Assign("x"); },
         KESTRO_INVALIDVCHKSTRUCT},
        {"BlobCompression10", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[3].Compression = 10; },
         KESTRO_INVALIDFLDTYPE},
        {"StringCompression", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Compression = 1; },
         KESTRO_INVALIDFLDTYPE},
        {"CalculatedField", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[2].Computed = 1; },
         KESTRO_INVALIDFLDTYPE},
        {"SecondaryWithoutName", [](TTableDefs& d, TCreateTableOptions&) { d.Secondary(IndexDef("  ", {2})); },
         KESTRO_INVALIDINDEXNAME},
        {"SecondaryNameWithDigit", [](TTableDefs& d, TCreateTableOptions&) { d.Secondary(IndexDef("1ByName", {2})); },
         KESTRO_INVALIDINDEXNAME},
        {"DuplicateSecondary",
         [](TTableDefs& d,
            TCreateTableOptions&) { d.Secondary(IndexDef("ByName", {2})).Secondary(IndexDef(" byname", {3})); },
         KESTRO_INDEXEXISTS},
        {"GapInIndexFields",
         [](TTableDefs& d, TCreateTableOptions&) {
  // A zero ends the list of key fields, so the 3 behind it can't belong to the key and makes the
  // description invalid.
  d.Secondary(IndexDef("ByX", {1, 0, 3}));
         },
         KESTRO_INVALIDIDXDESC},
               {"UnknownIndexField", [](TTableDefs& d, TCreateTableOptions&) { d.Primary(IndexDef("", {9})); },
                KESTRO_INVALIDIDXDESC},
               {"BlobInIndex", [](TTableDefs& d, TCreateTableOptions&) { d.Secondary(IndexDef("ByNotes", {4})); },
                KESTRO_SEARCHCOLREQD},
               {"KeyOf338OnPage1024",
                [](TTableDefs& d, TCreateTableOptions& o) {
  // (1024 - 13) div 3 = 337: String(331) takes 333 key bytes, RecordID 5.
  d.Fields[1].Size = 331;
  // The smallest page size, so that a key of moderate length already passes the limit.
  o.IndexPageSize = 1024;
  // The -1 stands for the RecordID, which adds its 5 bytes to the 333 of the name. That gives 338,
  // one more than the 337 allowed.
  d.Secondary(IndexDef("ByName", {2, -1}));
                },
                KESTRO_INVALIDKEY},
    {"TextIndexOverInteger", [](TTableDefs& d, TCreateTableOptions&) { d.Text({3}); }, KESTRO_SEARCHCOLREQD},
    {"TextIndexOverGraphic", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[3].SubType = stGraphic, d.Text({4}); },
     KESTRO_SEARCHCOLREQD},
    {"TextIndexGap",
     [](TTableDefs& d, TCreateTableOptions&) {
  // The same rule as for a secondary index: the 4 after the zero is a gap, although field 4 itself
  // could be indexed.
  d.Text({2, 0, 4});
     },
     KESTRO_INVALIDIDXDESC},
    {"TextIndexUnknownField", [](TTableDefs& d, TCreateTableOptions&) { d.Text({7}); }, KESTRO_INVALIDIDXDESC},
    // Several faults: the earliest check wins.
    {"PasswordBeforeFieldCount", [](TTableDefs& d, TCreateTableOptions& o) { o.Encrypted = true, d.Fields.clear(); },
     KESTRO_INVALIDPASSWORD},
    {"FieldCountBeforePageSize", [](TTableDefs& d, TCreateTableOptions& o) { d.Fields.clear(), o.IndexPageSize = 100; },
     KESTRO_FLDLIMIT},
    {"BlockSizeBeforeFieldNames",
     [](TTableDefs& d, TCreateTableOptions& o) { o.BlobBlockSize = 8, d.Fields[0].Name.Assign("RecordID"); },
     KESTRO_BLOBLIMIT},
    {"FieldsBeforeIndexes",
     [](TTableDefs& d, TCreateTableOptions&) { d.Fields[3].Compression = 11, d.Secondary(IndexDef("", {1})); },
     KESTRO_INVALIDFLDTYPE},
    };

// The label of each entry becomes the test's name, so a failure points at the definition concerned
// and not at a number.
INSTANTIATE_TEST_SUITE_P(Definitions, TableRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.Label); });

TEST_F(TableCreationTest, ErrorsNameTheFaultyFieldAndIndex) {
  // Takes the definitions by value because creation may write into them. Without an error it
  // returns an empty text, in which no message can be found, so a missing refusal fails the test
  // too.
  auto messageOf = [&](TTableDefs defs) {
    try {
      auto cursor = Cursor("Items");
      TCreateTableOptions options;
      // Small enough for the first case: two String(512) fields take 514 key bytes each, 1028
      // together, against a limit of 337. The other cases fail for reasons that don't depend on
      // the page size.
      options.IndexPageSize = 1024;
      cursor->CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                          defs.Indexes);
    } catch (const EKESTROEngineError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  TTableDefs bigKey = Items();
  bigKey.Fields[1].Size = 512;
  bigKey.Fields[0].Size = 512;
  // The primary index has no name of its own, so the message is expected to call it 'Primary'.
  bigKey.Primary(IndexDef("", {1, 2}));
  EXPECT_NE(messageOf(bigKey).find("Invalid key size specified in the index 'Primary' for the table 'Items'"),
            std::string::npos);
  TTableDefs gap = Items();
  // The message names the number found behind the gap, 3, and not the zero that caused it.
  gap.Secondary(IndexDef("ByCode", {1, 0, 3}));
  EXPECT_NE(messageOf(gap).find("Invalid field number '3' specified in the index 'ByCode' for the table 'Items'"),
            std::string::npos);
  TTableDefs text = Items();
  text.Text({3});
  EXPECT_NE(messageOf(text).find("Invalid field 'Quantity' specified for the index 'Sys Text' in the table 'Items'"),
            std::string::npos);
  TTableDefs name = Items();
  name.Fields[2].Name.Assign("2Qty");
  EXPECT_NE(messageOf(name).find("Invalid or duplicate field name '2Qty' specified for the table 'Items'"),
            std::string::npos);
}

TEST_F(TableCreationTest, AcceptsTheEdgesOfEveryLimit) {
  // The counterpart of the refusals: each change goes as far as a limit allows. The case with two
  // fields numbered -1 shows that pseudo numbers may repeat, while a second field numbered 1 is
  // refused.
  struct TAccepted {
    const char* Label;
    std::function<void(TTableDefs&, TCreateTableOptions&)> Change;
  } cases[] =
      {
          {"String512", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Size = 512; }},
          {"WideString256",
           [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Size = 256, d.Fields[1].SubType = stWideString; }},
          {"UnderscoreName", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Name.Assign("_Name"); }},
          {"HighCharacterName", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].Name.Assign("\x80Name"); }},
          {"PseudoNumbersRepeat",
           [](TTableDefs& d, TCreateTableOptions&) { d.Fields[1].FieldNo = d.Fields[2].FieldNo = -1; }},
          {"BlobCompression9", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[3].Compression = 9; }},
          {"Password128",
           [](TTableDefs&, TCreateTableOptions& o) { o.Encrypted = true, o.Password = Repeat('p', 128); }},
          {"PageSize1020", [](TTableDefs&, TCreateTableOptions& o) { o.IndexPageSize = 1020; }},
          {"BlockSize60", [](TTableDefs&, TCreateTableOptions& o) { o.BlobBlockSize = 60; }},
          {"BlockSize65536", [](TTableDefs&, TCreateTableOptions& o) { o.BlobBlockSize = 65536; }},
          {"ThirtyIndexes",
           [](TTableDefs& d, TCreateTableOptions&) {
    // Thirty secondaries fill slots 1 to 30, one fewer than the refused set, and leave the text
    // index slot free.
    for (int i = 0; i < 30; ++i)
      d.Secondary(IndexDef(IndexName(i).c_str(), {1}));
           }},
          {"TextIndexOverStringAndMemo",
           [](TTableDefs& d, TCreateTableOptions&) {
    d.Text({2, 4});
           }},
    {"IntegerDefault", [](TTableDefs& d, TCreateTableOptions&) { d.Fields[2].DefaultValue.Assign("12"); }},
    };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TTableDefs defs = Items();
    TCreateTableOptions options;
    // The cases share one table name, so from the second round on each creation replaces the table
    // of the round before.
    options.Overwrite = true;
    c.Change(defs, options);
    // The session learns the password before the encrypted table is made and keeps it for the
    // rounds that follow and overwrite that table.
    if (options.Encrypted)
      session->AddPassword(options.Password);
    EXPECT_EQ(Create("Items", defs, options), 0);
    EXPECT_TRUE(TableFilesExist("Items"));
  }
}

TEST_F(TableCreationTest, KeyLengthLimitFollowsThePageSize) {
  // (1024 - 13) div 3 = 337: a String(330) key field takes 332 bytes
  // (null byte, 330 characters and the terminator), RecordID 5.
  TTableDefs defs = Items();
  // One character fewer than in the refused case above: 332 + 5 = 337 meets the limit exactly.
  defs.Fields[1].Size = 330;
  defs.Secondary(IndexDef("Unique", {2, -1})).Secondary(IndexDef("Dups", {2, -1}, false));
  TCreateTableOptions options;
  options.IndexPageSize = 1024;
  ASSERT_EQ(Create("Items", defs, options), 0);
  EXPECT_EQ(int(defs.Indexes[1].KeyLength), 337);
  // The record's 4-byte suffix brings the key to 341, more than the limit, yet the index is
  // accepted, because the limit applies to the 337 bytes before the suffix is added.
  EXPECT_EQ(int(defs.Indexes[2].KeyLength), 341);  // non-unique: the RecordID suffix after the test
  auto cursor = Cursor("Items");
  cursor->OpenCursor();
  // Read from the reopened table, so the length is known to be stored and not just written into
  // the caller's definitions.
  EXPECT_EQ(int(cursor->IndexFile().GetIndexDefinition(2).KeyLength), 341);
  EXPECT_EQ(cursor->GetIndexPageSize(), 1024);
}

TEST_F(TableCreationTest, RandomDefinitionsAreRefusedCleanlyOrMakeATableThatOpens) {
  // A fixed seed makes a failing round come up again when the test is repeated; the round number
  // is printed with the failure.
  std::mt19937 random(4242);
  // Sixteen types, matching the modulus used below. The first and the last are not valid, so part
  // of the sets is refused for the type alone.
  const std::uint8_t types[] = {dtNone, dtString, dtDate, dtBlob,      dtBoolean, dtSmallInt, dtInteger,  dtFloat,
                                dtBCD,  dtBytes,  dtTime, dtTimestamp, dtWord,    dtVarBytes, dtLargeInt, 99};
  // Ten names, matching the modulus below, with a reserved one, one that starts with a digit, an
  // empty one and a repeated "A" among them. The high character is a literal of its own because
  // the e after it would otherwise be read as part of the hexadecimal escape.
  const char* const names[] = {"A",
                               "b",
                               "_c",
                               "RecordID",
                               "2x",
                               " d ",
                               "",
                               "\x80"
                               "e",
                               "A",
                               "longer_name"};
  int created = 0;
  for (int round = 0; round < 1500; ++round) {
    TTableDefs defs;
    const int fields = 1 + int(random() % 6);
    // Numbers are positions: a table with other numbers opens only for an
    // alteration, which renumbers it (RenumberFieldDefs).
    for (int f = 0; f < fields; ++f) {
      TFieldDefinition d = FieldDef(std::int16_t(f + 1), names[random() % 10], types[random() % 16],
                                    std::uint16_t(random() % 600), std::uint8_t(random() % 40));
      d.Name.Length = std::uint8_t(random() % 64 == 0 ? 200 : d.Name.Length);  // a damaged length byte
      // About one field in twelve gets a value from 0 to 11, which includes 10 and 11, beyond the
      // highest compression a blob accepts.
      d.Compression = std::uint8_t(random() % 12 == 0 ? random() % 12 : 0);
      d.Decimals = std::uint8_t(random() % 5);
      if (random() % 9 == 0)
        d.DefaultValue.Assign(random() % 2 ? "12" : "x");
      defs.Fields.push_back(d);
    }
    const int indexes = int(random() % 4);
    // Round 0 makes the primary index, without a name, and the rest up to three secondaries, about
    // one in five of them with a name that must be refused.
    for (int i = 0; i <= indexes; ++i) {
      TIndexDefinition d = IndexDef(i == 0 ? "" : (random() % 5 ? IndexName(i).c_str() : "1bad"), {}, random() % 2);
      // The bound is drawn again at each step, so short lists are the likeliest and at most three
      // numbers are set. They lie between -2 and 6, which brings in gaps, unknown fields and the
      // RecordID.
      for (int k = 0; k < int(random() % 4); ++k)
        d.FieldNumbers[k] = std::int16_t(int(random() % 9) - 2);
      if (i == 0)
        defs.Primary(d);
      else
        defs.Secondary(d);
    }
    // One set in four has a text index over a number from 0 to 6, which may be no field at all or
    // one whose type has no words.
    if (random() % 4 == 0)
      defs.Text({std::int16_t(random() % 7)});
    TCreateTableOptions options;
    options.Overwrite = true;
    // Gives 1024, 5120 or 9216, so the same keys meet different length limits.
    options.IndexPageSize = int(random() % 3) * 4096 + 1024;
    const std::uint16_t code = Create("Fuzz", defs, options);
    // A refusal is a valid outcome with whatever code. What the test demands is that a set that
    // was accepted makes a table that opens.
    if (code != 0)
      continue;
    ++created;
    auto cursor = Cursor("Fuzz");
    EXPECT_EQ(EngineErrorOf([&] { cursor->OpenCursor(); }), 0) << round;
    cursor->CloseCursor(false);
  }
  // Keeps the test meaningful: if nearly all random sets were refused, the part behind the
  // validation would hardly be tried.
  EXPECT_GT(created, 20);  // the fuzzing reaches the creation too
}

// --- The table made ------------------------------------------------------------

TEST_F(TableCreationTest, NormalisesTheDefinitionsAndStoresThem) {
  TTableDefs defs;
  // Holds details that creation has to tidy up: blanks around a name, a size of 77 on an integer
  // and, set below, decimals on an integer.
  defs.Fields = {FieldDef(1, "  Code ", dtString, 10), FieldDef(2, "Price", dtBCD, 0),
                 FieldDef(3, "Count", dtInteger, 77), FieldDef(4, "When", dtDate),
                 FieldDef(5, "Notes", dtBlob, 0, stMemo)};
  defs.Fields[1].Decimals = 2;
  defs.Fields[2].Decimals = 4;
  // Non-unique and descending on its first field, Count. The blanks around the name have to go
  // here as well.
  defs.Secondary(IndexDef("  ByCount ", {3, 1}, false, {1, 0}));
  defs.Text({1, 5});
  ASSERT_EQ(Create("Items", defs), 0);

  // Null byte + value size per field from offset 25.
  const std::uint16_t offsets[] = {25, 25 + 11 + 1, 25 + 12 + 35, 25 + 12 + 35 + 5, 25 + 12 + 35 + 5 + 5};
  // The offsets come to 25, 37, 72, 77 and 82: Code takes 1 + 11 bytes, Price 1 + 34, Count and
  // When 1 + 4 each.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(int(defs.Fields[i].Offset), offsets[i]) << i;
  EXPECT_EQ(defs.Fields[0].Name.View(), "Code");
  // An integer has a fixed width, so the 77 and the 4 decimals given for Count are reset to 0,
  // while Price, a BCD field, keeps its 2 decimals and gets the same number as its scale.
  EXPECT_EQ(int(defs.Fields[2].Size), 0);
  EXPECT_EQ(defs.Fields[2].Decimals, 0);
  EXPECT_EQ(defs.Fields[1].Decimals, 2);
  EXPECT_EQ(defs.Fields[1].Scale, 2);

  auto cursor = Cursor("Items");
  cursor->OpenCursor();
  TDataFile& data = cursor->DataFile();
  ASSERT_EQ(data.GetFieldCount(), 5);
  // Compares the stored definitions with the caller's normalised ones, up to and including the two
  // bytes of the offset. What lies behind it in the structure is left out of the comparison.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::memcmp(data.GetFieldDefinition(i + 1), &defs.Fields[i], offsetof(TFieldDefinition, Offset) + 2), 0)
        << i;
  // The record size is rounded to a multiple of 8, so the test sets a lower bound instead of an
  // exact sum: the last field starts at 82 and takes 9 bytes.
  EXPECT_EQ(data.GetRecordSize() % 8, 0);
  EXPECT_GE(data.GetRecordSize(), offsets[4] + 9);

  TIndexFile& index = cursor->IndexFile();
  // No primary index was given, so this is the default one: unique, without a name, over the
  // RecordID alone, whose key is 5 bytes long.
  const TIndexDefinition& primary = index.GetIndexDefinition(0);
  EXPECT_TRUE(primary.Name.Empty());
  EXPECT_EQ(primary.Unique, 1);
  EXPECT_EQ(int(primary.FieldNumbers[0]), kRecordIDFieldNo);
  EXPECT_EQ(int(primary.KeyLength), 5);
  EXPECT_EQ(primary.FieldCount, 1);
  ASSERT_EQ(index.GetSecondaryCount(), 1);
  const TIndexDefinition& byCount = index.GetIndexDefinition(1);
  EXPECT_EQ(byCount.Name.View(), "ByCount");
  EXPECT_EQ(byCount.FieldCount, 2);
  // Count takes 5 bytes and Code 12, and the index is non-unique, so 4 more follow for the
  // record's suffix, 21 in all.
  EXPECT_EQ(int(byCount.KeyLength), 5 + 12 + 4);
  EXPECT_EQ(byCount.DescendingFields[0], 1);
  // The text index was defined by its fields alone; its name, key length and compression come from
  // the engine.
  const TIndexDefinition& text = index.GetIndexDefinition(kTextIndexSlot);
  EXPECT_EQ(text.Name.View(), "Sys Text");
  EXPECT_EQ(int(text.KeyLength), 68);
  EXPECT_EQ(text.Compression, 3);
  EXPECT_EQ(text.TextIndex, 1);
  EXPECT_EQ(int(text.FieldNumbers[1]), 5);
}

TEST_F(TableCreationTest, PageSizeAndBlockSizeAreRoundedUpAndStored) {
  TTableDefs defs = Items();
  TCreateTableOptions options;
  options.IndexPageSize = 1020;
  options.BlobBlockSize = 60;
  // The number is given as -1 and expected back as 0, the last value of a table that has not
  // handed out a number yet.
  options.LastAutoInc = -1;
  options.Description = "Stock items";
  options.UserMajorVersion = 3;
  options.UserMinorVersion = 7;
  ASSERT_EQ(Create("Items", defs, options), 0);
  auto cursor = Cursor("Items");
  EXPECT_EQ(cursor->GetIndexPageSize(), 1024);  // read from the closed table
  // 60 is accepted and stored as 64, as 1020 becomes 1024 for the page.
  EXPECT_EQ(cursor->GetBlobBlockSize(), 64);
  EXPECT_EQ(cursor->GetLastAutoInc(), 0);
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor->GetUserMinorVersion(), 7);
}

TEST_F(TableCreationTest, CalcIndexPageSizeFollowsTheLongestKey) {
  TDataCursor cursor(*directory);
  // Pairs on either side of a step. A unique String(254) key takes 256 bytes and fits 4096, one
  // more needs 8192; 510 gives 512 bytes and 511 goes on to 16384. A non-unique key has 4 more
  // bytes, so its step comes between 250 and 251.
  struct TCase {
    std::uint16_t Size;
    bool Unique;
    std::int32_t Expected;
  } cases[] = {{254, true, 4096},  {255, true, 8192}, {250, false, 4096},
               {251, false, 8192}, {510, true, 8192}, {511, true, 16384}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Size);
    // A String(n) key field takes its n + 1 value bytes and its null byte.
    TTableDefs defs = Items();
    defs.Fields[1].Size = c.Size;
    // This call works on bare definitions, without the normalising that creation does, so the
    // value size from which the key length follows has to be set first.
    SetFieldValueSize(defs.Fields[1]);
    defs.Secondary(IndexDef("ByName", {2}, c.Unique));
    EXPECT_EQ(cursor.CalcIndexPageSize(4, defs.Fields.data(), defs.Indexes, 1), c.Expected);
    // The calculation writes into the definitions it is given: the empty primary index is filled
    // in with its default before the longest key is looked for.
    EXPECT_EQ(int(defs.Indexes[0].FieldNumbers[0]), kRecordIDFieldNo);  // the default primary index
    EXPECT_EQ(int(defs.Indexes[0].KeyLength), 5);
  }
}

TEST_F(TableCreationTest, ExistingTableNeedsOverwrite) {
  TTableDefs defs = Items();
  ASSERT_EQ(Create("Items", defs), 0);
  {
    auto cursor = Cursor("Items");
    cursor->OpenCursor();
    AppendRaw(*cursor, "A1");
    AppendRaw(*cursor, "A2");
    // Closed so that the overwrite below doesn't meet a table that this cursor still has open.
    cursor->CloseCursor(false);
  }
  TTableDefs again = Items();
  // Differs from the existing name in case alone and must still count as the same table.
  EXPECT_EQ(Create("items", again), KESTRO_TABLEEXISTS);
  TCreateTableOptions overwrite;
  overwrite.Overwrite = true;
  ASSERT_EQ(Create("Items", again, overwrite), 0);
  auto cursor = Cursor("Items");
  cursor->OpenCursor();
  // No records prove that the table was made anew and not just opened with its old contents.
  EXPECT_EQ(cursor->GetTableRecordCount(), 0);
}

TEST_F(TableCreationTest, GuardsAndTheCursorEndsClosed) {
  TTableDefs defs = Items();
  // The false asks for a cursor that isn't exclusive, which creation refuses before it touches a
  // file.
  auto shared = Cursor("Items", false);
  EXPECT_EQ(EngineErrorOf([&] { shared->CreateTable({}, 4, defs.Fields.data(), 0, defs.Indexes); }),
            KESTRO_NEEDEXCLACCESS);
  auto readOnly = Cursor("Items");
  // This cursor is exclusive, so it passes the first guard and is stopped by the second, with a
  // code of its own.
  readOnly->ReadOnly = true;
  EXPECT_EQ(EngineErrorOf([&] { readOnly->CreateTable({}, 4, defs.Fields.data(), 0, defs.Indexes); }), KESTRO_OSEACCES);
  EXPECT_FALSE(TableFilesExist("Items"));

  auto cursor = Cursor("Items");
  cursor->CreateTable({}, 4, defs.Fields.data(), 0, defs.Indexes);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_EQ(directory->TableCount(), 0u);  // nothing holds the new table
  // A cursor that has the table open cannot re-create, delete or rename it.
  cursor->OpenCursor();
  TCreateTableOptions overwrite;
  overwrite.Overwrite = true;
  EXPECT_EQ(EngineErrorOf([&] { cursor->CreateTable(overwrite, 4, defs.Fields.data(), 0, defs.Indexes); }),
            KESTRO_OSEACCES);
  // The cursor ends closed after a refused creation too, even though it was open before, so it has
  // to be reopened for the next checks.
  EXPECT_FALSE(cursor->IsOpen());
  cursor->OpenCursor();
  // Unlike creation, deletion and renaming leave the cursor open when they refuse: the rename that
  // follows still gets KESTRO_TABLEOPEN.
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteTable(); }), KESTRO_TABLEOPEN);
  EXPECT_EQ(EngineErrorOf([&] { cursor->RenameTable("Other"); }), KESTRO_TABLEOPEN);
  // Another cursor of the process holding it open refuses them too.
  auto other = Cursor("Items", false);
  // This cursor itself is closed, so the refusal comes from the table being in use elsewhere and
  // carries a different code.
  EXPECT_EQ(EngineErrorOf([&] { other->DeleteTable(); }), KESTRO_OSEACCES);
  cursor->CloseCursor(false);
  EXPECT_TRUE(TableFilesExist("Items"));
}

// --- Delete, rename, empty -------------------------------------------------------

TEST_F(TableCreationTest, DeleteAndRenameMoveEveryFile) {
  TTableDefs defs = Items();
  ASSERT_EQ(Create("Items", defs), 0);
  auto cursor = Cursor("Items");
  // The rename has to take along all three files. If one kept its old name, the check for Items
  // would find it.
  cursor->RenameTable("Stock");
  EXPECT_FALSE(TableFilesExist("Items"));
  for (const char* ext : {".dat", ".idx", ".blb"})
    EXPECT_TRUE(std::filesystem::exists(File(std::string("Stock") + ext))) << ext;

  // A new table under the old name serves as the obstacle for the rename that follows.
  TTableDefs more = Items();
  ASSERT_EQ(Create("Items", more), 0);
  // The OS refuses to rename over an existing table.
  auto stock = Cursor("Stock");
  EXPECT_NE(EngineErrorOf([&] { stock->RenameTable("Items"); }), 0);
  EXPECT_TRUE(std::filesystem::exists(File("Stock.dat")));

  // The refused rename has left this cursor with its own table, so the deletion reaches Stock and
  // not Items.
  stock->DeleteTable();
  EXPECT_FALSE(TableFilesExist("Stock"));
  EXPECT_NE(EngineErrorOf([&] { stock->DeleteTable(); }), 0);  // nothing left to delete
}

TEST_F(TableCreationTest, BackupAndMoveRenameTheFiles) {
  TTableDefs defs = Items();
  ASSERT_EQ(Create("Items", defs), 0);
  auto cursor = Cursor("Items");
  // The backup renames the files instead of copying them, so the table itself is gone afterwards
  // and has to be made again before the next step.
  cursor->BackupTableFiles();
  for (const char* ext : {".dbk", ".ibk", ".bbk"})
    EXPECT_TRUE(std::filesystem::exists(File(std::string("Items") + ext))) << ext;
  EXPECT_FALSE(TableFilesExist("Items"));

  // A second backup replaces the first.
  TTableDefs again = Items();
  ASSERT_EQ(Create("Items", again), 0);
  // The backup files of the first call are still there, so this succeeds only if they are
  // replaced.
  cursor->BackupTableFiles();
  EXPECT_FALSE(TableFilesExist("Items"));

  ASSERT_EQ(Create("Items", again), 0);
  // Declared before the directory is opened on it and closed at the end of the test, so the folder
  // outlasts its use.
  qv7test::TTempDir elsewhere;
  TDataDirectory* archive = session->OpenDataDirectory("Archive", elsewhere.Path().string(), false);
  // Moves to another directory and a new name in one step; the files keep their extensions.
  cursor->MoveTableFiles(*archive, "Old");
  EXPECT_FALSE(TableFilesExist("Items"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.File("Old.dat")));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.File("Old.blb")));
  session->CloseDataDirectory(archive);
}

TEST_F(TableCreationTest, DeleteChecksTheHeaderAndThePassword) {
  TTableDefs defs = Items();
  TCreateTableOptions options;
  options.Encrypted = true;
  options.Password = "secret";
  ASSERT_EQ(Create("Vault", defs, options), 0);
  // Clears whatever the session knows, so the deletion has to ask for the password.
  session->DeleteAllPasswords();
  auto cursor = Cursor("Vault");
  int asked = 0;
  // Counts the questions and declines another try, so exactly one question is expected before the
  // deletion is refused.
  session->SetOnPassword([&](bool& tryAgain) {
    ++asked;
    tryAgain = false;
  });
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteTable(); }), KESTRO_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(TableFilesExist("Vault"));
  // Supplies the password during the question and asks for another try. The same cursor then
  // deletes the table, so the refusal before has not spoiled it.
  session->SetOnPassword([&](bool& tryAgain) {
    session->AddPassword("secret");
    tryAgain = true;
  });
  cursor->DeleteTable();
  EXPECT_FALSE(TableFilesExist("Vault"));

  // A file that is no table of this engine is not deleted.
  {
    // The inner scope closes the stream, so the bytes are in the file before the engine looks at
    // it.
    std::ofstream junk(File("Junk.dat"), std::ios::binary);
    junk << std::string(600, 'x');
  }
  auto junk = Cursor("Junk");
  EXPECT_EQ(EngineErrorOf([&] { junk->DeleteTable(); }), KESTRO_BADSIGNATURE);
  EXPECT_TRUE(std::filesystem::exists(File("Junk.dat")));
}

TEST_F(TableCreationTest, EmptyTableKeepsDefinitionsAndTextIndexParameters) {
  TTableDefs defs = Items();
  defs.Secondary(IndexDef("ByName", {2}, false));
  // The list must live until Create has returned, as the options hold a pointer to it.
  TLocaleStringList stopWords;
  stopWords.Add("ALPHA");
  stopWords.Add("BETA");
  TCreateTableOptions options;
  options.StopWords = &stopWords;
  // Gives a set of space characters but none of include characters, so the test can tell a given
  // value from a default one after the emptying.
  options.SpaceChars.Include(' ');
  options.SpaceChars.Include('-');
  ASSERT_EQ(Create("Items", defs, options), 0);

  auto cursor = Cursor("Items");
  cursor->OpenCursor();
  for (const char* code : {"A", "B", "C"})
    AppendRaw(*cursor, code);
  ASSERT_EQ(cursor->GetTableRecordCount(), 3);
  cursor->CloseCursor(false);

  auto shared = Cursor("Items", false);
  shared->OpenCursor();
  EXPECT_EQ(EngineErrorOf([&] { shared->EmptyTable(); }), KESTRO_NEEDEXCLACCESS);
  // Released before the exclusive cursor opens the table again.
  shared->CloseCursor(false);

  cursor->OpenCursor();
  cursor->EmptyTable();
  // Checked twice: here on the cursor that did the emptying, which also stands at both ends of the
  // table, and below after a reopen, when the values come from the files.
  EXPECT_EQ(cursor->GetTableRecordCount(), 0);
  EXPECT_TRUE(cursor->Bof());
  EXPECT_TRUE(cursor->Eof());
  cursor->CloseCursor(false);

  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetTableRecordCount(), 0);
  // No slots at all, not even free ones: the records are gone from the file and not just marked as
  // deleted.
  EXPECT_EQ(cursor->GetRecordSlotCount(), 0);
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 1);
  // A root page of 0 means that the index has no pages, as fits a table without records.
  EXPECT_EQ(cursor->GetRootPage(), 0);
  const TLocaleStringList& words = cursor->GetStopWords();
  // Asserted before a word is taken from the list, so a lost parameter chain shows up as a failed
  // count.
  ASSERT_EQ(words.Count(), 2);
  EXPECT_EQ(words.Strings(0), "ALPHA");
  EXPECT_TRUE(cursor->GetSpaceChars().Contains('-'));
  EXPECT_FALSE(cursor->GetSpaceChars().Contains(','));
  // The include set was not given: the engine's default stays.
  TLocaleStringList defaultWords;
  TCharSet defaultSpace, defaultInclude;
  TDataEngine::GetDefaultTextIndexParams(defaultWords, defaultSpace, defaultInclude);
  EXPECT_EQ(cursor->GetIncludeChars(), defaultInclude);
}

// A table made with the engine's default parameters carries them in its
// index file: a chain of data pages starting at slot 31's data root.
TEST_F(TableCreationTest, ANewTableStoresItsDefaultTextIndexParameters) {
  TTableDefs defs = Items();
  ASSERT_EQ(Create("Items", defs), 0);
  // Read while no cursor has the table open, so the bytes are those that the creation left in the
  // file.
  const std::vector<std::uint8_t> file = qv7test::ReadWholeFile(File("Items.idx"));
  // The root pages form an array with 4 bytes per index slot, so the text index's entry lies 4
  // times its slot number from the start. Zero would mean that no parameters were stored.
  const std::int32_t page = LoadLE<std::int32_t>(file.data() + kIndexDataRootPagesOffset + 4 * kTextIndexSlot);
  ASSERT_GT(page, 0);
  auto cursor = Cursor("Items");
  cursor->OpenCursor();
  const std::size_t pageSize = static_cast<std::size_t>(cursor->GetIndexPageSize());
  // Pages are numbered from 1, so page 1 starts at the first page offset and page 3 two page sizes
  // after it.
  const std::size_t at = kIndexFirstPageOffset + (static_cast<std::size_t>(page) - 1) * pageSize;
  ASSERT_LE(at + pageSize, file.size());
  EXPECT_EQ(file[at], 4);  // a data page

  TLocaleStringList stopWords;
  TCharSet space, include;
  TDataEngine::GetDefaultTextIndexParams(stopWords, space, include);
  // Starts behind the page header and moves straight on through the bytes without following the
  // chain, so this check relies on the default parameters fitting into the first page.
  std::size_t p = at + kIndexPageHeaderSize;
  // Reads a little-endian number and moves on by its 4 bytes, so the order of the calls below is
  // the order of the stored layout.
  auto int32 = [&] {
    const std::int32_t value = LoadLE<std::int32_t>(file.data() + p);
    p += 4;
    return value;
  };
  // First comes the number of words; an assertion, since a wrong number would put the reads after
  // it at meaningless places.
  ASSERT_EQ(int32(), 22);
  for (int i = 0; i < stopWords.Count(); ++i) {
    const std::string& word = stopWords.Strings(i);
    // Each word is its length and then its characters without a terminator, so the position moves
    // on by exactly the word's size.
    ASSERT_EQ(int32(), static_cast<std::int32_t>(word.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + p), word.size()), word);
    p += word.size();
  }
  // The space set comes before the include set. Each is stored as its length, 32, and 32 bytes,
  // one bit for each of 256 characters.
  for (const TCharSet* set : {&space, &include}) {
    ASSERT_EQ(int32(), 32);
    EXPECT_EQ(std::vector<std::uint8_t>(file.data() + p, file.data() + p + 32),
              std::vector<std::uint8_t>(set->Bits.data(), set->Bits.data() + 32));
    p += 32;
  }

  // Read back after the reopen, from the chain.
  EXPECT_EQ(cursor->GetTextParamPage(), page);
  EXPECT_EQ(cursor->GetStopWords().Count(), 22);
  EXPECT_EQ(cursor->GetSpaceChars(), space);
  EXPECT_EQ(cursor->GetIncludeChars(), include);
}

// The fault layer goes in before the database, so every file is opened
// through it.
struct TCreationFaultLayer {
  // Declared before the member that installs it, so it exists when it is put in place and is
  // destroyed after it has been taken out again.
  TFaultFileLayer faults;
  TScopedOSFileLayer installed{faults};
};

// Bases are built in the order written and destroyed in reverse. With the layer first, the
// fixture's session and files live entirely within it; swapping the two would open files before
// the layer is there.
class TableCreationFaults : public TCreationFaultLayer, public TableCreationTest {};

// A creation failing at each of its file operations in turn leaves the
// whole table (a failure the engine can do without) or no file of it: a
// seek that fails must not let a header land elsewhere, and files that open
// only for reading when the parameters are stored make no table.
TEST_F(TableCreationFaults, AFailureAtAnyFileOperationLeavesTheWholeTableOrNoFile) {
  // Builds new definitions for each attempt, since creation writes into them and a failed attempt
  // may have done so in part.
  auto make = [&] {
    TTableDefs defs = Items();
    defs.Text({2, 4});
    return Create("Items", defs);
  };
  // A first run without failures counts the calls a creation makes, and that number bounds the
  // loop below.
  const std::uint64_t before = faults.CallCount(OS_CALL_ANY);
  ASSERT_EQ(make(), 0);
  const std::uint64_t calls = faults.CallCount(OS_CALL_ANY) - before;
  // Comes after the count has been taken, so its own calls aren't included, and leaves the name
  // free for the attempts.
  Cursor("Items")->DeleteTable();
  int failures = 0;
  for (std::uint64_t nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(nth);
    faults.FailCall(OS_CALL_ANY, nth);
    const std::uint16_t code = make();
    // Cleared before the checks, whose own file calls must not meet the failure.
    faults.ClearFailures();
    if (code != 0) {
      ++failures;
      EXPECT_FALSE(TableFilesExist("Items")) << "error " << code;
      continue;
    }
    // The creation got by without the failed call. Then the table has to be complete, with its
    // parameters stored, all 22 words included; a table that merely opens isn't enough.
    auto cursor = Cursor("Items");
    cursor->OpenCursor();
    EXPECT_NE(cursor->GetTextParamPage(), 0);
    EXPECT_EQ(cursor->GetStopWords().Count(), 22);
    cursor->CloseCursor(false);
    // Removes the table so that the next attempt starts without one, as the first did, and its
    // calls come in the same order.
    cursor->DeleteTable();
  }
  // Guards against failures being swallowed: if most attempts reported success, either the layer
  // or the error handling would not be doing its part.
  EXPECT_GE(failures, int(calls / 2));
}

// --- Definitions of query results and alterations ------------------------------------

TEST_F(TableCreationTest, AssignedFieldsPlaceCalculatedValuesAfterTheRecord) {
  TTableDefs defs = Items();
  ASSERT_EQ(Create("Items", defs), 0);
  auto cursor = Cursor("Items");
  cursor->OpenCursor();
  const std::int32_t recordSize = cursor->GetRecordSize();
  std::vector<TFieldDefinition> fields = {FieldDef(1, " Code", dtString, 10), FieldDef(2, "Total", dtFloat),
                                          FieldDef(3, "Label", dtString, 5)};
  // A stored field comes with the offset it has in the record, 25 for the first one; the
  // calculated fields below get theirs from the call.
  fields[0].Offset = 25;
  fields[1].Computed = 1;
  fields[2].Computed = 1;
  cursor->AssignFieldDefs(3, fields.data());
  EXPECT_TRUE(cursor->HasCalcFields());
  ASSERT_EQ(cursor->GetFieldCount(), 3);
  EXPECT_EQ(cursor->GetFieldDefinition(1)->Name.View(), "Code");
  EXPECT_EQ(int(cursor->GetFieldDefinition(1)->Offset), 25);  // offsets of stored fields stay
  // Calculated values lie behind the stored record. Total starts at the record size and takes its
  // null byte and 8 more, so Label follows 9 bytes on.
  EXPECT_EQ(int(cursor->GetFieldDefinition(2)->Offset), recordSize);
  EXPECT_EQ(int(cursor->GetFieldDefinition(3)->Offset), recordSize + 9);
  EXPECT_EQ(fields[0].Name.View(), " Code");  // the caller's definitions stay as given

  cursor->SetFieldOrigins();
  const TFieldDefinition& total = *cursor->GetFieldDefinition(2);
  // Origins are formed from the table and the field name, with the field's number and the database
  // path beside them.
  EXPECT_EQ(total.Origin.View(), "Items.Total");
  EXPECT_EQ(int(total.OriginNo), 2);
  EXPECT_EQ(total.OriginDatabase.View(), db.Path());

  // The names differ in case alone, which counts as a duplicate here as it does in creation.
  std::vector<TFieldDefinition> bad = {FieldDef(1, "A", dtInteger), FieldDef(2, "a", dtInteger)};
  EXPECT_EQ(EngineErrorOf([&] { cursor->AssignFieldDefs(2, bad.data()); }), KESTRO_INVALIDFIELDNAME);
  // The set is checked before the old one is replaced, so the cursor still has the three fields
  // from above.
  EXPECT_EQ(cursor->GetFieldCount(), 3);  // a refused set leaves the copies
}

TEST_F(TableCreationTest, RenumberMapsIndexesToFieldPositions) {
  TTableDefs defs;
  defs.Fields = {FieldDef(10, "Code", dtString, 8), FieldDef(20, "Name", dtString, 20), FieldDef(30, "Qty", dtInteger)};
  // Refers to fields by number, not position. After the renumbering {20, 10} has to read {2, 1}
  // and {30, -1} has to read {3, -1}, because the RecordID is no field with a position.
  defs.Secondary(IndexDef("ByName", {20, 10})).Secondary(IndexDef("ByQty", {30, -1}));
  defs.Text({20});
  ASSERT_EQ(Create("Items", defs), 0);
  // Numbers that are not positions pass only an alteration's open.
  auto cursor = Cursor("Items");
  // Must be set before the open, which would otherwise refuse these field numbers.
  cursor->AlterMode = true;
  cursor->OpenCursor();
  cursor->RenumberFieldDefs();
  for (std::int16_t n = 1; n <= 3; ++n) {
    // The numbers exist twice, in the data file and in the cursor's own copies, and both have to
    // change together.
    EXPECT_EQ(int(cursor->DataFile().GetFieldDefinition(n)->FieldNo), n);
    EXPECT_EQ(int(cursor->GetFieldDefinition(n)->FieldNo), n);
  }
  const TIndexDefinition& byName = cursor->IndexFile().GetIndexDefinition(1);
  EXPECT_EQ(int(byName.FieldNumbers[0]), 2);
  EXPECT_EQ(int(byName.FieldNumbers[1]), 1);
  EXPECT_EQ(int(cursor->IndexFile().GetIndexDefinition(2).FieldNumbers[0]), 3);
  EXPECT_EQ(int(cursor->IndexFile().GetIndexDefinition(2).FieldNumbers[1]), kRecordIDFieldNo);
  EXPECT_EQ(int(cursor->IndexFile().GetIndexDefinition(kTextIndexSlot).FieldNumbers[0]), 2);
  cursor->CloseCursor(false);
  // The renumbered table passes the checks of a plain open.
  cursor->AlterMode = false;
  // Proves that the new numbers were written to the files: this open reads them back and applies
  // the checks that the old numbers could not pass.
  cursor->OpenCursor();
  cursor->SelectIndex(1);
  // The first key field of ByName is still Name, so the index refers to the same field under its
  // new number.
  EXPECT_EQ(cursor->Keys().FieldDefinition(0)->Name.View(), "Name");
}

TEST_F(TableCreationTest, FieldAndIndexChangesThatNeedRewriting) {
  TTableDefs defs = Items();
  defs.Secondary(IndexDef("ByName", {2, 3}, false));
  ASSERT_EQ(Create("Items", defs), 0);
  auto cursor = Cursor("Items");
  cursor->OpenCursor();
  const TFieldDefinition& name = *cursor->DataFile().GetFieldDefinition(2);

  // A copy, since the name above refers to the definition that the open cursor holds.
  TFieldDefinition same = name;
  same.Description.Assign("only a description");
  EXPECT_FALSE(TDataCursor::FieldDefChanged(name, same));
  TFieldDefinition lower = name, upper = name;
  lower.MinValue.Assign("abc");
  upper.MinValue.Assign("ABC");
  EXPECT_FALSE(TDataCursor::FieldDefChanged(lower, upper));  // texts compare without case
  // Each change is applied to a new copy, so each one is shown to be enough without the others.
  for (auto change : std::vector<std::function<void(TFieldDefinition&)>>{
           [](TFieldDefinition& d) { d.ValueSize = 30; }, [](TFieldDefinition& d) { d.Required = 1; },
           [](TFieldDefinition& d) { d.CharCase = fcUpperCase; }, [](TFieldDefinition& d) { d.MinValue.Assign("A"); },
           [](TFieldDefinition& d) { d.FieldNo = 7; }}) {
    TFieldDefinition changed = name;
    change(changed);
    EXPECT_TRUE(TDataCursor::FieldDefChanged(name, changed));
  }
  TFieldDefinition quantity = *cursor->DataFile().GetFieldDefinition(3);
  // Type and size stay the same; the change to an auto-increment subtype is enough to count as
  // changed.
  TFieldDefinition autoInc = quantity;
  autoInc.SubType = stAutoInc;
  EXPECT_TRUE(TDataCursor::FieldDefChanged(quantity, autoInc));

  std::vector<TFieldDefinition> newFields;
  for (std::int32_t n = 1; n <= 4; ++n)
    newFields.push_back(*cursor->DataFile().GetFieldDefinition(n));
  const TIndexDefinition& byName = cursor->IndexFile().GetIndexDefinition(1);
  // The same index over unchanged fields is the base case, so the two results that follow are due
  // to the one detail changed in each.
  EXPECT_FALSE(cursor->IndexDefChanged(byName, byName, newFields.data(), 4));
  TIndexDefinition descending = byName;
  // The flag belongs to the second key field. It shows that the comparison goes beyond the first
  // field of the key.
  descending.DescendingFields[1] = 1;
  EXPECT_TRUE(cursor->IndexDefChanged(byName, descending, newFields.data(), 4));
  newFields[2].Required = 1;  // Qty is a key field
  // The index definition is the same on both sides here. A change to a field it covers is enough,
  // because the keys are made from that field.
  EXPECT_TRUE(cursor->IndexDefChanged(byName, byName, newFields.data(), 4));
  // With two new fields the index's field number 3 lies beyond the list, which is an error and not
  // a change.
  EXPECT_EQ(EngineErrorOf([&] { cursor->IndexDefChanged(byName, byName, newFields.data(), 2); }), KESTRO_OUTOFRANGE);
}

}  // namespace
}  // namespace kestro
