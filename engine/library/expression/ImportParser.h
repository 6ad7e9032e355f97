// TImportParser: cuts the text of a delimited import file into fields and line
// ends, keeping line and column for messages, and raises the import's errors
// in one form. The text has an explicit length and is not owned; a NUL byte in
// it is an error, never an early end of the data. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/library/expression/ExpressionServices.h"

namespace kestro {

class TDataCursor;

// Token types: fields, or the code of the terminating character itself
// (0 end of text, 10 line feed, 13 carriage return, or the delimiter's code).
enum TImportTokenType : std::uint8_t {
  itEnd = 0,
  itField = 1,
  itSingleQuoted = 3,
  itDoubleQuoted = 4,
  itLineFeed = 10,
  itCarriageReturn = 13,
};

class TImportParser {
public:
  // An empty tokenizer for Cursor (not owned): no text, type 0, line 0.
  explicit TImportParser(TDataCursor* cursor);
  ~TImportParser();
  TImportParser(const TImportParser&) = delete;
  TImportParser& operator=(const TImportParser&) = delete;

  // Set by the import before it reads.
  TDataCursor* Cursor;
  char Delimiter = ',';
  std::uint16_t ErrorCode = 0;  // 11309 (KESTRO_IMPORTERROR) for imports
  std::string DatabaseName;     // first name passed with every error
  std::string TableName;        // second name passed with every error
  std::string Context;          // ends every message: "import data"
  // Services used to raise; null means the process-wide ones.
  TExpressionServices* Services = nullptr;

  // Takes Length bytes at Text (not copied; must outlive the parse): scan
  // position, token and line start at its start, line FirstLine (a text
  // that goes on from an earlier piece counts on from its lines), type 0. A
  // NUL byte in the text makes the first NextToken raise "Invalid character
  // #0" at its line and column, before any field is returned.
  void SetText(const char* text, std::size_t length, std::int32_t firstLine = 1);
  void SetText(std::string_view text) { SetText(text.data(), text.size()); }

  // Scans and returns the next token's type. Raises on an unterminated
  // quoted field and on a NUL byte in the text.
  std::uint8_t NextToken();
  // Counts a new line starting at the scan position.
  void NextLine() noexcept;
  // Moves the scan position over blanks (code 32 only).
  void SkipBlanks() noexcept;

  std::uint8_t TokenType() const noexcept { return tokenType_; }
  std::int32_t LineNo() const noexcept { return lineNo_; }
  // Token start to scan position; quoted tokens with their quotes.
  std::string_view GetTokenText() const noexcept;
  // The field value: a quoted token between its quotes with its doubled
  // quotes made single; any other its raw text with doubled quotes of both
  // kinds made single.
  std::string GetTokenValue() const;
  // Token start minus line start plus 1.
  std::int32_t GetTokenColumn() const noexcept;
  bool IsTokenType(std::uint8_t type) const noexcept { return tokenType_ == type; }

  // The import's errors; none returns. Messages end " in " + Context.
  [[noreturn]] void RaiseExpected(char expected);
  [[noreturn]] void RaiseInvalidExpression();
  [[noreturn]] void RaiseError(std::string_view message);

private:
  char CharAt(std::size_t pos) const noexcept { return pos < length_ ? text_[pos] : '\0'; }
  bool AtEnd(std::size_t pos) const noexcept { return pos >= length_; }
  bool IsTerminator(std::size_t pos) const noexcept;
  void ScanQuoted(char quote, std::uint8_t type);
  [[noreturn]] void Raise(std::string message);

  const char* text_ = nullptr;
  std::size_t length_ = 0;
  std::size_t nulPos_ = 0;  // first NUL byte, or length_ when none
  std::size_t scanPos_ = 0;
  std::size_t tokenStart_ = 0;
  std::size_t tokenEnd_ = 0;
  std::size_t lineStart_ = 0;
  std::int32_t lineNo_ = 0;
  std::int32_t firstLine_ = 1;
  std::uint8_t tokenType_ = itEnd;
};

}  // namespace kestro
