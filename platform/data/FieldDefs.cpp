// Definition collections: update bracket, lookups by name, field and index
// definitions.
#include "platform/data/FieldDefs.h"

#include "platform/data/DataMessages.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Variant.h"

namespace plat {

namespace {

// Keeps lists of named field and index definitions and tells the dataset when they change. A
// setter that alters an item calls the item's Changed, which passes to the owning collection. The
// collection either reports at once or, inside an update bracket, marks the change pending until
// the outermost EndUpdate. Both Add methods use such a bracket, so building one definition gives
// one report. Lookups scan the list in order and ignore case, and the Find variants raise an error
// where FindDef returns null.
std::string OwnerName(const TDefCollection& c) { return c.DataSet() ? c.DataSet()->Name() : std::string(); }

}  // namespace

// ---- TNamedItem ----

void TNamedItem::SetName(const std::string& name) {
  // The test is case-sensitive although lookups are not, so changing "city" to "City" is stored
  // and reported.
  if (name == name_)
    return;
  name_ = name;
  Changed();
}

// Found by scanning for this object's address. No position is stored, so deleting an item leaves
// nothing to renumber.
int TNamedItem::Index() const {
  if (!collection_)
    return -1;
  for (int i = 0; i < collection_->Count(); ++i)
    if (collection_->ItemAt(i) == this)
      return i;
  return -1;
}

void TNamedItem::Changed() {
  if (collection_)
    collection_->Changed();
}

// ---- TDefCollection ----

TNamedItem* TDefCollection::ItemAt(int index) const {
  if (index < 0 || index >= Count())
    return nullptr;
  return items_[index].get();
}

int TDefCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareText1252(items_[i]->Name(), name, true) == 0)
      return i;
  return -1;
}

TNamedItem* TDefCollection::FindItem(const std::string& name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : items_[i].get();
}

TNamedItem* TDefCollection::AddItem(std::unique_ptr<TNamedItem> item) {
  item->collection_ = this;
  items_.push_back(std::move(item));
  Changed();
  return items_.back().get();
}

// Destroys the items, so pointers obtained from ItemAt or Find become invalid. Clearing an empty
// list reports nothing.
void TDefCollection::Clear() {
  if (items_.empty())
    return;
  items_.clear();
  Changed();
}

void TDefCollection::Delete(int index) {
  if (index < 0 || index >= Count())
    return;
  items_.erase(items_.begin() + index);
  Changed();
}

// Brackets nest: after two BeginUpdate calls and three changes, the first EndUpdate takes the
// count from 2 to 1 silently and the second reports once. An unmatched call is ignored, which
// keeps the count from going negative.
void TDefCollection::EndUpdate() {
  if (updateCount_ == 0)
    return;
  if (--updateCount_ == 0 && pending_)
    Changed();
}

void TDefCollection::Changed() {
  if (updateCount_ > 0) {
    pending_ = true;
    return;
  }
  // Reset before the callbacks run, so a change they make under a bracket they leave open stays
  // pending.
  pending_ = false;
  if (dataSet_)
    dataSet_->DefChanged(this);
  if (OnUpdate)
    OnUpdate(*this);
}

// ---- TFieldDef ----

int DefaultFieldSize(TFieldType type) {
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBCD:
      return 4;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftArray:
      return 10;
    case ftGuid:
      return 38;
    default:
      return 0;
  }
}

// Has no equality test: setting ftString again on a definition of size 50 puts the size back to 20
// and reports. Callers therefore set the type before the size.
void TFieldDef::SetDataType(TFieldType value) {
  dataType_ = value;
  size_ = DefaultFieldSize(value);
  Changed();
}

void TFieldDef::SetSize(int value) {
  if (value == size_)
    return;
  size_ = value;
  Changed();
}

void TFieldDef::SetPrecision(int value) {
  if (value == precision_)
    return;
  precision_ = value;
  Changed();
}

void TFieldDef::SetAttributes(TFieldAttributes value) {
  if (value == attributes_)
    return;
  attributes_ = value;
  Changed();
}

void TFieldDef::SetRequired(bool value) {
  SetAttributes(value ? (attributes_ | faRequired) : (attributes_ & ~faRequired));
}

TField* TFieldDef::CreateField(TDataSet& dataSet) {
  std::unique_ptr<TField> field = dataSet.CreateFieldForType(dataType_);
  if (!field)
    DatabaseErrorFmt(msg::UnknownFieldType, {Name()}, dataSet.Name());
  field->SetFieldName(Name());
  // Decided by the type of the field actually created, not by dataType_. Types not listed keep the
  // size they were created with.
  switch (field->DataType()) {
    case ftString:
    case ftFixedChar:
    case ftBytes:
    case ftVarBytes:
    case ftBCD:
      field->SetSize(size_);
      break;
    default:
      break;
  }
  // An ftAutoInc definition gives a field that is not required, even when faRequired is set.
  field->SetRequired(Required() && dataType_ != ftAutoInc);
  field->SetReadOnly((attributes_ & faReadonly) != 0);
  if (internalCalc_)
    field->SetFieldKind(fkInternalCalc);
  return dataSet.AddFieldObject(std::move(field));
}

