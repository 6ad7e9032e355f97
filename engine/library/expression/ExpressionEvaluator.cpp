// The walk over a tree, the operators, predicates and comparisons, and the
// value helpers the function half shares. Integer arithmetic wraps in
// unsigned types; BCD arithmetic runs on 128-bit scaled integers and float
// arithmetic in long double, both checked before the result is stored.
#include "engine/library/expression/ExpressionEvaluator.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/library/expression/EvaluatorValues.h"
#include "engine/library/expression/ExpressionServices.h"
#include "engine/library/expression/NumericConversion.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace evaldetail {

// Widens to 64 bits by the type's own sign: a dtSmallInt holding 0xFFFF gives -1, a dtWord with
// the same bits gives 65535. Any type outside the list reads as 0, so the callers here test
// IsIntegral first.
std::int64_t LoadIntegral(const TExpToken& node) noexcept {
  switch (node.DataType) {
    case dtSmallInt:
      return Load<std::int16_t>(node);
    case dtInteger:
      return Load<std::int32_t>(node);
    case dtWord:
    case dtBoolean:
      return Load<std::uint16_t>(node);
    case dtLargeInt:
      return Load<std::int64_t>(node);
    default:
      return 0;
  }
}

// StringValue may stop at DataSize with no zero byte stored, so room for one is made and the zero
// written. The pointer leads into the node's own buffer and lasts only until that buffer is
// resized.
const char* TerminatedText(TExpToken& node) {
  const std::size_t length = node.StringValue().size();
  EnsureCapacity(node, static_cast<std::int64_t>(length) + 1);
  node.Value()[length] = 0;
  return reinterpret_cast<const char*>(node.Value());
}

void StoreText(TExpToken& node, std::string_view text) {
  const auto size = static_cast<std::int64_t>(text.size()) + 1;
  GrowDataSize(node, size);
  EnsureCapacity(node, size);
  // An empty view may carry a null data pointer, which must not reach memmove.
  if (!text.empty())
    std::memmove(node.Value(), text.data(), text.size());
  node.Value()[text.size()] = 0;
}

// Empty text becomes NULL. For other text IsNull is left as it was, so a caller that reuses a node
// has to clear the flag beforehand.
void StoreTextOrNull(TExpToken& node, std::string_view text) {
  StoreText(node, text);
  if (text.empty())
    node.IsNull = true;
}

// NULL counts as false and any nonzero value as true, including a NaN, since NaN != 0 holds.
// Signedness does not matter for a test against zero, which is why dtSmallInt shares the unsigned
// 16-bit read.
bool TruthValue(const TExpToken& node) noexcept {
  if (node.IsNull)
    return false;
  switch (node.DataType) {
    case dtSmallInt:
    case dtWord:
    case dtBoolean:
      return Load<std::uint16_t>(node) != 0;
    case dtInteger:
    case dtDate:
    case dtTime:
      return Load<std::int32_t>(node) != 0;
    case dtLargeInt:
      return Load<std::int64_t>(node) != 0;
    case dtFloat:
    case dtTimestamp:
      return Load<double>(node) != 0;
    case dtBCD:
      return node.Capacity() >= kBCDValueSize && BcdToCurrency(node.Value()) != 0;
    default:
      return Load<std::uint16_t>(node) != 0;
  }
}

