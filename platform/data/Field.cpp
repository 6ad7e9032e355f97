// The field base: identity, display properties, raw data through the
// dataset, validation, text events and lookups; and the field list.
#include "platform/data/Field.h"

#include <atomic>
#include <cstring>

#include "platform/data/DataMessages.h"
#include "platform/data/DataSet.h"

namespace plat {

// Gives a dataset column the behaviour shared by the field classes; the typed getters and setters
// here only raise, so a subclass overrides those its type supports. Reads reach the dataset's
// record through GetData, except while Validate runs, when they see the proposed value; writes go
// through SetData. CalcLookupValue fills a lookup field by asking the lookup dataset or a cached
// list built on first need. TFields owns the fields in order and takes a new stamp on each change
// to the list or a field's name.
TField::TField(TFieldType dataType, int defaultSize) : dataType_(dataType), size_(defaultSize) {}

TField::~TField() = default;

void TField::CheckInactive() const {
  // A field not yet attached to a dataset passes, so it can be set up freely before it is added.
  if (dataSet_ && dataSet_->Active())
    DatabaseError(msg::DataSetOpen, dataSet_->Name());
}

void TField::SetFieldName(const std::string& name) {
  CheckInactive();
  if (dataSet_ && name != fieldName_) {
    TField* other = dataSet_->FindField(name);
    // The search ignores case, so it can find this very field. Excluding it lets "Name" be renamed
    // to "NAME".
    if (other && other != this)
      DatabaseErrorFmt(msg::DuplicateFieldName, {name}, dataSet_->Name());
  }
  fieldName_ = name;
  // Renews the list's stamp, so that fields remembered by name are looked up again.
  if (dataSet_)
    dataSet_->Fields().Changed();
}

void TField::SetFieldKind(TFieldKind kind) {
  CheckInactive();
  fieldKind_ = kind;
}

int TField::Index() const { return dataSet_ ? dataSet_->fields_.IndexOf(this) : -1; }

void TField::SetIndex(int index) {
  if (!dataSet_)
    return;
  int from = Index();
  int count = dataSet_->fields_.Count();
  // Out-of-range positions are clamped: in a list of 5, index 9 becomes 4 and -3 becomes 0.
  if (index < 0)
    index = 0;
  if (index >= count)
    index = count - 1;
  if (from == index)
    return;
  dataSet_->fields_.Move(from, index);
  PropertyChanged(true);
}

void TField::CheckTypeSize(int size) const {
  // The base accepts only size 0; a class with a real size must override this, or SetSize raises
  // for it.
  if (size != 0)
    DatabaseError(msg::InvalidFieldSize);
}

void TField::SetSize(int size) {
  CheckInactive();
  // Checked before the store, so a refused size leaves the old one in place.
  CheckTypeSize(size);
  size_ = size;
}

int TField::DataSize() const { return 0; }

void TField::PropertyChanged(bool layoutAffected) {
  // On a closed dataset no event is sent; the new value is just kept.
  if (dataSet_ && dataSet_->Active())
    dataSet_->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange, 0);
}

void TField::SetDisplayLabel(const std::string& label) {
  // A label equal to the field name is stored as empty, so DisplayLabel keeps following the name
  // after a rename.
  ChangeProperty(displayLabel_, label == fieldName_ ? std::string() : label, true);
}

void TField::SetDisplayWidth(int width) { ChangeProperty(displayWidth_, width, true); }

void TField::SetVisible(bool value) { ChangeProperty(visible_, value, true); }

void TField::SetReadOnly(bool value) { ChangeProperty(readOnly_, value, true); }

void TField::SetAlignment(TAlignment value) { ChangeProperty(alignment_, value, false); }

bool TField::IsIndexField() const {
  // Calculated and lookup fields have no positive number, so they are ruled out without asking the
  // dataset.
  return dataSet_ && fieldNo_ > 0 && dataSet_->GetIsIndexField(const_cast<TField*>(this));
}

bool TField::CanModify() const {
  if (readOnly_ || !dataSet_)
    return false;
  if (fieldKind_ == fkCalculated || fieldKind_ == fkLookup)
    return false;
  return dataSet_->CanModify();
}

