// TExpToken: value buffer rules, attribute copies and comparison, custom
// function parameter form, and the node's serialised item sequence.
//
// Serialised items of one node, in this order. Every item is a little-endian
// 32-bit length followed by that many bytes (an item of n bytes takes n + 4):
//
//   No. item                    bytes          No. item            bytes
//    1  Text characters         text length    11  IgnoreCase        1
//    2  Kind                    1              12  SpareFlag         1
//    3  Operator                1              13  DataType          1
//    4  OptimizeLevel           1              14  SubType           1
//    5  ColumnName characters   name length    15  Scale             1
//    6  FieldNumber (int16)     2              16  WireLeft (int32)  4
//    7  DataSize (int32)        4              17  WireRight         4
//    8  value bytes             DataSize       18  argument count    4
//    9  IsNull                  1              19  WireArguments     4
//   10  PrefixLength (int32)    4
//
// TableName, Source, Query, Clamped, the optimiser estimates, Line, Column and
// the node references are not serialised. Trees of nodes are laid out by the
// tree writer; the wire offsets are its business.
#include "engine/library/expression/ExpToken.h"

#include <algorithm>
#include <cstring>

#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"

namespace kestro {

namespace {

// Keeps one expression node's value as raw bytes in a buffer the node owns, copies it between
// nodes, and turns the node into a byte record and back. Capacity and DataSize are separate and
// can disagree, since a buffer may be freed or kept larger than needed, so code that reads the
// bytes has to stay within the smaller of the two. Writing and reading a record each advance a
// position stored in the node, so both must take the items in the same order. Argument nodes are
// only referred to: copying shares them, and reading leaves empty slots to be linked later.
constexpr std::int32_t kItemCount = 19;
// Longest column name ReadFrom accepts; an item of 256 bytes makes it return -1.
constexpr std::size_t kMaxNameLength = 255;

}  // namespace

// The views refer to string literals, so they stay valid for the whole run. An unknown kind gives
// an empty view.
std::string_view ExpKindName(std::uint8_t kind) {
  switch (kind) {
    case ekUnary:
      return "unary operator";
    case ekBinary:
      return "binary operator";
    case ekCompare:
      return "compare operator";
    case ekExtended:
      return "extended binary operator";
    case ekColumn:
      return "column name";
    case ekConstant:
      return "constant value";
    case ekFunction:
      return "function name";
    default:
      return {};
  }
}

TExpToken::TExpToken() { SetBufferSize(kMinBufferSize); }

// Releases the value buffer but not the nodes in Arguments, which the list holds as plain
// pointers.
TExpToken::~TExpToken() = default;

// A size of zero or less frees the buffer. Otherwise the request is raised to the minimum, and a
// smaller one is ignored unless it falls to that minimum: with a minimum of 1024, a 3000-byte
// buffer stays as it is for 2000 but is cut to 1024 for 10. A reallocation invalidates pointers
// and views into the old buffer.
void TExpToken::SetBufferSize(std::int32_t size) {
  if (size <= 0) {
    value_.reset();
    capacity_ = 0;
    return;
  }
  const std::int32_t wanted = std::max(size, kMinBufferSize);
  if (wanted == capacity_)
    return;
  if (wanted < capacity_ && wanted != kMinBufferSize)
    return;  // growing only, except back to the minimum
  // The trailing parentheses zero the new bytes, so whatever lies beyond the copied part reads as
  // zero.
  std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[static_cast<std::size_t>(wanted)]());
  if (value_)
    std::memcpy(grown.get(), value_.get(), static_cast<std::size_t>(std::min(wanted, capacity_)));
  value_ = std::move(grown);
  capacity_ = wanted;
}

// An unchanged size returns before the buffer is looked at, so this call does not bring back a
// freed buffer. A size of zero or less frees the buffer and is still recorded, which is why other
// methods clamp negative sizes.
void TExpToken::SetDataSize(std::int32_t size) {
  if (size == dataSize_)
    return;
  SetBufferSize(size);
  dataSize_ = size;
}

// DataSize counts the closing zero byte, so "abc" gives 4. The text must not be a view into this
// node's own buffer, because resizing may release that buffer before the copy.
void TExpToken::SetStringValue(std::string_view text) {
  const auto length = static_cast<std::int32_t>(text.size());
  SetBufferSize(length + 1);
  // Set directly, because SetDataSize would apply the buffer rules a second time.
  dataSize_ = length + 1;
  if (!text.empty())
    std::memcpy(value_.get(), text.data(), text.size());
  value_[static_cast<std::size_t>(length)] = 0;
}

