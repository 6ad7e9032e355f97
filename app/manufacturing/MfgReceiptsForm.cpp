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

TfrmMfgReceipts::TfrmMfgReceipts(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Manufacturing Receipts"));
  tblMReceipt_ = MfgReceiptListTable(main_.Database());
  tblMReceipt_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblMReceipt_->Open();
  dsMReceipt_ = std::make_unique<plat::TDataSource>(tblMReceipt_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddListCommand(this, file, {"mnuPrint", "&Print...", [this] { mnuPrintClick(); }});
  AddListCommand(this, file, {"mnuExit", "E&xit", [this] { close(); }});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* newItem = AddListCommand(this, records, {"mnuNew", "&New", [this] { mnuNewClick(); }});
  QAction* editItem = AddListCommand(this, records, {"mnuEdit", "&Edit", [this] { mnuEditClick(); }});
  QAction* deleteItem = AddListCommand(this, records, {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }});
  QAction* findItem = AddListCommand(
      this, records, {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  AddListCommand(this, records, {"mnuPost", "&Post...", [this] { mnuPostClick(); }});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  mnuSortDate_ = AddListCommand(this, sort, {"mnuSortDate", "&Date", [this] { mnuSortDateClick(); }});
  mnuSortReceiptNo_ =
      AddListCommand(this, sort, {"mnuSortReceiptNo", "&Receipt no.", [this] { mnuSortReceiptNoClick(); }});
  mnuSortOrderNo_ = AddListCommand(this, sort, {"mnuSortOrderNo", "&Order no.", [this] { mnuSortOrderNoClick(); }});
  GroupSortItems(this, {mnuSortDate_, mnuSortReceiptNo_, mnuSortOrderNo_});
  QAction* itemItem = AddListCommand(this, view, {"mnuItem", "&Item", [this] { mnuItemClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddListCommand(this, help, {"mnuHelp", "Manufacturing Receipts &Help", [] {}});
  layout->addWidget(AddToolButtons(
      this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}, {"Filter", mnuFilter_}, {"Find", findItem}}));

  int width = 0;
  grid_ = AddListGrid(this, dsMReceipt_.get(),
                      {{"ReceiptDate", "Date", 65},
                       {"ReceiptNo", "Receipt no.", 70},
                       {"MfgOrderNo", "Order no.", 70},
                       {"QtyReceived", "Qty Received", 75},
                       {"ItemNo", "Item no.", 80},
                       {"ItemDescription", "Description", 180},
                       {"WarehouseName", "Warehouse", 110},
                       {"Periodppyyyy", "Period", 55},
                       {"Posted", "Posted", 45}},
                      [this] { mnuEditClick(); }, &width);
  AddListPopup(this, grid_,
               {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}, {"Item", itemItem}});
  layout->addWidget(grid_);
  resize(width + 7 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

TfrmMfgReceipts::~TfrmMfgReceipts() {
  delete grid_;
  tblMReceipt_->Close();
}

plat::TDataSet* TfrmMfgReceipts::DataSetNamed(const std::string& name) {
  return name == "tblMReceipt" ? tblMReceipt_.get() : nullptr;
}

void TfrmMfgReceipts::FormShow() {
  grid_->setFocus();
  tblMReceipt_->First();
  setWindowTitle(mnuFilter_->isChecked() ? QStringLiteral("Manufacturing Receipts (Filtered)")
                                         : QStringLiteral("Manufacturing Receipts"));
}

void TfrmMfgReceipts::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 11, sized_, [this] { FormShow(); });
}

TfrmMfgReceipt* TfrmMfgReceipts::OpenEntry(const std::function<void(TfrmMfgReceipt&)>& prepare) {
  return OpenListEntry<TfrmMfgReceipt>(main_, [&](TfrmMfgReceipt& window) {
    prepare(window);
    window.OnStored = PositionOnStored(*tblMReceipt_, "ReceiptID");
  });
}

TfrmMfgReceipt* TfrmMfgReceipts::mnuNewClick() {
  return OpenEntry([](TfrmMfgReceipt& window) { window.NewReceipt(); });
}

TfrmMfgReceipt* TfrmMfgReceipts::mnuEditClick() {
  if (tblMReceipt_->IsEmpty())
    return mnuNewClick();
  const std::int32_t receiptID = tblMReceipt_->FieldByName("ReceiptID")->AsInteger();
  return OpenEntry([receiptID](TfrmMfgReceipt& window) {
    if (!window.OpenReceipt(receiptID))
      plat::DatabaseError("Receipt not found");
  });
}

void TfrmMfgReceipts::mnuDeleteClick() {
  if (tblMReceipt_->IsEmpty())
    return;
  DeleteMfgReceipt(main_.Database(), tblMReceipt_->FieldByName("ReceiptID")->AsInteger(), true);
  tblMReceipt_->Refresh();
  if (dmLookUps && dmLookUps->tblMOrder->Active())
    dmLookUps->tblMOrder->Refresh();
}

void TfrmMfgReceipts::mnuSortDateClick() { SortList(*tblMReceipt_, "ReceiptDateReceiptNoDESC", mnuSortDate_); }
void TfrmMfgReceipts::mnuSortReceiptNoClick() { SortList(*tblMReceipt_, "ReceiptNo", mnuSortReceiptNo_); }
void TfrmMfgReceipts::mnuSortOrderNoClick() { SortList(*tblMReceipt_, "MfgOrderNo", mnuSortOrderNo_); }

void TfrmMfgReceipts::mnuItemClick() {
  if (tblMReceipt_->IsEmpty() || tblMReceipt_->FieldByName("ItemID")->AsInteger() == 0 ||
      !main_.CheckAccess("Items", ""))
    return;
  auto* item = new TfrmItem(main_);
  if (!item->EditItem(tblMReceipt_->FieldByName("ItemID")->AsInteger())) {
    delete item;
    return;
  }
  item->show();
}

void TfrmMfgReceipts::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection())
    for (kestro::TKESTROTable* lookup : {dmLookUps->tblItem, dmLookUps->tblWarehse})
      if (lookup->Active())
        lookup->Refresh();
  tblMReceipt_->Refresh();
}

