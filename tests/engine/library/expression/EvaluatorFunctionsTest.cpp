// The evaluator's functions over the fake customer record: string functions
// and their "empty gives NULL" rule, CAST, EXTRACT with week numbers and days
// of the week, the conditional forms, rounding and truncation, the math
// functions and their float errors, aggregates as fed per row, and the calls
// out (text index, auto-increment, custom functions, clock) through fakes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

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

// The word before each value is the result's type, so a case fails on a wrong type as well as on a
// wrong value. A result with no characters left shows as NULL, while LENGTH, POS and OCCURS give
// int 0 for a NULL text. A start of 0 counts as 1, so FROM 0 FOR 2 takes 'ab' rather than one
// character. LENGTH(City) is 6 although RTRIM leaves the four letters of 'Oslo', so stored
// trailing blanks count.
const TCase kStringFunctions[] = {
    {"UPPER(Name)", "str 'HARBOUR LANE'"},
    {"LOWER(Name)", "str 'harbour lane'"},
    {"UCASE('\xE9t\xE9')", "str '\xC9T\xC9'"},
    {"UPPER(NullStr)", "NULL"},
    {"UPPER(Notes)", "memo 'CALL BEFORE DELIVERY'"},
    {"SUBSTRING('abcdef' FROM 0 FOR 2)", "str 'ab'"},
    {"SUBSTRING('abc' FROM 5)", "NULL"},
    {"SUBSTRING(Name FROM 9)", "str 'Lane'"},
    {"SUBSTRING('abc', 2, 100)", "str 'bc'"},
    {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
    {"SUBSTRING(NullStr FROM 1)", "NULL"},
    {"REPLACE('a' WITH 'xy' IN 'banana')", "str 'bxynxynxy'"},
    {"REPLACE('an' WITH '' IN 'banana')", "str 'ba'"},
    {"REPLACE('a' WITH 'a' IN 'aaa')", "str 'aaa'"},
    {"REPLACE('banana' WITH 'x' IN 'banana')", "str 'x'"},
    {"REPLACE('banana' WITH '' IN 'banana')", "NULL"},
    // A NULL search gives NULL, an empty one leaves the text: neither loops.
    {"REPLACE(NullStr WITH 'x' IN 'abc')", "NULL"},
    {"REPLACE('' WITH 'x' IN 'abc')", "NULL"},
    {"REPLACE(Empty WITH 'x' IN 'abc')", "str 'abc'"},
    {"REPLACE('a' WITH 'b' IN NullStr)", "NULL"},
    {"POS('Lane' IN Name)", "int 9"},
    {"POSITION('x', Name)", "int 0"},
    {"POS('x' IN NullStr)", "int 0"},
    {"POS(NullStr IN Name)", "int 0"},
    {"OCCURS('a' IN 'banana')", "int 3"},
    {"OCCURS('aa' IN 'aaaa')", "int 2"},
    {"OCCURS('a' IN NullStr)", "int 0"},
    {"TRIM(BOTH 'x' FROM 'xxaxx')", "str 'a'"},
    {"TRIM(LEADING 'x' FROM 'xxaxx')", "str 'axx'"},
    {"TRIM(TRAILING 'x' FROM 'xxaxx')", "str 'xxa'"},
    {"TRIM(BOTH 'x' FROM 'xxxx')", "NULL"},
    {"RTRIM(City)", "str 'Oslo'"},
    {"LTRIM('  a ')", "str 'a '"},
    {"ALLTRIM(Blank)", "NULL"},
    {"ALLTRIM(NullStr)", "NULL"},
    {"LENGTH(NullStr)", "int 0"},
    {"LENGTH(Name)", "int 12"},
    {"LENGTH(City)", "int 6"},
    {"LENGTH(Notes)", "int 20"},
    {"LEFT('abc', 5)", "str 'abc'"},
    {"RIGHT('abc', 5)", "str 'abc'"},
    {"LEFT('abc', -1)", "NULL"},
    {"RIGHT('abc', 0)", "NULL"},
    {"LEFT(Name FOR 7)", "str 'Harbour'"},
    {"RIGHT(Name, 4)", "str 'Lane'"},
    {"REPEAT('ab', 3)", "str 'ababab'"},
    {"REPEAT('ab' FOR 0)", "NULL"},
    {"REPEAT(NullStr, 3)", "NULL"},
    {"REPEAT(Name, 2)", "str 'Harbour LaneHarbour Lane'"},
    // A result beyond the text limit is NULL, computed without overflow.
    {"REPEAT('ab', 2000000000)", "NULL"},
    {"REPEAT(REPEAT('abcdefgh', 65536), 65536)", "NULL"},
    {"CONCAT('ab', 'cd')", "str 'abcd'"},
    {"CONCAT(Name WITH NullStr)", "str 'Harbour Lane'"},
    {"CONCAT(Notes, '.')", "memo 'Call before delivery.'"},
};

TEST(EvaluatorFunctionsTest, StringFunctions) { test::CheckCases(kStringFunctions); }

// The size fixed at compile time is only a starting point: evaluation must enlarge the node's
// buffer when the real text is longer, or the copy would run past its end.
TEST(EvaluatorFunctionsTest, ResultsGrowTheirBufferBeyondTheDeclaredSize) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr tree = Compile("REPEAT(Name, Qty * 100)", table);  // not a constant count: declared as Name's size
  EvaluateRecord(*tree, table);
  ASSERT_FALSE(tree->IsNull);
  // Qty is 7 in the fake record, so the count is 700 and the 12 characters of Name become 8400.
  EXPECT_EQ(tree->StringValue().size(), 12u * 700u);
  // The data size includes one byte for the terminator, so at least 8401 is needed for 8400
  // characters.
  EXPECT_GE(tree->DataSize(), 12 * 700 + 1);
  // Here the growth comes from the replacement: each of the 100 letters turns into 500, which
  // makes 50000 characters.
  tree = Compile("REPLACE('a' WITH REPEAT('x', 500) IN REPEAT('a', 100))", table);
  EvaluateRecord(*tree, table);
  EXPECT_EQ(tree->StringValue(), std::string(50000, 'x'));
}

