// The data-aware grid. Its model is a data link whose BufferCount is the
// number of rows the view shows, so the rows are the dataset's record
// buffers: reading a cell makes that row the link's active record for a
// moment and reads the field, and scrolling moves the dataset (MoveBy, First,
// Last, RecNo), never a seek per row. The vertical scroll bar is the grid's
// own and reflects the dataset's position (RecNo of RecordCount when the
// dataset numbers its records, else top, middle or bottom).
// Cells are edited in place through the field's Text (OnSetText and
// OnValidate run; a refused text keeps the cell in edit); pick-list cells
// offer their texts, lookup cells the lookup dataset's rows and write the
// key, and Delete in a lookup cell clears the key. Enter stays inside the
// grid. Every handler entry runs in the message service's guard, so no
// exception reaches the event loop. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

class QAbstractItemModel;
class QPainter;
class QScrollBar;
class QTableView;

namespace plat {

class TDBGrid;
class TDBGridModel;
class TDBGridView;
class TDBGridDelegate;

// Whether a column's cell shows a button: cbsAuto gives a drop-down to
// pick-list columns and lookup fields; cbsEllipsis a "..." button that
// raises OnEditButtonClick.
enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

// One column of the grid. Unset properties follow the field: the title is
// its DisplayLabel, the width its DisplayWidth in characters, the alignment
// its Alignment. Owned by the grid.
class TColumn {
public:
  TColumn(const TColumn&) = delete;
  TColumn& operator=(const TColumn&) = delete;

  int Index() const { return index_; }
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  // The field while the dataset is open and has it, else nullptr.
  TField* Field() const { return field_; }
  std::string Title() const;
  void SetTitle(const std::string& title);
  // Width in pixels.
  int Width() const;
  void SetWidth(int pixels);
  TAlignment Alignment() const;
  void SetAlignment(TAlignment value);
  // The title's own alignment (left unless set).
  TAlignment TitleAlignment() const { return titleAlignment_; }
  void SetTitleAlignment(TAlignment value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TColumnButtonStyle value) { buttonStyle_ = value; }
  // Texts offered by the cell's drop-down (cbsAuto); choosing one sets the
  // field's Text.
  const std::vector<std::string>& PickList() const { return pickList_; }
  void SetPickList(const std::vector<std::string>& items) { pickList_ = items; }
  // A lookup column's drop-down lists this data set's rows instead of every
  // row of its field's lookup data set: a narrower view of the same table,
  // with the same key and result fields. Null lists the lookup data set.
  TDataSet* ListDataSet() const { return listDataSet_; }
  void SetListDataSet(TDataSet* value) { listDataSet_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  // Whether the cell's editor is a lookup list (a lookup field, cbsAuto).
  bool IsLookup() const;
  // Whether the cell's editor is a pick list.
  bool IsPickList() const { return buttonStyle_ == cbsAuto && !pickList_.empty() && !IsLookup(); }
  // An ellipsis column over a lookup field may go into editing: its editor
  // shows the text read-only beside the button, and only the button (or the
  // grid's own handlers) changes the key. Off unless set.
  bool ButtonEditor() const { return buttonEditor_; }
  void SetButtonEditor(bool value) { buttonEditor_ = value; }

private:
  friend class TDBGrid;
  TColumn(TDBGrid* grid, int index) : grid_(grid), index_(index) {}
  TDBGrid* grid_;
  int index_;
  std::string fieldName_, title_;
  int width_ = -1;
  std::optional<TAlignment> alignment_;
  TAlignment titleAlignment_ = taLeftJustify;
  bool readOnly_ = false;
  bool buttonEditor_ = false;
  bool visible_ = true;
  TColumnButtonStyle buttonStyle_ = cbsAuto;
  std::vector<std::string> pickList_;
  TDataSet* listDataSet_ = nullptr;
  TField* field_ = nullptr;
};

// Options of the grid, as a set of bits.
using TDBGridOptions = unsigned;
constexpr TDBGridOptions dgEditing = 1u << 0,    // cells may be edited, rows inserted and deleted
    dgAlwaysShowEditor = 1u << 1,                // the current cell opens its editor at once
    dgTitles = 1u << 2,                          // the title row
    dgIndicator = 1u << 3,                       // the row indicator at the left
    dgColumnResize = 1u << 4,                    // titles can be dragged wider
    dgColLines = 1u << 5, dgRowLines = 1u << 6,  // cell lines (either draws the grid's lines)
    dgTabs = 1u << 7,                            // Tab moves between cells
    dgRowSelect = 1u << 8,                       // the whole row is selected (and nothing edited)
    dgAlwaysShowSelection = 1u << 9,             // the selection shows without the focus
    dgConfirmDelete = 1u << 10,                  // Ctrl+Delete asks "Delete record?"
    dgCancelOnExit = 1u << 11;                   // leaving the grid drops an unchanged new row
constexpr TDBGridOptions dgDefaultOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                            dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

// A cell: Col is the column index, Row the row of the window (0 the first
// record shown, -1 the title row).
struct TGridCoord {
  int Col = -1;
  int Row = -1;
  bool operator==(const TGridCoord&) const = default;
};

// Draw-state bits of a cell.
constexpr unsigned gdSelected = 1, gdFocused = 2;

// What own cell painting paints with: DefaultDrawColumnCell fills the cell
// with Brush and writes the text with Pen and Font.
struct TGridCellCanvas {
  QPainter* Painter = nullptr;
  QColor Brush;
  QColor Pen;
  QFont Font;
};

// A change of the first record shown or of the first column shown.
struct TGridTopLeft {
  int TopRow = 0;   // RecNo of the first record shown (0 when the dataset does not number them)
  int LeftCol = 0;  // the first column shown at the left (a zero-width column counts while at the edge)
  // The cell under the mouse's last position over the grid, nullopt when the
  // mouse is not over a row (the title row counts).
  std::optional<TGridCoord> MouseCell;
};

class TDBGrid : public QFrame {
public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  // The grid's link (its BufferCount is VisibleRowCount).
  TDataLink& DataLink();
  TDBGridOptions Options() const { return options_; }
  void SetOptions(TDBGridOptions options);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  // ---- columns ----
  // Adds a column for the field; the grid then shows only the columns
  // added. Without any, it shows one column per visible field.
  TColumn& AddColumn(const std::string& fieldName);
  void ClearColumns();
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  TColumn& Column(int index) const { return *columns_.at(static_cast<size_t>(index)); }

