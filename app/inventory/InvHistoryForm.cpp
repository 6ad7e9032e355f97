/*
 * Shows posted stock movements in a read-only grid, narrows them and opens the document behind a
 * row. InvHistTable makes the table component for both the window and the printout, so they share
 * fields, lookups and order. The filter dialog turns its boxes into a TInvHistorySelection, whose
 * text form Select sets on the window's table; printing copies that text and its switch to the
 * report's own table. The dialog finds the window by name when OK is pressed, and ShowInvHistory
 * fills both so that they agree.
 */
#include "app/inventory/InvHistoryForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvAdjustmentForm.h"
#include "app/inventory/InvReceiptForm.h"
#include "app/inventory/InventoryLedger.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr const char* kInvHistoryIndex = "PeriodDateDESC";
// Position matters: btnOKClick stores the box index plus one as TransType, so "Sales" at index 1
// filters on 2. Reordering or inserting here changes which rows a choice finds.
const char* const kInvHistoryTypes[] = {"Adjustments", "Sales", "PO Receipts", "Mfg Receipts", "Usage"};

void OpenInvHistoryLookUps() {
  if (!dmLookUps)
    return;
  for (kestro::TKESTROTable* table : {dmLookUps->tblItem, dmLookUps->tblWarehse})
    if (!table->Active())
      table->Open();
}

// The key field has the same name in the history and the lookup table, so one argument serves both
// sides. Values come from a cache, which is why mnuRefreshClick rebuilds the lookup lists.
void AddInvHistoryLookUp(kestro::TKESTROTable& table, const char* name, kestro::TKESTROTable* from,
                         const char* key, const char* result, int size) {
  auto* field = table.AddField<plat::TStringField>(name, plat::fkLookup, size);
  field->SetLookupDataSet(from);
  field->SetKeyFields(key);
  field->SetLookupKeyFields(key);
  field->SetLookupResultField(result);
  field->SetLookupCache(true);
}

// Whether the document a row names is stored; the window that would show
// it is made only then.
bool InvSourceExists(const kestro::TKESTRODatabase& database, const char* tableName, const char* key,
                     std::int32_t id) {
  auto table = LedgerTable(database, "tblInvHistSource", tableName);
  table->Open();
  const bool found = table->Locate(key, plat::Variant(id), {});
  table->Close();
  return found;
}

}  // namespace

const std::vector<TExportColumn>& InvHistoryExportColumns() {
  static const std::vector<TExportColumn> columns = {{"GLYear", "GLYear", TExportValue::Number},
                                                     {"Period", "GLPeriod", TExportValue::Number},
                                                     {"Date", "TransDate", TExportValue::Date},
                                                     {"Item no.", "ItemNo", TExportValue::Text},
                                                     {"Description", "ItemDescription", TExportValue::Text},
                                                     {"Type", "TransTypeText", TExportValue::Display},
                                                     {"Quantity", "Quantity", TExportValue::Number},
                                                     {"Unit Cost", "UnitCost", TExportValue::Number},
                                                     {"Warehouse", "WarehouseName", TExportValue::Text},
                                                     {"Transaction Description", "TransDescription",
                                                      TExportValue::Text}};
  return columns;
}

// Zero means not chosen for the two ids and the type, but year and period are optionals, so year 0
// is a real condition. Item 12 in period 3 gives "(ItemID = 12) AND (GLPeriod = 3)". Only integers
// go in, so nothing needs quoting.
std::string InvHistoryFilterText(const TInvHistorySelection& selection) {
  std::string text;
  auto add = [&](const char* field, long long value) {
    if (!text.empty())
      text += " AND ";
    text += std::string("(") + field + " = " + std::to_string(value) + ")";
  };
  if (selection.ItemID != 0)
    add("ItemID", selection.ItemID);
  if (selection.WarehouseID != 0)
    add("WarehouseID", selection.WarehouseID);
  if (selection.TransType != 0)
    add("TransType", selection.TransType);
  if (selection.Year)
    add("GLYear", *selection.Year);
  if (selection.Period)
    add("GLPeriod", *selection.Period);
  return text;
}

