// Tests of TLocaleStringList and SameLocaleStringLists: sorted insertion
// without duplicates, the three binary searches, and locale order.
#include "engine/library/text/LocaleStringList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/library/text/LocaleCollation.h"

namespace kestro {
namespace {

// Exercises a sorted word list that keeps one entry per word regardless of case, orders by a
// locale and carries a number with each entry. Make sets the locale before it adds words, so each
// insertion is placed by that locale's order, and Entries copies the result out for comparison.
// The tests go from insertion through the exact, wildcard and prefix searches to locale order,
// where a new locale on a filled list needs a Sort. The random test ties insertion to searching:
// neighbours must ascend strictly, and Find must return each entry's own index.
std::vector<std::string> Entries(const TLocaleStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i)
    out.push_back(list[i]);
  return out;
}

TLocaleStringList Make(std::uint32_t locale, std::initializer_list<const char*> words) {
  TLocaleStringList list;
  list.SetLocale(locale);
  for (const char* w : words)
    list.Add(w);
  return list;
}

TEST(LocaleStringListTest, AddKeepsOrderAndIgnoresDuplicatesInAnyCase) {
  TLocaleStringList list;
  EXPECT_EQ(list.GetLocale(), 0u);
  EXPECT_EQ(list.Add("THE"), 0);
  // Add returns the place of the word: AND goes in front of THE at 0, then OF lands between them
  // at 1.
  EXPECT_EQ(list.Add("AND"), 0);
  EXPECT_EQ(list.Add("OF"), 1);
  EXPECT_EQ(list.Add("the"), 2);  // an existing word gives its entry
  EXPECT_EQ(list.Add("And"), 0);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"AND", "OF", "THE"}));
  EXPECT_EQ(list.IndexOf("of"), 1);
  EXPECT_EQ(list.IndexOf("to"), -1);
  list.Delete(1);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"AND", "THE"}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(LocaleStringListTest, EntriesCarryANumber) {
  // Word counting: an existing word gives its entry, whose number goes up.
  TLocaleStringList list;
  for (const char* word : {"goes", "anything", "GOES", "goes"}) {
    const int i = list.Add(word);
    // A new entry must start at 0 for the counts to come out as 3 and 1. Inserting "anything"
    // moves "goes" from 0 to 1, and its number has to move with it.
    list.SetObject(i, list.Objects(i) + 1);
  }
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Objects(list.IndexOf("goes")), 3);
  EXPECT_EQ(list.Objects(list.IndexOf("anything")), 1);
  EXPECT_EQ(list.AddObject("zebra", 42), 2);
  EXPECT_EQ(list.Objects(2), 42);
}

