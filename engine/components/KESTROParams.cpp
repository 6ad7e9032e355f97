// Query and custom-function parameters and their engine form.
//
// One field definition record (768 bytes, zero-filled) per parameter; only
// these fields are set:
//   offset width content
//        0     2 FieldNo    parameter number, 1 for the first
//        2    61 Name       length byte and at most 60 characters
//      164     1 DataType   engine data type
//      165     1 SubType    engine subtype
//      169     2 ValueSize  bytes of the value
//      171     1 Scale      4 for BCD, else 0
//      172     2 Offset     of the parameter's slot in the value buffer
// The value buffer holds per parameter a slot of 1 + ValueSize bytes: a null
// byte (1 = a value) and the native value. A BLOB (also a string of more than
// 512 characters, passed as a memo) has ValueSize kParamBlobValueSize: an
// int32 length and the address of its copy (StoreParamBlob).
#include "engine/components/KESTROParams.h"

#include <algorithm>
#include <cstring>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "platform/data/Bcd.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

using namespace plat;

namespace {

constexpr const char* kUnknownType = "Field '%s' is of an unknown type";
constexpr const char* kUnsupportedType = "Field '%s' is of an unsupported type";
constexpr const char* kNoParamType = "No parameter type for parameter '%s'";
constexpr const char* kParamNotFound = "Parameter '%s' not found";
constexpr const char* kTooManyParams =
    "The statement's parameters exceed the engine's limits (%s parameters and %s bytes of values; "
    "at most 1024 parameters and 65535 bytes)";

// The longest string passed as a string; a longer one goes as a memo.
constexpr std::size_t kMaxParamString = 512;

bool IsStringType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftWideString || type == ftGuid;
}

// Relies on the BLOB types lying side by side in TFieldType, from ftBlob to ftTypedBinary. A type
// inserted between them would be treated as a BLOB here.
bool IsBlobType(TFieldType type) { return type >= ftBlob && type <= ftTypedBinary; }

// Gives an untyped parameter its type from a value. Currency becomes ftBCD, which keeps its four
// decimals exact where a float would not. Null, empty and unlisted variants give ftUnknown, so the
// parameter stays untyped.
TFieldType DeriveType(TVarType type) {
  switch (type) {
    case varSmallint:
    case varByte:
      return ftSmallint;
    case varInteger:
    case varLongWord:
      return ftInteger;
    case varWord:
      return ftWord;
    case varSingle:
    case varDouble:
      return ftFloat;
    case varCurrency:
      return ftBCD;
    case varDate:
      return ftDateTime;
    case varOleStr:
    case varString:
      return ftString;
    case varBoolean:
      return ftBoolean;
    case varInt64:
      return ftLargeint;
    default:
      return ftUnknown;
  }
}

// How one parameter goes to the engine.
struct TParamShape {
  std::uint8_t DataType = dtNone;
  std::uint8_t SubType = stNone;
  // Bytes of the value alone; the null byte in front of it is added when slots are laid out.
  std::uint16_t Size = 0;
  bool Blob = false;  // the slot holds a BLOB reference
  // Fetched once while sizing and used again while writing, so the size and the bytes come from
  // the same text.
  std::string Text;   // string and BLOB forms
};

}  // namespace

