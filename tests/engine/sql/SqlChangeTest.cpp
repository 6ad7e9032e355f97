// INSERT, UPDATE and DELETE against a brute-force expectation over random
// tables (VALUES and SELECT sources, keys moved forward and backward, joins),
// the binding messages, the statement's own transaction with its commit
// interval (failures and aborts keep the last intermediate commit), the
// transaction statements, and the table statements on real tables.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/BlobFile.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/engine/sql/SqlTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OldTableWriter.h"
#include "tests/support/TableTestSupport.h"

namespace qv7test {
namespace {

using Value = std::optional<std::int32_t>;
using TRow = std::vector<Value>;
using TRows = std::vector<TRow>;

// The fixture prepares tables and reads them back through cursors, and runs only the statement
// under test as SQL, so a wrong result cannot be hidden by the SQL code that produced it.
// MakeTable and Append write the starting rows, a test applies the same change to its own copy in
// memory, and Contents fetches what is stored for the comparison. Exec and ExecErrorOf share the
// statement member, which each call replaces. Tests that need callbacks build that statement by
// hand, because the callbacks must be in place before Execute.
class SqlChangeTest : public TSqlRunTest {
protected:
  // A table of integer columns (the first the unique primary key when
  // Keyed) holding Rows.
  void MakeTable(const std::string& name, const std::vector<std::string>& columns, const TRows& rows, bool keyed) {
    std::vector<kestro::TFieldDefinition> fields;
    // Only lists of two or three names fit: any other size falls to the branch that reads
    // columns[2].
    if (columns.size() == 2)
      fields = MakeFields({{columns[0].c_str(), kestro::dtInteger}, {columns[1].c_str(), kestro::dtInteger}});
    else
      fields = MakeFields({{columns[0].c_str(), kestro::dtInteger},
                           {columns[1].c_str(), kestro::dtInteger},
                           {columns[2].c_str(), kestro::dtInteger}});
    std::vector<TIndexSpec> indexes;
    if (keyed)
      indexes.push_back({"", {1}, true});
    db.CreateTable(name, fields, indexes);
    Append(name, rows);
  }

  void Append(const std::string& name, const TRows& rows) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    for (const TRow& row : rows) {
      // Each row gets a new buffer, initialised before its fields are set, so no value of the row
      // before it can carry over.
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      // Field numbers start at 1 while the row's values start at 0. A null value is passed as a
      // null data pointer.
      for (std::size_t i = 0; i < row.size(); ++i)
        cursor->SetFieldData(static_cast<std::int32_t>(i + 1), record.data(), row[i] ? &*row[i] : nullptr);
      cursor->AppendRecord(record.data());
    }
  }

  // Every row of table Name, sorted.
  TRows Contents(const std::string& name) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    TRows rows;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      TRow row;
      for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
        // GetFieldData answers true for a null field, so v counts only when it answers false.
        std::int32_t v = 0;
        row.push_back(cursor->GetFieldData(n, record.data(), &v) ? Value() : Value(v));
      }
      rows.push_back(row);
    }
    // An empty optional orders before any number, so nulls sort first, and the order in which the
    // cursor walked the table does not matter to a comparison.
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Prepares and runs Text; its rows affected.
  std::int32_t Exec(const std::string& text) {
    SCOPED_TRACE(text);
    // The old statement is destroyed before the new one is constructed. A plain assignment would
    // construct the new one first, and the two would exist side by side for a moment.
    statement.reset();
    // Each statement is new but the directory is the same, which is how a transaction opened by
    // one Exec is still open for the next.
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Prepare(text);
    kestro::TDataCursor* cursor = nullptr;
    std::string plan;
    statement->Execute(cursor, {}, false, plan);
    // A statement that changes data yields no result cursor; this is checked on each call.
    EXPECT_EQ(cursor, nullptr);
    return statement->RowsAffected;
  }

  // Runs Text through Exec and returns the engine error's details, or nothing when it succeeded.
  // Other kinds of exception pass through and fail the test. The failed statement stays in the
  // member until it is replaced.
  std::optional<TSqlError> ExecErrorOf(const std::string& text) {
    try {
      Exec(text);
    } catch (const kestro::EKESTROEngineError& e) {
      return TSqlError{e.ErrorCode(), e.Context().Message, e.Context().Line, e.Context().Column, e.ContextTable()};
    }
    return std::nullopt;
  }

  // Takes a copy, so the caller's rows keep their own order; some tests go on indexing them by
  // position.
  static TRows Sorted(TRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }
};

