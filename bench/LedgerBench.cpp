// The ledger's lookups, lists and reports over history against one plain
// scan of GLHist: with N posted voucher lines (N/4 vouchers of four lines
// over two years, each line also a GLHist row, the totals in GLActual), the
// delete checks of an account that nothing refers to (every check looks and
// misses; their tables opened with the first, or ahead of it as the chart
// does once shown and idle), the printout of one voucher (the first one
// preparing the query the voucher list keeps, which the list otherwise
// prepares and runs once, on another voucher, when shown and idle; the
// others on it), the voucher list opened (a grid's
// window of rows read), its printout, the trial balance of a year and the
// general ledger of a period, each laid out into pages and timed against a
// TKESTROTable First-to-Eof scan of GLHist reading every field, in the same
// run. Then the posting of P new five-line vouchers against appending their
// rows to GLHist in one transaction. Run by hand:
//
//   bench_ledger [--lines=N] [--rounds=R] [--post=P]
//
// Defaults: 100000 lines, best of 5, 10000 vouchers posted.
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/GeneralLedgerReport.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/JVReport.h"
#include "app/ledger/JVsForm.h"
#include "app/ledger/TrialBalanceReport.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

constexpr int kAccounts = 500;
constexpr int kSubaccounts = 20;

// A third of the accounts carry a subaccount on their lines.
int SubaccountOf(int account, int jv) { return account % 3 == 0 ? 1 + jv % kSubaccounts : 0; }

void Fill(kestro::TKESTRODatabase& db, int lines) {
  auto accounts = qv7::LedgerTable(db, "a", "GLAccnt.DAT");
  accounts->Open();
  for (int id = 1; id <= kAccounts + 1; ++id) {
    accounts->Append();
    accounts->FieldByName("GLAccountID")->SetAsInteger(id);
    accounts->FieldByName("GLAccount")->SetAsString(std::to_string(1000 + id));
    accounts->FieldByName("AccountName")->SetAsString("Account " + std::to_string(id));
    accounts->FieldByName("AccountType")->SetAsInteger(1 + id % 5);
    accounts->Post();
  }
  auto subaccounts = qv7::LedgerTable(db, "s", "GLAcSub1.DAT");
  subaccounts->Open();
  for (int id = 1; id <= kSubaccounts; ++id) {
    subaccounts->Append();
    subaccounts->FieldByName("SubAccountID")->SetAsInteger(id);
    const std::string number = std::to_string(id);  // appended, not prefixed: GCC 12 misreads the latter
    subaccounts->FieldByName("SubAccount")->SetAsString(number);
    subaccounts->FieldByName("SubAccountName")->SetAsString(number + " Branch");
    subaccounts->Post();
  }
  auto company = qv7::LedgerTable(db, "c", "Company.DAT");
  company->Open();
  company->Append();
  company->FieldByName("CompanyNo")->SetAsInteger(1);
  company->FieldByName("FiscalYear")->SetAsInteger(2026);
  company->Post();
  auto headers = qv7::LedgerTable(db, "h", "JV.DAT");
  auto details = qv7::LedgerTable(db, "d", "JVDet.DAT");
  auto history = qv7::LedgerTable(db, "g", "GLHist.DAT");
  headers->Open();
  details->Open();
  history->Open();
  const int vouchers = lines / 4;
  std::map<std::tuple<int, int, int>, std::array<double, 12>> totals;  // (account, sub, year) -> periods
  // Written in batches of one transaction each: a commit per row would
  // flush to disk for every row.
  std::unique_ptr<kestro::TTransaction> batch;
  for (int jv = 0; jv < vouchers; ++jv) {
    if (jv % 2500 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"JV", "JVDet", "GLHist"});
    }
    headers->Append();
    headers->FieldByName("JVID")->SetAsInteger(jv);
    headers->FieldByName("JVNumber")->SetAsInteger(1001 + jv % 9000);
    headers->FieldByName("GLYear")->SetAsInteger(2026 + jv * 2 / vouchers);
    headers->FieldByName("GLPeriod")->SetAsInteger(1 + (jv * 24 / vouchers) % 12);
    headers->FieldByName("Source")->SetAsString("GL");
    headers->FieldByName("TransType")->SetAsString("JV");
    headers->FieldByName("TransDate")->SetAsDateTime(46000 + jv % 365);
    headers->FieldByName("TransDescription")->SetAsString("Voucher " + std::to_string(jv));
    headers->FieldByName("JVAmount")->SetAsFloat(200);
    headers->FieldByName("Posted")->SetAsBoolean(true);
    headers->FieldByName("AutoReverse")->SetAsBoolean(false);
    headers->Post();
    const double amounts[] = {150, 50, -120, -80};
    for (int seq = 1; seq <= 4; ++seq) {
      const int account = 1 + (jv * 4 + seq) % kAccounts;
      const int sub = SubaccountOf(account, jv);
      details->Append();
      details->FieldByName("JVID")->SetAsInteger(jv);
      details->FieldByName("Seq")->SetAsInteger(seq);
      details->FieldByName("GLAccountID")->SetAsInteger(account);
      if (sub)
        details->FieldByName("SubAccount1ID")->SetAsInteger(sub);
      details->FieldByName("GLAmount")->SetAsFloat(amounts[seq - 1]);
      details->Post();
      history->Append();
      history->FieldByName("GLAccountID")->SetAsInteger(account);
      if (sub)
        history->FieldByName("SubAccount1ID")->SetAsInteger(sub);
      history->FieldByName("GLYear")->SetAsInteger(headers->FieldByName("GLYear")->AsInteger());
      history->FieldByName("GLPeriod")->SetAsInteger(headers->FieldByName("GLPeriod")->AsInteger());
      history->FieldByName("Source")->SetAsString("GL");
      history->FieldByName("TransType")->SetAsString("JV");
      history->FieldByName("JVNumber")->SetAsInteger(headers->FieldByName("JVNumber")->AsInteger());
      history->FieldByName("TransDate")->SetAsDateTime(headers->FieldByName("TransDate")->AsDateTime());
      history->FieldByName("Amount")->SetAsFloat(amounts[seq - 1]);
      history->FieldByName("TransDescription")->SetAsString("Voucher " + std::to_string(jv));
      history->FieldByName("JVID")->SetAsInteger(jv);
      history->Post();
      totals[{account, sub, headers->FieldByName("GLYear")->AsInteger()}]
            [static_cast<std::size_t>(headers->FieldByName("GLPeriod")->AsInteger() - 1)] += amounts[seq - 1];
    }
  }
  auto actual = qv7::LedgerTable(db, "t", "GLActual.DAT");
  actual->Open();
  for (const auto& [key, amounts] : totals) {
    actual->Append();
    const auto& [account, sub, year] = key;
    actual->FieldByName("GLAccountID")->SetAsInteger(account);
    if (sub)
      actual->FieldByName("SubAccount1ID")->SetAsInteger(sub);
    actual->FieldByName("GLYear")->SetAsInteger(year);
    actual->FieldByName("ActualBudget")->SetAsString("A");
    for (std::size_t period = 0; period < 12; ++period)
      actual->FieldByName("Amount" + std::to_string(period + 1))->SetAsFloat(amounts[period]);
    actual->Post();
  }
  if (batch)
    batch->Commit();
}

