// The period-end work against plain scans of the same run: with H GLHist
// rows (a fifth on the bank's account, half of those reconciled) the bank
// reconciliation's reload (its history table opened on the unreconciled
// rows of the account, every listed row read for Outstanding, the balance
// from the totals) against a First-to-Eof scan of GLHist reading every
// field; the year-end over two years of totals of A accounts against the
// same scan; and, with N AP invoices of V vendors (every tenth owing, half
// the vendors in a rated currency), each AP report opened and laid out
// into pages against a scan of APInv. Run by hand:
//
//   bench_periodend [--history=H] [--accounts=A] [--invoices=N] [--vendors=V] [--rounds=R]
//
// Defaults: 100000 history rows, 500 accounts, 50000 invoices, 500 vendors,
// best of 3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/BankRecForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/YearEndForm.h"
#include "app/payables/AgedPayablesReport.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TPeriodEndClock = std::chrono::steady_clock;
using qv7bench::Milliseconds;

// Account that the bank rows of GLHist carry and that the reconciliation is timed on. Both fixed
// accounts stay below 2000, where the generated account numbers start, so neither can clash with
// one of them.
constexpr std::int32_t kPeriodEndBank = 1010;
constexpr std::int32_t kPeriodEndRetained = 3900;

// Prefix followed by N's digits (appended, which keeps g++ 12's overlap
// warning about operator+ on a literal quiet).
std::string PeriodEndText(const char* prefix, long n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// Accounts 1010 (the bank) and 2000.. (types by number), the retained
// earnings account, and their totals in 2025 and 2026.
void FillChartAndTotals(kestro::TKESTRODatabase& db, int accounts) {
  auto chart = qv7::LedgerTable(db, "a", "GLAccnt.DAT");
  auto totals = qv7::LedgerTable(db, "t", "GLActual.DAT");
  chart->Open();
  totals->Open();
  // One transaction spans both tables, so no account can be committed without its totals. It is
  // held open for every account and committed once, after the loop.
  kestro::TTransaction batch(db, {"GLAccnt", "GLActual"});
  // Writes one chart row and two totals rows, 2025 and 2026, for the account. It relies on both
  // tables being open and the batch being active.
  auto account = [&](std::int32_t id, int type, bool retained) {
    chart->Append();
    chart->FieldByName("GLAccountID")->SetAsInteger(id);
    chart->FieldByName("GLAccount")->SetAsString(std::to_string(id));
    chart->FieldByName("AccountName")->SetAsString(PeriodEndText("Account ", id));
    chart->FieldByName("AccountType")->SetAsInteger(type);
    chart->FieldByName("RetainedEarnings")->SetAsBoolean(retained);
    chart->Post();
    for (int year : {2025, 2026}) {
      totals->Append();
      totals->FieldByName("GLAccountID")->SetAsInteger(id);
      totals->FieldByName("GLYear")->SetAsInteger(year);
      totals->FieldByName("ActualBudget")->SetAsString("A");
      // Opening balances run from 0 to 600 in steps of 100: account 1010 gives 1010 % 7 = 2, so
      // 200.
      totals->FieldByName("OpeningBal")->SetAsFloat(100.0 * (id % 7));
      // Fills the fields Amount1 to Amount12. An even account grows by 12.5 per period, so the
      // year sums to 12.5 * 78 = 975; an odd one sums to -975.
      for (int period = 1; period <= 12; ++period)
        totals->FieldByName(PeriodEndText("Amount", period))->SetAsFloat((id % 2 == 0 ? 12.5 : -12.5) * period);
      totals->Post();
    }
  };
  account(kPeriodEndBank, 1, false);
  account(kPeriodEndRetained, 5, true);
  // Types cycle through 1 to 4, so 2000 is type 1, 2003 is type 4 and 2004 is type 1 again. Type 5
  // is left to the retained earnings account.
  for (int n = 0; n < accounts; ++n)
    account(2000 + n, 1 + n % 4, false);
  batch.Commit();
}

void FillBankHistory(kestro::TKESTRODatabase& db, int rows) {
  const plat::TDateTime first = plat::EncodeDate(2025, 1, 1);
  // The 730 days are 2025 and 2026 together, the same two years that have totals. The helper
  // decides which rows are the bank's and passes that in as bank.
  qv7bench::AppendBenchHistoryRows(db, rows, first, 730.0, [](plat::TDataSet& history, int n, bool bank) {
    // Other rows spread over 400 accounts, 2000 to 2399. The chart holds all of them when
    // --accounts is at least 400.
    history.FieldByName("GLAccountID")->SetAsInteger(bank ? kPeriodEndBank : 2000 + n % 400);
    history.FieldByName("Source")->SetAsString(n % 3 == 0 ? "AP" : n % 3 == 1 ? "AR" : "GL");
    history.FieldByName("TransType")->SetAsString(n % 3 == 0 ? "Chq" : n % 3 == 1 ? "Pmt" : "JV");
    history.FieldByName("Amount")->SetAsFloat(n % 2 == 0 ? 99.75 : -42.5);
    history.FieldByName("TransDescription")->SetAsString(PeriodEndText("AP Cheque ", 7000 + n));
    history.FieldByName("VendorID")->SetAsInteger(10000 + n % 500);
    history.FieldByName("CustomerID")->SetAsInteger(10000 + n % 300);
    // Both flags get the same value, so no row is left reconciling but not reconciled. A bank row
    // counts as reconciled only when n is a multiple of 10; the rest are what the reload has to
    // list.
    history.FieldByName("Reconciled")->SetAsBoolean(bank && n % 10 == 0);
    history.FieldByName("Reconciling")->SetAsBoolean(bank && n % 10 == 0);
  });
}

// Vendors 10000.. (every other one in currency 2 at 0.8) and N invoices,
// every tenth owing, spread over three years of periods.
void FillPayables(kestro::TKESTRODatabase& db, int invoices, int vendors) {
  // Currencies go in before the vendors that refer to them. Their GL accounts all point at 2000,
  // the first generated account.
  qv7bench::PutBenchRow(db, "Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 0.0}, {"APGLAccountID", 2000}, {"APDiscGLAccountID", 2000}, {"ARGLAccountID", 2000}, {"ARDiscGLAccountID", 2000}});
  qv7bench::PutBenchRow(db, "Currency", {{"CurrencyID", 2}, {"CurrencyName", "Euros"}, {"ExchangeRate", 0.8}, {"APGLAccountID", 2000}, {"APDiscGLAccountID", 2000}, {"ARGLAccountID", 2000}, {"ARDiscGLAccountID", 2000}});
  {
    auto vendor = qv7::LedgerTable(db, "v", "Vendor.DAT");
    vendor->Open();
    kestro::TTransaction batch(db, {"Vendor"});
    for (int v = 0; v < vendors; ++v) {
      vendor->Append();
      vendor->FieldByName("VendorID")->SetAsInteger(10000 + v);
      vendor->FieldByName("VendorNo")->SetAsString(PeriodEndText("V", 10000 + v));
      vendor->FieldByName("VendorName")->SetAsString(PeriodEndText("Vendor ", v));
      // Vendor 10000 gets currency 1, 10001 gets currency 2, and so on in turn.
      vendor->FieldByName("CurrencyID")->SetAsInteger(1 + v % 2);
      vendor->FieldByName("Phone")->SetAsString(PeriodEndText("555-", 1000 + v));
      vendor->Post();
    }
    batch.Commit();
  }
  auto invoice = qv7::LedgerTable(db, "i", "APInv.DAT");
  invoice->Open();
  // Held by pointer so that the loop can replace the transaction every 2500 invoices, which bounds
  // how much a single commit has to carry.
  std::unique_ptr<kestro::TTransaction> batch;
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  for (int n = 0; n < invoices; ++n) {
    if (n % 2500 == 0) {
      // The finished batch must be committed before the assignment below, because make_unique
      // constructs the new transaction while the old object still exists. At n = 0 there is none
      // yet.
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"APInv"});
    }
    // 2024 is a leap year, so day 1095 is 31 December 2026 and every invoice falls before it. With
    // 50000 invoices that is about 46 a day. The .0 keeps the division in floating point.
    const plat::TDateTime date = first + (n * 1095.0 / invoices);
    int year = 0, month = 0, day = 0;
    // Year and period come from the invoice date itself, so they agree with it; periods are
    // calendar months here.
    kestro::DecodeDate(date, year, month, day);
    invoice->Append();
    invoice->FieldByName("APInvoiceID")->SetAsInteger(n + 1);
    // Needs at least one vendor, since the remainder divides by the count.
    invoice->FieldByName("VendorID")->SetAsInteger(10000 + n % vendors);
    invoice->FieldByName("InvoiceNo")->SetAsString(PeriodEndText("INV", n));
    invoice->FieldByName("InvoiceDate")->SetAsDateTime(date);
    invoice->FieldByName("DueDate")->SetAsDateTime(date + 30);
    invoice->FieldByName("InvoiceAmount")->SetAsFloat(125.5);
    // Paid and owing always add up to the invoice amount of 125.5: invoice n = 0 owes all of it, n
    // = 1 none.
    invoice->FieldByName("PaidAmount")->SetAsFloat(n % 10 == 0 ? 0.0 : 125.5);
    invoice->FieldByName("Owing")->SetAsFloat(n % 10 == 0 ? 125.5 : 0.0);
    invoice->FieldByName("GLYear")->SetAsInteger(year);
    invoice->FieldByName("GLPeriod")->SetAsInteger(month);
    invoice->FieldByName("Posted")->SetAsBoolean(true);
    invoice->Post();
  }
  // Commits the last batch, which the loop never reaches: rows 47500 to 49999 by default. With no
  // invoices the pointer is still null.
  if (batch)
    batch->Commit();
}

