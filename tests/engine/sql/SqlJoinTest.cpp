// Joins of the SQL engine over four small tables (duplicates, NULLs, one
// empty table): the WHERE and ON conditions taken apart into joins, levels,
// the scan expression, per-table conditions and the WHERE left; the join
// errors; the joined rows walked forward and backward against a brute-force
// nested loop; join filters built once and then refreshed; and the plan
// sections of the WHERE placement and the join ordering.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

using kestro::TDataQuery;
using kestro::TJoin;
using kestro::TSourceTable;
using Value = std::optional<std::int32_t>;
using Row = std::vector<Value>;

constexpr std::nullopt_t Null = std::nullopt;

struct TTableData {
  std::vector<std::string> Columns;
  std::vector<Row> Rows;
};

// A: K duplicated and NULL; B: K duplicated and NULL, W; C: W with NULL;
// E: empty.
const std::map<std::string, TTableData>& Tables() {
  static const std::map<std::string, TTableData> tables = {
      {"A", {{"K", "V"}, {{1, 10}, {2, 20}, {2, 21}, {Null, 30}, {4, 40}}}},
      {"B", {{"K", "W"}, {{1, 100}, {2, 200}, {2, 201}, {Null, 300}, {5, 500}}}},
      {"C", {{"W", "Z"}, {{100, 1}, {200, 2}, {Null, 3}, {201, 4}, {200, 5}}}},
      {"E", {{"K", "Y"}, {}}},
  };
  return tables;
}

// Appends Rows of integers (or NULLs) to table Name.
void AppendRows(TCursorDatabase& db, const std::string& name, const std::vector<Row>& rows) {
  auto cursor = db.NewCursor(name);
  cursor->OpenCursor();
  for (const Row& row : rows) {
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->InitRecord(record.data());
    for (std::size_t i = 0; i < row.size(); ++i)
      cursor->SetFieldData(static_cast<std::int32_t>(i + 1), record.data(), row[i] ? &*row[i] : nullptr);
    cursor->AppendRecord(record.data());
  }
}

class SqlJoinTest : public TSqlTest {
protected:
  // The engine component installs the engine's services for the process;
  // the evaluator reaches IN sub-selects through them.
  void TearDown() override { kestro::SetExpressionServices(previousServices); }
  kestro::TEngineExpressionServices services;
  kestro::TExpressionServices* previousServices = kestro::SetExpressionServices(&services);

  void SetUp() override {
    for (const auto& [name, data] : Tables()) {
      std::vector<TIndexSpec> indexes;
      if (name != "C")
        indexes.push_back({"By" + data.Columns[0], {1}, false});
      MakeTable(name, data, indexes);
    }
    // A named column for the text conditions of the plans.
    db.CreateTable("N", MakeFields({{"K", kestro::dtInteger}, {"Name", kestro::dtString, 10}}), {{"ByK", {1}, false}});
    auto cursor = db.NewCursor("N");
    cursor->OpenCursor();
    const char* names[] = {"box", "fox", "cat"};
    for (std::int32_t k = 1; k <= 3; ++k) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), &k);
      cursor->SetFieldData(2, record.data(), names[k - 1]);
      cursor->AppendRecord(record.data());
    }
  }

  void MakeTable(const std::string& name, const TTableData& data, const std::vector<TIndexSpec>& indexes) {
    db.CreateTable(
        name, MakeFields({{data.Columns[0].c_str(), kestro::dtInteger}, {data.Columns[1].c_str(), kestro::dtInteger}}),
        indexes);
    AppendRows(db, name, data.Rows);
  }

  // Parses Text and readies its joins the way preparation does for a
  // result table.
  TDataQuery& PrepareJoins(const std::string& text, bool plan = false) {
    TDataQuery& q = Prepare(text);
    statement->GeneratePlan = plan;
    std::uint16_t level = 0;
    for (auto& table : q.SourceTables) {
      table->JoinLevel = ++level;
      table->OpenCursor();
      table->AllocRecordBuffer();
    }
    q.AddCartesianJoins();
    q.AddJoinClauseJoins();
    q.ResolveRightOuterJoins();
    if (q.Where) {
      q.VerifyWhere();
      q.ExtractWhereJoinConditions();
    }
    q.SortSourceTablesByLevel();
    q.NumberJoinLevels();
    q.RemoveRedundantJoins();
    if (q.ScanExpression)
      q.VerifyScanExpression();
    if (q.HasJoins) {
      q.VerifyJoinConditions();
      q.SplitJoinConditions();
      if (q.Where)
        q.ExtractWhereJoinConditions();
    }
    return q;
  }

  // One run's placement: pass 1, the join ordering, pass 0.
  void Place(TDataQuery& q, bool order = true) {
    q.ResetPlacement();
    q.WriteWherePlanHeader();
    q.PlaceWhereConditions(1);
    if (order && q.SourceTables.size() > 1)
      q.OptimizeJoinOrder();
    q.PlaceWhereConditions(0);
  }

  static std::string Describe(TDataQuery& q) {
    std::string text;
    for (auto& table : q.SourceTables) {
      text += table->Alias + "@" + std::to_string(table->JoinLevel);
      for (auto& join : table->Joins)
        text += " >" + join->ToTable->Alias + ":" + std::to_string(join->JoinType) + "[" +
                kestro::ExpressionToText(join->Condition.get()) + "]";
      if (table->Conditions)
        text += " {" + kestro::ExpressionToText(table->Conditions.get()) + "}";
      text += "; ";
    }
    text += "scan: " + kestro::ExpressionToText(q.ScanExpression.get());
    text += "; where: " + kestro::ExpressionToText(q.Where.get());
    return text;
  }

  std::string Plan() const {
    std::string text;
    for (const std::string& line : statement->PlanText())
      text += line + "\r\n";
    return text;
  }

  // Places Q (no reordering), whose outer table O must seek R's records
  // through its join, and empties R's data cache: R's data file, whose
  // reads the walk then counts.
  kestro::TDataFile& PlaceSeekingR(TDataQuery& q) {
    Place(q, false);
    TSourceTable& r = *q.FindSourceTable("R");
    EXPECT_EQ(r.SeekFilter, q.FindSourceTable("O")->Joins.at(0)->Filter) << "R is not sought";
    kestro::TDataFile& file = r.Cursor->DataFile();
    file.FreeAllBuffers();
    return file;
  }

  // The current candidate row: every column of every table, in the order of
  // Aliases, NULL as "-".
  static std::string RowText(TDataQuery& q, const std::vector<std::string>& aliases) {
    std::string text;
    for (const std::string& alias : aliases) {
      TSourceTable* table = q.FindSourceTable(alias);
      for (std::int32_t field = 1; field <= 2; ++field) {
        std::int32_t value = 0;
        const bool null = table->Cursor->GetFieldData(field, table->RecordBuffer.get(), &value);
        text += null ? "-" : std::to_string(value);
        text += field == 2 ? "|" : ",";
      }
    }
    return text;
  }

  // Text, whose master table Mn (keyed by K) is made as Name with Rows,
  // prepared and placed without reordering.
  TDataQuery& PrepareOnOwnMaster(std::string text, const std::string& name, const std::vector<Row>& rows) {
    MakeTable(name, {{"K", "W"}, rows}, {{"ByK", {1}, false}});
    text.replace(text.find("Mn"), 2, name);
    TDataQuery& q = PrepareJoins(text);
    Place(q, false);
    return q;
  }

  // Another cursor sets Field of table Name's first record in physical
  // order to Value.
  void SetFirstRecordField(const std::string& name, std::int32_t field, std::int32_t value) {
    auto other = db.NewCursor(name);
    other->OpenCursor();
    std::vector<std::uint8_t> record = other->NewRecordBuffer();
    other->SetToBegin();
    ASSERT_EQ(other->GetNextRecord(record.data()), 0);
    other->GetCurRecord(record.data(), true);
    other->SetFieldData(field, record.data(), &value);
    other->ModifyRecord(record.data());
  }

  // The rows a forward walk gives that the per-row join condition passes.
  static std::vector<std::string> WalkForward(TDataQuery& q, const std::vector<std::string>& aliases) {
    std::vector<std::string> rows;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      if (q.TestRowJoinCondition())
        rows.push_back(RowText(q, aliases));
    return rows;
  }

  // The rows the walk gives (the scan expression and the per-row join
  // condition tested as a generator does), forward; the backward walk must
  // give them in reverse.
  std::vector<std::string> Walk(TDataQuery& q, const std::vector<std::string>& aliases) {
    std::vector<std::string> forward, backward;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      if (q.TestScanExpression() && q.TestRowJoinCondition())
        forward.push_back(RowText(q, aliases));
    for (bool more = q.LastCandidateRow(); more; more = q.PriorCandidateRow())
      if (q.TestScanExpression() && q.TestRowJoinCondition())
        backward.insert(backward.begin(), RowText(q, aliases));
    EXPECT_EQ(forward, backward);
    return forward;
  }
};

// ---------------------------------------------------------------------------
// Brute force: combinations of rows (null: the table took none), joined
// inner or left outer by a predicate over the combination so far and the
// new row. The dialect's = holds for NULL = NULL.

using TCombo = std::vector<const Row*>;
using TPredicate = std::function<bool(const TCombo&, const Row&)>;

bool Eq(const Value& a, const Value& b) { return a == b; }

std::vector<TCombo> Driver(const std::string& table) {
  std::vector<TCombo> combos;
  for (const Row& row : Tables().at(table).Rows)
    combos.push_back({&row});
  return combos;
}

std::vector<TCombo> Join(const std::vector<TCombo>& left, const std::string& table, bool outer, const TPredicate& on) {
  std::vector<TCombo> out;
  for (const TCombo& combo : left) {
    bool matched = false;
    for (const Row& row : Tables().at(table).Rows) {
      if (on(combo, row)) {
        TCombo next = combo;
        next.push_back(&row);
        out.push_back(next);
        matched = true;
      }
    }
    if (!matched && outer) {
      TCombo next = combo;
      next.push_back(nullptr);
      out.push_back(next);
    }
  }
  return out;
}

