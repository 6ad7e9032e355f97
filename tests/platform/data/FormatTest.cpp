// The number and date pattern languages, the general and currency forms,
// the parsers, calendar arithmetic, variants and packed decimals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/data/Bcd.h"
#include "platform/data/DateTime.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/Variant.h"

using namespace plat;

namespace {

// Checks the formatting and parsing calls against literal text and exact values, so a change of
// one digit, sign or separator shows up. Tests that depend on locale start from Settings() and
// alter their own TFormatSettings, which carries the separators, currency and date formats and the
// clock into the calls. Tables of cases feed the pattern and date tests, and a seeded random test
// feeds the parsers odd text. The calendar, variant and packed decimal tests take no settings and
// mostly convert a value and compare it, often after a round trip.
TFormatSettings Settings() {
  TFormatSettings fs = UserFormatSettings();       // US English
  fs.Now = [] { return EncodeDate(2026, 6, 1); };  // a fixed year for the century window
  return fs;
}

// Semicolons split a pattern into sections for positive, negative and zero values. The section is
// chosen after rounding: -0.0004 becomes zero at three decimals, so it prints as "0.00" without
// parentheses, and 0.001 at two decimals takes the 'zero' section.
TEST(FormatFloatTest, PatternLanguage) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  };
  // Both patterns force two decimals and allow more: money one extra, price three. So 1234.5 keeps
  // its padding as "1,234.50" while 1234.5678 is cut to "1,234.568".
  const char* money = "#,###,##0.00#;(#,###,##0.00#)";
  const char* price = "#,###,##0.00###;(#,###,##0.00###)";
  // The double nearest to 1.0005 lies slightly below it, so the expected "1.001" needs rounding on
  // decimal digits, not on the binary value. With a single section, a negative value gets its
  // minus ahead of everything, including the quoted '$'.
  const Case cases[] = {
      {money, 1234.5, "1,234.50"},
      {money, 1234.5678, "1,234.568"},
      {money, -5, "(5.00)"},
      {money, 0, "0.00"},
      {money, -0.0004, "0.00"},  // rounds to zero: no sign, no parentheses
      {money, 1234567.891, "1,234,567.891"},
      {money, 2.675, "2.675"},
      {money, 1.0005, "1.001"},  // decimal rounding, half away from zero
      {money, -1.0005, "(1.001)"},
      {money, 22.4, "22.40"},
      {money, 123456789.5, "123,456,789.50"},
      {price, 10, "10.00"},
      {price, 8.12345, "8.12345"},
      {price, 8.123456, "8.12346"},
      {"0.00###", 12.5, "12.50"},
      {"0.00#", 2.6754, "2.675"},
      {"0.0", 0.25, "0.3"},
      {"0.0", -0.25, "-0.3"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 0.4, "0"},
      {"#,##0", 999.5, "1,000"},
      {"000-0000", 5551234, "555-1234"},
      {"#.##", 0.5, ".5"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E-00", 0.00012345, "1.23E-04"},
      {"'$'#,##0.00", -1234.5, "-$1,234.50"},
      {"0.00;-0.00;'zero'", 0, "zero"},
      {"0.00;-0.00;'zero'", 0.001, "zero"},
      {"0.00 \"USD\"", 3, "3.00 USD"},
      {"0.00", 1e20, "1E20"},            // 19 or more integer digits take the general form
      {"0.00E+00", -1e20, "-1.00E+20"},  // unless the pattern is scientific
      {"", 1234.5, "1234.5"},
  };
  TFormatSettings fs = Settings();
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloat(c.pattern, c.value, fs), c.expected) << c.pattern << " " << c.value;
}

TEST(FormatFloatTest, SeparatorsComeFromTheSettings) {
  TFormatSettings fs = Settings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  // The pattern itself keeps '.' for the decimal point and ',' for grouping whatever the settings
  // say; the settings decide just the characters written out.
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, fs), "1.234,50");
  EXPECT_EQ(FloatToStr(0.5, fs), "0,5");
}

