/*
 * Supplies the purchase order settings for the general order search and lets the receipt window
 * use that search through the TPurchaseOrderSearch interface. One search window is found or
 * created by name, and each adapter handed out only refers to it.
 */
#include "app/purchase_orders/PurchaseOrderSearchForm.h"

#include "app/shell/main/LookUpsData.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

// The vendor box query takes status 2, On Order, and needs DISTINCT because a vendor with several
// such orders would otherwise be listed once for each.
const TOrderSearchKind kPurchaseOrderSearch = {
    "frmPurchaseOrderSearch", "tblPOrder", "POrder.DAT", "POrder", "PurchaseOrderNo", "VendorID", "VendorName",
    &TdmLookUps::tblVendor, "cboVendor", "Vendor Filter",
    {"SELECT DISTINCT V.VendorID, V.VendorName", "FROM POrder O", "INNER JOIN Vendor V ON V.VendorID = O.VendorID",
     "WHERE O.OrderStatus = 2", "ORDER BY V.VendorName"},
    64, 220, 64, 238};

class TReceiptOrderSearch : public TPurchaseOrderSearch {
public:
  explicit TReceiptOrderSearch(TfrmPurchaseOrderSearch& search) : search_(search) {}
  void Refresh() override { search_.RefreshOrders(); }
  void PositionOnOrder(std::int32_t orderID) override { search_.PositionOnOrder(orderID); }
  bool ShowModalBelow(QWidget* near) override {
    PlaceBelow(&search_, near);
    return search_.exec() == QDialog::Accepted;
  }
  std::int32_t SelectedOrderID() const override { return search_.SelectedOrderID(); }

private:
  // Not owned: destroying the adapter leaves the window in place, and the window must outlive it.
  TfrmPurchaseOrderSearch& search_;
};

}  // namespace

TfrmPurchaseOrderSearch::TfrmPurchaseOrderSearch(TfrmQV7& main) : TOrderSearch(main, kPurchaseOrderSearch) {}

TfrmPurchaseOrderSearch& PurchaseOrderSearch(TfrmQV7& main) {
  // The name must match the one in kPurchaseOrderSearch for the window to be found again.
  return *plat::FindOrCreateWindow<TfrmPurchaseOrderSearch>("frmPurchaseOrderSearch",
                                                            [&main] { return new TfrmPurchaseOrderSearch(main); });
}

std::unique_ptr<TPurchaseOrderSearch> PurchaseOrderSearchFor(TfrmQV7& main) {
  return std::make_unique<TReceiptOrderSearch>(PurchaseOrderSearch(main));
}

}  // namespace qv7
