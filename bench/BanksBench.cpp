// The bank book and the cheque run against plain work of the same run: with
// H GLHist rows, a fifth of them on the bank's account, the book rebuilt
// (every row of the account read and balanced, the last 300 kept) against a
// TKESTROTable First-to-Eof scan of GLHist reading every field; and, with N
// posted invoices of which P are outstanding among V vendors, a cheque run
// paying them against appending its rows (V cheques and P lines) in one
// transaction. Then, with C cheques paying the N invoices (P of them
// printed and unposted), against a First-to-Eof scan of APCheq reading every
// field: the cheque list opened (one screen, 12 rows, read) and shown again,
// and its printout of every cheque laid out; and the posting of the P
// cheques against appending their vouchers' rows in one transaction. No
// lookups module runs here, so the vendor columns print empty. Run by hand:
//
//   bench_banks [--history=H] [--invoices=N] [--outstanding=P] [--vendors=V] [--cheques=C]
//               [--post=Q] [--rounds=R]
//
// Defaults: 100000 history rows, 50000 invoices, 5000 outstanding of 500
// vendors, 40000 cheques of which 1000 are posted, best of 3.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/BankBookForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/APChequesForm.h"
#include "app/payables/APChequesPost.h"
#include "platform/report/PageModel.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::int32_t kBenchBankAccount = 1010;

// Prefix followed by N's digits.
std::string BenchNumbered(const char* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

using qv7bench::Milliseconds;

void FillHistory(kestro::TKESTRODatabase& db, int rows) {
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  qv7bench::AppendBenchHistoryRows(db, rows, first, 1095.0, [](plat::TDataSet& history, int n, bool bank) {
    history.FieldByName("GLAccountID")->SetAsInteger(bank ? kBenchBankAccount : 2000 + n % 40);
    history.FieldByName("Source")->SetAsString(n % 3 == 0 ? "AP" : "GL");
    history.FieldByName("TransType")->SetAsString(n % 3 == 0 ? "Chq" : "JV");
    history.FieldByName("Amount")->SetAsFloat(n % 2 == 0 ? 125.25 : -80.5);
    history.FieldByName("TransDescription")->SetAsString(BenchNumbered("AP Cheque ", 5000 + n));
    history.FieldByName("VendorID")->SetAsInteger(10000 + n % 500);
  });
}

// Invoices 1..N, all posted, every (N / P)-th owing and due, of V vendors.
void FillInvoices(kestro::TKESTRODatabase& db, int invoices, int outstanding, int vendors) {
  qv7bench::PutBenchRow(
      db, "Bank", {{"BankID", 1}, {"BankName", "Main"}, {"CurrencyID", 1}, {"BankGLAccountID", kBenchBankAccount}});
  {
    auto vendor = qv7::LedgerTable(db, "v", "Vendor.DAT");
    vendor->Open();
    kestro::TTransaction batch(db, {"Vendor"});
    for (int v = 0; v < vendors; ++v) {
      vendor->Append();
      vendor->FieldByName("VendorID")->SetAsInteger(10000 + v);
      vendor->FieldByName("VendorNo")->SetAsString(BenchNumbered("V", 10000 + v));
      vendor->FieldByName("VendorName")->SetAsString(BenchNumbered("Vendor ", v));
      vendor->FieldByName("CurrencyID")->SetAsInteger(1);
      vendor->Post();
    }
    batch.Commit();
  }
  auto invoice = qv7::LedgerTable(db, "i", "APInv.DAT");
  invoice->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  const int every = std::max(1, invoices / std::max(1, outstanding));
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  for (int n = 0; n < invoices; ++n) {
    if (n % 2500 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"APInv"});
    }
    const bool owing = n % every == 0 && n / every < outstanding;
    invoice->Append();
    invoice->FieldByName("APInvoiceID")->SetAsInteger(n + 1);
    invoice->FieldByName("VendorID")->SetAsInteger(10000 + (owing ? (n / every) % vendors : n % vendors));
    invoice->FieldByName("InvoiceNo")->SetAsString(BenchNumbered("INV", n));
    invoice->FieldByName("InvoiceDate")->SetAsDateTime(first + n % 700);
    invoice->FieldByName("DueDate")->SetAsDateTime(first + n % 700 + 30);
    invoice->FieldByName("DiscountDate")->SetAsDateTime(first + n % 700 + 10);
    invoice->FieldByName("DiscountAmount")->SetAsFloat(2.5);
    invoice->FieldByName("CurrencyID")->SetAsInteger(1);
    invoice->FieldByName("InvoiceAmount")->SetAsFloat(125.5);
    invoice->FieldByName("Owing")->SetAsFloat(owing ? 125.5 : 0);
    invoice->FieldByName("Posted")->SetAsBoolean(true);
    invoice->Post();
  }
  if (batch)
    batch->Commit();
}

