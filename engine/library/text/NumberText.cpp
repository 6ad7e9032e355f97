// Number texts: integer, float and currency reading, general texts and the
// number pattern language. Digits are produced by std::to_chars and read by
// std::from_chars, which ignore the C locale; rounding rules are our own.
#include "engine/library/text/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <limits>

namespace kestro {

namespace {

// Reads integers, doubles and four-decimal currency from text and writes them back in general,
// fixed, exponent or pattern form. Float and currency reading share ParseNumberParts, which only
// splits the text; the callers then do the scaling and range checks. Most writing turns the value
// into a TDecimal, a digit string with a point position, rounds that string and lays it out, so
// floats and currency share the same layout code. TDecimal cannot hold NaN or infinity, so the
// float writers must divert those to NonFinite first. No state is kept between calls.
constexpr std::string_view kInvalidInteger = "'%s' is not a valid integer value";
constexpr std::string_view kInvalidFloat = "'%s' is not a valid floating point value";

// A non-negative decimal 0.d1d2d3... x 10^Point with no leading or trailing
// zero digits; zero has no digits.
struct TDecimal {
  // Can stay set when Digits is empty, after reading -0.0 or rounding a small negative to zero, so
  // writers test Digits as well before they show a minus.
  bool Negative = false;
  std::string Digits;
  // 123.45 is "12345" with Point 3, and 0.05 is "5" with Point -1. Zero keeps Point 0.
  int Point = 0;
};

// Restores the no-outer-zeros rule after digits were built or rounded. Dropping a leading zero
// lowers Point by one, while dropping a trailing zero leaves it alone: "00120" with Point 3
// becomes "12" with Point 1, still 1.2.
void TrimDigits(TDecimal& d) {
  std::size_t lead = 0;
  while (lead < d.Digits.size() && d.Digits[lead] == '0')
    ++lead;
  if (lead) {
    d.Digits.erase(0, lead);
    d.Point -= static_cast<int>(lead);
  }
  while (!d.Digits.empty() && d.Digits.back() == '0')
    d.Digits.pop_back();
  if (d.Digits.empty())
    d.Point = 0;
}

// The value to Significant digits (correctly rounded from the double).
TDecimal FloatToDecimal(double value, int significant) {
  TDecimal d;
  d.Negative = std::signbit(value);
  // NaN and infinity come back looking like zero, so callers have to test for them beforehand.
  if (value == 0 || !std::isfinite(value))
    return d;
  char buf[64];
  // Scientific form has one digit before the point, hence significant - 1 decimals. Significant
  // must be at least 1; the callers' limit of 18 digits fits the buffer easily.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, significant - 1);
  std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e = s.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.')
      d.Digits.push_back(s[i]);
  int exponent = 0;
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  // The text has its point after the first digit and TDecimal before it, so the exponent grows by
  // one: 150 is written 1.5e+02 and becomes "15" with Point 3.
  d.Point = exponent + 1;
  TrimDigits(d);
  return d;
}

// A currency value counts ten-thousandths, so the point stands four digits from the right: 12345
// gives "12345" with Point 1, that is 1.2345, and 5 gives "5" with Point -3, that is 0.0005.
TDecimal CurrencyToDecimal(TCurrency value) {
  TDecimal d;
  d.Negative = value < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the lowest 64-bit value,
  // whose negation does not fit the signed type.
  std::uint64_t magnitude = d.Negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  d.Digits = std::to_string(magnitude);
  d.Point = static_cast<int>(d.Digits.size()) - 4;
  TrimDigits(d);
  return d;
}

// Rounds half away from zero to Decimals places after the point.
void RoundDecimal(TDecimal& d, int decimals) {
  // The number of leading digits that survive. Decimals may be negative, which is how
  // RoundSignificant rounds to the left of the point.
  long keep = static_cast<long>(d.Point) + decimals;
  if (keep >= static_cast<long>(d.Digits.size()))
    return;
  // The first dropped place lies before the first digit, so the value is under half a unit: 0.004
  // to one decimal gives zero.
  if (keep < 0) {
    d.Digits.clear();
    d.Point = 0;
    return;
  }
  // Keep may be 0 here, and then the first digit alone decides: 0.05 to one decimal drops its 5,
  // leaves no digits and carries into a new "1" with Point 0, giving 0.1.
  bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
  d.Digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    long i = keep - 1;
    while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9') {
      d.Digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    // The carry ran through every kept digit, so the number gains a place: 9.99 to one decimal
    // turns "99" into "100" with Point 2, which TrimDigits shortens to "1", still 10.
    if (i < 0) {
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Point;
    } else {
      ++d.Digits[static_cast<std::size_t>(i)];
    }
  }
  TrimDigits(d);
}

// Rounds half away from zero to Significant digits.
void RoundSignificant(TDecimal& d, int significant) { RoundDecimal(d, significant - d.Point); }

std::string NonFinite(double value) {
  if (std::isnan(value))
    return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Plus asks for a sign on exponents of zero or more; a minus is written regardless. MinDigits pads
// with zeros and never shortens, so exponent 5 with plus and two digits gives "E+05".
void AppendExponent(std::string& out, int exponent, bool plus, int minDigits) {
  out.push_back('E');
  if (exponent < 0)
    out.push_back('-');
  else if (plus)
    out.push_back('+');
  std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(e.size()) < minDigits)
    out.append(static_cast<std::size_t>(minDigits) - e.size(), '0');
  out += e;
}

// The general text of D, which holds at most Precision digits: fixed while
// its decimal exponent lies in -3..Precision, else scientific with at least
// ExpDigits exponent digits.
std::string GeneralText(const TDecimal& d, int precision, int expDigits, char separator) {
  if (d.Digits.empty())
    return "0";
  std::string out = d.Negative ? "-" : "";
  // With precision 15, 1e14 has Point 15 and stays fixed, while 1e15 has Point 16 and becomes
  // "1E15". At the small end 0.0001 stays fixed and 0.00001 becomes "1E-5".
  if (d.Point > precision || d.Point < -3) {
    out.push_back(d.Digits[0]);
    if (d.Digits.size() > 1) {
      out.push_back(separator);
      out.append(d.Digits, 1);
    }
    AppendExponent(out, d.Point - 1, false, expDigits);
    return out;
  }
  if (d.Point <= 0) {
    out.push_back('0');
    out.push_back(separator);
    out.append(static_cast<std::size_t>(-d.Point), '0');
    out += d.Digits;
    return out;
  }
  std::size_t point = static_cast<std::size_t>(d.Point);
  // Whole numbers lost their trailing zeros in TrimDigits, so they are put back up to the point:
  // "12" with Point 4 prints as 1200.
  if (d.Digits.size() <= point) {
    out += d.Digits;
    out.append(point - d.Digits.size(), '0');
  } else {
    out.append(d.Digits, 0, point);
    out.push_back(separator);
    out.append(d.Digits, point);
  }
  return out;
}

// The parts of a number text in the float grammar.
struct TNumberParts {
  bool Negative = false;
  std::string Digits;  // integer and fraction digits in order
  int IntDigits = 0;   // how many of them stand before the separator
  long Exponent = 0;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits blanks, sign, digits, one separator, exponent and blanks, and succeeds only when that
// uses up the whole text. P must be freshly constructed, as digits are appended to it. "5." and
// ".5" both pass because one digit on either side is enough; "E5" and "5E" fail.
bool ParseNumberParts(std::string_view text, char separator, TNumberParts& p) {
  std::size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i]))
    ++i;
  if (i < n && (text[i] == '+' || text[i] == '-'))
    p.Negative = text[i++] == '-';
  bool any = false, sawSeparator = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      p.Digits.push_back(c);
      if (!sawSeparator)
        ++p.IntDigits;
      any = true;
    } else if (c == separator && !sawSeparator) {
      sawSeparator = true;
    } else {
      break;
    }
  }
  if (!any)
    return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negExp = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
      negExp = text[i++] == '-';
    bool expDigits = false;
    long e = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
      expDigits = true;
      // Further exponent digits are checked but no longer counted, so the exponent stays below
      // 1000000 however long the text is and cannot overflow. Such values are already far outside
      // what either caller can hold.
      if (e < 100000)
        e = e * 10 + (text[i] - '0');
    }
    if (!expDigits)
      return false;
    p.Exponent = negExp ? -e : e;
  }
  while (i < n && IsBlank(text[i]))
    ++i;
  return i == n;
}

