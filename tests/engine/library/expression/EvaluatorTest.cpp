// The evaluator's operators and predicates over a fake customer record: the
// dialect's NULL rules, comparisons of every type pair, logic on stored words,
// arithmetic with wrapping, NULL and zero divisors, LIKE, IN, BETWEEN, the
// prefix compare of prepared trees, and the walk itself (long chains, errors,
// the sub-select call).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/library/text/LocaleCollation.h"
#include "tests/engine/library/expression/EvaluatorFixture.h"

namespace kestro {
namespace {

using test::Compile;
using test::EvaluateRecord;
using test::EvaluateText;
using test::Render;
using test::TCase;
using test::TFakeServices;
using test::TFakeTable;

const TCase kNullRules[] = {
    // = and <> decide NULL first: NULL = NULL holds, x = NULL is x IS NULL.
    {"NullInt = NULL", "true"},
    {"NullInt IS NULL", "true"},
    {"CustomerID = NULL", "false"},
    {"CustomerID IS NULL", "false"},
    {"CustomerID <> NULL", "true"},
    {"NullInt <> NULL", "false"},
    {"NullInt IS NOT NULL", "false"},
    {"NullInt = 1", "false"},
    {"NullInt <> 1", "true"},
    {"NullInt = NullFloat", "true"},
    // Ordering with a NULL is false, except >= and <= of two NULLs.
    {"NullInt > 1", "false"},
    {"NullInt < 1", "false"},
    {"NullInt >= 1", "false"},
    {"NullInt <= 1", "false"},
    {"NullInt >= NULL", "true"},
    {"NullInt <= NULL", "true"},
    {"NullInt > NULL", "false"},
    {"1 >= NullInt", "false"},
    // A string on the left compares its stored text, NULL or not.
    {"NullStr < 'A'", "true"},
    {"NullStr = 'A'", "false"},
    {"NullStr >= NULL", "true"},
    {"'A' > NullStr", "true"},
    // The literal '' is NULL.
    {"NullStr = ''", "true"},
    {"Name = ''", "false"},
    {"Empty = ''", "false"},
    // Arithmetic with NULL is NULL.
    {"NullInt + 1", "NULL"},
    {"2 * NullFloat", "NULL"},
    {"NullDate + 1", "NULL"},
    {"-NullInt", "NULL"},
    // Logic reads stored words: a NULL boolean column holds 0.
    {"NOT NullBool", "true"},
    {"NullBool OR Active", "true"},
    {"NullBool AND Active", "false"},
    {"NOT (NullInt > 1)", "true"},
};

TEST(EvaluatorTest, NullRules) { test::CheckCases(kNullRules); }

const TCase kComparisons[] = {
    {"CustomerID = 42", "true"},
    {"CustomerID <> 42", "false"},
    {"CustomerID > 41.5", "true"},
    {"41.5 < CustomerID", "true"},
    {"Qty = 7", "true"},
    {"Units > Qty", "true"},
    {"Units = 40000", "true"},
    {"Big > CustomerID", "true"},
    {"Big = 5000000000", "true"},
    {"Owing >= 150.25", "true"},
    {"Owing < 150", "false"},
    {"Price > 12.33", "true"},
    {"Price < 13", "true"},
    {"Price > Rate", "true"},
    {"Price = Price", "true"},
    {"Rate = 1.5", "true"},
    {"Active = TRUE", "true"},
    {"Active = 1", "true"},
    {"Active <> 0", "true"},
    {"Odd = TRUE", "true"},
    {"Invoiced = '2024-02-29'", "true"},
    {"Invoiced > '2024-02-28'", "true"},
    {"Invoiced < Stamp", "true"},
    {"Stamp > Invoiced", "true"},
    {"Stamp = Stamp", "true"},
    {"Due > '12:00'", "true"},
    {"Due < '13:05:07.5'", "false"},
    {"Code = Code", "true"},
    // Strings: case and trailing blanks count, the locale orders.
    {"'abc' = 'ABC'", "false"},
    {"'abc' < 'abd'", "true"},
    {"'abc ' = 'abc'", "false"},
    {"City = 'Oslo'", "false"},
    {"City = 'Oslo  '", "true"},
    {"Name > 'Harbour'", "true"},
    {"Notes = 'Call before delivery'", "true"},
    {"Name <> Notes", "true"},
};

TEST(EvaluatorTest, Comparisons) { test::CheckCases(kComparisons); }

const TCase kArithmetic[] = {
    {"7 / 2", "float 3.5"},
    {"7 MOD 2", "int 1"},
    {"-7 MOD 2", "int -1"},
    {"7 MOD -2", "int 1"},
    {"1 / 0", "NULL"},
    {"1 MOD 0", "NULL"},
    {"Owing / 0", "NULL"},
    {"Price / Zero", "NULL"},
    {"Qty + Qty", "int 14"},
    {"Qty * Units", "int 280000"},
    {"Units - Qty", "int 39993"},
    {"2147483647 + 1", "int -2147483648"},
    {"MinInt - 1", "int 2147483647"},
    {"Big + 1", "big 5000000001"},
    {"Big * 2", "big 10000000000"},
    {"MinBig - 1", "big 9223372036854775807"},
    // The smallest integer divided by or MOD -1 would trap the processor.
    {"MinInt / -1", "float 2147483648"},
    {"MinInt MOD -1", "int 0"},
    {"MinBig MOD -1", "big 0"},
    {"MinBig MOD 10", "big -8"},
    {"Owing + 1", "float 151.25"},
    {"Owing * 2", "float 300.5"},
    {"Owing - CustomerID", "float 108.25"},
    {"Owing / 2", "float 75.125"},
    // BCD through the four-decimal scaled integer, written with its scale.
    {"Price + 1", "bcd 13.34"},
    {"1 + Price", "bcd 13.34"},
    {"Price - Rate", "bcd 10.84"},
    {"Price * 2", "bcd 24.68"},
    {"Price * Rate", "bcd 18.51"},
    {"Price / 4", "bcd 3.09"},
    {"Rate / 3", "bcd 0.5"},
    {"10 / Rate", "bcd 6.6667"},
    {"Price + 0.5", "float 12.84"},
    {"Price - 0.5", "float 11.84"},
    {"0.5 - Price", "float -11.84"},
    {"Price * 0.5", "float 6.17"},
    // Dates, times and timestamps.
    {"Invoiced + 1", "date 2024-03-01"},
    {"1 + Invoiced", "date 2024-03-01"},
    {"Invoiced - 1", "date 2024-02-28"},
    {"Invoiced - CAST('2024-01-01' AS DATE)", "int 59"},
    {"Due + 1000", "time 13:05:08.500"},
    {"Due - 7500", "time 13:05"},
    {"Due - Due", "int 0"},
    {"Stamp + 500", "ts 2024-02-29 13:05:08"},
    {"Stamp - 7500", "ts 2024-02-29 13:05"},
    {"Stamp - Invoiced", "float 47107500"},
    {"Stamp - Stamp", "float 0"},
    {"Stamp - Due", "float 63844848000000"},
    // Strings: concatenation ignores NULL flags.
    {"'ab' + 'cd'", "str 'abcd'"},
    {"'ab' || 'cd'", "str 'abcd'"},
    {"Name + NullStr", "str 'Harbour Lane'"},
    {"NullStr + NullStr", "str ''"},
    {"Notes + '!'", "memo 'Call before delivery!'"},
    // Unary minus and plus keep the operand's width.
    {"-Qty", "i16 -7"},
    {"-Units", "word 25536"},
    {"-MinInt", "int -2147483648"},
    {"-Big", "big -5000000000"},
    {"-Price", "bcd -12.34"},
    {"+Price", "bcd 12.34"},
    {"-Owing", "float -150.25"},
    {"+Qty", "i16 7"},
};

TEST(EvaluatorTest, Arithmetic) { test::CheckCases(kArithmetic); }

const TCase kPredicates[] = {
    {"Name LIKE 'Harb%'", "true"},
    {"Name LIKE 'harb%'", "false"},
    {"Name LIKE '%Lane'", "true"},
    {"Name LIKE 'Harbour_Lane'", "true"},
    {"Name LIKE 'Harbour_'", "false"},
    {"Name NOT LIKE '%x%'", "true"},
    {"Notes LIKE '%before%'", "true"},
    {"Name LIKE NullStr", "false"},
    {"'100%' LIKE '100!%' ESCAPE '!'", "true"},
    {"'100x' LIKE '100!%' ESCAPE '!'", "false"},
    {"'a_c' LIKE 'a!_c' ESCAPE '!'", "true"},
    {"CustomerID IN (1, 42, 3)", "true"},
    {"CustomerID IN (1, 2)", "false"},
    {"CustomerID NOT IN (1, 2)", "true"},
    {"NullInt IN (1, NULL)", "true"},
    {"NullInt IN (1, 2)", "false"},
    {"NullInt NOT IN (1, 2)", "true"},
    {"Name IN ('x', 'Harbour Lane')", "true"},
    {"Invoiced IN ('2024-02-28', '2024-02-29')", "true"},
    {"CustomerID BETWEEN 40 AND 42", "true"},
    {"CustomerID BETWEEN 43 AND 50", "false"},
    {"CustomerID NOT BETWEEN 43 AND 50", "true"},
    {"NullInt BETWEEN 1 AND 2", "false"},
    {"NullInt NOT BETWEEN 1 AND 2", "true"},
    {"Name BETWEEN 'A' AND 'I'", "true"},
    {"Price BETWEEN 12 AND 12.5", "true"},
    {"(CustomerID = 42) AND (Qty = 7) AND NOT (Name LIKE 'X%')", "true"},
    {"(CustomerID = 1) OR (Qty = 7)", "true"},
};

TEST(EvaluatorTest, APatternOfOnlyPercentSignsIsDecidedWhenPrepared) {
  // LIKE itself fails on NULL; the prepared tree of a pattern of only '%'
  // holds for every row, NULL included, and its NOT LIKE for none.
  TFakeTable table = test::CustomerTable();
  EXPECT_EQ(EvaluateText("NullStr LIKE '%'", table), "false");
  EXPECT_EQ(EvaluateText("NullStr LIKE '%'", table, true), "true");
  EXPECT_EQ(EvaluateText("NullStr NOT LIKE '%%'", table, true), "false");
  EXPECT_EQ(EvaluateText("Name NOT LIKE '%'", table, true), "false");
}

TEST(EvaluatorTest, Predicates) { test::CheckCases(kPredicates); }

TEST(EvaluatorTest, BooleanResultsAreNormalisedToZeroOrOne) {
  TFakeTable table = test::CustomerTable();
  // Odd holds 2: logic reads it as true, and every boolean operator result is 0 or 1.
  EXPECT_EQ(EvaluateText("Odd AND Active", table), "true");
  EXPECT_EQ(EvaluateText("Odd OR NullBool", table), "true");
  EXPECT_EQ(EvaluateText("NOT Odd", table), "false");
  // A skipped right operand leaves the left word, normalised.
  EXPECT_EQ(EvaluateText("Odd OR (1 / 0 = 1)", table), "true");
}

TEST(EvaluatorTest, AndOrSkipTheRightOperandWhenTheLeftDecides) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr tree = Compile("(CustomerID = 1) AND (Qty = 7) AND (Units = 1)", table);
  table.Reads = 0;
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "false");
  EXPECT_EQ(table.Reads, 1);  // only CustomerID was read
  tree = Compile("(CustomerID = 42) OR (Qty = 7)", table);
  table.Reads = 0;
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "true");
  EXPECT_EQ(table.Reads, 1);
  // IN lists stop at the first match.
  tree = Compile("42 IN (CustomerID, Qty, Units)", table);
  table.Reads = 0;
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "true");
  EXPECT_EQ(table.Reads, 1);
}

