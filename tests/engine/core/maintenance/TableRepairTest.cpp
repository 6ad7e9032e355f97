// Verification and repair of a table damaged by hand: each finding's log
// lines, byte for byte, with a fixed clock; verification leaves the files
// as they were; after a repair verification finds nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "tests/engine/core/maintenance/RepairTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;
using TLines = std::vector<std::string>;

// One kind of damage, the findings verification and repair log between
// the start and end lines, and the records a repair keeps: Kept lists the
// codes, or is empty when every record stays as it was, memo included.
struct TDamage {
  const char* Name;
  std::function<void(TPartsDatabase&)> Damage;
  TLines Verified;
  TLines Repaired;
  bool VerifyResult = false;
  std::vector<std::string> Kept = {};
  bool Text = false;
};

// The first block of record slot N's memo.
std::int32_t MemoBlock(TPartsDatabase& db, std::int32_t n) {
  return db.Peek<std::int32_t>(".dat", db.SlotOffset(n) + db.FieldOffset(kPartMemo) + 1);
}

const TDamage kDamages[] =
    {
        {"dupid",
         [](TPartsDatabase& db) { db.Poke<std::int32_t>(".dat", db.SlotOffset(2) + 5, 1); },
         {"Record ID 1 for physical record # 2 is invalid", "Indexes do not match record data and are invalid"},
         {"Record ID 1 for physical record # 2 is invalid, error fixed",
          "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
         false,
         {"P1", "P2", "P3"}},
        {"checksum",
         [](TPartsDatabase& db) { db.Poke<std::uint8_t>(".dat", db.SlotOffset(2) + 9, 0x5A); },
         {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most likely corrupted"},
         {"Checksum for physical record # 2 (logical record ID of 2) is invalid and the data is most likely corrupted, "
          "error fixed"},
         false},
        {"count",
         [](TPartsDatabase& db) { db.Poke<std::int32_t>(".dat", kDataRecordCountOffset, 7); },
         {"Invalid total record count of 7"},
         {"Invalid total record count of 7, error fixed"},
         false},
        {"lastid",
         [](TPartsDatabase& db) { db.Poke<std::int32_t>(".dat", kDataLastRecordIDOffset, 1); },
         {"Invalid next available record ID of 1"},
         {"Invalid next available record ID of 1, error fixed"},
         false},
        {"lastauto",
         [](TPartsDatabase& db) { db.Poke<std::int32_t>(".dat", kDataLastAutoIncOffset, 1); },
         {"Invalid next available auto-increment value of 1"},
         {"Invalid next available auto-increment value of 1, error fixed"},
         false},
        {"loop",
         [](TPartsDatabase& db) {
  const std::int32_t first = MemoBlock(db, 1);
  const std::int32_t second = db.Peek<std::int32_t>(".blb", TPartsDatabase::BlockOffset(first) + 4);
  db.Poke<std::int32_t>(".blb", TPartsDatabase::BlockOffset(second) + 4, first);
         },
         {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1)",
          "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1)"},
         {"Recursive intra-block pointer in BLOB file for physical record # 1 (logical record ID of 1), error fixed",
          "BLOB size mismatch in BLOB file for physical record # 1 (logical record ID of 1), error fixed"},
         false,
         {"P1", "P2", "P3"}},
        {"range",
         [](TPartsDatabase& db) {
  db.Poke<std::int32_t>(".dat", db.SlotOffset(2) + db.FieldOffset(kPartMemo) + 1, 9999);
         },
         {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
         {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
         false,
         {"P1", "P2", "P3"}},
              {"size",
               [](TPartsDatabase& db) {
  db.Poke<std::int32_t>(".blb", TPartsDatabase::BlockOffset(MemoBlock(db, 2)) + 14, 1000);
               },
               {"BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2)"},
               {"BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
               false},
    {"used",
     [](TPartsDatabase& db) { db.Poke<std::uint16_t>(".blb", TPartsDatabase::BlockOffset(MemoBlock(db, 2)) + 8, 7); },
     {"Invalid block size in BLOB file for physical record # 2 (logical record ID of 2)",
      "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2)"},
     {"Invalid block size in BLOB file for physical record # 2 (logical record ID of 2), error fixed",
      "BLOB size mismatch in BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
     false,
     {"P1", "P2", "P3"}},
    {"owner",
     [](TPartsDatabase& db) { db.Poke<std::int32_t>(".blb", TPartsDatabase::BlockOffset(MemoBlock(db, 3)) + 10, 77); },
     {"Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3)"},
     {"Invalid BLOB offset in BLOB file for physical record # 3 (logical record ID of 3), error fixed"},
     false,
     {"P1", "P2", "P3"}},
    {"uniquedup",
     [](TPartsDatabase& db) { db.Poke<std::int32_t>(".dat", db.SlotOffset(3) + db.FieldOffset(kPartID) + 1, 1); },
     {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely corrupted",
      "Indexes do not match record data and are invalid"},
     {"Checksum for physical record # 3 (logical record ID of 3) is invalid and the data is most likely corrupted, "
      "error fixed",
      "Indexes do not match record data and are invalid, starting to fix indexes",
      "Error rebuilding index keys for physical record # 3 (logical record ID of 3), error fixed but physical record "
      "deleted",
      "Invalid indexes fixed", "Invalid total record count of 3, error fixed"},
     false,
     {"P1", "P2"}},
    {"missingkey",
     [](TPartsDatabase& db) {
  auto cursor = db.Open();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  cursor->SetIndexNumber(2);
  std::vector<std::uint8_t> key(kKeyBufferSize);
  cursor->BuildKeyFromRecord(record.data(), key.data());
  cursor->DeleteKey(key.data());
  cursor->FlushBuffers({.Force = true, .IndexChanged = true});
     },
     {"Indexes do not match record data and are invalid"},
     {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
     false},
    {"deletedblob",
     [](TPartsDatabase& db) {
  {
    auto cursor = db.Open();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    cursor->GetNextRecord(record.data());
    cursor->GetNextRecord(record.data());
    cursor->DeleteRecord(record.data());
  }
  db.Poke<std::int32_t>(".dat", db.SlotOffset(2) + db.FieldOffset(kPartMemo) + 1, 1);
     },
     {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
     {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
     false,
     {"P1", "P3"}},
    {"textparams",
     [](TPartsDatabase& db) {
  const std::int32_t page = db.Peek<std::int32_t>(".idx", 162 + 4 * kTextIndexSlot);
  const std::int32_t pageSize = db.Peek<std::int32_t>(".dat", kDataIndexPageSizeOffset);
  ASSERT_GT(page, 0);
  for (int i = 0; i < 40; ++i)
    db.Poke<std::uint8_t>(".idx", 25088 + std::size_t(page - 1) * pageSize + 13 + i, 0xEE);
     },
     {"Invalid or corrupt text indexing parameters in index"},
     {"Invalid or corrupt text indexing parameters in index, error fixed",
      "Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
     true,
     {},
     true},
    };

TEST(TableRepair, EachFindingIsLoggedVerifiedWithoutChangeAndRepaired) {
  for (const TDamage& damage : kDamages) {
    SCOPED_TRACE(damage.Name);
    TPartsDatabase db(3, damage.Text);
    const std::vector<std::string> before = db.Rows();
    damage.Damage(db);
    const auto dat = db.Bytes(".dat"), idx = db.Bytes(".idx"), blb = db.Bytes(".blb");

    TLines log;
    EXPECT_EQ(db.Verify(log), damage.VerifyResult);
    TLines expected{StartLine(false)};
    expected.insert(expected.end(), damage.Verified.begin(), damage.Verified.end());
    expected.push_back(EndLine(false));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(db.Bytes(".dat"), dat);
    EXPECT_EQ(db.Bytes(".idx"), idx);
    EXPECT_EQ(db.Bytes(".blb"), blb);

    EXPECT_FALSE(db.Repair(log));
    expected = {StartLine(true)};
    expected.insert(expected.end(), damage.Repaired.begin(), damage.Repaired.end());
    expected.push_back(EndLine(true));
    EXPECT_EQ(log, expected);

    EXPECT_TRUE(db.Verify(log));
    EXPECT_EQ(log, (TLines{StartLine(false), EndLine(false)}));
    const std::vector<std::string> after = db.Rows();
    if (damage.Kept.empty()) {
      EXPECT_EQ(after, before);
    } else {
      std::vector<std::string> codes;
      for (const std::string& row : after)
        codes.push_back(row.substr(0, row.find('|')));
      EXPECT_EQ(codes, damage.Kept);
    }
  }
}

}  // namespace
}  // namespace kestro
