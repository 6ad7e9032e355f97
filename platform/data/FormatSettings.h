// Number and date text of the dataset layer: the formatting-settings object
// (separators, currency placement, date and time patterns, month and day
// names) and the platform's pattern languages for numbers ("#,##0.00;(#,##0.00)")
// and dates ("dd mmm yy"), with the matching parsers. A settings object is a
// plain value: each dataset holds its own copy; nothing here is global state.
#pragma once

#include <array>
#include <string>

#include "platform/data/Variant.h"

namespace plat {

struct TFormatSettings {
  std::string CurrencyString = "$";
  int CurrencyFormat = 0;   // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int NegCurrFormat = 0;    // 0 "($1)", 1 "-$1", ... 15 "(1 $)"
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int CurrencyDecimals = 2;
  char DateSeparator = '/';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // Two-digit years fall in the century window that ends this many years
  // after CurrentYear (0 turns the window off: "05" is year 5).
  int TwoDigitYearCenturyWindow = 50;
  // The year the window is measured from; the constructor of Default() takes
  // it from the clock, tests set it.
  int CurrentYear = 2000;

  // The platform's US English settings with CurrentYear from the system clock.
  static TFormatSettings Default();
};

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Formats by the number pattern language: up to three sections for positive,
// negative and zero values separated by ";"; "0" a digit always shown, "#" a
// digit shown when significant, "." the decimal point, "," anywhere in the
// integer part turns on thousand separators, "E+00"/"E-00" scientific form,
// '...' and "..." literal text, anything else literal. Values are rounded half
// away from zero at the pattern's last decimal. A value that rounds to zero
// takes the zero section (or the first one, without sign). An empty pattern
// gives the general form. Never fails.
std::string FormatFloat(const std::string& format, double value, const TFormatSettings& settings);
// The same on an exact currency value (no binary rounding on the way).
std::string FormatCurr(const std::string& format, Currency value, const TFormatSettings& settings);

// ffGeneral: shortest text of at most precision significant digits, scientific
// below 0.0001 or from 10^precision on; ffExponent: d.ddddE+dd
// with precision digits and at least digits exponent digits; ffFixed:
// digits decimals; ffNumber: as ffFixed with thousand separators;
// ffCurrency: as ffNumber with the currency string placed by CurrencyFormat
// and NegCurrFormat. Precision is clamped to 1..18 (15 is the double's).
std::string FloatToStrF(long double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings);
std::string FloatToStr(double value, const TFormatSettings& settings);
std::string CurrToStr(Currency value, const TFormatSettings& settings);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& settings);

// Reads an optionally signed decimal number with the settings' decimal
// separator and an optional exponent; surrounding blanks are allowed,
// thousand separators are not. Try... returns false; StrTo... raises
// EConvertError "'%s' is not a valid floating point value".
bool TryStrToFloat(const std::string& text, double& value, const TFormatSettings& settings);
double StrToFloat(const std::string& text, const TFormatSettings& settings);
// Currency reading: as float, rounded to four decimals; range-checked.
bool TryStrToCurr(const std::string& text, Currency& value, const TFormatSettings& settings);
Currency StrToCurr(const std::string& text, const TFormatSettings& settings);
// Decimal (or $-prefixed hexadecimal) integers; StrTo... raises EConvertError
// "'%s' is not a valid integer value".
bool TryStrToInt(const std::string& text, int32_t& value);
bool TryStrToInt64(const std::string& text, int64_t& value);
int32_t StrToInt(const std::string& text);
int64_t StrToInt64(const std::string& text);

// Formats by the date pattern language: c, d, dd, ddd, dddd, ddddd (short
// date), dddddd (long date), m, mm, mmm, mmmm (minutes right after an hour),
// yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t (short time), tt (long time),
// am/pm, a/p, ampm, "/" and ":" the separators, quoted literal text; letters
// in either case. An empty pattern is "c".
std::string FormatDateTime(const std::string& format, TDateTime value, const TFormatSettings& settings);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
// Short date, then the long time when the time of day is not midnight.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Reads a date in the order of ShortDateFormat with the date separator (two
// numbers mean the current year; a year of at most two digits follows the
// century window), a time "h[:n[:s[.z]]]" with an optional AM/PM string, or
// a date followed by a time. Failures raise EConvertError "'%s' is not a valid
// date", "... valid time" or "... valid date and time".
bool TryStrToDate(const std::string& text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToTime(const std::string& text, TDateTime& value, const TFormatSettings& settings);
bool TryStrToDateTime(const std::string& text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDate(const std::string& text, const TFormatSettings& settings);
TDateTime StrToTime(const std::string& text, const TFormatSettings& settings);
TDateTime StrToDateTime(const std::string& text, const TFormatSettings& settings);

}  // namespace plat
