// The function half of the evaluator: built-in scalar functions, the
// conditional forms, CAST ("assign converted"), EXTRACT, the aggregates as far
// as the evaluator feeds them, the calls into cursors and custom functions
// through the expression services, and the current date, time and GUID.
// Functions never raise for bad values: NULL arguments give NULL or the
// documented defaults; only float errors of functions that do not turn them
// into NULL raise kFloatErrorCode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "engine/library/expression/EvaluatorValues.h"
#include "engine/library/expression/ExpressionEvaluator.h"
#include "engine/library/expression/ExpressionServices.h"
#include "engine/library/expression/NumericConversion.h"
#include "engine/library/system/SystemInfo.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/Strings.h"

namespace kestro {

using namespace evaldetail;

namespace {

// The work area of a conversion: the largest value outside a record.
constexpr std::int32_t kConversionAreaSize = kStringBufferSize;
// The longest name, in bytes, that EvaluateCustomFunction gives a parameter; longer generated
// names are cut to it.
constexpr std::size_t kMaxParamNameLength = 60;

// ---- RAND ----

struct TRandomSource {
  // Every draw changes the generator's state, so drawing and reseeding both take Lock first. Until
  // SeedRandom is called the sequence starts from a seed of std::random_device.
  std::mutex Lock;
  std::mt19937_64 Generator{std::random_device{}()};
};

// The source is made on the first call, and the language guarantees that threads arriving together
// still get one instance.
TRandomSource& RandomSource() {
  static TRandomSource source;
  return source;
}

std::uint64_t NextRandom() {
  TRandomSource& source = RandomSource();
  std::lock_guard<std::mutex> guard(source.Lock);
  return source.Generator();
}

// ---- argument helpers ----

TExpToken* Evaluated(TExpToken& node, std::int32_t index, const TEvalScope& scope) {
  TExpToken* argument = node.GetArgument(index);
  // An absent argument comes back as null and each caller decides what that means. Since
  // evaluation happens here and not before the dispatch, a caller that does not ask for an
  // argument leaves it unevaluated, which IF, COALESCE and CASE rely on.
  if (argument)
    EvaluateNode(*argument, scope);
  return argument;
}

// An absent argument, or one with less than 8 bytes of storage, reads as 0. IsNull is not looked
// at, so a caller that treats NULL apart from 0 has to test it first.
std::int32_t IntegerValue(const TExpToken* node) noexcept {
  if (!node || node->Capacity() < 8)
    return 0;
  return NumericValueAsInteger(node->DataType, node->Value());
}

// Storage smaller than a BCD value reads as 0, whatever the data type. As in IntegerValue, the
// NULL test is left to the caller; NumberArgument makes it.
long double FloatValue(const TExpToken& node) noexcept {
  if (node.Capacity() < kBCDValueSize)
    return 0;
  return NumericValueAsFloat(node.DataType, node.Value());
}

// ---- assign converted ----

void AssignConverted(TExpToken& node, TExpToken& argument) {
  // Moves a value into the node's own type along one of four paths: NULL, raw bytes when either
  // side is a blob, text into text, and all else through ConvertFieldValue. CAST, IF, COALESCE,
  // IFNULL and CASE share it, so a change here reaches all of them.
  if (argument.IsNull) {
    if (node.DataType == dtBlob)
      node.SetDataSize(1);
    SetNullResult(node);
    return;
  }
  node.IsNull = false;
  // The declared size may exceed the storage actually held, so the smaller of the two limits what
  // is read from the argument.
  const std::int32_t available = std::min(argument.DataSize(), argument.Capacity());
  if (argument.DataType == dtBlob || node.DataType == dtBlob) {
    if (node.DataType == dtString) {
      const std::int32_t size = node.DataSize();
      if (size <= 0)
        return;
      EnsureCapacity(node, size);
      // The node keeps its size and the bytes are cut to it. With size 10 and 4 bytes at hand,
      // zeros go to index 4 and index 9; with 20 at hand, ten are copied and the last becomes the
      // terminator, leaving nine characters.
      const std::int32_t copied = std::max(0, std::min(size, available));
      if (copied > 0)
        std::memcpy(node.Value(), argument.Value(), static_cast<std::size_t>(copied));
      if (copied < size)
        node.Value()[copied] = 0;
      node.Value()[size - 1] = 0;
    } else {
      // Here the node takes over the argument's size instead, at least 1, so the copy below cannot
      // be longer than the node's new size.
      node.SetDataSize(std::max(argument.DataSize(), 1));
      ZeroFill(node);
      if (available > 0)
        std::memcpy(node.Value(), argument.Value(), static_cast<std::size_t>(available));
    }
    return;
  }
  if (node.DataType == dtString && argument.DataType == dtString) {
    // A text into a text: cut to the node's size, with no limit of the work area.
    std::string_view text = argument.StringValue();
    // The size includes the terminating zero. A node of size 5 given "abcdef" keeps "abcd", and
    // shorter texts have the rest of the node filled with zeros.
    const std::int32_t size = node.DataSize();
    if (size <= 0)
      return;
    if (static_cast<std::int64_t>(text.size()) >= size)
      text = text.substr(0, static_cast<std::size_t>(size) - 1);
    EnsureCapacity(node, size);
    if (!text.empty())
      std::memmove(node.Value(), text.data(), text.size());
    std::memset(node.Value() + text.size(), 0, static_cast<std::size_t>(size) - text.size());
    return;
  }
  // The conversion works in place: the source is copied into this area and ConvertFieldValue
  // leaves its result there. The node's value bytes are therefore not touched until the conversion
  // has succeeded, and the argument is not altered.
  alignas(8) std::uint8_t area[kConversionAreaSize] = {};
  // A type of fixed width counts with at least that width even if the token declares less. Bytes
  // the argument does not hold stay zero from the area's initialisation.
  const std::int32_t sourceSize = std::clamp(
      std::max<std::int32_t>(argument.DataSize(), FixedValueSize(argument.DataType)), 0, kConversionAreaSize);
  const std::int32_t fixedTarget = FixedValueSize(node.DataType);
  // A fixed-width target converts at its own width; for the others the node's declared size sets
  // the limit, held within the area.
  const std::int32_t targetSize = fixedTarget ? fixedTarget : std::clamp(node.DataSize(), 0, kConversionAreaSize);
  const std::int32_t copied = std::min(sourceSize, argument.Capacity());
  if (copied > 0)
    std::memcpy(area, argument.Value(), static_cast<std::size_t>(copied));
  const bool converted = ConvertFieldValue(argument.DataType, static_cast<std::size_t>(sourceSize), area, node.DataType,
                                           static_cast<std::size_t>(targetSize), node.Scale, DefaultFormatSettings());
  if (!converted) {
    SetNullResult(node);
    return;
  }
  const std::int32_t size = std::max(node.DataSize(), fixedTarget);
  EnsureCapacity(node, size);
  // A node may be larger than the work area. Its tail is then filled with zeros, because reading
  // on would run past the end of the area.
  const std::int32_t taken = std::min(size, kConversionAreaSize);
  std::memcpy(node.Value(), area, static_cast<std::size_t>(taken));
  if (taken < size)
    std::memset(node.Value() + taken, 0, static_cast<std::size_t>(size - taken));
  // The last byte is forced to zero so that the text ends inside the node whatever the conversion
  // left there.
  if (node.DataType == dtString && size > 0)
    node.Value()[size - 1] = 0;
}

// ---- string functions ----

void CaseFunction(TExpToken& node, const TEvalScope& scope, bool upper) {
  TExpToken* text = Evaluated(node, 0, scope);
  if (!text)
    return;
  // The text is copied into the node first and its case is changed in that copy, so the argument
  // keeps its value.
  StoreText(node, text->StringValue());
  // NULL is taken from the argument and not from the length, so an empty text that is not NULL
  // stays an empty text. Most other text functions here turn an empty result into NULL.
  node.IsNull = text->IsNull;
  char* s = reinterpret_cast<char*>(node.Value());
  if (upper)
    UpperCaseByLocale(scope.Locale, s);
  else
    LowerCaseByLocale(scope.Locale, s);
}

void Substring(TExpToken& node, const TEvalScope& scope) {
  TExpToken* text = Evaluated(node, 0, scope);
  TExpToken* from = Evaluated(node, 1, scope);
  TExpToken* count = Evaluated(node, 2, scope);
  if (!text)
    return;
  const std::string_view s = text->StringValue();
  // A start below 1 counts as 1, and the count is not shortened for it: from 0 with count 2,
  // "abcdef" gives "ab".
  const std::int64_t start = std::max<std::int64_t>(1, IntegerValue(from));
  // What remains from the start on, in signed 64 bits so that a start past the end goes negative
  // instead of wrapping. For "abcdef" from 3 with count 2, four characters remain, two are taken
  // and the result is "cd"; from 9 the remainder is -2 and the result NULL.
  std::int64_t n = static_cast<std::int64_t>(s.size()) - start + 1;
  if (count)
    n = std::min<std::int64_t>(n, IntegerValue(count));
  if (n <= 0) {
    StoreTextOrNull(node, std::string_view());
    return;
  }
  StoreTextOrNull(node, s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

// Non-overlapping occurrences of Search in Text, left to right; 0 for an
// empty Search. Scans with string_view::find, which stays linear even in the
// sanitizer builds that check every strstr call against the whole text.
std::int64_t CountMatches(std::string_view search, std::string_view text) noexcept {
  if (search.empty())
    return 0;
  std::int64_t count = 0;
  // The search goes on behind the whole match, so "aa" is found once in "aaa". Replace sizes its
  // result with this count and must step through the text in the same way.
  for (std::size_t at = text.find(search); at != std::string_view::npos; at = text.find(search, at + search.size()))
    ++count;
  return count;
}

// REPLACE(search WITH replacement IN text). A NULL search gives NULL; an
// empty search leaves the text as it is (it would match everywhere). The size
// is worked out in 64 bits, and a result beyond kMaxExpressionTextSize is NULL.
void Replace(TExpToken& node, const TEvalScope& scope) {
  // The arguments lie in the order they are written: search, replacement, text.
  TExpToken* text = Evaluated(node, 2, scope);
  TExpToken* replacement = Evaluated(node, 1, scope);
  TExpToken* search = Evaluated(node, 0, scope);
  if (!text || !replacement || !search)
    return;
  if (search->IsNull) {
    StoreTextOrNull(node, std::string_view());
    return;
  }
  const std::string_view s = text->StringValue(), find = search->StringValue(), with = replacement->StringValue();
  // Replacing a text by itself changes nothing, so that case skips the counting and the rebuild.
  if (find.empty() || find == with) {
    StoreTextOrNull(node, s);
    return;
  }
  const std::int64_t hits = CountMatches(find, s);
  // The final 1 is for the terminator. Replacing "-" by "--" in "a-b-c" gives 5 + 2 * (2 - 1) + 1
  // = 8, which is seven characters and the zero.
  const std::int64_t size = static_cast<std::int64_t>(s.size()) +
                            hits * (static_cast<std::int64_t>(with.size()) - static_cast<std::int64_t>(find.size())) +
                            1;
  if (size > kMaxExpressionTextSize) {
    StoreTextOrNull(node, std::string_view());
    return;
  }
  GrowDataSize(node, size);
  EnsureCapacity(node, size);
  char* out = reinterpret_cast<char*>(node.Value());
  std::size_t from = 0;
  // Each turn copies the stretch before a match and then the replacement, and moves From behind
  // the match. These are the same matches CountMatches found, so the output fills the computed
  // size exactly.
  for (std::size_t at = s.find(find); at != std::string_view::npos; at = s.find(find, from)) {
    std::memcpy(out, s.data() + from, at - from);
    out += at - from;
    if (!with.empty())
      std::memcpy(out, with.data(), with.size());
    out += with.size();
    from = at + find.size();
  }
  std::memcpy(out, s.data() + from, s.size() - from);
  out[s.size() - from] = 0;
  // A size of 1 is the terminator alone: everything was removed, and the empty result counts as
  // NULL. Removing "-" from "--" gives 2 + 2 * (0 - 1) + 1 = 1.
  if (size == 1)
    node.IsNull = true;
}

// POSITION and OCCURS answer 0, not NULL, when the text is NULL, an argument is absent or the
// search text is empty.
void SearchFunction(TExpToken& node, const TEvalScope& scope, bool count) {
  TExpToken* sub = Evaluated(node, 0, scope);
  TExpToken* text = Evaluated(node, 1, scope);
  std::int64_t result = 0;
  if (sub && text && !text->IsNull) {
    const std::string_view find = sub->StringValue(), s = text->StringValue();
    if (count) {
      result = CountMatches(find, s);
    } else if (!find.empty()) {
      const std::size_t at = s.find(find);
      // Positions count from 1, which leaves 0 free for "not found": "bc" in "abcd" is found at
      // offset 1 and reported as 2.
      result = at == std::string_view::npos ? 0 : static_cast<std::int64_t>(at) + 1;
    }
  }
  Store<std::int32_t>(node, static_cast<std::int32_t>(std::min<std::int64_t>(result, INT32_MAX)));
}

// The trims: argument 0 holds the character (the parser's blank or the
// written constant), argument 1 the text.
void Trim(TExpToken& node, const TEvalScope& scope) {
  TExpToken* character = node.GetArgument(0);
  TExpToken* text = Evaluated(node, 1, scope);
  if (!character || !text)
    return;
  // A constant already carries its value, so it is read without being evaluated.
  if (character->Kind != ekConstant)
    EvaluateNode(*character, scope);
  // Just the first byte of the argument serves as the character to strip, and an argument without
  // storage gives the zero byte.
  const char ch = character->Capacity() > 0 ? static_cast<char>(character->Value()[0]) : 0;
  // The strip functions work in place, so they are given the node's copy and not the argument's
  // own text.
  StoreText(node, text->StringValue());
  char* s = reinterpret_cast<char*>(node.Value());
  switch (node.Operator) {
    case opTrimLeading:
      StripLeadingChar(s, ch);
      break;
    case opTrimTrailing:
      StripTrailingChar(s, ch);
      break;
    default:
      TrimChar(s, ch);
      break;
  }
  // A text made up of the stripped character alone ends up empty, and that is reported as NULL.
  if (s[0] == 0)
    node.IsNull = true;
}

void LeftRight(TExpToken& node, const TEvalScope& scope, bool left) {
  TExpToken* text = Evaluated(node, 0, scope);
  TExpToken* count = Evaluated(node, 1, scope);
  if (!text)
    return;
  const std::string_view s = text->StringValue();
  // A negative or absent count becomes 0, which gives an empty piece and so NULL. Clamping before
  // the cast matters, since a negative number would turn into a huge unsigned length.
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(0, IntegerValue(count)));
  // LEFT may ask for too much because substr stops at the end, but RIGHT must limit the count
  // itself or its start would wrap below zero. RIGHT of "abc" with 5 takes min(5, 3) = 3 and
  // starts at 0.
  StoreTextOrNull(node, left ? s.substr(0, n) : s.substr(s.size() - std::min(n, s.size())));
}

// REPEAT: the size is worked out in 64 bits from the text's real length, and
// a result beyond kMaxExpressionTextSize is NULL rather than an overrun.
void Repeat(TExpToken& node, const TEvalScope& scope) {
  TExpToken* text = Evaluated(node, 0, scope);
  TExpToken* count = Evaluated(node, 1, scope);
  if (!text)
    return;
  const std::string_view s = text->StringValue();
  const std::int64_t n = std::max<std::int32_t>(0, IntegerValue(count));
  const std::int64_t size = n * static_cast<std::int64_t>(s.size()) + 1;
  // Size 1 covers both a count of 0 and an empty text. Three times "ab" is 3 * 2 + 1 = 7, six
  // characters and the terminator.
  if (size > kMaxExpressionTextSize || size == 1) {
    StoreTextOrNull(node, std::string_view());
    return;
  }
  GrowDataSize(node, size);
  EnsureCapacity(node, size);
  char* out = reinterpret_cast<char*>(node.Value());
  for (std::int64_t i = 0; i < n; ++i)
    std::memcpy(out + i * static_cast<std::int64_t>(s.size()), s.data(), s.size());
  out[size - 1] = 0;
}

void Concat(TExpToken& node, const TEvalScope& scope) {
  TExpToken* a = Evaluated(node, 0, scope);
  TExpToken* b = Evaluated(node, 1, scope);
  if (!a || !b)
    return;
  // Both declared sizes include a terminator and the result needs one, so one is dropped: sizes 11
  // and 6 give 16, room for 10 + 5 characters. The node is grown before the operator writes its
  // result.
  std::int64_t size = static_cast<std::int64_t>(a->DataSize()) + b->DataSize() - 1;
  GrowDataSize(node, std::min(size, kMaxExpressionTextSize));
  node.Scale = 0;
  EvaluateBinaryOperator(opAdd, *a, *b, node, scope.Locale);
}

// ---- numbers ----

enum class TFloatErrors : std::uint8_t { Null, Raise };

// A float result; a non-finite result of a finite argument is NULL or the
// evaluator's error, as the function's rule says.
void StoreMath(TExpToken& node, long double value, bool argumentsFinite, TFloatErrors errors) {
  // The test is made on the stored double, not on the wider value. Where long double has the
  // larger range, EXP(1000) is still finite in it but overflows the double, and so gives NULL. A
  // result that is not finite because an argument already was not is stored as it is.
  const double stored = static_cast<double>(value);
  if (!std::isfinite(stored) && argumentsFinite) {
    if (errors == TFloatErrors::Null) {
      SetNullResult(node);
      return;
    }
    RaiseArithmeticError("Floating-point error", node.Text.empty() ? std::string_view("function") : node.Text);
  }
  Store<double>(node, stored);
}

// Evaluates argument Index as a number; false (and the node NULL) when it is
// absent or NULL.
bool NumberArgument(TExpToken& node, std::int32_t index, const TEvalScope& scope, long double& value) {
  TExpToken* argument = Evaluated(node, index, scope);
  if (!argument || argument->IsNull) {
    SetNullResult(node);
    return false;
  }
  value = FloatValue(*argument);
  return true;
}

// X is set only when NumberArgument returns true, so the early return must stay ahead of its first
// use.
void UnaryMath(TExpToken& node, const TEvalScope& scope, long double (*fn)(long double), TFloatErrors errors) {
  long double x;
  if (!NumberArgument(node, 0, scope, x))
    return;
  StoreMath(node, fn(x), std::isfinite(x), errors);
}

// At 0 the tangent is 0 and the quotient infinite, which the Null rule in EvaluateFunction turns
// into NULL.
long double Cotangent(long double x) { return 1.0L / std::tan(x); }
long double Degrees(long double x) { return x * 180.0L / 3.14159265358979323846264338327950288L; }
long double Radians(long double x) { return x * 3.14159265358979323846264338327950288L / 180.0L; }
long double ArcCos(long double x) { return std::acos(x); }
long double ArcSin(long double x) { return std::asin(x); }
long double ArcTan(long double x) { return std::atan(x); }
long double Cosine(long double x) { return std::cos(x); }
long double Sine(long double x) { return std::sin(x); }
long double Tangent(long double x) { return std::tan(x); }
long double Exponent(long double x) { return std::exp(x); }
// The logarithm of 0 is minus infinity and that of a negative number is not a number; both
// logarithms are dispatched with the Null rule, so such arguments give NULL.
long double NaturalLog(long double x) { return std::log(x); }
long double DecimalLog(long double x) { return std::log10(x); }
// A negative argument gives no number, and SQRT is dispatched with the Raise rule, so it ends in
// an error where LOG would give NULL.
long double SquareRoot(long double x) { return std::sqrt(x); }

void BinaryMath(TExpToken& node, const TEvalScope& scope, bool power) {
  TExpToken* a = Evaluated(node, 0, scope);
  TExpToken* b = Evaluated(node, 1, scope);
  // NULL on either side wins before any arithmetic. With both present, a result such as 0 to the
  // power -1, which is infinite, raises the error.
  if (!a || !b || a->IsNull || b->IsNull) {
    SetNullResult(node);
    return;
  }
  const long double x = FloatValue(*a), y = FloatValue(*b);
  // ATAN2(y, x): argument 0 is the y of the point.
  StoreMath(node, power ? std::pow(x, y) : std::atan2(x, y), std::isfinite(x) && std::isfinite(y), TFloatErrors::Raise);
}

// CEILING and FLOOR in 64 bits: whole numbers beyond 2^31 keep their value,
// and a value outside the 64-bit range raises instead of wrapping.
void CeilingFloor(TExpToken& node, const TEvalScope& scope, bool ceiling) {
  long double x;
  if (!NumberArgument(node, 0, scope, x))
    return;
  const long double whole = ceiling ? std::ceil(x) : std::floor(x);
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  // The test is written as a negated range so that a value that is not a number fails it too. The
  // upper bound is excluded because 2^63 itself has no signed 64-bit form, while -2^63 has one.
  if (!(whole >= -kLimit && whole < kLimit))
    RaiseArithmeticError("Floating-point error", ceiling ? "CEILING" : "FLOOR");
  Store<std::int64_t>(node, static_cast<std::int64_t>(whole));
}

void Absolute(TExpToken& node, const TEvalScope& scope) {
  TExpToken* a = Evaluated(node, 0, scope);
  if (!a || a->IsNull) {
    SetNullResult(node);
    return;
  }
  switch (a->DataType) {
    case dtSmallInt: {
      const std::int16_t v = Load<std::int16_t>(*a);
      // The sign is turned in unsigned arithmetic and the result stored as an unsigned 16-bit
      // value, so -32768 becomes 32768, which a signed 16-bit value could not hold.
      Store<std::uint16_t>(
          node, static_cast<std::uint16_t>(v < 0 ? 0u - static_cast<std::uint16_t>(v) : static_cast<std::uint16_t>(v)));
      break;
    }
    case dtInteger: {
      const std::int32_t v = Load<std::int32_t>(*a);
      Store<std::int32_t>(
          node, static_cast<std::int32_t>(v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v)));
      break;
    }
    case dtLargeInt: {
      const std::int64_t v = Load<std::int64_t>(*a);
      Store<std::int64_t>(
          node, static_cast<std::int64_t>(v < 0 ? 0u - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v)));
      break;
    }
    case dtFloat:
      Store<double>(node, std::fabs(Load<double>(*a)));
      break;
    case dtWord:
      Store<std::uint16_t>(node, Load<std::uint16_t>(*a));
      break;
    case dtBCD: {
      // BCD goes through the currency form to lose its sign and is written back with the
      // argument's own scale. If CurrencyToBcd reports failure, the result is NULL.
      const TCurrency v = BcdToCurrency(a->Value());
      const auto magnitude =
          static_cast<TCurrency>(v < 0 ? 0u - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
      EnsureCapacity(node, kBCDValueSize);
      if (!CurrencyToBcd(a->Scale, node.Value(), magnitude))
        SetNullResult(node);
      break;
    }
    default:
      break;
  }
}

// ROUND and TRUNCATE: integers stay as they are, floats to Digits decimals
// (at most 20), BCD to at most 4, written with the argument's scale.
void RoundTruncate(TExpToken& node, const TEvalScope& scope, bool round) {
  TExpToken* a = Evaluated(node, 0, scope);
  TExpToken* digitsArg = Evaluated(node, 1, scope);
  if (!a || a->IsNull) {
    SetNullResult(node);
    return;
  }
  // Without a second argument the value is rounded or cut to a whole number.
  const int digits = digitsArg ? IntegerValue(digitsArg) : 0;
  switch (a->DataType) {
    case dtSmallInt:
    case dtWord:
      // The two bytes pass through unchanged, so a negative small integer keeps its bit pattern:
      // -5 travels as 65531, which is -5 again when read as signed.
      Store<std::uint16_t>(node, Load<std::uint16_t>(*a));
      break;
    case dtInteger:
      Store<std::int32_t>(node, Load<std::int32_t>(*a));
      break;
    case dtLargeInt:
      Store<std::int64_t>(node, Load<std::int64_t>(*a));
      break;
    case dtFloat: {
      const long double x = Load<double>(*a);
      StoreMath(node, round ? RoundDecimals(digits, x) : TruncateDecimals(digits, x), std::isfinite(x),
                TFloatErrors::Raise);
      break;
    }
    case dtBCD: {
      const TCurrency v = BcdToCurrency(a->Value());
      EnsureCapacity(node, kBCDValueSize);
      if (!CurrencyToBcd(a->Scale, node.Value(), round ? RoundCurrency(digits, v) : TruncateCurrency(digits, v)))
        SetNullResult(node);
      break;
    }
    default:
      break;
  }
}

void Sign(TExpToken& node, const TEvalScope& scope) {
  long double x;
  if (!NumberArgument(node, 0, scope, x))
    return;
  // Gives 1, 0 or -1. A value that is not a number fails both comparisons and gives 0.
  Store<std::int32_t>(node, (x > 0) - (x < 0));
}

void Random(TExpToken& node, const TEvalScope& scope) {
  TExpToken* range = Evaluated(node, 0, scope);
  double value;
  if (!range || range->IsNull) {
    // The top 53 bits, as many as a double holds exactly, are scaled by 2^-53. The result runs
    // from 0 up to 1 - 2^-53 and does not reach 1.
    value = static_cast<double>(NextRandom() >> 11) * 0x1.0p-53;
  } else {
    const std::int32_t n = IntegerValue(range);
    // A positive range N gives a whole number from 0 to N - 1, so 6 gives 0 to 5. A range of 0 or
    // below gives 0 and also keeps the remainder from dividing by zero. Either way the result is
    // stored as a float.
    value = n > 0 ? static_cast<double>(NextRandom() % static_cast<std::uint64_t>(n)) : 0.0;
  }
  Store<double>(node, value);
}

// YEARSFROMMSECS .. MSECSFROMMSECS: the number cut to whole milliseconds.
void MsecsPart(TExpToken& node, const TEvalScope& scope) {
  long double x;
  if (!NumberArgument(node, 0, scope, x))
    return;
  const long double whole = std::trunc(x);
  constexpr long double kLimit = 9223372036854775808.0L;
  // The range is checked before the cast, which is undefined for a value that does not fit. Unlike
  // CEILING and FLOOR, these functions answer NULL here instead of raising.
  if (!(whole >= -kLimit && whole < kLimit)) {
    SetNullResult(node);
    return;
  }
  const auto ms = static_cast<std::int64_t>(whole);
  std::int64_t part = 0;
  switch (node.Operator) {
    case opYearsFromMSecs:
      part = YearsFromMsecs(ms);
      break;
    case opDaysFromMSecs:
      part = DaysFromMsecs(ms);
      break;
    case opHoursFromMSecs:
      part = HoursFromMsecs(ms);
      break;
    case opMinsFromMSecs:
      part = MinsFromMsecs(ms);
      break;
    case opSecsFromMSecs:
      part = SecsFromMsecs(ms);
      break;
    default:
      part = MsecsFromMsecs(ms);
      break;
  }
  Store<std::int32_t>(node, static_cast<std::int32_t>(part));
}

// ---- conditions ----

void If(TExpToken& node, const TEvalScope& scope) {
  TExpToken* condition = Evaluated(node, 0, scope);
  if (!condition)
    return;
  // Just the chosen branch is evaluated, so an error waiting in the other one is not raised: a
  // division guarded by the condition depends on this.
  TExpToken* chosen = Evaluated(node, TruthValue(*condition) ? 1 : 2, scope);
  if (chosen)
    AssignConverted(node, *chosen);
}

void Coalesce(TExpToken& node, const TEvalScope& scope) {
  for (std::int32_t i = 0; i < node.ArgumentCount(); ++i) {
    TExpToken* value = Evaluated(node, i, scope);
    // The first value that is not NULL ends the search, and the arguments behind it are not
    // evaluated.
    if (value && !value->IsNull) {
      AssignConverted(node, *value);
      return;
    }
  }
  // A blob is cut to size 1 before it is set to NULL, as AssignConverted does for a NULL argument.
  if (node.DataType == dtBlob)
    node.SetDataSize(1);
  SetNullResult(node);
}

void IfNull(TExpToken& node, const TEvalScope& scope) {
  TExpToken* value = Evaluated(node, 0, scope);
  if (!value)
    return;
  // This form has three arguments: the second is the answer when the first is NULL, the third when
  // it is not. The tested value itself is not the result, and the branch not taken is not
  // evaluated.
  TExpToken* chosen = Evaluated(node, value->IsNull ? 1 : 2, scope);
  if (chosen)
    AssignConverted(node, *chosen);
}

void NullIf(TExpToken& node, const TEvalScope& scope) {
  TExpToken* a = Evaluated(node, 0, scope);
  TExpToken* b = Evaluated(node, 1, scope);
  if (!a || !b)
    return;
  // A comparison with any outcome other than True counts as unequal, and the first value is then
  // the result.
  const bool equal = CompareByRules(opEqual, *a, *b, scope.Locale) == TCompareOutcome::True;
  // If the node has a third argument, it serves as storage for the outcome of the comparison and
  // is written, not evaluated.
  if (TExpToken* slot = node.GetArgument(2)) {
    EnsureCapacity(*slot, kBooleanValueSize);
    slot->IsNull = false;
    StoreBoolean(*slot, equal);
  }
  if (equal)
    SetNullResult(node);
  else
    node.AssignValue(*a);
}

void Case(TExpToken& node, const TEvalScope& scope) {
  TExpToken* conditions = node.GetArgument(0);
  TExpToken* results = node.GetArgument(1);
  if (!conditions || !results)
    return;
  // The start value is the index of the ELSE result, one past those that pair with conditions.
  // With two conditions the results 0 and 1 belong to them and 2 is the ELSE; if no result stands
  // there, the node becomes NULL.
  std::int32_t chosen = conditions->ArgumentCount();
  for (std::int32_t i = 0; i < conditions->ArgumentCount(); ++i) {
    // Conditions are evaluated one by one up to the first true one. Evaluating the list node
    // itself would run them all, including those meant to be shielded by an earlier condition.
    TExpToken* condition = Evaluated(*conditions, i, scope);
    if (condition && TruthValue(*condition)) {
      chosen = i;
      break;
    }
  }
  TExpToken* result = Evaluated(*results, chosen, scope);
  if (result)
    AssignConverted(node, *result);
  else
    SetNullResult(node);
}

// ---- cursor calls ----

void TextIndexFunction(TExpToken& node, const TEvalScope& scope, bool occurs) {
  TExpToken* search = Evaluated(node, 0, scope);
  TExpToken* column = Evaluated(node, 1, scope);
  std::int32_t count = 0;
  bool found = false;
  // Both functions ask the services about a column of an open source. Without one they keep the
  // defaults, which are 0 occurrences or false, and not NULL.
  if (search && column && column->Source) {
    TExpressionServices& services = ExpressionServices();
    const std::string_view searchText = search->StringValue();
    if (occurs) {
      count = services.TextOccurs(column->Source, column->FieldNumber, column->ColumnName, column->StringValue(),
                                  searchText);
    } else {
      // The column text is taken over its whole size, as records store it.
      const std::int32_t length = std::clamp(column->DataSize() - 1, 0, column->Capacity());
      const std::string_view text(reinterpret_cast<const char*>(column->Value()), static_cast<std::size_t>(length));
      found = services.TextSearch(column->Source, column->FieldNumber, column->ColumnName, text, searchText);
    }
  }
  if (!occurs) {
    StoreBoolean(node, found);
  } else if (node.DataType == dtInteger) {
    Store<std::int32_t>(node, count);
  } else {
    // The smaller result type holds at most 65535. A count of 70000 is stored as 65535, where a
    // bare cast would wrap it to 4464.
    Store<std::uint16_t>(node, static_cast<std::uint16_t>(std::clamp(count, 0, 65535)));
  }
}

// ---- the current date and time ----

TTimeStamp CurrentTimeStamp() {
  // The expression services are asked for the time first, and the clock of the default format
  // settings is used if they decline. Each call asks anew, so two nodes evaluated one after the
  // other may see different times.
  double now = 0;
  if (!ExpressionServices().CurrentDateTime(now))
    now = DefaultFormatSettings().CurrentDateTime();
  return DateTimeToTimeStamp(now);
}

// ---- aggregates ----

void Aggregate(TExpToken& node, const TEvalScope& scope) {
  // No summing or counting takes place here: the node receives the argument's current value,
  // unconverted, whichever aggregate it stands for.
  if (TExpToken* value = Evaluated(node, 0, scope))
    node.AssignValue(*value);
}

}  // namespace

void EvaluateExtract(TExpToken& argument, TExpToken& node) {
  // The argument is first split into a day number and the milliseconds within the day, as far as
  // its type has them; then the node's operator picks the part. A NULL, a type without date or
  // time, or a day that cannot be decoded gives NULL.
  node.IsNull = false;
  if (argument.IsNull) {
    SetNullResult(node);
    return;
  }
  bool hasDate = false, hasTime = false;
  std::int32_t day = 0;
  std::int64_t msec = 0;
  switch (argument.DataType) {
    case dtDate:
      hasDate = true;
      day = Load<std::int32_t>(argument);
      break;
    case dtTime:
      hasTime = true;
      // A time moved past midnight by arithmetic reads as the clock shows it.
      msec = Load<std::int32_t>(argument) % kMSecsPerDay;
      // The remainder keeps the sign of the time, so one full day is added to a negative one:
      // -1000 becomes 86399000, which is 23:59:59.
      if (msec < 0)
        msec += kMSecsPerDay;
      break;
    case dtTimestamp: {
      // A timestamp counts milliseconds from day 0. It is rounded before it is split, so a tiny
      // error in the double cannot push a time at midnight back into the day before.
      const long double stamp = std::round(static_cast<long double>(Load<double>(argument)));
      const long double days = std::floor(stamp / kMSecsPerDay);
      // Written as a negated range, the test also turns away a value that is not a number, before
      // the cast to 32 bits.
      if (!(days >= 0 && days <= kMaxDayNumber)) {
        SetNullResult(node);
        return;
      }
      hasDate = hasTime = true;
      day = static_cast<std::int32_t>(days);
      msec = static_cast<std::int64_t>(stamp - days * kMSecsPerDay);
      break;
    }
    default:
      SetNullResult(node);
      return;
  }
  const std::uint8_t op = node.Operator;
  const bool datePart = op == opExtractYear || op == opExtractMonth || op == opExtractDay || op == opExtractWeek ||
                        op == opExtractDayOfWeek || op == opExtractDayOfYear;
  // Asking for a part the type does not have, such as the year of a time or the hour of a date,
  // falls through both branches and gives 0, not NULL.
  std::int32_t result = 0;
  if (datePart && hasDate) {
    int year = 0, month = 0, dayOfMonth = 0;
    if (!TryDecodeDayNumber(day, year, month, dayOfMonth)) {
      SetNullResult(node);
      return;
    }
    // The calendar helpers below count days from another origin than the day number that
    // TryDecodeDayNumber takes; kDateDelta is the distance between the two.
    const double working = static_cast<double>(day - kDateDelta);
    switch (op) {
      case opExtractYear:
        result = year;
        break;
      case opExtractMonth:
        result = month;
        break;
      case opExtractDay:
        result = dayOfMonth;
        break;
      case opExtractWeek:
        result = ISOWeekNumber(working);
        break;
      case opExtractDayOfWeek:
        result = ISODayOfWeek(working);
        break;
      default:
        result = static_cast<std::int32_t>(DayOfYear(working));
        break;
    }
  } else if (!datePart && hasTime) {
    switch (op) {
      case opExtractHour:
        result = static_cast<std::int32_t>(msec / 3600000);
        break;
      case opExtractMinute:
        // Larger units are removed by the remainder. For 45296789 milliseconds, 754 whole minutes
        // have passed and 754 % 60 = 34; the time is 12:34:56.789.
        result = static_cast<std::int32_t>(msec / 60000 % 60);
        break;
      case opExtractSecond:
        result = static_cast<std::int32_t>(msec / 1000 % 60);
        break;
      default:
        result = static_cast<std::int32_t>(msec % 1000);
        break;
    }
  }
  Store<std::int32_t>(node, result);
}

void EvaluateCast(TExpToken& node, TExpToken& argument) { AssignConverted(node, argument); }

void EvaluateCustomFunction(TExpToken& node, const void* record, void* context, TColumnCallback columnCallback,
                            std::uint32_t localeId) {
  // Finds the definition, evaluates the arguments, describes each one, packs their values into one
  // buffer and passes it all to the services. The order matters: descriptions rest on evaluated
  // arguments, and the buffer is sized from the descriptions. Each failure on the way gives NULL.
  node.IsNull = false;
  try {
    TExpressionServices& services = ExpressionServices();
    // The definition found is kept in the node, so later evaluations skip the search. A failed
    // search leaves the field empty and is tried again next time.
    if (!node.FunctionDef)
      node.FunctionDef = services.FindFunction(node.Text);
    const TCustomFunctionDef* def = node.FunctionDef;
    if (!def) {
      SetNullResult(node);
      return;
    }
    // The smaller of the declared count and the descriptions at hand, so that a definition whose
    // two numbers differ does not lead past the end of its list.
    const std::int32_t count = std::min<std::int32_t>(def->ParamCount, static_cast<std::int32_t>(def->Params.size()));
    // Too few arguments give NULL. Surplus ones are neither evaluated nor passed on.
    if (node.ArgumentCount() < count) {
      SetNullResult(node);
      return;
    }
    const TEvalScope scope{record, context, columnCallback, localeId};
    for (std::int32_t i = 0; i < count; ++i) {
      TExpToken* argument = node.GetArgument(i);
      if (!argument) {
        SetNullResult(node);
        return;
      }
      EvaluateNode(*argument, scope);
    }

    std::vector<TCustomFunctionParamDef> params(static_cast<std::size_t>(count));
    // Each parameter takes one presence byte followed by its value. Values of 4 and 11 bytes get
    // offsets 0 and 5, and the buffer is 17 bytes long.
    std::int64_t offset = 0;
    std::string tableName;
    const bool sourceName = node.Source != nullptr;
    if (sourceName)
      tableName = services.SourceTableName(node.Source);
    for (std::int32_t i = 0; i < count; ++i) {
      const TExpToken& argument = *node.GetArgument(i);
      TCustomFunctionParamDef& param = params[static_cast<std::size_t>(i)];
      const std::int32_t size = std::max(argument.GetParamSize(), 0);
      param.FieldNo = static_cast<std::int16_t>(i + 1);
      const std::string number = std::to_string(i + 1);
      // The position at the end tells apart two parameters taken from the same column: the third
      // argument, column Total of table Orders, is named Orders_Total_3. If the node has a source,
      // its table name replaces the argument's own.
      if (argument.Kind == ekColumn)
        param.Name = (sourceName ? tableName : argument.TableName) + "_" + argument.ColumnName + "_" + number;
      else
        param.Name = "Param_" + number;
      if (param.Name.size() > kMaxParamNameLength)
        param.Name.resize(kMaxParamNameLength);
      param.DataType = argument.GetParamDataType();
      param.SubType = argument.GetParamSubtype();
      param.Scale = argument.Scale;
      // Size and offset are stored in 16 bits, so both are checked in wider arithmetic before the
      // casts below can drop anything.
      if (size > 0xFFFF || offset + size + 1 > 0xFFFF) {
        SetNullResult(node);  // the engine's records cannot describe such a parameter list
        return;
      }
      param.ValueSize = static_cast<std::uint16_t>(size);
      param.Offset = static_cast<std::uint16_t>(offset);
      offset += size + 1;
    }

    // The buffer starts as zeros, so bytes that GetParamValue does not write are zero when the
    // function reads them.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(offset), 0);
    for (std::int32_t i = 0; i < count; ++i) {
      const TExpToken& argument = *node.GetArgument(i);
      const TCustomFunctionParamDef& param = params[static_cast<std::size_t>(i)];
      std::uint8_t* value = buffer.data() + param.Offset + 1;
      if (param.ValueSize > 0)
        argument.GetParamValue(value);
      bool present = !argument.IsNull;
      if (present && param.DataType == dtString && param.SubType != stFixedChar) {
        // Trailing blanks are no value: a blank text passes as NULL.
        const void* zero = std::memchr(value, 0, param.ValueSize);
        std::size_t length =
            zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - value) : param.ValueSize;
        // The blanks are overwritten in the buffer as well, so the function receives "ab" for "ab
        // ". Fixed-length character values skip this step and keep their padding.
        while (length > 0 && value[length - 1] == ' ')
          value[--length] = 0;
        present = length > 0;
      }
      buffer[param.Offset] = present ? 1 : 0;
    }

    std::string name(node.Text);
    // The function is called by its upper-case name, folded in a copy, so the node's own text
    // stays as written.
    for (char& c : name)
      c = Win1252ToUpper(c);
    std::vector<std::uint8_t> result;
    // A refused call, an empty result and one beyond the text limit are treated alike and give
    // NULL.
    if (!services.CallCustomFunction(name, node.DataType, buffer.data(), params.data(),
                                     static_cast<std::uint16_t>(count), result) ||
        result.empty() || static_cast<std::int64_t>(result.size()) > kMaxExpressionTextSize) {
      SetNullResult(node);
      return;
    }
    const auto length = static_cast<std::int32_t>(result.size());
    // The node takes the exact size of the returned bytes. They are copied as they come, with no
    // conversion to the node's type, so the function must deliver them in that type's form.
    node.SetDataSize(length);
    EnsureCapacity(node, length);
    std::memcpy(node.Value(), result.data(), result.size());
  } catch (...) {
    // The hook is the application's code: whatever goes wrong makes the value NULL.
    SetNullResult(node);
  }
}

