/*
 * Gives the general payments list, find, filter and invoice-payments view of app/payables their
 * receivables side: table, field and window names, captions and the calls to make for a row. The
 * list, its report and its find dialog work on tables made by ARPaymentListTable, while toggling
 * and deleting go through the database by PaymentID. The second half shows the payments on one
 * invoice from a pair of open tables: a view borrows a free pair or opens one, ranges it on its
 * invoice and hands it back when it goes. The invoices list owns the free pairs, and views refer
 * to them weakly.
 */
#include "app/receivables/ARPaymentsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <tuple>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/InvoicePaymentsView.h"
#include "app/payables/PayablesListSupport.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/ARPaymentForm.h"
#include "app/receivables/ARPaymentsPostForm.h"
#include "app/receivables/ARPmtRecord.h"
#include "app/receivables/CustomerForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::unique_ptr<kestro::TKESTROTable> ARPaymentListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, bool forReport) {
  // PaymentID and CustomerID are not among the grid's columns but have to stay in this field list:
  // Edit and Delete read PaymentID from the current row, and the filter text and Find work on
  // CustomerID.
  return PaymentListTable(database, component,
                          {"ARPmt", "PaymentDateChequeNoDESC",
                           "PaymentID;ChequeNo;CustomerID;BankID;GLYear;GLPeriod;PaymentDate;ChequeAmount;Posted;"
                           "Reconciled",
                           "PaymentDate", &ARInvoiceCustomer()},
                          forReport);
}

// Posted picks from the pair by position: 0 gives "(Posted = true)", 1 gives "(Posted <> true)",
// and 2 (All) lies past the pair and adds no condition.
std::string ARPaymentsFilterText(std::int32_t customerID, int posted, bool outstanding) {
  return PaymentsFilterText("CustomerID", customerID, {{posted, {"(Posted = true)", "(Posted <> true)"}}}, outstanding);
}

// Works on the file by PaymentID and not through a list's table, so the payment need not be the
// current row of anything.
bool ToggleARPaymentReconciled(kestro::TKESTRODatabase& database, std::int32_t paymentID) {
  return TogglePaymentReconciled(database, "ARPmt.DAT", "PaymentID", paymentID, "Payment not found");
}

namespace {

// Built once, on the first call, and then shared, so the reference handed to the base list stays
// good. "frmARPaymentsFilter" also stands in ARPaymentsOfList and in the filter dialog's
// constructor; the three must stay the same for list, row test and dialog to meet.
const TPaymentListKind& ARPaymentsKind() {
  static const TPaymentListKind kind = {.Caption = "AR Payments",
                                        .FilterWindow = "frmARPaymentsFilter",
                                        .Table = "tblARPmt",
                                        .KeyField = "PaymentID",
                                        .DateIndex = "PaymentDateChequeNoDESC",
                                        .NumberSort = "C&heque no.",
                                        .PrintCaption = "&Print...",
                                        .HelpCaption = "AR Payments &Help",
                                        .Party = &ARInvoiceCustomer(),
                                        .PartyRight = "Customers",
                                        .PartyItem = "&Customer",
                                        .PartyPopup = "Customer",
                                        .Columns = {{"PaymentDate", "Date", 65},
                                                    {"ChequeNo", "Cheque no.", 70},
                                                    {"ChequeAmount", "Amount", 80},
                                                    {"CustomerNo", "Customer no.", 70},
                                                    {"CustomerName", "Name", 180},
                                                    {"Periodppyyyy", "Period", 50},
                                                    {"Posted", "Posted", 45},
                                                    {"Reconciled", "Reconciled", 60}}};
  return kind;
}

// Adds the currency row test, which the filter text cannot express. The report starts from
// ARPaymentListTable instead, without this test, and has to be given the list's own.
std::unique_ptr<kestro::TKESTROTable> ARPaymentsOfList(const kestro::TKESTRODatabase& database) {
  auto table = ARPaymentListTable(database, "tblARPmt", false);
  table->SetOnFilterRecord(PaymentCurrencyTest("frmARPaymentsFilter", ARInvoiceCustomer()));
  return table;
}

}  // namespace

// The table is made from the main argument because the base takes it while being constructed,
// before Main() can be used.
TfrmARPayments::TfrmARPayments(TfrmQV7& main)
    : TPaymentList(main, ARPaymentsKind(), ARPaymentsOfList(main.Database())) {}

// An identifier of 0 stands for a new payment, as mnuNewClick passes it; another one goes through
// OpenPayment. The window frees itself when it closes, so callers must not keep or delete the
// returned pointer.
TfrmARPayment* TfrmARPayments::OpenEntry(std::int32_t paymentID) {
  return ShowPaymentEntry(new TfrmARPayment(Main()), paymentID, &TfrmARPayment::OpenPayment,
                          &TfrmARPayment::NewPayment, "Payment not found");
}

