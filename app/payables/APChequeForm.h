// The AP cheque window frmAPCheque ("AP Cheque"): one cheque's header
// (number, date, period, void, vendor, bank) and the vendor's invoices it
// pays in a grid, one line per invoice. Lines are stored as they are left
// and the cheque amount follows them; the header's store runs its checks in
// order. Cancel puts the lines back as they were at the first change, in
// one transaction. Posted cheques are read-only. Modeless, one per cheque,
// freed when it closes. GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/ledger/DocumentWindow.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/PaymentHeader.h"
#include "platform/data/Variant.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestro {
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

inline constexpr const char* kAmountReadOnly =
    "Cheque Amount is read-only...\r\rThe cheque amount is calculated based on the invoice payment amounts.";

class TfrmAPCheque : public TDocumentWindow {
public:
  explicit TfrmAPCheque(TfrmQV7& main);
  ~TfrmAPCheque() override;

  // A new cheque (its identifier taken from "APChqCtl"); raises the
  // engine's error, inserting nothing, when another workstation holds it.
  void NewCheque();
  // Goes to the cheque; false when it is not there.
  bool OpenCheque(std::int32_t id);

  void SnapshotChequeLines();
  bool FormCloseQuery() override;
  // The vendor box: a printable key opens the vendor search with it.
  void editVendorNoKey(char key);
  // Sets the vendor as the vendor search's OK does.
  void SetVendor(std::int32_t vendorID);
  // Void ticked or unticked by the user.
  void chkVoidClick(bool checked);
  // A new line on the invoice with its proposed payment, stored (as the
  // grid does when the invoice is chosen and the line left).
  void AddLine(std::int32_t invoiceID);
  // The calendar for the cheque date ("Cheque Date"; nothing when posted).
  void btnChequeDateClick();

  bool SnapshotTaken() const { return lines_.SnapshotTaken; }
  bool SavedOnce() const { return savedOnce_; }

  kestro::TKESTROTable& tblAPCheq() const { return *tblAPCheq_; }
  kestro::TKESTROTable& tblAPInvChq() const { return *tblAPInvChq_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLineEdit* editVendorNo() const { return editVendorNo_; }
  QLabel* lblPosted() const { return lblPosted_; }
  QCheckBox* chkVoid() const { return chkVoid_; }
  plat::TDBEdit* editChequeAmount() const { return editChequeAmount_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void UpdateCaption();
  void HeaderIntoEdit();
  void tblAPCheqNewRecord();
  void tblAPCheqBeforeEdit();
  void tblAPCheqBeforePost();
  void VendorIDValidate(plat::TField& field);
  void VendorIDChange();
  void LineChangeStarts(TPaymentLineChange change);
  void APInvoiceIDValidate(plat::TField& field);
  void APInvoiceIDChange();
  void tblAPInvChqBeforePost();
  void tblAPInvChqAfterPost();
  void tblAPInvChqAfterDelete();
  void LoadLineList();
  bool InvoiceRow(std::int32_t invoiceID) const;
  void FocusColumn(int column);
  void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers);
  void Store() override;
  void Abandon() override;

  TfrmQV7& main_;
  TPaymentHeader header_;
  std::unique_ptr<kestro::TKESTROTable> tblAPCheq_, tblAPInvChq_, tblAPInv_, tblAPInvAll_;
  std::unique_ptr<kestro::TKESTROQuery> qryLastDetailLineNo_;
  std::unique_ptr<plat::TDataSource> dsAPCheq_, dsAPInvChq_, dsAPInv_;
  plat::TDBGrid* grid_ = nullptr;
  QLineEdit* editVendorNo_ = nullptr;
  plat::TDBEdit *editChequeNo_ = nullptr, *editChequeDate_ = nullptr, *editGLPeriod_ = nullptr,
                *editChequeAmount_ = nullptr;
  plat::TDBLookupComboBox* cboBank_ = nullptr;
  QCheckBox* chkVoid_ = nullptr;
  QLabel *lblPosted_ = nullptr, *lblReconciled_ = nullptr, *lblAddress_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  TPaymentLineTrack lines_;
  bool savedOnce_ = false;
  TAPInvChqRecords snapshot_;
};

}  // namespace qv7
