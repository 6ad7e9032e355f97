// TField, the base of the field classes: one column of a dataset's current
// record, read and written through the dataset's field-data protocol in the
// field's native buffer form, with its display properties, its text and
// value conversions, validation and change events, and calculated and lookup
// kinds. TFields is the dataset's owning list. Fields belong to one dataset
// and are used by the dataset's thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "platform/data/DataTypes.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/Variant.h"

namespace plat {

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField& sender)>;
// OnGetText: set text; displayText tells whether the text is for display
// (DisplayText) or for editing (Text).
using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField& sender, const std::string& text)>;

class TField {
public:
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // ---- identity and layout ----
  TDataSet* DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  // Needs the dataset closed ("Cannot perform this operation on an open dataset").
  void SetFieldName(const std::string& name);
  // The dataset's number for the column (> 0 for data fields, -1 for
  // calculated and lookup fields once bound, 0 before binding).
  int FieldNo() const { return fieldNo_; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind);  // needs the dataset closed
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool Lookup() const { return fieldKind_ == fkLookup; }
  // Position in the dataset's field list; setting moves the field there.
  int Index() const;
  void SetIndex(int index);
  // Size: characters of a string, decimals of a BCD, 0 for most types.
  int Size() const { return size_; }
  void SetSize(int size);  // needs the dataset closed
  // Bytes of the native buffer form (string: Size + 1; 0 for BLOBs).
  virtual int DataSize() const;
  virtual bool IsBlob() const { return false; }
  // Offset of the field's slot in a record buffer's calculated-field area
  // (null-flag byte, then the value), set when the dataset binds its fields.
  int Offset() const { return offset_; }

  // ---- display properties ----
  // The label, or the field name when no label was set.
  std::string DisplayLabel() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(const std::string& label);
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int width);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  const std::string& EditMask() const { return editMask_; }
  void SetEditMask(const std::string& mask) { editMask_ = mask; }
  const std::string& DefaultExpression() const { return defaultExpression_; }
  void SetDefaultExpression(const std::string& value) { defaultExpression_ = value; }
  const std::string& Origin() const { return origin_; }
  void SetOrigin(const std::string& value) { origin_ = value; }
  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  // Whether the field is a key field of the dataset's active index.
  bool IsIndexField() const;
  // Whether a value may be written now: not read-only, the dataset can modify
  // and (for data fields) the dataset allows it.
  bool CanModify() const;

  // ---- lookup ----
  // The lookup dataset is not owned; it must outlive this field or be unset first.
  TDataSet* LookupDataSet() const { return lookupDataSet_; }
  void SetLookupDataSet(TDataSet* dataSet);  // needs the dataset closed
  const std::string& KeyFields() const { return keyFields_; }
  void SetKeyFields(const std::string& names);
  const std::string& LookupKeyFields() const { return lookupKeyFields_; }
  void SetLookupKeyFields(const std::string& names);
  const std::string& LookupResultField() const { return lookupResultField_; }
  void SetLookupResultField(const std::string& name);
  // With LookupCache the lookup dataset is read once into a list of key and
  // result values, which answers every lookup until RefreshLookupList.
  bool LookupCache() const { return lookupCache_; }
  void SetLookupCache(bool value);
  // Drops the list; the next lookup reads the lookup dataset again.
  void RefreshLookupList() { lookupList_.clear(), lookupByOrdinal_.clear(), lookupListValid_ = false; }

  // ---- raw data ----
  // Copies the native value into buffer (DataSize bytes; nullptr only asks).
  // Returns false for null. Raises "Field '%s' has no dataset" without one.
  bool GetData(void* buffer) const;
  // Writes the native value (nullptr = null) through the dataset.
  void SetData(const void* buffer);
  virtual bool IsNull() const;
  // Sets the value to null.
  virtual void Clear();

  // ---- typed access ----
  // Reads convert from the field's type; a conversion the type does not
  // offer raises "Cannot access field '%s' as type %s". Null reads as "", 0,
  // false or a zero date. Writes check the value and raise EDatabaseError
  // or EConvertError on a bad one, leaving the field unchanged.
  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& value) { SetAsStringImpl(value); }
  int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int32_t value) { SetAsIntegerImpl(value); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t value) { SetAsLargeIntImpl(value); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double value) { SetAsFloatImpl(value); }
  // AsFloat and !IsNull in one read of the record: false (value 0) for null.
  virtual bool GetFloat(double& value) const;
  Currency AsCurrency() const { return GetAsCurrency(); }
  void SetAsCurrency(Currency value) { SetAsCurrencyImpl(value); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime value) { SetAsDateTimeImpl(value); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool value) { SetAsBooleanImpl(value); }
  // Null for a null field, else a variant of the field's natural type.
  Variant AsVariant() const { return GetAsVariant(); }
  // Null or empty clears the field; any other value is converted.
  void SetAsVariant(const Variant& value);
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  // The value when editing began (the dataset's old-value state).
  Variant OldValue() const;
  // The value being written (dsNewValue) and the value in the table (dsCurValue).
  Variant NewValue() const;
  Variant CurValue() const;

  // ---- text ----
  // The text for editing: OnGetText(displayText = false) when assigned, else
  // the field's edit text (EditFormat where the type has one).
  std::string Text() const;
  // Stores typed text: OnSetText when assigned, else the type's text reading.
  void SetText(const std::string& text);
  // The text for display: OnGetText(displayText = true), else DisplayFormat.
  std::string DisplayText() const;

  // ---- events (named as the platform names them) ----
  TFieldNotifyEvent OnValidate;  // before a new value is stored; raise to refuse it
  TFieldNotifyEvent OnChange;    // after a value was stored
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  // ---- used by datasets ----
  // Runs OnValidate with the field reading the proposed value from buffer
  // (nullptr = null). An exception from the handler propagates and the
  // caller must not store the value.
  void Validate(const void* buffer);
  // Runs OnChange (the dataset calls it after storing a value).
  void Change();
  // Asks the controls showing the field to take the focus.
  void FocusControl();
  // Computes a lookup field's value from its lookup dataset (calc state).
  void CalcLookupValue();
  // Settings of the field's dataset (default settings without one).
  const TFormatSettings& FormatSettings() const;
  // Drops state the field keeps per record (BLOB modified flags).
  virtual void FreeBuffers() {}