double ScanHistory(kestro::TKESTRODatabase& db, long long& values) {
  auto history = qv7::LedgerTable(db, "scan", "GLHist.DAT");
  history->Open();
  const double ms = qv7bench::ScanEveryField(*history, values);
  history->Close();
  return ms;
}

double RebuildBook(kestro::TKESTRODatabase& db, std::size_t& total) {
  const auto start = TClock::now();
  total = qv7::ReadBankBook(db, kBenchBankAccount).Total;
  return Milliseconds(start);
}

// The rows a run writes for Cheques cheques of Lines lines in all, appended
// in one transaction (then emptied).
double AppendChequeRows(kestro::TKESTRODatabase& db, int cheques, int lines) {
  auto headers = qv7::LedgerTable(db, "c", "APCheq.DAT");
  auto details = qv7::LedgerTable(db, "l", "APInvChq.DAT");
  headers->Open();
  details->Open();
  const int perCheque = std::max(1, lines / std::max(1, cheques));
  const auto start = TClock::now();
  {
    kestro::TTransaction batch(db, {"APCheq", "APInvChq"});
    for (int c = 0; c < cheques; ++c) {
      headers->Append();
      headers->FieldByName("ChequeID")->SetAsInteger(c);
      headers->FieldByName("VendorID")->SetAsInteger(10000 + c);
      headers->FieldByName("BankID")->SetAsInteger(1);
      headers->FieldByName("GLYear")->SetAsInteger(2026);
      headers->FieldByName("GLPeriod")->SetAsInteger(3);
      headers->FieldByName("ChequeDate")->SetAsDateTime(plat::EncodeDate(2026, 3, 20));
      headers->FieldByName("ChequeAmount")->SetAsFloat(125.5 * perCheque);
      headers->FieldByName("Reconciled")->SetAsBoolean(false);
      headers->FieldByName("Posted")->SetAsBoolean(false);
      headers->FieldByName("Void")->SetAsBoolean(false);
      headers->Post();
      for (int seq = 1; seq <= perCheque; ++seq) {
        details->Append();
        details->FieldByName("APInvoiceID")->SetAsInteger(c * perCheque + seq);
        details->FieldByName("ChequeID")->SetAsInteger(c);
        details->FieldByName("Seq")->SetAsInteger(seq);
        details->FieldByName("PaymentAmount")->SetAsFloat(125.5);
        details->Post();
      }
    }
    batch.Commit();
  }
  const double ms = Milliseconds(start);
  headers->Close();
  details->Close();
  headers->EmptyTable();
  details->EmptyTable();
  return ms;
}