TEST(FormatFloatTest, CurrencyIsFormattedExactly) {
  TFormatSettings fs = Settings();
  // A Currency is a 64-bit integer counting ten-thousandths, so this is 922337203685477.5807.
  // Doubles of that size are 0.125 apart, and a detour through one would give 477.625 instead of
  // the 477.58 expected below.
  Currency largest = Currency::FromScaled(INT64_MAX);
  EXPECT_EQ(FormatCurr("#,##0.00", largest, fs), "922,337,203,685,477.58");
  EXPECT_EQ(FormatCurr("#,###,##0.00#;(#,###,##0.00#)", Currency::FromScaled(-123456), fs), "(12.346)");
  EXPECT_EQ(CurrToStr(Currency::FromScaled(-12345678), fs), "-1234.5678");
  EXPECT_EQ(CurrToStrF(Currency::FromScaled(12345678), ffCurrency, 2, fs), "$1,234.57");
}

TEST(FormatFloatTest, FloatToStrFForms) {
  TFormatSettings fs = Settings();
  EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, fs), "$1,234.50");
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, fs), "($1,234.50)");
  // Format 1 puts the minus before the currency symbol; the settings used above wrap the amount in
  // parentheses instead.
  fs.NegCurrFormat = 1;
  EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, fs), "-$1,234.50");
  EXPECT_EQ(FloatToStrF(1234.5, ffFixed, 15, 2, fs), "1234.50");
  EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 2, fs), "1,234.50");
  // Here 4 is the number of significant digits, so 1.2345 rounds to 1.235, and 2 is the number of
  // exponent digits.
  EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2, fs), "1.235E+03");
  // The sum is 0.30000000000000004 as a double; fifteen significant digits hide the tail. The same
  // limit explains the cases below: a 15-digit integer prints in full, while 1e15 needs sixteen
  // and switches to an exponent.
  EXPECT_EQ(FloatToStr(0.1 + 0.2, fs), "0.3");
  EXPECT_EQ(FloatToStr(0.00001, fs), "1E-5");
  EXPECT_EQ(FloatToStr(0.0001, fs), "0.0001");
  EXPECT_EQ(FloatToStr(1e15, fs), "1E15");
  EXPECT_EQ(FloatToStr(123456789012345.0, fs), "123456789012345");
  EXPECT_EQ(FloatToStr(-2.5, fs), "-2.5");
}

TEST(FormatDateTimeTest, PatternLanguage) {
  TFormatSettings fs = Settings();
  // Day, month, minute and second are single digits and the hour is past noon, so padded and
  // unpadded forms differ and a 12-hour clock differs from a 24-hour one.
  TDateTime when = EncodeDate(2008, 3, 5) + EncodeTime(14, 7, 9, 45);
  struct Case {
    const char* pattern;
    const char* expected;
  };
  // "mm" means month unless it follows an hour, where it means minutes: "h:mm AMPM" gives 2:07.
  // The AM/PM marker comes after the hour in the pattern yet changes how the hour is written, so
  // it has to be known before the hour is output.
  const Case cases[] = {
      {"dd mmm yy", "05 Mar 08"},
      {"d/m/yyyy", "5/3/2008"},
      {"dddd, mmmm d, yyyy", "Wednesday, March 5, 2008"},
      {"ddd dd-mm-yy", "Wed 05-03-08"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"h:mm AMPM", "2:07 PM"},
      {"hh:mm am/pm", "02:07 pm"},
      {"h:nn a/p", "2:07 p"},
      {"c", "3/5/2008 2:07:09 PM"},
      {"ddddd", "3/5/2008"},
      {"'Date:' yyyy-mm-dd", "Date: 2008-03-05"},
      {"DD MMM YYYY", "05 Mar 2008"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTime(c.pattern, when, fs), c.expected) << c.pattern;
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2008, 3, 5), fs), "3/5/2008") << "midnight shows no time";
  EXPECT_EQ(FormatDateTime("h:nn AMPM", EncodeTime(0, 5, 0, 0), fs), "12:05 AM");
  // The '/' in a date pattern stands for DateSeparator and is not a literal slash.
  fs.DateSeparator = '.';
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy", when, fs), "05.03.2008");
}

