/*
 * Hashes byte runs with SHA-256 and builds a keyed digest and a key derivation on top of it.
 * Update gathers bytes into a 64-byte buffer and hands each full buffer to Block, which folds it
 * into the eight state words. Final pads through the same Update, so it changes the object and
 * must come last. The keyed digest keeps two hashes already fed with the key's pads and copies
 * them for each message, which spares the derivation's many rounds from hashing the key again.
 */
#include "engine/library/crypto/Sha256.h"

#include <algorithm>
#include <cstring>

#include "engine/library/system/ByteCoding.h"

namespace kestro {

namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// N must stay between 1 and 31, because a shift by 32 is undefined for a 32-bit word.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

TSha256::TSha256()
    : state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void TSha256::Block(const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = LoadBE<std::uint32_t>(block + 4 * i);
  // Each word builds on words up to sixteen places back, so the schedule must be filled in rising
  // order. Sums wrap modulo 2^32, as the algorithm expects.
  for (int i = 16; i < 64; ++i) {
    const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4], f = state_[5],
                g = state_[6], h = state_[7];
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The order matters: each variable takes its neighbour's value before that neighbour is
    // overwritten, and e reads the old d.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void TSha256::Update(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  length_ += count;
  while (count > 0) {
    // Used_ is below 64 on entry to each turn, so at least one byte is taken and the loop ends.
    const std::size_t take = std::min(count, sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, bytes, take);
    used_ += take;
    bytes += take;
    count -= take;
    if (used_ == sizeof buffer_) {
      Block(buffer_);
      used_ = 0;
    }
  }
}

TSha256Digest TSha256::Final() {
  // The length is read before padding, since Update counts the padding bytes too.
  const std::uint64_t bits = length_ * 8;
  const std::uint8_t one = 0x80, zero = 0;
  Update(&one, 1);
  // The zeros stop at 56 to leave eight bytes for the length. A 60-byte message reaches 61 with
  // the marker, so three zeros close that block and 56 more go into a second.
  while (used_ != 56)
    Update(&zero, 1);
  std::uint8_t tail[8];
  StoreBE<std::uint64_t>(tail, bits);
  Update(tail, sizeof tail);
  TSha256Digest digest;
  for (int i = 0; i < 8; ++i)
    StoreBE<std::uint32_t>(digest.data() + 4 * i, state_[i]);
  return digest;
}

TSha256Digest Sha256(std::string_view data) {
  TSha256 hash;
  hash.Update(data.data(), data.size());
  return hash.Final();
}

namespace {

// The inner and outer hashes with the key's pads added, ready for the message.
struct THmacKey {
  TSha256 Inner, Outer;
  explicit THmacKey(std::string_view key) {
    std::uint8_t block[64] = {};
    // A key of exactly 64 bytes is used as it is; a longer one is replaced by its 32-byte digest,
    // and zeros fill the rest.
    if (key.size() > sizeof block) {
      const TSha256Digest digest = Sha256(key);
      std::memcpy(block, digest.data(), digest.size());
    } else {
      std::memcpy(block, key.data(), key.size());
    }
    std::uint8_t pad[64];
    for (std::size_t i = 0; i < sizeof pad; ++i)
      pad[i] = block[i] ^ 0x36;
    Inner.Update(pad, sizeof pad);
    for (std::size_t i = 0; i < sizeof pad; ++i)
      pad[i] = block[i] ^ 0x5c;
    Outer.Update(pad, sizeof pad);
  }
  TSha256Digest Mac(const void* data, std::size_t count) const {
    // Final spends the object, so copies are finished and the prepared pair serves the next
    // message.
    TSha256 inner = Inner, outer = Outer;
    inner.Update(data, count);
    const TSha256Digest innerDigest = inner.Final();
    outer.Update(innerDigest.data(), innerDigest.size());
    return outer.Final();
  }
};

}  // namespace

TSha256Digest HmacSha256(std::string_view key, std::string_view data) {
  return THmacKey(key).Mac(data.data(), data.size());
}

std::vector<std::uint8_t> Pbkdf2HmacSha256(std::string_view password, std::string_view salt,
                                           std::uint32_t iterations, std::size_t length) {
  const THmacKey key(password);
  std::vector<std::uint8_t> out;
  out.reserve(length);
  std::vector<std::uint8_t> first(salt.begin(), salt.end());
  first.resize(salt.size() + 4);
  for (std::uint32_t blockNumber = 1; out.size() < length; ++blockNumber) {
    StoreBE<std::uint32_t>(first.data() + salt.size(), blockNumber);
    TSha256Digest u = key.Mac(first.data(), first.size());
    TSha256Digest t = u;
    // The first Mac above is round one, so the loop starts at 1.
    for (std::uint32_t i = 1; i < iterations; ++i) {
      u = key.Mac(u.data(), u.size());
      for (std::size_t j = 0; j < t.size(); ++j)
        t[j] ^= u[j];
    }
    // The last block is cut to fit: 40 bytes take 32 from block one and 8 from block two.
    for (std::size_t j = 0; j < t.size() && out.size() < length; ++j)
      out.push_back(t[j]);
  }
  return out;
}

}  // namespace kestro
