/*
 * Builds the menus, tool buttons and read-only grids of list windows and runs their commands. The
 * free functions wire up a window handed to them, and TMasterList combines several of them for a
 * list over one table that it owns. Menu items are found again by object name, so a menu has to
 * exist before the tool button, filter or caption code that looks for it. TMasterList's
 * constructor only stores and hooks the table; BuildWindow opens it and makes the menus and the
 * grid, and AddCopyFindFilterSort needs those. A dialog reports a stored record through OnStored,
 * which rereads the table and moves to that row.
 */
#include "app/ledger/MasterList.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

#include "app/ledger/PickerSupport.h"
#include "app/ledger/RecordDialog.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

QAction* AddListCommand(QWidget* window, QMenu* menu, const TListCommand& command) {
  QAction* item = menu->addAction(QString::fromLatin1(command.Caption));
  item->setObjectName(QString::fromLatin1(command.Name));
  item->setShortcut(command.Keys);
  // Run is copied into the handler because the command is often a temporary in an initializer
  // list, gone long before the first click. Window is the connection's context, so the handler is
  // dropped when the window is destroyed.
  QObject::connect(item, &QAction::triggered, window, [run = command.Run] { plat::Guard(run); });
  return item;
}

void AddSortMenu(QWidget* window, QMenu* view, const std::vector<TListSort>& sorts,
                 const std::function<void(const char* index)>& sort) {
  QMenu* menu = view->addMenu(QStringLiteral("&Sort by"));
  auto* group = new QActionGroup(window);
  bool first = true;
  for (const TListSort& entry : sorts) {
    // Only the pointer is kept, not the text: an index name must outlive the menu, as a string
    // literal does. The vector itself may go once this returns.
    const char* index = entry.Index;
    QAction* item = AddListCommand(window, menu, {entry.Name, entry.Caption, [sort, index] { sort(index); }});
    item->setCheckable(true);
    // Ticking by code does not emit triggered, so no sort runs here; the caller's list has to
    // start on the first entry's index for the tick to be true.
    item->setChecked(first);
    first = false;
    group->addAction(item);
  }
}

void AddListCommands(QWidget* window, QMenu* menu, std::initializer_list<TListCommand> commands) {
  for (const TListCommand& command : commands)
    AddListCommand(window, menu, command);
}

QAction* AddInquiryMenus(QWidget* window, QBoxLayout* layout, std::function<void()> print,
                         std::function<void()> exportRows, std::initializer_list<TListCommand> view,
                         const char* helpCaption, int helpContext) {
  auto* menus = new QMenuBar(window);
  layout->setMenuBar(menus);
  AddListCommands(window, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print...", std::move(print)},
                   {"mnuExport", "&Export...", std::move(exportRows)},
                   {"mnuExit", "E&xit", [window] { window->close(); }}});
  AddListCommands(window, menus->addMenu(QStringLiteral("&View")), view);
  // The item is found by the name AddListCommand has just given it, so the view commands must
  // include one named mnuFilter.
  QAction* filter = window->findChild<QAction*>(QStringLiteral("mnuFilter"));
  // A click flips the tick of a checkable action before its handler runs. The tick therefore shows
  // the filter state only once the handler has set it, as FilterList does for the action it is
  // given.
  filter->setCheckable(true);
  AddListCommands(window, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", helpCaption, [helpContext] { Desktop().ShowHelp(helpContext); }}});
  auto* toolbar = new QToolBar(window);
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  QAction* filterButton = toolbar->addAction(QStringLiteral("Filter"));
  filterButton->setObjectName(QStringLiteral("btnFilter"));
  // The button triggers the menu item instead of calling the handler, so both ways in flip the
  // same tick and run the same code.
  QObject::connect(filterButton, &QAction::triggered, filter, &QAction::trigger);
  layout->addWidget(toolbar);
  return filter;
}

plat::TDBGrid* AddListGrid(QWidget* window, plat::TDataSource* source, const std::vector<TListColumn>& columns,
                           const std::function<void()>& edit, int* width) {
  auto* grid = new plat::TDBGrid(window);
  grid->setObjectName(QStringLiteral("DBGrid1"));
  grid->SetOptions(plat::dgTitles | plat::dgIndicator | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                   plat::dgAlwaysShowSelection);
  grid->SetReadOnly(true);
  grid->SetDataSource(source);
  int total = 0;
  for (const TListColumn& column : columns) {
    plat::TColumn& added = grid->AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel: a width of 75 at a scale of 1.25
    // gives 93.75, then 94.25, and is stored as 94.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    // Reads the width back from the column, so the total is made of what the grid holds and not of
    // what was asked for.
    total += added.Width();
  }
  if (width)
    *width = total;
  grid->OnDblClick = [edit](plat::TDBGrid&) { plat::Guard(edit); };
  grid->OnKeyPress = [edit](plat::TDBGrid&, char& key) {
    if (key == '\r') {
      // Cleared before the edit runs, so the key counts as used for the grid however the edit
      // ends.
      key = 0;
      plat::Guard(edit);
    }
  };
  return grid;
}

