// The import run and the table copy. A copy is planned once per table from
// the old table's field definitions (which old layout it is, which field
// goes where, what each row gets besides) and then runs row by row: field
// pairs resolved once, lookups remembered per key, constants set per row.
#include "app/sample_import/ImportRun.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "app/shell/schema/CompanySchema.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/CleanUp.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/Variant.h"

namespace qv7 {

namespace {

// The same 75 tables as in kCopyOrder. Among the ledger tables details go before the rows they
// belong to, such as JVDet before JV before JVCtl.
constexpr const char* kEmptyOrder[] = {
    "JVDet.DAT",    "JV.DAT",       "JVCtl.DAT",    "APInvChq.DAT", "APInvDet.DAT", "APInv.DAT",    "APInvCtl.DAT",
    "APCheq.DAT",   "APChqCtl.DAT", "ARInvPmt.DAT", "ARInvDet.DAT", "ARInv.DAT",    "ARInvCtl.DAT", "ARPmt.DAT",
    "ARPmtCtl.DAT", "VBalance.DAT", "VContact.DAT", "Vendor.DAT",   "VendCtl.DAT",  "CBalance.DAT", "CContact.DAT",
    "Shipto.DAT",   "Customer.DAT", "CustCtl.DAT",  "Salesman.DAT", "CusType.DAT",  "Bank.DAT",     "Company.DAT",
    "Currency.DAT", "Item.DAT",     "ItemCtl.DAT",  "ItemType.DAT", "Tax.DAT",      "GLActual.DAT", "GLBudget.DAT",
    "GLHist.DAT",   "GLAccnt.DAT",  "GLAcSub1.DAT", "GLAcSub2.DAT", "GLAcSub3.DAT", "FStmtLAc.DAT", "FStmtLTo.DAT",
    "FStmtLin.DAT", "FStmt.DAT",    "FStmtCtl.DAT", "Users.DAT",    "Warehse.DAT",  "IBalance.DAT", "ICount.DAT",
    "IHist.DAT",    "IReceipt.DAT", "IRecDet.DAT",  "IAdjust.DAT",  "IAdjDet.DAT",  "Shipment.DAT", "ShipDet.DAT",
    "SOrder.DAT",   "SOrdDet.DAT",  "Carrier.DAT",  "POrder.DAT",   "POrdDet.DAT",  "VendItem.DAT", "Logo.DAT",
    "ItemMtl.DAT",  "ItemRes.DAT",  "Resource.DAT", "MOrder.DAT",   "MOrdMtl.DAT",  "MOrdRes.DAT",  "MReceipt.DAT",
    "MRecMtl.DAT",  "MRecRes.DAT",  "PriceLst.DAT", "Price.DAT",    "VendType.DAT",
};

// Conversions look keys up in company tables that are already filled, so the order matters:
// GLAccnt before every table that gets a GLAccountID from an account number, Item before ARInvDet,
// Customer before ARInv, Vendor before APInv. Moving one of these later would leave the links of
// the dependent rows empty.
constexpr const char* kCopyOrder[] = {
    "FStmtCtl.DAT", "FStmt.DAT",    "FStmtLin.DAT", "FStmtLTo.DAT", "FStmtLAc.DAT", "GLAccnt.DAT",  "GLAcSub1.DAT",
    "GLAcSub2.DAT", "GLAcSub3.DAT", "GLHist.DAT",   "GLBudget.DAT", "GLActual.DAT", "Tax.DAT",      "ItemCtl.DAT",
    "ItemType.DAT", "Item.DAT",     "Currency.DAT", "Company.DAT",  "Bank.DAT",     "CusType.DAT",  "Salesman.DAT",
    "CustCtl.DAT",  "Customer.DAT", "Shipto.DAT",   "CContact.DAT", "CBalance.DAT", "VendCtl.DAT",  "Vendor.DAT",
    "VContact.DAT", "VBalance.DAT", "ARPmtCtl.DAT", "ARPmt.DAT",    "ARInvCtl.DAT", "ARInv.DAT",    "ARInvDet.DAT",
    "ARInvPmt.DAT", "APChqCtl.DAT", "APCheq.DAT",   "APInvCtl.DAT", "APInv.DAT",    "APInvDet.DAT", "APInvChq.DAT",
    "JVCtl.DAT",    "JV.DAT",       "JVDet.DAT",    "Users.DAT",    "Warehse.DAT",  "IBalance.DAT", "ICount.DAT",
    "IHist.DAT",    "IReceipt.DAT", "IRecDet.DAT",  "IAdjust.DAT",  "IAdjDet.DAT",  "Shipment.DAT", "ShipDet.DAT",
    "SOrder.DAT",   "SOrdDet.DAT",  "Carrier.DAT",  "POrder.DAT",   "POrdDet.DAT",  "VendItem.DAT", "Logo.DAT",
    "ItemMtl.DAT",  "ItemRes.DAT",  "Resource.DAT", "MOrder.DAT",   "MOrdMtl.DAT",  "MOrdRes.DAT",  "MReceipt.DAT",
    "MRecMtl.DAT",  "MRecRes.DAT",  "PriceLst.DAT", "Price.DAT",    "VendType.DAT",
};

// Each of these endings starts with "\r", which puts it on a line of its own below the warning.
constexpr const char* kLedgerOrOffice = "\rIgnore this message if importing from QV7 Ledger or QV7 Office.";
constexpr const char* kBefore10b =
    "\rIgnore this message if importing from QV7 Ledger or QV7 Office, or QV7 Works prior to v1.0b";
constexpr const char* kBefore20 =
    "\rIgnore this message if importing from a QV7 Ledger or QV7 Office version prior to v2.0";
constexpr const char* kNoManufacturing =
    "\rIgnore this message if importing from QV7 Ledger, QV7 Office, or QV7 Works without Manufacturing.";
constexpr const char* kBefore300 = "\rIgnore this message if importing from a version prior to v3.00";
constexpr const char* kBefore306 =
    "\rIgnore this message if importing from QV7 Ledger or QV7 Office, or QV7 Works prior to v3.06";

// Table must be spelt exactly as in kCopyOrder, since ImportWarning compares it with ==; What is
// the name shown to the user, and Ignore is appended without a separator.
struct TWarning {
  const char* Table;
  const char* What;
  const char* Ignore;
};

const TWarning kWarnings[] = {
    {"ShipDet.DAT", "Shipment Detail", kLedgerOrOffice},
    {"Shipment.DAT", "Shipment", kLedgerOrOffice},
    {"SOrdDet.DAT", "Sales Order Detail", kLedgerOrOffice},
    {"SOrder.DAT", "Sales Order", kLedgerOrOffice},
    {"Carrier.DAT", "Carrier", kLedgerOrOffice},
    {"POrdDet.DAT", "Purchase Order Detail", kBefore10b},
    {"POrder.DAT", "Purchase Order", kBefore10b},
    {"Users.DAT", "Security",
     "\rIgnore this message if importing from a QV7 Ledger or QV7 Office version prior to v1.6g"},
    {"ItemType.DAT", "Item Type",
     "\rIgnore this message if importing from a QV7 Ledger or QV7 Office version prior to v1.7"},
    {"Warehse.DAT", "Warehouse", kBefore20},
    {"IBalance.DAT", "Item Balance", kBefore20},
    {"ICount.DAT", "Physical Count",
     "\rIgnore this message if importing from QV7 Ledger or QV7 Office, or QV7 Works prior to v1.0e"},
    {"IHist.DAT", "Inventory History", kBefore20},
    {"IReceipt.DAT", "Inventory Receipts", kBefore20},
    {"IRecDet.DAT", "Inventory Receipt Detail", kBefore20},
    {"IAdjust.DAT", "Inventory Adjustments", kBefore20},
    {"IAdjDet.DAT", "Inventory Adjustment Detail", kBefore20},
    {"Logo.DAT", "Logo", "\rIgnore this message if importing from a version prior to v1.10"},
    {"VendItem.DAT", "Vendor Item",
     "\rIgnore this message if importing from QV7 Ledger or QV7 Office, or QV7 Works prior to v2.55"},
    {"ItemMtl.DAT", "Item Material", kNoManufacturing},
    {"ItemRes.DAT", "Item Resource", kNoManufacturing},
    {"Resource.DAT", "Resource", kNoManufacturing},
    {"MOrder.DAT", "Mfg Order", kNoManufacturing},
    {"MOrdMtl.DAT", "Mfg Order Material", kNoManufacturing},
    {"MOrdRes.DAT", "Mfg Order Resource", kNoManufacturing},
    {"MReceipt.DAT", "Mfg Receipt", kNoManufacturing},
    {"MRecMtl.DAT", "Mfg Receipt Material", kNoManufacturing},
    {"MRecRes.DAT", "Mfg Receipt Resource", kNoManufacturing},
    {"GLAcSub1.DAT", "GL subaccount 1", kBefore300},
    {"GLAcSub2.DAT", "GL subaccount 2", kBefore300},
    {"GLAcSub3.DAT", "GL subaccount 3", kBefore300},
    {"VendType.DAT", "Vendor Type", "\rIgnore this message if importing from a version prior to v3.17"},
    {"Shipto.DAT", "Ship-to",
     "\rIgnore this message if importing from QV7 Ledger or QV7 Office, or QV7 Works prior to v2007.4"},
    {"PriceLst.DAT", "Price List", kBefore306},
    {"Price.DAT", "Price", kBefore306},
};

bool SameText(const std::string& a, const std::string& b) { return plat::CompareText1252(a, b, true) == 0; }

// The table's name without ".DAT".
std::string TableOf(const std::string& tableFile) {
  // "GLAcSub1.DAT" gives "GLAcSub1"; a name without a dot is returned whole.
  const std::size_t dot = tableFile.rfind('.');
  return dot == std::string::npos ? tableFile : tableFile.substr(0, dot);
}

// Joined to a prefix to name the subaccount fields beside an account field: "" gives
// "SubAccount1ID", "WriteOff" gives "WriteOffSubAccount1ID".
const char* const kSubs[] = {"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"};

}  // namespace

std::span<const char* const> ImportEmptyOrder() { return kEmptyOrder; }
std::span<const char* const> ImportCopyOrder() { return kCopyOrder; }

// "Carrier.DAT" gives "Carrier data could not be imported..." with its ending; a table without an
// entry, such as "Tax.DAT", is named by its file and gets no advice to ignore the message.
std::string ImportWarning(const std::string& tableFile) {
  for (const TWarning& warning : kWarnings)
    if (tableFile == warning.Table)
      return std::string(warning.What) + " data could not be imported..." + warning.Ignore;
  return tableFile + " data could not be imported.";
}

// A search of an open shared table of the company for the first row whose
// key field equals a value exactly; results remembered per value.
struct TImportLookup {
  std::unique_ptr<kestro::TKESTROTable> Table;
  std::string Key, Result;
  // Keyed by the text of the old value. Misses are kept as well, so an account number used by
  // thousands of rows costs one search whether it exists or not. Entries cannot go stale, because
  // the searched table was filled earlier in the run and is not written during this copy.
  std::unordered_map<std::string, plat::Variant> Found;

