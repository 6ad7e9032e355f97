// Calendar arithmetic on TDateTime (days since 30 December 1899, time as the
// fraction) and the time-stamp form of field buffers (day number from
// 1 January 0001 = 1, milliseconds of the day). Pure functions, thread-safe.
#pragma once

#include <cstdint>

#include "platform/data/Variant.h"

namespace plat {

constexpr int32_t DateDelta = 693594;         // day number of 30 December 1899
constexpr int64_t MSecsPerDay = 86400000;
constexpr double MinDateTime = -693593.0;     // 1 January 0001
constexpr double MaxDateTime = 2958465.99999; // 31 December 9999, end of day

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // day number, 1 January 0001 = 1
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

// Builds a date from year 1..9999, month 1..12, day 1..days of the month.
// Try... returns false on an invalid date; Encode... raises EConvertError
// "Invalid argument to date encode".
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);
// Builds a time of day from hour < 24, minute < 60, second < 60, msec < 1000.
// Raises EConvertError "Invalid argument to time encode" when out of range.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeTime(int hour, int minute, int second, int msec);

// Splits a value rounded to the millisecond. Values outside years 1..9999
// give year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Conversions to and from the field-buffer time stamp. DateTimeToTimeStamp
// rounds to the millisecond; negative values keep their time of day positive.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// The time stamp as one number of milliseconds (the native timestamp form).
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

// The system clock, local time.
TDateTime Now();
// Today's date at midnight, local time.
TDateTime Today();

}  // namespace plat
