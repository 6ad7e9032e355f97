/*
 * Imitates frozen columns by hiding the columns next to them instead of scrolling. TopLeftChanged
 * copies the columns' visibility into an array, lets FrozenColumnsTopLeft decide, and applies only
 * the differences.
 */
#include "app/ledger/FrozenColumnsGrid.h"

#include <QPalette>

namespace qv7 {

// Hidden columns form a run from 4 upwards. Scrolling right from the start hides 4, then 5;
// scrolling left shows 5 again, then 4, and only then returns 0.
int FrozenColumnsTopLeft(TFrozenHidden& hidden, int leftCol, std::optional<int> mouseRow, int currentRow) {
  if (mouseRow) {
    if (*mouseRow == currentRow)
      return 1;
    // A click on another row or the titles brings all columns back.
    hidden.fill(false);
    return 0;
  }
  int highest = -1;
  for (int column = 15; column >= 0 && highest < 0; --column)
    if (hidden[static_cast<std::size_t>(column)])
      highest = column;
  switch (leftCol) {
    case 0:
      if (highest < 0)
        return 0;
      hidden[static_cast<std::size_t>(highest)] = false;
      return highest > 4 ? 1 : 0;
    case 1:
      hidden[4] = true;
      return 1;
    case 2:
      // Column 15 is the last, so scrolling further right hides nothing more.
      if (highest >= 0 && highest < 15)
        hidden[static_cast<std::size_t>(highest + 1)] = true;
      return 1;
    default:
      return highest >= 0 ? 1 : 0;
  }
}

TmyDBGrid::TmyDBGrid(QWidget* parent) : plat::TDBGrid(parent) {
  OnTopLeftChanged = [this](plat::TDBGrid&, const plat::TGridTopLeft& where) { TopLeftChanged(where); };
  OnDrawColumnCell = [](plat::TDBGrid& grid, plat::TGridCellCanvas& canvas, const QRect& rect, int dataCol,
                        plat::TColumn& column, unsigned state) {
    if (dataCol >= 1 && dataCol <= 3 && !(state & plat::gdSelected))
      canvas.Brush = grid.palette().color(QPalette::Midlight);
    grid.DefaultDrawColumnCell(canvas, rect, dataCol, column, state);
  };
}

void TmyDBGrid::TopLeftChanged(const plat::TGridTopLeft& where) {
  // The rule addresses columns 0 to 15, so a grid with fewer is left alone.
  if (ColumnCount() < 16)
    return;
  TFrozenHidden hidden{};
  for (int column = 0; column < 16; ++column)
    hidden[static_cast<std::size_t>(column)] = !Column(column).Visible();
  std::optional<int> mouseRow;
  if (where.MouseCell)
    mouseRow = where.MouseCell->Row;
  const int left = FrozenColumnsTopLeft(hidden, where.LeftCol, mouseRow, Row());
  for (int column = 0; column < 16; ++column)
    if (Column(column).Visible() == hidden[static_cast<std::size_t>(column)])
      Column(column).SetVisible(!hidden[static_cast<std::size_t>(column)]);
  if (LeftCol() != left)
    SetLeftCol(left);
}

}  // namespace qv7
