// The button row of the shell's small dialogs: OK (the default button) and
// Cancel, named btnOK and btnCancel, at the right. GUI thread only.
#pragma once

class QBoxLayout;
class QDialog;
class QPushButton;

namespace qv7 {

struct TDialogButtons {
  QPushButton* OK;
  QPushButton* Cancel;
};

// Adds the row to Layout; the buttons belong to Dialog and are not
// connected: the dialog gives them their handlers.
TDialogButtons AddOKCancel(QDialog* dialog, QBoxLayout* layout);

}  // namespace qv7
