// What the benchmarks over engine tables share: the ledger table (EntryID,
// integer, the primary key; Account, string 20; Amount, float; Memo, string
// 40) filled with Rows entries through an exclusive cursor, a dataset on it,
// the reading of "--name=N" options, timing and the ratio lines, and the
// refusal of a build whose figures would mean nothing (unoptimised,
// assertions on, sanitizers).
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "engine/components/KESTRODBDataSet.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"

namespace qv7bench {

// Minor page faults of the process so far, and its peak resident memory in
// MiB: what a run of work costs in fresh memory.
inline long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}
inline long PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

inline constexpr const char* kLedgerTable = "Ledger";

class TLedgerDataSet : public kestro::TKESTRODBDataSet {
public:
  using kestro::TKESTRODBDataSet::TKESTRODBDataSet;

protected:
  std::unique_ptr<kestro::TDataCursor> CreateDataCursor() override {
    auto cursor = std::make_unique<kestro::TDataCursor>(*Database()->EngineDirectory());
    cursor->SetTableName(kLedgerTable);
    cursor->OpenCursor();
    return cursor;
  }
};

inline kestro::TFieldDefinition LedgerField(std::int16_t number, const char* name, std::uint8_t type,
                                            std::uint16_t size, std::uint16_t& offset) {
  kestro::TFieldDefinition d{};
  d.FieldNo = number;
  d.Name.Assign(name);
  d.DataType = type;
  d.Size = size;
  kestro::SetFieldValueSize(d);
  kestro::SetFieldScale(d);
  d.Offset = offset;
  offset = static_cast<std::uint16_t>(offset + d.ValueSize + 1);
  return d;
}

inline void CreateLedger(kestro::TDataDirectory& directory, std::int32_t rows) {
  using namespace kestro;
  TTableCreation creation;
  std::uint16_t offset = kRecordFieldsOffset;
  creation.Fields = {LedgerField(1, "EntryID", dtInteger, 0, offset), LedgerField(2, "Account", dtString, 20, offset),
                     LedgerField(3, "Amount", dtFloat, 0, offset), LedgerField(4, "Memo", dtString, 40, offset)};
  TIndexDefinition primary{};
  primary.FieldCount = 1;
  primary.FieldNumbers[0] = 1;
  primary.Unique = 1;
  primary.KeyLength = static_cast<std::uint16_t>(GetIndexKeyLength(primary, creation.Fields));
  creation.Indexes = {primary};
  directory.CloseTable(directory.CreateTable(kLedgerTable, creation));

  TDataCursor cursor(directory);
  cursor.SetTableName(kLedgerTable);
  cursor.Exclusive = true;
  cursor.OpenCursor();
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  for (std::int32_t n = 1; n <= rows; ++n) {
    char account[21], memo[41];
    std::snprintf(account, sizeof account, "1%03d-%04d", n % 400, n % 7);
    std::snprintf(memo, sizeof memo, "Entry %08d of the benchmark ledger", n);
    const double amount = (n % 1000) * 1.25;
    cursor.InitRecord(record.data());
    cursor.SetFieldData(1, record.data(), &n);
    cursor.SetFieldData(2, record.data(), account);
    cursor.SetFieldData(3, record.data(), &amount);
    cursor.SetFieldData(4, record.data(), memo);
    cursor.AppendRecord(record.data(), TAppendOptions{.ResyncAfter = false});
  }
  cursor.FlushBuffers(TCursorFlush{.Force = true});
  cursor.CloseCursor(false);
}

// The build the figures come from: compiler, build type, and what would
// make them meaningless.
inline std::string BuildDescription() {
  std::string text = "compiler " __VERSION__ ", build type " QV7_BENCH_BUILD_TYPE;
#ifdef __OPTIMIZE__
  text += ", optimised";
#else
  text += ", NOT OPTIMISED";
#endif
#ifdef NDEBUG
  text += ", assertions off";
#else
  text += ", ASSERTIONS ON";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || QV7_BENCH_SANITIZED
  text += ", UNDER A SANITIZER";
#else
  text += ", no sanitizer";
#endif
  return text;
}

// False, with the reason on stderr, for a debug or sanitizer build: its
// figures say nothing of the engine's speed.
inline bool RefuseUnoptimisedBuild(const char* program) {
#if defined(__OPTIMIZE__) && defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !QV7_BENCH_SANITIZED
  (void)program;
  return true;
#else
  std::fprintf(stderr, "%s: refuses to run on this build (%s); use the release build (cmake --preset default)\n",
               program, BuildDescription().c_str());
  return false;
#endif
}

// The value of "--Name=N" among the arguments (at least 1), or Fallback.
inline int IntOption(int argc, char** argv, const char* name, int fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      return std::max(1, std::atoi(argv[i] + prefix.size()));
  return fallback;
}

// Milliseconds since Start on the steady clock.
inline double Milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The table of figures the module benches print: a head, a reference line
// (ratio 1) and lines of a figure against their reference, the first column
// Width wide.
inline void PrintRatioHead(int width) { std::printf("%-*s %10s %8s\n", width, "what", "ms", "ratio"); }
inline void PrintReference(int width, const char* what, double ms) {
  std::printf("%-*s %10.3f %8s\n", width, what, ms, "1");
}
inline void PrintRatio(int width, const char* what, double ms, double reference) {
  std::printf("%-*s %10.3f %8.4f\n", width, what, ms, ms / reference);
}

// A figure over several rounds, each round's time against the reference
// measured in that same round: the load of a shared machine moves both, so
// a round's ratio holds better than the best time over the best reference.
// Printed as the best round's ratio with the spread of all rounds.
class TRoundRatios {
public:
  void Add(double ms, double reference) {
    ms_.push_back(ms);
    ratios_.push_back(ms / reference);
  }
  bool Empty() const { return ratios_.empty(); }
  double BestMs() const { return ms_.empty() ? 0 : *std::min_element(ms_.begin(), ms_.end()); }
  double Best() const { return ratios_.empty() ? 0 : *std::min_element(ratios_.begin(), ratios_.end()); }
  double Worst() const { return ratios_.empty() ? 0 : *std::max_element(ratios_.begin(), ratios_.end()); }
  double Median() const {
    if (ratios_.empty())
      return 0;
    std::vector<double> sorted = ratios_;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t half = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
  }

private:
  std::vector<double> ms_, ratios_;
};

inline void PrintRoundRatioHead(int width) {
  std::printf("%-*s %10s %8s %8s %8s %8s\n", width, "what", "best ms", "best", "median", "worst", "target");
}
inline void PrintRoundRatio(int width, const char* what, const TRoundRatios& rounds, double target) {
  std::printf("%-*s %10.3f %8.4f %8.4f %8.4f %7gx\n", width, what, rounds.BestMs(), rounds.Best(), rounds.Median(),
              rounds.Worst(), target);
}

// The plain scan the module benches measure against: every field of every
// row of an open table read. Returns milliseconds; Values counts the
// non-null ones, so that the reads are not optimised away.
inline double ScanEveryField(kestro::TKESTROTable& table, long long& values) {
  const auto start = std::chrono::steady_clock::now();
  values = 0;
  for (table.First(); !table.Eof(); table.Next())
    for (int i = 0; i < table.Fields().Count(); ++i)
      values += table.Fields()[i]->AsVariant().IsNull() ? 0 : 1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace qv7bench
