// The AR reports against plain scans in the same run: with N open invoices
// of C customers (every tenth in a rated currency, half flagged for
// statements) and P payments, the aged receivables report (target 3x a
// TKESTROTable First-to-Eof scan of ARInv reading every field), its summary
// (2x), the statements of every flagged customer (5x) and a year of AR
// history (3x one scan of ARInv and one of ARPmt together), each selected,
// opened and laid out into pages. Figures are measured on whatever else the
// machine runs: each round is set against its own round's scans, and the
// best, median and worst of the rounds are printed. Run by hand:
//
//   bench_arreports [--invoices=N] [--customers=C] [--payments=P] [--rounds=R] [--only=I]
//                   [--pages=FILE]
//
// Defaults: 100000 invoices, 5000 customers, 60000 payments, 3 rounds;
// --only runs only the I-th report (1 aged, 2 summary, 3 statements, 4
// history), for profiling; --pages appends the last round's pages to FILE
// as text (PageDump.h; that round then times the writing too).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARHistoryReport.h"
#include "app/receivables/ARStatementsReport.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "bench/PageDump.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;
using qv7bench::Milliseconds;

// Builds a company's receivables tables from row numbers, then times four reports on them. Each
// round first scans ARInv and ARPmt, then makes, selects and lays out each chosen report, so that
// its ratio is taken against scans made moments before. The filled dates, the as-of date and the
// history year all hang on this one day: moving it means changing the year 2025 given to the
// history report too. Per-report arrays share one index, from the timing loop to the printed names
// and targets.
const plat::TDateTime kFirstDay = plat::EncodeDate(2025, 1, 1);

