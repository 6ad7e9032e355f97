// A company for the backup and pack tests: the main window with its company
// tables, the folder "Acme" holding the 75 tables and a company record,
// opened; a second process holding one table open, as another workstation
// would; and the folder's files (contents, identities) to compare before and
// after. Headless, messages scripted by each test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>

#include "app/shell/main/CompanyTable.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/schema/CompanyTables.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/tables/DataDirectory.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "tests/app/shell/main/MainWindowFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TableTestSupport.h"

namespace qv7test {

namespace fs = std::filesystem;

inline std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteWhole(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The files directly in Folder: name -> contents.
inline std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      files[entry.path().filename().string()] = ReadWhole(entry.path());
  return files;
}

// The files directly in Folder: name -> inode (a rewritten table gets a new one).
inline std::map<std::string, ino_t> InodesIn(const fs::path& folder) {
  std::map<std::string, ino_t> inodes;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    struct stat facts {};
    if (entry.is_regular_file() && stat(entry.path().c_str(), &facts) == 0)
      inodes[entry.path().filename().string()] = facts.st_ino;
  }
  return inodes;
}

// Another workstation: a child process with Table of the company in Path
// open (and, when Lock, its whole-table lock held) until it is killed. Its
// answer is 'S' once the table is open (and locked).
inline std::unique_ptr<TChildProcess> HoldTable(const std::string& path, const std::string& table, bool lock = false) {
  return std::make_unique<TChildProcess>([path, table, lock] {
    try {
      kestro::TDataEngine& engine = ChildEngine(false);
      UseShortLockWaits(engine.Settings);
      kestro::TDataSession* session = engine.CreateSession();
      auto* cursor = new kestro::TDataCursor(*session->OpenDataDirectory("Other", path, false));  // kept until exit
      cursor->SetTableName(table);
      cursor->OpenCursor();
      if (lock)
        cursor->LockTable();
      return 'S';
    } catch (...) {
      return 'X';
    }
  });
}

class CompanyFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7::CurrentDatabase.clear();
    company = dir.Path().string() + "/Acme";
    fs::create_directories(company);
    window = MakeMainWindow(dir, printer);
    qv7::InstallCompanyTables(*window);
    window->Database().SetDirectory(company);
    qv7::CreateAllTables();
    ASSERT_TRUE(window->OpenCompany("Acme", company));
    window->Hooks().ReplaceLostCompanyRow(*window);
  }
  void TearDown() override {
    for (QWidget* form : QApplication::topLevelWidgets())
      if (form->objectName().startsWith("frm") && form != window.get())
        delete form;
    window.reset();
    qv7::CurrentDatabase.clear();
  }

  plat::TDataSet& Company() { return *window->tblCompany; }
  // Another workstation with Table open. The company table is closed while
  // the child is made: a child would otherwise share its open file, and the
  // company would stay held after this process closes it.
  std::unique_ptr<TChildProcess> OtherWorkstationOn(const std::string& table) {
    Company().Close();
    auto child = HoldTable(company, table);
    const char answer = child->Answer();
    Company().Open();
    EXPECT_EQ(answer, 'S');
    return child;
  }
  plat::TField* Field(const char* name) { return Company().FieldByName(name); }

  TTempDir dir;
  std::string company;
  const plat::TPrinterInfo* printer = nullptr;  // set before SetUp; null: no printer installed
  std::unique_ptr<qv7::TfrmQV7> window;
};

}  // namespace qv7test
