// The pages of lines the manufacturing windows share (an order's and a
// receipt's materials and resources): a grid per page, Enter moving to the
// next column and past the last to a new line, Page Down appending, and the
// pop-up "New" (Ctrl+Ins) and "Delete" (Ctrl+Del). GUI thread only.
#pragma once

#include <functional>
#include <initializer_list>
#include <utility>

class QTabWidget;
class QWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

// A page Caption of Pages holding the grid Name on Source with Columns
// (field, title); owned by the page.
plat::TDBGrid* AddLinesPage(QTabWidget* pages, const char* caption, const char* name, plat::TDataSource* source,
                            std::initializer_list<std::pair<const char*, const char*>> columns);

// Grid's keys and pop-up ("popMaterials"/"popResources", its items
// "popMtlNew"... or "popResNew"...) over the lines Lines answers, New and
// Delete running the given handlers guarded. The pop-up opens only while
// MayOpen (when given) answers true.
void WireLinesGrid(QWidget* window, plat::TDBGrid* grid, std::function<kestro::TKESTROTable*()> lines, bool material,
                   std::function<void()> newClick, std::function<void()> deleteClick,
                   std::function<bool()> mayOpen = {});

// The pop-up's New: a line appended on its first column, the grid focused.
void AppendLineInGrid(plat::TDBGrid& grid, kestro::TKESTROTable& lines);
// The pop-up's Delete: the current line deleted without a question.
void DeleteCurrentLine(kestro::TKESTROTable& lines);

}  // namespace qv7
