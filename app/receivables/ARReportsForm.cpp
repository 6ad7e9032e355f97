/*
 * Runs the options page of the AR reports wizard: it builds the option rows, keeps what the user
 * types in member fields, and turns those fields into the report to run. The boxes' focus, key and
 * mouse events pass through eventFilter, which reads a box when it is left and opens the calendar
 * where asked. The period and year on one side and the two dates on the other exclude each other,
 * so typing into one side empties the other. A box that still has the focus has not been read yet,
 * so ReadFocusedBox must run before Selection copies the fields for MakeReport.
 */
#include "app/receivables/ARReportsForm.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/receivables/ARHistoryReport.h"
#include "app/receivables/ARStatementsReport.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "app/shell/main/QV7Form.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kARReportNames[] = {"Aged Receivables", "Aged Receivables Summary", "AR History",
                                      "AR Statements"};
// Each value is the position of its name in kARReportNames, so arHistory is 2 as "AR History" is
// the third name. A report added or moved in one list has to move in the other too.
enum { arAgedReceivables, arAgedSummary, arHistory, arStatements };
// The as-of date is never empty, so its year's digits are required.
constexpr const char* kAsOfDateMask = "!99/99/00;1;_";

}  // namespace

TfrmARReports::TfrmARReports(TfrmQV7& main)
    : TReportWizard(main, "AR Reports", {std::begin(kARReportNames), std::end(kARReportNames)}) {
  auto* options = new QGridLayout(PanelOptions());
  options->addWidget(lblReportTitle(), 0, 0, 1, 2);
  // A row of the options: labels, boxes and calendar buttons side by side,
  // hidden whole for the reports that do not ask for it. The aged reports
  // and the statements show the as-of row and the minimums' row, the
  // history the period's row and the dates' row, each above the currency
  // and the customer.
  struct TPart {
    // A null Label puts the box straight after the one before it, as the year follows the period
    // under the one label "Period:". Box and Button are addresses of the form's members, which
    // addRow fills in. A null Button means the box has no calendar.
    const char* Label;
    QLineEdit** Box;
    const char* Name;
    QPushButton** Button = nullptr;
    const char* ButtonName = nullptr;
  };
  // Builds one row in a holder widget of its own and returns the holder, so that ShowOptions can
  // hide labels, boxes and buttons together.
  auto addRow = [&](int row, std::initializer_list<TPart> parts) {
    auto* holder = new QWidget(PanelOptions());
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    for (const TPart& part : parts) {
      if (part.Label)
        line->addWidget(new QLabel(QString::fromLatin1(part.Label), holder));
      *part.Box = new QLineEdit(holder);
      (*part.Box)->setObjectName(QString::fromLatin1(part.Name));
      (*part.Box)->installEventFilter(this);
      line->addWidget(*part.Box);
      if (part.Button) {
        *part.Button = new QPushButton(QStringLiteral("..."), holder);
        (*part.Button)->setObjectName(QString::fromLatin1(part.ButtonName));
        // The lambda keeps a copy of the box pointer, because part belongs to the loop and is gone
        // by the time the button is clicked.
        QLineEdit* box = *part.Box;
        // Exceptions must not pass through Qt's signal and event dispatch, so the handlers that
        // can refuse input are called inside plat::Guard.
        connect(*part.Button, &QPushButton::clicked, this, [this, box] { plat::Guard([&] { btnDateClick(box); }); });
        line->addWidget(*part.Button);
      }
    }
    line->addStretch(1);
    options->addWidget(holder, row, 0, 1, 2);
    return holder;
  };
  // Rows 1 and 2 serve the aged reports and the statements, rows 3 and 4 the history. A hidden
  // holder takes no height in the grid, so the currency and customer rows move up beneath
  // whichever pair is shown.
  rowAsOf_ = addRow(1, {{"As of:", &editAsOfDate_, "editAsOfDate", &btnAsOfDate_, "btnAsOfDate"}});
  rowMinimums_ = addRow(2, {{"Min Owing:", &editMinOwing_, "editMinOwing"}, {"Min Days Old:", &editMinDays_, "editMinDays"}});
  rowPeriod_ = addRow(3, {{"Period:", &editGLPeriod_, "editGLPeriod"}, {nullptr, &editGLYear_, "editGLYear"}});
  rowDates_ = addRow(4, {{"From:", &editDateFrom_, "editDateFrom", &btnDateFrom_, "btnDateFrom"},
                         {"To:", &editDateTo_, "editDateTo", &btnDateTo_, "btnDateTo"}});
  // The box is passed by reference because the member itself is assigned here. The combo boxes get
  // the event filter too, but their keys match no case in HistoryKey and go on unchanged.
  auto addChoice = [&](int row, const char* label, QComboBox*& box, const char* name) {
    box = new QComboBox(PanelOptions());
    box->setObjectName(QString::fromLatin1(name));
    box->installEventFilter(this);
    options->addWidget(new QLabel(QString::fromLatin1(label), PanelOptions()), row, 0);
    options->addWidget(box, row, 1);
  };
  addChoice(5, "Currency:", cboCurrency_, "cboCurrency");
  addChoice(6, "Customer:", cboCustomer_, "cboCustomer");
  // The empty row 7 takes the spare height and keeps the options together at the top.
  options->setRowStretch(7, 1);
  FinishWizard();
}

