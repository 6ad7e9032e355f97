// Tests of locale collation and case mapping: byte order under locale 0, the
// order a user of a locale expects, one-to-one case tables, locale
// identifiers, the locale table, and comparisons that allocate nothing.
#include "engine/library/text/LocaleCollation.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/library/text/LocaleTable.h"
#include "engine/library/text/Strings.h"
#include "tests/engine/library/text/AllocationCounter.h"

namespace kestro {
namespace {

// Compares and case-maps single-byte texts under many locales and requires the terminated, counted
// and one-character entry points to agree. Locale 0 and identifiers outside the locale table go by
// byte values; the others go through ICU collators that are built on first use and then reused.
// That is why the allocation test warms a locale before it starts counting. Results are -1, 0 or
// 1, and expected values are written as bytes of the locale's own code page.
constexpr std::uint32_t kEnglishUS = 0x0409;
constexpr std::uint32_t kFrench = 0x040C;
constexpr std::uint32_t kGerman = 0x0407;
// The sort order sits above the low 16 bits: 0x10407 is sort 1 over the language 0x0407.
constexpr std::uint32_t kGermanPhoneBook = 0x10407;
// Both Spanish identifiers share the primary language 0x0A and differ in the sublanguage: 0x040A
// >> 10 is 1, 0x0C0A >> 10 is 3.
constexpr std::uint32_t kSpanishTraditional = 0x040A;
constexpr std::uint32_t kSpanishModern = 0x0C0A;
constexpr std::uint32_t kTurkish = 0x041F;
constexpr std::uint32_t kRussian = 0x0419;
constexpr std::uint32_t kGreek = 0x0408;

// A length of 0 means no bound, so both texts run to their terminators; any other value compares
// at most that many characters.
int Cmp(std::uint32_t locale, const char* a, const char* b, std::uint16_t length = 0, bool ignoreCase = false) {
  return CompareLocaleStrings(locale, a, b, length, ignoreCase);
}

// The by-value parameter is a private copy that is mapped in place. This works because the mapping
// is one byte to one byte and data() is null-terminated.
std::string Upper(std::uint32_t locale, std::string s) {
  UpperCaseByLocale(locale, s.data());
  return s;
}

std::string Lower(std::uint32_t locale, std::string s) {
  LowerCaseByLocale(locale, s.data());
  return s;
}

TEST(CollationTest, LocaleZeroIsByteOrder) {
  // 'a' is 0x61 and 'B' is 0x42, so bytes put "a" last; with case ignored the letters decide and
  // the answer turns to -1.
  EXPECT_EQ(Cmp(0, "a", "B"), 1);
  EXPECT_EQ(Cmp(0, "a", "B", 0, true), -1);
  EXPECT_EQ(Cmp(0, "", "a"), -1);
  EXPECT_EQ(Cmp(0, "", "\x01"), -1);
  EXPECT_EQ(Cmp(0, "", ""), 0);
  EXPECT_EQ(Cmp(0, "apple", "Banana"), 1);
  EXPECT_EQ(Cmp(0, "abc", "ab"), 1);
  // As a signed char 0xE9 would be -23 and sort before 'z' (0x7A).
  EXPECT_EQ(Cmp(0, "\xE9", "z"), 1);  // unsigned bytes
  EXPECT_EQ(Cmp(0, "\xE9", "e"), 1);
  EXPECT_EQ(Cmp(0, "caf\xE9", "CAF\xC9", 0, true), 0);
  EXPECT_EQ(Cmp(0, "\xFF", "\x9F", 0, true), 0);  // y diaeresis and its capital
  EXPECT_EQ(Cmp(0, "abcx", "abcy", 3), 0);
  EXPECT_EQ(Cmp(0, "abcx", "abcy", 4), -1);
  // A bound beyond both texts changes nothing: the shorter one still ends first and sorts first.
  EXPECT_EQ(Cmp(0, "ab", "abc", 5), -1);
  // A null pointer compares like an empty text: before "a", and equal to another null.
  EXPECT_EQ(Cmp(0, nullptr, "a"), -1);
  EXPECT_EQ(Cmp(0, nullptr, nullptr), 0);
}

TEST(CollationTest, LocaleZeroBoundedCompareStopsAtTheTerminator) {
  // Bytes after the end of a text never decide, however large Length is.
  const char a[8] = {'a', 'b', 0, 'x', 'x', 'x', 'x', 'x'};
  const char b[8] = {'a', 'b', 0, 'y', 'y', 'y', 'y', 'y'};
  // The arrays differ from index 3 on, within the bound of 8, so a result of 0 needs the
  // comparison to stop at the zero at index 2.
  EXPECT_EQ(Cmp(0, a, b, 8), 0);
  EXPECT_EQ(Cmp(0, a, b, 8, true), 0);
}

TEST(CollationTest, WesternEuropeanOrderIsWhatAUserExpects) {
  for (std::uint32_t locale : {kEnglishUS, kFrench, kGerman}) {
    SCOPED_TRACE(locale);
    // Accents do not count even when case does, so these pairs are equal rather than merely
    // adjacent.
    EXPECT_EQ(Cmp(locale, "\xE9", "e"), 0);
    EXPECT_EQ(Cmp(locale, "caf\xE9", "cafe"), 0);
    // The literal is split because 'c' is a hex digit and would otherwise be read as part of the
    // \xC9 escape.
    EXPECT_EQ(Cmp(locale,
                  "\xC9"
                  "cole",
                  "Ecole"),
              0);
    EXPECT_EQ(Cmp(locale, "na\xEFve", "naive"), 0);
    // Locale 0 answers 1 for this same pair, so -1 shows that the collator decided and not the
    // bytes.
    EXPECT_EQ(Cmp(locale, "apple", "Banana"), -1);
    EXPECT_EQ(Cmp(locale, "Banana", "apple"), 1);
    EXPECT_EQ(Cmp(locale, "", "a"), -1);
    EXPECT_EQ(Cmp(locale, "a", "B"), -1);
    // Case is respected unless asked to ignore it.
    EXPECT_NE(Cmp(locale, "apple", "Apple"), 0);
    EXPECT_EQ(Cmp(locale, "apple", "APPLE", 0, true), 0);
    EXPECT_EQ(Cmp(locale, "\xC9T\xC9", "ete", 0, true), 0);
    // The string sort: punctuation counts.
    EXPECT_NE(Cmp(locale, "co-op", "coop"), 0);
    EXPECT_NE(Cmp(locale, "a b", "ab"), 0);
    EXPECT_EQ(Cmp(locale, "abcx", "abcy", 3), 0);
    EXPECT_EQ(Cmp(locale, "abcx", "abcy", 4), -1);
  }
}

TEST(CollationTest, AlternateSortOrders) {
  // The phone book sorts u-umlaut as "ue"; the dictionary order as "u".
  EXPECT_EQ(Cmp(kGermanPhoneBook, "M\xFCller", "Mueller"), 0);
  // The same bytes under the same language: only the sort bits of the identifier differ from the
  // phone book case.
  EXPECT_NE(Cmp(kGerman, "M\xFCller", "Mueller"), 0);
  EXPECT_EQ(Cmp(kGerman, "M\xFCller", "Muller"), 0);
  // The traditional Spanish sort puts "ch" after every other "c".
  EXPECT_EQ(Cmp(kSpanishTraditional, "chico", "cuna"), 1);
  // Letter by letter, 'h' comes before 'u', so "chico" is first once "ch" is no longer a letter of
  // its own.
  EXPECT_EQ(Cmp(kSpanishModern, "chico", "cuna"), -1);
}

TEST(CollationTest, LongTextsCompareLikeShortOnes) {
  // Past 256 characters the text reaches the collator through an iterator.
  const std::string pad(300, 'x');
  // The shared 300 characters put the deciding one at index 300, out of reach of a comparison that
  // looked only at the first 256.
  EXPECT_EQ(CompareLocaleText(kEnglishUS, pad + "apple", pad + "Banana", false), -1);
  EXPECT_EQ(CompareLocaleText(kEnglishUS, pad + "caf\xE9", pad + "cafe", false), 0);
  EXPECT_NE(CompareLocaleText(kEnglishUS, pad + "a", pad + "A", false), 0);
  EXPECT_EQ(CompareLocaleText(kEnglishUS, pad + "a", pad + "A", true), 0);
  EXPECT_EQ(CompareLocaleText(kEnglishUS, pad, pad + "a", false), -1);
  // One short and one long text in a single call, in both argument orders below, so the two ways
  // of feeding the collator must work together.
  EXPECT_EQ(CompareLocaleText(kEnglishUS, "b", pad, false), -1);
  EXPECT_EQ(CompareLocaleText(kEnglishUS, pad + "b", "a", false), 1);
}

TEST(CollationTest, CharacterComparison) {
  EXPECT_EQ(CompareCharsByLocale(0, 'a', 'B'), 1);
  EXPECT_EQ(CompareCharsByLocale(0, 0xE9, 'e'), 1);
  EXPECT_EQ(CompareChars(0, 'a', 'a'), 0);
  EXPECT_EQ(CompareCharsByLocale(kEnglishUS, 'a', 'B'), -1);
  EXPECT_EQ(CompareCharsByLocale(kEnglishUS, 0xE9, 'e'), 0);
  EXPECT_NE(CompareCharsByLocale(kEnglishUS, 'a', 'A'), 0);
  EXPECT_EQ(CompareChars(kEnglishUS, 'z', 'a'), 1);
  // One-character comparison agrees with the text comparison for every pair.
  for (std::uint32_t locale : {kEnglishUS, kTurkish}) {
    // Starts at 1 because a zero byte would be the terminator and leave an empty text. That makes
    // 255 * 255 = 65025 pairs for each locale.
    for (int a = 1; a < 256; ++a)
      for (int b = 1; b < 256; ++b) {
        const char ta[2] = {static_cast<char>(a), 0}, tb[2] = {static_cast<char>(b), 0};
        ASSERT_EQ(CompareCharsByLocale(locale, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)),
                  Cmp(locale, ta, tb))
            << locale << ": " << a << " vs " << b;
      }
  }
}

TEST(CollationTest, UnknownLocalesBehaveAsLocaleZero) {
  // 0x0411 has no table entry, so the bytes decide and 'a' (0x61) follows 'B' (0x42).
  EXPECT_EQ(Cmp(0x0411, "a", "B"), 1);
  EXPECT_EQ(CompareCharsByLocale(0x9999, 0xE9, 'e'), 1);
  EXPECT_EQ(Upper(0x9999, "caf\xE9"), "CAF\xC9");
  // False reports that there is no collator to prepare; comparisons under such a locale still
  // work, in byte order.
  EXPECT_FALSE(PrepareLocaleCollation(0));
  EXPECT_FALSE(PrepareLocaleCollation(0x0411));
  EXPECT_TRUE(PrepareLocaleCollation(kEnglishUS));
}

TEST(CollationTest, ShortTextIgnoresCase) {
  EXPECT_EQ(CompareShortText("customer.DAT", "CUSTOMER.dat"), 0);
  // Plain byte order would give 1 here, so -1 shows that case is folded before the order is
  // decided and not just for equality.
  EXPECT_EQ(CompareShortText("a", "B"), -1);
  EXPECT_EQ(CompareShortText("ab", "A"), 1);
  EXPECT_EQ(CompareShortText("", ""), 0);
  EXPECT_EQ(CompareShortText("\xE9t\xE9", "\xC9T\xC9"), 0);
}

TEST(CollationTest, CaseMappingIsOneToOne) {
  // Sharp s (0xDF) and micro (0xB5) have no capital inside Windows-1252, so they must come back
  // unchanged.
  EXPECT_EQ(Upper(0, "abc\xE9\xFF\x9A\xDF\xB5"), "ABC\xC9\x9F\x8A\xDF\xB5");
  EXPECT_EQ(Lower(0, "ABC\xC9\x9F\x8A"), "abc\xE9\xFF\x9A");
  EXPECT_EQ(Upper(kEnglishUS,
                  "stra\xDF"
                  "e"),
            "STRA\xDF"
            "E");  // sharp s keeps its place
  EXPECT_EQ(Upper(kGerman, "gr\xFC\xDF"), "GR\xDC\xDF");
  EXPECT_EQ(Lower(kFrench, "\xC9T\xC9"), "\xE9t\xE9");
  // Turkish dotted and dotless i (Windows-1254: 0xDD capital dotted, 0xFD small dotless).
  EXPECT_EQ(Upper(kTurkish, "i"), "\xDD");
  EXPECT_EQ(Lower(kTurkish, "I"), "\xFD");
  EXPECT_EQ(Upper(kEnglishUS, "i"), "I");
  // Windows-1251: small a 0xE0, capital A 0xC0.
  EXPECT_EQ(Upper(kRussian, "\xE0\xE1"), "\xC0\xC1");
  // Windows-1253: final sigma 0xF2 and sigma 0xF3 both have capital 0xD3.
  EXPECT_EQ(Upper(kGreek, "\xF2\xF3"), "\xD3\xD3");
  // The explicit size of 5 keeps the zero in the middle. The byte forms go by count, so "cd" after
  // it must be mapped as well.
  std::string buffer("ab\0cd", 5);
  UpperCaseBytesByLocale(kEnglishUS, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, std::string("AB\0CD", 5));
  LowerCaseBytesByLocale(0, buffer.data(), buffer.size());
  EXPECT_EQ(buffer, std::string("ab\0cd", 5));
}

TEST(CollationTest, EveryLocaleCollatesAndMapsCaseConsistently) {
  for (const TLocaleInfo& info : GetLocaleTable()) {
    SCOPED_TRACE(info.Name);
    ASSERT_TRUE(PrepareLocaleCollation(info.LocaleId));
    for (int c = 1; c < 256; ++c) {
      // Turkic collation keeps dotted and dotless i apart, and with them the
      // accented I and i that case mapping still pairs.
      if (info.CodePage == 1254 &&
          std::string_view("Ii\xDD\xFD\xCC\xCD\xCE\xCF\xEC\xED\xEE\xEF").find(static_cast<char>(c)) !=
              std::string_view::npos)
        continue;
      const char text[2] = {static_cast<char>(c), 0};
      // Partners are compared through the collator rather than mapped back, since mapping can
      // merge letters: Greek 0xF2 and 0xF3 share the capital 0xD3, which can return to only one of
      // them.
      const std::string upper = Upper(info.LocaleId, text), lower = Lower(info.LocaleId, text);
      ASSERT_EQ(upper.size(), 1u);
      ASSERT_EQ(lower.size(), 1u);
      // A character and its case partner differ at most in case.
      EXPECT_EQ(Cmp(info.LocaleId, text, upper.c_str(), 0, true), 0) << c;
      EXPECT_EQ(Cmp(info.LocaleId, text, lower.c_str(), 0, true), 0) << c;
    }
  }
}

TEST(CollationTest, LocaleIdentifiers) {
  // The sublanguage starts at bit 10, so 1 * 1024 + 9 = 1033, and the two getters below take the
  // same number apart again.
  EXPECT_EQ(MakeLanguageId(9, 1), 1033u);
  EXPECT_EQ(MakeLocaleId(1033, 0), 1033u);
  EXPECT_EQ(GetPrimaryLanguage(1033), 9u);
  EXPECT_EQ(GetSubLanguage(1033), 1u);
  EXPECT_EQ(MakeLocaleId(static_cast<std::uint16_t>(MakeLanguageId(7, 1)), 1), 0x10407u);
  // The primary 0x1FF is cut to 0xFF, and 0x100 << 10 is bit 18, just outside the 18 bits kept, so
  // the sublanguage vanishes.
  EXPECT_EQ(MakeLanguageId(0x1FF, 0x100), 0xFFu);  // cut to 18 bits and an 8-bit primary
  EXPECT_TRUE(IsInstalledLocale(kEnglishUS));
  EXPECT_TRUE(IsInstalledLocale(kGermanPhoneBook));
  EXPECT_FALSE(IsInstalledLocale(0));
  EXPECT_FALSE(IsInstalledLocale(0x0411));  // double-byte code pages are not supported
}

TEST(CollationTest, LocaleTableIsOrderedAndComplete) {
  const auto table = GetLocaleTable();
  const auto system = GetSystemLocales();
  ASSERT_FALSE(system.empty());
  // The system list leaves out entries with an alternate sort, such as the phone book, which only
  // the full table holds.
  EXPECT_LT(system.size(), table.size());
  // Strictly ascending identifiers also rule out duplicates.
  for (std::size_t i = 1; i < table.size(); ++i)
    EXPECT_LT(table[i - 1].LocaleId, table[i].LocaleId);
  for (const TLocaleInfo& info : system) {
    EXPECT_EQ(info.LocaleId >> 16, 0u) << info.Name;
    EXPECT_EQ(std::string(info.Abbreviation).size(), 3u) << info.Name;
    // Comparing addresses, not contents: the system list must expose the very entries that the
    // lookup returns.
    EXPECT_EQ(FindLocaleInfo(info.LocaleId), &info);
  }
  const TLocaleInfo* phoneBook = FindLocaleInfo(kGermanPhoneBook);
  ASSERT_NE(phoneBook, nullptr);
  EXPECT_STREQ(phoneBook->Name, "German (German Phone Book)");
  EXPECT_STREQ(phoneBook->Abbreviation, "DEP");
  EXPECT_STREQ(FindLocaleInfo(kEnglishUS)->Abbreviation, "ENU");
  EXPECT_EQ(FindLocaleInfo(0), nullptr);
  // Locale 0 has no table entry, yet its code page is still defined as 1252.
  EXPECT_EQ(GetLocaleCodePage(0), 1252);
  EXPECT_EQ(GetLocaleCodePage(kRussian), 1251);
  EXPECT_EQ(GetLocaleCodePage(kTurkish), 1254);
}

TEST(CollationTest, ComparisonsAllocateNothing) {
  // Without this the unchanged count at the end would cover operator new only and say nothing
  // about ICU.
  ASSERT_TRUE(test::IcuAllocationsCounted());
  {
    // The counter sees ICU's own allocations.
    const std::uint64_t start = test::AllocationCount();
    UErrorCode err = U_ZERO_ERROR;
    UCollator* probe = ucol_open("da", &err);
    // Opening a collator must move the counter; otherwise a difference of zero further down would
    // prove nothing.
    EXPECT_GT(test::AllocationCount(), start);
    ucol_close(probe);
  }
  // 400 characters take the long comparisons past the 256 limit, so the iterator path is measured
  // too.
  const std::string pad(400, 'x');
  const std::string longA = pad + "apple", longB = pad + "Banana";
  // The first use of a locale builds its collators; later ones must not.
  ASSERT_TRUE(PrepareLocaleCollation(kFrench));
  // Warms up the short and long paths, the long one with case both ignored and respected, before
  // the count is taken.
  Cmp(kFrench, "warm", "up");
  CompareLocaleText(kFrench, longA, longB, true);
  CompareLocaleText(kFrench, longA, longB, false);
  // A local array, mapped in place, so the case functions have no string of their own to allocate.
  char text[] = "caf\xE9 au lait";
  int sink = 0;
  const std::uint64_t before = test::AllocationCount();
  for (int i = 0; i < 100; ++i) {
    sink += Cmp(0, "customer", "CUSTOMER", 0, true);
    sink += Cmp(0, "customer", "CUSTOMER", 0, false);
    sink += Cmp(kFrench, "caf\xE9", "Cafe", 0, false);
    sink += Cmp(kFrench, "caf\xE9", "Cafe", 0, true);
    sink += CompareLocaleText(kFrench, longA, longB, false);
    sink += CompareLocaleText(kFrench, longA, longB, true);
    sink += CompareCharsByLocale(kFrench, 0xE9, 'e');
    sink += MatchLike(kFrench, text, "CAF%", 0);
    sink += MatchLike(0, text, "%au%", 0);
    // Capitals and then small letters again, so each round starts from the same text and the
    // patterns above meet the same input.
    UpperCaseByLocale(kFrench, text);
    LowerCaseByLocale(0, text);
  }
  EXPECT_EQ(test::AllocationCount(), before);
  // Using the sum keeps the calls from being dropped as having no effect.
  EXPECT_NE(sink, 0);
}

TEST(CollationTest, FirstUseFromManyThreadsAgrees) {
  constexpr std::uint32_t kPolish = 0x0415;
  // 99 marks a slot no thread has filled; a real result lies between -3 and 3. The vector has its
  // full size before the threads start and each writes only its own element, so no lock is needed.
  std::vector<int> results(8, 99);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] {
      // Polish: l with stroke (Windows-1250 0xB3) sorts after l, before m.
      results[i] = Cmp(kPolish,
                       "\xB3"
                       "ab",
                       "lz") +
                   2 * Cmp(kPolish,
                           "\xB3"
                           "ab",
                           "ma");
    });
  for (std::thread& t : threads)
    t.join();
  // After "lz" gives 1 and before "ma" gives -1, so the sum is 1 + 2 * -1 = -1. The weight of 2
  // keeps the two answers apart: both reversed would give 1.
  for (int r : results)
    EXPECT_EQ(r, 1 - 2);
}

