// Calendar arithmetic for TDateTime and the field-buffer time stamp.
#include "platform/data/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace plat {

namespace {

// Days from 1 January 0001 (day 1) to the given date.
int32_t DayNumber(int year, int month, int day) {
  // Slot 0 of each row is padding, so month 1 to 12 indexes the table directly. The other entries
  // are the days before that month.
  static const int before[2][13] = {{0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
  // Counts the full years before this one, so only leap days already passed are added. 30 December
  // 1899 gives 692770 + 474 - 18 + 4 + 334 + 30 = 693594.
  int y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + before[IsLeapYear(year) ? 1 : 0][month] + day;
}

void DayNumberToDate(int32_t dayNumber, int& year, int& month, int& day) {
  // Day numbers outside years 1 to 9999 come back as 0/0/0 and raise nothing, so callers must test
  // for that.
  if (dayNumber <= 0 || dayNumber > DayNumber(9999, 12, 31)) {
    year = month = day = 0;
    return;
  }
  int32_t d = dayNumber - 1;
  int y = 1;
  int32_t n400 = d / 146097;
  d %= 146097;
  int32_t n100 = d / 36524;
  // The last day of a 400-year cycle divides to 4 (146096 / 36524) but still belongs to the fourth
  // century, hence the cap at 3.
  if (n100 == 4)
    n100 = 3;
  d -= n100 * 36524;
  int32_t n4 = d / 1461;
  d %= 1461;
  int32_t n1 = d / 365;
  // The same cap for the last day of a leap year: day number 1461 gives d = 1460 and n1 = 4,
  // capped to 3, which leaves 365 and so 31 December of year 4.
  if (n1 == 4)
    n1 = 3;
  d -= n1 * 365;
  y += n400 * 400 + n100 * 100 + n4 * 4 + n1;
  int m = 1;
  while (d >= DaysInMonth(y, m)) {
    d -= DaysInMonth(y, m);
    ++m;
  }
  year = y;
  month = m;
  day = d + 1;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  static const int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12)
    return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
  // Month and year are tested before DaysInMonth is asked. On failure result is left untouched.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  result = DayNumber(year, month, day) - DateDelta;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime result;
  if (!TryEncodeDate(year, month, day, result))
    throw EConvertError("Invalid argument to date encode");
  return result;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || msec < 0 ||
      msec >= 1000)
    return false;
  // The 60.0 keeps the sum in floating point. 12:00 gives 43200000 ms, which is 0.5 of a day.
  result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
  TDateTime result;
  if (!TryEncodeTime(hour, minute, second, msec, result))
    throw EConvertError("Invalid argument to time encode");
  return result;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  TTimeStamp stamp;
  if (!std::isfinite(value))
    return stamp;
  // Round to the millisecond first so 23:59:59.9996 rolls into the next day.
  double whole = std::trunc(value);
  // The fraction counts forward from midnight even for negative values, so the sign is dropped:
  // -1.25 is 29 December 1899, 06:00.
  double ms = std::round(std::fabs(value - whole) * MSecsPerDay);
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  stamp.Date = static_cast<int32_t>(whole) + DateDelta;
  stamp.Time = static_cast<int32_t>(ms);
  return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  double days = static_cast<double>(stamp.Date) - DateDelta;
  double frac = static_cast<double>(stamp.Time) / MSecsPerDay;
  // Mirrors DateTimeToTimeStamp: before 30 December 1899 the time is subtracted, so day -1 at
  // 06:00 becomes -1.25.
  return days < 0 ? days - frac : days + frac;
}

double TimeStampToMSecs(const TTimeStamp& stamp) {
  return static_cast<double>(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
  TTimeStamp stamp;
  // Rounding down rather than towards zero keeps Time non-negative: -1 ms becomes Date -1 with the
  // last millisecond of that day.
  double days = std::floor(msecs / MSecsPerDay);
  stamp.Date = static_cast<int32_t>(days);
  stamp.Time = static_cast<int32_t>(msecs - days * MSecsPerDay);
  return stamp;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  DayNumberToDate(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
  int32_t ms = DateTimeToTimeStamp(value).Time;
  // 3723004 ms splits into 1 h, 2 min, 3 s and 4 ms.
  hour = ms / 3600000;
  minute = ms / 60000 % 60;
  second = ms / 1000 % 60;
  msec = ms % 1000;
}

int DayOfWeek(TDateTime value) {
  int32_t n = DateTimeToTimeStamp(value).Date;
  // Day 1 (1 January 0001) was a Monday.
  return static_cast<int>(((n % 7) + 7) % 7) + 1;
}

TDateTime Now() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // tm_year counts from 1900 and tm_mon from 0. A leap second (60) is held at 59, because
  // EncodeTime would raise on it.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ms));
}

TDateTime Today() { return std::trunc(Now()); }

}  // namespace plat
