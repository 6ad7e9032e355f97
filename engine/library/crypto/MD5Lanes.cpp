// MD5 of many messages of one length at once: each message's steps wait on
// the step before, so a single digest leaves the processor's vector units
// idle. Sixteen messages go through two groups of eight 32-bit lanes, the
// groups' steps interleaved so that one group's work fills the other's wait.
#include "engine/library/crypto/MD5.h"
#include "engine/library/crypto/MD5Tables.h"
#include "engine/library/system/ByteCoding.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kestro {

namespace {

constexpr std::size_t kGroup = 8;
constexpr std::size_t kLanes = 2 * kGroup;

// The sixteen words of a block, lane by lane: Words[w][lane].
struct alignas(32) TLaneBlock {
  std::uint32_t Words[16][kLanes];
};

struct TLaneState {
  __m256i A, B, C, D;
};

template <int I>
__attribute__((target("avx2"))) inline void LaneStep(TLaneState& s, const TLaneBlock& block, std::size_t half) {
  constexpr int R = I / 16;
  const __m256i b = s.B, c = s.C, d = s.D;
  __m256i f;
  if constexpr (R == 0)
    f = _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
  else if constexpr (R == 1)
    f = _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
  else if constexpr (R == 2)
    f = _mm256_xor_si256(_mm256_xor_si256(b, c), d);
  else
    f = _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
  const __m256i word = _mm256_load_si256(reinterpret_cast<const __m256i*>(&block.Words[md5detail::WordOf(I)][half]));
  __m256i t = _mm256_add_epi32(_mm256_add_epi32(s.A, _mm256_set1_epi32(static_cast<int>(md5detail::kSine[I]))), word);
  t = _mm256_add_epi32(t, f);
  constexpr int kS = md5detail::kShift[I];
  t = _mm256_or_si256(_mm256_slli_epi32(t, kS), _mm256_srli_epi32(t, 32 - kS));
  s.A = d;
  s.D = c;
  s.C = b;
  s.B = _mm256_add_epi32(b, t);
}

template <int... I>
__attribute__((target("avx2"))) inline void LaneSteps(TLaneState& low, TLaneState& high, const TLaneBlock& block,
                                                       std::integer_sequence<int, I...>) {
  ((LaneStep<I>(low, block, 0), LaneStep<I>(high, block, kGroup)), ...);
}

__attribute__((target("avx2"))) inline void AddState(TLaneState& state, const TLaneState& in) {
  state.A = _mm256_add_epi32(state.A, in.A);
  state.B = _mm256_add_epi32(state.B, in.B);
  state.C = _mm256_add_epi32(state.C, in.C);
  state.D = _mm256_add_epi32(state.D, in.D);
}

__attribute__((target("avx2"))) void TransformLanes(TLaneState& low, TLaneState& high, const TLaneBlock& block) {
  const TLaneState lowIn = low, highIn = high;
  LaneSteps(low, high, block, std::make_integer_sequence<int, 64>{});
  AddState(low, lowIn);
  AddState(high, highIn);
}

// Block Index of every lane's padded message; a lane past Count repeats the
// last message, whose digest is not kept.
void FillLaneBlock(TLaneBlock& block, const std::uint8_t* const* messages, std::size_t count, std::size_t length,
                   std::size_t index) {
  const std::size_t start = index * 64;
  const std::size_t total = (length + 8) / 64 + 1;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const std::uint8_t* message = messages[lane < count ? lane : count - 1];
    std::uint8_t bytes[64];
    const std::uint8_t* from = bytes;
    if (start + 64 <= length) {
      from = message + start;
    } else {
      std::memset(bytes, 0, sizeof bytes);
      if (start < length)
        std::memcpy(bytes, message + start, length - start);
      if (start <= length)
        bytes[length - start] = 0x80;
      if (index + 1 == total)
        StoreLE<std::uint64_t>(bytes + 56, static_cast<std::uint64_t>(length) << 3);
    }
    for (int w = 0; w < 16; ++w)
      block.Words[w][lane] = LoadLE<std::uint32_t>(from + 4 * w);
  }
}

__attribute__((target("avx2"))) void DigestLanes(const std::uint8_t* const* messages, std::size_t count,
                                                 std::size_t length, TMD5Digest* digests) {
  using md5detail::kStart;
  TLaneState low{_mm256_set1_epi32(static_cast<int>(kStart[0])), _mm256_set1_epi32(static_cast<int>(kStart[1])),
                 _mm256_set1_epi32(static_cast<int>(kStart[2])), _mm256_set1_epi32(static_cast<int>(kStart[3]))};
  TLaneState high = low;
  TLaneBlock block;
  const std::size_t blocks = (length + 8) / 64 + 1;
  for (std::size_t index = 0; index < blocks; ++index) {
    FillLaneBlock(block, messages, count, length, index);
    TransformLanes(low, high, block);
  }
  alignas(32) std::uint32_t words[4][kLanes];
  for (std::size_t half = 0; half < kLanes; half += kGroup) {
    const TLaneState& s = half == 0 ? low : high;
    _mm256_store_si256(reinterpret_cast<__m256i*>(&words[0][half]), s.A);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&words[1][half]), s.B);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&words[2][half]), s.C);
    _mm256_store_si256(reinterpret_cast<__m256i*>(&words[3][half]), s.D);
  }
  for (std::size_t lane = 0; lane < count; ++lane)
    for (int w = 0; w < 4; ++w)
      StoreLE<std::uint32_t>(digests[lane].data() + 4 * w, words[w][lane]);
}

}  // namespace

bool MD5HasLanes() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

void MD5DigestMany(const std::uint8_t* const* messages, std::size_t count, std::size_t length, TMD5Digest* digests) {
  std::size_t done = 0;
  if (MD5HasLanes())
    // A group of a few fills its other lanes for nothing: below half, one
    // at a time is as quick.
    for (; count - done >= kLanes / 2; done += std::min(kLanes, count - done))
      DigestLanes(messages + done, std::min(kLanes, count - done), length, digests + done);
  for (; done < count; ++done)
    MD5DigestBuffer(messages[done], length, digests[done]);
}

}  // namespace kestro
