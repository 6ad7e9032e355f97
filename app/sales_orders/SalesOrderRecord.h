// The sales order record's rules, shared by every writer and reader of
// "SOrder" and "SOrdDet": status texts, the numbering of a new order on
// "ARInvCtl", the order amount after a line change (the AR invoice's three
// taxable buckets, ARInvRecord.h), the computed back order and quantity to
// pick, the list's filter text, and the two changes that write several
// rows at once (Cancel's restore of an order's lines, the delete of an
// order with its lines), each in one transaction. GUI thread only (also
// run without windows).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/receivables/ARInvRecord.h"
#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSet;
}

namespace qv7 {

inline constexpr const char* kOrderTooManyTaxesMessage =
    "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on this order. "
    "\rPlease check the items to ensure the tax codes are correct";

// The help page of the order window and the orders list.
inline constexpr int kSalesOrderHelpContext = 281;

enum TSalesOrderStatus : int { soQuote = 1, soOnOrder = 2, soCompleted = 3, soCancelled = 4 };
// "Quote", "On Order", "Completed", "Cancelled"; empty for other codes.
std::string SalesOrderStatusText(int status);
// "Prepaid", "Prepaid & Charge", "Collect", "Pick-up" (entry dialog);
// Slip true gives the picking slip's "Prepaid/Charge". Empty for others.
std::string FreightText(int method, bool slip = false);

// A new order's OrderID and OrderNo from "ARInvCtl" (NextOrderID,
// NextOrderNo), opened exclusively for the take. The identifier starts at
// 1; the number restarts at 10001 below 10001 or above 10,000,000. No
// retry: another workstation holding the table raises the engine's error,
// and nothing is taken.
struct TSOrderNumbers {
  std::int32_t OrderID = 0;
  std::string OrderNo;
};
TSOrderNumbers TakeSalesOrderNumbers(const kestro::TKESTRODatabase& database);

// Raises kOrderTooManyTaxesMessage when Change would bring a fourth letter
// to Order's buckets; looks only.
void CheckOrderLineChange(const plat::TDataSet& order, const TARLineChange& change);
// Applies a line change to Order (in edit): buckets, then OrderAmount :=
// OrderAmount - old amount + new amount - OldTaxes + the new taxes. A
// fourth letter raises kOrderTooManyTaxesMessage and changes nothing.
// Returns the new taxes.
TARTaxes ApplyOrderLineChange(plat::TDataSet& order, const TARLineChange& change, const TARTaxes& oldTaxes);

// What the back order and the quantity to pick of a line read.
struct TOrderLineFacts {
  int NumberOfShipments = 0;
  int OrderStatus = 0;
  bool Completed = false;
  bool AllowBackorders = false;  // the customer's
  bool Backorderable = false;    // the item's
  double QtyOrdered = 0;
  double QtyShipped = 0;
};
// The line's quantity on back order, 0 for none: only after a posted
// shipment of an On Order order, for a line not completed whose customer
// and item both allow back orders; ordered less shipped, rounded to cents
// with halves to even.
double QtyOnBackorder(const TOrderLineFacts& line, bool hasPostedShipment);
// The picking slip's quantity: ordered less shipped for a line still open
// on an On Order order; after a shipment only when back orders are allowed
// by both; never below 0.
double QtyToPick(const TOrderLineFacts& line);

// True when a "Shipment" row of the order is posted.
bool HasPostedShipment(const kestro::TKESTRODatabase& database, std::int32_t orderID);

// The orders list's filter from the filter dialog's choices (0 for none)
// and the view marks. Filtered false: the list shows every order.
struct TOrderFilter {
  std::string Text;
  bool Filtered = false;
};
TOrderFilter SalesOrderFilter(std::int32_t customerID, std::int32_t carrierID, bool outstanding, bool quotes,
                              bool filterMark);

// One stored line as Cancel puts it back.
struct TSOrdDetRecord {
  std::int32_t Seq = 0;
  std::int32_t OrderID = 0;
  plat::Variant ItemID, ItemOvDesc, TaxCodes, QtyOrdered, QtyShipped, UnitPrice, Completed;
  bool operator==(const TSOrdDetRecord&) const = default;
};
using TSOrdDetRecords = std::vector<TSOrdDetRecord>;

// The lines Lines shows from its first row in index order; the table is
// put back on its row.
TSOrdDetRecords ReadSOrdDetLines(plat::TDataSet& lines);
// The stored lines of order ID, in Seq order.
TSOrdDetRecords StoredSOrdDetLines(const kestro::TKESTRODatabase& database, std::int32_t id);

// Cancel's restore: every line of order ID is deleted and Snapshot's
// (entries without a Seq left out) inserted again, in one transaction over
// "SOrdDet": a failure rolls it back and is raised.
void RestoreSOrdDetLines(kestro::TKESTRODatabase& database, std::int32_t id, const TSOrdDetRecords& snapshot);

// What the order records (sales and purchase orders) share of their
// several-row changes. The lines of order ID in Table ("SOrdDet"), ranged
// on its OrderID;Seq index; owned by the caller.
std::unique_ptr<kestro::TKESTROTable> OpenOrderLinesOf(const kestro::TKESTRODatabase& database, const char* table,
                                                       std::int32_t id);
// Cancel's restore: every line of order ID in Table deleted, then Count
// entries appended, Put writing entry I into the new row (false: the entry
// holds no line and is left out), all in one transaction over Table; a
// failure rolls it back and is raised.
void RestoreOrderLinesOf(kestro::TKESTRODatabase& database, const char* table, std::int32_t id, std::size_t count,
                         const std::function<bool(plat::TDataSet& row, std::size_t i)>& put);
// The delete of order ID of Kind with its lines, in one transaction over
// both tables; refused, nothing changed, with "Unable to delete order '" +
// its number + "'...\r" + Refusal once CountField is above 0. False when
// the order is not there.
struct TOrderDeleteKind {
  const char* Header;       // "SOrder"
  const char* Lines;        // "SOrdDet"
  const char* NumberField;  // "OrderNo"
  const char* CountField;   // "NumberOfShipments"
  const char* Refusal;      // "Shipment(s) exist for this order"
};
bool DeleteOrderWithLines(kestro::TKESTRODatabase& database, const TOrderDeleteKind& kind, std::int32_t id);

// The delete of order ID with its lines, in one transaction over "SOrdDet"
// and "SOrder". Refused, nothing changed, with "Unable to delete order '"
// ... "Shipment(s) exist for this order" once a shipment was counted.
// False when the order is not there.
bool DeleteSalesOrder(kestro::TKESTRODatabase& database, std::int32_t id);

}  // namespace qv7