std::vector<std::string> Texts(const std::vector<TCombo>& combos) {
  std::vector<std::string> texts;
  for (const TCombo& combo : combos) {
    std::string text;
    for (const Row* row : combo)
      for (std::size_t i = 0; i < 2; ++i) {
        const Value v = row ? (*row)[i] : Value();
        text += v ? std::to_string(*v) : "-";
        text += i == 1 ? "|" : ",";
      }
    texts.push_back(text);
  }
  return texts;
}

// Column I of the combination's table T (null row: NULL).
Value Col(const TCombo& combo, std::size_t t, std::size_t i) { return combo[t] ? (*combo[t])[i] : Value(); }

// Each row of Detail with each row of Master that On pairs it with, in
// their orders; an outer join keeps a detail row that pairs with none.
std::vector<std::string> NestedLoop(const std::vector<Row>& detail, const std::vector<Row>& master, bool outer,
                                    const std::function<bool(const Row& d, const Row& m)>& on) {
  std::vector<std::string> rows;
  for (const Row& d : detail) {
    bool matched = false;
    for (const Row& m : master)
      if (on(d, m)) {
        rows.push_back(Texts({{&d, &m}}).front());
        matched = true;
      }
    if (!matched && outer)
      rows.push_back(Texts({{&d, nullptr}}).front());
  }
  return rows;
}

// The combinations a WHERE keeps.
std::vector<TCombo> Keep(std::vector<TCombo> combos, const std::function<bool(const TCombo&)>& where) {
  std::erase_if(combos, [&](const TCombo& c) { return !where(c); });
  return combos;
}

// ---------------------------------------------------------------------------

TEST_F(SqlJoinTest, ConditionsAreTakenApartIntoJoinsScanAndWhere) {
  struct TCase {
    const char* Text;
    const char* Expected;
  };
  const TCase cases[] = {
      // A comparison of two tables' columns becomes an inner join; a one-table
      // condition stays in WHERE.
      {"SELECT * FROM A, B WHERE A.K = B.K AND A.V = 5", "A@1 >B:1[A.K = B.K]; B@2; scan: ; where: A.V = 5"},
      // The column of the later table is brought to the right.
      {"SELECT * FROM A, B WHERE B.K = A.K", "A@1 >B:1[A.K = B.K]; B@2; scan: ; where: "},
      // An operand with a constant is no join: the row test decides.
      {"SELECT * FROM A, B WHERE A.K = B.K + 1", "A@1 >B:0[]; B@2; scan: A.K = B.K + 1; where: "},
      {"SELECT * FROM A, B WHERE A.K = B.K OR A.V = 1", "A@1 >B:0[]; B@2; scan: A.K = B.K OR A.V = 1; where: "},
      {"SELECT * FROM A, B WHERE NOT (A.K = B.K)", "A@1 >B:0[]; B@2; scan: NOT A.K = B.K; where: "},
      // A cycle's closing condition goes to the scan expression.
      {"SELECT * FROM A, B, C WHERE A.K = B.K AND B.W = C.W AND C.Z = A.V",
       "A@1 >B:1[A.K = B.K]; B@2 >C:1[B.W = C.W]; C@3; scan: A.V = C.Z; where: "},
      // An unqualified column that two tables have is the first table's.
      {"SELECT * FROM A, B WHERE K = W", "A@1 >B:1[K = W]; B@2; scan: ; where: "},
      // ON: the join keeps the two-table part; the single-table part of an
      // inner join goes to WHERE, of an outer join it stays in the filter.
      {"SELECT * FROM A JOIN B ON A.K = B.K AND B.W = 5", "A@1 >B:1[A.K = B.K]; B@2; scan: ; where: B.W = 5"},
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K AND B.W = 5", "A@1 >B:2[A.K = B.K AND B.W = 5]; B@2; scan: ; where: "},
      // An OR over two tables is tested on each record of the joined table.
      {"SELECT * FROM A JOIN B ON A.K = B.K OR A.V = B.W", "A@1 >B:1[]; B@2 {A.K = B.K OR A.V = B.W}; scan: ; where: "},
      // ON written with the joined table first is mirrored.
      {"SELECT * FROM A JOIN B ON B.K = A.K", "A@1 >B:1[A.K = B.K]; B@2; scan: ; where: "},
      // A chain: the third table joins from the later table the ON names.
      {"SELECT * FROM A JOIN B ON A.K = B.K JOIN C ON B.W = C.W AND A.V < C.Z",
       "A@1 >B:1[A.K = B.K]; B@2 >C:1[B.W = C.W AND A.V < C.Z]; C@3; scan: ; where: "},
      // With an outer join between the tables, a WHERE comparison is a row test.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE A.V = B.W",
       "A@1 >B:2[A.K = B.K]; B@2; scan: A.V = B.W; where: "},
      // RIGHT OUTER is turned round: B leads.
      {"SELECT * FROM A RIGHT JOIN B ON A.K = B.K", "B@1 >A:2[B.K = A.K]; A@2; scan: ; where: "},
      // The target of a DELETE keeps driving: the chain of the other two
      // tables is turned round below it.
      {"DELETE FROM A, B, C WHERE B.W = C.W AND A.K = C.Z",
       "A@1 >C:1[A.K = C.Z]; C@2 >B:1[C.W = B.W]; B@3; scan: ; where: "},
      // For a SELECT the join is turned round instead: A joins from C and,
      // sorted by level, B drives (its cartesian join to the new driver goes).
      {"SELECT * FROM A, B, C WHERE B.W = C.W AND A.K = C.Z",
       "B@1 >C:1[B.W = C.W]; C@2 >A:1[C.Z = A.K]; A@3; scan: ; where: "},
      // Without a condition: a cartesian join.
      {"SELECT * FROM A, B", "A@1 >B:0[]; B@2; scan: ; where: "},
  };
  for (const TCase& c : cases) {
    TDataQuery& q = PrepareJoins(c.Text);
    EXPECT_EQ(Describe(q), c.Expected) << c.Text;
  }
  // A WHERE taken whole leaves no WHERE.
  TDataQuery& q = PrepareJoins("SELECT * FROM A, B WHERE A.K = B.K");
  EXPECT_FALSE(q.Where);
  EXPECT_FALSE(q.HasWhere);
  EXPECT_TRUE(q.HasJoins);
}

TEST(SqlTableSetTest, CombiningTableSets) {
  struct TCase {
    const char* First;
    const char* Second;
    const char* Set;
    bool Spans;
  };
  const TCase cases[] = {
      {"", "", "", false},     {"a", "", "a", false},          {"", "b", "b", false},    {"a", "A", "a", false},
      {"a", "b", "a;b", true}, {"a;b", "B;A", "a;b", false},   {"a;b", "a;c", "", true}, {"a;b;c", "c", "a;b;c", false},
      {"a;b", "c", "", true},  {"b", "a;B;c", "a;B;c", false}, {"d", "a;b", "", true},
  };
  for (const TCase& c : cases) {
    std::string set;
    EXPECT_EQ(TDataQuery::CombineTableSets(c.First, c.Second, set), c.Spans) << c.First << " + " << c.Second;
    EXPECT_EQ(set, c.Set) << c.First << " + " << c.Second;
  }
}

TEST_F(SqlJoinTest, ExpressionsEvaluateOnTheCandidateRowAResultRowOrNoRow) {
  TDataQuery& q = PrepareJoins("SELECT A.V * 2 + B.W, 1 + 2 FROM A JOIN B ON A.K = B.K");
  kestro::TExpressionVerifier& verifier = statement->Verifier();
  verifier.SetColumnResolver(&q, &TDataQuery::ResolveColumn);
  kestro::TExpToken& sum = *q.SelectItems.at(0)->Expression;
  kestro::TExpToken& constant = *q.SelectItems.at(1)->Expression;
  verifier.Verify(&sum, false, true);
  verifier.Verify(&constant, false, true);
  Place(q, false);
  ASSERT_TRUE(q.FirstCandidateRow());
  q.EvaluateOnCandidateRow(sum);
  std::int32_t value = 0;
  std::memcpy(&value, sum.Value(), 4);
  EXPECT_EQ(value, 10 * 2 + 100);
  q.EvaluateConstant(constant);
  std::memcpy(&value, constant.Value(), 4);
  EXPECT_EQ(value, 3);

  // A row of a result table: here A's own records, read by field number.
  kestro::TDataCursor& cursor = *q.FindSourceTable("A")->Cursor;
  q.TargetCursor = &cursor;
  q.BorrowedResult = true;
  kestro::TExpTreePtr doubled(kestro::CopyExpressionTree(sum.Left));  // A.V * 2
  std::vector<std::uint8_t> row = cursor.NewRecordBuffer();
  cursor.SetToEnd();
  ASSERT_EQ(cursor.GetPriorRecord(row.data()), 0);
  TDataQuery::EvaluateOnRow(q, row.data(), *doubled);
  std::memcpy(&value, doubled->Value(), 4);
  EXPECT_EQ(value, 80);
  q.TargetCursor = nullptr;
}

