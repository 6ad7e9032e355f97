// The sales reports wizard frmSalesReports ("Sales Reports"): page 1 picks
// one of nine reports, page 2 the fiscal period and year and, by report, a
// salesman, customer, item type or item; Preview creates the report form,
// rewrites its query's WHERE line from the choices (whole numbers only),
// fills its title labels, opens it and previews it. Created once by the
// Sales Reports command and kept; Cancel hides it. Writes no table. GUI
// thread only.
#pragma once

#include <memory>
#include <string>

#include "app/ledger/ReportWizard.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TReport;
}

namespace qv7 {

class TfrmQV7;

// The report index of the list (0 the register, 1 to 8 the sales reports).
enum TSalesReportIndex {
  srRegister,
  srByType,
  srByTypeItem,
  srByTypeItemCust,
  srByCustomer,
  srByCustTypeItem,
  srBySalesman,
  srByCusType,
  srByCusTypeCustomer
};

// What a preview is built from: the report, the period and year, and the
// chosen identifiers (0: none) with the texts their boxes show.
struct TSalesReportChoice {
  int Report = srRegister;
  int Period = 1, Year = 2000;
  int SalesmanID = 0, CustomerID = 0, ItemTypeID = 0, ItemID = 0;
  std::string Salesman, Customer, ItemType, Item;
};

// The WHERE line the choice gives its report's query (the boxes the
// report does not offer are ignored).
std::string SalesReportWhereLine(const TSalesReportChoice& choice);
// The report form of the choice, its query's WHERE line, its labels and
// selected period set; not opened.
std::unique_ptr<plat::TReport> MakeSalesReport(const kestro::TKESTRODatabase& database, bool strictChangeDetection,
                                               const TSalesReportChoice& choice);
// Opens a report MakeSalesReport made (the sales reports print lblPeriod
// only without rows).
void OpenSalesReport(plat::TReport& report);

class TfrmSalesReports : public TReportWizard {
public:
  explicit TfrmSalesReports(TfrmQV7& main);

  void editGLPeriodEnter();
  void editGLYearEnter();
  // Leaving the edits: the period 1 to 12, the year as two digits; else the
  // edit is focused and selected and the rule's message raised.
  void ValidatePeriodEdit();
  void ValidateYearEdit();

  int SelectedSalesmanID() const;
  int SelectedCustomerID() const;
  int SelectedItemTypeID() const;
  int SelectedItemID() const;
  TSalesReportChoice Choice() const;
  int GLPeriod() const { return period_; }
  int GLYear() const { return year_; }

  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }
  QComboBox* cboSalesman() const { return boxes_[0]; }
  QComboBox* cboCustomer() const { return boxes_[1]; }
  QComboBox* cboItemType() const { return boxes_[2]; }
  QComboBox* cboItem() const { return boxes_[3]; }

protected:
  // Every showing: empty boxes, the default period and year.
  void ResetOptions() override;
  // The period edit focused, the report's boxes placed.
  void ShowOptions(int report) override;
  void ReadFocusedBox() override;
  TWizardRun MakeReport(int report) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void PlaceOptions(int report);

  int period_ = 1, year_ = 2000;
  QLabel* lblPeriodLine_ = nullptr;
  QLineEdit *editGLPeriod_ = nullptr, *editGLYear_ = nullptr;
  QComboBox* boxes_[4] = {};  // salesman, customer, item type, item
  QLabel* boxLabels_[4] = {};
};

}  // namespace qv7
