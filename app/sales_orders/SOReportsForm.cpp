/*
 * Drives report wizards whose reports each ask for a different subset of the same option rows. The
 * rows are built once in the constructor; ResetOptions fills and resets them, and ShowOptions lays
 * out again the ones OptionsOf names for the chosen report. MakeReport then copies the choices by
 * value and returns the report together with a function that opens its query. The quantity
 * available report comes from a maker held in one shared function object, so
 * SetQuantityAvailableReport has to run before that report is asked for.
 */
#include "app/sales_orders/SOReportsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/sales_orders/SalesOrderReports.h"
#include "app/shell/main/QV7Form.h"
#include "platform/data/DatabaseError.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// A function-local static is built at its first use, so installing the maker works even from code
// that runs before main.
TAvailableMaker& AvailableMaker() {
  static TAvailableMaker make;
  return make;
}

// With no row chosen the index is -1 and the text is empty, whatever the box may still display.
std::string ChosenText(const QComboBox* box) {
  return box->currentIndex() < 0 ? std::string() : plat::FromQString(box->currentText());
}

}  // namespace

void SetQuantityAvailableReport(TAvailableMaker make) { AvailableMaker() = std::move(make); }

TAvailableRun MakeQuantityAvailable(const kestro::TKESTRODatabase& database, const TAvailableChoice& choice) {
  // An empty std::function would raise std::bad_function_call; this gives the user a readable
  // message instead.
  if (!AvailableMaker())
    throw plat::Exception("The quantity available report is not installed");
  return AvailableMaker()(database, choice);
}

TOrderReportsWizard::TOrderReportsWizard(TfrmQV7& main, const char* caption, const std::vector<const char*>& reports,
                                         const std::vector<const char*>& statuses, const TParty& party)
    : TReportWizard(main, caption, reports), party_(party) {
  // The title takes layout position 0, which is why ShowOptions inserts the option rows from
  // position 1.
  rows_ = new QVBoxLayout(PanelOptions());
  rows_->addWidget(lblReportTitle());
  // Label and box share one holder widget, so hiding or disabling the holder takes both. The two
  // arrays are indexed by the option's enum value, so a new TOrderOption needs their size in the
  // header raised as well.
  auto addRow = [&](TOrderOption option, const char* label, QWidget* box, const char* name) {
    auto* holder = new QWidget(PanelOptions());
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    // The check box carries its own caption and passes no label.
    if (label)
      line->addWidget(new QLabel(QString::fromLatin1(label), holder));
    box->setParent(holder);
    box->setObjectName(QString::fromLatin1(name));
    box->installEventFilter(this);
    line->addWidget(box, 1);
    rows_->addWidget(holder);
    optionRows_[static_cast<int>(option)] = holder;
    optionBoxes_[static_cast<int>(option)] = box;
  };
  addRow(TOrderOption::Status, "Status:", cboOrderStatus_ = new QComboBox, "cboOrderStatus");
  for (const char* status : statuses)
    cboOrderStatus_->addItem(QString::fromLatin1(status));
  addRow(TOrderOption::Party, party.Label, cboParty_ = new QComboBox, party.BoxName);
  addRow(TOrderOption::ItemType, "Item Type:", cboItemType_ = new QComboBox, "cboItemType");
  addRow(TOrderOption::Item, "Item:", cboItem_ = new QComboBox, "cboItem");
  addRow(TOrderOption::BelowMinimum, nullptr, chkBelowMin_ = new QCheckBox(QStringLiteral("Below Minimum")),
         "chkBelowMin");
  // The stretch stays behind the inserted rows and keeps them pushed to the top of the panel.
  rows_->addStretch(1);
}

QWidget* TOrderReportsWizard::RowOf(TOrderOption option) const { return optionRows_[static_cast<int>(option)]; }

void TOrderReportsWizard::ResetOptions() {
  FillReportChoices(cboParty_, main_.Database(), party_.Table, party_.Key, party_.Name);
  FillReportChoices(cboItem_, main_.Database(), "Item", "ItemID", "ItemDescription");
  FillReportChoices(cboItemType_, main_.Database(), "ItemType", "ItemTypeID", "TypeName");
  // Index 1 is the second status, which Status() reports as code 2.
  cboOrderStatus_->setCurrentIndex(1);
  chkBelowMin_->setChecked(false);
}

// The rows are first taken out, then put back in the report's order. Backorders by Item, for
// example, gets Party, ItemType and Item at positions 1, 2 and 3, while the other rows stay
// hidden.
void TOrderReportsWizard::ShowOptions(int report) {
  const std::vector<TOrderOption> shown = OptionsOf(report);
  for (QWidget* row : optionRows_) {
    row->hide();
    row->setEnabled(false);
    // removeWidget takes the row out of the layout but leaves the panel as its parent, so the row
    // and its choice survive until a report asks for it again.
    rows_->removeWidget(row);
  }
  int at = 1;
  for (TOrderOption option : shown) {
    QWidget* row = RowOf(option);
    rows_->insertWidget(at++, row);
    row->setEnabled(true);
    row->show();
  }
  // front() on an empty list is undefined, hence the test.
  if (!shown.empty())
    optionBoxes_[static_cast<int>(shown.front())]->setFocus();
}

