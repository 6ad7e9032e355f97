#include "app/inventory/InvReceiptsForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvReceiptForm.h"
#include "app/inventory/InvReceiptsPostForm.h"
#include "app/inventory/ReceiptRecord.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

void AddLookup(plat::TDataSet& table, const char* name, kestro::TKESTROTable* source, const char* keyField,
               const char* result, int size) {
  if (!source->Active())
    source->Open();
  auto* field = table.AddField<plat::TStringField>(name, plat::fkLookup, size);
  field->SetLookupDataSet(source);
  field->SetKeyFields(keyField);
  field->SetLookupKeyFields(keyField);
  field->SetLookupResultField(result);
  field->SetLookupCache(true);
}

std::int32_t ChosenID(const QComboBox* box) {
  return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

}  // namespace

std::unique_ptr<kestro::TKESTROTable> ReceiptListTable(const kestro::TKESTRODatabase& database,
                                                       const std::string& component) {
  auto table = LedgerTable(database, component, "IReceipt.DAT");
  table->SetIndexName("ReceiptDateReceiptNoDESC");
  AddSchemaFields(*table, "IReceipt",
                  "ReceiptID;ReceiptNo;GLYear;GLPeriod;ReceiptDate;OrderID;PurchaseOrderNo;VendorID;WarehouseID;Posted");
  if (dmLookUps) {
    AddLookup(*table, "VendorName", dmLookUps->tblVendor, "VendorID", "VendorName", 40);
    AddLookup(*table, "WarehouseName", dmLookUps->tblWarehse, "WarehouseID", "WarehouseName", 30);
  }
  AddReceiptListFields(*table);
  return table;
}

void AddReceiptListFields(kestro::TKESTROTable& table) {
  table.AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table.FieldByName("ReceiptDate")))
    date->SetDisplayFormat(kListDateFormat);
  if (auto* posted = dynamic_cast<plat::TBooleanField*>(table.FieldByName("Posted")))
    posted->SetDisplayValues("Yes;No");
  table.OnCalcFields = [](plat::TDataSet& receipt) {
    receipt.FieldByName("Periodppyyyy")
        ->SetAsString(
            (receipt.FieldByName("GLPeriod")->AsString() + "/" + receipt.FieldByName("GLYear")->AsString()).substr(0, 7));
  };
}

std::string DocumentFilterText(const char* partyField, std::int32_t partyID, std::int32_t warehouseID,
                               const char* orderField, const std::string& orderNumber) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : " AND ") + part; };
  if (partyID != 0)
    add("(" + std::string(partyField) + " = " + std::to_string(partyID) + ")");
  if (warehouseID != 0)
    add("(WarehouseID = " + std::to_string(warehouseID) + ")");
  if (!orderNumber.empty()) {
    std::string quoted = "'";
    for (char c : orderNumber)
      quoted += c == '\'' ? std::string("''") : std::string(1, c);
    add("(" + std::string(orderField) + " = " + quoted + "')");
  }
  return text;
}

