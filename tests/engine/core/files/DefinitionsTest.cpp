// DefinitionsField and index definition records: the byte image at every offset, value
// and key sizes, index key lengths, key bytes and value-text checks.
#include "engine/core/files/Definitions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace kestro {
namespace {

// Copies the record's raw memory into a zeroed 768-byte image. The copy is sized by the record and
// not by the array, so T has to be trivially copyable and no larger than 768 bytes.
template <typename T>
std::array<std::uint8_t, 768> DefinitionsBytes(const T& record) {
  std::array<std::uint8_t, 768> out{};
  std::memcpy(out.data(), &record, sizeof record);
  return out;
}

// Reads the low byte first, so the bytes 02 01 give 0x0102. Building the value from single bytes
// also works at odd offsets.
std::uint16_t U16(const std::array<std::uint8_t, 768>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Checks a short text at At: length byte, characters, zero padding to Width.
void ExpectShortText(const std::array<std::uint8_t, 768>& b, std::size_t at, std::size_t width, std::string_view text) {
  // Width counts the length byte too, so 61 means one length byte and 60 characters. A failed
  // ASSERT leaves only this helper; the calling test goes on to its next check.
  ASSERT_EQ(b[at], text.size()) << "length byte at " << at;
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&b[at + 1]), text.size()), text);
  // For "CustomerID" at 2 with width 61 this covers bytes 13 to 62, right up to the next field at
  // 63.
  for (std::size_t i = at + 1 + text.size(); i < at + width; ++i)
    ASSERT_EQ(b[i], 0) << "padding at " << i;
}

TEST(FieldDefinition, EveryFieldLandsAtItsOffset) {
  TFieldDefinition def;
  // Clears the bytes that no assignment below touches, so that the check of the tail can expect
  // zeros.
  std::memset(&def, 0, sizeof def);
  def.FieldNo = -2;
  def.Name.Assign("CustomerID");
  def.Description.Assign("Customer number");
  def.DataType = dtBCD;
  def.SubType = 21;
  // The two-byte values have different high and low bytes, and differ from field to field, so
  // swapped bytes or exchanged fields show up as a mismatch.
  def.Size = 0x0102;
  def.Decimals = 4;
  def.ValueSize = 0x0304;
  def.Scale = 4;
  def.Offset = 0x0506;
  def.Required = 1;
  def.CharCase = fcUpperCase;
  def.MinValue.Assign("0");
  def.MaxValue.Assign("99999");
  def.DefaultValue.Assign("CURRENT_DATE");
  def.Compression = 9;
  def.Computed = 1;
  def.Expression = 0x0A0B0C0D;
  def.Hidden = 1;
  def.Origin.Assign("customer.ID");
  def.OriginNo = 0x0708;
  def.Position = 0x090A;
  def.OriginDatabase.Assign("Data");

  const auto b = DefinitionsBytes(def);
  // -2 as a 16-bit two's complement number is 0xFFFE.
  EXPECT_EQ(U16(b, 0), 0xFFFE);
  ExpectShortText(b, 2, 61, "CustomerID");
  ExpectShortText(b, 63, 101, "Customer number");
  EXPECT_EQ(b[164], dtBCD);
  EXPECT_EQ(b[165], 21);
  EXPECT_EQ(U16(b, 166), 0x0102);
  EXPECT_EQ(b[168], 4);
  // ValueSize starts at the odd offset 169, directly after the one-byte Decimals, so the record
  // must be laid out without alignment padding.
  EXPECT_EQ(U16(b, 169), 0x0304);
  EXPECT_EQ(b[171], 4);
  EXPECT_EQ(U16(b, 172), 0x0506);
  EXPECT_EQ(b[174], 1);
  EXPECT_EQ(b[175], fcUpperCase);
  ExpectShortText(b, 176, 101, "0");
  ExpectShortText(b, 277, 101, "99999");
  ExpectShortText(b, 378, 101, "CURRENT_DATE");
  EXPECT_EQ(b[479], 9);
  EXPECT_EQ(b[480], 1);
  // Expression takes bytes 481 to 484, low byte first: 0x0D is its lowest byte and 0x0A its
  // highest. Hidden follows at 485.
  EXPECT_EQ(b[481], 0x0D);
  EXPECT_EQ(b[484], 0x0A);
  EXPECT_EQ(b[485], 1);
  ExpectShortText(b, 486, 101, "customer.ID");
  EXPECT_EQ(U16(b, 587), 0x0708);
  EXPECT_EQ(U16(b, 589), 0x090A);
  ExpectShortText(b, 591, 101, "Data");
  // The last text starts at 591 and is 101 bytes wide, so the fields end at 692 and the rest must
  // stay zero.
  for (std::size_t i = 692; i < 768; ++i)
    ASSERT_EQ(b[i], 0) << i;
}

