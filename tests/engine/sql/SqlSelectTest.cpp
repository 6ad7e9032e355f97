// SELECT execution against a brute-force evaluation: random tables with
// NULLs and duplicates (and a memo column) run through joins, IN
// sub-selects, grouping with every aggregate, HAVING, DISTINCT, ORDER BY,
// TOP, the row limit and every set operation; the plan text of each result
// shape; repeated and aborted runs; @@IDENTITY, the source-table functions
// and SELECT ... INTO under a failing file layer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/files/BlobFile.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/files/IndexFile.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/LargeBlocks.h"
#include "tests/engine/sql/SqlTestSupport.h"

namespace qv7test {
namespace {

using Value = std::optional<std::int32_t>;

struct TRowT1 {
  Value K;
  Value V;
  std::optional<std::string> S;
};
struct TRowT2 {
  Value K;
  Value W;
};

// A value as the result text shows it ("-" for NULL).
[[maybe_unused]] std::string Text(const Value& v) { return v ? std::to_string(*v) : "-"; }
[[maybe_unused]] std::string Text(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "-"; }
// The memo of a T1 row: a function of K, so that rows equal in K and V are
// equal in every column.
std::optional<std::string> MemoOf(const Value& k) {
  if (!k)
    return std::nullopt;
  return std::string(static_cast<std::size_t>(300 + *k * 7), static_cast<char>('a' + *k % 26));
}
std::string MemoText(const std::optional<std::string>& m) {
  return m ? "m" + std::to_string(m->size()) + (*m).substr(0, 1) : "-";
}

using TResult = std::vector<std::vector<std::string>>;

[[maybe_unused]] TResult SelectSorted(TResult rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

class SqlSelectTest : public TSqlRunTest {
protected:
  // T1 (K, V, S, M) with "ByK" on K; T2 (K, W) with "ByK"; random rows
  // from small domains, so that NULLs and duplicates abound.
  void MakeRandomTables(std::uint32_t seed, int rows1, int rows2) {
    db.CreateTable(
        "T1",
        MakeFields(
            {{"K", kestro::dtInteger}, {"V", kestro::dtInteger}, {"S", kestro::dtString, 8}, {"M", kestro::dtBlob}}),
        {{"ByK", {1}, false}});
    db.CreateTable("T2", MakeFields({{"K", kestro::dtInteger}, {"W", kestro::dtInteger}}), {{"ByK", {1}, false}});
    std::mt19937 random(seed);
    auto pick = [&random](int nullPercent, int low, int high) -> Value {
      if (static_cast<int>(random() % 100) < nullPercent)
        return std::nullopt;
      return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
    };
    const char* words[] = {"ant", "Bee", "cat", "bee"};
    t1.clear();
    t2.clear();
    for (int i = 0; i < rows1; ++i) {
      TRowT1 row{pick(10, 0, 6), pick(15, -3, 9), std::nullopt};
      if (random() % 5 != 0)
        row.S = words[random() % 4];
      t1.push_back(row);
    }
    for (int i = 0; i < rows2; ++i)
      t2.push_back({pick(10, 0, 8), pick(15, -3, 9)});
    {
      auto cursor = db.NewCursor("T1");
      cursor->OpenCursor();
      for (const TRowT1& r : t1) {
        std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
        cursor->InitRecord(record.data());
        cursor->SetFieldData(1, record.data(), r.K ? &*r.K : nullptr);
        cursor->SetFieldData(2, record.data(), r.V ? &*r.V : nullptr);
        cursor->SetFieldData(3, record.data(), r.S ? r.S->c_str() : nullptr);
        if (const auto memo = MemoOf(r.K)) {
          cursor->OpenBlob(4, record.data(), kestro::bmReadWrite, {.FreeOnRelease = true});
          cursor->PutBlob(4, record.data(), 0, memo->data(), static_cast<std::uint32_t>(memo->size()), false);
        }
        cursor->AppendRecord(record.data());
        cursor->FreeAllBlobs(false, false);
      }
    }
    auto cursor = db.NewCursor("T2");
    cursor->OpenCursor();
    for (const TRowT2& r : t2) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), r.K ? &*r.K : nullptr);
      cursor->SetFieldData(2, record.data(), r.W ? &*r.W : nullptr);
      cursor->AppendRecord(record.data());
    }
  }

  // Prepares and runs Text; the result's visible rows as texts, in order.
  TResult Run(const std::string& text, bool plan = false, std::int32_t maxRows = -1, bool live = false) {
    statement.reset();
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->RequestLive = live;
    statement->SetMaxRowCount(maxRows);
    statement->Prepare(text);
    return Execute(plan);
  }

  TResult Execute(bool plan = false) {
    kestro::TDataCursor* cursor = nullptr;
    planText.clear();
    statement->Execute(cursor, {}, plan, planText);
    return cursor ? Rows(*cursor) : TResult{};
  }

  static TResult Rows(kestro::TDataCursor& cursor) {
    TResult rows;
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    std::vector<std::uint8_t> value(70000);
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      std::vector<std::string> row;
      for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
        const kestro::TFieldDefinition& d = cursor.GetFieldDef(n);
        if (d.Hidden)
          continue;
        if (d.DataType == kestro::dtBlob) {
          if (record[d.Offset] == 0) {
            row.push_back("-");
            continue;
          }
          const std::uint32_t size = cursor.OpenBlob(n, record.data(), kestro::bmReadOnly);
          std::string bytes(size, '\0');
          if (size)
            cursor.GetBlob(n, record.data(), 0, bytes.data(), size, false);
          cursor.FreeBlob(n, record.data(), false);
          row.push_back(MemoText(bytes));
          continue;
        }
        if (cursor.GetFieldData(n, record.data(), value.data())) {
          row.push_back("-");
          continue;
        }
        switch (d.DataType) {
          case kestro::dtInteger: {
            std::int32_t v = 0;
            std::memcpy(&v, value.data(), 4);
            row.push_back(std::to_string(v));
            break;
          }
          case kestro::dtSmallInt: {
            std::int16_t v = 0;
            std::memcpy(&v, value.data(), 2);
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
            char text[64];
            std::snprintf(text, sizeof text, "%.4f", v);
            row.push_back(text);
            break;
          }
          case kestro::dtString:
            row.emplace_back(reinterpret_cast<const char*>(value.data()));
            break;
          case kestro::dtBoolean: {
            std::uint16_t v = 0;
            std::memcpy(&v, value.data(), 2);
            row.push_back(v ? "TRUE" : "FALSE");
            break;
          }
          default:
            row.push_back("?");
            break;
        }
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::string planText;
  std::vector<TRowT1> t1;
  std::vector<TRowT2> t2;
};

// ---------------------------------------------------------------------------
// The brute-force side: multisets of rows, the dialect's NULL rules (a NULL
// value fails every comparison of a WHERE; NULLs form one group, one
// DISTINCT row and one set-operation row; NULL sorts first).

using TKey = std::vector<std::string>;

std::map<TKey, int> SelectCounts(const TResult& rows) {
  std::map<TKey, int> counts;
  for (const auto& row : rows)
    ++counts[row];
  return counts;
}

TResult FromCounts(const std::map<TKey, int>& counts) {
  TResult rows;
  for (const auto& [row, n] : counts)
    for (int i = 0; i < n; ++i)
      rows.push_back(row);
  return rows;
}

// The set operation Op (1 UNION ... 6 EXCEPT ALL) of A and B.
TResult SetOperation(int op, const TResult& a, const TResult& b) {
  std::map<TKey, int> left = SelectCounts(a);
  const std::map<TKey, int> right = SelectCounts(b);
  std::map<TKey, int> out;
  switch (op) {
    case 1:
      for (const auto& [row, n] : left)
        out[row] = 1;
      for (const auto& [row, n] : right)
        out[row] = 1;
      break;
    case 2:
      out = left;
      for (const auto& [row, n] : right)
        out[row] += n;
      break;
    case 3:
      for (const auto& [row, n] : left)
        if (right.count(row))
          out[row] = 1;
      break;
    case 4:
      for (const auto& [row, n] : left)
        if (right.count(row))
          out[row] = std::min(n, right.at(row));
      break;
    case 5:
      for (const auto& [row, n] : left)
        if (!right.count(row))
          out[row] = 1;
      break;
    default:
      for (const auto& [row, n] : left)
        if (!right.count(row) || right.at(row) < n)
          out[row] = n - (right.count(row) ? right.at(row) : 0);
      break;
  }
  return FromCounts(out);
}

// NULL first, then ascending.
bool KeyLess(const Value& a, const Value& b) { return !a ? b.has_value() : (b && *a < *b); }

std::string Float(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

struct TAggregates {
  std::int64_t Rows = 0;
  std::vector<std::int32_t> Values;  // the non-NULL ones, in row order
};

// COUNT(*), COUNT(V), SUM, MIN, MAX, AVG, STDDEV of a group.
std::vector<std::string> AggregateTexts(const TAggregates& g) {
  const auto& v = g.Values;
  if (v.empty())
    return {std::to_string(g.Rows), "0", "-", "-", "-", "-", "-"};
  std::int64_t sum = 0;
  for (std::int32_t x : v)
    sum += x;
  const auto n = static_cast<std::int64_t>(v.size());
  double deviation = 0;
  if (n > 1) {
    const double mean = static_cast<double>(sum) / static_cast<double>(n);
    double squares = 0;
    for (std::int32_t x : v)
      squares += (x - mean) * (x - mean);
    deviation = std::sqrt(squares / static_cast<double>(n - 1));
  }
  return {std::to_string(g.Rows),
          std::to_string(n),
          std::to_string(sum),
          std::to_string(*std::min_element(v.begin(), v.end())),
          std::to_string(*std::max_element(v.begin(), v.end())),
          std::to_string(sum / n),
          Float(deviation)};
}

TEST_F(SqlSelectTest, SelectsEqualABruteForceEvaluation) {
  for (const std::uint32_t seed : {7u, 2024u}) {
    SCOPED_TRACE(seed);
    statement.reset();
    if (seed != 7u) {
      for (const char* name : {"T1", "T2"})
        db.Directory().DeleteTable(name);
    }
    MakeRandomTables(seed, 260, 40);
    auto t1Rows = [&](const std::function<bool(const TRowT1&)>& keep,
                      const std::function<std::vector<std::string>(const TRowT1&)>& shape) {
      TResult rows;
      for (const TRowT1& r : t1)
        if (keep(r))
          rows.push_back(shape(r));
      return rows;
    };
    auto kv = [](const TRowT1& r) { return std::vector<std::string>{Text(r.K), Text(r.V)}; };
    auto all = [](const TRowT1&) { return true; };

    // WHERE, joins and IN.
    EXPECT_EQ(SelectSorted(Run("SELECT K, V FROM T1 WHERE V > 3")),
              SelectSorted(t1Rows([](const TRowT1& r) { return r.V && *r.V > 3; }, kv)));
    {
      TResult inner, outer;
      for (const TRowT1& a : t1) {
        bool matched = false;
        for (const TRowT2& b : t2)
          if (a.K == b.K) {
            inner.push_back({Text(a.K), Text(a.V), Text(b.W)});
            matched = true;
          }
        if (!matched)
          outer.push_back({Text(a.K), Text(a.V), "-"});
      }
      EXPECT_EQ(SelectSorted(Run("SELECT T1.K, T1.V, T2.W FROM T1 JOIN T2 ON T1.K = T2.K")), SelectSorted(inner));
      TResult left = inner;
      left.insert(left.end(), outer.begin(), outer.end());
      EXPECT_EQ(SelectSorted(Run("SELECT T1.K, T1.V, T2.W FROM T1 LEFT OUTER JOIN T2 ON T1.K = T2.K")), SelectSorted(left));
    }
    EXPECT_EQ(SelectSorted(Run("SELECT K, V FROM T1 WHERE K IN (SELECT K FROM T2 WHERE W > 2)")), SelectSorted(t1Rows(
                                                                                                [&](const TRowT1& r) {
      return std::any_of(t2.begin(), t2.end(), [&](const TRowT2& b) { return b.W && *b.W > 2 && b.K == r.K; });
                                                                                                },
                                                                                                kv)));

    // Grouping with every aggregate, HAVING, one grouped row.
    std::map<Value, TAggregates, decltype(&KeyLess)> groups(&KeyLess);
    for (const TRowT1& r : t1) {
      TAggregates& g = groups[r.K];
      ++g.Rows;
      if (r.V)
        g.Values.push_back(*r.V);
    }
    TResult grouped, having, running;
    std::optional<std::int64_t> total;
    for (const auto& [key, g] : groups) {
      std::vector<std::string> row{Text(key)};
      const std::vector<std::string> texts = AggregateTexts(g);
      row.insert(row.end(), texts.begin(), texts.end());
      grouped.push_back(row);
      if (g.Rows > 30)
        having.push_back({Text(key), std::to_string(g.Rows)});
      if (!g.Values.empty()) {
        std::int64_t sum = 0;
        for (std::int32_t x : g.Values)
          sum += x;
        total = total.value_or(0) + sum;
        running.push_back({Text(key), Text(total)});
      } else {
        running.push_back({Text(key), "-"});
      }
    }
    EXPECT_EQ(Run("SELECT K, COUNT(*), COUNT(V), SUM(V), MIN(V), MAX(V), AVG(V), STDDEV(V) FROM T1 GROUP BY K"),
              grouped);
    EXPECT_EQ(Run("SELECT K, COUNT(*) FROM T1 GROUP BY K HAVING COUNT(*) > 30"), having);
    EXPECT_EQ(Run("SELECT K, RUNSUM(V) FROM T1 GROUP BY K"), running);
    {
      TAggregates three, none;
      for (const TRowT1& r : t1)
        if (r.K == 3) {
          ++three.Rows;
          if (r.V)
            three.Values.push_back(*r.V);
        }
      const std::string aggregates = "COUNT(*), COUNT(V), SUM(V), MIN(V), MAX(V), AVG(V), STDDEV(V)";
      EXPECT_EQ(Run("SELECT " + aggregates + " FROM T1 WHERE K = 3"), TResult{AggregateTexts(three)});
      EXPECT_EQ(Run("SELECT " + aggregates + " FROM T1 WHERE K = 99"), TResult{AggregateTexts(none)});
      TAggregates first;
      for (std::size_t i = 0; i < 10; ++i) {
        ++first.Rows;
        if (t1[i].V)
          first.Values.push_back(*t1[i].V);
      }
      EXPECT_EQ(Run("SELECT " + aggregates + " FROM T1", false, 10), TResult{AggregateTexts(first)});
      EXPECT_EQ(Run("SELECT K, V FROM T1", false, 10).size(), 10u);
    }

    // DISTINCT, ORDER BY with and without an index, TOP.
    {
      std::set<TKey> distinct;
      for (const TRowT1& r : t1)
        distinct.insert({Text(r.K), r.S ? *r.S : "-"});
      EXPECT_EQ(SelectSorted(Run("SELECT DISTINCT K, S FROM T1")), TResult(distinct.begin(), distinct.end()));
    }
    std::vector<TRowT1> ordered = t1;
    std::stable_sort(ordered.begin(), ordered.end(), [](const TRowT1& a, const TRowT1& b) {
      if (a.V != b.V)
        return KeyLess(b.V, a.V);
      return KeyLess(a.K, b.K);
    });
    TResult byV;
    for (const TRowT1& r : ordered)
      byV.push_back({Text(r.V), Text(r.K)});
    EXPECT_EQ(Run("SELECT V, K FROM T1 ORDER BY V DESC, K"), byV);
    EXPECT_EQ(Run("SELECT V, K FROM T1 ORDER BY V DESC, K TOP 7"), TResult(byV.begin(), byV.begin() + 7));
    std::vector<Value> keys;
    for (const TRowT1& r : t1)
      keys.push_back(r.K);
    std::stable_sort(keys.begin(), keys.end(), &KeyLess);
    TResult byK;
    for (const Value& k : keys)
      byK.push_back({Text(k)});
    EXPECT_EQ(Run("SELECT K FROM T1 ORDER BY K"), byK);
    EXPECT_EQ(Run("SELECT K FROM T1 ORDER BY K TOP 5"), TResult(byK.begin(), byK.begin() + 5));
    EXPECT_EQ(Run("SELECT K FROM T1 ORDER BY K", false, -1, true), byK);

    // Set operations, chained, and over BLOB columns.
    const TResult positive = t1Rows([](const TRowT1& r) { return r.V && *r.V > 0; }, kv);
    TResult second;
    for (const TRowT2& r : t2)
      second.push_back({Text(r.K), Text(r.W)});
    const TResult high = t1Rows([](const TRowT1& r) { return r.K && *r.K > 2; }, kv);
    const char* names[] = {"UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL"};
    for (int op = 1; op <= 6; ++op) {
      SCOPED_TRACE(names[op - 1]);
      const std::string a = "SELECT K, V FROM T1 WHERE V > 0 ";
      EXPECT_EQ(SelectSorted(Run(a + names[op - 1] + " SELECT K, W FROM T2")), SelectSorted(SetOperation(op, positive, second)));
      EXPECT_EQ(
          SelectSorted(Run(a + names[op - 1] + " SELECT K, V FROM T1 " + names[op - 1] + " SELECT K, V FROM T1 WHERE K > 2")),
          SelectSorted(SetOperation(op, SetOperation(op, positive, t1Rows(all, kv)), high)));
    }
    auto km = [](const TRowT1& r) { return std::vector<std::string>{Text(r.K), MemoText(MemoOf(r.K))}; };
    const TResult memos = t1Rows(all, km);
    const TResult someMemos = t1Rows([](const TRowT1& r) { return r.V && *r.V > 2; }, km);
    EXPECT_EQ(SelectSorted(Run("SELECT K, M FROM T1 WHERE V > 2")), SelectSorted(someMemos));
    EXPECT_EQ(SelectSorted(Run("SELECT K, M FROM T1 INTERSECT ALL SELECT K, M FROM T1 WHERE V > 2")),
              SelectSorted(SetOperation(4, memos, someMemos)));
    EXPECT_EQ(SelectSorted(Run("SELECT K, M FROM T1 EXCEPT ALL SELECT K, M FROM T1 WHERE V > 2")),
              SelectSorted(SetOperation(6, memos, someMemos)));
    EXPECT_EQ(SelectSorted(Run("SELECT K, M FROM T1 WHERE V > 2 UNION ALL SELECT K, M FROM T1 WHERE V > 2")),
              SelectSorted(SetOperation(2, someMemos, someMemos)));
  }
}

// Joined rows of a text, a number, a flag and a small integer, each
// column as the record it came from reads through its own table (NULLs,
// a text as wide as its field), the tables joined by keys of each type
// that the outer rows repeat in runs.
TEST_F(SqlSelectTest, JoinedColumnsOfEveryTypeReadAsTheirTablesHoldThem) {
  using kestro::dtBoolean, kestro::dtFloat, kestro::dtInteger, kestro::dtSmallInt, kestro::dtString;
  db.CreateTable("H",
                 MakeFields({{"ID", dtInteger}, {"Name", dtString, 6}, {"Rate", dtFloat}, {"Paid", dtBoolean},
                             {"Code", dtSmallInt}}),
                 {{"ByID", {1}, false}, {"ByName", {2}, false}, {"ByRate", {3}, false}});
  db.CreateTable("L", MakeFields({{"HID", dtInteger}, {"Name", dtString, 6}, {"Rate", dtFloat}, {"Qty", dtInteger}}),
                 {});
  // Each value as text in the field's type, "-" for NULL.
  auto append = [this](const char* table, const std::vector<std::vector<std::string>>& rows) {
    auto cursor = db.NewCursor(table);
    cursor->OpenCursor();
    for (const auto& row : rows) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      for (std::size_t i = 0; i < row.size(); ++i) {
        const auto field = static_cast<std::int32_t>(i + 1);
        const std::string& text = row[i];
        const bool null = text == "-";
        const std::int32_t whole = null ? 0 : std::atoi(text.c_str());
        const auto small = static_cast<std::int16_t>(whole);
        const std::uint16_t flag = whole != 0 ? 1 : 0;
        const double number = null ? 0 : std::atof(text.c_str());
        const void* value = nullptr;
        switch (cursor->GetFieldDef(field).DataType) {
          case dtString:
            value = text.c_str();
            break;
          case dtFloat:
            value = &number;
            break;
          case dtSmallInt:
            value = &small;
            break;
          case dtBoolean:
            value = &flag;
            break;
          default:
            value = &whole;
            break;
        }
        cursor->SetFieldData(field, record.data(), null ? nullptr : value);
      }
      cursor->AppendRecord(record.data());
    }
  };
  append("H", {{"1", "abcdefgh", "1.5", "1", "7"},
               {"2", "bee", "-", "0", "-"},
               {"3", "-", "-2.25", "-", "-3"},
               {"2", "cat", "1.5", "1", "9"}});
  append("L", {{"1", "abcdefgh", "1.5", "1"},
               {"1", "abcdefgh", "1.5", "2"},
               {"2", "bee", "-2.25", "3"},
               {"2", "cat", "-", "-"},
               {"3", "-", "-", "5"},
               {"3", "-", "1.5", "6"},
               {"9", "dog", "0.5", "7"},
               {"-", "bee", "-2.25", "8"}});
  auto read = [this](const char* table) {
    auto cursor = db.NewCursor(table);
    cursor->OpenCursor();
    return Rows(*cursor);
  };
  const TResult h = read("H");
  const TResult l = read("L");
  struct TCase {
    const char* Text;
    bool Outer;
    std::vector<std::pair<std::size_t, std::size_t>> Keys;  // L's column, H's column, compared equal
    std::vector<std::pair<char, std::size_t>> Columns;       // of the result: table and column
  };
  const std::vector<std::pair<char, std::size_t>> all = {{'L', 0}, {'L', 1}, {'L', 2}, {'L', 3}, {'H', 0},
                                                         {'H', 1}, {'H', 2}, {'H', 3}, {'H', 4}};
  const TCase cases[] = {
      {"SELECT L.*, H.* FROM L LEFT JOIN H ON L.HID = H.ID", true, {{0, 0}}, all},
      {"SELECT L.*, H.* FROM L LEFT JOIN H ON L.Name = H.Name", true, {{1, 1}}, all},
      {"SELECT L.*, H.* FROM L JOIN H ON L.Rate = H.Rate", false, {{2, 2}}, all},
      {"SELECT H.Code, L.Qty, H.Name, H.Paid, L.HID FROM L LEFT JOIN H ON L.HID = H.ID AND L.Name = H.Name",
       true,
       {{0, 0}, {1, 1}},
       {{'H', 4}, {'L', 3}, {'H', 1}, {'H', 3}, {'L', 0}}},
  };
  for (const TCase& c : cases) {
    TResult expected;
    for (const auto& outer : l) {
      bool matched = false;
      auto add = [&](const std::vector<std::string>* inner) {
        std::vector<std::string> row;
        for (const auto& [table, column] : c.Columns)
          row.push_back(table == 'L' ? outer[column] : inner ? (*inner)[column] : "-");
        expected.push_back(row);
      };
      for (const auto& inner : h)
        if (std::all_of(c.Keys.begin(), c.Keys.end(),
                        [&](const auto& key) { return outer[key.first] == inner[key.second]; })) {
          add(&inner);
          matched = true;
        }
      if (!matched && c.Outer)
        add(nullptr);
    }
    EXPECT_EQ(Run(c.Text), expected) << c.Text;
  }
}

// ---------------------------------------------------------------------------
// Plans, repeated runs, aborts

// A live result computes its calculated columns for each record it reads,
// NULLs included, as the canned result of the same SELECT does.
TEST_F(SqlSelectTest, ALiveResultComputesItsCalculatedColumns) {
  MakeRandomTables(99u, 120, 1);
  TResult expected;
  for (const TRowT1& r : t1) {
    const Value doubled = r.K ? Value(*r.K * 2) : std::nullopt;
    const Value sum = r.K && r.V ? Value(*r.K + *r.V) : std::nullopt;
    // A concatenation ignores NULL flags.
    expected.push_back({Text(r.K), Text(doubled), Text(sum), r.S.value_or("") + "!", Text(r.V)});
  }
  const std::string text = "SELECT K, K * 2 AS D, K + V AS E, S + '!' AS F, V FROM T1";
  const TResult live = Run(text, true, -1, true);
  ASSERT_NE(planText.find("Result set will be live"), std::string::npos);
  EXPECT_EQ(SelectSorted(live), SelectSorted(expected));
  EXPECT_EQ(Execute(), live);
  EXPECT_EQ(SelectSorted(Run(text)), SelectSorted(expected));

  // Under a filter on a stored column placed behind a calculated one.
  TResult filtered;
  for (const auto& row : expected)
    if (row[4] != "-" && std::stoi(row[4]) > 3)
      filtered.push_back(row);
  EXPECT_EQ(SelectSorted(Run(text + " WHERE V > 3", false, -1, true)), SelectSorted(filtered));
}

class SqlSelectPlanTest : public SqlSelectTest {
protected:
  void SetUp() override {
    SqlSelectTest::SetUp();
    db.CreateTable("A", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}), {{"ByK", {1}, false}});
    db.CreateTable("B", MakeFields({{"K", kestro::dtInteger}, {"W", kestro::dtInteger}}));
    Fill("A", {{1, 10}, {2, 20}, {2, 21}, {3, std::nullopt}, {std::nullopt, 5}});
    Fill("B", {{1, 100}, {2, 200}, {4, 400}});
  }

  void Fill(const std::string& name, const std::vector<std::pair<Value, Value>>& rows) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    for (const auto& [a, b] : rows) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), a ? &*a : nullptr);
      cursor->SetFieldData(2, record.data(), b ? &*b : nullptr);
      cursor->AppendRecord(record.data());
    }
  }

  // Table Big: K 1 to 50, V ten times K, no index.
  void CreateBig() {
    std::vector<std::pair<Value, Value>> rows;
    for (std::int32_t i = 1; i <= 50; ++i)
      rows.emplace_back(i, i * 10);
    db.CreateTable("Big", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}));
    Fill("Big", rows);
  }

  // Appends rows of an Integer, a text and an Integer column to Name.
  void FillIntTextInt(const std::string& name, const std::vector<std::tuple<Value, const char*, std::int32_t>>& rows) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    for (const auto& [k, text, v] : rows) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), k ? &*k : nullptr);
      cursor->SetFieldData(2, record.data(), text);
      cursor->SetFieldData(3, record.data(), &v);
      cursor->AppendRecord(record.data());
    }
  }

  // Runs the prepared statement with one Integer parameter, K; its result.
  kestro::TDataCursor* RunWithKey(std::int32_t k) {
    kestro::TFieldDefinition d{};
    d.DataType = kestro::dtInteger;
    d.ValueSize = 4;
    const kestro::TFieldDefinition* definitions[] = {&d};
    std::uint8_t values[5] = {1};
    std::memcpy(values + 1, &k, 4);
    kestro::TDataCursor* cursor = nullptr;
    statement->Execute(cursor, {1, definitions, values}, false, planText);
    return cursor;
  }

  // The first two (Integer) columns of Record as texts, "-" for NULL.
  static std::vector<std::string> TwoIntegers(kestro::TDataCursor& cursor, const std::vector<std::uint8_t>& record) {
    std::vector<std::string> texts;
    for (std::int16_t n = 1; n <= 2; ++n) {
      std::int32_t value = 0;
      texts.push_back(cursor.GetFieldData(n, record.data(), &value) ? "-" : std::to_string(value));
    }
    return texts;
  }

  // Text prepared with room to gather GroupRows groups in memory gives
  // Rows, and again when run a second time.
  void ExpectGroupedWithin(std::size_t groupRows, const std::string& text, const TResult& rows) {
    SCOPED_TRACE(text + " within " + std::to_string(groupRows) + " rows");
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Prepare(text);
    kestro::TDataQuery& query = *statement->Query();
    query.GroupGatherBytes = groupRows * query.TargetCursor->NewRecordBuffer().size();
    EXPECT_EQ(Execute(), rows);
    EXPECT_EQ(Execute(), rows) << "run again";
  }

  // The plan's lines, the footer's seconds as "T" (checked to be a number).
  std::vector<std::string> PlanLines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = planText.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.push_back(planText.substr(start, end - start));
    EXPECT_EQ(start, planText.size()) << "the plan ends with a line break";
    const std::string before = " rows affected in ";
    for (std::string& line : lines) {
      const std::size_t at = line.find(before);
      if (line.rfind(">>>>> ", 0) != 0 || at == std::string::npos)
        continue;
      const std::string seconds = line.substr(at + before.size(), line.size() - at - before.size() - 8);
      EXPECT_EQ(line.substr(line.size() - 8), " seconds");
      EXPECT_NO_THROW((void)std::stod(seconds)) << seconds;
      line = line.substr(0, at + before.size()) + "T seconds";
    }
    return lines;
  }
};

