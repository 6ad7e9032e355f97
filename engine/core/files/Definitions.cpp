// Value and key sizes, key bytes and value-text checks of field and index
// definitions. Nothing here raises: callers turn results into their errors.
#include "engine/core/files/Definitions.h"

#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/ValueText.h"

namespace kestro {

// Zero-filling first leaves every field not set below at 0, reserved bytes included. Offset 5
// addresses the value itself, as a pseudo-field has no null-flag byte in the record.
void InitRecordIDDefinition(TFieldDefinition& def) {
  std::memset(&def, 0, sizeof def);
  def.FieldNo = kRecordIDFieldNo;
  def.Name.Assign(kRecordIDName);
  def.DataType = dtInteger;
  def.ValueSize = kIntegerValueSize;
  def.Offset = kRecordIDOffset;
}

void InitRecordHashDefinition(TFieldDefinition& def) {
  std::memset(&def, 0, sizeof def);
  def.FieldNo = kRecordHashFieldNo;
  def.Name.Assign(kRecordHashName);
  def.DataType = dtBytes;
  def.SubType = stRecordHash;
  def.Size = kRecordHashSize;
  def.ValueSize = kRecordHashSize;
  def.Offset = kRecordHashOffset;
}

// The empty name left by the zero fill marks the index as primary. The stored length agrees with
// GetIndexKeyLength: one RecordID field gives 5, and a unique index adds no suffix.
void InitDefaultPrimaryIndex(TIndexDefinition& def) {
  std::memset(&def, 0, sizeof def);
  def.Unique = 1;
  def.FieldCount = 1;
  def.FieldNumbers[0] = kRecordIDFieldNo;
  def.KeyLength = kRecordIDKeySize;
}

void SetFieldValueSize(TFieldDefinition& def) { def.ValueSize = RecordValueSize(def.DataType, def.SubType, def.Size); }

void SetFieldScale(TFieldDefinition& def) { def.Scale = def.Decimals; }

std::uint16_t GetFieldKeySize(const TFieldDefinition& def) {
  return def.DataType == dtBCD ? kBCDKeySize : def.ValueSize;
}

// Example: a non-unique index on a field with ValueSize 4 and a String with ValueSize 21 gives (1
// + 4) + (1 + 21) + 4 = 31.
std::int32_t GetIndexKeyLength(const TIndexDefinition& index, std::span<const TFieldDefinition> fields) {
  if (index.TextIndex)
    return kTextIndexKeyLength;
  // The count is a byte and can hold up to 255, so without this test the loop could read past the
  // 128 entries of FieldNumbers.
  if (index.FieldCount > kMaxIndexFieldCount)
    return -1;
  // 32 bits hold the worst case: 128 fields of at most 1 + 65535 bytes make 8388608, far beyond
  // what the 16-bit KeyLength can store.
  std::int32_t length = 0;
  for (int i = 0; i < index.FieldCount; ++i) {
    const std::int16_t no = index.FieldNumbers[i];
    if (no == kRecordIDFieldNo) {
      length += kRecordIDKeySize;
    } else if (no == kRecordHashFieldNo) {
      length += kRecordHashKeySize;
    } else if (no >= 1 && static_cast<std::size_t>(no) <= fields.size()) {
      // The lower bound of 1 matters because 0 marks an unused slot and would otherwise index
      // fields[-1].
      length += 1 + GetFieldKeySize(fields[no - 1]);
    } else {
      return -1;
    }
  }
  if (!index.Unique)
    length += kNonUniqueKeySuffix;
  return length;
}

namespace {

// Only ASCII letters of the first argument are folded, so the second must already be upper case.
// Sizes are compared first because std::equal reads as many characters from the second text as the
// first one has.
bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
         });
}

}  // namespace

void EncodeFieldKey(const TFieldDefinition& def, const void* value, std::uint8_t* key, bool caseInsensitive,
                    std::uint32_t locale) {
  switch (def.DataType) {
    case dtString: {
      // With a size of 0 the subtraction below would wrap to a huge scan limit.
      if (def.ValueSize == 0)
        return;
      // The text and its zero, never past the value even in a damaged record.
      const auto* text = static_cast<const char*>(value);
      // With ValueSize 21 at most 20 characters are taken, so the zero lands at key[20] at the
      // latest, inside the key's 21 bytes.
      const std::size_t length = strnlen(text, def.ValueSize - 1u);
      std::memcpy(key, text, length);
      key[length] = 0;
      // This runs after the terminator is written, since the call receives no length.
      if (caseInsensitive)
        UpperCaseByLocale(locale, reinterpret_cast<char*>(key));
      return;
    }
    case dtDate:
    case dtInteger:
    case dtTime:
      EncodeIntegerKey(LoadLE<std::int32_t>(value), key);
      return;
    case dtSmallInt:
      EncodeSmallIntKey(LoadLE<std::int16_t>(value), key);
      return;
    case dtBoolean:
    case dtWord:
      EncodeWordKey(LoadLE<std::uint16_t>(value), key);
      return;
    case dtFloat:
    case dtTimestamp:
      EncodeFloatKey(key, LoadLE<double>(value));
      return;
    case dtBCD:
      // The key holds the converted 64-bit number, which is why GetFieldKeySize does not use
      // ValueSize for this type.
      EncodeCurrencyKey(key, BcdToCurrency(value));
      return;
    case dtLargeInt:
      EncodeLargeIntKey(key, LoadLE<std::int64_t>(value));
      return;
    default:
      // Other types, such as the 16-byte RecordHash, go into the key as raw record bytes.
      std::memcpy(key, value, def.ValueSize);
      return;
  }
}

bool IsValidValueText(std::string_view text, std::uint8_t dataType) {
  // Tested before the type, so an empty text passes even for a BLOB.
  if (text.empty())
    return true;
  switch (dataType) {
    case dtString:
    case dtBytes:
    case dtVarBytes:
      return true;
    case dtDate:
      return EqualsIgnoringCase(text, "CURRENT_DATE") || IsValidDateText(text);
    case dtBlob:
      return false;
    case dtBoolean:
      return IsValidBooleanText(text);
    case dtSmallInt:
      return IsValidSmallIntText(text);
    case dtInteger:
      return IsValidIntegerText(text);
    case dtFloat:
      return IsValidFloatText(text);
    case dtBCD:
      return IsValidCurrencyText(text);
    case dtTime:
      return EqualsIgnoringCase(text, "CURRENT_TIME") || IsValidTimeText(text);
    case dtTimestamp:
      // A timestamp accepts all three keywords, while dates and times accept just their own.
      return EqualsIgnoringCase(text, "CURRENT_TIMESTAMP") || EqualsIgnoringCase(text, "CURRENT_DATE") ||
             EqualsIgnoringCase(text, "CURRENT_TIME") || IsValidDateTimeText(text);
    case dtWord:
      return IsValidWordText(text);
    case dtLargeInt:
      return IsValidLargeIntText(text);
    default:
      return true;
  }
}

}  // namespace kestro
