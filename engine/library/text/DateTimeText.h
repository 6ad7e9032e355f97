// Calendar arithmetic of the engine's two date forms and the date-time text
// routines driven by a TFormatSettings: the pattern language of FormatDateTime
// (d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz,
// am/pm, a/p, ampm, c, t, tt, "/", ":" and quoted literals) and the reading of
// dates and times in the settings' short date order. Proleptic Gregorian
// calendar, years 1 to 9999. All routines are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/text/FormatSettings.h"

namespace kestro {

// Stored dates count days from 1 January 0001 (day 1); the working form counts
// from 30 December 1899, which is stored day 693594.
inline constexpr std::int32_t kDateDelta = 693594;
inline constexpr std::int32_t kMSecsPerDay = 86400000;
inline constexpr std::int32_t kMaxDayNumber = 3652059;  // 31 December 9999

// A date-time split into its stored parts: day number and milliseconds of the day.
struct TTimeStamp {
  std::int32_t Date = 0;
  std::int32_t Time = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12

// Day number (1 January 0001 = 1) of a calendar date; false when the date is
// not valid in years 1 to 9999.
bool TryEncodeDayNumber(int year, int month, int day, std::int32_t& dayNumber);
// Calendar date of a day number; false outside 1 .. kMaxDayNumber.
bool TryDecodeDayNumber(std::int32_t dayNumber, int& year, int& month, int& day);

bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
// As the Try forms; raise EConvertError "Invalid argument to date encode" /
// "Invalid argument to time encode".
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Calendar parts of a working date-time; false when it lies outside years 1..9999.
bool TryDecodeDate(TDateTime value, int& year, int& month, int& day);
// As TryDecodeDate; a value outside years 1..9999 gives year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);

// Splits a working date-time into day number and milliseconds, rounding to the
// nearest millisecond (a time that rounds up to midnight moves to the next day).
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);

// Stored forms: Date = day number, Time = ms of the day, Timestamp = day
// number * 86,400,000 + ms as a double.
TDateTime DayNumberToDateTime(std::int32_t dayNumber);
TDateTime TimeMsToDateTime(std::int32_t msec);
double DateTimeToStoredTimestamp(TDateTime value);
TDateTime StoredTimestampToDateTime(double stored);
// A time stamp as the stored Timestamp number and back; the number is rounded
// to whole milliseconds, and one that is not finite or lies beyond +-1e15
// gives the empty stamp (day 0, which no date has).
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

// Formats Value with the pattern language; false when Value lies outside
// years 1..9999 (Out is then empty).
bool TryFormatDateTime(std::string& out, std::string_view format, TDateTime value, const TFormatSettings& fs);
// As TryFormatDateTime; raises EConvertError for a value outside years 1..9999.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs);
std::string DateToStr(TDateTime value, const TFormatSettings& fs);      // ShortDateFormat
std::string TimeToStr(TDateTime value, const TFormatSettings& fs);      // LongTimeFormat
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs);  // "c"

// Reads a date written in the order of ShortDateFormat (day, month and year
// numbers joined by DateSeparator; two numbers mean the current year).
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& fs);
// Reads hour[:minute[:second[.msec]]] joined by TimeSeparator, the
// milliseconds after "." or the DecimalSeparator, with an optional AM/PM
// marker (the settings' strings or "AM"/"PM") before or after.
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& fs);
// A date, optionally followed by a blank and a time; or a time alone.
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& fs);
// As the Try forms; raise EConvertError "'%s' is not a valid date" / "... time"
// / "... date and time" with the whole text.
TDateTime StrToDate(std::string_view text, const TFormatSettings& fs);
TDateTime StrToTime(std::string_view text, const TFormatSettings& fs);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& fs);

// Year of the settings' current date.
int CurrentYear(const TFormatSettings& fs);
// Applies the two-digit-year window to a year written with at most two characters.
int ExpandTwoDigitYear(int year, const TFormatSettings& fs);

}  // namespace kestro
