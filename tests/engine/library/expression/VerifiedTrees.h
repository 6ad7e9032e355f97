// Test helpers for verified trees: a fake table whose columns the resolver
// binds, parsing and verifying a text in the filter or the SQL context, the
// engine error a verification raises, and a small evaluator of constant
// expressions that tree preparation folds with.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/library/expression/ExpressionCallbacks.h"
#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/NumericHelpers.h"
#include "tests/engine/library/expression/TreeDump.h"

namespace kestro::test {

// Builds verified expression trees over a fixed table of fake columns and turns them into text or
// values a test can compare. ParseAndVerify runs the parser and then the verifier with matching
// settings, and the verifier binds names through ResolveFakeColumn, which copies a kColumns row
// into the node. VerifyError takes the same path but keeps only the engine error. ParentsLinked
// and DumpTyped inspect a finished tree, while EvaluateConstants computes values in place, inside
// the nodes. The column table is constant, and bound nodes point straight into it.
struct TVerifierColumn {
  const char* Name;
  std::uint8_t Type;
  std::uint8_t SubType;
  std::int32_t Size;
  // Nonzero only for Dec, whose 2 ends up in the bound node's Scale.
  std::uint8_t Scale;
};

// Sizes are value sizes: a String of 30 characters takes 31 bytes.
inline constexpr TVerifierColumn kColumns[] = {
    {"Name", dtString, stNone, 31, 0},
    {"Code", dtString, stNone, 11, 0},
    {"Fixed", dtString, stFixedChar, 11, 0},
    {"Guid", dtString, stGuid, 39, 0},
    {"Notes", dtBlob, stMemo, 8, 0},
    {"Picture", dtBlob, stGraphic, 8, 0},
    {"Data", dtBlob, stNone, 8, 0},
    {"Active", dtBoolean, stNone, 2, 0},
    {"Closed", dtBoolean, stNone, 2, 0},
    {"Qty", dtSmallInt, stNone, 2, 0},
    {"Num", dtInteger, stNone, 4, 0},
    {"ID", dtInteger, stAutoInc, 4, 0},
    {"Big", dtLargeInt, stNone, 8, 0},
    {"W", dtWord, stNone, 2, 0},
    {"Amount", dtFloat, stNone, 8, 0},
    {"Price", dtFloat, stMoney, 8, 0},
    {"Dec", dtBCD, stNone, 34, 2},
    {"OrderDate", dtDate, stNone, 4, 0},
    {"At", dtTime, stNone, 4, 0},
    {"Stamp", dtTimestamp, stNone, 8, 0},
    {"Raw", dtBytes, stNone, 16, 0},
    {"VRaw", dtVarBytes, stNone, 16, 0},
    {"Wide", dtString, stWideString, 21, 0},
};

// Searches linearly and ignores case by Windows-1252 rules, so "qty" finds Qty. The result points
// into kColumns and stays valid for the whole run; an unknown name gives nullptr.
inline const TVerifierColumn* FindColumn(std::string_view name) {
  for (const TVerifierColumn& column : kColumns)
    if (Win1252SameTextNoCase(name, column.Name))
      return &column;
  return nullptr;
}

// The resolver: binds the fake table's columns by name.
inline bool ResolveFakeColumn(void* data, TExpToken& node) {
  (void)data;
  const TVerifierColumn* column = FindColumn(node.ColumnName);
  // An unknown name returns false before any field of the node has been changed.
  if (!column)
    return false;
  // The cast only satisfies the pointer type of Source. The row is a constexpr object, so nothing
  // may write through this pointer.
  node.Source = const_cast<TVerifierColumn*>(column);
  // Field numbers count from 1 in table order: Name gets 1 and Qty, at index 9, gets 10.
  // Reordering kColumns therefore changes the numbers that tests see.
  node.FieldNumber = static_cast<std::int16_t>(column - kColumns + 1);
  node.DataType = column->Type;
  node.SubType = column->SubType;
  node.Scale = column->Scale;
  node.SetDataSize(column->Size);
  return true;
}

// Chooses the parser flags, error code, table name and message wording in ParseAndVerify; it does
// not change the other options by itself.
enum class TContext { Filter, Sql };

// The defaults describe a filter: comparisons are made, NULL is allowed and the fake columns
// resolve. SqlOptions gives the SQL counterpart.
struct TVerifyOptions {
  TContext Context = TContext::Filter;
  bool MakeComparisons = true;
  bool AllowNull = true;
  // When false, no resolver is set on the verifier, so the fake columns are not offered to it.
  bool Resolver = true;
  // Borrowed, not owned; the same pointer goes to both the parser and the verifier.
  TExpressionServices* Services = nullptr;
};

// Parses Text and verifies it; the error of either passes on.
inline TExpTreePtr ParseAndVerify(std::string_view text, const TVerifyOptions& options = {}) {
  const bool filter = options.Context == TContext::Filter;
  TExpressionParser parser(nullptr);
  parser.Services = options.Services;
  // The verifier copies this code further down, so both phases work with the same one: 10051 for a
  // filter, 11949 for SQL.
  parser.ErrorCode = filter ? 10051 : 11949;
  parser.TableName = filter ? "Customer" : "";
  parser.DatabaseName = "Company";
  parser.Context = filter ? "filter expression" : "SELECT SQL statement";
  parser.SetText(text);
  // Loads the first token, which ParseExpression expects to be current. It has to follow SetText.
  parser.NextToken();
  // A filter accepts only predicates as an extra; the SQL context also admits aggregates, the
  // star, parameters and qualified names.
  TExpTreePtr tree(parser.ParseExpression(
      filter ? poPredicates : poAggregates | poStar | poPredicates | poParameters | poQualifiedNames));
  // Text left over after the expression marks the test as failed but does not stop it, so
  // verification still runs on the part that was parsed.
  EXPECT_EQ(parser.TokenType(), ttEnd) << text;
  TExpressionVerifier verifier(nullptr);
  verifier.Services = options.Services;
  verifier.ErrorCode = parser.ErrorCode;
  verifier.DatabaseName = parser.DatabaseName;
  verifier.TableName = parser.TableName;
  verifier.Context = parser.Context;
  if (options.Resolver)
    verifier.SetColumnResolver(nullptr, ResolveFakeColumn);
  // Verify receives the bare pointer while tree keeps ownership, so the root handed back is the
  // node the parser made.
  verifier.Verify(tree.get(), options.MakeComparisons, options.AllowNull);
  return tree;
}

// AllowNull and Resolver keep their true defaults; only the context and the making of comparisons
// differ from a filter. Callers can still set Services on the returned copy.
inline TVerifyOptions SqlOptions() {
  TVerifyOptions options;
  options.Context = TContext::Sql;
  options.MakeComparisons = false;
  return options;
}

// The engine error verifying Text raises, or nothing.
inline std::optional<TEngineErrorInfo> VerifyError(std::string_view text, const TVerifyOptions& options = {}) {
  try {
    // The tree is dropped at once, since only the error matters here.
    ParseAndVerify(text, options);
  } catch (const ELibraryEngineError& error) {
    // The details are copied into the result before the exception object goes away. Exceptions of
    // other types are not caught and reach the test.
    return error.Info();
  }
  return std::nullopt;
}

// True when every child's Parent is the node it hangs below.
inline bool ParentsLinked(const TExpToken* node) {
  if (!node)
    return true;
  // A missing child passes. A present one must point back to this node, and then its own subtree
  // is checked the same way. The Parent of the outermost node is not examined.
  auto below = [node](const TExpToken* child) { return !child || (child->Parent == node && ParentsLinked(child)); };
  if (!below(node->Left) || !below(node->Right))
    return false;
  for (const TExpToken* argument : node->Arguments)
    if (!below(argument))
      return false;
  return true;
}

// Copies the bytes out rather than casting the pointer, so the value storage needs no particular
// alignment. T must match the node's DataType, because nothing here checks it.
template <typename T>
T ValueAs(const TExpToken& node) {
  T value;
  std::memcpy(&value, node.Value(), sizeof value);
  return value;
}

// A structural print like TreeDump's Dump that also shows what preparation
// sets: constants by type (3s SmallInt, 3w Word, 3i Integer, 3L LargeInt,
// 3f Float, bcd:<scaled>/<scale>, d:<day>, ts:<ms>), NULL with its type, and
// compare operators with their prefix length and "i" for IgnoreCase.
inline std::string DumpTyped(const TExpToken* node) {
  if (!node)
    return "<nil>";
  char text[64];
  switch (node->Kind) {
    case ekConstant:
      // Tested before the type switch, so the value bytes of a NULL are not read.
      if (node->IsNull)
        return "NULL:" + std::to_string(node->DataType);
      switch (node->DataType) {
        case dtSmallInt:
          return std::to_string(ValueAs<std::int16_t>(*node)) + "s";
        case dtWord:
          return std::to_string(ValueAs<std::uint16_t>(*node)) + "w";
        case dtInteger:
          return std::to_string(ValueAs<std::int32_t>(*node)) + "i";
        case dtLargeInt:
          return std::to_string(ValueAs<std::int64_t>(*node)) + "L";
        case dtFloat:
          // Seventeen significant digits tell any two different doubles apart: 2.5 prints as 2.5f,
          // but 0.1 as 0.10000000000000001f.
          std::snprintf(text, sizeof text, "%.17gf", ValueAs<double>(*node));
          return text;
        case dtBCD:
          return "bcd:" + std::to_string(BcdToCurrency(node->Value())) + "/" + std::to_string(node->Scale);
        case dtDate:
          return "d:" + std::to_string(ValueAs<std::int32_t>(*node));
        case dtTimestamp:
          std::snprintf(text, sizeof text, "ts:%.17g", ValueAs<double>(*node));
          return text;
        case dtBoolean:
          // Booleans are held as 16-bit words, and any nonzero word counts as TRUE.
          return ValueAs<std::uint16_t>(*node) ? "TRUE" : "FALSE";
        case dtString:
          return "'" + std::string(node->StringValue()) + "'";
        default:
          return "?type" + std::to_string(node->DataType);
      }
    case ekColumn:
      return "[" + node->ColumnName + "]";
    case ekUnary:
      return "(" + OperatorName(node->Operator) + " " + DumpTyped(node->Left) + ")";
    case ekBinary:
      return "(" + OperatorName(node->Operator) + (node->IgnoreCase ? "i" : "") + " " + DumpTyped(node->Left) + " " +
             DumpTyped(node->Right) + ")";
    case ekCompare:
      // With a prefix length of 3 and IgnoreCase set, "#3i" follows the operator name. The length
      // is printed even when it is 0.
      return "(" + OperatorName(node->Operator) + "#" + std::to_string(node->PrefixLength) +
             (node->IgnoreCase ? "i" : "") + " " + DumpTyped(node->Left) + " " + DumpTyped(node->Right) + ")";
    // Extended nodes put the operator inside the parentheses and the rest put it before them. With
    // Integer arguments 1 and 2 that gives "(Op 1i 2i)" against "Op(1i 2i)".
    default: {
      std::string out = (node->Kind == ekExtended ? "(" : "") + OperatorName(node->Operator) +
                        (node->IgnoreCase ? "i" : "") + (node->Kind == ekExtended ? "" : "(");
      for (std::size_t i = 0; i < node->Arguments.size(); ++i)
        out += (node->Kind == ekExtended || i ? " " : "") + DumpTyped(node->Arguments[i]);
      return out + ")";
    }
  }
}

// A constant evaluator for folding tests: constants, NOT, unary minus, + and
// = over Integer and Float values, UPPER of ASCII text and a fixed
// CURRENT_TIMESTAMP. Anything else fails the test.
inline constexpr double kFixedNow = (739000.0 * 86400000.0) + 36000000.0;  // day 739000, 10:00

// Works from the leaves up: operands are evaluated first, then the result is written into the
// node's own value storage, where the parent reads it. Each node must already have its DataType
// and room for its value. The four unused parameters are there for the callback signature, and
// recursive calls pass nulls.
inline void EvaluateConstants(TExpToken& node, const void* record, void* context, TColumnCallback callback,
                              std::uint32_t locale) {
  (void)record;
  (void)context;
  (void)callback;
  (void)locale;
  // Anything that is not Float is read as a 32-bit Integer, so operands must have one of these two
  // types.
  auto number = [](const TExpToken& n) {
    return n.DataType == dtFloat ? ValueAs<double>(n) : static_cast<double>(ValueAs<std::int32_t>(n));
  };
  switch (node.Kind) {
    case ekConstant:
      return;
    case ekUnary:
      EvaluateConstants(*node.Left, nullptr, nullptr, nullptr, 0);
      if (node.Operator == opNot) {
        const std::uint16_t word = ValueAs<std::uint16_t>(*node.Left) == 0 ? 1 : 0;
        std::memcpy(node.Value(), &word, sizeof word);
      } else if (node.DataType == dtFloat) {
        const double value = -ValueAs<double>(*node.Left);
        std::memcpy(node.Value(), &value, sizeof value);
      } else {
        const std::int32_t value = -ValueAs<std::int32_t>(*node.Left);
        std::memcpy(node.Value(), &value, sizeof value);
      }
      return;
    case ekBinary:
      EvaluateConstants(*node.Left, nullptr, nullptr, nullptr, 0);
      EvaluateConstants(*node.Right, nullptr, nullptr, nullptr, 0);
      if (node.Operator == opEqual) {
        // Both sides are compared as doubles, which hold every 32-bit integer exactly, so Integer
        // 2 equals Float 2.0.
        const std::uint16_t word = number(*node.Left) == number(*node.Right) ? 1 : 0;
        std::memcpy(node.Value(), &word, sizeof word);
      } else if (node.Operator == opAdd && node.DataType == dtFloat) {
        const double value = number(*node.Left) + number(*node.Right);
        std::memcpy(node.Value(), &value, sizeof value);
      } else if (node.Operator == opAdd && node.DataType == dtInteger) {
        // The sum of two 32-bit integers is exact in a double; the cast back needs it to fit in 32
        // bits.
        const auto value = static_cast<std::int32_t>(number(*node.Left) + number(*node.Right));
        std::memcpy(node.Value(), &value, sizeof value);
      } else {
        ADD_FAILURE() << "test evaluator: binary operator " << int(node.Operator);
      }
      return;
    case ekFunction:
      if (node.Operator == opUpper && node.ArgumentCount() == 1) {
        TExpToken& argument = *node.Arguments[0];
        EvaluateConstants(argument, nullptr, nullptr, nullptr, 0);
        std::string text(argument.StringValue());
        // Only a to z are shifted; bytes outside ASCII stay as they are.
        for (char& c : text)
          if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        node.SetStringValue(text);
        return;
      }
      if (node.Operator == opCurrentTimestamp) {
        std::memcpy(node.Value(), &kFixedNow, sizeof kFixedNow);
        return;
      }
      // Other functions, and UPPER with an argument count other than one, join the failure below.
      [[fallthrough]];
    default:
      ADD_FAILURE() << "test evaluator: kind " << int(node.Kind) << " operator " << int(node.Operator);
  }
}

}  // namespace kestro::test
