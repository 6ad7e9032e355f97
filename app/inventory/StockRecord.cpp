/*
 * Tells whether a warehouse is still referred to, and deletes one along with its stock rows.
 * TWarehouseChecks opens its tables as they are first needed and afterwards only moves their
 * range, so repeated checks are cheap. DeleteWarehouse does not ask whether the warehouse is in
 * use; its caller has to check first.
 */
#include "app/inventory/StockRecord.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/RecordDialog.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// Entry i belongs to slot i of tables_, whose size is fixed at 3 in the header and drives the
// loop. An added entry is not checked until that size grows too.
const struct {
  const char* Table;
  const char* Reason;
} kUses[] = {{"IHist", "History exists for this warehouse"},
             {"IReceipt", "Receipt(s) exist for this warehouse"},
             {"IAdjust", "Adjustment(s) exist for this warehouse"}};

}  // namespace

TWarehouseChecks::TWarehouseChecks(const kestro::TKESTRODatabase& database) : database_(database) {}

TWarehouseChecks::~TWarehouseChecks() {
  for (auto& table : tables_)
    if (table)
      table->Close();
}

std::string TWarehouseChecks::WarehouseInUse(std::int32_t warehouseID) {
  for (std::size_t i = 0; i < tables_.size(); ++i) {
    // The first match returns at once, so the tables after it may stay unopened; that is why
    // Refresh and the destructor test for null.
    if (!tables_[i])
      tables_[i] = RowsWith(database_, kUses[i].Table, "WarehouseID", warehouseID);
    else
      tables_[i]->SetRange({plat::Variant(warehouseID)}, {plat::Variant(warehouseID)});
    if (!tables_[i]->IsEmpty())
      return kUses[i].Reason;
  }
  return {};
}

void TWarehouseChecks::Refresh() {
  for (auto& table : tables_)
    if (table)
      table->Refresh();
}

std::string WarehouseInUse(const kestro::TKESTRODatabase& database, std::int32_t warehouseID) {
  return TWarehouseChecks(database).WarehouseInUse(warehouseID);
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
  // Both tables are indexed on WarehouseID. The range must be set before the delete loop, which
  // runs until the table shows no rows.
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
