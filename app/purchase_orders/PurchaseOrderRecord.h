// The purchase order record's rules, shared by every writer and reader of
// "POrder" and "POrdDet": status texts, the numbering of a new order on
// "ItemCtl", the back order of a line, the list's filter text, the check
// that an order's vendor items are its vendor's, the printed terms and
// address block, and the two changes that write several rows at once
// (Cancel's restore of an order's lines, the delete of an order with its
// lines), each in one transaction. GUI thread only (also run without
// windows).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/inventory/ReceiptRecord.h"
#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

// The help page of the order window and the list.
inline constexpr int kPurchaseOrderHelpContext = 772;

// "Work Sheet", "On Order", "Completed", "Cancelled"; empty for other codes.
std::string PurchaseOrderStatusText(int status);

// A new order's OrderID and PurchaseOrderNo from "ItemCtl"
// (NextPurchaseOrderID, NextPurchaseOrderNo), opened exclusively for the
// take. The identifier starts at 1; the number restarts at 10001 below
// 10001 or above 10,000,000. No retry: another workstation holding the
// table raises the engine's error, and nothing is taken.
struct TPOrderNumbers {
  std::int32_t OrderID = 0;
  std::string PurchaseOrderNo;
};
TPOrderNumbers TakePurchaseOrderNumbers(const kestro::TKESTRODatabase& database);

// What the back order of a line reads.
struct TPOLineFacts {
  int NumberOfReceipts = 0;
  int OrderStatus = 0;
  bool Completed = false;
  double QtyOrdered = 0;
  double QtyReceived = 0;
};
// The line's quantity on back order, 0 for none: only after a posted
// receipt of an On Order order, for a line not completed; ordered less
// received, rounded to cents with halves to even.
double POQtyOnBackorder(const TPOLineFacts& line, bool hasPostedReceipt);

// True when an "IReceipt" row of the order is posted.
bool OrderHasPostedReceipt(const kestro::TKESTRODatabase& database, std::int32_t orderID);

// The list's filter from the filter dialog's vendor and warehouse (0 for
// none) and the marks. Filtered false: the list shows every order.
struct TPOrderFilter {
  std::string Text;
  bool Filtered = false;
};
TPOrderFilter PurchaseOrderFilter(std::int32_t vendorID, std::int32_t warehouseID, bool outstanding,
                                  bool workSheets, bool filterMark);

// The refusal of a vendor item of another vendor than the order's.
std::string OtherVendorItemMessage(const std::string& vItemNo);
// Raises OtherVendorItemMessage for the first line of order OrderID whose
// vendor item (found in VendItems) belongs to another vendor than
// VendorID; lines without a vendor item, or whose item is gone, pass.
void CheckOrderVendorItems(const kestro::TKESTRODatabase& database, plat::TDataSet& vendItems, std::int32_t orderID,
                           std::int32_t vendorID);

// The printed "Terms: ..." of a vendor's DiscPC, DiscDays and NetDays.
std::string PurchaseTerms(const plat::Variant& discPC, const plat::Variant& discDays, const plat::Variant& netDays);
// The vendor's address lines 2 to 4 as printed: the city line (City, ", "
// StateProv, five spaces and ZipCode) and Country after AddressLine2, or
// in its place when it is empty.
std::array<std::string, 3> VendorAddressBlock(const plat::TDataSet& vendor);

// One stored line as Cancel puts it back.
struct TPOrdDetRecord {
  std::int32_t Seq = 0;
  std::int32_t OrderID = 0;
  plat::Variant VItemID, ItemOvDesc, QtyOrdered, QtyReceived, UnitCost, Completed;
  bool operator==(const TPOrdDetRecord&) const = default;
};
using TPOrdDetRecords = std::vector<TPOrdDetRecord>;

// The lines Lines shows from its first row in index order; the table is
// put back on its row.
TPOrdDetRecords ReadPOrdDetLines(plat::TDataSet& lines);
// The stored lines of order ID, in Seq order.
TPOrdDetRecords StoredPOrdDetLines(const kestro::TKESTRODatabase& database, std::int32_t id);

// Cancel's restore: every line of order ID is deleted and Snapshot's
// (entries without a Seq left out) inserted again, in one transaction over
// "POrdDet": a failure rolls it back and is raised.
void RestorePOrdDetLines(kestro::TKESTRODatabase& database, std::int32_t id, const TPOrdDetRecords& snapshot);

// The delete of order ID with its lines, in one transaction over "POrdDet"
// and "POrder". Refused, nothing changed, with "Unable to delete order '"
// ... "Receipt(s) exist for this order" once a receipt was counted. False
// when the order is not there.
bool DeletePurchaseOrder(kestro::TKESTRODatabase& database, std::int32_t id);

}  // namespace qv7
