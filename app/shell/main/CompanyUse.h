// What backup and pack need of the open company before they touch its
// files: the main window's company table as a table component, the test
// that no other workstation has the company open, and the walk over the
// program's other forms (a visible one refuses, hidden ones are released).
// GUI thread only.
#pragma once

#include <initializer_list>

class QWidget;

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

class TfrmQV7;

// The text every refusal for another user of the company carries, after
// which the application title follows.
inline constexpr const char* kNoOneElse = "No one else can be using ";
inline constexpr const char* kAllFormsClosed = "All forms must be closed before running this option";

// The main window's company table component; raises when the program has
// not installed one.
kestro::TKESTROTable& CompanyTableOf(TfrmQV7& main);

// Closes the company table, opens it exclusively and closes it again, back
// in shared mode; the table is left closed. When another process holds the
// table the table is opened again (shared; a failure of that is dropped)
// and "No one else can be using " + the application title is raised.
void TestCompanyExclusive(TfrmQV7& main);

// Whether the top-level widget is one of the program's forms: they carry
// their component names ("frmVendors"). Qt's helper windows (menus, a combo
// box's popup, tool tips) are not and belong to the widgets that made them.
bool IsForm(const QWidget* window);
// Whether the form is one of the shared windows made once for the whole run
// (the date picker and the dialer): they are hidden, never freed.
bool IsProgramForm(const QWidget* window);

// Walks the top-level forms from the last made to the first, skipping the
// main window, Keep, the program's shared forms and the hidden forms named
// in Shared. With RefuseVisible a visible form raises kAllFormsClosed (forms
// walked before it are already released); without it visible forms are
// released too, a visible shared one only hidden. Released forms are deleted
// once the pending deletions run (DeleteReleased).
struct TFormWalk {
  const QWidget* Keep = nullptr;
  std::initializer_list<const char*> Shared = {};
  bool RefuseVisible = true;
};
void ReleaseOtherForms(const TfrmQV7& main, const TFormWalk& walk);
// Runs the deletions ReleaseOtherForms asked for, so the forms' tables are
// gone before the company's files are touched.
void DeleteReleased();

}  // namespace qv7
