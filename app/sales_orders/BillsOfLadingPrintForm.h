// Bills of lading, started from the shipments list: frmBillsOfLadingPrint
// ("Print Bills of Lading") prints either every shipment whose bill is not
// printed yet, in order number order, or one shipment's bill, straight to
// the printer chosen in the print dialog (SalesOrderPrinter, the copies
// rule PrintPages's), through TrptBillOfLading: one bill per shipment, each
// from a new page, its continuation pages headed again with "Page " and the
// number within the bill, and the bill's total weight after its lines. A
// confirmed run of new bills sets BillOfLadingPrinted with "Shipment"
// locked from before printing; reprints ask nothing and change nothing.
// Modal, made per run. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// The run's selection, qryShipment: the unprinted shipments with their
// order's customer and ship-to, in order number order, the joins in their
// written order. Line 8 is the WHERE line the list replaces to print one
// shipment.
std::vector<std::string> BillOfLadingSelection();

class TrptBillOfLading : public plat::TReport {
public:
  TrptBillOfLading(const kestro::TKESTRODatabase& database, plat::TDataSet& shipments, plat::TDataSet* company);
  ~TrptBillOfLading() override;

private:
  struct TBillLine {
    std::string ItemNo, Description;
    double Shipped = 0, UnitWeight = 0, Backorder = 0;
  };
  TBillLine line_;
  double totalWeight_ = 0;
  TDocumentPages pages_;
  std::unique_ptr<plat::TDataSource> shipments_;
  std::unique_ptr<kestro::TKESTROTable> lines_, orderLines_, items_, carriers_, warehouses_;
};

class TfrmBillsOfLadingPrint : public TMarkedPrintRun {
public:
  // ShipmentID 0: every unprinted bill; else that shipment's
  // ("Reprint Bill of Lading " + OrderNo when Printed).
  TfrmBillsOfLadingPrint(TfrmQV7& main, std::int32_t shipmentID, const std::string& orderNo, bool printed);
  // The run. ModalResult ends at mrOk only when Shipment was locked and,
  // for new bills, the question answered Yes.
  void btnOKClick() override;
};

// The list's opener: the dialog centred on Owner, modal. True when it
// ended OK (the list re-reads).
bool ShowBillsOfLadingPrint(TfrmQV7& main, QWidget* owner, std::int32_t shipmentID, const std::string& orderNo,
                            bool printed);

}  // namespace qv7