// A result of dtNone means that the engine has no form for the type; BuildEngineParams and
// BuildEngineFunctions both raise an error on it. The subtype is reset first, so only the cases
// that need one set it.
void FieldTypeToEngine(TFieldType type, std::uint8_t& dataType, std::uint8_t& subType) {
  subType = stNone;
  switch (type) {
    case ftString: dataType = dtString; return;
    case ftFixedChar: dataType = dtString; subType = stFixedChar; return;
    case ftWideString: dataType = dtString; subType = stWideString; return;
    case ftGuid: dataType = dtString; subType = stGuid; return;
    case ftSmallint: dataType = dtSmallInt; return;
    case ftInteger: dataType = dtInteger; return;
    case ftAutoInc: dataType = dtInteger; subType = stAutoInc; return;
    case ftWord: dataType = dtWord; return;
    case ftBoolean: dataType = dtBoolean; return;
    case ftFloat: dataType = dtFloat; return;
    case ftCurrency: dataType = dtFloat; subType = stMoney; return;
    case ftBCD: dataType = dtBCD; return;
    case ftDate: dataType = dtDate; return;
    case ftTime: dataType = dtTime; return;
    case ftDateTime: dataType = dtTimestamp; return;
    case ftLargeint: dataType = dtLargeInt; return;
    case ftBytes: dataType = dtBytes; return;
    case ftVarBytes: dataType = dtVarBytes; return;
    // Several field types share one engine form, so the way back through EngineToFieldType is not
    // exact: ftFmtMemo returns as ftMemo, and ftParadoxOle as ftBlob.
    case ftMemo:
    case ftFmtMemo: dataType = dtBlob; subType = stMemo; return;
    case ftGraphic: dataType = dtBlob; subType = stGraphic; return;
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: dataType = dtBlob; return;
    default: dataType = dtNone; return;
  }
}

// The subtype only decides for strings, BLOBs, integers and floats; for the other types it is
// ignored. An engine type not listed gives ftUnknown.
TFieldType EngineToFieldType(std::uint8_t dataType, std::uint8_t subType) {
  switch (dataType) {
    case dtString:
      return subType == stFixedChar ? ftFixedChar
             : subType == stWideString ? ftWideString
             : subType == stGuid ? ftGuid
                                 : ftString;
    case dtDate: return ftDate;
    case dtBlob:
      return subType == stMemo || subType == 24 || subType == 35 ? ftMemo : subType == stGraphic ? ftGraphic : ftBlob;
    case dtBoolean: return ftBoolean;
    case dtSmallInt: return ftSmallint;
    case dtInteger: return subType == stAutoInc ? ftAutoInc : ftInteger;
    case dtFloat: return subType == stMoney ? ftCurrency : ftFloat;
    case dtBCD: return ftBCD;
    case dtBytes: return ftBytes;
    case dtTime: return ftTime;
    case dtTimestamp: return ftDateTime;
    case dtWord: return ftWord;
    case 13: return ftInteger;
    case dtVarBytes: return ftVarBytes;
    case dtLargeInt:
    case 19: return ftLargeint;
    case dtADT: return ftADT;
    case dtArray: return ftArray;
    case dtReference: return ftReference;
    case dtDataSet: return ftDataSet;
    default: return ftUnknown;
  }
}

// --- TKESTROParam ---------------------------------------------------------------

TKESTROParam* TKESTROParam::ParamRef() {
  // Resolved on first use and kept until Update() clears it. Parameters of the same name share the
  // value held by the first of them, so one assignment serves each marker with that name.
  if (!paramRef_) {
    paramRef_ = this;
    if (collection_ && !name_.empty())
      if (TKESTROParam* first = collection_->FindParam(name_))
        paramRef_ = first;
  }
  return paramRef_;
}

void TKESTROParam::SetName(const std::string& value) {
  // The name is set on this parameter itself, not on its reference, so one of several namesakes
  // can be renamed alone. The cached references are dropped because the first of a name may now be
  // another parameter.
  name_ = value;
  if (collection_)
    collection_->Update();
  else
    paramRef_ = nullptr;
}

void TKESTROParam::SetDataType(TFieldType value) {
  TKESTROParam* ref = ParamRef();
  ref->dataType_ = value;
  // A stored value belongs to the previous type, so changing the type leaves the parameter null.
  ref->Clear();
}

void TKESTROParam::SetValue(const Variant& value) {
  TKESTROParam* ref = ParamRef();
  // Hands the value to the first parameter of this name. That one is its own reference, so the
  // call goes just one level deeper.
  if (ref != this) {
    ref->SetValue(value);
    return;
  }
  // An empty variant leaves the parameter unbound and null, while a Null variant counts as bound
  // and null.
  bound_ = !value.IsEmpty();
  null_ = value.IsNullOrEmpty();
  // Only an untyped parameter takes its type from the value. After a varInteger value has made it
  // ftInteger, a later string leaves it ftInteger.
  if (dataType_ == ftUnknown)
    dataType_ = DeriveType(value.VarType());
  value_ = value;
}

