// The data-aware controls. Each wires its field link's callbacks in its
// constructor: OnDataChange reloads the widget, OnEditingChange opens or
// closes it for typing, OnUpdateData writes the pending value.
#include "platform/ui/DBControls.h"

#include <QFile>
#include <QKeySequence>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/data/DataSet.h"
#include "platform/data/StandardFields.h"
#include "platform/data/Stream.h"
#include "platform/ui/Messages.h"

namespace plat {

namespace {

// Connects Qt widgets to dataset fields in both directions. A changing key, click or insertion
// first calls BeginChange; once the dataset is in edit state, the widget takes the change and
// marks the link modified. The link's UpdateRecord later runs the control's StoreToField, on focus
// loss for typed text and at once for choices. The focused_ flag, kept by EnterControl and
// LeaveControl, decides whether the text editors load the edit form or the display form. Choice
// controls reload from the field after each attempt, so a refused value doesn't stay on screen.
Qt::Alignment AlignmentOf(const TField* field) { return QtAlignment(field ? field->Alignment() : taLeftJustify); }

// The field must not be null; callers test that first.
bool IsTextField(const TField* field) {
  TFieldType t = field->DataType();
  return t == ftString || t == ftFixedChar || t == ftWideString;
}

// Whether a focus change moves the focus inside the program (not a popup or
// another application's window taking it for a while).
bool LeavesControl(const QFocusEvent* event) {
  return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

// Splits "a;b" into its items.
std::vector<std::string> SplitItems(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t p = list.find(';', start);
    items.push_back(list.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos)
      return items;
    start = p + 1;
  }
}

// Refuses typed text a field or the code page cannot take.
bool RefuseTyped(const TField* field, const QKeyEvent* event) {
  QString text = event->text();
  if (text.isEmpty() || text[0].unicode() < 0x20 || text[0].unicode() == 0x7F)
    return false;
  if (IsWin1252(text) && IsValidFieldText(field, text))
    return false;
  QApplication::beep();
  return true;
}

}  // namespace

Qt::Alignment QtAlignment(TAlignment alignment) {
  switch (alignment) {
    case taRightJustify:
      return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// If Edit throws, the assignment never happens and the answer stays false, so callers need only
// the one test.
bool TFieldControl::BeginChange() {
  bool editing = false;
  Guard([&] {
    if (link_.CanModify())
      editing = link_.Edit();
  });
  return editing;
}

void TFieldControl::EnterControl() {
  // Set before the reload, because LoadFromField reads it to choose the edit form. A pending
  // change skips the reload, which would overwrite the typed text.
  focused_ = true;
  if (!link_.IsModified() && Field())
    ReloadFromField();
}

bool TFieldControl::LeaveControl(const QFocusEvent* event) {
  // A popup or a switch to another window counts as staying: nothing is written, and the control
  // keeps its edit form and pending text.
  if (!LeavesControl(event))
    return true;
  // On refusal focused_ stays true and nothing is reloaded, so the user finds the refused text
  // still there to correct.
  if (!Guard([&] { link_.UpdateRecord(); }))
    return false;
  // Cleared before the reload so that the display form is loaded.
  focused_ = false;
  if (Field())
    ReloadFromField();
  return true;
}

// Keys that only move, select or copy must answer false, or looking through a record would put it
// into edit state. Ctrl+A, for example, yields a control character and matches no case below, so
// it goes straight to the editor.
bool IsChangeKey(const QKeyEvent* event, bool withEnter) {
  QString text = event->text();
  if (!text.isEmpty() && text[0].unicode() >= 0x20 && text[0].unicode() != 0x7F &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
    return true;
  switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return withEnter;
    default:
      break;
  }
  return event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
         event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
}

// Checks character by character, not the number as a whole: "1-2" passes for an integer field.
// Without a field any text passes.
bool IsValidFieldText(const TField* field, const QString& text) {
  if (!field)
    return true;
  QString allowed;
  switch (field->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      allowed = QStringLiteral("+-0123456789");
      break;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      allowed = QStringLiteral("+-0123456789Ee") +
                QChar(static_cast<unsigned char>(field->FormatSettings().DecimalSeparator));
      break;
    default:
      return true;
  }
  for (QChar c : text)
    if (!allowed.contains(c))
      return false;
  return true;
}

// ---- TDBEdit ----

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent), validator_(new TWin1252Validator(this)) {
  setValidator(validator_);
  // The box stays read-only until the link reports edit state. BeginChange in keyPressEvent brings
  // that about before the key reaches QLineEdit, so the first keystroke already lands in an open
  // box.
  QLineEdit::setReadOnly(true);
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnEditingChange = [this] { QLineEdit::setReadOnly(!link_.Editing()); };
  link_.OnUpdateData = [this] { StoreToField(); };
  link_.OnFocusRequest = [this] { setFocus(Qt::OtherFocusReason); };
  // textEdited fires for the user's edits but not for setText, so loading a field doesn't mark the
  // link modified.
  connect(this, &QLineEdit::textEdited, this, [this] { link_.Modified(); });
}

void TDBEdit::LoadFromField() {
  TField* field = Field();
  if (!field) {
    setInputMask(QString());
    mask_ = TEditMask{};
    loaded_.clear();
    setText(QString());
    return;
  }
  setAlignment(AlignmentOf(field));
  // Set before the text below, which QLineEdit would otherwise cut to the previous field's limit.
  // Fields that aren't text, or have no size, get 32767.
  int maxLength = IsTextField(field) && field->Size() > 0 ? field->Size() : 32767;
  if (maxLength != this->maxLength())  // setting it resets the selection
    setMaxLength(maxLength);
  bool editForm = focused_ && link_.CanModify();
  // The mask applies only to the edit form; display text is already formatted and need not fit it.
  mask_ = editForm ? TranslateEditMask(field->EditMask(), field->FormatSettings()) : TEditMask{};
  QString text = ToQString(editForm ? field->Text() : field->DisplayText());
  // The same text again (the dataset entering edit state under a keystroke)
  // keeps the cursor and selection the keystroke is about to use. A reset
  // (Escape) reloads while the link is still marked modified.
  if (inputMask() == mask_.QtMask && text == loaded_ && !link_.IsModified())
    return;
  loaded_ = text;
  // The mask goes in before the text, because QLineEdit fits the text to the mask in force.
  setInputMask(mask_.QtMask);
  setText(text);
}

void TDBEdit::StoreToField() {
  // Under a mask, the text as displayed is handed to MaskedValue, which works out the value to
  // store.
  QString value = mask_.Empty() ? text() : MaskedValue(mask_, displayText());
  Field()->SetText(FromQString(value));
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  // Only a pending change makes Escape special; otherwise the key goes on to QLineEdit.
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    selectAll();
    event->accept();
    return;
  }
  if (IsChangeKey(event, false)) {
    // The character is judged first, so a refused one doesn't put the dataset into edit state.
    // Accepting the event keeps the key from passing to the parent widget.
    if (RefuseTyped(Field(), event) || !BeginChange()) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEdit::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text counts as a change; text still being composed passes through without
  // starting an edit.
  if (!event->commitString().isEmpty() && (!IsWin1252(event->commitString()) || !BeginChange())) {
    event->accept();
    return;
  }
  QLineEdit::inputMethodEvent(event);
}

void TDBEdit::focusInEvent(QFocusEvent* event) {
  // Runs before the base handler so that the edit form is in place when QLineEdit selects the text
  // on entry by Tab.
  EnterControl();
  QLineEdit::focusInEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  // The return is delayed until the event loop runs again, since the focus is still moving while
  // this handler runs. Passing this as context drops the call if the box is destroyed first.
  if (!LeaveControl(event)) {
    // The text was refused: back into the box to correct it.
    QTimer::singleShot(0, this, [this] {
      setFocus(Qt::OtherFocusReason);
      selectAll();
    });
  }
  QLineEdit::focusOutEvent(event);
}

// ---- TDBText ----

TDBText::TDBText(QWidget* parent) : QLabel(parent) {
  // Keeps field contents such as "<b>" from being read as markup.
  setTextFormat(Qt::PlainText);
  link_.OnDataChange = [this] { LoadFromField(); };
}

void TDBText::SetAutoSize(bool value) {
  autoSize_ = value;
  if (value)
    adjustSize();
}

void TDBText::LoadFromField() {
  TField* field = Field();
  setAlignment(AlignmentOf(field));
  setText(field ? ToQString(field->DisplayText()) : QString());
  if (autoSize_)
    adjustSize();
}

// ---- TDBCheckBox ----

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent) {
  // Needed so that the box can show the grey state for null or unknown values.
  setTristate(true);
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnUpdateData = [this] { StoreToField(); };
  link_.OnFocusRequest = [this] { setFocus(Qt::OtherFocusReason); };
}

void TDBCheckBox::SetValueChecked(const std::string& value) {
  valueChecked_ = value;
  // The same field text may mean another state under the new list, so the box is worked out again.
  LoadFromField();
}

void TDBCheckBox::SetValueUnchecked(const std::string& value) {
  valueUnchecked_ = value;
  LoadFromField();
}

void TDBCheckBox::LoadFromField() {
  TField* field = Field();
  // Grey is the starting answer; only a field value that is recognised, or having no field at all,
  // replaces it.
  Qt::CheckState state = Qt::PartiallyChecked;
  if (!field) {
    state = Qt::Unchecked;
  } else if (field->DataType() == ftBoolean) {
    if (!field->IsNull())
      state = field->AsBoolean() ? Qt::Checked : Qt::Unchecked;
  } else {
    std::string text = field->Text();
    // Compares the text with each item: with the list "Y;Yes", the text "yes" matches the second.
    // The checked list is asked first and so wins when both contain the text.
    auto listed = [&](const std::string& list) {
      for (const std::string& item : SplitItems(list))
        if (CompareText1252(item, text, true) == 0)
          return true;
      return false;
    };
    if (listed(valueChecked_))
      state = Qt::Checked;
    else if (listed(valueUnchecked_))
      state = Qt::Unchecked;
  }
  setCheckState(state);
}

void TDBCheckBox::StoreToField() {
  TField* field = Field();
  if (field->DataType() == ftBoolean)
    field->SetAsBoolean(pendingChecked_);
  else
    field->SetText(SplitItems(pendingChecked_ ? valueChecked_ : valueUnchecked_).front());
}

// Qt calls this on a click to advance the state. The base version isn't called, so the box doesn't
// toggle by itself; it changes when the field is reloaded.
void TDBCheckBox::nextCheckState() {
  if (!BeginChange())
    return;
  // Grey and unchecked both lead to checked, and checked to unchecked, so a click never asks for
  // grey. The value must be set before UpdateRecord, since StoreToField reads it.
  pendingChecked_ = checkState() != Qt::Checked;
  link_.Modified();
  Guard([&] { link_.UpdateRecord(); });
  // Shows what the field now holds; if the write was refused, the box goes back to the field's
  // state.
  LoadFromField();
}

// ---- TDBRadioGroup ----

TDBRadioGroup::TDBRadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)) {
  // Installs itself as the group box's layout, which SetItems reaches through layout().
  new QVBoxLayout(this);
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnUpdateData = [this] { StoreToField(); };
  link_.OnFocusRequest = [this] { setFocus(Qt::OtherFocusReason); };
  // idClicked reports the user's clicks only, so setChecked during loading doesn't write back.
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) { Clicked(id); });
}

