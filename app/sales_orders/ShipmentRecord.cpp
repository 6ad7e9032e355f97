/*
 * Keeps an order's NumberOfShipments and a shipment's stored lines in step as shipments are
 * entered, moved to another order, cancelled or deleted. BuildShipmentLines gathers facts from the
 * order, customer, item and order line, and ProposedShipQty turns them into the quantity stored.
 * The functions that change counts open their own order table, find the row with FindShipOrder and
 * then step it with StepShipmentCount, which works on whatever row the table stands on. Their
 * tables are opened before the transaction begins, and an exception raised before Commit leaves
 * the whole change undone. The filter text builder at the end touches no table.
 */
#include "app/sales_orders/ShipmentRecord.h"

#include <cmath>

#include "app/inventory/InventoryLedger.h"
#include "app/ledger/EntrySupport.h"
#include "app/payables/PayablesListSupport.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The fields copied as variants between a stored line and a TShipDetRecord. The order must match
// the slots in ShipLineSlot, since the two lists are paired by index alone.
const char* const kShipLineValues[] = {"QtyShipped", "UnitPrice", "ItemOvDesc", "LotNo"};

// Gives the address of the member that belongs to kShipLineValues[i], so reading and restoring
// share one loop. The index is not checked and must stay below the length of that list; the
// pointer lives as long as the line does.
plat::Variant* ShipLineSlot(TShipDetRecord& line, std::size_t i) {
  plat::Variant* shipSlots[] = {&line.QtyShipped, &line.UnitPrice, &line.ItemOvDesc, &line.LotNo};
  return shipSlots[i];
}

// The range on ShipmentID, the first field of the index, confines the table to one shipment and
// leaves its rows in Seq order. DeleteRows on this table relies on that range to spare the lines
// of other shipments.
std::unique_ptr<kestro::TKESTROTable> OpenShipmentLines(const kestro::TKESTRODatabase& database, std::int32_t id) {
  auto lines = LedgerTable(database, "tblShipDetOwn", "ShipDet.DAT");
  lines->SetIndexFieldNames("ShipmentID;Seq");
  lines->Open();
  lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  return lines;
}

std::unique_ptr<kestro::TKESTROTable> OpenShipOrders(const kestro::TKESTRODatabase& database) {
  auto orders = LedgerTable(database, "tblSOrderShipCount", "SOrder.DAT");
  orders->SetIndexFieldNames("OrderID");
  orders->Open();
  return orders;
}

std::string OrderNotResetMessage(const std::string& prefix, const std::string& number) {
  return prefix + " '" + number +
         "' cannot be reset at this time...\rIt is currently being updated by another user. Please try again later";
}

// Adds Delta to the count of the order Orders stands on, under its record
// lock; Refusal is raised when another workstation holds the row.
void StepShipmentCount(plat::TDataSet& orders, int delta, const std::string& refusal) {
  // Edit is the step that takes the row lock, so a failure here is reported as the order being
  // held, with the caller's text in place of the engine's. Errors from Post below pass through
  // unchanged.
  try {
    orders.Edit();
  } catch (const plat::Exception&) {
    throw plat::Exception(refusal);
  }
  plat::TField* count = orders.FieldByName("NumberOfShipments");
  // The count is read after Edit has locked the row, so the step is added to the present value and
  // not to one read before another workstation changed it.
  count->SetAsInteger(count->AsInteger() + delta);
  orders.Post();
}

// An identifier below 1 means no order and gives false without a search. On true the table is left
// standing on the order, which the callers need for reading OrderNo and for StepShipmentCount.
bool FindShipOrder(plat::TDataSet& orders, std::int32_t orderID) {
  return orderID >= 1 && orders.Locate("OrderID", plat::Variant(orderID), {});
}

