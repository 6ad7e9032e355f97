// Calendar arithmetic, the date-time pattern language and the reading of
// dates and times under a TFormatSettings.
#include "engine/library/text/DateTimeText.h"

#include <cmath>
#include <cstdlib>

namespace kestro {

namespace {

// Converts between calendar fields, day numbers, TDateTime values and text. Day numbers are the
// common ground: encoding and decoding work on them, and TTimeStamp pairs one with the
// milliseconds of its day. Formatting splits a value into parts once, then walks the pattern,
// recursing where a token stands for a format from the settings. Reading uses small scanners that
// share a position in the text; the Try functions on top also demand that nothing but blanks is
// left over. Separators, names and the current date come from the TFormatSettings passed in.
constexpr int kDaysBeforeMonth[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                         {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Ignores case for ASCII letters only. An empty prefix matches nothing, so an empty AM or PM
// string in the settings cannot match everywhere. Testing the position first keeps the unsigned
// subtraction from wrapping.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
  if (prefix.empty() || at > s.size() || s.size() - at < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Upper(s[at + i]) != Upper(prefix[i]))
      return false;
  return true;
}

// The width is a minimum: longer numbers are written whole.
void AppendPadded(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width)
    out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month < 1 || month > 12)
    return 0;
  const int* table = kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  // The thirteenth entry, the length of the year, lets December work like the other months: 365 -
  // 334 = 31.
  return table[month] - table[month - 1];
}

bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  int y = year - 1;
  // Days of the full years before this one, with their leap days, then the days before the month,
  // then the day. For 1 March 2024: 738395 + 505 - 20 + 5 + 60 + 1 = 738946.
  dayNumber = y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month - 1] + day;
  return true;
}

bool TryDecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < 1 || dayNumber > kMaxDayNumber)
    return false;
  // Counting from zero lets the divisions peel off cycles of 400, 100, 4 and 1 years. Day 738946
  // gives 738945: five 400-year cycles leave 8460, no century, five 4-year cycles leave 1155,
  // three years leave 60. That is year 2000 + 20 + 3 + 1 = 2024, and day index 60 of a leap year
  // is 1 March.
  int t = dayNumber - 1;
  int y400 = t / 146097;
  t %= 146097;
  int y100 = t / 36524;
  if (y100 == 4)
    y100 = 3;  // the last day of a 400-year cycle
  t -= y100 * 36524;
  int y4 = t / 1461;
  t %= 1461;
  int y1 = t / 365;
  if (y1 == 4)
    y1 = 3;  // the last day of a leap cycle
  t -= y1 * 365;
  year = y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1;
  const int* table = kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0];
  month = 1;
  // Ends by December at the latest, because the remainder is below the year's length in the last
  // entry.
  while (t >= table[month])
    ++month;
  day = t - table[month - 1] + 1;
  return true;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
  std::int32_t n;
  if (!TryEncodeDayNumber(year, month, day, n))
    return false;
  value = n - kDateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime value;
  if (!TryEncodeDate(year, month, day, value))
    throw EConvertError("Invalid argument to date encode");
  return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime value;
  if (!TryEncodeTime(hour, minute, second, msec, value))
    throw EConvertError("Invalid argument to time encode");
  return value;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  // The largest accepted time, 23:59:59.999, is 86,399,999 ms, which fits an int. Neither 24:00
  // nor a leap second is accepted.
  value = TimeMsToDateTime(((hour * 60 + minute) * 60 + second) * 1000 + msec);
  return true;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  // Beyond the calendar's range there is nothing to split; day 0 is invalid.
  if (!(std::fabs(value) < 4.0e6))
    return stamp;
  long double v = value;
  if (v >= 0) {
    // Rounding the whole value rather than its fraction lets a time that rounds up to midnight
    // carry into the next day.
    long long total = std::llround(v * kMSecsPerDay);
    stamp.Date = static_cast<std::int32_t>(total / kMSecsPerDay) + kDateDelta;
    stamp.Time = static_cast<std::int32_t>(total % kMSecsPerDay);
  } else {
    // Below zero the fraction still counts forward from the start of the day named by the integer
    // part: -1.25 is day -1 at 06:00, not day -2 at 18:00.
    long double day = std::trunc(v);
    long long ms = std::llround((day - v) * kMSecsPerDay);
    // The fraction rounded up to a full day. The next value away from zero is the earlier day, so
    // the carry subtracts one, and the time becomes 0.
    if (ms >= kMSecsPerDay) {
      ms -= kMSecsPerDay;
      day -= 1;
    }
    stamp.Date = static_cast<std::int32_t>(day) + kDateDelta;
    stamp.Time = static_cast<std::int32_t>(ms);
  }
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  double day = static_cast<double>(stamp.Date - kDateDelta);
  double time = TimeMsToDateTime(stamp.Time);
  // Mirrors the split in DateTimeToTimeStamp: for a negative day the time is subtracted, so day -1
  // at 06:00 becomes -1.25.
  return day >= 0 ? day + time : day - time;
}

