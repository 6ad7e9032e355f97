// The inventory adjustment posting, on the posting-run shape
// (PostingRun.h): each unposted adjustment is marked posted and each of its
// lines, in Seq order, becomes an "Adjust" movement of the inventory ledger
// (InventoryLedger.h: a history row with the adjustment's description and
// no unit cost, and the signed quantity into QtyOnHand); no cost moves and
// nothing goes to the general ledger. Each adjustment is written in one
// transaction over "IAdjust", "IHist" and "IBalance": a failure takes that
// adjustment back whole, unposted, and ends the run, adjustments finished
// before it staying posted. The physical count posts its adjustments
// through the same routine. GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingRun.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kLockAdjustmentsQuestion =
    "Unable to lock Adjustments table... this table is being updated by another job.";

// The AdjustmentIDs of the unposted adjustments, in AdjustmentID order.
std::vector<std::int32_t> UnpostedAdjustments(const kestro::TKESTRODatabase& database);

// Posts the adjustments AdjustmentIDs in their order: locks "IAdjust" and
// "IBalance" (the Retry/Cancel questions), then writes each adjustment
// still unposted in one transaction; adjustments posted or deleted
// meanwhile are passed over. Progress.Started runs once the locks are
// taken, Progress.Step after each adjustment. Flushes, unlocks and closes
// at the end whatever happened. Answers the number posted; raises a
// cancelled lock's error (nothing written) and the first error of an
// adjustment (that one rolled back, later ones not tried).
int PostAdjustments(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& adjustmentIDs,
                    const TPostingProgress& progress = {});

}  // namespace qv7
