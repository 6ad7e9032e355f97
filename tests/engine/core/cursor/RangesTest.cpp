// Key ranges, find and locate on a table of a few thousand random rows with
// duplicates, NULLs, a case-insensitive index and descending fields: every
// range, search and locate is checked against a brute-force scan of the rows
// (which records, in which order, where the cursor stands afterwards). Also
// the key boundary operations and the index fit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataLocale.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/LocaleCollation.h"
#include "tests/support/CursorTableFixture.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::EngineErrorOf;
using qv7test::FieldDef;
using qv7test::IndexDef;
using qv7test::TTableDefs;

// Field numbers count from 1 in the order of defs.Fields in SetUpTestSuite. The index definitions,
// SetFieldData, GetFieldData and the field lists given to Locate all use these numbers, so moving
// a field means changing them here as well.
constexpr std::int16_t kRangesCode = 1;
constexpr std::int16_t kRangesRegion = 2;
constexpr std::int16_t kRangesAmount = 3;
constexpr std::int16_t kRangesName = 4;

// Index numbers as created below.
constexpr std::uint8_t kPrimary = 0;
// Secondary indexes take their numbers from the order of the defs.Secondary calls in
// SetUpTestSuite, starting at 1 after the primary index. The two lists and the cases in
// CompareInIndex have to change together.
constexpr std::uint8_t kByRegionAmount = 1;    // Region, Amount; duplicates
constexpr std::uint8_t kByAmountDesc = 2;      // Amount descending; duplicates
constexpr std::uint8_t kByNameCI = 3;          // Name, case-insensitive; duplicates
constexpr std::uint8_t kByRegionDesc = 4;      // Region descending, Amount; duplicates
constexpr std::uint8_t kByAmountNameDesc = 5;  // Amount, Name descending; duplicates

// One row as the brute-force scan sees it; RecordID is the insertion order.
struct TRangeRow {
  // Unique over the table, so a code is enough to name a row: Expected and View both return lists
  // of codes, and a plain vector comparison checks content and order at once.
  std::int32_t Code = 0;
  // An empty optional stands for NULL, here and in Amount. RecordOn turns it into a null data
  // pointer for SetFieldData.
  std::optional<std::string> Region;
  std::optional<std::int32_t> Amount;
  std::string Name;
  // Counts from 1. It breaks ties between duplicates in CompareInIndex, and since no record is
  // deleted it also equals the record's slot, which the bitmap test relies on.
  std::int32_t RecordID = 0;
};

// "EAST" and "east" are different regions in the case-sensitive indexes. By bytes the order is
// EAST, Mid, NORTH, SOUTH, WEST, east, because capitals come before small letters; several
// expected ranges below depend on that.
const char* const kRegions[] = {"EAST", "WEST", "NORTH", "SOUTH", "east", "Mid"};

