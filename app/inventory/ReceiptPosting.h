// The inventory receipt posting, on the posting-run shape (PostingRun.h):
// each unposted receipt whose vendor exists is marked posted, and each of
// its lines, converted to stock units and the home currency, becomes a PO
// receipt movement of the inventory ledger (InventoryLedger.h: history row,
// weighted average, balance) and adds to its order line's received
// quantity; an order On Order whose lines have all come is completed. The
// order's record lock is the test that another workstation is editing the
// order: its receipts are skipped and stay unposted. Each receipt is written
// in one transaction over "IReceipt", "IHist", "IBalance", "Item", "POrdDet"
// and "POrder": a failure takes that receipt back whole and ends the run,
// receipts finished before it staying posted. GUI thread only (also run
// without windows).
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingRun.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kLockReceiptsQuestion =
    "Unable to lock Receipts table... this table is being updated by another job.";
inline constexpr const char* kLockBalanceQuestion =
    "Unable to lock Item Balance table... this table is being updated by another job.";
inline constexpr const char* kLockItemQuestion =
    "Unable to lock Item table... this table is being updated by another job.";
inline constexpr const char* kReceiptsSkippedMessage =
    "One or more receipts may not have been posted because the order(s) were being edited.";

// The ReceiptIDs of the unposted receipts whose vendor exists, in
// ReceiptID order.
std::vector<std::int32_t> UnpostedReceipts(const kestro::TKESTRODatabase& database);

struct TReceiptPostingResult {
  int Posted = 0;
  int Skipped = 0;  // the order was being edited elsewhere
};

// Posts the receipts ReceiptIDs in their order: locks "IReceipt",
// "IBalance" and "Item" (the Retry/Cancel questions above), then for each
// receipt still unposted finds its order (none: raises "Order to be updated
// not found"), takes the order's record lock by an edit (refused: the
// receipt is skipped) and writes the receipt in one transaction. Receipts
// posted or deleted meanwhile are passed over. Progress.Started runs once
// the locks are taken, Progress.Step after each receipt. Flushes, unlocks
// and closes at the end whatever happened. Raises a cancelled lock's error
// (nothing written) and the first error of a receipt (that receipt rolled
// back, later ones not tried). SoFar, when given, holds the counts as they
// grow, so that they are known also when an error stops the run.
TReceiptPostingResult PostReceipts(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& receiptIDs,
                                   const TPostingProgress& progress = {}, TReceiptPostingResult* soFar = nullptr);

}  // namespace qv7