void TKESTROParam::SetTyped(TFieldType type, const Variant& value) {
  dataType_ = type;
  SetValue(value);
}

bool TKESTROParam::IsNull() const {
  const TKESTROParam* ref = ParamRef();
  return ref->null_ || ref->value_.IsNullOrEmpty();
}

// Drops the value but keeps the data type and the bound flag.
void TKESTROParam::Clear() {
  TKESTROParam* ref = ParamRef();
  ref->null_ = true;
  ref->value_ = Variant();
}

// The typed getters check for null first and then give zero, false or an empty text, so a null
// value never reaches the variant conversion.
std::int32_t TKESTROParam::AsInteger() const { return IsNull() ? 0 : Value().AsInteger(); }
std::int64_t TKESTROParam::AsLargeInt() const { return IsNull() ? 0 : Value().AsInt64(); }
double TKESTROParam::AsFloat() const { return IsNull() ? 0 : Value().AsDouble(); }
Currency TKESTROParam::AsCurrency() const { return IsNull() ? Currency() : Value().AsCurrency(); }
bool TKESTROParam::AsBoolean() const { return IsNull() ? false : Value().AsBoolean(); }
TDateTime TKESTROParam::AsDateTime() const { return IsNull() ? 0 : Value().AsDateTime(); }
std::string TKESTROParam::AsString() const {
  if (IsNull())
    return {};
  // The declared type decides, not the variant's: a ftBoolean parameter holding an integer also
  // reads as "True" or "False".
  if (DataType() == ftBoolean)
    return Value().AsBoolean() ? "True" : "False";
  return Value().AsString();
}

// The number of bytes GetData writes for the present value. Strings count their terminator, so
// "abc" gives 4. BLOB types give 0; BuildEngineParams uses a fixed slot size for them.
std::uint16_t TKESTROParam::GetDataSize() const {
  switch (DataType()) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid: {
      const std::size_t length = AsString().size() + 1;
      // Capped because the result has 16 bits; without the cap a text of 65536 characters would be
      // reported as 1 byte.
      return static_cast<std::uint16_t>(std::min<std::size_t>(length, 0xFFFF));
    }
    case ftSmallint:
    case ftWord:
    case ftBoolean: return 2;
    case ftInteger:
    case ftAutoInc:
    case ftDate:
    case ftTime: return 4;
    case ftFloat:
    case ftCurrency:
    case ftDateTime:
    case ftLargeint: return 8;
    case ftBCD: return kBcdSize;
    case ftBytes:
    case ftVarBytes: return static_cast<std::uint16_t>(std::min<std::size_t>(Value().ArrayCount(), 0xFFFF));
    default: return 0;
  }
}

// Writes without knowing the buffer's length, so the caller has to provide GetDataSize() bytes.
// Types without a native form, BLOBs among them, write nothing.
void TKESTROParam::GetData(std::uint8_t* buffer) const {
  const TFieldType type = DataType();
  auto put = [buffer](const auto& v) { std::memcpy(buffer, &v, sizeof v); };
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid: {
      const std::string text = AsString();
      // The size is at least 1 for a string, so this cannot fall below zero. A text of 70000
      // characters has the capped size 65535: 65534 characters are copied and the last byte is the
      // terminator.
      const std::size_t n = GetDataSize() - 1u;
      std::memcpy(buffer, text.data(), n);
      buffer[n] = 0;
      return;
    }
    case ftSmallint: put(static_cast<std::int16_t>(AsInteger())); return;
    case ftWord: put(static_cast<std::uint16_t>(AsInteger())); return;
    // A boolean takes 16 bits, 0 or 1, to match the 2 bytes GetDataSize reports.
    case ftBoolean: put(static_cast<std::int16_t>(AsBoolean() ? 1 : 0)); return;
    case ftInteger:
    case ftAutoInc: put(AsInteger()); return;
    case ftFloat:
    case ftCurrency: put(AsFloat()); return;
    case ftLargeint: put(AsLargeInt()); return;
    // A date keeps only the day number and a time only the milliseconds of the day, each as 32
    // bits; a date-time keeps both as milliseconds in a double.
    case ftDate: put(static_cast<std::int32_t>(DateTimeToTimeStamp(AsDateTime()).Date)); return;
    case ftTime: put(static_cast<std::int32_t>(DateTimeToTimeStamp(AsDateTime()).Time)); return;
    case ftDateTime: put(TimeStampToMSecs(DateTimeToTimeStamp(AsDateTime()))); return;
    case ftBCD: {
      TBcd bcd{};
      // Four decimals, in step with the Scale of 4 that BuildEngineParams puts into the record of
      // a BCD parameter.
      CurrToBCD(AsCurrency(), bcd, 32, 4);
      std::memcpy(buffer, &bcd, sizeof bcd);
      return;
    }
    case ftBytes:
    case ftVarBytes: {
      const Variant value = Value();
      for (std::size_t i = 0; i < GetDataSize(); ++i)
        buffer[i] = static_cast<std::uint8_t>(value[i].AsInteger());
      return;
    }
    default: return;
  }
}

