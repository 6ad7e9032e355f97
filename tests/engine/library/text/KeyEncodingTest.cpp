// Key encodings sort by memcmp exactly as their values sort, NULL first;
// the byte compare, the page-compression counters and the scrambler.
#include "engine/library/text/KeyEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "engine/library/text/NumericHelpers.h"
#include "tests/engine/library/text/AllocationCounter.h"

namespace kestro {
namespace {

using Key = std::vector<std::uint8_t>;

// Checks that encoded field keys order under memcmp as their values do, then covers the helpers
// that work on raw key bytes. FieldKey builds one field's key from an optional value and an
// encoder, and ExpectKeysSortLikeValues compares the keys of every pair in an ascending table.
// Exact byte strings, rendered by Hex, pin the layout separately, since an order check alone would
// accept any monotonic encoding. Argument order differs between encoders: integer, small int and
// word take the value first, while large int, currency and float take the destination first, so
// the tests adapt them with lambdas.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i)
      s.push_back(' ');
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

// A field key as the key builder writes it: null-flag byte, then the value
// encoding (zeros for NULL).
template <typename T, typename Encode>
Key FieldKey(const std::optional<T>& value, std::size_t width, Encode encode) {
  // Starting from zeros makes all NULL keys of one width identical, and their flag 0 sorts below
  // the flag 1 of any present value.
  Key key(1 + width, 0);
  if (value) {
    key[0] = 1;
    // The encoder starts one byte past the flag and may write at most width bytes, as the vector
    // holds just 1 + width.
    encode(*value, key.data() + 1);
  }
  return key;
}

// Every pair of an ascending table of values (NULL first) must compare the
// same way by memcmp of their keys.
template <typename T, typename Encode>
void ExpectKeysSortLikeValues(const std::vector<std::optional<T>>& ascending, std::size_t width, Encode encode,
                              auto equal) {
  std::vector<Key> keys;
  for (const auto& v : ascending)
    keys.push_back(FieldKey(v, width, encode));
  // Visits (i, j), (j, i) and the diagonal, so the 18 entries of the float table give 324
  // compares.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      int c = std::memcmp(keys[i].data(), keys[j].data(), keys[i].size());
      // The position in the table is the expected order, so a table that is not ascending would
      // fail even with a correct encoder.
      int expected = i < j ? -1 : i > j ? 1 : 0;
      // Two entries may differ in position yet be equal in value, as -0.0 and 0.0 are, and then
      // their keys must match. The optionals are tested first so that an empty one is not
      // dereferenced.
      if (i != j && ascending[i] && ascending[j] && equal(*ascending[i], *ascending[j]))
        expected = 0;
      // Only the sign of memcmp's result is defined, so it is reduced to -1, 0 or 1 before the
      // compare.
      EXPECT_EQ((c > 0) - (c < 0), expected)
          << "entries " << i << " and " << j << ": " << Hex(keys[i].data(), keys[i].size()) << " vs "
          << Hex(keys[j].data(), keys[j].size());
    }
  }
}

// Matters only for tables that hold equal neighbours; in a strictly ascending table it is false
// for each pair it is asked about.
auto same = [](auto a, auto b) { return a == b; };

TEST(KeyEncoding, IntegerKeysHaveTheDocumentedBytesAndOrder) {
  struct Case {
    std::int32_t v;
    const char* bytes;
  };
  // The sign bit is flipped and the bytes run from high to low: -1 is FF FF FF FF and becomes 7F
  // FF FF FF, just below the 80 00 00 00 of 0.
  const Case cases[] = {{-1, "7F FF FF FF"},
                        {0, "80 00 00 00"},
                        {1, "80 00 00 01"},
                        {std::numeric_limits<std::int32_t>::min(), "00 00 00 00"},
                        {std::numeric_limits<std::int32_t>::max(), "FF FF FF FF"}};
  for (const Case& c : cases) {
    std::uint8_t k[4];
    EncodeIntegerKey(c.v, k);
    EXPECT_EQ(Hex(k, 4), c.bytes) << c.v;
    EXPECT_EQ(DecodeIntegerKey(k), c.v);
  }
  // 255 and 256 straddle a byte boundary: stored low byte first they would begin FF and 00 and
  // sort the wrong way round.
  ExpectKeysSortLikeValues<std::int32_t>(
      {std::nullopt, std::numeric_limits<std::int32_t>::min(), -65536, -256, -1, 0, 1, 255, 256, 693594,
       std::numeric_limits<std::int32_t>::max()},
      4, [](std::int32_t v, std::uint8_t* d) { EncodeIntegerKey(v, d); }, same);
}

