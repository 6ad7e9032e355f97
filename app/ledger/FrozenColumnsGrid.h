// The grid of the GL totals and budget lists (TmyDBGrid): a zero-width
// column 0, then account, name and year, which stay in view, then the
// opening balance and the twelve periods, which scrolling right hides one
// by one and scrolling left brings back in reverse order. The account
// columns are shaded unless selected. GUI thread only.
#pragma once

#include <array>
#include <optional>

#include "platform/ui/DBGrid.h"

namespace qv7 {

// Which of the grid's columns 0 to 15 are hidden.
using TFrozenHidden = std::array<bool, 16>;

// The rule of a change of the grid's first row or column: LeftCol the new
// first column, MouseRow the row under the mouse (-1 the titles; nullopt
// when the mouse is over no row, as with the keyboard), CurrentRow the
// grid's current row. Hides or shows columns in Hidden and returns the
// first column to show.
int FrozenColumnsTopLeft(TFrozenHidden& hidden, int leftCol, std::optional<int> mouseRow, int currentRow);

class TmyDBGrid : public plat::TDBGrid {
public:
  explicit TmyDBGrid(QWidget* parent = nullptr);
  // Applies the rule to the grid's columns (also called by the grid).
  void TopLeftChanged(const plat::TGridTopLeft& where);
};

}  // namespace qv7
