// The inventory receipt list frmInvReceipts: every receipt in a read-only
// grid, newest date first; opens the entry window for new and existing
// receipts, deletes unposted ones (giving back their order's count), finds
// by receipt number (TfrmInvReceiptsFind), filters by vendor, warehouse and
// order number (frmInvReceiptsFilter), sorts, prints the list
// (TrptInvReceipts) and starts the receipt posting, also by itself when it
// closes with receipts waiting. One per open company, hidden when closed.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/inventory/ReceiptList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;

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
class TfrmInvReceipt;
class TfrmVendor;

// The list's table of "IReceipt.DAT" on "ReceiptDateReceiptNoDESC" with the
// looked-up VendorName and WarehouseName, the calculated
// Periodppyyyy and the list's display formats; closed.
std::unique_ptr<kestro::TKESTROTable> ReceiptListTable(const kestro::TKESTRODatabase& database,
                                                       const std::string& component);

// What a receipt list's table adds to its schema fields (these receipts'
// and the manufacturing receipts'): the calculated Periodppyyyy ("3/2026"),
// the date shown "dd mmm yy" and Posted shown "Yes" or "No".
void AddReceiptListFields(kestro::TKESTROTable& table);

// The filter text of a party (in PartyField; 0: none), a warehouse (0:
// none) and an order number (in OrderField, single quotes doubled; empty:
// none), the given parts joined by " AND "; empty for no filter.
std::string DocumentFilterText(const char* partyField, std::int32_t partyID, std::int32_t warehouseID,
                               const char* orderField, const std::string& orderNumber);
inline std::string ReceiptsFilterText(std::int32_t vendorID, std::int32_t warehouseID, const std::string& orderNumber) {
  return DocumentFilterText("VendorID", vendorID, warehouseID, "PurchaseOrderNo", orderNumber);
}

class TfrmInvReceipts : public TReceiptList {
public:
  explicit TfrmInvReceipts(TfrmQV7& main);

  // The entry window each opens (shown), or null.
  TfrmInvReceipt* mnuNewClick();
  TfrmInvReceipt* mnuEditClick();
  void mnuSortDateClick() { Sort("ReceiptDateReceiptNoDESC"); }
  void mnuSortReceiptNoClick() { Sort("ReceiptNo"); }
  void mnuSortPurchaseOrderNoClick() { Sort("PurchaseOrderNo"); }
  // The pop-up's vendor items: its phone to the dialer, its e-mail address
  // to the mail program, its dialog (with the right "Vendors"; shown, or
  // null). Phone and E-Mail are enabled while the vendor has them.
  void popPhoneClick();
  void popEMailClick();
  TfrmVendor* popVendorClick();

  kestro::TKESTROTable& tblIReceipt() const { return Table(); }

protected:
  QWidget* OpenEntry(std::optional<std::int32_t> id) override;
  void DeleteRow(std::int32_t id) override;
  bool Post() override;
  std::unique_ptr<plat::TReport> ListReport(kestro::TKESTROTable*& rows) override;
  void AddPopupItems(QMenu* popup) override;

private:
  // Field of the current receipt's vendor, empty when there is none.
  std::string VendorText(const char* field) const;
  void UpdatePopup();
};

// The filter dialog frmInvReceiptsFilter, created once and kept.
class TfrmInvReceiptsFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmInvReceiptsFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  void SetVendorID(std::int32_t vendorID);
  std::int32_t GetVendorID() const;
  std::int32_t GetWarehouseID() const;
  QComboBox* cboVendor() const { return cboVendor_; }
  QComboBox* cboWarehouse() const { return cboWarehouse_; }
  QLineEdit* editPurchaseOrderNo() const { return editPurchaseOrderNo_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TfrmQV7& main_;
  QComboBox *cboVendor_ = nullptr, *cboWarehouse_ = nullptr;
  QLineEdit* editPurchaseOrderNo_ = nullptr;
  int savedVendor_ = -1, savedWarehouse_ = -1;
  QString savedOrder_;
};

// The find dialog "Find Receipt" of a receipt list (these receipts' and the
// manufacturing receipts'), created once by the list and kept: Table goes
// to the receipt of the number typed.
class TfrmInvReceiptsFind : public QDialog {
public:
  explicit TfrmInvReceiptsFind(TfrmInvReceipts& list);
  TfrmInvReceiptsFind(QWidget* list, kestro::TKESTROTable& table);
  void btnOKClick();
  QLineEdit* editReceipt() const { return editReceipt_; }

protected:
  void hideEvent(QHideEvent* event) override;

private:
  kestro::TKESTROTable& table_;
  QLineEdit* editReceipt_ = nullptr;
};

// The list printout: the list's index, filter text and filter switch on a
// table of its own; one line per receipt.
class TrptInvReceipts : public plat::TReport {
public:
  explicit TrptInvReceipts(const kestro::TKESTRODatabase& database);
  ~TrptInvReceipts();
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  kestro::TKESTROTable& Table() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
