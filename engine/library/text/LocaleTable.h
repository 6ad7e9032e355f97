// The locales the engine knows besides locale 0: Windows locale identifier,
// ANSI code page, collation locale, name and abbreviation. A fixed table, so
// every machine lists and orders the same locales whatever it has installed.
#pragma once

#include <cstdint>
#include <span>

namespace kestro {

struct TLocaleInfo {
  std::uint32_t LocaleId;    // Windows locale identifier (sort id << 16 | language id)
  std::uint16_t CodePage;    // single-byte ANSI code page of the locale's text
  const char* IcuLocale;     // collation and case-mapping locale
  const char* Name;          // the language name the system gives
  const char* Abbreviation;  // three-letter language abbreviation
};

// Every locale of the table in ascending LocaleId, the alternate sort orders
// (sort id other than 0, such as the German phone book 0x10407) included.
// The entries live for the whole process.
std::span<const TLocaleInfo> GetLocaleTable();

// The locales the system enumerates: those with the default sort (sort id 0),
// in ascending LocaleId. Alternate sort orders are not enumerated; the locale
// list adds the German phone book itself.
std::span<const TLocaleInfo> GetSystemLocales();

// The entry of LocaleId, or null when the table has none (locale 0 has none).
const TLocaleInfo* FindLocaleInfo(std::uint32_t LocaleId);

// Position of LocaleId in GetLocaleTable(), or -1 when it is not there.
int FindLocaleIndex(std::uint32_t LocaleId);

// The ANSI code page of a locale: 1252 for locale 0 and for unknown locales.
std::uint16_t GetLocaleCodePage(std::uint32_t LocaleId);

}  // namespace kestro
