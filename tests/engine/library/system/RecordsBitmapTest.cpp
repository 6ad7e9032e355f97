// The record bitmap: its sizes, shrinking and growing, word-skipping search,
// and every operation against a plain model on random sets.
#include "engine/library/system/RecordsBitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kestro {
namespace {

// Words hold 32 records, so 33 records take two words: 64 bits of capacity, 8 bytes of storage and
// one used bit in the last word.
TEST(RecordsBitmap, SizesOfAPartialLastWord) {
  TRecordsBitmap bitmap;
  EXPECT_EQ(bitmap.StorageSize(), 0u);
  bitmap.SetRecordCount(33);
  EXPECT_EQ(bitmap.BitCapacity(), 64u);
  EXPECT_EQ(bitmap.BitsInLastWord(), 1u);
  EXPECT_EQ(bitmap.WordCount(), 2u);
  EXPECT_EQ(bitmap.StorageSize(), 8u);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.CountSet(), 33u);
  // Record 33 is the lowest bit of the second word, so the raw word reads exactly 1 as long as the
  // 31 spare bits above it stay clear.
  EXPECT_EQ(bitmap.Bits()[1], 1u);  // nothing above record 33
  // Inverting a full set must give an empty one. If the flip reached the spare bits, records 34 to
  // 64 would count as 31 set bits.
  bitmap.Invert();
  EXPECT_EQ(bitmap.CountSet(), 0u);
  bitmap.SetRecordCount(64);
  // Zero here means that the last word is completely used, not that it is empty; a mask built from
  // this value has to treat it as 32 bits.
  EXPECT_EQ(bitmap.BitsInLastWord(), 0u);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.CountSet(), 64u);
}

TEST(RecordsBitmap, ShrinkingClearsAboveTheNewCountAndKeepsTheStorage) {
  TRecordsBitmap bitmap;
  bitmap.SetRecordCount(64);
  bitmap.SetBit(10);
  bitmap.SetBit(40);
  // Record 40 lies in the second word, which 20 records no longer need. The storage stays at 8
  // bytes, so that bit has to be cleared and not just hidden, or growing back to 64 would bring it
  // back.
  bitmap.SetRecordCount(20);
  EXPECT_EQ(bitmap.CountSet(), 1u);
  EXPECT_EQ(bitmap.StorageSize(), 8u);
  bitmap.SetRecordCount(64);
  EXPECT_TRUE(bitmap.IsSet(10));
  EXPECT_FALSE(bitmap.IsSet(40));
  // Within one word too: records 30 and 31 of a 31-record set, cut to 29.
  bitmap.SetRecordCount(31);
  bitmap.SetBit(30);
  bitmap.SetBit(31);
  bitmap.SetRecordCount(29);
  // Growing inside the same word adds no new storage, so stale bits for records 30 and 31 would
  // show up at once.
  bitmap.SetRecordCount(32);
  EXPECT_FALSE(bitmap.IsSet(30));
  EXPECT_FALSE(bitmap.IsSet(31));
  // The one record left is 10, set at the start and below every count used since.
  EXPECT_EQ(bitmap.CountSet(), 1u);
  // To nothing: the storage goes; growing again gives all bits clear.
  bitmap.SetRecordCount(0);
  EXPECT_EQ(bitmap.StorageSize(), 0u);
  EXPECT_EQ(bitmap.WordCount(), 0u);
  bitmap.SetRecordCount(100);
  EXPECT_EQ(bitmap.CountSet(), 0u);
}

TEST(RecordsBitmap, FindNextAndPrior) {
  TRecordsBitmap bitmap;
  bitmap.SetRecordCount(200);
  for (int r : {5, 6, 100})
    bitmap.SetBit(r);
  // Searches start strictly beyond the given position, so 0 stands just before record 1. The
  // position is both input and output, and a failed search leaves it unchanged.
  std::int64_t r = 0;
  EXPECT_TRUE(bitmap.FindNext(r));
  EXPECT_EQ(r, 5);
  r = 0;
  // The second argument asks for the n-th set record from the position: 5, 6, then 100. Asking for
  // a fourth fails below.
  EXPECT_TRUE(bitmap.FindNext(r, 3));
  EXPECT_EQ(r, 100);
  r = 0;
  EXPECT_FALSE(bitmap.FindNext(r, 4));
  EXPECT_EQ(r, 0);
  r = 100;
  EXPECT_FALSE(bitmap.FindNext(r));
  EXPECT_EQ(r, 100);
  r = 200;
  // Going back from 200, the first set record is 100 and the second is 6.
  EXPECT_TRUE(bitmap.FindPrior(r, 2));
  EXPECT_EQ(r, 6);
  r = 1;
  EXPECT_FALSE(bitmap.FindPrior(r));
  EXPECT_EQ(r, 1);
  r = 5;
  EXPECT_FALSE(bitmap.FindPrior(r));
  EXPECT_FALSE(bitmap.IsSet(0));
  EXPECT_FALSE(bitmap.IsSet(-3));
  EXPECT_FALSE(bitmap.IsSet(201));
  bitmap.SetBit(201);  // outside: ignored
  bitmap.SetBit(0);
  EXPECT_EQ(bitmap.CountSet(), 3u);
  // Whole words of ones are counted at once.
  bitmap.ClearAll();
  // Records 33 to 128 fill the second, third and fourth words exactly, 96 ones in all.
  for (int i = 33; i <= 128; ++i)
    bitmap.SetBit(i);
  r = 1;
  // The 70th one after record 1 is 33 + 69 = 102: two full words account for 64, and the sixth bit
  // of the next word, which starts at record 97, is the answer.
  EXPECT_TRUE(bitmap.FindNext(r, 70));
  EXPECT_EQ(r, 102);
  r = 200;
  // All 96 ones are consumed going back, so the search must end on the very first bit of the
  // lowest full word.
  EXPECT_TRUE(bitmap.FindPrior(r, 96));
  EXPECT_EQ(r, 33);
}