TEST_F(SqlSelectPlanTest, EachResultShapeWritesItsPlan) {
  struct TCase {
    std::string Text;
    bool Live;
    std::vector<std::string> Plan;
  };
  const TCase cases[] = {
      {"SELECT K, V FROM A WHERE K = 2",
       true,
       {
           "================================================================================",
           "SQL statement (Executed with 4.26 Build 3)",
           "================================================================================",
           "",
           "SELECT K, V FROM A WHERE K = 2",
           "",
           "Tables Involved",
           "---------------",
           "",
           "A (A) table opened shared, has 5 rows",
           "",
           "Result Set Generation",
           "---------------------",
           "",
           "Result set will be live",
           "",
           "Result set will consist of one or more rows",
           "",
           "Result set will be ordered by the primary index for the table A",
           "",
           "WHERE Clause Execution",
           "----------------------",
           "",
           "The expression:",
           "",
           "K = 2",
           "",
           "is OPTIMIZED, covers 2 rows or index keys, costs 25 bytes, and will be applied ",
           "to the A table (A) before any joins",
           "",
           "================================================================================",
           ">>>>> 2 rows affected in T seconds",
           "================================================================================",
       }},
      {"SELECT A.K, COUNT(*) AS N FROM A JOIN B ON A.K = B.K WHERE A.V > 0 GROUP BY A.K ORDER BY N DESC",
       false,
       {
           "================================================================================",
           "SQL statement (Executed with 4.26 Build 3)",
           "================================================================================",
           "",
           "SELECT A.K, COUNT(*) AS N FROM A JOIN B ON A.K = B.K WHERE A.V > 0 GROUP BY A.K ",
           "ORDER BY N DESC",
           "",
           "Tables Involved",
           "---------------",
           "",
           "A (A) table opened shared, has 5 rows",
           "B (B) table opened shared, has 3 rows",
           "",
           "Result Set Generation",
           "---------------------",
           "",
           "Result set will be canned",
           "",
           "Result set will consist of one or more grouped rows",
           "",
           "Result set will be grouped by the following column(s) using a temporary index:",
           "",
           "K",
           "",
           "Result set will be ordered by the following column(s) using a case-sensitive ",
           "temporary index:",
           "",
           "N DESC",
           "",
           "WHERE Clause Execution",
           "----------------------",
           "",
           "Join Ordering",
           "-------------",
           "",
           "The driver table is the A table (A)",
           "",
           "The A table (A) is joined to the B table (B) with the INNER JOIN expression:",
           "",
           "A.K = B.K",
           "",
           "Optimizer will attempt to re-order the joins to a more optimal order",
           "Use the NOJOINOPTIMIZE clause at the end of the SQL statement to force the ",
           "optimizer to leave the joins in their declared order",
           "",
           "Optimized Join Ordering",
           "-----------------------",
           "",
           "The driver table is the B table (B)",
           "",
           "The B table (B) is joined to the A table (A) with the INNER JOIN expression:",
           "",
           "B.K = A.K",
           "",
           "The expression:",
           "",
           "A.V > 0",
           "",
           "is UN-OPTIMIZED, covers 5 rows or index keys, costs 200 bytes, and will be ",
           "applied to the A table (A) before any joins",
           "",
           "Join Execution",
           "--------------",
           "",
           "Costs ARE NOT being taken into account when executing this join",
           "Use the JOINOPTIMIZECOSTS clause at the end of the SQL statement to force the ",
           "optimizer to consider costs when optimizing this join",
           "",
           "The expression:",
           "",
           "B.K = A.K",
           "",
           "is OPTIMIZED",
           "",
           "================================================================================",
           ">>>>> 2 rows affected in T seconds",
           "================================================================================",
       }},
      {"SELECT K FROM A WHERE K IN (SELECT K FROM B WHERE W > 150) UNION SELECT K FROM B",
       false,
       {
           "================================================================================",
           "SQL statement (Executed with 4.26 Build 3)",
           "================================================================================",
           "",
           "SELECT K FROM A WHERE K IN (SELECT K FROM B WHERE W > 150) UNION SELECT K FROM B",
           "",
           "--------------------------------------------------------------------------------",
           "Sub-query",
           "--------------------------------------------------------------------------------",
           "",
           "SELECT K FROM B WHERE W > 150",
           "",
           "Tables Involved",
           "---------------",
           "",
           "B (B) table opened shared, has 3 rows",
           "",
           "Result Set Generation",
           "---------------------",
           "",
           "Result set will be canned",
           "",
           "Result set will consist of one or more rows",
           "",
           "Result set will be ordered by the following column(s) using a case-sensitive ",
           "temporary index:",
           "",
           "K ASC",
           "",
           "WHERE Clause Execution",
           "----------------------",
           "",
           "The expression:",
           "",
           "W > 150",
           "",
           "is UN-OPTIMIZED and will be applied to each candidate row in the B table (B) as ",
           "the result set is generated",
           "",
           "--------------------------------------------------------------------------------",
           "",
           "--------------------------------------------------------------------------------",
           "UNION query",
           "--------------------------------------------------------------------------------",
           "",
           "SELECT K FROM B",
           "",
           "Tables Involved",
           "---------------",
           "",
           "B (B) table opened shared, has 3 rows",
           "",
           "Result Set Generation",
           "---------------------",
           "",
           "Result set will be canned",
           "",
           "Result set will consist of one or more rows",
           "",
           "--------------------------------------------------------------------------------",
           "",
           "Tables Involved",
           "---------------",
           "",
           "A (A) table opened shared, has 5 rows",
           "",
           "Result Set Generation",
           "---------------------",
           "",
           "Result set will be canned",
           "",
           "Result set will consist of one or more rows",
           "",
           "Result set will be merged with another result set by the UNION, INTERSECT, or ",
           "EXCEPT operations, and any distinct merging will use a temporary index",
           "",
           "Scan Expression Execution",
           "-------------------------",
           "",
           "The expression:",
           "",
           "K IN SELECT K FROM B WHERE W > 150",
           "",
           "is UN-OPTIMIZED and will be applied to each candidate row in the result set as ",
           "the result set is generated",
           "",
           "Sub-Query Execution",
           "-------------------",
           "",
           "The expression:",
           "",
           "K IN SELECT K FROM B WHERE W > 150",
           "",
           "is OPTIMIZED and is estimated to cost 0 bytes per candidate row",
           "",
           "================================================================================",
           ">>>>> 3 rows affected in T seconds",
           "================================================================================",
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const TResult first = Run(c.Text, true, -1, c.Live);
    EXPECT_EQ(PlanLines(), c.Plan);
    // A prepared statement runs again with the same rows (the joins keep
    // the order the first run chose), framed again by header and footer.
    EXPECT_EQ(Execute(true), first);
    const std::vector<std::string> again = PlanLines();
    ASSERT_GE(again.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(again.begin(), again.begin() + 5),
              std::vector<std::string>(c.Plan.begin(), c.Plan.begin() + 5));
    EXPECT_EQ(std::vector<std::string>(again.end() - 3, again.end()),
              std::vector<std::string>(c.Plan.end() - 3, c.Plan.end()));
    EXPECT_EQ(statement->RowsAffected, static_cast<std::int32_t>(first.size()));
  }
  EXPECT_EQ(Run("SELECT K, V FROM A WHERE K = 2", false, -1, true), (TResult{{"2", "20"}, {"2", "21"}}));
  EXPECT_EQ(Run("SELECT A.K, COUNT(*) AS N FROM A JOIN B ON A.K = B.K WHERE A.V > 0 GROUP BY A.K ORDER BY N DESC"),
            (TResult{{"2", "2"}, {"1", "1"}}));
  EXPECT_EQ(Run("SELECT K FROM A WHERE K IN (SELECT K FROM B WHERE W > 150) UNION SELECT K FROM B"),
            (TResult{{"2"}, {"1"}, {"4"}}));
  EXPECT_TRUE(planText.empty());
}

TEST_F(SqlSelectPlanTest, ProgressIsRateLimitedAndAnAbortKeepsTheRowsMadeSoFar) {
  CreateBig();

  std::vector<std::int32_t> reported;
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->OnProgress = [&reported](std::int32_t percent) {
    reported.push_back(percent);
    return true;
  };
  statement->Prepare("SELECT K, V FROM Big");
  EXPECT_EQ(Execute().size(), 50u);
  EXPECT_TRUE(statement->LastRunCompleted);
  // 20 progress steps: a report at least 5 points after the one before,
  // and 100 at the end.
  EXPECT_EQ(reported, (std::vector<std::int32_t>{6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 96, 100}));

  db.Session().SetProgressSteps(100);
  reported.clear();
  statement->OnProgress = [&reported](std::int32_t percent) {
    reported.push_back(percent);
    return reported.size() < 10;
  };
  const TResult made = Execute();
  EXPECT_FALSE(statement->LastRunCompleted);
  ASSERT_EQ(made.size(), 9u);
  EXPECT_EQ(made.back(), (std::vector<std::string>{"9", "90"}));
  EXPECT_EQ(reported.back(), 20);
}

// A sorted result of many index pages is built in bulk: it must read in its
// order both ways, count and seek its rows, and come out the same when the
// prepared statement runs again over the result it made before (a large
// one is emptied whole, a small one row by row).
TEST_F(SqlSelectPlanTest, ASortedResultOfManyPagesReadsInOrderBothWaysAndRunsAgain) {
  constexpr std::int32_t kRows = 6000;
  std::vector<std::pair<Value, Value>> rows;
  for (std::int32_t i = 1; i <= kRows; ++i)
    rows.emplace_back(i, i % 97 == 0 ? Value{} : Value{(i * 7919) % 500});
  db.CreateTable("Big", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}));
  Fill("Big", rows);
  // V descending (NULL last), ties by K: each V holds about a dozen rows.
  auto expected = [&](std::int32_t upTo) {
    std::vector<std::pair<Value, Value>> kept(rows.begin(), rows.begin() + upTo);
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
      if (a.second != b.second)
        return KeyLess(b.second, a.second);
      return KeyLess(a.first, b.first);
    });
    TResult result;
    for (const auto& [k, v] : kept)
      result.push_back({Text(k), Text(v)});
    return result;
  };
  for (const std::int32_t upTo : {kRows, 20}) {
    SCOPED_TRACE(upTo);
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Prepare("SELECT K, V FROM Big WHERE K <= " + std::to_string(upTo) + " ORDER BY V DESC, K");
    const TResult want = expected(upTo);
    for (int run = 0; run < 2; ++run) {
      kestro::TDataCursor* cursor = nullptr;
      statement->Execute(cursor, {}, false, planText);
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(cursor->GetRecordCount(), upTo);
      EXPECT_EQ(Rows(*cursor), want);
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      auto text = [&](std::int32_t n) {
        std::int32_t v = 0;
        return cursor->GetFieldData(n, record.data(), &v) ? std::string("-") : std::to_string(v);
      };
      TResult backward;
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(record.data()) == 0)
        backward.push_back({text(1), text(2)});
      std::reverse(backward.begin(), backward.end());
      EXPECT_EQ(backward, want);
      // The middle row by its place in the index.
      ASSERT_TRUE(cursor->SetToRecNo(upTo / 2));
      ASSERT_EQ(cursor->GetCurRecord(record.data(), false), 0);
      EXPECT_EQ((std::vector<std::string>{text(1), text(2)}), want[std::size_t(upTo / 2 - 1)]);
    }
  }
}