// Returns true only for events dealt with here in full: Ctrl+Enter and a double click on a date
// box, and the keys HistoryKey takes. The focus events are acted on and then passed to the base
// class, since the box still needs them for its own cursor and selection.
bool TfrmARReports::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  const bool dateBox = box && (box == editAsOfDate_ || box == editDateFrom_ || box == editDateTo_);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Tested ahead of HistoryKey, which could take the key for typing and clear the period and
    // year even when the calendar is then cancelled.
    if (dateBox && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier)) {
      plat::Guard([&] { btnDateClick(box); });
      return true;
    }
    // Stays false if HistoryKey ends in an exception, and the key then goes on to the box as
    // usual.
    bool taken = false;
    plat::Guard([&] { taken = HistoryKey(watched, key->key(), key->text()); });
    if (taken)
      return true;
  }
  if (dateBox && event->type() == QEvent::MouseButtonDblClick) {
    plat::Guard([&] { btnDateClick(box); });
    return true;
  }
  if (dateBox && event->type() == QEvent::FocusIn)
    EnterReportDateBox(box, DateOf(box), main_.DateLocale(), box == editAsOfDate_ ? kAsOfDateMask : nullptr);
  // While the year is edited only its last two digits are shown: 2007 gives 2007 % 100 = 7, padded
  // to "07". A year of 0 means none and leaves the box blank. editGLYearExit puts the full number
  // back.
  if (event->type() == QEvent::FocusIn && watched == editGLYear_ && glYear_ != 0)
    editGLYear_->setText(QStringLiteral("%1").arg(glYear_ % 100, 2, 10, QLatin1Char('0')));
  if (event->type() == QEvent::FocusOut) {
    plat::Guard([&] {
      if (watched == editAsOfDate_)
        editAsOfDateExit();
      else if (watched == editMinOwing_)
        editMinOwingExit();
      else if (watched == editMinDays_)
        editMinDaysExit();
      else if (watched == editGLPeriod_)
        editGLPeriodExit();
      else if (watched == editGLYear_)
        editGLYearExit();
      else if (watched == editDateFrom_)
        editDateFromExit();
      else if (watched == editDateTo_)
        editDateToExit();
    });
  }
  return TReportWizard::eventFilter(watched, event);
}

// Returns a reference, so callers change the stored date itself. Whatever is neither the as-of box
// nor the From box gets dateTo_, so it may be called with the three date boxes only.
plat::TDateTime& TfrmARReports::DateOf(const QLineEdit* box) {
  return box == editAsOfDate_ ? asOf_ : box == editDateFrom_ ? dateFrom_ : dateTo_;
}

// The as-of date has a parser that refuses blanks. From and To use the one that accepts them as no
// date.
void TfrmARReports::ReadDateBox(QLineEdit* box) {
  if (box == editAsOfDate_)
    ParseDateEdit(asOf_, box, main_.DateLocale());
  else
    ParseReportDate(DateOf(box), box, main_.DateLocale());
}

// Numbers and texts are cleared together, or a later read of the box would bring the old value
// back. Clearing by code is no key press, so it does not reach HistoryKey and clear the dates in
// turn.
void TfrmARReports::ClearPeriodAndYear() {
  glPeriod_ = glYear_ = 0;
  editGLPeriod_->clear();
  editGLYear_->clear();
}

void TfrmARReports::btnDateClick(QLineEdit* box) {
  // A box without the focus was read when it was left. Only the focused one can hold text that its
  // date does not show yet, and the calendar should start from that text.
  if (box->hasFocus())
    ReadDateBox(box);
  const char* caption = box == editAsOfDate_ ? "Report As Of Date" : box == editDateFrom_ ? "Date From" : "Date To";
  // A cancelled calendar leaves the period and year alone, and the as-of date never touches them
  // because the history does not use it.
  if (PickReportDate(DateOf(box), box, caption, main_.DateLocale()) && box != editAsOfDate_)
    ClearPeriodAndYear();
  EnterReportDateBox(box, DateOf(box), main_.DateLocale(), box == editAsOfDate_ ? kAsOfDateMask : nullptr);
}

