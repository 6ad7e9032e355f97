// The import's tests: the main window's company "Acme" (75 tables and a
// record, opened) and an earlier edition's directory "Old" beside it, whose
// tables are written through the engine with old field sets: the current
// layout of a table with some fields dropped and others added, through a
// session of the test's own. Company rows are read back as texts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/sample_import/ImportRun.h"
#include "app/shell/schema/CompanySchema.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "tests/app/sample_import/SampleFixture.h"
#include "tests/app/shell/main/CompanyFolderFixture.h"

namespace qv7test {

using TValues = std::vector<std::pair<std::string, plat::Variant>>;

struct TOldColumn {
  std::string Name;
  plat::TFieldType Type = plat::ftString;
  int Size = 0;
};

// An old table: the current layout without Drop, with Add; indexed by the
// current primary index when it has all its fields, else by Primary (none
// when empty).
struct TOldTable {
  std::string Name;
  std::vector<std::string> Drop = {};
  std::vector<TOldColumn> Add = {};
  std::vector<TValues> Rows = {};
  std::string Primary = {};
};

// Writes old tables into a directory through a session of its own.
class TOldDirectory {
public:
  explicit TOldDirectory(const std::string& folder) {
    session_.SetSessionName("OldWriter");
    database_.SetSessionName("OldWriter");
    database_.SetDatabaseName("OldDb");
    database_.SetDirectory(folder);
  }
  ~TOldDirectory() {
    database_.Close();
    session_.Close();
  }

  void Create(const TOldTable& old) {
    const qv7::TSchemaTable* schema = qv7::FindCompanyTable(old.Name);
    ASSERT_NE(schema, nullptr) << old.Name;
    kestro::TKESTROTable table;
    table.SetSessionName("OldWriter");
    table.SetDatabaseName("OldDb");
    table.SetTableName(old.Name + ".DAT");
    std::set<std::string> names;
    for (const qv7::TSchemaColumn& column : schema->Columns)
      if (std::find(old.Drop.begin(), old.Drop.end(), column.Name) == old.Drop.end()) {
        table.FieldDefs().Add(column.Name, column.Type, column.Size, false);
        names.insert(column.Name);
      }
    for (const TOldColumn& column : old.Add) {
      table.FieldDefs().Add(column.Name, column.Type, column.Size, false);
      names.insert(column.Name);
    }
    std::string primary = old.Primary;
    if (primary.empty() && !schema->Indexes.empty()) {
      primary = schema->Indexes[0].Fields;
      for (std::size_t from = 0, to; from <= primary.size(); from = to + 1) {
        to = primary.find(';', from);
        if (to == std::string::npos)
          to = primary.size();
        if (!names.count(primary.substr(from, to - from)))
          primary.clear();
      }
    }
    if (!primary.empty() && primary != "-")
      table.IndexDefs().Add("", primary, plat::ixPrimary | plat::ixUnique, "");
    table.CreateTable(kestro::TTableCreateParams{});
    if (!old.Rows.empty()) {
      table.Open();
      for (const TValues& row : old.Rows) {
        table.Append();
        for (const auto& [name, value] : row)
          table.FieldByName(name)->SetAsVariant(value);
        table.Post();
      }
      table.Close();
    }
    database_.Close();
  }

  kestro::TKESTRODatabase& Database() { return database_; }

  // Every company table in its current layout, empty, but those in Skip.
  void CreateCurrent(const std::set<std::string>& skip = {}) {
    for (const qv7::TSchemaTable& schema : qv7::CompanyTables())
      if (!skip.count(schema.Name))
        Create({schema.Name, {}, {}, {}, {}});
  }

private:
  kestro::TKESTROSession session_;
  kestro::TKESTRODatabase database_;
};

class ImportTest : public CompanyFolderTest {
protected:
  void SetUp() override {
    CompanyFolderTest::SetUp();
    old = dir.Path().string() + "/Old";
    std::filesystem::create_directories(old);
  }
  void TearDown() override {
    kestro::Session().Close();
    CompanyFolderTest::TearDown();
  }

  // The company's rows of Table in its primary key order, as texts (those
  // of another database when named).
  std::vector<TDumpRow> Rows(const std::string& table, const std::string& session = "mySession",
                             const std::string& database = "myDatabase") {
    kestro::TKESTROTable t;
    t.SetSessionName(session);
    t.SetDatabaseName(database);
    t.SetTableName(table + ".DAT");
    t.Open();
    std::vector<TDumpRow> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      TDumpRow row;
      for (int i = 0; i < t.Fields().Count(); ++i)
        row[t.Fields()[i]->FieldName()] = FieldText(*t.Fields()[i]);
      rows.push_back(row);
    }
    t.Close();
    return rows;
  }

  // A run over the company and the old directory, warnings collected.
  std::unique_ptr<qv7::TImportRun> MakeRun() {
    return std::make_unique<qv7::TImportRun>(
        "mySession", "myDatabase", old,
        qv7::TImportHooks{.Warning = [this](const std::string& text) { warnings.push_back(text); }});
  }

  std::string old;
  std::vector<std::string> warnings;
};

}  // namespace qv7test
