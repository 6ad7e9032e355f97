// Delimited text in and out of a table: the exported bytes pinned (quotes
// doubled, NULL as nothing, CR LF, the header line), a round trip of every
// field type under given formats and separator, the import's refusals with
// their exact texts, line and column (also past the first 64 KB piece), a
// last line without CR LF, short lines, header lines and progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/NumericHelpers.h"
#include "tests/engine/core/maintenance/TransferTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

// Kinds row K1 with a value in every field.
std::vector<std::uint8_t> FullKindsRecord(TDataCursor& cursor) {
  std::vector<std::uint8_t> r = cursor.NewRecordBuffer();
  cursor.InitRecord(r.data());
  // 29 February makes the date check a leap day as well. The encoded day number is used twice, for
  // the date field and as the base of the time stamp below.
  std::int32_t day = 0;
  TryEncodeDayNumber(2024, 2, 29, day);
  const std::uint16_t flag = 1;
  const std::int16_t small = -123;
  const std::int32_t integer = 2000000000;
  const double real = 1234.5;
  std::uint8_t money[kBcdSize] = {};
  // The amount counts ten-thousandths, so 123400 is 12.34, which the export test expects as 12,34
  // with its comma separator.
  CurrencyToBcd(2, money, 123400);
  // Milliseconds since midnight: 13:05:07 is 47107 seconds, so 47107000.
  const std::int32_t clock = (13 * 3600 + 5 * 60 + 7) * 1000;
  // A time stamp is one double counting milliseconds, whole days first and the time of day added
  // on top.
  const double stamp = double(day) * kMSecsPerDay + clock;
  const std::uint16_t count = 65535;
  // Beyond the 32-bit range, so a conversion through a 32-bit integer on the way out or back would
  // show.
  const std::int64_t large = -9000000000;
  cursor.SetFieldData(kKCode, r.data(), "K1");
  cursor.SetFieldData(kKDate, r.data(), &day);
  cursor.SetFieldData(kKFlag, r.data(), &flag);
  cursor.SetFieldData(kKSmall, r.data(), &small);
  cursor.SetFieldData(kKInt, r.data(), &integer);
  cursor.SetFieldData(kKFloat, r.data(), &real);
  cursor.SetFieldData(kKMoney, r.data(), money);
  cursor.SetFieldData(kKBytes, r.data(), "abcd");
  cursor.SetFieldData(kKTime, r.data(), &clock);
  cursor.SetFieldData(kKStamp, r.data(), &stamp);
  cursor.SetFieldData(kKWord, r.data(), &count);
  cursor.SetFieldData(kKLarge, r.data(), &large);
  cursor.SetFieldData(kKVar, r.data(), "wxyz");
  // The BLOB is opened on the record buffer before it is written; 9 is the length of the text
  // without its terminator.
  cursor.OpenBlob(kKMemo, r.data(), bmReadWrite);
  cursor.PutBlob(kKMemo, r.data(), 0, "memo text", 9, false);
  return r;
}

class TextTransferTest : public ::testing::Test {
protected:
  TextTransferTest() { db.CreateTable("Kinds", KindsFields(), KindsIndexes()); }

  // The cursor comes back already open. The name parameter lets the round trip open a second table
  // with the same fields.
  std::unique_ptr<TDataCursor> OpenKinds(const char* name = "Kinds") {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    return cursor;
  }

  // Imports Text (written to a file) into Items with its five fields.
  std::int32_t ImportItems(TDataCursor& cursor, const std::string& text, TTextFileFormat format = {}) {
    WriteBytes(db.File("in.txt"), text);
    // With a header line the field list goes in empty, so the names in the file choose the fields.
    // Without one, the values are matched to the table's fields by position.
    return cursor.ImportTable(db.File("in.txt"),
                              format.Headers ? std::vector<const TFieldDefinition*>{} : AllFields(cursor), format);
  }

  TItemsDatabase db;
};

