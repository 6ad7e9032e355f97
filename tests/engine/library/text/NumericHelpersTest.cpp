// BCD and currency conversion, scaled decimals of old tables, ROUND/TRUNC
// helpers, minimum/maximum and buffer sizing.
#include "engine/library/text/NumericHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace kestro {
namespace {

// Tests the arithmetic around currency values, which count ten-thousandths in 64 bits: packed
// decimal (BCD) records, an integer form that carries its own scale, rounding, truncation and
// powers, followed by minimum, maximum and buffer helpers. MakeBcd builds records without using
// CurrencyToBcd, so the writer and the reader are each held to a layout and not merely to one
// another. Random round trips then cover each scale from 0 to 32. Many cases sit at the ends of
// the range, where a value is refused, clamped or left as it is, depending on the function.
constexpr TCurrency kMaxCurr = std::numeric_limits<TCurrency>::max();
constexpr TCurrency kMinCurr = std::numeric_limits<TCurrency>::min();

// A BCD built by hand: digits as text, places and sign.
std::array<std::uint8_t, kBcdSize> MakeBcd(const std::string& digits, int places, bool negative) {
  std::array<std::uint8_t, kBcdSize> b{};
  b[0] = static_cast<std::uint8_t>(digits.size());
  // Places and sign share this byte, with the sign in the top bit: six places and a minus give
  // 0x86.
  b[1] = static_cast<std::uint8_t>(places | (negative ? 0x80 : 0));
  for (std::size_t i = 0; i < digits.size(); ++i) {
    std::uint8_t n = static_cast<std::uint8_t>(digits[i] - '0');
    // Two digits go into each byte, the first in the high half, so "12345" fills 12 34 50. The OR
    // relies on the array starting as zeros.
    b[2 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? n << 4 : n);
  }
  return b;
}

TEST(Bcd, CurrencyToBcdLayout) {
  std::uint8_t b[kBcdSize];
  ASSERT_TRUE(CurrencyToBcd(2, b, 123450));  // 12.345 at two places rounds to 12.35
  EXPECT_EQ(b[0], 32);
  EXPECT_EQ(b[1], 2);
  // 30 whole digits then 2 decimals: ...0012 35
  for (int i = 2; i < 2 + 14; ++i)
    EXPECT_EQ(b[i], 0) << i;
  // The 32 digits fill bytes 2 to 17, so the two decimals always end up in byte 17 and the units
  // in the low half of byte 16.
  EXPECT_EQ(b[16], 0x12);
  EXPECT_EQ(b[17], 0x35);
  // The unused tail must be zero, because other tests compare whole records with memcmp.
  for (int i = 18; i < kBcdSize; ++i)
    EXPECT_EQ(b[i], 0) << i;

  ASSERT_TRUE(CurrencyToBcd(0, b, -25000));  // -2.5 rounds away from zero to -3
  // Only the sign bit is set, as there are no decimal places.
  EXPECT_EQ(b[1], 0x80);
  EXPECT_EQ(b[17], 0x03);
  EXPECT_EQ(BcdToCurrency(b), -30000);

  ASSERT_TRUE(CurrencyToBcd(2, b, -1));  // -0.0001 rounds to 0: no sign
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(BcdToCurrency(b), 0);
}

TEST(Bcd, RoundTripsEveryScale) {
  std::mt19937_64 rng(11);
  for (int scale = 0; scale <= 32; ++scale) {
    for (int i = 0; i < 200; ++i) {
      // The shift by 0 to 59 bits varies the magnitude, so short numbers occur as well as full
      // 64-bit ones, and negative values stay negative.
      TCurrency v = static_cast<TCurrency>(rng()) >> (rng() % 60);
      std::uint8_t b[kBcdSize];
      bool fits = CurrencyToBcd(scale, b, v);
      if (!fits) {
        // Only a whole part longer than the room left by the scale refuses.
        std::uint64_t whole = (v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v)) / 10000;
        // A refusal is right only when the whole part has more digits than the scale leaves: at
        // scale 20 twelve fit, so thirteen are refused. The unsigned negation above also holds for
        // the minimum, whose magnitude does not fit the signed type.
        EXPECT_GT(std::to_string(whole).size(), static_cast<std::size_t>(32 - scale));
        continue;
      }
      TCurrency expected = v;
      // From four places on the round trip is exact. Below that the writer rounds, and the result
      // must be a multiple of the last kept place, 100 units at scale 2.
      if (scale < 4) {
        TCurrency unit = scale == 0 ? 10000 : scale == 1 ? 1000 : scale == 2 ? 100 : 10;
        expected = RoundCurrency(scale, v);
        EXPECT_EQ(expected % unit, 0);
      }
      EXPECT_EQ(BcdToCurrency(b), expected) << "scale " << scale << " value " << v;
    }
  }
}

