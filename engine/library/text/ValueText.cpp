// Canonical and pattern text forms of field values and the text validators.
#include "engine/library/text/ValueText.h"

#include <cmath>

#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/Strings.h"
#include "engine/library/text/ValueBuffer.h"

namespace kestro {

namespace {

// Turns dates, times, timestamps, booleans, floats and currency into text and back, and tests
// whether a text would parse. The canonical forms use a fixed layout and "." as decimal sign,
// while the pattern forms take a layout, separator or format settings from the caller. The date
// and time parsers rest on Try functions that work on day numbers and millisecond counts and
// report failure as false; thin wrappers turn that into a conversion error or a TDateTime. The
// field functions work in place: one buffer holds text before the call and the binary value after
// it, or the reverse, so input must be read completely before output is stored. No state is kept
// between calls.
constexpr std::string_view kInvalidDate = "'%s' is not a valid date";
constexpr std::string_view kInvalidTime = "'%s' is not a valid time";
constexpr std::string_view kInvalidDateTime = "'%s' is not a valid date and time";
constexpr std::string_view kInvalidBoolean = "'%s' is not a valid boolean";
constexpr std::string_view kValueInvalidFloat = "'%s' is not a valid floating point value";

// Date part given to a timestamp text that holds only a time, and the value stored in date fields
// whose text does not parse.
constexpr std::int32_t kStoredMidnight18991230 = kDateDelta;

// Bytes outside a-z pass unchanged, so accented letters match only in the same case.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string UpperCopy(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    c = UpperAscii(c);
  return u;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i]))
      return false;
  return true;
}

// Only the two lowest decimal digits are written: 7 gives "07", 123 gives "23". Callers pass
// non-negative values.
void AppendTwoDigits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Cuts the first "AM" (1) or, failing that, the first "PM" (2) out of S,
// ignoring case; 0 when there is neither.
int CutAmPm(std::string& s) {
  // The upper-cased copy has the same length as S, so a position found in it is valid for the
  // erase in S.
  std::string upper = UpperCopy(s);
  std::size_t at = upper.find("AM");
  if (at != std::string::npos) {
    s.erase(at, 2);
    return 1;
  }
  at = upper.find("PM");
  if (at != std::string::npos) {
    s.erase(at, 2);
    return 2;
  }
  return 0;
}

// Hour of a 12-hour clock reading (1 morning, 2 afternoon) on a 24-hour clock.
int ApplyHalfDay(int hour, int half) {
  // 12 AM becomes 0 and 12 PM stays 12, while 3 PM becomes 15. With half 0 the hour passes through
  // as a 24-hour reading.
  if (half == 1 && hour == 12)
    return 0;
  if (half == 2 && hour != 12)
    return hour + 12;
  return hour;
}

// Out is written only on success. The largest result, 23:59:59.999, is 86399999 and fits 32 bits;
// hour 24 is refused.
bool TimeMs(int hour, int minute, int second, int msec, std::int32_t& out) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 || msec >= 1000)
    return false;
  out = ((hour * 60 + minute) * 60 + second) * 1000 + msec;
  return true;
}

// Below day zero the time is taken away instead of added, so that the fraction's size remains the
// time of day: date -2 with time 0.25 gives -2.25, not -1.75.
TDateTime Combine(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

}  // namespace

// ---- canonical forms ----

std::string FormatCanonicalDayNumber(std::int32_t dayNumber) {
  int y, m, d;
  // An empty result is the failure signal; FormatCanonicalDate and FormatCanonicalDateTime test
  // for it and raise.
  if (!TryDecodeDayNumber(dayNumber, y, m, d))
    return std::string();
  std::string out = std::to_string(y);
  // Years below 1000 are filled up to four digits: 33 gives "0033".
  if (out.size() < 4)
    out.insert(0, 4 - out.size(), '0');
  out.push_back('-');
  AppendTwoDigits(out, m);
  out.push_back('-');
  AppendTwoDigits(out, d);
  return out;
}

