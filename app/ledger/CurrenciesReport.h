// The currency list's report rptCurrencies: every currency in name order
// with its exchange rate. Made for one run by the list and freed with its
// preview. GUI thread only.
#pragma once

#include "app/ledger/ListReport.h"

namespace qv7 {

class TrptCurrencies : public TQueryListReport {
public:
  explicit TrptCurrencies(const kestro::TKESTRODatabase& database);
};

}  // namespace qv7
