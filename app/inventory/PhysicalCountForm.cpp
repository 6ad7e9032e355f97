/*
 * Runs a physical stock count: a window lists the "ICount" rows in a grid where only the counted
 * quantity can be typed, and dialogs around it filter, start, delete and apply the count.
 * PhysicalCountTable builds the table for both the window and the printout; each passes the
 * address of its own variances-only flag, which the table's record filter reads row by row. The
 * filter dialog writes its choice into the open window and switches the table's filter. The start,
 * delete and apply dialogs go through RunDialog, which posts a pending edit before them and
 * rereads the list once they are accepted.
 */
#include "app/inventory/PhysicalCountForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvAdjustmentsPostForm.h"
#include "app/inventory/InvFilterBoxes.h"
#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Zero-based place of "PhysicalQtyOnHand" in the window's column array (ItemNo is 0,
// SystemQtyOnHand 4). GridEnter jumps to it, so a column added or moved before it must change this
// number too.
constexpr int kPhysicalQtyColumn = 5;
// At least one digit before the point and up to seven after it, without trailing zeros.
constexpr const char* kVarianceFormat = "0.#######";

// Adds a field that is stored nowhere: its value is the Result field of the Lookup row whose Key
// equals the Key of the count row. The key must have the same name in both tables.
void AddCountLookup(kestro::TKESTROTable& table, const char* name, int size, kestro::TKESTROTable* lookup,
                    const char* key, const char* result) {
  // Without the lookup table the field is simply not added.
  if (!lookup)
    return;
  // The lookup table belongs to the shared lookups; it is opened here on first need and left open
  // for its other users.
  if (!lookup->Active())
    lookup->Open();
  auto* field = table.AddField<plat::TStringField>(name, plat::fkLookup, size);
  field->SetLookupDataSet(lookup);
  field->SetKeyFields(key);
  field->SetLookupKeyFields(key);
  field->SetLookupResultField(result);
}

// The physical quantity goes over as a variant and not as a number, so that a row not yet counted
// (null) can be told from one counted as 0. The calculated field, the record filter and GridEnter
// share this one computation.
double VarianceOfRow(plat::TDataSet& row) {
  return CountVariance(row.FieldByName("PhysicalQtyOnHand")->AsVariant(),
                       row.FieldByName("SystemQtyOnHand")->AsFloat());
}

}  // namespace

// The part of the filter that stored fields can express. Warehouse 3 with Yes gives "(WarehouseID
// = 3) AND (PhysicalQtyOnHand <> null)", warehouse 0 with No just "(PhysicalQtyOnHand = null)",
// and warehouse 0 with All an empty text. The variance is calculated, not stored, so "Variances
// Only" is left to the table's OnFilterRecord.
std::string PhysicalCountFilterText(std::int32_t warehouseID, TCountedChoice counted) {
  std::string text;
  if (warehouseID != 0)
    text = "(WarehouseID = " + std::to_string(warehouseID) + ")";
  if (counted != TCountedChoice::All)
    text += (text.empty() ? "" : " AND ") +
            std::string(counted == TCountedChoice::Yes ? "(PhysicalQtyOnHand <> null)" : "(PhysicalQtyOnHand = null)");
  return text;
}