std::string FormatCanonicalTimeMs(std::int32_t msec, bool hours24) {
  // A count outside one day is shown as midnight instead of being reported.
  if (msec < 0 || msec >= kMSecsPerDay)
    msec = 0;
  // For example, 45296007 splits into hour 12, minute 34, second 56 and 7 milliseconds.
  int ms = msec % 1000, second = msec / 1000 % 60, minute = msec / 60000 % 60, hour = msec / 3600000;
  std::string out;
  int shown = hour;
  if (!hours24) {
    // Hours 0 and 12 both leave remainder 0 and are shown as 12; the AM or PM at the end, chosen
    // from the unreduced hour, tells them apart.
    shown = hour % 12;
    if (shown == 0)
      shown = 12;
  }
  AppendTwoDigits(out, shown);
  out.push_back(':');
  AppendTwoDigits(out, minute);
  if (second != 0) {
    out.push_back(':');
    AppendTwoDigits(out, second);
    if (ms != 0) {
      out.push_back('.');
      // The digits after the point are a plain millisecond count without leading zeros, not a
      // decimal fraction: 7 ms is written ".7". TryParseCanonicalTimeMs reads them back the same
      // way.
      out += std::to_string(ms);
    }
  }
  if (!hours24)
    out += hour >= 12 ? " PM" : " AM";
  return out;
}

// Splits at the first two dashes and reads year, month, day in that order. Widths are not checked
// and short years are not expanded, so "24-1-2" means year 24. Whether the three numbers form a
// date is left to TryEncodeDayNumber.
bool TryParseCanonicalDayNumber(std::string_view text, std::int32_t& dayNumber) {
  std::size_t first = text.find('-');
  if (first == std::string_view::npos)
    return false;
  std::string_view rest = text.substr(first + 1);
  std::size_t second = rest.find('-');
  if (second == std::string_view::npos)
    return false;
  std::int32_t y, m, d;
  if (!TryStrToInt(text.substr(0, first), y) || !TryStrToInt(rest.substr(0, second), m) ||
      !TryStrToInt(rest.substr(second + 1), d))
    return false;
  return TryEncodeDayNumber(y, m, d, dayNumber);
}

bool TryParseCanonicalTimeMs(std::string_view text, std::int32_t& msec) {
  // A working copy, because CutAmPm edits it. The marker goes first and the blanks after it: "1:30
  // PM" becomes "1:30 " and then "1:30". The views below point into this copy, so it must not
  // change once they are taken.
  std::string s(text);
  int half = CutAmPm(s);
  std::string_view t = TrimBlanks(s);
  std::size_t colon = t.find(':');
  // A colon is required; an hour alone is not a time.
  if (colon == std::string_view::npos)
    return false;
  std::string_view hourText = t.substr(0, colon), rest = t.substr(colon + 1);
  std::string_view minuteText = rest, secondText, msText;
  std::size_t colon2 = rest.find(':');
  if (colon2 != std::string_view::npos) {
    minuteText = rest.substr(0, colon2);
    std::string_view secPart = rest.substr(colon2 + 1);
    // The point is looked for only behind a second colon, so milliseconds can be given only
    // together with seconds.
    std::size_t dot = secPart.find('.');
    secondText = dot == std::string_view::npos ? secPart : secPart.substr(0, dot);
    if (dot != std::string_view::npos)
      msText = secPart.substr(dot + 1);
  }
  std::int32_t hour, minute, second = 0, ms = 0;
  if (!TryStrToInt(hourText, hour) || !TryStrToInt(minuteText, minute))
    return false;
  if (colon2 != std::string_view::npos && !TryStrToInt(secondText, second))
    return false;
  // Nothing after the point counts as zero milliseconds, so "1:30:05." has the same value as
  // "1:30:05".
  if (!msText.empty() && !TryStrToInt(msText, ms))
    return false;
  // With a marker the hour must lie in 0 to 12, so "13:00 PM" fails, while "0:30 PM" passes and
  // becomes 12:30.
  if (half && (hour < 0 || hour > 12))
    return false;
  return TimeMs(ApplyHalfDay(hour, half), minute, second, ms, msec);
}

