// The field classes: native buffer reading and writing, conversions,
// range checks and display/edit text of each type.
#include "platform/data/StandardFields.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/library/system/ByteCoding.h"
#include "platform/data/Bcd.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DataSet.h"
#include "platform/data/DateTime.h"
#include "platform/data/Variant.h"

namespace plat {

namespace {

// Float to integer with a range check first, halves to even.
// Values from 2^62 on are whole, so the range reads the same before rounding.
bool RoundToInt64(long double value, int64_t& out) {
  // NaN and the infinities fail isfinite. The upper test uses >= because the literal rounds up to
  // 2^63 where long double is no wider than double, and 2^63 does not fit an int64_t. The lower
  // limit, -2^63, does fit and is accepted.
  if (!std::isfinite(value) || value >= 9223372036854775807.0L || value < -9223372036854775808.0L)
    return false;
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  out = RoundHalfEven(value);
  return true;
}

}  // namespace

// ---- TStringField ----

bool TStringField::GetValue(std::string& value) const {
  // Short strings (all the company tables' are) read through the stack.
  char local[256];
  std::vector<char> heap;
  char* buf = local;
  // One byte more than DataSize() is reserved, so the text ends in a zero byte even when the data
  // fills its slot. A DataSize() of 255 still uses the stack; 256 goes to the heap.
  if (DataSize() + 1 > static_cast<int>(sizeof local)) {
    heap.resize(DataSize() + 1);
    buf = heap.data();
  }
  std::memset(buf, 0, DataSize() + 1);
  if (!GetData(buf))
    return false;
  // The text ends at the first zero byte or after Size() characters, whichever comes first, so a
  // value containing a zero byte reads back only up to it.
  value.assign(buf, strnlen(buf, Size()));
  return true;
}

// The result of GetValue is ignored on purpose: a null field leaves s empty, so null and an empty
// string look the same here. GetAsVariant keeps them apart.
std::string TStringField::GetAsString() const {
  std::string s;
  GetValue(s);
  return s;
}

// The other setters of this class convert to text and end here. Text longer than Size() is cut
// without an error, and the rest of the buffer stays zero, which is what GetValue uses to find the
// end. An empty string is written as data; it does not call Clear as the numeric fields do.
void TStringField::SetAsStringImpl(const std::string& value) {
  char local[256];
  std::vector<char> heap;
  char* buf = local;
  if (DataSize() > static_cast<int>(sizeof local)) {
    heap.resize(DataSize());
    buf = heap.data();
  }
  std::memset(buf, 0, DataSize());
  std::memcpy(buf, value.data(), std::min<size_t>(value.size(), Size()));
  SetData(buf);
}

// Null reads as 0 without parsing; otherwise the stored text is converted on each call. The other
// typed getters follow the same pattern with their own zero value.
int32_t TStringField::GetAsInteger() const {
  std::string s;
  return GetValue(s) ? StrToInt(s) : 0;
}
void TStringField::SetAsIntegerImpl(int32_t value) { SetAsStringImpl(std::to_string(value)); }
int64_t TStringField::GetAsLargeInt() const {
  std::string s;
  return GetValue(s) ? StrToInt64(s) : 0;
}
void TStringField::SetAsLargeIntImpl(int64_t value) { SetAsStringImpl(std::to_string(value)); }
double TStringField::GetAsFloat() const {
  std::string s;
  return GetValue(s) ? StrToFloat(s, FormatSettings()) : 0.0;
}
void TStringField::SetAsFloatImpl(double value) { SetAsStringImpl(FloatToStr(value, FormatSettings())); }
// StrToCurr yields an already scaled integer, so it is wrapped with FromScaled; going through a
// floating-point value would cost exactness.
Currency TStringField::GetAsCurrency() const {
  std::string s;
  return GetValue(s) ? Currency::FromScaled(kestro::StrToCurr(s, FormatSettings())) : Currency();
}
void TStringField::SetAsCurrencyImpl(Currency value) { SetAsStringImpl(CurrToStr(value, FormatSettings())); }
TDateTime TStringField::GetAsDateTime() const {
  std::string s;
  return GetValue(s) ? StrToDateTime(s, FormatSettings()) : 0.0;
}
void TStringField::SetAsDateTimeImpl(TDateTime value) { SetAsStringImpl(DateTimeToStr(value, FormatSettings())); }
// Only the first character counts, in either case: "Yes" and "true" are true, while "1", "No", an
// empty string and null are false.
bool TStringField::GetAsBoolean() const {
  std::string s;
  if (!GetValue(s) || s.empty())
    return false;
  char c = UpperChar1252(s[0]);
  return c == 'T' || c == 'Y';
}
void TStringField::SetAsBooleanImpl(bool value) { SetAsStringImpl(value ? "T" : "F"); }
Variant TStringField::GetAsVariant() const {
  std::string s;
  if (!GetValue(s))
    return Variant::Null();
  return Variant(std::move(s));
}
void TStringField::SetVarValue(const Variant& value) { SetAsStringImpl(value.AsString()); }
std::string TStringField::GetText(bool) const { return GetAsString(); }
void TStringField::CheckTypeSize(int size) const {
  if (size < 0 || size > 8192)
    DatabaseError(msg::InvalidFieldSize);
}

// ---- TNumericField ----

TNumericField::TNumericField(TFieldType type, TNumber::TKind kind, int defaultSize)
    : TField(type, defaultSize), kind_(kind) {
  SetAlignment(taRightJustify);
}

// Fails only for a float that is not finite or lies outside the int64_t range; out is then left
// unset, so callers must test the result before reading it.
bool TNumericField::ToInt64(const TNumber& value, int64_t& out) {
  switch (value.Kind) {
    case TNumber::kInteger:
      out = value.Integer;
      return true;
    case TNumber::kFloat:
      return RoundToInt64(value.Float, out);
    case TNumber::kAmount:
      return RoundToInt64(value.Amount.ToLongDouble(), out);  // always fits
  }
  return false;
}

// Integers beyond 2^53 may lose their last digits here: 9007199254740993 becomes 9007199254740992.
double TNumericField::ToDouble(const TNumber& value) {
  switch (value.Kind) {
    case TNumber::kInteger:
      return static_cast<double>(value.Integer);
    case TNumber::kFloat:
      return value.Float;
    case TNumber::kAmount:
      return value.Amount.ToDouble();
  }
  return 0;
}

Currency TNumericField::ToCurrency(const TNumber& value) {
  switch (value.Kind) {
    case TNumber::kInteger:
      // Exact in long double; beyond the currency range FromDouble refuses it.
      return Currency::FromDouble(static_cast<long double>(value.Integer));
    case TNumber::kFloat:
      return Currency::FromDouble(value.Float);
    case TNumber::kAmount:
      return value.Amount;
  }
  return Currency();
}

// Supplies the value's text for range errors, so the message shows the number as it was before
// rounding or narrowing.
std::string TNumericField::NumberText(const TNumber& value) const {
  switch (value.Kind) {
    case TNumber::kInteger:
      return std::to_string(value.Integer);
    case TNumber::kFloat:
      return FloatToStr(value.Float, FormatSettings());
    case TNumber::kAmount:
      return CurrToStr(value.Amount, FormatSettings());
  }
  return std::string();
}

// Callers carry on as if the value were good once this call is behind them, so it must end in an
// exception and never return normally.
void TNumericField::RangeError(const std::string& value, const std::string& min, const std::string& max) const {
  DatabaseErrorFmt(msg::FieldRangeError, {value, DisplayName(), min, max});
}

// Rounding comes before the 32-bit check: 2147483647.4 becomes 2147483647 and passes, while
// 2147483647.5 becomes 2147483648 and raises the range error. The order of the tests also matters,
// since v has no value when ToInt64 fails.
int32_t TNumericField::GetAsInteger() const {
  TNumber n;
  if (!GetNumber(n))
    return 0;
  int64_t v;
  if (!ToInt64(n, v) || v < INT32_MIN || v > INT32_MAX)
    RangeError(NumberText(n), std::to_string(INT32_MIN), std::to_string(INT32_MAX));
  return static_cast<int32_t>(v);
}

int64_t TNumericField::GetAsLargeInt() const {
  TNumber n;
  if (!GetNumber(n))
    return 0;
  int64_t v;
  if (!ToInt64(n, v))
    RangeError(NumberText(n), std::to_string(INT64_MIN), std::to_string(INT64_MAX));
  return v;
}

double TNumericField::GetAsFloat() const {
  TNumber n;
  return GetNumber(n) ? ToDouble(n) : 0.0;
}

// Lets a caller tell null from a stored zero in one read: value is 0.0 in both cases, but the
// result is false for null.
bool TNumericField::GetFloat(double& value) const {
  TNumber n;
  const bool known = GetNumber(n);
  value = known ? ToDouble(n) : 0.0;
  return known;
}

Currency TNumericField::GetAsCurrency() const {
  TNumber n;
  return GetNumber(n) ? ToCurrency(n) : Currency();
}

// Empty text means null. Other text is parsed straight into the member that kind_ selects, so
// large integers and amounts never pass through a double. SetNumber then applies the limits of the
// concrete field.
void TNumericField::SetAsStringImpl(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  const TFormatSettings& fs = FormatSettings();
  TNumber n;
  n.Kind = kind_;
  bool read = kind_ == TNumber::kInteger ? TryStrToInt64(value, n.Integer)
              : kind_ == TNumber::kFloat ? TryStrToFloat(value, n.Float, fs)
                                         : TryStrToCurr(value, n.Amount, fs);
  if (!read)
    DatabaseErrorFmt(kind_ == TNumber::kInteger ? msg::InvalidIntegerValue : msg::InvalidFloatValue,
                     {value, DisplayName()});
  SetNumber(n);
}

// The variant is read in the field's own kind to avoid needless conversions. For an integer field
// a float variant of 2.5 reaches SetNumber as 2.5 and is rounded there to 2; a currency variant is
// converted by AsInt64 instead.
void TNumericField::SetVarValue(const Variant& value) {
  switch (kind_) {
    case TNumber::kInteger:
      // A float variant keeps its fraction until the field rounds it.
      if (value.IsFloat() && value.VarType() != varCurrency)
        SetNumber(TNumber::OfFloat(value.AsDouble()));
      else
        SetNumber(TNumber::OfInteger(value.AsInt64()));
      break;
    case TNumber::kFloat:
      SetNumber(TNumber::OfFloat(value.AsDouble()));
      break;
    case TNumber::kAmount:
      SetNumber(TNumber::OfAmount(value.AsCurrency()));
      break;
  }
}

Variant TNumericField::GetAsVariant() const {
  TNumber n;
  if (!GetNumber(n))
    return Variant::Null();
  switch (n.Kind) {
    case TNumber::kFloat:
      return Variant(n.Float);
    case TNumber::kAmount:
      return Variant(n.Amount);
    default:
      return Variant::Int64(n.Integer);
  }
}

// Null gives empty text whatever the formats are. Edit text uses editFormat_ and falls back to
// displayFormat_ when that is empty; display text never looks at editFormat_. With no pattern at
// all, the concrete field's PlainText decides.
std::string TNumericField::GetText(bool displayText) const {
  TNumber n;
  if (!GetNumber(n))
    return std::string();
  const std::string& pattern = displayText || editFormat_.empty() ? displayFormat_ : editFormat_;
  if (pattern.empty())
    return PlainText(n, displayText);
  // Amounts have their own formatter so that they keep their exact decimal value instead of going
  // through a double.
  if (n.Kind == TNumber::kAmount)
    return FormatCurr(pattern, n.Amount, FormatSettings());
  return FormatFloat(pattern, ToDouble(n), FormatSettings());
}

// ---- TIntegerField and its kinds ----

TIntegerField::TIntegerField(TFieldType type) : TNumericField(type, TNumber::kInteger) {
  // These are the hard limits of the storage width. SetNumber relies on them to make its narrowing
  // casts lossless, so a new integer kind needs matching cases here, in DataSize, GetValue and
  // GetAsVariant.
  switch (type) {
    case ftSmallint:
      typeMin_ = INT16_MIN;
      typeMax_ = INT16_MAX;
      break;
    case ftWord:
      typeMin_ = 0;
      typeMax_ = UINT16_MAX;
      break;
    case ftLargeint:
      typeMin_ = INT64_MIN;
      typeMax_ = INT64_MAX;
      break;
    default:
      typeMin_ = INT32_MIN;
      typeMax_ = INT32_MAX;
      break;
  }
}

// The width must agree with what GetValue loads and SetNumber stores for the same type, because
// the buffer carries no length of its own.
int TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftLargeint:
      return 8;
    default:
      return 4;
  }
}