// A random model check of every operation.
TEST(RecordsBitmap, AgreesWithAPlainModel) {
  // The fixed seed makes each run draw the same sequence, so a failing round can be repeated.
  std::mt19937 random(1607);
  for (int round = 0; round < 300; ++round) {
    std::uint32_t count = random() % 300;
    TRecordsBitmap a, b;
    a.SetRecordCount(count);
    b.SetRecordCount(count);
    // Records are numbered from 1; index 0 of the model is never set, and the extra element lets a
    // record number be the index.
    std::vector<bool> ma(count + 1), mb(count + 1);
    int density = static_cast<int>(random() % 4);  // empty-ish to full-ish
    for (std::uint32_t r = 1; r <= count; ++r) {
      if (static_cast<int>(random() % 4) < density) {
        a.SetBit(r);
        ma[r] = true;
      }
      if (random() % 2) {
        b.SetBit(r);
        mb[r] = true;
      }
    }
    switch (random() % 4) {
      case 0:
        a.AndWith(b);
        for (std::uint32_t r = 1; r <= count; ++r)
          ma[r] = ma[r] && mb[r];
        break;
      case 1:
        a.OrWith(b);
        for (std::uint32_t r = 1; r <= count; ++r)
          ma[r] = ma[r] || mb[r];
        break;
      case 2:
        a.Invert();
        for (std::uint32_t r = 1; r <= count; ++r)
          ma[r] = !ma[r];
        break;
      default: {
        // The guard avoids a remainder by zero. Otherwise the smaller count is strictly below
        // count, so at least one record is dropped and must come back clear.
        std::uint32_t smaller = count == 0 ? 0 : random() % count;
        a.SetRecordCount(smaller);
        a.SetRecordCount(count);
        for (std::uint32_t r = smaller + 1; r <= count; ++r)
          ma[r] = false;
      }
    }
    std::uint32_t set = 0;
    for (std::uint32_t r = 1; r <= count; ++r) {
      ASSERT_EQ(a.IsSet(r), ma[r]) << "round " << round << " record " << r;
      set += ma[r];
    }
    ASSERT_EQ(a.CountSet(), set);
    for (int probe = 0; probe < 20; ++probe) {
      // Positions run from 0 to count + 1, so searches also start just outside either end.
      std::int64_t from = random() % (count + 2);
      std::uint32_t n = 1 + random() % 40;
      std::int64_t expectNext = -1, expectPrior = -1;
      std::uint32_t seen = 0;
      for (std::int64_t r = from + 1; r <= count && expectNext < 0; ++r)
        if (ma[static_cast<std::size_t>(r)] && ++seen == n)
          expectNext = r;
      seen = 0;
      // The index is signed because from may be 0, which starts this loop at -1 and skips it.
      for (std::int64_t r = std::min<std::int64_t>(from - 1, count); r >= 1 && expectPrior < 0; --r)
        if (ma[static_cast<std::size_t>(r)] && ++seen == n)
          expectPrior = r;
      std::int64_t next = from, prior = from;
      ASSERT_EQ(a.FindNext(next, n), expectNext >= 0);
      ASSERT_EQ(next, expectNext >= 0 ? expectNext : from);
      ASSERT_EQ(a.FindPrior(prior, n), expectPrior >= 0);
      ASSERT_EQ(prior, expectPrior >= 0 ? expectPrior : from);
    }
    TRecordsBitmap copy;
    // The target starts larger and full, so Assign has to replace its record count and leave none
    // of its old bits behind.
    copy.SetRecordCount(count + 100);
    copy.SetAll();
    copy.Assign(a);
    ASSERT_EQ(copy.RecordCount(), count);
    ASSERT_EQ(copy.CountSet(), set);
    for (std::uint32_t r = 1; r <= count; ++r)
      ASSERT_EQ(copy.IsSet(r), ma[r]);
  }
}

