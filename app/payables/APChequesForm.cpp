/*
 * Supplies the cheque-specific parts of the payments list: the table, the texts and columns, the
 * commands, the Find and Filter dialogs and the printout, while TPaymentList and the shared
 * helpers do the general work. Both the window and the printout get their table from
 * APChequeListTable, so they show the same fields and the same text for a cheque without number.
 * Commands take the ChequeID of the current row, hand the change to the record routines or to a
 * dialog, and then refresh the table, because those changes are made outside it. The filter dialog
 * turns its choices into a filter text, with the currency tested row by row instead.
 */
#include "app/payables/APChequesForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <tuple>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/APChequeForm.h"
#include "app/payables/APChequeNewForm.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/APChequesPostForm.h"
#include "app/payables/APChequesPrintForm.h"
#include "app/payables/APInvoicesForm.h"
#include "app/payables/PayablesListSupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
#include "app/shell/main/DialogButtons.h"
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

// Gets the table from the shared payment list helper, naming the cheque fields and the index it
// needs, and then replaces how ChequeNo is displayed.
std::unique_ptr<kestro::TKESTROTable> APChequeListTable(const kestro::TKESTRODatabase& database,
                                                        const std::string& component, bool forReport) {
  auto table = PaymentListTable(database, component,
                                {"APCheq", "ChequeDateChequeNoDESC",
                                 "ChequeID;ChequeNo;VendorID;BankID;GLYear;GLPeriod;ChequeDate;ChequeAmount;Reconciled;"
                                 "Posted;Void",
                                 "ChequeDate", &PayablesVendor()},
                                forReport);
  plat::TField* number = table->FieldByName("ChequeNo");
  number->SetAlignment(plat::taRightJustify);
  // Changes the displayed text only; the field itself stays null, so the Printed filter and Find
  // still work on the real value. A row that lacks even a ChequeID shows nothing instead of "Not
  // Printed ".
  number->OnGetText = [](plat::TField& field, std::string& text, bool) {
    if (field.IsNull())
      text = field.DataSet()->FieldByName("ChequeID")->IsNull() ? "" : "Not Printed ";
    else
      text = field.AsString().substr(0, 10);
  };
  return table;
}

// Each pair holds the text for choice 0 and choice 1; choice 2 adds none. Printed is judged by
// whether ChequeNo has a value, the same test that shows "Not Printed ". Vendor 0, printed 1 and
// posted 2 without Outstanding leave just "(ChequeNo = null)".
std::string APChequesFilterText(std::int32_t vendorID, int printed, int posted, bool outstanding) {
  return PaymentsFilterText("VendorID", vendorID,
                            {{printed, {"(ChequeNo <> null)", "(ChequeNo = null)"}},
                             {posted, {"(Posted = true)", "(Posted <> true)"}}},
                            outstanding);
}

std::string APChequesCaption(bool outstanding, bool filtered) {
  return ListCaption("AP Cheques", outstanding, filtered);
}

namespace {

// The window name given to the currency test also stands in APChequesKind and in the constructor
// of TfrmAPChequesFilter; change the three together.
std::unique_ptr<kestro::TKESTROTable> APChequesOfList(const kestro::TKESTRODatabase& database) {
  auto table = APChequeListTable(database, "tblAPCheq", false);
  // The currency of the filter dialog is a row test: a void cheque (no
  // vendor) never matches.
  table->SetOnFilterRecord(PaymentCurrencyTest("frmAPChequesFilter", PayablesVendor()));
  return table;
}

const TPaymentListKind& APChequesKind() {
  // Static, so a reference to it stays valid as long as the program runs. The key, the index and
  // the column fields must be ones APChequeListTable provides; the vendor and period columns are
  // not among the APCheq fields named there but are added by the shared helper.
  static const TPaymentListKind kind = {.Caption = "AP Cheques",
                                        .FilterWindow = "frmAPChequesFilter",
                                        .Table = "tblAPCheq",
                                        .KeyField = "ChequeID",
                                        .DateIndex = "ChequeDateChequeNoDESC",
                                        .NumberSort = "&Cheque no.",
                                        .PrintCaption = "&Print List...",
                                        .HelpCaption = "AP Cheques &Help",
                                        .Party = &PayablesVendor(),
                                        .PartyRight = "Vendors",
                                        .PartyItem = "&Vendor",
                                        .PartyPopup = "Vendor",
                                        .Columns = {{"ChequeDate", "Date", 65},
                                                    {"ChequeNo", "Cheque no.", 70},
                                                    {"ChequeAmount", "Amount", 80},
                                                    {"VendorNo", "Vendor no.", 65},
                                                    {"VendorName", "Name", 180},
                                                    {"Periodppyyyy", "Period", 50},
                                                    {"Posted", "Posted", 45},
                                                    {"Reconciled", "Reconciled", 60}}};
  return kind;
}

}  // namespace

