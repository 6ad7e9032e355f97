// The random filter cases of the cursor filter tests, over a local or a
// remote cursor: a table of strings, numbers, dates, booleans and NULLs
// under ascending, descending, case-insensitive and compound indexes,
// random filter texts and options, and a brute-force oracle that evaluates
// the prepared tree over each record of the unfiltered view. One per test;
// not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionTree.h"
#include "tests/support/CursorTableFixture.h"

namespace kestro::filters_test {

using qv7test::FieldDef;
using qv7test::IndexDef;
using qv7test::TTableDefs;


constexpr std::int16_t kCode = 1, kName = 2, kQty = 3, kPrice = 4, kDay = 5, kFlag = 6, kNote = 7, kNum = 8;
constexpr std::int32_t kBaseDay = 739000;
// Primary, ByName, ByNameCI, ByQtyDesc, ByPriceDay, ByDay, ByFlag, physical.
const std::uint8_t kOrders[] = {0, 1, 2, 3, 4, 5, 6, 255};
// The index names of kOrders but the last (physical order has none).
inline const char* const kOrderNames[] = {"", "ByName", "ByNameCI", "ByQtyDesc", "ByPriceDay", "ByDay", "ByFlag"};

inline TTableDefs ItemsDefs() {
  TTableDefs defs;
  defs.Fields = {FieldDef(kCode, "Code", dtInteger),   FieldDef(kName, "Name", dtString, 6),
                 FieldDef(kQty, "Qty", dtInteger),     FieldDef(kPrice, "Price", dtFloat),
                 FieldDef(kDay, "Day", dtDate),        FieldDef(kFlag, "Flag", dtBoolean),
                 FieldDef(kNote, "Note", dtString, 6), FieldDef(kNum, "Num", dtInteger)};
  defs.Primary(IndexDef("", {kCode}));
  defs.Secondary(IndexDef("ByName", {kName}, false));
  defs.Secondary(IndexDef("ByNameCI", {kName}, false, {}, true));
  defs.Secondary(IndexDef("ByQtyDesc", {kQty}, false, {1}));
  defs.Secondary(IndexDef("ByPriceDay", {kPrice, kDay}, false, {0, 1}));
  defs.Secondary(IndexDef("ByDay", {kDay}, false));
  defs.Secondary(IndexDef("ByFlag", {kFlag}, false));
  return defs;
}

class TFilterCases {
public:
  virtual ~TFilterCases() = default;

protected:
  // Makes index Order the cursor's active one.
  virtual void SelectOrder(std::uint8_t order) { cursor->SetIndexNumber(order); }

  std::string RandomText(int maxLength) {
    std::string s;
    const int n = 1 + int(random() % std::uint32_t(maxLength));
    for (int c = 0; c < n; ++c)
      s.push_back(char((random() % 2 ? 'a' : 'A') + random() % 3));
    return s;
  }

  void FillRandom(std::uint8_t* record) {
    auto maybe = [&](std::int16_t field, const void* value) {
      cursor->SetFieldData(field, record, random() % 9 == 0 ? nullptr : value);
    };
    const std::string name = RandomText(4), note = RandomText(3);
    const std::int32_t qty = std::int32_t(random() % 11) - 5, num = std::int32_t(random() % 7);
    const double price = double(random() % 8) / 2;
    const std::int32_t day = kBaseDay + std::int32_t(random() % 12);
    const std::uint16_t flag = random() % 2;
    maybe(kName, name.c_str());
    maybe(kQty, &qty);
    maybe(kPrice, &price);
    maybe(kDay, &day);
    maybe(kFlag, &flag);
    maybe(kNote, note.c_str());
    maybe(kNum, &num);
  }

  void Append() {
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->InitRecord(record.data());
    const std::int32_t code = nextCode++;
    cursor->SetFieldData(kCode, record.data(), &code);
    FillRandom(record.data());
    cursor->AppendRecord(record.data());
  }

  std::int32_t CodeOf(const std::uint8_t* record) {
    std::int32_t code = 0;
    cursor->GetFieldData(kCode, record, &code);
    return code;
  }

