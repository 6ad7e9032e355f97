// The GL history, totals and budget inquiries against one plain scan of
// GLHist in the same run: with H GLHist rows over two years and A accounts
// (their totals in GLActual, a budget each in GLBudget), the history's data
// opened as the window opens it (its table with the chart lookups, a grid's
// 12 rows read) and opened again, narrowed to one account and year (every
// row of the range read) and that printed (laid out into pages), narrowed
// to one account type (every shown row read, the type looked up per
// account), one year exported (every line built), and the totals and budget
// lists' queries opened with a grid's rows read; each against a
// TKESTROTable First-to-Eof scan of GLHist reading every field. Run by hand:
//
//   bench_glinquiry [--history=H] [--accounts=A] [--rounds=R]
//
// Defaults: 100000 rows, 500 accounts, best of 3.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/AccountRowsList.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLHistoryForm.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/LookUpsData.h"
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

// Counts in fractional milliseconds, so a step shorter than one millisecond does not come out as
// 0.
double InquiryMilliseconds(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

void FillInquiries(kestro::TKESTRODatabase& db, int rows, int accounts) {
  auto chart = qv7::LedgerTable(db, "a", "GLAccnt.DAT");
  chart->Open();
  for (int id = 1; id <= accounts; ++id) {
    chart->Append();
    chart->FieldByName("GLAccountID")->SetAsInteger(id);
    chart->FieldByName("GLAccount")->SetAsString(std::to_string(1000 + id));
    chart->FieldByName("AccountName")->SetAsString("Account " + std::to_string(id));
    // Type 2 goes to accounts 1, 6, 11 and so on, a fifth of the chart; the selection by type in
    // main relies on this share.
    chart->FieldByName("AccountType")->SetAsInteger(1 + id % 5);
    chart->Post();
  }
  auto history = qv7::LedgerTable(db, "g", "GLHist.DAT");
  auto actual = qv7::LedgerTable(db, "t", "GLActual.DAT");
  auto budget = qv7::LedgerTable(db, "b", "GLBudget.DAT");
  history->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  for (int n = 0; n < rows; ++n) {
    if (n % 5000 == 0) {
      // The full batch must be committed before the assignment, as the new transaction is
      // constructed while the old one still exists.
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"GLHist"});
    }
    // The first half of the rows falls in 2025 and the second in 2026.
    const int year = 2025 + n * 2 / rows;
    history->Append();
    // Rows go round the accounts in turn. With the defaults an account gets 200 rows, 100 in
    // either year.
    history->FieldByName("GLAccountID")->SetAsInteger(1 + n % accounts);
    history->FieldByName("GLYear")->SetAsInteger(year);
    // Twelve slices per year: of 100000 rows, the first 4166 or so are period 1 of 2025, and row
    // 50000 starts period 1 of 2026.
    history->FieldByName("GLPeriod")->SetAsInteger(1 + (n * 24 / rows) % 12);
    history->FieldByName("Source")->SetAsString("GL");
    history->FieldByName("TransType")->SetAsString("JV");
    history->FieldByName("JVNumber")->SetAsInteger(1001 + n / 4);
    history->FieldByName("TransDate")->SetAsDateTime(45700 + n * 730 / rows);
    // The amount is never zero, which ReadAll needs to count a row.
    history->FieldByName("Amount")->SetAsFloat(n % 2 ? -125.5 : 125.5);
    // The description holds double quotes, so the export meets quote characters in its text
    // column.
    history->FieldByName("TransDescription")->SetAsString("Voucher \"" + std::to_string(n / 4) + "\"");
    history->FieldByName("JVID")->SetAsInteger(n / 4);
    history->Post();
  }
  if (batch)
    batch->Commit();
  // The history is committed by now; these rows are posted without an enclosing transaction.
  actual->Open();
  budget->Open();
  for (int id = 1; id <= accounts; ++id)
    for (int year : {2025, 2026}) {
      for (kestro::TKESTROTable* table : {actual.get(), budget.get()}) {
        // Budgets exist for 2026 only, so 500 accounts give 1000 GLActual rows and 500 GLBudget
        // rows.
        if (table == budget.get() && year == 2025)
          continue;
        table->Append();
        table->FieldByName("GLAccountID")->SetAsInteger(id);
        table->FieldByName("GLYear")->SetAsInteger(year);
        table->FieldByName("ActualBudget")->SetAsString(table == actual.get() ? "A" : "B");
        // Fixed figures, not sums of the history above, so totals and history must not be expected
        // to agree.
        table->FieldByName("OpeningBal")->SetAsFloat(100);
        for (int period = 1; period <= 12; ++period)
          table->FieldByName("Amount" + std::to_string(period))->SetAsFloat(period * 10.0);
        table->Post();
      }
    }
}

