// Free text routines the engine shares: strings, zero-terminated strings of
// the SQL string functions, paths and names, the wildcard and LIKE matchers,
// identifier character classes, query-plan texts, ISO calendar and millisecond
// parts, the wrapping counter. None raises, none keeps state; all may run on
// any thread. Text is Windows-1252 bytes, one byte per character. Results
// documented as short strings are cut to 255 bytes. Paths use "/" and accept
// "\" as a separator on input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

inline constexpr std::size_t kMaxShortString = 255;

// A set of byte values: bit c mod 8 of byte c div 8 stands for code c (the same
// bytes as bit c mod 32 of little-endian 32-bit word c div 32).
struct TCharSet {
  std::array<std::uint8_t, 32> Bits{};

  constexpr bool Contains(std::uint8_t c) const { return (Bits[c >> 3] >> (c & 7)) & 1; }
  constexpr void Include(std::uint8_t c) { Bits[c >> 3] = static_cast<std::uint8_t>(Bits[c >> 3] | (1u << (c & 7))); }
  constexpr void Exclude(std::uint8_t c) { Bits[c >> 3] = static_cast<std::uint8_t>(Bits[c >> 3] & ~(1u << (c & 7))); }
  constexpr bool Empty() const {
    for (std::uint8_t b : Bits)
      if (b)
        return false;
    return true;
  }
  friend constexpr bool operator==(const TCharSet&, const TCharSet&) = default;
};

// ---- Strings (positions 1-based; a negative count counts as 0) ----

std::string RepeatString(std::string_view S, int Count);
std::string CopyLeft(std::string_view S, int Count);
std::string CopyRight(std::string_view S, int Count);
// Count characters from position Start (a Start below 1 counts as 1).
std::string CopyMid(std::string_view S, int Start, int Count);
std::string PadLeft(std::string_view S, int Length, char Ch);
// Position of the first / last occurrence of SubStr in S; 0 when absent or empty.
int FirstPos(std::string_view SubStr, std::string_view S);
int LastPos(std::string_view SubStr, std::string_view S);
// Piece := Rest before the first Separator, Rest := Rest after it; without a
// Separator (or with an empty one) Piece := Rest and Rest := "".
void SplitFirst(std::string& Rest, std::string_view Separator, std::string& Piece);
// Clears List, then adds the pieces of S by repeated SplitFirst until nothing
// is left: empty pieces inside and at the start are kept, none follows a final
// Separator, an empty S adds nothing.
void SplitToStringList(std::string_view S, std::string_view Separator, std::vector<std::string>& List);
std::string RemoveLineBreaks(std::string_view S);
// Makes each doubled Quote single, pairing from the end backwards. Quote '"' or
// '\'' treats that kind only; any other value treats both.
std::string UndoubleQuotes(char Quote, std::string_view S);
// Every code 1 to 255 of the set, ascending (code 0 is never listed).
std::string CharSetToString(const TCharSet& Set);
TCharSet StringToCharSet(std::string_view S);
// Leading and trailing blanks and control characters (codes 0 to 32) removed.
std::string_view TrimBlanks(std::string_view S);
// Value + 1, wrapping from 2147483647 to 1.
std::int32_t IncrementCounter(std::int32_t Value);

// ---- Zero-terminated strings of the SQL string functions ----
// The caller sizes every Dest (ReplacedLength + 1 for ReplaceAll, Count *
// length + 1 for RepeatChars) and passes non-null texts.

void StripLeadingChar(char* S, char Ch);
void StripTrailingChar(char* S, char Ch);
void TrimChar(char* S, char Ch);
// At most Count characters from the start of S.
void LeftChars(const char* S, int Count, char* Dest);
// The last Count characters of S (all of S when Count exceeds its length).
void RightChars(const char* S, int Count, char* Dest);
// S written Count times (once when Count is 1 or less).
void RepeatChars(const char* S, int Count, char* Dest);
// 1-based position of SubStr in S; 0 when absent or when SubStr is empty.
int TextPos(const char* SubStr, const char* S);
// Non-overlapping occurrences of SubStr in S, left to right; 0 for an empty SubStr.
int CountOccurrences(const char* SubStr, const char* S);
// Length (without the terminator) of ReplaceAll's result. An empty Search
// replaces nothing: the length of S.
std::size_t ReplacedLength(const char* Search, const char* Replacement, const char* S);
// S into Dest with every non-overlapping occurrence of Search, left to right,
// replaced by Replacement. An empty Search, or a Search equal to Replacement,
// copies S unchanged.
void ReplaceAll(const char* Search, const char* Replacement, const char* S, char* Dest);
// SQL LIKE of Text against Pattern: "%" any run, "_" one character, Escape
// (0 for none) makes the next pattern character literal. Characters compare
// by CompareCharAt under Locale (accents ignored under a locale, bytes under
// locale 0); case-insensitive LIKE upper-cases both sides first. Iterative,
// allocation-free.
bool MatchLike(std::uint32_t Locale, const char* Text, const char* Pattern, char Escape);
// Advances P by one character, never past the terminator. Every code page the
// engine knows is single-byte, so a character is one byte.
void NextChar(std::uint32_t Locale, const char*& P);
// -1, 0 or 1: the characters at A and B by CompareCharsByLocale.
int CompareCharAt(std::uint32_t Locale, const char* A, const char* B);

