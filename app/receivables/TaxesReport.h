// The taxes report rptTaxes: every tax in name order with its rate, code
// and description. Made for one run by the taxes list and freed with its
// preview. GUI thread only.
#pragma once

#include "app/receivables/MasterSupport.h"

namespace qv7 {

class TrptTaxes : public TMasterReport {
public:
  explicit TrptTaxes(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
