// The Windows-1252 case tables.
#include "engine/library/system/Win1252Case.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(Win1252Case, LettersAndTheirPartners) {
  struct Pair {
    unsigned lower, upper;
  } pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE0, 0xC0}, {0xE9, 0xC9}, {0xFE, 0xDE},
               {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F}};
  for (const auto& p : pairs) {
    EXPECT_EQ(Win1252Upper[p.lower], p.upper) << p.lower;
    EXPECT_EQ(Win1252Lower[p.upper], p.lower) << p.upper;
    EXPECT_EQ(Win1252Upper[p.upper], p.upper);
    EXPECT_EQ(Win1252Lower[p.lower], p.lower);
  }
  // No partner inside the code page: sharp s, micro, florin, the
  // multiplication and division signs, digits and punctuation.
  for (unsigned c : {0xDFu, 0xB5u, 0x83u, 0xD7u, 0xF7u, unsigned('1'), unsigned('_'), 0x00u}) {
    EXPECT_EQ(Win1252Upper[c], c) << c;
    EXPECT_EQ(Win1252Lower[c], c) << c;
  }
  // One-to-one: mapping to one case and back never loses a letter.
  for (unsigned c = 0; c < 256; ++c) {
    EXPECT_EQ(Win1252Upper[Win1252Lower[c]], Win1252Upper[c]) << c;
    EXPECT_EQ(Win1252Lower[Win1252Upper[c]], Win1252Lower[c]) << c;
  }
}

TEST(Win1252Case, SameTextNoCase) {
  EXPECT_TRUE(Win1252SameTextNoCase("Company.DAT", "company.dat"));
  EXPECT_TRUE(Win1252SameTextNoCase("\xC9T\xC9", "\xE9t\xE9"));
  EXPECT_FALSE(
      Win1252SameTextNoCase("stra\xDF"
                            "e",
                            "STRASSE"));
  EXPECT_FALSE(Win1252SameTextNoCase("abc", "abcd"));
  EXPECT_FALSE(Win1252SameTextNoCase("\xD7", "\xF7"));
}

}  // namespace
}  // namespace kestro
