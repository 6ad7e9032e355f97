// The table the verify, repair, optimize and copy tests work on, and the
// tools to damage its files by hand. "Parts": Code String(10) is the primary
// key, ID an AutoInc with a unique index "ByID", Name a non-unique index
// "ByName", Memo a memo BLOB in 64-byte blocks (46 data bytes each), so that
// short texts make chains of several blocks. The engine's clock is fixed at
// 2025-12-09 10:20:30. One per test; not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/library/system/ByteCoding.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"
#include "tests/support/CursorTableFixture.h"
#include "tests/support/TableTestSupport.h"

namespace qv7test {

inline constexpr std::int32_t kPartCode = 1;
inline constexpr std::int32_t kPartID = 2;
inline constexpr std::int32_t kPartName = 3;
inline constexpr std::int32_t kPartMemo = 4;
inline constexpr std::int32_t kPartsBlockSize = 64;
// 2025-12-09 10:20:30 as a working date-time.
inline constexpr double kPartsClock = 46000.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0;
inline constexpr const char* kPartsClockText = "2025-12-09 10:20:30";

struct TPart {
  std::string Code;
  std::string Name;
  std::string Memo;  // empty: NULL
};

// The start and end lines of a run over Parts.
inline std::string RunLine(bool repair, const char* when) {
  std::string line = repair ? "Repair of table " : "Verification of table ";
  line.append("Parts ").append(when).append(kPartsClockText);
  return line;
}
inline std::string StartLine(bool repair) { return RunLine(repair, "started at "); }
inline std::string EndLine(bool repair) { return RunLine(repair, "completed at "); }

class TPartsDatabase : public TCursorDatabase {
public:
  // Parts with Parts records "P1".., each with a memo of 100 + 10 x n bytes
  // (3 to 5 blocks). Text sets the text index on Name and Memo with custom
  // parameters, so that the index file holds a parameter chain.
  explicit TPartsDatabase(int parts = 3, bool text = false) {
    Engine().Settings.Clock = [] { return kPartsClock; };
    TTableDefs defs;
    defs.Fields = {FieldDef(kPartCode, "Code", kestro::dtString, 10), FieldDef(kPartID, "ID", kestro::dtInteger),
                   FieldDef(kPartName, "Name", kestro::dtString, 20),
                   FieldDef(kPartMemo, "Memo", kestro::dtBlob, 0, kestro::stMemo)};
    defs.Fields[kPartID - 1].SubType = kestro::stAutoInc;
    defs.Primary(IndexDef("", {kPartCode}))
        .Secondary(IndexDef("ByID", {kPartID}))
        .Secondary(IndexDef("ByName", {kPartName}, false));
    kestro::TCreateTableOptions options;
    options.BlobBlockSize = kPartsBlockSize;
    if (text) {
      defs.Text({kPartName});
      options.SpaceChars.Include(' ');
      options.SpaceChars.Include('-');
    }
    auto cursor = NewCursor("Parts");
    cursor->Exclusive = true;
    cursor->CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                        defs.Indexes);
    cursor->OpenCursor();
    for (int n = 1; n <= parts; ++n)
      Append(*cursor, {Numbered("P", n), Numbered("Name", n % 2), MemoOf(n)});
  }

  static std::string Numbered(const char* prefix, int n) {
    std::string text(prefix);
    text += std::to_string(n);
    return text;
  }

  static std::string MemoOf(int n) {
    std::string memo;
    while (memo.size() < std::size_t(100 + 10 * n))
      memo.append("memo ").append(std::to_string(n)).append(";");
    return memo.substr(0, std::size_t(100 + 10 * n));
  }

  std::unique_ptr<kestro::TDataCursor> Open(bool exclusive = true) {
    auto cursor = NewCursor("Parts");
    cursor->Exclusive = exclusive;
    cursor->OpenCursor();
    return cursor;
  }

  static void Append(kestro::TDataCursor& cursor, const TPart& part) {
    std::vector<std::uint8_t> record = cursor.NewRecordBuffer();
    cursor.InitRecord(record.data());
    cursor.SetFieldData(kPartCode, record.data(), part.Code.c_str());
    cursor.SetFieldData(kPartName, record.data(), part.Name.c_str());
    if (!part.Memo.empty()) {
      cursor.OpenBlob(kPartMemo, record.data(), kestro::bmReadWrite);
      cursor.PutBlob(kPartMemo, record.data(), 0, part.Memo.data(), static_cast<std::uint32_t>(part.Memo.size()),
                     false);
    }
    cursor.AppendRecord(record.data());
    if (!part.Memo.empty())
      cursor.FreeBlob(kPartMemo, record.data(), false);
  }

