// The Welcome, About and splash windows: their texts, the sample company
// made through its dialog or opened (with a login when it has users), the
// user's own company through the Add New Company dialog, and Welcome staying
// open whenever the way chosen did not lead to a company.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>

#include "app/shell/main/AboutForm.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/CompanyWindows.h"
#include "app/shell/main/OrganizeCompaniesForm.h"
#include "app/shell/main/SplashForm.h"
#include "app/shell/main/WelcomeForm.h"
#include "app/shell/settings/IniFile.h"
#include "platform/ui/LoginDialog.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using qv7test::TScriptedMessages;

// Each test runs on the company fixture with two hooks replaced. Login goes to the main window's
// own Login, so a script or a real dialog decides its outcome. The new company wizard is reduced
// to a recorder of the name it was given, so a test can check that it was reached.
class WelcomeTest : public qv7test::TCompanyFixture {
protected:
  void SetUp() override {
    TCompanyFixture::SetUp();
    main->Hooks().Login = [](TfrmQV7& m) { return m.Login(); };
    // The hook captures this and writes into wizards, which is destroyed before the base class's
    // members. It must therefore not be called once the fixture starts to go away.
    main->Hooks().ShowNewCompanyWizard = [this](TfrmQV7&, const std::string& name) { wizards.push_back(name); };
  }
  std::vector<std::string> wizards;
};

TEST_F(WelcomeTest, TheThreeWindowsShowTheProgramsNameAndVersion) {
  TfrmAbout about;
  EXPECT_EQ(about.windowTitle().toStdString(), "About QV7 Works Accounting");
  EXPECT_EQ(about.Labels().ProductName->text().toStdString(), "QV7 Works Accounting");
  EXPECT_EQ(about.Labels().Version->text().toStdString(), "Version 2008.6");
  EXPECT_EQ(about.Labels().CompanyName->text().toStdString(), kMakerName);
  // The window is never shown or executed: click() runs the button's handler directly, so the
  // result can be read on the next line.
  about.btnOK()->click();
  EXPECT_EQ(about.result(), QDialog::Accepted);

  TfrmWelcome welcome(*main);
  EXPECT_EQ(welcome.windowTitle().toStdString(), "Welcome to QV7 Works Accounting");
  EXPECT_EQ(welcome.Labels().Version->text().toStdString(), "Version 2008.6");
  // The sample choice is the preset one. The sample company tests below depend on it, as they
  // press OK without touching a radio button.
  EXPECT_TRUE(welcome.radioSample()->isChecked());
  EXPECT_EQ(welcome.radioSample()->text().toStdString(), "Let's look at a sample company first");
  EXPECT_EQ(welcome.radioMyCompany()->text().toStdString(), "Set up my own company");

  TfrmSplash splash;
  EXPECT_EQ(splash.size(), QSize(298, 178));
  EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
}

TEST_F(WelcomeTest, TheSampleCompanyIsMadeThroughItsDialogAndWelcomeWaitsForIt) {
  TfrmWelcome welcome(*main);
  std::string caption, name, folder;
  // The handler is set up before the click because the click returns only after the dialog has
  // closed. It must also end the dialog itself, or the test would wait there for good.
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    caption = dialog.Mode();
    name = dialog.editCompanyName()->text().toStdString();
    folder = dialog.editDatabase()->text().toStdString();
    dialog.btnCancel()->click();
  });
  welcome.btnOK()->click();
  EXPECT_EQ(caption, "Create Sample Data");
  EXPECT_EQ(name, "Sample Data");
  EXPECT_EQ(folder, ProgramFolder() + "Data");
  // After Cancel two things must hold: Welcome has not been accepted, and no folder was left
  // behind. The second click below uses the same Welcome object, so a cancelled attempt must not
  // spoil the next one.
  EXPECT_NE(welcome.result(), QDialog::Accepted);
  EXPECT_FALSE(fs::exists(ProgramFolder() + "Data"));

  // This time the suggested name and folder are taken untouched, which shows that the defaults
  // alone are enough to make a company.
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) { dialog.btnOK()->click(); });
  welcome.btnOK()->click();
  EXPECT_EQ(welcome.result(), QDialog::Accepted);
  EXPECT_EQ(CurrentDatabase, ProgramFolder() + "Data");
  EXPECT_TRUE(main->tblCompany->Active());
  EXPECT_TRUE(main->Item("mnuAP")->isEnabled());
}