namespace {

bool IsBytes(std::uint8_t type) noexcept { return type == dtBytes || type == dtVarBytes; }

bool IsNaNValue(const TExpToken& node) noexcept {
  return (node.DataType == dtFloat || node.DataType == dtTimestamp) && std::isnan(Load<double>(node));
}

TCompareOutcome Outcome(bool value) noexcept { return value ? TCompareOutcome::True : TCompareOutcome::False; }

// Order is a three-way result: negative, zero or positive for left below, equal to or above right.
// An operator outside the six comparisons yields NotComputed, which is different from False.
TCompareOutcome OutcomeOf(std::uint8_t op, int order) noexcept {
  switch (op) {
    case opEqual:
      return Outcome(order == 0);
    case opNotEqual:
      return Outcome(order != 0);
    case opGreater:
      return Outcome(order > 0);
    case opLess:
      return Outcome(order < 0);
    case opGreaterEqual:
      return Outcome(order >= 0);
    case opLessEqual:
      return Outcome(order <= 0);
    default:
      return TCompareOutcome::NotComputed;
  }
}

int CompareTexts(TExpToken& left, TExpToken& right, std::uint32_t locale) {
  return CompareLocaleText(locale, left.StringValue(), right.StringValue(), false);
}

// Both values known not NULL (or text compared whatever their flags).
// OrderBooleans: a BETWEEN's bounds order booleans FALSE before TRUE, as
// their index keys do; plain ordered comparisons of booleans stay refused.
TCompareOutcome CompareValues(std::uint8_t op, TExpToken& left, TExpToken& right, std::uint32_t locale,
                              bool orderBooleans) {
  const std::uint8_t lt = left.DataType, rt = right.DataType;
  const bool equality = op == opEqual || op == opNotEqual;
  // Text compares only with text. A text against a number is not converted but reported as
  // NotComputed.
  if (IsText(lt) || IsText(rt)) {
    if (!IsText(lt) || !IsText(rt))
      return TCompareOutcome::NotComputed;
    return OutcomeOf(op, CompareTexts(left, right, locale));
  }
  if (IsBytes(lt) || IsBytes(rt)) {
    if (!equality || !IsBytes(lt) || !IsBytes(rt))
      return TCompareOutcome::NotComputed;
    std::int64_t count = left.DataSize();
    if (count > left.Capacity())
      count = left.Capacity();
    // Capping the count at both capacities keeps memcmp inside both buffers.
    if (count > right.Capacity())
      count = right.Capacity();
    const int c = count > 0 ? std::memcmp(left.Value(), right.Value(), static_cast<std::size_t>(count)) : 0;
    return OutcomeOf(op, (c > 0) - (c < 0));
  }
  if (!equality && !orderBooleans && (lt == dtBoolean || rt == dtBoolean))
    return TCompareOutcome::NotComputed;
  // CompareNumericValues receives bare pointers without sizes, so the buffer sizes have to be
  // checked before the call.
  if (left.Capacity() < kBCDValueSize || right.Capacity() < kBCDValueSize)
    return TCompareOutcome::NotComputed;
  const int order = CompareNumericValues(lt, left.Value(), rt, right.Value());
  if (order != kNotComparable)
    return OutcomeOf(op, order);
  // NaN is unordered: only <> holds.
  if (IsNaNValue(left) || IsNaNValue(right))
    return Outcome(op == opNotEqual);
  return TCompareOutcome::NotComputed;
}

// NULL never produces an unknown result here. Under = two NULLs are equal and NULL against a value
// is False; <> gives the reverse. For ordered operators two NULLs satisfy >= and <= but not > and
// <, and a single NULL satisfies none of them, except that texts are compared by their stored
// content.
TCompareOutcome CompareWithRules(std::uint8_t op, TExpToken& left, TExpToken& right, std::uint32_t locale,
                                 bool orderBooleans) {
  if (op == opEqual || op == opNotEqual) {
    const bool equal = op == opEqual;
    if (left.IsNull && right.IsNull)
      return Outcome(equal);
    if (left.IsNull || right.IsNull)
      return Outcome(!equal);
    // A value without a type differs from every other value: = gives False and <> gives True, even
    // when both sides are untyped.
    if (left.DataType == dtNone || right.DataType == dtNone)
      return Outcome(!equal);
    return CompareValues(op, left, right, locale, orderBooleans);
  }
  // This range test relies on codes 5 to 8 being exactly the four ordered comparisons.
  if (op < opGreater || op > opLessEqual)
    return TCompareOutcome::NotComputed;
  const bool inclusive = op == opGreaterEqual || op == opLessEqual;
  if (IsText(left.DataType)) {
    // Stored texts compare whatever their NULL flags; >= and <= take a bare
    // NULL on the right as its empty text.
    if (IsText(right.DataType) || (inclusive && right.DataType == dtNone))
      return OutcomeOf(op, CompareTexts(left, right, locale));
    return TCompareOutcome::NotComputed;
  }
  // Reached only when left is not text, so from here the flags decide before any stored value is
  // looked at.
  if (left.IsNull && right.IsNull)
    return Outcome(inclusive);
  if (left.IsNull || right.IsNull)
    return TCompareOutcome::False;
  return CompareValues(op, left, right, locale, orderBooleans);
}

}  // namespace

TCompareOutcome CompareByRules(std::uint8_t op, TExpToken& left, TExpToken& right, std::uint32_t locale) {
  return CompareWithRules(op, left, right, locale, false);
}

// Builds messages such as "Arithmetic overflow in *", cut to kMaxShortString. Callers depend on
// this not returning: BcdArithmetic would otherwise go on to narrow a value that does not fit in
// 64 bits.
void RaiseArithmeticError(std::string_view kind, std::string_view what) {
  TEngineErrorInfo info;
  info.Code = kFloatErrorCode;
  info.Message.assign(kind).append(" in ").append(what);
  if (info.Message.size() > kMaxShortString)
    info.Message.resize(kMaxShortString);
  RaiseEngineError(ExpressionServices(), info);
}

}  // namespace evaldetail

using namespace evaldetail;