TfrmAPCheques::TfrmAPCheques(TfrmQV7& main)
    : TPaymentList(main, APChequesKind(), APChequesOfList(main.Database()),
                   {{"mnuPrintCheques", "Print &Cheques...", [this] { mnuPrintChequesClick(); }}}) {}

// An id of 0 asks for a new cheque, as mnuNewClick does; another id opens that cheque. Both member
// functions are handed over so that the shared helper can call the one that fits.
TfrmAPCheque* TfrmAPCheques::OpenEntry(std::int32_t chequeID) {
  return ShowPaymentEntry(new TfrmAPCheque(Main()), chequeID, &TfrmAPCheque::OpenCheque, &TfrmAPCheque::NewCheque,
                          "Cheque not found");
}

// Has three outcomes: a cancelled dialog returns null and leaves the list alone, the single cheque
// choice opens an empty entry window, and a cheque run returns null with the list reloaded.
TfrmAPCheque* TfrmAPCheques::mnuNewClick() {
  // Created at the first use and kept for the life of the list, so later calls show the same
  // dialog again.
  if (!chequeNew_)
    chequeNew_ = new TfrmAPChequeNew(Main());
  CentreOn(chequeNew_, this);
  if (chequeNew_->exec() != QDialog::Accepted)
    return nullptr;
  if (chequeNew_->optSingleCheque()->isChecked())
    return OpenEntry(0);
  // The run writes its cheques through the database and not through this table, so the list must
  // be read again before it moves to the top row.
  tblAPCheq().Refresh();
  tblAPCheq().First();
  return nullptr;
}

// On an empty list Edit acts as New. A current row without ChequeID opens nothing, since there is
// no cheque to look up.
TfrmAPCheque* TfrmAPCheques::mnuEditClick() {
  if (tblAPCheq().IsEmpty())
    return mnuNewClick();
  plat::TField* id = tblAPCheq().FieldByName("ChequeID");
  return id->IsNull() ? nullptr : OpenEntry(id->AsInteger());
}

void TfrmAPCheques::mnuDeleteClick() {
  if (tblAPCheq().IsEmpty() || tblAPCheq().FieldByName("ChequeID")->IsNull())
    return;
  // The question comes first, and anything but OK raises the silent abort; a posted cheque is
  // refused with an error. In both cases control leaves here, so the refresh below runs only after
  // the call returns normally.
  AskDeleteAPCheque(Main().Database(), tblAPCheq().FieldByName("ChequeID")->AsInteger(),
                    tblAPCheq().FieldByName("VendorName")->AsString());
  tblAPCheq().Refresh();
}

void TfrmAPCheques::ToggleReconciledRow(std::int32_t id) { ToggleReconciled(Main().Database(), id); }

bool TfrmAPCheques::PostAndOffer(bool showEmpty) { return PostAPChequesAndOffer(Main(), this, showEmpty); }

std::pair<std::unique_ptr<plat::TReport>, kestro::TKESTROTable*> TfrmAPCheques::MakeReport(const std::string& title) {
  auto report = std::make_unique<TrptAPCheques>(Main().Database(), title);
  // The pointer is taken before the report is moved into the pair. Moving the unique_ptr does not
  // move the report, so the pointer stays valid for as long as the caller keeps the report.
  kestro::TKESTROTable* table = &report->tblAPCheq();
  return {std::move(report), table};
}

void TfrmAPCheques::mnuPrintChequesClick() {
  // Done before the dialog is built, so a printer problem raised here stops the command before any
  // cheque is chosen.
  CheckPrinter(Main());
  TfrmAPChequesPrint dialog(Main(), this);
  CentreOn(&dialog, this);
  // Printing gives cheques their numbers outside this table, so an accepted dialog reloads the
  // list; otherwise the rows would still read "Not Printed ".
  if (dialog.exec() == QDialog::Accepted)
    mnuRefreshClick();
}

