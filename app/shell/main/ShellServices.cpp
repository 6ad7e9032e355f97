#include "app/shell/main/ShellServices.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/shell/settings/IniFile.h"
#include "engine/core/engine/DataEngine.h"

namespace qv7 {

namespace {

class TSystemDesktop : public TDesktopServices {
public:
  void ShowHelp(int context) override {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/help");
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(HelpPage(folder.toStdString(), context))));
  }
  void OpenWebPage(const std::string& address) override {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  }
};

TSystemDesktop systemDesktop;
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

std::string HelpPage(const std::string& helpFolder, int context) {
  return helpFolder + (context == 0 ? std::string("/index.html") : "/context-" + std::to_string(context) + ".html");
}

std::string TShellSecrets::RemoteUser() const { return settings_.ReadString("Server", "RemoteUser", "Admin"); }

std::string TShellSecrets::RemotePassword() const {
  return settings_.ReadString("Server", "RemotePassword", kBuiltInRemotePassword);
}

std::string TShellSecrets::DefaultEncryptionPassword() const {
  return settings_.ReadString("Server", "EncryptionPassword", kestro::TEngineSettings().DefaultEncryptionPassword);
}

}  // namespace qv7
