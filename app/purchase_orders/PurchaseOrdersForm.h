// The purchase orders list frmPurchaseOrders ("Purchase Orders"): every
// order, newest first, in a read-only grid, its views Outstanding (status
// 2) and Work Sheets (status 1), its filter dialog frmPurchaseOrdersFilter
// (vendor, warehouse), the find dialog "Find Purchase Order", the sorts,
// New, Edit, Copy and Delete (order and lines in one transaction), the
// drill-downs to the vendor and the order's receipts, the printed list
// TrptPurchaseOrders and the order prints (PurchaseOrderPrints.h). One per
// open company, hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/sales_orders/OrderList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QComboBox;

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
class TfrmPurchaseOrder;

// The list's table (closed): "POrder.DAT" on "OrderDatePOrderNoDESC" with
// the vendor's VendorNo, VendorName, Phone and EMail, the status as its
// text and Printed as "Yes" or "No".
std::unique_ptr<kestro::TKESTROTable> PurchaseOrderListTable(const kestro::TKESTRODatabase& database,
                                                             const std::string& component);

// "Purchase Orders (Work Sheets, Filtered)" and so on, by the three marks.
std::string PurchaseOrdersCaption(bool outstanding, bool workSheets, bool filtered);

class TfrmPurchaseOrders : public TOrderList {
public:
  explicit TfrmPurchaseOrders(TfrmQV7& main);

  TfrmPurchaseOrder* mnuNewClick();
  TfrmPurchaseOrder* mnuEditClick();
  TfrmPurchaseOrder* mnuCopyClick();
  void mnuPrintPurchaseOrderClick();
  void mnuPrintPurchaseOrdersClick();
  void btnFindClick() override;
  // The receipts list filtered on the order number, after the check on
  // "InvReceipts".
  void mnuReceiptsClick();
  void UpdatePopup() override;

  kestro::TKESTROTable& tblPOrder() const { return Table(); }
  QAction* mnuWorkSheets() const { return Item("mnuWorkSheets"); }

protected:
  QWidget* OpenEntry(std::optional<std::int32_t> id) override;
  QWidget* CopyEntry(std::int32_t id) override;
  void DeleteRow(std::int32_t id) override;
  TOrderFilter FilterOf(bool outstanding, bool workSheets, bool filtered) const override;
  std::unique_ptr<plat::TReport> ListReport(const std::string& title, kestro::TKESTROTable*& rows) override;
  void AddFileItems(QMenu* file) override;
  void AddViewItems(QMenu* view) override;
  void AddPopupItems(QMenu* popup) override;
};

// Purchase Orders Filter: a vendor and a warehouse (0 for none). Kept
// hidden between uses, so its choices last while the program runs.
class TfrmPurchaseOrdersFilter : public TOrderListFilter {
public:
  explicit TfrmPurchaseOrdersFilter(TfrmQV7& main);
  void SetVendorID(std::int32_t id) { Choose(0, id); }
  std::int32_t GetVendorID() const { return Chosen(0); }
  void SetPartyID(std::int32_t id) override { SetVendorID(id); }
  void SetWarehouseID(std::int32_t id) { Choose(1, id); }
  std::int32_t GetWarehouseID() const { return Chosen(1); }
};

// The printout of the list as it stands: its own table takes the list's
// index, filter text and switch; the summary "Report Total:" with the sum
// of the amounts (not printed without orders).
class TrptPurchaseOrders : public plat::TReport {
public:
  TrptPurchaseOrders(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TrptPurchaseOrders() override;
  kestro::TKESTROTable& tblPOrder() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
