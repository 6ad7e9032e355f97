// Filter texts as users type them can never crash the evaluator: mutated and
// generated texts go through parse, verify, prepare and evaluate over the fake
// customer record (and a record of NULLs), and every failure must be a
// clean engine error. The sanitizer build checks the memory side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "tests/engine/library/expression/EvaluatorFixture.h"

namespace kestro {
namespace {

using test::Compile;
using test::EvaluateRecord;
using test::TFakeTable;

// Seeds covering every operator and function family.
const char* const kSeeds[] = {
    "(Owing <> 0) AND (CustomerID = 42)",
    "Name LIKE 'Harb%' OR City = 'Oslo*' OR Notes LIKE '%!%%' ESCAPE '!'",
    "CustomerID IN (1, 42, NULL) AND Qty NOT BETWEEN -5 AND 5",
    "UPPER(SUBSTRING(Name FROM 2 FOR 3)) || LOWER(RTRIM(City)) = 'ARB'",
    "REPLACE('a' WITH 'bb' IN REPEAT(Name, Qty)) <> TRIM(BOTH 'x' FROM 'xax')",
    "POS('L' IN Name) + OCCURS('a' IN Name) + LENGTH(Notes) > LENGTH(LEFT(Name, 3) + RIGHT(Name FOR 2))",
    "CAST(Owing AS VARCHAR(20)) = CAST(CustomerID AS CHAR(5))",
    "CAST('2024-02-29' AS DATE) + 1 > Invoiced - 30",
    "EXTRACT(WEEK FROM Invoiced) + EXTRACT(DAYOFWEEK FROM Stamp) + EXTRACT(HOUR FROM Due) > 0",
    "IF(Flags THEN Owing ELSE Price) + COALESCE(NullInt, Qty) + IFNULL(NullFloat, 1, 2) > NULLIF(Qty, 7)",
    "CASE WHEN Qty > 5 THEN 'big' WHEN NullInt IS NULL THEN 'none' ELSE Name END = 'big'",
    "ROUND(Owing, 2) + TRUNCATE(Price, 1) + CEILING(Owing) + FLOOR(-Owing) + ABS(MinInt) > MOD(Big, 7)",
    "SQRT(ABS(Owing)) + LOG(Owing) + EXP(Qty) + POWER(2, Qty) + SIN(1) + COT(1) + ATAN2(1, 2) + PI() > 0",
    "Price * Rate / (Qty - 7) + Big * Big - MinBig MOD -1 > Units / Zero",
    "YEARSFROMMSECS(Stamp - Invoiced) + MSECSFROMMSECS(Owing) > SIGN(-Owing)",
    "TEXTSEARCH('before' IN Notes) AND TEXTOCCURS('e' IN Notes) > 1",
    "NOT (Active AND NOT NullBool) OR Odd",
    "CONCAT(Name WITH Notes) LIKE '%delivery'",
    "Stamp - Due > Stamp - Stamp + DEGREES(RADIANS(RAND(10)))",
    "ACOS(Owing) IS NULL AND ASIN(2) IS NULL AND LOG10(Zero) IS NULL",
};

const char* const kFragments[] = {
    " AND ",
    " OR ",
    " NOT ",
    "(",
    ")",
    "'",
    "''",
    "%",
    "_",
    "*",
    "/",
    "+",
    "-",
    " MOD ",
    "||",
    "=",
    "<>",
    "<",
    ">=",
    ",",
    " IN (",
    " BETWEEN ",
    " LIKE ",
    " IS NULL",
    "NULL",
    "TRUE",
    "0",
    "-1",
    "2147483647",
    "9223372036854775807",
    "1e308",
    "1e-308",
    "0.5",
    "Name",
    "Owing",
    "Qty",
    "Price",
    "Stamp",
    "Notes",
    "NullInt",
    "NullStr",
    "MinInt",
    "MinBig",
    "Huge",
    "Big",
    "Units",
    "Invoiced",
    "Due",
    "Code",
    "Flags",
    "REPEAT(",
    "REPLACE(",
    "SUBSTRING(",
    "CAST(",
    " AS ",
    "INTEGER",
    "VARCHAR(600)",
    "DECIMAL(10,2)",
    "EXTRACT(",
    "YEAR FROM ",
    "CASE ",
    " WHEN ",
    " THEN ",
    " ELSE ",
    " END",
    "IF(",
    "COALESCE(",
    "NULLIF(",
    "ROUND(",
    "CEILING(",
    "POWER(",
    "SQRT(",
    "LOG(",
    "EXP(",
    "ABS(",
    "TRIM(BOTH ",
    " FROM ",
    "LEFT(",
    "#0",
    "#255",
    "'\xFF'",
    "\"Name\"",
    "[Owing]",
    "--",
    "/*x*/",
};

const char* const kColumns[] = {"CustomerID", "Owing",   "Name",    "City",     "Notes",    "Active",    "Qty",
                                "Units",      "Big",     "Price",   "Rate",     "Invoiced", "Due",       "Stamp",
                                "Flags",      "Zero",    "MinInt",  "MinBig",   "Huge",     "Blank",     "Empty",
                                "Odd",        "NullInt", "NullStr", "NullBool", "NullDate", "NullFloat", "LateStamp"};
const char* const kFuzzNumbers[] = {
    "0",          "1",   "-1",    "7",      "65536",  "2147483647", "2147483648", "9223372036854775807",
    "2000000000", "0.5", "1e308", "1e-300", "-1e308", "4294967296", "99999"};
const char* const kFuzzTexts[] = {
    "", "%", "_", "x%y", "\xFF\xE9", "  ", "2024-02-30", "2024-02-29", "10:30", "abc", "%%%%%%%%%%%%%%%%a", "!", "*"};

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// An edit that keeps the text's shape: a column name, number or quoted text
// replaced by another one, so most mutants still parse and verify and the
// evaluator meets odd values rather than the parser odd syntax.
std::string SoftMutate(std::string text, std::mt19937& random) {
  if (text.empty())
    return text;
  std::size_t at = random() % text.size();
  if (text[at] == '\'') {
    const std::size_t close = text.find('\'', at + 1);
    if (close != std::string::npos)
      text.replace(at + 1, close - at - 1, kFuzzTexts[random() % std::size(kFuzzTexts)]);
    return text;
  }
  while (at > 0 && IsWordChar(text[at - 1]))
    --at;
  std::size_t end = at;
  while (end < text.size() && IsWordChar(text[end]))
    ++end;
  if (end == at)
    return text;
  const std::string word = text.substr(at, end - at);
  if (std::isdigit(static_cast<unsigned char>(word[0])))
    text.replace(at, end - at, kFuzzNumbers[random() % std::size(kFuzzNumbers)]);
  else if (std::find_if(std::begin(kColumns), std::end(kColumns), [&](const char* c) { return word == c; }) !=
           std::end(kColumns))
    text.replace(at, end - at, kColumns[random() % std::size(kColumns)]);
  return text;
}

std::string Mutate(std::string text, std::mt19937& random) {
  if (random() % 5 < 3) {
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e)
      text = SoftMutate(std::move(text), random);
    return text;
  }
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
    switch (random() % 5) {
      case 0:  // insert a fragment
        text.insert(at, kFragments[random() % std::size(kFragments)]);
        break;
      case 1:  // delete a run
        if (!text.empty() && at < text.size())
          text.erase(at, 1 + random() % 6);
        break;
      case 2:  // replace a byte with any byte
        if (at < text.size())
          text[at] = static_cast<char>(random() % 256);
        break;
      case 3: {  // splice a piece of another seed
        const std::string other = kSeeds[random() % std::size(kSeeds)];
        const std::size_t from = random() % other.size();
        text.insert(at, other.substr(from, 1 + random() % 30));
        break;
      }
      default:  // duplicate a run
        if (at < text.size())
          text.insert(at, text.substr(at, 1 + random() % 12));
        break;
    }
  }
  if (text.size() > 600)
    text.resize(600);
  return text;
}