TDateTime DayNumberToDateTime(std::int32_t dayNumber) { return static_cast<double>(dayNumber - kDateDelta); }

TDateTime TimeMsToDateTime(std::int32_t msec) { return static_cast<double>(msec) / kMSecsPerDay; }

// The day is converted to double before multiplying, as the product is far beyond 32 bits.
double TimeStampToMSecs(const TTimeStamp& stamp) { return static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time; }

TTimeStamp MSecsToTimeStamp(double msecs) {
  TTimeStamp stamp;
  // The bound keeps the day within 32 bits and also turns away NaN; such input returns the stamp
  // as constructed.
  if (std::fabs(msecs) < 1.0e15) {
    long long total = std::llround(msecs);
    long long day = total / kMSecsPerDay;
    long long ms = total % kMSecsPerDay;
    // Division truncates towards zero, but the time of day must not be negative: -1 ms becomes day
    // -1 with 86,399,999 ms.
    if (ms < 0) {
      ms += kMSecsPerDay;
      --day;
    }
    stamp.Date = static_cast<std::int32_t>(day);
    stamp.Time = static_cast<std::int32_t>(ms);
  }
  return stamp;
}

// The stored form is one running count of milliseconds, so it grows with time on both sides of
// TDateTime zero, where TDateTime's own fraction changes direction.
double DateTimeToStoredTimestamp(TDateTime value) { return TimeStampToMSecs(DateTimeToTimeStamp(value)); }

TDateTime StoredTimestampToDateTime(double stored) { return TimeStampToDateTime(MSecsToTimeStamp(stored)); }

