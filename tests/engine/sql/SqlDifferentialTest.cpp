// The same tables and statements on this engine and on SQLite, results
// compared as multisets, or in order where ORDER BY fixes it: seeded random
// worlds (tables with NULLs, duplicates and indexes on the columns the
// statements filter and change) with SELECTs of every clause and INSERT,
// UPDATE and DELETE runs each followed by a whole-table compare, and the
// fixed cases of faults such runs found. SQLite is made to compute the
// dialect's own rules, listed once in namespace dialect below.
// QV7_SQL_DIFF_WORLDS=N runs N worlds instead of the few of the test run.
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

// ---------------------------------------------------------------------------
// Where the dialect differs from SQLite: each rule makes SQLite compute the
// dialect's answer for one construct. Every difference the comparison finds
// is either one of these or a fault of the engine.
namespace dialect {

// Comparisons are two-valued: = is true for two NULLs and false for one,
// <> the opposite; > and < are false with a NULL; >= and <= are true for
// two NULLs. With a text on the left the ordering comparisons ignore NULL
// and compare the stored texts (a NULL text is empty).
std::string Compare(const std::string& op, const std::string& l, const std::string& r, bool text) {
  if (op == "=")
    return "(" + l + " IS " + r + ")";
  if (op == "<>")
    return "(" + l + " IS NOT " + r + ")";
  if (text)
    return "(COALESCE(" + l + ", '') " + op + " COALESCE(" + r + ", ''))";
  if (op == ">=" || op == "<=")
    return "(CASE WHEN " + l + " IS NULL AND " + r + " IS NULL THEN 1 ELSE COALESCE(" + l + " " + op + " " + r +
           ", 0) END)";
  return "COALESCE(" + l + " " + op + " " + r + ", 0)";
}

// LIKE is case-sensitive (the connection sets case_sensitive_like) and false
// on NULL; in a WHERE condition placed as a filter, which is prepared before
// it runs, a pattern of only % holds for every row, NULL included. A value
// of the select list, and a condition over two tables judged on each
// candidate row, is evaluated as it stands, where NULL LIKE '%' is false.
std::string Like(const std::string& value, const std::string& pattern, bool prepared) {
  if (prepared && pattern.find_first_not_of('%') == std::string::npos)
    return "1";
  return "COALESCE(" + value + " LIKE '" + pattern + "', 0)";
}

// IN over a list compares with the = rule (a NULL finds a NULL entry).
std::string InList(const std::string& value, const std::vector<std::string>& list) {
  std::string text = "(0";
  for (const std::string& v : list)
    text += " OR " + Compare("=", value, v, false);
  return text + ")";
}

// IN over a sub-select holds when the sub-select has a row equal to the
// value by the = rule.
std::string InSelect(const std::string& value, const std::string& column, const std::string& from,
                     const std::string& where) {
  return "EXISTS (SELECT 1 FROM " + from + " WHERE " + Compare("=", column, value, false) + " AND " + where + ")";
}

// / of integers is the float quotient (NULL for a zero divisor, as in SQLite).
std::string Divide(const std::string& l, const std::string& r) { return "(CAST(" + l + " AS REAL) / " + r + ")"; }

// + of two texts concatenates the stored texts, a NULL one as empty; the
// result stored in a column is cut to the column's size.
std::string Concat(const std::string& l, const std::string& r) {
  return "(COALESCE(" + l + ", '') || COALESCE(" + r + ", ''))";
}
std::string Stored(const std::string& text, int size) {
  return "SUBSTR(" + text + ", 1, " + std::to_string(size) + ")";
}

// AVG of an integer column is an integer: the quotient cut toward zero.
std::string Avg(const std::string& column) { return "CAST(AVG(" + column + ") AS INTEGER)"; }

// DISTINCT tells rows apart by their stored bytes: a float -0 and 0 are two
// values, where SQLite sees one. Under DISTINCT a quotient's divisor is
// kept positive (B * B + 1), so that neither side makes a -0.
std::string PositiveDivisor(const std::string& column) { return "(" + column + " * " + column + " + 1)"; }

// A case-insensitive index (CREATE NOCASE INDEX) changes no answer: SQLite
// gets a plain one.
std::string Schema(std::string text) {
  if (const auto at = text.find("NOCASE "); at != std::string::npos)
    text.erase(at, 7);
  return text;
}

// A join that starts at the inner table of a LEFT OUTER JOIN belongs to that
// inner side: each join is walked from the table it starts at, so that
// A LEFT OUTER JOIN B ON .. INNER JOIN C ON (B with C) is A LEFT OUTER JOIN
// (B INNER JOIN C ON ..) ON ..: a row of A that no B matches comes once,
// with B and C NULL, where SQLite's left-to-right reading drops it.
std::string OuterJoin(const std::string& outer, const std::string& innerSide, const std::string& on) {
  return outer + " LEFT OUTER JOIN (" + innerSide + ") ON " + on;
}

// TOP n after the statement is SQLite's LIMIT n.
std::string Top(int n) { return " LIMIT " + std::to_string(n); }

// INTERSECT ALL and EXCEPT ALL, which SQLite lacks, are computed from the
// branches' rows by TMultiset below: INTERSECT ALL keeps a row as often as
// it is in both, EXCEPT ALL as often as the left has it more than the right.

}  // namespace dialect

// Faults of the engine that such runs found and that are not mended on this
// branch yet: their fixed cases are left out, and the random statements do
// not take the shapes that show them. Shrinks as the mends arrive.
const std::set<int> kOpenFaults = {};

using TTextRow = std::vector<std::string>;
using TTextRows = std::vector<TTextRow>;

