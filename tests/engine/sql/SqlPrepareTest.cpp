// Preparation of SQL statements over two small tables: the names, limits
// and messages of select-list binding, the result tables of SELECT shapes
// read back record by record at their byte offsets, the live rule, the
// definitions of CREATE TABLE, CREATE INDEX and ALTER TABLE with their
// limits, and injected file failures while a result table is made.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

using kestro::TDataQuery;

// Little-endian readers of a definition record's bytes.
std::int16_t Int16At(const void* record, std::size_t offset) {
  // The copy through memcpy lets the value start at an odd offset, where a direct 16-bit read
  // would be unaligned. The bytes are taken in the host's order, so the result is little-endian
  // only on a little-endian host.
  std::int16_t value = 0;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof value);
  return value;
}
std::uint16_t UInt16At(const void* record, std::size_t offset) {
  return static_cast<std::uint16_t>(Int16At(record, offset));
}
std::uint8_t ByteAt(const void* record, std::size_t offset) { return static_cast<const std::uint8_t*>(record)[offset]; }
// The text is length-prefixed: the byte at the offset holds the length and the characters follow
// it, with no terminator read. A name at offset 2 therefore has its length at 2 and its first
// character at 3.
std::string TextAt(const void* record, std::size_t offset) {
  const auto* bytes = static_cast<const std::uint8_t*>(record) + offset;
  return std::string(reinterpret_cast<const char*>(bytes + 1), bytes[0]);
}

// "number name type/subtype size.decimals [req] [calc] [h] [<origin#no>]"
// from the offsets of a field record.
std::string DescribeField(const kestro::TFieldDefinition& d) {
  // Reading by byte offset instead of by member ties the expected strings to the stored layout, so
  // a member that moves in the record changes the text and fails the tests.
  std::ostringstream text;
  text << Int16At(&d, 0) << ' ' << TextAt(&d, 2) << ' ' << int(ByteAt(&d, 164)) << '/' << int(ByteAt(&d, 165)) << ' '
       << UInt16At(&d, 166) << '.' << int(ByteAt(&d, 168));
  if (ByteAt(&d, 174))
    text << " req";
  if (ByteAt(&d, 480))
    text << " calc";
  if (ByteAt(&d, 485))
    text << " h";
  // The length byte of the origin name decides. A column without a source column, such as
  // COUNT(*), has a zero there and prints no origin, and its origin number is not read.
  if (ByteAt(&d, 486))
    text << " <" << TextAt(&d, 486) << '#' << Int16At(&d, 587) << '>';
  return text.str();
}

// "'name' u c ci d [text] [field(-),...]" from the offsets of an index record.
std::string DescribeIndex(const kestro::TIndexDefinition& d) {
  std::ostringstream text;
  text << '\'' << TextAt(&d, 0) << "' u" << int(ByteAt(&d, 128)) << " c" << int(ByteAt(&d, 129)) << " ci"
       << int(ByteAt(&d, 127)) << " d" << int(ByteAt(&d, 126));
  if (ByteAt(&d, 515))
    text << " text";
  text << " [";
  // The count limits how many key entries are read. The one-byte direction flags start at 131 and
  // the two-byte field numbers at 259, which leaves room for 128 flags between them.
  const std::uint8_t count = ByteAt(&d, 130);
  for (std::uint8_t i = 0; i < count; ++i) {
    if (i)
      text << ',';
    // RecordID appears as field number -1, so a minus in front belongs to the number while a minus
    // behind marks a descending column: "[2-,-1]" is field 2 descending, then RecordID ascending.
    text << Int16At(&d, 259 + 2 * std::size_t(i));
    if (ByteAt(&d, 131 + std::size_t(i)))
      text << '-';
  }
  text << ']';
  return text.str();
}

std::string Join(const std::vector<std::string>& parts) {
  std::ostringstream text;
  for (std::size_t i = 0; i < parts.size(); ++i)
    text << (i ? " | " : "") << parts[i];
  return text.str();
}

// Gives the tests a fresh pair of tables and a private directory of their own, so that the
// temporary files of a result can be counted. The helpers that describe a result read the
// statement prepared last and need a successful PrepareFully before them.
class SqlPrepareTest : public TSqlTest {
protected:
  // Fields are numbered from 1 in the order given, so K, Name, Amount and Memo are T's 1 to 4.
  // Index 0 is the primary key and ByName is index 1; the expected origins and index numbers below
  // depend on this order. U gets no index of its own.
  void SetUp() override {
    privateDir = db.Path() + "/priv/";
    std::filesystem::create_directory(privateDir);
    // This must come before a statement is prepared, because PrivateFiles looks for temporary
    // results only in this directory.
    db.Session().SetPrivateDir(privateDir);
    // T: primary key K; "ByName" on Name (case-sensitive).
    db.CreateTable("T",
                   MakeFields({{"K", kestro::dtInteger},
                               {"Name", kestro::dtString, 10},
                               {"Amount", kestro::dtInteger},
                               {"Memo", kestro::dtBlob}}),
                   {{"", {1}, true}, {"ByName", {2}, false}});
    db.CreateTable("U", MakeFields({{"A", kestro::dtInteger}, {"B", kestro::dtFloat}}));
  }

  std::vector<std::string> Aliases(const std::string& text) {
    TDataQuery& q = PrepareFully(text);
    std::vector<std::string> names;
    // Only the visible items are read. Hidden helper columns, such as the count behind an AVG,
    // come after them and are checked through ResultFields.
    for (std::size_t i = 0; i < q.VisibleCount(); ++i)
      names.push_back(q.SelectItems[i]->Alias);
    return names;
  }

