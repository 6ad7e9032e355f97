// Statements of all 20 kinds parsed into their query trees, checked field by
// field: kinds and flags, select items, source tables with numbers,
// databases, aliases and positions, joins, set branches, targets and values,
// commit clauses, options with their Given flags, column and index
// definitions.
#include <functional>

#include "engine/library/text/DataTypes.h"
#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

using kestro::TDataQuery;

// One row of the table-driven parse test: a statement, the kind expected of it, and the check run
// on its tree once it has parsed. The database name comes in as an argument because it belongs to
// the fixture's directory and is not known when this constant table is built.
struct TParseCase {
  const char* Text;
  std::uint8_t Kind;
  // It returns void, so the ASSERT_ macros may be used inside. A fatal failure leaves only this
  // check, and the loop goes on to the next case.
  std::function<void(const TDataQuery&, const std::string& database)> Check;
};

// Compares one source table with its expected number, names and position. The index counts from 0
// but the table number from 1. The column is 1-based and marks the first character of the table
// name, or its opening quote: in "DELETE FROM t, u AS v" the twelve characters before t put it at
// 13, and u follows at 16. The database is not compared here, so cases that care assert it
// themselves.
void ExpectTable(const TDataQuery& q, std::size_t index, std::uint16_t number, const std::string& name,
                 const std::string& alias, std::int32_t column) {
  // Stops before an out-of-range index is used below. It returns from this helper only; the
  // calling check continues.
  ASSERT_LT(index, q.SourceTables.size());
  const kestro::TSourceTable& t = *q.SourceTables[index];
  EXPECT_EQ(t.Number, number);
  EXPECT_EQ(t.TableName, name);
  EXPECT_EQ(t.Alias, alias);
  EXPECT_EQ(t.Line, 1);
  EXPECT_EQ(t.Column, column);
}

