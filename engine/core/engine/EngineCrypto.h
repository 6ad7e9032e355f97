// The engine's cipher and compression services: 8-byte block encryption with a
// context made from a key (Blowfish-CBC unless the application installs its
// hooks), whole-buffer encryption with the chain reset after every buffer, and
// compression of memory blocks (one zlib stream per block unless hooked).
// Callers never learn which implementation ran.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kestro {

class TDataEngine;

// Size of the default (Blowfish) cipher context: vector, chaining register,
// S-boxes and P-array.
inline constexpr std::uint32_t kDefaultCryptoContextSize = 4184;

// An opaque cipher context: the bytes CryptoInit made, sized by the maker.
// Its owner (a password object or a remote session) frees it with itself and
// uses it from one thread at a time.
using TCryptoContext = std::vector<std::uint8_t>;

// Makes a cipher context from Key (KeyLength bytes): the OnCryptoInit hook's,
// or a zero-filled 4184-byte Blowfish context keyed without a vector, so the
// chain starts from eight zero bytes. The default throws std::invalid_argument
// for a key it cannot take (lengths outside 1 to 56 bytes); the engine's keys
// are 16-byte digests. The caller owns the context.
TCryptoContext CryptoInit(TDataEngine& engine, const void* key, std::uint32_t keyLength);

// Encrypt / decrypt one 8-byte block in place through the hook or Blowfish-CBC.
void EncryptBlock(TDataEngine& engine, TCryptoContext& context, std::uint8_t* block);
void DecryptBlock(TDataEngine& engine, TCryptoContext& context, std::uint8_t* block);

// Returns the chain to its start (the hook's, or the Blowfish vector).
void CryptoReset(TDataEngine& engine, TCryptoContext& context);

// Encrypt / decrypt Length bytes in place, each whole 8-byte block in turn
// from the start; the last Length mod 8 bytes are left as they are, and a
// buffer shorter than 8 bytes is left unchanged. CryptoReset always follows,
// also when a hook raises (the exception then passes on), so equal buffers
// always encrypt to equal bytes.
void EncryptBuffer(TDataEngine& engine, TCryptoContext& context, void* buffer, std::size_t length);
void DecryptBuffer(TDataEngine& engine, TCryptoContext& context, void* buffer, std::size_t length);

// Compresses Length bytes of Source at Level (1 to 9) into Dest (replaced;
// owned by the caller). With the default, Dest is one complete zlib stream.
// Any failure, of the hook or of zlib, raises engine error 15001
// (KESTRO_COMPRESS) with an empty context.
void Compress(TDataEngine& engine, const void* source, std::size_t length, std::uint8_t level,
              std::vector<std::uint8_t>& dest);

// Decompresses one block made by Compress into Dest (replaced; owned by the
// caller). Output beyond MaxLength bytes counts as a failure, so a damaged or
// hostile block cannot make the engine allocate without bound. Any failure
// raises engine error 15002 (KESTRO_UNCOMPRESS) with an empty context.
inline constexpr std::size_t kNoDecompressLimit = std::numeric_limits<std::size_t>::max();
void Decompress(TDataEngine& engine, const void* source, std::size_t length, std::vector<std::uint8_t>& dest,
                std::size_t maxLength = kNoDecompressLimit);

}  // namespace kestro
