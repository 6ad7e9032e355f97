// Table locales: the list of locales the engine supports (locale 0 "ANSI
// Standard" first, then the others by name), each with its characters in
// collation order, and the number, date and time formats of a locale.
// The list is filled once and only read afterwards: any thread may read it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/library/text/FormatSettings.h"

namespace kestro {

inline constexpr std::string_view kAnsiStandardName = "ANSI Standard";
inline constexpr std::string_view kAnsiStandardAbbreviation = "ANSI";
inline constexpr std::uint32_t kGermanPhoneBookLocaleId = 0x10407;

// The characters 0 to 255 in a locale's collation order: positions 0 to 30
// hold themselves; positions 31 to 255 the characters 31 to 255 from the
// lowest to the highest under the locale. Locale 0 gives the identity.
using TSortTable = std::array<std::uint8_t, 256>;

class TDataLocale {
public:
  TDataLocale(std::uint32_t localeId, std::string_view localeName, std::string_view abbreviation);

  std::uint32_t LocaleId() const { return localeId_; }
  const std::string& LocaleName() const { return localeName_; }
  const std::string& Abbreviation() const { return abbreviation_; }

  // The sort table, built on the first call (thread-safe); the reference
  // lives as long as the locale.
  const TSortTable& GetSortTable() const;

private:
  std::uint32_t localeId_;
  std::string localeName_;    // at most 255 bytes
  std::string abbreviation_;  // at most 255 bytes
  mutable TSortTable sortTable_{};
  mutable std::once_flag sortTableBuilt_;
};

// The engine's list of locales.
class TDataLocales {
public:
  // Fills the list: every locale the system enumerates that has an
  // abbreviation, the German phone-book order after German (Germany),
  // sorted by name (case-sensitive), then "ANSI Standard" at position 0.
  // Replaces what was loaded before. Raises only on out-of-memory.
  void LoadLocales();
  // Empties the list, last first.
  void FreeLocales();

  std::size_t Count() const { return locales_.size(); }
  const TDataLocale& At(std::size_t index) const { return *locales_[index]; }

  // True when a locale of the list has this name, ignoring case.
  bool LocaleExists(std::string_view name) const;
  // The LocaleId of the first locale with this name (ignoring case); 0 when
  // there is none.
  std::uint32_t GetLocaleId(std::string_view name) const;
  // The sort table of the first locale with this identifier, or that of
  // locale 0 when the list has none. An empty list gives the identity.
  const TSortTable& GetLocaleSortTable(std::uint32_t localeId) const;

private:
  std::vector<std::unique_ptr<TDataLocale>> locales_;
};

// The process's locale list, loaded on the first call; every engine object
// of the process sees the same locales. Thread-safe.
const TDataLocales& GetDataLocales();

// True for 0 and for a locale installed on the system.
bool IsValidLocale(std::uint32_t localeId);

// Fills Settings with the formats of a locale. Locale 0 gets the engine's
// fixed formats ("yyyy-mm-dd", "." and the English names); any other locale
// reads the system's locale data, an empty or unknown item taking its
// default ("$", "M/d/yyyy", ...). Texts come in the locale's code page.
// Never fails.
void GetLocaleFormatSettings(std::uint32_t localeId, TFormatSettings& settings);

// How the two time formats are built from a locale's clock: the hour is "hh"
// with leading zeros, else "h"; a 12-hour clock adds " AMPM".
void BuildTimeFormats(bool leadingZero, bool twelveHour, TFormatSettings& settings);

}  // namespace kestro
