// Keys of the active index: loading its definition, building a record's key,
// comparing two keys. CompareKeys runs in every step of every search, so it
// takes a single memcmp whenever the index orders plain bytes.
#include "engine/core/cursor/IndexKeys.h"

#include <algorithm>
#include <cstring>

#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/KeyEncoding.h"
#include "engine/library/text/LocaleCollation.h"

namespace kestro {

namespace {

// The full-text key: bytes 0-2, the word at 3 (61 bytes), bytes 64-67.
constexpr std::uint16_t kTextWordOffset = 3;
constexpr std::uint16_t kTextWordLength = 61;
constexpr std::uint16_t kTextTailOffset = kTextWordOffset + kTextWordLength;

int Sign(int c) { return (c > 0) - (c < 0); }

// Whether the first kTextTailOffset bytes (field number and word) of A and B
// are the same: eight words, no early exits to mispredict.
bool SameHead(const std::uint8_t* a, const std::uint8_t* b) {
  static_assert(kTextTailOffset % 8 == 0);
  std::uint64_t differ = 0;
  for (std::uint16_t i = 0; i < kTextTailOffset; i += 8) {
    std::uint64_t u, v;
    std::memcpy(&u, a + i, 8);
    std::memcpy(&v, b + i, 8);
    differ |= u ^ v;
  }
  return differ == 0;
}

}  // namespace

TIndexKeys::TIndexKeys() {
  InitRecordIDDefinition(recordID_);
  InitRecordHashDefinition(recordHash_);
  Clear();
}

void TIndexKeys::Clear() {
  ResetLayout();
  std::memset(&definition_, 0, sizeof definition_);
}

// A record edit loads each index of the table in turn, on every record: the
// definition is copied in whole anyway, and the locale seldom changes.
void TIndexKeys::ResetLayout() {
  number_ = kNoIndexNumber;
  fieldCount_ = 0;
  fieldsLength_ = 0;
  recordIDField_ = -1;
  otherPseudoField_ = false;
  plainBytes_ = true;
  if (!sortTable_ || sortLocale_ != locale_) {
    sortTable_ = &GetDataLocales().GetLocaleSortTable(locale_);
    sortLocale_ = locale_;
  }
}

void TIndexKeys::SetPhysicalOrder() {
  Clear();
  number_ = kPhysicalOrderIndex;
}

bool TIndexKeys::Load(std::uint8_t number, const TIndexDefinition& definition, const TTableFieldLookup& fields,
                      std::uint32_t locale) {
  locale_ = locale;
  ResetLayout();
  if (definition.FieldCount > kMaxIndexFieldCount) {
    Clear();
    return false;
  }
  std::memcpy(&definition_, &definition, sizeof definition_);
  if (number == kTextIndexSlot) {
    // The word index keeps its own key layout; its fields are the indexed
    // texts, not key parts. Elsewhere the text-index byte only means that
    // the index keeps no counts.
    number_ = number;
    plainBytes_ = false;
    return true;
  }
  std::uint16_t offset = 0;
  bool plain = true;
  for (int i = 0; i < definition.FieldCount; ++i) {
    const std::int16_t no = definition.FieldNumbers[i];
    if (no == 0)
      break;
    const TFieldDefinition* field = fields ? fields(no) : nullptr;
    if (!field && no == kRecordIDFieldNo)
      field = &recordID_;
    if (!field && no == kRecordHashFieldNo)
      field = &recordHash_;
    if (!field) {
      Clear();
      return false;
    }
    fields_[i] = field;
    keySizes_[i] = no < 0 ? static_cast<std::uint16_t>(field->ValueSize) : GetFieldKeySize(*field);
    keyOffsets_[i] = offset;
    offset = static_cast<std::uint16_t>(offset + keySizes_[i] + 1);
    if (definition.DescendingFields[i] || (locale != 0 && field->DataType == dtString))
      plain = false;
    if (no == kRecordIDFieldNo && recordIDField_ < 0)
      recordIDField_ = static_cast<std::int8_t>(i);
    else if (no < 0 && no != kRecordIDFieldNo)
      otherPseudoField_ = true;
    fieldCount_ = static_cast<std::uint8_t>(i + 1);
  }
  fieldsLength_ = offset;
  plainBytes_ = plain;
  number_ = number;
  return true;
}

void TIndexKeys::EncodeKeyField(int i, const std::uint8_t* record, std::uint8_t* key) const {
  const TFieldDefinition& field = *fields_[i];
  const std::uint16_t at = keyOffsets_[i];
  if (at + 1u + keySizes_[i] > GetKeyLength())
    return;  // a definition whose key length is short: never write past it
  const std::uint8_t* value;
  if (field.FieldNo < 0) {
    value = record + field.Offset;  // the pseudo-fields have no null flag
  } else {
    if (record[field.Offset] == 0)
      return;  // NULL: flag and value stay zero
    value = record + field.Offset + 1;
  }
  key[at] = 1;
  EncodeFieldKey(field, value, key + at + 1, CaseInsensitive(), locale_);
}

void TIndexKeys::BuildKeyFromRecord(const std::uint8_t* record, std::uint8_t* key) const {
  const std::uint16_t length = GetKeyLength();
  std::memset(key, 0, length);
  if (IsTextIndex() || !IsSelected() || IsPhysicalOrder())
    return;
  for (int i = 0; i < fieldCount_; ++i) {
    if (keyOffsets_[i] + 1u + keySizes_[i] > length)
      break;
    EncodeKeyField(i, record, key);
  }
  if (!Unique() && fieldsLength_ + kNonUniqueKeySuffix <= length) {
    EncodeIntegerKey(LoadLE<std::int32_t>(record + kRecordIDOffset), key + fieldsLength_);
  }
}

bool TIndexKeys::RebuildRecordIDPart(const std::uint8_t* record, std::uint8_t* key) const {
  if (IsTextIndex() || !IsSelected() || IsPhysicalOrder())
    return true;  // such keys hold no RecordID
  if (otherPseudoField_)
    return false;
  if (recordIDField_ >= 0)
    for (int i = recordIDField_; i < fieldCount_; ++i)
      if (FieldNumber(i) == kRecordIDFieldNo)
        EncodeKeyField(i, record, key);
  if (!Unique() && fieldsLength_ + kNonUniqueKeySuffix <= GetKeyLength())
    EncodeIntegerKey(LoadLE<std::int32_t>(record + kRecordIDOffset), key + fieldsLength_);
  return true;
}

int TIndexKeys::CompareTextIndexKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n) const {
  // Keys of one word follow each other by the thousand (a word in every
  // record), and a search walks them: where field and word are the same
  // bytes, the record ID alone decides.
  if (n > kTextTailOffset && SameHead(a, b))
    return CompareBytes(a + kTextTailOffset, b + kTextTailOffset, static_cast<std::uint16_t>(n - kTextTailOffset), false);
  int c = CompareBytes(a, b, std::min<std::uint16_t>(n, kTextWordOffset), false);
  if (c != 0 || n <= kTextWordOffset)
    return c;
  const std::uint16_t word = std::min<std::uint16_t>(kTextWordLength, n - kTextWordOffset);
  // The same word bytes under another field need no collation either.
  if (std::memcmp(a + kTextWordOffset, b + kTextWordOffset, word) != 0)
    c = Sign(CompareLocaleStrings(locale_, reinterpret_cast<const char*>(a + kTextWordOffset),
                                  reinterpret_cast<const char*>(b + kTextWordOffset), word, false));
  if (c != 0 || n <= kTextTailOffset)
    return c;
  return CompareBytes(a + kTextTailOffset, b + kTextTailOffset, static_cast<std::uint16_t>(n - kTextTailOffset), false);
}