namespace {

constexpr std::int64_t kMsPerDay = kMSecsPerDay;

std::string_view OperatorSymbol(std::uint8_t op) noexcept {
  switch (op) {
    case opAdd:
      return "+";
    case opSubtract:
      return "-";
    case opMultiply:
      return "*";
    case opDivide:
      return "/";
    case opMod:
      return "MOD";
    case opNegate:
      return "-";
    default:
      return "?";
  }
}

// A BCD result written with Scale decimals; NULL when it cannot be written.
void StoreCurrencyResult(TExpToken& result, TCurrency value, std::uint8_t scale) {
  EnsureCapacity(result, kBCDValueSize);
  if (!CurrencyToBcd(scale, result.Value(), value))
    SetNullResult(result);
}

// The BCD as an integer scaled by kCurrencyScale. A buffer too small to hold a BCD reads as 0
// instead of being decoded past its end.
std::int64_t ScaledOf(const TExpToken& node) noexcept {
  return node.Capacity() >= kBCDValueSize ? BcdToCurrency(node.Value()) : 0;
}

// N / D rounded half away from zero; D is not 0.
__int128 RoundedDivide(__int128 n, __int128 d) noexcept {
  // Integer division drops the fraction, so the remainder decides whether to step one further from
  // zero. For -7 / 2, q is -3 and |r| is 1; 2 * 1 >= 2, so q becomes -4. The direction comes from
  // the signs of n and d, because q may be 0 and have no sign: -1 / 2 must give -1.
  __int128 q = n / d;
  __int128 r = n % d;
  if (r < 0)
    r = -r;
  const __int128 ad = d < 0 ? -d : d;
  if (2 * r >= ad)
    q += ((n < 0) != (d < 0)) ? -1 : 1;
  return q;
}

// An infinity or NaN is an error only when both operands were finite; one already present in an
// operand passes through. The test is made after narrowing because a long double can hold values
// that overflow a double.
void StoreFloatResult(TExpToken& result, long double value, bool operandsFinite, std::uint8_t op) {
  const double stored = static_cast<double>(value);
  if (!std::isfinite(stored) && operandsFinite)
    RaiseArithmeticError("Floating-point error", OperatorSymbol(op));
  Store<double>(result, stored);
}

// The operands' NULL flags are not consulted, so a NULL text contributes whatever text it has
// stored. The size counts a single zero byte: "abc" + "de" needs 3 + 2 + 1 = 6 bytes, with the
// zero at offset 5.
void Concatenate(TExpToken& left, TExpToken& right, TExpToken& result) {
  const std::string_view a = left.StringValue(), b = right.StringValue();
  const std::int64_t size = static_cast<std::int64_t>(a.size()) + static_cast<std::int64_t>(b.size()) + 1;
  // An overlong result becomes an empty NULL text; no error is raised.
  if (size > kMaxExpressionTextSize) {
    StoreText(result, std::string_view());
    result.IsNull = true;
    return;
  }
  GrowDataSize(result, size);
  EnsureCapacity(result, size);
  char* out = reinterpret_cast<char*>(result.Value());
  if (!a.empty())
    std::memmove(out, a.data(), a.size());
  if (!b.empty())
    std::memmove(out + a.size(), b.data(), b.size());
  out[a.size() + b.size()] = 0;
}

void IntegerArithmetic(std::uint8_t op, TExpToken& left, TExpToken& right, TExpToken& result) {
  const std::int64_t a = LoadIntegral(left), b = LoadIntegral(right);
  // Division of integers gives a double, not an integer: 7 / 2 stores 3.5. Working in floating
  // point also avoids the processor trap of the smallest 64-bit value divided by -1.
  if (op == opDivide) {
    if (b == 0) {
      result.IsNull = true;  // the buffer keeps its last value
      return;
    }
    StoreFloatResult(result, static_cast<long double>(a) / static_cast<long double>(b), true, op);
    return;
  }
  // Wrapping arithmetic in 64 unsigned bits; the low 32 bits of the result
  // are the 32-bit result.
  const auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  std::uint64_t r = 0;
  switch (op) {
    case opAdd:
      r = ua + ub;
      break;
    case opSubtract:
      r = ua - ub;
      break;
    case opMultiply:
      r = ua * ub;
      break;
    default:
      return;
  }
  // The operand types alone choose the stored width, so the result node's type has to agree with
  // them. Without a dtLargeInt operand only the low 32 bits are kept: 2147483647 + 1 stores
  // -2147483648.
  if (left.DataType == dtLargeInt || right.DataType == dtLargeInt)
    Store<std::int64_t>(result, static_cast<std::int64_t>(r));
  else
    Store<std::int32_t>(result, static_cast<std::int32_t>(static_cast<std::uint32_t>(r)));
}

// MOD with the sign of the dividend. The smallest value MOD -1 would trap in
// the processor's division; its remainder is 0.
void Modulo(TExpToken& left, TExpToken& right, TExpToken& result) {
  const std::int64_t a = LoadIntegral(left), b = LoadIntegral(right);
  if (left.DataType == dtLargeInt || right.DataType == dtLargeInt) {
    if (b == 0) {
      result.IsNull = true;
      return;
    }
    // The remainder takes the dividend's sign: -7 MOD 3 is -1 and 7 MOD -3 is 1.
    Store<std::int64_t>(result, b == -1 ? 0 : a % b);
    return;
  }
  const auto a32 = static_cast<std::int32_t>(a), b32 = static_cast<std::int32_t>(b);
  if (b32 == 0) {
    result.IsNull = true;
    return;
  }
  Store<std::int32_t>(result, b32 == -1 ? 0 : a32 % b32);
}

// Arithmetic sends a pair here only when at least one side is dtFloat, so at most one operand is
// BCD. That is why the BCD branches need not consider two BCD values.
void FloatArithmetic(std::uint8_t op, TExpToken& left, TExpToken& right, TExpToken& result) {
  const std::uint8_t lt = left.DataType, rt = right.DataType;
  const long double a = NumericValueAsFloat(lt, left.Value());
  const long double b = NumericValueAsFloat(rt, right.Value());
  const bool finite = std::isfinite(a) && std::isfinite(b);
  long double r = 0;
  // BCD with a float adds and subtracts on the BCD's scaled integer.
  const bool bcdLeft = lt == dtBCD, bcdRight = rt == dtBCD;
  switch (op) {
    case opAdd:
      // Addition commutes, so whichever side is BCD supplies the scaled integer and the other side
      // is multiplied up to match. With S for kCurrencyScale, 1.5 + 0.25 is computed as (1.5 S +
      // 0.25 S) / S.
      if (bcdLeft || bcdRight) {
        const long double scaled = static_cast<long double>(ScaledOf(bcdLeft ? left : right));
        r = (scaled + (bcdLeft ? b : a) * kCurrencyScale) / kCurrencyScale;
      } else {
        r = a + b;
      }
      break;
    case opSubtract:
      // Subtraction does not commute, so a BCD on the left and one on the right need separate
      // forms that keep the operand order.
      if (bcdLeft)
        r = (static_cast<long double>(ScaledOf(left)) - b * kCurrencyScale) / kCurrencyScale;
      else if (bcdRight)
        r = (a * kCurrencyScale - static_cast<long double>(ScaledOf(right))) / kCurrencyScale;
      else
        r = a - b;
      break;
    case opMultiply:
      r = a * b;
      break;
    case opDivide:
      if (b == 0) {
        result.IsNull = true;
        return;
      }
      r = a / b;
      break;
    default:
      return;
  }
  StoreFloatResult(result, r, finite, op);
}

void BcdArithmetic(std::uint8_t op, TExpToken& left, TExpToken& right, TExpToken& result) {
  const bool bcdLeft = left.DataType == dtBCD;
  // An integer operand is raised to the BCD scale, so both sides count the same unit and can be
  // added or subtracted directly. The 128-bit type leaves room for a full 64-bit integer
  // multiplied by the scale.
  const __int128 a = bcdLeft ? ScaledOf(left) : static_cast<__int128>(LoadIntegral(left)) * kCurrencyScale;
  const __int128 b =
      right.DataType == dtBCD ? ScaledOf(right) : static_cast<__int128>(LoadIntegral(right)) * kCurrencyScale;
  // The result takes the decimals of the left operand when that is BCD, otherwise those of the
  // right; the larger of the two is not sought.
  const std::uint8_t scale = bcdLeft ? left.Scale : right.Scale;
  __int128 r = 0;
  switch (op) {
    case opAdd:
      r = a + b;
      break;
    case opSubtract:
      r = a - b;
      break;
    // The product carries the scale twice, so one factor is divided out: with S for
    // kCurrencyScale, 1.5 * 2 is 1.5 S * 2 S = 3 S * S, which becomes 3 S. A large integer times a
    // large BCD can exceed even 128 bits, hence the checked multiplication.
    case opMultiply: {
      __int128 product = 0;
      if (__builtin_mul_overflow(a, b, &product))
        RaiseArithmeticError("Arithmetic overflow", "*");
      r = RoundedDivide(product, kCurrencyScale);
      break;
    }
    case opDivide:
      if (b == 0) {
        result.IsNull = true;
        return;
      }
      // Dividing two scaled numbers cancels the scale, so the dividend is scaled once more
      // beforehand: 3 / 2 is 3 S * S / (2 S) = 1.5 S.
      r = RoundedDivide(a * kCurrencyScale, b);
      break;
    default:
      return;
  }
  // The range test must come before the cast, which would silently drop the high bits.
  if (r < std::numeric_limits<std::int64_t>::min() || r > std::numeric_limits<std::int64_t>::max())
    RaiseArithmeticError("Arithmetic overflow", OperatorSymbol(op));
  StoreCurrencyResult(result, static_cast<TCurrency>(r), scale);
}

// Date, time and timestamp arithmetic; true when the pair was one of them.
bool DateTimeArithmetic(std::uint8_t op, TExpToken& left, TExpToken& right, TExpToken& result) {
  const std::uint8_t lt = left.DataType, rt = right.DataType;
  const bool li = IsIntegral(lt), ri = IsIntegral(rt);
  // Adds or subtracts an integer count in the value's own unit, days for a date. The count is cut
  // to its low 32 bits and the sum wraps in unsigned arithmetic, so no signed overflow can occur.
  auto shift32 = [&](const TExpToken& value, const TExpToken& count, bool subtract) {
    const auto v = static_cast<std::uint32_t>(Load<std::int32_t>(value));
    const auto n = static_cast<std::uint32_t>(static_cast<std::uint64_t>(LoadIntegral(count)));
    Store<std::int32_t>(result, static_cast<std::int32_t>(subtract ? v - n : v + n));
  };
  // Brings the three types to the timestamp's unit: a date is multiplied by kMsPerDay, while a
  // time and a timestamp are taken as stored.
  auto stamp = [](const TExpToken& node) -> long double {
    switch (node.DataType) {
      case dtDate:
        return static_cast<long double>(Load<std::int32_t>(node)) * kMsPerDay;
      case dtTime:
        return Load<std::int32_t>(node);
      default:
        return Load<double>(node);
    }
  };
  if (op == opAdd) {
    if ((lt == dtDate || lt == dtTime) && ri) {
      shift32(left, right, false);
    } else if ((rt == dtDate || rt == dtTime) && li) {
      shift32(right, left, false);
    } else if (lt == dtTimestamp && ri) {
      Store<double>(result, static_cast<double>(Load<double>(left) + static_cast<long double>(LoadIntegral(right))));
    } else if (rt == dtTimestamp && li) {
      Store<double>(result, static_cast<double>(Load<double>(right) + static_cast<long double>(LoadIntegral(left))));
    } else {
      // True here means the pair belongs to date arithmetic although nothing was stored, as for
      // date + date. Arithmetic then stops instead of trying the numeric branches, and the result
      // keeps its earlier value.
      return lt == dtDate || lt == dtTime || lt == dtTimestamp || rt == dtDate || rt == dtTime || rt == dtTimestamp;
    }
    return true;
  }
  if (op != opSubtract)
    return lt == dtDate || lt == dtTime || lt == dtTimestamp;
  // Two dates give a difference in days and two times one in the time's own unit, both as 32-bit
  // integers rather than as a date or time.
  if ((lt == dtDate && rt == dtDate) || (lt == dtTime && rt == dtTime)) {
    const auto a = static_cast<std::uint32_t>(Load<std::int32_t>(left));
    const auto b = static_cast<std::uint32_t>(Load<std::int32_t>(right));
    Store<std::int32_t>(result, static_cast<std::int32_t>(a - b));
  } else if ((lt == dtDate || lt == dtTime) && ri) {
    shift32(left, right, true);
  } else if (lt == dtTimestamp && (rt == dtDate || rt == dtTime || rt == dtTimestamp)) {
    Store<double>(result, static_cast<double>(stamp(left) - stamp(right)));
  } else if (lt == dtTimestamp && ri) {
    Store<double>(result, static_cast<double>(Load<double>(left) - static_cast<long double>(LoadIntegral(right))));
  } else {
    // Also reached by a date or time minus a timestamp, which counts as handled but stores
    // nothing.
    return lt == dtDate || lt == dtTime || lt == dtTimestamp;
  }
  return true;
}

// The order of the tests matters. Text concatenation comes before the NULL test because it accepts
// NULL operands, and date types are tried before plain numbers. A float on either side then takes
// precedence over BCD, and BCD over integers. A pair that fits no branch leaves the result's value
// unchanged.
void Arithmetic(std::uint8_t op, TExpToken& left, TExpToken& right, TExpToken& result) {
  const std::uint8_t lt = left.DataType, rt = right.DataType;
  if (op == opAdd && IsText(lt) && IsText(rt)) {
    Concatenate(left, right, result);
    return;
  }
  if (left.IsNull || right.IsNull) {
    SetNullResult(result);
    return;
  }
  const bool li = IsIntegral(lt), ri = IsIntegral(rt);
  if (op == opMod) {
    if (li && ri)
      Modulo(left, right, result);
    return;
  }
  if (DateTimeArithmetic(op, left, right, result))
    return;
  if (li && ri) {
    IntegerArithmetic(op, left, right, result);
  } else if ((lt == dtFloat && IsNumeric(rt)) || (rt == dtFloat && IsNumeric(lt))) {
    FloatArithmetic(op, left, right, result);
  } else if ((lt == dtBCD && (ri || rt == dtBCD)) || (rt == dtBCD && li)) {
    BcdArithmetic(op, left, right, result);
  }
}

// The capacity test is needed because SetBufferSize with this size would shrink a larger buffer
// and cut its value.
void EnsureValueBuffer(TExpToken& node) {
  if (node.Capacity() < TExpToken::kMinBufferSize)
    node.SetBufferSize(TExpToken::kMinBufferSize);
}

void NormalizeBooleanResult(TExpToken& node) {
  if (node.DataType == dtBoolean)
    Store<std::uint16_t>(node, NormalizeBoolean(LoadWord(node)));
}

// Raised when the walk reaches a column although the caller gave no callback, for example in an
// expression evaluated as a constant.
[[noreturn]] void RaiseMissingColumnCallback(const TExpToken& node) {
  TEngineErrorInfo info;
  info.Code = kMissingColumnCallbackCode;
  info.Message.assign("Internal error: Column \"").append(node.ColumnName).append("\" specified illegally");
  if (info.Message.size() > kMaxShortString)
    info.Message.resize(kMaxShortString);
  RaiseEngineError(ExpressionServices(), info);
}

// The rest of a binary node once its Left operand is computed.
void FinishBinary(TExpToken& node, const TEvalScope& scope) {
  EnsureValueBuffer(node);
  // Nodes are reused from record to record, so the flags of the previous evaluation have to be
  // cleared before computing.
  node.Clamped = false;
  node.IsNull = false;
  if (!node.Left)
    return;
  TExpToken& left = *node.Left;
  const std::uint8_t op = node.Operator;
  if (op == opAnd || op == opOr) {
    const std::uint16_t word = LoadWord(left);
    // The shortcut holds for AND with a zero word (true == true) and for OR with a nonzero word
    // (false == false). Left's word is then the answer and Right is not evaluated, so neither its
    // column callbacks nor its errors occur.
    if ((op == opAnd) == (word == 0)) {
      Store<std::uint16_t>(node, word);
    } else if (node.Right) {
      EvaluateNode(*node.Right, scope);
      EvaluateBinaryOperator(op, left, *node.Right, node, scope.Locale);
    }
  } else if (node.Right) {
    TExpToken& right = *node.Right;
    EvaluateNode(right, scope);
    if (op == opAdd && IsText(left.DataType) && IsText(right.DataType)) {
      // Each DataSize includes a zero byte, so one is taken off: sizes 4 and 3 for "abc" and "de"
      // give 6.
      std::int64_t size = static_cast<std::int64_t>(left.DataSize()) + right.DataSize() - 1;
      if (size > kMaxExpressionTextSize)
        size = kMaxExpressionTextSize;
      GrowDataSize(node, size);
      node.Scale = 0;
    }
    EvaluateBinaryOperator(op, left, right, node, scope.Locale);
  }
  // The AND/OR shortcut copies Left's raw word, which may be any nonzero value, so a boolean node
  // is normalised before anyone reads it.
  NormalizeBooleanResult(node);
}

// A binary node with the left-deep chain of binary nodes below it. The Left
// links of the chain are pointed upwards on the way down, so the way back up
// needs no stack however long the chain (a OR b OR c ... as generated
// filters write it), and are restored on the way up, or on an error.
void EvaluateBinaryChain(TExpToken& top, const TEvalScope& scope) {
  // For (a OR b) OR c the way down sets the top node's Left to null and stops at a OR b. That node
  // is finished first, then the top gets its Left back and is finished with c. While this runs,
  // Left links above the current node point upwards, so a column callback must not walk the tree
  // through them. Right operands are still evaluated by recursion.
  TExpToken* above = nullptr;
  TExpToken* node = &top;
  while (node->Left && node->Left->Kind == ekBinary) {
    TExpToken* below = node->Left;
    node->Left = above;
    above = node;
    node = below;
  }
  try {
    if (node->Left)
      EvaluateNode(*node->Left, scope);
    FinishBinary(*node, scope);
    // Each link is restored before FinishBinary runs on that node, since FinishBinary reads its
    // finished left operand through node.Left.
    while (above) {
      TExpToken* next = above->Left;
      above->Left = node;
      node = above;
      above = next;
      FinishBinary(*node, scope);
    }
  } catch (...) {
    // Nodes not yet reached still have their links reversed; they are put back without evaluation,
    // so the tree keeps its shape and can be evaluated again or freed after the error.
    while (above) {
      TExpToken* next = above->Left;
      above->Left = node;
      node = above;
      above = next;
    }
    throw;
  }
}

// Every call computes the argument anew, so the predicates fetch each argument once and keep the
// pointer. A missing argument gives null.
TExpToken* EvaluatedArgument(TExpToken& node, std::int32_t index, const TEvalScope& scope) {
  TExpToken* argument = node.GetArgument(index);
  if (argument)
    EvaluateNode(*argument, scope);
  return argument;
}

// The first stored character of a one-character argument (an escape of
// LIKE); a constant is taken as it stands, anything else is computed first.
char FirstStoredChar(TExpToken* argument, const TEvalScope& scope) {
  if (!argument)
    return 0;
  if (argument->Kind != ekConstant)
    EvaluateNode(*argument, scope);
  return argument->Capacity() > 0 ? static_cast<char>(argument->Value()[0]) : 0;
}

void EvaluatePredicate(TExpToken& node, const TEvalScope& scope) {
  node.IsNull = false;
  const std::uint8_t op = node.Operator;
  switch (op) {
    case opLike:
    case opNotLike: {
      TExpToken* value = EvaluatedArgument(node, 0, scope);
      TExpToken* pattern = EvaluatedArgument(node, 1, scope);
      if (!value || !pattern)
        return;
      const char escape = FirstStoredChar(node.GetArgument(2), scope);
      // A NULL value or pattern counts as no match, so LIKE gives FALSE and NOT LIKE gives TRUE.
      // Comparing match with (op == opLike) does the inversion: no match under NOT LIKE is false
      // == false, hence TRUE.
      const bool match = !value->IsNull && !pattern->IsNull &&
                         MatchLike(scope.Locale, TerminatedText(*value), TerminatedText(*pattern), escape);
      StoreBoolean(node, match == (op == opLike));
      return;
    }
    case opIn:
    case opNotIn: {
      TExpToken* value = EvaluatedArgument(node, 0, scope);
      if (!value)
        return;
      bool found = false;
      // Entries are computed one at a time and the loop ends at the first match, so later entries
      // are not evaluated. Equality follows CompareByRules: NULL IN (NULL) is TRUE, and an entry
      // of an incomparable type counts as no match.
      for (std::int32_t i = 1; i < node.ArgumentCount() && !found; ++i) {
        TExpToken* entry = EvaluatedArgument(node, i, scope);
        found = entry && CompareByRules(opEqual, *value, *entry, scope.Locale) == TCompareOutcome::True;
      }
      StoreBoolean(node, found == (op == opIn));
      return;
    }
    case opInSubSelect:
    case opNotInSubSelect: {
      TExpToken* subQuery = node.GetArgument(1);
      // Argument 0 is not evaluated here; the service receives the whole node together with the
      // sub-query, and a positive count means a match was found.
      const std::int64_t count = ExpressionServices().FilterSubQueryResult(subQuery ? subQuery->Query : nullptr, node);
      StoreBoolean(node, (count > 0) == (op == opInSubSelect));
      return;
    }
    case opBetween:
    case opNotBetween: {
      TExpToken* value = EvaluatedArgument(node, 0, scope);
      TExpToken* low = EvaluatedArgument(node, 1, scope);
      TExpToken* high = EvaluatedArgument(node, 2, scope);
      if (!value || !low || !high)
        return;
      // Only two True outcomes count as inside. A NULL bound beside a numeric value or a pair that
      // cannot be compared therefore makes BETWEEN FALSE and NOT BETWEEN TRUE.
      const bool inside =
          CompareWithRules(opGreaterEqual, *value, *low, scope.Locale, true) == TCompareOutcome::True &&
          CompareWithRules(opLessEqual, *value, *high, scope.Locale, true) == TCompareOutcome::True;
      StoreBoolean(node, inside == (op == opBetween));
      return;
    }
    default:
      return;
  }
}

}  // namespace