  plat::Variant Find(const plat::TField& oldField) {
    // An old row without a key gets a null link and never reaches the search.
    if (oldField.IsNull())
      return plat::Variant::Null();
    const plat::Variant value = oldField.AsVariant();
    const std::string text = oldField.AsString();
    const auto known = Found.find(text);
    if (known != Found.end())
      return known->second;
    plat::Variant result = Table->Lookup(Key, value, Result);
    // No match is turned into Null, so the new row is still written, with its link left empty.
    if (result.IsEmpty())
      result = plat::Variant::Null();
    Found.emplace(text, result);
    return result;
  }
};


// One table's copy as planned: the field pairs, what each row gets besides
// and what follows each posted row. Lookup and extra tables live as long
// as the copy.
struct TImportCopy {
  std::string Table;  // "Item"
  // Cur and Old are the run's two table components, pointed at this table by ImportTable; the
  // field pointers below belong to them and hold only while both stay open.
  kestro::TKESTROTable& Cur;
  kestro::TKESTROTable& Old;
  std::vector<std::pair<plat::TField*, plat::TField*>> Fields;  // new <- old
  // Run in the order added, after the field pairs and before the post, so a later entry for the
  // same field wins over an earlier one and over the copied value.
  std::vector<std::function<void()>> Fill;
  // Run after the post, while the new row is still the current one; this is where rows for other
  // tables are derived.
  std::vector<std::function<void()>> Posted;
  // Held through pointers, so that the references kept by the closures stay good when either
  // vector grows.
  std::vector<std::unique_ptr<kestro::TKESTROTable>> Tables;
  std::vector<std::unique_ptr<TImportLookup>> Lookups;

