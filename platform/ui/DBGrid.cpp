// The data-aware grid: a table view over a model that is the grid's data
// link, a delegate that paints cells and makes the in-place editors, and the
// grid's own vertical scroll bar. The view never moves its current index by
// itself: keys, clicks, the wheel and the scroll bar move the dataset, and
// the view's current cell follows the dataset's active record.
#include "platform/ui/DBGrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "platform/data/DataSet.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/EditMask.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace plat {

namespace {

// Matches a record's key against a lookup row's key. Arrays match when they have the same length
// and every pair of elements matches, so (1, 2) equals (1, 2) but not (1, 3) or the plain value 1.
// A null or empty value matches nothing, not even another null, so a record without a key selects
// no list row.
bool SameKey(const Variant& a, const Variant& b) {
  if (a.IsArray() || b.IsArray()) {
    if (!a.IsArray() || !b.IsArray() || a.ArrayCount() != b.ArrayCount())
      return false;
    for (size_t i = 0; i < a.ArrayCount(); ++i)
      if (!SameKey(a[i], b[i]))
        return false;
    return true;
  }
  if (a.IsNullOrEmpty() || b.IsNullOrEmpty())
    return false;
  return Variant::Compare(a, b) == 0;
}

// Whether a focus change leaves the grid for good: not for a moment to a
// popup (a drop-down list) or another window, and not to a widget inside.
bool LeavesGrid(const QWidget* grid, const QFocusEvent* event) {
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
    return false;
  // With no focus widget at all the result is true: the focus counts as gone from the grid.
  QWidget* now = QApplication::focusWidget();
  return !(now && (grid->isAncestorOf(now) || now->window()->windowType() == Qt::Popup));
}

QIcon EllipsisIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  for (int x : {3, 7, 11})
    painter.drawPoint(x, 11), painter.drawPoint(x + 1, 11);
  return QIcon(pixmap);
}

}  // namespace

// ---- the model: the grid's data link ----

class TDBGridModel : public QAbstractTableModel, public TDataLink {
public:
  explicit TDBGridModel(TDBGrid* grid) : grid_(grid) {}

  // The counts given to Qt are the ones last announced to the view, not the link's live ones.
  // Refresh changes them inside the begin/end calls, so the view never meets a count it was not
  // told of. A valid parent has no rows, since the table is flat.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : cols_; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Brings the rows to the link's window and the columns to the grid's.
  void Refresh(bool columnsChanged);
  void RowChanged(int row);
  void IndicatorChanged() {
    if (rows_ > 0)
      Q_EMIT headerDataChanged(Qt::Vertical, 0, rows_ - 1);
  }
  void TitlesChanged() {
    if (cols_ > 0)
      Q_EMIT headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
  }

protected:
  // The link's callbacks pass straight to the grid, which decides the order in which model,
  // columns, editor and scroll bar are brought up to date. A layout change takes the same route as
  // opening or closing, because the set of fields may differ and the columns must be bound again.
  void ActiveChanged() override { grid_->LinkActiveChanged(); }
  void DataSetChanged() override { grid_->LinkDataChanged(0); }
  void DataSetScrolled(int distance) override { grid_->LinkDataChanged(distance); }
  void EditingChanged() override { grid_->LinkEditingChanged(); }
  void LayoutChanged() override { grid_->LinkActiveChanged(); }
  void RecordChanged(TField* field) override { grid_->LinkRecordChanged(field); }
  void UpdateData() override { grid_->LinkUpdateData(); }
  void FocusControl(TField* field, bool& handled) override { handled = grid_->LinkFocusControl(field); }

private:
  TDBGrid* grid_;
  // Counts as the view knows them; written in Refresh alone.
  int rows_ = 0, cols_ = 0;
};

namespace {

// Makes a row of the window the dataset's active record while it lives, so
// the fields read that row's buffer.
class TActiveRow {
public:
  // The old row is saved before the switch and put back by the destructor, so the link returns to
  // its own active record even when reading or painting throws. Nested uses unwind in reverse
  // order.
  TActiveRow(TDataLink& link, int row) : link_(link), saved_(link.ActiveRecord()) { link.SetActiveRecord(row); }
  ~TActiveRow() { link_.SetActiveRecord(saved_); }
  TActiveRow(const TActiveRow&) = delete;
  TActiveRow& operator=(const TActiveRow&) = delete;

private:
  TDataLink& link_;
  int saved_;
};

}  // namespace

// The row is checked against the announced count but the column against the grid's live one,
// because BindColumns can shorten the column list before Refresh tells the view.
QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.column() >= grid_->ColumnCount())
    return {};
  TColumn& column = grid_->Column(index.column());
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(QtAlignment(column.Alignment()));
  if (role != Qt::DisplayRole && role != Qt::EditRole)
    return {};
  // A column whose name finds no field, or whose dataset is closed, shows blank cells.
  TField* field = column.Field();
  if (!field)
    return QString();
  QString text;
  Guard([&] {
    // Reading a cell has to switch the link's active record for a moment, hence the cast in a
    // const method. Without the switch every row would show the active record's values.
    TActiveRow row(const_cast<TDBGridModel&>(*this), index.row());
    // The edit role gives the text as it is edited, the display role the text as it is formatted
    // for show.
    text = ToQString(role == Qt::EditRole ? field->Text() : field->DisplayText());
  });
  return text;
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal && section < grid_->ColumnCount()) {
    const TAlignment alignment = grid_->Column(section).TitleAlignment();
    const Qt::Alignment horizontal = alignment == taCenter         ? Qt::AlignHCenter
                                     : alignment == taRightJustify ? Qt::AlignRight
                                                                   : Qt::AlignLeft;
    return QVariant::fromValue(horizontal | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal)
    return section < grid_->ColumnCount() ? ToQString(grid_->Column(section).Title()) : QString();
  // The vertical header serves as the indicator column: the one row of the active record carries a
  // mark, and the others get an empty string instead of Qt's default row number.
  if (!Active() || section != ActiveRecord())
    return QString();
  switch (DataSource()->State()) {
    case dsEdit:
      return QStringLiteral("I");
    case dsInsert:
      return QStringLiteral("*");
    default:
      return QString(QChar(0x25B8));
  }
}

// Whether a cell can be edited depends on its column and the grid's state, not on its row, so the
// row of the index is not looked at.
Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (index.isValid() && grid_->CanEditCell(index.column()))
    result |= Qt::ItemIsEditable;
  return result;
}