// Accepts leading blanks and one sign, then digits to the very end; unlike the float grammar,
// trailing blanks are refused. Value is written only on success.
template <typename T>
bool TryReadInteger(std::string_view text, T& value) {
  using U = std::make_unsigned_t<T>;
  std::size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  if (i == n)
    return false;
  // The negative side reaches one further than the positive: for 32 bits the limits are 2147483647
  // and 2147483648.
  const U limit =
      negative ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : static_cast<U>(std::numeric_limits<T>::max());
  U acc = 0;
  for (; i < n; ++i) {
    char c = text[i];
    if (c < '0' || c > '9')
      return false;
    U digit = static_cast<U>(c - '0');
    // Tests acc * 10 + digit > limit without computing it, since the product could wrap. For 32
    // bits, 214748364 followed by 7 passes, and followed by 8 passes only with a minus.
    if (acc > (limit - digit) / 10)
      return false;
    acc = static_cast<U>(acc * 10 + digit);
  }
  // The subtraction is unsigned so that the magnitude of the lowest value converts without a
  // signed overflow.
  value = negative ? static_cast<T>(0 - acc) : static_cast<T>(acc);
  return true;
}

}  // namespace

bool TryStrToInt(std::string_view text, std::int32_t& value) { return TryReadInteger(text, value); }
bool TryStrToInt64(std::string_view text, std::int64_t& value) { return TryReadInteger(text, value); }

