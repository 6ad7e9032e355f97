// Navigation through a cursor: the empty table, the order of every index and
// of physical order walked both ways against a brute-force sort, logical and
// physical record numbers, SetToRecNo at and beyond the ends, choosing the
// index by name, re-finding the position after another cursor deleted the
// current record, bookmarks, clones, the read-ahead estimates and finds that
// read only the record found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/DataFile.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/system/Win1252Case.h"
#include "tests/engine/core/cursor/EditingTestSupport.h"

namespace kestro {
namespace {

using namespace qv7test;

constexpr int kItemCount = 300;

// Item I of the standard fill: unique codes in scrambled order, names that
// repeat in several cases, quantities that repeat.
TItem FillItem(int i) {
  static const char* const names[] = {"apple", "Banana", "cherry", "APPLE", "banana", "Cherry", "date"};
  char code[16];
  std::snprintf(code, sizeof code, "K%05d", (i * 7919) % 100000);
  return TItem{code, names[(i * 5) % 7], (i * 37) % 1001};
}

std::string Upper(std::string s) {
  for (char& c : s)
    c = Win1252ToUpper(c);
  return s;
}

class NavigationTest : public ::testing::Test {
protected:
  void Fill(TDataCursor& cursor, int count = kItemCount) {
    for (int i = 0; i < count; ++i) {
      items.push_back(FillItem(i));
      AppendItem(cursor, items.back());
    }
  }

  // Codes in the order of index Number, worked out from the items.
  std::vector<std::string> Expected(std::uint8_t number) const {
    std::vector<TItem> sorted = items;  // append order = RecordID order = slot order
    if (number == kPrimary)
      std::sort(sorted.begin(), sorted.end(), [](const TItem& a, const TItem& b) { return a.Code < b.Code; });
    if (number == kByName)
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const TItem& a, const TItem& b) { return Upper(a.Name) < Upper(b.Name); });
    if (number == kByQty)
      std::stable_sort(sorted.begin(), sorted.end(), [](const TItem& a, const TItem& b) { return a.Qty > b.Qty; });
    std::vector<std::string> codes;
    for (const TItem& item : sorted)
      codes.push_back(item.Code);
    return codes;
  }

  // A cursor on the standard fill with a data cache of far fewer records
  // than the table's.
  std::unique_ptr<TDataCursor> OpenFilledPastItsCache() {
    db.Engine().Settings.MaxTableDataBufferSize = 8192;
    auto cursor = db.Open();
    Fill(*cursor);
    EXPECT_LT(cursor->DataFile().Capacity(), kItemCount / 2);
    return cursor;
  }

  TItemsDatabase db;
  std::vector<TItem> items;
};

TEST_F(NavigationTest, AnEmptyTableHasNoRecordInAnyOrder) {
  auto cursor = db.Open();
  for (std::uint8_t index : {kPrimary, kByName, kPhysicalOrderIndex}) {
    cursor->SetIndexNumber(index);
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    record[30] = 0x55;
    cursor->SetToBegin();
    EXPECT_TRUE(cursor->Bof());
    EXPECT_TRUE(cursor->Eof());
    EXPECT_EQ(cursor->GetNextRecord(record.data()), KESTRO_EOF);
    EXPECT_EQ(record[30], 0) << "the caller's buffer is cleared";
    EXPECT_EQ(cursor->GetCurRecord(record.data()), KESTRO_NOCURRREC);
    EXPECT_EQ(cursor->GetPriorRecord(record.data()), KESTRO_BOF);
    EXPECT_EQ(cursor->GetRecNo(), 0);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    EXPECT_EQ(cursor->GetPhysicalRecNo(), 0);
    EXPECT_FALSE(cursor->SetToRecNo(1));
    EXPECT_EQ(cursor->CloneCurRecord(record.data()), KESTRO_NOCURRREC);
  }
}

TEST_F(NavigationTest, EveryIndexAndPhysicalOrderWalkBothWays) {
  auto cursor = db.Open();
  Fill(*cursor);
  for (std::uint8_t index : {kPrimary, kByID, kByName, kByQty, kPhysicalOrderIndex}) {
    SCOPED_TRACE(int(index));
    cursor->SetIndexNumber(index);
    const std::vector<std::string> expected = Expected(index == kPhysicalOrderIndex ? kByID : index);
    EXPECT_EQ(Walk(*cursor), expected);
    std::vector<std::string> backward = Walk(*cursor, kItemCode, false);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(cursor->GetRecordCount(), kItemCount);
  }
}

