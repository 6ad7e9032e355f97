/*
 * Builds a page with a data grid on it and gives that grid its keys and pop-up menu. The grid
 * works on whichever table the lines callback returns at the moment of a key press, so the
 * callback can open or position the table first.
 */
#include "app/manufacturing/MfgLineGrids.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>
#include <tuple>

#include "app/ledger/PostingLines.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Messages.h"

namespace qv7 {

plat::TDBGrid* AddLinesPage(QTabWidget* pages, const char* caption, const char* name, plat::TDataSource* source,
                            std::initializer_list<std::pair<const char*, const char*>> columns) {
  auto* page = new QWidget(pages);
  auto* layout = new QVBoxLayout(page);
  auto* lines = new plat::TDBGrid(page);
  lines->setObjectName(QString::fromLatin1(name));
  lines->SetDataSource(source);
  for (auto [field, title] : columns)
    lines->AddColumn(field).SetTitle(title);
  layout->addWidget(lines);
  pages->addTab(page, QString::fromLatin1(caption));
  return lines;
}

void WireLinesGrid(QWidget* window, plat::TDBGrid* grid, std::function<kestro::TKESTROTable*()> lines, bool material,
                   std::function<void()> newClick, std::function<void()> deleteClick, std::function<bool()> mayOpen) {
  // The handler already on the grid is kept and gets the keys not used here, Ctrl+Enter among
  // them.
  auto before = grid->OnKeyDown;
  grid->OnKeyDown = [before, lines](plat::TDBGrid& at, int& key, Qt::KeyboardModifiers modifiers) {
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ControlModifier)) {
      key = 0;
      const int column = at.SelectedIndex();
      // With 4 columns, Enter in column 1 goes to column 2, and in column 3, the last, it passes
      // -1 for a new line.
      plat::Guard([&] { LinesGridEnter(at, *lines(), column < at.ColumnCount() - 1 ? column + 1 : -1); });
    } else if (key == Qt::Key_PageDown) {
      key = 0;
      plat::Guard([&] { lines()->Append(); });
    } else if (before) {
      before(at, key, modifiers);
    }
  };
  auto* popup = new QMenu(grid);
  popup->setObjectName(QString::fromLatin1(material ? "popMaterials" : "popResources"));
  const QString prefix = QString::fromLatin1(material ? "popMtl" : "popRes");
  for (auto [caption, keys, run] :
       {std::tuple<const char*, QKeySequence, std::function<void()>>{"New", QKeySequence(Qt::CTRL | Qt::Key_Insert),
                                                                     newClick},
        {"Delete", QKeySequence(Qt::CTRL | Qt::Key_Delete), deleteClick}}) {
    QAction* item = popup->addAction(QString::fromLatin1(caption));
    item->setObjectName(prefix + QString::fromLatin1(caption));
    item->setShortcut(keys);
    // The shortcuts work only while the focus is inside this grid. Two grids in one window can
    // therefore both use Ctrl+Ins without clashing, but the action has to be added to the grid
    // itself.
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid->addAction(item);
    QObject::connect(item, &QAction::triggered, window, [run, mayOpen] {
      // Asked here as well as before the pop-up opens, because a shortcut runs the action without
      // the menu.
      if (!mayOpen || mayOpen())
        plat::Guard(run);
    });
  }
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(grid, &QWidget::customContextMenuRequested, window, [grid, popup, mayOpen](const QPoint& at) {
    if (!mayOpen || mayOpen())
      popup->exec(grid->mapToGlobal(at));
  });
}

void AppendLineInGrid(plat::TDBGrid& grid, kestro::TKESTROTable& lines) {
  grid.setFocus();
  lines.Append();
  grid.SetSelectedIndex(0);
}

void DeleteCurrentLine(kestro::TKESTROTable& lines) {
  // An empty page has no current line, so the call does nothing.
  if (!lines.IsEmpty())
    lines.Delete();
}

}  // namespace qv7
