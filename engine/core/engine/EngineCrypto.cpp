// Cipher and compression services of the engine object: hooks when the
// application installed them, Blowfish-CBC and zlib otherwise.
#include "engine/core/engine/EngineCrypto.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/library/crypto/Blowfish.h"

namespace kestro {

namespace {

// The one place this unit raises engine errors; compression failures carry
// no context.
[[noreturn]] void Fail(TDataEngine& engine, std::uint16_t code) { engine.RaiseError(code); }

void ZlibCompress(TDataEngine& engine, const void* source, std::size_t length, std::uint8_t level,
                  std::vector<std::uint8_t>& dest) {
  // uLong is 32 bits wide on Windows, so a longer block must be refused here, before the casts
  // below would cut its length.
  if (level > 9 || length > std::numeric_limits<uLong>::max())
    Fail(engine, KESTRO_COMPRESS);
  // compressBound gives the largest size the stream can need, so one compress2 call is enough.
  // destLength goes in as the capacity and comes back as the bytes written, to which dest is then
  // shrunk.
  uLongf destLength = compressBound(static_cast<uLong>(length));
  dest.resize(destLength);
  const int rc =
      compress2(dest.data(), &destLength, static_cast<const Bytef*>(source), static_cast<uLong>(length), level);
  if (rc != Z_OK)
    Fail(engine, KESTRO_COMPRESS);
  dest.resize(destLength);
}

// Inflates one complete zlib stream; output is grown in steps and never past
// MaxLength, and bytes after the end of the stream count as damage.
void ZlibDecompress(TDataEngine& engine, const void* source, std::size_t length, std::vector<std::uint8_t>& dest,
                    std::size_t maxLength) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK)
    Fail(engine, KESTRO_UNCOMPRESS);
  // Declared only after inflateInit succeeded, so inflateEnd releases the zlib state on every
  // later way out, including an exception from resize.
  struct TEnd {
    z_stream& zs;
    ~TEnd() { inflateEnd(&zs); }
  } end{zs};
  dest.clear();
  zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
  std::size_t inLeft = length;
  std::size_t produced = 0;
  // One byte past the limit lets a stream of exactly MaxLength bytes finish.
  const std::size_t room = maxLength == kNoDecompressLimit ? maxLength : maxLength + 1;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (dest.size() == produced) {
      if (produced >= room)
        break;
      // A step is twice the input, at least 64 KiB and at most 16 MiB, and stops at room. A
      // 10-byte block starts with 65536 bytes of output; with a MaxLength of 100 it gets only 101.
      const std::size_t grow = std::max<std::size_t>(length * 2, 65536);
      dest.resize(produced + std::min({grow, std::size_t{1} << 24, room - produced}));
    }
    // zlib counts in uInt, so larger buffers pass in chunks of up to 1 GiB. inflate moves next_in
    // forward itself; what it left in avail_in and avail_out shows how much to take off inLeft and
    // add to produced.
    const uInt inChunk = static_cast<uInt>(std::min<std::size_t>(inLeft, 1u << 30));
    const uInt outChunk = static_cast<uInt>(std::min<std::size_t>(dest.size() - produced, 1u << 30));
    zs.avail_in = inChunk;
    zs.next_out = dest.data() + produced;
    zs.avail_out = outChunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    inLeft -= inChunk - zs.avail_in;
    produced += outChunk - zs.avail_out;
    // With output space left, Z_BUF_ERROR means that no input remains. With the output full it
    // only asks for more space, which the next round provides.
    if (rc == Z_BUF_ERROR && zs.avail_out != 0)
      break;  // input ran out mid-stream
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      break;
  }
  // Reached from every exit of the loop: an unfinished stream, leftover input and the one byte
  // past the limit all end here.
  if (rc != Z_STREAM_END || inLeft != 0 || produced > maxLength)
    Fail(engine, KESTRO_UNCOMPRESS);
  dest.resize(produced);
}

// The default cipher works on a context it made itself; a context of another
// size came from a hook and must not be read as a Blowfish context.
TBlowfishContext& BlowfishOf(TCryptoContext& context) {
  if (context.size() != kDefaultCryptoContextSize)
    throw std::invalid_argument("cipher context not made by the default CryptoInit");
  return *std::launder(reinterpret_cast<TBlowfishContext*>(context.data()));
}

// Runs Step over every whole 8-byte block of the buffer, then resets the
// chain whatever happened.
template <typename TStep>
void EachBlockThenReset(TDataEngine& engine, TCryptoContext& context, void* buffer, std::size_t length, TStep step) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  try {
    // For a length of 20, at takes 0 and 8; at 16 the sum 24 exceeds 20, so the last 4 bytes are
    // not touched.
    for (std::size_t at = 0; at + 8 <= length; at += 8)
      step(bytes + at);
  } catch (...) {
    CryptoReset(engine, context);
    throw;
  }
  CryptoReset(engine, context);
}

}  // namespace

