// The shell's desktop services and secrets as a user meets them: help items
// with no help installed, web items with and without an address in
// QV7.ini, the session component's login dialog against a database server
// (the stand-in), and the secrets the settings file gives.
#include <gtest/gtest.h>

#include <QAction>
#include <filesystem>

#include "app/shell/main/ShellServices.h"
#include "app/shell/settings/IniFile.h"
#include "engine/components/KESTROSession.h"
#include "engine/core/engine/DataEngine.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/support/StandInServer.h"

namespace qv7 {
namespace {

using qv7test::TCallKind;
using qv7test::TScriptedMessages;

class TRecordedDesktop : public TDesktopServices {
public:
  TRecordedDesktop() : previous_(SetDesktopServices(this)) {}
  ~TRecordedDesktop() override { SetDesktopServices(previous_); }
  void ShowHelp(int context) override { Contexts.push_back(context); }
  void OpenWebPage(const std::string& address) override { Addresses.push_back(address); }
  std::vector<int> Contexts;
  std::vector<std::string> Addresses;

private:
  TDesktopServices* previous_;
};

class ShellServicesTest : public qv7test::TCompanyFixture {};

// No help pages beside the test program: each help item says so, once.
TEST_F(ShellServicesTest, HelpItemsSayWhenNoHelpIsInstalled) {
  ASSERT_FALSE(std::filesystem::exists(HelpFolder()));
  for (const char* item : {"mnuHelpTopics", "mnuTechnicalSupport", "mnuSourceCode"}) {
    SCOPED_TRACE(item);
    TScriptedMessages script;
    script.Answer(HelpNotInstalled(HelpFolder()), plat::mrOk);
    main->Item(item)->trigger();
    EXPECT_EQ(script.Calls().size(), 1u);
  }
  EXPECT_NE(HelpNotInstalled("/opt/qv7/help").find("/opt/qv7/help"), std::string::npos);
}

TEST_F(ShellServicesTest, WebItemsOpenTheAddressesOfTheSettingsOrSayNoneIsSet) {
  const struct {
    const char* Item;
    const char* Key;
  } items[] = {{"mnuHome", "HomePage"},
               {"mnuApplicationHome", "ApplicationHome"},
               {"mnuDownload", "Download"},
               {"mnuCustomization", "Customization"},
               {"mnuContact", "Contact"}};
  TRecordedDesktop desktop;
  for (const auto& [item, key] : items) {
    SCOPED_TRACE(item);
    {
      TScriptedMessages script;
      script.Answer(NoWebAddress(key), plat::mrOk);
      main->Item(item)->trigger();
    }
    EXPECT_TRUE(desktop.Addresses.empty());
    const std::string address = std::string("https://support.example.org/") + key;
    main->Settings().WriteString("Web", key, address);
    TScriptedMessages none;
    main->Item(item)->trigger();
    EXPECT_EQ(desktop.Addresses, std::vector<std::string>{address});
    EXPECT_TRUE(none.Calls().empty());
    desktop.Addresses.clear();
  }
}

// A server session without a password asks the login dialog: without one
// registered nobody is asked and the login ends; with the shell's, the
// "Database Login" dialog is asked and its answer logs in.
TEST_F(ShellServicesTest, AServerLoginAsksTheRegisteredDatabaseLoginDialog) {
  qv7test::TTempDir serverFolder;
  qv7test::TStandInOptions options;
  options.Directory = serverFolder.Path().string();
  options.Databases = {{"Acme", serverFolder.Path().string() + "/"}};
  qv7test::TStandInServer server(options);
  ASSERT_TRUE(server.Started());
  CurrentDatabase = "Acme";
  kestro::TKESTROSession& session = main->Session();
  session.SetSessionType(kestro::stRemote);
  session.SetRemotePort(server.Port());
  auto open = [&] {
    session.SetRemoteUser(options.User);
    session.SetRemotePassword("");
    try {
      session.Open();
    } catch (const std::exception&) {
    }
    return session.Active();
  };
  {
    TScriptedMessages script;
    EXPECT_FALSE(open());
    EXPECT_TRUE(script.Calls().empty());
  }
  TSessionLoginDialog registered;
  TScriptedMessages script;
  script.AnswerLogin(options.User, options.Password);
  EXPECT_TRUE(open());
  ASSERT_EQ(script.Calls().size(), 1u);
  EXPECT_EQ(script.Calls()[0].Kind, TCallKind::Login);
  EXPECT_EQ(script.Calls()[0].Value, "Acme");
  EXPECT_EQ(script.Calls()[0].UserName, options.User);
  session.Close();
  session.SetSessionType(kestro::stLocal);
}

TEST_F(ShellServicesTest, SecretsComeFromTheServerSectionOrTheirDefaults) {
  TIniFile& ini = main->Settings();
  const TShellSecrets secrets(ini);
  EXPECT_EQ(secrets.RemoteUser(), "Admin");
  EXPECT_EQ(secrets.RemotePassword(), "QV7Srvr");
  EXPECT_EQ(secrets.DefaultEncryptionPassword(), kestro::TEngineSettings().DefaultEncryptionPassword);
  ini.WriteString("Server", "RemoteUser", "Keeper");
  ini.WriteString("Server", "RemotePassword", "not-the-built-in");
  ini.WriteString("Server", "EncryptionPassword", "shared-by-the-site");
  EXPECT_EQ(secrets.RemoteUser(), "Keeper");
  EXPECT_EQ(secrets.RemotePassword(), "not-the-built-in");
  EXPECT_EQ(secrets.DefaultEncryptionPassword(), "shared-by-the-site");
}

}  // namespace
}  // namespace qv7
