#include "app/purchase_orders/PurchaseOrdersForm.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/inventory/InvReceiptsForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/APFindForm.h"
#include "app/payables/PayablesListSupport.h"
#include "app/purchase_orders/PurchaseOrderForm.h"
#include "app/purchase_orders/PurchaseOrderPrints.h"
#include "app/purchase_orders/PurchaseOrderRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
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

// Find Purchase Order: a vendor and an order number on the list.
class TfrmPurchaseOrdersFind : public TVendorNamedFind<TDocumentFind> {
public:
  TfrmPurchaseOrdersFind(TfrmPurchaseOrders& list, const kestro::TKESTRODatabase& database)
      : TVendorNamedFind(&list, database, PayablesVendor(),
                         {"frmPurchaseOrdersFind", "Find Purchase Order", "Order no.:", "editOrderNo",
                          [&list](std::int32_t vendorID, const std::string& vendorName, const std::string& number) {
                            FindListDocument(list.tblPOrder(), "VendorID", "PurchaseOrderNo", "Order", "orders",
                                             vendorID, vendorName, number, plat::Variant(number));
                          }}) {}
};

}  // namespace

std::unique_ptr<kestro::TKESTROTable> PurchaseOrderListTable(const kestro::TKESTRODatabase& database,
                                                             const std::string& component) {
  auto table = LedgerTable(database, component, "POrder.DAT");
  table->SetIndexName("OrderDatePOrderNoDESC");
  AddSchemaFields(*table, "POrder",
                  "OrderID;PurchaseOrderNo;OrderDate;RequestedReceiptDate;VendorID;WarehouseID;OrderStatus;Printed;"
                  "OrderAmount;NumberOfReceipts");
  table->AddField<plat::TStringField>("VendorNo", plat::fkCalculated, 10);
  table->AddField<plat::TStringField>("VendorName", plat::fkCalculated, 40);
  table->AddField<plat::TStringField>("Phone", plat::fkCalculated, 20);
  table->AddField<plat::TStringField>("EMail", plat::fkCalculated, 60);
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("OrderAmount")))
    amount->SetDisplayFormat(kMoneyFormat);
  for (const char* date : {"OrderDate", "RequestedReceiptDate"})
    if (auto* field = dynamic_cast<plat::TDateTimeField*>(table->FieldByName(date)))
      field->SetDisplayFormat(kListDateFormat);
  if (auto* printed = dynamic_cast<plat::TBooleanField*>(table->FieldByName("Printed")))
    printed->SetDisplayValues("Yes;No");
  table->FieldByName("OrderStatus")->OnGetText = [](plat::TField& field, std::string& text, bool) {
    text = PurchaseOrderStatusText(field.AsInteger());
  };
  table->OnCalcFields = [](plat::TDataSet& row) { CalcPartyFields(row, PayablesVendor()); };
  return table;
}

std::string PurchaseOrdersCaption(bool outstanding, bool workSheets, bool filtered) {
  if (!workSheets)
    return ListCaption("Purchase Orders", outstanding, filtered);
  return filtered ? "Purchase Orders (Work Sheets, Filtered)" : "Purchase Orders (Work Sheets)";
}

