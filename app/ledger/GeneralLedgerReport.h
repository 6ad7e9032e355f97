// The general ledger rptGeneralLedger: for each account and subaccount
// combination with totals in the selected year, its opening balance of the
// selected period, the period's history lines (by source, type and number)
// as debits and credits, and the period's totals and closing balance. Made
// by the GL reports wizard for one run and freed with its preview. GUI
// thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/data/Variant.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TrptGeneralLedger : public plat::TReport {
public:
  explicit TrptGeneralLedger(const kestro::TKESTRODatabase& database);
  ~TrptGeneralLedger();

  // Period 1..12 of Year; opens the query of the year's totals rows and the
  // history table.
  void Select(int period, int year);
  int SelectedGLPeriod = 12;
  int SelectedGLYear = 0;
  kestro::TKESTROQuery& qryGLAccnt() const { return *query_; }
  kestro::TKESTROTable& tblGLHist() const { return *history_; }

private:
  plat::Currency PeriodOpeningBal() const;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::unique_ptr<kestro::TKESTROTable> history_;
  plat::Currency debits_, credits_, net_;
  std::string periodCaption_, periodTotalsCaption_;
};

}  // namespace qv7
