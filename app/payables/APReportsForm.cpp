/*
 * Lets the user pick one of four payables reports, set its options and preview it. The period,
 * year and as-of date live in variables of this file rather than in the boxes: entering a box
 * writes the variable into it, leaving reads the text back, and Selection takes the variables.
 * Text still being typed therefore counts only after its exit method has run, which is why the
 * focused box is read before a report is made. Currency and vendor are taken straight from their
 * combo boxes.
 */
#include "app/payables/APReportsForm.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/ReportWizard.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// These starting values last only until ResetOptions replaces them. Being outside the class, they
// can be read through the static accessors without a wizard object.
int apReportsPeriod = 1;
int apReportsYear = 2000;
plat::TDateTime apReportsAsOf = 0;

// The order must match kAPReportNames, since a report's place in that list is the number that
// ShowOptions and MakeReport compare with these values.
enum { apOpenPayables, apAgedPayables, apAgedSummary, apHistory };
const char* const kAPReportNames[] = {"Open Payables", "Aged Payables", "Aged Payables Summary", "AP History"};

}  // namespace

int TfrmAPReports::GLPeriod() { return apReportsPeriod; }
int TfrmAPReports::GLYear() { return apReportsYear; }
plat::TDateTime TfrmAPReports::AsOfDate() { return apReportsAsOf; }

TfrmAPReports::TfrmAPReports(TfrmQV7& main)
    : TReportWizard(main, "AP Reports", {std::begin(kAPReportNames), std::end(kAPReportNames)}) {
  auto* options = new QGridLayout(PanelOptions());
  options->addWidget(lblReportTitle(), 0, 0, 1, 3);
  // Puts a label, a box and an optional second widget into one holder, and moves the parentless
  // widgets under it. The holder is returned so that ShowOptions can hide a whole row, label
  // included, with one call.
  auto addRow = [&](int row, const char* label, QWidget* field, QWidget* extra = nullptr) {
    auto* holder = new QWidget(PanelOptions());
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(QString::fromLatin1(label), holder));
    field->setParent(holder);
    line->addWidget(field);
    if (extra) {
      extra->setParent(holder);
      line->addWidget(extra);
    }
    options->addWidget(holder, row, 0, 1, 3);
    return holder;
  };
  editGLPeriod_ = new QLineEdit;
  editGLPeriod_->setObjectName(QStringLiteral("editGLPeriod"));
  editGLPeriod_->setMaxLength(2);
  editGLYear_ = new QLineEdit;
  editGLYear_->setObjectName(QStringLiteral("editGLYear"));
  editGLYear_->setMaxLength(4);
  rowPeriod_ = addRow(1, "Period:", editGLPeriod_, editGLYear_);
  editAsOfDate_ = new QLineEdit;
  editAsOfDate_->setObjectName(QStringLiteral("editAsOfDate"));
  auto* calendarButton = new QPushButton(QStringLiteral("..."));
  calendarButton->setObjectName(QStringLiteral("btnAsOfDate"));
  connect(calendarButton, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnAsOfDateClick(); }); });
  rowAsOf_ = addRow(2, "As of:", editAsOfDate_, calendarButton);
  cboCurrency_ = new QComboBox;
  cboCurrency_->setObjectName(QStringLiteral("cboCurrency"));
  addRow(3, "Currency:", cboCurrency_);
  cboVendor_ = new QComboBox;
  cboVendor_->setObjectName(QStringLiteral("cboVendor"));
  addRow(4, "Vendor:", cboVendor_);
  // The filter is installed on the combo boxes too, though only the three edits have their own
  // handling here; events of the combo boxes go on to the base class filter.
  for (QWidget* box :
       {static_cast<QWidget*>(editGLPeriod_), static_cast<QWidget*>(editGLYear_), static_cast<QWidget*>(editAsOfDate_),
        static_cast<QWidget*>(cboCurrency_), static_cast<QWidget*>(cboVendor_)})
    box->installEventFilter(this);
  FinishWizard();
}

