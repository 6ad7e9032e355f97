// The program block: the application object, the program's folders and
// settings file, the main window, the message loop. main() calls RunProgram;
// tests call it too, with a hook that drives the shown window.
#pragma once

#include <functional>

namespace qv7 {

class TfrmQV7;

// A business module's start-up: registers its windows (RegisterWindow) and
// installs its services on the shell. app/QV7.cpp adds one per module before
// RunProgram; the shell itself links no module.
using TModuleStartup = std::function<void(TfrmQV7&)>;
void AddModuleStartup(TModuleStartup startup);

struct TProgramRun {
  // Called once the main window has shown and made its first decisions
  // (from the message loop); tests read and close the window from here.
  std::function<void(TfrmQV7&)> Started;
};

// Runs the program until its main window closes; returns the exit code
// (0, or 1 when the program could not start, after showing why). Makes the
// application object unless one exists.
int RunProgram(int argc, char** argv, const TProgramRun& run = {});

}  // namespace qv7