void TDBRadioGroup::SetItems(const std::vector<std::string>& captions) {
  // Deleting a button also takes it out of the layout and the button group; the vector must then
  // be emptied, as its pointers are dead.
  for (QRadioButton* b : buttons_)
    delete b;
  buttons_.clear();
  items_ = captions;
  for (size_t i = 0; i < captions.size(); ++i) {
    auto* button = new QRadioButton(ToQString(captions[i]), this);
    layout()->addWidget(button);
    // The id equals the position, so Clicked can pass it directly to ValueOf.
    group_->addButton(button, static_cast<int>(i));
    buttons_.push_back(button);
  }
  LoadFromField();
}

void TDBRadioGroup::SetValues(const std::vector<std::string>& values) {
  values_ = values;
  LoadFromField();
}

// Captions stand in only when there are no values at all. With three items but two values, index 2
// gives an empty string, not the caption. An index of -1 becomes a huge unsigned number and also
// gives an empty string.
std::string TDBRadioGroup::ValueOf(int index) const {
  auto i = static_cast<size_t>(index);
  if (i < values_.size())
    return values_[i];
  return values_.empty() && i < items_.size() ? items_[i] : std::string();
}

int TDBRadioGroup::ItemIndex() const {
  QAbstractButton* checked = group_->checkedButton();
  return checked ? group_->id(checked) : -1;
}