TEST_F(NavigationTest, RecordNumbersCountInIndexOrderOnly) {
  auto cursor = db.Open();
  Fill(*cursor);
  cursor->SetIndexNumber(kByQty);
  const std::vector<std::string> expected = Expected(kByQty);
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->SetToBegin();
  for (int n = 1; cursor->GetNextRecord(record.data()) == 0; ++n)
    ASSERT_EQ(cursor->GetRecNo(), n);

  for (int n : {1, 2, 150, 299, 300}) {
    ASSERT_TRUE(cursor->SetToRecNo(n)) << n;
    EXPECT_EQ(StringOf(*cursor, Current(*cursor), kItemCode), expected[n - 1]) << n;
  }
  EXPECT_FALSE(cursor->SetToRecNo(0));
  EXPECT_TRUE(cursor->Bof());
  EXPECT_FALSE(cursor->SetToRecNo(kItemCount + 1));
  EXPECT_TRUE(cursor->Eof());

  // Past the end the cursor stays there; one step back is the last record.
  cursor->SetToRecNo(kItemCount);
  EXPECT_EQ(cursor->GetNextRecord(record.data()), KESTRO_EOF);
  EXPECT_EQ(cursor->GetNextRecord(record.data()), KESTRO_EOF);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(StringOf(*cursor, record, kItemCode), expected.back());

  cursor->SetIndexNumber(kPhysicalOrderIndex);
  EXPECT_FALSE(cursor->SetToRecNo(7)) << "physical order has no logical record numbers";
  EXPECT_EQ(cursor->GetRecNo(), 0);
  EXPECT_EQ(cursor->GetPhysicalRecNo(), 7);
  EXPECT_EQ(StringOf(*cursor, Current(*cursor), kItemCode), items[6].Code);
}

// SetToBegin stands before the first record in view, also when the records
// first in the order are filtered out; nothing is read until the next step.
TEST_F(NavigationTest, SetToBeginStandsBeforeTheFirstRecordInView) {
  auto cursor = db.Open();
  Fill(*cursor);
  struct TCase {
    const char* Filter;  // empty: none
    int MinQty;          // the filter's rule, for the expected view
  };
  const TCase cases[] = {{"", 0}, {"Qty >= 500", 500}, {"Qty > 2000", 2001}};
  for (std::uint8_t index : {kPrimary, kByName, kByQty, kPhysicalOrderIndex}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(index) + " " + c.Filter);
      cursor->SetIndexNumber(index);
      if (*c.Filter)
        cursor->ActivateFilter(cursor->AddFilter(nullptr, c.Filter, nullptr, nullptr, {}));
      std::vector<std::string> expected;
      for (const std::string& code : Expected(index == kPhysicalOrderIndex ? kByID : index))
        for (const TItem& item : items)
          if (item.Code == code && item.Qty >= c.MinQty)
            expected.push_back(code);
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->SetToBegin();
      EXPECT_TRUE(cursor->Bof());
      EXPECT_EQ(cursor->Eof(), expected.empty());
      EXPECT_EQ(cursor->GetCurRecord(record.data()), expected.empty() ? KESTRO_NOCURRREC : KESTRO_BOF);
      EXPECT_EQ(cursor->GetPriorRecord(record.data()), KESTRO_BOF);
      cursor->SetToBegin();
      if (!expected.empty()) {
        ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
        EXPECT_EQ(StringOf(*cursor, record, kItemCode), expected.front());
        EXPECT_FALSE(cursor->Bof());
        if (index != kPhysicalOrderIndex && !*c.Filter) {
          EXPECT_EQ(cursor->GetRecNo(), 1);
        }
      }
      EXPECT_EQ(Walk(*cursor), expected);
      if (*c.Filter)
        cursor->DropFilter(nullptr);
    }
  }
}

// Wherever a placement or a move of several steps stops in index order, the
// cursor holds the record its index entry names: the entry's key is the key
// of the record read there. Without a filter, under a filter seen through its
// bitmap or through the key list a long walk past hidden entries builds, and
// inside a range, both ways.
// A walk started again without a change takes the first entry it found
// before; after any change of the table, by this cursor or another, or of
// the index walked, it must begin where a new cursor begins.
TEST_F(NavigationTest, AWalkStartedAgainBeginsWhereANewCursorBeginsAfterEveryChange) {
  auto cursor = db.Open();
  Fill(*cursor, 40);
  auto other = db.Open();
  int added = 0;
  // A code below every code of the fill, new each time.
  auto low = [&added] { return "A" + std::to_string(10000 + ++added); };
  auto first = [](kestro::TDataCursor& c) {
    c.SetToBegin();
    std::vector<std::uint8_t> record = c.NewRecordBuffer();
    EXPECT_EQ(c.GetNextRecord(record.data()), 0);
    return record;
  };
  struct TCase {
    const char* Change;
    std::function<void()> Apply;
  };
  const TCase cases[] = {
      {"a first record appended by this cursor", [&] { AppendItem(*cursor, {low(), "fig", 5}); }},
      {"a first record appended by another cursor", [&] { AppendItem(*other, {low(), "fig", 6}); }},
      {"the first record deleted by another cursor",
       [&] { other->DeleteRecord(first(*other).data()); }},
      {"the first record's key moved last by this cursor",
       [&] {
         first(*cursor);
         std::vector<std::uint8_t> record = BeginEdit(*cursor);
         ASSERT_FALSE(record.empty());
         cursor->SetFieldData(kItemCode, record.data(), ("Z" + std::to_string(10000 + ++added)).c_str());
         cursor->ModifyRecord(record.data());
       }},
      {"another index walked in between", [&] { Walk(*cursor, kItemCode), cursor->SetIndexNumber(kByName), Walk(*cursor), cursor->SetIndexNumber(kPrimary); }},
      {"every record deleted and one appended",
       [&] {
         while (cursor->GetRecordCount() > 0)
           cursor->DeleteRecord(first(*cursor).data());
         AppendItem(*cursor, {low(), "kiwi", 7});
       }},
  };
  for (std::uint8_t index : {kPrimary, kByName, kByQty}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Change) + " in index " + std::to_string(index));
      cursor->SetIndexNumber(index);
      const std::vector<std::string> before = Walk(*cursor);
      EXPECT_EQ(Walk(*cursor), before) << "walked again unchanged";
      c.Apply();
      cursor->SetIndexNumber(index);
      auto fresh = db.Open();
      fresh->SetIndexNumber(index);
      EXPECT_EQ(Walk(*cursor), Walk(*fresh));
      if (cursor->GetRecordCount() < 10)
        Fill(*cursor, 40);
    }
  }
}