// Text that cannot be read as the target type gives NULL, not an error. Casting to a shorter
// VARCHAR cuts the text, and casting to INTEGER drops the fraction, so 150.25 becomes 150. A
// narrower integer keeps the low bits: Units is 40000, and 40000 - 65536 gives the SMALLINT
// -25536.
const TCase kCasts[] = {
    {"CAST(CustomerID AS VARCHAR(10))", "str '42'"},
    {"CAST('123' AS INTEGER)", "int 123"},
    {"CAST('abc' AS INTEGER)", "NULL"},
    {"CAST(Owing AS INTEGER)", "int 150"},
    {"CAST(Owing AS DECIMAL(10,2))", "bcd 150.25"},
    {"CAST(Price AS FLOAT)", "float 12.34"},
    {"CAST('2024-02-29' AS DATE)", "date 2024-02-29"},
    {"CAST(Stamp AS DATE)", "date 2024-02-29"},
    {"CAST(Invoiced AS TIMESTAMP)", "ts 2024-02-29 00:00"},
    {"CAST(Notes AS VARCHAR(4))", "str 'Call'"},
    {"CAST(Name AS VARCHAR(7))", "str 'Harbour'"},
    {"CAST(Name AS MEMO)", "memo 'Harbour Lane'"},
    {"CAST(NullInt AS VARCHAR(5))", "NULL"},
    {"CAST(NULL AS INTEGER)", "NULL"},
    {"CAST(Units AS SMALLINT)", "i16 -25536"},
    {"CAST(Active AS INTEGER)", "int 1"},
};

TEST(EvaluatorFunctionsTest, Cast) { test::CheckCases(kCasts); }