TEST(IndexDefinition, EveryFieldLandsAtItsOffset) {
  TIndexDefinition def;
  std::memset(&def, 0, sizeof def);
  def.Name.Assign("ByCustomer");
  def.KeyLength = 0x0102;
  def.Descending = 1;
  def.CaseInsensitive = 1;
  def.Unique = 1;
  def.Compression = icFull;
  // Fills all the slots, so the last element of each array can be checked as well as the first.
  def.FieldCount = 128;
  for (int i = 0; i < 128; ++i) {
    def.DescendingFields[i] = static_cast<std::uint8_t>(i & 1);
    // Slot 0 holds a negative number to show that the sign survives; the others hold 1000 + i,
    // which names their slot.
    def.FieldNumbers[i] = static_cast<std::int16_t>(i == 0 ? -1 : 1000 + i);
  }
  def.TextIndex = 1;
  def.RebuildMark = 1;
  def.RemovalMark = 1;

  const auto b = DefinitionsBytes(def);
  ExpectShortText(b, 0, 61, "ByCustomer");
  EXPECT_EQ(U16(b, 61), 0x0102);
  // KeyLength ends at 62 and Descending starts at 126. None of the fields set above may land in
  // the 63 bytes between them.
  for (std::size_t i = 63; i < 126; ++i)
    ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[126], 1);
  EXPECT_EQ(b[127], 1);
  EXPECT_EQ(b[128], 1);
  EXPECT_EQ(b[129], icFull);
  EXPECT_EQ(b[130], 128);
  EXPECT_EQ(b[131], 0);  // key field 1
  EXPECT_EQ(b[132], 1);  // key field 2
  EXPECT_EQ(b[258], 1);  // key field 128
  EXPECT_EQ(U16(b, 259), 0xFFFF);
  EXPECT_EQ(U16(b, 261), 1001);
  // Two bytes per number: slot 127 starts at 259 + 254 = 513 and holds 1000 + 127. It ends at 514,
  // just before TextIndex.
  EXPECT_EQ(U16(b, 259 + 2 * 127), 1127);
  EXPECT_EQ(b[515], 1);
  EXPECT_EQ(b[516], 1);
  EXPECT_EQ(b[517], 1);
  for (std::size_t i = 518; i < 768; ++i)
    ASSERT_EQ(b[i], 0) << i;
}

TEST(Definitions, RecordsRoundTripByteForByte) {
  // The fixed seed gives the same images on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::array<std::uint8_t, 768> image;
    for (auto& x : image)
      x = static_cast<std::uint8_t>(rng());
    TFieldDefinition field;
    TIndexDefinition index;
    // This copy needs records of at least 768 bytes, while DefinitionsBytes needs at most 768, so
    // both types have to be exactly that size. Random bytes also put out-of-range lengths and
    // flags into the fields, and a copy must not tidy them up.
    std::memcpy(&field, image.data(), 768);
    std::memcpy(&index, image.data(), 768);
    // Copies through the struct keep every byte, as a file read and rewrite does.
    TFieldDefinition fieldCopy = field;
    TIndexDefinition indexCopy = index;
    EXPECT_EQ(DefinitionsBytes(fieldCopy), image);
    EXPECT_EQ(DefinitionsBytes(indexCopy), image);
  }
}

