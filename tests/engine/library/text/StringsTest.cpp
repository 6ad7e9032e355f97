// Tests of the shared text routines: strings, zero-terminated strings, paths
// and names, the wildcard and LIKE matchers, character classes, plan texts and
// the calendar and millisecond parts.
#include "engine/library/text/Strings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/library/text/DataTypes.h"
#include "engine/library/text/DateTimeText.h"

namespace kestro {
namespace {

// ---- Strings ----

TEST(StringsTest, CopiesCountFromTheEdgesAndClampToTheText) {
  // The repeat count is a number of copies, so 0 and negative counts both give an empty text and
  // not an error.
  EXPECT_EQ(RepeatString("ab", 3), "ababab");
  EXPECT_EQ(RepeatString("ab", 0), "");
  EXPECT_EQ(RepeatString("ab", -2), "");
  EXPECT_EQ(CopyLeft("abcdef", 2), "ab");
  EXPECT_EQ(CopyLeft("abc", 10), "abc");
  EXPECT_EQ(CopyRight("abcdef", 2), "ef");
  EXPECT_EQ(CopyRight("abc", 3), "abc");
  EXPECT_EQ(CopyRight("abc", 10), "abc");
  // The start is one-based: start 2 with count 3 takes "b", "c" and "d". A count that runs past
  // the end is cut to what is left, a start past the end gives an empty text, and a start of 0
  // gives the same "ab" as a start of 1 would.
  EXPECT_EQ(CopyMid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(CopyMid("abcdef", 5, 10), "ef");
  EXPECT_EQ(CopyMid("abcdef", 7, 1), "");
  EXPECT_EQ(CopyMid("abcdef", 0, 2), "ab");
  // The width is a minimum. "7" gets two zeros to reach 3, while the four characters of "1234" are
  // kept whole and not cut to 3.
  EXPECT_EQ(PadLeft("7", 3, '0'), "007");
  EXPECT_EQ(PadLeft("1234", 3, '0'), "1234");
}

TEST(StringsTest, PositionsAreOneBasedAndZeroWhenAbsent) {
  EXPECT_EQ(FirstPos("b", "abcb"), 2);
  EXPECT_EQ(LastPos("b", "abcb"), 4);
  EXPECT_EQ(FirstPos("x", "abc"), 0);
  EXPECT_EQ(LastPos("x", "abc"), 0);
  // An empty search text counts as not found, so a caller gets 0 here too and never a position.
  EXPECT_EQ(FirstPos("", "abc"), 0);
  EXPECT_EQ(LastPos("", "abc"), 0);
}

TEST(StringsTest, SplitKeepsInnerAndLeadingEmptyPiecesButNoTrailingOne) {
  struct Case {
    const char* Text;
    std::vector<std::string> Pieces;
  };
  // A separator closes the piece before it, and text after the last separator forms a piece only
  // if there is some. So "a," gives one piece, "," gives one empty piece, and an empty text gives
  // none.
  const Case cases[] = {
      {"a,,b", {"a", "", "b"}}, {"a,", {"a"}}, {",a", {"", "a"}}, {"", {}}, {"abc", {"abc"}}, {",", {""}},
  };
  for (const Case& c : cases) {
    // The list starts with an entry of its own to prove that the split replaces the old content.
    // The empty text checks this too, since its expected list has no entries at all.
    std::vector<std::string> list{"left over"};
    SplitToStringList(c.Text, ",", list);
    EXPECT_EQ(list, c.Pieces) << c.Text;
  }
  std::vector<std::string> list;
  SplitToStringList("a::b::", "::", list);
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));

