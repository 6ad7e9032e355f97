// Variant conversions and comparison, Currency rounding, and the
// Windows-1252 case folding the comparisons use.
#include "platform/data/Variant.h"

#include <cmath>

#include "platform/data/FormatSettings.h"

namespace plat {

namespace {

const TFormatSettings& InvariantSettings() {
  // Variants read and write numbers with "." and dates in the user's short
  // form, whatever a dataset's own settings say.
  return UserFormatSettings();
}

}  // namespace

// Bytes are compared as unsigned, so accented letters (0x80 and up) sort after ASCII instead of
// turning negative where char is signed. When one string is a prefix of the other, the shorter
// sorts first.
int CompareText1252(const std::string& a, const std::string& b, bool caseInsensitive) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(caseInsensitive ? UpperChar1252(a[i]) : a[i]);
    unsigned char y = static_cast<unsigned char>(caseInsensitive ? UpperChar1252(b[i]) : b[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (a.size() == b.size())
    return 0;
  return a.size() < b.size() ? -1 : 1;
}

Currency Currency::FromDouble(long double value) {
  long double scaled = value * 10000.0L;
  // The range must be checked before rounding, because RoundHalfEven casts to int64_t, which is
  // undefined outside its range. In range, 0.03125 scales to 312.5 and is stored as 312, that is
  // 0.0312.
  if (!std::isfinite(scaled) || scaled >= 9223372036854775807.0L || scaled < -9223372036854775808.0L)
    throw EConvertError("Floating point value is out of the currency range");
  return FromScaled(RoundHalfEven(scaled));
}

Variant Variant::Array(std::vector<Variant> elements) {
  Variant v;
  v.type_ = varArray;
  v.a_ = std::make_shared<std::vector<Variant>>(std::move(elements));
  return v;
}

// Currency is left out although it also lives in i_: its integer is scaled by 10,000, so callers
// that take i_ as the plain value would be wrong by that factor.
bool Variant::IsOrdinal() const {
  switch (type_) {
    case varSmallint:
    case varInteger:
    case varBoolean:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

const Variant& Variant::operator[](size_t index) const {
  if (index >= ArrayCount())
    throw EVariantError("Variant or safe array index out of bounds");
  return (*a_)[index];
}

Variant& Variant::operator[](size_t index) {
  if (index >= ArrayCount())
    throw EVariantError("Variant or safe array index out of bounds");
  // Copies of a variant share one element vector, so it is cloned before write access is handed
  // out; otherwise the change would show in the other copies. Nested arrays stay shared by the
  // clone and are split in the same way when they are indexed in turn.
  if (a_.use_count() > 1)
    a_ = std::make_shared<std::vector<Variant>>(*a_);
  return (*a_)[index];
}

std::string Variant::TypeName(TVarType type) {
  switch (type) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varSmallint:
      return "SmallInt";
    case varInteger:
      return "Integer";
    case varSingle:
      return "Single";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varOleStr:
      return "OleStr";
    case varBoolean:
      return "Boolean";
    case varShortInt:
      return "ShortInt";
    case varByte:
      return "Byte";
    case varWord:
      return "Word";
    case varLongWord:
      return "LongWord";
    case varInt64:
      return "Int64";
    case varString:
      return "String";
    case varArray:
      return "Array";
  }
  return "Unknown";
}

void Variant::CastError(TVarType target) const {
  throw EVariantError("Could not convert variant of type (" + TypeName(type_) + ") into type (" + TypeName(target) +
                      ")");
}

int64_t Variant::AsInt64() const { return ToInt64(varInt64); }

// Target serves the error text alone, so that AsInteger reports "Integer" and AsInt64 "Int64".
// Fractions round half to even: currency 2.5 gives 2 and 3.5 gives 4.
int64_t Variant::ToInt64(TVarType target) const {
  if (IsOrdinal())
    return i_;
  switch (type_) {
    case varEmpty:
      return 0;
    case varCurrency:
      return RoundHalfEven(static_cast<long double>(i_) / 10000.0L);
    case varSingle:
    case varDouble:
    case varDate: {
      // Doubles from 2^53 on are whole, so the range reads the same before rounding.
      const auto value = static_cast<long double>(d_);
      if (!std::isfinite(value) || value >= 9223372036854775807.0L || value < -9223372036854775808.0L)
        CastError(target);
      return RoundHalfEven(value);
    }
    case varString:
    case varOleStr: {
      int64_t v;
      // Whole-number text is tried as an integer first because a double loses digits above 2^53:
      // 9007199254740993 would come back as 9007199254740992. Text such as "2.5" falls through to
      // the float reading and its rounding.
      if (TryStrToInt64(s_, v))
        return v;
      double d;
      if (TryStrToFloat(s_, d, InvariantSettings()))
        return Variant(d).ToInt64(target);
      CastError(target);
    }
    default:
      CastError(target);
  }
}

int32_t Variant::AsInteger() const {
  int64_t v = ToInt64(varInteger);
  if (v < INT32_MIN || v > INT32_MAX)
    CastError(varInteger);
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  if (IsOrdinal())
    return static_cast<double>(i_);
  switch (type_) {
    case varEmpty:
      return 0;
    case varCurrency:
      return static_cast<double>(i_) / 10000.0;
    case varSingle:
    case varDouble:
    case varDate:
      return d_;
    case varString:
    case varOleStr: {
      double d;
      if (TryStrToFloat(s_, d, InvariantSettings()))
        return d;
      CastError(varDouble);
    }
    default:
      CastError(varDouble);
  }
}

Currency Variant::AsCurrency() const {
  if (type_ == varCurrency)
    return Currency::FromScaled(i_);
  if (IsOrdinal()) {
    // FromInteger multiplies by 10,000, so anything beyond 922337203685477 in either direction
    // would overflow and is refused first.
    if (i_ > INT64_MAX / 10000 || i_ < INT64_MIN / 10000)
      CastError(varCurrency);
    return Currency::FromInteger(i_);
  }
  if (type_ == varString || type_ == varOleStr) {
    Currency c;
    if (TryStrToCurr(s_, c, InvariantSettings()))
      return c;
    CastError(varCurrency);
  }
  if (type_ == varEmpty)
    return Currency();
  // Singles, doubles and dates are what remains after this check. Without it, Null or an array
  // would read the unused d_ and pass as an amount of 0.
  if (type_ == varNull || type_ == varArray)
    CastError(varCurrency);
  // Turns the range error of FromDouble into EVariantError, so callers have one exception type to
  // handle for a failed conversion.
  try {
    return Currency::FromDouble(d_);
  } catch (const EConvertError&) {
    CastError(varCurrency);
  }
}

TDateTime Variant::AsDateTime() const {
  if (type_ == varString || type_ == varOleStr) {
    TDateTime v;
    if (TryStrToDateTime(s_, v, InvariantSettings()))
      return v;
    CastError(varDate);
  }
  // Checked here so that the error names Date; AsDouble would name Double. Other numbers count as
  // days, so 1.5 is noon on 31 December 1899.
  if (type_ == varNull || type_ == varArray)
    CastError(varDate);
  return AsDouble();
}

// Numbers are tested without rounding, so 0.4 is true although AsInteger makes it 0. Text may be
// True or False in any case, or a number; "yes" raises.
bool Variant::AsBoolean() const {
  if (IsOrdinal())
    return i_ != 0;
  switch (type_) {
    case varEmpty:
      return false;
    case varCurrency:
      return i_ != 0;
    case varSingle:
    case varDouble:
    case varDate:
      return d_ != 0;
    case varString:
    case varOleStr: {
      if (CompareText1252(s_, "True", true) == 0)
        return true;
      if (CompareText1252(s_, "False", true) == 0)
        return false;
      double d;
      if (TryStrToFloat(s_, d, InvariantSettings()))
        return d != 0;
      CastError(varBoolean);
    }
    default:
      CastError(varBoolean);
  }
}

// Null gives an empty text here, while the numeric, date and boolean conversions raise on it.
// Callers that must tell Null from "" have to test IsNull first.
std::string Variant::AsString() const {
  switch (type_) {
    case varEmpty:
    case varNull:
      return std::string();
    case varBoolean:
      return i_ ? "True" : "False";
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
      return std::to_string(i_);
    case varCurrency:
      return CurrToStr(Currency::FromScaled(i_), InvariantSettings());
    case varSingle:
      // A single is held widened to double; seven significant digits keep the noise of that
      // widening out of the text, so 0.1f does not show as 0.100000001490116.
      return FloatToStrF(d_, ffGeneral, 7, 0, InvariantSettings());
    case varDouble:
      return FloatToStr(d_, InvariantSettings());
    case varDate:
      return DateTimeToStr(d_, InvariantSettings());
    case varString:
    case varOleStr:
      return s_;
    default:
      CastError(varString);
  }
}

int Variant::Compare(const Variant& a, const Variant& b, bool caseInsensitive) {
  bool an = a.IsNullOrEmpty(), bn = b.IsNullOrEmpty();
  if (an || bn)
    return an == bn ? 0 : (an ? -1 : 1);
  // The first differing element decides, then the count: {1, 2} is below {1, 3}, and {1} is below
  // {1, 2}. A plain value has count 0, so it sorts below an array that has elements.
  if (a.IsArray() || b.IsArray()) {
    size_t n = std::min(a.ArrayCount(), b.ArrayCount());
    for (size_t i = 0; i < n; ++i)
      if (int c = Compare(a[i], b[i], caseInsensitive))
        return c;
    if (a.ArrayCount() == b.ArrayCount())
      return 0;
    return a.ArrayCount() < b.ArrayCount() ? -1 : 1;
  }
  if (a.IsString() && b.IsString())
    return CompareText1252(a.s_, b.s_, caseInsensitive);
  if (a.IsString() || b.IsString()) {
    const Variant& str = a.IsString() ? a : b;
    double d;
    // The parsed number is just a test here; AsDouble reads the text again below. So "10" against
    // 9 compares as numbers and is greater, while "abc" against 9 compares the texts "abc" and
    // "9".
    if (!TryStrToFloat(str.s_, d, InvariantSettings())) {
      int c = CompareText1252(a.AsString(), b.AsString(), caseInsensitive);
      return c;
    }
  }
  // Two ordinals, or two currencies, compare as 64-bit integers, which keeps large values exact
  // where a double would merge neighbours.
  if (a.IsOrdinal() && b.IsOrdinal())
    return a.i_ == b.i_ ? 0 : (a.i_ < b.i_ ? -1 : 1);
  if (a.type_ == varCurrency && b.type_ == varCurrency)
    return a.i_ == b.i_ ? 0 : (a.i_ < b.i_ ? -1 : 1);
  // Mixed kinds meet as long double, with currency scaled back first: 2.5 held as 25000 against
  // integer 2 compares 2.5 with 2 and gives 1. Strings that get this far have already read as
  // numbers, so AsDouble does not raise for them.
  long double x = a.type_ == varCurrency ? a.i_ / 10000.0L : (a.IsOrdinal() ? a.i_ : a.AsDouble());
  long double y = b.type_ == varCurrency ? b.i_ / 10000.0L : (b.IsOrdinal() ? b.i_ : b.AsDouble());
  return x == y ? 0 : (x < y ? -1 : 1);
}

}  // namespace plat