std::unique_ptr<kestro::TKESTROTable> InvHistTable(const kestro::TKESTRODatabase& database,
                                                   const std::string& component) {
  OpenInvHistoryLookUps();
  auto table = LedgerTable(database, component, "IHist.DAT");
  table->SetIndexName(kInvHistoryIndex);
  table->SetReadOnly(true);
  AddSchemaFields(*table, "IHist",
                  "IHistID;ItemID;WarehouseID;GLYear;GLPeriod;TransType;TransDate;Quantity;UnitCost;"
                  "TransDescription;ReceiptID;AdjustmentID;ARInvoiceID");
  if (dmLookUps) {
    AddInvHistoryLookUp(*table, "ItemNo", dmLookUps->tblItem, "ItemID", "ItemNo", 20);
    AddInvHistoryLookUp(*table, "ItemDescription", dmLookUps->tblItem, "ItemID", "ItemDescription", 50);
    AddInvHistoryLookUp(*table, "WarehouseName", dmLookUps->tblWarehse, "WarehouseID", "WarehouseName", 30);
  } else {
    // Without the lookup data the three names still exist, as calculated fields, so the grid,
    // export and report find them. OnCalcFields does not fill them, so they show no text.
    for (const char* name : {"ItemNo", "ItemDescription", "WarehouseName"})
      table->AddField<plat::TStringField>(name, plat::fkCalculated, 50);
  }
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  table->AddField<plat::TStringField>("TransTypeText", plat::fkCalculated, 12);
  if (auto* cost = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("UnitCost")))
    cost->SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName("TransDate")))
    date->SetDisplayFormat(kListDateFormat);
  // Runs for each row the table calculates. Period 3 of 2024 gives "3/2024" and period 12 gives
  // "12/2024", whose seven characters are the field's size and the most that substr lets through.
  table->OnCalcFields = [](plat::TDataSet& row) {
    row.FieldByName("Periodppyyyy")
        ->SetAsString((row.FieldByName("GLPeriod")->AsString() + "/" + row.FieldByName("GLYear")->AsString()).substr(0, 7));
    row.FieldByName("TransTypeText")->SetAsString(TransTypeText(row.FieldByName("TransType")->AsInteger()));
  };
  return table;
}

// --- The window ---------------------------------------------------------------------