bool TIntegerField::GetValue(int64_t& value) const {
  // The buffer holds the kind's own width; read it and widen by the kind.
  unsigned char raw[8];
  if (!GetData(raw))
    return false;
  // Signedness matters when widening: the bytes FF FF are -1 in a smallint field and 65535 in a
  // word field.
  switch (DataType()) {
    case ftSmallint:
      value = kestro::LoadLE<int16_t>(raw);
      break;
    case ftWord:
      value = kestro::LoadLE<uint16_t>(raw);
      break;
    case ftLargeint:
      value = kestro::LoadLE<int64_t>(raw);
      break;
    default:
      value = kestro::LoadLE<int32_t>(raw);
      break;
  }
  return true;
}

bool TIntegerField::GetNumber(TNumber& value) const {
  value.Kind = TNumber::kInteger;
  return GetValue(value.Integer);
}

// Works in three steps: round to a whole number, check the limits, then store the low bytes.
// Nothing reaches SetData unless both checks pass, so a refused value leaves the field as it was.
void TIntegerField::SetNumber(const TNumber& value) {
  int64_t v;
  if (!ToInt64(value, v))
    RangeError(NumberText(value), std::to_string(typeMin_), std::to_string(typeMax_));
  int64_t lo = typeMin_, hi = typeMax_;
  // Both limits at 0 means that none are set. Once either differs from 0, both apply: -5 and 0
  // accept -5 to 0. They can only narrow the range of the type, so a maximum of 100000 on a
  // smallint field still stops at 32767.
  if (minValue_ != 0 || maxValue_ != 0) {
    lo = std::max(lo, minValue_);
    hi = std::min(hi, maxValue_);
  }
  if (v < lo || v > hi)
    RangeError(std::to_string(v), std::to_string(lo), std::to_string(hi));
  // The value fits the kind's width now; the low bytes are its buffer form.
  unsigned char raw[8];
  switch (DataSize()) {
    case 2:
      // One cast serves smallint and word alike, since the low 16 bits are the same: -1 is stored
      // as FF FF and GetValue reads it back as -1 through int16_t.
      kestro::StoreLE(raw, static_cast<uint16_t>(v));
      break;
    case 4:
      kestro::StoreLE(raw, static_cast<int32_t>(v));
      break;
    default:
      kestro::StoreLE(raw, v);
      break;
  }
  SetData(raw);
}

