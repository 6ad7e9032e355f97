/*
 * Makes the purchase order list window, its find and filter dialogs, and its printout. The general
 * order list does the common work, steered by one description of captions, sorts, columns and
 * tools, while the overrides here add the purchase order menus and open, copy, delete or print
 * orders. The window and the printout each get their own table from the same function, so both
 * show the same fields and formats. A filter is put together from the list's marks and the vendor
 * and warehouse of the filter dialog.
 */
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
#include "app/receivables/DocumentLookUps.h"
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
  // The callback keeps a reference to the list, so the list must outlive this dialog. The order
  // number is passed on as text, since PurchaseOrderNo is not a numeric field.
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
  // The table is set up but not opened here. Each call makes a separate one, so the printout can
  // move through its rows without moving the list.
  auto table = LedgerTable(database, component, "POrder.DAT");
  table->SetIndexName("OrderDatePOrderNoDESC");
  // These fields must be added before the FieldByName calls below look for them. A new list or
  // report column needs its field here as well.
  AddSchemaFields(*table, "POrder",
                  "OrderID;PurchaseOrderNo;OrderDate;RequestedReceiptDate;VendorID;WarehouseID;OrderStatus;Printed;"
                  "OrderAmount;NumberOfReceipts");
  // Calculated fields are not stored in "POrder"; OnCalcFields below fills them from the row's
  // vendor.
  table->AddField<plat::TStringField>("VendorNo", plat::fkCalculated, 10);
  table->AddField<plat::TStringField>("VendorName", plat::fkCalculated, 40);
  table->AddField<plat::TStringField>("Phone", plat::fkCalculated, 20);
  table->AddField<plat::TStringField>("EMail", plat::fkCalculated, 60);
  // The cast guards the format: a field of another type keeps its default display.
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("OrderAmount")))
    amount->SetDisplayFormat(kMoneyFormat);
  for (const char* date : {"OrderDate", "RequestedReceiptDate"})
    if (auto* field = dynamic_cast<plat::TDateTimeField*>(table->FieldByName(date)))
      field->SetDisplayFormat(kListDateFormat);
  if (auto* printed = dynamic_cast<plat::TBooleanField*>(table->FieldByName("Printed")))
    printed->SetDisplayValues("Yes;No");
  // Changes only the text shown. The field still holds the code, so a filter such as "OrderStatus
  // = 2" goes on working.
  table->FieldByName("OrderStatus")->OnGetText = [](plat::TField& field, std::string& text, bool) {
    text = PurchaseOrderStatusText(field.AsInteger());
  };
  table->OnCalcFields = [](plat::TDataSet& row) { CalcPartyFields(row, PayablesVendor()); };
  return table;
}

std::string PurchaseOrdersCaption(bool outstanding, bool workSheets, bool filtered) {
  return OrderListCaption("Purchase Orders", outstanding, workSheets ? "Work Sheets" : nullptr, filtered);
}

namespace {

const TOrderListKind& PurchaseOrdersKind() {
  // Built on first use and kept for the whole run, so the reference stays good for every list. The
  // first sort names the same index that PurchaseOrderListTable starts with, and each column names
  // a field added there.
  static const TOrderListKind kind{
      .Caption = "Purchase Orders",
      .Table = "tblPOrder",
      .KeyField = "OrderID",
      .NumberField = "PurchaseOrderNo",
      .DeleteText = "Delete order '",
      .FilterWindow = "frmPurchaseOrdersFilter",
      .View = TOrderListKind::TView{"mnuWorkSheets", "&Work Sheets", "Work Sheets", Qt::Key_W},
      .Sorts = {{"mnuSortOrderDate", "Order &Date", "OrderDatePOrderNoDESC"},
                {"mnuSortRequestedReceiptDate", "&Requested Receipt Date", "RequestedReceiptDate"},
                {"mnuSortOrderNo", "&Order no.", "PurchaseOrderNo"}},
      .Columns = {{"OrderDate", "Date", 65},
                  {"PurchaseOrderNo", "Order no.", 65},
                  {"RequestedReceiptDate", "Req. Receipt", 65},
                  {"OrderStatus", "Status", 65},
                  {"VendorNo", "Vendor no.", 70},
                  {"VendorName", "Name", 160},
                  {"OrderAmount", "Amount", 80},
                  {"Printed", "Printed", 50}},
      .Tools = {"New", "Edit", "Delete", "Filter", "Find", "Copy"},
      .HelpItem = "mnuPurchaseOrdersHelp",
      .HelpCaption = "Purchase Orders &Help",
      .HelpContext = kPurchaseOrderHelpContext,
      .Rows = 12,
      .LookUps = {&TdmLookUps::tblVendor}};
  return kind;
}

}  // namespace

