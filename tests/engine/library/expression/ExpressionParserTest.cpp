// The expression parser: texts of filters and SQL clauses parse into the trees
// the grammar gives, every error form carries its exact text, line and column,
// and the calls out (sub-selects, parameters, custom functions, raising) go
// through the installed services.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "tests/engine/library/expression/TreeDump.h"

namespace kestro {
namespace {

using test::Dump;

// Parse sets one of these two codes on the parser before it reads a text. Errors come back with
// that code, so a test can tell from it which of the two setups was active.
constexpr std::uint16_t kInvalidFilter = 10051;
constexpr std::uint16_t kSqlParse = 11949;

// Parse and EveryErrorFormHasItsTextLineAndColumn both compare against this value for equality to
// decide between the filter and the SQL setup. A set that differs by one flag, such as kSelectItem
// & ~poPredicates, counts as SQL.
constexpr TParseOptions kFilter = poPredicates;
// Parameters and sub-selects are left out, so "x IN (SELECT a FROM t)" fails at SELECT in column 7
// under this set. kCondition in turn leaves out aggregates and the star.
constexpr TParseOptions kSelectItem = poAggregates | poStar | poPredicates | poQualifiedNames;
constexpr TParseOptions kCondition = poPredicates | poParameters | poSubSelects | poQualifiedNames;
constexpr TParseOptions kEverything =
    poAggregates | poStar | poPredicates | poParameters | poSubSelects | poQualifiedNames;

// Only the names a filter uses are set, and DatabaseName is not cleared; SetUpSql likewise leaves
// TableName alone. A parser that goes through both setups therefore keeps both names, so a test
// that checks for an empty name needs a fresh parser.
void SetUpFilter(TExpressionParser& parser) {
  parser.ErrorCode = kInvalidFilter;
  parser.TableName = "Customer";
  parser.Context = "filter expression";
}

void SetUpSql(TExpressionParser& parser) {
  parser.ErrorCode = kSqlParse;
  parser.DatabaseName = "Company";
  parser.Context = "SQL statement";
}

// Parses Text as one expression with Options; the filter context unless the
// options go beyond what a filter allows.
TExpTreePtr Parse(TExpressionParser& parser, std::string_view text, TParseOptions options,
                  std::int32_t firstColumn = 1) {
  if (options == kFilter)
    SetUpFilter(parser);
  else
    SetUpSql(parser);
  // firstColumn shifts positions on the first line only; the line count starts at 1. Text set on a
  // parser used before starts over from here, which lets one parser serve several calls in a test.
  parser.SetText(text, 1, firstColumn);
  // ParseExpression starts from the current token, so the first one must be read before the call.
  // Afterwards the current token is the first one the expression did not use.
  parser.NextToken();
  return TExpTreePtr(parser.ParseExpression(options));
}

// Tree is written in Dump's notation: columns in square brackets, integers with the suffix i,
// large integers with L, floats with f, and operators in front of their operands within
// parentheses. An empty Rest means that the expression used up the whole text.
struct TParseCase {
  const char* Text;
  TParseOptions Options;
  const char* Tree;
  const char* Rest;  // raw text of the first token not used
};

// Some rows pin down limits that are easy to move by accident. 2147483647 is still an integer,
// 2147483648 becomes a large integer, and a number of twenty digits becomes a float. Comparisons
// do not chain, so "a = b = c" stops with the second = unused. In "NOT NOT a" the second NOT is
// taken as a column name and a is left over, while "NOT (NOT a)" nests. An empty string literal
// becomes a NULL that still carries a type.
const TParseCase kParseCases[] = {
    // Literals of each kind.
    {"Name = 'O''Brien'", kFilter, "(= [Name] 'O'Brien')", ""},
    {"Name = ''", kFilter, "(= [Name] NULL:1)", ""},
    {"'abc'", kFilter, "'abc'", ""},
    {"#65", kFilter, "'A'", ""},
    {"#0065 + #66", kFilter, "(+ 'A' 'B')", ""},
    {"42", kFilter, "42i", ""},
    {"2147483647", kFilter, "2147483647i", ""},
    {"2147483648", kFilter, "2147483648L", ""},
    {"9223372036854775807", kFilter, "9223372036854775807L", ""},
    {"12345678901234567890", kFilter, "1.23457e+19f", ""},
    {"1e5", kFilter, "100000f", ""},
    {"2.5E-1", kFilter, "0.25f", ""},
    {".5", kFilter, "0.5f", ""},
    {"1.", kFilter, "1f", ""},
    {"TRUE", kFilter, "TRUE", ""},
    {"false", kFilter, "FALSE", ""},
    {"NULL", kFilter, "NULL", ""},
    // Names.
    {"[Order Date] >= 1", kFilter, "(>= [Order Date] 1i)", ""},
    {"\"Order Date\" >= 1", kFilter, "(>= [Order Date] 1i)", ""},
    {"Order Date >= 1", kFilter, "[Order]", "Date"},
    {"[  padded  ] = 1", kFilter, "(= [padded] 1i)", ""},
    {"[Left] = 1", kFilter, "(= [Left] 1i)", ""},
    {"Cust_No$1@x!", kFilter, "[Cust_No$1@x!]", ""},
    {"c.Name = 'x'", kCondition, "(= [c.Name] 'x')", ""},
    {"[/data/Customer.DAT].Name", kCondition, "[Customer.Name]", ""},
    {"[c:\\data\\Customer.dat].[Name]", kCondition, "[Customer.Name]", ""},
    {"Customer.idx.Name", kCondition, "[Customer.idx]", "."},
    {"T.5", kCondition, "[T]", ".5"},  // a full stop before a digit starts a number
    {"T.*", kSelectItem, "[T.*]", ""},
    {"*", kSelectItem, "[*]", ""},
    // Operators and precedence.
    {"x <> 1", kFilter, "(<> [x] 1i)", ""},
    {"x >< 1", kFilter, "(<> [x] 1i)", ""},
    {"x < > 1", kFilter, "(<> [x] 1i)", ""},
    {"x <= 1", kFilter, "(<= [x] 1i)", ""},
    {"x > = 1", kFilter, "(>= [x] 1i)", ""},
    {"x < 1", kFilter, "(< [x] 1i)", ""},
    {"x > 1", kFilter, "(> [x] 1i)", ""},
    {"a || b", kFilter, "(+ [a] [b])", ""},
    {"a | | b + c", kFilter, "(+ (+ [a] [b]) [c])", ""},
    {"-5", kFilter, "(NEG 5i)", ""},
    {"+x", kFilter, "(POS [x])", ""},
    {"1 + 2 * 3 - 4 / 5 MOD 6", kFilter, "(- (+ 1i (* 2i 3i)) (MOD (/ 4i 5i) 6i))", ""},
    {"(1 + 2) * -3", kFilter, "(* (+ 1i 2i) (NEG 3i))", ""},
    {"1-2", kFilter, "(- 1i 2i)", ""},
    {"a OR b AND NOT c = 1", kFilter, "(OR [a] (AND [b] (NOT (= [c] 1i))))", ""},
    {"a AND b OR c AND d", kFilter, "(OR (AND [a] [b]) (AND [c] [d]))", ""},
    {"NOT NOT a", kFilter, "(NOT [NOT])", "a"},
    {"NOT (NOT a)", kFilter, "(NOT (NOT [a]))", ""},
    {"a = b = c", kFilter, "(= [a] [b])", "="},
    {"a = 1 -- the rest is a comment", kFilter, "(= [a] 1i)", ""},
    {"a /* one\n two */ = /**/ 1", kFilter, "(= [a] 1i)", ""},
    {"a\r\n=\r1", kFilter, "(= [a] 1i)", ""},
    // Predicates.
    {"Name LIKE 'a' ESCAPE 'b'", kFilter, "(LIKE [Name] 'a' 'b')", ""},
    {"Name NOT LIKE 'a%'", kFilter, "(NOT-LIKE [Name] 'a%')", ""},
    {"Qty BETWEEN 1 AND 5", kFilter, "(BETWEEN [Qty] 1i 5i)", ""},
    {"Qty NOT BETWEEN 1 + 1 AND 5 AND x", kFilter, "(AND (NOT-BETWEEN [Qty] (+ 1i 1i) 5i) [x])", ""},
    {"x IN (1, 'a', y)", kFilter, "(IN [x] 1i 'a' [y])", ""},
    {"x NOT IN (1)", kFilter, "(NOT-IN [x] 1i)", ""},
    {"x IS NULL", kFilter, "(= [x] NULL)", ""},
    {"x is not null", kFilter, "(<> [x] NULL)", ""},
    // Aggregates, star, parameters.
    {"SUM(Amount * 2)", kSelectItem, "SUM((* [Amount] 2i))", ""},
    {"COUNT(*)", kSelectItem, "COUNT([*])", ""},
    {"count(t.*)", kSelectItem, "COUNT([t.*])", ""},
    {"MIN(a) + MAX(b) - AVG(c) + STDDEV(d) + RUNSUM(e)", kSelectItem,
     "(+ (+ (- (+ MIN([a]) MAX([b])) AVG([c])) STDDEV([d])) RUNSUM([e]))", ""},
    {"a = ? AND b = ?", kCondition, "(AND (= [a] NULL) (= [b] NULL))", ""},
    // String functions.
    {"UPPER(Name) = LCASE(x)", kFilter, "(= UPPER([Name]) LOWER([x]))", ""},
    {"LEFT(Name FOR 2) + RIGHT(Name, 3) + REPEAT('-' FOR 4)", kFilter,
     "(+ (+ LEFT([Name],2i) RIGHT([Name],3i)) REPEAT('-',4i))", ""},
    {"CONCAT(a WITH b)", kFilter, "CONCAT([a],[b])", ""},
    {"LENGTH(Name)", kFilter, "LENGTH([Name])", ""},
    {"SUBSTRING(Name FROM 2 FOR 3)", kFilter, "SUBSTRING([Name],2i,3i)", ""},
    {"SUBSTRING(Name, 2)", kFilter, "SUBSTRING([Name],2i)", ""},
    {"REPLACE('a' WITH 'b' IN Name)", kFilter, "REPLACE('a','b',[Name])", ""},
    {"REPLACE('a', 'b', Name)", kFilter, "REPLACE('a','b',[Name])", ""},
    {"POS('a' IN Name) + POSITION('b', Name) + OCCURS('c' IN Name)", kFilter,
     "(+ (+ POSITION('a',[Name]) POSITION('b',[Name])) OCCURS('c',[Name]))", ""},
    {"TRIM(LEADING 'x' FROM Name)", kFilter, "TRIM-LEADING('x',[Name])", ""},
    {"TRIM(TRAILING 'x', Name)", kFilter, "TRIM-TRAILING('x',[Name])", ""},
    {"TRIM(BOTH #32 FROM Name)", kFilter, "TRIM-BOTH(' ',[Name])", ""},
    {"ALLTRIM(Name) + LTRIM(a) + RTRIM(b)", kFilter,
     "(+ (+ TRIM-BOTH(' ',[Name]) TRIM-LEADING(' ',[a])) TRIM-TRAILING(' ',[b]))", ""},
    // Dates and times.
    {"EXTRACT(YEAR FROM d)", kFilter, "EXTRACT-YEAR([d])", ""},
    {"EXTRACT(msecond, d)", kFilter, "EXTRACT-MSECOND([d])", ""},
    {"EXTRACT(DAYOFWEEK FROM d)", kFilter, "EXTRACT-DAYOFWEEK([d])", ""},
    {"YEARSFROMMSECS(x) + MSECSFROMMSECS(x)", kFilter, "(+ YEARSFROMMSECS([x]) MSECSFROMMSECS([x]))", ""},
    {"CURRENT_DATE", kFilter, "CURRENT_DATE()", ""},
    {"CURRENT_TIME() + CURRENT_TIMESTAMP", kFilter, "(+ CURRENT_TIME() CURRENT_TIMESTAMP())", ""},
    {"CURRENT_GUID()", kFilter, "CURRENT_GUID()", ""},
    // Numeric functions.
    {"ABS(x) + SIGN(x)", kFilter, "(+ ABS([x]) SIGN([x]))", ""},
    {"ROUND(x) + ROUND(x, 2) + ROUND(x TO 1)", kFilter, "(+ (+ ROUND([x]) ROUND([x],2i)) ROUND([x],1i))", ""},
    {"TRUNC(x, 1) + TRUNCATE(x)", kFilter, "(+ TRUNCATE([x],1i) TRUNCATE([x]))", ""},
    {"MOD(a, b)", kFilter, "MOD([a],[b])", ""},
    {"ATAN2(a, b) + POWER(a TO 2) + POWER(a, 3)", kFilter, "(+ (+ ATAN2([a],[b]) POWER([a],2i)) POWER([a],3i))", ""},
    {"ACOS(x)+ASIN(x)+ATAN(x)+COS(x)+COT(x)+DEGREES(x)+EXP(x)+LOG(x)+LOG10(x)+RADIANS(x)+SIN(x)+SQRT(x)+TAN(x)",
     kFilter,
     "(+ (+ (+ (+ (+ (+ (+ (+ (+ (+ (+ (+ ACOS([x]) ASIN([x])) ATAN([x])) COS([x])) COT([x])) DEGREES([x])) "
     "EXP([x])) LOG([x])) LOG10([x])) RADIANS([x])) SIN([x])) SQRT([x])) TAN([x]))",
     ""},
    {"CEILING(x) + CEIL(x) + FLOOR(x)", kFilter, "(+ (+ CEILING([x]) CEILING([x])) FLOOR([x]))", ""},
    {"PI + PI()", kFilter, "(+ PI() PI())", ""},
    {"RAND + RAND() + RAND(10) + RAND(RANGE 5)", kFilter, "(+ (+ (+ RAND() RAND()) RAND(10i)) RAND(5i))", ""},
    // Conditional forms.
    {"IF(a > 1 THEN 'x' ELSE 'y')", kFilter, "IF((> [a] 1i),'x','y')", ""},
    {"IF(a LIKE 'z', 1, 2)", kSelectItem & ~poPredicates, "IF((LIKE [a] 'z'),1i,2i)", ""},
    {"IFNULL(a THEN 1 ELSE 2)", kFilter, "IFNULL([a],1i,2i)", ""},
    {"NULLIF(a, 0)", kFilter, "NULLIF([a],0i)", ""},
    {"COALESCE(a, b, 0)", kFilter, "COALESCE([a],[b],0i)", ""},
    {"CASE WHEN a = 1 THEN 'one' WHEN a = 2 THEN 'two' ELSE 'many' END", kFilter,
     "CASE(WHEN((= [a] 1i),(= [a] 2i)),THEN('one','two','many'))", ""},
    {"CASE a WHEN 1 THEN 'one' END", kFilter, "CASE(WHEN((= [a] 1i)),THEN('one',NULL))", ""},
    {"CASE a + 1 WHEN 1 THEN 'x' WHEN 2 THEN 'y' END", kFilter,
     "CASE(WHEN((= (+ [a] 1i) 1i),(= (+ [a] 1i) 2i)),THEN('x','y',NULL))", ""},
    // CAST and types.
    {"CAST(Amount AS VARCHAR(20))", kFilter, "CAST:1.0([Amount],20i)", ""},
    {"CAST(Amount, CHAR(5))", kFilter, "CAST:1.31([Amount],5i)", ""},
    {"CAST(x AS DECIMAL(10, 2))", kFilter, "CAST:8.0([x],10i,2i)", ""},
    {"CAST(x AS NUMERIC)", kFilter, "CAST:8.0([x])", ""},
    {"CAST(x AS FLOAT)", kFilter, "CAST:7.0([x])", ""},
    {"CAST(x AS MONEY)", kFilter, "CAST:7.21([x])", ""},
    {"CAST(x AS INTEGER IDENTITY)", kFilter, "CAST:6.29([x])", ""},
    {"CAST(x AS int)", kFilter, "CAST:6.0([x])", ""},
    {"CAST(x AS AUTOINC)", kFilter, "CAST:6.29([x])", ""},
    {"CAST(x AS SMALLINT)", kFilter, "CAST:5.0([x])", ""},
    {"CAST(x AS WORD)", kFilter, "CAST:12.0([x])", ""},
    {"CAST(x AS LARGEINT)", kFilter, "CAST:18.0([x])", ""},
    {"CAST(x AS WIDECHAR(3))", kFilter, "CAST:1.32([x],3i)", ""},
    {"CAST(x AS GUID)", kFilter, "CAST:1.50([x])", ""},
    {"CAST(x AS BYTES(4))", kFilter, "CAST:9.0([x],4i)", ""},
    {"CAST(x AS VARBINARY(4))", kFilter, "CAST:15.0([x],4i)", ""},
    {"CAST(x AS DATE)", kFilter, "CAST:2.0([x])", ""},
    {"CAST(x AS TIME)", kFilter, "CAST:10.0([x])", ""},
    {"CAST(x AS TIMESTAMP)", kFilter, "CAST:11.0([x])", ""},
    {"CAST(x AS BIT)", kFilter, "CAST:4.0([x])", ""},
    {"CAST(x AS BLOB)", kFilter, "CAST:3.0([x])", ""},
    {"CAST(x AS MEMO)", kFilter, "CAST:3.22([x])", ""},
    {"CAST(x AS GRAPHIC)", kFilter, "CAST:3.26([x])", ""},
    // Text index and auto-increment functions.
    {"TEXTSEARCH('red car' IN Notes)", kFilter, "TEXTSEARCH('red car',[Notes])", ""},
    {"TEXTOCCURS('red', Notes)", kFilter, "TEXTOCCURS('red',[Notes])", ""},
    {"LASTAUTOINC(Customer) + IDENT_CURRENT('Orders')", kFilter, "(+ LASTAUTOINC([Customer]) IDENT_CURRENT('Orders'))",
     ""},
};

TEST(ExpressionParserTest, ParsesTextsIntoTrees) {
  for (const TParseCase& c : kParseCases) {
    SCOPED_TRACE(c.Text);
    // A new parser for each row keeps one row's names, position and current token from reaching
    // the next. Null is the owner, which these rows do not need.
    TExpressionParser parser(nullptr);
    try {
      TExpTreePtr tree = Parse(parser, c.Text, c.Options);
      EXPECT_EQ(Dump(tree.get()), c.Tree);
      // Leftover text is not an error for ParseExpression; the caller decides what may follow.
      // Checking the current token catches a parse that gives the right tree but stops too early
      // or too late.
      EXPECT_EQ(parser.GetTokenText(), c.Rest);
    } catch (const ELibraryEngineError& e) {
      ADD_FAILURE() << "unexpected error: " << e.Info().Message;
    }
  }
}

// Positions belong to the operator's own token, not to the start of its left operand, and lines
// and columns both count from 1. The expected numbers follow from the exact spacing of the text,
// so changing a blank there means recounting.
TEST(ExpressionParserTest, NodesCarryTextPositionAndPresetTypes) {
  TExpressionParser parser(nullptr);
  TExpTreePtr tree = Parse(parser, "a = 1 AND\n  x < > -5 AND NOT [b c] NOT LIKE 'z'", kFilter, 7);
  // ((a = 1 AND x <> -5) AND NOT ...)
  const TExpToken* root = tree.get();
  EXPECT_EQ(root->Text, "AND");
  EXPECT_EQ(root->Line, 2);
  EXPECT_EQ(root->Column, 12);
  EXPECT_EQ(root->DataType, dtBoolean);
  EXPECT_EQ(root->DataSize(), 2);
  const TExpToken* firstAnd = root->Left;
  EXPECT_EQ(firstAnd->Line, 1);
  EXPECT_EQ(firstAnd->Column, 13);  // first column 7 counts on line 1 only
  const TExpToken* equal = firstAnd->Left;
  EXPECT_EQ(equal->Text, "=");
  EXPECT_EQ(equal->Left->Text, "a");
  EXPECT_EQ(equal->Left->Column, 7);
  const TExpToken* notEqual = firstAnd->Right;
  // Both characters form one operator, yet the node keeps the source text with the blank between
  // them. Code that needs the operator itself cannot rely on comparing Text with "<>".
  EXPECT_EQ(notEqual->Text, "< >");
  EXPECT_EQ(notEqual->Line, 2);
  EXPECT_EQ(notEqual->Column, 5);
  // The text of a unary node covers the sign and its operand, unlike that of a binary node, which
  // holds just the operator. Its type here is that of the integer under it.
  EXPECT_EQ(notEqual->Right->Text, "-5");
  EXPECT_EQ(notEqual->Right->Kind, ekUnary);
  EXPECT_EQ(notEqual->Right->DataType, dtInteger);
  const TExpToken* notNode = root->Right;
  EXPECT_EQ(notNode->Text, "NOT");
  // A leading NOT is a node of its own with its operand in Left, whereas the NOT in front of LIKE
  // is folded into the LIKE node. LIKE keeps its operands as arguments rather than in Left and
  // Right.
  const TExpToken* like = notNode->Left;
  EXPECT_EQ(like->Text, "NOT LIKE");
  EXPECT_EQ(like->GetArgument(0)->Text, "[b c]");
  // Text keeps the brackets as written, while ColumnName holds the bare name to look up.
  EXPECT_EQ(like->GetArgument(0)->ColumnName, "b c");

  // Storing the new tree releases the old one, so root, like and the other raw pointers taken
  // above must not be used from here on. The select-item options are needed for the qualified
  // T.Name.
  tree = Parse(parser, "-(a + 1) + 'x' || T.Name", kSelectItem);
  // + and || have the same rank and group to the left, so || is the root, + is its left child and
  // the negation sits below that. The negation's text reaches through the closing parenthesis.
  EXPECT_EQ(tree->Left->Left->Text, "-(a + 1)");
  EXPECT_EQ(tree->Text, "||");
  EXPECT_EQ(tree->Right->Text, "T.Name");
  EXPECT_EQ(tree->Left->Right->DataType, dtString);

  // The additive node takes its left operand's type; functions their preset types.
  struct TTypeCase {
    const char* Text;
    std::uint8_t Type;
    std::uint8_t SubType;
    std::int32_t Size;
  };
  // The sizes are what the parser can set before any column is resolved. 'abc' + x takes 4 from
  // its left operand, one more than the three characters. UPPER(x) has a type but no size yet, and
  // ABS(x) has neither, so zero here means not set.
  const TTypeCase types[] = {
      {"'abc' + x", dtString, 0, 4},
      {"1.5 - x", dtFloat, 0, 8},
      {"LENGTH(x)", dtInteger, 0, 4},
      {"FLOOR(x)", dtLargeInt, 0, 8},
      {"SQRT(x)", dtFloat, 0, 8},
      {"TEXTSEARCH('a' IN x)", dtBoolean, 0, 2},
      {"TEXTOCCURS('a' IN x)", dtWord, 0, 2},
      {"CURRENT_DATE", dtDate, 0, 4},
      {"CURRENT_TIME", dtTime, 0, 4},
      {"CURRENT_TIMESTAMP", dtTimestamp, 0, 8},
      {"CURRENT_GUID", dtString, 0, 39},
      {"UPPER(x)", dtString, 0, 0},
      {"x IN (1)", dtBoolean, 0, 2},
      {"ABS(x)", 0, 0, 0},
  };
  for (const TTypeCase& c : types) {
    SCOPED_TRACE(c.Text);
    tree = Parse(parser, c.Text, kFilter);
    EXPECT_EQ(tree->DataType, c.Type);
    EXPECT_EQ(tree->SubType, c.SubType);
    EXPECT_EQ(tree->DataSize(), c.Size);
  }
}

// CASE with an operand is turned into the form with plain conditions: "CASE a WHEN 1 ... WHEN 3"
// becomes the conditions a = 1 and a = 3. Later code then has one form of CASE to deal with.
TEST(ExpressionParserTest, CaseCopiesItsOperandIntoEachCondition) {
  TExpressionParser parser(nullptr);
  TExpTreePtr tree = Parse(parser, "CASE a WHEN 1 THEN 2 WHEN 3 THEN 4 END", kFilter);
  // Argument 0 holds the list of conditions and argument 1 the list of results. Entries at the
  // same index belong together.
  const TExpToken* conditions = tree->GetArgument(0);
  ASSERT_EQ(conditions->ArgumentCount(), 2);
  const TExpToken* first = conditions->GetArgument(0)->Left;
  const TExpToken* second = conditions->GetArgument(1)->Left;
  EXPECT_NE(first, second);  // separate copies: the tree frees each once
  EXPECT_EQ(conditions->GetArgument(0)->Text, "=");
  // Two THEN results plus one for ELSE make three. The text has no ELSE, so the parser adds a NULL
  // as the last result, and the result list is one longer than the condition list.
  EXPECT_EQ(tree->GetArgument(1)->ArgumentCount(), 3);
  EXPECT_EQ(tree->GetArgument(1)->GetArgument(2)->Text, "NULL");
}

TEST(ExpressionParserTest, ParsesDataTypesOnTheirOwn) {
  TExpressionParser parser(nullptr);
  SetUpSql(parser);
  // The second word is there for the optional mode below: once CHAR(10) has been read it is the
  // current token, so no new text is needed.
  parser.SetText("CHAR(10) NOT_A_TYPE");
  parser.NextToken();
  TExpTreePtr node(new TExpToken);
  // The last argument selects the optional mode. With false a type is required, and an unknown
  // word raises the error for an SQL data type instead of giving a false result.
  ASSERT_TRUE(parser.ParseDataType(*node, kEverything, false));
  EXPECT_EQ(node->DataType, dtString);
  EXPECT_EQ(node->SubType, stFixedChar);
  // The length goes into argument 1 because argument 0 is the place for the value in CAST, as in
  // CAST([Amount],20i). Called without CAST, the function leaves that first place null, so code
  // walking the arguments must expect a null there.
  EXPECT_EQ(Dump(node->GetArgument(1)), "10i");
  EXPECT_EQ(node->GetArgument(0), nullptr);
  // Optional mode: an unknown word gives false and consumes nothing.
  EXPECT_FALSE(parser.ParseDataType(*node, kEverything, true));
  EXPECT_EQ(parser.GetTokenText(), "NOT_A_TYPE");
  // A sub-type the word does not name stays as it was.
  parser.SetText("DATE");
  parser.NextToken();
  // The node still holds the sub-type from CHAR(10), and that is the point of reusing it. A caller
  // that wants the plain type must pass a node whose sub-type is clear; CAST(x AS DATE) dumps as
  // 2.0 for that reason.
  ASSERT_TRUE(parser.ParseDataType(*node, kEverything, false));
  EXPECT_EQ(node->DataType, dtDate);
  EXPECT_EQ(node->SubType, stFixedChar);
}

TEST(ExpressionParserTest, TokenizerReportsTypesValuesAndTexts) {
  TExpressionParser parser(nullptr);
  // A hex escape in a C++ literal takes as many hex digits as follow, so \xC4 ends properly only
  // because p is not one. A letter from a to f in that place would change the byte or fail to
  // compile.
  parser.SetText("ab1 [x y] 'it''s' \"q\"\"n\" #65 12 1.5e+3 ( ? \xC4pfel \xFF", 1, 1);
  // Type is an unsigned byte because a single-character token uses its own character code as its
  // type. The byte 0xFF must compare as 255 and not as a negative number.
  struct TTok {
    std::uint8_t Type;
    const char* Text;
    const char* Value;
  };
  // Text is the raw source, while Value has the delimiters removed and doubled quotes halved, so
  // 'it''s' gives it's. A character constant keeps its # form in both; the expression parser turns
  // #65 into 'A' later. The byte 0xC4 can start an identifier, whereas 0xFF forms a token by
  // itself.
  const TTok expected[] = {{ttIdentifier, "ab1", "ab1"},
                           {ttBracketName, "[x y]", "x y"},
                           {ttString, "'it''s'", "it's"},
                           {ttQuotedName, "\"q\"\"n\"", "q\"n"},
                           {ttCharConstant, "#65", "#65"},
                           {ttInteger, "12", "12"},
                           {ttFloat, "1.5e+3", "1.5e+3"},
                           {'(', "(", "("},
                           {'?', "?", "?"},
                           {ttIdentifier, "\xC4pfel", "\xC4pfel"},
                           {0xFF, "\xFF", "\xFF"},
                           {ttEnd, "", ""}};
  for (const TTok& t : expected) {
    SCOPED_TRACE(t.Text);
    // NextToken moves on as well as returning the type, so it has to run before the two checks on
    // the text and value of the token.
    EXPECT_EQ(parser.NextToken(), t.Type);
    EXPECT_EQ(parser.GetTokenText(), t.Text);
    EXPECT_EQ(parser.GetTokenValue(), t.Value);
  }
  // The end token stays the end.
  EXPECT_EQ(parser.NextToken(), ttEnd);

  // Statement and item texts run to the end of the previous token.
  parser.SetText("SELECT a,\r\n b FROM t");
  parser.NextToken();
  // The start is taken from the current token, so this call must come after SELECT has been read
  // and before the next NextToken. SaveItemStart works the same way with a as the current token.
  parser.SaveStatementStart();
  parser.NextToken();
  parser.SaveItemStart();
  // The end token repeats without limit and this loop does not test for it, so the text must
  // contain FROM.
  while (!parser.IsKeyword("FROM"))
    parser.NextToken();
  // The item text folds the line break and the blank after it into one space, while the statement
  // text keeps them as written. FROM is already the current token and belongs to neither.
  EXPECT_EQ(parser.GetItemText(), "a, b");
  EXPECT_EQ(parser.GetStatementText(), "SELECT a,\r\n b");
  EXPECT_EQ(parser.LineNo(), 2);
  EXPECT_EQ(parser.GetTokenColumn(), 4);

  // A zero byte ends the text, as for any zero-terminated text.
  parser.SetText(std::string_view("a\0b", 3));
  EXPECT_EQ(parser.GetText(), "a");
}

// There is no field for the error code or the context names, because the test derives them from
// Options in the same way Parse does.
struct TParserErrorCase {
  const char* Text;
  TParseOptions Options;
  const char* Message;
  std::int32_t Line;
  std::int32_t Column;
};

// When a token is there the message names it, as in "Expected ... but instead found"; at the end
// of the text it says "Missing". An error at the end points one past the last character, so "x ="
// reports column 4. An unterminated string or name reports where it opened and quotes only its
// first characters. The two blanks after "found" in the invalid-expression form are part of the
// exact text.
const TParserErrorCase kErrorCases[] = {
    // Options.
    {"SUM(x) > 1", kFilter, "Invalid expression SUM found  in filter expression", 1, 1},
    {"a + *", kFilter, "Invalid expression * found  in filter expression", 1, 5},
    {"a = 1\nAND B = ?", kFilter, "Invalid expression ? found  in filter expression", 2, 9},
    {"T.Name = 1", kFilter, "Invalid expression . found  in filter expression", 1, 2},
    {"T.* = 1", kCondition, "Invalid expression * found  in SQL statement", 1, 3},
    {"* + 1", kSelectItem, "Invalid expression * + found  in SQL statement", 1, 1},
    {"COUNT(*) + *", kSelectItem, "Invalid expression * found  in SQL statement", 1, 12},
    {"x LIKE 'a'", kSelectItem & ~poPredicates, "Invalid expression LIKE found  in SQL statement", 1, 3},
    {"x BETWEEN 1 AND 2", kSelectItem & ~poPredicates, "Invalid expression BETWEEN found  in SQL statement", 1, 3},
    {"x NOT IN (1)", kSelectItem & ~poPredicates, "Invalid expression NOT found  in SQL statement", 1, 3},
    {"x IS NULL", kSelectItem & ~poPredicates, "Invalid expression IS found  in SQL statement", 1, 3},
    {"x IN (SELECT a FROM t)", kSelectItem, "Invalid expression SELECT found  in SQL statement", 1, 7},
    // Without a SQL engine a sub-select cannot be parsed.
    {"x IN (SELECT a FROM t)", kCondition, "Invalid expression SELECT found  in SQL statement", 1, 7},
    // Expected items.
    {"#256", kFilter, "Expected character constant but instead found #256 in filter expression", 1, 1},
    {"x = #", kFilter, "Expected character constant but instead found # in filter expression", 1, 5},
    {"1.2.3", kFilter, "Expected numeric expression but instead found 1.2.3 in filter expression", 1, 1},
    {"1e", kFilter, "Expected numeric expression but instead found 1e in filter expression", 1, 1},
    {"1e999", kFilter, "Expected numeric expression but instead found 1e999 in filter expression", 1, 1},
    {"x = )", kFilter, "Expected expression but instead found ) in filter expression", 1, 5},
    {"x =", kFilter, "Missing expression in filter expression", 1, 4},
    {"x NOT 5", kFilter, "Expected expression but instead found 5 in filter expression", 1, 7},
    {"x IS 5", kFilter, "Expected NULL or NOT but instead found 5 in filter expression", 1, 6},
    {"x IS", kFilter, "Missing NULL or NOT in filter expression", 1, 5},
    {"x IS NOT 5", kFilter, "Expected NULL but instead found 5 in filter expression", 1, 10},
    {"x BETWEEN 1 OR 2", kFilter, "Expected AND but instead found OR in filter expression", 1, 13},
    {"T.'x'", kCondition, "Expected identifier but instead found 'x' in SQL statement", 1, 3},
    {"T.", kCondition, "Missing identifier in SQL statement", 1, 3},
    {"LEFT(a 2)", kFilter, "Expected FOR or , but instead found 2 in filter expression", 1, 8},
    {"CONCAT(a b)", kFilter, "Expected WITH or , but instead found b in filter expression", 1, 10},
    {"SUBSTRING(a 2)", kFilter, "Expected FROM or , but instead found 2 in filter expression", 1, 13},
    {"REPLACE(a WITH b c)", kFilter, "Expected IN or , but instead found c in filter expression", 1, 18},
    {"CAST(a 2)", kFilter, "Expected AS or , but instead found 2 in filter expression", 1, 8},
    {"POWER(a 2)", kFilter, "Expected TO or , but instead found 2 in filter expression", 1, 9},
    {"IF(a b)", kFilter, "Expected THEN or , but instead found b in filter expression", 1, 6},
    {"IFNULL(a THEN b c)", kFilter, "Expected ELSE or , but instead found c in filter expression", 1, 17},
    {"TRIM(x FROM y)", kFilter, "Expected LEADING, TRAILING, or BOTH but instead found x in filter expression", 1, 6},
    {"EXTRACT(CENTURY FROM d)", kFilter,
     "Expected YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND but instead found "
     "CENTURY in filter expression",
     1, 9},
    {"NULLIF(a b)", kFilter, "Expected , but instead found b in filter expression", 1, 10},
    {"CASE x THEN 1 END", kFilter, "Expected WHEN but instead found THEN in filter expression", 1, 8},
    {"CASE WHEN a ELSE 1 END", kFilter, "Expected THEN but instead found ELSE in filter expression", 1, 13},
    {"CASE WHEN a THEN b", kFilter, "Missing END in filter expression", 1, 19},
    {"CAST(a AS STRING)", kFilter, "Expected SQL data type but instead found STRING in filter expression", 1, 11},
    // Expected characters.
    {"(a + b", kFilter, "Missing ) in filter expression", 1, 7},
    {"(a + b c", kFilter, "Expected ) but instead found c in filter expression", 1, 8},
    {"UPPER a", kFilter, "Expected ( but instead found a in filter expression", 1, 7},
    {"LEFT", kFilter, "Missing ( in filter expression", 1, 5},
    {"CAST(a AS VARCHAR 20)", kFilter, "Expected ( but instead found 20 in filter expression", 1, 19},
    {"CAST(a AS DECIMAL(10 2))", kFilter, "Expected , but instead found 2 in filter expression", 1, 22},
    {"MOD(a b)", kFilter, "Expected , but instead found b in filter expression", 1, 7},
    {"a | b", kFilter, "Expected | but instead found b in filter expression", 1, 5},
    {"a |", kFilter, "Missing | in filter expression", 1, 4},
    // Unterminated strings, names and comments.
    {"'abc", kFilter, "Expected ' but instead found 'ab in filter expression", 1, 1},
    {"x = 'abc\ny'", kFilter, "Expected ' but instead found 'ab in filter expression", 1, 5},
    {"x = '", kFilter, "Expected ' but instead found  in filter expression", 1, 5},
    {"\"abc", kFilter, "Expected \" but instead found \"ab in filter expression", 1, 1},
    {"[abc\r\n]", kFilter, "Expected ] but instead found [ab in filter expression", 1, 1},
    {"a /* xx", kFilter, "Expected / but instead found a /* xx in filter expression", 1, 1},
    {"/* xx", kFilter, "Missing / in filter expression", 1, 1},
    // A comment running over lines reports at the token before it, not at a negative column.
    {"x = 1\n+ ab /* c\n d", kFilter, "Expected / but instead found ab /* c\n d in filter expression", 2, 3},
};

TEST(ExpressionParserTest, EveryErrorFormHasItsTextLineAndColumn) {
  for (const TParserErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.Text);
    TExpressionParser parser(nullptr);
    try {
      TExpTreePtr tree = Parse(parser, c.Text, c.Options);
      ADD_FAILURE() << "parsed as " << Dump(tree.get());
    } catch (const ELibraryEngineError& e) {
      // This must follow the same rule as Parse, which picks the setup by comparing with kFilter.
      // If one changes without the other, the code and both names below are checked against the
      // wrong setup.
      const bool sql = c.Options != kFilter;
      EXPECT_EQ(e.ErrorCode(), sql ? kSqlParse : kInvalidFilter);
      EXPECT_EQ(e.Info().Message, c.Message);
      EXPECT_EQ(e.Info().Line, c.Line);
      EXPECT_EQ(e.Info().Column, c.Column);
      // The name that belongs to the other setup must be empty, which holds because the parser is
      // new for each row.
      EXPECT_EQ(e.Info().TableName, sql ? "" : "Customer");
      EXPECT_EQ(e.Info().DatabaseName, sql ? "Company" : "");
    }
  }
}

TEST(ExpressionParserTest, ErrorsCutTheMessageAndStopDeepNesting) {
  TExpressionParser parser(nullptr);
  const std::string longName(400, 'n');
  try {
    // The expression ends after 'abc', so the long name is the current token when RaiseExpected
    // runs and gets quoted in the message. The tree is not needed and is released at once.
    Parse(parser, "x = 'abc' " + longName, kFilter);
    // The stray name is left for the caller; make it an error through the grammar.
    parser.RaiseExpected("end of expression");
  } catch (const ELibraryEngineError& e) {
    // The quoted name alone has 400 characters, so the full message would not fit; it is cut at
    // 255. The beginning must survive the cut, since that is the part saying what was expected.
    EXPECT_EQ(e.Info().Message.size(), 255u);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(e.Info().Message.rfind("Expected end of expression but instead found nnn", 0), 0u);
  }

  // Nesting deeper than the parser allows is an invalid expression, not a crash.
  const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
  try {
    Parse(parser, deep, kFilter);
    ADD_FAILURE() << "deep nesting parsed";
  } catch (const ELibraryEngineError& e) {
    EXPECT_EQ(e.Info().Message, "Invalid expression ( found  in filter expression");
    // The text starts with nothing but parentheses from column 1, so the column equals the number
    // of the parenthesis at which the parser gives up: the first one past the limit.
    EXPECT_EQ(e.Info().Column, TExpressionParser::kMaxNestingDepth + 1);
  }
  // Nesting within the limit parses.
  const int depth = TExpressionParser::kMaxNestingDepth - 1;
  TExpTreePtr tree = Parse(parser, std::string(depth, '(') + "1" + std::string(depth, ')'), kFilter);
  // Parentheses only group and leave no node behind, so even this many of them reduce to the
  // single literal.
  EXPECT_EQ(Dump(tree.get()), "1i");
}

// Services that record the parser's calls out.
class TRecordingServices : public TExpressionServices {
public:
  // An entry is added before the throw, so a test can count how often the parser raised,
  // separately from the exception it caught.
  std::vector<TEngineErrorInfo> Raised;
  // These point at nodes inside the parsed tree and are not owned here. They stay valid only as
  // long as the test holds that tree. ParameterOwners grows in step, so equal indexes belong
  // together.
  std::vector<TExpToken*> Parameters;
  std::vector<TSafeObject*> ParameterOwners;
  TCustomFunctionDef Function;
  int SubQueriesCreated = 0;
  TDataQuery* ParentSeen = nullptr;
  // Copied while the sub-select is being parsed, because the parser puts the outer query back
  // before Parse returns and the test could no longer see the switch.
  TDataQuery* CurrentDuringParse = nullptr;
  bool FailSubQuery = false;
  TDataQuery* const SubQuery = reinterpret_cast<TDataQuery*>(&subQueryTag_);