std::string TIntegerField::PlainText(const TNumber& value, bool) const { return std::to_string(value.Integer); }

std::string TIntegerField::GetAsString() const {
  int64_t v;
  return GetValue(v) ? std::to_string(v) : std::string();
}

// The variant gets the field's own width, where the inherited version would return a 64-bit
// integer for every kind. The casts lose nothing because SetNumber has checked the range.
Variant TIntegerField::GetAsVariant() const {
  int64_t v;
  if (!GetValue(v))
    return Variant::Null();
  switch (DataType()) {
    case ftSmallint:
      return Variant::SmallInt(static_cast<int16_t>(v));
    case ftWord:
      return Variant::Word(static_cast<uint16_t>(v));
    case ftLargeint:
      return Variant::Int64(v);
    default:
      return Variant(static_cast<int>(v));
  }
}

// ---- TFloatField ----

TFloatField::TFloatField(TFieldType type) : TNumericField(type, TNumber::kFloat), currency_(type == ftCurrency) {}

// Values outside 2 to 15 are moved to the nearest limit, so 20 becomes 15, the number of
// significant decimal digits a double reliably holds.
void TFloatField::SetPrecision(int value) { ChangeProperty(precision_, std::clamp(value, 2, 15), false); }

bool TFloatField::GetValue(double& value) const { return GetData(&value); }