TEST(Bcd, ExtremesAndLimits) {
  std::uint8_t b[kBcdSize];
  // The minimum is the hard case, since negating it as a signed value would overflow.
  for (TCurrency v : {kMaxCurr, kMinCurr, TCurrency{0}, TCurrency{1}, TCurrency{-1}}) {
    ASSERT_TRUE(CurrencyToBcd(4, b, v)) << v;
    EXPECT_EQ(BcdToCurrency(b), v);
  }
  EXPECT_FALSE(CurrencyToBcd(-1, b, 1));
  EXPECT_FALSE(CurrencyToBcd(33, b, 1));
  // 32 places leave no room for a whole part.
  EXPECT_FALSE(CurrencyToBcd(32, b, 10000));
  // 0.9999 has no whole part and so fits beside 32 decimals, where 1.0000 does not.
  ASSERT_TRUE(CurrencyToBcd(32, b, 9999));
  EXPECT_EQ(BcdToCurrency(b), 9999);
}

TEST(Bcd, NarrowPrecisionLaysTheDigitsInItsOwnWidth) {
  TBcd b;
  // With a precision of 6 the digits start at the first half byte and not at a fixed column:
  // 123.46 is stored as 01 23 46, with a zero filling the fourth whole digit.
  ASSERT_TRUE(CurrencyToBcd(6, 2, &b, 1234567));  // 123.4567 in six digits, two places
  EXPECT_EQ(b.Precision, 6);
  EXPECT_EQ(b.SignSpecialPlaces, 2);
  EXPECT_EQ(b.Fraction[0], 0x01);
  EXPECT_EQ(b.Fraction[1], 0x23);
  EXPECT_EQ(b.Fraction[2], 0x46);
  for (int i = 3; i < 32; ++i)
    EXPECT_EQ(b.Fraction[i], 0) << i;
  EXPECT_EQ(BcdToCurrency(&b), 1234600);
  EXPECT_EQ(std::memcmp(&b, MakeBcd("012346", 2, false).data(), kBcdSize), 0);

  ASSERT_TRUE(CurrencyToBcd(8, 6, &b, -15000));  // places beyond the fourth are zeros
  EXPECT_EQ(std::memcmp(&b, MakeBcd("01500000", 6, true).data(), kBcdSize), 0);
  EXPECT_EQ(BcdToCurrency(&b), -15000);

  // A whole part wider than precision - places is refused and the record kept.
  TBcd before = b;
  EXPECT_FALSE(CurrencyToBcd(6, 2, &b, 100000000));  // 10000.00 needs seven digits
  // A refused conversion must leave the record as it was, so the check for room has to come before
  // anything is written.
  EXPECT_EQ(std::memcmp(&b, &before, kBcdSize), 0);
  EXPECT_FALSE(CurrencyToBcd(6, 2, &b, 99999950)) << "9999.995 rounds to 10000.00";
  // 9999.9949 rounds down to 9999.99, the largest value of this shape. One unit more rounds up to
  // seven digits, so the room is judged after rounding.
  ASSERT_TRUE(CurrencyToBcd(6, 2, &b, 99999949));
  EXPECT_EQ(BcdToCurrency(&b), 99999900);
  // Refused in turn: no precision at all, more than 32 digits, more decimals than digits, and a
  // negative number of decimals.
  for (auto [precision, decimals] : {std::pair{0, 0}, {33, 2}, {4, 5}, {4, -1}})
    EXPECT_FALSE(CurrencyToBcd(precision, decimals, &b, 1)) << precision << " " << decimals;
  // The precision-32 form is the same record.
  TBcd wide;
  ASSERT_TRUE(CurrencyToBcd(32, 3, &b, -98765));
  ASSERT_TRUE(CurrencyToBcd(3, &wide, -98765));
  EXPECT_EQ(std::memcmp(&b, &wide, kBcdSize), 0);
}

