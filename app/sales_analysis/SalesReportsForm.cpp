/*
 * Holds the wizard for the nine sales reports and the functions that turn its choice into a report
 * ready to open. The report number 0 to 8 indexes the name, box and label tables, and a box number
 * 0 to 3 indexes the columns, prefixes and captions, so these tables must change together. The
 * edits are parsed into period_ and year_ when they lose the focus; Choice gathers these and the
 * boxes into a plain record, MakeSalesReport writes it into the query and labels, and
 * OpenSalesReport runs the query afterwards.
 */
#include "app/sales_analysis/SalesReportsForm.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/sales_analysis/SalesInvoiceRegisterReport.h"
#include "app/sales_analysis/SalesReports.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Number 0 is the register; number n from 1 up is the TSalesReportKind with value n - 1.
const char* const kSalesReportNames[] = {"Sales Invoice Register",
                                         "Sales by Type",
                                         "Sales by Type /Item",
                                         "Sales by Type /Item /Customer",
                                         "Sales by Customer",
                                         "Sales by Customer /Type /Item",
                                         "Sales by Salesman",
                                         "Sales by Customer Type",
                                         "Sales by Customer Type /Customer"};

// Also the index into boxes_, the arrays below and those built in SalesChoiceID, SalesChoiceText
// and Choice. sbNone fills unused places and must be skipped before indexing.
enum { sbSalesman, sbCustomer, sbItemType, sbItem, sbNone = -1 };

// The boxes each report offers, in the order of their conditions.
const int kSalesReportBoxes[9][3] = {
    {sbNone, sbNone, sbNone},         {sbSalesman, sbCustomer, sbNone}, {sbSalesman, sbCustomer, sbItemType},
    {sbSalesman, sbItemType, sbItem}, {sbSalesman, sbItemType, sbItem}, {sbSalesman, sbCustomer, sbItemType},
    {sbItemType, sbItem, sbNone},     {sbSalesman, sbItemType, sbItem}, {sbSalesman, sbItemType, sbItem}};

// Which label each box's choice is written into (1 or 2; 0: none).
const int kSalesSelectionLabel[9][4] = {{0, 0, 0, 0}, {1, 2, 0, 0}, {1, 1, 2, 0}, {1, 0, 2, 2}, {1, 0, 2, 2},
                                        {1, 1, 2, 0}, {0, 0, 1, 2}, {1, 0, 2, 2}, {1, 0, 2, 2}};

// Written without a table alias into the WHERE line.
const char* const kSalesConditionColumns[] = {"SalesmanID", "CustomerID", "ItemTypeID", "ItemID"};
const char* const kSalesSelectionPrefixes[] = {"Salesman: ", "Customer: ", "Type: ", "Item: "};
const char* const kSalesBoxNames[] = {"cboSalesman", "cboCustomer", "cboItemType", "cboItem"};
const char* const kSalesBoxCaptions[] = {"Salesman:", "Customer:", "Item Type:", "Item:"};

// Meant for box numbers 0 to 3; sbNone would match the filler places.
bool OffersBox(int report, int box) {
  for (int offered : kSalesReportBoxes[report])
    if (offered == box)
      return true;
  return false;
}

int SalesChoiceID(const TSalesReportChoice& choice, int box) {
  const int ids[] = {choice.SalesmanID, choice.CustomerID, choice.ItemTypeID, choice.ItemID};
  return ids[box];
}

// The reference points into the choice passed in, so it is good only as long as that choice lives.
const std::string& SalesChoiceText(const TSalesReportChoice& choice, int box) {
  const std::string* texts[] = {&choice.Salesman, &choice.Customer, &choice.ItemType, &choice.Item};
  return *texts[box];
}

// 3 gives "03", 11 gives "11".
std::string SalesTwoDigitPeriod(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// Turns a design measure into pixels: at a ScreenScale of 1.5, 16 becomes 24.
int SalesWizardPlace(double value) { return static_cast<int>(std::round(value * ScreenScale)); }

}  // namespace

// The register takes one period exactly; the summaries take the year up to the period, since they
// also show the year to date. For report 2, year 2024, period 3 and salesman 7 the line ends in
// "(I.GLPeriod <= 3)AND (SalesmanID = 7)".
std::string SalesReportWhereLine(const TSalesReportChoice& choice) {
  const std::string year = std::to_string(choice.Year), period = std::to_string(choice.Period);
  if (choice.Report == srRegister)
    return "WHERE (I.Posted = true) AND (I.GLYear = " + year + ") AND (I.GLPeriod = " + period + ")";
  std::string line = "WHERE (I.Posted = true) AND (I.GLYear = " + year + ") AND (I.GLPeriod <= " + period + ")";
  // Goes by the boxes this report offers, not by the IDs that are set: a choice left in a box
  // hidden for this report adds no condition. An ID of 0 means no choice.
  for (int box : kSalesReportBoxes[choice.Report])
    if (box != sbNone && SalesChoiceID(choice, box) > 0)
      line +=
          std::string("AND (") + kSalesConditionColumns[box] + " = " + std::to_string(SalesChoiceID(choice, box)) + ")";
  return line;
}