  // ---- the current cell ----
  // The current column; setting it stores a pending cell text first and
  // does nothing when that text is refused.
  int SelectedIndex() const { return selectedIndex_; }
  void SetSelectedIndex(int column);
  TField* SelectedField() const;
  // The row of the dataset's active record in the window.
  int Row() const;
  // Rows that fit below the titles (the link's BufferCount).
  int VisibleRowCount() const;
  int LeftCol() const;
  // Scrolls horizontally so that column is the first shown.
  void SetLeftCol(int column);

  // ---- in-place editing ----
  bool EditorMode() const;
  // Opens (when the current cell may be edited) or closes the editor; closing
  // stores its text first and stays open when that is refused.
  void SetEditorMode(bool value);
  QWidget* Editor() const;
  // Writes a changed editor text into the field (OnSetText, OnValidate);
  // returns false, with the error shown, when the field refuses it.
  bool UpdateData();

  // ---- geometry ----
  // The grid height that shows exactly rows rows below the titles.
  int HeightForRows(int rows) const;
  void SizeToRows(int rows);
  // A cell's rectangle in the grid's coordinates (row -1: the title).
  QRect CellRect(int column, int row) const;
  // The cell at a point of the grid, nullopt when it is over no row.
  std::optional<TGridCoord> MouseCoord(const QPoint& posInGrid) const;
  // Places popup just below the cell, kept on the screen.
  void PlacePopupUnderCell(QWidget* popup, int column, int row) const;

  QTableView* View() const;
  QScrollBar* VerticalScrollBar() const { return vbar_; }
  QAbstractItemModel* Model() const;

