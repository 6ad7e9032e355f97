// Cursor filters against a brute-force evaluation: random tables of strings,
// numbers, dates, booleans and NULLs under ascending, descending,
// case-insensitive and compound indexes, and random filter texts; the
// visible records, their count and their order in every index must be the
// unfiltered order with the failing records left out, also under a range,
// with dependent filters and after appends, changes and deletes. Also the
// error texts, index-only bitmaps (data-file reads counted), locate by scan
// and a second process's change under strict change detection.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/cursor/FilterOptimizer.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/CursorTableFixture.h"
#include "tests/support/TableTestSupport.h"
#include "tests/engine/core/cursor/FiltersTestSupport.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;
using namespace filters_test;

// Counts reads of files whose name ends in Suffix, passing everything on.
class TCountingLayer final : public TOSFileLayer {
public:
  TCountingLayer(TOSFileLayer& inner, std::string suffix) : inner_(inner), suffix_(std::move(suffix)) {}
  std::atomic<int> Reads{0};
  TOSHandle Open(const std::string& name, const TOSOpen& how) override { return Track(name, inner_.Open(name, how)); }
  TOSHandle Create(const std::string& name, bool tmp, bool hidden) override {
    return Track(name, inner_.Create(name, tmp, hidden));
  }
  bool Close(TOSHandle h) override {
    counted_.erase(h);
    return inner_.Close(h);
  }
  bool Delete(const std::string& name) override { return inner_.Delete(name); }
  bool Rename(const std::string& a, const std::string& b) override { return inner_.Rename(a, b); }
  std::int64_t Seek(TOSHandle h, int method, std::int64_t distance) override {
    return inner_.Seek(h, method, distance);
  }
  std::int32_t Read(TOSHandle h, void* buffer, std::int32_t count) override {
    if (counted_.count(h))
      ++Reads;
    return inner_.Read(h, buffer, count);
  }
  std::int32_t Write(TOSHandle h, const void* buffer, std::int32_t count) override {
    return inner_.Write(h, buffer, count);
  }
  bool Truncate(TOSHandle h) override { return inner_.Truncate(h); }
  bool Flush(TOSHandle h) override { return inner_.Flush(h); }
  bool SyncDirectory(const std::string& d) override { return inner_.SyncDirectory(d); }
  bool LockRange(TOSHandle h, std::int64_t o, std::int64_t l) override { return inner_.LockRange(h, o, l); }
  bool UnlockRange(TOSHandle h, std::int64_t o, std::int64_t l) override { return inner_.UnlockRange(h, o, l); }

private:
  TOSHandle Track(const std::string& name, TOSHandle h) {
    if (name.size() >= suffix_.size() && name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0)
      counted_.insert(h);
    return h;
  }
  TOSFileLayer& inner_;
  std::string suffix_;
  std::set<TOSHandle> counted_;
};

class FiltersTest : public qv7test::TCursorTableTest, public filters_test::TFilterCases {
protected:
  void MakeTable(int rows, std::uint32_t seed, bool exclusive = true) {
    TTableDefs defs = ItemsDefs();
    TCreateTableOptions options;
    options.IndexPageSize = 1024;  // many leaves
    ASSERT_EQ(Create("Items", defs, options), 0);
    cursor = Cursor("Items", exclusive);
    cursor->OpenCursor();
    random.seed(seed);
    for (int i = 0; i < rows; ++i)
      Append();
  }
};

TEST_F(FiltersTest, RandomFiltersShowWhatBruteForceFindsInEveryOrder) {
  MakeTable(400, 7101);
  RandomFilterRounds(160, std::vector<std::uint8_t>(std::begin(kOrders), std::end(kOrders)), [this](int round) {
    // Every other round the visible set is small enough for the key list.
    db.Engine().Settings.TableFilterIndexThreshhold = round % 2 ? 100 : 1;
  });
}

TEST_F(FiltersTest, RandomFiltersUnderARangeAndWithDependentFilters) {
  MakeTable(300, 4242);
  RandomRangedFilterRounds(30);
}

// A NULL bound makes BETWEEN false for every record by the evaluator's NULL
// rules, so NOT BETWEEN, its negation, holds for every one: the index path
// must show what a scan of the same text shows, for every kind of column.
TEST_F(FiltersTest, BetweenWithANullBoundAgreesWithTheEvaluator) {
  MakeTable(200, 1);
  const char* const columns[] = {"Qty", "Price", "Day", "Name", "Note", "Code"};
  const char* const bounds[][2] = {{"NULL", "%s"}, {"%s", "NULL"}, {"NULL", "NULL"}};
  const std::map<std::string, std::string> constants = {{"Qty", "1"},          {"Price", "2.5"},
                                                        {"Day", "'2024-04-28'"}, {"Name", "'b'"},
                                                        {"Note", "'b'"},       {"Code", "100"}};
  for (const char* column : columns)
    for (const auto& bound : bounds)
      for (const char* op : {" BETWEEN ", " NOT BETWEEN "}) {
        auto fill = [&](const char* b) { return std::string(b) == "%s" ? constants.at(column) : std::string(b); };
        const std::string text = std::string(column) + op + fill(bound[0]) + " AND " + fill(bound[1]);
        for (const char* wrapped : {"%s", "(%s) AND 1 = 1", "NOT (NOT (%s))"}) {
          std::string full = wrapped;
          full.replace(full.find("%s"), 2, text);
          TFilter* filter = cursor->AddFilter(nullptr, full, nullptr, nullptr, {});
          TExpTreePtr oracle(cursor->PrepareFilterText(full, false, false));
          const std::vector<std::int32_t> expected = Expected({oracle.get()}, Unfiltered(0));
          cursor->ActivateFilter(filter);
          EXPECT_EQ(View(), expected) << full << " at level " << int(filter->OptimizeLevel);
          cursor->DropFilter(filter);
        }
      }
}

