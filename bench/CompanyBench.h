// What the module benches share beyond BenchSupport.h (which the engine
// benches use without the application): an empty company of every table in
// a fresh folder, rows put into its tables, and the voucher rows a posting
// writes appended as plain work to measure the posting against.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ledger/EntrySupport.h"
#include "app/shell/schema/CompanyTables.h"
#include "app/shell/settings/EngineSettings.h"
#include "bench/BenchSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/DateTimeText.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"

namespace qv7bench {

// Runs Work on an empty company ("Bench", every table made), the engine set
// as the program sets it, in a fresh folder qv7-<name>-XXXXXX for Program
// "bench_<name>", removed after: in TMPDIR when UnderTmpDir and it is set (a
// memory file system shows the engine's own cost apart from the disk's
// syncs), else in /tmp. Returns Work's exit status, or 1 with the reason on
// stderr.
inline int RunOnBenchCompany(const char* program,
                             const std::function<int(kestro::TKESTRODatabase&, const std::string&)>& work,
                             bool underTmpDir = false) {
  std::string name = program;
  if (name.rfind("bench_", 0) == 0)
    name.erase(0, 6);
  const char* folder = underTmpDir ? std::getenv("TMPDIR") : nullptr;
  std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/qv7-" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror(program);
    return 1;
  }
  const std::string path = pattern;
  int result = 0;
  try {
    kestro::StartEngineComponents();
    qv7::ApplyProgramEngineSettings(*kestro::Engine());
    kestro::Session().SetPrivateDir(path);
    auto* database = new kestro::TKESTRODatabase(&kestro::Session());
    database->SetDatabaseName("Bench");
    database->SetDirectory(path);
    database->Open();
    qv7::CreateAllTables({kestro::Session().SessionName(), "Bench"});
    result = work(*database, path);
    kestro::StopEngineComponents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    result = 1;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
  return result;
}

// One row of Values put into Table ("Vendor").
inline void PutBenchRow(kestro::TKESTRODatabase& db, const char* table,
                        const std::vector<std::pair<const char*, plat::Variant>>& values) {
  auto t = qv7::LedgerTable(db, "p", std::string(table) + ".DAT");
  t->Open();
  t->Append();
  for (const auto& [name, value] : values)
    t->FieldByName(name)->SetAsVariant(value);
  t->Post();
  t->Close();
}

// Appends Count rows to Table, Fill setting row I's fields (from 1), a
// transaction per 2500 rows (a commit per row would flush for every row).
inline void AppendBenchRows(kestro::TKESTRODatabase& db, const char* table, int count,
                            const std::function<void(plat::TDataSet&, int)>& fill) {
  auto rows = qv7::LedgerTable(db, "fill", std::string(table) + ".DAT");
  rows->Open();
  std::unique_ptr<kestro::TTransaction> batch;
  for (int i = 1; i <= count; ++i) {
    if (i % 2500 == 1) {
      if (batch)
        batch->Commit();
      batch = std::make_unique<kestro::TTransaction>(db, std::vector<std::string>{table});
    }
    rows->Append();
    fill(*rows, i);
    rows->Post();
  }
  if (batch)
    batch->Commit();
  rows->Close();
}

// Count GL history rows (N from 0) spread evenly over Days from First, each
// with its date, year and period and JVNumber 1001 + N, through
// AppendBenchRows; Fill sets the rest of row N, Bank true for every fifth
// (the bank account's rows).
inline void AppendBenchHistoryRows(kestro::TKESTRODatabase& db, int count, plat::TDateTime first, double days,
                                   const std::function<void(plat::TDataSet&, int, bool)>& fill) {
  AppendBenchRows(db, "GLHist", count, [&](plat::TDataSet& history, int i) {
    const int n = i - 1;
    const plat::TDateTime date = first + (n * days / count);
    int year = 0, month = 0, day = 0;
    kestro::DecodeDate(date, year, month, day);
    history.FieldByName("GLYear")->SetAsInteger(year);
    history.FieldByName("GLPeriod")->SetAsInteger(month);
    history.FieldByName("JVNumber")->SetAsInteger(1001 + n);
    history.FieldByName("TransDate")->SetAsDateTime(date);
    fill(history, n, n % 5 == 0);
  });
}

// The rows posting writes for Count vouchers of Source/TransType: a JV
// header of Amount described as Description and the count, Lines JVDet
// lines of which the last balances the others, appended in one transaction
// (the JV and JVDet tables emptied after). Returns milliseconds.
inline double AppendBenchVoucherRows(kestro::TKESTRODatabase& db, int count, const char* transType,
                                     const char* description, double amount, int lines) {
  auto headers = qv7::LedgerTable(db, "vh", "JV.DAT");
  auto details = qv7::LedgerTable(db, "vl", "JVDet.DAT");
  headers->Open();
  details->Open();
  const auto start = std::chrono::steady_clock::now();
  {
    kestro::TTransaction batch(db, {"JV", "JVDet"});
    for (int n = 0; n < count; ++n) {
      headers->Append();
      headers->FieldByName("JVID")->SetAsInteger(1000000 + n);
      headers->FieldByName("GLYear")->SetAsInteger(2026);
      headers->FieldByName("GLPeriod")->SetAsInteger(12);
      headers->FieldByName("JVNumber")->SetAsInteger(1000000 + n);
      headers->FieldByName("Source")->SetAsString("AP");
      headers->FieldByName("TransType")->SetAsString(transType);
      headers->FieldByName("TransDescription")->SetAsString(description + std::to_string(n));
      headers->FieldByName("JVAmount")->SetAsFloat(amount);
      headers->FieldByName("Posted")->SetAsBoolean(false);
      headers->Post();
      for (int seq = 1; seq <= lines; ++seq) {
        details->Append();
        details->FieldByName("JVID")->SetAsInteger(1000000 + n);
        details->FieldByName("Seq")->SetAsInteger(seq);
        details->FieldByName("GLAccountID")->SetAsInteger(seq);
        details->FieldByName("GLAmount")->SetAsFloat(seq == lines ? -amount : amount / (lines - 1));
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

}  // namespace qv7bench