  // The result table's field and index records as its files hold them.
  std::string ResultFields() {
    kestro::TDataCursor& cursor = *statement->Query()->TargetCursor;
    // The definitions come from the data file and not from the cursor, which can present other
    // fields than the table stores, as a live result does.
    kestro::TDataFile& file = cursor.Table()->DataFile();
    std::vector<std::string> parts;
    for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n)
      parts.push_back(DescribeField(*file.GetFieldDefinition(n)));
    return Join(parts);
  }
  std::string ResultIndexes() {
    kestro::TDataCursor& cursor = *statement->Query()->TargetCursor;
    std::vector<std::string> parts;
    // The loop includes the upper bound because number 0 is the primary index and the secondary
    // ones are numbered from 1.
    for (std::int32_t n = 0; n <= cursor.GetSecondaryIndexCount(); ++n)
      parts.push_back(DescribeIndex(cursor.GetIndexDef(static_cast<std::uint8_t>(n))));
    return Join(parts);
  }

  // The files in the private directory besides its lock file.
  std::size_t PrivateFiles() const {
    // The lock file is left out because it may remain when the results are gone; a count of zero
    // means that no table file is left.
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(privateDir))
      if (entry.path().extension() != ".lck")
        ++count;
    return count;
  }

  // Repeat("K", 3) gives "K, K, K". With a one-letter item, each entry after the first thus moves
  // the text on by three columns, which the error positions rely on.
  static std::string Repeat(const std::string& item, std::size_t count) {
    std::ostringstream text;
    for (std::size_t i = 0; i < count; ++i)
      text << (i ? ", " : "") << item;
    return text.str();
  }

  // Ends in a slash, so a table name can be appended directly.
  std::string privateDir;
};

TEST_F(SqlPrepareTest, ResultColumnsAreNamedUniquely) {
  // Names are held to 60 characters. The 62-character alias loses its leading "ab", so the cut is
  // made at the front. A repeated 60-character alias gives up two characters to make room for
  // "_1": 58 + 2 = 60.
  const std::string alias60(60, 'x');
  const std::string alias62 = "ab" + alias60;
  struct TCase {
    std::string Text;
    std::vector<std::string> Names;
  };
  // Names are compared without regard to case, but keep the case they were written in: "amount"
  // after "Amount" and "Amount_1" becomes "amount_2". RecordID and recordhash get a suffix even at
  // their first use, as names already taken. Unnamed expressions share the base name "Expression",
  // and an explicit alias of that name joins the same numbering.
  const TCase cases[] = {
      {"SELECT Amount, Amount, amount FROM T", {"Amount", "Amount_1", "amount_2"}},
      {"SELECT K AS RecordID, K AS recordhash FROM T", {"RecordID_1", "recordhash_1"}},
      {"SELECT SUM(Amount), SUM(Amount * 2), COUNT(*), AVG(K), MAX(U.A) FROM T, U",
       {"Sum Of Amount", "Sum Of Expr", "Count Of *", "Average Of K", "Max Of A"}},
      {"SELECT 1, 'a' || Name, K + 1 AS Expression FROM T", {"Expression", "Expression_1", "Expression_2"}},
      {"SELECT K AS " + alias60 + ", Amount AS " + alias60 + " FROM T", {alias60, alias60.substr(2) + "_1"}},
      {"SELECT K AS " + alias62 + " FROM T", {alias60}},
      {"SELECT * FROM T", {"K", "Name", "Amount", "Memo"}},
      {"SELECT U.*, T.K, * FROM T, U", {"A", "B", "K", "K_1", "Name", "Amount", "Memo", "A_1", "B_1"}},
      // Stars follow the FROM clause although the RIGHT join turns the tables round.
      {"SELECT * FROM U RIGHT OUTER JOIN T ON U.A = T.K", {"A", "B", "K", "Name", "Amount", "Memo"}},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Aliases(c.Text), c.Names) << c.Text;
}

TEST_F(SqlPrepareTest, ItemsAreTypedWithinTheSizeLimits) {
  TDataQuery& q = PrepareFully("SELECT '', Name FROM T");
  // An empty string constant makes room for 512 characters.
  EXPECT_EQ(q.SelectItems[0]->ResultDataType, kestro::dtString);
  // The item's size is one more than the 512 characters that the field record states.
  EXPECT_EQ(q.SelectItems[0]->ResultSize, 513);
  // The source field number and the table qualifier are what the record's origin "<T.Name#2>"
  // shows; the constant has neither and prints no origin.
  EXPECT_EQ(q.SelectItems[1]->SourceFieldNumber, 2);
  EXPECT_EQ(q.SelectItems[1]->TableQualifier, "T");
  const std::string fields = ResultFields();
  EXPECT_NE(fields.find("1 Expression 1/0 512.0"), std::string::npos) << fields;
  EXPECT_NE(fields.find("2 Name 1/0 10.0 <T.Name#2>"), std::string::npos) << fields;
}

