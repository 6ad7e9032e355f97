// AR History: per customer the invoices and payments of a GL period, a
// year or a date range, posted or not, with the counts and totals of each.
// The wizard's choices go into the two selects' condition lines (4 and 10
// of the union); the dates as positional parameters. GUI thread only.
#pragma once

#include "app/payables/AgedPayablesReport.h"

namespace qv7 {

class TrptARHistory : public TPartyHistory {
public:
  explicit TrptARHistory(const kestro::TKESTRODatabase& database);
  // Period and year 0 and dates 0 are no condition; the currency and the
  // customer as in the aged reports.
  void Select(const TAPReportSelection& selection);
  kestro::TKESTROQuery& qryARHistory() const { return *query_; }
};

// The period line: "Period: 08/2001", "Period: 08" (no year), "Period: All
// 2001" (no period), empty with neither.
std::string ARHistoryPeriodText(int period, int year);

}  // namespace qv7