// The figure is the one ScanEveryField returns for a table that is already open, so opening and
// closing are not part of it.
double PeriodEndScan(kestro::TKESTRODatabase& db, const char* table, long long& values) {
  auto rows = qv7::LedgerTable(db, "scan", std::string(table) + ".DAT");
  rows->Open();
  const double ms = qv7bench::ScanEveryField(*rows, values);
  rows->Close();
  return ms;
}

// Times the whole reload, building the parties and the history table included. outstanding ends as
// the unreconciled sum plus the account's balance, and the clock stops before the table is closed.
double ReloadReconciliation(kestro::TKESTRODatabase& db, plat::Currency& outstanding) {
  const auto start = TPeriodEndClock::now();
  qv7::TBankRecParties parties(db);
  auto history = qv7::BankRecHistoryTable(db, parties);
  outstanding = qv7::ListUnreconciled(*history, kPeriodEndBank);
  outstanding += qv7::BankAccountBalance(db, kPeriodEndBank);
  const double ms = Milliseconds(start);
  history->Close();
  return ms;
}

// TReportForm must be constructible from the database and offer Select and Layout. Construction
// and selection count towards the time; the report's destruction does not, as the result is
// computed first.
template <class TReportForm>
double LayOut(kestro::TKESTRODatabase& db, const qv7::TAPReportSelection& selection, int& pages) {
  const auto start = TPeriodEndClock::now();
  TReportForm report(db);
  report.Select(selection);
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return Milliseconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_periodend"))
    return 1;
  const int historyRows = qv7bench::IntOption(argc, argv, "history", 100000);
  const int accounts = qv7bench::IntOption(argc, argv, "accounts", 500);
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int vendors = qv7bench::IntOption(argc, argv, "vendors", 500);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  return qv7bench::RunOnBenchCompany("bench_periodend", [&](kestro::TKESTRODatabase& db, const std::string&) {
    const auto filling = TPeriodEndClock::now();
    FillChartAndTotals(db, accounts);
    FillBankHistory(db, historyRows);
    FillPayables(db, invoices, vendors);
    std::printf("%d GLHist rows, %d accounts over 2 years, %d AP invoices written in %.0f ms\n", historyRows,
                accounts, invoices, Milliseconds(filling));
    // Starting at 1e300 lets the first round replace every figure.
    double historyScan = 1e300, invoiceScan = 1e300, reload = 1e300, yearEnd = 1e300;
    double reports[4] = {1e300, 1e300, 1e300, 1e300};
    int pages[4] = {};
    long long values = 0;
    plat::Currency outstanding;
    qv7::TAPReportSelection selection;
    // Later than every invoice date, so no invoice is dated after the as-of date. All four reports
    // share this selection.
    selection.AsOfDate = plat::EncodeDate(2026, 12, 31);
    selection.GLPeriod = 3;
    selection.GLYear = 2026;
    // Scans and work alternate within a round, so both meet similar machine load. Each minimum is
    // kept on its own, so a printed ratio may pair figures from different rounds.
    for (int round = 0; round < rounds; ++round) {
      historyScan = std::min(historyScan, PeriodEndScan(db, "GLHist", values));
      reload = std::min(reload, ReloadReconciliation(db, outstanding));
      const auto closing = TPeriodEndClock::now();
      // Nothing is refilled between rounds, so from the second round on this closes a year that
      // was already closed.
      qv7::CloseFiscalYear(db, 2026);
      yearEnd = std::min(yearEnd, Milliseconds(closing));
      invoiceScan = std::min(invoiceScan, PeriodEndScan(db, "APInv", values));
      // The indexes here must keep the order of the names array below, which labels both the times
      // and the page counts.
      reports[0] = std::min(reports[0], LayOut<qv7::TrptOpenPayables>(db, selection, pages[0]));
      reports[1] = std::min(reports[1], LayOut<qv7::TrptAgedPayables>(db, selection, pages[1]));
      reports[2] = std::min(reports[2], LayOut<qv7::TrptAgedPayablesSummary>(db, selection, pages[2]));
      reports[3] = std::min(reports[3], LayOut<qv7::TrptAPHistory>(db, selection, pages[3]));
    }
    const int width = 44;
    qv7bench::PrintRatioHead(width);
    qv7bench::PrintReference(width, "GLHist scan (every field)", historyScan);
    qv7bench::PrintRatio(width, "bank reconciliation reload (want <= 1)", reload, historyScan);
    // The year-end is set against the GLHist scan, so its ratio moves with --history as well as
    // with --accounts. The wanted limits are only label text: nothing tests them, and the run
    // returns 0 either way.
    qv7bench::PrintRatio(width, "year-end over two years (want <= 0.5)", yearEnd, historyScan);
    qv7bench::PrintReference(width, "APInv scan (every field)", invoiceScan);
    const char* names[] = {"Open Payables", "Aged Payables", "Aged Payables Summary", "AP History"};
    for (int i = 0; i < 4; ++i) {
      // With 12 pages the label reads "Open Payables (12 pages, want <= 3)".
      const std::string what = std::string(names[i]) + PeriodEndText(" (", pages[i]) + " pages, want <= 3)";
      qv7bench::PrintRatio(width, what.c_str(), reports[i], invoiceScan);
    }
    std::printf("(figures measured on a machine shared with other builds; outstanding %.2f)\n",
                outstanding.ToDouble());
    return 0;
  });
}
