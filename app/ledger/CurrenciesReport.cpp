/*
 * Hands the base report its query and columns; with no join or filter, a currency that nothing
 * uses is listed too.
 */
#include "app/ledger/CurrenciesReport.h"

namespace qv7 {

TrptCurrencies::TrptCurrencies(const kestro::TKESTRODatabase& database)
    : TQueryListReport(database, "qryCurrency", {"SELECT * FROM Currency", "ORDER BY CurrencyName"}, "Currencies",
                       {{"Name", "CurrencyName", 0, 200}, {"Exchange Rate", "ExchangeRate", 210, 120}}) {}

}  // namespace qv7