void TfrmMfgReceipts::mnuPostClick() {
  if (ShowMfgReceiptsPost(main_, this))
    mnuRefreshClick();
}

void TfrmMfgReceipts::mnuFilterClick() {
  RunListFilter(this, "frmMfgReceiptsFilter");
  // The tick tells the filter in force, whatever the click made of it.
  mnuFilter_->setChecked(tblMReceipt_->Filtered());
}

void TfrmMfgReceipts::btnFindClick() {
  RunListFind<TfrmInvReceiptsFind>(this, [this] { return new TfrmInvReceiptsFind(this, *tblMReceipt_); });
}

void TfrmMfgReceipts::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptMfgReceipts>(main_.Database());
  TrptMfgReceipts* form = report.get();
  PreviewReport(std::move(report), [&] {
    form->Select(tblMReceipt_->IndexName(), tblMReceipt_->Filter(), tblMReceipt_->Filtered());
  });
}

void TfrmMfgReceipts::FormClose() {
  if (ShowMfgReceiptsPost(main_, this))
    mnuRefreshClick();
}

void TfrmMfgReceipts::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  event->accept();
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
  if (watched == cboWarehouse_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboWarehouse_->setCurrentIndex(-1);
    return true;
  }
  return item_.Filter(watched, event) || QDialog::eventFilter(watched, event);
}

void TfrmMfgReceiptsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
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
  if (isVisible())
    item_.Edit->setFocus();
}

void TfrmMfgReceiptsFilter::btnOKClick() {
  if (!item_.Edit->text().isEmpty() && item_.ItemID() == 0)
    item_.CheckTyped();
  if (auto* list = dynamic_cast<TfrmMfgReceipts*>(plat::FindWindow("frmMfgReceipts"))) {
    const std::string text = MfgReceiptsFilterText(item_.ItemID(), KeyOfBox(cboWarehouse_),
                                                   plat::FromQString(editMfgOrderNo_->text()));
    kestro::TKESTROTable& table = list->tblMReceipt();
    if (text.empty()) {
      table.SetFiltered(false);
    } else {
      table.SetFilter(text);
      table.SetFiltered(true);
    }
    list->mnuFilter()->setChecked(!text.empty());
    list->FormShow();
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

TrptMfgReceipts::~TrptMfgReceipts() { table_->Close(); }

void TrptMfgReceipts::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectAsList(*table_, indexName, filter, filtered);
}

}  // namespace qv7
