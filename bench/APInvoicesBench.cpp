// The AP invoices' list, printout, export and posting against plain work of
// the same run: with N invoices of two lines over three years, a tenth
// outstanding, the list's data opened in its Outstanding view (one screen,
// 11 rows, read), the printout of every invoice laid out into pages and the
// export of every invoice written, each against a TKESTROTable First-to-Eof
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
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/TextExport.h"
#include "app/payables/APInvoicesForm.h"
#include "app/payables/APInvoicesPost.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/report/PageModel.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

// Invoices 1..N, the last Unposted of them unposted, every tenth owing.
void Fill(kestro::TKESTRODatabase& db, int invoices, int unposted) {
  auto put = [&](const char* table, std::vector<std::pair<const char*, plat::Variant>> row) {
    auto t = qv7::LedgerTable(db, "p", std::string(table) + ".DAT");
    t->Open();
    t->Append();
    for (const auto& [name, value] : row)
      t->FieldByName(name)->SetAsVariant(value);
    t->Post();
    t->Close();
  };
  put("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 0.0}, {"APGLAccountID", 1},
                   {"APDiscGLAccountID", 1}, {"ARGLAccountID", 1}, {"ARDiscGLAccountID", 1}});
  put("Vendor", {{"VendorID", 10000}, {"VendorNo", "V1"}, {"VendorName", "Vendor"}, {"CurrencyID", 1}});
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

double OpenOutstanding(kestro::TKESTRODatabase& db, int& rows) {
  const auto start = TClock::now();
  auto list = qv7::APInvoiceListTable(db, "tblAPInv", plat::Today());
  list->SetFilter("Owing <> 0");
  list->SetFiltered(true);
  list->Open();
  rows = 0;
  for (list->First(); !list->Eof() && rows < 11; list->Next())
    rows += list->FieldByName("Owing")->AsFloat() != 0 ? 1 : 0;
  const double ms = Milliseconds(start);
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

// The rows posting writes for Count vouchers, appended in one transaction
// into scratch copies' tables (the JV and JVDet tables themselves, emptied
// after).
double AppendVoucherRows(kestro::TKESTRODatabase& db, int count) {
  auto headers = qv7::LedgerTable(db, "h", "JV.DAT");
  auto lines = qv7::LedgerTable(db, "l", "JVDet.DAT");
  headers->Open();
  lines->Open();
  const auto start = TClock::now();
  {
    kestro::TTransaction batch(db, {"JV", "JVDet"});
    for (int n = 0; n < count; ++n) {
      headers->Append();
      headers->FieldByName("JVID")->SetAsInteger(1000000 + n);
      headers->FieldByName("GLYear")->SetAsInteger(2026);
      headers->FieldByName("GLPeriod")->SetAsInteger(12);
      headers->FieldByName("JVNumber")->SetAsInteger(1000000 + n);
      headers->FieldByName("Source")->SetAsString("AP");
      headers->FieldByName("TransType")->SetAsString("Inv");
      headers->FieldByName("TransDescription")->SetAsString("AP Invoice INV" + std::to_string(n));
      headers->FieldByName("JVAmount")->SetAsFloat(125.5);
      headers->FieldByName("Posted")->SetAsBoolean(false);
      headers->Post();
      for (int seq = 1; seq <= 3; ++seq) {
        lines->Append();
        lines->FieldByName("JVID")->SetAsInteger(1000000 + n);
        lines->FieldByName("Seq")->SetAsInteger(seq);
        lines->FieldByName("GLAccountID")->SetAsInteger(seq);
        lines->FieldByName("GLAmount")->SetAsFloat(seq == 3 ? -125.5 : 62.75);
        lines->Post();
      }
    }
    batch.Commit();
  }
  const double ms = Milliseconds(start);
  headers->Close();
  lines->Close();
  headers->EmptyTable();
  lines->EmptyTable();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_apinvoices"))
    return 1;
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int posted = std::min(invoices, qv7bench::IntOption(argc, argv, "post", 5000));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  char pattern[] = "/tmp/qv7-apinvoices-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("bench_apinvoices");
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  try {
    kestro::StartEngineComponents();
    kestro::Session().SetPrivateDir(path);
    auto* database = new kestro::TKESTRODatabase(&kestro::Session());
    database->SetDatabaseName("Bench");
    database->SetDirectory(path);
    database->Open();
    qv7::CreateAllTables({kestro::Session().SessionName(), "Bench"});
    const auto filling = TClock::now();
    Fill(*database, invoices, posted);
    std::printf("%d AP invoices of two lines written in %.0f ms\n", invoices, Milliseconds(filling));

    double scanBest = 1e300, listBest = 1e300, printBest = 1e300, exportBest = 1e300, appendBest = 1e300;
    long long values = 0;
    int rows = 0, pages = 0;
    long printFaults = 0;
    std::size_t lines = 0;
    const std::string file = path + "/APInvoices.xls";
    for (int round = 0; round < rounds; ++round) {
      scanBest = std::min(scanBest, ScanInvoices(*database, values));
      listBest = std::min(listBest, OpenOutstanding(*database, rows));
      const long faultsBefore = qv7bench::MinorFaults();
      printBest = std::min(printBest, PrintAll(*database, pages));
      printFaults = qv7bench::MinorFaults() - faultsBefore;
      exportBest = std::min(exportBest, ExportAll(*database, file, lines));
      appendBest = std::min(appendBest, AppendVoucherRows(*database, posted));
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
    std::printf("%-52s %10s %8s\n", "what", "ms", "ratio");
    std::printf("%-52s %10.3f %8s\n", "APInv scan, every field read", scanBest, "1");
    std::printf("%-52s %10.3f %8.4f\n", "list opened in its Outstanding view (11 rows)", listBest, listBest / scanBest);
    std::printf("%-52s %10.3f %8.4f\n", "printout of every invoice laid out", printBest, printBest / scanBest);
    std::printf("%-52s %10.3f %8.4f\n", "export of every invoice written", exportBest, exportBest / scanBest);
    std::printf("%-52s %10.3f %8s\n", "voucher rows of the posting appended, one transaction", appendBest, "1");
    std::printf("%-52s %10.3f %8.4f\n", "posting of those invoices", postMs, postMs / appendBest);
    kestro::StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_apinvoices: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  return result;
}
