#include "app/sales_orders/ShipmentsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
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

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/PayablesListSupport.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/sales_orders/BillsOfLadingPrintForm.h"
#include "app/sales_orders/ShipmentForm.h"
#include "app/sales_orders/ShipmentRecord.h"
#include "app/sales_orders/ShipmentsPostForm.h"
#include "app/shell/main/DialogButtons.h"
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

// The customer's and warehouse's fields of the current shipment, and its
// period text.
void CalcShipmentListFields(plat::TDataSet& shipment) {
  CalcPartyFields(shipment, ARInvoiceCustomer());
  shipment.FieldByName("WarehouseName")
      ->SetAsString(LookUpText(dmLookUps ? dmLookUps->tblWarehse : nullptr, "WarehouseID",
                               shipment.FieldByName("WarehouseID")->AsVariant(), "WarehouseName"));
  shipment.FieldByName("Periodppyyyy")
      ->SetAsString(shipment.FieldByName("GLPeriod")->AsString() + "/" + shipment.FieldByName("GLYear")->AsString());
}

TfrmShipmentsFilter* ShipmentsFilterDialog() {
  return dynamic_cast<TfrmShipmentsFilter*>(plat::FindWindow("frmShipmentsFilter"));
}

}  // namespace

std::unique_ptr<kestro::TKESTROTable> ShipmentListTable(const kestro::TKESTRODatabase& database,
                                                        const std::string& component) {
  auto table = LedgerTable(database, component, "Shipment.DAT");
  table->SetIndexName("ShippedDateOrderNoDESC");
  AddSchemaFields(*table, "Shipment",
                  "ShipmentID;OrderID;OrderNo;CustomerID;InvoiceNo;ShippedDate;WarehouseID;CarrierID;"
                  "FrtPaymentMethod;Description;GLPeriod;GLYear;Posted;BillOfLadingPrinted");
  AddPartyFields(*table, ARInvoiceCustomer());
  table->AddField<plat::TStringField>("WarehouseName", plat::fkCalculated, 40);
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  UseListFormats(*table);
  table->OnCalcFields = CalcShipmentListFields;
  return table;
}