// -1, 0, 1 of two optionals in key order: NULL first, then by value.
template <typename T>
int CompareNullable(const std::optional<T>& a, const std::optional<T>& b) {
  // With at least one side NULL only presence counts: NULL against a value gives 0 - 1 = -1, a
  // value against NULL gives 1, and two NULLs give 0, so they are equal and the next field or the
  // RecordID decides.
  if (!a || !b)
    return int(a.has_value()) - int(b.has_value());
  // Needs nothing but operator< of the type, which lets the same code compare integers and
  // strings.
  return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

// Folds one character to one character, so the length is kept and a prefix of a name is still a
// prefix after folding. The prefix checks on the case-insensitive index need this.
std::string RangeUpper(const std::string& s) {
  std::string u = s;
  for (char& c : u)
    c = Win1252ToUpper(c);
  return u;
}

// Fixture with two views of the same data: the table behind the cursor and the vector of rows
// behind Expected. A test sets an index and a range on the cursor, then compares View, or the
// record a search returns, with what Expected filters and sorts in memory. Neither side uses the
// other's results, so a wrong key order or a wrong bound shows up as a difference in the lists. A
// test that adds records must add them to both sides.
class RangesTest : public qv7test::TCursorTableTest {
protected:
  // 2500 rows over few distinct values force long runs of duplicates: a region gets about 2500 *
  // 0.9 / 6 = 375 rows, and an amount about 2500 * 7/8 / 101, roughly 21.
  static constexpr int kRows = 2500;

  // The table is built once for the suite (under the sanitizers a build
  // takes seconds) and each test works on a copy of its files.
  static void SetUpTestSuite() {
    // Kept in static members because gtest builds a new fixture object for each test, while this
    // data must outlive them all until TearDownTestSuite.
    suiteFiles_ = std::make_unique<qv7test::TTempDir>();
    suiteRows_ = std::make_unique<std::vector<TRangeRow>>();
    // This database lives only as long as this function, which is why the finished files are
    // copied to suiteFiles_ before it returns.
    qv7test::TCursorDatabase built;
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "Code", dtInteger), FieldDef(2, "Region", dtString, 6), FieldDef(3, "Amount", dtInteger),
                   FieldDef(4, "Name", dtString, 12)};
    // The only unique index. The others are created with false as the third argument and accept
    // duplicates.
    defs.Primary(IndexDef("", {kRangesCode}));
    defs.Secondary(IndexDef("ByRegionAmount", {kRangesRegion, kRangesAmount}, false));
    // The list after the unique flag holds one descending flag per key field. {1, 0} in
    // ByRegionDesc makes Region descending and leaves Amount ascending.
    defs.Secondary(IndexDef("ByAmountDesc", {kRangesAmount}, false, {1}));
    defs.Secondary(IndexDef("ByNameCI", {kRangesName}, false, {}, true));
    defs.Secondary(IndexDef("ByRegionDesc", {kRangesRegion, kRangesAmount}, false, {1, 0}));
    defs.Secondary(IndexDef("ByAmountNameDesc", {kRangesAmount, kRangesName}, false, {0, 1}));
    TCreateTableOptions options;
    options.IndexPageSize = 1024;  // small pages: many leaves, deep trees
    auto maker = built.NewCursor("Sales");
    maker->Exclusive = true;
    // A failed assertion here returns from the function, so no rows are written to a table that
    // was not created.
    ASSERT_EQ(qv7test::EngineErrorOf([&] {
                maker->CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(),
                                   defs.IndexCount, defs.Indexes);
              }),
              0);
    auto filler = built.NewCursor("Sales");
    filler->Exclusive = true;
    filler->OpenCursor();

    // A fixed seed gives the same rows on each run, and mt19937 produces the same sequence
    // everywhere. The order of the random() calls below is part of the data: adding or moving one
    // changes the rows after it.
    std::mt19937 random(20240611);
    std::vector<std::int32_t> codes(kRows);
    // Codes are 3, 10, 17 and so on up to 2499 * 7 + 3 = 17496. The gaps of 7 leave unused codes
    // for the tests, such as 1 and 2 for new records or 4 to 9 for a range with nothing in it.
    for (int i = 0; i < kRows; ++i)
      codes[std::size_t(i)] = i * 7 + 3;
    // Shuffled so that the insertion order differs from the primary order. Otherwise RecordID and
    // Code would rise together, and a walk by the wrong one of the two would go unnoticed.
    std::shuffle(codes.begin(), codes.end(), random);
    for (int i = 0; i < kRows; ++i) {
      TRangeRow row;
      row.Code = codes[std::size_t(i)];
      // About one row in ten keeps a NULL Region and one in eight a NULL Amount, independently of
      // each other, so some rows have both.
      if (random() % 10 != 0)
        row.Region = kRegions[random() % 6];
      // The remainder 0 to 100 is converted to a signed type before 50 is taken off, giving -50 to
      // 50. Tests use amounts such as 77, 88 or 1000 when they need a value no row has.
      if (random() % 8 != 0)
        row.Amount = std::int32_t(random() % 101) - 50;
      // Three letters from a to d in either case. That is 8 * 8 * 8 = 512 names by bytes but only
      // 4 * 4 * 4 = 64 when case is ignored, so the case-insensitive index has many duplicates
      // spelled differently.
      for (int c = 0; c < 3; ++c) {
        const char base = random() % 2 ? 'a' : 'A';
        row.Name.push_back(static_cast<char>(base + random() % 4));
      }
      // Must match the order of the AppendRecord calls, since it stands for the slot the record
      // gets in the new table.
      row.RecordID = i + 1;
      std::vector<std::uint8_t> record = RecordOn(*filler, row);
      filler->AppendRecord(record.data());
      suiteRows_->push_back(row);
    }
    // Closed before the copy, so that the files are taken after the cursor has finished with them.
    filler->CloseCursor(false);
    CopySalesFiles(built.Path(), suiteFiles_->Path().string());
  }

  // Runs after the last test of the suite. Resetting the pointers here releases the rows and the
  // folder before static destruction.
  static void TearDownTestSuite() {
    suiteRows_.reset();
    suiteFiles_.reset();
  }

  // The table's files (Sales.*) from one folder to another.
  static void CopySalesFiles(const std::string& from, const std::string& to) {
    // stem() is the file name without its last extension, so all files named Sales are taken
    // whatever their extension, and anything else in the folder is left alone.
    for (const auto& entry : std::filesystem::directory_iterator(from))
      if (entry.path().stem() == "Sales")
        std::filesystem::copy_file(entry.path(), std::filesystem::path(to) / entry.path().filename());
  }

  // Gives each test its own files and its own copy of the rows, so a test that appends records
  // cannot affect the next one. The files must be in place before the cursor is opened on them.
  RangesTest() {
    CopySalesFiles(suiteFiles_->Path().string(), db.Path());
    rows = *suiteRows_;
    cursor = Cursor("Sales");
    cursor->OpenCursor();
  }

  // Static and given its cursor, because SetUpTestSuite needs it for the filling cursor before any
  // fixture object exists. InitRecord comes first, and the four fields are then set on the
  // prepared buffer.
  static std::vector<std::uint8_t> RecordOn(TDataCursor& on, const TRangeRow& row) {
    std::vector<std::uint8_t> record = on.NewRecordBuffer();
    on.InitRecord(record.data());
    on.SetFieldData(kRangesCode, record.data(), &row.Code);
    on.SetFieldData(kRangesRegion, record.data(), row.Region ? row.Region->c_str() : nullptr);
    // A null pointer stores NULL. For a value, &*row.Amount is the address of the integer inside
    // the optional.
    on.SetFieldData(kRangesAmount, record.data(), row.Amount ? &*row.Amount : nullptr);
    on.SetFieldData(kRangesName, record.data(), row.Name.c_str());
    return record;
  }

  std::vector<std::uint8_t> RecordOf(const TRangeRow& row) { return RecordOn(*cursor, row); }

  // Builds a record that serves only as a carrier of search or bound values. The fields that take
  // part are chosen later by the active index and the field count of the call, so values in the
  // other fields do no harm.
  std::vector<std::uint8_t> Values(std::optional<std::string> region, std::optional<std::int32_t> amount,
                                   const std::string& name = "", std::int32_t code = 0) {
    TRangeRow row;
    row.Code = code;
    row.Region = std::move(region);
    row.Amount = amount;
    row.Name = name;
    return RecordOf(row);
  }

  std::int32_t CodeOf(const std::vector<std::uint8_t>& record) {
    std::int32_t code = 0;
    cursor->GetFieldData(kRangesCode, record.data(), &code);
    return code;
  }

  // The code has to belong to a row in rows: the result of find_if is dereferenced without a
  // check. A linear scan is enough for the few lookups in a test.
  const TRangeRow& RowWithCode(std::int32_t code) {
    return *std::find_if(rows.begin(), rows.end(), [code](const TRangeRow& r) { return r.Code == code; });
  }

  // The brute-force order of an index: its fields, then RecordID.
  int CompareInIndex(std::uint8_t index, const TRangeRow& a, const TRangeRow& b) {
    int c = 0;
    switch (index) {
      case kPrimary:
        // Returns at once because codes are unique and the tie-break below can never be needed.
        return a.Code < b.Code ? -1 : (a.Code > b.Code ? 1 : 0);
      case kByRegionAmount:
        c = CompareNullable(a.Region, b.Region);
        if (c == 0)
          c = CompareNullable(a.Amount, b.Amount);
        break;
      case kByAmountDesc:
        c = -CompareNullable(a.Amount, b.Amount);
        break;
      case kByNameCI:
        // Both names are folded first, so "aBc" and "AbC" are duplicates here and the RecordID
        // orders them.
        c = RangeUpper(a.Name).compare(RangeUpper(b.Name));
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        break;
      case kByRegionDesc:
        c = -CompareNullable(a.Region, b.Region);
        if (c == 0)
          c = CompareNullable(a.Amount, b.Amount);
        break;
      case kByAmountNameDesc:
        c = CompareNullable(a.Amount, b.Amount);
        if (c == 0)
          c = -CompareNullable(std::optional<std::string>(a.Name), std::optional<std::string>(b.Name));
        break;
    }
    if (c == 0)
      c = a.RecordID < b.RecordID ? -1 : (a.RecordID > b.RecordID ? 1 : 0);
    return c;
  }

  // The rows passing Keep, in the order of Index.
  std::vector<std::int32_t> Expected(std::uint8_t index, const std::function<bool(const TRangeRow&)>& keep) {
    std::vector<TRangeRow> kept;
    for (const TRangeRow& row : rows)
      if (keep(row))
        kept.push_back(row);
    std::sort(kept.begin(), kept.end(), [&](const TRangeRow& a, const TRangeRow& b) { return CompareInIndex(index, a, b) < 0; });
    std::vector<std::int32_t> codes;
    for (const TRangeRow& row : kept)
      codes.push_back(row.Code);
    return codes;
  }

  // The codes of the view, walking forward from the start and backward
  // from the end (the two walks must agree).
  std::vector<std::int32_t> View() {
    std::vector<std::int32_t> forward, backward;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    // A result other than 0 ends the walk, whatever the reason. An early stop shows up in the
    // comparison with the backward walk and with the record count.
    while (cursor->GetNextRecord(record.data()) == 0)
      forward.push_back(CodeOf(record));
    cursor->SetToEnd();
    while (cursor->GetPriorRecord(record.data()) == 0)
      backward.push_back(CodeOf(record));
    // The backward walk yields the last record first and is turned round, so both lists read in
    // index order.
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    // Checks the count the cursor reports for the range against the records really reached, so
    // each test that calls View covers the counting too.
    EXPECT_EQ(cursor->GetRecordCount(), std::int32_t(forward.size()));
    return forward;
  }

  // Reads the record the cursor stands on. Tests compare it with the buffer a search filled,
  // because a search could return the right record and still leave the cursor elsewhere.
  std::int32_t CurrentCode() {
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    EXPECT_EQ(cursor->GetCurRecord(record.data()), 0);
    return CodeOf(record);
  }

  std::unique_ptr<TDataCursor> cursor;
  // The expected content of this test's table. Append to it whenever a record is appended through
  // the cursor.
  std::vector<TRangeRow> rows;
  static std::unique_ptr<qv7test::TTempDir> suiteFiles_;
  static std::unique_ptr<std::vector<TRangeRow>> suiteRows_;
};

