// The MD5 message digest (RFC 1321) with the engine's entry points and its
// 88-byte context, plus the byte helpers that go with digests.
//
// Context layout:
//   offset  width  content
//   0       16     state A, B, C, D (32-bit words, host order)
//   16      8      message length in bits, 64-bit, low word first
//   24      64     the current partial block
// The digest is the state as four little-endian words (16 bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestro {

struct TMD5Context {
  std::uint32_t State[4];
  std::uint32_t Count[2];
  std::uint8_t Buffer[64];
};
static_assert(sizeof(TMD5Context) == 88, "the context layout is fixed");

using TMD5Digest = std::array<std::uint8_t, 16>;

// Clears the context and sets the initial state.
void MD5Init(TMD5Context& context);
// Adds Count bytes of Data to the message.
void MD5Update(TMD5Context& context, const void* data, std::size_t count);
// Pads the message, writes its digest and clears the context.
void MD5Final(TMD5Digest& digest, TMD5Context& context);
// The digest of Count bytes of Data.
void MD5DigestBuffer(const void* data, std::size_t count, TMD5Digest& digest);
// The digests of Count messages of Length bytes each, Messages[i] into
// Digests[i]: sixteen at a time in vector lanes where the processor has
// them (MD5HasLanes), one by one where not.
void MD5DigestMany(const std::uint8_t* const* messages, std::size_t count, std::size_t length, TMD5Digest* digests);
bool MD5HasLanes();
// The digest of every byte of Text.
void MD5DigestString(std::string_view text, TMD5Digest& digest);
// True when the two digests hold the same 16 bytes.
bool SameMD5Digest(const TMD5Digest& a, const TMD5Digest& b);
// Dest[i] := A[i] xor B[i] for Count bytes; Dest may be A or B.
void XorBytes(const void* a, const void* b, void* dest, std::size_t count);

}  // namespace kestro