TEST(EvaluatorTest, NodesAreRecomputedForEveryRecord) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr tree = Compile("(Owing <> 0) AND (CustomerID = 42)", table);
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "true");
  double owing = 0;
  std::memcpy(table.Find("Owing")->Value.data(), &owing, sizeof owing);
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "false");
  table.Find("Owing")->IsNull = true;
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "true");  // NULL <> 0 holds
  tree = Compile("Name + '.'", table);
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "str 'Harbour Lane.'");
  table.Find("Name")->Value = {'B', 'o', 0};
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "str 'Bo.'");
}

TEST(EvaluatorTest, PrefixCompareOfPreparedTrees) {
  TFakeTable table = test::CustomerTable();
  const TCase cases[] = {
      {"Name = 'Harb*'", "true"},  {"Name = 'harb*'", "false"},   {"Name <> 'Harb*'", "false"},
      {"Name = 'Lane*'", "false"}, {"Name = '*'", "true"},        {"NullStr = 'A*'", "false"},
      {"NullStr <> 'A*'", "true"}, {"Name LIKE 'Harb%'", "true"}, {"Name NOT LIKE 'Harb%'", "false"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(EvaluateText(c.Text, table, true), c.Expected);
  }
  // Case-insensitive preparation compares without case.
  TExpTreePtr verified = Compile("Name = 'HARBOUR LANE'", table);
  test::TFakeTable* owner = &table;
  TFoldContext fold;
  fold.Evaluate = &EvaluateExpression;
  fold.Owner = owner;
  fold.ColumnCallback = &TFakeTable::Read;
  TExpTreePtr prepared(PrepareExpressionTree(verified.get(), fold, true, false));
  ASSERT_EQ(prepared->Kind, ekCompare);
  EvaluateRecord(*prepared, table);
  EXPECT_EQ(Render(*prepared), "true");
}

TEST(EvaluatorTest, PrefixCompareDirectly) {
  TExpToken left, right, result;
  left.DataType = right.DataType = dtString;
  result.DataType = dtBoolean;
  left.SetStringValue("Harbour");
  right.SetStringValue("HARB");
  auto compare = [&](std::uint8_t op, std::int32_t prefix, bool ignoreCase) {
    EvaluatePrefixCompare(op, prefix, ignoreCase, left, right, result, 0);
    return Render(result);
  };
  EXPECT_EQ(compare(opEqual, 4, true), "true");
  EXPECT_EQ(compare(opEqual, 4, false), "false");
  EXPECT_EQ(compare(opNotEqual, 4, true), "false");
  EXPECT_EQ(compare(opEqual, 0, true), "false");  // whole texts
  EXPECT_EQ(compare(opEqual, 100000, true), "false");
  right.IsNull = true;
  EXPECT_EQ(compare(opEqual, 4, true), "false");
  EXPECT_EQ(compare(opNotEqual, 4, true), "true");
  left.IsNull = true;
  EXPECT_EQ(compare(opEqual, 4, true), "true");
  left.IsNull = right.IsNull = false;
  right.DataType = dtNone;
  EXPECT_EQ(compare(opEqual, 4, true), "false");
  EXPECT_EQ(compare(opNotEqual, 4, true), "true");
}

TEST(EvaluatorTest, UnsupportedPairsLeaveTheResultAlone) {
  TExpToken left, right, result;
  left.DataType = dtFloat;
  right.DataType = dtBoolean;
  result.DataType = dtBoolean;
  const std::uint16_t previous = 1;
  std::memcpy(result.Value(), &previous, sizeof previous);
  EvaluateBinaryOperator(opEqual, left, right, result, 0);
  EXPECT_EQ(Render(result), "true");
  EvaluateBinaryOperator(opGreater, right, right, result, 0);  // booleans are not ordered
  EXPECT_EQ(Render(result), "true");
  result.DataType = dtInteger;
  std::memset(result.Value(), 0x11, 4);
  EvaluateBinaryOperator(opAdd, left, right, result, 0);
  EXPECT_FALSE(result.IsNull);
  EXPECT_EQ(Render(result), "int 286331153");
}

TEST(EvaluatorTest, NullArithmeticZeroFillsTheResult) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr tree = Compile("Big + NullInt", table);
  std::memset(tree->Value(), 0x5A, static_cast<std::size_t>(tree->DataSize()));
  EvaluateRecord(*tree, table);
  EXPECT_TRUE(tree->IsNull);
  for (std::int32_t i = 0; i < tree->DataSize(); ++i)
    EXPECT_EQ(tree->Value()[i], 0) << i;
}

