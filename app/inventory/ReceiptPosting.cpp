/*
 * Turns unposted receipts into inventory movements and updates the purchase orders they belong to.
 * UnpostedReceipts collects the IDs without locks, so PostReceipts checks each receipt again once
 * it holds its table locks. For each one it puts the order in edit state, then marks the header,
 * sends the lines through PostLine and completes the order if nothing is outstanding, all inside
 * one run.Document call. The tables are shared cursors: a Locate in one step leaves the row that
 * later steps read.
 */
#include "app/inventory/ReceiptPosting.h"

#include <algorithm>
#include <string>

#include "app/inventory/InventoryLedger.h"
#include "app/inventory/ReceiptRecord.h"
#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The tables written inside run.Document, directly or by the ledger. Receipt lines, vendor items,
// vendors and currencies are just read and so are not listed; a table newly written there belongs
// here.
const std::vector<std::string> kPostingTables = {"IReceipt", "IHist", "IBalance", "Item", "POrdDet", "POrder"};

// Tolerance for quantities held as doubles: an outstanding 0.0000000001 left by rounding counts as
// zero, so it doesn't keep an order open.
constexpr double kNothing = 0.000001;

// What of a receipt header its lines need.
struct TReceipt {
  std::int32_t ReceiptID = 0;
  std::int32_t OrderID = 0;
  std::int32_t WarehouseID = 0;
  TPeriod Period;
  plat::Variant ReceiptDate;
  std::string Description;
  long double Rate = 0;  // home units per unit of the vendor's currency; 0 when unknown
};

// The tables of one run.
struct TReceiptTables {
  kestro::TKESTROTable& Headers;
  kestro::TKESTROTable& Lines;
  kestro::TKESTROTable& Orders;
  kestro::TKESTROTable& OrderLines;
  kestro::TKESTROTable& VendorItems;
  TInventoryLedger& Ledger;
};

// The header must stand on the receipt. Values are copied out, so later moves of that cursor don't
// affect them. Receipt 1042 for order 77 is described as "Receipt: 1042   PO: 77", and without an
// order number the second part is left out.
TReceipt ReadReceipt(plat::TDataSet& header, long double rate) {
  TReceipt receipt;
  receipt.ReceiptID = header.FieldByName("ReceiptID")->AsInteger();
  receipt.OrderID = header.FieldByName("OrderID")->AsInteger();
  receipt.WarehouseID = header.FieldByName("WarehouseID")->AsInteger();
  receipt.Period = {header.FieldByName("GLYear")->AsInteger(), header.FieldByName("GLPeriod")->AsInteger()};
  receipt.ReceiptDate = header.FieldByName("ReceiptDate")->AsVariant();
  receipt.Description = "Receipt: " + header.FieldByName("ReceiptNo")->AsString();
  const std::string order = header.FieldByName("PurchaseOrderNo")->AsString();
  if (!order.empty())
    receipt.Description += "   PO: " + order;
  receipt.Rate = rate;
  return receipt;
}