// Cheques 100000.. paying every invoice once (the first ones two
// invoices each), all posted but the last Printed, which are numbered and
// unposted.
void FillCheques(kestro::TKESTRODatabase& db, int cheques, int invoices, int printed, int vendors) {
  auto headers = qv7::LedgerTable(db, "fc", "APCheq.DAT");
  auto details = qv7::LedgerTable(db, "fl", "APInvChq.DAT");
  headers->Open();
  details->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  int invoice = 1;
  for (int c = 0; c < cheques; ++c) {
    if (c % 2500 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"APCheq", "APInvChq"});
    }
    const int lines = c < invoices - cheques ? 2 : 1;
    const bool waiting = c >= cheques - printed;
    headers->Append();
    headers->FieldByName("ChequeID")->SetAsInteger(100000 + c);
    headers->FieldByName("ChequeNo")->SetAsInteger(5000 + c);
    headers->FieldByName("VendorID")->SetAsInteger(10000 + c % vendors);
    headers->FieldByName("BankID")->SetAsInteger(1);
    headers->FieldByName("GLYear")->SetAsInteger(2026);
    headers->FieldByName("GLPeriod")->SetAsInteger(1 + c % 12);
    headers->FieldByName("ChequeDate")->SetAsDateTime(first + c % 900);
    headers->FieldByName("ChequeAmount")->SetAsFloat(100.0 * lines);
    headers->FieldByName("Reconciled")->SetAsBoolean(c % 3 == 0);
    headers->FieldByName("Posted")->SetAsBoolean(!waiting);
    headers->FieldByName("Void")->SetAsBoolean(false);
    headers->Post();
    for (int seq = 1; seq <= lines && invoice <= invoices; ++seq) {
      details->Append();
      details->FieldByName("APInvoiceID")->SetAsInteger(invoice++);
      details->FieldByName("ChequeID")->SetAsInteger(100000 + c);
      details->FieldByName("Seq")->SetAsInteger(seq);
      details->FieldByName("PaymentAmount")->SetAsFloat(100.0);
      details->Post();
    }
  }
  if (batch)
    batch->Commit();
}

double ScanCheques(kestro::TKESTRODatabase& db, long long& values) {
  auto cheques = qv7::LedgerTable(db, "scan", "APCheq.DAT");
  cheques->Open();
  const double ms = qv7bench::ScanEveryField(*cheques, values);
  cheques->Close();
  return ms;
}

// The list as its window opens it (and, Again, shows it again as Refresh
// does): one screen read.
double ShowChequeList(kestro::TKESTROTable& list, int& rows) {
  const auto start = TClock::now();
  if (list.Active())
    list.Refresh();
  else
    list.Open();
  rows = 0;
  for (list.First(); !list.Eof() && rows < 12; list.Next())
    rows += list.FieldByName("ChequeNo")->DisplayText().empty() ? 0 : 1;
  return Milliseconds(start);
}