// Brings the view's counts in line with the link. A change of columns resets the whole model,
// which loses the view's current cell, so the callers that pass true call SyncCurrent afterwards.
// Otherwise rows are added or removed at the end: going from 5 to 8 inserts rows 5 to 7, going
// back removes the same three.
void TDBGridModel::Refresh(bool columnsChanged) {
  int cols = grid_->ColumnCount();
  int rows = Active() ? RecordCount() : 0;
  if (columnsChanged || cols != cols_) {
    beginResetModel();
    rows_ = rows;
    cols_ = cols;
    endResetModel();
    return;
  }
  if (rows > rows_) {
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginRemoveRows(QModelIndex(), rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  // Scrolling the dataset leaves the row count as it was but puts other records behind the same
  // rows, so the whole window is announced as changed. The test keeps an empty grid from building
  // invalid indexes.
  if (rows_ > 0 && cols_ > 0)
    Q_EMIT dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
  IndicatorChanged();
}

// Repaints one row of the window. A row the view has not been told of yet is ignored.
void TDBGridModel::RowChanged(int row) {
  if (row >= 0 && row < rows_ && cols_ > 0)
    Q_EMIT dataChanged(index(row, 0), index(row, cols_ - 1));
}

// ---- the view ----

class TDBGridView : public QTableView {
public:
  explicit TDBGridView(TDBGrid* grid) : QTableView(grid), grid_(grid) {}
  // Lays the view out now, showing or hiding its horizontal scroll bar,
  // which Qt would otherwise do on a later turn of the event loop.
  void LayOutNow() {
    executeDelayedItemsLayout();
    updateGeometries();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  }
  // Moves the focus to the next or previous control outside the grid.
  void FocusAway(bool next) {
    // Walks Qt's focus chain starting at the grid itself and passes over the grid's own children,
    // the view, editor and scroll bar among them.
    QWidget* w = grid_;
    for (;;) {
      w = next ? w->nextInFocusChain() : w->previousInFocusChain();
      // The chain is circular, so coming back to the grid means no other control can take the
      // focus, and it stays where it is.
      if (!w || w == grid_)
        return;
      if (!grid_->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return;
      }
    }
  }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    // A key the editor left climbs here: it was handled on its way in.
    if (grid_->Editor() && grid_->Editor()->hasFocus()) {
      event->ignore();
      return;
    }
    // The base class is not called, since QTableView would move its current cell on its own. A key
    // the grid does not use is ignored and so goes on to the parent widget.
    if (!grid_->HandleKey(event, false))
      event->ignore();
  }
  // A press becomes a move of the dataset through ClickCell. The base class is left out, so Qt
  // does not select, drag or start editing by itself; a press beside the cells does nothing.
  void mousePressEvent(QMouseEvent* event) override {
    QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid())
      grid_->ClickCell(index.row(), index.column());
  }
  // Reports any button, over a cell or not, with the position turned from viewport into grid
  // coordinates.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (grid_->OnMouseUp) {
      QPoint pos = viewport()->mapTo(grid_, event->position().toPoint());
      Guard([&] { grid_->OnMouseUp(*grid_, event->button(), event->modifiers(), pos); });
    }
  }
  // Qt delivers the second press of a double click here and not to mousePressEvent, so ClickCell
  // has already run for the first press and is not run again.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && grid_->OnDblClick)
      Guard([&] { grid_->OnDblClick(*grid_); });
  }
  // Empty on purpose of control flow: the base class would extend or move the selection while a
  // button is held. The pointer position is followed in the grid's event filter instead.
  void mouseMoveEvent(QMouseEvent*) override {}
  void wheelEvent(QWheelEvent* event) override {
    // One wheel notch is 120 units, so a delta of 240 gives 2 steps and MoveRows(-2), towards
    // earlier records. A delta smaller than a notch divides to 0 and moves nothing.
    int steps = event->angleDelta().y() / 120;
    if (steps != 0)
      grid_->MoveRows(-steps);
    // Accepted even when nothing moved, so that a scroll area around the grid does not scroll in
    // its place.
    event->accept();
  }
  void focusInEvent(QFocusEvent* event) override {
    QTableView::focusInEvent(event);
    // The focus also comes back here from a closed editor or a popup. The flag is still set then,
    // so entering is reported once per visit.
    if (!grid_->focusInside_)
      grid_->FocusEntered();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QTableView::focusOutEvent(event);
    if (LeavesGrid(grid_, event))
      grid_->FocusLeft();
  }

private:
  TDBGrid* grid_;
};

// ---- the delegate: cell painting and in-place editors ----

class TDBGridDelegate : public QStyledItemDelegate {
public:
  explicit TDBGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The index is not needed: LoadEditor works from the editor and column that createEditor
  // recorded.
  void setEditorData(QWidget*, const QModelIndex&) const override { grid_->LoadEditor(); }
  // The grid writes the text itself (UpdateData); a commit the view makes on
  // its own stores a text still pending.
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {
    if (grid_->editorModified_)
      Guard([&] { grid_->StoreEditor(); });
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    editor->setGeometry(option.rect);
  }
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // Qt deletes the widget later, so the pointer is cleared by hand here; otherwise EditorMode
    // would still report an open editor. The comparison keeps the late end of an older editor from
    // wiping out the state of a newer one.
    if (editor == editor_) {
      editor_ = nullptr;
      grid_->editorModified_ = false;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
  }

  // The open editor, or null; EditorMode is nothing more than this pointer being set. It is
  // mutable because Qt's delegate methods that create and destroy editors are const.
  mutable QPointer<QWidget> editor_;
  // The column the editor was made for. Loading and storing use it rather than the selected
  // column. It keeps its value after the editor closes, so it proves nothing about an editor being
  // open.
  mutable int editorColumn_ = -1;
  // The field's edit mask as translated by the last LoadEditor; StoreEditor needs the same mask to
  // turn the shown text back into a value.
  mutable TEditMask mask_;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TDBGrid* grid_;
};

void TDBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.column() >= grid_->ColumnCount() || !grid_->model_->Active())
    return;
  TColumn& column = grid_->Column(index.column());
  // The grid counts as focused while its editor has the focus, so the selection keeps its colours
  // during editing.
  bool hasFocus = grid_->view_->hasFocus() || (editor_ && editor_->hasFocus());
  unsigned state = 0;
  if (option.state & QStyle::State_Selected)
    state |= gdSelected;
  if (hasFocus && index == grid_->view_->currentIndex())
    state |= gdFocused;
  TGridCellCanvas canvas{painter, option.palette.color(QPalette::Base), option.palette.color(QPalette::Text),
                         option.font};
  // A selected cell gets highlight colours while the grid has the focus, or at any time with
  // dgAlwaysShowSelection. The colours go into the canvas, where a handler can replace them before
  // anything is drawn.
  if ((state & gdSelected) && (hasFocus || (grid_->options_ & dgAlwaysShowSelection))) {
    canvas.Brush = option.palette.color(QPalette::Highlight);
    canvas.Pen = option.palette.color(QPalette::HighlightedText);
  }
  // Save and restore enclose the handler, so pens, fonts or clipping it leaves on the painter do
  // not reach the next cell, even when it fails halfway.
  painter->save();
  Guard([&] {
    // While the cell is drawn, its row is the active record, so a handler that reads other fields
    // gets the values of the row being painted.
    TActiveRow row(*grid_->model_, index.row());
    if (grid_->OnDrawColumnCell)
      grid_->OnDrawColumnCell(*grid_, canvas, option.rect, index.column(), column, state);
    else
      grid_->DefaultDrawColumnCell(canvas, option.rect, index.column(), column, state);
  });
  painter->restore();
}

// Lookup and pick list columns get a combo box, the others a line edit. The editor comes without
// contents; Qt calls setEditorData next, which fills it through LoadEditor.
QWidget* TDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  TColumn& column = grid_->Column(index.column());
  TDBGrid* grid = grid_;
  QWidget* editor;
  if (column.IsLookup() || column.IsPickList()) {
    auto* combo = new QComboBox(parent);
    // A pick list only suggests values, so free text can be typed. A combo that is not editable
    // has no line edit, which is why the pointer is tested.
    combo->setEditable(column.IsPickList());
    if (QLineEdit* line = combo->lineEdit()) {
      line->setValidator(new TWin1252Validator(line));
      // Qt emits textEdited for changes by the user and not for setText, so loading a value does
      // not count as a pending change.
      connect(line, &QLineEdit::textEdited, grid, [grid] { grid->editorModified_ = true; });
    }
    // A choice from the list goes to the field at once, unlike typed text, which waits for
    // StoreEditor. Qt emits activated for the user's choice, not when LoadEditor sets the index.
    connect(combo, &QComboBox::activated, grid, [grid](int i) { grid->EditorChoose(i); });
    editor = combo;
  } else {
    auto* line = new QLineEdit(parent);
    line->setFrame(false);
    line->setValidator(new TWin1252Validator(line));
    connect(line, &QLineEdit::textEdited, grid, [grid] { grid->editorModified_ = true; });
    // A lookup field lands in a line edit when its button style is not automatic. Its text is the
    // looked-up result and not a stored value, so it can be read but not typed over.
    line->setReadOnly(column.Field() && column.Field()->Lookup());
    if (column.ButtonStyle() == cbsEllipsis) {
      QAction* button = line->addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
      button->setObjectName(QStringLiteral("ellipsis"));
      connect(button, &QAction::triggered, grid, [grid] {
        if (grid->OnEditButtonClick)
          Guard([grid] { grid->OnEditButtonClick(*grid); });
      });
    }
    editor = line;
  }
  // From here on EditorMode is true.
  editor_ = editor;
  editorColumn_ = index.column();
  return editor;
}

