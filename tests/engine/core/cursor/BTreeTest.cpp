// The B-tree of an index: a randomized run of tens of thousands of inserts
// and deletes on 1,024-byte pages checked against a sorted copy after every
// phase (structure, ordinals, range counts, no page lost), the edge cases of
// splits, root growth and collapse, first-key propagation, keys so long that
// internal pages hold two entries, restarts after a change by another
// process, and the errors of a damaged tree.
#include "engine/core/cursor/BTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine/EngineErrors.h"
#include "engine/library/text/KeyEncoding.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"

namespace kestro {
namespace {

using qv7test::MakeFields;
using qv7test::TIndexSpec;
using qv7test::TTreeTable;

// About 2 s under the sanitizers, so the sanitizer build runs the full count.
constexpr std::int32_t kRandomKeyCount = 50000;

using qv7test::EngineErrorOf;

// How the randomized run makes the key of a value: an Integer key (plain
// bytes) or a String key with shared prefixes (exercises compression).
struct TKeyShape {
  const char* Label;
  bool StringKey;
  std::uint8_t Compression;
};

class TRandomTreeTest : public ::testing::TestWithParam<TKeyShape> {
protected:
  TRandomTreeTest()
      : table_(MakeFields({{"Code", dtInteger}, {"Name", dtString, 12}}),
               {TIndexSpec{
                   "ByKey", {std::int16_t(GetParam().StringKey ? 2 : 1)}, true, false, {}, GetParam().Compression}}) {}

  std::vector<std::uint8_t> KeyOf(std::int32_t value) {
    std::vector<std::uint8_t> key(table_.KeyLength(), 0);
    key[0] = 1;
    if (GetParam().StringKey) {
      char text[16];
      std::snprintf(text, sizeof text, "N%09d", value);
      std::memcpy(key.data() + 1, text, std::strlen(text));
    } else {
      EncodeIntegerKey(value, key.data() + 1);
    }
    return key;
  }

  // Deletes a random half of Live from the tree and from Live.
  void DeleteRandomHalf(std::vector<std::pair<std::int32_t, std::int32_t>>& live, std::mt19937& random) {
    std::shuffle(live.begin(), live.end(), random);
    const std::size_t half = live.size() / 2;
    for (std::size_t i = 0; i < half; ++i)
      table_.Tree().DeleteKey(KeyOf(live[i].first).data());
    live.erase(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(half));
  }