// Tells date with time, time alone and date alone apart by the first blank and the colons. On
// failure Stamp may already be partly written, so callers must not use it then.
bool TryParseCanonicalTimeStamp(std::string_view text, TTimeStamp& stamp) {
  std::size_t blank = text.find(' ');
  // A colon before the first blank means the blank belongs to a time such as "1:30 PM", so the
  // text is not split there.
  if (blank != std::string_view::npos && text.substr(0, blank).find(':') == std::string_view::npos) {
    return TryParseCanonicalDayNumber(text.substr(0, blank), stamp.Date) &&
           TryParseCanonicalTimeMs(text.substr(blank + 1), stamp.Time);
  }
  if (text.find(':') != std::string_view::npos) {
    stamp.Date = kStoredMidnight18991230;
    return TryParseCanonicalTimeMs(text, stamp.Time);
  }
  stamp.Time = 0;
  return TryParseCanonicalDayNumber(text, stamp.Date);
}

std::string FormatCanonicalDate(TDateTime value) {
  std::string out = FormatCanonicalDayNumber(DateTimeToTimeStamp(value).Date);
  if (out.empty())
    RaiseConvertError(kInvalidDate, FormatCanonicalFloat(value));
  return out;
}

TDateTime ParseCanonicalDate(std::string_view text) {
  std::int32_t day;
  if (!TryParseCanonicalDayNumber(text, day))
    RaiseConvertError(kInvalidDate, text);
  return DayNumberToDateTime(day);
}

std::string FormatCanonicalTime(TDateTime value, bool hours24) {
  return FormatCanonicalTimeMs(DateTimeToTimeStamp(value).Time, hours24);
}

TDateTime ParseCanonicalTime(std::string_view text) {
  std::int32_t ms;
  if (!TryParseCanonicalTimeMs(text, ms))
    RaiseConvertError(kInvalidTime, text);
  return TimeMsToDateTime(ms);
}

std::string FormatCanonicalDateTime(TDateTime value, bool hours24) {
  TTimeStamp stamp = DateTimeToTimeStamp(value);
  std::string date = FormatCanonicalDayNumber(stamp.Date);
  if (date.empty())
    RaiseConvertError(kInvalidDateTime, FormatCanonicalFloat(value));
  // The parser splits at the first blank, which is this one; the second blank, before AM or PM in
  // the 12-hour form, stays with the time.
  return date + " " + FormatCanonicalTimeMs(stamp.Time, hours24);
}

TDateTime ParseCanonicalDateTime(std::string_view text) {
  TTimeStamp stamp;
  if (!TryParseCanonicalTimeStamp(text, stamp))
    RaiseConvertError(kInvalidDateTime, text);
  return TimeStampToDateTime(stamp);
}

std::string FormatCanonicalBoolean(bool value) { return value ? "True" : "False"; }

// The case of the letters is ignored but nothing is trimmed, so " True" with its leading blank
// raises.
std::uint16_t ParseCanonicalBoolean(std::string_view text) {
  if (EqualsNoCase(text, "TRUE"))
    return 1;
  if (EqualsNoCase(text, "FALSE"))
    return 0;
  // No return follows, so RaiseConvertError must not come back. The other parsers depend on this
  // too: after a failed Try call their result variable may hold no value.
  RaiseConvertError(kInvalidBoolean, text);
}

// The "." is fixed here and in the three functions below, so canonical numbers read the same
// whatever the format settings are.
std::string FormatCanonicalFloat(double value) { return FloatToStrGeneral(value, '.'); }

double ParseCanonicalFloat(std::string_view text) {
  double v;
  if (!TryTextToFloat(text, v, '.'))
    RaiseConvertError(kValueInvalidFloat, text);
  return v;
}

std::string FormatCanonicalCurrency(TCurrency value) { return CurrToStrGeneral(value, '.'); }

TCurrency ParseCanonicalCurrency(std::string_view text) {
  TCurrency v;
  if (!TryTextToCurrency(text, v, '.'))
    RaiseConvertError(kValueInvalidFloat, text);
  return v;
}

// ---- pattern forms ----