TEST_F(WelcomeTest, AnExistingSampleCompanyOpensAtOnceAndAsksForItsLogin) {
  const std::string folder = ProgramFolder() + "Data";
  // The company is made, given a user and closed again, so that Welcome finds an existing folder
  // whose users call for a login.
  MakeAndOpen(folder, kSampleCompany);
  qv7test::AddSecurityUser(*main, "Ann", "pw");
  main->CloseCompany();

  TfrmWelcome welcome(*main);
  {
    // Each script lives in its own block, so the cancelled login's script is gone before the next
    // one is set up.
    TScriptedMessages script;
    script.CancelLogin();
    welcome.btnOK()->click();
  }
  EXPECT_NE(welcome.result(), QDialog::Accepted);
  {
    TScriptedMessages script;
    script.AnswerLogin("Ann", "pw");
    welcome.btnOK()->click();
    // The first recorded call is the login, and its Value is the folder of the company being
    // opened. Nothing was asked before it, so no creation dialog came first.
    EXPECT_EQ(script.Calls()[0].Value, folder);
  }
  EXPECT_EQ(welcome.result(), QDialog::Accepted);
  EXPECT_EQ(main->CurrentUserName, "Ann");
  EXPECT_TRUE(SecurityActive);
}

// The real dialogs, as a restricted user meets them: a blank password is
// refused, the right one taken, and the main window goes on taking keys.
TEST_F(WelcomeTest, ARefusedBlankPasswordThenTheRightOneLeavesTheWindowWorking) {
  const std::string folder = ProgramFolder() + "Acme";
  MakeAndOpen(folder, "Acme");
  qv7test::AddSecurityUser(*main, "Ann", "pw");
  qv7test::AddSecurityUser(*main, "Clerk", "pw2");
  // Edit works on the current row, so the test stops here if Clerk is not found; otherwise the
  // change below would fall on another user.
  ASSERT_TRUE(main->tblUsers->Locate("UserName", plat::Variant("Clerk"), {}));
  main->tblUsers->Edit();
  main->tblUsers->FieldByName("Security")->SetAsBoolean(false);
  main->tblUsers->Post();
  main->CloseCompany();

  std::vector<std::string> seen;
  // Fills in a real login dialog as Clerk and notes its title. accept() comes last, since it ends
  // the dialog with whatever the two boxes hold at that moment.
  auto typeLogin = [&seen](plat::TLoginDialog& dialog, const char* password) {
    seen.push_back(dialog.windowTitle().toStdString());
    dialog.UserNameEdit()->setText(QStringLiteral("Clerk"));
    dialog.PasswordEdit()->setText(QString::fromLatin1(password));
    dialog.accept();
  };
  // The handlers are nested because each next dialog appears as soon as the one before it closes.
  // Each handler therefore registers its successor before it closes its own dialog: the blank
  // password leads to the message, and the message leads to the second login with "pw2".
  qv7test::OnNextModal<plat::TLoginDialog>([&](plat::TLoginDialog& first) {
    qv7test::OnNextModal<QMessageBox>([&](QMessageBox& refusal) {
      seen.push_back(refusal.text().toStdString());
      qv7test::OnNextModal<plat::TLoginDialog>([&](plat::TLoginDialog& second) { typeLogin(second, "pw2"); });
      // A message box without a standard OK button returns null here, and is then closed through
      // accept().
      refusal.button(QMessageBox::Ok) ? refusal.button(QMessageBox::Ok)->click() : refusal.accept();
    });
    typeLogin(first, "");
  });
  ASSERT_TRUE(main->OpenCompany("Acme", folder));
  ASSERT_TRUE(main->Hooks().Login(*main));
  EXPECT_EQ(seen, (std::vector<std::string>{"Database Login", "Invalid User Name or Password.", "Database Login"}));
  EXPECT_EQ(main->CurrentUserName, "Clerk");
  EXPECT_TRUE(SecurityActive);

  qv7test::ShowActive(main.get());
  // With no focused widget, as can happen when the window system grants no focus, the keys go to
  // the main window itself.
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : main.get();
  QTest::keyClicks(target, "abc");
  QTest::keyClick(target, Qt::Key_F5);
  QTest::keyClick(target, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(main->tblCompany->Active());
}

TEST_F(WelcomeTest, SettingUpTheUsersCompanyGoesThroughAddNewCompany) {
  TfrmWelcome welcome(*main);
  welcome.radioMyCompany()->setChecked(true);
  std::string caption;
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    caption = dialog.Mode();
    dialog.btnCancel()->click();
  });
  welcome.btnOK()->click();
  EXPECT_EQ(caption, "Add New Company");
  EXPECT_NE(welcome.result(), QDialog::Accepted);

  const std::string folder = ProgramFolder() + "Mine";
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    dialog.editCompanyName()->setText("Mine");
    dialog.editDatabase()->setText(QString::fromStdString(folder));
    dialog.btnOK()->click();
  });
  welcome.btnOK()->click();
  EXPECT_EQ(welcome.result(), QDialog::Accepted);
  EXPECT_EQ(CurrentDatabase, folder);
  // One entry only: the dialog cancelled above must not have started the wizard.
  EXPECT_EQ(wizards, std::vector<std::string>{"Mine"});
  // The Companies submenu was built again with the new shortcut.
  std::vector<std::string> captions;
  // The test looks for the new caption among all the items, so other entries in the submenu do not
  // matter.
  for (QAction* item : main->CompaniesMenu()->actions())
    captions.push_back(item->text().toStdString());
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Mine"), captions.end());
}