void TField::SetLookupDataSet(TDataSet* dataSet) {
  CheckInactive();
  lookupDataSet_ = dataSet;
  RefreshLookupList();
}

void TField::SetKeyFields(const std::string& names) {
  CheckInactive();
  // The cached list holds only the lookup dataset's own keys and results, so unlike the setters
  // below this one need not drop it.
  keyFields_ = names;
}

void TField::SetLookupKeyFields(const std::string& names) {
  CheckInactive();
  lookupKeyFields_ = names;
  RefreshLookupList();
}

void TField::SetLookupResultField(const std::string& name) {
  CheckInactive();
  lookupResultField_ = name;
  RefreshLookupList();
}

void TField::SetLookupCache(bool value) {
  lookupCache_ = value;
  RefreshLookupList();
}

void TField::BuildLookupList() {
  // The caller must have checked that the lookup dataset is set and active; CalcLookupValue does
  // so.
  TDataSet& source = *lookupDataSet_;
  lookupList_.clear();
  lookupByOrdinal_.clear();
  lookupKeysOrdinal_ = true;
  // The scan moves the lookup dataset's cursor, so its place is remembered and its controls are
  // held off until the scan is over.
  const TBookmark here = source.GetBookmark();
  source.DisableControls();
  try {
    source.First();
    while (!source.Eof()) {
      lookupList_.emplace_back(source.FieldValues(lookupKeyFields_), source.FieldValues(lookupResultField_));
      const Variant& key = lookupList_.back().first;
      if (key.IsOrdinal() && key.VarType() != varBoolean)
        lookupByOrdinal_.emplace(key.AsInt64(), lookupList_.size() - 1);
      else if (!key.IsNullOrEmpty())  // a null key never matches
        lookupKeysOrdinal_ = false;
      source.Next();
    }
    if (here.empty())
      source.First();
    else
      source.GotoBookmark(here);
  } catch (...) {
    // A half-read list must not answer lookups. The valid flag is still false here, so the next
    // cached lookup starts over.
    lookupList_.clear();
    lookupByOrdinal_.clear();
    source.EnableControls();
    throw;
  }
  source.EnableControls();
  // Set last, once the whole list has been read and the cursor put back.
  lookupListValid_ = true;
}

Variant TField::CachedLookup(const Variant& keys) {
  if (!lookupListValid_)
    BuildLookupList();
  // A single null key matches nothing. In a composite key, a null part matches only a null part in
  // the same position.
  auto same = [](const Variant& a, const Variant& b) {
    if (a.IsArray() != b.IsArray() || a.ArrayCount() != b.ArrayCount())
      return false;
    if (!a.IsArray())
      return !a.IsNullOrEmpty() && !b.IsNullOrEmpty() && Variant::Compare(a, b, false) == 0;
    for (size_t i = 0; i < a.ArrayCount(); ++i)
      if (a[i].IsNullOrEmpty() != b[i].IsNullOrEmpty() ||
          (!a[i].IsNullOrEmpty() && Variant::Compare(a[i], b[i], false) != 0))
        return false;
    return true;
  };
  // Used only when the wanted key and the list's non-null keys are all ordinal and not boolean; a
  // miss in the map is then final. Otherwise the list is searched in order and the first match
  // wins.
  if (lookupKeysOrdinal_ && keys.IsOrdinal() && keys.VarType() != varBoolean) {
    const auto found = lookupByOrdinal_.find(keys.AsInt64());
    return found == lookupByOrdinal_.end() ? Variant::Null() : lookupList_[found->second].second;
  }
  for (const auto& [key, result] : lookupList_)
    if (same(key, keys))
      return result;
  return Variant::Null();
}

const TFormatSettings& TField::FormatSettings() const {
  if (dataSet_)
    return dataSet_->FormatSettings();
  return UserFormatSettings();
}

// ---- raw data ----