// Positions count from 1. In this table an empty message stands for an index limit error, where
// only the code is compared, and a line of 0 means that the position is not checked.
TEST_F(SqlPrepareTest, BindingErrorsNameTheirTextAndPosition) {
  const std::string limit = "Maximum number of columns (1024) exceeded in SELECT SQL statement";
  struct TCase {
    std::string Text;
    std::string Message;
    std::uint32_t Line;
    std::uint32_t Column;
  };
  // The limits are each passed by one. "SELECT " takes 7 characters, so the 1025th "K" stands at 8
  // + 3 * 1024 = 3080. K, 1022 Amounts and the AVG make 1024 columns, and the hidden count makes
  // 1025; the INTERSECT mark does the same to 1024 Amounts. 128 key columns and RecordID need 129
  // index fields where 128 fit.
  const TCase cases[] = {
      {"SELECT * AS x FROM T", "Invalid use of column correlation name x in SELECT SQL statement", 1, 13},
      {"SELECT z.* FROM T", "Expected column name but instead found z.* in SELECT SQL statement", 1, 8},
      {"SELECT Nope FROM T", "Expected column name but instead found Nope in SELECT SQL statement", 1, 8},
      {"SELECT Name, COUNT(*) FROM T",
       "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in SELECT SQL statement", 1, 14},
      {"SELECT K FROM T WHERE K IN (SELECT A, B FROM U)",
       "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL statement", 1, 39},
      {"SELECT K, Name FROM T UNION SELECT A FROM U",
       "The number of columns in queries involved in a UNION, INTERSECT, or EXCEPT operation must match in SELECT "
       "SQL statement",
       1, 36},
      {"SELECT K, Memo FROM T UNION SELECT K, Memo FROM T",
       "You cannot perform a UNION, INTERSECT, or EXCEPT operation without the ALL clause on queries containing BLOB "
       "columns in SELECT SQL statement",
       1, 11},
      {"SELECT Memo FROM T ORDER BY Memo", "Invalid ORDER BY BLOB column name in SELECT SQL statement", 1, 29},
      {"SELECT Memo FROM T ORDER BY 1", "Invalid ORDER BY BLOB column number in SELECT SQL statement", 1, 29},
      {"SELECT K FROM T ORDER BY 2", "Expected column number but instead found 2 in SELECT SQL statement", 1, 26},
      {"SELECT K, Memo FROM T GROUP BY Memo", "Invalid GROUP BY BLOB column name in SELECT SQL statement", 1, 32},
      {"SELECT DISTINCT K, Memo FROM T", "Invalid DISTINCT BLOB column in SELECT SQL statement", 1, 20},
      {"SELECT COUNT(*) FROM T HAVING COUNT(*) > 1",
       "A GROUP BY clause must exist in order to use the HAVING clause in SELECT SQL statement", 1, 42},
      {"SELECT K, SUM(Amount) FROM T GROUP BY K HAVING AVG(Amount) > 1",
       "Expression in HAVING clause not found in source columns in SELECT SQL statement", 1, 48},
      {"SELECT " + Repeat("K", 1025) + " FROM T", limit, 1, 8 + 3 * 1024},
      // A result without ORDER BY keys on every selected key column and RecordID.
      {"SELECT " + Repeat("K", 128) + " FROM T", "", 0, 0},
      // The hidden count of an AVG and the INTERSECT mark count too.
      {"SELECT K, " + Repeat("Amount", 1022) + ", AVG(Amount) FROM T GROUP BY K", limit, 0, 0},
      {"SELECT " + Repeat("Amount", 1024) + " FROM T INTERSECT ALL SELECT " + Repeat("Amount", 1024) + " FROM T", limit,
       0, 0},
  };
  for (const TCase& c : cases) {
    const std::optional<TSqlError> error = PrepareErrorOf(c.Text);
    ASSERT_TRUE(error) << c.Text.substr(0, 80);
    // The code is chosen by the message: with text it must be a parse error, without text the
    // index limit.
    EXPECT_EQ(error->Code, c.Message.empty() ? kestro::KESTRO_INDEXLIMIT : kestro::KESTRO_SQLPARSE)
        << c.Text.substr(0, 80);
    if (c.Message.empty())
      continue;
    EXPECT_EQ(error->Message, c.Message) << c.Text.substr(0, 80);
    if (c.Line) {
      EXPECT_EQ(error->Line, c.Line) << c.Text.substr(0, 80);
      EXPECT_EQ(error->Column, c.Column) << c.Text.substr(0, 80);
    }
  }
  // UNION ALL of BLOB columns is allowed; 1024 plain columns fit.
  EXPECT_FALSE(PrepareErrorOf("SELECT K, Memo FROM T UNION ALL SELECT K, Memo FROM T"));
  // Amount is not part of T's key, so this result's primary index holds RecordID alone and only
  // the column limit matters.
  EXPECT_FALSE(PrepareErrorOf("SELECT " + Repeat("Amount", 1024) + " FROM T"));
  // 127 key columns and RecordID fill the 128 fields of an index exactly, one fewer than the
  // refused case above.
  EXPECT_FALSE(PrepareErrorOf("SELECT " + Repeat("K", 127) + " FROM T"));
}

