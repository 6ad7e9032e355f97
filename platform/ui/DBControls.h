// Data-aware controls: each binds one widget to one field through a field
// data link. While the control has the focus and the field may be changed it
// shows the field's Text (the edit form), otherwise its DisplayText; the
// first keystroke or click that changes something puts the dataset into edit
// state through the data source (AutoEdit), and a refusal there (read-only
// control or field, a dataset that cannot edit, an aborted edit) leaves the
// control unchanged. Typed text goes back through the field's Text, so
// OnSetText and OnValidate run: when the control loses the focus, when the
// dataset asks its controls for pending edits (before a post), and at once
// for choices (check box, radio group, list picks). Text crosses to Qt only
// through the text boundary; editors refuse characters Windows-1252 lacks.
// Errors inside event handlers are shown through the message service; none
// leaves a handler. GUI thread only.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <string>
#include <vector>

#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/EditMask.h"
#include "platform/ui/TextBoundary.h"

namespace plat {

// The binding every data-aware control has: data source, field name and the
// control's own read-only switch.
class TFieldControl {
public:
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  const std::string& DataField() const { return link_.FieldName(); }
  // Raises "Field '%s' not found" when the open dataset has no such field.
  void SetDataField(const std::string& name) { link_.SetFieldName(name); }
  TField* Field() const { return link_.Field(); }
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool value) { link_.SetReadOnly(value); }
  TFieldDataLink& DataLink() { return link_; }

protected:
  TFieldControl() = default;
  ~TFieldControl() = default;
  TFieldControl(const TFieldControl&) = delete;
  TFieldControl& operator=(const TFieldControl&) = delete;
  // Puts the dataset into edit state for a change the user starts; false
  // when the field may not be changed now (a failure is shown, EAbort not).
  bool BeginChange();
  // The editors' focus steps. Entering shows the field's edit text unless a
  // change is pending; leaving for another control writes the change and
  // shows the display text again, answering false when the field refused
  // it (shown already; the editor takes the focus back).
  void EnterControl();
  bool LeaveControl(const QFocusEvent* event);
  // Reloads the editor from the field.
  virtual void ReloadFromField() {}

  TFieldDataLink link_;
  bool focused_ = false;
};

// Whether the key event changes an editor's text (typing, deleting, pasting,
// cutting, undoing); withEnter counts Enter as typing (memos).
bool IsChangeKey(const QKeyEvent* event, bool withEnter);
// Whether the typed text suits the field: numbers take digits, signs and
// (floats) the decimal separator and exponent; other fields take any text.
bool IsValidFieldText(const TField* field, const QString& text);
// A field's alignment as Qt's, centred vertically.
Qt::Alignment QtAlignment(TAlignment alignment);

// An edit box. Length from string fields' Size, the field's EditMask while
// editing, the character case of CharCase. Escape undoes a pending change.
class TDBEdit : public QLineEdit, public TFieldControl {
public:
  explicit TDBEdit(QWidget* parent = nullptr);
  TEditCharCase CharCase() const { return validator_->CharCase(); }
  void SetCharCase(TEditCharCase value) { validator_->SetCharCase(value); }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

private:
  void ReloadFromField() override { LoadFromField(); }
  void LoadFromField();
  void StoreToField();
  TWin1252Validator* validator_;
  TEditMask mask_;
  QString loaded_;  // the field text last put into the box
};

// A label showing DisplayText; with AutoSize (the default) it sizes itself
// to the text each time the text changes.
class TDBText : public QLabel, public TFieldControl {
public:
  explicit TDBText(QWidget* parent = nullptr);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);

private:
  void LoadFromField();
  bool autoSize_ = true;
};

// A check box. A Boolean field is read and written as its value; any other
// field's Text is compared with ValueChecked / ValueUnchecked (each a list
// separated by ';', compared ignoring case; the first item is written).
// Null or an unknown text shows the third (grey) state.
class TDBCheckBox : public QCheckBox, public TFieldControl {
public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  const std::string& ValueChecked() const { return valueChecked_; }
  void SetValueChecked(const std::string& value);
  const std::string& ValueUnchecked() const { return valueUnchecked_; }
  void SetValueUnchecked(const std::string& value);

protected:
  void nextCheckState() override;

private:
  void LoadFromField();
  void StoreToField();
  std::string valueChecked_ = "True", valueUnchecked_ = "False";
  bool pendingChecked_ = false;
};

// A group of radio buttons, one per item; the field's Text chooses the
// button whose value (Values, or the item caption when Values is empty)
// equals it; no button is checked for any other text.
class TDBRadioGroup : public QGroupBox, public TFieldControl {
public:
  explicit TDBRadioGroup(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& captions);
  void SetValues(const std::vector<std::string>& values);
  // The checked button's index, -1 for none.
  int ItemIndex() const;
  QRadioButton* Button(int index) const { return buttons_.at(static_cast<size_t>(index)); }

private:
  void LoadFromField();
  void StoreToField();
  void Clicked(int index);
  std::string ValueOf(int index) const;
  QButtonGroup* group_;
  std::vector<QRadioButton*> buttons_;
  std::vector<std::string> items_, values_;
  std::string pending_;
};

// A memo: several lines; Enter starts a new line (it never moves on), Tab
// moves on. Stored line breaks are "\r\n". BLOB fields show their whole text.
class TDBMemo : public QPlainTextEdit, public TFieldControl {
public:
  explicit TDBMemo(QWidget* parent = nullptr);

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

private:
  void ReloadFromField() override { LoadFromField(); }
  void LoadFromField();
  void StoreToField();
  bool loading_ = false;
};

// A combo box with a pick list: the text may be typed or picked from Items.
class TDBComboBox : public QComboBox, public TFieldControl {
public:
  explicit TDBComboBox(QWidget* parent = nullptr);
  void SetItems(const std::vector<std::string>& items);
  TEditCharCase CharCase() const { return validator_->CharCase(); }
  void SetCharCase(TEditCharCase value) { validator_->SetCharCase(value); }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void ReloadFromField() override { LoadFromField(); }
  void LoadFromField();
  void StoreToField();
  void Picked(int index);
  TWin1252Validator* validator_;
};

// An image from a graphic field, stretched to the control (Stretch, on by
// default). Any format Qt reads is shown; LoadFromFile stores a file's bytes.
class TDBImage : public QLabel, public TFieldControl {
public:
  explicit TDBImage(QWidget* parent = nullptr);
  bool Stretch() const { return hasScaledContents(); }
  void SetStretch(bool value) { setScaledContents(value); }
  // Stores the picture file in the field (the dataset goes into edit state).
  // Raises "Cannot open file \"%s\"" or "Bitmap image is not valid"; does
  // nothing when the field may not be changed.
  void LoadFromFile(const std::string& fileName);

private:
  void LoadFromField();
  void StoreToField();
  std::string pending_;
};

}  // namespace plat