TfrmARPayment* TfrmARPayments::mnuNewClick() { return OpenEntry(0); }

TfrmARPayment* TfrmARPayments::mnuEditClick() {
  // An empty list has no current row to read PaymentID from, so Edit becomes New.
  if (tblARPmt().IsEmpty())
    return mnuNewClick();
  return OpenEntry(tblARPmt().FieldByName("PaymentID")->AsInteger());
}

void TfrmARPayments::mnuDeleteClick() {
  if (tblARPmt().IsEmpty())
    return;
  AskDeleteARPayment(Main().Database(), tblARPmt().FieldByName("PaymentID")->AsInteger());
  // The deletion is made through the database and not through this table, so the list has to
  // re-read to drop the row. It does so whatever the answer was.
  tblARPmt().Refresh();
}

void TfrmARPayments::ToggleReconciledRow(std::int32_t id) { ToggleARPaymentReconciled(Main().Database(), id); }

bool TfrmARPayments::PostAndOffer(bool showEmpty) { return PostARPaymentsAndOffer(Main(), this, showEmpty); }

std::pair<std::unique_ptr<plat::TReport>, kestro::TKESTROTable*> TfrmARPayments::MakeReport(
    const std::string& title) {
  auto report = std::make_unique<TrptARPayments>(Main().Database(), title);
  // Taken before the report is moved into the result, which leaves the local pointer null. The
  // report owns the table, so this pointer is good only as long as the pair's first part lives.
  kestro::TKESTROTable* table = &report->tblARPmt();
  return {std::move(report), table};
}

QDialog* TfrmARPayments::FindDialog() {
  auto* find = findChild<TfrmARPaymentsFind*>();
  return find ? find : new TfrmARPaymentsFind(*this, Main().Database());
}

void TfrmARPayments::OpenParty(std::int32_t id) {
  auto* customer = new TfrmCustomer(Main());
  // A window that did not find its customer is never shown, so it is deleted here at once.
  if (!customer->EditCustomer(id)) {
    delete customer;
    return;
  }
  customer->show();
}

// --- Find --------------------------------------------------------------------

TfrmARPaymentsFind::TfrmARPaymentsFind(TfrmARPayments& list, const kestro::TKESTRODatabase& database)
    : TDocumentFind(&list, database, ARInvoiceCustomer(),
                    {"frmARPaymentsFind", "Find Payment", "Cheque no.:", "editCheque",
                     [&list](std::int32_t customerID, const std::string& customerName, const std::string& number) {
                       // The callback holds the list by reference and reads its table at each
                       // search, so the dialog must not outlive the list.
                       FindListDocument(list.tblARPmt(), "CustomerID", "ChequeNo", "Cheque", "cheques", customerID,
                                        customerName, number, plat::Variant(number));
                     }}) {}

// --- Filter ------------------------------------------------------------------

TfrmARPaymentsFilter::TfrmARPaymentsFilter(TfrmQV7& main)
    : TPaymentsFilter(main, "frmARPaymentsFilter", "AR Payments Filter", "frmARPayments", ARInvoiceCustomer(),
                      {{"Posted", {"optPostedYes", "optPostedNo", "optPostedAll"}}}) {}

// PostedChoice counts in the order Yes, No, All of the constructor's button names, and
// ARPaymentsFilterText reads its pair in the same order. Change one only together with the other.
std::string TfrmARPaymentsFilter::FilterText(bool outstanding) const {
  return ARPaymentsFilterText(GetCustomerID(), PostedChoice(), outstanding);
}

// --- The printout ---------------------------------------------------------------

TrptARPayments::TrptARPayments(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(ARPaymentListTable(database, "tblARPmt", true)) {
  table_->SetReadOnly(true);
  // Each column starts 2 units after the one before it ends: Name covers 62 to 242 and Cheque no.
  // starts at 244. Widening a column means shifting all those to its right.
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Customer", "CustomerNo", 0, 60},
                    {"Name", "CustomerName", 62, 180},
                    {"Cheque no.", "ChequeNo", 244, 65},
                    {"Amount", "ChequeAmount", 311, 80, false, true},
                    {"Date", "PaymentDate", 393, 60},
                    {"Period", "Periodppyyyy", 455, 50},
                    {"Posted", "Posted", 507, 45},
                    {"Reconciled", "Reconciled", 554, 60}});
  // Every row's amount and date become text: the quick forms keep the
  // printout of a long list from spending a quarter of its time there.
  UseQuickReportTexts(*table_, {"ChequeAmount"}, {"PaymentDate"});
  Title = title;
  HasSummary = true;
  // The 311 repeats the left edge of the Amount column, so that the sum stands under the amounts;
  // move both together.
  AddReportTotals(*this, table_.get(), "Report Total:", 222, 85, {{"ChequeAmount", 311}}, kMoneyFormat);
}

