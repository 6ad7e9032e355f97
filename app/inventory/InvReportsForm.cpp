/*
 * Runs a two-page wizard for the inventory reports: a list of report names, then the options the
 * chosen report takes. One table of positions, indexed by report number, decides both which option
 * boxes appear and which filters reach the query. The period and year live in Period and Year, and
 * the edit boxes are parsed back into them on leaving or just before a preview. Preview gathers
 * the options into a choice, MakeInvReport turns that into a report with its WHERE line and
 * captions filled in, and the wizard returns to its first page as the report is shown.
 */
#include "app/inventory/InvReportsForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/inventory/PerpetualReports.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Where the options of a report sit (pixels at 96 dots per inch; -1: not
// shown): the period row's label and box tops and its label, period and
// year lefts, the warehouse and item type label and box tops.
struct TInvReportLayout {
  int PeriodLabelTop, PeriodTop, PeriodLabelLeft, PeriodLeft, YearLeft;
  int WarehouseLabelTop, WarehouseTop, TypeLabelTop, TypeTop;
};

// The rows must stay in the order of InvReportNames, since the list box row is used directly as
// the index here. A top of -1 does more than hide a box: MakeInvReport also ignores that filter.
// Row 1, for example, has warehouse top -1 and type top 78, so it offers and applies the item type
// alone.
const TInvReportLayout kInvReportLayouts[] = {
    {-1, -1, 0, 0, 0, 74, 70, 102, 98},       // Value by Item
    {-1, -1, 0, 0, 0, -1, -1, 82, 78},        // Value by Item /Warehouse
    {-1, -1, 0, 0, 0, 82, 78, -1, -1},        // Value by Type
    {-1, -1, 0, 0, 0, 82, 78, -1, -1},        // Value by Type /Item
    {-1, -1, 0, 0, 0, -1, -1, -1, -1},        // Value by Type /Item /Warehouse
    {-1, -1, 0, 0, 0, 82, 78, -1, -1},        // Value by GL Account /Item
    {60, 56, 20, 82, 109, 88, 84, 116, 112},  // Perpetual by Item
    {68, 64, 20, 82, 109, -1, -1, 96, 92},    // Perpetual by Item /Warehouse
    {68, 64, 20, 82, 109, 96, 92, -1, -1},    // Perpetual by Type /Item
    {76, 72, 76, 124, 151, -1, -1, -1, -1},   // Perpetual by Type /Item /Warehouse
    {60, 56, 20, 82, 109, 88, 84, 116, 112},  // Perpetual Summary by Item
    {68, 64, 20, 82, 109, 96, 92, -1, -1},    // Perpetual Summary by Type /Item
};

// Numbers below this are cast to TValuationForm, the rest to TPerpetualForm after subtracting it:
// report 8 becomes form 8 - 6 = 2. Inserting a report therefore means keeping this number, both
// enums, the names and the layouts in step.
constexpr int kFirstPerpetual = 6;

// Adding 0.5 before the cast rounds to the nearest pixel for positions of zero or more: 82 at a
// scale of 1.25 is 102.5, which gives 103.
int ScaledPosition(int pixels) { return static_cast<int>(pixels * ScreenScale + 0.5); }

}  // namespace

const std::vector<std::string>& InvReportNames() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const std::vector<std::string> names = {"Value by Item",
                                                 "Value by Item /Warehouse",
                                                 "Value by Type",
                                                 "Value by Type /Item",
                                                 "Value by Type /Item /Warehouse",
                                                 "Value by GL Account /Item",
                                                 "Perpetual by Item",
                                                 "Perpetual by Item /Warehouse",
                                                 "Perpetual by Type /Item",
                                                 "Perpetual by Type /Item /Warehouse",
                                                 "Perpetual Summary by Item",
                                                 "Perpetual Summary by Type /Item"};
  return names;
}