TEST(EvaluatorTest, FloatOverflowIsAnEngineError) {
  TFakeTable table = test::CustomerTable();
  for (const char* text : {"Huge * Huge", "Huge * 1e300 + 1", "-Huge * Huge", "Huge / 1e-300"}) {
    SCOPED_TRACE(text);
    TExpTreePtr tree = Compile(text, table);
    try {
      EvaluateRecord(*tree, table);
      ADD_FAILURE() << "no error, result " << Render(*tree);
    } catch (const ELibraryEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), kFloatErrorCode);
      EXPECT_NE(e.Info().Message.find("Floating-point error in "), std::string::npos) << e.Info().Message;
    }
  }
}

TEST(EvaluatorTest, ColumnWithoutCallbackRaisesTheInternalError) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr tree = Compile("CustomerID + 1", table);
  try {
    EvaluateExpression(*tree, nullptr, nullptr, nullptr, 0);
    FAIL() << "no error";
  } catch (const ELibraryEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 11949);
    EXPECT_EQ(e.Info().Message, "Internal error: Column \"CustomerID\" specified illegally");
    EXPECT_EQ(e.Info().Line, 0);
    EXPECT_EQ(e.Info().Column, 0);
  }
}

// A column callback that fails on one column: the error passes on, the nodes
// keep what was computed, and the tree can be evaluated again.
void FailingRead(void* context, const void* record, TExpToken& node) {
  if (node.ColumnName == "Qty")
    throw std::runtime_error("read failed");
  TFakeTable::Read(context, record, node);
}