void SeedRandom(std::uint64_t seed) {
  // The same seed gives the same sequence of draws. There is one generator for the whole program,
  // so RAND calls on other threads take values out of that sequence too.
  TRandomSource& source = RandomSource();
  std::lock_guard<std::mutex> guard(source.Lock);
  source.Generator.seed(seed);
}

namespace evaldetail {

// Sends the node to the handler for its operator. Arguments are not evaluated here beforehand,
// because the conditional forms must choose which ones run. An operator without a case leaves the
// node as it was.
void EvaluateFunction(TExpToken& node, const TEvalScope& scope) {
  const std::uint8_t op = node.Operator;
  switch (op) {
    case opSum:
    case opRunSum:
    case opCount:
    case opMin:
    case opMax:
    case opAvg:
    case opStdDev:
      Aggregate(node, scope);
      return;
    case opUpper:
    case opLower:
      CaseFunction(node, scope, op == opUpper);
      return;
    case opSubstring:
      Substring(node, scope);
      return;
    case opReplace:
      Replace(node, scope);
      return;
    case opPosition:
    case opOccurs:
      SearchFunction(node, scope, op == opOccurs);
      return;
    case opTrimLeading:
    case opTrimTrailing:
    case opTrimBoth:
      Trim(node, scope);
      return;
    case opLength: {
      TExpToken* text = Evaluated(node, 0, scope);
      // A NULL or absent text has length 0, not NULL. The length is counted in bytes of the text.
      Store<std::int32_t>(node, text && !text->IsNull ? static_cast<std::int32_t>(text->StringValue().size()) : 0);
      return;
    }
    case opLeft:
    case opRight:
      LeftRight(node, scope, op == opLeft);
      return;
    case opRepeat:
      Repeat(node, scope);
      return;
    case opConcat:
      Concat(node, scope);
      return;
    case opCast:
      if (TExpToken* value = Evaluated(node, 0, scope))
        EvaluateCast(node, *value);
      return;
    case opExtractYear:
    case opExtractMonth:
    case opExtractWeek:
    case opExtractDay:
    case opExtractDayOfWeek:
    case opExtractDayOfYear:
    case opExtractHour:
    case opExtractMinute:
    case opExtractSecond:
    case opExtractMSecond:
      if (TExpToken* value = Evaluated(node, 0, scope))
        EvaluateExtract(*value, node);
      return;
    case opYearsFromMSecs:
    case opDaysFromMSecs:
    case opHoursFromMSecs:
    case opMinsFromMSecs:
    case opSecsFromMSecs:
    case opMSecsFromMSecs:
      MsecsPart(node, scope);
      return;
    case opIf:
      If(node, scope);
      return;
    case opCoalesce:
      Coalesce(node, scope);
      return;
    case opIfNull:
      IfNull(node, scope);
      return;
    case opAbs:
      Absolute(node, scope);
      return;
    case opRound:
    case opTruncate:
      RoundTruncate(node, scope, op == opRound);
      return;
    case opMod: {
      TExpToken* a = Evaluated(node, 0, scope);
      TExpToken* b = Evaluated(node, 1, scope);
      // The shared binary operator does the work, so this function follows its rules for types and
      // for a zero divisor.
      if (a && b)
        EvaluateBinaryOperator(opMod, *a, *b, node, scope.Locale);
      return;
    }
    case opACos:
      // Arguments outside -1 to 1 have no arc cosine or arc sine; under the Null rule they give
      // NULL instead of stopping the evaluation.
      UnaryMath(node, scope, ArcCos, TFloatErrors::Null);
      return;
    case opASin:
      UnaryMath(node, scope, ArcSin, TFloatErrors::Null);
      return;
    case opATan:
      UnaryMath(node, scope, ArcTan, TFloatErrors::Raise);
      return;
    case opATan2:
      BinaryMath(node, scope, false);
      return;
    case opCeiling:
    case opFloor:
      CeilingFloor(node, scope, op == opCeiling);
      return;
    case opCos:
      UnaryMath(node, scope, Cosine, TFloatErrors::Raise);
      return;
    case opCot:
      UnaryMath(node, scope, Cotangent, TFloatErrors::Null);
      return;
    case opDegrees:
      UnaryMath(node, scope, Degrees, TFloatErrors::Raise);
      return;
    case opExp:
      UnaryMath(node, scope, Exponent, TFloatErrors::Null);
      return;
    case opLog:
      UnaryMath(node, scope, NaturalLog, TFloatErrors::Null);
      return;
    case opLog10:
      UnaryMath(node, scope, DecimalLog, TFloatErrors::Null);
      return;
    case opPi:
      Store<double>(node, 3.141592653589793);
      return;
    case opPower:
      BinaryMath(node, scope, true);
      return;
    case opRadians:
      UnaryMath(node, scope, Radians, TFloatErrors::Raise);
      return;
    case opRand:
      Random(node, scope);
      return;
    case opSign:
      Sign(node, scope);
      return;
    case opSin:
      UnaryMath(node, scope, Sine, TFloatErrors::Raise);
      return;
    case opSqrt:
      UnaryMath(node, scope, SquareRoot, TFloatErrors::Raise);
      return;
    case opTan:
      UnaryMath(node, scope, Tangent, TFloatErrors::Raise);
      return;
    case opTextSearch:
    case opTextOccurs:
      TextIndexFunction(node, scope, op == opTextOccurs);
      return;
    case opLastAutoInc:
    case opIdentCurrent:
      // Both functions are answered by the same service call, for the source the node is bound to.
      Store<std::int32_t>(node, ExpressionServices().LastAutoInc(node.Source));
      return;
    case opCustomFunction:
      EvaluateCustomFunction(node, scope.Record, scope.Context, scope.Callback, scope.Locale);
      return;
    case opCurrentDate:
      Store<std::int32_t>(node, CurrentTimeStamp().Date);
      return;
    case opCurrentTime:
      Store<std::int32_t>(node, CurrentTimeStamp().Time);
      return;
    case opCurrentTimestamp: {
      const TTimeStamp now = CurrentTimeStamp();
      // Day and time join into one count of milliseconds, the form EvaluateExtract takes apart
      // again. The cast comes first because the product is far beyond 32 bits.
      Store<double>(node, static_cast<double>(now.Date) * kMSecsPerDay + now.Time);
      return;
    }
    case opCurrentGuid:
      StoreText(node, CreateGuidText());
      return;
    case opNullIf:
      NullIf(node, scope);
      return;
    case opCase:
      Case(node, scope);
      return;
    case opCaseConditions:
    case opCaseResults:
      // Reached when one of the two list nodes of a CASE is evaluated by itself; it then runs
      // every entry. The Case handler avoids this by going through the entries on its own.
      for (std::int32_t i = 0; i < node.ArgumentCount(); ++i)
        Evaluated(node, i, scope);
      return;
    default:
      return;
  }
}

}  // namespace evaldetail

}  // namespace kestro