// The caller must pass a Report from 0 to 11, as it indexes the layout table directly. An ID of 0
// means no filter on that field. The report is returned with its query text prepared; running it
// is left to the caller.
std::unique_ptr<TInvQueryReport> MakeInvReport(const kestro::TKESTRODatabase& database, const TInvReportChoice& choice) {
  std::unique_ptr<TInvQueryReport> report;
  if (choice.Report < kFirstPerpetual) {
    report = std::make_unique<TrptValuation>(database, static_cast<TValuationForm>(choice.Report));
  } else {
    auto perpetual =
        std::make_unique<TrptPerpetual>(database, static_cast<TPerpetualForm>(choice.Report - kFirstPerpetual));
    perpetual->SetPeriod(choice.Period, choice.Year);
    const TInvReportLayout& layout = kInvReportLayouts[choice.Report];
    // A perpetual report gets the warehouse by this setter as well as in the WHERE line below, and
    // here even when it is 0.
    if (layout.WarehouseTop >= 0)
      perpetual->SetWarehouseID(choice.WarehouseID);
    report = std::move(perpetual);
  }
  const TInvReportLayout& layout = kInvReportLayouts[choice.Report];
  // This is a reference into the report's own SQL, so assigning to it changes the query. With no
  // filter chosen the line stays as the report made it.
  std::string& where = report->SQL()[report->WhereLine()];
  std::string selection;
  if (layout.WarehouseTop >= 0 && choice.WarehouseID != 0) {
    where = "WHERE (WarehouseID = " + std::to_string(choice.WarehouseID) + ")";
    selection = "Warehouse: " + choice.WarehouseName;
  }
  if (layout.TypeTop >= 0 && choice.ItemTypeID != 0) {
    // A non-empty line means a warehouse condition is already there, so the type is joined to it.
    // Warehouse 3 and type 7 give "WHERE (WarehouseID = 3) AND (ItemTypeID = 7)"; type 7 alone
    // starts its own WHERE.
    if (!where.empty()) {
      where += " AND (ItemTypeID = " + std::to_string(choice.ItemTypeID) + ")";
      selection += "     Type: " + choice.TypeName;
    } else {
      where = "WHERE (ItemTypeID = " + std::to_string(choice.ItemTypeID) + ")";
      selection = "Type: " + choice.TypeName;
    }
  }
  if (plat::TReportLabel* label = report->lblSelection())
    label->Text = selection;
  if (plat::TReportLabel* period = report->lblPeriod()) {
    period->Text = PeriodCaption(choice.Period, choice.Year);
    // On reports that have a selection label, the period line sits at 5 when there is selection
    // text and at 19 when there is none.
    if (report->lblSelection())
      period->Bounds.Top = selection.empty() ? 19 : 5;
  }
  return report;
}

// --- The wizard -----------------------------------------------------------------------