std::int32_t StrToInt(std::string_view text) {
  std::int32_t v;
  // V is set only on success, so this relies on RaiseConvertError not returning. The other raising
  // readers do the same.
  if (!TryStrToInt(text, v))
    RaiseConvertError(kInvalidInteger, text);
  return v;
}

std::int64_t StrToInt64(std::string_view text) {
  std::int64_t v;
  if (!TryStrToInt64(text, v))
    RaiseConvertError(kInvalidInteger, text);
  return v;
}

// Hex is marked by "$" or "0x" after an optional sign; without a mark the untouched text goes to
// TryStrToInt64. The 64 hex bits are taken as they are, so "$FFFFFFFFFFFFFFFF" reads as -1, and a
// minus negates the result: "-$10" is -16.
bool TryStrToInt64OrHex(std::string_view text, std::int64_t& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && IsBlank(text[i]))
    ++i;
  std::size_t sign = i;
  if (i < n && (text[i] == '+' || text[i] == '-'))
    ++i;
  std::size_t digits = i;
  if (i < n && text[i] == '$')
    digits = i + 1;
  else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
    digits = i + 2;
  if (digits == i)
    return TryStrToInt64(text, value);
  // A mark with no digits after it is not a number.
  if (digits == n)
    return false;
  std::uint64_t acc = 0;
  for (i = digits; i < n; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    // The next shift would push out the top four bits. Only set bits count here, so leading zeros
    // may be of any number.
    if (acc >> 60)
      return false;  // a 17th significant digit
    acc = acc << 4 | digit;
  }
  value = static_cast<std::int64_t>(text[sign] == '-' ? 0 - acc : acc);
  return true;
}