TfrmInvReceipts::TfrmInvReceipts(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Inventory Receipts"));
  tblIReceipt_ = ReceiptListTable(main_.Database(), "tblIReceipt");
  tblIReceipt_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblIReceipt_->Open();
  dsIReceipt_ = std::make_unique<plat::TDataSource>(tblIReceipt_.get());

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
  QAction* findItem =
      AddListCommand(this, records, {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  AddListCommand(this, records, {"mnuPost", "&Post...", [this] { mnuPostClick(); }});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  mnuSortDate_ = AddListCommand(this, sort, {"mnuSortDate", "&Date", [this] { mnuSortDateClick(); }});
  mnuSortReceiptNo_ = AddListCommand(this, sort, {"mnuSortReceiptNo", "&Receipt no.", [this] { mnuSortReceiptNoClick(); }});
  mnuSortPurchaseOrderNo_ =
      AddListCommand(this, sort, {"mnuSortPurchaseOrderNo", "&Purchase Order no.", [this] { mnuSortPurchaseOrderNoClick(); }});
  GroupSortItems(this, {mnuSortDate_, mnuSortReceiptNo_, mnuSortPurchaseOrderNo_});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddListCommand(this, help, {"mnuHelp", "Inventory Receipts &Help", [] {}});

  auto* toolbar = new QToolBar(this);
  const struct {
    const char* Caption;
    QAction* Item;
  } buttons[] = {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}, {"Filter", mnuFilter_}, {"Find", findItem}};
  for (const auto& button : buttons) {
    QAction* tool = toolbar->addAction(QString::fromLatin1(button.Caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(button.Caption));
    connect(tool, &QAction::triggered, button.Item, &QAction::trigger);
  }
  layout->addWidget(toolbar);

  int width = 0;
  grid_ = AddListGrid(this, dsIReceipt_.get(),
                      {{"ReceiptDate", "Date", 65},
                       {"ReceiptNo", "Receipt no.", 70},
                       {"PurchaseOrderNo", "PO", 70},
                       {"VendorName", "Vendor", 180},
                       {"WarehouseName", "Warehouse", 120},
                       {"Periodppyyyy", "Period", 55},
                       {"Posted", "Posted", 45}},
                      [this] { mnuEditClick(); }, &width);
  // The pop-up: the records' items, then the vendor's phone and mail
  // (each only when the vendor has it) and the vendor itself.
  QMenu* popup = AddListPopup(this, grid_, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem}});
  AddListCommands(this, popup,
                  {{"popPhone", "Phone", [this] { popPhoneClick(); }},
                   {"popEMail", "E-Mail", [this] { popEMailClick(); }},
                   {"popVendor", "Vendor", [this] { popVendorClick(); }}});
  connect(popup, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
  layout->addWidget(grid_);
  resize(width + 7 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

TfrmInvReceipts::~TfrmInvReceipts() {
  delete grid_;
  tblIReceipt_->Close();
}

plat::TDataSet* TfrmInvReceipts::DataSetNamed(const std::string& name) {
  return name == "tblIReceipt" ? tblIReceipt_.get() : nullptr;
}

void TfrmInvReceipts::FormShow() {
  grid_->setFocus();
  tblIReceipt_->First();
  setWindowTitle(mnuFilter_->isChecked() ? QStringLiteral("Inventory Receipts (Filtered)")
                                         : QStringLiteral("Inventory Receipts"));
}

void TfrmInvReceipts::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

TfrmInvReceipt* TfrmInvReceipts::OpenEntry(const std::function<void(TfrmInvReceipt&)>& prepare) {
  return OpenListEntry<TfrmInvReceipt>(main_, [&](TfrmInvReceipt& window) {
    prepare(window);
    window.OnStored = PositionOnStored(*tblIReceipt_, "ReceiptID");
  });
}

TfrmInvReceipt* TfrmInvReceipts::mnuNewClick() {
  return OpenEntry([](TfrmInvReceipt& window) { window.NewReceipt(); });
}

TfrmInvReceipt* TfrmInvReceipts::mnuEditClick() {
  if (tblIReceipt_->FieldByName("ReceiptID")->IsNull())
    return mnuNewClick();
  const std::int32_t receiptID = tblIReceipt_->FieldByName("ReceiptID")->AsInteger();
  return OpenEntry([receiptID](TfrmInvReceipt& window) {
    if (!window.OpenReceipt(receiptID))
      plat::DatabaseError("Receipt not found");
  });
}

void TfrmInvReceipts::mnuDeleteClick() {
  if (tblIReceipt_->IsEmpty())
    return;
  AskDeleteReceipt(main_.Database(), tblIReceipt_->FieldByName("ReceiptID")->AsInteger());
  tblIReceipt_->Refresh();
  if (dmLookUps && dmLookUps->tblPOrder->Active())
    dmLookUps->tblPOrder->Refresh();
}

std::string TfrmInvReceipts::VendorText(const char* field) const {
  if (!dmLookUps || tblIReceipt_->IsEmpty() || tblIReceipt_->FieldByName("VendorID")->IsNull())
    return {};
  const plat::Variant value =
      dmLookUps->tblVendor->Lookup("VendorID", tblIReceipt_->FieldByName("VendorID")->AsVariant(), field);
  return value.IsNull() ? std::string() : value.AsString();
}

void TfrmInvReceipts::UpdatePopup() {
  findChild<QAction*>(QStringLiteral("popPhone"))->setEnabled(!VendorText("Phone").empty());
  findChild<QAction*>(QStringLiteral("popEMail"))->setEnabled(!VendorText("EMail").empty());
}

void TfrmInvReceipts::popPhoneClick() { DialNumber(VendorText("VendorName"), VendorText("Phone")); }

void TfrmInvReceipts::popEMailClick() { OpenMail(VendorText("EMail")); }

TfrmVendor* TfrmInvReceipts::popVendorClick() {
  if (tblIReceipt_->IsEmpty() || tblIReceipt_->FieldByName("VendorID")->AsInteger() == 0 ||
      !main_.CheckAccess("Vendors", ""))
    return nullptr;
  auto* vendor = new TfrmVendor(main_);
  if (!vendor->EditRecord(tblIReceipt_->FieldByName("VendorID")->AsVariant())) {
    delete vendor;
    return nullptr;
  }
  vendor->show();
  return vendor;
}

void TfrmInvReceipts::Sort(const char* indexName, QAction* checked) { SortList(*tblIReceipt_, indexName, checked); }

void TfrmInvReceipts::mnuSortDateClick() { Sort("ReceiptDateReceiptNoDESC", mnuSortDate_); }
void TfrmInvReceipts::mnuSortReceiptNoClick() { Sort("ReceiptNo", mnuSortReceiptNo_); }
void TfrmInvReceipts::mnuSortPurchaseOrderNoClick() { Sort("PurchaseOrderNo", mnuSortPurchaseOrderNo_); }

void TfrmInvReceipts::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection())
    for (kestro::TKESTROTable* lookup : {dmLookUps->tblVendor, dmLookUps->tblWarehse})
      if (lookup->Active())
        lookup->Refresh();
  tblIReceipt_->Refresh();
}

void TfrmInvReceipts::mnuPostClick() {
  if (ShowInvReceiptsPost(main_, this))
    mnuRefreshClick();
}

void TfrmInvReceipts::mnuFilterClick() { RunListFilter(this, "frmInvReceiptsFilter"); }

void TfrmInvReceipts::btnFindClick() {
  RunListFind<TfrmInvReceiptsFind>(this, [this] { return new TfrmInvReceiptsFind(*this); });
}

void TfrmInvReceipts::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptInvReceipts>(main_.Database());
  TrptInvReceipts* form = report.get();
  PreviewReport(std::move(report), [&] {
    form->Select(tblIReceipt_->IndexName(), tblIReceipt_->Filter(), tblIReceipt_->Filtered());
  });
}

