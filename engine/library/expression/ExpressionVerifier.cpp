// The expression verifier: operand rules, result types and sizes, the
// function table and the message texts. Checks run after a node's operands
// are verified, so a rewritten operand (a comparison with TRUE, a converted
// date constant) is what the parent checks.
#include "engine/library/expression/ExpressionVerifier.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/NumericConversion.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/ValueText.h"

namespace kestro {

namespace {


constexpr TTypeSet Types(std::initializer_list<std::uint8_t> codes) {
  TTypeSet set = 0;
  for (std::uint8_t code : codes)
    set |= TypeBit(code);
  return set;
}

constexpr TTypeSet kAllTypes = Types({dtString, dtDate, dtBlob, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD,
                                      dtBytes, dtTime, dtTimestamp, dtWord, dtVarBytes, dtLargeInt});
constexpr TTypeSet kIntegralTypes = Types({dtSmallInt, dtInteger, dtWord, dtLargeInt});
constexpr TTypeSet kNumericTypes = kIntegralTypes | Types({dtFloat, dtBCD});
constexpr TTypeSet kDateTimeTypes = Types({dtDate, dtTime, dtTimestamp});
constexpr TTypeSet kBytesTypes = Types({dtBytes, dtVarBytes});
constexpr TTypeSet kTextTypes = Types({dtString, dtBlob});

constexpr TSubTypeSet kAllSubTypes = SubTypes({stNone, stMoney, stMemo, stGraphic, stAutoInc, stFixedChar, stGuid});
constexpr TSubTypeSet kAllButGraphic = SubTypes({stNone, stMoney, stMemo, stAutoInc, stFixedChar, stGuid});
constexpr TSubTypeSet kNumericSubTypes = SubTypes({stNone, stMoney, stAutoInc});
constexpr TSubTypeSet kIntegralSubTypes = SubTypes({stNone, stAutoInc});
constexpr TSubTypeSet kTextSubTypes = SubTypes({stNone, stFixedChar, stGuid});
constexpr TSubTypeSet kTextOrMemoSubTypes = SubTypes({stNone, stMemo, stFixedChar, stGuid});
constexpr TSubTypeSet kPlain = SubTypes({stNone});
constexpr TSubTypeSet kNoSubTypes{};

// Sizes a node without ever freeing its value buffer: a size of 0 or less
// keeps a zeroed minimum buffer, so later evaluation always has somewhere to write.
void SetSize(TExpToken* node, std::int64_t size) {
  if (size > 0) {
    node->SetDataSize(
        static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max())));
    return;
  }
  node->SetDataSize(0);
  if (!node->Value())
    node->SetBufferSize(TExpToken::kMinBufferSize);
}

// A declared string size that stays allocatable; the evaluator sizes its
// results itself when they turn out longer.
std::int64_t StringSize(std::int64_t size) noexcept {
  return std::clamp<std::int64_t>(size, 1, kMaxDeclaredStringSize);
}

void SetResult(TExpToken* node, std::uint8_t type, std::int64_t size) {
  node->DataType = type;
  node->SubType = stNone;
  node->Scale = 0;
  SetSize(node, size);
}

// The result "from an argument": its type, sub-type (memo for any BLOB) and size.
void SetResultFrom(TExpToken* node, const TExpToken* argument) {
  node->DataType = argument->DataType;
  node->SubType = argument->DataType == dtBlob ? std::uint8_t{stMemo} : argument->SubType;
  node->Scale = 0;
  SetSize(node, argument->DataSize());
}

void CopyTypeOf(TExpToken* node, const TExpToken* argument) {
  node->DataType = argument->DataType;
  node->SubType = argument->SubType;
  node->Scale = argument->Scale;
  SetSize(node, argument->DataSize());
}

// Size of a value of a fixed-size result type; false for the others.
bool FixedSize(std::uint8_t type, std::int32_t& size) noexcept {
  switch (type) {
    case dtDate:
    case dtInteger:
    case dtTime:
      size = 4;
      return true;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      size = 2;
      return true;
    case dtBlob:
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      size = 8;
      return true;
    case dtBCD:
      size = kBCDValueSize;
      return true;
    default:
      return false;
  }
}

bool ParentTakesCondition(const TExpToken* parent) noexcept {
  if (!parent)
    return true;
  if (parent->Kind == ekUnary)
    return parent->Operator == opNot;
  if (parent->Kind == ekBinary)
    return parent->Operator == opAnd || parent->Operator == opOr;
  return false;
}

bool IsNullConstant(const TExpToken* node) noexcept { return node->Kind == ekConstant && node->IsNull; }

std::int64_t ConstantInteger(const TExpToken* node) noexcept {
  std::int64_t value = 0;
  if (node->Value() && NumericValueAsLargeInt(node->DataType, node->Value(), value))
    return value;
  return 0;
}

struct TTypeWord {
  std::uint8_t Type;
  bool AnySubType;
  std::uint8_t SubType;
  std::string_view Word;
};

constexpr TTypeWord kTypeWords[] = {
    {dtString, false, stFixedChar, "FixedChar"},
    {dtString, false, stGuid, "GUID"},
    {dtString, false, stNone, "String"},
    {dtBytes, true, 0, "Bytes"},
    {dtVarBytes, true, 0, "VarBytes"},
    {dtBoolean, true, 0, "Boolean"},
    {dtSmallInt, true, 0, "SmallInt"},
    {dtWord, true, 0, "Word"},
    {dtInteger, false, stAutoInc, "AutoInc"},
    {dtInteger, false, stNone, "Integer"},
    {dtLargeInt, true, 0, "LargeInt"},
    {dtFloat, false, stMoney, "Currency"},
    {dtFloat, false, stNone, "Float"},
    {dtBCD, true, 0, "BCD"},
    {dtDate, true, 0, "Date"},
    {dtTime, true, 0, "Time"},
    {dtTimestamp, true, 0, "Timestamp"},
    {dtBlob, false, stMemo, "Memo"},
    {dtBlob, false, stGraphic, "Graphic"},
    {dtBlob, false, stNone, "BLOB"},
};

