/*
 * Prints the vendor types from a query on VendType sorted by TypeName, in one Name column.
 */
#include "app/payables/VendorTypesReport.h"

namespace qv7 {

TrptVendorTypes::TrptVendorTypes(const kestro::TKESTRODatabase& database)
    : TQueryListReport(database, "qryVendType", {"SELECT * FROM VendType", "ORDER BY TypeName"}, "Vendor Types",
                       {{"Name", "TypeName", 0, 300}}) {}

}  // namespace qv7
