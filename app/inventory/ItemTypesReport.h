// The item types and warehouses lists' reports rptItemTypes and
// rptWarehouses: every row in name order. Made for one run by their list and
// freed with the preview. GUI thread only.
#pragma once

#include "app/ledger/ListReport.h"

namespace qv7 {

class TrptItemTypes : public TQueryListReport {
public:
  explicit TrptItemTypes(const kestro::TKESTRODatabase& database);
};

class TrptWarehouses : public TQueryListReport {
public:
  explicit TrptWarehouses(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