// The range check applies to the 64-bit result, so hex is not wrapped to 32 bits: "$7FFFFFFF" is
// accepted, while "$80000000" is 2147483648 and is refused.
bool TryStrToIntOrHex(std::string_view text, std::int32_t& value) {
  std::int64_t v;
  if (!TryStrToInt64OrHex(text, v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Rebuilds the number with "." as separator and hands it to from_chars, so the caller's separator
// never reaches the library. Value is left alone on failure. Overflow fails, but underflow
// succeeds with a signed zero.
bool TryTextToFloat(std::string_view text, double& value, char decimalSeparator) {
  TNumberParts p;
  if (!ParseNumberParts(text, decimalSeparator, p))
    return false;
  std::size_t lead = 0;
  while (lead < p.Digits.size() && p.Digits[lead] == '0')
    ++lead;
  if (lead == p.Digits.size()) {
    value = p.Negative ? -0.0 : 0.0;
    return true;
  }
  // Decimal magnitude of the first significant digit: far below the smallest
  // subnormal the value is zero, which from_chars would call out of range.
  long magnitude = static_cast<long>(p.IntDigits) - static_cast<long>(lead) + p.Exponent;
  if (magnitude < -400) {
    value = p.Negative ? -0.0 : 0.0;
    return true;
  }
  std::string clean;
  clean.reserve(p.Digits.size() + 24);
  clean.append(p.Digits, 0, static_cast<std::size_t>(p.IntDigits));
  clean.push_back('.');
  clean.append(p.Digits, static_cast<std::size_t>(p.IntDigits));
  if (clean.size() == 1)
    clean.insert(clean.begin(), '0');
  clean.push_back('e');
  clean += std::to_string(p.Exponent);
  double v = 0;
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  // from_chars reports overflow and underflow with the same error, and the magnitude tells them
  // apart: a negative one can only be too small.
  if (res.ec == std::errc::result_out_of_range && magnitude < 0) {
    v = 0;
  } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
    return false;
  }
  value = p.Negative ? -v : v;
  return true;
}

// Works on the decimal digits without passing through a double, so every currency value is read
// exactly. Value is written only on success.
bool TryTextToCurrency(std::string_view text, TCurrency& value, char decimalSeparator) {
  TNumberParts p;
  if (!ParseNumberParts(text, decimalSeparator, p))
    return false;
  std::size_t lead = 0;
  while (lead < p.Digits.size() && p.Digits[lead] == '0')
    ++lead;
  std::string_view digits(p.Digits);
  digits.remove_prefix(lead);
  if (digits.empty()) {
    value = 0;
    return true;
  }
  // Scaled digits: those standing at or before the fourth decimal.
  long point = static_cast<long>(p.IntDigits) - static_cast<long>(lead) + p.Exponent;
  // How many digits form the scaled integer: "12.34565" has its point after 2 digits, so 6 are
  // kept and acc becomes 123456. Digits the text does not have count as zeros.
  long keep = point + 4;
  // The first digit is not zero, so more than 20 digits surely exceed 64 bits. Up to 20 fit the
  // 128-bit accumulator, and the limit check below settles them.
  if (keep > 20)
    return false;
  unsigned __int128 acc = 0;
  for (long i = 0; i < keep; ++i) {
    int d = i < static_cast<long>(digits.size()) ? digits[static_cast<std::size_t>(i)] - '0' : 0;
    acc = acc * 10 + static_cast<unsigned>(d);
  }
  if (keep >= 0 && keep < static_cast<long>(digits.size())) {
    // Round half to even on the digits past the fourth decimal; a value whose
    // first digit lies further out is below half a unit and rounds to zero.
    std::size_t first = static_cast<std::size_t>(keep);
    int next = digits[first] - '0';
    bool rest = digits.find_first_not_of('0', first + 1) != std::string_view::npos;
    // On an exact tie only an odd acc moves up: "12.34565" stays at 123456, while "12.34575" goes
    // from 123457 to 123458. Any nonzero digit after the 5 breaks the tie upward.
    if (next > 5 || (next == 5 && (rest || (acc & 1))))
      ++acc;
  }
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<std::int64_t>::max()) + (p.Negative ? 1 : 0);
  // Checked after rounding, because the round-up itself can step over the limit. The negative side
  // allows one more unit.
  if (acc > limit)
    return false;
  std::uint64_t magnitude = static_cast<std::uint64_t>(acc);
  value = p.Negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs) {
  return TryTextToFloat(text, value, fs.DecimalSeparator);
}

double StrToFloat(std::string_view text, const TFormatSettings& fs) {
  double v;
  if (!TryTextToFloat(text, v, fs.DecimalSeparator))
    RaiseConvertError(kInvalidFloat, text);
  return v;
}

TCurrency StrToCurr(std::string_view text, const TFormatSettings& fs) {
  TCurrency v;
  if (!TryTextToCurrency(text, v, fs.DecimalSeparator))
    RaiseConvertError(kInvalidFloat, text);
  return v;
}

std::string FloatToStrGeneral(double value, char decimalSeparator, int precision) {
  if (!std::isfinite(value))
    return NonFinite(value);
  if (precision < 1)
    precision = 1;
  // Seventeen significant digits are enough to tell any two doubles apart, so more would add
  // nothing.
  if (precision > 17)
    precision = 17;
  return GeneralText(FloatToDecimal(value, precision), precision, 0, decimalSeparator);
}

// Uses integer division only, so the text is exact: 12500 gives "1.25" and -5 gives "-0.0005".
std::string CurrToStrGeneral(TCurrency value, char decimalSeparator) {
  bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  unsigned frac = static_cast<unsigned>(magnitude % 10000);
  if (frac) {
    char buf[5] = {static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                   static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10), 0};
    std::string_view f(buf, 4);
    // Ends without an empty check because frac is not zero, so some digit stops it.
    while (f.back() == '0')
      f.remove_suffix(1);
    out.push_back(decimalSeparator);
    out += f;
  }
  return out;
}