// A BETWEEN of a boolean column orders FALSE before TRUE, as its index keys
// do: under its index and without one the filter shows what a scan shows.
TEST_F(FiltersTest, BooleanBetweenAgreesWithTheEvaluator) {
  MakeTable(200, 5);
  const char* const texts[] = {"Flag BETWEEN FALSE AND FALSE", "Flag BETWEEN TRUE AND TRUE",
                               "Flag BETWEEN FALSE AND TRUE", "Flag BETWEEN TRUE AND FALSE",
                               "Flag NOT BETWEEN FALSE AND FALSE"};
  for (const char* text : texts)
    for (std::uint8_t order : {std::uint8_t(6), std::uint8_t(0), std::uint8_t(255)}) {
      TExpTreePtr oracle(cursor->PrepareFilterText(text, false, false));
      const std::vector<std::int32_t> all = Unfiltered(order);
      const std::vector<std::int32_t> expected = Expected({oracle.get()}, all);
      TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr, {});
      cursor->ActivateFilter(filter);
      EXPECT_EQ(View(), expected) << text << " in order " << int(order) << " at level " << int(filter->OptimizeLevel);
      EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(expected.size())) << text << " in order " << int(order);
      // Neither empty nor everything: the records of one value.
      if (std::string(text) == "Flag BETWEEN FALSE AND FALSE") {
        EXPECT_TRUE(!expected.empty() && expected.size() < all.size());
      }
      cursor->DropFilter(filter);
    }
}

TEST_F(FiltersTest, CallbackFiltersJudgeEveryRecordTheyAreGiven) {
  MakeTable(300, 31);
  // Even Num, as a dependent callback after an indexed expression filter.
  std::set<std::int32_t> judged;
  TFilterOptions dependent;
  dependent.Dependent = true;
  int context = 0;
  TFilter* even = cursor->AddFilter(
      &context, {}, nullptr,
      [&](void* c, std::int32_t size, const std::uint8_t* record, std::int32_t number) {
    EXPECT_EQ(c, &context);
    EXPECT_EQ(size, cursor->GetRecordSize());
    EXPECT_EQ(TDataCursor::GetRecordNumberField(record), number);
    judged.insert(number);
    std::int32_t num = 1;
    return !cursor->GetFieldData(kNum, record, &num) && num % 2 == 0;
      },
      dependent);
  TFilter* qty = cursor->AddFilter(nullptr, "Qty >= 2", nullptr, nullptr, {});
  EXPECT_TRUE(even->IsCallback);
  EXPECT_EQ(even->OptimizeLevel, 0);
  TExpTreePtr oracle(cursor->PrepareFilterText("Qty >= 2 AND Num IN (0, 2, 4, 6)", false, false));
  const std::vector<std::int32_t> expected = Expected({oracle.get()}, Unfiltered(1));
  cursor->ActivateFilter(nullptr);
  EXPECT_TRUE(cursor->HasActiveCallbackFilter());
  EXPECT_EQ(View(), expected);
  // Only the records the expression filter let through were judged.
  TExpTreePtr first(cursor->PrepareFilterText("Qty >= 2", false, false));
  cursor->DeactivateFilter(nullptr);
  EXPECT_EQ(judged.size(), Expected({first.get()}, Unfiltered(1)).size());
  cursor->ActivateFilter(qty);
  EXPECT_FALSE(cursor->HasActiveCallbackFilter());
}

TEST_F(FiltersTest, RefreshTakesTheOuterRowsValueAgain) {
  MakeTable(200, 47);
  // Qty = <a constant made from the outer query's column>.
  TExpTreePtr origin(new TExpToken());
  origin->Kind = ekColumn;
  origin->DataType = dtInteger;
  origin->SetDataSize(4);
  outerQty = 1;
  TExpToken* tree = OuterQtyTree(origin.get());
  TFilter* filter = cursor->AddFilter(nullptr, {}, tree, nullptr, {});
  EXPECT_EQ(filter->OptimizeLevel, 2);
  cursor->ActivateFilter(filter);
  for (std::int32_t qty : {1, 3, -4}) {
    outerQty = qty;
    cursor->RefreshFilter(filter, 0, nullptr, &OuterColumn, 0);
    TExpTreePtr oracle(cursor->PrepareFilterText("Qty = " + std::to_string(qty), false, false));
    const std::vector<std::int32_t> seen = View();
    cursor->DeactivateFilter(filter);
    EXPECT_EQ(seen, Expected({oracle.get()}, Unfiltered(0))) << qty;
    EXPECT_FALSE(seen.empty());
    cursor->ActivateFilter(filter);
  }
}

TEST_F(FiltersTest, AppendsChangesAndDeletesKeepTheFilteredViewRight) {
  MakeTable(250, 99);
  // Small visible sets keep a sorted key list, which each change updates.
  db.Engine().Settings.TableFilterIndexThreshhold = 100;
  // The last one under a range of codes that appends fall outside of.
  const char* const texts[] = {"Qty > 0 AND Name >= 'B'", "Note LIKE 'a%' OR Price = 1.5", "NOT (Qty BETWEEN -2 AND 2)",
                               "Code < 40", "Qty <> 0"};
  for (const char* text : texts) {
    TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr, {});
    TExpTreePtr oracle(cursor->PrepareFilterText(text, false, false));
    const bool ranged = text == texts[std::size(texts) - 1];
    cursor->SetIndexNumber(ranged ? 0 : kOrders[random() % std::size(kOrders)]);
    if (ranged) {
      std::vector<std::uint8_t> low = cursor->NewRecordBuffer(), high = cursor->NewRecordBuffer();
      const std::int32_t from = 20, to = 180;
      cursor->SetFieldData(kCode, low.data(), &from);
      cursor->SetFieldData(kCode, high.data(), &to);
      cursor->SetRange(false, low.data(), 1, high.data(), 1);
    }
    cursor->ActivateFilter(filter);
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    for (int step = 0; step < 60; ++step) {
      const std::uint32_t what = random() % 3;
      if (what == 0) {
        Append();
        continue;
      }
      // A random visible record changed or deleted.
      const std::int32_t count = cursor->GetRecordCount();
      if (count == 0) {
        Append();
        continue;
      }
      cursor->SetToBegin();
      for (std::uint32_t i = 0, n = random() % std::uint32_t(count) + 1; i < n; ++i)
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
      if (what == 1) {
        cursor->GetCurRecord(record.data(), true);
        FillRandom(record.data());
        cursor->ModifyRecord(record.data());
      } else {
        cursor->DeleteRecord(record.data());
      }
    }
    SCOPED_TRACE(text);
    const std::uint8_t order = cursor->GetIndexNumber();
    const std::vector<std::int32_t> seen = View();
    const std::int32_t count = cursor->GetRecordCount();
    cursor->DeactivateFilter(filter);
    // The unfiltered view keeps the range: the index stays the same.
    const std::vector<std::int32_t> expected = Expected({oracle.get()}, Unfiltered(order));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(count, std::int32_t(seen.size()));
    if (ranged) {
      EXPECT_TRUE(cursor->RangeApplied());
      EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](std::int32_t c) { return c >= 20 && c <= 180; }));
      EXPECT_FALSE(seen.empty());
    }
    cursor->DropFilter(filter);
  }
}

