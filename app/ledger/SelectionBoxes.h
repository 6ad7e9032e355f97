// The typed dates, periods and years of the selection dialogs (the cheque
// run and the later batch dialogs): one copy of the three routines that read
// a plain box into its variable on leaving it, refusing what they cannot
// read with the box focused. GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/data/DateTime.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/Variant.h"

#include <functional>
#include <initializer_list>

class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QLineEdit;
class QObject;
class QVBoxLayout;
class QWidget;

namespace plat {
class TDataSet;
}

namespace qv7 {

// Reads Box's date in Locale's short date order: a year from 1900 to 1949
// gets 100 added and one after 2050 100 taken off; "2/29/00"-like texts
// that the conversion refuses stand for 29 February 2000. Anything else
// focuses the box and raises the conversion's error.
void ParseDateEdit(plat::TDateTime& date, QLineEdit* box, const plat::TFormatSettings& locale);
// PickReportDate, after which Box shows the date in Locale's short form,
// its text selected.
bool PickSelectionDate(plat::TDateTime& date, QLineEdit* box, const char* caption,
                       const plat::TFormatSettings& locale);
// The report selections' date box: nothing but blanks and date separators
// (the empty mask) is no date (0); any other text reads as ParseDateEdit.
void ParseReportDate(plat::TDateTime& date, QLineEdit* box, const plat::TFormatSettings& locale);
// The calendar popup of a report's date box: Caption, starting on Date
// (today when 0), placed under Box and shown modally (the program's
// calendar, or one made for the call); OK stores the chosen date in Date
// and returns true. Box gets the focus either way.
bool PickReportDate(plat::TDateTime& date, QLineEdit* box, const std::string& caption,
                    const plat::TFormatSettings& locale);
// A report date box while it is typed in: under Mask, by default
// "!99/99/99;1;_" (the locale's separator), Date (none when 0 or less) as
// two-digit fields in the locale's order, its text selected.
void EnterReportDateBox(QLineEdit* box, plat::TDateTime date, const plat::TFormatSettings& locale,
                        const char* mask = nullptr);
// Date as the box shows it: the entry form while the box is under its mask,
// else "dd mmm yy"; empty for no date.
void ShowReportDate(QLineEdit* box, plat::TDateTime date, const plat::TFormatSettings& locale);
// Leaving the box: Date read from it (ParseReportDate), the mask taken off
// and the date shown "dd mmm yy".
void LeaveReportDateBox(QLineEdit* box, plat::TDateTime& date, const plat::TFormatSettings& locale);
// A period of 1 to 12 (text that is no number reads as 0); otherwise the
// box is focused, its text selected and "Period must be between 1 and 12"
// raised.
void ParsePeriodEdit(int& period, QLineEdit* box);
// A batch run's period checks on its boxes' Year and Period, in order:
// the company's fiscal year set, the year set (the year box focused), not
// before the fiscal year, the period set, then the allowed and expected
// ranges (CheckEntryPeriod: the expected range asks and Cancel aborts
// silently). A failure focuses the period box unless said otherwise and
// raises its message.
void CheckRunPeriod(const plat::TDataSet& company, int year, int period, QLineEdit* periodBox, QLineEdit* yearBox);
// A two-digit year (0..49: 2000s, 50..99: 1900s; text that is no number
// reads as 0); otherwise the box is focused, its text selected and
// "Period invalid...\rEnter year as 2 digits" raised.
void ParseYearEdit(int& year, QLineEdit* box);
// A whole number from Low to High (text that is no number reads as 0);
// otherwise the box is focused, its text selected and Message raised.
void ParseBoundedEdit(int& value, QLineEdit* box, int low, int high, const std::string& message);
// An amount from Low to High kept to four decimals, likewise.
void ParseBoundedAmountEdit(plat::Currency& value, QLineEdit* box, double low, double high,
                            const std::string& message);

// The year and period boxes of the inquiry filters, whose number goes into
// a filter or a statement: empty or "<All>" is none (nullopt); only a whole
// number from Low to High is taken. Anything else focuses the box, selects
// its text and raises "What must be a whole number from Low to High", so
// that no typed text reaches a filter or statement.
std::optional<int> ReadFilterNumberBox(QLineEdit* box, int low, int high, const char* what);
// The text an empty box of those filters shows.
inline constexpr const char* kAllText = "<All>";

// The inquiry filters' rows, on row Row of Fields: "Type:" with the five
// account types (none chosen), and a number box named EditName with its
// up-down (Step runs with true for up) and its "All" box named AllName,
// ticked; ticking "All" writes "<All>", unticking it Unticked's text (not
// while the box has the focus); typing unticks it.
QComboBox* AddAccountTypeRow(QDialog* dialog, QGridLayout* fields, int row);
struct TAllNumberBox {
  QLineEdit* Edit = nullptr;
  QCheckBox* All = nullptr;
};
TAllNumberBox AddAllNumberRow(QDialog* dialog, QGridLayout* fields, int row, const char* label, const char* editName,
                              const char* allName, std::function<void(bool up)> step,
                              std::function<QString()> unticked);
// Both boxes read as the inquiry filters' OK reads them, the year first
// (0 to 2050, then the period 1 to 12, by ReadFilterNumberBox, raising as it
// does before anything changes); a box read as none shows "<All>" ticked.
struct TYearAndPeriod {
  std::optional<int> Year, Period;
};
TYearAndPeriod ReadYearAndPeriod(TAllNumberBox year, TAllNumberBox period);
// Leaving Left when it is one of Boxes and empty: "<All>" shown, its "All"
// ticked.
void AllWhenLeftEmpty(const QObject* left, std::initializer_list<TAllNumberBox> boxes);
// Whether the focus is going to the filter's "&Reset" or Cancel button,
// where a box's exit check does not run.
bool FocusGoingToCancelOrReset();
// The up-down of such a box: one step within Low..High, or Start when the
// box holds no number; "All" unticked, the box focused and selected.
void StepAllNumberBox(TAllNumberBox box, int low, int high, int start, bool up);
// The filters' buttons "&Reset" (btnReset), OK and Cancel, each guarded.
void AddFilterButtons(QDialog* dialog, QVBoxLayout* layout, std::function<void()> reset, std::function<void()> ok,
                      std::function<void()> cancel);

}  // namespace qv7