TEST(Definitions, ShortTextCutsAndPads) {
  TShortText<60> t;
  // A non-zero fill makes it visible whether Assign really writes the padding.
  std::memset(&t, 0xAA, sizeof t);
  t.Assign(std::string(70, 'x'));
  // Unary plus turns the member into a temporary int, so the test library prints a number and
  // needs no reference to the member itself.
  EXPECT_EQ(+t.Length, 60);
  EXPECT_EQ(t.View(), std::string(60, 'x'));
  t.Assign("ab");
  EXPECT_EQ(t.View(), "ab");
  // Characters 2 to 59 still held 'x' from the longer text, so a shorter Assign has to clear them.
  for (int i = 2; i < 60; ++i)
    ASSERT_EQ(t.Chars[i], 0);
  t.Length = 200;  // damaged length byte
  // View limits the length to the 60 characters of the buffer, so a stored 200 cannot make it read
  // past the end.
  EXPECT_EQ(t.View().size(), 60u);
}

TEST(Definitions, PseudoFieldsAndDefaultPrimaryIndex) {
  // Both records start uninitialized, so the Init functions have to set each field checked below.
  TFieldDefinition id, hash;
  InitRecordIDDefinition(id);
  InitRecordHashDefinition(hash);
  EXPECT_EQ(+id.FieldNo, -1);
  EXPECT_EQ(id.Name.View(), "RecordID");
  EXPECT_EQ(+id.DataType, dtInteger);
  EXPECT_EQ(+id.SubType, 0);
  EXPECT_EQ(+id.Size, 0);
  EXPECT_EQ(+id.ValueSize, 4);
  EXPECT_EQ(+id.Offset, 5);
  EXPECT_EQ(+hash.FieldNo, -2);
  EXPECT_EQ(hash.Name.View(), "RecordHash");
  EXPECT_EQ(+hash.DataType, dtBytes);
  EXPECT_EQ(+hash.SubType, 100);
  EXPECT_EQ(+hash.Size, 16);
  EXPECT_EQ(+hash.ValueSize, 16);
  // The record ID takes 4 bytes from offset 5, so the hash follows directly at 5 + 4 = 9.
  EXPECT_EQ(+hash.Offset, 9);

  TIndexDefinition primary;
  InitDefaultPrimaryIndex(primary);
  EXPECT_TRUE(primary.Name.Empty());
  EXPECT_EQ(+primary.Unique, 1);
  EXPECT_EQ(+primary.Descending, 0);
  EXPECT_EQ(+primary.CaseInsensitive, 0);
  EXPECT_EQ(+primary.FieldCount, 1);
  EXPECT_EQ(+primary.FieldNumbers[0], -1);
  EXPECT_EQ(+primary.KeyLength, 5);
  EXPECT_EQ(+primary.Compression, icNone);
  EXPECT_EQ(+primary.TextIndex, 0);
  // An empty field list is enough here, because the record ID's number -1 is resolved without
  // looking in the list. The length is its 4 key bytes plus 1.
  EXPECT_EQ(GetIndexKeyLength(primary, {}), 5);
}

TFieldDefinition DefinitionsField(std::uint8_t type, std::uint8_t subType = 0, std::uint16_t size = 0) {
  TFieldDefinition def;
  std::memset(&def, 0, sizeof def);
  def.DataType = type;
  def.SubType = subType;
  def.Size = size;
  // Must come after type, subtype and size are set, because the value size is worked out from
  // them.
  SetFieldValueSize(def);
  return def;
}

TEST(Definitions, ValueAndKeySizes) {
  struct Case {
    std::uint8_t type, subType;
    std::uint16_t size, valueSize, keySize;
  };
  // Strings need one byte beyond their text: 20 characters give 21, and wide ones 20 * 2 + 1 = 41.
  // BCD is the case where the sizes differ, with 34 bytes stored but 8 in a key. The bare type 13
  // takes its Size for both.
  const Case cases[] = {
      {dtString, 0, 20, 21, 21},
      {dtString, stWideString, 20, 41, 41},
      {dtDate, 0, 0, 4, 4},
      {dtBlob, stMemo, 0, 8, 8},
      {dtBoolean, 0, 0, 2, 2},
      {dtSmallInt, 0, 0, 2, 2},
      {dtInteger, stAutoInc, 0, 4, 4},
      {dtFloat, stMoney, 0, 8, 8},
      {dtBCD, 0, 0, 34, 8},
      {dtBytes, 0, 16, 16, 16},
      {dtTime, 0, 0, 4, 4},
      {dtTimestamp, 0, 0, 8, 8},
      {dtWord, 0, 0, 2, 2},
      {dtVarBytes, 0, 300, 300, 300},
      {dtLargeInt, 0, 0, 8, 8},
      {dtADT, 0, 12, 12, 12},
      {13, 0, 7, 7, 7},
  };
  for (const Case& c : cases) {
    TFieldDefinition def = DefinitionsField(c.type, c.subType, c.size);
    EXPECT_EQ(+def.ValueSize, c.valueSize) << int(c.type);
    EXPECT_EQ(GetFieldKeySize(def), c.keySize) << int(c.type);
  }
  TFieldDefinition bcd = DefinitionsField(dtBCD);
  bcd.Decimals = 4;
  // Reads Decimals, so that has to be set first; DefinitionsField does not set the scale.
  SetFieldScale(bcd);
  EXPECT_EQ(+bcd.Scale, 4);
}

