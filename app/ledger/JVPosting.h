// Journal voucher posting and unposting, the one writer of the GL history
// ("GLHist") and of the period amounts of the GL actual totals
// ("GLActual"), as plain routines on the posting-run shape (PostingRun.h).
// Posting turns each unposted voucher into one history row per line (and a
// reversal row in the next period for an auto-reverse voucher), adds each
// line into the totals of its key and year, and marks the voucher posted;
// unposting takes all of that back. Each voucher is written in one
// transaction over "JV", "GLHist" and "GLActual": a failure leaves it as it
// was, and vouchers finished before it stay posted. Totals are summed in
// the four-decimal money type both ways, so an unposting puts back exactly
// what the posting added. GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingRun.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kLockJVsQuestion =
    "Unable to lock JVs table... this table is being updated by another job.";
inline constexpr const char* kLockGLActualQuestion =
    "Unable to lock GL Actual table... this table is being updated by another job.";

// The JVIDs of the unposted vouchers, in the table's order.
std::vector<std::int32_t> UnpostedJVs(const kestro::TKESTRODatabase& database);

struct TJVPostingResult {
  int Posted = 0;
  int Skipped = 0;  // posted meanwhile elsewhere, or deleted
};

// Posts the vouchers JVIDs in their order: locks "JV" then "GLActual" (the
// Retry/Cancel questions kLockJVsQuestion and kLockGLActualQuestion), then
// for each voucher re-reads it under the locks, skips it when it is posted
// already or gone, and else writes it in one transaction. Progress.Started
// runs once both locks are taken, Progress.Step after each voucher.
// Flushes, unlocks and closes at the end whatever happened.
// Raises a cancelled lock's error (nothing written) and the first error of
// a voucher (that voucher rolled back, later ones not tried).
TJVPostingResult PostJVs(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& jvids,
                         const TPostingProgress& progress = {});

// Unposts the posted voucher JVID: locks "GLActual" (kLockGLActualQuestion),
// and in one transaction marks the voucher unposted, deletes its history
// rows (those with its JVID) or, when there are none (purged history),
// appends counter-rows without a JVID, and takes its lines back out of the
// totals. Raises "JV has already been unposted by another user." when it is
// not posted (nothing written), and the engine's errors (rolled back).
void UnpostJV(kestro::TKESTRODatabase& database, std::int32_t jvid);

}  // namespace qv7
