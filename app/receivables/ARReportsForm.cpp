#include "app/receivables/ARReportsForm.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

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
enum { arAgedReceivables, arAgedSummary, arHistory, arStatements };

}  // namespace

TfrmARReports::TfrmARReports(TfrmQV7& main)
    : TReportWizard(main, "AR Reports", {std::begin(kARReportNames), std::end(kARReportNames)}) {
  auto* options = new QGridLayout(PanelOptions());
  options->addWidget(lblReportTitle(), 0, 0, 1, 2);
  // A row of the options: its label and boxes, hidden whole for the
  // reports that do not ask for it.
  auto addRow = [&](int row, const char* label, std::initializer_list<std::pair<QLineEdit**, const char*>> boxes) {
    auto* holder = new QWidget(PanelOptions());
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(QString::fromLatin1(label), holder));
    for (const auto& [box, name] : boxes) {
      *box = new QLineEdit(holder);
      (*box)->setObjectName(QString::fromLatin1(name));
      (*box)->installEventFilter(this);
      line->addWidget(*box);
    }
    options->addWidget(holder, row, 0, 1, 2);
    return holder;
  };
  rowAsOf_ = addRow(1, "As of:", {{&editAsOfDate_, "editAsOfDate"}});
  rowMinOwing_ = addRow(2, "Min Owing:", {{&editMinOwing_, "editMinOwing"}});
  rowMinDays_ = addRow(3, "Min Days Old:", {{&editMinDays_, "editMinDays"}});
  rowPeriod_ = addRow(4, "Period:", {{&editGLPeriod_, "editGLPeriod"}, {&editGLYear_, "editGLYear"}});
  rowDates_ = addRow(5, "From:", {{&editDateFrom_, "editDateFrom"}, {&editDateTo_, "editDateTo"}});
  auto addChoice = [&](int row, const char* label, QComboBox*& box, const char* name) {
    box = new QComboBox(PanelOptions());
    box->setObjectName(QString::fromLatin1(name));
    box->installEventFilter(this);
    options->addWidget(new QLabel(QString::fromLatin1(label), PanelOptions()), row, 0);
    options->addWidget(box, row, 1);
  };
  addChoice(6, "Currency:", cboCurrency_, "cboCurrency");
  addChoice(7, "Customer:", cboCustomer_, "cboCustomer");
  FinishWizard();
}

bool TfrmARReports::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    bool taken = false;
    plat::Guard([&] { taken = HistoryKey(watched, key->key(), key->text()); });
    if (taken)
      return true;
  }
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

void TfrmARReports::ResetOptions() {
  FillReportChoices(cboCurrency_, main_.Database(), "Currency", "CurrencyID", "CurrencyName");
  FillReportChoices(cboCustomer_, main_.Database(), "Customer", "CustomerID", "CustomerName");
  asOf_ = WizardToday();
  minOwing_ = plat::Currency();
  minDays_ = 0;
  ShowAsOfDate();
  ShowMinOwing();
  editMinDays_->setText(QStringLiteral("0"));
  glPeriod_ = glYear_ = 0;
  dateFrom_ = dateTo_ = 0;
  ShowHistoryBoxes();
}

void TfrmARReports::ShowOptions(int report) {
  const bool history = report == arHistory;
  for (QWidget* row : {rowAsOf_, rowMinOwing_, rowMinDays_})
    row->setVisible(!history);
  for (QWidget* row : {rowPeriod_, rowDates_})
    row->setVisible(history);
  (history ? editGLPeriod_ : editAsOfDate_)->setFocus();
}

void TfrmARReports::ShowHistoryBoxes() {
  editGLPeriod_->setText(glPeriod_ == 0 ? QString() : QString::number(glPeriod_));
  editGLYear_->setText(glYear_ == 0 ? QString() : QString::number(glYear_));
  auto showDate = [](QLineEdit* box, plat::TDateTime date) {
    box->setText(date == 0 ? QString()
                           : plat::ToQString(plat::FormatDateTime(kListDateFormat, date, plat::UserFormatSettings())));
  };
  showDate(editDateFrom_, dateFrom_);
  showDate(editDateTo_, dateTo_);
}

