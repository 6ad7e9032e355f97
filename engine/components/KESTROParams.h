// TKESTROParam and TKESTROParams: the named parameters of a query and of a
// custom function call. All parameters of one name share one value through
// ParamRef. BuildEngineParams turns the list into the engine's form (one
// 768-byte field definition per parameter and one value buffer, the layout
// TQueryStatement::BindParams and TDataSession::WriteFieldValues read);
// LoadFromEngineParams turns the engine's form back into a list.
// Not thread-safe: a list belongs to its owner's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/files/Definitions.h"
#include "platform/data/DataTypes.h"
#include "platform/data/Variant.h"

namespace kestro {

class TKESTROParams;

class TKESTROParam {
public:
  // A parameter of Collection (null: a lone parameter, its own reference).
  explicit TKESTROParam(TKESTROParams* collection = nullptr) : collection_(collection) {}

  // The parameter that holds the value for this name: the first of the
  // collection with the same name ignoring case (possibly this one).
  TKESTROParam* ParamRef();
  const TKESTROParam* ParamRef() const { return const_cast<TKESTROParam*>(this)->ParamRef(); }

  const std::string& Name() const { return name_; }
  void SetName(const std::string& value);
  plat::TFieldType DataType() const { return ParamRef()->dataType_; }
  // Sets the reference's data type and clears its value (run time).
  void SetDataType(plat::TFieldType value);
  bool Bound() const { return bound_; }
  void SetBound(bool value) { bound_ = value; }

  plat::Variant Value() const { return ParamRef()->value_; }
  // Stores on the reference; Bound := not empty; derives the data type from
  // the variant's type while it is ftUnknown.
  void SetValue(const plat::Variant& value);
  bool IsNull() const;
  void Clear();

  // Typed setters: the data type on this parameter, the value on the reference.
  void SetAsSmallInt(std::int16_t value) { SetTyped(plat::ftSmallint, plat::Variant::SmallInt(value)); }
  void SetAsWord(std::uint16_t value) { SetTyped(plat::ftWord, plat::Variant::Word(value)); }
  void SetAsInteger(std::int32_t value) { SetTyped(plat::ftInteger, plat::Variant(value)); }
  void SetAsLargeInt(std::int64_t value) { SetTyped(plat::ftLargeint, plat::Variant::Int64(value)); }
  void SetAsFloat(double value) { SetTyped(plat::ftFloat, plat::Variant(value)); }
  void SetAsCurrency(double value) { SetTyped(plat::ftCurrency, plat::Variant(value)); }
  void SetAsBCD(plat::Currency value) { SetTyped(plat::ftBCD, plat::Variant(value)); }
  void SetAsBoolean(bool value) { SetTyped(plat::ftBoolean, plat::Variant(value)); }
  void SetAsDate(plat::TDateTime value) { SetTyped(plat::ftDate, plat::Variant::Date(value)); }
  void SetAsTime(plat::TDateTime value) { SetTyped(plat::ftTime, plat::Variant::Date(value)); }
  void SetAsDateTime(plat::TDateTime value) { SetTyped(plat::ftDateTime, plat::Variant::Date(value)); }
  void SetAsString(const std::string& value) { SetTyped(plat::ftString, plat::Variant(value)); }
  void SetAsMemo(const std::string& value) { SetTyped(plat::ftMemo, plat::Variant(value)); }
  void SetAsBlob(const std::string& value) { SetTyped(plat::ftBlob, plat::Variant(value)); }

  // Typed getters: 0, False or "" while null; a value that does not convert
  // raises the variant's conversion error.
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  plat::Currency AsCurrency() const;
  bool AsBoolean() const;
  plat::TDateTime AsDateTime() const;
  std::string AsString() const;

  // Bytes of the native form of the value for the data type (0 for BLOB
  // types and types without one).
  std::uint16_t GetDataSize() const;
  // Writes GetDataSize() bytes of the native form to Buffer.
  void GetData(std::uint8_t* buffer) const;
  // Reads the native form of DataType from Buffer; "Field '%s' is of an
  // unknown type" / "... unsupported type" for types without one.
  void SetData(const std::uint8_t* buffer);
  // The bytes as text, stored as AsBlob.
  void SetBlobData(const char* buffer, std::size_t size) { SetAsBlob(std::string(buffer, size)); }

  // Copies data type, value (or clears), Bound and name.
  void Assign(const TKESTROParam& source);

private:
  void SetTyped(plat::TFieldType type, const plat::Variant& value);

