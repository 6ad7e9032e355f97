// The 34-byte packed decimal of BCD field buffers and its exact conversion
// to and from Currency.
//
// Layout:  offset 0  Precision         number of digits held (1..64)
//          offset 1  SignSpecialPlaces bit 7 = negative, bits 0..5 = decimals
//          offset 2  Fraction[32]      the digits, two per byte, high nibble first
#pragma once

#include <cstdint>

#include "platform/data/Variant.h"

namespace plat {

struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "TBcd is the 34-byte buffer form");

// Writes the value with `decimals` decimals (0..4; fewer decimals round half
// away from zero) into `precision` digits (decimals+1..32). False when the
// value does not fit; the buffer is then all zeros.
bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4);
// Reads a BCD; digits beyond four decimals are rounded half away from zero.
// False when the value is outside the currency range or the BCD is malformed.
bool BCDToCurr(const TBcd& bcd, Currency& value);

}  // namespace plat
