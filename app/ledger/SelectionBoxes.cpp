/*
 * Reads, checks and shows the text boxes of selection dialogs: dates, periods, years, bounded
 * numbers and the filter boxes that may hold "<All>". The Parse routines write the caller's
 * variable only after the text has passed, so a refusal, raised as an exception, leaves the old
 * value in place. Report date boxes go through EnterReportDateBox, typing, then
 * LeaveReportDateBox, and the input mask on the box tells ShowReportDate which of the two forms to
 * use. The filter rows pair an edit with an "All" check box, which the signal handlers and helpers
 * here keep in step.
 */
#include "app/ledger/SelectionBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/DialogButtons.h"
#include "platform/ui/EditMask.h"
#include "platform/ui/Messages.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// A whole number typed in a box; 0 for anything else.
int SelectionBoxNumber(QLineEdit* box) {
  // Text that is no number is also replaced by "0" in the box, so what is shown matches the value
  // the caller goes on to check.
  bool ok = false;
  const int value = box->text().trimmed().toInt(&ok);
  if (!ok)
    box->setText(QStringLiteral("0"));
  return ok ? value : 0;
}

[[noreturn]] void RefuseSelectionBox(QLineEdit* box, const std::string& message) {
  box->setFocus();
  box->selectAll();
  throw plat::Exception(message);
}

}  // namespace

void ParseDateEdit(plat::TDateTime& date, QLineEdit* box, const plat::TFormatSettings& locale) {
  const std::string text = plat::FromQString(box->text());
  plat::TDateTime value = 0;
  if (plat::TryStrToDate(text, value, locale)) {
    int year = 0, month = 0, day = 0;
    plat::DecodeDate(value, year, month, day);
    // Brings the year into 1950 to 2050: 1905 becomes 2005, 2075 becomes 1975, and 1950 or 2050
    // stay as they are.
    if (year >= 1900 && year <= 1949)
      value = plat::EncodeDate(year + 100, month, day);
    else if (year > 2050)
      value = plat::EncodeDate(year - 100, month, day);
    date = value;
    return;
  }
  // 29 February of year 00 is refused by the conversion's own century rule.
  const std::string sep(1, locale.DateSeparator);
  // The first form also accepts a blank in place of the leading zero. Only these exact texts are
  // retried, with the year written out as 2000; for other texts retry stays empty.
  std::string retry;
  if (text == " 2" + sep + "29" + sep + "00" || text == "02" + sep + "29" + sep + "00")
    retry = "02" + sep + "29" + sep + "2000";
  else if (text == "29" + sep + "02" + sep + "00")
    retry = "29" + sep + "02" + sep + "2000";
  if (!retry.empty() && plat::TryStrToDate(retry, value, locale)) {
    date = value;
    return;
  }
  // Focus moves before the conversion because StrToDate is expected to throw here, and nothing
  // after it would run.
  box->setFocus();
  date = plat::StrToDate(text, locale);  // raises the conversion's error
}

bool PickSelectionDate(plat::TDateTime& date, QLineEdit* box, const char* caption,
                       const plat::TFormatSettings& locale) {
  // On Cancel date is unchanged, so the box goes back to the last stored date and any text typed
  // since is replaced.
  const bool chosen = PickReportDate(date, box, caption, locale);
  box->setText(plat::ToQString(plat::DateToStr(date, locale)));
  box->selectAll();
  return chosen;
}

void ParseReportDate(plat::TDateTime& date, QLineEdit* box, const plat::TFormatSettings& locale) {
  const QString text = box->text();
  // all_of is true for an empty range, so a box with no text at all also counts as no date.
  const bool emptyMask = std::all_of(text.begin(), text.end(), [&](QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('_') || c == QLatin1Char(locale.DateSeparator);
  });
  if (emptyMask) {
    date = 0;
    return;
  }
  ParseDateEdit(date, box, locale);
}