  TKESTROParams* collection_;
  mutable TKESTROParam* paramRef_ = nullptr;
  plat::Variant value_;
  bool null_ = true;
  std::string name_;
  plat::TFieldType dataType_ = plat::ftUnknown;
  bool bound_ = false;

  friend class TKESTROParams;
};

// The engine's form of a parameter list, owning everything it points to.
struct TEngineParams {
  std::uint16_t Count = 0;
  // Count contiguous records (TDataSession::WriteFieldValues takes them so).
  std::vector<TFieldDefinition> Records;
  // Pointers to Records, as TQueryStatement::BindParams takes them.
  std::vector<const TFieldDefinition*> Definitions;
  // Per parameter slot: null byte, then the value (a BLOB's slot holds its
  // length and the address of its copy in Blobs, see StoreParamBlob).
  std::vector<std::uint8_t> Values;
  // Per parameter: the BLOB copy, null for other types. The copies never
  // move, so the addresses in Values stay valid as long as this object.
  std::vector<std::unique_ptr<std::string>> Blobs;
  // The BLOB bytes per parameter index, as WriteFieldValues takes them.
  std::vector<std::string_view> BlobViews() const;
};

// Where the split of a query's SQL text stands; every counter is 1-based and
// all are 1 after a change of the text.
struct TSplitState {
  std::int32_t SplitPosition = 1;  // next character not yet split
  std::int32_t SplitLine = 1;      // its line and column
  std::int32_t SplitColumn = 1;
  std::int32_t StatementLine = 1;  // where the statement last split begins
  std::int32_t StatementColumn = 1;
};

class TKESTROParams {
public:
  // Limits of one statement: the statement's arrays and the 16-bit offsets.
  static constexpr std::size_t kMaxParams = 1024;
  static constexpr std::size_t kMaxValueBytes = 65535;

  explicit TKESTROParams(const std::string& ownerName = std::string()) : ownerName_(ownerName) {}
  TKESTROParams(const TKESTROParams&) = delete;
  TKESTROParams& operator=(const TKESTROParams&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // The reference of the i-th item: a repeated name gives its first parameter.
  TKESTROParam& operator[](int index) { return *items_.at(static_cast<std::size_t>(index))->ParamRef(); }
  // The i-th item itself (with its own name and Bound).
  TKESTROParam& Item(int index) { return *items_.at(static_cast<std::size_t>(index)); }
  // Appends a parameter of that name; owned by the list.
  TKESTROParam& Add(const std::string& name, plat::TFieldType dataType = plat::ftUnknown);
  void ClearList();
  // Forgets every cached ParamRef (after any change of the list or a name).
  void Update();

  // First parameter of that name ignoring case, or null.
  TKESTROParam* FindParam(const std::string& name);
  // As FindParam; else "Parameter '%s' not found" naming the owner.
  TKESTROParam& ParamByName(const std::string& name);
  // Each parameter of Other with a namesake here is assigned to it.
  void AssignValues(TKESTROParams& other);
  bool IsEqual(TKESTROParams& other);

  // Splits the next statement of Sql from State.SplitPosition up to and
  // past its ";" (and the blanks and comments after it) into Out: parameter
  // markers become "?", block comments lose their content, and with Rebuild
  // the list is cleared and gets one parameter per named marker. Updates
  // State; never reads past the text.
  void ParseSQL(std::string_view sql, TSplitState& state, bool rebuild, std::string& out);

  // Builds the engine's form (see the table in the source). Raises the
  // type errors, and "Too many parameters ..." beyond the limits, before
  // anything is built.
  TEngineParams BuildEngineParams();
  // Clears the list and adds one parameter per record with its value from
  // the slot (Values must hold every slot the records name).
  void LoadFromEngineParams(std::uint16_t count, const TFieldDefinition* definitions, const std::uint8_t* values);

private:
  std::string ownerName_;
  std::vector<std::unique_ptr<TKESTROParam>> items_;
};

// Engine data type and subtype of a platform field type (dtNone for types
// the engine cannot take); the length of a value plays no part.
void FieldTypeToEngine(plat::TFieldType type, std::uint8_t& dataType, std::uint8_t& subType);
// The platform field type of an engine data type and subtype.
plat::TFieldType EngineToFieldType(std::uint8_t dataType, std::uint8_t subType);

}  // namespace kestro
