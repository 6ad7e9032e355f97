/*
 * Runs one print job over the invoices its query selects: it locks them, prints the report, asks
 * whether the paper came out, and then marks each row printed. All of this happens in btnOKClick,
 * which also settles the lock, the result and the closing of its own invoice table on the ways
 * out. PrintARInvoices is the way in; it narrows the query and sets the window title before the
 * dialog runs, and that title later decides whether any row is marked.
 */
#include "app/receivables/ARInvoicesPrintForm.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/PostingRun.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/receivables/ARInvoiceReport.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::function<std::unique_ptr<plat::TReportPrinter>(const std::string&)> TfrmARInvoicesPrint::NewPrinter;

TfrmARInvoicesPrint::TfrmARInvoicesPrint(TfrmQV7& main)
    : TPrintRunDialog(main.Database(), ARInvoicesPrintSelection(), QStringLiteral(" invoice(s) to be printed")),
      main_(main) {
  setObjectName(QStringLiteral("frmARInvoicesPrint"));
  setWindowTitle(QStringLiteral("Print AR Invoices"));
  if (dmLookUps)
    for (kestro::TKESTROTable* lookUp : {dmLookUps->tblItem, dmLookUps->tblLogo})
      OpenIfClosed(*lookUp);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(QStringLiteral("0 invoice(s) to be printed"), this);
  label_->setObjectName(QStringLiteral("lblRecordCount"));
  layout->addWidget(label_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  layout->addWidget(progress_);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, [this] { Finish(plat::mrCancel); });
}

// Replaces one element of the query's SQL lines and hands the whole list back. The index must
// match the line order of ARInvoicesPrintSelection; at() throws if there is no such line.
void TfrmARInvoicesPrint::SetWhereLine(const std::string& line) {
  std::vector<std::string> sql = query_->SQL();
  sql.at(kARInvoicesPrintWhereLine) = line;
  query_->SetSQL(sql);
}

