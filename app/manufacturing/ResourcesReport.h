// The resources list's report rptResources: every resource in name order
// with its cost per hour. Made for one run by the list and freed with the
// preview. GUI thread only.
#pragma once

#include "app/ledger/ListReport.h"

namespace qv7 {

class TrptResources : public TQueryListReport {
public:
  explicit TrptResources(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
