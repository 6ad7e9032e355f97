// Index pages: the exact body bytes of each compression mode, round trips of
// full pages of many keys in every mode (long shared prefixes, trailing zero
// runs at the 254 limit, RecordID suffixes), the L/T and compressed-size
// bookkeeping under inserts and deletes, entry limits, and damaged bodies,
// which must give 8965 and never a read outside the page.
#include "engine/core/files/IndexPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "engine/core/engine/EngineErrors.h"
#include "engine/core/files/IndexFile.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TableFileFixture.h"

namespace kestro {
namespace {

using TKey = std::vector<std::uint8_t>;
using TBytes = std::vector<std::uint8_t>;

// The definition starts zeroed, so a field not named here stays 0. The compression byte goes in
// unchecked, which lets tests plant mode values outside the four known ones.
TIndexDefinition MakeDefinition(std::uint16_t keyLength, bool unique, std::uint8_t compression, bool text = false) {
  TIndexDefinition d{};
  d.KeyLength = keyLength;
  d.Unique = unique ? 1 : 0;
  d.Compression = compression;
  d.TextIndex = text ? 1 : 0;
  return d;
}

// An index file without a disk file: enough to own pages and give them
// their settings. Slot 1 holds the definition under test.
class PageTest : public ::testing::Test {
protected:
  PageTest() : file(scope.Engine(), &table) { file.SetPageSize(4096); }

  // Rewrites slot 1 of the shared file on each call, then hands out a page cleared for that slot.
  // Ownership moves from the buffer pointer to the page pointer through release, and the cast is
  // unchecked, so it relies on NewBuffer of an index file making a TPage. The kind is set after
  // Clear, once the page is tied to its index.
  std::unique_ptr<TPage> NewPage(const TIndexDefinition& d, std::uint8_t kind) {
    file.SetIndexDefinition(1, d);
    std::unique_ptr<TBuffer> buffer = file.NewBuffer();
    std::unique_ptr<TPage> page(static_cast<TPage*>(buffer.release()));
    page->Clear(1);
    page->SetKind(kind);
    return page;
  }

  // Appends Key with Number at the end and keeps the compression.
  static void Append(TPage& page, const TKey& key, std::int32_t number) {
    // InsertEntry takes the position to insert behind, counted from 1, so the current entry count
    // means at the end and 0 means at the front. It returns the new entry's own position.
    // UpdateCompression with true has to follow the insert, because it counts an entry that is
    // already in place.
    const std::int32_t p = page.InsertEntry(key.data(), page.GetEntries());
    page.SetEntryNumber(p, number);
    page.UpdateCompression(p, true);
  }

  // Fills the page with keys in order until one more would overflow it;
  // returns how many went in.
  static std::size_t Fill(TPage& page, const std::vector<TKey>& keys) {
    // The keys must come in index order, since each one goes behind the last. Entry numbers are i
    // + 1 and so equal the entry positions, which the round-trip checks use to recognise entries.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Append(page, keys[i], static_cast<std::int32_t>(i + 1));
      if (page.IsOverfull()) {
        // The page accepts the entry that overflows it, and it is taken out again here.
        // UpdateCompression with false must run before DeleteEntry, while the entry's counts can
        // still be taken off the total. The zero-based i of the rejected key is then exactly the
        // number of entries that stayed.
        const std::int32_t last = page.GetEntries();
        page.UpdateCompression(last, false);
        page.DeleteEntry(last);
        return i;
      }
    }
    return keys.size();
  }

  TBytes Save(TPage& page) {
    // The fixed filler makes two images comparable over their whole 4096 bytes, including any byte
    // that a save leaves alone. Buffers passed to SaveOver start with the same filler for that
    // reason.
    TBytes image(4096, 0xEE);
    page.SaveTo(image.data());
    return image;
  }

  // The kind 0 given here is a placeholder: LoadFrom takes the real kind from the first byte of
  // the image. The definition must match the one the image was saved with, or the body is read
  // with the wrong entry layout.
  std::unique_ptr<TPage> Load(const TIndexDefinition& d, const TBytes& image) {
    std::unique_ptr<TPage> page = NewPage(d, 0);
    page->LoadFrom(image.data());
    return page;
  }