void AddListToolButtons(QWidget* window, QToolBar* tools,
                        std::initializer_list<std::pair<const char*, const char*>> buttons) {
  for (const auto& [caption, item] : buttons) {
    // The button's name comes from its caption: "Copy" becomes btnCopy. The menu item is looked up
    // now and not at the click, so the menus have to be filled first.
    QAction* button = tools->addAction(QString::fromLatin1(caption));
    button->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    QObject::connect(button, &QAction::triggered, window->findChild<QAction*>(QString::fromLatin1(item)),
                     &QAction::trigger);
  }
}

void AddListGridKeys(plat::TDBGrid* grid, std::function<void()> edit, std::function<void(char)> typed) {
  // Takes the place of the key handler that AddListGrid installed, which is why Enter is handled
  // here again. The double click handler stays as it was.
  grid->OnKeyPress = [edit = std::move(edit), typed = std::move(typed)](plat::TDBGrid&, char& key) {
    // Keeps the character, since key may be 0 by the time the guarded part looks at it.
    const char pressed = key;
    // Through a signed char, an accented letter such as code 233 would read as -23 and fail the
    // test; the cast keeps it at 233. Tab (9) and Esc (27) are not cleared and stay with the grid.
    if (pressed == '\r' || static_cast<unsigned char>(pressed) > 27)
      key = 0;
    plat::Guard([&] {
      if (pressed == '\r')
        edit();
      else if (static_cast<unsigned char>(pressed) > 27)
        typed(pressed);
    });
  };
}

// A normal return means the user chose OK, so callers test no result: the abort unwinds through
// them and skips whatever follows, such as the delete itself.
void ConfirmDelete(const std::string& label) {
  if (plat::MessageDlg("Delete '" + label + "'?", plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
}

// Each pass changes the window by the grid's remaining error. If the grid gets only half of a
// change, an error of 100 pixels shrinks to 50, then 25; the limit of four passes ends the loop
// even when the exact height cannot be reached.
void FitListToRows(QWidget* window, plat::TDBGrid* grid, int rows, QWidget* panel) {
  // A layout may share a new height between the grid and other growing
  // boxes: a few passes bring the grid to its height.
  for (int pass = 0; pass < 4 && grid->height() != grid->HeightForRows(rows); ++pass)
    window->resize(window->width(), window->height() - grid->height() + grid->HeightForRows(rows));
  // Only direct children count, so a toolbar inside a nested widget is not picked. A window
  // without one simply gets no double click.
  if (!panel)
    panel = window->findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
  if (panel)
    plat::RestoreSizeOnDoubleClick(window, panel);
}

// The three texts are kept as pointers and must outlive the window. The table is not opened here,
// so the hooks are in place before any row can be deleted.
TMasterList::TMasterList(TfrmQV7& main, const char* caption, std::unique_ptr<kestro::TKESTROTable> table,
                         const char* keyField, const char* component)
    : main_(main), table_(std::move(table)), caption_(caption), keyField_(keyField), component_(component) {
  setWindowTitle(QString::fromLatin1(caption));
  table_->OnDeleteError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // The lambda calls the virtual method when a delete happens, by which time the derived class is
  // complete and its override runs.
  table_->BeforeDelete = [this](plat::TDataSet&) { BeforeDelete(); };
}

TMasterList::~TMasterList() {
  // The grid goes first because it refers to source_, which refers to table_. Left to the QWidget
  // base, it would be deleted only after both members were already gone. Deleting null is harmless
  // if BuildWindow never ran.
  delete grid_;
  table_->Close();
}

void TMasterList::BuildWindow(const std::vector<TListColumn>& columns, const char* helpCaption, int helpContext) {
  // Opened before any widget is made, so a table that cannot be opened raises out of here with no
  // half-built menus or grid.
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());
  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  file_ = menus->addMenu(QStringLiteral("&File"));
  AddListCommands(this, file_,
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }}, {"mnuExit", "E&xit", [this] { close(); }}});
  records_ = menus->addMenu(QStringLiteral("&Records"));
  AddListCommands(this, records_,
                  {{"mnuNew", "&New", [this] { mnuNewClick(); }},
                   {"mnuEdit", "&Edit", [this] { mnuEditClick(); }},
                   {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }}});
  view_ = menus->addMenu(QStringLiteral("&View"));
  AddListCommands(this, view_, {{"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", helpCaption, [helpContext] { Desktop().ShowHelp(helpContext); }}});
  tools_ = new QToolBar(this);
  tools_->setObjectName(QStringLiteral("ToolBar1"));
  for (const TListCommand& command : {TListCommand{"btnNew", "New", [this] { mnuNewClick(); }},
                                      TListCommand{"btnEdit", "Edit", [this] { mnuEditClick(); }},
                                      TListCommand{"btnDelete", "Delete", [this] { mnuDeleteClick(); }}}) {
    QAction* button = tools_->addAction(QString::fromLatin1(command.Caption));
    button->setObjectName(QString::fromLatin1(command.Name));
    // The commands are temporaries of the loop's list, so each button keeps its own copy of Run.
    connect(button, &QAction::triggered, this, [run = command.Run] { plat::Guard(run); });
  }
  layout->addWidget(tools_);

  grid_ = AddListGrid(this, source_.get(), columns, [this] { mnuEditClick(); });
  // Replaces the key handler AddListGrid has just set, adding the typed characters, which go to
  // the virtual GridKey.
  AddListGridKeys(
      grid_, [this] { mnuEditClick(); }, [this](char typed) { GridKey(typed); });
  layout->addWidget(grid_);
  plat::PrepareWindow(this, 1.0);
}

