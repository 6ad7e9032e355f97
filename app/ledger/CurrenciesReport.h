// The currency list's report rptCurrencies: every currency in name order
// with its exchange rate. Made for one run by the list and freed with its
// preview. GUI thread only.
#pragma once

#include <memory>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

class TrptCurrencies : public plat::TReport {
public:
  explicit TrptCurrencies(const kestro::TKESTRODatabase& database);
  ~TrptCurrencies();

  // Opens the query.
  void Select();
  kestro::TKESTROQuery& qryCurrency() const { return *query_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
};

}  // namespace qv7
