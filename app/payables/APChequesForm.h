// The AP cheques list frmAPCheques ("AP Cheques"): every cheque, newest
// first, in a read-only grid ("Not Printed " for a cheque without number),
// its Outstanding view (unreconciled) and its filter dialog
// frmAPChequesFilter (currency as a row test, vendor, printed, posted), the
// sorts, New (the cheque run's dialog, or a single cheque), Edit, Delete
// (the cheque and its lines in one transaction), Find, the Reconciled
// toggle, Post with the offer of the voucher posting (also when the window
// closes with printed cheques waiting), Print Cheques and the printout
// TrptAPCheques. One per open company, hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/payables/APFindForm.h"
#include "app/payables/PaymentList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;
class QRadioButton;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmAPCheque;
class TfrmAPChequeNew;

// The list's table (closed): "APCheq.DAT" on "ChequeDateChequeNoDESC" with
// the vendor's VendorNo, VendorName, Phone and EMail, the number shown as
// "Not Printed " while it is Null, and Periodppyyyy ("3/2026"; for a cheque
// without period empty, or "/" when ForReport).
std::unique_ptr<kestro::TKESTROTable> APChequeListTable(const kestro::TKESTRODatabase& database,
                                                        const std::string& component, bool forReport);

// The filter text: the parts that apply, in order, joined by " AND ":
// vendor (0 for none), Printed and Posted (0 Yes, 1 No, 2 All),
// Outstanding. The currency is a row test, never in the text.
std::string APChequesFilterText(std::int32_t vendorID, int printed, int posted, bool outstanding);
// "AP Cheques (Outstanding, Filtered)" and so on.
std::string APChequesCaption(bool outstanding, bool filtered);

class TfrmAPCheques : public TPaymentList {
public:
  explicit TfrmAPCheques(TfrmQV7& main);

  // New: the cheque run's dialog (kept), then a single cheque's window or
  // the first row after a run. The window opened, or null.
  TfrmAPCheque* mnuNewClick();
  TfrmAPCheque* mnuEditClick();
  void mnuDeleteClick();
  void mnuPrintChequesClick();
  void mnuVendorClick() { mnuPartyClick(); }

  kestro::TKESTROTable& tblAPCheq() const { return ListTable(); }

protected:
  void NewClick() override { mnuNewClick(); }
  void EditClick() override { mnuEditClick(); }
  void DeleteClick() override { mnuDeleteClick(); }
  bool PostAndOffer(bool showEmpty) override;
  void ToggleReconciledRow(std::int32_t id) override;
  std::pair<std::unique_ptr<plat::TReport>, kestro::TKESTROTable*> MakeReport(const std::string& title) override;
  QDialog* FindDialog() override;
  void OpenParty(std::int32_t id) override;

private:
  TfrmAPCheque* OpenEntry(std::int32_t chequeID);

  TfrmAPChequeNew* chequeNew_ = nullptr;
};

// Find Cheque over the list's table.
class TfrmAPChequesFind : public TVendorNamedFind<TDocumentFind> {
public:
  TfrmAPChequesFind(TfrmAPCheques& list, const kestro::TKESTRODatabase& database);
  QLineEdit* editCheque() const { return editNumber(); }
};

// The filter dialog "AP Cheques Filter": OK sets the list's Filter tick and
// its text (or none, then the Outstanding view); Cancel puts back the
// choices it was shown with; Reset empties them.
class TfrmAPChequesFilter : public TPaymentsFilter {
public:
  explicit TfrmAPChequesFilter(TfrmQV7& main);
  std::int32_t GetVendorID() const { return PartyID(); }
  void SetVendorID(std::int32_t id) { SetParty(id); }
  // 0 Yes, 1 No, 2 All.
  int PrintedChoice() const { return Choice(0); }
  int PostedChoice() const { return Choice(1); }
  void SetChoices(int printed, int posted) {
    SetChoice(0, printed);
    SetChoice(1, posted);
  }
  std::string FilterText(bool outstanding) const override;
};

// The printout "AP Cheques" of the list as it stands (its own table takes
// the list's index, filter text and switch); the summary "Report Total:"
// with the sum of the amounts, left out without cheques.
class TrptAPCheques : public plat::TReport {
public:
  TrptAPCheques(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TrptAPCheques() override;
  kestro::TKESTROTable& tblAPCheq() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
