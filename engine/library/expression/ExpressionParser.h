// TExpressionParser: the tokenizer and recursive-descent parser that turns
// filter and SQL expression text into TExpToken trees. One parser per owner
// (a cursor or a SQL statement); the SQL engine drives the tokenizer itself
// between expressions. Every error is raised as an engine error with the
// owner's code, the messages of the Raise routines and the line and column of
// the offending token. Not thread-safe: one thread uses a parser at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionServices.h"

namespace kestro {

// Token types of NextToken. Any other value is a one-character token whose
// type is the character's code ('(' 40, ')' 41, '*' 42, ',' 44, '.' 46, ...).
enum TExpTokenType : std::uint8_t {
  ttEnd = 0,
  ttIdentifier = 1,
  ttBracketName = 2,   // [..]
  ttString = 3,        // '..'
  ttQuotedName = 4,    // ".."
  ttCharConstant = 5,  // #nnn
  ttInteger = 6,
  ttFloat = 7,
};

// Parse options: what an expression may contain. Operands below an operator,
// function arguments and parenthesised expressions lose poStar.
using TParseOptions = std::uint8_t;
inline constexpr TParseOptions poAggregates = 0x01;      // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT
inline constexpr TParseOptions poStar = 0x02;            // the column * and table.*
inline constexpr TParseOptions poPredicates = 0x04;      // BETWEEN, LIKE, IN, IS [NOT] NULL, NOT forms
inline constexpr TParseOptions poParameters = 0x08;      // ?
inline constexpr TParseOptions poSubSelects = 0x10;      // IN ( SELECT ... )
inline constexpr TParseOptions poQualifiedNames = 0x20;  // table.column

class TExpressionParser {
public:
  // Deepest nesting of parentheses, function calls and sub-expressions; a
  // deeper text is reported as an invalid expression instead of exhausting
  // the stack.
  static constexpr int kMaxNestingDepth = 200;

  // A parser for Owner (not owned; may be null) holding no text.
  explicit TExpressionParser(TSafeObject* owner);
  ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  // Set by the owner before parsing.
  TSafeObject* Owner;
  std::uint16_t ErrorCode = 0;         // 10051 (KESTRO_INVALIDFILTER) for filters, 11949 (KESTRO_SQLPARSE) for SQL
  std::string DatabaseName;            // passed with every error
  std::string TableName;               // passed with every error
  std::string Context;                 // ends every message: "filter expression", "SQL statement"
  TDataQuery* CurrentQuery = nullptr;  // query that new nodes are attached to
  // Services used by this parser; null means the process-wide ones.
  TExpressionServices* Services = nullptr;

  // Frees the text copy and resets positions, token type and line to 0.
  void ClearText();
  // Copies Text (up to its first zero byte, as a zero-terminated text ends
  // there) and puts every position at its start; no token is read yet.
  void SetText(std::string_view text, std::int32_t firstLine = 1, std::int32_t firstColumn = 1);

  // Reads the next token and returns its type. Raises on an unterminated
  // string, name or block comment.
  std::uint8_t NextToken();

  // Views into the held text stay valid until the next SetText or ClearText.
  std::string_view GetText() const noexcept;
  std::uint8_t TokenType() const noexcept { return tokenType_; }
  std::int32_t LineNo() const noexcept { return lineNo_; }
  std::int32_t SavedLine() const noexcept { return savedLine_; }
  // Raw text of the current token (its start to the scan position).
  std::string_view GetTokenText() const noexcept;
  // Raw text from the saved token to the scan position.
  std::string_view GetSavedTokenText() const noexcept;
  // Types 2 to 4 without their delimiters, else the raw text; doubled quotes
  // made single ('' in a string; '' and "" elsewhere).
  std::string GetTokenValue() const;
  std::int32_t GetTokenColumn() const noexcept;
  std::int32_t GetSavedTokenColumn() const noexcept;
  void SaveTokenPosition() noexcept;
  void SaveStatementStart() noexcept { statementStart_ = tokenStart_; }
  void SaveItemStart() noexcept { itemStart_ = tokenStart_; }
  // Source text from the saved statement start to the end of the previous token.
  std::string GetStatementText() const;
  // Source text from the saved item start to the end of the previous token,
  // without carriage returns and line feeds.
  std::string GetItemText() const;

