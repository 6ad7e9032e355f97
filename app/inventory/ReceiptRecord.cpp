/*
 * Hands out receipt numbers, works out quantities still to come, and keeps a receipt's header, its
 * lines and the receipt count on its purchase order in step. OpenTable and OpenLines give a
 * routine tables of its own, while MoveOrderClaim works on the caller's order table. The count
 * changes through CountReceipts, which acts on the row where FindOrder last left the cursor.
 * Rebuild, cancel and delete write between a TTransaction and its Commit, so an exception on the
 * way undoes what was written. CancelReceiptChanges takes back what MoveOrderClaim and line edits
 * did since the receipt was opened.
 */
#include "app/inventory/ReceiptRecord.h"

#include <memory>

#include "app/inventory/InventoryLedger.h"
#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// Starts with the quote that closes the order number, so callers append it directly to an opening
// "Order '" plus the number.
const char* const kBusyTail = "' cannot be reset at this time...\rIt is currently being updated by another user. "
                              "Please try again later";

// The index must lead with the field a caller later passes to SetRange, because the range values
// are matched against it. The caller owns the open table.
std::unique_ptr<kestro::TKESTROTable> OpenTable(const kestro::TKESTRODatabase& database, const char* component,
                                                const char* file, const char* index) {
  auto table = LedgerTable(database, component, file);
  table->SetIndexFieldNames(index);
  table->Open();
  return table;
}

// The lines of one receipt, in Seq order.
std::unique_ptr<kestro::TKESTROTable> OpenLines(const kestro::TKESTRODatabase& database, std::int32_t receiptID) {
  auto lines = OpenTable(database, "tblIRecDet", "IRecDet.DAT", "ReceiptID;Seq");
  lines->SetRange({plat::Variant(receiptID)}, {plat::Variant(receiptID)});
  return lines;
}

// Deletes whatever the table currently shows, until nothing is left. The caller must have a range
// set to one receipt; without it the loop would empty the whole table.
void DeleteReceiptRows(plat::TDataSet& rows) {
  rows.First();
  while (!rows.IsEmpty())
    rows.Delete();
}

// Writes the line under the ReceiptID it carries. A line without a lot leaves LotNo unset, which
// ReadReceiptLines reads back as no lot, so a snapshot survives the round trip.
void AppendLine(plat::TDataSet& lines, const TIRecDetRecord& line) {
  lines.Append();
  lines.FieldByName("ReceiptID")->SetAsInteger(line.ReceiptID);
  lines.FieldByName("Seq")->SetAsInteger(line.Seq);
  lines.FieldByName("OrderID")->SetAsInteger(line.OrderID);
  lines.FieldByName("QtyReceived")->SetAsFloat(line.QtyReceived);
  lines.FieldByName("UnitCost")->SetAsCurrency(line.UnitCost);
  lines.FieldByName("ItemOvDesc")->SetAsString(line.ItemOvDesc);
  if (line.LotNo)
    lines.FieldByName("LotNo")->SetAsString(*line.LotNo);
  lines.Post();
}

// Adds Delta to the order's receipt count; the order is edited first, which
// takes its record lock (another workstation's lock raises there).
void CountReceipts(plat::TDataSet& orders, int delta) {
  orders.Edit();
  // Read after Edit rather than before, so the sum starts from the count seen while the lock is
  // held.
  plat::TField* count = orders.FieldByName("NumberOfReceipts");
  count->SetAsInteger(count->AsInteger() + delta);
  orders.Post();
}

// Moves the cursor as well as answering: on true the order is the current row, which CountReceipts
// and OrderNumber then use.
bool FindOrder(plat::TDataSet& orders, std::int32_t orderID) {
  return orders.Locate("OrderID", plat::Variant(orderID), {});
}

std::string OrderNumber(plat::TDataSet& orders) { return orders.FieldByName("PurchaseOrderNo")->AsString(); }

}  // namespace

TReceiptNumbers TakeReceiptNumbers(const kestro::TKESTRODatabase& database, const char* idField,
                                   const char* numberField) {
  TReceiptNumbers numbers;
  // The lambda only reads and advances the two fields; TakeFromCounter supplies the counter row
  // and the exclusive hold around it.
  TakeFromCounter(database, "ItemCtl", [&](plat::TDataSet& counter) {
    plat::TField* nextID = counter.FieldByName(idField);
    plat::TField* nextNo = counter.FieldByName(numberField);
    numbers.ReceiptID = nextID->AsInteger();
    nextID->SetAsInteger(numbers.ReceiptID + 1);
    std::int32_t number = nextNo->AsInteger();
    // The check is made on the stored value before it is used. A stored 10,000,000 is still handed
    // out and leaves 10,000,001, which the next call finds out of range and turns into 1001,
    // storing 1002. A counter still at 0 starts at 1001 in the same way.
    if (number < kFirstReceiptNo || number > kLastReceiptNo)
      number = kFirstReceiptNo;
    numbers.ReceiptNo = std::to_string(number);
    nextNo->SetAsInteger(number + 1);
  });
  return numbers;
}