// A part the value does not have is 0, such as the hour of a date or the year of a time, while a
// NULL value gives NULL. 2021-01-03 is a Sunday and so still belongs to week 53 of 2020. For the
// millisecond splits, 90061001 is 86400000 + 3600000 + 60000 + 1000 + 1, one of each unit, and
// 63072000005 is two years of 365 days plus 5 ms. A count as large as 1e30 gives NULL.
const TCase kDateParts[] = {
    {"EXTRACT(YEAR FROM Invoiced)", "int 2024"},
    {"EXTRACT(MONTH FROM Stamp)", "int 2"},
    {"EXTRACT(DAY FROM Stamp)", "int 29"},
    {"EXTRACT(HOUR FROM Stamp)", "int 13"},
    {"EXTRACT(MINUTE FROM Due)", "int 5"},
    {"EXTRACT(SECOND FROM Due)", "int 7"},
    {"EXTRACT(MSECOND FROM Stamp)", "int 500"},
    {"EXTRACT(HOUR FROM Invoiced)", "int 0"},
    {"EXTRACT(YEAR FROM Due)", "int 0"},
    {"EXTRACT(WEEK FROM Due)", "int 0"},
    {"EXTRACT(HOUR FROM '10:30')", "int 10"},
    {"EXTRACT(YEAR FROM NullDate)", "NULL"},
    // A timestamp is rounded to whole milliseconds first: 23:59:59.9996 is midnight.
    {"EXTRACT(DAY FROM LateStamp)", "int 1"},
    {"EXTRACT(HOUR FROM LateStamp)", "int 0"},
    // ISO weeks: week 1 holds the year's first Thursday.
    {"EXTRACT(WEEK FROM '2021-01-03')", "int 53"},
    {"EXTRACT(WEEK FROM '2021-01-04')", "int 1"},
    {"EXTRACT(WEEK FROM '2020-12-31')", "int 53"},
    {"EXTRACT(WEEK FROM '2024-12-30')", "int 1"},
    {"EXTRACT(WEEK FROM '2026-12-31')", "int 53"},
    {"EXTRACT(WEEK FROM Invoiced)", "int 9"},
    // Monday 1 to Sunday 7.
    {"EXTRACT(DAYOFWEEK FROM '2024-03-04')", "int 1"},
    {"EXTRACT(DAYOFWEEK FROM Invoiced)", "int 4"},
    {"EXTRACT(DAYOFWEEK FROM '2024-03-10')", "int 7"},
    {"EXTRACT(DAYOFWEEK FROM '0001-01-01')", "int 1"},
    {"EXTRACT(DAYOFYEAR FROM '2024-12-31')", "int 366"},
    {"EXTRACT(DAYOFYEAR FROM '2023-12-31')", "int 365"},
    {"EXTRACT(DAYOFYEAR FROM Stamp)", "int 60"},
    // Millisecond counts split into 365-day years, days, hours, ...
    {"YEARSFROMMSECS(63072000005)", "int 2"},
    {"DAYSFROMMSECS(90061001)", "int 1"},
    {"HOURSFROMMSECS(90061001)", "int 1"},
    {"MINSFROMMSECS(90061001)", "int 1"},
    {"SECSFROMMSECS(90061001)", "int 1"},
    {"MSECSFROMMSECS(90061001)", "int 1"},
    {"MSECSFROMMSECS(1500.9)", "int 500"},
    {"HOURSFROMMSECS(NullInt)", "NULL"},
    {"DAYSFROMMSECS(1e30)", "NULL"},
};

TEST(EvaluatorFunctionsTest, DateParts) { test::CheckCases(kDateParts); }

// A NULL condition takes the ELSE side, and a CASE with no match and no ELSE is NULL. The result
// has a type that fits both branches, not just the chosen one: IF(Active, Qty, Price) picks the
// integer 7 but returns it as bcd. IFNULL with three arguments returns the second when the first
// is NULL and the third otherwise. The value 65536 has zero in its low 16 bits, so a test of just
// those bits would call it false.
const TCase kConditions[] = {
    // IF and CASE test the whole value by its type: 65536 is true.
    {"IF(Flags THEN 'yes' ELSE 'no')", "str 'yes'"},
    {"IF(Zero, 'yes', 'no')", "str 'no'"},
    {"IF(Big - 4294967296 THEN 1 ELSE 2)", "int 1"},
    {"IF(CustomerID = 42, 1, 2)", "int 1"},
    {"IF(NullBool, 1, 2)", "int 2"},
    {"IF(Active, Qty, Price)", "bcd 7"},
    {"IF(Active, 'a', Name)", "str 'a'"},
    {"CASE WHEN Flags THEN 'x' ELSE 'y' END", "str 'x'"},
    {"CASE CustomerID WHEN 1 THEN 'a' WHEN 42 THEN 'b' END", "str 'b'"},
    {"CASE Qty WHEN 1 THEN 'a' END", "NULL"},
    {"CASE WHEN NullInt > 1 THEN 1 ELSE 2 END", "int 2"},
    {"CASE WHEN NullInt IS NULL THEN Owing ELSE 0 END", "float 150.25"},
    {"COALESCE(NullInt, Qty, 5)", "int 7"},
    {"COALESCE(NullInt, NullInt)", "NULL"},
    {"COALESCE(NullStr, Name)", "str 'Harbour Lane'"},
    {"IFNULL(NULL, 1, 2)", "int 1"},
    {"IFNULL(5, 1, 2)", "int 2"},
    {"IFNULL(NullInt, 'none', 'some')", "str 'none'"},
    {"NULLIF(3, 3)", "NULL"},
    {"NULLIF(3, 4)", "int 3"},
    {"NULLIF(NullInt, NULL)", "NULL"},
    {"NULLIF(Name, 'x')", "str 'Harbour Lane'"},
};

