// Adding and removing the indexes of a local table through a cursor: an
// index built over the records, the refusals (exclusive access, writable
// table, key length), duplicates in a unique index with and without the
// delete-duplicates flag and the data-lost callback (a stopped build leaves
// the index file byte for byte as it was), the primary index replaced and
// removed, and progress reports.
#include "engine/core/cursor/DataCursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataTable.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"

namespace kestro {
namespace {

using qv7test::AppendRecord;
using qv7test::EngineErrorOf;
using qv7test::MakeFields;
using qv7test::ReadFileBytes;
using qv7test::TCursorDatabase;
using qv7test::TIndexSpec;
using qv7test::TRecordBuilder;

// One-based positions in the field list built by the fixture's constructor. They serve both to set
// record values and to name key fields, so reordering that list means changing these too.
constexpr std::int32_t kIndexMaintenanceName = 1;  // String(20)
constexpr std::int32_t kIndexMaintenanceCode = 2;  // Integer

// "n" and the code (a formatted name keeps the compiler's string checks quiet).
std::string NameOf(std::int32_t code) {
  // The longest result is "n-2147483648", 12 characters and the terminator, so 16 bytes hold any
  // code.
  char text[16];
  std::snprintf(text, sizeof text, "n%d", code);
  return text;
}

// GoogleTest constructs a new fixture for each test, so every test starts with an empty Items
// table, open exclusively and without secondary indexes.
class IndexMaintenanceTest : public ::testing::Test {
protected:
  IndexMaintenanceTest() {
    fields = MakeFields({{"Name", dtString, 20}, {"Code", dtInteger}});
    db.CreateTable("Items", fields);
    cursor = db.NewCursor("Items");
    // Has to be set before OpenCursor: on a cursor opened without it AddSecondaryIndex fails with
    // KESTRO_NEEDEXCLACCESS.
    cursor->Exclusive = true;
    cursor->OpenCursor();
  }

  // Records with codes Codes (names "n<code>"), in that physical order.
  void Fill(const std::vector<std::int32_t>& codes) {
    for (std::int32_t code : codes)
      AppendRecord(*cursor, TRecordBuilder(*cursor).String(kIndexMaintenanceName, NameOf(code)).Integer(kIndexMaintenanceCode, code).Get());
    // Forces both headers out with the buffers, so the files on disk match the cursor's state; the
    // duplicates test compares the raw bytes of Items.idx taken right after this call.
    cursor->Table()->WriteBuffers({.ForceDataHeader = true, .ForceIndexHeader = true});
  }
  // Builds a definition against the fixture's own fields; a test with another table calls
  // TCursorDatabase::Definition with that table's fields instead.
  TIndexDefinition Index(const std::string& name, std::vector<std::int16_t> keyFields, bool unique) {
    TIndexSpec spec{name, std::move(keyFields), unique};
    return TCursorDatabase::Definition(spec, fields);
  }
  // The codes of the records in the order of index I.
  std::vector<std::int32_t> CodesInOrder(std::uint8_t i) {
    cursor->SelectIndex(i);
    std::vector<std::int32_t> codes;
    TIndexPosition position;
    // An empty tree has no first entry, and the result is then an empty list.
    if (cursor->Tree()->GoToFirst(position)) {
      // The position already stands on the first entry, so the entry is read before the first
      // step.
      do {
        std::int32_t record = 0;
        cursor->Tree()->ReadEntry(position, nullptr, &record);
        TRecord* slot = nullptr;
        // Each slot obtained here is handed back by ReleaseRecordSlot before the walk moves on.
        EXPECT_TRUE(cursor->ReadRecordSlot(record, slot));
        std::int32_t code;
        // The value starts one byte past the field's offset. It is copied out because that address
        // need not be aligned for a 32-bit integer.
        std::memcpy(&code, slot->Data() + cursor->GetFieldDefinition(kIndexMaintenanceCode)->Offset + 1, 4);
        cursor->ReleaseRecordSlot(slot);
        codes.push_back(code);
      } while (cursor->Tree()->StepNext(position));
    }
    return codes;
  }
  bool IndexSound(std::uint8_t i) {
    cursor->SelectIndex(i);
    const std::int32_t root = cursor->GetRootPage();
    return root == 0 ? cursor->GetTableRecordCount() == 0
                     : cursor->VerifyIndexPage(root, nullptr, cursor->GetTableRecordCount());
  }

