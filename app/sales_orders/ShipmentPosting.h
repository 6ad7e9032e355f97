// Shipment posting as a plain routine: every unposted shipment becomes one
// AR invoice made by a shipment (SOInvoice), numbered from "ARInvCtl" past
// the numbers already used, with the customer's present terms, currency and
// taxes; its shipped lines become invoice lines with the items' present tax
// letters (a fourth letter is left out of the buckets, its amount still in
// the total); the quantities go onto the order lines and onto the items'
// shipped-but-not-invoiced balance; an On Order order is completed unless a
// line stays on a back order both its customer and item allow; the
// shipment is marked posted with its invoice number. The order's record
// lock is the test that another workstation is editing it: its shipments
// wait for a later run. The whole run is one transaction over "Shipment",
// "ARInv", "ARInvDet", "ARInvCtl", "IBalance", "SOrder" and "SOrdDet":
// any failure takes all of it back. GUI thread only (also run without
// windows).
#pragma once

#include <cstdint>

#include "app/ledger/PostingRun.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kARInvCtlQuestion = "Unable to open AR Invoice Control table exclusively.";
inline constexpr const char* kLockShipmentsQuestion =
    "Unable to lock Shipments table... this table is being updated by another job.";
inline constexpr const char* kShipmentsSkippedMessage =
    "One or more shipments may not have been posted because the order(s) were being edited.";

// The unposted shipments.
int UnpostedShipmentCount(const kestro::TKESTRODatabase& database);

struct TShipmentPostingResult {
  int Posted = 0;
  int Skipped = 0;  // the order was being edited elsewhere
};

// Posts every unposted shipment in ShipmentID order: refuses while a
// shipment window "frmShipment" is open; opens "ARInvCtl" exclusively, then
// locks "Shipment" and "IBalance" (each with its Retry/Cancel question) and
// runs Progress.Started; then writes every shipment in the one transaction
// (Progress.Step after each, skipped ones too), committed with a flush at
// the end. A missing order or order line raises "Order to be updated not
// found" / "Order line to be updated not found", and any other error
// passes on, with the whole run rolled back. Flushes, unlocks and closes at
// the end whatever happened. SoFar, when given, holds the counts as they
// grow, so that the skipped ones are known also when an error stops the run.
TShipmentPostingResult PostShipments(kestro::TKESTRODatabase& database, const TPostingProgress& progress = {},
                                     TShipmentPostingResult* soFar = nullptr);

}  // namespace qv7
