/*
 * Hands the base report its bank query and two columns; the inner join leaves out a bank whose
 * CurrencyID matches no currency.
 */
#include "app/ledger/BanksReport.h"

namespace qv7 {

TrptBanks::TrptBanks(const kestro::TKESTRODatabase& database)
    : TQueryListReport(database, "qryBank",
                       {"SELECT B.*, C.CurrencyName FROM Bank B INNER JOIN Currency C ON B.CurrencyID = C.CurrencyID",
                        "ORDER BY BankName"},
                       "Banks", {{"Name", "BankName", 0, 250}, {"Currency", "CurrencyName", 260, 160}}) {}

}  // namespace qv7