// The text ends at the first zero byte or, failing that, at the smaller of DataSize and capacity.
// The result points into the buffer and is good only until that buffer is changed or replaced.
std::string_view TExpToken::StringValue() const noexcept {
  if (!value_)
    return {};
  const auto limit = static_cast<std::size_t>(std::clamp(dataSize_, 0, capacity_));
  const char* text = reinterpret_cast<const char*>(value_.get());
  const void* zero = std::memchr(text, 0, limit);
  return std::string_view(text, zero ? static_cast<const char*>(zero) - text : limit);
}

TExpToken* TExpToken::GetArgument(std::int32_t index) const noexcept {
  if (index < 0 || index >= ArgumentCount())
    return nullptr;
  return Arguments[static_cast<std::size_t>(index)];
}

// Setting index 2 on an empty list makes three slots, the first two null, so code walking the
// arguments must expect null entries. A negative index is ignored.
void TExpToken::SetArgument(std::int32_t index, TExpToken* node) {
  if (index < 0)
    return;
  if (index >= ArgumentCount())
    Arguments.resize(static_cast<std::size_t>(index) + 1, nullptr);
  Arguments[static_cast<std::size_t>(index)] = node;
}

// A shallow copy: the value gets its own buffer, but both nodes then refer to the same arguments.
// The wire offsets and the read and write positions keep their previous values.
void TExpToken::Assign(const TExpToken& source) {
  if (&source == this)
    return;
  Text = source.Text;
  Kind = source.Kind;
  Operator = source.Operator;
  OptimizeLevel = source.OptimizeLevel;
  EstimatedRecords = source.EstimatedRecords;
  EstimatedCost = source.EstimatedCost;
  OptimizerValue = source.OptimizerValue;
  ColumnName = source.ColumnName;
  FieldNumber = source.FieldNumber;
  TableName = source.TableName;
  Source = source.Source;
  Query = source.Query;
  AssignValue(source);
  PrefixLength = source.PrefixLength;
  IgnoreCase = source.IgnoreCase;
  SpareFlag = source.SpareFlag;
  Parent = source.Parent;
  Left = source.Left;
  Right = source.Right;
  Arguments = source.Arguments;
  FunctionDef = source.FunctionDef;
}

// Copies the whole buffer, including bytes past DataSize, and takes over the source's exact
// capacity, even when that is smaller than this node's or zero.
void TExpToken::AssignValue(const TExpToken& source) {
  if (&source == this)
    return;
  if (source.capacity_ != capacity_) {
    if (source.capacity_ == 0) {
      value_.reset();
    } else {
      // Left uninitialised because the copy below overwrites every byte of it.
      value_.reset(new std::uint8_t[static_cast<std::size_t>(source.capacity_)]);
    }
    capacity_ = source.capacity_;
  }
  if (capacity_ > 0)
    std::memcpy(value_.get(), source.value_.get(), static_cast<std::size_t>(capacity_));
  AssignValueAttributes(source);
}

// Leaves the bytes alone, so the caller must already have put a value of the source's DataSize in
// the buffer.
void TExpToken::AssignValueAttributes(const TExpToken& source) noexcept {
  IsNull = source.IsNull;
  Clamped = source.Clamped;
  DataType = source.DataType;
  SubType = source.SubType;
  dataSize_ = source.dataSize_;
  Scale = source.Scale;
}

// A cheaper AssignValue for fixed-size types: an 8-byte number copies 8 bytes rather than the
// whole buffer, and this node keeps its own capacity. Strings, blobs, freed buffers and sizes that
// do not fit either buffer take the full copy.
void TExpToken::AssignFixedValue(const TExpToken& source) {
  if (&source == this)
    return;
  if (source.DataType == dtString || source.DataType == dtBlob || !source.value_ || !value_ || source.dataSize_ < 0 ||
      source.dataSize_ > capacity_ || source.dataSize_ > source.capacity_) {
    AssignValue(source);
    return;
  }
  std::memcpy(value_.get(), source.value_.get(), static_cast<std::size_t>(source.dataSize_));
  AssignValueAttributes(source);
}