TEST(Bcd, ReadingForeignAndMalformedRecords) {
  TCurrency c;
  // Precision 0 is the value 0.
  std::array<std::uint8_t, kBcdSize> zero{};
  EXPECT_TRUE(TryBcdToCurrency(zero.data(), c));
  EXPECT_EQ(c, 0);
  // 123.45 with five digits of precision.
  auto b = MakeBcd("12345", 2, false);
  // The reader must go by the stored precision, as the last digit here sits in the high half of
  // its byte.
  EXPECT_EQ(BcdToCurrency(b.data()), 1234500);
  // Past the fourth decimal: rounded half away from zero.
  b = MakeBcd("100005", 5, true);  // -1.00005
  EXPECT_EQ(BcdToCurrency(b.data()), -10001);
  b = MakeBcd("1000009", 6, false);  // 1.000009: only the fifth decimal counts
  EXPECT_EQ(BcdToCurrency(b.data()), 10000);
  b = MakeBcd("100004", 5, false);
  EXPECT_EQ(BcdToCurrency(b.data()), 10000);
  // Beyond the currency range: false, and the total form holds the limit.
  b = MakeBcd("99999999999999999999", 0, false);
  // The total form clamps by sign when the range is exceeded, while a malformed record, tested
  // further down, gives 0.
  EXPECT_FALSE(TryBcdToCurrency(b.data(), c));
  EXPECT_EQ(BcdToCurrency(b.data()), kMaxCurr);
  b = MakeBcd("99999999999999999999", 0, true);
  EXPECT_EQ(BcdToCurrency(b.data()), kMinCurr);
  // Malformed: a nibble above 9, more places than digits, precision above 64.
  b = MakeBcd("12", 0, false);
  // Replaces the packed 12, so the second digit becomes the invalid A.
  b[2] = 0x1A;
  EXPECT_FALSE(TryBcdToCurrency(b.data(), c));
  EXPECT_EQ(BcdToCurrency(b.data()), 0);
  b = MakeBcd("12", 3, false);
  EXPECT_FALSE(TryBcdToCurrency(b.data(), c));
  b = MakeBcd("1", 0, false);
  b[0] = 65;
  EXPECT_FALSE(TryBcdToCurrency(b.data(), c));
}

TEST(ScaledDecimal, LastDigitCountsThePlaces) {
  struct Case {
    std::int64_t in;
    TCurrency out;
  };
  // The last decimal digit says how many of the digits before it are decimals: 123452 is 12345
  // with two places, or 123.45, and 500005 is 50000 with five, or 0.5. A result beyond the
  // currency range gives 0 and is not clamped.
  const Case cases[] = {
      {123452, 1234500},  // 123.45
      {-123452, -1234500},
      {5, 0},  // five places of nothing
      {0, 0},
      {10, 10000},         // 1, no places
      {1230, 1230000},     // 123
      {15, 0},             // 0.00001 rounds to 0.0000
      {500005, 5000},      // 0.50000
      {50005, 500},        // 0.05000
      {123456787, 12346},  // 1.2345678 rounds at the fourth decimal
      // 92233720368.5477580 and -9223372036.85477580
      {std::numeric_limits<std::int64_t>::max(), 922337203685478},
      {std::numeric_limits<std::int64_t>::min(), -92233720368548},
      {99999999999999990, 0},  // 9999999999999999.0 is beyond the currency range
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeScaledDecimal(c.in), c.out) << c.in;
}