namespace {

// Cuts the next part off Text at Separator; without one, at Fallback (when
// non-zero); without either, the rest.
std::string_view NextPart(std::string_view text, std::size_t& pos, char separator, char fallback) {
  // Once the text is used up, further calls yield empty parts, so a missing part reaches the
  // caller's number conversion as an empty text.
  std::string_view rest = pos < text.size() ? text.substr(pos) : std::string_view();
  std::size_t end = separator ? rest.find(separator) : std::string_view::npos;
  // The fallback splits milliseconds off seconds: "12:30:05.250" with ":" and "." gives "12",
  // "30", "05" and "250", because no ":" is left after the second cut.
  if (end == std::string_view::npos && fallback)
    end = rest.find(fallback);
  if (end == std::string_view::npos) {
    pos = text.size();
    return rest;
  }
  pos += end + 1;
  return rest.substr(0, end);
}

// The pattern supplies the order of the parts and one separator; the text is then cut by position.
// Widths in the pattern do not bind the text, so "5/6/2024" fits "dd/mm/yyyy". A part the pattern
// lacks goes to TryEncodeDayNumber as 0.
bool TryParseDateWithFormat(std::string_view text, std::string_view pattern, const TFormatSettings& fs,
                            std::int32_t& dayNumber) {
  char order[3] = {};
  int parts = 0;
  char separator = 0, last = 0;
  for (char c : pattern) {
    char u = UpperAscii(c);
    if (u == 'D' || u == 'M' || u == 'Y') {
      // A run of the same letter counts as one part: "dd/mm/yyyy" yields D, M, Y.
      if (u != last && parts < 3)
        order[parts++] = u;
      last = u;
    } else if (c != ' ' && !separator) {
      separator = c;
    }
  }
  if (parts == 0)
    return false;
  int day = 0, month = 0, year = 0;
  std::size_t pos = 0;
  for (int i = 0; i < parts; ++i) {
    std::string_view part = TrimBlanks(NextPart(text, pos, separator, 0));
    std::int32_t v;
    if (!TryStrToInt(part, v))
      return false;
    if (order[i] == 'D')
      day = v;
    else if (order[i] == 'M')
      month = v;
    else
      year = part.size() <= 2 ? ExpandTwoDigitYear(v, fs) : v;
  }
  return TryEncodeDayNumber(year, month, day, dayNumber);
}

bool TryParseTimeWithFormat(std::string_view text, std::string_view pattern, std::int32_t& msec) {
  char order[4] = {};
  int parts = 0;
  char separator = 0, last = 0;
  bool twelveHour = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    char u = UpperAscii(c);
    // Skipping the second letter keeps the M of "am" or "pm" from being counted as a minutes part.
    if ((u == 'A' || u == 'P') && i + 1 < pattern.size() && UpperAscii(pattern[i + 1]) == 'M') {
      twelveHour = true;
      ++i;
      continue;
    }
    if (u == 'N')
      u = 'M';  // "nn" writes minutes in the formatting language too
    if (u == 'H' || u == 'M' || u == 'S' || u == 'Z') {
      if (u != last && parts < 4)
        order[parts++] = u;
      last = u;
    } else if (c != ' ' && !separator) {
      separator = c;
    }
  }
  if (parts == 0)
    return false;
  // Parts the pattern does not name stay zero: under "hh:nn" seconds and milliseconds are 0.
  int values[4] = {};  // hour, minute, second, millisecond
  int half = 0;
  std::size_t pos = 0;
  for (int i = 0; i < parts; ++i) {
    std::string part(NextPart(text, pos, separator, '.'));
    // The marker usually sits in the last part, as in "30 PM", so parts are searched until one
    // yields it. If the text has none, the hour is read on the 24-hour clock even under a 12-hour
    // pattern.
    if (twelveHour && !half)
      half = CutAmPm(part);
    std::int32_t v;
    if (!TryStrToInt(TrimBlanks(part), v))
      return false;
    switch (order[i]) {
      case 'H':
        values[0] = v;
        break;
      case 'M':
        values[1] = v;
        break;
      case 'S':
        values[2] = v;
        break;
      default:
        values[3] = v;
        break;
    }
  }
  // This test waits for the end of the loop because the marker can come after the hour has been
  // read.
  if (half && (values[0] < 0 || values[0] > 12))
    return false;
  return TimeMs(ApplyHalfDay(values[0], half), values[1], values[2], values[3], msec);
}

