#include "app/sales_orders/SalesOrderPrints.h"

namespace qv7 {

void PrintQuote(TfrmQV7&, std::int32_t, bool) {}
bool PrintPickingSlips(TfrmQV7&, std::int32_t) { return false; }

}  // namespace qv7
