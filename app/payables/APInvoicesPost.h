// AP invoice posting as a plain routine on the posting-run shape
// (app/ledger/PostingRun.h): each unposted invoice becomes posted, raises
// its vendor's balance ("VBalance") and gets one unposted journal voucher
// "AP"/"Inv" whose lines are its distribution (converted to the home
// currency at its currency's rate), the currency's payables control line
// and, when converting changed the amounts, the gain/loss line. Every
// invoice is checked before anything is written, and each is written in
// one transaction over "APInv", "VBalance", "JVCtl", "JV" and "JVDet": a
// failure rolls that invoice back unposted and stops the run, invoices
// finished before it staying posted. GUI thread only (also run without
// windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "platform/data/DateTime.h"

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

inline constexpr const char* kJVControlQuestion = "Unable to open JV Control table exclusively.";
inline constexpr const char* kLockInvoicesQuestion =
    "Unable to lock Invoices table... this table is being updated by another job.";
inline constexpr const char* kLockVBalanceQuestion =
    "Unable to lock Vendor Balance table... this table is being updated by another job.";

// The APInvoiceIDs of the unposted invoices, in the table's order.
std::vector<std::int32_t> UnpostedAPInvoices(const kestro::TKESTRODatabase& database);

struct TAPInvPostingResult {
  int Posted = 0;
  int Skipped = 0;  // posted meanwhile elsewhere, or deleted
};

// Posts the invoices IDs in their order, dating their vouchers Today:
// refuses while an entry window "frmAPInvoice" is open; opens "JVCtl"
// exclusively, then locks "APInv" and "VBalance" (each with its Retry/Cancel
// question); checks every invoice (refusing the run, nothing written, when
// one has no currency or a deleted one, when its currency has no payables
// account, or when it needs a gain/loss line its currency has no account
// for); runs Progress.Started; then writes each invoice in one transaction
// (Progress.Step after each). Flushes, unlocks and closes at the end
// whatever happened. Raises the refusals, a cancelled lock's error and the
// first error of an invoice (that invoice rolled back, later ones not tried).
TAPInvPostingResult PostAPInvoices(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                   plat::TDateTime today, const TPostingProgress& progress = {});

}  // namespace qv7
