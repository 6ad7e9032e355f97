/*
 * Shows the shipments as a list window with a filter dialog and a printout, and starts posting and
 * bill of lading printing from its menus. TfrmShipments supplies the particulars, through
 * ShipmentsKind and a set of overrides, while TOrderList carries the common list behaviour. The
 * list and the printout each get a table of their own from ShipmentListTable, so both have the
 * same fields and calculated values. The filter dialog is found by its window name when the filter
 * text is needed, and ShipmentsFilterText turns its values into that text. Where posting or
 * printing reports true, the list is refreshed.
 */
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
  // Fills the calculated fields of the row being read. The look-up module may not exist, in which
  // case the warehouse look-up is given no table. Period 3 of 2024 reads 3/2024.
  CalcPartyFields(shipment, ARInvoiceCustomer());
  shipment.FieldByName("WarehouseName")
      ->SetAsString(LookUpText(dmLookUps ? dmLookUps->tblWarehse : nullptr, "WarehouseID",
                               shipment.FieldByName("WarehouseID")->AsVariant(), "WarehouseName"));
  shipment.FieldByName("Periodppyyyy")
      ->SetAsString(shipment.FieldByName("GLPeriod")->AsString() + "/" + shipment.FieldByName("GLYear")->AsString());
}

// Null when no window has that name or it is of another class; FilterOf then works without the
// dialog's values.
TfrmShipmentsFilter* ShipmentsFilterDialog() {
  return dynamic_cast<TfrmShipmentsFilter*>(plat::FindWindow("frmShipmentsFilter"));
}

}  // namespace

// Builds the table with its fields and calculation but does not open it here. Its starting index
// is the one behind the list's Date sort.
std::unique_ptr<kestro::TKESTROTable> ShipmentListTable(const kestro::TKESTRODatabase& database,
                                                        const std::string& component) {
  auto table = LedgerTable(database, component, "Shipment.DAT");
  table->SetIndexName("ShippedDateOrderNoDESC");
  // CalcShipmentListFields reads WarehouseID, GLPeriod and GLYear from the row, so these have to
  // stay in the list even though no column shows them by themselves.
  AddSchemaFields(*table, "Shipment",
                  "ShipmentID;OrderID;OrderNo;CustomerID;InvoiceNo;ShippedDate;WarehouseID;CarrierID;"
                  "FrtPaymentMethod;Description;GLPeriod;GLYear;Posted;BillOfLadingPrinted");
  AddPartyFields(*table, ARInvoiceCustomer());
  table->AddField<plat::TStringField>("WarehouseName", plat::fkCalculated, 40);
  // Seven characters hold the longest usual text, a two-digit period with a four-digit year, such
  // as 12/2024.
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  UseListFormats(*table);
  table->OnCalcFields = CalcShipmentListFields;
  return table;
}

namespace {

// One description, built on the first call and shared from then on, so the reference handed to
// TOrderList stays valid for the life of the program. The third entry of each sort is an index
// name of the shipment table, and the first of each column is a field that ShipmentListTable must
// provide. DeleteText ends in an open quote because the order number follows it.
const TOrderListKind& ShipmentsKind() {
  static const TOrderListKind kind{
      .Caption = "Shipments",
      .Table = "tblShipment",
      .KeyField = "ShipmentID",
      .NumberField = "OrderNo",
      .DeleteText = "Delete shipment of order '",
      .FilterWindow = "frmShipmentsFilter",
      .Sorts = {{"mnuSortDate", "&Date", "ShippedDateOrderNoDESC"},
                {"mnuSortOrderNo", "&Order no.", "OrderNo"},
                {"mnuSortInvoiceNo", "&Invoice no.", "InvoiceNo"}},
      .Columns = {{"ShippedDate", "Date", 65},
                  {"OrderNo", "Order no.", 65},
                  {"InvoiceNo", "Invoice no.", 65},
                  {"CustomerNo", "Customer no.", 70},
                  {"CustomerName", "Name", 160},
                  {"WarehouseName", "Warehouse", 100},
                  {"BillOfLadingPrinted", "Printed", 50},
                  {"Periodppyyyy", "Period", 55},
                  {"Posted", "Posted", 50}},
      .Tools = {"New", "Edit", "Delete", "Filter"},
      .HelpItem = "mnuShipmentsHelp",
      .HelpCaption = "Shipments &Help",
      .HelpContext = kShipmentHelpContext,
      .Rows = 11,
      .CopyAndFind = false,
      .SummaryWithRows = false,
      .LookUps = {&TdmLookUps::tblCustomer, &TdmLookUps::tblWarehse}};
  return kind;
}

}  // namespace