namespace evaldetail {

// Dispatches on the node kind. Operands are computed into their own nodes before the operator
// reads them, and the result goes into this node's buffer. Binary nodes return early because
// FinishBinary has already normalised them; unknown kinds are left untouched.
void EvaluateNode(TExpToken& node, const TEvalScope& scope) {
  switch (node.Kind) {
    case ekBinary:
      EvaluateBinaryChain(node, scope);
      return;
    case ekUnary:
      EnsureValueBuffer(node);
      node.Clamped = false;
      node.IsNull = false;
      if (node.Left) {
        EvaluateNode(*node.Left, scope);
        EvaluateUnaryOperator(node.Operator, *node.Left, node);
      }
      break;
    case ekCompare:
      EnsureValueBuffer(node);
      node.Clamped = false;
      node.IsNull = false;
      if (node.Left && node.Right) {
        EvaluateNode(*node.Left, scope);
        EvaluateNode(*node.Right, scope);
        // Prefix length and case rules apply only to text. For any other left operand the node
        // works as an ordinary comparison.
        if (IsText(node.Left->DataType))
          EvaluatePrefixCompare(node.Operator, node.PrefixLength, node.IgnoreCase, *node.Left, *node.Right, node,
                                scope.Locale);
        else
          EvaluateBinaryOperator(node.Operator, *node.Left, *node.Right, node, scope.Locale);
      }
      break;
    case ekExtended:
      EnsureValueBuffer(node);
      node.Clamped = false;
      EvaluatePredicate(node, scope);
      break;
    case ekFunction:
      EnsureValueBuffer(node);
      node.Clamped = false;
      node.IsNull = false;
      EvaluateFunction(node, scope);
      break;
    case ekColumn:
      node.Clamped = false;
      if (!scope.Callback)
        RaiseMissingColumnCallback(node);
      scope.Callback(scope.Context, scope.Record, node);
      // This follows the callback because the callback may resize the buffer, and a DataSize set
      // to 0 frees it; operators read the value afterwards.
      EnsureValueBuffer(node);
      return;
    case ekConstant:
      // Constants keep their value, NULL flag and the Clamped mark of folding.
      EnsureValueBuffer(node);
      return;
    default:
      return;
  }
  NormalizeBooleanResult(node);
}

}  // namespace evaldetail

