/*
 * Specialises the shared invoice list for customer invoices. A static description (captions,
 * sorts, columns) and a customer descriptor configure the base window, and the overrides supply
 * what differs: opening, copying, deleting and posting entries. The list and its printout each
 * build their own table through the same function, so a field one of them shows has to come from
 * there. Menu handlers act on the table's current row and refresh the list only after a print run
 * reports success. The payments hooks are static and may be empty, so they are tested before use.
 */
#include "app/receivables/ARInvoicesForm.h"

#include <QAction>
#include <QMenu>

#include "app/ledger/MasterList.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ARInvoicesPostForm.h"
#include "app/receivables/ARInvoiceReport.h"
#include "app/receivables/ARInvoiceSetupForm.h"
#include "app/receivables/ARInvoicesPrintForm.h"
#include "app/ledger/PickerSupport.h"
#include "app/receivables/CustomerForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// Built on first use and kept for the life of the program, so the base window can hold a reference
// to it. Party points at the static inside ARInvoiceCustomer, which lives as long. The column
// names mix stored fields with ones the list table adds, such as Age and Periodppyyyy.
const TInvoiceListKind& ARInvoicesKind() {
  static const TInvoiceListKind kind = {
      .Caption = "AR Invoices",
      .FilterWindow = "frmARInvoicesFilter",
      .Table = "tblARInv",
      .KeyField = "ARInvoiceID",
      .Party = &ARInvoiceCustomer(),
      .PartyRight = "Customers",
      .PartyItem = "&Customer",
      .PartyPopup = "Customer",
      .HelpCaption = "AR Invoices &Help",
      .PaymentsWindow = "frmARInvoicePayments",
      .Sorts = {{"mnuSortDate", "&Date", "InvoiceDateInvoiceNoDESC"}, {"mnuSortInvoiceno", "&Invoice no.", "InvoiceNo"}},
      .Columns = {{"InvoiceDate", "Date", 65},
                  {"Age", "Age", 35},
                  {"CustomerNo", "Customer no.", 70},
                  {"CustomerName", "Name", 160},
                  {"InvoiceNo", "Invoice no.", 70},
                  {"InvoiceAmount", "Amount", 80},
                  {"Owing", "Owing", 80},
                  {"Printed", "Printed", 45},
                  {"Periodppyyyy", "Period", 50},
                  {"Posted", "Posted", 45}},
      .TypeToFind = true,
  };
  return kind;
}

}  // namespace

// Both start empty, and calling an empty std::function throws, hence the tests in showEvent and
// mnuPaymentsClick.
std::function<bool(TfrmQV7&, QWidget*, std::int32_t)> TfrmARInvoices::ShowPayments;
std::function<void(TfrmQV7&, QWidget*)> TfrmARInvoices::PreparePayments;

// The customer table is fetched by a function, not stored as a pointer, because dmLookUps may not
// exist yet, or no longer, when the static is built. The function then yields null, which users of
// the descriptor must expect.
const TInvoiceParty& ARInvoiceCustomer() {
  static const TInvoiceParty customer = {
      "Customer:",  "Customer",       "Customer.DAT", "CustomerID", "CustomerNo", "CustomerName", "Customer no. '",
      [] { return dmLookUps ? dmLookUps->tblCustomer : nullptr; }};
  return customer;
}

// The field list must cover more than the visible columns: Description is read by the export, and
// ARInvoiceID, Printed and InvoiceNo by the menu handlers.
std::unique_ptr<kestro::TKESTROTable> ARInvoiceListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, plat::TDateTime today) {
  return InvoiceListTable(database, component, "ARInv.DAT", "ARInv",
                          "ARInvoiceID;CustomerID;ShiptoID;InvoiceNo;WarehouseID;Description;InvoiceDate;"
                          "InvoiceAmount;PaidAmount;DiscTakenAmount;WriteOffAmount;Owing;PurchaseOrderNo;GLPeriod;"
                          "GLYear;Printed;Posted;SOInvoice;CurrencyID",
                          ARInvoiceCustomer(), today);
}

