// Number texts: reading, general forms and the number pattern language.
#include "engine/library/text/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kestro {
namespace {

TFormatSettings CommaLocale() {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  return fs;
}

TEST(NumberText, IntegerReading) {
  struct Case { const char* text; bool ok32; std::int32_t v32; bool ok64; };
  const Case cases[] = {
      {"0", true, 0, true},           {"-17", true, -17, true},     {"+17", true, 17, true},
      {"  42", true, 42, true},       {"42 ", false, 0, false},     {"", false, 0, false},
      {"-", false, 0, false},         {"1.0", false, 0, false},     {"abc", false, 0, false},
      {"2147483647", true, 2147483647, true},
      {"-2147483648", true, std::numeric_limits<std::int32_t>::min(), true},
      {"2147483648", false, 0, true}, {"-2147483649", false, 0, true},
      {"9223372036854775807", false, 0, true}, {"-9223372036854775808", false, 0, true},
      {"9223372036854775808", false, 0, false}, {"99999999999999999999", false, 0, false},
  };
  for (const Case& c : cases) {
    std::int32_t v32 = 0;
    std::int64_t v64 = 0;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << c.text;
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32) << c.text;
    }
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << c.text;
  }
  std::int64_t v;
  ASSERT_TRUE(TryStrToInt64("-9223372036854775808", v));
  EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
  try {
    StrToInt("x1");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
  }
}

