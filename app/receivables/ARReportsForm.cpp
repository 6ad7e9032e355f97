#include "app/receivables/ARReportsForm.h"

#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "app/shell/main/QV7Form.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kARReportNames[] = {"Aged Receivables", "Aged Receivables Summary"};
enum { arAgedReceivables, arAgedSummary };

}  // namespace

TfrmARReports::TfrmARReports(TfrmQV7& main)
    : TReportWizard(main, "AR Reports", {std::begin(kARReportNames), std::end(kARReportNames)}) {
  auto* options = new QGridLayout(PanelOptions());
  options->addWidget(lblReportTitle(), 0, 0, 1, 2);
  auto addRow = [&](int row, const char* label, QWidget* field, const char* name) {
    field->setObjectName(QString::fromLatin1(name));
    field->installEventFilter(this);
    options->addWidget(new QLabel(QString::fromLatin1(label), PanelOptions()), row, 0);
    options->addWidget(field, row, 1);
  };
  addRow(1, "As of:", editAsOfDate_ = new QLineEdit(PanelOptions()), "editAsOfDate");
  addRow(2, "Min Owing:", editMinOwing_ = new QLineEdit(PanelOptions()), "editMinOwing");
  addRow(3, "Min Days Old:", editMinDays_ = new QLineEdit(PanelOptions()), "editMinDays");
  addRow(4, "Currency:", cboCurrency_ = new QComboBox(PanelOptions()), "cboCurrency");
  addRow(5, "Customer:", cboCustomer_ = new QComboBox(PanelOptions()), "cboCustomer");
  FinishWizard();
}

bool TfrmARReports::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (auto* box = qobject_cast<QComboBox*>(watched)) {
      box->setCurrentIndex(-1);
      return true;
    }
  }
  if (event->type() == QEvent::FocusOut) {
    plat::Guard([&] {
      if (watched == editAsOfDate_)
        editAsOfDateExit();
      else if (watched == editMinOwing_)
        editMinOwingExit();
      else if (watched == editMinDays_)
        editMinDaysExit();
    });
  }
  return QWidget::eventFilter(watched, event);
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
}

void TfrmARReports::ShowOptions(int) { editAsOfDate_->setFocus(); }

void TfrmARReports::ReadFocusedBox() {
  if (editAsOfDate_->hasFocus())
    editAsOfDateExit();
  else if (editMinOwing_->hasFocus())
    editMinOwingExit();
  else if (editMinDays_->hasFocus())
    editMinDaysExit();
  cboCurrency_->hidePopup();
  cboCustomer_->hidePopup();
}

TReportWizard::TWizardRun TfrmARReports::MakeReport(int report) {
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
  return selection;
}

}  // namespace qv7
