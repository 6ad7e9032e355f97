// Rewrites of verified expression trees: the preparation that turns a filter
// or WHERE tree into the tree evaluated per record (constants folded into the
// type they are compared with, trailing-wildcard string compares and LIKE
// patterns turned into prefix compares), constant folding itself, and the
// small rewrites of the optimisers (mirroring, swapping, AND-joining).
// Trees are not thread-safe; the routines keep no state of their own.
//
// What preparation guarantees the evaluator and the filter optimiser: in a
// comparison, IN list or BETWEEN whose compared operand is a SmallInt,
// Integer, Word, LargeInt, Float, BCD, Date, Timestamp or Boolean, every
// folded constant has exactly that operand's type, sub-type, size and scale,
// or is NULL. A constant that no value of that type equals is never clamped
// into one: = becomes always false and <> always true (TRUE <> TRUE and
// TRUE = TRUE), < and <= compare against the greatest value below it with
// <=, > and >= against the least value above it with >=, an IN entry is
// dropped, a BETWEEN bound moves inward, and a bound beyond the type's range
// decides the comparison false. Clamped is therefore never set by folding.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionCallbacks.h"

namespace kestro {

// How folded constants are computed: the evaluator and what it needs. Record
// is normally null (constants depend on no record of the filtered table).
struct TFoldContext {
  TEvaluateFunction Evaluate = nullptr;  // needed unless every folded operand is a constant node
  const void* Record = nullptr;
  void* Owner = nullptr;  // the context handed to the column callback
  TColumnCallback ColumnCallback = nullptr;
  std::uint32_t LocaleId = 0;
};

// A new tree ready for evaluation. Operands without columns are folded into
// constants (evaluated in place in Root's tree, which otherwise keeps its
// shape and stays the caller's); = and <> against a String constant become
// compare operators when CaseInsensitive is set or the text ends in '*'
// (a prefix compare unless NoPartialCompare; '*' alone gives TRUE = TRUE or
// TRUE <> TRUE); LIKE whose pattern is a literal prefix (escapes resolved)
// and trailing '%' becomes a prefix compare, and a pattern of '%' only becomes
// "value <> NULL" (NOT LIKE: "value = NULL"), as LIKE is false for NULL; a
// LIKE whose escape depends on a column is left as it is. Parent links of the
// new tree are set (its root's is null). Raises what folding raises, and
// std::invalid_argument
// when an operand other than a constant must be folded without an evaluator;
// nothing is leaked then. The caller owns the result; null for a null Root.
TExpToken* PrepareExpressionTree(TExpToken* root, const TFoldContext& fold, bool caseInsensitive,
                                 bool noPartialCompare);

// A new constant node holding the value of Expression (evaluated in place
// unless it is a constant), converted to Reference's type, sub-type, size and
// scale when the conversion is exact (a NULL value always takes that type).
// A String value, a value of Reference's type and a value that no value of
// Reference's type equals keep their own type. Raises what evaluation raises;
// the caller owns the result.
TExpToken* FoldConstantOperand(const TExpToken* reference, TExpToken* expression, const TFoldContext& fold);

// True when Text ends in one or more Wildcard characters and holds no other
// wildcard; a character after Escape (0 = none) is literal, so an escaped
// wildcard is no wildcard and a trailing lone escape gives false.
bool HasTrailingWildcard(std::string_view text, char wildcard, char escape) noexcept;

// Exchanges > with <, and >= with <= (the node's text follows); = and <> stay.
void MirrorComparisonOperator(TExpToken* node) noexcept;
// Exchanges Left and Right; returns Node.
TExpToken* SwapOperands(TExpToken* node) noexcept;
// MirrorComparisonOperator, then SwapOperands: the same comparison with the
// operands the other way round.
TExpToken* ReverseComparison(TExpToken* node) noexcept;
// Puts B where A stood under A's parent and A where B stood under B's parent
// (as Left or Right operand) and updates both Parent links. Operands of the
// same parent are exchanged.
void SwapTreeNodes(TExpToken* a, TExpToken* b) noexcept;
// Stores Condition in an empty variable; otherwise replaces the variable by
// a new AND node (Boolean) over its old value and Condition. The variable owns
// the result.
void AddAndCondition(TExpToken*& variable, TExpToken* condition);

}  // namespace kestro
