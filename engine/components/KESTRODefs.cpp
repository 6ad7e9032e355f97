// Field and index definitions of the engine's datasets: setters' rules, the
// adders, the index search by fields, and the engine-to-platform conversion.
#include "engine/components/KESTRODefs.h"

#include <memory>

#include "platform/data/DataMessages.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Variant.h"

namespace kestro {

namespace {

std::string OwnerName(const plat::TDefCollection* c) {
  return c && c->DataSet() ? c->DataSet()->Name() : std::string();
}

// Runs Body inside the collection's update bracket (when there is one).
template <class F>
void InUpdate(plat::TDefCollection* c, F&& body) {
  // The bracket is closed on both ways out. An exception that skipped EndUpdate would leave the
  // collection in update mode for good.
  if (!c) {
    body();
    return;
  }
  c->BeginUpdate();
  try {
    body();
  } catch (...) {
    c->EndUpdate();
    throw;
  }
  c->EndUpdate();
}

}  // namespace

// ---- TKESTROFieldDef ----

void TKESTROFieldDef::SetDataType(plat::TFieldType value) {
  dataType_ = value;
  // Choosing a type overwrites the size with that type's default, so code that sets both must set
  // the type first.
  size_ = plat::DefaultFieldSize(value);
  Changed();
}

void TKESTROFieldDef::CheckSize() const {
  // An unknown type or a size of 0 passes for any type; the limits below apply to explicit sizes.
  if (dataType_ == plat::ftUnknown || size_ == 0)
    return;
  // Only the low 16 bits are measured against the limits: a size of 0x10014 is checked as 20.
  const int n = size_ & 0xFFFF;
  bool fits;
  switch (dataType_) {
    case plat::ftString:
    case plat::ftFixedChar:
    case plat::ftWideString:
    case plat::ftGuid:
    case plat::ftBytes:
    case plat::ftVarBytes:
      fits = n >= 1 && n <= 512;
      break;
    case plat::ftBCD:
      fits = n <= 32;
      break;
    default:
      // The remaining types take no explicit size, so ftInteger with a size of 4 is refused.
      fits = false;
      break;
  }
  if (!fits)
    plat::DatabaseError(plat::msg::InvalidFieldSize, OwnerName(Collection()));
}

void TKESTROFieldDef::SetSize(std::int32_t value) {
  size_ = value;
  Changed();
  // The check reads size_, so the value is stored first. A caller that catches the error finds the
  // new size still in the definition.
  CheckSize();
}

void TKESTROFieldDef::SetAttributes(plat::TFieldAttributes value) {
  attributes_ = value;
  Changed();
}

void TKESTROFieldDef::SetRequired(bool value) {
  SetAttributes(value ? (attributes_ | plat::faRequired) : (attributes_ & ~plat::faRequired));
}

void TKESTROFieldDef::SetExtras(const TKESTROFieldExtras& value) {
  extras_ = value;
  Changed();
}

// A platform definition has no extras to give, so those already here are kept. The size follows
// the type, which would otherwise reset it.
void TKESTROFieldDef::Assign(const plat::TFieldDef& source) {
  InUpdate(Collection(), [&] {
    SetFieldNo(source.FieldNo());
    SetName(source.Name());
    SetDataType(source.DataType());
    SetSize(source.Size());
    SetAttributes(source.Attributes());
  });
}

void TKESTROFieldDef::Assign(const TKESTROFieldDef& source) {
  InUpdate(Collection(), [&] {
    SetFieldNo(source.FieldNo());
    SetName(source.Name());
    SetDataType(source.DataType());
    SetSize(source.Size());
    SetAttributes(source.Attributes());
    SetExtras(source.Extras());
  });
}

void TKESTROFieldDef::AssignTo(plat::TFieldDef& target) const {
  InUpdate(target.Collection(), [&] {
    target.SetFieldNo(fieldNo_);
    target.SetName(Name());
    target.SetDataType(dataType_);
    target.SetSize(size_);
    // This class keeps no precision or calculated-field mark, so the target's are reset instead of
    // left over from earlier use. The extras are not carried across.
    target.SetPrecision(0);
    target.SetAttributes(attributes_);
    target.SetInternalCalcField(false);
  });
}

// ---- TKESTROFieldDefs ----

TKESTROFieldDef* TKESTROFieldDefs::Add(const std::string& name, plat::TFieldType dataType, std::int32_t size,
                                       bool required, const TKESTROFieldExtras& extras) {
  return Add(0, name, dataType, size, required, extras);
}

TKESTROFieldDef* TKESTROFieldDefs::Add(std::int32_t fieldNo, const std::string& name, plat::TFieldType dataType,
                                       std::int32_t size, bool required, const TKESTROFieldExtras& extras) {
  if (name.empty())
    plat::DatabaseError(plat::msg::FieldNameMissing, OwnerName(this));
  TKESTROFieldDef* def = nullptr;
  InUpdate(this, [&] {
    // The collection owns the new item; def is only a borrowed pointer, valid until the item is
    // deleted.
    def = static_cast<TKESTROFieldDef*>(AddItem(std::make_unique<TKESTROFieldDef>()));
    try {
      def->SetFieldNo(fieldNo);
      def->SetName(name);
      def->SetDataType(dataType);
      def->SetSize(size);  // after the type, so 0 stays 0 rather than the type's default
      def->SetRequired(required);
      def->SetExtras(extras);
    } catch (...) {
      // A refused value, such as a size the type does not allow, must not leave a half-filled
      // definition behind. The pointer dangles after this, but the rethrow keeps it from being
      // returned.
      Delete(def->Index());
      throw;
    }
  });
  return def;
}

TKESTROFieldDef* TKESTROFieldDefs::Find(const std::string& name) const {
  TKESTROFieldDef* def = FindDef(name);
  if (!def)
    plat::DatabaseErrorFmt(plat::msg::FieldNotFound, {name}, OwnerName(this));
  return def;
}

void TKESTROFieldDefs::Update() {
  plat::TDataSet* table = DataSet();
  if (!table)
    return;
  plat::TFieldDefs& platform = table->FieldDefs();
  // The updated mark goes out to the platform's definitions and comes back after their Update, so
  // both collections agree on whether the table still has to be read.
  platform.SetUpdated(Updated());
  platform.Update();
  SetUpdated(platform.Updated());
}

std::string TKESTROFieldDefs::ItemName(int index, const std::string& ownerName, bool ownerIsTable) const {
  const plat::TNamedItem* item = ItemAt(index);
  // For a table the item's name is returned even when empty. Otherwise an unnamed item gets a
  // made-up one: owner "Orders" and index 0 give "OrdersKESTR1".
  if (ownerIsTable || (item && !item->Name().empty()))
    return item ? item->Name() : std::string();
  // Five letters of the item class's name from its second one on.
  return ownerName + std::string("TKESTROFieldDef").substr(1, 5) + std::to_string(index + 1);
}

// ---- TKESTROIndexDef ----

std::string TKESTROIndexDef::Fields() const { return (options_ & plat::ixExpression) ? std::string() : fields_; }

void TKESTROIndexDef::SetFields(const std::string& value) {
  // The same text is still a change when the index was an expression, because the flag has to go
  // for Fields() to return the text again.
  if (value == fields_ && !(options_ & plat::ixExpression))
    return;
  options_ &= ~plat::ixExpression;
  fields_ = value;
  Changed();
}

void TKESTROIndexDef::SetDescFields(const std::string& value) {
  if (value == descFields_)
    return;
  descFields_ = value;
  Changed();
  // A list of descending fields implies the option. Emptying the list does not take the option
  // away.
  if (!value.empty())
    options_ |= plat::ixDescending;
}

void TKESTROIndexDef::SetOptions(plat::TIndexOptions value) {
  if (value == options_)
    return;
  options_ = value;
  // Descending without a list means all fields: with fields "A;B" the list becomes "A;B" too. This
  // needs the fields to be set before the options.
  if ((value & plat::ixDescending) && descFields_.empty())
    descFields_ = fields_;
  Changed();
}

void TKESTROIndexDef::SetCompression(TIndexCompression value) {
  if (value == compression_)
    return;
  compression_ = value;
  Changed();
}

std::string TKESTROIndexDef::DisplayName() const {
  if (Name().empty() && (options_ & plat::ixPrimary))
    return "<Primary>";
  return Name();
}

void TKESTROIndexDef::Assign(const plat::TIndexDef& source) {
  InUpdate(Collection(), [&] {
    SetName(source.Name());
    SetFields(source.Fields());
    SetDescFields(source.DescFields());
    // The options come last, since SetFields clears the expression flag and SetDescFields may add
    // the descending one; this call sets them to the source's value.
    SetOptions(source.Options());
    SetCompression(icNone);
  });
}

void TKESTROIndexDef::Assign(const TKESTROIndexDef& source) {
  InUpdate(Collection(), [&] {
    SetName(source.Name());
    // The members are copied directly, because Fields() hides the text of an expression index and
    // the setters would adjust the options. One Changed() then covers all of them.
    fields_ = source.fields_;
    descFields_ = source.descFields_;
    options_ = source.options_;
    compression_ = source.compression_;
    Changed();
  });
}

void TKESTROIndexDef::AssignTo(plat::TIndexDef& target) const {
  InUpdate(target.Collection(), [&] {
    target.SetName(Name());
    target.SetFields(Fields());
    target.SetDescFields(descFields_);
    target.SetOptions(options_);
  });
}

// ---- TKESTROIndexDefs ----

TKESTROIndexDef* TKESTROIndexDefs::Add(const std::string& name, const std::string& fields,
                                       plat::TIndexOptions options, const std::string& descFields,
                                       TIndexCompression compression) {
  if (IndexOf(name) >= 0)
    plat::DatabaseErrorFmt(plat::msg::DuplicateIndexName, {name}, OwnerName(this));
  TKESTROIndexDef* def = nullptr;
  InUpdate(this, [&] {
    def = static_cast<TKESTROIndexDef*>(AddItem(std::make_unique<TKESTROIndexDef>()));
    def->SetName(name);
    def->SetFields(fields);
    def->SetDescFields(descFields);
    // SetOptions replaces the whole set, so the descending flag that SetDescFields may have added
    // is carried over. With descFields "B" and options ixPrimary, the result holds both flags.
    const plat::TIndexOptions added = def->Options() & plat::ixDescending;
    def->SetOptions(options | added);
    def->SetCompression(compression);
  });
  return def;
}

TKESTROIndexDef* TKESTROIndexDefs::Find(const std::string& name) const {
  auto* def = static_cast<TKESTROIndexDef*>(FindItem(name));
  if (!def)
    plat::DatabaseErrorFmt(plat::msg::IndexNotFound, {name}, OwnerName(this));
  return def;
}

TKESTROIndexDef* TKESTROIndexDefs::FindIndexForFields(const std::string& fields) {
  // The search here respects case. GetIndexForFields returns null for no match, which this method
  // turns into an error.
  TKESTROIndexDef* def = GetIndexForFields(fields, false);
  if (!def)
    plat::DatabaseErrorFmt(plat::msg::NoIndexForFields, {fields}, OwnerName(this));
  return def;
}

TKESTROIndexDef* TKESTROIndexDefs::GetIndexForFields(const std::string& fields, bool caseInsensitive) {
  // The definitions are read from the table first if that has not happened yet; a search over an
  // unread list would miss existing indexes.
  Update();
  const int i = plat::FindIndexPosition(
      Count(), [this](int n) { return Items(n)->Options(); }, [this](int n) { return Items(n)->Fields(); }, fields,
      caseInsensitive);
  return i < 0 ? nullptr : Items(i);
}

void TKESTROIndexDefs::Update() {
  if (Updated() || !ReadFromTable)
    return;
  ReadFromTable(*this);
  // Marked only after the reading succeeded, so a read that raises is repeated on the next call.
  SetUpdated(true);
}

// ---- Engine field conversion ----

TPlatformFieldValues EngineFieldToPlatform(const TFieldDefinition& d) {
  using namespace plat;
  TPlatformFieldValues v;
  v.FieldNo = d.FieldNo;
  // The texts are copied out of the engine's definition, so the result does not depend on how long
  // that lives.
  v.Name = std::string(d.Name.View());
  v.Required = d.Required != 0;
  v.Extras.CharCase = static_cast<TFieldCharCase>(d.CharCase);
  v.Extras.Compression = d.Compression;
  v.Extras.Description = std::string(d.Description.View());
  v.Extras.DefaultValue = std::string(d.DefaultValue.View());
  v.Extras.MinValue = std::string(d.MinValue.View());
  v.Extras.MaxValue = std::string(d.MaxValue.View());

  // Indexed by the engine's type number, 0 to 23. Numbers beyond the table become ftUnknown, and
  // the switch below then refines some entries by subtype.
  static constexpr TFieldType kTypes[24] = {
      ftUnknown, ftString,  ftDate,    ftBlob,    ftBoolean, ftSmallint, ftInteger, ftFloat,
      ftBCD,     ftBytes,   ftTime,    ftDateTime, ftWord,   ftInteger,  ftUnknown, ftVarBytes,
      ftUnknown, ftUnknown, ftLargeint, ftLargeint, ftADT,   ftArray,    ftReference, ftDataSet};
  v.DataType = d.DataType < 24 ? kTypes[d.DataType] : ftUnknown;
  v.Size = 0;
  switch (d.DataType) {
    case 1:
    case 9:
    case 15:
      // Only these three types carry their length over. Type 1 with size 20 and subtype 31 becomes
      // ftFixedChar of size 20, while a subtype not listed keeps the table's type.
      v.Size = d.Size;
      if (d.SubType == 31)
        v.DataType = ftFixedChar;
      else if (d.SubType == 32)
        v.DataType = ftWideString;
      else if (d.SubType == 50)
        v.DataType = ftGuid;
      break;
    case 3:
      // The single subtypes are tested before the range 22 to 36, which contains them. A subtype
      // outside it keeps ftBlob from the table.
      if (d.SubType == 22 || d.SubType == 24 || d.SubType == 33)
        v.DataType = ftMemo;
      else if (d.SubType == 26)
        v.DataType = ftGraphic;
      else if (d.SubType >= 22 && d.SubType <= 36)
        v.DataType = ftBlob;
      break;
    case 6:
      if (d.SubType == 29)
        v.DataType = ftAutoInc;
      break;
    case 7:
      if (d.SubType == 21)
        v.DataType = ftCurrency;
      break;
    case 8:
      // For ftBCD the size means the number of decimals, not a length.
      v.Size = d.Decimals;
      break;
    default:
      break;
  }
  return v;
}

}  // namespace kestro
