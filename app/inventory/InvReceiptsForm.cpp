/*
 * Shows the stored inventory receipts as a list, with a filter dialog, a find dialog and a
 * printout. ReceiptListTable builds the table, with its lookup and calculated fields, that list
 * and printout each have a copy of, so a field added there reaches both. TfrmInvReceipts gives its
 * base class TReceiptList what is special to these receipts: the settings, the entry window,
 * deletion, posting and the vendor commands. The filter dialog turns its boxes into a filter text
 * for the list window, which it finds by name, while the find dialog moves the table it was given.
 */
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

// The key has the same name on both sides, such as VendorID in receipts and vendors, so one
// keyField serves for both. The source is opened first because the lookup field reads its values
// from it.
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

// 0 stands for nothing chosen, which DocumentFilterText leaves out of the filter.
std::int32_t ChosenID(const QComboBox* box) {
  return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

}  // namespace

// Returns the table without opening it. The vendor and warehouse names are added only when
// dmLookUps exists, and AddReceiptListFields comes last because it finds the schema fields by
// name.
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

// Expects ReceiptDate, Posted, GLPeriod and GLYear to be in the table already, and takes over its
// OnCalcFields handler.
void AddReceiptListFields(kestro::TKESTROTable& table) {
  table.AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table.FieldByName("ReceiptDate")))
    date->SetDisplayFormat(kListDateFormat);
  if (auto* posted = dynamic_cast<plat::TBooleanField*>(table.FieldByName("Posted")))
    posted->SetDisplayValues("Yes;No");
  // Found once: a printout calculates every row.
  plat::TField* shown = table.FieldByName("Periodppyyyy");
  plat::TField* period = table.FieldByName("GLPeriod");
  plat::TField* year = table.FieldByName("GLYear");
  // The handler keeps plain field pointers, good only as long as the table keeps these fields.
  // Period 3 of 2024 gives "3/2024" and period 12 gives "12/2024", which just fills the field's
  // seven characters; anything longer is cut.
  table.OnCalcFields = [shown, period, year](plat::TDataSet&) {
    shown->SetAsString((period->AsString() + "/" + year->AsString()).substr(0, 7));
  };
}

// Each part is optional: an ID of 0 or an empty number adds nothing, and with none set the result
// is empty. Vendor 12, warehouse 3 and order A'1 give (VendorID = 12) AND (WarehouseID = 3) AND
// (PurchaseOrderNo = 'A''1'). The two field names go in as they are, so they must be plain column
// names.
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
    // A quote inside the number is doubled, since a single one would end the literal early.
    for (char c : orderNumber)
      quoted += c == '\'' ? std::string("''") : std::string(1, c);
    add("(" + std::string(orderField) + " = " + quoted + "')");
  }
  return text;
}

namespace {

// Built at the first call and kept for the rest of the program, so the reference outlives any list
// window. The column names must be fields of ReceiptListTable, lookup and calculated ones
// included, and the first sort names the index which that table starts with.
const TReceiptListKind& InvReceiptsKind() {
  static const TReceiptListKind kind{
      .Caption = "Inventory Receipts",
      .Table = "tblIReceipt",
      .FilterWindow = "frmInvReceiptsFilter",
      .HelpCaption = "Inventory Receipts &Help",
      .Sorts = {{"mnuSortDate", "&Date", "ReceiptDateReceiptNoDESC"},
                {"mnuSortReceiptNo", "&Receipt no.", "ReceiptNo"},
                {"mnuSortPurchaseOrderNo", "&Purchase Order no.", "PurchaseOrderNo"}},
      .Columns = {{"ReceiptDate", "Date", 65},
                  {"ReceiptNo", "Receipt no.", 70},
                  {"PurchaseOrderNo", "PO", 70},
                  {"VendorName", "Vendor", 180},
                  {"WarehouseName", "Warehouse", 120},
                  {"Periodppyyyy", "Period", 55},
                  {"Posted", "Posted", 45}},
      .Rows = 12,
      .Orders = &TdmLookUps::tblPOrder,
      .LookUps = {&TdmLookUps::tblVendor, &TdmLookUps::tblWarehse}};
  return kind;
}

}  // namespace

TfrmInvReceipts::TfrmInvReceipts(TfrmQV7& main)
    : TReceiptList(main, InvReceiptsKind(), ReceiptListTable(main.Database(), "tblIReceipt")) {
  // Called from this constructor because overrides such as AddPopupItems take effect only once the
  // base class is constructed.
  BuildWindow();
}

// The casts here and below rely on OpenEntry, which passes TfrmInvReceipt's own methods and so
// deals in windows of that type.
TfrmInvReceipt* TfrmInvReceipts::mnuNewClick() { return static_cast<TfrmInvReceipt*>(NewClick()); }
TfrmInvReceipt* TfrmInvReceipts::mnuEditClick() { return static_cast<TfrmInvReceipt*>(EditClick()); }

