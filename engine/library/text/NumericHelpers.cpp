// BCD and currency conversion, scaled decimals, ROUND/TRUNC helpers and
// buffer sizing. Currency arithmetic is exact on the scaled integers.
#include "engine/library/text/NumericHelpers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace kestro {

namespace {

// Indexed by 4 minus the number of decimals to keep, it gives how many currency units make one
// step of the last kept decimal. Two decimals use kPow10[2] = 100, since 0.01 is 100 scaled units.
// The index must stay within 0 to 4, so callers clamp or test the decimals first.
constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000};

// Negation happens after the cast to unsigned, so the lowest 64-bit value gives 2^63 instead of
// overflowing a signed integer.
std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Overflow is kept apart from Malformed so that BcdToCurrency can return a limit for the one and 0
// for the other.
enum class TBcdRead { Ok, Malformed, Overflow };

// Gathers the digits up to the fourth decimal into scaled, rounds on the fifth and only checks the
// later ones for being decimal digits. On Overflow the sign is already set, which BcdToCurrency
// relies on to choose a limit; scaled is meaningful only on Ok.
TBcdRead ReadBcd(const std::uint8_t* b, bool& negative, std::uint64_t& scaled) {
  negative = false;
  scaled = 0;
  int precision = b[0];
  if (precision == 0)
    return TBcdRead::Ok;
  int places = b[1] & 0x3F;
  if (precision > kBcdMaxDigits || places > precision)
    return TBcdRead::Malformed;
  negative = (b[1] & 0x80) != 0;
  // With 5 digits and 2 places, kept is 7, more than there are digits: 12345 is read whole and the
  // padding loop below makes it 1234500, which is 123.45.
  const int kept = precision - places + 4;  // digits up to the fourth decimal
  bool overflow = false, roundUp = false;
  const int scaledDigits = kept < precision ? kept : precision;
  int i = 0;
  // Leading zero bytes add nothing; values usually carry many of them.
  while (i + 2 <= scaledDigits && b[2 + i / 2] == 0)
    i += 2;
  for (; i < precision; ++i) {
    int nibble = (i % 2 == 0) ? b[2 + i / 2] >> 4 : b[2 + i / 2] & 0x0F;
    if (nibble > 9)
      return TBcdRead::Malformed;
    if (i < kept) {
      // Tests that scaled * 10 + 9 still fits before multiplying. After an overflow the loop goes
      // on, so a bad nibble further back still makes the record Malformed.
      if (scaled > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
        overflow = true;
      else
        scaled = scaled * 10 + static_cast<unsigned>(nibble);
    } else if (i == kept) {
      // The first dropped digit alone decides, because the sign is held separately and a half
      // rounds away from zero.
      roundUp = nibble >= 5;
    }
  }
  for (int i = places; i < 4 && !overflow; ++i)
    overflow = __builtin_mul_overflow(scaled, 10u, &scaled);
  if (roundUp && !overflow)
    overflow = __builtin_add_overflow(scaled, 1u, &scaled);
  // The negative side reaches one unit further than the positive one, to 2^63.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (overflow || scaled > limit)
    return TBcdRead::Overflow;
  return TBcdRead::Ok;
}

// The caller must have checked m against the limit for its sign. The unsigned subtraction lets a
// negative 2^63 become the lowest currency value.
TCurrency SignedCurrency(bool negative, std::uint64_t m) {
  return negative ? static_cast<TCurrency>(0 - m) : static_cast<TCurrency>(m);
}

int ClampPlaces(int places, int limit) { return places < 0 ? 0 : places > limit ? limit : places; }

}  // namespace

bool CurrencyToBcd(int decimals, void* bcd, TCurrency value) { return CurrencyToBcd(32, decimals, bcd, value); }

