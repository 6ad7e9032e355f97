// The Blowfish block cipher (64-bit blocks, 16 rounds, the standard key
// schedule and initial values) with cipher-block chaining and its reset,
// over the engine's 4184-byte context. The context belongs to one owner and
// is used by one thread at a time.
//
// Context layout:
//   offset  width  content
//   0       8      initialisation vector
//   8       8      chaining register (the last ciphertext block)
//   16      4096   the four S-boxes, 256 32-bit words each, in order
//   4112    72     the P-array, 18 32-bit words
// A block is read as two big-endian 32-bit halves (bytes 0-3 left, 4-7
// right) and written back the same way; key bytes enter the P-array as
// big-endian words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestro {

struct TBlowfishContext {
  std::uint8_t IV[8];
  std::uint8_t Chain[8];
  std::uint32_t S[4][256];
  std::uint32_t P[18];
};
static_assert(sizeof(TBlowfishContext) == 4184, "the context layout is fixed");

inline constexpr int BLOWFISH_MIN_KEY = 1;
inline constexpr int BLOWFISH_MAX_KEY = 56;

// Keys the context with KeyLength bytes of Key and sets the vector and the
// chaining register to the 8 bytes of IV (zeros when IV is null). Fails,
// leaving the context zeroed, when KeyLength lies outside 1..56 or Key is
// null.
bool BlowfishInit(TBlowfishContext& context, const void* key, int keyLength, const void* iv);

// One 8-byte block; In and Out may be the same.
void BlowfishEncryptBlock(const TBlowfishContext& context, const void* in, void* out);
void BlowfishDecryptBlock(const TBlowfishContext& context, const void* in, void* out);

// Out := Encrypt(In xor chain); chain := Out. In and Out may be the same.
void BlowfishEncryptCBC(TBlowfishContext& context, const void* in, void* out);
// Out := Decrypt(In) xor chain; chain := In. In and Out may be the same.
void BlowfishDecryptCBC(TBlowfishContext& context, const void* in, void* out);
// Chain := initialisation vector.
void BlowfishResetCBC(TBlowfishContext& context);

}  // namespace kestro
