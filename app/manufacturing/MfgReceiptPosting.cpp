/*
 * Turns unposted manufacturing receipts into stock movements and order progress. One routine lists
 * the candidate identifiers without a lock. The other takes the table locks, checks each
 * identifier again, and writes order, ledger rows and posted flag as one document per receipt. A
 * single set of table components serves the whole run, so each pass repositions the header and
 * order cursors and resets the line range before it writes.
 */
#include "app/manufacturing/MfgReceiptPosting.h"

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

const std::vector<std::string> kMfgPostingTables = {"MOrder", "IHist", "IBalance", "MReceipt"};

// What is left of an order's quantity below this completes it.
constexpr double kMfgCompleteWithin = 0.000001;

}  // namespace

std::vector<std::int32_t> UnpostedMfgReceipts(const kestro::TKESTRODatabase& database) {
  auto headers = LedgerTable(database, "tblMReceipt", "MReceipt.DAT");
  // The range below needs Posted as the leading index field; rows then come in Posted order, which
  // is why the identifiers are sorted afterwards.
  headers->SetIndexFieldNames("Posted");
  headers->Open();
  headers->Refresh();
  headers->SetRange({plat::Variant(false)}, {plat::Variant(false)});
  std::vector<std::int32_t> ids;
  for (headers->First(); !headers->Eof(); headers->Next())
    ids.push_back(headers->FieldByName("ReceiptID")->AsInteger());
  std::sort(ids.begin(), ids.end());
  return ids;
}

TReceiptPostingResult PostMfgReceipts(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& receiptIDs,
                                      const TPostingProgress& progress, TReceiptPostingResult* soFar) {
  TReceiptPostingResult counted;
  // Counting straight into the caller's object keeps the tallies readable when an exception ends
  // the run and no result is returned.
  TReceiptPostingResult& result = soFar ? *soFar : counted;
  TPostingRun run(database);
  run.Progress = progress;
  kestro::TKESTROTable& headers = run.OpenLocked("tblMReceipt", "MReceipt.DAT", kLockMfgReceiptsQuestion);
  kestro::TKESTROTable& balances = run.OpenLocked("tblIBalance", "IBalance.DAT", kLockBalanceQuestion);
  run.LocksTaken();
  headers.SetIndexFieldNames("ReceiptID");
  balances.SetIndexFieldNames("ItemID;WarehouseID");
  kestro::TKESTROTable& history = run.Open("tblIHist", "IHist.DAT");
  kestro::TKESTROTable& lines = run.Open("tblMRecMtl", "MRecMtl.DAT", "ReceiptID;Seq");
  kestro::TKESTROTable& orders = run.Open("tblMOrder", "MOrder.DAT", "OrderID");
  TInventoryLedger ledger(history, balances, nullptr);
  for (const std::int32_t receiptID : receiptIDs) {
    // The set was read outside the lock: another workstation may have
    // posted or deleted a receipt of it since.
    if (!headers.Locate("ReceiptID", plat::Variant(receiptID), {}) || headers.FieldByName("Posted")->AsBoolean())
      continue;
    TInvMovement made;
    made.ItemID = headers.FieldByName("ItemID")->AsInteger();
    made.WarehouseID = headers.FieldByName("WarehouseID")->AsInteger();
    made.Period = {headers.FieldByName("GLYear")->AsInteger(), headers.FieldByName("GLPeriod")->AsInteger()};
    made.TransType = ittMfgReceipt;
    made.TransDate = headers.FieldByName("ReceiptDate")->AsVariant();
    made.Quantity = headers.FieldByName("QtyReceived")->AsFloat();
    made.Description = "Receipt: " + headers.FieldByName("ReceiptNo")->AsString();
    const std::string orderNo = headers.FieldByName("MfgOrderNo")->AsString();
    if (!orderNo.empty())
      made.Description += "   Mfg Order: " + orderNo;
    made.SourceID = receiptID;
    const bool hasOrder = orders.Locate("OrderID", headers.FieldByName("OrderID")->AsVariant(), {});
    if (hasOrder) {
      try {
        // The edit is opened before the document starts, so a locked order is passed over with
        // nothing to undo. The order stays in edit state until the lambda posts it.
        orders.Edit();
      } catch (const plat::Exception&) {
        // Someone is editing the order: its receipt waits for a later run.
        ++result.Skipped;
        if (progress.Step)
          progress.Step();
        continue;
      }
    }
    // The index is ReceiptID;Seq, so a range on the first field alone gives all material lines of
    // this receipt in Seq order.
    lines.SetRange({plat::Variant(receiptID)}, {plat::Variant(receiptID)});
    run.Document(kMfgPostingTables, [&] {
      if (hasOrder) {
        plat::TField* received = orders.FieldByName("QtyReceived");
        received->SetAsFloat(received->AsFloat() + made.Quantity);
        // The comparison uses the total just raised: 10 ordered, 6 received before and 4 now
        // leaves 0, which completes the order. Receiving more than ordered gives a negative rest
        // and completes it too. Any other status is kept.
        if (orders.FieldByName("OrderStatus")->AsInteger() == osOnOrder &&
            orders.FieldByName("QtyOrdered")->AsFloat() - received->AsFloat() < kMfgCompleteWithin)
          orders.FieldByName("OrderStatus")->SetAsInteger(osCompleted);
        orders.Post();
      }
      // A receipt for zero writes no row for the made item, but its material lines below are still
      // written.
      if (made.Quantity != 0)
        ledger.Write(made);
      for (lines.First(); !lines.Eof(); lines.Next()) {
        // The copy carries over warehouse, period, date, description and source, so usage rows can
        // be traced to the same receipt; only item, type and quantity differ.
        TInvMovement used = made;
        used.ItemID = lines.FieldByName("MaterialItemID")->AsInteger();
        used.TransType = ittUsage;
        used.Quantity = lines.FieldByName("QtyUsed")->AsFloat();
        ledger.Write(used);
      }
      // The flag is set in the same document as the movements. Outside it, a failure between the
      // two could leave a receipt that is posted twice or never.
      headers.Edit();
      headers.FieldByName("Posted")->SetAsBoolean(true);
      headers.Post();
    });
    if (orders.State() != plat::dsBrowse)
      orders.Cancel();
    // Reached only when the document went through; receipts found missing or already posted count
    // neither as posted nor as skipped.
    ++result.Posted;
  }
  run.Finish();
  return result;
}

}  // namespace qv7