// Deletes the present lines and appends the snapshot's, so an empty snapshot leaves the shipment
// without lines. The loop copies each record because ShipLineSlot needs one it may write to.
void RestoreShipmentLines(kestro::TKESTROTable& lines, const TShipDetRecords& snapshot) {
  lines.Refresh();
  DeleteRows(lines);
  for (TShipDetRecord line : snapshot) {
    lines.Append();
    lines.FieldByName("ShipmentID")->SetAsInteger(line.ShipmentID);
    lines.FieldByName("Seq")->SetAsInteger(line.Seq);
    lines.FieldByName("OrderID")->SetAsInteger(line.OrderID);
    for (std::size_t i = 0; i < std::size(kShipLineValues); ++i)
      lines.FieldByName(kShipLineValues[i])->SetAsVariant(*ShipLineSlot(line, i));
    lines.Post();
  }
}

}  // namespace

std::int32_t TakeShipmentID(const kestro::TKESTRODatabase& database) {
  std::int32_t id = 0;
  TakeFromCounter(database, "ARInvCtl", [&](plat::TDataSet& counter) {
    plat::TField* next = counter.FieldByName("NextShipmentID");
    // The value before the step is the one handed out: with 41 stored, the caller gets 41 and the
    // table keeps 42.
    id = next->AsInteger();
    next->SetAsInteger(id + 1);
  });
  return id;
}

double ProposedShipQty(const TShipLineFacts& line) {
  if (line.Completed)
    return 0;
  const bool later = line.NumberOfShipments > 1;
  if (later && !line.AllowBackorders)
    return 0;
  // With 10 ordered and 4 shipped, 6 is open; with 12 shipped the -2 becomes 0. An open quantity
  // of 2.125 is proposed as 2.12, halves going to even.
  double open = RoundQuantityEven(line.QtyOrdered - line.QtyShipped);
  if (open < 0)
    open = 0;
  if (open != 0 && later && !line.Backorderable)
    return 0;
  return open;
}

double ShipQtyOnOrder(const TShipLineFacts& line, double shipQty, bool shipmentPosted, bool rounded) {
  if (line.OrderStatus != soOnOrder || line.Completed || !line.AllowBackorders)
    return 0;
  // Until posting, the order line's QtyShipped leaves this shipment out, so its quantity is taken
  // off here; afterwards it is already included. With 10 ordered, 4 shipped and 3 on this
  // shipment, 3 stay on order; once posted, 10 less 7 gives the same 3.
  double left = line.QtyOrdered - line.QtyShipped;
  if (!shipmentPosted)
    left -= shipQty;
  if (rounded)
    left = RoundQuantityEven(left);
  if (left < 0 || (left != 0 && !line.Backorderable))
    return 0;
  return left;
}

TShipDetRecords StoredShipDetLines(const kestro::TKESTRODatabase& database, std::int32_t id) {
  auto lines = OpenShipmentLines(database, id);
  TShipDetRecords records;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    TShipDetRecord& record = records.emplace_back();
    record.Seq = lines->FieldByName("Seq")->AsInteger();
    record.ShipmentID = lines->FieldByName("ShipmentID")->AsInteger();
    record.OrderID = lines->FieldByName("OrderID")->AsInteger();
    for (std::size_t i = 0; i < std::size(kShipLineValues); ++i)
      *ShipLineSlot(record, i) = lines->FieldByName(kShipLineValues[i])->AsVariant();
  }
  return records;
}

std::string SalesOrderNumber(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto orders = OpenShipOrders(database);
  return FindShipOrder(*orders, orderID) ? orders->FieldByName("OrderNo")->AsString() : std::string();
}

std::string OrderNotUpdatedMessage(const std::string& number) {
  return "Order '" + number +
         "' cannot be updated at this time...\rIt is currently being updated by another user. Please try again "
         "later.\rPress Esc to undo";
}

