// Wires the company windows into the main window's seams: Welcome, the
// company shortcut dialog, Organize and Select Companies, the New Company
// Wizard and About, each created when asked and shown modally.
#pragma once

namespace qv7 {

class TfrmQV7;

// Call once, before the window is first shown.
void InstallCompanyWindows(TfrmQV7& main);

}  // namespace qv7
