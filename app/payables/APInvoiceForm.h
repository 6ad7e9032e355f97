// The AP invoice window frmAPInvoice ("AP Invoice"): one vendor invoice's
// header (vendor, numbers, description, amount, dates, period, discount)
// and its GL distribution in a grid, each line a signed amount on an account
// with up to three subaccounts. Lines are stored as they are left and the
// distribution total kept as they change; the header's store runs its
// checks in order. Cancel puts the lines back as they were at the first
// change, in one transaction. Posted invoices are read-only. Modeless, one
// per invoice, freed when it closes. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "platform/data/Variant.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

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
struct TAPInvCopy;

class TfrmAPInvoice : public TDocumentWindow {
public:
  explicit TfrmAPInvoice(TfrmQV7& main);
  ~TfrmAPInvoice() override;

  // A new invoice (its identifier taken from "APInvCtl"); raises the
  // engine's error, inserting nothing, when another workstation holds it.
  void NewInvoice();
  // Goes to the invoice; false when it is not there.
  bool OpenInvoice(std::int32_t id);
  // A new invoice filled from a copy CopyAPInvoiceLines made: Cancel
  // removes the copied lines.
  void OpenCopy(const TAPInvCopy& copy);

  void SnapshotInvoiceLines();
  bool FormCloseQuery() override;
  // The vendor box: a printable key opens the vendor search with it.
  void editVendorNoKey(char key);
  // Sets the vendor as the vendor search's OK does.
  void SetVendor(std::int32_t vendorID);
  // The vendors list (after the check on "Vendors"), on the invoice's vendor.
  void btnVendorClick();

  plat::Currency DistributionTotal = {};
  std::int32_t NextSeq = 1;
  bool SnapshotTaken() const { return snapshotTaken_; }
  bool SavedOnce() const { return savedOnce_; }
  const TJVDetRecords& LinesSnapshot() const { return snapshot_; }

  kestro::TKESTROTable& tblAPInv() const { return *tblAPInv_; }
  kestro::TKESTROTable& tblAPInvDet() const { return *tblAPInvDet_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLineEdit* editVendorNo() const { return editVendorNo_; }
  plat::TDBLookupComboBox* cboVendor() const { return cboVendor_; }
  QLabel* lblPosted() const { return lblPosted_; }
  plat::TDBEdit* editDiscPC() const { return editDiscPC_; }
  // The read-only boxes' answer to a key: the message of Field's box
  // ("DiscountDate", "DiscountAmount", "PaidAmount", "Owing", "DiscPC").
  void ReadOnlyKey(const std::string& field);
  // Whether the discount percentage may be typed.
  bool DiscPCEditable() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void UpdateCaption();
  void HeaderIntoEdit();
  void tblAPInvBeforeInsert();
  void tblAPInvNewRecord();
  void tblAPInvBeforeEdit();
  void tblAPInvAfterEdit();
  void tblAPInvBeforePost();
  void VendorIDValidate(plat::TField& field);
  void VendorIDChange();
  void InvoiceDateChange();
  void DiscPCChange();
  void InvoiceAmountChange();
  enum class TLineChange { Insert, Edit, Delete };
  void LineChangeStarts(TLineChange change);
  void tblAPInvDetBeforePost();
  void FocusColumn(int column);
  void ShowInList();
  void Store() override;
  void Abandon() override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblAPInv_, tblAPInvDet_;
  std::unique_ptr<kestro::TKESTROQuery> qryLastDetailLineNo_;
  std::unique_ptr<plat::TDataSource> dsAPInv_, dsAPInvDet_;
  plat::TDBGrid* grid_ = nullptr;
  QLineEdit* editVendorNo_ = nullptr;
  plat::TDBLookupComboBox* cboVendor_ = nullptr;
  QToolButton* btnVendor_ = nullptr;
  plat::TDBEdit *editInvoiceNo_ = nullptr, *editInvoiceAmount_ = nullptr, *editGLPeriod_ = nullptr,
                *editDiscPC_ = nullptr;
  QLabel* lblPosted_ = nullptr;
  QLabel* lblAddress_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  plat::Currency oldLineAmount_;
  bool savedOnce_ = false;
  bool snapshotTaken_ = false;
  bool copied_ = false;
  bool restoring_ = false;
  TJVDetRecords snapshot_;
};

// Opens the entry window of a copy of invoice SourceID: the lines copied
// in one transaction (CopyAPInvoiceLines), the new invoice filled from the
// source and shown as "New (copied) Invoice". Raises what the copy raises
// (no window then).
TfrmAPInvoice* ShowCopiedAPInvoice(TfrmQV7& main, std::int32_t sourceID);

}  // namespace qv7