// Sees the editor's keys before the editor does. Returning true keeps a key the grid used away
// from the widget. The base class filter is not called, so Qt's own treatment of Tab, Enter,
// Escape and lost focus does not interfere with the grid's rules.
bool TDBGridDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched != editor_)
    return false;
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    return grid_->HandleKey(key, true);
  }
  if (event->type() == QEvent::FocusOut && LeavesGrid(grid_, static_cast<QFocusEvent*>(event)))
    grid_->FocusLeft();
  return false;
}

// ---- TColumn ----

void TColumn::SetFieldName(const std::string& name) {
  fieldName_ = name;
  grid_->ColumnsChanged();
}

// Falls back in three steps: the title set by hand, then the bound field's label, then the bare
// field name while no field is bound.
std::string TColumn::Title() const {
  if (!title_.empty())
    return title_;
  return field_ ? field_->DisplayLabel() : fieldName_;
}

void TColumn::SetTitle(const std::string& title) {
  title_ = title;
  grid_->model_->TitlesChanged();
}

// A negative stored width means none was set, and the width then follows font, field and title.
// With 20 characters of 7 pixels the field asks for 20 * 7 + 4 = 144; a title 150 pixels long asks
// for 158, and the larger wins.
int TColumn::Width() const {
  if (width_ >= 0)
    return width_;
  QFontMetrics metrics(grid_->font());
  int chars = field_ ? field_->DisplayWidth() : 10;
  int width = chars * metrics.averageCharWidth() + 4;
  return std::max(width, metrics.horizontalAdvance(ToQString(Title())) + 8);
}

// From now on the width no longer follows the font or field. Zero is allowed and differs from
// hiding: LeftCol still counts such a column.
void TColumn::SetWidth(int pixels) {
  width_ = std::max(0, pixels);
  grid_->ApplyColumnLayout();
}

// A set alignment wins over the field's. Left is the answer while no field is bound.
TAlignment TColumn::Alignment() const {
  if (alignment_)
    return *alignment_;
  return field_ ? field_->Alignment() : taLeftJustify;
}

void TColumn::SetAlignment(TAlignment value) {
  alignment_ = value;
  grid_->model_->Refresh(false);
}

void TColumn::SetTitleAlignment(TAlignment value) {
  titleAlignment_ = value;
  grid_->model_->TitlesChanged();
}

void TColumn::SetReadOnly(bool value) { readOnly_ = value; }

void TColumn::SetVisible(bool value) {
  visible_ = value;
  // Hiding or showing a column can change which one stands leftmost, so the position is reported
  // after the layout.
  grid_->ApplyColumnLayout();
  grid_->ReportTopLeft();
}

// Only the automatic button style makes a lookup column a drop-down. With another style the same
// field gets a line edit.
bool TColumn::IsLookup() const { return buttonStyle_ == cbsAuto && field_ && field_->Lookup(); }

// ---- TDBGrid ----

TDBGrid::TDBGrid(QWidget* parent)
    : QFrame(parent),
      model_(std::make_unique<TDBGridModel>(this)),
      view_(new TDBGridView(this)),
      delegate_(new TDBGridDelegate(this)),
      vbar_(new QScrollBar(Qt::Vertical, this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);
  layout->addWidget(vbar_);
  // Focus given to the grid goes to the view, so the view's focus events stand for entering and
  // leaving the grid.
  setFocusProxy(view_);
  setFocusPolicy(Qt::StrongFocus);
  setProperty("enterStaysInside", true);

  view_->setModel(model_.get());
  view_->setItemDelegate(delegate_);
  // The view holds no more than the link's window of records, so its own bar could not show the
  // place in the dataset; vbar_ does that.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // LeftCol and SetLeftCol read and write this bar's value as a number of columns, which holds
  // only when scrolling goes by item.
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
  // Without this a style's minimum would widen columns set to a small or zero width.
  view_->horizontalHeader()->setMinimumSectionSize(0);
  // Qt opens no editor by itself; OpenEditor asks for one explicitly, after the checks.
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setWordWrap(false);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->horizontalHeader()->setHighlightSections(false);
  view_->horizontalHeader()->setSectionsClickable(false);
  // Makes moves arrive without a pressed button, so the pointer's cell is known when the grid
  // scrolls beneath it.
  view_->viewport()->setMouseTracking(true);
  view_->horizontalHeader()->viewport()->setMouseTracking(true);
  view_->viewport()->installEventFilter(this);
  view_->horizontalHeader()->viewport()->installEventFilter(this);

  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { ReportTopLeft(); });
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int index, int, int size) {
    // Keeps the width a user drags. Resizes made by ApplyColumnLayout are left out through
    // syncing_; otherwise a computed width would become a fixed one and stop following font and
    // field.
    if (!syncing_ && index < ColumnCount())
      Column(index).width_ = size;
  });
  connect(vbar_, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(action); });
  connect(vbar_, &QScrollBar::sliderReleased, this, [this] { ScrollBarAction(QAbstractSlider::SliderMove); });
  ApplyOptions();
  SyncScrollBar();
}

TDBGrid::~TDBGrid() {
  // No handler hears the grid going: what they capture may be gone already.
  OnDrawColumnCell = nullptr;
  OnKeyDown = nullptr;
  OnKeyPress = nullptr;
  OnDblClick = OnEditButtonClick = OnColEnter = OnColExit = OnEnter = OnExit = nullptr;
  OnCellClick = nullptr;
  OnMouseUp = nullptr;
  OnTopLeftChanged = nullptr;
  // Detach while the view exists: the link's last callbacks still reach it.
  model_->SetDataSource(nullptr);
  // The view goes before the model, which is a member and is destroyed after this body. The null
  // pointer then makes late callbacks return at their first test.
  delete view_;
  view_ = nullptr;
}

TDataSource* TDBGrid::DataSource() const { return model_->DataSource(); }
void TDBGrid::SetDataSource(TDataSource* source) {
  model_->SetDataSource(source);
  UpdateBufferCount();
}
TDataLink& TDBGrid::DataLink() { return *model_; }
QTableView* TDBGrid::View() const { return view_; }
QAbstractItemModel* TDBGrid::Model() const { return model_.get(); }

void TDBGrid::SetOptions(TDBGridOptions options) {
  if (options_ == options)
    return;
  // Typed text is stored under the old options first. If it is refused, the options stay as they
  // are and the user can correct the text.
  if (!UpdateData())
    return;
  options_ = options;
  if (EditorMode() && !CanEditCell(selectedIndex_))
    CloseEditor();
  ApplyOptions();
}

void TDBGrid::SetReadOnly(bool value) {
  if (value && EditorMode()) {
    UpdateData();
    CloseEditor();
  }
  readOnly_ = value;
}

void TDBGrid::ApplyOptions() {
  QFontMetrics metrics(font());
  // A font 16 pixels high gives rows of 20. All rows share this height, which VisibleRowCount and
  // CellRect rely on.
  int rowHeight = metrics.height() + 4;
  view_->verticalHeader()->setMinimumSectionSize(rowHeight);
  view_->verticalHeader()->setDefaultSectionSize(rowHeight);
  view_->horizontalHeader()->setVisible(options_ & dgTitles);
  view_->verticalHeader()->setVisible(options_ & dgIndicator);
  view_->verticalHeader()->setFixedWidth(12);
  view_->horizontalHeader()->setSectionResizeMode((options_ & dgColumnResize) ? QHeaderView::Interactive
                                                                              : QHeaderView::Fixed);
  // Qt has a single switch for both directions, so asking for column lines or row lines shows
  // both.
  view_->setShowGrid(options_ & (dgColLines | dgRowLines));
  view_->setTabKeyNavigation(options_ & dgTabs);
  view_->setSelectionBehavior((options_ & dgRowSelect) ? QAbstractItemView::SelectRows
                                                       : QAbstractItemView::SelectItems);
  // Titles and row height decide how many rows fit, so the link's window is measured again after
  // they are set.
  UpdateBufferCount();
  SyncCurrent();
}

// ---- columns ----