void TDBRadioGroup::LoadFromField() {
  TField* field = Field();
  int index = -1;
  if (field) {
    std::string text = field->Text();
    // The search stops at the first match, so among equal values the earliest button is checked.
    for (size_t i = 0; i < buttons_.size() && index < 0; ++i)
      if (ValueOf(static_cast<int>(i)) == text)
        index = static_cast<int>(i);
  }
  // An exclusive group cannot show "none checked"; open it for a moment.
  group_->setExclusive(false);
  for (size_t i = 0; i < buttons_.size(); ++i)
    buttons_[i]->setChecked(static_cast<int>(i) == index);
  group_->setExclusive(true);
}

void TDBRadioGroup::StoreToField() { Field()->SetText(pending_); }

void TDBRadioGroup::Clicked(int index) {
  if (BeginChange()) {
    pending_ = ValueOf(index);
    link_.Modified();
    Guard([&] { link_.UpdateRecord(); });
  }
  // Qt has already checked the clicked button, so the reload also runs when the edit was refused
  // and restores the field's choice.
  LoadFromField();
}

// ---- TDBMemo ----

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  QPlainTextEdit::setReadOnly(true);
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnEditingChange = [this] { QPlainTextEdit::setReadOnly(!link_.Editing()); };
  link_.OnUpdateData = [this] { StoreToField(); };
  link_.OnFocusRequest = [this] { setFocus(Qt::OtherFocusReason); };
  // Unlike QLineEdit's textEdited, textChanged also fires for text set by code; loading_ keeps a
  // reload from counting as the user's change.
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_)
      link_.Modified();
  });
}

