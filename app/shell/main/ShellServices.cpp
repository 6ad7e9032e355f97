/*
 * Gives the shell its desktop calls, its database login prompt and its server credentials. Help
 * and web requests go through Desktop(), which picks an installed replacement or else the real
 * desktop, so a caller should ask for it at each use and not keep the reference. Items without a
 * page or an address end in a message instead of an opened browser. The credentials are read from
 * the settings at each call, with a built-in value behind each key.
 */
#include "app/shell/main/ShellServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>
#include <filesystem>

#include "app/shell/main/QV7Form.h"
#include "app/shell/settings/IniFile.h"
#include "engine/components/KESTROSession.h"
#include "engine/core/engine/DataEngine.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

class TSystemDesktop : public TDesktopServices {
public:
  void ShowHelp(int context) override {
    const std::string folder = HelpFolder();
    const std::string page = HelpPage(folder, context);
    // With an error code the test does not throw: a path that cannot be examined counts as no
    // page, and the message is shown.
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(page, ignored)) {
      plat::ShowMessage(HelpNotInstalled(folder));
      return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(plat::FileNameToQString(page)));
  }
  void OpenWebPage(const std::string& address) override {
    QDesktopServices::openUrl(QUrl(plat::ToQString(address)));
  }
};

TSystemDesktop systemDesktop;
// Not owned, so whoever installs an object must keep it alive until another, or nullptr, takes its
// place.
TDesktopServices* installed = nullptr;

// The administration password the program ships with; a setting overrides it.
constexpr const char* kBuiltInRemotePassword = "QV7Srvr";

}  // namespace

TDesktopServices& Desktop() { return installed ? *installed : systemDesktop; }

TDesktopServices* SetDesktopServices(TDesktopServices* services) {
  TDesktopServices* previous = installed;
  installed = services;
  return previous;
}

// Context 0 gives "/index.html" below the folder, context 470 gives "/context-470.html".
std::string HelpPage(const std::string& helpFolder, int context) {
  return helpFolder + (context == 0 ? std::string("/index.html") : "/context-" + std::to_string(context) + ".html");
}

std::string HelpFolder() { return plat::FileNameFromQString(QCoreApplication::applicationDirPath()) + "/help"; }

std::string HelpNotInstalled(const std::string& helpFolder) {
  return "The help pages of " + std::string(kApplicationTitle) + " are not installed on this computer.\r\rThey are looked for in " +
         helpFolder + ".";
}

std::string NoWebAddress(const char* key) {
  return "No web address is set for this item.\r\rIt is set in QV7.ini, section [Web], key " + std::string(key) + ".";
}

void OpenWebPage(const TIniFile& settings, const char* key) {
  const std::string address = settings.ReadString("Web", key, "");
  if (address.empty())
    plat::ShowMessage(NoWebAddress(key));
  else
    Desktop().OpenWebPage(address);
}

TSessionLoginDialog::TSessionLoginDialog() {
  kestro::SetLoginDialog([](std::string& userName, std::string& password) {
    // CurrentDatabase is read when the prompt appears, not when the dialog is installed.
    return plat::DefaultLoginDialog()(CurrentDatabase, userName, password);
  });
}

// Puts an empty dialog in place, not the one set before, so the lifetimes of two such objects
// should not overlap.
TSessionLoginDialog::~TSessionLoginDialog() { kestro::SetLoginDialog({}); }

std::string TShellSecrets::RemoteUser() const { return settings_.ReadString("Server", "RemoteUser", "Admin"); }

std::string TShellSecrets::RemotePassword() const {
  return settings_.ReadString("Server", "RemotePassword", kBuiltInRemotePassword);
}

std::string TShellSecrets::DefaultEncryptionPassword() const {
  return settings_.ReadString("Server", "EncryptionPassword", kestro::TEngineSettings().DefaultEncryptionPassword);
}

}  // namespace qv7
