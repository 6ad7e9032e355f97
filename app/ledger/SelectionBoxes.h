// The typed dates, periods and years of the selection dialogs (the cheque
// run and the later batch dialogs): one copy of the three routines that read
// a plain box into its variable on leaving it, refusing what they cannot
// read with the box focused. GUI thread only.
#pragma once

#include <optional>

#include "platform/data/DateTime.h"
#include "platform/data/FormatSettings.h"

class QLineEdit;

namespace qv7 {

// Reads Box's date in Locale's short date order: a year from 1900 to 1949
// gets 100 added and one after 2050 100 taken off; "2/29/00"-like texts
// that the conversion refuses stand for 29 February 2000. Anything else
// focuses the box and raises the conversion's error.
void ParseDateEdit(plat::TDateTime& date, QLineEdit* box, const plat::TFormatSettings& locale);
// A period of 1 to 12 (text that is no number reads as 0); otherwise the
// box is focused, its text selected and "Period must be between 1 and 12"
// raised.
void ParsePeriodEdit(int& period, QLineEdit* box);
// A two-digit year (0..49: 2000s, 50..99: 1900s; text that is no number
// reads as 0); otherwise the box is focused, its text selected and
// "Period invalid...\rEnter year as 2 digits" raised.
void ParseYearEdit(int& year, QLineEdit* box);

// The year and period boxes of the inquiry filters, whose number goes into
// a filter or a statement: empty or "<All>" is none (nullopt); only a whole
// number from Low to High is taken. Anything else focuses the box, selects
// its text and raises "What must be a whole number from Low to High", so
// that no typed text reaches a filter or statement.
std::optional<int> ReadFilterNumberBox(QLineEdit* box, int low, int high, const char* what);
// The text an empty box of those filters shows.
inline constexpr const char* kAllText = "<All>";

}  // namespace qv7
