// The one-step swap of a table's files: a failure injected at each file
// operation in turn leaves under the table's name either the old table or
// the new one with all its records, and never loses the other; renames
// refused between devices still move the files, by copy; a table renamed
// half way is put back whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/engine/core/maintenance/RepairTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

// Parts (old: P1..P4) and Incoming (new: P2 and P3 only, same layout).
struct TSwapTables {
  TSwapTables() {
    auto source = db.Open(false);
    std::vector<std::uint8_t> low = source->NewRecordBuffer(), high = source->NewRecordBuffer();
    source->SetFieldData(kPartCode, low.data(), "P2");
    source->SetFieldData(kPartCode, high.data(), "P3");
    source->SetRange(false, low.data(), 1, high.data(), 1);
    source->CopyTable("", "Incoming", true, false);
    oldRows = db.Rows();
    newRows = RowsOf("Incoming");
  }
  std::vector<std::string> RowsOf(const std::string& name) {
    auto cursor = db.NewCursor(name);
    cursor->OpenCursor();
    std::vector<std::string> rows;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0 && rows.size() < 100)
      rows.push_back(TPartsDatabase::RowOf(*cursor, record));
    return rows;
  }
  std::uint16_t Swap(bool keepBackup) {
    auto cursor = db.NewCursor("Parts");
    return EngineErrorOf([&] { cursor->ReplaceTableFiles(db.Directory(), "Incoming", keepBackup); });
  }
  TPartsDatabase db{4};
  std::vector<std::string> oldRows, newRows;
};

TEST(TableSwap, AFailureAtEachFileOperationLeavesTheOldTableOrTheNewOne) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  for (bool keepBackup : {false, true}) {
    bool done = false;
    int failedOld = 0, failedNew = 0;
    for (std::uint64_t nth = 1; !done && nth < 200; ++nth) {
      SCOPED_TRACE(testing::Message() << "backup " << keepBackup << ", failing call " << nth);
      TSwapTables tables;
      ASSERT_EQ(tables.newRows.size(), 2u);
      // Not unlocks: a refused unlock keeps the lock file's lock for the
      // life of the process, which no swap can mend.
      constexpr std::uint32_t kCalls = OS_CALL_ANY & ~OS_CALL_UNLOCK;
      const std::uint64_t before = faults.CallCount(kCalls);
      faults.FailCall(kCalls, nth);
      const std::uint16_t code = tables.Swap(keepBackup);
      const bool reached = faults.CallCount(kCalls) - before >= nth;
      faults.ClearFailures();
      const std::vector<std::string> rows = tables.db.Rows();
      if (!reached) {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rows, tables.newRows);
        done = true;
      } else if (rows == tables.oldRows) {
        EXPECT_NE(code, 0);
        EXPECT_EQ(tables.RowsOf("Incoming"), tables.newRows);  // the new table is not lost either
        ++failedOld;
      } else {
        // Only deleting the old files or the journal failed: the swap is done
        // and says so.
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rows, tables.newRows);
        ++failedNew;
      }
      std::vector<std::string> log;
      EXPECT_TRUE(tables.db.Verify(log));
    }
    EXPECT_TRUE(done);
    EXPECT_GT(failedOld, 0);
    // Deleting the old files and the swap's journal come after the new files
    // are in: a failure there reports the swap done.
    if (!keepBackup) {
      EXPECT_GT(failedNew, 0);
    }
  }
}

TEST(TableSwap, RenamesRefusedBetweenDevicesCopyInstead) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TSwapTables tables;
  faults.FailCall(OS_CALL_RENAME, 1, EXDEV, true);
  EXPECT_EQ(tables.Swap(true), 0);
  faults.ClearFailures();
  EXPECT_EQ(tables.db.Rows(), tables.newRows);
  for (const char* gone : {"Incoming.dat", "Incoming.idx", "Incoming.blb"})
    EXPECT_FALSE(std::filesystem::exists(tables.db.File(gone))) << gone;
  // The old table waits under the backup names; a copy never replaces a file.
  auto backup = tables.db.NewCursor("Old");
  for (const char* extension : {".dat", ".idx", ".blb"})
    std::filesystem::copy_file(tables.db.PartsFile(extension == std::string(".dat")   ? ".dbk"
                                                   : extension == std::string(".idx") ? ".ibk"
                                                                                      : ".bbk"),
                               tables.db.File(std::string("Old") + extension));
  EXPECT_EQ(tables.RowsOf("Old"), tables.oldRows);
}

TEST(TableSwap, ARenameRefusedHalfWayPutsTheFilesBack) {
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  TPartsDatabase db(3);
  const std::vector<std::string> rows = db.Rows();
  auto cursor = db.NewCursor("Parts");
  faults.FailCall(OS_CALL_RENAME, 2);
  EXPECT_NE(EngineErrorOf([&] { cursor->RenameTable("Moved"); }), 0);
  faults.ClearFailures();
  EXPECT_EQ(db.Rows(), rows);
  for (const char* extension : {".dat", ".idx", ".blb"})
    EXPECT_FALSE(std::filesystem::exists(db.File(std::string("Moved") + extension))) << extension;
}

}  // namespace
}  // namespace kestro
