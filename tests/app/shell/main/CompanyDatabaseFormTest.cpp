// The company shortcut dialog in its three modes, locally: the refusals and
// their texts, the proposed folder, Browse, a new company made in nested
// new folders and opened with the wizard offered, a folder that already
// holds a company, Edit's rules, the sample company made and filled, and a
// table creation failing half way (the file layer failing a call) leaving
// the folder and QV7.ini as they were.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QKeyEvent>

#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/OrganizeCompaniesForm.h"
#include "app/shell/settings/IniFile.h"
#include "engine/library/system/FaultFileLayer.h"
#include "engine/library/system/OSFileLayer.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using qv7test::TScriptedMessages;

class CompanyDatabaseTest : public qv7test::TCompanyFixture {
protected:
  void SetUp() override {
    TCompanyFixture::SetUp();
    main->Hooks().ShowNewCompanyWizard = [this](TfrmQV7&, const std::string& name) { wizards.push_back(name); };
  }

  // Types the two boxes and clicks OK; the dialog's message (if any) answered.
  void Ok(TfrmCompanyDatabase& dialog, const std::string& name, const std::string& folder) {
    dialog.editCompanyName()->setText(QString::fromStdString(name));
    dialog.editDatabase()->setText(QString::fromStdString(folder));
    dialog.btnOK()->click();
  }

  std::string Shortcut(const std::string& name) { return main->Settings().ReadString("Companies", name, ""); }
  std::string IniPath() const { return ProgramFolder() + "QV7.ini"; }

  std::vector<std::string> wizards;
};

TEST_F(CompanyDatabaseTest, EachRefusalHasItsTextAndFocusAndChangesNothing) {
  main->Settings().WriteString("Companies", "Mine", ProgramFolder() + "Mine");
  const std::string ini = FileText(IniPath());
  TfrmCompanyDatabase dialog(*main);
  qv7test::ShowActive(&dialog);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Add New Company");
  EXPECT_EQ(dialog.Label2()->text().toStdString(), "Database Directory:");
  EXPECT_TRUE(dialog.btnBrowse()->isVisible());
  const std::string fresh = ProgramFolder() + "Fresh";
  struct TCase {
    std::string Name, Folder, Message;
    bool FocusName;
  };
  const TCase cases[] = {
      {"", fresh, "Company Name must be entered", true},
      {"A&B", fresh, "Company Name must not contain character '&'.", true},
      {"sample DATA", fresh, "Company Name 'Sample Data' is reserved for system generated sample data", true},
      // The name is a key of QV7.ini: what would break or change its line.
      {"A=B", fresh, "Company Name must not contain character '='.", true},
      {"[Acme", fresh, "Company Name must not begin with character '['.", true},
      {";Acme", fresh, "Company Name must not begin with character ';'.", true},
      {" Acme", fresh, "Company Name must not begin or end with a blank.", true},
      {"Acme ", fresh, "Company Name must not begin or end with a blank.", true},
      {"Acme", "", "Database Directory must be entered", false},
      {"Acme", "/ab", "Database Directory invalid", false},
      // What the code page cannot hold, and a folder relative to wherever
      // the program was started.
      {"\u0141\u00f3d\u017a Ltd", fresh, "Company Name must not contain character U+0141.", true},
      {"Acme", fresh + "/\u0141\u00f3d\u017a", "Database Directory must not contain character U+0141.", false},
      {"Acme", "reldir/Acme", "Database Directory must be a full path, beginning with /.", false},
      // Found ignoring case; the folder made for it goes again.
      {"MINE", fresh + "/deeper", "Company Name 'MINE' already exists", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    TScriptedMessages script;
    script.Answer(c.Message, plat::mrOk);
    Ok(dialog, c.Name, c.Folder);
    EXPECT_EQ(QApplication::focusWidget(), c.FocusName ? static_cast<QWidget*>(dialog.editCompanyName())
                                                       : static_cast<QWidget*>(dialog.editDatabase()));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists("reldir"));
    EXPECT_EQ(FileText(IniPath()), ini);
  }
  // The boxes take no character the code page lacks, and the name no more
  // than the company record holds.
  auto type = [](QLineEdit* box, const QString& text) {
    box->clear();
    for (const QChar c : text) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(box, &key);
    }
    return box->text();
  };
  EXPECT_EQ(type(dialog.editCompanyName(), QString::fromStdString("\u0141\u00f3d\u017a")),
            QString::fromStdString("\u00f3d"));
  EXPECT_EQ(type(dialog.editDatabase(), QString::fromStdString("/\u0141x")), QStringLiteral("/x"));
  dialog.editCompanyName()->setText(QString(300, QChar('A')));
  EXPECT_EQ(dialog.editCompanyName()->text().size(), 40);
  // Both boxes empty: Cancel.
  Ok(dialog, "", "");
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_FALSE(dialog.isVisible());
}

