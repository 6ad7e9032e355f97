// Window helpers. Enter-as-Tab is an application event filter that acts only
// on key presses aimed at the focus widget of its own window.
#include "platform/ui/FormSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

namespace plat {

QWidget* FindWindow(const std::string& componentName) {
  QString name = QString::fromLatin1(componentName.c_str());
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
      return w;
  return nullptr;
}

double ScreenScaleOf(const QWidget* window) { return window->logicalDpiX() / 96.0; }

bool PrepareWindow(QWidget* window, double screenScale) {
  window->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  if (screenScale == 1.0 || window->property("screenScaled").toBool())
    return false;
  window->setProperty("screenScaled", true);
  window->resize(static_cast<int>(std::lround(window->width() * screenScale)),
                 static_cast<int>(std::lround(window->height() * screenScale)));
  return true;
}

namespace {

class TEnterAsTab : public QObject {
public:
  explicit TEnterAsTab(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget != QApplication::focusWidget() || widget->window() != window_ || StaysInside(widget))
      return false;
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(widget, &tab);
    return true;
  }

private:
  static bool StaysInside(QWidget* w) {
    for (QWidget* p = w; p; p = p->parentWidget()) {
      if (p->property("enterStaysInside").toBool())
        return true;
      if (p->isWindow())
        break;
    }
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
        qobject_cast<QAbstractButton*>(w))
      return true;
    // An editable combo box gives the focus to its line edit.
    QComboBox* combo = qobject_cast<QComboBox*>(w);
    if (!combo && w->parentWidget())
      combo = qobject_cast<QComboBox*>(w->parentWidget());
    return combo && combo->view() && combo->view()->isVisible();
  }

  QWidget* window_;
};

}  // namespace

void EnableEnterAsNextControl(QWidget* window) { qApp->installEventFilter(new TEnterAsTab(window)); }

TCursorGuard::TCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TCursorGuard::~TCursorGuard() { QApplication::restoreOverrideCursor(); }

QPoint PopupPosition(const QRect& anchor, const QSize& popupSize, const QRect& screen) {
  int x = anchor.left();
  int y = anchor.bottom() + 1;
  x = std::max(screen.left(), std::min(x, screen.right() + 1 - popupSize.width()));
  y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - popupSize.height()));
  return {x, y};
}

void PlacePopupUnder(QWidget* popup, QWidget* anchor) { PlacePopupUnder(popup, anchor, anchor->rect()); }

void PlacePopupUnder(QWidget* popup, QWidget* anchor, const QRect& cellInAnchor) {
  QRect global(anchor->mapToGlobal(cellInAnchor.topLeft()), cellInAnchor.size());
  QScreen* screen = anchor->screen() ? anchor->screen() : QApplication::primaryScreen();
  QRect available = screen ? screen->availableGeometry() : QRect(global.topLeft(), popup->size());
  popup->move(PopupPosition(global, popup->frameGeometry().size(), available));
}

TModalResult AskSaveChanges() {
  return MessageBox("Do you want to save changes?", ApplicationTitle(), mtWarning, mbYesNoCancel, mbYes);
}

void AnswerCloseEvent(QCloseEvent* event, bool& closing, const std::function<bool()>& query) {
  bool mayClose = closing;
  closing = false;
  if (!mayClose)
    Guard([&] { mayClose = query(); });
  if (mayClose)
    event->accept();
  else
    event->ignore();
}

bool CloseQuerySaveChanges(const std::function<void()>& store, const std::function<void()>& abandon) {
  switch (AskSaveChanges()) {
    case mrYes:
      return Guard(store);
    case mrNo:
      abandon();
      return true;
    default:
      return false;
  }
}

}  // namespace plat