// The result is left in the node itself, along with those of its computed descendants. Evaluation
// writes to the tree, so two threads must not evaluate the same tree at once.
void EvaluateExpression(TExpToken& node, const void* record, void* context, TColumnCallback columnCallback,
                        std::uint32_t localeId) {
  const TEvalScope scope{record, context, columnCallback, localeId};
  EvaluateNode(node, scope);
}

void EvaluateUnaryOperator(std::uint8_t op, TExpToken& operand, TExpToken& result) {
  EnsureValueBuffer(result);
  // NOT looks only at the stored word, not at IsNull, so a NULL operand whose word is 0 gives
  // TRUE.
  if (op == opNot) {
    StoreBoolean(result, LoadWord(operand) == 0);
    return;
  }
  if (op != opNegate && op != opIdentity)
    return;
  if (operand.IsNull) {
    SetNullResult(result);
    return;
  }
  const bool negate = op == opNegate;
  // The operand's type decides how many bytes are stored, so the result node has to be of a
  // matching type.
  switch (operand.DataType) {
    case dtDate:
    case dtInteger:
    case dtTime: {
      // Negation in unsigned arithmetic wraps instead of overflowing: -2147483648 negated stays
      // -2147483648.
      const auto v = static_cast<std::uint32_t>(Load<std::int32_t>(operand));
      Store<std::int32_t>(result, static_cast<std::int32_t>(negate ? 0u - v : v));
      break;
    }
    case dtSmallInt:
    case dtWord: {
      // Signed and unsigned 16-bit values share one path because their negated bits are the same:
      // 5 becomes 65531, which a dtSmallInt reads as -5.
      const std::uint16_t v = Load<std::uint16_t>(operand);
      Store<std::uint16_t>(result, negate ? static_cast<std::uint16_t>(0u - v) : v);
      break;
    }
    case dtFloat:
    case dtTimestamp: {
      const double v = Load<double>(operand);
      Store<double>(result, negate ? -v : v);
      break;
    }
    case dtLargeInt: {
      const auto v = static_cast<std::uint64_t>(Load<std::int64_t>(operand));
      Store<std::int64_t>(result, static_cast<std::int64_t>(negate ? 0u - v : v));
      break;
    }
    case dtBCD: {
      const auto v = static_cast<std::uint64_t>(ScaledOf(operand));
      StoreCurrencyResult(result, static_cast<TCurrency>(negate ? 0u - v : v), operand.Scale);
      break;
    }
    default:
      break;
  }
}

