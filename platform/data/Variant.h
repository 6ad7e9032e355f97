// Variant: the dynamically typed value that fields, parameters, Locate and
// Lookup pass around (empty, null, the integer and float kinds, currency,
// date, string, boolean, arrays); Currency, the fixed-point money type of four
// decimals. Values are plain copyable objects; not safe for concurrent writes.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/library/system/Win1252Case.h"
#include "platform/data/DatabaseError.h"

namespace plat {

// A date and time: days since 30 December 1899, the time of day as the fraction.
using TDateTime = double;

// Value rounded to a whole number, halves to even, whatever the rounding
// mode. Value must be finite and in [-2^63, 2^63). The library's rounding
// saves and restores the floating-point state on every call, which a long
// report pays for each amount it reads.
inline int64_t RoundHalfEven(long double value) {
  const auto whole = static_cast<int64_t>(value);
  // Exact: Value and its whole part share Value's lowest binary place.
  const long double rest = value - static_cast<long double>(whole);
  if (rest > 0.5L || (rest == 0.5L && (whole & 1) != 0))
    return whole + 1;
  if (rest < -0.5L || (rest == -0.5L && (whole & 1) != 0))
    return whole - 1;
  return whole;
}

// A fixed-point amount with four decimals, held as a 64-bit integer scaled by
// 10,000. Arithmetic wraps like the integer it is; conversions check range.
class Currency {
public:
  constexpr Currency() = default;
  static constexpr Currency FromScaled(int64_t scaled) {
    Currency c;
    c.scaled_ = scaled;
    return c;
  }
  // Rounds to four decimals, halves to even. Fails with EConvertError when the
  // value is not finite or outside the currency range.
  static Currency FromDouble(long double value);
  static constexpr Currency FromInteger(int64_t value) { return FromScaled(value * 10000); }

  constexpr int64_t Scaled() const { return scaled_; }
  double ToDouble() const { return static_cast<double>(scaled_) / 10000.0; }
  long double ToLongDouble() const { return static_cast<long double>(scaled_) / 10000.0L; }

  constexpr auto operator<=>(const Currency&) const = default;
  Currency operator-() const { return FromScaled(static_cast<int64_t>(0ULL - static_cast<uint64_t>(scaled_))); }
  Currency operator+(Currency o) const {
    return FromScaled(static_cast<int64_t>(static_cast<uint64_t>(scaled_) + static_cast<uint64_t>(o.scaled_)));
  }
  Currency operator-(Currency o) const {
    return FromScaled(static_cast<int64_t>(static_cast<uint64_t>(scaled_) - static_cast<uint64_t>(o.scaled_)));
  }
  Currency& operator+=(Currency o) { return *this = *this + o; }
  Currency& operator-=(Currency o) { return *this = *this - o; }
  // Products and quotients are computed in long double and rounded back.
  Currency operator*(long double factor) const { return FromDouble(ToLongDouble() * factor); }
  Currency operator/(long double divisor) const { return FromDouble(ToLongDouble() / divisor); }

private:
  int64_t scaled_ = 0;
};

// Type tags; the numbers are the ones the platform's variants carry.
enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varBoolean = 0x000B,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varArray = 0x2000,
};

// A variant that cannot be converted to the requested type.
class EVariantError : public Exception {
public:
  explicit EVariantError(std::string message) : Exception(std::move(message)) {}
};

class Variant {
public:
  Variant() = default;  // empty (unassigned)
  Variant(int value) : type_(varInteger), i_(value) {}
  Variant(long value) : type_(varInt64), i_(value) {}
  Variant(long long value) : type_(varInt64), i_(value) {}
  Variant(unsigned value) : type_(varLongWord), i_(value) {}
  Variant(double value) : type_(varDouble), d_(value) {}
  Variant(float value) : type_(varSingle), d_(value) {}
  Variant(bool value) : type_(varBoolean), i_(value ? 1 : 0) {}
  Variant(Currency value) : type_(varCurrency), i_(value.Scaled()) {}
  Variant(std::string value) : type_(varString), s_(std::move(value)) {}
  Variant(const char* value) : type_(varString), s_(value ? value : "") {}

  static Variant Null() {
    Variant v;
    v.type_ = varNull;
    return v;
  }
  static Variant Date(TDateTime value) {
    Variant v;
    v.type_ = varDate;
    v.d_ = value;
    return v;
  }
  static Variant SmallInt(int16_t value) { return Tagged(varSmallint, value); }
  static Variant ShortInt(int8_t value) { return Tagged(varShortInt, value); }
  static Variant Byte(uint8_t value) { return Tagged(varByte, value); }
  static Variant Word(uint16_t value) { return Tagged(varWord, value); }
  static Variant LongWord(uint32_t value) { return Tagged(varLongWord, value); }
  static Variant Int64(int64_t value) { return Tagged(varInt64, value); }
  // An array of the given elements (the platform's variant array of variants).
  static Variant Array(std::vector<Variant> elements);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsNullOrEmpty() const { return type_ == varNull || type_ == varEmpty; }
  bool IsArray() const { return type_ == varArray; }
  bool IsString() const { return type_ == varString || type_ == varOleStr; }
  bool IsOrdinal() const;  // an integer kind or boolean
  bool IsFloat() const { return type_ == varSingle || type_ == varDouble || type_ == varCurrency; }
  bool IsNumeric() const { return IsOrdinal() || IsFloat(); }

  // Array access; element counts are 0 for non-arrays. Index out of range
  // raises EVariantError.
  size_t ArrayCount() const { return type_ == varArray && a_ ? a_->size() : 0; }
  const Variant& operator[](size_t index) const;
  Variant& operator[](size_t index);

  // Conversions. Empty reads as 0, "" or false; Null and values that do not
  // convert raise EVariantError ("Could not convert variant of type (Null)
  // into type (Integer)"). Strings are read with "." as the decimal point.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  bool AsBoolean() const;
  std::string AsString() const;

  // The platform's name of a type tag ("Integer", "String", "Null", ...).
  static std::string TypeName(TVarType type);

  // Compares two values: numbers numerically, strings bytewise (or folding
  // ASCII and Windows-1252 letters when caseInsensitive), booleans as 0/1,
  // null and empty below everything else and equal to each other. A string
  // against a number compares numerically when the string reads as a number,
  // else as text. Arrays compare element by element.
  static int Compare(const Variant& a, const Variant& b, bool caseInsensitive = false);
  bool operator==(const Variant& other) const { return Compare(*this, other) == 0; }

private:
  static Variant Tagged(TVarType type, int64_t value) {
    Variant v;
    v.type_ = type;
    v.i_ = value;
    return v;
  }
  [[noreturn]] void CastError(TVarType target) const;
  int64_t ToInt64(TVarType target) const;

  TVarType type_ = varEmpty;
  int64_t i_ = 0;  // ordinals, booleans, currency (scaled)
  double d_ = 0;   // float kinds and dates
  std::string s_;
  std::shared_ptr<std::vector<Variant>> a_;
};

// Shorthand for a variant array: VarArrayOf({1, "abc"}).
inline Variant VarArrayOf(std::vector<Variant> elements) { return Variant::Array(std::move(elements)); }

// Upper-cases one Windows-1252 character by the simple one-to-one mapping
// (the engine's table).
inline char UpperChar1252(char c) { return kestro::Win1252ToUpper(c); }
// Compares two Windows-1252 strings, folding case when asked: <0, 0, >0.
int CompareText1252(const std::string& a, const std::string& b, bool caseInsensitive);

}  // namespace plat
