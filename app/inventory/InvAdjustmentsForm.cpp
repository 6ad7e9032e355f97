/*
 * Shows stored inventory adjustments in a read-only grid and starts new, edit, delete, post,
 * filter and print from it. AdjustmentListTable builds the table for both the list and the
 * printout, so the two show the same lookup and calculated fields. The filter dialog turns its
 * choices into a filter text and sets it on the list's table, and printing copies that text and
 * its on/off state to the report's own table. Entry windows report back through OnStored, which
 * re-reads the list and moves it to the stored adjustment. Closing the list goes through the
 * posting step first.
 */
#include "app/inventory/InvAdjustmentsForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/AdjustmentRecord.h"
#include "app/inventory/InvAdjustmentForm.h"
#include "app/inventory/InvAdjustmentsPostForm.h"
#include "app/inventory/InvFilterBoxes.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/payables/PayablesListSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::unique_ptr<kestro::TKESTROTable> AdjustmentListTable(const kestro::TKESTRODatabase& database,
                                                          const std::string& component) {
  auto table = LedgerTable(database, component, "IAdjust.DAT");
  table->SetIndexName("PeriodDateDESC");
  AddSchemaFields(*table, "IAdjust", "AdjustmentID;GLYear;GLPeriod;AdjDate;AdjDescription;WarehouseID;Posted");
  // Without dmLookUps the table simply has no WarehouseName field; the rest is built the same.
  if (dmLookUps) {
    if (!dmLookUps->tblWarehse->Active())
      dmLookUps->tblWarehse->Open();
    // The adjustment's WarehouseID is matched to WarehouseID in tblWarehse and that row's
    // WarehouseName is shown, so nothing is stored in the adjustment itself.
    auto* field = table->AddField<plat::TStringField>("WarehouseName", plat::fkLookup, 30);
    field->SetLookupDataSet(dmLookUps->tblWarehse);
    field->SetKeyFields("WarehouseID");
    field->SetLookupKeyFields("WarehouseID");
    field->SetLookupResultField("WarehouseName");
  }
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  UseListFormats(*table);
  // Period 3 of 2024 gives "3/2024" and period 12 gives "12/2024", which just fills the field's 7
  // characters; substr cuts anything longer.
  table->OnCalcFields = [](plat::TDataSet& row) {
    row.FieldByName("Periodppyyyy")
        ->SetAsString((row.FieldByName("GLPeriod")->AsString() + "/" + row.FieldByName("GLYear")->AsString()).substr(0, 7));
  };
  return table;
}

// Warehouse 3 with choice 0 gives "(WarehouseID = 3) AND (Posted = true)", warehouse 0 with choice
// 1 gives "(Posted = false)", and warehouse 0 with choice 2 gives an empty text. A choice other
// than 0 or 1 adds no condition.
std::string AdjustmentsFilterText(std::int32_t warehouseID, int posted) {
  std::string text;
  if (warehouseID != 0)
    text = "(WarehouseID = " + std::to_string(warehouseID) + ")";
  if (posted == 0 || posted == 1)
    text += (text.empty() ? "" : " AND ") + std::string(posted == 0 ? "(Posted = true)" : "(Posted = false)");
  return text;
}

// --- The list -----------------------------------------------------------------------

