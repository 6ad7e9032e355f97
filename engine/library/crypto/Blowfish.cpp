// Blowfish over the context of Blowfish.h.
#include "engine/library/crypto/Blowfish.h"

#include "engine/library/crypto/BlowfishTables.h"
#include "engine/library/system/ByteCoding.h"

#include <cstring>

namespace kestro {

namespace {

// The bytes of x, highest first, index S[0] to S[3]: 0x01020304 picks S[0][1], S[1][2], S[2][3]
// and S[3][4]. Both additions wrap modulo 2^32, and the xor must stay between them.
inline std::uint32_t Round(const TBlowfishContext& c, std::uint32_t x) {
  return ((c.S[0][x >> 24] + c.S[1][(x >> 16) & 0xFF]) ^ c.S[2][(x >> 8) & 0xFF]) + c.S[3][x & 0xFF];
}

// Each pass runs two rounds with the halves' roles exchanged, which saves a swap per round; the
// crossed assignment at the end belongs to the cipher.
void EncryptHalves(const TBlowfishContext& c, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= c.P[i];
    r ^= Round(c, l);
    r ^= c.P[i + 1];
    l ^= Round(c, r);
  }
  l ^= c.P[16];
  r ^= c.P[17];
  left = r;
  right = l;
}

// The same network with P taken from 17 down to 0. Round needs no inverse, because its result is
// only xored in.
void DecryptHalves(const TBlowfishContext& c, std::uint32_t& left, std::uint32_t& right) {
  std::uint32_t l = left, r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= c.P[i];
    r ^= Round(c, l);
    r ^= c.P[i - 1];
    l ^= Round(c, r);
  }
  l ^= c.P[1];
  r ^= c.P[0];
  left = r;
  right = l;
}

// Reads a block as two big-endian halves, runs Halves on them, writes them
// back the same way.
void TransformBlock(const TBlowfishContext& context, const void* in, void* out,
                    void (*halves)(const TBlowfishContext&, std::uint32_t&, std::uint32_t&)) {
  const auto* source = static_cast<const std::uint8_t*>(in);
  // Both halves are loaded before anything is stored, which lets in and out overlap.
  std::uint32_t left = LoadBE<std::uint32_t>(source), right = LoadBE<std::uint32_t>(source + 4);
  halves(context, left, right);
  auto* target = static_cast<std::uint8_t*>(out);
  StoreBE<std::uint32_t>(target, left);
  StoreBE<std::uint32_t>(target + 4, right);
}

}  // namespace

bool BlowfishInit(TBlowfishContext& context, const void* key, int keyLength, const void* iv) {
  // Clearing comes before the key check, so a refused key leaves zeros, and a null iv needs no
  // branch of its own.
  std::memset(&context, 0, sizeof context);
  if (!key || keyLength < BLOWFISH_MIN_KEY || keyLength > BLOWFISH_MAX_KEY)
    return false;
  std::memcpy(context.P, BlowfishInitialP, sizeof context.P);
  std::memcpy(context.S, BlowfishInitialS, sizeof context.S);
  if (iv) {
    std::memcpy(context.IV, iv, 8);
    std::memcpy(context.Chain, iv, 8);
  }
  const auto* k = static_cast<const std::uint8_t*>(key);
  int position = 0;
  // The key repeats across all 72 bytes, position carrying over between words: a 3-byte key A B C
  // gives ABCA, then BCAB.
  for (auto& word : context.P) {
    std::uint32_t data = 0;
    for (int i = 0; i < 4; ++i) {
      data = data << 8 | k[position];
      position = (position + 1) % keyLength;
    }
    word ^= data;
  }
  // One block runs on through all 521 encryptions, each using the entries already replaced, so P
  // must be filled before the S-boxes, and these in order.
  std::uint32_t left = 0, right = 0;
  for (int i = 0; i < 18; i += 2) {
    EncryptHalves(context, left, right);
    context.P[i] = left;
    context.P[i + 1] = right;
  }
  for (auto& box : context.S)
    for (int i = 0; i < 256; i += 2) {
      EncryptHalves(context, left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  return true;
}

void BlowfishEncryptBlock(const TBlowfishContext& context, const void* in, void* out) {
  TransformBlock(context, in, out, EncryptHalves);
}

void BlowfishDecryptBlock(const TBlowfishContext& context, const void* in, void* out) {
  TransformBlock(context, in, out, DecryptHalves);
}

void BlowfishEncryptCBC(TBlowfishContext& context, const void* in, void* out) {
  std::uint8_t block[8];
  const auto* source = static_cast<const std::uint8_t*>(in);
  for (int i = 0; i < 8; ++i)
    block[i] = source[i] ^ context.Chain[i];
  BlowfishEncryptBlock(context, block, out);
  std::memcpy(context.Chain, out, 8);
}

void BlowfishDecryptCBC(TBlowfishContext& context, const void* in, void* out) {
  std::uint8_t kept[8];
  // Decryption may overwrite in, yet this ciphertext is still needed as the next chain value.
  std::memcpy(kept, in, 8);
  BlowfishDecryptBlock(context, kept, out);
  auto* target = static_cast<std::uint8_t*>(out);
  for (int i = 0; i < 8; ++i)
    target[i] ^= context.Chain[i];
  std::memcpy(context.Chain, kept, 8);
}

// The key schedule stays. Encryption and decryption share Chain, so decrypting a message just
// encrypted with the same context needs this call first.
void BlowfishResetCBC(TBlowfishContext& context) { std::memcpy(context.Chain, context.IV, 8); }

}  // namespace kestro
