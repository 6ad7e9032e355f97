// MD5 against the RFC 1321 test suite, fed whole and in pieces.
#include "engine/library/crypto/MD5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kestro {
namespace {

std::string Hex(const TMD5Digest& digest) {
  std::string text;
  char pair[3];
  for (auto byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

struct TVector {
  std::string message;
  const char* digest;
};

const TVector kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5, TheTestSuiteWhole) {
  for (const auto& v : kSuite) {
    TMD5Digest fromString, fromBuffer;
    MD5DigestString(v.message, fromString);
    MD5DigestBuffer(v.message.data(), v.message.size(), fromBuffer);
    EXPECT_EQ(Hex(fromString), v.digest) << '"' << v.message << '"';
    EXPECT_TRUE(SameMD5Digest(fromString, fromBuffer));
  }
}

TEST(MD5, TheTestSuiteInPieces) {
  for (const auto& v : kSuite)
    for (std::size_t piece : {1u, 3u, 7u, 55u, 56u, 63u, 64u, 65u}) {
      TMD5Context context;
      MD5Init(context);
      for (std::size_t at = 0; at < v.message.size(); at += piece)
        MD5Update(context, v.message.data() + at, std::min(piece, v.message.size() - at));
      TMD5Digest digest;
      MD5Final(digest, context);
      EXPECT_EQ(Hex(digest), v.digest) << '"' << v.message << "\" in pieces of " << piece;
      // Final clears the context.
      const auto* bytes = reinterpret_cast<const unsigned char*>(&context);
      EXPECT_EQ(std::count(bytes, bytes + sizeof context, 0), 88);
    }
}

TEST(MD5, AMillionLettersAcrossTheBlockBoundaries) {
  // Lengths around the padding edges and a long message in uneven pieces.
  std::string million(1000000, 'a');
  TMD5Context context;
  MD5Init(context);
  std::size_t at = 0, piece = 1;
  while (at < million.size()) {
    std::size_t take = std::min(piece, million.size() - at);
    MD5Update(context, million.data() + at, take);
    at += take;
    piece = piece * 7 % 997 + 1;
  }
  TMD5Digest digest;
  MD5Final(digest, context);
  EXPECT_EQ(Hex(digest), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5, AWholeBufferOfEveryLengthAsFedByteByByte) {
  // The whole-buffer digest pads its own last blocks: each length up to
  // three blocks, the lengths that end just before, on and after where the
  // padding needs a second block included, against the context fed a byte
  // at a time.
  std::string message;
  for (std::size_t length = 0; length <= 3 * 64 + 1; ++length) {
    TMD5Digest whole;
    MD5DigestBuffer(message.data(), message.size(), whole);
    TMD5Context context;
    MD5Init(context);
    for (const char c : message)
      MD5Update(context, &c, 1);
    TMD5Digest fed;
    MD5Final(fed, context);
    EXPECT_EQ(Hex(whole), Hex(fed)) << "length " << length;
    message.push_back(static_cast<char>(length * 37 + 11));
  }
}

TEST(MD5, ManyMessagesAtOnceGiveEachItsOwnDigest) {
  // Lengths about the block and padding edges, counts about the lanes'
  // group sizes (a full group, one short, one over, two and a bit), each
  // message different and starting off any alignment.
  const std::size_t lengths[] = {0, 1, 27, 55, 56, 63, 64, 65, 119, 120, 128, 200};
  const std::size_t counts[] = {1, 7, 8, 9, 15, 16, 17, 35};
  for (const std::size_t length : lengths)
    for (const std::size_t count : counts) {
      std::vector<std::uint8_t> bytes(count * (length + 3) + 1);
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 131 + length * 7 + 5);
      std::vector<const std::uint8_t*> messages;
      for (std::size_t m = 0; m < count; ++m)
        messages.push_back(bytes.data() + 1 + m * (length + 3));
      std::vector<TMD5Digest> many(count);
      MD5DigestMany(messages.data(), count, length, many.data());
      for (std::size_t m = 0; m < count; ++m) {
        TMD5Digest one;
        MD5DigestBuffer(messages[m], length, one);
        EXPECT_EQ(Hex(many[m]), Hex(one)) << "length " << length << ", message " << m << " of " << count;
      }
    }
}

TEST(MD5, SameDigestAndXor) {
  TMD5Digest a, b;
  MD5DigestString("abc", a);
  b = a;
  EXPECT_TRUE(SameMD5Digest(a, b));
  for (std::size_t i = 0; i < b.size(); ++i) {
    TMD5Digest changed = a;
    changed[i] ^= 0x01;
    EXPECT_FALSE(SameMD5Digest(a, changed)) << i;
  }
  unsigned char x[4] = {0x0F, 0xF0, 0xAA, 0x00}, y[4] = {0xFF, 0xFF, 0x55, 0x00}, out[4];
  XorBytes(x, y, out, 4);
  EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{0xF0, 0x0F, 0xFF, 0x00}));
  XorBytes(x, y, x, 4);  // in place
  EXPECT_EQ(std::vector<unsigned char>(x, x + 4), (std::vector<unsigned char>{0xF0, 0x0F, 0xFF, 0x00}));
}

}  // namespace
}  // namespace kestro