// Adjacent string pieces are joined with nothing between them, so a piece must carry the blank
// that separates its last word from the next piece. Inserting or removing a character ahead of a
// table name or constraint shifts the columns expected in that case.
const TParseCase kCases[] =
    {
        {"SELECT DISTINCT c.Name AS CustName, COUNT(*), SUM(Amount) + 1 Total, a b, UPPER(a) "
         "FROM Customer c INNER JOIN Orders o ON c.ID = o.CustID LEFT OUTER JOIN Lines AS l ON l.OrderID = o.ID "
         "WHERE o.Amount > ? GROUP BY c.Name, 2 HAVING COUNT(*) > 1 ORDER BY 1 DESC, c.Name NOCASE TOP 5 "
         "NOJOINOPTIMIZE JOINOPTIMIZECOSTS",
         kestro::skSelect,
         [](const TDataQuery& q, const std::string& database) {
  EXPECT_TRUE(q.Distinct);
  ASSERT_EQ(q.SelectItems.size(), 5u);
  const auto& name = *q.SelectItems[0];
  EXPECT_EQ(name.ColumnName, "Name");
  EXPECT_EQ(name.TableQualifier, "c");
  EXPECT_EQ(name.Alias, "CustName");
  EXPECT_FALSE(name.AliasImplicit);
  EXPECT_FALSE(name.Computed);
  // The item text is the source text of the whole item, alias clause included.
  EXPECT_EQ(name.ItemText, "c.Name AS CustName");
  const auto& count = *q.SelectItems[1];
  // An aggregate standing alone is recorded on the item itself through its kind and argument, so
  // it does not count as computed. The star of COUNT(*) is kept as the column name.
  EXPECT_EQ(count.AggregateKind, kestro::akCount);
  EXPECT_EQ(count.ColumnName, "*");
  EXPECT_EQ(count.Alias, "");
  // No alias was written, so the alias stays empty and is flagged as implicit.
  EXPECT_TRUE(count.AliasImplicit);
  EXPECT_FALSE(count.Computed);
  EXPECT_EQ(count.ItemText, "COUNT(*)");
  const auto& total = *q.SelectItems[2];
  // An aggregate inside a larger expression is handled differently from a lone one: the item is
  // computed, its own aggregate kind stays akNone, and the aggregate moves to a hidden item.
  EXPECT_TRUE(total.Computed);
  EXPECT_TRUE(total.AggregateInExpression);
  EXPECT_EQ(total.AggregateKind, kestro::akNone);
  EXPECT_EQ(total.Alias, "Total");
  EXPECT_EQ(total.ItemText, "SUM(Amount) + 1 Total");
  // Only SUM(Amount) out of "SUM(Amount) + 1" becomes hidden. The COUNT(*) in the select list and
  // the one in HAVING add nothing to this list.
  ASSERT_EQ(q.HiddenAggregates.size(), 1u);
  const auto& hidden = *q.HiddenAggregates[0];
  EXPECT_TRUE(hidden.Hidden);
  EXPECT_EQ(hidden.AggregateKind, kestro::akSum);
  EXPECT_EQ(hidden.ColumnName, "Amount");
  EXPECT_EQ(hidden.ItemText, "SUM(Amount)");
  ASSERT_TRUE(hidden.Expression);
  EXPECT_NE(hidden.Expression.get(), total.Expression->Left);  // a copy of the call
  EXPECT_FALSE(hidden.Computed);
  // The call left in the visible expression is linked to the hidden item by its Source, which is
  // how the two halves stay connected.
  EXPECT_EQ(total.Expression->Left->Source, &hidden);
  EXPECT_EQ(q.SelectItems[3]->ColumnName, "a");
  // A second word after a column is its alias even without AS.
  EXPECT_EQ(q.SelectItems[3]->Alias, "b");
  EXPECT_EQ(q.SelectItems[3]->ItemText, "a b");
  EXPECT_TRUE(q.SelectItems[4]->Computed);
  EXPECT_EQ(q.SelectItems[4]->ItemText, "UPPER(a)");
  EXPECT_TRUE(q.HasComputedColumns);
  EXPECT_TRUE(q.HasAggregateExpressions);
  EXPECT_FALSE(q.SelectAll);

  // Select list and FROM take up 88 characters, so Customer starts at column 89. The same count
  // gives 111 for Orders and 155 for Lines.
  ExpectTable(q, 0, 1, "Customer", "c", 89);
  ExpectTable(q, 1, 2, "Orders", "o", 111);
  ExpectTable(q, 2, 3, "Lines", "l", 155);
  EXPECT_EQ(q.SourceTables[0]->DatabaseName, database);
  EXPECT_TRUE(q.HasJoins);
  // Three tables give two join expressions. Each points at the table it brings in, so entry 0
  // belongs to table 1 and entry 1 to table 2.
  ASSERT_EQ(q.JoinExpressions.size(), 2u);
  EXPECT_EQ(q.JoinExpressions[0]->JoinType, kestro::jtInner);
  EXPECT_EQ(q.JoinExpressions[0]->Table, q.SourceTables[1].get());
  EXPECT_EQ(q.JoinExpressions[1]->JoinType, kestro::jtLeftOuter);
  EXPECT_EQ(q.JoinExpressions[1]->Table, q.SourceTables[2].get());
  ASSERT_TRUE(q.JoinExpressions[1]->Condition);

  EXPECT_TRUE(q.HasWhere);
  ASSERT_TRUE(q.Where);
  ASSERT_EQ(q.GroupByItems.size(), 2u);
  EXPECT_EQ(q.GroupByItems[0]->ColumnName, "Name");
  EXPECT_EQ(q.GroupByItems[0]->TableQualifier, "c");
  // A numeric GROUP BY entry is kept as a select-list position rather than a column name.
  EXPECT_EQ(q.GroupByItems[1]->ColumnNumber, 2);
  EXPECT_TRUE(q.HasGroupBy);
  EXPECT_TRUE(q.HasHaving && q.HavingGiven);
  ASSERT_EQ(q.OrderByItems.size(), 2u);
  EXPECT_EQ(q.OrderByItems[0]->ColumnNumber, 1);
  EXPECT_TRUE(q.OrderByItems[0]->Descending);
  // The trailing NOCASE is not part of the item's text; it is recorded once on the query.
  EXPECT_EQ(q.OrderByItems[1]->ItemText, "c.Name");
  EXPECT_FALSE(q.OrderByItems[1]->Descending);
  EXPECT_TRUE(q.HasOrderBy && q.OrderByNoCase);
  EXPECT_FALSE(q.ImplicitOrderBy);
  EXPECT_EQ(q.TopCount, 5);
  // The two optimizer options are separate flags, so one does not clear the other.
  EXPECT_TRUE(q.NoJoinOptimize && q.JoinOptimizeCosts);
  EXPECT_FALSE(q.LocaleGiven);
         }},
        {"select * from t;", kestro::skSelect,
         [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.SelectAll);
  // The star still produces a select item, so the list is not empty even when SelectAll is set.
  EXPECT_EQ(q.SelectItems[0]->Alias, "");
  EXPECT_FALSE(q.HasJoins);
  // The terminating semicolon belongs to the statement text.
  EXPECT_EQ(q.StatementText, "select * from t;");
         }},
                 // FULL directly after a table is its correlation name.
    {"SELECT *, a FROM t FULL", kestro::skSelect,
     [](const TDataQuery& q, const std::string&) {
  // SelectAll holds for a lone star only; with another item beside it the flag stays off.
  EXPECT_FALSE(q.SelectAll);
  ExpectTable(q, 0, 1, "t", "FULL", 18);
     }},
    {"SELECT a FROM t UNION ALL SELECT b FROM u INTERSECT SELECT c FROM v EXCEPT DISTINCT SELECT d FROM w "
     "ORDER BY 1 LOCALE CODE 0 ENCRYPTED WITH 'pw'",
     kestro::skSelect,
     [](const TDataQuery& q, const std::string&) {
  // Branches form a flat list on the first SELECT, in written order, and each carries the code of
  // the operator before it: UNION ALL is 2, INTERSECT 3, EXCEPT DISTINCT 5.
  ASSERT_EQ(q.SetBranches.size(), 3u);
  EXPECT_EQ(q.SetBranches[0]->SetOperation, 2);
  EXPECT_EQ(q.SetBranches[1]->SetOperation, 3);
  EXPECT_EQ(q.SetBranches[2]->SetOperation, 5);
  // A branch's text stops before the next set operator.
  EXPECT_EQ(q.SetBranches[0]->StatementText, "SELECT b FROM u");
  EXPECT_EQ(q.SetBranches[0]->Parent, &q);
  EXPECT_TRUE(q.SetBranches[0]->RequestLive);
  EXPECT_EQ(q.SetBranches[2]->SelectItems[0]->ColumnName, "d");
  // ORDER BY written after the last branch applies to the combined result, so it lands on the
  // first SELECT and not on the branch it follows.
  EXPECT_FALSE(q.SetBranches[2]->HasOrderBy);
  EXPECT_TRUE(q.HasOrderBy);
  EXPECT_EQ(q.OrderByItems.size(), 1u);
  EXPECT_TRUE(q.LocaleGiven);
  EXPECT_EQ(q.LocaleId, 0);
  EXPECT_TRUE(q.Encrypted && q.EncryptedGiven);
  EXPECT_EQ(q.Password, "pw");
  // Tables named in the branches stay in the branches; only t is counted here.
  EXPECT_EQ(q.SourceTables.size(), 1u);
     }},
    {"(SELECT a FROM t) UNION (SELECT b FROM u)", kestro::skSelect,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.Parenthesized);
  ASSERT_EQ(q.SetBranches.size(), 1u);
  EXPECT_TRUE(q.SetBranches[0]->Parenthesized);
  // UNION without ALL has code 1.
  EXPECT_EQ(q.SetBranches[0]->SetOperation, 1);
  // The statement starts at the word after the parenthesis.
  EXPECT_EQ(q.StatementText, "SELECT a FROM t) UNION (SELECT b FROM u)");
  // The branch text likewise skips its opening parenthesis but runs on through the closing one.
  EXPECT_EQ(q.SetBranches[0]->StatementText, "SELECT b FROM u)");
     }},
    {"SELECT a FROM (t INNER JOIN u ON t.x = u.x) RIGHT JOIN \"Memory\\v\" ON v.y = t.y, \"/data/co/w.dat\" z",
     kestro::skSelect,
     [](const TDataQuery& q, const std::string& database) {
  // Tables are collected left to right through parentheses, joins and commas alike, giving t, u, v
  // and w the numbers 1 to 4.
  ASSERT_EQ(q.SourceTables.size(), 4u);
  ExpectTable(q, 1, 2, "u", "u", 29);
  EXPECT_EQ(q.SourceTables[1]->DatabaseName, database);
  // For a quoted name the column is that of the opening quote. The path in front is split off as
  // the database and the .dat ending of the last table is dropped.
  ExpectTable(q, 2, 3, "v", "v", 56);
  EXPECT_EQ(q.SourceTables[2]->DatabaseName, "Memory");
  ExpectTable(q, 3, 4, "w", "z", 81);
  EXPECT_EQ(q.SourceTables[3]->DatabaseName, "/data/co");
  EXPECT_EQ(q.JoinExpressions[1]->JoinType, kestro::jtRightOuter);
     }},
    {"SELECT a FROM t LOCALE \"ANSI Standard\" ENCRYPTED WITH 'x' JOINOPTIMIZECOSTS", kestro::skSelect,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.LocaleGiven);
  // The locale name gives the same id, 0, as LOCALE CODE 0 in the set-operation case above.
  EXPECT_EQ(q.LocaleId, 0);
  EXPECT_TRUE(q.Encrypted);
  EXPECT_TRUE(q.JoinOptimizeCosts);
  EXPECT_FALSE(q.NoJoinOptimize);
     }},
    {"SELECT @@IDENTITY", kestro::skSelect,
     [](const TDataQuery& q, const std::string&) {
  // This form has neither select items nor a FROM clause; the flag is all that marks it.
  EXPECT_TRUE(q.SelectIdentity);
  EXPECT_TRUE(q.SelectItems.empty());
     }},
    {"SELECT Name INTO \"Memory\\Result\" FROM t", kestro::skSelect,
     [](const TDataQuery& q, const std::string&) { EXPECT_EQ(q.TargetTable, "Memory\\Result"); }},
    {"INSERT INTO t VALUES (1, 'a') COMMIT INTERVAL 100 FLUSH", kestro::skInsert,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.RequestLive);
  ExpectTable(q, 0, 1, "t", "t", 13);
  // Without a column list a single star entry stands for all columns, so the number of fields need
  // not equal the number of values.
  ASSERT_EQ(q.UpdateFields.size(), 1u);
  EXPECT_EQ(q.UpdateFields[0]->ColumnName, "*");
  ASSERT_EQ(q.UpdateValues.size(), 2u);
  // Values keep their source text, so a string constant still has its quotes.
  EXPECT_EQ(q.UpdateValues[0]->ItemText, "1");
  EXPECT_EQ(q.UpdateValues[1]->ItemText, "'a'");
  EXPECT_TRUE(q.CommitIntervalGiven);
  EXPECT_EQ(q.CommitInterval, 100);
  EXPECT_TRUE(q.CommitFlush);
     }},
    {"INSERT INTO t AS x EXCLUSIVE (a, x.b) SELECT p, q FROM u COMMIT FLUSH", kestro::skInsert,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_EQ(q.SourceTables[0]->Alias, "x");
  EXPECT_TRUE(q.SourceTables[0]->Exclusive);
  ASSERT_EQ(q.UpdateFields.size(), 2u);
  EXPECT_EQ(q.UpdateFields[1]->ColumnName, "b");
  EXPECT_EQ(q.UpdateFields[1]->TableQualifier, "x");
  // With a SELECT as the source the value list stays empty and the rows come from a sub-query,
  // told apart from an IN sub-select by its role.
  EXPECT_TRUE(q.UpdateValues.empty());
  ASSERT_EQ(q.SubQueries.size(), 1u);
  const TDataQuery& source = *q.SubQueries[0];
  EXPECT_EQ(source.Role, kestro::kRoleInsertSource);
  EXPECT_EQ(source.StatementKind, kestro::skSelect);
  EXPECT_TRUE(source.RequestLive);
  EXPECT_EQ(source.SelectItems.size(), 2u);
  // COMMIT is not the source table's correlation name.
  EXPECT_EQ(source.SourceTables[0]->Alias, "u");
  // The commit clause belongs to the INSERT even though it is written after the inner SELECT.
  EXPECT_TRUE(q.CommitFlush);
  EXPECT_FALSE(q.CommitIntervalGiven);
     }},
    {"INSERT INTO t (SELECT * FROM u)", kestro::skInsert,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_EQ(q.UpdateFields[0]->ColumnName, "*");
  ASSERT_EQ(q.SubQueries.size(), 1u);
  EXPECT_TRUE(q.SubQueries[0]->SelectAll);
     }},
    {"UPDATE t x SET a = b + 1, x.c = ? FROM t x INNER JOIN u ON x.k = u.k WHERE c = ? COMMIT INTERVAL 10 "
     "NOJOINOPTIMIZE",
     kestro::skUpdate,
     [](const TDataQuery& q, const std::string&) {
  // The target t x is repeated in FROM but gives only one entry, which keeps its position after
  // UPDATE (column 8). The joined table u is therefore number 2.
  ASSERT_EQ(q.SourceTables.size(), 2u);
  ExpectTable(q, 0, 1, "t", "x", 8);
  ExpectTable(q, 1, 2, "u", "u", 55);
  ASSERT_EQ(q.UpdateFields.size(), 2u);
  EXPECT_EQ(q.UpdateFields[0]->ColumnName, "a");
  EXPECT_EQ(q.UpdateFields[1]->TableQualifier, "x");
  // Fields and values run in parallel: entry 0 pairs a with b + 1, entry 1 pairs x.c with the
  // parameter.
  ASSERT_EQ(q.UpdateValues.size(), 2u);
  EXPECT_EQ(q.UpdateValues[0]->ItemText, "b + 1");
  EXPECT_EQ(q.UpdateValues[1]->ItemText, "?");
  EXPECT_EQ(q.JoinExpressions.size(), 1u);
  EXPECT_TRUE(q.HasJoins && q.HasWhere);
  EXPECT_EQ(q.CommitInterval, 10);
  EXPECT_FALSE(q.CommitFlush);
  EXPECT_TRUE(q.NoJoinOptimize);
     }},
    {"DELETE FROM t, u AS v WHERE t.a = v.a COMMIT FLUSH JOINOPTIMIZECOSTS", kestro::skDelete,
     [](const TDataQuery& q, const std::string&) {
  ExpectTable(q, 0, 1, "t", "t", 13);
  ExpectTable(q, 1, 2, "u", "v", 16);
  // A comma between tables sets HasJoins just as JOIN does.
  EXPECT_TRUE(q.HasJoins && q.HasWhere && q.CommitFlush && q.JoinOptimizeCosts);
     }},
    {"CREATE TABLE IF NOT EXISTS t (a INTEGER NOT NULL PRIMARY KEY, b VARCHAR(20) DESCRIPTION 'Bee' NULLABLE "
     "UNIQUE DEFAULT 'x' MIN -5 MAXIMUM +9 CHARCASE UPPER COMPRESS 3, c DECIMAL(10,2), d CHAR(10), e BYTES(16), "
     "TEXT INDEX (b) STOP WORDS 'a ' + 'the' SPACE CHARS ' -' INCLUDE CHARS #120 + 'y' DESCRIPTION 'Tab' INDEX "
     "PAGE SIZE 8192 BLOB BLOCK SIZE 1024 LOCALE CODE 0 ENCRYPTED WITH '' USER MAJOR VERSION 3 USER MINOR "
     "VERSION 14 LAST AUTOINC 7)",
     kestro::skCreateTable,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.IfNotExists);
  EXPECT_EQ(q.TargetTable, "t");
  // Five columns are counted; the TEXT INDEX clause in the same parentheses is not one of them.
  ASSERT_EQ(q.CreateFields.size(), 5u);
  const auto& a = *q.CreateFields[0];
  EXPECT_EQ(a.Name, "a");
  EXPECT_EQ(a.DataType, kestro::dtInteger);
  EXPECT_TRUE(a.Required && a.RequiredGiven);
  const auto& b = *q.CreateFields[1];
  EXPECT_EQ(b.DataType, kestro::dtString);
  EXPECT_EQ(b.Size, 20);
  EXPECT_EQ(b.Description, "Bee");
  // NULLABLE counts as given while leaving Required off, which separates it from a column that
  // says nothing about nulls.
  EXPECT_TRUE(b.DescriptionGiven && b.RequiredGiven && !b.Required);
  EXPECT_EQ(b.Default, "x");
  // Bounds are held as text with the sign as written, not as numbers.
  EXPECT_EQ(b.Minimum, "-5");
  EXPECT_EQ(b.Maximum, "+9");
  EXPECT_TRUE(b.DefaultGiven && b.MinimumGiven && b.MaximumGiven);
  // CHARCASE UPPER is stored as 2.
  EXPECT_EQ(b.CharCase, 2);
  EXPECT_TRUE(b.CharCaseGiven);
  EXPECT_EQ(b.Compression, 3);
  // DECIMAL(10,2) maps to the BCD type, with the second number as its scale.
  EXPECT_EQ(q.CreateFields[2]->DataType, kestro::dtBCD);
  EXPECT_EQ(q.CreateFields[2]->Scale, 2);
  EXPECT_EQ(q.CreateFields[3]->Size, 10);
  // CHAR has the sub-type for fixed length, which sets it apart from VARCHAR.
  EXPECT_EQ(q.CreateFields[3]->SubType, kestro::stFixedChar);
  EXPECT_EQ(q.CreateFields[4]->DataType, kestro::dtBytes);
  EXPECT_EQ(q.CreateFields[4]->Size, 16);
  // The column keys: an unnamed primary key and a unique index named b.
  ASSERT_EQ(q.CreateIndexes.size(), 2u);
  EXPECT_EQ(q.CreateIndexes[0]->Name, "");
  EXPECT_EQ(q.CreateIndexes[0]->Fields[0]->ColumnName, "a");
  EXPECT_EQ(q.CreateIndexes[1]->Name, "b");
  EXPECT_TRUE(q.CreateIndexes[1]->Unique);
  ASSERT_TRUE(q.TextIndex);
  EXPECT_EQ(q.TextIndex->Fields[0]->ColumnName, "b");
  // The pieces joined by + form one string, "a the", which is then split into words. The blank
  // inside 'a ' is what separates the two.
  EXPECT_EQ(q.StopWords, (std::vector<std::string>{"a", "the"}));
  EXPECT_TRUE(q.StopWordsGiven && q.SpaceCharsGiven && q.IncludeCharsGiven);
  kestro::TCharSet space;
  space.Include(' ');
  space.Include('-');
  EXPECT_TRUE(q.SpaceChars == space);
  kestro::TCharSet include;
  // A # with a number is a character code, so #120 is x, and joined with 'y' it gives the set of x
  // and y.
  include.Include('x');
  include.Include('y');
  EXPECT_TRUE(q.IncludeChars == include);
  EXPECT_EQ(q.Description, "Tab");
  EXPECT_EQ(q.IndexPageSize, 8192);
  EXPECT_EQ(q.BlobBlockSize, 1024);
  EXPECT_TRUE(q.IndexPageSizeGiven && q.BlobBlockSizeGiven && q.LocaleGiven && q.DescriptionGiven);
  EXPECT_TRUE(q.EncryptedGiven);
  EXPECT_FALSE(q.Encrypted);  // an empty password
  EXPECT_EQ(q.UserMajorVersion, 3);
  EXPECT_EQ(q.UserMinorVersion, 14);
  EXPECT_TRUE(q.UserMajorGiven && q.UserMinorGiven);
  EXPECT_EQ(q.LastAutoInc, 7);
  EXPECT_TRUE(q.AlterNeeded);
     }},
    {"CREATE TABLE t (a INTEGER, b VARCHAR(20) NOT NULL DEFAULT 'x', CONSTRAINT pk UNIQUE NOCASE PRIMARY KEY "
     "(a DESC, b) COMPRESS FULL DESCRIPTION 'x' INDEX PAGE SIZE 8192)",
     kestro::skCreateTable,
     [](const TDataQuery& q, const std::string&) {
  ASSERT_EQ(q.CreateFields.size(), 2u);
  ASSERT_EQ(q.CreateIndexes.size(), 1u);
  const auto& key = *q.CreateIndexes[0];
  // The constraint name pk is dropped: a primary key has no name, however it was written.
  EXPECT_EQ(key.Name, "");
  EXPECT_TRUE(key.Unique && key.NoCase);
  EXPECT_EQ(key.Compression, kestro::icFull);
  EXPECT_EQ(key.Line, 1);
  // The key's position is that of the word CONSTRAINT, which follows 63 characters of text.
  EXPECT_EQ(key.Column, 64);
  ASSERT_EQ(key.Fields.size(), 2u);
  EXPECT_TRUE(key.Fields[0]->Descending);
  EXPECT_EQ(key.Fields[1]->ColumnName, "b");
  EXPECT_FALSE(q.TextIndex);
  EXPECT_FALSE(q.UserMajorGiven || q.LocaleGiven || q.EncryptedGiven);
  EXPECT_EQ(q.IndexPageSize, 8192);
  // Options left out keep their defaults, here a block size of 512 and -1 for the last
  // autoincrement value, while their Given flags stay off.
  EXPECT_EQ(q.BlobBlockSize, 512);
  EXPECT_EQ(q.LastAutoInc, -1);
     }},
    {"ALTER TABLE IF EXISTS t ADD c INTEGER AT 2, DROP d, REDEFINE e f VARCHAR(10) DEFAULT 'z', ADD PRIMARY KEY "
     "(c), DROP CONSTRAINT k PRIMARY KEY, ADD COLUMN IF NOT EXISTS g DATE USER MAJOR VERSION 2 NOBACKUP",
     kestro::skAlterTable,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.IfExists);
  // Column changes of every sort share one list in written order, marked as add, drop or redefine.
  // Key changes go to the index list, so the ADD COLUMN after them is entry 3.
  ASSERT_EQ(q.CreateFields.size(), 4u);
  EXPECT_TRUE(q.CreateFields[0]->IsAdd);
  EXPECT_EQ(q.CreateFields[0]->Position, 2);
  EXPECT_TRUE(q.CreateFields[1]->IsDrop);
  EXPECT_EQ(q.CreateFields[1]->Name, "d");
  const auto& e = *q.CreateFields[2];
  EXPECT_TRUE(e.IsRedefine);
  EXPECT_EQ(e.Name, "e");
  // REDEFINE takes the old name first and the new name second.
  EXPECT_EQ(e.NewName, "f");
  EXPECT_EQ(e.DataType, kestro::dtString);
  EXPECT_EQ(e.Size, 10);
  EXPECT_EQ(e.Default, "z");
  EXPECT_TRUE(q.CreateFields[3]->IfNotExists);
  EXPECT_EQ(q.CreateFields[3]->DataType, kestro::dtDate);
  ASSERT_EQ(q.CreateIndexes.size(), 2u);
  EXPECT_TRUE(q.CreateIndexes[0]->IsAdd);
  EXPECT_TRUE(q.CreateIndexes[1]->IsDrop);
  EXPECT_TRUE(q.AlterNeeded && q.NoBackup && q.UserMajorGiven);
  EXPECT_EQ(q.UserMajorVersion, 2);
     }},
    {"EMPTY TABLE IF EXISTS \"Memory\\t\"", kestro::skEmptyTable,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.IfExists);
  // The target stays as written, path included, unlike a source table, whose name is split into
  // title and database.
  EXPECT_EQ(q.TargetTable, "Memory\\t");
     }},
    {"OPTIMIZE TABLE t ON ByName NOBACKUP", kestro::skOptimizeTable,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_EQ(q.IndexName, "ByName");
  EXPECT_TRUE(q.NoBackup);
     }},
    {"EXPORT TABLE t EXCLUSIVE TO \"out file.txt\" DELIMITER ';' WITH HEADERS COLUMNS (a, [b c]) DATE 'dd/mm/yyyy' "
     "TIME 'hh:mm' DECIMAL ','",
     kestro::skExportTable,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_TRUE(q.ExclusiveTransfer);
  EXPECT_EQ(q.FileName, "out file.txt");
  EXPECT_EQ(q.Delimiter, ';');
  EXPECT_TRUE(q.WithHeaders);
  ASSERT_TRUE(q.TransferColumns);
  // Brackets quote a name, so [b c] is one column containing a blank.
  EXPECT_EQ(*q.TransferColumns, (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(q.DateFormat, "dd/mm/yyyy");
  EXPECT_EQ(q.TimeFormat, "hh:mm");
  EXPECT_EQ(q.DecimalSeparator, ',');
     }},
    {"IMPORT TABLE t FROM [in.txt]", kestro::skImportTable,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_EQ(q.FileName, "in.txt");
  // Without a COLUMNS clause the column list is absent rather than empty. The assertions below fix
  // the defaults used when an option is left out.
  EXPECT_FALSE(q.ExclusiveTransfer || q.WithHeaders || q.TransferColumns);
  EXPECT_EQ(q.Delimiter, ',');
  EXPECT_EQ(q.DateFormat, "yyyy-mm-dd");
  EXPECT_EQ(q.TimeFormat, "hh:mm:ss.zzz ampm");
  EXPECT_EQ(q.DecimalSeparator, '.');
     }},
    {"VERIFY TABLE t", kestro::skVerifyTable,
     [](const TDataQuery& q, const std::string&) { EXPECT_EQ(q.TargetTable, "t"); }},
    {"REPAIR TABLE t FORCEINDEXREBUILD", kestro::skRepairTable,
     [](const TDataQuery& q, const std::string&) { EXPECT_TRUE(q.ForceIndexRebuild); }},
    {"upgrade table t;", kestro::skUpgradeTable,
     [](const TDataQuery& q, const std::string&) { EXPECT_EQ(q.TargetTable, "t"); }},
    {"DROP TABLE IF EXISTS t", kestro::skDropTable,
     [](const TDataQuery& q, const std::string&) { EXPECT_TRUE(q.IfExists); }},
    {"RENAME TABLE t TO u", kestro::skRenameTable,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_EQ(q.TargetTable, "t");
  EXPECT_EQ(q.NewTableName, "u");
     }},
    {"CREATE UNIQUE NOCASE INDEX IF NOT EXISTS i ON t (a DESC, b ASC) COMPRESS DUPBYTE", kestro::skCreateIndex,
     [](const TDataQuery& q, const std::string&) {
  // UNIQUE and NOCASE are recorded on the query and again on its single index definition.
  EXPECT_TRUE(q.UniqueIndex && q.NoCaseIndex && q.IfNotExists);
  EXPECT_EQ(q.TargetTable, "t");
  ASSERT_EQ(q.CreateIndexes.size(), 1u);
  const auto& index = *q.CreateIndexes[0];
  EXPECT_EQ(index.Name, "i");
  EXPECT_TRUE(index.Unique && index.NoCase);
  EXPECT_EQ(index.Compression, kestro::icDuplicateByte);
  ASSERT_EQ(index.Fields.size(), 2u);
  EXPECT_TRUE(index.Fields[0]->Descending);
  EXPECT_FALSE(index.Fields[1]->Descending);
     }},
    {"CREATE NOCASE UNIQUE INDEX i ON t (a)", kestro::skCreateIndex,
     [](const TDataQuery& q, const std::string&) {
  // The two words are accepted in either order.
  EXPECT_TRUE(q.CreateIndexes[0]->Unique && q.CreateIndexes[0]->NoCase);
     }},
    {"CREATE INDEX i ON t (a) COMPRESS TRAILBYTE", kestro::skCreateIndex,
     [](const TDataQuery& q, const std::string&) {
  EXPECT_FALSE(q.CreateIndexes[0]->Unique || q.CreateIndexes[0]->NoCase);
  EXPECT_EQ(q.CreateIndexes[0]->Compression, kestro::icTrailingByte);
     }},
    {"DROP INDEX t.ByName", kestro::skDropIndex,
     [](const TDataQuery& q, const std::string&) {
  // The part before the dot is the table, the part after it the index; with no dot the index name
  // stays empty.
  EXPECT_EQ(q.TargetTable, "t");
  EXPECT_EQ(q.IndexName, "ByName");
     }},
    {"DROP INDEX t", kestro::skDropIndex, [](const TDataQuery& q, const std::string&) { EXPECT_EQ(q.IndexName, ""); }},
    {"START TRANSACTION WITH t, \"u\", Memory\\v", kestro::skStartTransaction,
     [](const TDataQuery& q, const std::string&) {
  ASSERT_TRUE(q.TransactionTables);
  // Quotes around a name are removed, but a path in front of it is kept. Without a WITH clause the
  // list is absent, as the next case shows.
  EXPECT_EQ(*q.TransactionTables, (std::vector<std::string>{"t", "u", "Memory\\v"}));
     }},
    {"START TRANSACTION", kestro::skStartTransaction,
     [](const TDataQuery& q, const std::string&) { EXPECT_FALSE(q.TransactionTables); }},
    {"ROLLBACK WORK", kestro::skRollback, [](const TDataQuery&, const std::string&) {}},
    {"COMMIT WORK FLUSH", kestro::skCommit,
     [](const TDataQuery& q, const std::string&) { EXPECT_TRUE(q.CommitFlush); }},
    {"COMMIT", kestro::skCommit, [](const TDataQuery& q, const std::string&) { EXPECT_FALSE(q.CommitFlush); }},
    };