TEST(CollationTest, RandomTextsCompareConsistently) {
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 rng(1033);
  const std::uint32_t locales[] = {0, kEnglishUS, kTurkish, kRussian, kGermanPhoneBook};
  for (int i = 0; i < 3000; ++i) {
    const std::uint32_t locale = locales[rng() % std::size(locales)];
    std::string a, b;
    // Lengths run from 0 to 11, so empty texts take part.
    const std::size_t la = rng() % 12, lb = rng() % 12;
    // 1 + rng() % 255 yields 1 to 255 and never 0. An embedded zero would cut the text short in
    // the terminated comparison at the end but not in the counted one.
    for (std::size_t k = 0; k < la; ++k)
      a += static_cast<char>(1 + rng() % 255);
    for (std::size_t k = 0; k < lb; ++k)
      b += static_cast<char>(1 + rng() % 255);
    // Random texts mostly differ at once; in about a third of the rounds b begins with up to lb
    // characters of a, which moves the difference further in. substr stops at the end of a when lb
    // is larger.
    if (rng() % 3 == 0)
      b = a.substr(0, lb) + b;
    const int ab = CompareLocaleText(locale, a, b, false), ba = CompareLocaleText(locale, b, a, false);
    ASSERT_TRUE(ab >= -1 && ab <= 1);
    // Swapping the arguments must flip the sign, or a sort built on the comparison would depend on
    // argument order.
    ASSERT_EQ(ab, -ba) << locale;
    ASSERT_EQ(CompareLocaleText(locale, a, a, false), 0);
    // Ignoring case may only merge texts, never separate them. The reverse does not hold: "apple"
    // and "Apple" are equal only with case ignored.
    if (ab == 0) {
      ASSERT_EQ(CompareLocaleText(locale, a, b, true), 0) << locale;
    }
    ASSERT_EQ(Cmp(locale, a.c_str(), b.c_str()), ab);
  }
}

}  // namespace
}  // namespace kestro