// Plain columns go into the result as their stored bytes, whichever way
// they are copied (one by one or side by side in a block): a NULL field
// comes out all zeros whatever bytes lay under its flag, a present one with
// the flag 1, a text always with its terminator; an outer join's missing
// row gives NULLs. Source records are written raw to hold such bytes.
TEST_F(SqlSelectPlanTest, PlainColumnsKeepTheirStoredBytesNullsAndTextEnds) {
  db.CreateTable("H", MakeFields({{"K", kestro::dtInteger}, {"N", kestro::dtString, 4}}));
  db.CreateTable("L", MakeFields({{"K", kestro::dtInteger},
                                  {"Q", kestro::dtSmallInt},
                                  {"P", kestro::dtFloat},
                                  {"T", kestro::dtString, 3}}));
  // Per row: K, then for each other field nothing (NULL over garbage), an
  // empty text (no terminator: every byte 'x') or the value.
  struct TRaw {
    std::int32_t K;
    std::vector<std::optional<std::string>> Fields;  // raw value bytes; null: a NULL over 0xA5 bytes
  };
  const auto bytesOf = [](auto v) { return std::string(reinterpret_cast<const char*>(&v), sizeof v); };
  const std::map<std::string, std::vector<TRaw>> rows = {
      {"H", {{1, {std::string(5, 'x')}}, {2, {std::nullopt}}, {3, {std::string("z\0\0\0\0", 5)}}, {4, {"abc"}}}},
      {"L",
       {{1, {std::nullopt, bytesOf(1.5), std::string(4, 'y')}},
        {2, {bytesOf(std::int16_t{7}), std::nullopt, std::nullopt}},
        {3, {bytesOf(std::int16_t{-3}), bytesOf(2.25), std::string("q\0\0\0", 4)}},
        {9, {bytesOf(std::int16_t{1}), bytesOf(9.0), std::string("n\0\0\0", 4)}}}},
  };
  // The records as stored, by table and K.
  std::map<std::string, std::map<std::int32_t, std::vector<std::uint8_t>>> stored;
  std::map<std::string, std::vector<kestro::TFieldDefinition>> fields;
  for (const auto& [name, raws] : rows) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n)
      fields[name].push_back(cursor->GetFieldDef(n));
    for (const TRaw& raw : raws) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), &raw.K);
      for (std::size_t i = 0; i < raw.Fields.size(); ++i) {
        const kestro::TFieldDefinition& d = cursor->GetFieldDef(static_cast<std::int32_t>(i + 2));
        std::uint8_t* at = record.data() + d.Offset;
        at[0] = raw.Fields[i] ? 1 : 0;
        std::memset(at + 1, raw.Fields[i] ? 0 : 0xA5, d.ValueSize);
        if (raw.Fields[i])
          std::memcpy(at + 1, raw.Fields[i]->data(), std::min<std::size_t>(raw.Fields[i]->size(), d.ValueSize));
      }
      cursor->AppendRecord(record.data());
      stored[name][raw.K] = record;
    }
  }
  // What field Field of table Table's row K comes out as: its flag and value.
  const auto expected = [&](const std::string& table, std::int32_t k, std::int32_t field) {
    const kestro::TFieldDefinition& d = fields[table].at(static_cast<std::size_t>(field - 1));
    std::string out(d.ValueSize + 1u, '\0');
    const auto found = stored[table].find(k);
    if (found == stored[table].end() || found->second[d.Offset] == 0)
      return out;
    out[0] = 1;
    std::memcpy(out.data() + 1, found->second.data() + d.Offset + 1, d.ValueSize);
    if (d.DataType == kestro::dtString)
      out.back() = '\0';
    return out;
  };
  struct TColumn {
    const char* Table;
    std::int32_t Field;
  };
  struct TCase {
    const char* Text;
    std::vector<TColumn> Columns;
    std::vector<std::int32_t> Keys;  // the H rows joined, in any order
  };
  const TCase cases[] = {
      {"SELECT H.K, L.Q, L.P, L.T FROM H INNER JOIN L ON H.K = L.K",
       {{"H", 1}, {"L", 2}, {"L", 3}, {"L", 4}},
       {1, 2, 3}},
      {"SELECT L.T, L.P, L.Q, H.N FROM H INNER JOIN L ON H.K = L.K",
       {{"L", 4}, {"L", 3}, {"L", 2}, {"H", 2}},
       {1, 2, 3}},
      {"SELECT L.Q, L.Q, H.N, H.K, L.P FROM H INNER JOIN L ON H.K = L.K",
       {{"L", 2}, {"L", 2}, {"H", 2}, {"H", 1}, {"L", 3}},
       {1, 2, 3}},
      {"SELECT H.K, H.N, L.K, L.Q, L.P, L.T FROM H LEFT OUTER JOIN L ON H.K = L.K",
       {{"H", 1}, {"H", 2}, {"L", 1}, {"L", 2}, {"L", 3}, {"L", 4}},
       {1, 2, 3, 4}},
      {"SELECT H.N, L.P, L.T FROM H INNER JOIN L ON H.K = L.K ORDER BY L.P",
       {{"H", 2}, {"L", 3}, {"L", 4}},
       {1, 2, 3}},
      {"SELECT K, N FROM H", {{"H", 1}, {"H", 2}}, {1, 2, 3, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<std::string> want;
    for (const std::int32_t k : c.Keys) {
      std::string row;
      for (const TColumn& column : c.Columns)
        row += expected(column.Table, k, column.Field);
      want.push_back(row);
    }
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Prepare(c.Text);
    for (int run = 0; run < 2; ++run) {
      kestro::TDataCursor* cursor = nullptr;
      statement->Execute(cursor, {}, false, planText);
      ASSERT_NE(cursor, nullptr);
      ASSERT_EQ(cursor->GetFieldCount(), static_cast<std::int32_t>(c.Columns.size()));
      std::vector<std::string> got;
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == 0) {
        std::string row;
        for (std::int32_t n = 1; n <= cursor->GetFieldCount(); ++n) {
          const kestro::TFieldDefinition& d = cursor->GetFieldDef(n);
          row.append(reinterpret_cast<const char*>(record.data() + d.Offset), d.ValueSize + 1u);
        }
        got.push_back(row);
      }
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << "run " << run;
    }
  }
}

TEST_F(SqlSelectPlanTest, ACountStartsAtZeroForANullValue) {
  db.CreateTable("G", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}));
  Fill("G",
       {{1, std::nullopt}, {2, std::nullopt}, {2, std::nullopt}, {3, 5}, {3, std::nullopt}, {4, std::nullopt}, {4, 7}});
  EXPECT_EQ(Run("SELECT K, COUNT(V), COUNT(*), SUM(V) FROM G GROUP BY K"),
            (TResult{{"1", "0", "1", "-"}, {"2", "0", "2", "-"}, {"3", "1", "2", "5"}, {"4", "1", "2", "7"}}));
  EXPECT_EQ(Run("SELECT COUNT(V), COUNT(*) FROM G WHERE K = 2"), (TResult{{"0", "2"}}));
}

// SUM and AVG of SmallInt, Word and Integer columns are kept in a wider
// integer column: a negative value keeps its sign, a Word above 32767 stays
// positive, an Integer sum passes the 32-bit range, an average truncates
// toward zero; groups met in key order and out of it alike.
TEST_F(SqlSelectPlanTest, SumsAndAveragesOfIntegersWidenEachValue) {
  db.CreateTable("Narrow", MakeFields({{"K", kestro::dtInteger},
                                       {"S", kestro::dtSmallInt},
                                       {"W", kestro::dtWord},
                                       {"I", kestro::dtInteger}}));
  struct TRow {
    std::int32_t K;
    std::optional<std::int16_t> S;
    std::optional<std::uint16_t> W;
    std::optional<std::int32_t> I;
  };
  const std::int32_t high = std::numeric_limits<std::int32_t>::max();
  const std::int32_t low = std::numeric_limits<std::int32_t>::min();
  const std::vector<TRow> rows = {{2, -32768, 65535, high}, {1, -5, 40000, -7},       {2, 32767, 1, high},
                                  {1, std::nullopt, 3, low}, {3, 12, std::nullopt, std::nullopt},
                                  {1, -4, 65535, -2},        {2, -1, 0, 5}};
  {
    auto cursor = db.NewCursor("Narrow");
    cursor->OpenCursor();
    for (const TRow& row : rows) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), &row.K);
      cursor->SetFieldData(2, record.data(), row.S ? &*row.S : nullptr);
      cursor->SetFieldData(3, record.data(), row.W ? &*row.W : nullptr);
      cursor->SetFieldData(4, record.data(), row.I ? &*row.I : nullptr);
      cursor->AppendRecord(record.data());
    }
  }
  // Each group's sum and truncated average, worked out from the rows.
  auto expected = [&](const std::vector<std::int32_t>& keys) {
    TResult result;
    for (const std::int32_t k : keys) {
      std::vector<std::string> line{std::to_string(k)};
      auto add = [&](auto member) {
        std::int64_t sum = 0, count = 0;
        for (const TRow& row : rows)
          if (row.K == k && row.*member)
            sum += *(row.*member), ++count;
        line.push_back(count ? std::to_string(sum) : "-");
        line.push_back(count ? std::to_string(sum / count) : "-");
      };
      add(&TRow::S);
      add(&TRow::W);
      add(&TRow::I);
      result.push_back(line);
    }
    return result;
  };
  const std::string items = "K, SUM(S), AVG(S), SUM(W), AVG(W), SUM(I), AVG(I) FROM Narrow ";
  EXPECT_EQ(Run("SELECT " + items + "GROUP BY K"), expected({1, 2, 3}));
  EXPECT_EQ(Run("SELECT " + items + "WHERE K = 2 GROUP BY K"), expected({2}));
}

// Groups written as they arrive while the keys ascend, their averages
// finished then; a key out of order, early (a few groups, deleted) or late
// (more groups than that, emptied whole), makes the grouping start again
// the general way, and every group comes out once with its whole average.
TEST_F(SqlSelectPlanTest, GroupsInKeyOrderAndOutOfItAgree) {
  const std::vector<kestro::TFieldDefinition> fields = MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}});
  std::vector<std::pair<Value, Value>> ordered;
  TResult expected;
  for (std::int32_t k = 1; k <= 40; ++k) {
    ordered.push_back({k, k});
    ordered.push_back({k, k + 2});
    expected.push_back({std::to_string(k), "2", std::to_string(2 * k + 2), std::to_string(k + 1)});
  }
  db.CreateTable("InOrder", fields);
  Fill("InOrder", ordered);
  const std::string query = " K, COUNT(*), SUM(V), AVG(V) FROM ";
  EXPECT_EQ(Run("SELECT" + query + "InOrder GROUP BY K"), expected);
  // A group's later rows build only their grouping column and aggregates.
  TResult computed;
  for (std::int32_t k = 1; k <= 40; ++k)
    computed.push_back({std::to_string(4 * k + 4), std::to_string(k + 2), std::to_string(k), "2"});
  EXPECT_EQ(Run("SELECT SUM(V * 2), MAX(V), K, COUNT(V) FROM InOrder GROUP BY K"), computed);
  ordered.push_back({5, 11});
  expected[4] = {"5", "3", "23", "7"};
  db.CreateTable("LateOne", fields);
  Fill("LateOne", ordered);
  EXPECT_EQ(Run("SELECT" + query + "LateOne GROUP BY K"), expected);
  db.CreateTable("EarlyOne", fields);
  Fill("EarlyOne", {{2, 4}, {1, 1}, {2, 6}, {1, 3}, {3, std::nullopt}});
  EXPECT_EQ(Run("SELECT" + query + "EarlyOne GROUP BY K"),
            (TResult{{"1", "2", "4", "2"}, {"2", "2", "10", "5"}, {"3", "1", "-", "-"}}));
}

// Rows that come in the grouping's order join the held group when their
// grouping bytes are its own; neighbours that differ only in a later
// grouping column, the last letter of a text or NULL against 0 are groups
// of their own.
TEST_F(SqlSelectPlanTest, GroupsInKeyOrderPartOnEveryByteOfTheirKey) {
  db.CreateTable("Adjacent",
                 MakeFields({{"A", kestro::dtInteger}, {"S", kestro::dtString, 6}, {"V", kestro::dtInteger}}));
  FillIntTextInt("Adjacent", {{std::nullopt, "ab", 7},
                              {0, "ab", 8},
                              {0, "ab", 9},
                              {1, "ab", 1},
                              {1, "ab", 2},
                              {1, "abc", 3},
                              {1, "abd", 4},
                              {1, "abd", 5},
                              {2, "abd", 6}});
  const struct {
    std::string Text;
    TResult Rows;
  } cases[] = {
      {"SELECT A, S, COUNT(*), SUM(V) FROM Adjacent GROUP BY A, S",
       {{"-", "ab", "1", "7"},
        {"0", "ab", "2", "17"},
        {"1", "ab", "2", "3"},
        {"1", "abc", "1", "3"},
        {"1", "abd", "2", "9"},
        {"2", "abd", "1", "6"}}},
      {"SELECT S, COUNT(*), SUM(V), MIN(A) FROM Adjacent GROUP BY S",
       {{"ab", "5", "27", "0"}, {"abc", "1", "3", "1"}, {"abd", "3", "15", "1"}}},
      {"SELECT A, COUNT(*), MAX(S) FROM Adjacent GROUP BY A",
       {{"-", "1", "ab"}, {"0", "2", "ab"}, {"1", "5", "abd"}, {"2", "1", "abd"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// The later rows of a group that comes in the grouping's order are added
// to it from their source records; the same rows stored in reverse order
// take the general way. Both give the same groups for counts, sums,
// averages, minima and maxima of every number type, with NULLs first, in
// the middle and alone in a group, a NULL grouping value, a text grouping
// column, a WHERE and aggregates that need the built row beside them.
TEST_F(SqlSelectPlanTest, GroupsInKeyOrderAddTheirLaterRowsAsTheGeneralWayDoes) {
  const std::vector<kestro::TFieldDefinition> fields = MakeFields({{"K", kestro::dtInteger},
                                                                   {"T", kestro::dtString, 6},
                                                                   {"S", kestro::dtSmallInt},
                                                                   {"L", kestro::dtLargeInt},
                                                                   {"F", kestro::dtFloat}});
  struct TRow {
    std::optional<std::int32_t> K;
    const char* T;
    std::optional<std::int16_t> S;
    std::optional<std::int64_t> L;
    std::optional<double> F;  // quarters, exact in any order of addition
  };
  const std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const std::vector<TRow> rows = {
      {std::nullopt, "z", 1, 1, 1.0},         {std::nullopt, "z", 2, 2, 2.0},
      {1, "a", std::nullopt, std::nullopt, std::nullopt}, {1, "a", 3, 5000000000, 1.5},
      {1, "b", -2, -7, 2.25},                 {1, "b", std::nullopt, 4, std::nullopt},
      {2, "a", 7, std::nullopt, -0.5},        {2, "a", std::nullopt, std::nullopt, std::nullopt},
      {3, "c", std::nullopt, std::nullopt, std::nullopt},
      {4, "a", 32767, top, 1e300},            {4, "a", 32767, 1, 1e300},
      {4, "a", -32768, 2, 0.25},
  };
  auto fill = [&](const std::string& name, bool reversed) {
    db.CreateTable(name, fields);
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TRow& row = rows[reversed ? rows.size() - 1 - i : i];
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), row.K ? &*row.K : nullptr);
      cursor->SetFieldData(2, record.data(), row.T);
      cursor->SetFieldData(3, record.data(), row.S ? &*row.S : nullptr);
      cursor->SetFieldData(4, record.data(), row.L ? &*row.L : nullptr);
      cursor->SetFieldData(5, record.data(), row.F ? &*row.F : nullptr);
      cursor->AppendRecord(record.data());
    }
  };
  fill("Ascending", false);
  fill("Descending", true);
  const struct {
    std::string Text;  // @ the table
    std::size_t Groups;
  } cases[] = {
      {"SELECT K, COUNT(*), COUNT(F), SUM(F), AVG(F), MIN(F), MAX(F) FROM @ GROUP BY K", 5},
      {"SELECT K, COUNT(L), SUM(L), AVG(L), MIN(L), MAX(L) FROM @ GROUP BY K", 5},
      {"SELECT K, COUNT(S), SUM(S), AVG(S), MIN(S), MAX(S) FROM @ GROUP BY K", 5},
      {"SELECT K, T, COUNT(*), SUM(S), MAX(F) FROM @ GROUP BY K, T", 6},
      {"SELECT K, COUNT(*), SUM(F), AVG(S) FROM @ WHERE S IS NOT NULL GROUP BY K", 4},
      {"SELECT K, MIN(T), MAX(T), COUNT(T), SUM(F) FROM @ GROUP BY K", 5},
      {"SELECT COUNT(*), K, AVG(S), STDDEV(F), SUM(L) FROM @ GROUP BY K", 5},
  };
  for (const auto& c : cases) {
    auto on = [&c](const std::string& table) {
      std::string text = c.Text;
      text.replace(text.find('@'), 1, table);
      return text;
    };
    const TResult ascending = Run(on("Ascending"));
    EXPECT_EQ(ascending.size(), c.Groups) << c.Text;
    EXPECT_EQ(ascending, Run(on("Descending"))) << c.Text;
  }
  EXPECT_EQ(Run("SELECT K, T, COUNT(*), SUM(S), COUNT(L), SUM(L) FROM Ascending GROUP BY K, T"),
            (TResult{{"-", "z", "2", "3", "2", "3"},
                     {"1", "a", "2", "3", "1", "5000000000"},
                     {"1", "b", "2", "-2", "2", "-3"},
                     {"2", "a", "2", "7", "0", "-"},
                     {"3", "c", "1", "-", "0", "-"},
                     {"4", "a", "3", "32766", "3", std::to_string(std::numeric_limits<std::int64_t>::min() + 2)}}));
}

// Groups that come in no order are gathered in memory, or past its budget
// partly gathered and the rest added through the result table: either way
// each group comes out once with its whole average, and groups equal in the
// ORDER BY keep the order their first rows came in.
TEST_F(SqlSelectPlanTest, GroupsInNoOrderComeOutOnceInMemoryOrPastItsBudget) {
  db.CreateTable("Mixed", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}));
  Fill("Mixed", {{3, 1}, {3, 5}, {1, 2}, {1, 8}, {2, 6}, {std::nullopt, 4}, {1, std::nullopt}, {2, 2}, {3, 3}});
  const struct {
    std::string Text;
    TResult Rows;
  } cases[] = {
      {"SELECT K, COUNT(*), SUM(V), AVG(V) FROM Mixed GROUP BY K",
       {{"-", "1", "4", "4"}, {"1", "3", "10", "5"}, {"2", "2", "8", "4"}, {"3", "3", "9", "3"}}},
      // K 1, 2 and 3 tie on the count of V: the order their first rows came in.
      {"SELECT K, COUNT(V) AS N FROM Mixed WHERE K IS NOT NULL GROUP BY K ORDER BY N DESC",
       {{"3", "3"}, {"1", "2"}, {"2", "2"}}},
      {"SELECT K, COUNT(*), SUM(V) / COUNT(V) FROM Mixed GROUP BY K HAVING COUNT(*) > 2",
       {{"1", "3", "5.0000"}, {"3", "3", "3.0000"}}},
      {"SELECT K, MAX(V) FROM Mixed GROUP BY K ORDER BY 2 TOP 2", {{"-", "4"}, {"3", "5"}}},
  };
  // Room for every group; for two (each already with two rows); for none.
  for (const std::size_t groupRows : {std::size_t{1} << 20, std::size_t{3}, std::size_t{1}})
    for (const auto& c : cases)
      ExpectGroupedWithin(groupRows, c.Text, c.Rows);
}

