// The import of an earlier edition's company against the plainest way of
// writing the same rows. The old company holds 100,000 GLHist rows and
// 50,000 invoices of 250,000 lines (every other table empty); each round
// imports it into a fresh copy of an empty company (the 75 tables emptied,
// copied and flushed) and, apart, appends the same rows, read into memory
// before the clock starts, through one exclusive table component per table
// into another fresh copy: each row a commit of its own, and again 1,000
// rows a commit as the import commits them. The figure is the ratio of the
// medians. Run by hand:
//
//   bench_import [--rounds=R] [--scale=S]
//
// Default: 3 rounds of the full company; --scale=S divides its rows by S. The folders live in the temporary directory.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/sample_import/ImportRun.h"
#include "app/shell/schema/CompanyTables.h"
#include "bench/BenchSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr int kLinesPerInvoice = 5;
int kGLHist = 100000, kInvoices = 50000;

double Milliseconds(TClock::time_point since) {
  return std::chrono::duration<double, std::milli>(TClock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct TRows {
  std::string Table;
  std::vector<std::vector<plat::Variant>> Rows;
};

std::string Numbered(const char* prefix, int number) {
  std::string text(prefix);
  text.append(std::to_string(number));
  return text;
}

// The rows of the old company, as the plain appends write them.
std::vector<TRows> MakeRows() {
  std::vector<TRows> tables(4);
  tables[0].Table = "Company.DAT";
  tables[0].Rows.push_back({1, "Old Co"});
  tables[1].Table = "GLHist.DAT";
  for (int i = 0; i < kGLHist; ++i)
    tables[1].Rows.push_back({plat::Variant::Null(), 1 + i % 40, plat::Variant::Null(), plat::Variant::Null(),
                              plat::Variant::Null(), 2007, 1 + i % 12, "GL", "JV", i / 4 + 1,
                              plat::Variant::Date(39000 + i % 365), (i % 2 ? -1.0 : 1.0) * (i % 1000 + 0.25),
                              Numbered("Journal entry ", i)});
  tables[2].Table = "ARInv.DAT";
  tables[3].Table = "ARInvDet.DAT";
  for (int i = 1; i <= kInvoices; ++i) {
    tables[2].Rows.push_back({i, 1 + i % 300, plat::Variant::Null(), Numbered("I", i), 1,
                              Numbered("Invoice ", i), plat::Variant::Date(39000 + i % 365), 100.0 + i % 50});
    for (int line = 1; line <= kLinesPerInvoice; ++line)
      tables[3].Rows.push_back({i, line, 1.0 + line, 1 + (i + line) % 500, 10.5, "G", "", 4.25});
  }
  return tables;
}

// Appends every row through one exclusive component per table, flushed;
// with Database, in transactions of RowsPerCommit rows (0: the whole table
// in one, the old company's making), else each row a commit of its own.
void Append(const std::string& session, const std::string& database, const std::vector<TRows>& tables,
            kestro::TKESTRODatabase* transactional = nullptr, std::size_t rowsPerCommit = 0) {
  for (const TRows& rows : tables) {
    const std::vector<std::string> names = {rows.Table.substr(0, rows.Table.find('.'))};
    std::unique_ptr<kestro::TTransaction> transaction;
    kestro::TKESTROTable table;
    table.SetSessionName(session);
    table.SetDatabaseName(database);
    table.SetTableName(rows.Table);
    table.SetExclusive(true);
    table.Open();
    std::size_t appended = 0;
    for (const std::vector<plat::Variant>& row : rows.Rows) {
      if (transactional && !transaction)
        transaction = std::make_unique<kestro::TTransaction>(*transactional, names);
      table.AppendRecord(row);
      if (transaction && rowsPerCommit && ++appended % rowsPerCommit == 0) {
        transaction->Commit();
        transaction.reset();
      }
    }
    if (transaction)
      transaction->Commit();
    table.FlushBuffers();
    table.Close();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!qv7bench::RefuseUnoptimisedBuild("bench_import"))
    return 1;
  const int rounds = qv7bench::IntOption(argc, argv, "rounds", 3);
  // A smaller company for a quick look: the rows divided by Scale.
  const int scale = std::max(1, qv7bench::IntOption(argc, argv, "scale", 1));
  kGLHist /= scale;
  kInvoices /= scale;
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
  const fs::path fresh = root / "Fresh", old = root / "Old";
  fs::create_directories(fresh);
  useFolder(fresh);
  qv7::CreateAllTables({"Bench", "BenchDb"});
  fs::create_directories(old);
  useFolder(old);
  qv7::CreateAllTables({"Bench", "BenchDb"});
  const std::vector<TRows> rows = MakeRows();
  database.Open();
  Append("Bench", "BenchDb", rows, &database);
  useFolder(fresh);

  // Each round times the three in a turning order: the import, the plain
  // appends, and appends committed as many rows at a time as the import
  // commits (what the import adds besides its commits).
  std::vector<double> times[3];
  const char* const names[3] = {"Import", "Plain", "Batched"};
  for (int round = 0; round < rounds; ++round) {
    for (int turn = 0; turn < 3; ++turn) {
      const int which = (round + turn) % 3;
      const fs::path folder = root / Numbered(names[which], round);
      fs::copy(fresh, folder);
      useFolder(folder);
      const auto start = TClock::now();
      if (which == 0) {
        qv7::TImportRun run("Bench", "BenchDb", old.string());
        run.Run();
      } else if (which == 1) {
        Append("Bench", "BenchDb", rows);
      } else {
        Append("Bench", "BenchDb", rows, &database, qv7::kImportRowsPerCommit);
      }
      times[which].push_back(Milliseconds(start));
      useFolder(fresh);
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
  const std::vector<double>& imports = times[0];
  const std::vector<double>& plain = times[1];
  std::printf("%s\n", qv7bench::BuildDescription().c_str());
  std::printf("import: %d GLHist rows, %d invoices of %d lines, %d rounds\n", kGLHist, kInvoices,
              kInvoices * kLinesPerInvoice, rounds);
  std::printf("  import (75 tables emptied and copied): median %.0f ms\n", Median(imports));
  std::printf("  plain appends of the same rows:       median %.0f ms\n", Median(plain));
  std::printf("  appends, 1,000 rows a commit:          median %.0f ms\n", Median(times[2]));
  std::printf("  ratio import / plain: %.2f\n", Median(imports) / Median(plain));
  std::printf("  ratio import / appends 1,000 a commit: %.2f\n", Median(imports) / Median(times[2]));
  database.Close();
  session.Close();
  kestro::Session().Close();
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