// A number as both sides print it: integral values as integers, others to
// four decimals.
std::string NumberText(double v) {
  if (std::fabs(v) < 1e15 && v == std::floor(v))
    return std::to_string(static_cast<long long>(v));
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

TTextRows Sorted(TTextRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::map<TTextRow, int> Counts(const TTextRows& rows) {
  std::map<TTextRow, int> counts;
  for (const TTextRow& r : rows)
    ++counts[r];
  return counts;
}

TTextRows IntersectAll(const TTextRows& a, const TTextRows& b) {
  std::map<TTextRow, int> right = Counts(b);
  TTextRows out;
  for (const auto& [row, n] : Counts(a))
    for (int i = 0; i < std::min(n, right[row]); ++i)
      out.push_back(row);
  return out;
}

TTextRows ExceptAll(const TTextRows& a, const TTextRows& b) {
  std::map<TTextRow, int> right = Counts(b);
  TTextRows out;
  for (const auto& [row, n] : Counts(a))
    for (int i = 0; i < n - right[row]; ++i)
      out.push_back(row);
  return out;
}

class TSqlite {
public:
  TSqlite() {
    sqlite3_open(":memory:", &db_);
    Exec("PRAGMA case_sensitive_like = ON");
  }
  ~TSqlite() { sqlite3_close(db_); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  // The statement's rows (and its change count); a failure is a fault of
  // the comparison itself.
  TTextRows Query(const std::string& text, int* changes = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    TTextRows rows;
    if (sqlite3_prepare_v2(db_, text.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "SQLite refused: " << text << "\n" << sqlite3_errmsg(db_);
      return rows;
    }
    int step;
    while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
      TTextRow row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_NULL:
            row.push_back("-");
            break;
          case SQLITE_INTEGER:
            row.push_back(std::to_string(sqlite3_column_int64(stmt, i)));
            break;
          case SQLITE_FLOAT:
            row.push_back(NumberText(sqlite3_column_double(stmt, i)));
            break;
          default:
            row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
        }
      }
      rows.push_back(row);
    }
    if (step != SQLITE_DONE)
      ADD_FAILURE() << "SQLite failed: " << text << "\n" << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    if (changes)
      *changes = sqlite3_changes(db_);
    return rows;
  }
  void Exec(const std::string& text) { (void)Query(text); }

private:
  sqlite3* db_ = nullptr;
};

// What the engine made of a statement: its rows, its rows affected, or the
// error it raised.
struct TOutcome {
  TTextRows Rows;
  int Changed = 0;
  bool Failed = false;
  std::string Error;
  // A SELECT whose rows stream: how its rows read forward once (a second
  // run) differed from its result cursor's, if they did.
  std::string Forward;
};

// The world below drives the comparison through the fixture's members.
class SqlDifferentialTest : public TSqlRunTest {
public:
  TOutcome Engine(const std::string& text, bool live = false, bool ordered = false) {
    TOutcome out;
    try {
      statement.reset();
      statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
      statement->RequestLive = live;
      statement->Prepare(text);
      kestro::TDataCursor* cursor = nullptr;
      std::string plan;
      statement->Execute(cursor, {}, false, plan);
      if (cursor)
        out.Rows = Rows(*cursor);
      out.Changed = statement->RowsAffected;
      if (cursor && !live && statement->Query()->StreamsRows()) {
        TTextRows forward;
        std::vector<std::uint8_t> value(4096);
        const std::int64_t read = statement->ExecuteRows({}, [&](const std::uint8_t* row) {
          forward.push_back(RowOf(*statement->GetResultCursor(), row, value));
          return true;
        });
        if (read != static_cast<std::int64_t>(forward.size()) || statement->RowsAffected != read ||
            (ordered ? forward != out.Rows : Sorted(forward) != Sorted(out.Rows)))
          out.Forward = "read forward: " + std::to_string(read) + " rows, " + std::to_string(statement->RowsAffected) +
                        " affected, " + Text(forward);
      }
    } catch (const kestro::EKESTROEngineError& e) {
      out.Failed = true;
      out.Error = std::to_string(e.ErrorCode()) + " " + e.Context().Message;
    }
    statement.reset();
    return out;
  }

  static TTextRows Rows(kestro::TDataCursor& cursor) {
    TTextRows rows;
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    std::vector<std::uint8_t> value(4096);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0)
      rows.push_back(RowOf(cursor, record.data(), value));
    return rows;
  }

  // The visible columns of a record of the cursor's layout, as text.
  static TTextRow RowOf(const kestro::TDataCursor& cursor, const std::uint8_t* record,
                        std::vector<std::uint8_t>& value) {
    TTextRow row;
    for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
      const kestro::TFieldDefinition& d = cursor.GetFieldDef(n);
      if (d.Hidden)
        continue;
      if (cursor.GetFieldData(n, record, value.data())) {
        row.push_back("-");
        continue;
      }
      switch (d.DataType) {
        case kestro::dtSmallInt: {
          std::int16_t v = 0;
          std::memcpy(&v, value.data(), 2);
          row.push_back(std::to_string(v));
          break;
        }
        case kestro::dtInteger: {
          std::int32_t v = 0;
          std::memcpy(&v, value.data(), 4);
          row.push_back(std::to_string(v));
          break;
        }
        case kestro::dtLargeInt: {
          std::int64_t v = 0;
          std::memcpy(&v, value.data(), 8);
          row.push_back(std::to_string(v));
          break;
        }
        case kestro::dtFloat: {
          double v = 0;
          std::memcpy(&v, value.data(), 8);
          row.push_back(NumberText(v));
          break;
        }
        case kestro::dtString:
          row.emplace_back(reinterpret_cast<const char*>(value.data()));
          break;
        default:
          row.push_back("type " + std::to_string(d.DataType));
      }
    }
    return row;
  }

  // Runs a statement on both sides; a difference (or an engine error where
  // SQLite answered) is recorded with both texts.
  void Compare(const std::string& engineText, const std::string& sqliteText, bool ordered, bool change,
               std::function<TTextRows()> sqliteRows = nullptr, bool live = false) {
    ++compared;
    const TOutcome engine = Engine(engineText, live, ordered);
    int changes = 0;
    TTextRows expected = sqliteRows ? sqliteRows() : lite->Query(sqliteText, &changes);
    std::string what;
    if (engine.Failed)
      what = "engine error " + engine.Error;
    else if (!engine.Forward.empty())
      what = engine.Forward + "\n  result cursor " + Text(engine.Rows);
    else if (change && engine.Changed != changes)
      what = "rows affected " + std::to_string(engine.Changed) + ", SQLite " + std::to_string(changes);
    else if (!change && (ordered ? engine.Rows != expected : Sorted(engine.Rows) != Sorted(expected)))
      what = "rows differ; only the engine's: " + Text(ExceptAll(engine.Rows, expected)) +
             "\n  only SQLite's: " + Text(ExceptAll(expected, engine.Rows)) + "\n  engine " + Text(engine.Rows) +
             "\n  SQLite " + Text(expected);
    if (what.empty())
      return;
    ++differences;
    if (differences <= 12)
      ADD_FAILURE() << engineText << "\n  SQLite: " << sqliteText << "\n  " << what;
  }

  static std::string Text(const TTextRows& rows) {
    std::string text;
    for (std::size_t i = 0; i < rows.size() && i < 40; ++i) {
      text += "(";
      for (std::size_t c = 0; c < rows[i].size(); ++c)
        text += (c ? "," : "") + rows[i][c];
      text += ")";
    }
    return rows.size() > 40 ? text + "... " + std::to_string(rows.size()) + " rows" : text;
  }

  // A statement run on both sides that must simply work (schema, fixtures).
  void Both(const std::string& engineText, const std::string& sqliteText) {
    const TOutcome engine = Engine(engineText);
    ASSERT_FALSE(engine.Failed) << engineText << ": " << engine.Error;
    lite->Exec(sqliteText);
  }
  void Both(const std::string& text) { Both(text, text); }

  // Every row of table Name on both sides.
  void CompareTable(const std::string& name) {
    Compare("SELECT * FROM " + name, "SELECT * FROM " + name, false, false);
  }

  std::unique_ptr<TSqlite> lite = std::make_unique<TSqlite>();
  int compared = 0;
  int differences = 0;
};