TColumn& TDBGrid::AddColumn(const std::string& fieldName) {
  // The first column added by hand replaces the automatic ones; from then on BindColumns keeps the
  // list and only looks up the fields.
  if (defaultColumns_) {
    columns_.clear();
    defaultColumns_ = false;
  }
  columns_.push_back(std::unique_ptr<TColumn>(new TColumn(this, ColumnCount())));
  // The name is written directly, so the rebuild runs once, with the column complete. The columns
  // are held by pointer, so the returned reference survives later additions, until the list is
  // cleared.
  columns_.back()->fieldName_ = fieldName;
  ColumnsChanged();
  return *columns_.back();
}

void TDBGrid::ClearColumns() {
  CloseEditor();
  columns_.clear();
  // Back to automatic columns: the rebuild that follows makes one for each visible field if the
  // dataset is open.
  defaultColumns_ = true;
  ColumnsChanged();
}

// Connects columns to fields by name. With a closed dataset the field pointers become null, so no
// column keeps a field of a dataset that is no longer active.
void TDBGrid::BindColumns() {
  TDataSet* ds = model_->Active() ? model_->DataSet() : nullptr;
  if (defaultColumns_) {
    // Automatic columns are made anew at each binding, so widths or titles set on them last only
    // until the next one, and references to them end here.
    columns_.clear();
    if (ds)
      for (int i = 0; i < ds->FieldCount(); ++i)
        if (ds->Fields()[i]->Visible()) {
          columns_.push_back(std::unique_ptr<TColumn>(new TColumn(this, ColumnCount())));
          columns_.back()->fieldName_ = ds->Fields()[i]->FieldName();
        }
  }
  for (auto& column : columns_)
    column->field_ = ds ? ds->FindField(column->fieldName_) : nullptr;
  // Keeps the selection inside the list: index 7 with 5 columns becomes 4, and with no columns 0.
  selectedIndex_ = std::clamp(selectedIndex_, 0, std::max(0, ColumnCount() - 1));
}

void TDBGrid::ColumnsChanged() {
  // The order matters: the editor belongs to a column that may disappear, the model can announce
  // the new columns only after binding, and widths can be set only on sections the view already
  // knows.
  CloseEditor();
  BindColumns();
  model_->Refresh(true);
  ApplyColumnLayout();
  SyncCurrent();
}

void TDBGrid::ApplyColumnLayout() {
  if (!view_)
    return;
  syncing_ = true;
  // Bounded by the model's count as well, since columns may exist that have not been announced to
  // the view.
  for (int i = 0; i < ColumnCount() && i < model_->columnCount(QModelIndex()); ++i) {
    view_->setColumnHidden(i, !Column(i).Visible());
    view_->setColumnWidth(i, Column(i).Width());
  }
  syncing_ = false;
}

// The start itself is not examined, so -1 with step 1 finds the first visible column and
// ColumnCount() with step -1 the last. The result is -1 when there is none, which SetSelectedIndex
// ignores.
int TDBGrid::NextVisibleColumn(int from, int step) const {
  for (int c = from + step; c >= 0 && c < ColumnCount(); c += step)
    if (Column(c).Visible())
      return c;
  return -1;
}

// ---- link callbacks ----

void TDBGrid::LinkActiveChanged() {
  if (!view_)
    return;
  CloseEditor();
  BindColumns();
  model_->Refresh(true);
  ApplyColumnLayout();
  UpdateBufferCount();
  SyncCurrent();
  SyncScrollBar();
  bool wasReporting = reporting_;
  reporting_ = true;  // opening is not a scroll
  // Records the new first row and left column without calling the handler, so that the next real
  // scroll is compared with them.
  ReportTopLeft();
  reporting_ = wasReporting;
}

void TDBGrid::LinkDataChanged(int) {
  if (!view_)
    return;
  model_->Refresh(false);
  // Text the user has typed is left alone. An unchanged editor is reloaded from the record now
  // active, or closed once the record is no longer in edit, as after a post.
  if (EditorMode() && !editorModified_) {
    TDataSetState state = model_->DataSource()->State();
    if ((options_ & dgAlwaysShowEditor) || state == dsEdit || state == dsInsert)
      LoadEditor();
    else
      CloseEditor();
  }
  SyncCurrent();
  SyncScrollBar();
  ReportTopLeft();
}

void TDBGrid::LinkRecordChanged(TField*) {
  if (!view_ || !model_->Active())
    return;
  // Only the active row can have changed, so one row is repainted, whichever field it was.
  model_->RowChanged(Row());
  if (EditorMode() && !editorModified_)
    LoadEditor();
}

void TDBGrid::LinkEditingChanged() {
  // Once editing has ended, the row added by moving past the end is an ordinary record or gone, so
  // the mark no longer applies.
  if (!model_->Editing())
    appendedRow_ = false;
  if (!view_)
    return;
  model_->IndicatorChanged();
}

// Not guarded: a refused value raises its error to the caller that asked for the data, so that
// caller does not go on as if it had been stored.
void TDBGrid::LinkUpdateData() { StoreEditor(); }

// The first visible column of the field takes the focus. False tells the link that the grid does
// not show the field.
bool TDBGrid::LinkFocusControl(TField* field) {
  for (int i = 0; i < ColumnCount(); ++i)
    if (Column(i).Field() == field && Column(i).Visible()) {
      SetSelectedIndex(i);
      view_->setFocus(Qt::OtherFocusReason);
      return true;
    }
  return false;
}

// ---- position ----

TField* TDBGrid::SelectedField() const {
  return selectedIndex_ < ColumnCount() ? Column(selectedIndex_).Field() : nullptr;
}

// The row inside the visible window, counted from 0, not the record's number in the dataset.
int TDBGrid::Row() const { return model_->Active() ? model_->ActiveRecord() : 0; }

int TDBGrid::RowHeight() const { return view_->verticalHeader()->defaultSectionSize(); }

// Counts whole rows: a viewport of 95 pixels with rows of 20 gives 4. At least 1 is returned, so
// the link keeps a record even in a grid too low to show one.
int TDBGrid::VisibleRowCount() const { return std::max(1, view_->viewport()->height() / RowHeight()); }

void TDBGrid::UpdateBufferCount() {
  if (!view_)
    return;
  // The link buffers as many records as the view has room for, which is why the view never needs
  // to scroll vertically. The early return also ends the chain when a layout change calls back
  // here with the same count.
  int rows = VisibleRowCount();
  if (rows == model_->BufferCount())
    return;
  Guard([&] { model_->SetBufferCount(rows); });
  if (model_->Active()) {
    model_->Refresh(false);
    SyncCurrent();
    SyncScrollBar();
    ReportTopLeft();
  }
}

// Puts the view's current cell on the dataset's active record and the selected column. It is the
// one place that sets the current index.
void TDBGrid::SyncCurrent() {
  if (!view_ || !model_->Active() || model_->rowCount(QModelIndex()) == 0 || ColumnCount() == 0)
    return;
  // The link's active row may already lie beyond the rows announced to the view, so it is held to
  // the last known one.
  QModelIndex index = model_->index(std::min(Row(), model_->rowCount(QModelIndex()) - 1), selectedIndex_);
  syncing_ = true;
  QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
  if (options_ & dgRowSelect)
    flags |= QItemSelectionModel::Rows;
  view_->selectionModel()->setCurrentIndex(index, flags);
  syncing_ = false;
  // With row selection the left column is moved by the arrow keys alone; scrolling to the cell
  // here would undo that.
  if (!(options_ & dgRowSelect))
    view_->scrollTo(index);
  view_->verticalScrollBar()->setValue(0);  // the rows never scroll: the dataset does
  if ((options_ & dgAlwaysShowEditor) && view_->hasFocus() && !EditorMode())
    OpenEditor();
}

// Changes the selected column in a fixed order: store the typed text, tell the handler of the old
// column, switch, close the old column's editor, move the current cell, tell the handler of the
// new one. Refused text stops it, so callers that depend on the move compare selectedIndex_
// afterwards.
void TDBGrid::SetSelectedIndex(int column) {
  if (column < 0 || column >= ColumnCount() || column == selectedIndex_)
    return;
  if (!UpdateData())
    return;
  if (OnColExit)
    Guard([&] { OnColExit(*this); });
  selectedIndex_ = column;
  if (EditorMode())
    CloseEditor();
  SyncCurrent();
  if (OnColEnter)
    Guard([&] { OnColEnter(*this); });
}