TfrmShipments::TfrmShipments(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Shipments"));
  if (dmLookUps)
    for (kestro::TKESTROTable* table : {dmLookUps->tblCustomer, dmLookUps->tblWarehse})
      OpenLookUp(table);
  tblShipment_ = ShipmentListTable(main_.Database(), "tblShipment");
  tblShipment_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblShipment_->Open();
  dsShipment_ = std::make_unique<plat::TDataSource>(tblShipment_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print List...", [this] { mnuPrintClick(); }},
                   {"mnuPrintBillOfLading", "Print &Selected Bill of Lading...",
                    [this] { mnuPrintBillOfLadingClick(); }},
                   {"mnuPrintBillsOfLading", "Print &All Unprinted Bills of Lading...",
                    [this] { mnuPrintBillsOfLadingClick(); }},
                   {"mnuExit", "E&xit", [this] { close(); }}});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* newItem = AddListCommand(this, records, {"mnuNew", "&New", [this] { mnuNewClick(); }});
  QAction* editItem = AddListCommand(this, records, {"mnuEdit", "&Edit", [this] { mnuEditClick(); }});
  QAction* deleteItem = AddListCommand(this, records, {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }});
  AddListCommand(this, records, {"mnuPost", "&Post...", [this] { mnuPostClick(); }});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuOutstanding_ = AddListCommand(this, view, {"mnuOutstanding", "&Outstanding", [this] { mnuOutstandingClick(); },
                                                QKeySequence(Qt::CTRL | Qt::Key_O)});
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  for (QAction* mark : {mnuOutstanding_, mnuFilter_})
    mark->setCheckable(true);
  AddSortMenu(this, view,
              {{"mnuSortDate", "&Date", "ShippedDateOrderNoDESC"},
               {"mnuSortOrderNo", "&Order no.", "OrderNo"},
               {"mnuSortInvoiceNo", "&Invoice no.", "InvoiceNo"}},
              [this](const char* index) { Sort(index); });
  QAction* customerItem = AddListCommand(this, view, {"mnuCustomer", "&Customer", [this] { mnuCustomerClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")), {{"mnuShipmentsHelp", "Shipments &Help", [] { Desktop().ShowHelp(kShipmentHelpContext); }}});

  QToolBar* toolbar = AddToolButtons(
      this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}, {"Filter", mnuFilter_}});
  layout->addWidget(toolbar);
  grid_ = AddListGrid(this, dsShipment_.get(),
                      {{"ShippedDate", "Date", 65},
                       {"OrderNo", "Order no.", 65},
                       {"InvoiceNo", "Invoice no.", 65},
                       {"CustomerNo", "Customer no.", 70},
                       {"CustomerName", "Name", 160},
                       {"WarehouseName", "Warehouse", 100},
                       {"BillOfLadingPrinted", "Printed", 50},
                       {"Periodppyyyy", "Period", 55},
                       {"Posted", "Posted", 50}},
                      [this] { mnuEditClick(); });
  layout->addWidget(grid_);
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  popup->addActions({newItem, editItem, deleteItem});
  AddListCommands(this, popup,
                  {{"popPrintBillOfLading", "Print Bill of Lading...", [this] { mnuPrintBillOfLadingClick(); }},
                   {"popPhone", "Phone", [this] { DialRowParty(*tblShipment_, ARInvoiceCustomer()); }},
                   {"popEMail", "E-Mail", [this] { MailRowParty(*tblShipment_); }}});
  popup->addAction(customerItem);
  connect(popup, &QMenu::aboutToShow, this, [this] {
    const bool row = !tblShipment_->IsEmpty();
    auto has = [&](const char* field) { return row && !tblShipment_->FieldByName(field)->AsString().empty(); };
    findChild<QAction*>(QStringLiteral("popPhone"))->setEnabled(has("Phone"));
    findChild<QAction*>(QStringLiteral("popEMail"))->setEnabled(has("EMail"));
  });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

TfrmShipments::~TfrmShipments() {
  delete grid_;
  tblShipment_->Close();
}

plat::TDataSet* TfrmShipments::DataSetNamed(const std::string& name) {
  return name == "tblShipment" ? tblShipment_.get() : nullptr;
}

void TfrmShipments::FormShow() {
  tblShipment_->First();
  setWindowTitle(plat::ToQString(ListCaption("Shipments", mnuOutstanding_->isChecked(), mnuFilter_->isChecked())));
}

void TfrmShipments::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 11, sized_, [this] {
    grid_->setFocus();
    FormShow();
  });
}

void TfrmShipments::closeEvent(QCloseEvent* event) {
  // Closing offers to post what was shipped; the list stays in memory.
  plat::Guard([&] {
    if (ShowShipmentsPost(main_, this))
      mnuRefreshClick();
  });
  QWidget::closeEvent(event);
}

void TfrmShipments::Rebuild() {
  TfrmShipmentsFilter* filter = ShipmentsFilterDialog();
  const TShipmentsFilter text =
      filter ? ShipmentsFilterText(filter->GetCustomerID(), filter->GetCarrierID(), filter->GetWarehouseID(),
                                   filter->GetOrderNo(), mnuOutstanding_->isChecked(), mnuFilter_->isChecked())
             : ShipmentsFilterText(0, 0, 0, "", mnuOutstanding_->isChecked(), false);
  tblShipment_->SetFilter(text.Text);
  tblShipment_->SetFiltered(text.Filtered);
  FormShow();
}

void TfrmShipments::mnuOutstandingClick() { Rebuild(); }

void TfrmShipments::mnuFilterClick() {
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  RunListFilter(this, "frmShipmentsFilter");
}

void TfrmShipments::Sort(const char* indexName) {
  plat::TCursorGuard hourglass;
  SortList(*tblShipment_, indexName);
}

void TfrmShipments::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection())
    for (kestro::TKESTROTable* table : {dmLookUps->tblCustomer, dmLookUps->tblWarehse})
      if (table->Active())
        table->Refresh();
  tblShipment_->Refresh();
}

