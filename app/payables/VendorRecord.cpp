#include "app/payables/VendorRecord.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/RecordDialog.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

constexpr const char* kHttp = "http://";

}  // namespace

std::optional<TVendorNumbers> TakeVendorNumbers(const kestro::TKESTRODatabase& database, int tries) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    TVendorNumbers numbers;
    try {
      TakeFromCounter(database, "VendCtl", [&](plat::TDataSet& counter) {
        plat::TField* nextNo = counter.FieldByName("NextVendorNo");
        if (nextNo->AsInteger() <= 1000 || nextNo->AsInteger() >= 10000001)
          nextNo->SetAsInteger(1001);
        numbers.VendorNo = std::to_string(nextNo->AsInteger());
        nextNo->SetAsInteger(nextNo->AsInteger() + 1);
        plat::TField* nextID = counter.FieldByName("NextVendorID");
        if (nextID->AsInteger() == 0)
          nextID->SetAsInteger(10000);
        numbers.VendorID = nextID->AsInteger();
        nextID->SetAsInteger(nextID->AsInteger() + 1);
      });
      return numbers;
    } catch (...) {
      // Another workstation holds the table: try again at once.
    }
  }
  return std::nullopt;
}

TVendorChecks::TVendorChecks(const kestro::TKESTRODatabase& database) : database_(database) {}

TVendorChecks::~TVendorChecks() {
  for (auto* table : {invoices_.get(), orders_.get()})
    if (table)
      table->Close();
}

bool TVendorChecks::Holds(std::unique_ptr<kestro::TKESTROTable>& table, const char* name, std::int32_t vendorID) {
  if (!table)
    table = RowsWith(database_, name, "VendorID", vendorID);
  else
    table->SetRange({plat::Variant(vendorID)}, {plat::Variant(vendorID)});
  return !table->IsEmpty();
}

std::string TVendorChecks::VendorInUse(std::int32_t vendorID) {
  if (Holds(invoices_, "APInv", vendorID))
    return "Invoice(s) exist for this vendor";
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

void DeleteVendor(kestro::TKESTRODatabase& database, std::int32_t vendorID) {
  auto open = [&](const char* component, const char* file, const char* index) {
    auto table = LedgerTable(database, component, file);
    table->SetIndexFieldNames(index);
    table->Open();
    table->SetRange({plat::Variant(vendorID)}, {plat::Variant(vendorID)});
    return table;
  };
  auto balance = open("tblVBalance", "VBalance.DAT", "VendorID");
  auto contacts = open("tblVContact", "VContact.DAT", "VendorID;ContactID");
  auto items = open("tblVendItem", "VendItem.DAT", "VendorID");
  auto vendor = open("tblVendor", "Vendor.DAT", "VendorID");
  kestro::TTransaction transaction(database, {"VBalance", "VContact", "VendItem", "Vendor"});
  for (kestro::TKESTROTable* table : {balance.get(), contacts.get(), items.get(), vendor.get()}) {
    table->Refresh();
    DeleteRows(*table);
  }
  transaction.Commit();
}

int VendorInvoiceCount(const kestro::TKESTRODatabase& database, std::int32_t vendorID) {
  kestro::TKESTROQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  query.SetSQL({"SELECT COUNT(*) FROM APInv", "WHERE VendorID=:VendorID"});
  query.Params().ParamByName("VendorID").SetAsInteger(vendorID);
  query.Open();
  const int count = query.Fields()[0]->AsInteger();
  query.Close();
  return count;
}

std::string WebPageToStore(const std::string& typed) {
  const std::string prefix = kHttp;
  return typed.rfind(prefix, 0) == 0 ? typed.substr(prefix.size()) : typed;
}

std::string WebPageAddress(const std::string& stored) { return kHttp + stored; }

}  // namespace qv7