// Compares the files of a result table with strings in the format of DescribeField and
// DescribeIndex. The primary index ends in RecordID, which makes rows with equal keys distinct and
// lets the index be unique.
TEST_F(SqlPrepareTest, ResultTablesHaveTheirColumnsAndIndexesRecordByRecord) {
  struct TCase {
    std::string Text;
    std::string Fields;
    std::string Indexes;
  };
  // The columns in front of RecordID come from ORDER BY if there is one, else from GROUP BY, else
  // from the selected key columns of T. Hidden columns are numbered after the visible ones: with
  // three visible items, the helpers of AVG (item 2) and STDDEV (item 3) are fields 4 to 6.
  const TCase cases[] = {
      // Without ORDER BY the primary index follows T's key where it is selected.
      {"SELECT Name, K FROM T", "1 Name 1/0 10.0 <T.Name#2> | 2 K 6/0 0.0 <T.K#1>", "'' u1 c3 ci0 d0 [2,-1]"},
      {"SELECT Name FROM T", "1 Name 1/0 10.0 <T.Name#2>", "'' u1 c3 ci0 d0 [-1]"},
      // Mixed directions: the whole index is not descending; NOCASE carries over.
      {"SELECT K, Name FROM T ORDER BY Name DESC, 1 NOCASE", "1 K 6/0 0.0 <T.K#1> | 2 Name 1/0 10.0 <T.Name#2>",
       "'' u1 c3 ci1 d0 [2-,1,-1]"},
      {"SELECT K, Name FROM T ORDER BY Name DESC, K DESC", "1 K 6/0 0.0 <T.K#1> | 2 Name 1/0 10.0 <T.Name#2>",
       "'' u1 c3 ci0 d1 [2-,1-,-1]"},
      // GROUP BY without ORDER BY: the primary index is the "GroupBy" key made unique.
      {"SELECT Name, SUM(Amount) FROM T GROUP BY Name",
       "1 Name 1/0 10.0 <T.Name#2> | 2 Sum Of Amount 18/0 0.0 <T.Amount#3>",
       "'' u1 c3 ci0 d0 [1,-1] | 'GroupBy' u0 c3 ci0 d0 [1]"},
      {"SELECT Name, COUNT(*) FROM T GROUP BY Name ORDER BY 2 DESC",
       "1 Name 1/0 10.0 <T.Name#2> | 2 Count Of * 6/0 0.0", "'' u1 c3 ci0 d1 [2-,-1] | 'GroupBy' u0 c3 ci0 d0 [1]"},
      // DISTINCT with GROUP BY is a GROUP BY alone.
      {"SELECT DISTINCT Name FROM T", "1 Name 1/0 10.0 <T.Name#2>",
       "'' u1 c3 ci0 d0 [-1] | 'Distinct' u0 c1 ci0 d0 [-2]"},
      {"SELECT DISTINCT Name FROM T GROUP BY Name", "1 Name 1/0 10.0 <T.Name#2>",
       "'' u1 c3 ci0 d0 [1,-1] | 'GroupBy' u0 c3 ci0 d0 [1]"},
      // AVG and STDDEV get hidden counts and a sum named after their own numbers.
      {"SELECT K, AVG(Amount), STDDEV(Amount) FROM T GROUP BY K",
       "1 K 6/0 0.0 <T.K#1> | 2 Average Of Amount 18/0 0.0 <T.Amount#3> | 3 StdDev Of Amount 7/0 0.0 <T.Amount#3> | "
       "4 Sys__Avg__Count2 6/0 0.0 h | 5 Sys__StdDev__Count3 6/0 0.0 h | 6 Sys__StdDev__Sum3 7/0 0.0 h",
       "'' u1 c3 ci0 d0 [1,-1] | 'GroupBy' u0 c3 ci0 d0 [1]"},
      // An aggregate inside an expression adds a hidden item.
      {"SELECT SUM(Amount) / COUNT(*) FROM T",
       "1 Expression 7/0 0.0 | 2 Sum Of Amount 18/0 0.0 h <T.Amount#3> | 3 Count Of * 6/0 0.0 h",
       "'' u1 c3 ci0 d0 [-1]"},
      {"SELECT K FROM T INTERSECT SELECT A FROM U", "1 K 6/0 0.0 <T.K#1> | 2 Sys__Intersect__Mark2 4/0 0.0 h",
       "'' u1 c3 ci0 d0 [1,-1]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TDataQuery& q = PrepareFully(c.Text);
    // Without the second argument of PrepareFully no live result is asked for, so even a plain
    // one-table query must build a table of its own.
    ASSERT_FALSE(q.LiveResult);
    ASSERT_TRUE(q.TargetCursor && q.TargetCursor->IsOpen());
    EXPECT_EQ(ResultFields(), c.Fields);
    EXPECT_EQ(ResultIndexes(), c.Indexes);
    EXPECT_EQ(q.TargetCursor->GetIndexPageSize(), 4096);
    EXPECT_EQ(q.TargetCursor->GetTableDisplayName(), "query (" + q.TargetCursor->GetTableName() + ")");
    // The definition records are freed once the table exists.
    EXPECT_EQ(q.FieldDefinitionCount, 0);
    // The records must therefore be read from the table's file, as ResultFields does, and not from
    // the query.
    EXPECT_FALSE(q.FieldDefinitions[0]);
  }
  // The origin database is the source table's directory.
  PrepareFully("SELECT K FROM T");
  // Offset 591 holds the origin database as length-prefixed text, after the origin's field number
  // at 587.
  EXPECT_EQ(TextAt(statement->Query()->TargetCursor->Table()->DataFile().GetFieldDefinition(1), 591),
            db.Directory().GetPath());
  // Freeing the statement removes its temporary table.
  statement.reset();
  EXPECT_EQ(PrivateFiles(), 0u);
}

TEST_F(SqlPrepareTest, ResultKeysBeyondOneIndexAreRefused) {
  // 127 ORDER BY keys fit with RecordID; more are cut to 127.
  TDataQuery& q = PrepareFully("SELECT K FROM T ORDER BY " + Repeat("K", 200));
  // The repeated K is not merged: 127 copies are kept and RecordID is added, 128 fields in all.
  // The surplus ORDER BY columns are dropped without an error.
  EXPECT_EQ(q.TargetCursor->GetIndexDef(0).FieldCount, 128);
  // A GROUP BY of 128 columns without ORDER BY leaves no room for RecordID.
  const auto error = PrepareErrorOf("SELECT K FROM T GROUP BY " + Repeat("K", 128));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_INDEXLIMIT);
  // The limit of 1024 applies to the written list, before it is cut to 127. One key more is a
  // parse error, while 200 keys above were accepted.
  EXPECT_EQ(PrepareErrorOf("SELECT K FROM T ORDER BY " + Repeat("K", 1025))->Message,
            "Maximum number of ORDER BY columns (1024) exceeded in SELECT SQL statement");
  // Neither the first statement's result nor the refused ones may leave files behind.
  EXPECT_EQ(PrivateFiles(), 0u);
}