  // Members are destroyed in reverse order, so the cursor goes before the database it was opened
  // from.
  TCursorDatabase db;
  std::vector<TFieldDefinition> fields;
  std::unique_ptr<TDataCursor> cursor;
};

TEST_F(IndexMaintenanceTest, ASecondaryIndexIsBuiltOverEveryRecord) {
  Fill({30, 10, 20, 50, 40});
  std::vector<std::int32_t> progress;
  cursor->SetProgressCallback(nullptr, [&](void*, std::int32_t percent) {
    progress.push_back(percent);
    return true;
  });
  cursor->AddSecondaryIndex(Index("ByCode", {kIndexMaintenanceCode}, true), false);
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 1);
  EXPECT_EQ(cursor->GetIndexNumber(), 0);  // the active index comes back
  EXPECT_TRUE(cursor->Bof());
  EXPECT_TRUE(IndexSound(1));
  EXPECT_EQ(CodesInOrder(1), (std::vector<std::int32_t>{10, 20, 30, 40, 50}));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // Equal neighbours pass this check, so a percentage may be reported twice but must not go back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_FALSE(std::filesystem::exists(db.File("Items.ibk")));

  // The key length is the fields' plus the RecordID of a non-unique index.
  cursor->AddSecondaryIndex(Index("ByName", {kIndexMaintenanceName}, false), false);
  // For String(20): a null flag, 20 characters with a terminator, and the 4-byte RecordID, 26 in
  // all.
  EXPECT_EQ(int{cursor->IndexFile().GetIndexDefinition(2).KeyLength}, 1 + 21 + 4);
  EXPECT_TRUE(IndexSound(2));
}

TEST_F(IndexMaintenanceTest, IndexesOverTwoToTheSixteenthRecordsAndMoreVerify) {
  // Tables large enough that reading their records in a build reads ahead,
  // keys out of order and with duplicates; the second build follows
  // indexes dropped again.
  std::vector<std::int32_t> codes;
  // The codes carry over between rounds: the second round appends only the 65,536 records missing
  // from 131,072, to a table that has already had both indexes built and dropped.
  for (const std::int32_t total : {65536, 131072}) {
    SCOPED_TRACE(total);
    std::vector<std::int32_t> more;
    // 7919 shares no factor with 50,000, so the first 50,000 codes are all different and record
    // 50,001 starts repeating them; the first round thus has 15,536 repeats. The largest product,
    // 131,071 x 7919, is about 1.04 billion and fits 32 bits.
    for (auto i = static_cast<std::int32_t>(codes.size()); i < total; ++i)
      more.push_back((i * 7919) % 50000);
    // Appended in one transaction: one write of the buffers, not one a buffer.
    db.Directory().StartTransaction();
    for (std::int32_t code : more) {
      std::vector<std::uint8_t> record = TRecordBuilder(*cursor).String(kIndexMaintenanceName, NameOf(code)).Integer(kIndexMaintenanceCode, code).Get();
      cursor->AppendRecord(record.data(), {.ResyncAfter = false});
    }
    db.Directory().CommitTransaction({});
    codes.insert(codes.end(), more.begin(), more.end());
    cursor->AddSecondaryIndex(Index("ByCode", {kIndexMaintenanceCode}, false), false);
    cursor->AddSecondaryIndex(Index("ByName", {kIndexMaintenanceName}, false), false);
    for (std::uint8_t i : {1, 2}) {
      EXPECT_TRUE(IndexSound(i)) << int{i};
      cursor->SelectIndex(i);
      EXPECT_EQ(cursor->GetRecordCount(), total);
    }
    std::vector<std::int32_t> sorted = codes;
    std::sort(sorted.begin(), sorted.end());
    // Only codes are compared, so this says nothing about the order of records sharing a code.
    EXPECT_EQ(CodesInOrder(1), sorted);
    // CodesInOrder left index 1 active. The primary index is selected before both secondary ones
    // are dropped, and the next round's builds get the numbers 1 and 2 again.
    cursor->SelectIndex(0);
    cursor->DeleteIndex("ByCode");
    cursor->DeleteIndex("ByName");
  }
}

TEST_F(IndexMaintenanceTest, AddingAnIndexNeedsExclusiveWritableAccessAndAUsableKey) {
  auto shared = db.NewCursor("Other");
  db.CreateTable("Other", fields);
  shared->OpenCursor();
  EXPECT_EQ(EngineErrorOf([&] { shared->AddSecondaryIndex(Index("ByCode", {kIndexMaintenanceCode}, true), false); }),
            KESTRO_NEEDEXCLACCESS);
  shared->CloseCursor(false);
  // The access flags are changed while the cursor is closed and apply from the next OpenCursor.
  // Exclusive access is now granted, so the refusal that follows can come only from ReadOnly.
  shared->Exclusive = true;
  shared->ReadOnly = true;
  shared->OpenCursor();
  EXPECT_EQ(EngineErrorOf([&] { shared->AddSecondaryIndex(Index("ByCode", {kIndexMaintenanceCode}, true), false); }), KESTRO_OSEACCES);

  // A third of the 1011 usable bytes is 337: a 338-byte key is refused.
  auto wide = MakeFields({{"Text", dtString, 336}, {"Long", dtString, 335}});
  db.CreateTable("Wide", wide);
  auto cursor2 = db.NewCursor("Wide");
  cursor2->Exclusive = true;
  cursor2->OpenCursor();
  // The key is a null flag, 336 characters and a terminator: 338 bytes. Being unique, it has no
  // RecordID suffix to add to that.
  TIndexSpec tooLong{"Text", {1}, true};
  EXPECT_EQ(EngineErrorOf([&] { cursor2->AddSecondaryIndex(TCursorDatabase::Definition(tooLong, wide), false); }),
            KESTRO_INVALIDKEY);
  EXPECT_EQ(db.Engine().ErrorContext().IndexName, "Text");
  // One character less gives 1 + 335 + 1 = 337 bytes, exactly the limit.
  TIndexSpec fits{"Long", {2}, true};
  cursor2->AddSecondaryIndex(TCursorDatabase::Definition(fits, wide), false);
  EXPECT_EQ(cursor2->GetSecondaryIndexCount(), 1);
  // A definition that names no key fields is refused with the same error as a key that is too
  // long.
  TIndexDefinition none{};
  none.Name.Assign("Empty");
  EXPECT_EQ(EngineErrorOf([&] { cursor2->AddSecondaryIndex(none, false); }), KESTRO_INVALIDKEY);
  // The primary index has the same limit, but the error context reports it as "Primary" and not by
  // the name in the definition.
  EXPECT_EQ(EngineErrorOf([&] { cursor2->AddPrimaryIndex(TCursorDatabase::Definition(tooLong, wide), false); }),
            KESTRO_INVALIDKEY);
  EXPECT_EQ(db.Engine().ErrorContext().IndexName, "Primary");

  // With 16,384-byte pages a third of the page is no limit: 4,106 bytes is.
  // Eight 511-character texts take 8 x 513 = 4,104 key bytes; a Boolean
  // more makes 4,107.
  std::vector<TFieldDefinition> huge = MakeFields({{"S1", dtString, 511},
                                                   {"S2", dtString, 511},
                                                   {"S3", dtString, 511},
                                                   {"S4", dtString, 511},
                                                   {"S5", dtString, 511},
                                                   {"S6", dtString, 511},
                                                   {"S7", dtString, 511},
                                                   {"S8", dtString, 511},
                                                   {"Flag", dtBoolean}});
  db.CreateTable("Huge", huge, {}, 16384);
  auto cursor3 = db.NewCursor("Huge");
  cursor3->Exclusive = true;
  cursor3->OpenCursor();
  cursor3->AddSecondaryIndex(TCursorDatabase::Definition(TIndexSpec{"Texts", {1, 2, 3, 4, 5, 6, 7, 8}, true}, huge),
                             false);
  EXPECT_EQ(int{cursor3->IndexFile().GetIndexDefinition(1).KeyLength}, 4104);
  EXPECT_EQ(EngineErrorOf([&] {
              cursor3->AddSecondaryIndex(
                  TCursorDatabase::Definition(TIndexSpec{"All", {1, 2, 3, 4, 5, 6, 7, 8, 9}, true}, huge), false);
            }),
            KESTRO_INVALIDKEY);
}

TEST_F(IndexMaintenanceTest, DuplicatesStopTheBuildAndLeaveTheIndexFileAsItWas) {
  Fill({1, 2, 2, 3});
  // Taken after Fill has written the buffers and header, so any later difference comes from the
  // failed build.
  const auto before = ReadFileBytes(db.File("Items.idx"));
  // With neither the delete-duplicates flag nor a callback set, the second record with code 2 ends
  // the build.
  const std::uint16_t code = EngineErrorOf([&] { cursor->AddSecondaryIndex(Index("ByCode", {kIndexMaintenanceCode}, true), false); });
  EXPECT_EQ(code, KESTRO_KEYVIOL);
  const TEngineErrorContext context = db.Engine().ErrorContext();
  EXPECT_EQ(context.IndexName, "ByCode");
  EXPECT_EQ(context.TableName, "Items");
  EXPECT_EQ(db.Engine().GetErrorMessage(KESTRO_KEYVIOL),
            "Duplicate key found in the index 'ByCode' of the table 'Items'");
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
  // The refused record stays in the table; a failed build removes nothing.
  EXPECT_EQ(cursor->GetTableRecordCount(), 4);
  EXPECT_EQ(ReadFileBytes(db.File("Items.idx")), before);
  EXPECT_FALSE(std::filesystem::exists(db.File("Items.ibk")));
  EXPECT_EQ(cursor->GetIndexNumber(), 0);

  // The data-lost callback is asked, and answering "stop" stops the build.
  std::vector<std::pair<std::int32_t, std::string>> asked;
  cursor->SetDataLostCallback(nullptr, [&](void*, std::int32_t cause, const std::string& name, bool&, bool& go) {
    asked.emplace_back(cause, name);
    go = false;
  });
  EXPECT_EQ(EngineErrorOf([&] { cursor->AddSecondaryIndex(Index("ByCode", {kIndexMaintenanceCode}, true), false); }), KESTRO_KEYVIOL);
  // One call only: after the "stop" answer the build does not go on to ask about anything else.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, kDataLostKeyViolation);
  EXPECT_EQ(asked[0].second, "ByCode");
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
  EXPECT_TRUE(IndexSound(0));
}

TEST_F(IndexMaintenanceTest, LaterDuplicatesLeaveTheTableWhenAllowed) {
  struct TCase {
    const char* Label;
    bool DeleteDuplicates;
    bool StopAsking;  // the callback's answer
  } cases[] = {{"delete-duplicates flag", true, false},
               {"callback continues", false, false},
               {"callback stops asking", false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // The previous case removed records, so each case gets a new table. The cursor is closed
    // before its table is deleted, and its Exclusive setting still holds when it is opened again.
    cursor->CloseCursor(false);
    db.Directory().DeleteTable("Items");
    db.CreateTable("Items", fields);
    cursor->OpenCursor();
    // Created while the table is empty, so it becomes index 1 and must lose the entries of the
    // records that the later ByCode build removes.
    cursor->AddSecondaryIndex(Index("ByName", {kIndexMaintenanceName}, false), false);
    // Records 3, 5 and 6 repeat an earlier code, which makes three duplicates.
    Fill({5, 7, 5, 9, 7, 5});
    int asks = 0;
    cursor->SetDataLostCallback(nullptr, [&](void*, std::int32_t, const std::string&, bool& stop, bool& go) {
      ++asks;
      stop = c.StopAsking;
      go = true;
    });
    cursor->AddSecondaryIndex(Index("ByCode", {kIndexMaintenanceCode}, true), c.DeleteDuplicates);
    // The flag settles the matter without the callback, although one is set. Otherwise it is
    // called for each of the three duplicates, or just once when its first answer sets stop.
    EXPECT_EQ(asks, c.DeleteDuplicates ? 0 : c.StopAsking ? 1 : 3);
    EXPECT_EQ(cursor->GetTableRecordCount(), 3);
    EXPECT_EQ(CodesInOrder(2), (std::vector<std::int32_t>{5, 7, 9}));
    // The first of each code stays: records 1, 2 and 4.
    cursor->SelectIndex(0);
    EXPECT_EQ(cursor->Tree()->GetRecordCount(), 3);
    for (std::uint8_t i : {0, 1, 2})
      EXPECT_TRUE(IndexSound(i)) << int(i);
    TRecord* slot = nullptr;
    // Record 3 held the second 5. Its slot can still be read but is marked free.
    ASSERT_TRUE(cursor->ReadRecordSlot(3, slot));
    EXPECT_EQ(slot->Status(), kRecordFree);
    cursor->ReleaseRecordSlot(slot);
  }
}

TEST_F(IndexMaintenanceTest, APrimaryIndexReplacesTheDefaultOneAndGoesBackToIt) {
  Fill({3, 1, 2});
  const std::int32_t pagesBefore = cursor->IndexFile().GetBufferCount();
  // The definition's name is empty, as is the name given to DeleteIndex further down to remove
  // this index.
  cursor->AddPrimaryIndex(Index("", {kIndexMaintenanceCode}, true), false);
  EXPECT_FALSE(cursor->HasDefaultPrimaryKey());
  EXPECT_EQ(CodesInOrder(0), (std::vector<std::int32_t>{1, 2, 3}));
  // The default index's page went back to the free chain and was reused.
  EXPECT_EQ(cursor->IndexFile().GetBufferCount(), pagesBefore);
  // A user-defined primary index cannot be replaced directly; it has to be deleted first.
  EXPECT_EQ(EngineErrorOf([&] { cursor->AddPrimaryIndex(Index("", {kIndexMaintenanceName}, true), false); }),
            KESTRO_PRIMARYKEYREDEFINE);

  cursor->AddSecondaryIndex(Index("ByName", {kIndexMaintenanceName}, true), false);
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteIndex("Missing"); }), KESTRO_INVALIDINDEXNAME);
  EXPECT_EQ(db.Engine().ErrorContext().IndexName, "Missing");
  // Finds "ByName": surrounding blanks and letter case do not count in the lookup.
  cursor->DeleteIndex("  byname ");
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);

  // Removing the user-defined primary index rebuilds the default one.
  cursor->DeleteIndex("");
  EXPECT_TRUE(cursor->HasDefaultPrimaryKey());
  EXPECT_EQ(cursor->GetTableRecordCount(), 3);
  EXPECT_TRUE(IndexSound(0));
  EXPECT_EQ(CodesInOrder(0), (std::vector<std::int32_t>{3, 1, 2}));  // RecordID order
}

