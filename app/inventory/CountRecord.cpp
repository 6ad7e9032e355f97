/*
 * Carries a physical count from its start to its adjustments. Starting writes one ICount row per
 * warehouse and stocked item with the system quantity of that moment. Once the physical quantities
 * are in, applying compares the two, writes the differences as unposted adjustments and removes
 * the rows; stock itself changes only when those adjustments are posted. Start and delete share
 * one scope filter, in which the warehouse is an index range and the item type is looked up
 * through the item table.
 */
#include "app/inventory/CountRecord.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

std::unique_ptr<kestro::TKESTROTable> OpenCountTable(const kestro::TKESTRODatabase& database, const char* component,
                                                     const char* file, const char* index) {
  auto table = LedgerTable(database, component, file);
  if (*index != '\0')
    table->SetIndexFieldNames(index);
  table->Open();
  return table;
}

// The count rows of a warehouse (0: every row), in ICountID order.
std::unique_ptr<kestro::TKESTROTable> OpenCountRows(const kestro::TKESTRODatabase& database,
                                                    std::int32_t warehouseID) {
  if (warehouseID == 0)
    return OpenCountTable(database, "tblICount", "ICount.DAT", "ICountID");
  // SetRange works on the index in use, so a single warehouse needs the WarehouseID index.
  auto rows = OpenCountTable(database, "tblICount", "ICount.DAT", "WarehouseID");
  rows->SetRange({plat::Variant(warehouseID)}, {plat::Variant(warehouseID)});
  return rows;
}

std::string NameOf(const kestro::TKESTRODatabase& database, const char* table, const char* keyField,
                   std::int32_t id, const char* nameField) {
  auto rows = OpenCountTable(database, "tblCountName", table, keyField);
  return rows->Locate(keyField, plat::Variant(id), {}) ? rows->FieldByName(nameField)->AsString() : std::string();
}

// The item types of the items, by ItemID.
std::map<std::int32_t, std::int32_t> ItemTypesOfItems(const kestro::TKESTRODatabase& database) {
  auto items = OpenCountTable(database, "tblCountItem", "Item.DAT", "ItemID");
  std::map<std::int32_t, std::int32_t> types;
  for (items->First(); !items->Eof(); items->Next())
    types[items->FieldByName("ItemID")->AsInteger()] = items->FieldByName("ItemTypeID")->AsInteger();
  return types;
}

// The warehouses in name order.
std::vector<std::int32_t> WarehousesByName(const kestro::TKESTRODatabase& database) {
  auto warehouses = OpenCountTable(database, "tblCountWarehse", "Warehse.DAT", "WarehouseName");
  std::vector<std::int32_t> ids;
  for (warehouses->First(); !warehouses->Eof(); warehouses->Next())
    ids.push_back(warehouses->FieldByName("WarehouseID")->AsInteger());
  return ids;
}

// Whether a row of the count in Scope exists: any row of the warehouse, or
// of an item of the type.
bool CountInScope(const kestro::TKESTRODatabase& database, TCountScope scope) {
  auto rows = OpenCountRows(database, scope.WarehouseID);
  if (scope.ItemTypeID == 0)
    return !rows->IsEmpty();
  const std::map<std::int32_t, std::int32_t> types = ItemTypesOfItems(database);
  for (rows->First(); !rows->Eof(); rows->Next()) {
    const auto type = types.find(rows->FieldByName("ItemID")->AsInteger());
    // A count row whose item is gone has no type here and so matches no item type.
    if (type != types.end() && type->second == scope.ItemTypeID)
      return true;
  }
  return false;
}

// Deletes the rows of Scope from Rows (opened on the scope's warehouse),
// counting each.
void DeleteCountRows(const kestro::TKESTRODatabase& database, kestro::TKESTROTable& rows, TCountScope scope,
                     int& deleted) {
  std::map<std::int32_t, std::int32_t> types;
  if (scope.ItemTypeID != 0)
    types = ItemTypesOfItems(database);
  rows.First();
  while (!rows.Eof()) {
    const auto type = types.find(rows.FieldByName("ItemID")->AsInteger());
    if (scope.ItemTypeID != 0 && (type == types.end() || type->second != scope.ItemTypeID)) {
      // Next is called only for a row that stays. Delete already brings the following row under
      // the cursor, so a Next after it would skip one.
      rows.Next();
      continue;
    }
    rows.Delete();
    ++deleted;
  }
}

}  // namespace

// An item without a physical quantity counts as 0: system 5 and no entry give -5, not 0.
double CountVariance(const plat::Variant& physical, double system) {
  return (physical.IsNullOrEmpty() ? 0.0 : physical.AsDouble()) - system;
}

// The bounds are exclusive, so a variance of exactly 0.00000001 shows, while the tiny remainder of
// a floating-point subtraction such as 0.3 - 0.1 - 0.2 does not.
bool ShowsAsVariance(double variance) { return !(variance > -0.00000001 && variance < 0.00000001); }

