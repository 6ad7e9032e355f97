/*
 * Connects the ledger to the shell by name and by function slot. StartLedger registers a factory
 * for each window name, then fills the StatementSeams and the two account slots with calls into
 * the statement, totals and history windows. The factories hold main by reference, so that object
 * must outlive their use.
 */
#include "app/ledger/LedgerStartup.h"

#include "app/ledger/BankBookForm.h"
#include "app/ledger/BankRecForm.h"
#include "app/ledger/BanksForm.h"
#include "app/ledger/CurrenciesForm.h"
#include "app/ledger/FStmtValidationForm.h"
#include "app/ledger/FinancialStmtForm.h"
#include "app/ledger/FinancialStmtReport.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/GLBalancesForm.h"
#include "app/ledger/GLBudgetForm.h"
#include "app/ledger/GLHistoryForm.h"
#include "app/ledger/GLReportsForm.h"
#include "app/ledger/JVsForm.h"
#include "app/ledger/YearEndForm.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

void StartLedger(TfrmQV7& main) {
  // A factory returns a bare new object and keeps no pointer to it, so ownership goes with the
  // return value.
  RegisterWindow("frmGLAccounts", [&main] { return new TfrmGLAccounts(main); });
  RegisterWindow("frmBanks", [&main] { return new TfrmBanks(main); });
  RegisterWindow("frmBankBook", [&main] { return new TfrmBankBook(main); });
  RegisterWindow("frmBankRec", [&main] { return new TfrmBankRec(main); });
  RegisterWindow("frmCurrencies", [&main] { return new TfrmCurrencies(main); });
  RegisterWindow("frmJVs", [&main] { return new TfrmJVs(main); });
  RegisterWindow("frmGLReports", [&main] { return new TfrmGLReports(main); });
  RegisterWindow("frmJVsFilter", [&main] { return new TfrmJVsFilter(main); });
  RegisterWindow("frmGLHistory", [&main] { return new TfrmGLHistory(main); });
  RegisterWindow("frmGLHistoryFilter", [&main] { return new TfrmGLHistoryFilter(main); });
  RegisterWindow("frmGLBalances", [&main] { return new TfrmGLBalances(main); });
  RegisterWindow("frmGLBalancesFilter", [&main] { return new TfrmGLBalancesFilter(main); });
  RegisterWindow("frmGLBudget", [&main] { return new TfrmGLBudget(main); });
  RegisterWindow("frmGLBudgetFilter", [&main] { return new TfrmGLBudgetFilter(main); });
  // Unlike the factories, the slots capture nothing and work on the main window passed in each
  // call.
  StatementSeams.Design = [](TfrmQV7& main, std::int32_t stmtID) { ShowFinancialStmt(main, stmtID); };
  StatementSeams.Validate = [](TfrmQV7& main, std::int32_t stmtID) {
    // The window is looked up by name at each call, so the text must stay equal to the name
    // registered above.
    return ValidateFStmtForReport(main, stmtID, plat::FindWindow("frmGLReports"));
  };
  StatementSeams.Preview = PreviewFinancialStmt;
  RegisterWindow("frmYearEnd", [&main] { return new TfrmYearEnd(main); });
  ShowGLTotalsOfAccount = [](TfrmQV7& main, std::int32_t id) { ShowGLTotals(main, id); };
  ShowGLHistoryOfAccount = [](TfrmQV7& main, std::int32_t id, const std::string& account) {
    // The slot has no parameter for the last argument of ShowGLHistory, so it is passed as absent.
    ShowGLHistory(main, id, account, std::nullopt);
  };
}

}  // namespace qv7