// ---- Paths and names (short strings; "trim" drops leading and trailing
// blanks and control characters) ----

std::string GetPathDelimiter();       // "/"
std::string GetAltPathDelimiter();    // "\"
std::string GetDriveDelimiter();      // ":"
std::string GetExtensionSeparator();  // "."

// Every "\" made "/".
std::string ConvertSlashes(std::string_view Path);
// Trimmed; "/" appended unless empty or already ending in a separator.
std::string AddTrailingBackslash(std::string_view Path);
// Trimmed; one / all trailing or leading separators removed. Removing leading
// separators makes an absolute path relative: meant for names.
std::string RemoveTrailingBackslash(std::string_view Path);
std::string RemoveLeadingBackslash(std::string_view Path);
std::string RemoveTrailingBackslashes(std::string_view Path);
std::string RemoveLeadingBackslashes(std::string_view Path);
// RemoveLeadingBackslashes, then RemoveTrailingBackslashes.
std::string TrimBackslashes(std::string_view Name);
// FileName without its extension (from the last "." after the last
// separator); with a non-empty Ext only when the extension equals Ext ignoring
// case. Not trimmed.
std::string RemoveFileExt(std::string_view FileName, std::string_view Ext);
// The trimmed FileName with its extension replaced by NewExt when that
// extension equals Ext ignoring case, else with NewExt appended.
std::string ForceFileExt(std::string_view FileName, std::string_view Ext, std::string_view NewExt);
// The file name part of Path (after the last separator or ":") through RemoveFileExt.
std::string ExtractFileTitle(std::string_view Path, std::string_view Ext);
// True when the name holds ":", "/" or "\" (a directory path, not a database name).
bool IsPathName(std::string_view DatabaseName);
// True when TrimBackslashes of the name is "Memory" ignoring case.
bool IsMemoryDatabaseName(std::string_view DatabaseName);
// Wildcard test of Name against Pattern. Without SQLStyle "*" matches any run;
// with it "%" any run and "_" one character. The first character of Escape
// (empty for none) makes the next pattern character literal. Characters
// compare as bytes, or through the Windows-1252 upper table unless
// CaseSensitive. Iterative: time is at most the product of the lengths.
bool MatchWildcard(std::string_view Name, std::string_view Pattern, bool SQLStyle, std::string_view Escape,
                   bool CaseSensitive);

// ---- Character classes ----

bool IsIdentStartChar(unsigned char C);        // A-Z, a-z, "_", 128-254
bool IsDigitChar(unsigned char C);             // 0-9
bool IsIdentChar(unsigned char C);             // identifier start or digit
bool IsIdentExtraChar(unsigned char C);        // "!", "$", "@"
bool IsSeparatorPunctuation(unsigned char C);  // * + , - . / : ; < = > \ `

// ---- Query-plan and expression texts (empty for values not listed) ----

std::string GetOptimizationLevelName(int Level);
std::string GetJoinTypeName(int JoinType);
std::string GetSetOperationName(int Operation);
// SQL type text of an engine data type; Size counts a string's terminator.
std::string GetSQLTypeName(std::uint8_t DataType, std::uint8_t SubType, std::uint16_t Size, int Scale);

// ---- Calendar (dates: days since 30 December 1899, time as fraction) ----

int ISODayOfWeek(double Date);        // 1 Monday .. 7 Sunday
std::int64_t DayOfYear(double Date);  // 1 for 1 January
double ISOWeekOneStart(int Year);     // the Monday of ISO week 1
int ISOWeekNumber(double Date);

// Parts of a millisecond count (a year is 365 days); truncated toward zero,
// so a negative count gives negative parts.
std::int64_t YearsFromMsecs(std::int64_t Msecs);
std::int64_t DaysFromMsecs(std::int64_t Msecs);
std::int64_t HoursFromMsecs(std::int64_t Msecs);
std::int64_t MinsFromMsecs(std::int64_t Msecs);
std::int64_t SecsFromMsecs(std::int64_t Msecs);
std::int64_t MsecsFromMsecs(std::int64_t Msecs);

}  // namespace kestro