bool TFloatField::GetNumber(TNumber& value) const {
  value.Kind = TNumber::kFloat;
  return GetValue(value.Float);
}

void TFloatField::SetNumber(const TNumber& number) {
  double value = ToDouble(number);
  const TFormatSettings& fs = FormatSettings();
  // This test has to come before the limits: comparisons with NaN are false, so NaN would slip
  // past both of them and be stored.
  if (!std::isfinite(value))
    DatabaseErrorFmt(msg::InvalidFloatValue, {FloatToStr(value, fs), DisplayName()});
  // As with integer fields, two zeros switch the limits off, and one non-zero limit makes the
  // other count too, even at 0.
  if ((minValue_ != 0 || maxValue_ != 0) && (value < minValue_ || value > maxValue_))
    RangeError(FloatToStr(value, fs), FloatToStr(minValue_, fs), FloatToStr(maxValue_, fs));
  SetData(&value);
}

// A currency field uses the currency layout for display and the fixed layout for editing, both
// with the decimals of the format settings. Other fields use the general format in both cases.
std::string TFloatField::PlainText(const TNumber& value, bool displayText) const {
  const TFormatSettings& fs = FormatSettings();
  if (currency_)
    return FloatToStrF(value.Float, displayText ? ffCurrency : ffFixed, precision_, fs.CurrencyDecimals, fs);
  return FloatToStrF(value.Float, ffGeneral, precision_, 0, fs);
}