void EvaluateBinaryOperator(std::uint8_t op, TExpToken& left, TExpToken& right, TExpToken& result,
                            std::uint32_t localeId) {
  // Callers may pass nodes that were not evaluated by the walk, so all three buffers are brought
  // to the minimum size before any value is read or written.
  EnsureValueBuffer(left);
  EnsureValueBuffer(right);
  EnsureValueBuffer(result);
  switch (op) {
    case opEqual:
    case opNotEqual:
    case opGreater:
    case opLess:
    case opGreaterEqual:
    case opLessEqual: {
      const TCompareOutcome outcome = CompareByRules(op, left, right, localeId);
      // When the pair cannot be compared, the result keeps the word it already held, so a caller
      // that needs a definite answer must set one beforehand.
      if (outcome != TCompareOutcome::NotComputed)
        StoreBoolean(result, outcome == TCompareOutcome::True);
      return;
    }
    case opAnd:
      StoreBoolean(result, LoadWord(left) != 0 && LoadWord(right) != 0);
      return;
    case opOr:
      StoreBoolean(result, LoadWord(left) != 0 || LoadWord(right) != 0);
      return;
    case opAdd:
    case opSubtract:
    case opMultiply:
    case opDivide:
    case opMod:
      Arithmetic(op, left, right, result);
      return;
    default:
      return;
  }
}

