#include "app/payables/VendorTypesReport.h"

#include "app/ledger/ListReport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"

namespace qv7 {

TrptVendorTypes::TrptVendorTypes(const kestro::TKESTRODatabase& database)
    : query_(std::make_unique<kestro::TKESTROQuery>()) {
  query_->SetName("qryVendType");
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  query_->SetSQL({"SELECT * FROM VendType", "ORDER BY TypeName"});
  LayOutListReport(*this, "Vendor Types", query_.get(), {{"Name", "TypeName", 0, 300}});
}

TrptVendorTypes::~TrptVendorTypes() { query_->Close(); }

void TrptVendorTypes::Select() { query_->Open(); }

}  // namespace qv7
