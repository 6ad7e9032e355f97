// ConvertFieldValue: reads the source value out of the buffer, then writes the
// target in its place. Integer narrowing keeps the low bits (done on unsigned
// values); floats are range-checked before they become integers.
#include "engine/library/text/FieldConversion.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/ValueBuffer.h"
#include "engine/library/text/ValueText.h"

namespace kestro {

namespace {

using namespace valuebuffer;

// Gates the source type only. ConvertFieldValue leaves the buffer untouched for a source not
// listed here, while an unsuitable target is refused later by the default branch of the From
// routine.
bool HasConversions(std::uint8_t type) {
  switch (type) {
    case dtString:
    case dtDate:
    case dtBoolean:
    case dtSmallInt:
    case dtInteger:
    case dtFloat:
    case dtBCD:
    case dtTime:
    case dtTimestamp:
    case dtWord:
    case dtLargeInt:
      return true;
    default:
      return false;
  }
}

// Boolean is left out although TTarget::Integer can store it, because the From routines choose its
// true value in cases of their own.
bool IsIntegerType(std::uint8_t type) {
  return type == dtSmallInt || type == dtInteger || type == dtWord || type == dtLargeInt;
}

// The target side of one conversion: knows where and how big the target is.
class TTarget {
public:
  // The buffer is the one the source value was read from, so the source must be in local variables
  // before any method here writes.
  TTarget(void* buffer, std::size_t size, std::uint8_t type, int scale)
      : buffer_(buffer), size_(size), type_(type), scale_(scale) {}

  std::uint8_t Type() const { return type_; }

  // Clears the whole target, not just the width of its type, and returns false so that callers can
  // end with it.
  bool Fail() {
    std::memset(buffer_, 0, size_);
    return false;
  }

  bool Text(const std::string& text) { return StoreText(buffer_, size_, text); }
  // A text result that could not be produced: an empty text, false.
  bool NoText() {
    StoreText(buffer_, size_, std::string_view());
    return false;
  }

  // Integer targets keep the low 16, 32 or 64 bits of Value.
  bool Integer(std::int64_t value) {
    if (size_ < FixedValueSize(type_))
      return Fail();
    // Going through unsigned makes the narrowing wrap modulo the target width: 70000 stored as
    // SmallInt becomes 70000 - 65536 = 4464, and -1 stored as Word becomes 65535.
    std::uint64_t bits = static_cast<std::uint64_t>(value);
    switch (type_) {
      case dtSmallInt:
      case dtWord:
      case dtBoolean:
        StoreLE<std::uint16_t>(buffer_, static_cast<std::uint16_t>(bits));
        return true;
      case dtInteger:
        StoreLE<std::uint32_t>(buffer_, static_cast<std::uint32_t>(bits));
        return true;
      case dtLargeInt:
        StoreLE<std::uint64_t>(buffer_, bits);
        return true;
      default:
        return Fail();
    }
  }

  // Boolean targets of numbers hold all 16 bits set for true.
  bool TrueMinusOne(bool value) { return Integer(value ? -1 : 0); }

  bool Float(double value) {
    if (size_ < 8)
      return Fail();
    StoreLE<double>(buffer_, value);
    return true;
  }

  // The BCD is built in a local array, so the target receives either a complete value or, through
  // Fail, only zeros.
  bool Bcd(TCurrency value) {
    std::uint8_t bcd[kBcdSize];
    if (size_ < kBcdSize || !CurrencyToBcd(scale_, bcd, value))
      return Fail();
    std::memcpy(buffer_, bcd, kBcdSize);
    return true;
  }

  // Serves Date and Time targets, which Integer would refuse in its default branch.
  bool Int32(std::int32_t value) {
    if (size_ < 4)
      return Fail();
    StoreLE<std::int32_t>(buffer_, value);
    return true;
  }