bool TryParseDateTimeWithFormat(std::string_view text, std::string_view datePattern, std::string_view timePattern,
                                const TFormatSettings& fs, TTimeStamp& stamp) {
  // The first blank ends the date, so the time may contain blanks but the date may not. Unlike in
  // the canonical form, both parts must be present.
  std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos || datePattern.empty() || timePattern.empty())
    return false;
  std::string_view datePart = text.substr(0, blank), timePart = text.substr(blank + 1);
  if (datePart.empty() || timePart.empty())
    return false;
  return TryParseDateWithFormat(datePart, datePattern, fs, stamp.Date) &&
         TryParseTimeWithFormat(timePart, timePattern, stamp.Time);
}

}  // namespace

TDateTime ParseDateWithFormat(std::string_view text, std::string_view pattern, const TFormatSettings& fs) {
  std::int32_t day;
  if (!TryParseDateWithFormat(text, pattern, fs, day))
    RaiseConvertError(kInvalidDate, text);
  return DayNumberToDateTime(day);
}

TDateTime ParseTimeWithFormat(std::string_view text, std::string_view pattern) {
  std::int32_t ms;
  if (!TryParseTimeWithFormat(text, pattern, ms))
    RaiseConvertError(kInvalidTime, text);
  return TimeMsToDateTime(ms);
}

TDateTime ParseDateTimeWithFormat(std::string_view text, std::string_view datePattern, std::string_view timePattern,
                                  const TFormatSettings& fs) {
  TTimeStamp stamp;
  if (!TryParseDateTimeWithFormat(text, datePattern, timePattern, fs, stamp))
    RaiseConvertError(kInvalidDateTime, text);
  return Combine(DayNumberToDateTime(stamp.Date), TimeMsToDateTime(stamp.Time));
}

// Replaces the text in Buffer by its binary value: a 32-bit day number, a 32-bit millisecond
// count, or a double for a timestamp. Other data types return true with the buffer untouched. A
// buffer too small for the value is refused before anything is written; a text that fails to parse
// is overwritten by a default, and the result is false.
bool ParseDateTimeFieldWithFormats(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                                   std::string_view datePattern, std::string_view timePattern,
                                   const TFormatSettings& fs) {
  using namespace valuebuffer;
  if (dataType != dtDate && dataType != dtTime && dataType != dtTimestamp)
    return true;
  std::size_t need = dataType == dtTimestamp ? 8 : 4;
  if (bufferSize < need)
    return false;
  std::string text(Text(buffer, bufferSize));
  TTimeStamp stamp{kStoredMidnight18991230, 0};
  bool ok;
  if (dataType == dtDate) {
    ok = TryParseDateWithFormat(text, datePattern, fs, stamp.Date);
    StoreLE<std::int32_t>(buffer, ok ? stamp.Date : kStoredMidnight18991230);
  } else if (dataType == dtTime) {
    ok = TryParseTimeWithFormat(text, timePattern, stamp.Time);
    StoreLE<std::int32_t>(buffer, ok ? stamp.Time : 0);
  } else {
    ok = TryParseDateTimeWithFormat(text, datePattern, timePattern, fs, stamp);
    // The date may already have been stored in Stamp when the time failed, so both parts are reset
    // together.
    if (!ok)
      stamp = TTimeStamp{kStoredMidnight18991230, 0};
    // Day number times milliseconds per day, plus the time of day. The product is formed in double
    // because it outgrows 32 bits from day 25 on.
    StoreLE<double>(buffer, static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time);
  }
  return ok;
}