bool TField::GetData(void* buffer) const {
  if (!dataSet_)
    DatabaseErrorFmt(msg::DataSetMissing, {DisplayName()});
  if (validating_) {
    // During validation a null buffer means that the proposed value is null, not that there is
    // nothing to read.
    if (!valueBuffer_)
      return false;
    if (buffer)
      std::memcpy(buffer, valueBuffer_, DataSize());
    return true;
  }
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  if (!dataSet_)
    DatabaseErrorFmt(msg::DataSetMissing, {DisplayName()});
  dataSet_->SetFieldData(this, buffer);
}

bool TField::IsNull() const { return !GetData(nullptr); }

bool TField::GetFloat(double& value) const {
  // Costs two reads of the record, one for null and one for the value; a subclass can override
  // this to do it in one.
  if (IsNull()) {
    value = 0;
    return false;
  }
  value = GetAsFloat();
  return true;
}

void TField::Clear() { SetData(nullptr); }

void TField::CheckReadOnly() const {
  if (readOnly_)
    DatabaseErrorFmt(msg::FieldReadOnly, {DisplayName()});
}

void TField::Validate(const void* buffer) {
  if (!OnValidate)
    return;
  // From here GetData answers from the buffer, so the handler sees the proposed value through the
  // ordinary accessors.
  validating_ = true;
  valueBuffer_ = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    // Reset before rethrowing, or later reads would still go to a buffer that may no longer exist.
    validating_ = false;
    valueBuffer_ = nullptr;
    throw;
  }
  validating_ = false;
  valueBuffer_ = nullptr;
}

void TField::Change() {
  if (OnChange)
    OnChange(*this);
}

void TField::FocusControl() {
  if (!dataSet_ || !dataSet_->Active())
    return;
  TFocusRequest request{this, false};
  // The request lives on this stack frame, so its address is good only until DataEvent returns.
  dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&request));
}

void TField::CalcLookupValue() {
  // Without an open lookup dataset the field becomes null rather than raising.
  if (!lookupDataSet_ || !lookupDataSet_->Active() || !dataSet_) {
    Clear();
    return;
  }
  Variant keys;
  // Uses the key fields resolved at binding time. The names are parsed only when that list is
  // empty.
  if (keyFieldList_.size() == 1) {
    keys = keyFieldList_[0]->AsVariant();
  } else if (!keyFieldList_.empty()) {
    std::vector<Variant> values;
    values.reserve(keyFieldList_.size());
    for (TField* key : keyFieldList_)
      values.push_back(key->AsVariant());
    keys = Variant::Array(std::move(values));
  } else {
    keys = dataSet_->FieldValues(keyFields_);
  }
  // No key, no match: a row whose key is null is not the row of a missing key.
  bool anyKey = !keys.IsNullOrEmpty();
  if (keys.IsArray()) {
    // A composite key is given up only when all its parts are null: (null, 5) is still looked up,
    // (null, null) clears the field.
    anyKey = false;
    for (size_t i = 0; i < keys.ArrayCount(); ++i)
      anyKey = anyKey || !keys[i].IsNullOrEmpty();
  }
  if (!anyKey) {
    Clear();
    return;
  }
  // A cached miss returns Null, which SetAsVariant turns into Clear.
  SetAsVariant(lookupCache_ ? CachedLookup(keys)
                            : lookupDataSet_->Lookup(lookupKeyFields_, keys, lookupResultField_));
}

// ---- typed access defaults ----

void TField::AccessError(const char* typeName) const {
  DatabaseErrorFmt(msg::FieldAccessError, {DisplayName(), typeName});
}