// Scales to thousandths, rounds and scales back: 12.3456 counted against 10 gives 2.3456, then
// 2345.6, 2346 and finally 2.346. A difference of 0.0004 rounds to 0 and makes no line. The last
// step returns a plain 0.0 for such a case, which ApplyVariances tests for.
double AppliedVariance(const plat::Variant& physical, double system) {
  const double v = static_cast<double>(RoundHalfAway(static_cast<long double>(CountVariance(physical, system)) * 1000)) /
                   1000;
  return v > 0.000000001 || v < -0.000000001 ? v : 0.0;
}

// The item type takes precedence in the wording: with both an item type and a warehouse in scope
// only the type is named, though CountInScope has tested both.
std::string StartCountWarning(const kestro::TKESTRODatabase& database, TCountScope scope) {
  const std::string tail = "...\rIt will be deleted and a new count started if you continue.";
  if (!CountInScope(database, scope))
    return {};
  if (scope.ItemTypeID != 0)
    return "Count already exists for item type '" +
           NameOf(database, "ItemType.DAT", "ItemTypeID", scope.ItemTypeID, "TypeName") + "'" + tail;
  if (scope.WarehouseID != 0)
    return "Count already exists for warehouse '" +
           NameOf(database, "Warehse.DAT", "WarehouseID", scope.WarehouseID, "WarehouseName") + "'" + tail;
  return "Count already exists" + tail;
}

// The lists of items and warehouses that decide the new rows are read before the transaction
// opens. Inside it the old rows go and the new ones are added, so a failure keeps the old count.
bool StartCount(kestro::TKESTRODatabase& database, TCountScope scope, plat::TDateTime today,
                const std::function<void()>& step) {
  auto rows = OpenCountRows(database, scope.WarehouseID);
  auto items = OpenCountTable(database, "tblCountItem", "Item.DAT", "ItemNo");
  auto types = OpenCountTable(database, "tblCountItemType", "ItemType.DAT", "ItemTypeID");
  auto balances = OpenCountTable(database, "tblCountIBalance", "IBalance.DAT", "ItemID;WarehouseID");
  std::set<std::int32_t> stockedTypes;
  for (types->First(); !types->Eof(); types->Next())
    if (types->FieldByName("Inventory")->AsBoolean())
      stockedTypes.insert(types->FieldByName("ItemTypeID")->AsInteger());
  // The items of the count, in number order: only stocked ones get rows.
  bool anyItem = false;
  // Items that exist but are not stocked set anyItem without entering this list: a type with only
  // such items still returns true, with no rows made.
  std::vector<std::int32_t> counted;
  for (items->First(); !items->Eof(); items->Next()) {
    const std::int32_t type = items->FieldByName("ItemTypeID")->AsInteger();
    if (scope.ItemTypeID != 0 && type != scope.ItemTypeID)
      continue;
    anyItem = true;
    if (stockedTypes.count(type) != 0)
      counted.push_back(items->FieldByName("ItemID")->AsInteger());
  }
  const std::vector<std::int32_t> warehouses =
      scope.WarehouseID != 0 ? std::vector<std::int32_t>{scope.WarehouseID} : WarehousesByName(database);

  kestro::TTransaction transaction(database, {"ICount"});
  int deleted = 0;
  DeleteCountRows(database, *rows, scope, deleted);
  if (!anyItem) {
    // Committed, not rolled back: the deletion of the old rows stands although there is nothing to
    // count.
    transaction.Commit();
    rows->FlushBuffers();
    return false;
  }
  rows->CancelRange();
  // Warehouses outside, items inside: 2 warehouses and 3 items give 6 rows and 6 calls of step, an
  // item without a balance row starting at 0.
  for (const std::int32_t warehouse : warehouses)
    for (const std::int32_t item : counted) {
      const bool held =
          balances->Locate("ItemID;WarehouseID", plat::Variant::Array({plat::Variant(item), plat::Variant(warehouse)}), {});
      rows->Append();
      rows->FieldByName("ItemID")->SetAsInteger(item);
      rows->FieldByName("WarehouseID")->SetAsInteger(warehouse);
      rows->FieldByName("CountDate")->SetAsVariant(plat::Variant::Date(std::trunc(today)));
      rows->FieldByName("SystemQtyOnHand")->SetAsFloat(held ? balances->FieldByName("QtyOnHand")->AsFloat() : 0.0);
      rows->Post();
      if (step)
        step();
    }
  transaction.Commit();
  rows->FlushBuffers();
  return true;
}

// Runs without a transaction of its own, so rows deleted before a failure are not put back here.
// The count is passed by reference so that the caller can still read it when the error passes
// through. The flush happens on both paths.
int DeleteCount(kestro::TKESTRODatabase& database, TCountScope scope, int& deleted) {
  deleted = 0;
  auto rows = OpenCountRows(database, scope.WarehouseID);
  try {
    DeleteCountRows(database, *rows, scope, deleted);
  } catch (...) {
    rows->FlushBuffers();
    throw;
  }
  rows->FlushBuffers();
  return deleted;
}

