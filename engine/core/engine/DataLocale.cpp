// The locale list, sort tables and locale formats. Names and identifiers come
// from the fixed locale table, collation from the locale collation routines,
// and the formats of a locale from ICU's locale data, converted to the
// locale's code page and to the system's date pattern letters.
#include "engine/core/engine/DataLocale.h"

#include <unicode/datefmt.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

#include "engine/library/text/LocaleCollation.h"
#include "engine/library/text/LocaleTable.h"

namespace kestro {

namespace {

constexpr std::size_t kMaxLocaleNameLength = 255;
constexpr std::uint32_t kGerman = 7;
// Locale names are ordered as the system orders text for its users.
constexpr std::uint32_t kNameOrderLocale = 0x0409;

// Text of up to 255 bytes comes through whole, because substr clamps the count to what is there.
std::string Cut(std::string_view text) { return std::string(text.substr(0, kMaxLocaleNameLength)); }

// Text of a locale's data in the locale's code page; characters the code
// page lacks are dropped (a narrow no-break space becomes the plain one).
std::string ToCodePage(const icu::UnicodeString& text, std::uint16_t codePage) {
  // Works on a copy because the replacement edits in place. Without it a thousands separator of
  // U+202F would be skipped for a code page such as 1252, the result would be empty, and SetChar
  // would keep the old separator.
  icu::UnicodeString copy(text);
  copy.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(static_cast<UChar>(0x00A0)));
  // The converter is looked up by name, for example "windows-1252" for 1252. A code page ICU has
  // no converter for gives an empty string, which SetText and SetChar take as "keep the current
  // value".
  const std::string name = "windows-" + std::to_string(codePage);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status))
    return {};
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
  // Room for two bytes per UTF-16 unit plus a few spare. If the text needed more, ICU would report
  // an overflow, which is a failure status, and the result would be empty rather than cut short.
  std::string out(static_cast<std::size_t>(copy.length()) * 2 + 4, '\0');
  // ICU calls do nothing when they are handed a failed status, so it is cleared before the
  // conversion.
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()), copy.getBuffer(),
                                    copy.length(), &status);
  ucnv_close(converter);
  if (U_FAILURE(status))
    return {};
  // ICU returns the number of bytes written without the terminator; the rest of the buffer is cut
  // off here.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool IsPatternLetter(UChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// An ICU date pattern in the system's pattern letters: years as "yy" or
// "yyyy", months "M" to "MMMM", days "d"/"dd", weekdays "ddd"/"dddd"; eras
// and other calendar fields are dropped, quoted literals kept.
icu::UnicodeString ToSystemDatePattern(const icu::UnicodeString& pattern) {
  // Walks the pattern in three kinds of pieces: quoted literals, single non-letters, and runs of
  // one repeated letter. For example "EEEE, MMMM d, y" becomes "dddd, MMMM d, yyyy", and "M/d/yy"
  // becomes "M/d/yyyy".
  icu::UnicodeString out;
  const int32_t n = pattern.length();
  for (int32_t i = 0; i < n;) {
    const UChar c = pattern.charAt(i);
    if (c == u'\'') {
      int32_t j = i + 1;
      while (j < n && pattern.charAt(j) != u'\'')
        ++j;
      // Copies the literal with its quotes, so letters inside it are not read as fields. The min
      // keeps an unclosed quote within the pattern; it then runs to the end.
      out.append(pattern, i, std::min(j + 1, n) - i);
      i = j + 1;
      continue;
    }
    if (!IsPatternLetter(c)) {
      out.append(c);
      ++i;
      continue;
    }
    // The length of the run carries the meaning (MM against MMMM), so the whole run is consumed
    // before it is translated.
    int32_t run = 1;
    while (i + run < n && pattern.charAt(i + run) == c)
      ++run;
    i += run;
    switch (c) {
      case u'y':
        out.append(u"yyyy");  // the system's short dates show the whole year
        break;
      case u'M':
      case u'L':
        // The constructor takes capacity, character and count. Runs above four, ICU's narrow month
        // names, are held to "MMMM"; the standalone letter L is written as M too.
        out.append(icu::UnicodeString(static_cast<int32_t>(std::min(run, 4)), static_cast<UChar32>(u'M'),
                                      static_cast<int32_t>(std::min(run, 4))));
        break;
      case u'd':
        out.append(run >= 2 ? u"dd" : u"d");
        break;
      case u'E':
      case u'c':
      case u'e':
        out.append(run >= 4 ? u"dddd" : u"ddd");
        break;
      default:
        break;  // eras, quarters, week fields: not in the system's patterns
    }
  }
  // A dropped field can leave its neighbouring blank at either end: "y G" turns into "yyyy "
  // before this trim.
  out.trim();
  return out;
}

