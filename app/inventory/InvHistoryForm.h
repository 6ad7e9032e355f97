// The inventory history inquiry frmInvHistory: the rows every stock posting
// wrote to "IHist.DAT", newest period first, narrowed by item, warehouse,
// type, year and period (frmInvHistoryFilter), printed (TrptInvHistory),
// exported ("InventoryHistory"), and opening the document behind a row
// (adjustment, AR invoice, inventory receipt, manufacturing receipt), each
// only with its right. It writes nothing. One window per open company,
// hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/inventory/InvFilterBoxes.h"
#include "app/inventory/InventoryList.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QCheckBox;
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

// What the filter chose: an item and a warehouse (0 none), a type (0 none,
// else 1 "Adjustments" to 5 "Usage"), a year and a period (none: all).
struct TInvHistorySelection {
  std::int32_t ItemID = 0, WarehouseID = 0;
  int TransType = 0;
  std::optional<int> Year, Period;
  bool Any() const { return ItemID != 0 || WarehouseID != 0 || TransType != 0 || Year || Period; }
};

// The filter text of a selection, the given parts in the order item,
// warehouse, type, year, period joined by " AND "; empty for none.
std::string InvHistoryFilterText(const TInvHistorySelection& selection);

// The history table component on "IHist.DAT" (read-only, index
// "PeriodDateDESC") with the item and warehouse lookups, the calculated
// Periodppyyyy and TransTypeText and the display formats; closed.
std::unique_ptr<kestro::TKESTROTable> InvHistTable(const kestro::TKESTRODatabase& database,
                                                   const std::string& component);

// The export's columns: "GLYear", "Period", "Date", the quoted item number
// and description, the type text unquoted, "Quantity" and "Unit Cost" as
// plain numbers, the quoted warehouse name and transaction description.
const std::vector<TExportColumn>& InvHistoryExportColumns();

class TfrmInvHistory : public TInventoryList {
public:
  explicit TfrmInvHistory(TfrmQV7& main);

  void mnuFilterClick();
  // The document behind the current row, after its right; the window
  // opened, or null (no source, refused, or not found: then "Source not
  // found for '" + the row's description + "'...\rIt may have been
  // purged.").
  QWidget* mnuSourceClick();
  void mnuPrintClick();
  void mnuExportClick();
  void mnuRefreshClick();

  // Applies what the filter chose as the table's filter and ticks
  // "&Filter..." when anything was; then FormShow.
  void Select(const TInvHistorySelection& selection);

  kestro::TKESTROTable& tblIHist() const { return *table_; }

private:
  TfrmQV7& main_;
};

// The filter dialog frmInvHistoryFilter, created once and kept.
class TfrmInvHistoryFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmInvHistoryFilter(TfrmQV7& main);

  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  void SetItemID(std::int32_t itemID);
  std::int32_t GetItemID() const;
  void SetWarehouseID(std::int32_t warehouseID);
  std::int32_t GetWarehouseID() const;
  QLineEdit* editItem() const { return item_.Edit; }
  QComboBox* cboItem() const { return item_.Box; }
  QComboBox* cboWarehouse() const { return cboWarehouse_; }
  QComboBox* cboTransType() const { return cboTransType_; }
  QLineEdit* editYear() const { return editYear_; }
  QLineEdit* editPeriod() const { return editPeriod_; }
  QCheckBox* chkYearAll() const { return chkYearAll_; }
  QCheckBox* chkPeriodAll() const { return chkPeriodAll_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  struct TSaved {
    std::int32_t Item = 0, Warehouse = 0;
    int Type = -1;
    bool YearAll = true, PeriodAll = true;
    QString Year, Period;
  };
  TfrmQV7& main_;
  TItemBoxes item_;
  QLineEdit *editYear_ = nullptr, *editPeriod_ = nullptr;
  QComboBox *cboWarehouse_ = nullptr, *cboTransType_ = nullptr;
  QCheckBox *chkYearAll_ = nullptr, *chkPeriodAll_ = nullptr;
  TSaved saved_;
};

// The printout: the window's filter text and switch on a table of its own;
// one line per history row, landscape.
class TrptInvHistory : public plat::TReport {
public:
  explicit TrptInvHistory(const kestro::TKESTRODatabase& database);
  ~TrptInvHistory();
  void Select(const std::string& filter, bool filtered);
  kestro::TKESTROTable& tblIHist() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

// The history of one item in one warehouse, as the totals window opens it:
// right "InvHistory", the filter reset to that item and warehouse, the
// window filtered and shown. Null when the right is refused.
TfrmInvHistory* ShowInvHistory(TfrmQV7& main, std::int32_t itemID, const std::string& itemNo,
                               std::int32_t warehouseID);

}  // namespace qv7
