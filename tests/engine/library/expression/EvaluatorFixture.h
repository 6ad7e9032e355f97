// Test fixture of the evaluator tests: a fake table whose columns bind through
// the verifier's resolver and whose record is read through the column
// callback, compiling a text the way a cursor or statement does (parse,
// verify, optionally prepare), and a one-line rendering of a node's value so
// a table of cases can state type and value together:
//   NULL  true  int 42  big 3  float 3.5  bcd 12.34  str 'abc'  memo 'x'
//   date 2024-02-29  time 13:05:07.5  ts 2024-02-29 13:05:07.5  word 7  i16 -2
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionServices.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/NumberText.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/ValueText.h"

namespace kestro::test {

constexpr TParseOptions kFilterOptions = poPredicates;
constexpr TParseOptions kSqlOptions =
    poAggregates | poStar | poPredicates | poParameters | poSubSelects | poQualifiedNames;

struct TFakeColumn {
  std::string Name;
  std::uint8_t Type = dtNone;
  std::uint8_t SubType = stNone;
  std::int32_t Size = 0;  // DataSize of the bound node
  std::uint8_t Scale = 0;
  std::vector<std::uint8_t> Value;
  bool IsNull = false;
};

// A table of named columns holding one record. Column nodes bind to it by
// name (ignoring case); the column callback copies the record's bytes.
class TFakeTable {
public:
  std::string Name = "Customer";
  std::vector<TFakeColumn> Columns;
  int Reads = 0;

  TFakeColumn& Add(std::string name, std::uint8_t type, std::int32_t size, const void* value, std::size_t bytes,
                   std::uint8_t subType = stNone, std::uint8_t scale = 0) {
    TFakeColumn column;
    column.Name = std::move(name);
    column.Type = type;
    column.SubType = subType;
    column.Size = size;
    column.Scale = scale;
    const auto* p = static_cast<const std::uint8_t*>(value);
    column.Value.assign(p, p + bytes);
    Columns.push_back(std::move(column));
    return Columns.back();
  }
  template <typename T>
  TFakeColumn& AddValue(std::string name, std::uint8_t type, T value, std::uint8_t subType = stNone) {
    return Add(std::move(name), type, static_cast<std::int32_t>(sizeof(T)), &value, sizeof(T), subType);
  }
  TFakeColumn& AddText(std::string name, std::string_view text, std::int32_t size, std::uint8_t type = dtString,
                       std::uint8_t subType = stNone) {
    std::string bytes(text);
    bytes.push_back('\0');
    return Add(std::move(name), type, size, bytes.data(), bytes.size(), subType);
  }
  TFakeColumn& AddBcd(std::string name, TCurrency value, std::uint8_t scale) {
    std::uint8_t bcd[kBcdSize] = {};
    EXPECT_TRUE(CurrencyToBcd(scale, bcd, value));
    return Add(std::move(name), dtBCD, kBCDValueSize, bcd, sizeof bcd, stNone, scale);
  }
  TFakeColumn& AddNull(std::string name, std::uint8_t type, std::int32_t size, std::uint8_t subType = stNone) {
    TFakeColumn& column = Add(std::move(name), type, size, nullptr, 0, subType);
    column.IsNull = true;
    return column;
  }
  TFakeColumn* Find(std::string_view name) {
    for (TFakeColumn& column : Columns)
      if (Win1252SameTextNoCase(column.Name, name))
        return &column;
    return nullptr;
  }

  // The verifier's resolver: Data is the table. The node of an IN sub-select
  // (no name, its query set) stands for an Integer result column.
  static bool Resolve(void* data, TExpToken& node) {
    auto* table = static_cast<TFakeTable*>(data);
    if (node.ColumnName.empty() && node.Query) {
      node.DataType = dtInteger;
      node.SetDataSize(kIntegerValueSize);
      return true;
    }
    for (std::size_t i = 0; i < table->Columns.size(); ++i) {
      const TFakeColumn& column = table->Columns[i];
      if (!Win1252SameTextNoCase(column.Name, node.ColumnName))
        continue;
      node.Source = table;
      node.FieldNumber = static_cast<std::int16_t>(i + 1);
      node.DataType = column.Type;
      node.SubType = column.SubType;
      node.SetDataSize(column.Size);
      node.Scale = column.Scale;
      return true;
    }
    return false;
  }