// The pattern of a date or time format of the locale; empty when ICU gives
// no pattern-based format.
icu::UnicodeString PatternOf(icu::DateFormat* made) {
  // Takes ownership of the format passed in, so callers hand over the result of a create call
  // directly. A null pointer fails the cast below and yields the empty pattern.
  std::unique_ptr<icu::DateFormat> format(made);
  icu::UnicodeString pattern;
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get()))
    simple->toPattern(pattern);
  return pattern;
}

icu::UnicodeString DatePattern(const icu::Locale& locale, icu::DateFormat::EStyle style) {
  return PatternOf(icu::DateFormat::createDateInstance(style, locale));
}

// The first character of a pattern, outside quotes, that is neither a
// pattern letter nor blank, from position From on.
UChar FirstSeparator(const icu::UnicodeString& pattern, int32_t from) {
  // Assumes that From lies outside a quoted literal. In "HH 'h' mm" nothing qualifies, so the
  // result is 0 and the callers leave their separator as it was.
  bool quoted = false;
  for (int32_t i = from; i < pattern.length(); ++i) {
    const UChar c = pattern.charAt(i);
    if (c == u'\'')
      quoted = !quoted;
    else if (!quoted && !IsPatternLetter(c) && c != u' ' && c != 0x00A0 && c != 0x202F)
      return c;
  }
  return 0;
}

// Windows currency-position codes: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"; and the
// matching negative forms with a leading minus: 1 "-$1", 5 "-1$", 9 "-$ 1",
// 8 "-1 $".
void CurrencyPositions(const icu::UnicodeString& pattern, int& positive, int& negative) {
  // Only the order of the currency sign and the first digit place matters, plus whether a blank
  // touches the sign on the number's side. In "#,##0.00 ¤" the digit is at 0, the sign at 9 and a
  // blank at 8, giving 3 and 8; "¤#,##0.00" gives 0 and 1.
  const int32_t sign = pattern.indexOf(static_cast<UChar>(0x00A4));
  int32_t digit = -1;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const UChar c = pattern.charAt(i);
    if (c == u'#' || c == u'0') {
      digit = i;
      break;
    }
  }
  // Without a sign or a digit place both results keep the values the caller had set.
  if (sign < 0 || digit < 0)
    return;
  auto isBlank = [&](int32_t i) {
    if (i < 0 || i >= pattern.length())
      return false;
    const UChar c = pattern.charAt(i);
    return c == u' ' || c == 0x00A0 || c == 0x202F;
  };
  if (sign < digit) {
    const bool blank = isBlank(sign + 1);
    positive = blank ? 2 : 0;
    negative = blank ? 9 : 1;
  } else {
    const bool blank = isBlank(sign - 1);
    positive = blank ? 3 : 1;
    negative = blank ? 8 : 5;
  }
}

// Sets Target to the converted text unless that is empty.
void SetText(std::string& target, const icu::UnicodeString& text, std::uint16_t codePage) {
  std::string converted = ToCodePage(text, codePage);
  if (!converted.empty())
    target = std::move(converted);
}

// Keeps just the first byte of the converted text, since the target is a single char; empty text
// leaves the target alone.
void SetChar(char& target, const icu::UnicodeString& text, std::uint16_t codePage) {
  const std::string converted = ToCodePage(text, codePage);
  if (!converted.empty())
    target = converted[0];
}