TEST_F(NavigationTest, EveryStopInIndexOrderHoldsTheRecordOfItsEntry) {
  auto cursor = db.Open();
  Fill(*cursor, 1500);
  struct TCase {
    std::uint8_t Index;
    const char* Filter;  // empty: none
    bool Range;          // names "banana" to "cherry" only (ByName)
    bool KeyList;        // the walk passes enough hidden entries to build the key list
  };
  const TCase cases[] = {
      {kByName, "", false, false},           {kByQty, "", false, false},
      {kPrimary, "Qty >= 300", false, false}, {kByQty, "Qty > 950", false, false},
      {kByName, "", true, false},            {kByName, "Qty < 500", true, false},
      {kPrimary, "Qty = 1000", false, true},  {kByName, "Qty < 3", false, true},
  };
  const std::int32_t steps[] = {1, 2, 5, 11, 3};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Index) + " " + c.Filter + (c.Range ? " in a range" : ""));
    cursor->SetIndexNumber(c.Index);
    TFilter* filter = *c.Filter ? cursor->AddFilter(nullptr, c.Filter, nullptr, nullptr, {}) : nullptr;
    if (filter)
      cursor->ActivateFilter(filter);
    if (c.Range) {
      const std::vector<std::uint8_t> start = ItemRecord(*cursor, {"", "banana", 0});
      const std::vector<std::uint8_t> end = ItemRecord(*cursor, {"", "cherry", 0});
      cursor->SetRange(false, start.data(), 1, end.data(), 1);
    }
    const std::uint16_t length = cursor->GetKeyLength();
    int stops = 0;
    auto check = [&](const char* where) {
      ++stops;
      const std::vector<std::uint8_t> record = Current(*cursor);
      ASSERT_FALSE(record.empty()) << where;
      std::vector<std::uint8_t> entry(kKeyBufferSize), key(kKeyBufferSize);
      cursor->GetBookmark(entry.data());
      cursor->Keys().BuildKeyFromRecord(record.data(), key.data());
      EXPECT_EQ(std::vector<std::uint8_t>(key.begin(), key.begin() + length),
                std::vector<std::uint8_t>(entry.begin(), entry.begin() + length))
          << where << " at " << StringOf(*cursor, record, kItemCode);
    };
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
    check("the first");
    for (std::size_t i = 0; !cursor->Eof(); ++i) {
      cursor->MoveBy(steps[i % std::size(steps)]);
      if (!cursor->Eof())
        check("forward");
    }
    EXPECT_EQ(cursor->HasKeyList(), c.KeyList);
    cursor->SetToEnd();
    ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
    check("the last");
    for (std::size_t i = 0; !cursor->Bof(); ++i) {
      cursor->MoveBy(-steps[i % std::size(steps)]);
      if (!cursor->Bof())
        check("backward");
    }
    EXPECT_GE(stops, 2);
    if (c.Range)
      cursor->ResetRange();
    if (filter)
      cursor->DropFilter(nullptr);
  }
}

TEST_F(NavigationTest, IndexesAreChosenByNameIgnoringCase) {
  auto cursor = db.Open();
  Fill(*cursor, 20);
  cursor->SetIndexName("byname");
  EXPECT_EQ(cursor->GetIndexNumber(), kByName);
  EXPECT_EQ(Walk(*cursor), Expected(kByName));
  cursor->SetIndexName("");
  EXPECT_EQ(cursor->GetIndexNumber(), kPrimary);
  EXPECT_EQ(EngineMessageOf([&] { cursor->SetIndexName("ByColour"); }),
            "KESTRO Engine Error # 10022 Invalid secondary index name 'ByColour' specified for the table 'Items'");
  EXPECT_EQ(cursor->GetIndexNumber(), kPrimary);
}