// One receipt line into the ledger and its order line; clears AllReceived
// when the order line still waits for more.
void PostLine(TReceiptTables& t, const TReceipt& receipt, int orderStatus, bool& allReceived) {
  const std::int32_t seq = t.Lines.FieldByName("Seq")->AsInteger();
  const double received = t.Lines.FieldByName("QtyReceived")->AsFloat();
  // Both stay zero when the order line or its vendor item isn't found; the movement then carries
  // item 0 and a default cost.
  std::int32_t item = 0;
  double perVendorUnit = 0;
  if (t.OrderLines.Locate("OrderID;Seq",
                          plat::Variant::Array({plat::Variant(receipt.OrderID), plat::Variant(seq)}), {})) {
    // Tested on both sides of zero, so a negative quantity also reaches the order line, while a
    // line with nothing received doesn't edit it.
    if (received > kNothing || received < -kNothing) {
      bool editing = true;
      try {
        t.OrderLines.Edit();
      } catch (const plat::Exception&) {
        editing = false;  // held elsewhere: judged on its stored value
      }
      if (editing) {
        plat::TField* orderReceived = t.OrderLines.FieldByName("QtyReceived");
        orderReceived->SetAsFloat(orderReceived->AsFloat() + received);
        t.OrderLines.Post();
      }
    }
    // Runs after the update above, so it sees the new total: 10 ordered, 4 received before and 5
    // now leaves 1, which clears the flag. Lines marked Completed never hold the order open.
    if (orderStatus == osOnOrder && !t.OrderLines.FieldByName("Completed")->AsBoolean() &&
        t.OrderLines.FieldByName("QtyOrdered")->AsFloat() - t.OrderLines.FieldByName("QtyReceived")->AsFloat() >
            kNothing)
      allReceived = false;
    if (t.VendorItems.Locate("VItemID", t.OrderLines.FieldByName("VItemID")->AsVariant(), {})) {
      item = t.VendorItems.FieldByName("ItemID")->AsInteger();
      perVendorUnit = t.VendorItems.FieldByName("QtyPerVItem")->AsFloat();
    }
  }
  const plat::Currency unitCost = t.Lines.FieldByName("UnitCost")->AsCurrency();
  // Converts from vendor units and currency to stock units and home currency. A unit cost of 24.00
  // at rate 1.25 is 30.00 at home; with 12 stock units per vendor unit that is 2.50 each, and 3
  // received become 36. An unknown rate (0) leaves the cost unconverted, and the test on
  // perVendorUnit avoids dividing by zero.
  const plat::Currency homeCost = receipt.Rate != 0 && receipt.Rate != 1 ? unitCost * receipt.Rate : unitCost;
  const plat::Currency stockCost = perVendorUnit > 0 ? homeCost / perVendorUnit : plat::Currency();
  const double quantity = perVendorUnit == 1 ? received : RoundQuantityAway(received * perVendorUnit);

  TInvMovement movement;
  movement.ItemID = item;
  movement.WarehouseID = receipt.WarehouseID;
  movement.Period = receipt.Period;
  movement.TransType = ittPOReceipt;
  movement.TransDate = receipt.ReceiptDate;
  movement.Quantity = quantity;
  movement.UnitCost = stockCost;
  movement.Description = receipt.Description;
  movement.SourceID = receipt.ReceiptID;
  t.Ledger.Write(movement);
}

}  // namespace

std::vector<std::int32_t> UnpostedReceipts(const kestro::TKESTRODatabase& database) {
  auto headers = LedgerTable(database, "tblIReceipt", "IReceipt.DAT");
  headers->SetIndexFieldNames("Posted");
  headers->Open();
  // The range works on the index by Posted chosen above, so just the unposted headers are walked.
  headers->SetRange({plat::Variant(false)}, {plat::Variant(false)});
  auto vendors = LedgerTable(database, "tblVendor", "Vendor.DAT");
  vendors->SetIndexFieldNames("VendorID");
  vendors->Open();
  std::vector<std::int32_t> ids;
  for (headers->First(); !headers->Eof(); headers->Next())
    if (vendors->Locate("VendorID", headers->FieldByName("VendorID")->AsVariant(), {}))
      ids.push_back(headers->FieldByName("ReceiptID")->AsInteger());
  // The walk follows the Posted index, so ReceiptID order has to be made here.
  std::sort(ids.begin(), ids.end());
  return ids;
}

