/*
 * Keeps a manufacturing receipt's lines and its order's receipt count in step while the receipt is
 * numbered, built, changed, cancelled or deleted. Line quantities are computed in memory from the
 * order, and a shared writer then swaps the stored lines for them. The public routines open the
 * transaction, and the helpers for counts and lines work inside it, so an exception from either
 * leaves the commit unreached. For lines, an absent list means leave them alone, while an empty
 * list means remove them.
 */
#include "app/manufacturing/MfgReceiptRecord.h"

#include <memory>

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

const char* const kMfgBusyTail = "' cannot be reset at this time...\rIt is currently being updated by another user. "
                                 "Please try again later";

// Each call makes its own component, so the index, range and cursor set on it disturb no other
// user of the table.
std::unique_ptr<kestro::TKESTROTable> OpenMfgTable(const kestro::TKESTRODatabase& database, const char* table,
                                                   const char* index) {
  auto opened = LedgerTable(database, std::string("tbl") + table, std::string(table) + ".DAT");
  opened->SetIndexFieldNames(index);
  opened->Open();
  opened->Refresh();
  return opened;
}

std::unique_ptr<kestro::TKESTROTable> MfgReceiptRows(const kestro::TKESTRODatabase& database, const char* table,
                                                     std::int32_t receiptID) {
  auto lines = OpenMfgTable(database, table, "ReceiptID;Seq");
  lines->SetRange({plat::Variant(receiptID)}, {plat::Variant(receiptID)});
  return lines;
}

// Empties whatever the data set currently shows, so the caller must have limited it to one receipt
// first. There is no Next because a delete brings the following row under the cursor.
void DeleteMfgRows(plat::TDataSet& rows) {
  for (rows.First(); !rows.IsEmpty();)
    rows.Delete();
}

// One order's count moves by Delta through an edit, which takes its record
// lock (another workstation's lock raises there); Refusal + the order's
// number + Tail is raised then, the edit cancelled.
void CountMfgReceipt(plat::TDataSet& orders, int delta, const std::string& refusal, const char* tail) {
  try {
    orders.Edit();
    plat::TField* count = orders.FieldByName("NumberOfReceipts");
    count->SetAsInteger(count->AsInteger() + delta);
    orders.Post();
  } catch (const plat::Exception&) {
    // A failed Edit leaves the table browsing, but a failure after it leaves the edit open; that
    // must be cancelled before the number is read for the message. Every engine error in the block
    // becomes this refusal.
    if (orders.State() != plat::dsBrowse)
      orders.Cancel();
    throw plat::Exception(refusal + orders.FieldByName("MfgOrderNo")->AsString() + tail);
  }
}

// Identifiers of 0 or below mean no order and are rejected without a search. On success the cursor
// stands on the order, which CountMfgReceipt relies on.
bool FindMfgOrder(plat::TDataSet& orders, std::int32_t orderID) {
  return orderID > 0 && orders.Locate("OrderID", plat::Variant(orderID), {});
}

// Rounds once, after multiplying and dividing: 4 received, 2.5 per order and an order for 3 give
// 10 / 3, stored as 3.333 with 3 decimals. The zero test keeps an order for nothing from dividing
// by zero.
double ScaledToReceipt(double qtyReceived, double perOrder, double orderQtyOrdered, int decimals) {
  return orderQtyOrdered == 0 ? 0 : RoundHalfEven(qtyReceived * perOrder / orderQtyOrdered, decimals);
}

}  // namespace

// Uses the same number taking as the other receipts, pointed at the manufacturing counters.
TReceiptNumbers TakeMfgReceiptNumbers(const kestro::TKESTRODatabase& database) {
  return TakeReceiptNumbers(database, "NextMfgReceiptID", "NextMfgReceiptNo");
}

double MfgReceiptDefaultQty(double qtyOrdered, double qtyReceived) {
  return ReceiptLineDefault(qtyOrdered, qtyReceived, false);
}

