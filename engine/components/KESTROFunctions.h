// TKESTROFunctions: the application's custom functions as the engine
// component declares them (name, result type, parameter types), and their
// 260-byte descriptor records, which the engine reads when it is activated.
// Every change of a declaration is refused while the engine is active.
// Not thread-safe: declarations belong to the thread that owns the engine
// component.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataTypes.h"

namespace plat {
class Variant;
}

namespace kestro {

class TKESTROFunctions;

// One descriptor record:
//   offset width content
//        0   129 name: length byte and at most 128 characters
//      129     1 engine data type of the result
//      130     1 engine subtype of the result
//      131     1 parameter count (at most 64)
//  132+2(i-1)  1 engine data type of parameter i (i from 1)
//  133+2(i-1)  1 engine subtype of parameter i
using TFunctionDescriptor = std::array<std::uint8_t, 260>;

class TKESTROFunction {
public:
  static constexpr std::size_t kMaxParams = 64;

  explicit TKESTROFunction(TKESTROFunctions* collection = nullptr) : collection_(collection) {}

  // The function that holds the data for this name: the first of the
  // collection with the same name ignoring case (possibly this one).
  TKESTROFunction* FunctionRef();

  const std::string& Name() const { return const_cast<TKESTROFunction*>(this)->FunctionRef()->name_; }
  // Refused while the engine is active unless the name stays the same.
  void SetName(const std::string& value);
  plat::TFieldType ResultType() const { return const_cast<TKESTROFunction*>(this)->FunctionRef()->resultType_; }
  void SetResultType(plat::TFieldType value);
  // The parameter types in order.
  const std::vector<plat::TFieldType>& Params() const { return params_; }
  void AddParam(plat::TFieldType dataType);
  void SetParamType(std::size_t index, plat::TFieldType dataType);
  void SetParams(const std::vector<plat::TFieldType>& value);
  // Copies result type, name and parameter types.
  void Assign(const TKESTROFunction& source);

private:
  void CheckInactive() const;

  TKESTROFunctions* collection_;
  TKESTROFunction* ref_ = nullptr;
  std::string name_;
  plat::TFieldType resultType_ = plat::ftUnknown;
  std::vector<plat::TFieldType> params_;

  friend class TKESTROFunctions;
};

class TKESTROFunctions {
public:
  // CheckInactive raises when the declarations may not change (the engine
  // component's active check); empty: always allowed.
  explicit TKESTROFunctions(std::function<void()> checkInactive = {}, std::string ownerName = {})
      : checkInactive_(std::move(checkInactive)), ownerName_(std::move(ownerName)) {}
  TKESTROFunctions(const TKESTROFunctions&) = delete;
  TKESTROFunctions& operator=(const TKESTROFunctions&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // The reference of the i-th function.
  TKESTROFunction& operator[](int index) { return *items_.at(static_cast<std::size_t>(index))->FunctionRef(); }
  TKESTROFunction& Item(int index) { return *items_.at(static_cast<std::size_t>(index)); }
  TKESTROFunction& Add(const std::string& name, plat::TFieldType resultType,
                       const std::vector<plat::TFieldType>& params = {});
  void Clear();
  // Replaces the list with copies of Other's functions.
  void Assign(const TKESTROFunctions& other);
  // Forgets every cached reference.
  void Update();

  // First function of that name ignoring case, or null.
  TKESTROFunction* FindFunction(const std::string& name);
  // As FindFunction; else "Function '%s' not found" naming the owner.
  TKESTROFunction& FunctionByName(const std::string& name);

  // One descriptor per function in order. Raises "No function result type
  // for function '%s'", "Function parameter data type missing for function
  // '%s'" and, for more than 64 parameters, "Function '%s' has more than 64
  // parameters", each before that function's record is written.
  std::vector<TFunctionDescriptor> BuildEngineFunctions();

  void CheckInactive() const {
    if (checkInactive_)
      checkInactive_();
  }

private:
  std::function<void()> checkInactive_;
  std::string ownerName_;
  std::vector<std::unique_ptr<TKESTROFunction>> items_;
};

// A custom function's result in the engine's form for the declared engine
// result type: empty for no value. A BLOB type takes a string as its text and
// a terminating zero; any other type takes the value stored by its variant
// type and converted in place to the declared type. A string of more than
// 512 characters does not fit the 513-byte value and gives no value.
void ConvertCustomFunctionResult(const plat::Variant& result, std::uint8_t resultType, std::vector<std::uint8_t>& out);

}  // namespace kestro
