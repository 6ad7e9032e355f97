// MD5 as RFC 1321 defines it, over the 88-byte context of MD5.h.
#include "engine/library/crypto/MD5.h"
#include "engine/library/crypto/MD5Tables.h"
#include "engine/library/system/ByteCoding.h"

#include <cstring>
#include <utility>

namespace kestro {

namespace {

constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Step I. Its round, word and shift are constants once unrolled: the rolled
// loop with its switch and table shifts ran at a third of the speed, and
// every record written hashes itself.
template <int I>
inline void Step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, const std::uint32_t* x) {
  constexpr int R = I / 16;
  // What does not wait on B is added first: B, the step just made, is on
  // the chain every step waits for.
  std::uint32_t t = a + md5detail::kSine[I] + x[md5detail::WordOf(I)];
  if constexpr (R == 0)
    t += d ^ (b & (c ^ d));
  else if constexpr (R == 1)
    t = t + (c & ~d) + (b & d);  // the two parts share no bit
  else if constexpr (R == 2)
    t += (c ^ d) ^ b;
  else
    t += c ^ (b | ~d);
  a = b + RotateLeft(t, md5detail::kShift[I]);
}

// The sixteen steps of the round from step Base.
template <int Base>
inline void Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* x) {
  [&]<std::size_t... Q>(std::index_sequence<Q...>) {
    ((Step<Base + 4 * Q + 0>(a, b, c, d, x), Step<Base + 4 * Q + 1>(d, a, b, c, x),
      Step<Base + 4 * Q + 2>(c, d, a, b, x), Step<Base + 4 * Q + 3>(b, c, d, a, x)),
     ...);
  }(std::make_index_sequence<4>{});
}

void Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i)
    x[i] = LoadLE<std::uint32_t>(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  Round<0>(a, b, c, d, x);
  Round<16>(a, b, c, d, x);
  Round<32>(a, b, c, d, x);
  Round<48>(a, b, c, d, x);
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Init(TMD5Context& context) {
  std::memset(&context, 0, sizeof context);
  std::memcpy(context.State, md5detail::kStart, sizeof md5detail::kStart);
}

void MD5Update(TMD5Context& context, const void* data, std::size_t count) {
  const auto* input = static_cast<const std::uint8_t*>(data);
  std::size_t used = (context.Count[0] >> 3) & 63;
  std::uint64_t bits = (static_cast<std::uint64_t>(context.Count[1]) << 32 | context.Count[0]) +
                       (static_cast<std::uint64_t>(count) << 3);
  context.Count[0] = static_cast<std::uint32_t>(bits);
  context.Count[1] = static_cast<std::uint32_t>(bits >> 32);
  if (used != 0) {
    std::size_t take = 64 - used;
    if (count < take) {
      std::memcpy(context.Buffer + used, input, count);
      return;
    }
    std::memcpy(context.Buffer + used, input, take);
    Transform(context.State, context.Buffer);
    input += take;
    count -= take;
  }
  for (; count >= 64; input += 64, count -= 64)
    Transform(context.State, input);
  if (count != 0)
    std::memcpy(context.Buffer, input, count);
}

void MD5Final(TMD5Digest& digest, TMD5Context& context) {
  std::uint8_t length[8];
  StoreLE<std::uint32_t>(length, context.Count[0]);
  StoreLE<std::uint32_t>(length + 4, context.Count[1]);
  std::size_t used = (context.Count[0] >> 3) & 63;
  static const std::uint8_t kPadding[64] = {0x80};
  MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  MD5Update(context, length, 8);
  for (int i = 0; i < 4; ++i)
    StoreLE<std::uint32_t>(digest.data() + 4 * i, context.State[i]);
  std::memset(&context, 0, sizeof context);
}

void MD5DigestBuffer(const void* data, std::size_t count, TMD5Digest& digest) {
  // One pass without a context: the whole blocks straight from Data, then
  // the rest with its padding and length in one block of its own, or two.
  // Every record written hashes itself, most in one block, and the
  // context's set-up, copies and clearing were a third of that.
  const auto* input = static_cast<const std::uint8_t*>(data);
  std::uint32_t state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  std::size_t rest = count;
  for (; rest >= 64; input += 64, rest -= 64)
    Transform(state, input);
  std::uint8_t tail[128];
  const std::size_t end = rest < 56 ? 64 : 128;
  if (rest != 0)
    std::memcpy(tail, input, rest);
  tail[rest] = 0x80;
  std::memset(tail + rest + 1, 0, end - 8 - rest - 1);
  StoreLE<std::uint64_t>(tail + end - 8, static_cast<std::uint64_t>(count) << 3);
  Transform(state, tail);
  if (end == 128)
    Transform(state, tail + 64);
  for (int i = 0; i < 4; ++i)
    StoreLE<std::uint32_t>(digest.data() + 4 * i, state[i]);
}

void MD5DigestString(std::string_view text, TMD5Digest& digest) { MD5DigestBuffer(text.data(), text.size(), digest); }

bool SameMD5Digest(const TMD5Digest& a, const TMD5Digest& b) { return std::memcmp(a.data(), b.data(), a.size()) == 0; }

void XorBytes(const void* a, const void* b, void* dest, std::size_t count) {
  const auto* x = static_cast<const std::uint8_t*>(a);
  const auto* y = static_cast<const std::uint8_t*>(b);
  auto* out = static_cast<std::uint8_t*>(dest);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = static_cast<std::uint8_t>(x[i] ^ y[i]);
}

}  // namespace kestro