TEST_F(SqlChangeTest, ChangesEqualABruteForceExpectation) {
  // The seed is fixed and the values are taken with a plain remainder, so each run sees the same
  // tables and a failure can be repeated.
  std::mt19937 random(11);
  // Null in about nullPercent of 100 calls, otherwise a number from low to high, both included:
  // pick(15, -5, 9) draws from 15 different numbers.
  auto pick = [&random](int nullPercent, int low, int high) -> Value {
    if (static_cast<int>(random() % 100) < nullPercent)
      return std::nullopt;
    return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
  };
  TRows t, u;
  for (std::int32_t k = 1; k <= 120; ++k)
    if (random() % 3 != 0)
      t.push_back({k * 100, pick(15, -5, 9), pick(15, 0, 3)});
  // The two key updates below move T's keys by 250 - 370 = -120 in all, so T's 100 ends as -20,
  // which is also 1 * 100 - 120 here. Without the same offset the join at the end would match
  // nothing. Keys may repeat in U.
  for (int i = 0; i < 40; ++i)
    u.push_back({Value(static_cast<std::int32_t>(random() % 130) * 100 - 120), pick(10, 0, 9)});  // T's keys once moved
  MakeTable("T", {"K", "V", "W"}, t, true);
  MakeTable("U", {"K", "W"}, u, false);

  // Keys moved forward past rows not yet visited, and backward.
  EXPECT_EQ(Exec("UPDATE T SET K = K + 250"), static_cast<std::int32_t>(t.size()));
  for (TRow& r : t)
    *r[0] += 250;
  EXPECT_EQ(Contents("T"), Sorted(t));
  // Neither shift is a multiple of 100, the spacing of the keys, so a new key never equals one
  // still waiting to be moved and the unique key holds throughout. The key 100 becomes 350,
  // passing 200 and 300, and then -20.
  EXPECT_EQ(Exec("UPDATE T SET K = K - 370"), static_cast<std::int32_t>(t.size()));
  for (TRow& r : t)
    *r[0] -= 370;
  EXPECT_EQ(Contents("T"), Sorted(t));

  // A WHERE on the key and on other columns.
  std::int32_t changed = 0;
  for (TRow& r : t)
    if (*r[0] > 5000 && r[1]) {
      // With V = 4 and W null this gives 4 * 2 + 0 = 8, as COALESCE does in the statement.
      r[1] = *r[1] * 2 + (r[2] ? *r[2] : 0);
      ++changed;
    } else if (*r[0] > 5000) {
      // A null V stays null through the arithmetic, but the row meets the WHERE and is counted as
      // affected.
      ++changed;
    }
  EXPECT_EQ(Exec("UPDATE T SET V = V * 2 + COALESCE(W, 0) WHERE K > 5000"), changed);
  EXPECT_EQ(Contents("T"), Sorted(t));
  changed = 0;
  // A null W does not satisfy W = 2, so those rows are neither changed nor counted.
  for (TRow& r : t)
    if (r[2] && *r[2] == 2) {
      r[2] = std::nullopt;
      ++changed;
    }
  EXPECT_EQ(Exec("UPDATE T SET W = NULL WHERE W = 2"), changed);
  EXPECT_EQ(Contents("T"), Sorted(t));

  // INSERT ... VALUES and INSERT ... SELECT, the target among its sources.
  EXPECT_EQ(Exec("INSERT INTO T (V, K) VALUES (3, 99999)"), 1);
  // The statement lists V before K, so the values must follow the names and not the table's order.
  // W is not named and stays null.
  t.push_back({99999, 3, std::nullopt});
  EXPECT_EQ(Contents("T"), Sorted(t));
  // Worked out from the rows present before the statement. The copies also have V above 4, so an
  // INSERT that read its own new rows would copy them again and the count would be too high.
  TRows added;
  for (const TRow& r : t)
    if (r[1] && *r[1] > 4)
      added.push_back({*r[0] + 1000000, r[1], r[2]});
  EXPECT_EQ(Exec("INSERT INTO T SELECT K + 1000000, V, W FROM T WHERE V > 4"), static_cast<std::int32_t>(added.size()));
  t.insert(t.end(), added.begin(), added.end());
  EXPECT_EQ(Contents("T"), Sorted(t));
  MakeTable("C", {"A", "B"}, {}, false);
  // C's first column A takes W and its second column B takes K, hence the swapped pair. Rows with
  // a null W fail W < 5 and are left out.
  TRows copied;
  for (const TRow& r : u)
    if (r[1] && *r[1] < 5)
      copied.push_back({r[1], r[0]});
  EXPECT_EQ(Exec("INSERT INTO C (B, A) SELECT K, W FROM U WHERE W < 5"), static_cast<std::int32_t>(copied.size()));
  EXPECT_EQ(Contents("C"), Sorted(copied));
  // A source without rows is no error: zero rows are affected, and the check below finds no
  // transaction left open.
  EXPECT_EQ(Exec("INSERT INTO C SELECT K, W FROM U WHERE W > 100"), 0);
  EXPECT_FALSE(db.Directory().InTransaction());

  // DELETE with a WHERE, and with a join.
  TRows kept;
  changed = 0;
  // Both arms give an int so that they fit one conditional expression. A row with a null V does
  // not meet V > 6 and is kept.
  for (const TRow& r : t)
    (r[1] && *r[1] > 6 ? ++changed : (kept.push_back(r), 0));
  EXPECT_EQ(Exec("DELETE FROM T WHERE V > 6"), changed);
  t = kept;
  EXPECT_EQ(Contents("T"), Sorted(t));
  kept.clear();
  changed = 0;
  for (const TRow& r : t) {
    // Any one match is enough, so a row whose key occurs several times in U is expected to be
    // deleted and counted once.
    const bool joined =
        std::any_of(u.begin(), u.end(), [&](const TRow& x) { return x[0] == r[0] && x[1] && *x[1] > 3; });
    (joined ? ++changed : (kept.push_back(r), 0));
  }
  // Guards against an empty case: if no row matched, the DELETE below would pass without testing
  // the join.
  ASSERT_GT(changed, 0);
  EXPECT_EQ(Exec("DELETE FROM T INNER JOIN U ON T.K = U.K WHERE U.W > 3"), changed);
  EXPECT_EQ(Contents("T"), Sorted(kept));
}