// Each entry is heading, field and value kind. The heading "Period" takes GLPeriod alone, with the
// year in its own column, whereas the grid shows both joined in Periodppyyyy.
const std::vector<TExportColumn>& ARInvoiceExportColumns() {
  static const std::vector<TExportColumn> columns = {
      {"GLYear", "GLYear", TExportValue::Number},          {"Period", "GLPeriod", TExportValue::Number},
      {"Date", "InvoiceDate", TExportValue::Date},         {"Age", "Age", TExportValue::Number},
      {"Customer no.", "CustomerNo", TExportValue::Text},  {"Name", "CustomerName", TExportValue::Text},
      {"Invoice no.", "InvoiceNo", TExportValue::Text},    {"Description", "Description", TExportValue::Text},
      {"Amount", "InvoiceAmount", TExportValue::Number},   {"Owing", "Owing", TExportValue::Number},
      {"Printed", "Printed", TExportValue::YesNo},         {"Posted", "Posted", TExportValue::YesNo}};
  return columns;
}

// The source is read through a table of its own and checked before a window exists, so an unknown
// ID raises with nothing to clean up. From then on the new invoice's ID comes from NewInvoice and
// only contents are copied, never the source's number, date or posted state.
TfrmARInvoice* ShowCopiedARInvoice(TfrmQV7& main, std::int32_t sourceID) {
  auto source = LedgerTable(main.Database(), "tblARInvCopy", "ARInv.DAT");
  source->Open();
  if (!source->Locate("ARInvoiceID", plat::Variant(sourceID), {}))
    plat::DatabaseError("Invoice not found");
  auto* window = new TfrmARInvoice(main);
  // Until it is shown the window belongs to this function, so a failed NewInvoice must delete it
  // before the error goes on.
  try {
    window->NewInvoice();
  } catch (...) {
    delete window;
    throw;
  }
  plat::TDataSet& header = window->tblARInv();
  plat::TDataSet& lines = window->tblARInvDet();
  const std::int32_t id = header.FieldByName("ARInvoiceID")->AsInteger();
  window->setObjectName(QStringLiteral("frmARInvoice%1").arg(id));
  // Display updates and the window's line check are off while code fills the lines. Both are
  // switched back on below the guard, so that a failed copy restores them too.
  lines.DisableControls();
  window->LineCheck = false;
  std::int32_t lastSeq = 0;
  plat::Guard([&] {
    // The customer goes first: whatever it brings into the header is then overwritten by the
    // source's own ship-to, warehouse, description and purchase order.
    window->SetCustomer(source->FieldByName("CustomerID")->AsInteger());
    for (const char* field : {"ShiptoID", "WarehouseID", "Description", "PurchaseOrderNo"})
      header.FieldByName(field)->SetAsVariant(source->FieldByName(field)->AsVariant());
    for (const TARInvDetRecord& from : StoredARInvLines(main.Database(), sourceID)) {
      lines.Append();
      lines.FieldByName("ARInvoiceID")->SetAsInteger(id);
      lines.FieldByName("Seq")->SetAsInteger(from.Seq);
      lines.FieldByName("Quantity")->SetAsVariant(from.Quantity);
      // Setting the item prices the line as entry would, so the comparison below has to come after
      // it, with the quantity already in place.
      lines.FieldByName("ItemID")->SetAsVariant(from.ItemID);
      plat::TField* price = lines.FieldByName("UnitPrice");
      // Nulls are compared separately because an empty price and 0.00 can give the same amount.
      // With a default of 12.50 and an original of 10.00 the question appears: Yes leaves 12.50,
      // anything else writes back 10.00.
      if (price->AsVariant().AsCurrency() != from.UnitPrice.AsCurrency() || price->IsNull() != from.UnitPrice.IsNull()) {
        std::string description;
        if (dmLookUps) {
          OpenIfClosed(*dmLookUps->tblItem);
          description = dmLookUps->tblItem->Lookup("ItemID", from.ItemID, "ItemDescription").AsString();
        }
        if (plat::MessageDlg("'" + description + "' default price is not same as original invoice price.\r" +
                                 "Use default price?",
                             plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
          price->SetAsVariant(from.UnitPrice);
      }
      lines.FieldByName("ItemOvDesc")->SetAsVariant(from.ItemOvDesc);
      lines.Post();
      // Advanced only after Post, so a line that failed is not counted.
      lastSeq = from.Seq;
    }
  });
  // Whatever failed, the window opens with what was copied.
  if (InEdit(lines))
    lines.Cancel();
  lines.First();
  lines.EnableControls();
  window->LineCheck = true;
  // Copied lines keep their Seq, gaps included: after 1, 2 and 5 the next line gets 6, and with no
  // lines copied it gets 1.
  window->NextLineSeq = lastSeq + 1;
  window->MarkSnapshotTaken();
  window->setWindowTitle(QStringLiteral("New (copied) Invoice"));
  window->show();
  return window;
}

TfrmARInvoices::TfrmARInvoices(TfrmQV7& main)
    : TInvoiceList(main, ARInvoicesKind(), ARInvoiceListTable(main.Database(), "tblARInv", plat::Today())) {
  BuildWindow();
  AddItem(fileMenu_, "mnuPrint", "&Print List...", [this] { mnuPrintClick(); });
  QAction* printOne =
      AddItem(fileMenu_, "mnuPrintInvoice", "Print &Selected Invoice...", [this] { mnuPrintInvoiceClick(); });
  AddItem(fileMenu_, "mnuPrintInvoices", "Print &All Unprinted Invoices...", [this] { mnuPrintInvoicesClick(); });
  AddItem(fileMenu_, "mnuInvoicePrintSetup", "&Invoice Print Setup...", [this] { mnuInvoicePrintSetupClick(); });
  AddItem(fileMenu_, "mnuExport", "&Export...", [this] { mnuExportClick(); });
  QAction* exportOne =
      AddItem(fileMenu_, "mnuExportInvoice", "Exp&ort Selected Invoice...", [this] { mnuExportInvoiceClick(); });
  AddItem(fileMenu_, "mnuExit", "E&xit", [this] { close(); });
  QAction* popPrint = popup_->addAction(QStringLiteral("Print..."));
  popPrint->setObjectName(QStringLiteral("popPrint"));
  // The popup entries trigger the File menu's actions, so both ways run the same handler.
  connect(popPrint, &QAction::triggered, printOne, &QAction::trigger);
  QAction* popExport = popup_->addAction(QStringLiteral("Export..."));
  popExport->setObjectName(QStringLiteral("popExport"));
  connect(popExport, &QAction::triggered, exportOne, &QAction::trigger);
  QAction* payments = AddItem(popup_, "mnuPayments", "Payment(s)", [this] { mnuPaymentsClick(); });
  payments->setObjectName(QStringLiteral("popPayments"));
}

QWidget* TfrmARInvoices::NewEntry() {
  // The window can be named only after NewInvoice, since the name carries the new ARInvoiceID, as
  // in ShowCopiedARInvoice.
  return OpenListEntry<TfrmARInvoice>(main_, [](TfrmARInvoice& window) {
    window.NewInvoice();
    window.setObjectName(
        QStringLiteral("frmARInvoice%1").arg(window.tblARInv().FieldByName("ARInvoiceID")->AsInteger()));
  });
}

QWidget* TfrmARInvoices::EditEntry(std::int32_t id) {
  TfrmARInvoice* window = ShowARInvoice(main_, id);
  if (!window)
    plat::DatabaseError("Invoice not found");
  return window;
}

QWidget* TfrmARInvoices::CopyEntry(std::int32_t id) { return ShowCopiedARInvoice(main_, id); }

void TfrmARInvoices::DeleteInvoice(std::int32_t id) { AskDeleteARInvoice(main_.Database(), id); }

bool TfrmARInvoices::PostAndOffer(bool showEmpty) { return PostARInvoicesAndOffer(main_, this, showEmpty); }

void TfrmARInvoices::OpenParty(std::int32_t id) {
  auto* customer = new TfrmCustomer(main_);
  // Only a window that loaded its customer is shown; otherwise it is deleted here and nothing
  // opens.
  if (!customer->EditCustomer(id)) {
    delete customer;
    return;
  }
  customer->show();
}

void TfrmARInvoices::showEvent(QShowEvent* event) {
  TInvoiceList::showEvent(event);
  // Show events recur each time the hidden list reappears, so the preparation is requested again
  // then and has to bear repetition.
  if (PreparePayments)
    PrepareWhenIdle(this, [this] { PreparePayments(main_, this); });
}

void TfrmARInvoices::mnuPaymentsClick() {
  if (Table().IsEmpty())
    return;
  const std::int32_t id = Table().FieldByName("ARInvoiceID")->AsInteger();
  // An empty hook and a hook returning false both lead to the message.
  if (ShowPayments && ShowPayments(main_, this, id))
    return;
  plat::MessageDlg("No payments exist for invoice '" + Table().FieldByName("InvoiceNo")->AsString() + "'.",
                   plat::mtInformation, plat::mbOK);
}

void TfrmARInvoices::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptARInvoices>(
      main_.Database(), mnuOutstanding_->isChecked() ? "AR Invoices (Outstanding)" : "AR Invoices");
  // Taken before the report is moved, in a statement of its own: moving the pointer leaves the
  // report where it is, so the reference stays valid, while inside one call the order of the two
  // arguments would be uncertain.
  kestro::TKESTROTable& rows = report->tblARInv();
  PreviewList(std::move(report), rows);
}

void TfrmARInvoices::mnuPrintInvoiceClick() {
  if (Table().IsEmpty())
    return;
  // The Printed flag goes along so that a reprint can be told from a first print.
  if (PrintARInvoices(main_, this, Table().FieldByName("ARInvoiceID")->AsInteger(),
                      Table().FieldByName("InvoiceNo")->AsString(), Table().FieldByName("Printed")->AsBoolean()))
    mnuRefreshClick();
}

void TfrmARInvoices::mnuPrintInvoicesClick() {
  if (PrintARInvoices(main_, this))
    mnuRefreshClick();
}

void TfrmARInvoices::mnuExportInvoiceClick() {
  if (Table().IsEmpty())
    return;
  const std::int32_t id = Table().FieldByName("ARInvoiceID")->AsInteger();
  // The lambda refers to id in this frame, so it may run only during the ExportText call.
  ExportText("ARInvoice" + Table().FieldByName("InvoiceNo")->AsString(), [&](char separator) {
    return ARInvoiceExportLines(main_.Database(), *main_.tblCompany, id, separator);
  });
}

void TfrmARInvoices::mnuInvoicePrintSetupClick() {
  TfrmARInvoiceSetup setup(main_);
  CentreOn(&setup, this);
  setup.exec();
}

void TfrmARInvoices::mnuExportClick() { ExportRows(Table(), ARInvoiceExportColumns(), "ARInvoices"); }

TfrmARInvoicesFilter::TfrmARInvoicesFilter(TfrmQV7& main)
    : TInvoicesFilter(main, "AR Invoices Filter", "frmARInvoices", ARInvoiceCustomer()) {}

// The two numbers of a column are its left edge and width, with 2 between columns: Age at 62 is 30
// wide, so Customer starts at 94. The closing 365 and 447 repeat the left edges of Amount and
// Owing for their totals and must move with them.
TrptARInvoices::TrptARInvoices(const kestro::TKESTRODatabase& database, const std::string& title)
    : TInvoicesReport(ARInvoiceListTable(database, "tblARInv", plat::Today()), title,
                      {{"Date", "InvoiceDate", 0, 60},
                       {"Age", "Age", 62, 30},
                       {"Customer", "CustomerNo", 94, 60},
                       {"Name", "CustomerName", 156, 140},
                       {"Invoice no.", "InvoiceNo", 298, 65},
                       {"Amount", "InvoiceAmount", 365, 80},
                       {"Owing", "Owing", 447, 80},
                       {"Printed", "Printed", 529, 45},
                       {"Period", "Periodppyyyy", 576, 50},
                       {"Posted", "Posted", 628, 40}},
                      365, 447) {}

}  // namespace qv7