// A walk that modifies rows out of its filter or range, every row or some
// of them, in every order and both ways: it meets each row of the view
// once, and the rows left behind are the ones it did not move out.
TEST_F(FiltersTest, AWalkModifyingRowsOutOfTheViewMeetsEachRowOnce) {
  struct TCase {
    const char* Filter;  // none: a range of codes 20 to 180
    std::int16_t Field;
    std::function<std::int32_t(std::int32_t)> Out;  // the value that leaves the view
  };
  const TCase cases[] = {
      {"Qty > 0", kQty, [](std::int32_t) { return -9; }},
      {"Num = 3 OR Num = 4", kNum, [](std::int32_t) { return 0; }},
      {nullptr, kCode, [](std::int32_t code) { return code + 100000; }},
      {nullptr, kCode, [](std::int32_t code) { return -code; }},
  };
  MakeTable(300, 7);
  db.Engine().Settings.TableFilterIndexThreshhold = 100;
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  for (const TCase& c : cases) {
    for (const std::uint8_t order : kOrders) {
      for (const bool forward : {true, false}) {
        for (const std::uint32_t every : {1u, 3u}) {
          SCOPED_TRACE(std::string(c.Filter ? c.Filter : "range") + " order " + std::to_string(order) +
                       (forward ? " forward" : " backward") + " every " + std::to_string(every));
          if (c.Filter == nullptr && order != 0)
            continue;
          cursor->SetIndexNumber(order);
          TFilter* filter = nullptr;
          if (c.Filter) {
            filter = cursor->AddFilter(nullptr, c.Filter, nullptr, nullptr, {});
            cursor->ActivateFilter(filter);
          } else {
            std::vector<std::uint8_t> low = cursor->NewRecordBuffer(), high = cursor->NewRecordBuffer();
            const std::int32_t from = 20, to = 180;
            cursor->SetFieldData(kCode, low.data(), &from);
            cursor->SetFieldData(kCode, high.data(), &to);
            cursor->SetRange(false, low.data(), 1, high.data(), 1);
          }
          std::vector<std::int32_t> before = View();
          ASSERT_GT(before.size(), 10u);
          if (!forward)
            std::reverse(before.begin(), before.end());
          struct TMoved {
            std::int32_t Code;
            bool WasNull;
            std::int32_t Was;
          };
          std::vector<std::int32_t> met, kept;
          std::vector<TMoved> moved;
          std::uint32_t n = 0;
          forward ? cursor->SetToBegin() : cursor->SetToEnd();
          while ((forward ? cursor->GetNextRecord(record.data()) : cursor->GetPriorRecord(record.data())) == 0) {
            const std::int32_t code = CodeOf(record.data());
            met.push_back(code);
            ASSERT_LE(met.size(), before.size());
            if (n++ % every != 0) {
              kept.push_back(code);
              continue;
            }
            cursor->GetCurRecord(record.data(), true);
            std::int32_t value = 0;
            const bool isNull = cursor->GetFieldData(c.Field, record.data(), &value);
            moved.push_back({code, isNull, value});
            value = c.Out(code);
            cursor->SetFieldData(c.Field, record.data(), &value);
            cursor->ModifyRecord(record.data());
          }
          EXPECT_EQ(met, before);
          std::vector<std::int32_t> after = View();
          if (!forward)
            std::reverse(after.begin(), after.end());
          EXPECT_EQ(after, kept);
          if (filter)
            cursor->DropFilter(filter);
          else
            cursor->DropRange();
          // The rows moved out come back for the next case.
          cursor->SetIndexNumber(0);
          for (const TMoved& m : moved) {
            std::vector<std::uint8_t> key = cursor->NewRecordBuffer();
            const std::int32_t now = c.Field == kCode ? c.Out(m.Code) : m.Code;
            cursor->SetFieldData(kCode, key.data(), &now);
            ASSERT_TRUE(cursor->FindExactKey(key.data(), record.data()));
            cursor->GetCurRecord(record.data(), true);
            cursor->SetFieldData(c.Field, record.data(), m.WasNull ? nullptr : &m.Was);
            cursor->ModifyRecord(record.data());
          }
        }
      }
    }
  }
}