  // Everything the tree must agree with: Live maps value -> record number.
  void CheckAgainst(const std::vector<std::pair<std::int32_t, std::int32_t>>& live, std::mt19937& random) {
    TBTree& tree = table_.Tree();
    std::vector<std::pair<std::vector<std::uint8_t>, std::int32_t>> sorted;
    sorted.reserve(live.size());
    for (const auto& [value, record] : live)
      sorted.emplace_back(KeyOf(value), record);
    const std::uint16_t k = table_.KeyLength();
    // Byte order is index order for these keys.
    auto compare = [k](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
      return std::memcmp(a.data(), b.data(), k);
    };
    std::sort(sorted.begin(), sorted.end(),
              [&](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
    const std::int64_t n = static_cast<std::int64_t>(sorted.size());

    ASSERT_EQ(tree.GetRecordCount(), n);
    const std::int32_t root = tree.GetRootPage();
    ASSERT_EQ(root == 0, n == 0);
    if (root != 0) {
      ASSERT_TRUE(tree.VerifyIndexPage(root, nullptr, n, kRandomKeyCount));
    }
    // Every page is either in the tree or on the free chain.
    ASSERT_EQ(table_.TreePageCount() + table_.FreePageCount(), table_.Index().GetBufferCount());

    std::vector<std::uint8_t> key(k);
    for (std::int64_t i = 1; i <= n; ++i) {
      TIndexPosition position;
      ASSERT_TRUE(tree.GoToOrdinal(i, position)) << i;
      std::int32_t record = 0;
      tree.ReadEntry(position, key.data(), &record);
      ASSERT_EQ(key, sorted[std::size_t(i - 1)].first) << "ordinal " << i;
      ASSERT_EQ(record, sorted[std::size_t(i - 1)].second) << "ordinal " << i;
    }
    TIndexPosition outside;
    EXPECT_FALSE(tree.GoToOrdinal(n + 1, outside));

    // Sole keys sought in key order (each within the leaf the one before
    // ended in, which the changes since the last phase may have split,
    // merged or freed), then some in random order and some absent.
    for (std::int64_t i = 0; i < n; i += 3) {
      const auto& [sought, wanted] = sorted[std::size_t(i)];
      std::int32_t record = -1;
      ASSERT_TRUE(tree.FindSoleKey(sought.data(), k, record));
      ASSERT_EQ(record, wanted) << "sole key " << i;
    }
    std::uniform_int_distribution<std::int32_t> anyValue(0, 7 * kRandomKeyCount);
    const auto findSole = [&](std::int32_t value) {
      const std::vector<std::uint8_t> sought = KeyOf(value);
      const auto at = std::lower_bound(sorted.begin(), sorted.end(), sought,
                                       [&](const auto& e, const auto& v) { return compare(e.first, v) < 0; });
      const std::int32_t wanted = at != sorted.end() && compare(at->first, sought) == 0 ? at->second : 0;
      std::int32_t record = -1;
      ASSERT_TRUE(tree.FindSoleKey(sought.data(), k, record) || n == 0);
      ASSERT_EQ(n == 0 ? 0 : record, wanted) << "value " << value;
    };
    for (int r = 0; r < 200; ++r)
      ASSERT_NO_FATAL_FAILURE(findSole(anyValue(random)));
    // Every value of a stretch in order: present keys are neighbouring
    // entries, absent ones fall between them or past a leaf's last.
    for (std::int32_t from = anyValue(random), value = from; value < from + 3000; ++value)
      ASSERT_NO_FATAL_FAILURE(findSole(value));

    // The leaf chain in both directions holds the same keys.
    std::int64_t walked = 0;
    TIndexPosition position;
    if (tree.GoToLast(position)) {
      do {
        ++walked;
        ASSERT_EQ(position.Ordinal, n - walked + 1);
      } while (tree.StepPrior(position));
    }
    ASSERT_EQ(walked, n);

    // Ranges against a count over the sorted copy.
    std::uniform_int_distribution<std::int32_t> bound(-10, 7 * kRandomKeyCount + 10);
    for (int r = 0; r < 300; ++r) {
      std::int32_t lo = bound(random);
      std::int32_t hi = r % 10 == 0 ? lo : bound(random);  // some ranges of one value
      if (r % 7 == 0 && n > 0)
        lo = live[std::size_t(r) % live.size()].first;  // bounds on live keys
      const std::vector<std::uint8_t> low = KeyOf(lo), high = KeyOf(hi);
      const std::int64_t expected = std::count_if(sorted.begin(), sorted.end(), [&](const auto& e) {
        return compare(e.first, low) >= 0 && compare(e.first, high) <= 0;
      });
      ASSERT_EQ(tree.CountRange(low.data(), high.data(), k), expected) << lo << ".." << hi;
    }
  }

  TTreeTable table_;
};

TEST_P(TRandomTreeTest, InsertsAndDeletesKeepEveryInvariant) {
  TBTree& tree = table_.Tree();
  std::mt19937 random(20240614);
  std::vector<std::int32_t> values(kRandomKeyCount);
  for (std::int32_t i = 0; i < kRandomKeyCount; ++i)
    values[std::size_t(i)] = 7 * i + 3;  // gaps: range bounds fall between keys
  std::shuffle(values.begin(), values.end(), random);

  std::vector<std::pair<std::int32_t, std::int32_t>> live;
  for (std::int32_t i = 0; i < kRandomKeyCount; ++i) {
    tree.InsertKey(KeyOf(values[std::size_t(i)]).data(), i + 1);
    live.emplace_back(values[std::size_t(i)], i + 1);
  }
  CheckAgainst(live, random);
  ASSERT_FALSE(HasFailure());

  DeleteRandomHalf(live, random);
  CheckAgainst(live, random);
  ASSERT_FALSE(HasFailure());
  for (std::size_t i = 0; i < 50; ++i)
    EXPECT_TRUE(tree.KeyExistsForRecord(KeyOf(live[i].first).data(), live[i].second));

  // Delete the rest: the index is empty and every page is free again.
  for (const auto& [value, record] : live)
    tree.DeleteKey(KeyOf(value).data());
  live.clear();
  CheckAgainst(live, random);
  EXPECT_EQ(tree.GetRootPage(), 0);
  EXPECT_EQ(table_.FreePageCount(), table_.Index().GetBufferCount());
}

// A tree loaded from ascending keys in bulk is one the B-tree's own
// operations keep working on.
TEST_P(TRandomTreeTest, ATreeLoadedFromAscendingKeysKeepsEveryInvariantThroughLaterChanges) {
  TBTree& tree = table_.Tree();
  std::mt19937 random(20261215);
  std::vector<std::pair<std::int32_t, std::int32_t>> live;
  {
    TSortedIndexLoad load(tree);
    for (std::int32_t i = 0; i < kRandomKeyCount; ++i) {
      ASSERT_TRUE(load.Add(KeyOf(7 * i + 3).data(), i + 1));
      live.emplace_back(7 * i + 3, i + 1);
    }
    // A key not above the last one is refused and changes nothing.
    EXPECT_FALSE(load.Add(KeyOf(7 * (kRandomKeyCount - 1) + 3).data(), kRandomKeyCount + 1));
    EXPECT_FALSE(load.Add(KeyOf(0).data(), kRandomKeyCount + 1));
    load.Finish();
  }
  CheckAgainst(live, random);
  ASSERT_FALSE(HasFailure());

  // Keys between the loaded ones, then a random half deleted.
  for (std::int32_t i = 0; i < kRandomKeyCount / 4; ++i) {
    const std::int32_t value = 7 * (i * 3) + 5;
    // Record numbers stay within the slots the check allows.
    tree.InsertKey(KeyOf(value).data(), i + 1);
    live.emplace_back(value, i + 1);
  }
  DeleteRandomHalf(live, random);
  CheckAgainst(live, random);
}

INSTANTIATE_TEST_SUITE_P(Shapes, TRandomTreeTest,
                         ::testing::Values(TKeyShape{"IntegerKey", false, icNone},
                                           TKeyShape{"StringKeyFullCompression", true, icFull}),
                         [](const auto& info) { return std::string(info.param.Label); });

// An Integer key of the unique "ByKey" index of a two-field table.
class TSmallTreeTest : public ::testing::Test {
protected:
  TSmallTreeTest() : table_(MakeFields({{"Code", dtInteger}}), {TIndexSpec{"ByKey", {1}}}) {}

  std::vector<std::uint8_t> KeyOf(std::int32_t value) {
    std::vector<std::uint8_t> key(table_.KeyLength(), 0);
    key[0] = 1;
    EncodeIntegerKey(value, key.data() + 1);
    return key;
  }
  TPageRef& Root(TPageRef& ref) {
    table_.Tree().ReadRootPage(ref);
    return ref;
  }

  TTreeTable table_;
};

TEST_F(TSmallTreeTest, FirstKeyMakesARootLeafAndLastKeyFreesIt) {
  TBTree& tree = table_.Tree();
  tree.InsertKey(KeyOf(5).data(), 1);
  {
    TPageRef root;
    ASSERT_TRUE(tree.ReadRootPage(root));
    EXPECT_EQ(root->GetKind(), pkRootLeaf);
    EXPECT_EQ(root->GetEntries(), 1);
    EXPECT_EQ(root->GetEntryNumber(1), 1);
  }
  const std::int32_t page = tree.GetRootPage();
  tree.DeleteKey(KeyOf(5).data());
  EXPECT_EQ(tree.GetRootPage(), 0);
  EXPECT_EQ(table_.Index().GetFirstFree(), page);
  EXPECT_EQ(tree.GetRecordCount(), 0);
  TIndexPosition position;
  EXPECT_FALSE(tree.GoToFirst(position));
  EXPECT_FALSE(tree.SearchKey(KeyOf(5).data()));
  // The freed page is taken again by the next key.
  tree.InsertKey(KeyOf(6).data(), 2);
  EXPECT_EQ(tree.GetRootPage(), page);
  EXPECT_EQ(table_.Index().GetFirstFree(), 0);
}

TEST_F(TSmallTreeTest, OverfullLeafSplitsIntoAGrownRoot) {
  TBTree& tree = table_.Tree();
  // Key length 5: a leaf holds 1011 / 9 = 112 entries; the 113th splits it
  // into 57 and 56 under a new internal root with two entries.
  TPageRef probe;
  for (std::int32_t i = 1; i <= 112; ++i)
    tree.InsertKey(KeyOf(i * 10).data(), i);
  ASSERT_TRUE(tree.ReadRootPage(probe));
  EXPECT_EQ(probe->GetKind(), pkRootLeaf);
  EXPECT_EQ(probe->GetEntryLimit(), 112);
  probe.Release();

  tree.InsertKey(KeyOf(1130).data(), 113);
  TPageRef root;
  ASSERT_TRUE(tree.ReadRootPage(root));
  EXPECT_EQ(root->GetKind(), pkRootInternal);
  ASSERT_EQ(root->GetEntries(), 2);
  EXPECT_EQ(root->GetEntryCount(1), 57);
  EXPECT_EQ(root->GetEntryCount(2), 56);
  EXPECT_EQ(root->GetEntryCount(1) + root->GetEntryCount(2), 113);
  const std::int32_t left = root->GetEntryNumber(1), right = root->GetEntryNumber(2);
  root.Release();
  TPageRef l, r;
  tree.ReadIndexPage(left, l);
  tree.ReadIndexPage(right, r);
  EXPECT_EQ(l->GetKind(), pkLeaf);
  EXPECT_EQ(r->GetKind(), pkLeaf);
  EXPECT_EQ(l->GetNextPage(), right);
  EXPECT_EQ(r->GetPriorPage(), left);
  EXPECT_EQ(l->GetPriorPage(), 0);
  EXPECT_EQ(r->GetNextPage(), 0);
  EXPECT_EQ(std::memcmp(r->GetEntry(1), KeyOf(580).data(), 5), 0);
  l.Release();
  r.Release();
  EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 113, 113));
}

TEST_F(TSmallTreeTest, LowestKeyReachesTheParentsUpToTheRoot) {
  TBTree& tree = table_.Tree();
  for (std::int32_t i = 1; i <= 10000; ++i)
    tree.InsertKey(KeyOf(i * 10).data(), i);
  TPageRef root;
  ASSERT_TRUE(tree.ReadRootPage(root));
  ASSERT_EQ(root->GetKind(), pkRootInternal);
  root.Release();
  ASSERT_GE(tree.GetLevel(), 3);  // root, internal, leaf

  tree.InsertKey(KeyOf(1).data(), 10001);
  // Every level's first entry now carries the new lowest key.
  std::int32_t page = tree.GetRootPage();
  for (int level = 1;; ++level) {
    TPageRef ref;
    tree.ReadIndexPage(page, ref);
    ASSERT_EQ(std::memcmp(ref->GetEntry(1), KeyOf(1).data(), 5), 0) << "level " << level;
    if (ref->IsLeaf())
      break;
    page = ref->GetEntryNumber(1);
  }
  EXPECT_TRUE(tree.KeyExistsForRecord(KeyOf(1).data(), 10001));
  EXPECT_FALSE(tree.KeyExistsForRecord(KeyOf(1).data(), 10000));
  EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 10001, 10001));

