// The AR reports wizard frmARReports ("AR Reports"): Aged Receivables or
// Aged Receivables Summary, as of a date, for customers owing at least a
// minimum or with an invoice at least some days old, in one currency or
// for one customer. Writes no table. GUI thread only.
#pragma once

#include "app/ledger/ReportWizard.h"
#include "app/payables/AgedPayablesReport.h"

class QComboBox;
class QLineEdit;

namespace qv7 {

class TfrmARReports : public TReportWizard {
public:
  explicit TfrmARReports(TfrmQV7& main);

  // Leaving a box reads it: the as-of date, the minimum owing (0 to
  // 100,000) and the minimum days old (0 to 100); a refusal keeps the box
  // focused with its message.
  void editAsOfDateExit();
  void editMinOwingExit();
  void editMinDaysExit();
  // The options read, with the chosen currency's and customer's names.
  TAPReportSelection Selection() const;

  QLineEdit* editAsOfDate() const { return editAsOfDate_; }
  QLineEdit* editMinOwing() const { return editMinOwing_; }
  QLineEdit* editMinDays() const { return editMinDays_; }
  QComboBox* cboCurrency() const { return cboCurrency_; }
  QComboBox* cboCustomer() const { return cboCustomer_; }

protected:
  void ResetOptions() override;
  void ShowOptions(int report) override;
  void ReadFocusedBox() override;
  TWizardRun MakeReport(int report) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowAsOfDate();
  void ShowMinOwing();

  plat::TDateTime asOf_ = 0;
  plat::Currency minOwing_;
  int minDays_ = 0;
  QLineEdit *editAsOfDate_ = nullptr, *editMinOwing_ = nullptr, *editMinDays_ = nullptr;
  QComboBox *cboCurrency_ = nullptr, *cboCustomer_ = nullptr;
};

}  // namespace qv7
