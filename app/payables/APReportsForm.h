// The AP reports wizard frmAPReports: choose Open Payables, Aged Payables,
// Aged Payables Summary or AP History, set the report's options (as-of
// date, period and year, currency, vendor) and preview it. Created once per
// open company and shown modeless; closing hides it, and each showing
// starts again from the report list with fresh defaults. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>

#include "app/payables/AgedPayablesReport.h"
#include "app/shell/main/ModuleCommands.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qv7 {

class TfrmQV7;

class TfrmAPReports : public QWidget, public TModuleWindow {
public:
  explicit TfrmAPReports(TfrmQV7& main);

  // The wizard's state, kept while the program runs.
  static int GLPeriod();
  static int GLYear();
  static plat::TDateTime AsOfDate();

  // Every showing: the report list, the first report, fresh defaults.
  void FormShow() override;
  // On the list: the options page of the chosen report; on the options
  // page: the preview (refused without a default printer; a focused
  // period, year or as-of box is read first).
  void btnNextClick();
  void btnBackClick();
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

  QListWidget* lboReports() const { return lboReports_; }
  QPushButton* btnNext() const { return btnNext_; }
  QPushButton* btnBack() const { return btnBack_; }
  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }
  QLineEdit* editAsOfDate() const { return editAsOfDate_; }
  QComboBox* cboCurrency() const { return cboCurrency_; }
  QComboBox* cboVendor() const { return cboVendor_; }
  QWidget* Page(int index) const { return pages_[index]; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowPage(int index);
  void FillChoices();
  void ReadFocusedBox();

  TfrmQV7& main_;
  QWidget* pages_[2] = {};
  QListWidget* lboReports_ = nullptr;
  QLabel* lblTitle_ = nullptr;
  QWidget *rowPeriod_ = nullptr, *rowAsOf_ = nullptr;
  QLineEdit *editGLPeriod_ = nullptr, *editGLYear_ = nullptr, *editAsOfDate_ = nullptr;
  QComboBox *cboCurrency_ = nullptr, *cboVendor_ = nullptr;
  QPushButton *btnBack_ = nullptr, *btnNext_ = nullptr, *btnCancel_ = nullptr;
};

}  // namespace qv7
