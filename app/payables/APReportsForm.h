// The AP reports wizard frmAPReports: choose Open Payables, Aged Payables,
// Aged Payables Summary or AP History, set the report's options (as-of
// date, period and year, currency, vendor) and preview it. Created once per
// open company and shown modeless; closing hides it, and each showing
// starts again from the report list with fresh defaults. GUI thread only.
#pragma once

#include <cstdint>

#include "app/ledger/ReportWizard.h"
#include "app/payables/AgedPayablesReport.h"

class QComboBox;
class QLineEdit;

namespace qv7 {

class TfrmQV7;

class TfrmAPReports : public TReportWizard {
public:
  explicit TfrmAPReports(TfrmQV7& main);

  // The wizard's state, kept while the program runs.
  static int GLPeriod();
  static int GLYear();
  static plat::TDateTime AsOfDate();

  // The option boxes: entering shows the value to type over, leaving reads
  // it (raising its message with the box focused).
  void editGLPeriodEnter();
  void editGLYearEnter();
  void editAsOfDateEnter();
  void editGLPeriodExit();
  void editGLYearExit();
  void editAsOfDateExit();
  // "+" or "-" in the as-of box: its text read (today when no date), one
  // day on or back, shown for typing.
  void editAsOfDateStep(int days);
  // The calendar popup "Report As Of Date" on the as-of date (or today);
  // OK takes its date; the box gets the focus.
  void btnAsOfDateClick();

  // The chosen currency and vendor (0 when none) and the options read.
  TAPReportSelection Selection() const;
  int SelectedCurrencyID() const;
  int SelectedVendorID() const;

  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }
  QLineEdit* editAsOfDate() const { return editAsOfDate_; }
  QComboBox* cboCurrency() const { return cboCurrency_; }
  QComboBox* cboVendor() const { return cboVendor_; }

protected:
  // Every showing: fresh defaults, the company's default period and year.
  void ResetOptions() override;
  // The as-of date for the aged reports, the period and year for AP History.
  void ShowOptions(int report) override;
  // The as-of date, period or year typed in the focused box read first.
  void ReadFocusedBox() override;
  TWizardRun MakeReport(int report) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QWidget *rowPeriod_ = nullptr, *rowAsOf_ = nullptr;
  QLineEdit *editGLPeriod_ = nullptr, *editGLYear_ = nullptr, *editAsOfDate_ = nullptr;
  QComboBox *cboCurrency_ = nullptr, *cboVendor_ = nullptr;
};

}  // namespace qv7
