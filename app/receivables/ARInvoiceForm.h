// The AR invoice window frmARInvoice ("AR Invoice"): one customer invoice's
// header (customer, ship-to, dates, period, warehouse, terms and the taxes
// taken from the customer) and its item lines in a grid. Each line is
// stored as it is left, and the header's buckets, taxes and amount follow
// it at once through the record's rules (ARInvRecord.h); a line that would
// bring a fourth tax letter is refused before it is stored. OK stores the
// header; Cancel puts the lines back as they were at the first change, in
// one transaction. Posted invoices and invoices made by shipments are
// read-only. Modeless, one per invoice, freed when it closes. GUI thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ledger/DocumentWindow.h"
#include "app/receivables/ARInvRecord.h"

class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;

namespace kestro {
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBEdit;
class TDBGrid;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

inline constexpr const char* kARInvoiceCaption = "AR Invoice";

class TfrmARInvoice : public TDocumentWindow {
public:
  explicit TfrmARInvoice(TfrmQV7& main);
  ~TfrmARInvoice() override;

  // A new invoice, numbered from "ARInvCtl"; raises the engine's error,
  // inserting nothing, when another workstation holds the table.
  void NewInvoice();
  // Goes to the invoice and loads its taxes (ShowInvoiceTaxes); false when
  // it is not there.
  bool OpenInvoice(std::int32_t id);
  // Loads CachedTax1 and CachedTax2 from the header's buckets and rebuilds
  // lblTaxes. Every opener of a stored invoice calls it before the user
  // edits.
  void ShowInvoiceTaxes();
  void SaveDetailSnapshot();
  // The grid's pop-up (also Ctrl+Ins and Ctrl+Del): a new line at the
  // "Quantity" column; the current stored line deleted.
  void PopupNewClick();
  void PopupDeleteClick();
  QMenu* PopupMenu1() const { return popup_; }
  // A copy's lines are the new invoice's own: Cancel takes them all away.
  void MarkSnapshotTaken() { snapshotTaken_ = true; }

  bool FormCloseQuery() override;
  void btnCustomerClick();
  void btnShiptoClick();
  void btnInvoiceDateClick();
  // The customer box: a printable key opens the customer search with it.
  void editCustomerNoKey(char key);
  // Sets the customer as the customer search's OK does.
  void SetCustomer(std::int32_t customerID);
  // Opens the item search for the current line from the selected column
  // ("Item" by number, "Description" by description); FirstKey 0 for none.
  void PickLineItem(char firstKey);
  // Sets the current line's item as the item search's OK does.
  void SetLineItem(std::int32_t itemID);
  // The read-only boxes' answer to a key: the message of Field's box
  // ("InvoiceAmount", "PaidAmount", "Owing").
  void ReadOnlyKey(const std::string& field);

  // The line check of a store (an item is required and must exist); a copy
  // switches it off while it fills the lines. The tax letters are checked
  // regardless.
  bool LineCheck = true;
  std::int32_t NextLineSeq = 1;
  TARTaxes CachedTaxes;
  bool SnapshotTaken() const { return snapshotTaken_; }
  bool InvoiceSaved() const { return invoiceSaved_; }
  const TARInvDetRecords& DetailSnapshot() const { return snapshot_; }

  kestro::TKESTROTable& tblARInv() const { return *tblARInv_; }
  kestro::TKESTROTable& tblARInvDet() const { return *tblARInvDet_; }
  kestro::TKESTROTable& tblShipto() const { return *tblShipto_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLineEdit* editCustomerNo() const { return editCustomerNo_; }
  plat::TDBEdit* editInvoiceDate() const { return editInvoiceDate_; }
  QLabel* lblTaxes() const { return lblTaxes_; }
  QLabel* lblPosted() const { return lblPosted_; }
  QLabel* txtTerms() const { return txtTerms_; }
  QLabel* lblShiptoSame() const { return lblShiptoSame_; }

  // The grid's columns.
  enum { colQuantity, colItem, colDescription, colUnitPrice, colAmount, colOverride };

protected:
  // The first show fits the grid to five lines; that size is remembered.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void UpdateHeaderView();
  void HeaderIntoEdit();
  void tblARInvBeforeInsert();
  void tblARInvNewRecord();
  void tblARInvBeforeEdit();
  void tblARInvBeforePost();
  void tblARInvCustomerIDValidate(plat::TField& field);
  void tblARInvCustomerIDChange();
  void TaxIDChange(int tax);
  enum class TLineStart { Insert, Edit, Delete };
  void LineChangeStarts(TLineStart start);
  TARLineChange PendingLineChange() const;
  void tblARInvDetBeforePost();
  void tblARInvDetAfterPost();
  void tblARInvDetAfterDelete();
  void tblARInvDetItemIDValidate(plat::TField& field);
  void tblARInvDetItemIDChange();
  void RebuildTaxesLabel();
  void FilterShiptos(const plat::Variant& customerID);
  void FocusColumn(int column);
  void GridKeyDown(int& key, Qt::KeyboardModifiers modifiers);
  void Store() override;
  void Abandon() override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblARInv_, tblARInvDet_, tblShipto_;
  std::unique_ptr<kestro::TKESTROQuery> qryLastDetailLineNo_;
  std::unique_ptr<plat::TDataSource> dsARInv_, dsARInvDet_, dsShipto_;
  plat::TDBGrid* grid_ = nullptr;
  QLineEdit* editCustomerNo_ = nullptr;
  plat::TDBEdit *editInvoiceNo_ = nullptr, *editGLPeriod_ = nullptr, *editInvoiceDate_ = nullptr;
  QWidget *cboShipto_ = nullptr, *cboWarehouse_ = nullptr;
  QLabel *lblPosted_ = nullptr, *lblTaxes_ = nullptr, *txtAddress_ = nullptr, *txtShipToAddress_ = nullptr,
         *lblShiptoSame_ = nullptr, *txtTerms_ = nullptr, *txtCurrencyName_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  plat::Currency oldLineAmount_;
  std::string oldLineTaxCodes_;
  plat::Variant shownCustomerID_;
  bool invoiceSaved_ = false;
  bool snapshotTaken_ = false;
  bool fitted_ = false;
  QMenu* popup_ = nullptr;
  bool restoring_ = false;
  TARInvDetRecords snapshot_;
};

// The opener of a stored invoice for the windows that drill down to one
// (GL history, bank reconciliation, inventory and sales history): a new
// dialog on invoice ID with its taxes loaded, shown. Null, no window, when
// the invoice is not there.
TfrmARInvoice* ShowARInvoice(TfrmQV7& main, std::int32_t id);

}  // namespace qv7
