// The bank list's report rptBanks: every bank whose currency exists, in
// name order, with its currency's name. Made for one run by the list and
// freed with its preview. GUI thread only.
#pragma once

#include "app/ledger/ListReport.h"

namespace qv7 {

class TrptBanks : public TQueryListReport {
public:
  explicit TrptBanks(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