bool PickReportDate(plat::TDateTime& date, QLineEdit* box, const std::string& caption,
                    const plat::TFormatSettings& locale) {
  std::unique_ptr<TfrmCalendar> own;
  // The shared calendar is used when there is one. Otherwise own holds a calendar made for this
  // call and deletes it on return, ahead of its parent window.
  TfrmCalendar* calendar = frmCalendar;
  if (!calendar) {
    own = std::make_unique<TfrmCalendar>(locale, box->window());
    calendar = own.get();
  }
  calendar->setWindowTitle(plat::ToQString(caption));
  // Caption, date and position are set on each call, since the shared calendar may last have
  // served another box.
  calendar->SetDate(date > 0 ? date : calendar->Today());
  calendar->move(CalendarPosition(box));
  const bool chosen = calendar->exec() == QDialog::Accepted;
  if (chosen)
    date = calendar->GetDate();
  box->setFocus();
  return chosen;
}

namespace {

constexpr const char* kDateEntryMask = "!99/99/99;1;_";

// Two-digit day, month and year in the order of the locale's short date.
std::string DateEntryFormat(const plat::TFormatSettings& locale) {
  // Walks the format in runs of one letter, ignoring case. A run of d, m or y of whatever length
  // becomes two letters, and anything between becomes a single '/': "d/M/yyyy" gives "dd/mm/yy"
  // and "yyyy-MM-dd" gives "yy/mm/dd". Separators ahead of the first field are dropped.
  const std::string& shortDate = locale.ShortDateFormat;
  std::string format;
  for (std::size_t i = 0; i < shortDate.size();) {
    const int c = std::tolower(static_cast<unsigned char>(shortDate[i]));
    std::size_t run = 1;
    while (i + run < shortDate.size() && std::tolower(static_cast<unsigned char>(shortDate[i + run])) == c)
      ++run;
    if (c == 'd' || c == 'm' || c == 'y')
      format.append(2, static_cast<char>(c));
    else if (!format.empty() && format.back() != '/')
      format += '/';
    i += run;
  }
  return format;
}

}  // namespace

void EnterReportDateBox(QLineEdit* box, plat::TDateTime date, const plat::TFormatSettings& locale, const char* mask) {
  // The mask must be set before ShowReportDate, which picks the two-digit entry form only when it
  // finds a mask on the box.
  box->setInputMask(plat::TranslateEditMask(mask ? mask : kDateEntryMask, locale).QtMask);
  ShowReportDate(box, date, locale);
  box->selectAll();
}

void ShowReportDate(QLineEdit* box, plat::TDateTime date, const plat::TFormatSettings& locale) {
  const std::string format = box->inputMask().isEmpty() ? std::string(kListDateFormat) : DateEntryFormat(locale);
  box->setText(date > 0 ? plat::ToQString(plat::FormatDateTime(format, date, locale)) : QString());
}

void LeaveReportDateBox(QLineEdit* box, plat::TDateTime& date, const plat::TFormatSettings& locale) {
  // Parsing comes first: if it throws, the mask stays on and the user can correct the text. The
  // mask must then come off before ShowReportDate, or the date would be shown in the entry form.
  ParseReportDate(date, box, locale);
  box->setInputMask(QString());
  ShowReportDate(box, date, locale);
}

void ParsePeriodEdit(int& period, QLineEdit* box) {
  const int value = SelectionBoxNumber(box);
  // Text that is no number has become 0 by now, so it is refused by the same range test.
  if (value < 1 || value > 12)
    RefuseSelectionBox(box, "Period must be between 1 and 12");
  period = value;
}

void ParseYearEdit(int& year, QLineEdit* box) {
  const std::optional<int> value = YearOfTwoDigits(SelectionBoxNumber(box));
  if (!value)
    RefuseSelectionBox(box, kTwoDigitYearMessage);
  year = *value;
}