TfrmInvHistory::TfrmInvHistory(TfrmQV7& main) : TInventoryList("tblIHist", "Inventory History", 11), main_(main) {
  table_ = InvHistTable(main_.Database(), "tblIHist");
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }},
                   {"mnuExport", "&Export...", [this] { mnuExportClick(); }},
                   {"mnuExit", "E&xit", [this] { close(); }}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&View")),
                  {{"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }},
                   {"mnuSource", "&Source", [this] { mnuSourceClick(); }},
                   {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5}});
  mnuFilter_ = findChild<QAction*>(QStringLiteral("mnuFilter"));
  mnuFilter_->setCheckable(true);
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", "Inventory History &Help", [] { Desktop().ShowHelp(750); }}});
  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  QAction* filterButton = toolbar->addAction(QStringLiteral("Filter"));
  filterButton->setObjectName(QStringLiteral("btnFilter"));
  connect(filterButton, &QAction::triggered, mnuFilter_, &QAction::trigger);
  layout->addWidget(toolbar);

  const std::vector<TListColumn> columns = {{"Periodppyyyy", "Period", 50},
                                            {"TransDate", "Date", 60},
                                            {"ItemNo", "Item no.", 80},
                                            {"ItemDescription", "Description", 180},
                                            {"TransTypeText", "Type", 70},
                                            {"Quantity", "Quantity", 70},
                                            {"UnitCost", "Unit Cost", 70},
                                            {"WarehouseName", "Warehouse", 120},
                                            {"TransDescription", "Transaction Description", 220}};
  // AddListGrid fills this with the width of the columns. The resize below takes off 220, the
  // width of the last column in the list above, so the two numbers must change together.
  int width = 0;
  grid_ = AddListGrid(this, source_.get(), columns, [this] { mnuSourceClick(); }, &width);
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* popup = new QAction(QStringLiteral("Source"), grid_);
  connect(popup, &QAction::triggered, this, [this] { plat::Guard([&] { mnuSourceClick(); }); });
  grid_->addAction(popup);
  layout->addWidget(grid_);
  // Sized to the first eight columns; the description is scrolled to.
  resize(width - Scaled(220) + 8 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

void TfrmInvHistory::Select(const TInvHistorySelection& selection) {
  FilterList(*table_, InvHistoryFilterText(selection), mnuFilter_);
  FormShow();
}

void TfrmInvHistory::mnuFilterClick() {
  auto* filter = dynamic_cast<TfrmInvHistoryFilter*>(FindOrCreateModuleWindow("frmInvHistoryFilter"));
  if (!filter)
    return;
  CentreOn(filter, this);
  filter->exec();
}

// Finds the line for the row's type, checks the right, then that the document exists, and only
// then opens it. In this order a refused user is not told whether the document is stored. Null
// covers an empty grid, an unlisted type, a refusal, a missing document and an opener that is not
// set.
QWidget* TfrmInvHistory::mnuSourceClick() {
  plat::TDataSet& row = *table_;
  if (row.IsEmpty() || row.FieldByName("IHistID")->IsNull())
    return nullptr;
  const int type = row.FieldByName("TransType")->AsInteger();
  // Right is the name the access check uses, Table and Key say where the document is stored, and
  // Source is the history field holding its id. Manufacturing receipts and usage lead to the same
  // kind of document, so their lines differ only in the type.
  const struct {
    int Type;
    const char *Right, *Caption, *Table, *Key, *Source;
  } sources[] = {
      {ittAdjust, "InvAdjustments", "Inventory Adjustments", "IAdjust.DAT", "AdjustmentID", "AdjustmentID"},
      {ittSale, "ARInvoices", "AR Invoices", "ARInv.DAT", "ARInvoiceID", "ARInvoiceID"},
      {ittPOReceipt, "InvReceipts", "Inventory Receipts", "IReceipt.DAT", "ReceiptID", "ReceiptID"},
      {ittMfgReceipt, "MfgReceipts", "Manufacturing Receipts", "MReceipt.DAT", "ReceiptID", "ReceiptID"},
      {ittUsage, "MfgReceipts", "Manufacturing Receipts", "MReceipt.DAT", "ReceiptID", "ReceiptID"},
  };
  for (const auto& source : sources) {
    if (source.Type != type)
      continue;
    // The document windows can change what they show: their rights hold here too.
    if (!main_.CheckAccess(source.Right, source.Caption))
      return nullptr;
    plat::TCursorGuard hourglass;
    const plat::TField* id = row.FieldByName(source.Source);
    // A row without a source id is treated like one whose document is gone. The null test comes
    // first, so the id is read only when there is one.
    if (id->IsNull() || !InvSourceExists(main_.Database(), source.Table, source.Key, id->AsInteger())) {
      plat::MessageBox("Source not found for '" + row.FieldByName("TransDescription")->AsString() +
                           "'...\rIt may have been purged.",
                       plat::ApplicationTitle(), plat::mtInformation, plat::mbOK);
      return nullptr;
    }
    const std::int32_t documentID = id->AsInteger();
    if (type == ittAdjust)
      return ShowInvAdjustment(main_, documentID);
    if (type == ittPOReceipt) {
      // The window is shown only after its receipt has loaded; on failure it is deleted here, so
      // no empty window is left behind.
      auto* window = new TfrmInvReceipt(main_);
      if (!window->OpenReceipt(documentID)) {
        delete window;
        return nullptr;
      }
      window->show();
      return window;
    }
    // Only sales, manufacturing receipts and usage get this far. Their windows are reached through
    // openers that may be unset, and then nothing opens.
    const auto& open = type == ittSale ? DocumentOpeners.ARInvoice : DocumentOpeners.MfgReceipt;
    if (!open)
      return nullptr;
    return WindowOpenedBy([&] { open(main_, documentID); });
  }
  return nullptr;
}

void TfrmInvHistory::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptInvHistory>(main_.Database());
  // The pointer is taken before the move, because report is null afterwards, and the callback
  // still needs the form to select its rows.
  TrptInvHistory* form = report.get();
  PreviewReport(std::move(report), [&] { form->Select(table_->Filter(), table_->Filtered()); });
}

