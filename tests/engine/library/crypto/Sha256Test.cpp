// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 against published vectors
// (FIPS 180-4 examples, RFC 4231, the PBKDF2-HMAC-SHA256 vectors of RFC 7914),
// whole and fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "engine/library/crypto/Sha256.h"

namespace kestro {
namespace {

// Being a template, it takes any range of bytes, so digests and derived keys of different lengths
// share it. The digits are lower case to match the expected strings exactly.
template <typename Bytes>
std::string Hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The lengths cover no data, a partial block, 56 bytes, whose padding spills into a second 64-byte
// block, and a long run of blocks.
TEST(Sha256, PublishedDigestsWholeAndInPieces) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [text, digest] : cases) {
    EXPECT_EQ(Hex(Sha256(text)), digest);
    TSha256 pieces;
    // Seven does not divide the 64-byte block, so pieces straddle block boundaries and the context
    // must buffer the remainder. The million letters end with a single-byte piece, as 7 * 142857 =
    // 999999. Empty text makes no Update call and goes straight to Final.
    for (std::size_t at = 0; at < text.size(); at += 7)
      pieces.Update(text.data() + at, std::min<std::size_t>(7, text.size() - at));
    EXPECT_EQ(Hex(pieces.Final()), digest);
  }
}

TEST(Sha256, HmacAndPbkdf2Vectors) {
  EXPECT_EQ(Hex(HmacSha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // A key longer than a block is hashed first.
  EXPECT_EQ(Hex(HmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // Length counts bytes of derived key, so Key holds twice as many hex digits.
  struct TCase {
    const char *Password, *Salt;
    std::uint32_t Iterations;
    std::size_t Length;
    const char* Key;
  };
  // The 64-byte row needs two 32-byte HMAC outputs joined, which exercises the block counter. The
  // rows with 1, 2 and 4096 iterations share password and salt, so only the repeated HMAC rounds
  // change their results.
  const TCase cases[] = {
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30b"
       "d509112041d3a19783"},
      {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Hex(Pbkdf2HmacSha256(c.Password, c.Salt, c.Iterations, c.Length)), c.Key)
        << c.Password << " " << c.Iterations;
}

}  // namespace
}  // namespace kestro
