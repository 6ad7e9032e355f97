// The purchase orders module's start-up: its windows registered with the
// shell and its order search given to the inventory receipts.
#pragma once

namespace qv7 {

class TfrmQV7;

void StartPurchaseOrders(TfrmQV7& main);

}  // namespace qv7