void TfrmARReports::ResetOptions() {
  FillReportChoices(cboCurrency_, main_.Database(), "Currency", "CurrencyID", "CurrencyName");
  FillReportChoices(cboCustomer_, main_.Database(), "Customer", "CustomerID", "CustomerName");
  // A box left with an input mask would filter the text set below through that mask, so the masks
  // go first.
  for (QLineEdit* box : {editAsOfDate_, editDateFrom_, editDateTo_})
    box->setInputMask(QString());
  asOf_ = WizardToday();
  minOwing_ = plat::Currency();
  minDays_ = 0;
  ShowAsOfDate();
  ShowMinOwing();
  editMinDays_->setText(QStringLiteral("0"));
  // Zero stands for "none" in the period, the year and both dates, and ShowHistoryBoxes shows it
  // as blank.
  glPeriod_ = glYear_ = 0;
  dateFrom_ = dateTo_ = 0;
  ShowHistoryBoxes();
}

// Every report other than the history shares the as-of and minimum rows. The rows not in use are
// disabled as well as hidden, so their boxes cannot take the focus, which goes to the first box of
// the rows shown.
void TfrmARReports::ShowOptions(int report) {
  const bool history = report == arHistory;
  for (QWidget* row : {rowAsOf_, rowMinimums_}) {
    row->setVisible(!history);
    row->setEnabled(!history);
  }
  for (QWidget* row : {rowPeriod_, rowDates_}) {
    row->setVisible(history);
    row->setEnabled(history);
  }
  (history ? editGLPeriod_ : editAsOfDate_)->setFocus();
}

void TfrmARReports::ShowHistoryBoxes() {
  editGLPeriod_->setText(glPeriod_ == 0 ? QString() : QString::number(glPeriod_));
  editGLYear_->setText(glYear_ == 0 ? QString() : QString::number(glYear_));
  ShowReportDate(editDateFrom_, dateFrom_, main_.DateLocale());
  ShowReportDate(editDateTo_, dateTo_, main_.DateLocale());
}

// Called for each key press in a watched box before the box sees it. True means the key is used
// up; false lets the character be typed, even where the opposite boxes have just been cleared.
bool TfrmARReports::HistoryKey(QObject* box, int key, const QString& text) {
  const bool asOf = box == editAsOfDate_, from = box == editDateFrom_, to = box == editDateTo_;
  if ((asOf || from || to) && (text == QLatin1String("+") || text == QLatin1String("-"))) {
    auto* edit = static_cast<QLineEdit*>(box);
    plat::TDateTime& date = DateOf(edit);
    // The typed text is read first, so the step counts from what the user sees and not from the
    // date stored earlier.
    ReadDateBox(edit);
    // A date counts days, so adding 1 gives the next day. An empty From or To starts from today:
    // "+" then gives tomorrow and "-" yesterday.
    date = (date > 0 ? date : WizardToday()) + (text == QLatin1String("+") ? 1 : -1);
    EnterReportDateBox(edit, date, main_.DateLocale(), asOf ? kAsOfDateMask : nullptr);
    if (!asOf)
      ClearPeriodAndYear();
    return true;
  }
  // Keys that produce no text, such as a lone Shift, change nothing in the box and so must not
  // clear the other side. Backspace and Delete do change it and are let through.
  if (text.isEmpty() && key != Qt::Key_Backspace && key != Qt::Key_Delete)
    return false;
  if (from || to) {
    ClearPeriodAndYear();
  } else if (box == editGLPeriod_ || box == editGLYear_) {
    // The other half of the exclusion: a period or year being typed drops the date range, numbers
    // and texts alike.
    dateFrom_ = dateTo_ = 0;
    editDateFrom_->clear();
    editDateTo_->clear();
  }
  return false;
}

// Does for the box still being edited what leaving it would do, since no focus-out event has come
// yet. The date boxes go through ReadDateBox and not their exit methods, so they keep their entry
// form while the focus stays in them.
void TfrmARReports::ReadFocusedBox() {
  if (editAsOfDate_->hasFocus())
    ReadDateBox(editAsOfDate_);
  else if (editMinOwing_->hasFocus())
    editMinOwingExit();
  else if (editMinDays_->hasFocus())
    editMinDaysExit();
  else if (editGLPeriod_->hasFocus())
    editGLPeriodExit();
  else if (editGLYear_->hasFocus())
    editGLYearExit();
  else if (editDateFrom_->hasFocus())
    ReadDateBox(editDateFrom_);
  else if (editDateTo_->hasFocus())
    ReadDateBox(editDateTo_);
  cboCurrency_->hidePopup();
  cboCustomer_->hidePopup();
}

