// The AP invoices' list, printout, export and posting against plain work of
// the same run: with N invoices of two lines over three years, a tenth
// outstanding, the list's data opened in its Outstanding view (one screen,
// 11 rows, read) and shown again on its kept table, the printout of every
// invoice laid out into pages and the export of every invoice written,
// each against a TKESTROTable First-to-Eof
// scan of APInv reading every field; and the posting of P invoices against
// appending their vouchers' rows (header, two lines and the control line)
// in one transaction. No lookups module runs here, so the vendor columns
// print empty in all of them. The page faults of the last printout and the
// peak memory show what the page model costs in fresh memory; --rounds=1
// measures a printout in a process that has laid out nothing before. Run
// by hand:
//
//   bench_apinvoices [--invoices=N] [--post=P] [--rounds=R]
//
// Defaults: 50000 invoices, 5000 posted, best of 3.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/TextExport.h"
#include "app/payables/APInvoicesForm.h"
#include "app/payables/APInvoicesPost.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

// Invoices 1..N, the last Unposted of them unposted, every tenth owing.
void Fill(kestro::TKESTRODatabase& db, int invoices, int unposted) {
  qv7bench::PutBenchRow(db, "Currency",
                        {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 0.0}, {"APGLAccountID", 1},
                         {"APDiscGLAccountID", 1}, {"ARGLAccountID", 1}, {"ARDiscGLAccountID", 1}});
  qv7bench::PutBenchRow(db, "Vendor",
                        {{"VendorID", 10000}, {"VendorNo", "V1"}, {"VendorName", "Vendor"}, {"CurrencyID", 1}});
  auto invoice = qv7::LedgerTable(db, "i", "APInv.DAT");
  auto lines = qv7::LedgerTable(db, "d", "APInvDet.DAT");
  invoice->Open();
  lines->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  for (int n = 0; n < invoices; ++n) {
    if (n % 2500 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"APInv", "APInvDet"});
    }
    const plat::TDateTime date = first + (n * 1095.0 / invoices);
    int year = 0, month = 0, day = 0;
    kestro::DecodeDate(date, year, month, day);
    invoice->Append();
    invoice->FieldByName("APInvoiceID")->SetAsInteger(n + 1);
    invoice->FieldByName("VendorID")->SetAsInteger(10000);
    invoice->FieldByName("InvoiceNo")->SetAsString("INV" + std::to_string(n));
    invoice->FieldByName("Description")->SetAsString("Supplies \"bulk\" " + std::to_string(n % 97));
    invoice->FieldByName("InvoiceDate")->SetAsDateTime(date);
    invoice->FieldByName("DueDate")->SetAsDateTime(date + 30);
    invoice->FieldByName("CurrencyID")->SetAsInteger(1);
    invoice->FieldByName("InvoiceAmount")->SetAsFloat(125.5);
    invoice->FieldByName("PaidAmount")->SetAsFloat(n % 10 == 0 ? 0 : 125.5);
    invoice->FieldByName("Owing")->SetAsFloat(n % 10 == 0 ? 125.5 : 0);
    invoice->FieldByName("GLYear")->SetAsInteger(year);
    invoice->FieldByName("GLPeriod")->SetAsInteger(month);
    invoice->FieldByName("Posted")->SetAsBoolean(n < invoices - unposted);
    invoice->Post();
    for (int seq = 1; seq <= 2; ++seq) {
      lines->Append();
      lines->FieldByName("APInvoiceID")->SetAsInteger(n + 1);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("GLAccountID")->SetAsInteger(100 * seq);
      lines->FieldByName("GLAmount")->SetAsFloat(seq == 1 ? 100.0 : 25.5);
      lines->Post();
    }
  }
  if (batch)
    batch->Commit();
}

double ScanInvoices(kestro::TKESTRODatabase& db, long long& values) {
  auto invoices = qv7::LedgerTable(db, "scan", "APInv.DAT");
  invoices->Open();
  const double ms = qv7bench::ScanEveryField(*invoices, values);
  invoices->Close();
  return ms;
}

