#include "app/payables/VendorsReport.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"

namespace qv7 {

TrptVendors::TrptVendors(const kestro::TKESTRODatabase& database)
    : table_(LedgerTable(database, "tblVendor", "Vendor.DAT")) {
  table_->SetReadOnly(true);
  AddSchemaFields(*table_, "Vendor", "VendorID;VendorNo;VendorName;Phone;Notes;CurrencyID;VendorTypeID;Suspended");
  LayOutListReport(*this, "Vendors", table_.get(),
                   {{"Vendor no.", "VendorNo", 0, 70},
                    {"Name", "VendorName", 75, 220},
                    {"Phone", "Phone", 300, 110},
                    {"Notes", "Notes", 415, 300, true}});
}

TrptVendors::~TrptVendors() { table_->Close(); }

void TrptVendors::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  table_->Close();
  table_->SetIndexName(indexName);
  table_->SetFilter(filter);
  table_->SetFiltered(filtered);
  table_->Open();
}

}  // namespace qv7
