/*
 * Supplies what is particular to sales orders on top of the general order list: the table, the
 * columns and sorts, the menu commands, the filter values, the find dialog and the printed list.
 * SalesOrderListTable builds the table for both the window and the printout, so they share fields,
 * customer lookup and status texts. Commands act on the current row of the window's table, and the
 * find dialog moves that row through FindSalesOrder. Misses are raised as exceptions, which the
 * find dialog lets out only after putting the focus on the box to correct.
 */
#include "app/sales_orders/SalesOrdersForm.h"

#include <QAction>
#include <QActionGroup>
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
#include "app/payables/VContactForm.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/sales_orders/SalesOrderForm.h"
#include "app/sales_orders/SalesOrderPrints.h"
#include "app/sales_orders/SalesOrderRecord.h"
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

// Holds the customer number in the find dialog's box. It must differ from Qt::UserRole, where
// addItem keeps the customer identifier.
constexpr int kSOFindNumberRole = Qt::UserRole + 1;

}  // namespace

// Columns, sorts, menu commands and the report all name fields set up here, so dropping one from
// the list breaks them; NumberOfShipments, for instance, is no column but UpdatePopup reads it.
std::unique_ptr<kestro::TKESTROTable> SalesOrderListTable(const kestro::TKESTRODatabase& database,
                                                          const std::string& component) {
  auto table = LedgerTable(database, component, "SOrder.DAT");
  table->SetIndexName("OrderDateOrderNoDESC");
  AddSchemaFields(*table, "SOrder",
                  "OrderID;OrderNo;OrderDate;RequestedShipDate;CustomerID;ShiptoID;PurchaseOrderNo;CarrierID;"
                  "FrtPaymentMethod;OrderStatus;PkSlipPrinted;Description;OrderAmount;NumberOfShipments");
  // The customer's fields of the current order, from the lookup table.
  AddPartyFields(*table, ARInvoiceCustomer(), 60);
  UseListFormats(*table);
  // Only the shown text changes; the field still yields the status as a number, which this handler
  // itself reads.
  table->FieldByName("OrderStatus")->OnGetText = [](plat::TField& field, std::string& text, bool) {
    text = SalesOrderStatusText(field.AsInteger());
  };
  // The lookup table is asked for at each calculation rather than captured once, so the handler
  // holds no pointer that could go stale.
  table->OnCalcFields = [](plat::TDataSet& order) { CalcPartyFields(order, ARInvoiceCustomer()); };
  return table;
}

std::string SalesOrdersCaption(bool outstanding, bool quotes, bool filtered) {
  return OrderListCaption("Sales Orders", outstanding, quotes ? "Quotes" : nullptr, filtered);
}

// A customer of 0 and an empty number each count as not given. The locates use no options, so the
// whole number must match, unlike the search dialog, which accepts the beginning of one. The
// customer's name serves only the messages.
bool FindSalesOrder(plat::TDataSet& list, std::int32_t customerID, const std::string& customerName,
                    const std::string& orderNo) {
  if (!orderNo.empty() && customerID != 0) {
    // The values follow the order of the field names: customer 12 with number "1001" seeks
    // CustomerID 12 and OrderNo "1001" in one row, so the same number under another customer is a
    // miss.
    if (!list.Locate("CustomerID;OrderNo", plat::Variant::Array({plat::Variant(customerID), plat::Variant(orderNo)}),
                     {}))
      throw plat::Exception("Order '" + orderNo + "' not found for '" + customerName + "'");
  } else if (!orderNo.empty()) {
    if (!list.Locate("OrderNo", plat::Variant(orderNo), {}))
      throw plat::Exception("Order '" + orderNo + "' not found");
  } else if (customerID != 0) {
    if (!list.Locate("CustomerID", plat::Variant(customerID), {}))
      throw plat::Exception("No orders found for '" + customerName + "'");
  } else {
    // Nothing was asked for, so the list stays on its row.
    return false;
  }
  return true;
}

