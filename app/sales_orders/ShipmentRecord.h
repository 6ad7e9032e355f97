// The shipment record's rules, shared by the shipment window, the shipments
// list and shipment posting: the identifier of a new shipment from
// "ARInvCtl", the quantities a shipment proposes and leaves on order, the
// lines built from an order, and the changes that touch several rows at
// once. An order's NumberOfShipments counts the shipments naming it (one
// being entered included): moving that count between two orders, Cancel's
// move back with its restore of the lines, and the delete of a shipment
// each run in one transaction, so that an order held elsewhere refuses the
// whole change instead of keeping a count it no longer has. GUI thread only
// (also run without windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

inline constexpr const char* kShipmentCaption = "Shipment";
// The help page of the shipment window and the shipments list.
inline constexpr int kShipmentHelpContext = 282;
inline constexpr const char* kPostedShipmentMessage =
    "Posted shipments cannot be changed...\r\rTo undo a shipment after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount).";

// A new shipment's ShipmentID: ARInvCtl.NextShipmentID as it stands (no
// restart), stepped by one, the table held exclusively for the take. The
// identifier is spent even when the shipment is cancelled. Raises the
// engine's error, nothing taken, when another workstation holds the table.
std::int32_t TakeShipmentID(const kestro::TKESTRODatabase& database);

// What a shipment line's quantities read of its order line.
struct TShipLineFacts {
  int OrderStatus = 0;
  int NumberOfShipments = 0;  // the order's, this shipment counted
  bool Completed = false;
  bool AllowBackorders = false;  // the customer's
  bool Backorderable = false;    // the item's
  double QtyOrdered = 0;
  double QtyShipped = 0;  // the order line's, posted shipments only
};
// The quantity a new shipment line proposes: what is still open (cents,
// halves to even, never below 0) on a first shipment; on a later one only
// where both the customer and the item allow back orders; 0 for a
// completed line.
double ProposedShipQty(const TShipLineFacts& line);
// The window's "Qty on Order": what stays on back order after this
// shipment's ShipQty (not counted once the shipment is posted), cents with
// halves to even; 0 unless the order is On Order, the line open and back
// orders allowed by both the customer and the item. Rounded false (the
// bill of lading's back order) leaves it unrounded.
double ShipQtyOnOrder(const TShipLineFacts& line, double shipQty, bool shipmentPosted, bool rounded = true);

// One stored shipment line, as Cancel puts it back.
struct TShipDetRecord {
  std::int32_t Seq = 0;
  std::int32_t ShipmentID = 0;
  std::int32_t OrderID = 0;
  plat::Variant QtyShipped, UnitPrice, ItemOvDesc, LotNo;
  bool operator==(const TShipDetRecord&) const = default;
};
using TShipDetRecords = std::vector<TShipDetRecord>;

// The stored lines of shipment ID, in Seq order.
TShipDetRecords StoredShipDetLines(const kestro::TKESTRODatabase& database, std::int32_t id);

// The order's number; empty when it is not there.
std::string SalesOrderNumber(const kestro::TKESTRODatabase& database, std::int32_t orderID);

// "Order 'N' cannot be updated at this time..." and the rest of it: the
// refusal of an order held elsewhere while a shipment takes it.
std::string OrderNotUpdatedMessage(const std::string& number);

// A shipment gives up order From (0: none) for order To: To's count + 1
// and From's - 1, both in one transaction over "SOrder", committed at once
// so that other workstations see them. Nothing changes when From equals
// To. An order held elsewhere refuses the whole move, neither count
// changed: To with OrderNotUpdatedMessage, From with "Order 'N' cannot be
// reset at this time..."; a missing From is let be.
void MoveShipmentCount(kestro::TKESTRODatabase& database, std::int32_t fromOrderID, std::int32_t toOrderID);

// Rebuilds the lines of shipment ShipmentID from order OrderID: one line per
// order line in Seq order (completed ones too) with the order line's price
// and override description and the proposed quantity (the order's count
// must already hold this shipment); its earlier lines are deleted first.
// One transaction over "ShipDet": a failure keeps the earlier lines.
void BuildShipmentLines(kestro::TKESTRODatabase& database, std::int32_t shipmentID, std::int32_t orderID);

// Cancel of the shipment window: when the shipment's order Current differs
// from the Opening one (0: none), Opening's count + 1 and Current's - 1;
// when Snapshot is given, the shipment's lines become it again. All in one
// transaction over "SOrder" and "ShipDet": a held order refuses all of it
// ("Original order 'N' cannot be reset at this time..." for Opening, the
// reset message for Current).
void CancelShipmentEntry(kestro::TKESTRODatabase& database, std::int32_t shipmentID, std::int32_t openingOrderID,
                         std::int32_t currentOrderID, const std::optional<TShipDetRecords>& snapshot);

// The list's delete of shipment ID, after its question: locks the row by an
// edit (held elsewhere: the engine's error) and refuses a posted one
// ("Unable to delete shipment of order 'N'...\rIt has already been
// posted"); then lowers its order's count, deletes its lines and the row in
// one transaction over "SOrder", "ShipDet" and "Shipment" (an order held
// elsewhere: "Order 'N' cannot be reset at this time...", nothing
// changed). False when the shipment is not there.
bool DeleteShipment(kestro::TKESTRODatabase& database, std::int32_t id);

// The list's filter text from the filter dialog's values (0 and empty for
// none) and the view marks. Filtered false: no filter.
struct TShipmentsFilter {
  std::string Text;
  bool Filtered = false;
};
TShipmentsFilter ShipmentsFilterText(std::int32_t customerID, std::int32_t carrierID, std::int32_t warehouseID,
                                     const std::string& orderNo, bool outstanding, bool filterMark);

}  // namespace qv7