// A record whose every column is NULL, with the stored bytes left zero.
TFakeTable NullTable() {
  TFakeTable table = test::CustomerTable();
  for (test::TFakeColumn& column : table.Columns) {
    std::fill(column.Value.begin(), column.Value.end(), 0);
    column.IsNull = true;
  }
  return table;
}

// A record of random bytes, as a damaged table might hold: texts without a
// terminator, malformed BCD, NaN and infinite floats, dates out of range.
TFakeTable GarbageTable(std::mt19937& random) {
  TFakeTable table = test::CustomerTable();
  for (test::TFakeColumn& column : table.Columns) {
    if (column.Value.size() < static_cast<std::size_t>(column.Size))
      column.Value.resize(column.Size);
    for (std::uint8_t& b : column.Value)
      b = static_cast<std::uint8_t>(random() % 256);
  }
  return table;
}

// Runs Step; true when it finished. An engine error is the clean outcome of
// a bad text or value; anything else fails the test.
template <typename Step>
bool Attempt(const std::string& text, Step step) {
  try {
    step();
    return true;
  } catch (const ELibraryEngineError&) {
    return false;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what() << "\n  text: " << text;
  } catch (...) {
    ADD_FAILURE() << "unexpected exception\n  text: " << text;
  }
  return false;
}