void MoveShipmentCount(kestro::TKESTRODatabase& database, std::int32_t fromOrderID, std::int32_t toOrderID) {
  if (fromOrderID == toOrderID)
    return;
  auto orders = OpenShipOrders(database);
  kestro::TTransaction transaction(database, {"SOrder"});
  // Each message is built from the row just found, before the step is tried. An order that is not
  // there is passed over, so the other one's count still changes.
  if (FindShipOrder(*orders, toOrderID))
    StepShipmentCount(*orders, 1, OrderNotUpdatedMessage(orders->FieldByName("OrderNo")->AsString()));
  if (FindShipOrder(*orders, fromOrderID))
    StepShipmentCount(*orders, -1, OrderNotResetMessage("Order", orders->FieldByName("OrderNo")->AsString()));
  transaction.Commit();
}

void BuildShipmentLines(kestro::TKESTRODatabase& database, std::int32_t shipmentID, std::int32_t orderID) {
  auto orders = OpenShipOrders(database);
  TShipLineFacts facts;
  if (FindShipOrder(*orders, orderID)) {
    facts.OrderStatus = orders->FieldByName("OrderStatus")->AsInteger();
    facts.NumberOfShipments = orders->FieldByName("NumberOfShipments")->AsInteger();
    auto customers = LedgerTable(database, "tblCustomerShip", "Customer.DAT");
    customers->SetIndexFieldNames("CustomerID");
    customers->Open();
    // A customer that cannot be found counts as not allowing back orders, so a later shipment of
    // the order then proposes 0 on its lines.
    facts.AllowBackorders =
        customers->Locate("CustomerID", orders->FieldByName("CustomerID")->AsVariant(), {}) &&
        customers->FieldByName("AllowBackorders")->AsBoolean();
  }
  auto items = LedgerTable(database, "tblItemShip", "Item.DAT");
  items->SetIndexFieldNames("ItemID");
  items->Open();
  auto orderLines = LedgerTable(database, "tblSOrdDetShip", "SOrdDet.DAT");
  orderLines->SetIndexFieldNames("OrderID;Seq");
  orderLines->Open();
  orderLines->SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
  auto lines = OpenShipmentLines(database, shipmentID);
  kestro::TTransaction transaction(database, {"ShipDet"});
  lines->Refresh();
  DeleteRows(*lines);
  for (orderLines->First(); !orderLines->Eof(); orderLines->Next()) {
    TShipLineFacts line = facts;
    line.Completed = orderLines->FieldByName("Completed")->AsBoolean();
    line.QtyOrdered = orderLines->FieldByName("QtyOrdered")->AsFloat();
    line.QtyShipped = orderLines->FieldByName("QtyShipped")->AsFloat();
    const plat::Variant item = orderLines->FieldByName("ItemID")->AsVariant();
    // An order line without an item, or with one not in the item table, counts as not
    // backorderable: it is still proposed in full on a first shipment but at 0 on a later one.
    line.Backorderable = !item.IsNullOrEmpty() && items->Locate("ItemID", item, {}) &&
                         items->FieldByName("Backorderable")->AsBoolean();
    // LotNo is not set here, so lot numbers entered on the earlier lines do not survive a rebuild.
    lines->Append();
    lines->FieldByName("ShipmentID")->SetAsInteger(shipmentID);
    lines->FieldByName("Seq")->SetAsInteger(orderLines->FieldByName("Seq")->AsInteger());
    lines->FieldByName("OrderID")->SetAsInteger(orderID);
    lines->FieldByName("QtyShipped")->SetAsFloat(ProposedShipQty(line));
    lines->FieldByName("UnitPrice")->SetAsVariant(orderLines->FieldByName("UnitPrice")->AsVariant());
    lines->FieldByName("ItemOvDesc")->SetAsVariant(orderLines->FieldByName("ItemOvDesc")->AsVariant());
    lines->Post();
  }
  transaction.Commit();
}

