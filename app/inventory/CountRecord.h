// The physical count apart from its windows: starting a count (a snapshot
// of the stocked items' quantities on hand into "ICount"), deleting one,
// and applying its variances as one unposted adjustment per warehouse. A
// start replaces the old rows and writes the new ones in one transaction
// over "ICount"; an apply writes each warehouse (its adjustment, the
// counter, the deletion of its count rows) in one transaction, so that a
// failure leaves that warehouse's count whole and unadjusted. The routines
// open table components of their own on Database's session and close them
// before they return. GUI thread only (also run without windows).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "platform/data/DateTime.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kItemControlQuestion = "Unable to open Item Control table exclusively.";
inline constexpr const char* kPhysicalCountDescription = "Physical Count";

// A count row's variance as the window shows it: Physical (Null read as 0)
// less System. Hidden by "Variances Only" when below 0.00000001 in absolute
// value.
double CountVariance(const plat::Variant& physical, double system);
bool ShowsAsVariance(double variance);
// The variance an apply writes: rounded to three decimals, halves away from
// zero; 0 when it is no adjustment line.
double AppliedVariance(const plat::Variant& physical, double system);

// What a start or delete covers: a warehouse and an item type, 0 for all.
struct TCountScope {
  std::int32_t WarehouseID = 0;
  std::int32_t ItemTypeID = 0;
};

// The question a start asks before it replaces an old count in Scope, or
// empty when none is in the way. Names come from "Warehse" and "ItemType".
std::string StartCountWarning(const kestro::TKESTRODatabase& database, TCountScope scope);

// Starts a count of Scope dated Today: deletes the old rows in scope and
// adds one row per stocked item (ItemNo order) for the warehouse, or for
// every warehouse in name order, with SystemQtyOnHand from "IBalance" (0
// without a row). Step runs after each item. All in one transaction over
// "ICount": a failure leaves the table as it was and is raised. False (the
// deletion kept) when no item of the type exists.
bool StartCount(kestro::TKESTRODatabase& database, TCountScope scope, plat::TDateTime today,
                const std::function<void()>& step = {});

// Deletes the count rows of Scope one by one, Deleted counting them (so
// that a failure part-way can still say how many went), and answers it.
int DeleteCount(kestro::TKESTRODatabase& database, TCountScope scope, int& deleted);

// The apply's checks before anything is written: "No count exists...",
// "Count does not exist for warehouse '" + name + "'".
void CheckCountToApply(const kestro::TKESTRODatabase& database, std::int32_t warehouseID);

// Applies the variances of WarehouseID's count (0: every warehouse in name
// order) as adjustments of Period dated Date, each warehouse in one
// transaction over "ItemCtl", "IAdjust", "IAdjDet" and "ICount". "ItemCtl"
// is held exclusively for the run (kItemControlQuestion, Retry and Cancel;
// Cancel raises). Progress.Started runs once it is held, Step after each
// warehouse. A failure rolls back its warehouse, ends the run (earlier
// warehouses stay applied) and is raised after the tables are flushed and
// closed. Answers the adjustments written, in order.
std::vector<std::int32_t> ApplyVariances(kestro::TKESTRODatabase& database, std::int32_t warehouseID, TPeriod period,
                                         plat::TDateTime date, const TPostingProgress& progress = {});

}  // namespace qv7
