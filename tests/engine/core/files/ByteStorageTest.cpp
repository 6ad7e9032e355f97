// Byte storage: blocks kept for reuse are never handed to two holders, and
// blocks may go back from another thread than the one that took them.

#include "engine/core/files/ByteStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <thread>
#include <vector>

namespace kestro {
namespace {

// Sizes kept for reuse and sizes that are not, in one stream of requests;
// the small ones share classes, so a block freed by one size serves another.
constexpr std::size_t kSizes[] = {4096, 512, 4096, 16384, 1000, 2048, 32768, 4096, 40, 60, 100, 128, 200, 300, 500};

TByteStorage Filled(std::size_t size, std::uint8_t mark) {
  TByteStorage bytes(size);
  std::fill(bytes.begin(), bytes.end(), mark);
  return bytes;
}

// Every live storage still holds its own mark, and no two share a block.
void ExpectIntact(const std::vector<TByteStorage>& live, const std::vector<std::uint8_t>& marks) {
  std::set<const std::uint8_t*> blocks;
  for (std::size_t i = 0; i < live.size(); ++i) {
    if (live[i].empty())
      continue;
    EXPECT_TRUE(blocks.insert(live[i].data()).second) << "storage " << i << " shares its block";
    EXPECT_EQ(std::count(live[i].begin(), live[i].end(), marks[i]), std::ptrdiff_t(live[i].size()))
        << "storage " << i << " was written over";
  }
}

TEST(ByteStorage, BlocksFreedAndTakenAgainAreNeverSharedOrOverwritten) {
  // More than a thread keeps (a few MiB), so both the kept blocks and the
  // heap serve the second round.
  constexpr std::size_t kCount = 3000;
  std::vector<TByteStorage> live(kCount);
  std::vector<std::uint8_t> marks(kCount);
  for (std::size_t i = 0; i < kCount; ++i) {
    marks[i] = static_cast<std::uint8_t>(i * 7 + 1);
    live[i] = Filled(kSizes[i % std::size(kSizes)], marks[i]);
  }
  for (std::size_t i = 0; i < kCount; i += 2)
    TByteStorage().swap(live[i]);
  for (std::size_t i = 0; i < kCount; i += 2) {
    marks[i] = static_cast<std::uint8_t>(i * 13 + 5);
    live[i] = Filled(kSizes[(i / 2) % std::size(kSizes)], marks[i]);
  }
  ExpectIntact(live, marks);
  // A storage that grows gives its old block back while it moves.
  for (std::size_t i = 1; i < 200; i += 2) {
    live[i].resize(live[i].size() * 2);
    std::fill(live[i].begin(), live[i].end(), marks[i]);
  }
  ExpectIntact(live, marks);
}

TEST(ByteStorage, BlocksGoBackFromAnotherThreadAndAThreadEndsWithBlocksKept) {
  std::vector<TByteStorage> made;
  std::thread maker([&] {
    for (std::size_t i = 0; i < 500; ++i)
      made.push_back(Filled(kSizes[i % std::size(kSizes)], 0x5A));
    // Some are freed here and kept by this thread, which then ends.
    made.resize(250);
  });
  maker.join();
  std::vector<std::uint8_t> marks(made.size(), 0x5A);
  ExpectIntact(made, marks);
  made.clear();
  std::vector<TByteStorage> again;
  for (std::size_t i = 0; i < 500; ++i)
    again.push_back(Filled(kSizes[i % std::size(kSizes)], static_cast<std::uint8_t>(i)));
  std::vector<std::uint8_t> againMarks(again.size());
  for (std::size_t i = 0; i < again.size(); ++i)
    againMarks[i] = static_cast<std::uint8_t>(i);
  ExpectIntact(again, againMarks);
}

// Appends of a block at a time, as a transaction keeps the file bytes of
// the records it changes: each grows the storage in place or moves what it
// holds whole, and the storage at least doubles when it moves.
TEST(ByteStorage, GrowingKeepsEveryByteAndAtLeastDoubles) {
  TByteStorage bytes;
  std::size_t moves = 0;
  for (std::size_t n = 0; n < 5000; ++n) {
    const std::size_t at = bytes.size();
    const std::size_t capacity = bytes.capacity();
    GrowBytes(bytes, at + 57);
    if (bytes.capacity() != capacity) {
      ++moves;
      EXPECT_GE(bytes.capacity(), 2 * capacity) << n;
    }
    std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.end(), static_cast<std::uint8_t>(n));
  }
  EXPECT_LT(moves, 20u);
  ASSERT_EQ(bytes.size(), 5000u * 57);
  for (std::size_t n = 0; n < 5000; ++n)
    ASSERT_EQ(std::count(bytes.begin() + std::ptrdiff_t(n * 57), bytes.begin() + std::ptrdiff_t(n * 57 + 57),
                         static_cast<std::uint8_t>(n)),
              57)
        << n;
  // Cut short, it keeps what it holds up to there.
  GrowBytes(bytes, 100);
  TByteStorage expected = Filled(57, 0);
  expected.resize(100, 1);
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace kestro