// The main window's menu items reach the company windows once installed.
TEST_F(WelcomeTest, TheMainWindowsItemsOpenTheCompanyWindows) {
  InstallCompanyWindows(*main);
  // The recorder is set again after the install, so it is the hook in force whatever the install
  // put there.
  main->Hooks().ShowNewCompanyWizard = [this](TfrmQV7&, const std::string& name) { wizards.push_back(name); };
  // One variable serves all three windows. Each handler overwrites it, and it is checked before
  // the next window opens.
  std::string seen;
  qv7test::OnNextModal<TfrmAbout>([&](TfrmAbout& about) {
    seen = about.windowTitle().toStdString();
    about.btnOK()->click();
  });
  main->Item("mnuAbout")->trigger();
  EXPECT_EQ(seen, "About QV7 Works Accounting");

  const std::string folder = ProgramFolder() + "Beta";
  qv7test::OnNextModal<TfrmCompanyDatabase>([&](TfrmCompanyDatabase& dialog) {
    seen = dialog.Mode();
    dialog.editCompanyName()->setText("Beta");
    dialog.editDatabase()->setText(QString::fromStdString(folder));
    dialog.btnOK()->click();
  });
  main->Item("mnuNewCompany")->trigger();
  EXPECT_EQ(seen, "Add New Company");
  EXPECT_EQ(CurrentDatabase, folder);
  EXPECT_EQ(wizards, std::vector<std::string>{"Beta"});

  qv7test::OnNextModal<TfrmOrganizeCompanies>([&](TfrmOrganizeCompanies& organize) {
    seen = organize.windowTitle().toStdString();
    organize.btnClose()->click();
  });
  main->Item("mnuOrganizeCompanies")->trigger();
  EXPECT_EQ(seen, "Organize Companies");
}

}  // namespace
}  // namespace qv7
