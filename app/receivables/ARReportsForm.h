// The AR reports wizard frmARReports ("AR Reports"): Aged Receivables,
// its summary and AR Statements as of a date, for customers owing at least
// a minimum or with an invoice at least some days old; AR History of a GL
// period, a year or a date range; each in one currency or for one
// customer. Writes no table. GUI thread only.
#pragma once

#include "app/ledger/ReportWizard.h"
#include "app/payables/AgedPayablesReport.h"

class QComboBox;
class QLineEdit;
class QPushButton;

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
  // The history's boxes: a period 1 to 12 or none, a two-digit year or
  // none, and the from and to dates (blanks: none).
  void editGLPeriodExit();
  void editGLYearExit();
  void editDateFromExit();
  void editDateToExit();
  // The options read, with the chosen currency's and customer's names.
  TAPReportSelection Selection() const;

  QLineEdit* editAsOfDate() const { return editAsOfDate_; }
  QLineEdit* editMinOwing() const { return editMinOwing_; }
  QLineEdit* editMinDays() const { return editMinDays_; }
  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }
  QLineEdit* editDateFrom() const { return editDateFrom_; }
  QLineEdit* editDateTo() const { return editDateTo_; }
  QComboBox* cboCurrency() const { return cboCurrency_; }
  QComboBox* cboCustomer() const { return cboCustomer_; }
  QPushButton* btnAsOfDate() const { return btnAsOfDate_; }
  QPushButton* btnDateFrom() const { return btnDateFrom_; }
  QPushButton* btnDateTo() const { return btnDateTo_; }
  // The calendar of a date box (its button, its double click, Ctrl+Enter):
  // the box read first when focused; a date chosen for From or To clears
  // the period and year. The box is entered again either way.
  void btnDateClick(QLineEdit* box);

protected:
  void ResetOptions() override;
  void ShowOptions(int report) override;
  void ReadFocusedBox() override;
  TWizardRun MakeReport(int report) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowAsOfDate();
  void ShowMinOwing();
  void ShowHistoryBoxes();
  // The typed keys: "+" and "-" step a date box by a day, any
  // other key in a date box clears the period and year, and any key in
  // the period or year box clears both dates.
  bool HistoryKey(QObject* box, int key, const QString& text);
  plat::TDateTime& DateOf(const QLineEdit* box);
  // A date box's text read as leaving it would, the mask left on.
  void ReadDateBox(QLineEdit* box);
  void ClearPeriodAndYear();

  plat::TDateTime asOf_ = 0;
  plat::Currency minOwing_;
  int minDays_ = 0;
  int glPeriod_ = 0, glYear_ = 0;
  plat::TDateTime dateFrom_ = 0, dateTo_ = 0;
  QWidget *rowAsOf_ = nullptr, *rowMinimums_ = nullptr, *rowPeriod_ = nullptr, *rowDates_ = nullptr;
  QPushButton *btnAsOfDate_ = nullptr, *btnDateFrom_ = nullptr, *btnDateTo_ = nullptr;
  QLineEdit *editGLPeriod_ = nullptr, *editGLYear_ = nullptr, *editDateFrom_ = nullptr, *editDateTo_ = nullptr;
  QLineEdit *editAsOfDate_ = nullptr, *editMinOwing_ = nullptr, *editMinDays_ = nullptr;
  QComboBox *cboCurrency_ = nullptr, *cboCustomer_ = nullptr;
};

}  // namespace qv7