TEST(EvaluatorFunctionsTest, Conditions) { test::CheckCases(kConditions); }

// Results keep the argument's type where they can, so ABS(MinInt) stays negative: +2147483648 does
// not fit in 32 bits. MOD takes the sign of the dividend, as in MOD(-7, 2) = -1. MOD(MinInt, -1)
// needs care because the matching C++ division overflows; the expected answer is 0. Arguments
// outside the domain of ACOS, ASIN, COT and LOG give NULL, as does an EXP that overflows.
const TCase kNumbers[] = {
    {"ABS(-5)", "int 5"},
    {"ABS(-Qty)", "i16 7"},
    {"ABS(MinInt)", "int -2147483648"},
    {"ABS(-Big)", "big 5000000000"},
    {"ABS(-Price)", "bcd 12.34"},
    {"ABS(-2.5)", "float 2.5"},
    {"ABS(Units)", "word 40000"},
    {"ABS(NullInt)", "NULL"},
    // Rounding is half away from zero, truncation toward zero.
    {"ROUND(2.5)", "float 3"},
    {"ROUND(-2.5)", "float -3"},
    {"ROUND(2.4)", "float 2"},
    {"ROUND(Owing, 1)", "float 150.3"},
    {"ROUND(-Owing, 1)", "float -150.3"},
    {"ROUND(1234.5678, 2)", "float 1234.57"},
    {"ROUND(42)", "int 42"},
    {"ROUND(Big, 2)", "big 5000000000"},
    {"ROUND(Price, 1)", "bcd 12.3"},
    {"ROUND(Rate * 1, 0)", "bcd 2"},
    {"ROUND(-Rate, 0)", "bcd -2"},
    {"ROUND(NullFloat)", "NULL"},
    {"TRUNCATE(2.99, 1)", "float 2.9"},
    {"TRUNC(-2.99)", "float -2"},
    {"TRUNCATE(0.3, 1)", "float 0.3"},
    {"TRUNCATE(Price, 1)", "bcd 12.3"},
    {"TRUNCATE(-Rate, 0)", "bcd -1"},
    {"TRUNCATE(Qty, 1)", "i16 7"},
    // CEILING and FLOOR in 64 bits.
    {"CEILING(2.1)", "big 3"},
    {"CEIL(-2.1)", "big -2"},
    {"FLOOR(-2.1)", "big -3"},
    {"FLOOR(2.9)", "big 2"},
    {"CEILING(5000000000.5)", "big 5000000001"},
    {"FLOOR(-5000000000.5)", "big -5000000001"},
    {"FLOOR(Big)", "big 5000000000"},
    {"CEILING(Price)", "big 13"},
    {"CEILING(NullFloat)", "NULL"},
    {"MOD(7, -2)", "int 1"},
    {"MOD(-7, 2)", "int -1"},
    {"MOD(MinInt, -1)", "int 0"},
    {"MOD(Big, 7)", "big 2"},
    {"MOD(Big, 0)", "NULL"},
    {"ACOS(1)", "float 0"},
    {"ACOS(2)", "NULL"},
    {"ASIN(1)", "float 1.5707963267949"},
    {"ASIN(-1.5)", "NULL"},
    {"ATAN(1)", "float 0.785398163397448"},
    {"ATAN2(1, 0)", "float 1.5707963267949"},
    {"ATAN2(0, -1)", "float 3.14159265358979"},
    {"ATAN2(NullInt, 1)", "NULL"},
    {"COS(0)", "float 1"},
    {"COT(0)", "NULL"},
    {"COT(1)", "float 0.642092615934331"},
    {"DEGREES(PI())", "float 180"},
    {"RADIANS(180)", "float 3.14159265358979"},
    {"EXP(1)", "float 2.71828182845905"},
    {"EXP(100000)", "NULL"},
    {"LOG(0)", "NULL"},
    {"LOG(-1)", "NULL"},
    {"LOG(EXP(2))", "float 2"},
    {"LOG10(1000)", "float 3"},
    {"PI", "float 3.14159265358979"},
    {"POWER(2, 10)", "float 1024"},
    {"POWER(2 TO -1)", "float 0.5"},
    {"POWER(NullInt, 2)", "NULL"},
    {"SIGN(-3)", "int -1"},
    {"SIGN(0.0)", "int 0"},
    {"SIGN(Price)", "int 1"},
    {"SIGN(NullInt)", "NULL"},
    {"SIN(0)", "float 0"},
    {"SQRT(16)", "float 4"},
    {"SQRT(Price * 0)", "float 0"},
    {"TAN(0)", "float 0"},
    {"SQRT(NullFloat)", "NULL"},
};

