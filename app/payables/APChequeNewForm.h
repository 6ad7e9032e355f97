// The cheque run's dialog frmAPChequeNew ("New Cheque(s) Selection"):
// Single Cheque only answers OK (the caller then opens a new cheque);
// AutoCreate Batch checks the period and finds the currency's bank, then
// runs RunCheques and reports the count. The choices are kept for the open
// company across uses of the dialog; Cancel puts back those it was shown
// with. Modal. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QRadioButton;

namespace qv7 {

class TfrmQV7;

class TfrmAPChequeNew : public QDialog {
public:
  explicit TfrmAPChequeNew(TfrmQV7& main);

  // The choices of the open company are forgotten (a company closed).
  static void ForgetChoices();

  void FormShow();
  void btnOKClick();
  void btnCancelClick();
  // The key of the currency / vendor box, 0 when it is empty.
  std::int32_t GetCurrencyID() const;
  std::int32_t GetVendorID() const;
  // Leaving a date, period or year box: its text read into the choices
  // (a refusal keeps the focus there).
  void BoxExit(QLineEdit* box);
  // The calendar of a date box (its button, Ctrl+Enter, a double click):
  // "Due Date" or "Cheque Date"; a date typed there is read first.
  void DateButtonClick(QLineEdit* box);
  // Chooses a currency / vendor (0: none) as the boxes do.
  void SetCurrencyID(std::int32_t id);
  void SetVendorID(std::int32_t id);

  QRadioButton* optAutoCreate() const { return optAutoCreate_; }
  QRadioButton* optSingleCheque() const { return optSingleCheque_; }
  QLineEdit* editDueDate() const { return editDueDate_; }
  QLineEdit* editChequeDate() const { return editChequeDate_; }
  QLineEdit* editGLPeriod() const { return editGLPeriod_; }
  QLineEdit* editGLYear() const { return editGLYear_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowChoices();
  void ModeChanged();

  TfrmQV7& main_;
  QRadioButton *optAutoCreate_ = nullptr, *optSingleCheque_ = nullptr;
  QComboBox *cboCurrency_ = nullptr, *cboVendor_ = nullptr;
  QLineEdit *editDueDate_ = nullptr, *editChequeDate_ = nullptr, *editGLPeriod_ = nullptr, *editGLYear_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* selection_ = nullptr;
  // The box OK read while it had the focus: its exit, when OK moves the
  // focus, must not read the shown four-digit year or date again.
  QLineEdit* readByOK_ = nullptr;
};

}  // namespace qv7
