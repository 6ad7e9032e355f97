// The company database as data: the 75 tables every company directory holds,
// each with its columns in stored order and its indexes in creation order
// (the primary first). Every window binds these tables and columns by name,
// so this table is the one contract between the modules. Read-only, static,
// safe to read from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/data/DataTypes.h"

namespace qv7 {

struct TSchemaColumn {
  const char* Name;
  plat::TFieldType
      Type;           // one of ten: String, Smallint, Integer, AutoInc, Boolean, Float, Currency, Date, Memo, Graphic
  std::int32_t Size;  // characters of a String column, else 0
  bool Required;
};

struct TSchemaIndex {
  const char* Name;    // empty for the primary index
  const char* Fields;  // column names joined by ";" in key order
  plat::TIndexOptions Options;
  const char* DescFields;  // the same list as Fields for a descending index, else empty
};

struct TSchemaTable {
  const char* Name;
  std::span<const TSchemaColumn> Columns;
  std::span<const TSchemaIndex> Indexes;  // empty for the ten tables created without an index

  // The column or index of that name (exact letters, as the windows bind
  // them), or nullptr.
  const TSchemaColumn* FindColumn(std::string_view name) const;
  const TSchemaIndex* FindIndex(std::string_view name) const;
  // Whether the table keeps a large-object file: it has a Memo or Graphic column.
  bool HasBlobFile() const;
};

// Every company table in creation order (alphabetical, ignoring case).
std::span<const TSchemaTable> CompanyTables();

// The table of that name, compared ignoring case as the engine finds table
// files, or nullptr.
const TSchemaTable* FindCompanyTable(std::string_view name);

// The version text a company's data must carry to be opened.
inline constexpr std::string_view kApplicationVersion = "2008.6";

}  // namespace qv7