// A grid's window of rows read as it paints them.
void ReadScreen(plat::TDataSet& rows, int count, long long& values) {
  // Reads from the first row until count rows are done or the data ends. Adding up the lengths of
  // the display texts makes the formatting part of the measured work. The cursor ends one row past
  // the last one read.
  int read = 0;
  for (rows.First(); !rows.Eof() && read < count; rows.Next(), ++read)
    for (int i = 0; i < rows.FieldCount(); ++i)
      values += static_cast<long long>(rows.Fields()[i]->DisplayText().size());
}

// Walks the whole selection but reads just the Amount field. A row whose Amount gives the integer
// 0 is passed over, so the result is a row count only because the filled amounts are 125.5 or
// -125.5.
long long ReadAll(plat::TDataSet& rows) {
  long long count = 0;
  for (rows.First(); !rows.Eof(); rows.Next())
    count += rows.FieldByName("Amount")->AsInteger() != 0;
  return count;
}

// Prints the time and its ratio to the scan: 50 ms against a scan of 200 ms shows as 0.250x. The
// target is printed beside it and not enforced.
void Report(const char* what, double ms, double scan, double budget) {
  std::printf("%-44s %9.2f ms  %6.3fx scan  (target %.2fx)\n", what, ms, ms / scan, budget);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_glinquiry"))
    return 1;
  const int rows = qv7bench::IntOption(argc, argv, "history", 100000);
  const int accounts = qv7bench::IntOption(argc, argv, "accounts", 500);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  // mkdtemp writes the name it chose over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/qv7-glinquiry-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("bench_glinquiry");
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  // Session, database and lookups live inside the try, so they are destroyed before the directory
  // is removed, on failure as well. An exception becomes exit status 1.
  try {
    kestro::StartEngineComponents();
    // The session and database names the lookups module reads through.
    auto session = std::make_unique<kestro::TKESTROSession>();
    // The same two names are used again for the database and in CreateAllTables; they have to
    // match, since the objects are found by name.
    session->SetSessionName("mySession");
    session->SetPrivateDir(path);
    auto database = std::make_unique<kestro::TKESTRODatabase>();
    database->SetSessionName("mySession");
    database->SetDatabaseName("myDatabase");
    database->SetDirectory(path);
    database->Open();
    // The tables must exist before FillInquiries opens them.
    qv7::CreateAllTables({"mySession", "myDatabase"});
    const auto filling = TClock::now();
    FillInquiries(*database, rows, accounts);
    std::printf("%d GLHist rows over 2 years, %d accounts, written in %.0f ms\n", rows, accounts,
                InquiryMilliseconds(filling));
    // Created once the tables are there and before the first history table is built, and kept
    // through all rounds.
    auto lookUps = std::make_unique<qv7::TdmLookUps>();

    // Start values above any real time, so the first round sets them.
    double scanBest = 1e300, openBest = 1e300, againBest = 1e300, accountBest = 1e300, printBest = 1e300;
    double typeBest = 1e300, exportBest = 1e300, totalsBest = 1e300, budgetBest = 1e300;
    long long values = 0, accountRows = 0, typeRows = 0;
    std::size_t exportLines = 0;
    int printPages = 0;
    // The steps of a round build on one another: the table is opened, refreshed, narrowed three
    // times and then closed, so their order matters.
    for (int round = 0; round < rounds; ++round) {
      {
        auto scan = qv7::LedgerTable(*database, "scan", "GLHist.DAT");
        scan->Open();
        scanBest = std::min(scanBest, qv7bench::ScanEveryField(*scan, values));
        scan->Close();
      }
      // The clock starts before the table is built, so building it, opening it and reading the
      // first 12 rows count together.
      auto start = TClock::now();
      auto table = qv7::GLHistTable(*database, "tblGLHist");
      table->Open();
      ReadScreen(*table, 12, values);
      openBest = std::min(openBest, InquiryMilliseconds(start));
      start = TClock::now();
      // The table stays open here, so this time leaves out building and opening it.
      table->Refresh();
      ReadScreen(*table, 12, values);
      againBest = std::min(againBest, InquiryMilliseconds(start));

      // A new object per round, shared by the three selections below, so types looked up in one
      // round do not speed up the next.
      qv7::TGLAccountIDTypeRecords types;
      qv7::TGLHistorySelection one;
      // With 500 accounts this is account 250, which has 100 rows in 2026.
      one.AccountID = accounts / 2;
      one.Year = 2026;
      start = TClock::now();
      qv7::SelectGLHistory(*table, one, types);
      accountRows = ReadAll(*table);
      accountBest = std::min(accountBest, InquiryMilliseconds(start));
      start = TClock::now();
      {
        // The report takes the selection itself and does not use the open table. Its destruction
        // at the closing brace is part of the time, as the clock is read after it.
        qv7::TrptGLHistory report(*database);
        report.Select(one);
        plat::TFixedTextMetrics metrics;
        printPages = static_cast<int>(report.Layout(metrics).Pages.size());
      }
      printBest = std::min(printBest, InquiryMilliseconds(start));

      qv7::TGLHistorySelection revenue;
      // The other members keep their defaults. Type 2 covers a fifth of the accounts, 20000 of
      // 100000 rows; that count needs this call to replace the earlier narrowing to account 250,
      // whose type is 1.
      revenue.Type = 2;
      start = TClock::now();
      qv7::SelectGLHistory(*table, revenue, types);
      typeRows = ReadAll(*table);
      typeBest = std::min(typeBest, InquiryMilliseconds(start));

      qv7::TGLHistorySelection year;
      // One year is half of the history, 50000 rows by default.
      year.Year = 2026;
      start = TClock::now();
      qv7::SelectGLHistory(*table, year, types);
      // The lines are built in memory and only counted, so no file writing enters the time. The
      // second name of an entry is the field read, which may differ from its heading, as with
      // Period and GLPeriod.
      exportLines = qv7::ExportLines(*table, {{"GLAccount", "GLAccount", qv7::TExportValue::Text},
                                              {"AccountName", "AccountName", qv7::TExportValue::Text},
                                              {"GLYear", "GLYear", qv7::TExportValue::Number},
                                              {"Period", "GLPeriod", qv7::TExportValue::Number},
                                              {"Source", "SourceType", qv7::TExportValue::Text},
                                              {"JV no.", "JVNumber", qv7::TExportValue::Number},
                                              {"Date", "TransDate", qv7::TExportValue::Date},
                                              {"Amount", "Amount", qv7::TExportValue::Display},
                                              {"Description", "TransDescription", qv7::TExportValue::Text}},
                                     '\t')
                        .size();
      exportBest = std::min(exportBest, InquiryMilliseconds(start));
      table->Close();

      // One body serves both lists; the pointer in the tuple says which best time to update.
      for (const auto& [name, alias, best] : {std::tuple{"GLActual", "a", &totalsBest},
                                              std::tuple{"GLBudget", "b", &budgetBest}}) {
        // Building the SQL text is timed along with opening the query and reading 12 rows.
        start = TClock::now();
        auto query = qv7::AccountRowsQuery(*database, "qryGLAccnt");
        query->SetSQL(qv7::AccountRowsQueryLines(alias, name));
        query->Open();
        ReadScreen(*query, 12, values);
        *best = std::min(*best, InquiryMilliseconds(start));
        query->Close();
      }
    }
    std::printf("plain scan of GLHist (every field)            %9.2f ms\n", scanBest);
    Report("history opened (12 rows read)", openBest, scanBest, 0.5);
    Report("history opened again", againBest, scanBest, 0.1);
    // The row, page and line counts shown come from the last round, while the times are the best
    // of the rounds. The temporary string lives until the call returns, so its c_str stays valid.
    Report(("one account and year (" + std::to_string(accountRows) + " rows)").c_str(), accountBest, scanBest, 0.05);
    Report(("its printout (" + std::to_string(printPages) + " pages)").c_str(), printBest, scanBest, 0.1);
    Report(("one account type (" + std::to_string(typeRows) + " rows)").c_str(), typeBest, scanBest, 2.0);
    Report(("export of one year (" + std::to_string(exportLines) + " lines)").c_str(), exportBest, scanBest, 4.0);
    Report("totals list opened", totalsBest, scanBest, 0.5);
    Report("budget list opened", budgetBest, scanBest, 0.5);
    std::printf("(values read: %lld)\n", values);
    // The lookups are released while the database is still open, since they read through it.
    lookUps.reset();
    database->Close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_glinquiry: %s\n", e.what());
    result = 1;
  }
  // Reached after success and after a caught exception alike, so the temporary company does not
  // stay behind.
  std::filesystem::remove_all(path);
  return result;
}
