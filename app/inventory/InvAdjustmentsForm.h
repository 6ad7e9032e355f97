// The inventory adjustment list frmInvAdjustments: every adjustment in a
// read-only grid, newest period and date first; opens the entry window for
// new and existing adjustments, deletes unposted ones with their lines,
// filters by warehouse and posted state (frmInvAdjustmentsFilter), prints
// the list as filtered (TrptInvAdjustments) and starts the adjustment
// posting, also by itself when it closes with adjustments waiting. One per
// open company, hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/inventory/InventoryList.h"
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
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TfrmInvAdjustment;

// The list's table of "IAdjust.DAT" on "PeriodDateDESC" with the looked-up
// WarehouseName, the calculated Periodppyyyy and "Yes"/"No" for Posted;
// closed.
std::unique_ptr<kestro::TKESTROTable> AdjustmentListTable(const kestro::TKESTRODatabase& database,
                                                          const std::string& component);

// The filter text of a warehouse (0: none) and a posted choice (0 "Yes",
// 1 "No", 2 "All"), the given parts joined by " AND "; empty for none.
std::string AdjustmentsFilterText(std::int32_t warehouseID, int posted);

class TfrmInvAdjustments : public TInventoryList {
public:
  explicit TfrmInvAdjustments(TfrmQV7& main);

  // The entry window each opens (shown), or null.
  TfrmInvAdjustment* mnuNewClick();
  TfrmInvAdjustment* mnuEditClick();
  void mnuDeleteClick();
  void mnuRefreshClick();
  void mnuPostClick();
  void mnuFilterClick();
  void mnuPrintClick();
  // The closing: the posting offered when adjustments wait; then hidden.
  void FormClose();

  kestro::TKESTROTable& tblIAdjust() const { return *table_; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  TfrmInvAdjustment* Opened(TfrmInvAdjustment* window);

  TfrmQV7& main_;
};

// The filter dialog frmInvAdjustmentsFilter, created once and kept.
class TfrmInvAdjustmentsFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmInvAdjustmentsFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  std::int32_t GetWarehouseID() const;
  QComboBox* cboWarehouse() const { return cboWarehouse_; }
  QRadioButton* optPostedYes() const { return posted_[0]; }
  QRadioButton* optPostedNo() const { return posted_[1]; }
  QRadioButton* optPostedAll() const { return posted_[2]; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  int PostedChoice() const;
  QComboBox* cboWarehouse_ = nullptr;
  QRadioButton* posted_[3] = {};
  int savedWarehouse_ = -1, savedPosted_ = 2;
};

// The list printout: the list's filter text and switch on a table of its
// own; one line per adjustment.
class TrptInvAdjustments : public plat::TReport {
public:
  explicit TrptInvAdjustments(const kestro::TKESTRODatabase& database);
  ~TrptInvAdjustments();
  void Select(const std::string& filter, bool filtered);
  kestro::TKESTROTable& tblIAdjust() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