  // Deleting it hands the first keys back to the old lowest key.
  tree.DeleteKey(KeyOf(1).data());
  EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 10000, 10001));
  EXPECT_TRUE(tree.KeyExistsForRecord(KeyOf(10).data(), 1));
}

TEST_F(TSmallTreeTest, InternalRootLeftWithOneEntryGivesWayToItsChild) {
  TBTree& tree = table_.Tree();
  for (std::int32_t i = 1; i <= 113; ++i)
    tree.InsertKey(KeyOf(i).data(), i);
  const std::int32_t oldRoot = tree.GetRootPage();
  // Empty the right leaf: the root keeps one entry and hands over.
  for (std::int32_t i = 58; i <= 113; ++i)
    tree.DeleteKey(KeyOf(i).data());
  TPageRef root;
  ASSERT_TRUE(tree.ReadRootPage(root));
  EXPECT_NE(root.Number(), oldRoot);
  EXPECT_EQ(root->GetKind(), pkRootLeaf);
  EXPECT_EQ(root->GetEntries(), 57);
  EXPECT_EQ(root->GetPriorPage(), 0);
  EXPECT_EQ(root->GetNextPage(), 0);
  root.Release();
  EXPECT_EQ(table_.TreePageCount() + table_.FreePageCount(), table_.Index().GetBufferCount());
}