  bool IsNameToken() const noexcept;
  bool IsStringToken() const noexcept { return tokenType_ == ttString; }
  // True when the current token is an identifier equal to Word ignoring case.
  bool IsKeyword(std::string_view word) const noexcept;
  bool IsTokenType(std::uint8_t type) const noexcept { return tokenType_ == type; }
  void ExpectTokenType(std::uint8_t type);
  void ExpectKeyword(std::string_view word);
  bool SkipTokenType(std::uint8_t type);
  void ConsumeTokenType(std::uint8_t type);

  // A new node whose Text is the saved token text, at the saved line and
  // column, attached to CurrentQuery. The caller owns it.
  TExpToken* NewToken() const;
  // Raises an invalid expression at the saved token when Node is the column "*".
  void RejectStarColumn(const TExpToken* node);

  // The grammar's levels. Each expects its first token current and returns
  // with the first unused token current; the caller owns the result. On an
  // error the nodes built so far are freed and the error passes on.
  TExpToken* ParseExpression(TParseOptions options);
  TExpToken* ParseAnd(TParseOptions options);
  TExpToken* ParseNot(TParseOptions options);
  TExpToken* ParseComparison(TParseOptions options);
  TExpToken* ParseAdditive(TParseOptions options);
  TExpToken* ParseMultiplicative(TParseOptions options);
  TExpToken* ParseUnary(TParseOptions options);
  TExpToken* ParsePrimary(TParseOptions options);
  // Parses an SQL type name into Node's DataType and SubType, its length,
  // precision and scale as arguments 1 and 2. True when a type was read; with
  // Optional set an unknown word gives false and consumes nothing.
  bool ParseDataType(TExpToken& node, TParseOptions options, bool optional);

  // The parse errors; none returns. Ch is the expected character, What the
  // expected item ("expression", "identifier", ...), T the token text and C
  // the Context: "Expected <Ch|What> but instead found T in C", or
  // "Missing <Ch|What> in C" when the token is the end of the text (for Ch
  // also a line break); "Invalid expression T found  in C" (two blanks).
  // Messages are cut to 255 characters.
  [[noreturn]] void RaiseExpectedChar(char ch);
  [[noreturn]] void RaiseExpected(std::string_view what, bool atSavedToken = false);
  [[noreturn]] void RaiseInvalidExpression(bool atSavedToken = false);

private:
  class TDepthGuard;

  TExpressionServices& UseServices() const noexcept;
  char CharAt(std::size_t pos) const noexcept;
  bool AtLineBreakOrEnd(std::size_t pos) const noexcept;
  void NewLine(std::size_t nextLineStart) noexcept;
  void SkipBlanksAndComments();
  void ScanQuoted(char close, std::uint8_t type);
  void ScanNumber();
  [[noreturn]] void Raise(std::string message, std::int32_t line, std::int32_t column);

  // A left-associative chain of Operand-level terms joined by the keyword Word.
  TExpToken* ParseLogical(TParseOptions options, std::string_view word, std::uint8_t op,
                          TExpToken* (TExpressionParser::*operand)(TParseOptions));
  TExpToken* ParseColumnName(TParseOptions options);
  TExpToken* ParseFunction(TParseOptions options, std::string_view name, bool& handled);
  TExpToken* ParseCase(TParseOptions options);
  TExpToken* ParseInList(TParseOptions options, TExpToken* node);
  TExpToken* ParseSubSelect(TParseOptions options);
  TExpToken* ParseNumber();
  void ExpectAlternative(std::string_view word, std::string_view expected);
  std::string OperandText(std::size_t start) const;

  std::string text_;          // the copy, followed by its zero byte
  std::size_t textSize_ = 0;  // size including the zero byte; 0 when none held
  std::size_t scanPos_ = 0;
  std::size_t tokenStart_ = 0;
  std::size_t savedStart_ = 0;
  std::uint8_t tokenType_ = ttEnd;
  std::size_t tokenEnd_ = 0;
  std::size_t statementStart_ = 0;
  std::size_t itemStart_ = 0;
  std::size_t prevEnd_ = 0;
  std::int32_t lineNo_ = 0;
  std::size_t lineStart_ = 0;
  std::int32_t savedLine_ = 0;
  std::size_t savedLineStart_ = 0;
  std::int32_t firstColumn_ = 0;
  std::int32_t savedFirstColumn_ = 0;
  // Line of the current token. It differs from lineNo_ only while a block
  // comment spanning lines is skipped, and keeps that error's column sane.
  std::int32_t tokenLine_ = 0;
  std::size_t tokenLineStart_ = 0;
  std::int32_t tokenFirstColumn_ = 0;
  int depth_ = 0;
};

}  // namespace kestro