// ---------------------------------------------------------------------------
// The random worlds

constexpr int kTextSize = 6;
const char* const kTexts[] = {"ab", "Ab", "abc", "b", "ba", "c%"};

// A column of a source in a statement: its text and whether it is a text.
struct TColumn {
  std::string Name;
  bool IsText = false;
};

// Both texts of one generated piece.
struct TPair {
  std::string Engine;
  std::string Sqlite;
};

class TGenerator {
public:
  explicit TGenerator(std::uint32_t seed) : random_(seed) {}

  int Pick(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::string IntConstant() { return Chance(8) ? "NULL" : std::to_string(Pick(10) - 3); }
  std::string TextConstant() { return Chance(8) ? "NULL" : std::string("'") + kTexts[Pick(6)] + "'"; }

  // A value for a column: NULLs and duplicates from small domains.
  std::string Value(bool text) { return text ? TextConstant() : IntConstant(); }

  // The columns of table alias X (every table is ID, A, B, S).
  static std::vector<TColumn> ColumnsOf(const std::string& alias) {
    return {{alias + ".ID", false}, {alias + ".A", false}, {alias + ".B", false}, {alias + ".S", true}};
  }

  TPair Comparison(const std::vector<TColumn>& columns) {
    static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
    const TColumn& left = columns[static_cast<std::size_t>(Pick(static_cast<int>(columns.size())))];
    const std::string op = ops[Pick(6)];
    std::string right = Value(left.IsText);
    if (Chance(30)) {
      for (const TColumn& c : columns)
        if (c.IsText == left.IsText && c.Name != left.Name && Chance(50))
          right = c.Name;
    }
    // A bare NULL on the right of a text ordering compares as the empty text.
    if (left.IsText && right == "NULL" && op != "=" && op != "<>")
      right = "''";
    return {left.Name + " " + op + " " + right, dialect::Compare(op, left.Name, right, left.IsText)};
  }

  // CASE WHEN condition THEN an integer column ELSE a column or a constant
  // END: over a join its condition may read both tables.
  TPair Case(const std::vector<TColumn>& columns, int depth) {
    const TPair when = Condition(columns, depth + 1);
    const std::string then = IntColumn(columns).Name;
    const std::string otherwise = Chance(50) ? IntColumn(columns).Name : IntConstant();
    return {"CASE WHEN " + when.Engine + " THEN " + then + " ELSE " + otherwise + " END",
            "(CASE WHEN " + when.Sqlite + " THEN " + then + " ELSE " + otherwise + " END)"};
  }

  TPair Condition(const std::vector<TColumn>& columns, int depth = 0) {
    const int kind = depth > 2 ? Pick(6) : Pick(11);
    switch (kind) {
      case 0:
      case 1:
      case 2: {
        return Comparison(columns);
      }
      case 3: {
        const TColumn& c = IntColumn(columns);
        const std::string lo = IntConstant(), hi = IntConstant();
        const bool negate = Chance(30);
        const std::string sqlite =
            "(" + dialect::Compare(">=", c.Name, lo, false) + " AND " + dialect::Compare("<=", c.Name, hi, false) + ")";
        return {c.Name + (negate ? " NOT" : "") + " BETWEEN " + lo + " AND " + hi,
                negate ? "NOT " + sqlite : sqlite};
      }
      case 4: {
        const TColumn& c = columns[static_cast<std::size_t>(Pick(static_cast<int>(columns.size())))];
        std::vector<std::string> list;
        for (int i = 0, n = 1 + Pick(3); i < n; ++i)
          list.push_back(Value(c.IsText));
        std::string text;
        for (const std::string& v : list)
          text += (text.empty() ? "" : ", ") + v;
        const bool negate = Chance(30);
        const std::string sqlite = dialect::InList(c.Name, list);
        return {c.Name + (negate ? " NOT IN (" : " IN (") + text + ")", negate ? "NOT " + sqlite : sqlite};
      }
      case 5: {
        const TColumn& c = columns.back();  // S
        static const char* const patterns[] = {"a%", "%b", "_b%", "%a%", "c\\%", "A%", "%"};
        // Over a join a condition may be judged on each candidate row, as it
        // stands, or placed as a prepared filter: the pattern of only % is
        // left out there, its answer on NULL depending on which.
        const bool joined = columns.size() > 4 && !inSelectList_;
        std::string pattern = patterns[Pick(kOpenFaults.count(12) || joined ? 6 : 7)];
        const bool negate = Chance(30);
        const std::string sqlite = dialect::Like(c.Name, pattern, !inSelectList_);
        return {c.Name + (negate ? " NOT LIKE '" : " LIKE '") + pattern + "'", negate ? "NOT " + sqlite : sqlite};
      }
      case 6: {
        const TColumn& c = columns[static_cast<std::size_t>(Pick(static_cast<int>(columns.size())))];
        const bool negate = Chance(50);
        return {c.Name + (negate ? " IS NOT NULL" : " IS NULL"), "(" + c.Name + (negate ? " IS NOT NULL)" : " IS NULL)")};
      }
      case 7: {
        const TPair inner = Condition(columns, depth + 1);
        return {"NOT (" + inner.Engine + ")", "NOT (" + inner.Sqlite + ")"};
      }
      case 10: {
        static const char* const ops[] = {"=", "<>", "<", ">", "<=", ">="};
        const TPair value = Case(columns, depth);
        const std::string op = ops[Pick(6)];
        const std::string v = IntConstant();
        return {value.Engine + " " + op + " " + v, dialect::Compare(op, value.Sqlite, v, false)};
      }
      default: {
        const TPair l = Condition(columns, depth + 1), r = Condition(columns, depth + 1);
        const char* op = Chance(50) ? " AND " : " OR ";
        return {"(" + l.Engine + op + r.Engine + ")", "(" + l.Sqlite + op + r.Sqlite + ")"};
      }
    }
  }

  // An integer column: the text ones stand at the end.
  const TColumn& IntColumn(const std::vector<TColumn>& columns) {
    const auto ints = std::count_if(columns.begin(), columns.end(), [](const TColumn& c) { return !c.IsText; });
    return columns[static_cast<std::size_t>(Pick(static_cast<int>(ints)))];
  }

  // A select-list expression over the columns; Text says whether it is one.
  TPair Expression(const std::vector<TColumn>& columns, bool distinct, bool& text) {
    const int kind = Pick(9);
    if (kind == 8) {
      text = false;
      inSelectList_ = true;
      const TPair value = Case(columns, 1);
      inSelectList_ = false;
      return value;
    }
    if (kind == 0) {
      const TColumn& c = columns.back();
      text = true;
      return {c.Name + " + 'z'", dialect::Concat(c.Name, "'z'")};
    }
    const TColumn& a = IntColumn(columns);
    const TColumn& b = IntColumn(columns);
    text = false;
    switch (kind) {
      case 1:
        return {a.Name + " + " + b.Name, "(" + a.Name + " + " + b.Name + ")"};
      case 2:
        return {a.Name + " * 2", "(" + a.Name + " * 2)"};
      case 3: {
        const std::string divisor = distinct ? dialect::PositiveDivisor(b.Name) : b.Name;
        return {a.Name + " / " + divisor, dialect::Divide(a.Name, divisor)};
      }
      case 4:
        return {a.Name + " - 1", "(" + a.Name + " - 1)"};
      default: {
        const TColumn& c = columns[static_cast<std::size_t>(Pick(static_cast<int>(columns.size())))];
        text = c.IsText;
        return {c.Name, c.Name};
      }
    }
  }

  // A SELECT of one table or a join of two, with every clause by chance.
  // Ordered says whether ORDER BY fixes the order of the whole result.
  TPair Select(bool& ordered) {
    ordered = false;
    const std::string t1 = Chance(50) ? "T1" : "T2";
    std::vector<TColumn> columns = ColumnsOf("X");
    TPair from = {t1 + " X", t1 + " X"};
    if (Chance(35)) {
      const std::string t2 = Chance(50) ? "T1" : "T2";
      const std::vector<TColumn> right = ColumnsOf("Y");
      const char* key = Chance(50) ? "A" : "B";
      const bool outer = Chance(40);
      TPair on = {std::string("X.") + key + " = Y." + key,
                  dialect::Compare("=", std::string("X.") + key, std::string("Y.") + key, false)};
      if (Chance(30)) {
        const TPair extra = Comparison(right);
        on = {on.Engine + " AND " + extra.Engine, on.Sqlite + " AND " + extra.Sqlite};
      }
      const std::string join = outer ? " LEFT OUTER JOIN " : " INNER JOIN ";
      from = {from.Engine + join + t2 + " Y ON " + on.Engine, from.Sqlite + join + t2 + " Y ON " + on.Sqlite};
      columns.insert(columns.end() - 1, right.begin(), right.end() - 1);
      columns.push_back(right.back());
      // S columns stay last: keep one text column at the end for LIKE.
      std::stable_partition(columns.begin(), columns.end(), [](const TColumn& c) { return !c.IsText; });
    }
    TPair where;
    if (Chance(75))
      where = Condition(columns);
    if (Chance(15)) {
      // IN over a sub-select of the other table.
      const TColumn& c = IntColumn(columns);
      const std::string other = t1 == "T1" ? "T2" : "T1";
      const char* key = Chance(50) ? "A" : "B";
      const TPair inner = Condition(ColumnsOf("Z"));
      const TPair in = {c.Name + " IN (SELECT Z." + key + " FROM " + other + " Z WHERE " + inner.Engine + ")",
                        dialect::InSelect(c.Name, std::string("Z.") + key, other + " Z", inner.Sqlite)};
      where = where.Engine.empty() ? in
                                   : TPair{"(" + where.Engine + ") AND " + in.Engine, "(" + where.Sqlite + ") AND " + in.Sqlite};
    }
    const std::string whereE = where.Engine.empty() ? "" : " WHERE " + where.Engine;
    const std::string whereS = where.Sqlite.empty() ? "" : " WHERE " + where.Sqlite;

    TPair list;
    std::vector<bool> texts;
    std::string groupE, groupS, havingE, havingS;
    const bool grouped = Chance(30);
    const bool distinct = !grouped && Chance(20);
    auto add = [&](const TPair& item, bool text) {
      list.Engine += (list.Engine.empty() ? "" : ", ") + item.Engine;
      list.Sqlite += (list.Sqlite.empty() ? "" : ", ") + item.Sqlite;
      texts.push_back(text);
    };
    if (grouped) {
      const int keys = Pick(3);
      std::set<std::string> seen;
      for (int i = 0; i < keys; ++i) {
        const TColumn& c = columns[static_cast<std::size_t>(Pick(static_cast<int>(columns.size())))];
        if (!seen.insert(c.Name).second)
          continue;
        add({c.Name, c.Name}, c.IsText);
        groupE += (groupE.empty() ? " GROUP BY " : ", ") + c.Name;
      }
      groupS = groupE;
      std::vector<TPair> aggregates;
      for (int i = 0, n = 1 + Pick(3); i < n; ++i) {
        const TColumn& a = IntColumn(columns);
        switch (Pick(7)) {
          case 0:
            aggregates.push_back({"COUNT(*)", "COUNT(*)"});
            break;
          case 1:
            aggregates.push_back({"COUNT(" + a.Name + ")", "COUNT(" + a.Name + ")"});
            break;
          case 2:
            aggregates.push_back({"SUM(" + a.Name + ")", "SUM(" + a.Name + ")"});
            break;
          case 3:
            aggregates.push_back({"MIN(" + a.Name + ")", "MIN(" + a.Name + ")"});
            break;
          case 4:
            aggregates.push_back({"MAX(" + a.Name + ")", "MAX(" + a.Name + ")"});
            break;
          default:
            aggregates.push_back({"AVG(" + a.Name + ")", dialect::Avg(a.Name)});
        }
        add(aggregates.back(), false);
      }
      if (!groupE.empty() && Chance(40)) {
        const TPair& h = aggregates[static_cast<std::size_t>(Pick(static_cast<int>(aggregates.size())))];
        const std::string op = Chance(50) ? ">" : "<=";
        const std::string v = std::to_string(Pick(6));
        havingE = " HAVING " + h.Engine + " " + op + " " + v;
        havingS = " HAVING " + dialect::Compare(op, h.Sqlite, v, false);
      }
    } else {
      for (int i = 0, n = 1 + Pick(3); i < n; ++i) {
        bool text = false;
        add(Expression(columns, distinct, text), text);
      }
    }
    std::string orderE, orderS;
    if (Chance(40)) {
      // Every output column: ties are equal rows, so the order is fixed.
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const char* dir = Chance(30) ? " DESC" : "";
        orderE += (i ? ", " : " ORDER BY ") + std::to_string(i + 1) + dir;
      }
      orderS = orderE;
      ordered = true;
      const bool joined = columns.size() > 4;
      if (Chance(30) && !(kOpenFaults.count(6) && joined) && !(kOpenFaults.count(8) && distinct)) {
        const int n = kOpenFaults.count(5) ? 1 + Pick(7) : Pick(8);  // TOP 0 shows fault 5
        orderE += " TOP " + std::to_string(n);
        orderS += dialect::Top(n);
      }
    }
    const std::string head = distinct ? "SELECT DISTINCT " : "SELECT ";
    return {head + list.Engine + " FROM " + from.Engine + whereE + groupE + havingE + orderE,
            head + list.Sqlite + " FROM " + from.Sqlite + whereS + groupS + havingS + orderS};
  }

