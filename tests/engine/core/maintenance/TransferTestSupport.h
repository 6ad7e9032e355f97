// Helpers of the import, export and stream tests: a table with a field of
// every stored type ("Kinds"), field lists as the dataset layer passes them,
// text files in and out, field values as comparable text, and a builder of
// stream bytes by hand (any version, any description, any record).
// Not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "tests/engine/core/cursor/EditingTestSupport.h"

namespace qv7test {

// Kinds: Code String(8) (primary key), then one field of every other type.
enum TKindsField : std::int32_t {
  kKCode = 1,
  kKDate,
  kKMemo,
  kKFlag,
  kKSmall,
  kKInt,
  kKFloat,
  kKMoney,
  kKBytes,
  kKTime,
  kKStamp,
  kKWord,
  kKLarge,
  kKVar,
  kKindsFieldCount = kKVar
};

inline std::vector<kestro::TFieldDefinition> KindsFields() {
  using namespace kestro;
  auto fields = MakeFields({{"Code", dtString, 8},
                            {"Day", dtDate},
                            {"Memo", dtBlob},
                            {"Flag", dtBoolean},
                            {"Small", dtSmallInt},
                            {"Int", dtInteger},
                            {"Real", dtFloat},
                            {"Money", dtBCD},
                            {"Raw", dtBytes, 4},
                            {"Clock", dtTime},
                            {"Stamp", dtTimestamp},
                            {"Count", dtWord},
                            {"Large", dtLargeInt},
                            {"Var", dtVarBytes, 4}});
  fields[kKMemo - 1].SubType = stMemo;
  fields[kKMoney - 1].Decimals = 2;
  fields[kKMoney - 1].Scale = 2;
  return fields;
}

inline std::vector<TIndexSpec> KindsIndexes() { return {TIndexSpec{"", {kKCode}}}; }

// Every field of the cursor, in order.
inline std::vector<const kestro::TFieldDefinition*> AllFields(const kestro::TDataCursor& cursor) {
  std::vector<const kestro::TFieldDefinition*> fields;
  for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n)
    fields.push_back(cursor.GetFieldDefinition(n));
  return fields;
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Field N of Record as comparable text: "<null>", the value bytes in hex, or
// for a BLOB its contents.
inline std::string ValueOf(kestro::TDataCursor& cursor, std::vector<std::uint8_t> record, std::int32_t n) {
  const kestro::TFieldDefinition& d = *cursor.GetFieldDefinition(n);
  if (record[d.Offset] == 0)
    return "<null>";
  if (d.DataType == kestro::dtBlob) {
    const std::uint32_t size = cursor.OpenBlob(n, record.data(), kestro::bmReadOnly);
    std::string bytes(size, '\0');
    if (size > 0)
      cursor.GetBlob(n, record.data(), 0, bytes.data(), size, false);
    cursor.FreeBlob(n, record.data(), false);
    return "blob:" + bytes;
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::uint16_t i = 0; i < d.ValueSize; ++i) {
    const std::uint8_t b = record[d.Offset + 1u + i];
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// Every visible record as one line of its field values (ValueOf), in the
// cursor's order.
inline std::vector<std::string> Rows(kestro::TDataCursor& cursor) {
  std::vector<std::string> rows;
  std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record.data()) == 0 && rows.size() < 100000) {
    std::string row;
    for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n)
      row += ValueOf(cursor, record, n) + "|";
    rows.push_back(row);
  }
  return rows;
}

// Stream bytes written by hand, little-endian.
class TStreamBuilder {
public:
  TStreamBuilder& Bytes(const void* data, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + count);
    return *this;
  }
  template <typename T>
  TStreamBuilder& Value(T value) {
    return Bytes(&value, sizeof value);
  }
  TStreamBuilder& Header(const kestro::TMD5Digest& signature, std::int64_t version, std::uint16_t fieldCount) {
    version_ = version;
    return Bytes(signature.data(), signature.size()).Value(version).Value(fieldCount);
  }
  // One field description; the value size takes one byte below 4.02.
  TStreamBuilder& Field(std::uint8_t type, std::uint16_t valueSize, const std::string& name, std::uint8_t scale = 0) {
    Value(type);
    if (version_ < 40200)
      Value(static_cast<std::uint8_t>(valueSize));
    else
      Value(valueSize);
    return Value(scale).Value(static_cast<std::uint8_t>(name.size())).Bytes(name.data(), name.size());
  }
  // The identity block of modes 1 and 2 (the hash only from 4.18).
  TStreamBuilder& Identity(std::int32_t number, std::int32_t recordID, const std::uint8_t* hash, std::uint8_t status) {
    Value(number).Value(recordID);
    if (version_ >= 41800) {
      std::uint8_t zero[16] = {};
      Bytes(hash ? hash : zero, 16);
    }
    return Value(status);
  }
  TStreamBuilder& Null() { return Value<std::uint8_t>(0); }
  TStreamBuilder& String(const std::string& text, std::size_t valueSize) {
    std::vector<std::uint8_t> value(valueSize, 0);
    std::memcpy(value.data(), text.data(), std::min(text.size(), valueSize - 1));
    return Value<std::uint8_t>(1).Bytes(value.data(), value.size());
  }
  template <typename T>
  TStreamBuilder& Present(T value) {
    return Value<std::uint8_t>(1).Value(value);
  }
  TStreamBuilder& Blob(const std::string& bytes) {
    return Value<std::uint8_t>(1).Value(static_cast<std::uint32_t>(bytes.size())).Bytes(bytes.data(), bytes.size());
  }
  const std::vector<std::uint8_t>& Get() const { return bytes_; }

private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t version_ = 42600;
};

}  // namespace qv7test
