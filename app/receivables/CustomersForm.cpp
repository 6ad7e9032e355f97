/*
 * Fits the shared party list, filter dialog and table report to customers. Two constant tables
 * carry most of it: one describes the list with its columns, indexes and drill-downs, the other
 * the lookup boxes of the filter, and the base classes are constructed from them. The overrides
 * supply what needs code: the dialog, the picker, the in-use check and the delete. Printing hands
 * the list's current index and filter to the report, so a field used in a filter has to be in the
 * field lists of both.
 */
#include "app/receivables/CustomersForm.h"

#include "app/ledger/ReportSupport.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/CustomerRecord.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/receivables/MasterChecks.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"

namespace qv7 {

namespace {

// Each drill-down condition begins with " AND ", so it can only be joined to a condition before
// it, not stand alone. An entry with one choice, such as Shipments, leaves its last pair empty.
const TPartyListKind kCustomerList = {
    .Caption = "Customers",
    .File = "Customer.DAT",
    .Schema = "Customer",
    .Component = "tblCustomer",
    .KeyField = "CustomerID",
    .NumberField = "CustomerNo",
    .NameField = "CustomerName",
    .NumberIndex = "CustomerNo",
    .NameIndex = "CustomerName1",
    .Fields = "CustomerID;CustomerNo;CustomerName;Contact;Phone;EMail;Suspended;CurrencyID;SalesmanID;CustomerTypeID;"
              "PriceListID",
    .Balances = "CBalance",
    .SortItem = "mnuSortCustomerNo",
    .SortCaption = "C&ustomer no.",
    .FilterWindow = "frmCustomersFilter",
    .FindCaption = "Find Customer",
    .HelpCaption = "Customers &Help",
    .HelpContext = 210,
    .Columns = {{"CustomerNo", "Customer no.", 70},
                {"CustomerName", "Name", 220},
                {"Contact", "Contact", 150},
                {"Phone", "Phone", 100},
                {"Balance", "Balance", 90}},
    .DrillDowns =
        {
            {"mnuOrders", "&Orders", "SalesOrders", "Sales Orders", "frmSalesOrders", "frmSalesOrdersFilter",
             "tblSOrder", "mnuOutstanding", " AND (OrderStatus = 2)", "mnuQuotes", " AND (OrderStatus = 1)"},
            {"mnuShipments", "S&hipments", "Shipments", "", "frmShipments", "frmShipmentsFilter", "tblShipment",
             "mnuOutstanding", " AND (InvoiceNo = null)", "", ""},
            {"mnuInvoices", "&Invoices", "ARInvoices", "AR Invoices", "frmARInvoices", "frmARInvoicesFilter",
             "tblARInv", "mnuOutstanding", " AND (Owing <> 0)", "", ""},
            {"mnuPayments", "&Payments", "ARPayments", "AR Payments", "frmARPayments", "frmARPaymentsFilter",
             "tblARPmt", "mnuOutstanding", " AND (Reconciled <> true)", "", ""},
        },
};

// The order of the boxes is a contract: the dialog's Selected(0) to Selected(3) and the list built
// in CustomersFilterText go by position, so a box moved here must move there too.
const TListFilterKind kCustomersFilter = {
    .Caption = "Customers Filter",
    .List = "frmCustomers",
    .ListTable = "tblCustomer",
    .Boxes = {{"Salesman:", "cboSalesman", "tblSalesman", "SalesmanID", "FullName"},
              {"Type:", "cboCustomerType", "tblCusType", "CustomerTypeID", "TypeName"},
              {"Currency:", "cboCurrency", "tblCurrency", "CurrencyID", "CurrencyName"},
              {"Price List:", "cboPriceList", "tblPriceLst", "PriceListID", "PriceListName"}},
    .Shown = {0, 1, 2, 3},
    .NotSuspended = "(Suspended = false)",
};

}  // namespace

TfrmCustomers::TfrmCustomers(TfrmQV7& main) : TPartyList(main, kCustomerList) {}

// Defined here because the header only forward-declares TMasterChecks, and destroying the
// unique_ptr needs the complete type.
TfrmCustomers::~TfrmCustomers() { checks_.reset(); }

TRecordDialog* TfrmCustomers::NewDialog() { return new TfrmCustomer(main_); }

TSearchPicker& TfrmCustomers::Picker() { return CustomerSearch(main_); }

// The checks are made on the first call and kept for later ones. A kept object is refreshed before
// it is asked, unless the session has strict change detection on; a new one is asked straight
// away.
std::string TfrmCustomers::InUse(std::int32_t customerID) {
  if (!checks_)
    checks_ = std::make_unique<TMasterChecks>(main_.Database());
  else if (!main_.Session().StrictChangeDetection())
    checks_->Refresh();
  return checks_->CustomerInUse(customerID);
}

// DeleteCustomer does not look for invoices or orders itself, so InUse has to be asked before this
// runs.
void TfrmCustomers::DeleteRow(std::int32_t customerID) { DeleteCustomer(main_.Database(), customerID); }

void TfrmCustomers::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptCustomers>(main_.Database());
  // Taken before the move, which leaves the pointer empty; the report object itself stays where it
  // is, so the reference still reaches it inside the callback.
  TrptCustomers& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(table_->IndexName(), table_->Filter(), table_->Filtered()); });
}

TfrmCustomersFilter::TfrmCustomersFilter() : TListFilter(kCustomersFilter) {}

std::string CustomersFilterText(std::optional<std::int32_t> salesmanID, std::optional<std::int32_t> customerTypeID,
                                std::optional<std::int32_t> currencyID, std::optional<std::int32_t> priceListID,
                                TSuspendedChoice suspended) {
  // The values must follow the order of the boxes: priceListID, for instance, is fourth and
  // belongs to box 3.
  return ListFilterText(kCustomersFilter, {salesmanID, customerTypeID, currencyID, priceListID}, suspended);
}

// Suspended and the four ID fields are not printed; they are read because the list's filter may
// name them. The printed columns leave a gap of 5: Name starts at 75 and is 220 wide, so it ends
// at 295 and Phone starts at 300.
TrptCustomers::TrptCustomers(const kestro::TKESTRODatabase& database)
    : TTableListReport(database, "tblCustomer", "Customer",
                       "CustomerID;CustomerNo;CustomerName;Phone;Notes;Suspended;CurrencyID;SalesmanID;"
                       "CustomerTypeID;PriceListID",
                       "Customers",
                       {{"Customer no.", "CustomerNo", 0, 70},
                        {"Name", "CustomerName", 75, 220},
                        {"Phone", "Phone", 300, 110},
                        {"Notes", "Notes", 415, 300, true}}) {}

void ShowCustomers(TfrmQV7& main, std::int32_t customerID) {
  ShowListOnRow(main, "mnuCustomersClick", "frmCustomers", "CustomerID", customerID);
}

}  // namespace qv7
