// Field and index definitions: the named item and definition collection
// bases (with their update bracket and updated flag) and the platform's
// field-definition and index-definition lists of a dataset. A collection owns
// its items; items know their collection. Not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataTypes.h"

namespace plat {

class TDataSet;
class TDefCollection;
class TField;

// An item of a definition collection with a name.
class TNamedItem {
public:
  TNamedItem() = default;
  virtual ~TNamedItem() = default;
  TNamedItem(const TNamedItem&) = delete;
  TNamedItem& operator=(const TNamedItem&) = delete;

  const std::string& Name() const { return name_; }
  // Renames the item and notifies the collection.
  virtual void SetName(const std::string& name);
  // The text a designer or an error shows for the item: its name.
  virtual std::string DisplayName() const { return name_; }
  TDefCollection* Collection() const { return collection_; }
  // Position in the collection, -1 when it has none.
  int Index() const;

protected:
  // Tells the collection that this item changed (see TDefCollection::Changed).
  void Changed();

private:
  friend class TDefCollection;
  std::string name_;
  TDefCollection* collection_ = nullptr;
};

// A list of named definitions belonging to a dataset. Changes inside a
// BeginUpdate/EndUpdate bracket are reported once, when the bracket closes:
// the dataset's DefChanged and OnUpdate are then called.
class TDefCollection {
public:
  explicit TDefCollection(TDataSet* dataSet) : dataSet_(dataSet) {}
  virtual ~TDefCollection() = default;
  TDefCollection(const TDefCollection&) = delete;
  TDefCollection& operator=(const TDefCollection&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TNamedItem* ItemAt(int index) const;  // nullptr when out of range
  // Position of the first item with the name (ignoring case), or -1.
  int IndexOf(const std::string& name) const;
  TNamedItem* FindItem(const std::string& name) const;
  // Removes every item / the item at index.
  void Clear();
  void Delete(int index);

  void BeginUpdate() { ++updateCount_; }
  // Closes a bracket; the last close reports a change made inside it.
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Whether the list reflects the dataset's current structure.
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }
  // Reports a change now, or when the open bracket closes.
  void Changed();

  // Called after each reported change.
  std::function<void(TDefCollection&)> OnUpdate;

protected:
  // Appends an item and reports the change; returns it (owned by the list).
  TNamedItem* AddItem(std::unique_ptr<TNamedItem> item);

private:
  friend class TNamedItem;
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TNamedItem>> items_;
  int updateCount_ = 0;
  bool pending_ = false;
  bool updated_ = false;
};

// The size a definition takes with its type: ftString 20, ftBCD 4, ftBytes
// 16, ftVarBytes 16, ftFixedChar 20, ftWideString 20, ftArray 10, ftGuid 38,
// else 0.
int DefaultFieldSize(TFieldType type);

// The index search by fields over a list of Count indexes: skipping
// descending and expression indexes (and, when caseInsensitive, those
// without ixCaseInsensitive), the position of the first whose fields equal
// the text ignoring case, else of the first whose fields begin with it
// followed by the end or ";"; -1 when none.
int FindIndexPosition(int count, const std::function<TIndexOptions(int)>& optionsAt,
                      const std::function<std::string(int)>& fieldsAt, const std::string& fields,
                      bool caseInsensitive);

class TFieldDef : public TNamedItem {
public:
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int value) { fieldNo_ = value; }
  TFieldType DataType() const { return dataType_; }
  // Sets the type and the type's default size (ftString 20, ftBCD 4,
  // ftBytes 16, ftVarBytes 16, ftFixedChar 20, ftWideString 20, ftArray 10,
  // ftGuid 38, else 0).
  void SetDataType(TFieldType value);
  int Size() const { return size_; }
  void SetSize(int value);
  int Precision() const { return precision_; }
  void SetPrecision(int value);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool value);
  bool InternalCalcField() const { return internalCalc_; }
  void SetInternalCalcField(bool value) { internalCalc_ = value; }

  // Creates a field of the dataset's class for this type, named and sized
  // from the definition, and adds it to the dataset (which owns it). Raises
  // EDatabaseError "Field '%s' is of an unknown type" for types without a
  // field class.
  TField* CreateField(TDataSet& dataSet);

private:
  int fieldNo_ = 0;
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_ = 0;
  bool internalCalc_ = false;
};

class TFieldDefs : public TDefCollection {
public:
  using TDefCollection::TDefCollection;
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(ItemAt(index)); }
  TFieldDef* operator[](int index) const { return Items(index); }
  // Appends a definition. An empty name raises "Field name missing" (named
  // after the dataset). fieldNo 0 gives the position + 1.
  TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false, int fieldNo = 0);
  // Appends an unnamed definition, for callers that fill it themselves.
  TFieldDef* AddFieldDef();
  // The definition of that name (ignoring case); "Field '%s' not found" otherwise.
  TFieldDef* Find(const std::string& name) const;
  TFieldDef* FindDef(const std::string& name) const { return static_cast<TFieldDef*>(FindItem(name)); }
  // Brings the list up to date from the dataset when it is not Updated.
  virtual void Update();
};

class TIndexDef : public TNamedItem {
public:
  const std::string& Fields() const { return fields_; }
  void SetFields(const std::string& value);
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(const std::string& value);
  const std::string& CaseInsFields() const { return caseInsFields_; }
  void SetCaseInsFields(const std::string& value);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions value);
  const std::string& Expression() const { return expression_; }
  void SetExpression(const std::string& value);
  const std::string& Source() const { return source_; }
  void SetSource(const std::string& value) { source_ = value; }
  int GroupingLevel() const { return groupingLevel_; }
  void SetGroupingLevel(int value) { groupingLevel_ = value; }

private:
  std::string fields_, descFields_, caseInsFields_, expression_, source_;
  TIndexOptions options_ = 0;
  int groupingLevel_ = 0;
};

class TIndexDefs : public TDefCollection {
public:
  using TDefCollection::TDefCollection;
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(ItemAt(index)); }
  TIndexDef* operator[](int index) const { return Items(index); }
  // Appends an index definition; a name already in the list raises
  // "Duplicate index name '%s'" (named after the dataset).
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  TIndexDef* AddIndexDef();
  // The definition of that name; "Index '%s' not found" otherwise.
  TIndexDef* Find(const std::string& name) const;
  TIndexDef* FindDef(const std::string& name) const { return static_cast<TIndexDef*>(FindItem(name)); }
  // GetIndexForFields(fields, false), else "No index for fields '%s'".
  TIndexDef* FindIndexForFields(const std::string& fields);
  // The first index (skipping descending and expression indexes, and, when
  // caseInsensitive, those without ixCaseInsensitive) whose Fields equal the
  // text ignoring case; else the first whose Fields begin with the text
  // followed by the end or ";". Nullptr when none.
  virtual TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // Brings the list up to date from the dataset when it is not Updated.
  virtual void Update();
};

}  // namespace plat
