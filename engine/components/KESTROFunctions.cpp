// The custom-function declarations and their descriptor records (layout in
// KESTROFunctions.h).
#include "engine/components/KESTROFunctions.h"

#include <algorithm>
#include <cstring>

#include "engine/components/KESTROParams.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/text/NumericHelpers.h"
#include "platform/data/Variant.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

// With the length byte at offset 0, 128 characters fill offsets 1 to 128, so the result type can
// follow at 129. A larger value would let a long name run into the type bytes.
constexpr std::size_t kMaxFunctionNameLength = 128;
// Parameter types are two-byte pairs from here: 64 of them take 128 bytes and end exactly at the
// record's 260.
constexpr std::size_t kTypesOffset = 132;

}  // namespace

// --- TKESTROFunction --------------------------------------------------------------

TKESTROFunction* TKESTROFunction::FunctionRef() {
  // A null ref_ means "not resolved yet". The function first stands for itself, which is the
  // answer without a collection or with an empty name; otherwise the first namesake replaces it.
  // The cached pointer is raw, so Update() has to drop it whenever names or items change.
  if (!ref_) {
    ref_ = this;
    if (collection_ && !name_.empty())
      if (TKESTROFunction* first = collection_->FindFunction(name_))
        ref_ = first;
  }
  return ref_;
}

void TKESTROFunction::CheckInactive() const {
  if (collection_)
    collection_->CheckInactive();
}

void TKESTROFunction::SetName(const std::string& value) {
  TKESTROFunction* ref = FunctionRef();
  // Compared before CheckInactive, so that setting the present name again raises nothing while the
  // engine is active.
  if (ref->name_ == value)
    return;
  CheckInactive();
  ref->name_ = value;
  // A new name can change which function comes first for its old and its new name, so the cached
  // references of the whole collection are dropped. A function outside a collection has only its
  // own to forget.
  if (collection_)
    collection_->Update();
  else
    ref_ = nullptr;
}

// Writes to the reference, so functions of the same name share one result type. Parameter types
// stay with each single declaration, which lets one name be declared with several parameter lists.
void TKESTROFunction::SetResultType(plat::TFieldType value) {
  TKESTROFunction* ref = FunctionRef();
  if (ref->resultType_ == value)
    return;
  CheckInactive();
  ref->resultType_ = value;
}

// No limit is applied here; a list of more than kMaxParams types is only refused by
// BuildEngineFunctions.
void TKESTROFunction::AddParam(plat::TFieldType dataType) {
  CheckInactive();
  params_.push_back(dataType);
}

void TKESTROFunction::SetParamType(std::size_t index, plat::TFieldType dataType) {
  // at() throws std::out_of_range for a bad index before anything changes, which is why the write
  // below can use a plain index.
  if (params_.at(index) == dataType)
    return;
  CheckInactive();
  params_[index] = dataType;
}

void TKESTROFunction::SetParams(const std::vector<plat::TFieldType>& value) {
  CheckInactive();
  params_ = value;
}

void TKESTROFunction::Assign(const TKESTROFunction& source) {
  CheckInactive();
  TKESTROFunction* ref = FunctionRef();
  // Result type and name go to the reference, the parameter types to this declaration, the same
  // split as in the single setters.
  ref->resultType_ = source.ResultType();
  ref->name_ = source.Name();
  params_ = source.params_;
  if (collection_)
    collection_->Update();
}

// --- TKESTROFunctions -------------------------------------------------------------

TKESTROFunction& TKESTROFunctions::Add(const std::string& name, plat::TFieldType resultType,
                                       const std::vector<plat::TFieldType>& params) {
  CheckInactive();
  items_.push_back(std::make_unique<TKESTROFunction>(this));
  TKESTROFunction& function = *items_.back();
  // The fields are written directly, so a repeated name still gets an entry of its own. After
  // adding "Foo" with ftInteger and "FOO" with ftString, ResultType() of the second gives
  // ftInteger, since it reads the first.
  function.name_ = name;
  function.resultType_ = resultType;
  function.params_ = params;
  Update();
  // Items are held by pointer, so the returned reference outlasts later calls of Add. Clear and
  // Assign destroy the object.
  return function;
}

void TKESTROFunctions::Clear() {
  CheckInactive();
  items_.clear();
}

void TKESTROFunctions::Assign(const TKESTROFunctions& other) {
  CheckInactive();
  // The copies are complete before the old list goes, so assigning a list to itself works and an
  // exception while copying leaves the list as it was. Each item's own fields are taken, not those
  // of its reference.
  std::vector<std::unique_ptr<TKESTROFunction>> copies;
  for (const auto& item : other.items_) {
    copies.push_back(std::make_unique<TKESTROFunction>(this));
    copies.back()->name_ = item->name_;
    copies.back()->resultType_ = item->resultType_;
    copies.back()->params_ = item->params_;
  }
  items_ = std::move(copies);
  Update();
}

// Has to run after a change of the list or of a name: a kept ref_ could point to a destroyed item
// or to one that is no longer the first. The next FunctionRef() resolves again.
void TKESTROFunctions::Update() {
  for (auto& item : items_)
    item->ref_ = nullptr;
}

TKESTROFunction* TKESTROFunctions::FindFunction(const std::string& name) {
  // Compares the stored name_, because Name() would go through FunctionRef(), which itself calls
  // this search.
  for (auto& item : items_)
    if (Win1252SameTextNoCase(item->name_, name))
      return item.get();
  return nullptr;
}

TKESTROFunction& TKESTROFunctions::FunctionByName(const std::string& name) {
  if (TKESTROFunction* function = FindFunction(name))
    return *function;
  // Raises, so no return value is needed after it.
  plat::DatabaseErrorFmt("Function '%s' not found", {name}, ownerName_);
}