// An UPDATE through an index works its rows out a batch ahead and hashes
// the batch at once: each row still changes once, by its own values, and
// each record keeps the hash of its own values, where values repeat from
// row to row and where the walk ends inside a batch.
TEST_F(SqlChangeTest, RowsWorkedOutAheadChangeOnceAndKeepTheirOwnHashes) {
  Exec("CREATE TABLE L (ID INTEGER, Qty INTEGER, Price INTEGER)");
  Exec("CREATE INDEX ByQty ON L (Qty)");
  TRows rows;
  // Ids 1 to 300 give each Qty from 0 to 3 exactly 75 rows, the count both updates must report.
  // Price is the same for up to three ids in a row, such as 1 for ids 3, 4 and 5.
  for (std::int32_t id = 1; id <= 300; ++id)
    rows.push_back({id, id % 4, id / 3});
  Append("L", rows);
  // Compares the hash stored in each record with one computed afresh from that record's values. A
  // hash taken from another row of the batch would differ.
  const auto storedHashesHold = [this] {
    auto cursor = db.NewCursor("L");
    cursor->OpenCursor();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    std::int32_t checked = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::uint8_t stored[kestro::kRecordHashSize], computed[kestro::kRecordHashSize];
      kestro::TDataCursor::GetRecordHash(record.data(), stored);
      cursor->ComputeRecordHash(record.data(), computed);
      EXPECT_EQ(std::memcmp(stored, computed, sizeof stored), 0) << "record " << checked;
      ++checked;
    }
    // Ensures that the walk reached the whole table; a walk that ended early would otherwise pass.
    EXPECT_EQ(checked, 300);
  };
  EXPECT_EQ(Exec("UPDATE L SET Price = Price * 2 + Qty WHERE Qty = 1"), 75);
  // Qty is 1 in these rows, so id 5, with Price 5 / 3 = 1, becomes 1 * 2 + 1 = 3.
  for (TRow& row : rows)
    if (*row[1] == 1)
      row[2] = *row[2] * 2 + 1;
  // The rows were built in ID order and ID is the first column, so they already have the order
  // Contents returns.
  EXPECT_EQ(Contents("L"), rows);
  storedHashesHold();
  // All the changed rows now get the same Price of 3 and have the same Qty, so only ID tells their
  // hashes apart.
  EXPECT_EQ(Exec("UPDATE L SET Price = Qty WHERE Qty = 3"), 75);
  for (TRow& row : rows)
    if (*row[1] == 3)
      row[2] = 3;
  EXPECT_EQ(Contents("L"), rows);
  storedHashesHold();
}

TEST_F(SqlChangeTest, BindingMessagesNameTheColumn) {
  MakeTable("T", {"A", "B", "C"}, {}, false);
  MakeTable("U", {"A", "D"}, {}, false);
  struct TCase {
    std::string Text;
    std::string Message;
    std::uint32_t Column;
  };
  // The last number is the position, counted from 1, that the error must point to. Without a
  // column list it is the word VALUES, at 15. With one it is the last listed column, such as B at
  // 19 or C at 22. For an assignment it is the column that cannot be assigned, such as U.A at 14.
  const TCase cases[] = {
      {"INSERT INTO T VALUES (1, 2)", "The number of columns must match match the number of values", 15},
      {"INSERT INTO T (A, B) VALUES (1, 2, 3)", "The number of columns must match match the number of values", 19},
      {"INSERT INTO T (A, B, C) VALUES (1, 2)", "The number of columns must match match the number of values", 22},
      {"UPDATE T SET U.A = 1 FROM T, U", "Only columns from the table being updated can be assigned a value", 14},
      {"INSERT INTO T (X) VALUES (1)", "Only columns from the table being updated can be assigned a value", 16},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto error = PrepareErrorOf(c.Text);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, kestro::KESTRO_SQLPARSE);
    // The message ends with the kind of statement, which the first letter of the text tells apart
    // here.
    EXPECT_EQ(error->Message, c.Message + " in " + (c.Text[0] == 'I' ? "INSERT" : "UPDATE") + " SQL statement");
    EXPECT_EQ(error->Column, c.Column);
  }
  // A column named in another spelling stores the field's own.
  PrepareFully("INSERT INTO T (b) VALUES (5)");
  EXPECT_EQ(statement->Query()->UpdateFields.front()->ColumnName, "B");
}

TEST_F(SqlChangeTest, AnOwnTransactionKeepsItsLastIntermediateCommit) {
  // V is unique: the eighth row's new value is taken by a later row.
  db.CreateTable("T", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}), {{"ByV", {2}, true}});
  TRows rows;
  // Row 10 holds 108 from the start, and 8 + 100 = 108, so the eighth row violates the unique
  // index while the first seven succeed.
  for (std::int32_t k = 1; k <= 10; ++k)
    rows.push_back({k, k == 10 ? 108 : k});
  Append("T", rows);
  const auto error = ExecErrorOf("UPDATE T SET V = V + 100 COMMIT INTERVAL 3");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, kestro::KESTRO_KEYVIOL);
  // With an interval of 3, commits fall after rows 3 and 6. Row 7 was changed but not committed
  // and goes back, so six rows keep their new value.
  TRows expected = rows;
  for (int i = 0; i < 6; ++i)
    *expected[static_cast<std::size_t>(i)][1] += 100;
  EXPECT_EQ(Contents("T"), Sorted(expected));
  EXPECT_FALSE(db.Directory().InTransaction());

  // Inside START TRANSACTION the failing statement's earlier rows stay in
  // the open transaction, until it is rolled back.
  Exec("START TRANSACTION");
  const auto inner = ExecErrorOf("UPDATE T SET V = V + 101");  // the seventh row's 108 is taken
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->Code, kestro::KESTRO_KEYVIOL);
  EXPECT_TRUE(db.Directory().InTransaction());
  // Rows 1 to 6 hold 101 to 106 and become 202 to 207. Row 7 was rolled back to 7 before, so it is
  // the one that reaches 108 and fails.
  TRows inside = expected;
  for (int i = 0; i < 6; ++i)
    *inside[static_cast<std::size_t>(i)][1] += 101;
  EXPECT_EQ(Contents("T"), Sorted(inside));
  Exec("ROLLBACK");
  EXPECT_EQ(Contents("T"), Sorted(expected));

  // A written interval of 0 is refused before any row changes.
  const auto zero = ExecErrorOf("UPDATE T SET K = 0 COMMIT INTERVAL 0");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->Code, kestro::KESTRO_SQLEXEC);
  // Had any row been changed, its K of 0 would show here.
  EXPECT_EQ(Contents("T"), Sorted(expected));
}

