// The 768-byte field and index definition records that describe a table, and
// the small routines every layer uses on them (value and key sizes, key bytes
// of a field value, the check of default/minimum/maximum texts).
// The records are byte images: the same bytes in memory, in the table files and
// in remote replies, so they are copied with memcpy and never reordered.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "engine/library/text/DataTypes.h"

namespace kestro {

static_assert(std::endian::native == std::endian::little, "definition records are little-endian images");

#pragma pack(push, 1)

// A length byte followed by room for N characters; the bytes after the
// characters stay zero, so two equal texts are equal byte images.
template <std::size_t N>
struct TShortText {
  static_assert(N <= 255);
  std::uint8_t Length;
  char Chars[N];

  // The text; a damaged length byte above N is read as N.
  std::string_view View() const { return {Chars, std::min<std::size_t>(Length, N)}; }
  // Stores Text cut to N characters and zero-fills the rest.
  void Assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    if (n)
      std::memmove(Chars, text.data(), n);  // Text may be this record's own View()
    std::memset(Chars + n, 0, N - n);
    Length = static_cast<std::uint8_t>(n);
  }
  bool Empty() const { return Length == 0; }
};

// Character case applied to String values when they are stored.
enum TFieldCharCase : std::uint8_t { fcNoChange = 0, fcLowerCase = 1, fcUpperCase = 2 };

// Page compression of an index (page formats live with the index file).
enum TIndexCompression : std::uint8_t { icNone = 0, icDuplicateByte = 1, icTrailingByte = 2, icFull = 3 };

// One field of a table.
//
//   offset width field
//        0     2 FieldNo        signed, 1-based; -1 RecordID, -2 RecordHash
//        2    61 Name           short text of 60
//       63   101 Description    short text of 100
//      164     1 DataType       TDataType
//      165     1 SubType        TDataSubType
//      166     2 Size           declared size (String, Bytes, VarBytes), else 0
//      168     1 Decimals       BCD decimals, else 0
//      169     2 ValueSize      bytes of the value in a record (SetFieldValueSize)
//      171     1 Scale          copy of Decimals (SetFieldScale)
//      172     2 Offset         record offset of the null-flag byte; the value
//                               follows at +1 (pseudo-fields: the value itself)
//      174     1 Required       1 when a value must be given
//      175     1 CharCase       TFieldCharCase
//      176   101 MinValue       short text of 100, empty = none
//      277   101 MaxValue       short text of 100
//      378   101 DefaultValue   short text of 100 (also CURRENT_DATE etc.)
//      479     1 Compression    BLOB compression level 0-9
//      480     1 Computed       1 for a computed query column (no record bytes)
//      481     4 Expression     in memory only: handle of the compiled expression
//      485     1 Hidden         1 for a query column not shown
//      486   101 Origin         short text of 100: "table.column" of a query column
//      587     2 OriginNo       field number in the origin table
//      589     2 Position       in memory only: cached place in the table's list
//      591   101 OriginDatabase short text of 100
//      692    76 Reserved       zero
struct TFieldDefinition {
  std::int16_t FieldNo;
  TShortText<60> Name;
  TShortText<100> Description;
  std::uint8_t DataType;
  std::uint8_t SubType;
  std::uint16_t Size;
  std::uint8_t Decimals;
  std::uint16_t ValueSize;
  std::uint8_t Scale;
  std::uint16_t Offset;
  std::uint8_t Required;
  std::uint8_t CharCase;
  TShortText<100> MinValue;
  TShortText<100> MaxValue;
  TShortText<100> DefaultValue;
  std::uint8_t Compression;
  std::uint8_t Computed;
  // 32 bits are all the record has room for, so this is a handle the owner of
  // the definition list resolves, never a pointer. Zeroed before writing.
  std::uint32_t Expression;
  std::uint8_t Hidden;
  TShortText<100> Origin;
  std::int16_t OriginNo;
  std::uint16_t Position;
  TShortText<100> OriginDatabase;
  std::uint8_t Reserved[76];
};

// One index of a table.
//
//   offset width field
//        0    61 Name             short text of 60; empty for the primary index
//       61     2 KeyLength        bytes of one key (GetIndexKeyLength)
//       63    63 Reserved1        zero
//      126     1 Descending       1 when the whole index is descending
//      127     1 CaseInsensitive  1 when String keys ignore case
//      128     1 Unique           1 for a unique index (the primary always is)
//      129     1 Compression      TIndexCompression
//      130     1 FieldCount       key fields, at most 128
//      131   128 DescendingFields 1 per key field that sorts descending
//      259   256 FieldNumbers     128 signed 16-bit field numbers, unused = 0
//      515     1 TextIndex        1 only for the full-text index "Sys Text"
//      516     1 RebuildMark      in memory only: rebuilt by an alteration
//      517     1 RemovalMark      used only while an index file is repaired
//      518   250 Reserved2        zero
struct TIndexDefinition {
  TShortText<60> Name;
  std::uint16_t KeyLength;
  std::uint8_t Reserved1[63];
  std::uint8_t Descending;
  std::uint8_t CaseInsensitive;
  std::uint8_t Unique;
  std::uint8_t Compression;
  std::uint8_t FieldCount;
  std::uint8_t DescendingFields[128];
  std::int16_t FieldNumbers[128];
  std::uint8_t TextIndex;
  std::uint8_t RebuildMark;
  std::uint8_t RemovalMark;
  std::uint8_t Reserved2[250];
};