double ReceiptLineDefault(double qtyOrdered, double qtyReceived, bool completed) {
  if (completed)
    return 0;
  // Ordered 10 and received 4 gives 6; ordered 10 and received 12 gives -2, which becomes 0.
  const double left = RoundQuantityEven(qtyOrdered - qtyReceived);
  return left < 0 ? 0 : left;
}

double QtyOnOrder(int orderStatus, bool completed, double qtyOrdered, double qtyReceived, double lineQty,
                  bool posted) {
  if (orderStatus != osOnOrder || completed)
    return 0;
  // Ordered 10, received 4 and a line of 5 leaves 1 while the receipt is unposted. With posted
  // set, the line is not subtracted and the same figures leave 6.
  const double left = RoundQuantityEven(qtyOrdered - qtyReceived - (posted ? 0 : lineQty));
  return left < 0 ? 0 : left;
}

std::string OrderStatusRefusal(const std::string& typedNumber, int orderStatus) {
  // Only these three statuses refuse. On Order, and a value outside the enum as well, falls
  // through to null and so to the empty string that means the order may be taken.
  const char* status = orderStatus == osWorkSheet   ? "Work Sheet"
                       : orderStatus == osCompleted ? "Completed"
                       : orderStatus == osCancelled ? "Cancelled"
                                                    : nullptr;
  if (!status)
    return {};
  return "Order '" + typedNumber + "' status is '" + status +
         "'...\rEnter a different order no. or press Esc to undo";
}

// The new order is claimed before the old one is released, so a refusal on the new order leaves
// the old claim standing. Moving an order to itself adds 1 and takes 1 away again.
void MoveOrderClaim(kestro::TKESTROTable& orders, std::int32_t from, std::int32_t to) {
  if (!FindOrder(orders, to))
    throw plat::Exception("Order not found");
  try {
    CountReceipts(orders, 1);
  } catch (const plat::Exception&) {
    // A failure after Edit leaves the row in edit state; cancelling returns the caller's table to
    // browsing. The cursor stays on the order, so its number can still be read for the message.
    if (orders.State() != plat::dsBrowse)
      orders.Cancel();
    throw plat::Exception("Order '" + OrderNumber(orders) +
                          "' cannot be updated at this time...\rIt is currently being updated by another user. "
                          "Please try again later.\rPress Esc to undo");
  }
  // A From below 1 means there was no earlier order, and one that can't be found has no count to
  // lower.
  if (from >= 1 && FindOrder(orders, from)) {
    try {
      CountReceipts(orders, -1);
    } catch (const plat::Exception&) {
      // The count of an order left behind waits for its holder.
      if (orders.State() != plat::dsBrowse)
        orders.Cancel();
    }
  }
  orders.FlushBuffers();
}

TIRecDetRecords ReadReceiptLines(const kestro::TKESTRODatabase& database, std::int32_t receiptID) {
  auto lines = OpenLines(database, receiptID);
  TIRecDetRecords records;
  for (lines->First(); !lines->Eof(); lines->Next()) {
    TIRecDetRecord line;
    line.Seq = lines->FieldByName("Seq")->AsInteger();
    line.ReceiptID = lines->FieldByName("ReceiptID")->AsInteger();
    line.OrderID = lines->FieldByName("OrderID")->AsInteger();
    line.ItemOvDesc = lines->FieldByName("ItemOvDesc")->AsString();
    // A null lot is kept apart from an empty one, so that restoring the line writes back null and
    // not an empty string.
    if (!lines->FieldByName("LotNo")->IsNull())
      line.LotNo = lines->FieldByName("LotNo")->AsString();
    line.QtyReceived = lines->FieldByName("QtyReceived")->AsFloat();
    line.UnitCost = lines->FieldByName("UnitCost")->AsCurrency();
    records.push_back(line);
  }
  return records;
}

