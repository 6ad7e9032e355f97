// The run under failing disks and killed processes: whatever stops it, the
// company either opens with "2008.6" and every table as a complete run
// leaves it, or carries a record without a version and is refused as one
// that must be imported; the old directory is never changed. Damaged old
// tables give a warning or an error, never a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

#include "engine/library/system/FaultFileLayer.h"
#include "tests/app/sample_import/ImportFixture.h"
#include "tests/support/KillHarness.h"

namespace qv7test {
namespace {

namespace fs = std::filesystem;

class ImportFaultTest : public ImportTest {
protected:
  void SetUp() override {
    ImportTest::SetUp();
    TOldDirectory writer(old);
    writer.CreateCurrent({"Company", "GLAccnt", "Item", "Customer", "ARInv"});
    writer.Create({"Company", {}, {}, {{{"CompanyNo", 1}, {"CompanyName", "Old Co"}}}});
    writer.Create({"GLAccnt",
                   {"GLAccountID"},
                   {},
                   {{{"GLAccount", "1000"}, {"AccountName", "Cash"}, {"AccountType", 1}},
                    {{"GLAccount", "4000"}, {"AccountName", "Sales"}, {"AccountType", 4}}},
                   "GLAccount"});
    writer.Create({"Item",
                   {"SalesGLAccountID"},
                   {{"SalesGLAccount", plat::ftString, 10}, {"UnitPrice", plat::ftCurrency}},
                   {{{"ItemID", 3}, {"ItemNo", "A"}, {"ItemDescription", "Axle"}, {"SalesGLAccount", "4000"},
                     {"UnitPrice", 2.0}}}});
    writer.Create({"Customer",
                   {},
                   {{"ShiptoName", plat::ftString, 40}},
                   {{{"CustomerID", 1}, {"CustomerNo", "C1"}, {"ShiptoName", "Dock"}}}});
    writer.Create({"ARInv", {}, {}, {{{"ARInvoiceID", 1}, {"CustomerID", 1}}}});
    Company().Close();
    window->Database().CloseDataSets();
  }

  // Every company table as texts.
  std::map<std::string, std::vector<TDumpRow>> Everything() {
    std::map<std::string, std::vector<TDumpRow>> tables;
    for (const qv7::TSchemaTable& schema : qv7::CompanyTables())
      tables[schema.Name] = Rows(schema.Name);
    return tables;
  }

  // A complete run's company, or one refused as not imported; where the run
  // was stopped before its first commit landed, the company as it was.
  void ExpectWholeOrRefused(const std::map<std::string, std::vector<TDumpRow>>& complete, const std::string& what,
                            const std::map<std::string, std::vector<TDumpRow>>* before = nullptr) {
    const std::vector<TDumpRow> company = Rows("Company");
    ASSERT_FALSE(company.empty()) << what << ": the company lost its record";
    const std::string version = company[0].at("ApplicationVersion");
    if (version == "2008.6") {
      const auto tables = Everything();
      if (before == nullptr || tables != *before) {
        EXPECT_EQ(tables, complete) << what << ": marked imported, but not as a complete run leaves it";
      }
    } else {
      EXPECT_EQ(version, "") << what;
    }
    window->Database().CloseDataSets();
  }

  // A forked child would share the parent's open files and their locks.
  void ExpectNoCompanyFileOpen() {
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const fs::path target = fs::read_symlink(fd.path(), ec);
      if (!ec && target.string().rfind(company, 0) == 0)
        ADD_FAILURE() << "still open: " << target;
    }
  }

  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files = FilesIn(folder);
    for (auto it = files.begin(); it != files.end();)
      it = it->first.find(".lck") != std::string::npos || it->first.find(".LCK") != std::string::npos
               ? files.erase(it)
               : std::next(it);
    return files;
  }
};

TEST_F(ImportFaultTest, AFailureAtEachWriteOrFlushLeavesAWholeImportOrOneThatMustBeRedone) {
  const std::map<std::string, std::string> fresh = Files(company), oldFiles = Files(old);
  const std::uint32_t mask = kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH;
  std::uint64_t calls = 0;
  {
    kestro::TFaultFileLayer counting;
    kestro::TScopedOSFileLayer scope(counting);
    MakeRun()->Run();
    window->Database().CloseDataSets();
    calls = counting.CallCount(mask);
  }
  const auto complete = Everything();
  window->Database().CloseDataSets();
  ASSERT_EQ(complete.at("Company").at(0).at("ApplicationVersion"), "2008.6");
  // Every call in the long mode; an even spread of them by default.
  const bool all = std::getenv("QV7_IMPORT_ALL_FAULTS") != nullptr;
  const std::uint64_t stride = all ? 1 : std::max<std::uint64_t>(1, calls / 10);
  int reported = 0;
  for (std::uint64_t n = 1; n <= calls; n += stride) {
    window->Database().Close();
    for (const auto& [name, bytes] : fresh)
      WriteWhole(fs::path(company) / name, bytes);
    bool failed = false;
    {
      kestro::TFaultFileLayer faults;
      kestro::TScopedOSFileLayer scope(faults);
      faults.FailCall(mask, n);
      try {
        MakeRun()->Run();
      } catch (const std::exception&) {
        failed = true;
      }
      window->Database().CloseDataSets();
      window->Database().Close();
    }
    reported += failed;
    ExpectWholeOrRefused(complete, "failure " + std::to_string(n) + " of " + std::to_string(calls));
    EXPECT_EQ(Files(old), oldFiles);
    if (HasFailure())
      break;
  }
  EXPECT_GT(reported, 0);
}