QMenu* TMasterList::AddCopyFindFilterSort(std::function<void()> copy, std::function<void()> find,
                                          std::function<void()> filter) {
  AddListCommands(
      this, records_,
      {{"mnuCopy", "&Copy", std::move(copy)}, {"mnuFind", "&Find...", std::move(find), Qt::CTRL | Qt::Key_F}});
  // Refresh is the anchor for the order of the View menu. New entries are appended and then moved
  // in front of it, so the menu goes from Refresh to Filter, Refresh and ends as Filter, Sort by,
  // Refresh.
  auto* refresh = findChild<QAction*>(QStringLiteral("mnuRefresh"));
  QAction* filtered = AddListCommand(this, view_, {"mnuFilter", "&Filter...", std::move(filter)});
  filtered->setCheckable(true);
  view_->insertAction(refresh, filtered);
  QMenu* sort = view_->addMenu(QStringLiteral("&Sort by"));
  view_->insertMenu(refresh, sort);
  return sort;
}

plat::TDataSet* TMasterList::DataSetNamed(const std::string& name) {
  // Null for any other name, which ShowListOn takes as nothing to position.
  return name == component_ ? table_.get() : nullptr;
}

void TMasterList::FormShow() {
  grid_->setFocus();
  table_->First();
  // Null in a list that never called AddCopyFindFilterSort; such a list keeps the plain caption.
  auto* filter = findChild<QAction*>(QStringLiteral("mnuFilter"));
  const QString caption = QString::fromLatin1(caption_);
  setWindowTitle(filter && filter->isChecked() ? caption + QStringLiteral(" (Filtered)") : caption);
}

void TMasterList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // sized_ lets the fit to twelve rows happen on the first show only, so a size the user chose
  // later survives hiding and showing.
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

TRecordDialog* TMasterList::Opened(TRecordDialog* dialog) {
  // The dialog is shown without waiting, so the list cannot be positioned after the call; this
  // callback does it when a record is stored. The refresh comes first because a new row may not
  // yet be among those the table has read.
  dialog->OnStored = [this](std::int32_t id) {
    table_->Refresh();
    table_->Locate(keyField_, plat::Variant(id), 0);
  };
  dialog->show();
  return dialog;
}

TRecordDialog* TMasterList::mnuNewClick() {
  TRecordDialog* dialog = NewDialog();
  dialog->NewRecord();
  return Opened(dialog);
}

TRecordDialog* TMasterList::mnuEditClick() {
  // An empty table has no current row to take an identifier from, so Edit turns into New.
  if (table_->IsEmpty())
    return mnuNewClick();
  TRecordDialog* dialog = NewDialog();
  dialog->EditRecord(table_->FieldByName(keyField_)->AsVariant());
  return Opened(dialog);
}

void TMasterList::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  // Runs the BeforeDelete hook first. If that raises, as ConfirmDelete does on Cancel, the row
  // stays and the flush is skipped.
  table_->Delete();
  table_->FlushBuffers();
}

void TMasterList::mnuRefreshClick() { table_->Refresh(); }

}  // namespace qv7