// The reverse of ParseDateTimeFieldWithFormats: the binary value is loaded first, the text is
// built apart, and the buffer is overwritten last. A buffer of Need bytes suffices for reading but
// may still be too short for the text.
bool FormatDateTimeFieldWithFormats(void* buffer, std::size_t bufferSize, std::uint8_t dataType,
                                    std::string_view datePattern, std::string_view timePattern,
                                    const TFormatSettings& fs) {
  using namespace valuebuffer;
  if (dataType != dtDate && dataType != dtTime && dataType != dtTimestamp)
    return true;
  std::size_t need = dataType == dtTimestamp ? 8 : 4;
  std::string text;
  bool ok = bufferSize >= need;
  if (ok && dataType == dtDate) {
    ok = TryFormatDateTime(text, datePattern, DayNumberToDateTime(LoadLE<std::int32_t>(buffer)), fs);
  } else if (ok && dataType == dtTime) {
    std::int32_t ms = LoadLE<std::int32_t>(buffer);
    // A day is needed to carry the time, and day number 1 serves; Combine applies the time
    // correctly whatever sign that day has as a TDateTime.
    ok = ms >= 0 && ms < kMSecsPerDay &&
         TryFormatDateTime(text, timePattern, Combine(DayNumberToDateTime(1), TimeMsToDateTime(ms)), fs);
  } else if (ok) {
    // The stored value is a whole number of milliseconds, so any fraction is rounded off before it
    // is split into date and time.
    double stored = std::round(LoadLE<double>(buffer));
    std::string date, time;
    TDateTime v = StoredTimestampToDateTime(stored);
    ok = TryFormatDateTime(date, datePattern, v, fs) && TryFormatDateTime(time, timePattern, v, fs);
    text = date + " " + time;
  }
  if (!ok)
    text.clear();
  // StoreText stands first so that it runs even when Ok is false: the buffer then receives an
  // empty text in place of the old binary value. A text that does not fit also leaves an empty
  // text and gives false.
  return StoreText(buffer, bufferSize, text) && ok;
}

namespace {

std::string ReplaceChar(std::string_view text, char from, char to) {
  std::string s(text);
  for (char& c : s)
    if (c == from)
      c = to;
  return s;
}

}  // namespace

// With separator "," and "." in the settings, "3,5" is converted as "3.5". A text that already
// uses the decimal sign of the settings is accepted as well.
double ParseFloatWithSeparator(std::string_view text, char separator, const TFormatSettings& fs) {
  return StrToFloat(ReplaceChar(text, separator, fs.DecimalSeparator), fs);
}

TCurrency ParseCurrencyWithSeparator(std::string_view text, char separator, const TFormatSettings& fs) {
  return StrToCurr(ReplaceChar(text, separator, fs.DecimalSeparator), fs);
}

std::string FormatFloatWithSeparator(double value, char separator, const TFormatSettings& fs) {
  // Every occurrence of the decimal sign is exchanged, after the number has been formatted by the
  // settings.
  return ReplaceChar(FloatToStr(value, fs), fs.DecimalSeparator, separator);
}

std::string FormatCurrencyWithSeparator(TCurrency value, char separator, const TFormatSettings& fs) {
  return ReplaceChar(CurrToStr(value, fs), fs.DecimalSeparator, separator);
}

// Works in place like the date and time version: on a text that does not parse, zero is stored and
// false returned; data types other than float and BCD return true untouched.
bool ParseNumericFieldWithSeparator(void* buffer, std::size_t bufferSize, std::uint8_t dataType, int bcdScale,
                                    char separator, const TFormatSettings& fs) {
  using namespace valuebuffer;
  if (dataType == dtFloat) {
    if (bufferSize < 8)
      return false;
    double v = 0;
    bool ok =
        TryTextToFloat(ReplaceChar(Text(buffer, bufferSize), separator, fs.DecimalSeparator), v, fs.DecimalSeparator);
    StoreLE<double>(buffer, ok ? v : 0.0);
    return ok;
  }
  if (dataType == dtBCD) {
    if (bufferSize < kBcdSize)
      return false;
    TCurrency c = 0;
    // The BCD value is built apart from Buffer, which still holds the text being parsed, and
    // copied over it at the end.
    std::uint8_t bcd[kBcdSize] = {};
    bool ok = TryTextToCurrency(ReplaceChar(Text(buffer, bufferSize), separator, fs.DecimalSeparator), c,
                                fs.DecimalSeparator) &&
              CurrencyToBcd(bcdScale, bcd, c);
    // Clears whatever a failed conversion may have left, so the field receives zero bytes.
    if (!ok)
      std::memset(bcd, 0, kBcdSize);
    std::memcpy(buffer, bcd, kBcdSize);
    return ok;
  }
  return true;
}

