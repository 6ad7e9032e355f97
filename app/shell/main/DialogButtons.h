// The OK and Cancel bar of the shell's small dialogs: right-aligned, OK the
// default button running its handler under the guard (a failure is shown,
// the dialog stays), Cancel rejecting the dialog. GUI thread only.
#pragma once

#include <functional>

class QBoxLayout;
class QDialog;
class QPushButton;

namespace qv7 {

struct TOkCancel {
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
};

// Adds the bar at the end of layout; the buttons belong to dialog.
TOkCancel AddOkCancelBar(QDialog& dialog, QBoxLayout& layout, std::function<void()> onOK);

}  // namespace qv7
