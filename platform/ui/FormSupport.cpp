// Window helpers. Enter-as-Tab is an application event filter that acts only
// on key presses aimed at the focus widget of its own window.
#include "platform/ui/FormSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

namespace plat {

// Gives windows their shared behaviour through free functions that can be used independently of
// each other. Enter-as-Tab and the size restorer work as event filters, owned by the window and
// the panel they serve, so they go away with them. Closing a dialog runs through AnswerCloseEvent,
// whose query can be CloseQuerySaveChanges; popup placement ends in PopupPosition, which does
// plain arithmetic on rectangles.
QWidget* FindWindow(const std::string& componentName) {
  QString name = QString::fromLatin1(componentName.c_str());
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
      return w;
  return nullptr;
}

// 96 pixels per inch is scale 1, so 120 gives 1.25 and 144 gives 1.5.
double ScreenScaleOf(const QWidget* window) { return window->logicalDpiX() / 96.0; }

bool PrepareWindow(QWidget* window, double screenScale) {
  window->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  // The mark lives on the window itself, so a second call leaves the size alone. At scale 1 no
  // mark is set, and a later call with another scale still resizes.
  if (screenScale == 1.0 || window->property("screenScaled").toBool())
    return false;
  window->setProperty("screenScaled", true);
  // Rounded to the nearest pixel: a width of 401 at 1.25 is 501.25 and becomes 501.
  window->resize(static_cast<int>(std::lround(window->width() * screenScale)),
                 static_cast<int>(std::lround(window->height() * screenScale)));
  return true;
}

namespace {

// Sits on the application object and so sees the events of other windows too, hence the cheap type
// test first and the window test later. The window is its parent, and Qt drops an event filter
// when it is destroyed.
class TEnterAsTab : public QObject {
public:
  explicit TEnterAsTab(QWidget* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift is not in the list, so Shift+Enter also moves forward.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget != QApplication::focusWidget() || widget->window() != window_ || StaysInside(widget))
      return false;
    // The Tab passes through this filter as well and is let through, because its key is not Enter.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(widget, &tab);
    // Swallows the Enter; otherwise it could go on to the dialog and press its default button.
    return true;
  }

private:
  static bool StaysInside(QWidget* w) {
    // The property counts from any ancestor up to and including the window, so an editor inside a
    // marked grid keeps its Enter. The class tests below look at the focus widget alone.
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

// Qt keeps override cursors on a stack, so when an inner guard ends, the outer one's hourglass
// remains.
TCursorGuard::TCursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TCursorGuard::~TCursorGuard() { QApplication::restoreOverrideCursor(); }

QPoint PopupPosition(const QRect& anchor, const QSize& popupSize, const QRect& screen) {
  int x = anchor.left();
  // QRect::bottom() is the last row inside the rectangle, so the next row is the first one free.
  int y = anchor.bottom() + 1;
  // The lower bound is applied last, so a popup larger than the screen keeps its top left corner
  // visible. On a 1024 by 768 screen at 0,0, a popup 150 high under an anchor ending at row 719
  // wants y 720 and gets 768 - 150 = 618.
  x = std::max(screen.left(), std::min(x, screen.right() + 1 - popupSize.width()));
  y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - popupSize.height()));
  return {x, y};
}

void PlacePopupUnder(QWidget* popup, QWidget* anchor) { PlacePopupUnder(popup, anchor, anchor->rect()); }

// The popup must be a window of its own, because the position is global. With no screen at all,
// the fallback rectangle puts it on the cell's top left corner.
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
  // The flag is used up here, before the query runs, so it covers a single close event. If the
  // query throws, mayClose stays false and the window stays open.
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
      // Not guarded here: an error in it passes to the caller, and AnswerCloseEvent catches it
      // when this function is its query.
      abandon();
      return true;
    default:
      return false;
  }
}

namespace {

// Restores the kept size on a double click on its panel; until a size is
// kept, it keeps the window's size at its first show, when its layout has
// sized it.
class TSizeRestorer final : public QObject {
public:
  TSizeRestorer(QWidget* window, QWidget* panel) : QObject(panel), window_(window), panel_(panel) {
    panel->installEventFilter(this);
    window->installEventFilter(this);
  }
  // Invalid until a size is kept; both tests in eventFilter depend on that.
  QSize Size;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == panel_ && event->type() == QEvent::MouseButtonDblClick && Size.isValid())
      window_->resize(Size);
    else if (watched == window_ && event->type() == QEvent::Show && !Size.isValid())
      Size = window_->size();
    return QObject::eventFilter(watched, event);
  }

private:
  QWidget* window_;
  QWidget* panel_;
};

void SetWordWrap(QPlainTextEdit* memo, bool wrap) {
  memo->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

}  // namespace

void RestoreSizeOnDoubleClick(QWidget* window, QWidget* panel) {
  // The restorer has no meta-object of its own, so findChild cannot tell it.
  TSizeRestorer* restorer = nullptr;
  // Reusing the panel's restorer keeps a repeated call from installing a second pair of filters.
  for (QObject* child : panel->children())
    if (auto* found = dynamic_cast<TSizeRestorer*>(child))
      restorer = found;
  if (!restorer)
    restorer = new TSizeRestorer(window, panel);
  // A hidden window keeps what was stored before, or waits for its first show.
  if (window->isVisible())
    restorer->Size = window->size();
}

QAction* AddWordWrapPopup(QPlainTextEdit* memo) {
  auto* item = new QAction(QStringLiteral("Word Wrap"), memo);
  item->setObjectName(QStringLiteral("popWordWrap"));
  item->setCheckable(true);
  item->setChecked(true);
  // Called by hand because the toggled signal is not connected yet when the item is ticked.
  SetWordWrap(memo, true);
  QObject::connect(item, &QAction::toggled, memo, [memo](bool wrap) { SetWordWrap(memo, wrap); });
  memo->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(memo, &QWidget::customContextMenuRequested, memo, [memo, item](const QPoint& at) {
    // The menu does not own the item, which belongs to the memo and outlives each popup.
    QMenu menu;
    menu.addAction(item);
    menu.exec(memo->mapToGlobal(at));
  });
  return item;
}

void CentreOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QApplication::primaryScreen();
  if (!screen)
    return;
  // The frame includes the title bar and borders, and move() places the frame's corner, so the
  // whole window is centred.
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace plat
