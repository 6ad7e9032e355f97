// Keys of the active index: their exact bytes, and the order records take in
// a tree for non-unique, descending, case-insensitive, compound and locale
// indexes, NULLs included, and prefix comparisons.
#include "engine/core/cursor/IndexKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/LocaleCollation.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"

namespace kestro {
namespace {

using qv7test::MakeFields;
using qv7test::TIndexSpec;
using qv7test::TTreeTable;

constexpr std::int32_t kKeyName = 1;  // String(10)
constexpr std::int32_t kKeyCode = 2;  // Integer
constexpr std::uint32_t kEnglish = 0x0409;

std::vector<kestro::TFieldDefinition> NameAndCode() {
  return MakeFields({{"Name", dtString, 10}, {"Code", dtInteger}});
}

// A record per (name or none, code or none); record n has RecordID Ids[n-1].
struct TKeyRow {
  const char* Name;  // null: NULL
  bool HasCode;
  std::int32_t Code;
  std::int32_t Id;
};

// Inserts the rows (record number = position + 1) and returns the record
// numbers in index order.
std::vector<std::int32_t> Order(TTreeTable& table, const std::vector<TKeyRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto record = table.NewRecord(rows[i].Id);
    if (rows[i].Name)
      table.SetString(record, kKeyName, rows[i].Name);
    if (rows[i].HasCode)
      table.SetInteger(record, kKeyCode, rows[i].Code);
    table.Tree().InsertKey(table.KeyOf(record).data(), static_cast<std::int32_t>(i + 1));
  }
  EXPECT_TRUE(table.Tree().VerifyIndexPage(table.Tree().GetRootPage(), nullptr, std::int64_t(rows.size()),
                                           std::int32_t(rows.size())));
  return table.RecordsInOrder();
}

using TOrder = std::vector<std::int32_t>;

TEST(IndexKeys, KeyBytesFollowTheFieldsAndEndWithTheRecordID) {
  TTreeTable table(NameAndCode(), {TIndexSpec{"ByNameCode", {kKeyName, kKeyCode}, false}});
  ASSERT_EQ(table.KeyLength(), 1 + 11 + 1 + 4 + 4);
  auto record = table.NewRecord(77);
  table.SetString(record, kKeyName, "Ab");
  table.SetInteger(record, kKeyCode, -2);
  std::vector<std::uint8_t> expected(21, 0);
  expected[0] = 1;
  expected[1] = 'A';
  expected[2] = 'b';
  expected[12] = 1;
  EncodeIntegerKey(-2, expected.data() + 13);
  EncodeIntegerKey(77, expected.data() + 17);
  EXPECT_EQ(table.KeyOf(record), expected);

  // NULL leaves flag and value zero.
  table.SetNull(record, kKeyName);
  std::fill(expected.begin() + 1, expected.begin() + 12, 0);
  expected[0] = 0;
  EXPECT_EQ(table.KeyOf(record), expected);

  // The default primary index: the RecordID with a null flag of 1.
  table.Select(0);
  ASSERT_EQ(table.KeyLength(), 5);
  std::vector<std::uint8_t> primary(5, 0);
  primary[0] = 1;
  EncodeIntegerKey(77, primary.data() + 1);
  EXPECT_EQ(table.KeyOf(record), primary);
}

TEST(IndexKeys, DuplicatesOfANonUniqueIndexOrderByRecordID) {
  TTreeTable table(NameAndCode(), {TIndexSpec{"ByName", {kKeyName}, false}});
  const TOrder order = Order(
      table, {{"b", false, 0, 9}, {"a", false, 0, 40}, {"b", false, 0, 2}, {"b", false, 0, 5}, {"a", false, 0, 1}});
  EXPECT_EQ(order, (TOrder{5, 2, 3, 4, 1}));
}

TEST(IndexKeys, NullSortsFirstAscendingAndLastDescending) {
  const std::vector<TKeyRow> rows = {{"x", true, 7, 1}, {"x", false, 0, 2}, {"x", true, -5, 3}, {"x", true, 0, 4}};
  TTreeTable ascending(NameAndCode(), {TIndexSpec{"ByCode", {kKeyCode}, false}});
  EXPECT_EQ(Order(ascending, rows), (TOrder{2, 3, 4, 1}));
  TTreeTable descending(NameAndCode(), {TIndexSpec{"ByCode", {kKeyCode}, false, false, {1}}});
  EXPECT_EQ(Order(descending, rows), (TOrder{1, 4, 3, 2}));
  // The same with a locale: the null flag still decides first.
  TTreeTable text(NameAndCode(), {TIndexSpec{"ByName", {kKeyName}, false, false, {1}}}, 1024, kEnglish);
  EXPECT_EQ(Order(text, {{"b", false, 0, 1}, {nullptr, false, 0, 2}, {"a", false, 0, 3}}), (TOrder{1, 3, 2}));
}

TEST(IndexKeys, CaseInsensitiveKeysAreUpperCased) {
  TTreeTable table(NameAndCode(), {TIndexSpec{"ByName", {kKeyName}, true, true}});
  EXPECT_EQ(Order(table, {{"cherry", false, 0, 1}, {"Banana", false, 0, 2}, {"apple", false, 0, 3}}),
            (TOrder{3, 2, 1}));
  auto record = table.NewRecord(1);
  table.SetString(record, kKeyName, "APPLE");
  EXPECT_TRUE(table.Tree().SearchKey(table.KeyOf(record).data()));
  table.SetString(record, kKeyName, "caf\xE9");  // e acute
  EXPECT_EQ(table.KeyOf(record)[4], 0xC9);
}

// A result row's key is built as the row is gathered, before an append
// gives it its RecordID; only the RecordID's part is written again then.
// The key must come out as if built from the appended record, and a key
// holding the record hash (set by the append too) is refused untouched.
TEST(IndexKeys, AKeyBuiltBeforeTheRecordIDHasThatPartRebuilt) {
  const struct {
    const char* What;
    TIndexSpec Spec;
    bool Rebuilt;
  } cases[] = {
      {"non-unique, RecordID suffix", {"ByNameCode", {kKeyName, kKeyCode}, false}, true},
      {"non-unique, descending field", {"ByCodeName", {kKeyCode, kKeyName}, false, false, {1, 0}}, true},
      {"unique, RecordID as its last field", {"ByCodeID", {kKeyCode, kRecordIDFieldNo}, true}, true},
      {"unique, descending RecordID field", {"ByNameID", {kKeyName, kRecordIDFieldNo}, true, false, {0, 1}}, true},
      {"unique, no RecordID", {"ByName", {kKeyName}, true}, true},
      {"record hash in the key", {"ByCodeHash", {kKeyCode, kRecordHashFieldNo}, true}, false},
  };
  for (const auto& c : cases) {
    TTreeTable table(NameAndCode(), {c.Spec});
    auto record = table.NewRecord(0);
    table.SetString(record, kKeyName, "Ab");
    table.SetInteger(record, kKeyCode, -7);
    std::vector<std::uint8_t> key = table.KeyOf(record);
    const std::vector<std::uint8_t> before = key;
    // What an append sets: the RecordID and the hash.
    const std::int32_t id = 0x01020304;
    std::memcpy(record.data() + kRecordIDOffset, &id, sizeof id);
    std::memset(record.data() + kRecordHashOffset, 0x5A, kRecordHashSize);
    EXPECT_EQ(table.Keys().RebuildRecordIDPart(record.data(), key.data()), c.Rebuilt) << c.What;
    EXPECT_EQ(key, c.Rebuilt ? table.KeyOf(record) : before) << c.What;
  }
}

TEST(IndexKeys, CompoundKeysOrderFieldByFieldWithTheirOwnDirection) {
  TTreeTable table(NameAndCode(), {TIndexSpec{"ByNameCode", {kKeyName, kKeyCode}, true, false, {0, 1}}});
  EXPECT_EQ(Order(table, {{"b", true, 2, 1}, {"a", true, 1, 2}, {"a", true, 3, 3}, {"ab", true, 9, 4}}),
            (TOrder{3, 2, 4, 1}));
}

TEST(IndexKeys, LocaleStringsCollateAndComparePrefixes) {
  ASSERT_TRUE(IsInstalledLocale(kEnglish));
  TTreeTable table(NameAndCode(), {TIndexSpec{"ByName", {kKeyName}, false}}, 1024, kEnglish);
  // Bytes would put "Zulu" and "Banana" before "apple".
  EXPECT_EQ(Order(table, {{"Zulu", false, 0, 1}, {"apple", false, 0, 2}, {"Banana", false, 0, 3}}), (TOrder{2, 3, 1}));
  const TIndexKeys& keys = table.Keys();
  auto keyOf = [&](const char* name) {
    auto record = table.NewRecord(1);
    table.SetString(record, kKeyName, name);
    return table.KeyOf(record);
  };
  const auto bananas = keyOf("Bananas"), banana = keyOf("Banana"), apple = keyOf("apple");
  // Over the null flag and six characters the two agree.
  EXPECT_EQ(keys.CompareKeys(bananas.data(), banana.data(), 7), 0);
  EXPECT_EQ(keys.CompareKeys(bananas.data(), banana.data(), 8), 1);
  // A length that ends at the null flag compares no text.
  EXPECT_EQ(keys.CompareKeys(apple.data(), banana.data(), 1), 0);
  EXPECT_EQ(keys.CompareKeys(apple.data(), banana.data(), 2), -1);

  TTreeTable descending(NameAndCode(), {TIndexSpec{"ByName", {kKeyName}, false, false, {1}}}, 1024, kEnglish);
  EXPECT_EQ(Order(descending, {{"Zulu", false, 0, 1}, {"apple", false, 0, 2}, {"Banana", false, 0, 3}}),
            (TOrder{1, 3, 2}));
}

TEST(IndexKeys, WithoutALocaleStringsCompareAsBytes) {
  TTreeTable table(NameAndCode(), {TIndexSpec{"ByName", {kKeyName}, false}});
  EXPECT_EQ(Order(table, {{"apple", false, 0, 1}, {"Zulu", false, 0, 2}, {"Banana", false, 0, 3}}), (TOrder{3, 2, 1}));
  auto record = table.NewRecord(1);
  table.SetString(record, kKeyName, "Bananas");
  const auto bananas = table.KeyOf(record);
  table.SetString(record, kKeyName, "Band");
  const auto band = table.KeyOf(record);
  EXPECT_EQ(table.Keys().CompareKeys(bananas.data(), band.data(), 4), 0);
  EXPECT_EQ(table.Keys().CompareKeys(bananas.data(), band.data(), 5), -1);
}

TEST(IndexKeys, TextIndexKeysCompareTheirWordByTheLocale) {
  TTreeTable table(NameAndCode(), {});
  TIndexDefinition text{};
  text.Name.Assign(kTextIndexName);
  text.KeyLength = kTextIndexKeyLength;
  text.Compression = icFull;
  text.TextIndex = 1;
  TIndexKeys keys;
  ASSERT_TRUE(keys.Load(kTextIndexSlot, text, nullptr, kEnglish));
  EXPECT_TRUE(keys.NoCounts());
  auto key = [](std::uint8_t lead, const char* word, std::uint8_t tail) {
    std::vector<std::uint8_t> k(kTextIndexKeyLength, 0);
    k[2] = lead;
    std::memcpy(k.data() + 3, word, std::strlen(word));
    k[67] = tail;
    return k;
  };
  EXPECT_EQ(keys.CompareKeys(key(1, "zebra", 0).data(), key(2, "apple", 0).data(), 68), -1);
  EXPECT_EQ(keys.CompareKeys(key(1, "apple", 9).data(), key(1, "Banana", 0).data(), 68), -1);
  EXPECT_EQ(keys.CompareKeys(key(1, "apple", 9).data(), key(1, "apple", 3).data(), 68), 1);
  EXPECT_EQ(keys.CompareKeys(key(1, "apple", 9).data(), key(1, "apple", 3).data(), 64), 0);

  // Keys that agree in field and word are told apart by the record ID's
  // bytes alone, unsigned and from the first, over as many as N reaches;
  // a difference anywhere in the first 64 bytes still goes by field, then
  // by the locale's order of the word.
  auto full = [](std::uint8_t field, const std::string& word, std::uint32_t id) {
    std::vector<std::uint8_t> k(kTextIndexKeyLength, 0);
    k[0] = 1;
    k[2] = field;
    std::memcpy(k.data() + 3, word.data(), word.size());
    for (int i = 0; i < 4; ++i)
      k[std::size_t(64 + i)] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
    return k;
  };
  const std::string longWord(61, 'M');
  std::string endsLow = longWord, endsHigh = longWord;
  endsLow.back() = 'a';
  endsHigh.back() = 'B';
  struct TCase {
    std::vector<std::uint8_t> A, B;
    std::uint16_t N;
    int Expected;
  };
  const TCase cases[] = {
      {full(1, "GOODS", 0x80000000u), full(1, "GOODS", 0x00000001u), 68, 1},
      {full(1, "GOODS", 0x00000100u), full(1, "GOODS", 0x000000FFu), 68, 1},
      {full(1, "GOODS", 0x00000100u), full(1, "GOODS", 0x000001FFu), 68, -1},
      {full(1, "GOODS", 0x00000100u), full(1, "GOODS", 0x000001FFu), 66, 0},
      {full(1, "GOODS", 0x00020000u), full(1, "GOODS", 0x000100FFu), 66, 1},
      {full(1, "GOODS", 7), full(1, "GOODS", 7), 68, 0},
      {full(1, endsLow, 1), full(1, endsHigh, 0), 68, -1},  // 'a' before 'B' by the locale, not by bytes
      {full(2, "GOODS", 0), full(1, "GOODS", 9), 68, 1},
      {full(1, "goods", 9), full(1, "GOODT", 0), 68, -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(keys.CompareKeys(c.A.data(), c.B.data(), c.N), c.Expected) << "N " << c.N;
    EXPECT_EQ(keys.CompareKeys(c.B.data(), c.A.data(), c.N), -c.Expected) << "N " << c.N;
  }
}

}  // namespace
}  // namespace kestro