  // The day becomes a double before the multiplication because 32 bits overflow from day 25 on.
  // Day 693594 at midnight gives 59,926,521,600,000.
  bool Stamp(const TTimeStamp& stamp) { return Float(static_cast<double>(stamp.Date) * kMSecsPerDay + stamp.Time); }

private:
  void* buffer_;
  std::size_t size_;
  std::uint8_t type_;
  int scale_;
};

// Value x 10,000 of a float, rounded to nearest with ties to even; false
// outside the currency range or for NaN.
bool FloatToCurrency(double value, TCurrency& out) {
  // The tie rule is that of the default rounding mode: 0.03125 scales to 312.5 and gives 312,
  // while 0.09375 scales to 937.5 and gives 938.
  long double scaled = std::nearbyint(static_cast<long double>(value) * kCurrencyScale);
  // Written as a negated range test so that NaN, which fails both comparisons, is refused too. The
  // upper bound is exclusive because 2^63 itself does not fit.
  if (!(scaled >= -0x1p63L && scaled < 0x1p63L))
    return false;
  out = static_cast<TCurrency>(scaled);
  return true;
}

// The largest value that passes is 922,337,203,685,477; one more overflows 64 bits once scaled.
// After false, the callers do not use the output.
bool IntegerToCurrency(std::int64_t value, TCurrency& out) {
  return !__builtin_mul_overflow(value, kCurrencyScale, &out);
}

// In the "store && ok" returns the store must stand first: it writes the fallback even when the
// reading failed, and && would skip it if ok were tested first.
bool FromString(std::string_view text, TTarget& t, const TFormatSettings& fs) {
  switch (t.Type()) {
    case dtDate: {
      std::int32_t day;
      bool ok = TryParseCanonicalDayNumber(text, day);
      return t.Int32(ok ? day : kDateDelta) && ok;
    }
    case dtTime: {
      std::int32_t ms;
      bool ok = TryParseCanonicalTimeMs(text, ms);
      return t.Int32(ok ? ms : 0) && ok;
    }
    case dtTimestamp: {
      TTimeStamp stamp;
      bool ok = TryParseCanonicalTimeStamp(text, stamp);
      return t.Stamp(ok ? stamp : TTimeStamp{kDateDelta, 0}) && ok;
    }
    case dtBoolean: {
      bool ok = IsValidBooleanText(text);
      return t.Integer(ok ? ParseCanonicalBoolean(text) : 0) && ok;
    }
    case dtSmallInt:
    case dtWord:
    case dtInteger: {
      // Only the 32-bit reading is range-checked, so "40000" for a SmallInt target succeeds and
      // stores the low 16 bits, -25536.
      std::int32_t v = 0;
      bool ok = TryStrToInt(text, v);
      return t.Integer(ok ? v : 0) && ok;
    }
    case dtLargeInt: {
      std::int64_t v = 0;
      bool ok = TryStrToInt64(text, v);
      return t.Integer(ok ? v : 0) && ok;
    }
    case dtFloat: {
      double v = 0;
      bool ok = TryTextToFloat(text, v, '.');
      return t.Float(ok ? v : 0.0) && ok;
    }
    case dtBCD: {
      // The locale's separator, and "." as every canonical text writes it.
      TCurrency c;
      if (!TryTextToCurrency(text, c, fs.DecimalSeparator) &&
          !(fs.DecimalSeparator != '.' && TryTextToCurrency(text, c, '.')))
        return t.Fail();
      return t.Bcd(c);
    }
    default:
      return t.Fail();
  }
}

bool FromInteger(std::int64_t v, TTarget& t) {
  switch (t.Type()) {
    case dtString:
      return t.Text(std::to_string(v));
    case dtBoolean:
      return t.TrueMinusOne(v != 0);
    case dtFloat:
      // Integers beyond 2^53 in magnitude may be rounded to the nearest double, and the result
      // still counts as converted.
      return t.Float(static_cast<double>(v));
    case dtBCD: {
      TCurrency c;
      return IntegerToCurrency(v, c) ? t.Bcd(c) : t.Fail();
    }
    default:
      return IsIntegerType(t.Type()) ? t.Integer(v) : t.Fail();
  }
}

// True becomes 1 in numeric targets, whereas numbers turned into Boolean store -1. Reading a
// Boolean tests for nonzero, so both patterns mean true.
bool FromBoolean(bool b, TTarget& t) {
  switch (t.Type()) {
    case dtString:
      return t.Text(FormatCanonicalBoolean(b));
    case dtFloat:
      return t.Float(b ? 1.0 : 0.0);
    case dtBCD:
      return t.Bcd(b ? kCurrencyScale : 0);
    default:
      return IsIntegerType(t.Type()) ? t.Integer(b ? 1 : 0) : t.Fail();
  }
}

bool FromFloat(double f, TTarget& t) {
  switch (t.Type()) {
    case dtString:
      return t.Text(FormatCanonicalFloat(f));
    case dtBoolean:
      // NaN compares unequal to 0 and therefore gives true.
      return t.TrueMinusOne(f != 0);
    case dtBCD: {
      TCurrency c;
      return FloatToCurrency(f, c) ? t.Bcd(c) : t.Fail();
    }
    default:
      if (!IsIntegerType(t.Type()))
        return t.Fail();
      // Range-checked before the conversion: outside 64 bits (or NaN) is 0.
      if (!(f >= -0x1p63 && f < 0x1p63)) {
        t.Integer(0);
        return false;
      }
      // The cast drops the fraction towards zero, so -2.7 gives -2, unlike the BCD case, which
      // rounds. Integer then keeps the low bits for narrower targets.
      return t.Integer(static_cast<std::int64_t>(f));
  }
}

bool FromCurrency(TCurrency c, TTarget& t, const TFormatSettings& fs) {
  switch (t.Type()) {
    case dtString:
      return t.Text(CurrToStrGeneral(c, fs.DecimalSeparator));
    case dtBoolean:
      return t.TrueMinusOne(c != 0);
    case dtFloat:
      return t.Float(static_cast<double>(static_cast<long double>(c) / kCurrencyScale));
    default:
      // Integer division also truncates towards zero: -19999, which is -1.9999, gives -1.
      return IsIntegerType(t.Type()) ? t.Integer(c / kCurrencyScale) : t.Fail();
  }
}

bool FromDate(std::int32_t day, TTarget& t) {
  switch (t.Type()) {
    case dtString: {
      std::string text = FormatCanonicalDayNumber(day);
      // An empty text from the formatter means the day could not be written, and is reported as a
      // failure.
      return text.empty() ? t.NoText() : t.Text(text);
    }
    case dtTimestamp:
      return t.Stamp(TTimeStamp{day, 0});
    default:
      return t.Fail();
  }
}

bool FromTime(std::int32_t ms, TTarget& t, const TFormatSettings& fs) {
  // Checked before the target type is looked at, so both text and Timestamp results start from 0
  // to 86,399,999 ms.
  if (ms < 0 || ms >= kMSecsPerDay)
    return t.Type() == dtString ? t.NoText() : t.Fail();
  switch (t.Type()) {
    case dtString:
      return t.Text(FormatCanonicalTimeMs(ms, true));
    case dtTimestamp:
      // Only the day of the current date-time is used; its time of day is replaced by the source
      // value.
      return t.Stamp(TTimeStamp{DateTimeToTimeStamp(fs.CurrentDateTime()).Date, ms});
    default:
      return t.Fail();
  }
}

bool FromTimestamp(double stored, TTarget& t) {
  // Refuses NaN and infinities as well. The bound keeps llround in range and the day count below
  // about 11.6 million, so the later casts to 32 bits are exact.
  if (!(std::fabs(stored) < 1.0e15))
    return t.Type() == dtString ? t.NoText() : t.Fail();
  long long total = std::llround(stored);
  long long day = total / kMSecsPerDay, ms = total % kMSecsPerDay;
  // Division truncates towards zero, so a negative total can leave a negative remainder. For -1
  // the parts are day 0 and ms -1, corrected to day -1 and ms 86,399,999.
  if (ms < 0) {
    ms += kMSecsPerDay;
    --day;
  }
  switch (t.Type()) {
    case dtString: {
      std::string date = FormatCanonicalDayNumber(static_cast<std::int32_t>(day));
      if (date.empty())
        return t.NoText();
      return t.Text(date + " " + FormatCanonicalTimeMs(static_cast<std::int32_t>(ms), true));
    }
    case dtDate:
      return t.Int32(static_cast<std::int32_t>(day));
    case dtTime:
      return t.Int32(static_cast<std::int32_t>(ms));
    default:
      return t.Fail();
  }
}

}  // namespace

bool ConvertFieldValue(std::uint8_t sourceType, std::size_t sourceSize, void* buffer, std::uint8_t targetType,
                       std::size_t targetSize, int targetScale, const TFormatSettings& fs) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  if (sourceType == targetType) {
    // The zero byte ends the text inside the target: "ABCDEFG" cut to 4 bytes reads "ABC". The
    // test for a size above 0 keeps the index from wrapping.
    if (sourceType == dtString && targetSize > 0 && targetSize < sourceSize)
      bytes[targetSize - 1] = 0;
    return true;
  }
  // Must precede the HasConversions test, which lists neither byte type and would return before
  // the clearing or cutting done here.
  if (sourceType == dtBytes || sourceType == dtVarBytes) {
    if (targetType == dtBlob) {
      std::memset(buffer, 0, targetSize);
      return false;
    }
    if (targetSize > 0 && targetSize < sourceSize)
      bytes[targetSize - 1] = 0;
    return true;
  }
  // True here means the buffer was left alone, not that it now holds a value of the target type.
  if (sourceType == dtBlob || !HasConversions(sourceType))
    return true;
  if (targetType == dtBytes || targetType == dtVarBytes) {
    // The source bytes stay in place; what lies past them is cleared.
    if (targetSize > sourceSize)
      std::memset(bytes + sourceSize, 0, targetSize - sourceSize);
    return true;
  }

