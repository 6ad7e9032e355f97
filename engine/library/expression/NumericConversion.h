// Conversions between the numeric, date and time values held in expression
// nodes: the clamping conversion of folded constants, the order in which the
// evaluator compares two values of different types, and the exact conversion
// with floor and ceiling that tree preparation relies on so that folding a
// constant never changes what a comparison means. Values are in the engine's
// field format (DataTypes.h); BCD is the 34-byte packed form. Every routine is
// pure and thread-safe; only the writing of a BCD value allocates.
#pragma once

#include <cstdint>

namespace kestro {

// Converts the value of SourceType at Source into TargetType at Target (BCD
// with TargetScale decimals):
//   Date      <- Timestamp: the day of the rounded milliseconds
//   Boolean   <- SmallInt, Integer, Word, LargeInt: 1 when not 0, else 0
//   SmallInt, Integer, Word, LargeInt <- Boolean (0 or 1), the other integral
//             types, Float and BCD (cut toward zero), held at the target's range
//   Float     <- the integral types (nearest double), BCD (its value)
//   BCD       <- the integral types and Float: the value times 10,000 rounded
//             half away from zero, then written at TargetScale decimals
//   Timestamp <- Date: its midnight
// A value of the target type itself is copied. Sets Clamped when the value had
// to be held at the target's range (a NaN counts as clamped to 0). Answers
// false, leaving Target and Clamped untouched, for any other pair.
bool ConvertNumericValue(std::uint8_t sourceType, const void* source, std::uint8_t targetType, std::uint8_t targetScale,
                         void* target, bool& clamped);

// CompareNumericValues answers this for pairs the evaluator does not order.
inline constexpr int kNotComparable = 2;

// Orders A against B the way the evaluator compares them: -1, 0 or 1, or
// kNotComparable. Integral types compare exactly; Float against Float or an
// integral type as 80-bit floats; BCD against BCD and integral types as exact
// four-decimal scaled integers, against Float as the scaled integer against
// the float times 10,000; Boolean against Boolean or an integral type by truth
// value (true orders above false); Date against Date, Time against Time by
// number; Date against Timestamp as the date's midnight. A NaN is not comparable.
int CompareNumericValues(std::uint8_t typeA, const void* a, std::uint8_t typeB, const void* b) noexcept;

enum class TExactConversion : std::uint8_t {
  Exact,        // Target holds a value that compares equal to the source
  Inexact,      // no value of the target type compares equal; Target untouched
  Unsupported,  // no conversion or no ordering for the pair; Target untouched
};

// Converts as ConvertNumericValue, but only when the result compares equal to
// the source (CompareNumericValues); a clamped, cut or rounded value is never
// written. Target must hold 34 bytes for BCD, 8 otherwise.
TExactConversion ConvertNumericExactly(std::uint8_t sourceType, const void* source, std::uint8_t targetType,
                                       std::uint8_t targetScale, void* target);

// Writes to Target the greatest value of TargetType that is not above the
// source (Upward false) or the least that is not below it (Upward true), by
// CompareNumericValues. False when no such value lies in the target's range or
// the pair has no conversion (Target is then not meaningful). Target must hold
// 34 bytes for BCD, 8 otherwise.
bool ConvertNumericBound(std::uint8_t sourceType, const void* source, std::uint8_t targetType, std::uint8_t targetScale,
                         bool upward, void* target);

// The value as an 80-bit float: SmallInt, Integer, Word, LargeInt and Float as
// they are, BCD through its four-decimal scaled integer; any other type 0.
long double NumericValueAsFloat(std::uint8_t type, const void* value) noexcept;
// The value as a 32-bit integer: SmallInt and Word widened, Integer as it is,
// LargeInt its low 32 bits; any other type 0.
std::int32_t NumericValueAsInteger(std::uint8_t type, const void* value) noexcept;
// The whole value of an integral type (Boolean as 0 or 1) in Value; false for
// other types.
bool NumericValueAsLargeInt(std::uint8_t type, const void* value, std::int64_t& result) noexcept;

}  // namespace kestro