  // Codes of the view walking forward; the backward walk must mirror it.
  std::vector<std::int32_t> View() {
    std::vector<std::int32_t> forward, backward;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0)
      forward.push_back(CodeOf(record.data()));
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(record.data()) == 0)
      backward.insert(backward.begin(), CodeOf(record.data()));
    EXPECT_EQ(forward, backward);
    return forward;
  }

  // The records of the unfiltered view (in its order) for which every
  // oracle tree holds.
  std::vector<std::int32_t> Expected(const std::vector<TExpToken*>& oracles, const std::vector<std::int32_t>& order) {
    std::vector<std::int32_t> kept;
    std::vector<std::uint8_t> values = cursor->NewRecordBuffer();
    for (std::int32_t code : order) {
      records.at(code);
      bool pass = true;
      for (TExpToken* tree : oracles) {
        EvaluateExpression(*tree, records[code].data(), cursor.get(), &TDataCursor::ResolveFilterValue, 0);
        std::uint16_t word = 0;
        std::memcpy(&word, tree->Value(), 2);
        pass = pass && !tree->IsNull && word != 0;
      }
      if (pass)
        kept.push_back(code);
    }
    return kept;
  }

  // The unfiltered view of index Order (no filter active), with a copy of
  // each record for the oracle.
  std::vector<std::int32_t> Unfiltered(std::uint8_t order) {
    SelectOrder(order);
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      codes.push_back(CodeOf(record.data()));
      records[codes.back()] = record;
    }
    return codes;
  }

  std::string Constant(std::int16_t field) {
    if (random() % 12 == 0)
      return "NULL";
    switch (field) {
      case kName:
      case kNote: {
        std::string s = RandomText(3);
        if (random() % 5 == 0)
          s += "*";
        if (random() % 12 == 0)
          s = "AAAAAAAAB";  // longer than the field
        return "'" + s + "'";
      }
      case kQty:
        return std::to_string(std::int32_t(random() % 13) - 6);
      case kNum:
        return std::to_string(random() % 8);
      case kPrice:
        return std::to_string(random() % 9) + ".5";
      case kDay: {
        // Around the stored days (2024-04-24 to 2024-05-05).
        const int day = 20 + int(random() % 18);
        return day <= 30 ? "'2024-04-" + std::to_string(day) + "'" : "'2024-05-0" + std::to_string(day - 30) + "'";
      }
      default:
        return random() % 2 ? "TRUE" : "FALSE";
    }
  }

  std::string Condition(int depth) {
    static const char* const kNames[] = {"", "Code", "Name", "Qty", "Price", "Day", "Flag", "Note", "Num"};
    static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
    const std::uint32_t pick = random() % (depth > 0 ? 14 : 10);
    const std::int16_t f = std::int16_t(2 + random() % 7);
    const std::string column = kNames[f];
    // Booleans are compared for equality only.
    const std::string op = kOps[random() % (f == kFlag ? 2 : 6)];
    switch (pick) {
      case 0:
      case 1:
      case 2:
        return column + " " + op + " " + Constant(f);
      case 3:
        return Constant(f) + " " + op + " " + column;  // the other way round
      case 4: {
        std::string list = Constant(f);
        for (int i = 0, n = int(random() % 3); i < n; ++i)
          list += ", " + Constant(f);
        return column + (random() % 3 == 0 ? " NOT IN (" : " IN (") + list + ")";
      }
      case 5:
        if (f == kFlag)
          return "Flag = TRUE";
        return column + (random() % 3 == 0 ? " NOT BETWEEN " : " BETWEEN ") + Constant(f) + " AND " + Constant(f);
      case 6:
        return std::string(random() % 2 ? "Name" : "Note") + (random() % 4 == 0 ? " NOT LIKE '" : " LIKE '") +
               RandomText(2) + "%'";
      case 7:
        return std::string(random() % 2 ? "UPPER(Name) " : "LOWER(Name) ") + op + " '" + RandomText(2) + "'";
      case 8:
        return random() % 2 ? "Flag" : "NOT Flag";
      case 9:
        if (random() % 3 == 0)
          return "TEXTSEARCH('" + RandomText(2) + "' IN Note)";
        return random() % 2 ? "1 = 1" : "2 < 1";
      case 10:
      case 11:
        return "(" + Condition(depth - 1) + (pick == 10 ? ") AND (" : ") OR (") + Condition(depth - 1) + ")";
      case 12:
        return "NOT (" + Condition(depth - 1) + ")";
      default:
        return "(" + Condition(depth - 1) + ") AND (" + Condition(depth - 1) + ") AND (" + Condition(depth - 1) + ")";
    }
  }

  TFilterOptions RandomOptions() {
    TFilterOptions options;
    options.CaseInsensitive = random() % 3 == 0;
    options.NoPartialCompare = random() % 4 == 0;
    return options;
  }

  std::mt19937 random;
  std::int32_t nextCode = 1;
  std::unique_ptr<TDataCursor> cursor;
  std::map<std::int32_t, std::vector<std::uint8_t>> records;

  // Random filters, one at a time, in a random one of Orders: the view and
  // its count are what the oracle keeps of the unfiltered view.
  void RandomFilterRounds(int rounds, const std::vector<std::uint8_t>& orders,
                          const std::function<void(int round)>& beforeRound = {}) {
  for (int round = 0; round < rounds; ++round) {
    // Every other round the visible set is small enough for the key list.
    if (beforeRound)
      beforeRound(round);
    const std::string text = Condition(2);
    const TFilterOptions options = RandomOptions();
    TFilter* filter = cursor->AddFilter(nullptr, text, nullptr, nullptr, options);
    TExpTreePtr oracle(cursor->PrepareFilterText(text, options.CaseInsensitive, options.NoPartialCompare));
    const std::uint8_t order = orders[random() % orders.size()];
    SelectOrder(order);
    const std::vector<std::int32_t> expected = Expected({oracle.get()}, Unfiltered(order));
    cursor->ActivateFilter(filter);
    SCOPED_TRACE(text + " in order " + std::to_string(order));
    EXPECT_EQ(View(), expected);
    EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(expected.size()));
    cursor->DropFilter(filter);
  }
  EXPECT_EQ(cursor->FilterCount(), 0u);
  }

  // Two random filters (the second dependent) under a range on Qty; then the
  // dependent one alone.
  void RandomRangedFilterRounds(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const std::string first = Condition(1), second = Condition(1);
    TFilterOptions dependent;
    dependent.Dependent = true;
    TFilter* a = cursor->AddFilter(nullptr, first, nullptr, nullptr, {});
    TFilter* b = cursor->AddFilter(nullptr, second, nullptr, nullptr, dependent);
    EXPECT_EQ(cursor->FilterAt(1), b);
    TExpTreePtr oa(cursor->PrepareFilterText(first, false, false));
    TExpTreePtr ob(cursor->PrepareFilterText(second, false, false));
    SCOPED_TRACE(first + " | " + second);
    // A range on Qty (descending index) between two values.
    SelectOrder(3);
    std::vector<std::uint8_t> low = cursor->NewRecordBuffer(), high = cursor->NewRecordBuffer();
    const std::int32_t from = std::int32_t(random() % 5), to = from - std::int32_t(random() % 6);
    cursor->SetFieldData(kQty, low.data(), &from);
    cursor->SetFieldData(kQty, high.data(), &to);
    cursor->SetRange(false, low.data(), 1, high.data(), 1);
    const std::vector<std::int32_t> inRange = [&] {
      std::vector<std::int32_t> codes;
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->SetToBegin();
      while (cursor->GetNextRecord(record.data()) == 0) {
        codes.push_back(CodeOf(record.data()));
        records[codes.back()] = record;
      }
      return codes;
    }();
    cursor->ActivateFilter(nullptr);
    EXPECT_EQ(View(), Expected({oa.get(), ob.get()}, inRange));
    EXPECT_LE(cursor->GetRecordCount(), std::int32_t(inRange.size()));
    // The dependent filter alone, once the one before it is gone.
    cursor->DeactivateFilter(a);
    EXPECT_EQ(View(), Expected({ob.get()}, inRange));
    cursor->ResetRange();
    SelectOrder(0);
    cursor->DropFilter(nullptr);
  }
  }
};

// The current row of an outer query, as its column callback hands it out.
inline std::int32_t outerQty = 0;
inline void OuterColumn(void*, const void*, TExpToken& column) {
  column.IsNull = false;
  column.SetDataSize(4);
  std::memcpy(column.Value(), &outerQty, 4);
}

// Qty = <a constant made from an outer query's column>, holding outerQty.
inline TExpToken* OuterQtyTree(TExpToken* origin) {
  auto* tree = new TExpToken();
  tree->Kind = ekBinary;
  tree->Operator = opEqual;
  tree->DataType = dtBoolean;
  tree->SetDataSize(2);
  tree->Left = new TExpToken();
  tree->Left->Kind = ekColumn;
  tree->Left->ColumnName = "Qty";
  tree->Left->FieldNumber = kQty;
  tree->Left->DataType = dtInteger;
  tree->Left->SetDataSize(4);
  tree->Right = new TExpToken();
  tree->Right->Kind = ekConstant;
  tree->Right->DataType = dtInteger;
  tree->Right->SetDataSize(4);
  tree->Right->Origin = origin;
  tree->Left->Parent = tree->Right->Parent = tree;
  std::memcpy(tree->Right->Value(), &outerQty, 4);
  return tree;
}

}  // namespace kestro::filters_test