  // Both strings are changed by the call: the piece receives the text before the first separator,
  // and the rest loses that text together with the separator. Repeated calls can therefore walk
  // through a list.
  std::string rest = "one;two;three", piece;
  SplitFirst(rest, ";", piece);
  EXPECT_EQ(piece, "one");
  EXPECT_EQ(rest, "two;three");
  rest = "whole";
  SplitFirst(rest, "", piece);  // an empty separator takes all and ends
  EXPECT_EQ(piece, "whole");
  EXPECT_EQ(rest, "");
}

TEST(StringsTest, LineBreaksAndDoubledQuotes) {
  // Carriage returns and line feeds are dropped one by one, so a lone "\n" or "\r" goes just like
  // the pair, and nothing is put in its place.
  EXPECT_EQ(RemoveLineBreaks("a\r\nb\nc\r"), "abc");
  EXPECT_EQ(UndoubleQuotes('\'', "it''s"), "it's");
  // Pairs are folded from left to right and the result is not folded again. Four quotes are two
  // pairs and leave two; three quotes are one pair and a single one, which also leaves two.
  EXPECT_EQ(UndoubleQuotes('\'', "''''"), "''");
  EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
  EXPECT_EQ(UndoubleQuotes('\'', "say \"\"hi\"\""), "say \"\"hi\"\"");
  EXPECT_EQ(UndoubleQuotes('"', "say \"\"hi\"\" it''s"), "say \"hi\" it''s");
  // A quote character of 0 folds both kinds, whereas a given quote character leaves doubled quotes
  // of the other kind alone.
  EXPECT_EQ(UndoubleQuotes(0, "\"\" and ''"), "\" and '");
  EXPECT_EQ(UndoubleQuotes(0, "x'''"), "x''");
}

TEST(StringsTest, CharSetsUseTheStoredBitLayout) {
  // The characters are given out of order on purpose: the set keeps no order, and listing it
  // returns them by ascending code.
  TCharSet set = StringToCharSet("ba\x01\xFF");
  // Code 97 is bit 1 of word 3 (little-endian), that is bit 1 of byte 12.
  EXPECT_EQ(set.Bits[12], 0x06);  // 'a' and 'b'
  EXPECT_EQ(set.Bits[0], 0x02);   // code 1
  EXPECT_EQ(set.Bits[31], 0x80);  // code 255
  // The literal is split because a hex escape takes in every hex digit that follows, so "a" and
  // "b" would otherwise become part of the code.
  EXPECT_EQ(CharSetToString(set), std::string("\x01"
                                              "ab\xFF"));
  // Code 0 can be a member, but the listing leaves it out, so a trip through text and back loses
  // it.
  set.Include(0);
  EXPECT_TRUE(set.Contains(0));
  EXPECT_EQ(CharSetToString(set), std::string("\x01"
                                              "ab\xFF"));  // code 0 never listed

  TCharSet all;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
  // end.
  for (int c = 0; c < 256; ++c)
    all.Include(static_cast<std::uint8_t>(c));
  EXPECT_EQ(CharSetToString(all).size(), 255u);
  EXPECT_EQ(StringToCharSet(CharSetToString(all)).Contains(0), false);
}

// The step after the largest 32-bit signed value is 1, so the counter skips 0 and the negative
// numbers. A plain increment there would be signed overflow, which is undefined.
TEST(StringsTest, CounterWrapsToOne) {
  EXPECT_EQ(IncrementCounter(1), 2);
  EXPECT_EQ(IncrementCounter(2147483646), 2147483647);
  EXPECT_EQ(IncrementCounter(2147483647), 1);
}

// ---- Zero-terminated strings ----

TEST(StringsTest, StripAndTrimWorkInPlace) {
  // These are arrays and not pointers to literals, because the routines write into the text they
  // are given and a literal must not be modified.
  char s[] = "xxabcxx";
  StripLeadingChar(s, 'x');
  EXPECT_STREQ(s, "abcxx");
  StripTrailingChar(s, 'x');
  EXPECT_STREQ(s, "abc");
  char t[] = "  a b  ";
  TrimChar(t, ' ');
  EXPECT_STREQ(t, "a b");
  // When every character is stripped, the result must still be a terminated empty text.
  char all[] = "xxxx";
  TrimChar(all, 'x');
  EXPECT_STREQ(all, "");
}

TEST(StringsTest, LeftRightAndRepeatFillTheDestination) {
  // The caller owns the buffer and must make it large enough for the result and its terminator.
  // Sharing one buffer also checks the terminators: "ab" written over "abc" without one would
  // still read "abc".
  char d[32];
  LeftChars("abcdef", 3, d);
  EXPECT_STREQ(d, "abc");
  LeftChars("ab", 5, d);
  EXPECT_STREQ(d, "ab");
  RightChars("abcdef", 2, d);
  EXPECT_STREQ(d, "ef");
  RightChars("abc", 3, d);
  EXPECT_STREQ(d, "abc");
  RepeatChars("ab", 3, d);
  EXPECT_STREQ(d, "ababab");
  // A count of 0 still writes one copy here, while RepeatString returns an empty text for the same
  // count.
  RepeatChars("ab", 0, d);
  EXPECT_STREQ(d, "ab");
}

TEST(StringsTest, TextPosAndCountOccurrences) {
  EXPECT_EQ(TextPos("cd", "abcdcd"), 3);
  EXPECT_EQ(TextPos("x", "abc"), 0);
  EXPECT_EQ(TextPos("", "abc"), 0);
  // The search resumes behind each match: "aaaaa" has matches at positions 1 and 3, and the single
  // "a" left over is too short for a third.
  EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2);  // non-overlapping
  EXPECT_EQ(CountOccurrences("", "abc"), 0);
  EXPECT_EQ(CountOccurrences("b", "abcb"), 2);
}

