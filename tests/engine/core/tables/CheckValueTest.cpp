// The journals' CRC-32 gives zlib's value for every length, alignment,
// starting value and content: a journal sealed by one is proved by the
// other, and the bytes on disk stay as they were.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/core/tables/CheckValue.h"

namespace kestro {
namespace {

// Compares the engine's CRC-32 functions with zlib's crc32, which serves as the reference through
// this wrapper. The tests go from published check values, through a grid of contents, lengths,
// alignments and starting values, to a checksum carried over from one piece to the next. The first
// two run over kWays and pass by the folding function where Crc32Folds says it cannot run.
std::uint32_t ZlibCrc(std::uint32_t crc, const char* bytes, std::size_t count) {
  return static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(count)));
}

using TCrc = std::uint32_t (*)(std::uint32_t, const char*, std::size_t);

// NeedsFolding marks a function that may be called only when Crc32Folds() is true; the loops test
// it before the first call.
struct TCrcWay {
  const char* Name;
  TCrc Crc;
  bool NeedsFolding;
};

const TCrcWay kWays[] = {{"Crc32", &Crc32, false}, {"Crc32Folded", &Crc32Folded, true}};

TEST(CheckValueTest, KnownValues) {
  struct TCase {
    std::string Bytes;
    std::uint32_t Crc;
  };
  const std::vector<TCase> cases = {
      {"", 0x00000000u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      // 64 bytes and more: the folding path.
      {std::string(64, 'a'), ZlibCrc(0, std::string(64, 'a').data(), 64)},
  };
  for (const TCrcWay& way : kWays) {
    if (way.NeedsFolding && !Crc32Folds())
      continue;
    for (const TCase& c : cases)
      EXPECT_EQ(way.Crc(0, c.Bytes.data(), c.Bytes.size()), c.Crc) << way.Name << " of \"" << c.Bytes << "\"";
  }
}

TEST(CheckValueTest, MatchesZlibForEveryShape) {
  std::mt19937_64 random(20261216);
  // Two MiB, so that the longest length (one MiB) at the largest shift (13) still ends inside the
  // buffer.
  std::vector<char> noise(std::size_t{1} << 21);
  for (char& byte : noise)
    byte = static_cast<char>(random());
  const std::vector<char> zeros(noise.size(), 0);
  const std::vector<char> ones(noise.size(), static_cast<char>(0xFF));
  // Around each block and lane edge, and long runs as a journal has them.
  const std::vector<std::size_t> lengths = {0,   1,   3,   4,   15,  16,   17,   31,   32,    48,    63,     64,
                                            65,  79,  80,  127, 128, 129,  191,  192,  193,   255,   256,    257,
                                            511, 513, 1000, 4096, 4103, 65536, 65549, 786433, std::size_t{1} << 20};
  // A fresh start, all bits set, and a mixed value as a running checksum would have.
  const std::uint32_t starts[] = {0u, 0xFFFFFFFFu, 0x12345678u};
  const std::vector<std::pair<const char*, const std::vector<char>*>> contents = {
      {"noise", &noise}, {"zeros", &zeros}, {"ones", &ones}};
  for (const TCrcWay& way : kWays) {
    if (way.NeedsFolding && !Crc32Folds())
      continue;
    for (const auto& [what, bytes] : contents)
      for (std::size_t length : lengths)
        for (std::size_t shift : {0, 1, 7, 8, 13})
          for (std::uint32_t start : starts) {
            // Shifts 1, 7 and 13 put the data off any word boundary, so loads that need alignment
            // would show up here.
            const char* at = bytes->data() + shift;
            ASSERT_EQ(way.Crc(start, at, length), ZlibCrc(start, at, length))
                << way.Name << ", " << what << ", " << length << " bytes at +" << shift << " from " << start;
          }
  }
}

TEST(CheckValueTest, ContinuesAcrossPieces) {
  std::mt19937_64 random(7);
  std::vector<char> bytes(100000);
  for (char& byte : bytes)
    byte = static_cast<char>(random());
  const std::uint32_t whole = ZlibCrc(0, bytes.data(), bytes.size());
  // The cuts leave a first piece just under and exactly at the 64 bytes where folding begins, and
  // 99990 leaves a last piece of only 10.
  for (std::size_t cut : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{4097}, std::size_t{99990}}) {
    // The result of one piece is passed unchanged as the start of the next; a function that
    // finished its value differently from zlib would fail here.
    const std::uint32_t first = Crc32(0, bytes.data(), cut);
    EXPECT_EQ(Crc32(first, bytes.data() + cut, bytes.size() - cut), whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace kestro
