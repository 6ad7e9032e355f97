// The services every business window asks of the main window: rounding of
// amounts, reading typed dates with two-digit years, the test that a printer
// is defined, and the handler of record-lock and record-changed errors of
// table components. TfrmQV7 offers them as its methods; these are the
// routines behind them. GUI thread only (EditError shows messages).
#pragma once

#include <string>

#include "platform/data/DataTypes.h"
#include "platform/data/FormatSettings.h"

namespace plat {
class TDataSet;
class EDatabaseError;
class TPrinterInfo;
}  // namespace plat

namespace qv7 {

// x rounded to a whole number, halves away from zero, after x is first
// snapped to seven decimals so that an amount held just under a half (1.005
// times 100 is 100.49999999999999) rounds as its decimal form reads. Never
// fails: a snap that cannot be computed (x too large) is skipped; NaN and
// infinities come back unchanged.
long double RoundHalfAway(long double x);

// The date a text in the locale's short date format names. Two-digit years
// expand by the locale's century window; a year 1900..1949 then becomes
// 2000..2049 and a year after 2050 loses a century, so 00..49 give 2000..2049
// and 51..99 give 1951..1999 (a typed 1925 gives 2025, 2075 gives 1975; years
// before 1900 stay). "02/29/00" (or "29/02/00", in the locale's order) is 29
// February 2000. Raises plat::EConvertError for text that is not a date.
plat::TDateTime ParseDateText(const std::string& text, const plat::TFormatSettings& locale);

// Whether a default printer is defined (attached or not). Printer may be
// null (no printer facts: none installed); a printer that raises answers
// false. Shows nothing.
bool PrinterAvailable(const plat::TPrinterInfo* printer);

// The message callers raise when PrinterAvailable answers false.
inline constexpr const char* kNoPrinterMessage =
    "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, though "
    "not necessarily attached.";

// The edit- and delete-error handler of the windows' tables. Always sets
// Action to abort, except when the user answers Yes to retry a record locked
// by another user (engine error 10258); a record changed or deleted since it
// was read (8708) is explained and the dataset refreshed; any other error is
// shown. The dataset is named by its component name.
void EditError(plat::TDataSet& dataSet, plat::EDatabaseError& e, plat::TDataAction& action);

}  // namespace qv7
