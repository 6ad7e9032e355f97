/*
 * Gives the shared invoice list its payables side. One constant description supplies captions,
 * sorts and columns, and a table function names the fields that the window and the printout both
 * read. The window's constructor hands both to the base class, has the window built and then adds
 * its own menu items. New and Edit go through one helper that fills an entry window and then names
 * it, while copying, deleting and posting are passed on to functions elsewhere. Printing builds a
 * report with a table of its own, and the export reads the list's table.
 */
#include "app/payables/APInvoicesForm.h"

#include <QMenu>
#include <QMenuBar>

#include "app/ledger/ReportSupport.h"
#include "app/payables/APInvRecord.h"
#include "app/payables/APInvoiceChequesForm.h"
#include "app/payables/APInvoiceForm.h"
#include "app/payables/APInvoicesPostForm.h"
#include "app/payables/VendorForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"

namespace qv7 {

namespace {

const TInvoiceListKind& APInvoicesKind() {
  // Built on the first call and kept until the program ends, so the reference handed to the base
  // class stays valid for as long as a window lives. A sort gives its menu item's name, its text
  // and the index it switches to; the first one names the index the list opens on.
  static const TInvoiceListKind kind = {
      .Caption = "AP Invoices",
      .FilterWindow = "frmAPInvoicesFilter",
      .Table = "tblAPInv",
      .KeyField = "APInvoiceID",
      .Party = &PayablesVendor(),
      .PartyRight = "Vendors",
      .PartyItem = "&Vendor",
      .PartyPopup = "Vendor",
      .HelpCaption = "AP Invoices &Help",
      .PaymentsWindow = "frmAPInvoiceCheques",
      .Sorts = {{"mnuSortInvoiceDate", "Invoice &Date", "InvoiceDateInvoiceNoDESC"},
                {"mnuSortDueDate", "D&ue Date", "DueDate"},
                {"mnuSortInvoiceNo", "&Invoice no.", "InvoiceNo"}},
      .Columns = {{"InvoiceDate", "Date", 65},
                  {"Age", "Age", 35},
                  {"VendorNo", "Vendor no.", 65},
                  {"VendorName", "Name", 160},
                  {"InvoiceNo", "Invoice no.", 70},
                  {"InvoiceAmount", "Amount", 80},
                  {"Owing", "Owing", 80},
                  {"DueDate", "Due", 65},
                  {"Periodppyyyy", "Period", 50},
                  {"Posted", "Posted", 45},
                  {"Description", "Description", 200}},
  };
  return kind;
}

}  // namespace

std::unique_ptr<kestro::TKESTROTable> APInvoiceListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, plat::TDateTime today) {
  // An invoice field that a column, the export or the report names has to be in this list.
  // VendorNo, VendorName, Age and Periodppyyyy are missing on purpose: the first two come from the
  // vendor and the others are computed.
  return InvoiceListTable(database, component, "APInv.DAT", "APInv",
                          "APInvoiceID;VendorID;InvoiceNo;Description;InvoiceDate;DueDate;DiscountDate;InvoiceAmount;"
                          "PaidAmount;DiscountAmount;DiscPC;DiscountTaken;Owing;PurchaseOrderNo;GLPeriod;GLYear;"
                          "Posted;CurrencyID",
                          PayablesVendor(), today);
}

std::string APInvoicesFilterText(std::int32_t vendorID, std::int32_t currencyID, int posted, bool outstanding) {
  return InvoicesFilterText("VendorID", vendorID, currencyID, posted, outstanding);
}

std::string APInvoicesCaption(bool outstanding, bool filtered) {
  return ListCaption("AP Invoices", outstanding, filtered);
}

const std::vector<TExportColumn>& APInvoiceExportColumns() {
  // An entry is the heading, the field read and the way its value is written. Year and period go
  // out as two numbers, 2008 and 8, where the list shows the single text "8/2008".
  static const std::vector<TExportColumn> columns = {
      {"GLYear", "GLYear", TExportValue::Number},           {"Period", "GLPeriod", TExportValue::Number},
      {"Date", "InvoiceDate", TExportValue::Date},          {"Age", "Age", TExportValue::Number},
      {"Due", "DueDate", TExportValue::Date},               {"Vendor no.", "VendorNo", TExportValue::Text},
      {"Name", "VendorName", TExportValue::Text},           {"Invoice no.", "InvoiceNo", TExportValue::Text},
      {"Description", "Description", TExportValue::Text},   {"Amount", "InvoiceAmount", TExportValue::Number},
      {"Owing", "Owing", TExportValue::Number},             {"Posted", "Posted", TExportValue::YesNo}};
  return columns;
}

bool FindAPInvoice(plat::TDataSet& list, std::int32_t vendorID, const std::string& vendorName,
                   const std::string& invoiceNo) {
  return FindInvoice(list, "VendorID", vendorID, vendorName, invoiceNo);
}

