/*
 * Turns each unposted shipment into a customer invoice, in one transaction for the whole run.
 * PostShipments takes the locks, opens the tables and collects the shipments, then puts each one's
 * order into edit as a probe for other users. PostOneShipment relies on that state and writes
 * invoice, order lines, balances, order status and the shipment's mark through the shared
 * TShipPostTables. A shipment whose order cannot be edited is skipped and counted, while another
 * error ends the run before the commit.
 */
#include "app/sales_orders/ShipmentPosting.h"

#include <string>
#include <vector>

#include "app/inventory/InventoryLedger.h"
#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/sales_orders/ShipmentRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The tables one shipment is written through.
struct TShipPostTables {
  // Must already stand on the shipment to write when PostOneShipment is called. The members are
  // references, so the tables must stay open as long as this is in use.
  kestro::TKESTROTable& Shipments;
  kestro::TKESTROTable& Lines;
  // Holds the next invoice number and identifier in its current record; nothing here searches it.
  kestro::TKESTROTable& Counter;
  // Kept on the InvoiceNo index, by which NextFreeInvoiceNo looks for numbers in use.
  kestro::TKESTROTable& Invoices;
  kestro::TKESTROTable& InvoiceLines;
  // In edit on the shipment's order when PostOneShipment starts, and back in browse when it
  // returns.
  kestro::TKESTROTable& Orders;
  kestro::TKESTROTable& OrderLines;
  kestro::TKESTROTable& Customers;
  kestro::TKESTROTable& Items;
  kestro::TKESTROTable& ItemTypes;
  kestro::TKESTROTable& Taxes;
  TInventoryLedger& Ledger;
};

// Quantities are floating point, so sums may miss zero slightly: 0.1 + 0.2 - 0.3 leaves about
// 0.00000000000000006. Differences up to this size count as nothing.
constexpr double kShipQtyNought = 0.000001;

// Negative quantities count as well: -2 does, 0.0000005 does not.
bool ShipQtyCounts(double quantity) { return quantity > kShipQtyNought || quantity < -kShipQtyNought; }

// The next free invoice number, stepping the counter past numbers already
// on an invoice (entered by hand).
std::string NextFreeInvoiceNo(TShipPostTables& t) {
  plat::TField* next = t.Counter.FieldByName("NextInvoiceNo");
  std::int32_t number = next->AsInteger();
  // A counter outside 1001 to 10000000 restarts at 10001, so 500 becomes 10001 while 1001 is kept.
  if (number < 1001 || number > 10000000)
    number = 10001;
  // With the counter at 10005 and invoices 10005 and 10006 present, this stops at 10007.
  while (t.Invoices.Locate("InvoiceNo", plat::Variant(std::to_string(number)), {}))
    ++number;
  // Stores the number found, not the one after it, and needs the counter in edit. The caller adds
  // the one.
  next->SetAsInteger(number);
  return std::to_string(number);
}

// Tax I's identifier, letter and rate of the customer, none under an
// exemption number.
void CopyShipmentTax(TShipPostTables& t, int i) {
  const std::string n = std::to_string(i);
  plat::TField* exemption = t.Customers.FieldByName("Tax" + n + "ExemptionNo");
  // An exemption number makes the identifier null, and code and rate then follow as null.
  // Customers must stand on the shipment's customer.
  const plat::Variant taxID =
      exemption->AsString().empty() ? t.Customers.FieldByName("Tax" + n + "ID")->AsVariant() : plat::Variant::Null();
  t.Invoices.FieldByName("Tax" + n + "ID")->SetAsVariant(taxID);
  // A tax that no longer exists keeps its identifier on the invoice but gets no code and no rate.
  const bool found = !taxID.IsNullOrEmpty() && t.Taxes.Locate("TaxID", taxID, {});
  t.Invoices.FieldByName("Tax" + n + "Code")
      ->SetAsVariant(found ? t.Taxes.FieldByName("TaxCode")->AsVariant() : plat::Variant::Null());
  t.Invoices.FieldByName("Tax" + n + "Rate")
      ->SetAsVariant(found ? t.Taxes.FieldByName("Rate")->AsVariant() : plat::Variant::Null());
}

