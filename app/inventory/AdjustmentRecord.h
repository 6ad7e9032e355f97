// The inventory adjustment's rules apart from its windows: its identifier
// from "ItemCtl", the number of its next line, the snapshot of its lines
// that Cancel puts back and the delete of an unposted adjustment with its
// lines. Every change of several rows runs in one transaction over the
// tables it writes: a failure rolls all of it back and is raised. The
// routines open table components of their own on Database's session and
// close them before they return. GUI thread only (also run without
// windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

// A new adjustment's AdjustmentID (NextInvAdjustmentID, never reset),
// taken with "ItemCtl" held exclusively for the call. Raises the engine's
// error when another workstation holds it.
std::int32_t TakeAdjustmentID(const kestro::TKESTRODatabase& database);

// The highest Seq of the adjustment's lines plus 1; 1 when it has none.
std::int32_t NextAdjustmentLineNo(const kestro::TKESTRODatabase& database, std::int32_t adjustmentID);

// One adjustment line as Cancel restores it.
struct TIAdjDetRecord {
  std::int32_t AdjustmentID = 0;
  std::int32_t Seq = 0;
  std::int32_t ItemID = 0;
  double Quantity = 0;
  bool operator==(const TIAdjDetRecord&) const = default;
};
using TIAdjDetRecords = std::vector<TIAdjDetRecord>;

// The stored lines of an adjustment in Seq order.
TIAdjDetRecords ReadAdjustmentLines(const kestro::TKESTRODatabase& database, std::int32_t adjustmentID);

// Cancel's restore: the adjustment's lines become Snapshot again (entries
// with Seq 0 left out), in one transaction over "IAdjDet".
void RestoreAdjustmentLines(kestro::TKESTRODatabase& database, std::int32_t adjustmentID,
                            const TIAdjDetRecords& snapshot);

// Deletes the unposted adjustment AdjustmentID with its lines in one
// transaction over "IAdjDet" and "IAdjust". Raises "Unable to delete
// adjustment '" + its description + "'...\rIt has already been posted" for
// a posted one, deleting nothing. An adjustment that is not there is left
// alone.
void DeleteAdjustment(kestro::TKESTRODatabase& database, std::int32_t adjustmentID);
// The list's delete: asks "Delete adjustment '" + description + "'?"
// (confirmation, OK and Cancel; anything but OK aborts silently), then
// DeleteAdjustment.
void AskDeleteAdjustment(kestro::TKESTRODatabase& database, std::int32_t adjustmentID);

}  // namespace qv7
