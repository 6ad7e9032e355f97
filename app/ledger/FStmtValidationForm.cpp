/*
 * Shows the accounts that make a financial statement definition doubtful and lets the user decide
 * whether to go on. ValidateFStmtForReport creates the window, sets SelectedStmtID and calls
 * Validate, which runs CheckFStmt and fills three grids. The window appears only if a problem was
 * found, and its OK or Cancel becomes the answer.
 */
#include "app/ledger/FStmtValidationForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ledger/PickerSupport.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmFStmtValidation::TfrmFStmtValidation(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  // The window deletes itself once closed, so it must be created with new and not touched after
  // exec returns.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmFStmtValidation"));
  setWindowTitle(QStringLiteral("Financial Statement Validation"));
  auto* layout = new QVBoxLayout(this);
  const char* captions[] = {"Accounts missing:", "Accounts occurring more than once:", "Account type discrepancy:"};
  const char* names[] = {"grdMissing", "grdMoreThanOnce", "grdAccountType"};
  // The position in captions, names and grids_ ties a heading to its grid; Validate fills the
  // grids by the same positions.
  for (int i = 0; i < 3; ++i) {
    layout->addWidget(new QLabel(QString::fromLatin1(captions[i]), this));
    QTableWidget* grid = grids_[i] = new QTableWidget(1, 3, this);
    grid->setObjectName(QString::fromLatin1(names[i]));
    grid->setHorizontalHeaderLabels({QStringLiteral("Account no."), QStringLiteral("Name"), QStringLiteral("Type")});
    const int widths[] = {70, 293, 92};
    for (int column = 0; column < 3; ++column)
      grid->setColumnWidth(column, Scaled(widths[column]));
    grid->verticalHeader()->hide();
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grid);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

// Needs SelectedStmtID set beforehand. It can run again on the same window, as titles, flags and
// grid contents are all replaced.
void TfrmFStmtValidation::Validate() {
  const TFStmtProblems problems = CheckFStmt(main_.Database(), SelectedStmtID);
  setWindowTitle(plat::ToQString("Financial Statement Validation: " + problems.Title));
  StmtKind = problems.IncomeStatement ? "IncomeStatement" : "BalanceSheet";
  Valid = problems.Valid();
  const std::vector<TFStmtAccountRow>* lists[] = {&problems.Missing, &problems.MoreThanOnce, &problems.AccountType};
  for (int i = 0; i < 3; ++i) {
    QTableWidget* grid = grids_[i];
    // At least one (empty) row below the headings.
    grid->setRowCount(std::max<int>(1, static_cast<int>(lists[i]->size())));
    // Empties cells left from an earlier run, including the single row kept when a list is empty.
    grid->clearContents();
    int row = 0;
    for (const TFStmtAccountRow& account : *lists[i]) {
      const std::string cells[] = {account.Account, account.Name, account.Type};
      for (int column = 0; column < 3; ++column)
        grid->setItem(row, column, new QTableWidgetItem(plat::ToQString(cells[column])));
      ++row;
    }
  }
}

// True means the report may go ahead: either nothing was found, or the user chose OK despite the
// problems. Cancel or closing the window gives false.
bool ValidateFStmtForReport(TfrmQV7& main, std::int32_t stmtID, QWidget* over) {
  auto* window = new TfrmFStmtValidation(main, over);
  window->SelectedStmtID = stmtID;
  try {
    window->Validate();
  } catch (...) {
    // The window has not been shown yet, so no close will delete it; the same holds for the valid
    // case below.
    delete window;
    throw;
  }
  if (window->Valid) {
    delete window;
    return true;
  }
  if (over)
    CentreOn(window, over);
  // exec reads the result before the window is deleted, so returning its value is enough.
  return window->exec() == QDialog::Accepted;
}

}  // namespace qv7
