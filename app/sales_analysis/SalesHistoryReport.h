// The printed sales history TrptSalesHistory: the history window's rows on a
// query of the report's own (the window's SQL lines and parameter values),
// landscape, one line per invoice line, and "Report Totals:" with the sums
// of the quantity, amount, home-currency amount and profit when there are
// rows. GUI thread only.
#pragma once

#include <memory>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

class TrptSalesHistory : public plat::TReport {
public:
  explicit TrptSalesHistory(const kestro::TKESTRODatabase& database);
  ~TrptSalesHistory() override;
  // Takes the SQL text and parameter values of Window's query and opens.
  void Select(kestro::TKESTROQuery& window);
  kestro::TKESTROQuery& qryARInvDet() const { return *query_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
};

}  // namespace qv7
