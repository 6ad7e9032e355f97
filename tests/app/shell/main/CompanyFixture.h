// A company folder for the shell's window tests: a main window whose
// "myDatabase" points at a fresh company directory, company tables made
// from the schema on demand, and rows written through a table component of
// their own (as another window of the program would write them).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/main/QV7Form.h"
#include "app/shell/schema/CompanySchema.h"
#include "app/shell/schema/CompanyTables.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/engine/DataEngine.h"
#include "tests/app/shell/main/MainWindowFixture.h"
#include "tests/support/TableTestSupport.h"

namespace qv7test {

using TRow = std::vector<std::pair<std::string, plat::Variant>>;

// Fills a row: every string column the row's name, every number the row's
// number, so that each unique index sees distinct keys.
inline TRow RowOf(const qv7::TSchemaTable& schema, const std::string& name, int number) {
  TRow row;
  for (const qv7::TSchemaColumn& column : schema.Columns) {
    switch (column.Type) {
      case plat::ftString:
        row.emplace_back(column.Name, name.substr(0, static_cast<std::size_t>(column.Size)));
        break;
      case plat::ftSmallint:
      case plat::ftInteger:
      case plat::ftAutoInc:
      case plat::ftFloat:
      case plat::ftCurrency:
        row.emplace_back(column.Name, number);
        break;
      case plat::ftBoolean:
        row.emplace_back(column.Name, false);
        break;
      case plat::ftDate:
        row.emplace_back(column.Name, plat::Variant::Date(40000 + number));
        break;
      default:
        break;
    }
  }
  return row;
}

class TCompanyFolder {
public:
  TCompanyFolder() {
    main = MakeMainWindow(dir);
    std::filesystem::create_directories(Directory());
    UseShortLockWaits(kestro::Engine()->EngineObject().Settings);
    main->Database().SetDirectory(Directory());
    main->Database().Open();
  }
  ~TCompanyFolder() {
    main->Database().CloseDataSets();
    main.reset();
  }

  std::string Directory() const { return dir.Path().string() + "/Acme"; }

  void Create(const std::string& tableName) { qv7::CreateCompanyTable(tableName); }

  // A table component of the test's own on "myDatabase", open.
  std::unique_ptr<kestro::TKESTROTable> Open(const std::string& tableName) {
    auto table = std::make_unique<kestro::TKESTROTable>();
    table->SetSessionName("mySession");
    table->SetDatabaseName("myDatabase");
    table->SetTableName(tableName + ".DAT");
    table->Open();
    return table;
  }

  // Removes every row.
  void Empty(const std::string& tableName) {
    auto table = Open(tableName);
    table->Close();
    table->EmptyTable();
  }

  // Appends a row (other columns null).
  void Append(const std::string& tableName, const TRow& row) {
    auto table = Open(tableName);
    table->Append();
    for (const auto& [name, value] : row)
      table->FieldByName(name)->SetAsVariant(value);
    table->Post();
    table->Close();
  }

  // Appends a row filled by RowOf, with the values of Given in place of its own.
  void AppendFilled(const std::string& tableName, const std::string& name, int number, const TRow& given = {}) {
    TRow row = RowOf(*qv7::FindCompanyTable(tableName), name, number);
    for (auto& [column, value] : row)
      for (const auto& [givenColumn, givenValue] : given)
        if (column == givenColumn)
          value = givenValue;
    Append(tableName, row);
  }

  TTempDir dir;
  std::unique_ptr<qv7::TfrmQV7> main;
};

}  // namespace qv7test
