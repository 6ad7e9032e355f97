// The printout of one journal voucher, rptJV: its header in the title band,
// one row per line with the account texts and the amount as a debit or a
// credit, and the totals of both. The form is made for one run by the
// voucher list and frees itself when its preview closes. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

class TfrmQV7;

class TrptJV : public plat::TReport {
public:
  explicit TrptJV(const kestro::TKESTRODatabase& database);
  ~TrptJV();

  // Opens the query on voucher JVID and titles the report "JV:  " + number.
  void SelectJV(std::int32_t jvid);
  kestro::TKESTROQuery& qryJV() const { return *query_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
};

// The list's "Print JV": without a default printer raises "You do not have a
// default printer defined..."; else lays TrptJV out for voucher JVID and
// previews it (the report freed with its preview).
void PrintJV(TfrmQV7& main, std::int32_t jvid);

}  // namespace qv7
