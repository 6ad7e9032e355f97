#include "app/inventory/StockRecord.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/RecordDialog.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

std::string WarehouseInUse(const kestro::TKESTRODatabase& database, std::int32_t warehouseID) {
  const struct {
    const char* Table;
    const char* Reason;
  } uses[] = {{"IHist", "History exists for this warehouse"},
              {"IReceipt", "Receipt(s) exist for this warehouse"},
              {"IAdjust", "Adjustment(s) exist for this warehouse"}};
  for (const auto& use : uses) {
    auto rows = RowsWith(database, use.Table, "WarehouseID", warehouseID);
    const bool found = !rows->IsEmpty();
    rows->Close();
    if (found)
      return use.Reason;
  }
  return {};
}

void DeleteWarehouse(kestro::TKESTRODatabase& database, std::int32_t warehouseID, bool refresh) {
  auto open = [&](const char* component, const char* file) {
    auto table = LedgerTable(database, component, file);
    table->SetIndexFieldNames("WarehouseID");
    table->Open();
    return table;
  };
  auto stock = open("tblIBalance", "IBalance.DAT");
  auto warehouse = open("tblWarehse", "Warehse.DAT");
  kestro::TTransaction transaction(database, {"IBalance", "Warehse"});
  for (kestro::TKESTROTable* table : {stock.get(), warehouse.get()}) {
    if (refresh)
      table->Refresh();
    table->SetRange({plat::Variant(warehouseID)}, {plat::Variant(warehouseID)});
    for (table->First(); !table->IsEmpty();)
      table->Delete();
  }
  transaction.Commit();
}

}  // namespace qv7