// Ignores currency_, so code that reads the text gets the plain number and not the layout shown to
// the user.
std::string TFloatField::GetAsString() const {
  double v;
  return GetValue(v) ? FloatToStrF(v, ffGeneral, precision_, 0, FormatSettings()) : std::string();
}

// ---- TBCDField ----

TBCDField::TBCDField() : TNumericField(ftBCD, TNumber::kAmount, 4) {}

// Size is the number of decimals here, not a byte count. Four is the most a Currency value can
// hold.
void TBCDField::CheckTypeSize(int size) const {
  if (size < 0 || size > 4)
    DatabaseError(msg::InvalidFieldSize);
}

// False is reserved for null. A stored number that does not fit a Currency therefore raises an
// exception, so that it cannot be mistaken for a missing value.
bool TBCDField::GetValue(Currency& value) const {
  TBcd bcd;
  if (!GetData(&bcd))
    return false;
  if (!BCDToCurr(bcd, value))
    throw EConvertError("BCD overflow");
  return true;
}

bool TBCDField::GetNumber(TNumber& value) const {
  value.Kind = TNumber::kAmount;
  return GetValue(value.Amount);
}

// The number becomes a Currency first, so the limits are compared exactly. The conversion to BCD
// may then still fail against the digits allowed; that raises before SetData, and the old value
// stays.
void TBCDField::SetNumber(const TNumber& number) {
  Currency value = ToCurrency(number);
  if ((minValue_ != Currency() || maxValue_ != Currency()) && (value < minValue_ || value > maxValue_)) {
    const TFormatSettings& fs = FormatSettings();
    RangeError(CurrToStr(value, fs), CurrToStr(minValue_, fs), CurrToStr(maxValue_, fs));
  }
  TBcd bcd;
  // A precision of 0 or less means unspecified, and 32 digits are allowed instead. Size() sets the
  // decimals.
  if (!CurrToBCD(value, bcd, precision_ > 0 ? precision_ : 32, Size()))
    throw EConvertError("BCD overflow");
  SetData(&bcd);
}

std::string TBCDField::PlainText(const TNumber& value, bool displayText) const {
  const TFormatSettings& fs = FormatSettings();
  if (currency_)
    return CurrToStrF(value.Amount, displayText ? ffCurrency : ffFixed, fs.CurrencyDecimals, fs);
  return CurrToStr(value.Amount, fs);
}

std::string TBCDField::GetAsString() const {
  Currency c;
  return GetValue(c) ? CurrToStr(c, FormatSettings()) : std::string();
}

// ---- TBooleanField ----

TBooleanField::TBooleanField() : TField(ftBoolean) {}

// The text is split at the first semicolon, true word first: "Yes;No" gives Yes and No, while
// "Yes" alone leaves the false word empty. An empty string restores True and False.
void TBooleanField::SetDisplayValues(const std::string& values) {
  if (values == displayValues_)
    return;
  displayValues_ = values;
  if (values.empty()) {
    textTrue_ = "True";
    textFalse_ = "False";
  } else {
    size_t p = values.find(';');
    textTrue_ = values.substr(0, p);
    textFalse_ = p == std::string::npos ? std::string() : values.substr(p + 1);
  }
  PropertyChanged(false);
}