void CheckRunPeriod(const plat::TDataSet& company, int year, int period, QLineEdit* periodBox, QLineEdit* yearBox) {
  // Unlike RefuseSelectionBox, this leaves the box's text unselected.
  auto refuse = [](QLineEdit* box, const std::string& message) {
    box->setFocus();
    throw plat::Exception(message);
  };
  const int fiscalYear = company.FieldByName("FiscalYear")->AsInteger();
  if (fiscalYear == 0)
    refuse(periodBox, PeriodMessage(TPeriodVerdict::NoFiscalYear));
  // Zero has to be tested before the comparison with the fiscal year; a missing year would
  // otherwise be reported as lying before it.
  if (year == 0)
    refuse(yearBox, "Field 'Year of Period' must have a value");
  if (year < fiscalYear)
    refuse(periodBox, PeriodMessage(TPeriodVerdict::BeforeFiscalYear));
  if (period == 0)
    refuse(periodBox, "Field 'Period' must have a value");
  // Whatever CheckEntryPeriod throws passes on unchanged, and the handler only adds the focus.
  try {
    CheckEntryPeriod(company, {year, period});
  } catch (...) {
    periodBox->setFocus();
    throw;
  }
}

void ParseBoundedEdit(int& value, QLineEdit* box, int low, int high, const std::string& message) {
  // The 0 read from unreadable text is range-checked like a typed one: with limits 1 to 10 it is
  // refused, with 0 to 10 it is accepted and stored.
  const int read = SelectionBoxNumber(box);
  if (read < low || read > high)
    RefuseSelectionBox(box, message);
  value = read;
}

void ParseBoundedAmountEdit(plat::Currency& value, QLineEdit* box, double low, double high,
                            const std::string& message) {
  bool ok = false;
  const double read = box->text().trimmed().toDouble(&ok);
  if (!ok)
    box->setText(QStringLiteral("0"));
  const double amount = ok ? read : 0;
  if (amount < low || amount > high)
    RefuseSelectionBox(box, message);
  value = plat::Currency::FromDouble(amount);
}

std::optional<int> ReadFilterNumberBox(QLineEdit* box, int low, int high, const char* what) {
  const QString text = box->text().trimmed();
  if (text.isEmpty() || text == QLatin1String(kAllText))
    return std::nullopt;
  // At most nine digits keeps the value within an int, 999999999 being the largest. Testing the
  // characters also refuses signs, which toInt would accept, so "+5" is an error here.
  const bool digits = text.size() <= 9 && std::all_of(text.begin(), text.end(), [](QChar c) {
                        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
                      });
  const int value = digits ? text.toInt() : -1;
  if (!digits || value < low || value > high)
    RefuseSelectionBox(box, std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
                                std::to_string(high));
  return value;
}

QComboBox* AddAccountTypeRow(QDialog* dialog, QGridLayout* fields, int row) {
  fields->addWidget(new QLabel(QStringLiteral("Type:"), dialog), row, 0);
  auto* box = new QComboBox(dialog);
  box->setObjectName(QStringLiteral("cboAccountType"));
  for (const std::string& name : AccountTypeNames())
    box->addItem(plat::ToQString(name));
  box->setCurrentIndex(-1);
  box->installEventFilter(dialog);
  // Spans columns 1 to 3, the ones AddAllNumberRow uses for its edit, its step buttons and its
  // "All" box.
  fields->addWidget(box, row, 1, 1, 3);
  return box;
}

TAllNumberBox AddAllNumberRow(QDialog* dialog, QGridLayout* fields, int row, const char* label, const char* editName,
                              const char* allName, std::function<void(bool up)> step,
                              std::function<QString()> unticked) {
  fields->addWidget(new QLabel(QString::fromLatin1(label), dialog), row, 0);
  TAllNumberBox box;
  box.Edit = new QLineEdit(dialog);
  box.Edit->setObjectName(QString::fromLatin1(editName));
  box.Edit->setText(QString::fromLatin1(kAllText));
  box.Edit->installEventFilter(dialog);
  fields->addWidget(box.Edit, row, 1);
  auto* steps = new QHBoxLayout;
  for (bool up : {true, false}) {
    auto* button = new QToolButton(dialog);
    button->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
    // Each button keeps its own copy of step and up, as both locals are gone by the time it is
    // clicked.
    QObject::connect(button, &QToolButton::clicked, dialog, [step, up] { step(up); });
    steps->addWidget(button);
  }
  fields->addLayout(steps, row, 2);
  box.All = new QCheckBox(QStringLiteral("All"), dialog);
  box.All->setObjectName(QString::fromLatin1(allName));
  box.All->setChecked(true);
  // The lambdas copy box, so they must be connected after both pointers are set. The clicked
  // signal comes from the user only, so setChecked calls elsewhere do not rewrite the edit.
  QObject::connect(box.All, &QCheckBox::clicked, dialog, [box, unticked = std::move(unticked)] {
    if (!box.Edit->hasFocus())
      box.Edit->setText(box.All->isChecked() ? QString::fromLatin1(kAllText) : unticked());
  });
  // textEdited is not sent for setText, so writing "<All>" from code leaves the tick alone.
  QObject::connect(box.Edit, &QLineEdit::textEdited, box.All, [box] { box.All->setChecked(false); });
  fields->addWidget(box.All, row, 3);
  return box;
}