// Thousands of groups fill several index pages: the result's indexes are
// built in bulk from sorted keys when the groups are gathered whole, and
// the "GroupBy" index built so is what later rows search past the budget,
// what the averages are finished along and what HAVING deletes through.
TEST_F(SqlSelectPlanTest, ManyGroupsBuiltInBulkAreFoundAgainAndDeletedThrough) {
  constexpr std::int32_t kGroups = 3000;
  std::vector<std::pair<Value, Value>> rows;
  for (std::int32_t k = 1; k <= kGroups; ++k) {
    rows.push_back({k, k});
    rows.push_back({k, k + 2});
    if (k % 3 == 0)
      rows.push_back({k, k + 1});
  }
  const std::vector<kestro::TFieldDefinition> fields = MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}});
  db.CreateTable("Ascending", fields);
  Fill("Ascending", rows);
  std::mt19937 random(7);
  std::shuffle(rows.begin(), rows.end(), random);
  db.CreateTable("Shuffled", fields);
  Fill("Shuffled", rows);

  auto group = [](std::int32_t k) {
    const std::int32_t n = k % 3 == 0 ? 3 : 2;
    return std::vector<std::string>{std::to_string(k), std::to_string(n), std::to_string(n * (k + 1)),
                                    std::to_string(k + 1)};
  };
  TResult byKey, threes, byCount;
  for (std::int32_t k = 1; k <= kGroups; ++k) {
    byKey.push_back(group(k));
    if (k % 3 == 0)
      threes.push_back(group(k));
  }
  // Equal counts keep the order the groups' first rows came in.
  std::vector<std::int32_t> firstMet;
  std::vector<bool> met(kGroups + 1);
  for (const auto& [k, v] : rows)
    if (!met[std::size_t(*k)])
      met[std::size_t(*k)] = true, firstMet.push_back(*k);
  for (const std::int32_t wanted : {3, 2})
    for (const std::int32_t k : firstMet)
      if ((k % 3 == 0 ? 3 : 2) == wanted)
        byCount.push_back(group(k));

  const std::string columns = "SELECT K, COUNT(*) AS N, SUM(V), AVG(V) FROM ";
  const struct {
    std::string Text;
    const TResult& Rows;
  } cases[] = {
      {columns + "Shuffled GROUP BY K", byKey},
      {columns + "Shuffled GROUP BY K HAVING COUNT(*) > 2", threes},
      {columns + "Shuffled GROUP BY K ORDER BY N DESC", byCount},
      {columns + "Ascending GROUP BY K", byKey},
      {columns + "Ascending GROUP BY K HAVING COUNT(*) > 2", threes},
  };
  // Room for every group; for a third of them; for none.
  for (const std::size_t groupRows : {std::size_t{1} << 20, std::size_t{kGroups / 3}, std::size_t{1}})
    for (const auto& c : cases)
      ExpectGroupedWithin(groupRows, c.Text, c.Rows);
}

TEST_F(SqlSelectPlanTest, ParametersAreBoundForEachRun) {
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V FROM A WHERE K = ?");
  ASSERT_EQ(statement->ParamCount, 1);
  kestro::TFieldDefinition d{};
  d.DataType = kestro::dtInteger;
  d.ValueSize = 4;
  d.Offset = 0;
  const kestro::TFieldDefinition* definitions[] = {&d};
  std::uint8_t values[5] = {1};
  auto runWith = [&](std::int32_t k, std::uint16_t count) {
    std::memcpy(values + 1, &k, 4);
    kestro::TDataCursor* cursor = nullptr;
    statement->Execute(cursor, {count, definitions, values}, false, planText);
    return cursor ? Rows(*cursor) : TResult{};
  };
  EXPECT_EQ(runWith(2, 1), (TResult{{"2", "20"}, {"2", "21"}}));
  EXPECT_EQ(runWith(1, 1), (TResult{{"1", "10"}}));
  EXPECT_EQ(runWith(3, 0), (TResult{{"1", "10"}})) << "a count of 0 binds nothing";

  // The rows of one run go before the next run's, which may be more, fewer
  // or none, in their order.
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V FROM A WHERE K >= ? ORDER BY V DESC");
  const std::pair<std::int32_t, TResult> runs[] = {
      {2, {{"2", "21"}, {"2", "20"}, {"3", "-"}}},
      {3, {{"3", "-"}}},
      {1, {{"2", "21"}, {"2", "20"}, {"1", "10"}, {"3", "-"}}},
      {9, {}},
      {2, {{"2", "21"}, {"2", "20"}, {"3", "-"}}},
  };
  for (const auto& [k, rows] : runs)
    EXPECT_EQ(runWith(k, 1), rows) << "K >= " << k;

  // A UNION ALL run again, with and without its plan, keeps no row of an
  // earlier run, and its first query's rows lead each tie.
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V FROM A WHERE K >= ? UNION ALL SELECT K, W FROM B WHERE K >= ? ORDER BY K");
  const kestro::TFieldDefinition* both[] = {&d, &d};
  const TResult fromTwo = {{"2", "20"}, {"2", "21"}, {"2", "200"}, {"3", "-"}, {"4", "400"}};
  const std::tuple<std::int32_t, bool, TResult> unionRuns[] = {
      {2, true, fromTwo}, {4, false, {{"4", "400"}}}, {4, true, {{"4", "400"}}}, {2, false, fromTwo}, {9, false, {}}};
  for (const auto& [k, plan, rows] : unionRuns) {
    std::memcpy(values + 1, &k, 4);
    kestro::TDataCursor* cursor = nullptr;
    statement->Execute(cursor, {2, both, values}, plan, planText);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(Rows(*cursor), rows) << "K >= " << k << (plan ? " with its plan" : "");
  }
}

// Rows read forward once are the rows the result cursor gives: straight
// from the tables where they stream (the result table left empty), through
// the result table where they do not. A stop or a failure of the reader ends
// the run, and the statement runs whole again after.
TEST_F(SqlSelectPlanTest, RowsReadForwardAreTheResultCursorsRows) {
  CreateBig();
  kestro::TFieldDefinition d{};
  d.DataType = kestro::dtInteger;
  d.ValueSize = 4;
  const kestro::TFieldDefinition* definitions[] = {&d};
  std::uint8_t values[5] = {1};
  auto bind = [&](std::optional<std::int32_t> k) -> kestro::TExecuteParams {
    if (!k)
      return {};
    std::memcpy(values + 1, &*k, 4);
    return {1, definitions, values};
  };
  auto canned = [&](std::optional<std::int32_t> k) {
    kestro::TDataCursor* cursor = nullptr;
    statement->Execute(cursor, bind(k), false, planText);
    return cursor ? Rows(*cursor) : TResult{};
  };
  std::vector<std::uint8_t> value(4096);
  auto forward = [&](std::optional<std::int32_t> k, std::int64_t stopAt = -1) {
    TResult rows;
    const std::int64_t read = statement->ExecuteRows(bind(k), [&](const std::uint8_t* row) {
      const kestro::TDataCursor& layout = *statement->GetResultCursor();
      std::vector<std::string> texts;
      for (std::int32_t n = 1; n <= layout.GetFieldCount(); ++n) {
        if (layout.GetFieldDef(n).Hidden)
          continue;
        std::int32_t v = 0;
        texts.push_back(
            layout.GetFieldData(n, row, value.data()) ? "-" : (std::memcpy(&v, value.data(), 4), std::to_string(v)));
      }
      rows.push_back(texts);
      return static_cast<std::int64_t>(rows.size()) != stopAt;
    });
    EXPECT_EQ(read, static_cast<std::int64_t>(rows.size()));
    if (statement->Query()->StreamsRows()) {
      EXPECT_EQ(statement->RowsAffected, read);
    }
    return rows;
  };
  auto sorted = [](TResult rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };

  struct TCase {
    const char* Text;
    bool Streams;
    bool Ordered;
    std::optional<std::int32_t> Parameter;
  } cases[] = {
      {"SELECT K, V FROM A WHERE K = ?", true, false, 2},
      {"SELECT A.K, B.W FROM A INNER JOIN B ON A.K = B.K WHERE A.V > ?", true, false, 10},
      {"SELECT K, V FROM A ORDER BY K TOP 3", true, true, std::nullopt},
      {"SELECT K, V FROM A ORDER BY K", false, true, std::nullopt},
      {"SELECT K, COUNT(*) FROM A GROUP BY K", false, true, std::nullopt},
      {"SELECT DISTINCT K FROM A", false, false, std::nullopt},
      {"SELECT K, V FROM A ORDER BY V DESC", false, true, std::nullopt},
  };
  for (const TCase& c : cases) {
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Prepare(c.Text);
    EXPECT_EQ(statement->Query()->StreamsRows(), c.Streams) << c.Text;
    const TResult expected = canned(c.Parameter);
    ASSERT_FALSE(expected.empty()) << c.Text;
    const TResult rows = forward(c.Parameter);
    EXPECT_EQ(c.Ordered ? rows : sorted(rows), c.Ordered ? expected : sorted(expected)) << c.Text;
    if (c.Streams) {
      EXPECT_EQ(statement->GetResultCursor()->GetRecordCount(), 0) << c.Text;
    }
    EXPECT_EQ(canned(c.Parameter), expected) << c.Text << ", run again into its result cursor";
  }

  // A lookup run again and again, both ways in turn.
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V FROM A WHERE K = ?");
  EXPECT_EQ(canned(1), (TResult{{"1", "10"}}));
  EXPECT_EQ(forward(3), (TResult{{"3", "-"}}));
  EXPECT_EQ(forward(9), TResult{});
  EXPECT_EQ(canned(3), (TResult{{"3", "-"}}));
  EXPECT_EQ(forward(1), (TResult{{"1", "10"}}));

  // A stop ends the run at that row, streamed or not.
  for (const char* text : {"SELECT K FROM Big WHERE V > 0", "SELECT DISTINCT K FROM Big"}) {
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Prepare(text);
    EXPECT_EQ(forward(std::nullopt, 3).size(), 3u) << text;
    EXPECT_EQ(canned(std::nullopt).size(), 50u) << text;
  }

  // A reader that fails leaves the statement to run whole again.
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K FROM Big WHERE K > ?");
  EXPECT_THROW(statement->ExecuteRows(bind(40), [](const std::uint8_t*) -> bool { throw std::runtime_error("stop"); }),
               std::runtime_error);
  EXPECT_EQ(forward(40).size(), 10u);
  EXPECT_EQ(canned(45).size(), 5u);

  // Any other kind runs as it would; no row is read.
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("UPDATE B SET W = W + 1 WHERE K = ?");
  bool called = false;
  EXPECT_EQ(statement->ExecuteRows(bind(4), [&](const std::uint8_t*) { return called = true; }), 0);
  EXPECT_FALSE(called);
  EXPECT_EQ(statement->RowsAffected, 1);
}

// Computed columns stored without the evaluator (a literal once a walk, a
// float pair from the source records) hold the evaluator's very bytes.
TEST_F(SqlSelectPlanTest, ComputedLiteralsAndFloatPairsStoreWhatTheEvaluatorStores) {
  using Real = std::optional<double>;
  auto fillFloats = [&](const std::string& name, const std::vector<std::tuple<std::int32_t, Real, Real>>& rows) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    for (const auto& [k, x, y] : rows) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(1, record.data(), &k);
      cursor->SetFieldData(2, record.data(), x ? &*x : nullptr);
      if (cursor->GetFieldCount() > 2)
        cursor->SetFieldData(3, record.data(), y ? &*y : nullptr);
      cursor->AppendRecord(record.data());
    }
  };
  db.CreateTable("F", MakeFields({{"K", kestro::dtInteger}, {"X", kestro::dtFloat}, {"Y", kestro::dtFloat}}));
  db.CreateTable("G", MakeFields({{"K", kestro::dtInteger}, {"Z", kestro::dtFloat}}));
  const std::vector<std::tuple<std::int32_t, Real, Real>> f = {
      {1, 2.5, 4.0}, {2, std::nullopt, 3.0}, {3, 0.1, 0.2}, {4, -1e-300, 1e-300}, {5, 1e300, std::nullopt}};
  const std::map<std::int32_t, double> g = {{1, 3.0}, {3, 0.7}, {5, 2.0}};
  fillFloats("F", f);
  std::vector<std::tuple<std::int32_t, Real, Real>> gRows;
  for (const auto& [k, z] : g)
    gRows.emplace_back(k, z, std::nullopt);
  fillFloats("G", gRows);

  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare(
      "SELECT F.K, F.X * F.Y AS P, F.X + F.Y AS S, F.X - F.Y AS D, F.X * G.Z AS J, (F.X * F.Y) + 0 AS E, "
      "'lit' AS L, CAST(7 AS Integer) AS C FROM F LEFT OUTER JOIN G ON F.K = G.K WHERE F.K <= ? ORDER BY F.K");
  // Run again, the literals are worked out anew for the new walk.
  for (const std::int32_t last : {5, 3}) {
    SCOPED_TRACE("up to K " + std::to_string(last));
    kestro::TDataCursor* cursor = RunWithKey(last);
    ASSERT_NE(cursor, nullptr);
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    auto real = [&](std::int16_t n) -> Real {
      double v = 0;
      return cursor->GetFieldData(n, record.data(), &v) ? Real() : Real(v);
    };
    auto pair = [](Real a, Real b, char op) -> Real {
      if (!a || !b)
        return std::nullopt;
      const long double x = *a, y = *b;
      return static_cast<double>(op == '*' ? x * y : op == '+' ? x + y : x - y);
    };
    std::size_t row = 0;
    cursor->SetToBegin();
    for (; cursor->GetNextRecord(record.data()) == 0; ++row) {
      ASSERT_LT(row, f.size());
      const auto& [k, x, y] = f[row];
      SCOPED_TRACE("K " + std::to_string(k));
      const auto z = g.find(k);
      EXPECT_EQ(real(2), pair(x, y, '*'));
      EXPECT_EQ(real(3), pair(x, y, '+'));
      EXPECT_EQ(real(4), pair(x, y, '-'));
      EXPECT_EQ(real(5), pair(x, z == g.end() ? Real() : Real(z->second), '*')) << "an outer row without its G";
      EXPECT_EQ(real(6), real(2)) << "as the evaluator works it out";
      char text[8] = {};
      std::int32_t c = 0;
      EXPECT_FALSE(cursor->GetFieldData(7, record.data(), text));
      EXPECT_STREQ(text, "lit");
      EXPECT_FALSE(cursor->GetFieldData(8, record.data(), &c));
      EXPECT_EQ(c, 7);
    }
    EXPECT_EQ(row, static_cast<std::size_t>(last));
  }

  // A pair whose value leaves the float range fails as the evaluator fails.
  db.CreateTable("H", MakeFields({{"K", kestro::dtInteger}, {"X", kestro::dtFloat}, {"Y", kestro::dtFloat}}));
  fillFloats("H", {{1, 1e300, 1e300}});
  try {
    Run("SELECT X * Y AS P FROM H");
    ADD_FAILURE() << "an overflow was stored";
  } catch (const kestro::EKESTROEngineError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("Floating-point error in "), std::string::npos) << message;
  }
}

TEST_F(SqlSelectPlanTest, AnIndexWithTheTextByteKeysItsFields) {
  // A secondary index whose text-index byte only says that it keeps no counts.
  auto cursor = db.NewCursor("A");
  cursor->Exclusive = true;
  cursor->OpenCursor();
  kestro::TIndexDefinition d{};
  d.Name.Assign("ByV");
  d.FieldCount = 1;
  d.FieldNumbers[0] = 2;
  d.Unique = 1;
  d.Compression = kestro::icDuplicateByte;
  d.TextIndex = 1;
  ASSERT_NO_THROW(cursor->AddSecondaryIndex(d, false));
  cursor->SetIndexName("ByV");
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  std::vector<std::string> order;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(record.data()) == 0) {
    std::int32_t v = 0;
    order.push_back(cursor->GetFieldData(2, record.data(), &v) ? "-" : std::to_string(v));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"-", "5", "10", "20", "21"}));
  cursor->InitRecord(record.data());
  const std::int32_t twenty = 20;
  cursor->SetFieldData(2, record.data(), &twenty);
  EXPECT_TRUE(cursor->FindExactKey(record.data(), nullptr));
  std::int32_t k = 9;
  cursor->SetFieldData(1, record.data(), &k);
  try {
    cursor->AppendRecord(record.data());
    ADD_FAILURE() << "a repeated key was taken";
  } catch (const kestro::EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), kestro::KESTRO_KEYVIOL);
  }
}

TEST_F(SqlSelectPlanTest, IdentityAndTheSourceTableFunctionsAnswerForTheirTables) {
  auto fields = MakeFields({{"ID", kestro::dtInteger}, {"Name", kestro::dtString, 20}});
  fields[0].SubType = kestro::stAutoInc;
  db.CreateTable("N", fields);
  const char* names[] = {"red box", "fox in a box box", "cat"};
  {
    auto cursor = db.NewCursor("N");
    cursor->OpenCursor();
    for (const char* name : names) {
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->InitRecord(record.data());
      cursor->SetFieldData(2, record.data(), name);
      cursor->AppendRecord(record.data());
    }
  }
  EXPECT_EQ(Run("SELECT @@IDENTITY"), (TResult{{"3"}}));
  {
    auto cursor = db.NewCursor("N");
    cursor->OpenCursor();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->InitRecord(record.data());
    const std::int32_t id = 40;
    cursor->SetFieldData(1, record.data(), &id);
    cursor->AppendRecord(record.data());
  }
  EXPECT_EQ(Run("SELECT @@IDENTITY"), (TResult{{"40"}}));

  // Evaluated per candidate row, with the source table as the functions' source.
  auto cursor = db.NewCursor("N");
  cursor->OpenCursor();
  TResult expected;
  for (const char* name : names)
    expected.push_back({name, cursor->TextSearch(2, "Name", "box", name) ? "TRUE" : "FALSE",
                        std::to_string(cursor->TextOccurs(2, "Name", "box", name)),
                        std::to_string(cursor->GetLastAutoInc())});
  expected.push_back({"-", "FALSE", "0", "40"});
  EXPECT_EQ(expected[1][2], "2");
  EXPECT_EQ(Run("SELECT Name, TEXTSEARCH('box' IN Name), TEXTOCCURS('box' IN Name), LASTAUTOINC('N') FROM N"),
            expected);
}

TEST_F(SqlSelectPlanTest, AFailingFileLayerLeavesSelectIntoWithWholeRows) {
  std::vector<std::pair<Value, Value>> rows;
  for (std::int32_t i = 1; i <= 120; ++i)
    rows.emplace_back(i, i * 3);
  db.CreateTable("Big", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}));
  Fill("Big", rows);
  std::uint64_t writes = 0;
  {
    kestro::TFaultFileLayer counting;
    kestro::TScopedOSFileLayer installed(counting);
    Run("SELECT K, V INTO Whole FROM Big");
    writes = counting.CallCount(kestro::OS_CALL_WRITE);
  }
  statement.reset();
  ASSERT_GT(writes, 20u);

  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V INTO Part FROM Big");
  {
    kestro::TFaultFileLayer faults;
    kestro::TScopedOSFileLayer installed(faults);
    faults.FailCall(kestro::OS_CALL_WRITE, writes / 2);
    kestro::TDataCursor* cursor = nullptr;
    EXPECT_THROW(statement->Execute(cursor, {}, false, planText), kestro::EKESTROEngineError);
    faults.ClearFailures();
    statement.reset();
  }
  auto part = db.NewCursor("Part");
  part->OpenCursor();
  const TResult kept = Rows(*part);
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), 120u);
  for (std::size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(kept[i], (std::vector<std::string>{std::to_string(i + 1), std::to_string((i + 1) * 3)}));
}

// A result only its statement reads goes with the statement: making it must
// not cost a directory sync or a journal, while a table made by INTO keeps
// both guards.
TEST_F(SqlSelectPlanTest, APrivateResultIsMadeWithoutSyncsOrAJournal) {
  CreateBig();
  // The private directory's first use makes its lock file.
  EXPECT_EQ(Run("SELECT V FROM Big WHERE K = 2"), (TResult{{"20"}}));
  struct TCase {
    const char* Sql;
    bool Guarded;
  };
  for (const TCase& c : {TCase{"SELECT K, V FROM Big WHERE K > 47 ORDER BY V DESC", false},
                         TCase{"SELECT K, V INTO Kept FROM Big WHERE K > 47 ORDER BY V DESC", true}}) {
    SCOPED_TRACE(c.Sql);
    kestro::TFaultFileLayer counting;
    kestro::TScopedOSFileLayer installed(counting);
    const TResult result = Run(c.Sql);
    if (!c.Guarded) {
      EXPECT_EQ(result, (TResult{{"50", "500"}, {"49", "490"}, {"48", "480"}}));
    }
    EXPECT_EQ(counting.CallCount(kestro::OS_CALL_SYNCDIR) > 0, c.Guarded);
    // A data and an index file; a journal is one more.
    EXPECT_EQ(counting.CallCount(kestro::OS_CALL_CREATE) > 2, c.Guarded);
  }
}