// Reads a native value of the parameter's present type. No length is passed: numbers and dates
// take the width of their type, while texts and BLOBs are read up to the first zero byte.
// LoadFromEngineParams therefore handles strings and BLOBs itself.
void TKESTROParam::SetData(const std::uint8_t* buffer) {
  const TFieldType type = DataType();
  // The argument only supplies the type to read. Copying with memcpy matters because slot values
  // follow a single null byte and need not be aligned.
  auto get = [buffer](auto v) {
    std::memcpy(&v, buffer, sizeof v);
    return v;
  };
  switch (type) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftMemo:
    case ftFmtMemo: SetValue(Variant(std::string(reinterpret_cast<const char*>(buffer)))); return;
    case ftSmallint: SetValue(Variant::SmallInt(get(std::int16_t{}))); return;
    case ftWord: SetValue(Variant::Word(get(std::uint16_t{}))); return;
    case ftInteger:
    case ftAutoInc: SetValue(Variant(get(std::int32_t{}))); return;
    case ftLargeint: SetValue(Variant::Int64(get(std::int64_t{}))); return;
    case ftTime: SetValue(Variant::Date(TimeStampToDateTime(TTimeStamp{693594, get(std::int32_t{})}))); return;
    // The time part is zero, so a date reads as midnight of its day.
    case ftDate: SetValue(Variant::Date(TimeStampToDateTime(TTimeStamp{get(std::int32_t{}), 0}))); return;
    case ftDateTime: SetValue(Variant::Date(TimeStampToDateTime(MSecsToTimeStamp(get(double{}))))); return;
    case ftBCD: {
      TBcd bcd{};
      std::memcpy(&bcd, buffer, sizeof bcd);
      Currency value;
      // A BCD value that BCDToCurr does not accept is stored as zero; no error is raised.
      if (!BCDToCurr(bcd, value))
        value = Currency();
      SetValue(Variant(value));
      return;
    }
    case ftCurrency:
    case ftFloat: SetValue(Variant(get(double{}))); return;
    case ftBoolean: SetValue(Variant(get(std::int16_t{}) != 0)); return;
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary: SetValue(Variant(std::string(reinterpret_cast<const char*>(buffer)))); return;
    case ftUnknown: DatabaseErrorFmt(kUnknownType, {name_});
    default: DatabaseErrorFmt(kUnsupportedType, {name_});
  }
}

void TKESTROParam::Assign(const TKESTROParam& source) {
  dataType_ = source.DataType();
  if (source.IsNull()) {
    Clear();
  } else {
    TKESTROParam* ref = ParamRef();
    ref->value_ = source.Value();
    ref->null_ = false;
  }
  bound_ = source.bound_;
  // The name comes last, because SetName drops the cached references: the value above still goes
  // to the reference under the old name. The comparison is exact, so a namesake that differs only
  // in case takes over the source's spelling.
  if (name_ != source.name_)
    SetName(source.name_);
}

