// Number and date text of the dataset layer. The settings object, the number
// and date pattern languages and their parsers are the engine library's
// (engine/library/text NumberText.h, DateTimeText.h); this header names them
// in plat and adds what the layer's own types need: the user's settings,
// the Currency forms and the integer reading that also takes hexadecimal.
// Settings are a plain value: each dataset holds its own copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/NumberText.h"
#include "platform/data/Variant.h"

namespace plat {

using kestro::TFormatSettings;

// The settings of the user's locale, which this layer takes as US English:
// "$" before the amount and negative amounts in parentheses, dates "m/d/yyyy"
// with "/", 12-hour times "h:mm AMPM" and "h:mm:ss AMPM"; today comes from
// the system clock. Immutable; lives for the whole program.
const TFormatSettings& UserFormatSettings();

using kestro::TFloatFormat;
using enum kestro::TFloatFormat;

using kestro::CurrToStr;
using kestro::CurrToStrF;
using kestro::DateTimeToStr;
using kestro::DateToStr;
using kestro::FloatToStr;
using kestro::FloatToStrF;
using kestro::FormatCurr;
using kestro::FormatDateTime;
using kestro::FormatFloat;
using kestro::StrToDate;
using kestro::StrToDateTime;
using kestro::StrToFloat;
using kestro::StrToTime;
using kestro::TimeToStr;
using kestro::TryStrToDate;
using kestro::TryStrToDateTime;
using kestro::TryStrToFloat;
using kestro::TryStrToTime;

// The Currency forms of the engine's four-decimal routines.
inline std::string FormatCurr(std::string_view format, Currency value, const TFormatSettings& fs) {
  return kestro::FormatCurr(format, value.Scaled(), fs);
}
inline std::string CurrToStr(Currency value, const TFormatSettings& fs) {
  return kestro::CurrToStr(value.Scaled(), fs);
}
inline std::string CurrToStrF(Currency value, TFloatFormat format, int digits, const TFormatSettings& fs) {
  return kestro::CurrToStrF(value.Scaled(), format, digits, fs);
}
// Currency reading: the float grammar read exactly and rounded half to even
// to four decimals; false outside the currency range.
inline bool TryStrToCurr(std::string_view text, Currency& value, const TFormatSettings& fs) {
  kestro::TCurrency scaled;
  if (!kestro::TryTextToCurrency(text, scaled, fs.DecimalSeparator))
    return false;
  value = Currency::FromScaled(scaled);
  return true;
}

// Decimal or hexadecimal ("$FF", "0xFF") integers after optional blanks and
// sign. StrTo... raises EConvertError "'%s' is not a valid integer value".
inline bool TryStrToInt(std::string_view text, int32_t& value) { return kestro::TryStrToIntOrHex(text, value); }
inline bool TryStrToInt64(std::string_view text, int64_t& value) { return kestro::TryStrToInt64OrHex(text, value); }
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

}  // namespace plat
