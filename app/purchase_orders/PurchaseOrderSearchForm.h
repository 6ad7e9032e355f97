// The search of purchase orders On Order, frmPurchaseOrderSearch ("Order"):
// the open orders by order number with their vendor's name, narrowed by a
// vendor box (hint "Vendor Filter") of the vendors that have open orders.
// The inventory receipt window picks its order in it through
// TPurchaseOrderSearch (PurchaseOrderSearchFor). Made once per program run
// and kept. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/inventory/InvReceiptForm.h"
#include "app/sales_orders/SalesOrderSearchForm.h"

namespace qv7 {

class TfrmPurchaseOrderSearch : public TOrderSearch {
public:
  explicit TfrmPurchaseOrderSearch(TfrmQV7& main);
  void PositionOnOrder(std::int32_t orderID) { SetOrderID(orderID); }
  std::int32_t SelectedOrderID() const { return GetOrderID(); }
  void cboVendorChange(int index) { PartyChange(index); }
  kestro::TKESTROTable& tblPOrder() const { return Orders(); }
  QComboBox* cboVendor() const { return PartyBox(); }
};

// The one search of this run, made on first use.
TfrmPurchaseOrderSearch& PurchaseOrderSearch(TfrmQV7& main);

// The receipt window's view of that search (installed at start-up).
std::unique_ptr<TPurchaseOrderSearch> PurchaseOrderSearchFor(TfrmQV7& main);

}  // namespace qv7
