// The vendor delete under failing disks and killed processes: a failure at
// any write or flush of the file layer leaves every table file as it was,
// and a process killed while it deletes vendors leaves each vendor whole or
// gone, with nothing of it left behind.
#include <cctype>
#include <filesystem>
#include <map>
#include <set>

#include "app/payables/VendorRecord.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/app/payables/OwnerRows.h"
#include "tests/app/payables/PayablesFixture.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;

class VendorDeleteFaultTest : public qv7test::PayablesTest {
protected:
  // A vendor with two contacts, two vendor items and a balance row.
  void AddWholeVendor(std::int32_t id) {
    std::string name("Vendor ");
    name += std::to_string(id);
    AddVendor(id, std::to_string(id), name);
    auto contacts = Table("VContact");
    for (const char* name : {"Ames", "Bell"}) {
      contacts->Append();
      contacts->FieldByName("VendorID")->SetAsInteger(id);
      contacts->FieldByName("LastName")->SetAsString(name);
      contacts->Post();
    }
    contacts->Close();
    for (int item = 0; item < 2; ++item) {
      std::string number("V");
      number += std::to_string(id * 10 + item);
      Put("VendItem", {{"VItemID", id * 10 + item}, {"VItemNo", number}, {"VendorID", id}, {"ItemID", item + 1}});
    }
    Put("VBalance", {{"VendorID", id}, {"Balance", 0.0}});
  }

  void CloseAll() {
    Company().Close();
    Db().CloseDataSets();
    Db().Close();
  }

  std::map<std::string, std::string> TableFiles() {
    std::map<std::string, std::string> files = qv7test::FilesIn(company);
    for (auto it = files.begin(); it != files.end();) {
      std::string extension = fs::path(it->first).extension().string();
      for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      it = extension == ".dat" || extension == ".idx" || extension == ".blb" ? std::next(it) : files.erase(it);
    }
    return files;
  }

  // Per vendor of the four tables: how many rows name it.
  std::map<std::int32_t, std::vector<int>> RowsPerVendor() {
    return qv7test::RowsPerOwner([&](const std::string& name) { return Table(name); },
                                 {"Vendor", "VContact", "VendItem", "VBalance"}, "VendorID");
  }
};

TEST_F(VendorDeleteFaultTest, AFailureAtAnyWriteOrFlushChangesNoFile) {
  AddWholeVendor(10000);
  AddWholeVendor(10001);
  CloseAll();
  const std::uint32_t mask = kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH;
  const std::map<std::string, std::string> before = TableFiles();
  std::uint64_t calls = 0;
  {
    kestro::TFaultFileLayer counting;
    kestro::TScopedOSFileLayer scope(counting);
    Db().Open();
    DeleteVendor(Db(), 10000);
    CloseAll();
    calls = counting.CallCount(mask);
  }
  ASSERT_GT(calls, 0u);
  int reported = 0;
  for (std::uint64_t n = 1; n <= calls; ++n) {
    for (const auto& [name, bytes] : before)
      qv7test::WriteWhole(fs::path(company) / name, bytes);
    kestro::TFaultFileLayer faults;
    bool failed = false;
    {
      kestro::TScopedOSFileLayer scope(faults);
      faults.FailCall(mask, n);
      try {
        Db().Open();
        DeleteVendor(Db(), 10000);
      } catch (const plat::Exception&) {
        failed = true;
      }
      CloseAll();
    }
    if (failed) {
      ++reported;
      const std::map<std::string, std::string> after = TableFiles();
      for (const auto& [name, bytes] : before)
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed by failure " << n;
    } else {
      // A failure the engine rode out: the whole delete was made.
      Db().Open();
      const auto rows = RowsPerVendor();
      EXPECT_EQ(rows.count(10000), 0u) << "failure " << n;
      EXPECT_EQ(rows.at(10001), (std::vector<int>{1, 2, 2, 1})) << "failure " << n;
      CloseAll();
    }
    if (HasFailure())
      break;
  }
  EXPECT_GT(reported, 0);
}

TEST_F(VendorDeleteFaultTest, AKilledProcessLeavesEachVendorWholeOrGone) {
  for (std::int32_t id = 10000; id < 10040; ++id)
    AddWholeVendor(id);
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // Each round deletes a vendor and makes it again, so the rounds never run out.
    const std::int32_t id = 10000 + static_cast<std::int32_t>(round % 40);
    DeleteVendor(Db(), id);
    AddWholeVendor(id);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    for (const auto& [id, counts] : RowsPerVendor()) {
      if (counts[0] == 0)
        EXPECT_EQ(counts, std::vector<int>(4, 0)) << "rows left without vendor " << id;
      else
        EXPECT_EQ(counts[0], 1) << "vendor " << id;
    }
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7