TfrmAPInvoices::TfrmAPInvoices(TfrmQV7& main)
    : TInvoiceList(main, APInvoicesKind(), APInvoiceListTable(main.Database(), "tblAPInv", plat::Today())) {
  // Has to run before the items are added, because the lines below use the File menu, the popup
  // menu and the menu bar.
  BuildWindow();
  AddItem(fileMenu_, "mnuPrint", "&Print...", [this] { mnuPrintClick(); });
  AddItem(fileMenu_, "mnuExport", "&Export...", [this] { mnuExportClick(); });
  AddItem(fileMenu_, "mnuExit", "E&xit", [this] { close(); });
  QMenu* view = nullptr;
  // The View menu is found by its text, so the comparison must match the base window's caption
  // exactly, ampersand included. Without a match view stays null and the cheques item has no menu
  // to go into.
  for (QAction* menu : findChild<QMenuBar*>()->actions())
    if (menu->text() == QStringLiteral("&View"))
      view = menu->menu();
  AddItem(view, "mnuCheques", "&Cheque(s)", [this] { mnuChequesClick(); });
  AddItem(popup_, "popCheques", "Cheque(s)", [this] { mnuChequesClick(); });
}

TfrmAPInvoiceCheques* TfrmAPInvoices::mnuChequesClick() {
  // An empty list has no current invoice to take the identifier and number from.
  if (Table().IsEmpty())
    return nullptr;
  return ShowAPInvoiceCheques(main_.Database(), DBGrid1(), Table().FieldByName("APInvoiceID")->AsInteger(),
                              Table().FieldByName("InvoiceNo")->AsString());
}

// An entry window named after its invoice, shown; Prepare fills it.
static QWidget* ShownAPInvoice(TfrmQV7& main, const std::function<void(TfrmAPInvoice&)>& prepare) {
  return OpenListEntry<TfrmAPInvoice>(main, [&](TfrmAPInvoice& window) {
    // Runs before the window is named, because the identifier is known only once the invoice has
    // been created or found. Invoice 57 gives "frmAPInvoice57". An exception from here skips the
    // naming.
    prepare(window);
    window.setObjectName(
        QStringLiteral("frmAPInvoice%1").arg(window.tblAPInv().FieldByName("APInvoiceID")->AsInteger()));
  });
}

QWidget* TfrmAPInvoices::NewEntry() {
  return ShownAPInvoice(main_, [](TfrmAPInvoice& window) { window.NewInvoice(); });
}

QWidget* TfrmAPInvoices::EditEntry(std::int32_t id) {
  return ShownAPInvoice(main_, [id](TfrmAPInvoice& window) {
    // The list may still show an invoice that is gone from the table. Raising the error here ends
    // the preparation before the window takes a name from a record it did not find.
    if (!window.OpenInvoice(id))
      plat::DatabaseError("Invoice not found");
  });
}

// Bypasses ShownAPInvoice, since ShowCopiedAPInvoice copies the lines and opens the entry window
// itself.
QWidget* TfrmAPInvoices::CopyEntry(std::int32_t id) { return ShowCopiedAPInvoice(main_, id); }

void TfrmAPInvoices::DeleteInvoice(std::int32_t id) { AskDeleteAPInvoice(main_.Database(), id); }

bool TfrmAPInvoices::PostAndOffer(bool showEmpty) { return PostAPInvoicesAndOffer(main_, this, showEmpty); }

void TfrmAPInvoices::OpenParty(std::int32_t id) { ShowVendorWindow(main_, id); }

void TfrmAPInvoices::mnuPrintClick() {
  // Comes first, so that a failed check ends the command before the report and its table are
  // created.
  CheckPrinter(main_);
  auto report = std::make_unique<TrptAPInvoices>(
      main_.Database(), mnuOutstanding_->isChecked() ? "AP Invoices (Outstanding)" : "AP Invoices");
  // Taken before the move, after which report is null. The reference stays good because the move
  // hands over the pointer and leaves the report object, with its table, where it is.
  kestro::TKESTROTable& rows = report->tblAPInv();
  PreviewList(std::move(report), rows);
}

void TfrmAPInvoices::mnuExportClick() { ExportRows(Table(), APInvoiceExportColumns(), "APInvoices"); }

TfrmAPInvoicesFilter::TfrmAPInvoicesFilter(TfrmQV7& main)
    : TInvoicesFilter(main, "AP Invoices Filter", "frmAPInvoices", PayablesVendor()) {}

// A column is its heading, field, left edge and width, with a gap of 2 between neighbours: Date
// covers 0 to 60 and Vendor no. starts at 62. The closing 343 and 425 repeat the left edges of
// Amount and Owing, so that the totals stand under them; moving either column means changing both
// places.
TrptAPInvoices::TrptAPInvoices(const kestro::TKESTRODatabase& database, const std::string& title)
    : TInvoicesReport(APInvoiceListTable(database, "tblAPInv", plat::Today()), title,
                      {{"Date", "InvoiceDate", 0, 60},
                       {"Vendor no.", "VendorNo", 62, 60},
                       {"Name", "VendorName", 124, 150},
                       {"Invoice no.", "InvoiceNo", 276, 65},
                       {"Amount", "InvoiceAmount", 343, 80},
                       {"Owing", "Owing", 425, 80},
                       {"Due", "DueDate", 507, 60},
                       {"Period", "Periodppyyyy", 569, 50},
                       {"Posted", "Posted", 621, 40}},
                      343, 425) {}

}  // namespace qv7