void CheckCountToApply(const kestro::TKESTRODatabase& database, std::int32_t warehouseID) {
  // Asked without regard to the warehouse first, so that an empty table gives the general message
  // and not the one naming a warehouse.
  if (OpenCountRows(database, 0)->IsEmpty())
    throw plat::Exception("No count exists...\rYou must start a count before you can apply the variances");
  if (warehouseID != 0 && OpenCountRows(database, warehouseID)->IsEmpty())
    throw plat::Exception("Count does not exist for warehouse '" +
                          NameOf(database, "Warehse.DAT", "WarehouseID", warehouseID, "WarehouseName") + "'");
}

// Holds ItemCtl for the whole run and takes numbers from it directly, since TakeAdjustmentID wants
// the same table exclusively for itself. Each warehouse is one document: number, header, lines and
// removal of the count rows stand or fall together, so the applied rows are gone once their
// adjustment exists.
std::vector<std::int32_t> ApplyVariances(kestro::TKESTRODatabase& database, std::int32_t warehouseID, TPeriod period,
                                         plat::TDateTime date, const TPostingProgress& progress) {
  TPostingRun run(database);
  run.Progress = progress;
  kestro::TKESTROTable& counter = run.OpenExclusive("tblItemCtl", "ItemCtl.DAT", kItemControlQuestion);
  run.LocksTaken();
  kestro::TKESTROTable& headers = run.Open("tblIAdjust", "IAdjust.DAT", "AdjustmentID");
  kestro::TKESTROTable& lines = run.Open("tblIAdjDet", "IAdjDet.DAT", "AdjustmentID;Seq");
  kestro::TKESTROTable& rows = run.Open("tblICount", "ICount.DAT", "WarehouseID");
  const std::vector<std::int32_t> warehouses =
      warehouseID != 0 ? std::vector<std::int32_t>{warehouseID} : WarehousesByName(database);
  std::vector<std::int32_t> written;
  for (const std::int32_t warehouse : warehouses) {
    rows.SetRange({plat::Variant(warehouse)}, {plat::Variant(warehouse)});
    run.Document({"ItemCtl", "IAdjust", "IAdjDet", "ICount"}, [&] {
      // The lines follow the order in which the count made its rows.
      std::vector<std::pair<std::int32_t, std::pair<std::int32_t, double>>> variances;
      for (rows.First(); !rows.Eof(); rows.Next()) {
        const double v =
            AppliedVariance(rows.FieldByName("PhysicalQtyOnHand")->AsVariant(), rows.FieldByName("SystemQtyOnHand")->AsFloat());
        if (v != 0.0)
          variances.push_back({rows.FieldByName("ICountID")->AsInteger(), {rows.FieldByName("ItemID")->AsInteger(), v}});
      }
      // The rows come by way of the WarehouseID index. Pairs compare by their first member, so
      // sorting puts them in ICountID order.
      std::sort(variances.begin(), variances.end());
      // Without a variance no number is used and no header written, but the count rows below are
      // still deleted.
      if (!variances.empty()) {
        if (counter.IsEmpty())
          counter.Append();
        else
          counter.Edit();
        plat::TField* next = counter.FieldByName("NextInvAdjustmentID");
        const std::int32_t id = next->AsInteger();
        next->SetAsInteger(id + 1);
        counter.Post();
        headers.Append();
        headers.FieldByName("AdjustmentID")->SetAsInteger(id);
        headers.FieldByName("GLYear")->SetAsInteger(period.Year);
        headers.FieldByName("GLPeriod")->SetAsInteger(period.Period);
        headers.FieldByName("AdjDate")->SetAsVariant(plat::Variant::Date(date));
        headers.FieldByName("AdjDescription")->SetAsString(kPhysicalCountDescription);
        headers.FieldByName("WarehouseID")->SetAsInteger(warehouse);
        headers.FieldByName("Posted")->SetAsBoolean(false);
        headers.Post();
        std::int32_t seq = 0;
        for (const auto& [countID, line] : variances) {
          lines.Append();
          lines.FieldByName("AdjustmentID")->SetAsInteger(id);
          lines.FieldByName("Seq")->SetAsInteger(++seq);
          lines.FieldByName("ItemID")->SetAsInteger(line.first);
          lines.FieldByName("Quantity")->SetAsFloat(line.second);
          lines.Post();
        }
        written.push_back(id);
      }
      // The warehouse's rows all go, including those without a variance; the range keeps other
      // warehouses' rows out.
      rows.First();
      while (!rows.IsEmpty())
        rows.Delete();
    });
  }
  run.Finish();
  return written;
}

}  // namespace qv7
