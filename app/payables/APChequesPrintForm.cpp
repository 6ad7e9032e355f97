/*
 * Prints a bank's unnumbered cheques and numbers them on the way, keeping the numbers only if the
 * user confirms the printout. The chosen bank feeds a query whose count is shown; OK asks for the
 * first number and the printer, then locks the cheque table and opens a transaction. The report
 * gets this dialog as its TChequeNumbering, so its numbers arrive in WriteChequeNo, which writes
 * through tblAPCheq_. That pointer is set only while the report is laid out and printed.
 */
#include "app/payables/APChequesPrintForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/APChequesPost.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/NumberText.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// The first two literals have no comma between them and join into one line of SQL. The inner join
// leaves out a cheque whose vendor row is missing, so it is neither counted nor printed.
const std::vector<std::string>& ChequePrintSQL() {
  static const std::vector<std::string> sql = {
      "SELECT C.*, V.VendorNo, V.VendorName, V.AddressLine1, V.AddressLine2, V.City, V.StateProv, V.ZipCode, "
      "V.Country, V.CurrencyID FROM APCheq C ",
      "INNER JOIN Vendor V ON C.VendorID = V.VendorID", "WHERE (C.ChequeNo IS NULL) AND (BankID=:SelectedBankID)",
      "ORDER BY V.VendorName, V.VendorNo"};
  return sql;
}

TfrmAPChequesPrint::TfrmAPChequesPrint(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmAPChequesPrint"));
  setWindowTitle(QStringLiteral("Print AP Cheques"));
  NewPrinter = [](const std::string& name) { return plat::CreateSystemPrinter(name); };
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  cboBank_ = new QComboBox(this);
  cboBank_->setObjectName(QStringLiteral("cboBank"));
  form->addRow(QStringLiteral("Bank:"), cboBank_);
  layout->addLayout(form);
  lblRecordCount_ = new QLabel(QStringLiteral("0 cheque(s) to be printed"), this);
  lblRecordCount_->setObjectName(QStringLiteral("lblRecordCount"));
  layout->addWidget(lblRecordCount_);
  progress_ = new QProgressBar(this);
  progress_->hide();
  layout->addWidget(progress_);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
  qryAPCheq_ = std::make_unique<kestro::TKESTROQuery>();
  qryAPCheq_->SetSessionName(main_.Database().SessionName());
  qryAPCheq_->SetDatabaseName(main_.Database().DatabaseName());
  qryAPCheq_->SetSQL(ChequePrintSQL());
  // Has to run before OpenQuery, which takes its parameter from the selected bank. The activated
  // signal fires on a user's choice only, not on setCurrentIndex, hence the explicit OpenQuery at
  // the end.
  FillBankCombo();
  connect(cboBank_, &QComboBox::activated, this, [this] { plat::Guard([&] { cboBankClick(); }); });
  OpenQuery();
}

TfrmAPChequesPrint::~TfrmAPChequesPrint() = default;

// bankIDs_ runs parallel to the combo rows: entry i of one belongs to row i of the other. The
// combo must therefore not be sorted or filled separately; the BankName1 index supplies the order.
void TfrmAPChequesPrint::FillBankCombo() {
  cboBank_->clear();
  bankIDs_.clear();
  auto banks = LedgerTable(main_.Database(), "tblPrintBank", "Bank.DAT");
  banks->SetReadOnly(true);
  banks->SetIndexName("BankName1");
  banks->Open();
  for (banks->First(); !banks->Eof(); banks->Next()) {
    cboBank_->addItem(plat::ToQString(banks->FieldByName("BankName")->AsString()));
    bankIDs_.push_back(banks->FieldByName("BankID")->AsInteger());
  }
  banks->Close();
  if (bankIDs_.empty())
    return;
  const std::int32_t currency = main_.tblCompany->FieldByName("DefaultCurrencyID")->AsInteger();
  int index = 0;
  if (currency >= 1) {
    const std::int32_t bank = BankOfCurrency(main_.Database(), currency);
    // With bank IDs 7, 3, 9 and bank 3 the index becomes 1. A bank of 0, or one not in the list,
    // leaves the first entry chosen.
    for (std::size_t i = 0; i < bankIDs_.size(); ++i)
      if (bankIDs_[i] == bank && bank != 0)
        index = static_cast<int>(i);
  }
  cboBank_->setCurrentIndex(index);
}

// Returns 0 when no entry is selected, as with an empty bank table; the query then looks for
// cheques with BankID 0.
std::int32_t TfrmAPChequesPrint::SelectedBankID() const {
  const int index = cboBank_->currentIndex();
  return index < 0 || index >= static_cast<int>(bankIDs_.size()) ? 0 : bankIDs_[static_cast<std::size_t>(index)];
}

// The query is closed first so that reopening runs it with the new bank. count_ is also what
// btnOKClick tests and what sizes the progress bar.
void TfrmAPChequesPrint::OpenQuery() {
  qryAPCheq_->Close();
  qryAPCheq_->Params().ParamByName("SelectedBankID").SetAsInteger(SelectedBankID());
  qryAPCheq_->Open();
  count_ = qryAPCheq_->RecordCount();
  lblRecordCount_->setText(plat::ToQString(std::to_string(count_) + " cheque(s) to be printed"));
}

