// ConvertFieldValue over the whole matrix of data types: the values, the
// fallbacks of failed conversions, and that nothing is written past the
// target (or source) size.
#include "engine/library/text/FieldConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "tests/engine/library/text/CalendarValues.h"

namespace kestro {
namespace {

using test::Date;
using test::Day;
using test::Time;

// The tests work in one area that is longer than the sizes they pass, so a write that goes
// somewhat too far still lands in memory the test owns and can be seen. The canary is not zero,
// which keeps untouched bytes apart from bytes the converter cleared.
constexpr std::size_t kArea = 600;
constexpr std::uint8_t kCanary = 0xCD;

// A work area filled with a canary, holding one source value at its start.
struct TValue {
  // Source and result use the same bytes, since ConvertFieldValue takes a single pointer and
  // converts in place. A test that converts the same value again has to build it anew. The
  // alignment suits the 8-byte numbers.
  alignas(8) std::uint8_t bytes[kArea];
  TValue() { std::memset(bytes, kCanary, kArea); }

  template <typename T>
  static TValue Of(T v) {
    TValue x;
    std::memcpy(x.bytes, &v, sizeof v);
    return x;
  }
  static TValue Text(const std::string& s) {
    TValue x;
    std::memcpy(x.bytes, s.c_str(), s.size() + 1);
    return x;
  }
  static TValue Bcd(TCurrency c, int scale = 4) {
    TValue x;
    // The amount is a count of ten-thousandths, so 15000 means 1.5. EXPECT is needed here because
    // the ASSERT macros return from the function without a value.
    EXPECT_TRUE(CurrencyToBcd(scale, x.bytes, c));
    return x;
  }