TEST(EvaluatorFunctionsTest, Numbers) { test::CheckCases(kNumbers); }

// Unlike LOG or ACOS, which answer NULL, these expressions must raise the engine's float error.
// The list covers a negative root, a pole, overflow of a double and, with FLOOR(-1e19), a whole
// number below the 64-bit minimum of about -9.22e18.
TEST(EvaluatorFunctionsTest, FloatErrorsOfOtherFunctionsAreEngineErrors) {
  TFakeTable table = test::CustomerTable();
  for (const char* text : {"SQRT(-1)", "POWER(0, -1)", "POWER(10, 400)", "POWER(-8, 0.5)", "DEGREES(Huge * 1e8)",
                           "CEILING(Huge)", "FLOOR(-1e19)", "ROUND(Huge, 20) * 1e10"}) {
    SCOPED_TRACE(text);
    // Compile sits inside the try as well, so the error may come from either stage and still
    // count.
    try {
      TExpTreePtr tree = Compile(text, table);
      EvaluateRecord(*tree, table);
      // Reached only when nothing was thrown; the rendered value shows what the evaluator returned
      // instead.
      ADD_FAILURE() << "no error, result " << Render(*tree);
    } catch (const ELibraryEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), kFloatErrorCode);
    }
  }
}

// Without a range, or with a NULL one, RAND gives a fraction from 0 up to but not including 1.
// With RANGE 10 it gives a whole number from 0 to 9, still stored as a float.
TEST(EvaluatorFunctionsTest, RandomNumbers) {
  TFakeTable table = test::CustomerTable();
  TExpTreePtr fraction = Compile("RAND()", table);
  TExpTreePtr whole = Compile("RAND(RANGE 10)", table);
  TExpTreePtr nullRange = Compile("RAND(NullInt)", table);
  // One flag per possible whole number. For evenly spread draws, the chance that 500 of them miss
  // some value is about 10 * 0.9^500, far too small to make the test flaky.
  bool seen[10] = {};
  for (int i = 0; i < 500; ++i) {
    EvaluateRecord(*fraction, table);
    EvaluateRecord(*whole, table);
    EvaluateRecord(*nullRange, table);
    double f, w, n;
    // The node exposes its value as raw storage; copying 8 bytes into a double avoids any
    // assumption about alignment or aliasing.
    std::memcpy(&f, fraction->Value(), 8);
    std::memcpy(&w, whole->Value(), 8);
    std::memcpy(&n, nullRange->Value(), 8);
    EXPECT_TRUE(f >= 0 && f < 1) << f;
    EXPECT_TRUE(n >= 0 && n < 1) << n;
    // This must be an ASSERT, because the next line uses w as an index into the ten flags and a
    // stray value would write outside them.
    ASSERT_TRUE(w >= 0 && w < 10 && w == std::floor(w)) << w;
    seen[static_cast<int>(w)] = true;
  }
  for (bool s : seen)
    EXPECT_TRUE(s);
  // The same seed gives the same numbers.
  SeedRandom(7);
  // The replay after the second seeding must evaluate the two trees in this same order, because
  // each draw moves the generator on; swapping them would compare different positions of the
  // sequence.
  EvaluateRecord(*whole, table);
  const std::string first = Render(*whole);
  EvaluateRecord(*fraction, table);
  const std::string second = Render(*fraction);
  SeedRandom(7);
  EvaluateRecord(*whole, table);
  EXPECT_EQ(Render(*whole), first);
  EvaluateRecord(*fraction, table);
  EXPECT_EQ(Render(*fraction), second);
}