// Creates the report and sets its SQL and labels but does not open it; that is left to
// OpenSalesReport. The choice is used only during the call, and what the report needs is written
// into it.
std::unique_ptr<plat::TReport> MakeSalesReport(const kestro::TKESTRODatabase& database, bool strictChangeDetection,
                                               const TSalesReportChoice& choice) {
  const std::string periodText = SalesTwoDigitPeriod(choice.Period) + "/" + std::to_string(choice.Year);
  if (choice.Report == srRegister) {
    auto report = std::make_unique<TrptSalesInvoiceRegister>(database, strictChangeDetection);
    std::vector<std::string> lines = report->qryARInv().SQL();
    // Index 2 is the WHERE line of the register's four lines; the summaries have theirs at index
    // 5.
    lines[2] = SalesReportWhereLine(choice);
    report->qryARInv().SetSQL(lines);
    report->lblPeriod->Text = "Period: " + periodText;
    return report;
  }
  // The register holds number 0, so the kinds start at 1: report 4, "Sales by Customer", becomes
  // ByCustomer with the value 3.
  auto report = std::make_unique<TrptSalesReport>(database, static_cast<TSalesReportKind>(choice.Report - 1));
  // The labels must start empty, since the code below tells from the text whether to add a gap and
  // whether there are two lines.
  report->lblSelection->Text.clear();
  report->lblSelection2->Text.clear();
  std::vector<std::string> lines = report->qryARInvDet().SQL();
  lines[5] = SalesReportWhereLine(choice);
  report->qryARInvDet().SetSQL(lines);
  // Uses the same test as the WHERE line, so the title names just the conditions that are in the
  // query. For report 3 with all three chosen, the salesman goes on the first label and type and
  // item share the second, five blanks apart.
  for (int box : kSalesReportBoxes[choice.Report]) {
    if (box == sbNone || SalesChoiceID(choice, box) <= 0)
      continue;
    plat::TReportLabel* label =
        kSalesSelectionLabel[choice.Report][box] == 2 ? report->lblSelection2 : report->lblSelection;
    if (!label->Text.empty())
      label->Text += "     ";
    label->Text += kSalesSelectionPrefixes[box] + SalesChoiceText(choice, box);
  }
  // With text in the second label they stand at 5 and 19 in the title band; otherwise the first
  // takes the lower place at 19 alone.
  const bool two = !report->lblSelection2->Text.empty();
  report->lblSelection->Bounds.Top = two ? 5 : 19;
  report->lblSelection2->Bounds.Top = two ? 19 : 0;
  // Needed before opening, as the period columns are calculated by comparing each line with it.
  report->SelectedPeriod = choice.Period;
  report->lblPeriod->Text = "Period: " + periodText;
  report->lblPeriodColumn->Text = "------- Period " + periodText + " ------";
  return report;
}

// The two report classes share no Open of their own, so the type is found out here. A report of
// another class is left as it is.
void OpenSalesReport(plat::TReport& report) {
  if (auto* sales = dynamic_cast<TrptSalesReport*>(&report))
    sales->Open();
  else if (auto* reg = dynamic_cast<TrptSalesInvoiceRegister*>(&report))
    reg->Open();
}