// Returns the table set up but not opened, so the caller can still add handlers, a filter or the
// read-only flag. The filter handler keeps the pointer VariancesOnly and not its value: the flag
// must live as long as the table.
std::unique_ptr<kestro::TKESTROTable> PhysicalCountTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, const bool* variancesOnly) {
  auto table = LedgerTable(database, component, "ICount.DAT");
  table->SetIndexFieldNames("ICountID");
  AddSchemaFields(*table, "ICount", "ICountID;ItemID;WarehouseID;CountDate;SystemQtyOnHand;PhysicalQtyOnHand");
  // Without the shared lookups the table has no name fields, only the keys.
  if (dmLookUps) {
    AddCountLookup(*table, "ItemNo", 20, dmLookUps->tblItem, "ItemID", "ItemNo");
    AddCountLookup(*table, "ItemDescription", 60, dmLookUps->tblItem, "ItemID", "ItemDescription");
    AddCountLookup(*table, "WarehouseName", 30, dmLookUps->tblWarehse, "WarehouseID", "WarehouseName");
  }
  auto* variance = table->AddField<plat::TFloatField>("Variance", plat::fkCalculated);
  variance->SetDisplayFormat(kVarianceFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName("CountDate")))
    date->SetDisplayFormat(kListDateFormat);
  // Filled in for each row from the two quantities, so the variance follows the physical quantity
  // and is not written to "ICount".
  table->OnCalcFields = [](plat::TDataSet& row) { row.FieldByName("Variance")->SetAsFloat(VarianceOfRow(row)); };
  // Reads the flag anew for each row tested. Changing the flag alone does not test the rows again:
  // the filter has to be switched off and on, as the filter dialog does. The variance is computed
  // here directly and not taken from the calculated field.
  table->SetOnFilterRecord([variancesOnly](plat::TDataSet& row, bool& accept) {
    accept = !*variancesOnly || ShowsAsVariance(VarianceOfRow(row));
  });
  return table;
}

// --- The window ---------------------------------------------------------------------