TEST_F(TSmallTreeTest, PositionsAndRangesFollowTheCounts) {
  TBTree& tree = table_.Tree();
  for (std::int32_t i = 1; i <= 500; ++i)
    tree.InsertKey(KeyOf(i * 2).data(), i);  // 2, 4, ..., 1000
  const std::uint16_t k = table_.KeyLength();
  TIndexPosition position;
  ASSERT_TRUE(tree.FindKey(KeyOf(300).data(), k, false, position));
  EXPECT_TRUE(position.Found);
  EXPECT_EQ(position.Ordinal, 150);
  ASSERT_TRUE(tree.FindKey(KeyOf(301).data(), k, true, position));
  EXPECT_FALSE(position.Found);
  EXPECT_EQ(position.Ordinal, 151);
  std::int32_t record = 0;
  tree.ReadEntry(position, nullptr, &record);
  EXPECT_EQ(record, 151);
  // A search that leaves out the ordinal reaches the same entry.
  for (const bool nearest : {false, true}) {
    for (const std::int32_t value : {1, 2, 300, 301, 999, 1000, 1001}) {
      TIndexPosition counted, uncounted;
      TFoundEntry a, b;
      ASSERT_TRUE(tree.FindKey(KeyOf(value).data(), k, nearest, counted, &a));
      ASSERT_TRUE(tree.FindKey(KeyOf(value).data(), k, nearest, uncounted, &b, false));
      EXPECT_EQ(uncounted.Page, counted.Page) << value;
      EXPECT_EQ(uncounted.Entry, counted.Entry) << value;
      EXPECT_EQ(uncounted.Found, counted.Found) << value;
      EXPECT_EQ(uncounted.Ordinal, 0) << value;
      EXPECT_EQ(b.Record, a.Record) << value;
      EXPECT_EQ(b.Below, a.Below) << value;
    }
  }

  struct TRangeCase {
    std::int32_t Low, High;
    std::int64_t Start, End, Count;
  } cases[] = {
      {2, 1000, 1, 500, 500}, {1, 1001, 1, 500, 500},  {3, 3, 2, 1, 0},           {4, 4, 2, 2, 1},
      {-5, 1, 1, 0, 0},       {1001, 2000, 0, 500, 0}, {501, 999, 251, 499, 249}, {10, 5, 5, 2, 0},
  };
  for (const TRangeCase& c : cases) {
    EXPECT_EQ(tree.CountToRangeStart(KeyOf(c.Low).data(), k), c.Start) << c.Low;
    EXPECT_EQ(tree.CountToRangeEnd(KeyOf(c.High).data(), k), c.End) << c.High;
    EXPECT_EQ(tree.CountRange(KeyOf(c.Low).data(), KeyOf(c.High).data(), k), c.Count) << c.Low << ".." << c.High;
  }
}