TEST_F(SqlSelectPlanTest, AnIndexedWhereReadsOneKeyRangeOfTheDriver) {
  // R is stored out of key order: rows read from the key range must still
  // come in the table's order, each judged by the whole WHERE.
  db.CreateTable("R", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}), {{"ByK", {1}, false}});
  Fill("R", {{5, 1}, {1, 2}, {4, 3}, {2, 4}, {3, 5}, {std::nullopt, 6}, {2, 7}});
  using V = std::vector<std::string>;
  struct TCase {
    const char* Where;
    V Expected;          // V of the rows, in order
    std::int64_t Sought;  // the range's keys; -1: no range, the filters are a bitmap
  };
  const TCase cases[] = {
      {"K = 2", {"4", "7"}, 2},
      {"K >= 2 AND K < 4", {"4", "5", "7"}, 3},
      {"K > 1 AND V < 7 AND K <= 4", {"3", "4", "5"}, 4},
      {"K BETWEEN 2 AND 3", {"4", "5", "7"}, 3},
      {"K > 9", {}, 0},
      {"K >= 4 AND K < 2", {}, 0},
      {"K <> 2", {"1", "2", "3", "5", "6"}, -1},
      {"K = 1 OR K = 5", {"1", "2"}, -1},
  };
  for (const TCase& c : cases) {
    const TResult rows = Run(std::string("SELECT V FROM R WHERE ") + c.Where);
    V values;
    for (const auto& row : rows)
      values.push_back(row.at(0));
    EXPECT_EQ(values, c.Expected) << c.Where;
    const kestro::TSourceTable& driver = *statement->Query()->DriverTable();
    EXPECT_EQ(driver.SeekFilter ? static_cast<std::int64_t>(driver.SeekRecords.size()) : -1, c.Sought) << c.Where;
  }
}

TEST_F(SqlSelectPlanTest, ARunWithNewParameterValuesSeeksWhatAFirstRunWould) {
  db.CreateTable("R", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}), {{"ByK", {1}, false}});
  Fill("R", {{5, 1}, {1, 2}, {4, 3}, {2, 4}, {3, 5}, {std::nullopt, 6}, {2, 7}});
  // Each bound as an integer, a float or NULL: a float folds to a bound of
  // K's type, and K < 2.5 becomes K <= 2, another form than K < 3.
  struct TParam {
    std::optional<double> Value;
    bool Float = false;
  };
  const auto sql = "SELECT V FROM R WHERE K >= ? AND K < ?";
  auto run = [&](kestro::TQueryStatement& s, TParam lo, TParam hi) {
    kestro::TFieldDefinition d[2]{};
    std::uint8_t values[18] = {};
    const TParam params[] = {lo, hi};
    for (int i = 0; i < 2; ++i) {
      d[i].DataType = params[i].Float ? kestro::dtFloat : kestro::dtInteger;
      d[i].ValueSize = params[i].Float ? 8 : 4;
      d[i].Offset = static_cast<std::uint16_t>(i * 9);
      values[i * 9] = params[i].Value ? 1 : 0;
      const double f = params[i].Value.value_or(0);
      const auto n = static_cast<std::int32_t>(f);
      std::memcpy(values + i * 9 + 1, params[i].Float ? static_cast<const void*>(&f) : &n, d[i].ValueSize);
    }
    const kestro::TFieldDefinition* definitions[] = {&d[0], &d[1]};
    kestro::TDataCursor* cursor = nullptr;
    s.Execute(cursor, {2, definitions, values}, false, planText);
    std::vector<std::string> v;
    if (!cursor)
      return v;
    for (const auto& row : Rows(*cursor))
      v.push_back(row.at(0));
    return v;
  };
  using V = std::vector<std::string>;
  struct TCase {
    TParam Lo, Hi;
    V Expected;
    bool Kept;    // the placement of the run before stays
    bool Direct;  // and the values go into its filters without a fresh verification
  };
  const TCase cases[] = {
      {{2}, {4}, {"4", "5", "7"}, false, false},
      {{3}, {9}, {"1", "3", "5"}, true, true},
      {{1.5, true}, {3}, {"4", "7"}, true, false},
      {{2.0, true}, {4}, {"4", "5", "7"}, true, false},
      {{1}, {2.5, true}, {"2", "4", "7"}, false, false},
      {{4}, {5.5, true}, {"1", "3"}, true, false},
      {{std::nullopt}, {4}, {}, false, false},
      {{1}, {3}, {"2", "4", "7"}, false, false},
      {{9}, {99}, {}, true, true},
      {{1}, {3}, {"2", "4", "7"}, true, true},
  };
  kestro::TQueryStatement kept(db.Directory());
  kept.Prepare(sql);
  for (const TCase& c : cases) {
    const std::string what = "K >= " + (c.Lo.Value ? std::to_string(*c.Lo.Value) : "NULL") + " AND K < " +
                             (c.Hi.Value ? std::to_string(*c.Hi.Value) : "NULL");
    kestro::TQueryStatement first(db.Directory());
    first.Prepare(sql);
    const V once = run(first, c.Lo, c.Hi);
    if (c.Lo.Value) {
      EXPECT_EQ(once, c.Expected) << what;
    }
    EXPECT_EQ(run(kept, c.Lo, c.Hi), once) << what;
    EXPECT_EQ(kept.Query()->PlacementKept, c.Kept) << what;
    EXPECT_EQ(kept.Query()->ConditionsKept, c.Direct) << what;
  }
}

// Only a parameter compared as it is with a column of its own type keeps
// the verified conditions between runs: one inside an expression or
// against a text column is verified and folded again, and every run finds
// what a freshly prepared statement finds.
TEST_F(SqlSelectPlanTest, ARunKeepsItsVerifiedConditionsOnlyForParametersComparedAsTheyAre) {
  db.CreateTable("S", MakeFields({{"K", kestro::dtInteger}, {"N", kestro::dtString, 8}, {"V", kestro::dtInteger}}),
                 {{"ByK", {1}, false}, {"ByN", {2}, false}});
  FillIntTextInt("S", {{1, "ab", 10}, {2, "abc", 20}, {2, "b", 21}, {3, "ab*", 30}, {5, "c", 50}});
  // A parameter is an integer or a text; the text is a column's own type,
  // yet '*' at its end makes a prefix compare of another form.
  using TParam = std::variant<std::int32_t, std::string>;
  auto run = [&](kestro::TQueryStatement& s, const std::vector<TParam>& params) {
    std::vector<kestro::TFieldDefinition> d(params.size());
    std::vector<const kestro::TFieldDefinition*> definitions;
    std::vector<std::uint8_t> values(params.size() * 16);
    for (std::size_t i = 0; i < params.size(); ++i) {
      d[i].Offset = static_cast<std::uint16_t>(i * 16);
      values[i * 16] = 1;
      if (const auto* n = std::get_if<std::int32_t>(&params[i])) {
        d[i].DataType = kestro::dtInteger;
        d[i].ValueSize = 4;
        std::memcpy(&values[i * 16 + 1], n, 4);
      } else {
        const std::string& text = std::get<std::string>(params[i]);
        d[i].DataType = kestro::dtString;
        d[i].ValueSize = 9;
        std::memcpy(&values[i * 16 + 1], text.data(), text.size());
      }
      definitions.push_back(&d[i]);
    }
    kestro::TDataCursor* cursor = nullptr;
    s.Execute(cursor, {static_cast<std::uint16_t>(params.size()), definitions.data(), values.data()}, false, planText);
    std::vector<std::string> v;
    if (cursor)
      for (const auto& row : Rows(*cursor))
        v.push_back(row.at(0));
    std::sort(v.begin(), v.end());
    return v;
  };
  struct TCase {
    const char* Sql;
    std::vector<std::vector<TParam>> Runs;
    bool Direct;  // whether the runs after the first keep the verified conditions
  };
  const TCase cases[] = {
      {"SELECT V FROM S WHERE K = ?", {{2}, {5}, {4}, {1}, {2}}, true},
      {"SELECT V FROM S WHERE K >= ?", {{3}, {1}, {6}, {2}}, true},
      {"SELECT V FROM S WHERE ? = K", {{2}, {5}, {1}}, true},  // turned to K = ? when verified
      {"SELECT V FROM S WHERE K = ? + 1", {{1}, {4}, {0}, {1}}, false},
      {"SELECT V FROM S WHERE K = 1 + ?", {{1}, {4}, {0}}, false},
      {"SELECT V FROM S WHERE N = ?", {{"ab"}, {"ab*"}, {"c"}, {"a*"}, {"abc"}}, false},
  };
  for (const TCase& c : cases) {
    kestro::TQueryStatement kept(db.Directory());
    kept.Prepare(c.Sql);
    for (std::size_t i = 0; i < c.Runs.size(); ++i) {
      const std::string what = std::string(c.Sql) + ", run " + std::to_string(i + 1);
      kestro::TQueryStatement first(db.Directory());
      first.Prepare(c.Sql);
      const std::vector<std::string> once = run(first, c.Runs[i]);
      EXPECT_EQ(run(kept, c.Runs[i]), once) << what;
      EXPECT_EQ(kept.Query()->ConditionsKept, c.Direct && i > 0) << what;
    }
  }
}

// A lookup by an integer key takes the records its key range names without
// judging them again (a float that folds to an Integer exactly is such a
// key); a NULL, a range or a value no Integer equals is judged, and so is a
// further condition, on each record taken. Every run, also after the table
// changed since the last, finds what a freshly prepared statement finds.
TEST_F(SqlSelectPlanTest, ALookupByIntegerKeyTakesTheRecordsItsKeyRangeNames) {
  struct TParam {
    std::optional<double> Value;
    bool Float = false;
  };
  auto run = [&](kestro::TQueryStatement& s, TParam p) {
    kestro::TFieldDefinition d{};
    d.DataType = p.Float ? kestro::dtFloat : kestro::dtInteger;
    d.ValueSize = p.Float ? 8 : 4;
    std::uint8_t values[9] = {static_cast<std::uint8_t>(p.Value ? 1 : 0)};
    const double f = p.Value.value_or(0);
    const auto n = static_cast<std::int32_t>(f);
    std::memcpy(values + 1, p.Float ? static_cast<const void*>(&f) : &n, d.ValueSize);
    const kestro::TFieldDefinition* definitions[] = {&d};
    kestro::TDataCursor* cursor = nullptr;
    s.Execute(cursor, {1, definitions, values}, false, planText);
    return SelectSorted(cursor ? Rows(*cursor) : TResult{});
  };
  struct TRun {
    const char* Change;  // run before the lookup; empty: none
    TParam Key;
  };
  const TRun runs[] = {
      {"", {2}},
      {"", {1}},
      {"UPDATE A SET K = 9 WHERE V = 21", {2}},
      {"", {9}},
      {"DELETE FROM A WHERE V = 10", {1}},
      {"INSERT INTO A (K, V) VALUES (2, 22)", {2}},
      {"", {2.0, true}},
      {"", {2.5, true}},
      {"", {std::nullopt}},
      {"UPDATE A SET V = 23 WHERE V = 22", {2}},
      {"", {3}},
  };
  struct TCase {
    const char* Sql;
    const char* Scan;  // the same condition judged on every record, through no index
    bool Exact;        // the records of the key are taken unjudged by the key's filter
  };
  const TCase cases[] = {
      {"SELECT K, V FROM A WHERE K = ?", "SELECT K, V FROM A WHERE K + 0 = ?", true},
      {"SELECT K, V FROM A WHERE K = ? AND V > 20", "SELECT K, V FROM A WHERE K + 0 = ? AND V > 20", true},
      {"SELECT K, V FROM A WHERE K >= ?", "SELECT K, V FROM A WHERE K + 0 >= ?", false},
      {"SELECT K, V FROM A WHERE K = ? OR V = 5", "SELECT K, V FROM A WHERE K + 0 = ? OR V = 5", false},
  };
  for (const TCase& c : cases) {
    Run("DELETE FROM A");
    Fill("A", {{1, 10}, {2, 20}, {2, 21}, {3, std::nullopt}, {std::nullopt, 5}});
    kestro::TQueryStatement kept(db.Directory());
    kept.Prepare(c.Sql);
    for (const TRun& r : runs) {
      const std::string what = std::string(c.Sql) + " after '" + r.Change + "' with " +
                               (r.Key.Value ? std::to_string(*r.Key.Value) : "NULL");
      if (*r.Change)
        Run(r.Change);
      kestro::TQueryStatement first(db.Directory()), scan(db.Directory()), keyed(db.Directory());
      first.Prepare(c.Sql);
      scan.Prepare(c.Scan);
      keyed.Prepare("SELECT K, V FROM A WHERE K + 0 = ?");
      const TResult expected = run(scan, r.Key);
      EXPECT_EQ(run(first, r.Key), expected) << what;
      const std::int32_t passedBefore = kept.Query()->DriverTable()->ExactKeyPasses;
      EXPECT_EQ(run(kept, r.Key), expected) << what;
      const std::size_t records = run(keyed, r.Key).size();
      EXPECT_EQ(kept.Query()->DriverTable()->ExactKeyPasses - passedBefore,
                c.Exact && r.Key.Value ? static_cast<std::int32_t>(records) : 0)
          << what;
    }
  }
  EXPECT_EQ(Run("SELECT K, V FROM A WHERE K = 2"), (TResult{{"2", "20"}, {"2", "23"}}));
}

// A prepared lookup by an integer key run again reads the new value's key
// through the index it found before. Over each integer type, at both ends
// of the type's range, for a key whose duplicates fill several index pages,
// and after the table's rows changed between runs, each run
// finds the rows, in the order, that a freshly prepared statement finds.
TEST_F(SqlSelectPlanTest, ALookupRunAgainByIntegerKeyFindsWhatAFreshStatementFinds) {
  struct TType {
    const char* Name;
    std::uint8_t DataType;
    std::uint16_t Size;
    std::int64_t Low, High;
  };
  const TType types[] = {
      {"SMALLINT", kestro::dtSmallInt, 2, INT16_MIN, INT16_MAX},
      {"INTEGER", kestro::dtInteger, 4, INT32_MIN, INT32_MAX},
      {"LARGEINT", kestro::dtLargeInt, 8, INT64_MIN, INT64_MAX},
  };
  auto run = [&](kestro::TQueryStatement& s, const TType& type, std::int64_t key) {
    kestro::TFieldDefinition d{};
    d.DataType = type.DataType;
    d.ValueSize = type.Size;
    std::uint8_t values[9] = {1};
    const std::int16_t small = static_cast<std::int16_t>(key);
    const std::int32_t integer = static_cast<std::int32_t>(key);
    std::memcpy(values + 1, type.Size == 2 ? static_cast<const void*>(&small)
                            : type.Size == 4 ? static_cast<const void*>(&integer)
                                             : static_cast<const void*>(&key),
                type.Size);
    const kestro::TFieldDefinition* definitions[] = {&d};
    kestro::TDataCursor* cursor = nullptr;
    s.Execute(cursor, {1, definitions, values}, false, planText);
    return cursor ? Rows(*cursor) : TResult{};
  };
  for (const TType& type : types) {
    Run(std::string("CREATE TABLE L (K ") + type.Name + ", V INTEGER)");
    Run("CREATE INDEX ByK ON L (K)");
    const std::int64_t keys[] = {type.Low, type.Low + 1, -1, 0, 1, type.High - 1, type.High};
    std::int32_t v = 0;
    for (const std::int64_t k : keys)
      Run("INSERT INTO L (K, V) VALUES (" + std::to_string(k) + ", " + std::to_string(++v) + ")");
    Run("INSERT INTO L (K, V) VALUES (NULL, 0)");
    for (int i = 0; i < 600; ++i)
      Run("INSERT INTO L (K, V) VALUES (7, " + std::to_string(1000 + (i * 37) % 600) + ")");
    struct TRun {
      std::string Change;  // run before the lookup; empty: none
      std::int64_t Key;
    };
    const TRun runs[] = {
        {"", 7},
        {"", type.Low},
        {"", type.High},
        {"", 0},
        {"", -1},
        {"", 5},
        {"INSERT INTO L (K, V) VALUES (5, 50)", 5},
        {"", type.High - 1},
        {"UPDATE L SET K = 5 WHERE V >= 1500", 5},
        {"", 7},
        {"DELETE FROM L WHERE K = 5 AND V < 1550", 5},
        {"", type.Low + 1},
        {"UPDATE L SET K = " + std::to_string(type.High) + " WHERE K = " + std::to_string(type.Low), type.High},
        {"", type.Low},
        {"", 0},
    };
    auto kept = std::make_unique<kestro::TQueryStatement>(db.Directory());
    kept->Prepare("SELECT K, V FROM L WHERE K = ?");
    for (const TRun& r : runs) {
      const std::string what = std::string(type.Name) + " after '" + r.Change + "' with " + std::to_string(r.Key);
      if (!r.Change.empty())
        Run(r.Change);
      kestro::TQueryStatement first(db.Directory()), scan(db.Directory());
      first.Prepare("SELECT K, V FROM L WHERE K = ?");
      scan.Prepare("SELECT K, V FROM L WHERE K + 0 = ?");
      const TResult once = run(first, type, r.Key);
      EXPECT_EQ(SelectSorted(once), SelectSorted(run(scan, type, r.Key))) << what;
      EXPECT_EQ(run(*kept, type, r.Key), once) << what;
    }
    // The runs kept their placement and read the key through an index.
    EXPECT_GE(kept->Query()->DriverTable()->ExactKeyIndex, 0) << type.Name;
    kept.reset();
    statement.reset();
    Run("DROP TABLE L");
  }
}

// A lookup through an index that holds each value once (a unique index of
// the column alone) reads its record with the key it finds; one through an
// index of the column and another (a key that may repeat) walks the key's
// range. Each run, also after rows came, went and changed key between runs,
// finds what a freshly prepared statement and a scan find, and reads its one
// row back by its bookmark.
TEST_F(SqlSelectPlanTest, ALookupByAUniqueKeyFindsWhatAFreshStatementFinds) {
  struct TSchema {
    const char* Name;
    std::vector<const char*> Create;
  };
  const TSchema schemas[] = {
      {"primary key of K", {"CREATE TABLE U (K INTEGER, S INTEGER, V INTEGER, PRIMARY KEY (K))"}},
      {"unique index of K",
       {"CREATE TABLE U (K INTEGER, S INTEGER, V INTEGER)", "CREATE UNIQUE INDEX ByK ON U (K)"}},
      {"primary key of K and S", {"CREATE TABLE U (K INTEGER, S INTEGER, V INTEGER, PRIMARY KEY (K, S))"}},
  };
  struct TRun {
    const char* Change;  // run before the lookup; empty: none
    std::int32_t Key;
  };
  const TRun runs[] = {
      {"", 2},
      {"", 4},  // no such key
      {"", 1},
      {"UPDATE U SET V = 99 WHERE K = 1", 1},
      {"DELETE FROM U WHERE K = 2", 2},
      {"INSERT INTO U (K, S, V) VALUES (2, 1, 21)", 2},
      {"UPDATE U SET K = 5 WHERE K = 3", 3},
      {"", 5},
      {"INSERT INTO U (K, S, V) VALUES (-7, 1, 70)", -7},
      {"DELETE FROM U", 1},
      {"INSERT INTO U (K, S, V) VALUES (1, 1, 11)", 1},
  };
  auto run = [&](kestro::TQueryStatement& s, std::int32_t key) {
    kestro::TFieldDefinition d{};
    d.DataType = kestro::dtInteger;
    d.ValueSize = 4;
    std::uint8_t values[5] = {1};
    std::memcpy(values + 1, &key, 4);
    const kestro::TFieldDefinition* definitions[] = {&d};
    kestro::TDataCursor* cursor = nullptr;
    s.Execute(cursor, {1, definitions, values}, false, planText);
    return cursor;
  };
  for (const TSchema& schema : schemas) {
    for (const char* create : schema.Create)
      Run(create);
    for (const char* row : {"(1, 1, 10)", "(2, 1, 20)", "(3, 1, 30)"})
      Run(std::string("INSERT INTO U (K, S, V) VALUES ") + row);
    auto kept = std::make_unique<kestro::TQueryStatement>(db.Directory());
    kept->Prepare("SELECT V FROM U WHERE K = ?");
    for (const TRun& r : runs) {
      const std::string what = std::string(schema.Name) + " after '" + r.Change + "' with " + std::to_string(r.Key);
      if (*r.Change)
        Run(r.Change);
      kestro::TQueryStatement first(db.Directory()), scan(db.Directory());
      first.Prepare("SELECT V FROM U WHERE K = ?");
      scan.Prepare("SELECT V FROM U WHERE K + 0 = ?");
      const TResult once = Rows(*run(first, r.Key));
      EXPECT_EQ(once, Rows(*run(scan, r.Key))) << what;
      kestro::TDataCursor* result = run(*kept, r.Key);
      ASSERT_NE(result, nullptr) << what;
      EXPECT_EQ(Rows(*result), once) << what;
      EXPECT_EQ(result->GetRecordCount(), static_cast<std::int32_t>(once.size())) << what;
      if (once.size() == 1) {
        std::vector<std::uint8_t> record = result->NewRecordBuffer();
        std::vector<std::uint8_t> bookmark(result->GetKeyLength() + 8u);
        result->SetToBegin();
        ASSERT_EQ(result->GetNextRecord(record.data()), 0) << what;
        result->GetBookmark(bookmark.data());
        result->SetToEnd();
        EXPECT_TRUE(result->SetToBookmark(bookmark.data())) << what;
      }
    }
    EXPECT_GE(kept->Query()->DriverTable()->ExactKeyIndex, 0) << schema.Name;
    kept.reset();
    statement.reset();
    Run("DROP TABLE U");
  }
}