  // Fills the cell with the canvas brush and writes the field's DisplayText.
  void DefaultDrawColumnCell(TGridCellCanvas& canvas, const QRect& rect, int dataCol, TColumn& column, unsigned state);

  // ---- events ----
  // Own painting of a cell: while it runs the cell's record is the active
  // one, so the fields read that row. It paints the whole cell (it may call
  // DefaultDrawColumnCell).
  std::function<void(TDBGrid&, TGridCellCanvas&, const QRect&, int dataCol, TColumn&, unsigned state)> OnDrawColumnCell;
  // A key went down; setting key to 0 stops the grid's own handling.
  std::function<void(TDBGrid&, int& key, Qt::KeyboardModifiers)> OnKeyDown;
  // A character (Windows-1252; '\r' for Enter, '\x1b' for Escape); 0 stops it.
  std::function<void(TDBGrid&, char& key)> OnKeyPress;
  std::function<void(TDBGrid&)> OnDblClick, OnEditButtonClick, OnColEnter, OnColExit, OnEnter, OnExit;
  std::function<void(TDBGrid&, TColumn&)> OnCellClick;
  std::function<void(TDBGrid&, Qt::MouseButton, Qt::KeyboardModifiers, const QPoint& posInGrid)> OnMouseUp;
  // After the first record shown or the first column shown changed. Changes
  // the handler itself makes are not reported again.
  std::function<void(TDBGrid&, const TGridTopLeft&)> OnTopLeftChanged;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class TColumn;
  friend class TDBGridModel;
  friend class TDBGridView;
  friend class TDBGridDelegate;

  // Link callbacks.
  void LinkActiveChanged();
  void LinkDataChanged(int scrolled);
  void LinkRecordChanged(TField* field);
  void LinkEditingChanged();
  void LinkUpdateData();
  bool LinkFocusControl(TField* field);
  // Layout.
  void BindColumns();
  void ColumnsChanged();
  void ApplyColumnLayout();
  void ApplyOptions();
  int RowHeight() const;
  void UpdateBufferCount();
  void SyncCurrent();
  void SyncScrollBar();
  void ReportTopLeft();
  void ScrollBarAction(int action);
  // Input.
  bool HandleKey(QKeyEvent* event, bool fromEditor);
  bool KeyDown(int key, Qt::KeyboardModifiers modifiers, bool fromEditor);
  bool KeyPress(QKeyEvent* event, bool fromEditor);
  void MoveRows(int distance, bool appendAtEnd = false);
  // Whether rows may be inserted, appended and deleted through the grid.
  bool CanChangeRows() const;
  void MoveToEnd(bool last);
  void TabTo(bool forward);
  bool CanEditCell(int column) const;
  bool BeginChange();
  bool OpenEditor();
  void CloseEditor();
  void LoadEditor();
  void StoreEditor();
  void EditorChoose(int index);
  void ClearLookupKey();
  void ClickCell(int row, int column);
  void FocusLeft();
  void FocusEntered();
  int NextVisibleColumn(int from, int step) const;
  std::vector<std::string> LookupList(TColumn& column, std::vector<Variant>& keys) const;

  std::unique_ptr<TDBGridModel> model_;
  TDBGridView* view_;
  TDBGridDelegate* delegate_;
  QScrollBar* vbar_;
  // Whether the bar stands for record numbers (one step a record) or for
  // top, middle and bottom of a dataset without them.
  bool vbarNumbered_ = false;
  std::vector<std::unique_ptr<TColumn>> columns_;
  bool defaultColumns_ = true;
  TDBGridOptions options_ = dgDefaultOptions;
  bool readOnly_ = false;
  int selectedIndex_ = 0;
  bool editorModified_ = false;
  std::vector<Variant> editorKeys_;  // a lookup editor's keys, row by row
  std::optional<QPoint> lastMouse_;  // in grid coordinates
  TBookmark topBookmark_;
  int lastLeftCol_ = 0;
  bool reporting_ = false;
  bool syncing_ = false;
  bool focusInside_ = false;
  bool appendedRow_ = false;  // the new row the grid appended (Down or Tab at the end)
};

}  // namespace plat
