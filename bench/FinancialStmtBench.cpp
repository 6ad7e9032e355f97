// The financial statement report against one plain scan of GLHist in the
// same run: H posted voucher lines over two years on A accounts (the
// history in GLHist, its sums in GLActual as posting leaves them, a budget
// per account in GLBudget); an AutoCreated income statement previewed in
// "Net Change: Compare budget" and an AutoCreated balance sheet in
// "Balance: Compare year" (Prepare and the layout into pages), each against
// a TKESTROTable First-to-Eof scan of GLHist reading every field. The
// figures come from a loaded machine. Run by hand:
//
//   bench_finstmt [--history=H] [--accounts=A] [--rounds=R]
//
// Defaults: 100000 lines, 500 accounts, best of 3.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/FStmtRecord.h"
#include "app/ledger/FinancialStmtReport.h"
#include "bench/CompanyBench.h"
#include "platform/report/PageModel.h"

namespace {

// Chart, history, totals and budgets; the history's amounts cancel per
// voucher of four lines.
void FillStatementBench(kestro::TKESTRODatabase& db, int rows, int accounts) {
  // The chart is written first. Account types run through 1 to 5 by ID: account 1 gets type 2,
  // account 4 gets type 5 and account 5 gets type 1.
  auto chart = qv7::LedgerTable(db, "a", "GLAccnt.DAT");
  chart->Open();
  for (int id = 1; id <= accounts; ++id) {
    chart->Append();
    chart->FieldByName("GLAccountID")->SetAsInteger(id);
    chart->FieldByName("GLAccount")->SetAsString(std::to_string(1000 + id));
    chart->FieldByName("AccountName")->SetAsString("Account " + std::to_string(id));
    chart->FieldByName("AccountType")->SetAsInteger(1 + id % 5);
    chart->Post();
  }
  chart->Close();
  // Slot 0 stays unused so that a period number is its own index. A key's first use creates an
  // array of zeros, so the loop below can add to it straight away.
  std::map<std::pair<int, int>, std::array<double, 13>> sums;  // account, year -> periods
  auto history = qv7::LedgerTable(db, "g", "GLHist.DAT");
  history->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  for (int n = 0; n < rows; ++n) {
    if (n % 5000 == 0) {
      // The finished batch is committed before the assignment, because make_unique builds the new
      // transaction before the old one is destroyed. At n = 0 there is no batch yet.
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"GLHist"});
    }
    // Integer division splits the rows into two equal years: with 100000 rows, n = 49999 still
    // gives 2025 and n = 50000 gives 2026.
    const int year = 2025 + n * 2 / rows;
    // The rows fall into 24 equal slices, one per month. With 100000 rows, n = 49999 is in slice
    // 11, period 12, and n = 50000 in slice 12, which wraps to period 1 just as the year changes.
    const int period = 1 + (n * 24 / rows) % 12;
    // Steps of 7 put neighbouring lines on different accounts: rows 0, 1 and 2 go to accounts 1, 8
    // and 15. As 7 and 500 share no factor, 500 rows in a row visit each of the 500 default
    // accounts once.
    const int account = 1 + (n * 7) % accounts;
    // With an even number of accounts, even rows land on odd accounts, so an account keeps one
    // sign and its sums do not cancel, although the vouchers do.
    const double amount = n % 2 ? -125.5 : 125.5;
    history->Append();
    history->FieldByName("GLAccountID")->SetAsInteger(account);
    history->FieldByName("GLYear")->SetAsInteger(year);
    history->FieldByName("GLPeriod")->SetAsInteger(period);
    history->FieldByName("Source")->SetAsString("GL");
    history->FieldByName("TransType")->SetAsString("JV");
    history->FieldByName("JVNumber")->SetAsInteger(1001 + n / 4);
    // Spreads the rows over 730 consecutive days, in step with the year and period above.
    history->FieldByName("TransDate")->SetAsDateTime(45700 + n * 730 / rows);
    history->FieldByName("Amount")->SetAsFloat(amount);
    history->FieldByName("TransDescription")->SetAsString("Voucher " + std::to_string(n / 4));
    history->FieldByName("JVID")->SetAsInteger(n / 4);
    history->Post();
    // Adds up the same amounts as were posted, so the GLActual rows written later agree with the
    // history.
    sums[{account, year}][period] += amount;
  }
  // Commits the last batch, which the loop leaves open; with no rows there is none.
  if (batch)
    batch->Commit();
  history->Close();
  kestro::TTransaction totals(db, {"GLActual", "GLBudget"});
  auto actual = qv7::LedgerTable(db, "t", "GLActual.DAT");
  auto budget = qv7::LedgerTable(db, "b", "GLBudget.DAT");
  actual->Open();
  budget->Open();
  // Writes one row of twelve amounts for an account and year. The caller passes A for the actual
  // sums and B for the budget, matching the table it hands in.
  auto put = [](kestro::TKESTROTable& table, int account, int year, const char* kind,
                const std::array<double, 13>& amounts) {
    table.Append();
    table.FieldByName("GLAccountID")->SetAsInteger(account);
    table.FieldByName("GLYear")->SetAsInteger(year);
    table.FieldByName("ActualBudget")->SetAsString(kind);
    for (int period = 1; period <= 12; ++period)
      table.FieldByName("Amount" + std::to_string(period))->SetAsFloat(amounts[period]);
    table.Post();
  };
  // Only an account and year that received history lines has an entry here, so an account without
  // lines gets no GLActual row.
  for (const auto& [key, amounts] : sums)
    put(*actual, key.first, key.second, "A", amounts);
  // Every account gets the same budget, 10 in period 1 up to 120 in period 12, and only for 2026,
  // the year the statements select.
  std::array<double, 13> planned{};
  for (int period = 1; period <= 12; ++period)
    planned[period] = period * 10.0;
  for (int id = 1; id <= accounts; ++id)
    put(*budget, id, 2026, "B", planned);
  actual->Close();
  budget->Close();
  totals.Commit();
}