void TfrmInvHistory::mnuExportClick() { ExportRows(*table_, InvHistoryExportColumns(), "InventoryHistory"); }

void TfrmInvHistory::mnuRefreshClick() {
  // The item table is reread first, then the cached lookup lists that draw on it, and the history
  // rows last, so the rows are rebuilt with current numbers and descriptions. Under strict change
  // detection the explicit item refresh is skipped.
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblItem->Active())
    dmLookUps->tblItem->Refresh();
  for (int i = 0; i < table_->FieldCount(); ++i)
    if (plat::TField* field = table_->Fields()[i]; field->Lookup())
      field->RefreshLookupList();
  table_->Refresh();
}

// --- The filter dialog ------------------------------------------------------------

TfrmInvHistoryFilter::TfrmInvHistoryFilter(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Inventory History Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  // The grid rows are fixed: warehouse 0, the item boxes 1 and 2, type 3, year 4, period 5. A row
  // put in between must move those after it.
  cboWarehouse_ = AddWarehouseBox(this, fields, 0);
  item_ = AddItemBoxes(this, fields, 1);
  fields->addWidget(new QLabel(QStringLiteral("Transaction Type:"), this), 3, 0);
  cboTransType_ = new QComboBox(this);
  cboTransType_->setObjectName(QStringLiteral("cboTransType"));
  cboTransType_->installEventFilter(this);
  fields->addWidget(cboTransType_, 3, 1, 1, 3);
  for (const char* type : kInvHistoryTypes)
    cboTransType_->addItem(QString::fromLatin1(type));
  cboTransType_->setCurrentIndex(-1);
  // The lambdas reach editYear_ and chkYearAll_ through this when they run, because the members
  // are assigned only after both rows are made. With a fiscal year below 1, stepping is given 0
  // and the text lambda gives 1997.
  const TAllNumberBox year = AddAllNumberRow(
      this, fields, 4, "Year:", "editYear", "chkYearAll",
      [this](bool up) {
        const int fiscal = main_.tblCompany->FieldByName("FiscalYear")->AsInteger();
        StepAllNumberBox({editYear_, chkYearAll_}, 0, 2050, fiscal > 0 ? fiscal : 0, up);
      },
      [this] {
        const int fiscal = main_.tblCompany->FieldByName("FiscalYear")->AsInteger();
        return QString::number(fiscal < 1 ? 1997 : fiscal);
      });
  const TAllNumberBox period = AddAllNumberRow(
      this, fields, 5, "Period:", "editPeriod", "chkPeriodAll",
      [this](bool up) { StepAllNumberBox({editPeriod_, chkPeriodAll_}, 1, 12, 1, up); },
      [] { return QStringLiteral("1"); });
  editYear_ = year.Edit;
  chkYearAll_ = year.All;
  editPeriod_ = period.Edit;
  chkPeriodAll_ = period.All;
  layout->addLayout(fields);

  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

std::int32_t TfrmInvHistoryFilter::GetItemID() const { return item_.ItemID(); }
std::int32_t TfrmInvHistoryFilter::GetWarehouseID() const { return KeyOfBox(cboWarehouse_); }

void TfrmInvHistoryFilter::SetItemID(std::int32_t itemID) { item_.SetItemID(itemID); }

void TfrmInvHistoryFilter::SetWarehouseID(std::int32_t warehouseID) {
  if (warehouseID != 0 && cboWarehouse_->findData(warehouseID) < 0 && dmLookUps) {
    dmLookUps->tblWarehse->Refresh();
    FillKeyedBox(cboWarehouse_, dmLookUps->tblWarehse, "WarehouseID", "WarehouseName");
  }
  ChooseKeyInBox(cboWarehouse_, warehouseID);
}

// Returning true takes Delete away from the box, so the box itself does not act on it. Focus-out
// events go the whole way: item_.Filter returns false for them, so the year and period boxes still
// get their check for being left empty and QDialog still gets its turn.
bool TfrmInvHistoryFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      (watched == cboWarehouse_ || watched == cboTransType_)) {
    static_cast<QComboBox*>(watched)->setCurrentIndex(-1);
    return true;
  }
  if (item_.Filter(watched, event))
    return true;
  if (event->type() == QEvent::FocusOut) {
    AllWhenLeftEmpty(watched, {{editYear_, chkYearAll_}, {editPeriod_, chkPeriodAll_}});
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmInvHistoryFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Blank number boxes are filled before the state is saved, so Cancel puts this text back and not
  // a blank.
  for (QLineEdit* box : {editYear_, editPeriod_})
    if (box->text().isEmpty())
      box->setText(QString::fromLatin1(kAllText));
  // The values follow the order of TSaved's members: item, warehouse, type, the two switches, the
  // two texts. Each showing takes a new snapshot, so Cancel goes back to the state at this
  // opening, not to an earlier one.
  saved_ = {GetItemID(),          GetWarehouseID(),        cboTransType_->currentIndex(), chkYearAll_->isChecked(),
            chkPeriodAll_->isChecked(), editYear_->text(), editPeriod_->text()};
  item_.Edit->selectAll();
}