// A record changed in one field keeps its place in the view when no active
// filter reads that field, and stays or leaves by the filters' verdict when
// one does, wherever the field sits in the filter (either side, a list, a
// function): after each change the view and its count are what brute force
// finds, and a record that still passes is the one the cursor stands on,
// as changed. Random filters, fields and orders, one field at a time.
TEST_F(FiltersTest, AChangeOfOneFieldMovesTheRecordOnlyAsTheFiltersJudgeIt) {
  MakeTable(200, 6161);
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer(), fresh = cursor->NewRecordBuffer();
  std::uint8_t value[16] = {}, stored[16] = {};
  for (int round = 0; round < 40; ++round) {
    // Every other round the visible set is small enough for the key list.
    db.Engine().Settings.TableFilterIndexThreshhold = round % 2 ? 100 : 1;
    const std::string text = Condition(2);
    const TFilterOptions options = RandomOptions();
    const std::uint8_t order = kOrders[random() % std::size(kOrders)];
    SCOPED_TRACE(text + " in order " + std::to_string(order));
    SelectOrder(order);
    TExpTreePtr oracle(cursor->PrepareFilterText(text, options.CaseInsensitive, options.NoPartialCompare));
    TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr, options);
    cursor->ActivateFilter(filter);
    for (int step = 0; step < 6 && cursor->GetRecordCount() > 0; ++step) {
      cursor->SetToBegin();
      for (std::uint32_t i = 0, n = random() % std::uint32_t(cursor->GetRecordCount()) + 1; i < n; ++i)
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
      const std::int32_t code = CodeOf(record.data());
      ASSERT_EQ(cursor->GetCurRecord(record.data(), true), 0);
      // One field but the code takes another record's random value.
      const std::int16_t field = std::int16_t(2 + random() % 7);
      cursor->InitRecord(fresh.data());
      FillRandom(fresh.data());
      const bool isNull = cursor->GetFieldData(field, fresh.data(), value);
      cursor->SetFieldData(field, record.data(), isNull ? nullptr : value);
      cursor->ModifyRecord(record.data());
      SCOPED_TRACE("code " + std::to_string(code) + " field " + std::to_string(field));
      // The record's place, before the walks below move the cursor.
      std::vector<std::uint8_t> at = cursor->NewRecordBuffer();
      const std::uint16_t standing = cursor->GetCurRecord(at.data());
      const std::vector<std::int32_t> seen = View();
      const std::int32_t count = cursor->GetRecordCount();
      cursor->DeactivateFilter(filter);
      const std::vector<std::int32_t> expected = Expected({oracle.get()}, Unfiltered(order));
      cursor->ActivateFilter(filter);
      EXPECT_EQ(seen, expected);
      EXPECT_EQ(count, std::int32_t(expected.size()));
      if (std::find(expected.begin(), expected.end(), code) != expected.end()) {
        ASSERT_EQ(standing, 0);
        EXPECT_EQ(CodeOf(at.data()), code);
        const bool storedNull = cursor->GetFieldData(field, at.data(), stored);
        EXPECT_EQ(storedNull, isNull);
        if (!isNull && !storedNull) {
          EXPECT_EQ(std::memcmp(stored, value, cursor->GetFieldDefinition(field)->ValueSize), 0);
        }
      }
    }
    cursor->DropFilter(filter);
  }
}

// A filter of one index range takes its count from the marking of the range;
// the count must stay what brute force finds with free slots in the table,
// after records changed under the filter and another filter came and went,
// and after another cursor changed the table.
TEST_F(FiltersTest, CountsOfIndexRangeFiltersMatchBruteForce) {
  MakeTable(300, 3131, false);
  auto other = Cursor("Items", false);
  other->OpenCursor();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  auto visit = [&](std::int32_t n) {
    cursor->SetToBegin();
    for (std::int32_t i = 0; i < n; ++i)
      ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  };
  for (int i = 0; i < 60; ++i) {
    visit(1 + std::int32_t(random() % std::uint32_t(cursor->GetRecordCount())));
    cursor->DeleteRecord(record.data());
  }
  const char* const columns[] = {"Qty", "Name", "Day", "Price", "Flag", "Code"};
  const std::int16_t fields[] = {kQty, kName, kDay, kPrice, kFlag, kCode};
  auto simple = [&] {
    const std::size_t c = random() % std::size(columns);
    const std::string column = columns[c];
    const std::string value = fields[c] == kCode ? std::to_string(random() % 320) : Constant(fields[c]);
    // Booleans are compared for equality only, as in the random filters.
    switch (fields[c] == kFlag ? 1 : random() % 4) {
      case 0:
        return column + " BETWEEN " + value + " AND " + Constant(fields[c]);
      default: {
        static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
        return column + " " + kOps[random() % (fields[c] == kFlag ? 2 : 6)] + " " + value;
      }
    }
  };
  auto expectedCount = [&](const std::vector<TExpToken*>& oracles) {
    return std::int32_t(Expected(oracles, Unfiltered(0)).size());
  };
  for (int round = 0; round < 40; ++round) {
    const std::string text = simple();
    SCOPED_TRACE(text);
    SelectOrder(0);
    TExpTreePtr oracle(cursor->PrepareFilterText(text, false, false));
    TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr, {});
    cursor->ActivateFilter(filter);
    const std::int32_t count = cursor->GetRecordCount();
    cursor->DeactivateFilter(filter);
    ASSERT_EQ(count, expectedCount({oracle.get()}));
    cursor->ActivateFilter(filter);
    // Records change and come under the filter, then a second filter comes
    // and goes: the first one's count is taken again.
    for (int step = 0; step < 4; ++step) {
      Append();
      if (cursor->GetRecordCount() == 0)
        continue;
      visit(1 + std::int32_t(random() % std::uint32_t(cursor->GetRecordCount())));
      cursor->GetCurRecord(record.data(), true);
      FillRandom(record.data());
      cursor->ModifyRecord(record.data());
    }
    const std::string second = simple();
    TExpTreePtr secondOracle(cursor->PrepareFilterText(second, false, false));
    TFilter* two = cursor->AddFilter(nullptr, second, nullptr, nullptr, {});
    cursor->ActivateFilter(two);
    const std::int32_t both = cursor->GetRecordCount();
    cursor->DeactivateFilter(two);
    const std::int32_t first = cursor->GetRecordCount();
    cursor->DeactivateFilter(filter);
    EXPECT_EQ(both, expectedCount({oracle.get(), secondOracle.get()})) << second;
    EXPECT_EQ(first, expectedCount({oracle.get()}));
    // Another cursor deletes and appends under the active filter.
    cursor->ActivateFilter(filter);
    other->SetToBegin();
    std::vector<std::uint8_t> theirs = other->NewRecordBuffer();
    ASSERT_EQ(other->GetNextRecord(theirs.data()), 0);
    other->DeleteRecord(theirs.data());
    other->InitRecord(theirs.data());
    const std::int32_t code = nextCode++;
    other->SetFieldData(kCode, theirs.data(), &code);
    FillRandom(theirs.data());
    other->AppendRecord(theirs.data());
    // A walk of the view takes the change in.
    const std::size_t seen = View().size();
    const std::int32_t afterOther = cursor->GetRecordCount();
    cursor->DropFilter(two);
    cursor->DropFilter(filter);
    EXPECT_EQ(afterOther, expectedCount({oracle.get()}));
    EXPECT_EQ(std::size_t(afterOther), seen);
  }
}

