// Parse errors of SQL statements: every message form with its full text,
// the context that names the statement, and positions offset by where the
// statement starts in the component's whole text.
#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

// One statement and the outcome it must have. Line and Column count from 1 within Text, and they
// are compared only when Message is set, so the 0, 0 in the row that parses is never read.
struct TSqlErrorCase {
  const char* Text;
  std::string Message;  // empty: the text parses
  std::uint32_t Line;
  std::uint32_t Column;
};

// Shared by the Missing and the Expected form, which list the same words. The comparison is on the
// full text, so the order, the commas and the closing "or" must match the parser's message
// exactly.
constexpr const char* kFirstWords =
    "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, "
    "REPAIR, UPGRADE, START, ROLLBACK, or COMMIT";

class SqlErrorTest : public TSqlTest {};

// Runs each row through ErrorOf with its default start, so the columns are plain offsets into the
// row's own text.
TEST_F(SqlErrorTest, EveryFormCarriesItsTextLineAndColumn) {
  const std::string missingFirst = std::string("Missing ") + kFirstWords + " in SQL statement";
  // Ends before the found word, so a row adds both that word and the context: "SELEC a" appends
  // "SELEC in SQL statement".
  const std::string expectedFirst = std::string("Expected ") + kFirstWords + " but instead found ";
  // A Missing error points one past the end of the text: "SELECT a FROM t WHERE" has 21 characters
  // and reports column 22. The Expected and Invalid forms point at the first character of the
  // refused word, as in "DROP t", where t is column 6. A duplicate table is reported at the
  // earlier of the two: "SELECT a FROM t, u t" gives column 15, not 18 or 20.
  const TSqlErrorCase cases[] = {
      // Missing: the text has ended, also an empty one.
      {"", missingFirst, 1, 1},
      {"SELECT a FROM (t INNER JOIN u ON t.x = u.x", "Missing ) in SELECT SQL statement", 1, 43},
      {"SELECT a FROM t WHERE", "Missing expression in SELECT SQL statement", 1, 22},
      // Expected, in the context "SQL statement" until the kind is known.
      {"SELEC a", expectedFirst + "SELEC in SQL statement", 1, 1},
      {"[SELECT] a FROM t", expectedFirst + "[SELECT] in SQL statement", 1, 1},
      {"CREATE VIEW v", "Expected TABLE, INDEX, UNIQUE, or NOCASE but instead found VIEW in SQL statement", 1, 8},
      {"DROP t", "Expected TABLE or INDEX but instead found t in SQL statement", 1, 6},
      {"START WORK", "Expected TRANSACTION but instead found WORK in SQL statement", 1, 7},
      // Expected, in the context of the leading words.
      {"CREATE UNIQUE NOCASE INDEX i ON t ()", "Expected expression but instead found ) in CREATE UNIQUE SQL statement",
       1, 36},
      {"SELECT a FROM t ORDER BY a UNION SELECT b FROM u",
       "Expected end of statement but instead found UNION in SELECT SQL statement", 1, 28},
      {"UPDATE t SET a = 1 FROM u", "Expected UPDATE table name but instead found u in UPDATE SQL statement", 1, 25},
      {"UPDATE t x SET a = 1 FROM t y",
       "Expected UPDATE table correlation name but instead found y in UPDATE SQL statement", 1, 29},
      {"INSERT INTO t x SET a = 1", "Expected VALUES or SELECT but instead found SET in INSERT SQL statement", 1, 17},
      {"UPDATE t SET a = 1 COMMIT NOW", "Expected INTERVAL and/or FLUSH but instead found NOW in UPDATE SQL statement",
       1, 27},
      {"CREATE TABLE t (a INTEGER, INDEX PAGE SIZE 8192)",
       "Expected SQL data type but instead found PAGE in CREATE TABLE SQL statement", 1, 34},
      {"SELECT a FROM t TOP x", "Expected Integer but instead found x in SELECT SQL statement", 1, 21},
      {"EXPORT TABLE t TO 'f.txt'", "Expected file name but instead found 'f.txt' in EXPORT TABLE SQL statement", 1,
       19},
      {"ALTER TABLE t REDEFINE e 5", "Expected column name but instead found 5 in ALTER TABLE SQL statement", 1, 26},
      {"CREATE TABLE t (a INTEGER DEFAULT abc)",
       "Expected default expression but instead found abc in CREATE TABLE SQL statement", 1, 35},
      {"SELECT a FROM t LOCALE xyz", "Expected locale constant but instead found xyz in SELECT SQL statement", 1, 24},
      {"select a from t", "", 0, 0},
      // Invalid, with its two blanks.
      {"SELECT a FROM t INNER JOIN u ON t.x = u.x FULL", "Invalid expression FULL found  in SELECT SQL statement", 1,
       43},
      {"INSERT INTO t VALUES (u.a)", "Invalid expression . found  in INSERT SQL statement", 1, 24},
      {"SELECT a FROM t WHERE a IN (SELECT b INTO x FROM u)", "Invalid expression INTO found  in SELECT SQL statement",
       1, 38},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u) UNION SELECT c INTO x FROM v",
       "Invalid expression INTO found  in SELECT SQL statement", 1, 61},
      // After a sub-select or an INSERT's SELECT the statement names itself again.
      {"DELETE FROM t WHERE a IN (SELECT b FROM u) COMMIT NOW",
       "Expected INTERVAL and/or FLUSH but instead found NOW in DELETE SQL statement", 1, 51},
      {"INSERT INTO t SELECT b FROM u COMMIT NOW",
       "Expected INTERVAL and/or FLUSH but instead found NOW in INSERT SQL statement", 1, 38},
      {"SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = = 1)",
       "Expected expression but instead found = in SELECT SQL statement", 1, 55},
      {"UPDATE t SET a = 1 WHERE b IN (SELECT c FROM u WHERE SUM(c) > 1)",
       "Invalid expression SUM found  in SELECT SQL statement", 1, 54},
      // Errors of the verifier, at the offending expression or table.
      {"SELECT a FROM t, u t", "Duplicate table or table correlation name t in SELECT SQL statement", 1, 15},
      {"DELETE FROM t, t", "Duplicate table or table correlation name t in DELETE SQL statement", 1, 13},
      {"SELECT SUM(SUM(x)) FROM t", "Invalid nesting of aggregate functions in SELECT SQL statement", 1, 12},
      {"SELECT a + SUM(b) FROM t", "Invalid use of non-aggregated column in expression in SELECT SQL statement", 1, 8},
      {"SELECT a AS 'b' FROM t", "Expected column name but instead found 'b' in SELECT SQL statement", 1, 13},
  };
  for (const TSqlErrorCase& c : cases) {
    // All rows share the expectations below, so the statement text is what tells a failing row
    // apart.
    SCOPED_TRACE(c.Text);
    const std::optional<TSqlError> error = ErrorOf(c.Text);
    if (c.Message.empty()) {
      EXPECT_FALSE(error);
      continue;
    }
    // Must come before the dereferences below. It also ends the test, so rows after a text that
    // unexpectedly parses are not checked.
    ASSERT_TRUE(error);
    // Syntax errors and the verifier's errors share this one code; only the message separates
    // them.
    EXPECT_EQ(error->Code, 11949);
    EXPECT_EQ(error->Message, c.Message);
    EXPECT_EQ(error->Line, c.Line);
    EXPECT_EQ(error->Column, c.Column);
  }
}

