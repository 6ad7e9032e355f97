// The expression verifier: result types and sizes of every operator over
// every pair of operand types (both orders), the function table, the
// rewrites into comparisons with TRUE, date and time constants, the exact
// texts of every message, and the calls out for custom functions and source
// tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/text/ValueText.h"
#include "tests/engine/library/expression/TreeDump.h"
#include "tests/engine/library/expression/VerifiedTrees.h"

namespace kestro {
namespace {

using test::Dump;
using test::ParseAndVerify;
using test::SqlOptions;
using test::TVerifyOptions;
using test::VerifyError;

// Operand columns in the order of the matrices below.
constexpr const char* kOperands[] = {"Qty",       "Num", "W",     "Big",  "Amount", "Dec",
                                     "OrderDate", "At",  "Stamp", "Name", "Active", "Notes"};
// The matrices take their dimensions from this count, while kOperands takes its size from its own
// list. A new operand column needs a change here, one more row in each matrix and one more letter
// in each row.
constexpr int kOperandCount = 12;

// Result codes: I Integer, L LargeInt, F Float, B BCD, D Date, T Time,
// P Timestamp, C String, M BLOB memo, O Boolean; x the right operand is
// refused, X the left one is.
struct TMatrix {
  // Placed between two operand names with one blank on each side, so a word works as well as a
  // sign: Qty MOD Num.
  const char* Operator;
  // The row is the left operand and the letter within it the right one, both in the order of
  // kOperands. In the + matrix, row 0 and letter 6 give D: Qty + OrderDate is a Date.
  const char* Rows[kOperandCount];
};

// Order matters in several matrices. OrderDate - Qty is a Date, but Qty - OrderDate refuses its
// right operand. Two dates subtract to an Integer, while a Timestamp minus a Date, Time or
// Timestamp gives a Float. Integers divide to a Float. A row full of X means that the left operand
// does not suit the operator, whatever stands on the right.
const TMatrix kMatrices[] = {
    {"+",
     {"IIILFBDTPxxx", "IIILFBDTPxxx", "IIILFBDTPxxx", "LLLLFBDTPxxx", "FFFFFFxxxxxx", "BBBBFBxxxxxx", "DDDDxxxxxxxx",
      "TTTTxxxxxxxx", "PPPPxxxxxxxx", "xxxxxxxxxCxM", "XXXXXXXXXXXX", "xxxxxxxxxMxM"}},
    {"-",
     {"IIILFBxxxxxx", "IIILFBxxxxxx", "IIILFBxxxxxx", "LLLLFBxxxxxx", "FFFFFFxxxxxx", "BBBBFBxxxxxx", "DDDDxxIxxxxx",
      "TTTTxxxIxxxx", "PPPPxxFFFxxx", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX"}},
    {"*",
     {"IIILFBxxxxxx", "IIILFBxxxxxx", "IIILFBxxxxxx", "LLLLFBxxxxxx", "FFFFFFxxxxxx", "BBBBFBxxxxxx", "XXXXXXXXXXXX",
      "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX"}},
    {"/",
     {"FFFFFBxxxxxx", "FFFFFBxxxxxx", "FFFFFBxxxxxx", "FFFFFBxxxxxx", "FFFFFFxxxxxx", "BBBBFBxxxxxx", "XXXXXXXXXXXX",
      "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX"}},
    {"MOD",
     {"IIILxxxxxxxx", "IIILxxxxxxxx", "IIILxxxxxxxx", "LLLLxxxxxxxx", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX",
      "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXXXX"}},
    {"=",
     {"OOOOOOxxxxOx", "OOOOOOxxxxOx", "OOOOOOxxxxOx", "OOOOOOxxxxOx", "OOOOOOxxxxxx", "OOOOOOxxxxxx", "xxxxxxOxOxxx",
      "xxxxxxxOxxxx", "xxxxxxOxOxxx", "xxxxxxxxxOxO", "OOOOxxxxxxOx", "xxxxxxxxxOxO"}},
    {">",
     {"OOOOOOxxxxxx", "OOOOOOxxxxxx", "OOOOOOxxxxxx", "OOOOOOxxxxxx", "OOOOOOxxxxxx", "OOOOOOxxxxxx", "xxxxxxOxOxxx",
      "xxxxxxxOxxxx", "xxxxxxOxOxxx", "xxxxxxxxxOxO", "XXXXXXXXXXXX", "xxxxxxxxxOxO"}},
};

// The default covers x and X, which the matrix loop handles before it asks for a type.
std::uint8_t TypeOfCode(char code) {
  switch (code) {
    case 'I':
      return dtInteger;
    case 'L':
      return dtLargeInt;
    case 'F':
      return dtFloat;
    case 'B':
      return dtBCD;
    case 'D':
      return dtDate;
    case 'T':
      return dtTime;
    case 'P':
      return dtTimestamp;
    case 'C':
      return dtString;
    case 'M':
      return dtBlob;
    case 'O':
      return dtBoolean;
    default:
      return dtNone;
  }
}

// Sizes of the fixed-size results; texts take the sum of both sizes minus 1.
std::int32_t SizeOfCode(char code, const test::TVerifierColumn& left, const test::TVerifierColumn& right) {
  // The default serves the letters C and M. Name + Name takes 31 + 31 - 1 = 61, and Notes + Notes
  // takes 8 + 8 - 1 = 15.
  switch (code) {
    case 'I':
    case 'D':
    case 'T':
      return 4;
    case 'L':
    case 'F':
    case 'P':
      return 8;
    case 'B':
      return 34;
    case 'O':
      return 2;
    default:
      return left.Size + right.Size - 1;
  }
}

// Seven matrices of 12 by 12 operands make 1008 expressions. Each one either fails with a message
// that blames the operand its letter names, or gives a tree whose root has the type, size,
// sub-type and scale derived from the letter.
TEST(ExpressionVerifierTest, BinaryOperatorsTypeEveryPairInBothOrders) {
  for (const TMatrix& matrix : kMatrices) {
    for (int l = 0; l < kOperandCount; ++l) {
      for (int r = 0; r < kOperandCount; ++r) {
        const std::string text = std::string(kOperands[l]) + " " + matrix.Operator + " " + kOperands[r];
        SCOPED_TRACE(text);
        const char code = matrix.Rows[l][r];
        if (code == 'x' || code == 'X') {
          const auto error = VerifyError(text, SqlOptions());
          // The checks below read through the error, so the test has to stop here when there is
          // none.
          ASSERT_TRUE(error);
          EXPECT_EQ(error->Code, 11949);
          const std::string found = code == 'x' ? kOperands[r] : kOperands[l];
          // rfind with position 0 asks whether the message starts with this text. The list of
          // types after NULL varies from pair to pair and is pinned for chosen cases further down.
          EXPECT_EQ(error->Message.rfind("Expected NULL", 0), 0u) << error->Message;
          EXPECT_NE(error->Message.find("but instead found " + found + " in SELECT SQL statement"), std::string::npos)
              << error->Message;
          // Columns count from 1. The left operand starts the text; the right one ends it, so in
          // Qty + Name its column is 10 - 4 + 1 = 7.
          EXPECT_EQ(error->Column, code == 'x' ? static_cast<std::int32_t>(text.size() - found.size() + 1) : 1);
          continue;
        }
        TExpTreePtr tree = ParseAndVerify(text, SqlOptions());
        // The expected size and scale come from the declared columns, so the matrices need to hold
        // nothing but types.
        const test::TVerifierColumn& left = *test::FindColumn(kOperands[l]);
        const test::TVerifierColumn& right = *test::FindColumn(kOperands[r]);
        EXPECT_EQ(tree->DataType, TypeOfCode(code));
        EXPECT_EQ(tree->DataSize(), SizeOfCode(code, left, right));
        // Joining with a memo is the one case in the matrices whose result carries a sub-type.
        EXPECT_EQ(tree->SubType, code == 'M' ? stMemo : stNone);
        // A BCD result takes the larger scale of its operands; results of other types have scale
        // 0.
        EXPECT_EQ(tree->Scale, code == 'B' ? std::max(left.Scale, right.Scale) : 0);
        EXPECT_TRUE(test::ParentsLinked(tree.get()));
      }
    }
  }
}

// A text and the type, sub-type, size and scale its verified root takes.
struct TTyped {
  const char* Text;
  std::uint8_t Type, SubType;
  std::int32_t Size;
  // The default lets cases without decimals leave the scale out.
  std::uint8_t Scale = 0;
};

void ExpectTypes(const std::vector<TTyped>& cases) {
  for (const TTyped& c : cases) {
    // All cases fail on the same lines below, so the trace is what tells which text was at fault.
    SCOPED_TRACE(c.Text);
    TExpTreePtr tree = ParseAndVerify(c.Text, SqlOptions());
    EXPECT_EQ(tree->DataType, c.Type);
    EXPECT_EQ(tree->SubType, c.SubType);
    EXPECT_EQ(tree->DataSize(), c.Size);
    EXPECT_EQ(tree->Scale, c.Scale);
    EXPECT_TRUE(test::ParentsLinked(tree.get()));
  }
}

// A sign keeps the operand's own type, so -Qty stays a SmallInt although Qty + Num becomes an
// Integer. Joining texts drops the fixed sub-type: Fixed + Name is a plain String.
TEST(ExpressionVerifierTest, ResultSubTypesAndUnaryOperators) {
  ExpectTypes({
      {"Price + Num", dtFloat, stMoney, 8},  // money with a numeric right operand
      {"Num + Price", dtFloat, stMoney, 8},
      {"Price * 2", dtFloat, stMoney, 8},
      {"Name + Notes", dtBlob, stMemo, 38},  // a String and a memo give a memo
      {"Fixed + Name", dtString, stNone, 41},
      {"-Qty", dtSmallInt, stNone, 2},
      {"+Dec", dtBCD, stNone, 34, 2},    // the sign keeps the scale
      {"-ID", dtInteger, stAutoInc, 4},  // the sign keeps the sub-type
      {"NOT Active", dtBoolean, stNone, 2},
      {"NOT NULL", dtBoolean, stNone, 2},
      {"OrderDate - 1", dtDate, stNone, 4},
      {"Stamp - OrderDate", dtFloat, stNone, 8},
      {"Dec * Qty", dtBCD, stNone, 34, 2},
  });
  // The type rules can be asked without a tree. dtNone says that the operator does not take these
  // operands, while a comparison of two untyped operands still gives a Boolean.
  EXPECT_EQ(TExpressionVerifier::UnaryResultType(opSum, dtInteger), dtNone);
  EXPECT_EQ(TExpressionVerifier::BinaryResultType(opAdd, dtBoolean, dtBoolean), dtNone);
  EXPECT_EQ(TExpressionVerifier::BinaryResultType(opEqual, dtNone, dtNone), dtBoolean);

  const auto negated = VerifyError("-Name", SqlOptions());
  ASSERT_TRUE(negated);
  EXPECT_EQ(negated->Message,
            "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
            "instead found Name in SELECT SQL statement");
  // Without options the text is verified as a filter, which is why this message ends in other
  // words than the one above.
  const auto notFloat = VerifyError("NOT Amount");
  ASSERT_TRUE(notFloat);
  EXPECT_EQ(notFloat->Message, "Expected NULL, Boolean expression but instead found Amount in filter expression");
}

// SUM widens its result by the operand: Qty and W add up to an Integer, Num and ID to a LargeInt.
// The declared length of a text grows by 1 in its size, so VARCHAR(20) takes 21. REPEAT can
// compute a size only from a constant count: with Qty it keeps the 11 of Code, with 0 it leaves 1,
// and 2000000000 is held at the largest declared size.
TEST(ExpressionVerifierTest, FunctionsTakeTheTypesOfTheirTable) {
  ExpectTypes({
      {"SUM(Qty)", dtInteger, 0, 4, 0},
      {"SUM(W)", dtInteger, 0, 4, 0},
      {"SUM(Num)", dtLargeInt, 0, 8, 0},
      {"RUNSUM(ID)", dtLargeInt, 0, 8, 0},
      {"SUM(Big)", dtLargeInt, 0, 8, 0},
      {"SUM(Price)", dtFloat, stMoney, 8, 0},
      {"SUM(Dec)", dtBCD, 0, 34, 2},
      {"SUM(NULL)", dtFloat, 0, 8, 0},
      {"AVG(Qty)", dtInteger, 0, 4, 0},
      {"AVG(OrderDate)", dtDate, 0, 4, 0},
      {"COUNT(*)", dtInteger, 0, 4, 0},
      {"MIN(ID)", dtInteger, 0, 4, 0},
      {"MAX(Name)", dtString, 0, 31, 0},
      {"MAX(NULL)", dtFloat, 0, 8, 0},
      {"STDDEV(Qty)", dtFloat, 0, 8, 0},
      {"UPPER(Name)", dtString, 0, 31, 0},
      {"LOWER(Notes)", dtBlob, stMemo, 8, 0},
      {"SUBSTRING(Name FROM 2 FOR 3)", dtString, 0, 31, 0},
      {"REPLACE('a' WITH 'bb' IN Code)", dtString, 0, 11, 0},
      {"POSITION('a' IN Name)", dtInteger, 0, 4, 0},
      {"OCCURS('a', Notes)", dtInteger, 0, 4, 0},
      {"TRIM(LEADING 'x' FROM Code)", dtString, 0, 11, 0},
      {"RTRIM(Notes)", dtBlob, stMemo, 8, 0},
      {"LENGTH(Name)", dtInteger, 0, 4, 0},
      {"LEFT(Code, 3)", dtString, 0, 11, 0},
      {"REPEAT(Code, 3)", dtString, 0, 31, 0},  // (11 - 1) * 3 + 1
      {"REPEAT(Code, Qty)", dtString, 0, 11, 0},
      {"REPEAT(Code, 2000000000)", dtString, 0, kMaxDeclaredStringSize, 0},
      {"REPEAT(Code, 0)", dtString, 0, 1, 0},
      {"CONCAT(Name WITH Notes)", dtBlob, stMemo, 38, 0},
      {"CONCAT(Name, Code)", dtString, 0, 41, 0},
      {"CAST(Qty AS VARCHAR(20))", dtString, 0, 21, 0},
      {"CAST(Qty AS CHAR(5))", dtString, stFixedChar, 6, 0},
      {"CAST(Name AS GUID)", dtString, stGuid, 39, 0},
      {"CAST(Name AS DECIMAL(10, 2))", dtBCD, 0, 34, 2},
      {"CAST(Amount AS DECIMAL)", dtBCD, 0, 34, 0},
      {"CAST(Name AS BYTES(20))", dtBytes, 0, 20, 0},
      {"CAST(Raw AS BLOB)", dtBlob, 0, 16, 0},
      {"CAST(Name AS MEMO)", dtBlob, stMemo, 31, 0},
      {"CAST(Name AS DATE)", dtDate, 0, 4, 0},
      {"CAST(Name AS TIMESTAMP)", dtTimestamp, 0, 8, 0},
      {"CAST(NULL AS WIDECHAR(256))", dtString, stWideString, 257, 0},
      {"EXTRACT(YEAR FROM OrderDate)", dtInteger, 0, 4, 0},
      {"EXTRACT(HOUR FROM '10:30')", dtInteger, 0, 4, 0},
      {"YEARSFROMMSECS(Big)", dtInteger, 0, 4, 0},
      {"IF(Active THEN Qty ELSE Amount)", dtFloat, 0, 8, 0},
      {"IF(Num THEN Dec ELSE 1)", dtBCD, 0, 34, 2},
      {"COALESCE(NULL, Qty, Num)", dtInteger, 0, 4, 0},
      {"IFNULL(Qty THEN NULL ELSE Big)", dtLargeInt, 0, 8, 0},
      {"NULLIF(Qty, 0)", dtInteger, 0, 4, 0},
      {"ABS(Dec)", dtBCD, 0, 34, 2},
      {"ROUND(Price TO 2)", dtFloat, stMoney, 8, 0},
      {"TRUNCATE(Qty)", dtSmallInt, 0, 2, 0},
      {"MOD(Qty, W)", dtInteger, 0, 4, 0},
      {"MOD(Big, Qty)", dtLargeInt, 0, 8, 0},
      {"SQRT(Qty)", dtFloat, 0, 8, 0},
      {"ATAN2(1, Amount)", dtFloat, 0, 8, 0},
      {"POWER(2 TO 3)", dtFloat, 0, 8, 0},
      {"CEILING(Amount)", dtLargeInt, 0, 8, 0},
      {"FLOOR(Dec)", dtLargeInt, 0, 8, 0},
      {"PI()", dtFloat, 0, 8, 0},
      {"RAND(10)", dtFloat, 0, 8, 0},
      {"SIGN(Amount)", dtInteger, 0, 4, 0},
      {"TEXTSEARCH('red' IN Notes)", dtBoolean, 0, 2, 0},
      {"TEXTOCCURS('red' IN Notes)", dtInteger, 0, 4, 0},
      {"LASTAUTOINC('Customer')", dtInteger, 0, 4, 0},
      {"IDENT_CURRENT('Customer')", dtInteger, 0, 4, 0},
      {"CASE WHEN Active THEN 1 ELSE 2.5 END", dtFloat, 0, 8, 0},
      {"CASE Qty WHEN 1 THEN Name END", dtString, 0, 31, 0},
      {"CASE WHEN Active THEN Notes END", dtBlob, stMemo, 8, 0},
      {"CURRENT_DATE", dtDate, 0, 4, 0},
      {"CURRENT_GUID", dtString, 0, 39, 0},
  });

  // NULLIF keeps a Boolean slot for its comparison; verifying again makes a new one.
  TExpTreePtr nullIf = ParseAndVerify("NULLIF(Qty, 0)", SqlOptions());
  // Two arguments were written and the third is the slot. The test must stop if it is absent,
  // because Arguments[2] is read next.
  ASSERT_EQ(nullIf->ArgumentCount(), 3);
  EXPECT_EQ(nullIf->Arguments[2]->DataType, dtBoolean);
  EXPECT_EQ(nullIf->Arguments[2]->DataSize(), 2);
  TExpressionVerifier again(nullptr);
  // A new verifier knows no columns until it gets a resolver, and the tree still refers to Qty.
  again.SetColumnResolver(nullptr, test::ResolveFakeColumn);
  again.Verify(nullIf.get(), false, true);
  // The count stays at 3, so a second pass does not pile up another slot behind the first.
  EXPECT_EQ(nullIf->ArgumentCount(), 3);

  // EXTRACT and comparisons turn date and time texts into values.
  TExpTreePtr extract = ParseAndVerify("EXTRACT(HOUR FROM '10:30')", SqlOptions());
  EXPECT_EQ(extract->Arguments[0]->DataType, dtTime);
  // Times are held in milliseconds since midnight: 10:30 is 10.5 * 3600000 = 37800000.
  EXPECT_EQ(test::ValueAs<std::int32_t>(*extract->Arguments[0]), 37800000);
}

// The types a message lists depend on the operand as well as on the function: UPPER(Qty) asks for
// a Memo, UPPER(Wide) for the text types. A text beside a date must itself read as a date, so
// month 13 is refused by value and not by type. The node named after "found" can be the call
// itself, as with CAST to WIDECHAR.
TEST(ExpressionVerifierTest, FunctionArgumentsAreChecked) {
  struct TCase {
    const char* Text;
    const char* Message;
  };
  const TCase cases[] = {
      {"SUM(Name)",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but instead "
       "found Name"},
      {"AVG(Notes)",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, Date, Time, or Timestamp "
       "expression but instead found Notes"},
      {"MIN(Active)",
       "Expected NULL, FixedChar, GUID, String, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, BCD, "
       "Date, Time, or Timestamp expression but instead found Active"},
      {"UPPER(Qty)", "Expected NULL, Memo expression but instead found Qty"},
      {"UPPER(Wide)", "Expected NULL, FixedChar, GUID, or String expression but instead found Wide"},
      {"SUBSTRING(Name FROM 'a')",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found 'a'"},
      {"MOD(Amount, 2)",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Amount"},
      {"IF(Amount THEN 1 ELSE 2)",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Amount"},
      {"COALESCE(Name, Qty)", "Expected NULL, FixedChar, GUID, String, Memo, or BLOB expression but instead found Qty"},
      {"COALESCE(OrderDate, '2024-13-01')",
       "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-13-01'"},
      {"CASE WHEN Amount THEN 1 END",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found Amount"},
      {"CAST(OrderDate AS INTEGER)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, or BCD expression but instead found OrderDate"},
      {"CAST(Qty AS DATE)",
       "Expected NULL, FixedChar, String, Bytes, VarBytes, Date, or Timestamp expression but instead found Qty"},
      {"CAST(Qty AS WIDECHAR(10))",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
       "Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression but instead found CAST"},
      {"CAST(Qty AS VARCHAR(NULL))",
       "Expected NULL, SmallInt, Word, AutoInc, Integer, or LargeInt expression but instead found NULL"},
      {"EXTRACT(YEAR FROM 'x')", "Expected NULL, Date, Time, or Timestamp expression but instead found 'x'"},
      {"EXTRACT(YEAR FROM Name)", "Expected NULL, Date, Time, or Timestamp expression but instead found Name"},
      {"EXTRACT(YEAR FROM Qty)", "Expected NULL, Date, Time, or Timestamp expression but instead found Qty"},
      {"TEXTSEARCH('red' IN 'Notes')", "Expected column name but instead found 'Notes'"},
      {"LASTAUTOINC(Name)", "Expected constant value but instead found Name"},
      {"Qty LIKE 'a%'", "Expected NULL, Memo expression but instead found Qty"},
      {"Qty IN (1, 'a')",
       "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
       "instead found 'a'"},
      {"OrderDate BETWEEN '2024-01-01' AND 5", "Expected NULL, Date, or Timestamp expression but instead found 5"},
      {"Picture = Picture", "Expected NULL expression but instead found Picture"},
      {"Picture > 1",
       "Expected NULL, FixedChar, GUID, String, Bytes, VarBytes, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, "
       "Float, BCD, Date, Time, Timestamp, Memo, or BLOB expression but instead found Picture"},
      {"Raw = Name", "Expected NULL, Bytes, or VarBytes expression but instead found Name"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto error = VerifyError(c.Text, SqlOptions());
    ASSERT_TRUE(error);
    // The context closes every message in the table, so it is added here once.
    EXPECT_EQ(error->Message, std::string(c.Message) + " in SELECT SQL statement");
  }
  // A binary BLOB meets only an untyped NULL, and only when NULL is allowed.
  EXPECT_FALSE(VerifyError("Data = NULL", SqlOptions()));
  // The options are copied and one flag is changed, so the refusals below can only come from NULL
  // being disallowed. The last line runs the same sum with the flag on.
  TVerifyOptions strict = SqlOptions();
  strict.AllowNull = false;
  EXPECT_TRUE(VerifyError("Data = NULL", strict));
  EXPECT_TRUE(VerifyError("Qty + NULL", strict));
  EXPECT_FALSE(VerifyError("Qty + NULL", SqlOptions()));
}

TEST(ExpressionVerifierTest, MessagesArePinned) {
  // Value lists, lengths and scales, each raised where the text says.
  struct TCase {
    const char* Text;
    const char* Message;
    // Both count from 1 and point at the offending argument, not at the start of the call:
    // COALESCE( takes nine characters, so its first argument stands in column 10.
    std::int32_t Line, Column;
  };
  // Two of the numbers would look valid if they were cut before the check: 4294967306 is 2^32 + 10
  // and would become length 10 in 32 bits, and 260 is 256 + 4 and would become scale 4 in 8 bits.
  // The range must be tested on the full value.
  const TCase cases[] = {
      {"COALESCE(NULL,\n  NULL)", "At least one of the COALESCE expression arguments must be a non-NULL value", 1, 10},
      {"IF(Active THEN NULL ELSE NULL)", "At least one of the IF expression arguments must be a non-NULL value", 1, 16},
      {"CASE WHEN Active THEN NULL END", "At least one of the CASE..THEN expression arguments must be a non-NULL value",
       1, 23},
      {"NULLIF(NULL, NULL)", "At least one of the NULLIF expression arguments must be a non-NULL value", 1, 8},
      {"CAST(Qty AS VARCHAR(600))", "Length argument must be greater than 0 and less than or equal to 512", 1, 21},
      {"CAST(Qty AS VARCHAR(0))", "Length argument must be greater than 0 and less than or equal to 512", 1, 21},
      {"CAST(Qty AS VARCHAR(4294967306))", "Length argument must be greater than 0 and less than or equal to 512", 1,
       21},
      {"CAST(NULL AS WIDECHAR(257))", "Length argument must be greater than 0 and less than or equal to 512", 1, 23},
      {"CAST(Qty AS BYTES(513))", "Length argument must be greater than 0 and less than or equal to 512", 1, 19},
      {"CAST(Qty AS DECIMAL(10,5))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0", 1, 24},
      {"CAST(Qty AS DECIMAL(10,260))",
       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0", 1, 24},
      {"Name = 'x' AND\n  Nope > 1", "Expected column name but instead found Nope", 2, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto error = VerifyError(c.Text, SqlOptions());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Code, 11949);
    EXPECT_EQ(error->Message, std::string(c.Message) + " in SELECT SQL statement");
    EXPECT_EQ(error->Line, c.Line);
    EXPECT_EQ(error->Column, c.Column);
    // The database name comes from the verify options and not from the text.
    EXPECT_EQ(error->DatabaseName, "Company");
  }

  // The filter context and its names travel with the error.
  const auto filter = VerifyError("Amount > 'abc'");
  ASSERT_TRUE(filter);
  // A filter reports another code than the SQL statements above, for the same kind of fault in the
  // text.
  EXPECT_EQ(filter->Code, 10051);
  EXPECT_EQ(filter->TableName, "Customer");
  EXPECT_EQ(filter->Message,
            "Expected NULL, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression but "
            "instead found 'abc' in filter expression");
  // Amount, a blank, the sign and another blank take nine characters, so the constant starts in
  // column 10.
  EXPECT_EQ(filter->Column, 10);

  // Messages are cut to 255 characters.
  const std::string longName = "[" + std::string(300, 'z') + "]";
  // The brackets make the 300 letters one quoted name, which by itself is longer than the limit.
  const auto cut = VerifyError(longName + " = 1");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->Message.size(), 255u);
  // The cut takes the end of the message, so the expected kind and the start of the name survive
  // while the context is lost.
  EXPECT_EQ(cut->Message.rfind("Expected column name but instead found [zzz", 0), 0u);

  // An unknown column passes without a resolver and keeps its parser type.
  TVerifyOptions unresolved;
  // This is the other half of the Nope case above, which fails when a resolver is there to look
  // the name up.
  unresolved.Resolver = false;
  TExpTreePtr tree = ParseAndVerify("Nope", unresolved);
  EXPECT_EQ(tree->Kind, ekColumn);
  EXPECT_EQ(tree->DataType, dtNone);
}

// NULL always leads the list of types. Two types are joined by a comma alone, as in NULL, Boolean,
// and "or" appears from three on; kinds get ", or" already with two.
TEST(ExpressionVerifierTest, DescribeTypesAndKindsFollowTheirOrder) {
  EXPECT_EQ(TExpressionVerifier::DescribeTypes(0, {}), "NULL expression");
  EXPECT_EQ(TExpressionVerifier::DescribeTypes(TypeBit(dtBoolean), SubTypes({stNone})), "NULL, Boolean expression");
  EXPECT_EQ(TExpressionVerifier::DescribeTypes(TypeBit(dtDate) | TypeBit(dtTime) | TypeBit(dtTimestamp), SubTypes({0})),
            "NULL, Date, Time, or Timestamp expression");
  // Every word, in the fixed order; sub-typed words need their sub-type.
  TTypeSet all = 0;
  for (std::uint8_t type : {dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes, dtTime,
                            dtTimestamp, dtWord, dtVarBytes, dtLargeInt})
    all |= TypeBit(type);
  EXPECT_EQ(TExpressionVerifier::DescribeTypes(all, SubTypes({0, 21, 22, 26, 29, 31, 50})),
            "NULL, FixedChar, GUID, String, Bytes, VarBytes, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, "
            "Currency, Float, BCD, Date, Time, Timestamp, Memo, Graphic, or BLOB expression");
  // With Currency's sub-type alone, String, Integer, Float and BLOB drop out, for they need the
  // plain sub-type. SmallInt, BCD, Date and others stay, because their words do not depend on a
  // sub-type.
  EXPECT_EQ(
      TExpressionVerifier::DescribeTypes(all, SubTypes({stMoney})),
      "NULL, Bytes, VarBytes, Boolean, SmallInt, Word, LargeInt, Currency, BCD, Date, Time, or Timestamp expression");

  EXPECT_EQ(TExpressionVerifier::DescribeKinds(KindBit(ekColumn)), "column name");
  // A set of bits has no order of its own, so the column comes first because DescribeKinds fixes
  // the sequence.
  EXPECT_EQ(TExpressionVerifier::DescribeKinds(KindBit(ekConstant) | KindBit(ekColumn)),
            "column name, or constant value");
  TKindSet kinds = 0;
  // Eight kinds go in but seven names come out, so the number of names must not be taken for the
  // number of kinds.
  for (std::uint8_t kind = 1; kind <= 8; ++kind)
    kinds |= KindBit(kind);
  EXPECT_EQ(TExpressionVerifier::DescribeKinds(kinds),
            "unary operator, binary operator, compare operator, extended binary operator, column name, constant "
            "value, or function name");

  TExpressionVerifier verifier(nullptr);
  // The context is free text that the message repeats after "in", so a caller can name its own
  // statement.
  verifier.Context = "UPDATE SQL statement";
  // The checks can be called on a node that belongs to no tree. Only the fields this check reads
  // are set: the type it tests and the text it reports.
  TExpToken blob;
  blob.Text = "Amount";
  blob.DataType = dtFloat;
  try {
    verifier.CheckBlob(&blob, true);
    // Reached only when nothing was thrown; without it a check that lets the node pass would go
    // unnoticed.
    FAIL();
  } catch (const ELibraryEngineError& error) {
    EXPECT_EQ(error.Info().Message,
              "Expected NULL, Memo, Graphic, or BLOB expression but instead found Amount in UPDATE SQL statement");
  }
  blob.DataType = dtNone;
  verifier.CheckBlob(&blob, true);  // untyped passes when NULL is allowed
  verifier.ErrorCode = 11949;
  TExpToken node;
  node.Kind = ekFunction;
  node.Text = "UPPER";
  // Line and column are set to numbers unlike each other, so the error must have taken both from
  // the node and in the right order.
  node.Line = 3;
  node.Column = 7;
  try {
    verifier.RequireColumnOrConstant(&node);
    FAIL();
  } catch (const ELibraryEngineError& error) {
    EXPECT_EQ(error.Info().Message,
              "Expected column name, or constant value but instead found UPPER in UPDATE SQL statement");
    EXPECT_EQ(error.Info().Line, 3);
    EXPECT_EQ(error.Info().Column, 7);
  }
}

// In a filter, a Boolean or integer operand that stands as a condition is wrapped in a comparison
// with TRUE. This happens at the root and below AND, OR and NOT. A comparison stays as it is, and
// function arguments are left alone: IF is compared as a whole while the Active inside it is not.
TEST(ExpressionVerifierTest, BareConditionsBecomeComparisonsWithTrue) {
  struct TCase {
    const char* Text;
    const char* Tree;
  };
  const TCase cases[] = {
      {"Active", "(= [Active] TRUE)"},
      {"Num", "(= [Num] TRUE)"},
      {"TRUE", "(= TRUE TRUE)"},
      {"Active = TRUE", "(= [Active] TRUE)"},
      {"Active = Closed", "(= [Active] [Closed])"},
      {"Active AND NOT Closed", "(AND (= [Active] TRUE) (NOT (= [Closed] TRUE)))"},
      {"Qty OR W", "(OR (= [Qty] TRUE) (= [W] TRUE))"},
      {"NOT Big", "(NOT (= [Big] TRUE))"},
      {"Name = 'a' AND TEXTSEARCH('red' IN Notes)", "(AND (= [Name] 'a') (= TEXTSEARCH('red',[Notes]) TRUE))"},
      {"IF(Active THEN Closed ELSE FALSE)", "(= IF([Active],[Closed],FALSE) TRUE)"},
      {"Active OR CAST(Qty AS BOOLEAN)", "(OR (= [Active] TRUE) (= CAST:4.0([Qty]) TRUE))"},
      {"COALESCE(Active, Closed) AND Active", "(AND (= COALESCE([Active],[Closed]) TRUE) (= [Active] TRUE))"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpTreePtr tree = ParseAndVerify(c.Text);
    EXPECT_EQ(Dump(tree.get()), c.Tree);
    EXPECT_EQ(tree->DataType, dtBoolean);
    // The wrapping may put a new node at the top. The tree handed back must start at that node,
    // which has no parent.
    EXPECT_EQ(tree->Parent, nullptr);
    EXPECT_TRUE(test::ParentsLinked(tree.get()));
  }
  // The SQL options do no rewriting, so the call itself stands to the left of AND and can be
  // tested directly.
  TExpTreePtr calls = ParseAndVerify("TEXTSEARCH('a' IN Notes) AND UPPER(Name) = LOWER(Code)", SqlOptions());
  EXPECT_TRUE(IsTextSearchCall(calls->Left));
  EXPECT_FALSE(IsTextSearchCall(calls->Right));
  EXPECT_TRUE(IsUpperLowerOfColumn(calls->Right->Left));
  EXPECT_TRUE(IsUpperLowerCall(calls->Right->Right));
  // The call is UPPER, but its argument is a constant, so the column test must say no where the
  // plain call test would look at the function alone.
  EXPECT_FALSE(IsUpperLowerOfColumn(ParseAndVerify("UPPER('a')", SqlOptions()).get()));
  EXPECT_FALSE(IsUpperLowerCall(nullptr));

  // A Float is no condition; without MakeComparisons nothing is rewritten.
  EXPECT_EQ(Dump(ParseAndVerify("Amount").get()), "[Amount]");
  EXPECT_EQ(Dump(ParseAndVerify("Active AND Closed", SqlOptions()).get()), "(AND [Active] [Closed])");
  // Qty is an integer and would be wrapped in a filter, as in Qty OR W above. Without the
  // rewriting AND sees the integer itself and refuses it.
  const auto sqlAnd = VerifyError("Qty AND Active", SqlOptions());
  ASSERT_TRUE(sqlAnd);
  EXPECT_EQ(sqlAnd->Message, "Expected NULL, Boolean expression but instead found Qty in SELECT SQL statement");

  // The comparison keeps the operand's position; the copy keeps its column binding.
  TExpTreePtr tree = ParseAndVerify("Name = 'x' AND\n   Active");
  const TExpToken* comparison = tree->Right;
  EXPECT_EQ(comparison->Line, 2);
  EXPECT_EQ(comparison->Column, 4);
  // Field numbers count from 1, so the column's offset in the table is raised by one.
  EXPECT_EQ(comparison->Left->FieldNumber, test::FindColumn("Active") - test::kColumns + 1);
  EXPECT_EQ(comparison->Left->Line, 2);
  // The comparison is an operator node, so the column name must have moved to its left operand and
  // not stay on both.
  EXPECT_TRUE(comparison->ColumnName.empty());
}

// Gives terms copies joined by OR: three copies of t make t OR t OR t. A count of 1 or less gives
// the bare term.
std::string OrChain(const char* term, int terms) {
  std::string text = term;
  for (int i = 1; i < terms; ++i)
    text.append(" OR ").append(term);
  return text;
}

// The parser builds OR chains of any length; the verifier refuses one the
// recursive tree routines could not walk, also when its own rewrites deepen it.
TEST(ExpressionVerifierTest, OverlyDeepTreesAreRefused) {
  const int limit = TExpressionVerifier::kMaxTreeDepth;
  EXPECT_FALSE(VerifyError(OrChain("Num = 0", limit)));  // the columns at the bottom stand at the limit
  // The chain nests to the left: n terms put n - 1 OR nodes above the first comparison, and its
  // column one level lower, n below the root. One term past the limit therefore puts that column
  // one level too deep.
  const auto deep = VerifyError(OrChain("Num = 0", limit + 1));
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->Code, 10051);
  EXPECT_EQ(deep->Message, "Invalid expression Num found  in filter expression");
  // The first Num of the text is the deepest node, so the error points to column 1.
  EXPECT_EQ(deep->Column, 1);

  // A bare Active stands n - 1 levels below the root and the rewriting pushes it down to n. The
  // limit therefore falls at the same number of terms as for Num = 0.
  EXPECT_FALSE(VerifyError(OrChain("Active", limit)));
  const auto rewritten = VerifyError(OrChain("Active", limit + 1));
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->Message.rfind("Invalid expression ", 0), 0u);
  TVerifyOptions plain = SqlOptions();
  // Only the context becomes that of a filter; the rewriting stays off, so limit + 1 terms leave
  // the lowest column exactly at the limit.
  plain.Context = test::TContext::Filter;
  EXPECT_FALSE(VerifyError(OrChain("Active", limit + 1), plain));  // nothing rewritten, nothing deepened
}

TEST(ExpressionVerifierTest, DateAndTimeTextsBecomeValues) {
  std::int32_t day = 0;
  // The expected day is computed by the library's own date reader, so the test needs no day number
  // written out. It must succeed before the values below mean anything.
  ASSERT_TRUE(TryParseCanonicalDayNumber("2024-02-28", day));
  TExpTreePtr tree = ParseAndVerify("OrderDate = '2024-02-28'");
  EXPECT_EQ(tree->Right->DataType, dtDate);
  // The size follows the new type: the constant now holds a 4-byte day number and no longer the
  // characters of the text.
  EXPECT_EQ(tree->Right->DataSize(), 4);
  EXPECT_EQ(test::ValueAs<std::int32_t>(*tree->Right), day);

  // The constant on the left converts as well, and every BETWEEN bound.
  tree = ParseAndVerify("'2024-02-28' <= OrderDate");
  EXPECT_EQ(tree->Left->DataType, dtDate);
  tree = ParseAndVerify("OrderDate BETWEEN '2024-01-01' AND '2024-02-28'");
  // Arguments[2] is the upper bound, the last of the texts, so its conversion shows that the work
  // does not stop at the lower one.
  EXPECT_EQ(tree->Arguments[2]->DataType, dtDate);
  EXPECT_EQ(test::ValueAs<std::int32_t>(*tree->Arguments[2]), day);
  tree = ParseAndVerify("Stamp > '2024-02-28 10:00'");
  EXPECT_EQ(tree->Right->DataType, dtTimestamp);
  // A timestamp is held as a double in milliseconds: the day number times 86400000, plus 10 hours
  // of 3600000 each.
  EXPECT_DOUBLE_EQ(test::ValueAs<double>(*tree->Right), day * 86400000.0 + 36000000.0);
  tree = ParseAndVerify("At < '12:30:15'");
  // 12:30:15 is 43200000 + 1800000 + 15000 = 45015000 milliseconds.
  EXPECT_EQ(test::ValueAs<std::int32_t>(*tree->Right), 45015000);
  // The empty text is NULL: it takes the date type without being read.
  tree = ParseAndVerify("OrderDate = ''");
  EXPECT_EQ(tree->Right->DataType, dtDate);
  EXPECT_TRUE(tree->Right->IsNull);

  // February has 29 days in 2024, so a text of the right shape still fails when there is no such
  // day.
  const auto error = VerifyError("OrderDate = '2024-02-30'");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message,
            "Expected NULL, Date, Time, or Timestamp expression but instead found '2024-02-30' in filter expression");
  EXPECT_EQ(error->Column, 13);
}

// Services that know one custom function and make source tables.
class TServicesFake : public TExpressionServices {
public:
  // DISCOUNT takes an Integer and a String and gives a Float, ISVIP takes an Integer and gives a
  // Boolean. The second one is there because a Boolean result can stand as a condition.
  TServicesFake() {
    def_.Name = "DISCOUNT";
    def_.ResultType = dtFloat;
    def_.ParamCount = 2;
    def_.Params[0] = {dtInteger, stNone};
    def_.Params[1] = {dtString, stNone};
    flag_.Name = "ISVIP";
    flag_.ResultType = dtBoolean;
    flag_.ParamCount = 1;
    flag_.Params[0] = {dtInteger, stNone};
  }
  // The result points into this object, so the fake has to live as long as anything that uses the
  // definition. Names match in any letter case, and null means that the name is not known.
  const TCustomFunctionDef* FindFunction(std::string_view name) override {
    if (Win1252SameTextNoCase(name, def_.Name))
      return &def_;
    if (Win1252SameTextNoCase(name, flag_.Name))
      return &flag_;
    return nullptr;
  }
  void* CreateSourceTable(void* resolverData, std::string_view tableName) override {
    (void)resolverData;
    Tables.emplace_back(tableName);
    // The address of the stored name serves as the table handle. It holds until the vector grows
    // again, so it should be compared before another table is made.
    return &Tables.back();
  }
  // Public so that a test can see which tables were asked for, in the order of the calls.
  std::vector<std::string> Tables;

private:
  TCustomFunctionDef def_;
  TCustomFunctionDef flag_;
};

TEST(ExpressionVerifierTest, CustomFunctionsAndSourceTablesGoThroughTheServices) {
  TServicesFake services;
  TVerifyOptions options = SqlOptions();
  options.Services = &services;
  // The first parameter is declared as an Integer and Qty is a SmallInt, so an argument need not
  // have exactly the declared type.
  TExpTreePtr tree = ParseAndVerify("DISCOUNT(Qty, Name)", options);
  EXPECT_EQ(tree->DataType, dtFloat);
  const auto error = VerifyError("DISCOUNT(Name, Name)", options);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Message,
            "Expected NULL, Boolean, SmallInt, Word, AutoInc, Integer, LargeInt, Currency, Float, or BCD expression "
            "but instead found Name in SELECT SQL statement");
  // DISCOUNT( takes nine characters, so column 10 is the first argument. The second one is the
  // same Name and suits its String parameter.
  EXPECT_EQ(error->Column, 10);

  TVerifyOptions filter;
  filter.Services = &services;
  // The custom call is treated like a built-in condition: the whole call is compared with TRUE and
  // its argument stays as it was.
  EXPECT_EQ(Dump(ParseAndVerify("ISVIP(ID) AND Active", filter).get()),
            "(AND (= CUSTOM:ISVIP([ID]) TRUE) (= [Active] TRUE))");

  tree = ParseAndVerify("LASTAUTOINC('Orders') > 0", options);
  // One call makes one table. The test stops here otherwise, since the entry is read next.
  ASSERT_EQ(services.Tables.size(), 1u);
  EXPECT_EQ(services.Tables[0], "Orders");
  // The node must keep the very pointer the services returned, not a table of its own.
  EXPECT_EQ(tree->Left->Source, &services.Tables[0]);
}

}  // namespace
}  // namespace kestro
