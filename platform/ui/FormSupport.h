// What every window of the program shares: one window per component name,
// the desktop font and the one-time ScreenScale sizing, Enter as the next
// control, the hourglass guard, popups placed under a field or grid cell and
// kept on the screen, the size a double click on a panel restores, the
// memos' "Word Wrap" item and the "Do you want to save changes?" question.
// GUI thread only.
#pragma once

#include <QCloseEvent>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/Messages.h"

class QAction;
class QPlainTextEdit;

namespace plat {

// The top-level window whose component name (object name) is name, ignoring
// case, or nullptr.
QWidget* FindWindow(const std::string& componentName);

// The window of that component name when one exists (and is a T), else the
// one create returns, named componentName. The caller decides ownership.
template <class T>
T* FindOrCreateWindow(const std::string& componentName, const std::function<T*()>& create) {
  if (auto* found = dynamic_cast<T*>(FindWindow(componentName)))
    return found;
  T* window = create();
  window->setObjectName(QString::fromLatin1(componentName.c_str()));
  return window;
}

// The main window's pixels per inch divided by 96.
double ScreenScaleOf(const QWidget* window);
// Gives the window the desktop font and, when scale differs from 1, scales
// its size by it the first time only. Returns whether it scaled now.
bool PrepareWindow(QWidget* window, double screenScale);

// Makes Enter move to the next control of window, as Tab does, except in
// memos (QPlainTextEdit, QTextEdit), grids (QAbstractItemView), buttons, a
// combo box whose list is dropped down and any widget with the property
// "enterStaysInside" set (the grid issue marks its grid so). Owned by window.
void EnableEnterAsNextControl(QWidget* window);

// The hourglass for the lifetime of the guard (nests).
class TCursorGuard {
public:
  TCursorGuard();
  ~TCursorGuard();
  TCursorGuard(const TCursorGuard&) = delete;
  TCursorGuard& operator=(const TCursorGuard&) = delete;
};

// Where a popup of popupSize goes: just below anchor (global coordinates),
// left edges aligned, moved back inside screen.
QPoint PopupPosition(const QRect& anchor, const QSize& popupSize, const QRect& screen);
// Moves popup under the widget (a field) or under a rectangle given in the
// widget's coordinates (a grid cell), on the widget's screen.
void PlacePopupUnder(QWidget* popup, QWidget* anchor);
void PlacePopupUnder(QWidget* popup, QWidget* anchor, const QRect& cellInAnchor);

// Asks "Do you want to save changes?" (application title, warning icon,
// Yes, No and Cancel); returns mrYes, mrNo or mrCancel.
TModalResult AskSaveChanges();

// An entry dialog's closing question: asks AskSaveChanges; Yes runs Store
// (a failure is shown and keeps the dialog open), No runs Abandon, Cancel
// keeps it open. Returns whether the dialog may close.
bool CloseQuerySaveChanges(const std::function<void()>& store, const std::function<void()>& abandon);

// Answers an entry dialog's close event: accepted at once when Closing is
// set (its own OK or Cancel closes it; Closing is cleared), otherwise as
// Query answers (an error in it is shown and keeps the dialog open).
void AnswerCloseEvent(QCloseEvent* event, bool& closing, const std::function<bool()>& query);

// Makes a double click on panel (the window's toolbar or button panel) give
// window back its size: the size at its first show, or at a later call made
// while it is shown (a list sized to its rows on the first show).
void RestoreSizeOnDoubleClick(QWidget* window, QWidget* panel);

// Gives memo the pop-up item "Word Wrap" (named "popWordWrap"), ticked at
// first: clicking it inverts the tick, and the memo wraps at its width with
// a vertical scroll bar while ticked and shows both scroll bars otherwise.
QAction* AddWordWrapPopup(QPlainTextEdit* memo);

// Moves window to the middle of the screen it is on.
void CentreOnScreen(QWidget* window);

}  // namespace plat