TfrmShipments::TfrmShipments(TfrmQV7& main)
    : TOrderList(main, ShipmentsKind(), ARInvoiceCustomer(), ShipmentListTable(main.Database(), "tblShipment")) {
  // Called from this constructor and not from the base's, because virtual calls made while
  // TOrderList is being constructed would not reach the overrides below.
  BuildWindow();
}

// The casts are unchecked and rest on OpenEntry, which opens entries through TfrmShipment's own
// functions. If that changes, these two must change with it.
TfrmShipment* TfrmShipments::mnuNewClick() { return static_cast<TfrmShipment*>(NewClick()); }
TfrmShipment* TfrmShipments::mnuEditClick() { return static_cast<TfrmShipment*>(EditClick()); }

void TfrmShipments::AddFileItems(QMenu* file) {
  AddListCommands(this, file,
                  {{"mnuPrintBillOfLading", "Print &Selected Bill of Lading...",
                    [this] { mnuPrintBillOfLadingClick(); }},
                   {"mnuPrintBillsOfLading", "Print &All Unprinted Bills of Lading...",
                    [this] { mnuPrintBillsOfLadingClick(); }}});
}

void TfrmShipments::AddRecordItems(QMenu* records) {
  AddListCommand(this, records, {"mnuPost", "&Post...", [this] { mnuPostClick(); }});
}

void TfrmShipments::AddViewItems(QMenu* view) {
  AddListCommand(this, view, {"mnuCustomer", "&Customer", [this] { ShowRowCustomer(main_, *table_); }});
}

void TfrmShipments::AddPopupItems(QMenu* popup) {
  AddListCommand(this, popup,
                 {"popPrintBillOfLading", "Print Bill of Lading...", [this] { mnuPrintBillOfLadingClick(); }});
  AddPhoneMail(popup);
  // Reuses the action that AddViewItems made under this name, so the View menu has to be filled
  // before the popup.
  popup->addAction(Item("mnuCustomer"));
}

void TfrmShipments::closeEvent(QCloseEvent* event) {
  // Closing offers to post what was shipped; the list stays in memory.
  plat::Guard([&] {
    // The answer decides just whether the list is refreshed; the close goes on either way. The
    // guard is there because an exception must not escape from a Qt event handler.
    if (ShowShipmentsPost(main_, this))
      mnuRefreshClick();
  });
  QWidget::closeEvent(event);
}

TOrderFilter TfrmShipments::FilterOf(bool outstanding, bool, bool filtered) const {
  // Without the dialog there are no values to filter by, so the filter mark is passed as false
  // whatever the view says, while the outstanding mark still counts. The second argument plays no
  // part for shipments.
  TfrmShipmentsFilter* filter = ShipmentsFilterDialog();
  const TShipmentsFilter text =
      filter ? ShipmentsFilterText(filter->GetCustomerID(), filter->GetCarrierID(), filter->GetWarehouseID(),
                                   filter->GetOrderNo(), outstanding, filtered)
             : ShipmentsFilterText(0, 0, 0, "", outstanding, false);
  return {text.Text, text.Filtered};
}

QWidget* TfrmShipments::OpenEntry(std::optional<std::int32_t> id) {
  return OpenOrderEntry(main_, id, &TfrmShipment::NewShipment, &TfrmShipment::OpenShipment, "Shipment not found");
}