// ---- TFieldDefs ----

TFieldDef* TFieldDefs::AddFieldDef() { return static_cast<TFieldDef*>(AddItem(std::make_unique<TFieldDef>())); }

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required, int fieldNo) {
  if (name.empty())
    DatabaseError(msg::FieldNameMissing, OwnerName(*this));
  BeginUpdate();
  TFieldDef* def;
  try {
    def = AddFieldDef();
    // The new definition is already counted here, so the first one added with fieldNo 0 gets
    // number 1.
    def->SetFieldNo(fieldNo != 0 ? fieldNo : Count());
    def->SetName(name);
    def->SetDataType(dataType);
    def->SetSize(size);  // after the type, so 0 stays 0 rather than the type's default
    def->SetRequired(required);
  } catch (...) {
    // Without this the count would stay above zero after an exception and hold back later reports.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(const std::string& name) const {
  TFieldDef* def = FindDef(name);
  if (!def)
    DatabaseErrorFmt(msg::FieldNotFound, {name}, OwnerName(*this));
  return def;
}

void TFieldDefs::Update() {
  if (DataSet())
    DataSet()->UpdateFieldDefs();
}

// ---- TIndexDef ----

void TIndexDef::SetFields(const std::string& value) {
  if (value == fields_)
    return;
  fields_ = value;
  Changed();
}

void TIndexDef::SetDescFields(const std::string& value) {
  if (value == descFields_)
    return;
  descFields_ = value;
  Changed();
}

void TIndexDef::SetCaseInsFields(const std::string& value) {
  if (value == caseInsFields_)
    return;
  caseInsFields_ = value;
  Changed();
}

void TIndexDef::SetOptions(TIndexOptions value) {
  if (value == options_)
    return;
  options_ = value;
  Changed();
}

void TIndexDef::SetExpression(const std::string& value) {
  if (value == expression_)
    return;
  expression_ = value;
  Changed();
}

// ---- TIndexDefs ----

TIndexDef* TIndexDefs::AddIndexDef() { return static_cast<TIndexDef*>(AddItem(std::make_unique<TIndexDef>())); }

TIndexDef* TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  // IndexOf ignores case, so "ByName" is refused when "BYNAME" exists. The test comes before the
  // bracket, so a refused name leaves the list and the count untouched.
  if (IndexOf(name) >= 0)
    DatabaseErrorFmt(msg::DuplicateIndexName, {name}, OwnerName(*this));
  BeginUpdate();
  TIndexDef* def;
  try {
    def = AddIndexDef();
    def->SetName(name);
    def->SetFields(fields);
    def->SetOptions(options);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TIndexDef* TIndexDefs::Find(const std::string& name) const {
  TIndexDef* def = FindDef(name);
  if (!def)
    DatabaseErrorFmt(msg::IndexNotFound, {name}, OwnerName(*this));
  return def;
}

TIndexDef* TIndexDefs::FindIndexForFields(const std::string& fields) {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (!def)
    DatabaseErrorFmt(msg::NoIndexForFields, {fields}, OwnerName(*this));
  return def;
}

int FindIndexPosition(int count, const std::function<TIndexOptions(int)>& optionsAt,
                      const std::function<std::string(int)>& fieldsAt, const std::string& fields,
                      bool caseInsensitive) {
  auto skip = [&](int i) {
    const TIndexOptions options = optionsAt(i);
    return (options & (ixDescending | ixExpression)) || (caseInsensitive && !(options & ixCaseInsensitive));
  };
  // A full pass for exact matches comes first, so with indexes "City;Name" and "City" a search for
  // "City" returns position 1, not the earlier prefix match.
  for (int i = 0; i < count; ++i)
    if (!skip(i) && CompareText1252(fieldsAt(i), fields, true) == 0)
      return i;
  for (int i = 0; i < count; ++i) {
    const std::string own = fieldsAt(i);
    if (skip(i) || own.size() < fields.size())
      continue;
    if (CompareText1252(own.substr(0, fields.size()), fields, true) != 0)
      continue;
    // The prefix must end at a field boundary. For "City", "City;Name" has ';' at position 4 and
    // matches, while "CityCode" has 'C' there and does not.
    if (own.size() == fields.size() || own[fields.size()] == ';')
      return i;
  }
  return -1;
}

// Calls the virtual Update first, so a derived class can refresh the list before it is searched.
TIndexDef* TIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  Update();
  const int i = FindIndexPosition(
      Count(), [this](int n) { return Items(n)->Options(); }, [this](int n) { return Items(n)->Fields(); }, fields,
      caseInsensitive);
  return i < 0 ? nullptr : Items(i);
}

void TIndexDefs::Update() {}

}  // namespace plat
