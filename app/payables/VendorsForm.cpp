/*
 * Sets up the vendors list from one table of settings and supplies what is particular to vendors:
 * dialog, picker, delete checks, the delete itself and the report. The shared party list does the
 * rest and calls back through the overrides. The delete checks live in checks_, made either when
 * the window has first been shown and goes idle or at the first InUse call, whichever comes first,
 * and kept until the window is destroyed.
 */
#include "app/payables/VendorsForm.h"

#include "app/ledger/MasterList.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/VendorForm.h"
#include "app/payables/VendorRecord.h"
#include "app/payables/VendorSearchForm.h"
#include "app/payables/VendorsReport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"

namespace qv7 {

namespace {

// Fields holds more than the columns show: CurrencyID, VendorTypeID and Suspended are named by the
// filter text. The drill-down clauses begin with " AND ", so they need a condition in front of
// them.
const TPartyListKind kVendorList = {
    .Caption = "Vendors",
    .File = "Vendor.DAT",
    .Schema = "Vendor",
    .Component = "tblVendor",
    .KeyField = "VendorID",
    .NumberField = "VendorNo",
    .NameField = "VendorName",
    .NumberIndex = "VendorNo",
    .NameIndex = "VendorName1",
    .Fields = "VendorID;VendorNo;VendorName;Phone;Contact;EMail;Notes;CurrencyID;VendorTypeID;Suspended",
    .Balances = "VBalance",
    .SortItem = "mnuSortVendorNo",
    .SortCaption = "&Vendor no.",
    .FilterWindow = "frmVendorsFilter",
    .FindCaption = "Find Vendor",
    .HelpCaption = "Vendors &Help",
    .HelpContext = 110,
    .Columns = {{"VendorNo", "Vendor no.", 70},
                {"VendorName", "Name", 220},
                {"Phone", "Phone", 100},
                {"Contact", "Contact", 150},
                {"Balance", "Balance", 90}},
    .DrillDowns =
        {
            {"mnuVendorItems", "Vendor Ite&ms", "VendorItems", "Vendor Items", "frmVendorItems",
             "frmVendorItemsFilter", "tblVendItem", "", "", "", ""},
            {"mnuOrders", "&Orders", "PurchaseOrders", "Purchase Orders", "frmPurchaseOrders",
             "frmPurchaseOrdersFilter", "tblPOrder", "mnuOutstanding", " AND (OrderStatus = 2)", "mnuWorkSheets",
             " AND (OrderStatus = 1)"},
            {"mnuReceipts", "R&eceipts", "InvReceipts", "Inventory Receipts", "frmInvReceipts",
             "frmInvReceiptsFilter", "tblIReceipt", "", "", "", ""},
            {"mnuInvoices", "&Invoices", "APInvoices", "AP Invoices", "frmAPInvoices", "frmAPInvoicesFilter",
             "tblAPInv", "mnuOutstanding", " AND (Owing <> 0)", "", ""},
            {"mnuCheques", "&Cheques", "APCheques", "AP Cheques", "frmAPCheques", "frmAPChequesFilter", "tblAPCheq",
             "mnuOutstanding", " AND (Reconciled <> true)", "", ""},
        },
};

}  // namespace

TfrmVendors::TfrmVendors(TfrmQV7& main) : TPartyList(main, kVendorList) {}

// Defined here because the header only declares TVendorChecks, and unique_ptr needs the full type
// to delete it.
TfrmVendors::~TfrmVendors() { checks_.reset(); }

TRecordDialog* TfrmVendors::NewDialog() { return new TfrmVendor(main_); }

TSearchPicker& TfrmVendors::Picker() { return VendorSearch(main_); }

// New checks start fresh; kept ones are refreshed first unless the session detects changes
// strictly.
std::string TfrmVendors::InUse(std::int32_t vendorID) {
  if (!checks_)
    checks_ = std::make_unique<TVendorChecks>(main_.Database());
  else if (!main_.Session().StrictChangeDetection())
    checks_->Refresh();
  return checks_->VendorInUse(vendorID);
}

void TfrmVendors::showEvent(QShowEvent* event) {
  TPartyList::showEvent(event);
  PrepareWhenIdle(this, [this] {
    // Tested again when idle, because a delete may have made the checks in the meantime.
    if (!checks_) {
      checks_ = std::make_unique<TVendorChecks>(main_.Database());
      checks_->OpenTables();
    }
  });
}

void TfrmVendors::DeleteRow(std::int32_t vendorID) { DeleteVendor(main_.Database(), vendorID); }

void TfrmVendors::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptVendors>(main_.Database());
  TrptVendors& form = *report;
  // The report takes the list's index and filter, so it prints the rows in the order the user
  // sees.
  PreviewReport(std::move(report), [&] { form.Select(table_->IndexName(), table_->Filter(), table_->Filtered()); });
}

void ShowVendors(TfrmQV7& main, std::int32_t vendorID) {
  ShowListOnRow(main, "mnuVendorsClick", "frmVendors", "VendorID", vendorID);
}

}  // namespace qv7
