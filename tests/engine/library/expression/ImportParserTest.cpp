// The import tokenizer: fields, quoted fields and terminators of delimited
// text, line and column, the import's error texts, and a NUL byte refused
// instead of silently ending the data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/library/expression/ImportParser.h"

namespace kestro {
namespace {

// Drives TImportParser token by token and checks type, value and position against hand-worked
// expectations. The tokenizer does not advance its line number by itself: a caller that reads
// itLineFeed calls NextLine before the next NextToken, and each loop here keeps to that order.
// SetUpImport gives a parser the error number and names that the failure tests then look for in
// the raised ELibraryEngineError. Accepted text goes through Tokens and ExpectTokens, while the
// error tests step the parser by hand to the token where the raise must happen.
constexpr std::uint16_t kImportError = 11309;

// One token as the parser reported it. Type holds either an it... constant or, for a delimiter,
// the delimiter character itself, which is why expected lists mix itField with ',' or '\t'.
struct TTok {
  std::uint8_t Type;
  std::string Value;
  std::int32_t Line;
  std::int32_t Column;
};

void SetUpImport(TImportParser& parser) {
  parser.ErrorCode = kImportError;
  parser.DatabaseName = "Company";
  parser.TableName = "Customer";
  parser.Context = "import data";
}

// All tokens up to the end of the text, counting lines at each line feed.
std::vector<TTok> Tokens(std::string_view text, char delimiter = ',') {
  TImportParser parser(nullptr);
  SetUpImport(parser);
  parser.Delimiter = delimiter;
  parser.SetText(text);
  std::vector<TTok> tokens;
  for (;;) {
    const std::uint8_t type = parser.NextToken();
    // Recorded before NextLine runs, so a line feed keeps the number of the line it ends: in
    // "\r\n\nab" the two feeds are 1:2 and 2:1. The end token is stored too, so every expected
    // list has to finish with itEnd.
    tokens.push_back({type, parser.GetTokenValue(), parser.LineNo(), parser.GetTokenColumn()});
    if (type == itEnd)
      return tokens;
    if (type == itLineFeed)
      parser.NextLine();
  }
}

void ExpectTokens(std::string_view text, const std::vector<TTok>& expected, char delimiter = ',') {
  SCOPED_TRACE(std::string(text));
  const std::vector<TTok> tokens = Tokens(text, delimiter);
  // Stops this helper on a length mismatch, since the loop below indexes both lists by the same i.
  ASSERT_EQ(tokens.size(), expected.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tokens[i].Type, expected[i].Type);
    EXPECT_EQ(tokens[i].Value, expected[i].Value);
    EXPECT_EQ(tokens[i].Line, expected[i].Line);
    EXPECT_EQ(tokens[i].Column, expected[i].Column);
  }
}

TEST(ImportParserTest, CutsFieldsQuotedFieldsAndTerminators) {
  // Columns count source characters, not value characters: "d""e" starts at 9 and takes six
  // characters, so the end is at 15 although the value has only three.
  ExpectTokens("a,'b,c',\"d\"\"e\"", {{itField, "a", 1, 1},
                                      {',', ",", 1, 2},
                                      {itSingleQuoted, "b,c", 1, 3},
                                      {',', ",", 1, 8},
                                      {itDoubleQuoted, "d\"e", 1, 9},
                                      {itEnd, "", 1, 15}});
  // Leading blanks are skipped, trailing ones belong to the field.
  ExpectTokens("  x  ,", {{itField, "x  ", 1, 3}, {',', ",", 1, 6}, {itEnd, "", 1, 7}});
  // An empty line gives its terminator at once; columns restart after NextLine.
  ExpectTokens("\r\n\nab\tc\n d", {{itCarriageReturn, "\r", 1, 1},
                                   {itLineFeed, "\n", 1, 2},
                                   {itLineFeed, "\n", 2, 1},
                                   {itField, "ab\tc", 3, 1},
                                   {itLineFeed, "\n", 3, 5},
                                   {itField, "d", 4, 2},
                                   {itEnd, "", 4, 3}});
  // Text after a closing quote is the next token; doubled quotes in a plain field are made single.
  ExpectTokens("'a'b,ab''c\"\"d", {{itSingleQuoted, "a", 1, 1},
                                   {itField, "b", 1, 4},
                                   {',', ",", 1, 5},
                                   {itField, "ab'c\"d", 1, 6},
                                   {itEnd, "", 1, 14}});
  // With tab as the delimiter it cuts fields, whereas in the comma case above it stays inside
  // "ab\tc" and counts as one column. A quote that doesn't open the field is plain text.
  ExpectTokens("a\tb 'c'", {{itField, "a", 1, 1}, {'\t', "\t", 1, 2}, {itField, "b 'c'", 1, 3}, {itEnd, "", 1, 8}},
               '\t');
  ExpectTokens("", {{itEnd, "", 1, 1}});
}

TEST(ImportParserTest, ReadsOnlyTheGivenLength) {
  const std::string buffer = "ab,cd";
  TImportParser parser(nullptr);
  // Length 3 covers just "ab,", so "cd" stays unread and the end is at column 4. A delimiter right
  // before the end is followed by itEnd, with no empty field between. Delimiter isn't set here, so
  // the test also relies on comma being the default.
  parser.SetText(buffer.data(), 3);
  EXPECT_EQ(parser.NextToken(), itField);
  EXPECT_EQ(parser.GetTokenText(), "ab");
  EXPECT_EQ(parser.NextToken(), ',');
  EXPECT_EQ(parser.NextToken(), itEnd);
  EXPECT_EQ(parser.NextToken(), itEnd);  // the end stays the end
  EXPECT_EQ(parser.GetTokenColumn(), 4);
}

// Text is a std::string because some cases hold a NUL, which needs an explicit length to get past
// the literal's terminator.
struct TImportErrorCase {
  std::string Text;
  int TokensBefore;  // tokens read successfully before the failing call
  const char* Message;
  std::int32_t Line;
  std::int32_t Column;
};

TEST(ImportParserTest, UnterminatedQuotesAndNulBytesRaiseWithPosition) {
  // An unterminated quote is reported at its opening quote, so x,"abc gives column 3. The found
  // text runs to one character before the line end: 'abc is quoted as 'ab, and a lone quote as
  // nothing. For "a,b\r\nc\0d" the very first call fails yet names 2:2, so that position doesn't
  // depend on NextLine having been called.
  const TImportErrorCase cases[] = {
      {"'abc\r", 0, "Expected ' but instead found 'ab in import data", 1, 1},
      {"x,\"abc", 2, "Expected \" but instead found \"ab in import data", 1, 3},
      {"x\n  'ab''\n", 2, "Expected ' but instead found 'ab' in import data", 2, 3},
      {"'", 0, "Expected ' but instead found  in import data", 1, 1},
      // A NUL is refused before any field is returned, wherever it stands.
      {std::string("a,b\r\nc\0d", 8), 0, "Invalid character #0 in import data", 2, 2},
      {std::string("\0", 1), 0, "Invalid character #0 in import data", 1, 1},
      {std::string("'a\0'", 4), 0, "Invalid character #0 in import data", 1, 3},
  };
  for (const TImportErrorCase& c : cases) {
    SCOPED_TRACE(c.Message);
    TImportParser parser(nullptr);
    SetUpImport(parser);
    parser.SetText(c.Text);
    for (int i = 0; i < c.TokensBefore; ++i) {
      if (parser.NextToken() == itLineFeed)
        parser.NextLine();
    }
    try {
      parser.NextToken();
      // Doesn't throw or return, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const ELibraryEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), kImportError);
      EXPECT_EQ(e.Info().Message, c.Message);
      EXPECT_EQ(e.Info().Line, c.Line);
      EXPECT_EQ(e.Info().Column, c.Column);
      EXPECT_EQ(e.Info().DatabaseName, "Company");
      EXPECT_EQ(e.Info().TableName, "Customer");
    }
  }
}

TEST(ImportParserTest, RaisesTheImportsOwnErrors) {
  TImportParser parser(nullptr);
  SetUpImport(parser);
  parser.SetText("abc,\r\nxyz");
  // Folds message and position into one string, such as "... @1:5", so each check below compares
  // both at once.
  auto message = [&](auto raise) {
    try {
      raise();
    } catch (const ELibraryEngineError& e) {
      return e.Info().Message + " @" + std::to_string(e.Info().Line) + ":" + std::to_string(e.Info().Column);
    }
    return std::string("no error");
  };
  parser.NextToken();
  // Raising leaves the current token in place, so the three calls in a row all report abc at 1:1.
  EXPECT_EQ(message([&] { parser.RaiseExpected(','); }), "Expected , but instead found abc in import data @1:1");
  EXPECT_EQ(message([&] { parser.RaiseInvalidExpression(); }), "Invalid expression abc found  in import data @1:1");
  EXPECT_EQ(message([&] { parser.RaiseError("Invalid number of fields"); }),
            "Invalid number of fields in import data @1:1");
  parser.NextToken();  // ,
  parser.NextToken();  // carriage return: a token at a line end reports Missing
  EXPECT_EQ(message([&] { parser.RaiseExpected('\''); }), "Missing ' in import data @1:5");
  parser.NextToken();
  parser.NextLine();
  parser.NextToken();
  EXPECT_EQ(message([&] { parser.RaiseError("No fields specified"); }), "No fields specified in import data @2:1");
  parser.NextToken();  // end of text
  EXPECT_EQ(message([&] { parser.RaiseExpected('"'); }), "Missing \" in import data @2:4");

  // Messages are cut to 255 characters.
  EXPECT_EQ(message([&] { parser.RaiseError(std::string(300, 'm')); }), std::string(255, 'm') + " @2:4");
}

TEST(ImportParserTest, RandomBytesGiveTokensOrACleanError) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(1234);
  const std::string alphabet = "ab ,;'\"\r\n\t";
  for (int i = 0; i < 3000; ++i) {
    std::string text(random() % 40, ' ');
    // About seven characters in eight come from the alphabet of quotes, delimiters, blanks and
    // line ends; the rest are arbitrary bytes, NUL included.
    for (char& c : text)
      c = random() % 8 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    TImportParser parser(nullptr);
    SetUpImport(parser);
    // Both characters are in the alphabet, so in each run the other one is ordinary field data.
    parser.Delimiter = i % 2 ? ',' : ';';
    parser.SetText(text);
    try {
      for (int guard = 0; guard <= 100; ++guard) {
        // Texts have at most 39 characters, so 100 tokens without an end means the parser has
        // stopped advancing; the test then fails instead of looping forever.
        ASSERT_LT(guard, 100) << "no end of text";
        const std::uint8_t type = parser.NextToken();
        if (type == itEnd)
          break;
        if (type == itLineFeed)
          parser.NextLine();
        // Dropping outer quotes and halving doubled ones can only shorten a value.
        EXPECT_LE(parser.GetTokenValue().size(), text.size());
      }
      EXPECT_EQ(text.find('\0'), std::string::npos);  // a NUL never reaches the end quietly
    } catch (const ELibraryEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), kImportError);
    }
  }
}

}  // namespace
}  // namespace kestro