TEST(KeyEncoding, SmallIntWordAndBooleanKeys) {
  std::uint8_t k[2];
  // Word keys are unsigned, so no sign bit is flipped and 0 stays 00 00, where the small int 0
  // becomes 80 00.
  EncodeWordKey(1, k);
  EXPECT_EQ(Hex(k, 2), "00 01");
  EncodeWordKey(256, k);
  EXPECT_EQ(Hex(k, 2), "01 00");
  EncodeWordKey(0, k);  // False
  EXPECT_EQ(Hex(k, 2), "00 00");
  EncodeSmallIntKey(-32768, k);
  EXPECT_EQ(Hex(k, 2), "00 00");
  EncodeSmallIntKey(0, k);
  EXPECT_EQ(Hex(k, 2), "80 00");
  EXPECT_EQ(DecodeSmallIntKey(k), 0);

  ExpectKeysSortLikeValues<std::int16_t>(
      {std::nullopt, -32768, -300, -1, 0, 1, 300, 32767}, 2,
      [](std::int16_t v, std::uint8_t* d) { EncodeSmallIntKey(v, d); }, same);
  ExpectKeysSortLikeValues<std::uint16_t>(
      {std::nullopt, 0, 1, 255, 256, 65535}, 2, [](std::uint16_t v, std::uint8_t* d) { EncodeWordKey(v, d); }, same);
}

TEST(KeyEncoding, LargeIntAndCurrencyKeys) {
  const std::int64_t mn = std::numeric_limits<std::int64_t>::min();
  const std::int64_t mx = std::numeric_limits<std::int64_t>::max();
  // 4294967296 is 2^32, whose low half is zero. An encoder that swapped the two halves would sort
  // it below 1.
  ExpectKeysSortLikeValues<std::int64_t>(
      {std::nullopt, mn, mn + 1, -4294967296LL, -1, 0, 1, 4294967296LL, mx - 1, mx}, 8,
      [](std::int64_t v, std::uint8_t* d) { EncodeLargeIntKey(d, v); }, same);
  std::uint8_t a[8], b[8];
  // A currency is a 64-bit count of ten-thousandths, here -1.5, so its key is the large int key of
  // the same count.
  EncodeCurrencyKey(a, -15000);
  EncodeLargeIntKey(b, -15000);
  EXPECT_EQ(0, std::memcmp(a, b, 8));
  EXPECT_EQ(DecodeLargeIntKey(a), -15000);
}

TEST(KeyEncoding, FloatKeysOrderEveryDouble) {
  std::uint8_t k[8];
  // 1.0 is 3F F0 and zeros, and setting the sign bit gives BF F0. -1.0 is BF F0 and zeros, and
  // inverting all its bits gives 40 0F FF and so on. Negatives need the full inversion because a
  // larger magnitude must sort lower.
  EncodeFloatKey(k, 1.0);
  EXPECT_EQ(Hex(k, 8), "BF F0 00 00 00 00 00 00");
  EncodeFloatKey(k, -1.0);
  EXPECT_EQ(Hex(k, 8), "40 0F FF FF FF FF FF FF");

  std::uint8_t z[8], nz[8];
  // Treated like other negatives, -0.0 would become 7F FF FF and so on, while 0.0 is 80 00 00 and
  // so on, giving two keys for equal values.
  EncodeFloatKey(z, 0.0);
  EncodeFloatKey(nz, -0.0);
  EXPECT_EQ(0, std::memcmp(z, nz, 8)) << "negative zero encodes like zero";

  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  ExpectKeysSortLikeValues<double>(
      {std::nullopt, -inf, -std::numeric_limits<double>::max(), -1e300, -2.0, -1.0, -0.5, -tiny, -0.0, 0.0, tiny,
       std::numeric_limits<double>::min(), 0.5, 1.0, 2.0, 1e300, std::numeric_limits<double>::max(), inf},
      8, [](double v, std::uint8_t* d) { EncodeFloatKey(d, v); }, [](double a, double b) { return a == b; });

  // The smallest denormals are included, so an encoding that flushed them to zero would fail here.
  for (double v : {-2.5, -tiny, 0.0, tiny, 3.75, 1e308}) {
    EncodeFloatKey(k, v);
    EXPECT_EQ(DecodeFloatKey(k), v);
  }
}

