/*
 * Lists the warehouses by name and deletes one only after a confirmation and a usage check.
 * tblWarehseBeforeDelete throws to refuse, so mnuDeleteClick reaches DeleteWarehouse only when it
 * returns normally. That routine works on the database rather than through the list's table, which
 * is why the list is refreshed afterwards.
 */
#include "app/inventory/WarehousesForm.h"

#include "app/inventory/ItemTypeForm.h"
#include "app/inventory/ItemTypesReport.h"
#include "app/inventory/StockRecord.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

TfrmWarehouses::TfrmWarehouses(TfrmQV7& main)
    : TMasterList(main, "Warehouses", LedgerTable(main.Database(), "tblWarehse", "Warehse.DAT"), "WarehouseID",
                  "tblWarehse") {
  table_->SetIndexName("WarehouseName1");
  BuildWindow({{"WarehouseName", "Name", 240}}, "Warehouses &Help", 770);
}

// Defined here because the header only declares TWarehouseChecks, and the unique_ptr needs the
// full type to delete it.
TfrmWarehouses::~TfrmWarehouses() = default;

TRecordDialog* TfrmWarehouses::NewDialog() { return new TfrmWarehouse(main_); }

void TfrmWarehouses::tblWarehseBeforeDelete() {
  const std::string name = table_->FieldByName("WarehouseName")->AsString();
  ConfirmDelete(name);
  // Built at the first delete and then kept; a kept one is refreshed before reuse unless strict
  // change detection is on.
  if (!checks_)
    checks_ = std::make_unique<TWarehouseChecks>(main_.Database());
  else if (!main_.Session().StrictChangeDetection())
    checks_->Refresh();
  const std::string reason = checks_->WarehouseInUse(table_->FieldByName("WarehouseID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(name, reason));
}

void TfrmWarehouses::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  tblWarehseBeforeDelete();
  DeleteWarehouse(main_.Database(), table_->FieldByName("WarehouseID")->AsInteger(),
                  !main_.Session().StrictChangeDetection());
  table_->Refresh();
}

void TfrmWarehouses::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptWarehouses>(main_.Database());
  TrptWarehouses& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(); });
}

}  // namespace qv7
