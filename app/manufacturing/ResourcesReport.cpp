/*
 * Describes the printed resource list to the general list report purely by data: a query, a title,
 * two columns and a footer style.
 */
#include "app/manufacturing/ResourcesReport.h"

namespace qv7 {

TrptResources::TrptResources(const kestro::TKESTRODatabase& database)
    : TQueryListReport(database, "qryResource", {"SELECT * FROM Resource", "ORDER BY ResourceName"}, "Resources",
                       {{"Name", "ResourceName", 0, 300}, {"Cost per Hour", "StandardCostHr", 320, 100}},
                       TPageFooter::PrintedFirstUnderRule) {}

}  // namespace qv7
