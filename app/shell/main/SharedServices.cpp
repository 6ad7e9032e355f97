/*
 * Gives the windows common rules for rounding amounts, reading typed dates, finding a printer and
 * answering failed edits. The functions keep no state between calls; the date locale and the
 * printer come from the caller.
 */
#include "app/shell/main/SharedServices.h"

#include <cctype>
#include <cmath>

#include "engine/components/EngineError.h"
#include "platform/data/DataSet.h"
#include "platform/data/DateTime.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// Halves away from zero, in the steps the amounts were always rounded by:
// Int(v + 0.5) only when it is past Int(v), and the mirror below zero.
long double RoundWhole(long double v) {
  // For example, 2.5 gives whole 2 and up 3, so 3; -2.5 reaches -3, which is below -2, so -3. 2.4
  // and -2.4 stay at 2 and -2.
  const long double whole = std::trunc(v);
  if (v > 0) {
    const long double up = std::trunc(v + 0.5L);
    return up > whole ? up : whole;
  }
  return std::trunc(v - 0.5L) >= whole ? whole : whole - 1;
}

constexpr int kEngineRecordLocked = 10258;
constexpr int kEngineRecordChanged = 8708;

}  // namespace

long double RoundHalfAway(long double x) {
  if (!std::isfinite(x))
    return x;
  // Rounding to seven decimals first absorbs small binary errors: 2.4999999999 snaps to 2.5 and
  // then rounds to 3, where a direct rounding would give 2.
  constexpr long double kSnap = 10000000.0L;
  const long double scaled = x * kSnap;
  // Beyond 2^63 every long double is whole already: no snap is needed, and
  // one could only overflow.
  if (std::isfinite(scaled) && std::fabs(scaled) < 9.2e18L)
    x = RoundWhole(scaled) / kSnap;
  return RoundWhole(x);
}

plat::TDateTime ParseDateText(const std::string& text, const plat::TFormatSettings& locale) {
  const std::string sep(1, locale.DateSeparator);
  // 1900 had no 29 February but 2000 did, so this date is given its full year before any century
  // is chosen.
  if (text == "02" + sep + "29" + sep + "00")
    return plat::StrToDate("02" + sep + "29" + sep + "2000", locale);
  if (text == "29" + sep + "02" + sep + "00")
    return plat::StrToDate("29" + sep + "02" + sep + "2000", locale);
  const plat::TDateTime converted = plat::StrToDate(text, locale);
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(converted, year, month, day);
  // Years end up around 1950 to 2050: 1925 becomes 2025 and 2060 becomes 1960. This holds for a
  // year typed in full as well.
  if (year >= 1900 && year <= 1949)
    year += 100;
  else if (year > 2050)
    year -= 100;
  else
    return converted;
  // The rebuilt text is parsed with the same locale, so its parts must follow the order that the
  // format's first letter shows.
  const char order = locale.ShortDateFormat.empty()
                         ? 'M'
                         : static_cast<char>(std::toupper(static_cast<unsigned char>(locale.ShortDateFormat[0])));
  const std::string y = std::to_string(year), m = std::to_string(month), d = std::to_string(day);
  std::string rebuilt;
  if (order == 'D')
    rebuilt = d + sep + m + sep + y;
  else if (order == 'Y')
    rebuilt = y + sep + m + sep + d;
  else
    rebuilt = m + sep + d + sep + y;
  return plat::StrToDate(rebuilt, locale);
}

bool PrinterAvailable(const plat::TPrinterInfo* printer) {
  if (!printer)
    return false;
  try {
    return printer->HasDefaultPrinter();
  } catch (...) {
    // No printer installed shows as a raising printer object: just "no".
    return false;
  }
}

void EditError(plat::TDataSet& dataSet, plat::EDatabaseError& e, plat::TDataAction& action) {
  // Abort is the default, and only a Yes to the locked-record question turns it into a retry.
  action = plat::daAbort;
  const auto* engineError = dynamic_cast<const kestro::EKESTROEngineError*>(&e);
  // An error that is not the engine's gets code 0 and falls through to the plain message.
  const int code = engineError ? engineError->ErrorCode() : 0;
  if (code == kEngineRecordLocked) {
    if (plat::MessageDlg("The '" + dataSet.Name() + "'" +
                             " record you are trying to edit or delete is currently locked. Do you want to try again?",
                         plat::mtWarning, plat::mbYesNo) == plat::mrYes)
      action = plat::daRetry;
  } else if (code == kEngineRecordChanged) {
    plat::MessageDlg("A record you are trying to edit or delete on '" + dataSet.Name() + "'" +
                         " has been changed or deleted since last retrieved.\rData will now be refreshed.",
                     plat::mtWarning, plat::mbOK);
    // The action stays abort, so the failed change is not tried again on the refreshed data.
    dataSet.Refresh();
  } else {
    plat::MessageDlg(e.Message(), plat::mtError, plat::mbOK);
  }
}

}  // namespace qv7