// The defaults of a locale whose data give nothing.
void SetSystemDefaults(TFormatSettings& s) {
  // Starts from a fresh TFormatSettings, so everything the caller had in it is lost, including the
  // clock and year window that GetLocaleFormatSettings saves and puts back.
  s = TFormatSettings{};
  s.CurrencyString = "$";
  s.CurrencyFormat = 0;
  s.NegCurrFormat = 0;
  s.ThousandSeparator = ',';
  s.DecimalSeparator = '.';
  s.CurrencyDecimals = 0;
  s.DateSeparator = '/';
  s.ShortDateFormat = "M/d/yyyy";
  s.LongDateFormat = "dddd, MMMM dd, yyyy";
  s.TimeSeparator = ':';
  s.TimeAMString = "AM";
  s.TimePMString = "PM";
  // Gives "h:mm AMPM" and "h:mm:ss AMPM".
  BuildTimeFormats(false, true, s);
}

// Overwrites only what ICU supplies. Each early return leaves the remaining fields as they were,
// so the settings must already hold usable defaults.
void ReadNumberFormats(const icu::Locale& locale, std::uint16_t codePage, TFormatSettings& s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberFormat> currency(icu::NumberFormat::createCurrencyInstance(locale, status));
  if (U_FAILURE(status) || !currency)
    return;
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(currency.get());
  if (!decimal)
    return;
  const icu::DecimalFormatSymbols* symbols = decimal->getDecimalFormatSymbols();
  if (symbols) {
    SetText(s.CurrencyString, symbols->getSymbol(icu::DecimalFormatSymbols::kCurrencySymbol), codePage);
    SetChar(s.ThousandSeparator, symbols->getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol), codePage);
    SetChar(s.DecimalSeparator, symbols->getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol), codePage);
  }
  icu::UnicodeString pattern;
  decimal->toPattern(pattern);
  CurrencyPositions(pattern, s.CurrencyFormat, s.NegCurrFormat);
  // The pattern's least number of decimals is the currency's usual one, such as 2 for the dollar
  // and 0 for the yen.
  s.CurrencyDecimals = decimal->getMinimumFractionDigits();
}