// The view scrolls by whole columns: its scroll bar's value counts the
// shown columns scrolled out at the left (a zero-width column among them).
int TDBGrid::LeftCol() const {
  // With column 1 hidden and a bar value of 2, columns 0 and 2 are counted off and the result is
  // 3.
  int skipped = view_->horizontalScrollBar()->value();
  for (int c = 0; c < ColumnCount(); ++c) {
    if (view_->isColumnHidden(c))
      continue;
    if (skipped-- == 0)
      return c;
  }
  return 0;
}

void TDBGrid::SetLeftCol(int column) {
  if (column < 0 || column >= ColumnCount())
    return;
  // The reverse of LeftCol: hidden columns take no step of the bar, so column 3 with column 1
  // hidden gives 2.
  int skipped = 0;
  for (int c = 0; c < column; ++c)
    if (!view_->isColumnHidden(c))
      ++skipped;
  view_->horizontalScrollBar()->setValue(skipped);
  ReportTopLeft();
}

void TDBGrid::SyncScrollBar() {
  // Setting the bar to match the dataset must not look like the user moving it.
  QSignalBlocker block(vbar_);
  vbarNumbered_ = false;
  TDataSet* ds = model_->DataSet();
  if (!model_->Active() || !ds) {
    vbar_->setRange(0, 0);
    return;
  }
  try {
    if (ds->IsSequenced()) {
      int count = ds->RecordCount();
      int recNo = ds->RecNo();
      // With 100 records the bar runs from 0 to 99 and record 1 stands at 0. A record number below
      // 1, such as a new row may have, leaves the slider where it was. A negative count falls
      // through to the rough scale below.
      if (count >= 0) {
        vbarNumbered_ = true;
        vbar_->setRange(0, std::max(0, count - 1));
        vbar_->setPageStep(VisibleRowCount());
        if (recNo >= 1)
          vbar_->setValue(recNo - 1);
        return;
      }
    }
    // Without record numbers the bar knows three places: 0 at the start, 4 at the end and 2
    // anywhere between.
    vbar_->setRange(0, 4);
    vbar_->setPageStep(1);
    vbar_->setValue(ds->Bof() ? 0 : ds->Eof() ? 4 : 2);
  } catch (...) {
    // A dataset that cannot tell its position gives an empty bar instead of an error during a
    // repaint or move.
    vbarNumbered_ = false;
    vbar_->setRange(0, 0);
  }
}

void TDBGrid::ScrollBarAction(int action) {
  TDataSet* ds = model_->DataSet();
  if (!model_->Active() || !ds) {
    SyncScrollBar();
    return;
  }
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      MoveRows(1);
      break;
    case QAbstractSlider::SliderSingleStepSub:
      MoveRows(-1);
      break;
    case QAbstractSlider::SliderPageStepAdd:
      MoveRows(VisibleRowCount());
      break;
    case QAbstractSlider::SliderPageStepSub:
      MoveRows(-VisibleRowCount());
      break;
    case QAbstractSlider::SliderToMinimum:
      MoveToEnd(false);
      break;
    case QAbstractSlider::SliderToMaximum:
      MoveToEnd(true);
      break;
    case QAbstractSlider::SliderMove: {
      // Qt emits the action after moving the slider but before changing the value, so the slider
      // position is where the user wants to go.
      int pos = vbar_->sliderPosition();
      if (pos <= vbar_->minimum()) {
        MoveToEnd(false);
      } else if (pos >= vbar_->maximum()) {
        MoveToEnd(true);
      } else if (vbarNumbered_ && UpdateData()) {
        Guard([&] { ds->SetRecNo(pos + 1); });
      }
      break;
    }
    default:
      break;
  }
  // The bar takes the place the dataset really reached, which differs from the slider when a move
  // was refused or cut short. The slider is reset too, because Qt copies its position into the
  // value once this handler returns.
  SyncScrollBar();
  vbar_->setSliderPosition(vbar_->value());
}

// Compares the first visible record and the left column with those last seen, and calls the
// handler when either differs. The record is known by its bookmark, so this also works for
// datasets without record numbers; TopRow is 0 for those.
void TDBGrid::ReportTopLeft() {
  if (!view_)
    return;
  TBookmark top;
  int topRow = 0;
  TDataSet* ds = model_->DataSet();
  if (model_->Active() && ds && model_->RecordCount() > 0) {
    Guard([&] {
      // With row 0 active, bookmark and record number belong to the top record of the window and
      // not to the current one.
      TActiveRow row(*model_, 0);
      top = ds->GetBookmark();
      if (ds->IsSequenced())
        topRow = std::max(0, ds->RecNo());
    });
  }
  int left = LeftCol();
  bool changed = left != lastLeftCol_ || top != topBookmark_;
  // Stored before the tests, so a change that is not reported, as on opening, still becomes the
  // base for the next comparison.
  topBookmark_ = top;
  lastLeftCol_ = left;
  if (!changed || reporting_ || !OnTopLeftChanged)
    return;
  // A handler that scrolls the grid comes back into this method; the flag lets that call record
  // the position without calling the handler again.
  reporting_ = true;
  TGridTopLeft info;
  info.TopRow = topRow;
  info.LeftCol = left;
  if (lastMouse_)
    info.MouseCell = MouseCoord(*lastMouse_);
  Guard([&] { OnTopLeftChanged(*this, info); });
  ReportTopLeft();  // what the handler changed is the new starting point
  reporting_ = false;
}

// ---- geometry ----

int TDBGrid::HeightForRows(int rows) const {
  // The grid's frame and the view's frame both count twice. With both 1 pixel wide, 5 rows of 20
  // need 2 + 2 + 100 = 104 before titles and scroll bar.
  int height = 2 * frameWidth() + 2 * view_->frameWidth() + rows * RowHeight();
  if (options_ & dgTitles) {
    QHeaderView* header = view_->horizontalHeader();
    // The title height comes from the size hint held within the header's limits, not from its
    // present height, which may not have been laid out yet.
    height += std::min(std::max(header->minimumHeight(), header->sizeHint().height()), header->maximumHeight());
  }
  // The horizontal scroll bar shows when the columns are wider than the view.
  int available =
      view_->width() - 2 * view_->frameWidth() - ((options_ & dgIndicator) ? view_->verticalHeader()->width() : 0);
  int columnsWidth = 0;
  for (int c = 0; c < ColumnCount(); ++c)
    if (Column(c).Visible())
      columnsWidth += Column(c).Width();
  if (view_->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
      (view_->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded && columnsWidth > available))
    height += view_->horizontalScrollBar()->sizeHint().height();
  return height;
}

void TDBGrid::SizeToRows(int rows) {
  view_->LayOutNow();
  // Fixing the height makes the grid take it at once. The limits are lifted right after, so that a
  // layout or the user can still resize it.
  setFixedHeight(HeightForRows(rows));
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  view_->LayOutNow();
  UpdateBufferCount();
}

// Gives a cell's rectangle in grid coordinates. A negative row means the title, as in MouseCoord;
// a column outside the list gives an empty rectangle.
QRect TDBGrid::CellRect(int column, int row) const {
  if (column < 0 || column >= ColumnCount())
    return {};
  if (row < 0) {
    QHeaderView* header = view_->horizontalHeader();
    QRect r(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
    return {header->viewport()->mapTo(this, r.topLeft()), r.size()};
  }
  // The rows never scroll, so a row's top is simply its index times the row height.
  QRect r(view_->columnViewportPosition(column), row * RowHeight(), view_->columnWidth(column), RowHeight());
  return {view_->viewport()->mapTo(this, r.topLeft()), r.size()};
}

// Row -1 stands for the titles. Below the last row there is no result, while right of the last
// column the row is returned with column -1, so the column must be checked before use.
std::optional<TGridCoord> TDBGrid::MouseCoord(const QPoint& posInGrid) const {
  QWidget* viewport = view_->viewport();
  QPoint p = viewport->mapFrom(this, posInGrid);
  if (viewport->rect().contains(p)) {
    int row = view_->rowAt(p.y());
    if (row < 0)
      return std::nullopt;
    return TGridCoord{view_->columnAt(p.x()), row};
  }
  QHeaderView* header = view_->horizontalHeader();
  if (header->isVisible()) {
    QPoint h = header->viewport()->mapFrom(this, posInGrid);
    if (header->viewport()->rect().contains(h))
      return TGridCoord{header->logicalIndexAt(h.x()), -1};
  }
  return std::nullopt;
}

void TDBGrid::PlacePopupUnderCell(QWidget* popup, int column, int row) const {
  PlacePopupUnder(popup, const_cast<TDBGrid*>(this), CellRect(column, row));
}

void TDBGrid::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  UpdateBufferCount();
}

