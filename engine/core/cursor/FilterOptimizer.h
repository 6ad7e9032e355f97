// The filter optimiser, public for the SQL engine's WHERE clauses: grades a
// prepared, verified condition over one local cursor's table 0 (no index
// helps), 1 (partly answered by an index) or 2 (fully answered), estimates
// the matching records and the cost of finding them, and reorders AND chains
// so that the best operand is evaluated first. Grading reads index pages
// only, never records; the cursor's active index is the same afterwards.
// Used by the cursor's thread; raises 8965 for a damaged index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/expression/ExpToken.h"

namespace kestro {

class TDataCursor;

inline constexpr std::uint8_t kOptimizeNone = 0;
inline constexpr std::uint8_t kOptimizePartly = 1;
inline constexpr std::uint8_t kOptimizeFully = 2;

// 2 when both are 2; 1 when either is 1 or 2; else 0.
constexpr std::uint8_t CombineAndOptimizeLevels(std::uint8_t a, std::uint8_t b) {
  if (a == kOptimizeFully && b == kOptimizeFully)
    return kOptimizeFully;
  return a != kOptimizeNone || b != kOptimizeNone ? kOptimizePartly : kOptimizeNone;
}

// 2 when both are 2; 1 when both are 1 or 2; else 0.
constexpr std::uint8_t CombineOrOptimizeLevels(std::uint8_t a, std::uint8_t b) {
  if (a == kOptimizeFully && b == kOptimizeFully)
    return kOptimizeFully;
  return a != kOptimizeNone && b != kOptimizeNone ? kOptimizePartly : kOptimizeNone;
}

// Grades Node (and its subtree) and stores OptimizeLevel, EstimatedRecords
// and EstimatedCost in each graded node; with Estimate the records and costs
// come from index key counts, else they are rough (slots and slots x record
// size). Returns Node's level.
std::uint8_t GetOptimizeLevel(TDataCursor& cursor, TExpToken& node, bool estimate);

// Moves the best operand of each AND chain under Node to the front (the
// tree keeps its nodes; only their places change). Grades must be current.
// True when anything moved.
bool ReorderAndOperands(TDataCursor& cursor, TExpToken* node, bool estimate);

// The better of two graded operands to evaluate first: the cheaper one (with
// Estimate) unless it is unoptimised and the other is not, else the higher
// level, else X.
TExpToken* BetterOperand(TExpToken* x, TExpToken* y, bool estimate);

// The index entries that satisfy Column Op Value (Prefix > 0: over that many
// characters) in the cursor's index chosen for Column, which must be active.
std::int64_t EstimateMatches(TDataCursor& cursor, std::uint8_t op, const TExpToken& column, const TExpToken* value,
                             std::int32_t prefix);

// The index entries of Column BETWEEN Low AND High (neither NULL) in the
// cursor's index chosen for Column, which must be active: the one key range
// both bounds share, counted once.
std::int64_t CountBetweenMatches(TDataCursor& cursor, const TExpToken& column, const TExpToken* low,
                                 const TExpToken* high);

// The fewest entries of index 31 (active) that one search word of Text in
// field FieldNo has (stop words skipped); 0 when no word is left or the
// index keeps no counts.
std::int64_t EstimateTextMatches(TDataCursor& cursor, std::int16_t fieldNo, const std::string& columnName,
                                 std::string_view text);

}  // namespace kestro