// Creates the controls without placing the option lines, which PlaceOptions does once a report is
// known. The size is fixed last, when the pages are complete.
TfrmSalesReports::TfrmSalesReports(TfrmQV7& main)
    : TReportWizard(main, "Sales Reports", {std::begin(kSalesReportNames), std::end(kSalesReportNames)}) {
  // Page 2 places its lines by hand: which lines show, and how far apart,
  // depends on the report.
  QWidget* panelOptions_ = PanelOptions();
  // The lines are not in a layout and so add nothing to the size hint; this minimum keeps room for
  // them.
  panelOptions_->setMinimumSize(SalesWizardPlace(360), SalesWizardPlace(200));
  lblReportTitle()->setGeometry(SalesWizardPlace(16), SalesWizardPlace(12), SalesWizardPlace(330),
                                SalesWizardPlace(20));
  lblPeriodLine_ = new QLabel(QStringLiteral("Period:"), panelOptions_);
  editGLPeriod_ = new QLineEdit(panelOptions_);
  editGLPeriod_->setObjectName(QStringLiteral("editGLPeriod"));
  editGLPeriod_->setMaxLength(2);
  editGLYear_ = new QLineEdit(panelOptions_);
  editGLYear_->setObjectName(QStringLiteral("editGLYear"));
  editGLYear_->setMaxLength(4);
  // The filter drives the parsing of the two edits and the Delete key in the boxes; without it,
  // typed values would not reach period_ and year_ on leaving the edit.
  editGLPeriod_->installEventFilter(this);
  editGLYear_->installEventFilter(this);
  for (int box = 0; box < 4; ++box) {
    boxLabels_[box] = new QLabel(QString::fromLatin1(kSalesBoxCaptions[box]), panelOptions_);
    boxes_[box] = new QComboBox(panelOptions_);
    boxes_[box]->setObjectName(QString::fromLatin1(kSalesBoxNames[box]));
    boxes_[box]->installEventFilter(this);
  }
  btnCancel()->setShortcut(Qt::Key_Escape);

  TdmLookUps& lookUps = LookUps();
  // A table may be null or already open; both are passed over.
  for (kestro::TKESTROTable* table : {lookUps.tblSalesman, lookUps.tblCustomer, lookUps.tblItemType, lookUps.tblItem})
    if (table && !table->Active())
      table->Open();
  FinishWizard();
  setFixedSize(sizeHint());
  plat::CentreOnScreen(this);
}

// Delete in a box clears the choice and goes no further. In the two edits it keeps its usual
// meaning, as the cast to a combo box fails there. Focus events are acted on and then passed on,
// so the edits still handle them themselves.
bool TfrmSalesReports::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
    if (auto* box = qobject_cast<QComboBox*>(watched)) {
      box->setCurrentIndex(-1);
      return true;
    }
  const bool enter = event->type() == QEvent::FocusIn, leave = event->type() == QEvent::FocusOut;
  if ((enter || leave) && (watched == editGLPeriod_ || watched == editGLYear_))
    plat::Guard([&] {
      if (watched == editGLPeriod_)
        enter ? editGLPeriodEnter() : ValidatePeriodEdit();
      else
        enter ? editGLYearEnter() : ValidateYearEdit();
    });
  return QWidget::eventFilter(watched, event);
}

// Fills the boxes afresh and clears them, so that a report starts without conditions.
void TfrmSalesReports::ResetOptions() {
  TdmLookUps& lookUps = LookUps();
  FillKeyedBox(boxes_[sbSalesman], lookUps.tblSalesman, "SalesmanID", "FullName");
  FillKeyedBox(boxes_[sbCustomer], lookUps.tblCustomer, "CustomerID", "CustomerName");
  FillKeyedBox(boxes_[sbItemType], lookUps.tblItemType, "ItemTypeID", "TypeName");
  FillKeyedBox(boxes_[sbItem], lookUps.tblItem, "ItemID", "ItemDescription");
  for (QComboBox* box : boxes_)
    box->setCurrentIndex(-1);
  const QDate today = QDate::currentDate();
  const int period = main_.tblCompany->FieldByName("DefaultPeriodPP")->AsInteger();
  const int year = main_.tblCompany->FieldByName("DefaultPeriodYYYY")->AsInteger();
  // A company default of 0 or less counts as unset, and each value falls back by itself: period 0
  // with year 2024, opened in May, gives period 5 of 2024.
  period_ = period > 0 ? period : today.month();
  year_ = year > 0 ? year : today.year();
  editGLPeriod_->setText(QString::number(period_));
  editGLYear_->setText(QString::number(year_));
}

// The boxes stand in the order of the report's row in kSalesReportBoxes. With two boxes the tops
// are 44 + 36 = 80 and 116; with three they are 74, 104 and 134.
void TfrmSalesReports::PlaceOptions(int report) {
  // The register has the period line alone, lower on the page; two boxes
  // stand a little further apart than three.
  int shown = 0;
  for (int box = 0; box < 4; ++box)
    shown += OffersBox(report, box) ? 1 : 0;
  const double periodTop = shown == 0 ? 90 : 44;
  const double step = shown == 2 ? 36 : 30;
  lblPeriodLine_->setGeometry(SalesWizardPlace(16), SalesWizardPlace(periodTop + 3), SalesWizardPlace(80),
                              SalesWizardPlace(20));
  editGLPeriod_->setGeometry(SalesWizardPlace(100), SalesWizardPlace(periodTop), SalesWizardPlace(30),
                             SalesWizardPlace(24));
  editGLYear_->setGeometry(SalesWizardPlace(136), SalesWizardPlace(periodTop), SalesWizardPlace(50),
                           SalesWizardPlace(24));
  int line = 0;
  for (int box : kSalesReportBoxes[report]) {
    if (box == sbNone)
      continue;
    // The line number goes up before it is used, which keeps the first box one step below the
    // period.
    const double top = periodTop + step * ++line;
    boxLabels_[box]->setGeometry(SalesWizardPlace(16), SalesWizardPlace(top + 3), SalesWizardPlace(80),
                                 SalesWizardPlace(20));
    boxes_[box]->setGeometry(SalesWizardPlace(100), SalesWizardPlace(top), SalesWizardPlace(240), SalesWizardPlace(24));
  }
  // Runs over all four boxes, since those shown for the previous report must be hidden again.
  // Their selection stays; SalesReportWhereLine leaves it out.
  for (int box = 0; box < 4; ++box) {
    const bool offered = OffersBox(report, box);
    boxLabels_[box]->setVisible(offered);
    boxes_[box]->setVisible(offered);
    boxes_[box]->setEnabled(offered);
  }
}