TEST(KeyEncoding, RandomDoublesSortByTheirKeys) {
  std::mt19937_64 rng(20240229);
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i) {
    // Random bit patterns, unlike numbers drawn from a range, spread over the whole exponent range
    // and both signs. NaNs are dropped below because they have no order.
    std::uint64_t bits = rng();
    double v;
    std::memcpy(&v, &bits, 8);
    if (!std::isnan(v))
      values.push_back(v);
  }
  std::vector<std::array<std::uint8_t, 8>> keys(values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    EncodeFloatKey(keys[i].data(), values[i]);
  // Neighbours in drawing order serve as random pairs; the values are deliberately not sorted
  // first.
  for (std::size_t i = 1; i < values.size(); ++i) {
    int c = std::memcmp(keys[i - 1].data(), keys[i].data(), 8);
    double a = values[i - 1], b = values[i];
    EXPECT_EQ((c > 0) - (c < 0), (a > b) - (a < b)) << a << " vs " << b;
  }
}

TEST(KeyEncoding, BcdKeysSortThroughTheirCurrencyValue) {
  // Different scales of the same number give the same key.
  std::vector<std::optional<TCurrency>> ascending = {
      std::nullopt, -9223372036854775807LL, -12345678, -10000, -1, 0, 1, 5000, 10000, 9223372036854775807LL};
  ExpectKeysSortLikeValues<TCurrency>(
      ascending, 8,
      [](TCurrency v, std::uint8_t* d) {
    std::uint8_t bcd[kBcdSize];
    // ASSERT_TRUE leaves only this lambda, so after a failure the key keeps its zero value bytes
    // and the pair compares still run. Four places hold a currency exactly, so nothing is rounded.
    ASSERT_TRUE(CurrencyToBcd(4, bcd, v));
    EncodeCurrencyKey(d, BcdToCurrency(bcd));
      },
      same);
}

TEST(KeyEncoding, MultiFieldKeysSortFieldByField) {
  // (Integer, Float) keys, NULLs included, against a lexicographic sort.
  struct Row {
    std::optional<std::int32_t> a;
    std::optional<double> b;
  };
  std::vector<Row> rows;
  for (std::optional<std::int32_t> a : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{-5},
                                        std::optional<std::int32_t>{0}, std::optional<std::int32_t>{7}})
    for (std::optional<double> b : {std::optional<double>{}, std::optional<double>{-1.5}, std::optional<double>{0.0},
                                    std::optional<double>{2.25}})
      rows.push_back({a, b});
  // Appending the fields works because each has a fixed width, 5 and 9 bytes here, so the second
  // field starts at the same offset in every key and is reached only when the first ones tie.
  auto keyOf = [](const Row& r) {
    Key k = FieldKey(r.a, 4, [](std::int32_t v, std::uint8_t* d) { EncodeIntegerKey(v, d); });
    Key k2 = FieldKey(r.b, 8, [](double v, std::uint8_t* d) { EncodeFloatKey(d, v); });
    k.insert(k.end(), k2.begin(), k2.end());
    return k;
  };
  // An empty optional compares below any value, which matches the NULL-first rule of the flag
  // byte.
  auto less = [](const Row& x, const Row& y) { return std::tie(x.a, x.b) < std::tie(y.a, y.b); };
  std::vector<Row> shuffled = rows;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  // Vectors of unsigned bytes compare lexicographically, which for keys of equal length is the
  // order memcmp gives.
  std::sort(shuffled.begin(), shuffled.end(), [&](const Row& x, const Row& y) { return keyOf(x) < keyOf(y); });
  // The 16 rows are all different, so each neighbour must be strictly less.
  for (std::size_t i = 1; i < shuffled.size(); ++i)
    EXPECT_TRUE(less(shuffled[i - 1], shuffled[i])) << "position " << i;
}

TEST(KeyEncoding, CompareBytes) {
  const std::uint8_t a[] = {1, 2, 3, 0x80}, b[] = {1, 2, 4, 0x00}, c[] = {1, 2, 3, 0x7F};
  EXPECT_EQ(CompareBytes(a, b, 0, false), 0);
  // A null first pointer gives 1 whatever the length, even for the zero length that otherwise
  // means equal.
  EXPECT_EQ(CompareBytes(nullptr, b, 4, false), 1);
  EXPECT_EQ(CompareBytes(nullptr, b, 0, false), 1);
  EXPECT_EQ(CompareBytes(a, b, 2, false), 0);
  // The third byte decides, 3 against 4; the larger 0x80 after it must not count.
  EXPECT_EQ(CompareBytes(a, b, 4, false), -1);
  EXPECT_EQ(CompareBytes(b, a, 4, false), 1);
  // The last argument reverses the result.
  EXPECT_EQ(CompareBytes(a, b, 4, true), 1);
  EXPECT_EQ(CompareBytes(a, c, 4, false), 1) << "bytes compare unsigned";
  EXPECT_EQ(CompareBytes(a, c, 4, true), -1);
}

