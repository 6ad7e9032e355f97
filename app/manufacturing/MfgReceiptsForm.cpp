/*
 * Lists manufacturing receipts, narrows them through a filter dialog and prints them. The list and
 * the printout each get their own table from MfgReceiptListTable, so they have the same fields but
 * separate cursors, and Select carries an index and filter over to the printed one. TReceiptList
 * holds the common behaviour, and the overrides here add what is particular to these receipts. The
 * filter dialog keeps no pointer to the list: on OK it finds that window by name and passes it one
 * filter text.
 */
#include "app/manufacturing/MfgReceiptsForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvReceiptsForm.h"
#include "app/inventory/ItemForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/manufacturing/MfgReceiptForm.h"
#include "app/manufacturing/MfgReceiptRecord.h"
#include "app/manufacturing/MfgReceiptsPostForm.h"
#include "app/payables/PayablesListSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kMfgReceiptsHelpContext = 782;

}  // namespace

std::unique_ptr<kestro::TKESTROTable> MfgReceiptListTable(const kestro::TKESTRODatabase& database) {
  auto table = LedgerTable(database, "tblMReceipt", "MReceipt.DAT");
  table->SetIndexName("ReceiptDateReceiptNoDESC");
  AddSchemaFields(*table, "MReceipt",
                  "ReceiptID;ReceiptNo;GLYear;GLPeriod;ReceiptDate;OrderID;MfgOrderNo;ItemID;WarehouseID;QtyReceived;"
                  "Posted");
  // Without dmLookUps the table has no looked-up fields, which is why the loop below tests each
  // FindField result before using it.
  if (dmLookUps) {
    OpenIfClosed(*dmLookUps->tblWarehse);
    OpenIfClosed(*dmLookUps->tblItem);
    AddLookupField(*table, "WarehouseName", dmLookUps->tblWarehse, "WarehouseID", "WarehouseID", "WarehouseName", 30);
    AddLookupField(*table, "ItemNo", dmLookUps->tblItem, "ItemID", "ItemID", "ItemNo", 20);
    AddLookupField(*table, "ItemDescription", dmLookUps->tblItem, "ItemID", "ItemID", "ItemDescription", 40);
  }
  // Thousands of rows name a few items and warehouses: each is looked up once.
  for (const char* looked : {"WarehouseName", "ItemNo", "ItemDescription"})
    if (plat::TField* field = table->FindField(looked))
      field->SetLookupCache(true);
  AddReceiptListFields(*table);
  return table;
}

std::string MfgReceiptsFilterText(std::int32_t itemID, std::int32_t warehouseID, const std::string& orderNumber) {
  return DocumentFilterText("ItemID", itemID, warehouseID, "MfgOrderNo", orderNumber);
}

namespace {

// Built on the first call and kept for the whole run, so the reference handed to TReceiptList
// stays valid. The first sort names the same index that MfgReceiptListTable sets at the start.
const TReceiptListKind& MfgReceiptsKind() {
  static const TReceiptListKind kind{
      .Caption = "Manufacturing Receipts",
      .Table = "tblMReceipt",
      .FilterWindow = "frmMfgReceiptsFilter",
      .HelpCaption = "Manufacturing Receipts &Help",
      .Sorts = {{"mnuSortDate", "&Date", "ReceiptDateReceiptNoDESC"},
                {"mnuSortReceiptNo", "&Receipt no.", "ReceiptNo"},
                {"mnuSortOrderNo", "&Order no.", "MfgOrderNo"}},
      .Columns = {{"ReceiptDate", "Date", 65},
                  {"ReceiptNo", "Receipt no.", 70},
                  {"MfgOrderNo", "Order no.", 70},
                  {"QtyReceived", "Qty Received", 75},
                  {"ItemNo", "Item no.", 80},
                  {"ItemDescription", "Description", 180},
                  {"WarehouseName", "Warehouse", 110},
                  {"Periodppyyyy", "Period", 55},
                  {"Posted", "Posted", 45}},
      .Rows = 11,
      .Orders = &TdmLookUps::tblMOrder,
      .LookUps = {&TdmLookUps::tblItem, &TdmLookUps::tblWarehse}};
  return kind;
}

}  // namespace

TfrmMfgReceipts::TfrmMfgReceipts(TfrmQV7& main)
    : TReceiptList(main, MfgReceiptsKind(), MfgReceiptListTable(main.Database())) {
  // Called from this body because virtual calls made while the TReceiptList constructor runs would
  // not reach this class's AddViewItems and AddPopupItems.
  BuildWindow();
}

TfrmMfgReceipt* TfrmMfgReceipts::mnuNewClick() { return static_cast<TfrmMfgReceipt*>(NewClick()); }
TfrmMfgReceipt* TfrmMfgReceipts::mnuEditClick() { return static_cast<TfrmMfgReceipt*>(EditClick()); }

void TfrmMfgReceipts::AddViewItems(QMenu* view) {
  AddListCommand(this, view, {"mnuItem", "&Item", [this] { mnuItemClick(); }});
}

void TfrmMfgReceipts::AddPopupItems(QMenu* popup) {
  QAction* item = popup->addAction(QStringLiteral("Item"));
  // Triggers the menu's action instead of calling mnuItemClick, so a disabled menu item does
  // nothing from the popup either. The name must match the one given in AddViewItems, and that
  // action must exist before the popup is filled.
  connect(item, &QAction::triggered, Item("mnuItem"), &QAction::trigger);
}