TEST_F(NavigationTest, ADeletedCurrentRecordIsReFoundByItsKey) {
  auto reader = db.Open();
  auto writer = db.Open();
  Fill(*writer, 30);
  const std::vector<std::string> expected = Expected(kPrimary);
  ASSERT_TRUE(reader->SetToRecNo(10));
  ASSERT_TRUE(writer->SetToRecNo(10));
  writer->DeleteRecord(Current(*writer).data());
  // The reader's record is gone: it stands on the record that followed it.
  EXPECT_EQ(StringOf(*reader, Current(*reader), kItemCode), expected[10]);
  std::vector<std::uint8_t> record = reader->NewRecordBuffer();
  ASSERT_EQ(reader->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(StringOf(*reader, record, kItemCode), expected[8]);
  EXPECT_EQ(reader->GetRecordCount(), 29);
}

TEST_F(NavigationTest, ChangesOfAnotherSessionAreSeenWithStrictChangeDetection) {
  auto reader = db.Open();
  Fill(*reader, 5);
  db.Session().SetStrictChangeDetection(true);
  TDataSession* other = db.Engine().CreateSession();
  TDataDirectory* directory = other->OpenDataDirectory("Company", db.Path(), false);
  {
    TDataCursor writer(*directory);
    writer.SetTableName("Items");
    writer.OpenCursor();
    AppendItem(writer, {"A0000", "first", 1});
  }
  EXPECT_EQ(Walk(*reader).front(), "A0000");
  EXPECT_EQ(reader->GetRecordCount(), 6);
}

TEST_F(NavigationTest, BookmarksReturnToTheirRecordsInEveryOrder) {
  auto cursor = db.Open();
  Fill(*cursor, 120);
  for (std::uint8_t index : {kPrimary, kByName, kByQty, kPhysicalOrderIndex}) {
    SCOPED_TRACE(int(index));
    cursor->SetIndexNumber(index);
    EXPECT_EQ(cursor->GetKeyLength(), index == kPhysicalOrderIndex ? 4 : cursor->Keys().GetKeyLength());
    std::vector<std::uint8_t> early(cursor->GetKeyLength()), late(cursor->GetKeyLength());
    EXPECT_EQ(cursor->SetToRecNo(17), index != kPhysicalOrderIndex);
    cursor->GetBookmark(early.data());
    const std::string earlyCode = StringOf(*cursor, Current(*cursor), kItemCode);
    cursor->SetToRecNo(90);
    cursor->GetBookmark(late.data());
    EXPECT_LT(cursor->CompareBookmarks(early.data(), late.data()), 0);
    EXPECT_EQ(cursor->CompareBookmarks(late.data(), late.data()), 0);
    cursor->SetToEnd();
    ASSERT_TRUE(cursor->SetToBookmark(early.data()));
    EXPECT_EQ(StringOf(*cursor, Current(*cursor), kItemCode), earlyCode);
  }
  // A bookmark of a record deleted since leads to the record after it.
  cursor->SetIndexNumber(kPrimary);
  const std::vector<std::string> expected = Expected(kPrimary);
  cursor->SetToRecNo(40);
  std::vector<std::uint8_t> bookmark(cursor->GetKeyLength());
  cursor->GetBookmark(bookmark.data());
  cursor->DeleteRecord(Current(*cursor).data());
  cursor->SetToBegin();
  EXPECT_FALSE(cursor->SetToBookmark(bookmark.data()));
  EXPECT_EQ(StringOf(*cursor, Current(*cursor), kItemCode), expected[40]);
  EXPECT_TRUE(cursor->SetToBookmark(bookmark.data(), true));
}

TEST_F(NavigationTest, AClonedRecordLeavesItsAutoIncNull) {
  auto cursor = db.Open();
  Fill(*cursor, 3);
  cursor->SetToRecNo(2);
  std::vector<std::uint8_t> clone = cursor->NewRecordBuffer();
  ASSERT_EQ(cursor->CloneCurRecord(clone.data()), 0);
  const std::vector<std::uint8_t> original = Current(*cursor);
  EXPECT_EQ(IntegerOf(*cursor, clone, kItemID), -1) << "NULL";
  EXPECT_EQ(StringOf(*cursor, clone, kItemName), StringOf(*cursor, original, kItemName));
  EXPECT_EQ(IntegerOf(*cursor, clone, kItemQty), IntegerOf(*cursor, original, kItemQty));
  cursor->SetFieldData(kItemCode, clone.data(), "CLONE");
  cursor->AppendRecord(clone.data());
  EXPECT_EQ(IntegerOf(*cursor, Current(*cursor), kItemID), 4);
}

TEST_F(NavigationTest, AClonedRecordOwnsACopyOfItsBlobs) {
  auto fields = MakeFields({{"Code", dtString, 8}, {"Notes", dtBlob}});
  fields[1].SubType = stMemo;
  db.CreateTable("Docs", fields, {TIndexSpec{"", {1}}});
  auto cursor = db.NewCursor("Docs");
  cursor->OpenCursor();
  const std::string text = "a memo that the clone must keep for itself";
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  cursor->InitRecord(record.data());
  cursor->SetFieldData(1, record.data(), "ONE");
  cursor->OpenBlob(2, record.data(), bmReadWrite);
  cursor->PutBlob(2, record.data(), 0, text.data(), static_cast<std::uint32_t>(text.size()), false);
  cursor->AppendRecord(record.data());
  cursor->FreeBlob(2, record.data(), false);

  std::vector<std::uint8_t> clone = cursor->NewRecordBuffer();
  ASSERT_EQ(cursor->CloneCurRecord(clone.data()), 0);
  EXPECT_EQ(cursor->GetBlobSize(2, clone.data(), false), text.size());
  cursor->TruncateBlob(2, clone.data(), 5, false);
  cursor->SetFieldData(1, clone.data(), "TWO");
  cursor->AppendRecord(clone.data());
  cursor->FreeBlob(2, clone.data(), false);

  auto memoOf = [&](const char* code) {
    std::vector<std::uint8_t> r = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(r.data()) == 0) {
      if (StringOf(*cursor, r, 1) != code)
        continue;
      std::string value(cursor->OpenBlob(2, r.data(), bmReadOnly), '\0');
      cursor->GetBlob(2, r.data(), 0, value.data(), static_cast<std::uint32_t>(value.size()), false);
      cursor->FreeBlob(2, r.data(), false);
      return value;
    }
    return std::string("<none>");
  };
  EXPECT_EQ(memoOf("ONE"), text);
  EXPECT_EQ(memoOf("TWO"), text.substr(0, 5));
}