TEST_F(SqlJoinTest, JoinErrorsNameTheTableAndItsPlace) {
  struct TCase {
    const char* Text;
    const char* Message;
    std::uint32_t Line, Column;
  };
  const TCase cases[] = {
      {"SELECT * FROM A JOIN B ON C.W = B.K JOIN C ON C.W = B.W",
       "Table correlation name C in JOIN clause expression is invalid", 1, 33},
      {"SELECT * FROM A JOIN B ON B.K = 5", "JOIN clause expression for table B is invalid", 1, 33},
      // The joined table of a DELETE's target cannot keep rows the target lacks.
      {"DELETE FROM A RIGHT JOIN B ON A.K = B.K", "B table cannot be the target of a RIGHT OUTER JOIN", 1, 26},
  };
  for (const TCase& c : cases) {
    std::optional<TSqlError> error;
    try {
      PrepareJoins(c.Text);
    } catch (const kestro::EKESTROEngineError& e) {
      error = TSqlError{e.ErrorCode(), e.Context().Message, e.Context().Line, e.Context().Column, e.ContextTable()};
    }
    ASSERT_TRUE(error) << c.Text;
    EXPECT_EQ(error->Code, 11949) << c.Text;
    EXPECT_EQ(error->Message.substr(0, std::string_view(c.Message).size()), c.Message) << c.Text;
    EXPECT_EQ(error->Line, c.Line) << c.Text;
    EXPECT_EQ(error->Column, c.Column) << c.Text;
  }

  // A cartesian placeholder beside a typed join to the same table is
  // dropped silently; two typed joins to one table are refused.
  TDataQuery& q = PrepareJoins("SELECT * FROM A, B, C WHERE A.K = B.K AND A.V = C.Z");
  EXPECT_EQ(Describe(q), "A@1 >B:1[A.K = B.K] >C:1[A.V = C.Z]; B@2; C@3; scan: ; where: ");
  TSourceTable& b = *q.FindSourceTable("B");
  TSourceTable& c = *q.FindSourceTable("C");
  kestro::TExpToken* condition = kestro::CopyExpressionTree(q.FindSourceTable("A")->Joins[1]->Condition.get());
  b.AddJoin(kestro::jtLeftOuter, condition, &c);
  try {
    q.RemoveRedundantJoins();
    ADD_FAILURE() << "two joins to C";
  } catch (const kestro::EKESTROEngineError& e) {
    EXPECT_EQ(e.Context().Message,
              "Table correlation name C is the target of multiple join conditions in the WHERE or JOIN clause in "
              "SELECT SQL statement");
  }
}

TEST_F(SqlJoinTest, JoinedRowsEqualANestedLoop) {
  using V = std::vector<std::string>;
  const auto onK = [](std::size_t from) {
    return [from](const TCombo& c, const Row& r) { return c[from] && Eq(Col(c, from, 0), r[0]); };
  };
  const auto onW = [](const TCombo& c, const Row& r) { return c[1] && Eq(Col(c, 1, 1), r[0]); };
  struct TCase {
    const char* Text;
    std::vector<std::string> Aliases;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"SELECT * FROM A JOIN B ON A.K = B.K", {"A", "B"}, Texts(Join(Driver("A"), "B", false, onK(0)))},
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K", {"A", "B"}, Texts(Join(Driver("A"), "B", true, onK(0)))},
      {"SELECT * FROM A, B WHERE A.K = B.K", {"A", "B"}, Texts(Join(Driver("A"), "B", false, onK(0)))},
      {"SELECT * FROM A JOIN B ON A.K = B.K JOIN C ON B.W = C.W", {"A", "B", "C"},
       Texts(Join(Join(Driver("A"), "B", false, onK(0)), "C", false, onW))},
      // Outer rows without a match after rows with one; the third table,
      // joined through an empty side, reads NULL too.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K LEFT JOIN C ON B.W = C.W", {"A", "B", "C"},
       Texts(Join(Join(Driver("A"), "B", true, onK(0)), "C", true, onW))},
      // The inner join hangs below the outer one: A LEFT JOIN (B JOIN C).
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K JOIN C ON B.W = C.W", {"A", "B", "C"},
       Texts(Join(Join(Driver("A"), "B", true,
                       [](const TCombo& c, const Row& r) {
                         const auto& rows = Tables().at("C").Rows;
                         return Eq(Col(c, 0, 0), r[0]) &&
                                std::any_of(rows.begin(), rows.end(), [&](const Row& z) { return Eq(z[0], r[1]); });
                       }),
                  "C", true, onW))},
      {"DELETE FROM A, B, C WHERE B.W = C.W AND A.K = C.Z", {"A", "C", "B"},
       Texts(Join(Join(Driver("A"), "C", false, [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 0), r[1]); }),
                  "B", false, [](const TCombo& c, const Row& r) { return Eq(Col(c, 1, 0), r[1]); }))},
      // RIGHT OUTER: every B row, A's matches or NULL.
      {"SELECT * FROM A RIGHT JOIN B ON A.K = B.K", {"B", "A"},
       Texts(Join(Driver("B"), "A", true, [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 0), r[0]); }))},
      {"SELECT * FROM A, B, C WHERE B.W = C.W AND A.K = C.Z", {"B", "C", "A"},
       Texts(Join(Join(Driver("B"), "C", false, [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 1), r[0]); }),
                  "A", false, [](const TCombo& c, const Row& r) { return Eq(Col(c, 1, 1), r[0]); }))},
      {"SELECT * FROM A JOIN E ON A.K = E.K", {"A", "E"}, V{}},
      {"SELECT * FROM A LEFT JOIN E ON A.K = E.K", {"A", "E"}, Texts(Join(Driver("A"), "E", true, onK(0)))},
      {"SELECT * FROM E LEFT JOIN A ON E.K = A.K", {"E", "A"}, V{}},
      // Conditions only the per-row test decides.
      {"SELECT * FROM A JOIN B ON A.K = B.K OR A.V * 10 = B.W", {"A", "B"},
       Texts(Join(Driver("A"), "B", false,
                  [](const TCombo& c, const Row& r) {
                    return Eq(Col(c, 0, 0), r[0]) || (Col(c, 0, 1) && r[1] && *Col(c, 0, 1) * 10 == *r[1]);
                  }))},
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K AND A.V + B.W > 215", {"A", "B"},
       Texts(Join(Driver("A"), "B", true,
                  [](const TCombo& c, const Row& r) {
                    return Eq(Col(c, 0, 0), r[0]) && Col(c, 0, 1) && r[1] && *Col(c, 0, 1) + *r[1] > 215;
                  }))},
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K AND B.W = 201", {"A", "B"},
       Texts(Join(Driver("A"), "B", true,
                  [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 0), r[0]) && r[1] == 201; }))},
      // A WHERE condition on the outer table's target is a row test, so an
      // unmatched row drops out rather than being padded.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE B.W > 150", {"A", "B"},
       Texts(Join(Driver("A"), "B", false,
                  [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 0), r[0]) && r[1] && *r[1] > 150; }))},
      // IS NULL holds on the empty row: only A rows without any match stay.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE B.W IS NULL", {"A", "B"},
       Texts(Keep(Join(Driver("A"), "B", true, onK(0)), [](const TCombo& c) { return !Col(c, 1, 1); }))},
      // A WHERE on the last table of an outer chain refuses the empty rows
      // of the tables before it too.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K LEFT JOIN C ON B.W = C.W WHERE C.Z > 2", {"A", "B", "C"},
       Texts(Keep(Join(Join(Driver("A"), "B", true, onK(0)), "C", true, onW),
                  [](const TCombo& c) { return Col(c, 2, 1) && *Col(c, 2, 1) > 2; }))},
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K LEFT JOIN C ON B.W = C.W WHERE C.Z IS NULL AND A.V > 15",
       {"A", "B", "C"},
       Texts(Keep(Join(Join(Driver("A"), "B", true, onK(0)), "C", true, onW),
                  [](const TCombo& c) { return !Col(c, 2, 1) && *Col(c, 0, 1) > 15; }))},
      {"SELECT * FROM A, B WHERE A.K = B.K AND B.W > 150 AND A.V < 21", {"A", "B"},
       Texts(Join(Driver("A"), "B", false,
                  [](const TCombo& c, const Row& r) {
                    return Eq(Col(c, 0, 0), r[0]) && r[1] && *r[1] > 150 && Col(c, 0, 1) && *Col(c, 0, 1) < 21;
                  }))},
  };
  for (const TCase& c : cases) {
    TDataQuery& q = PrepareJoins(c.Text);
    Place(q, false);
    std::vector<std::string> rows = Walk(q, c.Aliases);
    EXPECT_EQ(rows, c.Expected) << c.Text;
    // A second run rebuilds the same filters and gives the same rows.
    Place(q, false);
    EXPECT_EQ(Walk(q, c.Aliases), c.Expected) << c.Text << " (again)";
  }
}

TEST_F(SqlJoinTest, AJoinFilterIsAddedOnceAndThenRefreshed) {
  TDataQuery& q = PrepareJoins("SELECT * FROM A JOIN B ON A.K = B.K");
  Place(q, false);
  TSourceTable& b = *q.FindSourceTable("B");
  TJoin& join = *q.FindSourceTable("A")->Joins.at(0);
  std::size_t rows = 0;
  for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
    ++rows;
  EXPECT_EQ(rows, 6u);  // NULL = NULL holds in the dialect
  EXPECT_EQ(join.FilterAdds, 1);
  EXPECT_EQ(join.FilterRefreshes, 4);  // once for each A record after the first
  EXPECT_EQ(b.Cursor->FilterCount(), 1u);
  // After a reset the next run builds it once more.
  q.ResetPlacement();
  EXPECT_EQ(b.Cursor->FilterCount(), 0u);
  Place(q, false);
  EXPECT_TRUE(q.FirstCandidateRow());
  EXPECT_EQ(join.FilterAdds, 2);
  EXPECT_EQ(b.Cursor->FilterCount(), 1u);
}

TEST_F(SqlJoinTest, ARowTheWhereRefusesIsNotJoinedFurther) {
  // B's W > 150 refuses A=1's one match (W 100) and A=4's empty row, so C
  // is joined only for the four B rows that pass and for B's NULL key row.
  TDataQuery& q = PrepareJoins("SELECT * FROM A LEFT JOIN B ON A.K = B.K LEFT JOIN C ON B.W = C.W WHERE B.W > 150");
  Place(q, false);
  TJoin& toC = *q.FindSourceTable("B")->Joins.at(0);
  const auto onK = [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 0), r[0]); };
  const auto onW = [](const TCombo& c, const Row& r) { return c[1] && Eq(Col(c, 1, 1), r[0]); };
  EXPECT_EQ(Walk(q, {"A", "B", "C"}),
            Texts(Keep(Join(Join(Driver("A"), "B", true, onK), "C", true, onW),
                       [](const TCombo& c) { return Col(c, 1, 1) && *Col(c, 1, 1) > 150; })));
  // Walk goes forward and then backward: five joins to C each way.
  EXPECT_EQ(toC.FilterAdds + toC.FilterRefreshes, 10);
}