QWidget* TfrmMfgReceipts::OpenEntry(std::optional<std::int32_t> id) {
  return OpenReceiptEntry(main_, *table_, id, &TfrmMfgReceipt::NewReceipt, &TfrmMfgReceipt::OpenReceipt);
}

void TfrmMfgReceipts::DeleteRow(std::int32_t id) { DeleteMfgReceipt(main_.Database(), id, true); }

bool TfrmMfgReceipts::Post() { return ShowMfgReceiptsPost(main_, this); }

std::unique_ptr<plat::TReport> TfrmMfgReceipts::ListReport(kestro::TKESTROTable*& rows) {
  auto report = std::make_unique<TrptMfgReceipts>(main_.Database());
  // Points into the report being returned, so the caller may use rows only as long as it keeps
  // that report.
  rows = &report->Table();
  return report;
}

void TfrmMfgReceipts::mnuItemClick() {
  // IsEmpty comes first so that ItemID is read from a real row, and the access right is asked for
  // only once there is an item to open.
  if (table_->IsEmpty() || table_->FieldByName("ItemID")->AsInteger() == 0 || !main_.CheckAccess("Items", ""))
    return;
  auto* item = new TfrmItem(main_);
  // When EditItem returns false the window has not been shown yet, so it is deleted here.
  if (!item->EditItem(table_->FieldByName("ItemID")->AsInteger())) {
    delete item;
    return;
  }
  item->show();
}

// --- The filter dialog -------------------------------------------------------------

TfrmMfgReceiptsFilter::TfrmMfgReceiptsFilter(TfrmQV7&) {
  setWindowTitle(QStringLiteral("Manufacturing Receipts Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  item_ = AddItemBoxes(this, fields, 0);
  cboWarehouse_ = AddWarehouseBox(this, fields, 2);
  fields->addWidget(new QLabel(QStringLiteral("Order no.:"), this), 3, 0);
  editMfgOrderNo_ = new QLineEdit(this);
  editMfgOrderNo_->setObjectName(QStringLiteral("editMfgOrderNo"));
  editMfgOrderNo_->setMaxLength(10);
  fields->addWidget(editMfgOrderNo_, 3, 1);
  layout->addLayout(fields);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

bool TfrmMfgReceiptsFilter::eventFilter(QObject* watched, QEvent* event) {
  // Delete chooses no warehouse, the same index -1 that btnResetClick sets, and the key is
  // consumed. Other events go to the item boxes first and reach QDialog only if those return
  // false.
  if (watched == cboWarehouse_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboWarehouse_->setCurrentIndex(-1);
    return true;
  }
  return item_.Filter(watched, event) || QDialog::eventFilter(watched, event);
}

void TfrmMfgReceiptsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Remembers the choices as they stand at each showing, because the dialog is kept between uses
  // and btnCancelClick must undo only the edits made since then.
  savedItem_ = item_.ItemID();
  savedWarehouse_ = KeyOfBox(cboWarehouse_);
  savedOrder_ = editMfgOrderNo_->text();
  item_.Edit->setFocus();
  item_.Edit->selectAll();
}

void TfrmMfgReceiptsFilter::btnResetClick() {
  item_.SetItemID(0);
  cboWarehouse_->setCurrentIndex(-1);
  editMfgOrderNo_->clear();
  // Reset can also be called while the dialog is hidden, when the focus should stay where it is.
  // The list's filter is not touched until OK.
  if (isVisible())
    item_.Edit->setFocus();
}

void TfrmMfgReceiptsFilter::btnOKClick() {
  // Text typed without an item being settled is checked first, so that the ItemID read below can
  // reflect it.
  if (!item_.Edit->text().isEmpty() && item_.ItemID() == 0)
    item_.CheckTyped();
  // With no list window open the cast gives null and the dialog just closes as accepted. Item 12
  // with no warehouse and order number A7 gives (ItemID = 12) AND (MfgOrderNo = 'A7').
  if (auto* list = dynamic_cast<TfrmMfgReceipts*>(plat::FindWindow("frmMfgReceipts"))) {
    list->ApplyFilter(MfgReceiptsFilterText(item_.ItemID(), KeyOfBox(cboWarehouse_),
                                            plat::FromQString(editMfgOrderNo_->text())));
  }
  accept();
}

void TfrmMfgReceiptsFilter::btnCancelClick() {
  item_.SetItemID(savedItem_);
  ChooseKeyInBox(cboWarehouse_, savedWarehouse_);
  editMfgOrderNo_->setText(savedOrder_);
  reject();
}

// --- The list printout --------------------------------------------------------------

TrptMfgReceipts::TrptMfgReceipts(const kestro::TKESTRODatabase& database) : table_(MfgReceiptListTable(database)) {
  table_->SetReadOnly(true);
  LayOutListReport(*this, "Manufacturing Receipts", table_.get(),
                   {{"Date", "ReceiptDate", 0, 55},
                    {"Receipt no.", "ReceiptNo", 60, 65},
                    {"Order no.", "MfgOrderNo", 130, 65},
                    {"Qty Received", "QtyReceived", 200, 70, false, true},
                    {"Item", "ItemDescription", 280, 170},
                    {"Warehouse", "WarehouseName", 455, 110},
                    {"Period", "Periodppyyyy", 570, 50, false, true},
                    {"Posted", "Posted", 630, 40}});
}

// The table is closed in the destructor body, before the unique_ptr frees it and before the
// TReport part is destroyed.
TrptMfgReceipts::~TrptMfgReceipts() { table_->Close(); }

void TrptMfgReceipts::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectAsList(*table_, indexName, filter, filtered);
}

}  // namespace qv7
