#include "app/ledger/LedgerStartup.h"

#include "app/ledger/BankBookForm.h"
#include "app/ledger/BanksForm.h"
#include "app/ledger/CurrenciesForm.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/GLReportsForm.h"
#include "app/ledger/JVsForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartLedger(TfrmQV7& main) {
  RegisterWindow("frmGLAccounts", [&main] { return new TfrmGLAccounts(main); });
  RegisterWindow("frmBanks", [&main] { return new TfrmBanks(main); });
  RegisterWindow("frmBankBook", [&main] { return new TfrmBankBook(main); });
  RegisterWindow("frmCurrencies", [&main] { return new TfrmCurrencies(main); });
  RegisterWindow("frmJVs", [&main] { return new TfrmJVs(main); });
  RegisterWindow("frmGLReports", [&main] { return new TfrmGLReports(main); });
  RegisterWindow("frmJVsFilter", [&main] { return new TfrmJVsFilter(main); });
}

}  // namespace qv7
