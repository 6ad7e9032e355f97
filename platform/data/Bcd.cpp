// Packed decimal conversions for BCD field buffers.
#include "platform/data/Bcd.h"

#include <string>

namespace plat {

// Converts between Currency, an integer count of ten-thousandths, and a packed decimal holding two
// digits per byte beside a byte with the sign bit and the number of decimals. Both directions work
// on an unsigned magnitude with the sign kept apart, round half away from zero and report failure
// by returning false.
bool CurrToBCD(Currency value, TBcd& bcd, int precision, int decimals) {
  bcd = TBcd{};
  if (decimals < 0 || decimals > 4 || precision < 1 || precision > 32 || precision < decimals)
    return false;
  int64_t s = value.Scaled();
  uint64_t mag = s < 0 ? 0ULL - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
  // Only the last digit dropped decides the rounding: 1.2350 is 12350, and for two decimals it
  // becomes 1235, then 123 with rest 5, so 124.
  for (int d = 4; d > decimals; --d) {
    uint64_t rest = mag % 10;
    mag /= 10;
    if (rest >= 5 && d == decimals + 1)
      ++mag;
  }
  std::string digits = std::to_string(mag);
  if (static_cast<int>(digits.size()) > precision) {
    // Leading zeros never count against the precision; anything else does.
    return false;
  }
  digits.insert(0, precision - digits.size(), '0');
  bcd.Precision = static_cast<uint8_t>(precision);
  // An amount that rounds to zero loses its sign, so no negative zero is stored.
  bcd.SignSpecialPlaces = static_cast<uint8_t>(decimals | (s < 0 && mag != 0 ? 0x80 : 0));
  for (int i = 0; i < precision; ++i) {
    uint8_t nibble = static_cast<uint8_t>(digits[i] - '0');
    bcd.Fraction[i / 2] |= (i % 2 == 0) ? static_cast<uint8_t>(nibble << 4) : nibble;
  }
  return true;
}

bool BCDToCurr(const TBcd& bcd, Currency& value) {
  int precision = bcd.Precision;
  int places = bcd.SignSpecialPlaces & 0x3F;
  bool negative = (bcd.SignSpecialPlaces & 0x80) != 0;
  if (precision > 64 || places > precision)
    return false;
  unsigned __int128 mag = 0;
  int roundDigit = -1;
  for (int i = 0; i < precision; ++i) {
    uint8_t b = bcd.Fraction[i / 2];
    int digit = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
    if (digit > 9)
      return false;
    int decimalIndex = i - (precision - places);  // 0 for the first decimal
    if (decimalIndex >= 4) {
      if (decimalIndex == 4)
        roundDigit = digit;
      continue;
    }
    mag = mag * 10 + digit;
    // The cap leaves room for the scaling by up to 10000 below, so the 128-bit magnitude cannot
    // wrap round.
    if (mag > (static_cast<unsigned __int128>(1) << 70))
      return false;
  }
  for (int p = places; p < 4; ++p)
    mag *= 10;
  if (roundDigit >= 5)
    mag += 1;
  // The negative side reaches one unit further, as int64_t does.
  unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                     : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (mag > limit)
    return false;
  int64_t s = negative ? static_cast<int64_t>(0ULL - static_cast<uint64_t>(mag)) : static_cast<int64_t>(mag);
  value = Currency::FromScaled(s);
  return true;
}

}  // namespace plat