// Evaluating an aggregate node passes its argument through with type and value unchanged:
// STDDEV(Price * 2) is simply 12.34 * 2 = 24.68, still bcd.
TEST(EvaluatorFunctionsTest, AggregatesCarryTheRowValue) {
  TFakeTable table = test::CustomerTable();
  // The SQL engine accumulates; per row the node holds the argument's value.
  EXPECT_EQ(EvaluateText("SUM(Qty)", table), "i16 7");
  EXPECT_EQ(EvaluateText("AVG(Owing)", table), "float 150.25");
  EXPECT_EQ(EvaluateText("MAX(Name)", table), "str 'Harbour Lane'");
  EXPECT_EQ(EvaluateText("MIN(NullInt)", table), "NULL");
  EXPECT_EQ(EvaluateText("STDDEV(Price * 2)", table), "bcd 24.68");
  TExpTreePtr count = Compile("COUNT(*)", table);
  // Clearing the counter after Compile keeps any column reads made while compiling out of the
  // count.
  table.Reads = 0;
  EvaluateRecord(*count, table);
  EXPECT_EQ(table.Reads, 1);  // the column "*" goes through the callback
}

// The fake services record what the evaluator hands to the text index: the source, the column's
// number and name, the column's current text and the words to look for.
TEST(EvaluatorFunctionsTest, TextIndexCallsReachTheCursor) {
  TFakeServices services;
  TFakeTable table = test::CustomerTable();
  TExpTreePtr search = Compile("TEXTSEARCH('before' IN Notes)", table);
  EvaluateRecord(*search, table);
  EXPECT_EQ(Render(*search), "true");
  EXPECT_EQ(services.SearchSource, &table);
  EXPECT_EQ(services.SearchField, 5);  // Notes is the fifth column
  EXPECT_EQ(services.SearchColumn, "Notes");
  EXPECT_EQ(services.SearchValue, "Call before delivery");
  EXPECT_EQ(services.SearchText, "before");

  TExpTreePtr occurs = Compile("TEXTOCCURS('e' IN Notes)", table);
  EvaluateRecord(*occurs, table);
  // There are two in "before" and two in "delivery".
  EXPECT_EQ(Render(*occurs), "int 4");

  // Without a Source there is no cursor to ask.
  search->GetArgument(1)->Source = nullptr;
  // Argument 1 is the column after IN, and it is this column node, not the function node, whose
  // Source decides whether the cursor is called.
  occurs->GetArgument(1)->Source = nullptr;
  // The address of the fake itself serves as a marker that a call would overwrite with the
  // column's source, so finding it unchanged afterwards proves that no call was made.
  services.SearchSource = &services;
  EvaluateRecord(*search, table);
  EvaluateRecord(*occurs, table);
  EXPECT_EQ(Render(*search), "false");
  EXPECT_EQ(Render(*occurs), "int 0");
  EXPECT_EQ(services.SearchSource, &services);  // not called
}

// Both spellings, LASTAUTOINC and IDENT_CURRENT, read the counter through the function node's own
// Source; without one the result is 0, not NULL.
TEST(EvaluatorFunctionsTest, LastAutoIncAsksTheSourceTable) {
  TFakeServices services;
  services.AutoInc = 1234;
  TFakeTable table = test::CustomerTable();
  TExpTreePtr last = Compile("LASTAUTOINC('Orders')", table);
  EvaluateRecord(*last, table);
  EXPECT_EQ(Render(*last), "int 0");  // no source table: no SQL engine bound one
  // Only the address matters: the evaluator passes the pointer on, and the test checks that the
  // same one arrives.
  int sourceTag = 0;
  last->Source = &sourceTag;
  EvaluateRecord(*last, table);
  EXPECT_EQ(Render(*last), "int 1234");
  EXPECT_EQ(services.AutoIncSource, &sourceTag);
  TExpTreePtr ident = Compile("IDENT_CURRENT('Orders')", table);
  ident->Source = &sourceTag;
  EvaluateRecord(*ident, table);
  EXPECT_EQ(Render(*ident), "int 1234");
}

