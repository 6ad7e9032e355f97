// The print run frmBillsOfMtlPrint ("Print Bills of Materials"): prints, in
// one run straight to the printer, the bills of the selected orders (every
// unprinted order on order, or the one order the list names by replacing
// the fifth SQL line) with MOrder locked from before printing until the
// marking ends, and marks them printed only after "Did bill(s) of materials
// print OK?" is answered Yes (never for a reprint or a single work sheet).
// No transaction; MOrder is flushed and unlocked at the end. Modal, made for
// one run. GUI thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Messages.h"

class QLabel;
class QProgressBar;

namespace kestro {
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TReportPrinter;
}

namespace qv7 {

class TfrmQV7;

class TfrmBillsOfMtlPrint : public QDialog {
public:
  explicit TfrmBillsOfMtlPrint(TfrmQV7& main);
  ~TfrmBillsOfMtlPrint() override;

  // The selection's SQL lines; the order list replaces line 4 ("WHERE ...")
  // and sets the caption before the dialog is shown.
  void SetSqlLine(int index, const std::string& line);
  // Opens the selection and shows its count in the label.
  void FormShow();
  // The run (OK). ModalResult ends at mrOk only when the orders were locked
  // and the question was answered Yes.
  void btnOKClick();

  int SelectedCount() const { return selected_; }
  plat::TModalResult ModalResult = plat::mrCancel;
  QLabel* lblMessage() const { return lblMessage_; }
  kestro::TKESTROQuery& qryMOrder() const { return *query_; }

  // The printer a run prints on, by the name the printer dialog chose;
  // tests put a stand-in here.
  static std::function<std::unique_ptr<plat::TReportPrinter>(const std::string& printerName)> NewPrinter;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Finish(plat::TModalResult result);

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  QLabel* lblMessage_ = nullptr;
  QProgressBar* progress_ = nullptr;
  int selected_ = 0;
};

// The conflicting-program check of the manufacturing runs: raises "A
// conflicting program is running...\rPlease close 'Kind' form" while a
// window of Kind is open ("Manufacturing Order").
void CheckNoEntryWindow(const char* kind);

}  // namespace qv7