TEST_F(IndexMaintenanceTest, DeleteAllIndexesLeavesTheDefaultPrimaryIndexAndFreesEveryOtherPage) {
  std::vector<std::int32_t> codes;
  // 37 and 400 share no factor, so this gives each code from 0 to 399 once, out of order (0, 37,
  // 74 and so on). A repeated code would stop the unique indexes built below.
  for (std::int32_t i = 0; i < 400; ++i)
    codes.push_back((i * 37) % 400);
  Fill(codes);
  cursor->AddPrimaryIndex(Index("", {kIndexMaintenanceCode}, true), false);
  cursor->AddSecondaryIndex(Index("ByName", {kIndexMaintenanceName}, false), false);
  cursor->AddSecondaryIndex(Index("ByNameCode", {kIndexMaintenanceName, kIndexMaintenanceCode}, true), false);
  cursor->DeleteAllIndexes();
  EXPECT_TRUE(cursor->HasDefaultPrimaryKey());
  EXPECT_EQ(cursor->GetSecondaryIndexCount(), 0);
  EXPECT_TRUE(IndexSound(0));
  // Pages: the default primary index's tree and the free chain share the file.
  std::int32_t free = 0;
  // Follows the free chain from the file's first free page until a next page of 0, counting one
  // per page.
  for (std::int32_t page = cursor->IndexFile().GetFirstFree(); page != 0; ++free) {
    TPageRef ref;
    cursor->Tree()->ReadAnyPage(page, ref, 0);
    page = ref->GetNextPage();
  }
  std::int32_t used = 0;
  // IndexSound(0) left the primary index selected, so this is its root. The tree is then walked
  // level by level.
  std::vector<std::int32_t> level{cursor->GetRootPage()};
  while (!level.empty()) {
    std::vector<std::int32_t> next;
    for (std::int32_t page : level) {
      ++used;
      TPageRef ref;
      cursor->ReadIndexPage(page, ref);
      // Entries count from 1, and in an internal page the entry number is a child page. Leaf pages
      // add nothing to the next level, which ends the walk.
      if (ref->IsInternal())
        for (std::int32_t a = 1; a <= ref->GetEntries(); ++a)
          next.push_back(ref->GetEntryNumber(a));
    }
    level = next;
  }
  // A page that had dropped out of both the tree and the chain would make the sum too small.
  EXPECT_EQ(used + free, cursor->IndexFile().GetBufferCount());
}

TEST_F(IndexMaintenanceTest, RebuildingThePrimaryIndexRecountsTheLiveRecords) {
  Fill({1, 2, 3, 4});
  cursor->SelectIndex(0);
  // Discards the primary tree and then sets a wrong count, so neither can supply the right answer:
  // the 4 expected below has to come from the records themselves.
  cursor->Tree()->FreeIndexPages();
  cursor->SetTableRecordCount(99);
  cursor->RebuildPrimaryIndex();
  EXPECT_EQ(cursor->GetTableRecordCount(), 4);
  EXPECT_TRUE(IndexSound(0));
}

}  // namespace
}  // namespace kestro