constexpr std::uint8_t kKindOrder[] = {ekUnary, ekBinary, ekCompare, ekExtended, ekColumn, ekConstant, ekFunction};

// The functions whose result type is fixed, with the check of each argument.
enum class TArgumentRule : std::uint8_t { None, Numeric, StringOrMemo, OptionalInteger };

struct TFixedResult {
  std::uint8_t Op;
  TArgumentRule Args[2];
  std::uint8_t Type;
  std::int32_t Size;
};

constexpr TFixedResult kFixedResults[] = {
    {opCount, {}, dtInteger, 4},
    {opStdDev, {TArgumentRule::Numeric}, dtFloat, 8},
    {opPosition, {TArgumentRule::StringOrMemo, TArgumentRule::StringOrMemo}, dtInteger, 4},
    {opOccurs, {TArgumentRule::StringOrMemo, TArgumentRule::StringOrMemo}, dtInteger, 4},
    {opLength, {TArgumentRule::StringOrMemo}, dtInteger, 4},
    {opYearsFromMSecs, {TArgumentRule::Numeric}, dtInteger, 4},
    {opDaysFromMSecs, {TArgumentRule::Numeric}, dtInteger, 4},
    {opHoursFromMSecs, {TArgumentRule::Numeric}, dtInteger, 4},
    {opMinsFromMSecs, {TArgumentRule::Numeric}, dtInteger, 4},
    {opSecsFromMSecs, {TArgumentRule::Numeric}, dtInteger, 4},
    {opMSecsFromMSecs, {TArgumentRule::Numeric}, dtInteger, 4},
    {opACos, {TArgumentRule::Numeric}, dtFloat, 8},
    {opASin, {TArgumentRule::Numeric}, dtFloat, 8},
    {opATan, {TArgumentRule::Numeric}, dtFloat, 8},
    {opCos, {TArgumentRule::Numeric}, dtFloat, 8},
    {opCot, {TArgumentRule::Numeric}, dtFloat, 8},
    {opDegrees, {TArgumentRule::Numeric}, dtFloat, 8},
    {opExp, {TArgumentRule::Numeric}, dtFloat, 8},
    {opLog, {TArgumentRule::Numeric}, dtFloat, 8},
    {opLog10, {TArgumentRule::Numeric}, dtFloat, 8},
    {opRadians, {TArgumentRule::Numeric}, dtFloat, 8},
    {opSin, {TArgumentRule::Numeric}, dtFloat, 8},
    {opSqrt, {TArgumentRule::Numeric}, dtFloat, 8},
    {opTan, {TArgumentRule::Numeric}, dtFloat, 8},
    {opATan2, {TArgumentRule::Numeric, TArgumentRule::Numeric}, dtFloat, 8},
    {opPower, {TArgumentRule::Numeric, TArgumentRule::Numeric}, dtFloat, 8},
    {opCeiling, {TArgumentRule::Numeric}, dtLargeInt, 8},
    {opFloor, {TArgumentRule::Numeric}, dtLargeInt, 8},
    {opPi, {}, dtFloat, 8},
    {opRand, {TArgumentRule::OptionalInteger}, dtFloat, 8},
    {opSign, {TArgumentRule::Numeric}, dtInteger, 4},
};

}  // namespace

// ---- Messages ----

std::string TExpressionVerifier::DescribeTypes(TTypeSet types, const TSubTypeSet& subTypes) {
  std::string text("NULL");
  int words = 0;
  for (const TTypeWord& entry : kTypeWords) {
    if (!HasType(types, entry.Type) || (!entry.AnySubType && !HasSubType(subTypes, entry.SubType)))
      continue;
    text.append(", ").append(entry.Word);
    ++words;
  }
  if (words > 1)
    text.replace(text.rfind(' '), 1, " or ");
  return text.append(" expression");
}

std::string TExpressionVerifier::DescribeKinds(TKindSet kinds) {
  std::string text;
  int names = 0;
  std::size_t lastStart = 0;
  for (std::uint8_t kind : kKindOrder) {
    if (!(kinds & KindBit(kind)))
      continue;
    if (names++ > 0)
      text.append(", ");
    lastStart = text.size();
    text.append(ExpKindName(kind));
  }
  if (names > 1)
    text.insert(lastStart, "or ");
  return text;
}

void TExpressionVerifier::RaiseErrorAt(std::int32_t line, std::int32_t column, std::string_view message) {
  TEngineErrorInfo info;
  info.Code = ErrorCode;
  info.DatabaseName = CutExpressionText(DatabaseName, kMaxExpressionName);
  info.TableName = CutExpressionText(TableName, kMaxExpressionName);
  std::string text(message);
  text.append(" in ").append(Context);
  if (text.size() > kMaxExpressionMessage)
    text.resize(kMaxExpressionMessage);
  info.Message = std::move(text);
  info.Line = line;
  info.Column = column;
  RaiseEngineError(UseServices(), info);
}

void TExpressionVerifier::RaiseError(TExpToken* node, std::string_view message) {
  const TExpToken* at = FindLastPositionNode(node);
  if (!at)
    RaiseErrorAt(0, 0, message);
  RaiseErrorAt(at->Line, at->Column, message);
}

void TExpressionVerifier::RaiseExpected(const TExpToken* node, std::string_view text) {
  std::string message("Expected ");
  message.append(text).append(" but instead found ").append(node->Text);
  RaiseErrorAt(node->Line, node->Column, message);
}

void TExpressionVerifier::RaiseExpectedType(const TExpToken* node, TTypeSet types, const TSubTypeSet& subTypes) {
  RaiseExpected(node, DescribeTypes(types, subTypes));
}

void TExpressionVerifier::RaiseExpectedKind(const TExpToken* node, TKindSet kinds) {
  RaiseExpected(node, DescribeKinds(kinds));
}

void TExpressionVerifier::RequireColumn(const TExpToken* node) {
  if (node->Kind != ekColumn)
    RaiseExpectedKind(node, KindBit(ekColumn));
}

void TExpressionVerifier::RequireConstant(const TExpToken* node) {
  if (node->Kind != ekConstant)
    RaiseExpectedKind(node, KindBit(ekConstant));
}

