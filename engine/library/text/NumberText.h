// Number texts of the engine and the dataset layer: reading integers, floats
// and four-decimal currency values, their general, fixed, thousands, currency
// and scientific text forms, and the number pattern language of
// FormatFloat/FormatCurr ("#,##0.00;(#,##0.00);Zero", "0.00E+00", quoted
// literals). Separators come from the caller or a TFormatSettings; no routine
// depends on the C library's locale. All routines are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/text/FormatSettings.h"

namespace kestro {

// A four-decimal scaled integer: the value times 10,000.
using TCurrency = std::int64_t;
inline constexpr std::int64_t kCurrencyScale = 10000;

// Decimal integers: optional leading blanks, an optional sign, digits; false
// for anything else or a value outside the type.
bool TryStrToInt(std::string_view text, std::int32_t& value);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
// As the Try forms; raise EConvertError "'%s' is not a valid integer value".
std::int32_t StrToInt(std::string_view text);
std::int64_t StrToInt64(std::string_view text);
// The dataset layer's integer reading: as TryStrToInt/TryStrToInt64, and also
// hexadecimal digits after "$" or "0x" (behind the optional sign). A
// hexadecimal text reads as a 64-bit pattern ("$FFFFFFFFFFFFFFFF" is -1)
// whose value must then fit the type.
bool TryStrToIntOrHex(std::string_view text, std::int32_t& value);
bool TryStrToInt64OrHex(std::string_view text, std::int64_t& value);

// A float: blanks, sign, digits with at most one DecimalSeparator, an optional
// exponent (E or e, sign, digits), blanks. The value is correctly rounded;
// false for a text that is no number or whose value overflows a double.
bool TryTextToFloat(std::string_view text, double& value, char decimalSeparator);
// The same grammar read exactly and rounded (half to even) to four decimals;
// false when the value lies outside the currency range.
bool TryTextToCurrency(std::string_view text, TCurrency& value, char decimalSeparator);
// TryTextToFloat with the settings' decimal separator.
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs);
// Raise EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& fs);
TCurrency StrToCurr(std::string_view text, const TFormatSettings& fs);

// General float text: up to Precision significant digits, fixed notation while
// the value, taken to Precision digits, has at most Precision integer digits
// and is at least 0.0001; scientific ("1.5E20", "1E-5") otherwise; "NAN",
// "INF", "-INF".
std::string FloatToStrGeneral(double value, char decimalSeparator, int precision = 15);
// General currency text: the whole part, then up to four decimals without
// trailing zeros ("1.5", "-0.0001", "100").
std::string CurrToStrGeneral(TCurrency value, char decimalSeparator);
std::string FloatToStr(double value, const TFormatSettings& fs);
std::string CurrToStr(TCurrency value, const TFormatSettings& fs);

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The text forms of a float, taken first to max(Precision, 15) significant
// digits and then rounded half away from zero:
//   ffGeneral   the general text to Precision digits; Digits is the least
//               number of exponent digits of the scientific form
//   ffExponent  d.dddE+dd: Precision digits, at least Digits (up to 4)
//               exponent digits
//   ffFixed     Digits decimals; ffNumber the same with thousand separators
//   ffCurrency  ffNumber placed with CurrencyString by CurrencyFormat
//               (0 "$1", 1 "1$", 2 "$ 1", 3 "1 $") or, for a negative amount,
//               by NegCurrFormat: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-",
//               4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1",
//               10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)",
//               15 "(1 $)"
// Precision is held to 1..18 and Digits to 0..18; a value that rounds to zero
// has no sign. Non-finite values give "NAN", "INF", "-INF". Never fails.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
// The same forms of an exact currency value (all its digits; ffGeneral is
// CurrToStr's text).
std::string CurrToStrF(TCurrency value, TFloatFormat format, int digits, const TFormatSettings& fs);

// Pattern formatting. Up to three sections split by ";" (positive, negative,
// zero; an empty or missing section falls back to the positive one, and the
// negative section shows no minus sign). "0" is a digit shown always, "#" a
// digit shown when significant, the first "." the decimal separator, any ","
// turns on thousands grouping, "E+"/"E-" (either case) a scientific exponent,
// '...' and "..." literal text; every other character is copied. An empty
// format gives the general text, and so does a float of 19 or more integer
// digits unless its section is scientific. The value is rounded half away
// from zero at the last decimal placeholder, after first being taken to 15
// significant digits (a currency value keeps all its digits).
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs);
std::string FormatCurr(std::string_view format, TCurrency value, const TFormatSettings& fs);

}  // namespace kestro
