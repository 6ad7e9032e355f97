/*
 * Keeps the record-level rules of sales orders: numbering, amounts and taxes, quantities still
 * due, list filters, and the snapshot, restore and delete of lines. A line change is tried on tax
 * buckets read from the order row and reaches the row only if its taxes fit. Snapshots and
 * restores share one column list, so a line goes back through the same columns it was read from.
 * The table-name parameters of the open, restore and delete routines let other order kinds use
 * them; the sales order versions just supply their own names.
 */
#include "app/sales_orders/SalesOrderRecord.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The stored columns of an order line, in the order a restore writes them.
const char* const kSOLineValues[] = {"ItemID",     "ItemOvDesc", "TaxCodes", "QtyOrdered",
                                     "QtyShipped", "UnitPrice",  "Completed"};

// Maps position i of kSOLineValues to the matching member of the line, so both lists must keep the
// same order and length. The index isn't checked, and the pointer is good only as long as the line
// itself.
plat::Variant* SOLineSlots(TSOrdDetRecord& line, std::size_t i) {
  plat::Variant* lineSlots[] = {&line.ItemID,     &line.ItemOvDesc, &line.TaxCodes, &line.QtyOrdered,
                            &line.QtyShipped, &line.UnitPrice,  &line.Completed};
  return lineSlots[i];
}

}  // namespace

std::string SalesOrderStatusText(int status) {
  static const char* const texts[] = {"Quote", "On Order", "Completed", "Cancelled"};
  return status >= 1 && status <= 4 ? texts[status - 1] : "";
}

// Only method 2 reads differently on a slip; a method outside 1 to 4 gives an empty text.
std::string FreightText(int method, bool slip) {
  static const char* const texts[] = {"Prepaid", "Prepaid & Charge", "Collect", "Pick-up"};
  if (method == 2 && slip)
    return "Prepaid/Charge";
  return method >= 1 && method <= 4 ? texts[method - 1] : "";
}

// Both numbers are taken in one visit to the counter row, and each field is left holding the
// number for the next order. A stored NextOrderID of 0 counts as 1.
TSOrderNumbers TakeSalesOrderNumbers(const kestro::TKESTRODatabase& database) {
  TSOrderNumbers numbers;
  TakeFromCounter(database, "ARInvCtl", [&](plat::TDataSet& counter) {
    plat::TField* id = counter.FieldByName("NextOrderID");
    plat::TField* number = counter.FieldByName("NextOrderNo");
    numbers.OrderID = id->AsInteger() == 0 ? 1 : id->AsInteger();
    id->SetAsInteger(numbers.OrderID + 1);
    std::int32_t next = number->AsInteger();
    // A counter outside the range restarts: a stored 0 issues "10001" and leaves 10002. 10000000
    // is still issued and leaves 10000001, which sends the following call back to 10001.
    if (next < 10001 || next > 10000000)
      next = 10001;
    numbers.OrderNo = std::to_string(next);
    number->SetAsInteger(next + 1);
  });
  return numbers;
}

// Makes the same trial as ApplyOrderLineChange but drops the buckets afterwards, so a change can
// be refused before anything is written.
void CheckOrderLineChange(const plat::TDataSet& order, const TARLineChange& change) {
  TTaxBuckets buckets = TTaxBuckets::Read(order);
  if (!MoveLineThroughBuckets(buckets, change, TFourthLetter::Refuse))
    throw plat::Exception(kOrderTooManyTaxesMessage);
}

// The refusal comes before the buckets are written, so a refused change leaves the row as it was.
// oldTaxes must be the taxes already contained in OrderAmount, since they are subtracted from it.
TARTaxes ApplyOrderLineChange(plat::TDataSet& order, const TARLineChange& change, const TARTaxes& oldTaxes) {
  TTaxBuckets buckets = TTaxBuckets::Read(order);
  if (!MoveLineThroughBuckets(buckets, change, TFourthLetter::Refuse))
    throw plat::Exception(kOrderTooManyTaxesMessage);
  buckets.Write(order);
  const TARTaxes taxes = TaxesOf(order, buckets);
  plat::TField* amount = order.FieldByName("OrderAmount");
  // With an amount of 110, a line going from 100 to 150 and taxes from 10 to 15, this gives 110 -
  // 100 + 150 - 10 + 15 = 165.
  amount->SetAsCurrency(amount->AsCurrency() - change.OldAmount + change.NewAmount - oldTaxes.Sum() + taxes.Sum());
  return taxes;
}

