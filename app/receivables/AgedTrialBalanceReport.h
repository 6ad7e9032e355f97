// The aged receivables reports of the AR reports wizard: Aged Receivables
// (every open invoice by customer over four age columns as of a date) and
// its summary (one aged line per customer), on the aged payables' report
// with the customers in place of the vendors. The wizard's currency and
// customer choices are appended unqualified, so the join takes them from
// ARInv, the first table holding the column. GUI thread only.
#pragma once

#include "app/payables/AgedPayablesReport.h"

namespace qv7 {

extern const TAgedParty kAgedCustomers;

class TrptAgedTrialBalance : public TrptPayables {
public:
  explicit TrptAgedTrialBalance(const kestro::TKESTRODatabase& database)
      : TrptPayables(database, TPayablesKind::Aged, kAgedCustomers) {}
  kestro::TKESTROQuery& qryARInv() const { return qryAPInv(); }
};

class TrptAgedReceivablesSummary : public TrptPayables {
public:
  explicit TrptAgedReceivablesSummary(const kestro::TKESTRODatabase& database)
      : TrptPayables(database, TPayablesKind::AgedSummary, kAgedCustomers) {}
  kestro::TKESTROQuery& qryARInv() const { return qryAPInv(); }
};

}  // namespace qv7