TEST(StringsTest, ReplaceAllMatchesReplacedLength) {
  struct Case {
    const char* Search;
    const char* Replacement;
    const char* Text;
    const char* Expected;
  };
  // For the first row, three matches each grow by two characters, so the length goes from 6 to 12.
  // In the third row "aaaaa" folds to "b", "b" and the remaining "a".
  const Case cases[] = {
      {"a", "xyz", "banana", "bxyznxyznxyz"},
      {"an", "", "banana", "ba"},
      {"aa", "b", "aaaaa", "bba"},
      {"na", "na", "banana", "banana"},
      {"q", "z", "banana", "banana"},
      {"", "z", "banana", "banana"},  // empty search: unchanged, no loop
      {"", "", "", ""},
      {"banana", "", "banana", ""},
  };
  for (const Case& c : cases) {
    // The length must be asked for first, with the same three texts, since ReplaceAll is given no
    // buffer size. It does not count the terminator, hence the one extra byte below.
    const std::size_t n = ReplacedLength(c.Search, c.Replacement, c.Text);
    EXPECT_EQ(n, std::strlen(c.Expected)) << c.Search << " in " << c.Text;
    // Exactly the size ReplacedLength asks for, so the sanitizer sees any overrun.
    std::vector<char> dest(n + 1, '#');
    // The buffer holds only "#" at this point, so the comparison below also depends on ReplaceAll
    // writing the terminator itself.
    ReplaceAll(c.Search, c.Replacement, c.Text, dest.data());
    EXPECT_STREQ(dest.data(), c.Expected) << c.Search << " in " << c.Text;
  }
}

// ---- LIKE ----