  // A branch of a set operation: one or two integer columns of one table.
  TPair Branch(int width) {
    const std::string t = Chance(50) ? "T1" : "T2";
    const std::vector<TColumn> columns = ColumnsOf("X");
    std::string list;
    for (int i = 0; i < width; ++i)
      list += (i ? ", " : "") + IntColumn(columns).Name;
    TPair out = {"SELECT " + list + " FROM " + t + " X", "SELECT " + list + " FROM " + t + " X"};
    if (Chance(70)) {
      const TPair w = Condition(columns);
      out.Engine += " WHERE " + w.Engine;
      out.Sqlite += " WHERE " + w.Sqlite;
    }
    return out;
  }

private:
  std::mt19937 random_;
  bool inSelectList_ = false;  // conditions made now are not prepared as a WHERE is
};

class TWorld {
public:
  TWorld(SqlDifferentialTest& test, std::uint32_t seed) : test_(test), gen_(seed) {}

  void Build() {
    for (const char* t : {"T1", "T2"}) {
      test_.Both(std::string("CREATE TABLE ") + t + " (ID INTEGER, A INTEGER, B INTEGER, S VARCHAR(" +
                 std::to_string(kTextSize) + "))");
      for (int i = 0, n = 20 + gen_.Pick(40); i < n; ++i)
        test_.Both(std::string("INSERT INTO ") + t + " VALUES (" + std::to_string(i % 17) + ", " + gen_.IntConstant() +
                   ", " + gen_.IntConstant() + ", " + gen_.TextConstant() + ")");
    }
    test_.Both("CREATE INDEX T1A ON T1 (A)");
    test_.Both("CREATE INDEX T1S ON T1 (S)");
    test_.Both("CREATE INDEX T2B ON T2 (B)");
    test_.Both("CREATE INDEX T2AB ON T2 (A, B)");
    test_.Both("CREATE NOCASE INDEX T2S ON T2 (S)", dialect::Schema("CREATE NOCASE INDEX T2S ON T2 (S)"));
  }