// A search starts where the spread of a page's keys puts the key: keys
// spread far from evenly must still be found exactly, on 4,096-byte pages
// (hundreds of entries) and on 1,024-byte ones (deeper trees).
TEST(BTreeSearch, KeysSpreadUnevenlyAreFoundWhereverTheSearchStarts) {
  struct TSpread {
    const char* Label;
    std::function<std::int32_t(std::int32_t)> Value;  // of I from 0, ascending
  } spreads[] = {
      {"dense", [](std::int32_t i) { return i + 1; }},
      {"cubic", [](std::int32_t i) { return i * i / 16 * i + i; }},
      {"two clusters", [](std::int32_t i) { return i < 1500 ? i * 3 : (1 << 30) + i * 3; }},
      {"across zero", [](std::int32_t i) { return (i - 1500) * 1001; }},
      {"one outlier", [](std::int32_t i) { return i < 2999 ? i * 5 : std::numeric_limits<std::int32_t>::max(); }},
  };
  constexpr std::int32_t kCount = 3000;
  for (const std::int32_t pageSize : {1024, 4096}) {
    for (const TSpread& spread : spreads) {
      SCOPED_TRACE(std::string(spread.Label) + ", page " + std::to_string(pageSize));
      TTreeTable table(MakeFields({{"Code", dtInteger}}), {TIndexSpec{"ByKey", {1}}}, pageSize);
      TBTree& tree = table.Tree();
      const std::uint16_t k = table.KeyLength();
      auto keyOf = [k](std::int32_t value) {
        std::vector<std::uint8_t> key(k, 0);
        key[0] = 1;
        EncodeIntegerKey(value, key.data() + 1);
        return key;
      };
      std::vector<std::int32_t> values(kCount);
      for (std::int32_t i = 0; i < kCount; ++i)
        values[std::size_t(i)] = spread.Value(i);
      std::vector<std::int32_t> order(values);
      std::shuffle(order.begin(), order.end(), std::mt19937(7));
      for (const std::int32_t v : order)
        tree.InsertKey(keyOf(v).data(), v == std::numeric_limits<std::int32_t>::max() ? 1 : 2);
      for (std::int32_t i = 0; i < kCount; ++i) {
        const std::int32_t v = values[std::size_t(i)];
        TIndexPosition position;
        ASSERT_TRUE(tree.FindKey(keyOf(v).data(), k, false, position));
        ASSERT_TRUE(position.Found) << v;
        ASSERT_EQ(position.Ordinal, i + 1) << v;
        // Absent keys next to a present one: the first entry not below
        // them and the last one not above.
        for (const std::int64_t probe : {std::int64_t(v) - 1, std::int64_t(v) + 1}) {
          if (probe < std::numeric_limits<std::int32_t>::min() || probe > std::numeric_limits<std::int32_t>::max() ||
              std::binary_search(values.begin(), values.end(), std::int32_t(probe)))
            continue;
          const auto at = std::lower_bound(values.begin(), values.end(), std::int32_t(probe)) - values.begin();
          const std::vector<std::uint8_t> key = keyOf(std::int32_t(probe));
          ASSERT_EQ(tree.CountToRangeStart(key.data(), k), at < kCount ? at + 1 : 0) << probe;
          ASSERT_EQ(tree.CountToRangeEnd(key.data(), k), at) << probe;
          ASSERT_FALSE(tree.SearchKey(key.data())) << probe;
        }
      }
    }
  }
}

TEST_F(TSmallTreeTest, ChangeByAnotherProcessRestartsFromTheRoot) {
  TBTree& tree = table_.Tree();
  for (std::int32_t i = 1; i <= 2000; ++i)
    tree.InsertKey(KeyOf(i).data(), i);
  // What another process would find on disk, then a cold cache.
  table_.Index().WriteDirtyBuffers(false);
  table_.Index().WriteHeader(true);
  table_.Index().FreeAllBuffers();
  int resyncs = 0;
  tree.OnTableChanged = [&] { ++resyncs; };

  table_.Table().ChangeOnNextMiss = true;
  EXPECT_TRUE(tree.SearchKey(KeyOf(1234).data()));
  EXPECT_EQ(resyncs, 1);
  EXPECT_EQ(table_.Table().ChangesReported, 1);

  // In the middle of a descent (the root is cached, a child is not).
  table_.Index().FreeAllBuffers();
  TPageRef root;
  ASSERT_TRUE(tree.ReadRootPage(root));
  root.Release();
  table_.Table().ChangeOnNextMiss = true;
  tree.InsertKey(KeyOf(5000).data(), 2001);
  EXPECT_EQ(resyncs, 2);
  EXPECT_EQ(tree.GetRecordCount(), 2001);
  EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 2001, 2001));
}

