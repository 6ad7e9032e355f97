// TExpToken: one node of an expression tree (filters, defaults, SQL), with its
// kind and operator codes and the value buffer the evaluator computes into.
// A node owns its value buffer and its argument list, never its children: a
// tree is freed as a whole (FreeExpressionTree). Nodes are not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class TDataQuery;
struct TCustomFunctionDef;

// Node kinds. The numbers travel on the wire; never renumber them.
enum TExpKind : std::uint8_t {
  ekUnary = 1,     // Left
  ekBinary = 2,    // Left, Right
  ekCompare = 3,   // prefix or case-insensitive string compare; Left, Right
  ekExtended = 4,  // BETWEEN, LIKE, IN and their NOT forms; Arguments
  ekColumn = 5,    // column name, also the sub-query node inside IN
  ekConstant = 6,  // constant value, also a ? parameter
  ekReserved = 7,  // never built
  ekFunction = 8,  // built-in, aggregate, CAST, CASE, custom; Arguments
};

// Operator and function codes: one numbering for both. Codes 0, 1, 2, 12 to
// 14, 103 and 104 are not used.
enum TExpOperator : std::uint8_t {
  opNone = 0,
  opEqual = 3,
  opNotEqual = 4,
  opGreater = 5,
  opLess = 6,
  opGreaterEqual = 7,
  opLessEqual = 8,
  opNot = 9,
  opAnd = 10,
  opOr = 11,
  opNegate = 15,
  opIdentity = 16,
  opAdd = 17,
  opSubtract = 18,
  opMultiply = 19,
  opDivide = 20,
  opSum = 21,
  opRunSum = 22,
  opCount = 23,
  opMin = 24,
  opMax = 25,
  opAvg = 26,
  opStdDev = 27,
  opLike = 28,
  opIn = 29,
  opInSubSelect = 30,
  opUpper = 31,
  opLower = 32,
  opBetween = 33,
  opNotBetween = 34,
  opNotLike = 35,
  opNotIn = 36,
  opNotInSubSelect = 37,
  opSubstring = 38,
  opReplace = 39,
  opPosition = 40,
  opOccurs = 41,
  opTrimLeading = 42,
  opTrimTrailing = 43,
  opTrimBoth = 44,
  opLength = 45,
  opLeft = 46,
  opRight = 47,
  opRepeat = 48,
  opConcat = 49,
  opCast = 50,
  opExtractYear = 51,
  opExtractMonth = 52,
  opExtractWeek = 53,
  opExtractDay = 54,
  opExtractDayOfWeek = 55,
  opExtractDayOfYear = 56,
  opExtractHour = 57,
  opExtractMinute = 58,
  opExtractSecond = 59,
  opExtractMSecond = 60,
  opYearsFromMSecs = 61,
  opDaysFromMSecs = 62,
  opHoursFromMSecs = 63,
  opMinsFromMSecs = 64,
  opSecsFromMSecs = 65,
  opMSecsFromMSecs = 66,
  opIf = 67,
  opCoalesce = 68,
  opIfNull = 69,
  opAbs = 70,
  opRound = 71,
  opMod = 72,
  opACos = 73,
  opASin = 74,
  opATan = 75,
  opATan2 = 76,
  opCeiling = 77,
  opCos = 78,
  opCot = 79,
  opDegrees = 80,
  opExp = 81,
  opFloor = 82,
  opLog = 83,
  opLog10 = 84,
  opPi = 85,
  opPower = 86,
  opRadians = 87,
  opRand = 88,
  opSign = 89,
  opSin = 90,
  opSqrt = 91,
  opTan = 92,
  opTruncate = 93,
  opTextSearch = 94,
  opTextOccurs = 95,
  opLastAutoInc = 96,
  opIdentCurrent = 97,
  opCustomFunction = 98,
  opCurrentDate = 99,
  opCurrentTime = 100,
  opCurrentTimestamp = 101,
  opCurrentGuid = 102,
  opNullIf = 105,
  opCase = 106,
  opCaseConditions = 107,
  opCaseResults = 108,
};

// The name of a kind in messages ("unary operator", ...); empty for kind 7
// and unknown codes.
std::string_view ExpKindName(std::uint8_t kind);

// A BLOB parameter's value in a parameter buffer, shared by the custom
// function calls, the statement's BindParams and the query components'
// parameters: after the null byte an int32 length (little-endian on this
// platform's byte order) and, unaligned right after it, the address of the
// bytes (not owned). The value size of such a parameter is kParamBlobValueSize.
inline constexpr std::uint16_t kParamBlobValueSize = static_cast<std::uint16_t>(4 + sizeof(const char*));
inline void StoreParamBlob(void* dest, std::int32_t length, const char* text) noexcept {
  std::memcpy(dest, &length, sizeof length);
  std::memcpy(static_cast<char*>(dest) + sizeof length, &text, sizeof text);
}
inline void LoadParamBlob(const void* source, std::int32_t& length, const char*& text) noexcept {
  std::memcpy(&length, source, sizeof length);
  std::memcpy(&text, static_cast<const char*>(source) + sizeof length, sizeof text);
}

class TExpToken {
public:
  // The value buffer is never smaller than this while the node holds one.
  static constexpr std::int32_t kMinBufferSize = 1024;
  // A string parameter longer than this passes to a custom function as BLOB.
  static constexpr std::int32_t kMaxParamStringLength = 512;

