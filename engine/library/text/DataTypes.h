// The engine's data type and sub-type codes and the sizes their values take.
// Codes are the bytes stored in field definition records and sent on the wire:
// never renumber them. Plain constants only, so any layer may include this.
#pragma once

#include <cstdint>

namespace kestro {

// Data type code: one byte of a field definition (offset 164).
enum TDataType : std::uint8_t {
  dtNone = 0,        // not a field type
  dtString = 1,      // zero-terminated characters, declared size + 1
  dtDate = 2,        // signed 32-bit day number, 1 January 0001 = day 1
  dtBlob = 3,        // 8-byte BLOB reference
  dtBoolean = 4,     // 16-bit, 0 = False, anything else True
  dtSmallInt = 5,    // signed 16-bit
  dtInteger = 6,     // signed 32-bit
  dtFloat = 7,       // IEEE double
  dtBCD = 8,         // 34-byte packed decimal
  dtBytes = 9,       // raw bytes, declared size
  dtTime = 10,       // signed 32-bit milliseconds since midnight
  dtTimestamp = 11,  // double: day number * 86,400,000 + milliseconds of the day
  dtWord = 12,       // unsigned 16-bit
  dtVarBytes = 15,   // raw bytes, declared size
  dtCursor = 17,     // the five below have no storage in the core
  dtLargeInt = 18,   // signed 64-bit
  dtADT = 20,
  dtArray = 21,
  dtReference = 22,
  dtDataSet = 23,
};

// Sub-type code: the byte after the type (offset 165).
enum TDataSubType : std::uint8_t {
  stNone = 0,
  stMemo = 22,        // BLOB
  stGraphic = 26,     // BLOB
  stAutoInc = 29,     // Integer
  stFixedChar = 31,   // String
  stWideString = 32,  // String
  stGuid = 50,        // String, size forced to 38
  stMoney = 21,       // Float
  stRecordHash = 100  // Bytes
};

// Sizes of values inside a record.
inline constexpr std::uint16_t kDateValueSize = 4;
inline constexpr std::uint16_t kBlobValueSize = 8;
inline constexpr std::uint16_t kBooleanValueSize = 2;
inline constexpr std::uint16_t kSmallIntValueSize = 2;
inline constexpr std::uint16_t kIntegerValueSize = 4;
inline constexpr std::uint16_t kFloatValueSize = 8;
inline constexpr std::uint16_t kBCDValueSize = 34;
inline constexpr std::uint16_t kTimeValueSize = 4;
inline constexpr std::uint16_t kTimestampValueSize = 8;
inline constexpr std::uint16_t kWordValueSize = 2;
inline constexpr std::uint16_t kLargeIntValueSize = 8;
inline constexpr std::uint16_t kBCDKeySize = 8;  // a BCD key is a scaled 64-bit integer
inline constexpr std::uint16_t kGuidStringSize = 38;
inline constexpr std::uint16_t kMaxStringSize = 512;  // String, Bytes, VarBytes
inline constexpr std::uint16_t kMaxWideStringSize = 256;

// Buffer sizes of one value passed outside a record (parameters, constants).
inline constexpr bool IsText(std::uint8_t type) noexcept { return type == dtString || type == dtBlob; }
inline constexpr bool IsIntegral(std::uint8_t type) noexcept {
  return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt;
}
inline constexpr bool IsNumeric(std::uint8_t type) noexcept {
  return IsIntegral(type) || type == dtFloat || type == dtBCD;
}

inline constexpr std::uint16_t kStringBufferSize = 513;
inline constexpr std::uint16_t kWideStringBufferSize = 256;
inline constexpr std::uint16_t kGuidBufferSize = 39;

// Bytes a value of a fixed-size type takes, inside a record or out of it;
// 0 for String, BLOB, Bytes, VarBytes and codes that are no field types.
constexpr std::uint16_t FixedValueSize(std::uint8_t type) {
  switch (type) {
    case dtDate:
    case dtInteger:
    case dtTime:
      return 4;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      return 2;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      return 8;
    case dtBCD:
      return kBCDValueSize;
    default:
      return 0;
  }
}

// Bytes a value of Type takes in a record, given its declared Size (characters
// of a String, bytes of Bytes/VarBytes). Codes that are not field types keep Size.
constexpr std::uint16_t RecordValueSize(std::uint8_t type, std::uint8_t subType, std::uint16_t size) {
  if (type == dtString)
    return static_cast<std::uint16_t>(subType == stWideString ? 2 * size + 1 : size + 1);
  if (type == dtBlob)
    return kBlobValueSize;
  std::uint16_t fixed = FixedValueSize(type);
  return fixed ? fixed : size;
}

// Size of a buffer that holds one value of Type outside a record; 0 for codes
// that carry no such value.
constexpr std::uint16_t GetTypeValueSize(std::uint8_t type, std::uint8_t subType) {
  switch (type) {
    case dtString:
      if (subType == stWideString)
        return kWideStringBufferSize;
      if (subType == stGuid)
        return kGuidBufferSize;
      return kStringBufferSize;
    case dtBlob:
    case dtBytes:
    case dtVarBytes:
      return kStringBufferSize;
    default:
      return FixedValueSize(type);
  }
}

}  // namespace kestro