bool TryDecodeDate(TDateTime value, int& year, int& month, int& day) {
  return TryDecodeDayNumber(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  // The decoder leaves its outputs alone on failure, so they are cleared here; a zero month or day
  // marks an invalid date.
  if (!TryDecodeDate(value, year, month, day))
    year = month = day = 0;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int t = DateTimeToTimeStamp(value).Time;
  msec = t % 1000;
  t /= 1000;
  second = t % 60;
  t /= 60;
  minute = t % 60;
  hour = t / 60;
}

int DayOfWeek(TDateTime value) {
  int n = DateTimeToTimeStamp(value).Date;  // day 1 was a Monday
  // Numbers Sunday as 1 and Saturday as 7: day 1 gives 2, Monday, and day 7 gives 1. Adding 7
  // keeps the remainder from going negative for days before day 1.
  return ((n % 7) + 7) % 7 + 1;
}

// ---- formatting ----

namespace {

struct TDateParts {
  int Year, Month, Day, DayOfWeek;
  int Hour, Minute, Second, MSec;
  bool HasTime;
};

// Whether an am/pm marker follows position From (outside quotes).
bool AmPmFollows(std::string_view f, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") || StartsWithNoCase(f, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// Counts repeats regardless of case, so "Dd" is a run of two. The index must lie inside the
// pattern.
std::size_t RunLength(std::string_view f, std::size_t i) {
  char c = Upper(f[i]);
  std::size_t j = i;
  while (j < f.size() && Upper(f[j]) == c)
    ++j;
  return j - i;
}

// Each case appends its text and advances by the characters it consumed; a run longer than the
// longest token is split, so seven d's give the long date and then the day. The last letter is
// tracked separately for each nested format.
void FormatParts(std::string& out, std::string_view f, const TDateParts& p, const TFormatSettings& fs, int depth) {
  if (depth > 2)
    return;  // a settings format naming itself
  char lastToken = 0;
  for (std::size_t i = 0; i < f.size();) {
    char c = f[i];
    char u = Upper(c);
    std::size_t run = RunLength(f, i);
    switch (u) {
      case '"':
      case '\'': {
        std::size_t close = f.find(c, i + 1);
        // An unclosed quote takes the rest of the pattern literally.
        if (close == std::string_view::npos)
          close = f.size();
        out.append(f.substr(i + 1, close - i - 1));
        i = close + 1;
        // Skips the token update below, so quoted text between an hour and an m still leaves the m
        // meaning minutes.
        continue;
      }
      case 'C':
        FormatParts(out, fs.ShortDateFormat, p, fs, depth + 1);
        if (p.HasTime) {
          out.push_back(' ');
          FormatParts(out, fs.LongTimeFormat, p, fs, depth + 1);
        }
        i += 1;
        break;
      case 'D': {
        std::size_t n = run > 6 ? 6 : run;
        if (n == 1)
          out += std::to_string(p.Day);
        else if (n == 2)
          AppendPadded(out, p.Day, 2);
        else if (n == 3)
          out += fs.ShortDayNames[static_cast<std::size_t>(p.DayOfWeek - 1)];
        else if (n == 4)
          out += fs.LongDayNames[static_cast<std::size_t>(p.DayOfWeek - 1)];
        else if (n == 5)
          FormatParts(out, fs.ShortDateFormat, p, fs, depth + 1);
        else
          FormatParts(out, fs.LongDateFormat, p, fs, depth + 1);
        i += n;
        break;
      }
      case 'M': {
        std::size_t n = run > 4 ? 4 : run;
        // An m or mm means minutes when the last letter token was an hour. Separators do not count
        // as tokens, so "hh:mm" shows minutes while "mm/dd" shows the month; mmm and mmmm are
        // month names in either place.
        if (lastToken == 'H' && n <= 2) {
          if (n == 1)
            out += std::to_string(p.Minute);
          else
            AppendPadded(out, p.Minute, 2);
        } else if (n == 1) {
          out += std::to_string(p.Month);
        } else if (n == 2) {
          AppendPadded(out, p.Month, 2);
        } else if (n == 3) {
          out += fs.ShortMonthNames[static_cast<std::size_t>(p.Month - 1)];
        } else {
          out += fs.LongMonthNames[static_cast<std::size_t>(p.Month - 1)];
        }
        i += n;
        break;
      }
      case 'Y':
        // One or two letters give the year within its century, 2024 as 24; three or four give at
        // least four digits, so year 5 is 0005.
        if (run <= 2)
          AppendPadded(out, p.Year % 100, 2);
        else
          AppendPadded(out, p.Year, 4);
        i += run > 4 ? 4 : run;
        break;
      case 'H': {
        std::size_t n = run > 2 ? 2 : run;
        int hour = p.Hour;
        // The 12-hour clock applies only if a marker comes later in this same pattern: hour 0 then
        // shows as 12 and 13 as 1.
        if (AmPmFollows(f, i + n)) {
          hour %= 12;
          if (hour == 0)
            hour = 12;
        }
        if (n == 1)
          out += std::to_string(hour);
        else
          AppendPadded(out, hour, 2);
        i += n;
        break;
      }
      case 'N': {
        std::size_t n = run > 2 ? 2 : run;
        if (n == 1)
          out += std::to_string(p.Minute);
        else
          AppendPadded(out, p.Minute, 2);
        i += n;
        break;
      }
      case 'S': {
        std::size_t n = run > 2 ? 2 : run;
        if (n == 1)
          out += std::to_string(p.Second);
        else
          AppendPadded(out, p.Second, 2);
        i += n;
        break;
      }
      case 'Z': {
        std::size_t n = run > 3 ? 3 : run;
        if (n == 1)
          out += std::to_string(p.MSec);
        else
          AppendPadded(out, p.MSec, 3);
        i += n;
        break;
      }
      case 'T':
        FormatParts(out, run >= 2 ? fs.LongTimeFormat : fs.ShortTimeFormat, p, fs, depth + 1);
        i += run >= 2 ? 2 : 1;
        break;
      case 'A': {
        bool pm = p.Hour >= 12;
        if (StartsWithNoCase(f, i, "am/pm")) {
          // Copied from the pattern to keep its letter case: "AM/PM" gives PM and "am/pm" gives
          // pm. Only the ampm token takes its text from the settings.
          out.append(f.substr(pm ? i + 3 : i, 2));
          i += 5;
        } else if (StartsWithNoCase(f, i, "a/p")) {
          out.push_back(f[pm ? i + 2 : i]);
          i += 3;
        } else if (StartsWithNoCase(f, i, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i += 4;
        } else {
          out.push_back(c);
          i += 1;
        }
        break;
      }
      case '/':
        out.push_back(fs.DateSeparator);
        i += 1;
        break;
      case ':':
        out.push_back(fs.TimeSeparator);
        i += 1;
        break;
      default:
        out.push_back(c);
        i += 1;
        break;
    }
    if (u >= 'A' && u <= 'Z')
      lastToken = u;
  }
}

}  // namespace

bool TryFormatDateTime(std::string& out, std::string_view format, TDateTime value, const TFormatSettings& fs) {
  out.clear();
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  TDateParts p{};
  // On a date outside the calendar the output is left empty. Returning here also protects the name
  // lookups, which index by month and weekday without a check.
  if (!TryDecodeDayNumber(stamp.Date, p.Year, p.Month, p.Day))
    return false;
  p.DayOfWeek = ((stamp.Date % 7) + 7) % 7 + 1;
  int t = stamp.Time;
  // Lets the c token leave out the time at exactly midnight.
  p.HasTime = t != 0;
  p.MSec = t % 1000;
  p.Second = t / 1000 % 60;
  p.Minute = t / 60000 % 60;
  p.Hour = t / 3600000;
  FormatParts(out, format.empty() ? std::string_view("c") : format, p, fs, 0);
  return true;
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
  std::string out;
  if (!TryFormatDateTime(out, format, value, fs))
    RaiseConvertError("'%s' is not a valid date and time", std::to_string(value));
  return out;
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("ddddd", value, fs); }
std::string TimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("tt", value, fs); }
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("c", value, fs); }

// ---- reading ----

int CurrentYear(const TFormatSettings& fs) {
  int y, m, d;
  if (!TryDecodeDate(fs.CurrentDateTime(), y, m, d))
    return 1;
  return y;
}

int ExpandTwoDigitYear(int year, const TFormatSettings& fs) {
  // The pivot is the first year of a 100-year span. With current year 2024 and a window of 50 it
  // is 1974: 80 becomes 1980, while 30 becomes 1930, falls before the pivot and moves to 2030. A
  // window of 0 keeps the current century.
  int pivot = CurrentYear(fs) - fs.TwoDigitYearCenturyWindow;
  year += pivot / 100 * 100;
  if (fs.TwoDigitYearCenturyWindow > 0 && year < pivot)
    year += 100;
  return year;
}

namespace {

void SkipBlanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
    ++pos;
}

// Reads up to 9 decimal digits; Length tells how many there were.
bool ScanNumber(std::string_view s, std::size_t& pos, int& value, int& length) {
  std::size_t i = pos;
  value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - pos < 9) {
    value = value * 10 + (s[i] - '0');
    ++i;
  }
  // A tenth digit rejects the number instead of splitting it; nine digits cannot overflow an int.
  // The position is unchanged on failure.
  if (i < s.size() && s[i] >= '0' && s[i] <= '9')
    return false;
  length = static_cast<int>(i - pos);
  if (length == 0)
    return false;
  pos = i;
  return true;
}