TrptARPayments::~TrptARPayments() { table_->Close(); }

// --- The payments of one invoice ---------------------------------------------

namespace {

// A view's two tables, opened: the payments by PaymentID, and the lines on
// "ARInvoiceID;PaymentID" with their payment's fields looked up.
void OpenInvoicePaymentTables(const kestro::TKESTRODatabase& database,
                              std::unique_ptr<kestro::TKESTROTable>& payments,
                              std::unique_ptr<kestro::TKESTROTable>& lines) {
  // The payments are opened first because the lines' lookup fields read from them. The index on
  // PaymentID is the key those lookups search by.
  payments = LedgerTable(database, "tblARPmtOfLine", "ARPmt.DAT");
  payments->SetReadOnly(true);
  payments->SetIndexFieldNames("PaymentID");
  payments->Open();
  lines = LedgerTable(database, "qryARInvPmt", "ARInvPmt.DAT");
  lines->SetReadOnly(true);
  AddSchemaFields(*lines, "ARInvPmt", "ARInvoiceID;PaymentID;PaymentAmount");
  // Makes a field of the lines show a field of their payment: a line with PaymentID 12 gets the
  // cheque number, date or amount of payment 12. The payments table is held by plain pointer, so
  // it must live as long as the lines are in use.
  auto lookUp = [&](plat::TField* field, const char* name) {
    field->SetLookupDataSet(payments.get());
    field->SetKeyFields("PaymentID");
    field->SetLookupKeyFields("PaymentID");
    field->SetLookupResultField(name);
  };
  lookUp(lines->AddField<plat::TStringField>("ChequeNo", plat::fkLookup, 8), "ChequeNo");
  auto* date = lines->AddField<plat::TDateField>("PaymentDate", plat::fkLookup);
  date->SetDisplayFormat(kListDateFormat);
  lookUp(date, "PaymentDate");
  auto* cheque = lines->AddField<plat::TCurrencyField>("ChequeAmount", plat::fkLookup);
  cheque->SetDisplayFormat(kMoneyFormat);
  lookUp(cheque, "ChequeAmount");
  // The format is set only when the schema made this a currency field; a field of another type
  // keeps its own.
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(lines->FieldByName("PaymentAmount")))
    amount->SetDisplayFormat(kMoneyFormat);
  // With the invoice first in the index, a range on ARInvoiceID alone selects one invoice's lines,
  // and they come in PaymentID order.
  lines->SetIndexFieldNames("ARInvoiceID;PaymentID");
  lines->Open();
}

// Holds an invoices list's kept tables as a child of the list, so that they
// close when the list goes.
class TKeptInvoicePaymentTables : public QObject {
public:
  using QObject::QObject;
  // The lasting strong reference. Views hold weak ones, so when the list goes the free pairs
  // close, and a view still open then closes its own pair.
  std::shared_ptr<TARInvoicePaymentTables> Tables = std::make_shared<TARInvoicePaymentTables>();
};

}  // namespace

// Looks among the list's direct children for the holder and makes it on the first call, so later
// calls get the same tables. Without a list the result is empty, and a view then opens and closes
// its own pair.
std::shared_ptr<TARInvoicePaymentTables> KeptInvoicePaymentTables(QWidget* list) {
  if (!list)
    return {};
  for (QObject* child : list->children())
    if (auto* kept = dynamic_cast<TKeptInvoicePaymentTables*>(child))
      return kept->Tables;
  return (new TKeptInvoicePaymentTables(list))->Tables;
}

void PrepareARInvoicePayments(TfrmQV7& main, QWidget* list) {
  const std::shared_ptr<TARInvoicePaymentTables> kept = KeptInvoicePaymentTables(list);
  // Invoice 0 serves only to have a pair opened; the temporary's destructor puts it among the free
  // ones, so Free() goes from 0 to 1 and a second call does nothing. The local strong reference
  // outlives the temporary, which is what lets the pair be handed back.
  if (kept->Free() == 0) {
    // Given back to Kept as it goes.
    const TARInvoicePaymentRows opened(main.Database(), 0, kept);
  }
}

