// Test helper: a compact, structural print of an expression tree, so a test
// table can state the whole tree a text must parse into. Operators print by
// their codes (not by their source text), constants by type and value:
//   (= [Name] 'abc')   (AND a b)   (NEG 5i)   UPPER([T.Name])   NULL:1
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/text/DataTypes.h"

namespace kestro::test {

// Looks the code up in a fixed table. An unlisted code still gets a printable name made from its
// number, so a tree with an unexpected operator shows up as a readable mismatch instead of
// stopping the dump.
inline std::string OperatorName(std::uint8_t op) {
  // Built on the first call and only read afterwards, so the recursive dumps share one map.
  // Negated forms have labels of their own: NOT-LIKE is a single node, which a test can tell from
  // a NOT above a LIKE. The two lists under a CASE print as WHEN and THEN. Expected strings in the
  // tests spell these labels out, so changing one breaks the tables that use it.
  static const std::map<std::uint8_t, std::string> names = {{opEqual, "="},
                                                            {opNotEqual, "<>"},
                                                            {opGreater, ">"},
                                                            {opLess, "<"},
                                                            {opGreaterEqual, ">="},
                                                            {opLessEqual, "<="},
                                                            {opNot, "NOT"},
                                                            {opAnd, "AND"},
                                                            {opOr, "OR"},
                                                            {opNegate, "NEG"},
                                                            {opIdentity, "POS"},
                                                            {opAdd, "+"},
                                                            {opSubtract, "-"},
                                                            {opMultiply, "*"},
                                                            {opDivide, "/"},
                                                            {opSum, "SUM"},
                                                            {opRunSum, "RUNSUM"},
                                                            {opCount, "COUNT"},
                                                            {opMin, "MIN"},
                                                            {opMax, "MAX"},
                                                            {opAvg, "AVG"},
                                                            {opStdDev, "STDDEV"},
                                                            {opLike, "LIKE"},
                                                            {opIn, "IN"},
                                                            {opInSubSelect, "IN-SELECT"},
                                                            {opUpper, "UPPER"},
                                                            {opLower, "LOWER"},
                                                            {opBetween, "BETWEEN"},
                                                            {opNotBetween, "NOT-BETWEEN"},
                                                            {opNotLike, "NOT-LIKE"},
                                                            {opNotIn, "NOT-IN"},
                                                            {opNotInSubSelect, "NOT-IN-SELECT"},
                                                            {opSubstring, "SUBSTRING"},
                                                            {opReplace, "REPLACE"},
                                                            {opPosition, "POSITION"},
                                                            {opOccurs, "OCCURS"},
                                                            {opTrimLeading, "TRIM-LEADING"},
                                                            {opTrimTrailing, "TRIM-TRAILING"},
                                                            {opTrimBoth, "TRIM-BOTH"},
                                                            {opLength, "LENGTH"},
                                                            {opLeft, "LEFT"},
                                                            {opRight, "RIGHT"},
                                                            {opRepeat, "REPEAT"},
                                                            {opConcat, "CONCAT"},
                                                            {opCast, "CAST"},
                                                            {opExtractYear, "EXTRACT-YEAR"},
                                                            {opExtractMonth, "EXTRACT-MONTH"},
                                                            {opExtractWeek, "EXTRACT-WEEK"},
                                                            {opExtractDay, "EXTRACT-DAY"},
                                                            {opExtractDayOfWeek, "EXTRACT-DAYOFWEEK"},
                                                            {opExtractDayOfYear, "EXTRACT-DAYOFYEAR"},
                                                            {opExtractHour, "EXTRACT-HOUR"},
                                                            {opExtractMinute, "EXTRACT-MINUTE"},
                                                            {opExtractSecond, "EXTRACT-SECOND"},
                                                            {opExtractMSecond, "EXTRACT-MSECOND"},
                                                            {opYearsFromMSecs, "YEARSFROMMSECS"},
                                                            {opDaysFromMSecs, "DAYSFROMMSECS"},
                                                            {opHoursFromMSecs, "HOURSFROMMSECS"},
                                                            {opMinsFromMSecs, "MINSFROMMSECS"},
                                                            {opSecsFromMSecs, "SECSFROMMSECS"},
                                                            {opMSecsFromMSecs, "MSECSFROMMSECS"},
                                                            {opIf, "IF"},
                                                            {opCoalesce, "COALESCE"},
                                                            {opIfNull, "IFNULL"},
                                                            {opAbs, "ABS"},
                                                            {opRound, "ROUND"},
                                                            {opMod, "MOD"},
                                                            {opACos, "ACOS"},
                                                            {opASin, "ASIN"},
                                                            {opATan, "ATAN"},
                                                            {opATan2, "ATAN2"},
                                                            {opCeiling, "CEILING"},
                                                            {opCos, "COS"},
                                                            {opCot, "COT"},
                                                            {opDegrees, "DEGREES"},
                                                            {opExp, "EXP"},
                                                            {opFloor, "FLOOR"},
                                                            {opLog, "LOG"},
                                                            {opLog10, "LOG10"},
                                                            {opPi, "PI"},
                                                            {opPower, "POWER"},
                                                            {opRadians, "RADIANS"},
                                                            {opRand, "RAND"},
                                                            {opSign, "SIGN"},
                                                            {opSin, "SIN"},
                                                            {opSqrt, "SQRT"},
                                                            {opTan, "TAN"},
                                                            {opTruncate, "TRUNCATE"},
                                                            {opTextSearch, "TEXTSEARCH"},
                                                            {opTextOccurs, "TEXTOCCURS"},
                                                            {opLastAutoInc, "LASTAUTOINC"},
                                                            {opIdentCurrent, "IDENT_CURRENT"},
                                                            {opCustomFunction, "CUSTOM"},
                                                            {opCurrentDate, "CURRENT_DATE"},
                                                            {opCurrentTime, "CURRENT_TIME"},
                                                            {opCurrentTimestamp, "CURRENT_TIMESTAMP"},
                                                            {opCurrentGuid, "CURRENT_GUID"},
                                                            {opNullIf, "NULLIF"},
                                                            {opCase, "CASE"},
                                                            {opCaseConditions, "WHEN"},
                                                            {opCaseResults, "THEN"}};
  // find is needed because the map is const, and it adds no entry for an unknown code.
  const auto found = names.find(op);
  // to_string sees the byte as an integer, so an unlisted code 200 would print as op200 and not as
  // a character.
  return found == names.end() ? "op" + std::to_string(op) : found->second;
}

// Appends a mark for the type, so that constants of equal value but different type stay apart:
// five is 5i as an integer, 5L as a large integer and 5f as a float. Tests rely on this to see
// which type the parser or a rewrite gave a constant.
inline std::string DumpConstant(const TExpToken& node) {
  // Tested before the value is touched, so the bytes of a null constant are not read. The type
  // number is added when there is one: a null with type 1 prints NULL:1, and one with type 0 plain
  // NULL.
  if (node.IsNull)
    return node.DataType ? "NULL:" + std::to_string(node.DataType) : "NULL";
  const std::uint8_t* v = node.Value();
  switch (node.DataType) {
    case dtString:
      // The text goes between the quotes unchanged; a quote inside it is not doubled. An empty
      // string that is not null prints as two quotes, which differs from NULL.
      return "'" + std::string(node.StringValue()) + "'";
    case dtBoolean: {
      std::uint16_t b;
      // The value is raw bytes, so it is copied into a variable of the right type instead of being
      // read through a cast pointer, which would depend on alignment. The copied size must match
      // how the type is stored: two bytes for a boolean, where any non-zero value prints TRUE.
      std::memcpy(&b, v, 2);
      return b ? "TRUE" : "FALSE";
    }
    case dtInteger: {
      std::int32_t i;
      std::memcpy(&i, v, 4);
      return std::to_string(i) + "i";
    }
    case dtLargeInt: {
      std::int64_t i;
      std::memcpy(&i, v, 8);
      return std::to_string(i) + "L";
    }
    case dtFloat: {
      double d;
      std::memcpy(&d, v, 8);
      char text[40];
      // %g keeps six significant digits and drops trailing zeros: 10.0 prints as 10f, 2.5 as 2.5f
      // and 1e19 as 1e+19f. Doubles that differ only further down look the same, so a test about
      // exact values has to compare the value itself. The result is far shorter than the 40
      // characters reserved.
      std::snprintf(text, sizeof text, "%gf", d);
      return text;
    }
    default:
      // Other types show their number but no value, so two different BCD constants, for instance,
      // give the same text.
      return "?type" + std::to_string(node.DataType);
  }
}

// Walks the tree depth first and builds the text from the children's texts. Kind decides which
// fields are read: Left and Right for unary, binary and compare nodes, Arguments for extended and
// function nodes. Nothing in the tree is changed, and parent links are not looked at.
inline std::string Dump(const TExpToken* node) {
  // A missing operand is printed rather than followed, so a compare without a right side gives (=
  // [Name] <nil>) and the test fails on the text instead of crashing.
  if (!node)
    return "<nil>";
  switch (node->Kind) {
    case ekColumn:
      // A sub-query shares its kind with columns and is recognised by having a query and no column
      // name. Both conditions count: a node with a query and a column name still prints as a
      // column.
      if (node->Query && node->ColumnName.empty())
        return "{" + node->Text + "}";  // sub-query
      // The table is shown only when the node carries one, so [T.Name] and [Name] differ even if
      // both mean the same column.
      return "[" + (node->TableName.empty() ? "" : node->TableName + ".") + node->ColumnName + "]";
    case ekConstant:
      return DumpConstant(*node);
    case ekUnary:
      // The operand of a unary node sits in Left; Right is not printed.
      return "(" + OperatorName(node->Operator) + " " + Dump(node->Left) + ")";
    case ekBinary:
    case ekCompare:
      // Shows only the operator and the two sides. The IgnoreCase and PrefixLength settings of a
      // compare leave no trace, so compares that differ only there print alike.
      return "(" + OperatorName(node->Operator) + " " + Dump(node->Left) + " " + Dump(node->Right) + ")";
    case ekExtended: {
      // Operands are separated by blanks inside the parentheses, with the first argument being the
      // tested value: (BETWEEN [Num] 1i 3i). A LIKE with an escape simply has a third operand.
      std::string out = "(" + OperatorName(node->Operator);
      for (const TExpToken* argument : node->Arguments)
        out += " " + Dump(argument);
      return out + ")";
    }
    case ekFunction: {
      // Custom functions share a single operator code, so the node's text is what tells them
      // apart. Built-in functions print by code, which makes the result independent of how the
      // source spelled them.
      std::string out = node->Operator == opCustomFunction ? "CUSTOM:" + node->Text : OperatorName(node->Operator);
      // The target of a cast is held in the node's own type and subtype and not among its
      // arguments, so it has to be added here: type 6 with subtype 0 gives CAST:6.0( before the
      // operand.
      if (node->Operator == opCast)
        out += ":" + std::to_string(node->DataType) + "." + std::to_string(node->SubType);
      out += "(";
      // The comma goes before each argument but the first, so a call without arguments ends up as
      // PI() with nothing between the parentheses.
      for (std::size_t i = 0; i < node->Arguments.size(); ++i)
        out += (i ? "," : "") + Dump(node->Arguments[i]);
      return out + ")";
    }
    default:
      // A kind not handled above prints its number and its children are not visited, since it is
      // not known which fields they would be in.
      return "?kind" + std::to_string(node->Kind);
  }
}

}  // namespace kestro::test