TEST_F(TextTransferTest, ExportWritesQuotedStringsEmptyNullsAndCrLfLines) {
  auto cursor = db.Open();
  AppendItem(*cursor, {"A1", "say \"hi\"", 5});
  AppendItem(*cursor, {"B2", "", 7});
  // This record is built by hand because it also needs a Note; the two before it leave that field
  // NULL, which shows as the trailing comma of their lines.
  std::vector<std::uint8_t> r = ItemRecord(*cursor, {"C3", "x,y", 0});
  cursor->SetFieldData(kItemNote, r.data(), "n");
  cursor->AppendRecord(r.data());

  TTextFileFormat format;
  format.Headers = true;
  EXPECT_EQ(cursor->ExportTable(db.File("out.txt"), AllFields(*cursor), format), 3);
  // Strings stand in quotes and numbers do not. The empty name of B2 comes out as nothing between
  // its commas, not as a pair of quotes.
  EXPECT_EQ(ReadBytes(db.File("out.txt")),
            "Code,ID,Name,Qty,Note\r\n"
            "\"A1\",1,\"say \"\"hi\"\"\",5,\r\n"
            "\"B2\",2,,7,\r\n"
            "\"C3\",3,\"x,y\",0,\"n\"\r\n");

  // A chosen list of fields, no header, another delimiter.
  format = {};
  format.Delimiter = '\t';
  // The columns follow the order of the list, not of the table: Qty comes before Code.
  EXPECT_EQ(cursor->ExportTable(db.File("out.txt"),
                                {cursor->GetFieldDefinition(kItemQty), cursor->GetFieldDefinition(kItemCode)}, format),
            3);
  EXPECT_EQ(ReadBytes(db.File("out.txt")), "5\t\"A1\"\r\n7\t\"B2\"\r\n0\t\"C3\"\r\n");

  EXPECT_EQ(EngineMessageOf([&] { cursor->ExportTable(db.File("out.txt"), {}, format); }),
            "KESTRO Engine Error # 11310 An error occurred during the export from the table 'Items' - "
            "No fields specified for export data");
}

TEST_F(TextTransferTest, EveryTypeRoundTripsWithGivenFormatsAndSeparator) {
  auto source = OpenKinds();
  std::vector<std::uint8_t> full = FullKindsRecord(*source);
  source->AppendRecord(full.data());
  std::vector<std::uint8_t> empty = source->NewRecordBuffer();
  source->InitRecord(empty.data());
  source->SetFieldData(kKCode, empty.data(), "K2");
  source->AppendRecord(empty.data());

  TTextFileFormat format;
  // The delimiter has to differ from the decimal separator set below: with a comma for both,
  // 1234,5 would read as two values.
  format.Delimiter = ';';
  format.DateFormat = "dd/mm/yyyy";
  format.TimeFormat = "hh:nn:ss";
  format.DecimalSeparator = ',';
  format.Headers = true;
  ASSERT_EQ(source->ExportTable(db.File("kinds.txt"), AllFields(*source), format), 2);
  const std::string text = ReadBytes(db.File("kinds.txt"));
  // Memo keeps its column and its header name, but its value stays empty even for K1. Raw and Var
  // are written without quotes, unlike Code. K2 has only its key, so 13 delimiters follow it for
  // the 14 fields.
  EXPECT_EQ(text,
            "Code;Day;Memo;Flag;Small;Int;Real;Money;Raw;Clock;Stamp;Count;Large;Var\r\n"
            "\"K1\";29/02/2024;;True;-123;2000000000;1234,5;12,34;abcd;13:05:07;29/02/2024 13:05:07;65535;"
            "-9000000000;wxyz\r\n"
            "\"K2\";;;;;;;;;;;;;\r\n");

  db.CreateTable("Copy", KindsFields(), KindsIndexes());
  auto copy = OpenKinds("Copy");
  EXPECT_EQ(copy->ImportTable(db.File("kinds.txt"), {}, format), 2);
  // Every value is back but the BLOB, whose text is not exported.
  std::vector<std::string> expected = Rows(*source);
  ASSERT_EQ(expected.size(), 2u);
  // 14 is the length of "blob:memo text". If the dump of the source no longer held that text, find
  // would give npos and replace would throw, so the test cannot pass by accident.
  expected[0].replace(expected[0].find("blob:memo text"), 14, "<null>");
  EXPECT_EQ(Rows(*copy), expected);
  ASSERT_EQ(copy->ExportTable(db.File("again.txt"), AllFields(*copy), format), 2);
  // Exporting the copy must give the same bytes again, which checks the imported values through
  // the formats as well as through the row dump.
  EXPECT_EQ(ReadBytes(db.File("again.txt")), text);
}

