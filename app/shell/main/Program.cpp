#include "app/shell/main/Program.h"

#include <QApplication>
#include <QTimer>
#include <memory>
#include <unistd.h>

#include "app/shell/main/BackupForm.h"
#include "app/shell/main/CompanyTable.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/PackForm.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UsersForm.h"
#include "app/shell/settings/IniFile.h"
#include "app/shell/settings/ProgramFolders.h"
#include "engine/components/KESTROEngine.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/Messages.h"

namespace qv7 {

int RunProgram(int argc, char** argv, const TProgramRun& run) {
  std::unique_ptr<plat::TApplication> ownApplication;
  if (!QApplication::instance())
    ownApplication = std::make_unique<plat::TApplication>(argc, argv);
  plat::SetApplicationTitle(kApplicationTitle);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));

  int exitCode = 1;
  plat::Guard([&] {
    const std::string programDir = QCoreApplication::applicationDirPath().toStdString();
    const TProgramFolders folders = LocateProgramFolders(programDir, ProcessEnvironment(), static_cast<long>(getpid()));
    TPrivateFolder privateFolder(folders.PrivateFolder);
    TIniFile settings(folders.SettingsFile);
    TShellSecrets secrets(settings);
    kestro::SetEngineSecretSource(&secrets);
    struct TForgetSecrets {
      ~TForgetSecrets() { kestro::SetEngineSecretSource(nullptr); }
    } forgetSecrets;

    TMainWindowOptions options;
    options.Folders = folders;
    for (int i = 1; i < argc; ++i)
      options.Arguments.emplace_back(argv[i]);
    const std::unique_ptr<plat::TPrinterInfo> printer = plat::CreateSystemPrinterInfo();
    options.Printer = printer.get();
    options.Hooks.RunCommand = RunModuleCommand;
    options.Hooks.Login = [](TfrmQV7& main) { return main.Login(); };
    auto window = std::make_unique<TfrmQV7>(std::move(options));
    InstallCompanyTables(*window);
    RegisterSecurityWindow(*window);
    RegisterBackupWindows(*window);
    RegisterPackWindow(*window);
    window->show();
    if (run.Started)
      QTimer::singleShot(0, window.get(), [&] { run.Started(*window); });
    exitCode = QApplication::exec();
  });
  return exitCode;
}

}  // namespace qv7