void TExpressionVerifier::RequireColumnOrConstant(const TExpToken* node) {
  if (node->Kind != ekColumn && node->Kind != ekConstant)
    RaiseExpectedKind(node, KindBit(ekColumn) | KindBit(ekConstant));
}

// ---- Checks ----

void TExpressionVerifier::CheckType(TExpToken* node, TTypeSet types, const TSubTypeSet& subTypes, bool allowNull) {
  if (allowNull && node->DataType == dtNone)
    return;
  if (!HasType(types, node->DataType) || !HasSubType(subTypes, node->SubType))
    RaiseExpectedType(node, types, subTypes);
}

void TExpressionVerifier::CheckUnaryOperand(std::uint8_t op, TExpToken* operand, bool allowNull) {
  if (op == opNot)
    CheckType(operand, TypeBit(dtBoolean), kPlain, allowNull);
  else if (op == opNegate || op == opIdentity)
    CheckType(operand, kNumericTypes, kNumericSubTypes, allowNull);
}

void TExpressionVerifier::CheckStringOrMemo(TExpToken* node, bool allowNull) {
  if (node->DataType == dtString)
    CheckType(node, TypeBit(dtString), kTextSubTypes, allowNull);
  else
    CheckType(node, TypeBit(dtBlob), SubTypes({stMemo}), allowNull);
}

void TExpressionVerifier::CheckBlob(TExpToken* node, bool allowNull) {
  CheckType(node, TypeBit(dtBlob), SubTypes({stNone, stMemo, stGraphic}), allowNull);
}

void TExpressionVerifier::CheckComparable(TExpToken* node, bool allowNull) {
  CheckType(node,
            Types({dtString, dtDate, dtSmallInt, dtInteger, dtFloat, dtBCD, dtTime, dtTimestamp, dtWord, dtLargeInt}),
            SubTypes({stNone, stMoney, stAutoInc, stFixedChar, stGuid}), allowNull);
}

void TExpressionVerifier::CheckBooleanOrInteger(TExpToken* node, bool allowNull) {
  CheckType(node, TypeBit(dtBoolean) | kIntegralTypes, kIntegralSubTypes, allowNull);
}

void TExpressionVerifier::CheckNumeric(TExpToken* node, bool allowNull) {
  CheckType(node, kNumericTypes, kNumericSubTypes, allowNull);
}

void TExpressionVerifier::CheckNumericOrDateTime(TExpToken* node, bool allowNull) {
  CheckType(node, kNumericTypes | kDateTimeTypes, kNumericSubTypes, allowNull);
}

void TExpressionVerifier::CheckInteger(TExpToken* node, bool allowNull) {
  CheckType(node, kIntegralTypes, kIntegralSubTypes, allowNull);
}

void TExpressionVerifier::CheckDateTime(TExpToken* node, bool allowNull) {
  CheckType(node, kDateTimeTypes, kPlain, allowNull);
}

namespace {

// What a right operand (or later value) must be beside a text on the left:
// a String takes String with text sub-types, anything else String or BLOB
// with text or memo sub-types.
struct TTextRule {
  TTypeSet Types;
  TSubTypeSet SubTypes;
};

TTextRule TextPartner(const TExpToken* other) noexcept {
  if (other->DataType == dtString)
    return {TypeBit(dtString), kTextSubTypes};
  return {kTextTypes, kTextOrMemoSubTypes};
}

}  // namespace