// Times a new report from construction through layout, so nothing kept in a report object carries
// over between rounds. The page count goes back through pages; the report's destruction falls
// outside the time.
double LayOutStatement(kestro::TKESTRODatabase& db, std::int32_t stmtID, const char* format, int& pages) {
  const auto start = std::chrono::steady_clock::now();
  qv7::TrptFinancialStmt report(db);
  report.SelectedStmtID = stmtID;
  report.SelectedStmtTitle = "Bench";
  report.SelectedColumnFormat = format;
  // Period 6 of 2026 lies in the second year of the history, so the comparison with the year
  // before finds figures too.
  report.SelectedGLPeriod = 6;
  report.SelectedGLYear = 2026;
  report.Prepare();
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return qv7bench::Milliseconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_finstmt"))
    return 1;
  const int rows = qv7bench::IntOption(argc, argv, "history", 100000);
  const int accounts = qv7bench::IntOption(argc, argv, "accounts", 500);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  return qv7bench::RunOnBenchCompany("bench_finstmt", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = std::chrono::steady_clock::now();
    FillStatementBench(db, rows, accounts);
    // The two FStmt rows are written before AutoCreateFStmt is called with their IDs. Their
    // formats are repeated in the LayOutStatement calls below and should stay the same.
    qv7bench::PutBenchRow(db, "FStmt", {{"StmtID", 0}, {"StmtTitle", "Income"}, {"ColumnFormat", "Net Change: Compare budget"}});
    qv7bench::PutBenchRow(db, "FStmt", {{"StmtID", 1}, {"StmtTitle", "Balance"}, {"ColumnFormat", "Balance: Compare year"}});
    qv7::AutoCreateFStmt(db, 0, qv7::TAutoStatement::IncomeStatement);
    qv7::AutoCreateFStmt(db, 1, qv7::TAutoStatement::BalanceSheet);
    // The time printed covers the filling and also the creation of both statements, since the
    // clock is read only here.
    std::printf("%s\n%d GLHist rows over 2 years, %d accounts, written in %.0f ms (loaded machine)\n",
                qv7bench::BuildDescription().c_str(), rows, accounts, qv7bench::Milliseconds(filling));
    // The start value is larger than any real time, so the first round replaces it.
    double scanBest = 1e300, incomeBest = 1e300, balanceBest = 1e300;
    long long values = 0;
    int incomePages = 0, balancePages = 0;
    // Scan and statements are timed within the same round, so a slow spell of the machine tends to
    // touch both sides of the ratio.
    for (int round = 0; round < rounds; ++round) {
      {
        auto scan = qv7::LedgerTable(db, "scan", "GLHist.DAT");
        scan->Open();
        scanBest = std::min(scanBest, qv7bench::ScanEveryField(*scan, values));
        scan->Close();
      }
      incomeBest = std::min(incomeBest, LayOutStatement(db, 0, "Net Change: Compare budget", incomePages));
      balanceBest = std::min(balanceBest, LayOutStatement(db, 1, "Balance: Compare year", balancePages));
    }
    const int width = 52;
    qv7bench::PrintRatioHead(width);
    qv7bench::PrintReference(width, "plain scan of GLHist (every field)", scanBest);
    qv7bench::PrintRatio(width, ("income statement, Compare budget (" + std::to_string(incomePages) + " pages)").c_str(),
                         incomeBest, scanBest);
    qv7bench::PrintRatio(width, ("balance sheet, Compare year (" + std::to_string(balancePages) + " pages)").c_str(),
                         balanceBest, scanBest);
    // The target is printed for the reader and not tested; a slower result still returns 0.
    std::printf("target: each within 0.5x of the scan (values read: %lld)\n", values);
    return 0;
  }, true);
}