std::vector<TFunctionDescriptor> TKESTROFunctions::BuildEngineFunctions() {
  std::vector<TFunctionDescriptor> records;
  records.reserve(items_.size());
  for (int i = 0; i < Count(); ++i) {
    // Name and result type come from the reference, the parameters from the item itself. Functions
    // sharing a name therefore give one record each, with equal name and result type but their own
    // parameter lists.
    TKESTROFunction& function = (*this)[i];
    const std::vector<plat::TFieldType>& params = Item(i).Params();
    const std::string& name = function.Name();
    std::uint8_t resultType = 0, resultSubType = 0;
    FieldTypeToEngine(function.ResultType(), resultType, resultSubType);
    if (resultType == dtNone)
      plat::DatabaseErrorFmt("No function result type for function '%s'", {name});
    // The record has room for 64 parameter types; more would run past it.
    if (params.size() > TKESTROFunction::kMaxParams)
      plat::DatabaseErrorFmt("Function '%s' has more than 64 parameters", {name});
    // Zero-filled, so the unused name bytes and parameter pairs are zero.
    TFunctionDescriptor record{};
    // A longer name is cut, and the length byte holds the cut length: 130 characters are stored as
    // 128.
    const std::size_t nameLength = std::min(name.size(), kMaxFunctionNameLength);
    record[0] = static_cast<std::uint8_t>(nameLength);
    std::memcpy(record.data() + 1, name.data(), nameLength);
    record[129] = resultType;
    record[130] = resultSubType;
    record[131] = static_cast<std::uint8_t>(params.size());
    for (std::size_t p = 0; p < params.size(); ++p) {
      std::uint8_t type = 0, subType = 0;
      FieldTypeToEngine(params[p], type, subType);
      if (type == dtNone)
        plat::DatabaseErrorFmt("Function parameter data type missing for function '%s'", {name});
      // With p from 0, the first parameter takes offsets 132 and 133, and the 64th (p = 63) takes
      // 258 and 259, the last two bytes.
      record[kTypesOffset + 2 * p] = type;
      record[kTypesOffset + 2 * p + 1] = subType;
    }
    records.push_back(record);
  }
  return records;
}

// --- Results ------------------------------------------------------------------------

void ConvertCustomFunctionResult(const plat::Variant& result, std::uint8_t resultType, std::vector<std::uint8_t>& out) {
  // Cleared first, so each early return below leaves "no value" as the result.
  out.clear();
  if (result.IsNullOrEmpty())
    return;
  if (resultType == dtBlob) {
    if (!result.IsString())
      return;
    const std::string text = result.AsString();
    // Copies by length, so zero bytes inside the text are kept; "abc" gives 4 bytes with the
    // terminator.
    out.assign(text.begin(), text.end());
    out.push_back(0);
    return;
  }
  // Source and converted value share this buffer, so it has to hold the larger of the two.
  std::vector<std::uint8_t> buffer(kStringBufferSize, 0);
  auto put = [&buffer](const auto& v) { std::memcpy(buffer.data(), &v, sizeof v); };
  std::uint8_t storedType = dtNone;
  std::size_t length = 0;
  switch (result.VarType()) {
    case plat::varSmallint:
    // A byte is widened to 16 bits, since it is handed on as dtSmallInt with length 2.
    case plat::varByte:
      put(static_cast<std::int16_t>(result.AsInteger()));
      storedType = dtSmallInt;
      length = 2;
      break;
    case plat::varInteger:
      put(result.AsInteger());
      storedType = dtInteger;
      length = 4;
      break;
    case plat::varSingle:
    case plat::varDouble:
      put(result.AsDouble());
      storedType = dtFloat;
      length = 8;
      break;
    case plat::varCurrency:
      if (!CurrencyToBcd(32, 4, buffer.data(), result.AsCurrency().Scaled()))
        return;
      storedType = dtBCD;
      length = kBCDValueSize;
      break;
    case plat::varDate:
      // A date is stored as its timestamp in milliseconds, an 8-byte value, before conversion to
      // the declared type.
      put(TimeStampToMSecs(DateTimeToTimeStamp(result.AsDateTime())));
      storedType = dtTimestamp;
      length = 8;
      break;
    case plat::varBoolean:
      put(static_cast<std::int16_t>(result.AsBoolean() ? 1 : 0));
      storedType = dtBoolean;
      length = 2;
      break;
    case plat::varString:
    case plat::varOleStr: {
      const std::string text = result.AsString();
      // Text and terminator must fit the value; a longer one is a failed
      // conversion rather than a write past the buffer.
      if (text.size() + 1 > buffer.size())
        return;
      std::memcpy(buffer.data(), text.data(), text.size());
      storedType = dtString;
      length = text.size() + 1;
      break;
    }
    default:
      return;
  }
  // A type without a value size cannot be delivered, and a size beyond the buffer would make the
  // final copy read past its end.
  const std::uint16_t targetSize = GetTypeValueSize(resultType, stNone);
  if (targetSize == 0 || targetSize > buffer.size())
    return;
  if (!ConvertFieldValue(storedType, length, buffer.data(), resultType, targetSize, 4, DefaultFormatSettings()))
    return;
  std::size_t size = targetSize;
  // A string result is cut to its text and terminator instead of the full target size: "42" gives
  // 3 bytes. Searching only targetSize - 1 bytes keeps the size within targetSize even if no zero
  // is found.
  if (resultType == dtString)
    size = ::strnlen(reinterpret_cast<const char*>(buffer.data()), targetSize - 1u) + 1;
  out.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace kestro
