// Number texts: reading, general forms and the number pattern language.
#include "engine/library/text/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

namespace kestro {
namespace {

// Drives the reading of numbers from text and their writing back through tables of input and
// expected result, for integers, doubles and the fixed-point currency type. Currency values are
// whole counts of ten-thousandths, so 15000 is 1.5. The same decimal table runs through the plain
// and the hexadecimal-aware integer readers, which ties the two together. CommaLocale exchanges
// the separators to show that they come from the settings. A seeded random test at the end relates
// the float reader to the currency reader and bounds the length of formatted output.
TFormatSettings CommaLocale() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return fs;
}

// Each width has its own flag, because a text can fit 64 bits and not 32; a value counts only
// where its flag is true.
struct IntegerCase {
  const char* text;
  bool ok32;
  std::int32_t v32;
  bool ok64;
  std::int64_t v64;
};

// Runs a table of integer texts through a 32-bit and a 64-bit reader.
template <typename Read32, typename Read64>
void ExpectReadings(const std::vector<IntegerCase>& cases, Read32 read32, Read64 read64) {
  for (const IntegerCase& c : cases) {
    std::int32_t v32 = 0;
    std::int64_t v64 = 0;
    EXPECT_EQ(read32(c.text, v32), c.ok32) << c.text;
    // After a refused text only the result is checked, so the tables promise nothing about the
    // output variable.
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32) << c.text;
    }
    EXPECT_EQ(read64(c.text, v64), c.ok64) << c.text;
    if (c.ok64) {
      EXPECT_EQ(v64, c.v64) << c.text;
    }
  }
}

// Leading spaces are accepted and trailing ones refused. Each limit stands beside the number one
// past it, and the negative limit reaches one further: -2147483648 fits 32 bits, 2147483648 does
// not.
const std::vector<IntegerCase> kDecimalTexts = {
    {"0", true, 0, true, 0},
    {"-17", true, -17, true, -17},
    {"+17", true, 17, true, 17},
    {"  42", true, 42, true, 42},
    {"42 ", false, 0, false, 0},
    {"", false, 0, false, 0},
    {"-", false, 0, false, 0},
    {"1.0", false, 0, false, 0},
    {"abc", false, 0, false, 0},
    {"2147483647", true, 2147483647, true, 2147483647},
    {"-2147483648", true, std::numeric_limits<std::int32_t>::min(), true, -2147483648LL},
    {"2147483648", false, 0, true, 2147483648LL},
    {"-2147483649", false, 0, true, -2147483649LL},
    {"9223372036854775807", false, 0, true, std::numeric_limits<std::int64_t>::max()},
    {"-9223372036854775808", false, 0, true, std::numeric_limits<std::int64_t>::min()},
    {"9223372036854775808", false, 0, false, 0},
    {"99999999999999999999", false, 0, false, 0},
};