TEST_F(ImportFaultTest, AProcessKilledWhileImportingLeavesAWholeImportOrOneThatMustBeRedone) {
  window->Database().Close();
  const std::map<std::string, std::string> fresh = FilesIn(company), freshFiles = Files(company);
  const auto freshTables = Everything();
  window->Database().CloseDataSets();
  const auto start = std::chrono::steady_clock::now();
  MakeRun()->Run();
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  const auto complete = Everything();
  const auto oldFiles = Files(old);
  window->Database().CloseDataSets();
  window->Database().Close();
  kestro::Session().Close();
  ExpectNoCompanyFileOpen();
  TKillHooks hooks;
  hooks.SetUp = [] {};
  hooks.Round = [&](std::uint32_t) { MakeRun()->Run(); };
  hooks.Judge = [&](const TKillStats& stats) {
    // A kill before the run's first commit lands leaves the fresh company,
    // which carries the program's version as every new company does; its
    // files can still differ by a journal the commit had begun.
    if (Files(company) != freshFiles)
      ExpectWholeOrRefused(complete, "kill " + std::to_string(stats.Kills), &freshTables);
    window->Database().Close();
    EXPECT_EQ(Files(old), oldFiles);
    ExpectNoCompanyFileOpen();
    // Each child starts from the company as the test made it: a killed
    // emptying can leave its journal behind, which refuses the next
    // exclusive open with 11013 until the engine recovers it.
    for (const auto& entry : fs::directory_iterator(company))
      if (!fresh.count(entry.path().filename().string()))
        fs::remove(entry.path());
    for (const auto& [name, bytes] : fresh)
      WriteWhole(fs::path(company) / name, bytes);
  };
  TKillPlan plan;
  plan.Kills = 4;
  plan.MaxRoundsBeforeKill = 1;
  plan.MaxExtraMicroseconds = static_cast<int>(std::min<long long>(took.count(), 2'000'000));
  const TKillStats stats = RunKilledChildren(plan, hooks);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside a run";
}

// Old tables cut short or overwritten with noise: the run warns (the table
// cannot be opened) or stops with an error; it does not crash.
TEST_F(ImportFaultTest, DamagedOldTablesGiveAWarningOrAnError) {
  std::mt19937 random(97);
  const std::string customer = (fs::path(old) / "Customer.DAT").string();
  const std::string item = (fs::path(old) / "Item.DAT").string();
  const std::string whole = ReadWhole(customer), wholeItem = ReadWhole(item);
  struct TDamage {
    std::string File, Bytes;
  };
  std::vector<TDamage> damages = {
      {customer, whole.substr(0, whole.size() / 2)},
      {item, wholeItem.substr(0, 100)},
  };
  for (int i = 0; i < 2; ++i) {
    std::string noise = (i % 2 ? wholeItem : whole);
    for (std::size_t at = 128 + static_cast<std::size_t>(i); at < noise.size(); at += 61)
      noise[at] = static_cast<char>(random());
    damages.push_back({i % 2 ? item : customer, noise});
  }
  for (std::size_t d = 0; d < damages.size(); ++d) {
    SCOPED_TRACE("damage " + std::to_string(d));
    WriteWhole(customer, whole);
    WriteWhole(item, wholeItem);
    WriteWhole(damages[d].File, damages[d].Bytes);
    warnings.clear();
    bool failed = false;
    try {
      MakeRun()->Run();
    } catch (const std::exception&) {
      failed = true;
    }
    window->Database().CloseDataSets();
    const std::vector<TDumpRow> company = Rows("Company");
    ASSERT_FALSE(company.empty());
    if (!failed && warnings.empty()) {
      // Damage the engine did not see (a page it never reads): a whole run.
      EXPECT_EQ(company[0].at("ApplicationVersion"), "2008.6");
    } else if (failed) {
      EXPECT_EQ(company[0].at("ApplicationVersion"), "");
    }
    window->Database().CloseDataSets();
  }
}

}  // namespace
}  // namespace qv7test