TEST(Definitions, IndexKeyLengths) {
  std::vector<TFieldDefinition> fields = {DefinitionsField(dtInteger), DefinitionsField(dtBCD), DefinitionsField(dtString, 0, 20)};
  TIndexDefinition index;
  std::memset(&index, 0, sizeof index);
  index.FieldCount = 1;
  index.FieldNumbers[0] = 1;
  index.Unique = 1;
  // The integer's 4 key bytes plus one extra byte per key field give 5. Without Unique four more
  // bytes are added, which gives 9.
  EXPECT_EQ(GetIndexKeyLength(index, fields), 5);
  index.Unique = 0;
  EXPECT_EQ(GetIndexKeyLength(index, fields), 9);
  index.Unique = 1;
  index.FieldNumbers[0] = kRecordHashFieldNo;
  EXPECT_EQ(GetIndexKeyLength(index, fields), 17);

  index.FieldCount = 3;
  index.FieldNumbers[0] = 3;
  index.FieldNumbers[1] = 2;
  index.FieldNumbers[2] = kRecordIDFieldNo;
  // Positive field numbers are 1-based positions in the vector, whose entries all have FieldNo 0.
  // Number 3 is the string (21 + 1), 2 the BCD (8 + 1), and the record ID adds 4 + 1.
  EXPECT_EQ(GetIndexKeyLength(index, fields), 22 + 9 + 5);

  index.FieldNumbers[1] = 4;  // no such field
  EXPECT_EQ(GetIndexKeyLength(index, fields), -1);
  // Zero is neither a 1-based position nor one of the negative pseudo fields, so the result is -1.
  index.FieldNumbers[1] = 0;
  EXPECT_EQ(GetIndexKeyLength(index, fields), -1);
  index.FieldCount = 129;
  EXPECT_EQ(GetIndexKeyLength(index, fields), -1);

  TIndexDefinition text;
  std::memset(&text, 0, sizeof text);
  text.TextIndex = 1;
  // A text index has a fixed key length: it is 68 even with a FieldCount of 0.
  EXPECT_EQ(GetIndexKeyLength(text, fields), 68);
}

// Key bytes of one value, written into a zeroed key buffer.
std::vector<std::uint8_t> Key(const TFieldDefinition& def, const void* value, bool caseInsensitive = false,
                              std::uint32_t locale = 0) {
  std::vector<std::uint8_t> key(GetFieldKeySize(def) + 4u, 0);
  EncodeFieldKey(def, value, key.data(), caseInsensitive, locale);
  // Drops the 4 spare bytes, so only the key proper is compared.
  key.resize(GetFieldKeySize(def));
  return key;
}