// Expects Items on the item in question. An item without a type, or with a type that is not found,
// counts as not stocked.
bool ShipStockedItem(TShipPostTables& t) {
  const plat::Variant type = t.Items.FieldByName("ItemTypeID")->AsVariant();
  return !type.IsNullOrEmpty() && t.ItemTypes.Locate("ItemTypeID", type, {}) &&
         t.ItemTypes.FieldByName("Inventory")->AsBoolean();
}

// Writes the shipment Shipments stands on, its order locked by the probe
// (Orders in edit): the invoice with its lines, the order lines and
// balances, the order's completion and the shipment's mark.
void PostOneShipment(TShipPostTables& t) {
  plat::TDataSet& shipment = t.Shipments;
  const std::int32_t shipmentID = shipment.FieldByName("ShipmentID")->AsInteger();
  const std::int32_t orderID = shipment.FieldByName("OrderID")->AsInteger();
  const std::int32_t warehouseID = shipment.FieldByName("WarehouseID")->AsInteger();
  // A missing customer does not stop the posting: the invoice gets null terms and no copied taxes,
  // and backorders count as not allowed.
  const bool customerFound = t.Customers.Locate("CustomerID", shipment.FieldByName("CustomerID")->AsVariant(), {});
  const bool allowBackorders = customerFound && t.Customers.FieldByName("AllowBackorders")->AsBoolean();

  t.Counter.Edit();
  const std::string invoiceNo = NextFreeInvoiceNo(t);
  plat::TField* nextID = t.Counter.FieldByName("NextInvoiceID");
  const std::int32_t invoiceID = nextID->AsInteger();
  nextID->SetAsInteger(invoiceID + 1);
  plat::TField* nextNo = t.Counter.FieldByName("NextInvoiceNo");
  // NextFreeInvoiceNo left the number just used in the field, so using 10007 leaves 10008 for the
  // next shipment.
  nextNo->SetAsInteger(nextNo->AsInteger() + 1);
  t.Counter.Post();

  plat::TDataSet& invoice = t.Invoices;
  invoice.Append();
  invoice.FieldByName("ARInvoiceID")->SetAsInteger(invoiceID);
  invoice.FieldByName("InvoiceNo")->SetAsString(invoiceNo);
  invoice.FieldByName("CustomerID")->SetAsVariant(shipment.FieldByName("CustomerID")->AsVariant());
  // Ship-to and purchase order number come from the order, which is why Orders must stand on it;
  // date, period, warehouse and description come from the shipment.
  invoice.FieldByName("ShiptoID")->SetAsVariant(t.Orders.FieldByName("ShiptoID")->AsVariant());
  invoice.FieldByName("WarehouseID")->SetAsVariant(shipment.FieldByName("WarehouseID")->AsVariant());
  invoice.FieldByName("Description")->SetAsVariant(shipment.FieldByName("Description")->AsVariant());
  invoice.FieldByName("InvoiceDate")->SetAsVariant(shipment.FieldByName("ShippedDate")->AsVariant());
  // The terms are those the customer has at posting, not a copy held by the order.
  for (const char* terms : {"DiscPC", "DiscDays", "NetDays", "COD", "Prepayment", "CurrencyID"})
    invoice.FieldByName(terms)->SetAsVariant(customerFound ? t.Customers.FieldByName(terms)->AsVariant()
                                                           : plat::Variant::Null());
  invoice.FieldByName("PurchaseOrderNo")->SetAsVariant(t.Orders.FieldByName("PurchaseOrderNo")->AsVariant());
  invoice.FieldByName("GLPeriod")->SetAsVariant(shipment.FieldByName("GLPeriod")->AsVariant());
  invoice.FieldByName("GLYear")->SetAsVariant(shipment.FieldByName("GLYear")->AsVariant());
  invoice.FieldByName("Printed")->SetAsBoolean(false);
  invoice.FieldByName("Posted")->SetAsBoolean(false);
  invoice.FieldByName("SOInvoice")->SetAsBoolean(true);
  for (int i = 1; i <= 2; ++i) {
    if (customerFound)
      CopyShipmentTax(t, i);
  }

  // Read now: an earlier shipment of this run may have completed the order.
  const int status = t.Orders.FieldByName("OrderStatus")->AsInteger();
  // Holds until a line turns up that can still be shipped later.
  bool allLinesDone = true;
  TTaxBuckets buckets;
  plat::Currency lineSum;
  // Limits the table to this shipment through the leading ShipmentID of its index, so the loop
  // needs no test of its own.
  t.Lines.SetRange({plat::Variant(shipmentID)}, {plat::Variant(shipmentID)});
  for (t.Lines.First(); !t.Lines.Eof(); t.Lines.Next()) {
    const double quantity = t.Lines.FieldByName("QtyShipped")->AsFloat();
    const std::int32_t seq = t.Lines.FieldByName("Seq")->AsInteger();
    // Without its order line a shipment line names no item: the run stops
    // as it does for a missing order.
    if (!t.OrderLines.Locate("OrderID;Seq", plat::Variant::Array({plat::Variant(orderID), plat::Variant(seq)}), {}))
      throw plat::Exception("Order line to be updated not found");
    if (ShipQtyCounts(quantity)) {
      // Quantities add up over shipments: 4 shipped earlier and 3 now make 7.
      t.OrderLines.Edit();
      plat::TField* shipped = t.OrderLines.FieldByName("QtyShipped");
      shipped->SetAsFloat(shipped->AsFloat() + quantity);
      t.OrderLines.Post();
    }
    const plat::Variant itemID = t.OrderLines.FieldByName("ItemID")->AsVariant();
    const bool itemFound = !itemID.IsNullOrEmpty() && t.Items.Locate("ItemID", itemID, {});
    // Tested after the update, so this shipment is included. A line keeps the order open only when
    // all conditions hold: with 10 ordered and 7 shipped, 3 remain for a backorder. If the
    // customer or the item does not allow backorders, the same line counts as done and the 3 do
    // not hold the order open.
    if (status == soOnOrder && allowBackorders && !t.OrderLines.FieldByName("Completed")->AsBoolean() &&
        t.OrderLines.FieldByName("QtyOrdered")->AsFloat() - t.OrderLines.FieldByName("QtyShipped")->AsFloat() >
            kShipQtyNought &&
        itemFound && t.Items.FieldByName("Backorderable")->AsBoolean())
      allLinesDone = false;
    // A line shipped at zero gets no invoice line. The others keep their Seq, so the invoice's
    // numbering may have gaps.
    if (ShipQtyCounts(quantity)) {
      const std::string codes = itemFound ? t.Items.FieldByName("TaxCodes")->AsString() : std::string();
      t.InvoiceLines.Append();
      t.InvoiceLines.FieldByName("ARInvoiceID")->SetAsInteger(invoiceID);
      t.InvoiceLines.FieldByName("Seq")->SetAsInteger(seq);
      t.InvoiceLines.FieldByName("Quantity")->SetAsFloat(quantity);
      t.InvoiceLines.FieldByName("ItemID")->SetAsVariant(itemID);
      t.InvoiceLines.FieldByName("UnitPrice")->SetAsVariant(t.Lines.FieldByName("UnitPrice")->AsVariant());
      t.InvoiceLines.FieldByName("TaxCodes")->SetAsString(codes);
      t.InvoiceLines.FieldByName("ItemOvDesc")->SetAsVariant(t.Lines.FieldByName("ItemOvDesc")->AsVariant());
      t.InvoiceLines.Post();
      const plat::Currency amount = ARLineMoney(t.InvoiceLines.FieldByName("Quantity")->AsVariant(),
                                                t.InvoiceLines.FieldByName("UnitPrice")->AsVariant());
      // The sum is kept apart from the buckets because one amount can enter several: 100 under
      // codes AB goes into two buckets but only once into the sum.
      lineSum += amount;
      // A fourth letter finds no bucket: its amount stays in the total
      // untaxed under that letter.
      for (std::size_t i = 0; i < codes.size() && i < 3; ++i)
        buckets.AddToTaxBucket(codes[i], amount);
    }
    // Only items whose type is kept in inventory have a balance to move, in the shipment's
    // warehouse.
    if (itemFound && ShipStockedItem(t))
      t.Ledger.MoveBalance(itemID.AsInteger(), warehouseID, "QtyShippedNotYetUpd", quantity);
  }
  // Lifts the limit to this shipment's lines, so the table is whole again for the next one.
  t.Lines.CancelRange();
  // Written after the last line, when the buckets are complete.
  buckets.Write(invoice);
  // Lines of 100 and taxes of 7 give 107, which is both the amount and what is owed, as nothing
  // has been paid yet.
  const plat::Currency total = lineSum + TaxesOf(invoice, buckets).Sum();
  invoice.FieldByName("InvoiceAmount")->SetAsCurrency(total);
  invoice.FieldByName("Owing")->SetAsCurrency(total);
  invoice.Post();

  // Only an order still On Order is completed; another status is left as it is.
  if (status == soOnOrder && allLinesDone) {
    t.Orders.FieldByName("OrderStatus")->SetAsInteger(soCompleted);
    t.Orders.Post();
  }
  // After the Post above the table is browsing and this does nothing. Otherwise the order is still
  // in edit from the probe, and Cancel lets go of it unchanged.
  if (t.Orders.State() != plat::dsBrowse)
    t.Orders.Cancel();

  // The mark comes after everything else is written. It is what keeps later runs from posting the
  // shipment again, and the number links it to its invoice.
  shipment.Edit();
  shipment.FieldByName("InvoiceNo")->SetAsString(invoiceNo);
  shipment.FieldByName("Posted")->SetAsBoolean(true);
  shipment.Post();
}

}  // namespace

