// Services of the desktop that the shell reaches through one interface each,
// so tests can record what was asked: help contexts (local help pages) and
// web pages. Also the program's secrets: the administration login of the
// database server and the shared encryption password, read from the
// settings file (never written by the program) with their built-in defaults.
// GUI thread only.
#pragma once

#include <string>

#include "engine/components/KESTROEngine.h"

namespace qv7 {

class TIniFile;

class TDesktopServices {
public:
  virtual ~TDesktopServices() = default;
  // Opens the help file at a context (0: its contents).
  virtual void ShowHelp(int context) = 0;
  // Opens a web page in the user's browser.
  virtual void OpenWebPage(const std::string& address) = 0;
};

// The installed services (the desktop's until another is installed).
TDesktopServices& Desktop();
// Installs services (not owned; nullptr puts the desktop's back); returns the previous ones.
TDesktopServices* SetDesktopServices(TDesktopServices* services);

// The help file's name, and the local page a context opens below Folder.
inline constexpr const char* kHelpFile = "Qv7ent.chm";
std::string HelpPage(const std::string& helpFolder, int context);
// The folder of the local help pages: "help" beside the program. The
// desktop's ShowHelp says in one message that help is not installed when
// the page is not there.
std::string HelpFolder();
std::string HelpNotInstalled(const std::string& helpFolder);

// Opens the web page section "Web" of the settings gives under Key, or says
// that none is set.
void OpenWebPage(const TIniFile& settings, const char* key);
std::string NoWebAddress(const char* key);

// The session component's login dialog for as long as the object lives: the
// "Database Login" dialog of the message service, naming the open company
// (CurrentDatabase). Without it a server's login prompt is answered "do not
// continue" without asking anyone.
class TSessionLoginDialog {
public:
  TSessionLoginDialog();
  ~TSessionLoginDialog();
  TSessionLoginDialog(const TSessionLoginDialog&) = delete;
  TSessionLoginDialog& operator=(const TSessionLoginDialog&) = delete;
};

// The server administration login and the shared encryption password.
// Section "Server" of the settings file: "RemoteUser" (default "Admin"),
// "RemotePassword" (the built-in seven characters) and "EncryptionPassword"
// (the engine's default). The values are secrets: never logged or shown.
class TShellSecrets : public kestro::TEngineSecretSource {
public:
  explicit TShellSecrets(const TIniFile& settings) : settings_(settings) {}
  std::string RemoteUser() const;
  std::string RemotePassword() const;
  std::string DefaultEncryptionPassword() const override;

private:
  const TIniFile& settings_;
};

}  // namespace qv7
