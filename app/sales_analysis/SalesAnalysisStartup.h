// Sales analysis' start-up: registers its windows with the shell's module
// commands. app/QV7.cpp adds it with AddModuleStartup.
#pragma once

namespace qv7 {

class TfrmQV7;

void StartSalesAnalysis(TfrmQV7& main);

}  // namespace qv7