TEST(EvaluatorFunctionsTest, CurrentDateTimeAndGuid) {
  TFakeServices services;
  TDateTime now = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2024, 2, 29, now));
  ASSERT_TRUE(TryEncodeTime(13, 5, 7, 500, time));
  // A date and a time of day add up to one timestamp, so a single fixed clock value serves all
  // three CURRENT_ functions.
  services.Now = now + time;
  TFakeTable table = test::CustomerTable();
  EXPECT_EQ(EvaluateText("CURRENT_DATE", table), "date 2024-02-29");
  EXPECT_EQ(EvaluateText("CURRENT_TIME", table), "time 13:05:07.500");
  EXPECT_EQ(EvaluateText("CURRENT_TIMESTAMP()", table), "ts 2024-02-29 13:05:07.500");
  // This holds only if CURRENT_DATE drops the time of day; 13:05:07.500 left in the value would
  // make it differ from the plain date.
  EXPECT_EQ(EvaluateText("CURRENT_DATE = Invoiced", table), "true");
  TExpTreePtr guid = Compile("CURRENT_GUID", table);
  EvaluateRecord(*guid, table);
  // The text is copied because the same node is evaluated again below and may reuse its buffer.
  const std::string first(guid->StringValue());
  // 32 hex digits, 4 hyphens and 2 braces make 38. The ASSERT also keeps front() and back() from
  // being called on an empty string.
  ASSERT_EQ(first.size(), 38u);
  EXPECT_EQ(first.front(), '{');
  EXPECT_EQ(first.back(), '}');
  EvaluateRecord(*guid, table);
  EXPECT_NE(std::string(guid->StringValue()), first);
}

// Registers a three-parameter function with the fake engine and gives it a fixed answer, so the
// tests can look at the parameter list and buffer the evaluator builds. SetUp runs before each
// test body, so the name is already known when the expression is compiled.
class EvaluatorCustomFunctionTest : public ::testing::Test {
protected:
  void SetUp() override {
    TCustomFunctionDef def;
    def.Name = "Discount";
    def.ResultType = dtFloat;
    def.ParamCount = 3;
    def.Params[0] = {dtFloat, stMoney};
    def.Params[1] = {dtString, stNone};
    def.Params[2] = {dtInteger, stNone};
    services.Functions.push_back(def);
    const double answer = 12.5;
    // The result travels as raw bytes in the layout of ResultType, here the 8 bytes of a double.
    services.Result.assign(reinterpret_cast<const std::uint8_t*>(&answer),
                           reinterpret_cast<const std::uint8_t*>(&answer) + sizeof answer);
  }
  TFakeServices services;
  TFakeTable table = test::CustomerTable();
};

// Each parameter takes one flag byte followed by its value, packed without padding: 1 + 8 puts the
// second at 9, 1 + 5 puts the third at 15, and 1 + 4 ends the buffer at 20. A change to this
// layout breaks whatever reads the buffer on the other side.
TEST_F(EvaluatorCustomFunctionTest, ParametersAreLaidOutLikeARecord) {
  TExpTreePtr tree = Compile("Discount(Owing, 'ab  ', CustomerID + 1)", table);
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "float 12.5");
  // The call passes the name in upper case, although it was registered and written as "Discount".
  EXPECT_EQ(services.CalledName, "DISCOUNT");
  EXPECT_EQ(services.CalledResultType, dtFloat);
  ASSERT_EQ(services.CalledParams.size(), 3u);
  const auto& p = services.CalledParams;
  // A plain column lends its name to the parameter, followed by the position; a constant or a
  // computed argument gets Param_ and the position.
  EXPECT_EQ(p[0].Name, "_Owing_1");  // the column's own table name, empty when unqualified
  EXPECT_EQ(p[1].Name, "Param_2");
  EXPECT_EQ(p[2].Name, "Param_3");
  EXPECT_EQ(p[0].FieldNo, 1);
  EXPECT_EQ(p[2].FieldNo, 3);
  EXPECT_EQ(p[0].DataType, dtFloat);
  EXPECT_EQ(p[0].SubType, stMoney);
  EXPECT_EQ(p[1].DataType, dtString);
  EXPECT_EQ(p[2].DataType, dtInteger);
  EXPECT_EQ(p[0].ValueSize, 8);
  // The size comes from the literal as written, four characters and a terminator, even though the
  // blanks are trimmed from the value itself.
  EXPECT_EQ(p[1].ValueSize, 5);
  EXPECT_EQ(p[2].ValueSize, 4);
  EXPECT_EQ(p[0].Offset, 0);
  EXPECT_EQ(p[1].Offset, 9);
  EXPECT_EQ(p[2].Offset, 15);
  const auto& b = services.CalledBuffer;
  ASSERT_EQ(b.size(), 20u);
  // A flag of 1 means a value follows; 0 marks NULL.
  EXPECT_EQ(b[0], 1);
  double owing;
  // The value starts at offset 1, right behind its flag, and so is not aligned for a double; it
  // has to be copied out.
  std::memcpy(&owing, &b[1], 8);
  EXPECT_EQ(owing, 150.25);
  EXPECT_EQ(b[9], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[10])), "ab");  // trailing blanks removed
  EXPECT_EQ(b[15], 1);
  std::int32_t id;
  std::memcpy(&id, &b[16], 4);
  EXPECT_EQ(id, 43);
}

