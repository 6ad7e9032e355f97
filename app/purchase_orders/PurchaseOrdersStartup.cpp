/*
 * Registers factories for three purchase order windows and installs two plain functions through
 * setters, so the code that uses them needs only the function or the window's name.
 */
#include "app/purchase_orders/PurchaseOrdersStartup.h"

#include "app/inventory/InvReceiptForm.h"
#include "app/purchase_orders/PurchaseOrderReports.h"
#include "app/purchase_orders/PurchaseOrderSearchForm.h"
#include "app/purchase_orders/PurchaseOrdersForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartPurchaseOrders(TfrmQV7& main) {
  // The factories keep main by reference, so it must outlive them.
  RegisterWindow("frmPurchaseOrders", [&main] { return new TfrmPurchaseOrders(main); });
  RegisterWindow("frmPurchaseOrdersFilter", [&main] { return new TfrmPurchaseOrdersFilter(main); });
  SetPurchaseOrderSearch(PurchaseOrderSearchFor);
  RegisterWindow("frmPOReports", [&main] { return new TfrmPOReports(main); });
  SetQuantityAvailableReport(QuantityAvailableRun);
}

}  // namespace qv7