// Returning true swallows an event, and that is done just for the keys and the double click
// handled here. Focus events are acted on and then still passed to the base class, because the
// edits need them for their own cursor and selection handling.
bool TfrmAPReports::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The key is swallowed so that the sign does not land in the date text, which the step has
    // just rewritten.
    if (watched == editAsOfDate_ && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus)) {
      plat::Guard([&] { editAsOfDateStep(key->key() == Qt::Key_Plus ? 1 : -1); });
      return true;
    }
    // Only Ctrl with Enter opens the calendar; Enter alone falls through to the base class filter.
    if (watched == editAsOfDate_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier)) {
      plat::Guard([&] { btnAsOfDateClick(); });
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonDblClick && watched == editAsOfDate_) {
    plat::Guard([&] { btnAsOfDateClick(); });
    return true;
  }
  const bool enter = event->type() == QEvent::FocusIn, leave = event->type() == QEvent::FocusOut;
  if (enter || leave) {
    plat::Guard([&] {
      if (watched == editGLPeriod_)
        enter ? editGLPeriodEnter() : editGLPeriodExit();
      else if (watched == editGLYear_)
        enter ? editGLYearEnter() : editGLYearExit();
      else if (watched == editAsOfDate_)
        enter ? editAsOfDateEnter() : editAsOfDateExit();
    });
  }
  return TReportWizard::eventFilter(watched, event);
}

// Reloads both choice lists and sets the three variables before the boxes are filled from them.
// The boxes show the resting form here, as after an exit, not the typing form of the enter
// methods.
void TfrmAPReports::ResetOptions() {
  FillReportChoices(cboCurrency_, main_.Database(), "Currency", "CurrencyID", "CurrencyName");
  FillReportChoices(cboVendor_, main_.Database(), "Vendor", "VendorID", "VendorName");
  apReportsAsOf = WizardToday();
  int year = 0, month = 0, day = 0;
  plat::DecodeDate(apReportsAsOf, year, month, day);
  const int period = main_.tblCompany->FieldByName("DefaultPeriodPP")->AsInteger();
  const int periodYear = main_.tblCompany->FieldByName("DefaultPeriodYYYY")->AsInteger();
  // Period and year fall back to today's date separately. With a company default of period 0 and
  // year 2023 on 15 March 2024, the result is period 3 of 2023.
  apReportsPeriod = period > 0 ? period : month;
  apReportsYear = periodYear > 0 ? periodYear : year;
  editGLPeriod_->setText(QString::number(apReportsPeriod));
  editGLYear_->setText(QString::number(apReportsYear));
  editAsOfDate_->setText(
      plat::ToQString(plat::FormatDateTime(kListDateFormat, apReportsAsOf, plat::UserFormatSettings())));
}

// Open Payables uses neither the date nor the period, so both rows are hidden and the focus goes
// to the currency. Visibility is set first because a hidden box cannot take the focus.
void TfrmAPReports::ShowOptions(int report) {
  const bool aged = report == apAgedPayables || report == apAgedSummary;
  rowAsOf_->setVisible(aged);
  rowPeriod_->setVisible(report == apHistory);
  (aged                  ? static_cast<QWidget*>(editAsOfDate_)
   : report == apHistory ? static_cast<QWidget*>(editGLPeriod_)
                         : static_cast<QWidget*>(cboCurrency_))
      ->setFocus();
}

// The selection is copied into the returned callback, so later changes in the boxes do not reach a
// report already made. The callback keeps a plain pointer to the report, which stays valid when
// the owning pointer is moved but not after the report is destroyed, so it must run while the form
// exists.
TReportWizard::TWizardRun TfrmAPReports::MakeReport(int report) {
  const TAPReportSelection selection = Selection();
  if (report == apHistory) {
    auto form = std::make_unique<TrptAPHistory>(main_.Database());
    TrptAPHistory* shown = form.get();
    return {std::move(form), [shown, selection] { shown->Select(selection); }};
  }
  std::unique_ptr<TrptPayables> form;
  if (report == apOpenPayables)
    form = std::make_unique<TrptOpenPayables>(main_.Database());
  else if (report == apAgedPayables)
    form = std::make_unique<TrptAgedPayables>(main_.Database());
  else
    form = std::make_unique<TrptAgedPayablesSummary>(main_.Database());
  TrptPayables* shown = form.get();
  return {std::move(form), [shown, selection] { shown->Select(selection); }};
}