// Walks all shipments and tests each one, so the result does not hang on the index order. It takes
// no locks, so a later run may find a different number.
int UnpostedShipmentCount(const kestro::TKESTRODatabase& database) {
  auto shipments = LedgerTable(database, "tblShipmentCount", "Shipment.DAT");
  shipments->SetReadOnly(true);
  shipments->SetIndexName("Posted");
  shipments->Open();
  int count = 0;
  for (shipments->First(); !shipments->Eof(); shipments->Next())
    if (!shipments->FieldByName("Posted")->AsBoolean())
      ++count;
  return count;
}

// Posts what is unposted and returns the counts. When soFar is given the counts are added to it as
// the run goes, so the caller still has them if an exception prevents the return. They rise before
// the commit, so after an error they tell how far the run came, not what was kept.
TShipmentPostingResult PostShipments(kestro::TKESTRODatabase& database, const TPostingProgress& progress,
                                     TShipmentPostingResult* soFar) {
  TShipmentPostingResult counted;
  TShipmentPostingResult& result = soFar ? *soFar : counted;
  // Refused before any lock is taken, since an open shipment window may hold lines and counts that
  // its Cancel would still put back.
  RefuseWhileWindowOpen("frmShipment", kShipmentCaption);
  TPostingRun run(database);
  run.Progress = progress;
  // The counter is opened exclusively, so no one else can draw invoice numbers or identifiers
  // during the run.
  kestro::TKESTROTable& counter = run.OpenExclusive("tblARInvCtl", "ARInvCtl.DAT", kARInvCtlQuestion);
  kestro::TKESTROTable& shipments = run.OpenLocked("tblShipment", "Shipment.DAT", kLockShipmentsQuestion);
  kestro::TKESTROTable& balances = run.OpenLocked("tblIBalance", "IBalance.DAT", kLockIBalanceQuestion);
  run.LocksTaken();
  shipments.SetIndexFieldNames("ShipmentID");
  balances.SetIndexFieldNames("ItemID;WarehouseID");
  kestro::TKESTROTable& invoices = run.Open("tblARInv", "ARInv.DAT");
  invoices.SetIndexName("InvoiceNo");
  kestro::TKESTROTable& invoiceLines = run.Open("tblARInvDet", "ARInvDet.DAT");
  kestro::TKESTROTable& lines = run.Open("tblShipDet", "ShipDet.DAT", "ShipmentID;Seq");
  kestro::TKESTROTable& orders = run.Open("tblSOrder", "SOrder.DAT", "OrderID");
  kestro::TKESTROTable& orderLines = run.Open("tblSOrdDet", "SOrdDet.DAT", "OrderID;Seq");
  kestro::TKESTROTable& customers = run.Open("tblCustomer", "Customer.DAT", "CustomerID");
  kestro::TKESTROTable& items = run.Open("tblItem", "Item.DAT", "ItemID");
  kestro::TKESTROTable& itemTypes = run.Open("tblItemType", "ItemType.DAT", "ItemTypeID");
  kestro::TKESTROTable& taxes = run.Open("tblTax", "Tax.DAT", "TaxID");
  kestro::TKESTROTable& history = run.Open("tblIHist", "IHist.DAT");
  TInventoryLedger ledger(history, balances, nullptr);
  TShipPostTables tables{shipments, lines,     counter, invoices,  invoiceLines, orders, orderLines,
                         customers, items,     itemTypes, taxes,   ledger};

  // Read under the locks, in ShipmentID order.
  std::vector<std::int32_t> ids;
  // The identifiers are collected in full before the first posting, because PostOneShipment edits
  // this same table.
  for (shipments.First(); !shipments.Eof(); shipments.Next())
    if (!shipments.FieldByName("Posted")->AsBoolean())
      ids.push_back(shipments.FieldByName("ShipmentID")->AsInteger());

  // Names the tables written during the run, so that shipment, invoice, counter, balance and order
  // are kept or dropped together. A further table written by PostOneShipment would have to join
  // this list.
  kestro::TTransaction transaction(database,
                                   {"Shipment", "ARInv", "ARInvDet", "ARInvCtl", "IBalance", "SOrder", "SOrdDet"});
  for (const std::int32_t id : ids) {
    if (!shipments.Locate("ShipmentID", plat::Variant(id), {}))
      throw plat::Exception("Shipment not found");
    if (!orders.Locate("OrderID", shipments.FieldByName("OrderID")->AsVariant(), {}))
      throw plat::Exception("Order to be updated not found");
    try {
      // Only the Edit stands inside this try, so an error in the posting itself cannot be mistaken
      // for an order in use.
      orders.Edit();
    } catch (const plat::Exception&) {
      // Someone is editing the order: its shipment waits for a later run.
      ++result.Skipped;
      // A skipped shipment steps the progress too, so the steps add up to the number of shipments
      // collected.
      if (progress.Step)
        progress.Step();
      continue;
    }
    try {
      PostOneShipment(tables);
    } catch (...) {
      // The order is taken out of edit before the error travels on, so it is not left held while
      // the run unwinds.
      if (orders.State() != plat::dsBrowse)
        orders.Cancel();
      throw;
    }
    ++result.Posted;
    if (progress.Step)
      progress.Step();
  }
  // One commit covers all shipments, so an error in the last one leaves the earlier ones
  // uncommitted too. Skipped shipments stay unposted for a later run.
  transaction.Commit();
  run.Finish();
  return result;
}

}  // namespace qv7
