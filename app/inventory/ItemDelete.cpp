/*
 * Finds out why an item must stay by probing one table after another for rows that name it, and
 * deletes an item with the rows it owns. ItemInUse gets its tables through Rows, which opens each
 * at first need and keeps it in a member, so later checks reuse the open cursors. Refresh and the
 * destructor walk the same members and skip those still null. DeleteItem makes no check of its
 * own, so ItemInUse has to be asked first.
 */
#include "app/inventory/ItemDelete.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/RecordDialog.h"
#include "app/payables/VendorRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

// The text of Field in the row of Table whose KeyField holds Key; empty
// when there is none.
std::string ItemDeleteLookUp(kestro::TKESTROTable& table, const char* keyField, std::int32_t key, const char* field) {
  return table.Locate(keyField, plat::Variant(key), {}) ? table.FieldByName(field)->AsString() : std::string();
}

}  // namespace

TItemDeleteChecks::TItemDeleteChecks(const kestro::TKESTRODatabase& database) : database_(database) {}

TItemDeleteChecks::~TItemDeleteChecks() {
  for (auto* table : {history_.get(), invoiceLines_.get(), materials_.get(), orderLines_.get(), adjustmentLines_.get(),
                      counts_.get(), items_.get(), orders_.get(), mfgOrders_.get(), adjustments_.get()})
    if (table)
      table->Close();
}

// With an index the table returned is narrowed to the rows of id, so IsEmpty tells whether there
// are any. The first call opens it through RowsWith and later ones just move the range. Name and
// index count only at that first call, so a member must be used with the same pair throughout.
kestro::TKESTROTable& TItemDeleteChecks::Rows(std::unique_ptr<kestro::TKESTROTable>& table, const char* name,
                                              const char* index, std::int32_t id) {
  // Without an index: the whole table, for a look-up by its key.
  if (!*index) {
    if (!table) {
      table = LedgerTable(database_, std::string("tbl") + name, std::string(name) + ".DAT");
      table->SetReadOnly(true);
      table->Open();
    }
  } else if (!table) {
    table = RowsWith(database_, name, index, id);
  } else {
    table->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  }
  return *table;
}

// An early return leaves the later tables unopened, so a refused item costs little.
std::string TItemDeleteChecks::ItemInUse(std::int32_t itemID) {
  if (!Rows(history_, "IHist", "ItemID", itemID).IsEmpty())
    return "Inventory History data (posted transactions) exists for this item";
  if (!Rows(invoiceLines_, "ARInvDet", "ItemID", itemID).IsEmpty())
    return "Invoice(s) exist for this item";
  if (kestro::TKESTROTable& uses = Rows(materials_, "ItemMtl", "MaterialItemID", itemID); !uses.IsEmpty()) {
    kestro::TKESTROTable& items = Rows(items_, "Item", "", 0);
    // Names the first product found, though more may use the item.
    const std::int32_t product = uses.FieldByName("ItemID")->AsInteger();
    return "This item is specified as a material on '" + ItemDeleteLookUp(items, "ItemID", product, "ItemNo") + ": " +
           ItemDeleteLookUp(items, "ItemID", product, "ItemDescription") + "'.";
  }
  if (kestro::TKESTROTable& lines = Rows(orderLines_, "SOrdDet", "ItemID", itemID); !lines.IsEmpty())
    return "This item is on sales order '" +
           ItemDeleteLookUp(Rows(orders_, "SOrder", "", 0), "OrderID", lines.FieldByName("OrderID")->AsInteger(),
                            "OrderNo") +
           "'.";
  // Manufacturing orders have no index on the item they make.
  if (kestro::TKESTROTable& made = Rows(mfgOrders_, "MOrder", "", 0); made.Locate("ItemID", plat::Variant(itemID), {}))
    return "This item is on manufacturing order '" + made.FieldByName("MfgOrderNo")->AsString() + "'.";
  // Posting these later would write history and balances of a missing item.
  kestro::TKESTROTable& adjusted = Rows(adjustmentLines_, "IAdjDet", "ItemID", itemID);
  // A line does not tell whether it is posted; its header does. Posted adjustments and lines
  // without a header are passed over.
  for (adjusted.First(); !adjusted.Eof(); adjusted.Next()) {
    kestro::TKESTROTable& headers = Rows(adjustments_, "IAdjust", "", 0);
    if (headers.Locate("AdjustmentID", adjusted.FieldByName("AdjustmentID")->AsVariant(), {}) &&
        !headers.FieldByName("Posted")->AsBoolean())
      return "Unposted inventory adjustment(s) exist for this item";
  }
  if (!Rows(counts_, "ICount", "ItemID", itemID).IsEmpty())
    return "A physical count exists for this item";
  return {};
}

void TItemDeleteChecks::Refresh() {
  // The destructor holds the same list; a table added to the class belongs in both.
  for (auto* table : {history_.get(), invoiceLines_.get(), materials_.get(), orderLines_.get(), adjustmentLines_.get(),
                      counts_.get(), items_.get(), orders_.get(), mfgOrders_.get(), adjustments_.get()})
    if (table)
      table->Refresh();
}

void DeleteItem(kestro::TKESTRODatabase& database, std::int32_t itemID) {
  // Each pair is a table and an index that begins with ItemID, under which the item's rows lie
  // together.
  DeleteOwnedRows(database, itemID,
                  {{"ItemMtl", "ItemID;Seq"}, {"ItemRes", "ItemID;Seq"}, {"Price", "ItemID"}, {"Item", "ItemID"}});
}

}  // namespace qv7
