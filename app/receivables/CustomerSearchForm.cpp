/*
 * Describes the customer search to the shared picker and hands out the one window that uses it.
 * The constant table names the data table, fields, indexes and boxes; the window class passes it
 * to TSearchPicker and adds only a title. CustomerSearch goes by window name, so callers share one
 * picker and whatever it last showed.
 */
#include "app/receivables/CustomerSearchForm.h"

#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

// Designated initializers must stay in the order in which TPickerKind declares its members.
const TPickerKind kCustomerPicker = {
    .TableName = "Customer.DAT",
    .SchemaTable = "Customer",
    .Fields = "CustomerID;CustomerNo;CustomerName;CustomerTypeID;Suspended",
    .KeyField = "CustomerID",
    .NumberField = "CustomerNo",
    .NumberIndex = "CustomerNo",
    .NumberTitle = "Cust no.",
    .NameField = "CustomerName",
    .NameIndex = "CustomerName1",
    .TypeField = "CustomerTypeID",
    .TypeTable = "tblCusType",
    .TypeNameField = "TypeName",
    .TypeHint = "Customer Type Filter",
    .Suspended = "Customer",
    .NumberBox = "editFindCustomerNo",
    .NameBox = "editFindCustomerName",
    .TypeBox = "cboCustomerType",
    .NumberWidth = 69,
    .NameWidth = 217,
    .TypeBoxWidth = 183,
    .TypeColumnWidth = 164,
};

}  // namespace

TfrmCustomerSearch::TfrmCustomerSearch(TfrmQV7& main) : TSearchPicker(main, kCustomerPicker) {
  setWindowTitle(QStringLiteral("Customer"));
}

TfrmCustomerSearch& CustomerSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmCustomerSearch>("frmCustomerSearch",
                                                       [&] { return new TfrmCustomerSearch(main); });
}

}  // namespace qv7