  // The test for an old layout: conversions are chosen by which fields the old table has, not by a
  // version number.
  bool Has(const std::string& oldField) const { return Old.FindField(oldField) != nullptr; }
  plat::TField* New(const std::string& name) const { return Cur.FieldByName(name); }
};

namespace {

using TCopy = TImportCopy;
using TLookup = TImportLookup;

// Every field of the old table the new one also has, but the old
// auto-increment fields and the fields named.
void ByOldFields(TCopy& copy, std::initializer_list<const char*> except = {}) {
  // Driven by the old table, so a field the new layout has dropped is passed over, and a new field
  // the old one lacks is simply not set. Neither case is an error, which makes this the copy for
  // layouts that need no strict check.
  for (int i = 0; i < copy.Old.Fields().Count(); ++i) {
    plat::TField* old = copy.Old.Fields()[i];
    if (old->DataType() == plat::ftAutoInc)
      continue;
    if (std::any_of(except.begin(), except.end(), [&](const char* name) { return SameText(name, old->FieldName()); }))
      continue;
    if (plat::TField* field = copy.Cur.FindField(old->FieldName()))
      copy.Fields.emplace_back(field, old);
  }
}

bool Named(const std::vector<std::string>& named, const std::string& name) {
  return std::any_of(named.begin(), named.end(), [&](const std::string& n) { return SameText(n, name); });
}

// Every field of the new table not named; with Checked the old table may
// lack one (it stays empty), without it that stops the copy with the
// dataset's field-not-found error.
void ByNewFields(TCopy& copy, const std::vector<std::string>& named, bool checked) {
  for (int i = 0; i < copy.Cur.Fields().Count(); ++i) {
    plat::TField* field = copy.Cur.Fields()[i];
    if (Named(named, field->FieldName()))
      continue;
    // The strict form fails while the copy is still being planned, before a row is written. A
    // conversion must therefore name each new field its old layout lacks, and then fill it or
    // leave it empty.
    plat::TField* old = checked ? copy.Old.FindField(field->FieldName()) : copy.Old.FieldByName(field->FieldName());
    if (old)
      copy.Fields.emplace_back(field, old);
  }
}

void Set(TCopy& copy, const std::string& name, const plat::Variant& value) {
  // Resolving the field now saves a search by name per row and lets an unknown name fail before
  // the first row.
  plat::TField* field = copy.New(name);
  copy.Fill.push_back([field, value] { field->SetAsVariant(value); });
}

// As Set, but the value is worked out anew for each row, from the old table's current record or a
// running counter.
void SetFrom(TCopy& copy, const std::string& name, std::function<plat::Variant()> value) {
  plat::TField* field = copy.New(name);
  copy.Fill.push_back([field, value = std::move(value)] { field->SetAsVariant(value()); });
}

TLookup& LookupOn(TCopy& copy, const std::string& sessionName, const std::string& databaseName,
                  const std::string& table, const std::string& key, const std::string& result) {
  auto lookup = std::make_unique<TLookup>();
  lookup->Table = std::make_unique<kestro::TKESTROTable>();
  lookup->Table->SetSessionName(sessionName);
  lookup->Table->SetDatabaseName(databaseName);
  lookup->Table->SetTableName(table + ".DAT");
  lookup->Table->Open();
  lookup->Key = key;
  lookup->Result = result;
  copy.Lookups.push_back(std::move(lookup));
  // The reference stays valid for the whole copy, because the vector holds the lookup by pointer.
  // Each call opens a table of its own with its own memory of results, so the Currency conversion,
  // with six accounts, opens GLAccnt six times.
  return *copy.Lookups.back();
}

// Rows are committed a batch at a time: a post outside a transaction is a
// commit of its own, which cost nearly all of a large copy. A failure rolls
// back the open batch only; the run then stops with the company marked as
// not imported, so no half batch can pass for a finished import.
void CopyRows(TCopy& copy) {
  // A transaction names the tables it writes: for old customers with ship-to fields these are
  // "Customer" and "Shipto", so a customer and the ship-to row derived from it are committed
  // together.
  std::vector<std::string> written = {copy.Table};
  for (const auto& table : copy.Tables)
    written.push_back(TableOf(table->TableName()));
  std::unique_ptr<kestro::TTransaction> batch;
  int rows = 0;
  for (copy.Old.First(); !copy.Old.Eof(); copy.Old.Next()) {
    // Started only when a row is there to write, so an empty old table opens no transaction.
    if (!batch)
      batch = std::make_unique<kestro::TTransaction>(*copy.Cur.Database(), written);
    copy.Cur.Append();
    // Null old values are skipped, which leaves the field as Append made it.
    for (const auto& [field, old] : copy.Fields)
      if (!old->IsNull())
        field->SetAsVariant(old->AsVariant());
    for (const auto& fill : copy.Fill)
      fill();
    copy.Cur.Post();
    // Must follow the post: these closures add rows that refer to the one just written, and a row
    // refused by the post must not leave any behind.
    for (const auto& posted : copy.Posted)
      posted();
    if (++rows % kImportRowsPerCommit == 0) {
      // After the reset the next row opens a new batch. When the row count is an exact multiple of
      // kImportRowsPerCommit, no batch is open after the loop and the final commit is skipped.
      batch->Commit();
      batch.reset();
    }
  }
  if (batch)
    batch->Commit();
}

}  // namespace

TImportRun::TImportRun(std::string sessionName, std::string databaseName, std::string oldDirectory,
                       TImportHooks hooks)
    : sessionName_(std::move(sessionName)),
      databaseName_(std::move(databaseName)),
      oldDirectory_(std::move(oldDirectory)),
      hooks_(std::move(hooks)),
      table1_(std::make_unique<kestro::TKESTROTable>()),
      tableOld_(std::make_unique<kestro::TKESTROTable>()) {
  table1_->SetName("Table1");
  table1_->SetSessionName(sessionName_);
  table1_->SetDatabaseName(databaseName_);
  // Table1 serves each company table in turn, first for emptying and then for copying, and nobody
  // else may have the table open meanwhile.
  table1_->SetExclusive(true);
  tableOld_->SetName("TableOld");
  // The old directory itself is the database name, and no session name is given, unlike the
  // company's tables. Read-only keeps the old company as it was, and exclusive keeps others from
  // changing it during the copy.
  tableOld_->SetDatabaseName(oldDirectory_);
  tableOld_->SetExclusive(true);
  tableOld_->SetReadOnly(true);
}

TImportRun::~TImportRun() = default;

// Returns a closed table on the company's own session and database; the caller opens it, after
// setting it exclusive where needed, and owns it.
std::unique_ptr<kestro::TKESTROTable> TImportRun::CompanyComponent(const std::string& tableFile) const {
  auto table = std::make_unique<kestro::TKESTROTable>();
  table->SetSessionName(sessionName_);
  table->SetDatabaseName(databaseName_);
  table->SetTableName(tableFile);
  return table;
}

// Runs in an order that lets an interruption show: the version is cleared before anything is
// deleted and written back only after the last step. Emptying all tables before the first copy
// matters too, since copying Customer or Item may add rows to Shipto or Price, which a later
// emptying would delete. Ship-tos are linked at the end because invoices and sales orders must be
// there to be updated.
void TImportRun::Run() {
  try {
    MarkNotImported();
    for (const char* table : kEmptyOrder)
      EmptyTable(table);
    if (hooks_.Copying)
      hooks_.Copying();
    for (const char* table : kCopyOrder)
      ImportTable(table);
    if (ShiptoCount > 0)
      LinkImportedShiptos();
    MarkImported();
  } catch (...) {
    // Both tables are closed first, since MarkNotImported opens Company.DAT exclusively and Table1
    // may still hold it. Afterwards the first error goes on to the caller.
    kestro::DropDuringUnwind([&] {
      table1_->Close();
      tableOld_->Close();
      MarkNotImported();
    });
    throw;
  }
}

// An empty ApplicationVersion is the mark of an unfinished import. It is flushed at once so that
// the mark is written out before the run goes on to delete.
void TImportRun::MarkNotImported() {
  auto company = CompanyComponent("Company.DAT");
  company->SetExclusive(true);
  company->Open();
  // Without a record there would be nowhere to put the mark, so one with CompanyNo 1 is made.
  if (company->IsEmpty()) {
    company->Append();
    company->FieldByName("CompanyNo")->SetAsInteger(1);
  } else {
    company->Edit();
  }
  company->FieldByName("ApplicationVersion")->Clear();
  company->Post();
  company->FlushBuffers();
  company->Close();
}

// The counterpart of MarkNotImported and the last step of a run; it puts kApplicationVersion into
// every company record and so declares the data complete.
void TImportRun::MarkImported() {
  auto company = CompanyComponent("Company.DAT");
  company->SetExclusive(true);
  company->Open();
  for (company->First(); !company->Eof(); company->Next()) {
    company->Edit();
    company->FieldByName("ApplicationVersion")->SetAsString(std::string(kApplicationVersion));
    company->Post();
  }
  company->FlushBuffers();
  company->Close();
}

void TImportRun::EmptyTable(const std::string& tableFile) {
  if (hooks_.Status)
    hooks_.Status("Deleting " + tableFile);
  kestro::TKESTROTable& table = *table1_;
  table.Close();
  table.SetTableName(tableFile);
  table.Open();
  try {
    if (SameText(TableOf(tableFile), "Company")) {
      // The company record is replaced by its marker in one transaction, so
      // that no moment leaves the company without a record.
      kestro::TTransaction transaction(*table.Database(), {"Company"});
      while (!table.IsEmpty()) {
        table.First();
        table.Delete();
      }
      // The new record gets only its number. Its version stays empty, so the mark set by
      // MarkNotImported outlasts the deletion.
      table.Append();
      table.FieldByName("CompanyNo")->SetAsInteger(1);
      table.Post();
      transaction.Commit();
    } else {
      table.EmptyTable();
    }
    table.FlushBuffers();
  } catch (...) {
    kestro::DropDuringUnwind([&] { table.Close(); });
    throw;
  }
  table.Close();
  // One step per table, 75 for the whole emptying; ImportTable steps once per table as well, also
  // for a table that could not be opened.
  if (hooks_.Step)
    hooks_.Step();
}

// Copies one table from the old directory into the company's emptied one. Both components are
// closed again on each way out once Table1 is open, since the next table reuses them.
void TImportRun::ImportTable(const std::string& tableFile) {
  if (hooks_.Status)
    hooks_.Status("Importing " + tableFile);
  kestro::TKESTROTable& cur = *table1_;
  kestro::TKESTROTable& old = *tableOld_;
  cur.SetTableName(tableFile);
  old.SetTableName(tableFile);
  cur.Open();
  // The filter is cleared as well: the customer conversion may set one, and it would otherwise
  // still apply to the tables read after it.
  auto closeBoth = [&] {
    cur.Close();
    old.Close();
    old.SetFiltered(false);
    old.SetFilter("");
  };
  try {
    old.Open();
  } catch (...) {
    // Old editions lack some tables: the table stays empty (the price list
    // gets "Main") and the run goes on.
    try {
      if (hooks_.Warning)
        hooks_.Warning(ImportWarning(tableFile));
      // List 1 must exist even when the old edition had no price lists, because converted
      // customers, the company's default and the prices made from old items all refer to
      // PriceListID 1.
      if (SameText(tableFile, "PriceLst.DAT")) {
        cur.Append();
        cur.FieldByName("PriceListID")->SetAsInteger(1);
        cur.FieldByName("PriceListName")->SetAsString("Main");
        cur.Post();
        cur.FlushBuffers();
      }
    } catch (...) {
      kestro::DropDuringUnwind(closeBoth);
      throw;
    }
    closeBoth();
    if (hooks_.Step)
      hooks_.Step();
    return;
  }
  try {
    // Lives only inside this block, so its lookups and extra tables are gone before closeBoth
    // runs.
    TImportCopy copy{TableOf(tableFile), cur, old, {}, {}, {}, {}, {}};
    if (SameText(copy.Table, "Company"))
      CopyCompany(copy);
    else
      Copy(copy);
    cur.FlushBuffers();
  } catch (const kestro::EKESTROEngineError& e) {
    kestro::DropDuringUnwind(closeBoth);
    // Only a key violation is reworded, because the user can cure it in the old data; the message
    // names the table and carries the engine's own text. Other engine errors go on unchanged.
    if (e.ErrorCode() != kestro::KESTRO_KEYVIOL)
      throw;
    throw kestro::Exception(std::string(kImportDuplicate) + tableFile +
                            "\rThis version does not allow duplicate data such as item number, customer number, "
                            "etc.\rSee following message for details...\r\r" +
                            e.Message() +
                            "\r\rThis must be corrected using the old version of the program before data can be "
                            "imported.");
  } catch (...) {
    kestro::DropDuringUnwind(closeBoth);
    throw;
  }
  closeBoth();
  if (hooks_.Step)
    hooks_.Step();
}

void TImportRun::CopyCompany(TImportCopy& copy) {
  // The marker row goes and the old record comes in one transaction; the
  // copied record carries no version until the whole run is done.
  kestro::TTransaction transaction(*copy.Cur.Database(), {"Company"});
  // EmptyTable left one record with CompanyNo 1; kept, it would stand beside the imported one.
  while (!copy.Cur.IsEmpty()) {
    copy.Cur.First();
    copy.Cur.Delete();
  }
  Copy(copy);
  // When the old table held no record, the plain one with CompanyNo 1 is put back, as MarkImported
  // needs a record to write the version to.
  if (copy.Cur.IsEmpty()) {
    copy.Cur.Append();
    copy.Cur.FieldByName("CompanyNo")->SetAsInteger(1);
    copy.Cur.Post();
  }
  transaction.Commit();
}

void TImportRun::Copy(TImportCopy& copy) {
  // Plans the copy and then runs it. The first branch that matches the table and its old layout
  // decides how fields are paired; the price rows and the fixes are added after it, and only then
  // does CopyRows read a row. The order of the branches counts where several could match: an ARInv
  // with BillToID is taken before the one lacking CurrencyID, and an Item lacking SalesGLAccountID
  // before the one with UnitPrice.
  const std::string& t = copy.Table;
  auto is = [&](const char* name) { return SameText(t, name); };
  auto lookup = [&](const std::string& table, const std::string& key, const std::string& result) -> TLookup& {
    return LookupOn(copy, sessionName_, databaseName_, table, key, result);
  };
  // New field Name gets the GLAccountID of the account whose number the old
  // field OldName holds.
  auto account = [&](const std::string& name, const std::string& oldName) {
    // The new layout links accounts by identifier, the old one by number. The search runs on the
    // company's GLAccnt, so it also finds identifiers handed out while that table was copied.
    TLookup& accounts = lookup("GLAccnt", "GLAccount", "GLAccountID");
    plat::TField* old = copy.Old.FieldByName(oldName);
    SetFrom(copy, name, [&accounts, old] { return accounts.Find(*old); });
  };
  // New field Name from the Result of the Table row whose Key the old field OldName holds.
  auto byKey = [&](const std::string& name, const std::string& table, const std::string& key,
                   const std::string& oldName) {
    // Only two results are supported: a key of "ItemNo" gives the ItemID, any other key gives the
    // CurrencyID. A further kind of link needs this line extended.
    TLookup& rows = lookup(table, key, key == "ItemNo" ? "ItemID" : "CurrencyID");
    plat::TField* old = copy.Old.FieldByName(oldName);
    SetFrom(copy, name, [&rows, old] { return rows.Find(*old); });
  };
  auto fourTrue = [&] {
    for (const char* name : {"Purchased", "Sold", "Manufactured", "Material"})
      Set(copy, name, true);
  };
  auto withSubs = [](const std::string& first, const std::string& prefix) {
    // With "WriteOffGLAccountID" and "WriteOff" the list is that field and WriteOffSubAccount1ID
    // to WriteOffSubAccount3ID.
    std::vector<std::string> named = {first};
    for (const char* sub : kSubs)
      named.push_back(prefix + sub);
    return named;
  };
  // The account conversions that fill one account field, its subaccounts empty.
  auto accountWithSubs = [&](const std::string& name, const std::string& oldName, const std::string& prefix) {
    // The four names are excluded because the old layout lacks them and the strict pairing would
    // stop on them.
    ByNewFields(copy, withSubs(name, prefix), false);
    account(name, oldName);
  };

  // After-copy fixes: constants every copied row gets, however it was
  // copied (setting them as the row is written is the same as a second
  // walk over the table, without the walk).
  auto fixes = [&] {
    // Has asks the old table, so a value the user really had is not overwritten here. A payment
    // from before the field existed counts as reconciled, a ledger history row as not reconciled.
    if (is("ARPmt") && !copy.Has("Reconciled")) {
      Set(copy, "Reconciled", true);
    } else if (is("Customer") && !copy.Has("Prepayment")) {
      Set(copy, "Prepayment", false);
    } else if (is("GLHist") && !copy.Has("Reconciled")) {
      Set(copy, "Reconciled", false);
      Set(copy, "Reconciling", false);
    } else if (is("Company")) {
      // The version waits for the end of the run.
      Set(copy, "ApplicationVersion", plat::Variant::Null());
      if (!copy.Has("DfltPriceListID"))
        Set(copy, "DfltPriceListID", 1);
    }
  };

  if (is("APInv") && !copy.Has("CurrencyID")) {
    // Older invoices carry no currency, so they take that of their vendor, found in the Vendor
    // table copied earlier.
    ByNewFields(copy, {"CurrencyID"}, true);
    byKey("CurrencyID", "Vendor", "VendorID", "VendorID");
  } else if (is("APInvDet") && !copy.Has("GLAccountID")) {
    accountWithSubs("GLAccountID", "GLAccount", "");
  } else if (is("ARInv") && copy.Has("BillToID")) {
    ByNewFields(copy, {"CustomerID", "CurrencyID"}, true);
    plat::TField* billTo = copy.Old.FieldByName("BillToID");
    SetFrom(copy, "CustomerID", [billTo] { return billTo->AsVariant(); });
    byKey("CurrencyID", "Customer", "CustomerID", "CustomerID");
  } else if (is("ARInv") && !copy.Has("CurrencyID")) {
    ByNewFields(copy, {"CurrencyID"}, true);
    byKey("CurrencyID", "Customer", "CustomerID", "CustomerID");
  } else if (is("ARInvDet") && !copy.Has("ItemID")) {
    ByNewFields(copy, {"ItemID"}, true);
    byKey("ItemID", "Item", "ItemNo", "ItemNo");
  } else if (is("ARInvPmt") && !copy.Has("WriteOffGLAccountID")) {
    accountWithSubs("WriteOffGLAccountID", "WriteOffGLAccount", "WriteOff");
  } else if (is("ARPmt") && !copy.Has("CustomerID")) {
    ByNewFields(copy, {"CustomerID", "Reconciled"}, false);
    // The old BillToID goes over unchanged as the CustomerID; no search is needed.
    plat::TField* billTo = copy.Old.FieldByName("BillToID");
    SetFrom(copy, "CustomerID", [billTo] { return billTo->AsVariant(); });
    Set(copy, "Reconciled", true);
  } else if (is("Bank") && !copy.Has("BankGLAccountID")) {
    ByNewFields(copy, {"BankGLAccountID"}, false);
    account("BankGLAccountID", "BankGLAccount");
  } else if (is("Company") && !copy.Has("DfltSalesGLAccountID")) {
    // The fields named here have no counterpart in this old layout. Those not set below, such as
    // Phone and TaxNo, stay empty for the user to fill in.
    ByNewFields(copy,
                {"DfltSalesGLAccountID", "DfltCOGSGLAccountID", "DfltInventoryGLAccountID", "Phone", "TaxNo",
                 "ARInvoiceMessage", "ApplicationVersion", "BackupOnExit", "ARInvoiceStyle", "ARInvoiceCopies",
                 "DfltPriceListID"},
                false);
    account("DfltSalesGLAccountID", "DfltSalesGLAccount");
    Set(copy, "ARInvoiceStyle", 0);
    Set(copy, "ARInvoiceCopies", 1);
    Set(copy, "DfltPriceListID", 1);
  } else if (is("Currency") && (copy.Has("APExchangeGLAccount") || !copy.Has("APGLAccountID"))) {
    // Two old layouts share this branch. They differ only in where the exchange gain or loss
    // account comes from: APExchangeGLAccount where that exists, otherwise
    // GainLossExchangeGLAccount.
    const bool exchange = copy.Has("APExchangeGLAccount");
    ByNewFields(copy,
                {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID",
                 "DfltWriteOffGLAccountID", "GainLossExchangeGLAccntID"},
                false);
    // "APGL" pairs the new APGLAccountID with the old APGLAccount. The exchange account stands
    // apart because its new name ends in "GLAccntID" and does not fit the pattern.
    for (const char* name : {"APGL", "APDiscGL", "ARGL", "ARDiscGL", "DfltWriteOffGL"})
      account(std::string(name) + "AccountID", std::string(name) + "Account");
    account("GainLossExchangeGLAccntID", exchange ? "APExchangeGLAccount" : "GainLossExchangeGLAccount");
  } else if (is("Customer") && (copy.Has("BillToNo") || !copy.Has("PriceListID") || copy.Has("ShiptoName"))) {
    const bool billTo = copy.Has("BillToNo");
    if (billTo) {
      // Set on the shared old table before CopyRows walks it, so rows the filter rejects yield
      // neither a customer nor a ship-to.
      copy.Old.SetFilter("CurrencyID <> null");
      copy.Old.SetFiltered(true);
    }
    ByOldFields(copy);
    // These old customers get list 1, the one named "Main" when the old edition has no PriceLst
    // table.
    if (billTo || !copy.Has("PriceListID"))
      Set(copy, "PriceListID", 1);
    // A ship-to row for each old customer with a ship-to name or address.
    ShiptoCount = 0;
    // Opened as a second table of the company, because Table1 is busy with Customer. Being in
    // Tables, it joins the batch transactions and is flushed at the end.
    copy.Tables.push_back(CompanyComponent("Shipto.DAT"));
    kestro::TKESTROTable& shipto = *copy.Tables.back();
    shipto.Open();
    static const char* const kShipto[] = {"Name", "AddressLine1", "AddressLine2", "City",
                                          "StateProv", "ZipCode", "Country"};
    std::vector<std::pair<plat::TField*, plat::TField*>> columns;
    // The new columns must exist, while an old one may be missing and is then a null pointer,
    // which the closure below tests before use.
    for (const char* column : kShipto)
      columns.emplace_back(shipto.FieldByName(std::string("ShipTo") + column),
                           copy.Old.FindField(std::string("Shipto") + column));
    plat::TField* customer = copy.Old.FieldByName("CustomerID");
    copy.Posted.push_back([this, &shipto, columns, customer] {
      const plat::TField* name = columns[0].second;
      const plat::TField* line1 = columns[1].second;
      // Name and first address line decide alone: a customer with only a city gets no ship-to row,
      // one with only a name does.
      if ((!name || name->IsNull()) && (!line1 || line1->IsNull()))
        return;
      // Numbers the rows 1, 2, 3 as they are made and doubles as the signal to Run, which links
      // ship-tos only when the count is above zero.
      ++ShiptoCount;
      shipto.Append();
      shipto.FieldByName("ShiptoID")->SetAsInteger(ShiptoCount);
      shipto.FieldByName("CustomerID")->SetAsVariant(customer->AsVariant());
      for (const auto& [field, old] : columns)
        if (old && !old->IsNull())
          field->SetAsVariant(old->AsVariant());
      shipto.FieldByName("DefaultShipto")->SetAsBoolean(true);
      shipto.Post();
    });
  } else if (is("GLAccnt") && !copy.Has("GLAccountID")) {
    ByNewFields(copy, {"GLAccountID", "RetainedEarnings"}, false);
    // Accounts are numbered 1, 2, 3 in the order read. Any numbering would do, because the other
    // tables find the identifier through the account number. The counter is shared, so copies of
    // the closure go on counting together.
    auto number = std::make_shared<std::int32_t>(0);
    SetFrom(copy, "GLAccountID", [number] { return plat::Variant(++*number); });
    plat::TField* type = copy.Old.FieldByName("AccountType");
    // Derived from the old account type: 5 gives true, any other type or none gives false.
    SetFrom(copy, "RetainedEarnings",
            [type] { return plat::Variant(!type->IsNull() && type->AsInteger() == 5); });
  } else if (is("GLAccnt") && !copy.Has("RetainedEarnings")) {
    ByNewFields(copy, {"RetainedEarnings"}, false);
    plat::TField* type = copy.Old.FieldByName("AccountType");
    SetFrom(copy, "RetainedEarnings",
            [type] { return plat::Variant(!type->IsNull() && type->AsInteger() == 5); });
  } else if ((is("GLActual") || is("GLBudget") || is("JVDet")) && !copy.Has("GLAccountID")) {
    accountWithSubs("GLAccountID", "GLAccount", "");
  } else if (is("GLHist") && !copy.Has("GLAccountID")) {
    std::vector<std::string> named = withSubs("GLAccountID", "");
    // GLHistID and JVID are excluded too, because the strict pairing would look for them in the
    // old table; nothing below gives them a value.
    named.insert(named.end(), {"GLHistID", "JVID", "Reconciled", "Reconciling"});
    ByNewFields(copy, named, false);
    account("GLAccountID", "GLAccount");
    Set(copy, "Reconciled", false);
    Set(copy, "Reconciling", false);
  } else if (is("IHist") && copy.Has("TransType") && copy.Old.FieldByName("TransType")->DataType() == plat::ftString) {
    ByNewFields(copy, {"TransType"}, false);
    plat::TField* type = copy.Old.FieldByName("TransType");
    plat::TField* description = copy.Old.FieldByName("TransDescription");
    // The old table holds a word, the new one a number: "Adjust" 1, "Sale" 2, "Usage" 5. An empty
    // or unknown word gives Null, so the row is kept without a type.
    SetFrom(copy, "TransType", [type, description] {
      const std::string word = type->IsNull() ? std::string() : type->AsString();
      if (word == "Adjust")
        return plat::Variant(1);
      if (word == "Sale")
        return plat::Variant(2);
      // A receipt is split by its description: one containing "PO:" becomes 3, any other 4.
      if (word == "Receipt")
        return plat::Variant(description->AsString().find("PO:") != std::string::npos ? 3 : 4);
      if (word == "Usage")
        return plat::Variant(5);
      return plat::Variant::Null();
    });
  } else if (is("Item") && !copy.Has("SalesGLAccountID")) {
    // The long list is what this old layout may lack. The names not filled below, such as
    // StandardCost and MinimumQty, are left unset.
    std::vector<std::string> named = {"ItemID",      "SalesGLAccountID", "COGSGLAccountID", "InventoryGLAccountID",
                                      "WgtAvgCost",  "StandardCost",     "UnitWgtGross",    "QtyProducedPerBatch",
                                      "MinimumQty",  "Backorderable",    "MtlResPerBatch",  "Purchased",
                                      "Sold",        "Manufactured",     "Material",        "ItemTypeID"};
    for (const char* prefix : {"Sales", "COGS", "Inventory"})
      for (const char* sub : kSubs)
        named.push_back(std::string(prefix) + sub);
    ByNewFields(copy, named, false);
    // An old item that has an identifier keeps it: other old tables refer
    // to the item by it. Only items without one are numbered by the order
    // they are read in.
    auto number = std::make_shared<std::int32_t>(0);
    plat::TField* oldId = copy.Old.FindField("ItemID");
    SetFrom(copy, "ItemID", [number, oldId] {
      // The counter moves for each row, also when the item keeps its own identifier: rows with 7,
      // none and 9 come out as 7, 2 and 9.
      ++*number;
      return oldId && !oldId->IsNull() ? oldId->AsVariant() : plat::Variant(*number);
    });
    account("SalesGLAccountID", "SalesGLAccount");
    Set(copy, "Backorderable", true);
    Set(copy, "MtlResPerBatch", false);
    fourTrue();
    // ItemTypeID was excluded from the strict pairing because only some of these old tables have
    // it; where it exists it is paired here.
    if (plat::TField* type = copy.Old.FindField("ItemTypeID"))
      copy.Fields.emplace_back(copy.New("ItemTypeID"), type);
  } else if (is("Item") && copy.Has("UnitPrice")) {
    ByOldFields(copy);
    fourTrue();
  } else if (is("Item") && !copy.Has("Purchased")) {
    ByOldFields(copy);
    fourTrue();
  } else if (is("Tax") && !copy.Has("TaxGLAccountID")) {
    ByNewFields(copy, {"TaxGLAccountID"}, false);
    account("TaxGLAccountID", "TaxGLAccount");
  } else {
    // The usual case, a layout that needs no conversion: fields are matched by name.
    ByOldFields(copy);
  }
  // Conversions 21 and 22: a price row in list 1 ("Main") for each old item
  // with a unit price, 0 included.
  if (is("Item") && copy.Has("UnitPrice")) {
    copy.Tables.push_back(CompanyComponent("Price.DAT"));
    kestro::TKESTROTable& price = *copy.Tables.back();
    price.Open();
    plat::TField* unitPrice = copy.Old.FieldByName("UnitPrice");
    // Read from the new row after its post, not from the old one, because the identifier may have
    // been handed out during this copy.
    plat::TField* itemId = copy.New("ItemID");
    copy.Posted.push_back([&price, unitPrice, itemId] {
      // A null price makes no row, while a price of 0 does.
      if (unitPrice->IsNull())
        return;
      price.Append();
      price.FieldByName("PriceListID")->SetAsInteger(1);
      price.FieldByName("ItemID")->SetAsVariant(itemId->AsVariant());
      price.FieldByName("UnitPrice")->SetAsVariant(unitPrice->AsVariant());
      price.Post();
    });
  }
  // Last of the planning, so that these values win over copied ones; above all the old company's
  // own version must not get through before the run is complete.
  fixes();
  CopyRows(copy);
  // ImportTable flushes only the main table, so the tables filled beside it are flushed here.
  for (auto& table : copy.Tables)
    table->FlushBuffers();
}

void TImportRun::LinkImportedShiptos() {
  // Gives the imported invoices and sales orders of each customer with a ship-to that ship-to's
  // identifier. Documents of customers without one are not touched.
  auto shipto = CompanyComponent("Shipto.DAT");
  shipto->Open();
  auto prepared = [&](const char* statement) {
    auto query = std::make_unique<kestro::TKESTROQuery>();
    query->SetSessionName(sessionName_);
    query->SetDatabaseName(databaseName_);
    query->SetSQLText(statement);
    query->Prepare();
    return query;
  };
  // Both statements are prepared once and run for each ship-to, so 3 ship-tos make 6 updates.
  auto invoices = prepared("UPDATE ARInv SET ShiptoID = :ShiptoID WHERE CustomerID = :CustomerID");
  auto orders = prepared("UPDATE SOrder SET ShiptoID = :ShiptoID WHERE CustomerID = :CustomerID");
  for (shipto->First(); !shipto->Eof(); shipto->Next())
    for (kestro::TKESTROQuery* query : {invoices.get(), orders.get()}) {
      // Parameters go by their position in the statement, ShiptoID first and CustomerID second;
      // both statements must keep that order for this shared loop.
      query->Params()[0].SetAsInteger(shipto->FieldByName("ShiptoID")->AsInteger());
      query->Params()[1].SetAsInteger(shipto->FieldByName("CustomerID")->AsInteger());
      query->ExecSQL();
    }
  invoices->UnPrepare();
  orders->UnPrepare();
  shipto->Close();
}

}  // namespace qv7