TEST_F(TextTransferTest, ImportTakesShortLinesSkippedColumnsAndALastLineWithoutCrLf) {
  auto cursor = db.Open();
  // Code, (skipped), Name, Qty; a short line leaves the rest NULL; the
  // last line has no CR LF.
  std::vector<const TFieldDefinition*> fields = {cursor->GetFieldDefinition(kItemCode), nullptr,
                                                 cursor->GetFieldDefinition(kItemName),
                                                 cursor->GetFieldDefinition(kItemQty)};
  // Single quotes work like double ones, a doubled quote standing for one. The blank line makes no
  // record, hence 3 from four lines, and the blanks around B are dropped.
  WriteBytes(db.File("in.txt"), "A,99,'it''s',3\r\n\r\n  B ,,,\r\n\"C\",7,\"q\"\"uote\",9");
  EXPECT_EQ(cursor->ImportTable(db.File("in.txt"), fields, {}), 3);
  EXPECT_EQ(Walk(*cursor), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(Walk(*cursor, kItemName), (std::vector<std::string>{"it's", "<null>", "q\"uote"}));
  EXPECT_EQ(Walk(*cursor, kItemQty), (std::vector<std::string>{"3", "-1", "9"}));
  // The second column (99 and 7) goes to the null entry of the list and is thrown away, so the IDs
  // are numbered by the table.
  EXPECT_EQ(Walk(*cursor, kItemID), (std::vector<std::string>{"1", "2", "3"})) << "AutoInc given";

  // A header line picks the fields by name, in its own order.
  TTextFileFormat format;
  format.Headers = true;
  // Header names match without regard to case: qty and CODE find Qty and Code.
  EXPECT_EQ(ImportItems(*cursor, "qty,CODE\r\n5,D\r\n", format), 1);
  EXPECT_EQ(Walk(*cursor, kItemQty).back(), "5");
  EXPECT_EQ(cursor->GetRecordCount(), 4) << "the cursor is resynced";
}

// One failing import and what it must leave behind. Line and Column are compared only for
// KESTRO_IMPORTERROR; the cases with other codes hold 0 there.
struct TImportRefusal {
  const char* Label;
  std::string Text;
  bool Headers;
  std::uint16_t Code;
  std::string Message;  // after "KESTRO Engine Error # <code> "
  std::uint32_t Line;
  std::uint32_t Column;
  std::int32_t Imported;  // records that stay
};

TEST_F(TextTransferTest, ImportRefusalsGiveTheirTextLineAndColumn) {
  const std::string prefix = "An error occurred during the import into the table 'Items' - ";
  // Longer than one piece of 65536 bytes, so the line cannot end within it; the error is expected
  // at column 65537, one past the piece.
  const std::string longLine(70000, 'x');
  const TImportRefusal cases[] = {
      {"too many values", "A,1,n,2,x\r\nB,2,n,3,x,extra\r\n", false, KESTRO_IMPORTERROR,
       prefix + "Invalid number of fields in import data", 2, 11, 1},
      {"unconvertible", "A,1,n,2\r\n\r\nB,2,n,  12x ,o\r\n", false, KESTRO_IMPORTERROR,
       prefix + "Invalid expression 12x  found  in import data", 3, 9, 1},
      {"unterminated quote", "'abc\r\n", false, KESTRO_IMPORTERROR,
       prefix + "Expected ' but instead found 'ab in import data", 1, 1, 0},
      {"bare line feed", "A,1\nB,2\r\n", false, KESTRO_IMPORTERROR, prefix + "Missing \r in import data", 1, 4, 0},
      {"line beyond a piece", "A,1\r\n" + longLine + "\r\n", false, KESTRO_IMPORTERROR,
       prefix + "Invalid expression  found  in import data", 2, 65537, 1},
      {"header without names", ",,\r\nA\r\n", true, KESTRO_IMPORTERROR, prefix + "No fields specified in import data",
       1, 4, 0},
      {"header with a stranger", "Code,Price\r\nA,1\r\n", true, KESTRO_OUTOFRANGE,
       "Invalid field number or name 'Price' specified for the table 'Items'", 0, 0, 0},
      {"duplicate key", "A\r\nA\r\n", false, KESTRO_KEYVIOL,
       "Duplicate key found in the index 'Primary' of the table 'Items'", 0, 0, 1},
  };
  for (const TImportRefusal& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case gets its own database; otherwise records kept from one case would add to the next
    // count and could collide on the key.
    TItemsDatabase fresh;
    auto cursor = fresh.Open();
    WriteBytes(fresh.File("in.txt"), c.Text);
    TTextFileFormat format;
    format.Headers = c.Headers;
    try {
      cursor->ImportTable(fresh.File("in.txt"), c.Headers ? std::vector<const TFieldDefinition*>{} : AllFields(*cursor),
                          format);
      ADD_FAILURE() << "imported";
    } catch (const EKESTROEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code);
      EXPECT_EQ(std::string(e.what()), "KESTRO Engine Error # " + std::to_string(c.Code) + " " + c.Message);
      if (c.Code == KESTRO_IMPORTERROR) {
        EXPECT_EQ(e.Context().Line, c.Line);
        EXPECT_EQ(e.Context().Column, c.Column);
        EXPECT_EQ(e.Context().TableName, "Items");
      }
    }
    // A failed import does not take back the records before the bad line: in "duplicate key" the
    // first A remains.
    EXPECT_EQ(cursor->GetRecordCount(), c.Imported) << "appended records stay; the cursor is resynced";
  }

  auto cursor = db.Open();
  EXPECT_EQ(EngineMessageOf([&] { cursor->ImportTable(db.File("missing.txt"), AllFields(*cursor), {}); }),
            "KESTRO Engine Error # 11010 Table or backup file '" + db.File("missing.txt") + "' does not exist");
  WriteBytes(db.File("in.txt"), "A\r\n");
  // An empty field list is accepted only together with a header line; here Headers is false, so
  // nothing names the fields.
  EXPECT_EQ(EngineMessageOf([&] { cursor->ImportTable(db.File("in.txt"), {}, {}); }),
            "KESTRO Engine Error # 11309 " + prefix + "No fields specified in import data");
}

