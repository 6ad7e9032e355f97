// Whole-tree routines on TExpToken trees: deep copy, structural equality,
// freeing, and the tests that look through a tree (NOT, columns, constants,
// aggregates, TEXTSEARCH). A tree owns its nodes through Left, Right and the
// argument lists; TExpTreePtr frees one on scope exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/library/expression/ExpToken.h"

namespace kestro {

// EXTRACT's parts, in the order of opExtractYear onwards.
inline constexpr std::string_view kExtractParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",    "DAYOFWEEK",
                                                     "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND", "MSECOND"};

// The parser's and verifier's messages and names are cut to these lengths.
inline constexpr std::size_t kMaxExpressionMessage = 255;
inline constexpr std::size_t kMaxExpressionName = 255;
inline std::string CutExpressionText(std::string_view text, std::size_t max) {
  return std::string(text.substr(0, max));
}

// Frees Node and everything below it, then sets the variable to null. Nothing
// for null. Does not recurse, so a tree of any depth is freed.
void FreeExpressionTree(TExpToken*& node) noexcept;

struct TExpTreeDeleter {
  void operator()(TExpToken* node) const noexcept { FreeExpressionTree(node); }
};
// Owns a whole tree.
using TExpTreePtr = std::unique_ptr<TExpToken, TExpTreeDeleter>;

// A deep copy (every node copied with Assign, children replaced by their
// copies, empty argument entries kept empty); null for null. The caller owns
// the copy. Parent links still point into the source until verified. On
// failure nothing is leaked and the exception passes on.
TExpToken* CopyExpressionTree(const TExpToken* node);

// True when both are null, or both trees have equal shape and every pair of
// nodes has the same attributes (SameTokenAttributes).
bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b) noexcept;

// 21 "SUM", 22 "RUNSUM", 23 "COUNT", 24 "MIN", 25 "MAX", 26 "AVG",
// 27 "STDDEV" (ignoring case), else 0.
std::uint8_t GetAggregateOperator(std::string_view name) noexcept;
bool IsAggregateOperator(std::uint8_t op) noexcept;
inline bool IsAggregateNode(const TExpToken* node) noexcept {
  return node && node->Kind == ekFunction && IsAggregateOperator(node->Operator);
}

// True when the tree holds a unary NOT. Looks through binary and compare
// operands and the arguments of extended and function nodes; a unary node
// answers by its own operator without looking inside.
bool ContainsNotOperator(const TExpToken* node) noexcept;
// True when a column node is reached through unary, binary and compare
// operands and the arguments of extended and function nodes.
bool ContainsColumnReference(const TExpToken* node) noexcept;
// As ContainsColumnReference, without looking into aggregate arguments.
bool HasColumnOutsideAggregate(const TExpToken* node) noexcept;
// True when a constant node is reached the same way.
bool ContainsConstant(const TExpToken* node) noexcept;
// True when a TEXTSEARCH function node is reached the same way.
bool ContainsTextSearch(const TExpToken* node) noexcept;
// True when an aggregate function node is reached through unary and binary
// operands and the arguments of extended and other function nodes.
bool ContainsAggregate(const TExpToken* node) noexcept;
// The first column node left to right (Left before Right, arguments in
// order), or null. The node belongs to the tree.
TExpToken* FindColumnReference(TExpToken* node) noexcept;
// The node that stands last in the source text: a unary node's operand's
// answer; for binary and compare nodes the later of both operands' answers
// (the right one on a tie); any other node itself.
TExpToken* FindLastPositionNode(TExpToken* node) noexcept;

}  // namespace kestro
