// Purchase orders on paper, started from the orders list:
// frmPurchaseOrdersPrint ("Print Purchase Orders") prints either every
// unprinted On Order order in order number order, or one order whatever its
// status, straight to the printer chosen in the print dialog
// (PurchaseOrderPrinter; the copies rule is PrintPages's), through
// TrptPurchaseOrder: one order per query row, each from a new page, its
// continuation pages headed again with "Page " and the number within the
// order, the order's comments, total, currency and the vendor's terms after
// its lines. A confirmed run of new orders sets Printed with "POrder"
// locked from before printing; reprints and a single work sheet ask
// nothing and change nothing. Modal, made per run. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/ReportSupport.h"
#include "app/sales_orders/SalesOrderPrints.h"
#include "platform/report/Report.h"

class QWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSource;
}

namespace qv7 {

class TfrmQV7;

// The run's selection, qryPOrder: the unprinted On Order orders with their
// vendor, in order number order. Line 4 (from 0) is the WHERE line the list
// replaces to print one order.
std::vector<std::string> PurchaseOrderSelection();

// The printer a run prints on, by the name the print dialog chose; tests
// put a stand-in here.
extern TRunPrinter PurchaseOrderPrinter;

class TrptPurchaseOrder : public plat::TReport {
public:
  // Orders: the selection (qryPOrder); Company: the company record of the
  // heading and footer (null: none).
  TrptPurchaseOrder(const kestro::TKESTRODatabase& database, plat::TDataSet& orders, plat::TDataSet* company);
  ~TrptPurchaseOrder() override;

private:
  TDocumentPages pages_;
  std::unique_ptr<plat::TDataSource> orders_;
  std::unique_ptr<kestro::TKESTROTable> lines_, vendItems_, warehouses_, carriers_, currencies_;
};

class TfrmPurchaseOrdersPrint : public TMarkedPrintRun {
public:
  // OrderID 0: every unprinted On Order order; else that order's
  // ("Reprint Purchase Order " + its number when Printed, " (Work Sheet)"
  // after a work sheet's).
  TfrmPurchaseOrdersPrint(TfrmQV7& main, std::int32_t orderID);
  // The run. ModalResult ends at mrOk only when POrder was locked and, for
  // new orders, the question answered Yes.
  void btnOKClick() override;
};

// The list's openers: the printer check, then the dialog centred on Owner,
// modal. OrderID 0 for the batch. True when the run ended OK (the list
// re-reads).
bool PrintPurchaseOrders(TfrmQV7& main, QWidget* owner, std::int32_t orderID);

}  // namespace qv7
