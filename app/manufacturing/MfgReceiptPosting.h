// The manufacturing receipt posting, on the posting-run shape
// (PostingRun.h): each unposted receipt adds its quantity to its order's
// QtyReceived (an order On Order completes once within 0.000001 of its
// quantity), and becomes movements of the inventory ledger
// (InventoryLedger.h): the made item in as a type 4 row, each material line
// out as a type 5 row, in the receipt's warehouse. The order's record lock
// tells that someone is editing it: its receipt is skipped and stays
// unposted. Each receipt is written in one transaction over "MOrder",
// "IHist", "IBalance" and "MReceipt": a failure takes that receipt back
// whole and ends the run, receipts finished before it staying posted. GUI
// thread only (also run without windows).
#pragma once

#include <cstdint>
#include <vector>

#include "app/inventory/ReceiptPosting.h"

namespace qv7 {

inline constexpr const char* kLockMfgReceiptsQuestion =
    "Unable to lock Manufacturing Receipts table... this table is being updated by another job.";

// The ReceiptIDs of the unposted receipts in ReceiptID order: their number
// is the exact count the posting dialog shows.
std::vector<std::int32_t> UnpostedMfgReceipts(const kestro::TKESTRODatabase& database);

// Posts the receipts ReceiptIDs in their order: locks "MReceipt" then
// "IBalance" (kLockMfgReceiptsQuestion, kLockBalanceQuestion: Retry or
// Cancel), then writes each receipt still unposted as above. A receipt
// whose order is missing is posted without an order update. Progress and
// SoFar as PostReceipts (ReceiptPosting.h); raises a cancelled lock's error
// (nothing written) and the first error of a receipt (that receipt rolled
// back, later ones not tried). Flushes, unlocks and closes at the end.
TReceiptPostingResult PostMfgReceipts(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& receiptIDs,
                                      const TPostingProgress& progress = {}, TReceiptPostingResult* soFar = nullptr);

}  // namespace qv7
