/*
 * Holds the vendor rules as functions over a database, with two small classes for checks that are
 * repeated. Both classes work alike: the first call opens a table with a range on one identifier,
 * later calls move that range, and the destructor closes what was opened. VendorInUse and
 * CountRowsOf make such an object for a single call. Deletes prepare all their tables first and
 * then empty the ranges inside one transaction.
 */
#include "app/payables/VendorRecord.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/RecordDialog.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

constexpr const char* kHttp = "http://";

}  // namespace

std::optional<TVendorNumbers> TakeVendorNumbers(const kestro::TKESTRODatabase& database, int tries) {
  const std::optional<TMasterNumbers> numbers =
      TakeMasterNumbers(database, "VendCtl", "NextVendorNo", "NextVendorID", tries);
  if (!numbers)
    return std::nullopt;
  return TVendorNumbers{numbers->Number, numbers->ID};
}

TVendorChecks::TVendorChecks(const kestro::TKESTRODatabase& database) : database_(database) {}

TVendorChecks::~TVendorChecks() {
  for (auto* table : {invoices_.get(), orders_.get()})
    if (table)
      table->Close();
}

// Both ends of the range are the same identifier, so 10005 leaves just the rows of vendor 10005
// and an empty range means none. Nothing is re-read here; a caller that needs fresh rows calls
// Refresh first.
bool TVendorChecks::Holds(std::unique_ptr<kestro::TKESTROTable>& table, const char* name, std::int32_t vendorID) {
  if (!table)
    table = RowsWith(database_, name, "VendorID", vendorID);
  else
    table->SetRange({plat::Variant(vendorID)}, {plat::Variant(vendorID)});
  return !table->IsEmpty();
}

void TVendorChecks::OpenTables() {
  // No vendor has the identifier 0: the range stays empty until a check.
  Holds(invoices_, "APInv", 0);
  Holds(orders_, "POrder", 0);
}

std::string TVendorChecks::VendorInUse(std::int32_t vendorID) {
  if (Holds(invoices_, "APInv", vendorID))
    return "Invoice(s) exist for this vendor";
  // The order number comes from the row the table stands on after the range is set, so this read
  // must follow Holds directly.
  if (Holds(orders_, "POrder", vendorID))
    return "This vendor is on purchase order '" + orders_->FieldByName("PurchaseOrderNo")->AsString() + "'.";
  return {};
}

void TVendorChecks::Refresh() {
  for (auto* table : {invoices_.get(), orders_.get()})
    if (table)
      table->Refresh();
}

std::string VendorInUse(const kestro::TKESTRODatabase& database, std::int32_t vendorID) {
  return TVendorChecks(database).VendorInUse(vendorID);
}

void DeleteOwnedRows(kestro::TKESTRODatabase& database, std::int32_t id, std::initializer_list<TOwnedRows> tables) {
  std::vector<std::unique_ptr<kestro::TKESTROTable>> opened;
  std::vector<std::string> names;
  for (const TOwnedRows& rows : tables) {
    // "VContact" becomes the table name "tblVContact" on the file "VContact.DAT".
    auto table = LedgerTable(database, std::string("tbl") + rows.Table, std::string(rows.Table) + ".DAT");
    // The range below applies to the leading field of this index: with "VendorID;ContactID" one
    // value covers every contact of the vendor.
    table->SetIndexFieldNames(rows.IndexFields);
    table->Open();
    table->SetRange({plat::Variant(id)}, {plat::Variant(id)});
    opened.push_back(std::move(table));
    names.emplace_back(rows.Table);
  }
  // Starts after every table is open with its range set, so a failure to open one happens before
  // anything is deleted.
  kestro::TTransaction transaction(database, names);
  for (auto& table : opened) {
    // Picks up rows that others added or removed between the opening above and the start of the
    // transaction.
    table->Refresh();
    DeleteRows(*table);
  }
  transaction.Commit();
}

// Does not look for invoices or purchase orders itself; the caller has to ask VendorInUse before.
// The Vendor row goes last, after the rows that name it.
void DeleteVendor(kestro::TKESTRODatabase& database, std::int32_t vendorID) {
  DeleteOwnedRows(database, vendorID,
                  {{"VBalance", "VendorID"}, {"VContact", "VendorID;ContactID"}, {"VendItem", "VendorID"},
                   {"Vendor", "VendorID"}});
}

TRowCounter::TRowCounter(const kestro::TKESTRODatabase& database, std::string table, std::string field)
    : database_(database), table_(std::move(table)), field_(std::move(field)) {}

TRowCounter::~TRowCounter() {
  if (rows_)
    rows_->Close();
}

int TRowCounter::Count(std::int32_t id) {
  // A range on the field's own index reads the owner's rows only; a
  // COUNT(*) with a WHERE reads the whole table.
  if (!rows_) {
    rows_ = RowsWith(database_, table_, field_, id);
  } else {
    // A table opened just now is current, but one kept from an earlier count may miss invoices
    // entered since.
    rows_->Refresh();
    rows_->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  }
  return rows_->GetExactRecordCount();
}

int CountRowsOf(const kestro::TKESTRODatabase& database, const std::string& table, const std::string& field,
                std::int32_t id) {
  return TRowCounter(database, table, field).Count(id);
}

int VendorInvoiceCount(const kestro::TKESTRODatabase& database, std::int32_t vendorID) {
  return CountRowsOf(database, "APInv", "VendorID", vendorID);
}

void GuardCurrencyChange(const plat::TDataSet& row, const plat::TField& field, const plat::Variant& before,
                         const std::function<int()>& invoices) {
  if (row.State() != plat::dsEdit)
    return;
  // With 1 before, a field still at 1 returns without counting, while 2 or null goes on to the
  // count. Passing the count as a function spares the table read when nothing changed.
  if (!field.IsNull() && field.AsVariant() == before)
    return;
  if (invoices() > 0)
    throw plat::Exception("Currency cannot be changed... \rInvoice(s) already exist");
}

std::string WebPageToStore(const std::string& typed) {
  // The search is tied to position 0, so the prefix is cut only at the very start and only in
  // lower case; a text that is just the prefix becomes empty.
  const std::string prefix = kHttp;
  return typed.rfind(prefix, 0) == 0 ? typed.substr(prefix.size()) : typed;
}

std::string WebPageAddress(const std::string& stored) { return kHttp + stored; }

bool LocateLookUpVendor(std::int32_t vendorID) {
  if (!dmLookUps)
    return false;
  if (!dmLookUps->tblVendor->Active())
    dmLookUps->tblVendor->Open();
  return dmLookUps->tblVendor->Locate("VendorID", plat::Variant(vendorID), {});
}

}  // namespace qv7