TEST(Rounding, RoundAndTruncateDecimals) {
  EXPECT_EQ(static_cast<double>(RoundDecimals(2, -2.5L)), -2.5);
  EXPECT_EQ(static_cast<double>(RoundDecimals(0, -2.5L)), -3.0);
  EXPECT_EQ(static_cast<double>(RoundDecimals(0, 2.5L)), 3.0);
  // 2.25 is exact in binary, so this is a true half and shows rounding away from zero.
  EXPECT_EQ(static_cast<double>(RoundDecimals(1, 2.25L)), 2.3);
  EXPECT_EQ(static_cast<double>(RoundDecimals(0, 0.0L)), 0.0);
  EXPECT_EQ(static_cast<double>(RoundDecimals(99, 1.5L)), 1.5) << "places capped at 20";
  EXPECT_EQ(static_cast<double>(TruncateDecimals(1, -2.57L)), -2.5);
  EXPECT_EQ(static_cast<double>(TruncateDecimals(0, -2.57L)), -2.0);
  EXPECT_EQ(static_cast<double>(TruncateDecimals(2, 1.239L)), 1.23);
  // The cast keeps the error of the double. Times 10 it is just under 3, and a bare truncation
  // would give 0.2.
  EXPECT_EQ(static_cast<double>(TruncateDecimals(1, static_cast<long double>(0.3))), 0.3)
      << "0.3 stored as 0.2999... must not lose a tenth";
  EXPECT_EQ(static_cast<double>(TruncateDecimals(2, static_cast<long double>(1.15))), 1.15);
}

TEST(Rounding, TruncateDecimalsOfLargeValuesDoesNotOverflow) {
  // X times 10^n lies far beyond 64 bits; the value must come back whole.
  EXPECT_EQ(static_cast<double>(TruncateDecimals(2, 1e20L)), 1e20);
  EXPECT_EQ(static_cast<double>(TruncateDecimals(20, -3e300L)), -3e300);
  // 9.3e18 is already above the 64-bit limit of about 9.22e18 before any scaling, so a detour
  // through an integer would fail even with no places.
  EXPECT_EQ(static_cast<double>(TruncateDecimals(3, 9.3e18L)), 9.3e18);
}

TEST(Rounding, CurrencyHelpers) {
  // Two places mean steps of 100 units; the remainder 50 is exactly half and goes away from zero.
  EXPECT_EQ(RoundCurrency(2, 10050), 10100);  // 1.005 -> 1.01
  EXPECT_EQ(RoundCurrency(2, -10050), -10100);
  EXPECT_EQ(RoundCurrency(2, 10049), 10000);
  EXPECT_EQ(RoundCurrency(0, -25000), -30000);  // half away from zero
  EXPECT_EQ(RoundCurrency(9, 12345), 12345) << "places capped at 4";
  // Rounding up would pass the largest currency, so the value comes back unrounded.
  EXPECT_EQ(RoundCurrency(0, kMaxCurr), kMaxCurr) << "no room to round up";
  EXPECT_EQ(TruncateCurrency(0, -79999), -70000);
  EXPECT_EQ(TruncateCurrency(3, 12349), 12340);
  EXPECT_EQ(IntCurrency(-79999), -70000);
  EXPECT_EQ(static_cast<double>(IntPart(-7.9L)), -7.0);
  EXPECT_EQ(static_cast<double>(PowerOf(0, 5.0L)), 1.0);
  EXPECT_EQ(static_cast<double>(PowerOf(3, 2.0L)), 8.0);
  EXPECT_EQ(PowerCurrency(0, 50000), 10000);
  // The product of two scaled values carries the scale twice, so it is divided by 10000 once: 1000
  // * 1000 / 10000 = 100.
  EXPECT_EQ(PowerCurrency(2, 1000), 100);  // 0.1^2 = 0.01
  EXPECT_EQ(PowerCurrency(4, 1000), 1);    // 0.0001
  EXPECT_EQ(PowerCurrency(5, 1000), 0);    // past four decimals
  EXPECT_EQ(PowerCurrency(3, 20000), 80000);
  EXPECT_EQ(PowerCurrency(200, 20000), kMaxCurr) << "held at the limit";
}