TfrmInvAdjustments::TfrmInvAdjustments(TfrmQV7& main)
    : TInventoryList("tblIAdjust", "Inventory Adjustments", 12), main_(main) {
  table_ = AdjustmentListTable(main_.Database(), "tblIAdjust");
  table_->SetReadOnly(true);
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }}, {"mnuExit", "E&xit", [this] { close(); }}});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  // The actions are kept because the toolbar and the grid's pop-up reuse them, so one handler
  // serves each command wherever it is picked.
  QAction* newItem = AddListCommand(this, records, {"mnuNew", "&New", [this] { mnuNewClick(); }});
  QAction* editItem = AddListCommand(this, records, {"mnuEdit", "&Edit", [this] { mnuEditClick(); }});
  QAction* deleteItem = AddListCommand(this, records, {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }});
  AddListCommand(this, records, {"mnuPost", "&Post...", [this] { mnuPostClick(); }});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", "Inventory Adjustments &Help", [] { Desktop().ShowHelp(730); }}});

  QToolBar* toolbar = AddToolButtons(
      this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}, {"Filter", mnuFilter_}});
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  layout->addWidget(toolbar);

  // Filled in by AddListGrid through the pointer, so the resize below has to come after that call.
  int width = 0;
  grid_ = AddListGrid(this, source_.get(),
                      {{"Periodppyyyy", "Period", 55},
                       {"AdjDate", "Date", 65},
                       {"AdjDescription", "Description", 250},
                       {"WarehouseName", "Warehouse", 130},
                       {"Posted", "Posted", 45}},
                      [this] { mnuEditClick(); }, &width);
  AddListPopup(this, grid_, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}});
  layout->addWidget(grid_);
  resize(width + 5 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

// Hooks an entry window to the list and shows it. Both the new and the edit path end here, so a
// window opened by either one reports its stored adjustment back.
TfrmInvAdjustment* TfrmInvAdjustments::Opened(TfrmInvAdjustment* window) {
  window->OnStored = [this](std::int32_t adjustmentID) {
    try {
      // The refresh comes first so that a newly added adjustment is in the table when Locate looks
      // for it.
      table_->Refresh();
      table_->Locate("AdjustmentID", plat::Variant(adjustmentID), {});
    } catch (const plat::Exception&) {
      // Only the list's position is lost.
    }
  };
  window->show();
  return window;
}

// The unique_ptr owns the window until NewAdjustment has succeeded. If that raises, the window is
// destroyed unshown; after release the window frees itself when it closes.
TfrmInvAdjustment* TfrmInvAdjustments::mnuNewClick() {
  plat::TCursorGuard hourglass;
  auto window = std::make_unique<TfrmInvAdjustment>(main_);
  window->NewAdjustment();
  return Opened(window.release());
}

// On an empty list Edit starts a new adjustment, since there is no current row to take an
// identifier from.
TfrmInvAdjustment* TfrmInvAdjustments::mnuEditClick() {
  if (table_->IsEmpty())
    return mnuNewClick();
  TfrmInvAdjustment* window = ShowInvAdjustment(main_, table_->FieldByName("AdjustmentID")->AsInteger());
  // The list may still show a row that is gone from the table. DatabaseError has to leave by
  // exception here, because Opened dereferences the window.
  if (!window)
    plat::DatabaseError("Adjustment not found");
  return Opened(window);
}

void TfrmInvAdjustments::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  AskDeleteAdjustment(main_.Database(), table_->FieldByName("AdjustmentID")->AsInteger());
  table_->Refresh();
}

// Warehouses are re-read before the adjustments, so the looked-up names are current when the
// list's rows are rebuilt. That step is skipped under strict change detection or while the
// warehouse table is closed.
void TfrmInvAdjustments::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblWarehse->Active())
    dmLookUps->tblWarehse->Refresh();
  table_->Refresh();
}

void TfrmInvAdjustments::mnuPostClick() {
  if (ShowInvAdjustmentsPost(main_, this))
    mnuRefreshClick();
}

void TfrmInvAdjustments::mnuFilterClick() { RunListFilter(this, "frmInvAdjustmentsFilter"); }

void TfrmInvAdjustments::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptInvAdjustments>(main_.Database());
  // Taken before the move, which leaves report empty. The lambda captures this local by reference,
  // so it must run before the method returns.
  TrptInvAdjustments* form = report.get();
  PreviewReport(std::move(report), [&] { form->Select(table_->Filter(), table_->Filtered()); });
}

// Goes through the Post command, so a posting made while closing also refreshes the list.
void TfrmInvAdjustments::FormClose() { mnuPostClick(); }

void TfrmInvAdjustments::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  event->accept();
}

// --- The filter dialog ------------------------------------------------------------