bool TfrmARReports::HistoryKey(QObject* box, int key, const QString& text) {
  const bool from = box == editDateFrom_, to = box == editDateTo_;
  if ((from || to) && (key == Qt::Key_Plus || key == Qt::Key_Minus)) {
    QLineEdit* edit = from ? editDateFrom_ : editDateTo_;
    plat::TDateTime& date = from ? dateFrom_ : dateTo_;
    ParseReportDate(date, edit, plat::UserFormatSettings());
    date = (date == 0 ? WizardToday() : date) + (key == Qt::Key_Plus ? 1 : -1);
    edit->setText(plat::ToQString(plat::DateToStr(date, plat::UserFormatSettings())));
    glPeriod_ = glYear_ = 0;
    editGLPeriod_->clear();
    editGLYear_->clear();
    return true;
  }
  if (text.isEmpty() && key != Qt::Key_Backspace && key != Qt::Key_Delete)
    return false;
  if (from || to) {
    glPeriod_ = glYear_ = 0;
    editGLPeriod_->clear();
    editGLYear_->clear();
  } else if (box == editGLPeriod_ || box == editGLYear_) {
    dateFrom_ = dateTo_ = 0;
    editDateFrom_->clear();
    editDateTo_->clear();
  }
  return false;
}

void TfrmARReports::ReadFocusedBox() {
  if (editAsOfDate_->hasFocus())
    editAsOfDateExit();
  else if (editMinOwing_->hasFocus())
    editMinOwingExit();
  else if (editMinDays_->hasFocus())
    editMinDaysExit();
  else if (editGLPeriod_->hasFocus())
    editGLPeriodExit();
  else if (editGLYear_->hasFocus())
    editGLYearExit();
  else if (editDateFrom_->hasFocus())
    editDateFromExit();
  else if (editDateTo_->hasFocus())
    editDateToExit();
  cboCurrency_->hidePopup();
  cboCustomer_->hidePopup();
}

TReportWizard::TWizardRun TfrmARReports::MakeReport(int report) {
  if (report == arHistory) {
    auto form = std::make_unique<TrptARHistory>(main_.Database());
    TrptARHistory* shown = form.get();
    return {std::move(form), [shown, selection = Selection()] { shown->Select(selection); }};
  }
  if (report == arStatements) {
    auto form = std::make_unique<TrptARStatements>(main_.Database(), *main_.tblCompany);
    TrptARStatements* shown = form.get();
    return {std::move(form), [shown, selection = Selection()] { shown->Select(selection); }};
  }
  std::unique_ptr<TrptPayables> form;
  if (report == arAgedReceivables)
    form = std::make_unique<TrptAgedTrialBalance>(main_.Database());
  else
    form = std::make_unique<TrptAgedReceivablesSummary>(main_.Database());
  TrptPayables* shown = form.get();
  return {std::move(form), [shown, selection = Selection()] { shown->Select(selection); }};
}

void TfrmARReports::ShowAsOfDate() {
  editAsOfDate_->setText(plat::ToQString(plat::FormatDateTime(kListDateFormat, asOf_, plat::UserFormatSettings())));
}

void TfrmARReports::ShowMinOwing() {
  editMinOwing_->setText(plat::ToQString(plat::FormatCurr(kMoneyFormat, minOwing_, plat::UserFormatSettings())));
}

void TfrmARReports::editAsOfDateExit() {
  ParseDateEdit(asOf_, editAsOfDate_, plat::UserFormatSettings());
  ShowAsOfDate();
}

void TfrmARReports::editMinOwingExit() {
  ParseBoundedAmountEdit(
      minOwing_, editMinOwing_, 0, 100000,
      "Min Owing must be between 0 and " + plat::FormatFloat("#,###,##0.00#", 100000, plat::UserFormatSettings()));
  ShowMinOwing();
}

void TfrmARReports::editMinDaysExit() {
  ParseBoundedEdit(minDays_, editMinDays_, 0, 100, "Min Days Old must be between 0 and 100");
}

void TfrmARReports::editGLPeriodExit() {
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
  editGLYear_->setText(glYear_ == 0 ? QString() : QString::number(glYear_));
}

void TfrmARReports::editDateFromExit() {
  ParseReportDate(dateFrom_, editDateFrom_, plat::UserFormatSettings());
  ShowHistoryBoxes();
}

void TfrmARReports::editDateToExit() {
  ParseReportDate(dateTo_, editDateTo_, plat::UserFormatSettings());
  ShowHistoryBoxes();
}

TAPReportSelection TfrmARReports::Selection() const {
  TAPReportSelection selection;
  selection.CurrencyID = ChosenReportID(cboCurrency_);
  selection.PartyID = ChosenReportID(cboCustomer_);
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
