// Conversions of folded constants: the clamping conversion, the evaluator's
// ordering of mixed types, exact conversion and the bounds that keep a
// comparison's meaning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "engine/library/expression/NumericConversion.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/NumericHelpers.h"

namespace kestro {
namespace {

// A value of any type in one buffer.
struct TValue {
  // Stays dtNone until one of the factories sets it together with the bytes. The tag and the
  // stored width must agree, because the functions under test get only this tag and a plain byte
  // pointer.
  std::uint8_t Type = dtNone;
  // Sized for BCD, so that one buffer serves all the types built here, and aligned to 8 for the
  // 64-bit integers and doubles. Zero filling leaves known bytes behind a shorter value.
  alignas(8) std::uint8_t Bytes[kBCDValueSize] = {};

  // T decides how many bytes are copied, and nothing checks it against the tag. The wrappers below
  // therefore fix the parameter type: Integer(5) stores four bytes, LargeInt(5) eight.
  template <typename T>
  static TValue Of(std::uint8_t type, T value) {
    TValue v;
    v.Type = type;
    std::memcpy(v.Bytes, &value, sizeof value);
    return v;
  }
  // The amount is given in ten-thousandths whatever the scale: Bcd(123456, 4) is 12.3456 and
  // Bcd(15000, 2) is 1.5. The scale sets only the decimals the BCD value keeps.
  static TValue Bcd(TCurrency scaled, int scale) {
    TValue v;
    v.Type = dtBCD;
    // EXPECT rather than ASSERT, since a fatal gtest assertion returns without a value and so
    // cannot stand in a function that returns one.
    EXPECT_TRUE(CurrencyToBcd(scale, v.Bytes, scaled));
    return v;
  }
  template <typename T>
  T As() const {
    T value;
    std::memcpy(&value, Bytes, sizeof value);
    return value;
  }
};

TValue SmallInt(std::int16_t v) { return TValue::Of(dtSmallInt, v); }
TValue Integer(std::int32_t v) { return TValue::Of(dtInteger, v); }
TValue Word(std::uint16_t v) { return TValue::Of(dtWord, v); }
TValue LargeInt(std::int64_t v) { return TValue::Of(dtLargeInt, v); }
TValue Float(double v) { return TValue::Of(dtFloat, v); }
// Truth values occupy two bytes, not one.
TValue Boolean(std::uint16_t v) { return TValue::Of(dtBoolean, v); }
// A date is a 32-bit day number, while a timestamp is a double counting milliseconds on the same
// scale: day 739000 begins at 739000 * 86400000.
TValue Date(std::int32_t v) { return TValue::Of(dtDate, v); }
TValue Timestamp(double v) { return TValue::Of(dtTimestamp, v); }

constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

TEST(NumericConversionTest, ConvertsAndClampsByTheTable) {
  struct TCase {
    TValue Source;
    std::uint8_t Target;
    // The loop reads the result back through NumericValueAsLargeInt, which refuses floats, so
    // float, BCD, date and timestamp targets are checked separately after the loop.
    std::int64_t Expected;  // integral targets
    bool Clamped;
  };
  // Losing a fraction is not clamping: 3.9 becomes 3 and -3.9 becomes -3, cut towards zero with
  // the flag clear. Leaving the range is: 40000 stops at 32767 with the flag set. NaN gives 0 and
  // also sets it. A boolean target takes any non-zero integer as 1.
  const TCase cases[] = {
      {Integer(40000), dtSmallInt, 32767, true},
      {Integer(-40000), dtSmallInt, -32768, true},
      {Word(40000), dtSmallInt, 32767, true},
      {Integer(-1), dtWord, 0, true},
      {Integer(70000), dtWord, 65535, true},
      {Float(3.9), dtInteger, 3, false},
      {Float(-3.9), dtInteger, -3, false},
      {Float(std::nan("")), dtInteger, 0, true},
      {Float(1e300), dtLargeInt, kMax64, true},
      {Float(-1e300), dtLargeInt, std::numeric_limits<std::int64_t>::min(), true},
      {LargeInt(std::int64_t{1} << 40), dtInteger, std::numeric_limits<std::int32_t>::max(), true},
      {TValue::Bcd(123456, 4), dtInteger, 12, false},
      {TValue::Bcd(-123456, 4), dtSmallInt, -12, false},
      {Boolean(1), dtInteger, 1, false},
      {Integer(5), dtBoolean, 1, false},
      {SmallInt(-7), dtLargeInt, -7, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "to type " << int(c.Target) << " expecting " << c.Expected);
    // Buffer and flag start afresh for each case, so a result left by the case before cannot make
    // this one pass.
    alignas(8) std::uint8_t out[kBCDValueSize] = {};
    bool clamped = false;
    ASSERT_TRUE(ConvertNumericValue(c.Source.Type, c.Source.Bytes, c.Target, 0, out, clamped));
    std::int64_t value = 0;
    ASSERT_TRUE(NumericValueAsLargeInt(c.Target, out, value));
    EXPECT_EQ(value, c.Expected);
    EXPECT_EQ(clamped, c.Clamped);
  }

  alignas(8) std::uint8_t out[kBCDValueSize] = {};
  bool clamped = false;
  // The fourth argument is the target's scale. Reading back gives ten-thousandths, so 7 at two
  // decimals shows as 70000, not 700.
  ASSERT_TRUE(ConvertNumericValue(dtInteger, Integer(7).Bytes, dtBCD, 2, out, clamped));
  EXPECT_EQ(BcdToCurrency(out), 70000);
  ASSERT_TRUE(ConvertNumericValue(dtFloat, Float(1.2345).Bytes, dtBCD, 2, out, clamped));
  EXPECT_EQ(BcdToCurrency(out), 12300);  // rounded at the target's two decimals
  ASSERT_TRUE(ConvertNumericValue(dtBCD, TValue::Bcd(123456, 4).Bytes, dtFloat, 0, out, clamped));
  double real;
  std::memcpy(&real, out, sizeof real);
  EXPECT_DOUBLE_EQ(real, 12.3456);
  ASSERT_TRUE(ConvertNumericValue(dtDate, Date(739000).Bytes, dtTimestamp, 0, out, clamped));
  double stamp;
  std::memcpy(&stamp, out, sizeof stamp);
  EXPECT_EQ(stamp, 739000.0 * 86400000.0);
  ASSERT_TRUE(
      ConvertNumericValue(dtTimestamp, Timestamp(739000.0 * 86400000.0 + 86399999.6).Bytes, dtDate, 0, out, clamped));
  std::int32_t day;
  std::memcpy(&day, out, sizeof day);
  EXPECT_EQ(day, 739001);  // the rounded milliseconds reach midnight
  // The flag is shared by the five conversions above and is looked at only here.
  EXPECT_FALSE(clamped);
  // Pairs without a conversion return false instead of yielding a clamped value: text to integer,
  // float to boolean, and time to date.
  EXPECT_FALSE(ConvertNumericValue(dtString, out, dtInteger, 0, out, clamped));
  EXPECT_FALSE(ConvertNumericValue(dtFloat, Float(1).Bytes, dtBoolean, 0, out, clamped));
  EXPECT_FALSE(ConvertNumericValue(dtTime, Integer(1).Bytes, dtDate, 0, out, clamped));
}

TEST(NumericConversionTest, OrdersMixedTypesAsTheEvaluatorCompares) {
  struct TCase {
    TValue A, B;
    int Order;
  };
  // Each pair has a trap. Read as 16 bits, -1 and 65535 would be equal; 2^53 + 1 squeezed into a
  // double would equal 2^53; and multiplying kMax64 by 10000 to meet the BCD scale would overflow.
  // Boolean 1 equals integer 7 because both count as true. NaN and unrelated types give
  // kNotComparable rather than an order.
  const TCase cases[] = {
      {SmallInt(-1), Word(65535), -1},
      {LargeInt(kMax64), LargeInt(kMax64 - 1), 1},
      {Float(2.5), Integer(2), 1},
      {Integer(3), Float(3.0), 0},
      {LargeInt((std::int64_t{1} << 53) + 1), Float(9007199254740992.0), 1},  // exact in 80 bits
      {TValue::Bcd(15000, 2), Integer(1), 1},
      {Integer(2), TValue::Bcd(15000, 2), 1},
      {TValue::Bcd(-10000, 4), LargeInt(kMax64), -1},  // no overflow in the scaling
      {TValue::Bcd(12500, 4), Float(1.25), 0},
      {Boolean(1), Integer(7), 0},  // truth values
      {Integer(0), Boolean(1), -1},
      {Date(739000), Timestamp(739000.0 * 86400000.0), 0},
      {Timestamp(739000.0 * 86400000.0 + 1), Date(739000), 1},
      {Float(std::nan("")), Float(1), kNotComparable},
      {Boolean(1), Float(1), kNotComparable},
      {Date(1), Integer(1), kNotComparable},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CompareNumericValues(c.A.Type, c.A.Bytes, c.B.Type, c.B.Bytes), c.Order)
        << int(c.A.Type) << " against " << int(c.B.Type);
  }
}

TEST(NumericConversionTest, ExactConversionsAndBounds) {
  alignas(8) std::uint8_t out[kBCDValueSize] = {};
  EXPECT_EQ(ConvertNumericExactly(dtFloat, Float(3.0).Bytes, dtSmallInt, 0, out), TExactConversion::Exact);
  EXPECT_EQ(ConvertNumericExactly(dtFloat, Float(3.5).Bytes, dtSmallInt, 0, out), TExactConversion::Inexact);
  // A value out of range is reported as Inexact, the same as a lost fraction, and not clamped as
  // ConvertNumericValue would do.
  EXPECT_EQ(ConvertNumericExactly(dtInteger, Integer(70000).Bytes, dtSmallInt, 0, out), TExactConversion::Inexact);
  EXPECT_EQ(ConvertNumericExactly(dtBCD, TValue::Bcd(12345, 4).Bytes, dtBCD, 2, out), TExactConversion::Inexact);
  EXPECT_EQ(ConvertNumericExactly(dtString, out, dtInteger, 0, out), TExactConversion::Unsupported);

  struct TCase {
    TValue Source;
    std::uint8_t Target;
    // True asks for the smallest target value not below the source, false for the largest not
    // above it.
    bool Upward;
    bool Exists;
    std::int64_t Expected;
  };
  // Direction follows the number line, not zero: -2.5 goes down to -3 and up to -2. Out of range,
  // only one side has an answer: below 1e10 the largest small integer is 32767, above it there is
  // none. Likewise the first word at or above -1e10 is 0.
  const TCase cases[] = {
      {Float(2.5), dtInteger, false, true, 2},
      {Float(2.5), dtInteger, true, true, 3},
      {Float(-2.5), dtInteger, false, true, -3},
      {Float(-2.5), dtInteger, true, true, -2},
      {Float(2.0), dtInteger, false, true, 2},
      {Float(1e10), dtSmallInt, false, true, 32767},
      {Float(1e10), dtSmallInt, true, false, 0},
      {Float(-1e10), dtSmallInt, false, false, 0},
      {Float(-1e10), dtWord, true, true, 0},
      {Integer(-1), dtWord, false, false, 0},
      {TValue::Bcd(-15000, 4), dtInteger, true, true, -1},
      {Float(std::nan("")), dtInteger, true, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "upward " << c.Upward << " expecting " << c.Expected);
    const bool exists = ConvertNumericBound(c.Source.Type, c.Source.Bytes, c.Target, 0, c.Upward, out);
    ASSERT_EQ(exists, c.Exists);
    std::int64_t value = 0;
    // Without a bound there is nothing to read: the buffer is shared by the cases and may still
    // hold an earlier result.
    if (exists) {
      ASSERT_TRUE(NumericValueAsLargeInt(c.Target, out, value));
      EXPECT_EQ(value, c.Expected);
    }
  }
  // Floats: the neighbouring doubles of an integer no double holds.
  const TValue odd = LargeInt((std::int64_t{1} << 53) + 1);
  double bound;
  // The source is 9007199254740993. From 2^53 on, doubles lie two apart, so its neighbours end in
  // 992 and 994.
  ASSERT_TRUE(ConvertNumericBound(odd.Type, odd.Bytes, dtFloat, 0, false, out));
  std::memcpy(&bound, out, sizeof bound);
  EXPECT_EQ(bound, 9007199254740992.0);
  ASSERT_TRUE(ConvertNumericBound(odd.Type, odd.Bytes, dtFloat, 0, true, out));
  std::memcpy(&bound, out, sizeof bound);
  EXPECT_EQ(bound, 9007199254740994.0);
  // BCD steps by its scale; dates by days.
  ASSERT_TRUE(ConvertNumericBound(dtFloat, Float(1.234).Bytes, dtBCD, 2, false, out));
  EXPECT_EQ(BcdToCurrency(out), 12300);
  // Downward means away from zero here: -1.234 becomes -1.24, whereas 1.234 above became 1.23.
  ASSERT_TRUE(ConvertNumericBound(dtFloat, Float(-1.234).Bytes, dtBCD, 2, false, out));
  EXPECT_EQ(BcdToCurrency(out), -12400);
  // Half a day past midnight, so the first whole day not before it is the next one.
  const TValue noon = Timestamp(739000.0 * 86400000.0 + 43200000.0);
  ASSERT_TRUE(ConvertNumericBound(noon.Type, noon.Bytes, dtDate, 0, true, out));
  std::int32_t day;
  std::memcpy(&day, out, sizeof day);
  EXPECT_EQ(day, 739001);
}

TEST(NumericConversionTest, ValuesAsFloatAndInteger) {
  EXPECT_EQ(NumericValueAsFloat(dtWord, Word(65535).Bytes), 65535.0L);
  EXPECT_EQ(NumericValueAsFloat(dtBCD, TValue::Bcd(-25000, 4).Bytes), -2.5L);
  // A date has no reading as a number, so the result is 0 and not its day number 5.
  EXPECT_EQ(NumericValueAsFloat(dtDate, Date(5).Bytes), 0.0L);
  // Only the low 32 bits survive: 2^32 + 5 comes back as 5, with no clamping.
  EXPECT_EQ(NumericValueAsInteger(dtLargeInt, LargeInt((std::int64_t{1} << 32) + 5).Bytes), 5);
  EXPECT_EQ(NumericValueAsInteger(dtWord, Word(65535).Bytes), 65535);
  // A float is not truncated to 3 here but gives 0; the large-integer reader below signals the
  // same refusal by returning false.
  EXPECT_EQ(NumericValueAsInteger(dtFloat, Float(3).Bytes), 0);
  std::int64_t value = 0;
  EXPECT_FALSE(NumericValueAsLargeInt(dtFloat, Float(3).Bytes, value));
}

}  // namespace
}  // namespace kestro