// Changes only the dialog; the window keeps its rows until OK. ShowInvHistory may call this while
// the dialog is hidden, so the focus is set only when it is visible.
void TfrmInvHistoryFilter::btnResetClick() {
  SetItemID(0);
  cboWarehouse_->setCurrentIndex(-1);
  cboTransType_->setCurrentIndex(-1);
  chkYearAll_->setChecked(true);
  chkPeriodAll_->setChecked(true);
  editYear_->setText(QString::fromLatin1(kAllText));
  editPeriod_->setText(QString::fromLatin1(kAllText));
  if (isVisible())
    item_.Edit->setFocus();
}

void TfrmInvHistoryFilter::btnOKClick() {
  // Text without a chosen item is checked once more. CheckTyped throws when the number is unknown,
  // which leaves the dialog open and the window's filter as it was.
  if (!item_.Edit->text().isEmpty() && GetItemID() == 0)
    item_.CheckTyped();
  // Both boxes are read before anything changes: only whole numbers within
  // the boxes' bounds reach the filter.
  TInvHistorySelection selection;
  selection.Year = ReadFilterNumberBox(editYear_, 0, 2050, "Year");
  selection.Period = ReadFilterNumberBox(editPeriod_, 1, 12, "Period");
  // A box that yielded no number means all, so its switch is ticked and its text rewritten to keep
  // the dialog in line with what is applied.
  for (auto [box, all, number] : {std::tuple{editYear_, chkYearAll_, selection.Year},
                                  std::tuple{editPeriod_, chkPeriodAll_, selection.Period}})
    if (!number) {
      all->setChecked(true);
      box->setText(QString::fromLatin1(kAllText));
    }
  selection.ItemID = GetItemID();
  selection.WarehouseID = GetWarehouseID();
  // No choice is index -1 and gives 0, which InvHistoryFilterText leaves out; the last entry,
  // index 4, gives 5.
  selection.TransType = cboTransType_->currentIndex() + 1;
  if (auto* history = dynamic_cast<TfrmInvHistory*>(plat::FindWindow("frmInvHistory")))
    history->Select(selection);
  item_.Edit->setFocus();
  accept();
}