namespace {

// The one test behind all four GetParam methods, so that type, subtype, size and value describe
// the same form. DataSize less its zero byte is measured, not the text itself: a string of exactly
// kMaxParamStringLength stays a string, and a short text under a larger DataSize still counts as a
// blob.
bool PassesAsBlob(const TExpToken& node) noexcept {
  return node.DataType == dtBlob ||
         (node.DataType == dtString && node.DataSize() - 1 > TExpToken::kMaxParamStringLength);
}

}  // namespace

std::uint8_t TExpToken::GetParamDataType() const noexcept {
  return PassesAsBlob(*this) ? std::uint8_t{dtBlob} : DataType;
}

std::uint8_t TExpToken::GetParamSubtype() const noexcept {
  return PassesAsBlob(*this) ? std::uint8_t{stMemo} : SubType;
}

std::int32_t TExpToken::GetParamSize() const noexcept {
  return PassesAsBlob(*this) ? std::int32_t{kParamBlobValueSize} : dataSize_;
}

// The destination needs room for GetParamSize bytes. If the buffer is shorter than DataSize, only
// the bytes it has are copied and the rest of the destination is left untouched.
void TExpToken::GetParamValue(void* dest) const noexcept {
  if (PassesAsBlob(*this)) {
    // The length passed on is DataSize less one, and the address is that of this node's own
    // buffer.
    StoreParamBlob(dest, dataSize_ - 1, reinterpret_cast<const char*>(value_.get()));
    return;
  }
  const auto size = static_cast<std::size_t>(std::clamp(dataSize_, 0, capacity_));
  if (size > 0)
    std::memcpy(dest, value_.get(), size);
}

std::int32_t TExpToken::GetSerialSize() const noexcept {
  // Fixed items: Kind, Operator, OptimizeLevel, IsNull, IgnoreCase, SpareFlag,
  // DataType, SubType, Scale (1 byte each), FieldNumber (2), DataSize,
  // PrefixLength, three wire offsets and the argument count (4 each).
  constexpr std::int32_t kFixed = 9 * 1 + 2 + 6 * 4;
  // The fixed part is 19 * 4 + 35 = 111 bytes. A node with 3 characters of text, no column name
  // and an 8-byte value takes 111 + 3 + 8 = 122, which is how far WriteTo advances. Adding an item
  // means changing kItemCount and kFixed along with it.
  return kItemCount * 4 + kFixed + static_cast<std::int32_t>(Text.size() + ColumnName.size()) + std::max(dataSize_, 0);
}

// Writes at WritePosition and grows the buffer only when the item does not fit, so existing bytes
// can be overwritten in place. Three bytes written at position 10 put the length at 10 to 13 and
// the data at 14 to 16, and leave the position at 17.
void TExpToken::WriteItem(std::vector<std::uint8_t>& buffer, const void* data, std::int32_t length) {
  const std::size_t end = static_cast<std::size_t>(WritePosition) + 4 + static_cast<std::size_t>(length);
  if (buffer.size() < end)
    buffer.resize(end, 0);
  // Taken after the resize, which may move the vector's storage.
  std::uint8_t* at = buffer.data() + WritePosition;
  StoreLE(at, static_cast<std::uint32_t>(length));
  if (length > 0)
    std::memcpy(at + 4, data, static_cast<std::size_t>(length));
  WritePosition = static_cast<std::int32_t>(end);
}