TEST(KeyEncoding, PrefixAndZeroCountersStopAt254) {
  std::vector<std::uint8_t> x(300, 0x5A), y(300, 0x5A);
  EXPECT_EQ(CountCommonPrefix(x.data(), y.data(), 300), 254);
  EXPECT_EQ(CountCommonPrefix(x.data(), y.data(), 17), 17);
  // 7, 8 and 9 surround an eight-byte boundary, where a compare by machine words could miscount,
  // and 253 is the last difference found before the cap.
  for (std::size_t diff : {0u, 1u, 7u, 8u, 9u, 100u, 253u}) {
    y = x;
    y[diff] ^= 0x01;
    EXPECT_EQ(CountCommonPrefix(x.data(), y.data(), 300), diff);
  }

  std::vector<std::uint8_t> z(300, 0);
  z[0] = 9;
  // The pointer names the last byte and the count runs downwards: 299 zeros lie above z[0], capped
  // at 254.
  EXPECT_EQ(CountZeroBytesBackward(&z[299], 300), 254);
  EXPECT_EQ(CountZeroBytesBackward(&z[10], 11), 10);
  EXPECT_EQ(CountZeroBytesBackward(&z[20], 21), 20);
  // The length ends the count here: only four bytes may be looked at, although ten are zero.
  EXPECT_EQ(CountZeroBytesBackward(&z[10], 4), 4);
  EXPECT_EQ(CountZeroBytesBackward(&z[0], 1), 0);

  std::uint8_t buf[5] = {1, 2, 3, 4, 5};
  ClearBytes(buf + 1, 3);
  EXPECT_EQ(Hex(buf, 5), "01 00 00 00 05");
}

TEST(KeyEncoding, NegateInteger) {
  EXPECT_EQ(NegateInteger(17), -17);
  EXPECT_EQ(NegateInteger(-17), 17);
  // The minimum has no positive counterpart in 32 bits, so it must come back unchanged.
  EXPECT_EQ(NegateInteger(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
}

TEST(KeyEncoding, ScrambleBufferRoundTripsAndChangesBytes) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> original(1000);
  for (auto& b : original)
    b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> data = original;
  ScrambleBuffer(data.data(), static_cast<std::uint16_t>(data.size()), 0x3C, 0xA5);
  EXPECT_NE(data, original);
  // First byte: XOR both starting counters; second: A+1 and B-1.
  EXPECT_EQ(data[0], original[0] ^ 0x3C ^ 0xA5);
  EXPECT_EQ(data[1], original[1] ^ 0x3D ^ 0xA4);
  // Both counters wrap within a byte: 60 + 300 = 360 leaves 0x68, and 165 - 300 = -135 leaves
  // 0x79.
  EXPECT_EQ(data[300], original[300] ^ static_cast<std::uint8_t>(0x3C + 300) ^ static_cast<std::uint8_t>(0xA5 - 300));
  // XOR with the same counter sequence undoes itself, so a second run restores the data only with
  // the same two starting values.
  ScrambleBuffer(data.data(), static_cast<std::uint16_t>(data.size()), 0x3C, 0xA5);
  EXPECT_EQ(data, original);
  ScrambleBuffer(data.data(), 0, 1, 2);
  EXPECT_EQ(data, original);
}

TEST(KeyEncoding, EncodersAndComparesDoNotAllocate) {
  std::uint8_t key[64] = {}, other[64] = {};
  std::uint8_t bcd[kBcdSize];
  ASSERT_TRUE(CurrencyToBcd(2, bcd, 123450));
  std::uint64_t before = test::AllocationCount();
  // Collects the results so that the calls have a visible use. Bytes 32 to 63 of key stay zero, so
  // each round adds at least 32 from the zero count and the sum cannot end at 0.
  int sink = 0;
  for (int i = 0; i < 1000; ++i) {
    EncodeIntegerKey(i, key);
    EncodeSmallIntKey(static_cast<std::int16_t>(i), key + 4);
    EncodeWordKey(static_cast<std::uint16_t>(i), key + 6);
    EncodeLargeIntKey(key + 8, i);
    EncodeFloatKey(key + 16, i * 0.5);
    EncodeCurrencyKey(key + 24, BcdToCurrency(bcd));
    sink += CompareBytes(key, other, 64, (i & 1) != 0);
    sink += CountCommonPrefix(key, other, 64) + CountZeroBytesBackward(key + 63, 64);
  }
  EXPECT_EQ(test::AllocationCount(), before);
  EXPECT_NE(sink, 0);
}

}  // namespace
}  // namespace kestro