void TDBMemo::LoadFromField() {
  TField* field = Field();
  std::string text;
  if (field)
    text = field->IsBlob() ? field->AsString() : focused_ && link_.CanModify() ? field->Text() : field->DisplayText();
  QString shown = ToQString(text);
  // The editor works with "\n" alone, and StoreToField turns each one back into "\r\n". A lone
  // "\n" in the field therefore becomes "\r\n" once the memo is stored.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  loading_ = true;
  setPlainText(shown);
  loading_ = false;
}

void TDBMemo::StoreToField() {
  QString text = toPlainText();
  text.replace(QChar('\n'), QStringLiteral("\r\n"));
  Field()->SetText(FromQString(text));
}

void TDBMemo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    event->accept();
    return;
  }
  if (IsChangeKey(event, true)) {
    // The null field limits the check to the code page; the character rules for numeric fields are
    // not applied in a memo.
    if (RefuseTyped(nullptr, event) || !BeginChange()) {
      event->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(event);
}

void TDBMemo::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty() && (!IsWin1252(event->commitString()) || !BeginChange())) {
    event->accept();
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

bool TDBMemo::canInsertFromMimeData(const QMimeData* source) const {
  return QPlainTextEdit::canInsertFromMimeData(source) && IsWin1252(source->text());
}

// Pasted and dropped text both arrive here, so an insertion that no key press announced still gets
// its edit state. The code page is checked first, so refused text starts no edit.
void TDBMemo::insertFromMimeData(const QMimeData* source) {
  if (!IsWin1252(source->text())) {
    QApplication::beep();
    return;
  }
  if (BeginChange())
    QPlainTextEdit::insertFromMimeData(source);
}

void TDBMemo::focusInEvent(QFocusEvent* event) {
  EnterControl();
  QPlainTextEdit::focusInEvent(event);
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  if (!LeaveControl(event))
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
  QPlainTextEdit::focusOutEvent(event);
}

// ---- TDBComboBox ----

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), validator_(new TWin1252Validator(this)) {
  // Must come first: the line edit used below exists only in an editable combo box.
  setEditable(true);
  // Keeps Enter from adding the typed text to the pick list.
  setInsertPolicy(QComboBox::NoInsert);
  setValidator(validator_);
  lineEdit()->setReadOnly(true);
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnEditingChange = [this] { lineEdit()->setReadOnly(!link_.Editing()); };
  link_.OnUpdateData = [this] { StoreToField(); };
  link_.OnFocusRequest = [this] { setFocus(Qt::OtherFocusReason); };
  connect(lineEdit(), &QLineEdit::textEdited, this, [this] { link_.Modified(); });
  connect(this, &QComboBox::activated, this, [this](int index) { Picked(index); });
}

