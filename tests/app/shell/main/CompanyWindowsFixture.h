// A main window with its company tables over a temporary program folder,
// and helpers the company windows' tests share: a company made and opened,
// table rows read back through a fresh table component, the bytes of
// table files, and a driver for the next modal window.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "app/shell/main/CompanyTable.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/Security.h"
#include "app/shell/schema/CompanyTables.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "tests/app/shell/main/MainWindowFixture.h"

namespace qv7test {

class TCompanyFixture : public ::testing::Test {
protected:
  void SetUp() override {
    qv7::CurrentDatabase.clear();
    main = MakeMainWindow(dir);
    qv7::InstallCompanyTables(*main);
  }
  void TearDown() override {
    main.reset();
    qv7::CurrentDatabase.clear();
  }

  std::string ProgramFolder() const { return dir.Path().string() + "/"; }

  // Makes a company's tables in folder (made first) and opens it.
  void MakeAndOpen(const std::string& folder, const std::string& name = "Acme") {
    std::filesystem::create_directories(folder);
    if (main->Session().Active())
      main->CloseCompany();
    main->Database().SetDirectory(folder);
    qv7::CreateAllTables();
    ASSERT_TRUE(main->OpenCompany(name, folder));
  }

  // The rows of a table of the open company, each as "field=value" texts of
  // the fields asked for, joined by "|".
  std::vector<std::string> Rows(const std::string& table, const std::vector<std::string>& fields) {
    kestro::TKESTROTable t;
    t.SetSessionName("mySession");
    t.SetDatabaseName("myDatabase");
    t.SetTableName(table);
    t.Open();
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (const std::string& f : fields) {
        if (!row.empty())
          row += '|';
        row.append(t.FieldByName(f)->AsString());
      }
      rows.push_back(row);
    }
    t.Close();
    return rows;
  }

  // The bytes of every file of folder, by name (lock files left out).
  static std::map<std::string, std::string> Files(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder))
      return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_directory()) {
        files[entry.path().string() + "/"] = "";
        continue;
      }
      if (ext == ".lck" || ext == ".LCK")
        continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      files[entry.path().string()] = bytes.str();
    }
    return files;
  }

  static std::string FileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  TTempDir dir;
  std::unique_ptr<qv7::TfrmQV7> main;
};

// Stores a user with the Security right and that password in the open
// company's users table.
inline void AddSecurityUser(qv7::TfrmQV7& main, const std::string& name, const std::string& password) {
  main.tblUsers->Open();
  main.tblUsers->Append();
  main.tblUsers->FieldByName("UserName")->SetAsString(name);
  main.tblUsers->FieldByName("Password")->SetAsString(qv7::HashPassword(password));
  main.tblUsers->FieldByName("Security")->SetAsBoolean(true);
  main.tblUsers->Post();
}

}  // namespace qv7test
