// Numeric helpers of the engine: packed BCD <-> four-decimal currency, the
// scaled decimals of old table formats, rounding and truncation for the SQL
// functions ROUND and TRUNC, minimum/maximum, and heap-buffer sizing.
// All routines are pure (the buffer routines touch only their arguments) and
// thread-safe; none raises except ResizeBuffer on exhausted memory.
//
// Packed BCD value (34 bytes, as in records):
//   offset 0   1 byte   precision: number of digits (0 means the value 0), at most 64
//   offset 1   1 byte   bit 7 sign (set = negative), bit 6 special, bits 0-5 decimal places
//   offset 2   32 bytes digits, two per byte, high nibble first; the first
//                       precision nibbles hold the value, the last "places" of
//                       them the decimals
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/library/text/NumberText.h"

namespace kestro {

inline constexpr int kBcdSize = 34;
inline constexpr int kBcdMaxDigits = 64;

// The packed BCD value as a record (the layout above); routines that take a
// void* accept a TBcd as well.
struct TBcd {
  std::uint8_t Precision = 0;
  std::uint8_t SignSpecialPlaces = 0;
  std::uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == kBcdSize, "TBcd is the 34-byte record");

// Writes Value as a BCD of Precision digits (1 to 32) with Decimals places
// (0 to Precision), rounding half away from zero when Decimals < 4. False, and
// Bcd untouched, when an argument is out of range or the whole part needs
// more than Precision - Decimals digits.
bool CurrencyToBcd(int precision, int decimals, void* bcd, TCurrency value);
// The same with precision 32.
bool CurrencyToBcd(int decimals, void* bcd, TCurrency value);
// The four-decimal scaled integer of a BCD (rounded half away from zero past
// the fourth decimal); false for a malformed record (precision over 64, more
// places than digits, a nibble above 9) or a value outside the currency range.
bool TryBcdToCurrency(const void* bcd, TCurrency& value);
// As TryBcdToCurrency, but total: 0 for precision 0 or a malformed record, and
// the nearest currency limit for a value outside the range (so keys keep order).
TCurrency BcdToCurrency(const void* bcd);

// Old table formats store a decimal as a 64-bit integer whose last decimal
// digit is the number of decimal places of the digits before it: 1234 5 2 ->
// 123.45. Returns the currency value; 0 when it does not fit.
TCurrency DecodeScaledDecimal(std::int64_t value);

// ROUND and TRUNC. Places above 20 (4 for currency) count as 20 (4); below 0 as 0.
long double RoundDecimals(int places, long double x);     // half away from zero
long double TruncateDecimals(int places, long double x);  // toward zero
TCurrency RoundCurrency(int places, TCurrency v);
TCurrency TruncateCurrency(int places, TCurrency v);
long double IntPart(long double x);  // toward zero
TCurrency IntCurrency(TCurrency v);  // whole part toward zero, still scaled
long double PowerOf(std::uint8_t n, long double x);
// V to the N-th power, each product rounded to four decimals (half to even)
// and held at the currency limits.
TCurrency PowerCurrency(std::uint8_t n, TCurrency v);

constexpr std::uint8_t MaxByte(std::uint8_t a, std::uint8_t b) { return a > b ? a : b; }
constexpr std::uint16_t MaxWord(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }
constexpr std::uint16_t MinWord(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }
constexpr std::int16_t MaxSmallInt(std::int16_t a, std::int16_t b) { return a > b ? a : b; }
constexpr std::int16_t MinSmallInt(std::int16_t a, std::int16_t b) { return a < b ? a : b; }
constexpr std::int32_t MaxInteger(std::int32_t a, std::int32_t b) { return a > b ? a : b; }
constexpr std::int32_t MinInteger(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
constexpr std::int64_t MaxLargeInt(std::int64_t a, std::int64_t b) { return a > b ? a : b; }
constexpr std::int64_t MinLargeInt(std::int64_t a, std::int64_t b) { return a < b ? a : b; }
constexpr TCurrency MaxCurrency(TCurrency a, TCurrency b) { return a > b ? a : b; }
constexpr TCurrency MinCurrency(TCurrency a, TCurrency b) { return a < b ? a : b; }
constexpr long double MaxExtended(long double a, long double b) { return a > b ? a : b; }
constexpr long double MinExtended(long double a, long double b) { return a < b ? a : b; }

// Resizes a malloc'd block: NewSize above Size grows it and zero-fills the new
// bytes (a fresh zeroed block when Size was 0); below Size it shrinks only when
// Shrink is set; 0 or less frees it (Buffer null, Size 0). Size always holds
// the block's size. Raises std::bad_alloc when memory is exhausted (Buffer
// and Size are then unchanged). The caller owns the block.
void ResizeBuffer(std::int64_t newSize, void*& buffer, std::size_t& size, bool shrink);
// Value when it is a multiple of Step (or Step is 0), else the next multiple above.
std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step);
// Frees a malloc'd block (ResizeBuffer's) when the pointer is set; sets it null.
void FreePointerVar(void*& pointer);

using TPointerList = std::vector<void*>;
// Dest gets Source's capacity, count and entries (its own entries are dropped,
// not freed).
void CopyPointerList(const TPointerList& source, TPointerList& dest);

}  // namespace kestro
