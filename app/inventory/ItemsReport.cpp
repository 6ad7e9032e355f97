/*
 * Prints a flat list of items from a table that it keeps read-only. The constructor prepares the
 * fields and the columns, Select then applies the caller's index and filter, so it must run before
 * the report prints, and the destructor closes the table.
 */
#include "app/inventory/ItemsReport.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

TrptItems::TrptItems(const kestro::TKESTRODatabase& database) : table_(LedgerTable(database, "tblItem", "Item.DAT")) {
  table_->SetReadOnly(true);
  AddSchemaFields(*table_, "Item",
                  "ItemID;ItemNo;ItemDescription;TaxCodes;WgtAvgCost;StandardCost;ItemTypeID;Suspended;Purchased;"
                  "Sold;Manufactured;Material");
  // A cost field that is not numeric keeps its default format. The second section puts negatives
  // in brackets: -1234.5 shows as (1,234.50).
  for (const char* cost : {"WgtAvgCost", "StandardCost"})
    if (auto* field = dynamic_cast<plat::TNumericField*>(table_->FieldByName(cost)))
      field->SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
  LayOutListReport(*this, "Items", table_.get(),
                   {{"Item no.", "ItemNo", 0, 90},
                    {"Description", "ItemDescription", 95, 220},
                    {"Tax", "TaxCodes", 320, 40},
                    {"Wgt Av Cost", "WgtAvgCost", 365, 90},
                    {"Stnd Cost", "StandardCost", 460, 90}});
}

TrptItems::~TrptItems() { table_->Close(); }

void TrptItems::Select(const std::string& indexName, const std::string& filter, bool filtered) { SelectReportRows(*table_, indexName, filter, filtered); }

}  // namespace qv7