TEST_F(TSmallTreeTest, DamagedTreesAreReportedAsCorrupt) {
  TBTree& tree = table_.Tree();
  for (std::int32_t i = 1; i <= 300; ++i)
    tree.InsertKey(KeyOf(i).data(), i);
  EXPECT_EQ(EngineErrorOf([&] { tree.DeleteKey(KeyOf(999).data()); }), KESTRO_INDEXCORRUPT);
  EXPECT_EQ(tree.GetRecordCount(), 300);  // nothing was changed on the way
  // The forgiving delete: a missing key changes no count, a present one goes.
  EXPECT_FALSE(tree.DeleteKeyIfPresent(KeyOf(999).data()));
  EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 300, 300));
  EXPECT_TRUE(tree.DeleteKeyIfPresent(KeyOf(150).data()));
  EXPECT_FALSE(tree.SearchKey(KeyOf(150).data()));
  EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 299, 300));
  tree.InsertKey(KeyOf(150).data(), 150);

  // A record number outside the data file fails verification.
  EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 300, 300));
  EXPECT_FALSE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 300, 299));
  EXPECT_FALSE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 301, 300));
  EXPECT_FALSE(tree.VerifyIndexPage(tree.GetRootPage(), KeyOf(2).data(), 300, 300));
  EXPECT_FALSE(tree.VerifyIndexPage(table_.Index().GetNextNumber(), nullptr, 300, 300));

  // A root that is not a root page, and one without entries.
  TPageRef root;
  ASSERT_TRUE(tree.ReadRootPage(root));
  const std::int32_t child = root->GetEntryNumber(1);
  root.Release();
  const std::int32_t realRoot = tree.GetRootPage();
  tree.SetRootPage(child);
  EXPECT_EQ(EngineErrorOf([&] { tree.SearchKey(KeyOf(1).data()); }), KESTRO_INDEXCORRUPT);
  tree.SetRootPage(realRoot);
  {
    TPageRef page;
    tree.ReadIndexPage(child, page);
    page->SetKind(pkInternal);  // a leaf claiming to be internal, with no children
  }
  EXPECT_FALSE(tree.VerifyIndexPage(realRoot, nullptr, 300, 300));
  // A free chain pointing outside the file.
  table_.Index().SetFirstFree(table_.Index().GetNextNumber() + 5);
  TPageRef page;
  EXPECT_EQ(EngineErrorOf([&] { tree.AllocIndexPage(page); }), KESTRO_INDEXCORRUPT);
}