double QtyOnBackorder(const TOrderLineFacts& line, bool hasPostedShipment) {
  if (line.NumberOfShipments < 1 || line.OrderStatus != soOnOrder || line.Completed || !line.AllowBackorders ||
      !line.Backorderable)
    return 0;
  // Halves to even, as the platform's rounding of a display value does.
  const double left = std::nearbyint((line.QtyOrdered - line.QtyShipped) * 100.0) / 100.0;
  // The test follows the rounding, so 0.004 left over has already become 0, and an over-shipped
  // line is negative; both give no backorder.
  if (left < 0.0000001 || !hasPostedShipment)
    return 0;
  return left;
}

// Unlike the backorder quantity, this is not rounded and counts before the first shipment too.
// With 10 ordered and 4 shipped it gives 6, or 0 if a shipment exists and either the order or the
// item rules out backorders.
double QtyToPick(const TOrderLineFacts& line) {
  if (line.OrderStatus != soOnOrder || line.Completed)
    return 0;
  if (line.NumberOfShipments > 0 && !(line.AllowBackorders && line.Backorderable))
    return 0;
  const double left = line.QtyOrdered - line.QtyShipped;
  return left < 0 ? 0 : left;
}

// The range on the OrderID index limits the walk to this order's shipments, and the first posted
// one ends it.
bool HasPostedShipment(const kestro::TKESTRODatabase& database, std::int32_t orderID) {
  auto shipments = LedgerTable(database, "tblShipmentPosted", "Shipment.DAT");
  shipments->SetIndexName("OrderID");
  shipments->SetReadOnly(true);
  shipments->Open();
  shipments->SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
  for (shipments->First(); !shipments->Eof(); shipments->Next())
    if (shipments->FieldByName("Posted")->AsBoolean())
      return true;
  return false;
}

TOrderFilter SalesOrderFilter(std::int32_t customerID, std::int32_t carrierID, bool outstanding, bool quotes,
                              bool filterMark) {
  // Without the mark the customer and carrier are ignored, and outstanding wins over quotes when
  // both are set.
  if (!filterMark) {
    if (outstanding)
      return {"OrderStatus = 2", true};
    if (quotes)
      return {"OrderStatus = 1", true};
    return {"", false};
  }
  std::string text;
  if (customerID != 0)
    text = "(CustomerID = " + std::to_string(customerID) + ")";
  // Customer 5 with carrier 3 gives "(CustomerID = 5) AND (CarrierID = 3)"; an ID of 0 adds no
  // condition.
  if (carrierID != 0) {
    if (!text.empty())
      text += " AND ";
    text += "(CarrierID = " + std::to_string(carrierID) + ")";
  }
  if (outstanding)
    text += " AND (OrderStatus = 2)";
  if (quotes)
    text += " AND (OrderStatus = 1)";
  return {text, true};
}

TSOrdDetRecords ReadSOrdDetLines(plat::TDataSet& lines) {
  TSOrdDetRecords records;
  EachRowInPlace(lines, [&] {
    TSOrdDetRecord& record = records.emplace_back();
    record.Seq = lines.FieldByName("Seq")->AsInteger();
    record.OrderID = lines.FieldByName("OrderID")->AsInteger();
    for (std::size_t i = 0; i < std::size(kSOLineValues); ++i)
      *SOLineSlots(record, i) = lines.FieldByName(kSOLineValues[i])->AsVariant();
  });
  return records;
}

TSOrdDetRecords StoredSOrdDetLines(const kestro::TKESTRODatabase& database, std::int32_t id) {
  return ReadSOrdDetLines(*OpenOrderLinesOf(database, "SOrdDet", id));
}