std::unique_ptr<qv7test::TTempDir> RangesTest::suiteFiles_;
std::unique_ptr<std::vector<TRangeRow>> RangesTest::suiteRows_;

// --- Ranges --------------------------------------------------------------------------

TEST_F(RangesTest, EveryIndexWalksInTheBruteForceOrder) {
  // Full walks of all six indexes without a range. If this fails, look here first: the range and
  // search tests take the same order for granted.
  for (std::uint8_t index : {kPrimary, kByRegionAmount, kByAmountDesc, kByNameCI, kByRegionDesc, kByAmountNameDesc}) {
    SCOPED_TRACE(int(index));
    cursor->SetIndexNumber(index);
    EXPECT_EQ(View(), Expected(index, [](const TRangeRow&) { return true; }));
  }
}

TEST_F(RangesTest, RangesOnLeadingFieldsHoldEveryDuplicateAndNothingElse) {
  std::mt19937 random(7);
  cursor->SetIndexNumber(kByRegionAmount);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::optional<std::string> region =
        round % 7 == 0 ? std::nullopt : std::optional<std::string>(kRegions[random() % 6]);
    // Low runs from -55 to 55 and high lies up to 29 above it, so bounds fall outside the stored
    // -50 to 50 on both sides. A low of 51 or more gives a range with no rows.
    std::int32_t low = std::int32_t(random() % 111) - 55;
    std::int32_t high = low + std::int32_t(random() % 30);
    // One leading field: every Amount and RecordID of the region.
    std::vector<std::uint8_t> start = Values(region, low), end = Values(region, high);
    // The number after each bound says how many leading fields count. With 1 the amounts in the
    // two records are ignored; with 0, used below, all fields of the index take part.
    cursor->SetRange(false, start.data(), 1, end.data(), 1);
    // Comparing optionals treats two empty ones as equal, so the rounds with a NULL region select
    // exactly the rows whose Region is NULL.
    EXPECT_EQ(View(), Expected(kByRegionAmount, [&](const TRangeRow& r) { return r.Region == region; }));
    // Both fields: the region's amounts from Low to High.
    cursor->SetRange(false, start.data(), 0, end.data(), 0);
    EXPECT_EQ(View(), Expected(kByRegionAmount, [&](const TRangeRow& r) {
                return r.Region == region && r.Amount && *r.Amount >= low && *r.Amount <= high;
              }));
  }
  // After the reset the whole table must be visible again, which shows that the last range left
  // nothing behind in the count or in the walk.
  cursor->ResetRange();
  EXPECT_EQ(cursor->GetRecordCount(), kRows);
  EXPECT_EQ(View().size(), std::size_t(kRows));
}

TEST_F(RangesTest, NullBoundsSelectTheNullKeys) {
  cursor->SetIndexNumber(kByRegionAmount);
  std::vector<std::uint8_t> nulls = Values(std::nullopt, std::nullopt);
  cursor->SetRange(false, nulls.data(), 0, nulls.data(), 0);
  EXPECT_EQ(View(), Expected(kByRegionAmount, [](const TRangeRow& r) { return !r.Region && !r.Amount; }));
  // A missing start is the lowest key, a missing end the highest.
  std::vector<std::uint8_t> east = Values(std::string("EAST"), std::nullopt);
  cursor->SetRange(false, nullptr, 0, east.data(), 1);
  // Rows with a NULL Region belong to this range, because NULL sorts before any value and the
  // start is open. The opposite range below has to leave them out.
  EXPECT_EQ(View(), Expected(kByRegionAmount, [](const TRangeRow& r) { return !r.Region || *r.Region <= "EAST"; }));
  cursor->SetRange(false, east.data(), 1, nullptr, 0);
  EXPECT_EQ(View(), Expected(kByRegionAmount, [](const TRangeRow& r) { return r.Region && *r.Region >= "EAST"; }));
}

TEST_F(RangesTest, DescendingFieldsRangeFromTheHigherValue) {
  cursor->SetIndexNumber(kByAmountDesc);
  std::vector<std::uint8_t> high = Values(std::nullopt, 30), low = Values(std::nullopt, 10);
  // In a descending index the start is the larger value: the walk goes 30, 29, down to 10. NULL
  // amounts sort after the smallest number and stay outside.
  cursor->SetRange(false, high.data(), 0, low.data(), 0);
  EXPECT_EQ(View(),
            Expected(kByAmountDesc, [](const TRangeRow& r) { return r.Amount && *r.Amount >= 10 && *r.Amount <= 30; }));

  // A partial range on a descending String field fills it from the highest
  // character, so the range starts before the first record of the region.
  cursor->SetIndexNumber(kByRegionDesc);
  for (const char* region : {"WEST", "EAST", "Mid", "east"}) {
    SCOPED_TRACE(region);
    // No row has the amount 99. With a field count of 1 it must not matter; if it did, the view
    // would be empty.
    std::vector<std::uint8_t> bound = Values(std::string(region), 99);
    cursor->SetRange(false, bound.data(), 1, bound.data(), 1);
    EXPECT_EQ(View(), Expected(kByRegionDesc, [&](const TRangeRow& r) { return r.Region == std::string(region); }));
  }
  // A descending String after the leading field: filled from its highest
  // character the start comes before every name of the amount.
  cursor->SetIndexNumber(kByAmountNameDesc);
  // The three pairs cover a span across zero, a single amount, and the lower edge of the data,
  // where no smaller amount exists.
  for (auto [low, high] : {std::pair{-5, 5}, std::pair{20, 20}, std::pair{-50, -48}}) {
    SCOPED_TRACE(low);
    std::vector<std::uint8_t> from = Values(std::nullopt, low, "zzz"), to = Values(std::nullopt, high, "");
    cursor->SetRange(false, from.data(), 1, to.data(), 1);
    EXPECT_EQ(View(), Expected(kByAmountNameDesc,
                               [&](const TRangeRow& r) { return r.Amount && *r.Amount >= low && *r.Amount <= high; }));
  }
  // A partial search in the descending String lands on the first name
  // with the prefix in descending order.
  cursor->ResetRange();
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  for (const char* prefix : {"b", "D", "a"}) {
    std::vector<std::uint8_t> values = Values(std::nullopt, 0, prefix);
    const auto hits =
        Expected(kByAmountNameDesc, [&](const TRangeRow& r) { return r.Amount == 0 && r.Name.rfind(prefix, 0) == 0; });
    // Field count 1 means the whole Amount, and the partial length 1 then covers the first
    // character of the next field, Name. For "b" the hits are names of amount 0 that begin with a
    // small b; this index respects case.
    EXPECT_EQ(cursor->Find(false, values.data(), result.data(), 1, false, 1), !hits.empty()) << prefix;
    if (!hits.empty()) {
      EXPECT_EQ(CodeOf(result), hits.front()) << prefix;
    }
  }
  cursor->SetIndexNumber(kByRegionDesc);
  // From "WEST" down to "NORTH": the regions between, in descending order.
  std::vector<std::uint8_t> west = Values(std::string("WEST"), 0), north = Values(std::string("NORTH"), 0);
  cursor->SetRange(false, west.data(), 1, north.data(), 1);
  // By bytes this holds WEST, SOUTH and NORTH. "Mid" sorts below "NORTH" and "east" above "WEST",
  // so both stay out although they look as if they might belong.
  EXPECT_EQ(View(), Expected(kByRegionDesc,
                             [](const TRangeRow& r) { return r.Region && *r.Region >= "NORTH" && *r.Region <= "WEST"; }));
}