TEST(LocaleStringListTest, FindGivesTheInsertionPlaceWhenAbsent) {
  const TLocaleStringList list = Make(0, {"apple", "cherry", "plum"});
  int index = -1;
  EXPECT_FALSE(list.Find("banana", index));
  // The index is written even when the result is false: "banana" belongs between entries 0 and 1,
  // and a word past the end gives Count().
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("zucchini", index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(list.Find("", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(list.Find("CHERRY", index));
  EXPECT_EQ(index, 1);
  TLocaleStringList empty;
  EXPECT_FALSE(empty.Find("x", index));
  EXPECT_EQ(index, 0);
}

TEST(LocaleStringListTest, WildcardEntriesMatchByTheirPrefix) {
  const TLocaleStringList list = Make(0, {"abc*", "xyz"});
  int index = -1;
  EXPECT_TRUE(list.FindWildcard("abcdef", index));
  EXPECT_EQ(index, 0);
  // The part behind the star may be empty, so "ABC" matches "abc*". The plain Find below does not
  // expand the star.
  EXPECT_TRUE(list.FindWildcard("ABC", index));
  EXPECT_FALSE(list.Find("abcdef", index));
  EXPECT_FALSE(list.FindWildcard("abd", index));
  EXPECT_TRUE(list.FindWildcard("XYZ", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.FindWildcard("xyzz", index));  // no "*": whole entry
  // A lone star has an empty prefix and so matches any word.
  const TLocaleStringList any = Make(0, {"*"});
  EXPECT_TRUE(any.FindWildcard("whatever", index));
}

TEST(LocaleStringListTest, FindPrefixGivesTheFirstMatchFromTheStartIndex) {
  const TLocaleStringList list = Make(0, {"gab", "go", "goal", "goes", "gone", "good", "hat"});
  int index = 0;
  // Only the first two characters of the text count. Five entries begin with "go", and a binary
  // search may meet any of them first, so it has to settle on the lowest.
  EXPECT_TRUE(list.FindPrefix("GOxx", index, 2));
  EXPECT_EQ(index, 1);  // the first word beginning with "go", so a caller can walk on
  int count = 0;
  for (int i = index; i < list.Count() && CompareLocaleStrings(0, list[i].c_str(), "go", 2, true) == 0; ++i)
    ++count;
  EXPECT_EQ(count, 5);
  index = 3;
  EXPECT_TRUE(list.FindPrefix("go", index, 2));
  EXPECT_EQ(index, 3);  // never before the given index
  index = 0;
  // Without a match the index is the insertion place: "gz" would go after "good" and before "hat".
  EXPECT_FALSE(list.FindPrefix("gz", index, 2));
  EXPECT_EQ(index, 6);
  index = 2;
  // A prefix of length 0 matches at once, at the given start index.
  EXPECT_TRUE(list.FindPrefix("anything", index, 0));
  EXPECT_EQ(index, 2);
}

TEST(LocaleStringListTest, OrderFollowsTheLocale) {
  // The literal is split after \xE9 because a hex escape takes in every hex digit that follows,
  // and the "c" of "clair" is one.
  const auto words = {"zebra", "Banana", "apple",
                      "\xE9"
                      "clair",
                      "Cherry"};
  TLocaleStringList bytes;
  TLocaleStringList english;
  english.SetLocale(0x0409);
  for (const char* w : words) {
    bytes.Add(w);
    english.Add(w);
  }
  // Locale 0 without case: upper-case bytes order, accented letters last.
  EXPECT_EQ(Entries(bytes), (std::vector<std::string>{"apple", "Banana", "Cherry", "zebra",
                                                      "\xE9"
                                                      "clair"}));
  EXPECT_EQ(Entries(english), (std::vector<std::string>{"apple", "Banana", "Cherry",
                                                        "\xE9"
                                                        "clair",
                                                        "zebra"}));
  // Accents are ignored: "eclair" is already there.
  EXPECT_EQ(english.Add("ECLAIR"), 3);
  EXPECT_EQ(english.Count(), 5);

  // A new locale applies after Sort.
  bytes.SetLocale(0x0409);
  bytes.Sort();
  EXPECT_EQ(Entries(bytes), Entries(english));
}

TEST(LocaleStringListTest, SortedListsAgreeWithFind) {
  std::mt19937 rng(7);
  for (std::uint32_t locale : {0u, 0x0409u}) {
    TLocaleStringList list;
    list.SetLocale(locale);
    for (int i = 0; i < 500; ++i) {
      std::string w;
      // Short words from eight characters, with both cases of a, b and the accented letter, make
      // repeats and case variants frequent, so Add often meets an existing word.
      for (int k = 0, n = 1 + static_cast<int>(rng() % 5); k < n; ++k)
        w += "aAbB\xE9\xC9-z"[rng() % 8];
      list.Add(w);
    }
    // Strictly less, since two equal neighbours would mean that a duplicate had been inserted.
    for (int i = 1; i < list.Count(); ++i)
      ASSERT_LT(CompareLocaleText(locale, list[i - 1], list[i], true), 0) << locale << " at " << i;
    for (int i = 0; i < list.Count(); ++i) {
      int index = -1;
      ASSERT_TRUE(list.Find(list[i], index));
      ASSERT_EQ(index, i);
    }
  }
}

TEST(LocaleStringListTest, SameLists) {
  const TLocaleStringList name = Make(0, {"Name"});
  const TLocaleStringList upper = Make(0, {"NAME"});
  const TLocaleStringList two = Make(0, {"Name", "Other"});
  // One missing list differs from a present one, while two missing lists are the same.
  EXPECT_FALSE(SameLocaleStringLists(0, &name, nullptr));
  EXPECT_FALSE(SameLocaleStringLists(0, nullptr, &name));
  // The cast selects the overload for TLocaleStringList; vectors are accepted too, so two bare
  // nullptr arguments would be ambiguous.
  EXPECT_TRUE(SameLocaleStringLists(0, static_cast<const TLocaleStringList*>(nullptr), nullptr));
  EXPECT_TRUE(SameLocaleStringLists(0, &name, &upper));
  EXPECT_FALSE(SameLocaleStringLists(0, &name, &two));
  const std::vector<std::string> accented{"caf\xE9"}, plain{"CAFE"};
  // The French locale ignores case and accent, so the two words agree; locale 0 ignores case but
  // keeps \xE9 apart from E.
  EXPECT_TRUE(SameLocaleStringLists(0x040C, &accented, &plain));
  EXPECT_FALSE(SameLocaleStringLists(0, &accented, &plain));
}

}  // namespace
}  // namespace kestro