TEST_F(SqlErrorTest, PositionsCountFromTheStatementsStart) {
  // The statement starts on line 5, column 10 of the component's text: its
  // first line is shifted by the column, later lines are not.
  std::optional<TSqlError> error = ErrorOf("SELECT a\nFROM t WHERE a = = 1", 5, 10);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message, "Expected expression but instead found = in SELECT SQL statement");
  EXPECT_EQ(error->Line, 6u);
  EXPECT_EQ(error->Column, 18u);

  // Here the error is on the first line, so the column does shift: x is at 21, and 21 + 10 - 1 =
  // 30. The line stays 5.
  error = ErrorOf("SELECT a FROM t TOP x", 5, 10);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Line, 5u);
  EXPECT_EQ(error->Column, 30u);

  // The whole text of the error, with the database as its context.
  try {
    // Calls Prepare directly instead of ErrorOf, because what() and the error's context are needed
    // here and not only the parsed parts.
    Prepare("SELECT a FROM t TOP x", 5, 10);
    FAIL() << "no error";
  } catch (const kestro::EKESTROEngineError& e) {
    EXPECT_STREQ(e.what(),
                 "KESTRO Engine Error # 11949 SQL parsing error - Expected Integer but instead found x "
                 "in SELECT SQL statement at line 5, column 30");
    EXPECT_EQ(e.Context().DatabaseName, db.Directory().GetDatabaseName());
    // A parse error names the database but no table, even though the statement mentions t.
    EXPECT_EQ(e.Context().TableName, "");
  }
}

// Checks the nesting limit from both sides: the greatest allowed depth parses, and a far deeper
// text ends in an ordinary parse error at the first SELECT beyond the limit.
TEST_F(SqlErrorTest, SubSelectsNestOnlySoDeep) {
  // Each level adds an IN condition holding a further SELECT, and the closing parentheses all
  // follow at the end. nested(1) gives "SELECT a FROM t WHERE a IN (SELECT a FROM t)", and
  // nested(0) is the plain outer SELECT.
  auto nested = [](int depth) {
    std::string text = "SELECT a FROM t";
    for (int i = 0; i < depth; ++i)
      text.append(" WHERE a IN (SELECT a FROM t");
    return text + std::string(static_cast<std::size_t>(depth), ')');
  };
  // The limit is inclusive and counts the sub-selects, not the outer SELECT.
  EXPECT_FALSE(ErrorOf(nested(kestro::TDataQuery::kMaxNesting)));
  const std::optional<TSqlError> error = ErrorOf(nested(5000));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message, "Invalid expression SELECT found  in SELECT SQL statement");
  // The outer text is 15 characters and each level adds 28, of which 13 precede its SELECT. The
  // k-th nested SELECT therefore starts at 15 + 28 * (k - 1) + 13 + 1 = 28k + 1, which is 1821 for
  // k = 65. A changed kMaxNesting moves this column.
  EXPECT_EQ(error->Column, 1821u);  // the 65th nested SELECT
}

// Raises the error by hand on a prepared query, so the test checks the error's form without
// executing the statement.
TEST_F(SqlErrorTest, ExecutionErrorsCarryTheDatabase) {
  Prepare("SELECT a FROM t");
  try {
    statement->Query()->RaiseExecutionError("Table 't' not found");
    FAIL() << "no error";
  } catch (const kestro::EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11950);
    // Unlike a parse error, an execution error has its own code and ends without a line and
    // column.
    EXPECT_STREQ(e.what(), "KESTRO Engine Error # 11950 SQL execution error - Table 't' not found");
    EXPECT_EQ(e.Context().DatabaseName, db.Directory().GetDatabaseName());
  }
}

TEST_F(SqlErrorTest, AFailedPrepareLeavesNoParameters) {
  // Both ? come before NOW, the word that is refused, so the parser has already passed two
  // parameters when it fails. None of them may remain on the statement.
  EXPECT_TRUE(ErrorOf("UPDATE t SET a = ? WHERE b = ? COMMIT NOW"));
  EXPECT_TRUE(statement->Params().empty());
}

}  // namespace
}  // namespace qv7test