// Parse and verify as SQL and as a filter; evaluate over the good, the NULL
// and the damaged record; then prepare and evaluate the prepared tree.
// Evaluated counts the texts that compiled and evaluated over the good record.
void Exercise(const std::string& text, TFakeTable& table, TFakeTable& nulls, TFakeTable& garbage, int& evaluated) {
  for (const bool sql : {true, false}) {
    TExpTreePtr tree;
    if (!Attempt(text, [&] { tree = Compile(text, table, sql, !sql); }))
      continue;
    if (Attempt(text, [&] { EvaluateRecord(*tree, table); }))
      ++evaluated;
    for (TFakeTable* record : {&nulls, &garbage, &table})
      Attempt(text, [&] { EvaluateRecord(*tree, *record); });
    TExpTreePtr prepared;
    TFoldContext fold;
    fold.Evaluate = &EvaluateExpression;
    fold.Owner = &table;
    fold.ColumnCallback = &TFakeTable::Read;
    if (!Attempt(text, [&] { prepared.reset(PrepareExpressionTree(tree.get(), fold, !sql, false)); }) || !prepared)
      continue;
    for (TFakeTable* record : {&nulls, &garbage, &table})
      Attempt(text, [&] { EvaluateRecord(*prepared, *record); });
  }
}

TEST(EvaluatorFuzzTest, MutatedFilterTextsFailCleanly) {
  test::TFakeServices services;  // cursor calls and sub-selects answered by fakes
  TFakeTable table = test::CustomerTable();
  TFakeTable nulls = NullTable();
  std::mt19937 random(20240229);
  TFakeTable garbage = GarbageTable(random);
  int evaluated = 0;
  for (const char* seed : kSeeds) {
    const int before = evaluated;
    Exercise(seed, table, nulls, garbage, evaluated);
    EXPECT_EQ(evaluated, before + 2) << seed;
  }
  for (int i = 0; i < 10000; ++i) {
    const std::string text = Mutate(kSeeds[random() % std::size(kSeeds)], random);
    if (i % 16 == 0)
      garbage = GarbageTable(random);
    Exercise(text, table, nulls, garbage, evaluated);
  }
  // Enough mutants stay valid to reach the evaluator, not just the parser.
  EXPECT_GT(evaluated, 4000);
}

TEST(EvaluatorFuzzTest, GeneratedExpressionsFailCleanly) {
  test::TFakeServices services;
  TFakeTable table = test::CustomerTable();
  TFakeTable nulls = NullTable();
  std::mt19937 random(7);
  TFakeTable garbage = GarbageTable(random);
  int evaluated = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string text;
    const int pieces = 1 + static_cast<int>(random() % 12);
    for (int p = 0; p < pieces; ++p)
      text += kFragments[random() % std::size(kFragments)];
    Exercise(text, table, nulls, garbage, evaluated);
  }
  EXPECT_GT(evaluated, 200);  // some generated texts are well formed and reach the evaluator
}

}  // namespace
}  // namespace kestro
