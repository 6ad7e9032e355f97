// The sample build is all or nothing: a failure at each write and flush of
// the file layer in turn leaves every table file as the fresh company's,
// and a child building samples, killed at a random moment, leaves each of
// its companies with every sample row or none.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include <stdlib.h>

#include "engine/library/system/FaultFileLayer.h"
#include "tests/app/sample_import/SampleFixture.h"
#include "tests/support/ChildProcess.h"

namespace qv7 {
namespace {

using qv7test::BuildOn;
namespace fs = std::filesystem;

// The files directly in Folder: name -> contents (lock files left out).
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || ext == ".lck" || ext == ".LCK")
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The rows each filled table holds after a whole build.
std::map<std::string, std::size_t> FullCounts() {
  std::map<std::string, std::size_t> counts;
  for (const TSampleTable& table : SampleTables())
    if (table.Rows > 0)
      counts[table.Name] = table.Rows;
  return counts;
}

// A scratch folder in memory where the system has one (/dev/shm): the
// fault test builds some hundred times, each build flushing its commit.
class TScratchDir {
public:
  TScratchDir() {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "qv7sample-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::runtime_error("cannot create a scratch directory");
    path_ = pattern;
  }
  ~TScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
  fs::path path_;
};

class SampleCrashTest : public ::testing::Test {
protected:
  void SetUp() override {
    fresh = dir.File("Fresh");
    fs::create_directories(fresh);
    qv7test::TSampleFolder company(fresh, "Fresh");
    company.CreateTables();
  }
  // A copy of the fresh company.
  std::string Copy(const std::string& name) {
    const std::string folder = dir.File(name);
    fs::copy(fresh, folder);
    return folder;
  }

  TScratchDir dir;
  std::string fresh;
};

// A failure the engine reports leaves the fresh company's files; a
// failure the engine survives (one it retries, or of a file it may lose)
// still leaves every row in place.
TEST_F(SampleCrashTest, AFailureAtEachWriteAndFlushLeavesTheFreshCompanyOrAWholeSample) {
  const auto freshFiles = FilesIn(fresh);
  const TSampleBuild build = BuildOn(2025, 2, 10, true);
  const std::map<std::string, std::size_t> full = FullCounts();
  int failed = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    const std::string folder = Copy("Run" + std::to_string(nth));
    bool completed = false, injected = false;
    {
      qv7test::TSampleFolder company(folder, "Run" + std::to_string(nth));
      kestro::TFaultFileLayer faults;
      {
        kestro::TScopedOSFileLayer installed(faults);
        faults.FailCall(kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH, nth);
        try {
          company.Build(build);
          completed = true;
        } catch (const std::exception&) {
        }
        company.Database().CloseDataSets();
        company.Database().Close();
        injected = faults.CallCount(kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH) >= nth;
      }
      if (completed) {
        for (const auto& [table, rows] : full)
          EXPECT_EQ(company.RowCount(table), rows) << table;
      }
    }
    if (!completed) {
      ++failed;
      EXPECT_EQ(FilesIn(folder), freshFiles);
    }
    fs::remove_all(folder);
    if (!injected)
      break;
    ASSERT_LT(nth, 5000u) << "the build never ran without a failure";
  }
  EXPECT_GT(failed, 0);
}

// Kill moments spread over about three builds (measured here first, a copy
// of the fresh company included), so that a child dies before, inside and
// after the transaction of its first builds.
TEST_F(SampleCrashTest, AChildKilledWhileBuildingLeavesEachCompanyWholeOrEmpty) {
  const TSampleBuild build = BuildOn(2025, 3, 31, false);
  const auto started = std::chrono::steady_clock::now();
  {
    qv7test::TSampleFolder company(Copy("Measured"), "Measured");
    company.Build(build);
  }
  const auto buildTime =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::random_device seeds;
  const unsigned seed = seeds();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> killAfter(0, 3 * buildTime.count());
  const std::map<std::string, std::size_t> full = FullCounts();
  int judged = 0, whole = 0;
  for (int round = 0; round < 6; ++round) {
    const std::string roundFolder = dir.File("Round" + std::to_string(round));
    fs::create_directories(roundFolder);
    {
      // The child copies the fresh company under a temporary name, renames
      // it when whole, and builds into it; again and again.
      qv7test::TChildProcess child([&] {
        for (int i = 0;; ++i) {
          const std::string name = roundFolder + "/" + std::to_string(i);
          fs::copy(fresh, name + ".copy");
          fs::rename(name + ".copy", name);
          qv7test::TSampleFolder company(name, "Child" + std::to_string(i));
          company.Build(build);
        }
        return 'X';
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(killAfter(random)));
      child.Kill();
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(roundFolder)) {
      if (entry.path().extension() == ".copy")
        continue;
      SCOPED_TRACE(entry.path().string());
      qv7test::TSampleFolder company(entry.path().string(), "Judge" + std::to_string(judged++));
      const bool filled = company.RowCount("Company") > 0;
      whole += filled;
      for (const auto& [table, rows] : full)
        EXPECT_EQ(company.RowCount(table), filled ? rows : 0u) << table;
    }
  }
  RecordProperty("judged", judged);
  RecordProperty("whole", whole);
}

}  // namespace
}  // namespace qv7