void ReadDateFormats(const icu::Locale& locale, std::uint16_t codePage, TFormatSettings& s) {
  const icu::UnicodeString shortDate = DatePattern(locale, icu::DateFormat::kShort);
  // Taken from the raw ICU pattern: "dd.MM.yy" gives '.'. A result of 0 means none was found, and
  // the default stays.
  if (const UChar sep = FirstSeparator(shortDate, 0))
    SetChar(s.DateSeparator, icu::UnicodeString(sep), codePage);
  SetText(s.ShortDateFormat, ToSystemDatePattern(shortDate), codePage);
  // The full style is used because it is the one that normally carries the weekday.
  SetText(s.LongDateFormat, ToSystemDatePattern(DatePattern(locale, icu::DateFormat::kFull)), codePage);

  const icu::UnicodeString timePattern =
      PatternOf(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  bool leadingZero = false;
  bool twelveHour = false;
  for (int32_t i = 0; i < timePattern.length(); ++i) {
    const UChar c = timePattern.charAt(i);
    // The first hour letter decides everything: h (1-12) and K (0-11) are twelve-hour clocks, H
    // (0-23) and k (1-24) are not. Doubled, it means a leading zero. "HH:mm:ss" therefore leads to
    // "hh:mm:ss", and "h:mm:ss a" to "h:mm:ss AMPM".
    if (c == u'h' || c == u'H' || c == u'k' || c == u'K') {
      twelveHour = c == u'h' || c == u'K';
      leadingZero = i + 1 < timePattern.length() && timePattern.charAt(i + 1) == c;
      // The search starts at the hour so that anything written before it, such as a day-period
      // marker, cannot supply the separator.
      if (const UChar sep = FirstSeparator(timePattern, i))
        SetChar(s.TimeSeparator, icu::UnicodeString(sep), codePage);
      break;
    }
  }
  // Runs even if no hour letter was found; both flags are then false and the formats become "h:mm"
  // and "h:mm:ss".
  BuildTimeFormats(leadingZero, twelveHour, s);

  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status))
    return;
  int32_t count = 0;
  const icu::UnicodeString* ampm = symbols.getAmPmStrings(count);
  if (count >= 2) {
    SetText(s.TimeAMString, ampm[0], codePage);
    SetText(s.TimePMString, ampm[1], codePage);
  }
  using Sym = icu::DateFormatSymbols;
  // Standalone names are the forms used outside a full date, which differ in languages that
  // inflect month names. The limit of 12 protects the target array where a calendar has a
  // thirteenth month. The arrays belong to the symbols object and are only read while it lives.
  const icu::UnicodeString* months = symbols.getMonths(count, Sym::STANDALONE, Sym::ABBREVIATED);
  for (int32_t i = 0; i < std::min(count, 12); ++i)
    SetText(s.ShortMonthNames[i], months[i], codePage);
  months = symbols.getMonths(count, Sym::STANDALONE, Sym::WIDE);
  for (int32_t i = 0; i < std::min(count, 12); ++i)
    SetText(s.LongMonthNames[i], months[i], codePage);
  // Weekday arrays start at index 1 with Sunday.
  const icu::UnicodeString* days = symbols.getWeekdays(count, Sym::STANDALONE, Sym::ABBREVIATED);
  // Indices 1 to 7 go to slots 0 to 6, so Sunday lands in slot 0; index 0 is unused by ICU.
  for (int32_t i = 1; i < std::min(count, 8); ++i)
    SetText(s.ShortDayNames[i - 1], days[i], codePage);
  days = symbols.getWeekdays(count, Sym::STANDALONE, Sym::WIDE);
  for (int32_t i = 1; i < std::min(count, 8); ++i)
    SetText(s.LongDayNames[i - 1], days[i], codePage);
}

}  // namespace

TDataLocale::TDataLocale(std::uint32_t localeId, std::string_view localeName, std::string_view abbreviation)
    : localeId_(localeId), localeName_(Cut(localeName)), abbreviation_(Cut(abbreviation)) {}

// Builds the table on first use, once even with several threads calling, and hands out a reference
// that lives as long as this object. An entry holds the character that belongs at that position of
// the sort order.
const TSortTable& TDataLocale::GetSortTable() const {
  std::call_once(sortTableBuilt_, [this] {
    std::array<std::uint8_t, 225> chars;
    // Fills in the 225 codes 31 to 255. Locale 0 skips the sort, so its table maps each position
    // to itself.
    std::iota(chars.begin(), chars.end(), std::uint8_t{31});
    if (localeId_ != 0)
      std::stable_sort(chars.begin(), chars.end(),
                       [this](std::uint8_t a, std::uint8_t b) { return CompareCharsByLocale(localeId_, a, b) < 0; });
    // Codes 0 to 30 keep their own positions whatever the locale; the sorted characters follow
    // from position 31.
    for (int i = 0; i < 31; ++i)
      sortTable_[i] = static_cast<std::uint8_t>(i);
    std::copy(chars.begin(), chars.end(), sortTable_.begin() + 31);
  });
  return sortTable_;
}

void TDataLocales::LoadLocales() {
  // Emptying the list first keeps a second load from doubling the entries. It also ends the life
  // of sort tables handed out by reference before.
  FreeLocales();
  for (const TLocaleInfo& info : GetSystemLocales()) {
    if (!info.Abbreviation || !*info.Abbreviation)
      continue;
    locales_.push_back(std::make_unique<TDataLocale>(info.LocaleId, info.Name, info.Abbreviation));
    // The low 16 bits are the language identifier; the sort order sits above them and is masked
    // off before the comparison with German.
    const std::uint32_t language = info.LocaleId & 0xFFFF;
    if (GetPrimaryLanguage(language) == kGerman && GetSubLanguage(language) == 1)
      locales_.push_back(
          std::make_unique<TDataLocale>(MakeLocaleId(static_cast<std::uint16_t>(MakeLanguageId(kGerman, 1)), 1),
                                        "German (German Phone Book)", "DEP"));
  }
  std::stable_sort(locales_.begin(), locales_.end(), [](const auto& a, const auto& b) {
    return CompareLocaleText(kNameOrderLocale, a->LocaleName(), b->LocaleName(), false) < 0;
  });
  // Inserted after the sort, so that locale 0 stands first whatever its name.
  locales_.insert(locales_.begin(), std::make_unique<TDataLocale>(0, kAnsiStandardName, kAnsiStandardAbbreviation));
}

