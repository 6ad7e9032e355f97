// AP cheque posting as a plain routine on the posting-run shape
// (app/ledger/PostingRun.h): each printed, unposted cheque becomes posted,
// adds its payments to the invoices it pays (taking an invoice's early
// payment discount when the payment settles it in time), lowers its
// vendor's balance ("VBalance") by the cheque and the discounts, and gets
// one unposted journal voucher "AP"/"Chq" (payables, bank, discount and
// exchange lines at their fixed Seq). Each cheque is written in one
// transaction over "APCheq", "APInv", "VBalance", "JVCtl", "JV" and
// "JVDet": a failure rolls that cheque back unposted and stops the run,
// cheques finished before it staying posted. GUI thread only (also run
// without windows).
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingRun.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kLockChequesQuestion =
    "Unable to lock Cheques table... this table is being updated by another job.";

// The ChequeIDs of the printed (numbered), unposted cheques, in the
// table's order.
std::vector<std::int32_t> PrintedUnpostedCheques(const kestro::TKESTRODatabase& database);

struct TAPChqPostingResult {
  int Posted = 0;
  int Skipped = 0;  // posted or deleted meanwhile elsewhere, or not printed
};

// Posts the cheques IDs in their order: refuses while an entry window
// "frmAPCheque" is open; opens "JVCtl" exclusively, then locks "APCheq"
// and "VBalance" (each with its Retry/Cancel question); runs
// Progress.Started; then writes each cheque in one transaction
// (Progress.Step after each). A missing invoice is passed over; a void
// cheque is only marked posted. Flushes, unlocks and closes at the end
// whatever happened. Raises the refusal, a cancelled lock's error and the
// first error of a cheque (that cheque rolled back, later ones not tried).
TAPChqPostingResult PostAPCheques(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                  const TPostingProgress& progress = {});

}  // namespace qv7
