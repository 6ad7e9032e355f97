/*
 * Turns the account type number stored with a chart row into its display name and gives a chart
 * table the fields its users show.
 */
#include "app/ledger/GLAccountTypes.h"

#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

const std::vector<std::string>& AccountTypeNames() {
  static const std::vector<std::string> names = {"Asset", "Liability", "Revenue", "Expense", "Equity"};
  return names;
}

std::string AccountTypeName(int accountType) {
  // The range test guards the index: type 1 reads entry 0, type 5 entry 4, and 0 or 6 gives an
  // empty string.
  return accountType >= 1 && accountType <= 5 ? AccountTypeNames()[static_cast<std::size_t>(accountType - 1)]
                                              : std::string();
}

void AddChartFields(kestro::TKESTROTable& table, bool withNotes) {
  AddSchemaFields(table, "GLAccnt",
                  withNotes ? "GLAccountID;GLAccount;AccountName;AccountType;Suspended;Notes"
                            : "GLAccountID;GLAccount;AccountName;AccountType;Suspended");
  table.AddField<plat::TStringField>("AccountTypeName", plat::fkCalculated, 13);
  // Runs per row and reads AccountType from that row, so both field lists above must keep it.
  table.OnCalcFields = [](plat::TDataSet& dataSet) {
    dataSet.FieldByName("AccountTypeName")->SetAsString(AccountTypeName(dataSet.FieldByName("AccountType")->AsInteger()));
  };
}

}  // namespace qv7