TEST_F(SqlPrepareTest, BreakingAnyLiveConditionGivesACannedResult) {
  // A live result: T's own cursor showing exactly the select list, counted
  // by T's shared table as a result cursor.
  TDataQuery& live = PrepareFully("SELECT Name, K + 1 AS Next, K FROM T WHERE K > 0", true);
  ASSERT_TRUE(live.LiveResult);
  EXPECT_TRUE(statement->LiveResult);
  EXPECT_TRUE(live.BorrowedResult);
  kestro::TDataCursor& cursor = *live.TargetCursor;
  // The addresses are compared because a live result borrows the driver table's cursor; a second
  // cursor on T with the same fields would not do.
  EXPECT_EQ(&cursor, live.DriverTable()->Cursor.get());
  ASSERT_EQ(cursor.GetFieldCount(), 3);
  // The cursor's fields now follow the select list, so K is field 3 here although it is T's field
  // 1. The origin still names the real column, and only the expression is marked as calculated.
  EXPECT_EQ(DescribeField(*cursor.GetFieldDefinition(1)), "1 Name 1/0 10.0 <T.Name#2>");
  EXPECT_EQ(DescribeField(*cursor.GetFieldDefinition(2)), "2 Next 6/0 0.0 calc");
  EXPECT_EQ(DescribeField(*cursor.GetFieldDefinition(3)), "3 K 6/0 0.0 <T.K#1>");
  EXPECT_EQ(PrivateFiles(), 0u);
  EXPECT_TRUE(cursor.ResultTable);
  // A count of 1 shows that T is open once, through the borrowed cursor.
  EXPECT_EQ(cursor.Table()->CursorCount(), 1);
  EXPECT_EQ(cursor.GetIndexNumber(), 0);
  // An ORDER BY an index gives stays live and walks that index.
  EXPECT_TRUE(PrepareFully("SELECT Name FROM T ORDER BY Name", true).LiveResult);
  // Index 1 is ByName. The order comes from walking it, so no rows need to be copied or sorted.
  EXPECT_EQ(statement->Query()->OrderByIndexNumber, 1);
  EXPECT_EQ(statement->Query()->TargetCursor->GetIndexNumber(), 1);

  // Every statement here asks for a live result and breaks a condition: INTO, DISTINCT, a second
  // table, grouping, an aggregate, an order no index gives, a direction opposite to the index, a
  // BLOB inside an expression, TOP, UNION or a sub-query. A new condition needs an entry of its
  // own.
  const char* const canned[] = {
      "SELECT Name INTO R FROM T",
      "SELECT DISTINCT Name FROM T",
      "SELECT Name FROM T, U",
      "SELECT Name FROM T GROUP BY Name",
      "SELECT COUNT(*) FROM T",
      "SELECT Name, Amount FROM T ORDER BY Amount",
      "SELECT Name FROM T ORDER BY Name DESC",
      "SELECT Name || Memo FROM T",
      "SELECT Name FROM T TOP 2",
      "SELECT Name FROM T UNION ALL SELECT Name FROM T",
      "SELECT Name FROM T WHERE K IN (SELECT A FROM U)",
  };
  for (const char* text : canned) {
    TDataQuery& q = PrepareFully(text, true);
    EXPECT_FALSE(q.LiveResult) << text;
    // The statement's flag must agree with the query's, since both are set for a live result.
    EXPECT_FALSE(statement->LiveResult) << text;
  }
  // This query could be live, but it was not asked for.
  EXPECT_FALSE(PrepareFully("SELECT Name FROM T").LiveResult);
}

TEST_F(SqlPrepareTest, AnIntoTableIsMadeWhereItsNameSays) {
  PrepareFully("SELECT K, Name INTO R FROM T");
  EXPECT_EQ(statement->Query()->TargetCursor->GetTableName(), "R");
  // Freeing the statement closes the table, so the checks below see only what remains on disk.
  statement.reset();
  // It outlives the statement, in the statement's own database.
  EXPECT_TRUE(std::filesystem::exists(db.File("R.dat")));
  EXPECT_EQ(PrivateFiles(), 0u);
  // R still exists from the first statement. The second INTO must fail instead of replacing it.
  const auto error = PrepareErrorOf("SELECT K INTO R FROM T");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_TABLEEXISTS);
  // A path names the directory.
  PrepareFully("SELECT K INTO \"" + privateDir + "Kept\" FROM T");
  statement.reset();
  EXPECT_TRUE(std::filesystem::exists(privateDir + "Kept.dat"));
}

TEST_F(SqlPrepareTest, SingleAggregatesAreAnsweredFromAnIndex) {
  struct TCase {
    const char* Text;
    bool FromIndex;
    std::uint8_t Index;
  };
  // One aggregate over one table is answered from an index when it is COUNT(*), which uses index
  // 0, or a MIN or MAX of a column that leads an index: K leads index 0 and Name index 1. Amount
  // has no index, and a second table or a second aggregate rules it out.
  const TCase cases[] = {
      {"SELECT COUNT(*) FROM T", true, 0},     {"SELECT MAX(K) FROM T", true, 0},
      {"SELECT MIN(Name) FROM T", true, 1},    {"SELECT MAX(Amount) FROM T", false, 0},
      {"SELECT COUNT(*) FROM T, U", false, 0}, {"SELECT COUNT(*), MAX(K) FROM T", false, 0},
  };
  for (const TCase& c : cases) {
    TDataQuery& q = PrepareFully(c.Text);
    EXPECT_EQ(q.AnswerFromIndex, c.FromIndex) << c.Text;
    // The number is also 0 when no index answers, so it means something only together with
    // AnswerFromIndex.
    EXPECT_EQ(q.AnswerIndexNumber, c.Index) << c.Text;
    // An aggregate without GROUP BY treats all rows as one group, whether or not an index gives
    // the answer.
    EXPECT_TRUE(q.ImplicitGrouping) << c.Text;
  }
}

TEST_F(SqlPrepareTest, HavingBindsToTheSelectedAggregate) {
  TDataQuery& q = PrepareFully("SELECT Name, SUM(Amount) FROM T GROUP BY Name HAVING SUM(Amount) > 10");
  ASSERT_TRUE(q.Having);
  // The aggregate in HAVING is replaced by a reference to the result column that already holds it,
  // here field 2. It is not computed a second time, which is why an aggregate that was not
  // selected is refused.
  const kestro::TExpToken* column = q.Having->Left;
  ASSERT_TRUE(column);
  EXPECT_EQ(column->Kind, kestro::ekColumn);
  EXPECT_EQ(column->FieldNumber, 2);
  EXPECT_EQ(column->ColumnName, "Sum Of Amount");
}

TEST_F(SqlPrepareTest, HavingIsTestedOnAResultRow) {
  TDataQuery& q = PrepareFully("SELECT Name, SUM(Amount) FROM T GROUP BY Name HAVING SUM(Amount) > 10");
  kestro::TDataCursor& result = *q.TargetCursor;
  std::vector<std::uint8_t> row = result.NewRecordBuffer();
  result.InitRecord(row.data());
  // A fresh record has a NULL sum, and a comparison with NULL is not true, so the row is rejected.
  EXPECT_FALSE(q.TestHaving(row.data()));  // NULL
  // 10 lies on the boundary and must fail "> 10"; 11 is the first whole number that passes. The
  // values are 64-bit because the SUM column is filled from eight bytes.
  for (const std::int64_t sum : {std::int64_t{10}, std::int64_t{11}}) {
    result.SetFieldData(2, row.data(), &sum);
    EXPECT_EQ(q.TestHaving(row.data()), sum > 10) << sum;
  }
}