TEST_F(RangesTest, AnEmptyRangeIsAnEmptyView) {
  cursor->SetIndexNumber(kByAmountDesc);
  std::vector<std::uint8_t> low = Values(std::nullopt, 10), high = Values(std::nullopt, 30);
  // The bounds are given in the wrong order for a descending index. The result is an empty view,
  // not an error and not a swapped range.
  cursor->SetRange(false, low.data(), 0, high.data(), 0);  // 10 sorts after 30 here
  EXPECT_EQ(cursor->RangeFirst(), 0);
  EXPECT_EQ(cursor->RangeLast(), 0);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  cursor->SetToBegin();
  // An empty view is at its start and its end at the same time, and reading from it reports the
  // end of file.
  EXPECT_TRUE(cursor->Bof());
  EXPECT_TRUE(cursor->Eof());
  std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
  EXPECT_EQ(cursor->GetNextRecord(record.data()), KESTRO_EOF);

  // A range between two neighbouring keys holds nothing either.
  cursor->SetIndexNumber(kPrimary);
  // Neither bound exists as a key. Both 4 and 9 fall in the gap between codes 3 and 10, so start
  // and end meet at the same place in the index.
  std::vector<std::uint8_t> a = Values(std::nullopt, std::nullopt, "", 4),
                            b = Values(std::nullopt, std::nullopt, "", 9);
  cursor->SetRange(false, a.data(), 0, b.data(), 0);  // codes are 3, 10, 17, ...
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_TRUE(View().empty());
  // Changing the index drops the range.
  cursor->SetIndexNumber(kByNameCI);
  EXPECT_FALSE(cursor->RangeApplied());
  EXPECT_EQ(cursor->GetRecordCount(), kRows);
}

TEST_F(RangesTest, MarkRangeRecordsSetsTheBitsOfTheEntriesUpToTheEnd) {
  cursor->SetIndexNumber(kByRegionAmount);
  std::vector<std::uint8_t> start = Values(std::string("NORTH"), -10), end = Values(std::string("WEST"), 5);
  std::uint8_t startKey[kKeyBufferSize] = {}, endKey[kKeyBufferSize] = {};
  cursor->BuildKeyFromRecord(start.data(), startKey);
  cursor->BuildKeyFromRecord(end.data(), endKey);
  // Everything behind the two key fields is filled with its lowest value in the start key and its
  // highest in the end key. This way the keys enclose all duplicates of the first and the last
  // pair of values.
  cursor->FillKeyLow(startKey, cursor->PartialKeyLength(2, 0));
  cursor->FillKeyHigh(endKey, cursor->PartialKeyLength(2, 0));
  TIndexPosition position;
  // Asserted, since MarkRangeRecords begins at this position and there would be nothing to begin
  // from otherwise.
  ASSERT_TRUE(cursor->Tree()->FindKey(startKey, cursor->GetKeyLength(), true, position));
  TRecordsBitmap bitmap;
  // The bitmap is indexed by record slot, so it is sized by the slot count before any bit is set.
  bitmap.SetRecordCount(static_cast<std::uint32_t>(cursor->GetRecordSlotCount()));
  cursor->MarkRangeRecords(bitmap, position, endKey);
  std::set<std::int32_t> marked;
  for (const TRangeRow& row : rows)
    if (bitmap.IsSet(row.RecordID))  // slots were taken in insertion order
      marked.insert(row.Code);
  const auto wanted = Expected(kByRegionAmount, [](const TRangeRow& r) {
    // The bounds apply to the pair as a whole, not to each field: NORTH from -10 up, all of SOUTH
    // including NULL amounts, and WEST from its NULL amounts up to 5. Testing the two fields
    // separately would wrongly drop a SOUTH row with 40.
    const TRangeRow lo{0, std::string("NORTH"), -10, "", 0}, hi{0, std::string("WEST"), 5, "", 0};
    auto cmp = [](const TRangeRow& a, const TRangeRow& b) {
      const int c = CompareNullable(a.Region, b.Region);
      return c != 0 ? c : CompareNullable(a.Amount, b.Amount);
    };
    return cmp(r, lo) >= 0 && cmp(r, hi) <= 0;
  });
  EXPECT_EQ(marked, std::set<std::int32_t>(wanted.begin(), wanted.end()));
  // Two empty sets would also be equal, so this makes sure the comparison above had something to
  // compare.
  EXPECT_FALSE(wanted.empty());
}

TEST_F(RangesTest, RecordsAddedUnderARangeJoinOrStayOutOfTheView) {
  cursor->SetIndexNumber(kByRegionAmount);
  std::vector<std::uint8_t> west = Values(std::string("WEST"), 0);
  cursor->SetRange(false, west.data(), 1, west.data(), 1);
  TRangeRow row;
  // Codes 1 and 2 are free, as the table starts at 3. The primary index is unique and would not
  // take a code already in use.
  row.Code = 1;
  row.Region = "WEST";
  row.Amount = 3;
  row.Name = "new";
  // The table had kRows records and none were deleted, so the new ones follow with kRows + 1 and
  // kRows + 2. The second has to be appended second.
  row.RecordID = kRows + 1;
  std::vector<std::uint8_t> record = RecordOf(row);
  cursor->AppendRecord(record.data());
  rows.push_back(row);
  // One inside the range, one before it: the bounds move with both.
  TRangeRow other = row;
  other.Code = 2;
  // "AAA" sorts after the NULL regions and before "EAST", so its entry goes in ahead of the range
  // and pushes each WEST entry one place further.
  other.Region = "AAA";
  other.RecordID = kRows + 2;
  record = RecordOf(other);
  cursor->AppendRecord(record.data());
  rows.push_back(other);
  EXPECT_EQ(View(), Expected(kByRegionAmount, [](const TRangeRow& r) { return r.Region == std::string("WEST"); }));
}

// --- Find ------------------------------------------------------------------------------