TEST_F(CompanyDatabaseTest, AddingProposesTheFirstFreeDataFolderAndBrowsePicksAnother) {
  for (const char* taken : {"Data1", "Data2", "Data3"})
    fs::create_directories(ProgramFolder() + taken);
  TfrmCompanyDatabase dialog(*main);
  dialog.FormShow();
  EXPECT_EQ(dialog.editDatabase()->text().toStdString(), ProgramFolder() + "Data4");
  TfrmCompanyDatabase editing(*main, kEditCompany);
  editing.FormShow();
  EXPECT_EQ(editing.editDatabase()->text().toStdString(), "");

  TScriptedMessages script;
  script.AnswerFile(qv7test::TCallKind::Folder, "/srv/books");
  dialog.btnBrowse()->click();
  EXPECT_EQ(script.Calls().back().Caption, "Select a directory");
  EXPECT_EQ(script.Calls().back().Value, ProgramFolder() + "Data4");
  EXPECT_EQ(dialog.editDatabase()->text().toStdString(), "/srv/books");
  script.AnswerFile(qv7test::TCallKind::Folder, "", false);
  dialog.btnBrowse()->click();
  EXPECT_EQ(dialog.editDatabase()->text().toStdString(), "/srv/books");
}

TEST_F(CompanyDatabaseTest, ANewCompanyInNestedNewFoldersIsMadeOpenedAndOfferedTheWizard) {
  MakeAndOpen(ProgramFolder() + "Old", "Old");
  const std::string folder = ProgramFolder() + "a/b/Acme";
  TfrmCompanyDatabase dialog(*main);
  Ok(dialog, "Acme Ltd", folder);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Shortcut("Acme Ltd"), folder);
  EXPECT_EQ(CurrentDatabase, folder);
  EXPECT_TRUE(main->tblCompany->Active());
  EXPECT_TRUE(main->Item("mnuAP")->isEnabled());
  EXPECT_EQ(wizards, std::vector<std::string>{"Acme Ltd"});
  int dataFiles = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    dataFiles += entry.path().extension() == ".dat" ? 1 : 0;
  EXPECT_EQ(dataFiles, 75);
}

// A name beyond ASCII is kept as the company record keeps it (the code
// page's bytes) in QV7.ini and handed so to the wizard; a folder keeps the
// file system's bytes.
TEST_F(CompanyDatabaseTest, ANameAndFolderBeyondAsciiAreKeptAsTyped) {
  const std::string folder = ProgramFolder() + "Donn\u00e9es/Caf\u00e9";
  TfrmCompanyDatabase dialog(*main);
  Ok(dialog, "Caf\u00e9 Ltd", folder);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(fs::exists(fs::path(folder) / "Company.dat"));
  EXPECT_EQ(Shortcut("Caf\xe9 Ltd"), folder);
  EXPECT_EQ(wizards, std::vector<std::string>{"Caf\xe9 Ltd"});
}

TEST_F(CompanyDatabaseTest, AFolderHoldingACompanyAsksAndMakesNoTables) {
  const std::string folder = ProgramFolder() + "Shared";
  MakeAndOpen(folder, "Shared");
  main->CloseCompany();
  const auto files = Files(folder);
  const std::string ini = FileText(IniPath());
  const std::string question =
      "The specified directory already contains a database. Create a company shortcut to it?\r\rThis would be "
      "expected if setting up multiple workstations to access a shared database on a network.";
  TfrmCompanyDatabase dialog(*main);
  {
    TScriptedMessages script;
    script.Answer(question, plat::mrNo);
    Ok(dialog, "Shared", folder);
    EXPECT_EQ(script.Calls()[0].Request.Type, plat::mtConfirmation);
    EXPECT_EQ(script.Calls()[0].Request.Buttons, plat::mbYesNo);
  }
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(FileText(IniPath()), ini);
  {
    TScriptedMessages script;
    script.Answer(question, plat::mrYes);
    Ok(dialog, "Shared", folder);
  }
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Shortcut("Shared"), folder);
  EXPECT_EQ(CurrentDatabase, folder);
  // The company has no record yet: the wizard is offered.
  EXPECT_EQ(wizards, std::vector<std::string>{"Shared"});
  main->CloseCompany();
  EXPECT_EQ(Files(folder), files);
}

