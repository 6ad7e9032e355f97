// Number texts of the engine: reading integers, floats and four-decimal
// currency values, their general text forms, and the number pattern language
// of FormatFloat/FormatCurr ("#,##0.00;(#,##0.00);Zero", "0.00E+00", quoted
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

// A float: blanks, sign, digits with at most one DecimalSeparator, an optional
// exponent (E or e, sign, digits), blanks. The value is correctly rounded;
// false for a text that is no number or whose value overflows a double.
bool TryTextToFloat(std::string_view text, double& value, char decimalSeparator);
// The same grammar read exactly and rounded (half to even) to four decimals;
// false when the value lies outside the currency range.
bool TryTextToCurrency(std::string_view text, TCurrency& value, char decimalSeparator);
// Raise EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& fs);
TCurrency StrToCurr(std::string_view text, const TFormatSettings& fs);

// General float text: up to Precision significant digits, fixed notation while
// the value has at most Precision integer digits and is at least 0.00001,
// scientific ("1.5E20", "1E-7") otherwise; "NAN", "INF", "-INF".
std::string FloatToStrGeneral(double value, char decimalSeparator, int precision = 15);
// General currency text: the whole part, then up to four decimals without
// trailing zeros ("1.5", "-0.0001", "100").
std::string CurrToStrGeneral(TCurrency value, char decimalSeparator);
std::string FloatToStr(double value, const TFormatSettings& fs);
std::string CurrToStr(TCurrency value, const TFormatSettings& fs);

// Pattern formatting. Up to three sections split by ";" (positive, negative,
// zero; an empty or missing section falls back to the positive one, and the
// negative section shows no minus sign). "0" is a digit shown always, "#" a
// digit shown when significant, the first "." the decimal separator, any ","
// turns on thousands grouping, "E+"/"E-" (either case) a scientific exponent,
// '...' and "..." literal text; every other character is copied. An empty
// format gives the general text. The value is rounded half away from zero at
// the last decimal placeholder, after first being taken to 15 significant digits.
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs);
std::string FormatCurr(std::string_view format, TCurrency value, const TFormatSettings& fs);

}  // namespace kestro
