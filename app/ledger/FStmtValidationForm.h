// The validation frmFStmtValidation of a statement before it prints: the
// accounts the definition leaves out, the accounts it counts more than once
// and, for an income statement, the balance-sheet accounts it includes, each
// listed with number, name and type. It only reports: OK prints anyway,
// Cancel does not. Freed when closed. GUI thread only.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "app/ledger/FStmtRecord.h"

class QTableWidget;

namespace qv7 {

class TfrmQV7;

class TfrmFStmtValidation : public QDialog {
public:
  explicit TfrmFStmtValidation(TfrmQV7& main, QWidget* parent = nullptr);

  // Checks SelectedStmtID against the chart and fills the grids.
  void Validate();
  std::int32_t SelectedStmtID = 0;
  std::string StmtKind;  // "IncomeStatement" or "BalanceSheet"
  bool Valid = true;

  QTableWidget* grdMissing() const { return grids_[0]; }
  QTableWidget* grdMoreThanOnce() const { return grids_[1]; }
  QTableWidget* grdAccountType() const { return grids_[2]; }

private:
  TfrmQV7& main_;
  QTableWidget* grids_[3] = {};
};

// The wizard's step before a statement prints: validates StmtID and, when
// something is listed, shows the window modally over Over; true when the
// statement may print (valid, or OK chosen).
bool ValidateFStmtForReport(TfrmQV7& main, std::int32_t stmtID, QWidget* over);

}  // namespace qv7
