// AR payment posting as a plain routine on the posting-run shape
// (app/ledger/PostingRun.h): each unposted payment becomes posted, adds its
// lines' payments, discounts and write-offs to the invoices it pays (their
// Owing what is left), lowers its customer's balance ("CBalance") by the
// applied total and gets one unposted journal voucher "AR"/"Pmt"
// (receivables, bank, discount, write-off and exchange lines at their fixed
// Seq). Each payment is written in one transaction over "JVCtl", "JV",
// "JVDet", "ARPmt", "ARInv" and "CBalance": a failure, a line whose invoice
// is gone or a voucher that would not balance to the cent rolls that
// payment back unposted and stops the run, payments finished before it
// staying posted. GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <vector>

#include "app/ledger/PostingRun.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kLockPaymentsQuestion =
    "Unable to lock Payments table... this table is being updated by another job.";

// The PaymentIDs of the unposted payments whose customer exists, in the
// table's order.
std::vector<std::int32_t> UnpostedARPayments(const kestro::TKESTRODatabase& database);

struct TARPmtPostingResult {
  int Posted = 0;
  int Skipped = 0;  // posted or deleted meanwhile elsewhere
};

// Posts the payments IDs in their order: refuses while an entry window
// "frmARPayment" is open; opens "JVCtl" exclusively, then locks "ARPmt" and
// "CBalance" (each with its Retry/Cancel question) and runs
// Progress.Started; then re-reads each payment under the locks, skipping
// one posted or gone, and writes it in one transaction (Progress.Step after
// each). Flushes, unlocks and closes at the end whatever happened. Raises
// the refusal, a cancelled lock's error and the first error of a payment
// (that payment rolled back, later ones not tried): "Unable to post cheque
// '<number>'...\rInvoice <ARInvoiceID> of line <Seq> no longer exists" and
// "...\rIts journal voucher does not balance (out by <amount>)".
TARPmtPostingResult PostARPayments(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                   const TPostingProgress& progress = {});

}  // namespace qv7
