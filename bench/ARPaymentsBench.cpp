// The AR payments' list, printout, invoice payments view and posting
// against plain work of the same run: with N payments applied to M posted
// invoices (one or two lines each, over three years), the last P of them
// unposted, the list's data opened (one screen, 12 rows, read; then opened
// again), the printout of every payment laid out into pages and one
// invoice's payments view queried (the first of an invoices list, and a
// later one on the tables the list keeps), each against a TKESTROTable
// First-to-Eof scan of ARPmt reading every field; and the posting of the
// P payments against appending their vouchers' rows (header and two lines)
// in one transaction. No lookups module runs here, so the customer columns
// print empty. In TMPDIR when set (a memory file system shows the engine's
// own cost apart from the disk's). Run by hand:
//
//   bench_arpayments [--payments=N] [--invoices=M] [--post=P] [--rounds=R]
//
// Defaults: 30000 payments, 50000 invoices, 3000 posted, best of 3.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARPaymentsForm.h"
#include "app/receivables/ARPaymentsPost.h"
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

// Invoices 1..M of 100.00; payments 1..N, payment n paying 60.00 on
// invoice n % M + 1 and, every other one, 40.00 on the next invoice too.
void Fill(kestro::TKESTRODatabase& db, int payments, int invoices, int unposted) {
  qv7bench::PutBenchRow(db, "Currency",
                        {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"ExchangeRate", 0.0}, {"APGLAccountID", 1},
                         {"APDiscGLAccountID", 1}, {"ARGLAccountID", 1}, {"ARDiscGLAccountID", 2}});
  qv7bench::PutBenchRow(db, "Customer",
                        {{"CustomerID", 10000}, {"CustomerNo", "C1"}, {"CustomerName", "Customer"}, {"CurrencyID", 1}});
  qv7bench::PutBenchRow(db, "Bank", {{"BankID", 1}, {"BankName", "Main"}, {"CurrencyID", 1}, {"BankGLAccountID", 3}});
  auto invoice = qv7::LedgerTable(db, "i", "ARInv.DAT");
  auto payment = qv7::LedgerTable(db, "p", "ARPmt.DAT");
  auto lines = qv7::LedgerTable(db, "l", "ARInvPmt.DAT");
  invoice->Open();
  payment->Open();
  lines->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  auto step = [&](int n) {
    if (n % 2500 != 0)
      return;
    if (batch)
      batch->Commit();
    batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"ARInv", "ARPmt", "ARInvPmt"});
  };
  const plat::TDateTime first = plat::EncodeDate(2024, 1, 1);
  for (int n = 0; n < invoices; ++n) {
    step(n);
    invoice->Append();
    invoice->FieldByName("ARInvoiceID")->SetAsInteger(n + 1);
    invoice->FieldByName("CustomerID")->SetAsInteger(10000);
    invoice->FieldByName("InvoiceNo")->SetAsString("INV" + std::to_string(n));
    invoice->FieldByName("InvoiceDate")->SetAsDateTime(first + (n * 1095.0 / invoices));
    invoice->FieldByName("InvoiceAmount")->SetAsFloat(100.0);
    invoice->FieldByName("Owing")->SetAsFloat(100.0);
    invoice->FieldByName("Posted")->SetAsBoolean(true);
    invoice->Post();
  }
  for (int n = 0; n < payments; ++n) {
    step(n);
    const plat::TDateTime date = first + (n * 1095.0 / payments);
    int year = 0, month = 0, day = 0;
    kestro::DecodeDate(date, year, month, day);
    const bool two = n % 2 == 0;
    payment->Append();
    payment->FieldByName("PaymentID")->SetAsInteger(n + 1);
    payment->FieldByName("ChequeNo")->SetAsString(std::to_string(n));
    payment->FieldByName("CustomerID")->SetAsInteger(10000);
    payment->FieldByName("BankID")->SetAsInteger(1);
    payment->FieldByName("GLYear")->SetAsInteger(year);
    payment->FieldByName("GLPeriod")->SetAsInteger(month);
    payment->FieldByName("PaymentDate")->SetAsDateTime(date);
    payment->FieldByName("ChequeAmount")->SetAsFloat(two ? 100.0 : 60.0);
    payment->FieldByName("Posted")->SetAsBoolean(n < payments - unposted);
    payment->FieldByName("Reconciled")->SetAsBoolean(n % 3 == 0);
    payment->Post();
    for (int seq = 1; seq <= (two ? 2 : 1); ++seq) {
      lines->Append();
      lines->FieldByName("ARInvoiceID")->SetAsInteger((n + seq - 1) % invoices + 1);
      lines->FieldByName("PaymentID")->SetAsInteger(n + 1);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("PaymentAmount")->SetAsFloat(seq == 1 ? 60.0 : 40.0);
      lines->Post();
    }
  }
  if (batch)
    batch->Commit();
}

