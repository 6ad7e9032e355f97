// The company shortcut dialog against a database server (the stand-in):
// the server's database check over its administration port, the session's
// settings put back also after a failed connection, a new company made in a
// server database, and an existing remote sample company that asks for its
// login before its menus come on.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>

#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/CompanyTable.h"
#include "app/shell/schema/CompanyTables.h"
#include "app/shell/settings/IniFile.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/support/StandInServer.h"

namespace qv7 {
namespace {

namespace fs = std::filesystem;
using qv7test::TScriptedMessages;

// The fixture gives each test a server offering two databases, Acme and Sample Data, and a main
// window whose QV7.ini names that server. The login hook runs the window's own Login, while the
// new-company wizard is replaced by a recorder that only keeps the company names it was given, so
// a test can tell whether it was called for.
class CompanyDatabaseRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(serverFolder.Path() / "acme");
    fs::create_directories(serverFolder.Path() / "sample");
    options.Directory = serverFolder.Path().string();
    options.User = "Admin";
    options.Password = "adm1n-pass";
    options.Databases = {{"Acme", (serverFolder.Path() / "acme").string() + "/"},
                         {"Sample Data", (serverFolder.Path() / "sample").string() + "/"}};
    // The options must be complete here, and the ini file is written afterwards because the port
    // is asked of the started server.
    server = std::make_unique<qv7test::TStandInServer>(options);
    ASSERT_TRUE(server->Started());
    CurrentDatabase.clear();
    TIniFile ini(dir.Path().string() + "/QV7.ini");
    ini.WriteString("General", "RemoteHost", "127.0.0.1");
    ini.WriteString("Server", "RemotePassword", options.Password);
    ini.WriteString("Server", "AdminPort", std::to_string(server->Port()));
    main = qv7test::MakeMainWindow(dir);
    InstallCompanyTables(*main);
    // The session and the administration connection share one port number in these tests, since
    // AdminPort above was set to the same value.
    main->Session().SetRemotePort(server->Port());
    main->Hooks().Login = [](TfrmQV7& m) { return m.Login(); };
    main->Hooks().ShowNewCompanyWizard = [this](TfrmQV7&, const std::string& name) { wizards.push_back(name); };
  }
  void TearDown() override {
    // The window goes first, while the server and both folders still exist. CurrentDatabase is a
    // global and is cleared last so the next test starts without a company.
    main.reset();
    CurrentDatabase.clear();
  }

  // A snapshot of the session's four connection settings; the defaulted comparison lets one
  // EXPECT_EQ cover them together.
  struct TSettings {
    std::string User, Password;
    int Port;
    bool Encryption;
    bool operator==(const TSettings&) const = default;
  };
  TSettings SessionSettings() const {
    const kestro::TKESTROSession& s = main->Session();
    return {s.RemoteUser(), s.RemotePassword(), s.RemotePort(), s.RemoteEncryption()};
  }

  qv7test::TTempDir dir, serverFolder;
  qv7test::TStandInOptions options;
  std::unique_ptr<qv7test::TStandInServer> server;
  std::unique_ptr<TfrmQV7> main;
  std::vector<std::string> wizards;
};

TEST_F(CompanyDatabaseRemoteTest, TheServersDatabasesAreAskedForOverItsAdministrationPort) {
  const TSettings before = SessionSettings();
  // The server knows this database as "Acme", so the check has to ignore case.
  EXPECT_TRUE(ServerHasDatabase(*main, "acme"));
  EXPECT_FALSE(ServerHasDatabase(*main, "Nope"));
  EXPECT_EQ(SessionSettings(), before);
  EXPECT_FALSE(main->Session().Active());
  EXPECT_FALSE(main->Item("mnuAP")->isEnabled());
  const std::vector<std::string> log = server->Log();
  // One request for each of the two checks above: asking for a missing database reaches the server
  // as well.
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) { return line.ends_with(" REQUEST_STARTSERVER"); }),
            2);

  // A refused login or no server at the port: the failure reaches the
  // caller, the settings go back.
  main->Settings().WriteString("Server", "RemotePassword", "wrong");
  EXPECT_THROW(ServerHasDatabase(*main, "Acme"), std::exception);
  EXPECT_EQ(SessionSettings(), before);
  EXPECT_FALSE(main->Session().Active());
  main->Settings().WriteString("Server", "RemotePassword", options.Password);
  main->Settings().WriteString("Server", "AdminPort", "1");
  EXPECT_THROW(ServerHasDatabase(*main, "Acme"), std::exception);
  // Here the administration port, 1, differs from the session's own, so this comparison would
  // notice a port that was not put back; in the checks above the two are equal.
  EXPECT_EQ(SessionSettings(), before);
  EXPECT_FALSE(main->Session().Active());
}

