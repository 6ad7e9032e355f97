/*
 * Runs a modal pick list over one read-only table, shaped by the caller's TPickerKind. Typing in a
 * find box switches the table to that box's index and locates the prefix, while choosing a type
 * rebuilds the filter from the base filter. ForEntryBox or ForListFind must run before Pick,
 * because showing the window reads the index and first key they set. OK passes through accept to
 * btnOKClick, and Pick then reads the identifier from the current row.
 */
#include "app/payables/SearchPicker.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Opens the lookup module's shared type table on first need. The module must exist before a picker
// is made, or this throws.
kestro::TKESTROTable& TypeTable(const TPickerKind& kind) {
  kestro::TKESTROTable* types = dmLookUps ? dmLookUps->Table(kind.TypeTable) : nullptr;
  if (!types)
    throw std::logic_error("A picker needs the lookup data module");
  if (!types->Active())
    types->Open();
  return *types;
}

}  // namespace

// Only pulls the window left and up. With the usable area's right edge at 1919 and the frame's at
// 2000, the frame moves 81 pixels left.
void KeepOnScreen(QWidget* window) {
  const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect area = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  frame.moveRight(std::min(frame.right(), area.right()));
  frame.moveBottom(std::min(frame.bottom(), area.bottom()));
  window->move(frame.topLeft());
}

// Only a reference to the kind is kept, so the kind must outlive the picker. Index, schema fields
// and lookup field are set up before the table opens.
TSearchPicker::TSearchPicker(TfrmQV7& main, const TPickerKind& kind)
    : kind_(kind),
      table_(LedgerTable(main.Database(), "tblPick", kind.TableName)),
      source_(std::make_unique<plat::TDataSource>(table_.get())) {
  table_->SetReadOnly(true);
  table_->SetIndexName(kind_.NumberIndex);
  AddSchemaFields(*table_, kind_.SchemaTable, kind_.Fields);
  auto* typeName = table_->AddField<plat::TStringField>(kind_.TypeNameField, plat::fkLookup, 40);
  typeName->SetLookupDataSet(&TypeTable(kind_));
  typeName->SetKeyFields(kind_.TypeField);
  typeName->SetLookupKeyFields(kind_.TypeField);
  typeName->SetLookupResultField(kind_.TypeNameField);
  table_->Open();

  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(2);
  auto* boxes = new QHBoxLayout;
  boxes->setSpacing(Scaled(2));
  editNumber_ = new QLineEdit(this);
  editNumber_->setObjectName(QString::fromLatin1(kind_.NumberBox));
  editNumber_->setFixedWidth(Scaled(kind_.NumberWidth));
  editName_ = new QLineEdit(this);
  editName_->setObjectName(QString::fromLatin1(kind_.NameBox));
  editName_->setFixedWidth(Scaled(kind_.NameWidth));
  cboType_ = new QComboBox(this);
  cboType_->setObjectName(QString::fromLatin1(kind_.TypeBox));
  cboType_->setFixedWidth(Scaled(kind_.TypeBoxWidth));
  boxes->addWidget(editNumber_);
  boxes->addWidget(editName_);
  boxes->addWidget(cboType_);
  boxes->addStretch();
  layout->addLayout(boxes);
  grid_ = AddPickGrid(this, layout, source_.get(),
                      {{kind_.NumberField, kind_.NumberWidth},
                       {kind_.NameField, kind_.NameWidth},
                       {kind_.TypeNameField, kind_.TypeColumnWidth}});
  grid_->SetOptions(grid_->Options() | plat::dgTitles);
  grid_->Column(0).SetTitle(kind_.NumberTitle);
  grid_->Column(1).SetTitle(kind_.NameTitle);

  new TIncrementalFind(editNumber_, grid_, [this](const std::string& text) {
    SetIndex(kind_.NumberIndex);
    return table_->Locate(kind_.NumberField, plat::Variant(text),
                          kind_.NumberIgnoresCase ? plat::loPartialKey | plat::loCaseInsensitive : plat::loPartialKey);
  });
  new TIncrementalFind(editName_, grid_, [this](const std::string& text) {
    SetIndex(kind_.NameIndex);
    return table_->Locate(kind_.NameField, plat::Variant(text), plat::loPartialKey | plat::loCaseInsensitive);
  });
  for (QWidget* box :
       {static_cast<QWidget*>(editNumber_), static_cast<QWidget*>(editName_), static_cast<QWidget*>(cboType_)})
    box->installEventFilter(this);
  // Index -1 means no type and becomes nullopt. The flag keeps the clearing and refilling in
  // FillTypes from being taken for a choice and changing the filter.
  connect(cboType_, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (settingType_)
      return;
    plat::Guard([&] {
      cboTypeChange(index < 0 ? std::nullopt : std::optional<std::int32_t>(cboType_->itemData(index).toInt()));
    });
  });
  FillTypes();
  plat::PrepareWindow(this, 1.0);
}

TSearchPicker::~TSearchPicker() {
  // Left to Qt, the grid would go with the child widgets in the base destructor, after the data
  // source and table members it shows are gone.
  delete grid_;
  table_->Close();
}

void TSearchPicker::FillTypes() {
  settingType_ = true;
  cboType_->clear();
  kestro::TKESTROTable& types = TypeTable(kind_);
  for (types.First(); !types.Eof(); types.Next())
    cboType_->addItem(plat::ToQString(types.FieldByName(kind_.TypeNameField)->AsString()),
                      types.FieldByName(kind_.TypeField)->AsInteger());
  // A combo box selects the first item added to an empty list, so the choice is taken back to
  // none.
  cboType_->setCurrentIndex(-1);
  cboType_->setToolTip(kind_.HintAlways || cboType_->count() == 0 ? QString::fromLatin1(kind_.TypeHint) : QString());
  settingType_ = false;
}