bool CurrencyToBcd(int precision, int decimals, void* bcd, TCurrency value) {
  if (precision < 1 || precision > 32 || decimals < 0 || decimals > precision)
    return false;
  std::uint64_t magnitude = Magnitude(value);
  int placesHeld = 4;
  if (decimals < 4) {
    std::uint64_t unit = static_cast<std::uint64_t>(kPow10[4 - decimals]);
    std::uint64_t q = magnitude / unit, r = magnitude % unit;
    // To two decimals, 1.2350 has q = 123 and r = 50, so 100 >= 100 raises it to 1.24; 1.2345 has
    // r = 45 and stays 1.23.
    if (r * 2 >= unit)
      ++q;
    magnitude = q;
    placesHeld = decimals;
  }
  std::string digits = std::to_string(magnitude);
  // Guarantees at least one whole digit before the decimals: a magnitude of 5 with four places
  // becomes "00005".
  if (static_cast<int>(digits.size()) <= placesHeld)
    digits.insert(0, static_cast<std::size_t>(placesHeld) - digits.size() + 1, '0');
  const int intDigits = static_cast<int>(digits.size()) - placesHeld;
  const int intRoom = precision - decimals;
  // Leading zeros of the whole part need no room.
  int significantInt = intDigits;
  while (significantInt > 0 && digits[static_cast<std::size_t>(intDigits - significantInt)] == '0')
    --significantInt;
  // Tested after rounding, which can add a digit: 9.996 at precision 3 with 2 decimals becomes
  // 10.00 and no longer fits its single whole digit. Nothing has been written to bcd up to here.
  if (significantInt > intRoom)
    return false;

  // The digits are aligned on the decimal point at intRoom. Places that are not filled, in front
  // or beyond the fourth decimal, stay zero.
  std::uint8_t nibbles[32] = {};
  for (int i = 0; i < significantInt; ++i)
    nibbles[intRoom - significantInt + i] =
        static_cast<std::uint8_t>(digits[static_cast<std::size_t>(intDigits - significantInt + i)] - '0');
  for (int i = 0; i < placesHeld; ++i)
    nibbles[intRoom + i] = static_cast<std::uint8_t>(digits[static_cast<std::size_t>(intDigits + i)] - '0');

  auto* b = static_cast<std::uint8_t*>(bcd);
  std::memset(b, 0, kBcdSize);
  b[0] = static_cast<std::uint8_t>(precision);
  // The sign depends on the rounded magnitude, so a small negative amount that rounds to zero is
  // stored without one.
  b[1] = static_cast<std::uint8_t>(decimals | (value < 0 && magnitude != 0 ? 0x80 : 0));
  for (int i = 0; i < 16; ++i)
    b[2 + i] = static_cast<std::uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
  return true;
}

bool TryBcdToCurrency(const void* bcd, TCurrency& value) {
  bool negative;
  std::uint64_t scaled;
  if (ReadBcd(static_cast<const std::uint8_t*>(bcd), negative, scaled) != TBcdRead::Ok)
    return false;
  value = SignedCurrency(negative, scaled);
  return true;
}

TCurrency BcdToCurrency(const void* bcd) {
  bool negative;
  std::uint64_t scaled;
  switch (ReadBcd(static_cast<const std::uint8_t*>(bcd), negative, scaled)) {
    case TBcdRead::Ok:
      return SignedCurrency(negative, scaled);
    case TBcdRead::Overflow:
      return negative ? std::numeric_limits<TCurrency>::min() : std::numeric_limits<TCurrency>::max();
    default:
      return 0;
  }
}

// Rebuilds the number as text and lets TryTextToCurrency do the rounding and range check. For
// 123452 the last digit gives 2 places, the rest "12345" becomes "123.45", and the result is
// 1234500.
TCurrency DecodeScaledDecimal(std::int64_t value) {
  std::string digits = std::to_string(Magnitude(value));
  std::size_t places = static_cast<std::size_t>(digits.back() - '0');
  digits.pop_back();
  // Pads so that the places can be cut off: 53 means "5" with 3 places, which becomes "005" and
  // then "0.005".
  if (digits.size() < places)
    digits.insert(0, places - digits.size(), '0');
  std::string text = value < 0 ? "-" : "";
  std::string whole = digits.substr(0, digits.size() - places);
  text += whole.empty() ? "0" : whole;
  text.push_back('.');
  text += digits.substr(digits.size() - places);
  TCurrency result;
  return TryTextToCurrency(text, result, '.') ? result : 0;
}

long double PowerOf(std::uint8_t n, long double x) {
  long double r = 1;
  for (int i = 0; i < n; ++i)
    r *= x;
  return r;
}

long double IntPart(long double x) { return std::trunc(x); }

// Scales by a power of 0.1, adds half a unit away from zero and truncates: 1.237 to 2 places is
// about 123.7, then 124, then 1.24.
long double RoundDecimals(int places, long double x) {
  if (x == 0)
    return x;
  places = ClampPlaces(places, 20);
  if (places == 0)
    return std::trunc(x < 0 ? x - 0.5L : x + 0.5L);
  long double p = PowerOf(static_cast<std::uint8_t>(places), 0.1L);
  long double q = x / p;
  return std::trunc(q < 0 ? q - 0.5L : q + 0.5L) * p;
}

