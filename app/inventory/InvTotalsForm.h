// The inventory totals inquiry frmInvTotals: one row per item and warehouse
// of "IBalance" with the quantity available (on hand less shipped but not
// yet invoiced), on a query whose WHERE line (4) the filter dialog
// frmInvTotalsFilter writes and whose ORDER BY line (5) the sort writes;
// the filter dialog always comes first. Finds an item, prints the list as
// shown (TrptInvTotals) and opens the history of the row's item and
// warehouse. It writes nothing. One window per open company, hidden when
// closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/inventory/InvFilterBoxes.h"
#include "app/ledger/ListReport.h"
#include "app/shell/main/ModuleCommands.h"

class QAction;
class QComboBox;
class QLineEdit;

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmInvHistory;

// The query's six lines, line 4 empty and line 5 ordering by item number.
std::vector<std::string> InvTotalsSql();
// Line 4 of an item and a warehouse (0: none); empty for neither.
std::string InvTotalsWhere(std::int32_t itemID, std::int32_t warehouseID);
// The query component on those lines with its fields and the calculated
// QtyAvailable (QtyOnHand less QtyShippedNotYetUpd, Null reading 0); closed.
std::unique_ptr<kestro::TKESTROQuery> InvTotalsQuery(const kestro::TKESTRODatabase& database,
                                                     const std::string& component);

class TfrmInvTotals : public QWidget, public TModuleWindow {
public:
  explicit TfrmInvTotals(TfrmQV7& main);
  ~TfrmInvTotals() override;

  // TModuleWindow.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;
  std::vector<std::string>* SqlOf(const std::string& name) override;

  // Line 4 put and the query run again; "&Filter..." ticked when it is not
  // empty.
  void SetWhere(const std::string& where);
  void mnuSortItemNoClick();
  void mnuSortDescriptionClick();
  // The query run again, back on the row of the same item and warehouse.
  void mnuRefreshClick();
  // The item finder (Key its first typed character); the chosen item's
  // first row, or "'" + number + ": " + description + "' not found in list".
  void btnFindClick(char key = 0);
  // The history of the row's item and warehouse; null when refused.
  TfrmInvHistory* mnuHistoryClick();
  void mnuPrintClick();

  kestro::TKESTROQuery& qryIBalance() const { return *query_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Requery();

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::vector<std::string> sql_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QAction *mnuFilter_ = nullptr, *mnuSortItemNo_ = nullptr, *mnuSortDescription_ = nullptr;
  bool sized_ = false;
};

// The filter dialog frmInvTotalsFilter, created once and kept; its OK makes
// the totals window when there is none and shows it.
class TfrmInvTotalsFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmInvTotalsFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  void SetItemID(std::int32_t itemID);
  std::int32_t GetItemID() const;
  std::int32_t GetWarehouseID() const;
  QLineEdit* editItem() const { return item_.Edit; }
  QComboBox* cboItem() const { return item_.Box; }
  QComboBox* cboWarehouse() const { return cboWarehouse_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TItemBoxes item_;
  QComboBox* cboWarehouse_ = nullptr;
  std::int32_t savedItem_ = 0, savedWarehouse_ = 0;
};

// The printout: a query of its own on the window's SQL lines (so it follows
// the filter and the sort), one line per balance with its available
// quantity.
class TrptInvTotals : public TQueryListReport {
public:
  TrptInvTotals(const kestro::TKESTRODatabase& database, const std::vector<std::string>& sql);
};

}  // namespace qv7