TEST_F(SqlJoinTest, AWhereJudgedOnAnOuterTablesRecordsIsNotJudgedAgainOnTheRow) {
  const auto onK = [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 0), r[0]); };
  const auto onW = [](const TCombo& c, const Row& r) { return c[1] && Eq(Col(c, 1, 1), r[0]); };
  const auto ab = Join(Driver("A"), "B", true, onK);
  const auto abc = Join(ab, "C", true, onW);
  struct TCase {
    const char* Text;
    bool Checked;  // the row condition is left to the records' checks
    std::vector<std::string> Aliases;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE B.W > 150", true, {"A", "B"},
       Texts(Keep(ab, [](const TCombo& c) { return Col(c, 1, 1) && *Col(c, 1, 1) > 150; }))},
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K LEFT JOIN C ON B.W = C.W WHERE C.Z > 2 AND B.K >= 2", true,
       {"A", "B", "C"},
       Texts(Keep(abc, [](const TCombo& c) {
         return Col(c, 2, 1) && *Col(c, 2, 1) > 2 && Col(c, 1, 0) && *Col(c, 1, 0) >= 2;
       }))},
      // The empty row passes: the checks go, the row condition alone judges.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE B.W IS NULL", false, {"A", "B"},
       Texts(Keep(ab, [](const TCombo& c) { return !Col(c, 1, 1); }))},
      // A function may answer otherwise the second time.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE ABS(B.W) > 150", false, {"A", "B"},
       Texts(Keep(ab, [](const TCombo& c) { return Col(c, 1, 1) && *Col(c, 1, 1) > 150; }))},
  };
  for (const TCase& c : cases) {
    TDataQuery& q = PrepareJoins(c.Text);
    Place(q, false);
    EXPECT_EQ(q.RowConditionChecked, c.Checked) << c.Text;
    EXPECT_EQ(Walk(q, c.Aliases), c.Expected) << c.Text;
  }

  // B's W of 200 overflows a double where 100 does not: the check that
  // raised passes the record on, and the row condition raises for it.
  TDataQuery& q = PrepareJoins("SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE B.W * 1.0E306 > 0");
  Place(q, false);
  ASSERT_TRUE(q.RowConditionChecked);
  ASSERT_TRUE(q.FirstCandidateRow());
  EXPECT_TRUE(q.TestRowJoinCondition());
  EXPECT_EQ(RowText(q, {"A", "B"}), "1,10|1,100|");
  ASSERT_TRUE(q.NextCandidateRow());
  EXPECT_EQ(RowText(q, {"A", "B"}), "2,20|2,200|");
  EXPECT_THROW(q.TestRowJoinCondition(), kestro::EKESTROEngineError);
}

TEST_F(SqlJoinTest, AnIndexedWhereOnTheDriverReadsOneKeyRangeOfIt) {
  using V = std::vector<std::string>;
  struct TCase {
    const char* Text;
    const char* Driver;   // after the join ordering
    std::int64_t Sought;  // the driver's range keys; -1: its filters walk a bitmap
    V Expected;
  };
  const TCase cases[] = {
      {"SELECT * FROM A JOIN B ON A.K = B.K WHERE A.K >= 2 AND A.K < 5", "A", 3,
       {"2,20|2,200|", "2,20|2,201|", "2,21|2,200|", "2,21|2,201|"}},
      // A condition no index answers judges each record of the range.
      {"SELECT * FROM A LEFT JOIN B ON A.K = B.K WHERE A.K > 1 AND A.V <> 20", "A", 3,
       {"2,21|2,200|", "2,21|2,201|", "4,40|-,-|"}},
      {"SELECT * FROM A JOIN B ON A.K = B.K WHERE A.K > 9", "A", 0, {}},
      {"SELECT * FROM A JOIN B ON A.K = B.K WHERE A.K = 1 OR A.K = 4", "A", -1, {"1,10|1,100|"}},
      // The ordering makes B the driver: A's filter stays with A.
      {"SELECT * FROM A JOIN B ON A.K = B.K WHERE B.K = 2 AND A.K >= 1", "B", 2,
       {"2,20|2,200|", "2,21|2,200|", "2,20|2,201|", "2,21|2,201|"}},
  };
  for (const TCase& c : cases) {
    TDataQuery& q = PrepareJoins(c.Text);
    Place(q);
    EXPECT_EQ(Walk(q, {"A", "B"}), c.Expected) << c.Text;
    const TSourceTable& driver = *q.DriverTable();
    EXPECT_EQ(driver.Alias, c.Driver) << c.Text;
    EXPECT_EQ(driver.SeekFilter ? static_cast<std::int64_t>(driver.SeekRecords.size()) : -1, c.Sought) << c.Text;
  }
}

TEST_F(SqlJoinTest, DetailRowsSeekingAMasterKeySoughtBeforeTakeItsRecordsUntilTheMasterChanges) {
  MakeTable("M", {{"K", "W"}, {{1, 100}, {2, 200}, {3, 300}}}, {{"ByK", {1}, false}});
  MakeTable("D", {{"K", "V"}, {{1, 1}, {2, 2}, {1, 3}, {2, 4}, {9, 5}, {9, 6}, {1, 7}}}, {});
  TDataQuery& q = PrepareJoins("SELECT * FROM D LEFT JOIN M ON D.K = M.K");
  Place(q, false);
  TJoin& join = *q.FindSourceTable("D")->Joins.at(0);
  std::vector<std::string> rows;
  bool more = q.FirstCandidateRow();
  for (; more && rows.size() < 3; more = q.NextCandidateRow())
    rows.push_back(RowText(q, {"D", "M"}));
  // The step past the third row sought the fourth's key already.
  EXPECT_EQ(join.SeeksReused, 2);
  // Another cursor adds a second master row of key 1: what was sought
  // before no longer holds.
  AppendRows(db, "M", {{1, 101}});
  for (; more; more = q.NextCandidateRow())
    rows.push_back(RowText(q, {"D", "M"}));
  EXPECT_EQ(rows, (std::vector<std::string>{"1,1|1,100|", "2,2|2,200|", "1,3|1,100|", "2,4|2,200|", "9,5|-,-|",
                                            "9,6|-,-|", "1,7|1,100|", "1,7|1,101|"}));
  EXPECT_EQ(join.SeeksReused, 3);  // and the second row of key 9, in a row
}

TEST_F(SqlJoinTest, DetailRowsSeekingIntegerKeysAgainTakeWhatTheKeyFoundUntilTheMasterChanges) {
  // Keys at the edges of what is held by value (0, negative, far past the
  // dense range, NULL), a key of two records and one of none, each sought
  // again later but never twice in a row.
  const std::vector<Row> master = {{0, 0}, {1, 100}, {3, 300}, {3, 301}, {5, 500}, {-4, -400}, {3000000, 3}, {Null, 9}};
  const std::vector<Row> detail = {{5, 1},  {0, 2},        {-4, 3},  {3000000, 4}, {3, 5},  {7, 6},
                                   {1, 7},  {5, 8},        {0, 9},   {-4, 10},     {Null, 11}, {3000000, 12},
                                   {3, 13}, {7, 14},       {1, 15},  {Null, 16}};
  MakeTable("D", {{"K", "V"}, detail}, {});
  // Each case joins a master table of its own (Mn, correlated as M).
  struct TCase {
    const char* Text;
    bool Outer;
    std::function<bool(const Row& d, const Row& m)> On;
  };
  const TCase cases[] = {
      {"SELECT * FROM D LEFT JOIN Mn M ON D.K = M.K", true, [](const Row& d, const Row& m) { return d[0] == m[0]; }},
      {"SELECT * FROM D JOIN Mn M ON D.K = M.K", false, [](const Row& d, const Row& m) { return d[0] == m[0]; }},
      // Not an exact key alone: the records are judged and kept by the values.
      {"SELECT * FROM D LEFT JOIN Mn M ON D.K = M.K AND M.W > 0", true,
       [](const Row& d, const Row& m) { return d[0] == m[0] && m[1] && *m[1] > 0; }},
  };
  std::vector<Row> rowsOfM = master;
  std::int32_t distinct = 0;
  for (std::size_t i = 0; i < detail.size(); ++i)
    distinct += std::none_of(detail.begin(), detail.begin() + static_cast<std::ptrdiff_t>(i),
                             [&](const Row& earlier) { return earlier[0] == detail[i][0]; });
  auto expected = [&](const TCase& c) { return NestedLoop(detail, rowsOfM, c.Outer, c.On); };
  auto walk = [](TDataQuery& q) { return WalkForward(q, {"D", "M"}); };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const TCase& c = cases[n];
    const std::string name = "M" + std::to_string(n);
    rowsOfM = master;
    TDataQuery& q = PrepareOnOwnMaster(c.Text, name, master);
    TJoin& join = *q.FindSourceTable("D")->Joins.at(0);
    EXPECT_EQ(walk(q), expected(c)) << c.Text;
    EXPECT_EQ(join.SeeksReused, static_cast<std::int32_t>(detail.size()) - distinct) << c.Text;
    // Key 7 found nothing and key 5 one record: after another cursor adds
    // to both, each row seeks them afresh.
    AppendRows(db, name, {{7, 700}, {5, 501}});
    rowsOfM.insert(rowsOfM.end(), {{7, 700}, {5, 501}});
    EXPECT_EQ(walk(q), expected(c)) << c.Text;
    EXPECT_EQ(join.SeeksReused, 2 * (static_cast<std::int32_t>(detail.size()) - distinct)) << c.Text;
  }
}

