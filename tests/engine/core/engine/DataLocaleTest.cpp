// The locale list, name and identifier lookups, sort tables and the formats
// of locale 0 and of system locales.
#include "engine/core/engine/DataLocale.h"

#include <gtest/gtest.h>

#include "engine/library/text/LocaleCollation.h"

namespace kestro {
namespace {

// Lookups run against the shared list from GetDataLocales, while the format functions fill a
// settings record that the caller supplies. Locale 0 is built in and has fixed formats and an
// identity sort table; it also serves as the answer for unknown names and identifiers. The other
// locales are checked against the expected conventions of US English, German and Finnish. Sort
// tables are tested by their properties, that is completeness and order, and not against a stored
// table.
TEST(DataLocale, ListStartsWithAnsiStandardThenNamesInOrder) {
  const TDataLocales& locales = GetDataLocales();
  ASSERT_GT(locales.Count(), 2u);
  EXPECT_EQ(locales.At(0).LocaleId(), 0u);
  EXPECT_EQ(locales.At(0).LocaleName(), "ANSI Standard");
  EXPECT_EQ(locales.At(0).Abbreviation(), "ANSI");
  // Starts at 2 because entry 0 has its fixed place outside the name order; the first pair
  // compared is 1 and 2. The count check above makes sure that there is at least one pair.
  for (std::size_t i = 2; i < locales.Count(); ++i) {
    // Names are compared by the rules of US English (0x0409), not by byte value, and equal
    // neighbours are allowed.
    EXPECT_LE(CompareLocaleText(0x0409, locales.At(i - 1).LocaleName(), locales.At(i).LocaleName(), false), 0)
        << locales.At(i - 1).LocaleName() << " / " << locales.At(i).LocaleName();
    EXPECT_NE(locales.At(i).LocaleId(), 0u);
    EXPECT_FALSE(locales.At(i).Abbreviation().empty());
  }
}

TEST(DataLocale, GermanPhoneBookFollowsGermanGermany) {
  const TDataLocales& locales = GetDataLocales();
  ASSERT_TRUE(locales.LocaleExists("German (Germany)"));
  // The identifier is German (Germany), 0x0407, with sort order 1 in the upper 16 bits: 0x10000 +
  // 0x0407.
  EXPECT_EQ(locales.GetLocaleId("German (German Phone Book)"), 0x10407u);
  // Counted by walking the whole list, since a lookup by name would not reveal a second entry.
  int found = 0;
  for (std::size_t i = 0; i < locales.Count(); ++i)
    if (locales.At(i).LocaleId() == 0x10407) {
      ++found;
      EXPECT_EQ(locales.At(i).Abbreviation(), "DEP");
    }
  EXPECT_EQ(found, 1);
}

TEST(DataLocale, LookupsByNameIgnoreCase) {
  const TDataLocales& locales = GetDataLocales();
  EXPECT_TRUE(locales.LocaleExists("ansi standard"));
  EXPECT_TRUE(locales.LocaleExists("GERMAN (GERMANY)"));
  EXPECT_EQ(locales.GetLocaleId("german (germany)"), 0x0407u);
  EXPECT_FALSE(locales.LocaleExists("Klingon"));
  // 0 is also the identifier of "ANSI Standard". A caller that must tell an unknown name from that
  // locale has to ask LocaleExists.
  EXPECT_EQ(locales.GetLocaleId("Klingon"), 0u);
}

TEST(DataLocale, ValidLocales) {
  EXPECT_TRUE(IsValidLocale(0));
  EXPECT_TRUE(IsValidLocale(0x0407));
  EXPECT_TRUE(IsValidLocale(0x10407));
  EXPECT_FALSE(IsValidLocale(0x7FFF));
}

TEST(DataLocale, SortTables) {
  const TDataLocales& locales = GetDataLocales();
  // The table of locale 0 maps every position to the same byte value, so sorting by it is plain
  // byte order.
  const TSortTable& ansi = locales.GetLocaleSortTable(0);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(ansi[i], i);
  // An unknown identifier gets locale 0's table.
  EXPECT_EQ(&locales.GetLocaleSortTable(0x7FFF), &ansi);

  const TSortTable& german = locales.GetLocaleSortTable(0x0407);
  // Positions 0 to 30 keep their own control characters; only the part from 31 upward is arranged
  // by the locale.
  for (int i = 0; i < 31; ++i)
    ASSERT_EQ(german[i], i);
  // Positions 31 to 255 hold each of the characters 31 to 255 once, in order.
  std::array<int, 256> seen{};
  // Tallies the 225 positions from 31 to 255. With a count of exactly 1 for each character, none
  // is lost or listed twice.
  for (int p = 31; p < 256; ++p)
    ++seen[german[p]];
  for (int c = 31; c < 256; ++c)
    EXPECT_EQ(seen[c], 1) << c;
  // Neighbours may compare equal, so the test asks for an order that never descends, not for a
  // strict one.
  for (int p = 32; p < 256; ++p)
    EXPECT_LE(CompareCharsByLocale(0x0407, german[p - 1], german[p]), 0) << p;
  // The table maps position to character; this searches it the other way round, to find where a
  // character sorts.
  auto position = [&](std::uint8_t c) { return std::find(german.begin() + 31, german.end(), c) - german.begin(); };
  // Not byte order: 'b' sorts before 'C', and 'a' before 'B'.
  EXPECT_LT(position('b'), position('C'));
  EXPECT_LT(position('a'), position('B'));
}

TEST(DataLocale, FormatsOfLocaleZero) {
  TFormatSettings s;
  // An earlier value in the record must be overwritten, not kept.
  s.ShortDateFormat = "changed";
  GetLocaleFormatSettings(0, s);
  EXPECT_EQ(s.CurrencyString, "");
  EXPECT_EQ(s.CurrencyFormat, 0);
  EXPECT_EQ(s.NegCurrFormat, 0);
  EXPECT_EQ(s.ThousandSeparator, ',');
  EXPECT_EQ(s.DecimalSeparator, '.');
  EXPECT_EQ(s.CurrencyDecimals, 2);
  EXPECT_EQ(s.DateSeparator, '-');
  EXPECT_EQ(s.ShortDateFormat, "yyyy-mm-dd");
  EXPECT_EQ(s.LongDateFormat, "dddd, mmmm dd, yyyy");
  EXPECT_EQ(s.TimeSeparator, ':');
  EXPECT_EQ(s.TimeAMString, "AM");
  EXPECT_EQ(s.TimePMString, "PM");
  // The formats use a 24-hour clock although the AM and PM texts are filled in as well.
  EXPECT_EQ(s.ShortTimeFormat, "hh:mm");
  EXPECT_EQ(s.LongTimeFormat, "hh:mm:ss");
  EXPECT_EQ(s.ShortMonthNames[0], "Jan");
  EXPECT_EQ(s.LongMonthNames[11], "December");
  // Day names start with Sunday at index 0, so index 6 is Saturday; month names start with January
  // at 0.
  EXPECT_EQ(s.ShortDayNames[0], "Sun");
  EXPECT_EQ(s.LongDayNames[6], "Saturday");
}

TEST(DataLocale, TimeFormatsFollowTheClock) {
  struct Case {
    bool leadingZero, twelveHour;
    const char *shortFormat, *longFormat;
  };
  // The two flags act independently: a leading zero doubles the "h", and a twelve-hour clock
  // appends " AMPM". Minutes always have two digits.
  const Case cases[] = {{false, false, "h:mm", "h:mm:ss"},
                        {true, false, "hh:mm", "hh:mm:ss"},
                        {false, true, "h:mm AMPM", "h:mm:ss AMPM"},
                        {true, true, "hh:mm AMPM", "hh:mm:ss AMPM"}};
  for (const Case& c : cases) {
    TFormatSettings s;
    BuildTimeFormats(c.leadingZero, c.twelveHour, s);
    EXPECT_EQ(s.ShortTimeFormat, c.shortFormat);
    EXPECT_EQ(s.LongTimeFormat, c.longFormat);
  }
}

TEST(DataLocale, FormatsOfSystemLocales) {
  TFormatSettings us;
  GetLocaleFormatSettings(0x0409, us);
  EXPECT_EQ(us.CurrencyString, "$");
  // Format 0 puts the symbol directly before the amount, as in "$1".
  EXPECT_EQ(us.CurrencyFormat, 0);
  EXPECT_EQ(us.DecimalSeparator, '.');
  EXPECT_EQ(us.ThousandSeparator, ',');
  EXPECT_EQ(us.CurrencyDecimals, 2);
  EXPECT_EQ(us.DateSeparator, '/');
  // The system's own date pattern is kept, with a capital "M" for the month, unlike the lower-case
  // pattern of locale 0.
  EXPECT_EQ(us.ShortDateFormat, "M/d/yyyy");
  EXPECT_EQ(us.LongTimeFormat, "h:mm:ss AMPM");
  EXPECT_EQ(us.LongMonthNames[0], "January");
  EXPECT_EQ(us.LongDayNames[0], "Sunday");

  TFormatSettings de;
  GetLocaleFormatSettings(0x0407, de);
  EXPECT_EQ(de.DecimalSeparator, ',');
  EXPECT_EQ(de.ThousandSeparator, '.');
  EXPECT_EQ(de.CurrencyString, "\x80");  // the euro sign in Windows-1252
  EXPECT_EQ(de.CurrencyFormat, 3);       // "1 €"
  EXPECT_EQ(de.DateSeparator, '.');
  EXPECT_EQ(de.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(de.LongTimeFormat, "hh:mm:ss");
  // The name is in Windows-1252, where 0xE4 is "ä". The escape ends before the "r" because that is
  // not a hexadecimal digit.
  EXPECT_EQ(de.LongMonthNames[2], "M\xE4rz");
  // Sunday comes first here too, although the German week begins on Monday.
  EXPECT_EQ(de.LongDayNames[0], "Sonntag");

  // Finnish writes hours without a leading zero on a 24-hour clock.
  TFormatSettings fi;
  GetLocaleFormatSettings(0x040B, fi);
  EXPECT_EQ(fi.LongTimeFormat, "h:mm:ss");
}

}  // namespace
}  // namespace kestro