// Stored as a 16-bit integer. Any non-zero value reads as true, though SetAsBooleanImpl writes
// only 0 or 1.
bool TBooleanField::GetValue(bool& value) const {
  int16_t v;
  if (!GetData(&v))
    return false;
  value = v != 0;
  return true;
}

std::string TBooleanField::GetAsString() const {
  bool v;
  if (!GetValue(v))
    return std::string();
  return v ? textTrue_ : textFalse_;
}

void TBooleanField::SetAsStringImpl(const std::string& value) {
  // Empty text must be caught first: as an empty prefix it would match the false word below and
  // store false instead of null.
  if (value.empty()) {
    Clear();
    return;
  }
  // Accepts any leading part of a display word, so "Y" is enough for "Yes", but "Yess" matches
  // nothing. The false word is tried first and wins when both fit: with "On;Off", the input "O"
  // stores false.
  auto matches = [&](const std::string& text) {
    return CompareText1252(value, text.substr(0, value.size()), true) == 0;
  };
  if (matches(textFalse_))
    SetAsBooleanImpl(false);
  else if (matches(textTrue_))
    SetAsBooleanImpl(true);
  else
    DatabaseErrorFmt(msg::InvalidBoolValue, {value, DisplayName()});
}

bool TBooleanField::GetAsBoolean() const {
  bool v;
  return GetValue(v) && v;
}

void TBooleanField::SetAsBooleanImpl(bool value) {
  int16_t v = value ? 1 : 0;
  SetData(&v);
}

int32_t TBooleanField::GetAsInteger() const { return GetAsBoolean() ? 1 : 0; }

void TBooleanField::SetAsIntegerImpl(int32_t value) { SetAsBooleanImpl(value != 0); }

Variant TBooleanField::GetAsVariant() const {
  bool v;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

// String variants go through the display words of the field, so "No" is understood when that is
// its false word; other variants are converted as plain booleans.
void TBooleanField::SetVarValue(const Variant& value) {
  if (value.IsString())
    SetAsStringImpl(value.AsString());
  else
    SetAsBooleanImpl(value.AsBoolean());
}

std::string TBooleanField::GetText(bool) const { return GetAsString(); }

// ---- TDateTimeField ----

int TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

// The buffer form depends on the type: a date holds a day number, a time holds milliseconds since
// midnight, and the rest hold one double of milliseconds covering both. SetAsDateTimeImpl writes
// the same three forms, so the two must change together.
bool TDateTimeField::GetValue(TDateTime& value) const {
  switch (DataType()) {
    case ftDate: {
      int32_t day;
      if (!GetData(&day))
        return false;
      value = TimeStampToDateTime(TTimeStamp{.Date = day, .Time = 0});
      return true;
    }
    case ftTime: {
      int32_t ms;
      if (!GetData(&ms))
        return false;
      // DateDelta is day zero of TDateTime, so the result is only the fraction of a day: 21600000
      // ms, six hours, gives 0.25.
      value = TimeStampToDateTime(TTimeStamp{.Date = DateDelta, .Time = ms});
      return true;
    }
    default: {
      double msecs;
      if (!GetData(&msecs))
        return false;
      value = TimeStampToDateTime(MSecsToTimeStamp(msecs));
      return true;
    }
  }
}

void TDateTimeField::SetAsDateTimeImpl(TDateTime value) {
  TTimeStamp ts = DateTimeToTimeStamp(value);
  // A time field skips the day check because its day is never stored. Date and date-time fields
  // refuse days outside 1 to 3652059.
  if (!std::isfinite(value) || (DataType() != ftTime && (ts.Date < 1 || ts.Date > 3652059)))
    throw EConvertError("Invalid argument to date encode");
  // The part that the type does not hold is dropped without an error: a date field loses the time
  // of day, a time field loses the day.
  switch (DataType()) {
    case ftDate: {
      int32_t day = ts.Date;
      SetData(&day);
      break;
    }
    case ftTime: {
      int32_t ms = ts.Time;
      SetData(&ms);
      break;
    }
    default: {
      double msecs = TimeStampToMSecs(ts);
      SetData(&msecs);
      break;
    }
  }
}

// Null comes back as 0.0, which is also a valid date-time value. Use GetAsVariant or IsNull where
// the difference matters.
TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime v;
  return GetValue(v) ? v : 0.0;
}