std::string FloatToStr(double value, const TFormatSettings& fs) {
  return FloatToStrGeneral(value, fs.DecimalSeparator);
}

std::string CurrToStr(TCurrency value, const TFormatSettings& fs) {
  return CurrToStrGeneral(value, fs.DecimalSeparator);
}

// ---- the fixed, thousands, currency and scientific forms ----

namespace {

std::string Joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts)
    out += part;
  return out;
}

// Number must come without a sign, since the chosen layout places the minus or the parentheses.
// Format values not listed fall to the default layouts: currency string first, and parentheses
// around it for negatives.
std::string CurrencyText(std::string_view number, bool negative, const TFormatSettings& fs) {
  std::string_view c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1:
        return Joined({number, c});
      case 2:
        return Joined({c, " ", number});
      case 3:
        return Joined({number, " ", c});
      default:
        return Joined({c, number});
    }
  }
  switch (fs.NegCurrFormat) {
    case 1:
      return Joined({"-", c, number});
    case 2:
      return Joined({c, "-", number});
    case 3:
      return Joined({c, number, "-"});
    case 4:
      return Joined({"(", number, c, ")"});
    case 5:
      return Joined({"-", number, c});
    case 6:
      return Joined({number, "-", c});
    case 7:
      return Joined({number, c, "-"});
    case 8:
      return Joined({"-", number, " ", c});
    case 9:
      return Joined({"-", c, " ", number});
    case 10:
      return Joined({number, " ", c, "-"});
    case 11:
      return Joined({c, " ", number, "-"});
    case 12:
      return Joined({c, " -", number});
    case 13:
      return Joined({number, "- ", c});
    case 14:
      return Joined({"(", c, " ", number, ")"});
    case 15:
      return Joined({"(", number, " ", c, ")"});
    default:
      return Joined({"(", c, number, ")"});
  }
}

// D to Digits decimals, the whole part grouped by thousands when asked.
std::string FixedText(TDecimal d, int digits, bool thousands, const TFormatSettings& fs) {
  RoundDecimal(d, digits);
  std::string ints;
  if (d.Point > 0) {
    std::size_t point = static_cast<std::size_t>(d.Point);
    ints.assign(d.Digits, 0, std::min(point, d.Digits.size()));
    ints.resize(point, '0');
  }
  if (ints.empty())
    ints.push_back('0');
  std::string out;
  for (std::size_t i = 0; i < ints.size(); ++i) {
    out.push_back(ints[i]);
    std::size_t rest = ints.size() - 1 - i;
    // A separator follows a digit when a multiple of three digits is still to come: in 1234567
    // that is after the 1 and after the 4.
    if (thousands && rest > 0 && rest % 3 == 0)
      out.push_back(fs.ThousandSeparator);
  }
  if (digits > 0) {
    out.push_back(fs.DecimalSeparator);
    std::string frac;
    if (!d.Digits.empty()) {
      // A negative Point stands for zeros right after the separator: 0.05 is "5" with Point -1 and
      // yields "05".
      if (d.Point < 0)
        frac.assign(static_cast<std::size_t>(-d.Point), '0');
      std::size_t from = d.Point > 0 ? static_cast<std::size_t>(d.Point) : 0;
      // From can lie past the digits when the whole part had trailing zeros, and append would
      // throw on such a position.
      if (from < d.Digits.size())
        frac.append(d.Digits, from);
    }
    frac.resize(static_cast<std::size_t>(digits), '0');
    out += frac;
  }
  return out;
}