namespace {

// Built once, on the first call, and kept for the rest of the run, so the reference stays valid.
// The third entry of each sort is an index name, and the first of each column a field of
// SalesOrderListTable; CustomerNo and CustomerName come from the customer lookup, not from the
// order. FilterWindow names the same window that FilterOf looks up.
const TOrderListKind& SalesOrdersKind() {
  static const TOrderListKind kind{
      .Caption = "Sales Orders",
      .Table = "tblSOrder",
      .KeyField = "OrderID",
      .NumberField = "OrderNo",
      .DeleteText = "Delete order '",
      .FilterWindow = "frmSalesOrdersFilter",
      .View = TOrderListKind::TView{"mnuQuotes", "&Quotes", "Quotes", Qt::Key_Q},
      .Sorts = {{"mnuSortOrderDate", "Order &Date", "OrderDateOrderNoDESC"},
                {"mnuSortRequestedShipDate", "&Requested Ship Date", "RequestedShipDate"},
                {"mnuSortOrderNo", "&Order no.", "OrderNo"}},
      .Columns = {{"OrderDate", "Date", 65},
                  {"OrderNo", "Order no.", 65},
                  {"PurchaseOrderNo", "PO", 65},
                  {"RequestedShipDate", "Req. Ship", 65},
                  {"OrderStatus", "Status", 65},
                  {"CustomerNo", "Customer no.", 70},
                  {"CustomerName", "Name", 160},
                  {"OrderAmount", "Amount", 80},
                  {"PkSlipPrinted", "Pk Printed", 55}},
      .Tools = {"New", "Edit", "Delete", "Copy", "Find", "Filter"},
      .HelpItem = "mnuSalesOrdersHelp",
      .HelpCaption = "Sales Orders &Help",
      .HelpContext = kSalesOrderHelpContext,
      .Rows = 11,
      .LookUps = {&TdmLookUps::tblCustomer}};
  return kind;
}

}  // namespace

TfrmSalesOrders::TfrmSalesOrders(TfrmQV7& main)
    : TOrderList(main, SalesOrdersKind(), ARInvoiceCustomer(), SalesOrderListTable(main.Database(), "tblSOrder")) {
  // Called here and not left to the base constructor, because during base construction virtual
  // calls would not yet reach this class's overrides, such as AddFileItems.
  BuildWindow();
}

// The casts in these three are unchecked: OpenEntry and CopyEntry must hand back a TfrmSalesOrder
// or null.
TfrmSalesOrder* TfrmSalesOrders::mnuNewClick() { return static_cast<TfrmSalesOrder*>(NewClick()); }
TfrmSalesOrder* TfrmSalesOrders::mnuEditClick() { return static_cast<TfrmSalesOrder*>(EditClick()); }
TfrmSalesOrder* TfrmSalesOrders::mnuCopyClick() { return static_cast<TfrmSalesOrder*>(CopyClick()); }

void TfrmSalesOrders::AddFileItems(QMenu* file) {
  AddListCommands(this, file,
                  {{"mnuPrintQuote", "Print Selected &Quote...", [this] { mnuPrintQuoteClick(); }},
                   {"mnuPrintPkSlip", "Print &Selected Picking Slip...", [this] { mnuPrintPkSlipClick(); }},
                   {"mnuPrintPkSlips", "Print &All Unprinted Picking Slips...", [this] { mnuPrintPkSlipsClick(); }},
                   {"mnuPrintProformaInvoice", "Print Proforma &Invoice...",
                    [this] { mnuPrintProformaInvoiceClick(); }}});
}

void TfrmSalesOrders::AddViewItems(QMenu* view) {
  AddListCommands(this, view,
                  {{"mnuCustomer", "&Customer", [this] { ShowRowCustomer(main_, *table_); }},
                   {"mnuShipments", "S&hipment(s)", [this] { mnuShipmentsClick(); }}});
}