TEST(StringsTest, MatchLikeUnderLocaleZero) {
  struct Case {
    const char* Text;
    const char* Pattern;
    char Escape;
    bool Match;
  };
  // An escape of 0 means there is none, and an escape left alone at the end of the pattern matches
  // nothing. "abcbd" against "a%b_" needs a second try: with an empty "%", "b_" takes "bc" and
  // leaves "bd" over, so "%" must grow to "bc" before "b_" can take "bd".
  const Case cases[] = {
      {"abc", "a%c", 0, true},
      {"abc", "a_c", 0, true},
      {"abc", "%", 0, true},
      {"abc", "a%b", 0, false},
      {"50%", "50!%", '!', true},
      {"500", "50!%", '!', false},
      {"50", "50!%", '!', false},
      {"", "%", 0, true},
      {"", "", 0, true},
      {"a", "", 0, false},
      {"", "_", 0, false},
      {"abc", "ABC", 0, false},
      {"abc", "%b%", 0, true},
      {"abcbd", "a%b_", 0, true},
      {"abcbdx", "a%b_", 0, false},
      {"a_c", "a!_c", '!', true},
      {"abc", "a!_c", '!', false},
      {"abc", "abc!", '!', false},
      {"aXbXc", "%X%X%", 0, true},
      {"mississippi", "%iss%ppi", 0, true},
      {"mississippi", "m%s%s%z", 0, false},
      {"ab", "a%%%b", 0, true},
      // The rest of the pattern only "%": an exhausted text still matches.
      {"a", "a%%", 0, true},
      {"", "%%", 0, true},
      {"a", "a%%%", 0, true},
      {"a", "a%_", 0, false},
      {"a", "a%!%", '!', false},
      // With "%" as its own escape, "%%" is a literal percent.
      {"a%", "a%%", '%', true},
      {"a", "a%%", '%', false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchLike(0, c.Text, c.Pattern, c.Escape), c.Match)
        << "'" << c.Text << "' LIKE '" << c.Pattern << "' escape " << (c.Escape ? c.Escape : ' ');
}

TEST(StringsTest, MatchLikeUnderALocaleIgnoresAccentsButNotCase) {
  // The texts hold one byte per character, with 0xE9 and 0xC9 as the small and capital accented e.
  // A UTF-8 text would have two bytes there and "_" could not take the letter.
  constexpr std::uint32_t kFrench = 0x040C;
  EXPECT_TRUE(MatchLike(kFrench, "caf\xE9", "cafe", 0));
  EXPECT_TRUE(MatchLike(kFrench, "cafe", "caf\xE9", 0));
  // The literal is split because the "c" that follows is itself a hex digit and would be read as
  // part of the escape.
  EXPECT_TRUE(MatchLike(kFrench,
                        "\xC9"
                        "cole",
                        "Ecole", 0));
  EXPECT_TRUE(MatchLike(kFrench, "r\xE9sum\xE9", "r_sum%", 0));
  EXPECT_FALSE(MatchLike(kFrench, "Cafe", "cafe", 0));
  // Locale 0 compares plain codes, so the accented letter differs from "e".
  EXPECT_FALSE(MatchLike(0, "caf\xE9", "cafe", 0));
}

TEST(StringsTest, MatchLikeStaysFastOnBacktrackingPatterns) {
  // One remembered "%" bounds the work by the product of the lengths.
  const std::string text(4000, 'a');
  // The text has no "b", so the match can only fail after the "%" signs have been stretched over
  // the whole text. Trying every way to share the characters out among them would not finish in
  // useful time.
  const std::string pattern = std::string(40, '%').append("a%").append(40, '%') + "b";
  EXPECT_FALSE(MatchLike(0, text.c_str(), pattern.c_str(), 0));
  EXPECT_TRUE(MatchLike(0, (text + "b").c_str(), pattern.c_str(), 0));
}

TEST(StringsTest, NextCharAndCompareCharAt) {
  const char* p = "ab";
  // The pointer is passed by reference and moved on in place.
  NextChar(0, p);
  EXPECT_EQ(*p, 'b');
  NextChar(0x0409, p);
  EXPECT_EQ(*p, 0);
  NextChar(0, p);  // never past the terminator
  EXPECT_EQ(*p, 0);
  // By code "a" (97) comes after "B" (66), but under a locale the alphabet decides and "a" comes
  // first. An accent alone makes no difference there, in line with MatchLike.
  EXPECT_EQ(CompareCharAt(0, "a", "B"), 1);
  EXPECT_EQ(CompareCharAt(0x0409, "a", "B"), -1);
  EXPECT_EQ(CompareCharAt(0x0409, "\xE9", "e"), 0);
}

// ---- Paths and names ----

TEST(StringsTest, DelimitersOfThisPlatform) {
  EXPECT_EQ(GetPathDelimiter(), "/");
  EXPECT_EQ(GetAltPathDelimiter(), "\\");
  EXPECT_EQ(GetDriveDelimiter(), ":");
  EXPECT_EQ(GetExtensionSeparator(), ".");
}

TEST(StringsTest, SlashesAndSeparatorsProduceForwardSlashes) {
  EXPECT_EQ(ConvertSlashes("C:\\DATA\\Company/x"), "C:/DATA/Company/x");
  // Blanks around the path are trimmed first, then "/" is added unless the path already ends in
  // either kind of slash.
  EXPECT_EQ(AddTrailingBackslash("  /data/co  "), "/data/co/");
  EXPECT_EQ(AddTrailingBackslash("/data/co/"), "/data/co/");
  EXPECT_EQ(AddTrailingBackslash("C:\\data\\"), "C:\\data\\");
  // A blank path stays empty. Adding a delimiter would turn it into the root directory.
  EXPECT_EQ(AddTrailingBackslash("   "), "");
  // The singular forms remove one slash and the plural forms remove the whole run, of either kind.
  EXPECT_EQ(RemoveTrailingBackslash(" /data// "), "/data/");
  EXPECT_EQ(RemoveTrailingBackslashes(" /data/\\/ "), "/data");
  EXPECT_EQ(RemoveLeadingBackslash("//data"), "/data");
  EXPECT_EQ(RemoveLeadingBackslashes("\\/data"), "data");
  EXPECT_EQ(TrimBackslashes(" \\memory\\ "), "memory");
  EXPECT_EQ(TrimBackslashes(" \\ x/ "), "x");  // trimmed again after the leading ones go
  // Results are capped at 255 characters, and an added delimiter does not lift the cap.
  const std::string longPath(300, 'x');
  EXPECT_EQ(ConvertSlashes(longPath).size(), 255u);
  EXPECT_EQ(AddTrailingBackslash(longPath).size(), 255u);
}

TEST(StringsTest, FileExtensions) {
  // A dot counts as the start of an extension only after the last slash, so a dot in a directory
  // name is left alone.
  EXPECT_EQ(RemoveFileExt("C:\\DATA.DIR\\CUSTOMER", ""), "C:\\DATA.DIR\\CUSTOMER");
  EXPECT_EQ(RemoveFileExt("/data.dir/customer", ""), "/data.dir/customer");
  // A given extension is removed only if it is the one present, whatever its case. An empty one
  // removes any extension.
  EXPECT_EQ(RemoveFileExt("Customer.DAT", ".dat"), "Customer");
  EXPECT_EQ(RemoveFileExt("Customer.idx", ".dat"), "Customer.idx");
  EXPECT_EQ(RemoveFileExt("Customer.idx", ""), "Customer");
  EXPECT_EQ(RemoveFileExt(" a.b ", ""), " a");  // not trimmed

  // The old extension is taken off only if it matches, then the new one is added. That is why
  // "Customer.idx" keeps its own and becomes "Customer.idx.dbk".
  EXPECT_EQ(ForceFileExt(" Customer ", ".dat", ".dbk"), "Customer.dbk");
  EXPECT_EQ(ForceFileExt("Customer.dat", ".dat", ".dbk"), "Customer.dbk");
  EXPECT_EQ(ForceFileExt("Customer.DAT", ".dat", ".dbk"), "Customer.dbk");
  EXPECT_EQ(ForceFileExt("Customer.idx", ".dat", ".dbk"), "Customer.idx.dbk");
  EXPECT_EQ(ForceFileExt("/a.dir/Customer", ".dat", ".dat"), "/a.dir/Customer.dat");

  EXPECT_EQ(ExtractFileTitle("/data/co/Customer.dat", ".dat"), "Customer");
  EXPECT_EQ(ExtractFileTitle("C:\\data\\Customer.DAT", ".dat"), "Customer");
  // The drive colon ends the path part too, even with no slash behind it.
  EXPECT_EQ(ExtractFileTitle("C:Customer.dat", ""), "Customer");
  EXPECT_EQ(ExtractFileTitle("Customer.idx", ".dat"), "Customer.idx");
}

TEST(StringsTest, PathNamesAndTheMemoryDatabase) {
  // A drive colon or a slash of either kind is enough to make a name a path.
  EXPECT_FALSE(IsPathName("Company"));
  EXPECT_TRUE(IsPathName("C:Company"));
  EXPECT_TRUE(IsPathName("Data\\Company"));
  EXPECT_TRUE(IsPathName("/var/qv7/Company"));
  // Outer blanks, outer slashes and case are ignored, but what remains must be the whole name.
  EXPECT_TRUE(IsMemoryDatabaseName("\\memory\\"));
  EXPECT_TRUE(IsMemoryDatabaseName(" MEMORY "));
  EXPECT_TRUE(IsMemoryDatabaseName("/Memory/"));
  EXPECT_FALSE(IsMemoryDatabaseName("Memory2"));
  EXPECT_FALSE(IsMemoryDatabaseName("/data/Memory"));
}

// ---- Wildcards ----

TEST(StringsTest, MatchWildcardCases) {
  struct Case {
    const char* Name;
    const char* Pattern;
    bool SQLStyle;
    const char* Escape;
    bool CaseSensitive;
    bool Match;
  };
  // SQLStyle swaps the wildcard pair: "%" and "_" when set, "*" and "?" when not, and the other
  // pair is then plain text. For "abcabd" against "*ab?", the first "ab?" takes "abc" and leaves
  // text over, so "*" must stretch across "abc" to reach "abd".
  const Case cases[] = {
      {"Customer", "CUST*", false, "", false, true},
      {"Customer", "CUST*", false, "", true, false},
      {"abc", "a%", true, "", true, true},
      {"abc", "a%", false, "", true, false},
      {"a%", "a%", false, "", true, true},  // "%" is plain without SQL style
      {"100%", "100\\%", true, "\\", true, true},
      {"1000", "100\\%", true, "\\", true, false},
      {"", "*", false, "", true, true},
      {"", "%", true, "", true, true},
      {"", "", false, "", true, true},
      {"a", "", false, "", true, false},
      {"", "a", false, "", true, false},
      {"abc", "a_c", true, "", true, true},
      {"abc", "a_c", false, "", true, false},
      {"a_c", "a_c", false, "", true, true},
      {"abc", "a*c", true, "", true, false},  // "*" is plain in SQL style
      {"customer.dat", "*.dat", false, "", true, true},
      {"customer.idx", "*.dat", false, "", true, false},
      {"CUSTOMER.DAT", "*.dat", false, "", false, true},
      {"abcabd", "*ab?", false, "", true, false},
      {"x*y", "x\\*y", false, "\\", true, true},
      {"xzy", "x\\*y", false, "\\", true, false},
      {"ab\\", "ab\\", false, "\\", true, true},  // a lone escape at the end is plain
      {"\xE9t\xE9", "\xC9T\xC9", false, "", false, true},
      {"mississippi", "m*ss*pi", false, "", true, true},
      // Only wildcards left once the name is used up: a match.
      {"a", "a**", false, "", true, true},
      {"", "**", false, "", true, true},
      {"a", "a*%", true, "", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(c.Name, c.Pattern, c.SQLStyle, c.Escape, c.CaseSensitive), c.Match)
        << "'" << c.Name << "' vs '" << c.Pattern << "' sql " << c.SQLStyle;
}

TEST(StringsTest, MatchWildcardIsNotExponentialInTheStars) {
  const std::string name(200, 'a');
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // The steady clock never jumps when the system time is changed, and the limit covers both calls
  // together.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MatchWildcard(name, pattern, false, "", true));
  EXPECT_TRUE(MatchWildcard(name + "b", pattern, false, "", true));
  // A recursive matcher needs far longer than this for the failing case.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// A plain dynamic-programming matcher as referee: Any matches a run, One a
// character (0 for none), Escape makes the next pattern character literal. A
// lone Escape at the end is a literal for wildcards and matches nothing in LIKE.
bool ReferenceMatch(const std::string& name, const std::string& pattern, char any, char one, char escape,
                    bool like = false) {
  struct Token {
    int Kind;  // 0 literal, 1 any run, 2 one character, 3 nothing
    char Ch;
  };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // The escape is tested before the wildcards, so an escaped wildcard becomes a literal. A lone
    // escape at the end fails the length test and then becomes kind 3 for LIKE, or falls through
    // to a literal otherwise.
    if (escape && pattern[i] == escape && i + 1 < pattern.size())
      tokens.push_back({0, pattern[++i]});
    else if (escape && pattern[i] == escape && like)
      tokens.push_back({3, 0});
    else if (pattern[i] == any)
      tokens.push_back({1, 0});
    else if (one && pattern[i] == one)
      tokens.push_back({2, 0});
    else
      tokens.push_back({0, pattern[i]});
  }
  // Cell m[t][n] tells whether the tokens from t on match the name from n on. The extra row and
  // column stand for nothing left, and their corner is the one match known from the start.
  std::vector<std::vector<char>> m(tokens.size() + 1, std::vector<char>(name.size() + 1, 0));
  m[tokens.size()][name.size()] = 1;
  // Cells read only the next row and the next column, so both loops run downwards. The decrement
  // sits in the condition because an unsigned index can never be below zero.
  for (std::size_t t = tokens.size(); t-- > 0;)
    for (std::size_t n = name.size() + 1; n-- > 0;) {
      // At the end of the name there is no character and no further column to read, so this must
      // be tested before either is used.
      const bool more = n < name.size();
      // A run either ends here and hands over to the next token, or takes one character and stays.
      // For "a*" against "a", m[1][1] is true by the first way, and m[0][0] is then true through
      // the literal "a".
      if (tokens[t].Kind == 1)
        m[t][n] = m[t + 1][n] || (more && m[t][n + 1]);
      else if (tokens[t].Kind == 3)
        m[t][n] = 0;
      else
        m[t][n] = more && (tokens[t].Kind == 2 || name[n] == tokens[t].Ch) && m[t + 1][n + 1];
    }
  return m[0][0];
}

TEST(StringsTest, RandomPatternsAgreeWithAReferenceMatcher) {
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing pair
  // comes up again on each run.
  std::mt19937 rng(20081);
  // Small alphabets make wildcards, escapes and real matches meet often, and the length starts at
  // 0, so empty names and patterns occur too.
  const auto random = [&rng](const char* alphabet, std::size_t maxLength) {
    std::string s;
    const std::size_t size = std::strlen(alphabet);
    for (std::size_t k = 0, n = rng() % (maxLength + 1); k < n; ++k)
      s += alphabet[rng() % size];
    return s;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::string name = random("ab*%_!", 7);
    // The file alphabet has no "?", which is why the referee gets 0 for the one-character
    // wildcard. The SQL pattern is used for both matchers below, which differ in how they treat a
    // lone escape at the end.
    const std::string files = random("ab*!", 7), sql = random("ab%_!", 7);
    ASSERT_EQ(MatchWildcard(name, files, false, "!", true), ReferenceMatch(name, files, '*', 0, '!'))
        << "'" << name << "' vs '" << files << "'";
    ASSERT_EQ(MatchWildcard(name, sql, true, "!", true), ReferenceMatch(name, sql, '%', '_', '!'))
        << "'" << name << "' vs SQL '" << sql << "'";
    ASSERT_EQ(MatchLike(0, name.c_str(), sql.c_str(), '!'), ReferenceMatch(name, sql, '%', '_', '!', true))
        << "'" << name << "' LIKE '" << sql << "'";
  }
}

// ---- Character classes ----

TEST(StringsTest, CharacterClasses) {
  EXPECT_FALSE(IsIdentStartChar(255));
  // Code 128 may start an identifier while 255 may not, so codes above ASCII cannot be treated as
  // one block.
  EXPECT_TRUE(IsIdentStartChar(128));
  EXPECT_TRUE(IsIdentStartChar('_'));
  EXPECT_FALSE(IsIdentStartChar('1'));
  EXPECT_TRUE(IsIdentChar('1'));
  EXPECT_FALSE(IsIdentChar('-'));
  EXPECT_TRUE(IsDigitChar('9'));
  EXPECT_FALSE(IsDigitChar('a'));
  std::string extra, punctuation;
  // Walking over all 256 codes pins down each class completely, in ascending order: a code added
  // by mistake shows up just as a missing one does.
  for (int c = 0; c < 256; ++c) {
    if (IsIdentExtraChar(static_cast<unsigned char>(c)))
      extra += static_cast<char>(c);
    if (IsSeparatorPunctuation(static_cast<unsigned char>(c)))
      punctuation += static_cast<char>(c);
  }
  EXPECT_EQ(extra, "!$@");
  EXPECT_EQ(punctuation, "*+,-./:;<=>\\`");
}

// ---- Plan texts ----

TEST(StringsTest, PlanTexts) {
  EXPECT_EQ(GetOptimizationLevelName(0), "UN-OPTIMIZED");
  EXPECT_EQ(GetOptimizationLevelName(1), "PARTIALLY-OPTIMIZED");
  EXPECT_EQ(GetOptimizationLevelName(2), "OPTIMIZED");
  // Numbers outside the known range give an empty text, as they do for the join types and set
  // operations.
  EXPECT_EQ(GetOptimizationLevelName(3), "");
  EXPECT_EQ(GetJoinTypeName(0), "CARTESIAN JOIN");
  EXPECT_EQ(GetJoinTypeName(1), "INNER JOIN");
  EXPECT_EQ(GetJoinTypeName(2), "LEFT OUTER JOIN");
  EXPECT_EQ(GetJoinTypeName(-1), "");
  // The index is the operation code, and the empty entries at both ends check that 0 and 7 have no
  // name.
  const char* setOps[] = {"", "UNION", "UNION ALL", "INTERSECT", "INTERSECT ALL", "EXCEPT", "EXCEPT ALL", ""};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(GetSetOperationName(i), setOps[i]) << i;
}

TEST(StringsTest, SQLTypeNames) {
  struct Case {
    std::uint8_t Type, SubType;
    std::uint16_t Size;
    int Scale;
    const char* Text;
  };
  // The size of a text column counts one more than its length, so 31 gives VARCHAR(30), while
  // BYTES and VARBYTES print the size as it is. Only the low byte of a decimal scale is used:
  // 0x104 is 260, which leaves 4. Codes without a name give an empty text.
  const Case cases[] = {
      {dtString, 0, 31, 0, "VARCHAR(30)"},
      {dtString, stFixedChar, 11, 0, "CHAR(10)"},
      {dtString, stWideString, 21, 0, "WIDECHAR(20)"},
      {dtString, stGuid, 39, 0, "GUID"},
      {dtDate, 0, 4, 0, "DATE"},
      {dtBlob, stMemo, 8, 0, "MEMO"},
      {dtBlob, stGraphic, 8, 0, "GRAPHIC"},
      {dtBlob, 0, 8, 0, "BLOB"},
      {dtBoolean, 0, 2, 0, "BOOLEAN"},
      {dtSmallInt, 0, 2, 0, "SMALLINT"},
      {dtInteger, stAutoInc, 4, 0, "AUTOINC"},
      {dtInteger, 0, 4, 0, "INTEGER"},
      {dtFloat, stMoney, 8, 0, "MONEY"},
      {dtFloat, 0, 8, 0, "FLOAT"},
      {dtBCD, 0, 34, 2, "DECIMAL(0,2)"},
      {dtBCD, 0, 34, 0x104, "DECIMAL(0,4)"},
      {dtBytes, 0, 16, 0, "BYTES(16)"},
      {dtTime, 0, 4, 0, "TIME"},
      {dtTimestamp, 0, 8, 0, "TIMESTAMP"},
      {dtWord, 0, 2, 0, "WORD"},
      {dtVarBytes, 0, 100, 0, "VARBYTES(100)"},
      {dtLargeInt, 0, 8, 0, "LARGEINT"},
      {13, 0, 0, 0, ""},
      {14, 0, 0, 0, ""},
      {16, 0, 0, 0, ""},
      {dtCursor, 0, 0, 0, ""},
      {99, 0, 0, 0, ""},
  };
  // The codes are cast to int for the message because an 8-bit integer would be printed as a
  // character.
  for (const Case& c : cases)
    EXPECT_EQ(GetSQLTypeName(c.Type, c.SubType, c.Size, c.Scale), c.Text) << int(c.Type) << "/" << int(c.SubType);
}

// ---- Calendar ----

double EncodedDate(int y, int m, int d) {
  TDateTime v = 0;
  // EXPECT is needed here because ASSERT returns without a value and does not compile in a
  // function that returns one. After a failure the caller goes on with whatever v holds.
  EXPECT_TRUE(TryEncodeDate(y, m, d, v));
  return v;
}

TEST(StringsTest, ISOWeekdaysAndDayOfYear) {
  EXPECT_EQ(ISODayOfWeek(EncodedDate(2024, 6, 2)), 7);  // a Sunday
  EXPECT_EQ(ISODayOfWeek(EncodedDate(2024, 6, 3)), 1);
  // The whole part of the value is the day and the fraction the time, so 0.75 is 18:00 on day 0.
  EXPECT_EQ(ISODayOfWeek(EncodedDate(1899, 12, 30) + 0.75), 6);  // a Saturday, time ignored
  EXPECT_EQ(DayOfYear(EncodedDate(2024, 1, 1)), 1);
  EXPECT_EQ(DayOfYear(EncodedDate(2024, 12, 31) + 0.5), 366);
  EXPECT_EQ(DayOfYear(EncodedDate(2023, 12, 31)), 365);
  // Week one is the week that holds January 4, and it starts on a Monday. In 2021 that day is
  // itself a Monday; in 2020 it is a Saturday, so the week starts five days earlier, in the old
  // year.
  EXPECT_EQ(ISOWeekOneStart(2021), EncodedDate(2021, 1, 4));
  EXPECT_EQ(ISOWeekOneStart(2020), EncodedDate(2019, 12, 30));
  EXPECT_EQ(ISOWeekOneStart(2015), EncodedDate(2014, 12, 29));
}

TEST(StringsTest, ISOWeekNumbers) {
  // January 1, 2021 is a Friday before the first Monday of week one, so it still belongs to the
  // last week of 2020.
  EXPECT_EQ(ISOWeekNumber(EncodedDate(2021, 1, 1)), 53);
  EXPECT_EQ(ISOWeekNumber(EncodedDate(2021, 1, 3)), 53);
  EXPECT_EQ(ISOWeekNumber(EncodedDate(2021, 1, 4)), 1);
  EXPECT_EQ(ISOWeekNumber(EncodedDate(2019, 12, 30)), 1);  // belongs to 2020
  EXPECT_EQ(ISOWeekNumber(EncodedDate(2008, 12, 29)), 1);  // belongs to 2009
  EXPECT_EQ(ISOWeekNumber(EncodedDate(2024, 12, 29)), 52);
  EXPECT_EQ(ISOWeekNumber(EncodedDate(2026, 12, 31)), 53);
  for (int year = 1990; year <= 2040; ++year)
    EXPECT_EQ(ISOWeekNumber(EncodedDate(year, 1, 4)), 1) << year;
  // These are the first and last days of the supported years, where looking at the neighbouring
  // year would lead to year 0 or 10000.
  EXPECT_EQ(ISOWeekNumber(EncodedDate(1, 1, 1)), 1);
  EXPECT_EQ(ISOWeekNumber(EncodedDate(9999, 12, 31)), 52);
}

TEST(StringsTest, MillisecondParts) {
  const std::int64_t day = 86400000;
  // One millisecond short of a year puts each part at its highest value, so a wrong carry in any
  // of them would show.
  const std::int64_t almostYear = 365 * day - 1;
  EXPECT_EQ(YearsFromMsecs(almostYear), 0);
  EXPECT_EQ(DaysFromMsecs(almostYear), 364);
  EXPECT_EQ(HoursFromMsecs(almostYear), 23);
  EXPECT_EQ(MinsFromMsecs(almostYear), 59);
  EXPECT_EQ(SecsFromMsecs(almostYear), 59);
  EXPECT_EQ(MsecsFromMsecs(almostYear), 999);
  // A year is a flat 365 days with no leap days. Each function returns what is left after the
  // larger units, so the factors used here come back one by one.
  const std::int64_t v = 2 * 365 * day + 3 * day + 4 * 3600000 + 5 * 60000 + 6 * 1000 + 7;
  EXPECT_EQ(YearsFromMsecs(v), 2);
  EXPECT_EQ(DaysFromMsecs(v), 3);
  EXPECT_EQ(HoursFromMsecs(v), 4);
  EXPECT_EQ(MinsFromMsecs(v), 5);
  EXPECT_EQ(SecsFromMsecs(v), 6);
  EXPECT_EQ(MsecsFromMsecs(v), 7);
  // Division truncates towards zero, so each part of a negative span carries the sign and the
  // parts still add up to the whole.
  EXPECT_EQ(YearsFromMsecs(-v), -2);
  EXPECT_EQ(DaysFromMsecs(-v), -3);
  EXPECT_EQ(MsecsFromMsecs(-v), -7);
  // This is about 292 million years; the count must stay 64 bits wide until it has been divided.
  EXPECT_EQ(YearsFromMsecs(INT64_MAX), INT64_MAX / (365 * day));
}

}  // namespace
}  // namespace kestro