TEST_F(SqlPrepareTest, AggregatesInAnExpressionReadTheirHiddenColumns) {
  TDataQuery& q = PrepareFully("SELECT SUM(Amount) / COUNT(*) FROM T");
  // The expression stays with the visible item 0. Preparation turns its two aggregates into
  // references to hidden fields 2 and 3 of the same result row, so the quotient can be worked out
  // once the row's totals are known.
  kestro::TExpToken& quotient = *q.SelectItems[0]->Expression;
  ASSERT_EQ(quotient.Left->Kind, kestro::ekColumn);
  EXPECT_EQ(quotient.Left->FieldNumber, 2);
  // The reference must not keep the aggregate's argument, as it now reads a stored column.
  EXPECT_TRUE(quotient.Left->Arguments.empty());
  ASSERT_EQ(quotient.Right->Kind, kestro::ekColumn);
  EXPECT_EQ(quotient.Right->FieldNumber, 3);
  kestro::TDataCursor& result = *q.TargetCursor;
  std::vector<std::uint8_t> row = result.NewRecordBuffer();
  result.InitRecord(row.data());
  // The variable widths must match the columns, because SetFieldData receives only a pointer: the
  // sum has 64 bits and the count 32.
  const std::int64_t sum = 10;
  const std::int32_t count = 4;
  result.SetFieldData(2, row.data(), &sum);
  result.SetFieldData(3, row.data(), &count);
  // The evaluation leaves its result in the token itself, from where it is copied below. 10 / 4
  // must give 2.5, so the division of two integers is not cut to 2.
  TDataQuery::EvaluateOnRow(q, row.data(), quotient);
  double value = 0;
  std::memcpy(&value, quotient.Value(), sizeof value);
  EXPECT_DOUBLE_EQ(value, 2.5);
}

TEST_F(SqlPrepareTest, RefreshingTheSourceTablesWritesTheirSection) {
  TDataQuery& q = PrepareFully("SELECT Name FROM T, U x");
  // Switched on after preparation, so that the plan holds just the section that the refresh
  // writes.
  statement->GeneratePlan = true;
  q.RefreshSourceTables();
  const std::vector<std::string> expected = {"Tables Involved",
                                             "---------------",
                                             "",
                                             "T (T) table opened shared, has 0 rows",
                                             "U (x) table opened shared, has 0 rows",
                                             ""};
  // Both lists are joined into one string, with a bar after each line, so that empty lines and the
  // number of lines are compared too.
  std::string plan;
  for (const std::string& line : statement->PlanText())
    plan += line + "|";
  std::string wanted;
  for (const std::string& line : expected)
    wanted += line + "|";
  EXPECT_EQ(plan, wanted);

  // A function table that was never opened cannot be refreshed.
  q.FunctionTables.push_back(std::make_unique<kestro::TSourceTable>(&q));
  try {
    q.RefreshFunctionTables();
    ADD_FAILURE() << "no error";
  } catch (const kestro::EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kestro::KESTRO_SQLEXEC);
    EXPECT_EQ(e.Context().Message, "Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
  }
}

TEST_F(SqlPrepareTest, TheStatementKeepsWhatPreparationDecided) {
  struct TCase {
    const char* Text;
    const char* TableName;
    std::int32_t ParamCount;
    bool SelectAll;
  };
  // TableName is filled for statements that act on one table and stays empty for SELECT and START
  // TRANSACTION. ParamCount counts the question marks, and SelectAll reports the star.
  const TCase cases[] = {
      {"SELECT * FROM T WHERE K = ?", "", 1, true}, {"DELETE FROM U WHERE A > ? AND B < ?", "U", 2, false},
      {"UPDATE T SET Amount = 1", "T", 0, false},   {"EMPTY TABLE U", "U", 0, false},
      {"START TRANSACTION", "", 0, false},
  };
  for (const TCase& c : cases) {
    PrepareFully(c.Text);
    EXPECT_EQ(statement->TableName, c.TableName) << c.Text;
    EXPECT_EQ(statement->ParamCount, c.ParamCount) << c.Text;
    EXPECT_EQ(statement->SelectAll, c.SelectAll) << c.Text;
  }
  // SELECT @@IDENTITY gets one integer column over RecordID.
  PrepareFully("SELECT @@IDENTITY");
  EXPECT_EQ(ResultFields(), "1 Identity 6/0 0.0");
  EXPECT_EQ(ResultIndexes(), "'' u1 c0 ci0 d0 [-1]");
}

// ---------------------------------------------------------------------------
// Table definitions

class SqlDefinitionTest : public SqlPrepareTest {
protected:
  // Unlike ResultFields this reads the definitions held by the query. A prepared CREATE or ALTER
  // keeps them, while a SELECT frees them once its result table exists.
  std::string Fields() const {
    const TDataQuery& q = *statement->Query();
    std::vector<std::string> parts;
    for (std::int16_t i = 0; i < q.FieldDefinitionCount; ++i)
      parts.push_back(DescribeField(*q.FieldDefinitions[static_cast<std::size_t>(i)]));
    return Join(parts);
  }
  std::string Indexes() const {
    const TDataQuery& q = *statement->Query();
    std::vector<std::string> parts;
    // The count leaves out slot 0, so the upper bound is included. An empty slot prints "-", which
    // keeps the position of the others visible.
    for (std::size_t i = 0; i <= q.IndexDefinitionCount; ++i)
      parts.push_back(q.IndexDefinitions[i] ? DescribeIndex(*q.IndexDefinitions[i]) : "-");
    // Slot 31 is set apart for the text index and lies outside the counted range, so it is printed
    // with its number.
    if (q.IndexDefinitions[31])
      parts.push_back("31 " + DescribeIndex(*q.IndexDefinitions[31]));
    return Join(parts);
  }
  // Whether T can be opened exclusively (nothing else holds it).
  bool TableFree(const std::string& name) {
    auto cursor = db.NewCursor(name);
    // Must be set before the open, which is when the exclusive hold is requested. The cursor is
    // released on return, so the check itself does not keep the table. Any engine error counts as
    // not free, a missing table included.
    cursor->Exclusive = true;
    try {
      cursor->OpenCursor();
    } catch (const kestro::EKESTROEngineError&) {
      return false;
    }
    return true;
  }
};

