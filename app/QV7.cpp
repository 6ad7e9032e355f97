// The program qv7: the shell with every business module's start-up added.
#include "app/inventory/InventoryStartup.h"
#include "app/ledger/LedgerStartup.h"
#include "app/manufacturing/ManufacturingStartup.h"
#include "app/payables/PayablesStartup.h"
#include "app/receivables/ReceivablesStartup.h"
#include "app/sales_analysis/SalesAnalysisStartup.h"
#include "app/purchase_orders/PurchaseOrdersStartup.h"
#include "app/sales_orders/SalesOrdersStartup.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/Program.h"

int main(int argc, char** argv) {
  // Each module adds its start-up here as it lands.
  qv7::AddModuleStartup(qv7::StartLedger);
  qv7::AddModuleStartup(qv7::StartPayables);
  qv7::AddModuleStartup(qv7::StartInventory);
  qv7::AddModuleStartup(qv7::StartSampleImport);
  qv7::AddModuleStartup(qv7::StartReceivables);
  qv7::AddModuleStartup(qv7::StartSalesOrders);
  qv7::AddModuleStartup(qv7::StartPurchaseOrders);
  qv7::AddModuleStartup(qv7::StartManufacturing);
  qv7::AddModuleStartup(qv7::StartSalesAnalysis);
  return qv7::RunProgram(argc, argv);
}
