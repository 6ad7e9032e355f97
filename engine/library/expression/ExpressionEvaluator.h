// The evaluator of verified expression trees: computes every node of a tree
// for one record into the node's own value buffer, bottom-up, with the
// dialect's rules (NULL = NULL is true, comparisons and predicates never give
// NULL, AND/OR/NOT read stored words, arithmetic with NULL gives NULL, a zero
// divisor gives NULL). It trusts the verifier's types: a type pair an
// operator does not handle leaves the result as it was. Evaluation allocates
// nothing once the node buffers hold their values (string results grow their
// buffer only beyond 1024 bytes); a tree is evaluated by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionCallbacks.h"

namespace kestro {

// The engine error raised when a floating-point operation whose error is not
// turned into NULL gives no finite result from finite operands (overflow,
// invalid operation), or a float does not fit the integer CEILING and FLOOR
// return: KESTRO_SQLEXEC, "SQL execution error - %s".
inline constexpr std::uint16_t kFloatErrorCode = 11950;
// The engine error of a column node evaluated without a column callback:
// KESTRO_SQLPARSE at line 0, column 0.
inline constexpr std::uint16_t kMissingColumnCallbackCode = 11949;

// The longest text (in bytes, with its zero byte) a concatenation, REPEAT or
// REPLACE may build; a longer result is NULL, so a filter cannot make the
// evaluator exhaust memory.
inline constexpr std::int64_t kMaxExpressionTextSize = std::int64_t{16} << 20;

// Computes Node and its whole subtree into the nodes for the record Record
// (opaque, handed to ColumnCallback with Context). LocaleId (0 = byte order)
// governs string comparison, LIKE and case conversion. A column node without
// a callback raises kMissingColumnCallbackCode; errors of the callback, of a
// sub-query and of cursor calls pass on, leaving the nodes computed so far
// as they are. Left-deep chains of binary operators of any length are
// walked without recursion (their Left links are reversed during the walk and
// restored before returning, also on an error).
void EvaluateExpression(TExpToken& node, const void* record, void* context, TColumnCallback columnCallback,
                        std::uint32_t localeId);

// NOT (9), unary minus (15) and plus (16) of Operand into Result.
void EvaluateUnaryOperator(std::uint8_t op, TExpToken& operand, TExpToken& result);

// Comparisons (3 to 8), AND (10), OR (11), + - * / (17 to 20) and MOD (72)
// of two computed operands into Result. Raises kFloatErrorCode when float
// arithmetic on finite operands gives no finite result.
void EvaluateBinaryOperator(std::uint8_t op, TExpToken& left, TExpToken& right, TExpToken& result,
                            std::uint32_t localeId);

// = (3) or <> (4) of two strings over PrefixLength characters (0 = whole
// texts), without case when IgnoreCase; the NULL rules of = and <>.
void EvaluatePrefixCompare(std::uint8_t op, std::int32_t prefixLength, bool ignoreCase, TExpToken& left,
                           TExpToken& right, TExpToken& result, std::uint32_t localeId);

// EXTRACT: writes the part Node's operator names (51 to 60) of the computed
// Argument into Node as a 32-bit integer; NULL for a NULL argument or a date
// outside years 1 to 9999.
void EvaluateExtract(TExpToken& argument, TExpToken& node);

// CAST: puts the computed Argument into Node converted to Node's type, size
// and scale ("assign converted"); a value that does not convert makes Node
// NULL. Never raises.
void EvaluateCast(TExpToken& node, TExpToken& argument);

// A custom function node: evaluates its arguments, calls the engine's hook
// through the expression services and stores the result in Node's type.
// Node is NULL when the function is unknown, the hook gives no result or
// anything on the way raises (the error is swallowed, as custom functions
// are the application's code).
void EvaluateCustomFunction(TExpToken& node, const void* record, void* context, TColumnCallback columnCallback,
                            std::uint32_t localeId);

// Seeds the generator behind RAND (the engine does so at activation; before
// that it is seeded from the system). Thread-safe.
void SeedRandom(std::uint64_t seed);

}  // namespace kestro