TEST_F(RangesTest, FindExactAndNearestAgreeWithTheScan) {
  std::mt19937 random(11);
  cursor->SetIndexNumber(kByRegionAmount);
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    const std::optional<std::string> region =
        round % 9 == 0 ? std::nullopt : std::optional<std::string>(kRegions[random() % 6]);
    // Amounts run from -60 to 60, ten beyond the stored values on either side, so some rounds look
    // for something that is not there. Every fifth round searches for NULL as a value.
    const std::optional<std::int32_t> amount =
        round % 5 == 0 ? std::nullopt : std::optional<std::int32_t>(std::int32_t(random() % 121) - 60);
    std::vector<std::uint8_t> values = Values(region, amount);
    const int fieldCount = round % 2 ? 1 : 0;
    // Mirrors the field count: with 1 only Region has to match, with 0 both fields do.
    auto matches = [&](const TRangeRow& r) { return r.Region == region && (fieldCount == 1 || r.Amount == amount); };
    const std::vector<std::int32_t> hits = Expected(kByRegionAmount, matches);

    const bool found = cursor->Find(false, values.data(), result.data(), 0, false, fieldCount);
    EXPECT_EQ(found, !hits.empty());
    if (found) {
      EXPECT_EQ(CodeOf(result), hits.front());  // the first duplicate
      EXPECT_EQ(CurrentCode(), hits.front());
    }
    // Nearest: the first row at or after the values in index order.
    const bool nearFound = cursor->Find(false, values.data(), result.data(), 0, true, fieldCount);
    // A nearest search reports true only when the values themselves are present. On false it has
    // still returned a record and moved the cursor, as the checks below show.
    EXPECT_EQ(nearFound, !hits.empty());
    const TRangeRow probe{0, region, fieldCount == 1 ? std::optional<std::int32_t>() : amount, "", 0};
    const std::vector<std::int32_t> after = Expected(kByRegionAmount, [&](const TRangeRow& r) {
      const int c = CompareNullable(r.Region, probe.Region);
      // A larger region qualifies with any amount. Within the same region the amount decides,
      // unless only one field takes part.
      return c > 0 || (c == 0 && (fieldCount == 1 || CompareNullable(r.Amount, probe.Amount) >= 0));
    });
    // Happens when the values sort after the whole index, for example region "east", the highest
    // by bytes, with amount 60. The search then falls back to the last record.
    if (after.empty()) {
      const auto all = Expected(kByRegionAmount, [](const TRangeRow&) { return true; });
      EXPECT_EQ(CodeOf(result), all.back());  // the last record, EOF cleared
      EXPECT_FALSE(cursor->Eof());
    } else {
      EXPECT_EQ(CodeOf(result), after.front());
    }
  }
}

TEST_F(RangesTest, FindWithAPartialStringAndOnTheDescendingIndex) {
  cursor->SetIndexNumber(kByNameCI);
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  // The prefixes mix both cases, a length of one and two, and "zz", which no name can begin with
  // since names use only a to d.
  for (const char* prefix : {"ab", "BA", "dd", "ad", "zz", "A"}) {
    SCOPED_TRACE(prefix);
    std::vector<std::uint8_t> values = Values(std::nullopt, std::nullopt, prefix);
    const std::uint16_t p = static_cast<std::uint16_t>(std::strlen(prefix));
    const auto hits = Expected(kByNameCI, [&](const TRangeRow& r) { return RangeUpper(r.Name).rfind(RangeUpper(prefix), 0) == 0; });
    // The index has a single field, so the field count is 0 and the partial length alone limits
    // the comparison to the first p characters.
    EXPECT_EQ(cursor->Find(false, values.data(), result.data(), p, false, 0), !hits.empty());
    if (!hits.empty()) {
      EXPECT_EQ(CodeOf(result), hits.front());
    }
  }
  cursor->SetIndexNumber(kByAmountDesc);
  // 50 and -50 are the ends of the stored amounts, 77 and -77 lie beyond them. In descending order
  // 77 sorts before the first entry and -77 after the last number.
  for (std::int32_t amount : {50, 0, -50, 77, -77}) {
    SCOPED_TRACE(amount);
    std::vector<std::uint8_t> values = Values(std::nullopt, amount);
    const auto hits = Expected(kByAmountDesc, [&](const TRangeRow& r) { return r.Amount == amount; });
    EXPECT_EQ(cursor->Find(false, values.data(), result.data(), 0, false, 0), !hits.empty());
    if (!hits.empty()) {
      EXPECT_EQ(CodeOf(result), hits.front());
    }
    // Nearest in a descending order: the first amount at or below.
    cursor->Find(false, values.data(), result.data(), 0, true, 0);
    // NULL amounts count as lying below every number. For -77 no stored amount qualifies, so the
    // nearest record is the first row with a NULL amount.
    const auto below = Expected(kByAmountDesc, [&](const TRangeRow& r) { return !r.Amount || *r.Amount <= amount; });
    if (!below.empty()) {
      EXPECT_EQ(CodeOf(result), below.front());
    }
  }
}

TEST_F(RangesTest, FindStaysInsideTheRange) {
  cursor->SetIndexNumber(kByRegionAmount);
  std::vector<std::uint8_t> west = Values(std::string("WEST"), 0);
  cursor->SetRange(false, west.data(), 1, west.data(), 1);
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  std::vector<std::uint8_t> east = Values(std::string("EAST"), 0);
  // EAST rows exist in the table, but the range on WEST hides them, so an exact search must fail
  // instead of leaving the range.
  EXPECT_FALSE(cursor->Find(false, east.data(), result.data(), 0, false, 1));
  std::vector<std::uint8_t> westHigh = Values(std::string("WEST"), 20);
  const auto hits =
      Expected(kByRegionAmount, [](const TRangeRow& r) { return r.Region == std::string("WEST") && r.Amount >= 20; });
  cursor->Find(false, westHigh.data(), result.data(), 0, true, 0);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(CodeOf(result), hits.front());
  EXPECT_EQ(RowWithCode(CodeOf(result)).Region, std::string("WEST"));
}

TEST_F(RangesTest, FindExactKeyAndFindNearestKey) {
  cursor->SetIndexNumber(kByRegionAmount);
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  for (const TRangeRow& row : {rows[0], rows[17], rows[999]}) {
    std::vector<std::uint8_t> values = Values(row.Region, row.Amount);
    // Asserted because the values come from an existing row and a match is certain. Region and
    // Amount are compared instead of the code: the pair may have duplicates, and the hit need not
    // be the same row.
    ASSERT_TRUE(cursor->FindExactKey(values.data(), result.data()));
    const TRangeRow& hit = RowWithCode(CodeOf(result));
    EXPECT_EQ(hit.Region, row.Region);
    EXPECT_EQ(hit.Amount, row.Amount);
  }
  std::vector<std::uint8_t> missing = Values(std::string("EAST"), 88);
  EXPECT_FALSE(cursor->FindExactKey(missing.data(), result.data()));

  std::vector<std::uint8_t> mid = Values(std::string("Mid"), 1000);
  // With one field the amount 1000 is ignored and any Mid row is a match. With both fields, as in
  // the second call, the pair does not exist and the result is false.
  EXPECT_TRUE(cursor->FindNearestKey(mid.data(), 1));
  EXPECT_EQ(RowWithCode(CurrentCode()).Region, std::string("Mid"));
  EXPECT_FALSE(cursor->FindNearestKey(mid.data(), 0));  // no Mid row has 1000
  std::vector<std::uint8_t> past = Values(std::string("zzz"), 0);
  EXPECT_FALSE(cursor->FindNearestKey(past.data(), 1));
  const auto all = Expected(kByRegionAmount, [](const TRangeRow&) { return true; });
  // "zzz" sorts after all regions, so a failed nearest search leaves the cursor on the last record
  // of the index.
  EXPECT_EQ(CurrentCode(), all.back());
}

// --- Locate --------------------------------------------------------------------------------