protected:
  explicit TField(TFieldType dataType, int defaultSize = 0);
  void SetDataType(TFieldType type) { dataType_ = type; }

  virtual std::string GetAsString() const;
  virtual void SetAsStringImpl(const std::string& value);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsIntegerImpl(int32_t value);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntImpl(int64_t value);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatImpl(double value);
  virtual Currency GetAsCurrency() const;
  virtual void SetAsCurrencyImpl(Currency value);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeImpl(TDateTime value);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanImpl(bool value);
  virtual Variant GetAsVariant() const;
  // Stores a non-null variant (called by SetAsVariant).
  virtual void SetVarValue(const Variant& value);
  // The edit (displayText false) or display text of the value.
  virtual std::string GetText(bool displayText) const;
  // Reads typed text; the default stores it with SetAsString.
  virtual void SetTextValue(const std::string& text);
  virtual int DefaultWidth() const { return 10; }
  // Checks a size for the class; raises "Invalid field size" when it does not fit.
  virtual void CheckTypeSize(int size) const;

  [[noreturn]] void AccessError(const char* typeName) const;
  // Raises "Field '%s' cannot be modified" when the field is read-only.
  void CheckReadOnly() const;
  // Raises when the dataset is open (for structural property changes).
  void CheckInactive() const;
  // Tells the dataset's controls that a display property changed.
  void PropertyChanged(bool layoutAffected);
  // Stores Value in Member and, when that changed it, calls PropertyChanged.
  template <typename T>
  void ChangeProperty(T& member, const T& value, bool layoutAffected) {
    if (member == value)
      return;
    member = value;
    PropertyChanged(layoutAffected);
  }

private:
  friend class TDataSet;
  friend class TFields;
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  int fieldNo_ = 0;
  TFieldType dataType_;
  TFieldKind fieldKind_ = fkData;
  int size_ = 0;
  int offset_ = 0;
  std::string displayLabel_;
  int displayWidth_ = 0;
  bool visible_ = true;
  bool readOnly_ = false;
  bool required_ = false;
  TAlignment alignment_ = taLeftJustify;
  std::string editMask_, defaultExpression_, origin_;
  int tag_ = 0;
  TDataSet* lookupDataSet_ = nullptr;
  std::string keyFields_, lookupKeyFields_, lookupResultField_;
  // The key fields, found when the data set binds its fields: every row's
  // look-up would otherwise parse the names and search the fields again.
  std::vector<TField*> keyFieldList_;
  bool lookupCache_ = false;
  std::vector<std::pair<Variant, Variant>> lookupList_;  // key values, result value
  // Where every key of the list is a whole number (an identifier), the first
  // entry of each: a look-up of a whole number goes straight to it.
  std::unordered_map<int64_t, size_t> lookupByOrdinal_;
  bool lookupKeysOrdinal_ = false;
  bool lookupListValid_ = false;
  void BuildLookupList();
  Variant CachedLookup(const Variant& keys);
  // While OnValidate runs, reads come from the proposed value.
  bool validating_ = false;
  const void* valueBuffer_ = nullptr;
};

// The fields of a dataset, in order; owns them.
class TFields {
public:
  explicit TFields(TDataSet* dataSet);
  int Count() const { return static_cast<int>(list_.size()); }
  TField* operator[](int index) const { return list_[index].get(); }
  TField* Fields(int index) const { return list_[index].get(); }
  // The field of that name (ignoring case), or nullptr.
  TField* FindField(const std::string& name) const;
  // The field of that name; "Field '%s' not found" (named after the dataset).
  TField* FieldByName(const std::string& name) const;
  // The data field with that number, or nullptr.
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* field) const;
  // Changes whenever a field is added, removed, moved or renamed, and no two
  // field lists ever share a value: a field found by name stays valid while
  // the stamp it was found under holds.
  uint64_t Stamp() const { return stamp_; }

private:
  friend class TDataSet;
  friend class TField;
  TField* Add(std::unique_ptr<TField> field);
  std::unique_ptr<TField> Remove(TField* field);
  void Move(int from, int to);
  void Clear();
  void Changed();
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TField>> list_;
  uint64_t stamp_;
};

}  // namespace plat