TfrmInvReports::TfrmInvReports(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Inventory Reports"));
  auto* layout = new QVBoxLayout(this);
  panelReports_ = new QWidget(this);
  panelReports_->setObjectName(QStringLiteral("PanelReports"));
  auto* list = new QVBoxLayout(panelReports_);
  lboReports_ = new QListWidget(panelReports_);
  lboReports_->setObjectName(QStringLiteral("lboReports"));
  for (const std::string& name : InvReportNames())
    lboReports_->addItem(plat::ToQString(name));
  // A double click does what Next does; the list can be clicked only while the options page is
  // hidden, so it never starts a preview.
  connect(lboReports_, &QListWidget::itemDoubleClicked, this, [this] { plat::Guard([&] { btnNextClick(); }); });
  list->addWidget(lboReports_);
  layout->addWidget(panelReports_);

  panelOptions_ = new QWidget(this);
  panelOptions_->setObjectName(QStringLiteral("PanelOptions"));
  panelOptions_->setMinimumSize(ScaledPosition(300), ScaledPosition(150));
  lblReportTitle_ = new QLabel(panelOptions_);
  lblReportTitle_->setObjectName(QStringLiteral("lblReportTitle"));
  lblReportTitle_->move(ScaledPosition(20), ScaledPosition(16));
  lblPeriod_ = new QLabel(QStringLiteral("Period:"), panelOptions_);
  editGLPeriod_ = new QLineEdit(panelOptions_);
  editGLPeriod_->setObjectName(QStringLiteral("editGLPeriod"));
  editGLPeriod_->setMaxLength(2);
  editGLPeriod_->setFixedWidth(ScaledPosition(24));
  editGLYear_ = new QLineEdit(panelOptions_);
  editGLYear_->setObjectName(QStringLiteral("editGLYear"));
  editGLYear_->setMaxLength(4);
  editGLYear_->setFixedWidth(ScaledPosition(40));
  lblWarehouse_ = new QLabel(QStringLiteral("Warehouse:"), panelOptions_);
  cboWarehouse_ = new QComboBox(panelOptions_);
  cboWarehouse_->setObjectName(QStringLiteral("cboWarehouse"));
  lblItemType_ = new QLabel(QStringLiteral("Item Type:"), panelOptions_);
  cboItemType_ = new QComboBox(panelOptions_);
  cboItemType_->setObjectName(QStringLiteral("cboItemType"));
  // eventFilter needs these four boxes to catch focus changes in the edits and the Delete key in
  // the combo boxes.
  for (QWidget* box : std::initializer_list<QWidget*>{editGLPeriod_, editGLYear_, cboWarehouse_, cboItemType_})
    box->installEventFilter(this);
  // Without the lookup data both boxes stay empty, which Preview reads as no filter.
  if (dmLookUps) {
    FillKeyedBox(cboWarehouse_, dmLookUps->tblWarehse, "WarehouseID", "WarehouseName");
    FillKeyedBox(cboItemType_, dmLookUps->tblItemType, "ItemTypeID", "TypeName");
  }
  layout->addWidget(panelOptions_);
  panelOptions_->hide();

  auto* buttons = new QHBoxLayout;
  btnBack_ = new QPushButton(QStringLiteral("< &Back"), this);
  btnBack_->setObjectName(QStringLiteral("btnBack"));
  btnNext_ = new QPushButton(QStringLiteral("&Next >"), this);
  btnNext_->setObjectName(QStringLiteral("btnNext"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(btnBack_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnBackClick(); }); });
  connect(btnNext_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnNextClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { close(); });
  buttons->addWidget(btnBack_);
  buttons->addWidget(btnNext_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  plat::PrepareWindow(this, ScreenScale);
}

void TfrmInvReports::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  plat::Guard([&] { FormShow(); });
}

// Runs on each show event, so a reopened wizard starts on the list page with the first report, no
// filters and the company's default period for today.
void TfrmInvReports::FormShow() {
  panelReports_->show();
  panelOptions_->hide();
  btnBack_->setEnabled(false);
  btnNext_->setText(QStringLiteral("&Next >"));
  lboReports_->setFocus();
  lboReports_->setCurrentRow(0);
  // Index -1 is the "no filter" state; Preview turns it into ID 0.
  cboWarehouse_->setCurrentIndex(-1);
  cboItemType_->setCurrentIndex(-1);
  const TPeriod period = DefaultPeriod(*main_.tblCompany, plat::Today());
  Period = period.Period;
  Year = period.Year;
  editGLPeriod_->setText(QString::number(Period));
  editGLYear_->setText(QString::number(Year));
  // The edits were just filled from Period and Year, so there is no pending entry to parse.
  entered_ = nullptr;
}

