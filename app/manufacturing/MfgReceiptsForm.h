// The manufacturing receipt list frmMfgReceipts: every receipt in a
// read-only grid, newest date first; opens the entry window for new and
// existing receipts, deletes unposted ones (taking their order's count),
// finds by receipt number, filters by item, warehouse and order number
// (frmMfgReceiptsFilter), sorts, prints the list (TrptMfgReceipts), opens
// the receipt's item and starts the posting, also by itself when it closes
// with receipts waiting. One per open company, hidden when closed. GUI
// thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/inventory/InvFilterBoxes.h"
#include "app/inventory/ReceiptList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;
class QLineEdit;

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
class TfrmMfgReceipt;

// The list's table of "MReceipt.DAT" on "ReceiptDateReceiptNoDESC" with the
// looked-up WarehouseName, ItemNo and ItemDescription, the calculated
// Periodppyyyy and the list's display formats; closed.
std::unique_ptr<kestro::TKESTROTable> MfgReceiptListTable(const kestro::TKESTRODatabase& database);

// The filter of an item, a warehouse (0: none) and an order number (empty:
// none): "(ItemID = n)", "(WarehouseID = n)", "(MfgOrderNo = 'text')"
// joined by " AND "; empty for no filter.
std::string MfgReceiptsFilterText(std::int32_t itemID, std::int32_t warehouseID, const std::string& orderNumber);

class TfrmMfgReceipts : public TReceiptList {
public:
  explicit TfrmMfgReceipts(TfrmQV7& main);

  // The entry window each opens (shown), or null.
  TfrmMfgReceipt* mnuNewClick();
  TfrmMfgReceipt* mnuEditClick();
  void mnuSortDateClick() { Sort("ReceiptDateReceiptNoDESC"); }
  void mnuSortReceiptNoClick() { Sort("ReceiptNo"); }
  void mnuSortOrderNoClick() { Sort("MfgOrderNo"); }
  // The receipt's item in the item window (with the right "Items").
  void mnuItemClick();

  kestro::TKESTROTable& tblMReceipt() const { return Table(); }

protected:
  QWidget* OpenEntry(std::optional<std::int32_t> id) override;
  void DeleteRow(std::int32_t id) override;
  bool Post() override;
  std::unique_ptr<plat::TReport> ListReport(kestro::TKESTROTable*& rows) override;
  void AddViewItems(QMenu* view) override;
  void AddPopupItems(QMenu* popup) override;
};

// The filter dialog frmMfgReceiptsFilter, created once and kept.
class TfrmMfgReceiptsFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmMfgReceiptsFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  // The order number box (the orders list's Receipt(s) writes into it).
  QLineEdit* editMfgOrderNo() const { return editMfgOrderNo_; }
  const TItemBoxes& ItemBoxes() const { return item_; }
  QComboBox* cboWarehouse() const { return cboWarehouse_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TItemBoxes item_;
  QComboBox* cboWarehouse_ = nullptr;
  QLineEdit* editMfgOrderNo_ = nullptr;
  std::int32_t savedItem_ = 0, savedWarehouse_ = 0;
  QString savedOrder_;
};

// The list printout "Manufacturing Receipts": the list's index, filter text
// and filter switch on a table of its own; one line per receipt.
class TrptMfgReceipts : public plat::TReport {
public:
  explicit TrptMfgReceipts(const kestro::TKESTRODatabase& database);
  ~TrptMfgReceipts();
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  kestro::TKESTROTable& Table() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
