// A manufacturing order's rules apart from its window: the numbers of a new
// order taken from ItemCtl, the material and resource lines computed from
// an item's bill of materials and resource list, the lines as the window
// copies them and puts them back, and the Seq of a new line. Replacing an
// order's lines (an explosion or Cancel's restore) runs in one transaction
// over "MOrdMtl" and "MOrdRes", so an order never keeps half its lines. The
// window calls these; tests and killed child processes run them without
// windows. Any thread that owns the database's session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/inventory/ItemRecord.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}

namespace qv7 {

struct TMfgOrderNumbers {
  std::int32_t OrderID = 0;  // NextMfgOrderID (1 when 0)
  std::string MfgOrderNo;    // NextMfgOrderNo as decimal text (10001 when out of 10001..10,000,000)
};

// Takes the next order identifier and number from ItemCtl held exclusively,
// once: a workstation holding the table makes it raise the engine's error
// at once and nothing is taken. A number taken is never given back.
TMfgOrderNumbers TakeMfgOrderNumbers(const kestro::TKESTRODatabase& database);

// One material line as the window copies and restores it.
struct TMOrdMtlRecord {
  std::int32_t OrderID = 0;
  std::int32_t Seq = 0;
  std::int32_t MaterialItemID = 0;
  double QtyOrdered = 0;
  std::optional<double> WastePC;  // empty stays empty
  bool operator==(const TMOrdMtlRecord&) const = default;
};
using TMOrdMtlRecords = std::vector<TMOrdMtlRecord>;

// One resource line as the window copies and restores it.
struct TMOrdResRecord {
  std::int32_t OrderID = 0;
  std::int32_t Seq = 0;
  std::int32_t ResourceID = 0;
  double HoursOrdered = 0;
  std::string Task;
  bool operator==(const TMOrdResRecord&) const = default;
};
using TMOrdResRecords = std::vector<TMOrdResRecord>;

// Value rounded to Decimals places by the platform's round-to-nearest, a
// tie going to the even neighbour (not the main window's half-away).
double RoundHalfEven(double value, int decimals);

// What an item's bill makes of an order's quantity.
struct TBatchRule {
  bool MtlResPerBatch = false;     // the bill is per batch of...
  double QtyProducedPerBatch = 0;  // ...this many units (0: every quantity 0)
};

// The lines an explosion writes for an order of Quantity: for each bill
// line in order a material line Seq 1, 2, ... with Quantity x UtopianQty
// (per batch divided by QtyProducedPerBatch) to 3 decimals and the bill's
// waste copied unchecked; for each resource line Quantity x Hours the same
// way to 2 decimals, its task copied. No lines when Quantity is 0 or there
// is no item (ItemID 0).
struct TOrderLines {
  TMOrdMtlRecords Materials;
  TMOrdResRecords Resources;
};
TOrderLines ExplodedLines(std::int32_t orderID, std::int32_t itemID, double quantity, TBatchRule rule,
                          const TItemMtlRecords& bill, const TItemResRecords& resources);

// The stored lines of an order in Seq order.
TMOrdMtlRecords ReadOrderMtl(const kestro::TKESTRODatabase& database, std::int32_t orderID);
TMOrdResRecords ReadOrderRes(const kestro::TKESTRODatabase& database, std::int32_t orderID);

// MOrdMtl and MOrdRes opened once by OrderID;Seq and held by whoever writes
// an order's lines again and again (the order window for its life), so an
// explosion or a restore does not open and close both tables each time.
// Each use refreshes the table it reads first and leaves it in browse mode,
// also after a failure. Owned by the caller; one thread at a time.
class TOrderLineTables {
public:
  // Opens both tables of Database (raises the engine's error when it cannot).
  explicit TOrderLineTables(const kestro::TKESTRODatabase& database);
  ~TOrderLineTables();
  TOrderLineTables(const TOrderLineTables&) = delete;
  TOrderLineTables& operator=(const TOrderLineTables&) = delete;