long double TruncateDecimals(int places, long double x) {
  if (x == 0)
    return x;
  places = ClampPlaces(places, 20);
  if (places == 0)
    return std::trunc(x);
  // Truncated in floating point: a 64-bit integer would overflow above 9.2e18.
  long double scale = PowerOf(static_cast<std::uint8_t>(places), 10.0L);
  long double scaled = x * scale;
  // A product that lies within a double's precision of a whole number is
  // that number: 0.3 is stored as 0.29999..., and TRUNC(0.3, 1) must stay 0.3.
  long double whole = std::nearbyint(scaled);
  // The tolerance is relative, so it grows with the value. A double 0.29 times 100 falls about
  // 2e-15 short of 29 and is taken as 29, while 29.5 is far outside and still truncates to 29.
  if (std::fabs(scaled - whole) <= std::fabs(scaled) * 0x1p-53L)
    scaled = whole;
  return std::trunc(scaled) / scale;
}

TCurrency IntCurrency(TCurrency v) { return v / kCurrencyScale * kCurrencyScale; }

// Quotient and remainder both carry the sign of v. For two places, 12350 gives q = 123, r = 50 and
// rounds to 12400; -12350 gives -12400.
TCurrency RoundCurrency(int places, TCurrency v) {
  places = ClampPlaces(places, 4);
  std::int64_t unit = kPow10[4 - places];
  std::int64_t q = v / unit, r = v % unit;
  // |r| * 2 >= unit, without overflow: half a unit or more rounds away from zero.
  if (r >= unit - r && r > 0)
    ++q;
  else if (r < 0 && -r >= unit + r)
    --q;
  // The wider type is needed because rounding up next to a currency limit can pass the 64-bit
  // range.
  __int128 result = static_cast<__int128>(q) * unit;
  if (result > std::numeric_limits<TCurrency>::max())
    return v;  // no room to round up
  if (result < std::numeric_limits<TCurrency>::min())
    return v;
  return static_cast<TCurrency>(result);
}

TCurrency TruncateCurrency(int places, TCurrency v) {
  places = ClampPlaces(places, 4);
  std::int64_t unit = kPow10[4 - places];
  return v / unit * unit;
}

// Starts from 1.0000, so a power of 0 gives 1 for any v.
TCurrency PowerCurrency(std::uint8_t n, TCurrency v) {
  __int128 r = kCurrencyScale;
  const __int128 hi = std::numeric_limits<TCurrency>::max(), lo = std::numeric_limits<TCurrency>::min();
  for (int i = 0; i < n; ++i) {
    // r is held at the currency limits after each pass, so the product of two 64-bit values always
    // fits 128 bits.
    __int128 product = r * v;
    __int128 q = product / kCurrencyScale, rem = product % kCurrencyScale;
    __int128 twice = rem < 0 ? -2 * rem : 2 * rem;
    // A product of 45000 leaves q = 4 and an exact half, and stays at the even 4; 55000 goes from
    // 5 to 6. The direction comes from product, because q may be 0 and then has no sign.
    if (twice > kCurrencyScale || (twice == kCurrencyScale && (q & 1)))
      q += product < 0 ? -1 : 1;
    r = q > hi ? hi : q < lo ? lo : q;
  }
  return static_cast<TCurrency>(r);
}

void ResizeBuffer(std::int64_t newSize, void*& buffer, std::size_t& size, bool shrink) {
  if (newSize <= 0) {
    std::free(buffer);
    buffer = nullptr;
    size = 0;
    return;
  }
  std::size_t wanted = static_cast<std::size_t>(newSize);
  if (wanted == size || (wanted < size && !shrink))
    return;
  // The new block is obtained before the old one is freed, so a failed allocation leaves buffer
  // and size as they were.
  if (size == 0 || !buffer) {
    void* fresh = std::calloc(wanted, 1);
    if (!fresh)
      throw std::bad_alloc();
    std::free(buffer);
    buffer = fresh;
  } else {
    // A failed realloc keeps the old block valid, which is why buffer is assigned only after the
    // check.
    void* moved = std::realloc(buffer, wanted);
    if (!moved)
      throw std::bad_alloc();
    if (wanted > size)
      std::memset(static_cast<char*>(moved) + size, 0, wanted - size);
    buffer = moved;
  }
  size = wanted;
}

std::int64_t RoundUpToMultiple(std::int64_t value, std::int64_t step) {
  if (step == 0)
    return value;
  std::int64_t r = value % step;
  if (r == 0)
    return value;
  // With step 5, 7 leaves 2 and goes to 10. A negative value leaves a negative remainder, and
  // taking it off already moves up: -7 goes to -5.
  return r > 0 ? value - r + step : value - r;
}

void FreePointerVar(void*& pointer) {
  if (pointer) {
    std::free(pointer);
    pointer = nullptr;
  }
}

// The two lists must be different objects, since dest is emptied before source is read.
void CopyPointerList(const TPointerList& source, TPointerList& dest) {
  dest.clear();
  dest.reserve(source.capacity());
  dest.assign(source.begin(), source.end());
}

}  // namespace kestro
