// The sales history against one plain scan of ARInvDet in the same run:
// with N posted invoices of L lines over three years (a tenth of the
// invoices unposted besides), the history's query opened with the filter's
// "All" selection, and with its defaults (the fiscal year), a grid's 11
// rows read (target 3x the scan), filtered
// to one year and period (every row read, 1x) and to one customer (every
// row read, 0.5x), one year exported (every line built, 4x; also the walk
// alone, as the window exports the rows it shows) and one period
// printed (laid out into pages, 1x); each against a TKESTROTable
// First-to-Eof scan of ARInvDet reading every field. Figures are measured
// on whatever else the machine runs. Run by hand:
//
//   bench_saleshistory [--invoices=N] [--lines=L] [--rounds=R] [--only=F] [--pages=FILE]
//
// Defaults: 50000 invoices, 250000 lines, best of 3; --only runs only the
// F-th figure (1 "All", 2 the fiscal year, 3 year and period, 4 one
// customer, 5 the export, 6 the printout), for profiling; --pages appends
// the last round's printed pages to FILE (outside the timing).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/TextExport.h"
#include "app/sales_analysis/SalesHistoryFilterForm.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/sales_analysis/SalesHistoryReport.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "bench/PageDump.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;
using qv7bench::Milliseconds;

constexpr int kSalesCustomers = qv7bench::kBenchSalesCustomers;

long long ReadSalesRows(plat::TDataSet& rows, int most) {
  long long values = 0;
  int read = 0;
  for (rows.First(); !rows.Eof() && read < most; rows.Next(), ++read)
    for (const char* name : {"InvoiceNo", "ExtAmount", "Domestic", "Profit", "FullName"})
      values += rows.FieldByName(name)->AsVariant().IsNull() ? 0 : 1;
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_saleshistory"))
    return 1;
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int lines = qv7bench::IntOption(argc, argv, "lines", 250000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  const int only = qv7bench::IntOption(argc, argv, "only", 0);
  const std::string pagesFile = qv7bench::TextOption(argc, argv, "pages");
  auto runs = [only](int figure) { return only == 0 || only == figure; };
  return qv7bench::RunOnBenchCompany("bench_saleshistory", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = TClock::now();
    qv7bench::FillBenchSales(db, invoices, lines);
    std::printf("%d posted invoices (and %d unposted), %d lines over 3 years, written in %.0f ms\n", invoices,
                invoices / 10, lines, Milliseconds(filling));
    double scanBest = 1e300, allBest = 1e300, periodBest = 1e300, customerBest = 1e300, exportBest = 1e300,
           walkBest = 1e300,
           printBest = 1e300, defaultsBest = 1e300;
    long long values = 0, periodRows = 0, customerRows = 0;
    std::size_t exportLines = 0;
    int printPages = 0;
    for (int round = 0; round < rounds; ++round) {
      {
        auto scan = qv7::LedgerTable(db, "scan", "ARInvDet.DAT");
        scan->Open();
        scanBest = std::min(scanBest, qv7bench::ScanEveryField(*scan, values));
        scan->Close();
      }
      auto query = qv7::SalesHistoryQuery(db, true, "#,##0.00");
      auto run = [&](const qv7::TSalesHistorySelection& selection, int most) {
        qv7::SelectSalesHistory(*query, selection);
        query->Open();
        return ReadSalesRows(*query, most);
      };
      auto start = TClock::now();
      if (runs(1)) {
        values += run({}, 11);
        allBest = std::min(allBest, Milliseconds(start));
      }
      // The filter's own defaults: the fiscal year, every period.
      qv7::TSalesHistorySelection defaults;
      defaults.Year = 2026;
      start = TClock::now();
      if (runs(2)) {
        values += run(defaults, 11);
        defaultsBest = std::min(defaultsBest, Milliseconds(start));
      }

      qv7::TSalesHistorySelection period;
      period.Year = 2025;
      period.Period = 6;
      start = TClock::now();
      if (runs(3)) {
        periodRows = run(period, 1 << 30) / 5;
        periodBest = std::min(periodBest, Milliseconds(start));
      }

      qv7::TSalesHistorySelection customer;
      customer.CustomerID = kSalesCustomers / 2;
      start = TClock::now();
      if (runs(4)) {
        customerRows = run(customer, 1 << 30) / 5;
        customerBest = std::min(customerBest, Milliseconds(start));
      }

      qv7::TSalesHistorySelection year;
      year.Year = 2025;
      start = TClock::now();
      if (runs(5)) {
        qv7::SelectSalesHistory(*query, year);
        query->Open();
        const auto walk = TClock::now();
        exportLines = qv7::ExportLines(*query, qv7::SalesHistoryExportColumns(), '\t').size();
        exportBest = std::min(exportBest, Milliseconds(start));
        // The window exports the rows it already shows: the walk alone.
        walkBest = std::min(walkBest, Milliseconds(walk));
      }

      start = TClock::now();
      if (runs(6)) {
        qv7::SelectSalesHistory(*query, period);
        qv7::TrptSalesHistory report(db);
        report.Select(*query);
        plat::TFixedTextMetrics metrics;
        printPages = static_cast<int>(report.Layout(metrics).Pages.size());
        printBest = std::min(printBest, Milliseconds(start));
        if (!pagesFile.empty() && round == rounds - 1)
          qv7bench::AppendPages(pagesFile, "Sales History", report.Model());
      }
      query->Close();
    }
    std::printf("one period: %lld rows; one customer: %lld rows; one year exported: %zu lines; one period printed: "
                "%d pages\n",
                periodRows, customerRows, exportLines, printPages);
    constexpr int kWidth = 44;
    qv7bench::PrintRatioHead(kWidth);
    qv7bench::PrintReference(kWidth, "ARInvDet scan, every field", scanBest);
    auto print = [&](const char* what, double best) {
      if (best < 1e300)
        qv7bench::PrintRatio(kWidth, what, best, scanBest);
    };
    print("history, All selection, 11 rows (3)", allBest);
    print("history, fiscal year, 11 rows (3)", defaultsBest);
    print("history, one year and period (1)", periodBest);
    print("history, one customer (0.5)", customerBest);
    print("export of one year (4)", exportBest);
    print("  of which the open history's walk", walkBest);
    print("printed history of one period (1)", printBest);
    return 0;
  });
}
