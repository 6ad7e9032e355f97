// The inventory ledger: the one set of rules by which every posting writes
// stock (receipts here; adjustments, AR invoices and manufacturing receipts
// in their postings). A movement is one history row in "IHist" and the
// matching change of the "IBalance" row of its item and warehouse; a PO
// receipt also moves the item's weighted average cost ("Item.WgtAvgCost").
// The ledger writes through tables its caller opened and encloses in the
// caller's transaction; it opens, commits and flushes nothing itself.
// GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "platform/data/Variant.h"

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

// History transaction types (IHist.TransType).
enum TInvTransType : int {
  ittAdjust = 1,      // + Quantity, source AdjustmentID
  ittSale = 2,        // - Quantity, source ARInvoiceID
  ittPOReceipt = 3,   // + Quantity, source ReceiptID
  ittMfgReceipt = 4,  // + Quantity, source ReceiptID
  ittUsage = 5,       // - Quantity, source ReceiptID
};

// "Adjust", "Sale", "PO Receipt", "Mfg Receipt", "Usage"; empty for any
// other code.
std::string TransTypeText(int transType);
// What a history row of TransType with Quantity does to QtyOnHand.
double OnHandMovement(int transType, double quantity);

// Value rounded to 6 decimals, halves to even: what a stored balance
// becomes after a movement.
double RoundBalance(double value);
// Value rounded to 2 decimals, halves to even (quantities still to come).
double RoundQuantityEven(double value);
// Value rounded to 2 decimals, halves away from zero (stock quantities
// converted from vendor units).
double RoundQuantityAway(double value);

// The weighted average after StockBefore units (all warehouses) at Average
// receive Quantity units at Cost; nullopt when it stays. The total after the
// receipt must be above 0.000001; no stock before (or no average) takes
// Cost; otherwise the value before and after is summed in the four-decimal
// money type, a value not above 0 leaves the average, and the result is
// the value over the quantity rounded half away to 4 decimals.
std::optional<plat::Currency> WeightedAverage(double stockBefore, plat::Currency average, double quantity,
                                              plat::Currency cost);

// One movement of one item in one warehouse. UnitCost is written by PO
// receipts only (empty: Null). SourceID goes to the type's source field.
struct TInvMovement {
  std::int32_t ItemID = 0;
  std::int32_t WarehouseID = 0;
  TPeriod Period;
  int TransType = 0;
  plat::Variant TransDate;
  double Quantity = 0;
  std::optional<plat::Currency> UnitCost;
  std::string Description;
  std::int32_t SourceID = 0;
};

// The writer over the caller's open tables: History ("IHist"), Balances
// ("IBalance" on its primary index "ItemID;WarehouseID", no range set) and
// Items ("Item" on "ItemID"; may be null when no average is moved). Every
// routine raises what the engine raises; the caller's transaction then
// takes all of it back.
class TInventoryLedger {
public:
  TInventoryLedger(kestro::TKESTROTable& history, kestro::TKESTROTable& balances, kestro::TKESTROTable* items);

  // The history row and the QtyOnHand movement of Movement; a PO receipt
  // with a cost moves the item's average first (ReceiveIntoAverage).
  void Write(const TInvMovement& movement);
  // The balance rule on one quantity field ("QtyOnHand",
  // "QtyShippedNotYetUpd") of (Item, Warehouse): an existing row's field
  // becomes (old + Delta) rounded by RoundBalance, Null reading 0; a missing
  // row is inserted with the field Delta unrounded, other fields Null.
  void MoveBalance(std::int32_t itemID, std::int32_t warehouseID, const std::string& field, double delta);
  // QtyOnHand summed over the item's rows in every warehouse.
  double StockOf(std::int32_t itemID);
  // The receipt of Quantity stock units at Cost into the item's average,
  // read before the receipt's balance movement. A missing item is left.
  void ReceiveIntoAverage(std::int32_t itemID, double quantity, plat::Currency cost);

private:
  kestro::TKESTROTable& history_;
  kestro::TKESTROTable& balances_;
  kestro::TKESTROTable* items_;
};

}  // namespace qv7