TEST(MinMax, EveryTypeComparesItsOwnWay) {
  // Read as a signed byte, 200 would be -56 and lose to 100; the word cases do the same with
  // 65535.
  EXPECT_EQ(MaxByte(200, 100), 200);
  EXPECT_EQ(MaxWord(65535, 1), 65535);
  EXPECT_EQ(MinWord(65535, 1), 1);
  EXPECT_EQ(MaxSmallInt(-1, -2), -1);
  EXPECT_EQ(MinSmallInt(-32768, 32767), -32768);
  EXPECT_EQ(MaxInteger(-1, 0), 0);
  EXPECT_EQ(MinInteger(-1, 0), -1);
  // 2^40 has 32 zero low bits, so a helper that narrowed to 32 bits would see 0 and answer 1.
  EXPECT_EQ(MaxLargeInt(1LL << 40, 1), 1LL << 40);
  EXPECT_EQ(MinLargeInt(1LL << 40, -1), -1);
  EXPECT_EQ(MaxCurrency(kMinCurr, 0), 0);
  EXPECT_EQ(MinCurrency(kMinCurr, 0), kMinCurr);
  EXPECT_EQ(static_cast<double>(MaxExtended(-0.5L, 0.25L)), 0.25);
  EXPECT_EQ(static_cast<double>(MinExtended(-0.5L, 0.25L)), -0.5);
}

TEST(Buffers, ResizeBufferGrowsZeroedShrinksOnlyWhenAsked) {
  void* buffer = nullptr;
  std::size_t size = 0;
  ResizeBuffer(16, buffer, size, false);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 16u);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(static_cast<std::uint8_t*>(buffer)[i], 0);
  std::memset(buffer, 0xAB, 16);
  // A smaller request without permission to shrink keeps the buffer and its recorded size.
  ResizeBuffer(8, buffer, size, false);
  EXPECT_EQ(size, 16u);
  ResizeBuffer(32, buffer, size, false);
  EXPECT_EQ(size, 32u);
  auto* p = static_cast<std::uint8_t*>(buffer);
  EXPECT_EQ(p[15], 0xAB) << "old bytes kept";
  for (int i = 16; i < 32; ++i)
    EXPECT_EQ(p[i], 0) << "new bytes zeroed";
  ResizeBuffer(8, buffer, size, true);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(static_cast<std::uint8_t*>(buffer)[7], 0xAB);
  // Size 0 frees the buffer even though shrinking is not allowed, and resets both the pointer and
  // the size.
  ResizeBuffer(0, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);
  ResizeBuffer(-5, buffer, size, false);
  EXPECT_EQ(buffer, nullptr);

  void* q = std::malloc(4);
  FreePointerVar(q);
  EXPECT_EQ(q, nullptr);
  // Harmless a second time because the first call left the pointer null.
  FreePointerVar(q);
}

TEST(Buffers, RoundUpToMultipleAndPointerLists) {
  EXPECT_EQ(RoundUpToMultiple(4096, 4096), 4096);
  EXPECT_EQ(RoundUpToMultiple(4097, 4096), 8192);
  EXPECT_EQ(RoundUpToMultiple(0, 512), 0);
  EXPECT_EQ(RoundUpToMultiple(1, 512), 512);
  // Rounding goes towards positive infinity, so -5 becomes -4 and not -8.
  EXPECT_EQ(RoundUpToMultiple(-5, 4), -4);
  // A multiple of 0 returns the value unchanged, which avoids a division by zero.
  EXPECT_EQ(RoundUpToMultiple(7, 0), 7);

  int a = 1, b = 2;
  TPointerList source;
  // Room for 40 with only two entries lets the last check tell capacity from size.
  source.reserve(40);
  source.push_back(&a);
  source.push_back(&b);
  TPointerList dest = {&b, &b, &b};
  CopyPointerList(source, dest);
  EXPECT_EQ(dest, source);
  // Equal contents do not imply equal room, as assigning a vector need not carry over its
  // capacity.
  EXPECT_GE(dest.capacity(), 40u);
}

}  // namespace
}  // namespace kestro