void EvaluatePrefixCompare(std::uint8_t op, std::int32_t prefixLength, bool ignoreCase, TExpToken& left,
                           TExpToken& right, TExpToken& result, std::uint32_t localeId) {
  // Only = and <> are computed; for an ordered operator the result is left as it was.
  if (op != opEqual && op != opNotEqual)
    return;
  const bool equal = op == opEqual;
  if (left.IsNull || right.IsNull) {
    // Comparing with equal serves both operators: with a single NULL, = gives false == true, so
    // FALSE, and <> gives false == false, so TRUE.
    StoreBoolean(result, (left.IsNull && right.IsNull) == equal);
    return;
  }
  if (left.DataType == dtNone || right.DataType == dtNone) {
    StoreBoolean(result, !equal);
    return;
  }
  if (!IsText(left.DataType) || !IsText(right.DataType))
    return;
  // A prefix past the 16-bit count compares the whole texts, as 0 does.
  const auto length = static_cast<std::uint16_t>(prefixLength > 0 && prefixLength <= 0xFFFF ? prefixLength : 0);
  // The comparison takes pointers without lengths, so both texts must be zero-terminated first.
  // The limit on the prefix matters as well: 70000 cut to 16 bits would have compared just 4464
  // characters.
  const int order = CompareLocaleStrings(localeId, TerminatedText(left), TerminatedText(right), length, ignoreCase);
  StoreBoolean(result, (order == 0) == equal);
}

}  // namespace kestro
