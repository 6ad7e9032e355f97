/*
 * Hands the shared master report its query, sorted by TaxName, and the four columns to print from
 * the result.
 */
#include "app/receivables/TaxesReport.h"

namespace qv7 {

TrptTaxes::TrptTaxes(const kestro::TKESTRODatabase& database)
    : TMasterReport(database, "Taxes", {"SELECT * FROM Tax", "ORDER BY TaxName"},
                    {{"Name", "TaxName", 0, 180},
                     {"Rate", "Rate", 190, 70, true},
                     {"Code", "TaxCode", 275, 40},
                     {"Description", "TaxDescription", 320, 180}}) {}

}  // namespace qv7