TEST_F(EvaluatorCustomFunctionTest, BlankTextsAndNullsPassWithAZeroFlag) {
  TExpTreePtr tree = Compile("Discount(NullFloat, Blank, NullInt)", table);
  EvaluateRecord(*tree, table);
  const auto& b = services.CalledBuffer;
  ASSERT_EQ(services.CalledParams.size(), 3u);
  EXPECT_EQ(b[services.CalledParams[0].Offset], 0);
  EXPECT_EQ(b[services.CalledParams[1].Offset], 0);  // a blank string is NULL
  EXPECT_EQ(b[services.CalledParams[2].Offset], 0);
  // The source table's name stands in front of column parameters when the node has a source.
  int sourceTag = 0;
  // The source is set on the function node after the first evaluation, so the second one must
  // build the parameter names afresh.
  tree->Source = &sourceTag;
  EvaluateRecord(*tree, table);
  EXPECT_EQ(services.CalledParams[0].Name, "Orders_NullFloat_1");
  EXPECT_EQ(services.CalledParams[1].Name, "Orders_Blank_2");
}

// A text of 600 characters is too long to travel inside the record as a string, so its slot
// changes to a memo type with a fixed size that does not depend on the text's length.
TEST_F(EvaluatorCustomFunctionTest, LongTextsPassAsMemoReferences) {
  TExpTreePtr tree = Compile("Discount(1, REPEAT('x', 600), 2)", table);
  EvaluateRecord(*tree, table);
  ASSERT_EQ(services.CalledParams.size(), 3u);
  EXPECT_EQ(services.CalledParams[1].DataType, dtBlob);
  EXPECT_EQ(services.CalledParams[1].SubType, stMemo);
  EXPECT_EQ(services.CalledParams[1].ValueSize, kParamBlobValueSize);
}

// The added 1 shows that a failed call leaves a real NULL: 12.5 + 1 gives 13.5 when it works, and
// NULL carries through the addition when it does not.
TEST_F(EvaluatorCustomFunctionTest, FailuresMakeTheValueNull) {
  TExpTreePtr tree = Compile("Discount(Owing, Name, 1) + 1", table);
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "float 13.5");
  // The exception from the custom function must stop at the evaluator: the row gets NULL and the
  // caller sees no error.
  services.Throw = true;
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "NULL");
  services.Throw = false;
  // Here the call returns normally but reports that it has no result.
  services.GiveResult = false;
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "NULL");
  // A function that disappeared from the engine's table is NULL too.
  services.GiveResult = true;
  // Left of the plus is the function node. Dropping its stored definition as well as the table's
  // entries leaves nothing to call, neither directly nor by name.
  tree->Left->FunctionDef = nullptr;
  services.Functions.clear();
  EvaluateRecord(*tree, table);
  EXPECT_EQ(Render(*tree), "NULL");
}

TEST(EvaluatorFunctionsTest, AssignConvertedFromBlobIntoAStringNode) {
  // COALESCE over a memo into a string node copies at most the node's size.
  TExpToken node, memo;
  node.DataType = dtString;
  // The size counts the terminator, so 5 bytes hold the four letters of 'Call'.
  node.SetDataSize(5);
  memo.DataType = dtBlob;
  memo.SubType = stMemo;
  memo.SetStringValue("Call before delivery");
  EvaluateCast(node, memo);
  EXPECT_EQ(Render(node), "str 'Call'");
  memo.IsNull = true;
  node.DataType = dtBlob;
  // Starting from 40 shows that a NULL memo also shrinks the target, down to a size of 1, instead
  // of leaving the old size in place.
  node.SetDataSize(40);
  EvaluateCast(node, memo);
  EXPECT_TRUE(node.IsNull);
  EXPECT_EQ(node.DataSize(), 1);
}

}  // namespace
}  // namespace kestro
