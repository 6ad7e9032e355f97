// Random and mutated statement texts fed to Prepare: every input either
// parses or raises 11949; nothing else escapes and nothing leaks (the
// sanitizer build runs the same loop). Seeded, so a failure repeats.
#include <random>

#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

// Starting points for the mutated rounds, spread over many statement kinds so that edits reach
// well past the first word. Adding, removing or reordering entries changes what the same random
// numbers select, so a failing round seen earlier may no longer come up.
const char* const kSeeds[] = {
    "SELECT DISTINCT c.Name AS CustName, COUNT(*), SUM(Amount) + 1 Total FROM Customer c INNER JOIN Orders o ON "
    "c.ID = o.CustID LEFT OUTER JOIN Lines AS l ON l.OrderID = o.ID WHERE o.Amount > ? GROUP BY c.Name, 2 HAVING "
    "COUNT(*) > 1 ORDER BY 1 DESC NOCASE TOP 5 NOJOINOPTIMIZE",
    "SELECT a FROM t UNION ALL SELECT b FROM u EXCEPT SELECT c FROM v ORDER BY 1 LOCALE CODE 0",
    "SELECT a FROM (t INNER JOIN u ON t.x = u.x) WHERE a IN (SELECT x FROM w WHERE y = ?)",
    "SELECT @@IDENTITY",
    "INSERT INTO t (a, b) SELECT x, y FROM u COMMIT INTERVAL 100 FLUSH",
    "INSERT INTO t VALUES (1, 'a', ?)",
    "UPDATE t x SET a = b + 1 FROM t x INNER JOIN u ON x.k = u.k WHERE c = ? COMMIT FLUSH",
    "DELETE FROM t, u WHERE t.a = u.a",
    "CREATE TABLE t (a INTEGER NOT NULL PRIMARY KEY, b VARCHAR(20) DEFAULT 'x' MIN -5 CHARCASE UPPER, "
    "TEXT INDEX (b) STOP WORDS 'a the' SPACE CHARS ' ' DESCRIPTION 'T' INDEX PAGE SIZE 8192 USER MAJOR VERSION 2)",
    "CREATE TABLE t (a INTEGER, CONSTRAINT k UNIQUE NOCASE PRIMARY KEY (a DESC) COMPRESS FULL)",
    "ALTER TABLE t ADD c INTEGER AT 2, DROP d, REDEFINE e f VARCHAR(10), DROP PRIMARY KEY NOBACKUP",
    "EXPORT TABLE t TO \"f.txt\" DELIMITER ';' WITH HEADERS COLUMNS (a, b) DATE 'yyyy' TIME 'hh' DECIMAL ','",
    "CREATE UNIQUE NOCASE INDEX i ON t (a DESC) COMPRESS DUPBYTE",
    "DROP INDEX t.i",
    "START TRANSACTION WITH t, u",
    "COMMIT WORK FLUSH",
    "OPTIMIZE TABLE t ON i NOBACKUP",
    "RENAME TABLE t TO u",
};

const char* const kWords[] = {"SELECT", "FROM",  "WHERE", "(",     ")",    ",",     "?",      "IN",
                              "UNION",  "JOIN",  "ON",    "ORDER", "BY",   "GROUP", "COMMIT", "SUM(",
                              "*",      "'x'",   "1",     ".",     "\\",   "@",     "INTO",   "VALUES",
                              "AS",     "TABLE", "INDEX", ";",     "/*",   "--",    "\"q\"",  "[b]",
                              "CREATE", "ALTER", "ADD",   "DROP",  "TEXT", "STOP",  "LOCALE", "#65"};

class SqlFuzzTest : public TSqlTest {};

TEST_F(SqlFuzzTest, EveryTextParsesOrRaisesTheParseError) {
  std::mt19937 random(20261212);
  // Yields 0 to n - 1. n must not be 0, since the remainder would then be undefined.
  auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::size_t parsed = 0;
  std::size_t refused = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // One round in five, 4000 of the 20000, is built from scratch; the others mutate a seed.
    if (round % 5 == 4) {
      // Words and characters at random.
      const std::size_t count = 1 + pick(25);
      for (std::size_t i = 0; i < count; ++i) {
        // One piece in four is a single character from 1 to 255, so a zero byte is never produced.
        text.append(pick(4) == 0 ? std::string(1, static_cast<char>(1 + pick(255))) : kWords[pick(std::size(kWords))]);
        // About a third of the pieces get no blank after them, so neighbours can fuse, as in
        // "SELECTFROM".
        text.append(pick(3) == 0 ? "" : " ");
      }
    } else {
      // A seed with a few edits: deleted, repeated, swapped and inserted pieces.
      text = kSeeds[pick(std::size(kSeeds))];
      const std::size_t edits = 1 + pick(4);
      // A deletion can leave the text empty, and pick(0) must not be called, so the edits stop
      // there.
      for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t at = pick(text.size());
        // Between 1 and 12 characters, never past the end: with 20 characters and at = 15, the
        // length is 1 to 5.
        const std::size_t length = 1 + pick(std::min<std::size_t>(12, text.size() - at));
        switch (pick(4)) {
          case 0:
            text.erase(at, length);
            break;
          case 1:
            // Puts the copy directly before the original: "abcd" with at = 1 and length = 2
            // becomes "abcbcd".
            text.insert(at, text.substr(at, length));
            break;
          case 2:
            // The position may fall inside a word, which the added blanks then split in two.
            text.insert(at, std::string(" ") + kWords[pick(std::size(kWords))] + " ");
            break;
          default:
            text[at] = static_cast<char>(1 + pick(255));
            break;
        }
      }
    }
    SCOPED_TRACE(text);
    try {
      Prepare(text, 1 + static_cast<std::int32_t>(pick(3)), 1 + static_cast<std::int32_t>(pick(5)));
      ++parsed;
    } catch (const kestro::EKESTROEngineError& e) {
      // Any other exception type is not caught here and fails the test. A wrong code stops the
      // loop at once, with the text shown by the trace.
      ASSERT_EQ(e.ErrorCode(), 11949) << e.what();
      ASSERT_GE(e.Context().Line, 1u);
      ++refused;
    }
  }
  // Both outcomes occur, so the loop exercised the readers and not only the first word.
  EXPECT_GT(parsed, 100u);
  // Without both floors, a parser that refused or accepted everything would still pass the loop.
  EXPECT_GT(refused, 100u);
}

}  // namespace
}  // namespace qv7test