TfrmPurchaseOrders::TfrmPurchaseOrders(TfrmQV7& main)
    : TOrderList(main, PurchaseOrdersKind(), PayablesVendor(), PurchaseOrderListTable(main.Database(), "tblPOrder")) {
  // Called here and not in the base constructor, because only now do virtual calls reach this
  // class's menu and entry overrides.
  BuildWindow();
}

// The three casts are unchecked: they hold because OpenEntry and CopyEntry deal in
// TfrmPurchaseOrder windows. A null result stays null.
TfrmPurchaseOrder* TfrmPurchaseOrders::mnuNewClick() { return static_cast<TfrmPurchaseOrder*>(NewClick()); }
TfrmPurchaseOrder* TfrmPurchaseOrders::mnuEditClick() { return static_cast<TfrmPurchaseOrder*>(EditClick()); }
TfrmPurchaseOrder* TfrmPurchaseOrders::mnuCopyClick() { return static_cast<TfrmPurchaseOrder*>(CopyClick()); }

void TfrmPurchaseOrders::AddFileItems(QMenu* file) {
  AddListCommands(this, file,
                  {{"mnuPrintPurchaseOrder", "Print &Selected Purchase Order...",
                    [this] { mnuPrintPurchaseOrderClick(); }},
                   {"mnuPrintPurchaseOrders", "Print &All Unprinted Purchase Orders...",
                    [this] { mnuPrintPurchaseOrdersClick(); }}});
}

void TfrmPurchaseOrders::AddViewItems(QMenu* view) {
  AddListCommands(this, view,
                  {{"mnuVendor", "&Vendor", [this] { ShowRowVendor(main_, *table_); }},
                   {"mnuReceipts", "Re&ceipt(s)", [this] { mnuReceiptsClick(); }}});
}

void TfrmPurchaseOrders::AddPopupItems(QMenu* popup) {
  AddListCommand(this, popup,
                 {"popPrintPurchaseOrder", "Print Purchase Order...", [this] { mnuPrintPurchaseOrderClick(); }});
  AddPhoneMail(popup);
  AddListCommand(this, popup, {"popVendor", "Vendor", [this] { ShowRowVendor(main_, *table_); }});
  // Puts the View menu's own action into the popup, so enabling it once serves both places. The
  // View items must therefore exist before the popup is built.
  popup->addAction(Item("mnuReceipts"));
}

TOrderFilter TfrmPurchaseOrders::FilterOf(bool outstanding, bool workSheets, bool filtered) const {
  std::int32_t vendor = 0, warehouse = 0;
  // Only looks for the dialog and does not create it. When there is none, vendor and warehouse
  // stay 0, which PurchaseOrderFilter takes as no restriction.
  if (auto* filter = dynamic_cast<TfrmPurchaseOrdersFilter*>(plat::FindWindow("frmPurchaseOrdersFilter"))) {
    vendor = filter->GetVendorID();
    warehouse = filter->GetWarehouseID();
  }
  // The marks come in as arguments and are not read from the window, so the text can be worked out
  // for a state the list has not taken on yet.
  const TPOrderFilter filter = PurchaseOrderFilter(vendor, warehouse, outstanding, workSheets, filtered);
  return {filter.Text, filter.Filtered};
}

QWidget* TfrmPurchaseOrders::OpenEntry(std::optional<std::int32_t> id) {
  return OpenOrderEntry(main_, id, &TfrmPurchaseOrder::NewOrder, &TfrmPurchaseOrder::OpenOrder, "Order not found");
}

QWidget* TfrmPurchaseOrders::CopyEntry(std::int32_t id) { return CopyPurchaseOrder(main_, id); }

// The false that means the order is not there is not passed on; the row is gone either way.
void TfrmPurchaseOrders::DeleteRow(std::int32_t id) { DeletePurchaseOrder(main_.Database(), id); }

std::unique_ptr<plat::TReport> TfrmPurchaseOrders::ListReport(const std::string& title,
                                                              kestro::TKESTROTable*& rows) {
  auto report = std::make_unique<TrptPurchaseOrders>(main_.Database(), title);
  // The pointer leads into the report, so it is good only while the returned report lives.
  // Returning the unique_ptr does not move the report itself.
  rows = &report->tblPOrder();
  return report;
}

