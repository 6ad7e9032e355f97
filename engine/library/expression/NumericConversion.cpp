// Value conversions and orderings of expression nodes. Float to integer
// conversions are range-checked before the cast, so no value, NaN included,
// reaches an undefined conversion.
#include "engine/library/expression/NumericConversion.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/NumericHelpers.h"

namespace kestro {

namespace {

// Converts, orders and steps single field values given as a type code and a pointer. Integral
// values are widened to 64 bits, held at the target's range and stored narrow again, while BCD
// passes through TCurrency, an integer scaled by 10,000. ConvertNumericValue may lose information
// and CompareNumericValues tells how a result stands to its source. ConvertNumericExactly and
// ConvertNumericBound join the two: they convert into a local buffer, compare it with the source
// and write the target only when the comparison agrees. No state is kept between calls.
std::int64_t LoadIntegral(std::uint8_t type, const void* at) noexcept {
  switch (type) {
    case dtSmallInt:
      return LoadLE<std::int16_t>(at);
    case dtInteger:
      return LoadLE<std::int32_t>(at);
    case dtWord:
      return LoadLE<std::uint16_t>(at);
    case dtLargeInt:
      return LoadLE<std::int64_t>(at);
    case dtBoolean:
      return LoadLE<std::uint16_t>(at) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

struct TRange {
  std::int64_t Low, High;
};

// The false answer also tells callers that a type is not a ranged integer. Boolean is among those,
// so ConvertNumericValue handles it in its own case and StepValue refuses to step it.
bool IntegralRange(std::uint8_t type, TRange& range) noexcept {
  switch (type) {
    case dtSmallInt:
      range = {-32768, 32767};
      return true;
    case dtInteger:
      range = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
      return true;
    case dtWord:
      range = {0, 65535};
      return true;
    case dtLargeInt:
      range = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
      return true;
    default:
      return false;
  }
}

// The casts drop high bits silently, so the value must already be held in the type's range.
// Boolean takes any value and stores 0 or 1.
void StoreIntegral(std::uint8_t type, void* at, std::int64_t value) noexcept {
  switch (type) {
    case dtSmallInt:
      StoreLE(at, static_cast<std::int16_t>(value));
      break;
    case dtInteger:
      StoreLE(at, static_cast<std::int32_t>(value));
      break;
    case dtWord:
      StoreLE(at, static_cast<std::uint16_t>(value));
      break;
    case dtLargeInt:
      StoreLE(at, value);
      break;
    case dtBoolean:
      StoreLE(at, static_cast<std::uint16_t>(value != 0 ? 1 : 0));
      break;
    default:
      break;
  }
}

// Clamped is only ever set, never cleared, so the caller must start it at false. With the SmallInt
// range, 40000 comes back as 32767 and sets it.
std::int64_t Clamp(std::int64_t value, const TRange& range, bool& clamped) noexcept {
  if (value < range.Low) {
    clamped = true;
    return range.Low;
  }
  if (value > range.High) {
    clamped = true;
    return range.High;
  }
  return value;
}

// Cuts X toward zero, or takes it whole when it is already whole, and holds
// it at the range; the bounds of a 64-bit range are exact in a long double.
std::int64_t TruncClamp(long double x, const TRange& range, bool& clamped) noexcept {
  // NaN fails both range comparisons below and would otherwise reach the cast.
  if (std::isnan(x)) {
    clamped = true;
    return 0;
  }
  // Cutting comes before the range test, so for SmallInt 32767.9 becomes 32767 without counting as
  // clamped, while 32768.0 is clamped.
  const long double t = std::trunc(x);
  if (t < static_cast<long double>(range.Low)) {
    clamped = true;
    return range.Low;
  }
  if (t > static_cast<long double>(range.High)) {
    clamped = true;
    return range.High;
  }
  return static_cast<std::int64_t>(t);
}

constexpr TRange kCurrencyRange{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};

// Does not check for overflow; BcdStep asks only for powers 1 to 4. At scale 2 it gets 100, which
// is 0.01 in units of a ten-thousandth.
std::int64_t Pow10(int n) noexcept {
  std::int64_t p = 1;
  while (n-- > 0)
    p *= 10;
  return p;
}

// Decimals a BCD target is written with: CurrencyToBcd rounds below four.
int BcdStep(std::uint8_t scale) noexcept { return scale >= 4 ? 1 : static_cast<int>(Pow10(4 - scale)); }

// TCurrency carries four decimals, so a larger scale is written as four.
bool StoreCurrency(void* target, std::uint8_t scale, TCurrency value) {
  return CurrencyToBcd(scale > 4 ? 4 : scale, target, value);
}

// Orders two values of one kind; NaN is not comparable.
template <typename T>
int Order(T a, T b) noexcept {
  // With a NaN all three tests are false and the last return is reached; integers always stop at
  // one of them.
  if (a < b)
    return -1;
  if (b < a)
    return 1;
  if (a == b)
    return 0;
  return kNotComparable;
}

// kNotComparable is 2 and must survive the swap, since callers test for exactly that value and
// would take -2 for an order.
int Flip(int order) noexcept { return order == kNotComparable ? order : -order; }

bool IsFloatLike(std::uint8_t type) noexcept { return type == dtFloat; }

}  // namespace

bool ConvertNumericValue(std::uint8_t sourceType, const void* source, std::uint8_t targetType, std::uint8_t targetScale,
                         void* target, bool& clamped) {
  // Collects clamping locally, so a later refusal leaves the caller's flag as it was.
  bool held = false;
  if (sourceType == targetType) {
    const std::uint16_t size = GetTypeValueSize(targetType, 0);
    if (size == 0 || targetType == dtString || targetType == dtBlob || targetType == dtBytes ||
        targetType == dtVarBytes)
      return false;
    // BCD is rewritten rather than copied, even from BCD, because the target may have a different
    // scale.
    if (targetType == dtBCD) {
      if (!StoreCurrency(target, targetScale, BcdToCurrency(source)))
        return false;
    } else {
      std::memmove(target, source, size);
    }
    return true;
  }
  TRange range{};
  if (IntegralRange(targetType, range)) {
    // For BCD the integer division does the cutting: -1.5 is -15000 scaled, and dividing by 10,000
    // gives -1.
    std::int64_t value;
    if (IsIntegral(sourceType) || sourceType == dtBoolean)
      value = Clamp(LoadIntegral(sourceType, source), range, held);
    else if (sourceType == dtFloat)
      value = TruncClamp(LoadLE<double>(source), range, held);
    else if (sourceType == dtBCD)
      value = Clamp(BcdToCurrency(source) / kCurrencyScale, range, held);
    else
      return false;
    StoreIntegral(targetType, target, value);
  } else {
    switch (targetType) {
      case dtBoolean:
        if (!IsIntegral(sourceType))
          return false;
        StoreIntegral(dtBoolean, target, LoadIntegral(sourceType, source));
        break;
      case dtFloat:
        if (IsIntegral(sourceType))
          StoreLE(target, static_cast<double>(LoadIntegral(sourceType, source)));
        else if (sourceType == dtBCD)
          StoreLE(target, static_cast<double>(static_cast<long double>(BcdToCurrency(source)) / kCurrencyScale));
        else
          return false;
        break;
      case dtBCD: {
        TCurrency value;
        if (IsIntegral(sourceType)) {
          const std::int64_t whole = LoadIntegral(sourceType, source);
          // The whole number is held before it is multiplied, so the product cannot overflow. The
          // limit is 922,337,203,685,477.
          const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / kCurrencyScale;
          value = Clamp(whole, {-limit, limit}, held) * kCurrencyScale;
        } else if (sourceType == dtFloat) {
          // The value is already whole after rounding; TruncClamp is there for the 64-bit range
          // and for NaN. 2.5 becomes 25000.
          value = TruncClamp(std::round(static_cast<long double>(LoadLE<double>(source)) * kCurrencyScale),
                             kCurrencyRange, held);
        } else {
          return false;
        }
        if (!StoreCurrency(target, targetScale, value))
          return false;
        break;
      }
      case dtDate: {
        if (sourceType != dtTimestamp)
          return false;
        // Floor, not a cut toward zero, keeps times before day 0 on the right day: -1 ms belongs
        // to day -1, where cutting would give day 0.
        const long double ms = std::round(static_cast<long double>(LoadLE<double>(source)));
        const TRange days{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
        StoreLE(target, static_cast<std::int32_t>(TruncClamp(std::floor(ms / kMSecsPerDay), days, held)));
        break;
      }
      case dtTimestamp:
        if (sourceType != dtDate)
          return false;
        StoreLE(target, static_cast<double>(LoadLE<std::int32_t>(source)) * kMSecsPerDay);
        break;
      default:
        return false;
    }
  }
  if (held)
    clamped = true;
  return true;
}

int CompareNumericValues(std::uint8_t typeA, const void* a, std::uint8_t typeB, const void* b) noexcept {
  const bool intA = IsIntegral(typeA), intB = IsIntegral(typeB);
  // This test comes first so that a Boolean on either side turns both into truth values: Integer 5
  // equals a true Boolean.
  if ((typeA == dtBoolean && (intB || typeB == dtBoolean)) || (typeB == dtBoolean && intA))
    return Order(LoadIntegral(typeA, a) != 0 ? 1 : 0, LoadIntegral(typeB, b) != 0 ? 1 : 0);
  if (intA && intB)
    return Order(LoadIntegral(typeA, a), LoadIntegral(typeB, b));
  // An 80-bit float holds every 64-bit integer exactly, so LargeInt 9007199254740993 stays above
  // the double 9007199254740992, which a comparison in double would call equal.
  if (IsFloatLike(typeA) && (intB || IsFloatLike(typeB)))
    return Order(static_cast<long double>(LoadLE<double>(a)), NumericValueAsFloat(typeB, b));
  if (intA && IsFloatLike(typeB))
    return Order(static_cast<long double>(LoadIntegral(typeA, a)), static_cast<long double>(LoadLE<double>(b)));
  if (typeA == dtBCD) {
    const TCurrency scaled = BcdToCurrency(a);
    if (typeB == dtBCD)
      return Order(scaled, BcdToCurrency(b));
    // The scaled integer operand can pass 64 bits: a LargeInt of 10^16 becomes 10^20, hence the
    // 128-bit product.
    if (intB)
      return Order(static_cast<__int128>(scaled), static_cast<__int128>(LoadIntegral(typeB, b)) * kCurrencyScale);
    // The float is scaled up instead of the BCD down, as dividing by 10,000 would add rounding to
    // the exact side.
    if (typeB == dtFloat)
      return Order(static_cast<long double>(scaled), static_cast<long double>(LoadLE<double>(b)) * kCurrencyScale);
    return kNotComparable;
  }
  // The swapped call has BCD first and is settled in the branch above, so the recursion goes one
  // level deep.
  if (typeB == dtBCD && (intA || typeA == dtFloat))
    return Flip(CompareNumericValues(typeB, b, typeA, a));
  if ((typeA == dtDate && typeB == dtDate) || (typeA == dtTime && typeB == dtTime))
    return Order(LoadLE<std::int32_t>(a), LoadLE<std::int32_t>(b));
  if (typeA == dtDate && typeB == dtTimestamp)
    return Order(static_cast<long double>(LoadLE<std::int32_t>(a)) * kMSecsPerDay,
                 static_cast<long double>(LoadLE<double>(b)));
  if (typeA == dtTimestamp && typeB == dtDate)
    return Flip(CompareNumericValues(typeB, b, typeA, a));
  if (typeA == dtTimestamp && typeB == dtTimestamp)
    return Order(LoadLE<double>(a), LoadLE<double>(b));
  return kNotComparable;
}

TExactConversion ConvertNumericExactly(std::uint8_t sourceType, const void* source, std::uint8_t targetType,
                                       std::uint8_t targetScale, void* target) {
  // Converting here first is what leaves Target untouched when the result is refused.
  alignas(8) std::uint8_t scratch[kBCDValueSize] = {};
  bool clamped = false;
  if (!ConvertNumericValue(sourceType, source, targetType, targetScale, scratch, clamped))
    return TExactConversion::Unsupported;
  const int order = CompareNumericValues(targetType, scratch, sourceType, source);
  if (order == kNotComparable)
    return TExactConversion::Unsupported;
  // Float 1.5 to Integer gives 1, which orders below the source and is Inexact. Integer 5 to
  // Boolean gives 1 and is Exact, because that pair compares by truth value.
  if (order != 0 || clamped)
    return TExactConversion::Inexact;
  // Narrow types also copy 8 bytes; those past the value are zero from the buffer's
  // initialization.
  std::memcpy(target, scratch, targetType == dtBCD ? kBCDValueSize : 8);
  return TExactConversion::Exact;
}

namespace {

// Moves Value (of Type, BCD at Scale) to the next value of its type above
// (Up) or below; false when it would leave the type's range.
bool StepValue(std::uint8_t type, std::uint8_t scale, void* value, bool up) {
  TRange range{};
  if (IntegralRange(type, range)) {
    const std::int64_t v = LoadIntegral(type, value);
    // The edge is tested before the addition, so the largest LargeInt is refused rather than
    // overflowed.
    if (up ? v >= range.High : v <= range.Low)
      return false;
    StoreIntegral(type, value, up ? v + 1 : v - 1);
    return true;
  }
  switch (type) {
    case dtFloat:
    case dtTimestamp: {
      // Moves to the adjacent double, whatever its distance; a step beyond the largest finite one
      // gives infinity and is refused.
      const double next = std::nextafter(LoadLE<double>(value), up ? HUGE_VAL : -HUGE_VAL);
      if (std::isinf(next))
        return false;
      StoreLE(value, next);
      return true;
    }
    case dtDate:
    case dtTime: {
      const std::int32_t v = LoadLE<std::int32_t>(value);
      if (up ? v == std::numeric_limits<std::int32_t>::max() : v == std::numeric_limits<std::int32_t>::min())
        return false;
      StoreLE(value, up ? v + 1 : v - 1);
      return true;
    }
    case dtBCD: {
      const TCurrency v = BcdToCurrency(value);
      // The step is one unit of the last decimal written, since a smaller one could be rounded
      // away: at scale 2, 1.25 steps up from 12500 to 12600, or 1.26.
      const std::int64_t step = BcdStep(scale);
      if (up ? v > std::numeric_limits<std::int64_t>::max() - step
             : v < std::numeric_limits<std::int64_t>::min() + step)
        return false;
      return StoreCurrency(value, scale, up ? v + step : v - step);
    }
    default:
      return false;
  }
}

}  // namespace

bool ConvertNumericBound(std::uint8_t sourceType, const void* source, std::uint8_t targetType, std::uint8_t targetScale,
                         bool upward, void* target) {
  alignas(8) std::uint8_t value[kBCDValueSize] = {};
  // Filled by the conversion but not consulted: a value held at the range's edge can still be the
  // right bound, and the comparison decides.
  bool clamped = false;
  if (!ConvertNumericValue(sourceType, source, targetType, targetScale, value, clamped))
    return false;
  // A conversion lands on the bound or one step past it; a few steps cover
  // rounding inside the orderings as well.
  for (int step = 0; step < 4; ++step) {
    // Float 2.7 to Integer with Upward converts to 2, which orders below the source, so it steps
    // to 3. That passes, its inner neighbour 2 does not, and 3 is written. Downward, 2 passes at
    // once and its inner neighbour 3 does not.
    const int order = CompareNumericValues(targetType, value, sourceType, source);
    if (order == kNotComparable)
      return false;
    if (upward ? order >= 0 : order <= 0) {
      // Nearest: the next value inward must lie on the other side.
      alignas(8) std::uint8_t inner[kBCDValueSize];
      std::memcpy(inner, value, sizeof inner);
      // When there is no inner neighbour the value sits at the range's edge and is the bound.
      // Float 40000 to SmallInt downward ends here with 32767.
      if (StepValue(targetType, targetScale, inner, !upward)) {
        const int innerOrder = CompareNumericValues(targetType, inner, sourceType, source);
        if (innerOrder != kNotComparable && (upward ? innerOrder >= 0 : innerOrder <= 0)) {
          std::memcpy(value, inner, sizeof inner);
          // The inner value qualifies too and is closer, so it becomes the candidate and uses up
          // one of the four rounds.
          continue;
        }
      }
      std::memcpy(target, value, targetType == dtBCD ? kBCDValueSize : 8);
      return true;
    }
    // The candidate is on the wrong side and must move outward. Float 40000 to SmallInt upward
    // fails here, because nothing lies above 32767.
    if (!StepValue(targetType, targetScale, value, upward))
      return false;
  }
  // Four rounds without a settled value answer false instead of an unproven bound.
  return false;
}

// An unsupported type gives the same 0 as a real zero, so check the type first;
// CompareNumericValues calls this only for Float and integral types.
long double NumericValueAsFloat(std::uint8_t type, const void* value) noexcept {
  if (IsIntegral(type))
    return static_cast<long double>(LoadIntegral(type, value));
  if (type == dtFloat)
    return LoadLE<double>(value);
  if (type == dtBCD)
    return static_cast<long double>(BcdToCurrency(value)) / kCurrencyScale;
  return 0;
}

std::int32_t NumericValueAsInteger(std::uint8_t type, const void* value) noexcept {
  if (!IsIntegral(type))
    return 0;
  // Going through unsigned types keeps the low 32 bits without a range check: LargeInt 4294967297
  // gives 1.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(LoadIntegral(type, value))));
}

bool NumericValueAsLargeInt(std::uint8_t type, const void* value, std::int64_t& result) noexcept {
  // Boolean is accepted here, while NumericValueAsInteger answers 0 for it. On false the result is
  // left unwritten.
  if (!IsIntegral(type) && type != dtBoolean)
    return false;
  result = LoadIntegral(type, value);
  return true;
}

}  // namespace kestro
