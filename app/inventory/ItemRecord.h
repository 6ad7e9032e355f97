// The item's rules apart from its windows: numbers for a new item taken from
// the one-row table ItemCtl, the bill-of-materials and resource lines as the
// item dialog snapshots and restores them, the Seq of a new line, the swap
// of two lines' Seq, and the copy of an item with its lines. Every change of
// several rows runs in one transaction. The dialogs call these; tests and
// killed child processes run them without windows. Any thread that owns the
// database's session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestro {
class TKESTRODatabase;
}
namespace plat {
class TDataSet;
}

namespace qv7 {

// How often a new item tries to take its numbers from ItemCtl before it
// gives up (another workstation holding the table each time).
inline constexpr int kItemNumberTries = 150;

struct TItemNumbers {
  std::string ItemNo;       // NextItemNo as decimal text (1001 when out of 1001..10,000,000)
  std::int32_t ItemID = 0;  // NextItemID (10000 when 0)
};

// Takes the next item number and identifier from ItemCtl, each try holding
// the table exclusively; a failed try is retried up to Tries times without
// delay. nullopt when every try failed: the item then has neither.
std::optional<TItemNumbers> TakeItemNumbers(const kestro::TKESTRODatabase& database, int tries = kItemNumberTries);

// One bill-of-materials line as Cancel restores it.
struct TItemMtlRecord {
  std::int32_t ItemID = 0;
  std::int32_t Seq = 0;
  std::int32_t MaterialItemID = 0;
  double UtopianQty = 0;
  std::optional<double> WastePC;  // empty counts as 0
  bool operator==(const TItemMtlRecord&) const = default;
};
using TItemMtlRecords = std::vector<TItemMtlRecord>;

// One resource line as Cancel restores it.
struct TItemResRecord {
  std::int32_t ItemID = 0;
  std::int32_t Seq = 0;
  std::int32_t ResourceID = 0;
  double Hours = 0;
  std::string Task;
  bool operator==(const TItemResRecord&) const = default;
};
using TItemResRecords = std::vector<TItemResRecord>;

// The stored lines of an item in Seq order.
TItemMtlRecords ReadItemMtl(const kestro::TKESTRODatabase& database, std::int32_t itemID);
TItemResRecords ReadItemRes(const kestro::TKESTRODatabase& database, std::int32_t itemID);

// Puts back an item's lines as they were: every ItemMtl line of the item is
// deleted and Materials inserted (when given), the same for ItemRes and
// Resources, all in one transaction over "ItemMtl" and "ItemRes": either
// every line is back or, on a failure (raised), none changed.
void RestoreItemLines(kestro::TKESTRODatabase& database, std::int32_t itemID,
                      const std::optional<TItemMtlRecords>& materials, const std::optional<TItemResRecords>& resources);

// The Seq a new line of the item takes when the dialog's counter is 0: the
// highest Seq of the item's lines in Table ("ItemMtl", "ItemRes") plus one,
// or 1 when it has none.
std::int32_t NextLineSeq(const kestro::TKESTRODatabase& database, const char* table, std::int32_t itemID);

// The copy the items list makes: a new item (numbers from ItemCtl) with
// every field of Source but ItemID and ItemNo, and Source's lines under the
// new ItemID with their Seq, in one transaction over "ItemCtl", "Item",
// "ItemMtl" and "ItemRes". Description is the copy's (the index wants it
// unique). Answers the new ItemID; raises and changes nothing on a failure
// or when every numbering try fails.
std::int32_t CopyItem(kestro::TKESTRODatabase& database, std::int32_t sourceID, const std::string& description);

// Swaps the Seq of line A and line B of Lines (a table on "ItemID;Seq"
// holding the item's lines), through Seq 0 as a free slot, and leaves it on
// the moved line (now B). Each store runs the table's own checks.
void SwapLineSeq(plat::TDataSet& lines, std::int32_t itemID, std::int32_t a, std::int32_t b);

}  // namespace qv7
