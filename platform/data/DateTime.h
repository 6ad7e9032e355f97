// Calendar arithmetic on TDateTime (days since 30 December 1899, time as the
// fraction) and the time-stamp form of field buffers (day number from
// 1 January 0001 = 1, milliseconds of the day): the engine library's routines
// (engine/library/text/DateTimeText.h) under the dataset layer's names, and
// the clock. Pure functions, thread-safe.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/library/text/DateTimeText.h"
#include "platform/data/Variant.h"

namespace plat {

constexpr int32_t DateDelta = kestro::kDateDelta;  // day number of 30 December 1899
constexpr int64_t MSecsPerDay = kestro::kMSecsPerDay;

using kestro::TTimeStamp;

using kestro::DateTimeToTimeStamp;
using kestro::DayOfWeek;
using kestro::DaysInMonth;
using kestro::DecodeDate;
using kestro::DecodeTime;
using kestro::EncodeDate;
using kestro::EncodeTime;
using kestro::IsLeapYear;
using kestro::MSecsToTimeStamp;
using kestro::TimeStampToDateTime;
using kestro::TimeStampToMSecs;
using kestro::TryEncodeDate;
using kestro::TryEncodeTime;

// The system clock, local time.
inline TDateTime Now() { return kestro::SystemClockNow(); }
// Today's date at midnight, local time.
inline TDateTime Today() { return std::trunc(Now()); }

}  // namespace plat