TEST_F(SqlSelectPlanTest, ALookupRunAgainStartsAtItsFirstRowWhereverTheReaderLeftTheResult) {
  // Each run empties the last run's rows and reuses their slots; the reader
  // leaves the result in physical order past its end.
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V FROM A WHERE K = ?");
  const std::pair<std::int32_t, TResult> runs[] = {
      {2, {{"2", "20"}, {"2", "21"}}}, {1, {{"1", "10"}}}, {9, {}}, {3, {{"3", "-"}}}, {2, {{"2", "20"}, {"2", "21"}}}};
  kestro::TDataCursor* cursor = nullptr;
  for (int round = 0; round < 20; ++round) {
    for (const auto& [k, rows] : runs) {
      cursor = RunWithKey(k);
      ASSERT_NE(cursor, nullptr);
      EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(rows.size())) << "K = " << k;
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      auto row = [&] { return TwoIntegers(*cursor, record); };
      if (rows.empty()) {
        EXPECT_NE(cursor->GetNextRecord(record.data()), 0) << "K = " << k;
      } else {
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0) << "K = " << k << ": placed before its first row";
        EXPECT_EQ(row(), rows.front()) << "K = " << k;
      }
      TResult backward;
      cursor->SetToEnd();
      while (cursor->GetPriorRecord(record.data()) == 0)
        backward.insert(backward.begin(), row());
      EXPECT_EQ(backward, rows) << "K = " << k;
      cursor->SetIndexNumber(kestro::kPhysicalOrderIndex);
      cursor->SetToEnd();
    }
  }
  EXPECT_LE(cursor->GetRecordSlotCount(), 2) << "the freed slots are taken again";
}

// A lookup's one row is deleted by the next run in the slot it went to; a
// reader that edited the result in between (rows added, its row deleted, its
// slot freed and another taken) still gets only the next run's rows.
TEST_F(SqlSelectPlanTest, ALookupRunAgainEmptiesTheResultItsReaderEdited) {
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V FROM A WHERE K = ?");
  kestro::TDataCursor* cursor = nullptr;
  auto run = [&](std::int32_t k) {
    cursor = RunWithKey(k);
    EXPECT_NE(cursor, nullptr);
    TResult rows;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
      rows.push_back(TwoIntegers(*cursor, record));
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(rows.size()));
    return rows;
  };
  auto append = [&](std::int32_t v) {
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->InitRecord(record.data());
    const std::int32_t k = 7;
    cursor->SetFieldData(1, record.data(), &k);
    cursor->SetFieldData(2, record.data(), &v);
    cursor->AppendRecord(record.data());
  };
  auto deleteWhere = [&](std::int32_t v) {
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::int32_t value = 0;
      if (!cursor->GetFieldData(2, record.data(), &value) && value == v) {
        cursor->DeleteRecord(record.data());
        return;
      }
    }
    ADD_FAILURE() << "no row with V = " << v;
  };
  struct TCase {
    const char* Edit;
    std::function<void()> Apply;
  };
  const TCase cases[] = {
      {"none", [] {}},
      {"a row added", [&] { append(70); }},
      {"its row deleted", [&] { deleteWhere(10); }},
      {"its row deleted and another added in its slot", [&] { deleteWhere(10), append(70); }},
      {"its slot freed and a row left in another", [&] { deleteWhere(10), append(70), append(71), deleteWhere(70); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Edit);
    ASSERT_EQ(run(1), (TResult{{"1", "10"}}));
    c.Apply();
    EXPECT_EQ(run(3), (TResult{{"3", "-"}}));
    EXPECT_EQ(run(9), TResult{});
    EXPECT_EQ(run(1), (TResult{{"1", "10"}}));
    c.Apply();
    EXPECT_EQ(run(2), (TResult{{"2", "20"}, {"2", "21"}}));
  }
}

// A lookup run again whose rows stay one writes its row into the slot of the
// last run's row: the result must read as a fresh statement's does, by its
// index both ways, its rows keeping their source's RecordIDs (or taking
// their own), each found again by its bookmark; a run of two rows after
// one, and of the same row again, too.
TEST_F(SqlSelectPlanTest, ALookupRunAgainReadsAsAFreshStatementsResult) {
  struct TRead {
    TResult Forward;
    TResult Backward;
    std::vector<std::int32_t> RecordIDs;
    std::int32_t Count = 0;
    bool operator==(const TRead&) const = default;
  };
  auto read = [](kestro::TDataCursor& cursor) {
    TRead r;
    r.Count = cursor.GetRecordCount();
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    std::vector<std::vector<std::uint8_t>> bookmarks;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      r.Forward.push_back(TwoIntegers(cursor, record));
      r.RecordIDs.push_back(kestro::TDataCursor::GetRecordID(record.data()));
      bookmarks.emplace_back(cursor.GetKeyLength() + 8u);
      cursor.GetBookmark(bookmarks.back().data());
    }
    cursor.SetToEnd();
    while (cursor.GetPriorRecord(record.data()) == 0)
      r.Backward.insert(r.Backward.begin(), TwoIntegers(cursor, record));
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
      EXPECT_TRUE(cursor.SetToBookmark(bookmarks[i].data())) << "row " << i;
      const std::uint8_t* current = cursor.GetCurrentRecordData();
      const std::vector<std::uint8_t> at(current, current + record.size());
      EXPECT_EQ(TwoIntegers(cursor, at), r.Forward[i]) << "row " << i << " by its bookmark";
    }
    return r;
  };
  struct TStatement {
    const char* Text;
    bool SourceIDs;  // the rows keep their source's RecordIDs (else each run's rows take new ones)
  };
  const TStatement statements[] = {
      {"SELECT K, V FROM A WHERE K = ?", true},
      {"SELECT K, V + 1 FROM A WHERE K = ?", true},
      {"SELECT K, V FROM A WHERE K = ? ORDER BY K", false},  // keyed by K, in the source index's order
      {"SELECT K, V FROM A WHERE K = ? AND V IS NOT NULL", true},
  };
  const std::int32_t keys[] = {1, 3, 1, 9, 1, 2, 1, 1, 3, 2, 9, 3};
  for (const auto& [text, sourceIDs] : statements) {
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
    statement->Prepare(text);
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      SCOPED_TRACE(std::string(text) + ", run " + std::to_string(i) + " with " + std::to_string(keys[i]));
      kestro::TDataCursor* kept = RunWithKey(keys[i]);
      ASSERT_NE(kept, nullptr);
      const TRead got = read(*kept);
      // The same run of a statement prepared for it alone.
      auto previous = std::move(statement);
      statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
      statement->Prepare(text);
      kestro::TDataCursor* fresh = RunWithKey(keys[i]);
      ASSERT_NE(fresh, nullptr);
      const TRead expected = read(*fresh);
      statement = std::move(previous);
      EXPECT_EQ(got.Forward, expected.Forward);
      EXPECT_EQ(got.Backward, expected.Forward);
      if (sourceIDs) {
        EXPECT_EQ(got.RecordIDs, expected.RecordIDs);
      }
      EXPECT_EQ(got.Count, static_cast<std::int32_t>(expected.Forward.size()));
    }
    EXPECT_LE(statement->GetResultCursor()->GetRecordSlotCount(), 2) << "the last run's slots are taken again";
  }
}

// A run stopped after its first row keeps that row, also where it took the
// slot of the run before's one row.
TEST_F(SqlSelectPlanTest, ALookupStoppedAfterItsFirstRowKeepsIt) {
  CreateBig();
  db.Session().SetProgressSteps(100);
  statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  statement->Prepare("SELECT K, V FROM Big WHERE K >= ?");
  auto rowsOf = [](kestro::TDataCursor& cursor) {
    TResult made;
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0)
      made.push_back(TwoIntegers(cursor, record));
    return made;
  };
  struct TCase {
    std::int32_t From;     // the run before: its rows
    std::size_t Reports;   // the progress reports the stopped run answers yes to
    TResult Kept;
  };
  const TCase cases[] = {
      {50, 1, {{"1", "10"}}},
      {50, 2, {{"1", "10"}, {"2", "20"}}},
      {49, 1, {{"1", "10"}}},
      {51, 1, {{"1", "10"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("after K >= " + std::to_string(c.From) + ", stopped after " + std::to_string(c.Reports));
    statement->OnProgress = [](std::int32_t) { return true; };
    kestro::TDataCursor* cursor = RunWithKey(c.From);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(rowsOf(*cursor).size(), static_cast<std::size_t>(std::max(0, 51 - c.From)));
    std::size_t reports = 0;
    statement->OnProgress = [&reports, &c](std::int32_t) { return ++reports <= c.Reports; };
    cursor = RunWithKey(1);
    ASSERT_NE(cursor, nullptr);
    EXPECT_FALSE(statement->LastRunCompleted);
    EXPECT_EQ(rowsOf(*cursor), c.Kept);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<std::int32_t>(c.Kept.size()));
  }
}

TEST_F(SqlSelectPlanTest, AJoinSeekingATableLargerThanItsCacheReadsEveryRowAsItIsNow) {
  // A cache of a few records: the sought lines come from runs read past it.
  db.Engine().Settings.MaxTableDataBufferSize = 4096;
  Run("CREATE TABLE H (K INTEGER)");
  Run("CREATE TABLE L (K INTEGER, V INTEGER)");
  Run("CREATE INDEX ByK ON L (K)");
  std::map<std::int32_t, std::vector<std::int32_t>> lines;
  auto fillLines = db.NewCursor("L");
  fillLines->OpenCursor();
  for (std::int32_t k = 1; k <= 120; ++k)
    for (std::int32_t j = 0; j < 6; ++j) {
      std::vector<std::uint8_t> record = fillLines->NewRecordBuffer();
      fillLines->InitRecord(record.data());
      const std::int32_t v = k * 10 + j;
      fillLines->SetFieldData(1, record.data(), &k);
      fillLines->SetFieldData(2, record.data(), &v);
      fillLines->AppendRecord(record.data());
      lines[k].push_back(v);
    }
  fillLines.reset();
  for (std::int32_t k = 120; k >= 1; k -= 7)
    Run("INSERT INTO H (K) VALUES (" + std::to_string(k) + ")");
  auto kept = std::make_unique<kestro::TQueryStatement>(db.Directory());
  kept->Prepare("SELECT H.K, L.V FROM H INNER JOIN L ON H.K = L.K");
  const auto expected = [&] {
    TResult rows;
    for (std::int32_t k = 120; k >= 1; k -= 7)
      for (const std::int32_t v : lines[k])
        rows.push_back({std::to_string(k), std::to_string(v)});
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // Each run after a change made by another statement meanwhile.
  for (const char* change : {"", "UPDATE L SET V = V + 1000 WHERE K = 64", "DELETE FROM L WHERE V = 1642",
                             "INSERT INTO L (K, V) VALUES (64, 7)"}) {
    SCOPED_TRACE(change);
    if (*change)
      Run(change);
    if (std::string(change).rfind("UPDATE", 0) == 0)
      for (std::int32_t& v : lines[64])
        v += 1000;
    if (std::string(change).rfind("DELETE", 0) == 0)
      lines[64].erase(std::find(lines[64].begin(), lines[64].end(), 1642));
    if (std::string(change).rfind("INSERT", 0) == 0)
      lines[64].push_back(7);
    kestro::TDataCursor* cursor = nullptr;
    std::string plan;
    kept->Execute(cursor, {}, false, plan);
    ASSERT_NE(cursor, nullptr);
    TResult rows = Rows(*cursor);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected());
  }
}

TEST_F(SqlSelectPlanTest, AResultLargerThanATablesCacheStaysInMemory) {
  // Table caches of a few pages: the result's pages, written out and read
  // back as rows came, cost a report half its time.
  kestro::TEngineSettings& settings = db.Engine().Settings;
  settings.MaxTableDataBufferSize = 4096;
  settings.MaxTableIndexBufferSize = 4096;
  db.CreateTable("Big", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}));
  std::vector<std::pair<Value, Value>> rows;
  for (int i = 0; i < 3000; ++i)
    rows.emplace_back(i, (i * 7919) % 3001);
  Fill("Big", rows);
  for (const char* text : {"SELECT K, V FROM Big ORDER BY V", "SELECT V, COUNT(*) FROM Big GROUP BY V"}) {
    const TResult result = Run(text);
    ASSERT_EQ(result.size(), 3000u) << text;
    EXPECT_EQ(result.front().at(0), "0") << text;
    kestro::TDataTable& table = *statement->Query()->TargetCursor->Table();
    EXPECT_EQ(table.IndexFile().WriteCount(), 0u) << text;
    EXPECT_EQ(table.DataFile().WriteCount(), 0u) << text;
  }
}

// Whether every key of Cursor's index, read in its order, is above the one
// before by the index's own comparison: an index built from keys out of
// order reads back in the order they came, and its seeks go astray.
static testing::AssertionResult KeysAscendInIndexOrder(kestro::TDataCursor& cursor) {
  const kestro::TIndexKeys& keys = cursor.Keys();
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  std::vector<std::uint8_t> prior(kestro::kKeyBufferSize), key(kestro::kKeyBufferSize);
  cursor.SetToBegin();
  for (std::size_t n = 0; cursor.GetNextRecord(record.data()) == 0; ++n) {
    keys.BuildKeyFromRecord(record.data(), key.data());
    if (n > 0 && keys.CompareKeys(prior.data(), key.data(), keys.GetKeyLength()) >= 0)
      return testing::AssertionFailure() << "key " << n << " is not above the one before";
    prior.swap(key);
  }
  return testing::AssertionSuccess();
}

// Rows gathered and sorted before they go into the result reach its bulk
// index build in key order, which takes them without comparing: the sort
// must order them as the index compares its keys (NULLs, descending fields,
// a locale's collation, case folded, equal keys by RecordID), or the index
// reads in the wrong order and its seeks fail. A key the append does compare
// and finds out of order is put in its place one by one and counted.
TEST_F(SqlSelectPlanTest, SortedGathersLoadTheirResultsInKeyOrder) {
  db.CreateTable("G", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}, {"S", kestro::dtString, 8}}));
  {
    auto cursor = db.NewCursor("G");
    cursor->OpenCursor();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    for (std::int32_t k = 0; k < 700; ++k) {
      cursor->InitRecord(record.data());
      // Values repeat (ties), some are NULL, texts share their first bytes
      // and differ in length.
      const std::int32_t v = (k * 37) % 50 - 20;
      // Case and accents differ where a collation ignores them ("\xE1" is
      // a with an acute accent).
      static const char* const starts[] = {"ab", "Ab", "\xE1" "b", "AB"};
      const std::string text = starts[(k / 5) % 4] + std::string(1, static_cast<char>('a' + (k * 7) % 26)) +
                               std::string(static_cast<std::size_t>(k % 3), 'z');
      cursor->SetFieldData(1, record.data(), &k);
      cursor->SetFieldData(2, record.data(), k % 13 == 0 ? nullptr : &v);
      cursor->SetFieldData(3, record.data(), k % 17 == 0 ? nullptr : text.c_str());
      cursor->AppendRecord(record.data());
    }
  }
  const struct {
    const char* Text;
    std::size_t Rows;
  } cases[] = {
      {"SELECT K, V FROM G ORDER BY V", 700},
      {"SELECT K, V FROM G ORDER BY V DESC", 700},
      {"SELECT K, V, S FROM G ORDER BY S, V DESC", 700},
      {"SELECT K, S FROM G ORDER BY S DESC, K", 700},
      {"SELECT V, S FROM G ORDER BY V, S", 700},
      {"SELECT S, K FROM G WHERE V > 10 ORDER BY S, K DESC", 0},
      {"SELECT K, V FROM G WHERE V > 10 UNION ALL SELECT K, V FROM G WHERE V < -10 ORDER BY V", 0},
      {"SELECT G1.K, G2.V FROM G G1, G G2 WHERE G1.K = G2.K + 1 ORDER BY G2.V DESC, G1.K", 699},
      {"SELECT V, S FROM G ORDER BY V, S NOCASE", 700},
      {"SELECT S, K FROM G ORDER BY S DESC NOCASE", 700},
      {"SELECT S, V, K FROM G ORDER BY S, V DESC LOCALE CODE 1033", 700},
      {"SELECT S, K FROM G ORDER BY S DESC LOCALE CODE 1033", 700},
      {"SELECT S, K FROM G ORDER BY S NOCASE LOCALE CODE 1033", 700},
      {"SELECT V FROM G ORDER BY V", 700},
  };
  for (const auto& c : cases) {
    const TResult rows = Run(c.Text);
    if (c.Rows != 0)
      EXPECT_EQ(rows.size(), c.Rows) << c.Text;
    else
      EXPECT_GT(rows.size(), 50u) << c.Text;
    kestro::TDataCursor& result = *statement->Query()->TargetCursor;
    EXPECT_EQ(result.AppendedOutOfOrder, 0) << c.Text;
    EXPECT_TRUE(KeysAscendInIndexOrder(result)) << c.Text;
    // Every row is found again by a seek of its own key.
    std::vector<std::uint8_t> record = result.NewRecordBuffer(), found = result.NewRecordBuffer();
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0)
      ASSERT_TRUE(result.FindExactKey(record.data(), found.data())) << c.Text;
  }
}

// A sort that gathers more rows than its first chunk holds takes its other
// chunks from the large blocks the process keeps, which hold whatever their
// last user left. Filled with every byte value before the run, they must
// sort as fresh memory does: rows that tie in the order (equal texts, NULLs,
// a shared prefix) keep the order they came in, and no stale byte decides.
TEST_F(SqlSelectPlanTest, SortsOverKeptBlocksOrderAsOnFreshMemory) {
  // About 480 bytes a gathered row: three chunks and more for 12000 rows.
  db.CreateTable("W", MakeFields({{"K", kestro::dtInteger}, {"S", kestro::dtString, 220}, {"T", kestro::dtString, 220}}));
  struct TRow {
    std::int32_t K;
    std::optional<std::string> S;
  };
  std::vector<TRow> rows;
  {
    auto cursor = db.NewCursor("W");
    cursor->OpenCursor();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    for (std::int32_t k = 0; k < 12000; ++k) {
      cursor->InitRecord(record.data());
      std::optional<std::string> text;
      if (k % 11 != 0)
        text = "same start " + std::string(static_cast<std::size_t>((k * 7) % 5), 'x') + std::to_string(k % 97);
      cursor->SetFieldData(1, record.data(), &k);
      cursor->SetFieldData(2, record.data(), text ? text->c_str() : nullptr);
      cursor->SetFieldData(3, record.data(), "filler");
      cursor->AppendRecord(record.data());
      rows.push_back({k, text});
    }
  }
  std::vector<TRow> ascending = rows;
  std::stable_sort(ascending.begin(), ascending.end(), [](const TRow& a, const TRow& b) { return a.S < b.S; });
  std::vector<TRow> descending = rows;
  std::stable_sort(descending.begin(), descending.end(), [](const TRow& a, const TRow& b) { return a.S > b.S; });
  auto texts = [](const std::vector<TRow>& sorted) {
    TResult result;
    for (const TRow& row : sorted)
      result.push_back({row.S ? *row.S : "-", std::to_string(row.K)});
    return result;
  };
  const struct {
    const char* Text;
    TResult Expected;
  } cases[] = {
      {"SELECT S, K FROM W ORDER BY S", texts(ascending)},
      {"SELECT S, K FROM W ORDER BY S DESC", texts(descending)},
  };
  for (const std::uint8_t stale : {std::uint8_t{0xFF}, std::uint8_t{0x00}, std::uint8_t{0x5A}}) {
    // Every kept block filled with one byte value, and kept again.
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < kestro::kKeptLargeBlocks; ++i) {
      blocks.push_back(kestro::TakeLargeBlock());
      std::memset(blocks.back(), stale, kestro::kLargeBlockSize);
    }
    for (void* block : blocks)
      kestro::KeepLargeBlock(block);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Text << ", blocks filled with " << int(stale));
      EXPECT_EQ(Run(c.Text), c.Expected);
      EXPECT_EQ(statement->Query()->TargetCursor->AppendedOutOfOrder, 0);
    }
  }
}

