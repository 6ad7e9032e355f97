// The ledger's lookups over history against one plain scan of GLHist: with
// N posted voucher lines (N/4 vouchers of four lines, each line also a GLHist
// row), the delete checks of an account that nothing refers to (every check
// looks and misses) and the printout of one voucher laid out into pages,
// each timed against a TKESTROTable First-to-Eof scan of GLHist reading
// every field, in the same run. The target is 0.02 of the scan each. Run by
// hand:
//
//   bench_ledger [--lines=N] [--rounds=R]
//
// Defaults: 100000 lines, best of 5.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/JVReport.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

constexpr int kAccounts = 50;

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
    headers->FieldByName("GLYear")->SetAsInteger(2026 + jv / 108000);
    headers->FieldByName("GLPeriod")->SetAsInteger(1 + (jv / 9000) % 12);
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
      details->Append();
      details->FieldByName("JVID")->SetAsInteger(jv);
      details->FieldByName("Seq")->SetAsInteger(seq);
      details->FieldByName("GLAccountID")->SetAsInteger(account);
      details->FieldByName("GLAmount")->SetAsFloat(amounts[seq - 1]);
      details->Post();
      history->Append();
      history->FieldByName("GLAccountID")->SetAsInteger(account);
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
    }
  }
  if (batch)
    batch->Commit();
}

// The plain scan: every field of every row read.
double ScanHistory(kestro::TKESTRODatabase& db, long long& values) {
  auto history = qv7::LedgerTable(db, "scan", "GLHist.DAT");
  history->Open();
  const auto start = TClock::now();
  values = 0;
  for (history->First(); !history->Eof(); history->Next())
    for (int i = 0; i < history->Fields().Count(); ++i)
      values += history->Fields()[i]->AsVariant().IsNull() ? 0 : 1;
  const double ms = Milliseconds(start);
  history->Close();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_ledger"))
    return 1;
  const int lines = qv7bench::IntOption(argc, argv, "lines", 100000);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 5);
  char pattern[] = "/tmp/qv7-ledger-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("bench_ledger");
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  try {
    kestro::StartEngineComponents();
    kestro::Session().SetPrivateDir(path);  // the engine's lock file goes with the rest
    auto* database = new kestro::TKESTRODatabase(&kestro::Session());
    database->SetDatabaseName("Bench");
    database->SetDirectory(path);
    database->Open();
    qv7::CreateAllTables({kestro::Session().SessionName(), "Bench"});
    const auto filling = TClock::now();
    Fill(*database, lines);
    std::printf("%d voucher lines and GLHist rows written in %.0f ms\n", lines, Milliseconds(filling));

    auto company = qv7::LedgerTable(*database, "tblCompany", "Company.DAT");
    company->Open();
    double scanBest = 1e300, checksBest = 1e300, checksCold = 0, printBest = 1e300;
    double selectBest = 1e300, executeBest = 1e300;  // the query's open, and its statement's run within it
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
      const auto start = TClock::now();
      qv7::TrptJV report(*database);
      const auto selecting = TClock::now();
      report.SelectJV(lines / 8);
      selectBest = std::min(selectBest, Milliseconds(selecting));
      executeBest = std::min(executeBest, report.qryJV().ExecutionTime() * 1000);
      plat::TFixedTextMetrics metrics;
      pageItems = static_cast<int>(report.Layout(metrics).Pages.at(0).Items.size());
      printBest = std::min(printBest, Milliseconds(start));

    }
    if (!reason.empty() || pageItems == 0) {
      std::fprintf(stderr, "bench_ledger: the checks or the printout went wrong (%s, %d items)\n", reason.c_str(),
                   pageItems);
      result = 1;
    }
    std::printf("%s; best of %d\n", qv7bench::BuildDescription().c_str(), rounds);
    std::printf("%-44s %10s %8s\n", "what", "ms", "ratio");
    std::printf("%-44s %10.3f %8s\n", "GLHist scan, every field read", scanBest, "1");
    std::printf("%-44s %10.3f %8.4f\n", "account delete checks (tables open)", checksBest, checksBest / scanBest);
    std::printf("%-44s %10.3f %8.4f\n", "account delete checks (tables opened too)", checksCold,
                checksCold / scanBest);
    std::printf("%-44s %10.3f %8.4f\n", "one voucher's printout (query and layout)", printBest, printBest / scanBest);
    std::printf("%-44s %10.3f %8.4f\n", "  of which the query's open", selectBest, selectBest / scanBest);
    std::printf("%-44s %10.3f %8.4f\n", "  of which the statement's run", executeBest, executeBest / scanBest);
    company->Close();
    kestro::StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ledger: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  return result;
}
