/*
 * Two reports made of constructor arguments alone: a query sorted by name and one printed column,
 * although SELECT * fetches every field of the row.
 */
#include "app/inventory/ItemTypesReport.h"

namespace qv7 {

TrptItemTypes::TrptItemTypes(const kestro::TKESTRODatabase& database)
    : TQueryListReport(database, "qryItemType", {"SELECT * FROM ItemType", "ORDER BY TypeName"}, "Item Types",
                       {{"Name", "TypeName", 0, 300}}) {}

TrptWarehouses::TrptWarehouses(const kestro::TKESTRODatabase& database)
    : TQueryListReport(database, "qryWarehse", {"SELECT * FROM Warehse", "ORDER BY WarehouseName"}, "Warehouses",
                       {{"Name", "WarehouseName", 0, 300}}) {}

}  // namespace qv7
