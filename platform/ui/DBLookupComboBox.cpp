// The lookup combo box: a column view over a snapshot of the list dataset's
// rows, with the keys kept beside the rows.
#include "platform/ui/DBLookupComboBox.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

#include "platform/data/DataSet.h"
#include "platform/ui/Messages.h"

namespace plat {

// Copies the list dataset's rows into a tree view model and ties the chosen row to the key in a
// data field. RefreshList fills model_ and keys_ together, so row i of the view has its key at
// keys_[i]. LoadFromField goes from the field's key to a row. Choose and the Delete key go the
// other way: they leave the key in pendingKey_ and call link_, whose OnUpdateData handler,
// StoreToField, writes it to the field.
TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent), model_(new QStandardItemModel(this)) {
  auto* view = new QTreeView(this);
  view->setRootIsDecorated(false);
  view->setHeaderHidden(true);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  setModel(model_);
  setView(view);
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnUpdateData = [this] { StoreToField(); };
  link_.OnFocusRequest = [this] { setFocus(Qt::OtherFocusReason); };
  // The guard keeps a failing read, such as a wrong field name, inside this handler, so
  // LoadFromField still runs.
  listLink_.OnActiveChanged = [this] {
    Guard([&] { RefreshList(); });
    LoadFromField();
  };
  // Qt emits activated for a user's choice and not for setCurrentIndex, so LoadFromField cannot
  // store a key by moving the index.
  connect(this, &QComboBox::activated, this, [this](int index) { Choose(index); });
}

void TDBLookupComboBox::SetListSource(TDataSource* source) { listLink_.SetDataSource(source); }

void TDBLookupComboBox::SetKeyField(const std::string& name) {
  keyField_ = name;
  RefreshList();
  LoadFromField();
}

void TDBLookupComboBox::SetListField(const std::string& names) {
  listField_ = names;
  RefreshList();
  LoadFromField();
}

Variant TDBLookupComboBox::KeyValue() const { return Field() ? Field()->AsVariant() : Variant::Null(); }

bool TDBLookupComboBox::ListVisible() const { return view() && view()->isVisible(); }

void TDBLookupComboBox::RefreshList() {
  if (refreshing_)
    return;
  TDataSet* ds = ListDataSet();
  // Reading the rows moves the list's cursor: only a browsing list is read.
  if (ds && ds->Active() && ds->State() != dsBrowse)
    return;
  QSignalBlocker block(this);
  // TDone clears this flag even when a field lookup below throws; left set, it would turn later
  // refreshes into no-ops.
  refreshing_ = true;
  model_->removeRows(0, model_->rowCount());
  keys_.clear();
  struct TDone {
    TDBLookupComboBox* self;
    TDataSet* ds;
    bool enabled;
    ~TDone() {
      // EnableControls runs while refreshing_ is still true, so a notification it sets off cannot
      // start a second read.
      if (enabled)
        ds->EnableControls();
      self->refreshing_ = false;
    }
  } done{this, ds, false};
  // The old rows are already gone here, so a closed list or an empty key field leaves the box
  // empty.
  if (!ds || !ds->Active() || keyField_.empty())
    return;
  TField* key = ds->FieldByName(keyField_);
  std::vector<TField*> shown = ds->GetFieldList(listField_.empty() ? keyField_ : listField_);
  model_->setColumnCount(static_cast<int>(shown.size()));
  TBookmark current = ds->GetBookmark();
  ds->DisableControls();
  done.enabled = true;
  for (ds->First(); !ds->Eof(); ds->Next()) {
    QList<QStandardItem*> row;
    for (TField* f : shown)
      row.append(new QStandardItem(ToQString(f->DisplayText())));
    model_->appendRow(row);
    keys_.push_back(key->AsVariant());
  }
  if (!current.empty())
    ds->GotoBookmark(current);
  if (auto* tree = dynamic_cast<QTreeView*>(view()))
    for (int c = 0; c < model_->columnCount(); ++c)
      tree->resizeColumnToContents(c);
}

int TDBLookupComboBox::IndexOfKey(const Variant& key) const {
  if (key.IsNullOrEmpty())
    return -1;
  for (size_t i = 0; i < keys_.size(); ++i)
    if (Variant::Compare(keys_[i], key) == 0)
      return static_cast<int>(i);
  return -1;
}

void TDBLookupComboBox::LoadFromField() {
  Variant key = KeyValue();
  int index = IndexOfKey(key);
  // The refresh may rebuild keys_, so the index is looked up again below. A key that is still
  // missing gives -1 and the box shows no row.
  if (index < 0 && !key.IsNullOrEmpty())
    Guard([&] { RefreshList(); });  // a key added to the list since it was read
  QSignalBlocker block(this);
  setCurrentIndex(IndexOfKey(key));
}

void TDBLookupComboBox::StoreToField() { Field()->SetAsVariant(pendingKey_); }

void TDBLookupComboBox::Choose(int index) {
  if (index >= 0 && static_cast<size_t>(index) < keys_.size() && BeginChange()) {
    // A copy, because a refresh during the calls below would clear keys_.
    Variant key = keys_[static_cast<size_t>(index)];
    Guard([&] {
      if (TDataSet* ds = ListDataSet())
        ds->Locate(keyField_, key, 0);
      pendingKey_ = key;
      link_.Modified();
      link_.UpdateRecord();
    });
  }
  // Also runs when the change was refused or failed, which puts the box back on the key the field
  // really holds.
  LoadFromField();
}

void TDBLookupComboBox::showPopup() {
  Guard([&] { RefreshList(); });
  LoadFromField();
  if (auto* tree = dynamic_cast<QTreeView*>(view())) {
    int width = 0;
    for (int c = 0; c < model_->columnCount(); ++c)
      width += tree->columnWidth(c);
    // Columns 120 and 80 wide give a minimum width of 208.
    tree->setMinimumWidth(width + 8);
  }
  QComboBox::showPopup();
}

void TDBLookupComboBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    // The key press is consumed even when the change is refused, so it does not reach QComboBox.
    if (BeginChange()) {
      Guard([&] {
        pendingKey_ = Variant::Null();
        link_.Modified();
        link_.UpdateRecord();
      });
    }
    LoadFromField();
    event->accept();
    return;
  }
  QComboBox::keyPressEvent(event);
}

}  // namespace plat