void TfrmARInvoicesPrint::btnOKClick() {
  if (!StartRun())
    return;
  // If an open invoice window stops the run, the dialog is closed with Cancel before the error
  // goes on to the Guard around the button's click.
  try {
    RefuseWhileWindowOpen("frmARInvoice", kARInvoiceCaption);
  } catch (...) {
    Finish(plat::mrCancel);
    throw;
  }
  // A company setting below 1 still prints: 0 becomes one copy, 3 stays three.
  const int copies = main_.tblCompany->FieldByName("ARInvoiceCopies")->AsInteger();
  plat::TPrintOptions options;
  if (!ChooseRunPrinter(options, copies >= 1 ? copies : 1, true))
    return;

  auto invoices = LedgerTable(main_.Database(), "tblARInv", "ARInv.DAT");
  AddSchemaFields(*invoices, "ARInv", "ARInvoiceID;InvoiceNo;Printed");
  invoices->Open();
  // This flag picks the kind of lock here and the matching way to let it go in release, so both
  // must keep reading the same value.
  const bool single = selected_ < 2;
  // Two or more invoices are held by a table lock, one by its row's edit;
  // either is taken once, the error offering Cancel only.
  try {
    if (single) {
      // Edit acts on the table's current row, so the table is first moved to the one invoice the
      // query holds. A row that is gone ends the run before anything prints.
      query_->First();
      if (!invoices->Locate("ARInvoiceID", query_->FieldByName("ARInvoiceID")->AsVariant(), {}))
        throw plat::Exception("Invoice " + query_->FieldByName("InvoiceNo")->AsString() +
                              " has been deleted by another user.");
      try {
        invoices->Edit();
      } catch (const plat::Exception&) {
        plat::MessageDlg("Unable to lock Invoice... this invoice is being updated by another job.", plat::mtError,
                         plat::mbCancel);
        plat::Abort();
      }
    } else {
      try {
        invoices->LockTable();
      } catch (const plat::Exception&) {
        plat::MessageDlg("Unable to lock Invoices table... this table is being updated by another job.",
                         plat::mtError, plat::mbCancel);
        plat::Abort();
      }
    }
  } catch (...) {
    invoices->Close();
    Finish(plat::mrCancel);
    throw;
  }
  // The flag makes release take effect once. It drops before the unlocking call, so the catch
  // block further down can call release again after a normal one without cancelling or unlocking
  // twice.
  bool locked = true;
  const auto release = [&] {
    if (!locked)
      return;
    locked = false;
    if (single)
      invoices->Cancel();
    else
      invoices->UnlockTable();
  };
  // The result starts as OK and is turned back to Cancel by a reprint, by an answer other than
  // Yes, or by an exception.
  ModalResult = plat::mrOk;
  try {
    {
      plat::TCursorGuard hourglass;
      // A session without strict change detection has these two look-ups read again before the
      // report is made.
      if (!main_.Session().StrictChangeDetection()) {
        if (dmLookUps)
          for (kestro::TKESTROTable* lookUp : {dmLookUps->tblItem, dmLookUps->tblLogo})
            lookUp->Refresh();
      }
      progress_->setRange(0, selected_);
      progress_->setValue(0);
      TrptARInvoice report(main_.Database(), *query_, *main_.tblCompany, ScreenScale);
      PrintRunReport(report, options, NewPrinter);
    }
    // A reprint is recognised only by the first word of the window title. Changing that caption in
    // PrintARInvoices without changing this test would send reprints on to the question and the
    // marking.
    if (windowTitle().startsWith(QStringLiteral("Reprint"))) {
      ModalResult = plat::mrCancel;
      release();
    } else {
      label_->setText(QString::number(selected_) + QStringLiteral(" invoice(s) to be updated"));
      // The lock goes before the question, so it is not held while the user checks the paper.
      // Other users can therefore change or delete these invoices before the answer, which is why
      // the table is refreshed and each row is located again below.
      release();
      if (plat::MessageDlg("Did invoice(s) print OK?", plat::mtConfirmation, plat::mbYesNo) != plat::mrYes) {
        ModalResult = plat::mrCancel;
      } else {
        label_->setText(QStringLiteral("Updating invoice(s)"));
        progress_->setValue(0);
        invoices->Refresh();
        for (query_->First(); !query_->Eof(); query_->Next()) {
          const std::string number = query_->FieldByName("InvoiceNo")->AsString();
          if (!invoices->Locate("ARInvoiceID", query_->FieldByName("ARInvoiceID")->AsVariant(), {})) {
            plat::MessageDlg("Invoice " + number + " was not updated (to printed) because it has been deleted by another user.",
                             plat::mtInformation, plat::mbOK);
          } else {
            try {
              invoices->Edit();
              invoices->FieldByName("Printed")->SetAsBoolean(true);
              invoices->Post();
            } catch (const plat::Exception&) {
              // Edit itself may be what failed, and then there is no open edit to cancel.
              if (InEdit(*invoices))
                invoices->Cancel();
              plat::MessageDlg("Invoice " + number +
                                   " was not updated (to printed).\rProbably because it was being updated by another "
                                   "user.\r\rPlease reprint this invoice if necessary or check the printed checkbox "
                                   "on the invoice.",
                               plat::mtInformation, plat::mbOK);
            }
          }
          // The bar steps for rows that could not be marked too, so a run of 3 invoices ends at 3
          // whatever happened to each.
          progress_->setValue(progress_->value() + 1);
        }
      }
    }
  } catch (...) {
    // Rows already posted as printed are not undone here. The lock is released if it is still
    // held, the table is flushed and closed, and the caller sees Cancel along with the error.
    release();
    invoices->FlushBuffers();
    invoices->Close();
    Finish(plat::mrCancel);
    throw;
  }
  invoices->FlushBuffers();
  invoices->Close();
  Finish(ModalResult);
}

// With ID 0 the query and title stay as the constructor left them. With ID 42, number 1007 and
// printed true, the line becomes "WHERE I.ARInvoiceID = 42" and the title "Reprint AR Invoice
// 1007", so the run prints but marks nothing and this returns false.
bool PrintARInvoices(TfrmQV7& main, QWidget* owner, std::int32_t id, const std::string& number, bool printed) {
  CheckPrinter(main);
  TfrmARInvoicesPrint dialog(main);
  if (id != 0) {
    dialog.SetWhereLine("WHERE I.ARInvoiceID = " + std::to_string(id));
    dialog.setWindowTitle(plat::ToQString((printed ? "Reprint AR Invoice " : "Print AR Invoice ") + number));
  }
  if (owner)
    CentreOn(&dialog, owner);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace qv7