TfrmInvAdjustmentsFilter::TfrmInvAdjustmentsFilter(TfrmQV7&) {
  setWindowTitle(QStringLiteral("Inventory Adjustments Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  cboWarehouse_ = AddWarehouseBox(this, fields, 0);
  layout->addLayout(fields);
  auto* group = new QGroupBox(QStringLiteral("Posted"), this);
  auto* radios = new QVBoxLayout(group);
  // The array order is the posted choice itself: index 0, 1 or 2 is what PostedChoice returns and
  // AdjustmentsFilterText expects.
  const char* const names[] = {"optPostedYes", "optPostedNo", "optPostedAll"};
  const char* const captions[] = {"Yes", "No", "All"};
  for (int i = 0; i < 3; ++i) {
    posted_[i] = new QRadioButton(QString::fromLatin1(captions[i]), group);
    posted_[i]->setObjectName(QString::fromLatin1(names[i]));
    radios->addWidget(posted_[i]);
  }
  posted_[2]->setChecked(true);
  layout->addWidget(group);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

std::int32_t TfrmInvAdjustmentsFilter::GetWarehouseID() const { return KeyOfBox(cboWarehouse_); }

int TfrmInvAdjustmentsFilter::PostedChoice() const {
  for (int i = 0; i < 3; ++i)
    if (posted_[i]->isChecked())
      return i;
  // Falls back to "All", which also keeps savedPosted_ a valid index into posted_.
  return 2;
}

// Delete on the warehouse box clears the selection (index -1); returning true keeps the key from
// the box's own handling.
bool TfrmInvAdjustmentsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboWarehouse_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboWarehouse_->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Remembers the choices at each showing, as the dialog is kept between uses and Cancel has to
// return to them.
void TfrmInvAdjustmentsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedWarehouse_ = cboWarehouse_->currentIndex();
  savedPosted_ = PostedChoice();
}

// Changes only the dialog's controls; the list keeps its filter until OK. Focus is moved only when
// the dialog is visible, so a reset also works while it is hidden.
void TfrmInvAdjustmentsFilter::btnResetClick() {
  cboWarehouse_->setCurrentIndex(-1);
  posted_[2]->setChecked(true);
  if (isVisible())
    cboWarehouse_->setFocus();
}

// The list is looked up by window name; when it isn't found, the dialog just closes with its
// choices kept. Focus goes back to the warehouse box so that the next showing starts there.
void TfrmInvAdjustmentsFilter::btnOKClick() {
  auto* list = dynamic_cast<TfrmInvAdjustments*>(plat::FindWindow("frmInvAdjustments"));
  if (list) {
    FilterList(list->tblIAdjust(), AdjustmentsFilterText(GetWarehouseID(), PostedChoice()), list->mnuFilter());
    list->FormShow();
  }
  cboWarehouse_->setFocus();
  accept();
}

void TfrmInvAdjustmentsFilter::btnCancelClick() {
  cboWarehouse_->setCurrentIndex(savedWarehouse_);
  posted_[savedPosted_]->setChecked(true);
  reject();
}

// --- The printout -------------------------------------------------------------------

TrptInvAdjustments::TrptInvAdjustments(const kestro::TKESTRODatabase& database)
    : table_(AdjustmentListTable(database, "tblIAdjust")) {
  table_->SetReadOnly(true);
  // The last two numbers are left edge and width, with 5 between columns: 60 + 260 + 5 puts Date
  // at 325, and 325 + 60 + 5 puts Warehouse at 390.
  LayOutListReport(*this, "Inventory Adjustments", table_.get(),
                   {{"Period", "Periodppyyyy", 0, 55},
                    {"Description", "AdjDescription", 60, 260},
                    {"Date", "AdjDate", 325, 60},
                    {"Warehouse", "WarehouseName", 390, 180},
                    {"Posted", "Posted", 575, 45}});
}

TrptInvAdjustments::~TrptInvAdjustments() { table_->Close(); }

// The constructor leaves the table closed; filter text and switch are set before it opens here, so
// the first read is already filtered like the list.
void TrptInvAdjustments::Select(const std::string& filter, bool filtered) {
  table_->SetFilter(filter);
  table_->SetFiltered(filtered);
  table_->Open();
}

}  // namespace qv7
