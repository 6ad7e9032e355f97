// A manufacturing receipt's rules apart from its windows: the numbers of a
// new receipt from ItemCtl, the lines computed from its order, the receipt
// count ("MOrder.NumberOfReceipts") moved between orders, Cancel's restore
// and the delete. Every change of several rows runs in one transaction over
// the tables it writes, so a failure (raised) changes none of them. The
// routines open table components of their own on Database's session and
// close them before they return. GUI thread only (also run without
// windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/inventory/ReceiptRecord.h"
#include "app/manufacturing/MfgOrderRecord.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

// A new receipt's ReceiptID (NextMfgReceiptID as stored, 0 included) and
// ReceiptNo (NextMfgReceiptNo as text, 1001 outside 1001..10,000,000),
// taken once with "ItemCtl" held exclusively: another workstation holding
// it raises the engine's error at once and nothing is taken.
TReceiptNumbers TakeMfgReceiptNumbers(const kestro::TKESTRODatabase& database);

// The quantity a receipt of an order defaults to: ordered less received,
// rounded to 2 decimals halves to even, 0 when negative.
double MfgReceiptDefaultQty(double qtyOrdered, double qtyReceived);

struct TMRecMtlRecord {
  std::int32_t ReceiptID = 0;
  std::int32_t Seq = 0;
  std::int32_t MaterialItemID = 0;
  double QtyUsed = 0;
  bool operator==(const TMRecMtlRecord&) const = default;
};
using TMRecMtlRecords = std::vector<TMRecMtlRecord>;

struct TMRecResRecord {
  std::int32_t ReceiptID = 0;
  std::int32_t Seq = 0;
  std::int32_t ResourceID = 0;
  double HoursUsed = 0;
  std::string Task;
  bool operator==(const TMRecResRecord&) const = default;
};
using TMRecResRecords = std::vector<TMRecResRecord>;

struct TMfgReceiptLines {
  TMRecMtlRecords Materials;
  TMRecResRecords Resources;
};

// The lines a receipt of QtyReceived takes from an order for
// OrderQtyOrdered: per order material line (Seq 1, 2, ...) QtyReceived x
// the line's quantity grossed up by its waste (divided by 1 - WastePC/100,
// 0 at 100 %) / OrderQtyOrdered to 3 decimals; per resource line
// QtyReceived x HoursOrdered / OrderQtyOrdered to 2 decimals, its task
// copied. Every quantity is 0 when the order is for 0. Halves to even.
TMfgReceiptLines MfgReceiptLinesFromOrder(std::int32_t receiptID, double qtyReceived, double orderQtyOrdered,
                                          const TMOrdMtlRecords& materials, const TMOrdResRecords& resources);

// The stored lines of a receipt in Seq order.
TMRecMtlRecords ReadMfgReceiptMtl(const kestro::TKESTRODatabase& database, std::int32_t receiptID);
TMRecResRecords ReadMfgReceiptRes(const kestro::TKESTRODatabase& database, std::int32_t receiptID);

// Replaces the receipt's lines of each kind given, in one transaction over
// "MRecMtl" and "MRecRes" (entries with Seq 0 left out).
void ReplaceMfgReceiptLines(kestro::TKESTRODatabase& database, std::int32_t receiptID,
                            const std::optional<TMRecMtlRecords>& materials,
                            const std::optional<TMRecResRecords>& resources);

// The receipt's lines become those of order OrderID for QtyReceived
// (MfgReceiptLinesFromOrder), in one transaction. A missing order counts
// as one for 0 without lines.
void BuildLinesFromOrder(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t orderID,
                         double qtyReceived);

// Moves a receipt's count from order From (0 for none; not found: passed
// over) to order To in one transaction over "MOrder": To's
// NumberOfReceipts rises by 1 and From's falls by 1. When either order
// cannot be edited (another workstation holds it) raises "Order '" + its
// number + "' cannot be updated at this time...\rIt is currently being
// updated by another user. Please try again later.\rPress Esc to undo" and
// neither count changes; a missing To raises "Order not found".
void MoveMfgOrderCount(kestro::TKESTRODatabase& database, std::int32_t from, std::int32_t to);

// Cancel's restore in one transaction over "MOrder", "MRecMtl" and
// "MRecRes": when the receipt now names order Current in place of
// AtOpening, AtOpening's count rises again and Current's falls (each when
// above 0 and found), then each kind of lines given becomes its snapshot
// again. An order locked elsewhere raises "Original order '" (AtOpening)
// or "Order '" (Current) + its number + "' cannot be reset at this
// time...\rIt is currently being updated by another user. Please try again
// later", and nothing changes.
void CancelMfgReceiptChanges(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t atOpening,
                             std::int32_t current, const std::optional<TMRecMtlRecords>& materials,
                             const std::optional<TMRecResRecords>& resources);

// Deletes the unposted receipt ReceiptID in one transaction over "MOrder",
// "MRecMtl", "MRecRes" and "MReceipt": its order's count falls by 1 (when
// found), its lines and the header go. Raises "Unable to delete receipt '"
// + number + "'...\rIt has already been posted" for a posted one and
// "Order '" + number + "' cannot be reset at this time...\rIt is currently
// being updated by another user. Please try again later" when the order is
// locked elsewhere; then nothing is deleted. A missing receipt is left.
// AskFirst (the list's delete) asks "Delete receipt '" + number + "'?"
// before anything (OK and Cancel; anything but OK aborts silently).
void DeleteMfgReceipt(kestro::TKESTRODatabase& database, std::int32_t receiptID, bool askFirst = false);

}  // namespace qv7
