// Field and index definitions as a caller of TDataCursor::CreateTable hands
// them over, and a test fixture with a real session's database directory in
// a fresh folder (TCursorDatabase) whose tables are made through the cursor:
// the tests of table creation, cursor BLOBs and key ranges. One per test;
// not thread-safe.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "tests/engine/core/cursor/CursorTestSupport.h"

namespace qv7test {

// A field definition as a caller hands it to CreateTable (number N).
inline kestro::TFieldDefinition FieldDef(std::int16_t number, const char* name, std::uint8_t type,
                                         std::uint16_t size = 0, std::uint8_t subType = 0) {
  kestro::TFieldDefinition d{};
  d.FieldNo = number;
  d.Name.Assign(name);
  d.DataType = type;
  d.SubType = subType;
  d.Size = size;
  return d;
}

// An index definition over Fields (empty name: the primary index).
inline kestro::TIndexDefinition IndexDef(const char* name, std::initializer_list<std::int16_t> fields,
                                         bool unique = true, std::initializer_list<std::uint8_t> descending = {},
                                         bool caseInsensitive = false) {
  kestro::TIndexDefinition d{};
  d.Name.Assign(name);
  d.Unique = unique ? 1 : 0;
  d.CaseInsensitive = caseInsensitive ? 1 : 0;
  int i = 0;
  for (std::int16_t f : fields)
    d.FieldNumbers[i++] = f;
  i = 0;
  for (std::uint8_t flag : descending)
    d.DescendingFields[i++] = flag;
  return d;
}

// What CreateTable receives: fields, 32 index slots and the secondary count.
struct TTableDefs {
  std::vector<kestro::TFieldDefinition> Fields;
  kestro::TIndexDefinition Indexes[kestro::kIndexSlotCount] = {};
  std::int32_t IndexCount = 0;

  TTableDefs& Primary(const kestro::TIndexDefinition& d) {
    Indexes[0] = d;
    return *this;
  }
  TTableDefs& Secondary(const kestro::TIndexDefinition& d) {
    Indexes[++IndexCount] = d;
    return *this;
  }
  TTableDefs& Text(std::initializer_list<std::int16_t> fields) {
    int i = 0;
    for (std::int16_t f : fields)
      Indexes[kestro::kTextIndexSlot].FieldNumbers[i++] = f;
    return *this;
  }
};

class TCursorTableTest : public ::testing::Test {
protected:
  // A closed cursor on table Name, exclusive unless said otherwise.
  std::unique_ptr<kestro::TDataCursor> Cursor(const std::string& name, bool exclusive = true) {
    auto cursor = db.NewCursor(name);
    cursor->Exclusive = exclusive;
    return cursor;
  }

  // Creates table Name from Defs (normalised in place); the error code.
  std::uint16_t Create(const std::string& name, TTableDefs& defs, const kestro::TCreateTableOptions& options = {}) {
    auto cursor = Cursor(name);
    return EngineErrorOf([&] {
      cursor->CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                          defs.Indexes);
    });
  }

  std::string File(const std::string& name) const { return db.File(name); }

  TCursorDatabase db;
  kestro::TDataSession* session = &db.Session();
  kestro::TDataDirectory* directory = &db.Directory();
};

}  // namespace qv7test