TEST_F(RangesTest, LocateThroughAnotherIndexStandsOnTheRecordInTheActiveOrder) {
  // The primary index cannot serve a search by Region, so Locate has to find the record through
  // another index and then place the cursor on it in the order of Code.
  cursor->SetIndexNumber(kPrimary);
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  const std::int16_t fields[] = {kRangesRegion, kRangesAmount};
  std::mt19937 random(3);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::optional<std::string> region =
        round % 6 == 0 ? std::nullopt : std::optional<std::string>(kRegions[random() % 6]);
    const std::int32_t amount = std::int32_t(random() % 121) - 60;
    std::vector<std::uint8_t> values = Values(region, amount);
    const int count = round % 2 + 1;
    // The hits are ordered by ByRegionAmount, not by the active index, because the first match is
    // the first one in the index that serves the search. ByRegionDesc would give the same answer:
    // within one region both indexes order by Amount and RecordID.
    const auto hits = Expected(kByRegionAmount,
                               [&](const TRangeRow& r) { return r.Region == region && (count == 1 || r.Amount == amount); });
    const bool found = cursor->Locate(count, fields, result.data(), 0, false, values.data());
    EXPECT_EQ(found, !hits.empty());
    if (!found)
      continue;
    EXPECT_EQ(CodeOf(result), hits.front());
    EXPECT_EQ(CurrentCode(), hits.front());
    // The next record is the next code in the primary order.
    std::vector<std::uint8_t> next = cursor->NewRecordBuffer();
    // Reading on shows which order the cursor is in. From code 10 the next record must have code
    // 17; if the cursor had stayed in the index used for the search, it would be another row of
    // the same region.
    const auto byCode = Expected(kPrimary, [](const TRangeRow&) { return true; });
    const auto at = std::find(byCode.begin(), byCode.end(), hits.front());
    // The row with the highest code, 17496, has no successor, so the step is skipped for it.
    if (at + 1 != byCode.end()) {
      ASSERT_EQ(cursor->GetNextRecord(next.data()), 0);
      EXPECT_EQ(CodeOf(next), *(at + 1));
    }
  }
}

TEST_F(RangesTest, LocateWithAPartialCaseInsensitiveName) {
  cursor->SetIndexNumber(kByRegionAmount);
  const std::int16_t fields[] = {kRangesName};
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  for (const char* prefix : {"aB", "cc", "Da", "xy"}) {
    SCOPED_TRACE(prefix);
    std::vector<std::uint8_t> values = Values(std::nullopt, std::nullopt, prefix);
    const auto hits = Expected(kByNameCI, [&](const TRangeRow& r) { return RangeUpper(r.Name).rfind(RangeUpper(prefix), 0) == 0; });
    // Two characters, case ignored: this fits ByNameCI, so the first hit is taken in that index's
    // order although ByRegionAmount is active.
    const bool found = cursor->Locate(1, fields, result.data(), 2, true, values.data());
    EXPECT_EQ(found, !hits.empty());
    if (found) {
      EXPECT_EQ(CodeOf(result), hits.front());
      EXPECT_EQ(CurrentCode(), hits.front());
    }
  }
  // Case-sensitive: no index fits the name, so a scan finds the first match
  // in the cursor's own order.
  std::vector<std::uint8_t> values = Values(std::nullopt, std::nullopt, "ab");
  // The same field and length now respect case, so "AB" and "aB" no longer match and the expected
  // order is that of the active index.
  const auto hits = Expected(kByRegionAmount, [](const TRangeRow& r) { return r.Name.rfind("ab", 0) == 0; });
  ASSERT_FALSE(hits.empty());
  EXPECT_TRUE(cursor->Locate(1, fields, result.data(), 2, false, values.data()));
  EXPECT_EQ(CodeOf(result), hits.front());
  EXPECT_EQ(CurrentCode(), hits.front());
}

TEST_F(RangesTest, LocateOnTheActiveIndexUnderARange) {
  cursor->SetIndexNumber(kByRegionAmount);
  std::vector<std::uint8_t> south = Values(std::string("SOUTH"), 0);
  cursor->SetRange(false, south.data(), 1, south.data(), 1);
  const std::int16_t fields[] = {kRangesRegion};
  std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
  EXPECT_TRUE(cursor->Locate(1, fields, result.data(), 0, false, south.data()));
  EXPECT_EQ(RowWithCode(CodeOf(result)).Region, std::string("SOUTH"));
  std::vector<std::uint8_t> east = Values(std::string("EAST"), 0);
  EXPECT_FALSE(cursor->Locate(1, fields, result.data(), 0, false, east.data()));
  // Another index cannot serve while a range is applied: the scan finds no
  // NULL name and the cursor stays where it stood.
  const std::int16_t name[] = {kRangesName};
  // Taken after the failed search for EAST, so it records the position that search left. The next
  // failed search must not change it.
  const std::int32_t before = CurrentCode();
  EXPECT_FALSE(cursor->Locate(1, name, result.data(), 0, true, east.data()));
  EXPECT_EQ(CurrentCode(), before);
}

// --- Index fit and key boundaries -------------------------------------------------------------

TEST_F(RangesTest, IndexFitAndIndexNames) {
  // Builds a definition with only the properties the fit test compares. FieldCount is set by hand
  // from the list, so that the two agree.
  auto wanted = [](std::initializer_list<std::int16_t> fields, bool caseInsensitive = false) {
    TIndexDefinition d = IndexDef("", fields, true, {}, caseInsensitive);
    d.FieldCount = static_cast<std::uint8_t>(fields.size());
    return d;
  };
  TIndexDefinition abc = wanted({kRangesRegion, kRangesAmount, kRangesName});
  // The third argument asks for the descending flags to be compared, the fourth allows the wanted
  // fields to be only the first ones of the index. Region, Amount fits Region, Amount, Name only
  // while the fourth is true, and never in another order.
  EXPECT_TRUE(cursor->IndexMatchesFields(wanted({kRangesRegion, kRangesAmount}), abc, false, true));
  EXPECT_FALSE(cursor->IndexMatchesFields(wanted({kRangesAmount, kRangesRegion}), abc, false, true));
  EXPECT_FALSE(cursor->IndexMatchesFields(wanted({kRangesRegion, kRangesAmount}), abc, false, false));
  EXPECT_TRUE(cursor->IndexMatchesFields(wanted({kRangesRegion, kRangesAmount, kRangesName}), abc, false, false));
  // Case sensitivity matters only with a String field among the wanted ones.
  EXPECT_FALSE(cursor->IndexMatchesFields(wanted({kRangesRegion}, true), abc, false, true));
  TIndexDefinition amountOnly = wanted({kRangesAmount});
  // Amount is an Integer, so the wanted case-insensitivity has no effect and the index still fits.
  EXPECT_TRUE(cursor->IndexMatchesFields(wanted({kRangesAmount}, true), amountOnly, false, false));
  TIndexDefinition descending = amountOnly;
  descending.DescendingFields[0] = 1;
  EXPECT_TRUE(cursor->IndexMatchesFields(amountOnly, descending, false, false));
  // The wanted field is ascending and the index descending. That matters only when the flags are
  // compared; a search for equal values works in either direction.
  EXPECT_FALSE(cursor->IndexMatchesFields(amountOnly, descending, true, false));

  // Starts at a number no index has, so a call that returned true without setting it would fail
  // the check.
  std::uint8_t index = 99;
  const std::int16_t amount[] = {kRangesAmount};
  EXPECT_TRUE(cursor->FindIndexForFields(1, amount, false, false, index));
  // ByAmountNameDesc also begins with Amount, but the index with the lower number is taken. The
  // same goes for Region below, where index 1 comes before index 4.
  EXPECT_EQ(index, kByAmountDesc);
  // Compared with descending flags only the ascending Amount index fits.
  EXPECT_TRUE(cursor->FindIndexForFields(1, amount, true, false, index));
  EXPECT_EQ(index, kByAmountNameDesc);
  const std::int16_t region[] = {kRangesRegion};
  EXPECT_TRUE(cursor->FindIndexForFields(1, region, false, false, index));
  EXPECT_EQ(index, kByRegionAmount);
  const std::int16_t name[] = {kRangesName};
  // ByNameCI ignores case and so cannot serve a case-sensitive search, and in ByAmountNameDesc the
  // Name is not the leading field.
  EXPECT_FALSE(cursor->FindIndexForFields(1, name, false, false, index));

  // Index names are matched without regard to case but as a whole: "ByRegion" is just the
  // beginning of two names and does not exist.
  EXPECT_TRUE(cursor->IndexExists("byregionamount"));
  EXPECT_TRUE(cursor->IndexExists(""));  // the primary index has no name
  EXPECT_FALSE(cursor->IndexExists("ByRegion"));
}