// --- TKESTROParams ---------------------------------------------------------------

std::vector<std::string_view> TEngineParams::BlobViews() const {
  // One view per parameter, so the index is the parameter's position; a parameter without BLOB
  // data has an empty view. The views point into the strings Blobs owns and must not outlive them.
  std::vector<std::string_view> views(Blobs.size());
  for (std::size_t i = 0; i < Blobs.size(); ++i)
    if (Blobs[i])
      views[i] = *Blobs[i];
  return views;
}

TKESTROParam& TKESTROParams::Add(const std::string& name, TFieldType dataType) {
  items_.push_back(std::make_unique<TKESTROParam>(this));
  TKESTROParam& param = *items_.back();
  // Written directly and not through the setters, so a repeated name gets its own entry and
  // position while its value is looked up at the first one.
  param.name_ = name;
  param.dataType_ = dataType;
  Update();
  return param;
}

void TKESTROParams::ClearList() {
  items_.clear();
}

// Needed after each change of the list or of a name, since paramRef_ is a raw pointer to one of
// the items. ParamRef() finds the reference again when next asked.
void TKESTROParams::Update() {
  for (auto& item : items_)
    item->paramRef_ = nullptr;
}

TKESTROParam* TKESTROParams::FindParam(const std::string& name) {
  // List order decides among equal names, which is what makes the first one the reference. The
  // stored name_ is compared, without going through ParamRef(), which calls this search.
  for (auto& item : items_)
    if (Win1252SameTextNoCase(item->name_, name))
      return item.get();
  return nullptr;
}

TKESTROParam& TKESTROParams::ParamByName(const std::string& name) {
  if (TKESTROParam* param = FindParam(name))
    return *param;
  DatabaseErrorFmt(kParamNotFound, {name}, ownerName_);
}

// Matches by name ignoring case, not by position. Parameters without a namesake in the other list
// keep their values.
void TKESTROParams::AssignValues(TKESTROParams& other) {
  for (auto& item : other.items_)
    if (TKESTROParam* namesake = FindParam(item->name_))
      namesake->Assign(*item);
}

bool TKESTROParams::IsEqual(TKESTROParams& other) {
  if (Count() != other.Count())
    return false;
  for (int i = 0; i < Count(); ++i) {
    TKESTROParam& a = (*this)[i];
    TKESTROParam& b = other[i];
    const Variant va = a.Value(), vb = b.Value();
    // Variant types are compared before values, so an integer 1 and a floating 1 count as
    // different. Two empty values are not compared at all. Names have to agree in case too, unlike
    // in FindParam.
    if (va.VarType() != vb.VarType() || (!va.IsEmpty() && !(va == vb)) || a.Name() != b.Name() ||
        a.DataType() != b.DataType() || a.IsNull() != b.IsNull() || a.Bound() != b.Bound())
      return false;
  }
  return true;
}