TARInvoicePaymentRows::TARInvoicePaymentRows(const kestro::TKESTRODatabase& database, std::int32_t arInvoiceID,
                                             std::shared_ptr<TARInvoicePaymentTables> kept)
    : kept_(kept) {
  if (kept && !kept->free_.empty()) {
    // The pair leaves the free list entirely while in use, so two open views never share a table
    // and its range.
    payments_ = std::move(kept->free_.back().Payments);
    lines_ = std::move(kept->free_.back().Lines);
    kept->free_.pop_back();
    // Kept open since the last view: others may have written since.
    payments_->Refresh();
    lines_->Refresh();
  } else {
    OpenInvoicePaymentTables(database, payments_, lines_);
  }
  // Both bounds are the same invoice, giving just its lines. A borrowed pair still carries the
  // range of its previous view, which this replaces.
  lines_->SetRange({plat::Variant(arInvoiceID)}, {plat::Variant(arInvoiceID)});
}

// The pair goes back open, still ranged on this invoice. If there was no keeper, or it has gone,
// the tables are closed here, lines before payments because the lines look up into the payments.
TARInvoicePaymentRows::~TARInvoicePaymentRows() {
  if (std::shared_ptr<TARInvoicePaymentTables> kept = kept_.lock()) {
    kept->free_.push_back({std::move(payments_), std::move(lines_)});
    return;
  }
  lines_->Close();
  payments_->Close();
}

// Closes only the pairs that are free at this moment; a borrowed one is closed by its view.
TARInvoicePaymentTables::~TARInvoicePaymentTables() {
  for (TPair& pair : free_) {
    pair.Lines->Close();
    pair.Payments->Close();
  }
}

plat::TDataSet& TARInvoicePaymentRows::Rows() const { return *lines_; }

TfrmARInvoicePayments::TfrmARInvoicePayments(const kestro::TKESTRODatabase& database, QWidget* parent,
                                             std::int32_t arInvoiceID, const std::string& invoiceNo,
                                             std::shared_ptr<TARInvoicePaymentTables> kept)
    : QDialog(parent, kInvoicePaymentsFlags) {
  rows_ = std::make_unique<TARInvoicePaymentRows>(database, arInvoiceID, std::move(kept));
  source_ = std::make_unique<plat::TDataSource>(&rows_->Rows());
  setWindowTitle(plat::ToQString("Payment(s) for invoice " + invoiceNo));
  grid_ = BuildInvoicePaymentsView(this, source_.get(),
                                   {{"ChequeNo", "Cheque no.", 70},
                                    {"PaymentDate", "Date", 65},
                                    {"PaymentAmount", "Payment", 80},
                                    {"ChequeAmount", "Cheque Total", 80}});
}

TfrmARInvoicePayments::~TfrmARInvoicePayments() {
  // As a child of the dialog the grid would otherwise be destroyed only after the members, when
  // its data source is already gone. Hence the order grid, source, rows.
  delete grid_;
  // The rows' tables may outlive the view, kept for the next one.
  source_.reset();
  rows_.reset();
}

bool ShowARInvoicePayments(TfrmQV7& main, QWidget* list, std::int32_t arInvoiceID) {
  std::string invoiceNo;
  auto* invoicesList = dynamic_cast<TfrmARInvoices*>(list);
  // Takes the number from the list's current row when that is the invoice asked for, which saves
  // opening the invoices table. A list of another kind, or none, fails the cast and takes the
  // other branch.
  if (invoicesList && !invoicesList->Table().IsEmpty() &&
      invoicesList->Table().FieldByName("ARInvoiceID")->AsInteger() == arInvoiceID) {
    invoiceNo = invoicesList->Table().FieldByName("InvoiceNo")->AsString();
  } else {
    auto invoices = LedgerTable(main.Database(), "tblARInvNumber", "ARInv.DAT");
    invoices->SetReadOnly(true);
    invoices->Open();
    // When the invoice is not found the number stays empty, and the view's title simply ends after
    // "invoice".
    if (invoices->Locate("ARInvoiceID", plat::Variant(arInvoiceID), {}))
      invoiceNo = invoices->FieldByName("InvoiceNo")->AsString();
  }
  auto* view =
      new TfrmARInvoicePayments(main.Database(), list, arInvoiceID, invoiceNo, KeptInvoicePaymentTables(list));
  // Whether there are payments is known only once the rows are ranged, so the view is built first.
  // Deleting it hands its tables back for the next one.
  if (view->qryARInvPmt().IsEmpty()) {
    delete view;
    return false;
  }
  // Several views may be open at once, one per invoice asked for.
  NameBesideOthers(view, "frmARInvoicePayments");
  // Puts the view at the middle of the list's left edge: a list 400 high with its corner at (100,
  // 50) on the screen gives (100, 250).
  if (list)
    view->move(list->mapToGlobal(QPoint(0, list->height() / 2)));
  view->show();
  return true;
}

}  // namespace qv7