TEST_F(NavigationTest, ReadAheadFollowsConsecutiveRecordsAndBridgesSmallGaps) {
  auto cursor = db.Open();
  Fill(*cursor, 200);
  const std::int32_t limit = cursor->DataFile().ReadAheadLimit();
  ASSERT_GT(limit, 8);
  // In ID order the records follow their slots: the run is the leaf's rest.
  cursor->SetIndexNumber(kByID);
  cursor->SetToRecNo(1);
  const std::int32_t forward = cursor->CountReadAhead(rdForward);
  EXPECT_GT(forward, 8);
  EXPECT_LE(forward, limit);
  EXPECT_EQ(cursor->CountReadAhead(rdBackward), 1);
  // Quantities scatter the slots.
  cursor->SetIndexNumber(kByQty);
  cursor->SetToRecNo(50);
  const std::uint32_t counted = cursor->ReadAheadEstimateCount();  // reads ask for estimates too
  EXPECT_LT(cursor->CountReadAhead(rdForward), 4);
  EXPECT_EQ(cursor->ReadAheadEstimateCount(), counted + 1);

  // Physical order: a gap of one deleted record is bridged, a long one ends
  // the run.
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  cursor->SetToRecNo(2);
  cursor->DeleteRecord(Current(*cursor).data());
  for (int i = 0; i < limit; ++i) {
    cursor->SetToRecNo(5);
    ASSERT_EQ(cursor->GetPhysicalRecNo(), 6 + i);
    cursor->DeleteRecord(Current(*cursor).data());
  }
  cursor->SetToRecNo(1);
  ASSERT_EQ(cursor->GetPhysicalRecNo(), 1);
  EXPECT_EQ(cursor->CountReadAheadPhysical(rdForward), 5) << "records 1 to 5 (2 bridged), then the long gap";
}

TEST_F(NavigationTest, PhysicalReadAheadBridgesGapsUpToAQuarterOfTheLimitWhereverTheyFall) {
  auto cursor = db.Open();
  const std::int64_t limit = cursor->DataFile().ReadAheadLimit();
  const std::int64_t bridge = limit / 4;
  const std::int32_t slots = static_cast<std::int32_t>(std::max<std::int64_t>(300, 3 * limit + 40));
  Fill(*cursor, slots);
  // Gaps of lengths about the bridge and the bitmap's 32-record words, at
  // uneven places; long runs of records between them reach the limit.
  std::vector<bool> live(static_cast<std::size_t>(slots) + 1, true);
  std::int64_t at = 3;
  for (const std::int64_t gap : {std::int64_t{1}, bridge, bridge + 1, std::int64_t{31}, std::int64_t{32},
                                 std::int64_t{33}, std::int64_t{2}, bridge - 1, std::int64_t{64}}) {
    for (std::int64_t g = 0; g < gap && at + g <= slots; ++g)
      live[static_cast<std::size_t>(at + g)] = false;
    at += gap + 1 + at % 7;
  }
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  std::int32_t position = 1;
  for (std::int32_t r = 1; r <= slots; ++r) {
    cursor->SetToRecNo(position);
    ASSERT_EQ(cursor->GetPhysicalRecNo(), r);
    if (live[static_cast<std::size_t>(r)])
      ++position;
    else
      cursor->DeleteRecord(Current(*cursor).data());
  }
  // From each record: the run of live records within the limit, a gap of at
  // most the bridge stepped over, counted one record at a time.
  position = 0;
  for (std::int32_t r = 1; r <= slots; ++r) {
    if (!live[static_cast<std::size_t>(r)])
      continue;
    cursor->SetToRecNo(++position);
    std::int64_t last = r, gap = 0;
    for (std::int64_t q = r + 1; q <= slots && q - r + 1 <= limit; ++q) {
      if (live[static_cast<std::size_t>(q)]) {
        last = q;
        gap = 0;
      } else if (++gap > bridge) {
        break;
      }
    }
    EXPECT_EQ(cursor->CountReadAheadPhysical(rdForward), last - r + 1) << "from record " << r;
  }
}