TEST(Definitions, EncodeFieldKeyPerType) {
  using V = std::vector<std::uint8_t>;
  const std::int32_t i32 = -2;
  // Keys are stored high byte first with the sign bit flipped, so a plain byte comparison puts
  // negatives before positives: -2 is FF FF FF FE and becomes 7F FF FF FE.
  EXPECT_EQ(Key(DefinitionsField(dtInteger), &i32), (V{0x7F, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(Key(DefinitionsField(dtDate), &i32), (V{0x7F, 0xFF, 0xFF, 0xFE}));
  const std::int16_t i16 = 1;
  EXPECT_EQ(Key(DefinitionsField(dtSmallInt), &i16), (V{0x80, 0x01}));
  const std::uint16_t word = 0x8001;
  // Unsigned values keep their top bit; only the byte order changes.
  EXPECT_EQ(Key(DefinitionsField(dtWord), &word), (V{0x80, 0x01}));
  EXPECT_EQ(Key(DefinitionsField(dtBoolean), &word), (V{0x80, 0x01}));
  const double one = 1.0, minusOne = -1.0;
  // 1.0 is 3FF0... and only has its sign bit flipped, giving BFF0.... For negative values all the
  // bits are inverted, so -1.0 turns from BFF0... into 400FFF... and larger magnitudes sort lower.
  EXPECT_EQ(Key(DefinitionsField(dtFloat), &one), (V{0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Key(DefinitionsField(dtTimestamp), &minusOne), (V{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const std::int64_t i64 = 1;
  EXPECT_EQ(Key(DefinitionsField(dtLargeInt), &i64), (V{0x80, 0, 0, 0, 0, 0, 0, 1}));
  const std::uint8_t bytes[4] = {9, 0, 7, 0};
  // Zero bytes inside the value are data here and do not end the copy as they do for strings.
  EXPECT_EQ(Key(DefinitionsField(dtBytes, 0, 4), bytes), (V{9, 0, 7, 0}));

  // BCD 12.5: precision 3, one decimal place, digits 1 2 5 -> 125000 scaled.
  std::uint8_t bcd[34] = {3, 1, 0x12, 0x50};
  // 12.5 times 10000 is 125000, or 0x1E848, written as an 8-byte signed integer with its sign bit
  // flipped.
  EXPECT_EQ(Key(DefinitionsField(dtBCD), bcd), (V{0x80, 0, 0, 0, 0, 0x01, 0xE8, 0x48}));
}

TEST(Definitions, EncodeFieldKeyOfStrings) {
  TFieldDefinition def = DefinitionsField(dtString, 0, 5);
  char value[6] = "abC";
  std::vector<std::uint8_t> expected = {'a', 'b', 'C', 0, 0, 0};
  EXPECT_EQ(Key(def, value), expected);
  expected = {'A', 'B', 'C', 0, 0, 0};
  EXPECT_EQ(Key(def, value, true), expected);
  EXPECT_STREQ(value, "abC");  // the record keeps its text

  // A damaged value without its zero stops at the value's size.
  char full[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // Only 5 characters are taken, so the sixth key byte keeps the zero of the buffer.
  expected = {'x', 'x', 'x', 'x', 'x', 0};
  EXPECT_EQ(Key(def, full), expected);
}

TEST(Definitions, IsValidValueText) {
  struct Case {
    const char* text;
    std::uint8_t type;
    bool valid;
  };
  // Pairs on either side of a limit fix the ranges, such as 32767 and 32768 for dtSmallInt.
  // Keywords match in either case; a timestamp takes all three of them, while a date rejects
  // CURRENT_TIME. A blob accepts only empty text.
  const Case cases[] = {
      {"", dtBlob, true},
      {"x", dtBlob, false},
      {"anything", dtString, true},
      {"anything", dtBytes, true},
      {"any", dtVarBytes, true},
      {"current_date", dtDate, true},
      {"2024-02-29", dtDate, true},
      {"2023-02-29", dtDate, false},
      {"true", dtBoolean, true},
      {"Yes", dtBoolean, false},
      {"32767", dtSmallInt, true},
      {"32768", dtSmallInt, false},
      {"32768", dtInteger, true},
      {"2147483648", dtInteger, false},
      {"2147483648", dtLargeInt, true},
      {"1.5", dtFloat, true},
      {"1,5", dtFloat, false},
      {"12.3456", dtBCD, true},
      {"CURRENT_TIME", dtTime, true},
      {"10:30 PM", dtTime, true},
      {"25:00", dtTime, false},
      {"current_timestamp", dtTimestamp, true},
      {"CURRENT_DATE", dtTimestamp, true},
      {"current_time", dtTimestamp, true},
      {"2024-01-02 10:30", dtTimestamp, true},
      {"CURRENT_TIME", dtDate, false},
      {"65535", dtWord, true},
      {"-1", dtWord, false},
      {"whatever", 13, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidValueText(c.text, c.type), c.valid) << c.text << " " << int(c.type);
}

}  // namespace
}  // namespace kestro
