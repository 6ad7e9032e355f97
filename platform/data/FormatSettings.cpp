// The user's formatting settings and the raising integer readers of the
// dataset layer; everything else is the engine library's.
#include "platform/data/FormatSettings.h"

namespace plat {

const TFormatSettings& UserFormatSettings() {
  // US English: the fields not named keep locale 0's values, which agree.
  static const TFormatSettings settings{.CurrencyString = "$",
                                        .DateSeparator = '/',
                                        .ShortDateFormat = "m/d/yyyy",
                                        .ShortTimeFormat = "h:mm AMPM",
                                        .LongTimeFormat = "h:mm:ss AMPM",
                                        .Now = {}};
  return settings;
}

int32_t StrToInt(std::string_view text) {
  int32_t v;
  if (!TryStrToInt(text, v))
    kestro::RaiseConvertError("'%s' is not a valid integer value", text);
  return v;
}

int64_t StrToInt64(std::string_view text) {
  int64_t v;
  if (!TryStrToInt64(text, v))
    kestro::RaiseConvertError("'%s' is not a valid integer value", text);
  return v;
}

}  // namespace plat
