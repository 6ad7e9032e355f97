// The AutoCreate choice frmFinancialStmtAuto: an income statement or a
// balance sheet, the latter preselected when the designer's format is a
// balance format. OK hands the choice to the designer. Modal, one choice,
// freed when closed. GUI thread only.
#pragma once

#include <QDialog>

class QRadioButton;

namespace qv7 {

class TfrmFinancialStmt;

class TfrmFinancialStmtAuto : public QDialog {
public:
  explicit TfrmFinancialStmtAuto(TfrmFinancialStmt& designer);

  void FormShow();
  void btnOKClick();
  QRadioButton* optIncomeStmt() const { return optIncomeStmt_; }
  QRadioButton* optBalanceSheet() const { return optBalanceSheet_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  TfrmFinancialStmt& designer_;
  QRadioButton *optIncomeStmt_ = nullptr, *optBalanceSheet_ = nullptr;
};

// Shows the dialog centred over the designer; true when OK was chosen.
bool ChooseAutoStatement(TfrmFinancialStmt& designer);

}  // namespace qv7
