// The byte-coding header: the stored byte order of every width and type, at
// unaligned addresses (the sanitizer build would flag a misaligned access),
// and that loads give back what stores wrote.
#include "engine/library/system/ByteCoding.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kestro {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Stores Value little- and big-endian one byte past an aligned start, checks
// both byte images and loads the value back from each.
template <typename T>
void ExpectCoding(T value, const TBytes& littleEndian) {
  alignas(8) std::array<std::uint8_t, 1 + sizeof(T) + 1> area{};
  std::uint8_t* at = area.data() + 1;

  StoreLE(at, value);
  EXPECT_EQ(TBytes(at, at + sizeof(T)), littleEndian);
  EXPECT_EQ(LoadLE<T>(at), value);

  StoreBE(at, value);
  EXPECT_EQ(TBytes(at, at + sizeof(T)), TBytes(littleEndian.rbegin(), littleEndian.rend()));
  EXPECT_EQ(LoadBE<T>(at), value);

  EXPECT_EQ(area.front(), 0) << "a store wrote before its value";
  EXPECT_EQ(area.back(), 0) << "a store wrote past its value";
}

TEST(ByteCoding, EveryWidthAndTypeHasTheStoredByteOrder) {
  ExpectCoding<std::uint8_t>(0xAB, {0xAB});
  ExpectCoding<std::int8_t>(-2, {0xFE});
  ExpectCoding<std::uint16_t>(0x1234, {0x34, 0x12});
  ExpectCoding<std::int16_t>(-2, {0xFE, 0xFF});
  ExpectCoding<std::uint32_t>(0x12345678u, {0x78, 0x56, 0x34, 0x12});
  ExpectCoding<std::int32_t>(-2, {0xFE, 0xFF, 0xFF, 0xFF});
  ExpectCoding<std::uint64_t>(0x0102030405060708ull, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01});
  ExpectCoding<std::int64_t>(-2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ExpectCoding<float>(1.0f, {0x00, 0x00, 0x80, 0x3F});
  ExpectCoding<double>(-2.5, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0});
}

TEST(ByteCoding, LoadsReadAValueLaidOutInAFileImage) {
  // A header image as a file holds it: a 16-bit count at 1, a 32-bit number at
  // 3 and a double at 7, none aligned.
  const std::uint8_t image[] = {0xEE, 0x02, 0x01, 0x00, 0x00, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(LoadLE<std::uint16_t>(image + 1), 0x0102);
  EXPECT_EQ(LoadLE<std::int32_t>(image + 3), static_cast<std::int32_t>(0x80010000u));
  EXPECT_EQ(LoadLE<double>(image + 7), 1.0);
  EXPECT_EQ(LoadBE<std::uint16_t>(image + 1), 0x0201);
}

}  // namespace
}  // namespace kestro