// The count itself: keys handed to an ordered append against the index's
// order are each counted, whether they end the bulk build or come after it,
// and the index still reads them in order.
TEST_F(SqlSelectPlanTest, AnOrderedAppendCountsKeysOutOfOrder) {
  const struct {
    std::vector<std::int32_t> Values;
    std::int64_t OutOfOrder;
  } cases[] = {
      {{1, 2, 3, 4, 5}, 0},
      {{5, 4, 3, 2, 1}, 4},
      {{1, 2, 9, 3, 4}, 1},
      {{1, 3, 2, 5, 4}, 2},
      {{2, 2, 2}, 0},  // ties go by the RecordID each record gets
  };
  for (const auto& c : cases) {
    Run("SELECT V, K FROM A ORDER BY V");
    kestro::TDataCursor& result = *statement->Query()->TargetCursor;
    ASSERT_TRUE(result.CanAppendInOrder());
    result.EmptyTable();
    const std::int64_t before = result.AppendedOutOfOrder;
    std::vector<std::uint8_t> record = result.NewRecordBuffer();
    {
      kestro::TDataCursor::TOrderedAppend append(result, false, c.Values.size());
      std::int32_t k = 0;
      for (const std::int32_t v : c.Values) {
        result.InitRecord(record.data());
        result.SetFieldData(1, record.data(), &v);
        result.SetFieldData(2, record.data(), &k);
        ++k;
        append.Add(record.data());
      }
      append.Finish();
    }
    EXPECT_EQ(result.AppendedOutOfOrder - before, c.OutOfOrder) << ::testing::PrintToString(c.Values);
    std::vector<std::int32_t> sorted = c.Values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::int32_t> read;
    for (const std::vector<std::string>& row : Rows(result))
      read.push_back(std::stoi(row.at(0)));
    EXPECT_EQ(read, sorted) << ::testing::PrintToString(c.Values);
  }
}

// A sorted caller's keys go into the bulk build uncompared while each
// RecordID, which breaks ties, rises. Once the RecordID counter wraps round
// a tie's key falls: it is compared, counted and put in its place.
TEST_F(SqlSelectPlanTest, ASortedAppendComparesKeysOnceRecordIDsWrap) {
  for (const std::int32_t last : {std::int32_t{0}, std::numeric_limits<std::int32_t>::max() - 1}) {
    Run("SELECT V, K FROM A ORDER BY V");
    kestro::TDataCursor& result = *statement->Query()->TargetCursor;
    ASSERT_TRUE(result.CanAppendInOrder());
    result.EmptyTable();
    result.Table()->DataFile().SetLastRecordID(last);
    const std::int64_t before = result.AppendedOutOfOrder;
    std::vector<std::uint8_t> record = result.NewRecordBuffer();
    std::vector<std::uint8_t> key(kestro::kKeyBufferSize);
    {
      kestro::TDataCursor::TOrderedAppend append(result, false, 4);
      for (std::int32_t k = 0; k < 4; ++k) {
        const std::int32_t v = 7;
        result.InitRecord(record.data());
        result.SetFieldData(1, record.data(), &v);
        result.SetFieldData(2, record.data(), &k);
        result.Keys().BuildKeyFromRecord(record.data(), key.data());
        append.AddOwnedSorted(record.data(), key.data());
      }
      append.Finish();
    }
    EXPECT_EQ(result.AppendedOutOfOrder - before, last == 0 ? 0 : 1) << last;
    EXPECT_EQ(Rows(result).size(), 4u) << last;
    EXPECT_TRUE(KeysAscendInIndexOrder(result)) << last;
  }
}

// An ordered append of more records than the result's data cache holds
// writes those that come once the cache is full straight to the file, in
// runs past the cached ones: read back through a cache of a few records,
// every record must be where its key says, whole, with its hash, and the
// table must count them all.
TEST_F(SqlSelectPlanTest, AnOrderedAppendPastTheCacheKeepsEveryRecord) {
  struct TCase {
    const char* Name;
    std::int32_t Count;
    std::size_t Expected;
    std::function<std::int32_t(std::int32_t)> Value;
  };
  const TCase cases[] = {
      {"ascending", 1000, 1000, [](std::int32_t i) { return i; }},
      {"ties in runs", 1000, 1000, [](std::int32_t i) { return i / 7; }},
      {"fewer than expected", 700, 1000, [](std::int32_t i) { return 2 * i; }},
      {"descending, the bulk build ends at once", 600, 600, [](std::int32_t i) { return 600 - i; }},
      {"one out of order late", 900, 900, [](std::int32_t i) { return i == 850 ? -1 : i; }},
      {"many runs", 30000, 30000, [](std::int32_t i) { return i / 3; }},
      {"a single record, within the cache", 1, 1, [](std::int32_t i) { return i; }},
  };
  kestro::TEngineSettings& settings = db.Engine().Settings;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run("SELECT V, K FROM A ORDER BY V");
    kestro::TDataCursor& result = *statement->Query()->TargetCursor;
    ASSERT_TRUE(result.CanAppendInOrder());
    result.EmptyTable();
    // A cache of a few records, as a large result outgrows its own.
    const std::int32_t budget = settings.MaxTableDataBufferSize;
    settings.MaxTableDataBufferSize = 8192;
    result.Table()->DataFile().ScaleCacheBudget(1);
    settings.MaxTableDataBufferSize = budget;
    std::vector<std::uint8_t> record = result.NewRecordBuffer();
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    {
      kestro::TDataCursor::TOrderedAppend append(result, true, c.Expected);
      for (std::int32_t k = 0; k < c.Count; ++k) {
        const std::int32_t v = c.Value(k);
        result.InitRecord(record.data());
        result.SetFieldData(1, record.data(), &v);
        result.SetFieldData(2, record.data(), &k);
        append.Add(record.data());
        rows.emplace_back(v, k);
      }
      append.Finish();
      EXPECT_EQ(append.LastSlot(), c.Count);
    }
    EXPECT_EQ(result.GetRecordCount(), c.Count);
    // Ties keep the order they came in.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::int32_t, std::int32_t>> read;
    std::vector<std::uint8_t> value(16);
    result.SetToBegin();
    while (result.GetNextRecord(record.data()) == 0) {
      std::int32_t v = 0, k = 0;
      ASSERT_FALSE(result.GetFieldData(1, record.data(), value.data()));
      std::memcpy(&v, value.data(), 4);
      ASSERT_FALSE(result.GetFieldData(2, record.data(), value.data()));
      std::memcpy(&k, value.data(), 4);
      read.emplace_back(v, k);
      std::uint8_t stored[kestro::kRecordHashSize], computed[kestro::kRecordHashSize];
      result.GetRecordHash(record.data(), stored);
      result.ComputeRecordHash(record.data(), computed);
      ASSERT_EQ(std::memcmp(stored, computed, sizeof stored), 0) << "row " << read.size();
    }
    EXPECT_EQ(read, rows);
    statement.reset();
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  }
}

TEST_F(SqlSelectPlanTest, ASelectIntoTableStoresEachRowsHash) {
  // A table made by INTO is an ordinary table: its verify and its readers'
  // change checks compare each row's stored hash with its content.
  db.CreateTable("Src", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}));
  Fill("Src", {{2, 20}, {1, 10}, {3, std::nullopt}});
  for (const char* text : {"SELECT K, V INTO Made FROM Src", "SELECT K, V INTO Sorted FROM Src ORDER BY V DESC",
                           "SELECT K, V INTO Twice FROM Src UNION ALL SELECT K, V FROM Src ORDER BY K"}) {
    Run(text);
    statement.reset();
    statement = std::make_unique<kestro::TQueryStatement>(db.Directory());
  }
  for (const char* name : {"Made", "Sorted", "Twice"}) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    std::size_t rows = 0;
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::uint8_t stored[kestro::kRecordHashSize], computed[kestro::kRecordHashSize];
      cursor->GetRecordHash(record.data(), stored);
      cursor->ComputeRecordHash(record.data(), computed);
      EXPECT_EQ(std::memcmp(stored, computed, sizeof stored), 0) << name << " row " << rows;
      ++rows;
    }
    EXPECT_EQ(rows, std::string_view(name) == "Twice" ? 6u : 3u) << name;
  }
}

TEST_F(SqlSelectPlanTest, SingleAggregatesReadOneEndOfTheirIndex) {
  // A: K 1, 2, 2, 3, NULL under "ByK"; V 10, 20, 21, NULL, 5 without an index.
  EXPECT_EQ(Run("SELECT MIN(K) FROM A"), (TResult{{"1"}}));
  EXPECT_TRUE(statement->Query()->AnswerFromIndex);
  EXPECT_EQ(Run("SELECT MAX(K) FROM A"), (TResult{{"3"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM A"), (TResult{{"5"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM A WHERE K = 2"), (TResult{{"2"}}));
  EXPECT_EQ(Run("SELECT MIN(K) FROM A WHERE K > 1"), (TResult{{"2"}}));
  EXPECT_EQ(Run("SELECT MAX(V) FROM A"), (TResult{{"21"}}));
  EXPECT_FALSE(statement->Query()->AnswerFromIndex);
  db.CreateTable("Z", MakeFields({{"K", kestro::dtInteger}, {"V", kestro::dtInteger}}), {{"ByK", {1}, false}});
  Fill("Z", {{std::nullopt, 1}, {std::nullopt, 2}});
  EXPECT_EQ(Run("SELECT MIN(K) FROM Z"), (TResult{{"-"}}));
  EXPECT_EQ(Run("SELECT MAX(K) FROM Z"), (TResult{{"-"}}));
}

// ---------------------------------------------------------------------------
// Statements whose results once differed from the dialect's rules, each on
// the smallest tables that showed it.

class SqlResultCaseTest : public SqlSelectTest {
protected:
  // Runs each statement of Script (tables made and filled through SQL).
  void Script(const std::vector<std::string>& script) {
    for (const std::string& text : script)
      Run(text);
  }
  // One INTEGER column X in table Name, one row per value.
  void IntegerTable(const std::string& name, const std::vector<Value>& values, bool indexed = false) {
    Run("CREATE TABLE " + name + " (X INTEGER)");
    if (indexed)
      Run("CREATE INDEX By" + name + " ON " + name + " (X)");
    for (const Value& v : values)
      Run("INSERT INTO " + name + " VALUES (" + (v ? std::to_string(*v) : std::string("NULL")) + ")");
  }
};

TEST_F(SqlResultCaseTest, RowsEqualInTheOrderKeepTheOrderTheyCameIn) {
  // Enough rows that an ordering which does not keep ties would mix them.
  Run("CREATE TABLE T (X INTEGER, Y INTEGER)");
  Run("CREATE TABLE U (Y INTEGER, Z INTEGER)");
  Run("CREATE INDEX ByY ON U (Y)");
  std::vector<int> ys;
  for (int y = 0; y < 120; ++y)
    ys.push_back((y * 37) % 120);
  TResult ascending, descending;
  for (int x : {0, 1, 2})
    for (int y : ys)
      if (y % 3 == x)
        ascending.push_back({std::to_string(x), std::to_string(y), std::to_string(-y)});
  for (int x : {2, 1, 0})
    for (int y : ys)
      if (y % 3 == x)
        descending.push_back({std::to_string(x), std::to_string(y), std::to_string(-y)});
  for (int y : ys) {
    Run("INSERT INTO T VALUES (" + std::to_string(y % 3) + ", " + std::to_string(y) + ")");
    Run("INSERT INTO U VALUES (" + std::to_string(y) + ", " + std::to_string(-y) + ")");
  }
  EXPECT_EQ(Run("SELECT T.X, T.Y, U.Z FROM T JOIN U ON T.Y = U.Y ORDER BY T.X"), ascending);
  EXPECT_EQ(Run("SELECT T.X, T.Y, U.Z FROM T JOIN U ON T.Y = U.Y ORDER BY T.X DESC"), descending);

  // UNION ALL sorts its operands' rows together: within a tie the first
  // query's rows come first, then each operand's, each in its own order.
  TResult both;
  for (int x : {0, 1, 2})
    for (const char* from : {"0", "1"})
      for (int y : ys)
        if (y % 3 == x)
          both.push_back({std::to_string(x), std::to_string(y), from});
  const std::string unionAll = "SELECT X, Y, 0 FROM T UNION ALL SELECT X, Y, 1 FROM T ORDER BY 1";
  EXPECT_EQ(Run(unionAll), both);
  EXPECT_EQ(Run(unionAll + " TOP 50"), TResult(both.begin(), both.begin() + 50));
  // A distinct operand after UNION ALL still removes the repeats of both.
  EXPECT_EQ(Run("SELECT X FROM T UNION ALL SELECT X FROM T UNION SELECT X FROM T ORDER BY 1"),
            (TResult{{"0"}, {"1"}, {"2"}}));
}

TEST_F(SqlResultCaseTest, SortedRowsAlikeInTheirFirstKeyBytesComeOutInOrder) {
  // Every key starts with the same text and ends in the same padding; the
  // values differ in twenty places, and pairs of them only in the last four,
  // so that what decides the order lies past the first sixteen bytes that
  // differ at all. Each value comes twice in each table: ties keep the order
  // the rows came in, the first query's before the operand's.
  auto bits = [](std::uint32_t value) {
    std::string text = "Shared prefix ";
    for (int bit = 19; bit >= 0; --bit)
      text += (value >> bit) & 1 ? '1' : '0';
    return text;
  };
  std::vector<std::string> values;
  for (std::uint32_t k = 0; k < 24; ++k) {
    const std::uint32_t base = (k * 40503u) & 0xFFFFFu;
    values.push_back(bits(base));
    values.push_back(bits(base ^ (1u << (k % 4))));
  }
  Run("CREATE TABLE L (A VARCHAR(40), B INTEGER)");
  Run("CREATE TABLE R (A VARCHAR(40), B INTEGER)");
  struct TRow {
    std::string A;
    int B;
    int From;
  };
  std::vector<TRow> arrived[2];
  int b = 0;
  for (int copy = 0; copy < 2; ++copy)
    for (const std::string& value : values)
      for (int from : {0, 1}) {
        std::string insert = from == 0 ? "INSERT INTO L VALUES ('" : "INSERT INTO R VALUES ('";
        insert += value;
        insert += "', ";
        insert += std::to_string(b);
        insert += ")";
        Run(insert);
        arrived[from].push_back({value, b++, from});
      }
  const struct {
    const char* Order;
    bool Descending;
  } cases[] = {{"1", false}, {"1 DESC", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Order);
    std::vector<TRow> rows = arrived[0];
    rows.insert(rows.end(), arrived[1].begin(), arrived[1].end());
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const TRow& x, const TRow& y) { return c.Descending ? y.A < x.A : x.A < y.A; });
    TResult all, first;
    for (const TRow& row : rows) {
      all.push_back({row.A, std::to_string(row.B), std::to_string(row.From)});
      if (row.From == 0)
        first.push_back({row.A, std::to_string(row.B), "0"});
    }
    const std::string order = c.Order;
    EXPECT_EQ(Run("SELECT A, B, 0 FROM L ORDER BY " + order), first);
    EXPECT_EQ(Run("SELECT A, B, 0 FROM L UNION ALL SELECT A, B, 1 FROM R ORDER BY " + order), all);
  }
}

// Sort keys whose first bytes every row shares (a long common start, a
// constant first column, keys equal whole) still order by the bytes that
// follow, and ties keep the order the rows came in.
TEST_F(SqlResultCaseTest, KeysSharingTheirFirstBytesOrderByWhatFollows) {
  // R holds the same text in every row.
  Run("CREATE TABLE P (S VARCHAR(30), N INTEGER, Q INTEGER, R VARCHAR(12))");
  struct TRow {
    std::string S;
    int N, Q;
  };
  std::vector<TRow> rows;
  // Arrival order scattered; S differs only after a shared 20-byte start,
  // some by a last byte alone; N repeats so that S and N tie in places.
  for (int q = 0; q < 300; ++q) {
    const int i = (q * 113) % 300;
    std::string s = "Customer Of The Year " + std::to_string(1000 + i % 60);
    if (i % 7 == 0)
      s += "x";
    rows.push_back({s, i % 4, q});
    Run("INSERT INTO P VALUES ('" + s + "', " + std::to_string(i % 4) + ", " + std::to_string(q) + ", 'All the same')");
  }
  auto expect = [&](auto less) {
    std::vector<TRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), less);
    TResult result;
    for (const TRow& row : sorted)
      result.push_back({row.S, std::to_string(row.N), std::to_string(row.Q), "All the same"});
    return result;
  };
  const struct {
    const char* OrderBy;
    TResult Expected;
  } cases[] = {
      {"S, N", expect([](const TRow& a, const TRow& b) { return std::tie(a.S, a.N) < std::tie(b.S, b.N); })},
      {"S DESC, N", expect([](const TRow& a, const TRow& b) {
         return a.S != b.S ? a.S > b.S : a.N < b.N;
       })},
      // A first column equal in every row: the order is the second one's.
      {"R, N DESC", expect([](const TRow& a, const TRow& b) { return a.N > b.N; })},
      // Keys equal whole: the rows come as they were written.
      {"R", expect([](const TRow&, const TRow&) { return false; })},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Run(std::string("SELECT S, N, Q, R FROM P ORDER BY ") + c.OrderBy), c.Expected) << c.OrderBy;
}

TEST_F(SqlResultCaseTest, ConditionsListedAgainstTheFromOrderJoinEveryTable) {
  // A the largest: the join ordering looks for a smaller driver.
  IntegerTable("A", {1, 2, 3, 4, 5, 6});
  IntegerTable("B", {1, 2, 3, 4});
  IntegerTable("C", {1, 2, 3});
  IntegerTable("D", {3, 2, 1, 5});
  const TResult expected = {{"1", "1", "1", "1"}, {"1", "2", "2", "2"}, {"1", "3", "3", "3"}};
  for (const std::string from : {"A, B, C, D", "A, D, C, B", "A, C, B, D", "D, C, B, A", "B, A, D, C"}) {
    SCOPED_TRACE(from);
    const std::string select = "SELECT A.X, B.X, C.X, D.X FROM " + from;
    EXPECT_EQ(SelectSorted(Run(select + " WHERE D.X = C.X AND B.X = D.X AND A.X = 1")), expected);
    EXPECT_EQ(SelectSorted(Run(select + " WHERE A.X = 1 AND B.X = D.X AND D.X = C.X")), expected);
    EXPECT_EQ(Run("SELECT COUNT(*) FROM " + from + " WHERE D.X = C.X AND B.X = D.X"), (TResult{{"18"}}));
  }
}

