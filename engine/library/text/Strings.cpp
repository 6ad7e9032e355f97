// Free text routines: strings, zero-terminated strings, paths and names, the
// wildcard and LIKE matchers, character classes, plan texts, ISO calendar and
// millisecond parts. Stateless and raise-free; see Strings.h for contracts.
#include "engine/library/text/Strings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"
#include "engine/library/text/LocaleCollation.h"

namespace kestro {
namespace {

// Limits a result to kMaxShortString bytes. The path and file name routines that build a new name
// return it through here.
std::string Cut(std::string s) {
  if (s.size() > kMaxShortString)
    s.resize(kMaxShortString);
  return s;
}

// A negative count becomes 0; cast directly to an unsigned size it would turn into a huge one.
std::size_t Count0(int count) { return count > 0 ? static_cast<std::size_t>(count) : 0; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }


// Offset of the extension's dot: the last "." after the last separator, or npos.
std::size_t ExtensionDot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return dot;
  // A dot in front of the last separator belongs to a folder name, so "a.b/c" has no extension. A
  // leading dot does count: in ".txt" the whole name is the extension.
  const std::size_t sep = name.find_last_of("/\\");
  return (sep == std::string_view::npos || dot > sep) ? dot : std::string_view::npos;
}

// Which separators StripSeparators takes off: one (or Every one) at the
// Front and/or the Back.
struct TStrip {
  bool Front = false;
  bool Back = false;
  bool Every = false;
};

// Trimmed, then the separators of How taken off.
std::string StripSeparators(std::string_view path, const TStrip& how) {
  std::string_view s = TrimBlanks(path);
  // The flag more starts as Front and becomes Every after the first removal, so the loop runs at
  // most once or until no separator is left. "//a" gives "/a" with Front alone and "a" with Every
  // as well.
  for (bool more = how.Front; more && !s.empty() && IsSeparator(s.front()); more = how.Every)
    s.remove_prefix(1);
  for (bool more = how.Back; more && !s.empty() && IsSeparator(s.back()); more = how.Every)
    s.remove_suffix(1);
  return Cut(std::string(s));
}

}  // namespace

// Control characters count as blanks too. The cast to unsigned matters: where char is signed,
// bytes from 128 up would compare below the space and be trimmed. The result is a view into s and
// lives no longer than its text.
std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
    --e;
  return s.substr(b, e - b);
}

// ---- Strings ----

std::string RepeatString(std::string_view S, int Count) {
  std::string out;
  out.reserve(S.size() * Count0(Count));
  for (int i = 0; i < Count; ++i)
    out.append(S);
  return out;
}

std::string CopyLeft(std::string_view S, int Count) { return std::string(S.substr(0, Count0(Count))); }

// Taking the smaller of Count and the length keeps the start offset from wrapping below zero.
std::string CopyRight(std::string_view S, int Count) {
  const std::size_t n = std::min(Count0(Count), S.size());
  return std::string(S.substr(S.size() - n));
}

// Start counts from 1, and anything lower is read as 1: CopyMid("abcdef", 3, 2) is "cd".
std::string CopyMid(std::string_view S, int Start, int Count) {
  const std::size_t from = Start > 1 ? static_cast<std::size_t>(Start) - 1 : 0;
  // substr throws for a start beyond the end, so that case is answered here with an empty text.
  if (from >= S.size())
    return {};
  return std::string(S.substr(from, Count0(Count)));
}

// A text that already has the wanted length or more comes back whole; it is never shortened.
std::string PadLeft(std::string_view S, int Length, char Ch) {
  const std::size_t want = Count0(Length);
  if (S.size() >= want)
    return std::string(S);
  return std::string(want - S.size(), Ch).append(S);
}

