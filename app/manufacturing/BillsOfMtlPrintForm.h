// The print run frmBillsOfMtlPrint ("Print Bills of Materials"): prints, in
// one run straight to the printer, the bills of the selected orders (every
// unprinted order on order, or the one order the list names by replacing
// the fifth SQL line) with MOrder locked from before printing until the
// marking ends, and marks them printed only after "Did bill(s) of materials
// print OK?" is answered Yes (never for a reprint or a single work sheet).
// No transaction; MOrder is flushed and unlocked at the end. Modal, made for
// one run. GUI thread only.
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

class TfrmBillsOfMtlPrint : public TPrintRunDialog {
public:
  explicit TfrmBillsOfMtlPrint(TfrmQV7& main);

  // The selection's SQL lines; the order list replaces line 4 ("WHERE ...")
  // and sets the caption before the dialog is shown.
  void SetSqlLine(int index, const std::string& line);
  // The run (OK). ModalResult ends at mrOk only when the orders were locked
  // and the question was answered Yes.
  void btnOKClick();

  int SelectedCount() const { return selected_; }
  QLabel* lblMessage() const { return label_; }
  kestro::TKESTROQuery& qryMOrder() const { return *query_; }

  // The printer a run prints on, by the name the printer dialog chose;
  // tests put a stand-in here.
  static std::function<std::unique_ptr<plat::TReportPrinter>(const std::string& printerName)> NewPrinter;

private:
  TfrmQV7& main_;
};

}  // namespace qv7