TEST_F(SqlDefinitionTest, CreateTableFillsFieldAndIndexRecords) {
  PrepareFully(
      "CREATE TABLE N (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', c DECIMAL(10,2) DESCRIPTION 'money', "
      "TEXT INDEX (b))");
  // DECIMAL(10,2) keeps only its decimals: the size is 0 and the precision of 10 does not appear
  // in the record.
  EXPECT_EQ(Fields(), "1 a 6/0 0.0 | 2 b 1/0 20.0 req | 3 c 8/0 0.2");
  // Offset 378 holds the default value and offset 63 the description, both as length-prefixed
  // text.
  EXPECT_EQ(TextAt(statement->Query()->FieldDefinitions[1].get(), 378), "x");
  EXPECT_EQ(TextAt(statement->Query()->FieldDefinitions[2].get(), 63), "money");
  // Without a PRIMARY KEY clause, slot 0 gets a unique index on RecordID alone. The text index
  // goes to slot 31 and lists field 2.
  EXPECT_EQ(Indexes(), "'' u1 c0 ci0 d0 [-1] | 31 'Sys Text' u0 c3 ci0 d0 text [2]");
  EXPECT_EQ(statement->TableName, "N");

  // A UNIQUE column before the PRIMARY KEY clause takes slot 0.
  PrepareFully("CREATE TABLE N (a INTEGER UNIQUE, b INTEGER, PRIMARY KEY (b DESC, RecordID))");
  // Slots are given out in the order of the text, and a UNIQUE column names its index after
  // itself. The primary key is marked descending although RecordID ascends, so RecordID has no say
  // in the index's direction.
  EXPECT_EQ(Indexes(), "'a' u1 c0 ci0 d0 [1] | '' u0 c0 ci0 d1 [2-,-1] | 31 '' u0 c0 ci0 d0 []");

  EXPECT_EQ(PrepareErrorOf("CREATE TABLE N (a INTEGER, PRIMARY KEY (z))")->Message,
            "Expected column name but instead found z in CREATE TABLE SQL statement");
}

TEST_F(SqlDefinitionTest, DefinitionsBeyondTheSlotsAreRefused) {
  // Column lists "c1 INTEGER, c2 INTEGER, ..." with an option after each.
  const auto columnList = [](int count, const char* type) {
    std::string text;
    for (int i = 1; i <= count; ++i)
      text.append(i > 1 ? ", c" : "c").append(std::to_string(i)).append(type);
    return text;
  };
  const std::string columns = columnList(1025, " INTEGER");
  auto error = PrepareErrorOf("CREATE TABLE N (" + columns + ")");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_FLDLIMIT);
  EXPECT_EQ(error->TableName, "N");

  // Each UNIQUE column takes an index slot, and 40 of them are more than a table has.
  const std::string unique = columnList(40, " INTEGER UNIQUE");
  error = PrepareErrorOf("CREATE TABLE N (" + unique + ")");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_INDEXLIMIT);

  error = PrepareErrorOf("CREATE TABLE N (c1 INTEGER, c2 INTEGER, PRIMARY KEY (" + Repeat("c2", 129) + "))");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_INDEXLIMIT);
  error = PrepareErrorOf("CREATE INDEX i ON T (" + Repeat("K", 129) + ")");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_INDEXLIMIT);
  // The refused CREATE INDEX had to look at T, and it must have let go of it again.
  EXPECT_TRUE(TableFree("T"));

  // A table of 1024 columns takes no more.
  std::vector<kestro::TFieldDefinition> wide;
  for (int i = 1; i <= 1024; ++i) {
    kestro::TFieldDefinition d{};
    d.FieldNo = static_cast<std::int16_t>(i);
    d.Name.Assign(std::string("c").append(std::to_string(i)));
    d.DataType = kestro::dtSmallInt;
    // Sets ValueSize from the type. It has to run before the offsets are laid out, because they
    // add up these sizes.
    kestro::SetFieldValueSize(d);
    wide.push_back(d);
  }
  std::uint16_t offset = kestro::kRecordFieldsOffset;
  for (auto& d : wide) {
    d.Offset = offset;
    // Each field takes one byte besides its value, so the next one starts at offset + 1 +
    // ValueSize. Without that byte the fields would overlap.
    offset = static_cast<std::uint16_t>(offset + 1 + d.ValueSize);
  }
  db.CreateTable("W", wide);
  error = PrepareErrorOf("ALTER TABLE W ADD extra INTEGER");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_FLDLIMIT);
  EXPECT_EQ(error->TableName, "W");
  EXPECT_TRUE(TableFree("W"));
  // Every one of the table's fields is kept, the 1024th too.
  EXPECT_FALSE(PrepareErrorOf("ALTER TABLE W DROP c1, ADD extra INTEGER"));
  EXPECT_EQ(statement->Query()->FieldDefinitionCount, 1024);
  // With c1 gone the others move up one place, so c1024 is at index 1022. The new column follows
  // at 1023 with number 1025, as the freed number 1 is not given out again.
  EXPECT_EQ(statement->Query()->FieldDefinitions[1022]->Name.View(), "c1024");
  EXPECT_EQ(statement->Query()->FieldDefinitions[1023]->FieldNo, 1025);
}