TfrmPhysicalCount::TfrmPhysicalCount(TfrmQV7& main) : TInventoryList("tblICount", "Physical Count", 12), main_(main) {
  // The table watches this window's own VariancesOnly member, which the filter dialog sets.
  table_ = PhysicalCountTable(main_.Database(), "tblICount", &VariancesOnly);
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // Must follow the assignment of OnEditError, whose handler it copies.
  table_->OnDeleteError = table_->OnEditError;
  // Rows come only from a start: the grid neither adds nor deletes them.
  table_->BeforeInsert = [](plat::TDataSet&) { plat::Abort(); };
  // Abort ends the operation by an exception. Removing rows is left to the Delete Count dialog,
  // which works on the database and not through this table.
  table_->BeforeDelete = [](plat::TDataSet&) { plat::Abort(); };
  // Several users count at once: each post is written through.
  table_->AfterPost = [](plat::TDataSet& row) { static_cast<kestro::TKESTROTable&>(row).FlushBuffers(); };
  // Opened only now, when the handlers that forbid inserts and flush posts are in place.
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }}, {"mnuExit", "E&xit", [this] { close(); }}});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* start = AddListCommand(this, records, {"mnuStartCount", "&Start Count...", [this] { mnuStartCountClick(); }});
  AddListCommand(this, records, {"mnuDeleteCount", "&Delete Count...", [this] { mnuDeleteCountClick(); }});
  QAction* apply =
      AddListCommand(this, records, {"mnuApplyVariances", "&Apply Variances...", [this] { mnuApplyVariancesClick(); }});
  QAction* find = AddListCommand(this, records,
                                 {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  // The check mark shows that a filter is on. The filter dialog sets it, and mnuPrintClick reads
  // it to decide whether the printout is filtered.
  mnuFilter_->setCheckable(true);
  QAction* history = AddListCommand(this, view, {"mnuHistory", "&History", [this] { mnuHistoryClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", "Physical Count &Help", [] { Desktop().ShowHelp(773); }}});
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  for (const auto& [caption, item] : {std::pair{"Filter", mnuFilter_}, std::pair{"Find", find},
                                      std::pair{"Start", start}, std::pair{"Apply", apply}}) {
    QAction* tool = toolbar->addAction(QString::fromLatin1(caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    // A tool button only triggers its menu action, so each command has a single handler.
    connect(tool, &QAction::triggered, item, &QAction::trigger);
  }
  layout->addWidget(toolbar);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetOptions(plat::dgEditing | plat::dgTitles | plat::dgIndicator | plat::dgColLines | plat::dgRowLines |
                    plat::dgAlwaysShowSelection);
  grid_->SetDataSource(source_.get());
  int width = 0;
  // The order here fixes kPhysicalQtyColumn.
  const struct {
    const char* Field;
    const char* Title;
    int Width;
  } columns[] = {{"ItemNo", "Item no.", 80},          {"ItemDescription", "Description", 200},
                 {"WarehouseName", "Warehouse", 110}, {"CountDate", "Date", 65},
                 {"SystemQtyOnHand", "System Qty", 75}, {"PhysicalQtyOnHand", "Physical Qty", 75},
                 {"Variance", "Variance", 75}};
  for (const auto& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    added.SetWidth(Scaled(column.Width));
    // Leaves the physical quantity as the only column that can be typed in; the others are stored
    // by the start of the count, looked up or calculated.
    added.SetReadOnly(std::string(column.Field) != "PhysicalQtyOnHand");
    width += added.Width();
  }
  // Enter is taken from the grid and given to GridEnter. The key is cleared before the call, so it
  // counts as used even when the post fails with an exception.
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (key == '\r') {
      key = 0;
      plat::Guard([&] { GridEnter(); });
    }
  };
  AddListPopup(this, grid_, {{"History", history}});
  layout->addWidget(grid_);
  // The window is made as wide as the scaled columns together plus a margin; its height stays as
  // it was.
  resize(width + 5 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

// Lets a user count down the list with Enter alone. From a column left of the physical quantity it
// only moves there and posts nothing; from that column or the variance it posts the row and goes
// on to the next one.
void TfrmPhysicalCount::GridEnter() {
  if (grid_->SelectedIndex() < kPhysicalQtyColumn) {
    grid_->SetSelectedIndex(kPhysicalQtyColumn);
    return;
  }
  grid_->SetSelectedIndex(kPhysicalQtyColumn);
  const bool filtered = table_->Filtered();
  // Decided before the post, while the table still stands on the edited row; afterwards the row
  // may be gone from the view and another one current. A row leaves when only uncounted rows are
  // shown, or when only variances are shown and its own no longer counts as one.
  const bool leaves = filtered && (Counted == TCountedChoice::No ||
                                   (VariancesOnly && !ShowsAsVariance(VarianceOfRow(*table_))));
  if (plat::InEdit(*table_))
    table_->Post();
  if (leaves)
    table_->Refresh();  // the posted row leaves the view
  else
    table_->Next();
}

// Runs a dialog that changes the count behind the table's back. The pending edit is posted first,
// so that the dialog's routines find it in the database. After acceptance the rows are reread from
// the top; after a cancel the list keeps its place and the result is false.
bool TfrmPhysicalCount::RunDialog(QDialog& dialog) {
  if (plat::InEdit(*table_))
    table_->Post();
  CentreOn(&dialog, this);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  table_->Refresh();
  table_->First();
  return true;
}

bool TfrmPhysicalCount::mnuStartCountClick() {
  TfrmStartCount dialog(main_, this);
  return RunDialog(dialog);
}

bool TfrmPhysicalCount::mnuDeleteCountClick() {
  TfrmDeleteCount dialog(main_, this);
  return RunDialog(dialog);
}

// True once the variances were applied, whether or not the user may post the adjustments. The
// dialog also ends as accepted when the posting failed after it had started.
bool TfrmPhysicalCount::mnuApplyVariancesClick() {
  TfrmApplyVariances dialog(main_, this);
  if (!RunDialog(dialog))
    return false;
  // The posting posts every user's unposted adjustments: only a user with
  // the adjustments right is offered it.
  if (main_.CheckAccess("InvAdjustments", "Inventory Adjustments"))
    ShowInvAdjustmentsPost(main_, this);
  return true;
}

// Lets the user pick an item in the search window and moves the list to it; nothing happens when
// none is picked.
void TfrmPhysicalCount::btnFindClick() {
  TfrmItemSearch& finder = ItemSearch(main_);
  finder.ForListFind(this, "Find Item", "", false, true, 0);
  finder.SetIndex("ItemDescription1");
  finder.PositionOnItem(0);
  const std::optional<std::int32_t> chosen = finder.Pick();
  if (!chosen)
    return;
  // Searched by item only: where an item is counted in several warehouses, the choice does not say
  // which row is meant.
  if (!table_->Locate("ItemID", plat::Variant(*chosen), {})) {
    // Number and description come from the item table, since there is no count row to read them
    // from. The message reads like "'A100: Bolt' not found in list"; a part that is null is left
    // empty.
    const plat::Variant number = LookUps().tblItem->Lookup("ItemID", plat::Variant(*chosen), "ItemNo");
    const plat::Variant name = LookUps().tblItem->Lookup("ItemID", plat::Variant(*chosen), "ItemDescription");
    throw plat::Exception("'" + (number.IsNullOrEmpty() ? std::string() : number.AsString()) + ": " +
                          (name.IsNullOrEmpty() ? std::string() : name.AsString()) + "' not found in list");
  }
}

// Opens the history of the current row's item in that row's warehouse; null when the list is empty
// and so has no current row.
TfrmInvHistory* TfrmPhysicalCount::mnuHistoryClick() {
  if (table_->IsEmpty())
    return nullptr;
  return ShowInvHistory(main_, table_->FieldByName("ItemID")->AsInteger(), table_->FieldByName("ItemNo")->AsString(),
                        table_->FieldByName("WarehouseID")->AsInteger());
}

// The item table goes first, so that the count rows read after it look up their item number and
// description in fresh data. It is skipped under strict change detection and while the table is
// closed.
void TfrmPhysicalCount::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblItem->Active())
    dmLookUps->tblItem->Refresh();
  table_->Refresh();
}

// The dialog is found by name and created only the first time, so it keeps its choices from one
// opening to the next. Its result is not needed here: its OK handler applies the filter to this
// window itself.
void TfrmPhysicalCount::mnuFilterClick() {
  auto* filter = dynamic_cast<TfrmPhysicalCountFilter*>(FindOrCreateModuleWindow("frmPhysicalCountFilter"));
  if (!filter)
    return;
  CentreOn(filter, this);
  filter->exec();
}

void TfrmPhysicalCount::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptPhysicalCount>(main_.Database());
  // Taken before the report is moved into the preview, because the callback that selects the rows
  // still needs it.
  TrptPhysicalCount* form = report.get();
  // The table may still hold the text of an earlier filter, as switching the filter off does not
  // clear it. Passing this flag as well keeps such a text from narrowing an unfiltered printout,
  // and VariancesOnly counts only together with it.
  const bool filtered = mnuFilter_->isChecked();
  PreviewReport(std::move(report), [&] { form->Select(table_->Filter(), filtered, filtered && VariancesOnly); });
}

// --- The filter dialog ------------------------------------------------------------

TfrmPhysicalCountFilter::TfrmPhysicalCountFilter(TfrmQV7&) {
  setWindowTitle(QStringLiteral("Physical Count Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  cboWarehouse_ = AddWarehouseBox(this, fields, 0);
  layout->addLayout(fields);
  auto* group = new QGroupBox(QStringLiteral("Counted"), this);
  auto* radios = new QVBoxLayout(group);
  // The order Yes, No, All must match the values of TCountedChoice: Choice casts a button's index
  // to it, and btnCancelClick uses the saved choice as an index. Index 2 is All, the default.
  const char* const names[] = {"optCountedYes", "optCountedNo", "optCountedAll"};
  const char* const captions[] = {"Yes", "No", "All"};
  for (int i = 0; i < 3; ++i) {
    counted_[i] = new QRadioButton(QString::fromLatin1(captions[i]), group);
    counted_[i]->setObjectName(QString::fromLatin1(names[i]));
    radios->addWidget(counted_[i]);
  }
  counted_[2]->setChecked(true);
  layout->addWidget(group);
  variancesOnly_ = new QCheckBox(QStringLiteral("Variances Only"), this);
  variancesOnly_->setObjectName(QStringLiteral("chkVariancesOnly"));
  layout->addWidget(variancesOnly_);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

std::int32_t TfrmPhysicalCountFilter::GetWarehouseID() const { return KeyOfBox(cboWarehouse_); }

TCountedChoice TfrmPhysicalCountFilter::Choice() const {
  for (int i = 0; i < 3; ++i)
    if (counted_[i]->isChecked())
      return static_cast<TCountedChoice>(i);
  return TCountedChoice::All;
}

// Delete empties the warehouse box, which then stands for all warehouses; the key goes no further.
bool TfrmPhysicalCountFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboWarehouse_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboWarehouse_->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Remembers the state at each opening, for btnCancelClick to put back. The window outlives its
// closing, so without this a cancelled change would turn up again next time.
void TfrmPhysicalCountFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedWarehouse_ = cboWarehouse_->currentIndex();
  savedCounted_ = Choice();
  savedVariances_ = variancesOnly_->isChecked();
}

// Changes only the boxes; the list follows when OK is pressed.
void TfrmPhysicalCountFilter::btnResetClick() {
  cboWarehouse_->setCurrentIndex(-1);
  counted_[2]->setChecked(true);
  variancesOnly_->setChecked(false);
}

// Applies the choices to the count window if one is open; without one the dialog just closes and
// keeps them.
void TfrmPhysicalCountFilter::btnOKClick() {
  if (auto* count = dynamic_cast<TfrmPhysicalCount*>(plat::FindWindow("frmPhysicalCount"))) {
    kestro::TKESTROTable& table = count->tblICount();
    const TCountedChoice counted = Choice();
    const bool variances = variancesOnly_->isChecked();
    // Both go in before the filter is switched on: the table's record filter reads VariancesOnly
    // through its pointer, and GridEnter later reads Counted.
    count->Counted = counted;
    count->VariancesOnly = variances;
    // With nothing restricted the filter goes off altogether, and the menu's check mark with it.
    if (GetWarehouseID() == 0 && counted == TCountedChoice::All && !variances) {
      count->mnuFilter()->setChecked(false);
      table.SetFiltered(false);
    } else {
      count->mnuFilter()->setChecked(true);
      // Switched off first: "Variances Only" takes effect as the filter
      // comes on again.
      table.SetFiltered(false);
      // With only "Variances Only" chosen this text is empty, yet the filter must still be on: it
      // is what brings the record filter into play.
      table.SetFilter(PhysicalCountFilterText(GetWarehouseID(), counted));
      table.SetFiltered(true);
    }
    table.Refresh();
    count->FormShow();
  }
  accept();
}

void TfrmPhysicalCountFilter::btnCancelClick() {
  cboWarehouse_->setCurrentIndex(savedWarehouse_);
  counted_[static_cast<int>(savedCounted_)]->setChecked(true);
  variancesOnly_->setChecked(savedVariances_);
  reject();
}

// --- Start and delete ---------------------------------------------------------------

TfrmCountScope::TfrmCountScope(TfrmQV7& main, const char* name, const char* caption) : main_(main) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(QString::fromLatin1(caption));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  cboWarehouse_ = AddWarehouseBox(this, fields, 0);
  cboItemType_ = AddItemTypeBox(this, fields, 1);
  layout->addLayout(fields);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setValue(0);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  // Not connected here: each derived dialog connects it to its own btnOKClick.
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  plat::PrepareWindow(this, ScreenScale);
}

// A key of 0, from a box without a choice, leaves that side of the scope open.
TCountScope TfrmCountScope::Scope() const { return {KeyOfBox(cboWarehouse_), KeyOfBox(cboItemType_)}; }

bool TfrmCountScope::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == cboWarehouse_ || watched == cboItemType_) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // The cast holds because Watched was just compared with the two combo boxes. An emptied box
    // widens the scope to all warehouses or all item types.
    static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TfrmStartCount::TfrmStartCount(TfrmQV7& main, QWidget* parent) : TfrmCountScope(main, "frmStartCount", "Start Count") {
  // The base constructor takes no parent. The flags are passed along because setParent without
  // them clears the window flags, and the dialog would become a plain child widget inside its
  // parent.
  setParent(parent, windowFlags());
  connect(btnOK(), &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
}

void TfrmStartCount::btnOKClick() {
  const TCountScope scope = Scope();
  // An empty text means there is nothing to confirm. Otherwise Cancel is the default button, and
  // anything but OK closes the dialog with no count started.
  const std::string warning = StartCountWarning(main_.Database(), scope);
  if (!warning.empty() &&
      plat::MessageBox(warning, "Warning", plat::mtWarning, plat::mbOKCancel, plat::mbCancel) != plat::mrOk) {
    (scope.ItemTypeID != 0 ? cboItemType() : cboWarehouse())->setFocus();
    reject();
    return;
  }
  // Keeps a second click from starting the count again while it runs.
  btnOK()->setEnabled(false);
  plat::TCursorGuard hourglass;
  // Brings the shared item, warehouse and type tables up to date before the count is started;
  // closed ones are left closed.
  if (dmLookUps && !main_.Session().StrictChangeDetection())
    for (kestro::TKESTROTable* lookup : {dmLookUps->tblItem, dmLookUps->tblWarehse, dmLookUps->tblItemType})
      if (lookup->Active())
        lookup->Refresh();
  progress_->setValue(0);
  // The number of steps is not known beforehand, so the bar goes round: with Qt's default maximum
  // of 100 it steps from 99 to 100 and then back to 0.
  const bool started = StartCount(main_.Database(), scope, plat::Today(), [this] {
    progress_->setValue(progress_->value() < progress_->maximum() ? progress_->value() + 1 : 0);
  });
  // A count that did not start is a reject, so that RunDialog does not reread the list.
  if (started)
    accept();
  else
    reject();
}

TfrmDeleteCount::TfrmDeleteCount(TfrmQV7& main, QWidget* parent)
    : TfrmCountScope(main, "frmDeleteCount", "Delete Count") {
  setParent(parent, windowFlags());
  connect(btnOK(), &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
}

void TfrmDeleteCount::btnOKClick() {
  btnOK()->setEnabled(false);
  // Accepted before the work and not after it: even if the deletion fails halfway, RunDialog sees
  // an accepted dialog and rereads the list. The dialog is hidden by this, but its boxes still
  // hold the scope read below.
  accept();
  // Handed to DeleteCount by reference, so that the number reached is still at hand when it
  // throws.
  int deleted = 0;
  auto tell = [&] {
    plat::MessageDlg(std::to_string(deleted) + " count record(s) were deleted.", plat::mtInformation, plat::mbOK);
  };
  try {
    // Lives inside the try block, so the normal cursor is back before either message appears.
    plat::TCursorGuard hourglass;
    DeleteCount(main_.Database(), Scope(), deleted);
  } catch (...) {
    // The records deleted so far are reported first; the error then goes on to the Guard around
    // the click.
    tell();
    throw;
  }
  tell();
}

// --- Apply ----------------------------------------------------------------------------

TfrmApplyVariances::TfrmApplyVariances(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmApplyVariances"));
  setWindowTitle(QStringLiteral("Apply Variances"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  cboWarehouse_ = AddWarehouseBox(this, fields, 0);
  fields->addWidget(new QLabel(QStringLiteral("Date:"), this), 1, 0);
  editDate_ = new QLineEdit(this);
  editDate_->setObjectName(QStringLiteral("editDate"));
  fields->addWidget(editDate_, 1, 1);
  auto* calendar = new QPushButton(QStringLiteral("..."), this);
  calendar->setObjectName(QStringLiteral("btnDate"));
  connect(calendar, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnDateClick(); }); });
  fields->addWidget(calendar, 1, 2);
  fields->addWidget(new QLabel(QStringLiteral("Period:"), this), 2, 0);
  editGLPeriod_ = new QLineEdit(this);
  editGLPeriod_->setObjectName(QStringLiteral("editGLPeriod"));
  editGLPeriod_->setMaxLength(2);
  fields->addWidget(editGLPeriod_, 2, 1);
  editGLYear_ = new QLineEdit(this);
  editGLYear_->setObjectName(QStringLiteral("editGLYear"));
  editGLYear_->setMaxLength(4);
  fields->addWidget(editGLYear_, 2, 2);
  // The filter drives the whole entry cycle of these boxes: the short form on entering, the
  // reading on leaving, and the date's keys.
  for (QLineEdit* box : {editDate_, editGLPeriod_, editGLYear_})
    box->installEventFilter(this);
  layout->addLayout(fields);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setValue(0);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);

  // The date comes first, as the period is derived from it. This happens only here: a date entered
  // later leaves the period as it stands.
  Date = plat::Today();
  Period = DefaultPeriod(*main_.tblCompany, Date);
  const plat::TFormatSettings& locale = main_.DateLocale();
  editDate_->setText(plat::ToQString(plat::FormatDateTime(kListDateFormat, Date, locale)));
  editGLPeriod_->setText(QString::number(Period.Period));
  editGLYear_->setText(QString::number(Period.Year));
  plat::PrepareWindow(this, ScreenScale);
}

// Reads one box into Date or Period and shows the date or year again in its long form. When the
// text is refused by an exception, the last line is not reached and the box still counts as
// entered.
void TfrmApplyVariances::BoxExit(QLineEdit* box) {
  const plat::TFormatSettings& locale = main_.DateLocale();
  if (box == editDate_) {
    ParseDateEdit(Date, box, locale);
    box->setText(plat::ToQString(plat::FormatDateTime(kListDateFormat, Date, locale)));
  } else if (box == editGLPeriod_) {
    ParsePeriodEdit(Period.Period, box);
  } else if (box == editGLYear_) {
    ParseYearEdit(Period.Year, box);
    box->setText(QString::number(Period.Year));
  }
  // Read once per entry: the box now shows the four-digit year or the long
  // date, which its exit must not read again. A refused box stays entered.
  entered_ = nullptr;
}

// Focus events are acted on and then passed to the base class, so the boxes still get them; keys
// and double clicks used here return true and stop. entered_ names the box whose text has yet to
// be read.
bool TfrmApplyVariances::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box && event->type() == QEvent::FocusIn) {
    entered_ = box;
    if (box == editDate_)
      box->setText(plat::ToQString(plat::DateToStr(Date, main_.DateLocale())));
    else if (box == editGLYear_)
      box->setText(QStringLiteral("%1").arg(Period.Year % 100, 2, 10, QLatin1Char('0')));
    box->selectAll();
  } else if (box && event->type() == QEvent::FocusOut) {
    // Going to Cancel does not read the box, so an unfinished entry cannot hold the user back from
    // leaving the dialog.
    if (box == entered_ && !FocusGoingToCancelOrReset())
      plat::Guard([&] { BoxExit(box); });
  } else if (box == editDate_ && event->type() == QEvent::MouseButtonDblClick) {
    plat::Guard([&] { btnDateClick(); });
    return true;
  } else if (box == editDate_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Enter opens the calendar, as a double click does.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
      plat::Guard([&] { btnDateClick(); });
      return true;
    }
    const QString text = key->text();
    if (text == "+" || text == "-") {
      // Plus and minus move the date by a day, starting from what is typed in the box. A date of 0
      // or less counts as none and today takes its place, so "+" then gives tomorrow. The box
      // stays entered, and its text is read again on leaving.
      plat::Guard([&] {
        ParseDateEdit(Date, box, main_.DateLocale());
        if (Date <= 0)
          Date = plat::Today();
        Date += text == "+" ? 1 : -1;
        box->setText(plat::ToQString(plat::DateToStr(Date, main_.DateLocale())));
        box->selectAll();
      });
      return true;
    }
  } else if (watched == cboWarehouse_ && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboWarehouse_->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmApplyVariances::btnDateClick() {
  // A date typed but not yet read is where the calendar starts.
  if (entered_ == editDate_)
    ParseDateEdit(Date, editDate_, main_.DateLocale());
  PickSelectionDate(Date, editDate_, "Adjustment Date", main_.DateLocale());
  // Marks the date box as entered, so that its text is read on leaving it or by btnOKClick.
  entered_ = editDate_;
}

// Checks everything before asking, and asks before posting. How a failure ends depends on how far
// it got: a bad entry leaves the dialog open, while a posting that had already begun closes it as
// accepted.
void TfrmApplyVariances::btnOKClick() {
  // OK can be reached by the keyboard without the box losing the focus, and its text would then
  // still be unread.
  if (entered_)
    BoxExit(entered_);
  const std::int32_t warehouse = KeyOfBox(cboWarehouse_);
  try {
    // Warehouse 0 stands for the whole count. If that check fails, no other choice of warehouse
    // can help, so the dialog closes before the error goes on.
    CheckCountToApply(main_.Database(), 0);
  } catch (...) {
    cboWarehouse_->setFocus();
    reject();
    throw;
  }
  try {
    // A failure for the chosen warehouse alone leaves the dialog open, with the focus on the box
    // to choose another.
    CheckCountToApply(main_.Database(), warehouse);
  } catch (...) {
    cboWarehouse_->setFocus();
    throw;
  }
  // Gets the two boxes along with the values; it runs before the question, so the user confirms a
  // period that has passed the check.
  CheckRunPeriod(*main_.tblCompany, Period.Year, Period.Period, editGLPeriod_, editGLYear_);
  const std::string period = std::to_string(Period.Period) + "/" + std::to_string(Period.Year);
  if (plat::MessageDlg("Apply variances for period " + period + "?", plat::mtConfirmation, plat::mbYesNo) !=
      plat::mrYes)
    return;
  plat::TCursorGuard hourglass;
  TPostingProgress progress;
  // Called once the posting begins. setResult only marks the dialog as accepted, without closing
  // it, and the catch below tells by this mark whether anything was started. With the buttons
  // disabled, neither Cancel nor a second OK can come in between.
  progress.Started = [this] {
    setResult(QDialog::Accepted);
    for (QPushButton* button : findChildren<QPushButton*>())
      button->setEnabled(false);
  };
  // QProgressBar ignores values above its maximum, so the bar stays full when there are more steps
  // than it can show.
  progress.Step = [this] { progress_->setValue(progress_->value() + 1); };
  try {
    ApplyVariances(main_.Database(), warehouse, Period, Date, progress);
  } catch (...) {
    // Some variances may already be applied, so the dialog closes as accepted and RunDialog
    // rereads the list. A failure before the start leaves the dialog open for another try.
    if (result() == QDialog::Accepted)
      accept();
    throw;
  }
  accept();
}

// --- The printout -------------------------------------------------------------------

TrptPhysicalCount::TrptPhysicalCount(const kestro::TKESTRODatabase& database)
    : table_(PhysicalCountTable(database, "tblICount", &variancesOnly_)) {
  // Set before the table is opened, which only Select does.
  table_->SetReadOnly(true);
  // The two numbers of a column are its left edge and its width. Each column starts 5 after the
  // end of the one before: Description at 85 is 200 wide, so Warehouse starts at 290. A changed
  // width moves all the columns to its right.
  LayOutListReport(*this, "Physical Count", table_.get(),
                   {{"Item no.", "ItemNo", 0, 80},
                    {"Description", "ItemDescription", 85, 200},
                    {"Warehouse", "WarehouseName", 290, 110},
                    {"System Qty", "SystemQtyOnHand", 405, 70, false, true},
                    {"Physical Qty", "PhysicalQtyOnHand", 480, 70, false, true},
                    {"Variance", "Variance", 555, 70, false, true},
                    {"Date", "CountDate", 630, 60}});
}

TrptPhysicalCount::~TrptPhysicalCount() { table_->Close(); }

// Opens the rows for the printout. The flag and the filter are set before the table opens, so the
// first rows read are already tested against them.
void TrptPhysicalCount::Select(const std::string& filter, bool filtered, bool variancesOnly) {
  variancesOnly_ = variancesOnly;
  table_->SetFilter(filter);
  table_->SetFiltered(filtered);
  table_->Open();
}

}  // namespace qv7
