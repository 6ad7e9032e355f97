// Rounding to whole numbers and to money's four decimals: the same results
// as the library's round-to-nearest of the default mode, halves to even.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/data/Variant.h"

using namespace plat;

namespace {

// nearbyint follows the thread's current rounding mode, so this is a reference for halves to even
// only in the default mode: 2.5 gives 2 and 3.5 gives 4. The cast has no defined result outside
// the int64 range, so callers must pass values that fit.
std::int64_t LibraryRound(long double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

TEST(RoundHalfEvenTest, MatchesTheLibrarysNearestRounding) {
  // An assertion, not an expectation: in another mode LibraryRound would give other answers and
  // the comparisons below would mean nothing.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  const long double half = 0.5L;
  // The rows near 2^61 need a long double with more precision than a double: 2^61 + 1.5 takes 63
  // significant bits.
  const struct {
    long double Value;
    std::int64_t Expected;
  } cases[] = {
      {0.0L, 0},
      {-0.0L, 0},
      {0.5L, 0},
      {1.5L, 2},
      {2.5L, 2},
      {-0.5L, 0},
      {-1.5L, -2},
      {-2.5L, -2},
      {-3.5L, -4},
      {std::nextafter(half, 0.0L), 0},
      {std::nextafter(half, 1.0L), 1},
      {-std::nextafter(half, 1.0L), -1},
      {0.49999999999999994L, 0},
      {1e15L + 0.5L, 1000000000000000},
      {1e15L + 1.5L, 1000000000000002},
      {-1e15L - 0.5L, -1000000000000000},
      {std::ldexp(1.0L, 61) + 0.5L, std::int64_t{1} << 61},
      {std::ldexp(1.0L, 61) + 1.5L, (std::int64_t{1} << 61) + 2},
      {std::ldexp(1.0L, 62) + 1.0L, (std::int64_t{1} << 62) + 1},
      {9223372036854775807.0L, std::numeric_limits<std::int64_t>::max()},
      {-9223372036854775808.0L, std::numeric_limits<std::int64_t>::min()},
      {-9223372036854775807.0L, -std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.Value));
    EXPECT_EQ(RoundHalfEven(c.Value), c.Expected);
    // Checks the table as well: a wrongly typed Expected fails one of the two lines.
    EXPECT_EQ(RoundHalfEven(c.Value), LibraryRound(c.Value));
  }
  // Halves, near-halves and plain fractions of every size.
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 200000; ++i) {
    const int places = static_cast<int>(random() % 62);
    // The shift runs from 63 down to 2, so whole stays below 2^62 and the rounded result fits an
    // int64 whatever the fraction and sign.
    const auto whole = static_cast<long double>(random() >> (63 - places));
    const long double fractions[] = {0.5L, 0.25L, 0.75L, static_cast<long double>(random()) / 0x1p64L};
    long double value = whole + fractions[random() % 4];
    // About a third of the values move to the neighbouring long double, so a half becomes a value
    // just short of it or just past it. The value is not yet negated here, so 0.0L means towards
    // zero and 1e30L away from it.
    if (random() % 3 == 0)
      value = std::nextafter(value, random() % 2 == 0 ? 0.0L : 1e30L);
    if (random() % 2 == 0)
      value = -value;
    ASSERT_EQ(RoundHalfEven(value), LibraryRound(value)) << static_cast<double>(value);
  }
}

TEST(RoundHalfEvenTest, MoneyAndWholeNumberConversionsRoundAsBefore) {
  // Scales first and rounds once: 2.5 becomes 25000.
  auto oldMoney = [](long double value) { return LibraryRound(value * 10000.0L); };
  const long double amounts[] = {0.00005L,  0.00015L,    -0.00025L,        1.23445L, 2.5L,     100.00005L,
                                 123.4567L, -987.65435L, 1e14L + 0.00005L, -9.2e14L, 1.0L / 3, 0.1L + 0.2L};
  for (long double amount : amounts) {
    SCOPED_TRACE(static_cast<double>(amount));
    EXPECT_EQ(Currency::FromDouble(amount).Scaled(), oldMoney(amount));
  }
  // Amounts as the reports make them: cents times a rate, read back from doubles.
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    // The cast comes before the subtraction, which would wrap if unsigned. The result is an amount
    // with two decimals, from -10000000.00 to 9999999.99.
    const double cents = static_cast<double>(static_cast<std::int64_t>(random() % 2000000000) - 1000000000) / 100;
    const double rate = static_cast<double>(random() % 200000) / 10000;
    // Widening rate first makes the multiplication itself long double, keeping digits that a
    // double product would round away.
    const long double product = static_cast<long double>(rate) * cents;
    ASSERT_EQ(Currency::FromDouble(product).Scaled(), oldMoney(product)) << cents << " at " << rate;
    ASSERT_EQ(Currency::FromDouble(cents).Scaled(), oldMoney(cents)) << cents;
  }
  EXPECT_EQ(Variant(2.5).AsInt64(), 2);
  EXPECT_EQ(Variant(3.5).AsInt64(), 4);
  EXPECT_EQ(Variant(-2.5).AsInt64(), -2);
  EXPECT_EQ(Variant(-2.5000001).AsInt64(), -3);
  // 25000 scaled is 2.5 and goes to the even 2; -35000 below is -3.5 and goes to -4.
  EXPECT_EQ(Variant(Currency::FromScaled(25000)).AsInt64(), 2);
  EXPECT_EQ(Variant(Currency::FromScaled(-35000)).AsInt64(), -4);
  EXPECT_EQ(Variant(4611686018427387904.0).AsInt64(), std::int64_t{1} << 62);
  // Out of range, infinite and not a number are refused, not wrapped.
  for (long double bad : {1e15L, -1e15L, static_cast<long double>(INFINITY), static_cast<long double>(NAN)})
    EXPECT_THROW(Currency::FromDouble(bad), EConvertError) << static_cast<double>(bad);
  // The first is 2^63, one more than the largest int64; the second is the next double below -2^63.
  for (double bad : {9223372036854775808.0, -9223372036854777856.0, static_cast<double>(INFINITY)})
    EXPECT_THROW(Variant(bad).AsInt64(), EVariantError) << bad;
  // -2^63 itself is the smallest int64, so the lower limit is accepted while 2^63 is refused.
  EXPECT_EQ(Variant(-9223372036854775808.0).AsInt64(), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
