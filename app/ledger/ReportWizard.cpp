/*
 * Runs a two-page wizard: this base class owns the pages, buttons and flow, while a derived wizard
 * supplies the options through ResetOptions, ShowOptions, ReadFocusedBox and MakeReport. The pages
 * are told apart by whether the options panel is visible, and btnNextClick branches on that. The
 * current row of the list is the report number handed to ShowOptions and MakeReport. The free
 * functions fill and read choice boxes whose items carry a row's ID as their data.
 */
#include "app/ledger/ReportWizard.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/Report.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

void FillReportChoices(QComboBox* box, const kestro::TKESTRODatabase& database, const char* table, const char* key,
                       const char* name) {
  box->clear();
  auto rows = LedgerTable(database, std::string("tblReportChoices") + table, std::string(table) + ".DAT");
  rows->Open();
  for (rows->First(); !rows->Eof(); rows->Next())
    box->addItem(plat::ToQString(rows->FieldByName(name)->AsString()), rows->FieldByName(key)->AsInteger());
  rows->Close();
  // QComboBox makes its first item current when one is added to an empty box, so the choice is
  // cleared last; otherwise ChosenReportID would return the first row's ID instead of 0.
  box->setCurrentIndex(-1);
}

plat::TDateTime WizardToday() {
  const QDate today = QDate::currentDate();
  return plat::EncodeDate(today.year(), today.month(), today.day());
}

int ChosenReportID(const QComboBox* box) { return box->currentIndex() < 0 ? 0 : box->currentData().toInt(); }

TReportWizard::TReportWizard(TfrmQV7& main, const char* caption, const std::vector<const char*>& reports)
    : main_(main) {
  setWindowTitle(QString::fromLatin1(caption));
  setFont(QApplication::font());
  auto* layout = new QVBoxLayout(this);
  panelReports_ = new QWidget(this);
  panelReports_->setObjectName(QStringLiteral("PanelReports"));
  auto* list = new QVBoxLayout(panelReports_);
  list->addWidget(new QLabel(QStringLiteral("Choose a report."), panelReports_));
  lboReports_ = new QListWidget(panelReports_);
  lboReports_->setObjectName(QStringLiteral("lboReports"));
  for (const char* name : reports)
    lboReports_->addItem(QString::fromLatin1(name));
  connect(lboReports_, &QListWidget::itemDoubleClicked, this, [this] { plat::Guard([&] { btnNextClick(); }); });
  list->addWidget(lboReports_);
  layout->addWidget(panelReports_);
  panelOptions_ = new QWidget(this);
  panelOptions_->setObjectName(QStringLiteral("PanelOptions"));
  lblReportTitle_ = new QLabel(panelOptions_);
  lblReportTitle_->setObjectName(QStringLiteral("lblReportTitle"));
  QFont bold = font();
  bold.setBold(true);
  lblReportTitle_->setFont(bold);
  layout->addWidget(panelOptions_);
  const TWizardButtons buttons = AddWizardButtons(
      this, layout, [this] { btnBackClick(); }, [this] { btnNextClick(); }, [this] { hide(); });
  btnBack_ = buttons.Back;
  btnNext_ = buttons.Next;
  btnCancel_ = buttons.Cancel;
}

void TReportWizard::FinishWizard() {
  plat::PrepareWindow(this, ScreenScale);
  ShowPage(false);
}

void TReportWizard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Runs under Guard because Qt does not support exceptions leaving an event handler.
  plat::Guard([&] { FormShow(); });
}

bool TReportWizard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (auto* box = qobject_cast<QComboBox*>(watched)) {
      box->setCurrentIndex(-1);
      // True consumes the key, so the box itself does not see it. Other keys and other widgets
      // fall through to QWidget.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TReportWizard::ShowPage(bool options) {
  panelReports_->setVisible(!options);
  panelOptions_->setVisible(options);
  btnBack_->setEnabled(options);
  btnNext_->setText(options ? QStringLiteral("&Preview") : QStringLiteral("&Next >"));
}

int TReportWizard::ChosenReport() const { return lboReports_->currentRow() < 0 ? 0 : lboReports_->currentRow(); }

void TReportWizard::FormShow() {
  ShowPage(false);
  lboReports_->setCurrentRow(0);
  lboReports_->setFocus();
  ResetOptions();
}

void TReportWizard::btnNextClick() {
  const int report = ChosenReport();
  // isVisibleTo asks whether the panel would show if the wizard did, so the page is recognised
  // even while the wizard itself is hidden.
  if (!panelOptions_->isVisibleTo(this)) {
    lblReportTitle_->setText(lboReports_->item(report)->text());
    ShowPage(true);
    ShowOptions(report);
    return;
  }
  CheckPrinter(main_);
  ReadFocusedBox();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor restores the cursor on return and also when MakeReport or the opening of the
  // query throws, so the override never stays on the stack.
  struct TRestoreWizardCursor {
    ~TRestoreWizardCursor() { QApplication::restoreOverrideCursor(); }
  } restore;
  TWizardRun run = MakeReport(report);
  // Only Form is handed over; run.Open stays here for the callback. The callback holds run by
  // reference and so is valid only until this method returns. If Open throws, btnBackClick is not
  // reached.
  PreviewReport(std::move(run.Form), [&] {
    run.Open();
    btnBackClick();
  });
}

void TReportWizard::btnBackClick() {
  ShowPage(false);
  lboReports_->setFocus();
}

}  // namespace qv7