TMfgReceiptLines MfgReceiptLinesFromOrder(std::int32_t receiptID, double qtyReceived, double orderQtyOrdered,
                                          const TMOrdMtlRecords& materials, const TMOrdResRecords& resources) {
  TMfgReceiptLines lines;
  // Lines are numbered by their position here, not by the order's own Seq, and the resources start
  // again at 1. Starting at 1 also matters because the writer drops lines with Seq 0.
  std::int32_t seq = 1;
  for (const TMOrdMtlRecord& line : materials) {
    // An unset waste counts as none. With 9 ordered and 10 % waste, 0.9 is kept and the gross is
    // 10; receiving 4 of an order for 10 then uses 4. At 100 % nothing is kept, so the gross is
    // set to 0 instead of dividing by zero.
    const double kept = 1 - line.WastePC.value_or(0) / 100;
    const double gross = kept == 0 ? 0 : line.QtyOrdered / kept;
    lines.Materials.push_back(
        {receiptID, seq++, line.MaterialItemID, ScaledToReceipt(qtyReceived, gross, orderQtyOrdered, 3)});
  }
  seq = 1;
  for (const TMOrdResRecord& line : resources)
    lines.Resources.push_back({receiptID, seq++, line.ResourceID,
                               ScaledToReceipt(qtyReceived, line.HoursOrdered, orderQtyOrdered, 2), line.Task});
  return lines;
}

// The range on ReceiptID and the index on Seq give the order of the returned lines; a receipt
// without lines gives an empty list.
TMRecMtlRecords ReadMfgReceiptMtl(const kestro::TKESTRODatabase& database, std::int32_t receiptID) {
  auto lines = MfgReceiptRows(database, "MRecMtl", receiptID);
  TMRecMtlRecords read;
  for (lines->First(); !lines->Eof(); lines->Next())
    read.push_back({lines->FieldByName("ReceiptID")->AsInteger(), lines->FieldByName("Seq")->AsInteger(),
                    lines->FieldByName("MaterialItemID")->AsInteger(), lines->FieldByName("QtyUsed")->AsFloat()});
  return read;
}

TMRecResRecords ReadMfgReceiptRes(const kestro::TKESTRODatabase& database, std::int32_t receiptID) {
  auto lines = MfgReceiptRows(database, "MRecRes", receiptID);
  TMRecResRecords read;
  for (lines->First(); !lines->Eof(); lines->Next())
    read.push_back({lines->FieldByName("ReceiptID")->AsInteger(), lines->FieldByName("Seq")->AsInteger(),
                    lines->FieldByName("ResourceID")->AsInteger(), lines->FieldByName("HoursUsed")->AsFloat(),
                    lines->FieldByName("Task")->AsString()});
  return read;
}

namespace {

// The line writes of a replace, inside the caller's transaction.
void WriteMfgReceiptLines(kestro::TKESTRODatabase& database, std::int32_t receiptID,
                          const std::optional<TMRecMtlRecords>& materials,
                          const std::optional<TMRecResRecords>& resources) {
  // The old rows go first, so the new ones can reuse their Seq values. The identifier stored is
  // the one in each record, so the records must belong to the receipt whose rows were deleted.
  if (materials) {
    auto mtl = MfgReceiptRows(database, "MRecMtl", receiptID);
    DeleteMfgRows(*mtl);
    for (const TMRecMtlRecord& line : *materials) {
      if (line.Seq == 0)
        continue;
      mtl->Append();
      mtl->FieldByName("ReceiptID")->SetAsInteger(line.ReceiptID);
      mtl->FieldByName("Seq")->SetAsInteger(line.Seq);
      mtl->FieldByName("MaterialItemID")->SetAsInteger(line.MaterialItemID);
      mtl->FieldByName("QtyUsed")->SetAsFloat(line.QtyUsed);
      mtl->Post();
    }
  }
  if (resources) {
    auto res = MfgReceiptRows(database, "MRecRes", receiptID);
    DeleteMfgRows(*res);
    for (const TMRecResRecord& line : *resources) {
      if (line.Seq == 0)
        continue;
      res->Append();
      res->FieldByName("ReceiptID")->SetAsInteger(line.ReceiptID);
      res->FieldByName("Seq")->SetAsInteger(line.Seq);
      res->FieldByName("ResourceID")->SetAsInteger(line.ResourceID);
      res->FieldByName("HoursUsed")->SetAsFloat(line.HoursUsed);
      res->FieldByName("Task")->SetAsString(line.Task);
      res->Post();
    }
  }
}

}  // namespace

void ReplaceMfgReceiptLines(kestro::TKESTRODatabase& database, std::int32_t receiptID,
                            const std::optional<TMRecMtlRecords>& materials,
                            const std::optional<TMRecResRecords>& resources) {
  // With neither kind given there is nothing to write, so no transaction is started.
  if (!materials && !resources)
    return;
  kestro::TTransaction transaction(database, {"MRecMtl", "MRecRes"});
  WriteMfgReceiptLines(database, receiptID, materials, resources);
  transaction.Commit();
}

