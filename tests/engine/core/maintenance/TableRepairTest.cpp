// Verification and repair of a table damaged by hand: each finding's log
// lines, byte for byte, with a fixed clock; verification leaves the files
// as they were; after a repair verification finds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/engine/core/maintenance/RepairTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace kestro {
namespace {

using namespace qv7test;
using TLines = std::vector<std::string>;
using TSteps = std::vector<std::pair<std::string, int>>;

// One kind of damage, the findings verification and repair log between
// the start and end lines, and the records a repair keeps: Kept lists the
// codes, or is empty when every record stays as it was, memo included.
struct TDamage {
  // Shown as the trace of a failing entry, and used by the test of stopped repairs to pick its
  // entries.
  const char* Name;
  // Runs on a freshly built table that no cursor holds, because entries may write straight into
  // the files. An entry that opens a cursor closes it before it pokes a file or returns.
  std::function<void(TPartsDatabase&)> Damage;
  TLines Verified;
  TLines Repaired;
  // What verification returns, which is not the same as having an empty log: textparams logs a
  // finding and still gives true, while the other entries give false.
  bool VerifyResult = false;
  std::vector<std::string> Kept = {};
  // Builds the table with a text index, which damage to indexed words or to the text indexing
  // parameters needs.
  bool Text = false;
};

// The first block of record slot N's memo.
std::int32_t MemoBlock(TPartsDatabase& db, std::int32_t n) {
  // The value of the field starts one byte past its offset and opens with the 32-bit number of the
  // memo's first block.
  return db.Peek<std::int32_t>(".dat", db.SlotOffset(n) + db.FieldOffset(kPartMemo) + 1);
}

// Entries leave out trailing members that keep their defaults. The expected texts quote the
// damaged value itself, such as the 7 poked as record count into a table of three. One change can
// bring several lines: in uniquedup the new ID of record 3 breaks its checksum, disagrees with the
// index and repeats the ID of record 1, so that rebuilding the indexes deletes the record.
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
  // The pointer to the next block lies 4 bytes into a block. Sending the second block back to the
  // first gives first, second, first and so on, which a plain walk would not leave. The memo of
  // record 1 has to take at least two blocks for this.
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
  // Block 9999 lies far past the end of this small file. With its start lost the memo cannot be
  // followed, so Kept lists codes: the record has to stay, its memo need not.
  db.Poke<std::int32_t>(".dat", db.SlotOffset(2) + db.FieldOffset(kPartMemo) + 1, 9999);
         },
         {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
         {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
         false,
         {"P1", "P2", "P3"}},
              {"size",
               [](TPartsDatabase& db) {
  // The size of the BLOB is stored 14 bytes into its first block. The chain itself is untouched,
  // so repair has to find the true size from the blocks: Kept is empty, which demands that the
  // memo reads as before.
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
  // Takes the key of the first record out of one index and leaves the record itself alone, so that
  // index and data no longer agree.
  auto cursor = db.Open();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  // The key is built and deleted for the current index, so the index has to be chosen before both
  // calls.
  cursor->SetIndexNumber(2);
  std::vector<std::uint8_t> key(kKeyBufferSize);
  cursor->BuildKeyFromRecord(record.data(), key.data());
  cursor->DeleteKey(key.data());
  // DeleteKey changed the index with no record operation around it, so the flush is told so
  // explicitly. The steps that follow work on the files and not on the buffers of this cursor.
  cursor->FlushBuffers({.Force = true, .IndexChanged = true});
     },
     {"Indexes do not match record data and are invalid"},
     {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
     false},
    {"deletedblob",
     [](TPartsDatabase& db) {
  {
    // Two reads put the cursor on the second record, which is deleted. The block then closes the
    // cursor before the file is changed behind it.
    auto cursor = db.Open();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    cursor->GetNextRecord(record.data());
    cursor->GetNextRecord(record.data());
    cursor->DeleteRecord(record.data());
  }
  // A deleted record holds no BLOB, so a block number in its memo field is a finding even though
  // block 1 exists.
  db.Poke<std::int32_t>(".dat", db.SlotOffset(2) + db.FieldOffset(kPartMemo) + 1, 1);
     },
     {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2)"},
     {"Invalid BLOB offset into BLOB file for physical record # 2 (logical record ID of 2), error fixed"},
     false,
     {"P1", "P3"}},
    {"slots",
     [](TPartsDatabase& db) { db.Poke<std::int32_t>(".dat", kHeaderNextNumberOffset, 2000000000); },
     {"Physical record count not correct"},
     {"Physical record count not correct, error fixed"},
     false},
    {"cutblobs",
     [](TPartsDatabase& db) {
  std::vector<std::uint8_t> bytes = db.Bytes(".blb");
  // More than the header and two blocks must be there, or the cut would leave no block at all or
  // reach into the header.
  ASSERT_GT(bytes.size(), std::size_t(kFileHeaderSize + 2 * kPartsBlockSize));
  bytes.erase(bytes.end() - 2 * kPartsBlockSize, bytes.end());
  // The header still counts the two blocks cut off, and the memo of record 3 ran through them.
  // Verification therefore meets a read error at that record. Repair mends the count first, and
  // the pointer to a missing block is then found invalid.
  db.WriteBytes(".blb", bytes);
     },
     {"Physical BLOB block count not correct",
      "Unexpected error 'KESTRO Engine Error # 9217 Error reading from the table or backup file 'Parts'' during "
      "verification for physical record # 3 (logical record ID of 3), continuing with verification"},
     {"Physical BLOB block count not correct, error fixed",
      "Invalid intra-block pointer in BLOB file for physical record # 3 (logical record ID of 3), error fixed",
      "BLOB size mismatch in BLOB file for physical record # 3 (logical record ID of 3), error fixed"},
     false,
     {"P1", "P2", "P3"}},
    {"missingwords",
     [](TPartsDatabase& db) {
  auto cursor = db.Open();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  // Checked before and after the removal, so that the entry cannot pass with the words still in
  // place or not indexed to begin with.
  ASSERT_TRUE(cursor->CheckRecordText(record.data()));
  cursor->RemoveRecordText(record.data());
  ASSERT_FALSE(cursor->CheckRecordText(record.data()));
  cursor->FlushBuffers({.Force = true, .IndexChanged = true});
     },
     {"Indexes do not match record data and are invalid"},
     {"Indexes do not match record data and are invalid, starting to fix indexes", "Invalid indexes fixed"},
     false,
     {},
     true},
    {"textparams",
     [](TPartsDatabase& db) {
  // The index file keeps a 32-bit page number for each index slot, 4 bytes apart; this reads the
  // one of the text index.
  const std::int32_t page = db.Peek<std::int32_t>(".idx", 162 + 4 * kTextIndexSlot);
  // The page size of the index file is kept in the header of the data file.
  const std::int32_t pageSize = db.Peek<std::int32_t>(".dat", kDataIndexPageSizeOffset);
  // Pages count from 1, so a number of 0 or less would put the writes below in front of the first
  // page.
  ASSERT_GT(page, 0);
  // Page 1 starts at 25088, page 2 one page size further on, and so forth. The loop overwrites 40
  // bytes of the text index's page, starting 13 bytes into it.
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

// Each damage gets its own table and goes through verification, repair and a second verification,
// so that no entry depends on what another one left behind.
TEST(TableRepair, EachFindingIsLoggedVerifiedWithoutChangeAndRepaired) {
  for (const TDamage& damage : kDamages) {
    SCOPED_TRACE(damage.Name);
    TPartsDatabase db(3, damage.Text);
    // Read before the damage, since afterwards the records may no longer be readable as they were.
    const std::vector<std::string> before = db.Rows();
    damage.Damage(db);
    // Taken after the damage and before verification, so that a byte written by verification shows
    // up as a difference.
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

    // False means that something was found, even when all of it was fixed. That the table is sound
    // again is shown by the verification after it.
    EXPECT_FALSE(db.Repair(log));
    expected = {StartLine(true)};
    expected.insert(expected.end(), damage.Repaired.begin(), damage.Repaired.end());
    expected.push_back(EndLine(true));
    EXPECT_EQ(log, expected);

    // The log is passed in again without being cleared and must then equal just the two lines, so
    // a run replaces what it held.
    EXPECT_TRUE(db.Verify(log));
    EXPECT_EQ(log, (TLines{StartLine(false), EndLine(false)}));
    const std::vector<std::string> after = db.Rows();
    // Without a list of codes whole rows are compared, memo and RecordID included. With one, a
    // memo may have been lost, so the codes alone are compared.
    if (damage.Kept.empty()) {
      EXPECT_EQ(after, before);
    } else {
      std::vector<std::string> codes;
      // The code is the part in front of the first bar, P2 in P2|Name0||2|2.
      for (const std::string& row : after)
        codes.push_back(row.substr(0, row.find('|')));
      EXPECT_EQ(codes, damage.Kept);
    }
  }
}

TEST(TableRepair, ASoundTableLogsOnlyStartAndEndAndStepsItsProgress) {
  TPartsDatabase db(3);
  const auto dat = db.Bytes(".dat"), idx = db.Bytes(".idx"), blb = db.Bytes(".blb");
  TLines log;
  TSteps steps;
  EXPECT_TRUE(db.Run({.VerifyOnly = true}, log, &steps));
  EXPECT_EQ(log, (TLines{StartLine(false), EndLine(false)}));
  // Percentages are cut to whole numbers: three records give 33, 66 and 100, two secondary indexes
  // give 50 and 100.
  EXPECT_EQ(steps, (TSteps{{"Verifying headers", 0},
                           {"Verifying headers", 100},
                           {"Verifying record, index, and BLOB data", 33},
                           {"Verifying record, index, and BLOB data", 66},
                           {"Verifying record, index, and BLOB data", 100},
                           {"Verifying index data", 50},
                           {"Verifying index data", 100}}));
  EXPECT_EQ(db.Bytes(".dat"), dat);
  EXPECT_EQ(db.Bytes(".idx"), idx);
  EXPECT_EQ(db.Bytes(".blb"), blb);

  steps.clear();
  // The rebuild is asked for and not caused by a finding, so the log has no line about it and the
  // result is true; the steps alone show that it ran.
  EXPECT_TRUE(db.Run({.ForceIndexRebuild = true}, log, &steps));
  EXPECT_EQ(log, (TLines{StartLine(true), EndLine(true)}));
  EXPECT_EQ(steps, (TSteps{{"Repairing headers", 0},
                           {"Repairing headers", 100},
                           {"Repairing record, index, and BLOB data", 33},
                           {"Repairing record, index, and BLOB data", 66},
                           {"Repairing record, index, and BLOB data", 100},
                           {"Repairing index data", 50},
                           {"Repairing index data", 100},
                           {"Rebuilding indexes", 33},
                           {"Rebuilding indexes", 66},
                           {"Rebuilding indexes", 100}}));
  EXPECT_TRUE(db.Verify(log));

  // Without secondary indexes the index step reports only its end.
  db.Open(false)->CopyTable("", "Bare", false, false);
  steps.clear();
  EXPECT_TRUE(db.Run({.VerifyOnly = true}, log, &steps, "Bare"));
  // The two counts belong together: one report at 100, and one report of this step altogether, so
  // none came before it.
  EXPECT_EQ(std::count(steps.begin(), steps.end(), TSteps::value_type{"Verifying index data", 100}), 1);
  EXPECT_EQ(std::count_if(steps.begin(), steps.end(), [](const auto& s) { return s.first == "Verifying index data"; }),
            1);
}

TEST(TableRepair, RefusesAnOpenSharedOrReadOnlyCursorAndATableHeldElsewhere) {
  TPartsDatabase db(3);
  auto cursor = db.NewCursor("Parts");
  // Verification writes nothing and still needs an exclusive cursor.
  EXPECT_EQ(EngineErrorOf([&] { cursor->RepairTable({.VerifyOnly = true}); }), KESTRO_NEEDEXCLACCESS);
  cursor->Exclusive = true;
  cursor->ReadOnly = true;
  // Being exclusive is not enough for a read-only cursor, and the refusal has a code of its own.
  EXPECT_EQ(EngineErrorOf([&] { cursor->RepairTable({}); }), KESTRO_OSEACCES);
  cursor->ReadOnly = false;
  cursor->OpenCursor();
  // RepairTable wants a closed cursor, so one that is already open is refused even when it is
  // exclusive and writable.
  EXPECT_EQ(EngineErrorOf([&] { cursor->RepairTable({}); }), KESTRO_TABLEOPEN);
  cursor->CloseCursor(false);

  // Another process holds the table open: nothing runs, nothing changes.
  db.Poke<std::int32_t>(".dat", kDataRecordCountOffset, 9);
  // Copied after the record count was set to 9: a repair that ran in spite of the other process
  // would correct the count and show up as a difference.
  const auto dat = db.Bytes(".dat"), idx = db.Bytes(".idx"), blb = db.Bytes(".blb");
  const std::string path = db.Path();
  // The child sets up its own engine and session, so that its hold on the table is really that of
  // another process. It answers O once the table is open and E when opening raised an error.
  TChildProcess child([path] {
    auto* engine = new TDataEngine();  // lives until the child exits
    SetDataEngine(engine);
    engine->Activate(engine->Settings.LockFileName);
    TDataSession* session = engine->CreateSession();
    try {
      TDataDirectory* directory = session->OpenDataDirectory("Company", path, false);
      auto* held = new TDataCursor(*directory);  // stays open until the child is killed
      held->SetTableName("Parts");
      held->OpenCursor();
      return 'O';
    } catch (const std::exception&) {
      return 'E';
    }
  });
  // Waits until the table is held; without the answer the calls below could come before the child
  // has opened it.
  ASSERT_EQ(child.Answer(), 'O');
  TLines log;
  EXPECT_EQ(EngineErrorOf([&] { db.Verify(log); }), KESTRO_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { db.Repair(log); }), KESTRO_OSEACCES);
  auto optimizer = db.NewCursor("Parts");
  optimizer->Exclusive = true;
  EXPECT_EQ(EngineErrorOf([&] { optimizer->OptimizeTable("", true, false); }), KESTRO_OSEACCES);
  child.Kill();
  EXPECT_EQ(db.Bytes(".dat"), dat);
  EXPECT_EQ(db.Bytes(".idx"), idx);
  EXPECT_EQ(db.Bytes(".blb"), blb);
  // Three files of the table and the lock file: the refused optimization left neither a temporary
  // file nor a backup.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(db.Path()), {}), 4);
}

TEST(TableRepair, ARepairStoppedByAFailedWriteIsFinishedByTheNextOne) {
  // Declared before the scoped installation, so that it is destroyed after the layer has been
  // taken out of use again.
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  bool done = false;
  int stopped = 0;
  // Each round lets a later write fail. Should a repair need 20 writes, rounds 1 to 20 stop it,
  // and round 21 runs through and sets done. The bound keeps the loop finite if that point is not
  // reached.
  for (std::uint64_t nth = 1; !done && nth < 100; ++nth) {
    SCOPED_TRACE(testing::Message() << "failing write " << nth);
    TPartsDatabase db(4);
    // Four kinds of damage together give repair a record, a count, a BLOB chain and the indexes to
    // write, so that it can be stopped at different stages. The names are compared as strings,
    // since pointers to equal literals may differ.
    for (const char* name : {"checksum", "count", "loop", "uniquedup"})
      for (const TDamage& damage : kDamages)
        if (damage.Name == std::string(name))
          damage.Damage(db);
    TLines log;
    // Building and damaging the table may already have written through this layer, so the writes
    // of the repair are counted from here.
    const std::uint64_t before = faults.CallCount(OS_CALL_WRITE);
    faults.FailCall(OS_CALL_WRITE, nth);
    const std::uint16_t code = EngineErrorOf([&] { db.Repair(log); });
    // Tells a repair that ran into the failing write from one that finished with fewer than nth
    // writes.
    const bool reached = faults.CallCount(OS_CALL_WRITE) - before >= nth;
    // Writes have to succeed from here on, or the second repair could be stopped as well.
    faults.ClearFailures();
    if (!reached) {
      EXPECT_EQ(code, 0);
      done = true;
    } else {
      // The failed write has to reach the caller as an engine error and not be swallowed.
      EXPECT_NE(code, 0);
      ++stopped;
      // A code of 0 means that no engine error was raised: the second repair starts from the files
      // the first one left half mended and gets through.
      EXPECT_EQ(EngineErrorOf([&] { db.Repair(log); }), 0);
    }
    EXPECT_TRUE(db.Verify(log));
    EXPECT_EQ(log, (TLines{StartLine(false), EndLine(false)}));
    // Of the four records the rebuild of the unique index deletes the one whose ID uniquedup made
    // a duplicate, so three stay.
    EXPECT_EQ(db.Rows().size(), 3u);
  }
  // Shows that the loop ended with an undisturbed repair and not at its bound; the next check
  // shows that failures did strike before that.
  EXPECT_TRUE(done);
  EXPECT_GT(stopped, 0);
}

TEST(TableRepair, RecoversDeletedRecordsWithTheirBlobsFromTheFreeChain) {
  TPartsDatabase db(4);
  const std::vector<std::string> rows = db.Rows();
  {
    auto cursor = db.Open();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    // Deleting moves on to the next record: slots 2 and 4 go.
    for (int n = 1; n <= 3 && cursor->GetNextRecord(record.data()) == 0; ++n)
      if (n != 1)
        cursor->DeleteRecord(record.data());
  }
  // The last chain freed heads the free chain: make it loop, so that the
  // search for the other one ends instead of running on.
  const std::int32_t head = db.Peek<std::int32_t>(".blb", kHeaderFirstFreeOffset);
  // Blocks count from 1, so a head of 0 would mean that no block was freed and there is no chain
  // to damage.
  ASSERT_GT(head, 0);
  // The head belongs to the memo of slot 4 and now points at itself. That breaks this memo and
  // cuts off the blocks of slot 2 behind it, so both are logged as not recovered.
  db.Poke<std::int32_t>(".blb", TPartsDatabase::BlockOffset(head) + 4, head);
  TLines log;
  EXPECT_FALSE(db.Run({.RecoverDeleted = true}, log));
  EXPECT_EQ(log, (TLines{StartLine(true),
                         "Could not recover BLOB data for field Memo in physical record # 2 (logical record ID of 2)",
                         "Could not recover BLOB data for field Memo in physical record # 4 (logical record ID of 4)",
                         "Record count adjusted to reflect undeleted records", EndLine(true)}));
  const std::vector<std::string> back = db.Rows();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0], rows[0]);
  // Code, name, ID and RecordID are back; the memo, between the second and the third bar, is
  // empty.
  EXPECT_EQ(back[1], "P2|Name0||2|2");
  EXPECT_TRUE(db.Verify(log));
}

TEST(TableRepair, RecoveredRecordsGetTheirWholeBlobBack) {
  TPartsDatabase db(4);
  const std::vector<std::string> rows = db.Rows();
  {
    auto cursor = db.Open();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    cursor->GetNextRecord(record.data());
    cursor->GetNextRecord(record.data());
    // After two reads this deletes P2. Nothing else takes blocks before the repair, so its chain
    // still lies whole in the free chain and the memo can come back complete.
    cursor->DeleteRecord(record.data());
  }
  TLines log;
  // Bringing records back makes the result false, although nothing was damaged and nothing is
  // lost.
  EXPECT_FALSE(db.Run({.RecoverDeleted = true}, log));
  EXPECT_EQ(log, (TLines{StartLine(true), "Record count adjusted to reflect undeleted records", EndLine(true)}));
  EXPECT_EQ(db.Rows(), rows);
  EXPECT_TRUE(db.Verify(log));
}

TEST(TableRepair, RebuildsTheFreeSlotChainFromTheDeletedSlots) {
  TPartsDatabase db(4);
  {
    // The loop deletes slots 2 and 4: the first deletion moves the cursor on to slot 3, so the
    // third read takes slot 4.
    auto cursor = db.Open();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    for (int n = 1; n <= 3 && cursor->GetNextRecord(record.data()) == 0; ++n)
      if (n != 1)
        cursor->DeleteRecord(record.data());
  }
  // Deleted records keep no BLOB blocks: the table is sound.
  TLines log;
  EXPECT_TRUE(db.Verify(log));
  EXPECT_EQ(log, (TLines{StartLine(false), EndLine(false)}));
  // A free chain that loops on itself: repair builds it anew.
  db.Poke<std::int32_t>(".dat", db.SlotOffset(2) + 1, 2);
  // The result is true: the loop in the free slot chain is mended without counting as a finding.
  EXPECT_TRUE(db.Repair(log));
  {
    auto cursor = db.Open();
    TPartsDatabase::Append(*cursor, {"Q1", "Name", "again"});
    TPartsDatabase::Append(*cursor, {"Q2", "Name", "again"});
    TPartsDatabase::Append(*cursor, {"Q3", "Name", "again"});
    EXPECT_EQ(cursor->GetRecordSlotCount(), 5);  // both free slots taken first
  }
  EXPECT_TRUE(db.Verify(log));
  // P1 and P3 were left after the deletions, and three records were appended.
  EXPECT_EQ(db.Rows().size(), 5u);
}

}  // namespace
}  // namespace kestro