TEST_F(CompanyDatabaseRemoteTest, ANewCompanyIsMadeInTheServersDatabaseAndAMissingOneRefused) {
  TfrmCompanyDatabase dialog(*main);
  dialog.FormShow();
  EXPECT_EQ(dialog.Label2()->text().toStdString(), "Database Name:");
  EXPECT_FALSE(dialog.btnBrowse()->isEnabled());
  EXPECT_EQ(dialog.editDatabase()->text().toStdString(), "");
  {
    TScriptedMessages script;
    script.Answer(
        "The specified database does not exist on the server.\r\rThe database name must previously have been added "
        "via the Server Administration Utility.",
        plat::mrOk);
    dialog.editCompanyName()->setText("Acme");
    dialog.editDatabase()->setText("Nope");
    dialog.btnOK()->click();
  }
  // The refused name must leave no company entry behind in the settings.
  EXPECT_EQ(main->Settings().ReadString("Companies", "Acme", ""), "");
  dialog.editDatabase()->setText("Acme");
  dialog.btnOK()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(main->Settings().ReadString("Companies", "Acme", ""), "Acme");
  EXPECT_EQ(CurrentDatabase, "Acme");
  EXPECT_TRUE(main->Item("mnuAP")->isEnabled());
  EXPECT_EQ(wizards, std::vector<std::string>{"Acme"});
  // The table lies in the folder the server maps to "Acme", which shows it was made through the
  // server.
  EXPECT_TRUE(fs::exists(serverFolder.Path() / "acme" / "Company.dat"));
}

// The remote sample company already made, with a user: choosing it opens
// it and asks for the login; a cancelled login leaves the menus off.
TEST_F(CompanyDatabaseRemoteTest, AnExistingRemoteSampleCompanyAsksForALogin) {
  main->Database().SetRemoteDatabase(kSampleCompany);
  main->Session().Open();
  CreateAllTables();
  ASSERT_TRUE(main->OpenCompany(kSampleCompany, kSampleCompany));
  qv7test::AddSecurityUser(*main, "Ann", "pw");
  main->CloseCompany();
  // The menus are turned on by hand so that the cancelled login has something to turn off.
  main->EnableCompanyMenus(true);

  // The cancelled login comes first: mnuAP goes from on to off, then the accepted login takes it
  // from off to on. Each pass thus sees a change and not a leftover state.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    TfrmCompanyDatabase dialog(*main, kCreateSampleData);
    dialog.SetSampleName();
    dialog.editDatabase()->setText(QString::fromLatin1(kSampleCompany));
    TScriptedMessages script;
    if (accept)
      script.AnswerLogin("Ann", "pw");
    else
      script.CancelLogin();
    dialog.btnOK()->click();
    // The dialog is accepted in both passes: a cancelled login leaves the company chosen and only
    // keeps its menus off.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(main->Item("mnuAP")->isEnabled(), accept);
    if (accept) {
      EXPECT_EQ(main->CurrentUserName, "Ann");
    }
    EXPECT_EQ(CurrentDatabase, kSampleCompany);
  }
  EXPECT_TRUE(wizards.empty());
}

}  // namespace
}  // namespace qv7