// Digits means decimals in the fixed, number and currency forms, but the least number of exponent
// digits in the general and exponent forms. Precision must be at least 1 and has no effect on the
// fixed group.
std::string DecimalToStrF(TDecimal d, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  digits = std::clamp(digits, 0, 18);
  switch (format) {
    case ffGeneral:
      RoundSignificant(d, precision);
      return GeneralText(d, precision, digits, fs.DecimalSeparator);
    case ffExponent: {
      RoundSignificant(d, precision);
      std::string out = d.Negative && !d.Digits.empty() ? "-" : "";
      std::string mantissa = d.Digits.empty() ? "0" : d.Digits;
      // Puts back zeros removed by trimming, so that the mantissa shows exactly Precision digits:
      // 150 with precision 3 and digits 2 gives "1.50E+02".
      mantissa.resize(static_cast<std::size_t>(precision), '0');
      out.push_back(mantissa[0]);
      if (precision > 1) {
        out.push_back(fs.DecimalSeparator);
        out.append(mantissa, 1);
      }
      AppendExponent(out, d.Digits.empty() ? 0 : d.Point - 1, true, std::min(digits, 4));
      return out;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      TDecimal rounded = d;
      RoundDecimal(rounded, digits);
      // The sign is decided after rounding, so -0.004 to two decimals prints "0.00" and does not
      // take a negative currency layout.
      bool negative = d.Negative && !rounded.Digits.empty();
      std::string number = FixedText(rounded, digits, format != ffFixed, fs);
      if (format == ffCurrency)
        return CurrencyText(number, negative, fs);
      if (negative)
        number.insert(number.begin(), '-');
      return number;
    }
  }
  return std::string();
}

}  // namespace

// The double nearest 1.005 lies slightly below it, but at fifteen digits it reads 1.005 again, so
// two decimals give "1.01". A precision above 15 keeps more of the binary value, and 18 digits
// would give "1.00".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(value))
    return NonFinite(value);
  precision = std::clamp(precision, 1, 18);
  // Fifteen digits first, so that the rounding to Precision is decimal, half
  // away from zero, like the patterns'.
  return DecimalToStrF(FloatToDecimal(value, std::max(precision, 15)), format, precision, digits, fs);
}

std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
  if (format == ffGeneral)
    return CurrToStr(value, fs);
  // Nineteen digits hold any 64-bit magnitude, so precision never rounds a currency value. In
  // exponent form it also means that the mantissa is padded to 19 digits.
  return DecimalToStrF(CurrencyToDecimal(value), format, 19, digits, fs);
}

// ---- pattern formatting ----

namespace {

// What a section of a number pattern asks for, gathered in one scan.
struct TSectionInfo {
  int IntPlaces = 0;  // digit placeholders before the decimal point
  // Counts every placeholder from the first "0" on, so "#0#" shows at least two digits.
  int IntMin = 0;     // integer digits always shown
  int DecMax = 0;     // digit placeholders after the decimal point
  // A "0" also forces the "#" places before it: ".#0#" always shows two decimals.
  int DecMin = 0;     // decimals always shown (up to the last "0")
  bool Thousands = false;
  bool Scientific = false;
  int ExpMin = 0;  // exponent digits always shown
  bool HasDigits = false;
};

bool IsExponentAt(std::string_view s, std::size_t i) {
  return (s[i] == 'E' || s[i] == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-');
}

// Gathers the counts RenderSection needs before it can place any digit, since the first
// placeholder must know how many follow. Quoted text is skipped, and an unclosed quote runs to the
// end of the section.
TSectionInfo ScanSection(std::string_view s) {
  TSectionInfo info;
  bool afterPoint = false, seenZero = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      std::size_t close = s.find(c, i + 1);
      i = close == std::string_view::npos ? s.size() : close;
    } else if (IsExponentAt(s, i) && info.HasDigits) {
      info.Scientific = true;
      for (i += 2; i < s.size() && (s[i] == '0' || s[i] == '#'); ++i)
        if (s[i] == '0')
          ++info.ExpMin;
      break;
    } else if (c == '0' || c == '#') {
      info.HasDigits = true;
      if (afterPoint) {
        ++info.DecMax;
        if (c == '0')
          info.DecMin = info.DecMax;
      } else {
        ++info.IntPlaces;
        if (c == '0')
          seenZero = true;
        // Placeholders after the first "0" count even when they are "#".
        if (seenZero)
          ++info.IntMin;
      }
    } else if (c == '.' && !afterPoint) {
      afterPoint = true;
    } else if (c == ',') {
      info.Thousands = true;
    }
  }
  return info;
}

