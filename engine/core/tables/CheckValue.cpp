// CRC-32 by folding: the message is a polynomial over GF(2), and the CRC
// depends only on its remainder modulo P. A 16-byte lane followed by D more
// bits may be replaced by any 128-bit value of the same remainder once
// multiplied by x^D, which two carry-less multiplies by constants (x to
// fixed powers, modulo P) give. Four lanes fold across each 64-byte block,
// then into one another, and zlib finishes the last lane and the tail.
#include "engine/core/tables/CheckValue.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#define KESTRO_CRC_FOLDS 1
#endif

namespace kestro {

namespace {

// zlib's crc32 over any count (its own takes an unsigned int).
std::uint32_t TableCrc32(std::uint32_t crc, const char* bytes, std::size_t count) {
  uLong value = crc;
  while (count > 0) {
    const std::size_t piece = std::min<std::size_t>(count, std::numeric_limits<uInt>::max());
    value = crc32(value, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(piece));
    bytes += piece;
    count -= piece;
  }
  return static_cast<std::uint32_t>(value);
}

#ifdef KESTRO_CRC_FOLDS

// x^N modulo P = x^32 + 0x04C11DB7, bit i the coefficient of x^i.
constexpr std::uint32_t PowerOfX(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i)
    r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}

constexpr std::uint32_t Reflect(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i)
    r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// This CRC takes the first bit of a byte (its lowest) as the highest power:
// a 64-bit word loaded from memory holds the coefficients of x^63 down to
// x^0 in bits 0 to 63, and the carry-less product of two such words holds
// the product times x in the same order over 128 bits. So a lane's first
// half Q0 (bits 0-63) times x^(63 + D) mod P, and its second half Q1 times
// x^(D - 1) mod P, give Q0 x^(64 + D) + Q1 x^D mod P, below x^97.
constexpr std::uint64_t Multiplier(unsigned power) { return std::uint64_t{Reflect(PowerOfX(power))} << 32; }

struct TFold {
  std::uint64_t First;   // for the lane's first eight bytes
  std::uint64_t Second;  // for its last eight
};
constexpr TFold FoldAcross(unsigned bits) { return {Multiplier(63 + bits), Multiplier(bits - 1)}; }
constexpr TFold kAcrossBlock = FoldAcross(512);
constexpr TFold kAcrossLane = FoldAcross(128);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i by, __m128i onto) {
  const __m128i first = _mm_clmulepi64_si128(lane, by, 0x00);
  const __m128i second = _mm_clmulepi64_si128(lane, by, 0x11);
  return _mm_xor_si128(onto, _mm_xor_si128(first, second));
}

__attribute__((target("pclmul,sse2"))) std::uint32_t FoldedCrc32(std::uint32_t crc, const char* bytes,
                                                                  std::size_t count) {
  if (count < 64)
    return TableCrc32(crc, bytes, count);
  const auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
  };
  // zlib's crc32(c, M) is the plain remainder's complement of M with ~c
  // added to its first four bytes.
  __m128i lanes[4] = {_mm_xor_si128(load(0), _mm_cvtsi32_si128(static_cast<int>(~crc))), load(16), load(32),
                      load(48)};
  const __m128i block = _mm_set_epi64x(static_cast<long long>(kAcrossBlock.Second),
                                       static_cast<long long>(kAcrossBlock.First));
  std::size_t at = 64;
  for (; count - at >= 64; at += 64)
    for (int i = 0; i < 4; ++i)
      lanes[i] = Fold(lanes[i], block, load(at + 16 * static_cast<std::size_t>(i)));
  const __m128i lane = _mm_set_epi64x(static_cast<long long>(kAcrossLane.Second),
                                      static_cast<long long>(kAcrossLane.First));
  __m128i last = Fold(Fold(Fold(lanes[0], lane, lanes[1]), lane, lanes[2]), lane, lanes[3]);
  // The remainder of the folded lane and the tail is the whole message's:
  // zlib's crc32 from ~0 is that remainder's complement, as asked.
  alignas(16) char rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), last);
  return TableCrc32(TableCrc32(0xFFFFFFFFu, rest, sizeof rest), bytes + at, count - at);
}

#endif

}  // namespace

bool Crc32Folds() {
#ifdef KESTRO_CRC_FOLDS
  static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return folds;
#else
  return false;
#endif
}

std::uint32_t Crc32Folded(std::uint32_t crc, const char* bytes, std::size_t count) {
#ifdef KESTRO_CRC_FOLDS
  return FoldedCrc32(crc, bytes, count);
#else
  return TableCrc32(crc, bytes, count);
#endif
}

std::uint32_t Crc32(std::uint32_t crc, const char* bytes, std::size_t count) {
  return Crc32Folds() ? Crc32Folded(crc, bytes, count) : TableCrc32(crc, bytes, count);
}

}  // namespace kestro