double TDateTimeField::GetAsFloat() const { return GetAsDateTime(); }

void TDateTimeField::SetAsFloatImpl(double value) { SetAsDateTimeImpl(value); }

// Empty text means null. The parser follows the field type, so a date field reads its text with
// StrToDate and not as a full date-time. Each result passes through SetAsDateTimeImpl and its
// range check.
void TDateTimeField::SetAsStringImpl(const std::string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  const TFormatSettings& fs = FormatSettings();
  switch (DataType()) {
    case ftDate:
      SetAsDateTimeImpl(StrToDate(value, fs));
      break;
    case ftTime:
      SetAsDateTimeImpl(StrToTime(value, fs));
      break;
    default:
      SetAsDateTimeImpl(StrToDateTime(value, fs));
      break;
  }
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime v;
  return GetValue(v) ? Variant::Date(v) : Variant::Null();
}

void TDateTimeField::SetVarValue(const Variant& value) {
  if (value.IsString())
    SetAsStringImpl(value.AsString());
  else
    SetAsDateTimeImpl(value.AsDateTime());
}

// displayFormat_ applies to display text only; edit text keeps the format settings' own pattern,
// which the parsers in SetAsStringImpl also work from. For date-time fields without a display
// format the pattern stays empty and the layout is left to FormatDateTime.
std::string TDateTimeField::GetText(bool displayText) const {
  TDateTime v;
  if (!GetValue(v))
    return std::string();
  const TFormatSettings& fs = FormatSettings();
  std::string pattern;
  if (displayText && !displayFormat_.empty())
    pattern = displayFormat_;
  else if (DataType() == ftDate)
    pattern = fs.ShortDateFormat;
  else if (DataType() == ftTime)
    pattern = fs.LongTimeFormat;
  return FormatDateTime(pattern, v, fs);
}

// ---- TBytesField ----

void TBytesField::CheckTypeSize(int size) const {
  if (size < 0 || size > 8192)
    DatabaseError(msg::InvalidFieldSize);
}

// Returns raw bytes, zeros included. A variable-length value starts with a 16-bit length, capped
// at Size() so that a larger stored count is not followed. A fixed-length value comes back at its
// full DataSize(), padding included.
std::string TBytesField::GetAsString() const {
  std::vector<uint8_t> buf(DataSize());
  if (!GetData(buf.data()))
    return std::string();
  if (DataType() == ftVarBytes) {
    const uint16_t len = std::min<uint16_t>(kestro::LoadLE<uint16_t>(buf.data()), static_cast<uint16_t>(Size()));
    return std::string(reinterpret_cast<char*>(buf.data()) + 2, len);
  }
  return std::string(reinterpret_cast<char*>(buf.data()), buf.size());
}

// Input beyond Size() is cut without an error. In a variable-length field "abc" is stored as 03 00
// 61 62 63; in a fixed-length one the bytes start at 0 and zeros fill the rest.
void TBytesField::SetAsStringImpl(const std::string& value) {
  std::vector<uint8_t> buf(DataSize(), 0);
  size_t n = std::min<size_t>(value.size(), Size());
  if (DataType() == ftVarBytes) {
    kestro::StoreLE(buf.data(), static_cast<uint16_t>(n));
    std::memcpy(buf.data() + 2, value.data(), n);
  } else {
    std::memcpy(buf.data(), value.data(), n);
  }
  SetData(buf.data());
}

// IsNull is asked first because GetAsString returns an empty string both for null and for a
// variable-length value of no bytes.
Variant TBytesField::GetAsVariant() const { return IsNull() ? Variant::Null() : Variant(GetAsString()); }

void TBytesField::SetVarValue(const Variant& value) { SetAsStringImpl(value.AsString()); }

std::string TBytesField::GetText(bool) const {
  std::string text = std::string("(") + FieldTypeName(DataType()) + ")";
  return text;
}

// ---- TBlobField ----

void TBlobField::CheckTypeSize(int size) const {
  if (size < 0)
    DatabaseError(msg::InvalidFieldSize);
}