  void RaiseError(const TEngineErrorInfo& info) override {
    Raised.push_back(info);
    throw ELibraryEngineError(info);
  }
  // The match ignores case, and null tells the parser that the name is no custom function. The
  // pointer leads to the member itself, so a test that changes ParamCount between two parses sees
  // the new count take effect.
  const TCustomFunctionDef* FindFunction(std::string_view name) override {
    return Win1252SameTextNoCase(name, Function.Name) ? &Function : nullptr;
  }
  TDataQuery* CreateSubQuery(TSafeObject*, TDataQuery*) override {
    ++SubQueriesCreated;
    return SubQuery;
  }
  // The parser calls this with SELECT as the current token and expects to find the closing
  // parenthesis as the current token afterwards, since it reads that one itself.
  bool ParseSubQuery(TDataQuery* subQuery, TDataQuery* parent, TExpressionParser& parser) override {
    EXPECT_EQ(subQuery, SubQuery);
    ParentSeen = parent;
    CurrentDuringParse = parser.CurrentQuery;
    EXPECT_TRUE(parser.IsKeyword("SELECT"));
    // This raises before any token is taken, which is why the expected message names SELECT as the
    // token found.
    if (FailSubQuery)
      parser.RaiseExpected("FROM");
    // Stand in for the SQL engine: take the tokens up to the closing parenthesis.
    parser.SaveStatementStart();
    // The end token must stop the loop too, or an unclosed sub-select would run forever. The first
    // closing parenthesis ends it, so sub-selects used with this class cannot contain parentheses
    // of their own.
    while (!parser.IsTokenType(')') && !parser.IsTokenType(ttEnd))
      parser.NextToken();
    // The statement text runs to the end of the previous token, so the closing parenthesis is left
    // out. This text appears between braces in the dumped tree.
    text_ = parser.GetStatementText();
    return true;
  }
  std::string GetQueryText(TDataQuery* query) override { return query == SubQuery ? text_ : std::string(); }
  void AppendParameter(TSafeObject* owner, TExpToken* parameter) override {
    ParameterOwners.push_back(owner);
    Parameters.push_back(parameter);
  }

private:
  int subQueryTag_ = 0;
  std::string text_;
};

TEST(ExpressionParserTest, SubSelectGoesThroughTheSqlEngineHook) {
  TRecordingServices services;
  TExpressionParser parser(nullptr);
  parser.Services = &services;
  // Like SubQuery, this is an address that merely identifies the outer query and is never
  // dereferenced. It must be set before the parse, because it is handed to the sub-select as its
  // parent and stored in the column nodes.
  TDataQuery* const outer = reinterpret_cast<TDataQuery*>(&parser);
  parser.CurrentQuery = outer;
  TExpTreePtr tree = Parse(parser, "x NOT IN (SELECT a FROM t WHERE b = 1) AND y = 2", kCondition);
  EXPECT_EQ(Dump(tree.get()), "(AND (NOT-IN-SELECT [x] {SELECT a FROM t WHERE b = 1}) (= [y] 2i))");
  EXPECT_EQ(services.SubQueriesCreated, 1);
  EXPECT_EQ(services.ParentSeen, outer);
  EXPECT_EQ(services.CurrentDuringParse, services.SubQuery);  // switched during the sub-select
  EXPECT_EQ(parser.CurrentQuery, outer);                      // and restored after it
  // Argument 0 is the value being tested and argument 1 the sub-select, held as a column node
  // whose Query leads to the inner query. The column x on the left keeps the outer one.
  const TExpToken* sub = tree->Left->GetArgument(1);
  EXPECT_EQ(sub->Kind, ekColumn);
  EXPECT_EQ(sub->Query, services.SubQuery);
  EXPECT_EQ(tree->Left->Operator, opNotInSubSelect);
  EXPECT_EQ(tree->Left->GetArgument(0)->Query, outer);

  // A failing sub-select restores the current query and raises its own error.
  services.FailSubQuery = true;
  try {
    Parse(parser, "x IN (SELECT )", kCondition);
    ADD_FAILURE() << "no error";
  } catch (const ELibraryEngineError& e) {
    EXPECT_EQ(e.Info().Message, "Expected FROM but instead found SELECT in SQL statement");
  }
  EXPECT_EQ(parser.CurrentQuery, outer);
  // The count covers both parses: the first raised nothing, and the failing sub-select raised
  // once. The error from inside the hook therefore passes through without being raised a second
  // time on its way out.
  ASSERT_EQ(services.Raised.size(), 1u);
  EXPECT_EQ(services.Raised[0].Code, kSqlParse);
}

TEST(ExpressionParserTest, ParametersAreHandedToTheOwningStatementInOrder) {
  TRecordingServices services;
  // The owner is just an address to recognise again. The parser passes it on to AppendParameter
  // unchanged, and nothing here uses it as an object.
  TExpressionParser parser(reinterpret_cast<TSafeObject*>(&services));
  parser.Services = &services;
  TExpTreePtr tree = Parse(parser, "a = ? AND b BETWEEN ? AND ?", kCondition);
  ASSERT_EQ(services.Parameters.size(), 3u);
  // Pointer equality shows that the service receives the tree's own nodes and not copies, in the
  // order of the question marks in the text: first the one after a =, then the two bounds of
  // BETWEEN.
  EXPECT_EQ(services.Parameters[0], tree->Left->Right);
  EXPECT_EQ(services.Parameters[1], tree->Right->GetArgument(1));
  EXPECT_EQ(services.Parameters[2], tree->Right->GetArgument(2));
  EXPECT_EQ(services.ParameterOwners[0], reinterpret_cast<TSafeObject*>(&services));
  EXPECT_EQ(services.Parameters[0]->Text, "?");
  EXPECT_EQ(services.Parameters[0]->Column, 5);
}

TEST(ExpressionParserTest, CustomFunctionsTakeTheirDefinition) {
  TRecordingServices services;
  services.Function.Name = "Discount";
  services.Function.ResultType = dtFloat;
  services.Function.ResultSubType = stMoney;
  services.Function.ParamCount = 2;
  TExpressionParser parser(nullptr);
  parser.Services = &services;
  // The two spellings check that the name is found regardless of case, while the node keeps the
  // name as written. Arguments are full expressions, so a comparison such as Qty > 1 is allowed as
  // one.
  TExpTreePtr tree = Parse(parser, "DISCOUNT(Price, Qty > 1) + discount(1, 2)", kFilter);
  EXPECT_EQ(Dump(tree.get()), "(+ CUSTOM:DISCOUNT([Price],(> [Qty] 1i)) CUSTOM:discount(1i,2i))");
  EXPECT_EQ(tree->Left->DataType, dtFloat);
  EXPECT_EQ(tree->Left->SubType, stMoney);
  // The size is not part of the definition the test fills in; it follows from the float result
  // type.
  EXPECT_EQ(tree->Left->DataSize(), 8);
  EXPECT_EQ(tree->Left->FunctionDef, nullptr);  // looked up at the first evaluation

  // Exactly the declared number of arguments, parentheses always.
  const TParserErrorCase errors[] = {
      {"Discount(1)", kFilter, "Expected , but instead found ) in filter expression", 1, 11},
      {"Discount(1, 2, 3)", kFilter, "Expected ) but instead found , in filter expression", 1, 14},
      {"Discount", kFilter, "Missing ( in filter expression", 1, 9},
  };
  // The declared count decides which character must come next. With two parameters, "Discount(1)"
  // fails at column 11, where a comma is due, and a third argument fails at the comma in column
  // 14, where the closing parenthesis is due.
  for (const TParserErrorCase& c : errors) {
    SCOPED_TRACE(c.Text);
    try {
      Parse(parser, c.Text, c.Options);
      ADD_FAILURE() << "no error";
    } catch (const ELibraryEngineError& e) {
      EXPECT_EQ(e.Info().Message, c.Message);
      EXPECT_EQ(e.Info().Column, c.Column);
    }
  }
  // The parser reads the count again for this parse. With no parameters the parentheses are still
  // required but must be empty.
  services.Function.ParamCount = 0;
  tree = Parse(parser, "Discount()", kFilter);
  EXPECT_EQ(Dump(tree.get()), "CUSTOM:Discount()");
}

TEST(ExpressionParserTest, InstalledServicesServeEveryParser) {
  TRecordingServices services;
  // The installed services are shared by the whole process, and this object lives only until the
  // test returns. The previous ones must be kept so that they can be put back.
  TExpressionServices* previous = SetExpressionServices(&services);
  // No Services are set on this parser, so its error has to go through the installed ones.
  TExpressionParser parser(nullptr);
  try {
    Parse(parser, "x = ", kFilter);
  } catch (const ELibraryEngineError&) {
  }
  // Restoring comes before the assertions because a failing ASSERT leaves the function at once,
  // and later tests would then use a destroyed object.
  SetExpressionServices(previous);
  ASSERT_EQ(services.Raised.size(), 1u);
  EXPECT_EQ(services.Raised[0].Message, "Missing expression in filter expression");
  EXPECT_EQ(services.Raised[0].Code, kInvalidFilter);
  EXPECT_NE(&ExpressionServices(), &services);
}

// Services whose RaiseError returns: the error must still be raised.
class TReturningServices : public TExpressionServices {
public:
  // It neither throws nor records, so control goes back to the parser, which has no tree to return
  // at that point and must throw by itself.
  void RaiseError(const TEngineErrorInfo&) override {}
};

TEST(ExpressionParserTest, ARaiseHookThatReturnsStillRaises) {
  TReturningServices services;
  TExpressionParser parser(nullptr);
  parser.Services = &services;
  EXPECT_THROW(Parse(parser, "(", kFilter), ELibraryEngineError);
}

// Mutated texts: every outcome is a tree or a clean engine error.
TEST(ExpressionParserTest, FuzzedTextsGiveATreeOrACleanError) {
  // Several seeds use parameters, aggregates or qualified names, which a filter rejects. Running
  // them under both option sets reaches the checks on options as well as the grammar behind them.
  const std::vector<std::string> seeds = {
      "Name = 'O''Brien' AND Qty BETWEEN 1 AND 5",
      "CASE a WHEN 1 THEN 'x' ELSE UPPER(b) END || [c d]",
      "CAST(x AS DECIMAL(10,2)) + ROUND(y TO 2) * -3e4",
      "T.a IN (1, 2, ?) OR b NOT LIKE 'a%' ESCAPE '!' -- c",
      "SUM(x) + COUNT(*) /* c */ - TRIM(LEADING #32 FROM z)",
      "IF(a IS NOT NULL THEN EXTRACT(YEAR FROM d) ELSE COALESCE(e, f, 0))",
  };
  // Mostly characters that open, close or join tokens, so that an insertion tends to break a
  // string, name, comment or number apart.
  const std::string alphabet = "()[]'\"#*?.,|<>=+-/ \n\r\t0123456789eEaZ_";
  // The fixed seed gives the same texts on each run, so a failure can be repeated. The values are
  // reduced with % because the standard fixes the output of the generator but not that of its
  // distributions.
  std::mt19937 random(20240611);
  int parsed = 0;
  int failed = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // Edits can delete the whole text, and the test for empty avoids a division by zero.
      // Position 0 is still valid for the insertion, so an empty text can grow again.
      const std::size_t at = text.empty() ? 0 : random() % text.size();
      switch (random() % 3) {
        case 0:
          // The position lies inside the text, and erase stops at the end by itself, so a count
          // that reaches beyond the last character does no harm.
          if (!text.empty())
            text.erase(at, 1 + random() % 3);
          break;
        case 1:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
        default:
          // Any byte may be written, including values above 127 and zero. A zero byte makes the
          // parser treat the text as ending there.
          if (!text.empty())
            text[at] = static_cast<char>(random() % 256);
      }
    }
    TExpressionParser parser(nullptr);
    try {
      // Odd rounds use the filter options and even rounds all of them. Only the engine's error
      // type is caught below, so any other exception fails the test.
      TExpTreePtr tree = Parse(parser, text, i % 2 ? kFilter : kEverything);
      ++parsed;
    } catch (const ELibraryEngineError& e) {
      ++failed;
      EXPECT_FALSE(e.Info().Message.empty());
      EXPECT_LE(e.Info().Message.size(), 255u);
    }
  }
  // Both counts must be above zero. Otherwise the loop could pass while each text was rejected, or
  // while no edit ever reached an error path.
  EXPECT_GT(parsed, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace kestro
