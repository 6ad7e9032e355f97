// The AR payments list frmARPayments ("AR Payments"): every payment, newest
// first, in a read-only grid, its Outstanding view (unreconciled) and its
// filter dialog frmARPaymentsFilter (currency as a row test, customer,
// posted), the sorts, New, Edit, Delete (the payment and its lines in one
// transaction), Find, the Reconciled toggle, Post with the offer of the
// voucher posting (also when the window closes with payments waiting) and
// the printout TrptARPayments; and, for the AR invoices list, the view
// frmARInvoicePayments of the payments on one invoice. One list per open
// company, hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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
class TDataSet;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmARPayment;

// The list's table (closed): "ARPmt.DAT" on "PaymentDateChequeNoDESC" with
// the customer's CustomerNo, CustomerName, Phone and EMail and Periodppyyyy
// ("3/2026"; empty without a period, or "/" when ForReport).
std::unique_ptr<kestro::TKESTROTable> ARPaymentListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, bool forReport);

// The filter text: the parts that apply, in order, joined by " AND ":
// customer (0 for none), Posted (0 Yes, 1 No, 2 All), Outstanding. The
// currency is a row test, never in the text.
std::string ARPaymentsFilterText(std::int32_t customerID, int posted, bool outstanding);

// Inverts the payment's Reconciled mark (posted or not) and flushes; the
// new mark.
bool ToggleARPaymentReconciled(kestro::TKESTRODatabase& database, std::int32_t paymentID);

class TfrmARPayments : public TPaymentList {
public:
  explicit TfrmARPayments(TfrmQV7& main);

  // The payment window on a new payment, or the current one (New on an
  // empty list); shown.
  TfrmARPayment* mnuNewClick();
  TfrmARPayment* mnuEditClick();
  void mnuDeleteClick();
  void mnuCustomerClick() { mnuPartyClick(); }

  kestro::TKESTROTable& tblARPmt() const { return ListTable(); }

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
  TfrmARPayment* OpenEntry(std::int32_t paymentID);
};

// Find Payment over the list's table.
class TfrmARPaymentsFind : public TDocumentFind {
public:
  TfrmARPaymentsFind(TfrmARPayments& list, const kestro::TKESTRODatabase& database);
  QLineEdit* editCustomer() const { return editParty(); }
  QComboBox* cboCustomer() const { return cboParty(); }
  QLineEdit* editCheque() const { return editNumber(); }
};

// The filter dialog "AR Payments Filter": OK sets the list's Filter tick and
// its text (or none, then the Outstanding view); Cancel puts back the
// choices it was shown with; Reset empties them.
class TfrmARPaymentsFilter : public TPaymentsFilter {
public:
  explicit TfrmARPaymentsFilter(TfrmQV7& main);
  std::int32_t GetCustomerID() const { return PartyID(); }
  void SetCustomerID(std::int32_t id) { SetParty(id); }
  // 0 Yes, 1 No, 2 All.
  int PostedChoice() const { return Choice(0); }
  void SetPostedChoice(int posted) { SetChoice(0, posted); }
  std::string FilterText(bool outstanding) const override;
};

// The printout "AR Payments" of the list as it stands (its own table takes
// the list's index, filter text and switch, and its currency row test);
// the summary "Report Total:" with the sum of the amounts, left out without
// payments.
class TrptARPayments : public plat::TReport {
public:
  TrptARPayments(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TrptARPayments() override;
  kestro::TKESTROTable& tblARPmt() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

class TARInvoicePaymentTables;

// The view's data: the lines of the payments (posted or not) on invoice
// ARInvoiceID, read through its index, with their payment's ChequeNo,
// PaymentDate and ChequeAmount, open. Its two tables come from Kept when
// given (re-read, then ranged on the invoice) and go back to it at the end;
// otherwise they are its own.
class TARInvoicePaymentRows {
public:
  TARInvoicePaymentRows(const kestro::TKESTRODatabase& database, std::int32_t arInvoiceID,
                        std::shared_ptr<TARInvoicePaymentTables> kept = {});
  ~TARInvoicePaymentRows();
  TARInvoicePaymentRows(const TARInvoicePaymentRows&) = delete;
  TARInvoicePaymentRows& operator=(const TARInvoicePaymentRows&) = delete;
  plat::TDataSet& Rows() const;

private:
  std::unique_ptr<kestro::TKESTROTable> payments_, lines_;
  std::weak_ptr<TARInvoicePaymentTables> kept_;
};

// The views' tables an invoices list keeps open between its views (opening
// and closing them was nearly all of a view's time): each view borrows a
// pair, as several may be open at once. Closes what it holds when it goes.
class TARInvoicePaymentTables {
public:
  TARInvoicePaymentTables() = default;
  ~TARInvoicePaymentTables();
  TARInvoicePaymentTables(const TARInvoicePaymentTables&) = delete;
  TARInvoicePaymentTables& operator=(const TARInvoicePaymentTables&) = delete;
  // Pairs open and free for the next view.
  std::size_t Free() const { return free_.size(); }

private:
  friend class TARInvoicePaymentRows;
  struct TPair {
    std::unique_ptr<kestro::TKESTROTable> Payments, Lines;
  };
  std::vector<TPair> free_;
};

// The view "Payment(s)" of the payments (posted or not) on one invoice:
// cheque number, date, the payment on the invoice and the cheque's total.
class TfrmARInvoicePayments : public QDialog {
public:
  TfrmARInvoicePayments(const kestro::TKESTRODatabase& database, QWidget* parent, std::int32_t arInvoiceID,
                        const std::string& invoiceNo, std::shared_ptr<TARInvoicePaymentTables> kept = {});
  ~TfrmARInvoicePayments() override;
  plat::TDataSet& qryARInvPmt() const { return rows_->Rows(); }
  plat::TDBGrid* DBGrid1() const { return grid_; }

private:
  std::unique_ptr<TARInvoicePaymentRows> rows_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
};

// The AR invoices list's Payment(s): the view of the invoice under List,
// shown; false (no view) when the invoice has no payments. The views of one
// List share the tables List keeps for them; the invoice number is the
// list's current row's when that row is the invoice.
bool ShowARInvoicePayments(TfrmQV7& main, QWidget* list, std::int32_t arInvoiceID);
// The tables List keeps for its payments views, made with it on first use.
std::shared_ptr<TARInvoicePaymentTables> KeptInvoicePaymentTables(QWidget* list);
// Opens a pair of those tables when List keeps none free, so that its first
// view does not wait for them.
void PrepareARInvoicePayments(TfrmQV7& main, QWidget* list);

}  // namespace qv7