// A posted shipment or an order held elsewhere comes back as an exception. The false for a
// shipment already gone is not passed on.
void TfrmShipments::DeleteRow(std::int32_t id) { DeleteShipment(main_.Database(), id); }

void TfrmShipments::mnuPostClick() {
  // Posting sets the invoice number and the posted mark, both shown as columns, so the rows have
  // to be read again.
  if (ShowShipmentsPost(main_, this))
    mnuRefreshClick();
}

std::unique_ptr<plat::TReport> TfrmShipments::ListReport(const std::string& title, kestro::TKESTROTable*& rows) {
  auto report = std::make_unique<TrptShipments>(main_.Database(), title);
  // The caller gets a plain pointer into the report, which keeps ownership: it is good only while
  // the returned report lives.
  rows = &report->tblShipment();
  return report;
}

void TfrmShipments::mnuPrintBillOfLadingClick() {
  CheckPrinter(main_);
  // The printer is checked first, so a printer problem is raised even on an empty list. Past this
  // point there is a current row to take the shipment from.
  if (table_->IsEmpty())
    return;
  if (ShowBillsOfLadingPrint(main_, this, table_->FieldByName("ShipmentID")->AsInteger(),
                             table_->FieldByName("OrderNo")->AsString(),
                             table_->FieldByName("BillOfLadingPrinted")->AsBoolean()))
    mnuRefreshClick();
}

void TfrmShipments::mnuPrintBillsOfLadingClick() {
  CheckPrinter(main_);
  // A ShipmentID of 0 asks for the unprinted bills as a whole, so the current row does not matter
  // and an empty list is not turned away.
  if (ShowBillsOfLadingPrint(main_, this, 0, "", false))
    mnuRefreshClick();
}

// --- The filter dialog ------------------------------------------------------------

TfrmShipmentsFilter::TfrmShipmentsFilter(TfrmQV7& main)
    : TOrderListFilter(main, "Shipments Filter", "frmShipments",
                       {{"Carrier:", "cboCarrier", "Carrier.DAT", "CarrierID", "CarrierName"},
                        {"Customer:", "cboCustomer", "Customer.DAT", "CustomerID", "CustomerName"},
                        {"Warehouse:", "cboWarehouse", "Warehse.DAT", "WarehouseID", "WarehouseName"}},
                       true) {
  FocusFirstOnReset = false;
}

// The text goes on as typed, and ShipmentsFilterText compares it for equality, so part of an order
// number does not find the order. An empty text sets no condition.
std::string TfrmShipmentsFilter::GetOrderNo() const { return plat::FromQString(editOrderNo_->text()); }
void TfrmShipmentsFilter::SetOrderNo(const std::string& number) { editOrderNo_->setText(plat::ToQString(number)); }

// --- The printout -----------------------------------------------------------------

TrptShipments::TrptShipments(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(ShipmentListTable(database, "tblShipment")) {
  // The customer and warehouse names are calculated from these look-ups, so they are opened before
  // the layout is made. Without the look-up module the step is skipped.
  if (dmLookUps)
    for (kestro::TKESTROTable* table : {dmLookUps->tblCustomer, dmLookUps->tblWarehse})
      OpenLookUp(table);
  // The two numbers of a column are its left edge and width, with a gap of 2 between neighbours:
  // Date covers 0 to 55 and Order no. starts at 57. Widening one means moving those to its right;
  // the last now ends at 599.
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "ShippedDate", 0, 55},
                    {"Order no.", "OrderNo", 57, 60},
                    {"Invoice no.", "InvoiceNo", 119, 60},
                    {"Customer", "CustomerNo", 181, 55},
                    {"Name", "CustomerName", 238, 160},
                    {"Warehouse", "WarehouseName", 400, 100},
                    {"Posted", "Posted", 502, 45},
                    {"Period", "Periodppyyyy", 549, 50}},
                   TPageFooter::PrintedFirst);
  Title = title;
}

// The table is the report's own, so closing it leaves the list window's table and current row
// alone.
TrptShipments::~TrptShipments() { table_->Close(); }

}  // namespace qv7
