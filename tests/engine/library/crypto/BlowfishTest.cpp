// Blowfish against the published test vectors (fixed keys, variable-length
// keys, and chaining), the chaining reset, and the key-length limits.
#include "engine/library/crypto/Blowfish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestro {
namespace {

// Decodes hex text two digits at a time, so "4EF9" becomes the bytes 4E and F9. Testing i + 1
// against the size means empty text gives an empty vector and an odd last digit is dropped rather
// than read as half a byte.
std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes the high nibble first and keeps leading zeros, so 0x0A becomes "0A". The digits are upper
// case because the tables hold upper-case text and the comparison is exact.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Each row gets its own context, so no key schedule carries over from one vector to the next.
TEST(Blowfish, FixedKeyVectors) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
  };
  for (const auto& c : cases) {
    auto key = Bytes(c.key), plain = Bytes(c.plain);
    TBlowfishContext context;
    // The key rows are all 8 bytes long. No chaining vector is passed because only the
    // single-block calls follow. ASSERT ends the test here, since a context without a key would
    // make the later comparisons meaningless.
    ASSERT_TRUE(BlowfishInit(context, key.data(), static_cast<int>(key.size()), nullptr));
    std::uint8_t block[8];
    BlowfishEncryptBlock(context, plain.data(), block);
    EXPECT_EQ(Hex(block, 8), c.cipher) << "key " << c.key;
    // Decrypting the block just produced with the same context also shows that encryption left the
    // key schedule intact. Input and output are one buffer, so the routine must read the whole
    // block before it writes.
    BlowfishDecryptBlock(context, block, block);  // in place
    EXPECT_EQ(Hex(block, 8), c.plain) << "key " << c.key;
  }
}

// One 24-byte key serves every case through its prefixes: length 1 uses only F0, and length 8 uses
// F0E1D2C3B4A59687 and expects E87A244E2CC85E82.
TEST(Blowfish, VariableLengthKeyVectors) {
  const auto longKey = Bytes("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const auto plain = Bytes("FEDCBA9876543210");
  const char* ciphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  // The bound is both the byte count of longKey and the number of entries in ciphers, so the three
  // must change together.
  for (int length = 1; length <= 24; ++length) {
    TBlowfishContext context;
    ASSERT_TRUE(BlowfishInit(context, longKey.data(), length, nullptr));
    std::uint8_t block[8];
    BlowfishEncryptBlock(context, plain.data(), block);
    EXPECT_EQ(Hex(block, 8), ciphers[length - 1]) << "key length " << length;
  }
}

TEST(Blowfish, ChainedVectorWholeAndAfterReset) {
  const auto key = Bytes("0123456789ABCDEFF0E1D2C3B4A59687");
  const auto iv = Bytes("FEDCBA9876543210");
  // The text is 28 characters long, so four zero bytes fill the last of the four 8-byte blocks.
  const std::string text = "7654321 Now is the time for ";  // then zeros to 32 bytes
  std::vector<std::uint8_t> plain(text.begin(), text.end());
  plain.resize(32, 0);
  const std::string expected = "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC";
  TBlowfishContext context;
  ASSERT_TRUE(BlowfishInit(context, key.data(), static_cast<int>(key.size()), iv.data()));
  EXPECT_EQ(Hex(context.IV, 8), "FEDCBA9876543210");
  // The first pass starts from the state BlowfishInit leaves, the second from the one
  // BlowfishResetCBC restores. Equal ciphertext in both shows that the two states match.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::uint8_t> data = plain;
    for (std::size_t at = 0; at < data.size(); at += 8)
      BlowfishEncryptCBC(context, data.data() + at, data.data() + at);  // in place
    EXPECT_EQ(Hex(data.data(), data.size()), expected) << "pass " << pass;
    // Chain must hold the last ciphertext block. Offset 48 in the hex text is byte 24, where the
    // fourth block starts: 59F1652BD5FF92CC.
    EXPECT_EQ(Hex(context.Chain, 8), expected.substr(48));
    // Decryption has to start from the initial vector again. Without this reset the first block
    // would be combined with the last ciphertext block and come out wrong, while the later blocks
    // would still decrypt.
    BlowfishResetCBC(context);
    for (std::size_t at = 0; at < data.size(); at += 8)
      BlowfishDecryptCBC(context, data.data() + at, data.data() + at);
    EXPECT_EQ(data, plain);
    BlowfishResetCBC(context);
  }
}

// Two contexts share one key, one used for chaining and one for a plain block, so the chained
// result can be compared with unchained encryption.
TEST(Blowfish, ChainingWithoutVectorStartsFromZeros) {
  const std::string key = "secret";
  TBlowfishContext chained, plainEcb;
  ASSERT_TRUE(BlowfishInit(chained, key.data(), 6, nullptr));
  ASSERT_TRUE(BlowfishInit(plainEcb, key.data(), 6, nullptr));
  // Both halves are the same block, so a difference between their ciphertexts can only come from
  // chaining.
  std::uint8_t twoBlocks[16] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t out[16], ecb[8];
  BlowfishEncryptCBC(chained, twoBlocks, out);
  BlowfishEncryptCBC(chained, twoBlocks + 8, out + 8);
  BlowfishEncryptBlock(plainEcb, twoBlocks, ecb);
  EXPECT_EQ(Hex(out, 8), Hex(ecb, 8));      // zero vector: first block as ECB
  EXPECT_NE(Hex(out, 8), Hex(out + 8, 8));  // equal blocks, different ciphertext
}

TEST(Blowfish, KeyLengthOutsideOneToFiftySixIsRefused) {
  // The array is one byte longer than the longest accepted key, so length 57 is refused for its
  // value and not for lack of data. Length 1000 goes past the array, so the refusal must come
  // before the key is read.
  std::uint8_t key[57] = {};
  for (int i = 0; i < 57; ++i)
    key[i] = static_cast<std::uint8_t>(i * 37 + 1);
  TBlowfishContext context;
  for (int length : {0, -1, 57, 1000}) {
    EXPECT_FALSE(BlowfishInit(context, key, length, nullptr)) << length;
    EXPECT_EQ(context.P[0], 0u);  // left zeroed, never half keyed
  }
  // The length 8 is valid here, so the null key alone must cause the refusal.
  EXPECT_FALSE(BlowfishInit(context, nullptr, 8, nullptr));
  EXPECT_TRUE(BlowfishInit(context, key, 56, nullptr));
  // The 56th byte takes part in the key.
  TBlowfishContext shorter;
  // Both keys agree in their first 55 bytes. At the next position the long key supplies 55 * 37 +
  // 1 = 2036, stored as 244, while the short one wraps round to key[0], which is 1, so the
  // schedules differ.
  ASSERT_TRUE(BlowfishInit(shorter, key, 55, nullptr));
  EXPECT_NE(context.P[0], shorter.P[0]);
}

}  // namespace
}  // namespace kestro