// Returns the position just past the record. Item lengths do not depend on the wire offsets, so
// writing an otherwise unchanged node again at the same position replaces exactly the same bytes.
std::int32_t TExpToken::WriteTo(std::vector<std::uint8_t>& buffer, std::int32_t position) {
  WritePosition = position;
  // An item of the value's low Bytes bytes, little-endian.
  auto writeInt = [&](std::uint64_t value, int bytes) {
    std::uint8_t raw[8];
    StoreLE(raw, value);
    WriteItem(buffer, raw, bytes);
  };
  WriteItem(buffer, Text.data(), static_cast<std::int32_t>(Text.size()));
  writeInt(Kind, 1);
  writeInt(Operator, 1);
  writeInt(OptimizeLevel, 1);
  WriteItem(buffer, ColumnName.data(), static_cast<std::int32_t>(ColumnName.size()));
  writeInt(static_cast<std::uint16_t>(FieldNumber), 2);
  // A negative size is written as 0 in both the DataSize item and the length of the value item,
  // because ReadFrom rejects a record where the two differ.
  const std::int32_t size = std::max(dataSize_, 0);
  writeInt(static_cast<std::uint32_t>(size), 4);
  {
    // A value whose buffer was freed or is shorter than DataSize writes zeros
    // for the missing bytes rather than reading past the buffer.
    const std::size_t have = static_cast<std::size_t>(std::min(size, capacity_));
    const std::size_t end = static_cast<std::size_t>(WritePosition) + 4 + static_cast<std::size_t>(size);
    if (buffer.size() < end)
      buffer.resize(end, 0);
    std::uint8_t* at = buffer.data() + WritePosition;
    StoreLE(at, static_cast<std::uint32_t>(size));
    if (have > 0)
      std::memcpy(at + 4, value_.get(), have);
    // Needed even after the resize above, which zeroes only newly added bytes; when a record is
    // overwritten, old bytes would otherwise show through.
    std::fill(at + 4 + have, at + 4 + size, std::uint8_t{0});
    WritePosition = static_cast<std::int32_t>(end);
  }
  writeInt(IsNull ? 1 : 0, 1);
  writeInt(static_cast<std::uint32_t>(PrefixLength), 4);
  writeInt(IgnoreCase ? 1 : 0, 1);
  writeInt(SpareFlag, 1);
  writeInt(DataType, 1);
  writeInt(SubType, 1);
  writeInt(Scale, 1);
  writeInt(static_cast<std::uint32_t>(WireLeft), 4);
  writeInt(static_cast<std::uint32_t>(WireRight), 4);
  writeInt(static_cast<std::uint32_t>(ArgumentCount()), 4);
  writeInt(static_cast<std::uint32_t>(WireArguments), 4);
  return WritePosition;
}

// Gives the length of the item at ReadPosition without moving, or -1 if the item does not fit.
// With 20 bytes and position 10, the prefix leaves 6, so a length of 7 is refused. The position is
// checked against the size before subtracting, as the unsigned difference would otherwise wrap
// round to a huge value.
std::int32_t TExpToken::PeekItemLength(const std::uint8_t* buffer, std::size_t size) const noexcept {
  const auto at = static_cast<std::size_t>(ReadPosition);
  if (ReadPosition < 0 || at > size || size - at < 4)
    return -1;
  const std::uint64_t length = LoadLE<std::uint32_t>(buffer + at);
  if (length > size - at - 4 || length > 0x7FFFFFFF)
    return -1;
  return static_cast<std::int32_t>(length);
}

// The stored length must match exactly. On failure neither the position nor the destination
// changes, and a zero length never touches the destination, which may then be null.
bool TExpToken::ReadItem(const std::uint8_t* buffer, std::size_t size, void* dest, std::int32_t length) noexcept {
  if (PeekItemLength(buffer, size) != length)
    return false;
  if (length > 0)
    std::memcpy(dest, buffer + ReadPosition + 4, static_cast<std::size_t>(length));
  ReadPosition += 4 + length;
  return true;
}

bool TExpToken::ReadTextItem(const std::uint8_t* buffer, std::size_t size, std::string& dest, std::size_t maxLength) {
  const std::int32_t length = PeekItemLength(buffer, size);
  if (length < 0 || static_cast<std::size_t>(length) > maxLength)
    return false;
  dest.assign(reinterpret_cast<const char*>(buffer) + ReadPosition + 4, static_cast<std::size_t>(length));
  ReadPosition += 4 + length;
  return true;
}