void TDBGrid::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // A new font (the window's desktop font) changes the row height and the
  // widths that follow the fields.
  if (event->type() == QEvent::FontChange && view_) {
    ApplyOptions();
    ApplyColumnLayout();
  }
}

// Watches the viewports of the cells and of the titles without taking any event from them. The
// last pointer position is kept in grid coordinates for ReportTopLeft and forgotten when the
// pointer leaves.
bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::MouseMove:
      if (widget)
        lastMouse_ = widget->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
      break;
    case QEvent::Leave:
      lastMouse_.reset();
      break;
    case QEvent::Resize:
      // The viewport also changes height without the grid being resized, for example when the
      // horizontal scroll bar appears, so the row count is checked here too.
      if (view_ && watched == view_->viewport())
        UpdateBufferCount();
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

// ---- painting ----

void TDBGrid::DefaultDrawColumnCell(TGridCellCanvas& canvas, const QRect& rect, int, TColumn& column, unsigned) {
  QPainter& painter = *canvas.Painter;
  // Reads the active record, so the painted row must have been made active, as paint does. The
  // background is filled before the field is looked at, so a column without a field still gets its
  // colour.
  painter.fillRect(rect, canvas.Brush);
  TField* field = column.Field();
  if (!field)
    return;
  QString text = ToQString(field->DisplayText());
  // Two pixels stay free on each side, and text that does not fit between them ends in an
  // ellipsis.
  QRect inner = rect.adjusted(2, 0, -2, 0);
  painter.setPen(canvas.Pen);
  painter.setFont(canvas.Font);
  painter.drawText(inner, QtAlignment(column.Alignment()),
                   QFontMetrics(canvas.Font).elidedText(text, Qt::ElideRight, inner.width()));
}

// ---- keys and mouse ----

bool TDBGrid::HandleKey(QKeyEvent* event, bool fromEditor) {
  bool consumed = false;
  bool completed = Guard([&] {
    int key = event->key();
    Qt::KeyboardModifiers modifiers = event->modifiers();
    // The handler sees the key first and may change it; setting it to 0 uses it up. KeyDown gets
    // the changed key, while KeyPress still reads the original event.
    if (OnKeyDown) {
      OnKeyDown(*this, key, modifiers);
      if (key == 0) {
        consumed = true;
        return;
      }
    }
    // Movement and command keys are tried first, and what KeyDown leaves goes on to KeyPress as a
    // character.
    consumed = KeyDown(key, modifiers, fromEditor) || KeyPress(event, fromEditor);
  });
  // A key whose handling failed also counts as used, so the editor does not act on it after the
  // error.
  return consumed || !completed;
}

bool TDBGrid::KeyDown(int key, Qt::KeyboardModifiers modifiers, bool fromEditor) {
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool alt = modifiers & Qt::AltModifier;
  TDataSet* ds = model_->Active() ? model_->DataSet() : nullptr;
  auto* combo = qobject_cast<QComboBox*>(Editor());
  // Alt combinations stay with the widgets, such as Alt+Down, which opens a combo box's list.
  if (alt)
    return false;
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      MoveRows(key == Qt::Key_Up ? -1 : 1, true);
      return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      MoveRows(key == Qt::Key_PageUp ? -VisibleRowCount() : VisibleRowCount());
      return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (ctrl) {
        MoveToEnd(key == Qt::Key_End);
        return true;
      }
      // In a line edit these keys move the text cursor. A combo box gives them up, so there they
      // change the column.
      if (fromEditor && !combo)
        return false;
      SetSelectedIndex(key == Qt::Key_Home ? NextVisibleColumn(-1, 1) : NextVisibleColumn(ColumnCount(), -1));
      return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      if (fromEditor && !combo)
        return false;
      int step = key == Qt::Key_Left ? -1 : 1;
      if (options_ & dgRowSelect)
        SetLeftCol(std::max(0, NextVisibleColumn(LeftCol(), step)));
      else
        SetSelectedIndex(NextVisibleColumn(selectedIndex_, step));
      return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Without dgTabs, Tab is left to the ordinary movement between controls.
      if (!(options_ & dgTabs) || ctrl)
        return false;
      TabTo(key == Qt::Key_Tab && !shift);
      return true;
    case Qt::Key_Insert:
      // CanChangeRows is false without an active dataset, so ds is not null once it has passed.
      // With a modifier the key is not used, which leaves Ctrl+Insert and Shift+Insert to the
      // editor's clipboard.
      if (modifiers == Qt::NoModifier && CanChangeRows() && UpdateData())
        Guard([&] { ds->Insert(); });
      return modifiers == Qt::NoModifier;
    case Qt::Key_Delete:
      if (ctrl) {
        // The question comes last, so the user is not asked about a deletion the grid would not
        // allow or an empty dataset.
        if (CanChangeRows() && !ds->IsEmpty() &&
            (!(options_ & dgConfirmDelete) || MessageDlg("Delete record?", mtConfirmation, mbOKCancel, mbOK) == mrOk))
          Guard([&] { ds->Delete(); });
        return true;
      }
      // A lookup cell has no text to delete, so the plain key empties the key fields behind it.
      if (selectedIndex_ < ColumnCount() && Column(selectedIndex_).IsLookup()) {
        ClearLookupKey();
        return true;
      }
      return false;
    case Qt::Key_Escape:
      // Escape works in steps: the first press brings back the field's text in the editor, the
      // next cancels the record's changes. With neither to undo, the key is passed on.
      if (fromEditor && editorModified_) {
        LoadEditor();
        return true;
      }
      if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) {
        Guard([&] { ds->Cancel(); });
        if (!(options_ & dgAlwaysShowEditor))
          CloseEditor();
        return true;
      }
      return false;
    case Qt::Key_F2:
      SetEditorMode(!EditorMode());
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (ctrl && selectedIndex_ < ColumnCount() && Column(selectedIndex_).ButtonStyle() == cbsEllipsis &&
          OnEditButtonClick) {
        Guard([&] { OnEditButtonClick(*this); });
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool TDBGrid::KeyPress(QKeyEvent* event, bool fromEditor) {
  const QString text = event->text();
  const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
  char c = 0;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    c = '\r';
  } else if (event->key() == Qt::Key_Escape) {
    c = '\x1b';
  } else if (!command && !text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F) {
    std::string bytes;
    // A character that has no form in the program's byte text is refused with a beep and does not
    // reach the editor.
    if (!TryFromQString(text.left(1), bytes)) {
      QApplication::beep();
      return true;
    }
    c = bytes[0];
  }
  // Enter and Escape reach the handler as '\r' and '\x1b'. Setting the character to 0 swallows the
  // key.
  if (c != 0 && OnKeyPress) {
    OnKeyPress(*this, c);
    if (c == 0)
      return true;
  }
  // Enter switches between showing and editing: it stores and closes an open editor, or opens one
  // where the cell allows it. Refused text keeps the editor open.
  if (c == '\r') {
    if (EditorMode()) {
      if (UpdateData() && !(options_ & dgAlwaysShowEditor))
        CloseEditor();
    } else if (CanEditCell(selectedIndex_)) {
      OpenEditor();
    }
    return true;
  }
  // Escape that KeyDown had no use for stops in the editor, but from the view it goes on, for
  // instance to a dialog.
  if (c == '\x1b')
    return fromEditor;
  TField* field = SelectedField();
  if (fromEditor) {
    // A change in the editor puts the record into edit first.
    if (IsChangeKey(event, false)) {
      // Keys that change text without a character, such as Backspace, have c at 0; they skip the
      // character check but still need the record in edit. On refusal the key is used up, so the
      // editor's text stays as it was.
      if ((c != 0 && !IsValidFieldText(field, text.left(1))) || !BeginChange()) {
        if (c != 0)
          QApplication::beep();
        return true;
      }
    }
    return false;
  }
  // Characters above 0x7F can be negative as plain char: 0xE9 would be -23 and fail the
  // comparison, hence the cast.
  if (static_cast<unsigned char>(c) >= 0x20 && CanEditCell(selectedIndex_) && !Column(selectedIndex_).IsLookup() &&
      !(field && field->Lookup())) {
    if (!IsValidFieldText(field, text.left(1))) {
      QApplication::beep();
      return true;
    }
    bool wasOpen = EditorMode();
    // Typing on a closed cell edits it. The record goes into edit first, then the editor opens
    // with the field's text; selecting it all lets the typed character replace it.
    if (BeginChange() && OpenEditor()) {
      QLineEdit* line = qobject_cast<QLineEdit*>(Editor());
      if (!line)
        if (auto* combo = qobject_cast<QComboBox*>(Editor()))
          line = combo->lineEdit();
      if (line) {
        if (!wasOpen)
          line->selectAll();
        line->insert(text.left(1));
        // Opening loaded the editor and cleared this flag, so it is set after the insertion;
        // otherwise the first character could be lost on leaving.
        editorModified_ = true;
      }
    }
    return true;
  }
  return false;
}