// Splits a pattern into its sections at ";" outside quotes.
int SplitSections(std::string_view format, std::string_view (&sections)[3]) {
  int count = 0;
  std::size_t start = 0;
  char quote = 0;
  // Runs one step past the end so that the last section is closed by the same branch, even inside
  // an unclosed quote.
  for (std::size_t i = 0; i <= format.size(); ++i) {
    if (i < format.size() && quote) {
      if (format[i] == quote)
        quote = 0;
      continue;
    }
    if (i < format.size() && (format[i] == '"' || format[i] == '\'')) {
      quote = format[i];
      continue;
    }
    if (i == format.size() || format[i] == ';') {
      if (count < 3)
        sections[count++] = format.substr(start, i - start);
      start = i + 1;
      if (count == 3)
        break;
    }
  }
  return count;
}

// Ignores the sign of D, which FormatDecimal has dealt with. Info must come from scanning this
// same section. The value is first split into integer and decimal digits, then the pattern is
// walked and each placeholder takes its digit.
void RenderSection(std::string& out, std::string_view s, const TSectionInfo& info, TDecimal d,
                   const TFormatSettings& fs) {
  int exponent = 0;
  if (info.Scientific) {
    int intPlaces = info.IntPlaces > 0 ? info.IntPlaces : 1;
    if (!d.Digits.empty()) {
      // Moves the point so that the mantissa fills the integer placeholders: 1234.5 in "0.00E+00"
      // gets exponent 3 and Point 1, and prints "1.23E+03".
      exponent = d.Point - intPlaces;
      d.Point = intPlaces;
      RoundDecimal(d, info.DecMax);
      // Rounding carried into an extra integer digit, which goes into the exponent: 9.996 in
      // "0.00E+00" becomes 10 and prints "1.00E+01".
      if (d.Point > intPlaces) {
        ++exponent;
        d.Point = intPlaces;
      }
    }
  } else {
    RoundDecimal(d, info.DecMax);
  }

  std::string intDigits;
  if (d.Point > 0) {
    std::size_t point = static_cast<std::size_t>(d.Point);
    intDigits.assign(d.Digits, 0, std::min(point, d.Digits.size()));
    if (point > d.Digits.size())
      intDigits.append(point - d.Digits.size(), '0');
  }
  // Without a "0" placeholder nothing is padded, so 0.5 prints ".50" in "#.00" but "0.50" in
  // "0.00".
  if (static_cast<int>(intDigits.size()) < info.IntMin)
    intDigits.insert(0, static_cast<std::size_t>(info.IntMin) - intDigits.size(), '0');
  std::string fracDigits;
  if (!d.Digits.empty()) {
    if (d.Point < 0)
      fracDigits.assign(static_cast<std::size_t>(-d.Point), '0');
    std::size_t from = d.Point > 0 ? static_cast<std::size_t>(d.Point) : 0;
    if (from < d.Digits.size())
      fracDigits.append(d.Digits, from);
  }
  if (static_cast<int>(fracDigits.size()) < info.DecMin)
    fracDigits.append(static_cast<std::size_t>(info.DecMin) - fracDigits.size(), '0');

  const int len = static_cast<int>(intDigits.size());
  auto emitInt = [&](int idx) {
    out.push_back(intDigits[static_cast<std::size_t>(idx)]);
    // Grouping counts digits from the right end of the number, not places in the pattern, so
    // literals between placeholders do not shift it.
    int remaining = len - 1 - idx;
    if (info.Thousands && remaining > 0 && remaining % 3 == 0)
      out.push_back(fs.ThousandSeparator);
  };

  int intSeen = 0, decSeen = 0;
  bool afterPoint = false;
  auto flushLeadingInts = [&]() {
    // Digits beyond the integer placeholders all go where the first one stands.
    for (int idx = 0; idx < len - info.IntPlaces; ++idx)
      emitInt(idx);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      std::size_t close = s.find(c, i + 1);
      if (close == std::string_view::npos)
        close = s.size();
      out.append(s.substr(i + 1, close - i - 1));
      i = close;
    } else if (info.Scientific && IsExponentAt(s, i)) {
      out.push_back(c);
      // "E+" shows a sign either way, "E-" only a minus.
      if (s[i + 1] == '+' || exponent < 0)
        out.push_back(exponent < 0 ? '-' : '+');
      std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
      if (static_cast<int>(e.size()) < info.ExpMin)
        e.insert(0, static_cast<std::size_t>(info.ExpMin) - e.size(), '0');
      out += e;
      for (i += 2; i < s.size() && (s[i] == '0' || s[i] == '#'); ++i) {
      }
      // The loop stopped on the first character after the exponent, and the outer loop's own step
      // would skip it.
      --i;
    } else if ((c == '0' || c == '#') && !afterPoint) {
      if (intSeen == 0)
        flushLeadingInts();
      // Placeholders line up with the number from the right. With fewer digits than placeholders
      // the index starts negative and those places print nothing; with more, the extra ones were
      // flushed already: 12345 in "0-00" prints "123-45".
      int idx = len - info.IntPlaces + intSeen;
      if (idx >= 0)
        emitInt(idx);
      ++intSeen;
    } else if ((c == '0' || c == '#') && afterPoint) {
      if (decSeen < static_cast<int>(fracDigits.size()))
        out.push_back(fracDigits[static_cast<std::size_t>(decSeen)]);
      ++decSeen;
    } else if (c == '.' && !afterPoint) {
      // No integer placeholder has written the whole part, so it goes before the separator: 12.5
      // in ".00" prints "12.50".
      if (info.IntPlaces == 0)
        flushLeadingInts();
      afterPoint = true;
      // The separator appears only when decimals follow, so 5 in "0.##" prints "5".
      if (!fracDigits.empty())
        out.push_back(fs.DecimalSeparator);
    } else if (c == ',') {
      // grouping was noted by the scan
    } else {
      out.push_back(c);
    }
  }
}