TEST_F(SqlResultCaseTest, AJoinOfThirtyTwoTablesRunsWhateverItsConditionOrder) {
  // Each table joined to the one before it, the conditions listed from the
  // last table back and written from the later table's side; and each
  // joined to the first.
  std::string from = "T1", chain, star;
  IntegerTable("T1", {1, 2, 3, 4, 5, 6});
  for (int i = 2; i <= 32; ++i) {
    std::string name = "T";
    name.append(std::to_string(i));
    IntegerTable(name, {1, 2, 3});
    from.append(", ").append(name);
    std::string link = name;
    link.append(".X = T").append(std::to_string(i - 1)).append(".X");
    chain = chain.empty() ? link : link.append(" AND ").append(chain);
    if (!star.empty())
      star.append(" AND ");
    star.append(name).append(".X = T1.X");
  }
  EXPECT_EQ(Run("SELECT COUNT(*) FROM " + from + " WHERE " + chain + " AND T1.X = 1"), (TResult{{"1"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM " + from + " WHERE " + star + " AND T1.X = 1"), (TResult{{"1"}}));
  EXPECT_EQ(Run("SELECT COUNT(*) FROM " + from + " WHERE " + chain + " AND T32.X = 1"), (TResult{{"1"}}));
}

TEST_F(SqlResultCaseTest, IndexesOverTwoToTheSixteenthRowsAndMoreAreBuiltAndUsed) {
  // Doubled by INSERT ... SELECT up to 2^16 rows, then to 2^17.
  Script({"CREATE TABLE Big (K INTEGER, V INTEGER, S VARCHAR(12))", "INSERT INTO Big VALUES (0, 0, 'r0')"});
  std::int32_t rows = 1;
  for (const std::int32_t total : {65536, 131072}) {
    SCOPED_TRACE(total);
    for (; rows < total; rows *= 2)
      Run("INSERT INTO Big SELECT K + " + std::to_string(rows) + ", " + std::to_string(rows) + " - V, S FROM Big");
    Run("CREATE INDEX ByV ON Big (V)");
    Run("CREATE INDEX ByS ON Big (S)");
    // V: each doubling mirrors the values before it, 0 to half the rows.
    EXPECT_EQ(Run("SELECT COUNT(*), MIN(V), MAX(V) FROM Big"),
              (TResult{{std::to_string(total), "0", std::to_string(total / 2)}}));
    EXPECT_EQ(Run("SELECT COUNT(*) FROM Big WHERE S = 'r0'"), (TResult{{std::to_string(total)}}));
    Run("DROP INDEX Big.ByV");
    Run("DROP INDEX Big.ByS");
  }
}

TEST_F(SqlResultCaseTest, APatternOfOnlyPercentSignsMatchesEveryRow) {
  Script({"CREATE TABLE P (K INTEGER, S VARCHAR(8))", "INSERT INTO P VALUES (1, 'ab')", "INSERT INTO P VALUES (2, NULL)",
          "INSERT INTO P VALUES (3, '')"});
  EXPECT_EQ(Run("SELECT K FROM P WHERE S LIKE '%' ORDER BY K"), (TResult{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(Run("SELECT K FROM P WHERE S LIKE '%%' AND K > 1 ORDER BY K"), (TResult{{"2"}, {"3"}}));
  EXPECT_EQ(Run("SELECT K FROM P WHERE S NOT LIKE '%' ORDER BY K"), TResult{});
  EXPECT_EQ(Run("SELECT K FROM P WHERE S LIKE 'a%' ORDER BY K"), (TResult{{"1"}}));
}

TEST_F(SqlResultCaseTest, TopOverASetOperationKeepsTheFirstRowsOfItsOrder) {
  IntegerTable("L", {-3, 2, 4});
  IntegerTable("R", {Value(), -2, 3, 2});
  const std::string set = "SELECT X FROM L UNION SELECT X FROM R ORDER BY 1";
  EXPECT_EQ(Run(set + " TOP 4"), (TResult{{"-"}, {"-3"}, {"-2"}, {"2"}}));
  EXPECT_EQ(Run(set + " DESC TOP 2"), (TResult{{"4"}, {"3"}}));
  EXPECT_EQ(Run(set + " TOP 0"), TResult{});
  EXPECT_EQ(Run(set + " TOP 9").size(), 6u);
  EXPECT_EQ(Run("SELECT X FROM L UNION ALL SELECT X FROM R ORDER BY 1 TOP 5"),
            (TResult{{"-"}, {"-3"}, {"-2"}, {"2"}, {"2"}}));
  EXPECT_EQ(Run("SELECT X FROM R INTERSECT SELECT X FROM L ORDER BY 1 TOP 1"), (TResult{{"2"}}));
  EXPECT_EQ(Run("SELECT X FROM R EXCEPT SELECT X FROM L ORDER BY 1 TOP 2"), (TResult{{"-"}, {"-2"}}));
}

TEST_F(SqlResultCaseTest, TopZeroReturnsNoRowWhateverTheShape) {
  IntegerTable("L", {3, 1, 2, 1}, true);
  for (const char* shape : {"SELECT X FROM L", "SELECT X FROM L ORDER BY X", "SELECT X + 1 FROM L ORDER BY 1",
                            "SELECT DISTINCT X FROM L", "SELECT X, COUNT(*) FROM L GROUP BY X", "SELECT COUNT(*) FROM L",
                            "SELECT MIN(X) FROM L", "SELECT MAX(X), SUM(X) FROM L WHERE X > 1",
                            "SELECT X FROM L UNION SELECT X FROM L ORDER BY 1"}) {
    SCOPED_TRACE(shape);
    EXPECT_EQ(Run(std::string(shape) + " TOP 0"), TResult{});
    EXPECT_EQ(Run(std::string(shape) + " TOP 1").size(), 1u);
  }
}

TEST_F(SqlResultCaseTest, DistinctRowsInTheOrderOfAnIndexStopAtTop) {
  Script({"CREATE TABLE D (S VARCHAR(8), K INTEGER)", "CREATE INDEX ByS ON D (S)"});
  for (const char* s : {"c", "a", "b", "a", "c", "b", "a"})
    Run(std::string("INSERT INTO D VALUES ('") + s + "', 1)");
  EXPECT_EQ(Run("SELECT DISTINCT S FROM D ORDER BY 1 TOP 1"), (TResult{{"a"}}));
  EXPECT_EQ(Run("SELECT DISTINCT S FROM D ORDER BY S TOP 2"), (TResult{{"a"}, {"b"}}));
  EXPECT_EQ(Run("SELECT DISTINCT S FROM D ORDER BY 1 TOP 5"), (TResult{{"a"}, {"b"}, {"c"}}));
  EXPECT_EQ(Run("SELECT DISTINCT S FROM D ORDER BY 1 DESC TOP 1"), (TResult{{"c"}}));
}

TEST_F(SqlResultCaseTest, AnOuterJoinsEmptySideIsOneRowWhatHangsOffIt) {
  // B matches only A's 1; C hangs off B, with NULL keys that must not match
  // the NULLs of B's empty side; N is a cartesian neighbour of B.
  Script({"CREATE TABLE A (K INTEGER)", "CREATE TABLE B (K INTEGER, W INTEGER)", "CREATE TABLE C (W INTEGER)",
          "CREATE TABLE N (Z INTEGER)", "INSERT INTO A VALUES (1)", "INSERT INTO A VALUES (2)",
          "INSERT INTO B VALUES (1, 10)", "INSERT INTO C VALUES (10)", "INSERT INTO C VALUES (NULL)",
          "INSERT INTO C VALUES (NULL)", "INSERT INTO N VALUES (7)", "INSERT INTO N VALUES (8)"});
  EXPECT_EQ(SelectSorted(Run("SELECT A.K, B.W, C.W FROM A LEFT OUTER JOIN B ON A.K = B.K JOIN C ON B.W = C.W")),
            (TResult{{"1", "10", "10"}, {"2", "-", "-"}}));
  EXPECT_EQ(SelectSorted(Run("SELECT A.K, B.W, N.Z FROM A LEFT OUTER JOIN B ON A.K = B.K, N")),
            (TResult{{"1", "10", "7"}, {"1", "10", "8"}, {"2", "-", "7"}, {"2", "-", "8"}}));
}

TEST_F(SqlResultCaseTest, OperandColumnsOfOtherTypesOrSizesTakeTheFirstQuerysColumns) {
  // B's columns are of other types than A's, C's text is shorter; B's text
  // is as wide as A's and goes across as it is. D's columns lie where A's
  // do, of the same sizes, but its last is a LargeInt: its rows cannot go
  // across whole. Each set operation, sorted (operands streamed into one
  // sort) or not (operands merged after the first query), gives every
  // value in the first query's columns.
  Script({"CREATE TABLE A (I INTEGER, S VARCHAR(6), F FLOAT)", "CREATE TABLE B (I SMALLINT, S VARCHAR(6), F INTEGER)",
          "CREATE TABLE C (I INTEGER, S VARCHAR(3), F FLOAT)", "CREATE TABLE D (I INTEGER, S VARCHAR(6), F LARGEINT)",
          "INSERT INTO A VALUES (1, 'abcdef', 1.5)", "INSERT INTO B VALUES (2, 'uvwxyz', 7)",
          "INSERT INTO B VALUES (4, NULL, NULL)", "INSERT INTO C VALUES (3, 'pq', 2.25)",
          "INSERT INTO D VALUES (5, 'ab', 6)"});
  const TResult a = {{"1", "abcdef", "1.5000"}}, b = {{"2", "uvwxyz", "7.0000"}, {"4", "-", "-"}},
                c = {{"3", "pq", "2.2500"}}, d = {{"5", "ab", "6.0000"}};
  const TResult sorted = {a[0], b[0], c[0], b[1]};
  const struct {
    const char* Statement;
    TResult Want;
  } cases[] = {
      {"SELECT I, S, F FROM A UNION ALL SELECT I, S, F FROM B UNION ALL SELECT I, S, F FROM C ORDER BY 1", sorted},
      {"SELECT I, S, F FROM A UNION ALL SELECT I, S, F FROM B UNION ALL SELECT I, S, F FROM C", {a[0], b[0], b[1], c[0]}},
      {"SELECT I, S, F FROM A UNION SELECT I, S, F FROM B UNION SELECT I, S, F FROM C ORDER BY 1", sorted},
      {"SELECT I, S, F FROM A UNION ALL SELECT I, S, F FROM B EXCEPT SELECT I, S, F FROM B ORDER BY 1", a},
      {"SELECT I, S, F FROM A UNION ALL SELECT I, S, F FROM C INTERSECT SELECT I, S, F FROM C ORDER BY 1", c},
      {"SELECT I, S, F FROM A UNION ALL SELECT I, S, F FROM D ORDER BY 1", {a[0], d[0]}},
      {"SELECT I, S, F FROM A UNION ALL SELECT I, S, F FROM D", {a[0], d[0]}},
      {"SELECT I, S, F FROM A UNION ALL SELECT I, S, F FROM A ORDER BY 1", {a[0], a[0]}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.Statement);
    EXPECT_EQ(Run(each.Statement), each.Want);
  }
}

TEST_F(SqlResultCaseTest, KeysThatDifferOnlyInTheirHighestByteStayApart) {
  // 1 and 16,777,217 (2^24 + 1) share their NULL byte and three low bytes:
  // a key compared on its first four bytes alone would take one for the
  // other, in a join's repeated seek and in a group's fold alike.
  Script({"CREATE TABLE S (K INTEGER, W INTEGER)", "CREATE INDEX ByK ON S (K)", "CREATE TABLE L (K INTEGER, V INTEGER)",
          "INSERT INTO S VALUES (1, 100)", "INSERT INTO S VALUES (16777217, 200)", "INSERT INTO L VALUES (1, 1)",
          "INSERT INTO L VALUES (16777217, 2)", "INSERT INTO L VALUES (1, 3)", "INSERT INTO L VALUES (16777217, 4)"});
  EXPECT_EQ(Run("SELECT L.V, S.W FROM L JOIN S ON L.K = S.K ORDER BY 1"),
            (TResult{{"1", "100"}, {"2", "200"}, {"3", "100"}, {"4", "200"}}));
  EXPECT_EQ(Run("SELECT K, COUNT(*), SUM(V) FROM L GROUP BY K"), (TResult{{"1", "2", "4"}, {"16777217", "2", "6"}}));
}

TEST_F(SqlResultCaseTest, DistinctSetOperationsOverThousandsOfDuplicatesKeepOneRowEach) {
  // Three rows doubled to 6,144 duplicates each side, with narrow and wide
  // text keys, so that the merge index's pages fill with equal keys in two
  // page sizes.
  constexpr int kDoublings = 11;
  for (const int width : {4, 240}) {
    SCOPED_TRACE("width " + std::to_string(width));
    const std::string text = "VARCHAR(" + std::to_string(width) + ")";
    Script({"CREATE TABLE D (K INTEGER, S " + text + ")", "CREATE TABLE E (K INTEGER, S " + text + ")",
            "INSERT INTO D VALUES (3, 'c')", "INSERT INTO D VALUES (1, 'a')", "INSERT INTO D VALUES (2, 'b')",
            "INSERT INTO E VALUES (2, 'b')"});
    for (int i = 0; i < kDoublings; ++i)
      Run("INSERT INTO D SELECT K, S FROM D");
    Run("INSERT INTO E SELECT K, S FROM D");
    const TResult all = {{"1", "a"}, {"2", "b"}, {"3", "c"}};
    EXPECT_EQ(Run("SELECT K, S FROM D UNION SELECT K, S FROM E ORDER BY 1"), all);
    EXPECT_EQ(Run("SELECT K, S FROM D UNION SELECT K, S FROM D ORDER BY 2 DESC"),
              (TResult{{"3", "c"}, {"2", "b"}, {"1", "a"}}));
    EXPECT_EQ(Run("SELECT K, S FROM E INTERSECT SELECT K, S FROM D ORDER BY 1, 2"), all);
    EXPECT_EQ(Run("SELECT S, K FROM D EXCEPT SELECT S, K FROM E WHERE K = 2 ORDER BY 1"),
              (TResult{{"a", "1"}, {"c", "3"}}));
    EXPECT_EQ(Run("SELECT K FROM D UNION SELECT K FROM E ORDER BY 1 TOP 2"), (TResult{{"1"}, {"2"}}));
    Run("DROP TABLE D");
    Run("DROP TABLE E");
  }
}

// A join's result without ORDER BY reads in the order of the driver's
// primary key, lines of one header in the order they came. The rows go
// into the result through its bulk index build while they come in that
// order (headers stored in key order, read in storage order), and one by
// one once they do not: both must read the same, and so must a second run
// of the prepared statement over the table the first one filled.
TEST_F(SqlResultCaseTest, AJoinsRowsReadInTheDriversKeyOrderHoweverTheyCame) {
  constexpr int kHeaders = 60;
  const struct {
    const char* Name;
    int (*Stored)(int);  // the number of the i-th header stored
    bool InKeyOrder;
  } layouts[] = {
      {"headers stored in key order", [](int i) { return i + 1; }, true},
      {"headers stored in reverse", [](int i) { return kHeaders - i; }, false},
      {"headers stored scattered", [](int i) { return (i * 7) % kHeaders + 1; }, false},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.Name);
    Script({"DROP TABLE IF EXISTS H", "DROP TABLE IF EXISTS L",
            "CREATE TABLE H (InvNo INTEGER, D INTEGER, PRIMARY KEY (InvNo))", "CREATE INDEX ByD ON H (D)",
            "CREATE TABLE L (InvNo INTEGER, Seq INTEGER, Q INTEGER, PRIMARY KEY (InvNo, Seq))"});
    // A header's date is its number; some headers have no lines.
    for (int i = 0; i < kHeaders; ++i) {
      const int n = layout.Stored(i);
      Run("INSERT INTO H VALUES (" + std::to_string(n) + ", " + std::to_string(n) + ")");
      for (int s = 1; s <= n % 4; ++s)
        Run("INSERT INTO L VALUES (" + std::to_string(n) + ", " + std::to_string(s) + ", " +
            std::to_string(n * 10 + s) + ")");
    }
    const int from = kHeaders / 4;
    const int to = 3 * kHeaders / 4;
    const std::string range = " WHERE H.D >= " + std::to_string(from) + " AND H.D < " + std::to_string(to);
    for (const bool outer : {false, true}) {
      TResult expected;
      for (int n = from; n < to; ++n) {
        if (n % 4 == 0 && outer)
          expected.push_back({std::to_string(n), "-", "-"});
        for (int s = 1; s <= n % 4; ++s)
          expected.push_back({std::to_string(n), std::to_string(s), std::to_string(n * 10 + s)});
      }
      const std::string text = std::string("SELECT H.InvNo, L.Seq, L.Q FROM H ") +
                               (outer ? "LEFT OUTER JOIN" : "INNER JOIN") + " L ON H.InvNo = L.InvNo" + range;
      SCOPED_TRACE(text);
      EXPECT_EQ(Run(text), expected);
      const std::int64_t outOfOrder = statement->Query()->TargetCursor->AppendedOutOfOrder;
      if (layout.InKeyOrder)
        EXPECT_EQ(outOfOrder, 0);
      else
        EXPECT_GT(outOfOrder, 0);
      EXPECT_EQ(Execute(), expected);
    }
  }
}

// An inner table with a memo field keeps the record its last seek read for
// the next outer row seeking the same one only when the statement reads
// none of its memos; a statement that reads one, wherever it names it, reads
// each record again and gets the memo of the record as it is now. Both run
// again after the sought record changed between runs.
TEST_F(SqlResultCaseTest, AJoinKeepsASoughtRecordWithAMemoOnlyWhenNoMemoIsRead) {
  // D seeks M by K; D's rows seek the same record twice in a row, and its
  // last row seeks the record its first one does, so that a second run
  // starts on the record the first one held.
  const std::vector<std::pair<int, int>> driver = {{2, 1}, {2, 2}, {1, 3}, {1, 4}, {2, 5}};
  std::map<int, std::pair<std::string, int>> inner = {{1, {"one", 10}}, {2, {"two", 20}}};
  Script({"CREATE TABLE D (K INTEGER, V INTEGER)", "CREATE TABLE M (K INTEGER, N MEMO, W INTEGER)",
          "CREATE INDEX ByK ON M (K)"});
  for (const auto& [k, v] : driver)
    Run("INSERT INTO D VALUES (" + std::to_string(k) + ", " + std::to_string(v) + ")");
  for (const auto& [k, row] : inner)
    Run("INSERT INTO M VALUES (" + std::to_string(k) + ", '" + row.first + "', " + std::to_string(row.second) + ")");

  enum TShape { kPlain, kWithMemo, kStar };
  struct TCase {
    std::string Text;
    bool ReadsMemo;
    TShape Shape;
    // Whether a driver row (K, memo now) has a row; all do when null.
    std::function<bool(const std::string&)> Keeps;
  };
  const std::string from = " FROM D JOIN M ON D.K = M.K";
  const TCase cases[] = {
      {"SELECT D.V, M.W" + from, false, kPlain, nullptr},
      {"SELECT D.V, M.W * 2 - M.W AS W" + from + " WHERE D.V > 0", false, kPlain, nullptr},
      {"SELECT D.V, M.W, M.N" + from, true, kWithMemo, nullptr},
      {"SELECT *" + from, true, kStar, nullptr},
      {"SELECT D.V, M.W" + from + " WHERE M.N = 'two'", true, kPlain,
       [](const std::string& memo) { return memo == "two"; }},
      {"SELECT D.V, M.W FROM D JOIN M ON D.K = M.K AND M.N <> 'one'", true, kPlain,
       [](const std::string& memo) { return memo != "one"; }},
  };
  auto expected = [&](const TCase& c) {
    TResult rows;
    for (const auto& [k, v] : driver) {
      const auto& [memo, w] = inner.at(k);
      if (c.Keeps && !c.Keeps(memo))
        continue;
      std::vector<std::string> row;
      if (c.Shape == kStar)
        row = {std::to_string(k), std::to_string(v), std::to_string(k), MemoText(memo), std::to_string(w)};
      else
        row = {std::to_string(v), std::to_string(w)};
      if (c.Shape == kWithMemo)
        row.push_back(MemoText(memo));
      rows.push_back(row);
    }
    return rows;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    inner = {{1, {"one", 10}}, {2, {"two", 20}}};
    Run("UPDATE M SET N = 'two', W = 20 WHERE K = 2");
    kestro::TQueryStatement run(db.Directory());
    run.Prepare(c.Text);
    const kestro::TSourceTable& sought = *run.Query()->FindSourceTable("M");
    auto execute = [&] {
      kestro::TDataCursor* cursor = nullptr;
      std::string plan;
      run.Execute(cursor, {}, false, plan);
      return cursor ? Rows(*cursor) : TResult{};
    };
    EXPECT_EQ(execute(), expected(c));
    EXPECT_EQ(sought.BlobFieldsRead, c.ReadsMemo);
    const std::int32_t keptFirst = sought.HeldRecordsKept;
    if (c.ReadsMemo)
      EXPECT_EQ(keptFirst, 0);
    else
      EXPECT_GT(keptFirst, 0) << "the second row seeking a record keeps it";

    // The record the run ended on changes, memo and all, before the next
    // run starts on it.
    inner[2] = {"deux", 22};
    Run("UPDATE M SET N = 'deux', W = 22 WHERE K = 2");
    EXPECT_EQ(execute(), expected(c));
    if (c.ReadsMemo)
      EXPECT_EQ(sought.HeldRecordsKept, 0);
    else
      EXPECT_EQ(sought.HeldRecordsKept, 2 * keptFirst) << "the changed record is read again, then kept as before";
  }
}

}  // namespace
}  // namespace qv7test