void TDBGrid::MoveRows(int distance, bool appendAtEnd) {
  TDataSet* ds = model_->DataSet();
  // Typed text is stored before the record changes, and refused text keeps the grid on its row.
  if (!model_->Active() || !ds || distance == 0 || !UpdateData())
    return;
  Guard([&] {
    // Down on a new row left unchanged at the end keeps it.
    bool unchangedInsert = ds->State() == dsInsert && !ds->Modified();
    if (distance > 0 && unchangedInsert && appendedRow_)
      return;
    int moved = ds->MoveBy(distance);
    // A downward move that got nowhere at the end of the data adds a row. An insert that was still
    // unchanged does not lead to another, so holding Down does not pile up empty rows.
    if (appendAtEnd && distance > 0 && moved == 0 && ds->Eof() && !unchangedInsert && CanChangeRows()) {
      ds->Append();
      appendedRow_ = true;
    }
  });
}

void TDBGrid::MoveToEnd(bool last) {
  TDataSet* ds = model_->DataSet();
  if (!model_->Active() || !ds || !UpdateData())
    return;
  Guard([&] {
    if (last)
      ds->Last();
    else
      ds->First();
  });
}

bool TDBGrid::CanChangeRows() const {
  TDataSet* ds = model_->Active() ? model_->DataSet() : nullptr;
  // Row selection rules out inserting and deleting as well as editing. The dataset is tested
  // first, so callers may use it once this returns true.
  return ds && (options_ & dgEditing) && !(options_ & dgRowSelect) && !readOnly_ && !model_->ReadOnly() &&
         ds->CanModify();
}

void TDBGrid::TabTo(bool forward) {
  if (!UpdateData())
    return;
  // Goes to the next visible column, and past the last one to the next record. With columns 0 to 3
  // shown, Tab on 3 moves one record on and selects 0; Shift+Tab on 0 moves one back and selects
  // 3.
  int next = NextVisibleColumn(selectedIndex_, forward ? 1 : -1);
  if (next >= 0) {
    SetSelectedIndex(next);
    return;
  }
  TDataSet* ds = model_->DataSet();
  if (!model_->Active() || !ds) {
    view_->FocusAway(forward);
    return;
  }
  bool moved = false;
  bool done = Guard([&] {
    if (forward) {
      // A row added at the end and not filled in is neither left nor followed by another; Tab then
      // moves the focus out of the grid.
      bool keepNewRow = ds->State() == dsInsert && !ds->Modified() && appendedRow_;
      moved = !keepNewRow && ds->MoveBy(1) != 0;
      if (!moved && !keepNewRow && ds->Eof() && CanChangeRows()) {
        ds->Append();
        appendedRow_ = true;
        moved = true;
      }
    } else {
      moved = ds->MoveBy(-1) != 0;
    }
  });
  if (!done)
    return;  // the row was refused: it stays, with the focus
  if (!moved) {
    view_->FocusAway(forward);
    return;
  }
  SetSelectedIndex(forward ? NextVisibleColumn(-1, 1) : NextVisibleColumn(ColumnCount(), -1));
}

void TDBGrid::ClickCell(int row, int column) {
  if (!UpdateData())
    return;
  SetSelectedIndex(column);
  // The column change can be stopped by refused text or altered by a handler; the row is then left
  // alone too.
  if (selectedIndex_ != column)
    return;
  // Measured after the column handlers have run, since they may have moved the dataset. A click on
  // row 5 with row 2 active moves by 3.
  int distance = row - Row();
  if (distance != 0 && model_->Active() && !Guard([&] { model_->DataSet()->MoveBy(distance); }))
    return;
  // The move can rebuild the columns, so the clicked one is checked again before it is handed out.
  if (OnCellClick && column < ColumnCount())
    Guard([&] { OnCellClick(*this, Column(column)); });
  if (options_ & dgAlwaysShowEditor)
    OpenEditor();
}

void TDBGrid::FocusEntered() {
  // Set before the handler runs, so focus changes it causes do not report entering a second time.
  focusInside_ = true;
  if (OnEnter)
    Guard([&] { OnEnter(*this); });
  if ((options_ & dgAlwaysShowEditor) && !EditorMode())
    OpenEditor();
}

void TDBGrid::FocusLeft() {
  // View and editor can both report the same departure; the flag lets the first one through.
  if (!focusInside_)
    return;
  if (EditorMode()) {
    if (!UpdateData()) {
      QPointer<QWidget> editor = Editor();
      // The focus change is still under way, so the editor takes the focus back on the next turn
      // of the event loop. The guarded pointer covers an editor destroyed before then.
      // focusInside_ stays set, so neither exit nor a new entry is reported.
      QTimer::singleShot(0, this, [editor] {
        if (editor)
          editor->setFocus(Qt::OtherFocusReason);
      });
      return;
    }
    CloseEditor();
  }
  focusInside_ = false;
  TDataSet* ds = model_->Active() ? model_->DataSet() : nullptr;
  // A new record nobody has filled in is dropped with dgCancelOnExit, rather than waiting in
  // insert state.
  if ((options_ & dgCancelOnExit) && ds && ds->State() == dsInsert && !ds->Modified())
    Guard([&] { ds->Cancel(); });
  if (OnExit)
    Guard([&] { OnExit(*this); });
}

// ---- in-place editing ----

bool TDBGrid::CanEditCell(int column) const {
  if (readOnly_ || !(options_ & dgEditing) || (options_ & dgRowSelect) || !model_->Active() || model_->ReadOnly() ||
      column < 0 || column >= ColumnCount())
    return false;
  TColumn& c = Column(column);
  TField* field = c.Field();
  if (c.ReadOnly() || !field || field->ReadOnly())
    return false;
  // A lookup field stores nothing itself, since choosing a value writes its key fields. For a
  // drop-down or an ellipsis button over a lookup, it is therefore the key fields that must be
  // changeable, and one fixed key field is enough to refuse.
  const bool buttonOverLookup = c.ButtonEditor() && c.ButtonStyle() == cbsEllipsis && field->Lookup();
  if (!c.IsLookup() && !buttonOverLookup)
    return field->CanModify();
  bool ok = true;
  try {
    for (TField* key : model_->DataSet()->GetFieldList(field->KeyFields()))
      ok = ok && key->CanModify();
  } catch (...) {
    // Key fields that cannot be found make the cell read-only instead of raising an error while
    // flags are being asked for.
    ok = false;
  }
  return ok;
}