// No return statement is needed in these defaults, because AccessError never returns.
std::string TField::GetAsString() const { AccessError("String"); }
void TField::SetAsStringImpl(const std::string&) { AccessError("String"); }
int32_t TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsIntegerImpl(int32_t) { AccessError("Integer"); }
int64_t TField::GetAsLargeInt() const { AccessError("LargeInt"); }
void TField::SetAsLargeIntImpl(int64_t) { AccessError("LargeInt"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloatImpl(double) { AccessError("Float"); }
Currency TField::GetAsCurrency() const { AccessError("Currency"); }
void TField::SetAsCurrencyImpl(Currency) { AccessError("Currency"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTimeImpl(TDateTime) { AccessError("DateTime"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBooleanImpl(bool) { AccessError("Boolean"); }
Variant TField::GetAsVariant() const { AccessError("Variant"); }
void TField::SetVarValue(const Variant&) { AccessError("Variant"); }

void TField::SetAsVariant(const Variant& value) {
  // Null is diverted here, so overrides of SetVarValue called from this method need not handle it.
  if (value.IsNullOrEmpty())
    Clear();
  else
    SetVarValue(value);
}

Variant TField::OldValue() const {
  return dataSet_ ? dataSet_->GetStateFieldValue(dsOldValue, const_cast<TField*>(this)) : Variant::Null();
}
Variant TField::NewValue() const {
  return dataSet_ ? dataSet_->GetStateFieldValue(dsNewValue, const_cast<TField*>(this)) : Variant::Null();
}
Variant TField::CurValue() const {
  return dataSet_ ? dataSet_->GetStateFieldValue(dsCurValue, const_cast<TField*>(this)) : Variant::Null();
}

std::string TField::GetText(bool) const { return GetAsString(); }

void TField::SetTextValue(const std::string& text) { SetAsStringImpl(text); }

std::string TField::Text() const {
  // The text starts empty, so a handler that does not set it yields an empty string, not the
  // field's value.
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField&>(*this), text, false);
  else
    text = GetText(false);
  return text;
}

std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField&>(*this), text, true);
  else
    text = GetText(true);
  return text;
}

void TField::SetText(const std::string& text) {
  // With a handler assigned nothing else is stored; the handler must write the value itself.
  if (OnSetText)
    OnSetText(*this, text);
  else
    SetTextValue(text);
}

// ---- TFields ----

TField* TFields::FindField(const std::string& name) const {
  for (const auto& f : list_)
    if (CompareText1252(f->FieldName(), name, true) == 0)
      return f.get();
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (!f)
    DatabaseErrorFmt(msg::FieldNotFound, {name}, dataSet_ ? dataSet_->Name() : std::string());
  return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  // Calculated and lookup fields are skipped because they share the number -1 and cannot be told
  // apart by it.
  for (const auto& f : list_)
    if (f->FieldNo() == fieldNo && f->FieldKind() != fkCalculated && f->FieldKind() != fkLookup)
      return f.get();
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].get() == field)
      return static_cast<int>(i);
  return -1;
}

namespace {
uint64_t NextFieldsStamp() {
  // One counter serves all lists in the process, which is why no two share a stamp. It is atomic
  // because datasets may live on different threads.
  static std::atomic<uint64_t> last{0};
  return ++last;
}
}  // namespace

TFields::TFields(TDataSet* dataSet) : dataSet_(dataSet), stamp_(NextFieldsStamp()) {}

void TFields::Changed() { stamp_ = NextFieldsStamp(); }

void TFields::Clear() {
  // Destroys the fields, so pointers handed out earlier become invalid.
  list_.clear();
  Changed();
}

TField* TFields::Add(std::unique_ptr<TField> field) {
  Changed();
  list_.push_back(std::move(field));
  // The pointer stays valid when the vector grows, since only the owning pointers are moved.
  return list_.back().get();
}

std::unique_ptr<TField> TFields::Remove(TField* field) {
  int i = IndexOf(field);
  if (i < 0)
    return nullptr;
  // Ownership passes to the caller, and dropping the result destroys the field. A field not in
  // this list gives nullptr and leaves the stamp alone.
  std::unique_ptr<TField> owned = std::move(list_[i]);
  list_.erase(list_.begin() + i);
  Changed();
  return owned;
}

void TFields::Move(int from, int to) {
  // Both positions must be valid; SetIndex clamps its target first. The target counts in the final
  // order: moving 0 to 2 in A B C D leaves B C D, then gives B C A D.
  std::unique_ptr<TField> f = std::move(list_[from]);
  list_.erase(list_.begin() + from);
  list_.insert(list_.begin() + to, std::move(f));
  Changed();
}

}  // namespace plat
