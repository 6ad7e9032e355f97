#include "app/sales_orders/SalesOrdersStartup.h"

#include "app/sales_orders/CarriersForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartSalesOrders(TfrmQV7& main) {
  RegisterWindow("frmCarriers", [&main] { return new TfrmCarriers(main); });
}

}  // namespace qv7