TfrmShipment* TfrmShipments::mnuNewClick() {
  return OpenListEntry<TfrmShipment>(main_, [](TfrmShipment& window) { window.NewShipment(); });
}

TfrmShipment* TfrmShipments::mnuEditClick() {
  if (tblShipment_->IsEmpty())
    return mnuNewClick();
  const std::int32_t id = tblShipment_->FieldByName("ShipmentID")->AsInteger();
  return OpenListEntry<TfrmShipment>(main_, [id](TfrmShipment& window) {
    if (!window.OpenShipment(id))
      plat::DatabaseError("Shipment not found");
  });
}

void TfrmShipments::mnuDeleteClick() {
  if (tblShipment_->IsEmpty())
    return;
  if (plat::MessageDlg("Delete shipment of order '" + tblShipment_->FieldByName("OrderNo")->AsString() + "'?",
                       plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    return;
  DeleteShipment(main_.Database(), tblShipment_->FieldByName("ShipmentID")->AsInteger());
  tblShipment_->Refresh();
}

void TfrmShipments::mnuPostClick() {
  if (ShowShipmentsPost(main_, this))
    mnuRefreshClick();
}

void TfrmShipments::mnuPrintClick() {
  CheckPrinter(main_);
  plat::TCursorGuard hourglass;
  const char* title = mnuOutstanding_->isChecked() ? "Shipments (Outstanding)" : "Shipments";
  auto report = std::make_unique<TrptShipments>(main_.Database(), title);
  TrptShipments* form = report.get();
  PreviewReport(std::move(report), [&] {
    SelectAsList(form->tblShipment(), tblShipment_->IndexName(), tblShipment_->Filter(), tblShipment_->Filtered());
  });
}

void TfrmShipments::mnuPrintBillOfLadingClick() {
  CheckPrinter(main_);
  if (tblShipment_->IsEmpty())
    return;
  if (ShowBillsOfLadingPrint(main_, this, tblShipment_->FieldByName("ShipmentID")->AsInteger(),
                             tblShipment_->FieldByName("OrderNo")->AsString(),
                             tblShipment_->FieldByName("BillOfLadingPrinted")->AsBoolean()))
    mnuRefreshClick();
}

void TfrmShipments::mnuPrintBillsOfLadingClick() {
  CheckPrinter(main_);
  if (ShowBillsOfLadingPrint(main_, this, 0, "", false))
    mnuRefreshClick();
}

void TfrmShipments::mnuCustomerClick() {
  if (tblShipment_->IsEmpty() || tblShipment_->FieldByName("CustomerID")->IsNull() ||
      !main_.CheckAccess("Customers", ""))
    return;
  auto* customer = new TfrmCustomer(main_);
  customer->setObjectName(QStringLiteral("frmCustomer"));
  if (!customer->EditCustomer(tblShipment_->FieldByName("CustomerID")->AsInteger())) {
    delete customer;
    return;
  }
  customer->show();
}

// --- The filter dialog ------------------------------------------------------------

TfrmShipmentsFilter::TfrmShipmentsFilter(TfrmQV7& main) {
  setWindowTitle(QStringLiteral("Shipments Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  const struct {
    const char* Label;
    const char* Name;
    QComboBox* TfrmShipmentsFilter::* Box;
    const char* Table;
    const char* Key;
    const char* Shown;
  } lists[] = {{"Carrier:", "cboCarrier", &TfrmShipmentsFilter::cboCarrier_, "Carrier.DAT", "CarrierID", "CarrierName"},
               {"Customer:", "cboCustomer", &TfrmShipmentsFilter::cboCustomer_, "Customer.DAT", "CustomerID",
                "CustomerName"},
               {"Warehouse:", "cboWarehouse", &TfrmShipmentsFilter::cboWarehouse_, "Warehse.DAT", "WarehouseID",
                "WarehouseName"}};
  int row = 0;
  for (const auto& list : lists) {
    QComboBox*& box = this->*list.Box;
    box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(list.Name));
    FillKeyCombo(box, main.Database(), list.Table, list.Key, list.Shown);
    box->installEventFilter(this);
    boxes->addWidget(new QLabel(QString::fromLatin1(list.Label), this), row, 0);
    boxes->addWidget(box, row++, 1);
  }
  editOrderNo_ = new QLineEdit(this);
  editOrderNo_->setObjectName(QStringLiteral("editOrderNo"));
  editOrderNo_->setMaxLength(10);
  boxes->addWidget(new QLabel(QStringLiteral("Order no.:"), this), row, 0);
  boxes->addWidget(editOrderNo_, row, 1);
  layout->addLayout(boxes);
  auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
  reset->setObjectName(QStringLiteral("btnReset"));
  connect(reset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  layout->addWidget(reset);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

std::int32_t TfrmShipmentsFilter::GetCustomerID() const { return cboCustomer_->currentData().toInt(); }
std::int32_t TfrmShipmentsFilter::GetCarrierID() const { return cboCarrier_->currentData().toInt(); }
std::int32_t TfrmShipmentsFilter::GetWarehouseID() const { return cboWarehouse_->currentData().toInt(); }
std::string TfrmShipmentsFilter::GetOrderNo() const { return plat::FromQString(editOrderNo_->text()); }
void TfrmShipmentsFilter::SetCustomerID(std::int32_t id) {
  cboCustomer_->setCurrentIndex(std::max(0, cboCustomer_->findData(id)));
}
void TfrmShipmentsFilter::SetCarrierID(std::int32_t id) {
  cboCarrier_->setCurrentIndex(std::max(0, cboCarrier_->findData(id)));
}
void TfrmShipmentsFilter::SetWarehouseID(std::int32_t id) {
  cboWarehouse_->setCurrentIndex(std::max(0, cboWarehouse_->findData(id)));
}
void TfrmShipmentsFilter::SetOrderNo(const std::string& number) { editOrderNo_->setText(plat::ToQString(number)); }

void TfrmShipmentsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedCustomer_ = GetCustomerID();
  savedCarrier_ = GetCarrierID();
  savedWarehouse_ = GetWarehouseID();
  savedOrderNo_ = GetOrderNo();
}

bool TfrmShipmentsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    static_cast<QComboBox*>(watched)->setCurrentIndex(0);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmShipmentsFilter::btnResetClick() {
  for (QComboBox* box : {cboCarrier_, cboCustomer_, cboWarehouse_})
    box->setCurrentIndex(0);
  editOrderNo_->clear();
}

void TfrmShipmentsFilter::btnOKClick() {
  if (auto* list = dynamic_cast<TfrmShipments*>(plat::FindWindow("frmShipments"))) {
    list->mnuFilter()->setChecked(GetCustomerID() > 0 || GetCarrierID() > 0 || GetWarehouseID() > 0 ||
                                  !GetOrderNo().empty());
    list->Rebuild();
  }
  accept();
}

void TfrmShipmentsFilter::btnCancelClick() {
  SetCustomerID(savedCustomer_);
  SetCarrierID(savedCarrier_);
  SetWarehouseID(savedWarehouse_);
  SetOrderNo(savedOrderNo_);
  reject();
}

// --- The printout -----------------------------------------------------------------

TrptShipments::TrptShipments(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(ShipmentListTable(database, "tblShipment")) {
  if (dmLookUps)
    for (kestro::TKESTROTable* table : {dmLookUps->tblCustomer, dmLookUps->tblWarehse})
      OpenLookUp(table);
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "ShippedDate", 0, 55},
                    {"Order no.", "OrderNo", 57, 60},
                    {"Invoice no.", "InvoiceNo", 119, 60},
                    {"Customer", "CustomerNo", 181, 55},
                    {"Name", "CustomerName", 238, 160},
                    {"Warehouse", "WarehouseName", 400, 100},
                    {"Posted", "Posted", 502, 45},
                    {"Period", "Periodppyyyy", 549, 50}});
  Title = title;
}

TrptShipments::~TrptShipments() { table_->Close(); }

}  // namespace qv7