double PrintCheques(kestro::TKESTRODatabase& db, int& pages) {
  const auto start = TClock::now();
  qv7::TrptAPCheques report(db, "AP Cheques");
  report.tblAPCheq().Open();
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return Milliseconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_banks"))
    return 1;
  const int historyRows = qv7bench::IntOption(argc, argv, "history", 100000);
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int outstanding = std::min(invoices, qv7bench::IntOption(argc, argv, "outstanding", 5000));
  const int vendors = std::max(1, qv7bench::IntOption(argc, argv, "vendors", 500));
  const int cheques = qv7bench::IntOption(argc, argv, "cheques", 40000);
  const int posting = std::min(cheques, qv7bench::IntOption(argc, argv, "post", 1000));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  return qv7bench::RunOnBenchCompany("bench_banks", [&](kestro::TKESTRODatabase& db, const std::string&) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    FillHistory(*database, historyRows);
    FillInvoices(*database, invoices, outstanding, vendors);
    std::printf("%d GLHist rows and %d AP invoices written in %.0f ms\n", historyRows, invoices,
                Milliseconds(filling));

    double scanBest = 1e300, bookBest = 1e300, appendBest = 1e300;
    long long values = 0;
    std::size_t bookRows = 0;
    for (int round = 0; round < rounds; ++round) {
      scanBest = std::min(scanBest, ScanHistory(*database, values));
      bookBest = std::min(bookBest, RebuildBook(*database, bookRows));
      appendBest = std::min(appendBest, AppendChequeRows(*database, vendors, outstanding));
    }
    // The run goes once: it changes what it reads.
    const auto running = TClock::now();
    const qv7::TChequeRunChoice choice{1, 0, plat::EncodeDate(2030, 1, 1), plat::EncodeDate(2026, 3, 20), {2026, 3}};
    const qv7::TChequeRunResult run = qv7::RunCheques(*database, choice, 1);
    const double runMs = Milliseconds(running);
    const std::size_t expectedBook = static_cast<std::size_t>((historyRows + 4) / 5);
    if (bookRows != expectedBook || run.Cheques != std::min(vendors, outstanding)) {
      std::fprintf(stderr, "bench_banks: the work went wrong (%zu book rows, %d cheques)\n", bookRows, run.Cheques);
      result = 1;
    }
    std::printf("%s; best of %d\n", qv7bench::BuildDescription().c_str(), rounds);
    qv7bench::PrintRatioHead(56);
    qv7bench::PrintReference(56, "GLHist scan, every field read", scanBest);
    qv7bench::PrintRatio(56, "bank book rebuilt (a fifth of the history)", bookBest, scanBest);
    qv7bench::PrintReference(56, "cheque run's rows appended, one transaction", appendBest);
    qv7bench::PrintRatio(56, "cheque run paying the outstanding invoices", runMs, appendBest);

    // The cheques: the run's own are dropped, then C cheques paying every invoice.
    qv7::LedgerTable(*database, "e1", "APCheq.DAT")->EmptyTable();
    qv7::LedgerTable(*database, "e2", "APInvChq.DAT")->EmptyTable();
    FillCheques(*database, cheques, invoices, posting, vendors);
    double chequeScanBest = 1e300, openBest = 1e300, againBest = 1e300, printBest = 1e300, voucherBest = 1e300;
    int rows = 0, pages = 0;
    for (int round = 0; round < rounds; ++round) {
      chequeScanBest = std::min(chequeScanBest, ScanCheques(*database, values));
      {
        auto list = qv7::APChequeListTable(*database, "tblAPCheq", false);
        openBest = std::min(openBest, ShowChequeList(*list, rows));
        againBest = std::min(againBest, ShowChequeList(*list, rows));
        list->Close();
      }
      printBest = std::min(printBest, PrintCheques(*database, pages));
      voucherBest =
          std::min(voucherBest, qv7bench::AppendBenchVoucherRows(*database, posting, "Chq", "AP Cheque ", 100.0, 2));
    }
    std::printf("posting %d printed cheques\n", posting);
    std::fflush(stdout);
    const auto postingStart = TClock::now();
    const qv7::TAPChqPostingResult posted = qv7::PostAPCheques(*database, qv7::PrintedUnpostedCheques(*database));
    const double postMs = Milliseconds(postingStart);
    if (rows != 12 || posted.Posted != posting) {
      std::fprintf(stderr, "bench_banks: the cheque work went wrong (%d rows, %d posted)\n", rows, posted.Posted);
      result = 1;
    }
    std::printf("%d cheques, %d pages printed\n", cheques, pages);
    qv7bench::PrintReference(56, "APCheq scan, every field read", chequeScanBest);
    qv7bench::PrintRatio(56, "cheque list opened (12 rows)", openBest, chequeScanBest);
    qv7bench::PrintRatio(56, "cheque list shown again", againBest, chequeScanBest);
    qv7bench::PrintRatio(56, "printout of every cheque laid out", printBest, chequeScanBest);
    qv7bench::PrintReference(56, "cheque posting's voucher rows appended, one transaction", voucherBest);
    qv7bench::PrintRatio(56, "posting of those cheques", postMs, voucherBest);
    return result;
  }, /*underTmpDir=*/true);
}
