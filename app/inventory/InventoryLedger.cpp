/*
 * Turns one stock movement into table writes: a history row first, then for a PO receipt with a
 * cost the item's average, and last the QtyOnHand of the balance row. The average is worked out
 * from the stock as it stood before the receipt, so that step has to run ahead of the balance
 * change. The sign, rounding and averaging functions are plain arithmetic and touch no table. The
 * table steps share the caller's cursors and move them, so a caller must not count on its row
 * positions afterwards.
 */
#include "app/inventory/InventoryLedger.h"

#include <cmath>

#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// Anything at or below this counts as no stock, and as nothing still to come.
constexpr double kNoQuantity = 0.000001;

// Adjustments and sales have a source column of their own; the remaining types, unknown codes
// included, share ReceiptID.
const char* SourceField(int transType) {
  switch (transType) {
  case ittAdjust:
    return "AdjustmentID";
  case ittSale:
    return "ARInvoiceID";
  default:
    return "ReceiptID";
  }
}

}  // namespace

std::string TransTypeText(int transType) {
  switch (transType) {
  case ittAdjust:
    return "Adjust";
  case ittSale:
    return "Sale";
  case ittPOReceipt:
    return "PO Receipt";
  case ittMfgReceipt:
    return "Mfg Receipt";
  case ittUsage:
    return "Usage";
  default:
    return {};
  }
}

// A sale of 5 gives -5 and a sale of -5 gives 5 back; an adjustment of -3 stays -3, as its sign is
// already that of the stock.
double OnHandMovement(int transType, double quantity) {
  return transType == ittSale || transType == ittUsage ? -quantity : quantity;
}

// std::nearbyint rounds halves to even in the default rounding mode.
double RoundBalance(double value) { return std::nearbyint(value * 1000000.0) / 1000000.0; }
// 0.125, which a double holds exactly, becomes 0.12 here and 0.13 in RoundQuantityAway.
double RoundQuantityEven(double value) { return std::nearbyint(value * 100.0) / 100.0; }
double RoundQuantityAway(double value) { return static_cast<double>(RoundHalfAway(value * 100.0L) / 100.0L); }

std::optional<plat::Currency> WeightedAverage(double stockBefore, plat::Currency average, double quantity,
                                              plat::Currency cost) {
  const double stockAfter = stockBefore + quantity;
  // Also keeps the division at the end from a zero or negative divisor.
  if (stockAfter <= kNoQuantity)
    return std::nullopt;
  // Negative stock counts as none too: -3 units receiving 10 at 2.00 make the average 2.00.
  if (stockBefore <= kNoQuantity || average.ToDouble() <= kNoQuantity)
    return cost;
  // 10 units at 2.00 receiving 5 at 3.50: before is 20.00, after is 37.50, and over 15 units the
  // new average is 2.50.
  const plat::Currency before = plat::Currency::FromDouble(average.ToLongDouble() * stockBefore);
  const plat::Currency after = plat::Currency::FromDouble(cost.ToLongDouble() * quantity + before.ToLongDouble());
  // Reached by a negative receipt: 10 units at 2.00 less 5 at 4.00 leave a value of 0, so the
  // average stays.
  if (after.Scaled() <= 0)
    return std::nullopt;
  return plat::Currency::FromDouble(RoundHalfAway(after.ToLongDouble() / stockAfter * 10000.0L) / 10000.0L);
}

TInventoryLedger::TInventoryLedger(kestro::TKESTROTable& history, kestro::TKESTROTable& balances,
                                   kestro::TKESTROTable* items)
    : history_(history), balances_(balances), items_(items) {}

void TInventoryLedger::Write(const TInvMovement& movement) {
  history_.Append();
  history_.FieldByName("ItemID")->SetAsInteger(movement.ItemID);
  history_.FieldByName("WarehouseID")->SetAsInteger(movement.WarehouseID);
  history_.FieldByName("GLYear")->SetAsInteger(movement.Period.Year);
  history_.FieldByName("GLPeriod")->SetAsInteger(movement.Period.Period);
  history_.FieldByName("TransType")->SetAsInteger(movement.TransType);
  history_.FieldByName("TransDate")->SetAsVariant(movement.TransDate);
  history_.FieldByName("Quantity")->SetAsFloat(movement.Quantity);
  if (movement.UnitCost)
    history_.FieldByName("UnitCost")->SetAsCurrency(*movement.UnitCost);
  history_.FieldByName("TransDescription")->SetAsString(movement.Description);
  history_.FieldByName(SourceField(movement.TransType))->SetAsInteger(movement.SourceID);
  history_.Post();
  if (movement.TransType == ittPOReceipt && movement.UnitCost)
    ReceiveIntoAverage(movement.ItemID, movement.Quantity, *movement.UnitCost);
  MoveBalance(movement.ItemID, movement.WarehouseID, "QtyOnHand",
              OnHandMovement(movement.TransType, movement.Quantity));
}

void TInventoryLedger::MoveBalance(std::int32_t itemID, std::int32_t warehouseID, const std::string& field,
                                   double delta) {
  if (balances_.Locate("ItemID;WarehouseID", plat::Variant::Array({plat::Variant(itemID), plat::Variant(warehouseID)}),
                       {})) {
    balances_.Edit();
    plat::TField* quantity = balances_.FieldByName(field);
    quantity->SetAsFloat(RoundBalance(quantity->AsFloat() + delta));
  } else {
    balances_.Append();
    balances_.FieldByName("ItemID")->SetAsInteger(itemID);
    balances_.FieldByName("WarehouseID")->SetAsInteger(warehouseID);
    balances_.FieldByName(field)->SetAsFloat(delta);
  }
  balances_.Post();
}

double TInventoryLedger::StockOf(std::int32_t itemID) {
  double total = 0;
  balances_.SetRange({plat::Variant(itemID)}, {plat::Variant(itemID)});
  plat::TField* quantity = balances_.FieldByName("QtyOnHand");
  for (balances_.First(); !balances_.Eof(); balances_.Next())
    total += quantity->AsFloat();
  // MoveBalance needs the table without a range, or it would not find other items' rows and would
  // append them a second time.
  balances_.CancelRange();
  return total;
}

void TInventoryLedger::ReceiveIntoAverage(std::int32_t itemID, double quantity, plat::Currency cost) {
  const double before = StockOf(itemID);
  // The Locate stands last because it also puts items_ on the row that is read and edited below.
  if (before + quantity <= kNoQuantity || !items_ || !items_->Locate("ItemID", plat::Variant(itemID), {}))
    return;
  plat::TField* average = items_->FieldByName("WgtAvgCost");
  const std::optional<plat::Currency> after = WeightedAverage(before, average->AsCurrency(), quantity, cost);
  if (!after)
    return;
  items_->Edit();
  average->SetAsCurrency(*after);
  items_->Post();
}

}  // namespace qv7