void TfrmInvReceipts::AddPopupItems(QMenu* popup) {
  // The vendor's phone and mail (each only when the vendor has it) and the
  // vendor itself.
  AddListCommands(this, popup,
                  {{"popPhone", "Phone", [this] { popPhoneClick(); }},
                   {"popEMail", "E-Mail", [this] { popEMailClick(); }},
                   {"popVendor", "Vendor", [this] { popVendorClick(); }}});
  // The current row may have another vendor each time, so the phone and mail commands are enabled
  // anew whenever the menu opens.
  connect(popup, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
}

QWidget* TfrmInvReceipts::OpenEntry(std::optional<std::int32_t> id) {
  return OpenReceiptEntry(main_, *table_, id, &TfrmInvReceipt::NewReceipt, &TfrmInvReceipt::OpenReceipt);
}

void TfrmInvReceipts::DeleteRow(std::int32_t id) { AskDeleteReceipt(main_.Database(), id); }

bool TfrmInvReceipts::Post() { return ShowInvReceiptsPost(main_, this); }

// The printout runs on a table of its own, so it does not move the list's current row. The pointer
// handed back in rows belongs to the report and is good only while the report lives.
std::unique_ptr<plat::TReport> TfrmInvReceipts::ListReport(kestro::TKESTROTable*& rows) {
  auto report = std::make_unique<TrptInvReceipts>(main_.Database());
  rows = &report->Table();
  return report;
}

// Gives an empty text for every missing case (no lookups, an empty list, no vendor, a null value),
// so callers need to test for nothing else.
std::string TfrmInvReceipts::VendorText(const char* field) const {
  if (!dmLookUps || table_->IsEmpty() || table_->FieldByName("VendorID")->IsNull())
    return {};
  const plat::Variant value =
      dmLookUps->tblVendor->Lookup("VendorID", table_->FieldByName("VendorID")->AsVariant(), field);
  return value.IsNull() ? std::string() : value.AsString();
}

void TfrmInvReceipts::UpdatePopup() {
  Item("popPhone")->setEnabled(!VendorText("Phone").empty());
  Item("popEMail")->setEnabled(!VendorText("EMail").empty());
}

void TfrmInvReceipts::popPhoneClick() { DialNumber(VendorText("VendorName"), VendorText("Phone")); }

void TfrmInvReceipts::popEMailClick() { OpenMail(VendorText("EMail")); }

// Without a row or a vendor it ends before access is even checked. The result is null whenever no
// window was opened.
TfrmVendor* TfrmInvReceipts::popVendorClick() {
  if (table_->IsEmpty() || table_->FieldByName("VendorID")->AsInteger() == 0 || !main_.CheckAccess("Vendors", ""))
    return nullptr;
  auto* vendor = new TfrmVendor(main_);
  if (!vendor->EditRecord(table_->FieldByName("VendorID")->AsVariant())) {
    // The window was never shown, so no close will come to free it.
    delete vendor;
    return nullptr;
  }
  vendor->show();
  return vendor;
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
  // The ID goes in as the key of each entry; ChosenID reads it back and SetVendorID searches for
  // it.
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

// Delete in a box takes its choice away: index -1 reads as ID 0, which means no restriction.
// Returning true ends the key there, so the box does not handle it as well.
bool TfrmInvReceiptsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (auto* box = qobject_cast<QComboBox*>(watched)) {
      box->setCurrentIndex(-1);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// findData gives -1 for an ID that is not in the box, so an unknown vendor clears the choice
// instead of keeping the previous one.
void TfrmInvReceiptsFilter::SetVendorID(std::int32_t vendorID) {
  cboVendor_->setCurrentIndex(cboVendor_->findData(vendorID));
}
std::int32_t TfrmInvReceiptsFilter::GetVendorID() const { return ChosenID(cboVendor_); }
std::int32_t TfrmInvReceiptsFilter::GetWarehouseID() const { return ChosenID(cboWarehouse_); }

// Notes the values at each show, after which btnCancelClick can put back what stood there when the
// dialog opened, not just empty boxes.
void TfrmInvReceiptsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedVendor_ = cboVendor_->currentIndex();
  savedWarehouse_ = cboWarehouse_->currentIndex();
  savedOrder_ = editPurchaseOrderNo_->text();
}

// Clears the boxes only; the list keeps its present filter until OK is pressed.
void TfrmInvReceiptsFilter::btnResetClick() {
  cboVendor_->setCurrentIndex(-1);
  cboWarehouse_->setCurrentIndex(-1);
  editPurchaseOrderNo_->clear();
  if (isVisible())
    cboVendor_->setFocus();
}

// The list is looked up at the moment of the click; if it is not open, the choices simply stay in
// the dialog. The filter is applied before accept, so an error from it leaves the dialog open.
void TfrmInvReceiptsFilter::btnOKClick() {
  if (auto* list = dynamic_cast<TfrmInvReceipts*>(plat::FindWindow("frmInvReceipts"))) {
    list->ApplyFilter(
        ReceiptsFilterText(GetVendorID(), GetWarehouseID(), plat::FromQString(editPurchaseOrderNo_->text())));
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

// Works on any table with a ReceiptNo field; the other constructor passes the list's own. The
// table is held by reference and has to outlive the dialog.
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

// An empty text just closes the dialog and leaves the row alone. On a match Locate has already
// moved the table, so nothing more is needed. Otherwise the text is selected for retyping and the
// throw skips accept, which keeps the dialog open.
void TfrmInvReceiptsFind::btnOKClick() {
  const std::string text = plat::FromQString(editReceipt_->text());
  if (!text.empty() && !table_.Locate("ReceiptNo", plat::Variant(text), {})) {
    editReceipt_->setFocus();
    editReceipt_->selectAll();
    throw plat::Exception("Receipt '" + text + "' not found");
  }
  accept();
}

// Done on hiding, so the next show starts with an empty box in focus whichever way the dialog was
// closed.
void TfrmInvReceiptsFind::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  editReceipt_->clear();
  editReceipt_->setFocus();
}

// --- The list printout --------------------------------------------------------------

TrptInvReceipts::TrptInvReceipts(const kestro::TKESTRODatabase& database)
    : table_(ReceiptListTable(database, "tblIReceipt")) {
  // Printing only reads, so the report's table is set to refuse changes.
  table_->SetReadOnly(true);
  DataSet = table_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Inventory Receipts");
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  // Left and Width place the heading and the text below it alike, with a gap of 5 between columns:
  // Vendor runs from 215 to 405 and Warehouse starts at 410. Widening one means shifting all those
  // to its right.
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