TReceiptPostingResult PostReceipts(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& receiptIDs,
                                   const TPostingProgress& progress, TReceiptPostingResult* soFar) {
  TReceiptPostingResult counted;
  // Counting straight into the caller's struct keeps the numbers available when an exception ends
  // the run.
  TReceiptPostingResult& result = soFar ? *soFar : counted;
  TPostingRun run(database);
  run.Progress = progress;
  kestro::TKESTROTable& headers = run.OpenLocked("tblIReceipt", "IReceipt.DAT", kLockReceiptsQuestion);
  kestro::TKESTROTable& balances = run.OpenLocked("tblIBalance", "IBalance.DAT", kLockBalanceQuestion);
  kestro::TKESTROTable& items = run.OpenLocked("tblItem", "Item.DAT", kLockItemQuestion);
  run.LocksTaken();
  headers.SetIndexFieldNames("ReceiptID");
  balances.SetIndexFieldNames("ItemID;WarehouseID");
  items.SetIndexFieldNames("ItemID");
  kestro::TKESTROTable& history = run.Open("tblIHist", "IHist.DAT");
  kestro::TKESTROTable& lines = run.Open("tblIRecDet", "IRecDet.DAT", "ReceiptID;Seq");
  kestro::TKESTROTable& orders = run.Open("tblPOrder", "POrder.DAT", "OrderID");
  kestro::TKESTROTable& orderLines = run.Open("tblPOrdDet", "POrdDet.DAT", "OrderID;Seq");
  kestro::TKESTROTable& vendorItems = run.Open("tblVendItem", "VendItem.DAT", "VItemID");
  kestro::TKESTROTable& vendors = run.Open("tblVendor", "Vendor.DAT", "VendorID");
  kestro::TKESTROTable& currencies = run.Open("tblCurrency", "Currency.DAT", "CurrencyID");
  TInventoryLedger ledger(history, balances, &items);
  TReceiptTables tables{headers, lines, orders, orderLines, vendorItems, ledger};
  for (const std::int32_t receiptID : receiptIDs) {
    // The set was read outside the locks: another workstation may have
    // posted or deleted a receipt of it since.
    if (!headers.Locate("ReceiptID", plat::Variant(receiptID), {}) || headers.FieldByName("Posted")->AsBoolean() ||
        !vendors.Locate("VendorID", headers.FieldByName("VendorID")->AsVariant(), {}))
      continue;
    // The check above left vendors on this receipt's vendor. When the currency isn't found the
    // rate stays 0, which PostLine takes as no conversion.
    long double rate = 0;
    if (currencies.Locate("CurrencyID", vendors.FieldByName("CurrencyID")->AsVariant(), {}))
      rate = currencies.FieldByName("ExchangeRate")->AsFloat();
    const TReceipt receipt = ReadReceipt(headers, rate);
    if (!orders.Locate("OrderID", plat::Variant(receipt.OrderID), {}))
      throw plat::Exception("Order to be updated not found");
    try {
      // This edit is both the lock test and the edit state used for completing the order below; it
      // starts before anything of the receipt is written.
      orders.Edit();
    } catch (const plat::Exception&) {
      // Someone is editing the order: its receipt waits for a later run.
      ++result.Skipped;
      if (progress.Step)
        progress.Step();
      continue;
    }
    // Limits the lines to this receipt by the first field of the ReceiptID;Seq index, so they come
    // in Seq order.
    lines.SetRange({plat::Variant(receiptID)}, {plat::Variant(receiptID)});
    run.Document(kPostingTables, [&] {
      headers.Edit();
      headers.FieldByName("Posted")->SetAsBoolean(true);
      headers.Post();
      const int status = orders.FieldByName("OrderStatus")->AsInteger();
      bool allReceived = true;
      for (lines.First(); !lines.Eof(); lines.Next())
        PostLine(tables, receipt, status, allReceived);
      // PostLine can clear allReceived but never set it, so one outstanding line is enough to
      // leave the order On Order. No new Edit is needed, as the order is still being edited.
      if (status == osOnOrder && allReceived) {
        orders.FieldByName("OrderStatus")->SetAsInteger(osCompleted);
        orders.Post();
      }
    });
    // An order that wasn't completed is still in edit state; Cancel ends that without changing it,
    // before the next receipt moves the cursor.
    if (orders.State() != plat::dsBrowse)
      orders.Cancel();
    // Counted after Document returns, so a receipt that raised an error is not included.
    ++result.Posted;
  }
  run.Finish();
  return result;
}

}  // namespace qv7