  // A node with every field zero, a 1024-byte zeroed value buffer and no arguments.
  TExpToken();
  // Frees the value buffer and the argument list, not the argument nodes.
  ~TExpToken();
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  std::string Text;  // source text (see the parser)
  std::uint8_t Kind = 0;
  std::uint8_t Operator = 0;
  std::uint8_t OptimizeLevel = 0;  // 0 none, 1 partly, 2 fully answered by an index
  std::int32_t EstimatedRecords = 0;
  std::int64_t EstimatedCost = 0;
  std::int32_t OptimizerValue = 0;
  std::string ColumnName;  // up to 255 bytes; "*" for a star column
  std::int16_t FieldNumber = 0;
  std::string TableName;        // up to 255 bytes
  void* Source = nullptr;       // the SQL source table or cursor a column is read from (reference)
  TDataQuery* Query = nullptr;  // query current at parse time; the sub-query for a sub-query node
  bool IsNull = false;
  bool Clamped = false;
  std::int32_t PrefixLength = 0;
  bool IgnoreCase = false;
  std::uint8_t SpareFlag = 0;
  std::uint8_t DataType = 0;
  std::uint8_t SubType = 0;
  std::uint8_t Scale = 0;
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  TExpToken* Parent = nullptr;
  TExpToken* Left = nullptr;
  TExpToken* Right = nullptr;
  TExpToken* Origin = nullptr;
  std::vector<TExpToken*> Arguments;  // not owned
  std::int32_t WireLeft = 0;
  std::int32_t WireRight = 0;
  std::int32_t WireArguments = 0;
  std::int32_t WritePosition = 0;
  std::int32_t ReadPosition = 0;
  const TCustomFunctionDef* FunctionDef = nullptr;  // engine-owned

  // The value buffer (null when freed) and its size in bytes.
  std::uint8_t* Value() noexcept { return value_.get(); }
  const std::uint8_t* Value() const noexcept { return value_.get(); }
  std::int32_t Capacity() const noexcept { return capacity_; }
  // Size of the value in bytes; for strings the text plus its zero byte.
  std::int32_t DataSize() const noexcept { return dataSize_; }

  // Sizes the buffer: 1 to 1024 gives exactly 1024 (shrinking a larger one),
  // more grows it to that size (never shrinks; new bytes zero), 0 or less frees it.
  void SetBufferSize(std::int32_t size);
  // When Size differs from DataSize: sizes the buffer as above, then stores Size.
  void SetDataSize(std::int32_t size);

  // Stores Text as a zero-terminated string value and sets DataSize to its
  // length + 1 (type fields are left alone).
  void SetStringValue(std::string_view text);
  // The string value up to its zero byte (or DataSize); empty without a buffer.
  std::string_view StringValue() const noexcept;

  std::int32_t ArgumentCount() const noexcept { return static_cast<std::int32_t>(Arguments.size()); }
  // The argument at Index, or null at or past the end (or for a negative index).
  TExpToken* GetArgument(std::int32_t index) const noexcept;
  // Stores Node at Index, first extending the list with nulls to Index + 1
  // entries when needed. A negative index is ignored.
  void SetArgument(std::int32_t index, TExpToken* node);

  // Copies every attribute of Source except Line, Column, Origin and the wire
  // fields; the argument list shares Source's argument nodes.
  void Assign(const TExpToken& source);
  // Copies only the value: buffer, IsNull, Clamped, type, sub-type, size, scale.
  void AssignValue(const TExpToken& source);
  // AssignValue for a value neither text nor BLOB that fits this node's
  // buffer: only the value's own bytes are copied, not the whole buffer.
  void AssignFixedValue(const TExpToken& source);

  // The value as handed to a custom function: strings longer than 512
  // characters and BLOB-typed values pass as BLOB/memo whose value is a
  // blob reference (StoreParamBlob) into this node's buffer; all else as it is.
  std::uint8_t GetParamDataType() const noexcept;
  std::uint8_t GetParamSubtype() const noexcept;
  std::int32_t GetParamSize() const noexcept;
  // Copies GetParamSize() bytes to Dest, which the caller sizes.
  void GetParamValue(void* dest) const noexcept;

  // Serialised form of this node: the 19-item sequence documented in
  // ExpToken.cpp. GetSerialSize is the byte count WriteTo writes.
  std::int32_t GetSerialSize() const noexcept;
  // Writes the items from Position, growing Buffer (zero-filled, never
  // shrinking) as needed; returns the position after the last item.
  std::int32_t WriteTo(std::vector<std::uint8_t>& buffer, std::int32_t position);
  // Reads items written by WriteTo from Position of the Size bytes at Buffer;
  // returns the position after the last item, or -1 when the bytes are not a
  // well-formed item sequence (the node is then partly filled). The argument
  // list is sized to the stored count with null entries.
  std::int32_t ReadFrom(const std::uint8_t* buffer, std::size_t size, std::int32_t position);

private:
  // IsNull, Clamped, type, sub-type, size and scale of Source's value.
  void AssignValueAttributes(const TExpToken& source) noexcept;
  void WriteItem(std::vector<std::uint8_t>& buffer, const void* data, std::int32_t length);
  // Length of the item at ReadPosition, or -1 when it does not fit.
  std::int32_t PeekItemLength(const std::uint8_t* buffer, std::size_t size) const noexcept;
  // Reads an item of exactly Length bytes into Dest; false when malformed.
  bool ReadItem(const std::uint8_t* buffer, std::size_t size, void* dest, std::int32_t length) noexcept;
  bool ReadTextItem(const std::uint8_t* buffer, std::size_t size, std::string& dest, std::size_t maxLength);

  std::unique_ptr<std::uint8_t[]> value_;
  std::int32_t capacity_ = 0;
  std::int32_t dataSize_ = 0;
};

// True when the nodes' own attributes are equal (names ignoring case; for
// constants also IsNull and the value bytes); children are not compared.
bool SameTokenAttributes(const TExpToken& a, const TExpToken& b) noexcept;

}  // namespace kestro