TEST_F(CompanyDatabaseTest, EditingRewritesAShortcutButNeverMakesOrStealsOne) {
  const std::string folder = ProgramFolder() + "Acme";
  MakeAndOpen(folder);
  main->CloseCompany();
  main->Settings().WriteString("Companies", "Acme", folder);
  main->Settings().WriteString("Companies", "Other", ProgramFolder() + "Other");
  TfrmOrganizeCompanies organize(*main);
  organize.lboCompanies()->setCurrentRow(0);  // Acme
  ASSERT_EQ(organize.SelectedName(), "Acme");
  const std::string ini = FileText(IniPath());
  const std::string onlyUpdates =
      "\r\rThis option will not move or create a database, but it can be used to update a company shortcut after a "
      "database has been moved.";
  fs::create_directories(ProgramFolder() + "Empty");
  const std::pair<std::pair<std::string, std::string>, std::string> refusals[] = {
      {{"Acme", ProgramFolder() + "Gone"},
       "The specified directory does not exist. The directory must exist and contain an existing database." +
           onlyUpdates},
      {{"Acme", ProgramFolder() + "Empty"},
       "The specified directory does not contain an existing database." + onlyUpdates},
      {{"other", folder}, "Company Name 'other' already exists"},
  };
  for (const auto& [input, message] : refusals) {
    SCOPED_TRACE(message);
    TfrmCompanyDatabase dialog(*main, kEditCompany);
    TScriptedMessages script;
    script.Answer(message, plat::mrOk);
    Ok(dialog, input.first, input.second);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(FileText(IniPath()), ini);
    EXPECT_FALSE(fs::exists(ProgramFolder() + "Gone"));
  }
  // A rename: the old key goes, the organize list follows.
  TfrmCompanyDatabase dialog(*main, kEditCompany);
  Ok(dialog, "Acme Ltd", folder);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Shortcut("Acme"), "");
  EXPECT_EQ(Shortcut("Acme Ltd"), folder);
  EXPECT_EQ(organize.Names(), (std::vector<std::string>{"Acme Ltd", "Other", "Sample Data"}));
  EXPECT_EQ(organize.SelectedName(), "Acme Ltd");
  EXPECT_EQ(organize.editCompany()->selectedText().toStdString(), "Acme Ltd");
  EXPECT_FALSE(main->Session().Active()) << "editing opens nothing";
}

TEST_F(CompanyDatabaseTest, TheSampleCompanyIsMadeOpenedAndFilled) {
  int fills = 0;
  SetSampleCompanyFiller([&](TfrmQV7& m) {
    ++fills;
    EXPECT_TRUE(m.tblCompany->Active());
  });
  TfrmCompanyDatabase dialog(*main, kCreateSampleData);
  dialog.SetSampleName();
  EXPECT_TRUE(dialog.editCompanyName()->isReadOnly());
  EXPECT_EQ(dialog.editCompanyName()->focusPolicy(), Qt::NoFocus);
  const std::string folder = ProgramFolder() + "Data";
  dialog.editDatabase()->setText(QString::fromStdString(folder));
  dialog.btnOK()->click();
  SetSampleCompanyFiller(nullptr);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(CurrentDatabase, folder);
  EXPECT_TRUE(main->Item("mnuAP")->isEnabled());
  EXPECT_TRUE(fs::exists(folder + "/Company.dat"));
  EXPECT_TRUE(wizards.empty());
}

// A file operation fails in the middle of the tables: what the run made
// goes (the folder it made, or the tables in a folder that was there), the
// shortcut is taken back, the dialog stays open with the error, and the
// next OK goes through.
TEST_F(CompanyDatabaseTest, ATableCreationFailingHalfWayLeavesTheFolderAndTheSettingsAsTheyWere) {
  const std::string existing = ProgramFolder() + "Existing";
  fs::create_directories(existing);
  std::ofstream(existing + "/notes.txt") << "keep";
  for (const std::string& folder : {ProgramFolder() + "New/Acme", existing}) {
    SCOPED_TRACE(folder);
    const auto before = Files(ProgramFolder() + "New");
    const auto existingBefore = Files(existing);
    const std::string ini = FileText(IniPath());
    TfrmCompanyDatabase dialog(*main);
    {
      kestro::TFaultFileLayer faults;
      kestro::TScopedOSFileLayer installed(faults);
      faults.FailCall(kestro::OS_CALL_CREATE, 40);
      TScriptedMessages script;
      script.Answer("", plat::mrOk);
      Ok(dialog, "Acme", folder);
      ASSERT_EQ(script.Calls().size(), 1u);
      EXPECT_EQ(script.Calls()[0].Request.Type, plat::mtError);
      // The failure met a table well into the run, tables made before it.
      EXPECT_NE(script.Calls()[0].Request.Text.find("table or backup file 'Bank'"), std::string::npos)
          << script.Calls()[0].Request.Text;
    }
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.btnOK()->isEnabled());
    EXPECT_TRUE(dialog.btnCancel()->isEnabled());
    EXPECT_EQ(FileText(IniPath()), ini);
    EXPECT_EQ(Files(ProgramFolder() + "New"), before);
    EXPECT_EQ(Files(existing), existingBefore);
    EXPECT_TRUE(wizards.empty());

    dialog.btnOK()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Shortcut("Acme"), folder);
    EXPECT_TRUE(fs::exists(folder + "/Company.dat"));
    main->CloseCompany();
    main->Settings().DeleteKey("Companies", "Acme");
    wizards.clear();
  }
}

}  // namespace
}  // namespace qv7
