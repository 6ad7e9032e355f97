// The physical count window frmPhysicalCount over "ICount" (tblICount):
// the count rows in the order the start made them, only the counted
// quantity editable, each post flushed at once; its filter dialog
// frmPhysicalCountFilter (warehouse, counted or not, "Variances Only"
// tested row by row); the start, delete and apply dialogs (CountRecord.h
// does their writing); find, history and the printout TrptPhysicalCount.
// After an apply the adjustment posting is offered only to a user with the
// adjustments right, since it posts every user's unposted adjustments. One
// window per open company, hidden when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "app/inventory/CountRecord.h"
#include "app/inventory/InventoryList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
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
class TfrmInvHistory;

// "Counted": Yes, No or All.
enum class TCountedChoice { Yes, No, All };

// The filter text of the dialog's choices (without "Variances Only", which
// is tested row by row); empty for none.
std::string PhysicalCountFilterText(std::int32_t warehouseID, TCountedChoice counted);

// The count rows with their looked-up item and warehouse and the
// calculated Variance ("0.#######"), closed; "Variances Only" hides rows
// while VariancesOnly is true and the table filtered.
std::unique_ptr<kestro::TKESTROTable> PhysicalCountTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component,
                                                         const bool* variancesOnly);

class TfrmPhysicalCount : public TInventoryList {
public:
  explicit TfrmPhysicalCount(TfrmQV7& main);

  // The dialogs, each made for one use; true when it closed with OK (the
  // window then re-reads and goes to its first row).
  bool mnuStartCountClick();
  bool mnuDeleteCountClick();
  bool mnuApplyVariancesClick();
  // The item finder; the chosen item's first row, or "'" + number + ": " +
  // description + "' not found in list".
  void btnFindClick();
  TfrmInvHistory* mnuHistoryClick();
  void mnuRefreshClick();
  void mnuFilterClick();
  void mnuPrintClick();
  // Enter in the grid.
  void GridEnter();

  kestro::TKESTROTable& tblICount() const { return *table_; }
  // The filter dialog's choices in force.
  TCountedChoice Counted = TCountedChoice::All;
  bool VariancesOnly = false;

private:
  bool RunDialog(QDialog& dialog);

  TfrmQV7& main_;
};

class TfrmPhysicalCountFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmPhysicalCountFilter(TfrmQV7& main);
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  std::int32_t GetWarehouseID() const;
  QComboBox* cboWarehouse() const { return cboWarehouse_; }
  QRadioButton* optCounted(TCountedChoice choice) const { return counted_[static_cast<int>(choice)]; }
  QCheckBox* chkVariancesOnly() const { return variancesOnly_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TCountedChoice Choice() const;
  QComboBox* cboWarehouse_ = nullptr;
  QRadioButton* counted_[3] = {};
  QCheckBox* variancesOnly_ = nullptr;
  int savedWarehouse_ = -1;
  TCountedChoice savedCounted_ = TCountedChoice::All;
  bool savedVariances_ = false;
};

// "Start Count" and "Delete Count": a warehouse and an item type (Delete
// clears a list; empty means all), OK, Cancel and a progress bar.
class TfrmCountScope : public QDialog {
public:
  TCountScope Scope() const;
  QComboBox* cboWarehouse() const { return cboWarehouse_; }
  QComboBox* cboItemType() const { return cboItemType_; }
  QPushButton* btnOK() const { return ok_; }

protected:
  TfrmCountScope(TfrmQV7& main, const char* name, const char* caption);
  bool eventFilter(QObject* watched, QEvent* event) override;
  TfrmQV7& main_;
  QProgressBar* progress_ = nullptr;

private:
  QComboBox *cboWarehouse_ = nullptr, *cboItemType_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class TfrmStartCount : public TfrmCountScope {
public:
  explicit TfrmStartCount(TfrmQV7& main, QWidget* parent = nullptr);
  void btnOKClick();
};

class TfrmDeleteCount : public TfrmCountScope {
public:
  explicit TfrmDeleteCount(TfrmQV7& main, QWidget* parent = nullptr);
  void btnOKClick();
};

// "Apply Variances": a warehouse, the date, period and year boxes.
class TfrmApplyVariances : public QDialog {
public:
  explicit TfrmApplyVariances(TfrmQV7& main, QWidget* parent = nullptr);
  void btnOKClick();
  // The calendar on the date (also Ctrl+Enter and a double click in its box).
  void btnDateClick();
  QComboBox* cboWarehouse() const { return cboWarehouse_; }
  QLineEdit* editDate() const { return editDate_; }
  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }
  plat::TDateTime Date = 0;
  TPeriod Period;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BoxExit(QLineEdit* box);
  TfrmQV7& main_;
  QComboBox* cboWarehouse_ = nullptr;
  QLineEdit *editDate_ = nullptr, *editGLPeriod_ = nullptr, *editGLYear_ = nullptr;
  QLineEdit* entered_ = nullptr;  // the box being typed in, not yet read
  QProgressBar* progress_ = nullptr;
};

// The printout "Physical Count": a table of its own, filtered as the window.
class TrptPhysicalCount : public plat::TReport {
public:
  explicit TrptPhysicalCount(const kestro::TKESTRODatabase& database);
  ~TrptPhysicalCount() override;
  void Select(const std::string& filter, bool filtered, bool variancesOnly);

private:
  bool variancesOnly_ = false;
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