TEngineParams TKESTROParams::BuildEngineParams() {
  // Shapes and sizes first, so that a bad type or a list beyond the limits
  // fails before anything is allocated.
  std::vector<TParamShape> shapes(items_.size());
  // Wider than the 16-bit offsets in the records, so an oversized list can be summed and reported
  // before the limits are checked.
  std::size_t total = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    TKESTROParam& param = (*this)[static_cast<int>(i)];
    const TFieldType type = param.DataType();
    TParamShape& shape = shapes[i];
    // Reached by a parameter that was given neither a type nor a value to derive one from.
    if (type == ftUnknown)
      DatabaseErrorFmt(kUnknownType, {items_[i]->Name()});
    FieldTypeToEngine(type, shape.DataType, shape.SubType);
    if (shape.DataType == dtNone)
      DatabaseErrorFmt(kUnsupportedType, {items_[i]->Name()});
    if (IsStringType(type)) {
      shape.Text = param.IsNull() ? std::string() : param.AsString();
      // A text of 512 characters still goes as a string with 513 bytes; one character more turns
      // it into a memo whose slot holds only length and address. A GUID stays a string at any
      // length.
      if (shape.Text.size() > kMaxParamString && type != ftGuid) {
        shape.DataType = dtBlob;
        shape.SubType = stMemo;
        shape.Blob = true;
      }
    } else if (IsBlobType(type)) {
      shape.Blob = true;
      // A null BLOB still gets a slot of full size, only without text.
      if (!param.IsNull())
        shape.Text = param.AsString();
    }
    if (shape.Blob)
      shape.Size = kParamBlobValueSize;
    else if (IsStringType(type))
      shape.Size = static_cast<std::uint16_t>(shape.Text.size() + 1);
    else
      shape.Size = param.GetDataSize();
    // One more byte for the null flag: an integer takes 1 + 4 = 5 bytes, and so does the string
    // "abc" with its terminator.
    total += shape.Size + 1u;
  }
  // Passing this check is what allows the casts of count, parameter number and offset to 16 bits
  // below.
  if (items_.size() > kMaxParams || total > kMaxValueBytes)
    DatabaseErrorFmt(kTooManyParams, {std::to_string(items_.size()), std::to_string(total)});

  TEngineParams out;
  out.Count = static_cast<std::uint16_t>(items_.size());
  out.Records.assign(items_.size(), TFieldDefinition{});
  if (!out.Records.empty())  // padding too, for the bytes the records are sent as
    std::memset(static_cast<void*>(out.Records.data()), 0, out.Records.size() * sizeof(TFieldDefinition));
  // The zeros matter: a null parameter's slot is left untouched and so has null byte 0, and
  // strings get their terminator from this fill.
  out.Values.assign(total, 0);
  out.Blobs.resize(items_.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    TKESTROParam& param = (*this)[static_cast<int>(i)];
    const TParamShape& shape = shapes[i];
    TFieldDefinition& record = out.Records[i];
    record.FieldNo = static_cast<std::int16_t>(i + 1);
    // The name is taken from the item itself, while type and value come from the parameter the
    // index operator gives.
    record.Name.Assign(items_[i]->Name());
    record.DataType = shape.DataType;
    record.SubType = shape.SubType;
    record.ValueSize = shape.Size;
    record.Scale = shape.DataType == dtBCD ? 4 : 0;
    // Slots follow each other without gaps. With "abc" before an integer, the string starts at 0
    // and the integer's slot at 5, its null byte at 5 and its value at 6 to 9.
    record.Offset = static_cast<std::uint16_t>(offset);
    std::uint8_t* slot = out.Values.data() + offset;
    if (!param.IsNull()) {
      if (shape.Blob) {
        // The slot stores the address of this copy. The string sits on the heap, so the address
        // survives moving the result, but the TEngineParams has to live until the engine has read
        // the values.
        out.Blobs[i] = std::make_unique<std::string>(shape.Text);
        StoreParamBlob(slot + 1, static_cast<std::int32_t>(shape.Text.size()), out.Blobs[i]->data());
        slot[0] = 1;
      } else if (shape.DataType == dtString) {
        std::string text = shape.Text;
        // Trailing blanks are dropped except for fixed-length strings. ValueSize keeps the
        // untrimmed length: "ab  " is declared with 5 bytes, of which two are characters and three
        // are zeros.
        if (shape.SubType != stFixedChar)
          while (!text.empty() && text.back() == ' ')
            text.pop_back();
        std::memcpy(slot + 1, text.data(), text.size());
        slot[0] = text.empty() ? 0 : 1;  // a blank text passes as NULL
      } else {
        // Writes GetDataSize() bytes, the number taken as the slot's size in the first pass.
        param.GetData(slot + 1);
        slot[0] = 1;
      }
    }
    offset += shape.Size + 1u;
  }
  // The pointers lead into Records, so that vector must not grow or be reassigned afterwards.
  // Returning the result keeps them valid, because a moved vector keeps its storage.
  out.Definitions.reserve(out.Records.size());
  for (const TFieldDefinition& record : out.Records)
    out.Definitions.push_back(&record);
  return out;
}