// A filtered walk in physical order reads its records in runs that bridge
// the records the filter hides; only those in view stay cached, so that a
// sparse filter over a large table does not fill the cache with the rest.
TEST_F(NavigationTest, AFilteredPhysicalWalkCachesOnlyTheRecordsInViewOfItsRuns) {
  auto cursor = db.Open();
  Fill(*cursor);
  TBufferedFile& data = cursor->DataFile();
  struct TCase {
    const char* Filter;
    int MinQty, MaxQty;  // the filter's rule, for the expected view
  };
  // Views smaller than the cache, which could hold every record a run reads.
  const TCase cases[] = {{"Qty < 100", 0, 99}, {"Qty >= 300 AND Qty < 400", 300, 399}, {"Qty >= 900", 900, 1000}};
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  for (const TCase& c : cases) {
    cursor->ActivateFilter(cursor->AddFilter(nullptr, c.Filter, nullptr, nullptr, {}));
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.Filter) + (forward ? " forward" : " backward"));
      std::vector<std::string> expected;
      for (const TItem& item : items)
        if (item.Qty >= c.MinQty && item.Qty <= c.MaxQty)
          expected.push_back(item.Code);
      if (!forward)
        std::reverse(expected.begin(), expected.end());
      ASSERT_GT(expected.size(), 20u);
      ASSERT_LT(expected.size(), std::size_t(data.Capacity()));
      // The first walk judges the records; the second starts from a cold cache.
      ASSERT_EQ(Walk(*cursor, kItemCode, forward), expected);
      cursor->DiscardBuffers();
      ASSERT_EQ(data.BufferCount(), 0u);
      const std::uint32_t reads = data.ReadCount();
      EXPECT_EQ(Walk(*cursor, kItemCode, forward), expected);
      EXPECT_EQ(data.BufferCount(), expected.size());
      EXPECT_LT(data.ReadCount() - reads, expected.size() / 4) << "still in runs";
    }
    cursor->DropFilter(nullptr);
  }
}

TEST_F(NavigationTest, TheSharedTableAsksTheReadingCursorHowFarToReadAhead) {
  auto cursor = db.Open();
  Fill(*cursor, 200);
  cursor->SetIndexNumber(kByID);
  cursor->SetToRecNo(1);
  TDataTable& table = *cursor->Table();
  const std::int32_t estimate = cursor->CountReadAhead(rdForward);
  ASSERT_GT(estimate, 8);
  EXPECT_EQ(table.ReadAheadCount(cursor.get(), tfData, rdForward), estimate);
  EXPECT_EQ(table.ReadAheadCount(cursor.get(), tfData, rdBackward), 1);
  // Index pages and BLOB chains size their own runs; no cursor, no wish.
  EXPECT_EQ(table.ReadAheadCount(cursor.get(), tfIndex, rdForward), 1);
  EXPECT_EQ(table.ReadAheadCount(nullptr, tfData, rdForward), 1);

  // A walk from a cold cache reads its records in runs: far fewer misses
  // (each asking for an estimate) than records.
  cursor->DiscardBuffers();
  const std::uint32_t before = cursor->ReadAheadEstimateCount();
  EXPECT_EQ(Walk(*cursor).size(), 200u);
  const std::uint32_t asked = cursor->ReadAheadEstimateCount() - before;
  EXPECT_GT(asked, 0u);
  EXPECT_LT(asked, 50u);
}

TEST_F(NavigationTest, ScatteredRecordsAreReadInBatchesByWalksAndRanges) {
  auto cursor = OpenFilledPastItsCache();
  TBufferedFile& data = cursor->DataFile();
  // Codes and quantities scatter the slots: one read per record without
  // batches.
  for (std::uint8_t index : {kPrimary, kByQty}) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::to_string(index) + (forward ? " forward" : " backward"));
      cursor->SetIndexNumber(index);
      cursor->DiscardBuffers();
      const std::uint32_t reads = data.ReadCount();
      std::vector<std::string> expected = Expected(index);
      if (!forward)
        std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(Walk(*cursor, kItemCode, forward), expected);
      EXPECT_LT(data.ReadCount() - reads, std::uint32_t(kItemCount / 4));
    }
  }

  // A range reads its own records.
  cursor->SetIndexNumber(kPrimary);
  std::vector<std::uint8_t> low = cursor->NewRecordBuffer();
  std::vector<std::uint8_t> high = cursor->NewRecordBuffer();
  cursor->SetFieldData(kItemCode, low.data(), "K20000");
  cursor->SetFieldData(kItemCode, high.data(), "K59999");
  cursor->SetRange(false, low.data(), 0, high.data(), 0);
  std::vector<std::string> inRange;
  for (const std::string& code : Expected(kPrimary))
    if (code >= "K20000" && code <= "K59999")
      inRange.push_back(code);
  ASSERT_GT(inRange.size(), 60u);
  cursor->DiscardBuffers();
  std::uint32_t reads = data.ReadCount();
  EXPECT_EQ(Walk(*cursor), inRange);
  EXPECT_LT(data.ReadCount() - reads, inRange.size() / 4);
  cursor->ResetRange();

  // A filter judging candidates record by record wants the bitmap's next
  // set bits.
  TRecordsBitmap candidates;
  candidates.SetRecordCount(kItemCount);
  for (std::int64_t r : {5, 9, 40, 41, 200})
    candidates.SetBit(r);
  cursor->SetReadAheadBitmap(&candidates, 5);
  std::vector<std::int32_t> upcoming;
  cursor->ListUpcomingRecords(rdForward, 3, upcoming);
  EXPECT_EQ(upcoming, (std::vector<std::int32_t>{9, 40, 41}));
  cursor->SetReadAheadBitmap(nullptr, 0);
}

