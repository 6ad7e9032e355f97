// The GL totals inquiry frmGLBalances: every account with its rows of
// actual totals per subaccounts and year, the twelve periods shown as net
// change or as running balance (Auto: net change for revenue and expense
// accounts), filtered by type and year (frmGLBalancesFilter), sorted,
// found, printed (TrptGLBalances), exported, and opening the account's GL
// history or budget. One window per open company, hidden when closed. GUI
// thread only.
#pragma once

#include <memory>
#include <string>

#include "app/ledger/AccountRowsList.h"
#include "platform/report/Report.h"

namespace qv7 {

enum class TGLTotalsMode { Auto, Balance, NetChange };

// Whether a row of an account of that type shows net change in the mode.
bool ShowsNetChange(TGLTotalsMode mode, int accountType);
// Period1 ... Period12 of the current row: the stored amounts (net change),
// or the running balance from OpeningBal, a null amount counting as 0 and
// a period whose amount is null and balance 0 left empty.
void CalcGLTotalsPeriods(plat::TDataSet& row, TGLTotalsMode mode);
// Adds the calculated Period1 ... Period12 to a closed totals query, worked
// out by Mode (read at each row).
void AddGLTotalsPeriods(kestro::TKESTROQuery& query, const TGLTotalsMode* mode);

class TfrmGLBalances : public TAccountRowsList {
public:
  explicit TfrmGLBalances(TfrmQV7& main);
  void SetMode(TGLTotalsMode mode);
  TGLTotalsMode Mode() const { return mode_; }
  void mnuPrintClick();
  void mnuExportClick();
  // The budget list on the current row's account.
  void mnuBudgetClick();

protected:
  void GridEnter() override { mnuHistoryClick(); }

private:
  TGLTotalsMode mode_ = TGLTotalsMode::Auto;
};

class TfrmGLBalancesFilter : public TAccountRowsFilter {
public:
  explicit TfrmGLBalancesFilter(TfrmQV7& main);
};

// The printout: the window's statement and mode on a query of its own;
// "Report Totals:" with the sums of the opening balances and periods,
// except in Auto.
class TrptGLBalances : public plat::TReport {
public:
  explicit TrptGLBalances(const kestro::TKESTRODatabase& database);
  ~TrptGLBalances();
  void Select(const std::vector<std::string>& sql, TGLTotalsMode mode);
  kestro::TKESTROQuery& qryGLAccnt() const { return *query_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
  TGLTotalsMode mode_ = TGLTotalsMode::Auto;
};

// The totals window on an account, as the chart and the budget list open it.
TfrmGLBalances* ShowGLTotals(TfrmQV7& main, std::int32_t glAccountID);

}  // namespace qv7
