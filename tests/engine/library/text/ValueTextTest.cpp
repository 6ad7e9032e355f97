// Canonical text forms, the import/export pattern forms, the field-buffer
// routines and the validators.
#include "engine/library/text/ValueText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "engine/library/text/DataTypes.h"
#include "engine/library/text/NumericHelpers.h"
#include "tests/engine/library/text/CalendarValues.h"

namespace kestro {
namespace {

using test::Date;
using test::Day;
using test::Time;

// Pins the clock to 17 May 2026. Two-digit years are resolved against the current year, so without
// this the expected centuries in the tests below would shift as real time passes.
TFormatSettings At2026() {
  TFormatSettings fs;
  TDateTime today = Date(2026, 5, 17);
  fs.Now = [today] { return today; };
  return fs;
}

// Turns the outcome of a call into a string, so one comparison checks both that it threw and what
// it said. A call that succeeds gives "(no error)" and fails the comparison; an exception of
// another type is not caught here and fails the test.
template <typename F>
std::string ConvertErrorOf(F f) {
  try {
    f();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(CanonicalText, Dates) {
  EXPECT_EQ(FormatCanonicalDate(Date(99, 1, 5)), "0099-01-05");
  EXPECT_EQ(FormatCanonicalDate(Date(2024, 12, 31)), "2024-12-31");
  EXPECT_EQ(FormatCanonicalDate(Date(1, 1, 1)), "0001-01-01");
  EXPECT_EQ(ParseCanonicalDate("2024-02-29"), Date(2024, 2, 29));
  EXPECT_EQ(ParseCanonicalDate("99-1-5"), Date(99, 1, 5)) << "no two-digit year window";
  // The list covers a day the month lacks, a month over 12, years 0 and 10000, a missing part, a
  // wrong separator, the empty text and a trailing blank. The message quotes the text unchanged,
  // blank included.
  for (const char* bad :
       {"2008-02-30", "2024-13-01", "0-01-01", "10000-01-01", "2024-01", "2024/01/01", "", "2024-01-01 ", "x-1-1"})
    EXPECT_EQ(ConvertErrorOf([&] { ParseCanonicalDate(bad); }), std::string("'") + bad + "' is not a valid date");
}

TEST(CanonicalText, Times) {
  struct Format {
    int h, n, s, ms;
    bool h24;
    const char* text;
  };
  // The part after the dot is a plain count of milliseconds, not a decimal fraction: 5 ms prints
  // as ".5". Seconds and milliseconds are left off together when the seconds are 0, so
  // 13:05:00.250 prints as "13:05" and loses its 250 ms.
  const Format formats[] = {
      {0, 0, 0, 0, false, "12:00 AM"},         {0, 0, 0, 0, true, "00:00"},
      {13, 5, 7, 5, false, "01:05:07.5 PM"},   {13, 5, 7, 5, true, "13:05:07.5"},
      {13, 5, 0, 250, true, "13:05"},          {12, 0, 0, 0, false, "12:00 PM"},
      {23, 59, 59, 999, true, "23:59:59.999"}, {11, 59, 1, 0, false, "11:59:01 AM"},
  };
  for (const Format& f : formats)
    EXPECT_EQ(FormatCanonicalTime(Time(f.h, f.n, f.s, f.ms), f.h24), f.text);

  struct Parse {
    const char* text;
    int h, n, s, ms;
  };
  // Minutes are required, seconds and milliseconds are optional, and ".5" reads as 5 ms to match
  // the formatter. The AM/PM marker may stand before or after the time, with or without a blank,
  // and unlike dates, times accept blanks around them.
  const Parse parses[] = {
      {"12:30 AM", 0, 30, 0, 0},           {"12:30 PM", 12, 30, 0, 0}, {"1:5", 1, 5, 0, 0},
      {"01:05:07.5 PM", 13, 5, 7, 5},      {"pm 1:05", 13, 5, 0, 0},   {"1:05pm", 13, 5, 0, 0},
      {" 23:59:59.999 ", 23, 59, 59, 999}, {"0:0:0", 0, 0, 0, 0},
  };
  for (const Parse& p : parses)
    EXPECT_EQ(ParseCanonicalTime(p.text), Time(p.h, p.n, p.s, p.ms)) << p.text;
  // "13:00 PM" fails because a marker limits the hour to 12, "10" because it has no minutes, and
  // "1:2:3.1000" because 1000 is past the last millisecond, 999.
  for (const char* bad : {"25:00", "13:00 PM", "12:60", "10", "1:2:60", "1:2:3.1000", "a:b", ""})
    EXPECT_EQ(ConvertErrorOf([&] { ParseCanonicalTime(bad); }), std::string("'") + bad + "' is not a valid time");
}

TEST(CanonicalText, DateTimes) {
  TDateTime v = Date(2005, 3, 4) + Time(13, 5, 7, 5);
  EXPECT_EQ(FormatCanonicalDateTime(v, true), "2005-03-04 13:05:07.5");
  EXPECT_EQ(FormatCanonicalDateTime(v, false), "2005-03-04 01:05:07.5 PM");
  EXPECT_EQ(ParseCanonicalDateTime("2005-03-04 13:05:07.5"), v);
  EXPECT_EQ(ParseCanonicalDateTime("2005-03-04 01:05:07.5 PM"), v);
  EXPECT_EQ(ParseCanonicalDateTime("2005-03-04"), Date(2005, 3, 4));
  EXPECT_EQ(ParseCanonicalDateTime("1:05 PM"), Time(13, 5, 0, 0)) << "a lone time";
  EXPECT_EQ(ParseCanonicalDateTime("13:05"), Time(13, 5, 0, 0));
  // The error quotes the whole text and speaks of a date and time even when just one half is
  // wrong, as in "2005-03-04 25:00".
  for (const char* bad : {"2005-03-04 25:00", "2005-02-30", "yesterday", "2005-03-04 "})
    EXPECT_EQ(ConvertErrorOf([&] { ParseCanonicalDateTime(bad); }),
              std::string("'") + bad + "' is not a valid date and time");
  // Dates before 1899 keep their time.
  TDateTime old = Date(1066, 10, 14);
  // Days before 30 December 1899 are negative, while the fraction still counts the time forward
  // from midnight by its magnitude. The time is therefore subtracted: day -N at 09:30 is -N -
  // 0.3958. Adding it would land on a different day.
  TDateTime oldAt = old - Time(9, 30, 0, 0);
  EXPECT_EQ(FormatCanonicalDateTime(oldAt, true), "1066-10-14 09:30");
  EXPECT_EQ(ParseCanonicalDateTime("1066-10-14 09:30"), oldAt);
}

TEST(CanonicalText, BooleansFloatsCurrency) {
  EXPECT_EQ(FormatCanonicalBoolean(true), "True");
  EXPECT_EQ(FormatCanonicalBoolean(false), "False");
  // Case is ignored but blanks are not: " true" is refused below.
  EXPECT_EQ(ParseCanonicalBoolean("tRuE"), 1);
  EXPECT_EQ(ParseCanonicalBoolean("FALSE"), 0);
  EXPECT_EQ(ConvertErrorOf([] { ParseCanonicalBoolean("yes"); }), "'yes' is not a valid boolean");
  EXPECT_EQ(ConvertErrorOf([] { ParseCanonicalBoolean(" true"); }), "' true' is not a valid boolean");

  EXPECT_EQ(FormatCanonicalFloat(1.5), "1.5");
  EXPECT_EQ(FormatCanonicalFloat(-1e-7), "-1E-7");
  EXPECT_EQ(ParseCanonicalFloat("1.5"), 1.5);
  EXPECT_EQ(ParseCanonicalFloat("-2.5e3"), -2500.0);
  EXPECT_EQ(ConvertErrorOf([] { ParseCanonicalFloat("1,5"); }), "'1,5' is not a valid floating point value");
  // The tolerance scales with the value, so 4.5e200 and -9.87654321e-12 are held to the same
  // relative precision of about 14 digits. Bit-exact round trips are not required of the text
  // form.
  for (double v : {0.1, 1.0 / 3, 123456.789, -9.87654321e-12, 4.5e200}) {
    std::string text = FormatCanonicalFloat(v);
    EXPECT_NEAR(ParseCanonicalFloat(text), v, std::abs(v) * 1e-14) << text;
  }

  // Currency is an integer count of ten-thousandths, so 12345 stands for 1.2345 and -10000 for -1.
  EXPECT_EQ(FormatCanonicalCurrency(12345), "1.2345");
  EXPECT_EQ(FormatCanonicalCurrency(-10000), "-1");
  EXPECT_EQ(ParseCanonicalCurrency("1.2345"), 12345);
  // 1e30 is a well-formed number, but scaled by 10000 it is far beyond 64 bits. The overflow is
  // reported with the floating point message.
  EXPECT_EQ(ConvertErrorOf([] { ParseCanonicalCurrency("1e30"); }), "'1e30' is not a valid floating point value");
}

TEST(PatternText, ParseDateWithFormat) {
  TFormatSettings fs = At2026();
  EXPECT_EQ(ParseDateWithFormat("3/4/05", "m/d/yy", fs), Date(2005, 3, 4));
  // This and the next line sit on both sides of the century window. With the clock in 2026 the
  // window starts 50 years back, at 1976, so 76 becomes 1976 while 75 falls before it and moves on
  // to 2075.
  EXPECT_EQ(ParseDateWithFormat("3/4/76", "m/d/yy", fs), Date(1976, 3, 4));
  EXPECT_EQ(ParseDateWithFormat("3/4/75", "m/d/yy", fs), Date(2075, 3, 4));
  EXPECT_EQ(ParseDateWithFormat("04.03.2005", "dd.mm.yyyy", fs), Date(2005, 3, 4));
  EXPECT_EQ(ParseDateWithFormat("2005-03-04", "YYYY-MM-DD", fs), Date(2005, 3, 4));
  // A year written with four characters is taken literally, so "0005" is year 5, whereas "05"
  // above went through the window and became 2005.
  EXPECT_EQ(ParseDateWithFormat("0005-03-04", "yyyy-mm-dd", fs), Date(5, 3, 4)) << "four characters";
  EXPECT_EQ(ParseDateWithFormat("4 / 3 / 2005", "d / m / y", fs), Date(2005, 3, 4));
  // "13/4/05" shows that month and day are not swapped to rescue a bad month, and "3-4-05" that
  // the separator has to be the one in the format.
  for (const char* bad : {"3/4", "13/4/05", "3-4-05", "", "a/b/c"})
    EXPECT_EQ(ConvertErrorOf([&] { ParseDateWithFormat(bad, "m/d/yy", fs); }),
              std::string("'") + bad + "' is not a valid date");
}

TEST(PatternText, ParseTimeWithFormat) {
  // "mm" means minutes here, although the same letters mean months in a date format.
  EXPECT_EQ(ParseTimeWithFormat("13:05:07", "hh:mm:ss"), Time(13, 5, 7, 0));
  EXPECT_EQ(ParseTimeWithFormat("13:05:07", "hh:nn:ss"), Time(13, 5, 7, 0)) << "n is minutes";
  EXPECT_EQ(ParseTimeWithFormat("13:05:07.250", "hh:mm:ss.zzz"), Time(13, 5, 7, 250));
  EXPECT_EQ(ParseTimeWithFormat("1:05 PM", "h:mm ampm"), Time(13, 5, 0, 0));
  EXPECT_EQ(ParseTimeWithFormat("12:05 am", "h:mm am/pm"), Time(0, 5, 0, 0));
  // A marker in the format is optional in the text. Without one the hour is read on the 24-hour
  // clock, so 12:05 is just after noon, not after midnight.
  EXPECT_EQ(ParseTimeWithFormat("12:05", "h:mm am/pm"), Time(12, 5, 0, 0));
  // The order of the parts comes from the format, so the leading 05 is the minutes.
  EXPECT_EQ(ParseTimeWithFormat("05-13", "mm-hh"), Time(13, 5, 0, 0));
  EXPECT_EQ(ParseTimeWithFormat("13.05", "hh mm"), Time(13, 5, 0, 0)) << "no separator: cut at '.'";
  for (const char* bad : {"25:00", "13:05 PM", "10:61", "x:1"})
    EXPECT_EQ(ConvertErrorOf([&] { ParseTimeWithFormat(bad, "h:mm ampm"); }),
              std::string("'") + bad + "' is not a valid time");
}

TEST(PatternText, ParseDateTimeWithFormat) {
  TFormatSettings fs = At2026();
  EXPECT_EQ(ParseDateTimeWithFormat("3/4/05 13:05", "m/d/yy", "hh:mm", fs), Date(2005, 3, 4) + Time(13, 5, 0, 0));
  // The text has two blanks. The first divides date from time, and the one before PM has to stay
  // with the time.
  EXPECT_EQ(ParseDateTimeWithFormat("3/4/05 1:05 PM", "m/d/yy", "h:mm ampm", fs), Date(2005, 3, 4) + Time(13, 5, 0, 0));
  const char* msg = "' is not a valid date and time";
  // Unlike the canonical parser, which reads a lone date as midnight, this one needs both halves.
  EXPECT_EQ(ConvertErrorOf([&] { ParseDateTimeWithFormat("3/4/05", "m/d/yy", "hh:mm", fs); }),
            std::string("'3/4/05") + msg);
  // An empty time format does not mean that the time is ignored; the text is refused.
  EXPECT_EQ(ConvertErrorOf([&] { ParseDateTimeWithFormat("3/4/05 13:05", "m/d/yy", "", fs); }),
            std::string("'3/4/05 13:05") + msg);
  EXPECT_EQ(ConvertErrorOf([&] { ParseDateTimeWithFormat("3/4/05 99:05", "m/d/yy", "hh:mm", fs); }),
            std::string("'3/4/05 99:05") + msg);
}

TEST(PatternText, DateTimeFieldBuffers) {
  TFormatSettings fs = At2026();
  // One buffer serves as input and output: parsing replaces the text with the binary field value,
  // and formatting replaces that value with text. The values are read through memcpy because a
  // char array guarantees neither the alignment nor the type of an integer or double.
  char buf[64];

  std::strcpy(buf, "3/4/05");
  EXPECT_TRUE(ParseDateTimeFieldWithFormats(buf, sizeof buf, dtDate, "m/d/yy", "hh:mm", fs));
  std::int32_t day;
  std::memcpy(&day, buf, 4);
  EXPECT_EQ(day, Day(2005, 3, 4));
  EXPECT_TRUE(FormatDateTimeFieldWithFormats(buf, sizeof buf, dtDate, "dd mmm yyyy", "", fs));
  EXPECT_STREQ(buf, "04 Mar 2005");

  std::strcpy(buf, "13:05:07");
  EXPECT_TRUE(ParseDateTimeFieldWithFormats(buf, sizeof buf, dtTime, "", "hh:mm:ss", fs));
  std::int32_t ms;
  std::memcpy(&ms, buf, 4);
  // A time field holds milliseconds since midnight: 13 * 3600000 + 5 * 60000 + 7 * 1000 =
  // 47107000.
  EXPECT_EQ(ms, 47107000);
  EXPECT_TRUE(FormatDateTimeFieldWithFormats(buf, sizeof buf, dtTime, "", "h:nn ampm", fs));
  EXPECT_STREQ(buf, "1:05 PM");

  std::strcpy(buf, "3/4/05 13:05");
  EXPECT_TRUE(ParseDateTimeFieldWithFormats(buf, sizeof buf, dtTimestamp, "m/d/yy", "hh:mm", fs));
  double stamp;
  std::memcpy(&stamp, buf, 8);
  // A timestamp field is a double counting milliseconds, day number times 86400000 plus the time
  // of day; 13:05 is 47100000. Such values stay well under 2^53, so exact comparison is sound.
  EXPECT_EQ(stamp, Day(2005, 3, 4) * 86400000.0 + 47100000);
  EXPECT_TRUE(FormatDateTimeFieldWithFormats(buf, sizeof buf, dtTimestamp, "yyyy-mm-dd", "hh:nn:ss", fs));
  EXPECT_STREQ(buf, "2005-03-04 13:05:00");

  // Failures leave 30 December 1899, midnight.
  std::strcpy(buf, "garbage");
  EXPECT_FALSE(ParseDateTimeFieldWithFormats(buf, sizeof buf, dtDate, "m/d/yy", "", fs));
  std::memcpy(&day, buf, 4);
  EXPECT_EQ(day, 693594);
  std::strcpy(buf, "garbage");
  EXPECT_FALSE(ParseDateTimeFieldWithFormats(buf, sizeof buf, dtTimestamp, "m/d/yy", "hh:mm", fs));
  std::memcpy(&stamp, buf, 8);
  EXPECT_EQ(stamp, 693594 * 86400000.0);
  std::strcpy(buf, "99:99");
  EXPECT_FALSE(ParseDateTimeFieldWithFormats(buf, sizeof buf, dtTime, "", "hh:mm", fs));
  std::memcpy(&ms, buf, 4);
  // A time field has no day part, so its failure value is plain 0.
  EXPECT_EQ(ms, 0);

  // Other types are left alone.
  std::strcpy(buf, "keep");
  // True here means that there was nothing to convert, not that the buffer now holds a date.
  EXPECT_TRUE(ParseDateTimeFieldWithFormats(buf, sizeof buf, dtInteger, "m/d/yy", "", fs));
  EXPECT_TRUE(FormatDateTimeFieldWithFormats(buf, sizeof buf, dtString, "m/d/yy", "", fs));
  EXPECT_STREQ(buf, "keep");

  // A text that does not fit, or a stored day outside the calendar: empty, false.
  day = Day(2005, 3, 4);
  std::memcpy(buf, &day, 4);
  // The size passed is 8, not the real 64, and the long date needs far more than that. The stored
  // day itself is valid, so the size alone causes the failure.
  EXPECT_FALSE(FormatDateTimeFieldWithFormats(buf, 8, dtDate, "dddd, mmmm d, yyyy", "", fs));
  EXPECT_STREQ(buf, "");
  // Day numbers start at 1 for 1 January 0001, so 0 is the nearest value below the calendar.
  day = 0;
  std::memcpy(buf, &day, 4);
  EXPECT_FALSE(FormatDateTimeFieldWithFormats(buf, sizeof buf, dtDate, "yyyy", "", fs));
  EXPECT_STREQ(buf, "");
}

TEST(PatternText, NumericFieldBuffersWithSeparator) {
  TFormatSettings dot;
  TFormatSettings comma;
  comma.DecimalSeparator = ',';
  // Both settings must give identical results, since the separator passed as an argument takes
  // precedence over DecimalSeparator.
  for (const TFormatSettings* fs : {&dot, &comma}) {
    char buf[64];
    std::strcpy(buf, "1,5");
    // The scale of 0 has no effect on a float field: 1.5 is stored unrounded.
    EXPECT_TRUE(ParseNumericFieldWithSeparator(buf, sizeof buf, dtFloat, 0, ',', *fs));
    double f;
    std::memcpy(&f, buf, 8);
    EXPECT_EQ(f, 1.5) << "whatever the locale";
    EXPECT_TRUE(FormatNumericFieldWithSeparator(buf, sizeof buf, dtFloat, ';', *fs));
    EXPECT_STREQ(buf, "1;5");

    std::strcpy(buf, "-12|345");
    EXPECT_TRUE(ParseNumericFieldWithSeparator(buf, sizeof buf, dtBCD, 2, '|', *fs));
    // -12.345 at scale 2 becomes -12.35, so the half is rounded away from zero. As currency that
    // is -12.35 * 10000 = -123500.
    EXPECT_EQ(BcdToCurrency(buf), -123500) << "rounded to the scale";
    EXPECT_TRUE(FormatNumericFieldWithSeparator(buf, sizeof buf, dtBCD, '|', *fs));
    EXPECT_STREQ(buf, "-12|35");

    std::strcpy(buf, "oops");
    EXPECT_FALSE(ParseNumericFieldWithSeparator(buf, sizeof buf, dtBCD, 2, '.', *fs));
    std::uint8_t zero[kBcdSize] = {};
    // The whole BCD field is compared, so no byte of the rejected text may remain in it.
    EXPECT_EQ(0, std::memcmp(buf, zero, kBcdSize));
    std::strcpy(buf, "oops");
    EXPECT_FALSE(ParseNumericFieldWithSeparator(buf, sizeof buf, dtFloat, 0, '.', *fs));
    std::memcpy(&f, buf, 8);
    EXPECT_EQ(f, 0.0);
  }
  EXPECT_EQ(ParseFloatWithSeparator("2#5", '#', comma), 2.5);
  EXPECT_EQ(ParseCurrencyWithSeparator("2#5", '#', dot), 25000);
  EXPECT_EQ(FormatFloatWithSeparator(2.5, '#', comma), "2#5");
  EXPECT_EQ(FormatCurrencyWithSeparator(25000, '#', dot), "2#5");
}

TEST(Validators, IntegerRanges) {
  // The integer checks pair a limit with the value just past it, and the value refused by one type
  // is then offered to the next wider one: 32768 fails as a small integer but passes as an
  // integer.
  EXPECT_TRUE(IsValidWordText("65535"));
  EXPECT_FALSE(IsValidWordText("65536"));
  EXPECT_FALSE(IsValidWordText("-1"));
  EXPECT_TRUE(IsValidSmallIntText("-32768"));
  EXPECT_FALSE(IsValidSmallIntText("32768"));
  EXPECT_TRUE(IsValidIntegerText("32768"));
  EXPECT_FALSE(IsValidIntegerText("2147483648"));
  EXPECT_TRUE(IsValidLargeIntText("2147483648"));
  EXPECT_FALSE(IsValidLargeIntText("9223372036854775808"));
  // A fraction part is refused even though the value is whole.
  EXPECT_FALSE(IsValidIntegerText("1.0"));
}

TEST(Validators, OtherTypes) {
  EXPECT_TRUE(IsValidBooleanText("false"));
  EXPECT_FALSE(IsValidBooleanText("no"));
  EXPECT_TRUE(IsValidFloatText("-1.5e3"));
  EXPECT_FALSE(IsValidFloatText("1,5"));
  // This is the largest 64-bit integer, 9223372036854775807, divided by 10000. The next line's
  // value would scale to 9223372036854780000, which no longer fits.
  EXPECT_TRUE(IsValidCurrencyText("922337203685477.5807"));
  EXPECT_FALSE(IsValidCurrencyText("922337203685478"));
  EXPECT_TRUE(IsValidDateText("2024-02-29"));
  EXPECT_FALSE(IsValidDateText("2023-02-29"));
  EXPECT_TRUE(IsValidTimeText("11:59 PM"));
  EXPECT_FALSE(IsValidTimeText("11.59"));
  EXPECT_TRUE(IsValidDateTimeText("2024-02-29 11:59"));
  EXPECT_TRUE(IsValidDateTimeText("11:59"));
  EXPECT_FALSE(IsValidDateTimeText("2024-02-29 11:99"));

  // The locale validators follow the format settings instead of the canonical forms, so the
  // canonical "2024-02-29" accepted above is refused under these.
  TFormatSettings us;
  us.ShortDateFormat = "M/d/yyyy";
  us.DateSeparator = '/';
  EXPECT_TRUE(IsValidLocaleDateText("2/29/2024", us));
  EXPECT_FALSE(IsValidLocaleDateText("2024-02-29", us));
  EXPECT_TRUE(IsValidLocaleTimeText("11:59:00 PM", us));
  EXPECT_FALSE(IsValidLocaleTimeText("11:59:00 QM", us));
  EXPECT_TRUE(IsValidLocaleDateTimeText("2/29/2024 11:59 PM", us));
  EXPECT_FALSE(IsValidLocaleDateTimeText("2/30/2024", us));
}

TEST(Validators, ParseCanonicalDateTimeFieldConvertsInPlace) {
  char buf[32];
  std::strcpy(buf, "2024-02-29");
  EXPECT_TRUE(ParseCanonicalDateTimeField(buf, sizeof buf, dtDate));
  std::int32_t v;
  std::memcpy(&v, buf, 4);
  EXPECT_EQ(v, Day(2024, 2, 29));

  std::strcpy(buf, "01:00:00.5");
  EXPECT_TRUE(ParseCanonicalDateTimeField(buf, sizeof buf, dtTime));
  std::memcpy(&v, buf, 4);
  // One hour is 3600000 ms, and ".5" adds 5 ms rather than half a second.
  EXPECT_EQ(v, 3600005);

  std::strcpy(buf, "2024-02-29 12:00");
  EXPECT_TRUE(ParseCanonicalDateTimeField(buf, sizeof buf, dtTimestamp));
  double s;
  std::memcpy(&s, buf, 8);
  EXPECT_EQ(s, Day(2024, 2, 29) * 86400000.0 + 43200000);

  // Not a date: the text stays so the caller can try a time.
  std::strcpy(buf, "12:30");
  EXPECT_FALSE(ParseCanonicalDateTimeField(buf, sizeof buf, dtDate));
  EXPECT_STREQ(buf, "12:30");
  // Works on the text the failed date attempt left behind, with no fresh copy.
  // ParseDateTimeFieldWithFormats differs: on failure it overwrites the text with a default value.
  EXPECT_TRUE(ParseCanonicalDateTimeField(buf, sizeof buf, dtTime));

  std::strcpy(buf, "anything");
  EXPECT_TRUE(ParseCanonicalDateTimeField(buf, sizeof buf, dtString));
  EXPECT_STREQ(buf, "anything");

  // Too small for the value: refused, nothing written past the buffer.
  std::strcpy(buf, "1-1-1");
  // "1-1-1" is a valid date and fits in 6 bytes with its terminating zero, but a timestamp takes
  // 8, so the refusal comes from the size.
  EXPECT_FALSE(ParseCanonicalDateTimeField(buf, 6, dtTimestamp));
  EXPECT_STREQ(buf, "1-1-1");
  // A text without its terminating zero is read only within the buffer.
  std::memset(buf, '1', sizeof buf);
  // The size given is 8 while the array holds 32 bytes of '1', so there is no zero to find inside
  // the limit.
  EXPECT_FALSE(ParseCanonicalDateTimeField(buf, 8, dtDate));
}

TEST(CanonicalText, DateTimesRoundTripAndRandomTextsFailCleanly) {
  // The fixed seed makes a failing iteration repeatable.
  std::mt19937_64 rng(5);
  for (int iter = 0; iter < 3000; ++iter) {
    // Every stamp whose text keeps its milliseconds (seconds not 0) reads back.
    TTimeStamp stamp{static_cast<std::int32_t>(1 + rng() % kMaxDayNumber),
                     static_cast<std::int32_t>(rng() % kMSecsPerDay)};
    // The text drops seconds and milliseconds together when the seconds are 0, so leftover
    // milliseconds could not read back. For example 47100250 is 13:05:00.250 and is cut to
    // 47100000.
    if (stamp.Time / 1000 % 60 == 0)
      stamp.Time -= stamp.Time % 1000;
    TDateTime v = TimeStampToDateTime(stamp);
    bool h24 = rng() % 2;
    std::string text = FormatCanonicalDateTime(v, h24);
    ASSERT_EQ(ParseCanonicalDateTime(text), v) << text;
    TTimeStamp back;
    // Compares the integer day and milliseconds as well, which does not depend on how a double
    // represents the time.
    ASSERT_TRUE(TryParseCanonicalTimeStamp(text, back));
    ASSERT_EQ(back.Date, stamp.Date);
    ASSERT_EQ(back.Time, stamp.Time);

    // Random texts: a value or the conversion error, nothing else.
    const std::string chars = "0123456789-: .APMapm/x";
    std::string junk;
    for (std::size_t n = rng() % 20; n > 0; --n)
      junk.push_back(chars[rng() % chars.size()]);
    TFormatSettings fs;
    // The unary plus turns each lambda into a plain function pointer. Lambdas have distinct types,
    // and the braced list needs a single one.
    for (auto parse :
         {+[](const std::string&t, const TFormatSettings&) { ParseCanonicalDate(t); },
          +[](const std::string&t, const TFormatSettings&) { ParseCanonicalTime(t); },
          +[](const std::string&t, const TFormatSettings&) { ParseCanonicalDateTime(t); },
          +[](const std::string&t, const TFormatSettings&f) { ParseDateWithFormat(t, "m/d/yy", f); },
          +[](const std::string&t, const TFormatSettings&) { ParseTimeWithFormat(t, "h:nn:ss.zzz am/pm"); },
          +[](const std::string&t, const TFormatSettings&f) {
            ParseDateTimeWithFormat(t, "yyyy-mm-dd", "hh:mm", f);
          }}) {
      // Results are ignored because junk may happen to be valid. An exception of another type is
      // not caught and fails the test.
      try {
        parse(junk, fs);
      } catch (const EConvertError&) {
      }
    }
  }
}

}  // namespace
}  // namespace kestro