  // A verification or repair of the closed table; Log receives its lines.
  bool Run(const kestro::TRepairOptions& how, std::vector<std::string>& log,
           std::vector<std::pair<std::string, int>>* progress = nullptr, const std::string& table = "Parts") {
    log.clear();
    auto cursor = NewCursor(table);
    cursor->Exclusive = true;
    cursor->SetLogCallback(nullptr, [&log](void*, const std::string& line) { log.push_back(line); });
    if (progress)
      cursor->SetSteppedProgressCallback(nullptr, [progress](void*, const std::string& step, std::int32_t percent) {
        progress->emplace_back(step, percent);
        return true;
      });
    return cursor->RepairTable(how);
  }
  bool Verify(std::vector<std::string>& log) { return Run({.VerifyOnly = true}, log); }
  bool Repair(std::vector<std::string>& log) { return Run({}, log); }

  // Every record in primary order: "code|name|memo|ID|RecordID".
  std::vector<std::string> Rows() {
    auto cursor = Open(false);
    std::vector<std::string> rows;
    std::vector<std::uint8_t> record = cursor->NewRecordBuffer();
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record.data()) == 0 && rows.size() < 10000)
      rows.push_back(RowOf(*cursor, record));
    return rows;
  }

  static std::string RowOf(kestro::TDataCursor& cursor, std::vector<std::uint8_t>& record) {
    char code[32] = {}, name[32] = {};
    std::int32_t id = 0;
    cursor.GetFieldData(kPartCode, record.data(), code);
    cursor.GetFieldData(kPartName, record.data(), name);
    cursor.GetFieldData(kPartID, record.data(), &id);
    std::string memo;
    if (record[cursor.GetFieldDefinition(kPartMemo)->Offset] != 0) {
      const std::uint32_t size = cursor.OpenBlob(kPartMemo, record.data(), kestro::bmReadOnly);
      memo.resize(size);
      if (size > 0)
        cursor.GetBlob(kPartMemo, record.data(), 0, memo.data(), size, false);
      cursor.FreeBlob(kPartMemo, record.data(), false);
    }
    return std::string(code) + "|" + name + "|" + memo + "|" + std::to_string(id) + "|" +
           std::to_string(kestro::TDataCursor::GetRecordID(record.data()));
  }

  // --- The files ---------------------------------------------------------------

  std::string PartsFile(const char* extension) const { return File(std::string("Parts") + extension); }
  std::vector<std::uint8_t> Bytes(const char* extension) const { return ReadWholeFile(PartsFile(extension)); }
  void WriteBytes(const char* extension, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(PartsFile(extension), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Writes Value at Offset of the file.
  template <typename T>
  void Poke(const char* extension, std::size_t offset, T value) const {
    std::vector<std::uint8_t> bytes = Bytes(extension);
    ASSERT_LE(offset + sizeof(T), bytes.size());
    kestro::StoreLE<T>(bytes.data() + offset, value);
    WriteBytes(extension, bytes);
  }
  template <typename T>
  T Peek(const char* extension, std::size_t offset) const {
    const std::vector<std::uint8_t> bytes = Bytes(extension);
    return offset + sizeof(T) <= bytes.size() ? kestro::LoadLE<T>(bytes.data() + offset) : T{};
  }

  // Where record slot N starts in the data file, and field F's place in it.
  std::size_t SlotOffset(std::int32_t n) const {
    const auto fields = Peek<std::uint16_t>(".dat", kestro::kDataFieldCountOffset);
    const auto size = Peek<std::uint16_t>(".dat", kestro::kDataRecordSizeOffset);
    return std::size_t(kestro::kDataDefinitionsOffset) + 768u * fields + std::size_t(n - 1) * size;
  }
  std::size_t FieldOffset(std::int32_t field) {
    auto cursor = Open(false);
    return cursor->GetFieldDefinition(field)->Offset;
  }
  // Where BLOB block N starts in the BLOB file.
  static std::size_t BlockOffset(std::int32_t n) {
    return std::size_t(kestro::kFileHeaderSize) + std::size_t(n - 1) * kPartsBlockSize;
  }
};

}  // namespace qv7test
