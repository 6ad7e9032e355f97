// The engine's field and index definition lists (TKESTROFieldDefs,
// TKESTROIndexDefs): what the platform's definitions carry plus the engine's
// extra attributes, with the setters' size and option rules; and the
// conversion of an engine field definition record into platform values.
// The lists are owned by their table dataset; one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/files/Definitions.h"
#include "platform/data/DataTypes.h"
#include "platform/data/FieldDefs.h"

namespace kestro {

// The engine's attributes of a field beyond name, type, size and required.
struct TKESTROFieldExtras {
  std::string DefaultValue;
  std::string MinValue;
  std::string MaxValue;
  std::string Description;
  TFieldCharCase CharCase = fcNoChange;
  std::uint8_t Compression = 0;  // zlib level 0..9 of a BLOB field
};

class TKESTROFieldDef : public plat::TNamedItem {
public:
  // 0: the number is assigned when the table is created.
  std::int32_t FieldNo() const { return fieldNo_; }
  void SetFieldNo(std::int32_t value) { fieldNo_ = value; }
  plat::TFieldType DataType() const { return dataType_; }
  // Stores the type and the type's default size.
  void SetDataType(plat::TFieldType value);
  std::int32_t Size() const { return size_; }
  // Stores the size, then checks it against the type: "Invalid field size"
  // when it does not fit (the value stays stored).
  void SetSize(std::int32_t value);
  plat::TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(plat::TFieldAttributes value);
  bool Required() const { return (attributes_ & plat::faRequired) != 0; }
  void SetRequired(bool value);
  const TKESTROFieldExtras& Extras() const { return extras_; }
  void SetExtras(const TKESTROFieldExtras& value);
  const std::string& DefaultValue() const { return extras_.DefaultValue; }
  const std::string& MinValue() const { return extras_.MinValue; }
  const std::string& MaxValue() const { return extras_.MaxValue; }
  const std::string& Description() const { return extras_.Description; }
  TFieldCharCase CharCase() const { return extras_.CharCase; }
  std::uint8_t Compression() const { return extras_.Compression; }

  // From a platform definition: number, name, type, size (checked) and
  // attributes; from an engine list's definition: everything.
  void Assign(const plat::TFieldDef& source);
  void Assign(const TKESTROFieldDef& source);
  // Into a platform definition: number, name, type, size, precision 0,
  // attributes, not internally calculated.
  void AssignTo(plat::TFieldDef& target) const;

private:
  void CheckSize() const;
  std::int32_t fieldNo_ = 0;
  plat::TFieldType dataType_ = plat::ftUnknown;
  std::int32_t size_ = 0;
  plat::TFieldAttributes attributes_ = 0;
  TKESTROFieldExtras extras_;
};

class TKESTROFieldDefs : public plat::TDefCollection {
public:
  // Table: the dataset the list belongs to (its errors name it); it may be
  // null for a free-standing list.
  explicit TKESTROFieldDefs(plat::TDataSet* table) : plat::TDefCollection(table) {}

  // Appends a definition with FieldNo 0 (or the given number). An empty
  // name raises "Field name missing"; a size the type refuses raises
  // "Invalid field size" and leaves the list as it was. Owned by the list.
  TKESTROFieldDef* Add(const std::string& name, plat::TFieldType dataType, std::int32_t size = 0,
                       bool required = false, const TKESTROFieldExtras& extras = {});
  TKESTROFieldDef* Add(std::int32_t fieldNo, const std::string& name, plat::TFieldType dataType,
                       std::int32_t size = 0, bool required = false, const TKESTROFieldExtras& extras = {});
  TKESTROFieldDef* Items(int index) const { return static_cast<TKESTROFieldDef*>(ItemAt(index)); }
  TKESTROFieldDef* operator[](int index) const { return Items(index); }
  // "Field '%s' not found" when there is none.
  TKESTROFieldDef* Find(const std::string& name) const;
  TKESTROFieldDef* FindDef(const std::string& name) const { return static_cast<TKESTROFieldDef*>(FindItem(name)); }
  // Hands the updated flag to the table's platform definitions, lets them
  // update from the table and takes their flag back.
  void Update();
  // The name an unnamed item gets: the platform's (none) when the owner is
  // the table, else the owner's name, "KESTR" and the position + 1.
  std::string ItemName(int index, const std::string& ownerName, bool ownerIsTable) const;
};

class TKESTROIndexDef : public plat::TNamedItem {
public:
  // Empty while ixExpression is among the options.
  std::string Fields() const;
  // Removes ixExpression and stores the text.
  void SetFields(const std::string& value);
  const std::string& DescFields() const { return descFields_; }
  // A new non-empty text also adds ixDescending (clearing never removes it).
  void SetDescFields(const std::string& value);
  plat::TIndexOptions Options() const { return options_; }
  // With ixDescending and no DescFields, DescFields becomes Fields.
  void SetOptions(plat::TIndexOptions value);
  TIndexCompression Compression() const { return compression_; }
  void SetCompression(TIndexCompression value);
  // The name, or "<Primary>" for the unnamed primary index.
  std::string DisplayName() const override;

  void Assign(const plat::TIndexDef& source);
  void Assign(const TKESTROIndexDef& source);
  void AssignTo(plat::TIndexDef& target) const;

private:
  std::string fields_, descFields_;
  plat::TIndexOptions options_ = 0;
  TIndexCompression compression_ = icNone;
};

class TKESTROIndexDefs : public plat::TDefCollection {
public:
  explicit TKESTROIndexDefs(plat::TDataSet* table) : plat::TDefCollection(table) {}

  // "Duplicate index name '%s'" when the name is in the list already (a
  // second empty name too). Owned by the list.
  TKESTROIndexDef* Add(const std::string& name, const std::string& fields, plat::TIndexOptions options,
                       const std::string& descFields = {}, TIndexCompression compression = icNone);
  TKESTROIndexDef* Items(int index) const { return static_cast<TKESTROIndexDef*>(ItemAt(index)); }
  TKESTROIndexDef* operator[](int index) const { return Items(index); }
  // "Index '%s' not found" when there is none.
  TKESTROIndexDef* Find(const std::string& name) const;
  // GetIndexForFields(fields, false), else "No index for fields '%s'".
  TKESTROIndexDef* FindIndexForFields(const std::string& fields);
  // Skipping descending and expression indexes (and, when caseInsensitive,
  // those without ixCaseInsensitive): the first whose Fields equal the text
  // ignoring case, else the first that begins with it followed by the end
  // or ";". Null when none. Updates the list from its table first.
  TKESTROIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // Reads the definitions from the table when the list is out of date.
  void Update();
  // Set by the table component: fills the list from its table.
  std::function<void(TKESTROIndexDefs&)> ReadFromTable;
};

// A field definition record in the platform's terms.
struct TPlatformFieldValues {
  std::int32_t FieldNo = 0;
  std::string Name;
  plat::TFieldType DataType = plat::ftUnknown;
  std::int32_t Size = 0;
  bool Required = false;
  TKESTROFieldExtras Extras;
};

// The platform's type, size and attributes of an engine field definition.
TPlatformFieldValues EngineFieldToPlatform(const TFieldDefinition& definition);

}  // namespace kestro