// Positions count from 1, leaving 0 for "not found". An empty SubStr needs its own test, because
// find would report it at the start and give 1.
int FirstPos(std::string_view SubStr, std::string_view S) {
  if (SubStr.empty())
    return 0;
  const std::size_t at = S.find(SubStr);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

int LastPos(std::string_view SubStr, std::string_view S) {
  if (SubStr.empty())
    return 0;
  const std::size_t at = S.rfind(SubStr);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// Moves the text before the first Separator into Piece and leaves what follows it in Rest: "a,b,c"
// becomes Piece "a" and Rest "b,c". Without a match, or with an empty Separator, Piece takes
// everything and Rest ends empty, which is what stops the loop in SplitToStringList.
void SplitFirst(std::string& Rest, std::string_view Separator, std::string& Piece) {
  const std::size_t at = Separator.empty() ? std::string::npos : Rest.find(Separator);
  if (at == std::string::npos) {
    Piece = std::move(Rest);
    Rest.clear();
    return;
  }
  Piece.assign(Rest, 0, at);
  Rest.erase(0, at + Separator.size());
}

void SplitToStringList(std::string_view S, std::string_view Separator, std::vector<std::string>& List) {
  List.clear();
  std::string rest(S), piece;
  // The loop ends as soon as nothing is left, so a trailing separator adds no empty entry: "a,b,"
  // gives two entries, while "a,,b" gives three with an empty one in the middle. An empty S gives
  // an empty list.
  while (!rest.empty()) {
    SplitFirst(rest, Separator, piece);
    List.push_back(piece);
  }
}

std::string RemoveLineBreaks(std::string_view S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S)
    if (c != '\r' && c != '\n')
      out.push_back(c);
  return out;
}

// A Quote that is neither of the two quote characters means that doubled pairs of both kinds are
// reduced.
std::string UndoubleQuotes(char Quote, std::string_view S) {
  const auto isQuote = [Quote](char c) {
    if (Quote == '"' || Quote == '\'')
      return c == Quote;
    return c == '"' || c == '\'';
  };
  // Walk from the end, keeping one character of each pair.
  std::string out;
  out.reserve(S.size());
  std::size_t i = S.size();
  while (i > 0) {
    const char c = S[i - 1];
    out.push_back(c);
    // Both characters of a pair must be the same quote, so a single quote next to a double one is
    // kept. Three in a row shrink to two: one pair and one left over.
    i -= (i >= 2 && isQuote(c) && S[i - 2] == c) ? 2 : 1;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Lists the members in ascending order. Character 0 is left out even when it is in the set, so
// StringToCharSet does not restore it from this text.
std::string CharSetToString(const TCharSet& Set) {
  std::string out;
  for (unsigned c = 1; c < 256; ++c)
    if (Set.Contains(static_cast<std::uint8_t>(c)))
      out.push_back(static_cast<char>(c));
  return out;
}

TCharSet StringToCharSet(std::string_view S) {
  TCharSet set;
  for (char c : S)
    set.Include(static_cast<std::uint8_t>(c));
  return set;
}

// After the largest value the count restarts at 1, which avoids signed overflow and skips 0 and
// the negative numbers.
std::int32_t IncrementCounter(std::int32_t Value) { return Value == INT32_MAX ? 1 : Value + 1; }

// ---- Zero-terminated strings ----

void StripLeadingChar(char* S, char Ch) {
  std::size_t n = 0;
  // The second test stops at the terminator even when Ch is itself 0.
  while (S[n] == Ch && S[n])
    ++n;
  // The ranges overlap, so memmove is required; the extra byte carries the terminator along.
  if (n)
    std::memmove(S, S + n, std::strlen(S + n) + 1);
}

void StripTrailingChar(char* S, char Ch) {
  std::size_t n = std::strlen(S);
  while (n > 0 && S[n - 1] == Ch)
    --n;
  S[n] = 0;
}

void TrimChar(char* S, char Ch) {
  StripLeadingChar(S, Ch);
  StripTrailingChar(S, Ch);
}

// Dest needs room for the copied characters and a terminator. memmove allows Dest to be S itself,
// and strnlen reads no further than Count bytes.
void LeftChars(const char* S, int Count, char* Dest) {
  const std::size_t n = ::strnlen(S, Count0(Count));
  std::memmove(Dest, S, n);
  Dest[n] = 0;
}

void RightChars(const char* S, int Count, char* Dest) {
  const std::size_t len = std::strlen(S);
  const std::size_t n = std::min(Count0(Count), len);
  std::memmove(Dest, S + len - n, n);
  Dest[n] = 0;
}

// A Count below 1 still writes one copy, unlike RepeatString, which gives an empty text. Dest
// needs room for all copies plus the terminator and must not overlap S, because memcpy is used.
void RepeatChars(const char* S, int Count, char* Dest) {
  const std::size_t len = std::strlen(S);
  const int times = Count > 1 ? Count : 1;
  for (int i = 0; i < times; ++i)
    std::memcpy(Dest + static_cast<std::size_t>(i) * len, S, len);
  Dest[static_cast<std::size_t>(times) * len] = 0;
}

int TextPos(const char* SubStr, const char* S) {
  if (!*SubStr)
    return 0;
  const char* at = std::strstr(S, SubStr);
  return at ? static_cast<int>(at - S) + 1 : 0;
}

// Counts occurrences that do not overlap, since the search resumes behind each hit: "aa" is found
// twice in "aaaa" and once in "aaa". An empty SubStr must return early, as it would match at the
// same spot forever.
int CountOccurrences(const char* SubStr, const char* S) {
  const std::size_t len = std::strlen(SubStr);
  if (len == 0)
    return 0;
  int count = 0;
  for (const char* at = std::strstr(S, SubStr); at; at = std::strstr(at + len, SubStr))
    ++count;
  return count;
}

// Gives the length without the terminator, so a buffer for ReplaceAll needs one byte more. Both
// routines resume behind each hit and so agree on the number of hits. Replacing "-" by "--" in
// "a-b-c" gives 5 - 2 + 4 = 7.
std::size_t ReplacedLength(const char* Search, const char* Replacement, const char* S) {
  const std::size_t len = std::strlen(S);
  const int hits = CountOccurrences(Search, S);  // 0 for an empty Search
  const std::size_t searchLen = std::strlen(Search), replLen = std::strlen(Replacement);
  return len - static_cast<std::size_t>(hits) * searchLen + static_cast<std::size_t>(hits) * replLen;
}

// Copies the stretch before each hit, then the replacement, and continues behind the hit in S.
// Inserted text is not searched again, so a replacement may contain Search. Dest must be large
// enough and, when something is to be replaced, must not overlap S.
void ReplaceAll(const char* Search, const char* Replacement, const char* S, char* Dest) {
  const std::size_t searchLen = std::strlen(Search);
  // An empty Search would match without advancing, so it is handled as a plain copy, as is a
  // replacement that changes nothing.
  if (searchLen == 0 || std::strcmp(Search, Replacement) == 0) {
    std::memmove(Dest, S, std::strlen(S) + 1);
    return;
  }
  const std::size_t replLen = std::strlen(Replacement);
  const char* from = S;
  for (const char* at = std::strstr(from, Search); at; at = std::strstr(from, Search)) {
    std::memcpy(Dest, from, static_cast<std::size_t>(at - from));
    Dest += at - from;
    std::memcpy(Dest, Replacement, replLen);
    Dest += replLen;
    from = at + searchLen;
  }
  // Copies the rest behind the last hit together with the terminator.
  std::memcpy(Dest, from, std::strlen(from) + 1);
}

// Steps one byte whatever the locale, and stays put on the terminator, so MatchLike cannot run
// past the end of its text.
void NextChar(std::uint32_t, const char*& P) {
  if (*P)
    ++P;
}

int CompareCharAt(std::uint32_t Locale, const char* A, const char* B) {
  return CompareCharsByLocale(Locale, static_cast<std::uint8_t>(*A), static_cast<std::uint8_t>(*B));
}

namespace {

// True when the rest of a LIKE pattern can only match an empty rest of text
// too: one or more "%", none of them escaped. With "%" as the escape character
// a run of two is a literal, so only a lone "%" counts.
bool OnlyPercentsLeft(const char* p, char escape) {
  if (*p != '%')
    return false;
  if (escape == '%')
    return p[1] == 0;
  while (*p == '%')
    ++p;
  return *p == 0;
}

}  // namespace

// Matches from left to right and remembers the latest "%". After a mismatch it returns there and
// starts one text character later. With text "aab" and pattern "%ab", the first try fails at the
// second "a", and the retry from position 1 matches.
bool MatchLike(std::uint32_t Locale, const char* Text, const char* Pattern, char Escape) {
  // CompareCharAt through the locale's rank table, looked up once per match.
  const std::uint16_t* rank = GetLocaleCharRanks(Locale);
  const auto sameChar = [rank](const char* a, const char* b) {
    const auto ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    return rank ? rank[ca] == rank[cb] : ca == cb;
  };
  const char* t = Text;
  const char* p = Pattern;
  const char* starText = nullptr;  // text position remembered at the last "%"
  const char* starPattern = nullptr;
  // Tested before the end of the text, so that "abc%" still matches "abc" when no characters are
  // left for the "%".
  while (!OnlyPercentsLeft(p, Escape)) {
    if (!*t && !*p)
      return true;
    bool matched = false;
    if (*t) {
      bool literal = false;
      // The escape is tested before the wildcards so that the character behind it is compared
      // literally. An escape at the end of the pattern leaves p on the terminator, where nothing
      // matches.
      if (Escape && *p == Escape) {
        ++p;
        literal = true;
      }
      if (!literal && *p == '%') {
        starText = t;
        starPattern = p;
        ++p;
        continue;
      }
      matched = *p && ((!literal && *p == '_') || sameChar(t, p));
    }
    if (matched) {
      NextChar(Locale, t);
      NextChar(Locale, p);
      continue;
    }
    if (!starPattern)
      return false;
    // Goes back to the "%" itself, which the next pass records again with the new text position.
    // Clearing starPattern ends the search once the text has run out: the "%" branch needs a text
    // character, so no resume point is set again and the result is false.
    p = starPattern;
    t = starText;
    NextChar(Locale, t);
    starPattern = nullptr;
  }
  return true;
}

// ---- Paths and names ----

std::string GetPathDelimiter() { return "/"; }
std::string GetAltPathDelimiter() { return "\\"; }
std::string GetDriveDelimiter() { return ":"; }
std::string GetExtensionSeparator() { return "."; }

std::string ConvertSlashes(std::string_view Path) {
  std::string out(Path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return Cut(std::move(out));
}

std::string AddTrailingBackslash(std::string_view Path) {
  std::string out(TrimBlanks(Path));
  // An empty path stays empty; adding a slash would turn it into the root folder. A backslash
  // already at the end is left as it is.
  if (!out.empty() && !IsSeparator(out.back()))
    out.push_back('/');
  return Cut(std::move(out));
}

std::string RemoveTrailingBackslash(std::string_view Path) { return StripSeparators(Path, {.Back = true}); }
std::string RemoveLeadingBackslash(std::string_view Path) { return StripSeparators(Path, {.Front = true}); }
std::string RemoveTrailingBackslashes(std::string_view Path) {
  return StripSeparators(Path, {.Back = true, .Every = true});
}
std::string RemoveLeadingBackslashes(std::string_view Path) {
  return StripSeparators(Path, {.Front = true, .Every = true});
}
std::string TrimBackslashes(std::string_view Name) {
  return RemoveTrailingBackslashes(RemoveLeadingBackslashes(Name));  // each trims again
}

// Ext is compared with its dot, so it must be given as ".dat" rather than "dat". An empty Ext
// removes whatever extension there is.
std::string RemoveFileExt(std::string_view FileName, std::string_view Ext) {
  const std::size_t dot = ExtensionDot(FileName);
  if (dot == std::string_view::npos)
    return Cut(std::string(FileName));
  if (!Ext.empty() && !Win1252SameTextNoCase(FileName.substr(dot), Ext))
    return Cut(std::string(FileName));
  return Cut(std::string(FileName.substr(0, dot)));
}

// Replaces the extension only when it equals Ext; otherwise NewExt is added behind it. With Ext
// ".dat" and NewExt ".idx", "a.dat" becomes "a.idx" but "a.txt" becomes "a.txt.idx".
std::string ForceFileExt(std::string_view FileName, std::string_view Ext, std::string_view NewExt) {
  std::string_view name = TrimBlanks(FileName);
  const std::size_t dot = ExtensionDot(name);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (Win1252SameTextNoCase(ext, Ext) && dot != std::string_view::npos)
    name = name.substr(0, dot);
  return Cut(std::string(name).append(NewExt));
}

std::string ExtractFileTitle(std::string_view Path, std::string_view Ext) {
  // The colon counts as a separator here, so a drive prefix without a slash is dropped as well.
  const std::size_t sep = Path.find_last_of("/\\:");
  return RemoveFileExt(sep == std::string_view::npos ? Path : Path.substr(sep + 1), Ext);
}

bool IsPathName(std::string_view DatabaseName) { return DatabaseName.find_first_of(":/\\") != std::string_view::npos; }

bool IsMemoryDatabaseName(std::string_view DatabaseName) {
  return Win1252SameTextNoCase(TrimBackslashes(DatabaseName), "Memory");
}

// Compares the whole name, not a part of it. "_" stands for one character only in SQL style, and
// the other style has no such wildcard. Only the first character of Escape is used.
bool MatchWildcard(std::string_view Name, std::string_view Pattern, bool SQLStyle, std::string_view Escape,
                   bool CaseSensitive) {
  const char star = SQLStyle ? '%' : '*';
  const bool hasEscape = !Escape.empty();
  const char escape = hasEscape ? Escape.front() : 0;
  struct TToken {
    enum { Any, One, Literal } Kind;
    char Ch;
    std::size_t Width;
  };
  const auto tokenAt = [&](std::size_t p) -> TToken {
    // An escape character that ends the pattern has nothing to protect and is compared as itself.
    if (hasEscape && Pattern[p] == escape && p + 1 < Pattern.size())
      return {TToken::Literal, Pattern[p + 1], 2};
    if (Pattern[p] == star)
      return {TToken::Any, 0, 1};
    if (SQLStyle && Pattern[p] == '_')
      return {TToken::One, 0, 1};
    return {TToken::Literal, Pattern[p], 1};
  };
  const auto same = [CaseSensitive](char a, char b) {
    return CaseSensitive ? a == b : Win1252ToUpper(a) == Win1252ToUpper(b);
  };
  // Greedy walk with one resume point: after a mismatch the last wildcard
  // takes one more name character. Each resume moves that point right, so the
  // work is bounded by the product of the lengths.
  std::size_t n = 0, p = 0;
  std::size_t resumePattern = std::string_view::npos, resumeName = 0;
  while (n < Name.size()) {
    if (p < Pattern.size()) {
      const TToken tok = tokenAt(p);
      if (tok.Kind == TToken::Any) {
        // The wildcard first takes no characters at all: matching goes on behind it at the same
        // place in the name.
        resumePattern = ++p;
        resumeName = n;
        continue;
      }
      if (tok.Kind == TToken::One || same(tok.Ch, Name[n])) {
        ++n;
        p += tok.Width;
        continue;
      }
    }
    if (resumePattern == std::string_view::npos)
      return false;
    // Only the last wildcard needs retrying, since it can take up whatever an earlier one might
    // have. For "abbd" and "*bd" the tries from positions 0 and 1 fail, and the one from position
    // 2 matches.
    p = resumePattern;
    n = ++resumeName;
  }
  // The name is used up: only wildcards may remain.
  for (; p < Pattern.size(); ++p)
    if (tokenAt(p).Kind != TToken::Any)
      return false;
  return true;
}

// ---- Character classes ----

bool IsIdentStartChar(unsigned char C) {
  // Bytes 128 to 254 pass as letters without a look at what they stand for; 255 does not.
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || (C >= 128 && C <= 254);
}
bool IsDigitChar(unsigned char C) { return C >= '0' && C <= '9'; }
bool IsIdentChar(unsigned char C) { return IsIdentStartChar(C) || IsDigitChar(C); }
bool IsIdentExtraChar(unsigned char C) { return C == '!' || C == '$' || C == '@'; }
bool IsSeparatorPunctuation(unsigned char C) {
  return (C >= 42 && C <= 47) || (C >= 58 && C <= 62) || C == 92 || C == 96;
}

// ---- Query-plan and expression texts ----

std::string GetOptimizationLevelName(int Level) {
  switch (Level) {
    case 0:
      return "UN-OPTIMIZED";
    case 1:
      return "PARTIALLY-OPTIMIZED";
    case 2:
      return "OPTIMIZED";
    default:
      return {};
  }
}

std::string GetJoinTypeName(int JoinType) {
  switch (JoinType) {
    case 0:
      return "CARTESIAN JOIN";
    case 1:
      return "INNER JOIN";
    case 2:
      return "LEFT OUTER JOIN";
    default:
      return {};
  }
}

// The numbering starts at 1, so 0 gives an empty text like any unknown value. Each even number is
// the ALL form of the one before it.
std::string GetSetOperationName(int Operation) {
  switch (Operation) {
    case 1:
      return "UNION";
    case 2:
      return "UNION ALL";
    case 3:
      return "INTERSECT";
    case 4:
      return "INTERSECT ALL";
    case 5:
      return "EXCEPT";
    case 6:
      return "EXCEPT ALL";
    default:
      return {};
  }
}

std::string GetSQLTypeName(std::uint8_t DataType, std::uint8_t SubType, std::uint16_t Size, int Scale) {
  // Size is one more than the number of characters shown, so a string of Size 21 reads
  // VARCHAR(20). Byte types show Size unchanged.
  const std::string chars = std::to_string(static_cast<int>(Size) - 1);
  const std::string bytes = std::to_string(Size);
  switch (DataType) {
    case dtString:
      if (SubType == stFixedChar)
        return "CHAR(" + chars + ")";
      if (SubType == stWideString)
        return "WIDECHAR(" + chars + ")";
      if (SubType == stGuid)
        return "GUID";
      return "VARCHAR(" + chars + ")";
    case dtDate:
      return "DATE";
    case dtBlob:
      if (SubType == stMemo)
        return "MEMO";
      if (SubType == stGraphic)
        return "GRAPHIC";
      return "BLOB";
    case dtBoolean:
      return "BOOLEAN";
    case dtSmallInt:
      return "SMALLINT";
    case dtInteger:
      return SubType == stAutoInc ? "AUTOINC" : "INTEGER";
    case dtFloat:
      return SubType == stMoney ? "MONEY" : "FLOAT";
    case dtBCD:
      // Only the low byte of Scale is shown, and the precision is always written as 0.
      return "DECIMAL(0," + std::to_string(Scale & 0xFF) + ")";
    case dtBytes:
      return "BYTES(" + bytes + ")";
    case dtTime:
      return "TIME";
    case dtTimestamp:
      return "TIMESTAMP";
    case dtWord:
      return "WORD";
    case dtVarBytes:
      return "VARBYTES(" + bytes + ")";
    case dtLargeInt:
      return "LARGEINT";
    default:
      return {};
  }
}

// ---- Calendar ----

namespace {

// C++ division truncates toward zero, so 1 is taken off when there is a remainder and the signs
// differ: -1 / 4 gives -1, not 0. Jan1DayNumber needs this for year 0, where y is -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Day number (1 January 0001 = 1) of 1 January of any year, proleptic
// Gregorian, so that years 0 and 10000 work at the edges of week counting.
std::int64_t Jan1DayNumber(std::int64_t year) {
  const std::int64_t y = year - 1;
  return y * 365 + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) + 1;
}

// Day 1 was a Monday.
int IsoDayOfDayNumber(std::int64_t n) { return static_cast<int>(((n - 1) % 7 + 7) % 7) + 1; }

// Finds the Monday of the ISO week that holds 4 January. If 1 January is a Friday, the first
// Monday is the 4th and starts week one. If it is a Wednesday, the first Monday is the 6th, too
// late, so week one began a week earlier, on 30 December.
std::int64_t WeekOneMonday(std::int64_t year) {
  const std::int64_t jan1 = Jan1DayNumber(year);
  const std::int64_t monday = jan1 + (8 - IsoDayOfDayNumber(jan1)) % 7;
  return monday <= jan1 + 3 ? monday : monday - 7;
}

}  // namespace

int ISODayOfWeek(double Date) {
  const int dow = DayOfWeek(Date);  // 1 Sunday .. 7 Saturday
  return dow == 1 ? 7 : dow - 1;
}

std::int64_t DayOfYear(double Date) {
  int year, month, day;
  if (!TryDecodeDate(Date, year, month, day))
    return 0;
  // Both day numbers must count from the same origin; adding 1 makes 1 January day 1.
  return DateTimeToTimeStamp(Date).Date - Jan1DayNumber(year) + 1;
}

// Subtracting kDateDelta turns the day number into a date value, the reverse of the day count that
// ISOWeekNumber works with.
double ISOWeekOneStart(int Year) { return static_cast<double>(WeekOneMonday(Year) - kDateDelta); }

int ISOWeekNumber(double Date) {
  int year, month, day;
  if (!TryDecodeDate(Date, year, month, day))
    return 0;
  const std::int64_t n = DateTimeToTimeStamp(Date).Date;
  // The last days of December can already belong to week one of the next year, and the first days
  // of January to the last week of the year before, so three years are tried from the latest back.
  // Sunday 3 January 2021 precedes week one of 2021, which starts on the 4th, and is counted from
  // 30 December 2019.
  std::int64_t base = WeekOneMonday(year + 1);
  if (n < base)
    base = WeekOneMonday(year);
  if (n < base)
    base = WeekOneMonday(year - 1);
  const auto days = static_cast<std::uint16_t>(n - base + 1);
  // Rounds up to whole weeks: days 1 to 7 give 1 and day 8 gives 2. The 371 days of the 2021
  // example give week 53.
  return (days + 6) / 7;
}

namespace {
// A year is taken as 365 days; leap days are not considered.
constexpr std::int64_t kMsecsPerYear = 31536000000LL;
constexpr std::int64_t kMsecsPerDay64 = 86400000LL;
constexpr std::int64_t kMsecsPerHour = 3600000LL;
constexpr std::int64_t kMsecsPerMinute = 60000LL;
}  // namespace

// Each of these six functions drops the larger units by a remainder and divides by its own unit,
// so together they split one duration: 90061001 gives 0 years and 1 each of days, hours, minutes,
// seconds and milliseconds. A negative duration gives parts that are negative or zero.
std::int64_t YearsFromMsecs(std::int64_t Msecs) { return Msecs / kMsecsPerYear; }
std::int64_t DaysFromMsecs(std::int64_t Msecs) { return Msecs % kMsecsPerYear / kMsecsPerDay64; }
std::int64_t HoursFromMsecs(std::int64_t Msecs) { return Msecs % kMsecsPerDay64 / kMsecsPerHour; }
std::int64_t MinsFromMsecs(std::int64_t Msecs) { return Msecs % kMsecsPerHour / kMsecsPerMinute; }
std::int64_t SecsFromMsecs(std::int64_t Msecs) { return Msecs % kMsecsPerMinute / 1000; }
std::int64_t MsecsFromMsecs(std::int64_t Msecs) { return Msecs % 1000; }

}  // namespace kestro
