// ConvertFieldValue, the one conversion of a stored field value between any
// two engine data types (CAST, SQL, import/export, alter table), and its small
// companions. Values are converted in place in one buffer; bad values give
// false and a documented fallback, never an exception. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/library/text/FormatSettings.h"
#include "engine/library/text/NumericHelpers.h"

namespace kestro {

// Converts the value at Buffer from SourceType (taking SourceSize bytes) to
// TargetType (TargetSize bytes, TargetScale decimals for a BCD target). Buffer
// must hold max(SourceSize, TargetSize) bytes. True when the value converted.
// - Same type: unchanged, except a String cut to end within TargetSize.
// - BLOB sources and types without conversions: unchanged, true.
// - Bytes/VarBytes sources are reinterpreted as the target (BLOB target: zeroed, false).
// - A text result that does not fit TargetSize leaves an empty text and gives false.
// - Unlisted pairs zero-fill the target and give false; failed readings leave
//   the fallback value (0, all-zero BCD, 30 December 1899 midnight) and give false.
// FS supplies the decimal separator of String <-> BCD and today's date of
// Time -> Timestamp.
bool ConvertFieldValue(std::uint8_t sourceType, std::size_t sourceSize, void* buffer, std::uint8_t targetType,
                       std::size_t targetSize, int targetScale, const TFormatSettings& fs);

// 0 and 1 unchanged, any other value 1.
constexpr std::uint16_t NormalizeBoolean(std::uint16_t value) { return value == 0 ? 0 : 1; }
// -1, 0 or 1 by sign.
constexpr int NormalizeCompareResult(std::int32_t value) { return (value > 0) - (value < 0); }
// Frees a malloc'd block when there is one and clears the reference.
inline void FreeMemAndNil(void*& block) { FreePointerVar(block); }

}  // namespace kestro
