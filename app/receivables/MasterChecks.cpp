/*
 * Answers whether a tax, price list or customer is still referred to by other records, and deletes
 * a price list with its prices. The questions go through Holds, which gets its table from Open and
 * locates the id there; Open keeps the tables in a map by name, so a later question reuses them. A
 * reference found comes back as text, and an empty string means none.
 */
#include "app/receivables/MasterChecks.h"

#include "app/ledger/EntrySupport.h"
#include "app/receivables/MasterSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"

namespace qv7 {

TMasterChecks::TMasterChecks(const kestro::TKESTRODatabase& database) : database_(database) {}

TMasterChecks::~TMasterChecks() {
  for (auto& [name, table] : tables_)
    table->Close();
}

kestro::TKESTROTable& TMasterChecks::Open(const std::string& table) {
  std::unique_ptr<kestro::TKESTROTable>& open = tables_[table];
  if (!open) {
    open = LedgerTable(database_, "tbl" + table, table + ".DAT");
    open->SetReadOnly(true);
    open->Open();
  }
  return *open;
}

// Leaves the table on the row found, from which CustomerOfPriceList and CustomerInUse read the
// customer or the order number.
bool TMasterChecks::Holds(const std::string& table, const std::string& field, std::int32_t id) {
  return Open(table).Locate(field, plat::Variant(id), {});
}

std::string TMasterChecks::TaxInUse(std::int32_t taxID) {
  if (Holds("Customer", "Tax1ID", taxID) || Holds("Customer", "Tax2ID", taxID))
    return "Customer(s) exist for this tax";
  if (Holds("ARInv", "Tax1ID", taxID) || Holds("ARInv", "Tax2ID", taxID))
    return "Invoice(s) exist for this tax";
  return {};
}

std::string TMasterChecks::CustomerOfPriceList(std::int32_t priceListID) {
  if (!Holds("Customer", "PriceListID", priceListID))
    return {};
  kestro::TKESTROTable& customers = Open("Customer");
  return customers.FieldByName("CustomerNo")->AsString() + ": " + customers.FieldByName("CustomerName")->AsString();
}

std::string TMasterChecks::CustomerInUse(std::int32_t customerID) {
  if (Holds("ARInv", "CustomerID", customerID))
    return "Invoice(s) exist for this customer";
  if (Holds("SOrder", "CustomerID", customerID))
    return "This customer is on sales order '" + Open("SOrder").FieldByName("OrderNo")->AsString() + "'.";
  return {};
}

void TMasterChecks::Refresh() {
  for (auto& [name, table] : tables_)
    table->Refresh();
}

void DeletePriceList(kestro::TKESTRODatabase& database, std::int32_t priceListID) {
  auto prices = MasterTable(database, "tblPrice", "Price", "PriceListID;ItemID;UnitPrice");
  auto lists = MasterTable(database, "tblPriceLst", "PriceLst", "PriceListID;PriceListName");
  prices->Open();
  lists->Open();
  kestro::TTransaction transaction(database, {"Price", "PriceLst"});
  prices->Refresh();
  // The range fixes PriceListID alone, so it takes in the list's prices for every item.
  prices->SetRange({plat::Variant(priceListID)}, {plat::Variant(priceListID)});
  prices->First();
  // Each delete shrinks the range, so the loop tests for empty and needs no Next.
  while (!prices->IsEmpty())
    prices->Delete();
  lists->Refresh();
  if (lists->Locate("PriceListID", plat::Variant(priceListID), {}))
    lists->Delete();
  transaction.Commit();
}

}  // namespace qv7
