// What the pick dialogs share: find boxes that search as each character is
// typed (a character that matches nothing is refused with a beep), Up and
// Down passed on to the grid, the first key of the caller's grid fed to the
// box as one key stroke, and the placement under a grid cell. Used by the
// account pickers here and by the vendor and item pickers of later modules.
// GUI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <initializer_list>
#include <string>

class QBoxLayout;
class QDialog;
class QLineEdit;
class QWidget;

namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

// The beep of a refused character; tests put a counter in its place.
extern std::function<void()> PickerBeep;

class TIncrementalFind : public QObject {
public:
  // Search is asked whether a row begins with the text; it moves there when
  // one does. Owned by Box.
  TIncrementalFind(QLineEdit* box, QWidget* grid, std::function<bool(const std::string& text)> search);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QLineEdit* box_;
  QWidget* grid_;
  std::function<bool(const std::string&)> search_;
};

// Feeds Key (a character above 27) to Box as a typed key stroke.
void FeedFirstKey(QLineEdit* box, char key);

// The pick grid of Dialog: read-only, no titles, whole rows selected, one
// column per field of Columns (name and width before the screen scale),
// ten rows high, added to Layout; a click on a row chooses it (OK). Also
// the hidden "&OK" (default) and "&Cancel" buttons: Enter chooses, Esc
// cancels.
struct TPickColumn {
  const char* Field;
  int Width;
};
plat::TDBGrid* AddPickGrid(QDialog* dialog, QBoxLayout* layout, plat::TDataSource* source,
                           std::initializer_list<TPickColumn> columns);
// A width before the screen scale, scaled and rounded.
int Scaled(int width);

// Centres Dialog over Owner, kept inside Owner's screen.
void CentreOn(QWidget* dialog, const QWidget* owner);

// Places a pick dialog just below the grid's current cell, kept on the screen.
void PlaceUnderCurrentCell(QWidget* dialog, const plat::TDBGrid& grid);

}  // namespace qv7