TEST_F(SqlJoinTest, AJoinSeeksTheInnerTableByKeyInItsPhysicalOrder) {
  // S is stored out of key order: the seek through ByK must still give each
  // outer row's matches in the order the table holds them.
  MakeTable("S", {{"K", "W"}, {{2, 1}, {1, 2}, {2, 3}, {1, 4}, {2, 5}}}, {{"ByK", {1}, false}});
  using V = std::vector<std::string>;
  const V all = {"1,10|1,2|", "1,10|1,4|", "2,20|2,1|", "2,20|2,3|", "2,20|2,5|",
                 "2,21|2,1|", "2,21|2,3|", "2,21|2,5|"};
  struct TCase {
    const char* Text;
    bool Seeks;     // nothing but the join filter restricts S
    bool ExactKey;  // the key range alone decides: no record is judged
    V Expected;
  };
  const TCase cases[] = {
      {"SELECT * FROM A JOIN S ON A.K = S.K", true, true, all},
      // A range holds several keys: still the stored order, not the key order.
      {"SELECT * FROM A JOIN S ON S.K >= A.K WHERE A.K = 1", true, false,
       {"1,10|2,1|", "1,10|1,2|", "1,10|2,3|", "1,10|1,4|", "1,10|2,5|"}},
      // The sum is S's row condition, tested on each record the key passes.
      {"SELECT * FROM A JOIN S ON A.K = S.K AND A.V + S.W > 22", true, true,
       {"2,20|2,3|", "2,20|2,5|", "2,21|2,3|", "2,21|2,5|"}},
      // A WHERE on S becomes a filter of its own on S's cursor.
      {"SELECT * FROM A JOIN S ON A.K = S.K WHERE S.W > 2", false, false,
       {"1,10|1,4|", "2,20|2,3|", "2,20|2,5|", "2,21|2,3|", "2,21|2,5|"}},
      {"SELECT * FROM A LEFT JOIN S ON A.K = S.K WHERE A.K > 1", true, true,
       {"2,20|2,1|", "2,20|2,3|", "2,20|2,5|", "2,21|2,1|", "2,21|2,3|", "2,21|2,5|", "4,40|-,-|"}},
  };
  for (const TCase& c : cases) {
    TDataQuery& q = PrepareJoins(c.Text);
    Place(q, false);
    EXPECT_EQ(Walk(q, {"A", "S"}), c.Expected) << c.Text;
    TJoin& join = *q.FindSourceTable("A")->Joins.at(0);
    EXPECT_EQ(q.FindSourceTable("S")->SeekFilter == join.Filter, c.Seeks) << c.Text;
    EXPECT_NE(join.Filter->Active, c.Seeks) << c.Text;
    EXPECT_EQ(q.FindSourceTable("S")->ExactKeyPasses > 0, c.ExactKey) << c.Text;
  }

  // A's two K = 2 rows in a row seek the same key range: the second takes
  // the first one's records, unless S changed in between.
  {
    TDataQuery& q = PrepareJoins("SELECT * FROM A JOIN S ON A.K = S.K WHERE A.K = 2");
    Place(q, false);
    TJoin& join = *q.FindSourceTable("A")->Joins.at(0);
    std::vector<std::string> rows;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      rows.push_back(RowText(q, {"A", "S"}));
    EXPECT_EQ(rows, (V{"2,20|2,1|", "2,20|2,3|", "2,20|2,5|", "2,21|2,1|", "2,21|2,3|", "2,21|2,5|"}));
    EXPECT_EQ(join.SeeksReused, 1);

    // A second walk: its first row takes the last one's records again.
    ASSERT_TRUE(q.FirstCandidateRow());
    EXPECT_EQ(join.SeeksReused, 2);
    auto other = db.NewCursor("S");
    other->OpenCursor();
    std::vector<std::uint8_t> record = other->NewRecordBuffer();
    other->InitRecord(record.data());
    const std::int32_t k = 2, w = 9;
    other->SetFieldData(1, record.data(), &k);
    other->SetFieldData(2, record.data(), &w);
    other->AppendRecord(record.data());
    rows.clear();
    for (bool more = q.NextCandidateRow(); more; more = q.NextCandidateRow())
      rows.push_back(RowText(q, {"A", "S"}));
    // The first A row read its records before the append; the second sees it.
    EXPECT_EQ(rows, (V{"2,20|2,3|", "2,20|2,5|", "2,21|2,1|", "2,21|2,3|", "2,21|2,5|", "2,21|2,9|"}));
    EXPECT_EQ(join.SeeksReused, 2);
  }

  // A record changed after its key was read is judged as it is now.
  TDataQuery& q = PrepareJoins("SELECT * FROM A JOIN S ON A.K = S.K WHERE A.K = 2");
  Place(q, false);
  ASSERT_TRUE(q.FirstCandidateRow());
  EXPECT_EQ(RowText(q, {"A", "S"}), "2,20|2,1|");
  auto other = db.NewCursor("S");
  other->OpenCursor();
  std::vector<std::uint8_t> record = other->NewRecordBuffer();
  other->SetToBegin();
  for (std::int32_t w = 0; w != 3;) {
    ASSERT_EQ(other->GetNextRecord(record.data()), 0);
    other->GetFieldData(2, record.data(), &w);
  }
  other->GetCurRecord(record.data(), true);
  const std::int32_t moved = 7;
  other->SetFieldData(1, record.data(), &moved);
  other->ModifyRecord(record.data());
  ASSERT_TRUE(q.NextCandidateRow());
  EXPECT_EQ(RowText(q, {"A", "S"}), "2,20|2,5|");
}

TEST_F(SqlJoinTest, OuterRowsSeekingTheSameRecordKeepItUntilTheTableChanges) {
  MakeTable("U", {{"K", "W"}, {{2, 7}, {1, 5}}}, {{"ByK", {1}, false}});
  using V = std::vector<std::string>;
  TDataQuery& q = PrepareJoins("SELECT * FROM A LEFT JOIN U ON A.K = U.K");
  Place(q, false);
  TSourceTable& u = *q.FindSourceTable("U");
  ASSERT_EQ(u.SeekFilter, q.FindSourceTable("A")->Joins.at(0)->Filter);
  // The two K = 2 rows find U's record once; K = 4's empty row reads NULL.
  std::vector<std::string> rows;
  for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
    rows.push_back(RowText(q, {"A", "U"}));
  EXPECT_EQ(rows, (V{"1,10|1,5|", "2,20|2,7|", "2,21|2,7|", "-,30|-,-|", "4,40|-,-|"}));
  EXPECT_EQ(u.HeldRecordsKept, 1);

  // Changed by another cursor between two rows seeking it: read again.
  ASSERT_TRUE(q.FirstCandidateRow());
  ASSERT_TRUE(q.NextCandidateRow());
  EXPECT_EQ(RowText(q, {"A", "U"}), "2,20|2,7|");
  SetFirstRecordField("U", 2, 8);
  ASSERT_TRUE(q.NextCandidateRow());
  EXPECT_EQ(RowText(q, {"A", "U"}), "2,21|2,8|");
  EXPECT_EQ(u.HeldRecordsKept, 1);
  ASSERT_TRUE(q.NextCandidateRow());
  EXPECT_EQ(RowText(q, {"A", "U"}), "-,30|-,-|");
}