TEST(ParseTest, Dates) {
  TFormatSettings fs = Settings();
  struct Case {
    const char* text;
    int y, m, d;  // y 0: must fail
  };
  // Two-digit years fall in the hundred years that begin fifty years before the clock's year. With
  // 2026 that is 1976 to 2075, so "76" is 1976 and "75" is 2075. A missing year takes the clock's
  // year.
  const Case cases[] = {
      {"3/5/2008", 2008, 3, 5},   {"3/5/08", 2008, 3, 5}, {"3/5/76", 1976, 3, 5},
      {"3/5/75", 2075, 3, 5},     {"3/5", 2026, 3, 5},    {" 12/31/1999 ", 1999, 12, 31},
      {"2/29/2008", 2008, 2, 29}, {"2/29/2009", 0, 0, 0}, {"13/5/2008", 0, 0, 0},
      {"3-5-2008", 0, 0, 0},      {"", 0, 0, 0},          {"3/5/2008/1", 0, 0, 0},
      {"a/b/c", 0, 0, 0},         {"3//2008", 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDateTime v;
    bool ok = TryStrToDate(c.text, v, fs);
    EXPECT_EQ(ok, c.y != 0) << c.text;
    // Testing c.y as well keeps a wrongly accepted text from asking EncodeDate for year 0; the
    // check above has already reported it.
    if (ok && c.y) {
      EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << c.text;
    }
  }
  // The order of day and month in the input follows ShortDateFormat, so "5/3/2008" now means 5
  // March.
  fs.ShortDateFormat = "dd/mm/yyyy";
  EXPECT_EQ(StrToDate("5/3/2008", fs), EncodeDate(2008, 3, 5));
  try {
    StrToDate("31/2/2008", fs);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'31/2/2008' is not a valid date");
  }
}

TEST(ParseTest, TimesAndDateTimes) {
  TFormatSettings fs = Settings();
  EXPECT_EQ(StrToTime("2:07 PM", fs), EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToTime("12:00 AM", fs), EncodeTime(0, 0, 0, 0));
  EXPECT_EQ(StrToTime("12:30 pm", fs), EncodeTime(12, 30, 0, 0));
  EXPECT_EQ(StrToTime("14:07:09.045", fs), EncodeTime(14, 7, 9, 45));
  TDateTime v;
  EXPECT_FALSE(TryStrToTime("25:00", v, fs));
  // An hour of 13 is fine on the 24-hour clock but refused together with a marker.
  EXPECT_FALSE(TryStrToTime("13:00 PM", v, fs));
  EXPECT_EQ(StrToTime("14", fs), EncodeTime(14, 0, 0, 0)) << "an hour alone is a time";
  // A date is a whole number of days and a time a fraction of one, so adding the two gives the
  // combined value.
  EXPECT_EQ(StrToDateTime("3/5/2008 2:07 PM", fs), EncodeDate(2008, 3, 5) + EncodeTime(14, 7, 0, 0));
  EXPECT_EQ(StrToDateTime("3/5/2008", fs), EncodeDate(2008, 3, 5));
  EXPECT_THROW(StrToDateTime("3/5/2008 junk", fs), EConvertError);
}

TEST(ParseTest, Numbers) {
  TFormatSettings fs = Settings();
  EXPECT_EQ(StrToFloat("  -1.5e3 ", fs), -1500.0);
  EXPECT_EQ(StrToFloat(".5", fs), 0.5);
  double d;
  // Grouping separators are refused on input although the formatter writes them, and so are an
  // exponent without digits and a value too large for a double.
  for (const char* bad : {"", "1,234.5", "abc", "1.2.3", "-", "1e", "1e999", "nan", "inf"})
    EXPECT_FALSE(TryStrToFloat(bad, d, fs)) << bad;
  try {
    StrToFloat("abc", fs);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
  }
  Currency c;
  // 0.00015 is 1.5 ten-thousandths and rounds to 2; 0.00025 is 2.5 and also rounds to 2. Rounding
  // half away from zero would turn the second into 3.
  ASSERT_TRUE(TryStrToCurr("0.00015", c, fs));
  EXPECT_EQ(c.Scaled(), 2) << "halves to even at the fourth decimal";
  ASSERT_TRUE(TryStrToCurr("0.00025", c, fs));
  EXPECT_EQ(c.Scaled(), 2);
  ASSERT_TRUE(TryStrToCurr("-922337203685477.5808", c, fs));
  EXPECT_EQ(c.Scaled(), INT64_MIN);
  // The scaled range is not symmetric: this value would be 9223372036854775808, one more than
  // INT64_MAX, while its negative just fits.
  EXPECT_FALSE(TryStrToCurr("922337203685477.5808", c, fs));
  int32_t i;
  EXPECT_TRUE(TryStrToInt(" -2147483648", i));
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_FALSE(TryStrToInt("2147483648", i));
  // A leading '$' marks a hexadecimal number.
  EXPECT_TRUE(TryStrToInt("$FF", i));
  EXPECT_EQ(i, 255);
  EXPECT_THROW(StrToInt("12x"), EConvertError);
}

TEST(ParseTest, RandomTextNeverCrashesTheParsers) {
  // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
  std::mt19937 rng(17);
  // These characters mean something to the parsers or patterns, so random strings get further than
  // plain noise would.
  const std::string alphabet = "0123456789/:.-+eE $APMapm,;'\"#x";
  TFormatSettings fs = Settings();
  for (int i = 0; i < 4000; ++i) {
    std::string s;
    int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k)
      s += alphabet[rng() % alphabet.size()];
    double d;
    Currency c;
    TDateTime t;
    int64_t n;
    // Results are ignored because refusing the text is as good as reading it. An exception from
    // one of these calls would fail the test.
    TryStrToFloat(s, d, fs);
    TryStrToCurr(s, c, fs);
    TryStrToDateTime(s, t, fs);
    TryStrToInt64(s, n);
    // rng() yields 0 to 4294967295, so the values run from -2000000 to about 2294967 and cover
    // both signs.
    FormatFloat(s, (static_cast<double>(rng()) - 2e9) / 1000.0, fs);
    FormatDateTime(s, static_cast<double>(rng() % 3000000) / 7.0, fs);
  }
}