double ScanPayments(kestro::TKESTRODatabase& db, long long& values) {
  auto payments = qv7::LedgerTable(db, "scan", "ARPmt.DAT");
  payments->Open();
  const double ms = qv7bench::ScanEveryField(*payments, values);
  payments->Close();
  return ms;
}

double OpenList(kestro::TKESTRODatabase& db, int& rows) {
  const auto start = TClock::now();
  auto list = qv7::ARPaymentListTable(db, "tblARPmt", false);
  list->Open();
  rows = 0;
  for (list->First(); !list->Eof() && rows < 12; list->Next())
    rows += list->FieldByName("ChequeAmount")->AsFloat() != 0 ? 1 : 0;
  const double ms = Milliseconds(start);
  list->Close();
  return ms;
}

double PrintAll(kestro::TKESTRODatabase& db, int& pages) {
  const auto start = TClock::now();
  qv7::TrptARPayments report(db, "AR Payments");
  report.tblARPmt().Open();
  report.HasSummary = true;
  plat::TFixedTextMetrics metrics;
  pages = static_cast<int>(report.Layout(metrics).Pages.size());
  return Milliseconds(start);
}

// Kept: the tables an invoices list keeps between its views (none for the
// first view of a list).
double InvoiceView(kestro::TKESTRODatabase& db, std::int32_t invoice, int& rows,
                   const std::shared_ptr<qv7::TARInvoicePaymentTables>& kept = {}) {
  const auto start = TClock::now();
  double ms = 0;
  {
    qv7::TARInvoicePaymentRows view(db, invoice, kept);
    plat::TDataSet& payments = view.Rows();
    rows = 0;
    for (payments.First(); !payments.Eof(); payments.Next())
      rows += payments.FieldByName("ChequeNo")->AsString().empty() ? 0 : 1;
    ms = Milliseconds(start);
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_arpayments"))
    return 1;
  const int payments = qv7bench::IntOption(argc, argv, "payments", 30000);
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int posted = std::min(payments, qv7bench::IntOption(argc, argv, "post", 3000));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  return qv7bench::RunOnBenchCompany(
      "bench_arpayments", [&](kestro::TKESTRODatabase& db, const std::string&) {
    int result = 0;
    const auto filling = TClock::now();
    Fill(db, payments, invoices, posted);
    std::printf("%d AR payments on %d invoices written in %.0f ms\n", payments, invoices, Milliseconds(filling));

    double scanBest = 1e300, listBest = 1e300, againBest = 1e300, printBest = 1e300, viewBest = 1e300,
           keptViewBest = 1e300, appendBest = 1e300;
    long long values = 0;
    int rows = 0, pages = 0, viewRows = 0;
    for (int round = 0; round < rounds; ++round) {
      scanBest = std::min(scanBest, ScanPayments(db, values));
      listBest = std::min(listBest, OpenList(db, rows));
      againBest = std::min(againBest, OpenList(db, rows));
      printBest = std::min(printBest, PrintAll(db, pages));
      // An invoice paid by two payments.
      viewBest = std::min(viewBest, InvoiceView(db, invoices / 2 + 1, viewRows));
      {
        // Held tables make other opens of the same tables cheap: kept only
        // while timing the later view.
        const auto kept = std::make_shared<qv7::TARInvoicePaymentTables>();
        InvoiceView(db, 1, viewRows, kept);
        keptViewBest = std::min(keptViewBest, InvoiceView(db, invoices / 2 + 2, viewRows, kept));
      }
      appendBest = std::min(appendBest, qv7bench::AppendBenchVoucherRows(db, posted, "Pmt", "AR Cheque Q", 100.0, 2));
    }
    // The posting runs once: it changes what it reads.
    const auto posting = TClock::now();
    const qv7::TARPmtPostingResult done = qv7::PostARPayments(db, qv7::UnpostedARPayments(db));
    const double postMs = Milliseconds(posting);
    if (rows != 12 || viewRows < 1 || done.Posted != posted) {
      std::fprintf(stderr, "bench_arpayments: the work went wrong (%d rows, %d view rows, %d posted)\n", rows,
                   viewRows, done.Posted);
      result = 1;
    }
    std::printf("%s; best of %d; %d pages printed; the machine is shared, so figures vary\n",
                qv7bench::BuildDescription().c_str(), rounds, pages);
    qv7bench::PrintRatioHead(52);
    qv7bench::PrintReference(52, "ARPmt scan, every field read", scanBest);
    qv7bench::PrintRatio(52, "list opened (12 rows read)", listBest, scanBest);
    qv7bench::PrintRatio(52, "list opened again", againBest, scanBest);
    qv7bench::PrintRatio(52, "printout of every payment laid out", printBest, scanBest);
    qv7bench::PrintRatio(52, "one invoice's payments view, first of its list", viewBest, scanBest);
    qv7bench::PrintRatio(52, "a later view, on the list's kept tables", keptViewBest, scanBest);
    qv7bench::PrintReference(52, "voucher rows of the posting appended, one transaction", appendBest);
    qv7bench::PrintRatio(52, "posting of those payments", postMs, appendBest);
    return result;
      },
      true);
}