TEST_F(SqlJoinTest, ARecordSoughtAgainLaterIsTakenFromItsCopyUntilTheTableChanges) {
  // Lines name items 1, 2, 3 in turn: each item is sought again, never by
  // the row right before.
  MakeTable("S", {{"K", "W"}, {{1, 100}, {2, 200}, {3, 300}}}, {{"ByK", {1}, false}});
  MakeTable("L", {{"K", "V"}, {{1, 1}, {2, 2}, {3, 3}, {1, 4}, {2, 5}, {3, 6}, {1, 7}, {2, 8}, {3, 9},
                               {1, 10}, {2, 11}, {3, 12}, {2, 13}}},
            {});
  using V = std::vector<std::string>;
  TDataQuery& q = PrepareJoins("SELECT * FROM L LEFT JOIN S ON L.K = S.K");
  Place(q, false);
  TSourceTable& sought = *q.FindSourceTable("S");
  std::vector<std::string> rows;
  bool more = q.FirstCandidateRow();
  for (; more && rows.size() < 9; more = q.NextCandidateRow())
    rows.push_back(RowText(q, {"L", "S"}));
  EXPECT_EQ(rows, (V{"1,1|1,100|", "2,2|2,200|", "3,3|3,300|", "1,4|1,100|", "2,5|2,200|", "3,6|3,300|",
                     "1,7|1,100|", "2,8|2,200|", "3,9|3,300|"}));
  // The step past the ninth row took the tenth already.
  EXPECT_EQ(sought.CopiesKept, 4) << "the third and later seeks of an item take the copy the second made";

  // Another cursor changes item 2, moves item 1 to key 7 and deletes item 3
  // while their copies are kept: none of the copies may stand.
  auto change = [&](std::int32_t key, std::int32_t field, std::optional<std::int32_t> value) {
    auto other = db.NewCursor("S");
    other->OpenCursor();
    std::vector<std::uint8_t> record = other->NewRecordBuffer();
    other->SetToBegin();
    for (std::int32_t k = 0; k != key;) {
      ASSERT_EQ(other->GetNextRecord(record.data()), 0);
      other->GetFieldData(1, record.data(), &k);
    }
    if (!value) {
      other->DeleteRecord(record.data());  // takes its own lock
      return;
    }
    other->GetCurRecord(record.data(), true);
    other->SetFieldData(field, record.data(), &*value);
    other->ModifyRecord(record.data());
  };
  change(2, 2, 222);
  change(3, 0, std::nullopt);
  change(1, 1, 7);
  rows.clear();
  for (; more; more = q.NextCandidateRow())
    rows.push_back(RowText(q, {"L", "S"}));
  EXPECT_EQ(rows, (V{"1,10|1,100|", "2,11|2,222|", "3,12|-,-|", "2,13|2,222|"}));
  EXPECT_EQ(sought.CopiesKept, 5) << "item 2, read again after the change, is kept as before";

  // A new run over the changed table reads what it holds now.
  rows.clear();
  for (more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
    rows.push_back(RowText(q, {"L", "S"}));
  EXPECT_EQ(rows.at(0), "1,1|-,-|");
  EXPECT_EQ(rows.at(1), "2,2|2,222|");
  EXPECT_EQ(rows.at(2), "3,3|-,-|");
}

// Row 7 seeks item 2 a third time: it takes the item's copy by its key
// alone. Another session (its own table object: its change shows when the
// header is read, which strict change detection does at every read) then
// changes the item; row 8 seeks the same key, finds the record changed when
// it takes it again and judges it by its own key.
TEST_F(SqlJoinTest, ARecordTakenByItsKeyAloneAndChangedElsewhereIsJudgedByTheNextRowsKey) {
  db.Session().SetStrictChangeDetection(true);
  MakeTable("S", {{"K", "W"}, {{1, 100}, {2, 200}, {3, 300}}}, {{"ByK", {1}, false}});
  MakeTable("L", {{"K", "V"}, {{1, 1}, {2, 2}, {3, 3}, {1, 4}, {2, 5}, {3, 6}, {2, 7}, {2, 8}}}, {});
  TDataQuery& q = PrepareJoins("SELECT * FROM L LEFT JOIN S ON L.K = S.K");
  Place(q, false);
  const TSourceTable& sought = *q.FindSourceTable("S");
  std::vector<std::string> rows;
  bool more = q.FirstCandidateRow();
  for (std::size_t i = 0; more; ++i) {
    rows.push_back(RowText(q, {"L", "S"}));
    if (i == 6)
      break;
    more = q.NextCandidateRow();
  }
  using V = std::vector<std::string>;
  EXPECT_EQ(rows, (V{"1,1|1,100|", "2,2|2,200|", "3,3|3,300|", "1,4|1,100|", "2,5|2,200|", "3,6|3,300|",
                     "2,7|2,200|"}));
  EXPECT_EQ(sought.CopiesKept, 1) << "row 7 took item 2's copy";

  kestro::TDataSession* session = db.Engine().CreateSession();
  kestro::TDataCursor other(*session->OpenDataDirectory("Company", db.Path(), false));
  other.SetTableName("S");
  other.OpenCursor();
  std::vector<std::uint8_t> record = other.NewRecordBuffer();
  other.SetToBegin();
  for (std::int32_t k = 0; k != 2;) {
    ASSERT_EQ(other.GetNextRecord(record.data()), 0);
    other.GetFieldData(1, record.data(), &k);
  }
  other.GetCurRecord(record.data(), true);
  const std::int32_t w = 222;
  other.SetFieldData(2, record.data(), &w);
  other.ModifyRecord(record.data());
  other.CloseCursor(false);

  ASSERT_TRUE(q.NextCandidateRow());
  EXPECT_EQ(RowText(q, {"L", "S"}), "2,8|2,222|");
  EXPECT_FALSE(q.NextCandidateRow());
}

TEST_F(SqlJoinTest, AMasterHeldForConsecutiveDetailRowsKeepsItsOwnJoinsRight) {
  // Detail rows seek master keys in runs (key 2 three times, 9 found in no
  // master, NULL, 1 again later); each master's W seeks S, where 200 has
  // two records and 300 none.
  const std::vector<Row> rowsOfD = {{1, 1}, {1, 2}, {2, 2}, {2, 3}, {2, 1}, {9, 1},
                                    {9, 2}, {Null, 1}, {1, 3}, {3, 1}, {3, 2}};
  const std::vector<Row> before = {{100, 1}, {200, 2}, {200, 3}};
  const std::vector<Row> after = {{100, 7}, {200, 2}, {200, 3}};
  MakeTable("D", {{"K", "V"}, rowsOfD}, {});
  MakeTable("M", {{"K", "W"}, {{1, 100}, {2, 200}, {3, 300}}}, {{"ByK", {1}, false}});
  MakeTable("S", {{"K", "W"}, before}, {{"ByK", {1}, false}});
  using TOn = std::function<bool(const Row& d, const Row& m, const Row& s)>;
  struct TCase {
    const char* Text;
    bool OuterM, OuterS;
    TOn OnS;
    std::function<bool(const Row* m)> Where;
  };
  const TOn byW = [](const Row&, const Row& m, const Row& s) { return m[1] && m[1] == s[0]; };
  const auto all = [](const Row*) { return true; };
  const TCase cases[] = {
      {"SELECT * FROM D LEFT JOIN M ON D.K = M.K LEFT JOIN S ON M.W = S.K", true, true, byW, all},
      // Master 3 finds no S record: its detail rows have no row.
      {"SELECT * FROM D JOIN M ON D.K = M.K JOIN S ON M.W = S.K", false, false, byW, all},
      // S's join reads the detail row too: the held master's join is made
      // again for every detail row.
      {"SELECT * FROM D LEFT JOIN M ON D.K = M.K LEFT JOIN S ON M.W = S.K AND S.W <> D.V", true, true,
       [](const Row& d, const Row& m, const Row& s) { return m[1] && m[1] == s[0] && s[1] != d[1]; }, all},
      // The WHERE on M refuses master 2 as it is read (and passes the empty
      // row: NULL is a value to the dialect's comparisons).
      {"SELECT * FROM D LEFT JOIN M ON D.K = M.K LEFT JOIN S ON M.W = S.K WHERE M.W <> 200", true, true, byW,
       [](const Row* m) { return !m || (*m)[1] != 200; }},
  };
  const std::vector<Row> rowsOfM = {{1, 100}, {2, 200}, {3, 300}};
  // A nested loop over the rows of D from From on, S holding RowsOfS.
  auto expected = [&](const TCase& c, const std::vector<Row>& rowsOfS, std::size_t from) {
    std::vector<std::string> rows;
    for (std::size_t i = from; i < rowsOfD.size(); ++i) {
      const Row& d = rowsOfD[i];
      std::vector<std::pair<const Row*, const Row*>> joined;
      for (const Row& m : rowsOfM) {
        if (!(d[0] && d[0] == m[0]))
          continue;
        bool found = false;
        for (const Row& s : rowsOfS)
          if (c.OnS(d, m, s)) {
            joined.emplace_back(&m, &s);
            found = true;
          }
        if (!found && c.OuterS)
          joined.emplace_back(&m, nullptr);
      }
      if (joined.empty() && c.OuterM)
        joined.emplace_back(nullptr, nullptr);
      for (const auto& [m, s] : joined)
        if (c.Where(m))
          rows.push_back(Texts({{&d, m, s}}).front());
    }
    return rows;
  };
  auto other = db.NewCursor("S");
  other->OpenCursor();
  std::vector<std::uint8_t> record = other->NewRecordBuffer();
  auto setFirstW = [&](std::int32_t w) {
    other->SetToBegin();
    ASSERT_EQ(other->GetNextRecord(record.data()), 0);
    other->GetCurRecord(record.data(), true);
    other->SetFieldData(2, record.data(), &w);
    other->ModifyRecord(record.data());
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TDataQuery& q = PrepareJoins(c.Text);
    Place(q, false);
    ASSERT_EQ(q.FindSourceTable("M")->SeekFilter, q.FindSourceTable("D")->Joins.at(0)->Filter) << "M is not sought";
    EXPECT_EQ(Walk(q, {"D", "M", "S"}), expected(c, before, 0));

    // Another cursor changes S's record of master 1 while the walk stands
    // on the first detail row of key 1: the second takes it as it is now.
    ASSERT_TRUE(q.FirstCandidateRow());
    ASSERT_TRUE(q.TestScanExpression() && q.TestRowJoinCondition());
    std::vector<std::string> rows = {RowText(q, {"D", "M", "S"})};
    setFirstW(7);
    for (bool more = q.NextCandidateRow(); more; more = q.NextCandidateRow())
      if (q.TestScanExpression() && q.TestRowJoinCondition())
        rows.push_back(RowText(q, {"D", "M", "S"}));
    std::vector<std::string> want = expected(c, before, 0);
    want.resize(1);
    for (const std::string& row : expected(c, after, 1))
      want.push_back(row);
    EXPECT_EQ(rows, want);
    setFirstW(1);
  }
}

TEST_F(SqlJoinTest, AnOuterRowTakesTheRecordsSoughtBeforeOnlyWhenEveryValueItSeeksByRepeats) {
  // Detail rows in runs that repeat K, V or both (NULLs too); the last row
  // repeats the first, so that a second walk starts on the values the
  // first one ended with.
  const std::vector<Row> rowsOfD = {{1, 10}, {1, 10}, {1, 11}, {1, 11}, {2, 11}, {2, 10}, {Null, 10},
                                    {Null, 10}, {Null, Null}, {2, 20}, {2, 20}, {2, 21}, {1, 10}};
  const std::vector<Row> master = {{1, 10}, {1, 11}, {2, 10}, {2, 20}, {Null, 10}, {2, 20}};
  std::vector<Row> rowsOfM;
  MakeTable("D", {{"K", "V"}, rowsOfD}, {});
  using TOn = std::function<bool(const Row& d, const Row& m)>;
  struct TCase {
    const char* Text;
    bool Outer;
    TOn On;
  };
  const TOn both = [](const Row& d, const Row& m) { return Eq(d[0], m[0]) && Eq(d[1], m[1]); };
  const TCase cases[] = {
      {"SELECT * FROM D LEFT JOIN Mn M ON D.K = M.K AND D.V = M.W", true, both},
      {"SELECT * FROM D JOIN Mn M ON M.W = D.V AND M.K = D.K", false, both},
      // V alone, through no index: the cursor's filter judges every record.
      {"SELECT * FROM D LEFT JOIN Mn M ON D.V = M.W", true, [](const Row& d, const Row& m) { return Eq(d[1], m[1]); }},
      // An operand computed from the row is no column of D's record.
      {"SELECT * FROM D LEFT JOIN Mn M ON D.K = M.K AND M.W = D.V + 0", true, both},
  };
  auto expected = [&](const TCase& c) { return NestedLoop(rowsOfD, rowsOfM, c.Outer, c.On); };
  auto walk = [](TDataQuery& q) { return WalkForward(q, {"D", "M"}); };
  // Each case joins a master table of its own (Mn, correlated as M).
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const TCase& c = cases[n];
    SCOPED_TRACE(c.Text);
    const std::string name = "M" + std::to_string(n);
    rowsOfM = master;
    TDataQuery& q = PrepareOnOwnMaster(c.Text, name, master);
    EXPECT_EQ(walk(q), expected(c));
    // Between the walks another cursor moves M's (1, 10) to (1, 12): the
    // second walk's first row seeks what the first walk's last one sought,
    // over a changed table.
    SetFirstRecordField(name, 2, 12);
    rowsOfM.front() = {1, 12};
    EXPECT_EQ(walk(q), expected(c));
  }
}

