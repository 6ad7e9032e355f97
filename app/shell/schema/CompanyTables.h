// Creating a company's 75 tables from the schema's data (CompanySchema.h)
// through the table component, in the schema's order, in the database
// component named DatabaseName of the session named SessionName (a company
// folder, or a database of the database server). The run stops at the first
// failure and raises it; what it made before stays, and the caller learns
// which tables those were so it can remove them. No table is ever deleted or
// overwritten to make room: an existing one stops the run with 13060.
// The caller shows the hourglass. One thread: the caller's.
#pragma once

#include <string>
#include <vector>

namespace qv7 {

struct TCompanyDatabase {
  std::string SessionName = "mySession";
  std::string DatabaseName = "myDatabase";
};

// Creates every company table. Created (when given) receives the name of
// each table as soon as it exists, also when the run stops with an error.
void CreateAllTables(const TCompanyDatabase& where = {}, std::vector<std::string>* created = nullptr);

// Creates the one company table of that name (found ignoring case); raises
// when the schema has none.
void CreateCompanyTable(const std::string& tableName, const TCompanyDatabase& where = {});

}  // namespace qv7
