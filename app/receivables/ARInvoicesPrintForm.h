// The print run frmARInvoicesPrint ("Print AR Invoices"): prints, in one
// run straight to the printer, the selected invoices (every unprinted one,
// or the one the list names by replacing the WHERE line) in the copies the
// company sets up, with the invoices locked while they print (the one
// invoice's row, or ARInv whole for two or more; a failed lock ends the run
// with an error offering Cancel only), and marks them printed only after
// "Did invoice(s) print OK?" is answered Yes (never for a reprint). Marking
// is row by row: a row that cannot be marked is named and the others still
// are. Modal, made for one run. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/ledger/PrintRunDialog.h"

namespace plat {
class TReportPrinter;
}

namespace qv7 {

class TfrmQV7;

class TfrmARInvoicesPrint : public TPrintRunDialog {
public:
  explicit TfrmARInvoicesPrint(TfrmQV7& main);

  // The selection's WHERE line; the list replaces it to print one invoice
  // and sets the caption ("Print AR Invoice " or "Reprint AR Invoice " +
  // number) before the dialog is shown.
  void SetWhereLine(const std::string& line);
  // The run (OK). ModalResult ends at mrOk only after a run answered Yes.
  void btnOKClick();

  int InvoicesToPrint() const { return selected_; }
  QLabel* lblRecordCount() const { return label_; }
  kestro::TKESTROQuery& qryARInv() const { return *query_; }

  // The printer a run prints on, by the name the print dialog chose; tests
  // put a stand-in here.
  static std::function<std::unique_ptr<plat::TReportPrinter>(const std::string& printerName)> NewPrinter;

private:
  TfrmQV7& main_;
};

// The list's printing of invoices: the printer check, then the run over
// every unprinted invoice (ID 0) or over the one invoice ID (numbered
// Number, Printed as it stands). True when the run marked its invoices.
bool PrintARInvoices(TfrmQV7& main, QWidget* owner, std::int32_t id = 0, const std::string& number = {},
                     bool printed = false);

}  // namespace qv7