void TExpressionVerifier::CheckBinaryOperands(std::uint8_t op, TExpToken* left, TExpToken* right, bool allowNull) {
  const std::uint8_t type = left->DataType;
  // The = rule for a text on the left; a BLOB that is no memo takes nothing.
  auto textRight = [&] {
    if (type == dtString || (type == dtBlob && left->SubType == stMemo)) {
      const TTextRule rule = TextPartner(right);
      CheckType(right, rule.Types, rule.SubTypes, allowNull);
    } else {
      CheckType(right, 0, kNoSubTypes, allowNull);
    }
  };
  switch (op) {
    case opEqual:
    case opNotEqual:
      CheckType(left, kAllTypes, kAllSubTypes, allowNull);
      if (IsText(type))
        textRight();
      else if (type == dtDate || type == dtTimestamp)
        CheckType(right, Types({dtDate, dtTimestamp}), kPlain, allowNull);
      else if (type == dtTime)
        CheckType(right, TypeBit(dtTime), kPlain, allowNull);
      else if (type == dtBoolean)
        CheckType(right, TypeBit(dtBoolean) | kIntegralTypes, kIntegralSubTypes, allowNull);
      else if (IsIntegral(type))
        CheckType(right, TypeBit(dtBoolean) | kNumericTypes, kNumericSubTypes, allowNull);
      else if (type == dtFloat || type == dtBCD)
        CheckType(right, kNumericTypes, kNumericSubTypes, allowNull);
      else if (HasType(kBytesTypes, type))
        CheckType(right, kBytesTypes, kPlain, allowNull);
      break;
    case opGreater:
    case opLess:
    case opGreaterEqual:
    case opLessEqual:
      CheckType(left, kAllTypes & ~TypeBit(dtBoolean), kAllButGraphic, allowNull);
      if (IsText(type))
        textRight();
      else if (type == dtDate || type == dtTimestamp)
        CheckType(right, Types({dtDate, dtTimestamp}), kPlain, allowNull);
      else if (type == dtTime)
        CheckType(right, TypeBit(dtTime), kPlain, allowNull);
      else if (IsNumeric(type))
        CheckType(right, kNumericTypes, kNumericSubTypes, allowNull);
      break;
    case opAnd:
    case opOr:
      CheckType(left, TypeBit(dtBoolean), kPlain, allowNull);
      if (type == dtBoolean)
        CheckType(right, TypeBit(dtBoolean), kPlain, allowNull);
      break;
    case opAdd:
      CheckType(left, kAllTypes & ~Types({dtBoolean, dtBytes, dtVarBytes}), kAllButGraphic, allowNull);
      if (HasType(kDateTimeTypes, type))
        CheckType(right, kIntegralTypes, kIntegralSubTypes, allowNull);
      else if (IsText(type))
        textRight();
      else if (IsIntegral(type))
        CheckType(right, kNumericTypes | kDateTimeTypes, kNumericSubTypes, allowNull);
      else if (type == dtFloat || type == dtBCD)
        CheckType(right, kNumericTypes, kNumericSubTypes, allowNull);
      break;
    case opSubtract:
      CheckType(left, kNumericTypes | kDateTimeTypes, kNumericSubTypes, allowNull);
      if (type == dtDate)
        CheckType(right, TypeBit(dtDate) | kIntegralTypes, kIntegralSubTypes, allowNull);
      else if (IsNumeric(type))
        CheckType(right, kNumericTypes, kNumericSubTypes, allowNull);
      else if (type == dtTime)
        CheckType(right, TypeBit(dtTime) | kIntegralTypes, kIntegralSubTypes, allowNull);
      else if (type == dtTimestamp)
        CheckType(right, kDateTimeTypes | kIntegralTypes, kIntegralSubTypes, allowNull);
      break;
    case opMultiply:
    case opDivide:
      CheckType(left, kNumericTypes, kNumericSubTypes, allowNull);
      if (IsNumeric(type))
        CheckType(right, kNumericTypes, kNumericSubTypes, allowNull);
      break;
    case opMod:
      CheckType(left, kIntegralTypes, kIntegralSubTypes, allowNull);
      if (IsIntegral(type))
        CheckType(right, kIntegralTypes, kIntegralSubTypes, allowNull);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::CheckCompatibleTypes(TExpToken* first, TExpToken* second, bool allowNull) {
  CheckType(first, kAllTypes, kAllSubTypes, allowNull);
  switch (first->DataType) {
    case dtString: {
      const TTextRule rule = TextPartner(second);
      CheckType(second, rule.Types, rule.SubTypes, allowNull);
      break;
    }
    case dtDate:
    case dtTimestamp:
      CheckType(second, Types({dtDate, dtTimestamp}), kPlain, allowNull);
      break;
    case dtBlob:
      if (first->SubType != stMemo)
        CheckType(second, TypeBit(dtBlob), SubTypes({stNone, stMemo, stGraphic}), allowNull);
      else if (second->DataType == dtString)
        CheckType(second, TypeBit(dtString), kTextSubTypes, allowNull);
      else
        CheckType(second, TypeBit(dtBlob), SubTypes({stMemo}), allowNull);
      break;
    case dtBoolean:
      CheckType(second, TypeBit(dtBoolean) | kIntegralTypes, kIntegralSubTypes, allowNull);
      break;
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
      CheckType(second, TypeBit(dtBoolean) | kNumericTypes, kNumericSubTypes, allowNull);
      break;
    case dtFloat:
    case dtBCD:
      CheckType(second, kNumericTypes, kNumericSubTypes, allowNull);
      break;
    case dtBytes:
    case dtVarBytes:
      CheckType(second, kBytesTypes, kPlain, allowNull);
      break;
    case dtTime:
      CheckType(second, TypeBit(dtTime), kPlain, allowNull);
      break;
    default:
      break;
  }
}

void TExpressionVerifier::CheckCastTypes(TExpToken* value, TExpToken* target, bool allowNull) {
  CheckType(target, kAllTypes, kAllSubTypes, allowNull);
  constexpr TSubTypeSet kCastText = SubTypes({stNone, stFixedChar});
  switch (target->DataType) {
    case dtDate:
      CheckType(value, Types({dtString, dtDate, dtBytes, dtTimestamp, dtVarBytes}), kCastText, allowNull);
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtWord:
    case dtLargeInt:
      CheckType(
          value,
          Types({dtString, dtBoolean, dtSmallInt, dtInteger, dtFloat, dtBCD, dtBytes, dtWord, dtVarBytes, dtLargeInt}),
          SubTypes({stNone, stMoney, stAutoInc, stFixedChar}), allowNull);
      break;
    case dtTime:
      CheckType(value, Types({dtString, dtBytes, dtTime, dtTimestamp, dtVarBytes}), kCastText, allowNull);
      break;
    case dtTimestamp:
      CheckType(value, Types({dtString, dtDate, dtBytes, dtTime, dtTimestamp, dtVarBytes}), kCastText, allowNull);
      break;
    default:
      break;
  }
}

// ---- Result types ----

std::uint8_t TExpressionVerifier::UnaryResultType(std::uint8_t op, std::uint8_t operandType) noexcept {
  if (op == opNot)
    return dtBoolean;
  if (op == opNegate || op == opIdentity)
    return operandType;
  return dtNone;
}

std::uint8_t TExpressionVerifier::UnaryResultSubtype(std::uint8_t op, std::uint8_t operandSubType) noexcept {
  if (op == opNegate || op == opIdentity)
    return operandSubType;
  return stNone;
}

namespace {

bool IsSmallIntegral(std::uint8_t type) noexcept { return type == dtSmallInt || type == dtInteger || type == dtWord; }

// The rule for (a, b) in this order; BinaryResultType tries both orders.
std::uint8_t OrderedResultType(std::uint8_t op, std::uint8_t a, std::uint8_t b) noexcept {
  const bool arithmetic = op == opAdd || op == opSubtract || op == opMultiply;
  switch (op) {
    case opEqual:
    case opNotEqual:
    case opGreater:
    case opLess:
    case opGreaterEqual:
    case opLessEqual:
    case opAnd:
    case opOr:
      return dtBoolean;
    default:
      break;
  }
  if (op == opAdd) {
    if (a == dtString && b == dtString)
      return dtString;
    if ((a == dtString && b == dtBlob) || (a == dtBlob && b == dtBlob))
      return dtBlob;
    if (HasType(kDateTimeTypes, a) && IsIntegral(b))
      return a;
  }
  if (arithmetic && IsSmallIntegral(a) && IsSmallIntegral(b))
    return dtInteger;
  if (arithmetic && a == dtLargeInt && IsIntegral(b))
    return dtLargeInt;
  if ((arithmetic || op == opDivide) && a == dtFloat && IsNumeric(b))
    return dtFloat;
  if (arithmetic && a == dtBCD && IsNumeric(b) && b != dtFloat)
    return dtBCD;
  if (op == opDivide) {
    if (IsIntegral(a) && IsIntegral(b))
      return dtFloat;
    if (a == dtBCD && (IsIntegral(b) || b == dtBCD))
      return dtBCD;
  }
  if (op == opSubtract) {
    if (a == dtDate && b == dtDate)
      return dtInteger;
    if (a == dtDate && IsIntegral(b))
      return dtDate;
    if (a == dtTime && b == dtTime)
      return dtInteger;
    if (a == dtTime && IsIntegral(b))
      return dtTime;
    if (a == dtTimestamp && HasType(kDateTimeTypes, b))
      return dtFloat;
    if (a == dtTimestamp && IsIntegral(b))
      return dtTimestamp;
  }
  if (op == opMod) {
    if (IsSmallIntegral(a) && IsSmallIntegral(b))
      return dtInteger;
    if (a == dtLargeInt && IsIntegral(b))
      return dtLargeInt;
  }
  return dtNone;
}

}  // namespace

std::uint8_t TExpressionVerifier::BinaryResultType(std::uint8_t op, std::uint8_t leftType,
                                                   std::uint8_t rightType) noexcept {
  const std::uint8_t type = OrderedResultType(op, leftType, rightType);
  return type != dtNone ? type : OrderedResultType(op, rightType, leftType);
}

std::uint8_t TExpressionVerifier::BinaryResultSubtype(std::uint8_t op, std::uint8_t leftType, std::uint8_t leftSubType,
                                                      std::uint8_t rightType, std::uint8_t rightSubType) noexcept {
  if (op == opAdd && (leftType == dtBlob || rightType == dtBlob))
    return stMemo;
  if ((op == opAdd || op == opSubtract || op == opMultiply || op == opDivide) &&
      (leftSubType == stMoney || rightSubType == stMoney) && IsNumeric(rightType))
    return stMoney;
  return stNone;
}

// ---- Rewrites ----

void TExpressionVerifier::ConvertDateTimeConstant(TExpToken* a, TExpToken* b) {
  if (!a || !b || !HasType(kDateTimeTypes, a->DataType))
    return;
  if (b->Kind != ekConstant || b->DataType != dtString)
    return;
  // The empty string is the NULL constant: it takes the type, there is no text to read.
  if (!b->IsNull && !ParseCanonicalDateTimeField(b->Value(), static_cast<std::size_t>(b->Capacity()), a->DataType))
    RaiseExpectedType(b, kDateTimeTypes, kPlain);
  std::int32_t size = a->DataSize();
  if (size <= 0)
    FixedSize(a->DataType, size);
  b->DataType = a->DataType;
  b->Scale = a->Scale;
  SetSize(b, size);
}

void TExpressionVerifier::MakeTrueComparison(TExpToken* node, bool makeComparisons) {
  if (!makeComparisons)
    return;
  switch (node->DataType) {
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtWord:
    case dtLargeInt:
      break;
    default:
      return;
  }
  if (!ParentTakesCondition(node->Parent))
    return;

  TExpTreePtr copy(new TExpToken);
  copy->Assign(*node);
  copy->Line = node->Line;
  copy->Column = node->Column;
  copy->Origin = node->Origin;
  copy->Parent = node;
  TExpTreePtr truth(new TExpToken);
  truth->Kind = ekConstant;
  truth->Text = "TRUE";
  truth->DataType = dtBoolean;
  truth->SetDataSize(kBooleanValueSize);
  const std::uint16_t one = 1;
  StoreLE(truth->Value(), one);
  truth->Line = node->Line;
  truth->Column = node->Column;
  truth->Query = node->Query;
  truth->Parent = node;

  // The operands now hang below the copy.
  for (TExpToken* argument : copy->Arguments)
    if (argument)
      argument->Parent = copy.get();
  if (copy->Left)
    copy->Left->Parent = copy.get();
  if (copy->Right)
    copy->Right->Parent = copy.get();

  node->Text.assign(1, '=');
  node->Kind = ekBinary;
  node->Operator = opEqual;
  node->ColumnName.clear();
  node->TableName.clear();
  node->FieldNumber = 0;
  node->Source = nullptr;
  node->FunctionDef = nullptr;
  node->IsNull = false;
  node->Clamped = false;
  node->PrefixLength = 0;
  node->IgnoreCase = false;
  node->DataType = dtBoolean;
  node->SubType = stNone;
  node->Scale = 0;
  SetSize(node, kBooleanValueSize);
  node->Arguments.clear();
  node->Left = copy.release();
  node->Right = truth.release();
}

// ---- Verification ----

void TExpressionVerifier::CheckDepth(TExpToken* root) {
  std::vector<std::pair<TExpToken*, int>> pending{{root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > kMaxTreeDepth) {
      std::string message("Invalid expression ");
      message.append(node->Text).append(" found ");
      RaiseErrorAt(node->Line, node->Column, message);
    }
    // Pushed in reverse, so the deepest node met first is the first in the text.
    for (auto argument = node->Arguments.rbegin(); argument != node->Arguments.rend(); ++argument)
      if (*argument)
        pending.emplace_back(*argument, depth + 1);
    for (TExpToken* child : {node->Right, node->Left})
      if (child)
        pending.emplace_back(child, depth + 1);
  }
}

void TExpressionVerifier::Verify(TExpToken* root, bool makeComparisons, bool allowNull) {
  if (!root)
    return;
  CheckDepth(root);
  VerifyNode(root, nullptr, makeComparisons, allowNull);
  CheckDepth(root);  // the comparisons with TRUE add a level
}

void TExpressionVerifier::VerifyChild(TExpToken* child, TExpToken* parent, bool makeComparisons, bool allowNull) {
  if (!child)
    RaiseExpected(parent, "expression");
  VerifyNode(child, parent, makeComparisons, allowNull);
}

TExpToken* TExpressionVerifier::Required(TExpToken* node, std::int32_t index) {
  TExpToken* argument = node->GetArgument(index);
  if (!argument)
    RaiseExpected(node, "expression");
  return argument;
}

void TExpressionVerifier::VerifyNode(TExpToken* node, TExpToken* parent, bool makeComparisons, bool allowNull) {
  node->Parent = parent;
  switch (node->Kind) {
    case ekUnary: {
      VerifyChild(node->Left, node, makeComparisons, allowNull);
      TExpToken* operand = node->Left;
      CheckUnaryOperand(node->Operator, operand, allowNull);
      node->DataType = UnaryResultType(node->Operator, operand->DataType);
      node->SubType = UnaryResultSubtype(node->Operator, operand->SubType);
      node->Scale = operand->Scale;
      // NOT always yields a boolean word, also over an untyped NULL.
      SetSize(node, node->Operator == opNot ? std::int64_t{kBooleanValueSize} : operand->DataSize());
      break;
    }
    case ekBinary: {
      VerifyChild(node->Left, node, makeComparisons, allowNull);
      VerifyChild(node->Right, node, makeComparisons, allowNull);
      TExpToken* left = node->Left;
      TExpToken* right = node->Right;
      ConvertDateTimeConstant(left, right);
      ConvertDateTimeConstant(right, left);
      CheckBinaryOperands(node->Operator, left, right, allowNull);
      node->DataType = BinaryResultType(node->Operator, left->DataType, right->DataType);
      node->SubType =
          BinaryResultSubtype(node->Operator, left->DataType, left->SubType, right->DataType, right->SubType);
      node->Scale = 0;
      std::int32_t size = 0;
      if (node->Operator == opAdd && IsText(left->DataType) && IsText(right->DataType)) {
        SetSize(node, StringSize(std::int64_t{left->DataSize()} + right->DataSize() - 1));
      } else if (FixedSize(node->DataType, size)) {
        if (node->DataType == dtBCD)
          node->Scale = std::max(left->Scale, right->Scale);
        SetSize(node, size);
      }
      break;
    }
    case ekExtended:
      VerifyExtended(node, makeComparisons, allowNull);
      break;
    case ekColumn:
      if (node->ColumnName == "*" || !ColumnResolver)
        break;
      if (!ColumnResolver(ResolverData, *node))
        RaiseExpectedKind(node, KindBit(ekColumn));
      MakeTrueComparison(node, makeComparisons);
      break;
    case ekConstant:
      MakeTrueComparison(node, makeComparisons);
      break;
    case ekFunction:
      VerifyFunction(node, makeComparisons, allowNull);
      break;
    default:  // compare operators (made by preparation) and the reserved kind stay as they are
      break;
  }
}

void TExpressionVerifier::VerifyExtended(TExpToken* node, bool makeComparisons, bool allowNull) {
  switch (node->Operator) {
    case opLike:
    case opNotLike: {
      TExpToken* const arguments[] = {Required(node, 0), Required(node, 1), node->GetArgument(2)};
      for (TExpToken* argument : arguments)
        if (argument)
          VerifyNode(argument, node, makeComparisons, allowNull);
      for (TExpToken* argument : arguments)
        if (argument)
          CheckStringOrMemo(argument, allowNull);
      break;
    }
    case opIn:
    case opNotIn:
    case opBetween:
    case opNotBetween:
    case opInSubSelect:
    case opNotInSubSelect: {
      TExpToken* value = Required(node, 0);
      VerifyNode(value, node, makeComparisons, allowNull);
      const std::int32_t needed = node->Operator == opBetween || node->Operator == opNotBetween ? 3 : 2;
      const std::int32_t count = std::max(needed, node->ArgumentCount());
      for (std::int32_t i = 1; i < count; ++i) {
        TExpToken* other = Required(node, i);
        VerifyNode(other, node, makeComparisons, allowNull);
        ConvertDateTimeConstant(value, other);
        ConvertDateTimeConstant(other, value);
        CheckBinaryOperands(opEqual, value, other, allowNull);
      }
      break;
    }
    default:
      return;
  }
  SetResult(node, dtBoolean, kBooleanValueSize);
}

std::int64_t TExpressionVerifier::LengthArgument(TExpToken* argument) {
  CheckInteger(argument, false);
  return ConstantInteger(argument);
}

void TExpressionVerifier::VerifyTypeSize(TExpToken* node) {
  static constexpr std::string_view kLengthError =
      "Length argument must be greater than 0 and less than or equal to 512";
  TExpToken* first = node->GetArgument(0);
  TExpToken* second = node->GetArgument(1);
  switch (node->DataType) {
    case dtString:
      if (node->SubType == stGuid) {
        SetSize(node, kGuidBufferSize);
      } else if (second) {
        const std::int64_t length = LengthArgument(second);
        const std::int64_t limit = node->SubType == stWideString ? kMaxLengthArgument / 2 : kMaxLengthArgument;
        if (length < 1 || length > limit)
          RaiseError(second, kLengthError);
        SetSize(node, length + 1);
      } else {
        SetSize(node, first ? first->DataSize() : 10);
      }
      break;
    case dtDate:
    case dtInteger:
    case dtTime:
      SetSize(node, 4);
      break;
    case dtBoolean:
    case dtSmallInt:
    case dtWord:
      SetSize(node, 2);
      break;
    case dtFloat:
    case dtTimestamp:
    case dtLargeInt:
      SetSize(node, 8);
      break;
    case dtBlob:
      if (first)
        SetSize(node, first->DataSize());
      break;
    case dtBCD:
      SetSize(node, kBCDValueSize);
      if (second) {
        if (TExpToken* scale = node->GetArgument(2)) {
          CheckInteger(scale, false);
          const std::int64_t value = ConstantInteger(scale);
          if (value < 0 || value > 4)
            RaiseError(scale,
                       "Scale argument must be an integer less than or equal to 4 but greater than or equal to 0");
          node->Scale = static_cast<std::uint8_t>(value);
        }
      }
      break;
    case dtBytes:
    case dtVarBytes: {
      const std::int64_t size = second ? LengthArgument(second) : first ? first->DataSize() : 10;
      if (size < 1 || size > kMaxLengthArgument)
        RaiseError(second ? second : node, kLengthError);
      SetSize(node, size);
      break;
    }
    default:
      break;
  }
}

void TExpressionVerifier::VerifyValueList(std::string_view name, std::int32_t first, TExpToken* node,
                                          bool makeComparisons) {
  const std::int32_t count = node->ArgumentCount();
  bool valued = false;
  for (std::int32_t i = first; i < count && !valued; ++i) {
    const TExpToken* argument = node->GetArgument(i);
    valued = argument && !IsNullConstant(argument);
  }
  if (!valued) {
    std::string message("At least one of the ");
    message.append(name).append(" expression ").append("arguments must be a non-NULL value");
    TExpToken* at = node->GetArgument(first);
    RaiseError(at ? at : node, message);
  }
  for (std::int32_t i = first; i + 1 < count; ++i) {
    TExpToken* earlier = Required(node, i);
    TExpToken* later = Required(node, i + 1);
    ConvertDateTimeConstant(earlier, later);
    ConvertDateTimeConstant(later, earlier);
    CheckCompatibleTypes(earlier, later, true);
  }
  CopyTypeOf(node, Required(node, first));
  for (std::int32_t i = first; i < count; ++i) {
    const TExpToken* argument = Required(node, i);
    if (argument->DataSize() > node->DataSize() || argument->Scale > node->Scale)
      CopyTypeOf(node, argument);
  }
  MakeTrueComparison(node, makeComparisons);
}

void TExpressionVerifier::VerifyFunction(TExpToken* node, bool makeComparisons, bool allowNull) {
  const std::uint8_t op = node->Operator;
  if (op == opNullIf) {
    // A verified NULLIF already carries its comparison slot; make it anew.
    while (node->ArgumentCount() > 2) {
      TExpToken* extra = node->Arguments.back();
      node->Arguments.pop_back();
      FreeExpressionTree(extra);
    }
  }
  for (TExpToken* argument : node->Arguments)
    if (argument)
      VerifyNode(argument, node, makeComparisons, allowNull);

  auto arg = [&](std::int32_t index) { return Required(node, index); };
  auto optional = [&](std::int32_t index) { return node->GetArgument(index); };
  for (const TFixedResult& entry : kFixedResults) {
    if (entry.Op != op)
      continue;
    for (std::int32_t i = 0; i < 2; ++i) {
      switch (entry.Args[i]) {
        case TArgumentRule::None:
          break;
        case TArgumentRule::Numeric:
          CheckNumeric(arg(i), allowNull);
          break;
        case TArgumentRule::StringOrMemo:
          CheckStringOrMemo(arg(i), allowNull);
          break;
        case TArgumentRule::OptionalInteger:
          if (TExpToken* value = optional(i))
            CheckInteger(value, allowNull);
          break;
      }
    }
    SetResult(node, entry.Type, entry.Size);
    return;
  }
  switch (op) {
    case opSum:
    case opRunSum:
    case opAvg: {
      TExpToken* value = arg(0);
      if (op == opAvg)
        CheckNumericOrDateTime(value, allowNull);
      else
        CheckNumeric(value, allowNull);
      if (value->DataType == dtSmallInt || value->DataType == dtWord)
        SetResult(node, dtInteger, 4);
      else if (value->DataType == dtInteger)
        SetResult(node, dtLargeInt, 8);
      else if (value->DataType == dtNone)
        SetResult(node, dtFloat, 8);
      else
        CopyTypeOf(node, value);
      break;
    }
    case opMin:
    case opMax: {
      TExpToken* value = arg(0);
      CheckComparable(value, allowNull);
      if (value->DataType == dtNone) {
        SetResult(node, dtFloat, 8);
      } else {
        CopyTypeOf(node, value);
        if (node->SubType == stAutoInc)
          node->SubType = stNone;
      }
      break;
    }
    case opUpper:
    case opLower:
      CheckStringOrMemo(arg(0), allowNull);
      SetResultFrom(node, arg(0));
      break;
    case opSubstring:
      CheckStringOrMemo(arg(0), allowNull);
      CheckInteger(arg(1), allowNull);
      if (TExpToken* length = optional(2))
        CheckInteger(length, allowNull);
      SetResultFrom(node, arg(0));
      break;
    case opReplace:
      for (std::int32_t i = 0; i < 3; ++i)
        CheckStringOrMemo(arg(i), allowNull);
      SetResultFrom(node, arg(2));
      break;
    case opTrimLeading:
    case opTrimTrailing:
    case opTrimBoth:
      CheckStringOrMemo(arg(0), allowNull);
      CheckStringOrMemo(arg(1), allowNull);
      SetResultFrom(node, arg(1));
      break;
    case opLeft:
    case opRight:
      CheckStringOrMemo(arg(0), allowNull);
      CheckInteger(arg(1), allowNull);
      SetResultFrom(node, arg(0));
      break;
    case opRepeat: {
      TExpToken* text = arg(0);
      TExpToken* count = arg(1);
      CheckStringOrMemo(text, allowNull);
      CheckInteger(count, allowNull);
      node->DataType = text->DataType;
      node->SubType = text->SubType;
      node->Scale = 0;
      if (count->Kind == ekConstant) {
        // 64-bit, and held to an allocatable size: a huge or negative count
        // must not wrap into a small or negative buffer.
        const std::int64_t times =
            std::clamp<std::int64_t>(ConstantInteger(count), -kMaxDeclaredStringSize, kMaxDeclaredStringSize);
        SetSize(node, StringSize((std::int64_t{text->DataSize()} - 1) * times + 1));
      } else {
        SetSize(node, text->DataSize());
      }
      break;
    }
    case opConcat: {
      TExpToken* a = arg(0);
      TExpToken* b = arg(1);
      CheckStringOrMemo(a, allowNull);
      CheckStringOrMemo(b, allowNull);
      node->DataType = BinaryResultType(opAdd, a->DataType, b->DataType);
      node->SubType = BinaryResultSubtype(opAdd, a->DataType, a->SubType, b->DataType, b->SubType);
      node->Scale = 0;
      SetSize(node, StringSize(std::int64_t{a->DataSize()} + b->DataSize() - 1));
      break;
    }
    case opCast: {
      TExpToken* value = arg(0);
      if (!IsNullConstant(value))
        CheckCastTypes(value, node, allowNull);
      VerifyTypeSize(node);
      MakeTrueComparison(node, makeComparisons);
      break;
    }
    case opExtractYear:
    case opExtractMonth:
    case opExtractWeek:
    case opExtractDay:
    case opExtractDayOfWeek:
    case opExtractDayOfYear:
    case opExtractHour:
    case opExtractMinute:
    case opExtractSecond:
    case opExtractMSecond: {
      TExpToken* value = arg(0);
      if (value->DataType == dtString) {
        std::uint8_t type = dtNone;
        if (value->Kind == ekConstant && value->IsNull) {
          type = dtDate;  // the NULL constant '' carries no text to read
        } else if (value->Kind == ekConstant) {
          const auto capacity = static_cast<std::size_t>(value->Capacity());
          for (std::uint8_t candidate : {std::uint8_t{dtDate}, std::uint8_t{dtTime}, std::uint8_t{dtTimestamp}})
            if (ParseCanonicalDateTimeField(value->Value(), capacity, candidate)) {
              type = candidate;
              break;
            }
        }
        if (type == dtNone)
          RaiseExpectedType(value, kDateTimeTypes, kPlain);
        value->DataType = type;
        SetSize(value, type == dtTimestamp ? 8 : 4);
      }
      CheckDateTime(value, allowNull);
      SetResult(node, dtInteger, 4);
      break;
    }
    case opIf:
      CheckBooleanOrInteger(arg(0), allowNull);
      VerifyValueList("IF", 1, node, makeComparisons);
      break;
    case opCoalesce:
      VerifyValueList("COALESCE", 0, node, makeComparisons);
      break;
    case opIfNull:
      arg(2);
      VerifyValueList("IFNULL", 1, node, makeComparisons);
      break;
    case opNullIf: {
      arg(1);
      VerifyValueList("NULLIF", 0, node, makeComparisons);
      TExpTreePtr slot(new TExpToken);
      slot->Kind = ekConstant;
      slot->DataType = dtBoolean;
      slot->SetDataSize(kBooleanValueSize);
      slot->Line = node->Line;
      slot->Column = node->Column;
      slot->Query = node->Query;
      slot->Parent = node;
      node->SetArgument(2, slot.release());
      break;
    }
    case opAbs:
      CheckNumeric(arg(0), allowNull);
      CopyTypeOf(node, arg(0));
      break;
    case opRound:
    case opTruncate:
      CheckNumeric(arg(0), allowNull);
      if (TExpToken* places = optional(1))
        CheckInteger(places, allowNull);
      CopyTypeOf(node, arg(0));
      break;
    case opMod: {
      TExpToken* a = arg(0);
      TExpToken* b = arg(1);
      CheckInteger(a, allowNull);
      CheckInteger(b, allowNull);
      node->DataType = BinaryResultType(opMod, a->DataType, b->DataType);
      node->SubType = stNone;
      node->Scale = 0;
      std::int32_t size = 0;
      if (FixedSize(node->DataType, size))
        SetSize(node, size);
      break;
    }
    case opTextSearch:
    case opTextOccurs:
      CheckStringOrMemo(arg(0), allowNull);
      CheckStringOrMemo(arg(1), allowNull);
      RequireColumn(arg(1));
      if (op == opTextSearch) {
        SetResult(node, dtBoolean, kBooleanValueSize);
        MakeTrueComparison(node, makeComparisons);
      } else {
        SetResult(node, dtInteger, 4);
      }
      break;
    case opLastAutoInc:
    case opIdentCurrent: {
      TExpToken* table = arg(0);
      CheckStringOrMemo(table, allowNull);
      RequireConstant(table);
      if (!node->Source) {
        if (void* source = UseServices().CreateSourceTable(ResolverData, table->StringValue()))
          node->Source = source;
      }
      SetResult(node, dtInteger, 4);
      break;
    }
    case opCustomFunction: {
      if (const TCustomFunctionDef* def = UseServices().FindFunction(node->Text)) {
        const std::int32_t params =
            std::min<std::int32_t>(def->ParamCount, static_cast<std::int32_t>(def->Params.size()));
        for (std::int32_t i = 0; i < params; ++i) {
          TExpToken* argument = arg(i);
          TExpToken scratch;
          scratch.DataType = def->Params[static_cast<std::size_t>(i)].DataType;
          scratch.SubType = def->Params[static_cast<std::size_t>(i)].SubType;
          scratch.Line = argument->Line;
          scratch.Column = argument->Column;
          CheckCompatibleTypes(&scratch, argument, allowNull);
        }
      }
      MakeTrueComparison(node, makeComparisons);
      break;
    }
    case opCase: {
      arg(0);
      TExpToken* results = arg(1);
      SetResultFrom(node, results);
      node->Scale = results->Scale;
      break;
    }
    case opCaseConditions:
      for (TExpToken* condition : node->Arguments)
        if (condition)
          CheckBooleanOrInteger(condition, allowNull);
      break;
    case opCaseResults:
      VerifyValueList("CASE..THEN", 0, node, makeComparisons);
      break;
    default:  // CURRENT_DATE, CURRENT_TIME, CURRENT_TIMESTAMP, CURRENT_GUID: typed by the parser
      break;
  }
}

bool IsUpperLowerCall(const TExpToken* node) noexcept {
  return node && node->Kind == ekFunction && (node->Operator == opUpper || node->Operator == opLower);
}

bool IsUpperLowerOfColumn(const TExpToken* node) noexcept {
  return IsUpperLowerCall(node) && node->ArgumentCount() == 1 && node->Arguments[0] &&
         node->Arguments[0]->Kind == ekColumn;
}

bool IsTextSearchCall(const TExpToken* node) noexcept {
  return node && node->Kind == ekFunction && node->Operator == opTextSearch;
}

}  // namespace kestro
