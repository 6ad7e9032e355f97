// The Organize Companies and Select Company windows: the type-ahead story,
// the arrows, deleting (the last entry, Yes or No as the result), New and
// Edit through the shortcut dialog, and Select opening a company or sending
// the missing sample company to its dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/OrganizeCompaniesForm.h"
#include "app/shell/main/SelectCompanyForm.h"
#include "app/shell/settings/IniFile.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using qv7test::TScriptedMessages;

// Adds to the company fixture a record of the wizard calls and short ways to write shortcuts and
// read the box.
class OrganizeCompaniesTest : public qv7test::TCompanyFixture {
protected:
  void SetUp() override {
    TCompanyFixture::SetUp();
    // Takes the place of the wizard and just notes the company's name. It is set after the base
    // SetUp, which makes the main window it hangs on.
    main->Hooks().ShowNewCompanyWizard = [this](TfrmQV7&, const std::string& name) { wizards.push_back(name); };
  }
  // Writes the entries the windows list, so it is called before a window is made. Only the
  // shortcut is written; no folder or company is created.
  void Shortcuts(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      main->Settings().WriteString("Companies", name, ProgramFolder() + name);
  }
  static std::string Box(const TCompanyListForm& form) { return form.editCompany()->text().toStdString(); }
  static std::string Selected(const TCompanyListForm& form) { return form.editCompany()->selectedText().toStdString(); }

  std::vector<std::string> wizards;
};

TEST_F(OrganizeCompaniesTest, TypeAheadCompletesTheFirstMatchingNameAndBeepsAtNone) {
  Shortcuts({"Acorn", "Acme Ltd"});
  TfrmOrganizeCompanies organize(*main);
  EXPECT_EQ(organize.windowTitle().toStdString(), "Organize Companies");
  // The names come sorted, not in the order written, and "Sample Data" is listed though no
  // shortcut was added for it.
  EXPECT_EQ(organize.Names(), (std::vector<std::string>{"Acme Ltd", "Acorn", "Sample Data"}));
  EXPECT_EQ(organize.SelectedName(), "Acme Ltd");
  QLineEdit* box = organize.editCompany();
  // The box starts with the first name in it, so it is emptied to begin typing from nothing.
  box->clear();
  qv7test::TypeText(box, "a");
  EXPECT_EQ(Box(organize), "Acme Ltd");
  // The typed "a" becomes the name's own "A" and the completed rest is selected, so the next key
  // replaces it and the typed part grows by one letter.
  EXPECT_EQ(Selected(organize), "cme Ltd");
  qv7test::TypeText(box, "c");
  EXPECT_EQ(Box(organize), "Acme Ltd");
  EXPECT_EQ(Selected(organize), "me Ltd");
  // "Acx" begins no name, so neither the text, the selection nor the list entry moves.
  qv7test::TypeText(box, "x");  // no name: a beep, the box as it was
  EXPECT_EQ(Box(organize), "Acme Ltd");
  EXPECT_EQ(Selected(organize), "me Ltd");
  EXPECT_EQ(organize.SelectedName(), "Acme Ltd");
  // Backspace selects by the shortened text and deletes as usual.
  qv7test::PressKey(box, Qt::Key_Backspace);
  EXPECT_EQ(Box(organize), "Ac");
  EXPECT_EQ(organize.SelectedName(), "Acme Ltd");
  // A capital letter matches too: "AcO" finds "Acorn", and the box takes the name's spelling.
  qv7test::TypeText(box, "O");
  EXPECT_EQ(Box(organize), "Acorn");
  EXPECT_EQ(Selected(organize), "rn");
  EXPECT_EQ(organize.SelectedName(), "Acorn");
  EXPECT_TRUE(organize.btnDelete()->isEnabled());
  // The arrows step one entry, never past either end, all text selected.
  qv7test::PressKey(box, Qt::Key_Down);
  EXPECT_EQ(Box(organize), "Sample Data");
  EXPECT_EQ(Selected(organize), "Sample Data");
  EXPECT_FALSE(organize.btnDelete()->isEnabled());
  qv7test::PressKey(box, Qt::Key_Down);
  EXPECT_EQ(organize.SelectedName(), "Sample Data");
  // Two steps lead from the third entry to the first; the further one must stay there.
  for (int i = 0; i < 3; ++i)
    qv7test::PressKey(box, Qt::Key_Up);
  EXPECT_EQ(organize.SelectedName(), "Acme Ltd");
  EXPECT_EQ(Selected(organize), "Acme Ltd");

  // The Select window types ahead the same way.
  TfrmSelectCompany select(*main);
  select.editCompany()->clear();
  qv7test::TypeText(select.editCompany(), "s");
  EXPECT_EQ(select.SelectedName(), "Sample Data");
  EXPECT_EQ(Selected(select), "ample Data");
}