  // The file is built from the engine and the table context, so both must be declared before it.
  // Members are destroyed in reverse order, which also keeps the two alive until the file is gone.
  qv7test::TEngineScope scope;
  qv7test::TFakeTableContext table;
  TIndexFile file;
};

// --- The encoded form, byte for byte ---------------------------------------

TEST_F(PageTest, EachModeWritesTheDocumentedBytes) {
  // The first key has three trailing zeros; the second shares two leading bytes with it and has
  // two trailing zeros. The body sizes follow: mode 1 takes 11 + 9 = 20 bytes, mode 2 takes 8 + 9
  // = 17 and mode 3 takes 9 + 8 = 17, against 20 uncompressed.
  const TKey a{0x01, 0x02, 0x03, 0x00, 0x00, 0x00};
  const TKey b{0x01, 0x02, 0x04, 0x05, 0x00, 0x00};
  struct Case {
    std::uint8_t mode;
    TBytes body;
  } cases[] = {
      {icNone, {1, 2, 3, 0, 0, 0, 7, 0, 0, 0, /**/ 1, 2, 4, 5, 0, 0, 8, 0, 0, 0}},
      // L, key bytes from L, number: 6 - L + 5 each.
      {icDuplicateByte, {0, 1, 2, 3, 0, 0, 0, 7, 0, 0, 0, /**/ 2, 4, 5, 0, 0, 8, 0, 0, 0}},
      // T, key without its trailing zeros, number: 6 - T + 5 each.
      {icTrailingByte, {3, 1, 2, 3, 7, 0, 0, 0, /**/ 2, 1, 2, 4, 5, 8, 0, 0, 0}},
      // L, T, the bytes between, number: 6 - L - T + 6 each.
      {icFull, {0, 3, 1, 2, 3, 7, 0, 0, 0, /**/ 2, 2, 4, 5, 8, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    const TIndexDefinition d = MakeDefinition(6, true, c.mode);
    std::unique_ptr<TPage> page = NewPage(d, pkRootLeaf);
    Append(*page, a, 7);
    Append(*page, b, 8);
    // Four different bytes in the page number expose the byte order: 0x01020304 must appear in the
    // image as 4, 3, 2, 1.
    page->SetPriorPage(0x01020304);
    page->SetNextPage(9);
    const TBytes image = Save(*page);
    // An uncompressed page stores 0 as its compressed size, even though its body here has 20
    // bytes.
    const std::uint16_t compressed = c.mode == icNone ? 0 : static_cast<std::uint16_t>(c.body.size());
    EXPECT_EQ(page->GetCompressedSize(), compressed);
    // The 13 header bytes are the kind at 0, the entry count in two bytes at 1, the prior page at
    // 3, the next page at 7 and the compressed size in two bytes at 11, with low bytes first. The
    // entries start at 13.
    const TBytes header{pkRootLeaf,
                        2,
                        0,
                        4,
                        3,
                        2,
                        1,
                        9,
                        0,
                        0,
                        0,
                        static_cast<std::uint8_t>(compressed & 0xFF),
                        static_cast<std::uint8_t>(compressed >> 8)};
    EXPECT_EQ(TBytes(image.begin(), image.begin() + 13), header);
    EXPECT_EQ(TBytes(image.begin() + 13, image.begin() + 13 + c.body.size()), c.body);
  }
}

TEST_F(PageTest, InternalEntriesCarryCountsExceptInTheTextIndex) {
  const TKey k1{0x10, 0x20, 0x30}, k2{0x10, 0x20, 0x40};
  for (bool text : {false, true}) {
    SCOPED_TRACE(text);
    std::unique_ptr<TPage> page = NewPage(MakeDefinition(3, true, icFull, text), pkRootInternal);
    Append(*page, k1, 5);
    Append(*page, k2, 6);
    // The same calls are made for both kinds of index. In the text index the counts have no place
    // in the entry, so an entry takes 3 + 4 = 7 bytes instead of 11, and the counts read back as 0
    // below.
    page->SetEntryCount(1, 100);
    page->SetEntryCount(2, 0x01020304);
    EXPECT_EQ(page->GetCompressedSize(), 0u);  // internal pages are never compressed
    const TBytes image = Save(*page);
    const TBytes expected =
        text ? TBytes{0x10, 0x20, 0x30, 5, 0, 0, 0, 0x10, 0x20, 0x40, 6, 0, 0, 0}
             : TBytes{0x10, 0x20, 0x30, 5, 0, 0, 0, 100, 0, 0, 0, 0x10, 0x20, 0x40, 6, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(TBytes(image.begin() + 13, image.begin() + 13 + expected.size()), expected);
    std::unique_ptr<TPage> back = Load(MakeDefinition(3, true, icFull, text), image);
    EXPECT_EQ(back->GetEntryCount(2), text ? 0 : 0x01020304);
    EXPECT_EQ(back->GetPageRecords(), text ? 0 : 100 + 0x01020304);
    EXPECT_EQ(back->GetEntryNumber(2), 6);
  }
}

TEST_F(PageTest, SharedPrefixesAndZeroRunsGiveTheDocumentedSizes) {
  // A unique 25-byte key sharing 20 bytes with its predecessor takes 10
  // bytes in mode 1; the first entry takes 30.
  {
    std::unique_ptr<TPage> page = NewPage(MakeDefinition(25, true, icDuplicateByte), pkLeaf);
    TKey key(25, 0x41);
    Append(*page, key, 1);
    EXPECT_EQ(page->GetCompressedSize(), 30u);
    for (int i = 1; i <= 5; ++i) {
      TKey next = key;
      // Byte 20 is the first to differ, so bytes 0 to 19 are shared and five remain. The entry
      // costs 1 for L, 5 for the key rest and 4 for the number, 10 in all, and the page ends at 30
      // + 50 = 80.
      next[20] = static_cast<std::uint8_t>(0x41 + i);
      Append(*page, next, i + 1);
      EXPECT_EQ(page->GetEntryLeading(i + 1), 20);
      key = next;
    }
    EXPECT_EQ(page->GetCompressedSize(), 30u + 5 * 10);
  }
  // Mode 2 in a non-unique index keeps the RecordID, zero or not: only the
  // zeros before it go.
  {
    std::unique_ptr<TPage> page = NewPage(MakeDefinition(9, false, icTrailingByte), pkLeaf);
    Append(*page, TKey{1, 0, 0, 0, 0, 0, 0, 0, 0}, 1);
    EXPECT_EQ(page->GetEntryTrailing(1), 4);
    // The last four bytes of the nine are the RecordID, so the zero run that may go is bytes 1 to
    // 4. What is left is T, the key byte 1, four RecordID bytes and the number: 1 + 5 + 4 = 10
    // bytes.
    EXPECT_EQ(page->GetCompressedSize(), 9u - 4 + 5);
    const TBytes image = Save(*page);
    EXPECT_EQ(TBytes(image.begin() + 13, image.begin() + 23), (TBytes{4, 1, 0, 0, 0, 0, 1, 0, 0, 0}));
  }
  // Mode 3 where fewer than 5 key bytes remain after the shared ones counts
  // the zeros at the very end of that remainder.
  {
    std::unique_ptr<TPage> page = NewPage(MakeDefinition(9, false, icFull), pkLeaf);
    Append(*page, TKey{1, 2, 3, 4, 5, 0, 0, 1, 0}, 1);
    Append(*page, TKey{1, 2, 3, 4, 5, 0, 0, 2, 0}, 2);
    // Seven shared bytes reach into the RecordID and leave just the two bytes 2 and 0. Here the
    // last zero may be dropped although it belongs to the RecordID, so a single key byte is
    // stored. Decoding has to put that zero back, which the reload checks.
    EXPECT_EQ(page->GetEntryLeading(2), 7);
    EXPECT_EQ(page->GetEntryTrailing(2), 1);
    const TBytes image = Save(*page);
    std::unique_ptr<TPage> back = Load(MakeDefinition(9, false, icFull), image);
    EXPECT_EQ(TBytes(back->GetEntry(2), back->GetEntry(2) + 9), (TBytes{1, 2, 3, 4, 5, 0, 0, 2, 0}));
  }
}

TEST_F(PageTest, EntryLimitsFollowTheEntryWidth) {
  // 4096-byte pages, 9-byte keys: 4083 / 17 internal entries with counts,
  // 4083 / 13 in a leaf and in an internal page without counts.
  EXPECT_EQ(NewPage(MakeDefinition(9, true, icNone), pkInternal)->GetEntryLimit(), 240);
  EXPECT_EQ(NewPage(MakeDefinition(9, true, icNone), pkLeaf)->GetEntryLimit(), 314);
  EXPECT_EQ(NewPage(MakeDefinition(9, true, icNone, true), pkInternal)->GetEntryLimit(), 314);

  std::unique_ptr<TPage> page = NewPage(MakeDefinition(9, true, icNone), pkLeaf);
  TKey key(9, 0);
  for (int i = 0; i < 315; ++i) {
    // The counter is stored high byte first in the last two bytes, so byte order stays ascending
    // past 255.
    key[8] = static_cast<std::uint8_t>(i);
    key[7] = static_cast<std::uint8_t>(i >> 8);
    Append(*page, key, i);
    // With 13 bytes an entry, 314 entries take 4082 of the 4083 body bytes and the 315th brings it
    // to 4095. The page still holds that entry in memory and merely reports itself overfull.
    EXPECT_EQ(page->IsOverfull(), i == 314);
  }
  EXPECT_EQ(page->GetRecordsBefore(10), 9);
  EXPECT_EQ(page->GetPageRecords(), 315);
}

// --- Full pages in every mode round-trip ------------------------------------

struct TRoundTripCase {
  const char* name;
  // The length as stored, so in a non-unique index it includes the four RecordID bytes at the end.
  std::uint16_t keyLength;
  bool unique;
  // 0 random, 1 long shared prefixes, 2 trailing zero runs at the limits,
  // 3 equal fields told apart by the RecordID only.
  int shape;
};

// Returns count different keys in index order. The generator is seeded by the caller, so the same
// arguments give the same keys on each run and a failure can be repeated.
std::vector<TKey> MakeKeys(const TRoundTripCase& c, std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::size_t k = c.keyLength;
  // Keys of one length, ordered as the index orders bytes.
  const auto less = [k](const TKey& a, const TKey& b) { return std::memcmp(a.data(), b.data(), k) < 0; };
  std::set<TKey, decltype(less)> keys(less);
  // The set drops duplicates, so the loop runs until enough different keys exist. A shape must be
  // able to produce that many or the loop does not end: shape 3 varies 6 bits of one byte and all
  // 8 of another, which gives 16384 keys, well above the 3000 requested.
  while (keys.size() < count) {
    TKey key(k, 0);
    const std::uint32_t r = random();
    switch (c.shape) {
      case 0:
        // About a quarter of the bytes are forced to zero, so zero runs of varying length turn up
        // both inside the key and at its end.
        for (auto& b : key)
          b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
        break;
      case 1:
        // All bytes shared but a short tail: the leading count reaches 254.
        std::fill(key.begin(), key.end(), 0x5A);
        // Sorted neighbours share at least the first K - 3 bytes: 297 for a 300-byte key, well
        // above the cap.
        key[k - 3] = static_cast<std::uint8_t>(r);
        key[k - 2] = static_cast<std::uint8_t>(r >> 8);
        key[k - 1] = static_cast<std::uint8_t>(r >> 16);
        break;
      case 2: {
        // Two leading bytes, then zeros: runs of K - 2 (past 254 for long
        // keys) or of exactly 254.
        key[0] = static_cast<std::uint8_t>(r);
        key[1] = static_cast<std::uint8_t>(r >> 8);
        // The length test keeps K - 255 at 2 or more, so the 1 does not overwrite the two leading
        // bytes. For 300 bytes it lands at index 45 and leaves indexes 46 to 299, which are 254
        // zeros.
        if (r % 3 == 0 && k > 256)
          key[k - 255] = 1;  // a run of exactly 254 zeros up to the end
        if (!c.unique) {
          key[k - 1] = static_cast<std::uint8_t>(r >> 16 & 1);  // a RecordID that may be all zero
        }
        break;
      }
      default:
        std::fill(key.begin(), key.end() - 4, 0x33);
        key[k - 4] = 0;
        key[k - 3] = 0;
        key[k - 2] = static_cast<std::uint8_t>(r % 64);
        key[k - 1] = static_cast<std::uint8_t>(r % 3 == 0 ? 0 : r >> 8);
        break;
    }
    keys.insert(key);
  }
  return {keys.begin(), keys.end()};
}

// Joins the page fixture with a key shape as the test parameter, so the helpers above are
// available to the parameterised test.
class RoundTripTest : public PageTest, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(RoundTripTest, EveryModeKeepsEveryKeyOfAFullPage) {
  const TRoundTripCase c = GetParam();
  // The loop relies on the mode constants being consecutive, from icNone up to icFull.
  for (std::uint8_t mode = icNone; mode <= icFull; ++mode) {
    SCOPED_TRACE(int(mode));
    const TIndexDefinition d = MakeDefinition(c.keyLength, c.unique, mode);
    std::unique_ptr<TPage> page = NewPage(d, pkLeaf);
    // An entry needs at least its four number bytes, so a body of 4083 bytes cannot hold more than
    // 1020 entries in any mode. 3000 keys therefore always overfill the page. The seed changes
    // with the mode, so the modes see different keys.
    const std::vector<TKey> keys = MakeKeys(c, 3000, 7 + mode);
    const std::size_t stored = Fill(*page, keys);
    // Two is the tightest case: an uncompressed 1361-byte key makes entries of 1365 bytes, so two
    // take 2730 bytes and a third would need 4095 of 4083.
    ASSERT_GE(stored, 2u);
    ASSERT_LT(stored, keys.size()) << "the page should fill up";
    EXPECT_FALSE(page->IsOverfull());

    // The total kept up by the inserts, and by the one entry Fill took back out, is saved before
    // RecomputeCompression replaces it with a fresh count.
    std::uint32_t counted = page->GetCompressedSize();
    page->RecomputeCompression();
    EXPECT_EQ(page->GetCompressedSize(), counted) << "incremental bookkeeping drifted";

    const TBytes image = Save(*page);
    if (mode != icNone) {
      EXPECT_EQ(image[11] | image[12] << 8, static_cast<int>(counted));
      EXPECT_LE(counted, 4096u - 13);
    }
    // Walks over the page as read see every entry without decoding it.
    std::unique_ptr<TPage> walked = Load(d, image);
    std::vector<std::int32_t> numbers;
    // A start of 0 walks from the first entry, while a start equal to the entry count, used
    // further down, yields the last entry alone.
    walked->ForEachEntryNumber(0, [&](std::int32_t n) { numbers.push_back(n); });
    ASSERT_EQ(numbers.size(), stored);
    for (std::size_t i = 0; i < stored; ++i)
      ASSERT_EQ(numbers[i], static_cast<std::int32_t>(i + 1));
    numbers.clear();
    walked->ForEachEntryNumber(static_cast<std::int32_t>(stored), [&](std::int32_t n) { numbers.push_back(n); });
    EXPECT_EQ(numbers, std::vector<std::int32_t>{static_cast<std::int32_t>(stored)});
    TKey last(c.keyLength);
    ASSERT_TRUE(walked->GetLastKey(last.data()));
    EXPECT_EQ(last, keys[stored - 1]);
    // Comes after both walks and GetLastKey, so it proves that none of them made the page decode
    // its entries.
    EXPECT_TRUE(walked->IsEncoded());

    // A second page is loaded for the entry-by-entry checks, which leaves the walked one out of
    // it. The leading and trailing counts found in the image must agree with those the inserting
    // page worked out itself.
    std::unique_ptr<TPage> back = Load(d, image);
    ASSERT_EQ(back->GetEntries(), stored);
    EXPECT_EQ(back->GetCompressedSize(), mode == icNone ? 0u : counted);
    for (std::size_t i = 0; i < stored; ++i) {
      const std::int32_t a = static_cast<std::int32_t>(i + 1);
      ASSERT_EQ(TKey(back->GetEntry(a), back->GetEntry(a) + c.keyLength), keys[i]) << "entry " << a;
      ASSERT_EQ(back->GetEntryNumber(a), a);
      ASSERT_EQ(back->GetEntryLeading(a), page->GetEntryLeading(a));
      ASSERT_EQ(back->GetEntryTrailing(a), page->GetEntryTrailing(a));
    }
    // Entry 2 is the first that has a predecessor to share bytes with. Its neighbour matches in at
    // least 297 bytes, so the count has to stop at the limit instead of running on.
    if (c.shape == 1 && c.keyLength > 260 && (mode == icDuplicateByte || mode == icFull)) {
      EXPECT_EQ(back->GetEntryLeading(2), kMaxCompressionCount);
    }
    // The zero run of entry 1 is 254 or at least 298 bytes long depending on the key drawn, and
    // both must give the limit. Non-unique keys are left out because their RecordID ends the run
    // early.
    if (c.shape == 2 && c.unique && c.keyLength > 260 && mode == icTrailingByte) {
      EXPECT_EQ(back->GetEntryTrailing(1), kMaxCompressionCount);
    }
  }
}

// The lambda turns the case name into the test name suffix. GoogleTest needs these suffixes to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Keys, RoundTripTest,
                         ::testing::Values(TRoundTripCase{"RandomUnique9", 9, true, 0},
                                           TRoundTripCase{"RandomNonUnique25", 25, false, 0},
                                           TRoundTripCase{"PrefixUnique300", 300, true, 1},
                                           TRoundTripCase{"PrefixNonUnique300", 300, false, 1},
                                           TRoundTripCase{"ZerosUnique300", 300, true, 2},
                                           TRoundTripCase{"ZerosNonUnique300", 300, false, 2},
                                           TRoundTripCase{"ZerosUnique1361", 1361, true, 2},
                                           TRoundTripCase{"RecordIDOnly9", 9, false, 3},
                                           TRoundTripCase{"TextIndexKey68", 68, false, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageTest, BookkeepingSurvivesInsertsAndDeletesAnywhere) {
  for (std::uint8_t mode = icDuplicateByte; mode <= icFull; ++mode) {
    SCOPED_TRACE(int(mode));
    std::unique_ptr<TPage> page = NewPage(MakeDefinition(12, false, mode), pkLeaf);
    std::mt19937 random(mode);
    std::vector<TKey> live;
    for (int step = 0; step < 600; ++step) {
      // Below 40 entries a step tries an insert, at 250 it deletes, and in between it tries an
      // insert two times out of three. The cap keeps the page within its body: in mode 1 entries
      // after the first share at least the leading 7, so 250 of them need at most 17 + 249 * 16 =
      // 4001 of 4083 bytes.
      if (live.size() < 40 || (live.size() < 250 && random() % 3 != 0)) {
        TKey key(12, 0);
        key[0] = 7;
        key[1] = static_cast<std::uint8_t>(random() % 4);
        key[2] = static_cast<std::uint8_t>(random() % 256);
        key[11] = static_cast<std::uint8_t>(random() % 2);
        const auto at = std::lower_bound(live.begin(), live.end(), key, [](const TKey& a, const TKey& b) {
          return std::memcmp(a.data(), b.data(), 12) < 0;
        });
        // A key that is already live is skipped, since the model and the page must hold the same
        // strictly ascending list. The step then ends without a check, as nothing changed.
        if (at != live.end() && std::memcmp(at->data(), key.data(), 12) == 0)
          continue;
        // The zero-based index of the first greater key equals the number of smaller ones, which
        // is just the position InsertEntry wants to insert behind.
        const std::int32_t p = static_cast<std::int32_t>(at - live.begin());
        const std::int32_t a = page->InsertEntry(key.data(), p);
        page->UpdateCompression(a, true);
        live.insert(at, key);
      } else {
        const std::int32_t a = static_cast<std::int32_t>(random() % live.size()) + 1;
        page->UpdateCompression(a, false);
        // DeleteEntry returns the position that took the deleted one's place, or the new last
        // position when the last entry went. With 40 entries, deleting entry 40 gives 39 and
        // deleting entry 7 gives 7. The model is erased afterwards, so its size here is still the
        // old one.
        EXPECT_EQ(page->DeleteEntry(a), std::min<std::int32_t>(a, static_cast<std::int32_t>(live.size()) - 1));
        live.erase(live.begin() + (a - 1));
      }
      // What was kept incrementally equals a fresh count.
      std::vector<std::pair<int, int>> counts;
      // The counts are copied out first because RecomputeCompression writes them anew. Comparing
      // them entry by entry catches two errors that cancel out in the total, such as a wrong count
      // on the neighbour of a change.
      for (std::int32_t a = 1; a <= page->GetEntries(); ++a)
        counts.emplace_back(page->GetEntryLeading(a), page->GetEntryTrailing(a));
      const std::uint32_t size = page->GetCompressedSize();
      page->RecomputeCompression();
      ASSERT_EQ(page->GetCompressedSize(), size) << "step " << step;
      for (std::int32_t a = 1; a <= page->GetEntries(); ++a)
        ASSERT_EQ(counts[a - 1], std::make_pair(int(page->GetEntryLeading(a)), int(page->GetEntryTrailing(a))));
    }
    std::unique_ptr<TPage> back = Load(MakeDefinition(12, false, mode), Save(*page));
    ASSERT_EQ(back->GetEntries(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i)
      ASSERT_EQ(TKey(back->GetEntry(int(i) + 1), back->GetEntry(int(i) + 1) + 12), live[i]);
  }
}

TEST_F(PageTest, SetEntryKeyKeepsTheNeighbourEncodable) {
  std::unique_ptr<TPage> page = NewPage(MakeDefinition(8, true, icFull), pkLeaf);
  Append(*page, TKey{1, 1, 1, 1, 0, 0, 0, 0}, 1);
  Append(*page, TKey{1, 1, 1, 2, 0, 0, 0, 0}, 2);
  Append(*page, TKey{1, 1, 1, 3, 0, 0, 0, 0}, 3);
  // Entry 2 shared three bytes with the old first key and shares none with the new one. Were its
  // leading count left at 3, decoding would take 0, 9, 0 from the new entry 1 and return a
  // different key. The reload at the end checks that entry 2 is intact.
  page->SetEntryKey(1, TKey{0, 9, 0, 0, 0, 0, 0, 0}.data());
  EXPECT_EQ(page->GetEntryLeading(2), 0);
  const std::uint32_t size = page->GetCompressedSize();
  page->RecomputeCompressedSize();
  EXPECT_EQ(page->GetCompressedSize(), size);
  std::unique_ptr<TPage> back = Load(MakeDefinition(8, true, icFull), Save(*page));
  EXPECT_EQ(TKey(back->GetEntry(2), back->GetEntry(2) + 8), (TKey{1, 1, 1, 2, 0, 0, 0, 0}));
}

// A page saved over the file's copy of it copies the entries it did not
// change from there, before and after those it changed; whatever the change,
// it must write what encoding the whole page writes, also over a copy whose
// first entry carries a leading count that reading ignores.
TEST_F(PageTest, SavingOverTheFilesCopyWritesWhatAWholeEncodeWrites) {
  using TChange = void (*)(TPage&, const TKey&);
  // The changes are plain functions without captured state, because each is applied to two
  // separately loaded pages and must do the same to both.
  const struct {
    const char* Label;
    TChange Change;
  } changes[] = {
      {"nothing", [](TPage&, const TKey&) {}},
      {"an entry deleted",
       [](TPage& p, const TKey&) {
         p.UpdateCompression(20, false);
         p.DeleteEntry(20);
       }},
      {"an entry inserted",
       [](TPage& p, const TKey& key) {
         const std::int32_t a = p.InsertEntry(key.data(), 30);
         p.SetEntryNumber(a, 999);
         p.UpdateCompression(a, true);
       }},
      {"the first entry deleted",
       [](TPage& p, const TKey&) {
         p.UpdateCompression(1, false);
         p.DeleteEntry(1);
       }},
      {"the last entry deleted",
       [](TPage& p, const TKey&) {
         p.UpdateCompression(p.GetEntries(), false);
         p.DeleteEntry(p.GetEntries());
       }},
      {"entries deleted far apart",
       [](TPage& p, const TKey&) {
         // The higher position goes first. Deleting entry 10 before it would move the entry at 45
         // down to 44, and a different entry would be removed.
         for (std::int32_t a : {45, 10}) {
           p.UpdateCompression(a, false);
           p.DeleteEntry(a);
         }
       }},
      {"an entry inserted at the front",
       [](TPage& p, const TKey& key) {
         // This key sorts between entries 30 and 31, so at the front it breaks the index order.
         // That does not matter here: an entry is encoded against its direct predecessor, whatever
         // their order.
         const std::int32_t a = p.InsertEntry(key.data(), 0);
         p.UpdateCompression(a, true);
       }},
      {"a delete and an insert behind it",
       [](TPage& p, const TKey& key) {
         p.UpdateCompression(20, false);
         p.DeleteEntry(20);
         const std::int32_t a = p.InsertEntry(key.data(), 40);
         p.UpdateCompression(a, true);
       }},
      {"a number changed", [](TPage& p, const TKey&) { p.SetEntryNumber(25, 12345); }},
      {"a count changed", [](TPage& p, const TKey&) { p.SetEntryCount(25, 777); }},
      {"a key changed", [](TPage& p, const TKey& key) { p.SetEntryKey(40, key.data()); }},
      {"entries cut off", [](TPage& p, const TKey&) { p.SetEntries(static_cast<std::uint16_t>(p.GetEntries() - 7)); }},
      {"the kind changed", [](TPage& p, const TKey&) { p.SetKind(p.IsLeaf() ? pkRootLeaf : pkRootInternal); }},
      {"the compression counted again", [](TPage& p, const TKey&) { p.RecomputeCompression(); }},
  };
  const TRoundTripCase shape{"Shared", 24, false, 1};
  const std::vector<TKey> keys = MakeKeys(shape, 200, 11);
  for (std::uint8_t kind : {pkLeaf, pkInternal})
    for (std::uint8_t mode = icNone; mode <= icFull; ++mode) {
      const TIndexDefinition d = MakeDefinition(24, false, mode);
      std::unique_ptr<TPage> page = NewPage(d, kind);
      for (std::size_t i = 0; i < 60; ++i) {
        // The even-numbered keys go in and the odd ones stay free for the changes. Entry 30 is
        // keys[58] and entry 31 is keys[60], so the inserted keys[59] fits between them.
        Append(*page, keys[2 * i], static_cast<std::int32_t>(i + 1));
        page->SetEntryCount(page->GetEntries(), static_cast<std::int32_t>(i + 3));
      }
      TBytes onDisk = Save(*page);
      // The unaltered copy must come first, because the leading count planted in onDisk is not
      // taken back. In modes 0 and 2 the second round repeats the first with the same bytes.
      for (bool foreign : {false, true}) {
        // A writer that stored a leading count for entry 1 (modes 1 and 3).
        if (foreign && (mode == icDuplicateByte || mode == icFull))
          onDisk[kIndexPageHeaderSize] = 5;
        for (const auto& change : changes) {
          SCOPED_TRACE(std::string(change.Label) + ", kind " + std::to_string(kind) + ", mode " +
                       std::to_string(mode) + (foreign ? ", foreign copy" : ""));
          std::unique_ptr<TPage> loaded = Load(d, onDisk);
          change.Change(*loaded, keys[2 * 29 + 1]);
          TBytes over(4096, 0xEE);
          loaded->SaveOver(over.data(), onDisk.data());
          // The reference takes over the changed entries through Assign into a new page that has
          // not itself been loaded from the file's copy, and its save is what SaveOver must match
          // byte for byte.
          std::unique_ptr<TPage> whole = NewPage(d, kind);
          whole->Assign(*loaded);
          EXPECT_EQ(over, Save(*whole));
          // A page copies from the bytes it was read with on its own.
          std::unique_ptr<TPage> own = Load(d, onDisk);
          change.Change(*own, keys[2 * 29 + 1]);
          EXPECT_EQ(over, Save(*own));
        }
      }
    }
}

// The bytes a commit's journal takes from the page instead of the file.
TEST_F(PageTest, APageKnowsTheFilesBytesUntilAWriteOfItFails) {
  const TIndexDefinition d = MakeDefinition(8, false, icFull);
  std::unique_ptr<TPage> page = NewPage(d, pkLeaf);
  const std::vector<TKey> keys = MakeKeys(TRoundTripCase{"Shared", 8, false, 1}, 40, 3);
  for (std::size_t i = 0; i < 30; ++i)
    Append(*page, keys[i], static_cast<std::int32_t>(i + 1));
  TBytes held(4096);
  EXPECT_FALSE(page->FileBytes(held.data())) << "a page never read or saved";

  TBytes read = Save(*page);
  read[4095] = 0x77;  // the file's bytes past the entries are its own
  std::unique_ptr<TPage> loaded = Load(d, read);
  ASSERT_TRUE(loaded->FileBytes(held.data()));
  EXPECT_EQ(held, read);
  // Changed in memory, the page still knows what the file holds.
  loaded->UpdateCompression(5, false);
  // The key removed is keys[4], so keys[5] moves to position 5 and 29 entries remain, as checked
  // after the save. The deletion must not alter the remembered file bytes, because the file has
  // not been written yet.
  loaded->DeleteEntry(5);
  ASSERT_TRUE(loaded->FileBytes(held.data()));
  EXPECT_EQ(held, read);

  // A save replaces the remembered bytes with the new image: from here on the file is taken to
  // hold what was just written.
  const TBytes saved = Save(*loaded);
  ASSERT_TRUE(loaded->FileBytes(held.data()));
  EXPECT_EQ(held, saved);
  EXPECT_EQ(loaded->GetEntries(), 29);
  EXPECT_EQ(TKey(loaded->GetEntry(5), loaded->GetEntry(5) + 8), keys[5]);

  // After a failed write the file may hold the old bytes, the new ones or a mixture, so the page
  // must stop vouching for them. Clearing the page does not bring that knowledge back.
  loaded->SaveFailed();
  EXPECT_FALSE(loaded->FileBytes(held.data()));
  loaded->Clear(1);
  EXPECT_FALSE(loaded->FileBytes(held.data()));
}

// A delete from a compressed leaf as read finds the entry and removes it in
// the image: the page must then hold, save and report to a commit exactly
// what the decoded delete gives, wherever the entry lies and whatever key
// shape the counts come from, also over a file whose entry 1 carries a
// leading count.
TEST_F(PageTest, ADeleteInTheImageWritesWhatADecodedDeleteWrites) {
  const TRoundTripCase shapes[] = {{"Random", 25, false, 0},
                                   {"Shared", 24, false, 1},
                                   {"Zeros", 120, true, 2},
                                   {"TextIndexKey", 68, false, 3}};
  for (const TRoundTripCase& shape : shapes)
    for (std::uint8_t mode = icDuplicateByte; mode <= icFull; ++mode) {
      const TIndexDefinition d = MakeDefinition(shape.keyLength, shape.unique, mode);
      const std::size_t k = shape.keyLength;
      // Every other key goes in: the ones between are sought and missed.
      const std::vector<TKey> keys = MakeKeys(shape, 160, 5 + mode);
      // Entry a holds keys[2a - 1]. Its neighbours are therefore keys[2a - 3] and keys[2a + 1],
      // and keys[2a - 2] falls in the gap just before it. For entry 7 these are keys[13],
      // keys[11], keys[15] and the missing keys[12].
      std::vector<TKey> odd;
      for (std::size_t i = 1; i < keys.size(); i += 2)
        odd.push_back(keys[i]);
      std::unique_ptr<TPage> made = NewPage(d, pkLeaf);
      Fill(*made, odd);
      TBytes onDisk = Save(*made);
      const std::int32_t n = made->GetEntries();
      // Fill may stop before the 80 keys run out. At least 20 entries keep the fixed positions up
      // to 17 valid and leave enough entries for the further deletes below.
      ASSERT_GE(n, 20) << shape.name << ", mode " << int(mode);
      // In modes 1 and 3 the first body byte is the leading count of entry 1, which reading
      // ignores. In mode 2 that byte is a trailing count with a real meaning, so it is left alone.
      // The unaltered image has to go first, as the change stays.
      for (bool foreign : {false, true}) {
        if (foreign && mode != icTrailingByte)
          onDisk[kIndexPageHeaderSize] = 9;
        for (std::int32_t a : {1, 2, 7, 8, 9, 17, n / 2, n - 1, n}) {
          SCOPED_TRACE(std::string(shape.name) + ", mode " + std::to_string(mode) + ", entry " + std::to_string(a) +
                       (foreign ? ", foreign copy" : ""));
          const TKey& key = keys[std::size_t(2 * a - 1)];
          std::unique_ptr<TPage> page = Load(d, onDisk);
          ASSERT_TRUE(page->SearchableInImage());
          // Builds the comparison for a search: negative when the stored key lies below the sought
          // one, zero on a match. It holds a reference to the sought key, which must outlive the
          // search; the elements of keys do.
          const auto compare = [&](const TKey& sought) {
            return [&sought, k](const std::uint8_t* e) { return std::memcmp(e, sought.data(), k); };
          };
          auto found = std::make_unique<TPage::TImageEntry>();
          // A key between entries finds the one before it.
          page->FindInImage(compare(keys[std::size_t(2 * a - 2)]), *found);
          EXPECT_EQ(found->Position, a - 1);
          page->FindInImage(compare(key), *found);
          ASSERT_EQ(found->Position, a);
          ASSERT_EQ(TKey(found->Key, found->Key + k), key);
          // Before and After are compared just where such a neighbour exists; at the two ends of
          // the page their content is left unchecked.
          if (a > 1) {
            EXPECT_EQ(TKey(found->Before, found->Before + k), keys[std::size_t(2 * a - 3)]);
          }
          if (a < n) {
            EXPECT_EQ(TKey(found->After, found->After + k), keys[std::size_t(2 * a + 1)]);
          }
          // The delete works from what the search found, so that result must describe the image as
          // it is now. After a deletion a new search is needed, as the second delete below does.
          ASSERT_TRUE(page->DeleteInImage(*found));
          EXPECT_TRUE(page->IsEncoded());
          EXPECT_TRUE(page->Dirty);

          // The reference takes the ordinary path on its own copy: counts off first, then the
          // entry out.
          std::unique_ptr<TPage> decoded = Load(d, onDisk);
          decoded->UpdateCompression(a, false);
          decoded->DeleteEntry(a);
          EXPECT_EQ(page->GetCompressedSize(), decoded->GetCompressedSize());
          TBytes held(4096);
          ASSERT_TRUE(page->FileBytes(held.data()));
          EXPECT_EQ(held, onDisk) << "the commit's journal needs the file's bytes";
          std::vector<std::int32_t> numbers, expected;
          page->ForEachEntryNumber(1, [&](std::int32_t v) { numbers.push_back(v); });
          decoded->ForEachEntryNumber(1, [&](std::int32_t v) { expected.push_back(v); });
          EXPECT_EQ(numbers, expected);
          // A second delete in place, then one that decodes the edited image.
          page->FindInImage(compare(keys[5]), *found);
          ASSERT_TRUE(page->DeleteInImage(*found));
          decoded->UpdateCompression(found->Position, false);
          decoded->DeleteEntry(found->Position);
          EXPECT_EQ(Save(*page), Save(*decoded));
          EXPECT_FALSE(page->Dirty);
          ASSERT_TRUE(page->FileBytes(held.data()));
          EXPECT_EQ(held, Save(*decoded));
          // An ordinary delete after the save must start from the image as edited in place, not
          // from the bytes first read. Stale bytes would bring the two deleted entries back.
          page->UpdateCompression(3, false);
          page->DeleteEntry(3);
          decoded->UpdateCompression(3, false);
          decoded->DeleteEntry(3);
          EXPECT_EQ(Save(*page), Save(*decoded));
        }
      }
      // A key below every entry is found nowhere.
      std::unique_ptr<TPage> page = Load(d, onDisk);
      auto found = std::make_unique<TPage::TImageEntry>();
      // keys[0] is the smallest key and was left out of the page, so no entry lies at or below it.
      page->FindInImage([&](const std::uint8_t* e) { return std::memcmp(e, keys[0].data(), k); }, *found);
      EXPECT_EQ(found->Position, 0);
    }
}

// An uncompressed page as read takes a delete, a count and a number in its
// image; it must save, and report to a commit, what a decoded page does.
TEST_F(PageTest, AnUncompressedPageEditedInItsImageWritesWhatADecodedOneWrites) {
  using TChange = void (*)(TPage&);
  // The deletes here need no UpdateCompression beforehand, because an uncompressed page has no
  // leading or trailing counts to maintain.
  const struct {
    const char* Label;
    TChange Change;
  } changes[] = {
      {"the first entry deleted", [](TPage& p) { p.DeleteEntry(1); }},
      {"an entry deleted", [](TPage& p) { p.DeleteEntry(20); }},
      {"the last entry deleted", [](TPage& p) { p.DeleteEntry(p.GetEntries()); }},
      {"a count lowered", [](TPage& p) { p.DecEntryCount(7); }},
      {"a number changed", [](TPage& p) { p.SetEntryNumber(9, 4242); }},
      {"a delete, then a count and a number behind it",
       [](TPage& p) {
         // The later positions refer to the page after the delete: 30 and 31 were entries 31 and
         // 32 before. An edit in the image must use the shifted places too.
         p.DeleteEntry(5);
         p.SetEntryCount(30, 77);
         p.SetEntryNumber(31, 55);
       }},
  };
  const std::vector<TKey> keys = MakeKeys(TRoundTripCase{"Random", 12, false, 0}, 50, 3);
  for (std::uint8_t kind : {pkLeaf, pkInternal})
    for (bool text : {false, true}) {
      const TIndexDefinition d = MakeDefinition(12, false, icNone, text);
      std::unique_ptr<TPage> made = NewPage(d, kind);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        Append(*made, keys[i], static_cast<std::int32_t>(i + 100));
        made->SetEntryCount(made->GetEntries(), static_cast<std::int32_t>(i + 3));
      }
      TBytes onDisk = Save(*made);
      onDisk[4095] = 0x66;  // what lies past the entries is the file's own
      for (const auto& change : changes) {
        SCOPED_TRACE(std::string(change.Label) + ", kind " + std::to_string(kind) + (text ? ", text" : ""));
        std::unique_ptr<TPage> page = Load(d, onDisk);
        std::unique_ptr<TPage> decoded = Load(d, onDisk);
        // Asking for room for no further entries serves to make this copy decode, so the same
        // change runs through the decoded path. The assertion confirms that the two pages really
        // are in different states.
        decoded->ReserveEntries(0);
        ASSERT_FALSE(decoded->IsEncoded());
        change.Change(*page);
        change.Change(*decoded);
        // Tested straight after the change, before the comparisons below read any entries, so it
        // speaks about the change alone.
        EXPECT_TRUE(page->IsEncoded());
        // Counts belong to internal pages that keep them only.
        EXPECT_EQ(page->Dirty, decoded->Dirty);
        TBytes held(4096);
        ASSERT_TRUE(page->FileBytes(held.data()));
        EXPECT_EQ(held, onDisk);
        ASSERT_EQ(page->GetEntries(), decoded->GetEntries());
        for (std::int32_t a = 1; a <= page->GetEntries(); ++a) {
          ASSERT_EQ(TKey(page->GetEntry(a), page->GetEntry(a) + 12), TKey(decoded->GetEntry(a), decoded->GetEntry(a) + 12));
          ASSERT_EQ(page->GetEntryNumber(a), decoded->GetEntryNumber(a));
          ASSERT_EQ(page->GetEntryCount(a), decoded->GetEntryCount(a));
        }
        const TBytes saved = Save(*decoded);
        TBytes over(4096, 0xEE);
        page->SaveOver(over.data(), onDisk.data());
        EXPECT_EQ(over, saved);
        ASSERT_TRUE(page->FileBytes(held.data()));
        EXPECT_EQ(held, saved);
      }
    }
}

TEST_F(PageTest, PositionsOutsideThePageAreHarmless) {
  std::unique_ptr<TPage> page = NewPage(MakeDefinition(4, true, icNone), pkLeaf);
  // Positions run from 1 to the entry count. Outside that range reads give 0 or a null pointer and
  // writes do nothing, on an empty page as well.
  EXPECT_EQ(page->GetEntryNumber(1), 0);
  EXPECT_EQ(page->GetEntry(1), nullptr);
  page->SetEntryNumber(1, 5);
  Append(*page, TKey{1, 2, 3, 4}, 9);
  EXPECT_EQ(page->GetEntryNumber(0), 0);
  EXPECT_EQ(page->GetEntryNumber(2), 0);
  page->SetEntryNumber(-3, 1);
  page->SetEntryKey(7, TKey{9, 9, 9, 9}.data());
  // Nothing is at position 5, so nothing is removed and the result is the last valid position, 1.
  EXPECT_EQ(page->DeleteEntry(5), 1);
  EXPECT_EQ(page->GetEntries(), 1);
  EXPECT_EQ(page->GetEntryCount(1), 1);  // a leaf entry counts as one record
  // A key taken from the page itself survives the move of its storage.
  const std::int32_t a = page->InsertEntry(page->GetEntry(1), 1);
  EXPECT_EQ(TKey(page->GetEntry(a), page->GetEntry(a) + 4), (TKey{1, 2, 3, 4}));
}

TEST_F(PageTest, DataPagesAndPagesOfNoIndexKeepTheirBodyAsItIs) {
  std::unique_ptr<TPage> page = NewPage(MakeDefinition(8, true, icFull), pkLeaf);
  page->SetDataPage();
  EXPECT_EQ(page->GetKind(), pkData);
  // The 21 characters are copied without a terminating zero, so the comparisons use the same
  // length.
  std::memcpy(page->GetDataBody(), "text index parameters", 21);
  page->SetNextPage(12);
  const TBytes image = Save(*page);
  EXPECT_EQ(0, std::memcmp(image.data() + 13, "text index parameters", 21));
  std::unique_ptr<TPage> back = Load(MakeDefinition(8, true, icFull), image);
  ASSERT_TRUE(back->IsDataPage());
  EXPECT_EQ(0, std::memcmp(back->GetDataBody(), "text index parameters", 21));
  EXPECT_EQ(back->GetNextPage(), 12);

  // A leaf read without its index's settings is written back unchanged.
  std::unique_ptr<TPage> leaf = NewPage(MakeDefinition(6, true, icFull), pkLeaf);
  Append(*leaf, TKey{1, 2, 3, 0, 0, 0}, 7);
  const TBytes leafImage = Save(*leaf);
  std::unique_ptr<TBuffer> buffer = file.NewBuffer();
  TPage& blind = static_cast<TPage&>(*buffer);
  // The physical order is no index with a definition, so this page has no key length to split
  // entries by. Entry 1 therefore reports number 0, and the body must be carried as raw bytes.
  blind.Clear(kPhysicalOrderIndex);
  blind.LoadFrom(leafImage.data());
  EXPECT_EQ(blind.GetEntryNumber(1), 0);
  TBytes again(4096, 0);
  blind.SaveTo(again.data());
  // Thirty bytes cover the 13-byte header and the single entry, which takes 9 bytes: L, T, three
  // key bytes and the number.
  EXPECT_EQ(TBytes(again.begin(), again.begin() + 30), TBytes(leafImage.begin(), leafImage.begin() + 30));
}

// --- Damaged bodies ------------------------------------------------------------

TEST(IndexPageCodec, DamagedBodiesAreRefused) {
  struct Case {
    const char* name;
    std::uint16_t keyLength;
    bool unique;
    std::uint8_t mode;
    std::uint8_t kind;
    std::uint32_t count;
    TBytes body;
  } cases[] = {
      {"leading above the key", 4, true, icDuplicateByte, pkLeaf, 2, {0, 1, 2, 3, 4, 1, 0, 0, 0, 5, 9, 2, 0, 0, 0}},
      {"trailing above the rest", 4, true, icFull, pkLeaf, 2, {0, 0, 1, 2, 3, 4, 1, 0, 0, 0, 2, 3, 2, 0, 0, 0}},
      {"trailing into the RecordID", 9, false, icFull, pkLeaf, 1, {0, 6, 1, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"mode 2 trailing into the RecordID", 9, false, icTrailingByte, pkLeaf, 1, {6, 1, 0, 0, 0, 1, 1, 0, 0, 0}},
      {"mode 2 trailing above the key", 4, true, icTrailingByte, pkLeaf, 1, {5, 1, 0, 0, 0}},
      {"last entry cut short", 4, true, icNone, pkLeaf, 2, {1, 2, 3, 4, 1, 0, 0, 0, 1, 2, 3}},
      {"more entries than the body holds", 4, true, icFull, pkLeaf, 1000, TBytes(200, 0)},
      {"unknown page kind", 4, true, icNone, 9, 1, TBytes(8, 0)},
      {"unknown compression mode", 4, true, 7, pkLeaf, 1, TBytes(8, 0)},
      {"internal entry cut short", 4, true, icNone, pkInternal, 1, TBytes(11, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPageSettings s = TPageSettings::FromDefinition(MakeDefinition(c.keyLength, c.unique, c.mode));
    s.Compression = c.mode;  // as the codec might be handed it
    // Exactly the body's bytes are readable: the sanitizer build catches any
    // read past them.
    std::unique_ptr<std::uint8_t[]> body(new std::uint8_t[c.body.size()]);
    std::memcpy(body.get(), c.body.data(), c.body.size());
    // Room for 100 entries is enough although one case claims 1000. Its 200 zero bytes read as
    // entries of 2 + 4 + 4 = 10 bytes, so the body runs out after 20 and the decoder must stop
    // there.
    std::vector<std::uint8_t> entries(std::size_t(std::min<std::uint32_t>(c.count, 100)) * IndexEntrySize(c.keyLength));
    std::uint32_t used = 0;
    EXPECT_FALSE(DecodeIndexPageBody(s, c.kind, c.count, body.get(), static_cast<std::uint32_t>(c.body.size()),
                                     entries.data(), used));
  }
}

TEST_F(PageTest, ADamagedPageReadRaisesIndexCorrupt) {
  const TIndexDefinition d = MakeDefinition(6, true, icFull);
  std::unique_ptr<TPage> page = NewPage(d, pkLeaf);
  Append(*page, TKey{1, 2, 3, 0, 0, 0}, 1);
  Append(*page, TKey{1, 2, 4, 0, 0, 0}, 2);
  TBytes image = Save(*page);
  // The first entry has L, T, three key bytes and four number bytes, 9 in all, so the second
  // entry's L follows at 13 + 9.
  image[13 + 9] = 7;  // second entry's L: above the key length
  std::unique_ptr<TPage> back = NewPage(d, 0);
  EXPECT_EQ(qv7test::EngineErrorOf([&] { back->LoadFrom(image.data()); }), KESTRO_INDEXCORRUPT);
  // A refused read leaves the page empty rather than half filled, and the same page is then used
  // for another read.
  EXPECT_EQ(back->GetEntries(), 0);
  image = Save(*page);
  image[1] = 0xFF;  // 65535 entries claimed
  image[2] = 0xFF;
  EXPECT_EQ(qv7test::EngineErrorOf([&] { back->LoadFrom(image.data()); }), KESTRO_INDEXCORRUPT);
}

TEST_F(PageTest, ADamagedModeByteLeavesTheIndexUncompressed) {
  // Mode 9 does not exist. The page falls back to icNone, and saving and loading must agree on
  // that, or the plain entries would be read as compressed ones.
  const TIndexDefinition d = MakeDefinition(6, true, 9);
  std::unique_ptr<TPage> page = NewPage(d, pkLeaf);
  EXPECT_EQ(page->Settings().Compression, icNone);
  Append(*page, TKey{1, 2, 3, 0, 0, 0}, 1);
  Append(*page, TKey{1, 2, 4, 0, 0, 0}, 2);
  std::unique_ptr<TPage> back = Load(d, Save(*page));
  EXPECT_EQ(back->GetEntryNumber(2), 2);
  EXPECT_EQ(back->GetCompressedSize(), 0u);
}

TEST_F(PageTest, EntriesThatCannotBeEncodedAreNotWritten) {
  std::unique_ptr<TPage> page = NewPage(MakeDefinition(6, true, icNone), pkLeaf);
  TKey key(6, 0);
  // The entries take 5000 bytes against a body of 4083. Inserting them is allowed, as pages may be
  // overfull in memory, so it is the save that has to refuse.
  for (int i = 0; i < 500; ++i) {  // far more than 4083 / 10
    key[5] = static_cast<std::uint8_t>(i);
    key[4] = static_cast<std::uint8_t>(i >> 8);
    Append(*page, key, i);
  }
  TBytes image(4096);
  EXPECT_EQ(qv7test::EngineErrorOf([&] { page->SaveTo(image.data()); }), KESTRO_INDEXCORRUPT);
}

// Mutated pages of every mode: each read either succeeds, and then writes
// back and reads again to the same entries, or raises 8965.
TEST_F(PageTest, FuzzedPagesReadCleanlyOrRaise) {
  // The fixed seed makes all 3000 iterations repeatable, including the totals compared at the end.
  std::mt19937 random(20240611);
  const struct {
    std::uint16_t keyLength;
    bool unique;
  } shapes[] = {{6, true}, {9, false}, {68, false}, {300, true}, {5, false}};
  int refused = 0, read = 0;
  for (int iteration = 0; iteration < 3000; ++iteration) {
    const auto& shape = shapes[random() % std::size(shapes)];
    const std::uint8_t mode = static_cast<std::uint8_t>(random() % 4);
    const std::uint8_t kind = static_cast<std::uint8_t>(random() % 4);
    const TIndexDefinition d = MakeDefinition(shape.keyLength, shape.unique, mode, random() % 5 == 0);
    std::unique_ptr<TPage> page = NewPage(d, kind);
    const TRoundTripCase c{"", shape.keyLength, shape.unique, static_cast<int>(random() % 4)};
    Fill(*page, MakeKeys(c, 1 + random() % 40, iteration));
    TBytes image = Save(*page);
    const int flips = 1 + static_cast<int>(random() % 6);
    for (int f = 0; f < flips; ++f) {
      // One change in four hits the 13 header bytes, such as the kind, entry count or compressed
      // size. The others fall in the first 600 body bytes, which can also lie behind the last
      // entry of a short page and then may do no harm.
      const std::size_t at = random() % 4 == 0 ? random() % 13 : 13 + random() % 600;
      image[at] = static_cast<std::uint8_t>(random());
    }
    std::unique_ptr<TPage> back = NewPage(d, 0);
    const std::uint16_t code = qv7test::EngineErrorOf([&] { back->LoadFrom(image.data()); });
    if (code != 0) {
      ASSERT_EQ(code, KESTRO_INDEXCORRUPT);
      ++refused;
      continue;
    }
    ++read;
    // A changed kind byte can turn the image into a data page, which has no entries to compare.
    if (back->IsDataPage())
      continue;
    TBytes again(4096);
    ASSERT_EQ(qv7test::EngineErrorOf([&] { back->SaveTo(again.data()); }), 0);
    std::unique_ptr<TPage> third = NewPage(d, 0);
    third->LoadFrom(again.data());
    ASSERT_EQ(third->GetEntries(), back->GetEntries());
    // Compares the key and the four bytes of the entry number behind it; the record counts of
    // internal pages are not part of this check.
    for (std::int32_t a = 1; a <= back->GetEntries(); ++a)
      ASSERT_EQ(0, std::memcmp(third->GetEntry(a), back->GetEntry(a), shape.keyLength + 4));
  }
  // Both outcomes must occur often. Otherwise the loop could pass while exercising just one of
  // them, for example if every page were refused.
  EXPECT_GT(refused, 100);
  EXPECT_GT(read, 100);
}

// Every length a key piece can have, each with the bytes around it: the
// piece lands whole and nothing beside it moves.
TEST(FewBytesTest, CopiesAndZeroesExactlyTheLengthGiven) {
  constexpr std::uint32_t kRoom = 300;
  for (std::uint32_t n = 0; n <= 260; ++n) {
    std::uint8_t from[kRoom], copied[kRoom], zeroed[kRoom];
    for (std::uint32_t i = 0; i < kRoom; ++i) {
      // Multiplying by the odd number 7 gives 256 different bytes before the pattern repeats, so a
      // piece copied from a slightly wrong place shows up.
      from[i] = static_cast<std::uint8_t>(i * 7 + 1);
      copied[i] = zeroed[i] = 0xEE;
    }
    CopyFewBytes(copied + 3, from + 5, n);
    ZeroFewBytes(zeroed + 3, n);
    for (std::uint32_t i = 0; i < kRoom; ++i) {
      const bool inside = i >= 3 && i < 3 + n;
      // The copy goes from offset 5 to offset 3, so byte i of the target comes from i + 2: target
      // 3 holds from[5]. At length 0 no index counts as inside, and both buffers must be
      // untouched.
      ASSERT_EQ(copied[i], inside ? from[i + 2] : 0xEE) << "length " << n << " at " << i;
      ASSERT_EQ(zeroed[i], inside ? 0 : 0xEE) << "length " << n << " at " << i;
    }
  }
}

}  // namespace
}  // namespace kestro
