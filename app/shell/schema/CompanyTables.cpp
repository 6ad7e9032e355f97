#include "app/shell/schema/CompanyTables.h"

#include <memory>

#include "app/shell/schema/CompanySchema.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/Exception.h"

namespace qv7 {

namespace {

void Create(const TSchemaTable& table, const TCompanyDatabase& where) {
  // Ownerless and freed on every path, as each table's own routine would.
  auto component = std::make_unique<kestro::TKESTROTable>();
  component->SetSessionName(where.SessionName);
  component->SetDatabaseName(where.DatabaseName);
  component->SetTableName(table.Name);
  kestro::TKESTROFieldDefs& fields = component->FieldDefs();
  fields.Clear();
  for (const TSchemaColumn& column : table.Columns)
    fields.Add(column.Name, column.Type, column.Size, column.Required);
  kestro::TKESTROIndexDefs& indexes = component->IndexDefs();
  indexes.Clear();
  for (const TSchemaIndex& index : table.Indexes)
    indexes.Add(index.Name, index.Fields, index.Options, index.DescFields);
  // The parameters' defaults are the company tables' own: locale 0, user
  // version 1.0, no encryption or password, 4096-byte index pages,
  // 512-byte BLOB blocks, last auto-increment -1, no word index.
  component->CreateTable(kestro::TTableCreateParams{});
}

}  // namespace

void CreateAllTables(const TCompanyDatabase& where, std::vector<std::string>* created) {
  for (const TSchemaTable& table : CompanyTables()) {
    Create(table, where);
    if (created)
      created->push_back(table.Name);
  }
}

void CreateCompanyTable(const std::string& tableName, const TCompanyDatabase& where) {
  const TSchemaTable* table = FindCompanyTable(tableName);
  if (!table)
    throw kestro::Exception("The company database has no table '" + tableName + "'.");
  Create(*table, where);
}

}  // namespace qv7