TEST_F(NavigationTest, AWalkOverATableLargerThanItsCacheReadsPastItAndSeesEachChange) {
  auto walker = OpenFilledPastItsCache();
  TBufferedFile& data = walker->DataFile();
  walker->DiscardBuffers();
  walker->SetIndexNumber(kByID);
  walker->SetIndexNumber(kPhysicalOrderIndex);
  std::vector<std::string> expected = Expected(kByID);
  // The first record comes with a run through the cache; the walk from
  // there on makes no buffer.
  std::vector<std::uint8_t> record = walker->NewRecordBuffer();
  walker->SetToBegin();
  ASSERT_EQ(walker->GetNextRecord(record.data()), 0);
  const std::size_t cached = data.BufferCount();
  ASSERT_LT(cached, std::size_t(data.Capacity()));
  std::vector<std::string> walked{StringOf(*walker, record, kItemCode)};
  while (walker->GetNextRecord(record.data()) == 0)
    walked.push_back(StringOf(*walker, record, kItemCode));
  EXPECT_EQ(walked, expected);
  EXPECT_EQ(data.BufferCount(), cached);
  // So is learning which slots are live, for a record number.
  walker->DiscardBuffers();
  walker->SetIndexNumber(kByID);
  walker->SetIndexNumber(kPhysicalOrderIndex);
  walker->SetToRecNo(250);  // the 250th live record
  EXPECT_EQ(StringOf(*walker, Current(*walker), kItemCode), expected[249]);
  EXPECT_LE(data.BufferCount(), cached);

  // Records just ahead of a walk standing half way, changed (written at
  // once, or held in a transaction) and then pushed out of the cache by
  // other reads, are read as they are now.
  auto editor = db.Open();
  editor->SetIndexNumber(kByID);
  for (bool inTransaction : {false, true}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "written at once");
    walker->DiscardBuffers();
    walker->SetToBegin();
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(walker->GetNextRecord(record.data()), 0);
    ASSERT_EQ(StringOf(*walker, record, kItemCode), expected[99]);
    ASSERT_EQ(walker->GetNextRecord(record.data()), 0);  // a run from here on
    if (inTransaction)
      db.Directory().StartTransaction();
    const std::string renamed = inTransaction ? "T105" : "W105";
    ASSERT_TRUE(editor->SetToRecNo(105));
    std::vector<std::uint8_t> edited = BeginEdit(*editor);
    ASSERT_FALSE(edited.empty());
    editor->SetFieldData(kItemCode, edited.data(), renamed.c_str());
    editor->ModifyRecord(edited.data());
    ASSERT_TRUE(editor->SetToRecNo(108));
    const std::string deleted = StringOf(*editor, Current(*editor), kItemCode);
    editor->DeleteRecord(Current(*editor).data());
    ASSERT_TRUE(editor->SetToRecNo(200));
    for (int i = 0; i < 60; ++i)
      ASSERT_EQ(editor->GetNextRecord(edited.data()), 0);
    std::vector<std::string> rest{StringOf(*walker, record, kItemCode)};
    while (walker->GetNextRecord(record.data()) == 0)
      rest.push_back(StringOf(*walker, record, kItemCode));
    if (inTransaction)
      db.Directory().CommitTransaction();
    expected[104] = renamed;
    expected.erase(std::find(expected.begin(), expected.end(), deleted));
    EXPECT_EQ(rest, std::vector<std::string>(expected.begin() + 100, expected.end()));
  }
}

TEST_F(NavigationTest, AFindReadsOnlyTheRecordItFinds) {
  // In ID order the slots run consecutively, so a find that read ahead would
  // pull in the rest of the leaf's records from a cold cache.
  auto cursor = db.Open();
  Fill(*cursor, 200);
  cursor->SetIndexNumber(kByID);
  std::vector<std::uint8_t> values = cursor->NewRecordBuffer();
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  TBufferedFile& data = cursor->DataFile();
  for (std::int32_t id : {1, 57, 200}) {
    SCOPED_TRACE(id);
    cursor->DiscardBuffers();
    const std::uint64_t before = data.BytesRead();
    const std::uint32_t asked = cursor->ReadAheadEstimateCount();
    cursor->SetFieldData(kItemID, values.data(), &id);
    ASSERT_TRUE(cursor->Find(false, values.data(), result.data(), 0, false, 0));
    EXPECT_EQ(StringOf(*cursor, result, kItemCode), items[id - 1].Code);
    EXPECT_EQ(data.BytesRead() - before, std::uint64_t(data.GetBufferSize()));
    EXPECT_EQ(cursor->ReadAheadEstimateCount(), asked);
  }
  // A nearest find of a deleted ID stands on the next record.
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  cursor->SetToRecNo(58);
  cursor->DeleteRecord(Current(*cursor).data());
  cursor->SetIndexNumber(kByID);
  const std::int32_t gone = 58;
  cursor->SetFieldData(kItemID, values.data(), &gone);
  EXPECT_FALSE(cursor->Find(false, values.data(), result.data(), 0, false, 0));
  EXPECT_FALSE(cursor->Find(false, values.data(), result.data(), 0, true, 0)) << "no exact match";
  EXPECT_EQ(StringOf(*cursor, result, kItemCode), items[58].Code);
}