// The list opened in its Outstanding view and a screen read; Again gets a
// second showing on the kept table (refreshed, the screen read again).
double OpenOutstanding(kestro::TKESTRODatabase& db, int& rows, double& again) {
  auto start = TClock::now();
  auto list = qv7::APInvoiceListTable(db, "tblAPInv", plat::Today());
  list->SetFilter("Owing <> 0");
  list->SetFiltered(true);
  list->Open();
  auto screen = [&] {
    rows = 0;
    for (list->First(); !list->Eof() && rows < 11; list->Next())
      rows += list->FieldByName("Owing")->AsFloat() != 0 ? 1 : 0;
  };
  screen();
  const double ms = Milliseconds(start);
  start = TClock::now();
  list->Refresh();
  screen();
  again = Milliseconds(start);
  list->Close();
  return ms;
}

double PrintAll(kestro::TKESTRODatabase& db, int& pages) {
  const auto start = TClock::now();
  qv7::TrptAPInvoices report(db, "AP Invoices");
  report.tblAPInv().SetIndexName("InvoiceDateInvoiceNoDESC");
  report.tblAPInv().Open();
  report.HasSummary = true;
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return Milliseconds(start);
}

double ExportAll(kestro::TKESTRODatabase& db, const std::string& file, std::size_t& lines) {
  const auto start = TClock::now();
  auto list = qv7::APInvoiceListTable(db, "tblAPInv", plat::Today());
  list->Open();
  const std::vector<std::string> text = qv7::ExportLines(*list, qv7::APInvoiceExportColumns(), '\t');
  qv7::SaveExportLines(file, text);
  lines = text.size();
  const double ms = Milliseconds(start);
  list->Close();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_apinvoices"))
    return 1;
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int posted = std::min(invoices, qv7bench::IntOption(argc, argv, "post", 5000));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  return qv7bench::RunOnBenchCompany("bench_apinvoices", [&](kestro::TKESTRODatabase& db, const std::string& path) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    Fill(*database, invoices, posted);
    std::printf("%d AP invoices of two lines written in %.0f ms\n", invoices, Milliseconds(filling));

    double scanBest = 1e300, listBest = 1e300, againBest = 1e300, printBest = 1e300, exportBest = 1e300,
           appendBest = 1e300;
    long long values = 0;
    int rows = 0, pages = 0;
    long printFaults = 0;
    std::size_t lines = 0;
    const std::string file = path + "/APInvoices.xls";
    for (int round = 0; round < rounds; ++round) {
      scanBest = std::min(scanBest, ScanInvoices(*database, values));
      double again = 0;
      listBest = std::min(listBest, OpenOutstanding(*database, rows, again));
      againBest = std::min(againBest, again);
      const long faultsBefore = qv7bench::MinorFaults();
      printBest = std::min(printBest, PrintAll(*database, pages));
      printFaults = qv7bench::MinorFaults() - faultsBefore;
      exportBest = std::min(exportBest, ExportAll(*database, file, lines));
      appendBest =
          std::min(appendBest, qv7bench::AppendBenchVoucherRows(*database, posted, "Inv", "AP Invoice INV", 125.5, 3));
    }
    // The posting runs once: it changes what it reads.
    const auto posting = TClock::now();
    const qv7::TAPInvPostingResult done =
        qv7::PostAPInvoices(*database, qv7::UnpostedAPInvoices(*database), plat::Today());
    const double postMs = Milliseconds(posting);
    if (rows != 11 || lines != static_cast<std::size_t>(invoices) + 1 || done.Posted != posted) {
      std::fprintf(stderr, "bench_apinvoices: the work went wrong (%d rows, %zu lines, %d posted)\n", rows, lines,
                   done.Posted);
      result = 1;
    }
    std::printf("%s; best of %d; %d pages printed (%ld page faults in the last printout; peak %ld MiB)\n",
                qv7bench::BuildDescription().c_str(), rounds, pages, printFaults, qv7bench::PeakMiB());
    qv7bench::PrintRatioHead(52);
    qv7bench::PrintReference(52, "APInv scan, every field read", scanBest);
    qv7bench::PrintRatio(52, "list opened in its Outstanding view (11 rows)", listBest, scanBest);
    qv7bench::PrintRatio(52, "list shown again on its kept table", againBest, scanBest);
    qv7bench::PrintRatio(52, "printout of every invoice laid out", printBest, scanBest);
    qv7bench::PrintRatio(52, "export of every invoice written", exportBest, scanBest);
    qv7bench::PrintReference(52, "voucher rows of the posting appended, one transaction", appendBest);
    qv7bench::PrintRatio(52, "posting of those invoices", postMs, appendBest);
    return result;
  }, /*underTmpDir=*/true);
}