void TfrmPurchaseOrders::mnuPrintPurchaseOrderClick() {
  // The empty test comes first, as there is no OrderID to read without a row. The list is
  // refreshed only when the print call returns true.
  if (!table_->IsEmpty() && PrintPurchaseOrders(main_, this, table_->FieldByName("OrderID")->AsInteger()))
    mnuRefreshClick();
}

void TfrmPurchaseOrders::mnuPrintPurchaseOrdersClick() {
  // 0 in place of an OrderID stands for all unprinted orders instead of a single one.
  if (PrintPurchaseOrders(main_, this, 0))
    mnuRefreshClick();
}

void TfrmPurchaseOrders::btnFindClick() {
  RunListFind<TfrmPurchaseOrdersFind>(this, [this] { return new TfrmPurchaseOrdersFind(*this, main_.Database()); });
}

void TfrmPurchaseOrders::UpdatePopup() {
  EnablePartyItems(this, *table_, PayablesVendor());
  // Receipts can be opened only from a row with at least one counted. The empty test shields the
  // field read.
  Item("mnuReceipts")->setEnabled(!table_->IsEmpty() && table_->FieldByName("NumberOfReceipts")->AsInteger() >= 1);
}

void TfrmPurchaseOrders::mnuReceiptsClick() {
  // The access check stands before any window is looked up or created, so a refusal leaves nothing
  // behind.
  if (table_->IsEmpty() || !main_.CheckAccess("InvReceipts", "Inventory Receipts"))
    return;
  QWidget* list = FindOrCreateModuleWindow("frmInvReceipts");
  if (!list)
    return;
  const std::string number = table_->FieldByName("PurchaseOrderNo")->AsString();
  if (auto* dialog = dynamic_cast<TfrmInvReceiptsFilter*>(FindOrCreateModuleWindow("frmInvReceiptsFilter"))) {
    // Reset comes first: after the setText it would wipe the number, and without it earlier
    // choices would stay beside it. The dialog then shows the same condition that the list is
    // given below.
    dialog->btnResetClick();
    dialog->editPurchaseOrderNo()->setText(plat::ToQString(number));
  }
  // The order number is a text field, so its value has to be quoted in the filter.
  ShowListFiltered(list, "tblIReceipt", "(PurchaseOrderNo = " + FilterQuoted(number) + ")");
}

// --- The filter dialog ------------------------------------------------------------

TfrmPurchaseOrdersFilter::TfrmPurchaseOrdersFilter(TfrmQV7& main)
    : TOrderListFilter(main, "Purchase Orders Filter", "frmPurchaseOrders",
                       {{"Vendor:", "cboVendor", "Vendor.DAT", "VendorID", "VendorName"},
                        {"Warehouse:", "cboWarehouse", "Warehse.DAT", "WarehouseID", "WarehouseName"}},
                       false) {}

// --- The printout -----------------------------------------------------------------

TrptPurchaseOrders::TrptPurchaseOrders(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(PurchaseOrderListTable(database, "tblPOrder")) {
  // The printout opens the vendor look-up itself, so it does not depend on the list window having
  // done so. Without the look-up module the step is skipped.
  if (dmLookUps)
    OpenLookUp(dmLookUps->tblVendor);
  // The last two numbers are left edge and width, with 2 between columns: Name ends at 305 + 180 =
  // 485 and Amount starts at 487.
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "OrderDate", 0, 55},
                    {"Order no.", "PurchaseOrderNo", 57, 60},
                    {"Req. Receipt", "RequestedReceiptDate", 119, 60},
                    {"Status", "OrderStatus", 181, 60},
                    {"Vendor", "VendorNo", 243, 60},
                    {"Name", "VendorName", 305, 180},
                    {"Amount", "OrderAmount", 487, 90},
                    {"Printed", "Printed", 579, 50}},
                   TPageFooter::PrintedFirst);
  Title = title;
  HasSummary = true;
  // The total is placed at 487, the left edge of the Amount column, so it stands under the
  // amounts; its label ends just before, at 400 + 85 = 485. Moving the column means moving both.
  AddReportTotals(*this, table_.get(), "Report Total:", 400, 85, {{"OrderAmount", 487}}, kMoneyFormat);
}

// The destructor body runs before the members and the base are destroyed, so the table is closed
// while the report is still whole.
TrptPurchaseOrders::~TrptPurchaseOrders() { table_->Close(); }

}  // namespace qv7