TEST_F(RangesTest, KeyBoundariesOrderAroundEveryKey) {
  for (std::uint8_t index : {kPrimary, kByRegionAmount, kByAmountDesc, kByNameCI, kByRegionDesc, kByAmountNameDesc}) {
    SCOPED_TRACE(int(index));
    cursor->SetIndexNumber(index);
    const std::uint16_t k = cursor->GetKeyLength();
    std::uint8_t lowest[kKeyBufferSize] = {}, highest[kKeyBufferSize] = {};
    cursor->LowestKey(lowest);
    cursor->HighestKey(highest);
    for (int i = 0; i < 200; ++i) {
      std::vector<std::uint8_t> record = RecordOf(rows[std::size_t(i)]);
      std::uint8_t key[kKeyBufferSize] = {};
      cursor->BuildKeyFromRecord(record.data(), key);
      // Strict comparisons: the lowest and highest key must lie outside all real keys, so that an
      // open range cannot miss an entry at either end.
      EXPECT_LT(cursor->CompareKeys(lowest, key, k), 0);
      EXPECT_GT(cursor->CompareKeys(highest, key, k), 0);
      // Filled from the end of the first field, the key brackets every key
      // with the same first field.
      const std::uint16_t cut = cursor->PartialKeyLength(1, 0);
      // Only the first k bytes are copied and only those are compared, so the rest of the buffers
      // may stay uninitialized.
      std::uint8_t low[kKeyBufferSize], high[kKeyBufferSize];
      std::memcpy(low, key, k);
      std::memcpy(high, key, k);
      cursor->FillKeyLow(low, cut);
      cursor->FillKeyHigh(high, cut);
      EXPECT_LE(cursor->CompareKeys(low, key, k), 0);
      EXPECT_GE(cursor->CompareKeys(high, key, k), 0);
      // The fill must leave the bytes before the cut alone. Had it changed them, the low key would
      // belong to another first field.
      EXPECT_EQ(cursor->CompareKeys(low, key, cut), 0);
      // Stepped at the last byte, the key moves above / below itself.
      std::uint8_t after[kKeyBufferSize], before[kKeyBufferSize];
      std::memcpy(after, key, k);
      std::memcpy(before, key, k);
      // The stepping follows index order, so in a descending field "above" may mean smaller bytes.
      // CompareKeys knows the direction, which is why memcmp is not used here.
      cursor->KeyAfter(after, key, static_cast<std::uint16_t>(k - 1), false);
      cursor->KeyBefore(before, key, static_cast<std::uint16_t>(k - 1), false);
      EXPECT_GT(cursor->CompareKeys(after, key, k), 0);
      EXPECT_LT(cursor->CompareKeys(before, key, k), 0);
    }
  }
}

TEST_F(RangesTest, IncrementAndDecrementCarryLikeNumbers) {
  cursor->SetIndexNumber(kPrimary);  // Code: an ascending Integer key
  // The values sit at byte limits: 255 to 256 carries into the next byte, 65535 into the one after
  // that, and -1 to 0 crosses the sign. 2147483646 is the largest one possible, as value + 1 must
  // still fit.
  for (std::int32_t value : {0, 1, 255, 256, -1, 65535, -65536, 2147483646}) {
    SCOPED_TRACE(value);
    // The first byte, 1, marks the field as not NULL, and the four bytes of the number follow. The
    // key is 5 bytes long and its last byte is at offset 4, hence the arguments 4 and 5.
    std::uint8_t key[kKeyBufferSize] = {1}, next[kKeyBufferSize] = {1}, prior[kKeyBufferSize] = {1};
    EncodeIntegerKey(value, key + 1);
    EncodeIntegerKey(value + 1, next + 1);
    EncodeIntegerKey(value - 1, prior + 1);
    std::uint8_t k[kKeyBufferSize];
    std::memcpy(k, key, 5);
    cursor->IncrementKeyAt(k, 4, 5);
    EXPECT_EQ(std::memcmp(k, next, 5), 0);
    std::memcpy(k, key, 5);
    cursor->DecrementKeyAt(k, 4, 5);
    EXPECT_EQ(std::memcmp(k, prior, 5), 0);
  }
  // Descending: the next value in index order is the smaller number.
  cursor->SetIndexNumber(kByAmountDesc);
  std::uint8_t key[kKeyBufferSize] = {1}, expected[kKeyBufferSize] = {1};
  EncodeIntegerKey(40, key + 1);
  EncodeIntegerKey(39, expected + 1);
  // The encoded bytes are the same as for an ascending field. Only the step is reversed, so
  // incrementing 40 must give exactly the bytes of 39.
  cursor->IncrementKeyAt(key, 4, 5);
  EXPECT_EQ(std::memcmp(key, expected, 5), 0);

  // String bytes step to the next character of the collation; the
  // highest one wraps to the lowest and carries.
  cursor->SetIndexNumber(kByNameCI);
  std::uint8_t name[kKeyBufferSize] = {1, 'A', 'B'};
  cursor->IncrementKeyAt(name, 2, 3);
  EXPECT_EQ(name[2], 'C');
  // Two steps back from C lead over B to A, which also shows that a decrement undoes the increment
  // before it.
  cursor->DecrementKeyAt(name, 2, 3);
  cursor->DecrementKeyAt(name, 2, 3);
  EXPECT_EQ(name[2], 'A');
  name[2] = 255;
  cursor->IncrementKeyAt(name, 2, 3);
  // Stepping past 255 resets that byte to 0 and carries into the character before it, so A becomes
  // B, as 19 becomes 20.
  EXPECT_EQ(name[1], 'B');
  EXPECT_EQ(name[2], 0);
  // In a descending String field the next key holds the prior character.
  cursor->SetIndexNumber(kByAmountNameDesc);
  // A key of two fields: the mark 1 and four bytes for Amount 5, then the mark 1 and one character
  // of Name. Offset 6 is in the descending Name, so the step there goes from Q to P while Amount
  // keeps its own direction.
  std::uint8_t both[kKeyBufferSize] = {1, 0x80, 0, 0, 5, 1, 'Q'};
  cursor->IncrementKeyAt(both, 6, 7);
  EXPECT_EQ(both[6], 'P');
  cursor->DecrementKeyAt(both, 6, 7);
  EXPECT_EQ(both[6], 'Q');
}

}  // namespace
}  // namespace kestro

