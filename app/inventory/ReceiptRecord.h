// The inventory receipt's rules apart from its windows: numbers from
// "ItemCtl", the defaults of the lines taken from the purchase order, the
// receipt count ("POrder.NumberOfReceipts") a receipt claims on its order,
// the rebuild of a receipt's lines, Cancel's restore and the delete. Every
// change of several rows runs in one transaction over the tables it
// writes: a failure rolls all of it back and is raised. The routines open
// table components of their own on Database's session and database (the
// claim moves write through the caller's order table, which holds the
// record locks other workstations see) and close them before they return.
// GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

// Receipt numbers count from 1001 and wrap back to it after 10,000,000.
inline constexpr std::int32_t kFirstReceiptNo = 1001;
inline constexpr std::int32_t kLastReceiptNo = 10000000;

// Order statuses (POrder.OrderStatus).
enum TOrderStatus : int { osWorkSheet = 1, osOnOrder = 2, osCompleted = 3, osCancelled = 4 };

struct TReceiptNumbers {
  std::int32_t ReceiptID = 0;
  std::string ReceiptNo;
};
// A new receipt's ReceiptID (NextInvReceiptID, never reset) and ReceiptNo
// (NextInvReceiptNo as text), taken with "ItemCtl" held exclusively for the
// call. Raises the engine's error when another workstation holds it. The
// manufacturing receipts name their own two counters of "ItemCtl".
TReceiptNumbers TakeReceiptNumbers(const kestro::TKESTRODatabase& database, const char* idField = "NextInvReceiptID",
                                   const char* numberField = "NextInvReceiptNo");

// The quantity a new receipt line takes from its order line: 0 for a
// completed line, else what is still to come rounded to 2 decimals halves
// to even, 0 when negative.
double ReceiptLineDefault(double qtyOrdered, double qtyReceived, bool completed);
// What is still on order beside a receipt line: 0 unless the order is On
// Order and its line not completed; else ordered less received, less the
// line's quantity while the receipt is unposted, rounded as above, 0 when
// negative.
double QtyOnOrder(int orderStatus, bool completed, double qtyOrdered, double qtyReceived, double lineQty,
                  bool posted);

// The refusal of an order the receipt may not take ("Order 'P1' status is
// 'Work Sheet'...\rEnter a different order no. or press Esc to undo"), empty
// for one it may.
std::string OrderStatusRefusal(const std::string& typedNumber, int orderStatus);

// Moves the claim from order From (0 for none) to order To through Orders
// (the order table, "OrderID" findable): To's NumberOfReceipts rises by 1,
// then From's (when found) falls by 1, a failure there ignored, and Orders
// is flushed. When To cannot be edited (another workstation holds it)
// raises "Order '" + its number + "' cannot be updated at this time...
// \rIt is currently being updated by another user. Please try again
// later.\rPress Esc to undo" and nothing changes.
void MoveOrderClaim(kestro::TKESTROTable& orders, std::int32_t from, std::int32_t to);

// One receipt line as Cancel restores it.
struct TIRecDetRecord {
  std::int32_t Seq = 0;
  std::int32_t ReceiptID = 0;
  std::int32_t OrderID = 0;
  std::string ItemOvDesc;
  std::optional<std::string> LotNo;
  double QtyReceived = 0;
  plat::Currency UnitCost;
  bool operator==(const TIRecDetRecord&) const = default;
};
using TIRecDetRecords = std::vector<TIRecDetRecord>;

// The stored lines of a receipt in Seq order.
TIRecDetRecords ReadReceiptLines(const kestro::TKESTRODatabase& database, std::int32_t receiptID);

// The lines of receipt ReceiptID become one per line of order OrderID, in
// Seq order, with the defaults (ReceiptLineDefault, the order line's cost
// and description, no lot), in one transaction over "IRecDet".
void RebuildReceiptLines(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t orderID);

// Cancel's restore, in one transaction over "POrder" and "IRecDet": when
// the receipt now names order Current in place of AtOpening, AtOpening's
// count rises again (when it is above 0 and found; locked elsewhere: raises
// "Original order '" + its number + "' cannot be reset at this time...\rIt
// is currently being updated by another user. Please try again later" and
// nothing changes) and Current's falls (when found; a lock there is
// ignored); then, when Snapshot is given, the receipt's lines become it
// again (entries with Seq 0 left out).
void CancelReceiptChanges(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t atOpening,
                          std::int32_t current, const std::optional<TIRecDetRecords>& snapshot);

// Deletes the unposted receipt ReceiptID in one transaction over "POrder",
// "IRecDet" and "IReceipt": its order's count falls by 1 (when the order
// is found), its lines and the header go. Raises "Unable to delete receipt
// '" + number + "'...\rIt has already been posted" for a posted one and
// "Order '" + number + "' cannot be reset at this time...\rIt is currently
// being updated by another user. Please try again later" when the order is
// locked elsewhere; then nothing is deleted. A receipt that is not there is
// left alone.
void DeleteReceipt(kestro::TKESTRODatabase& database, std::int32_t receiptID);
// The list's delete: asks "Delete receipt '" + number + "'?" (confirmation,
// OK and Cancel; anything but OK aborts silently), then DeleteReceipt.
void AskDeleteReceipt(kestro::TKESTRODatabase& database, std::int32_t receiptID);

}  // namespace qv7
