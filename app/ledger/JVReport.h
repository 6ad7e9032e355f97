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

// The printout's query, prepared. Preparing opens its six tables and builds
// its result table, most of a printout's time, so the voucher list keeps one
// between printouts; each run still reads the tables afresh.
std::unique_ptr<kestro::TKESTROQuery> NewJVQuery(const kestro::TKESTRODatabase& database);
// Runs Query on voucher JVID and closes it again, still prepared: its first
// run costs several later ones, which the voucher list spends while idle.
void RunJVQueryOnce(kestro::TKESTROQuery& query, std::int32_t jvid);

class TrptJV : public plat::TReport {
public:
  // On a query of its own.
  explicit TrptJV(const kestro::TKESTRODatabase& database);
  // On Kept (from NewJVQuery), which outlives the report and stays prepared.
  explicit TrptJV(kestro::TKESTROQuery& kept);
  ~TrptJV();

  // Opens the query on voucher JVID and titles the report "JV:  " + number.
  void SelectJV(std::int32_t jvid);
  kestro::TKESTROQuery& qryJV() const { return *query_; }

private:
  void Build();

  std::unique_ptr<kestro::TKESTROQuery> owned_;
  kestro::TKESTROQuery* query_;
};

// The list's "Print JV": without a default printer raises "You do not have a
// default printer defined..."; else lays TrptJV out on Query for voucher
// JVID and previews it (the report freed with its preview).
void PrintJV(TfrmQV7& main, kestro::TKESTROQuery& query, std::int32_t jvid);

}  // namespace qv7