  void RandomSelect() {
    bool ordered = false;
    const TPair s = gen_.Select(ordered);
    // A live result where the statement allows one: the table's own cursor.
    test_.Compare(s.Engine, s.Sqlite, ordered, false, nullptr, gen_.Chance(30));
  }

  void RandomSetOperation() {
    static const char* const ops[] = {"UNION", "UNION ALL", "INTERSECT", "EXCEPT", "INTERSECT ALL", "EXCEPT ALL"};
    const int op = gen_.Pick(6);
    const int width = 1 + gen_.Pick(2);
    const TPair a = gen_.Branch(width), b = gen_.Branch(width);
    const std::string engine = a.Engine + " " + ops[op] + " " + b.Engine;
    if (op >= 4) {
      test_.Compare(engine, a.Sqlite + " / " + b.Sqlite, false, false, [&] {
        const TTextRows l = test_.lite->Query(a.Sqlite), r = test_.lite->Query(b.Sqlite);
        return op == 4 ? IntersectAll(l, r) : ExceptAll(l, r);
      });
      return;
    }
    std::string order;
    const bool ordered = gen_.Chance(40);
    if (ordered)
      for (int i = 0; i < width; ++i)
        order += (i ? ", " : " ORDER BY ") + std::to_string(i + 1);
    std::string topE, topS;
    if (ordered && !kOpenFaults.count(5) && gen_.Chance(40)) {
      const int n = gen_.Pick(6);
      topE = " TOP " + std::to_string(n);
      topS = dialect::Top(n);
    }
    test_.Compare(engine + order + topE, a.Sqlite + " " + ops[op] + " " + b.Sqlite + order + topS, ordered, false);
  }