TEST_F(SqlJoinTest, OuterRowsInTheInnerTablesSlotOrderReadItsRecordsInRuns) {
  // O's rows seek R's records in R's slot order, rising or falling; with
  // R's records out of the cache, a rising walk reads them a run at a time,
  // and either walk takes each row's own record.
  constexpr std::int32_t kRecords = 200;
  std::vector<Row> inner;
  for (std::int32_t k = 1; k <= kRecords; ++k)
    inner.push_back({k, 1000 + k});
  MakeTable("R", {{"K", "W"}, inner}, {{"ByK", {1}, false}});
  struct TCase {
    const char* Outer;
    bool Rising;
  };
  for (const TCase& c : {TCase{"OU", true}, TCase{"OD", false}}) {
    std::vector<Row> outer;
    for (std::int32_t i = 1; i <= kRecords; ++i) {
      const std::int32_t k = c.Rising ? i : kRecords + 1 - i;
      outer.push_back({k, 10 * k});
    }
    MakeTable(c.Outer, {{"K", "V"}, outer}, {});
    TDataQuery& q = PrepareJoins(std::string("SELECT * FROM ") + c.Outer + " O JOIN R ON O.K = R.K");
    kestro::TDataFile& file = PlaceSeekingR(q);
    const std::uint32_t readsBefore = file.ReadCount();
    std::vector<std::string> rows, expected;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      rows.push_back(RowText(q, {"O", "R"}));
    for (const Row& row : outer)
      expected.push_back(std::to_string(*row[0]) + "," + std::to_string(*row[1]) + "|" + std::to_string(*row[0]) +
                         "," + std::to_string(1000 + *row[0]) + "|");
    EXPECT_EQ(rows, expected) << c.Outer;
    const std::uint32_t reads = file.ReadCount() - readsBefore;
    if (c.Rising)
      EXPECT_LE(reads, static_cast<std::uint32_t>(kRecords / 8)) << c.Outer;
    else
      EXPECT_GE(reads, static_cast<std::uint32_t>(kRecords - 1)) << c.Outer;
  }
}

TEST_F(SqlJoinTest, AKeysRecordsSideBySideAreReadInOneRunAndNothingPastThem) {
  // Each of O's keys seeks five R records; the keys come in no slot order.
  // Stored side by side (an invoice's lines), a key's records out of the
  // cache take one read of just those five, though unsought records follow
  // them; spread over the file, one read each, as before.
  constexpr std::int32_t kKeys = 30;
  constexpr std::int32_t kPerKey = 5;
  constexpr std::int32_t kUnsought = 40;
  struct TCase {
    const char* Inner;
    bool SideBySide;
    std::uint32_t Reads;
  };
  const TCase cases[] = {{"RS", true, kKeys}, {"RI", false, kKeys * kPerKey}};
  std::vector<Row> outer;
  for (std::int32_t i = 1; i <= kKeys; ++i) {
    const std::int32_t k = i * 7 % (kKeys + 1);  // a permutation of 1..30
    outer.push_back({k, 10 * k});
  }
  MakeTable("O", {{"K", "V"}, outer}, {});
  for (const TCase& c : cases) {
    std::vector<Row> inner;
    if (c.SideBySide) {
      for (std::int32_t k = 1; k <= kKeys; ++k) {
        for (std::int32_t j = 0; j < kPerKey; ++j)
          inner.push_back({k, 1000 * k + j});
        for (std::int32_t u = 0; u < kUnsought; ++u)
          inner.push_back({10000 + u, 0});
      }
    } else {
      for (std::int32_t j = 0; j < kPerKey; ++j)
        for (std::int32_t k = 1; k <= kKeys; ++k)
          inner.push_back({k, 1000 * k + j});
    }
    MakeTable(c.Inner, {{"K", "W"}, inner}, {{"ByK", {1}, false}});
    TDataQuery& q = PrepareJoins(std::string("SELECT * FROM O JOIN ") + c.Inner + " R ON O.K = R.K");
    kestro::TDataFile& file = PlaceSeekingR(q);
    const std::uint32_t readsBefore = file.ReadCount();
    const std::uint64_t bytesBefore = file.BytesRead();
    std::vector<std::string> rows, expected;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      rows.push_back(RowText(q, {"O", "R"}));
    for (const Row& row : outer)
      for (std::int32_t j = 0; j < kPerKey; ++j)
        expected.push_back(std::to_string(*row[0]) + "," + std::to_string(*row[1]) + "|" + std::to_string(*row[0]) +
                           "," + std::to_string(1000 * *row[0] + j) + "|");
    EXPECT_EQ(rows, expected) << c.Inner;
    EXPECT_EQ(file.ReadCount() - readsBefore, c.Reads) << c.Inner;
    EXPECT_EQ(file.BytesRead() - bytesBefore, std::uint64_t(kKeys * kPerKey) * std::uint64_t(file.GetBufferSize()))
        << c.Inner;
    // Walked back with the records cached, the rows are the same.
    EXPECT_EQ(Walk(q, {"O", "R"}), expected) << c.Inner;
  }
}

TEST_F(SqlJoinTest, AJoinTreeThatReachesATableTwiceIsRefusedBeforeTheWalk) {
  TDataQuery& q = PrepareJoins("SELECT * FROM A JOIN B ON A.K = B.K");
  TSourceTable& a = *q.FindSourceTable("A");
  TSourceTable& b = *q.FindSourceTable("B");
  b.AddJoin(kestro::jtInner, kestro::CopyExpressionTree(a.Joins.at(0)->Condition.get()), &a);
  for (bool last : {false, true}) {
    try {
      (void)(last ? q.LastCandidateRow() : q.FirstCandidateRow());
      ADD_FAILURE() << "a cycle was walked";
    } catch (const kestro::EKESTROEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), 11950);
      EXPECT_EQ(e.Context().Message, "Internal error: join optimization error");
    }
  }
}

TEST_F(SqlJoinTest, NextCandidateRowAfterDeleteReadsOnFromTheCursor) {
  TDataQuery& q = PrepareJoins("SELECT * FROM A JOIN B ON A.K = B.K");
  Place(q, false);
  ASSERT_TRUE(q.FirstCandidateRow());
  EXPECT_EQ(RowText(q, {"A", "B"}), "1,10|1,100|");
  // Reading on from A's place skips the rest of the first A row's matches.
  ASSERT_TRUE(q.NextCandidateRowAfterDelete());
  EXPECT_EQ(RowText(q, {"A", "B"}), "2,20|2,200|");
}

TEST_F(SqlJoinTest, AReorderedJoinGivesTheSameRows) {
  // B filtered to two rows drives: the tree is re-rooted at B, A moves
  // below it and C stays joined from B.
  TDataQuery& q = PrepareJoins("SELECT * FROM A JOIN B ON A.K = B.K JOIN C ON B.W = C.W WHERE B.K = 2");
  Place(q);
  EXPECT_EQ(Describe(q), "B@1 >A:1[B.K = A.K] >C:1[B.W = C.W]; A@2; C@3; scan: ; where: B.K = 2");
  std::vector<std::string> rows = Walk(q, {"A", "B", "C"});
  std::vector<std::string> expected = Texts(Join(
      Join(Driver("A"), "B", false, [](const TCombo& c, const Row& r) { return Eq(Col(c, 0, 0), r[0]) && r[0] == 2; }),
      "C", false, [](const TCombo& c, const Row& r) { return Eq(Col(c, 1, 1), r[0]); }));
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(rows.size(), 6u);
}