  template <typename T>
  T As() const {
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return v;
  }
  std::string Str() const { return reinterpret_cast<const char*>(bytes); }
  TCurrency Curr() const { return BcdToCurrency(bytes); }
  bool ZeroTo(std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i)
      if (bytes[i])
        return false;
    return true;
  }
  bool CanaryFrom(std::size_t n) const {
    for (std::size_t i = n; i < kArea; ++i)
      if (bytes[i] != kCanary)
        return false;
    return true;
  }
};

// Sizes in bytes of a stored value; a Boolean takes 16 bits. The default also serves type codes
// without a conversion, which then get 101 bytes like a text of 100 characters with its
// terminating zero.
std::size_t SizeOf(std::uint8_t type) {
  switch (type) {
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
    case dtBlob:
      return 8;
    case dtBCD:
      return kBcdSize;
    default:
      return 101;  // String and Bytes of a 100-character field
  }
}

struct TFixture : ::testing::Test {
  TFormatSettings fs;
  TFixture() {
    TDateTime today;
    TryEncodeDate(2026, 5, 17, today);
    // Now is 06:00 on a fixed day. The quarter day lets the conversion of a time to a timestamp
    // show that it takes only the date from the clock.
    fs.Now = [today] { return today + 0.25; };
  }
  // Converts V from Source to Target with the natural sizes; the area past
  // both sizes must keep its canary.
  bool Convert(TValue& v, std::uint8_t source, std::uint8_t target, int scale = 4, std::size_t targetSize = 0) {
    // A target size of 0 stands for the natural size, so tests of an empty target call
    // ConvertFieldValue directly.
    std::size_t ss = SizeOf(source), ts = targetSize ? targetSize : SizeOf(target);
    bool ok = ConvertFieldValue(source, ss, v.bytes, target, ts, scale, fs);
    // The area up to the larger size may change because source and target overlap. A write behind
    // a small target but still inside a large source passes here; TextResultsNeverOverrunTheTarget
    // compares those bytes.
    EXPECT_TRUE(v.CanaryFrom(std::max(ss, ts))) << "wrote past the value, " << int(source) << "->" << int(target);
    return ok;
  }
};

using FieldConversion = TFixture;

TEST_F(FieldConversion, SameTypeAndStringShortening) {
  TValue v = TValue::Of<std::int32_t>(42);
  EXPECT_TRUE(Convert(v, dtInteger, dtInteger));
  EXPECT_EQ(v.As<std::int32_t>(), 42);
  v = TValue::Text("abcdefgh");
  EXPECT_TRUE(ConvertFieldValue(dtString, 9, v.bytes, dtString, 5, 0, fs));
  EXPECT_EQ(v.Str(), "abcd");
  v = TValue::Text("abc");
  EXPECT_TRUE(ConvertFieldValue(dtString, 4, v.bytes, dtString, 50, 0, fs));
  EXPECT_EQ(v.Str(), "abc");
  // The call asks for scale 4, yet between two BCD values nothing is rescaled: the second byte,
  // which holds the scale, stays 2.
  v = TValue::Bcd(12345, 2);
  EXPECT_TRUE(Convert(v, dtBCD, dtBCD, 4));
  EXPECT_EQ(v.bytes[1], 2) << "a BCD keeps its own scale";
}

// These sources count as converted although nothing happens: the result is true and all eight
// bytes stay, even those behind the 4-byte target.
TEST_F(FieldConversion, BlobAndTypesWithoutConversionsStayAlone) {
  for (std::uint8_t source : {std::uint8_t(dtBlob), std::uint8_t(0), std::uint8_t(dtCursor), std::uint8_t(dtADT),
                              std::uint8_t(dtDataSet), std::uint8_t(13)}) {
    TValue v = TValue::Of<std::uint64_t>(0x1122334455667788ull);
    EXPECT_TRUE(Convert(v, source, dtInteger));
    EXPECT_EQ(v.As<std::uint64_t>(), 0x1122334455667788ull) << int(source);
  }
}

TEST_F(FieldConversion, BytesSourcesAreReadAsTheTarget) {
  for (std::uint8_t source : {std::uint8_t(dtBytes), std::uint8_t(dtVarBytes)}) {
    // The bytes are taken over as they are and not parsed, so four raw bytes become the integer
    // they already encode.
    TValue v = TValue::Of<std::int32_t>(-7);
    EXPECT_TRUE(ConvertFieldValue(source, 4, v.bytes, dtInteger, 4, 0, fs));
    EXPECT_EQ(v.As<std::int32_t>(), -7);

    v = TValue::Text("hello world");
    EXPECT_TRUE(ConvertFieldValue(source, 12, v.bytes, dtString, 6, 0, fs));
    EXPECT_EQ(v.Str(), "hello");

    v = TValue::Text("hello");
    // A Blob target has no such reading: the call fails and clears its eight bytes. A Blob as the
    // source, by contrast, succeeds and is left alone.
    EXPECT_FALSE(ConvertFieldValue(source, 6, v.bytes, dtBlob, 8, 0, fs));
    EXPECT_TRUE(v.ZeroTo(8));
  }
}

TEST_F(FieldConversion, AnySourceToBytesKeepsTheSourceBytes) {
  TValue v = TValue::Of<double>(1.5);
  // A longer target is padded with zeros, here bytes 8 to 11, and nothing from byte 12 on is
  // touched.
  EXPECT_TRUE(ConvertFieldValue(dtFloat, 8, v.bytes, dtBytes, 12, 0, fs));
  EXPECT_EQ(v.As<double>(), 1.5);
  for (int i = 8; i < 12; ++i)
    EXPECT_EQ(v.bytes[i], 0);
  EXPECT_TRUE(v.CanaryFrom(12));
  v = TValue::Text("abcdef");
  // A shorter target cuts the bytes without adding a terminating zero, so the result is compared
  // as three bytes and not as text.
  EXPECT_TRUE(ConvertFieldValue(dtString, 7, v.bytes, dtVarBytes, 3, 0, fs));
  EXPECT_EQ(std::memcmp(v.bytes, "abc", 3), 0);
}

TEST_F(FieldConversion, FromString) {
  struct Case {
    const char* text;
    std::uint8_t target;
    bool ok;
    std::int64_t value;
  };
  // value: the stored integer (Date day, Time ms, Boolean, the integers).
  const Case cases[] = {
      {"2024-02-29", dtDate, true, Day(2024, 2, 29)},
      {"2024-02-30", dtDate, false, 693594},
      {"13:05", dtTime, true, 47100000},
      {"noon", dtTime, false, 0},
      {"TRUE", dtBoolean, true, 1},
      {"false", dtBoolean, true, 0},
      {"yes", dtBoolean, false, 0},
      {"70000", dtSmallInt, true, 4464},
      {"-1", dtWord, true, 65535},
      {"abc", dtInteger, false, 0},
      {"-2147483648", dtInteger, true, std::numeric_limits<std::int32_t>::min()},
      {"2147483648", dtInteger, false, 0},
      {"-9223372036854775808", dtLargeInt, true, std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", dtLargeInt, false, 0},
  };
  // SmallInt and Word keep the low 16 bits of the number: 70000 - 65536 = 4464, and -1 becomes
  // 65535. Integer and LargeInt text outside the type's own range fails instead and stores 0. A
  // failed date does not store 0 but 693594, the day number of 30 December 1899, where a TDateTime
  // is 0.0.
  for (const Case& c : cases) {
    TValue v = TValue::Text(c.text);
    EXPECT_EQ(Convert(v, dtString, c.target), c.ok) << c.text;
    std::int64_t got = 0;
    switch (c.target) {
      case dtSmallInt:
        got = v.As<std::int16_t>();
        break;
      case dtWord:
      case dtBoolean:
        got = v.As<std::uint16_t>();
        break;
      case dtLargeInt:
        got = v.As<std::int64_t>();
        break;
      default:
        got = v.As<std::int32_t>();
        break;
    }
    EXPECT_EQ(got, c.value) << c.text;
  }

  TValue v = TValue::Text("2005-03-04 13:05:07.5");
  EXPECT_TRUE(Convert(v, dtString, dtTimestamp));
  // The .5 is a count of milliseconds, not half a second: 13:05:07 is 47107000, and 5 is added.
  EXPECT_EQ(v.As<double>(), Day(2005, 3, 4) * 86400000.0 + 47107005);
  v = TValue::Text("1899-12-30 x");
  EXPECT_FALSE(Convert(v, dtString, dtTimestamp));
  // The text after the date makes the whole conversion fail, and the fallback is day 693594 at
  // midnight.
  EXPECT_EQ(v.As<double>(), 693594 * 86400000.0);

  v = TValue::Text("1.5");
  EXPECT_TRUE(Convert(v, dtString, dtFloat));
  EXPECT_EQ(v.As<double>(), 1.5);
  v = TValue::Text("1,5");
  EXPECT_FALSE(Convert(v, dtString, dtFloat));
  EXPECT_EQ(v.As<double>(), 0.0);

  v = TValue::Text("anything");
  EXPECT_FALSE(Convert(v, dtString, dtBlob));
  EXPECT_TRUE(v.ZeroTo(8));
}

TEST_F(FieldConversion, StringToBcdReadsThePointInEveryLocale) {
  TFormatSettings comma = fs;
  comma.DecimalSeparator = ',';
  // A decimal point reads as 1.5 under both settings, while the comma tried below reads only where
  // it is the decimal separator.
  for (const TFormatSettings* settings : {&fs, &comma}) {
    TValue v = TValue::Text("1.5");
    EXPECT_TRUE(ConvertFieldValue(dtString, 4, v.bytes, dtBCD, kBcdSize, 2, *settings));
    EXPECT_EQ(v.Curr(), 15000);
    EXPECT_EQ(v.bytes[1], 2);
  }
  TValue v = TValue::Text("1,5");
  EXPECT_TRUE(ConvertFieldValue(dtString, 4, v.bytes, dtBCD, kBcdSize, 2, comma))
      << "the locale's own separator still reads";
  EXPECT_EQ(v.Curr(), 15000);
  v = TValue::Text("1,5");
  EXPECT_FALSE(ConvertFieldValue(dtString, 4, v.bytes, dtBCD, kBcdSize, 2, fs));
  EXPECT_TRUE(v.ZeroTo(kBcdSize));
  v = TValue::Text("1e30");
  EXPECT_FALSE(Convert(v, dtString, dtBCD));
  EXPECT_TRUE(v.ZeroTo(kBcdSize));
}

TEST_F(FieldConversion, FromIntegers) {
  // Integer 70000 to SmallInt keeps the low 16 bits.
  TValue v = TValue::Of<std::int32_t>(70000);
  EXPECT_TRUE(Convert(v, dtInteger, dtSmallInt));
  EXPECT_EQ(v.As<std::int16_t>(), 4464);
  v = TValue::Of<std::int32_t>(5);
  // 5 is stored as a Boolean with all 16 bits set, which reads as -1 when signed and 65535 when
  // unsigned. The FromBoolean test takes that form back in as 1.
  EXPECT_TRUE(Convert(v, dtInteger, dtBoolean));
  EXPECT_EQ(v.As<std::int16_t>(), -1) << "all 16 bits set";
  v = TValue::Of<std::int32_t>(0);
  EXPECT_TRUE(Convert(v, dtInteger, dtBoolean));
  EXPECT_EQ(v.As<std::int16_t>(), 0);
  v = TValue::Of<std::int16_t>(-2);
  EXPECT_TRUE(Convert(v, dtSmallInt, dtInteger));
  EXPECT_EQ(v.As<std::int32_t>(), -2) << "sign-extended";
  v = TValue::Of<std::int16_t>(-2);
  EXPECT_TRUE(Convert(v, dtSmallInt, dtWord));
  EXPECT_EQ(v.As<std::uint16_t>(), 65534);
  v = TValue::Of<std::uint16_t>(65534);
  EXPECT_TRUE(Convert(v, dtWord, dtLargeInt));
  EXPECT_EQ(v.As<std::int64_t>(), 65534) << "zero-extended";
  v = TValue::Of<std::uint16_t>(65534);
  EXPECT_TRUE(Convert(v, dtWord, dtSmallInt));
  EXPECT_EQ(v.As<std::int16_t>(), -2);
  v = TValue::Of<std::int64_t>(0x123456789LL);
  EXPECT_TRUE(Convert(v, dtLargeInt, dtInteger));
  EXPECT_EQ(v.As<std::int32_t>(), 0x23456789);
  v = TValue::Of<std::int64_t>(std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(Convert(v, dtLargeInt, dtWord));
  EXPECT_EQ(v.As<std::uint16_t>(), 0);
  // 2^53 + 1 is the first whole number a double cannot hold. It lies halfway between two doubles
  // and goes to the even one, 2^53.
  v = TValue::Of<std::int64_t>((1LL << 53) + 1);
  EXPECT_TRUE(Convert(v, dtLargeInt, dtFloat));
  EXPECT_EQ(v.As<double>(), 9007199254740992.0) << "nearest double";
  v = TValue::Of<std::int32_t>(-123);
  EXPECT_TRUE(Convert(v, dtInteger, dtString));
  EXPECT_EQ(v.Str(), "-123");
  v = TValue::Of<std::int64_t>(std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(Convert(v, dtLargeInt, dtString));
  EXPECT_EQ(v.Str(), "-9223372036854775808");
  v = TValue::Of<std::int16_t>(-7);
  EXPECT_TRUE(Convert(v, dtSmallInt, dtBCD, 2));
  EXPECT_EQ(v.Curr(), -70000);
  // The second byte combines the sign bit 0x80 with the scale 2.
  EXPECT_EQ(v.bytes[1], 0x82);
  v = TValue::Of<std::int64_t>(922337203685478LL);  // times 10,000 overflows
  // 922337203685477 is the last whole amount that fits once scaled: 922337203685478 times 10000
  // exceeds the 64-bit maximum, 9223372036854775807.
  EXPECT_FALSE(Convert(v, dtLargeInt, dtBCD));
  EXPECT_TRUE(v.ZeroTo(kBcdSize));
  v = TValue::Of<std::int32_t>(1);
  EXPECT_FALSE(Convert(v, dtInteger, dtDate));
  EXPECT_TRUE(v.ZeroTo(4));
  v = TValue::Of<std::int32_t>(1);
  EXPECT_FALSE(Convert(v, dtInteger, dtTimestamp));
  EXPECT_TRUE(v.ZeroTo(8));
}

TEST_F(FieldConversion, FromBoolean) {
  // The field may hold 1 or all bits set for true. Both must come out as 1, so a conversion that
  // merely copied the 16 bits would give 65535 in a Word and fail here.
  for (std::uint16_t stored : {std::uint16_t(0), std::uint16_t(1), std::uint16_t(0xFFFF)}) {
    bool b = stored != 0;
    TValue v = TValue::Of(stored);
    EXPECT_TRUE(Convert(v, dtBoolean, dtString));
    EXPECT_EQ(v.Str(), b ? "True" : "False");
    for (std::uint8_t t : {std::uint8_t(dtSmallInt), std::uint8_t(dtWord)}) {
      v = TValue::Of(stored);
      EXPECT_TRUE(Convert(v, dtBoolean, t));
      EXPECT_EQ(v.As<std::uint16_t>(), b ? 1 : 0);
    }
    v = TValue::Of(stored);
    EXPECT_TRUE(Convert(v, dtBoolean, dtInteger));
    EXPECT_EQ(v.As<std::int32_t>(), b ? 1 : 0);
    v = TValue::Of(stored);
    EXPECT_TRUE(Convert(v, dtBoolean, dtLargeInt));
    EXPECT_EQ(v.As<std::int64_t>(), b ? 1 : 0);
    v = TValue::Of(stored);
    EXPECT_TRUE(Convert(v, dtBoolean, dtFloat));
    EXPECT_EQ(v.As<double>(), b ? 1.0 : 0.0);
    v = TValue::Of(stored);
    EXPECT_TRUE(Convert(v, dtBoolean, dtBCD, 2));
    EXPECT_EQ(v.Curr(), b ? 10000 : 0);
  }
  TValue v = TValue::Of<std::uint16_t>(1);
  EXPECT_FALSE(Convert(v, dtBoolean, dtDate));
}

TEST_F(FieldConversion, FromFloatRangeCheckedAndTruncated) {
  struct Case {
    double f;
    bool ok;
    std::int64_t i64;
  };
  const Case cases[] = {
      {2.9, true, 2},
      {-2.9, true, -2},
      {0.0, true, 0},
      {-0.0, true, 0},
      {9.2e18, true, 9200000000000000000LL},
      {-9223372036854775808.0, true, std::numeric_limits<std::int64_t>::min()},
      {9223372036854775808.0, false, 0},
      {1e300, false, 0},
      {-1e300, false, 0},
      {std::numeric_limits<double>::infinity(), false, 0},
      {std::nan(""), false, 0},
  };
  // The value is cut toward zero and must fit 64 bits, whichever of the three integer targets is
  // used. -2^63 fits exactly, and 2^63 is the first that does not. A smaller target then keeps the
  // low bits, so 9.2e18 succeeds even for SmallInt.
  for (const Case& c : cases) {
    TValue v = TValue::Of(c.f);
    EXPECT_EQ(Convert(v, dtFloat, dtLargeInt), c.ok) << c.f;
    EXPECT_EQ(v.As<std::int64_t>(), c.i64) << c.f;
    v = TValue::Of(c.f);
    EXPECT_EQ(Convert(v, dtFloat, dtInteger), c.ok) << c.f;
    EXPECT_EQ(v.As<std::int32_t>(), static_cast<std::int32_t>(static_cast<std::uint64_t>(c.i64)));
    v = TValue::Of(c.f);
    EXPECT_EQ(Convert(v, dtFloat, dtSmallInt), c.ok) << c.f;
    EXPECT_EQ(v.As<std::int16_t>(), static_cast<std::int16_t>(static_cast<std::uint64_t>(c.i64)));
  }
  TValue v = TValue::Of(70000.7);
  EXPECT_TRUE(Convert(v, dtFloat, dtWord));
  EXPECT_EQ(v.As<std::uint16_t>(), 4464);

  v = TValue::Of(0.5);
  // The test for zero is made on the float itself. Cutting 0.5 to a whole number first would give
  // 0 and so false.
  EXPECT_TRUE(Convert(v, dtFloat, dtBoolean));
  EXPECT_EQ(v.As<std::int16_t>(), -1);
  v = TValue::Of(-0.0);
  EXPECT_TRUE(Convert(v, dtFloat, dtBoolean));
  EXPECT_EQ(v.As<std::int16_t>(), 0);

  v = TValue::Of(1.5);
  EXPECT_TRUE(Convert(v, dtFloat, dtString));
  EXPECT_EQ(v.Str(), "1.5");

  v = TValue::Of(1.0 / 32);  // times 10,000 is exactly 312.5: ties go to even
  EXPECT_TRUE(Convert(v, dtFloat, dtBCD));
  EXPECT_EQ(v.Curr(), 312);
  v = TValue::Of(3.0 / 32);  // 937.5
  EXPECT_TRUE(Convert(v, dtFloat, dtBCD));
  EXPECT_EQ(v.Curr(), 938);
  v = TValue::Of(-12.3456);
  EXPECT_TRUE(Convert(v, dtFloat, dtBCD, 2));
  // Scale 2 rounds to hundredths: -12.3456 becomes -12.35, counted as -123500 ten-thousandths.
  EXPECT_EQ(v.Curr(), -123500);
  v = TValue::Of(1e20);
  EXPECT_FALSE(Convert(v, dtFloat, dtBCD));
  EXPECT_TRUE(v.ZeroTo(kBcdSize));
  v = TValue::Of(std::nan(""));
  EXPECT_FALSE(Convert(v, dtFloat, dtBCD));
  v = TValue::Of(1.0);
  EXPECT_FALSE(Convert(v, dtFloat, dtTime));
  EXPECT_TRUE(v.ZeroTo(4));
}

TEST_F(FieldConversion, FromBcd) {
  TValue v = TValue::Bcd(-25000, 2);
  EXPECT_TRUE(Convert(v, dtBCD, dtString));
  EXPECT_EQ(v.Str(), "-2.5");
  TFormatSettings comma = fs;
  comma.DecimalSeparator = ',';
  v = TValue::Bcd(-25000, 2);
  EXPECT_TRUE(ConvertFieldValue(dtBCD, kBcdSize, v.bytes, dtString, 20, 0, comma));
  EXPECT_EQ(v.Str(), "-2,5") << "the locale's separator";
  v = TValue::Bcd(-29999);
  EXPECT_TRUE(Convert(v, dtBCD, dtInteger));
  EXPECT_EQ(v.As<std::int32_t>(), -2);
  v = TValue::Bcd(655369999);  // 65536.9999 -> 65536 -> low 16 bits 0
  EXPECT_TRUE(Convert(v, dtBCD, dtWord));
  EXPECT_EQ(v.As<std::uint16_t>(), 0);
  v = TValue::Bcd(std::numeric_limits<TCurrency>::min());
  EXPECT_TRUE(Convert(v, dtBCD, dtLargeInt));
  EXPECT_EQ(v.As<std::int64_t>(), -922337203685477LL);
  v = TValue::Bcd(12345);
  EXPECT_TRUE(Convert(v, dtBCD, dtFloat));
  EXPECT_EQ(v.As<double>(), 1.2345);
  // One ten-thousandth is already true, though it would be 0 as an integer.
  v = TValue::Bcd(1);
  EXPECT_TRUE(Convert(v, dtBCD, dtBoolean));
  EXPECT_EQ(v.As<std::int16_t>(), -1);
  v = TValue::Bcd(0);
  EXPECT_TRUE(Convert(v, dtBCD, dtBoolean));
  EXPECT_EQ(v.As<std::int16_t>(), 0);
  // A malformed BCD converts to nothing.
  v = TValue::Bcd(5);
  // Each half byte holds one decimal digit, so A and B are no digits and the value is refused.
  v.bytes[2] = 0xAB;
  EXPECT_FALSE(Convert(v, dtBCD, dtInteger));
  EXPECT_TRUE(v.ZeroTo(4));
}

TEST_F(FieldConversion, DatesTimesAndTimestamps) {
  const std::int32_t day = Day(2005, 3, 4);
  TValue v = TValue::Of(day);
  EXPECT_TRUE(Convert(v, dtDate, dtString));
  EXPECT_EQ(v.Str(), "2005-03-04");
  v = TValue::Of(day);
  EXPECT_TRUE(Convert(v, dtDate, dtTimestamp));
  EXPECT_EQ(v.As<double>(), day * 86400000.0);
  v = TValue::Of(day);
  EXPECT_FALSE(Convert(v, dtDate, dtInteger));
  EXPECT_TRUE(v.ZeroTo(4));
  v = TValue::Of<std::int32_t>(0);
  EXPECT_FALSE(Convert(v, dtDate, dtString)) << "day 0 is no date";
  EXPECT_EQ(v.Str(), "");

  v = TValue::Of<std::int32_t>(47107005);
  EXPECT_TRUE(Convert(v, dtTime, dtString));
  EXPECT_EQ(v.Str(), "13:05:07.5");
  v = TValue::Of<std::int32_t>(47107005);
  EXPECT_TRUE(Convert(v, dtTime, dtTimestamp));
  EXPECT_EQ(v.As<double>(), Day(2026, 5, 17) * 86400000.0 + 47107005) << "today's date";
  v = TValue::Of<std::int32_t>(-1);
  EXPECT_FALSE(Convert(v, dtTime, dtString));
  v = TValue::Of<std::int32_t>(47107005);
  EXPECT_FALSE(Convert(v, dtTime, dtDate));

  const double stamp = day * 86400000.0 + 47107005;
  v = TValue::Of(stamp);
  EXPECT_TRUE(Convert(v, dtTimestamp, dtString));
  EXPECT_EQ(v.Str(), "2005-03-04 13:05:07.5");
  v = TValue::Of(stamp);
  EXPECT_TRUE(Convert(v, dtTimestamp, dtDate));
  EXPECT_EQ(v.As<std::int32_t>(), day);
  v = TValue::Of(stamp);
  EXPECT_TRUE(Convert(v, dtTimestamp, dtTime));
  EXPECT_EQ(v.As<std::int32_t>(), 47107005) << "only the milliseconds of the day";
  v = TValue::Of(day * 86400000.0 + 86399999.6);  // rounds into the next day
  EXPECT_TRUE(Convert(v, dtTimestamp, dtDate));
  // 86399999.6 rounds to 86400000, which is midnight of the following day, so the date moves
  // although the stored number was still inside the day.
  EXPECT_EQ(v.As<std::int32_t>(), day + 1);
  v = TValue::Of(std::nan(""));
  EXPECT_FALSE(Convert(v, dtTimestamp, dtString));
  EXPECT_EQ(v.Str(), "");
  v = TValue::Of(stamp);
  // Both types store a double, yet a timestamp is not handed out as a plain number: the call fails
  // and clears the target.
  EXPECT_FALSE(Convert(v, dtTimestamp, dtFloat));
  EXPECT_TRUE(v.ZeroTo(8));
}

TEST_F(FieldConversion, TextResultsNeverOverrunTheTarget) {
  // A target too small for the text: an empty text and false, the bytes after
  // the target untouched.
  struct Case {
    TValue v;
    std::uint8_t source;
    // Size of the text with its terminating zero, the smallest target that works.
    // -9223372036854775808 has 20 characters and needs 21 bytes; 1/3 is written with 15 digits as
    // 0.333333333333333, 17 characters, and needs 18.
    std::size_t fits;
  };
  const Case cases[] = {
      {TValue::Of<std::int64_t>(-9223372036854775807LL - 1), dtLargeInt, 21},
      {TValue::Of<std::int32_t>(Day(2005, 3, 4)), dtDate, 11},
      {TValue::Of<std::int32_t>(47107005), dtTime, 11},
      {TValue::Of<double>(Day(2005, 3, 4) * 86400000.0 + 47107005), dtTimestamp, 22},
      {TValue::Of<double>(1.0 / 3), dtFloat, 18},
      {TValue::Of<std::uint16_t>(0), dtBoolean, 6},
      {TValue::Bcd(-12345678), dtBCD, 11},
  };
  for (const Case& c : cases) {
    const std::size_t sourceSize = SizeOf(c.source);
    TValue v = c.v;
    EXPECT_TRUE(ConvertFieldValue(c.source, sourceSize, v.bytes, dtString, c.fits, 0, fs));
    EXPECT_EQ(v.Str().size(), c.fits - 1) << int(c.source);
    for (std::size_t small : {c.fits - 1, std::size_t{1}, std::size_t{0}}) {
      TValue w = c.v;
      // Mark the bytes the source does not use, to see the text stop at the target.
      std::uint8_t copy[kArea];
      std::memcpy(copy, w.bytes, kArea);
      EXPECT_FALSE(ConvertFieldValue(c.source, sourceSize, w.bytes, dtString, small, 0, fs))
          << int(c.source) << " into " << small;
      if (small) {
        EXPECT_EQ(w.bytes[0], 0);
      }
      // Bytes behind the target must equal the snapshot even where they belonged to the source,
      // which is stricter than the canary check in Convert.
      for (std::size_t i = std::max<std::size_t>(small, 1); i < kArea; ++i)
        ASSERT_EQ(w.bytes[i], copy[i]) << int(c.source) << " into " << small << ", byte " << i;
    }
  }
}

TEST_F(FieldConversion, TooSmallNumericTargetsAndSourcesFail) {
  TValue v = TValue::Of<double>(3.0);
  EXPECT_FALSE(ConvertFieldValue(dtFloat, 8, v.bytes, dtLargeInt, 4, 0, fs));
  EXPECT_TRUE(v.ZeroTo(4));
  v = TValue::Of<std::int32_t>(3);
  // Here the source is too short: two bytes are declared for an Integer that needs four, although
  // the target would fit.
  EXPECT_FALSE(ConvertFieldValue(dtInteger, 2, v.bytes, dtSmallInt, 2, 0, fs));
  v = TValue::Of<std::int32_t>(3);
  // The clearing covers exactly the 20 bytes offered, not the full kBcdSize.
  EXPECT_FALSE(ConvertFieldValue(dtInteger, 4, v.bytes, dtBCD, 20, 2, fs));
  EXPECT_TRUE(v.ZeroTo(20));
  EXPECT_TRUE(v.CanaryFrom(20));
}

TEST_F(FieldConversion, RandomValuesOfEveryPairStayInBounds) {
  // Fuzz: random bytes (and random texts) of every source type converted to
  // every target type with random sizes; nothing may crash or write past the
  // larger of the two sizes.
  const std::uint8_t types[] = {0,        dtString,   dtDate,  dtBlob, dtBoolean,   dtSmallInt, dtInteger,
                                dtFloat,  dtBCD,      dtBytes, dtTime, dtTimestamp, dtWord,     dtVarBytes,
                                dtCursor, dtLargeInt, dtADT,   13,     30};
  const char* texts[] = {
      "",      "1",   "-1.5", "1,5", "TRUE", "2024-02-29", "13:05", "2024-02-29 13:05 PM", "99999999999999999999999",
      "1e309", "nan", "  7",  "-",   ":",    "x-y-z"};
  // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
  std::mt19937_64 rng(4242);
  for (int iter = 0; iter < 6000; ++iter) {
    std::uint8_t source = types[rng() % std::size(types)];
    std::uint8_t target = types[rng() % std::size(types)];
    TValue v;
    std::size_t ss = 1 + rng() % 60, ts = rng() % 60;
    if (source == dtString && rng() % 2) {
      const char* t = texts[rng() % std::size(texts)];
      // The copy is cut at the source size and may lose its terminating zero. Canary bytes follow,
      // so a converter that searched for the end beyond the source size would run on.
      std::size_t n = std::min(std::strlen(t) + 1, ss);
      std::memcpy(v.bytes, t, n);
    } else {
      for (std::size_t i = 0; i < ss; ++i)
        v.bytes[i] = static_cast<std::uint8_t>(rng());
    }
    // Random sizes are often too short for the type, so about a third of the draws get at least
    // the natural size. The bytes gained this way still hold the canary.
    if (rng() % 3 == 0)
      ss = std::max<std::size_t>(ss, SizeOf(source));
    if (rng() % 3 == 0)
      ts = SizeOf(target);
    int scale = static_cast<int>(rng() % 40) - 2;
    // The result is ignored on purpose, as random bytes may or may not convert; what counts is
    // that the call returns and stays in bounds.
    ConvertFieldValue(source, ss, v.bytes, target, ts, scale, fs);
    ASSERT_TRUE(v.CanaryFrom(std::max(ss, ts)))
        << int(source) << "(" << ss << ") -> " << int(target) << "(" << ts << ")";
  }
}

TEST(FieldConversionHelpers, NormalizersAndFree) {
  EXPECT_EQ(NormalizeBoolean(0), 0);
  EXPECT_EQ(NormalizeBoolean(1), 1);
  EXPECT_EQ(NormalizeBoolean(0xFFFF), 1);
  EXPECT_EQ(NormalizeCompareResult(-77), -1);
  EXPECT_EQ(NormalizeCompareResult(0), 0);
  EXPECT_EQ(NormalizeCompareResult(std::numeric_limits<std::int32_t>::max()), 1);
  void* block = std::malloc(10);
  // The pointer is passed by reference and set to null, and the second call shows that a null
  // pointer is accepted.
  FreeMemAndNil(block);
  EXPECT_EQ(block, nullptr);
  FreeMemAndNil(block);
}

}  // namespace
}  // namespace kestro