TEST_F(SqlChangeTest, AnAbortedDeleteKeepsTheCommittedRows) {
  TRows rows;
  for (std::int32_t k = 1; k <= 1000; ++k)
    rows.push_back({k, k % 7});
  MakeTable("T", {"K", "V"}, rows, true);
  db.Session().SetProgressSteps(100);
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  // Answering false stops the run, here once 25 percent is reported.
  statement->OnProgress = [](std::int32_t percent) { return percent < 25; };
  statement->Prepare("DELETE FROM T COMMIT INTERVAL 100");
  kestro::TDataCursor* cursor = nullptr;
  std::string plan;
  statement->Execute(cursor, {}, false, plan);
  // An abort by the callback does not throw: Execute returns and this flag tells that the run was
  // cut short.
  EXPECT_FALSE(statement->LastRunCompleted);
  // A quarter of 1000 rows is about row 250, and the last commit before that was at 200. The rows
  // deleted after it come back, and the count covers only what was committed.
  EXPECT_EQ(statement->RowsAffected, 200);
  EXPECT_EQ(Contents("T").size(), 800u);
  EXPECT_FALSE(db.Directory().InTransaction());
}

TEST_F(SqlChangeTest, TransactionStatementsNameTheDatabase) {
  MakeTable("T", {"K", "V"}, {{1, 1}}, false);
  Exec("START TRANSACTION WITH T");
  // The refused second START leaves the first transaction open: the UPDATE and COMMIT below still
  // work in it.
  const auto twice = ExecErrorOf("START TRANSACTION");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->Code, kestro::KESTRO_SQLEXEC);
  EXPECT_EQ(twice->Message, "Transaction already in progress for " + db.Directory().GetDatabaseName() + " database");
  Exec("UPDATE T SET V = 5");
  Exec("COMMIT");
  EXPECT_EQ(Contents("T"), (TRows{{1, 5}}));
  // Nothing is open after the COMMIT above, and a refused COMMIT opens nothing, so ROLLBACK meets
  // the same state.
  for (const char* text : {"COMMIT", "ROLLBACK"}) {
    const auto none = ExecErrorOf(text);
    ASSERT_TRUE(none) << text;
    EXPECT_EQ(none->Message, "No transaction in progress for " + db.Directory().GetDatabaseName() + " database");
  }
}

TEST_F(SqlChangeTest, TableStatementsRunOnRealTables) {
  Exec("CREATE TABLE N (A INTEGER, B VARCHAR(10), PRIMARY KEY (A))");
  // The existing table is left as it is although the column list differs: the inserts below still
  // supply two values.
  EXPECT_NO_THROW(Exec("CREATE TABLE IF NOT EXISTS N (A INTEGER)"));
  EXPECT_TRUE(ExecErrorOf("CREATE TABLE N (A INTEGER)"));
  EXPECT_EQ(Exec("DROP TABLE IF EXISTS Missing"), 0);
  // These 42 rows are the count that the export, empty, import and optimize statements below must
  // each report.
  for (std::int32_t a = 1; a <= 42; ++a)
    Exec("INSERT INTO N VALUES (" + std::to_string(a) + ", 'n" + std::to_string(a) + "')");
  Exec("CREATE INDEX ByB ON N (B)");
  EXPECT_NO_THROW(Exec("CREATE INDEX IF NOT EXISTS ByB ON N (B)"));
  Exec("ALTER TABLE N ADD C INTEGER");
  {
    auto cursor = db.NewCursor("N");
    cursor->OpenCursor();
    // The added column makes three, and the index and the rows must have survived the change of
    // structure.
    EXPECT_EQ(cursor->GetFieldCount(), 3);
    EXPECT_TRUE(cursor->IndexExists("ByB"));
    EXPECT_EQ(cursor->GetRecordCount(), 42);
  }
  const std::string file = db.Path() + "/n.txt";
  EXPECT_EQ(Exec("EXPORT TABLE N TO \"" + file + "\""), 42);
  for (const char* text : {"VERIFY TABLE N", "REPAIR TABLE N FORCEINDEXREBUILD"}) {
    SCOPED_TRACE(text);
    std::vector<std::string> logged;
    std::vector<std::string> steps;
    // Built by hand and not through Exec, because OnLog and OnStepProgress must be set before the
    // statement runs.
    statement.reset();
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->OnLog = [&logged](const std::string& message) { logged.push_back(message); };
    statement->OnStepProgress = [&steps](const std::string& step, std::int32_t) {
      steps.push_back(step);
      return true;
    };
    statement->Prepare(text);
    kestro::TDataCursor* result = nullptr;
    std::string plan;
    statement->Execute(result, {}, false, plan);
    EXPECT_FALSE(logged.empty());
    EXPECT_FALSE(steps.empty());
  }
  EXPECT_EQ(Exec("EMPTY TABLE N"), 42);
  // Needs the file exported above: the table was just emptied, so all the rows counted from here
  // on come from that file.
  EXPECT_EQ(Exec("IMPORT TABLE N FROM \"" + file + "\""), 42);
  EXPECT_EQ(Exec("OPTIMIZE TABLE N"), 42);
  Exec("DROP INDEX N.ByB");
  EXPECT_NO_THROW(Exec("DROP INDEX IF EXISTS N.ByB"));
  // With only the table named, the statement drops the primary key, and the renamed table is later
  // found to have the default one.
  Exec("DROP INDEX N");
  EXPECT_NO_THROW(Exec("DROP INDEX IF EXISTS N"));
  Exec("RENAME TABLE N TO M");
  EXPECT_FALSE(db.Directory().TableExists("N", false, false));
  {
    auto cursor = db.NewCursor("M");
    cursor->OpenCursor();
    EXPECT_EQ(cursor->GetRecordCount(), 42);
    EXPECT_TRUE(cursor->HasDefaultPrimaryKey());
  }
  Exec("DROP TABLE M");
  EXPECT_FALSE(db.Directory().TableExists("M", false, false));
}