TEST_F(SqlJoinTest, AnInSubSelectIsAFilterRefreshedForEachOuterRow) {
  for (const char* op : {"IN", "NOT IN"}) {
    TDataQuery& q = Prepare(std::string("SELECT * FROM A WHERE A.V > 10 AND A.K ") + op + " (SELECT K FROM B)");
    statement->GeneratePlan = true;
    TDataQuery& sub = *q.SubQueries.at(0);
    for (TDataQuery* query : {&q, &sub}) {
      TSourceTable& table = *query->SourceTables.at(0);
      table.JoinLevel = 1;
      table.OpenCursor();
      table.AllocRecordBuffer();
    }
    // The sub-select as a live result: its table's own cursor.
    sub.LiveResult = true;
    sub.BorrowedResult = true;
    sub.TargetCursor = sub.SourceTables[0]->Cursor.get();
    q.VerifyWhere();
    q.ExtractWhereJoinConditions();
    EXPECT_EQ(Describe(q), std::string("A@1; scan: A.K ") + op + " SELECT K FROM B; where: A.V > 10");
    Place(q, false);
    std::vector<std::string> rows;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      if (q.TestScanExpression() && q.TestRowJoinCondition())
        rows.push_back(RowText(q, {"A"}));
    std::vector<std::string> expected;
    for (const TCombo& c : Driver("A")) {
      const auto& b = Tables().at("B").Rows;
      const bool in = std::any_of(b.begin(), b.end(), [&](const Row& r) { return Eq(r[0], Col(c, 0, 0)); });
      if (*Col(c, 0, 1) > 10 && in == (std::string(op) == "IN"))
        expected.push_back(Texts({c})[0]);
    }
    EXPECT_EQ(rows, expected) << op;
    EXPECT_EQ(sub.TargetCursor->FilterCount(), 1u) << op;
    const std::string plan = Plan();
    const std::string section = std::string("Sub-Query Execution\r\n-------------------\r\n\r\n") +
                                "The expression:\r\n\r\nA.K " + op + " SELECT K FROM B\r\n\r\n" +
                                "is OPTIMIZED and is estimated to cost ";
    EXPECT_NE(plan.find(section), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Sub-Query Execution"), plan.rfind("Sub-Query Execution")) << "one section per run";
    sub.TargetCursor = nullptr;
  }
}

TEST_F(SqlJoinTest, JoinFilterAndRowConditionPlans) {
  TDataQuery& q =
      PrepareJoins("SELECT * FROM A JOIN B ON A.K = B.K JOIN C ON B.W = C.W OR C.Z = 1 JOINOPTIMIZECOSTS", true);
  Place(q);
  std::size_t rows = 0;
  for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
    ++rows;
  EXPECT_GT(rows, 0u);
  EXPECT_EQ(Plan(),
            "WHERE Clause Execution\r\n----------------------\r\n\r\n"
            "Join Ordering\r\n-------------\r\n\r\n"
            "The driver table is the A table (A)\r\n\r\n"
            "The A table (A) is joined to the B table (B) with the INNER JOIN expression:\r\n\r\n"
            "A.K = B.K\r\n\r\n"
            "The B table (B) is joined to the C table (C) with the INNER JOIN expression:\r\n\r\n"
            "B.W = C.W OR C.Z = 1\r\n\r\n"
            "Optimizer will attempt to re-order the joins to a more optimal order\r\n"
            "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the \r\noptimizer to leave the "
            "joins in their declared order\r\n\r\n"
            "The joins are already in optimal order and cannot be optimized any further\r\n\r\n"
            "The expression:\r\n\r\nA.K = B.K\r\n\r\n"
            "is OPTIMIZED and is estimated to cost 12 bytes per candidate row\r\n\r\n"
            "The expression:\r\n\r\nB.W = C.W OR C.Z = 1\r\n\r\nis UN-OPTIMIZED\r\n\r\n");
}

// ---------------------------------------------------------------------------
// Plans

TEST_F(SqlJoinTest, WherePlacementPlans) {
  {
    TDataQuery& q = PrepareJoins("SELECT * FROM N WHERE K = 1 AND Name LIKE '%o%'", true);
    Place(q);
    EXPECT_EQ(Plan(),
              "WHERE Clause Execution\r\n----------------------\r\n\r\n"
              "The expression:\r\n\r\nK = 1\r\n\r\n"
              "is OPTIMIZED, covers 1 rows or index keys, costs 12 bytes, and will be applied \r\nto the N table (N) "
              "before any joins\r\n\r\n"
              "The expression:\r\n\r\nName LIKE '%o%'\r\n\r\n"
              "is UN-OPTIMIZED and will be applied to each candidate row in the N table (N) as \r\nthe result set is "
              "generated\r\n\r\n");
    std::vector<std::string> rows;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      if (q.TestRowJoinCondition())
        rows.push_back(RowText(q, {}));
    EXPECT_EQ(rows.size(), 1u);
  }
  {
    // A live result: one filter for the whole condition.
    TDataQuery& q = PrepareJoins("SELECT * FROM N WHERE K = 1 AND Name LIKE '%o%'", true);
    q.LiveResult = true;
    statement->PlanText().clear();
    q.ResetPlacement();
    q.PlaceWhereConditions(0);
    EXPECT_EQ(q.DriverTable()->Cursor->FilterCount(), 1u);
    EXPECT_EQ(q.DriverTable()->Cursor->GetRecordCount(), 1);
    EXPECT_FALSE(q.RowJoinCondition);
  }
  {
    TDataQuery& q = PrepareJoins("SELECT * FROM N WHERE NOT (K = 2) AND TEXTSEARCH('box' IN Name)", true);
    q.WriteWherePlanHeader();
    EXPECT_EQ(Plan(),
              "WHERE Clause Execution\r\n----------------------\r\n\r\n"
              "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show \r\nzero (0) for any I/O "
              "costs\r\n\r\n"
              "NOTE: Using a NOT operator will force an optimized condition to be partially-\r\noptimized due to the "
              "need for an additional record scan to remove deleted \r\nrecords\r\n\r\n");
  }
  {
    // The target of an outer join is never filtered; a condition that costs
    // more than everything placed before moves to the row test.
    TDataQuery& q = PrepareJoins(
        "SELECT * FROM A LEFT JOIN B ON A.K = B.K JOIN C ON A.V < C.Z WHERE B.K = 2 AND A.K = 2 AND "
        "C.Z + 0 = 3",
        true);
    Place(q, false);
    EXPECT_EQ(Plan(),
              "WHERE Clause Execution\r\n----------------------\r\n\r\n"
              "The expression:\r\n\r\nB.K = 2\r\n\r\n"
              "will be applied to each candidate row in the result set as the result set is \r\ngenerated due to the "
              "B table (B) being the target of an OUTER join\r\n\r\n"
              "The expression:\r\n\r\nA.K = 2\r\n\r\n"
              "is OPTIMIZED, covers 2 rows or index keys, costs 25 bytes, and will be applied \r\nto the A table (A) "
              "before any joins\r\n\r\n"
              "The expression:\r\n\r\nC.Z + 0 = 3\r\n\r\n"
              "is UN-OPTIMIZED and will be applied to each candidate row in the C table (C) as \r\nthe result set is "
              "generated\r\n\r\n");
  }
}

TEST_F(SqlJoinTest, AJoinFilterWithNotAndARowConditionDescribeThemselves) {
  TDataQuery& q = PrepareJoins("SELECT * FROM A LEFT JOIN B ON A.K = B.K AND NOT (B.W = 5) AND A.V + B.W > 215", true);
  EXPECT_EQ(q.DescribeJoins(),
            "The driver table is the A table (A)\r\n\r\n"
            "The A table (A) is joined to the B table (B) with the LEFT OUTER JOIN expression:\r\n\r\n"
            "A.K = B.K AND NOT B.W = 5 AND A.V + B.W > 215");
  Place(q, false);
  ASSERT_TRUE(q.FirstCandidateRow());
  const std::string plan = Plan();
  EXPECT_NE(plan.find("NOTE: Using a NOT operator will force an optimized condition to be partially-\r\noptimized "
                      "due to the need for an additional record scan to remove deleted \r\nrecords\r\n\r\n"
                      "The expression:\r\n\r\nA.K = B.K AND NOT B.W = 5\r\n\r\nis "),
            std::string::npos)
      << plan;
  EXPECT_NE(plan.find("The expression:\r\n\r\nA.V + B.W > 215\r\n\r\nis UN-OPTIMIZED\r\n\r\n"), std::string::npos)
      << plan;
}

class SqlJoinOrderTest : public TSqlTest {
protected:
  // Big has six rows, Small two; K indexed in Small, and in Big when asked.
  void MakeTables(bool bigIndexed) {
    std::vector<TIndexSpec> bigIndexes;
    if (bigIndexed)
      bigIndexes.push_back({"ByK", {1}, false});
    db.CreateTable("Big", MakeFields({{"K", kestro::dtInteger}}), bigIndexes);
    db.CreateTable("Small", MakeFields({{"K", kestro::dtInteger}}), {{"ByK", {1}, false}});
    Fill("Big", 6);
    Fill("Small", 2);
  }
  void Fill(const std::string& name, std::int32_t count) {
    std::vector<Row> rows;
    for (std::int32_t k = 1; k <= count; ++k)
      rows.push_back({k});
    AppendRows(db, name, rows);
  }
  std::string Ordering(const std::string& text, std::size_t expectedRows = 2) {
    TDataQuery& q = Prepare(text);
    statement->GeneratePlan = true;
    std::uint16_t level = 0;
    for (auto& table : q.SourceTables) {
      table->JoinLevel = ++level;
      table->OpenCursor();
      table->AllocRecordBuffer();
    }
    q.AddCartesianJoins();
    q.AddJoinClauseJoins();
    q.RemoveRedundantJoins();
    q.VerifyJoinConditions();
    q.SplitJoinConditions();
    q.OptimizeJoinOrder();
    std::string plan;
    for (const std::string& line : statement->PlanText())
      plan += line + "\r\n";
    // The walk still gives every pair, whoever drives.
    std::size_t rows = 0;
    for (bool more = q.FirstCandidateRow(); more; more = q.NextCandidateRow())
      ++rows;
    EXPECT_EQ(rows, expectedRows);
    return plan;
  }
};

constexpr const char* kDeclared =
    "Join Ordering\r\n-------------\r\n\r\n"
    "The driver table is the Big table (Big)\r\n\r\n"
    "The Big table (Big) is joined to the Small table (Small) with the INNER JOIN \r\nexpression:\r\n\r\n"
    "Big.K = Small.K\r\n\r\n";
constexpr const char* kAttempt =
    "Optimizer will attempt to re-order the joins to a more optimal order\r\n"
    "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the \r\noptimizer to leave the joins in "
    "their declared order\r\n\r\n";

TEST_F(SqlJoinOrderTest, TheSmallerIndexedTableDrives) {
  MakeTables(true);
  EXPECT_EQ(Ordering("SELECT * FROM Big JOIN Small ON Big.K = Small.K"),
            std::string(kDeclared) + kAttempt +
                "Optimized Join Ordering\r\n-----------------------\r\n\r\n"
                "The driver table is the Small table (Small)\r\n\r\n"
                "The Small table (Small) is joined to the Big table (Big) with the INNER JOIN \r\nexpression:\r\n\r\n"
                "Small.K = Big.K\r\n\r\n");
}

TEST_F(SqlJoinOrderTest, AnOrderThatLosesTheIndexIsKept) {
  MakeTables(false);
  EXPECT_EQ(Ordering("SELECT * FROM Big JOIN Small ON Big.K = Small.K"),
            std::string(kDeclared) + kAttempt +
                "The joins are already in optimal order and cannot be optimized any further\r\n\r\n");
}

TEST_F(SqlJoinOrderTest, ALeftOuterTargetNeverDrives) {
  MakeTables(true);
  const std::string plan = Ordering("SELECT * FROM Big LEFT JOIN Small ON Big.K = Small.K", 6);
  EXPECT_NE(plan.find("The driver table is the Big table (Big)"), std::string::npos);
  EXPECT_EQ(plan.find("Optimized Join Ordering"), std::string::npos);
  EXPECT_NE(plan.find("The joins are already in optimal order and cannot be optimized any further"), std::string::npos);
}

TEST_F(SqlJoinOrderTest, NoJoinOptimizeLeavesTheDeclaredOrder) {
  MakeTables(true);
  EXPECT_EQ(Ordering("SELECT * FROM Big JOIN Small ON Big.K = Small.K NOJOINOPTIMIZE"),
            std::string(kDeclared) +
                "The joins have not been attempted to be optimized due to the inclusion of the \r\nNOJOINOPTIMIZE "
                "clause\r\n\r\n");
}

}  // namespace
}  // namespace qv7test