// Huge: a float of 19 or more integer digits, which only a scientific
// section can show; General is the text used instead.
std::string FormatDecimal(std::string_view format, const TDecimal& value, bool huge, const std::string& general,
                          const TFormatSettings& fs) {
  if (format.empty())
    return general;
  std::string_view sections[3];
  int count = SplitSections(format, sections);
  const bool negative = value.Negative && !value.Digits.empty();
  std::string_view section = sections[0];
  // A missing or empty negative section falls back to the positive one.
  if (negative && count > 1 && !sections[1].empty())
    section = sections[1];
  TSectionInfo info = ScanSection(section);
  if (huge && !info.Scientific)
    return general;
  TDecimal magnitude = value;
  magnitude.Negative = false;
  TDecimal rounded = magnitude;
  // Rounding uses the decimals of the chosen section, so -0.004 in "0.00;(0.00)" is found to be
  // zero and prints "0.00". A scientific section keeps all its leading digits, so only a true zero
  // counts there.
  if (!info.Scientific)
    RoundDecimal(rounded, info.DecMax);
  std::string out;
  if (rounded.Digits.empty()) {
    // Zero after rounding: the zero section, else the positive one, unsigned.
    section = count > 2 && !sections[2].empty() ? sections[2] : sections[0];
    info = ScanSection(section);
    RenderSection(out, section, info, TDecimal{}, fs);
    return out;
  }
  // A negative section supplies its own sign marks, so the minus is added only when the positive
  // section is used. Comparing start positions is enough, as an empty section 1 is never chosen.
  if (negative && section.data() == sections[0].data())
    out.push_back('-');
  // Takes the unrounded magnitude because RenderSection rounds by itself, and for scientific
  // sections only after moving the point.
  RenderSection(out, section, info, magnitude, fs);
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs) {
  if (!std::isfinite(value))
    return FloatToStr(value, fs);
  bool huge = std::fabs(value) >= 1e18;
  // Built only for the two cases in which FormatDecimal can return it, an empty pattern or a huge
  // value. The conditions in both places have to stay in step.
  std::string general = format.empty() || huge ? FloatToStr(value, fs) : std::string();
  return FormatDecimal(format, FloatToDecimal(value, 15), huge, general, fs);
}

std::string FormatCurr(std::string_view format, TCurrency value, const TFormatSettings& fs) {
  std::string general = format.empty() ? CurrToStr(value, fs) : std::string();
  // Never huge: a 64-bit count of ten-thousandths has at most 15 integer digits.
  return FormatDecimal(format, CurrencyToDecimal(value), false, general, fs);
}

}  // namespace kestro
