// The 34-byte packed decimal of BCD field buffers (the engine's record, laid
// out in engine/library/text/NumericHelpers.h) and its exact conversion to
// and from Currency.
#pragma once

#include "engine/library/text/NumericHelpers.h"
#include "platform/data/Variant.h"

namespace plat {

using kestro::TBcd;

// Writes the value with `decimals` decimals (0..precision; fewer than four
// round half away from zero) into `precision` digits (1..32). False when an
// argument is out of range or the value does not fit; `bcd` is then unchanged.
inline bool CurrToBCD(Currency value, TBcd& bcd, int precision = 32, int decimals = 4) {
  return kestro::CurrencyToBcd(precision, decimals, &bcd, value.Scaled());
}
// Reads a BCD; digits beyond four decimals are rounded half away from zero.
// False when the value is outside the currency range or the BCD is malformed.
inline bool BCDToCurr(const TBcd& bcd, Currency& value) {
  kestro::TCurrency scaled;
  if (!kestro::TryBcdToCurrency(&bcd, scaled))
    return false;
  value = Currency::FromScaled(scaled);
  return true;
}

}  // namespace plat