// A row whose new value takes it out of (or back into) the WHERE that an
// index answers must not make the walk skip the row after it.
TEST_F(SqlChangeTest, AnUpdateMovingRowsAcrossAnIndexedWhereChangesEachOnce) {
  struct TCase {
    std::string Text;
    std::vector<std::int32_t> Before;  // K of each row
    std::int32_t Changed;
    std::vector<std::int32_t> After;   // K of each row afterwards, sorted
  };
  // The cases move rows out of the range, or within it to where a walk could meet them again. In
  // the last one K = 1 becomes 2, still below 4 and ahead of the walk; changed again and again it
  // would end at 4, but it must stop at 2.
  const TCase cases[] = {
      {"UPDATE T SET K = 5 WHERE K = 1", std::vector<std::int32_t>(10, 1), 10, std::vector<std::int32_t>(10, 5)},
      {"UPDATE T SET K = K + 100 WHERE K <= 10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10,
       {101, 102, 103, 104, 105, 106, 107, 108, 109, 110}},
      {"UPDATE T SET K = 0 WHERE K > 1", {1, 2, 3, 4, 5}, 4, {0, 0, 0, 0, 1}},
      {"UPDATE T SET K = K - 1 WHERE K > 1", {1, 2, 3, 4, 5}, 4, {1, 1, 2, 3, 4}},
      {"UPDATE T SET K = 7 WHERE K BETWEEN 2 AND 4", {1, 2, 3, 4, 5}, 3, {1, 5, 7, 7, 7}},
      {"UPDATE T SET K = K + 1 WHERE K < 4", {1, 2, 3, 4, 5}, 3, {2, 3, 4, 4, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Each case starts from a new table, dropped at its end. The index must allow duplicates,
    // since several cases give many rows the same K.
    db.CreateTable("T", MakeFields({{"K", kestro::dtInteger}}), {{"ByK", {1}, false}});
    TRows rows;
    for (std::int32_t k : c.Before)
      rows.push_back({k});
    Append("T", rows);
    EXPECT_EQ(Exec(c.Text), c.Changed);
    TRows after;
    for (std::int32_t k : c.After)
      after.push_back({k});
    EXPECT_EQ(Contents("T"), after);
    Exec("DROP TABLE T");
  }
}

// A live source's calculated columns are read after its stored record: the
// buffer they are read into holds them (the sanitizer build sees an overrun).
TEST_F(SqlChangeTest, InsertFromALiveSelectWithCalculatedColumnsCopiesThem) {
  Exec("CREATE TABLE Cust (ID INTEGER, Name VARCHAR(40))");
  Exec("CREATE TABLE Archive (ID INTEGER, Name VARCHAR(60), Twice INTEGER)");
  const std::string name(40, 'n');
  // The name lengths are 39, 40 and 38 for ids 1, 2 and 3, so they reach the full width of the
  // column.
  for (int id = 1; id <= 3; ++id)
    Exec("INSERT INTO Cust VALUES (" + std::to_string(id) + ", '" + name.substr(0, 38 + id % 3) + "')");
  statement.reset();
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  // Set before Prepare, so that the source SELECT is prepared with the live request in force.
  statement->RequestLive = true;
  statement->Prepare("INSERT INTO Archive SELECT ID, Name + 'xyz' + Name, ID * 2 FROM Cust");
  kestro::TDataCursor* none = nullptr;
  std::string plan;
  statement->Execute(none, {}, false, plan);
  EXPECT_EQ(statement->RowsAffected, 3);
  auto cursor = db.NewCursor("Archive");
  cursor->OpenCursor();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  int id = 0;
  while (cursor->GetNextRecord(record.data()) == 0) {
    ++id;
    // Room for the 60 characters of the Archive column and a terminating zero.
    char text[61] = {};
    std::int32_t twice = 0;
    ASSERT_FALSE(cursor->GetFieldData(2, record.data(), text));
    ASSERT_FALSE(cursor->GetFieldData(3, record.data(), &twice));
    const std::string source = name.substr(0, 38 + id % 3);
    // Two names and "xyz" make 81 characters for id 1, more than the target holds, so the stored
    // value is the first 60.
    EXPECT_EQ(std::string(text), (source + "xyz" + source).substr(0, 60));
    EXPECT_EQ(twice, 2 * id);
  }
  EXPECT_EQ(id, 3);
}

TEST_F(SqlChangeTest, AJoinedUpdateChangesItsRowOncePerMatch) {
  MakeTable("T", {"K", "V"}, {{1, 0}, {2, 0}}, false);
  MakeTable("U", {"K", "W"}, {{1, 5}, {1, 6}, {3, 7}}, false);
  // Row 1 matches two rows of U, so it is changed twice, from 0 to 1 to 2, and counted twice. Row
  // 2 has no match and is untouched.
  EXPECT_EQ(Exec("UPDATE T SET V = V + 1 FROM T INNER JOIN U ON T.K = U.K"), 2);
  EXPECT_EQ(Contents("T"), (TRows{{1, 2}, {2, 0}}));
}

// A read or a write failing half way through an UPDATE outside a
// transaction: the rows of the last intermediate commit stay, no more.
TEST_F(SqlChangeTest, AFileFailureInAnUpdateKeepsTheLastIntermediateCommit) {
  // Each pass runs the update on Dry to count its file calls of one kind, then runs it on the
  // identical table T with one of those calls made to fail. The count is what places the failure
  // within the run.
  for (const std::uint32_t mask : {std::uint32_t(kestro::OS_CALL_WRITE), std::uint32_t(kestro::OS_CALL_READ)}) {
    SCOPED_TRACE(mask == kestro::OS_CALL_READ ? "read" : "write");
    TRows rows;
    for (std::int32_t k = 1; k <= 300; ++k)
      rows.push_back({k, 0});
    Exec("DROP TABLE IF EXISTS Dry");
    Exec("DROP TABLE IF EXISTS T");
    MakeTable("Dry", {"K", "V"}, rows, true);
    MakeTable("T", {"K", "V"}, rows, true);
    std::uint64_t calls = 0;
    {
      kestro::TFaultFileLayer counting;
      // Declared after the layer it installs, so it is destroyed first and the layer outlives its
      // installation.
      kestro::TScopedOSFileLayer installed(counting);
      Exec("UPDATE Dry SET V = 1 COMMIT INTERVAL 50");
      calls = counting.CallCount(mask);
    }
    statement.reset();
    // With too few calls, neither half way nor two before the end would be a meaningful place to
    // fail.
    ASSERT_GT(calls, 10u);
    {
      kestro::TFaultFileLayer faults;
      kestro::TScopedOSFileLayer installed(faults);
      // Most reads come before the first commit, as the walk fills the
      // cache: a read fails near the end, a write half way.
      faults.FailCall(mask, mask == kestro::OS_CALL_READ ? calls - 2 : calls / 2);
      EXPECT_TRUE(ExecErrorOf("UPDATE T SET V = 1 COMMIT INTERVAL 50"));
      // The failure is lifted before the statement is destroyed, so that its clean-up does not run
      // into it. The reset comes inside the block, while the layer the statement ran under is
      // still installed.
      faults.ClearFailures();
      statement.reset();
    }
    EXPECT_FALSE(db.Directory().InTransaction());
    const TRows after = Contents("T");
    ASSERT_EQ(after.size(), 300u);
    std::size_t updated = 0;
    // The rows were updated in key order and Contents sorts by key, so the committed ones form an
    // unbroken run at the front.
    while (updated < after.size() && after[updated][1] == 1)
      ++updated;
    EXPECT_GT(updated, 0u);
    EXPECT_LT(updated, 300u);
    // If the failure came at row 170, for example, the commit at 150 would be the last and 150
    // rows would remain changed.
    EXPECT_EQ(updated % 50, 0u) << "the rows of the last intermediate commit, and no more";
    for (std::size_t i = updated; i < after.size(); ++i)
      EXPECT_EQ(after[i][1], 0) << i;
  }
}

TEST_F(SqlChangeTest, AnOpenSelectLeavesTheTableToAnUpdate) {
  MakeTable("T", {"K", "V"}, {{1, 1}, {2, 2}}, false);
  // A statement of its own, because Exec replaces the member; this one and its result must still
  // be open while the UPDATE runs.
  kestro::TQueryStatement select(db.Directory());
  select.Prepare("SELECT K, SUM(V) FROM T GROUP BY K");
  kestro::TDataCursor* result = nullptr;
  std::string plan;
  select.Execute(result, {}, false, plan);
  EXPECT_EQ(Exec("UPDATE T SET V = 5"), 2);
  EXPECT_EQ(Contents("T"), (TRows{{1, 5}, {2, 5}}));
}

TEST_F(SqlChangeTest, ExportThenImportKeepsEveryValueWithEveryOption) {
  Exec("CREATE TABLE X (I INTEGER, S VARCHAR(10), D DATE, F FLOAT, B BOOLEAN, T TIME, PRIMARY KEY (I))");
  Exec("INSERT INTO X VALUES (1, 'one', '2008-06-30', 1.5, TRUE, '10:20:30')");
  Exec("INSERT INTO X VALUES (2, 'a;b', '1999-12-31', -2.25, FALSE, '23:59:59')");
  Exec("INSERT INTO X (I) VALUES (3)");
  // Every stored value, field by field, in key order.
  auto snapshot = [this] {
    auto cursor = db.NewCursor("X");
    cursor->OpenCursor();
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::vector<std::uint8_t> values;
      for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
        // Copies the stored bytes of each field, so dates, times and floats are compared exactly
        // and without conversion. Whatever else the record buffer carries is left out.
        const kestro::TFieldDefinition& d = cursor->GetFieldDef(n);
        values.insert(values.end(), record.begin() + d.Offset, record.begin() + d.Offset + 1 + d.ValueSize);
      }
      rows.push_back(values);
    }
    return rows;
  };
  const auto before = snapshot();
  ASSERT_EQ(before.size(), 3u);
  const std::string file = db.Path() + "/x.txt";
  // Export and import use the same options, since the file can be read back only by the rules it
  // was written with. The delimiter differs from the decimal comma, so 1,5 stays one value.
  const std::string options =
      " DELIMITER '|' WITH HEADERS COLUMNS (I, S, D, F, B, T) DATE 'dd/mm/yyyy' TIME 'hh:nn:ss' DECIMAL ','";
  EXPECT_EQ(Exec("EXPORT TABLE X TO \"" + file + "\"" + options), 3);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text itself is checked because a round trip that ignored the options on both sides would
  // also restore the table.
  EXPECT_NE(text.find("30/06/2008"), std::string::npos) << text;
  EXPECT_NE(text.find("1,5"), std::string::npos) << text;
  EXPECT_NE(text.find('|'), std::string::npos) << text;
  EXPECT_EQ(Exec("EMPTY TABLE X"), 3);
  EXPECT_EQ(Exec("IMPORT TABLE X FROM \"" + file + "\"" + options), 3);
  EXPECT_EQ(snapshot(), before);

  // The defaults: every field in table order, "," and no header line.
  EXPECT_EQ(Exec("EXPORT TABLE X TO \"" + file + "\""), 3);
  std::ifstream plain(file);
  std::string first;
  std::getline(plain, first);
  // The first line begins with the key of row 1, which shows both that no header was written and
  // that the comma is the delimiter.
  EXPECT_EQ(first.substr(0, 2), "1,") << first;
  EXPECT_EQ(Exec("EMPTY TABLE X"), 3);
  EXPECT_EQ(Exec("IMPORT TABLE X FROM \"" + file + "\""), 3);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SqlChangeTest, ATransactionOnATableHoldsOffAnotherProcessOnThatTableOnly) {
  MakeTable("T", {"K", "V"}, {{1, 1}}, false);
  MakeTable("U", {"K", "W"}, {{1, 1}}, false);
  Exec("START TRANSACTION WITH T");
  Exec("UPDATE T SET V = 7");
  const std::string path = db.Path();
  // Another process runs Text against the same database: 'S' when it ran,
  // 'L' when a lock held it off.
  auto other = [&path](const std::string& text) {
    // The path and the text are captured by value, so the child has its own copies. Any engine
    // error is answered with 'L', so the 'S' for table U also shows that the child can open the
    // database and run an update.
    return std::make_unique<TChildProcess>([path, text] {
      kestro::TDataEngine& engine = ChildEngine(false);
      UseShortLockWaits(engine.Settings);
      kestro::TDataSession* session = engine.CreateSession();
      session->SetPrivateDir(path);
      try {
        auto* statement = new kestro::TQueryStatement(*session->OpenDataDirectory("Company", path, false));
        statement->Prepare(text);
        kestro::TDataCursor* result = nullptr;
        std::string plan;
        statement->Execute(result, {}, false, plan);
        return 'S';
      } catch (const kestro::EKESTROEngineError&) {
        return 'L';
      }
    });
  };
  EXPECT_EQ(other("UPDATE T SET V = 2")->Answer(), 'L');
  EXPECT_EQ(other("UPDATE U SET W = 2")->Answer(), 'S');
  Exec("COMMIT");
  // T holds the value written in the transaction, and U the one the other process wrote while that
  // transaction was open.
  EXPECT_EQ(Contents("T"), (TRows{{1, 7}}));
  EXPECT_EQ(Contents("U"), (TRows{{1, 2}}));
}