TEST(DateTimeTest, CalendarRoundTrips) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2008, 3, 5), 39512.0);
  // Days count from Sunday as 1, which makes this Wednesday 4.
  EXPECT_EQ(DayOfWeek(EncodeDate(2008, 3, 5)), 4);
  TTimeStamp ts = DateTimeToTimeStamp(0);
  // Day zero of a TDateTime is 30 December 1899; a timestamp counts days from another origin, and
  // DateDelta is the distance between them.
  EXPECT_EQ(ts.Date, DateDelta);
  EXPECT_EQ(ts.Time, 0);
  // The step of 997.25 visits quarter days, which are exact in binary and whole in milliseconds,
  // so the comparisons below can demand equality. The range starts at negative values: the second
  // one, -692595.75, must decode as day -692595, where rounding down would give -692596.
  for (TDateTime v = EncodeDate(1, 1, 1); v < EncodeDate(9999, 12, 31); v += 997.25) {
    int y, m, d;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(EncodeDate(y, m, d), std::trunc(v)) << "the date part of a negative value is its whole part";
    EXPECT_EQ(TimeStampToDateTime(MSecsToTimeStamp(TimeStampToMSecs(DateTimeToTimeStamp(v)))), v);
  }
  // 23:59:59.9996 rounds into the next day rather than to a 24:00 time.
  TTimeStamp late = DateTimeToTimeStamp(EncodeDate(2008, 3, 5) + 0.99999999999);
  // The carry has to reach Date, since Time would otherwise be 86400000, one past the last
  // millisecond of a day.
  EXPECT_EQ(late.Date, DateTimeToTimeStamp(EncodeDate(2008, 3, 6)).Date);
  EXPECT_EQ(late.Time, 0);
  EXPECT_THROW(EncodeDate(2009, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(VariantTest, ConversionsAndComparison) {
  EXPECT_EQ(Variant(42).AsString(), "42");
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_EQ(Variant(2.5).AsInteger(), 2) << "halves to even";
  EXPECT_EQ(Variant(3.5).AsInteger(), 4);
  EXPECT_EQ(Variant(Currency::FromScaled(12345)).AsString(), "1.2345");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_TRUE(Variant("true").AsBoolean());
  // An empty variant converts to 0, whereas Null gives an empty text but refuses to become a
  // number.
  EXPECT_EQ(Variant().AsInteger(), 0);
  EXPECT_EQ(Variant::Null().AsString(), "");
  try {
    Variant::Null().AsInteger();
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Integer)");
  }
  EXPECT_THROW(Variant(1e30).AsInteger(), EVariantError);
  EXPECT_THROW(Variant("x").AsDouble(), EVariantError);
  // Values of different types compare by what they hold, so an integer, a double and numeric text
  // can be equal.
  EXPECT_EQ(Variant(1), Variant(1.0));
  EXPECT_EQ(Variant("10"), Variant(10));
  EXPECT_EQ(Variant::Null(), Variant());
  EXPECT_LT(Variant::Compare(Variant::Null(), Variant(0)), 0);
  // The third argument ignores case. With it 'c' sorts before 'd'; without it 'a' (97) sorts after
  // 'A' (65).
  EXPECT_LT(Variant::Compare(Variant("abc"), Variant("ABD"), true), 0);
  EXPECT_GT(Variant::Compare(Variant("abc"), Variant("ABD"), false), 0);
  EXPECT_EQ(Variant::Compare(Variant("\xe9t\xe9"), Variant("\xc9T\xc9"), true), 0) << "Windows-1252 letters fold";
  Variant a = VarArrayOf({1, "x"});
  Variant b = a;
  // Writing through b must first give b its own elements, because the copy above may still share
  // them with a.
  b[1] = "y";
  EXPECT_EQ(a[1].AsString(), "x") << "arrays copy on write";
  EXPECT_EQ(a.ArrayCount(), 2u);
  EXPECT_THROW(a[2], EVariantError);
  EXPECT_EQ(Variant::Date(1.5).VarType(), varDate);
}

TEST(BcdTest, RoundTripsThroughCurrency) {
  // INT64_MIN is included because its magnitude does not fit an int64_t, so a conversion that just
  // negates the value would overflow.
  for (int64_t scaled :
       {int64_t(0), int64_t(1), int64_t(-1), int64_t(1234567), int64_t(-98765432109876), INT64_MAX, INT64_MIN}) {
    TBcd bcd;
    ASSERT_TRUE(CurrToBCD(Currency::FromScaled(scaled), bcd));
    Currency back;
    ASSERT_TRUE(BCDToCurr(bcd, back));
    EXPECT_EQ(back.Scaled(), scaled);
  }
  TBcd bcd;
  ASSERT_TRUE(CurrToBCD(Currency::FromScaled(1234567), bcd, 10, 2));  // 123.4567 at two decimals
  Currency c;
  ASSERT_TRUE(BCDToCurr(bcd, c));
  EXPECT_EQ(c.Scaled(), 1234600);
  // 100000 with two decimals needs eight digits.
  EXPECT_FALSE(CurrToBCD(Currency::FromInteger(100000), bcd, 6, 2)) << "does not fit six digits";
  // A byte packs two digits of four bits each, and 0xA is ten in both halves.
  bcd.Fraction[0] = 0xAA;  // not decimal digits
  // The precision is set so that the altered byte counts among the digits to read, whatever the
  // refused conversion above left in bcd.
  bcd.Precision = 4;
  EXPECT_FALSE(BCDToCurr(bcd, c));
}

}  // namespace