TYearAndPeriod ReadYearAndPeriod(TAllNumberBox year, TAllNumberBox period) {
  // Braced initialisers are evaluated left to right, so a bad year is reported before a bad
  // period. Both reads finish before the loop below touches a box.
  const TYearAndPeriod read{ReadFilterNumberBox(year.Edit, 0, 2050, "Year"),
                            ReadFilterNumberBox(period.Edit, 1, 12, "Period")};
  for (auto [box, value] : {std::pair{year, read.Year}, std::pair{period, read.Period}})
    if (!value) {
      box.All->setChecked(true);
      box.Edit->setText(QString::fromLatin1(kAllText));
    }
  return read;
}

void AllWhenLeftEmpty(const QObject* left, std::initializer_list<TAllNumberBox> boxes) {
  // Boxes other than the one just left are not changed, even if they are empty. Text of blanks
  // alone counts as empty.
  for (const TAllNumberBox& box : boxes)
    if (left == box.Edit && box.Edit->text().trimmed().isEmpty()) {
      box.Edit->setText(QString::fromLatin1(kAllText));
      box.All->setChecked(true);
    }
}

bool FocusGoingToCancelOrReset() {
  // Gives a useful answer only once the focus has moved, as it looks at the widget that has it
  // now. With no focused widget in the application the result is false. The match is by object
  // name, so "btnReset" must stay the same as in AddFilterButtons.
  const QWidget* next = QApplication::focusWidget();
  return next && (next->objectName() == QLatin1String("btnCancel") || next->objectName() == QLatin1String("btnReset"));
}

void StepAllNumberBox(TAllNumberBox box, int low, int high, int start, bool up) {
  bool ok = false;
  // "<All>" is no number, so the first step from it gives start. From 12 within 1 to 12, up stays
  // at 12; a typed 99 stepped down gives 98, which is clamped to 12.
  const int value = box.Edit->text().toInt(&ok);
  // Unticked by hand because the setText below does not send textEdited.
  box.All->setChecked(false);
  box.Edit->setText(QString::number(ok ? std::clamp(value + (up ? 1 : -1), low, high) : start));
  box.Edit->setFocus();
  box.Edit->selectAll();
}

void AddFilterButtons(QDialog* dialog, QVBoxLayout* layout, std::function<void()> reset, std::function<void()> ok,
                      std::function<void()> cancel) {
  auto* button = new QPushButton(QStringLiteral("&Reset"), dialog);
  button->setObjectName(QStringLiteral("btnReset"));
  // Each callback is moved into its connection and lives as long as that connection. Guard runs it
  // inside the slot, since exceptions must not pass through Qt's signal delivery.
  QObject::connect(button, &QPushButton::clicked, dialog, [reset = std::move(reset)] { plat::Guard(reset); });
  layout->addWidget(button);
  const TDialogButtons buttons = AddOKCancel(dialog, layout);
  QObject::connect(buttons.OK, &QPushButton::clicked, dialog, [ok = std::move(ok)] { plat::Guard(ok); });
  QObject::connect(buttons.Cancel, &QPushButton::clicked, dialog, [cancel = std::move(cancel)] { plat::Guard(cancel); });
}

}  // namespace qv7