TEST_F(SqlChangeTest, AnOwnTransactionHoldsTheWholeTableOnlyWhenNoRowIsHeld) {
  MakeTable("T", {"K", "V"}, {{1, 1}, {2, 2}, {3, 3}}, true);
  // A cursor of another session: its own table object, its own OS locks.
  kestro::TDataSession* session = db.Engine().CreateSession();
  // Without retries, a lock held elsewhere is reported at once.
  session->SetLockRetryCount(0);
  kestro::TDataCursor other(*session->OpenDataDirectory("Company", db.Path(), false));
  other.SetTableName("T");
  other.OpenCursor();
  std::vector<std::uint8_t> record = other.NewRecordBuffer();
  other.SetToBegin();
  ASSERT_EQ(other.GetNextRecord(record.data()), 0);
  // The second argument asks for a lock, so the row K = 1 is now held by the other session until
  // CancelRecord.
  other.GetCurRecord(record.data(), true);

  // Its row held, the statement locks row by row: it passes the held row
  // when it does not change it and fails on it when it does.
  EXPECT_EQ(Exec("UPDATE T SET V = 9 WHERE K > 1"), 2);
  const auto held = ExecErrorOf("UPDATE T SET V = 8");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->Code, kestro::KESTRO_RECLOCKFAILED);
  // The failing update meets the held row first, so rows 2 and 3 keep the 9 of the statement
  // before it.
  EXPECT_EQ(Contents("T"), (TRows{{1, 1}, {2, 9}, {3, 9}}));
  other.CancelRecord();

  // Nothing held: no other holder can take a row while the statement runs,
  // a row it has not reached yet included, and all is free after it.
  std::vector<std::uint16_t> codes;
  other.SetToEnd();
  ASSERT_EQ(other.GetPriorRecord(record.data()), 0);  // K = 3, changed last
  db.Session().SetProgressSteps(100);
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  // Runs in the middle of Execute and tries to lock the last row from the other session. A success
  // is released at once so that the probe does not itself block the update. Answering true lets
  // the run go on.
  statement->OnProgress = [&](std::int32_t) {
    try {
      other.GetCurRecord(record.data(), true);
      other.CancelRecord();
      codes.push_back(0);
    } catch (const kestro::EKESTROEngineError& e) {
      codes.push_back(e.ErrorCode());
    }
    return true;
  };
  statement->Prepare("UPDATE T SET V = V + 10");
  kestro::TDataCursor* cursor = nullptr;
  std::string plan;
  statement->Execute(cursor, {}, false, plan);
  EXPECT_EQ(statement->RowsAffected, 3);
  ASSERT_FALSE(codes.empty());
  // Only the earliest attempt is checked, the one made furthest from the end of the statement.
  EXPECT_EQ(codes.front(), kestro::KESTRO_RECLOCKFAILED);
  EXPECT_EQ(Contents("T"), (TRows{{1, 11}, {2, 19}, {3, 19}}));
  // Taking the whole table from the other session succeeds only if the finished statement left no
  // lock behind.
  other.LockTable();
  other.UnlockTable();
}