int TIndexKeys::CompareFieldKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n) const {
  std::uint16_t t = 0;
  for (int i = 0; i < fieldCount_; ++i) {
    if (t >= n)
      return 0;
    const bool descending = definition_.DescendingFields[i] != 0;
    const std::uint16_t size = keySizes_[i];
    int c;
    if (locale_ != 0 && fields_[i]->DataType == dtString) {
      c = CompareBytes(a + t, b + t, 1, descending);
      if (c != 0)
        return c;
      // A length that stops at the null flag compares no text at all (a
      // count of 0 would make the collation compare whole texts).
      const std::uint16_t chars = std::min<std::uint16_t>(size, static_cast<std::uint16_t>(n - t - 1));
      if (chars > 0) {
        c = Sign(CompareLocaleStrings(locale_, reinterpret_cast<const char*>(a + t + 1),
                                      reinterpret_cast<const char*>(b + t + 1), chars, false));
        if (descending)
          c = -c;
        if (c != 0)
          return c;
      }
      t = static_cast<std::uint16_t>(t + chars + 1);
    } else {
      const std::uint16_t count =
          std::min<std::uint16_t>(static_cast<std::uint16_t>(size + 1), static_cast<std::uint16_t>(n - t));
      c = CompareBytes(a + t, b + t, count, descending);
      if (c != 0)
        return c;
      t = static_cast<std::uint16_t>(t + count);
    }
  }
  if (t >= n)
    return 0;
  return CompareBytes(a + t, b + t, static_cast<std::uint16_t>(n - t), false);
}

}  // namespace kestro
