// Buffer encryption with the chain reset after every buffer, the hooks that
// replace cipher and compression, and compression failures.
#include "engine/core/engine/EngineCrypto.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "tests/support/TableFileFixture.h"

namespace kestro {
namespace {

using Bytes = std::vector<std::uint8_t>;

using qv7test::EngineErrorOf;

// Encrypts and compresses buffers through a TDataEngine that has no hooks at first, so the
// built-in Blowfish and zlib are in effect until a test installs its own. CryptoInit turns a key
// into a context, and EncryptBuffer and DecryptBuffer then change the caller's buffer in place
// with it. The context carries the chain from block to block and is reset after every buffer, so
// one context can serve many independent buffers. Errors thrown by cipher hooks reach the caller
// unchanged, while compression failures, those of a throwing hook included, arrive as engine
// errors with their own codes.
class EngineCrypto : public ::testing::Test {
protected:
  // Builds a context from a key of equal bytes. The key is a local that is gone on return, so the
  // context must hold all it needs itself.
  TCryptoContext Context(std::uint8_t fill, std::uint32_t length = 16) {
    const Bytes key(length, fill);
    return CryptoInit(engine, key.data(), length);
  }
  TDataEngine engine;
};

TEST_F(EngineCrypto, DefaultIsBlowfishChainedFromAZeroVector) {
  // Published Blowfish vectors; with a zero vector the first CBC block is the
  // plain block cipher.
  struct Vector {
    std::uint8_t key, plain;
    std::array<std::uint8_t, 8> cipher;
  };
  const Vector vectors[] = {{0x00, 0x00, {0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78}},
                            {0xFF, 0xFF, {0x51, 0x86, 0x6F, 0xD5, 0xB8, 0x5E, 0xCB, 0x8A}}};
  for (const Vector& v : vectors) {
    TCryptoContext context = Context(v.key, 8);
    EXPECT_EQ(context.size(), kDefaultCryptoContextSize);
    std::array<std::uint8_t, 8> block;
    block.fill(v.plain);
    EncryptBuffer(engine, context, block.data(), 8);
    EXPECT_EQ(block, v.cipher);
  }

  // The second block is chained on the first: E(P2 xor C1).
  TCryptoContext context = Context(0x00, 8);
  // Two equal blocks of zeros. If each block were encrypted on its own, both results would be the
  // same.
  std::array<std::uint8_t, 16> two{};
  EncryptBuffer(engine, context, two.data(), 16);
  std::array<std::uint8_t, 8> chained;
  std::memcpy(chained.data(), two.data(), 8);  // 0 xor C1
  // This works only because the chain was reset after the 16-byte buffer: C1 alone, started from
  // the zero vector, gives E(C1), which is also the second block of the longer buffer.
  EncryptBuffer(engine, context, chained.data(), 8);
  EXPECT_EQ(0, std::memcmp(two.data() + 8, chained.data(), 8));
  EXPECT_NE(0, std::memcmp(two.data(), two.data() + 8, 8));
}

TEST_F(EngineCrypto, AwkwardLengths) {
  TCryptoContext context = Context(0x5A);
  // The values 1 to 20 are all different, so a byte that moved would be noticed.
  Bytes plain(20);
  std::iota(plain.begin(), plain.end(), 1);

  Bytes twenty = plain;
  EncryptBuffer(engine, context, twenty.data(), twenty.size());
  EXPECT_NE(0, std::memcmp(twenty.data(), plain.data(), 8));
  EXPECT_NE(0, std::memcmp(twenty.data() + 8, plain.data() + 8, 8));
  // Only whole blocks are encrypted. Of 20 bytes, 16 form two blocks and the last 4 stay as plain
  // text.
  EXPECT_TRUE(std::equal(twenty.begin() + 16, twenty.end(), plain.begin() + 16));
  DecryptBuffer(engine, context, twenty.data(), twenty.size());
  EXPECT_EQ(twenty, plain);

  Bytes seven(plain.begin(), plain.begin() + 7);
  EncryptBuffer(engine, context, seven.data(), seven.size());
  // Seven bytes do not fill a block, so the buffer stays readable as it is, in both directions.
  EXPECT_TRUE(std::equal(seven.begin(), seven.end(), plain.begin()));
  DecryptBuffer(engine, context, seven.data(), seven.size());
  EXPECT_TRUE(std::equal(seven.begin(), seven.end(), plain.begin()));
}

// Without the reset the second buffer would be chained on the last block of the first and come out
// different. Records must be readable in any order, so their result may not depend on what was
// encrypted before.
TEST_F(EngineCrypto, EqualRecordsEncryptEquallyAfterTheReset) {
  TCryptoContext context = Context(0x11);
  Bytes first(64, 'r'), second(64, 'r');
  EncryptBuffer(engine, context, first.data(), first.size());
  EncryptBuffer(engine, context, second.data(), second.size());
  EXPECT_EQ(first, second);
}

TEST_F(EngineCrypto, PasswordCheckValue) {
  // The check value is the key encrypted with its own context as one buffer.
  const Bytes digest(16, 0x42), other(16, 0x43);
  TCryptoContext context = CryptoInit(engine, digest.data(), 16);
  Bytes check = digest;
  EncryptBuffer(engine, context, check.data(), 16);
  EXPECT_NE(check, digest);

  // Decryption works in place, so a copy is used and the check value is still there for the wrong
  // key.
  Bytes probe = check;
  DecryptBuffer(engine, context, probe.data(), 16);
  EXPECT_EQ(probe, digest);

  TCryptoContext wrong = CryptoInit(engine, other.data(), 16);
  probe = check;
  DecryptBuffer(engine, wrong, probe.data(), 16);
  // A wrong key raises no error; it shows only in a result that differs from the digest.
  EXPECT_NE(probe, digest);
}

TEST_F(EngineCrypto, HooksReplaceEveryStepAndResetFollowsAFailure) {
  int resets = 0;
  int blocks = 0;
  engine.SetOnCryptoInit([](const std::uint8_t* key, std::uint32_t length, std::vector<std::uint8_t>& context) {
    // The context is simply the key, so its size is the hook's choice: three bytes here instead of
    // the default size.
    context.assign(key, key + length);
  });
  engine.SetOnEncryptBlock([&](std::uint8_t* context, std::uint8_t* block) {
    // The 24-byte buffer has three blocks. The second call throws, so block 1 is changed while
    // blocks 2 and 3 are not.
    if (++blocks == 2)
      throw std::runtime_error("hook failed");
    for (int i = 0; i < 8; ++i)
      block[i] ^= context[0];
  });
  engine.SetOnDecryptBlock([](std::uint8_t* context, std::uint8_t* block) {
    for (int i = 0; i < 8; ++i)
      block[i] ^= context[0];
  });
  engine.SetOnCryptoReset([&](std::uint8_t*) { ++resets; });

  TCryptoContext context = Context(0x0F, 3);
  EXPECT_EQ(context.size(), 3u);
  Bytes buffer(24, 0);
  EXPECT_THROW(EncryptBuffer(engine, context, buffer.data(), buffer.size()), std::runtime_error);
  // The exception reaches the caller, yet the reset has run. Otherwise the next buffer would start
  // with a half-used chain.
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(buffer[0], 0x0F);
  EXPECT_EQ(buffer[8], 0);  // the failed block is left alone

  DecryptBuffer(engine, context, buffer.data(), buffer.size());
  EXPECT_EQ(resets, 2);
  // Only block 1 had been encrypted, and 0x0F xor 0x0F brings it back to 0.
  EXPECT_EQ(buffer[0], 0);
  // A buffer too short to hold a block is untouched but still reset.
  EncryptBuffer(engine, context, buffer.data(), 7);
  EXPECT_EQ(resets, 3);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(EngineCrypto, ZlibBlocksRoundTripAsOneStream) {
  Bytes data(100000);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 7 % 251);
  Bytes packed, unpacked;
  Compress(engine, data.data(), data.size(), 6, packed);
  // One complete zlib stream: plain zlib can read it.
  Bytes direct(data.size());
  uLongf directSize = direct.size();
  ASSERT_EQ(uncompress(direct.data(), &directSize, packed.data(), packed.size()), Z_OK);
  EXPECT_EQ(directSize, data.size());
  Decompress(engine, packed.data(), packed.size(), unpacked);
  EXPECT_EQ(unpacked, data);
  // Exactly at the limit passes; one byte below fails.
  Decompress(engine, packed.data(), packed.size(), unpacked, data.size());
  EXPECT_EQ(unpacked, data);
  // The limit is on the unpacked size. Going over it is reported with the same code as damaged
  // data.
  EXPECT_EQ(EngineErrorOf([&] { Decompress(engine, packed.data(), packed.size(), unpacked, data.size() - 1); }),
            KESTRO_UNCOMPRESS);
  // Empty input still produces a stream, and unpacking that stream gives an empty result.
  Compress(engine, data.data(), 0, 1, packed);
  Decompress(engine, packed.data(), packed.size(), unpacked);
  EXPECT_TRUE(unpacked.empty());
}

TEST_F(EngineCrypto, CompressionFailuresRaiseTheirCodes) {
  Bytes data(1000, 'x'), packed, out;
  // zlib levels end at 9, so 10 is refused.
  EXPECT_EQ(EngineErrorOf([&] { Compress(engine, data.data(), data.size(), 10, packed); }), KESTRO_COMPRESS);
  // The data starts with 0x78 0x78. A zlib header read as a 16-bit number must be divisible by 31,
  // but 30840 leaves 26, so it is rejected at once.
  EXPECT_EQ(EngineErrorOf([&] { Decompress(engine, data.data(), data.size(), out); }), KESTRO_UNCOMPRESS);
  // Zero bytes are not a valid stream, not even for empty data, which packs to more than nothing.
  EXPECT_EQ(EngineErrorOf([&] { Decompress(engine, data.data(), 0, out); }), KESTRO_UNCOMPRESS);
  Compress(engine, data.data(), data.size(), 9, packed);
  // Cut short, and with bytes after the end of the stream.
  EXPECT_EQ(EngineErrorOf([&] { Decompress(engine, packed.data(), packed.size() - 1, out); }), KESTRO_UNCOMPRESS);
  // The stream itself is complete here; the one byte left over after its end is enough to fail.
  packed.push_back(0);
  EXPECT_EQ(EngineErrorOf([&] { Decompress(engine, packed.data(), packed.size(), out); }), KESTRO_UNCOMPRESS);

  engine.SetOnCompress([](const std::uint8_t*, std::uint32_t, std::uint8_t, std::vector<std::uint8_t>&) {
    // The hook's own exception is replaced by the engine's compression error, unlike the cipher
    // hooks, whose exceptions pass through.
    throw std::runtime_error("no");
  });
  engine.SetOnDecompress([](const std::uint8_t* in, std::uint32_t n, std::vector<std::uint8_t>& result) {
    result.assign(in, in + n);
    // Returns four times the input size, so that 10 bytes become 40.
    result.resize(n * 4);
  });
  EXPECT_EQ(EngineErrorOf([&] { Compress(engine, data.data(), data.size(), 1, packed); }), KESTRO_COMPRESS);
  Decompress(engine, data.data(), 10, out);
  EXPECT_EQ(out.size(), 40u);
  // The size limit also applies to what a hook delivers: 40 bytes exceed 39.
  EXPECT_EQ(EngineErrorOf([&] { Decompress(engine, data.data(), 10, out, 39); }), KESTRO_UNCOMPRESS);
}

}  // namespace
}  // namespace kestro
