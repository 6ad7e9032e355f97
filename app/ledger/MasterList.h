// What the master-file list windows share (currencies, vendor types,
// vendors): one table in a read-only grid of whole rows, the menus "&File"
// ("&Print...", "E&xit"), "&Records" ("&New", "&Edit", "&Delete"), "&View"
// ("&Refresh") and "&Help", the tool buttons New, Edit and Delete, Enter
// and double click running Edit, twelve grid rows on the first show and the
// first row on every show, and the dialogs of New and Edit positioning the
// list on what they stored. One per open company, hidden when closed. GUI
// thread only.
#pragma once

#include <QKeySequence>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/main/ModuleCommands.h"
#include "platform/ui/FormSupport.h"

class QAction;
class QBoxLayout;
class QDialog;
class QMenu;
class QMenuBar;
class QToolBar;
class QVBoxLayout;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TRecordDialog;

// Items of a menu: each named and captioned, its handler guarded.
struct TListCommand {
  const char* Name;     // "mnuNew"
  const char* Caption;  // "&New"
  std::function<void()> Run;
  QKeySequence Keys = {};
};
void AddListCommands(QWidget* window, QMenu* menu, std::initializer_list<TListCommand> commands);
// One item of a menu, as above; the item made.
QAction* AddListCommand(QWidget* window, QMenu* menu, const TListCommand& command);
// A "&Sort by" submenu of View: one checkable item a sort (its name,
// caption and index), the first ticked, one ticked at a time; an item runs
// Sort with its index.
struct TListSort {
  const char* Name;     // "mnuSortDate"
  const char* Caption;  // "&Date"
  const char* Index;    // "ShippedDateOrderNoDESC"
};
void AddSortMenu(QWidget* window, QMenu* view, const std::vector<TListSort>& sorts,
                 const std::function<void(const char* index)>& sort);

// The inquiry windows' frame (GL history, sales history): the menus
// "&File" ("&Print...", "&Export...", "E&xit" closing Window), "&View" with
// View's items, "&Help" with HelpCaption opening HelpContext, and the
// toolbar "ToolBar1" whose "Filter" button runs "mnuFilter" (one of View's
// items, made checkable: the window's filtered state). Returns mnuFilter.
QAction* AddInquiryMenus(QWidget* window, QBoxLayout* layout, std::function<void()> print,
                         std::function<void()> exportRows, std::initializer_list<TListCommand> view,
                         const char* helpCaption, int helpContext);

struct TListColumn {
  const char* Field;
  const char* Title;
  int Width;  // before the screen scale
};
// The read-only grid "DBGrid1" of whole rows of a list window on Source
// with Columns (the widths scaled), Enter and double click running Edit.
// Owned by Window. Width gets the columns' total.
plat::TDBGrid* AddListGrid(QWidget* window, plat::TDataSource* source, const std::vector<TListColumn>& columns,
                           const std::function<void()>& edit, int* width = nullptr);

// Tool buttons "btn" + caption on Tools, each triggering Window's menu
// item of that name ("mnuCopy").
void AddListToolButtons(QWidget* window, QToolBar* tools,
                        std::initializer_list<std::pair<const char*, const char*>> buttons);

// Enter in Grid runs Edit and a character above code 27 runs Typed with it
// (a list's find), each guarded.
void AddListGridKeys(plat::TDBGrid* grid, std::function<void()> edit, std::function<void(char)> typed);

// A window's first show: its height fitted to Rows rows of Grid, the size
// a double click on Panel (by default its toolbar) restores.
void FitListToRows(QWidget* window, plat::TDBGrid* grid, int rows, QWidget* panel = nullptr);

class TMasterList : public QWidget, public TModuleWindow {
public:
  ~TMasterList() override;

  // TModuleWindow: the first row, the caption by the "&Filter..." item.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // New and Edit (Edit of an empty list runs New): the dialog, shown.
  TRecordDialog* mnuNewClick();
  TRecordDialog* mnuEditClick();
  // With a current row: the delete (its checks run before it) and a flush.
  virtual void mnuDeleteClick();
  virtual void mnuRefreshClick();
  virtual void mnuPrintClick() = 0;

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }

protected:
  // Table is closed; KeyField its identifier; Component its name for the
  // module commands ("tblCurrency").
  TMasterList(TfrmQV7& main, const char* caption, std::unique_ptr<kestro::TKESTROTable> table, const char* keyField,
              const char* component);
  // Opens the table and builds the window; HelpCaption is the help item.
  void BuildWindow(const std::vector<TListColumn>& columns, const char* helpCaption, int helpContext);
  // A new dialog on nothing / on the row of Key.
  virtual TRecordDialog* NewDialog() = 0;
  // The confirmation and the checks before a row goes; raise to keep it.
  virtual void BeforeDelete() = 0;
  // A key typed in the grid other than Enter (the type-ahead of a list).
  virtual void GridKey(char) {}
  // Records' "&Copy" and "&Find..." (Ctrl+F), and View's checkable
  // "&Filter..." and "&Sort by" before "&Refresh"; the sort menu, to fill.
  QMenu* AddCopyFindFilterSort(std::function<void()> copy, std::function<void()> find, std::function<void()> filter);
  void showEvent(QShowEvent* event) override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  const char* caption_;
  const char* keyField_;
  const char* component_;
  plat::TDBGrid* grid_ = nullptr;
  QMenu *file_ = nullptr, *records_ = nullptr, *view_ = nullptr;
  QToolBar* tools_ = nullptr;
  bool sized_ = false;

private:
  TRecordDialog* Opened(TRecordDialog* dialog);
};

// The confirmation of a delete: "Delete '" + Label + "'?" (OK and Cancel);
// anything but OK raises the silent abort.
void ConfirmDelete(const std::string& label);

// What the document lists (vouchers, receipts, cheques, invoices, orders,
// GL history) share with the lists above.

// A list's table opened, its edit errors going to Main's handler; the
// data source of its grid.
std::unique_ptr<plat::TDataSource> OpenListTable(TfrmQV7& main, kestro::TKESTROTable& table);
// The menu bar of a list window on its new vertical layout (returned in
// Layout).
QMenuBar* AddListMenuBar(QWidget* window, QVBoxLayout*& layout);

// A list's show, after its base's: on the first, Window fitted to Rows rows
// of Grid (Sized then set); then FormShow, guarded.
void ShowListWindow(QWidget* window, plat::TDBGrid* grid, int rows, bool& sized, const std::function<void()>& formShow);
// Runs Prepare once the event loop is idle after a show of Window: what the
// list's first command would otherwise wait for (a query prepared, tables
// opened) is done while the user looks at the list. A failure here is left
// for that command, which meets it again and reports it.
void PrepareWhenIdle(QWidget* window, std::function<void()> prepare);
// A list on the index IndexName and back on its first row; Checked, when
// given, ticked.
void SortList(kestro::TKESTROTable& list, const char* indexName, QAction* checked = nullptr);
// A list filtered on Text, or shown whole when Text is empty; Checked, when
// given, ticked while a filter applies.
void FilterList(kestro::TKESTROTable& list, const std::string& text, QAction* checked = nullptr);
// A dialog of a list (its filter or find) centred on Window and run.
void RunListDialog(QDialog* dialog, QWidget* window);
// The filter dialog of a list, the module window Name (made on first use),
// run on Window; nothing when no such window is registered.
void RunListFilter(QWidget* window, const char* name);
// The find dialog of a list, the one Window holds or else the one Make
// makes (owned by Window), run on Window.
template <class TFind, class TMake>
void RunListFind(QWidget* window, TMake make) {
  TFind* find = window->findChild<TFind*>();
  RunListDialog(find ? find : make(), window);
}
// The entry window a list opens: made under the hourglass, Prepare run on
// it (a failure deletes it and propagates), then shown. Owned by itself
// (it frees itself when it closes).
template <class TWindow, class TPrepare>
TWindow* OpenListEntry(TfrmQV7& main, TPrepare prepare) {
  plat::TCursorGuard hourglass;
  auto* window = new TWindow(main);
  try {
    prepare(*window);
  } catch (...) {
    delete window;
    throw;
  }
  window->show();
  return window;
}

// The sort items of a list's "&Sort by" menu made checkable, one of them
// ticked at a time, the first ticked.
void GroupSortItems(QWidget* window, std::initializer_list<QAction*> items);
// The grid's pop-up "PopupMenu1" of a list: an entry per (caption, item),
// each triggering that item of the list's menus; a right click on Grid
// opens it. Owned by Window.
QMenu* AddListPopup(QWidget* window, QWidget* grid, std::initializer_list<std::pair<const char*, QAction*>> items);

// An entry window's OnStored for its list: List read again and on the row
// whose KeyField holds the stored key; a failure there only loses the
// position.
std::function<void(std::int32_t)> PositionOnStored(plat::TDataSet& list, const char* keyField);

}  // namespace qv7

namespace plat {
class Variant;
}

namespace qv7 {

// Opens a list window from another window's button: the right check (Caption
// names the area; empty: the right itself), the window found or made and
// shown, then its Table component on the row whose KeyField holds Key, or
// the first row. Nothing after a refused right or an unregistered window.
void ShowListOn(TfrmQV7& main, const char* right, const char* caption, const char* window, const char* table,
                const char* keyField, const plat::Variant& key);

}  // namespace qv7