// Pairs the report with a function that later calls its Select. The raw pointer is taken before
// the move, as form is null afterwards, and it holds good only while the returned report lives.
// Selection() is copied into the function now, so options changed later do not affect this run.
TReportWizard::TWizardRun TfrmARReports::MakeReport(int report) {
  if (report == arHistory) {
    auto form = std::make_unique<TrptARHistory>(main_.Database());
    TrptARHistory* shown = form.get();
    return {std::move(form), [shown, selection = Selection()] { shown->Select(selection); }};
  }
  if (report == arStatements) {
    // The statements print the company's name and address, so main_.tblCompany must not be null
    // here.
    auto form = std::make_unique<TrptARStatements>(main_.Database(), *main_.tblCompany);
    TrptARStatements* shown = form.get();
    return {std::move(form), [shown, selection = Selection()] { shown->Select(selection); }};
  }
  // Both aged reports derive from TrptPayables, so one pointer and one function serve the two. Any
  // number not tested for gets the summary.
  std::unique_ptr<TrptPayables> form;
  if (report == arAgedReceivables)
    form = std::make_unique<TrptAgedTrialBalance>(main_.Database());
  else
    form = std::make_unique<TrptAgedReceivablesSummary>(main_.Database());
  TrptPayables* shown = form.get();
  return {std::move(form), [shown, selection = Selection()] { shown->Select(selection); }};
}

void TfrmARReports::ShowAsOfDate() { ShowReportDate(editAsOfDate_, asOf_, main_.DateLocale()); }

void TfrmARReports::ShowMinOwing() {
  editMinOwing_->setText(plat::ToQString(plat::FormatCurr(kMoneyFormat, minOwing_, plat::UserFormatSettings())));
}

void TfrmARReports::editAsOfDateExit() {
  // Never empty: unlike From and To, blanks are refused as no date.
  ParseDateEdit(asOf_, editAsOfDate_, main_.DateLocale());
  editAsOfDate_->setInputMask(QString());
  ShowAsOfDate();
}

void TfrmARReports::editMinOwingExit() {
  // The limit in the message is formatted with the user's own separators, so it reads as the
  // amounts in the box do. ShowMinOwing then rewrites the accepted amount in the money format.
  ParseBoundedAmountEdit(
      minOwing_, editMinOwing_, 0, 100000,
      "Min Owing must be between 0 and " + plat::FormatFloat("#,###,##0.00#", 100000, plat::UserFormatSettings()));
  ShowMinOwing();
}

void TfrmARReports::editMinDaysExit() {
  ParseBoundedEdit(minDays_, editMinDays_, 0, 100, "Min Days Old must be between 0 and 100");
}

void TfrmARReports::editGLPeriodExit() {
  // Blank is settled before parsing because the parser accepts only 1 to 12. That leaves 0 free to
  // mean no period.
  if (editGLPeriod_->text().trimmed().isEmpty())
    glPeriod_ = 0;
  else
    ParseBoundedEdit(glPeriod_, editGLPeriod_, 1, 12, "Period must be between 1 and 12 if selected");
}

void TfrmARReports::editGLYearExit() {
  if (editGLYear_->text().trimmed().isEmpty())
    glYear_ = 0;
  else
    ParseYearEdit(glYear_, editGLYear_);
  // Replaces the two digits typed with the year as stored, or with a blank for none.
  editGLYear_->setText(glYear_ == 0 ? QString() : QString::number(glYear_));
}

void TfrmARReports::editDateFromExit() { LeaveReportDateBox(editDateFrom_, dateFrom_, main_.DateLocale()); }

void TfrmARReports::editDateToExit() { LeaveReportDateBox(editDateTo_, dateTo_, main_.DateLocale()); }

// Copies all the options whatever the report, those of hidden rows included; each report uses the
// ones it needs. PartyID is the customer here, because the selection type is shared with the
// payables reports.
TAPReportSelection TfrmARReports::Selection() const {
  TAPReportSelection selection;
  selection.CurrencyID = ChosenReportID(cboCurrency_);
  selection.PartyID = ChosenReportID(cboCustomer_);
  // An identifier of 0 means no choice was made. The name then stays empty, so the box's text is
  // not passed on as if it were a currency or customer.
  if (selection.CurrencyID != 0)
    selection.CurrencyName = plat::FromQString(cboCurrency_->currentText());
  if (selection.PartyID != 0)
    selection.PartyName = plat::FromQString(cboCustomer_->currentText());
  selection.AsOfDate = asOf_;
  selection.MinOwing = minOwing_;
  selection.MinDays = minDays_;
  selection.GLPeriod = glPeriod_;
  selection.GLYear = glYear_;
  selection.DateFrom = dateFrom_;
  selection.DateTo = dateTo_;
  return selection;
}

}  // namespace qv7
