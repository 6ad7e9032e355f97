// The five account types and the calculated field AccountTypeName that the
// chart list, its report and the account picker show.
#pragma once

#include <string>
#include <vector>

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

// "Asset", "Liability", "Revenue", "Expense", "Equity": type 1 to 5.
const std::vector<std::string>& AccountTypeNames();
// The name of a type, empty for any other value.
std::string AccountTypeName(int accountType);
// Adds GLAccountID, GLAccount, AccountName, AccountType (and, with Notes,
// Notes) and the calculated AccountTypeName of 13 characters to a closed
// GLAccnt table component.
void AddChartFields(kestro::TKESTROTable& table, bool withNotes = false);

}  // namespace qv7