// Every value follows from the row number by a remainder or a product, so the same options give
// the same tables on each run. Invoices and payments meet only through CustomerID: no rows linking
// a payment to an invoice are written.
void Fill(kestro::TKESTRODatabase& db, int invoices, int customers, int payments) {
  qv7bench::AppendFilledBenchRows(db, "Currency", 2, [](plat::TDataSet& row, int i) {
    row.FieldByName("CurrencyID")->SetAsInteger(i);
    row.FieldByName("CurrencyName")->SetAsString(i == 1 ? "Dollars" : "Euros");
    // Only currency 2 carries a rate; currency 1 keeps 0.0, so both the rated and the unrated case
    // occur in the data.
    row.FieldByName("ExchangeRate")->SetAsFloat(i == 1 ? 0.0 : 1.25);
  });
  qv7bench::AppendFilledBenchRows(db, "Customer", customers, [customers](plat::TDataSet& row, int i) {
    row.FieldByName("CustomerID")->SetAsInteger(i);
    row.FieldByName("CustomerNo")->SetAsString(qv7bench::BenchText("C", 100000 + i));
    // The factor scatters the names, so that name order differs from ID order: with 5000
    // customers, i = 1 gives 2919 and i = 2 gives 838.
    row.FieldByName("CustomerName")->SetAsString(qv7bench::BenchText("Customer ", (i * 7919) % customers));
    row.FieldByName("Phone")->SetAsString("555-0100");
    row.FieldByName("AddressLine1")->SetAsString("1 Main St");
    row.FieldByName("City")->SetAsString("Springfield");
    // Multiples of ten are even, so every customer in the rated currency is also flagged for a
    // statement by the next line.
    row.FieldByName("CurrencyID")->SetAsInteger(i % 10 == 0 ? 2 : 1);
    row.FieldByName("PrintStatement")->SetAsBoolean(i % 2 == 0);
    row.FieldByName("CustomerMessage")->SetAsString("Thank you for your business.");
  });
  qv7bench::AppendFilledBenchRows(db, "ARInv", invoices, [&](plat::TDataSet& row, int i) {
    // The division is done in floating point to spread the rows evenly over 365 days, about 274
    // invoices a day at 100000. The casts below then drop the time of day, so that the year, the
    // period and the stored date agree.
    const plat::TDateTime date = kFirstDay + (i * 365.0 / invoices);
    int year = 0, month = 0, day = 0;
    kestro::DecodeDate(static_cast<int>(date), year, month, day);
    row.FieldByName("ARInvoiceID")->SetAsInteger(i);
    row.FieldByName("CustomerID")->SetAsInteger(1 + i % customers);
    row.FieldByName("InvoiceNo")->SetAsString(qv7bench::BenchText("I", 1000000 + i));
    row.FieldByName("InvoiceDate")->SetAsDateTime(static_cast<int>(date));
    row.FieldByName("InvoiceAmount")->SetAsFloat(100.0 + i % 50);
    // Always 60 less than the invoice amount (i = 7 gives 107 and 47) and never below 40, so every
    // invoice stays open.
    row.FieldByName("Owing")->SetAsFloat(40.0 + i % 50);
    row.FieldByName("NetDays")->SetAsInteger(30);
    row.FieldByName("GLYear")->SetAsInteger(year);
    row.FieldByName("GLPeriod")->SetAsInteger(month);
    // Repeats the CustomerID expression so that the invoice's currency matches its customer's: i =
    // 9 belongs to customer 10 and gets currency 2. Change both lines together.
    row.FieldByName("CurrencyID")->SetAsInteger((1 + i % customers) % 10 == 0 ? 2 : 1);
    // Every seventh invoice is left unposted, so the reports meet both states.
    row.FieldByName("Posted")->SetAsBoolean(i % 7 != 0);
  });
  qv7bench::AppendFilledBenchRows(db, "ARPmt", payments, [&](plat::TDataSet& row, int i) {
    const plat::TDateTime date = kFirstDay + (i * 365.0 / payments);
    int year = 0, month = 0, day = 0;
    kestro::DecodeDate(static_cast<int>(date), year, month, day);
    row.FieldByName("PaymentID")->SetAsInteger(i);
    // Steps through the customers by three: i = 1 pays for customer 4, i = 2 for customer 7. A
    // customer count divisible by three would leave two thirds of them without payments.
    row.FieldByName("CustomerID")->SetAsInteger(1 + (i * 3) % customers);
    row.FieldByName("ChequeNo")->SetAsString(qv7bench::BenchText("Q", 100000 + i));
    row.FieldByName("PaymentDate")->SetAsDateTime(static_cast<int>(date));
    row.FieldByName("ChequeAmount")->SetAsFloat(60.0);
    row.FieldByName("GLYear")->SetAsInteger(year);
    row.FieldByName("GLPeriod")->SetAsInteger(month);
    row.FieldByName("Posted")->SetAsBoolean(true);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_arreports"))
    return 1;
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 100000);
  // At least ten customers, so that one of them falls in the rated currency and the remainders in
  // Fill never divide by zero.
  const int customers = std::max(10, qv7bench::IntOption(argc, argv, "customers", 5000));
  const int payments = qv7bench::IntOption(argc, argv, "payments", 60000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  // Turned into an index from zero: the default 0 becomes -1, which runs all reports, and --only=3
  // becomes 2, the statements. A number above 4 matches no report.
  const int only = qv7bench::IntOption(argc, argv, "only", 0) - 1;
  const std::string pagesFile = qv7bench::TextOption(argc, argv, "pages");
  return qv7bench::RunOnBenchCompany("bench_arreports", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = TClock::now();
    Fill(db, invoices, customers, payments);
    std::printf("%d open invoices of %d customers and %d payments written in %.0f ms\n", invoices, customers,
                payments, Milliseconds(filling));
    // Opened once, outside the timings, and kept open until the rounds end, because each
    // statements report is handed this same table.
    auto company = qv7::LedgerTable(db, "company", "Company.DAT");
    company->Open();
    constexpr int kReports = 4;
    qv7bench::TRoundRatios roundRatios[kReports];
    int pages[kReports] = {};
    double opened[kReports], laidOut[kReports];
    // A start value larger than any real time, so the first round's figure always replaces it.
    std::fill(std::begin(opened), std::end(opened), 1e300);
    std::fill(std::begin(laidOut), std::end(laidOut), 1e300);
    double invoiceScan = 1e300, paymentScan = 1e300;
    long long values = 0;
    qv7::TAPReportSelection selection;
    // 365 days after 1 January 2025 is 1 January 2026, so the ageing looks back over the whole
    // filled year.
    selection.AsOfDate = kFirstDay + 365;
    for (int round = 0; round < rounds; ++round) {
      const double roundInvoices = qv7bench::ScanBenchTable(db, "ARInv.DAT", values);
      const double roundPayments = qv7bench::ScanBenchTable(db, "ARPmt.DAT", values);
      invoiceScan = std::min(invoiceScan, roundInvoices);
      paymentScan = std::min(paymentScan, roundPayments);
      for (int report = 0; report < kReports; ++report) {
        if (only >= 0 && report != only)
          continue;
        // Started before the report is made, so construction and selection count as opening it.
        const auto start = TClock::now();
        {
          // Each branch calls Select on the concrete type before moving the report into this base
          // pointer, through which the layout is then done. The report is destroyed at the end of
          // this block.
          std::unique_ptr<plat::TReport> form;
          if (report == 0) {
            auto aged = std::make_unique<qv7::TrptAgedTrialBalance>(db);
            aged->Select(selection);
            form = std::move(aged);
          } else if (report == 1) {
            auto summary = std::make_unique<qv7::TrptAgedReceivablesSummary>(db);
            summary->Select(selection);
            form = std::move(summary);
          } else if (report == 2) {
            auto statements = std::make_unique<qv7::TrptARStatements>(db, *company);
            statements->Select(selection);
            form = std::move(statements);
          } else {
            auto history = std::make_unique<qv7::TrptARHistory>(db);
            qv7::TAPReportSelection year;
            // Period 0 together with the year stands for the whole of 2025 rather than one month.
            year.GLPeriod = 0;
            year.GLYear = 2025;
            history->Select(year);
            form = std::move(history);
          }
          const double open = Milliseconds(start);
          opened[report] = std::min(opened[report], open);
          plat::TFixedTextMetrics metrics;
          pages[report] = static_cast<int>(form->Layout(metrics).Pages.size());
          // Layout is the total less the opening: 500 ms in all with 120 ms to open gives 380 ms.
          // The two minima are kept apart, so they may come from different rounds.
          laidOut[report] = std::min(laidOut[report], Milliseconds(start) - open);
          if (!pagesFile.empty() && round == rounds - 1)
            qv7bench::AppendPages(pagesFile, form->Title.c_str(), form->Model());
        }
        // Read after the report's block has closed, so the ratio also covers destroying the
        // report, which the open and layout figures leave out. The history reads both tables and
        // is therefore set against both scans.
        roundRatios[report].Add(Milliseconds(start), report == 3 ? roundInvoices + roundPayments : roundInvoices);
      }
    }
    company->Close();
    constexpr int kWidth = 62;
    std::printf("best scans: ARInv %.3f ms, ARPmt %.3f ms (every field)\n", invoiceScan, paymentScan);
    qv7bench::PrintRoundRatioHead(kWidth);
    const char* names[kReports] = {"Aged Receivables", "Aged Receivables Summary", "AR Statements, all",
                                   "AR History, one year (ARInv + ARPmt)"};
    const double targets[kReports] = {3, 2, 5, 3};
    for (int report = 0; report < kReports; ++report) {
      // A report that was passed over still holds the 1e300 start values and has no ratios, so the
      // same test skips it here.
      if (only >= 0 && report != only)
        continue;
      char count[64];
      std::snprintf(count, sizeof count, ", %d p., open %.0f, layout %.0f ms", pages[report], opened[report],
                    laidOut[report]);
      const std::string label = std::string(names[report]) + count;
      qv7bench::PrintRoundRatio(kWidth, label.c_str(), roundRatios[report], targets[report]);
    }
    // Missing a target shows only in the printed figures; it does not change this result.
    return 0;
  });
}