// Active filters that one key range answers together (x >= a and x < b as
// two filters) are counted from the index with their bitmaps put off: the
// count, the walk that then builds the bitmaps and the count after a change
// agree with brute force; so do sets that must not be counted so (a filter
// with a second part, other columns, a comparison of several ranges), in an
// ascending and a descending index.
TEST_F(FiltersTest, FiltersOfOneColumnCountedTogetherMatchBruteForce) {
  MakeTable(300, 4242, false);
  const std::vector<std::vector<std::string>> cases = {
      {"Code >= 40", "Code < 90"},
      {"Code > 40", "Code <= 90", "Code >= 55"},
      {"Code >= 90", "Code < 40"},
      {"Code BETWEEN 20 AND 200", "Code > 150"},
      {"Code > 40", "Code <= 90", "Code <> 60"},
      {"Qty >= -2", "Qty < 3"},
      {"Qty > 1", "Qty <= 1"},
      {"Qty <= 4", "Qty = NULL"},
      {"Name >= 'b'", "Name < 'c'"},
      {"Code >= 40 AND Qty > 0", "Code < 90"},
      {"Code < 90", "Code >= 40 AND Qty > 0"},
      {"Code >= 40", "Qty < 2"},
  };
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  for (const std::vector<std::string>& texts : cases) {
    std::string all;
    for (const std::string& t : texts)
      all += (all.empty() ? "" : " | ") + t;
    SCOPED_TRACE(all);
    SelectOrder(0);
    std::vector<TExpTreePtr> oracles;
    std::vector<TExpToken*> trees;
    std::vector<TFilter*> filters;
    for (const std::string& t : texts) {
      oracles.emplace_back(cursor->PrepareFilterText(t, false, false));
      trees.push_back(oracles.back().get());
      filters.push_back(cursor->AddFilter(nullptr, t, nullptr, nullptr, {}));
    }
    const std::vector<std::int32_t> expected = Expected(trees, Unfiltered(0));
    for (TFilter* f : filters)
      cursor->ActivateFilter(f);
    EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(expected.size()));
    EXPECT_EQ(View(), expected);
    EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(expected.size()));
    // One filter going and coming back: counted together again, then a
    // record appended and one changed under them.
    cursor->DeactivateFilter(filters.back());
    cursor->ActivateFilter(filters.back());
    EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(expected.size()));
    Append();
    cursor->SetToBegin();
    if (cursor->GetNextRecord(record.data()) == 0) {
      cursor->GetCurRecord(record.data(), true);
      FillRandom(record.data());
      cursor->ModifyRecord(record.data());
    }
    for (TFilter* f : filters)
      cursor->DeactivateFilter(f);
    const std::vector<std::int32_t> changed = Expected(trees, Unfiltered(0));
    for (TFilter* f : filters)
      cursor->ActivateFilter(f);
    EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(changed.size()));
    EXPECT_EQ(View(), changed);
    for (TFilter* f : filters)
      cursor->DropFilter(f);
  }
}

TEST_F(FiltersTest, TheErrorTextsAndTheFilterList) {
  MakeTable(20, 5);
  auto messageOf = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const EKESTROEngineError& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(messageOf([&] { cursor->AddFilter(nullptr, "Qty +", nullptr, nullptr, {}); }),
            "KESTRO Engine Error # 10051 Filter error for the table 'Items' - Missing expression in filter expression "
            "at line 1, column 6");
  EXPECT_NE(messageOf([&] {
              cursor->AddFilter(nullptr, "Qty + 1", nullptr, nullptr, {});
            }).find("Filter error for the table 'Items' - filter expression must be a boolean expression at line"),
            std::string::npos);
  EXPECT_NE(messageOf([&] { cursor->AddFilter(nullptr, "Nothing = 1", nullptr, nullptr, {}); }).find("# 10051 "),
            std::string::npos);
  EXPECT_NE(messageOf([&] {
              cursor->AddFilter(nullptr, {}, nullptr, nullptr, {});
            }).find("Filter error for the table 'Items' - invalid filter specified"),
            std::string::npos);
  // Activating all filters of a cursor without any leaves every record.
  cursor->ActivateFilter(nullptr);
  EXPECT_EQ(View().size(), 20u);
  TFilter* first = cursor->AddFilter(nullptr, "Qty > 0", nullptr, nullptr, {});
  cursor->DropFilter(first);
  EXPECT_EQ(messageOf([&] { cursor->DropFilter(first); }),
            "KESTRO Engine Error # 10050 Invalid filter handle specified for the table 'Items'");
  EXPECT_EQ(EngineErrorOf([&] { cursor->ActivateFilter(first); }), KESTRO_NOSUCHFILTER);
  // Non-dependent filters go before every dependent one.
  TFilterOptions dependent;
  dependent.Dependent = true;
  TFilter* d = cursor->AddFilter(nullptr, "Qty > 0", nullptr, nullptr, dependent);
  TFilter* n = cursor->AddFilter(nullptr, "Qty < 3", nullptr, nullptr, {});
  EXPECT_EQ(cursor->FilterAt(0), n);
  EXPECT_EQ(cursor->FilterAt(1), d);
  for (int i = 2; i < 64; ++i)
    cursor->AddFilter(nullptr, "Qty = 1", nullptr, nullptr, {});
  EXPECT_EQ(messageOf([&] { cursor->AddFilter(nullptr, "Qty = 1", nullptr, nullptr, {}); }),
            "KESTRO Engine Error # 9482 Too many filters defined for the table 'Items'");
  cursor->DropFilter(nullptr);
  EXPECT_EQ(cursor->FilterCount(), 0u);
}