void TfrmSalesOrders::AddPopupItems(QMenu* popup) {
  AddListCommands(this, popup,
                  {{"popPrintQuote", "Print Quote...", [this] { mnuPrintQuoteClick(); }},
                   {"popPrintPkSlip", "Print Picking Slip...", [this] { mnuPrintPkSlipClick(); }},
                   {"popPrintProformaInvoice", "Print Proforma Invoice...", [this] { mnuPrintProformaInvoiceClick(); }}});
  popup->addSeparator();
  // These are the view menu's own actions, not copies, so enabling or disabling one shows in both
  // menus. AddViewItems must have made them before.
  popup->addActions({Item("mnuCustomer"), Item("mnuShipments")});
  AddPhoneMail(popup);
}

// Only looks for the filter dialog and does not create it; until it exists, customer and carrier
// stay 0, meaning none.
TOrderFilter TfrmSalesOrders::FilterOf(bool outstanding, bool quotes, bool filtered) const {
  std::int32_t customer = 0, carrier = 0;
  if (auto* filter = dynamic_cast<TfrmSalesOrdersFilter*>(plat::FindWindow("frmSalesOrdersFilter"))) {
    customer = filter->GetCustomerID();
    carrier = filter->GetCarrierID();
  }
  return SalesOrderFilter(customer, carrier, outstanding, quotes, filtered);
}

QWidget* TfrmSalesOrders::OpenEntry(std::optional<std::int32_t> id) {
  return OpenOrderEntry(main_, id, &TfrmSalesOrder::NewOrder, &TfrmSalesOrder::OpenOrder, "Order not found");
}

QWidget* TfrmSalesOrders::CopyEntry(std::int32_t id) { return CopySalesOrder(main_, id); }

void TfrmSalesOrders::DeleteRow(std::int32_t id) { DeleteSalesOrder(main_.Database(), id); }

// The rows pointer leads into the report's own table, so it is valid only while the returned
// report lives.
std::unique_ptr<plat::TReport> TfrmSalesOrders::ListReport(const std::string& title, kestro::TKESTROTable*& rows) {
  auto report = std::make_unique<TrptSalesOrders>(main_.Database(), title);
  rows = &report->tblSOrder();
  return report;
}

// The last argument of PrintQuote tells the two prints apart: false here for the quote, true below
// for the proforma invoice.
void TfrmSalesOrders::mnuPrintQuoteClick() {
  if (!table_->IsEmpty())
    PrintQuote(main_, table_->FieldByName("OrderID")->AsInteger(), false);
}

void TfrmSalesOrders::mnuPrintProformaInvoiceClick() {
  if (!table_->IsEmpty())
    PrintQuote(main_, table_->FieldByName("OrderID")->AsInteger(), true);
}

// The list is read again only when PrintPickingSlips returns true, so that the Pk Printed column
// is up to date.
void TfrmSalesOrders::mnuPrintPkSlipClick() {
  if (!table_->IsEmpty() && PrintPickingSlips(main_, table_->FieldByName("OrderID")->AsInteger()))
    mnuRefreshClick();
}

// An order identifier of 0 stands for all unprinted slips. The current row plays no part, hence no
// test for an empty list.
void TfrmSalesOrders::mnuPrintPkSlipsClick() {
  if (PrintPickingSlips(main_, 0))
    mnuRefreshClick();
}

void TfrmSalesOrders::btnFindClick() {
  RunListFind<TfrmSalesOrdersFind>(this, [this] { return new TfrmSalesOrdersFind(*this, main_.Database()); });
}

void TfrmSalesOrders::UpdatePopup() {
  TOrderList::UpdatePopup();
  // The empty test comes first, so the count is not read when there is no current order.
  Item("mnuShipments")->setEnabled(!table_->IsEmpty() && table_->FieldByName("NumberOfShipments")->AsInteger() >= 1);
}