TEST_F(OrganizeCompaniesTest, DeletingAsksRemovesOnlyTheShortcutAndSelectsItsNeighbour) {
  Shortcuts({"Acme", "Zeta"});
  // A real folder with a file in it, so the test can tell a removed shortcut from removed company
  // data.
  fs::create_directories(ProgramFolder() + "Zeta");
  std::ofstream(ProgramFolder() + "Zeta/company.DAT") << "x";
  {
    // Closing without having changed anything gives No as the result; the deletion further down
    // gives Yes.
    TfrmOrganizeCompanies untouched(*main);
    untouched.btnClose()->click();
    EXPECT_EQ(untouched.result(), kOrganizeNo);
  }
  TfrmOrganizeCompanies organize(*main);
  // Row 2 is Zeta, the last of Acme, Sample Data and Zeta, which leaves only an entry before it to
  // select after the deletion.
  organize.lboCompanies()->setCurrentRow(2);
  organize.editCompany()->clear();
  qv7test::TypeText(organize.editCompany(), "z");
  ASSERT_EQ(organize.SelectedName(), "Zeta");
  const std::string question = "Delete shortcut to company 'Zeta'?";
  {
    TScriptedMessages script;
    // The first time the question is cancelled, and the shortcut has to be still in the settings.
    script.Answer(question, plat::mrCancel);
    organize.btnDelete()->click();
    EXPECT_EQ(script.Calls()[0].Request.Buttons, plat::mbOKCancel);
  }
  EXPECT_EQ(main->Settings().ReadString("Companies", "Zeta", ""), ProgramFolder() + "Zeta");
  {
    TScriptedMessages script;
    script.Answer(question, plat::mrOk);
    organize.btnDelete()->click();
  }
  // The empty default comes back because the entry itself is gone.
  EXPECT_EQ(main->Settings().ReadString("Companies", "Zeta", ""), "");
  EXPECT_TRUE(fs::exists(ProgramFolder() + "Zeta/company.DAT"));
  // The last entry went: the one before it is selected, "Sample Data",
  // which cannot be deleted.
  EXPECT_EQ(organize.Names(), (std::vector<std::string>{"Acme", "Sample Data"}));
  EXPECT_EQ(organize.SelectedName(), "Sample Data");
  EXPECT_EQ(Selected(organize), "Sample Data");
  EXPECT_FALSE(organize.btnDelete()->isEnabled());
  organize.btnClose()->click();
  EXPECT_EQ(organize.result(), kOrganizeYes);
}

TEST_F(OrganizeCompaniesTest, NewAndEditGoThroughTheShortcutDialog) {
  TfrmOrganizeCompanies organize(*main);
  ASSERT_EQ(organize.SelectedName(), "Sample Data");
  // The sample company not made yet: Edit offers to make it.
  std::string caption, folder;
  bool readOnly = false;
  // Arranged before the click: btnEdit opens the dialog modally, so click returns only after this
  // handler has closed it.
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    caption = dialog.Mode();
    folder = dialog.editDatabase()->text().toStdString();
    readOnly = dialog.editCompanyName()->isReadOnly();
    dialog.btnCancel()->click();
  });
  organize.btnEdit()->click();
  EXPECT_EQ(caption, "Create Sample Data");
  EXPECT_EQ(folder, ProgramFolder() + "Data");
  EXPECT_TRUE(readOnly);
  // Cancelling the dialog does not count as a change.
  EXPECT_FALSE(organize.Changed());

  const std::string acme = ProgramFolder() + "Acme";
  // The same variables are used again, so caption now holds this dialog's mode.
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    caption = dialog.Mode();
    dialog.editCompanyName()->setText("Acme");
    dialog.editDatabase()->setText(QString::fromStdString(acme));
    dialog.btnOK()->click();
  });
  organize.btnNew()->click();
  EXPECT_EQ(caption, "Add New Company");
  EXPECT_TRUE(organize.Changed());
  EXPECT_EQ(organize.Names(), (std::vector<std::string>{"Acme", "Sample Data"}));
  EXPECT_EQ(organize.SelectedName(), "Acme");
  // Adding a company also opens it, and the wizard is asked for under its name.
  EXPECT_EQ(CurrentDatabase, acme);
  EXPECT_EQ(wizards, std::vector<std::string>{"Acme"});
}

TEST_F(OrganizeCompaniesTest, SelectOpensTheChosenCompanyOrSendsTheSampleToItsDialog) {
  const std::string acme = ProgramFolder() + "Acme";
  // Makes a company on disk and closes it again, with its menus off, so that the enabled AP menu
  // below can only come from the Select window's opening it.
  MakeAndOpen(acme);
  main->CloseCompany();
  main->EnableCompanyMenus(false);
  main->Settings().WriteString("Companies", "Acme", acme);
  {
    TfrmSelectCompany select(*main);
    EXPECT_EQ(select.windowTitle().toStdString(), "Select Company");
    // With no entry selected, OK answers with a message instead of opening something.
    select.lboCompanies()->clearSelection();
    TScriptedMessages script;
    script.Answer("No company selected", plat::mrOk);
    select.btnOK()->click();
  }
  {
    TfrmSelectCompany select(*main);
    ASSERT_EQ(select.SelectedName(), "Acme");
    select.btnOK()->click();
    EXPECT_EQ(select.result(), QDialog::Accepted);
    EXPECT_EQ(CurrentDatabase, acme);
    EXPECT_TRUE(main->Item("mnuAP")->isEnabled());
    EXPECT_EQ(wizards, std::vector<std::string>{"Acme"});
  }
  TfrmSelectCompany select(*main);
  // Row 1, after Acme. The sample company has not been made here, so OK leads to the dialog that
  // creates it.
  select.lboCompanies()->setCurrentRow(1);
  ASSERT_EQ(select.SelectedName(), "Sample Data");
  std::string caption;
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    caption = dialog.Mode();
    dialog.btnCancel()->click();
  });
  select.btnOK()->click();
  EXPECT_EQ(caption, "Create Sample Data");
  EXPECT_FALSE(select.isVisible());
}

}  // namespace
}  // namespace qv7
