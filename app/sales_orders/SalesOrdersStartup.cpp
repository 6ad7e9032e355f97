/*
 * Registers under each window name a factory that builds the matching sales order form when it is
 * run, not at startup, and that holds main by reference, so the main window must outlive every
 * registration made in StartSalesOrders.
 */
#include "app/sales_orders/SalesOrdersStartup.h"

#include "app/sales_orders/CarriersForm.h"
#include "app/sales_orders/SOReportsForm.h"
#include "app/sales_orders/SalesOrdersForm.h"
#include "app/sales_orders/ShipmentsForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartSalesOrders(TfrmQV7& main) {
  RegisterWindow("frmCarriers", [&main] { return new TfrmCarriers(main); });
  RegisterWindow("frmSalesOrders", [&main] { return new TfrmSalesOrders(main); });
  RegisterWindow("frmSalesOrdersFilter", [&main] { return new TfrmSalesOrdersFilter(main); });
  RegisterWindow("frmShipments", [&main] { return new TfrmShipments(main); });
  RegisterWindow("frmShipmentsFilter", [&main] { return new TfrmShipmentsFilter(main); });
  RegisterWindow("frmSOReports", [&main] { return new TfrmSOReports(main); });
}

}  // namespace qv7