// Access is asked for only when there is an order to show. The shipments list is then filtered by
// order number, and by its Outstanding mark if that is checked.
void TfrmSalesOrders::mnuShipmentsClick() {
  if (table_->IsEmpty() || !main_.CheckAccess("Shipments", ""))
    return;
  QWidget* list = FindOrCreateModuleWindow("frmShipments");
  if (!list)
    return;  // the shipments list is not part of this program yet
  // Resets the shipments filter dialog, so it does not keep choices that the filter set below
  // leaves out.
  if (auto* dialog = dynamic_cast<TModuleWindow*>(FindOrCreateModuleWindow("frmShipmentsFilter")))
    dialog->btnResetClick();
  std::string filter = "(OrderNo = " + FilterQuoted(table_->FieldByName("OrderNo")->AsString()) + ")";
  // The mark is found by its object name; if the list has no such action, the order number alone
  // filters. With it checked, the text takes the form (OrderNo = ...) AND (InvoiceNo = null).
  auto* outstanding = list->findChild<QAction*>(QStringLiteral("mnuOutstanding"));
  if (outstanding && outstanding->isChecked())
    filter += " AND (InvoiceNo = null)";
  ShowListFiltered(list, "tblShipment", filter);
}

// --- The filter dialog ------------------------------------------------------------

TfrmSalesOrdersFilter::TfrmSalesOrdersFilter(TfrmQV7& main)
    : TOrderListFilter(main, "Sales Orders Filter", "frmSalesOrders",
                       {{"Customer:", "cboCustomer", "Customer.DAT", "CustomerID", "CustomerName"},
                        {"Carrier:", "cboCarrier", "Carrier.DAT", "CarrierID", "CarrierName"}},
                       false) {}

// --- The find dialog --------------------------------------------------------------

TfrmSalesOrdersFind::TfrmSalesOrdersFind(TfrmSalesOrders& list, const kestro::TKESTRODatabase& database)
    : QDialog(&list), list_(list) {
  setObjectName(QStringLiteral("frmSalesOrdersFind"));
  setWindowTitle(QStringLiteral("Find Sales Order"));
  auto* layout = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  editCustomer_ = new QLineEdit(this);
  editCustomer_->setObjectName(QStringLiteral("editCustomer"));
  cboCustomer_ = new QComboBox(this);
  cboCustomer_->setObjectName(QStringLiteral("cboCustomer"));
  editOrderNo_ = new QLineEdit(this);
  editOrderNo_->setObjectName(QStringLiteral("editOrderNo"));
  for (QLineEdit* box : {editCustomer_, editOrderNo_})
    box->setMaxLength(10);
  boxes->addWidget(new QLabel(QStringLiteral("Customer:"), this), 0, 0);
  boxes->addWidget(editCustomer_, 0, 1);
  boxes->addWidget(cboCustomer_, 0, 2);
  boxes->addWidget(new QLabel(QStringLiteral("Order no.:"), this), 1, 0);
  boxes->addWidget(editOrderNo_, 1, 1);
  layout->addLayout(boxes);
  // Needed only while the box is filled; afterwards each item itself carries the customer's name,
  // identifier and number.
  auto customers = LedgerTable(database, "tblSOFindCustomer", "Customer.DAT");
  customers->Open();
  for (customers->First(); !customers->Eof(); customers->Next()) {
    cboCustomer_->addItem(plat::ToQString(customers->FieldByName("CustomerName")->AsString()),
                          customers->FieldByName("CustomerID")->AsInteger());
    // The item just added is the last one, at count() - 1. This holds only because sorting waits
    // until the loop is done.
    cboCustomer_->setItemData(cboCustomer_->count() - 1,
                              plat::ToQString(customers->FieldByName("CustomerNo")->AsString()), kSOFindNumberRole);
  }
  customers->Close();
  // Sorts by the shown name; the identifier and number move with their item.
  cboCustomer_->model()->sort(0);
  // A QComboBox selects the first item added to it, so the choice has to be cleared to start
  // without a customer.
  cboCustomer_->setCurrentIndex(-1);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  // btnOKClick reports a miss by throwing, and an exception must not travel through Qt's signal
  // delivery, so Guard encloses the call.
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // textEdited comes only from the user's typing, and activated only from a user's choice. The
  // number and name boxes can therefore set each other without starting a loop.
  connect(editCustomer_, &QLineEdit::textEdited, this, [this] { editCustomerChange(); });
  connect(cboCustomer_, &QComboBox::activated, this, [this] {
    editCustomer_->setText(cboCustomer_->currentIndex() < 0 ? QString()
                                                            : cboCustomer_->currentData(kSOFindNumberRole).toString());
  });
}

