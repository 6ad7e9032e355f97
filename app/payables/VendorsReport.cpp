/*
 * Prints a list report straight from a ledger table: the constructor lays out the columns over a
 * read-only table, and Select later opens it with the list's order and filter.
 */
#include "app/payables/VendorsReport.h"

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"

namespace qv7 {

TTableListReport::TTableListReport(const kestro::TKESTRODatabase& database, const char* component, const char* schema,
                                   const char* fields, const char* title, std::initializer_list<TReportColumn> columns)
    : table_(LedgerTable(database, component, std::string(schema) + ".DAT")) {
  table_->SetReadOnly(true);
  AddSchemaFields(*table_, schema, fields);
  LayOutListReport(*this, title, table_.get(), columns);
}

TTableListReport::~TTableListReport() { table_->Close(); }

// Closed first so that index and filter are in place before the first row is read; it can be
// called again.
void TTableListReport::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  table_->Close();
  table_->SetIndexName(indexName);
  table_->SetFilter(filter);
  table_->SetFiltered(filtered);
  table_->Open();
}

// CurrencyID, VendorTypeID and Suspended have no column but can be named by the vendors filter.
TrptVendors::TrptVendors(const kestro::TKESTRODatabase& database)
    : TTableListReport(database, "tblVendor", "Vendor",
                       "VendorID;VendorNo;VendorName;Phone;Notes;CurrencyID;VendorTypeID;Suspended", "Vendors",
                       {{"Vendor no.", "VendorNo", 0, 70},
                        {"Name", "VendorName", 75, 220},
                        {"Phone", "Phone", 300, 110},
                        {"Notes", "Notes", 415, 300, true}}) {}

}  // namespace qv7
