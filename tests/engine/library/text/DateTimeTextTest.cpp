// Calendar arithmetic of both date epochs, the date pattern language and the
// reading of dates and times under a settings object.
#include "engine/library/text/DateTimeText.h"
#include "tests/engine/library/text/CalendarValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestro {
namespace {

using test::Date;
using test::Day;
using test::Time;

// Settings whose today is fixed.
TFormatSettings At(int y, int m, int d) {
  TFormatSettings fs;
  TDateTime today = Date(y, m, d);
  // The lambda keeps its own copy of the date, so the settings can be returned and copied. The
  // half day makes now noon, so code that needs only the date has a fraction to drop.
  fs.Now = [today] { return today + 0.5; };
  return fs;
}

// Two counts of days are in play. Day numbers start at 1 for 1 January of year 1, while a
// TDateTime is 0.0 on 30 December 1899. They differ by kDateDelta, so year 1 begins at 1 - 693594
// = -693593.
TEST(Calendar, BothEpochs) {
  std::int32_t n;
  ASSERT_TRUE(TryEncodeDayNumber(1, 1, 1, n));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(TryEncodeDayNumber(1899, 12, 30, n));
  EXPECT_EQ(n, 693594);
  EXPECT_EQ(n, kDateDelta);
  ASSERT_TRUE(TryEncodeDayNumber(9999, 12, 31, n));
  EXPECT_EQ(n, kMaxDayNumber);
  EXPECT_EQ(Date(1899, 12, 30), 0.0);
  EXPECT_EQ(Date(2000, 1, 1), 36526.0);
  EXPECT_EQ(Date(1, 1, 1), -693593.0);

  EXPECT_FALSE(TryEncodeDayNumber(0, 1, 1, n));
  EXPECT_FALSE(TryEncodeDayNumber(10000, 1, 1, n));
  EXPECT_FALSE(TryEncodeDayNumber(2023, 2, 29, n));
  EXPECT_TRUE(TryEncodeDayNumber(2024, 2, 29, n));
  EXPECT_FALSE(TryEncodeDayNumber(1900, 2, 29, n));
  EXPECT_TRUE(TryEncodeDayNumber(2000, 2, 29, n));
  EXPECT_FALSE(TryEncodeDayNumber(2024, 13, 1, n));
  EXPECT_FALSE(TryEncodeDayNumber(2024, 4, 31, n));
}

TEST(Calendar, EveryDayNumberRoundTrips) {
  // Day 0 of January stands before the first date, so that day number 1 passes the successor check
  // like the others.
  int prevY = 1, prevM = 1, prevD = 0;
  for (std::int32_t n = 1; n <= kMaxDayNumber; ++n) {
    int y, m, d;
    ASSERT_TRUE(TryDecodeDayNumber(n, y, m, d)) << n;
    std::int32_t back;
    ASSERT_TRUE(TryEncodeDayNumber(y, m, d, back));
    ASSERT_EQ(back, n);
    // Consecutive days: the next day of the same month, or the first of the next.
    bool next = (y == prevY && m == prevM && d == prevD + 1) ||
                (d == 1 && ((y == prevY && m == prevM + 1) || (y == prevY + 1 && m == 1 && prevM == 12)));
    // The round trip alone would pass if encoder and decoder shared the same mistake. Requiring
    // each date to follow the one before it pins the whole calendar to its first day.
    ASSERT_TRUE(next) << y << "-" << m << "-" << d;
    prevY = y, prevM = m, prevD = d;
  }
  int y, m, d;
  EXPECT_FALSE(TryDecodeDayNumber(0, y, m, d));
  EXPECT_FALSE(TryDecodeDayNumber(kMaxDayNumber + 1, y, m, d));
}

TEST(Calendar, TimeStampsAndStoredForms) {
  TDateTime v = Date(2024, 2, 29) + Time(13, 5, 7, 5);
  TTimeStamp s = DateTimeToTimeStamp(v);
  std::int32_t day;
  ASSERT_TRUE(TryEncodeDayNumber(2024, 2, 29, day));
  EXPECT_EQ(s.Date, day);
  EXPECT_EQ(s.Time, ((13 * 60 + 5) * 60 + 7) * 1000 + 5);
  EXPECT_EQ(DateTimeToStoredTimestamp(v), static_cast<double>(day) * 86400000.0 + s.Time);
  EXPECT_EQ(StoredTimestampToDateTime(DateTimeToStoredTimestamp(v)), v);

  // Before 1899 the fraction still counts forward: -1.25 is 29 Dec 1899 06:00.
  s = DateTimeToTimeStamp(-1.25);
  // The whole part -1 picks the day before the epoch, and the size of the fraction, 0.25, is added
  // as six hours. Reading -1.25 as a plain sum would give 18:00 on 28 December instead.
  EXPECT_EQ(s.Date, kDateDelta - 1);
  EXPECT_EQ(s.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(s), -1.25);
  int h, n, sec, ms;
  DecodeTime(-1.25, h, n, sec, ms);
  EXPECT_EQ(h, 6);

  // A time that rounds up to midnight moves to the next day.
  s = DateTimeToTimeStamp(Date(2020, 1, 1) + 0.9999999999);
  ASSERT_TRUE(TryEncodeDayNumber(2020, 1, 2, day));
  EXPECT_EQ(s.Date, day);
  EXPECT_EQ(s.Time, 0);

  EXPECT_EQ(DayOfWeek(Date(2024, 2, 29)), 5);   // Thursday
  EXPECT_EQ(DayOfWeek(Date(1, 1, 1)), 2);       // Monday
  EXPECT_EQ(DayOfWeek(Date(1899, 12, 30)), 7);  // Saturday
}

TEST(Calendar, RaisingEncodersAndTheStoredTimestamp) {
  EXPECT_EQ(EncodeDate(2024, 2, 29), Date(2024, 2, 29));
  EXPECT_EQ(EncodeTime(23, 59, 59, 999), Time(23, 59, 59, 999));
  try {
    EncodeDate(2023, 2, 29);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to date encode");
  }
  try {
    EncodeTime(24, 0, 0, 0);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Invalid argument to time encode");
  }
  int y = -1, m = -1, d = -1;
  DecodeDate(Date(1, 1, 1) - 1, y, m, d);
  EXPECT_EQ(y + m + d, 0) << "outside the calendar: all zero";
  DecodeDate(Date(2024, 2, 29) + 0.75, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);

  // Milliseconds round to the nearest; a stamp beyond the range is empty.
  TTimeStamp s = MSecsToTimeStamp(static_cast<double>(Day(2024, 2, 29)) * 86400000.0 + 1.6);
  EXPECT_EQ(s.Date, Day(2024, 2, 29));
  EXPECT_EQ(s.Time, 2);
  EXPECT_EQ(TimeStampToMSecs(s), static_cast<double>(Day(2024, 2, 29)) * 86400000.0 + 2);
  s = MSecsToTimeStamp(-1.0);  // before day 0: the day before, at the last millisecond
  // Day and time are split by rounding down, not toward zero, which keeps the time of day
  // nonnegative: -1 is day -1 times 86400000 plus 86399999.
  EXPECT_EQ(s.Date, -1);
  EXPECT_EQ(s.Time, 86399999);
  // 1e16 milliseconds are about 115.7 million days. That would still fit a 32-bit day, so the
  // accepted range is narrower than the integer type. NaN and infinity get the same empty stamp.
  for (double bad : {1e16, -1e16, std::nan(""), std::numeric_limits<double>::infinity()}) {
    s = MSecsToTimeStamp(bad);
    EXPECT_EQ(s.Date, 0) << bad;
    EXPECT_EQ(s.Time, 0) << bad;
  }
}

TEST(DatePatterns, FormatDateTime) {
  TFormatSettings fs;
  const TDateTime v = Date(2005, 3, 4) + Time(13, 5, 7, 45);
  struct Case {
    const char* format;
    const char* text;
  };
  // An m or mm right after an hour means minutes, so h:m gives 13:5 while ddd mm gives the month
  // 03. A 12-hour marker later in the pattern changes the hour before it: hh becomes 01 when ampm
  // follows. The am/pm and a/p markers come out in the letter case of the pattern, while ampm
  // takes the settings' strings. z is the plain number of milliseconds, so s.z turns 7.045 seconds
  // into 7.45. Quoted text and unknown characters pass through.
  const Case cases[] = {
      {"dd mmm yy", "04 Mar 05"},
      {"yyyy-mm-dd", "2005-03-04"},
      {"d/m/yyyy", "4-3-2005"},  // "/" is the settings' date separator
      {"hh:nn:ss ampm", "01:05:07 PM"},
      {"hh:nn:ss", "13:05:07"},
      {"h:m", "13:5"},
      {"hh:mm", "13:05"},
      {"h:m am/pm", "1:5 pm"},
      {"h AM/PM", "1 PM"},
      {"h a/p", "1 p"},
      {"hh:nn:ss.zzz", "13:05:07.045"},
      {"s.z", "7.45"},
      {"dddd, mmmm d, yyyy", "Friday, March 4, 2005"},
      {"ddd mm", "Fri 03"},
      {"'mm' \"dd\" mm", "mm dd 03"},
      {"ddddd", "2005-03-04"},
      {"dddddd", "Friday, March 04, 2005"},
      {"t", "13:05"},
      {"tt", "13:05:07"},
      {"c", "2005-03-04 13:05:07"},
      {"yy", "05"},
      {"Y", "05"},
      {"[x]", "[x]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDateTime(c.format, v, fs), c.text) << c.format;
  // The c pattern leaves out the time when it is exactly midnight.
  EXPECT_EQ(FormatDateTime("c", Date(2005, 3, 4), fs), "2005-03-04");
  EXPECT_EQ(FormatDateTime("hh ampm", Time(0, 30, 0, 0), fs), "12 AM");
  EXPECT_EQ(FormatDateTime("h ampm", Time(12, 0, 0, 0), fs), "12 PM");

  TFormatSettings us;
  us.DateSeparator = '/';
  us.TimeAMString = "a.m.";
  us.TimePMString = "p.m.";
  us.ShortMonthNames[2] = "mrt";
  EXPECT_EQ(FormatDateTime("m/d/yy h:nn ampm", v, us), "3/4/05 1:05 p.m.");
  EXPECT_EQ(FormatDateTime("dd mmm", v, us), "04 mrt");

  // The text starts filled to show that a failed call clears it. The date tried is one day before
  // the calendar begins.
  std::string out = "x";
  EXPECT_FALSE(TryFormatDateTime(out, "yyyy", Date(1, 1, 1) - 1, fs));
  EXPECT_TRUE(out.empty());
  EXPECT_THROW(FormatDateTime("yyyy", 5e6, fs), EConvertError);
}

TEST(DatePatterns, SettingsFormatsDoNotRecurseForever) {
  TFormatSettings fs;
  fs.ShortDateFormat = "ddddd c";  // names itself
  std::string out;
  // c expands to the short date format, which contains ddddd and c again. What is checked is that
  // the call returns with true, not the text it builds.
  EXPECT_TRUE(TryFormatDateTime(out, "c", Date(2000, 1, 1), fs));
}

TEST(DateReading, ShortDateOrderAndWindow) {
  TFormatSettings us = At(2026, 6, 1);
  us.ShortDateFormat = "M/d/yyyy";
  us.DateSeparator = '/';
  TFormatSettings de = At(2026, 6, 1);
  de.ShortDateFormat = "dd.MM.yyyy";
  de.DateSeparator = '.';
  TFormatSettings iso = At(2026, 6, 1);  // locale 0: yyyy-mm-dd

  struct Case {
    const TFormatSettings* fs;
    const char* text;
    int y, m, d;
  };
  // A year of two digits falls in the hundred years that start 50 before today's: from 2026 that
  // is 1976 to 2075, so 76 is 1976 and 75 is 2075. A date without a year takes today's.
  const Case good[] = {
      {&us, "3/4/2005", 2005, 3, 4},    {&us, " 3/4/05 ", 2005, 3, 4}, {&us, "3/4/76", 1976, 3, 4},
      {&us, "3/4/75", 2075, 3, 4},      {&us, "3/4", 2026, 3, 4},      {&de, "04.03.2005", 2005, 3, 4},
      {&iso, "2005-03-04", 2005, 3, 4}, {&iso, "05-3-4", 2005, 3, 4},
  };
  for (const Case& c : good) {
    TDateTime v;
    ASSERT_TRUE(TryStrToDate(c.text, v, *c.fs)) << c.text;
    EXPECT_EQ(v, Date(c.y, c.m, c.d)) << c.text;
  }
  // The whole text has to fit the settings: a single number, a trailing separator, leftover
  // characters or another separator make it fail, as does a day the month does not have.
  for (const char* bad : {"", "3", "3/4/", "2/30/2005", "3-4-2005", "3/4/2005x", "a/b/c"}) {
    TDateTime v;
    EXPECT_FALSE(TryStrToDate(bad, v, us)) << bad;
  }
  try {
    StrToDate("31/31/31", us);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31/31/31' is not a valid date");
  }
}

TEST(DateReading, TimesAndDateTimes) {
  TFormatSettings fs = At(2026, 6, 1);
  struct Case {
    const char* text;
    int h, n, s, ms;
  };
  const Case good[] = {
      {"13:05", 13, 5, 0, 0},          {"1:05 PM", 13, 5, 0, 0}, {"12:30 am", 0, 30, 0, 0}, {"AM 12:30", 0, 30, 0, 0},
      {"13:05:07.250", 13, 5, 7, 250}, {"10", 10, 0, 0, 0},      {"10 PM", 22, 0, 0, 0},
  };
  for (const Case& c : good) {
    TDateTime v;
    ASSERT_TRUE(TryStrToTime(c.text, v, fs)) << c.text;
    EXPECT_EQ(v, Time(c.h, c.n, c.s, c.ms)) << c.text;
  }
  // A marker limits the hour to 1 through 12, so 13 PM and 0 AM fail. The comma in 1:2:3,5 fails
  // because these settings use a point.
  for (const char* bad : {"", "24:00", "13:60", "13 PM", "0 AM", "1:2:3.1000", "1:x", "1:05 XM", "1:2:3,5"}) {
    TDateTime v;
    EXPECT_FALSE(TryStrToTime(bad, v, fs)) << bad;
  }
  TFormatSettings comma = fs;  // milliseconds also follow the decimal separator
  comma.DecimalSeparator = ',';
  TDateTime ms;
  ASSERT_TRUE(TryStrToTime("13:05:07,250", ms, comma));
  EXPECT_EQ(ms, Time(13, 5, 7, 250));
  TDateTime v;
  ASSERT_TRUE(TryStrToDateTime("2005-03-04 13:05:07", v, fs));
  EXPECT_EQ(v, Date(2005, 3, 4) + Time(13, 5, 7, 0));
  ASSERT_TRUE(TryStrToDateTime("2005-03-04", v, fs));
  EXPECT_EQ(v, Date(2005, 3, 4));
  ASSERT_TRUE(TryStrToDateTime("13:05", v, fs));
  EXPECT_EQ(v, Time(13, 5, 0, 0));
  EXPECT_FALSE(TryStrToDateTime("2005-03-04 99:00", v, fs));
  EXPECT_THROW(StrToDateTime("x", fs), EConvertError);
  EXPECT_THROW(StrToTime("x", fs), EConvertError);
  // Long times of a 12-hour locale read back what they wrote.
  TFormatSettings us = fs;
  us.LongTimeFormat = "h:mm:ss AMPM";
  ASSERT_TRUE(TryStrToTime(TimeToStr(Time(23, 59, 58, 0), us), v, us));
  EXPECT_EQ(v, Time(23, 59, 58, 0));
}

TEST(DateReading, TwoDigitYearWindowFollowsToday) {
  EXPECT_EQ(ExpandTwoDigitYear(76, At(2026, 1, 1)), 1976);
  EXPECT_EQ(ExpandTwoDigitYear(75, At(2026, 1, 1)), 2075);
  EXPECT_EQ(ExpandTwoDigitYear(0, At(2026, 1, 1)), 2000);
  // In 2050 the window is exactly 2000 to 2099, so both of its ends are tested.
  EXPECT_EQ(ExpandTwoDigitYear(99, At(2050, 1, 1)), 2099);
  EXPECT_EQ(ExpandTwoDigitYear(0, At(2050, 1, 1)), 2000);
  EXPECT_EQ(CurrentYear(At(1999, 12, 31)), 1999);
  EXPECT_GE(CurrentYear(TFormatSettings{}), 2024) << "system clock";
}

}  // namespace
}  // namespace kestro