// Gives 0 when no customer is chosen, which FindSalesOrder takes as no customer.
std::int32_t TfrmSalesOrdersFind::SelectedCustomerID() const {
  return cboCustomer_->currentIndex() < 0 ? 0 : cboCustomer_->currentData().toInt();
}

// findData returns -1 on a miss, which clears the name box. The number must match in full: "C1"
// does not select "C10".
void TfrmSalesOrdersFind::editCustomerChange() {
  const QString number = editCustomer_->text();
  cboCustomer_->setCurrentIndex(number.isEmpty() ? -1
                                                 : cboCustomer_->findData(number, kSOFindNumberRole, Qt::MatchExactly));
}

// An empty text passes, since the customer is optional. For an unknown number, the focus and
// selection are set before the throw, so the user returns to the text ready to overtype it.
void TfrmSalesOrdersFind::editCustomerExit() {
  editCustomerChange();
  if (editCustomer_->text().isEmpty() || SelectedCustomerID() != 0)
    return;
  editCustomer_->setFocus();
  editCustomer_->selectAll();
  throw plat::Exception("Customer no. '" + plat::FromQString(editCustomer_->text()) + "' not found");
}

// The customer number is checked before the list is touched, so an unknown one leaves the current
// row alone. The result of FindSalesOrder is not used: with both boxes empty, OK just closes the
// dialog.
void TfrmSalesOrdersFind::btnOKClick() {
  cboCustomer_->hidePopup();
  editCustomerExit();
  const std::string number = plat::FromQString(editOrderNo_->text());
  try {
    FindSalesOrder(list_.tblSOrder(), SelectedCustomerID(), plat::FromQString(cboCustomer_->currentText()), number);
  } catch (...) {
    // Without an order number the miss can only concern the customer; otherwise the order number
    // gets the focus, even when a customer was given too.
    QLineEdit* box = number.empty() ? editCustomer_ : editOrderNo_;
    box->setFocus();
    box->selectAll();
    // Passing the exception on skips accept(), which keeps the dialog open for another try.
    throw;
  }
  accept();
}

// Runs however the dialog is closed, by OK or Cancel alike. Clearing the number box by code sends
// no textEdited, so the name box has to be cleared separately.
void TfrmSalesOrdersFind::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  editCustomer_->clear();
  cboCustomer_->setCurrentIndex(-1);
  editOrderNo_->clear();
  editCustomer_->setFocus();
}

// --- The printout -----------------------------------------------------------------

TrptSalesOrders::TrptSalesOrders(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(SalesOrderListTable(database, "tblSOrder")) {
  // The customer columns are calculated from this lookup table, so it is opened before any rows
  // are printed. The report's own table is not opened here.
  if (dmLookUps)
    OpenLookUp(dmLookUps->tblCustomer);
  // The two figures of each column are its left edge and width, with 2 left between neighbours:
  // Date ends at 0 + 55 = 55 and Order no. starts at 57. Widening one means shifting all those
  // after it.
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "OrderDate", 0, 55},
                    {"Order no.", "OrderNo", 57, 60},
                    {"PO", "PurchaseOrderNo", 119, 60},
                    {"Req. Ship", "RequestedShipDate", 181, 55},
                    {"Status", "OrderStatus", 238, 60},
                    {"Customer", "CustomerNo", 300, 55},
                    {"Name", "CustomerName", 357, 150},
                    {"Amount", "OrderAmount", 509, 80},
                    {"Pk Printed", "PkSlipPrinted", 591, 50}},
                   TPageFooter::PrintedFirst);
  Title = title;
  HasSummary = true;
  // The total is placed at 509, the left edge of the Amount column, and must move with it. The
  // label runs from 420 to 505 and so ends short of the sum.
  AddReportTotals(*this, table_.get(), "Report Total:", 420, 85, {{"OrderAmount", 509}}, kMoneyFormat);
}

TrptSalesOrders::~TrptSalesOrders() { table_->Close(); }

}  // namespace qv7