// The same button serves both pages, and the options page being shown is what tells a preview from
// a step forward.
void TfrmInvReports::btnNextClick() {
  if (!panelOptions_->isHidden()) {
    Preview();
    return;
  }
  const int report = std::max(0, lboReports_->currentRow());
  const TInvReportLayout& at = kInvReportLayouts[report];
  panelReports_->hide();
  panelOptions_->show();
  btnBack_->setEnabled(true);
  btnNext_->setText(QStringLiteral("&Preview"));
  lblReportTitle_->setText(lboReports_->item(report)->text());
  // Places one label and box pair for the chosen report. The box's top alone decides whether both
  // are shown; a hidden box is also disabled.
  auto place = [](QWidget* label, QWidget* box, int labelLeft, int labelTop, int left, int top) {
    const bool shown = top >= 0;
    label->setVisible(shown);
    box->setVisible(shown);
    box->setEnabled(shown);
    if (shown) {
      label->move(ScaledPosition(labelLeft), ScaledPosition(labelTop));
      box->move(ScaledPosition(left), ScaledPosition(top));
    }
  };
  place(lblPeriod_, editGLPeriod_, at.PeriodLabelLeft, at.PeriodLabelTop, at.PeriodLeft, at.PeriodTop);
  // The year box has no label of its own and shares the period's row, so it is handled apart from
  // place.
  editGLYear_->setVisible(at.PeriodTop >= 0);
  editGLYear_->setEnabled(at.PeriodTop >= 0);
  if (at.PeriodTop >= 0)
    editGLYear_->move(ScaledPosition(at.YearLeft), ScaledPosition(at.PeriodTop));
  place(lblWarehouse_, cboWarehouse_, 20, at.WarehouseLabelTop, 82, at.WarehouseTop);
  place(lblItemType_, cboItemType_, 20, at.TypeLabelTop, 82, at.TypeTop);
  // Focus goes to the first option shown, or to the Preview button for a report without options,
  // such as "Value by Type /Item /Warehouse".
  if (at.PeriodTop >= 0)
    editGLPeriod_->setFocus();
  else if (at.WarehouseTop >= 0)
    cboWarehouse_->setFocus();
  else if (at.TypeTop >= 0)
    cboItemType_->setFocus();
  else
    btnNext_->setFocus();
}

void TfrmInvReports::btnBackClick() {
  panelOptions_->hide();
  panelReports_->show();
  btnNext_->setText(QStringLiteral("&Next >"));
  lboReports_->setFocus();
  btnBack_->setEnabled(false);
}

void TfrmInvReports::BoxExit(QLineEdit* box) {
  if (box == editGLPeriod_) {
    ParsePeriodEdit(Period, box);
  } else if (box == editGLYear_) {
    ParseYearEdit(Year, box);
    // The box held a two-digit year while it had the focus, so the parsed year is written back in
    // full.
    box->setText(QString::number(Year));
  }
  // Marks the entry as handled, so a later focus loss or Preview does not parse it again.
  entered_ = nullptr;
}

bool TfrmInvReports::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box && event->type() == QEvent::FocusIn) {
    // Remembers the box being edited. The year is cut to two digits for typing: 2026 shows as "26"
    // and 2005 as "05".
    entered_ = box;
    if (box == editGLYear_)
      box->setText(QStringLiteral("%1").arg(Year % 100, 2, 10, QLatin1Char('0')));
    box->selectAll();
  } else if (box && event->type() == QEvent::FocusOut) {
    // Skipped when Preview has already taken the entry over and cleared entered_.
    if (box == entered_)
      plat::Guard([&] { BoxExit(box); });
  } else if ((watched == cboWarehouse_ || watched == cboItemType_) && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // Delete is the way to remove a chosen filter; returning true keeps the key from the combo box
    // itself.
    static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmInvReports::Preview() {
  CheckPrinter(main_);
  // Preview can start while an edit still has the focus, so its text is parsed here before Period
  // and Year are read.
  if (entered_)
    BoxExit(entered_);
  TInvReportChoice choice;
  choice.Report = std::max(0, lboReports_->currentRow());
  // A box hidden for this report may still hold a choice made for another one; MakeInvReport drops
  // it by the layout table.
  choice.WarehouseID = cboWarehouse_->currentIndex() < 0 ? 0 : cboWarehouse_->currentData().toInt();
  choice.WarehouseName = plat::FromQString(cboWarehouse_->currentText());
  choice.ItemTypeID = cboItemType_->currentIndex() < 0 ? 0 : cboItemType_->currentData().toInt();
  choice.TypeName = plat::FromQString(cboItemType_->currentText());
  choice.Period = Period;
  choice.Year = Year;
  std::unique_ptr<TInvQueryReport> report;
  {
    plat::TCursorGuard hourglass;
    report = MakeInvReport(main_.Database(), choice);
  }
  // The plain pointer is taken before the move empties report, so the callback can still reach the
  // object.
  TInvQueryReport* form = report.get();
  btnBackClick();
  PreviewReport(std::move(report), [form] { form->Select(); });
}

}  // namespace qv7