namespace kestro {
namespace {

// --- A table locale ----------------------------------------------------------------------

// Names of letters with and without accents under the English (United
// States) collation, which ignores accents and respects case: ranges,
// partial searches and key steps follow the collation, not the bytes.
class LocaleRangesTest : public qv7test::TCursorTableTest {
protected:
  // Used both for the table and for the brute-force comparison. They have to be the same, or the
  // expected order would follow another collation.
  static constexpr std::uint32_t kLocale = 1033;

  void SetUp() override {
    // The skip also keeps the test body from running, so the cursor, still null at this point, is
    // not used.
    if (!IsValidLocale(kLocale))
      GTEST_SKIP() << "locale 1033 is not installed";
    TTableDefs defs;
    defs.Fields = {FieldDef(1, "Code", dtInteger), FieldDef(2, "Name", dtString, 8)};
    // There is no primary index in this table, yet the secondary ones are still numbered from 1:
    // ByName is 1 and ByNameDesc is 2.
    defs.Secondary(IndexDef("ByName", {2}, false));
    defs.Secondary(IndexDef("ByNameDesc", {2}, false, {1}));
    TCreateTableOptions options;
    options.LocaleId = std::int32_t(kLocale);
    options.IndexPageSize = 1024;
    ASSERT_EQ(Create("Names", defs, options), 0);
    cursor = Cursor("Names");
    cursor->OpenCursor();
    // A braced list has no terminating zero, so sizeof letters is exactly the number of letters,
    // 12. The accented ones are single bytes of the ANSI code page.
    const char letters[] = {'a', 'b', 'c', 'd', 'e', '\xE9', '\xE8', 'E', 'o', '\xF6', 'z', 'Z'};
    std::mt19937 random(99);
    for (std::int32_t code = 1; code <= 800; ++code) {
      std::string name;
      // The limit is drawn again before each character. The first always passes, so no name is
      // empty, and the fourth needs a draw of 3, so names have one to four characters and short
      // ones are more frequent.
      for (int c = 0; c < 1 + int(random() % 4); ++c)
        name.push_back(letters[random() % sizeof letters]);
      std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
      cursor->SetFieldData(1, record.data(), &code);
      cursor->SetFieldData(2, record.data(), name.c_str());
      cursor->AppendRecord(record.data());
      names.push_back(name);
    }
  }

  // Reduced to -1, 0 or 1. A result of 0 does not mean the same bytes: names that differ only in
  // accents compare as equal.
  int Compare(const std::string& a, const std::string& b) const {
    const int c = CompareLocaleText(kLocale, a, b, false);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }

  // Codes of the names passing Keep, in ascending or descending collation
  // order (duplicates by code, which is the insertion order).
  std::vector<std::int32_t> Expected(bool descending, const std::function<bool(const std::string&)>& keep) {
    std::vector<std::int32_t> codes;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (keep(names[i]))
        codes.push_back(std::int32_t(i + 1));
    std::stable_sort(codes.begin(), codes.end(), [&](std::int32_t a, std::int32_t b) {
      const int c = Compare(names[std::size_t(a - 1)], names[std::size_t(b - 1)]);
      return descending ? c > 0 : c < 0;
    });
    return codes;
  }

  std::vector<std::int32_t> View() {
    std::vector<std::int32_t> codes;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0) {
      std::int32_t code = 0;
      cursor->GetFieldData(1, record.data(), &code);
      codes.push_back(code);
    }
    return codes;
  }

  std::vector<std::uint8_t> Value(const char* name) {
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetFieldData(2, record.data(), name);
    return record;
  }

  std::unique_ptr<TDataCursor> cursor;
  std::vector<std::string> names;
};

TEST_F(LocaleRangesTest, RangesAndPrefixesFollowTheCollation) {
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending);
    cursor->SetIndexNumber(descending ? 2 : 1);
    EXPECT_EQ(View(), Expected(descending, [](const std::string&) { return true; }));
    for (auto [low, high] : {std::pair{"b", "d"}, std::pair{"e", "e"}, std::pair{"\xE9", "o"}, std::pair{"E", "z"}}) {
      SCOPED_TRACE(low);
      // The start must be the first bound in index order, so the descending index takes the higher
      // name as its start.
      std::vector<std::uint8_t> from = Value(descending ? high : low), to = Value(descending ? low : high);
      cursor->SetRange(false, from.data(), 0, to.data(), 0);
      // The pair "e", "e" has to return the accented forms of e too, since they compare as equal
      // to it. A range on bytes would miss them.
      EXPECT_EQ(View(), Expected(descending,
                                 [&](const std::string& n) { return Compare(n, low) >= 0 && Compare(n, high) <= 0; }));
    }
    cursor->ResetRange();
    // A one-character prefix finds the first name that begins with a letter
    // equal to it under the collation (an accent does not count). Letters
    // that also come in the other case are left out: case is the
    // collation's last level, so names of both cases interleave and the
    // first one reached may begin in the other case.
    std::vector<std::uint8_t> result = cursor->NewRecordBuffer();
    for (const char* prefix : {"b", "o", "\xF6", "d"}) {
      SCOPED_TRACE(prefix);
      std::vector<std::uint8_t> values = Value(prefix);
      const auto hits = Expected(descending, [&](const std::string& n) {
        // Compares one character only. "o" and "\xF6" therefore expect the same names and the same
        // first hit.
        return CompareLocaleStrings(kLocale, n.c_str(), prefix, 1, false) == 0;
      });
      ASSERT_FALSE(hits.empty());
      EXPECT_TRUE(cursor->Find(false, values.data(), result.data(), 1, false, 0));
      std::int32_t code = 0;
      cursor->GetFieldData(1, result.data(), &code);
      EXPECT_EQ(code, hits.front());
    }
  }
}

TEST_F(LocaleRangesTest, KeysStepPastEqualSortingCharacters) {
  cursor->SetIndexNumber(1);
  const std::uint16_t k = cursor->GetKeyLength();
  for (const char* name : {"e", "b", "\xE9", "o", "a"}) {
    SCOPED_TRACE(name);
    std::vector<std::uint8_t> record = Value(name);
    std::uint8_t key[kKeyBufferSize] = {}, after[kKeyBufferSize], before[kKeyBufferSize];
    cursor->BuildKeyFromRecord(record.data(), key);
    std::memcpy(after, key, k);
    std::memcpy(before, key, k);
    // Over the null byte and the first character.
    cursor->KeyAfter(after, key, 2, true);
    cursor->KeyBefore(before, key, 2, true);
    EXPECT_GT(cursor->CompareKeys(after, key, k), 0);
    EXPECT_LT(cursor->CompareKeys(before, key, k), 0);
    // The character reached sorts differently from the one stepped from.
    EXPECT_NE(CompareChars(kLocale, after[1], key[1]), 0);
    EXPECT_NE(CompareChars(kLocale, before[1], key[1]), 0);
    EXPECT_NE(CompareChars(kLocale, cursor->NextCollationChar(std::uint8_t(name[0])), std::uint8_t(name[0])), 0);
  }
  // SortTable lists the characters in collation order, so its last entry is the highest one, which
  // need not be the byte 255. The lowest is the byte 0.
  EXPECT_TRUE(cursor->IsHighestChar(cursor->Keys().SortTable()[255]));
  EXPECT_TRUE(cursor->IsLowestChar(0));
}

}  // namespace
}  // namespace kestro