bool FormatNumericFieldWithSeparator(void* buffer, std::size_t bufferSize, std::uint8_t dataType, char separator,
                                     const TFormatSettings& fs) {
  using namespace valuebuffer;
  std::string text;
  bool ok;
  if (dataType == dtFloat) {
    ok = bufferSize >= 8;
    if (ok)
      text = FormatFloatWithSeparator(LoadLE<double>(buffer), separator, fs);
  } else if (dataType == dtBCD) {
    TCurrency c = 0;
    // The size test must come first, since TryBcdToCurrency reads the value from the buffer.
    ok = bufferSize >= kBcdSize && TryBcdToCurrency(buffer, c);
    if (ok)
      text = FormatCurrencyWithSeparator(c, separator, fs);
  } else {
    // Leaves before StoreText, so fields of other types keep their bytes.
    return true;
  }
  if (!ok)
    text.clear();
  return StoreText(buffer, bufferSize, text) && ok;
}

// ---- validators ----

bool IsValidWordText(std::string_view text) {
  std::int32_t v;
  // The text is read as a 32-bit number and then narrowed, so "65536" and "-1" convert but are
  // refused here.
  return TryStrToInt(text, v) && v >= 0 && v <= 65535;
}

bool IsValidSmallIntText(std::string_view text) {
  std::int32_t v;
  return TryStrToInt(text, v) && v >= -32768 && v <= 32767;
}

bool IsValidIntegerText(std::string_view text) {
  std::int32_t v;
  return TryStrToInt(text, v);
}

bool IsValidLargeIntText(std::string_view text) {
  std::int64_t v;
  return TryStrToInt64(text, v);
}

// Accepts the same two words as ParseCanonicalBoolean; a change to one must be made in the other.
bool IsValidBooleanText(std::string_view text) { return EqualsNoCase(text, "TRUE") || EqualsNoCase(text, "FALSE"); }

bool IsValidFloatText(std::string_view text) {
  double v;
  return TryTextToFloat(text, v, '.');
}

bool IsValidCurrencyText(std::string_view text) {
  TCurrency v;
  return TryTextToCurrency(text, v, '.');
}

// This validator and the next two call the same Try functions as the canonical parsers, so a text
// passes exactly when the matching parser would not raise.
bool IsValidDateText(std::string_view text) {
  std::int32_t d;
  return TryParseCanonicalDayNumber(text, d);
}

bool IsValidTimeText(std::string_view text) {
  std::int32_t ms;
  return TryParseCanonicalTimeMs(text, ms);
}

bool IsValidDateTimeText(std::string_view text) {
  TTimeStamp s;
  return TryParseCanonicalTimeStamp(text, s);
}

// The three locale validators follow the caller's format settings, so their verdict can differ
// from that of the canonical ones.
bool IsValidLocaleDateText(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  return TryStrToDate(text, v, fs);
}

bool IsValidLocaleTimeText(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  return TryStrToTime(text, v, fs);
}

bool IsValidLocaleDateTimeText(std::string_view text, const TFormatSettings& fs) {
  TDateTime v;
  return TryStrToDateTime(text, v, fs);
}

// Canonical counterpart of ParseDateTimeFieldWithFormats, with one difference on failure: no
// default is stored and the buffer keeps its text.
bool ParseCanonicalDateTimeField(void* buffer, std::size_t bufferSize, std::uint8_t dataType) {
  using namespace valuebuffer;
  // This view points into Buffer itself, so each case must finish parsing before it stores the
  // value.
  std::string_view text = Text(buffer, bufferSize);
  switch (dataType) {
    case dtDate: {
      std::int32_t day;
      if (bufferSize < 4 || !TryParseCanonicalDayNumber(text, day))
        return false;
      StoreLE<std::int32_t>(buffer, day);
      return true;
    }
    case dtTime: {
      std::int32_t ms;
      if (bufferSize < 4 || !TryParseCanonicalTimeMs(text, ms))
        return false;
      StoreLE<std::int32_t>(buffer, ms);
      return true;
    }
    case dtTimestamp: {
      TTimeStamp stamp;
      if (bufferSize < 8 || !TryParseCanonicalTimeStamp(text, stamp))
        return false;
      // Same layout as in ParseDateTimeFieldWithFormats: milliseconds counted from day number 0,
      // held in a double.
      StoreLE<double>(buffer, static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time);
      return true;
    }
    default:
      return true;
  }
}

}  // namespace kestro