// Replaces the lines wholesale: quantities, costs, descriptions and lots entered before are lost.
// Completed order lines still get a receipt line, with quantity 0, so the Seq values match those
// of the order.
void RebuildReceiptLines(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t orderID) {
  auto lines = OpenLines(database, receiptID);
  auto orderLines = OpenTable(database, "tblPOrdDet", "POrdDet.DAT", "OrderID;Seq");
  orderLines->SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
  kestro::TTransaction transaction(database, {"IRecDet"});
  // The range must still be on while the rows are deleted and is lifted only afterwards; in the
  // other order the lines of other receipts would go too.
  DeleteReceiptRows(*lines);
  lines->CancelRange();
  for (orderLines->First(); !orderLines->Eof(); orderLines->Next()) {
    TIRecDetRecord line;
    line.ReceiptID = receiptID;
    line.Seq = orderLines->FieldByName("Seq")->AsInteger();
    line.OrderID = orderID;
    line.QtyReceived =
        ReceiptLineDefault(orderLines->FieldByName("QtyOrdered")->AsFloat(),
                           orderLines->FieldByName("QtyReceived")->AsFloat(), orderLines->FieldByName("Completed")->AsBoolean());
    line.UnitCost = orderLines->FieldByName("UnitCost")->AsCurrency();
    line.ItemOvDesc = orderLines->FieldByName("ItemOvDesc")->AsString();
    AppendLine(*lines, line);
  }
  transaction.Commit();
}

void CancelReceiptChanges(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t atOpening,
                          std::int32_t current, const std::optional<TIRecDetRecords>& snapshot) {
  auto orders = OpenTable(database, "tblPOrder", "POrder.DAT", "OrderID");
  auto lines = OpenLines(database, receiptID);
  kestro::TTransaction transaction(database, {"POrder", "IRecDet"});
  // With AtOpening 5 and Current 8, order 5 gets its 1 back and order 8 loses the 1 it was given.
  // Equal numbers mean the claim never moved, and the counts stay untouched.
  if (current != atOpening) {
    if (atOpening > 0 && FindOrder(*orders, atOpening)) {
      try {
        CountReceipts(*orders, 1);
      } catch (const plat::Exception&) {
        throw plat::Exception("Original order '" + OrderNumber(*orders) + kBusyTail);
      }
    }
    if (current > 0 && FindOrder(*orders, current)) {
      try {
        CountReceipts(*orders, -1);
      } catch (const plat::Exception&) {
        // The failed edit is dropped here because the restore goes on to the lines and the commit,
        // whereas the failure above leaves the routine before Commit.
        if (orders->State() != plat::dsBrowse)
          orders->Cancel();
      }
    }
  }
  // No snapshot leaves the lines alone, but an empty one deletes them all and adds none. Rows are
  // deleted by receiptID and written back under the ReceiptID in each entry, so the snapshot must
  // come from this same receipt.
  if (snapshot) {
    DeleteReceiptRows(*lines);
    lines->CancelRange();
    for (const TIRecDetRecord& line : *snapshot)
      if (line.Seq != 0)
        AppendLine(*lines, line);
  }
  transaction.Commit();
}

void DeleteReceipt(kestro::TKESTRODatabase& database, std::int32_t receiptID) {
  auto headers = OpenTable(database, "tblIReceipt", "IReceipt.DAT", "ReceiptID");
  if (!headers->Locate("ReceiptID", plat::Variant(receiptID), {}))
    return;
  const std::string number = headers->FieldByName("ReceiptNo")->AsString();
  headers->Edit();  // locks the row before Posted is read
  const bool posted = headers->FieldByName("Posted")->AsBoolean();
  const std::int32_t orderID = headers->FieldByName("OrderID")->AsInteger();
  // The edit served only to read the row under its lock; nothing in it was changed, so it is
  // dropped.
  headers->Cancel();
  if (posted)
    throw plat::Exception("Unable to delete receipt '" + number + "'...\rIt has already been posted");
  auto orders = OpenTable(database, "tblPOrder", "POrder.DAT", "OrderID");
  auto lines = OpenLines(database, receiptID);
  kestro::TTransaction transaction(database, {"POrder", "IRecDet", "IReceipt"});
  if (FindOrder(*orders, orderID)) {
    try {
      CountReceipts(*orders, -1);
    } catch (const plat::Exception&) {
      throw plat::Exception("Order '" + OrderNumber(*orders) + kBusyTail);
    }
  }
  DeleteReceiptRows(*lines);
  // Located anew inside the transaction; a header that has gone in the meantime is not an error,
  // and the other deletions are still committed.
  if (headers->Locate("ReceiptID", plat::Variant(receiptID), {}))
    headers->Delete();
  transaction.Commit();
}

void AskDeleteReceipt(kestro::TKESTRODatabase& database, std::int32_t receiptID) {
  auto headers = OpenTable(database, "tblIReceipt", "IReceipt.DAT", "ReceiptID");
  if (!headers->Locate("ReceiptID", plat::Variant(receiptID), {}))
    return;
  const std::string number = headers->FieldByName("ReceiptNo")->AsString();
  // Closed before asking, so the table is not kept open while the user decides. DeleteReceipt
  // looks the receipt up again and checks Posted itself.
  headers->Close();
  if (plat::MessageDlg("Delete receipt '" + number + "'?", plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
  DeleteReceipt(database, receiptID);
}

}  // namespace qv7