// Only the item's id was saved, so SetItemID writes the number text again from the lookup. Text
// typed without matching an item is therefore not brought back: id 0 empties the box.
void TfrmInvHistoryFilter::btnCancelClick() {
  SetItemID(saved_.Item);
  SetWarehouseID(saved_.Warehouse);
  cboTransType_->setCurrentIndex(saved_.Type);
  chkYearAll_->setChecked(saved_.YearAll);
  chkPeriodAll_->setChecked(saved_.PeriodAll);
  editYear_->setText(saved_.Year);
  editPeriod_->setText(saved_.Period);
  item_.Edit->setFocus();
  reject();
}

// --- The printout -------------------------------------------------------------------

TrptInvHistory::TrptInvHistory(const kestro::TKESTRODatabase& database)
    : table_(InvHistTable(database, "tblIHist")) {
  // The two numbers of a column are its left position and width. Each column starts 2 after the
  // end of the one before (0 + 70 + 2 = 72, then 72 + 55 + 2 = 129), except the last, which starts
  // 4 after (659 + 65 + 4 = 728). Widening one means moving those to its right.
  LayOutListReport(*this, "Inventory History", table_.get(),
                   {{"Item no.", "ItemNo", 0, 70},
                    {"Date", "TransDate", 72, 55},
                    {"Description", "ItemDescription", 129, 160},
                    {"Period", "Periodppyyyy", 291, 45},
                    {"Type", "TransTypeText", 338, 60},
                    {"Description", "TransDescription", 400, 190},
                    {"Quantity", "Quantity", 592, 65, false, true},
                    {"Unit Cost", "UnitCost", 659, 65, false, true},
                    {"Warehouse", "WarehouseName", 728, 110}});
  std::swap(Paper.Width, Paper.Height);  // landscape
}

TrptInvHistory::~TrptInvHistory() { table_->Close(); }

// InvHistTable hands the table over closed, and the filter is set before it is opened, so the
// report starts with just the selected rows. Text and switch come from the window's table, which
// makes the printout match the grid.
void TrptInvHistory::Select(const std::string& filter, bool filtered) {
  table_->SetFilter(filter);
  table_->SetFiltered(filtered);
  table_->Open();
}

// --- Opening on one item and warehouse ----------------------------------------------

TfrmInvHistory* ShowInvHistory(TfrmQV7& main, std::int32_t itemID, const std::string& itemNo,
                               std::int32_t warehouseID) {
  if (!main.CheckAccess("InvHistory", "Inventory History"))
    return nullptr;
  plat::TCursorGuard hourglass;
  auto* history = dynamic_cast<TfrmInvHistory*>(FindOrCreateModuleWindow("frmInvHistory"));
  if (!history)
    return nullptr;
  // An existing dialog can still hold a type, year or period from its last use. The reset clears
  // them, since otherwise the boxes would show conditions that the selection below does not have.
  auto* filter = dynamic_cast<TfrmInvHistoryFilter*>(plat::FindWindow("frmInvHistoryFilter"));
  if (filter)
    plat::Guard([&] { filter->btnResetClick(); });
  else
    filter = dynamic_cast<TfrmInvHistoryFilter*>(FindOrCreateModuleWindow("frmInvHistoryFilter"));
  TInvHistorySelection selection;
  selection.ItemID = itemID;
  selection.WarehouseID = warehouseID;
  if (filter) {
    filter->SetItemID(itemID);
    // The caller's number replaces the one SetItemID looked up, so the box shows itemNo as passed.
    filter->editItem()->setText(plat::ToQString(itemNo));
    filter->SetWarehouseID(warehouseID);
  }
  if (!main.Session().StrictChangeDetection())
    history->tblIHist().Refresh();
  // The selection is applied directly and not through the dialog's OK, so the window is filtered
  // even when no dialog could be made.
  history->Select(selection);
  ShowModuleWindow(history);
  return history;
}

}  // namespace qv7