// Writes Count unposted five-line vouchers from JVID First on.
void AddUnposted(kestro::TKESTRODatabase& db, int first, int count) {
  auto headers = qv7::LedgerTable(db, "h", "JV.DAT");
  auto details = qv7::LedgerTable(db, "d", "JVDet.DAT");
  headers->Open();
  details->Open();
  kestro::TTransaction batch(db, {"JV", "JVDet"});
  for (int jv = first; jv < first + count; ++jv) {
    headers->Append();
    headers->FieldByName("JVID")->SetAsInteger(jv);
    headers->FieldByName("JVNumber")->SetAsInteger(jv);
    headers->FieldByName("GLYear")->SetAsInteger(2027);
    headers->FieldByName("GLPeriod")->SetAsInteger(12);
    headers->FieldByName("Source")->SetAsString("GL");
    headers->FieldByName("TransType")->SetAsString("JV");
    headers->FieldByName("TransDate")->SetAsDateTime(46700);
    headers->FieldByName("TransDescription")->SetAsString("New voucher " + std::to_string(jv));
    headers->FieldByName("JVAmount")->SetAsFloat(200);
    headers->FieldByName("Posted")->SetAsBoolean(false);
    headers->FieldByName("AutoReverse")->SetAsBoolean(false);
    headers->Post();
    const double amounts[] = {150, 50, -120, -40, -40};
    for (int seq = 1; seq <= 5; ++seq) {
      details->Append();
      details->FieldByName("JVID")->SetAsInteger(jv);
      details->FieldByName("Seq")->SetAsInteger(seq);
      const int account = 1 + (jv * 5 + seq) % kAccounts;
      details->FieldByName("GLAccountID")->SetAsInteger(account);
      if (const int sub = SubaccountOf(account, jv))
        details->FieldByName("SubAccount1ID")->SetAsInteger(sub);
      details->FieldByName("GLAmount")->SetAsFloat(amounts[seq - 1]);
      details->Post();
    }
  }
  batch.Commit();
}