bool TDBGrid::BeginChange() {
  bool editing = false;
  // False covers a cell that may not be edited, a dataset that declines and an error raised on the
  // way, so callers need a single test before they write.
  Guard([&] {
    if (CanEditCell(selectedIndex_))
      editing = model_->Edit();
  });
  return editing;
}

bool TDBGrid::EditorMode() const { return delegate_->editor_ != nullptr; }
QWidget* TDBGrid::Editor() const { return delegate_->editor_; }

void TDBGrid::SetEditorMode(bool value) {
  if (value)
    OpenEditor();
  else if (EditorMode() && UpdateData())
    CloseEditor();
}

bool TDBGrid::OpenEditor() {
  if (EditorMode())
    return true;
  if (!CanEditCell(selectedIndex_) || model_->rowCount(QModelIndex()) == 0)
    return false;
  SyncCurrent();
  // Qt calls the delegate's createEditor, which records the editor, and then setEditorData, which
  // loads it. The editor pointer afterwards tells whether one was made.
  view_->edit(view_->currentIndex());
  if (QWidget* editor = Editor())
    editor->setFocus(Qt::OtherFocusReason);
  return EditorMode();
}

void TDBGrid::CloseEditor() {
  QWidget* editor = Editor();
  if (!editor)
    return;
  // Asked before closing, because the editor loses the focus then. The view takes it over only in
  // that case, so closing while the user leaves does not pull the focus back.
  bool hadFocus = editor->hasFocus();
  // Pending text is dropped here; callers that want to keep it call UpdateData first. With the
  // flag cleared, setModelData stores nothing while the editor closes.
  editorModified_ = false;
  Q_EMIT delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
  if (hadFocus)
    view_->setFocus(Qt::OtherFocusReason);
}

// Fills the open editor from the field and discards whatever was typed, so callers check
// editorModified_ first when the text must survive.
void TDBGrid::LoadEditor() {
  QWidget* editor = Editor();
  int col = delegate_->editorColumn_;
  if (!editor || col < 0 || col >= ColumnCount())
    return;
  TColumn& column = Column(col);
  TField* field = column.Field();
  editorModified_ = false;
  if (!field)
    return;
  Guard([&] {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      delegate_->mask_ = TranslateEditMask(field->EditMask(), field->FormatSettings());
      TFieldType type = field->DataType();
      bool text = type == ftString || type == ftFixedChar || type == ftWideString;
      // String fields limit the length to their size; other types, and strings without a size, get
      // Qt's usual maximum of 32767.
      line->setMaxLength(text && field->Size() > 0 ? field->Size() : 32767);
      line->setAlignment(QtAlignment(column.Alignment()));
      // The mask is set before the text, so that the text is laid into it.
      line->setInputMask(delegate_->mask_.QtMask);
      line->setText(ToQString(field->Text()));
      line->selectAll();
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      QSignalBlocker block(combo);
      // The list is read once per editor; later loads only choose the row.
      if (column.IsLookup()) {
        if (!combo->property("listRead").toBool()) {
          combo->clear();
          for (const std::string& item : LookupList(column, editorKeys_))
            combo->addItem(ToQString(item));
          combo->setProperty("listRead", true);
        }
        Variant key = model_->DataSet()->FieldValues(field->KeyFields());
        // A key that is empty or not in the list leaves -1, and the combo shows no choice.
        int index = -1;
        for (size_t i = 0; i < editorKeys_.size() && index < 0; ++i)
          if (SameKey(editorKeys_[i], key))
            index = static_cast<int>(i);
        combo->setCurrentIndex(index);
      } else {
        if (combo->count() == 0)
          for (const std::string& item : column.PickList())
            combo->addItem(ToQString(item));
        // The field's text need not be among the suggestions, so it is shown as free text with no
        // list entry chosen.
        combo->setCurrentIndex(-1);
        combo->setEditText(ToQString(field->Text()));
        if (combo->lineEdit())
          combo->lineEdit()->selectAll();
      }
    }
  });
  editorModified_ = false;
}

// Writes pending text to the field. Errors are not caught here: UpdateData turns them into false,
// and the link's own call passes them on.
void TDBGrid::StoreEditor() {
  QWidget* editor = Editor();
  int col = delegate_->editorColumn_;
  if (!editorModified_ || !editor || col < 0 || col >= ColumnCount())
    return;
  TField* field = Column(col).Field();
  if (!field)
    return;
  QString value;
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    const TEditMask& mask = delegate_->mask_;
    // With a mask, the text as displayed is used, where the positions still line up with the mask.
    value = mask.Empty() ? line->text() : MaskedValue(mask, line->displayText());
  } else if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->isEditable()) {
    value = combo->currentText();
  } else {
    // A lookup combo has nothing left to store, because EditorChoose wrote the key when the row
    // was chosen.
    editorModified_ = false;
    return;
  }
  if (!model_->Editing() && !model_->Edit())
    return;
  // If the field refuses the value, the lines below are skipped and the text stays pending.
  field->SetText(FromQString(value));
  editorModified_ = false;
  // Shows the value as the field now gives it, which may differ from what was typed.
  LoadEditor();
}

// The gate before moves, option changes and closing: true when nothing is pending or the text was
// stored, false when it was refused, in which case the caller must stay where it is.
bool TDBGrid::UpdateData() {
  if (!EditorMode() || !editorModified_)
    return true;
  if (Guard([&] { StoreEditor(); }))
    return true;
  // Refused: the cell stays in edit with the text to correct.
  if (QWidget* editor = Editor()) {
    editor->setFocus(Qt::OtherFocusReason);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
      line->selectAll();
  }
  return false;
}

// Returns the texts and fills keys in step, so entry i of one belongs to entry i of the other;
// LoadEditor and EditorChoose depend on that. A column's own list dataset takes precedence over
// the field's.
std::vector<std::string> TDBGrid::LookupList(TColumn& column, std::vector<Variant>& keys) const {
  std::vector<std::string> items;
  keys.clear();
  TField* field = column.Field();
  TDataSet* list = !field ? nullptr : column.ListDataSet() ? column.ListDataSet() : field->LookupDataSet();
  // Reading the rows moves the list's cursor: only a browsing list is read.
  if (!list || !list->Active() || list->State() != dsBrowse)
    return items;
  TField* result = list->FieldByName(field->LookupResultField());
  TBookmark current = list->GetBookmark();
  // Keeps controls on the list dataset from following the cursor through the rows. The small
  // struct turns them on again on any way out, after the cursor has gone back in the normal case.
  list->DisableControls();
  struct TEnable {
    TDataSet* ds;
    ~TEnable() { ds->EnableControls(); }
  } enable{list};
  for (list->First(); !list->Eof(); list->Next()) {
    items.push_back(result->DisplayText());
    keys.push_back(list->FieldValues(field->LookupKeyFields()));
  }
  if (!current.empty())
    list->GotoBookmark(current);
  return items;
}

void TDBGrid::EditorChoose(int index) {
  int col = delegate_->editorColumn_;
  if (col < 0 || col >= ColumnCount())
    return;
  TColumn& column = Column(col);
  TField* field = column.Field();
  if (!field || !BeginChange()) {
    // The combo already shows the new choice, so it is loaded again to show the value the record
    // still has.
    LoadEditor();
    return;
  }
  Guard([&] {
    if (column.IsLookup()) {
      // Stores the key that belongs to the chosen row and not the text shown; an index outside the
      // list changes nothing.
      if (index >= 0 && static_cast<size_t>(index) < editorKeys_.size())
        model_->DataSet()->SetFieldValues(field->KeyFields(), editorKeys_[static_cast<size_t>(index)]);
    } else if (index >= 0 && static_cast<size_t>(index) < column.PickList().size()) {
      field->SetText(column.PickList()[static_cast<size_t>(index)]);
    }
  });
  LoadEditor();
}

void TDBGrid::ClearLookupKey() {
  TField* field = SelectedField();
  if (!field || !BeginChange())
    return;
  Guard([&] {
    // A key may consist of several fields, and each is emptied. The lookup field itself is not
    // written, since its text follows from the key.
    for (TField* key : model_->DataSet()->GetFieldList(field->KeyFields()))
      key->Clear();
  });
  if (EditorMode())
    LoadEditor();
}

}  // namespace plat
