// The sample company's build (the loader: each value resolved from the
// anchors, a component per table, the 58 tables in one transaction) against
// the plainest way of writing the same rows: their values resolved before
// the clock starts, appended through one table component per filled table
// in one transaction. Each round builds both into fresh copies of one empty
// company; the figure is the ratio of the medians. Run by hand:
//
//   bench_sample_build [--rounds=R]
//
// Default: 15 rounds. The folders live in the temporary directory.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sample_import/SampleCompany.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

struct TResolvedTable {
  std::string Name;
  std::vector<std::vector<plat::Variant>> Rows;
};

std::vector<TResolvedTable> Resolve(const qv7::TSampleBuild& build) {
  std::vector<TResolvedTable> tables;
  for (const qv7::TSampleTable& table : qv7::SampleTables()) {
    if (table.Rows == 0)
      continue;
    TResolvedTable& resolved = tables.emplace_back();
    resolved.Name = table.Name;
    for (std::size_t r = 0; r < table.Rows; ++r) {
      std::vector<plat::Variant>& values = resolved.Rows.emplace_back();
      for (const qv7::TSampleValue& value : table.Row(r))
        values.push_back(qv7::SampleVariant(value, build));
    }
  }
  return tables;
}

void AppendPlain(kestro::TKESTRODatabase& database, const std::vector<TResolvedTable>& tables) {
  std::vector<std::string> names;
  for (const TResolvedTable& t : tables)
    names.push_back(t.Name);
  database.Open();
  kestro::TTransaction transaction(database, names);
  for (const TResolvedTable& t : tables) {
    kestro::TKESTROTable table;
    table.SetSessionName(database.SessionName());
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName(t.Name);
    table.SetExclusive(t.Name != "Company");
    table.Open();
    for (const std::vector<plat::Variant>& row : t.Rows)
      table.AppendRecord(row);
    table.Close();
  }
  transaction.Commit();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_sample_build"))
    return 1;
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 15);
  std::string pattern = (fs::temp_directory_path() / "qv7bench-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    return 1;
  const fs::path root = pattern;

  kestro::TKESTROSession session;
  session.SetSessionName("Bench");
  kestro::TKESTRODatabase database;
  database.SetSessionName("Bench");
  database.SetDatabaseName("BenchDb");
  auto useFolder = [&](const fs::path& folder) {
    database.CloseDataSets();
    database.Close();
    database.SetDirectory(folder.string());
  };
  const fs::path fresh = root / "Fresh";
  fs::create_directories(fresh);
  useFolder(fresh);
  qv7::CreateAllTables({"Bench", "BenchDb"});

  qv7::TSampleBuild build;
  build.Anchors = qv7::SampleAnchors(kestro::SystemClockNow());
  build.Canada = true;
  const std::vector<TResolvedTable> resolved = Resolve(build);
  std::size_t rows = 0;
  for (const TResolvedTable& t : resolved)
    rows += t.Rows.size();

  std::vector<double> builder, plain;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which goes first, so neither always finds the cache warm.
    for (int which = 0; which < 2; ++which) {
      const bool builderTurn = (round + which) % 2 == 0;
      std::string name(builderTurn ? "Builder" : "Plain");
      name.append(std::to_string(round));
      const fs::path folder = root / name;
      fs::copy(fresh, folder);
      useFolder(folder);
      const auto start = TClock::now();
      if (builderTurn)
        qv7::BuildSampleCompany(database, build);
      else
        AppendPlain(database, resolved);
      (builderTurn ? builder : plain).push_back(Milliseconds(start));
    }
  }
  useFolder(fresh);
  std::printf("%s\n", qv7bench::BuildDescription().c_str());
  std::printf("sample build: %zu rows in %zu tables, %d rounds\n", rows, resolved.size(), rounds);
  std::printf("  builder (values resolved as it goes):  median %.2f ms\n", Median(builder));
  std::printf("  plain appends (filled tables only):   median %.2f ms\n", Median(plain));
  std::printf("  ratio builder / plain: %.2f\n", Median(builder) / Median(plain));
  database.Close();
  session.Close();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
