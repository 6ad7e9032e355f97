// The AR payment window frmARPayment ("AR Payment"): one customer cheque's
// header (number, date, period, amount, customer, bank) and its application
// to the customer's posted invoices in a grid, one line per invoice with
// its payment, discount and write-off. Lines are stored as they are left
// (ARPmtRecord.h checks them); the header's store runs its checks in order
// and holds the cheque amount to the total of the lines. Cancel puts the
// lines back as they were at the first change, in one transaction. Posted
// payments are read-only. Modeless, one per payment, freed when it closes.
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ledger/DocumentWindow.h"
#include "app/payables/PaymentHeader.h"
#include "app/receivables/ARPmtRecord.h"
#include "platform/data/Variant.h"

class QLabel;
class QLineEdit;
class QMenu;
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

// The grid's columns.
enum TPaymentColumn {
  colPmtInvoice,
  colPmtDate,
  colPmtOwing,
  colPmtPayment,
  colPmtDiscount,
  colPmtWriteOff,
  colPmtAccount,
  colPmtSub1,
  colPmtSub2,
  colPmtSub3,
  colPmtName
};

class TfrmARPayment : public TDocumentWindow {
public:
  explicit TfrmARPayment(TfrmQV7& main);
  ~TfrmARPayment() override;

  // A new payment (its identifier taken from "ARPmtCtl"); raises the
  // engine's error, inserting nothing, when another workstation holds it.
  void NewPayment();
  // Goes to the payment; false when it is not there. An unposted one
  // switches the invoice list's outstanding filter on.
  bool OpenPayment(std::int32_t id);

  bool FormCloseQuery() override;
  // Sets the customer as the customer search's OK does.
  void SetCustomer(std::int32_t customerID);
  // The customer search from the number box, started with Typed (0 for a
  // click or Ctrl+Enter); nothing when posted.
  void editCustomerNoKey(char typed);
  // The pop-up menu's commands on the current line.
  void mnuOutstandingClick();
  void mnuNewClick();
  void mnuDeleteClick();
  void FillLine(TPaymentFill fill);
  // A new line on the invoice, filled as "Pay + discount if eligible" (as
  // the grid's drop-down does when the invoice is chosen).
  void ChooseInvoice(std::int32_t invoiceID);
  // The calendar for the payment date ("Payment Date"; nothing when posted).
  void btnPaymentDateClick();
  // The picker of the current write-off account column (the cell's
  // button, a click, a typed FirstKey); nothing elsewhere or when posted.
  void PickWriteOffAccount(char firstKey);

  // The running total of the Payment column.
  plat::Currency Total() const { return total_; }
  bool Outstanding() const { return outstanding_; }

  kestro::TKESTROTable& tblARPmt() const { return *tblARPmt_; }
  kestro::TKESTROTable& tblARInvPmt() const { return *tblARInvPmt_; }
  kestro::TKESTROTable& tblARInv() const { return *tblARInv_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLineEdit* editCustomerNo() const { return header_.PartyNo; }
  QLabel* lblPosted() const { return header_.Posted; }
  QLabel* lblReconciled() const { return header_.Reconciled; }
  QMenu* PopupMenu() const { return popup_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void UpdateCaption();
  void HeaderIntoEdit();
  void tblARPmtNewRecord();
  void tblARPmtBeforeEdit();
  void tblARPmtBeforePost();
  void CustomerIDValidate();
  void CustomerIDChange();
  void LineChangeStarts(TPaymentLineChange change);
  void ARInvoiceIDValidate(plat::TField& field);
  void ARInvoiceIDChange();
  void WriteOffAmountChange();
  void tblARInvPmtBeforePost();
  void tblARInvPmtAfterPost();
  void tblARInvPmtAfterDelete();
  void tblARInvPmtCalcFields();
  bool InvoiceRow(std::int32_t invoiceID) const;
  std::int32_t CurrencyOfCustomer() const;
  void FocusColumn(int column);
  void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers);
  void Store() override;
  void Abandon() override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblARPmt_, tblARInvPmt_, tblARInv_, tblARInvAll_;
  std::unique_ptr<kestro::TKESTROQuery> qryLastDetailLineNo_;
  std::unique_ptr<plat::TDataSource> dsARPmt_, dsARInvPmt_;
  plat::TDBGrid* grid_ = nullptr;
  TPaymentHeader header_;
  QPushButton* btnCancel_ = nullptr;
  QMenu* popup_ = nullptr;
  plat::Currency total_;
  TPaymentLineTrack lines_;
  bool outstanding_ = true;
  bool savedOnce_ = false;
  TARInvPmtRecords snapshot_;
};

// The payment window on PaymentID, shown (the openers of the ledger's
// inquiries); nothing when it is not there.
void ShowARPayment(TfrmQV7& main, std::int32_t paymentID);

}  // namespace qv7