QDialog* TfrmAPCheques::FindDialog() {
  // Reuses a Find window that is already a child of the list, so asking again does not add a
  // second one.
  auto* find = findChild<TfrmAPChequesFind*>();
  return find ? find : new TfrmAPChequesFind(*this, Main().Database());
}

void TfrmAPCheques::OpenParty(std::int32_t id) { ShowVendorWindow(Main(), id); }

// --- Find --------------------------------------------------------------------

TfrmAPChequesFind::TfrmAPChequesFind(TfrmAPCheques& list, const kestro::TKESTRODatabase& database)
    : TVendorNamedFind(&list, database, PayablesVendor(),
                      {"frmAPChequesFind", "Find Cheque", "Cheque no.:", "editCheque",
                       [&list](std::int32_t vendorID, const std::string& vendorName, const std::string& number) {
                         // The number is typed as text while the search needs an integer key, so
                         // the digits are gathered one by one: "1045" goes through 1, 10 and 104
                         // to 1045. Starting from whether the text is empty makes an empty one
                         // count as no number, and a single other character, as in "12a", does the
                         // same.
                         bool numeric = !number.empty();
                         std::int64_t value = 0;
                         for (char c : number) {
                           numeric = numeric && c >= '0' && c <= '9' && value < 1000000000;
                           value = value * 10 + (c - '0');
                         }
                         // A text that is no number matches no cheque.
                         const plat::Variant key = numeric ? plat::Variant(static_cast<std::int32_t>(value))
                                                           : plat::Variant(std::int32_t{-1});
                         // The typed text goes along beside the key, since the key no longer shows
                         // what was entered when it is -1.
                         FindListDocument(list.tblAPCheq(), "VendorID", "ChequeNo", "Cheque", "cheques", vendorID, vendorName,
                                        number, key);
                       }}) {}

// --- Filter ------------------------------------------------------------------

TfrmAPChequesFilter::TfrmAPChequesFilter(TfrmQV7& main)
    : TPaymentsFilter(main, "frmAPChequesFilter", "AP Cheques Filter", "frmAPCheques", PayablesVendor(),
                      {{"Printed", {"optPrintedYes", "optPrintedNo", "optPrintedAll"}},
                       {"Posted", {"optPostedYes", "optPostedNo", "optPostedAll"}}}) {}

std::string TfrmAPChequesFilter::FilterText(bool outstanding) const {
  // PrintedChoice and PostedChoice read groups 0 and 1, which follow the order of the groups in
  // the constructor above; swapping them there would swap the two conditions. The currency choice
  // is left out because the list applies it as a row test.
  return APChequesFilterText(GetVendorID(), PrintedChoice(), PostedChoice(), outstanding);
}

// --- The printout ---------------------------------------------------------------

TrptAPCheques::TrptAPCheques(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(APChequeListTable(database, "tblAPCheq", true)) {
  table_->SetReadOnly(true);
  // The last two figures of a column are its left edge and its width, with a gap of 2 between
  // columns: Date ends at 60 and Cheque no. starts at 62, ends at 127, and Amount starts at 129. A
  // changed width means moving the columns to its right.
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "ChequeDate", 0, 60},
                    {"Cheque no.", "ChequeNo", 62, 65},
                    {"Amount", "ChequeAmount", 129, 80},
                    {"Vendor no.", "VendorNo", 211, 60},
                    {"Name", "VendorName", 273, 180},
                    {"Period", "Periodppyyyy", 455, 50},
                    {"Posted", "Posted", 507, 45},
                    {"Reconciled", "Reconciled", 554, 60}});
  Title = title;
  HasSummary = true;
  // The 129 is the left edge of the Amount column above, so the sum stands under the amounts; move
  // both together.
  AddReportTotals(*this, table_.get(), "Report Total:", 40, 85, {{"ChequeAmount", 129}}, kMoneyFormat);
}

// Runs while the base report still exists; after this body table_ is destroyed first and the
// TReport part last.
TrptAPCheques::~TrptAPCheques() { table_->Close(); }

}  // namespace qv7
