/*
 * Starts the program, builds the main window with its services and runs the message loop.
 * RunProgram() creates its objects as locals in order of dependence, so they are destroyed in
 * reverse once the loop ends. Module start-ups gathered earlier by AddModuleStartup() run after
 * the shell's own windows are registered and before the main window is first shown.
 */
#include "app/shell/main/Program.h"

#include <QApplication>
#include <QTimer>
#include <memory>
#include <unistd.h>
#include <vector>

#include "app/shell/main/BackupForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/CompanyForm.h"
#include "app/shell/main/CompanyTable.h"
#include "app/shell/main/CompanyWindows.h"
#include "app/shell/main/DialerForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/PackForm.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "app/shell/main/SplashForm.h"
#include "app/shell/main/UsersForm.h"
#include "app/shell/settings/IniFile.h"
#include "app/shell/settings/ProgramFolders.h"
#include "engine/components/KESTROEngine.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {
// Held inside the function so the list is constructed at its first use, whatever the order in
// which other static objects are set up.
std::vector<TModuleStartup>& ModuleStartups() {
  static std::vector<TModuleStartup> startups;
  return startups;
}
}  // namespace

// Must be called before RunProgram(), which goes through the list once.
void AddModuleStartup(TModuleStartup startup) { ModuleStartups().push_back(std::move(startup)); }

int RunProgram(int argc, char** argv, const TProgramRun& run) {
  // Declared outside the guarded block so that it outlives the widgets made there; Qt needs the
  // application object while widgets exist.
  std::unique_ptr<plat::TApplication> ownApplication;
  if (!QApplication::instance())
    ownApplication = std::make_unique<plat::TApplication>(argc, argv);
  plat::SetApplicationTitle(kApplicationTitle);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));

  // Stays 1 when an exception ends the block below before the loop has returned a code.
  int exitCode = 1;
  plat::Guard([&] {
    auto splash = std::make_unique<TfrmSplash>();
    splash->show();
    // The message loop is not running yet, so the splash window is painted by hand before the
    // slower start-up work.
    QApplication::processEvents();
    const std::string programDir = plat::FileNameFromQString(QCoreApplication::applicationDirPath());
    const TProgramFolders folders = LocateProgramFolders(programDir, ProcessEnvironment(), static_cast<long>(getpid()));
    TPrivateFolder privateFolder(folders.PrivateFolder);
    TIniFile settings(folders.SettingsFile);
    TShellSecrets secrets(settings);
    kestro::SetEngineSecretSource(&secrets);
    TSessionLoginDialog loginDialog;
    // Declared after secrets and so destroyed before it: the engine is told to forget the pointer
    // while the object still exists.
    struct TForgetSecrets {
      ~TForgetSecrets() { kestro::SetEngineSecretSource(nullptr); }
    } forgetSecrets;

    TMainWindowOptions options;
    options.Folders = folders;
    for (int i = 1; i < argc; ++i)
      options.Arguments.emplace_back(argv[i]);
    const std::unique_ptr<plat::TPrinterInfo> printer = plat::CreateSystemPrinterInfo();
    // A raw pointer; printer is declared before the window and therefore outlives it.
    options.Printer = printer.get();
    options.Hooks.RunCommand = RunModuleCommand;
    options.Hooks.Login = [](TfrmQV7& main) { return main.Login(); };
    auto window = std::make_unique<TfrmQV7>(std::move(options));
    window->Hooks().HideSplash = [&splash] { splash.reset(); };
    InstallCompanyTables(*window);
    RegisterSecurityWindow(*window);
    RegisterCompanyWindow(*window);
    InstallCompanyWindows(*window);
    // The shared lookup tables, date picker and dialer, made once.
    TdmLookUps lookUps;
    TfrmCalendar calendar(window->DateLocale());
    // The global points at a local object and is valid only while this block runs; the same holds
    // for frmDialer.
    frmCalendar = &calendar;
    TfrmDialer dialer(window->Settings());
    frmDialer = &dialer;
    RegisterBackupWindows(*window);
    RegisterPackWindow(*window);
    for (const TModuleStartup& startup : ModuleStartups())
      startup(*window);
    window->show();
    // Cancel in the Welcome window closed the window during its first showing.
    if (!window->isVisible()) {
      // Cancelling is a normal end, so the code is 0, and the loop is not entered as no window is
      // left to end it.
      exitCode = 0;
      return;
    }
    // Runs on the first pass of the loop started below; tying the timer to the window drops the
    // call if the window is gone by then.
    if (run.Started)
      QTimer::singleShot(0, window.get(), [&] { run.Started(*window); });
    exitCode = QApplication::exec();
  });
  return exitCode;
}

}  // namespace qv7
