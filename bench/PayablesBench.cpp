// The payables' vendor look-ups over history against one plain scan of
// APInv: with N AP invoices spread over V vendors, a vendor's delete checks
// (its invoices, then its purchase orders, for a vendor that has none, so
// every check looks and misses; their tables opened with the first check,
// or ahead of it as the list does once shown and idle), the count of a vendor's invoices that
// decides whether its currency may change, and the vendors list's data
// opened (the vendor table in name order with its balance look-up, one
// screen of rows read), each timed against a TKESTROTable First-to-Eof scan
// of APInv reading every field, in the same run. Run by hand:
//
//   bench_payables [--invoices=N] [--vendors=V] [--rounds=R]
//
// Defaults: 50000 invoices, 2000 vendors, best of 5.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/payables/VendorRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "bench/ListBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace {

using TClock = std::chrono::steady_clock;

using qv7bench::Milliseconds;

void Fill(kestro::TKESTRODatabase& db, int invoices, int vendors) {
  auto vendor = qv7::LedgerTable(db, "v", "Vendor.DAT");
  auto balance = qv7::LedgerTable(db, "b", "VBalance.DAT");
  auto invoice = qv7::LedgerTable(db, "i", "APInv.DAT");
  vendor->Open();
  balance->Open();
  invoice->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  for (int id = 0; id < vendors; ++id) {
    if (id % 1000 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"Vendor", "VBalance"});
    }
    vendor->Append();
    vendor->FieldByName("VendorID")->SetAsInteger(10000 + id);
    vendor->FieldByName("VendorNo")->SetAsString(std::to_string(1001 + id));
    vendor->FieldByName("VendorName")->SetAsString("Vendor " + std::to_string((id * 7919) % vendors));
    vendor->FieldByName("Phone")->SetAsString("555-0100");
    vendor->FieldByName("CurrencyID")->SetAsInteger(1);
    vendor->FieldByName("Suspended")->SetAsBoolean(false);
    vendor->Post();
    balance->Append();
    balance->FieldByName("VendorID")->SetAsInteger(10000 + id);
    balance->FieldByName("Balance")->SetAsFloat(100.0 * id);
    balance->Post();
  }
  for (int n = 0; n < invoices; ++n) {
    if (n % 2500 == 0) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{"APInv"});
    }
    invoice->Append();
    invoice->FieldByName("APInvoiceID")->SetAsInteger(n + 1);
    // The last vendor has no invoices: the vendor the checks ask about.
    invoice->FieldByName("VendorID")->SetAsInteger(10000 + n % (vendors - 1));
    invoice->FieldByName("InvoiceNo")->SetAsString("INV" + std::to_string(n));
    invoice->FieldByName("CurrencyID")->SetAsInteger(1);
    invoice->FieldByName("InvoiceAmount")->SetAsFloat(125.5);
    invoice->FieldByName("Owing")->SetAsFloat(n % 3 == 0 ? 125.5 : 0);
    invoice->FieldByName("Posted")->SetAsBoolean(n % 5 != 0);
    invoice->Post();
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

const qv7bench::TListKind kVendorsList = {
    "Vendor", "VendorName1", "VendorID;VendorNo;VendorName;Phone;Contact;EMail;Notes;CurrencyID;VendorTypeID;Suspended",
    "VBalance", "VendorID"};

// The list's data as its window opens it.
double OpenVendorsList(kestro::TKESTRODatabase& db, double& balanceSum) {
  return qv7bench::TOpenedList(db, kVendorsList).Show(balanceSum);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_payables"))
    return 1;
  const int invoices = qv7bench::IntOption(argc, argv, "invoices", 50000);
  const int vendors = std::max(2, qv7bench::IntOption(argc, argv, "vendors", 2000));
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 5);
  return qv7bench::RunOnBenchCompany("bench_payables", [&](kestro::TKESTRODatabase& db, const std::string&) {
    kestro::TKESTRODatabase* const database = &db;
    int result = 0;
    const auto filling = TClock::now();
    Fill(*database, invoices, vendors);
    std::printf("%d AP invoices of %d vendors written in %.0f ms\n", invoices, vendors, Milliseconds(filling));

    const std::int32_t quiet = 10000 + vendors - 1;  // no invoice, no order
    const std::int32_t busy = 10000;
    double scanBest = 1e300, checksBest = 1e300, checksCold = 0, checksOpening = 0, checksFirst = 0;
    double countQuietBest = 1e300, countBusyBest = 1e300, listBest = 1e300;
    long long values = 0;
    std::string reason = "?";
    int quietCount = -1, busyCount = -1;
    bool busyRefused = false;
    double balanceSum = 0;
    for (int round = 0; round < rounds; ++round) {
      scanBest = std::min(scanBest, ScanInvoices(*database, values));
      auto start = TClock::now();
      {
        qv7::TVendorChecks checks(*database);  // the list keeps one, its tables open
        reason = checks.VendorInUse(quiet);
        if (round == 0)
          checksCold = Milliseconds(start);
        // Another vendor in between, so the range moves as it does in the list.
        busyRefused = !checks.VendorInUse(busy).empty();
        start = TClock::now();
        reason = checks.VendorInUse(quiet);
        checksBest = std::min(checksBest, Milliseconds(start));
      }
      if (round == 0) {
        // The list opens the checks' tables once it is shown and idle.
        qv7::TVendorChecks checks(*database);
        start = TClock::now();
        checks.OpenTables();
        checksOpening = Milliseconds(start);
        start = TClock::now();
        reason = checks.VendorInUse(quiet);
        checksFirst = Milliseconds(start);
      }
      start = TClock::now();
      quietCount = qv7::VendorInvoiceCount(*database, quiet);
      countQuietBest = std::min(countQuietBest, Milliseconds(start));
      start = TClock::now();
      busyCount = qv7::VendorInvoiceCount(*database, busy);
      countBusyBest = std::min(countBusyBest, Milliseconds(start));
      listBest = std::min(listBest, OpenVendorsList(*database, balanceSum));
    }
    if (!reason.empty() || !busyRefused || quietCount != 0 || busyCount <= 0) {
      std::fprintf(stderr, "bench_payables: the checks went wrong (%s, %d, %d)\n", reason.c_str(), quietCount,
                   busyCount);
      result = 1;
    }
    std::printf("%s; best of %d\n", qv7bench::BuildDescription().c_str(), rounds);
    qv7bench::PrintRatioHead(48);
    qv7bench::PrintReference(48, "APInv scan, every field read", scanBest);
    qv7bench::PrintRatio(48, "vendor delete checks (tables open)", checksBest, scanBest);
    qv7bench::PrintRatio(48, "vendor delete checks (tables opened too)", checksCold, scanBest);
    qv7bench::PrintRatio(48, "  the list's idle opening of their tables", checksOpening, scanBest);
    qv7bench::PrintRatio(48, "  the first checks after it", checksFirst, scanBest);
    qv7bench::PrintRatio(48, "currency-change count, vendor without invoices", countQuietBest, scanBest);
    qv7bench::PrintRatio(48, "currency-change count, vendor with invoices", countBusyBest, scanBest);
    qv7bench::PrintRatio(48, "vendors list opened (12 rows with balances)", listBest, scanBest);
    return result;
  });
}
