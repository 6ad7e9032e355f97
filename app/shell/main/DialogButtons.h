// The OK and Cancel row of the shell's small dialogs: right-aligned, OK the
// default button, named btnOK and btnCancel. GUI thread only.
#pragma once

#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace qv7 {

struct TDialogButtons {
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
};
using TOkCancel = TDialogButtons;

// Adds the row to Layout; the buttons belong to Dialog and are not
// connected: the dialog gives them their handlers.
TDialogButtons AddOKCancel(QDialog* dialog, QBoxLayout* layout);

// The same row with OK running onOK under the guard (a failure is shown,
// the dialog stays) and Cancel rejecting the dialog.
TDialogButtons AddOkCancelBar(QDialog& dialog, QBoxLayout& layout, std::function<void()> onOK);

}  // namespace qv7
