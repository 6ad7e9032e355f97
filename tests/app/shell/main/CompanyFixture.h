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
#include "app/shell/schema/CompanyTables.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/engine/DataEngine.h"
#include "tests/app/shell/main/MainWindowFixture.h"
#include "tests/support/TableTestSupport.h"

namespace qv7test {

using TRow = std::vector<std::pair<std::string, plat::Variant>>;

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

  TTempDir dir;
  std::unique_ptr<qv7::TfrmQV7> main;
};

}  // namespace qv7test