TfrmPurchaseOrders::TfrmPurchaseOrders(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Purchase Orders"));
  if (dmLookUps)
    OpenLookUp(dmLookUps->tblVendor);
  tblPOrder_ = PurchaseOrderListTable(main_.Database(), "tblPOrder");
  tblPOrder_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblPOrder_->Open();
  dsPOrder_ = std::make_unique<plat::TDataSource>(tblPOrder_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print List...", [this] { mnuPrintClick(); }},
                   {"mnuPrintPurchaseOrder", "Print &Selected Purchase Order...",
                    [this] { mnuPrintPurchaseOrderClick(); }},
                   {"mnuPrintPurchaseOrders", "Print &All Unprinted Purchase Orders...",
                    [this] { mnuPrintPurchaseOrdersClick(); }},
                   {"mnuExit", "E&xit", [this] { close(); }}});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* newItem = AddListCommand(this, records, {"mnuNew", "&New", [this] { mnuNewClick(); }});
  QAction* editItem = AddListCommand(this, records, {"mnuEdit", "&Edit", [this] { mnuEditClick(); }});
  QAction* deleteItem = AddListCommand(this, records, {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }});
  QAction* copyItem = AddListCommand(this, records, {"mnuCopy", "&Copy", [this] { mnuCopyClick(); }});
  QAction* findItem = AddListCommand(
      this, records, {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuOutstanding_ = AddListCommand(this, view, {"mnuOutstanding", "&Outstanding", [this] { mnuOutstandingClick(); },
                                                QKeySequence(Qt::CTRL | Qt::Key_O)});
  mnuWorkSheets_ = AddListCommand(this, view, {"mnuWorkSheets", "&Work Sheets", [this] { mnuWorkSheetsClick(); },
                                               QKeySequence(Qt::CTRL | Qt::Key_W)});
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  for (QAction* mark : {mnuOutstanding_, mnuWorkSheets_, mnuFilter_})
    mark->setCheckable(true);
  AddSortMenu(this, view,
              {{"mnuSortOrderDate", "Order &Date", "OrderDatePOrderNoDESC"},
               {"mnuSortRequestedReceiptDate", "&Requested Receipt Date", "RequestedReceiptDate"},
               {"mnuSortOrderNo", "&Order no.", "PurchaseOrderNo"}},
              [this](const char* index) { Sort(index); });
  AddListCommand(this, view, {"mnuVendor", "&Vendor", [this] { mnuVendorClick(); }});
  QAction* receiptsItem =
      AddListCommand(this, view, {"mnuReceipts", "Re&ceipt(s)", [this] { mnuReceiptsClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuPurchaseOrdersHelp", "Purchase Orders &Help", [] {}}});
  layout->addWidget(AddToolButtons(this, {{"New", newItem},
                                          {"Edit", editItem},
                                          {"Delete", deleteItem},
                                          {"Filter", mnuFilter_},
                                          {"Find", findItem},
                                          {"Copy", copyItem}}));
  grid_ = AddListGrid(this, dsPOrder_.get(),
                      {{"OrderDate", "Date", 65},
                       {"PurchaseOrderNo", "Order no.", 65},
                       {"RequestedReceiptDate", "Req. Receipt", 65},
                       {"OrderStatus", "Status", 65},
                       {"VendorNo", "Vendor no.", 70},
                       {"VendorName", "Name", 160},
                       {"OrderAmount", "Amount", 80},
                       {"Printed", "Printed", 50}},
                      [this] { mnuEditClick(); });
  layout->addWidget(grid_);
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  popup->addActions({newItem, editItem, deleteItem, copyItem});
  popup->addSeparator();
  AddListCommands(this, popup,
                  {{"popPrintPurchaseOrder", "Print Purchase Order...", [this] { mnuPrintPurchaseOrderClick(); }},
                   {"popPhone", "Phone", [this] { DialRowParty(*tblPOrder_, PayablesVendor()); }},
                   {"popEMail", "E-Mail", [this] { MailRowParty(*tblPOrder_); }},
                   {"popVendor", "Vendor", [this] { mnuVendorClick(); }}});
  popup->addAction(receiptsItem);
  connect(popup, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdatePopup(); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

TfrmPurchaseOrders::~TfrmPurchaseOrders() {
  delete grid_;
  tblPOrder_->Close();
}

plat::TDataSet* TfrmPurchaseOrders::DataSetNamed(const std::string& name) {
  return name == "tblPOrder" ? tblPOrder_.get() : nullptr;
}

void TfrmPurchaseOrders::FormShow() {
  tblPOrder_->First();
  setWindowTitle(plat::ToQString(
      PurchaseOrdersCaption(mnuOutstanding_->isChecked(), mnuWorkSheets_->isChecked(), mnuFilter_->isChecked())));
}

void TfrmPurchaseOrders::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] {
    grid_->setFocus();
    FormShow();
  });
}

void TfrmPurchaseOrders::Rebuild() {
  std::int32_t vendor = 0, warehouse = 0;
  if (auto* filter = dynamic_cast<TfrmPurchaseOrdersFilter*>(plat::FindWindow("frmPurchaseOrdersFilter"))) {
    vendor = filter->GetVendorID();
    warehouse = filter->GetWarehouseID();
  }
  const TPOrderFilter filter = PurchaseOrderFilter(vendor, warehouse, mnuOutstanding_->isChecked(),
                                                   mnuWorkSheets_->isChecked(), mnuFilter_->isChecked());
  tblPOrder_->SetFilter(filter.Text);
  tblPOrder_->SetFiltered(filter.Filtered);
  FormShow();
}

void TfrmPurchaseOrders::mnuOutstandingClick() {
  // The item's own toggle already flipped its mark.
  if (mnuOutstanding_->isChecked())
    mnuWorkSheets_->setChecked(false);
  Rebuild();
}

void TfrmPurchaseOrders::mnuWorkSheetsClick() {
  if (mnuWorkSheets_->isChecked())
    mnuOutstanding_->setChecked(false);
  Rebuild();
}

void TfrmPurchaseOrders::mnuFilterClick() {
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  RunListFilter(this, "frmPurchaseOrdersFilter");
}

void TfrmPurchaseOrders::Sort(const char* indexName) {
  plat::TCursorGuard hourglass;
  SortList(*tblPOrder_, indexName);
}

void TfrmPurchaseOrders::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblVendor->Active())
    dmLookUps->tblVendor->Refresh();
  tblPOrder_->Refresh();
}

TfrmPurchaseOrder* TfrmPurchaseOrders::OpenEntry(const std::function<void(TfrmPurchaseOrder&)>& prepare) {
  return OpenListEntry<TfrmPurchaseOrder>(main_, prepare);
}

TfrmPurchaseOrder* TfrmPurchaseOrders::mnuNewClick() {
  return OpenEntry([](TfrmPurchaseOrder& window) { window.NewOrder(); });
}

TfrmPurchaseOrder* TfrmPurchaseOrders::mnuEditClick() {
  if (tblPOrder_->IsEmpty())
    return mnuNewClick();
  const std::int32_t id = tblPOrder_->FieldByName("OrderID")->AsInteger();
  return OpenEntry([id](TfrmPurchaseOrder& window) {
    if (!window.OpenOrder(id))
      plat::DatabaseError("Order not found");
  });
}

TfrmPurchaseOrder* TfrmPurchaseOrders::mnuCopyClick() {
  if (tblPOrder_->IsEmpty())
    return nullptr;
  if (!main_.Session().StrictChangeDetection())
    tblPOrder_->Refresh();
  return CopyPurchaseOrder(main_, tblPOrder_->FieldByName("OrderID")->AsInteger());
}

void TfrmPurchaseOrders::mnuDeleteClick() {
  if (tblPOrder_->IsEmpty())
    return;
  if (plat::MessageDlg("Delete order '" + tblPOrder_->FieldByName("PurchaseOrderNo")->AsString() + "'?",
                       plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    return;
  DeletePurchaseOrder(main_.Database(), tblPOrder_->FieldByName("OrderID")->AsInteger());
  tblPOrder_->Refresh();
}

void TfrmPurchaseOrders::mnuPrintClick() {
  CheckPrinter(main_);
  plat::TCursorGuard hourglass;
  const char* title = mnuOutstanding_->isChecked()  ? "Purchase Orders (Outstanding)"
                      : mnuWorkSheets_->isChecked() ? "Purchase Orders (Work Sheets)"
                                                    : "Purchase Orders";
  auto report = std::make_unique<TrptPurchaseOrders>(main_.Database(), title);
  TrptPurchaseOrders* form = report.get();
  PreviewReport(std::move(report), [&] {
    SelectAsList(form->tblPOrder(), tblPOrder_->IndexName(), tblPOrder_->Filter(), tblPOrder_->Filtered());
    form->HasSummary = !form->tblPOrder().IsEmpty();
  });
}

void TfrmPurchaseOrders::mnuPrintPurchaseOrderClick() {
  if (!tblPOrder_->IsEmpty() && PrintPurchaseOrders(main_, this, tblPOrder_->FieldByName("OrderID")->AsInteger()))
    mnuRefreshClick();
}

void TfrmPurchaseOrders::mnuPrintPurchaseOrdersClick() {
  if (PrintPurchaseOrders(main_, this, 0))
    mnuRefreshClick();
}

void TfrmPurchaseOrders::btnFindClick() {
  RunListFind<TfrmPurchaseOrdersFind>(this, [this] { return new TfrmPurchaseOrdersFind(*this, main_.Database()); });
}

void TfrmPurchaseOrders::UpdatePopup() {
  EnablePartyItems(this, *tblPOrder_, PayablesVendor());
  findChild<QAction*>(QStringLiteral("mnuReceipts"))
      ->setEnabled(!tblPOrder_->IsEmpty() && tblPOrder_->FieldByName("NumberOfReceipts")->AsInteger() >= 1);
}

void TfrmPurchaseOrders::mnuVendorClick() { ShowRowVendor(main_, *tblPOrder_); }

void TfrmPurchaseOrders::mnuReceiptsClick() {
  if (tblPOrder_->IsEmpty() || !main_.CheckAccess("InvReceipts", "Inventory Receipts"))
    return;
  QWidget* list = FindOrCreateModuleWindow("frmInvReceipts");
  if (!list)
    return;
  const std::string number = tblPOrder_->FieldByName("PurchaseOrderNo")->AsString();
  if (auto* dialog = dynamic_cast<TfrmInvReceiptsFilter*>(FindOrCreateModuleWindow("frmInvReceiptsFilter"))) {
    dialog->btnResetClick();
    dialog->editPurchaseOrderNo()->setText(plat::ToQString(number));
  }
  std::string quoted;
  for (char c : number)
    quoted += c == '\'' ? std::string("''") : std::string(1, c);
  if (auto* mark = list->findChild<QAction*>(QStringLiteral("mnuFilter")))
    mark->setChecked(true);
  if (auto* module = dynamic_cast<TModuleWindow*>(list))
    if (plat::TDataSet* rows = module->DataSetNamed("tblIReceipt")) {
      rows->SetFilter("(PurchaseOrderNo = '" + quoted + "')");
      rows->SetFiltered(true);
    }
  ShowModuleWindow(list);
}

// --- The filter dialog ------------------------------------------------------------

TfrmPurchaseOrdersFilter::TfrmPurchaseOrdersFilter(TfrmQV7& main) {
  setWindowTitle(QStringLiteral("Purchase Orders Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  cboVendor_ = new QComboBox(this);
  cboVendor_->setObjectName(QStringLiteral("cboVendor"));
  cboWarehouse_ = new QComboBox(this);
  cboWarehouse_->setObjectName(QStringLiteral("cboWarehouse"));
  FillKeyCombo(cboVendor_, main.Database(), "Vendor.DAT", "VendorID", "VendorName");
  FillKeyCombo(cboWarehouse_, main.Database(), "Warehse.DAT", "WarehouseID", "WarehouseName");
  boxes->addWidget(new QLabel(QStringLiteral("Vendor:"), this), 0, 0);
  boxes->addWidget(cboVendor_, 0, 1);
  boxes->addWidget(new QLabel(QStringLiteral("Warehouse:"), this), 1, 0);
  boxes->addWidget(cboWarehouse_, 1, 1);
  layout->addLayout(boxes);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
  for (QComboBox* box : {cboVendor_, cboWarehouse_})
    box->installEventFilter(this);
}

std::int32_t TfrmPurchaseOrdersFilter::GetVendorID() const { return cboVendor_->currentData().toInt(); }
std::int32_t TfrmPurchaseOrdersFilter::GetWarehouseID() const { return cboWarehouse_->currentData().toInt(); }
void TfrmPurchaseOrdersFilter::SetVendorID(std::int32_t id) {
  cboVendor_->setCurrentIndex(std::max(0, cboVendor_->findData(id)));
}
void TfrmPurchaseOrdersFilter::SetWarehouseID(std::int32_t id) {
  cboWarehouse_->setCurrentIndex(std::max(0, cboWarehouse_->findData(id)));
}

void TfrmPurchaseOrdersFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedVendor_ = GetVendorID();
  savedWarehouse_ = GetWarehouseID();
}

bool TfrmPurchaseOrdersFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    static_cast<QComboBox*>(watched)->setCurrentIndex(0);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmPurchaseOrdersFilter::btnResetClick() {
  cboVendor_->setCurrentIndex(0);
  cboWarehouse_->setCurrentIndex(0);
  if (isVisible())
    cboVendor_->setFocus();
}

void TfrmPurchaseOrdersFilter::btnOKClick() {
  if (auto* list = dynamic_cast<TfrmPurchaseOrders*>(plat::FindWindow("frmPurchaseOrders"))) {
    list->mnuFilter()->setChecked(GetVendorID() != 0 || GetWarehouseID() != 0);
    list->Rebuild();
  }
  accept();
}

void TfrmPurchaseOrdersFilter::btnCancelClick() {
  SetVendorID(savedVendor_);
  SetWarehouseID(savedWarehouse_);
  reject();
}

// --- The printout -----------------------------------------------------------------

TrptPurchaseOrders::TrptPurchaseOrders(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(PurchaseOrderListTable(database, "tblPOrder")) {
  if (dmLookUps)
    OpenLookUp(dmLookUps->tblVendor);
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "OrderDate", 0, 55},
                    {"Order no.", "PurchaseOrderNo", 57, 60},
                    {"Req. Receipt", "RequestedReceiptDate", 119, 60},
                    {"Status", "OrderStatus", 181, 60},
                    {"Vendor", "VendorNo", 243, 60},
                    {"Name", "VendorName", 305, 180},
                    {"Amount", "OrderAmount", 487, 90},
                    {"Printed", "Printed", 579, 50}});
  Title = title;
  HasSummary = true;
  AddReportTotals(*this, table_.get(), "Report Total:", 400, 85, {{"OrderAmount", 487}}, kMoneyFormat);
}

TrptPurchaseOrders::~TrptPurchaseOrders() { table_->Close(); }

}  // namespace qv7
