/*
 * Lets the user pick one of two kinds of automatic statement and hands the answer to the designer
 * window that asked. ChooseAutoStatement builds the dialog and runs it modally, and showing it
 * preselects a kind from the designer's current column format. OK writes the choice into the
 * designer before it accepts, so the caller should read AutoIncomeStatement only after a true
 * result.
 */
#include "app/ledger/FinancialStmtAutoForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ledger/FinancialStmtForm.h"
#include "app/ledger/PickerSupport.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TfrmFinancialStmtAuto::TfrmFinancialStmtAuto(TfrmFinancialStmt& designer)
    : QDialog(&designer), designer_(designer) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmFinancialStmtAuto"));
  setWindowTitle(QStringLiteral("AutoCreate Financial Statement"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Statement Type"), this);
  auto* options = new QVBoxLayout(group);
  optIncomeStmt_ = new QRadioButton(QStringLiteral("Income Statement"), group);
  optIncomeStmt_->setObjectName(QStringLiteral("optIncomeStmt"));
  optBalanceSheet_ = new QRadioButton(QStringLiteral("Balance Sheet"), group);
  optBalanceSheet_->setObjectName(QStringLiteral("optBalanceSheet"));
  optIncomeStmt_->setChecked(true);
  options->addWidget(optIncomeStmt_);
  options->addWidget(optBalanceSheet_);
  layout->addWidget(group);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
}

void TfrmFinancialStmtAuto::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmFinancialStmtAuto::FormShow() {
  // An empty format gives an empty substr, not an error, and so selects the income statement. The
  // two buttons share one parent, so checking one clears the other.
  const bool balance = designer_.tblFStmt().FieldByName("ColumnFormat")->AsString().substr(0, 7) == "Balance";
  (balance ? optBalanceSheet_ : optIncomeStmt_)->setChecked(true);
}

void TfrmFinancialStmtAuto::btnOKClick() {
  // Written before accept(), while Cancel goes through reject and leaves the designer's value as
  // it was.
  designer_.AutoIncomeStatement = optIncomeStmt_->isChecked();
  accept();
}

bool ChooseAutoStatement(TfrmFinancialStmt& designer) {
  auto* dialog = new TfrmFinancialStmtAuto(designer);
  CentreOn(dialog, &designer);
  // With WA_DeleteOnClose set, exec() frees the dialog before it returns, so the pointer must not
  // be used after this call.
  return dialog->exec() == QDialog::Accepted;
}

}  // namespace qv7
