// What opening a company table costs: each of a list of the company's
// tables opened through the table component, its first row read and closed
// again, as a window or a check does that opens its tables anew, while
// another table holds the folder open as the program's data module does.
// Run by hand:
//
//   bench_table_open [--rows=N] [--rounds=R]
//
// Defaults: 20000 rows in APInv, best of 20. The first round (every file
// opened for the first time in the process) is shown apart.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "bench/BenchSupport.h"
#include "bench/CompanyBench.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace {

using TClock = std::chrono::steady_clock;

const std::vector<std::string> kTables = {"APInv", "POrder", "POrdDet", "Item", "IBalance", "ARInv", "ARInvDet",
                                          "SOrder", "SOrdDet", "Customer"};

// Opens, reads the first row of and closes every table once; the ms taken.
double OpenEach(kestro::TKESTRODatabase& db, long long& seen) {
  const auto start = TClock::now();
  for (const std::string& name : kTables) {
    auto table = qv7::LedgerTable(db, "t", name + ".DAT");
    table->Open();
    table->First();
    seen += table->Eof() ? 0 : 1;
    table->Close();
  }
  return qv7bench::Milliseconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_table_open"))
    return 1;
  const int rows = qv7bench::IntOption(argc, argv, "rows", 20000);
  const int rounds = std::max(1, qv7bench::IntOption(argc, argv, "rounds", 20));
  return qv7bench::RunOnBenchCompany("bench_table_open", [&](kestro::TKESTRODatabase& db, const std::string&) {
    qv7bench::AppendBenchRows(db, "APInv", rows, [](plat::TDataSet& row, int i) {
      row.FieldByName("APInvoiceID")->SetAsInteger(i);
      row.FieldByName("VendorID")->SetAsInteger(10000 + i % 500);
      row.FieldByName("InvoiceNo")->SetAsString(std::to_string(100000 + i));
    });
    // The data module's table: the folder and its lock file stay open.
    auto held = qv7::LedgerTable(db, "held", "Vendor.DAT");
    held->Open();
    long long seen = 0;
    const double first = OpenEach(db, seen);
    double best = 1e300;
    for (int round = 0; round < rounds; ++round)
      best = std::min(best, OpenEach(db, seen));
    const auto count = static_cast<double>(kTables.size());
    std::printf("%s; best of %d\n", qv7bench::BuildDescription().c_str(), rounds);
    std::printf("%-44s %10s\n", "what", "ms");
    std::printf("%-44s %10.3f\n", "a table opened, first row read, closed", best / count);
    std::printf("%-44s %10.3f\n", "the same, first time in the process", first / count);
    held->Close();
    return seen > 0 ? 0 : 1;
  });
}