TEST_F(SqlChangeTest, MemoValuesAreWrittenWithoutTheirTerminator) {
  Exec("CREATE TABLE M (A INTEGER, N MEMO, PRIMARY KEY (A))");
  Exec("INSERT INTO M VALUES (1, 'first text')");
  Exec("INSERT INTO M VALUES (2, NULL)");
  Exec("INSERT INTO M VALUES (3, 'third')");
  EXPECT_EQ(Exec("UPDATE M SET N = 'changed' WHERE A = 3"), 1);
  EXPECT_EQ(Exec("UPDATE M SET N = NULL WHERE A = 1"), 1);
  auto cursor = db.NewCursor("M");
  cursor->OpenCursor();
  std::vector<std::string> memos;
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    // OpenBlob returns the stored length, and the string is made exactly that long. A terminator
    // stored with the text would make "changed" eight characters instead of seven and fail the
    // comparison.
    const std::uint32_t size = cursor->OpenBlob(2, record.data(), kestro::bmReadOnly);
    std::string text(size, '\0');
    // A null memo has length 0 here, so there is nothing to fetch and it is recorded as an empty
    // string.
    if (size)
      cursor->GetBlob(2, record.data(), 0, text.data(), size, false);
    // Pairs with OpenBlob for each record, before the buffer is used for the next one.
    cursor->FreeBlob(2, record.data(), false);
    memos.push_back(text);
  }
  EXPECT_EQ(memos, (std::vector<std::string>{"", "", "changed"}));
}