TEST(NumberText, IntegerReading) {
  ExpectReadings(
      kDecimalTexts, [](std::string_view t, std::int32_t& v) { return TryStrToInt(t, v); },
      [](std::string_view t, std::int64_t& v) { return TryStrToInt64(t, v); });
  std::int32_t v;
  EXPECT_FALSE(TryStrToInt("$FF", v)) << "the engine's reading is decimal only";
  try {
    StrToInt("x1");
    // Reached only if nothing was thrown; without it a missing exception would let the test pass.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
}

TEST(NumberText, IntegerReadingWithHexadecimal) {
  auto read32 = [](std::string_view t, std::int32_t& v) { return TryStrToIntOrHex(t, v); };
  auto read64 = [](std::string_view t, std::int64_t& v) { return TryStrToInt64OrHex(t, v); };
  ExpectReadings(kDecimalTexts, read32, read64);  // decimals read as before
  // The sign comes before the prefix, and at least one digit must follow it directly. $FFFFFFFF is
  // read as the positive 4294967295, so the 32-bit reader refuses it. Sixteen Fs are taken as the
  // 64-bit pattern of -1, which then fits 32 bits as well; a seventeenth digit fails at both
  // widths.
  ExpectReadings(
      {
          {"$FF", true, 255, true, 255},
          {"-$10", true, -16, true, -16},
          {" +0XfF", true, 255, true, 255},
          {"0x1f", true, 31, true, 31},
          {"$7FFFFFFF", true, 2147483647, true, 2147483647},
          {"$80000000", false, 0, true, 2147483648LL},
          {"$FFFFFFFF", false, 0, true, 4294967295LL},
          {"$FFFFFFFFFFFFFFFF", true, -1, true, -1},  // the 64-bit pattern
          {"$10000000000000000", false, 0, false, 0},
          {"$", false, 0, false, 0},
          {"0x", false, 0, false, 0},
          {"$G", false, 0, false, 0},
          {"$ FF", false, 0, false, 0},
          {"$FF ", false, 0, false, 0},
      },
      read32, read64);
}

TEST(NumberText, ConversionErrorsShareTheSystemsRoot) {
  try {
    StrToFloat("x", TFormatSettings{});
    FAIL();
  } catch (Exception& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid floating point value");
    // The object caught through the base class is still an EConvertError, so handlers can catch at
    // either level.
    EXPECT_NE(dynamic_cast<EConvertError*>(&e), nullptr);
    // SetMessage must also change what what() returns, or the two ways of reading the text would
    // disagree.
    e.SetMessage("changed");
    EXPECT_STREQ(e.what(), "changed");
  }
  EXPECT_THROW(StrToInt("x"), std::runtime_error);
}

TEST(NumberText, FloatReading) {
  struct Case {
    const char* text;
    char sep;
    bool ok;
    double v;
  };
  // Unlike integers, floats accept spaces at both ends. Only the given separator is taken, so
  // "1.5" fails where a comma is expected. A number too large is refused, one too small becomes 0,
  // and "NAN" is not read back even though the writer produces it.
  const Case cases[] = {
      {"1.5", '.', true, 1.5},
      {" -1.5 ", '.', true, -1.5},
      {".5", '.', true, 0.5},
      {"5.", '.', true, 5.0},
      {"1e3", '.', true, 1000.0},
      {"1.5E-2", '.', true, 0.015},
      {"+2", '.', true, 2.0},
      {"1,5", ',', true, 1.5},
      {"1.5", ',', false, 0},
      {"1,5", '.', false, 0},
      {"", '.', false, 0},
      {".", '.', false, 0},
      {"1e", '.', false, 0},
      {"1.2.3", '.', false, 0},
      {"NAN", '.', false, 0},
      {"1e400", '.', false, 0},
      {"1e-400", '.', true, 0.0},
      {"0.1", '.', true, 0.1},
      {"123456789012345678", '.', true, 123456789012345678.0},
  };
  for (const Case& c : cases) {
    // A value that none of the rows expects, so a reader that returned true without storing a
    // result would be noticed.
    double v = -99;
    EXPECT_EQ(TryTextToFloat(c.text, v, c.sep), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
  try {
    StrToFloat("1,5", TFormatSettings{});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
  }
  EXPECT_EQ(StrToFloat("1,5", CommaLocale()), 1.5);
}

TEST(NumberText, CurrencyReadingIsExact) {
  struct Case {
    const char* text;
    bool ok;
    TCurrency v;
  };
  // Digits past the fourth decimal round half to even: 0.00005 is half a unit and goes to 0,
  // 0.00015 is one and a half and goes to 2, and 0.000051 is above half and goes to 1. Leading
  // zeros do not use up the range.
  const Case cases[] = {
      {"1.5", true, 15000},
      {"-0.0001", true, -1},
      {"0.00005", true, 0},  // half: to even
      {"0.00015", true, 2},  // half: to even
      {"0.000051", true, 1},
      {"1.23456", true, 12346},
      {"1e2", true, 1000000},
      {"922337203685477.5807", true, std::numeric_limits<TCurrency>::max()},
      {"-922337203685477.5808", true, std::numeric_limits<TCurrency>::min()},
      {"922337203685477.5808", false, 0},
      {"1e20", false, 0},
      {"000000000000000000000012.5", true, 125000},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    TCurrency v = -99;
    EXPECT_EQ(TryTextToCurrency(c.text, v, '.'), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
  EXPECT_EQ(StrToCurr("2,25", CommaLocale()), 22500);
}

TEST(NumberText, GeneralTexts) {
  struct Case {
    double v;
    const char* text;
  };
  // At most 15 significant digits are shown, and the exponent form begins at 1E15 and below
  // 0.0001. The form is chosen after rounding: 0.000099999999999999999 rounds to 0.0001 and is
  // written plainly. Negative zero loses its sign.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-1.5, "-1.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {0.000099999999999999999, "0.0001"},
      {0.000001, "1E-6"},
      {-1.25e-7, "-1.25E-7"},
      {2.675, "2.675"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrGeneral(c.v, '.'), c.text) << c.v;
  EXPECT_EQ(FloatToStr(1.5, CommaLocale()), "1,5");

  EXPECT_EQ(CurrToStrGeneral(15000, '.'), "1.5");
  EXPECT_EQ(CurrToStrGeneral(-1, '.'), "-0.0001");
  EXPECT_EQ(CurrToStrGeneral(1000000, '.'), "100");
  // All 19 digits of the minimum appear, since currency text is not held to the 15 digits of a
  // double.
  EXPECT_EQ(CurrToStrGeneral(std::numeric_limits<TCurrency>::min(), '.'), "-922337203685477.5808");
  EXPECT_EQ(CurrToStr(12345, CommaLocale()), "1,2345");
}

TEST(NumberText, MoneyPatternsOfTheProgram) {
  const TFormatSettings fs;
  // The part after the semicolon serves negative values and replaces the minus sign, here by
  // parentheses and in the next pattern by a trailing CR.
  const std::string paren = "#,###,##0.00#;(#,###,##0.00#)";
  const std::string credit = "#,###,##0.00#;#,###,##0.00#CR";
  struct Case {
    const std::string* format;
    double v;
    const char* text;
  };
  // Two decimals are always written and a third only if it is not zero. Rounding comes first:
  // 999.9996 becomes 1000 and gains a thousand separator, and -0.0001 becomes zero and takes the
  // positive section, so no parentheses appear.
  const Case cases[] = {
      {&paren, 1234.5, "1,234.50"},
      {&paren, -1234.5, "(1,234.50)"},
      {&paren, 0.0, "0.00"},
      {&paren, 1234567.125, "1,234,567.125"},
      {&paren, 0.1234, "0.123"},
      {&paren, -0.0001, "0.00"},
      {&paren, 1e9, "1,000,000,000.00"},
      {&paren, 1.005, "1.005"},
      {&paren, 2.0005, "2.001"},
      {&paren, 999.9996, "1,000.00"},
      {&credit, -50.0, "50.00CR"},
      {&credit, 50.0, "50.00"},
      {&credit, 0.0, "0.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloat(*c.format, c.v, fs), c.text) << *c.format << " " << c.v;
  // The count -12345678 is -1234.5678, which rounds to three decimals as 1234.568.
  EXPECT_EQ(FormatCurr(paren, -12345678, fs), "(1,234.568)");
  EXPECT_EQ(FormatFloat("0.00#", 12.5, fs), "12.50");
  // In the pattern, the comma and the point are fixed symbols; only the output takes its
  // separators from the settings.
  EXPECT_EQ(FormatFloat(paren, -1234.5, CommaLocale()), "(1.234,50)");
}

TEST(NumberText, PatternLanguage) {
  const TFormatSettings fs;
  struct Case {
    const char* format;
    double v;
    const char* text;
  };
  // Exact halves round away from zero, so 2.5 gives 3. A third section serves zero, and an empty
  // second one falls back on the first with a minus sign. -0.04 rounds to 0.0 and so counts as not
  // negative. With E+ the exponent always shows a sign, with E- only a negative one, and 9.999
  // carries into the exponent as 1.00E+01.
  const Case cases[] = {
      {"", 1.5, "1.5"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#", 0.0, ""},
      {"#.##", 0.5, ".5"},
      {"0.##", 1.0, "1"},
      {"000", 7.0, "007"},
      {"#,##0", 1234567.0, "1,234,567"},
      {"#,##0", 999.0, "999"},
      {"#,##0", -1000.0, "-1,000"},
      {"$#,##0.00", -5.0, "-$5.00"},
      {"0.00", 0.125, "0.13"},
      {"0.00", -0.005, "-0.01"},
      {"0.0;-0.0;'zero'", 0.0, "zero"},
      {"0.0;;'zero'", -1.0, "-1.0"},
      {"0.0;(0.0)", 0.04, "0.0"},
      {"0.0;(0.0)", -0.04, "0.0"},
      {"\"Total: \"0.00", 3.0, "Total: 3.00"},
      {"0 'units'", 12.0, "12 units"},
      {"0.00E+00", 12345.0, "1.23E+04"},
      {"0.00E-00", 0.00012, "1.20E-04"},
      {"0.0e+0", 0.0, "0.0e+0"},
      {"0.00E+00", 9.999, "1.00E+01"},
      {"0.##E-0", 1500.0, "1.5E3"},
      {"#,##0.00", 1e18, "1E18"},      // huge values take the general text
      {"0.00E+00", 1e20, "1.00E+20"},  // unless the section is scientific
      {"0.0;0.0E+0", -2.5e19, "2.5E+19"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatFloat(c.format, c.v, fs), c.text) << c.format << " " << c.v;
}

TEST(NumberText, FixedNumberAndExponentForms) {
  const TFormatSettings fs;
  struct Case {
    double v;
    TFloatFormat format;
    int precision, digits;
    const char* text;
  };
  // For ffExponent, precision counts significant digits and digits is the least width of the
  // exponent, held at four: 12345 with 2 and 9 gives 1.2E+0004. For ffFixed and ffNumber, digits
  // counts decimals. ffGeneral turns to an exponent when the whole part outgrows the precision, as
  // 1234567 does at 4.
  const Case cases[] = {
      {1234.5, ffFixed, 15, 2, "1234.50"},
      {1234.5, ffNumber, 15, 2, "1,234.50"},
      {1234567.5, ffNumber, 15, 0, "1,234,568"},
      {-0.004, ffFixed, 15, 2, "0.00"},
      {-2.675, ffFixed, 15, 2, "-2.68"},
      {0.5, ffNumber, 15, 3, "0.500"},
      {1234.5, ffExponent, 4, 2, "1.235E+03"},
      {-0.00012, ffExponent, 3, 0, "-1.20E-4"},
      {0.0, ffExponent, 3, 1, "0.00E+0"},
      {12345.0, ffExponent, 2, 9, "1.2E+0004"},
      {static_cast<double>(0.1f), ffGeneral, 7, 0, "0.1"},
      {1234567.0, ffGeneral, 4, 2, "1.235E06"},
      {0.00001, ffGeneral, 15, 3, "1E-005"},
      {std::nan(""), ffFixed, 15, 2, "NAN"},
      {-std::numeric_limits<double>::infinity(), ffNumber, 15, 2, "-INF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrF(c.v, c.format, c.precision, c.digits, fs), c.text) << c.v << " " << c.format;
  EXPECT_EQ(FloatToStrF(-1234.5, ffNumber, 15, 1, CommaLocale()), "-1.234,5");

  // Currency values keep all their digits.
  const TCurrency max = std::numeric_limits<TCurrency>::max();
  // These 19 digits would not survive a detour through a double, which carries about 15 to 17.
  EXPECT_EQ(CurrToStrF(max, ffNumber, 4, fs), "922,337,203,685,477.5807");
  EXPECT_EQ(CurrToStrF(max, ffGeneral, 0, fs), "922337203685477.5807");
  EXPECT_EQ(CurrToStrF(-12345678, ffFixed, 2, fs), "-1234.57");
  EXPECT_EQ(CurrToStrF(-12345678, ffExponent, 0, fs), "-1.234567800000000000E+3");  // 19 digits
}

TEST(NumberText, CurrencyFormsPlaceTheCurrencyString) {
  TFormatSettings fs;
  fs.CurrencyString = "$";
  // The index into this table is the CurrencyFormat value that produces the text; the table of
  // negatives is indexed by NegCurrFormat.
  const char* positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
  for (int f = 0; f < 4; ++f) {
    fs.CurrencyFormat = f;
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), positive[f]) << f;
  }
  const char* negative[] = {"($1.50)", "-$1.50",  "$-1.50",  "$1.50-",  "(1.50$)", "-1.50$",  "1.50-$",   "1.50$-",
                            "-1.50 $", "-$ 1.50", "1.50 $-", "$ 1.50-", "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
  for (int f = 0; f < 16; ++f) {
    fs.NegCurrFormat = f;
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), negative[f]) << f;
    // The currency writer must place the sign and the symbol exactly as the double writer does, in
    // all 16 forms.
    EXPECT_EQ(CurrToStrF(-15000, ffCurrency, 2, fs), negative[f]) << f;
  }
  // The loops leave 3 and 15 behind. With form 0 for both, a value wrongly kept negative would
  // show parentheses in the next check.
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  EXPECT_EQ(FloatToStrF(-0.001, ffCurrency, 15, 2, fs), "$0.00") << "zero after rounding is not negative";
  EXPECT_EQ(FloatToStrF(1234567.891, ffCurrency, 15, 2, fs), "$1,234,567.89");
}

TEST(NumberText, RandomTextsAndPatternsAreHandledCleanly) {
  // Fuzz: texts from a number-like alphabet read the same value as a float
  // and as a currency (when both read); random patterns never fail.
  std::mt19937_64 rng(99);
  // Points, signs and exponent letters are frequent here, so many texts are malformed while enough
  // still read as numbers.
  const std::string textChars = "0123456789..--+eE ,";
  const std::string patternChars = "0#.,;E+-e'\"x% ";
  const TFormatSettings fs;
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text;
    // The length, 0 to 13, is drawn once when the loop starts, so empty texts occur too.
    for (std::size_t n = rng() % 14; n > 0; --n)
      text.push_back(textChars[rng() % textChars.size()]);
    double f = 0;
    TCurrency c = 0;
    bool isFloat = TryTextToFloat(text, f, '.');
    bool isCurr = TryTextToCurrency(text, c, '.');
    if (isCurr) {
      ASSERT_TRUE(isFloat) << text;
      // The compare is in ten-thousandths: 0.5 allows for rounding to the fourth decimal, and the
      // second term for the error of a double, which grows with the value and reaches 10 units at
      // 1e12.
      ASSERT_NEAR(f * 10000.0, static_cast<double>(c), 0.5 + std::fabs(f) * 1e-11) << text;
    } else if (isFloat) {
      // The currency limit is about 9.22e14, so a smaller float that the currency reader refuses
      // would be a disagreement over syntax.
      ASSERT_GE(std::fabs(f), 9.2e14) << text << ": only out-of-range floats are no currency";
    }

    std::string pattern;
    for (std::size_t n = rng() % 16; n > 0; --n)
      pattern.push_back(patternChars[rng() % patternChars.size()]);
    // A random 64-bit integer divided by up to 2^79 gives huge values, ordinary ones and tiny
    // fractions of either sign.
    double value = std::ldexp(static_cast<double>(static_cast<std::int64_t>(rng())), -static_cast<int>(rng() % 80));
    std::string out = FormatFloat(pattern, value, fs);
    // A pattern has at most 15 characters, so a text of 200 would mean that output grows out of
    // step with the pattern.
    ASSERT_LT(out.size(), 200u) << pattern;
    out = FormatCurr(pattern, static_cast<TCurrency>(rng()), fs);
    ASSERT_LT(out.size(), 200u) << pattern;
  }
}

}  // namespace
}  // namespace kestro