// Appends Rows GLHist rows like the posting's in one transaction.
double AppendHistory(kestro::TKESTRODatabase& db, int rows) {
  auto history = qv7::LedgerTable(db, "g", "GLHist.DAT");
  history->Open();
  const auto start = TClock::now();
  kestro::TTransaction batch(db, {"GLHist"});
  for (int row = 0; row < rows; ++row) {
    history->Append();
    history->FieldByName("GLAccountID")->SetAsInteger(1 + row % kAccounts);
    history->FieldByName("GLYear")->SetAsInteger(2028);
    history->FieldByName("GLPeriod")->SetAsInteger(1);
    history->FieldByName("Source")->SetAsString("GL");
    history->FieldByName("TransType")->SetAsString("JV");
    history->FieldByName("JVNumber")->SetAsInteger(row / 5);
    history->FieldByName("TransDate")->SetAsDateTime(46700);
    history->FieldByName("Amount")->SetAsFloat(row % 2 ? 40 : -40);
    history->FieldByName("TransDescription")->SetAsString("Appended " + std::to_string(row / 5));
    for (const char* document : {"VendorID", "APInvoiceID", "ChequeID", "CustomerID", "ARInvoiceID", "PaymentID"})
      history->FieldByName(document)->SetAsInteger(0);
    history->FieldByName("JVID")->SetAsInteger(1000000 + row / 5);
    history->FieldByName("Reconciled")->SetAsBoolean(false);
    history->FieldByName("Reconciling")->SetAsBoolean(false);
    history->Post();
  }
  batch.Commit();
  const double ms = Milliseconds(start);
  history->Close();
  return ms;
}