class SqlParseTest : public TSqlTest {};

// Parses each row of the table and compares the kind before running the row's own check. All rows
// run even when some fail.
TEST_F(SqlParseTest, EveryKindGivesItsTree) {
  const std::string database = db.Directory().GetDatabaseName();
  for (const TParseCase& c : kCases) {
    SCOPED_TRACE(c.Text);
    TDataQuery* query = nullptr;
    try {
      // The returned reference is kept as a pointer because it is needed after the try block. The
      // statement itself is held in the fixture's statement member.
      query = &Prepare(c.Text);
    } catch (const kestro::EKESTROEngineError& e) {
      // A statement that fails to parse is recorded as a failure with the engine's message and its
      // check skipped, since there is no tree to inspect.
      ADD_FAILURE() << e.what();
      continue;
    }
    EXPECT_EQ(query->StatementKind, c.Kind);
    // The kind is held both by the outer statement and by its top query, and the two must agree.
    EXPECT_EQ(statement->StatementKind, c.Kind);
    EXPECT_EQ(query->Parent, nullptr);
    c.Check(*query, database);
  }
}

// Parsing stops at the first semicolon, so the words after it, which are no valid statement, raise
// no error.
TEST_F(SqlParseTest, TheFirstStatementEndsAtItsSemicolon) {
  TDataQuery& q = Prepare("DELETE FROM t; this is not read");
  EXPECT_EQ(q.StatementText, "DELETE FROM t;");
  EXPECT_EQ(q.SourceTables.size(), 1u);
}