TEST_F(FiltersTest, GradesOfConditions) {
  MakeTable(200, 11);
  struct TCase {
    const char* Text;
    std::uint8_t Level;
  };
  const TCase cases[] = {
      {"Qty = 1", 2},
      {"1 = Qty", 2},  // standing alone it is turned round
      {"Note = 'a'", 0},
      {"Qty = 1 AND Num = 2", 1},
      {"Qty = 1 OR Num = 2", 0},
      {"Qty = 1 OR Name = 'A'", 2},
      {"NOT (Qty = 1)", 1},
      {"Name = 'AB*'", 2},
      {"Name <> 'AB*'", 1},
      {"Qty IN (1, 2)", 2},
      {"Qty BETWEEN 1 AND 2", 2},
      {"Name LIKE '%A'", 0},
      {"UPPER(Name) = 'AB'", 0},  // only ignoring case may it use an index
      {"1 = 1", 2},
      {"TEXTSEARCH('ab' IN Note)", 0},  // Note is not text-indexed
      {"Name = 'A' AND 2 = Qty", 1},    // under AND it stays as written, unoptimised
  };
  for (const TCase& c : cases) {
    TFilterOptions options;
    options.EstimateCosts = false;
    TFilter* filter = cursor->AddFilter(nullptr, c.Text, nullptr, nullptr, options);
    EXPECT_EQ(filter->OptimizeLevel, c.Level) << c.Text;
    cursor->DropFilter(filter);
  }
  // Estimates count the index entries; the AND puts the cheap operand first.
  TFilter* f = cursor->AddFilter(nullptr, "Note = 'a' AND Qty = 3", nullptr, nullptr, {});
  TExpTreePtr oracle(cursor->PrepareFilterText("Qty = 3", false, false));
  const std::int32_t withQty3 = std::int32_t(Expected({oracle.get()}, Unfiltered(0)).size());
  EXPECT_TRUE(f->Reordered);
  EXPECT_EQ(f->Expression->Left->EstimatedRecords, withQty3);
  // A BETWEEN is estimated by the one range its bounds share, not by the
  // larger of its two halves (the index runs against the values here).
  TFilter* between = cursor->AddFilter(nullptr, "Qty BETWEEN -1 AND 2", nullptr, nullptr, {});
  TExpTreePtr inRange(cursor->PrepareFilterText("Qty BETWEEN -1 AND 2", false, false));
  EXPECT_EQ(between->Expression->EstimatedRecords,
            std::int32_t(Expected({inRange.get()}, Unfiltered(0)).size()));
  EXPECT_EQ(CombineAndOptimizeLevels(0, 2), 1);
  EXPECT_EQ(CombineOrOptimizeLevels(1, 2), 1);
  EXPECT_EQ(CombineOrOptimizeLevels(0, 2), 0);
}

TEST_F(FiltersTest, IndexedConditionsReadNoRecords) {
  MakeTable(1500, 3);
  cursor->CloseCursor(true);
  TCountingLayer counting(OSFileLayer(), ".dat");
  TScopedOSFileLayer scope(counting);
  cursor = Cursor("Items");
  cursor->OpenCursor();
  const char* const indexed[] = {"Qty = 2",
                                 "Name > 'B' AND Price <= 2.5",
                                 "Day BETWEEN '2024-04-26' AND '2024-04-28'",
                                 "Qty IN (1, 3) OR Name = 'AB*'",
                                 "NOT (Qty = 2)",
                                 "Qty <> 1"};
  for (const char* text : indexed) {
    TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr, {});
    const int before = counting.Reads;
    cursor->ActivateFilter(filter);
    // Only the record the cursor then stands on is read.
    EXPECT_LE(counting.Reads - before, 1) << text;
    cursor->DropFilter(filter);
  }
  TFilter* scanned = cursor->AddFilter(nullptr, "Note = 'ab'", nullptr, nullptr, {});
  const int before = counting.Reads;
  cursor->ActivateFilter(scanned);
  EXPECT_GT(counting.Reads - before, 5);
  cursor->CloseCursor(true);
}

// Judging records for a filter leaves the cache's recently-used order as it
// was: a build over many candidates does not push out the records in use.
TEST_F(FiltersTest, JudgingRecordsKeepsTheCachesOrder) {
  MakeTable(120, 7);
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  const TDataFile& file = cursor->DataFile();
  auto order = [&] {
    std::vector<std::int32_t> numbers;
    for (std::size_t i = 0; i < file.BufferCount(); ++i)
      numbers.push_back(file.RecentAt(i)->Number);
    return numbers;
  };
  const std::vector<std::int32_t> before = order();
  ASSERT_EQ(before.size(), 120u);  // every record cached: the judging only hits
  TFilter* filter = cursor->AddFilter(nullptr, "Note = 'ab' OR Num = 3", nullptr, nullptr, {});
  cursor->ActivateFilter(filter);
  EXPECT_EQ(order(), before);
  EXPECT_FALSE(file.KeepOrder());
  EXPECT_GT(cursor->GetRecordCount(), 0);
  cursor->DropFilter(filter);
  // Reads outside a filter's judging still move their record to the front.
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_NE(order(), before);
}