// The plain scan: every field of every row read.
double ScanHistory(kestro::TKESTRODatabase& db, long long& values) {
  auto history = qv7::LedgerTable(db, "scan", "GLHist.DAT");
  history->Open();
  const double ms = qv7bench::ScanEveryField(*history, values);
  history->Close();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_ledger"))
    return 1;
  const int lines = qv7bench::IntOption(argc, argv, "lines", 100000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 5);
  const int posted = qv7bench::IntOption(argc, argv, "post", 10000);
  return qv7bench::RunOnBenchCompany("bench_ledger", [&](kestro::TKESTRODatabase& db, const std::string&) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    Fill(*database, lines);
    std::printf("%d voucher lines and GLHist rows written in %.0f ms\n", lines, Milliseconds(filling));

    auto company = qv7::LedgerTable(*database, "tblCompany", "Company.DAT");
    company->Open();
    double scanBest = 1e300, checksBest = 1e300, checksCold = 0, printBest = 1e300, printCold = 0;
    double checksOpening = 0, checksFirst = 0, preparing = 0, printFirst = 0;  // the lists' idle work, and what follows it
    std::unique_ptr<kestro::TKESTROQuery> printQuery;  // the list's kept query
    double selectBest = 1e300, executeBest = 1e300;  // the query's open, and its statement's run within it
    double listBest = 1e300, listPrintBest = 1e300, trialBest = 1e300, ledgerBest = 1e300;
    int listPages = 0, trialPages = 0, ledgerPages = 0;
    long long values = 0;
    std::string reason = "?";
    int pageItems = 0;
    const std::int32_t unused = kAccounts + 1;  // no row refers to it
    for (int round = 0; round < rounds; ++round) {
      scanBest = std::min(scanBest, ScanHistory(*database, values));
      {
        auto start = TClock::now();
        qv7::TGLAccountChecks checks(*database);  // the list keeps one, its tables open
        reason = checks.AccountInUse(unused, *company);
        if (round == 0)
          checksCold = Milliseconds(start);
        start = TClock::now();
        reason = checks.AccountInUse(unused, *company);
        checksBest = std::min(checksBest, Milliseconds(start));
      }
      if (round == 0) {
        // The chart opens the checks' tables once it is shown and idle.
        qv7::TGLAccountChecks checks(*database);
        auto start = TClock::now();
        checks.OpenTables();
        checksOpening = Milliseconds(start);
        start = TClock::now();
        reason = checks.AccountInUse(unused, *company);
        checksFirst = Milliseconds(start);
      }
      const auto start = TClock::now();
      if (!printQuery) {
        // As the voucher list prepares it once shown and idle.
        printQuery = qv7::NewJVQuery(*database);
        qv7::RunJVQueryOnce(*printQuery, lines / 8 + 7);  // another voucher than the one printed
        preparing = Milliseconds(start);
      }
      const auto printing = TClock::now();
      qv7::TrptJV report(*printQuery);
      const auto selecting = TClock::now();
      report.SelectJV(lines / 8);
      selectBest = std::min(selectBest, Milliseconds(selecting));
      executeBest = std::min(executeBest, report.qryJV().ExecutionTime() * 1000);
      plat::TFixedTextMetrics metrics;
      pageItems = static_cast<int>(report.Layout(metrics).Pages.at(0).Items.size());
      if (round == 0) {
        printCold = Milliseconds(start);
        printFirst = Milliseconds(printing);
      }
      printBest = std::min(printBest, Milliseconds(printing));

      {
        // The list as it opens: its table and a grid's window of rows.
        const auto opening = TClock::now();
        auto list = qv7::JVListTable(*database, "tblJV");
        list->Open();
        list->First();
        for (int row = 0; row < 12 && !list->Eof(); ++row, list->Next())
          for (int i = 0; i < list->Fields().Count(); ++i)
            values += list->Fields()[i]->AsString().size();
        listBest = std::min(listBest, Milliseconds(opening));
      }
      {
        const auto printing = TClock::now();
        qv7::TrptJVs list(*database);
        list.Select("PeriodJVNumberDESC", "", false);
        listPages = static_cast<int>(list.Layout(metrics).Pages.size());
        listPrintBest = std::min(listPrintBest, Milliseconds(printing));
      }
      {
        const auto running = TClock::now();
        qv7::TrptTrialBalance trial(*database);
        trial.Select(12, 2026);
        trialPages = static_cast<int>(trial.Layout(metrics).Pages.size());
        trialBest = std::min(trialBest, Milliseconds(running));
      }
      {
        const auto running = TClock::now();
        qv7::TrptGeneralLedger ledger(*database);
        ledger.Select(3, 2026);
        ledgerPages = static_cast<int>(ledger.Layout(metrics).Pages.size());
        ledgerBest = std::min(ledgerBest, Milliseconds(running));
      }
    }
    // Posting: new vouchers posted, against appending as many rows at once.
    AddUnposted(*database, 10000000, posted);
    const std::vector<std::int32_t> waiting = qv7::UnpostedJVs(*database);
    const auto posting = TClock::now();
    const qv7::TJVPostingResult done = qv7::PostJVs(*database, waiting);
    const double postMs = Milliseconds(posting);
    const double appendMs = AppendHistory(*database, posted * 5);
    if (done.Posted != posted) {
      std::fprintf(stderr, "bench_ledger: posted %d of %d\n", done.Posted, posted);
      result = 1;
    }
    if (!reason.empty() || pageItems == 0) {
      std::fprintf(stderr, "bench_ledger: the checks or the printout went wrong (%s, %d items)\n", reason.c_str(),
                   pageItems);
      result = 1;
    }
    std::printf("%s; best of %d\n", qv7bench::BuildDescription().c_str(), rounds);
    qv7bench::PrintRatioHead(44);
    qv7bench::PrintReference(44, "GLHist scan, every field read", scanBest);
    qv7bench::PrintRatio(44, "account delete checks (tables open)", checksBest, scanBest);
    qv7bench::PrintRatio(44, "account delete checks (tables opened too)", checksCold, scanBest);
    qv7bench::PrintRatio(44, "  the chart's idle opening of their tables", checksOpening, scanBest);
    qv7bench::PrintRatio(44, "  the first checks after it", checksFirst, scanBest);
    qv7bench::PrintRatio(44, "one voucher's printout (query prepared)", printCold, scanBest);
    qv7bench::PrintRatio(44, "  the list's idle preparing of the query", preparing, scanBest);
    qv7bench::PrintRatio(44, "  the first printout after it", printFirst, scanBest);
    qv7bench::PrintRatio(44, "one voucher's printout (kept query)", printBest, scanBest);
    qv7bench::PrintRatio(44, "  of which the query's open", selectBest, scanBest);
    qv7bench::PrintRatio(44, "  of which the statement's run", executeBest, scanBest);
    qv7bench::PrintRatio(44, "voucher list opened (12 rows read)", listBest, scanBest);
    std::printf("%-44s %10.3f %8.4f  (%d pages)\n", "voucher list printout", listPrintBest, listPrintBest / scanBest,
                listPages);
    std::printf("%-44s %10.3f %8.4f  (%d pages)\n", "trial balance of a year", trialBest, trialBest / scanBest,
                trialPages);
    std::printf("%-44s %10.3f %8.4f  (%d pages)\n", "general ledger of a period", ledgerBest, ledgerBest / scanBest,
                ledgerPages);
    qv7bench::PrintReference(44, ("appending " + std::to_string(posted * 5) + " GLHist rows").c_str(), appendMs);
    std::printf("%-44s %10.3f %8.2f  (of the append)\n",
                ("posting " + std::to_string(posted) + " five-line vouchers").c_str(), postMs, postMs / appendMs);
    company->Close();
    return result;
  });
}