TEST(EvaluatorTest, CallbackErrorsPassOnAndLeaveTheTreeWhole) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr tree = Compile("(CustomerID = 42) AND (Name <> 'x') AND (Qty = 7) AND (Units = 40000)", table);
  TExpTreePtr copy(CopyExpressionTree(tree.get()));
  EXPECT_THROW(EvaluateExpression(*tree, &table.Columns, &table, &FailingRead, 0), std::runtime_error);
  EXPECT_TRUE(ExpressionTreesEqual(tree.get(), copy.get()));
  // The chain's links are restored: every AND still has both operands, in order.
  ASSERT_NE(tree->Left, nullptr);
  ASSERT_NE(tree->Left->Left, nullptr);
  ASSERT_NE(tree->Left->Left->Left, nullptr);
  EXPECT_EQ(tree->Left->Left->Left->Kind, ekBinary);
  EXPECT_EQ(tree->Left->Left->Left->Operator, opEqual);
  EXPECT_EQ(tree->Left->Left->Left->Left->ColumnName, "CustomerID");
  EXPECT_EQ(tree->Right->Left->ColumnName, "Units");
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "true");
}

// A left-deep chain far deeper than a recursive walk could take; the links
// are restored afterwards.
TEST(EvaluatorTest, LongChainsAreWalkedWithoutRecursion) {
  constexpr int kLength = 50000;
  auto constant = [](bool value) {
    auto* node = new TExpToken;
    node->Kind = ekConstant;
    node->DataType = dtBoolean;
    node->SetDataSize(2);
    const std::uint16_t word = value ? 1 : 0;
    std::memcpy(node->Value(), &word, 2);
    return node;
  };
  TExpTreePtr tree(constant(false));
  std::vector<TExpToken*> chain;
  for (int i = 0; i < kLength; ++i) {
    auto* node = new TExpToken;
    node->Kind = ekBinary;
    node->Operator = opOr;
    node->DataType = dtBoolean;
    node->SetDataSize(2);
    node->Left = tree.release();
    node->Right = constant(i == kLength / 2);
    tree.reset(node);
    chain.push_back(node);
  }
  EvaluateExpression(*tree, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Render(*tree), "true");
  EXPECT_EQ(Render(*chain[kLength / 2 - 1]), "false");
  EXPECT_EQ(Render(*chain[kLength / 2]), "true");
  for (int i = 1; i < kLength; ++i)
    ASSERT_EQ(chain[static_cast<std::size_t>(i)]->Left, chain[static_cast<std::size_t>(i - 1)]);
  EXPECT_EQ(chain.front()->Left->Kind, ekConstant);
}