TEST(NumberText, FloatReading) {
  struct Case { const char* text; char sep; bool ok; double v; };
  const Case cases[] = {
      {"1.5", '.', true, 1.5},       {" -1.5 ", '.', true, -1.5}, {".5", '.', true, 0.5},
      {"5.", '.', true, 5.0},        {"1e3", '.', true, 1000.0},  {"1.5E-2", '.', true, 0.015},
      {"+2", '.', true, 2.0},        {"1,5", ',', true, 1.5},     {"1.5", ',', false, 0},
      {"1,5", '.', false, 0},        {"", '.', false, 0},          {".", '.', false, 0},
      {"1e", '.', false, 0},         {"1.2.3", '.', false, 0},     {"NAN", '.', false, 0},
      {"1e400", '.', false, 0},      {"1e-400", '.', true, 0.0},
      {"0.1", '.', true, 0.1},       {"123456789012345678", '.', true, 123456789012345678.0},
  };
  for (const Case& c : cases) {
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
  struct Case { const char* text; bool ok; TCurrency v; };
  const Case cases[] = {
      {"1.5", true, 15000},
      {"-0.0001", true, -1},
      {"0.00005", true, 0},        // half: to even
      {"0.00015", true, 2},        // half: to even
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
  struct Case { double v; const char* text; };
  const Case cases[] = {
      {0.0, "0"},          {-0.0, "0"},       {1.5, "1.5"},          {-1.5, "-1.5"},
      {100.0, "100"},      {0.1, "0.1"},      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"}, {1e15, "1E15"},        {1.5e20, "1.5E20"},
      {0.00001, "0.00001"}, {0.000001, "1E-6"}, {-1.25e-7, "-1.25E-7"},
      {2.675, "2.675"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStrGeneral(c.v, '.'), c.text) << c.v;
  EXPECT_EQ(FloatToStr(1.5, CommaLocale()), "1,5");

  EXPECT_EQ(CurrToStrGeneral(15000, '.'), "1.5");
  EXPECT_EQ(CurrToStrGeneral(-1, '.'), "-0.0001");
  EXPECT_EQ(CurrToStrGeneral(1000000, '.'), "100");
  EXPECT_EQ(CurrToStrGeneral(std::numeric_limits<TCurrency>::min(), '.'), "-922337203685477.5808");
  EXPECT_EQ(CurrToStr(12345, CommaLocale()), "1,2345");
}

TEST(NumberText, MoneyPatternsOfTheProgram) {
  const TFormatSettings fs;
  const std::string paren = "#,###,##0.00#;(#,###,##0.00#)";
  const std::string credit = "#,###,##0.00#;#,###,##0.00#CR";
  struct Case { const std::string* format; double v; const char* text; };
  const Case cases[] = {
      {&paren, 1234.5, "1,234.50"},          {&paren, -1234.5, "(1,234.50)"},
      {&paren, 0.0, "0.00"},                 {&paren, 1234567.125, "1,234,567.125"},
      {&paren, 0.1234, "0.123"},             {&paren, -0.0001, "0.00"},
      {&paren, 1e9, "1,000,000,000.00"},     {&paren, 1.005, "1.005"},
      {&paren, 2.0005, "2.001"},             {&paren, 999.9996, "1,000.00"},
      {&credit, -50.0, "50.00CR"},           {&credit, 50.0, "50.00"},
      {&credit, 0.0, "0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(*c.format, c.v, fs), c.text) << *c.format << " " << c.v;
  EXPECT_EQ(FormatCurr(paren, -12345678, fs), "(1,234.568)");
  EXPECT_EQ(FormatFloat("0.00#", 12.5, fs), "12.50");
  EXPECT_EQ(FormatFloat(paren, -1234.5, CommaLocale()), "(1.234,50)");
}

TEST(NumberText, PatternLanguage) {
  const TFormatSettings fs;
  struct Case { const char* format; double v; const char* text; };
  const Case cases[] = {
      {"", 1.5, "1.5"},
      {"0", 2.5, "3"},                {"0", -2.5, "-3"},           {"#", 0.0, ""},
      {"#.##", 0.5, ".5"},            {"0.##", 1.0, "1"},          {"000", 7.0, "007"},
      {"#,##0", 1234567.0, "1,234,567"}, {"#,##0", 999.0, "999"}, {"#,##0", -1000.0, "-1,000"},
      {"$#,##0.00", -5.0, "-$5.00"},  {"0.00", 0.125, "0.13"},     {"0.00", -0.005, "-0.01"},
      {"0.0;-0.0;'zero'", 0.0, "zero"}, {"0.0;;'zero'", -1.0, "-1.0"},
      {"0.0;(0.0)", 0.04, "0.0"},     {"0.0;(0.0)", -0.04, "0.0"},
      {"\"Total: \"0.00", 3.0, "Total: 3.00"}, {"0 'units'", 12.0, "12 units"},
      {"0.00E+00", 12345.0, "1.23E+04"}, {"0.00E-00", 0.00012, "1.20E-04"},
      {"0.0e+0", 0.0, "0.0e+0"},       {"0.00E+00", 9.999, "1.00E+01"},
      {"0.##E-0", 1500.0, "1.5E3"},
      {"#,##0.00", 1e18, "1E18"},      // huge values take the general text
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.format, c.v, fs), c.text) << c.format << " " << c.v;
}

TEST(NumberText, RandomTextsAndPatternsAreHandledCleanly) {
  // Fuzz: texts from a number-like alphabet read the same value as a float
  // and as a currency (when both read); random patterns never fail.
  std::mt19937_64 rng(99);
  const std::string textChars = "0123456789..--+eE ,";
  const std::string patternChars = "0#.,;E+-e'\"x% ";
  const TFormatSettings fs;
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text;
    for (std::size_t n = rng() % 14; n > 0; --n) text.push_back(textChars[rng() % textChars.size()]);
    double f = 0;
    TCurrency c = 0;
    bool isFloat = TryTextToFloat(text, f, '.');
    bool isCurr = TryTextToCurrency(text, c, '.');
    if (isCurr) {
      ASSERT_TRUE(isFloat) << text;
      ASSERT_NEAR(f * 10000.0, static_cast<double>(c), 0.5 + std::fabs(f) * 1e-11) << text;
    } else if (isFloat) {
      ASSERT_GE(std::fabs(f), 9.2e14) << text << ": only out-of-range floats are no currency";
    }

    std::string pattern;
    for (std::size_t n = rng() % 16; n > 0; --n)
      pattern.push_back(patternChars[rng() % patternChars.size()]);
    double value = std::ldexp(static_cast<double>(static_cast<std::int64_t>(rng())), -static_cast<int>(rng() % 80));
    std::string out = FormatFloat(pattern, value, fs);
    ASSERT_LT(out.size(), 200u) << pattern;
    out = FormatCurr(pattern, static_cast<TCurrency>(rng()), fs);
    ASSERT_LT(out.size(), 200u) << pattern;
  }
}

}  // namespace
}  // namespace kestro
