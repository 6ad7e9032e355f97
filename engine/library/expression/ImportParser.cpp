// The import tokenizer: fields, quoted fields and terminators of delimited
// text, and the import's error messages.
#include "engine/library/expression/ImportParser.h"

#include <cstring>

#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// Cuts delimited text into tokens in one forward pass and turns failures into engine errors that
// carry line and column. SetText points the parser at the caller's bytes and resets the positions;
// NextToken then skips blanks, marks the token start and moves the scan position on, and the text
// getters read the span between the two. NextToken hands line ends back as tokens without counting
// them, so the caller has to call NextLine after each line end to keep reported lines and columns
// right. The error methods build a message around the current token and end in Raise, which cuts
// the names and the message to this length.
constexpr std::size_t kMaxText = 255;

}  // namespace

TImportParser::TImportParser(TDataCursor* cursor) : Cursor(cursor) {}

TImportParser::~TImportParser() {
  text_ = nullptr;
  length_ = 0;
}

void TImportParser::SetText(const char* text, std::size_t length, std::int32_t firstLine) {
  text_ = length ? text : nullptr;
  length_ = text_ ? length : 0;
  // Empty text skips the search, so memchr is not handed a null pointer.
  const void* nul = length_ ? std::memchr(text_, '\0', length_) : nullptr;
  nulPos_ = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text_) : length_;
  scanPos_ = tokenStart_ = tokenEnd_ = lineStart_ = 0;
  lineNo_ = firstLine_ = firstLine;
  tokenType_ = itEnd;
}

bool TImportParser::IsTerminator(std::size_t pos) const noexcept {
  if (AtEnd(pos))
    return true;
  const char c = text_[pos];
  return c == '\r' || c == '\n' || c == Delimiter;
}

void TImportParser::SkipBlanks() noexcept {
  while (!AtEnd(scanPos_) && text_[scanPos_] == ' ')
    ++scanPos_;
}

void TImportParser::NextLine() noexcept {
  ++lineNo_;
  lineStart_ = scanPos_;
}

void TImportParser::ScanQuoted(char quote, std::uint8_t type) {
  tokenType_ = type;
  std::size_t pos = tokenStart_ + 1;
  for (;;) {
    if (AtEnd(pos) || text_[pos] == '\r' || text_[pos] == '\n') {
      // The report shows the field up to, not including, the last character
      // before the break.
      scanPos_ = pos - 1;
      RaiseExpected(quote);
    }
    if (text_[pos] == quote) {
      // A doubled quote is data: 'it''s' scans as one token of 7 bytes. CharAt answers NUL past
      // the end, so a quote that is the last byte closes the field.
      if (CharAt(pos + 1) == quote) {
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    ++pos;
  }
  tokenEnd_ = pos;
  scanPos_ = pos;
}

std::uint8_t TImportParser::NextToken() {
  if (nulPos_ < length_) {
    // A NUL cannot be data: stop before anything is imported rather than
    // treating it as the end of the file.
    std::int32_t line = firstLine_;
    std::size_t start = 0;
    for (std::size_t i = 0; i < nulPos_; ++i) {
      if (text_[i] == '\r' || text_[i] == '\n') {
        if (text_[i] == '\r' && i + 1 < nulPos_ && text_[i + 1] == '\n')
          ++i;
        ++line;
        start = i + 1;
      }
    }
    lineNo_ = line;
    lineStart_ = start;
    tokenStart_ = scanPos_ = nulPos_;
    RaiseError("Invalid character #0");
  }
  SkipBlanks();
  tokenStart_ = scanPos_;
  if (AtEnd(scanPos_)) {
    tokenType_ = itEnd;
    return tokenType_;
  }
  const char c = text_[scanPos_];
  if (c == '\'') {
    ScanQuoted('\'', itSingleQuoted);
  } else if (c == '"') {
    ScanQuoted('"', itDoubleQuoted);
  } else if (IsTerminator(scanPos_)) {
    // The character's own code becomes the type, so a comma delimiter is reported as 44.
    tokenType_ = static_cast<std::uint8_t>(c);
    ++scanPos_;
  } else {
    // Quotes inside an unquoted field are plain characters, and blanks before its terminator stay
    // in the token.
    tokenType_ = itField;
    while (!IsTerminator(scanPos_))
      ++scanPos_;
  }
  return tokenType_;
}

std::string_view TImportParser::GetTokenText() const noexcept {
  if (!text_ || scanPos_ <= tokenStart_)
    return {};
  return std::string_view(text_ + tokenStart_, scanPos_ - tokenStart_);
}

std::string TImportParser::GetTokenValue() const {
  if (tokenType_ == itSingleQuoted || tokenType_ == itDoubleQuoted) {
    // ScanQuoted leaves tokenEnd_ just past the closing quote, so the length cannot go below 0; an
    // empty quoted field gives 0.
    const std::string_view inner(text_ + tokenStart_ + 1, tokenEnd_ - tokenStart_ - 2);
    return UndoubleQuotes(tokenType_ == itSingleQuoted ? '\'' : '"', inner);
  }
  return UndoubleQuotes('\0', GetTokenText());
}

std::int32_t TImportParser::GetTokenColumn() const noexcept {
  // Signed arithmetic matters once NextLine has moved the line start past the token: start 5 and
  // line start 6 give column 0, not a wrapped number.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(tokenStart_) - static_cast<std::int64_t>(lineStart_) + 1);
}

void TImportParser::Raise(std::string message) {
  TEngineErrorInfo info;
  info.Code = ErrorCode;
  info.DatabaseName = DatabaseName.substr(0, kMaxText);
  info.TableName = TableName.substr(0, kMaxText);
  if (message.size() > kMaxText)
    message.resize(kMaxText);
  info.Message = std::move(message);
  info.Line = lineNo_;
  info.Column = GetTokenColumn();
  RaiseEngineError(Services ? *Services : ExpressionServices(), info);
}

void TImportParser::RaiseExpected(char expected) {
  const char first = CharAt(tokenStart_);
  std::string message;
  if (AtEnd(tokenStart_) || first == '\r' || first == '\n') {
    message.append("Missing ").append(1, expected).append(" in ").append(Context);
  } else {
    message.append("Expected ").append(1, expected).append(" but instead found ").append(GetTokenText());
    message.append(" in ").append(Context);
  }
  Raise(std::move(message));
}

void TImportParser::RaiseInvalidExpression() {
  std::string message("Invalid expression ");
  message.append(GetTokenText()).append(" found ").append(" in ").append(Context);
  Raise(std::move(message));
}

void TImportParser::RaiseError(std::string_view message) {
  std::string text(message);
  text.append(" in ").append(Context);
  Raise(std::move(text));
}

}  // namespace kestro
