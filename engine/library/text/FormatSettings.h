// The formatting settings every locale-dependent number and date text routine
// of the engine and of the dataset layer reads, the conversion error those
// routines raise (its root, Exception, has a header of its own). Settings are a
// plain value the owner passes down; nothing here is process-wide. A
// default-constructed object holds the settings of locale 0.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/library/system/Exception.h"

namespace kestro {

// Working date-time: days since 30 December 1899, the time of day as the
// fraction (for dates before 1899 the fraction still counts forward from
// midnight: -1.25 is 29 December 1899, 06:00).
using TDateTime = double;

// A source of "now" as a working date-time; empty means the system clock in
// local time. Tests put a fixed clock here.
using TNowFunction = std::function<TDateTime()>;

// The system clock in local time, to the millisecond.
TDateTime SystemClockNow();

struct TFormatSettings {
  std::string CurrencyString;
  // Where CurrencyString stands in positive and negative amounts of the
  // currency text form (the two tables are at FloatToStrF in NumberText.h).
  int CurrencyFormat = 0;
  int NegCurrFormat = 0;
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  int CurrencyDecimals = 2;
  char DateSeparator = '-';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm dd, yyyy";
  char TimeSeparator = ':';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string ShortTimeFormat = "hh:mm";
  std::string LongTimeFormat = "hh:mm:ss";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // Two-digit years fall within this many years before the current year and
  // the years after it up to a century.
  int TwoDigitYearCenturyWindow = 50;
  TNowFunction Now;

  // The current date and time from Now, or from the system clock.
  TDateTime CurrentDateTime() const;
};

// The settings of locale 0 (also what a default-constructed object holds).
// The object is immutable and lives for the whole program.
const TFormatSettings& DefaultFormatSettings();

// The error of every text conversion (bad dates, numbers, booleans), of the
// engine and of the dataset layer alike. Its message is the user-facing text.
class EConvertError : public Exception {
public:
  explicit EConvertError(const std::string& message) : Exception(message) {}
  ~EConvertError() override = default;
};

// Raises EConvertError with Format, whose one "%s" is replaced by Arg.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view arg);

}  // namespace kestro