// The records a filter judges are read as its bitmap lies: the few an
// indexed condition left are read one by one, not in the runs the cursor's
// index would read ahead from where it stands.
TEST_F(FiltersTest, ASparseBitmapReadsItsRecordsOneByOne) {
  MakeTable(1500, 5);
  cursor->CloseCursor(true);
  cursor = Cursor("Items");
  cursor->OpenCursor();
  // On the first record of the primary index: every record is next to the
  // one before in that order.
  cursor->SetToBegin();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  TFilter* filter = cursor->AddFilter(nullptr, "Qty = 2 AND Note = 'ab'", nullptr, nullptr, {});
  const std::uint64_t before = cursor->DataFile().BytesRead();
  cursor->ActivateFilter(filter);
  const std::uint64_t read = cursor->DataFile().BytesRead() - before;
  cursor->DropFilter(filter);
  // About one record in eleven has Qty 2: reading runs would read about
  // the whole file.
  EXPECT_GT(read, 0u);
  EXPECT_LT(read, std::uint64_t(cursor->DataFile().GetFileSize()) / 4);
  cursor->CloseCursor(true);
}

// A filter dropped unsettled leaves the view as it was until a new filter
// or SettleFilters: a new indexed filter then reads no record, and settling
// shows every live record, deleted ones left out, in physical order too.
TEST_F(FiltersTest, AFilterDroppedUnsettledIsReplacedOrSettled) {
  MakeTable(400, 23);
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    cursor->DeleteRecord(record.data());
  }
  for (const std::uint8_t order : {std::uint8_t(kPhysicalOrderIndex), std::uint8_t(1)}) {
    SCOPED_TRACE(int(order));
    const std::vector<std::int32_t> all = Unfiltered(order);
    ASSERT_EQ(all.size(), 370u);
    TFilter* first = cursor->AddFilter(nullptr, "Qty = 2", nullptr, nullptr, {});
    cursor->ActivateFilter(first);
    cursor->DropFilterUnsettled(first);
    EXPECT_EQ(cursor->FilterCount(), 0u);
    const char* const text = "Qty = 3";
    TExpTreePtr oracle(cursor->PrepareFilterText(text, false, false));
    TFilter* second = cursor->AddFilter(nullptr, text, nullptr, nullptr, {});
    const std::uint64_t before = cursor->DataFile().BytesRead();
    cursor->ActivateFilter(second);
    EXPECT_LT(cursor->DataFile().BytesRead() - before, std::uint64_t(cursor->DataFile().GetFileSize()) / 4);
    const std::vector<std::int32_t> seen = View();
    EXPECT_EQ(seen, Expected({oracle.get()}, all));
    EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(seen.size()));
    cursor->DropFilterUnsettled(second);
    cursor->SettleFilters();
    EXPECT_EQ(View(), all);
    EXPECT_EQ(cursor->GetRecordCount(), 370);
    // A second settling and dropping nothing change nothing.
    cursor->SettleFilters();
    cursor->DropFilterUnsettled(nullptr);
    EXPECT_EQ(View(), all);
    EXPECT_EQ(EngineErrorOf([&] { cursor->DropFilterUnsettled(first); }), KESTRO_NOSUCHFILTER);
  }
  cursor->CloseCursor(true);
}

// A filter switched on places the cursor only when the position is next
// used, so a count costs no walk: whatever comes first after the count (a
// read, a step, the record number, an edit) must find the cursor on the
// nearest record the filter shows, and an edit begun before the switch on a
// record it hides must no longer apply. A dependent filter switched on after
// the count is judged on what the first one shows.
TEST_F(FiltersTest, TheFirstUseAfterAFilterSwitchFindsTheNearestVisibleRecord) {
  MakeTable(300, 4242);
  struct TCase {
    const char* Text;
    std::int32_t FailingQty;  // a Qty the filter hides
  };
  const TCase cases[] = {{"Qty > 0", -3}, {"Qty BETWEEN 1 AND 3", 0}, {"Qty = 2 AND Name >= 'B'", 5}};
  enum TFirstUse { kRead, kStep, kRecNo, kEdit, kStaleEdit, kDependent };
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  int run = 0;
  for (const std::uint8_t order : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(kPhysicalOrderIndex)}) {
    for (const TCase& c : cases) {
      for (const TFirstUse use : {kRead, kStep, kRecNo, kEdit, kStaleEdit, kDependent}) {
        SCOPED_TRACE(std::string(c.Text) + " order " + std::to_string(order) + " use " + std::to_string(use));
        TExpTreePtr oracle(cursor->PrepareFilterText(c.Text, false, false));
        const std::vector<std::int32_t> all = Unfiltered(order);
        const std::vector<std::int32_t> shown = Expected({oracle.get()}, all);
        ASSERT_GE(shown.size(), 2u);
        // Start on a hidden record with a shown one after it, a different one each run.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < all.size() && all[i] != shown[shown.size() - 2]; ++i) {
          if (std::find(shown.begin(), shown.end(), all[i]) == shown.end())
            starts.push_back(i);
        }
        ASSERT_FALSE(starts.empty());
        const std::size_t start = starts[std::size_t(run++ * 7) % starts.size()];
        cursor->SetToBegin();
        for (std::size_t i = 0; i <= start; ++i)
          ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
        ASSERT_EQ(CodeOf(record.data()), all[start]);
        if (use == kStaleEdit) {
          ASSERT_EQ(cursor->GetCurRecord(record.data(), true), 0);
        }
        TFilter* filter = cursor->AddFilter(nullptr, c.Text, nullptr, nullptr, {});
        cursor->ActivateFilter(filter);
        EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(shown.size()));
        const std::size_t nearest = std::size_t(
            std::find_if(shown.begin(), shown.end(),
                         [&](std::int32_t code) {
                           return std::find(all.begin() + std::ptrdiff_t(start), all.end(), code) != all.end();
                         }) -
            shown.begin());
        std::int32_t edited = 0;
        switch (use) {
          case kRead:
            ASSERT_EQ(cursor->GetCurRecord(record.data()), 0);
            EXPECT_EQ(CodeOf(record.data()), shown[nearest]);
            break;
          case kStep:
            ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
            EXPECT_EQ(CodeOf(record.data()), shown[nearest + 1]);
            break;
          case kRecNo:
            // The number counts index entries, hidden ones too.
            EXPECT_EQ(cursor->GetRecNo(),
                      order == kPhysicalOrderIndex
                          ? 0
                          : std::int32_t(std::find(all.begin(), all.end(), shown[nearest]) - all.begin()) + 1);
            EXPECT_FALSE(cursor->Bof() || cursor->Eof());
            break;
          case kEdit:
          case kStaleEdit:
            if (use == kStaleEdit) {
              // The record whose edit began is out of view: the cursor left it.
              EXPECT_EQ(EngineErrorOf([&] { cursor->ModifyRecord(record.data()); }), KESTRO_KEYORRECDELETED);
              cursor->CancelRecord();
            }
            ASSERT_EQ(cursor->GetCurRecord(record.data(), true), 0);
            edited = CodeOf(record.data());
            EXPECT_EQ(edited, shown[nearest]);
            cursor->SetFieldData(kQty, record.data(), &c.FailingQty);
            cursor->ModifyRecord(record.data());
            break;
          case kDependent: {
            const char* const text = "Name >= 'B' OR Num = 3";
            TExpTreePtr second(cursor->PrepareFilterText(text, false, false));
            TFilterOptions options;
            options.Dependent = true;
            TFilter* two = cursor->AddFilter(nullptr, text, nullptr, nullptr, options);
            cursor->ActivateFilter(two);
            const std::vector<std::int32_t> both = Expected({oracle.get(), second.get()}, all);
            EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(both.size()));
            EXPECT_EQ(View(), both);
            cursor->DropFilter(two);
            break;
          }
        }
        std::vector<std::int32_t> left = shown;
        left.erase(std::remove(left.begin(), left.end(), edited), left.end());
        EXPECT_EQ(View(), left);
        EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(left.size()));
        cursor->DropFilter(filter);
      }
    }
  }
}