// The range gives only the first field of the index, so it holds every line of the order, in Seq
// order. The caller owns the table and gets it open with the range still set.
std::unique_ptr<kestro::TKESTROTable> OpenOrderLinesOf(const kestro::TKESTRODatabase& database, const char* table,
                                                       std::int32_t id) {
  auto lines = LedgerTable(database, std::string("tbl") + table + "Restore", std::string(table) + ".DAT");
  lines->SetIndexFieldNames("OrderID;Seq");
  lines->Open();
  lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  return lines;
}

// Replaces all stored lines of the order inside one transaction. put fills the freshly appended
// row i and returns false to have it dropped.
void RestoreOrderLinesOf(kestro::TKESTRODatabase& database, const char* table, std::int32_t id, std::size_t count,
                         const std::function<bool(plat::TDataSet& row, std::size_t i)>& put) {
  auto lines = OpenOrderLinesOf(database, table, id);
  kestro::TTransaction transaction(database, {table});
  lines->Refresh();
  DeleteRows(*lines);
  // The range has to stay until DeleteRows is done, as it confines the deletion to this order; the
  // appends then run without it.
  lines->CancelRange();
  for (std::size_t i = 0; i < count; ++i) {
    lines->Append();
    if (put(*lines, i))
      lines->Post();
    else
      lines->Cancel();
  }
  transaction.Commit();
}

bool DeleteOrderWithLines(kestro::TKESTRODatabase& database, const TOrderDeleteKind& kind, std::int32_t id) {
  auto orders = LedgerTable(database, std::string("tbl") + kind.Header + "Delete", std::string(kind.Header) + ".DAT");
  orders->Open();
  if (!orders->Locate("OrderID", plat::Variant(id), {}))
    return false;
  // The edit locks the row and reads it again, so a shipment or receipt
  // counted meanwhile on another workstation is seen.
  orders->Edit();
  // Read while the row is at hand, for the refusal message below.
  const std::string number = orders->FieldByName(kind.NumberField)->AsString();
  if (orders->FieldByName(kind.CountField)->AsInteger() > 0) {
    orders->Cancel();
    throw plat::Exception("Unable to delete order '" + number + "'...\r" + kind.Refusal);
  }
  orders->Cancel();
  auto lines = OpenOrderLinesOf(database, kind.Lines, id);
  // Lines and header go in one transaction, committed only after both deletions, so that no lines
  // are left without their order.
  kestro::TTransaction transaction(database, {kind.Lines, kind.Header});
  DeleteRows(*lines);
  orders->Delete();
  transaction.Commit();
  return true;
}

void RestoreSOrdDetLines(kestro::TKESTRODatabase& database, std::int32_t id, const TSOrdDetRecords& snapshot) {
  RestoreOrderLinesOf(database, "SOrdDet", id, snapshot.size(), [&](plat::TDataSet& row, std::size_t i) {
    // A copy, because SOLineSlots needs a line it can point into for writing and the snapshot is
    // const.
    TSOrdDetRecord line = snapshot[i];
    // A record with Seq 0 is not stored; returning false cancels its appended row.
    if (line.Seq == 0)
      return false;
    // The row takes the record's own OrderID, while id chose the lines that were deleted, so the
    // snapshot must belong to that order.
    row.FieldByName("OrderID")->SetAsInteger(line.OrderID);
    row.FieldByName("Seq")->SetAsInteger(line.Seq);
    for (std::size_t value = 0; value < std::size(kSOLineValues); ++value)
      row.FieldByName(kSOLineValues[value])->SetAsVariant(*SOLineSlots(line, value));
    return true;
  });
}

bool DeleteSalesOrder(kestro::TKESTRODatabase& database, std::int32_t id) {
  return DeleteOrderWithLines(database, {"SOrder", "SOrdDet", "OrderNo", "NumberOfShipments",
                                         "Shipment(s) exist for this order"},
                              id);
}

}  // namespace qv7
