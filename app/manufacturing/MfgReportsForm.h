// The manufacturing reports wizard frmMfgReports ("Manufacturing
// Reports"): page 1 picks one of eight reports, page 2 the selections that
// report takes (order status, item type, item, resource, a From and a To
// date, "WIP", "Below Minimum"). Preview creates the report form, writes
// the selection into its title labels and its SQL lines (numbers only,
// dates as positional parameters or, for the usage by item's line queries,
// as 'YYYY-MM-DD' literals), opens it and previews it. Created once by the
// Manufacturing Reports command and kept; Cancel hides it. Writes no table.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/ReportWizard.h"
#include "platform/data/DateTime.h"
#include "platform/report/Report.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qv7 {

enum TMfgReportIndex {
  mrOrderStatus,
  mrQuantityAvailable,
  mrScheduling,
  mrSchedSummary,
  mrUsageByReceipt,
  mrUsageByOrder,
  mrUsageByItem,
  mrUsageSummary
};

// The list's texts in order.
const std::vector<const char*>& MfgReportNames();

// What one preview is built from: the report, the chosen identifiers and
// status (0: none) with the texts their boxes show, the dates (0: not set)
// and the two check boxes.
struct TMfgReportChoice {
  int Report = mrOrderStatus;
  int OrderStatus = 0;
  std::string StatusText;
  int ItemTypeID = 0, ItemID = 0, ResourceID = 0;
  std::string ItemType, Item, Resource;
  plat::TDateTime DateFrom = 0, DateTo = 0;
  bool WIP = false, BelowMinimum = false;
};

// The date label of a range: "From - To", "From: d", "To: d" or nothing,
// dates "dd mmm yy".
std::string MfgDateSelection(plat::TDateTime from, plat::TDateTime to);

// The report form of Choice with its labels, SQL lines and parameters set,
// and the opening of its queries (not yet run).
struct TMfgReportRun {
  std::unique_ptr<plat::TReport> Form;
  std::function<void()> Open;
};
TMfgReportRun MakeMfgReport(const kestro::TKESTRODatabase& database, const TMfgReportChoice& choice);

class TfrmMfgReports : public TReportWizard {
public:
  explicit TfrmMfgReports(TfrmQV7& main);

  int SelectedItemID() const;
  int SelectedItemTypeID() const;
  int SelectedResourceID() const;
  // The status list's position + 1; 0 when none is chosen.
  int SelectedOrderStatus() const;
  TMfgReportChoice Choice() const;

  plat::TDateTime DateFrom() const { return dateFrom_; }
  plat::TDateTime DateTo() const { return dateTo_; }
  // Entering a date edit shows its date for typing; leaving reads it
  // (ParseReportDate) and shows it "dd mmm yy"; "+" and "-" step a day.
  void editDateEnter(QLineEdit* box);
  void editDateExit(QLineEdit* box);
  void editDateStep(QLineEdit* box, int days);
  // The calendar popup ("Date From" or "Date To") under the edit.
  void btnDateClick(bool from);

  QComboBox* cboOrderStatus() const { return cboOrderStatus_; }
  QComboBox* cboItemType() const { return cboItemType_; }
  QComboBox* cboItem() const { return cboItem_; }
  QComboBox* cboResource() const { return cboResource_; }
  QLineEdit* editDateFrom() const { return editDateFrom_; }
  QLineEdit* editDateTo() const { return editDateTo_; }
  QCheckBox* chkWIP() const { return chkWIP_; }
  QCheckBox* chkBelowMin() const { return chkBelowMin_; }

protected:
  void ResetOptions() override;
  void ShowOptions(int report) override;
  void ReadFocusedBox() override;
  TWizardRun MakeReport(int report) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  plat::TDateTime& DateOf(QLineEdit* box) { return box == editDateFrom_ ? dateFrom_ : dateTo_; }

  plat::TDateTime dateFrom_ = 0, dateTo_ = 0;
  QComboBox *cboOrderStatus_ = nullptr, *cboItemType_ = nullptr, *cboItem_ = nullptr, *cboResource_ = nullptr;
  QLineEdit *editDateFrom_ = nullptr, *editDateTo_ = nullptr;
  QCheckBox *chkWIP_ = nullptr, *chkBelowMin_ = nullptr;
  QWidget *rowStatus_ = nullptr, *rowItemType_ = nullptr, *rowItem_ = nullptr, *rowResource_ = nullptr,
          *rowFrom_ = nullptr, *rowTo_ = nullptr;
};

}  // namespace qv7