void TOrderReportsWizard::ReadFocusedBox() {
  for (QComboBox* box : {cboParty_, cboItem_, cboItemType_})
    box->hidePopup();
}

int TOrderReportsWizard::Status() const {
  return cboOrderStatus_->currentIndex() < 0 ? 0 : cboOrderStatus_->currentIndex() + 1;
}

TAvailableChoice TOrderReportsWizard::AvailableChoice() const {
  TAvailableChoice choice;
  choice.ItemTypeID = ChosenReportID(cboItemType_);
  choice.TypeName = ChosenText(cboItemType_);
  choice.ItemID = ChosenReportID(cboItem_);
  choice.ItemText = ChosenText(cboItem_);
  choice.BelowMinimum = chkBelowMin_->isChecked();
  return choice;
}

// The two run structs are distinct types, and the form is held by unique_ptr, so both parts are
// moved across.
TReportWizard::TWizardRun TOrderReportsWizard::AvailableRun() const {
  TAvailableRun run = MakeQuantityAvailable(main_.Database(), AvailableChoice());
  return {std::move(run.Form), std::move(run.Open)};
}

namespace {

const char* const kSOReportNames[] = {"Order Status", "Order Detail", "Backorders by Item", "Quantity Available"};
// These values are positions in kSOReportNames; the names and the enum must change together.
enum { soStatusReport, soDetailReport, soBackordersReport, soAvailableReport };

}  // namespace

TfrmSOReports::TfrmSOReports(TfrmQV7& main)
    : TOrderReportsWizard(main, "Sales Order Reports", {std::begin(kSOReportNames), std::end(kSOReportNames)},
                          {"Quote", "On Order", "Completed", "Cancelled"},
                          {"Customer", "CustomerID", "CustomerName", "Customer:", "cboCustomer"}) {
  // Called here and not in the base constructor: OptionsOf is pure virtual there, and a virtual
  // call reaches this class's version only once the base part is complete.
  FinishWizard();
}

std::vector<TOrderOption> TfrmSOReports::OptionsOf(int report) const {
  using enum TOrderOption;
  switch (report) {
    case soBackordersReport:
      return {Party, ItemType, Item};
    case soAvailableReport:
      return {ItemType, Item, BelowMinimum};
    // Order Status and Order Detail share these options.
    default:
      return {Status, Party, Item};
  }
}

TSOReportSelection TfrmSOReports::Selection() const {
  TSOReportSelection selection;
  selection.Status = Status();
  selection.CustomerID = ChosenReportID(cboParty());
  selection.CustomerName = ChosenText(cboParty());
  selection.ItemID = ChosenReportID(cboItem());
  selection.ItemText = ChosenText(cboItem());
  selection.ItemTypeID = ChosenReportID(cboItemType());
  selection.TypeName = ChosenText(cboItemType());
  return selection;
}

TReportWizard::TWizardRun TfrmSOReports::MakeReport(int report) {
  const TSOReportSelection selection = Selection();
  // A hidden box is ignored.
  TSOReportSelection shown;
  // A hidden box keeps its earlier choice. An item type chosen for Backorders by Item is still in
  // its box when Order Status runs, but that report has no ItemType option, so ItemTypeID keeps
  // its default.
  for (TOrderOption option : OptionsOf(report)) {
    if (option == TOrderOption::Status)
      shown.Status = selection.Status;
    if (option == TOrderOption::Party) {
      shown.CustomerID = selection.CustomerID;
      shown.CustomerName = selection.CustomerName;
    }
    if (option == TOrderOption::Item) {
      shown.ItemID = selection.ItemID;
      shown.ItemText = selection.ItemText;
    }
    if (option == TOrderOption::ItemType) {
      shown.ItemTypeID = selection.ItemTypeID;
      shown.TypeName = selection.TypeName;
    }
  }
  switch (report) {
    case soStatusReport: {
      auto form = std::make_unique<TrptSalesOrderStatus>(main_.Database());
      // Ownership moves into the returned run, so the lambda keeps a plain pointer. It may be
      // called only while the form lives. The selection is captured by copy, so later changes in
      // the boxes don't reach it.
      TrptSalesOrderStatus* made = form.get();
      return {std::move(form), [made, shown] { made->Select(shown); }};
    }
    case soDetailReport: {
      auto form = std::make_unique<TrptSalesOrderDetail>(main_.Database());
      TrptSalesOrderDetail* made = form.get();
      return {std::move(form), [made, shown] { made->Select(shown); }};
    }
    case soBackordersReport: {
      auto form = std::make_unique<TrptBackordersByItem>(main_.Database());
      TrptBackordersByItem* made = form.get();
      return {std::move(form), [made, shown] { made->Select(shown); }};
    }
    default:
      return AvailableRun();
  }
}

}  // namespace qv7
