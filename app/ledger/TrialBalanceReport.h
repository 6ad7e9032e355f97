// The trial balance rptTrialBalance: one line per account and subaccount
// combination of a year, its actual and its budget side by side, each as
// the change of the selected period and the balance up to its end (credits
// "CR"), and the report's totals. Made by the GL reports wizard for one run
// and freed with its preview. GUI thread only.
#pragma once

#include <memory>

#include "platform/data/Variant.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

class TrptTrialBalance : public plat::TReport {
public:
  explicit TrptTrialBalance(const kestro::TKESTRODatabase& database);
  ~TrptTrialBalance();

  // Period 1..12 of Year; opens the query of the year's actual and budget
  // rows.
  void Select(int period, int year);
  int SelectedGLPeriod = 12;
  kestro::TKESTROQuery& qryGLAccnt() const { return *query_; }

private:
  // One printed line: the sums of a combination's rows.
  struct TLine {
    std::string Account, Name, Type;
    plat::Currency ActualChange, ActualBalance, BudgetChange, BudgetBalance;
  };
  void AddRow();
  std::unique_ptr<kestro::TKESTROQuery> query_;
  TLine line_, totals_;
  std::string periodCaption_;
};

}  // namespace qv7