  TTarget target(buffer, targetSize, targetType, targetScale);
  if (sourceType == dtString) {
    // The text is copied out because the target is written over the same bytes. Strings skip the
    // size check below, having no fixed width.
    std::string text(Text(buffer, sourceSize));
    return FromString(text, target, fs);
  }
  // Keeps the loads below from reading past a source shorter than its type.
  if (sourceSize < FixedValueSize(sourceType))
    return target.Fail();
  // Each load yields a value before the target is written, and its signedness matters: bytes FF FF
  // are -1 as SmallInt but 65535 as Word.
  switch (sourceType) {
    case dtBoolean:
      return FromBoolean(LoadLE<std::uint16_t>(buffer) != 0, target);
    case dtSmallInt:
      return FromInteger(LoadLE<std::int16_t>(buffer), target);
    case dtWord:
      return FromInteger(LoadLE<std::uint16_t>(buffer), target);
    case dtInteger:
      return FromInteger(LoadLE<std::int32_t>(buffer), target);
    case dtLargeInt:
      return FromInteger(LoadLE<std::int64_t>(buffer), target);
    case dtFloat:
      return FromFloat(LoadLE<double>(buffer), target);
    case dtBCD: {
      TCurrency c;
      return TryBcdToCurrency(buffer, c) ? FromCurrency(c, target, fs) : target.Fail();
    }
    case dtDate:
      return FromDate(LoadLE<std::int32_t>(buffer), target);
    case dtTime:
      return FromTime(LoadLE<std::int32_t>(buffer), target, fs);
    case dtTimestamp:
      return FromTimestamp(LoadLE<double>(buffer), target);
    default:
      return target.Fail();
  }
}

}  // namespace kestro
