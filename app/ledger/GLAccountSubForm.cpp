/*
 * Supplies the shared chart entry dialog with the texts, field names and table of one subaccount
 * level, adding no controls or required fields beyond number, name and Suspended.
 */
#include "app/ledger/GLAccountSubForm.h"

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"

namespace qv7 {

namespace {

const TChartEntryKind kSubAccount = {"Subaccount",     "New Subaccount",  "SubAccountID",
                                     "SubAccount",     "SubAccountName",  "Subaccount no.",
                                     "Subaccount Name", "Subaccount no. and Name must be unique"};

std::unique_ptr<kestro::TKESTROTable> SubAccountTable(TfrmQV7& main, const std::string& tableName) {
  auto table = LedgerTable(main.Database(), "tblGLAcSub", tableName + ".DAT");
  AddSchemaFields(*table, "GLAcSub1", "SubAccountID;SubAccount;SubAccountName;Suspended");
  return table;
}

}  // namespace

TfrmGLAccountSub::TfrmGLAccountSub(TfrmQV7& main, const std::string& tableName)
    : TChartEntryDialog(main, kSubAccount, SubAccountTable(main, tableName)) {
  BuildGeneralPage();
  FinishLayout();
}

}  // namespace qv7