namespace qv7 {

void ShowListOn(TfrmQV7& main, const char* right, const char* caption, const char* window, const char* table,
                const char* keyField, const plat::Variant& key) {
  QWidget* list = nullptr;
  {
    // The block ends the hourglass once the window is shown, and on the early returns too.
    plat::TCursorGuard hourglass;
    if (!main.CheckAccess(right, caption))
      return;
    list = FindOrCreateModuleWindow(window);
    if (!list)
      return;
    ShowModuleWindow(list);
  }
  auto* module = dynamic_cast<TModuleWindow*>(list);
  plat::TDataSet* rows = module ? module->DataSetNamed(table) : nullptr;
  // Must follow the show, because showing a TMasterList moves it to the first row and would undo
  // an earlier Locate. A null key, or one that no row holds, ends on the first row.
  if (rows && (key.IsNull() || !rows->Locate(keyField, key, 0)))
    rows->First();
}

std::unique_ptr<plat::TDataSource> OpenListTable(TfrmQV7& main, kestro::TKESTROTable& table) {
  // Set before the table opens. The handler holds Main by reference and the returned source holds
  // the table's address, so both must outlive their users.
  table.OnEditError = [&main](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main.EditError(ds, e, action);
  };
  table.Open();
  return std::make_unique<plat::TDataSource>(&table);
}

QMenuBar* AddListMenuBar(QWidget* window, QVBoxLayout*& layout) {
  layout = new QVBoxLayout(window);
  auto* menus = new QMenuBar(window);
  layout->setMenuBar(menus);
  return menus;
}

void ShowListWindow(QWidget* window, plat::TDBGrid* grid, int rows, bool& sized,
                    const std::function<void()>& formShow) {
  if (!sized) {
    // Set before the fit, so a fit that raises is not repeated on the next show.
    sized = true;
    FitListToRows(window, grid, rows);
  }
  plat::Guard(formShow);
}

void PrepareWhenIdle(QWidget* window, std::function<void()> prepare) {
  // A zero delay runs this after the events already waiting. With window as context it is dropped
  // if the window is destroyed first. Exceptions must not escape into Qt's event loop, hence the
  // catch of everything.
  QTimer::singleShot(0, window, [prepare = std::move(prepare)] {
    try {
      prepare();
    } catch (...) {
      // Not shown: the command that needs it tries again and says why.
    }
  });
}

void SortList(kestro::TKESTROTable& list, const char* indexName, QAction* checked) {
  // The index comes first: if it cannot be set, this function leaves the tick and the current row
  // alone.
  list.SetIndexName(indexName);
  if (checked)
    checked->setChecked(true);
  list.First();
}

void RunListDialog(QDialog* dialog, QWidget* window) {
  CentreOn(dialog, window);
  // Blocks until the dialog closes and does not delete it, so the same dialog can be found and run
  // again.
  dialog->exec();
}

void FilterList(kestro::TKESTROTable& list, const std::string& text, QAction* checked) {
  if (text.empty()) {
    list.SetFiltered(false);
  } else {
    // The text is set before the filter is switched on, so the list is never switched on with the
    // previous text.
    list.SetFilter(text);
    list.SetFiltered(true);
  }
  if (checked)
    checked->setChecked(!text.empty());
}

void RunListFilter(QWidget* window, const char* name) {
  // The cast also gives null for a window that is not a dialog, and nothing is run then.
  if (auto* filter = dynamic_cast<QDialog*>(FindOrCreateModuleWindow(name)))
    RunListDialog(filter, window);
}

std::function<void(std::int32_t)> PositionOnStored(plat::TDataSet& list, const char* keyField) {
  // Holds the list by reference and the field name as a pointer, so both must live as long as the
  // entry window may call this.
  return [&list, keyField](std::int32_t key) {
    try {
      list.Refresh();
      list.Locate(keyField, plat::Variant(key), {});
    } catch (const plat::Exception&) {
      // Only the list's position is lost.
    }
  };
}

void GroupSortItems(QWidget* window, std::initializer_list<QAction*> items) {
  auto* group = new QActionGroup(window);
  for (QAction* item : items) {
    item->setCheckable(true);
    group->addAction(item);
  }
  // An empty list has no first item to dereference. The tick is set by code, so no sort runs.
  if (items.size() > 0)
    (*items.begin())->setChecked(true);
}

QMenu* AddListPopup(QWidget* window, QWidget* grid, std::initializer_list<std::pair<const char*, QAction*>> items) {
  auto* popup = new QMenu(window);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  for (const auto& [caption, item] : items) {
    QAction* again = popup->addAction(QString::fromLatin1(caption));
    QObject::connect(again, &QAction::triggered, item, &QAction::trigger);
  }
  // Qt emits customContextMenuRequested only under this policy. The point it passes is converted
  // because exec expects screen coordinates.
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(grid, &QWidget::customContextMenuRequested, window,
                   [grid, popup](const QPoint& at) { popup->exec(grid->mapToGlobal(at)); });
  return popup;
}

}  // namespace qv7
