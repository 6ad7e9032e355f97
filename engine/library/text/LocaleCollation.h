// Collation and case mapping of the engine's byte text under a locale. Locale 0
// compares unsigned bytes and maps case with the fixed Windows-1252 tables;
// every other locale of the locale table collates through a cached collator
// (string sort, accents ignored, case respected unless asked otherwise) and
// maps case one byte to one byte, so text never changes length.
// All routines are thread-safe and raise nothing. Comparisons return -1, 0, 1
// and never allocate once a locale's collators exist (built on first use).
// A locale that is neither 0 nor in the locale table behaves as locale 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestro {

// Compares two zero-terminated texts. Length 0 compares the whole texts;
// otherwise at most Length characters of each, stopping at a text's end.
// IgnoreCase compares without case (under locale 0 by the Windows-1252 upper
// table, without copying). A null pointer counts as the empty text.
int CompareLocaleStrings(std::uint32_t Locale, const char* S1, const char* S2, std::uint16_t Length, bool IgnoreCase);

// As CompareLocaleStrings over two whole byte texts given with their lengths
// (embedded zero bytes count as characters).
int CompareLocaleText(std::uint32_t Locale, std::string_view S1, std::string_view S2, bool IgnoreCase);

// One character against another, case-sensitive: under a locale by its
// collation (accents ignored), under locale 0 by unsigned byte value.
int CompareCharsByLocale(std::uint32_t Locale, std::uint8_t C1, std::uint8_t C2);

// The rank of every byte in the locale's single-character order, equal
// characters sharing a rank: CompareCharsByLocale compares these. Null for
// locale 0 (byte order). The table lives for the whole process.
const std::uint16_t* GetLocaleCharRanks(std::uint32_t Locale);

// CompareCharsByLocale under another name; range bounds step with it.
int CompareChars(std::uint32_t Locale, std::uint8_t C1, std::uint8_t C2);

// Names (files, tables, databases, aliases) compared without case: both folded
// by the Windows-1252 upper table, then by unsigned bytes, a shorter text
// before a longer one it begins.
int CompareShortText(std::string_view S1, std::string_view S2);

// Maps a zero-terminated text to upper / lower case in place, one byte to one
// byte: under a locale by its simple linguistic case mapping (a character whose
// partner is not in the code page stays), under locale 0 by Windows-1252.
void UpperCaseByLocale(std::uint32_t Locale, char* S);
void LowerCaseByLocale(std::uint32_t Locale, char* S);

// The same on Length bytes of a buffer (zero bytes included).
void UpperCaseBytesByLocale(std::uint32_t Locale, char* S, std::size_t Length);
void LowerCaseBytesByLocale(std::uint32_t Locale, char* S, std::size_t Length);

// Locale identifier layout: (SortId << 16) | LanguageId.
std::uint32_t MakeLocaleId(std::uint16_t LanguageId, std::uint16_t SortId);
// Language identifier layout: (SubLanguage << 10, kept to 18 bits) | primary language (8 bits).
std::uint32_t MakeLanguageId(std::uint32_t PrimaryLanguage, std::uint32_t SubLanguage);
std::uint32_t GetPrimaryLanguage(std::uint32_t LanguageId);  // low 10 bits
std::uint32_t GetSubLanguage(std::uint32_t LanguageId);      // bits 10 to 15

// True when LocaleId is in the locale table (0 is not: it is no system locale).
bool IsInstalledLocale(std::uint32_t LocaleId);

// Builds the collators and case tables of a locale now rather than on its
// first comparison. False for locale 0 and locales outside the table.
bool PrepareLocaleCollation(std::uint32_t LocaleId);

}  // namespace kestro
