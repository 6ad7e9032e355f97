/*
 * Turns unposted inventory adjustments into stock movements. UnpostedAdjustments gathers
 * identifiers without locking, so PostAdjustments, which takes the locks, checks each header again
 * before it writes. One header supplies the fields its movements share, and its detail lines
 * supply item and signed quantity. The ledger object writes through the run's own history and
 * balance tables, so those writes fall into the same transaction as the Posted mark.
 */
#include "app/inventory/AdjustmentPosting.h"

#include <algorithm>
#include <string>

#include "app/inventory/InventoryLedger.h"
#include "app/inventory/ReceiptPosting.h"
#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The tables one adjustment writes; IAdjDet is absent because its lines are only read.
const std::vector<std::string> kAdjustmentPostingTables = {"IAdjust", "IHist", "IBalance"};

}  // namespace

std::vector<std::int32_t> UnpostedAdjustments(const kestro::TKESTRODatabase& database) {
  auto headers = LedgerTable(database, "tblIAdjust", "IAdjust.DAT");
  headers->SetIndexFieldNames("Posted");
  headers->Open();
  headers->SetRange({plat::Variant(false)}, {plat::Variant(false)});
  std::vector<std::int32_t> ids;
  for (headers->First(); !headers->Eof(); headers->Next())
    ids.push_back(headers->FieldByName("AdjustmentID")->AsInteger());
  // The range walks the Posted index, which says nothing about AdjustmentID order, hence the sort.
  std::sort(ids.begin(), ids.end());
  return ids;
}

int PostAdjustments(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& adjustmentIDs,
                    const TPostingProgress& progress) {
  TPostingRun run(database);
  run.Progress = progress;
  kestro::TKESTROTable& headers = run.OpenLocked("tblIAdjust", "IAdjust.DAT", kLockAdjustmentsQuestion);
  kestro::TKESTROTable& balances = run.OpenLocked("tblIBalance", "IBalance.DAT", kLockBalanceQuestion);
  run.LocksTaken();
  headers.SetIndexFieldNames("AdjustmentID");
  balances.SetIndexFieldNames("ItemID;WarehouseID");
  kestro::TKESTROTable& history = run.Open("tblIHist", "IHist.DAT");
  kestro::TKESTROTable& lines = run.Open("tblIAdjDet", "IAdjDet.DAT", "AdjustmentID;Seq");
  TInventoryLedger ledger(history, balances, nullptr);
  int posted = 0;
  for (const std::int32_t adjustmentID : adjustmentIDs) {
    // The set was read outside the locks: another workstation may have
    // posted or deleted an adjustment of it since.
    if (!headers.Locate("AdjustmentID", plat::Variant(adjustmentID), {}) ||
        headers.FieldByName("Posted")->AsBoolean())
      continue;
    // Filled once from the header and reused for each line, so only ItemID and Quantity change in
    // the loop below: lines of 5 and -2 give two movements alike in warehouse, period and date.
    TInvMovement movement;
    movement.WarehouseID = headers.FieldByName("WarehouseID")->AsInteger();
    movement.Period = {headers.FieldByName("GLYear")->AsInteger(), headers.FieldByName("GLPeriod")->AsInteger()};
    movement.TransType = ittAdjust;
    movement.TransDate = headers.FieldByName("AdjDate")->AsVariant();
    movement.Description = headers.FieldByName("AdjDescription")->AsString();
    movement.SourceID = adjustmentID;
    lines.SetRange({plat::Variant(adjustmentID)}, {plat::Variant(adjustmentID)});
    run.Document(kAdjustmentPostingTables, [&] {
      headers.Edit();
      headers.FieldByName("Posted")->SetAsBoolean(true);
      headers.Post();
      for (lines.First(); !lines.Eof(); lines.Next()) {
        movement.ItemID = lines.FieldByName("ItemID")->AsInteger();
        movement.Quantity = lines.FieldByName("Quantity")->AsFloat();
        ledger.Write(movement);
      }
    });
    // Reached only when Document has returned, so an adjustment that failed is not counted.
    ++posted;
  }
  run.Finish();
  return posted;
}

}  // namespace qv7