void TfrmAPChequesPrint::cboBankClick() {
  plat::TCursorGuard hourglass;
  OpenQuery();
}

// Works only during a print run, when tblAPCheq_ is set. The error raised otherwise, or for a
// missing cheque, ends the layout and with it the whole run's numbering.
void TfrmAPChequesPrint::WriteChequeNo(std::int32_t chequeID, std::int32_t number) {
  if (!tblAPCheq_ || !tblAPCheq_->Locate("ChequeID", plat::Variant(chequeID), {}))
    plat::DatabaseError("Cheque not found");
  tblAPCheq_->Edit();
  tblAPCheq_->FieldByName("ChequeNo")->SetAsInteger(number);
  tblAPCheq_->Post();
}

void TfrmAPChequesPrint::btnOKClick() {
  if (count_ == 0) {
    reject();
    return;
  }
  // The dialog is closed before the refusal travels on. The errors for a bad number further down
  // leave it open, so the user can try again.
  try {
    RefuseWhileWindowOpen("frmAPCheque", kAPChequeCaption);
  } catch (...) {
    reject();
    throw;
  }
  std::string typed;
  if (!plat::InputQuery(plat::ApplicationTitle(), "Please enter the number of the first cheque...", typed))
    return;
  const std::int32_t first = kestro::StrToInt(typed);  // its conversion error
  // Zero is accepted as a first number; only negative ones are refused.
  if (first < 0)
    throw plat::Exception("'" + typed + "'" + " is not a valid cheque no");
  SetNextChequeNo(first);
  plat::TPrintDialogRequest request;
  request.AllowPageRange = false;
  request.Copies = 1;
  request.Collate = false;
  if (!plat::Messages().PrintDialog(request))
    return;
  // Only a notice: printing goes on, and the options below ask for one copy whatever was chosen.
  if (request.Copies > 1)
    plat::MessageDlg("Multiple copies is not supported for printing cheques", plat::mtInformation, plat::mbOK);

  // Opened after the questions for number and printer, so the cheque table is not locked while the
  // user answers them. The lock does last through the question whether the cheques printed.
  TPostingRun run(main_.Database());
  kestro::TKESTROTable& cheques = run.OpenLocked("tblAPCheq", "APCheq.DAT", kLockChequesQuestion);
  kestro::TKESTROTable& invoices = run.Open("tblAPInv", "APInv.DAT");
  kestro::TKESTROTable& lines = run.Open("tblAPInvChq", "APInvChq.DAT");
  lines.SetIndexName("ChequeIDSeq");
  kestro::TKESTROTable& currencies = run.Open("tblCurrency", "Currency.DAT");
  bool printed = false;
  {
    // This inner block makes sure the numbering transaction has ended, committed or rolled back,
    // before run.Finish() is called.
    plat::TCursorGuard hourglass;
    progress_->setMaximum(count_);
    progress_->setValue(0);
    // The numbers stay only when the user says the cheques printed: until
    // then they are one transaction, which a failure or "No" rolls back.
    kestro::TTransaction numbering(main_.Database(), {"APCheq"});
    tblAPCheq_ = &cheques;
    try {
      // Run again under the lock, because cheques may have been added, numbered or deleted
      // elsewhere since the count was taken.
      qryAPCheq_->Close();
      qryAPCheq_->Open();
      TrptAPCheque report(*qryAPCheq_, lines, invoices, currencies, *this);
      plat::TQtTextMetrics metrics;
      // Layout is where the cheques get their numbers, so it has to be complete before any page
      // goes to the printer.
      report.Layout(metrics);
      // Copied before printing, so LastPages has the pages even when the printer fails.
      lastPages_ = report.Model();
      std::unique_ptr<plat::TReportPrinter> printer = NewPrinter(request.PrinterName);
      plat::TPrintOptions options;
      options.Copies = 1;
      options.PrinterName = request.PrinterName;
      PrintPages(report.Model(), report.Title, *printer, options);
      lblRecordCount_->clear();
    } catch (...) {
      tblAPCheq_ = nullptr;
      // An error between Edit and Post leaves the row in edit state; that edit is dropped before
      // the rollback.
      if (cheques.State() != plat::dsBrowse)
        cheques.Cancel();
      plat::ShowException(std::current_exception());
      reject();
      // Leaving here destroys numbering without a commit, which takes the numbers back, and after
      // it the run.
      return;
    }
    tblAPCheq_ = nullptr;
    if (plat::MessageDlg("Did cheque(s) print OK?", plat::mtConfirmation, plat::mbYesNo) == plat::mrYes) {
      numbering.Commit();
      printed = true;
    } else {
      lblRecordCount_->setText(QStringLiteral("Resetting cheque(s)"));
      progress_->show();
    }
  }
  run.Finish();
  if (printed)
    accept();
  else
    reject();
}

}  // namespace qv7