namespace {

// Takes an unsigned char, because bytes from 128 up would be negative in a signed char and fail
// the range test. Letters of the upper half except 255 count as name characters, and a digit may
// also come first.
bool IsMarkerNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 128 && c <= 254) || c == '_' ||
         (c >= '0' && c <= '9') || c == '!' || c == '$' || c == '@';
}

// One pass over SQL text with the split counters; positions are 0-based here.
class TSplitter {
public:
  // SplitPosition and SplitColumn count from 1, and a position below 1 is taken as 1. The line's
  // start follows from both: position 21 in column 5 means index 20 on a line that began at index
  // 16.
  TSplitter(std::string_view text, TSplitState& state, std::string& out)
      : text_(text), state_(state), out_(out),
        pos_(static_cast<std::size_t>(std::max(state.SplitPosition, 1)) - 1),
        lineStart_(static_cast<std::int64_t>(state.SplitPosition) - state.SplitColumn) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  // Gives a zero character past the end, so looking ahead for a second character needs no bounds
  // check of its own.
  char Peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  // Does not check for the end of the text; callers make sure that a character is left.
  void Copy() { out_ += text_[pos_++]; }

  // To be called once pos_ is past the line break, because the position at that moment becomes the
  // start of the new line.
  void NewLine() {
    ++state_.SplitLine;
    lineStart_ = static_cast<std::int64_t>(pos_);
  }

  // Blanks and comments, copied (a block comment without its content).
  void SkipBlanksAndComments() {
    while (!AtEnd()) {
      const auto c = static_cast<unsigned char>(Peek());
      if (c <= 32) {
        Copy();
        if (c == '\n') {
          NewLine();
        } else if (c == '\r') {
          // A CR LF pair counts as one line break, a lone CR or LF as one too.
          if (Peek() == '\n')
            Copy();
          NewLine();
        }
      } else if (c == '-' && Peek(1) == '-') {
        // Stops in front of the line break, which the next round copies and counts as a blank.
        while (!AtEnd() && Peek() != '\r' && Peek() != '\n')
          Copy();
      } else if (c == '/' && Peek(1) == '*') {
        Copy();
        Copy();
        while (!AtEnd() && !(Peek() == '*' && Peek(1) == '/')) {
          const char inner = text_[pos_++];
          if (inner == '\n') {
            NewLine();
          } else if (inner == '\r') {
            if (Peek() == '\n')
              ++pos_;
            NewLine();
          }
        }
        // Not being at the end means that the loop stopped at the closing mark, so two characters
        // are there to copy. An unterminated comment ends with the text.
        if (!AtEnd()) {
          Copy();
          Copy();
        }
      } else {
        return;
      }
    }
  }