// A SELECT copies the live flag and row limit from the statement when it is parsed, so both are
// set before Parse. Other kinds ignore them and get their own values.
TEST_F(SqlParseTest, ASelectTakesTheStatementsOptionsOthersAreLive) {
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->RequestLive = true;
  statement->SetMaxRowCount(10);
  statement->Parse("SELECT a FROM t");
  EXPECT_TRUE(statement->Query()->RequestLive);
  EXPECT_EQ(statement->Query()->MaxRowCount, 10);
  // A limit set after parsing is passed on to the query that already exists.
  statement->SetMaxRowCount(20);
  EXPECT_EQ(statement->Query()->MaxRowCount, 20);

  statement->RequestLive = false;
  statement->Parse("DELETE FROM t");
  // DELETE is live although the statement's flag was just cleared.
  EXPECT_TRUE(statement->Query()->RequestLive);
  // The statement's limit of 20 does not reach a DELETE; its query has -1.
  EXPECT_EQ(statement->Query()->MaxRowCount, -1);
}

// Nests two IN sub-selects to check three things together: each hangs under the query that
// contains it, each IN sub-select gets its own role, and parameters are numbered across all levels
// by their place in the text.
TEST_F(SqlParseTest, AnInSubSelectIsAnOrderedSubQueryAndParametersKeepTextOrder) {
  TDataQuery& q = Prepare(
      "SELECT a FROM t WHERE a = ? AND b IN (SELECT x FROM u WHERE y = ? AND z IN (SELECT w FROM v WHERE k = ?)) "
      "AND c = ?");
  // Only the direct sub-select is listed here; the inner one belongs to sub.
  ASSERT_EQ(q.SubQueries.size(), 1u);
  const TDataQuery& sub = *q.SubQueries[0];
  EXPECT_EQ(sub.StatementKind, kestro::skSelect);
  EXPECT_EQ(sub.Role, kestro::kRoleInSubSelect);
  EXPECT_EQ(sub.Parent, &q);
  EXPECT_EQ(sub.Statement, statement.get());
  // With no ORDER BY written, an IN sub-select is given ORDER BY 1, flagged as implicit. The
  // generated item is complete, with text "1" and a constant expression, like a written one.
  EXPECT_TRUE(sub.HasOrderBy && sub.ImplicitOrderBy);
  EXPECT_FALSE(sub.OrderByNoCase);
  ASSERT_EQ(sub.OrderByItems.size(), 1u);
  EXPECT_EQ(sub.OrderByItems[0]->ColumnNumber, 1);
  EXPECT_EQ(sub.OrderByItems[0]->ItemText, "1");
  ASSERT_TRUE(sub.OrderByItems[0]->Expression);
  EXPECT_EQ(sub.OrderByItems[0]->Expression->Kind, kestro::ekConstant);
  // Unlike a parenthesized set branch, the text of an IN sub-select ends before its closing
  // parenthesis.
  EXPECT_EQ(sub.StatementText, "SELECT x FROM u WHERE y = ? AND z IN (SELECT w FROM v WHERE k = ?)");
  ASSERT_EQ(sub.SubQueries.size(), 1u);
  EXPECT_EQ(sub.SubQueries[0]->Role, kestro::kRoleInSubSelect);
  EXPECT_EQ(sub.SubQueries[0]->Parent, &sub);

  // The sub-query node of IN carries the sub-select and its text.
  const kestro::TExpToken* in = q.Where->Left->Right;
  // AND groups to the left, giving (a = ? AND b IN ...) AND c = ?. The IN is therefore the right
  // side of the root's left operand.
  ASSERT_EQ(in->Kind, kestro::ekExtended);
  EXPECT_EQ(in->Operator, kestro::opInSubSelect);
  EXPECT_EQ(in->GetArgument(1)->Query, &sub);
  EXPECT_EQ(in->GetArgument(1)->Text, sub.StatementText);

  // The ? marks in the order written, the sub-selects' included.
  const auto& params = statement->Params();
  ASSERT_EQ(params.size(), 4u);
  // The last mark belongs to the outer query but follows the two nested ones, at column 115 after
  // 65 and 103, so finishing each query's own parameters first would give the wrong order.
  const std::int32_t columns[] = {27, 65, 103, 115};
  for (std::size_t i = 0; i < params.size(); ++i) {
    EXPECT_EQ(params[i]->Kind, kestro::ekConstant);
    EXPECT_EQ(params[i]->Column, columns[i]) << i;
  }
  // A parameter points to the query it was written in; the second one sits in the outer
  // sub-select.
  EXPECT_EQ(params[1]->Query, &sub);
}

// The ORDER BY follows the second SELECT but belongs to the whole UNION, so it must replace the
// implicit order of the sub-select that holds the branches.
TEST_F(SqlParseTest, AnExplicitOrderByReplacesTheImplicitOneAfterASetOperation) {
  TDataQuery& q = Prepare("SELECT a FROM t WHERE a IN (SELECT x FROM u UNION SELECT y FROM v ORDER BY 1 DESC)");
  const TDataQuery& sub = *q.SubQueries[0];
  EXPECT_FALSE(sub.ImplicitOrderBy);
  // One item, not two: the implicit ORDER BY 1 is discarded rather than extended, and the DESC
  // checked below shows the written item is the one that remains.
  ASSERT_EQ(sub.OrderByItems.size(), 1u);
  EXPECT_TRUE(sub.OrderByItems[0]->Descending);
  EXPECT_EQ(sub.SetBranches.size(), 1u);
}

}  // namespace
}  // namespace qv7test