  // The column callback: Context is the table, Record its column list. A NULL
  // value leaves a zeroed buffer, as records hold it; a memo takes its size.
  static void Read(void* context, const void* record, TExpToken& node) {
    auto* table = static_cast<TFakeTable*>(context);
    ++table->Reads;
    const auto& columns = *static_cast<const std::vector<TFakeColumn>*>(record);
    const TFakeColumn* column = nullptr;
    if (node.FieldNumber >= 1 && static_cast<std::size_t>(node.FieldNumber) <= columns.size())
      column = &columns[static_cast<std::size_t>(node.FieldNumber) - 1];
    if (!column) {
      node.IsNull = true;
      return;
    }
    if (column->Type == dtBlob)
      node.SetDataSize(static_cast<std::int32_t>(column->Value.size()));
    std::memset(node.Value(), 0, static_cast<std::size_t>(node.Capacity()));
    if (!column->Value.empty())
      std::memcpy(node.Value(), column->Value.data(), column->Value.size());
    node.IsNull = column->IsNull;
  }
};

// The customer record most cases read.
inline TFakeTable CustomerTable() {
  TFakeTable t;
  t.AddValue<std::int32_t>("CustomerID", dtInteger, 42);
  t.AddValue<double>("Owing", dtFloat, 150.25, stMoney);
  t.AddText("Name", "Harbour Lane", 31);
  t.AddText("City", "Oslo  ", 21);
  t.AddText("Notes", "Call before delivery", 21, dtBlob, stMemo);
  t.AddValue<std::uint16_t>("Active", dtBoolean, 1);
  t.AddValue<std::int16_t>("Qty", dtSmallInt, 7);
  t.AddValue<std::uint16_t>("Units", dtWord, 40000);
  t.AddValue<std::int64_t>("Big", dtLargeInt, 5000000000LL);
  t.AddBcd("Price", 123400, 2);  // 12.34
  t.AddBcd("Rate", 15000, 4);    // 1.5
  std::int32_t day = 0;
  EXPECT_TRUE(TryEncodeDayNumber(2024, 2, 29, day));
  t.AddValue<std::int32_t>("Invoiced", dtDate, day);
  t.AddValue<std::int32_t>("Due", dtTime, 13 * 3600000 + 5 * 60000 + 7500);
  t.AddValue<double>("Stamp", dtTimestamp, static_cast<double>(day) * kMSecsPerDay + 13 * 3600000 + 5 * 60000 + 7500);
  const std::uint8_t code[4] = {1, 2, 3, 4};
  t.Add("Code", dtBytes, 4, code, 4);
  t.AddValue<std::int32_t>("Flags", dtInteger, 65536);
  t.AddValue<std::int32_t>("Zero", dtInteger, 0);
  t.AddValue<std::int32_t>("MinInt", dtInteger, INT32_MIN);
  t.AddValue<std::int64_t>("MinBig", dtLargeInt, INT64_MIN);
  t.AddValue<double>("Huge", dtFloat, 1e300);
  t.AddText("Blank", "   ", 11);
  t.AddText("Empty", "", 11);
  t.AddValue<std::uint16_t>("Odd", dtBoolean, 2);  // true, stored as 2
  // 0.4 ms before midnight: whole milliseconds make it the next day.
  t.AddValue<double>("LateStamp", dtTimestamp, static_cast<double>(day) * kMSecsPerDay + 86399999.6);
  t.AddNull("NullInt", dtInteger, 4);
  t.AddNull("NullStr", dtString, 21);
  t.AddNull("NullBool", dtBoolean, 2);
  t.AddNull("NullDate", dtDate, 4);
  t.AddNull("NullFloat", dtFloat, 8);
  return t;
}

// Parses and verifies Text against Table as a cursor (filter) or statement
// (SQL) does; with Prepare also runs tree preparation, folding through the
// evaluator. Failures raise as the engine raises them.
inline TExpTreePtr Compile(std::string_view text, TFakeTable& table, bool sql = true, bool makeComparisons = false,
                           bool prepare = false) {
  TExpressionParser parser(nullptr);
  parser.ErrorCode = sql ? 11949 : 10051;
  parser.TableName = table.Name;
  parser.Context = sql ? "SELECT SQL statement" : "filter expression";
  parser.SetText(text);
  parser.NextToken();
  TExpTreePtr tree(parser.ParseExpression(sql ? kSqlOptions : kFilterOptions));
  if (!parser.IsTokenType(ttEnd))
    parser.RaiseInvalidExpression();
  TExpressionVerifier verifier(nullptr);
  verifier.ErrorCode = parser.ErrorCode;
  verifier.TableName = parser.TableName;
  verifier.Context = parser.Context;
  verifier.SetColumnResolver(&table, &TFakeTable::Resolve);
  verifier.Verify(tree.get(), makeComparisons, true);
  if (!prepare)
    return tree;
  TFoldContext fold;
  fold.Evaluate = &EvaluateExpression;
  fold.Owner = &table;
  fold.ColumnCallback = &TFakeTable::Read;
  return TExpTreePtr(PrepareExpressionTree(tree.get(), fold, false, false));
}

inline void EvaluateRecord(TExpToken& root, TFakeTable& table, std::uint32_t locale = 0) {
  EvaluateExpression(root, &table.Columns, &table, &TFakeTable::Read, locale);
}

inline std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// The node's value in the form of the table cases above.
inline std::string Render(const TExpToken& node) {
  if (node.IsNull)
    return "NULL";
  const std::uint8_t* v = node.Value();
  auto load = [v](auto sample) {
    decltype(sample) value;
    std::memcpy(&value, v, sizeof value);
    return value;
  };
  switch (node.DataType) {
    case dtBoolean: {
      const auto word = load(std::uint16_t{});
      return word == 1 ? "true" : word == 0 ? "false" : "bool " + std::to_string(word);
    }
    case dtSmallInt:
      return "i16 " + std::to_string(load(std::int16_t{}));
    case dtWord:
      return "word " + std::to_string(load(std::uint16_t{}));
    case dtInteger:
      return "int " + std::to_string(load(std::int32_t{}));
    case dtLargeInt:
      return "big " + std::to_string(load(std::int64_t{}));
    case dtFloat:
      return "float " + FloatToStrGeneral(load(double{}), '.');
    case dtBCD:
      return "bcd " + CurrToStrGeneral(BcdToCurrency(v), '.');
    case dtDate:
      return "date " + FormatCanonicalDayNumber(load(std::int32_t{}));
    case dtTime:
      return "time " + FormatCanonicalTimeMs(load(std::int32_t{}), true);
    case dtTimestamp: {
      const double stamp = load(double{});
      const auto day = static_cast<std::int32_t>(std::floor(stamp / kMSecsPerDay));
      const auto ms = static_cast<std::int32_t>(stamp - static_cast<double>(day) * kMSecsPerDay);
      return "ts " + FormatCanonicalDayNumber(day) + " " + FormatCanonicalTimeMs(ms, true);
    }
    case dtString:
      return "str " + Quoted(node.StringValue());
    case dtBlob:
      return "memo " + Quoted(node.StringValue());
    case dtBytes:
    case dtVarBytes: {
      std::string hex = "bytes ";
      static const char digits[] = "0123456789ABCDEF";
      for (std::int32_t i = 0; i < node.DataSize(); ++i) {
        hex.push_back(digits[v[i] >> 4]);
        hex.push_back(digits[v[i] & 15]);
      }
      return hex;
    }
    case dtNone:
      return "untyped";
    default:
      return "type " + std::to_string(node.DataType);
  }
}

// Compiles and evaluates Text over Table's record; the rendered root.
inline std::string EvaluateText(std::string_view text, TFakeTable& table, bool prepare = false) {
  TExpTreePtr tree = Compile(text, table, true, false, prepare);
  EvaluateRecord(*tree, table);
  return Render(*tree);
}

// One row of a table of cases: a text and its rendered value.
struct TCase {
  const char* Text;
  const char* Expected;
};

// Evaluates each case over the customer record, as verified and again after
// tree preparation (which folds constants through the evaluator and makes
// prefix compares): both must give the expected value.
template <std::size_t N>
void CheckCases(const TCase (&cases)[N]) {
  TFakeTable table = CustomerTable();
  for (const TCase* c = cases; c != cases + N; ++c) {
    SCOPED_TRACE(c->Text);
    try {
      EXPECT_EQ(EvaluateText(c->Text, table), c->Expected);
      EXPECT_EQ(EvaluateText(c->Text, table, true), c->Expected) << "prepared";
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// Services of a fake engine: a fixed clock, cursor calls answered from
// fields, a custom function table, and a record of what was asked. Installed
// for the life of the object.
class TFakeServices : public TExpressionServices {
public:
  TFakeServices() { previous_ = SetExpressionServices(this); }
  ~TFakeServices() override { SetExpressionServices(previous_); }

  double Now = 0;  // 0: the system clock
  std::vector<TCustomFunctionDef> Functions;
  std::int32_t AutoInc = 0;
  std::int64_t SubQueryCount = 0;
  std::string SourceName = "Orders";

  // What the last calls received.
  std::string SearchColumn, SearchText, SearchValue;
  std::int16_t SearchField = 0;
  void* SearchSource = nullptr;
  void* AutoIncSource = nullptr;
  TDataQuery* SubQuery = nullptr;
  int SubQueryCalls = 0;
  std::string CalledName;
  std::uint8_t CalledResultType = 0;
  std::vector<TCustomFunctionParamDef> CalledParams;
  std::vector<std::uint8_t> CalledBuffer;
  // The hook's answer: bytes, none (false), or an exception.
  std::vector<std::uint8_t> Result;
  bool GiveResult = true;
  bool Throw = false;

  const TCustomFunctionDef* FindFunction(std::string_view name) override {
    for (const TCustomFunctionDef& def : Functions)
      if (Win1252SameTextNoCase(def.Name, name))
        return &def;
    return nullptr;
  }
  bool TextSearch(void* source, std::int16_t field, std::string_view column, std::string_view value,
                  std::string_view search) override {
    Remember(source, field, column, value, search);
    return value.find(search) != std::string_view::npos;
  }
  std::int32_t TextOccurs(void* source, std::int16_t field, std::string_view column, std::string_view value,
                          std::string_view search) override {
    Remember(source, field, column, value, search);
    std::int32_t count = 0;
    for (std::size_t at = value.find(search); !search.empty() && at != std::string_view::npos;
         at = value.find(search, at + search.size()))
      ++count;
    return count;
  }
  std::int32_t LastAutoInc(void* source) override {
    AutoIncSource = source;
    return source ? AutoInc : 0;
  }
  std::string SourceTableName(void* source) override { return source ? SourceName : std::string(); }
  std::int64_t FilterSubQueryResult(TDataQuery* subQuery, TExpToken&) override {
    SubQuery = subQuery;
    ++SubQueryCalls;
    return SubQueryCount;
  }
  bool CallCustomFunction(std::string_view name, std::uint8_t resultType, const std::uint8_t* buffer,
                          const TCustomFunctionParamDef* params, std::uint16_t count,
                          std::vector<std::uint8_t>& result) override {
    CalledName = std::string(name);
    CalledResultType = resultType;
    CalledParams.assign(params, params + count);
    std::size_t size = 0;
    for (std::uint16_t i = 0; i < count; ++i)
      size += params[i].ValueSize + 1u;
    CalledBuffer.assign(buffer, buffer + size);
    if (Throw)
      throw std::runtime_error("hook failed");
    result = Result;
    return GiveResult;
  }
  TDataQuery* CreateSubQuery(TSafeObject*, TDataQuery*) override {
    return reinterpret_cast<TDataQuery*>(&subQueryTag_);
  }
  // Stands in for the SQL engine's parse: the tokens up to the closing parenthesis.
  bool ParseSubQuery(TDataQuery*, TDataQuery*, TExpressionParser& parser) override {
    while (!parser.IsTokenType(')') && !parser.IsTokenType(ttEnd))
      parser.NextToken();
    return true;
  }
  TDataQuery* SubQueryOfParse() { return reinterpret_cast<TDataQuery*>(&subQueryTag_); }
  bool CurrentDateTime(double& now) override {
    if (Now == 0)
      return false;
    now = Now;
    return true;
  }

private:
  void Remember(void* source, std::int16_t field, std::string_view column, std::string_view value,
                std::string_view search) {
    SearchSource = source;
    SearchField = field;
    SearchColumn = std::string(column);
    SearchValue = std::string(value);
    SearchText = std::string(search);
  }
  TExpressionServices* previous_ = nullptr;
  int subQueryTag_ = 0;
};

}  // namespace kestro::test
