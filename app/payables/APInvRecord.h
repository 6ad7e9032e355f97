// The AP invoice record's multi-table changes, as plain routines apart from
// the windows so that the list, the entry window, tests and a killed child
// process run the same code: invoice identifiers from "APInvCtl", the copy
// of an invoice's lines, the delete of an invoice with its lines and the
// restore of its lines that Cancel does, each in one transaction over every
// table it writes (a failure rolls all of it back and is raised). Also the
// amounts the entry window computes. GUI thread only (also run without
// windows).
#pragma once

#include <cstdint>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

// The entry window's caption, named by the conflict message of the posting.
inline constexpr const char* kAPInvoiceCaption = "AP Invoice";

// A new invoice's identifier: "APInvCtl"'s NextInvoiceID (an empty table
// counts as 0), which then rises by one; the table is held exclusively for
// the call. Raises the engine's error when another workstation holds it.
std::int32_t TakeAPInvoiceID(const kestro::TKESTRODatabase& database);

// What a copy made: the new identifier with the source's lines stored
// under it, and the header values the window gives its new invoice.
struct TAPInvCopy {
  std::int32_t APInvoiceID = 0;
  std::int32_t LastSeq = 0;  // 0 without lines
  std::int32_t VendorID = 0;
  std::string Description;
  plat::Currency InvoiceAmount;
  plat::Variant DiscPC;
};

// Takes a new identifier and copies every line of SourceID under it with
// the same Seq, accounts and amounts, in one transaction over "APInv",
// "APInvDet" and "APInvCtl". The invoice row itself is not stored: the
// window stores it on OK. Raises "Invoice not found" for a missing source
// and what the engine raises; then nothing is written.
TAPInvCopy CopyAPInvoiceLines(kestro::TKESTRODatabase& database, std::int32_t sourceID);

// Deletes the invoice with all its lines in one transaction over "APInv"
// and "APInvDet"; the row is locked by an edit before Posted is read. A
// posted invoice is refused with "Unable to delete invoice '" + number +
// "'...\rIt has already been posted" (nothing deleted); a missing one is
// left alone.
void DeleteAPInvoice(kestro::TKESTRODatabase& database, std::int32_t id);
// The list's delete: asks "Delete invoice '" + number + "'?" (OK and
// Cancel; anything but OK aborts silently), then DeleteAPInvoice.
void AskDeleteAPInvoice(kestro::TKESTRODatabase& database, std::int32_t id);

// Cancel's restore: the lines of invoice ID become Snapshot again (entries
// whose Seq is 0 left out), in one transaction over "APInv" and "APInvDet".
// Snapshot entries carry the invoice in their JVID member.
void RestoreAPInvLines(kestro::TKESTRODatabase& database, std::int32_t id, const TJVDetRecords& snapshot);

// The early-payment discount of Amount at Percent, rounded half away from
// zero to cents; null when Amount is 0 or Percent is not above 0.
plat::Variant DiscountAmountOf(plat::Currency amount, double percent);

// The store's mismatch text when Amount differs from the lines' Total
// (exact to four decimals); empty when they agree.
std::string MismatchMessage(plat::Currency amount, plat::Currency total);

}  // namespace qv7