// Key ranges of a non-unique index too large for its pages to be read one
// by one, each walked with the cache emptied first: a plain index's leaves
// are searched where the file lies mapped and not cached, a compressed
// one's are read through the cache, and both give the records of exactly
// the keys in range, through runs of equal keys that cross leaves. A leaf
// damaged on disk is reported as corrupt by either walk.
TEST(BTreeRanges, AWalkWhereTheFileLiesGivesWhatTheCacheGives) {
  constexpr std::int32_t kRecords = 40000;
  constexpr std::int32_t kRun = 7;  // records of one value
  struct TRange {
    std::int32_t from, to;
  };
  const TRange ranges[] = {{100, 100}, {1000, 1400}, {0, kRecords / kRun}, {-50, 3},   {5710, 9999},
                           {6000, 7000}, {300, 200},  {-10, -1}};
  for (const std::uint8_t mode : {icNone, icFull}) {
    SCOPED_TRACE(mode == icNone ? "plain" : "compressed");
    TTreeTable table(MakeFields({{"Code", dtInteger}}), {TIndexSpec{"ByCode", {1}, false, false, {}, mode}});
    TBTree& tree = table.Tree();
    auto keyOf = [&](std::int32_t value, std::int32_t id) {
      auto record = table.NewRecord(id);
      table.SetInteger(record, 1, value);
      return table.KeyOf(record);
    };
    for (std::int32_t i = 1; i <= kRecords; ++i)
      tree.InsertKey(keyOf(i / kRun, i).data(), i);
    table.Index().WriteDirtyBuffers(false);
    table.Index().WriteHeader(true);
    auto collect = [&](std::int32_t from, std::int32_t to) {
      table.Index().FreeAllBuffers();
      std::vector<std::int32_t> records{-1};  // what was there stays
      tree.CollectRange(table.Keys(), keyOf(from, 0).data(), keyOf(to, std::numeric_limits<std::int32_t>::max()).data(),
                        records);
      return records;
    };
    collect(0, 0);  // the file's size learnt, as the first reads of a table learn it
    for (const TRange& r : ranges) {
      std::vector<std::int32_t> expected{-1};
      for (std::int32_t i = 1; i <= kRecords; ++i)
        if (i / kRun >= r.from && i / kRun <= r.to)
          expected.push_back(i);
      EXPECT_EQ(collect(r.from, r.to), expected) << r.from << " to " << r.to;
    }
    for (std::int32_t value = 0; value <= 400; ++value) {
      const std::vector<std::int32_t> records = collect(value, value);
      ASSERT_EQ(records.size(), value == 0 ? 7u : 8u) << value;
      EXPECT_EQ(records.back(), value * kRun + kRun - 1) << value;
    }
    // A change by another process, reported where a leaf is visited, starts
    // the walk again from the root (the pages above the leaves cached).
    if (mode == icNone) {
      int resyncs = 0;
      tree.OnTableChanged = [&] { ++resyncs; };
      collect(100, 100);
      table.Table().ChangeOnNextMiss = true;
      std::vector<std::int32_t> again;
      tree.CollectRange(table.Keys(), keyOf(100, 0).data(),
                        keyOf(101, std::numeric_limits<std::int32_t>::max()).data(), again);
      EXPECT_EQ(again.size(), 14u);
      EXPECT_EQ(resyncs, 1);
      EXPECT_EQ(table.Table().ChangesReported, 1);
    }

    collect(0, kRecords);
    const std::size_t cached = table.Index().BufferCount();
    if (mode == icNone)
      EXPECT_LT(cached, 5u) << "only the pages above the leaves";
    else
      EXPECT_GT(cached, 20u) << "the leaves too";

    // The first leaf, damaged on disk: an entry count past the page, then a
    // link to a page past the file.
    TPageRef page;
    ASSERT_TRUE(tree.ReadRootPage(page));
    while (page->IsInternal())
      tree.ReadIndexPage(page->GetEntryNumber(1), page);
    const long at = kIndexFirstPageOffset + long(page.Number() - 1) * table.Index().GetPageSize();
    page.Release();
    const std::int32_t past = table.Index().GetNextNumber() + 3;
    for (const auto& [offset, bytes] : {std::pair<long, std::vector<std::uint8_t>>{1, {0xff, 0x7f}},
                                        std::pair<long, std::vector<std::uint8_t>>{
                                            7, {std::uint8_t(past), std::uint8_t(past >> 8), std::uint8_t(past >> 16), 0}}}) {
      std::FILE* file = std::fopen(table.Index().FileName.c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      std::vector<std::uint8_t> kept(bytes.size());
      ASSERT_EQ(std::fseek(file, at + offset, SEEK_SET), 0);
      ASSERT_EQ(std::fread(kept.data(), 1, kept.size(), file), kept.size());
      ASSERT_EQ(std::fseek(file, at + offset, SEEK_SET), 0);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
      ASSERT_EQ(std::fflush(file), 0);
      EXPECT_EQ(EngineErrorOf([&] { collect(-5, 500); }), KESTRO_INDEXCORRUPT) << "at " << offset;
      ASSERT_EQ(std::fseek(file, at + offset, SEEK_SET), 0);
      ASSERT_EQ(std::fwrite(kept.data(), 1, kept.size(), file), kept.size());
      std::fclose(file);
    }
    EXPECT_EQ(collect(0, 0).size(), 7u);
  }
}

TEST(BTreeLongKeys, InternalPagesOfTwoEntriesStayConsistent) {
  // Key length 332 (a 330-character String): internal pages hold
  // 1011 / 340 = 2 entries and leaves 1011 / 336 = 3, so pages become an
  // only child and internal pages empty out: the cases a wider page never
  // meets.
  TTreeTable table(MakeFields({{"Text", dtString, 330}}), {TIndexSpec{"ByText", {1}}});
  TBTree& tree = table.Tree();
  const std::uint16_t k = table.KeyLength();
  ASSERT_EQ(k, 332);
  auto keyOf = [&](std::int32_t v) {
    std::vector<std::uint8_t> key(k, 0);
    key[0] = 1;
    std::snprintf(reinterpret_cast<char*>(key.data() + 1), 12, "%06d", v);
    return key;
  };
  std::mt19937 random(7);
  std::vector<std::int32_t> values(400);
  std::iota(values.begin(), values.end(), 0);
  std::shuffle(values.begin(), values.end(), random);
  std::set<std::int32_t> live;
  for (std::int32_t i = 0; i < 400; ++i) {
    tree.InsertKey(keyOf(values[std::size_t(i)]).data(), values[std::size_t(i)] + 1);
    live.insert(values[std::size_t(i)]);
  }
  ASSERT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 400, 400));
  std::shuffle(values.begin(), values.end(), random);
  for (std::int32_t v : values) {
    tree.DeleteKey(keyOf(v).data());
    live.erase(v);
    const std::int32_t root = tree.GetRootPage();
    if (live.empty()) {
      ASSERT_EQ(root, 0);
      break;
    }
    ASSERT_TRUE(tree.VerifyIndexPage(root, nullptr, std::int64_t(live.size()), 400)) << "after deleting " << v;
    ASSERT_EQ(table.TreePageCount() + table.FreePageCount(), table.Index().GetBufferCount());
    TIndexPosition first;
    ASSERT_TRUE(tree.GoToFirst(first));
    std::vector<std::uint8_t> key(k);
    tree.ReadEntry(first, key.data(), nullptr);
    ASSERT_EQ(key, keyOf(*live.begin()));
  }
}

