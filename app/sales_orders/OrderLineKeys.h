// What the order windows (sales orders, purchase orders) share. The keys
// of their line grids: a printable key in an item column opens the item
// search with it; y, n and space set, clear and toggle Completed; Delete in
// an item column clears the line's item; Ctrl+Insert and Page Down append a
// line; Ctrl+Delete deletes a stored line. Also the set-up of the line
// grid, of the line table, of the header's party row and of its code
// boxes. GUI thread only.
#pragma once

#include <Qt>
#include <functional>
#include <initializer_list>

class QComboBox;
class QGridLayout;
class QLineEdit;
class QWidget;

namespace plat {
class TDataSet;
class TDataSource;
class TDBGrid;
}  // namespace plat

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

// A key typed in the grid: in an item column (ItemColumn) a printable one
// goes to Pick; in the Completed column y, n and space change Completed
// (the line put into edit; nothing on an empty grid). Key becomes 0 when
// taken.
void OrderLineKeyPress(plat::TDataSet& lines, char& key, bool itemColumn, bool completedColumn,
                       const std::function<void(char key)>& pick);

// A key pressed in the grid: Delete in an item column clears ItemField,
// Ctrl+Insert and Page Down append a line and run ToQuantity, Ctrl+Delete
// deletes the current line when it is stored (DocumentField set). True,
// Key 0, when taken.
bool OrderLineEditKey(plat::TDataSet& lines, int& key, bool control, bool itemColumn, const char* itemField,
                      const char* documentField, const std::function<void()>& toQuantity);

// Tab and Shift+Tab in the line grid; the quantity is the first column.
// With LineKeys (the window not maximised, no shipments or receipts
// counted) Tab from PriceColumn goes to the next line's quantity (a line
// appended after the last) and Shift+Tab from the quantity to the previous
// line's price (a new line is cancelled instead). Shift+Tab from the first
// line's quantity leaves the grid for Before. Key 0 when taken.
void OrderLineTabKey(plat::TDBGrid& grid, plat::TDataSet& lines, int& key, bool lineKeys, int priceColumn,
                     QWidget* before);

// A column of an order window's line grid: the field, its title and its
// width at 96 pixels per inch.
struct TOrderLineColumn {
  const char* Field;
  const char* Title;
  int Width;
};

// Puts the line grid's columns (in order, widths scaled to the screen) on
// Grid: the columns ItemColumn and DescriptionColumn get a search button,
// the ReadOnly ones are not edited. The search button, a double click or a
// click in those two columns runs Pick; a click in CompletedColumn runs
// KeyPress with a space; the grid's keys go to KeyPress and KeyDown.
void SetUpOrderLineGrid(plat::TDBGrid& grid, std::initializer_list<TOrderLineColumn> columns, int itemColumn,
                        int descriptionColumn, std::initializer_list<int> readOnly, int completedColumn,
                        const std::function<void()>& pick, const std::function<void(char& key)>& keyPress,
                        const std::function<void(int& key, Qt::KeyboardModifiers)>& keyDown);

// Puts on an order's line table (Lines, its own fields added) what the
// order windows share: the calculated QtyOnBackorder shown only above
// zero, PriceField's formats, ItemField's label, DoneField read-only,
// Completed shown as Yes, CalcFields, the order by OrderID;Seq under
// HeaderSource, and the header's edit errors.
void SetUpOrderLines(kestro::TKESTROTable& lines, plat::TDataSet& header, plat::TDataSource& headerSource,
                     const char* priceField, const char* itemField, const char* itemLabel, const char* doneField,
                     const std::function<void(plat::TDataSet& line)>& calcFields);

// The party row at Row of Header: the label Caption, the number box
// NumberName (ten characters, Enter kept inside, its events to Window's
// filter), the lookup box LookupName on Key of Source listing Shown of
// List, and the "..." button ButtonName running Search. Returns the
// number box.
QLineEdit* AddOrderPartyRow(QWidget* window, QGridLayout* header, plat::TDataSource* source, int row,
                            const char* caption, const char* numberName, const char* lookupName,
                            plat::TDataSource* list, const char* key, const char* shown, const char* buttonName,
                            std::function<void()> search);

// A combo box named Name listing Texts (an order's status, its freight
// terms).
QComboBox* OrderCodeBox(QWidget* parent, const char* name, std::initializer_list<const char*> texts);

// The "Freight:" row at Row of Header: the box "cboFrtPaymentMethod" of
// the freight terms, Change run guarded on a choice, its events to
// Window's filter. Returns the box.
QComboBox* AddOrderFreightRow(QWidget* window, QGridLayout* header, int row, std::function<void(int index)> change);

// A check box named Name with Caption on Field of Source at Row, Column of
// Header (the order's printed mark).
void AddOrderCheckBox(QWidget* window, QGridLayout* header, plat::TDataSource* source, const char* name,
                      const char* caption, const char* field, int row, int column);

}  // namespace qv7