TEST_F(TextTransferTest, LinesCountOnAcrossPiecesOfTheFile) {
  // 3,000 lines of 30 bytes: the error sits in the second 64 KB piece.
  std::string text;
  // Each line takes 33 to 37 bytes, so the 3000 together end between 99000 and 111000 bytes, past
  // the first 65536 and before the second piece ends. The numbered codes keep the keys distinct.
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "\"K%05d\",%d,\"%-16s\",%d\r\n", i, i + 1, "n", i % 100);
    text += line;
  }
  text += "\"bad\",1,\"n\",zz\r\n";
  auto cursor = db.Open();
  try {
    ImportItems(*cursor, text);
    ADD_FAILURE() << "imported";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.Context().Line, 3001u);
    // The column counts from the start of the line, not of the piece: zz follows 12 characters.
    EXPECT_EQ(e.Context().Column, 13u);
  }
  EXPECT_EQ(cursor->GetRecordCount(), 3000);
  cursor->SetIndexName("ByName");
  // All the names are the same padded "n", so walking by this index also shows that records with
  // equal names are all there.
  EXPECT_EQ(Walk(*cursor).size(), 3000u);
}

TEST_F(TextTransferTest, ProgressComesInStepsAndAnEmptyFileReportsOneHundred) {
  auto cursor = db.Open();
  db.Session().SetProgressSteps(4);  // every 25 percent
  std::vector<std::int32_t> reports;
  cursor->SetProgressCallback(nullptr, [&](void*, std::int32_t percent) {
    reports.push_back(percent);
    return true;
  });
  TTextFileFormat format;
  format.ProgressWanted = true;
  EXPECT_EQ(ImportItems(*cursor, "", format), 0);
  EXPECT_EQ(reports, std::vector<std::int32_t>{100});

  // Four pieces: 64 KB of 200 000 bytes at a time.
  std::string text;
  // Lines grow from 47 to 50 bytes with the digits of the ID, so the loop stops after 4023 lines,
  // at 200043 bytes. That fills three pieces and a little of a fourth.
  for (int i = 0; text.size() < 200000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "\"K%05d\",%d,\"%-30s\",1\r\n", i, i + 1, "n");
    text += line;
  }
  reports.clear();
  const std::int32_t imported = ImportItems(*cursor, text, format);
  EXPECT_GT(imported, 4000);
  ASSERT_GE(reports.size(), 3u);
  // The last gap is left out because the closing 100 may come sooner than a full step: a piece is
  // nearly 33 percent of the file, so three of them already reach about 98.
  for (std::size_t i = 1; i + 1 < reports.size(); ++i)
    EXPECT_GE(reports[i] - reports[i - 1], 25) << "steps of the session";
  EXPECT_EQ(reports.back(), 100);

  reports.clear();
  EXPECT_EQ(cursor->ExportTable(db.File("out.txt"), AllFields(*cursor), format), imported);
  // The export lands exactly on the quarters, while the import moves on in whole pieces and is
  // held only to the minimum gap.
  EXPECT_EQ(reports, (std::vector<std::int32_t>{25, 50, 75, 100}));
}

}  // namespace
}  // namespace kestro
