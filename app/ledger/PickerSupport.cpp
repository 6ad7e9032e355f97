/*
 * Searches a list while the user types in a find box, builds the grid of a pick dialog and places
 * dialogs on the screen. TIncrementalFind filters the box's key presses and lets a character
 * through only if the search finds a row for the resulting text. FeedFirstKey sends its key as an
 * event to the same box, so the filter must be installed before it for that character to be
 * searched too.
 */
#include "app/ledger/PickerSupport.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

#include "app/shell/main/QV7Form.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

std::function<void()> PickerBeep = [] { QApplication::beep(); };

TIncrementalFind::TIncrementalFind(QLineEdit* box, QWidget* grid, std::function<bool(const std::string& text)> search)
    : QObject(box), box_(box), grid_(grid), search_(std::move(search)) {
  box->installEventFilter(this);
}

bool TIncrementalFind::eventFilter(QObject* watched, QEvent* event) {
  if (watched != box_ || event->type() != QEvent::KeyPress)
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
    // Focus moves first, then the arrow goes to whatever now has it, which may be a child of the
    // grid. The grid itself is the fallback when no widget has focus.
    grid_->setFocus();
    QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers());
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : grid_, &copy);
    return true;
  }
  const QString text = key->text();
  // Backspace, control codes and keys without text reach the box unsearched, so shortening the
  // text never beeps.
  if (text.size() != 1 || text[0].unicode() < 32 || key->key() == Qt::Key_Backspace)
    return false;
  std::string typed;
  if (!plat::TryFromQString(box_->text() + text, typed))
    return true;
  bool found = false;
  // With "ab" in the box, typing c searches "abc". found stays false if the search raises, so the
  // character is then refused as well.
  plat::Guard([&] { found = search_(typed); });
  if (!found) {
    PickerBeep();
    return true;  // the character is dropped
  }
  // Lets the box insert the character itself.
  return false;
}

void FeedFirstKey(QLineEdit* box, char key) {
  if (static_cast<unsigned char>(key) <= 27)
    return;
  const QString text = plat::ToQString(std::string(1, key));
  // Qt's codes for letter keys are those of the capitals: b is sent as key 66 with the text "b".
  const QChar upper = text[0].toUpper();
  QKeyEvent press(QEvent::KeyPress, upper.unicode(), Qt::NoModifier, text);
  QApplication::sendEvent(box, &press);
}

int Scaled(int width) { return static_cast<int>(width * ScreenScale + 0.5); }

plat::TDBGrid* AddPickGrid(QDialog* dialog, QBoxLayout* layout, plat::TDataSource* source,
                           std::initializer_list<TPickColumn> columns) {
  auto* grid = new plat::TDBGrid(dialog);
  grid->setObjectName(QStringLiteral("DBGrid1"));
  grid->SetOptions(plat::dgColLines | plat::dgRowLines | plat::dgRowSelect | plat::dgAlwaysShowSelection);
  grid->SetReadOnly(true);
  grid->SetDataSource(source);
  for (const TPickColumn& column : columns)
    grid->AddColumn(column.Field).SetWidth(Scaled(column.Width));
  grid->SizeToRows(10);
  layout->addWidget(grid);
  auto* ok = new QPushButton(QStringLiteral("&OK"), dialog);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  ok->hide();
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->hide();
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  grid->OnCellClick = [dialog](plat::TDBGrid&, plat::TColumn&) { dialog->accept(); };
  return grid;
}

void CentreOn(QWidget* dialog, const QWidget* owner) {
  dialog->adjustSize();
  QRect frame(QPoint(), dialog->size());
  frame.moveCenter(owner->frameGeometry().center());
  if (const QScreen* screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    frame.moveRight(std::min(frame.right(), area.right()));
    frame.moveBottom(std::min(frame.bottom(), area.bottom()));
    // Left and top are corrected last, so they win when the dialog is larger than the screen: 1200
    // pixels on an area from 0 to 1023 first gives a left edge of -176, then 0.
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
  }
  dialog->move(frame.topLeft());
}

void PlaceUnderCurrentCell(QWidget* dialog, const plat::TDBGrid& grid) {
  grid.PlacePopupUnderCell(dialog, grid.SelectedIndex(), grid.Row());
}

}  // namespace qv7