void TfrmInvReceipts::FormClose() {
  if (ShowInvReceiptsPost(main_, this))
    mnuRefreshClick();
}

void TfrmInvReceipts::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  event->accept();
}

// --- The filter dialog -------------------------------------------------------------

TfrmInvReceiptsFilter::TfrmInvReceiptsFilter(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("Inventory Receipts Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Vendor:"), this), 0, 0);
  cboVendor_ = new QComboBox(this);
  cboVendor_->setObjectName(QStringLiteral("cboVendor"));
  fields->addWidget(cboVendor_, 0, 1);
  fields->addWidget(new QLabel(QStringLiteral("Warehouse:"), this), 1, 0);
  cboWarehouse_ = new QComboBox(this);
  cboWarehouse_->setObjectName(QStringLiteral("cboWarehouse"));
  fields->addWidget(cboWarehouse_, 1, 1);
  fields->addWidget(new QLabel(QStringLiteral("PO:"), this), 2, 0);
  editPurchaseOrderNo_ = new QLineEdit(this);
  editPurchaseOrderNo_->setObjectName(QStringLiteral("editPurchaseOrderNo"));
  editPurchaseOrderNo_->setMaxLength(10);
  fields->addWidget(editPurchaseOrderNo_, 2, 1);
  layout->addLayout(fields);
  if (dmLookUps) {
    FillKeyedBox(cboVendor_, dmLookUps->tblVendor, "VendorID", "VendorName");
    FillKeyedBox(cboWarehouse_, dmLookUps->tblWarehse, "WarehouseID", "WarehouseName");
  }
  for (QComboBox* box : {cboVendor_, cboWarehouse_})
    box->installEventFilter(this);
  auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
  reset->setObjectName(QStringLiteral("btnReset"));
  connect(reset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  layout->addWidget(reset);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

bool TfrmInvReceiptsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (auto* box = qobject_cast<QComboBox*>(watched)) {
      box->setCurrentIndex(-1);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmInvReceiptsFilter::SetVendorID(std::int32_t vendorID) {
  cboVendor_->setCurrentIndex(cboVendor_->findData(vendorID));
}
std::int32_t TfrmInvReceiptsFilter::GetVendorID() const { return ChosenID(cboVendor_); }
std::int32_t TfrmInvReceiptsFilter::GetWarehouseID() const { return ChosenID(cboWarehouse_); }

void TfrmInvReceiptsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedVendor_ = cboVendor_->currentIndex();
  savedWarehouse_ = cboWarehouse_->currentIndex();
  savedOrder_ = editPurchaseOrderNo_->text();
}

void TfrmInvReceiptsFilter::btnResetClick() {
  cboVendor_->setCurrentIndex(-1);
  cboWarehouse_->setCurrentIndex(-1);
  editPurchaseOrderNo_->clear();
  if (isVisible())
    cboVendor_->setFocus();
}

void TfrmInvReceiptsFilter::btnOKClick() {
  if (auto* list = dynamic_cast<TfrmInvReceipts*>(plat::FindWindow("frmInvReceipts"))) {
    const std::string text =
        ReceiptsFilterText(GetVendorID(), GetWarehouseID(), plat::FromQString(editPurchaseOrderNo_->text()));
    list->mnuFilter()->setChecked(!text.empty());
    if (text.empty()) {
      list->tblIReceipt().SetFiltered(false);
    } else {
      list->tblIReceipt().SetFilter(text);
      list->tblIReceipt().SetFiltered(true);
    }
    list->FormShow();
  }
  cboVendor_->setFocus();
  accept();
}

void TfrmInvReceiptsFilter::btnCancelClick() {
  cboVendor_->setCurrentIndex(savedVendor_);
  cboWarehouse_->setCurrentIndex(savedWarehouse_);
  editPurchaseOrderNo_->setText(savedOrder_);
  reject();
}

// --- The find dialog ------------------------------------------------------------

TfrmInvReceiptsFind::TfrmInvReceiptsFind(TfrmInvReceipts& list) : TfrmInvReceiptsFind(&list, list.tblIReceipt()) {}

TfrmInvReceiptsFind::TfrmInvReceiptsFind(QWidget* list, kestro::TKESTROTable& table) : QDialog(list), table_(table) {
  setWindowTitle(QStringLiteral("Find Receipt"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Receipt no."), this));
  editReceipt_ = new QLineEdit(this);
  editReceipt_->setObjectName(QStringLiteral("editReceipt"));
  row->addWidget(editReceipt_);
  layout->addLayout(row);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmInvReceiptsFind::btnOKClick() {
  const std::string text = plat::FromQString(editReceipt_->text());
  if (!text.empty() && !table_.Locate("ReceiptNo", plat::Variant(text), {})) {
    editReceipt_->setFocus();
    editReceipt_->selectAll();
    throw plat::Exception("Receipt '" + text + "' not found");
  }
  accept();
}

void TfrmInvReceiptsFind::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  editReceipt_->clear();
  editReceipt_->setFocus();
}

// --- The list printout --------------------------------------------------------------

TrptInvReceipts::TrptInvReceipts(const kestro::TKESTRODatabase& database)
    : table_(ReceiptListTable(database, "tblIReceipt")) {
  table_->SetReadOnly(true);
  DataSet = table_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Inventory Receipts");
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  const struct {
    const char* Title;
    const char* Field;
    double Left, Width;
  } columns[] = {{"Date", "ReceiptDate", 0, 60},          {"Receipt no.", "ReceiptNo", 65, 70},
                 {"PO", "PurchaseOrderNo", 140, 70},      {"Vendor", "VendorName", 215, 190},
                 {"Warehouse", "WarehouseName", 410, 140}, {"Period", "Periodppyyyy", 555, 55},
                 {"Posted", "Posted", 615, 45}};
  for (const auto& column : columns) {
    ColumnHeader.Add<plat::TReportLabel>(column.Left, 0, column.Width, 16, column.Title);
    auto* text = Detail.Add<plat::TReportFieldText>(column.Left, 0, column.Width, 16);
    text->DataSet = table_.get();
    text->FieldName = column.Field;
  }
  Detail.Height = 18;
  AddPageFooter(*this, 715);
}

TrptInvReceipts::~TrptInvReceipts() { table_->Close(); }

void TrptInvReceipts::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectAsList(*table_, indexName, filter, filtered);
}

}  // namespace qv7