#pragma pack(pop)

inline constexpr std::size_t kFieldDefinitionSize = 768;
inline constexpr std::size_t kIndexDefinitionSize = 768;
static_assert(sizeof(TFieldDefinition) == kFieldDefinitionSize);
static_assert(sizeof(TIndexDefinition) == kIndexDefinitionSize);
static_assert(offsetof(TFieldDefinition, Name) == 2);
static_assert(offsetof(TFieldDefinition, Description) == 63);
static_assert(offsetof(TFieldDefinition, DataType) == 164);
static_assert(offsetof(TFieldDefinition, Size) == 166);
static_assert(offsetof(TFieldDefinition, ValueSize) == 169);
static_assert(offsetof(TFieldDefinition, Offset) == 172);
static_assert(offsetof(TFieldDefinition, MinValue) == 176);
static_assert(offsetof(TFieldDefinition, DefaultValue) == 378);
static_assert(offsetof(TFieldDefinition, Expression) == 481);
static_assert(offsetof(TFieldDefinition, Origin) == 486);
static_assert(offsetof(TFieldDefinition, OriginDatabase) == 591);
static_assert(offsetof(TFieldDefinition, Reserved) == 692);
static_assert(offsetof(TIndexDefinition, KeyLength) == 61);
static_assert(offsetof(TIndexDefinition, Descending) == 126);
static_assert(offsetof(TIndexDefinition, FieldCount) == 130);
static_assert(offsetof(TIndexDefinition, DescendingFields) == 131);
static_assert(offsetof(TIndexDefinition, FieldNumbers) == 259);
static_assert(offsetof(TIndexDefinition, TextIndex) == 515);
static_assert(offsetof(TIndexDefinition, Reserved2) == 518);

// Limits of a table's definitions.
inline constexpr int kMaxFieldCount = 1024;
inline constexpr int kMaxBlobFieldCount = 128;
inline constexpr int kMaxFieldNameLength = 60;
inline constexpr int kMaxIndexFieldCount = 128;
inline constexpr int kMaxKeyLength = 4106;
inline constexpr int kPageHeaderSize = 13;  // an index page's header; keys get a third of the rest

// The two pseudo-fields every data file carries outside its field count.
inline constexpr std::int16_t kRecordIDFieldNo = -1;
inline constexpr std::int16_t kRecordHashFieldNo = -2;
inline constexpr std::string_view kRecordIDName = "RecordID";
inline constexpr std::string_view kRecordHashName = "RecordHash";
inline constexpr std::uint16_t kRecordIDOffset = 5;
inline constexpr std::uint16_t kRecordHashOffset = 9;
inline constexpr std::uint16_t kRecordHashSize = 16;
inline constexpr std::uint16_t kRecordIDKeySize = 5;     // null flag + 4 bytes
inline constexpr std::uint16_t kRecordHashKeySize = 17;  // null flag + 16 bytes
inline constexpr std::uint16_t kNonUniqueKeySuffix = 4;  // RecordID making a key unique
inline constexpr std::uint16_t kTextIndexKeyLength = 68;
inline constexpr std::string_view kTextIndexName = "Sys Text";

// Fills Def with the RecordID / RecordHash pseudo-field definition (zero-filled
// first). Never fails.
void InitRecordIDDefinition(TFieldDefinition& def);
void InitRecordHashDefinition(TFieldDefinition& def);

// Fills Def with the primary index a table gets when it declares none: unique,
// on RecordID, key length 5. Never fails.
void InitDefaultPrimaryIndex(TIndexDefinition& def);

// Sets Def.ValueSize from its type, sub-type and declared size.
void SetFieldValueSize(TFieldDefinition& def);
// Copies Def.Decimals into Def.Scale.
void SetFieldScale(TFieldDefinition& def);

// Bytes the value of Def takes in a key, after its null-flag byte: the value
// size, except 8 for BCD (keys hold a scaled 64-bit integer).
std::uint16_t GetFieldKeySize(const TFieldDefinition& def);

// The key length of Index over the table's Fields (field n is Fields[n - 1]):
// per key field 1 + its key size (RecordID 5, RecordHash 17), plus 4 for a
// non-unique index; 68 for the full-text index. Returns -1 when a key field
// number names no field or the field count is above 128, so the caller raises
// its own error. The sum is not clipped: the caller checks it against
// kMaxKeyLength and the page size before storing it in 16 bits.
std::int32_t GetIndexKeyLength(const TIndexDefinition& index, std::span<const TFieldDefinition> fields);

// Writes the key bytes of one value of Def at Key (the position after the key
// field's null-flag byte, which the caller writes). Value points at the value
// in the record (ValueSize bytes). Key must have room for GetFieldKeySize(def)
// bytes and be zero-filled by the caller. A case-insensitive String key is
// upper-cased with the table's Locale in the key buffer; the record is never
// changed. Never fails and does not allocate.
void EncodeFieldKey(const TFieldDefinition& def, const void* value, std::uint8_t* key, bool caseInsensitive,
                    std::uint32_t locale);

// Whether Text is acceptable as a default, minimum or maximum of DataType:
// empty texts always are; String, Bytes and VarBytes take any text; BLOB none.
// Never raises.
bool IsValidValueText(std::string_view text, std::uint8_t dataType);

}  // namespace kestro
