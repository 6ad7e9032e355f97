// The chart's filter dialog frmGLAccountsFilter: an account type and
// whether suspended accounts are shown; OK builds the chart's filter text,
// ticks or unticks the list's "&Filter..." and shows the list again.
// Created once and kept; Cancel puts back what it showed. GUI thread only.
#pragma once

#include <QDialog>
#include <string>

#include "app/shell/main/ModuleCommands.h"

class QComboBox;
class QRadioButton;

namespace qv7 {

class TfrmGLAccounts;

class TfrmGLAccountsFilter : public QDialog, public TModuleWindow {
public:
  explicit TfrmGLAccountsFilter(TfrmGLAccounts& list);

  // No type, "All" suspended.
  void btnResetClick() override;
  void btnOKClick();
  void btnCancelClick();
  // The filter text of the choices ("" when none).
  std::string FilterText() const;

  QComboBox* cboAccountType() const { return cboType_; }
  QRadioButton* optSuspendedYes() const { return yes_; }
  QRadioButton* optSuspendedNo() const { return no_; }
  QRadioButton* optSuspendedAll() const { return all_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TfrmGLAccounts& list_;
  QComboBox* cboType_ = nullptr;
  QRadioButton *yes_ = nullptr, *no_ = nullptr, *all_ = nullptr;
  int savedType_ = -1;
  bool savedYes_ = false, savedNo_ = false;
};

}  // namespace qv7