void CancelShipmentEntry(kestro::TKESTRODatabase& database, std::int32_t shipmentID, std::int32_t openingOrderID,
                         std::int32_t currentOrderID, const std::optional<TShipDetRecords>& snapshot) {
  // A snapshot that is given but holds no lines still counts as one: it passes this test and
  // clears the shipment's lines below.
  if (openingOrderID == currentOrderID && !snapshot)
    return;
  auto orders = OpenShipOrders(database);
  auto lines = OpenShipmentLines(database, shipmentID);
  kestro::TTransaction transaction(database, {"SOrder", "ShipDet"});
  if (openingOrderID != currentOrderID) {
    if (FindShipOrder(*orders, openingOrderID))
      StepShipmentCount(*orders, 1,
                        OrderNotResetMessage("Original order", orders->FieldByName("OrderNo")->AsString()));
    if (FindShipOrder(*orders, currentOrderID))
      StepShipmentCount(*orders, -1, OrderNotResetMessage("Order", orders->FieldByName("OrderNo")->AsString()));
  }
  if (snapshot)
    RestoreShipmentLines(*lines, *snapshot);
  transaction.Commit();
}

bool DeleteShipment(kestro::TKESTRODatabase& database, std::int32_t id) {
  auto shipments = LedgerTable(database, "tblShipmentDelete", "Shipment.DAT");
  shipments->SetIndexFieldNames("ShipmentID");
  shipments->Open();
  if (!shipments->Locate("ShipmentID", plat::Variant(id), {}))
    return false;
  // The edit locks the row and reads it again, so a posting meanwhile on
  // another workstation is seen.
  shipments->Edit();
  const std::string number = shipments->FieldByName("OrderNo")->AsString();
  if (shipments->FieldByName("Posted")->AsBoolean()) {
    shipments->Cancel();
    throw plat::Exception("Unable to delete shipment of order '" + number + "'...\rIt has already been posted");
  }
  const std::int32_t orderID = shipments->FieldByName("OrderID")->AsInteger();
  // The order is noted while the row is locked; the edit served just for the check and is dropped
  // without writing anything.
  shipments->Cancel();
  auto orders = OpenShipOrders(database);
  auto lines = OpenShipmentLines(database, id);
  kestro::TTransaction transaction(database, {"SOrder", "ShipDet", "Shipment"});
  if (FindShipOrder(*orders, orderID))
    StepShipmentCount(*orders, -1, OrderNotResetMessage("Order", number));
  DeleteRows(*lines);
  // The row is looked up again because another workstation may have deleted it since the edit
  // ended. Raising here also takes back the lowered count and the deleted lines.
  if (!shipments->Locate("ShipmentID", plat::Variant(id), {}))
    throw plat::Exception("Shipment not found");
  shipments->Delete();
  transaction.Commit();
  return true;
}

TShipmentsFilter ShipmentsFilterText(std::int32_t customerID, std::int32_t carrierID, std::int32_t warehouseID,
                                     const std::string& orderNo, bool outstanding, bool filterMark) {
  std::vector<std::string> parts;
  // Without the filter mark the dialog's values are ignored, while the outstanding condition below
  // still applies.
  if (filterMark) {
    if (customerID > 0)
      parts.push_back("(CustomerID = " + std::to_string(customerID) + ")");
    if (carrierID > 0)
      parts.push_back("(CarrierID = " + std::to_string(carrierID) + ")");
    if (warehouseID > 0)
      parts.push_back("(WarehouseID = " + std::to_string(warehouseID) + ")");
    if (!orderNo.empty()) {
      std::string quoted;
      // A quote inside the number is doubled so that it does not end the literal: A'1 becomes
      // (OrderNo = 'A''1').
      for (char c : orderNo)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
      parts.push_back("(OrderNo = '" + quoted + "')");
    }
  }
  if (!parts.empty())
    return {JoinFilterParts(parts) + (outstanding ? " AND (InvoiceNo = null)" : ""), true};
  if (outstanding)
    return {"InvoiceNo = null", true};
  return {"", false};
}

}  // namespace qv7