bool ScanChar(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

enum class TDateOrder { MDY, DMY, YMD };

// The first d, m or y in the short date format decides the order of all the fields. A format with
// none of them reads as month first.
TDateOrder ShortDateOrder(std::string_view f) {
  for (char c : f) {
    switch (Upper(c)) {
      case 'D':
        return TDateOrder::DMY;
      case 'M':
        return TDateOrder::MDY;
      case 'Y':
        return TDateOrder::YMD;
      default:
        break;
    }
  }
  return TDateOrder::MDY;
}

bool ScanDate(std::string_view s, std::size_t& pos, TDateTime& value, const TFormatSettings& fs) {
  // Scans on a copy, so a failed attempt leaves the caller's position where it was and another
  // reading can start there.
  std::size_t p = pos;
  SkipBlanks(s, p);
  int n1, n2, n3 = 0, l1, l2, l3 = 0;
  if (!ScanNumber(s, p, n1, l1) || !ScanChar(s, p, fs.DateSeparator) || !ScanNumber(s, p, n2, l2))
    return false;
  bool three = false;
  if (ScanChar(s, p, fs.DateSeparator)) {
    if (!ScanNumber(s, p, n3, l3))
      return false;
    three = true;
  }
  int y, m, d, yearLength;
  TDateOrder order = ShortDateOrder(fs.ShortDateFormat);
  // Two numbers are a day and month of the current year; only a day-first format puts the day
  // first. The length of 4 stops that year from being expanded again.
  if (!three) {
    y = CurrentYear(fs);
    yearLength = 4;
    if (order == TDateOrder::DMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  } else if (order == TDateOrder::MDY) {
    m = n1, d = n2, y = n3, yearLength = l3;
  } else if (order == TDateOrder::DMY) {
    d = n1, m = n2, y = n3, yearLength = l3;
  } else {
    y = n1, m = n2, d = n3, yearLength = l1;
  }
  // The number of digits typed decides, not the value: 05 is expanded, whereas 0005 stays year 5.
  if (yearLength <= 2)
    y = ExpandTwoDigitYear(y, fs);
  if (!TryEncodeDate(y, m, d, value))
    return false;
  pos = p;
  return true;
}

// An AM or PM marker at Pos: 1 morning, 2 afternoon, 0 none.
int ScanAmPm(std::string_view s, std::size_t& pos, const TFormatSettings& fs) {
  // The settings' own markers are tried before the English ones, and both are accepted in any
  // ASCII letter case.
  const std::string_view am[] = {fs.TimeAMString, "AM"};
  const std::string_view pm[] = {fs.TimePMString, "PM"};
  for (std::string_view m : am)
    if (StartsWithNoCase(s, pos, m)) {
      pos += m.size();
      return 1;
    }
  for (std::string_view m : pm)
    if (StartsWithNoCase(s, pos, m)) {
      pos += m.size();
      return 2;
    }
  return 0;
}

// Only the hour is required, and a half-day marker may come before or after the time, so "5 PM"
// and "PM 5:30" both read. As in ScanDate, the position moves only on success.
bool ScanTime(std::string_view s, std::size_t& pos, TDateTime& value, const TFormatSettings& fs) {
  std::size_t p = pos;
  SkipBlanks(s, p);
  int half = ScanAmPm(s, p, fs);
  if (half)
    SkipBlanks(s, p);
  int hour, minute = 0, second = 0, msec = 0, len;
  if (!ScanNumber(s, p, hour, len))
    return false;
  if (ScanChar(s, p, fs.TimeSeparator)) {
    if (!ScanNumber(s, p, minute, len))
      return false;
    if (ScanChar(s, p, fs.TimeSeparator)) {
      if (!ScanNumber(s, p, second, len))
        return false;
      if ((ScanChar(s, p, '.') || ScanChar(s, p, fs.DecimalSeparator)) && !ScanNumber(s, p, msec, len))
        return false;
    }
  }
  SkipBlanks(s, p);
  if (!half)
    half = ScanAmPm(s, p, fs);
  if (half) {
    // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 5 PM becomes 17;
    // "13 PM" is refused.
    if (hour < 1 || hour > 12)
      return false;
    if (half == 1 && hour == 12)
      hour = 0;
    else if (half == 2 && hour < 12)
      hour += 12;
  }
  if (!TryEncodeTime(hour, minute, second, msec, value))
    return false;
  pos = p;
  return true;
}

// Takes the position by value, so testing for the end does not move the caller's position.
bool AtEnd(std::string_view s, std::size_t pos) {
  SkipBlanks(s, pos);
  return pos == s.size();
}

}  // namespace

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
  std::size_t pos = 0;
  // A local result keeps the caller's value untouched when a valid date is followed by other text.
  TDateTime v;
  if (!ScanDate(text, pos, v, fs) || !AtEnd(text, pos))
    return false;
  value = v;
  return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
  std::size_t pos = 0;
  TDateTime v;
  if (!ScanTime(text, pos, v, fs) || !AtEnd(text, pos))
    return false;
  value = v;
  return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs) {
  std::size_t pos = 0;
  TDateTime date, time = 0;
  if (ScanDate(text, pos, date, fs)) {
    // Once a date has been read, the remainder must be blank or one complete time. Bad text after
    // the date fails outright rather than being tried as a time.
    if (!AtEnd(text, pos) && !(ScanTime(text, pos, time, fs) && AtEnd(text, pos)))
      return false;
    // The time is subtracted for negative dates, matching the layout DateTimeToTimeStamp expects.
    value = date >= 0 ? date + time : date - time;
    return true;
  }
  // No date at the start, so the whole text is read as a time alone, as for "12:30".
  return TryStrToTime(text, value, fs);
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDate(text, v, fs))
    RaiseConvertError("'%s' is not a valid date", text);
  return v;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(text, v, fs))
    RaiseConvertError("'%s' is not a valid time", text);
  return v;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(text, v, fs))
    RaiseConvertError("'%s' is not a valid date and time", text);
  return v;
}

}  // namespace kestro