  kestro::TKESTROTable& Materials() { return *materials_; }
  kestro::TKESTROTable& Resources() { return *resources_; }

private:
  std::unique_ptr<kestro::TKESTROTable> materials_, resources_;
};

// The stored lines of an order in Seq order, read through held tables.
TMOrdMtlRecords ReadOrderMtl(TOrderLineTables& tables, std::int32_t orderID);
TMOrdResRecords ReadOrderRes(TOrderLineTables& tables, std::int32_t orderID);

// Replaces an order's lines: every MOrdMtl line of the order is deleted and
// Materials appended (when given), the same for MOrdRes and Resources, in
// one transaction: either every line is as given or, on a failure (raised),
// none changed. The explosion and Cancel's restore both end here: through
// tables of its own, or through the held Tables.
void ReplaceOrderLines(kestro::TKESTRODatabase& database, std::int32_t orderID,
                       const std::optional<TMOrdMtlRecords>& materials,
                       const std::optional<TMOrdResRecords>& resources);
void ReplaceOrderLines(kestro::TKESTRODatabase& database, TOrderLineTables& tables, std::int32_t orderID,
                       const std::optional<TMOrdMtlRecords>& materials,
                       const std::optional<TMOrdResRecords>& resources);

// The bill an explosion reads: the item's batch rule from Items (refreshed
// once when the item is not found) and its lines from ItemMtl and ItemRes
// by a range on the item, cancelled again after; tables the caller holds
// (the lookups' in the order window), refreshed first when RefreshLines.
struct TExplosionBill {
  TBatchRule Rule;
  TItemMtlRecords Materials;
  TItemResRecords Resources;
};
TExplosionBill ReadExplosionBill(kestro::TKESTROTable& items, kestro::TKESTROTable& itemMtl,
                                 kestro::TKESTROTable& itemRes, std::int32_t itemID, bool refreshLines);

// The item's bill read from the company's ItemMtl and ItemRes with its
// batch rule from Item, then exploded and written as ReplaceOrderLines does:
// through tables of its own, or read through the three given (and written
// through the held order line tables when given).
void ExplodeBillOfMaterials(kestro::TKESTRODatabase& database, std::int32_t orderID, std::int32_t itemID,
                            double quantity);
void ExplodeBillOfMaterials(kestro::TKESTRODatabase& database, kestro::TKESTROTable& items,
                            kestro::TKESTROTable& itemMtl, kestro::TKESTROTable& itemRes, std::int32_t orderID,
                            std::int32_t itemID, double quantity);
void ExplodeBillOfMaterials(kestro::TKESTRODatabase& database, kestro::TKESTROTable& items,
                            kestro::TKESTROTable& itemMtl, kestro::TKESTROTable& itemRes, TOrderLineTables& lines,
                            std::int32_t orderID, std::int32_t itemID, double quantity);

// The Seq a new line takes when the window's counter is 0: max(Seq) of the
// order's lines in Table ("MOrdMtl", "MOrdRes") plus one, 1 when none.
std::int32_t NextOrderLineSeq(const kestro::TKESTRODatabase& database, const char* table, std::int32_t orderID);

// Deletes order OrderID with its lines in one transaction over "MOrder",
// "MOrdMtl" and "MOrdRes". AskFirst (the list's delete) asks "Delete order
// '" + number + "'?" first (OK and Cancel; anything but OK aborts
// silently). The order's record is locked by an edit (held elsewhere: the
// engine's error) and read afresh; one with receipts counted raises
// "Unable to delete order '" + number + "'...\rReceipt(s) exist for this
// order". Either way nothing is deleted. A missing order is left.
void DeleteMfgOrder(kestro::TKESTRODatabase& database, std::int32_t orderID, bool askFirst = false);

// The status texts of codes 1..4; empty for any other code.
std::string OrderStatusText(int status);

}  // namespace qv7