TEST(EvaluatorTest, InSubSelectAsksTheSqlEngine) {
  TFakeServices services;
  TFakeTable table = test::CustomerTable();
  TExpTreePtr in = Compile("CustomerID IN (SELECT CustNo FROM Orders)", table);
  TExpTreePtr notIn = Compile("CustomerID NOT IN (SELECT CustNo FROM Orders)", table);
  services.SubQueryCount = 3;
  EvaluateRecord(*in, table);
  EvaluateRecord(*notIn, table);
  EXPECT_EQ(Render(*in), "true");
  EXPECT_EQ(Render(*notIn), "false");
  EXPECT_EQ(services.SubQuery, services.SubQueryOfParse());
  services.SubQueryCount = 0;
  EvaluateRecord(*in, table);
  EvaluateRecord(*notIn, table);
  EXPECT_EQ(Render(*in), "false");
  EXPECT_EQ(Render(*notIn), "true");
  EXPECT_EQ(services.SubQueryCalls, 4);
}

TEST(EvaluatorTest, FilterVerificationWithBareOperands) {
  TFakeTable table = test::CustomerTable();
  // As a cursor verifies a filter: bare operands become comparisons with TRUE.
  const TCase cases[] = {
      {"Active AND NOT NullBool", "true"},
      {"Flags", "true"},  // Flags = TRUE compares truth values: 65536 is true
      {"Odd", "true"},
      {"NOT Active OR Qty > 100", "false"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpTreePtr tree = Compile(c.Text, table, false, true);
    EvaluateRecord(*tree, table);
    EXPECT_EQ(Render(*tree), c.Expected);
  }
}

TEST(EvaluatorTest, LocaleGovernsStringComparison) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr tree = Compile("'\xE9t\xE9' > 'f'", table);  // "été"
  EvaluateRecord(*tree, table, 0);
  EXPECT_EQ(Render(*tree), "true");  // byte order: 0xE9 after 'f'
  if (IsInstalledLocale(0x0409)) {
    EvaluateRecord(*tree, table, 0x0409);
    EXPECT_EQ(Render(*tree), "false");  // accents ignored: e before f
  }
}

}  // namespace
}  // namespace kestro
