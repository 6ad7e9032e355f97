// Order-preserving key encodings of field values, the byte comparison of keys,
// the two counters of index-page compression and the header scrambler.
// Contract: for every type, memcmp of two encodings orders them exactly as the
// values order (NULL, a zero null-flag byte, before everything). These sit on
// the hot path of every index operation: inline, no allocation, thread-safe.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/library/system/ByteCoding.h"

namespace kestro {

// Writes the 4 bytes of Value big-endian with the sign bit inverted
// (Date, Integer, Time and the RecordID of non-unique keys).
inline void EncodeIntegerKey(std::int32_t value, void* dest) {
  StoreBE<std::uint32_t>(dest, static_cast<std::uint32_t>(value) ^ 0x80000000u);
}

// Writes 8 bytes big-endian with the sign bit inverted (LargeInt).
inline void EncodeLargeIntKey(void* dest, std::int64_t value) {
  StoreBE<std::uint64_t>(dest, static_cast<std::uint64_t>(value) ^ 0x8000000000000000ull);
}

// The key of a four-decimal scaled integer (BCD): as EncodeLargeIntKey.
inline void EncodeCurrencyKey(void* dest, std::int64_t value) { EncodeLargeIntKey(dest, value); }

// Writes 2 bytes big-endian with the sign bit inverted (SmallInt).
inline void EncodeSmallIntKey(std::int16_t value, void* dest) {
  StoreBE<std::uint16_t>(dest, static_cast<std::uint16_t>(static_cast<std::uint16_t>(value) ^ 0x8000u));
}

// Writes 2 bytes big-endian, nothing inverted (Boolean, Word).
inline void EncodeWordKey(std::uint16_t value, void* dest) { StoreBE<std::uint16_t>(dest, value); }

// Writes the 8-byte key of a double (Float, Timestamp): values at or above
// zero, negative zero included, keep their bits with the top bit set; values
// below zero, and NaNs, have every bit inverted.
inline void EncodeFloatKey(void* dest, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  bits = value >= 0 ? bits | 0x8000000000000000ull : ~bits;
  StoreBE<std::uint64_t>(dest, bits);
}

// The values back from their keys (a float key gives +0.0 for negative zero).
inline std::int32_t DecodeIntegerKey(const void* src) {
  return static_cast<std::int32_t>(LoadBE<std::uint32_t>(src) ^ 0x80000000u);
}
inline std::int64_t DecodeLargeIntKey(const void* src) {
  return static_cast<std::int64_t>(LoadBE<std::uint64_t>(src) ^ 0x8000000000000000ull);
}
inline std::int16_t DecodeSmallIntKey(const void* src) {
  return static_cast<std::int16_t>(LoadBE<std::uint16_t>(src) ^ 0x8000u);
}
inline std::uint16_t DecodeWordKey(const void* src) { return LoadBE<std::uint16_t>(src); }
inline double DecodeFloatKey(const void* src) {
  std::uint64_t bits = LoadBE<std::uint64_t>(src);
  bits = (bits & 0x8000000000000000ull) ? bits & ~0x8000000000000000ull : ~bits;
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

// -Value, wrapping for the smallest integer. Cursors mark a BLOB reference
// that points at an open BLOB buffer by storing its number negated.
inline std::int32_t NegateInteger(std::int32_t value) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value));
}

// Compares Count bytes as unsigned values: 0 when equal, else 1 when A's first
// differing byte is the greater and -1 when B's is; both reversed when
// Descending. A null A gives 1 without reading B.
inline int CompareBytes(const void* a, const void* b, std::uint16_t count, bool descending) {
  if (!a)
    return 1;
  int r = 0;
  if (count > 32) {
    const int c = std::memcmp(a, b, count);
    r = (c > 0) - (c < 0);
  } else {
    // Short keys, the usual ones, compare inline eight bytes at a time: a
    // B-tree search makes several such calls per page.
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    std::uint16_t i = 0;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t u, v;
      std::memcpy(&u, x + i, 8);
      std::memcpy(&v, y + i, 8);
      if (u != v) {
        if constexpr (std::endian::native == std::endian::little) {
          u = __builtin_bswap64(u);
          v = __builtin_bswap64(v);
        }
        r = u < v ? -1 : 1;
        return descending ? -r : r;
      }
    }
    for (; i < count; ++i)
      if (x[i] != y[i]) {
        r = x[i] < y[i] ? -1 : 1;
        break;
      }
  }
  return descending ? -r : r;
}

// Leading bytes in which A and B agree, at most Count and at most 254 (the
// limit keeps the count inside the one-byte counters of compressed pages).
// Reads only within the first min(Count, 254) bytes of each buffer.
inline std::uint16_t CountCommonPrefix(const void* a, const void* b, std::uint16_t count) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  std::uint16_t limit = count < 254 ? count : 254;
  std::uint16_t n = 0;
  while (n + 8 <= limit) {
    // Little-endian words: the first differing byte is the lowest set one.
    const std::uint64_t u = LoadLE<std::uint64_t>(x + n), v = LoadLE<std::uint64_t>(y + n);
    if (u != v)
      return static_cast<std::uint16_t>(n + (__builtin_ctzll(u ^ v) >> 3));
    n = static_cast<std::uint16_t>(n + 8);
  }
  while (n < limit && x[n] == y[n])
    ++n;
  return n;
}

// Consecutive zero bytes from End backwards (End itself included), at most
// Count and at most 254. End and the min(Count, 254) - 1 bytes before it must
// be readable; nothing before them is read.
inline std::uint16_t CountZeroBytesBackward(const void* end, std::uint16_t count) {
  const auto* p = static_cast<const std::uint8_t*>(end);
  std::uint16_t limit = count < 254 ? count : 254;
  std::uint16_t n = 0;
  while (n + 8 <= limit) {
    // The byte at the highest address is the word's most significant one.
    const std::uint64_t w = LoadLE<std::uint64_t>(p - n - 7);
    if (w)
      return static_cast<std::uint16_t>(n + (__builtin_clzll(w) >> 3));
    n = static_cast<std::uint16_t>(n + 8);
  }
  while (n < limit && *(p - n) == 0)
    ++n;
  return n;
}

// Fills Count bytes with zero.
inline void ClearBytes(void* dest, std::uint8_t count) { std::memset(dest, 0, count); }

// Scrambles Count bytes in place: byte i becomes itself XOR (A + i) XOR (B - i),
// both counters modulo 256. Applying it again with the same pair restores the data.
void ScrambleBuffer(void* buffer, std::uint16_t count, std::uint8_t a, std::uint8_t b);

}  // namespace kestro
