// The keys of a cursor's active index: the copy of its definition that the
// cursor keeps, the key of a record in that index and the comparison of two
// keys in index order (locale collation, descending fields, prefixes).
//
// Key of one record (key length K bytes, zero-filled first):
//
//   per key field, in key order:
//     1 byte   null flag    1 = has a value (RecordID, RecordHash: always 1)
//     n bytes  value        key form of the value, n = the field's key size
//   non-unique index only:
//     4 bytes  RecordID     EncodeIntegerKey, so that every key is distinct
//
// Index 31 (the full-text index) has K = 68: 3 bytes, a 61-byte word, 4 bytes.
// In physical order (index 255) there are no fields and the key of a
// position is the 4-byte physical record number.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/engine/DataLocale.h"
#include "engine/core/files/Definitions.h"
#include "engine/core/files/IndexFile.h"
#include "engine/library/text/KeyEncoding.h"

namespace kestro {

// The most bytes a key can have, and a key buffer that holds any key.
inline constexpr std::uint16_t kKeyBufferSize = kMaxKeyLength + 1;

// The active index of a cursor. Loading copies what ordering and key
// building need, so the hot paths (BuildKeyFromRecord, CompareKeys) read no
// definition record and never allocate. One cursor uses it at a time.
class TIndexKeys {
public:
  TIndexKeys();

  // No index selected (number 128): no fields, key length 0.
  void Clear();
  // Physical order (number 255): no fields, GetKeyLength 4.
  void SetPhysicalOrder();
  // Takes index Number (0 to 31) from Definition, reading each key field's
  // definition through Fields (1-based numbers, -1 RecordID, -2 RecordHash);
  // Locale is the table's locale. Returns false, leaving no index selected,
  // when a key field names no field or the field count is above 128; the
  // caller raises its own error then.
  bool Load(std::uint8_t number, const TIndexDefinition& definition, const TTableFieldLookup& fields,
            std::uint32_t locale);

  // --- The active index --------------------------------------------------

  std::uint8_t Number() const { return number_; }
  bool IsPhysicalOrder() const { return number_ == kPhysicalOrderIndex; }
  bool IsSelected() const { return number_ != kNoIndexNumber; }
  bool IsTextIndex() const { return number_ == kTextIndexSlot; }
  // The definition as loaded (all zero in physical order or with none).
  const TIndexDefinition& Definition() const { return definition_; }
  std::string Name() const { return std::string(definition_.Name.View()); }
  // 4 in physical order, else the definition's key length.
  std::uint16_t GetKeyLength() const { return IsPhysicalOrder() ? 4 : definition_.KeyLength; }
  std::uint8_t FieldCount() const { return fieldCount_; }
  std::int16_t FieldNumber(int i) const { return definition_.FieldNumbers[i]; }
  bool FieldDescending(int i) const { return definition_.DescendingFields[i] != 0; }
  // The table's definition of key field I (0-based); never null for a
  // loaded field. Valid while the table's definitions stay.
  const TFieldDefinition* FieldDefinition(int i) const { return fields_[i]; }
  // Bytes of key field I's value, and the offset of its null flag in the key.
  std::uint16_t FieldKeySize(int i) const { return keySizes_[i]; }
  std::uint16_t FieldKeyOffset(int i) const { return keyOffsets_[i]; }
  // Bytes the key fields take (the key length without a RecordID suffix).
  std::uint16_t FieldsKeyLength() const { return fieldsLength_; }
  bool IsStringField(int i) const { return fields_[i] && fields_[i]->DataType == dtString; }
  bool Unique() const { return definition_.Unique != 0; }
  bool CaseInsensitive() const { return definition_.CaseInsensitive != 0; }
  bool IndexDescending() const { return definition_.Descending != 0; }
  std::uint8_t Compression() const { return definition_.Compression; }
  // Internal entries carry no record counts (the full-text index).
  bool NoCounts() const { return definition_.TextIndex != 0; }

  std::uint32_t Locale() const { return locale_; }
  // The table locale's characters in collation order; the locale list owns
  // it and keeps it for the process's life.
  const TSortTable& SortTable() const { return *sortTable_; }

  // --- Keys --------------------------------------------------------------

  // Writes the key of Record (a record buffer of the table) into Key, which
  // has room for GetKeyLength bytes. Never fails; does not allocate.
  void BuildKeyFromRecord(const std::uint8_t* record, std::uint8_t* key) const;
  // Brings up to date a key BuildKeyFromRecord made before the record got
  // its RecordID (a result row gathered before it was appended): the
  // RecordID's part is written again from Record, the rest of Key left as
  // it is. False, Key unchanged, when a RecordHash field is part of the key
  // (an append sets that too): the caller builds the key whole then.
  bool RebuildRecordIDPart(const std::uint8_t* record, std::uint8_t* key) const;

  // -1, 0 or 1 as A sorts before, with or after B over their first N bytes
  // in the order of the active index. A length ending inside a field
  // compares that field's first bytes only (a prefix). Does not allocate.
  // Inline: every step of every page search makes this call, and most
  // indexes order plain bytes.
  int CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n) const {
    if (plainBytes_)
      return CompareBytes(a, b, n, false);
    if (IsTextIndex())
      return CompareTextIndexKeys(a, b, n);
    return CompareFieldKeys(a, b, n);
  }
  // CompareKeys is one memcmp: keys order as their bytes do.
  bool PlainBytes() const { return plainBytes_; }

private:
  void ResetLayout();
  // Writes key field I of Record (its flag and value) into Key, if it fits.
  void EncodeKeyField(int i, const std::uint8_t* record, std::uint8_t* key) const;
  int CompareTextIndexKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n) const;
  int CompareFieldKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n) const;

  std::uint8_t number_ = kNoIndexNumber;
  TIndexDefinition definition_{};
  std::uint8_t fieldCount_ = 0;
  const TFieldDefinition* fields_[kMaxIndexFieldCount] = {};
  std::uint16_t keySizes_[kMaxIndexFieldCount] = {};
  std::uint16_t keyOffsets_[kMaxIndexFieldCount] = {};
  std::uint16_t fieldsLength_ = 0;
  // The key field that is the RecordID (-1: none), and whether a pseudo
  // field other than it is part of the key (RebuildRecordIDPart).
  std::int8_t recordIDField_ = -1;
  bool otherPseudoField_ = false;
  // Every field compares as bytes, ascending: one memcmp orders the keys.
  bool plainBytes_ = true;
  std::uint32_t locale_ = 0;
  const TSortTable* sortTable_ = nullptr;
  std::uint32_t sortLocale_ = 0;  // the locale sortTable_ was found for
  // The pseudo-fields, for tables that do not hand them out.
  TFieldDefinition recordID_{};
  TFieldDefinition recordHash_{};
};

}  // namespace kestro