  void RandomChange() {
    const std::string t = gen_.Chance(50) ? "T1" : "T2";
    const std::vector<TColumn> columns = TGenerator::ColumnsOf(t);
    TPair change;
    switch (gen_.Pick(5)) {
      case 0: {
        const std::string values = "(" + gen_.IntConstant() + ", " + gen_.IntConstant() + ", " + gen_.IntConstant() +
                                   ", " + gen_.TextConstant() + ")";
        change = {"INSERT INTO " + t + " VALUES " + values, "INSERT INTO " + t + " VALUES " + values};
        break;
      }
      case 1: {
        const std::string other = t == "T1" ? "T2" : "T1";
        const TPair w = gen_.Condition(TGenerator::ColumnsOf(other));
        change = {"INSERT INTO " + t + " SELECT ID + 100, B, A, S FROM " + other + " WHERE " + w.Engine,
                  "INSERT INTO " + t + " SELECT ID + 100, B, A, S FROM " + other + " WHERE " + w.Sqlite};
        break;
      }
      case 2:
      case 3: {
        // Later SET values see earlier ones: one assignment a statement, or
        // two of which the second reads no assigned column.
        const TPair w = gen_.Condition(columns);
        TPair set;
        switch (gen_.Pick(4)) {
          case 0:
            set = {"A = A + 1", "A = A + 1"};
            break;
          case 1:
            set = {"B = " + gen_.IntConstant() + ", ID = ID - 1", "B = " + gen_.IntConstant() + ", ID = ID - 1"};
            set.Sqlite = set.Engine;
            break;
          case 2:
            set = {"S = S + 'q'", "S = " + dialect::Stored(dialect::Concat("S", "'q'"), kTextSize)};
            break;
          default: {
            const std::string v = gen_.IntConstant();
            set = {"A = " + v, "A = " + v};
          }
        }
        change = {"UPDATE " + t + " SET " + set.Engine + " WHERE " + w.Engine,
                  "UPDATE " + t + " SET " + set.Sqlite + " WHERE " + w.Sqlite};
        break;
      }
      default: {
        const TPair w = gen_.Condition(columns);
        change = {"DELETE FROM " + t + " WHERE " + w.Engine, "DELETE FROM " + t + " WHERE " + w.Sqlite};
      }
    }
    test_.Compare(change.Engine, change.Sqlite, false, true);
    test_.CompareTable(t);
  }

  void Run(int selects, int changes) {
    Build();
    for (int i = 0; i < selects + changes; ++i) {
      const int roll = gen_.Pick(selects + changes);
      if (roll < changes)
        RandomChange();
      else if (gen_.Chance(20))
        RandomSetOperation();
      else
        RandomSelect();
    }
    test_.Both("DROP TABLE T1");
    test_.Both("DROP TABLE T2");
  }

private:
  SqlDifferentialTest& test_;
  TGenerator gen_;
};