TEST(BTreeCompression, SplitsOfCompressedLeavesKeepTheirBytesInThePage) {
  // Trailing-byte compression on a long String key: the entry limit of an
  // uncompressed page would be 1011 / 68 = 14, compressed many more fit.
  for (std::uint8_t mode : {icDuplicateByte, icTrailingByte, icFull}) {
    TTreeTable table(MakeFields({{"Text", dtString, 62}}), {TIndexSpec{"ByText", {1}, false, false, {}, mode}});
    TBTree& tree = table.Tree();
    const std::uint16_t k = table.KeyLength();
    std::mt19937 random(mode);
    std::vector<std::vector<std::uint8_t>> keys;
    for (std::int32_t i = 1; i <= 3000; ++i) {
      auto record = table.NewRecord(i);
      table.SetString(record, 1, "Item-" + std::to_string(random() % 500));  // many duplicates
      keys.push_back(table.KeyOf(record));
      tree.InsertKey(keys.back().data(), i);
    }
    ASSERT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 3000, 3000)) << int(mode);
    TPageRef root;
    ASSERT_TRUE(tree.ReadRootPage(root));
    EXPECT_EQ(root->GetKind(), pkRootInternal);
    root.Release();
    // The pages survive a round trip through the file.
    table.Index().WriteDirtyBuffers(false);
    table.Index().FreeAllBuffers();
    std::sort(keys.begin(), keys.end(),
              [&](const auto& a, const auto& b) { return table.Keys().CompareKeys(a.data(), b.data(), k) < 0; });
    for (std::int64_t i = 1; i <= 3000; i += 37) {
      TIndexPosition position;
      ASSERT_TRUE(tree.GoToOrdinal(i, position));
      std::vector<std::uint8_t> key(k);
      tree.ReadEntry(position, key.data(), nullptr);
      ASSERT_EQ(key, keys[std::size_t(i - 1)]) << int(mode) << " ordinal " << i;
    }
    for (std::size_t i = 0; i < keys.size(); i += 2)
      tree.DeleteKey(keys[i].data());
    EXPECT_TRUE(tree.VerifyIndexPage(tree.GetRootPage(), nullptr, 1500, 3000)) << int(mode);
  }
}

TEST_F(TSmallTreeTest, ABulkLoadOfOneKeyIsARootLeafAndOfNoneLeavesTheIndexEmpty) {
  TBTree& tree = table_.Tree();
  {
    TSortedIndexLoad none(tree);
    none.Finish();
  }
  EXPECT_EQ(tree.GetRootPage(), 0);
  {
    TSortedIndexLoad one(tree);
    ASSERT_TRUE(one.Add(KeyOf(9).data(), 4));
    one.Finish();
  }
  TPageRef root;
  ASSERT_TRUE(tree.ReadRootPage(root));
  EXPECT_EQ(root->GetKind(), pkRootLeaf);
  EXPECT_EQ(root->GetEntryNumber(1), 4);
  root.Release();
  // Only an empty index is built from the bottom.
  EXPECT_EQ(EngineErrorOf([&] { TSortedIndexLoad again(tree); }), KESTRO_INDEXCORRUPT);
}

// The key of an index's only entry is overwritten where it lies, in every
// compression mode; anything but that one entry is left to a delete and an
// insert.
TEST(BTreeSoleKey, TheOnlyEntryTakesItsNewKeyInItsPage) {
  for (std::uint8_t mode : {icNone, icDuplicateByte, icTrailingByte, icFull}) {
    TTreeTable table(MakeFields({{"Text", dtString, 20}}), {TIndexSpec{"ByText", {1}, false, false, {}, mode}});
    TBTree& tree = table.Tree();
    const std::uint16_t k = table.KeyLength();
    auto keyOf = [&](const std::string& text) {
      auto record = table.NewRecord(1);
      table.SetString(record, 1, text);
      return table.KeyOf(record);
    };
    const auto first = keyOf("Alpha"), second = keyOf("Alphabet"), third = keyOf("Zed");
    tree.InsertKey(first.data(), 7);
    const std::int32_t root = tree.GetRootPage();
    // Another key, or the key of another record, is not the entry.
    struct TRefused {
      const std::vector<std::uint8_t>* Old;
      std::int32_t Record;
    } refused[] = {{&second, 7}, {&first, 8}};
    for (const TRefused& c : refused)
      EXPECT_FALSE(tree.ReplaceSoleKey(c.Old->data(), third.data(), c.Record)) << int(mode);
    ASSERT_TRUE(tree.ReplaceSoleKey(first.data(), second.data(), 7)) << int(mode);
    ASSERT_TRUE(tree.ReplaceSoleKey(second.data(), third.data(), 7)) << int(mode);
    EXPECT_EQ(tree.GetRootPage(), root) << int(mode);
    EXPECT_EQ(table.Index().GetFirstFree(), 0) << int(mode);
    EXPECT_FALSE(tree.SearchKey(first.data())) << int(mode);
    EXPECT_TRUE(tree.KeyExistsForRecord(third.data(), 7)) << int(mode);
    EXPECT_TRUE(tree.VerifyIndexPage(root, nullptr, 1, 10)) << int(mode);
    // The page as written holds the new key.
    table.Index().WriteDirtyBuffers(false);
    table.Index().FreeAllBuffers();
    TIndexPosition position;
    ASSERT_TRUE(tree.GoToFirst(position));
    std::vector<std::uint8_t> key(k);
    std::int32_t record = 0;
    tree.ReadEntry(position, key.data(), &record);
    EXPECT_EQ(key, third) << int(mode);
    EXPECT_EQ(record, 7);
    // With a second entry the tree is left as it was.
    tree.InsertKey(first.data(), 9);
    EXPECT_FALSE(tree.ReplaceSoleKey(third.data(), second.data(), 7)) << int(mode);
    EXPECT_TRUE(tree.KeyExistsForRecord(third.data(), 7)) << int(mode);
    EXPECT_EQ(tree.GetRecordCount(), 2);
  }
}

}  // namespace
}  // namespace kestro
