// A full scan of one table in index order through the engine's dataset (the
// platform's window of record buffers, fields read by value) and through the
// bare cursor (records copied, two fields read from each), with the ratio of
// the two times: what the dataset layer costs on top of the engine. Run by
// hand:
//
//   bench_dataset_scan [--rows=N] [--window=W] [--rounds=R]
//
// Defaults: 100000 rows, a window of 10 buffers (a grid page), best of 3.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/components/KESTRODBDataSet.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "platform/data/DataSource.h"

namespace {

using namespace kestro;
using TClock = std::chrono::steady_clock;

using qv7bench::kLedgerTable;
using TLedger = qv7bench::TLedgerDataSet;

// Reads the clock at the moment of the call, so both scans take this reading before they close
// anything and the close stays out of the figure.
double Milliseconds(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

// Both scans sum EntryID and Amount, so each reads two fields per record.
double ScanCursor(TDataDirectory& directory, double& sum, std::int64_t& count) {
  TDataCursor cursor(directory);
  cursor.SetTableName(kLedgerTable);
  cursor.OpenCursor();
  // Opening the cursor and allocating the one record buffer, reused for every record, happen
  // before the clock starts.
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  sum = 0;
  count = 0;
  const auto start = TClock::now();
  cursor.SetToBegin();
  // Zero means a record was delivered; any other result ends the scan, so a scan that stops early
  // shows up in the count compared in main.
  while (cursor.GetNextRecord(record.data()) == 0) {
    std::int32_t id = 0;
    double amount = 0;
    // Fields go by number here and by name in ScanDataSet: 1 and 3 must stay the EntryID and
    // Amount of the ledger table, or the two sums part.
    cursor.GetFieldData(1, record.data(), &id);
    cursor.GetFieldData(3, record.data(), &amount);
    sum += id + amount;
    ++count;
  }
  const double ms = Milliseconds(start);
  cursor.CloseCursor(false);
  return ms;
}

double ScanDataSet(int window, double& sum, std::int64_t& count) {
  TLedger ledger;
  ledger.SetName("tblLedger");
  // Must match the name main gives the database component, which has to be open by now.
  ledger.SetDatabaseName("Bench");
  plat::TDataSource source(&ledger);
  // Stands in for a grid: the link only asks for the window of buffers. Declared after the source
  // and the dataset, it is destroyed before them.
  plat::TDataLink grid;
  grid.SetBufferCount(window);
  grid.SetDataSource(&source);
  ledger.Open();
  // Looked up once, ahead of the clock, so the loop pays for reading values and not for finding
  // fields by name.
  plat::TField* id = ledger.FieldByName("EntryID");
  plat::TField* amount = ledger.FieldByName("Amount");
  sum = 0;
  count = 0;
  const auto start = TClock::now();
  for (ledger.First(); !ledger.Eof(); ledger.Next()) {
    sum += id->AsInteger() + amount->AsFloat();
    ++count;
  }
  const double ms = Milliseconds(start);
  ledger.Close();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_dataset_scan"))
    return 2;
  const int rows = qv7bench::IntOption(argc, argv, "rows", 100000);
  const int window = qv7bench::IntOption(argc, argv, "window", 10);
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  // mkdtemp writes the generated name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/qv7-dataset-scan-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("bench_dataset_scan");
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  try {
    StartEngineComponents();
    auto* database = new TKESTRODatabase(&Session());
    database->SetDatabaseName("Bench");
    database->SetDirectory(path);
    database->Open();
    qv7bench::CreateLedger(*database->EngineDirectory(), rows);
    // The huge start values lose to the first measured time in std::min.
    double cursorBest = 1e300, dataSetBest = 1e300, cursorSum = 0, dataSetSum = 0;
    std::int64_t cursorCount = 0, dataSetCount = 0;
    // Each scan resets its sum and count, so the check below sees the last round only, while the
    // best times span all rounds.
    for (int round = 0; round < rounds; ++round) {
      cursorBest = std::min(cursorBest, ScanCursor(*database->EngineDirectory(), cursorSum, cursorCount));
      dataSetBest = std::min(dataSetBest, ScanDataSet(window, dataSetSum, dataSetCount));
    }
    // Exact comparison of doubles works because both scans add the same values in the same index
    // order; another order could round differently.
    if (cursorCount != dataSetCount || cursorSum != dataSetSum) {
      std::fprintf(stderr, "bench_dataset_scan: the scans disagree (%lld / %lld records)\n",
                   static_cast<long long>(cursorCount), static_cast<long long>(dataSetCount));
      result = 1;
    }
    std::printf("Full scan of %d records in index order, best of %d, dataset window %d buffers\n", rows, rounds,
                window);
    std::printf("%-14s %10s %14s\n", "through", "ms", "records/s");
    // Milliseconds become seconds first: 100000 records in 50 ms give 100000 / 0.05 = 2000000
    // records/s.
    std::printf("%-14s %10.1f %14.0f\n", "bare cursor", cursorBest, cursorCount / (cursorBest / 1000));
    std::printf("%-14s %10.1f %14.0f\n", "dataset", dataSetBest, dataSetCount / (dataSetBest / 1000));
    std::printf("ratio dataset / cursor: %.2f\n", dataSetBest / cursorBest);
    StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_dataset_scan: %s\n", e.what());
    result = 1;
  }
  std::error_code ignored;
  // Reached after success and after a caught exception alike; the error_code overload keeps a
  // failed removal from throwing and leaves the exit code as it was.
  std::filesystem::remove_all(path, ignored);
  return result;
}