TEST_F(SqlDefinitionTest, AlterTableAppliesItsChangesInOrder) {
  // U starts as A, B. The first ADD gives c, A, B; position 9 lies past the end, so d is appended;
  // dropping A leaves c, B, d; and e goes last. The numbers 3, 4 and 5 are given out in the order
  // of the ADDs.
  PrepareFully("ALTER TABLE U ADD c INTEGER AT 1, ADD d INTEGER AT 9, DROP A, ADD e INTEGER");
  EXPECT_TRUE(statement->Query()->AlterNeeded);
  // New numbers continue above every existing one, also after a drop.
  EXPECT_EQ(Fields(), "3 c 6/0 0.0 | 2 B 7/0 0.0 | 4 d 6/0 0.0 | 5 e 6/0 0.0");
  EXPECT_TRUE(TableFree("U"));

  PrepareFully("ALTER TABLE U REDEFINE B Weight SMALLINT AT 5");
  // A redefined column keeps its number 2 under its new name and type, and position 5 is cut to
  // the last place. A and B are both there again because preparing the earlier ALTER did not
  // change the table.
  EXPECT_EQ(Fields(), "1 A 6/0 0.0 | 2 Weight 5/0 0.0");

  const auto atZero = PrepareErrorOf("ALTER TABLE U ADD c INTEGER AT 0");
  ASSERT_TRUE(atZero);
  EXPECT_EQ(atZero->Message, "AT column position must be greater than or equal to 1 in ALTER TABLE SQL statement");
  // The position is that of the number 0, the 32nd character of the statement, not that of AT.
  EXPECT_EQ(atZero->Column, 32u);
  // Column names are compared without case, so "a" collides with the existing "A".
  EXPECT_EQ(PrepareErrorOf("ALTER TABLE U ADD a INTEGER")->Message,
            "Duplicate a column not allowed in ALTER TABLE SQL statement");
  EXPECT_TRUE(TableFree("U"));
  // The conditions turn both changes into nothing instead of errors, and the fields come out as
  // they were.
  PrepareFully("ALTER TABLE U ADD IF NOT EXISTS a INTEGER, DROP IF EXISTS z");
  EXPECT_EQ(Fields(), "1 A 6/0 0.0 | 2 B 7/0 0.0");

  // T has its own primary key: ADD needs a DROP before it.
  const auto error = PrepareErrorOf("ALTER TABLE T ADD PRIMARY KEY (Name)");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message,
            "Cannot REDEFINE an existing primary index using the ADD keyword in ALTER TABLE SQL statement");
  // Column 15 is the word ADD, after the 14 characters of "ALTER TABLE T ".
  EXPECT_EQ(error->Column, 15u);
  EXPECT_TRUE(TableFree("T"));
  PrepareFully("ALTER TABLE T DROP PRIMARY KEY, ADD PRIMARY KEY (Name)");
  // The first 22 characters cover slot 0 and the separator behind it; the separator shows that
  // another index, T's ByName, still follows.
  EXPECT_EQ(Indexes().substr(0, 22), "'' u0 c0 ci0 d0 [2] | ");
  PrepareFully("ALTER TABLE U ADD PRIMARY KEY (A)");
  // U was made without a primary key, so here ADD needs no DROP before it.
  EXPECT_EQ(Indexes().substr(0, 20), "'' u0 c0 ci0 d0 [1] ");

  // IF EXISTS on a missing table prepares nothing.
  PrepareFully("ALTER TABLE IF EXISTS Missing ADD c INTEGER");
  EXPECT_EQ(statement->Query()->FieldDefinitionCount, 0);
  // The cursor object exists but was not opened, so code that follows must test IsOpen and not
  // just the pointer.
  EXPECT_FALSE(statement->Query()->TargetCursor->IsOpen());
}

TEST_F(SqlDefinitionTest, CreateIndexResolvesTheTablesColumns) {
  PrepareFully("CREATE UNIQUE NOCASE INDEX ByBoth ON T (Name DESC, RecordID)");
  // CREATE INDEX places its single definition in slot 0 of the query, whatever number the table
  // will give it. NOCASE sets ci1, and the one named column being descending sets d1.
  EXPECT_EQ(Indexes(), "'ByBoth' u1 c0 ci1 d1 [2-,-1]");
  // T is opened to resolve the column names but must not stay open after preparation, and the same
  // holds after the failure below.
  EXPECT_TRUE(TableFree("T"));
  EXPECT_EQ(PrepareErrorOf("CREATE INDEX i ON T (Nope)")->Message,
            "Expected column name but instead found Nope in CREATE INDEX SQL statement");
  EXPECT_TRUE(TableFree("T"));
}

// ---------------------------------------------------------------------------
// Failures while a result table is made

TEST_F(SqlPrepareTest, AFailedFileOperationLeavesNoResultFiles) {
  // Grouping by one column and ordering by another gives the result both a primary and a "GroupBy"
  // index, so failures can strike while either is made.
  const std::string text = "SELECT Name, SUM(Amount) FROM T GROUP BY Name ORDER BY 2";
  // Every file operation but the directory's locks, whose failures the
  // lock file's own tests cover.
  const std::uint32_t mask = kestro::OS_CALL_ANY & ~(kestro::OS_CALL_LOCK | kestro::OS_CALL_UNLOCK);
  kestro::TFaultFileLayer faults;
  // Declared after the layer it installs, so it is destroyed first and the layer is not in use
  // when it goes away.
  kestro::TScopedOSFileLayer installed(faults);
  // This first run is not counted. File calls that happen only once are then over, and the count
  // taken from the second run fits the runs in the loop.
  PrepareFully(text);
  statement.reset();
  ASSERT_EQ(PrivateFiles(), 0u);
  const std::uint64_t before = faults.CallCount(mask);
  PrepareFully(text);
  const std::uint64_t calls = faults.CallCount(mask) - before;
  statement.reset();
  ASSERT_GT(calls, 3u);
  std::size_t failures = 0;
  for (std::uint64_t n = 1; n <= calls; ++n) {
    // Numbers count from 1 and start at this point, so pass n lets n - 1 matching calls succeed
    // and fails the next.
    faults.FailCall(mask, n);
    bool failed = false;
    try {
      PrepareFully(text);
    } catch (const kestro::EKESTROEngineError&) {
      failed = true;
    }
    // Has to come before the statement is freed, so that the clean-up below runs on a working file
    // layer.
    faults.ClearFailures();
    if (failed) {
      ++failures;
      // Checked before the statement is freed: the failed preparation itself must have removed its
      // files.
      EXPECT_EQ(PrivateFiles(), 0u) << "call " << n;
    } else {
      // A failure that did not surface as an error is accepted only if the result table is open
      // and usable.
      EXPECT_TRUE(statement->Query()->TargetCursor->IsOpen()) << "call " << n;
    }
    statement.reset();
    EXPECT_EQ(PrivateFiles(), 0u) << "call " << n;
  }
  // Guards against a loop that passes because errors are swallowed: with 10 calls, at least 6 must
  // be reported.
  EXPECT_GT(failures, calls / 2);
}

}  // namespace
}  // namespace qv7test
