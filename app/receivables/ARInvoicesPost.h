// AR invoice posting as a plain routine on the posting-run shape
// (app/ledger/PostingRun.h): each printed, unposted invoice becomes posted
// with its currency's present rate frozen, raises its customer's balance
// ("CBalance") by its own amount, gets one unposted journal voucher
// "AR"/"Inv" (per line its sales line and, for a stocked item with both
// accounts and a cost, its cost-of-goods and inventory lines; then the two
// taxes, the receivables line and the exchange difference), its stocked
// lines their UnitCost, and each stocked line a sale in the inventory ledger
// (InventoryLedger.h). Each invoice is written in one transaction over
// "JVCtl", "JV", "JVDet", "ARInv", "ARInvDet", "CBalance", "IHist" and
// "IBalance": a failure, or a voucher that would not balance to the cent,
// rolls that invoice back unposted and stops the run, invoices finished
// before it staying posted. GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingRun.h"
#include "platform/data/DateTime.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kLockCBalanceQuestion =
    "Unable to lock Customer Balance table... this table is being updated by another job.";
inline constexpr const char* kLockIBalanceQuestion =
    "Unable to lock Item Balance table... this table is being updated by another job.";

// The ARInvoiceIDs of the printed, unposted invoices, in the table's order.
std::vector<std::int32_t> PrintedUnpostedARInvoices(const kestro::TKESTRODatabase& database);

struct TARInvPostingResult {
  int Posted = 0;
  int Skipped = 0;  // posted, unprinted or deleted meanwhile elsewhere
};

// Posts the invoices IDs in their order, dating their vouchers Today:
// refuses while an entry window "frmARInvoice" is open; opens "JVCtl"
// exclusively, then locks "ARInv", "CBalance" and "IBalance" (each with its
// Retry/Cancel question) and runs Progress.Started; then re-reads each
// invoice under the locks, skipping one no longer printed and unposted, and
// writes it in one transaction (Progress.Step after each). Flushes, unlocks
// and closes at the end whatever happened. Raises the refusal, a cancelled
// lock's error and the first error of an invoice (that invoice rolled back,
// later ones not tried); an unbalanced voucher raises "Unable to post
// invoice '...'...\rIts journal voucher does not balance (out by ...)".
TARInvPostingResult PostARInvoices(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                   plat::TDateTime today, const TPostingProgress& progress = {});

}  // namespace qv7