void TSearchPicker::PositionOn(std::int32_t id) {
  if (id == 0 || !table_->Locate(kind_.KeyField, plat::Variant(id), 0))
    table_->First();
}

std::int32_t TSearchPicker::SelectedID() const {
  return table_->IsEmpty() ? 0 : table_->FieldByName(kind_.KeyField)->AsInteger();
}

void TSearchPicker::SetBaseFilter(const std::string& filter) {
  baseFilter_ = filter;
  ApplyFilter(filter);
}

void TSearchPicker::ApplyFilter(const std::string& filter) {
  table_->SetFilter(filter);
  table_->SetFiltered(!filter.empty());
}

void TSearchPicker::SetIndex(const std::string& indexName) {
  if (table_->IndexName() != indexName)
    table_->SetIndexName(indexName);
}

// Starts from baseFilter_ each time, so a second choice replaces the first. With TypeField
// "VendorTypeID" and type 3, the base "X = 1" gives "X = 1 AND (VendorTypeID = 3)"; an empty base
// gives "VendorTypeID = 3".
void TSearchPicker::cboTypeChange(std::optional<std::int32_t> typeID) {
  if (!typeID) {
    ApplyFilter(baseFilter_);
    return;
  }
  const std::string id = std::to_string(*typeID);
  const std::string field = kind_.TypeField;
  table_->SetFilter(baseFilter_.empty() ? field + " = " + id : baseFilter_ + " AND (" + field + " = " + id + ")");
  table_->SetFiltered(true);
}

// The exception leaves before the dialog is accepted, which keeps the picker open. An empty table
// has no row to refuse and closes with OK. QDialog::accept is named outright because this class's
// accept calls back here and would recurse.
void TSearchPicker::btnOKClick() {
  if (!AllowSuspended && !table_->IsEmpty() && table_->FieldByName("Suspended")->AsBoolean())
    throw plat::Exception(std::string(kind_.Suspended) + " '" + table_->FieldByName(kind_.NumberField)->AsString() +
                          ": " + table_->FieldByName(kind_.NameField)->AsString() + "'" + " has been suspended");
  QDialog::accept();
}

void TSearchPicker::accept() {
  plat::Guard([&] { btnOKClick(); });
}

void TSearchPicker::ForEntryBox(QWidget* caller, QWidget* box, const char* caption, bool byNumber, bool allowSuspended,
                                std::int32_t current, char firstKey) {
  setWindowFlags(Qt::Tool);
  setWindowTitle(QString::fromLatin1(caption));
  // Set before PositionOn, so the current row is sought among the rows to be shown; it also drops
  // an earlier type choice.
  SetBaseFilter({});
  SetIndex(byNumber ? kind_.NumberIndex : kind_.NameIndex);
  AllowSuspended = allowSuspended;
  PositionOn(current);
  // Control characters up to Escape (27) become 0: Enter (13) is dropped, 'v' (118) is kept. The
  // unsigned cast keeps characters above 127 from counting as negative.
  FirstKey = static_cast<unsigned char>(firstKey) > 27 ? firstKey : 0;
  adjustSize();
  const QPoint below = box->mapToGlobal(QPoint(0, box->height()));
  (void)caller;
  move(below.x() + 4, below.y() - 3);
  KeepOnScreen(this);
}

void TSearchPicker::ForListFind(QWidget* list, const char* caption, const std::string& listFilter, bool filtered,
                                bool allowSuspended, char firstKey) {
  setWindowFlags(Qt::Dialog);
  setWindowTitle(QString::fromLatin1(caption));
  SetBaseFilter(filtered ? listFilter : std::string());
  SetIndex(kind_.NameIndex);
  AllowSuspended = allowSuspended;
  PositionOn(0);
  FirstKey = static_cast<unsigned char>(firstKey) > 27 ? firstKey : 0;
  adjustSize();
  QRect frame(QPoint(), size());
  frame.moveCenter(list->frameGeometry().center());
  move(frame.topLeft());
  KeepOnScreen(this);
}

// OK on an empty table answers 0, not nullopt, so callers must handle both.
std::optional<std::int32_t> TSearchPicker::Pick() {
  if (exec() != QDialog::Accepted)
    return std::nullopt;
  return SelectedID();
}

// The index left by the set-up decides which find box gets the focus. The boxes are emptied before
// the first key is fed, since clearing them later would wipe that character.
void TSearchPicker::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FillTypes();
  QLineEdit* box = table_->IndexName() == kind_.NumberIndex ? editNumber_ : editName_;
  editNumber_->clear();
  editName_->clear();
  box->setFocus();
  // A letter typed in the caller comes back as the key of that letter.
  char key = FirstKey;
  if (key >= 'a' && key <= 'z')
    key = static_cast<char>(key - 32);
  FeedFirstKey(box, key);
}

// Entering a find box empties the other, and entering the type box empties both. Delete in the
// type box sets index -1, which reaches cboTypeChange as nullopt and restores the base filter.
bool TSearchPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == editNumber_)
      editName_->clear();
    else if (watched == editName_)
      editNumber_->clear();
    else if (watched == cboType_) {
      editNumber_->clear();
      editName_->clear();
    }
  } else if (event->type() == QEvent::KeyPress && watched == cboType_ &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboType_->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv7