void BuildLinesFromOrder(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t orderID,
                         double qtyReceived) {
  auto orders = OpenMfgTable(database, "MOrder", "OrderID");
  const bool found = FindMfgOrder(*orders, orderID);
  const double orderQty = found ? orders->FieldByName("QtyOrdered")->AsFloat() : 0;
  orders->Close();
  // The order's lines are read and scaled before the replace opens its transaction, which keeps
  // that transaction down to the writes.
  const TMfgReceiptLines lines =
      found ? MfgReceiptLinesFromOrder(receiptID, qtyReceived, orderQty, ReadOrderMtl(database, orderID),
                                       ReadOrderRes(database, orderID))
            : TMfgReceiptLines{};
  // Both lists are passed even when empty, so a missing order clears the lines the receipt had
  // before.
  ReplaceMfgReceiptLines(database, receiptID, lines.Materials, lines.Resources);
}

void MoveMfgOrderCount(kestro::TKESTRODatabase& database, std::int32_t from, std::int32_t to) {
  auto orders = OpenMfgTable(database, "MOrder", "OrderID");
  // Checked before the transaction begins, so an unknown order is refused with nothing started.
  if (!FindMfgOrder(*orders, to))
    throw plat::Exception("Order not found");
  const char* const tail =
      "' cannot be updated at this time...\rIt is currently being updated by another user. Please try again "
      "later.\rPress Esc to undo";
  kestro::TTransaction transaction(database, {"MOrder"});
  // The new order is counted first and its row posted, which frees the single cursor to move to
  // the old order. If the old one is then refused, the exception skips the commit and takes this
  // rise back as well.
  CountMfgReceipt(*orders, 1, "Order '", tail);
  if (from != to && FindMfgOrder(*orders, from))
    CountMfgReceipt(*orders, -1, "Order '", tail);
  transaction.Commit();
}

void CancelMfgReceiptChanges(kestro::TKESTRODatabase& database, std::int32_t receiptID, std::int32_t atOpening,
                             std::int32_t current, const std::optional<TMRecMtlRecords>& materials,
                             const std::optional<TMRecResRecords>& resources) {
  auto orders = OpenMfgTable(database, "MOrder", "OrderID");
  kestro::TTransaction transaction(database, {"MOrder", "MRecMtl", "MRecRes"});
  // When the order is unchanged, no order is edited, so a lock held on it elsewhere cannot stop
  // the lines from being restored.
  if (current != atOpening) {
    if (FindMfgOrder(*orders, atOpening))
      CountMfgReceipt(*orders, 1, "Original order '", kMfgBusyTail);
    if (FindMfgOrder(*orders, current))
      CountMfgReceipt(*orders, -1, "Order '", kMfgBusyTail);
  }
  // A kind without a snapshot arrives absent and its stored lines stay as they are; an empty
  // snapshot removes lines added since.
  WriteMfgReceiptLines(database, receiptID, materials, resources);
  transaction.Commit();
}

void DeleteMfgReceipt(kestro::TKESTRODatabase& database, std::int32_t receiptID, bool askFirst) {
  auto headers = OpenMfgTable(database, "MReceipt", "ReceiptID");
  if (!headers->Locate("ReceiptID", plat::Variant(receiptID), {}))
    return;
  const std::string number = headers->FieldByName("ReceiptNo")->AsString();
  // The question comes before the row is locked, so a dialog left open does not hold up other
  // workstations.
  if (askFirst &&
      plat::MessageDlg("Delete receipt '" + number + "'?", plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
  headers->Edit();  // locks the row before Posted is read
  const bool posted = headers->FieldByName("Posted")->AsBoolean();
  const std::int32_t orderID = headers->FieldByName("OrderID")->AsInteger();
  // The edit served only to take the lock and read; cancelling releases it with nothing changed,
  // and the values needed later are kept in locals.
  headers->Cancel();
  if (posted)
    throw plat::Exception("Unable to delete receipt '" + number + "'...\rIt has already been posted");
  auto orders = OpenMfgTable(database, "MOrder", "OrderID");
  kestro::TTransaction transaction(database, {"MOrder", "MRecMtl", "MRecRes", "MReceipt"});
  if (FindMfgOrder(*orders, orderID))
    CountMfgReceipt(*orders, -1, "Order '", kMfgBusyTail);
  // Empty lists, not absent ones: they delete the rows of both kinds and append none.
  WriteMfgReceiptLines(database, receiptID, TMRecMtlRecords{}, TMRecResRecords{});
  // The header is looked up again by its key, so one that has gone in the meantime is passed over.
  // It goes last, within the same transaction as its lines and the count.
  if (headers->Locate("ReceiptID", plat::Variant(receiptID), {}))
    headers->Delete();
  transaction.Commit();
}

}  // namespace qv7
