// The manufacturing order list frmMfgOrders: every order in a read-only
// grid, newest order date first; the Outstanding and Work Sheets views, an
// item filter (frmMfgOrdersFilter), the find by item and number, three
// sorts, the printed list (TrptMfgOrders), the bill-of-materials runs, the
// order's item and its receipts; new, edit and delete (refused while
// receipts count on the order). One per open company, hidden when closed.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/inventory/InvFilterBoxes.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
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
class TfrmMfgOrder;
class TfrmMfgReceipts;

// The views of the list.
enum TMfgOrdersView { movAll, movOutstanding, movWorkSheets };

// The filter of a view with the item ItemID (0: none): none, "OrderStatus =
// 2" or "OrderStatus = 1" without an item; "(ItemID = n)" followed by " AND
// (OrderStatus = 2)" or " AND (OrderStatus = 1)" with one. Empty: no filter.
std::string MfgOrdersFilterText(TMfgOrdersView view, std::int32_t itemID);
// The list's caption: "Manufacturing Orders", then " (Outstanding)", "
// (Work Sheets)", " (Filtered)", " (Outstanding, Filtered)" ...
std::string MfgOrdersCaption(TMfgOrdersView view, bool filtered);

// The list's table of "MOrder.DAT" on "OrderDateMfgOrderNoDESC" with the
// looked-up ItemNo and ItemDescription, the calculated StatusText and the
// list's display formats; closed.
std::unique_ptr<kestro::TKESTROTable> MfgOrderListTable(const kestro::TKESTRODatabase& database);

class TfrmMfgOrders : public QWidget, public TModuleWindow {
public:
  explicit TfrmMfgOrders(TfrmQV7& main);
  ~TfrmMfgOrders() override;

  // TModuleWindow.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  TfrmMfgOrder* mnuNewClick();
  TfrmMfgOrder* mnuEditClick();
  void mnuDeleteClick();
  void mnuOutstandingClick();
  void mnuWorkSheetsClick();
  void mnuFilterClick();
  void btnFindClick();
  void mnuSortOrderDateClick();
  void mnuSortRequestedReceiptDateClick();
  void mnuSortOrderNoClick();
  void mnuRefreshClick();
  void mnuPrintClick();
  // The bill-of-materials run over the unprinted orders, or over the
  // current order alone (whatever its status and printed flag).
  void mnuPrintBillsofMaterialsClick();
  void mnuPrintBillofMaterialsClick();
  void mnuItemClick();
  // The receipts list filtered on the current order (shown), or null.
  TfrmMfgReceipts* mnuReceiptsClick();
  // The view now shown and the filter item the filter dialog holds.
  TMfgOrdersView View() const;
  void ApplyView();

  kestro::TKESTROTable& tblMOrder() const { return *tblMOrder_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }
  QAction* mnuOutstanding() const { return mnuOutstanding_; }
  QAction* mnuWorkSheets() const { return mnuWorkSheets_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  std::int32_t FilterItemID() const;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblMOrder_;
  std::unique_ptr<plat::TDataSource> dsMOrder_;
  plat::TDBGrid* grid_ = nullptr;
  QAction *mnuFilter_ = nullptr, *mnuOutstanding_ = nullptr, *mnuWorkSheets_ = nullptr;
  QAction *mnuSortOrderDate_ = nullptr, *mnuSortRequestedReceiptDate_ = nullptr, *mnuSortOrderNo_ = nullptr;
  bool sized_ = false;
};

// The filter dialog frmMfgOrdersFilter ("Manufacturing Orders Filter"),
// created once and kept: the item whose orders the list shows.
class TfrmMfgOrdersFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmMfgOrdersFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  // The item box's ItemID, 0 when empty.
  std::int32_t ChosenItemID() const { return item_.ItemID(); }
  const TItemBoxes& ItemBoxes() const { return item_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TItemBoxes item_;
  std::int32_t savedItem_ = 0;
};

// The find dialog "Find Manufacturing Order" of the list, made on first use
// and kept: an item, an order number or both, searched in the list as it
// stands (its view, filter and order).
class TfrmMfgOrdersFind : public QDialog {
public:
  explicit TfrmMfgOrdersFind(TfrmMfgOrders& list);
  void btnOKClick();
  const TItemBoxes& ItemBoxes() const { return item_; }
  QLineEdit* editMfgOrderNo() const { return editMfgOrderNo_; }

protected:
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TfrmMfgOrders& list_;
  TItemBoxes item_;
  QLineEdit* editMfgOrderNo_ = nullptr;
};

// The list printout: Title ("Manufacturing Orders", "... (Outstanding)" or
// "... (Work Sheets)"), the list's index, filter text and filter switch on
// a table of its own; one line per order.
class TrptMfgOrders : public plat::TReport {
public:
  TrptMfgOrders(const kestro::TKESTRODatabase& database, const std::string& title);
  ~TrptMfgOrders();
  void Select(const std::string& indexName, const std::string& filter, bool filtered);

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
