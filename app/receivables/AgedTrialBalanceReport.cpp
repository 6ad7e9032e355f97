/*
 * Supplies the table, title and key names that make the payables reports list customers.
 */
#include "app/receivables/AgedTrialBalanceReport.h"

namespace qv7 {

const TAgedParty kAgedCustomers = {
    "ARInv", "Customer", "C", "Customer", "Aged Receivables", "Aged Receivables Summary", "CurrencyID", "CustomerID"};

}  // namespace qv7
