// The purchase order reports of the purchase order reports wizard:
// Purchase Order Status (each order with its receipts) and Purchase Order
// Detail (each order's lines with the quantity still on back order), on
// the order report shape of the sales order reports; and the wizard
// frmPOReports ("Purchase Order Reports") that also launches the quantity
// available report. GUI thread only.
#pragma once

#include "app/sales_orders/SOReportsForm.h"
#include "app/sales_orders/SalesOrderReports.h"

namespace qv7 {

// The wizard's choices: a status code (0: none), the vendor and the item
// (0: none) with their names.
struct TPOReportSelection {
  int Status = 0;
  std::int32_t VendorID = 0, ItemID = 0;
  std::string VendorName, ItemText;
};

class TrptPurchaseOrderStatus : public TOrderReport {
public:
  explicit TrptPurchaseOrderStatus(const kestro::TKESTRODatabase& database);
  // Status, vendor and item (orders holding a line of it, whole).
  void Select(const TPOReportSelection& selection);
  kestro::TKESTROQuery& qryPOrder() const { return *query_; }

private:
  std::map<std::int32_t, std::string> vendors_, warehouses_;
};

class TrptPurchaseOrderDetail : public TOrderReport {
public:
  explicit TrptPurchaseOrderDetail(const kestro::TKESTRODatabase& database);
  // Status, vendor and item (that item's lines only).
  void Select(const TPOReportSelection& selection);
  kestro::TKESTROQuery& qryPOrder() const { return *query_; }
  // The current line's back order, 0 when none.
  double QtyOnBackorder();

private:
  std::map<std::int32_t, std::string> vendors_, vendorItems_;
  TPostedOrders receipts_;
};

// The quantity available report made for a wizard's choice.
TAvailableRun QuantityAvailableRun(const kestro::TKESTRODatabase& database, const TAvailableChoice& choice);

class TfrmPOReports : public TOrderReportsWizard {
public:
  explicit TfrmPOReports(TfrmQV7& main);
  QComboBox* cboVendor() const { return cboParty(); }
  std::vector<TOrderOption> OptionsOf(int report) const override;
  TPOReportSelection Selection() const;

protected:
  TWizardRun MakeReport(int report) override;
};

}  // namespace qv7