void TDataLocales::FreeLocales() {
  while (!locales_.empty())
    locales_.pop_back();
}

bool TDataLocales::LocaleExists(std::string_view name) const {
  return std::any_of(locales_.begin(), locales_.end(),
                     [&](const auto& l) { return CompareShortText(l->LocaleName(), name) == 0; });
}

// An unknown name gives 0, which is also the identifier of the first loaded entry; LocaleExists
// tells the two cases apart. If names repeat, the first in list order wins.
std::uint32_t TDataLocales::GetLocaleId(std::string_view name) const {
  for (const auto& l : locales_)
    if (CompareShortText(l->LocaleName(), name) == 0)
      return l->LocaleId();
  return 0;
}

// Tries the requested locale, then the list's own locale 0, then a built-in one. The last step
// serves a list that was never loaded or has been freed; it is static so that the returned
// reference stays valid.
const TSortTable& TDataLocales::GetLocaleSortTable(std::uint32_t localeId) const {
  for (const auto& l : locales_)
    if (l->LocaleId() == localeId)
      return l->GetSortTable();
  for (const auto& l : locales_)
    if (l->LocaleId() == 0)
      return l->GetSortTable();
  static const TDataLocale identity(0, kAnsiStandardName, kAnsiStandardAbbreviation);
  return identity.GetSortTable();
}

const TDataLocales& GetDataLocales() {
  // Loaded on the first call, with later callers sharing the same constant list; the language
  // makes this initialisation safe between threads. Sort tables are still built one by one when
  // asked for.
  static const TDataLocales locales = [] {
    TDataLocales list;
    list.LoadLocales();
    return list;
  }();
  return locales;
}

bool IsValidLocale(std::uint32_t localeId) { return localeId == 0 || IsInstalledLocale(localeId); }

// The hour letter is h for both clocks; only the AMPM suffix marks twelve hours. True and false
// give "hh:mm" and "hh:mm:ss".
void BuildTimeFormats(bool leadingZero, bool twelveHour, TFormatSettings& settings) {
  const std::string hour = leadingZero ? "hh" : "h";
  const std::string suffix = twelveHour ? " AMPM" : "";
  settings.ShortTimeFormat = hour + ":mm" + suffix;
  settings.LongTimeFormat = hour + ":mm:ss" + suffix;
}

void GetLocaleFormatSettings(std::uint32_t localeId, TFormatSettings& settings) {
  // Saved before either branch below resets the whole structure.
  const TNowFunction now = settings.Now;
  const int window = settings.TwoDigitYearCenturyWindow;
  const TLocaleInfo* info = localeId == 0 ? nullptr : FindLocaleInfo(localeId);
  if (localeId == 0) {
    settings = TFormatSettings{};  // its defaults are locale 0's formats
  } else {
    // Must come before the readers, which skip whatever ICU cannot give. An identifier missing
    // from the locale table ends up with these defaults alone.
    SetSystemDefaults(settings);
    if (info) {
      const icu::Locale locale(info->IcuLocale);
      ReadNumberFormats(locale, info->CodePage, settings);
      ReadDateFormats(locale, info->CodePage, settings);
    }
  }
  // The clock and the year window are the caller's, not the locale's.
  settings.Now = now;
  settings.TwoDigitYearCenturyWindow = window;
}

}  // namespace kestro
