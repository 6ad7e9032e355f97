// The sales reports and the invoice register against plain scans in the
// same run: with N posted invoices of L lines over three years (a tenth of
// the invoices unposted besides), each of the eight sales reports for one
// period (its year to date selected, sorted and laid out into pages;
// target 3x a TKESTROTable First-to-Eof scan of ARInvDet reading every
// field) and the register of one period (0.5x such a scan of ARInv).
// Figures are measured on whatever else the machine runs. Run by hand:
//
//   bench_salesreports [--invoices=N] [--lines=L] [--rounds=R] [--period=P] [--only=I]
//
// Defaults: 50000 invoices, 250000 lines, best of 3, period 6 of 2025;
// --only runs only the I-th report of the wizard's list (1 the register),
// for profiling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/sales_analysis/SalesReports.h"
#include "app/sales_analysis/SalesReportsForm.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;
using qv7bench::Milliseconds;

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_salesreports"))
    return 1;
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int lines = qv7bench::IntOption(argc, argv, "lines", 250000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  const int period = qv7bench::IntOption(argc, argv, "period", 6);
  const int only = qv7bench::IntOption(argc, argv, "only", 0) - 1;
  return qv7bench::RunOnBenchCompany("bench_salesreports", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = TClock::now();
    qv7bench::FillBenchSales(db, invoices, lines);
    std::printf("%d posted invoices (and %d unposted), %d lines over 3 years, written in %.0f ms\n", invoices,
                invoices / 10, lines, Milliseconds(filling));
    constexpr int kReports = 9;
    double best[kReports];
    std::fill(std::begin(best), std::end(best), 1e300);
    int pages[kReports] = {};
    double opened[kReports];
    std::fill(std::begin(opened), std::end(opened), 1e300);
    double detailScan = 1e300, invoiceScan = 1e300;
    long long values = 0;
    for (int round = 0; round < rounds; ++round) {
      detailScan = std::min(detailScan, qv7bench::ScanBenchTable(db, "ARInvDet.DAT", values));
      invoiceScan = std::min(invoiceScan, qv7bench::ScanBenchTable(db, "ARInv.DAT", values));
      for (int report = 0; report < kReports; ++report) {
        if (only >= 0 && report != only)
          continue;
        qv7::TSalesReportChoice choice;
        choice.Report = report;
        choice.Period = period;
        choice.Year = 2025;
        const auto start = TClock::now();
        {
          auto form = qv7::MakeSalesReport(db, true, choice);
          qv7::OpenSalesReport(*form);
          opened[report] = std::min(opened[report], Milliseconds(start));
          plat::TFixedTextMetrics metrics;
          pages[report] = static_cast<int>(form->Layout(metrics).Pages.size());
        }
        best[report] = std::min(best[report], Milliseconds(start));
      }
    }
    constexpr int kWidth = 62;
    qv7bench::PrintRatioHead(kWidth);
    qv7bench::PrintReference(kWidth, "ARInvDet scan, every field", detailScan);
    qv7bench::PrintReference(kWidth, "ARInv scan, every field", invoiceScan);
    const char* names[kReports] = {"register of one period (0.5, ARInv)",
                                   "Sales by Type (3)",
                                   "Sales by Type /Item (3)",
                                   "Sales by Type /Item /Customer (3)",
                                   "Sales by Customer (3)",
                                   "Sales by Customer /Type /Item (3)",
                                   "Sales by Salesman (3)",
                                   "Sales by Customer Type (3)",
                                   "Sales by Customer Type /Customer (3)"};
    for (int report = 0; report < kReports; ++report) {
      if (only >= 0 && report != only)
        continue;
      char opening[48];
      std::snprintf(opening, sizeof opening, ", %d p., open %.0f ms", pages[report], opened[report]);
      const std::string label = std::string(names[report]) + opening;
      qv7bench::PrintRatio(kWidth, label.c_str(), best[report], report == 0 ? invoiceScan : detailScan);
    }
    return 0;
  });
}