void TDBComboBox::SetItems(const std::vector<std::string>& items) {
  // clear and addItem move the current index and wipe the text; the reload at the end puts the
  // field's text back.
  QSignalBlocker block(this);
  clear();
  for (const std::string& item : items)
    addItem(ToQString(item));
  LoadFromField();
}

void TDBComboBox::LoadFromField() {
  TField* field = Field();
  QSignalBlocker block(this);
  if (field && IsTextField(field) && field->Size() > 0)
    lineEdit()->setMaxLength(field->Size());
  QString text;
  if (field)
    text = ToQString(focused_ && link_.CanModify() ? field->Text() : field->DisplayText());
  // Text outside the list gives index -1, which empties the edit line, so the text is set
  // afterwards.
  setCurrentIndex(findText(text, Qt::MatchExactly));
  setEditText(text);
}

void TDBComboBox::StoreToField() { Field()->SetText(FromQString(currentText())); }

void TDBComboBox::Picked(int index) {
  // Read before BeginChange, because entering edit state may reload the field's old text into the
  // box. For the same reason the picked text is put in again afterwards.
  QString picked = itemText(index);
  if (BeginChange()) {
    setEditText(picked);
    link_.Modified();
    Guard([&] { link_.UpdateRecord(); });
  }
  LoadFromField();
}

void TDBComboBox::keyPressEvent(QKeyEvent* event) {
  // The arrows step through the list: they go to QComboBox, whose activated signal then leads to
  // Picked, where the edit begins.
  bool arrows = event->key() == Qt::Key_Up || event->key() == Qt::Key_Down;
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    event->accept();
    return;
  }
  if (IsChangeKey(event, false) && !arrows) {
    if (RefuseTyped(Field(), event) || !BeginChange()) {
      event->accept();
      return;
    }
  }
  QComboBox::keyPressEvent(event);
}

void TDBComboBox::focusInEvent(QFocusEvent* event) {
  EnterControl();
  QComboBox::focusInEvent(event);
}

void TDBComboBox::focusOutEvent(QFocusEvent* event) {
  // Opening the pick list takes the focus with the popup reason, which LeaveControl treats as
  // staying, so the drop-down alone writes nothing.
  if (!LeaveControl(event))
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
  QComboBox::focusOutEvent(event);
}

// ---- TDBImage ----

TDBImage::TDBImage(QWidget* parent) : QLabel(parent) {
  setScaledContents(true);
  setFrameShape(QFrame::StyledPanel);
  setAlignment(Qt::AlignCenter);
  link_.OnDataChange = [this] { LoadFromField(); };
  link_.OnUpdateData = [this] { StoreToField(); };
}

void TDBImage::LoadFromField() {
  TField* field = Field();
  QPixmap picture;
  if (field && !field->IsNull()) {
    std::string bytes = field->AsString();
    picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
  }
  // A null field and bytes Qt cannot read both leave the pixmap null and empty the label.
  if (picture.isNull())
    clear();
  else
    setPixmap(picture);
}

void TDBImage::StoreToField() {
  TField* field = Field();
  // BLOB fields take the bytes through a stream; any other field takes them as a string.
  if (auto* blob = dynamic_cast<TBlobField*>(field)) {
    TMemoryStream stream(pending_);
    blob->LoadFromStream(stream);
  } else {
    field->SetAsString(pending_);
  }
}

void TDBImage::LoadFromFile(const std::string& fileName) {
  QFile file(FileNameToQString(fileName));
  if (!file.open(QIODevice::ReadOnly))
    throw Exception("Cannot open file \"" + fileName + "\"");
  QByteArray bytes = file.readAll();
  QPixmap check;
  // Reading and decoding come before BeginChange, so a bad file raises without putting the dataset
  // into edit state.
  if (!check.loadFromData(bytes))
    throw Exception("Bitmap image is not valid");
  if (!BeginChange())
    return;
  // The file's own bytes are stored, not the decoded picture, so the format stays as it was.
  pending_.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  link_.Modified();
  // Not wrapped in Guard, unlike the event handlers: an error while writing goes to the caller.
  link_.UpdateRecord();
  LoadFromField();
}

}  // namespace plat