// UPGRADE TABLE brings a table of an older format to the current one, its
// log and steps reaching the statement; IF EXISTS passes over a missing one.
TEST_F(SqlChangeTest, UpgradeTableConvertsAnOldTableAndReportsItsSteps) {
  TOldTableSpec old;
  old.Version = 3;
  for (const char* name : {"A", "B"}) {
    TOldFieldSpec field;
    field.Name = name;
    field.Type = kestro::dtInteger;
    old.Fields.push_back(field);
  }
  TOldIndexSpec primary;
  primary.Fields = {1};
  primary.KeyLength = 5;
  old.Indexes = {primary};
  // The row with key 2 is written before the one with key 1, so the records do not lie in key
  // order in the old table.
  old.Records = {{1, {"2", "20"}}, {2, {"1", "10"}}};
  TOldTableWriter::Write(old, db.Path() + "/Old");
  // The table cannot be read before the upgrade, so a successful read afterwards must come from
  // the conversion.
  EXPECT_ANY_THROW(Contents("Old"));

  std::vector<std::string> logged, steps;
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->OnLog = [&logged](const std::string& message) { logged.push_back(message); };
  statement->OnStepProgress = [&steps](const std::string& step, std::int32_t) {
    steps.push_back(step);
    return true;
  };
  statement->Prepare("UPGRADE TABLE Old");
  kestro::TDataCursor* result = nullptr;
  std::string plan;
  statement->Execute(result, {}, false, plan);
  EXPECT_FALSE(steps.empty());
  ASSERT_FALSE(logged.empty());
  // A result of 0 means the line begins with this text. The version number after it is not
  // compared.
  EXPECT_EQ(logged.front().rfind("Upgrade of table Old to version", 0), 0u) << logged.front();
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.find("upgraded to latest table version") != std::string::npos;
  }));
  EXPECT_EQ(Contents("Old"), (TRows{{1, 10}, {2, 20}}));
  EXPECT_EQ(Exec("UPGRADE TABLE IF EXISTS Missing"), 0);
}

}  // namespace
}  // namespace qv7test