// Blob contents are not part of the field's buffer; each read opens a stream from the dataset, so
// keep the result rather than calling this repeatedly. The const_cast is there because
// CreateBlobStream takes a non-const field even for reading.
std::string TBlobField::GetAsString() const {
  if (!DataSet())
    DatabaseErrorFmt(msg::DataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  return stream->ReadAll();
}

void TBlobField::SetAsStringImpl(const std::string& value) {
  if (!DataSet())
    DatabaseErrorFmt(msg::DataSetMissing, {DisplayName()});
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(this, bmWrite);
  stream->WriteString(value);
}

// Without a dataset this returns 0, while GetAsString raises an error.
int64_t TBlobField::BlobSize() const {
  if (!DataSet())
    return 0;
  return DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead)->Size();
}

// After a change the answer comes from the current length of the blob, so a blob emptied by
// editing counts as null. Otherwise the ordinary null test of TField is used, which needs no
// stream.
bool TBlobField::IsNull() const {
  if (modified_)
    return BlobSize() == 0;
  return TField::IsNull();
}

void TBlobField::Clear() {
  if (!DataSet())
    DatabaseErrorFmt(msg::DataSetMissing, {DisplayName()});
  // The write stream is destroyed at once with nothing written to it. Clearing relies on bmWrite
  // starting from empty contents.
  DataSet()->CreateBlobStream(this, bmWrite);
}

// Does nothing unless the blob was modified. Resetting the flag also sends IsNull back to the
// ordinary null test.
void TBlobField::FreeBuffers() {
  if (!modified_)
    return;
  modified_ = false;
  if (DataSet())
    DataSet()->CloseBlob(this);
}

// The field must already belong to a dataset. Existing contents are replaced, because the blob is
// opened with bmWrite.
void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const {
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  stream.CopyFrom(*blob, 0);
}

Variant TBlobField::GetAsVariant() const { return IsNull() ? Variant::Null() : Variant(GetAsString()); }

void TBlobField::SetVarValue(const Variant& value) { SetAsStringImpl(value.AsString()); }

// Shows the type name in parentheses instead of the contents, and the letter case tells whether
// there is data: a type named Memo shows as (Memo) when null and (MEMO) when filled.
std::string TBlobField::GetText(bool) const {
  std::string text = std::string("(") + FieldTypeName(DataType()) + ")";
  if (!IsNull())
    for (char& c : text)
      c = UpperChar1252(c);
  return text;
}

// ---- factory ----

std::unique_ptr<TField> CreateFieldOfType(TFieldType type) {
  // Types that share a class give identical objects, because the requested type is not passed on:
  // a field made for ftGuid is built just like one for ftString. Types without a class yield
  // nullptr, so callers must test the result.
  switch (type) {
    case ftString:
    case ftWideString:
    case ftGuid:
      return std::make_unique<TStringField>();
    case ftFixedChar:
      return std::make_unique<TFixedCharField>();
    case ftSmallint:
      return std::make_unique<TSmallintField>();
    case ftInteger:
      return std::make_unique<TIntegerField>();
    case ftWord:
      return std::make_unique<TWordField>();
    case ftAutoInc:
      return std::make_unique<TAutoIncField>();
    case ftLargeint:
      return std::make_unique<TLargeintField>();
    case ftBoolean:
      return std::make_unique<TBooleanField>();
    case ftFloat:
      return std::make_unique<TFloatField>();
    case ftCurrency:
      return std::make_unique<TCurrencyField>();
    case ftBCD:
      return std::make_unique<TBCDField>();
    case ftDate:
      return std::make_unique<TDateField>();
    case ftTime:
      return std::make_unique<TTimeField>();
    case ftDateTime:
    case ftTimeStamp:
      return std::make_unique<TDateTimeField>();
    case ftBytes:
      return std::make_unique<TBytesField>();
    case ftVarBytes:
      return std::make_unique<TVarBytesField>();
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
      return std::make_unique<TBlobField>();
    case ftMemo:
    case ftFmtMemo:
      return std::make_unique<TMemoField>();
    case ftGraphic:
      return std::make_unique<TGraphicField>();
    default:
      return nullptr;
  }
}

}  // namespace plat