// Bitmaps kept and reused as a join's seek reuses its filter: narrow sets
// cleared, set, combined, copied, resized and swapped in any order. Each
// search and count only looks inside the span of words that may hold bits,
// so a span left too narrow by any operation shows here as a missed record.
TEST(RecordsBitmap, NarrowSetsReusedAgreeWithAPlainModel) {
  std::mt19937 random(2208);
  constexpr int kBitmaps = 3;
  // These live through all the steps, so a wrong span left by one operation is carried into the
  // later ones.
  TRecordsBitmap bitmaps[kBitmaps];
  std::vector<bool> models[kBitmaps];
  auto resize = [&](int i, std::uint32_t n) {
    bitmaps[i].SetRecordCount(n);
    models[i].resize(n + 1);  // a shrink drops records, a growth adds clear ones
  };
  for (int i = 0; i < kBitmaps; ++i)
    resize(i, 4000);
  for (int step = 0; step < 4000; ++step) {
    const int i = static_cast<int>(random() % kBitmaps);
    const int j = static_cast<int>(random() % kBitmaps);
    TRecordsBitmap& a = bitmaps[i];
    std::vector<bool>& ma = models[i];
    const std::uint32_t count = a.RecordCount();
    switch (random() % 10) {
      case 0:
      case 1: {  // a narrow run of records somewhere in the table
        const std::uint32_t from = count == 0 ? 0 : 1 + random() % count;
        // A run covers fewer than 40 records, with steps of 1 to 5 between them, so it touches
        // only a few neighbouring words.
        for (std::uint32_t r = from; r != 0 && r <= count && r < from + 40; r += 1 + random() % 5) {
          a.SetBit(r);
          ma[r] = true;
        }
        break;
      }
      case 2:
        if (count != 0) {
          const std::uint32_t r = 1 + random() % count;
          a.ClearBit(r);
          ma[r] = false;
        }
        break;
      case 3:
        a.ClearAll();
        std::fill(ma.begin(), ma.end(), false);
        break;
      case 4:
        // Combining is tried only between two different bitmaps of equal record count.
        if (bitmaps[j].RecordCount() == count && i != j) {
          a.AndWith(bitmaps[j]);
          for (std::uint32_t r = 1; r <= count; ++r)
            ma[r] = ma[r] && models[j][r];
        }
        break;
      case 5:
        if (bitmaps[j].RecordCount() == count && i != j) {
          a.OrWith(bitmaps[j]);
          for (std::uint32_t r = 1; r <= count; ++r)
            ma[r] = ma[r] || models[j][r];
        }
        break;
      case 6:
        if (i != j) {
          // The source's record count comes along too, which gives bitmaps equal counts again
          // after random resizes.
          a.Assign(bitmaps[j]);
          ma = models[j];
        }
        break;
      case 7:
        resize(i, 1 + random() % 5000);
        break;
      case 8:
        // Filling operations are kept rare, since they widen the set to nearly the whole table and
        // would crowd out the narrow ones.
        if (random() % 8 == 0) {
          a.Invert();
          for (std::uint32_t r = 1; r <= count; ++r)
            ma[r] = !ma[r];
        } else if (random() % 2 == 0) {
          a.SetAll();
          std::fill(ma.begin() + 1, ma.end(), true);
        }
        break;
      default:
        // Here j may equal i, so swapping a bitmap with itself must leave it unchanged.
        a.Swap(bitmaps[j]);
        std::swap(ma, models[j]);
        break;
    }
    // All three are checked after each step, not just the one changed, so an operation that
    // disturbs another bitmap is caught as well.
    for (int k = 0; k < kBitmaps; ++k) {
      const TRecordsBitmap& b = bitmaps[k];
      const std::vector<bool>& mb = models[k];
      const std::uint32_t n = b.RecordCount();
      std::uint32_t set = 0;
      std::int64_t first = -1, last = -1;
      for (std::uint32_t r = 1; r <= n; ++r)
        if (mb[r]) {
          ++set;
          first = first < 0 ? r : first;
          last = r;
        }
      ASSERT_EQ(b.CountSet(), set) << "step " << step << " bitmap " << k;
      // Starting one place outside each end makes the two searches find the outermost set records,
      // the ones a span cut too short would lose first.
      std::int64_t next = 0, prior = static_cast<std::int64_t>(n) + 1;
      ASSERT_EQ(b.FindNext(next), first >= 0) << "step " << step;
      ASSERT_EQ(b.FindPrior(prior), last >= 0) << "step " << step;
      if (first >= 0) {
        ASSERT_EQ(next, first) << "step " << step;
        ASSERT_EQ(prior, last) << "step " << step;
        std::int64_t second = first;
        // This search begins on a set record and must pass over it; with a single record set,
        // expected stays -1 and the search must fail.
        const bool more = b.FindNext(second);
        std::int64_t expected = -1;
        for (std::int64_t r = first + 1; r <= last && expected < 0; ++r)
          if (mb[static_cast<std::size_t>(r)])
            expected = r;
        ASSERT_EQ(more, expected >= 0);
        if (more) {
          ASSERT_EQ(second, expected);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestro
