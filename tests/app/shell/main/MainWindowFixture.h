// A main window for the shell's tests: its folders in a temporary directory
// (the private folder made), the module commands wired to its menus.
#pragma once

#include <filesystem>
#include <memory>

#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

namespace qv7test {

// printer: the printer the window sees (null: none installed).
inline std::unique_ptr<qv7::TfrmQV7> MakeMainWindow(const TTempDir& dir, const plat::TPrinterInfo* printer = nullptr) {
  TestApp();
  qv7::TMainWindowOptions options;
  options.Folders.ProgramFolder = dir.Path().string() + "/";
  options.Folders.SettingsFile = options.Folders.ProgramFolder + "QV7.ini";
  options.Folders.PrivateFolder = options.Folders.ProgramFolder + "Priv";
  std::filesystem::create_directories(options.Folders.PrivateFolder);
  options.Hooks.RunCommand = qv7::RunModuleCommand;
  options.Printer = printer;
  return std::make_unique<qv7::TfrmQV7>(std::move(options));
}

}  // namespace qv7test