void TfrmAPReports::ReadFocusedBox() {
  // Enter runs the report from a box still holding typed text: it is read
  // first, the as-of date as the period and the year.
  if (editGLPeriod_->hasFocus())
    editGLPeriodExit();
  else if (editGLYear_->hasFocus())
    editGLYearExit();
  else if (editAsOfDate_->hasFocus())
    editAsOfDateExit();
  // An open drop-down list is closed so that it does not stay above the report.
  cboCurrency_->hidePopup();
  cboVendor_->hidePopup();
}

void TfrmAPReports::editGLPeriodEnter() {
  editGLPeriod_->setText(QString::number(apReportsPeriod));
  editGLPeriod_->selectAll();
}

// Shows the last two digits for typing, so 2005 appears as "05"; the exit method puts the full
// year back from the variable.
void TfrmAPReports::editGLYearEnter() {
  editGLYear_->setText(QString::number(apReportsYear).right(2));
  editGLYear_->selectAll();
}

// Shows the date in the user's own date format for typing over, while editAsOfDateExit goes back
// to the list format.
void TfrmAPReports::editAsOfDateEnter() {
  editAsOfDate_->setText(plat::ToQString(plat::DateToStr(apReportsAsOf, plat::UserFormatSettings())));
  editAsOfDate_->selectAll();
}

void TfrmAPReports::editGLPeriodExit() { ParsePeriodEdit(apReportsPeriod, editGLPeriod_); }

void TfrmAPReports::editGLYearExit() {
  ParseYearEdit(apReportsYear, editGLYear_);
  editGLYear_->setText(QString::number(apReportsYear));
}

// The box is rewritten from the variable, so it shows the date that was understood rather than the
// text as typed.
void TfrmAPReports::editAsOfDateExit() {
  ParseDateEdit(apReportsAsOf, editAsOfDate_, plat::UserFormatSettings());
  editAsOfDate_->setText(
      plat::ToQString(plat::FormatDateTime(kListDateFormat, apReportsAsOf, plat::UserFormatSettings())));
}

// The text is read first, so a step counts from what was just typed and not from the date stored
// before. When the date read is not above 0, the count starts at today, so "+" gives tomorrow and
// "-" yesterday.
void TfrmAPReports::editAsOfDateStep(int days) {
  ParseDateEdit(apReportsAsOf, editAsOfDate_, plat::UserFormatSettings());
  if (!(apReportsAsOf > 0))
    apReportsAsOf = WizardToday();
  apReportsAsOf += days;
  editAsOfDateEnter();
}

// Does nothing while there is no calendar form. Cancel keeps the stored date, and in both cases
// the box is refilled from it, in typing form because it has the focus again.
void TfrmAPReports::btnAsOfDateClick() {
  if (!frmCalendar)
    return;
  frmCalendar->setWindowTitle(QStringLiteral("Report As Of Date"));
  frmCalendar->SetDate(apReportsAsOf > 0 ? apReportsAsOf : frmCalendar->Today());
  frmCalendar->move(CalendarPosition(editAsOfDate_));
  if (frmCalendar->exec() == QDialog::Accepted)
    apReportsAsOf = frmCalendar->GetDate();
  editAsOfDate_->setFocus();
  editAsOfDateEnter();
}

int TfrmAPReports::SelectedCurrencyID() const { return ChosenReportID(cboCurrency_); }

int TfrmAPReports::SelectedVendorID() const { return ChosenReportID(cboVendor_); }

// Reads the stored variables, not the text in the edits, so a box being edited must go through its
// exit method first. Names are filled only for a chosen ID, since ID 0 means no narrowing.
// MinOwing and MinDays are not set here and keep the defaults of the structure.
TAPReportSelection TfrmAPReports::Selection() const {
  TAPReportSelection selection;
  selection.CurrencyID = SelectedCurrencyID();
  selection.PartyID = SelectedVendorID();
  if (selection.CurrencyID != 0)
    selection.CurrencyName = plat::FromQString(cboCurrency_->currentText());
  if (selection.PartyID != 0)
    selection.PartyName = plat::FromQString(cboVendor_->currentText());
  selection.AsOfDate = apReportsAsOf;
  selection.GLPeriod = apReportsPeriod;
  selection.GLYear = apReportsYear;
  return selection;
}

}  // namespace qv7
