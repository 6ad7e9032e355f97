// Lays out a list report over an engine table into the page model: a title,
// a column header and a page footer with its number on every page, a detail
// line per entry (four field texts, the amount formatted) and a summary with
// the sum and count. Prints pages and entries per second, with text measured
// by Qt's fonts (as the preview and the printer do) and by fixed metrics (the
// layout alone). Run by hand:
//
//   bench_report_layout [--rows=N] [--rounds=R]
//
// Defaults: 100000 entries, best of 3. Headless (offscreen platform).
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/components/KESTROEngine.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPainter.h"

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds starts far above any real timing, so the first round's run replaces it in main's
// comparison without a special case.
struct TRun {
  double Milliseconds = 1e300;
  int Pages = 0;
  double Sum = 0;
};

// One layout of the list report over an open dataset.
TRun LayOut(plat::TDataSet& ledger, plat::TTextMetrics& metrics) {
  plat::TReport report;
  report.Title = "General Ledger Entries";
  report.DataSet = &ledger;
  report.HasTitle = report.HasColumnHeader = report.HasPageFooter = report.HasSummary = true;
  report.TitleBand.Height = 30;
  report.TitleBand.Add<plat::TReportSystemData>(0, 0, 400, 24)->Kind = plat::TReportSystemData::ReportTitle;
  report.ColumnHeader.Height = 20;
  const char* const captions[] = {"Entry", "Account", "Amount", "Memo"};
  const double lefts[] = {0, 80, 200, 300};
  const double widths[] = {70, 110, 90, 400};
  for (int i = 0; i < 4; ++i)
    report.ColumnHeader.Add<plat::TReportLabel>(lefts[i], 0, widths[i], 18, captions[i]);
  report.Detail.Height = 16;
  const char* const fields[] = {"EntryID", "Account", "Amount", "Memo"};
  for (int i = 0; i < 4; ++i) {
    // Index 2 is Amount, the one column built as an expression, because it needs a mask and right
    // alignment; the others print the field's text as it is.
    if (i == 2) {
      auto* amount = report.Detail.Add<plat::TReportExpression>(lefts[i], 0, widths[i], 16);
      amount->DataSet = &ledger;
      amount->FieldName = fields[i];
      amount->Mask = "#,##0.00";
      amount->Alignment = plat::TReportAlignment::Right;
    } else {
      auto* text = report.Detail.Add<plat::TReportFieldText>(lefts[i], 0, widths[i], 16);
      text->DataSet = &ledger;
      text->FieldName = fields[i];
    }
  }
  report.Summary.Height = 20;
  // The pointer is kept because the sum is read back from this object after the layout, while
  // report is still alive.
  auto* total = report.Summary.Add<plat::TReportExpression>(200, 0, 90, 18);
  total->Function = plat::TReportExpression::Sum;
  total->DataSet = &ledger;
  total->FieldName = "Amount";
  total->Mask = "#,##0.00";
  auto* count = report.Summary.Add<plat::TReportExpression>(0, 0, 70, 18);
  count->Function = plat::TReportExpression::Count;
  count->DataSet = &ledger;
  count->FieldName = "EntryID";
  report.PageFooter.Height = 20;
  report.PageFooter.Add<plat::TReportSystemData>(300, 0, 100, 18)->Prefix = "Page ";

  TRun run;
  // The clock starts once the bands are built, so the figure covers Layout alone and not the
  // setting up of the report.
  const auto start = TClock::now();
  report.Layout(metrics);
  run.Milliseconds = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  run.Pages = report.PageCount();
  // Read only after Layout, which walks the entries and builds up the sum; main uses it to prove
  // that every entry was visited.
  run.Sum = total->Total();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_report_layout"))
    return 2;
  const int rows = qv7bench::IntOption(argc, argv, "rows", 100000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  // Must come before the QApplication is constructed, since Qt chooses its platform plugin there;
  // set later, it would have no effect and a machine without a display would fail.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  char pattern[] = "/tmp/qv7-report-layout-XXXXXX";
  // mkdtemp writes the generated name over the X's, so pattern has to be a writable array and is
  // copied into path only afterwards.
  if (!mkdtemp(pattern)) {
    std::perror("bench_report_layout");
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  try {
    kestro::StartEngineComponents();
    auto* database = new kestro::TKESTRODatabase(&kestro::Session());
    database->SetDatabaseName("Bench");
    database->SetDirectory(path);
    database->Open();
    qv7bench::CreateLedger(*database->EngineDirectory(), rows);
    {
      // The inner block destroys the dataset before StopEngineComponents runs. Its database name
      // must match the "Bench" set on the database above.
      qv7bench::TLedgerDataSet ledger;
      ledger.SetName("tblLedger");
      ledger.SetDatabaseName("Bench");
      ledger.Open();
      // Works out the sum independently of the report, so the formula must agree with what
      // CreateLedger writes. With 100000 rows, each thousand entries adds 499500 * 1.25 = 624375,
      // giving 62437500. Every amount is a multiple of 0.25, which a double holds exactly, so the
      // test below can use != without a tolerance.
      double expected = 0;
      for (int n = 1; n <= rows; ++n)
        expected += (n % 1000) * 1.25;
      plat::TQtTextMetrics qtMetrics;
      plat::TFixedTextMetrics fixedMetrics;
      TRun qt, fixed;
      for (int round = 0; round < rounds; ++round) {
        const TRun a = LayOut(ledger, qtMetrics);
        const TRun b = LayOut(ledger, fixedMetrics);
        // A wrong sum makes the exit code 1, but the rounds go on and the figures are still
        // printed.
        if (a.Sum != expected || b.Sum != expected) {
          std::fprintf(stderr, "bench_report_layout: the summary's sum is %.2f, not %.2f\n", a.Sum, expected);
          result = 1;
        }
        // The whole run is copied, so the pages printed belong to the same round as the best time.
        if (a.Milliseconds < qt.Milliseconds)
          qt = a;
        if (b.Milliseconds < fixed.Milliseconds)
          fixed = b;
      }
      std::printf("List report over %d ledger entries of an engine table, best of %d\n", rows, rounds);
      std::printf("%-18s %8s %10s %12s %14s\n", "text measured by", "pages", "ms", "pages/s", "entries/s");
      for (const auto& [name, run] : {std::pair<const char*, TRun>{"Qt fonts", qt}, {"fixed metrics", fixed}})
        std::printf("%-18s %8d %10.1f %12.0f %14.0f\n", name, run.Pages, run.Milliseconds,
                    run.Pages / (run.Milliseconds / 1000), rows / (run.Milliseconds / 1000));
      ledger.Close();
    }
    kestro::StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_report_layout: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  // Reached after a caught exception too. The error_code overload keeps a failed removal from
  // throwing or changing the result.
  std::filesystem::remove_all(path, ignored);
  return result;
}