TEST_F(SqlDifferentialTest, RandomStatementsAgreeWithSqlite) {
  int worlds = 6;
  if (const char* n = std::getenv("QV7_SQL_DIFF_WORLDS"))
    worlds = std::max(1, std::atoi(n));
  for (int w = 0; w < worlds; ++w) {
    SCOPED_TRACE("world " + std::to_string(w));
    TWorld world(*this, 1000 + static_cast<std::uint32_t>(w));
    world.Run(450, 70);
    if (HasFatalFailure())
      return;
    if (worlds > 6)
      std::printf("world %d: %d statements compared, %d differences\n", w, compared, differences);
  }
  std::printf("%d statements compared, %d differences\n", compared, differences);
  EXPECT_EQ(differences, 0);
}

// ---------------------------------------------------------------------------
// Fixed cases: the smallest statements that showed a fault, with their tables.

struct TFixedCase {
  int Fault;  // the fault it shows, as kOpenFaults numbers them; 0: none listed
  std::vector<std::string> Setup;  // run on both sides
  std::string Engine;
  std::string Sqlite;  // empty: the engine's text
  bool Ordered;
  bool Change;  // a change, then the table "P" compared
  bool Live = false;
};

TEST_F(SqlDifferentialTest, FixedCasesAgreeWithSqlite) {
  const std::vector<std::string> abcd = {"CREATE TABLE A (a INTEGER)", "CREATE TABLE B (b INTEGER)",
                                         "CREATE TABLE C (c INTEGER)", "CREATE TABLE D (d INTEGER)",
                                         "INSERT INTO A VALUES (1)",   "INSERT INTO B VALUES (1)",
                                         "INSERT INTO B VALUES (2)",   "INSERT INTO B VALUES (3)",
                                         "INSERT INTO C VALUES (1)",   "INSERT INTO C VALUES (2)",
                                         "INSERT INTO C VALUES (3)",   "INSERT INTO D VALUES (1)",
                                         "INSERT INTO D VALUES (2)",   "INSERT INTO D VALUES (3)"};
  std::vector<std::string> setOperands = {"CREATE TABLE P (a INTEGER)", "CREATE TABLE Q (a INTEGER)"};
  for (const char* v : {"-3", "2", "4"})
    setOperands.push_back(std::string("INSERT INTO P VALUES (") + v + ")");
  for (const char* v : {"NULL", "-2", "3"})
    setOperands.push_back(std::string("INSERT INTO Q VALUES (") + v + ")");
  // Rows doubled by INSERT ... SELECT up to 2^Power.
  auto doubled = [](int power, const std::vector<std::string>& values) {
    std::vector<std::string> s = {"CREATE TABLE P (a INTEGER, s VARCHAR(4))"};
    for (const std::string& v : values)
      s.push_back("INSERT INTO P VALUES " + v);
    for (int i = 0; i < power; ++i)
      s.push_back("INSERT INTO P SELECT a + 1, s FROM P");
    return s;
  };
  std::vector<std::string> updated = {"CREATE TABLE P (a INTEGER)", "CREATE INDEX PA ON P (a)"};
  for (int a = 1; a <= 5; ++a)
    updated.push_back("INSERT INTO P VALUES (" + std::to_string(a) + ")");
  std::vector<std::string> joinOrder = {"CREATE TABLE P (k INTEGER, v INTEGER)", "CREATE TABLE Q (k INTEGER, w INTEGER)",
                                        "CREATE INDEX PV ON P (v)"};
  for (int i = 1; i <= 13; ++i) {
    joinOrder.push_back("INSERT INTO P VALUES (" + std::to_string(i) + ", " + std::to_string(14 - i) + ")");
    if (i == 1 || i == 5 || i == 8 || i == 9 || i == 12 || i == 13)
      joinOrder.push_back("INSERT INTO Q VALUES (" + std::to_string(i) + ", " + std::to_string(i) + ")");
  }
  std::vector<std::string> distinctTop = {"CREATE TABLE P (s VARCHAR(4))", "CREATE INDEX PS ON P (s)"};
  for (const char* s : {"'b'", "'a'", "'b'", "'c'", "'a'"})
    distinctTop.push_back(std::string("INSERT INTO P VALUES (") + s + ")");
  const std::vector<std::string> outerChain = {
      "CREATE TABLE P (k INTEGER)",          "CREATE TABLE Q (k INTEGER, m INTEGER)",
      "CREATE TABLE R (m INTEGER, x INTEGER)", "INSERT INTO P VALUES (1)",
      "INSERT INTO P VALUES (2)",            "INSERT INTO Q VALUES (1, 7)",
      "INSERT INTO R VALUES (7, 70)",        "INSERT INTO R VALUES (8, 80)",
      "INSERT INTO R VALUES (9, 90)"};
  // A live result lists only its own columns: s is not among them.
  const std::vector<std::string> caseless = {
      "CREATE TABLE P (k INTEGER, s VARCHAR(4))", "CREATE NOCASE INDEX PS ON P (s)", "INSERT INTO P VALUES (1, 'ab')",
      "INSERT INTO P VALUES (2, 'AB')",           "INSERT INTO P VALUES (3, 'b')",   "INSERT INTO P VALUES (4, 'B')"};
  const std::vector<std::string> mixedJoin = {
      "CREATE TABLE P (k INTEGER)",  "CREATE INDEX PK ON P (k)",   "CREATE TABLE Q (f FLOAT)",
      "INSERT INTO P VALUES (1)",    "INSERT INTO P VALUES (7)",   "INSERT INTO P VALUES (8)",
      "INSERT INTO Q VALUES (1.0)",  "INSERT INTO Q VALUES (7.75)", "INSERT INTO Q VALUES (8)"};
  const std::vector<std::string> likeAll = {"CREATE TABLE P (s VARCHAR(4))", "INSERT INTO P VALUES ('a')",
                                            "INSERT INTO P VALUES (NULL)"};

  const TFixedCase cases[] = {
      {1, abcd, "SELECT 1 FROM A, B, C, D WHERE D.d = C.c AND B.b = D.d", "", false, false},
      {2, abcd, "SELECT B.b FROM A, B, C, D WHERE A.a = 1 AND D.d = C.c AND B.b = D.d", "", false, false},
      {3, doubled(16, {"(1, 'x')"}), "CREATE INDEX PA ON P (a)", "CREATE INDEX PA ON P (a)", false, true},
      {4, doubled(12, {"(1, 'x')", "(2, 'y')"}), "SELECT a FROM P UNION SELECT a FROM P ORDER BY 1", "", true, false},
      {5, setOperands, "SELECT a FROM P UNION SELECT a FROM Q ORDER BY 1 TOP 4",
       "SELECT a FROM P UNION SELECT a FROM Q ORDER BY 1 LIMIT 4", true, false},
      {5, setOperands, "SELECT a FROM P EXCEPT SELECT a FROM Q ORDER BY 1 TOP 0",
       "SELECT a FROM P EXCEPT SELECT a FROM Q ORDER BY 1 LIMIT 0", true, false},
      {5, setOperands, "SELECT COUNT(*), MIN(a) FROM P TOP 0", "SELECT COUNT(*), MIN(a) FROM P LIMIT 0", false, false},
      // Q.w is field 2, as P.v of P's index PV is.
      {6, joinOrder, "SELECT Q.w FROM P INNER JOIN Q ON P.k = Q.k ORDER BY 1 TOP 5",
       "SELECT Q.w FROM P INNER JOIN Q ON P.k = Q.k ORDER BY 1 LIMIT 5", true, false},
      {7, updated, "UPDATE P SET a = 0 WHERE a > 1", "", false, true},
      {7, updated, "UPDATE P SET a = a - 1 WHERE a > 1", "", false, true},
      {8, distinctTop, "SELECT DISTINCT s FROM P ORDER BY 1 TOP 1", "SELECT DISTINCT s FROM P ORDER BY 1 LIMIT 1", true,
       false},
      {9, outerChain,
       "SELECT P.k, Q.m, R.x FROM P LEFT OUTER JOIN Q ON P.k = Q.k INNER JOIN R ON Q.m = R.m",
       "SELECT P.k, Q.m, R.x FROM " + dialect::OuterJoin("P", "Q INNER JOIN R ON Q.m IS R.m", "P.k IS Q.k"), false,
       false},
      {10, caseless, "SELECT k FROM P WHERE s = 'ab' OR s >= 'b' OR s IN ('B')", "", false, false, true},
      {10, caseless, "SELECT k FROM P WHERE s = 'ab'", "", false, false, true},
      {10, caseless, "SELECT k FROM P WHERE s >= 'b'", "", false, false, true},
      {10, caseless, "SELECT k FROM P WHERE s IN ('B', 'x')", "", false, false, true},
      {10, caseless, "SELECT k FROM P WHERE s LIKE 'a%'", "", false, false, true},
      {11, mixedJoin, "SELECT P.k FROM Q INNER JOIN P ON Q.f = P.k", "SELECT P.k FROM Q INNER JOIN P ON Q.f IS P.k",
       false, false},
      // A comparison of two joined tables inside a CASE (refused as an
      // internal error before), also against a column of one of them.
      {0, joinOrder, "SELECT P.k FROM P INNER JOIN Q ON P.k = Q.k WHERE CASE WHEN P.v = Q.w THEN 1 ELSE 0 END = 0",
       "SELECT P.k FROM P INNER JOIN Q ON P.k IS Q.k WHERE (CASE WHEN P.v IS Q.w THEN 1 ELSE 0 END) IS 0", false, false},
      {0, joinOrder, "SELECT P.k FROM P, Q WHERE P.k = Q.k AND CASE WHEN P.v > Q.w THEN Q.k ELSE 0 END = P.k",
       "SELECT P.k FROM P, Q WHERE P.k IS Q.k AND (CASE WHEN P.v > Q.w THEN Q.k ELSE 0 END) IS P.k", false, false},
      {12, likeAll, "SELECT s FROM P WHERE s LIKE '%'", "SELECT s FROM P WHERE 1", false, false},
  };
  for (const TFixedCase& c : cases) {
    SCOPED_TRACE(c.Engine);
    if (kOpenFaults.count(c.Fault)) {
      std::printf("left out while its fault is open: %s\n", c.Engine.c_str());
      continue;
    }
    lite = std::make_unique<TSqlite>();
    for (const std::string& s : c.Setup) {
      Both(s, dialect::Schema(s));
      if (HasFatalFailure())
        return;
    }
    if (c.Change) {
      Compare(c.Engine, c.Sqlite.empty() ? c.Engine : c.Sqlite, false, !c.Engine.starts_with("CREATE"));
      CompareTable("P");
    } else {
      Compare(c.Engine, c.Sqlite.empty() ? c.Engine : c.Sqlite, c.Ordered, false, nullptr, c.Live);
    }
    for (const char* t : {"A", "B", "C", "D", "P", "Q", "R"})
      if (db.Directory().TableExists(t, false, false))
        Engine(std::string("DROP TABLE ") + t);
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace qv7test
