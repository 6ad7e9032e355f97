// The vendor types list's report rptVendorTypes: every type in name order.
// Made for one run by the list and freed with its preview. GUI thread only.
#pragma once

#include "app/ledger/ListReport.h"

namespace qv7 {

class TrptVendorTypes : public TQueryListReport {
public:
  explicit TrptVendorTypes(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