TEST_F(FiltersTest, LocateOnUnindexedFieldsScans) {
  MakeTable(300, 17);
  std::vector<std::uint8_t> values = cursor->NewRecordBuffer(), found = cursor->NewRecordBuffer();
  const std::vector<std::int32_t> order = Unfiltered(1);  // by name
  for (int round = 0; round < 40; ++round) {
    const std::string note = RandomText(2);
    const std::int32_t num = std::int32_t(random() % 7);
    const bool caseInsensitive = random() % 2;
    const std::uint16_t partial = random() % 2 ? 1 : 0;
    cursor->ClearRecordBuffer(values.data());
    cursor->SetFieldData(kNum, values.data(), &num);
    cursor->SetFieldData(kNote, values.data(), note.c_str());
    const std::int16_t fields[] = {kNum, kNote};
    // Brute force: the first record in the cursor's order that matches.
    std::int32_t expected = 0;
    for (std::int32_t code : order) {
      const std::uint8_t* r = records[code].data();
      std::int32_t n = -1;
      char text[8] = {};
      if (cursor->GetFieldData(kNum, r, &n) || n != num || cursor->GetFieldData(kNote, r, text))
        continue;
      std::string a = text, b = note;
      if (partial) {
        a = a.substr(0, partial);
        b = b.substr(0, partial);
      }
      if (caseInsensitive) {
        for (char& ch : a)
          ch = char(std::toupper(ch));
        for (char& ch : b)
          ch = char(std::toupper(ch));
      }
      if (a == b) {
        expected = code;
        break;
      }
    }
    // Stand somewhere first: a miss must come back here.
    cursor->SetToBegin();
    std::vector<std::uint8_t> start = cursor->NewRecordBuffer();
    for (int i = 0, n = 1 + int(random() % 50); i < n; ++i)
      cursor->GetNextRecord(start.data());
    const std::int32_t before = CodeOf(start.data());
    const bool ok = cursor->Locate(2, fields, found.data(), partial, caseInsensitive, values.data());
    SCOPED_TRACE(note + " " + std::to_string(num));
    EXPECT_EQ(ok, expected != 0);
    EXPECT_EQ(cursor->FilterCount(), 0u);
    EXPECT_EQ(cursor->GetRecordCount(), 300);
    std::vector<std::uint8_t> current = cursor->NewRecordBuffer();
    cursor->GetCurRecord(current.data());
    if (ok) {
      EXPECT_EQ(CodeOf(found.data()), expected);
      EXPECT_EQ(CodeOf(current.data()), expected);
    } else {
      EXPECT_EQ(CodeOf(current.data()), before);
    }
  }
}

TEST_F(FiltersTest, StrictChangeDetectionShowsAnotherProcessesAppend) {
  MakeTable(50, 23, false);
  session->SetStrictChangeDetection(true);
  TFilter* filter = cursor->AddFilter(nullptr, "Num = 77", nullptr, nullptr, {});
  cursor->ActivateFilter(filter);
  EXPECT_EQ(View().size(), 0u);
  const std::string path = db.Path();
  qv7test::TChildProcess child([path]() -> char {
    try {
      TDataEngine& engine = qv7test::ChildEngine(false);
      TDataSession* s = engine.CreateSession();
      TDataDirectory* d = s->OpenDataDirectory("Company", path, false);
      auto other = std::make_unique<TDataCursor>(*d);
      other->SetTableName("Items");
      other->OpenCursor();
      std::vector<std::uint8_t> record = other->NewRecordBuffer();
      other->InitRecord(record.data());
      const std::int32_t code = 5000, num = 77;
      other->SetFieldData(kCode, record.data(), &code);
      other->SetFieldData(kNum, record.data(), &num);
      other->AppendRecord(record.data());
      other->CloseCursor(true);
      return 'A';
    } catch (const std::exception&) {
      return 'E';
    }
  });
  ASSERT_EQ(child.Answer(), 'A');
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(CodeOf(record.data()), 5000);
  EXPECT_EQ(cursor->GetRecordCount(), 1);
}

}  // namespace
}  // namespace kestro