// Returns the position after the record, or -1. Fields are assigned as they are read, so after a
// failure the node holds a mix of new and old values and should not be used. Left and Right are
// not set here; only their wire offsets are.
std::int32_t TExpToken::ReadFrom(const std::uint8_t* buffer, std::size_t size, std::int32_t position) {
  ReadPosition = position;
  if (!buffer)
    return -1;
  auto readInt = [&](std::uint64_t& value, int bytes) {
    // Zeroed because the item fills only the low bytes while all eight are loaded.
    std::uint8_t raw[8] = {};
    if (!ReadItem(buffer, size, raw, bytes))
      return false;
    value = LoadLE<std::uint64_t>(raw);
    return true;
  };
  std::uint64_t v = 0;
  if (!ReadTextItem(buffer, size, Text, 0x7FFFFFFF))
    return -1;
  if (!readInt(v, 1))
    return -1;
  Kind = static_cast<std::uint8_t>(v);
  if (!readInt(v, 1))
    return -1;
  Operator = static_cast<std::uint8_t>(v);
  if (!readInt(v, 1))
    return -1;
  OptimizeLevel = static_cast<std::uint8_t>(v);
  if (!ReadTextItem(buffer, size, ColumnName, kMaxNameLength))
    return -1;
  if (!readInt(v, 2))
    return -1;
  // Passing through 16 bits restores the sign: stored bytes FF FF come back as -1.
  FieldNumber = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  if (!readInt(v, 4))
    return -1;
  // The test for a negative size is needed on its own: a stored FFFFFFFF becomes -1, which would
  // equal the -1 that PeekItemLength returns for a missing item.
  const auto valueSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  // The value item must follow with exactly that many bytes; check before sizing the buffer.
  if (valueSize < 0 || PeekItemLength(buffer, size) != valueSize)
    return -1;
  SetDataSize(valueSize);
  // SetDataSize does nothing when the size is unchanged, so a node whose buffer was freed earlier
  // still needs one here.
  if (valueSize > 0 && !value_)
    SetBufferSize(valueSize);
  if (!ReadItem(buffer, size, value_.get(), valueSize))
    return -1;
  if (!readInt(v, 1))
    return -1;
  IsNull = v != 0;
  if (!readInt(v, 4))
    return -1;
  PrefixLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (!readInt(v, 1))
    return -1;
  IgnoreCase = v != 0;
  if (!readInt(v, 1))
    return -1;
  SpareFlag = static_cast<std::uint8_t>(v);
  if (!readInt(v, 1))
    return -1;
  DataType = static_cast<std::uint8_t>(v);
  if (!readInt(v, 1))
    return -1;
  SubType = static_cast<std::uint8_t>(v);
  if (!readInt(v, 1))
    return -1;
  Scale = static_cast<std::uint8_t>(v);
  if (!readInt(v, 4))
    return -1;
  WireLeft = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (!readInt(v, 4))
    return -1;
  WireRight = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (!readInt(v, 4))
    return -1;
  const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (!readInt(v, 4))
    return -1;
  WireArguments = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  // Argument records take bytes of the same buffer, so a count beyond its size
  // cannot be genuine; refusing it keeps a corrupt count from sizing the list.
  if (count < 0 || static_cast<std::size_t>(count) > size)
    return -1;
  // Drops any earlier argument pointers and makes one null slot per argument.
  Arguments.assign(static_cast<std::size_t>(count), nullptr);
  return ReadPosition;
}

// Compares this one node, not its children, and ignores Text and FieldNumber. Names match
// regardless of letter case.
bool SameTokenAttributes(const TExpToken& a, const TExpToken& b) noexcept {
  if (a.Kind != b.Kind || a.Operator != b.Operator || a.PrefixLength != b.PrefixLength ||
      a.IgnoreCase != b.IgnoreCase || a.SpareFlag != b.SpareFlag || a.DataType != b.DataType ||
      a.SubType != b.SubType || a.DataSize() != b.DataSize() || a.Scale != b.Scale)
    return false;
  if (!Win1252SameTextNoCase(a.ColumnName, b.ColumnName) || !Win1252SameTextNoCase(a.TableName, b.TableName))
    return false;
  // Value bytes count only for constants; two nodes of another kind are equal here whatever their
  // buffers hold.
  if (a.Kind != ekConstant)
    return true;
  if (a.IsNull != b.IsNull)
    return false;
  const std::int32_t size = a.DataSize();
  if (size <= 0)
    return true;
  // A buffer shorter than DataSize (freed) compares by the bytes it has.
  const std::int32_t haveA = std::min(size, a.Capacity());
  const std::int32_t haveB = std::min(size, b.Capacity());
  if (haveA != haveB)
    return false;
  // Compares raw bytes rather than values, so for a string the bytes after its first zero count as
  // well. Two freed buffers are equal.
  return haveA == 0 || std::memcmp(a.Value(), b.Value(), static_cast<std::size_t>(haveA)) == 0;
}

}  // namespace kestro