TCryptoContext CryptoInit(TDataEngine& engine, const void* key, std::uint32_t keyLength) {
  TCryptoContext context;
  // The hook decides the size of the context, which is why BlowfishOf checks the size before it
  // casts.
  if (engine.OnCryptoInit()) {
    engine.OnCryptoInit()(static_cast<const std::uint8_t*>(key), keyLength, context);
    return context;
  }
  static_assert(sizeof(TBlowfishContext) == kDefaultCryptoContextSize);
  context.assign(kDefaultCryptoContextSize, 0);
  // Builds the context inside the vector's own bytes, so it is freed with the vector and needs no
  // separate delete. BlowfishOf later finds it at the same place, data().
  auto* blowfish = new (context.data()) TBlowfishContext{};
  // The length is compared while still unsigned; a huge value cast to int first could turn
  // negative.
  if (keyLength > static_cast<std::uint32_t>(BLOWFISH_MAX_KEY) ||
      !BlowfishInit(*blowfish, key, static_cast<int>(keyLength), nullptr))
    throw std::invalid_argument("a cipher key has 1 to 56 bytes");
  return context;
}

// Each call moves the chain in the context forward, so the order of blocks matters. Callers that
// use single blocks must call CryptoReset themselves before an unrelated sequence; EncryptBuffer
// does it for them.
void EncryptBlock(TDataEngine& engine, TCryptoContext& context, std::uint8_t* block) {
  if (engine.OnEncryptBlock())
    engine.OnEncryptBlock()(context.data(), block);
  else
    BlowfishEncryptCBC(BlowfishOf(context), block, block);
}

void DecryptBlock(TDataEngine& engine, TCryptoContext& context, std::uint8_t* block) {
  if (engine.OnDecryptBlock())
    engine.OnDecryptBlock()(context.data(), block);
  else
    BlowfishDecryptCBC(BlowfishOf(context), block, block);
}

void CryptoReset(TDataEngine& engine, TCryptoContext& context) {
  if (engine.OnCryptoReset())
    engine.OnCryptoReset()(context.data());
  else
    BlowfishResetCBC(BlowfishOf(context));
}

void EncryptBuffer(TDataEngine& engine, TCryptoContext& context, void* buffer, std::size_t length) {
  EachBlockThenReset(engine, context, buffer, length,
                     [&](std::uint8_t* block) { EncryptBlock(engine, context, block); });
}

void DecryptBuffer(TDataEngine& engine, TCryptoContext& context, void* buffer, std::size_t length) {
  EachBlockThenReset(engine, context, buffer, length,
                     [&](std::uint8_t* block) { DecryptBlock(engine, context, block); });
}

void Compress(TDataEngine& engine, const void* source, std::size_t length, std::uint8_t level,
              std::vector<std::uint8_t>& dest) {
  if (!engine.OnCompress()) {
    ZlibCompress(engine, source, length, level, dest);
    return;
  }
  // The hook takes a 32-bit length, so a longer block fails here instead of being passed on
  // truncated.
  if (length > std::numeric_limits<std::uint32_t>::max())
    Fail(engine, KESTRO_COMPRESS);
  // Whatever the hook throws, even std::bad_alloc, is replaced by the engine error, so its own
  // message is lost to the caller.
  try {
    dest.clear();
    engine.OnCompress()(static_cast<const std::uint8_t*>(source), static_cast<std::uint32_t>(length), level, dest);
  } catch (...) {
    Fail(engine, KESTRO_COMPRESS);
  }
}

void Decompress(TDataEngine& engine, const void* source, std::size_t length, std::vector<std::uint8_t>& dest,
                std::size_t maxLength) {
  if (!engine.OnDecompress()) {
    ZlibDecompress(engine, source, length, dest, maxLength);
    return;
  }
  if (length > std::numeric_limits<std::uint32_t>::max())
    Fail(engine, KESTRO_UNCOMPRESS);
  try {
    dest.clear();
    engine.OnDecompress()(static_cast<const std::uint8_t*>(source), static_cast<std::uint32_t>(length), dest);
  } catch (...) {
    Fail(engine, KESTRO_UNCOMPRESS);
  }
  // The hook is not told the limit, so its output can only be measured once it is complete. The
  // zlib path stops while inflating instead.
  if (dest.size() > maxLength)
    Fail(engine, KESTRO_UNCOMPRESS);
}

}  // namespace kestro