// The focus moves to the period first, so a box about to be hidden does not hold it.
void TfrmSalesReports::ShowOptions(int report) {
  editGLPeriod_->setFocus();
  PlaceOptions(report);
}

// An edit is otherwise parsed on losing the focus. One that still has it may show text that
// period_ or year_ does not hold yet, and Choice reads those two and not the edits.
void TfrmSalesReports::ReadFocusedBox() {
  if (editGLPeriod_->hasFocus())
    ValidatePeriodEdit();
  else if (editGLYear_->hasFocus())
    ValidateYearEdit();
  for (QComboBox* box : boxes_)
    box->hidePopup();
}

// The report comes from Choice, so the argument is not used. The bare pointer stays good after the
// move, because moving the owner does not move the report; the opening function must run while the
// report still lives.
TReportWizard::TWizardRun TfrmSalesReports::MakeReport(int) {
  std::unique_ptr<plat::TReport> form =
      MakeSalesReport(main_.Database(), main_.Session().StrictChangeDetection(), Choice());
  plat::TReport* shown = form.get();
  return {std::move(form), [shown] { OpenSalesReport(*shown); }};
}

// Shows the stored period again, dropping any text that differs from it, and selects it so that
// typing replaces it.
void TfrmSalesReports::editGLPeriodEnter() {
  editGLPeriod_->setText(QString::number(period_));
  editGLPeriod_->selectAll();
}

// Cuts the year to its last two digits for quick typing: 2024 shows as "24". The edit still takes
// four.
void TfrmSalesReports::editGLYearEnter() {
  editGLYear_->setText(QString::number(year_).mid(2, 2));
  editGLYear_->selectAll();
}

void TfrmSalesReports::ValidatePeriodEdit() { ParsePeriodEdit(period_, editGLPeriod_); }

// Writes the stored year back in full, as entering the edit had cut it to two digits.
void TfrmSalesReports::ValidateYearEdit() {
  ParseYearEdit(year_, editGLYear_);
  editGLYear_->setText(QString::number(year_));
}

// Returns 0 when nothing is selected, which SalesReportWhereLine and MakeSalesReport read as no
// condition. The three functions below do the same.
int TfrmSalesReports::SelectedSalesmanID() const {
  return boxes_[sbSalesman]->currentIndex() < 0 ? 0 : boxes_[sbSalesman]->currentData().toInt();
}
int TfrmSalesReports::SelectedCustomerID() const {
  return boxes_[sbCustomer]->currentIndex() < 0 ? 0 : boxes_[sbCustomer]->currentData().toInt();
}
int TfrmSalesReports::SelectedItemTypeID() const {
  return boxes_[sbItemType]->currentIndex() < 0 ? 0 : boxes_[sbItemType]->currentData().toInt();
}
int TfrmSalesReports::SelectedItemID() const {
  return boxes_[sbItem]->currentIndex() < 0 ? 0 : boxes_[sbItem]->currentData().toInt();
}

// Takes the last parsed period and year and all four boxes, hidden ones included; the users of the
// record pick out what the report offers.
TSalesReportChoice TfrmSalesReports::Choice() const {
  TSalesReportChoice choice;
  choice.Report = ChosenReport();
  choice.Period = period_;
  choice.Year = year_;
  choice.SalesmanID = SelectedSalesmanID();
  choice.CustomerID = SelectedCustomerID();
  choice.ItemTypeID = SelectedItemTypeID();
  choice.ItemID = SelectedItemID();
  // In the order of the box numbers, so each text goes with the ID of the same box.
  std::string* texts[] = {&choice.Salesman, &choice.Customer, &choice.ItemType, &choice.Item};
  for (int box = 0; box < 4; ++box)
    *texts[box] = plat::FromQString(boxes_[box]->currentText());
  return choice;
}

}  // namespace qv7