TEST_F(NavigationTest, APhysicalWalkFindsItsFirstRecordWithoutReadingTheRest) {
  // A table opened in physical order (a query's source) learns which slots
  // are live as it walks, not by reading every slot at its first placement.
  auto cursor = db.Open();
  Fill(*cursor, 3000);
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  for (int i = 0; i < 3; ++i) {
    cursor->SetToRecNo(1);
    cursor->DeleteRecord(Current(*cursor).data());
  }
  cursor->SetIndexNumber(kByID);
  TDataFile& data = cursor->DataFile();
  const std::uint64_t few = std::uint64_t(2 * data.ReadAheadLimit() + 8) * data.GetBufferSize();
  ASSERT_GT(data.GetFileSize(), 4 * few);
  cursor->DiscardBuffers();
  std::uint64_t before = data.BytesRead();
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  cursor->SetToBegin();
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(StringOf(*cursor, record, kItemCode), items[3].Code);
  ASSERT_EQ(cursor->GetNextRecord(record.data()), 0);
  EXPECT_EQ(StringOf(*cursor, record, kItemCode), items[4].Code);
  EXPECT_LE(data.BytesRead() - before, few);
  EXPECT_EQ(cursor->GetRecordCount(), 2997);
  // The last record and a step back from it.
  cursor->DiscardBuffers();
  before = data.BytesRead();
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(StringOf(*cursor, record, kItemCode), items[2999].Code);
  ASSERT_EQ(cursor->GetPriorRecord(record.data()), 0);
  EXPECT_EQ(StringOf(*cursor, record, kItemCode), items[2998].Code);
  EXPECT_LE(data.BytesRead() - before, few);
  // The whole walk both ways, a record number and a count after it.
  std::vector<std::string> expected;
  for (std::size_t i = 3; i < items.size(); ++i)
    expected.push_back(items[i].Code);
  EXPECT_EQ(Walk(*cursor), expected);
  std::vector<std::string> backward = Walk(*cursor, kItemCode, false);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, expected);
  cursor->SetIndexNumber(kByID);
  cursor->SetIndexNumber(kPhysicalOrderIndex);
  cursor->SetToRecNo(10);  // the tenth live record
  EXPECT_EQ(StringOf(*cursor, Current(*cursor), kItemCode), items[12].Code);
  EXPECT_EQ(cursor->GetRecordCount(), 2997);
}

TEST_F(NavigationTest, EachPhysicalStepReadsItsRecordAsItIsNow) {
  // A physical step takes its record from the read that found the live
  // slot: the record carries its slot number and a change another cursor
  // made just before the step, both ways and past deleted slots.
  auto cursor = db.Open();
  auto other = db.Open();
  Fill(*cursor, 40);
  other->SetIndexNumber(kPhysicalOrderIndex);
  for (int slot : {40, 11, 10, 1}) {  // the n-th live record is slot n while none before it is gone
    other->SetToRecNo(slot);
    ASSERT_EQ(other->GetPhysicalRecNo(), slot);
    other->DeleteRecord(Current(*other).data());
  }
  struct TCase {
    bool Forward;
    int Changed;  // the slot another cursor changes after the first step
  };
  for (const TCase& c : {TCase{true, 3}, TCase{true, 12}, TCase{false, 38}, TCase{false, 9}}) {
    SCOPED_TRACE(std::to_string(c.Forward) + " " + std::to_string(c.Changed));
    const std::int32_t qty = 900 + c.Changed;
    cursor->SetIndexNumber(kPhysicalOrderIndex);
    c.Forward ? cursor->SetToBegin() : cursor->SetToEnd();
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    auto step = [&] { return c.Forward ? cursor->GetNextRecord(record.data()) : cursor->GetPriorRecord(record.data()); };
    ASSERT_EQ(step(), 0);
    other->SetToBegin();
    std::vector<std::uint8_t> edited = other->NewRecordBuffer();
    while (other->GetNextRecord(edited.data()) == 0 && other->GetPhysicalRecNo() != c.Changed) {
    }
    ASSERT_EQ(other->GetPhysicalRecNo(), c.Changed);
    edited = BeginEdit(*other);
    ASSERT_FALSE(edited.empty());
    other->SetFieldData(kItemQty, edited.data(), &qty);
    other->ModifyRecord(edited.data());
    std::vector<int> slots;
    do {
      const int slot = cursor->GetPhysicalRecNo();
      slots.push_back(slot);
      EXPECT_EQ(TDataCursor::GetRecordNumberField(record.data()), slot);
      EXPECT_EQ(StringOf(*cursor, record, kItemCode), items[slot - 1].Code) << slot;
      EXPECT_EQ(IntegerOf(*cursor, record, kItemQty), slot == c.Changed ? qty : items[slot - 1].Qty) << slot;
    } while (step() == 0);
    std::vector<int> expected;
    for (int slot = 1; slot <= 40; ++slot)
      if (slot != 1 && slot != 10 && slot != 11 && slot != 40)
        expected.push_back(slot);
    if (!c.Forward)
      std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(slots, expected);
    items[c.Changed - 1].Qty = qty;
  }
}

}  // namespace
}  // namespace kestro