  // Reads the name after the colon and leaves pos_ behind it; nothing is copied to the output. In
  // double quotes a doubled quote stands for one, so "a""b" gives a"b. A name in brackets runs to
  // the first closing bracket, and a bare one ends at the first byte that IsMarkerNameChar
  // refuses.
  std::string MarkerName() {
    std::string name;
    if (Peek() == '"') {
      ++pos_;
      while (!AtEnd()) {
        if (Peek() == '"') {
          if (Peek(1) == '"') {
            name += '"';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        name += text_[pos_++];
      }
    } else if (Peek() == '[') {
      ++pos_;
      while (!AtEnd() && Peek() != ']')
        name += text_[pos_++];
      if (!AtEnd())
        ++pos_;
    } else {
      while (!AtEnd() && IsMarkerNameChar(static_cast<unsigned char>(Peek())))
        name += text_[pos_++];
    }
    return name;
  }

  // The reverse of the constructor's arithmetic: index 20 on a line begun at index 16 gives
  // position 21 and column 5.
  void Finish() {
    state_.SplitPosition = static_cast<std::int32_t>(pos_ + 1);
    state_.SplitColumn = static_cast<std::int32_t>(static_cast<std::int64_t>(pos_) - lineStart_ + 1);
  }

  std::string_view text_;
  TSplitState& state_;
  std::string& out_;
  std::size_t pos_;
  std::int64_t lineStart_;
};

}  // namespace

// Takes one statement per call, from the position in state up to a semicolon or the end of the
// text, and writes it to out with '?' for each marker. The caller passes the same text and state
// again for the next statement. Without rebuild the parameter list stays untouched.
void TKESTROParams::ParseSQL(std::string_view sql, TSplitState& state, bool rebuild, std::string& out) {
  out.clear();
  if (rebuild)
    ClearList();
  // Recorded before the splitter moves the counters. After an earlier call, the blanks behind its
  // semicolon are already consumed, so this is where the next statement's own text begins.
  state.StatementLine = state.SplitLine;
  state.StatementColumn = state.SplitColumn;
  TSplitter split(sql, state, out);
  while (!split.AtEnd()) {
    // Comments are consumed before the next character is examined, so a colon or semicolon inside
    // one is neither a marker nor an end.
    split.SkipBlanksAndComments();
    if (split.AtEnd())
      break;
    const char c = split.Peek();
    // Quoted text is copied unchanged, so colons and semicolons in it have no meaning. A doubled
    // quote does not end it: in 'it''s' the quote after "it" is followed by another one, which is
    // copied as well, and the loop goes on.
    if (c == '\'' || c == '"') {
      split.Copy();
      while (!split.AtEnd()) {
        if (split.Peek() == c) {
          split.Copy();
          if (split.Peek() != c)
            break;
        }
        split.Copy();
      }
    } else if (c == '[') {
      // A bracketed name is copied up to its closing bracket, again without looking for markers
      // inside.
      while (!split.AtEnd() && split.Peek() != ']')
        split.Copy();
      if (!split.AtEnd())
        split.Copy();
    } else if (c == ':') {
      ++split.pos_;
      const std::string name = split.MarkerName();
      // A repeated name is added again, so the parameters match the '?' marks by position. ":id"
      // used twice gives two entries, both reading the value of the first.
      if (rebuild && !name.empty())
        Add(name);
      out += '?';
    } else if (c == ';') {
      // The semicolon is left out of the statement, but the blanks and comments behind it are
      // still taken, so that the stored position points at the next statement or the end of the
      // text.
      ++split.pos_;
      split.SkipBlanksAndComments();
      break;
    } else {
      split.Copy();
    }
  }
  split.Finish();
}

// The reverse of BuildEngineParams: rebuilds the list from contiguous records and the value
// buffer. Count, offsets and sizes are used as given, so both arrays have to match them.
void TKESTROParams::LoadFromEngineParams(std::uint16_t count, const TFieldDefinition* definitions,
                                         const std::uint8_t* values) {
  ClearList();
  for (std::uint16_t i = 0; i < count; ++i) {
    const TFieldDefinition& record = definitions[i];
    TKESTROParam& param = Add(std::string(record.Name.View()), EngineToFieldType(record.DataType, record.SubType));
    const std::uint8_t* slot = values + record.Offset;
    // A null byte of 0 means no value; the parameter keeps its name and the type from the record.
    if (slot[0] == 0) {
      param.Clear();
      continue;
    }
    const TFieldType type = param.DataType();
    // The record no longer tells that a long text was a string: one of 600 characters was sent as
    // a memo and comes back as ftMemo.
    if (IsBlobType(type)) {
      std::int32_t length = 0;
      const char* bytes = nullptr;
      // The slot holds only a length and an address, so the bytes it points to must still exist at
      // this call. A null address or a length of zero or less gives empty data.
      LoadParamBlob(slot + 1, length, bytes);
      param.SetBlobData(bytes, bytes && length > 0 ? static_cast<std::size_t>(length) : 0);
      param.dataType_ = type;  // SetBlobData stores ftBlob; a memo stays a memo
    } else if (IsStringType(type)) {
      // Never read past the slot, also when the text lacks its terminator.
      const char* text = reinterpret_cast<const char*>(slot + 1);
      const std::size_t length = ::strnlen(text, record.ValueSize);
      param.SetValue(Variant(std::string(text, length)));
    } else {
      param.SetData(slot + 1);
    }
  }
}

}  // namespace kestro
