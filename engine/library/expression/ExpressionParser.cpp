// The expression tokenizer and recursive-descent parser. Every level builds
// its nodes under a TExpTreePtr, so an error anywhere frees what was built and
// leaves the text and positions where the error was found.
#include "engine/library/expression/ExpressionParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {


// Tests the ASCII digits only, without the C library's locale-dependent isdigit.
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The cast matters because char may be signed: a byte such as 0xE9 would otherwise reach the class
// tests as a negative number.
bool IsIdentifierChar(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return IsIdentChar(u) || IsIdentExtraChar(u);
}

// Leaves the node's value bytes unset; StoreParsedBoolean adds the value for TRUE and FALSE, while
// comparison and logical nodes get theirs when they are evaluated.
void SetBooleanType(TExpToken& node) {
  node.DataType = dtBoolean;
  node.SetDataSize(kBooleanValueSize);
}

// The preliminary type a node takes over from its operand.
void CopyType(TExpToken& node, const TExpToken& from) {
  node.DataType = from.DataType;
  node.SubType = from.SubType;
  node.Scale = from.Scale;
  node.SetDataSize(from.DataSize());
}

// The type is set before the store because StoreLE writes two bytes into the value buffer, which
// SetDataSize has to size first.
void StoreParsedBoolean(TExpToken& node, bool value) {
  SetBooleanType(node);
  const std::uint16_t word = value ? 1 : 0;
  StoreLE(node.Value(), word);
}

// Succeeds only when the whole text is used up, so "12x" fails although its first two characters
// are a number. In that case value has already been changed to 12, so callers must not read it
// after a false result. An empty text fails too.
template <typename T>
bool ParseWhole(std::string_view text, T& value) noexcept {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// Refuses numbers outside the range of a double, such as 1E999, so no infinity gets into a
// constant node. from_chars ignores the locale, which keeps the point as the decimal separator.
bool ParseDecimal(std::string_view text, double& value) noexcept {
  return ParseWhole(text, value) && std::isfinite(value);
}

// Syntax classes of the built-in functions.
enum class TSyntax : std::uint8_t {
  // In these patterns "WORD|," means that either the word or a comma is accepted, which
  // ExpectAlternative checks. "additive" is parsed by ParseAdditive, so comparisons and AND/OR
  // need parentheses there, "expression" by ParseExpression and "primary" by ParsePrimary.
  One,            // ( additive )
  TwoAlt,         // ( additive WORD|, additive )
  TwoComma,       // ( additive , additive )
  Substring,      // ( additive FROM|, additive [ FOR|, additive ] )
  Replace,        // ( additive WITH|, additive IN|, additive )
  Cast,           // ( expression AS|, type )
  Trim,           // ( LEADING|TRAILING|BOTH primary FROM|, additive )
  TrimBlanks,     // ( additive ), trimming " "
  Extract,        // ( part FROM|, additive )
  OptionalEmpty,  // [ ( ) ]
  Rand,           // [ ( [ [ RANGE ] additive ] ) ]
  RoundTo,        // ( additive [ TO|, primary ] )
  If,             // ( expression THEN|, expression ELSE|, expression )
  IfNull,
  NullIf,    // ( expression , expression )
  Coalesce,  // ( expression { , expression } )
  Case,
  SearchIn,    // ( additive IN|, primary )
  PrimaryOne,  // ( primary )
};

// One row of the built-in function table. ParseFunction copies Op, Type, SubType and Size into the
// new node and lets Syntax choose how the arguments are read. Type 0 marks functions whose result
// type is not preset here, such as ABS, IF or CAST.
struct TFunctionEntry {
  std::string_view Name;
  std::uint8_t Op;
  TSyntax Syntax;
  std::uint8_t Type;  // preset type, 0 none
  std::uint8_t SubType;
  std::int32_t Size;      // preset size, 0 none
  std::string_view Word;  // alternative word of TwoAlt
};

// Marks rows whose node gets no data size from the table; ParseFunction then skips SetDataSize.
constexpr std::int32_t kNoSize = 0;

// Several names may share one operator (LCASE and LOWER, POS and POSITION), so the tree does not
// tell from Operator which spelling was used; the node's Text still has it. A TwoAlt row must fill
// in Word, since that word is both accepted and named in the error message.
constexpr TFunctionEntry kFunctions[] = {
    {"LOWER", opLower, TSyntax::One, dtString, 0, kNoSize, {}},
    {"LCASE", opLower, TSyntax::One, dtString, 0, kNoSize, {}},
    {"UPPER", opUpper, TSyntax::One, dtString, 0, kNoSize, {}},
    {"UCASE", opUpper, TSyntax::One, dtString, 0, kNoSize, {}},
    {"LEFT", opLeft, TSyntax::TwoAlt, dtString, 0, kNoSize, "FOR"},
    {"RIGHT", opRight, TSyntax::TwoAlt, dtString, 0, kNoSize, "FOR"},
    {"REPEAT", opRepeat, TSyntax::TwoAlt, dtString, 0, kNoSize, "FOR"},
    {"CONCAT", opConcat, TSyntax::TwoAlt, dtString, 0, kNoSize, "WITH"},
    {"LENGTH", opLength, TSyntax::One, dtInteger, 0, 4, {}},
    {"SUBSTRING", opSubstring, TSyntax::Substring, dtString, 0, kNoSize, {}},
    {"REPLACE", opReplace, TSyntax::Replace, dtString, 0, kNoSize, {}},
    {"POS", opPosition, TSyntax::TwoAlt, dtInteger, 0, 4, "IN"},
    {"POSITION", opPosition, TSyntax::TwoAlt, dtInteger, 0, 4, "IN"},
    {"OCCURS", opOccurs, TSyntax::TwoAlt, dtInteger, 0, 4, "IN"},
    {"CAST", opCast, TSyntax::Cast, 0, 0, kNoSize, {}},
    {"TRIM", opTrimBoth, TSyntax::Trim, dtString, 0, kNoSize, {}},
    {"ALLTRIM", opTrimBoth, TSyntax::TrimBlanks, dtString, 0, kNoSize, {}},
    {"LTRIM", opTrimLeading, TSyntax::TrimBlanks, dtString, 0, kNoSize, {}},
    {"RTRIM", opTrimTrailing, TSyntax::TrimBlanks, dtString, 0, kNoSize, {}},
    {"EXTRACT", opExtractYear, TSyntax::Extract, dtInteger, 0, 4, {}},
    {"YEARSFROMMSECS", opYearsFromMSecs, TSyntax::One, dtInteger, 0, 4, {}},
    {"DAYSFROMMSECS", opDaysFromMSecs, TSyntax::One, dtInteger, 0, 4, {}},
    {"HOURSFROMMSECS", opHoursFromMSecs, TSyntax::One, dtInteger, 0, 4, {}},
    {"MINSFROMMSECS", opMinsFromMSecs, TSyntax::One, dtInteger, 0, 4, {}},
    {"SECSFROMMSECS", opSecsFromMSecs, TSyntax::One, dtInteger, 0, 4, {}},
    {"MSECSFROMMSECS", opMSecsFromMSecs, TSyntax::One, dtInteger, 0, 4, {}},
    {"ABS", opAbs, TSyntax::One, 0, 0, kNoSize, {}},
    {"ROUND", opRound, TSyntax::RoundTo, 0, 0, kNoSize, {}},
    {"MOD", opMod, TSyntax::TwoComma, 0, 0, kNoSize, {}},
    {"ACOS", opACos, TSyntax::One, dtFloat, 0, 8, {}},
    {"ASIN", opASin, TSyntax::One, dtFloat, 0, 8, {}},
    {"ATAN", opATan, TSyntax::One, dtFloat, 0, 8, {}},
    {"ATAN2", opATan2, TSyntax::TwoComma, dtFloat, 0, 8, {}},
    {"CEILING", opCeiling, TSyntax::One, dtLargeInt, 0, 8, {}},
    {"CEIL", opCeiling, TSyntax::One, dtLargeInt, 0, 8, {}},
    {"COS", opCos, TSyntax::One, dtFloat, 0, 8, {}},
    {"COT", opCot, TSyntax::One, dtFloat, 0, 8, {}},
    {"DEGREES", opDegrees, TSyntax::One, dtFloat, 0, 8, {}},
    {"EXP", opExp, TSyntax::One, dtFloat, 0, 8, {}},
    {"FLOOR", opFloor, TSyntax::One, dtLargeInt, 0, 8, {}},
    {"LOG", opLog, TSyntax::One, dtFloat, 0, 8, {}},
    {"LOG10", opLog10, TSyntax::One, dtFloat, 0, 8, {}},
    {"PI", opPi, TSyntax::OptionalEmpty, dtFloat, 0, 8, {}},
    {"POWER", opPower, TSyntax::TwoAlt, dtFloat, 0, 8, "TO"},
    {"RADIANS", opRadians, TSyntax::One, dtFloat, 0, 8, {}},
    {"RAND", opRand, TSyntax::Rand, dtFloat, 0, 8, {}},
    {"SIGN", opSign, TSyntax::One, dtInteger, 0, 4, {}},
    {"SIN", opSin, TSyntax::One, dtFloat, 0, 8, {}},
    {"SQRT", opSqrt, TSyntax::One, dtFloat, 0, 8, {}},
    {"TAN", opTan, TSyntax::One, dtFloat, 0, 8, {}},
    {"TRUNCATE", opTruncate, TSyntax::RoundTo, 0, 0, kNoSize, {}},
    {"TRUNC", opTruncate, TSyntax::RoundTo, 0, 0, kNoSize, {}},
    {"IF", opIf, TSyntax::If, 0, 0, kNoSize, {}},
    {"IFNULL", opIfNull, TSyntax::IfNull, 0, 0, kNoSize, {}},
    {"NULLIF", opNullIf, TSyntax::NullIf, 0, 0, kNoSize, {}},
    {"COALESCE", opCoalesce, TSyntax::Coalesce, 0, 0, kNoSize, {}},
    {"CASE", opCase, TSyntax::Case, 0, 0, kNoSize, {}},
    {"TEXTSEARCH", opTextSearch, TSyntax::SearchIn, dtBoolean, 0, 2, {}},
    {"TEXTOCCURS", opTextOccurs, TSyntax::SearchIn, dtWord, 0, 2, {}},
    {"LASTAUTOINC", opLastAutoInc, TSyntax::PrimaryOne, dtInteger, 0, 4, {}},
    {"IDENT_CURRENT", opIdentCurrent, TSyntax::PrimaryOne, dtInteger, 0, 4, {}},
    {"CURRENT_DATE", opCurrentDate, TSyntax::OptionalEmpty, dtDate, 0, 4, {}},
    {"CURRENT_TIME", opCurrentTime, TSyntax::OptionalEmpty, dtTime, 0, 4, {}},
    {"CURRENT_TIMESTAMP", opCurrentTimestamp, TSyntax::OptionalEmpty, dtTimestamp, 0, 8, {}},
    {"CURRENT_GUID", opCurrentGuid, TSyntax::OptionalEmpty, dtString, 0, kGuidBufferSize, {}},
};

// Compares without case and returns a pointer into the static table, or null when the name is not
// a built-in function. The first matching row wins, so a second row with the same name would have
// no effect.
const TFunctionEntry* FindBuiltIn(std::string_view name) noexcept {
  for (const TFunctionEntry& entry : kFunctions)
    if (Win1252SameTextNoCase(name, entry.Name))
      return &entry;
  return nullptr;
}

// SQL type words. SubType -1 leaves the node's sub-type alone.
enum class TTypeParams : std::uint8_t { None, Length, PrecisionScale };

// One SQL type word for ParseDataType. SubType is an int rather than a byte so that it can hold -1
// beside the real sub-type codes.
struct TTypeEntry {
  std::string_view Name;
  std::uint8_t Type;
  int SubType;
  TTypeParams Params;
};

// Type words are compared as whole tokens, so INT does not match INTEGER and the order of the rows
// does not matter. Params decides whether a length must follow, or a precision and scale may
// follow.
constexpr TTypeEntry kTypes[] = {
    {"SMALLINT", dtSmallInt, -1, TTypeParams::None},
    {"WORD", dtWord, -1, TTypeParams::None},
    {"INTEGER", dtInteger, -1, TTypeParams::None},
    {"INT", dtInteger, -1, TTypeParams::None},
    {"LARGEINT", dtLargeInt, -1, TTypeParams::None},
    {"AUTOINC", dtInteger, stAutoInc, TTypeParams::None},
    {"DECIMAL", dtBCD, -1, TTypeParams::PrecisionScale},
    {"NUMERIC", dtBCD, -1, TTypeParams::PrecisionScale},
    {"FLOAT", dtFloat, -1, TTypeParams::PrecisionScale},
    {"MONEY", dtFloat, stMoney, TTypeParams::None},
    {"CHARACTER", dtString, stFixedChar, TTypeParams::Length},
    {"CHAR", dtString, stFixedChar, TTypeParams::Length},
    {"VARCHAR", dtString, stNone, TTypeParams::Length},
    {"WIDECHAR", dtString, stWideString, TTypeParams::Length},
    {"GUID", dtString, stGuid, TTypeParams::None},
    {"BYTES", dtBytes, -1, TTypeParams::Length},
    {"BINARY", dtBytes, -1, TTypeParams::Length},
    {"VARBYTES", dtVarBytes, -1, TTypeParams::Length},
    {"VARBINARY", dtVarBytes, -1, TTypeParams::Length},
    {"DATE", dtDate, -1, TTypeParams::None},
    {"TIME", dtTime, -1, TTypeParams::None},
    {"TIMESTAMP", dtTimestamp, -1, TTypeParams::None},
    {"BOOLEAN", dtBoolean, -1, TTypeParams::None},
    {"BOOL", dtBoolean, -1, TTypeParams::None},
    {"BIT", dtBoolean, -1, TTypeParams::None},
    {"BLOB", dtBlob, stNone, TTypeParams::None},
    {"LONGVARBINARY", dtBlob, stNone, TTypeParams::None},
    {"LONGVARCHAR", dtBlob, stMemo, TTypeParams::None},
    {"MEMO", dtBlob, stMemo, TTypeParams::None},
    {"GRAPHIC", dtBlob, stGraphic, TTypeParams::None},
};

}  // namespace

// Counts how deep the parse levels nest through ParsePrimary.
class TExpressionParser::TDepthGuard {
public:
  // The check comes before the increment: when it raises, the object was never constructed, its
  // destructor does not run, and the count must still be what it was.
  explicit TDepthGuard(TExpressionParser& parser) : parser_(parser) {
    if (parser_.depth_ >= kMaxNestingDepth)
      parser_.RaiseInvalidExpression();
    ++parser_.depth_;
  }
  // Also runs while an error unwinds the parse levels, so depth_ returns to its earlier value on
  // that path too.
  ~TDepthGuard() { --parser_.depth_; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

private:
  // The guard lives on the stack of ParsePrimary and so cannot outlast the parser it refers to.
  TExpressionParser& parser_;
};

// The owner is kept as a plain pointer and handed to the services with each sub-query and
// parameter.
TExpressionParser::TExpressionParser(TSafeObject* owner) : Owner(owner) {}

TExpressionParser::~TExpressionParser() = default;

// Services set on this parser win; without them the result of ExpressionServices() is used. Asking
// at each use lets Services be changed between parses.
TExpressionServices& TExpressionParser::UseServices() const noexcept {
  return Services ? *Services : ExpressionServices();
}

// ---- Text and positions ----

void TExpressionParser::ClearText() {
  // textSize_ counts the closing zero byte, so it is 0 only when no text was set; an empty text
  // set by SetText has size 1 and is cleared normally.
  if (textSize_ == 0)
    return;
  // clear() alone would keep the capacity; shrink_to_fit asks for the memory of a long statement
  // to be given back.
  text_.clear();
  text_.shrink_to_fit();
  textSize_ = 0;
  scanPos_ = tokenStart_ = savedStart_ = tokenEnd_ = statementStart_ = itemStart_ = prevEnd_ = 0;
  lineStart_ = savedLineStart_ = tokenLineStart_ = 0;
  tokenType_ = ttEnd;
  lineNo_ = tokenLine_ = 0;
  depth_ = 0;
}

// Loads the text but reads no token: tokenType_ stays ttEnd until the caller calls NextToken, and
// the grammar methods expect a current token. firstLine and firstColumn say where the text begins
// in a larger source, so that errors are reported in that source's positions. The argument must
// not be a view of this parser's own text, which ClearText releases first.
void TExpressionParser::SetText(std::string_view text, std::int32_t firstLine, std::int32_t firstColumn) {
  ClearText();
  // The text ends at its first zero byte, because CharAt uses '\0' to signal the end and anything
  // behind it could not be reached.
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos)
    text = text.substr(0, zero);
  text_.assign(text);
  text_.push_back('\0');
  textSize_ = text_.size();
  lineNo_ = savedLine_ = tokenLine_ = firstLine;
  firstColumn_ = savedFirstColumn_ = tokenFirstColumn_ = firstColumn;
  tokenType_ = ttEnd;
  depth_ = 0;
}

// The view leaves out the closing zero byte and is valid only until the next SetText or ClearText.
std::string_view TExpressionParser::GetText() const noexcept {
  return textSize_ ? std::string_view(text_.data(), textSize_ - 1) : std::string_view();
}

// Gives '\0' for the closing zero byte and for every position behind it, so the tokenizer can look
// ahead without checking the length. For the text "ab" textSize_ is 3: positions 0 and 1 give
// characters, position 2 and up give '\0'.
char TExpressionParser::CharAt(std::size_t pos) const noexcept { return pos + 1 < textSize_ ? text_[pos] : '\0'; }

bool TExpressionParser::AtLineBreakOrEnd(std::size_t pos) const noexcept {
  const char c = CharAt(pos);
  return c == '\0' || c == '\r' || c == '\n';
}

// Called with the offset just behind a line break. firstColumn_ goes back to 1 because the
// caller's starting column applies only to the first line of the text.
void TExpressionParser::NewLine(std::size_t nextLineStart) noexcept {
  ++lineNo_;
  lineStart_ = nextLineStart;
  firstColumn_ = 1;
}

// A token's text runs from its start to scanPos_, which stands right behind the current token
// until the next NextToken. Quotes and brackets are included.
std::string_view TExpressionParser::GetTokenText() const noexcept {
  if (scanPos_ <= tokenStart_)
    return {};
  return GetText().substr(tokenStart_, scanPos_ - tokenStart_);
}

// Runs from the saved token to the end of the current one, so it can cover several tokens. For "a
// <= b" with '<' saved and '=' current it gives "<="; the node texts of two-character operators,
// "NOT LIKE" and qualified names come from this.
std::string_view TExpressionParser::GetSavedTokenText() const noexcept {
  if (scanPos_ <= savedStart_)
    return {};
  return GetText().substr(savedStart_, scanPos_ - savedStart_);
}

// Strips the delimiters of strings and quoted or bracketed names, then passes the rest to
// UndoubleQuotes, with the apostrophe as quote character for strings. The literal 'it''s' covers 7
// characters, so the 5 between the outer quotes are taken. Other tokens are passed on with their
// full text.
std::string TExpressionParser::GetTokenValue() const {
  std::string_view value = GetTokenText();
  if (tokenType_ == ttBracketName || tokenType_ == ttString || tokenType_ == ttQuotedName) {
    value = tokenEnd_ >= tokenStart_ + 2 ? GetText().substr(tokenStart_ + 1, tokenEnd_ - tokenStart_ - 2)
                                         : std::string_view();
  }
  return UndoubleQuotes(tokenType_ == ttString ? '\'' : '\0', value);
}

// The offset within the line plus the column where that line begins. In a text that starts at
// column 10, a token at offset 4 of the first line is in column 14; on later lines the starting
// column is 1. The 64-bit steps keep the subtraction signed.
std::int32_t TExpressionParser::GetTokenColumn() const noexcept {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(tokenStart_) - static_cast<std::int64_t>(tokenLineStart_) +
                                   tokenFirstColumn_);
}

std::int32_t TExpressionParser::GetSavedTokenColumn() const noexcept {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(savedStart_) - static_cast<std::int64_t>(savedLineStart_) +
                                   savedFirstColumn_);
}

// Remembers the current token as the start of the next node. Call it before NextToken moves on and
// before NewToken, which takes text, line and column from here. There is only one saved position,
// so parsing an operand overwrites it.
void TExpressionParser::SaveTokenPosition() noexcept {
  savedStart_ = tokenStart_;
  savedLine_ = tokenLine_;
  savedLineStart_ = tokenLineStart_;
  savedFirstColumn_ = tokenFirstColumn_;
}

// Ends at prevEnd_, the end of the token before the current one, so the token that closed the
// statement and the blanks or comments before it are left out.
std::string TExpressionParser::GetStatementText() const {
  if (prevEnd_ <= statementStart_)
    return std::string();
  return std::string(GetText().substr(statementStart_, prevEnd_ - statementStart_));
}

// Like GetStatementText but from itemStart_, and passed through RemoveLineBreaks.
std::string TExpressionParser::GetItemText() const {
  if (prevEnd_ <= itemStart_)
    return std::string();
  return RemoveLineBreaks(GetText().substr(itemStart_, prevEnd_ - itemStart_));
}

// ---- Tokenizer ----

void TExpressionParser::SkipBlanksAndComments() {
  // Loops because blanks and comments can follow each other in any order. Every line break passed
  // must go through NewLine, or the positions of later tokens and errors would be wrong.
  for (;;) {
    const char c = CharAt(scanPos_);
    if (c == '\0')
      return;
    const auto u = static_cast<unsigned char>(c);
    // Takes all control characters as blanks, not just space, tab and line breaks.
    if (u <= ' ') {
      ++scanPos_;
      if (c == '\r') {
        // CR LF counts as one line break; a lone CR or a lone LF counts as one each.
        if (CharAt(scanPos_) == '\n')
          ++scanPos_;
        NewLine(scanPos_);
      } else if (c == '\n') {
        NewLine(scanPos_);
      }
    } else if (c == '-' && CharAt(scanPos_ + 1) == '-') {
      // Stops in front of the line break, so that the next round of the outer loop counts the
      // line.
      while (!AtLineBreakOrEnd(scanPos_))
        ++scanPos_;
    } else if (c == '/' && CharAt(scanPos_ + 1) == '*') {
      scanPos_ += 2;
      for (;;) {
        const char d = CharAt(scanPos_);
        if (d == '\0')
          RaiseExpectedChar('/');  // the previous token is still current
        if (d == '*' && CharAt(scanPos_ + 1) == '/') {
          scanPos_ += 2;
          break;
        }
        ++scanPos_;
        if (d == '\r') {
          if (CharAt(scanPos_) == '\n')
            ++scanPos_;
          NewLine(scanPos_);
        } else if (d == '\n') {
          NewLine(scanPos_);
        }
      }
    } else {
      return;
    }
  }
}

// Reads a token from its opening delimiter at tokenStart_ to the closing one and leaves tokenEnd_
// behind the latter, which GetTokenValue needs to cut out the content.
void TExpressionParser::ScanQuoted(char close, std::uint8_t type) {
  tokenType_ = type;
  std::size_t pos = tokenStart_ + 1;
  for (;;) {
    const char c = CharAt(pos);
    if (AtLineBreakOrEnd(pos)) {
      // Strings do not span lines. The report shows the token up to, not
      // including, the last character before the break.
      scanPos_ = pos - 1;
      RaiseExpectedChar(close);
    }
    if (c == close) {
      // A doubled quote stands for one quote inside a string or quoted name and does not end it.
      // Brackets have no such form: the first ']' closes the name.
      if (close != ']' && CharAt(pos + 1) == close) {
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

// Collects digits, points and exponents without checking their order, so "1.2.3" or "1E" becomes
// one ttFloat token. ParseNumber then refuses it as a whole, which gives an error that shows the
// complete text instead of a stray remainder.
void TExpressionParser::ScanNumber() {
  tokenType_ = ttInteger;
  std::size_t pos = tokenStart_;
  for (;;) {
    const char c = CharAt(pos);
    if (IsDigit(c)) {
      ++pos;
    } else if (c == '.') {
      tokenType_ = ttFloat;
      ++pos;
    } else if (c == 'E' || c == 'e') {
      tokenType_ = ttFloat;
      ++pos;
      if (CharAt(pos) == '+' || CharAt(pos) == '-')
        ++pos;
    } else {
      break;
    }
  }
  scanPos_ = pos;
}

// Moves to the next token and returns its type. At the end of the text it gives ttEnd, and again
// on each further call, because scanPos_ no longer moves.
std::uint8_t TExpressionParser::NextToken() {
  // Must be set before blanks are skipped: prevEnd_ is the exact end of the token being left, on
  // which OperandText, GetStatementText and GetItemText rely.
  prevEnd_ = scanPos_;
  SkipBlanksAndComments();
  // The start and line data are set only after the skipping, so an error raised in an unclosed
  // comment still refers to the previous token.
  tokenStart_ = scanPos_;
  tokenLine_ = lineNo_;
  tokenLineStart_ = lineStart_;
  tokenFirstColumn_ = firstColumn_;
  const char c = CharAt(scanPos_);
  const auto u = static_cast<unsigned char>(c);
  if (c == '\0') {
    tokenType_ = ttEnd;
  } else if (IsIdentStartChar(u)) {
    tokenType_ = ttIdentifier;
    ++scanPos_;
    while (IsIdentifierChar(CharAt(scanPos_)))
      ++scanPos_;
  } else if (c == '#') {
    tokenType_ = ttCharConstant;
    ++scanPos_;
    while (IsDigit(CharAt(scanPos_)))
      ++scanPos_;
  } else if (c == '\'') {
    ScanQuoted('\'', ttString);
  } else if (c == '"') {
    ScanQuoted('"', ttQuotedName);
  } else if (c == '[') {
    ScanQuoted(']', ttBracketName);
  } else if (IsDigit(c)) {
    ScanNumber();
  } else if (c == '.' && IsDigit(CharAt(scanPos_ + 1))) {
    // A number that starts with its point. Unlike ScanNumber, this loop stops at a second point,
    // so ".5.5" gives two tokens.
    tokenType_ = ttFloat;
    ++scanPos_;
    for (;;) {
      const char d = CharAt(scanPos_);
      if (IsDigit(d)) {
        ++scanPos_;
      } else if (d == 'E' || d == 'e') {
        ++scanPos_;
        if (CharAt(scanPos_) == '+' || CharAt(scanPos_) == '-')
          ++scanPos_;
      } else {
        break;
      }
    }
  } else {
    // Any other character is a token of its own with its byte value as type, which is why the
    // grammar can compare tokenType_ directly with '(' or '+'. Two-character operators therefore
    // arrive as two tokens, and "< =" reads the same as "<=".
    tokenType_ = u;
    ++scanPos_;
  }
  return tokenType_;
}

bool TExpressionParser::IsNameToken() const noexcept {
  return tokenType_ == ttIdentifier || tokenType_ == ttBracketName || tokenType_ == ttQuotedName;
}

// Only plain identifiers can be keywords. [OR] and "OR" in double quotes stay names, so a column
// may bear the name of a keyword when it is delimited.
bool TExpressionParser::IsKeyword(std::string_view word) const noexcept {
  return tokenType_ == ttIdentifier && Win1252SameTextNoCase(GetTokenText(), word);
}

// Meant for the single-character types, since the type itself is printed as the missing character
// in the message.
void TExpressionParser::ExpectTokenType(std::uint8_t type) {
  if (tokenType_ != type)
    RaiseExpectedChar(static_cast<char>(type));
}

void TExpressionParser::ExpectKeyword(std::string_view word) {
  if (!IsKeyword(word))
    RaiseExpected(word);
}

// Moves on only when the type matches; a false result leaves the current token untouched, so the
// caller can test for something else.
bool TExpressionParser::SkipTokenType(std::uint8_t type) {
  if (tokenType_ != type)
    return false;
  NextToken();
  return true;
}

void TExpressionParser::ConsumeTokenType(std::uint8_t type) {
  ExpectTokenType(type);
  NextToken();
}

// ---- Errors ----

void TExpressionParser::Raise(std::string message, std::int32_t line, std::int32_t column) {
  // The common end of all parser errors. Callers go on as if it does not return: ParseDataType,
  // for instance, uses its table entry right after the call that reports a missing type. Names and
  // message are cut to their limits before the error is raised.
  TEngineErrorInfo info;
  info.Code = ErrorCode;
  info.DatabaseName = CutExpressionText(DatabaseName, kMaxExpressionName);
  info.TableName = CutExpressionText(TableName, kMaxExpressionName);
  if (message.size() > kMaxExpressionMessage)
    message.resize(kMaxExpressionMessage);
  info.Message = std::move(message);
  info.Line = line;
  info.Column = column;
  RaiseEngineError(UseServices(), info);
}

void TExpressionParser::RaiseExpectedChar(char ch) {
  std::string message;
  // At the end of the text there is no token to show, so the message says "Missing"; otherwise it
  // names the token found instead.
  if (tokenType_ == ttEnd || AtLineBreakOrEnd(tokenStart_)) {
    message.append("Missing ").append(1, ch).append(" in ").append(Context);
  } else {
    message.append("Expected ").append(1, ch).append(" but instead found ").append(GetTokenText());
    message.append(" in ").append(Context);
  }
  Raise(std::move(message), tokenLine_, GetTokenColumn());
}

void TExpressionParser::RaiseExpected(std::string_view what, bool atSavedToken) {
  // With the saved token chosen, the end of the text counts as "Missing" only if the saved token
  // is that end itself. A saved token further left still has text that can be shown.
  const bool missing = tokenType_ == ttEnd && (!atSavedToken || savedStart_ >= tokenStart_);
  std::string message;
  if (missing) {
    message.append("Missing ").append(what).append(" in ").append(Context);
  } else {
    message.append("Expected ").append(what).append(" but instead found ");
    message.append(atSavedToken ? GetSavedTokenText() : GetTokenText()).append(" in ").append(Context);
  }
  if (atSavedToken)
    Raise(std::move(message), savedLine_, GetSavedTokenColumn());
  else
    Raise(std::move(message), tokenLine_, GetTokenColumn());
}

void TExpressionParser::RaiseInvalidExpression(bool atSavedToken) {
  std::string message("Invalid expression ");
  message.append(atSavedToken ? GetSavedTokenText() : GetTokenText()).append(" found ").append(" in ");
  message.append(Context);
  if (atSavedToken)
    Raise(std::move(message), savedLine_, GetSavedTokenColumn());
  else
    Raise(std::move(message), tokenLine_, GetTokenColumn());
}

// ---- Nodes ----

TExpToken* TExpressionParser::NewToken() const {
  // The caller owns the new node and should put it under a TExpTreePtr or into a parent at once.
  // Text, line and column come from the saved position, the text up to the end of the current
  // token, so the moment of the call decides what Text holds: taken at LIKE after a saved NOT it
  // is "NOT LIKE".
  auto* node = new TExpToken;
  node->Text = std::string(GetSavedTokenText());
  node->Line = savedLine_;
  node->Column = GetSavedTokenColumn();
  node->Query = CurrentQuery;
  return node;
}

// A star may only stand alone as a whole expression. Left operands are parsed with the star still
// allowed, because the operator is not known yet, and each level calls this once it sees one. It
// must run before the operator's SaveTokenPosition, so that the error points at the star.
void TExpressionParser::RejectStarColumn(const TExpToken* node) {
  if (node && node->Kind == ekColumn && node->ColumnName == "*")
    RaiseInvalidExpression(true);
}

// The source text from an offset to the end of the last token consumed, without the blanks that
// follow it.
std::string TExpressionParser::OperandText(std::size_t start) const {
  if (prevEnd_ <= start)
    return std::string();
  return std::string(GetText().substr(start, prevEnd_ - start));
}

// ---- Grammar ----

TExpToken* TExpressionParser::ParseLogical(TParseOptions options, std::string_view word, std::uint8_t op,
                                           TExpToken* (TExpressionParser::*operand)(TParseOptions)) {
  // Builds a left-deep chain in a loop: a OR b OR c becomes (a OR b) OR c. Long chains thus use no
  // parse recursion, and only nesting counts against the depth limit.
  TExpTreePtr tree((this->*operand)(options));
  while (IsKeyword(word)) {
    RejectStarColumn(tree.get());
    SaveTokenPosition();
    TExpTreePtr node(NewToken());
    node->Kind = ekBinary;
    node->Operator = op;
    SetBooleanType(*node);
    // The left tree moves into the node before NextToken, which can raise; from here on the new
    // node frees it.
    node->Left = tree.release();
    NextToken();
    // The right operand never allows a star, since an operator has already been seen.
    node->Right = (this->*operand)(options & ~poStar);
    tree = std::move(node);
  }
  return tree.release();
}

// The entry for a full expression and the lowest precedence level. Each level calls the next
// tighter one: OR, AND, NOT, comparison, additive, multiplicative, sign, primary. So a OR b AND c
// is read as a OR (b AND c).
TExpToken* TExpressionParser::ParseExpression(TParseOptions options) {
  return ParseLogical(options, "OR", opOr, &TExpressionParser::ParseAnd);
}

TExpToken* TExpressionParser::ParseAnd(TParseOptions options) {
  return ParseLogical(options, "AND", opAnd, &TExpressionParser::ParseNot);
}

// NOT binds more loosely than a comparison: NOT a = b negates the result of a = b. The operand
// hangs on Left, as for the other unary nodes.
TExpToken* TExpressionParser::ParseNot(TParseOptions options) {
  if (!IsKeyword("NOT"))
    return ParseComparison(options);
  SaveTokenPosition();
  TExpTreePtr node(NewToken());
  node->Kind = ekUnary;
  node->Operator = opNot;
  SetBooleanType(*node);
  NextToken();
  node->Left = ParseComparison(options & ~poStar);
  return node.release();
}

// Reads one additive operand and at most one comparison or predicate behind it. Comparisons do not
// chain: after a = b a second '=' stays current, and the caller has to deal with it.
TExpToken* TExpressionParser::ParseComparison(TParseOptions options) {
  TExpTreePtr left(ParseAdditive(options));
  const TParseOptions operand = options & ~poStar;
  const bool predicates = (options & poPredicates) != 0;
  const bool compare = tokenType_ == '=' || tokenType_ == '<' || tokenType_ == '>';
  if (compare || IsKeyword("NOT") || IsKeyword("BETWEEN") || IsKeyword("LIKE") || IsKeyword("IN") || IsKeyword("IS"))
    RejectStarColumn(left.get());

  // = < > and their two-character forms: binary nodes.
  if (compare) {
    // The node is made while only the first character is current; its text is replaced below when
    // a second character belongs to the operator.
    SaveTokenPosition();
    TExpTreePtr node(NewToken());
    node->Kind = ekBinary;
    SetBooleanType(*node);
    const char first = static_cast<char>(tokenType_);
    NextToken();
    if (first == '=') {
      node->Operator = opEqual;
    } else if (first == '<') {
      // Here the current token is already the one after '<' or '>'. Both "<>" and "><" mean not
      // equal. If it is neither '=' nor the opposite sign, it is the start of the right operand
      // and must not be consumed.
      node->Operator = tokenType_ == '>' ? opNotEqual : tokenType_ == '=' ? opLessEqual : opLess;
    } else {
      node->Operator = tokenType_ == '<' ? opNotEqual : tokenType_ == '=' ? opGreaterEqual : opGreater;
    }
    if (node->Operator != opEqual && node->Operator != opLess && node->Operator != opGreater) {
      node->Text = std::string(GetSavedTokenText());
      NextToken();
    }
    node->Left = left.release();
    node->Right = ParseAdditive(operand);
    return node.release();
  }

  bool negated = false;
  if (IsKeyword("NOT")) {
    // Saved at NOT, so that the node made at the next keyword has a text such as "NOT BETWEEN" and
    // the position of the NOT.
    SaveTokenPosition();
    if (!predicates)
      RaiseInvalidExpression(true);
    negated = true;
    NextToken();
    if (!IsKeyword("BETWEEN") && !IsKeyword("LIKE") && !IsKeyword("IN"))
      RaiseExpected("expression");
  } else if (IsKeyword("BETWEEN") || IsKeyword("LIKE") || IsKeyword("IN")) {
    if (!predicates)
      RaiseInvalidExpression();
    SaveTokenPosition();
  } else if (IsKeyword("IS")) {
    SaveTokenPosition();
    if (!predicates)
      RaiseInvalidExpression(true);
    NextToken();
    // IS NULL becomes a plain = with a NULL constant on the right, and IS NOT NULL becomes <>.
    // This works because the evaluator treats NULL = NULL as true and its comparisons never give
    // NULL.
    std::uint8_t op = opEqual;
    if (IsKeyword("NOT")) {
      op = opNotEqual;
      NextToken();
      if (!IsKeyword("NULL"))
        RaiseExpected("NULL");
    } else if (!IsKeyword("NULL")) {
      RaiseExpected("NULL or NOT");
    }
    // Made only now, with NULL as the current token, so its text covers the whole "IS NULL" or "IS
    // NOT NULL".
    TExpTreePtr node(NewToken());
    node->Kind = ekBinary;
    node->Operator = op;
    SetBooleanType(*node);
    node->Left = left.release();
    auto* null = new TExpToken;
    // Attached before it is filled in, so that the tree owns it if a later step raises.
    node->Right = null;
    null->Kind = ekConstant;
    null->IsNull = true;
    null->Line = node->Line;
    null->Column = node->Column;
    null->Query = CurrentQuery;
    NextToken();
    return node.release();
  } else {
    return left.release();
  }

  // BETWEEN, LIKE, IN: extended nodes over an argument list.
  TExpTreePtr node(NewToken());
  node->Kind = ekExtended;
  SetBooleanType(*node);
  // Argument 0 is the tested value for all three predicates. The bounds, the pattern with its
  // optional escape, or the list follow from argument 1.
  node->SetArgument(0, left.release());
  if (IsKeyword("BETWEEN")) {
    node->Operator = negated ? opNotBetween : opBetween;
    NextToken();
    // The bounds are additive expressions, which stop at AND, so the first AND is left for this
    // node. In x BETWEEN 1 AND 2 AND y the second AND goes back to ParseAnd.
    node->SetArgument(1, ParseAdditive(operand));
    ExpectKeyword("AND");
    NextToken();
    node->SetArgument(2, ParseAdditive(operand));
  } else if (IsKeyword("LIKE")) {
    node->Operator = negated ? opNotLike : opLike;
    NextToken();
    node->SetArgument(1, ParseAdditive(operand));
    // Without ESCAPE the node has two arguments, with it three; the count is how later code can
    // tell them apart.
    if (IsKeyword("ESCAPE")) {
      NextToken();
      node->SetArgument(2, ParsePrimary(operand));
    }
  } else {
    node->Operator = negated ? opNotIn : opIn;
    NextToken();
    ConsumeTokenType('(');
    // The parenthesis is already consumed, so one look at the next word tells a sub-query from a
    // value list. The closing one is consumed below for both.
    if (IsKeyword("SELECT")) {
      node->Operator = negated ? opNotInSubSelect : opInSubSelect;
      node->SetArgument(1, ParseSubSelect(options));
    } else {
      ParseInList(operand, node.get());
    }
    ConsumeTokenType(')');
  }
  return node.release();
}

TExpToken* TExpressionParser::ParseInList(TParseOptions options, TExpToken* node) {
  do {
    // The slot is added before the element is parsed: if growing the vector fails, there is no
    // finished subtree yet that nobody owns. The do loop requires at least one element, so IN ()
    // is an error.
    node->Arguments.push_back(nullptr);
    node->Arguments.back() = ParseAdditive(options);
  } while (SkipTokenType(','));
  return node;
}

// Parses a sub-query through the services with this same parser, so the sub-query's tokens are
// read from the same text. Afterwards the caller expects ')' as the current token.
TExpToken* TExpressionParser::ParseSubSelect(TParseOptions options) {
  if (!(options & poSubSelects))
    RaiseInvalidExpression();
  SaveTokenPosition();
  TExpTreePtr node(NewToken());
  node->Kind = ekColumn;
  TExpressionServices& services = UseServices();
  TDataQuery* parent = CurrentQuery;
  TDataQuery* query = services.CreateSubQuery(Owner, parent);
  // Replaces the query that NewToken entered: this column node refers to the sub-query, not to the
  // query it stands in.
  node->Query = query;
  bool parsed = false;
  // CurrentQuery is the sub-query only during its parse, so nodes built there belong to it. It has
  // to be restored on both ways out, or later nodes of the outer expression would get the wrong
  // query.
  CurrentQuery = query;
  try {
    parsed = services.ParseSubQuery(query, parent, *this);
  } catch (...) {
    CurrentQuery = parent;
    throw;
  }
  CurrentQuery = parent;
  if (!parsed)
    RaiseInvalidExpression();
  // Replaces the text SELECT, taken at the start, with the text the services give for the parsed
  // query.
  node->Text = services.GetQueryText(query);
  return node.release();
}

TExpToken* TExpressionParser::ParseAdditive(TParseOptions options) {
  TExpTreePtr tree(ParseMultiplicative(options));
  for (;;) {
    std::uint8_t op;
    // '|' starts the concatenation operator "||", which shares opAdd with '+'; only the node's
    // text keeps the difference.
    if (tokenType_ == '+' || tokenType_ == '|')
      op = opAdd;
    else if (tokenType_ == '-')
      op = opSubtract;
    else
      break;
    RejectStarColumn(tree.get());
    SaveTokenPosition();
    TExpTreePtr node(NewToken());
    // Must be read before NextToken, which replaces tokenType_.
    const bool bars = tokenType_ == '|';
    NextToken();
    if (bars) {
      if (tokenType_ != '|')
        RaiseExpectedChar('|');
      node->Text = std::string(GetSavedTokenText());
      NextToken();
    }
    node->Kind = ekBinary;
    node->Operator = op;
    // Takes the left operand's type, whatever the right one will be, and has to happen before tree
    // is released.
    CopyType(*node, *tree);
    node->Left = tree.release();
    node->Right = ParseMultiplicative(options & ~poStar);
    tree = std::move(node);
  }
  return tree.release();
}

// Works like ParseAdditive one level tighter, but leaves the node's type unset. MOD is an operator
// here because it follows an operand; where an operand begins, the same word is the function
// MOD(a, b), with the same operator code.
TExpToken* TExpressionParser::ParseMultiplicative(TParseOptions options) {
  TExpTreePtr tree(ParseUnary(options));
  for (;;) {
    std::uint8_t op;
    if (tokenType_ == '*')
      op = opMultiply;
    else if (tokenType_ == '/')
      op = opDivide;
    else if (IsKeyword("MOD"))
      op = opMod;
    else
      break;
    RejectStarColumn(tree.get());
    SaveTokenPosition();
    TExpTreePtr node(NewToken());
    node->Kind = ekBinary;
    node->Operator = op;
    node->Left = tree.release();
    NextToken();
    node->Right = ParseUnary(options & ~poStar);
    tree = std::move(node);
  }
  return tree.release();
}

// Takes at most one sign, and it binds tighter than any binary operator: -a * b is (-a) * b. A
// second sign has to be put in parentheses, as ParsePrimary does not accept one.
TExpToken* TExpressionParser::ParseUnary(TParseOptions options) {
  if (tokenType_ != '+' && tokenType_ != '-')
    return ParsePrimary(options);
  SaveTokenPosition();
  TExpTreePtr node(NewToken());
  node->Kind = ekUnary;
  node->Operator = tokenType_ == '-' ? opNegate : opIdentity;
  NextToken();
  // Taken after NextToken, so blanks behind the sign are not part of the operand: "- 5" gets the
  // text "-5".
  const std::size_t operandStart = tokenStart_;
  node->Left = ParsePrimary(options & ~poStar);
  // The sign followed by the operand as written, e.g. -5 or -(a+b).
  node->Text.append(OperandText(operandStart));
  CopyType(*node, *node->Left);
  return node.release();
}

// Picks the smallest type that holds the number: 2147483647 is a 32-bit integer, 2147483648 a
// 64-bit one, and 9223372036854775808 no longer fits and becomes a float. The sign is not part of
// the number, so -2147483648 is the negation of a 64-bit constant.
TExpToken* TExpressionParser::ParseNumber() {
  SaveTokenPosition();
  TExpTreePtr node(NewToken());
  node->Kind = ekConstant;
  const std::string_view text = GetTokenText();
  std::int32_t small = 0;
  std::int64_t large = 0;
  double real = 0;
  if (tokenType_ == ttInteger && ParseWhole(text, small)) {
    node->DataType = dtInteger;
    node->SetDataSize(kIntegerValueSize);
    StoreLE(node->Value(), small);
  } else if (tokenType_ == ttInteger && ParseWhole(text, large)) {
    node->DataType = dtLargeInt;
    node->SetDataSize(kLargeIntValueSize);
    StoreLE(node->Value(), large);
  } else if (ParseDecimal(text, real)) {
    node->DataType = dtFloat;
    node->SetDataSize(kFloatValueSize);
    StoreLE(node->Value(), real);
  } else {
    RaiseExpected("numeric expression");
  }
  NextToken();
  return node.release();
}

TExpToken* TExpressionParser::ParsePrimary(TParseOptions options) {
  // Parentheses, function arguments and CASE parts all come back through here, so counting at this
  // point bounds the recursion for input such as a long run of '('.
  TDepthGuard depth(*this);
  const TParseOptions operand = options & ~poStar;
  switch (tokenType_) {
    case ttString: {
      SaveTokenPosition();
      TExpTreePtr node(NewToken());
      node->Kind = ekConstant;
      node->DataType = dtString;
      const std::string value = GetTokenValue();
      node->SetStringValue(value);
      // A string literal without characters is a NULL constant.
      node->IsNull = value.empty();
      NextToken();
      return node.release();
    }
    case ttCharConstant: {
      SaveTokenPosition();
      // Starts above the valid range. "#65" gives the text "A", while "#" without digits and
      // "#256" are errors.
      std::uint32_t code = 256;
      if (!ParseWhole(GetTokenText().substr(1), code) || code > 255)
        RaiseExpected("character constant");
      TExpTreePtr node(NewToken());
      node->Kind = ekConstant;
      node->DataType = dtString;
      // One character plus the closing zero byte.
      node->SetDataSize(2);
      node->Value()[0] = static_cast<std::uint8_t>(code);
      node->Value()[1] = 0;
      NextToken();
      return node.release();
    }
    case ttInteger:
    case ttFloat:
      return ParseNumber();
    case '(': {
      NextToken();
      // Starts again at the lowest precedence level. Parentheses leave no node of their own; they
      // only shape the tree.
      TExpTreePtr tree(ParseExpression(operand));
      ConsumeTokenType(')');
      return tree.release();
    }
    case '*': {
      if (!(options & poStar))
        RaiseInvalidExpression();
      SaveTokenPosition();
      TExpTreePtr node(NewToken());
      node->Kind = ekColumn;
      node->ColumnName.assign(1, '*');
      NextToken();
      return node.release();
    }
    case '?': {
      if (!(options & poParameters))
        RaiseInvalidExpression();
      SaveTokenPosition();
      TExpTreePtr node(NewToken());
      node->Kind = ekConstant;
      // A parameter is a NULL constant without a type at this point. The services get the node's
      // address, while the tree keeps owning the node.
      node->IsNull = true;
      UseServices().AppendParameter(Owner, node.get());
      NextToken();
      return node.release();
    }
    case ttBracketName:
    case ttQuotedName:
      // Delimited names skip all the word tests below, so [ABS] or [TRUE] is a column.
      return ParseColumnName(options);
    case ttIdentifier:
      break;
    default:
      RaiseExpected("expression");
  }

  // The order of the tests below sets which meaning wins: aggregate, built-in function,
  // TRUE/FALSE/NULL, custom function, then column. A custom function with the name of a built-in
  // one is never reached.
  const std::string name = GetTokenValue();
  if (const std::uint8_t aggregate = GetAggregateOperator(name)) {
    if (!(options & poAggregates))
      RaiseInvalidExpression();
    SaveTokenPosition();
    TExpTreePtr node(NewToken());
    node->Kind = ekFunction;
    node->Operator = aggregate;
    NextToken();
    ConsumeTokenType('(');
    // Only COUNT may have a star as its argument, even where the caller allows none.
    node->SetArgument(0, ParseAdditive(aggregate == opCount ? (options | poStar) : operand));
    ConsumeTokenType(')');
    return node.release();
  }

  // handled tells whether the name was a built-in function; if not, nothing was consumed and the
  // other meanings are tried.
  bool handled = false;
  TExpToken* function = ParseFunction(options, name, handled);
  if (handled)
    return function;

  const bool isTrue = Win1252SameTextNoCase(name, "TRUE");
  if (isTrue || Win1252SameTextNoCase(name, "FALSE") || Win1252SameTextNoCase(name, "NULL")) {
    SaveTokenPosition();
    TExpTreePtr node(NewToken());
    node->Kind = ekConstant;
    if (isTrue || Win1252SameTextNoCase(name, "FALSE"))
      StoreParsedBoolean(*node, isTrue);
    else
      node->IsNull = true;
    NextToken();
    return node.release();
  }

  // Once the name is a known custom function, the parentheses are required, also for one without
  // parameters. The number of arguments must be exactly the declared one, as each further comma or
  // early ')' raises.
  if (const TCustomFunctionDef* def = UseServices().FindFunction(name)) {
    SaveTokenPosition();
    TExpTreePtr node(NewToken());
    node->Kind = ekFunction;
    node->Operator = opCustomFunction;
    node->DataType = def->ResultType;
    node->SubType = def->ResultSubType;
    node->SetDataSize(GetTypeValueSize(def->ResultType, def->ResultSubType));
    NextToken();
    ConsumeTokenType('(');
    // Takes the smaller of the declared count and the parameters really listed, so a definition
    // whose count is larger does not ask for arguments beyond its list.
    const int count = std::min<int>(def->ParamCount, static_cast<int>(def->Params.size()));
    for (int i = 0; i < count; ++i) {
      if (i > 0)
        ConsumeTokenType(',');
      node->SetArgument(i, ParseExpression(operand));
    }
    ConsumeTokenType(')');
    return node.release();
  }

  return ParseColumnName(options);
}

// Reads name or table.name. The first name is stored as the column, and only a point behind it
// shows that it was the table. At most one point is taken; a further one stays current for the
// caller.
TExpToken* TExpressionParser::ParseColumnName(TParseOptions options) {
  SaveTokenPosition();
  TExpTreePtr node(NewToken());
  node->Kind = ekColumn;
  node->ColumnName = CutExpressionText(TrimBlanks(GetTokenValue()), kMaxExpressionName);
  NextToken();
  if (tokenType_ != '.')
    return node.release();

  if (!(options & poQualifiedNames))
    RaiseInvalidExpression();
  NextToken();
  std::string column;
  if (IsNameToken()) {
    column = CutExpressionText(TrimBlanks(GetTokenValue()), kMaxExpressionName);
  } else if (tokenType_ == '*') {
    if (!(options & poStar))
      RaiseInvalidExpression();
    column = "*";
  } else {
    RaiseExpected("identifier");
  }
  // Must come before ColumnName is overwritten in the next statement, as that still holds the
  // table's name.
  node->TableName = CutExpressionText(ExtractFileTitle(node->ColumnName, UseServices().TableDataExtension()), kMaxExpressionName);
  node->ColumnName = std::move(column);
  // Taken while the last part is still the current token, so the text is the whole qualified name
  // as written.
  node->Text = std::string(GetSavedTokenText());
  NextToken();
  return node.release();
}

// Accepts either the word or a comma and moves past it, so LEFT(x FOR 3) and LEFT(x, 3) give the
// same tree. expected is only the wording for the error.
void TExpressionParser::ExpectAlternative(std::string_view word, std::string_view expected) {
  if (!IsKeyword(word) && tokenType_ != ',')
    RaiseExpected(expected);
  NextToken();
}

// Returns null with handled false when the name is not in the table; no token has been consumed
// then.
TExpToken* TExpressionParser::ParseFunction(TParseOptions options, std::string_view name, bool& handled) {
  const TFunctionEntry* entry = FindBuiltIn(name);
  handled = entry != nullptr;
  if (!entry)
    return nullptr;
  if (entry->Syntax == TSyntax::Case)
    return ParseCase(options);

  const TParseOptions operand = options & ~poStar;
  SaveTokenPosition();
  TExpTreePtr node(NewToken());
  node->Kind = ekFunction;
  node->Operator = entry->Op;
  node->DataType = entry->Type;
  node->SubType = entry->SubType;
  if (entry->Size != kNoSize)
    node->SetDataSize(entry->Size);
  NextToken();

  // Appends at the end of the argument list, so arguments get their index from the order of the
  // calls. The node owns each argument from then on.
  auto add = [&node](TExpToken* argument) { node->SetArgument(node->ArgumentCount(), argument); };

  // These two forms work without parentheses and return here. All other forms need them, so the
  // opening and closing ones are consumed once, around the second switch.
  switch (entry->Syntax) {
    case TSyntax::OptionalEmpty:
      if (SkipTokenType('('))
        ConsumeTokenType(')');
      return node.release();
    case TSyntax::Rand:
      // Accepts RAND, RAND(), RAND(10) and RAND(RANGE 10); the word RANGE leaves no trace in the
      // tree.
      if (SkipTokenType('(')) {
        if (!SkipTokenType(')')) {
          if (IsKeyword("RANGE"))
            NextToken();
          add(ParseAdditive(operand));
          ConsumeTokenType(')');
        }
      }
      return node.release();
    default:
      break;
  }

  ConsumeTokenType('(');
  switch (entry->Syntax) {
    case TSyntax::One:
      add(ParseAdditive(operand));
      break;
    case TSyntax::TwoAlt: {
      add(ParseAdditive(operand));
      const std::string expected = std::string(entry->Word) + " or ,";
      ExpectAlternative(entry->Word, expected);
      add(ParseAdditive(operand));
      break;
    }
    case TSyntax::TwoComma:
      add(ParseAdditive(operand));
      ConsumeTokenType(',');
      add(ParseAdditive(operand));
      break;
    case TSyntax::Substring:
      add(ParseAdditive(operand));
      ExpectAlternative("FROM", "FROM or ,");
      add(ParseAdditive(operand));
      if (IsKeyword("FOR") || tokenType_ == ',') {
        NextToken();
        add(ParseAdditive(operand));
      }
      break;
    case TSyntax::Replace:
      add(ParseAdditive(operand));
      ExpectAlternative("WITH", "WITH or ,");
      add(ParseAdditive(operand));
      ExpectAlternative("IN", "IN or ,");
      add(ParseAdditive(operand));
      break;
    case TSyntax::Cast:
      add(ParseExpression(operand));
      ExpectAlternative("AS", "AS or ,");
      // Writes the target type into the CAST node itself and stores a length, or a precision and
      // scale, as arguments 1 and 2 behind the value.
      ParseDataType(*node, operand, false);
      break;
    case TSyntax::Trim:
      if (IsKeyword("LEADING"))
        node->Operator = opTrimLeading;
      else if (IsKeyword("TRAILING"))
        node->Operator = opTrimTrailing;
      else if (IsKeyword("BOTH"))
        node->Operator = opTrimBoth;
      else
        RaiseExpected("LEADING, TRAILING, or BOTH");
      NextToken();
      // Argument 0 is what to trim, argument 1 the text it is trimmed from.
      add(ParsePrimary(operand));
      ExpectAlternative("FROM", "FROM or ,");
      add(ParseAdditive(operand));
      break;
    case TSyntax::TrimBlanks: {
      // Supplies the missing first argument, so LTRIM(x) builds the same arguments and operator as
      // TRIM(LEADING ' ' FROM x) and needs no handling of its own later.
      auto* blank = new TExpToken;
      add(blank);
      blank->Kind = ekConstant;
      blank->DataType = dtString;
      blank->Text = "' '";
      blank->SetStringValue(" ");
      blank->Line = node->Line;
      blank->Column = node->Column;
      blank->Query = CurrentQuery;
      add(ParseAdditive(operand));
      break;
    }
    case TSyntax::Extract: {
      std::uint8_t part = 0;
      // The operator is computed from the position in kExtractParts, so that list must keep the
      // order of the operator codes that start at opExtractYear.
      for (std::size_t i = 0; i < std::size(kExtractParts) && !part; ++i)
        if (IsKeyword(kExtractParts[i]))
          part = static_cast<std::uint8_t>(opExtractYear + i);
      if (!part)
        RaiseExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, SECOND, or MSECOND");
      node->Operator = part;
      NextToken();
      ExpectAlternative("FROM", "FROM or ,");
      add(ParseAdditive(operand));
      break;
    }
    case TSyntax::RoundTo:
      add(ParseAdditive(operand));
      if (IsKeyword("TO") || tokenType_ == ',') {
        NextToken();
        // A primary takes no sign, so a negative number of places has to be written in
        // parentheses.
        add(ParsePrimary(operand));
      }
      break;
    case TSyntax::If:
    case TSyntax::IfNull: {
      // IF keeps the caller's options (star included) and adds predicates.
      const TParseOptions inner = entry->Syntax == TSyntax::If ? (options | poPredicates) : operand;
      add(ParseExpression(inner));
      ExpectAlternative("THEN", "THEN or ,");
      add(ParseExpression(inner));
      ExpectAlternative("ELSE", "ELSE or ,");
      add(ParseExpression(inner));
      break;
    }
    case TSyntax::NullIf:
      add(ParseExpression(operand));
      if (tokenType_ != ',')
        RaiseExpected(",");
      NextToken();
      add(ParseExpression(operand));
      break;
    case TSyntax::Coalesce:
      do {
        add(ParseExpression(operand));
      } while (SkipTokenType(','));
      break;
    case TSyntax::SearchIn:
      add(ParseAdditive(operand));
      ExpectAlternative("IN", "IN or ,");
      add(ParsePrimary(operand));
      break;
    case TSyntax::PrimaryOne:
      add(ParsePrimary(operand));
      break;
    default:
      break;
  }
  ConsumeTokenType(')');
  return node.release();
}

// Builds a node with two lists: argument 0 holds the conditions, argument 1 the results. Results
// always has one entry more, for ELSE. CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END gives the
// conditions x = 1 and x = 2 and the results 'a', 'b' and NULL.
TExpToken* TExpressionParser::ParseCase(TParseOptions options) {
  const TParseOptions operand = options & ~poStar;
  SaveTokenPosition();
  TExpTreePtr node(NewToken());
  node->Kind = ekFunction;
  node->Operator = opCase;
  TExpToken* conditions = NewToken();
  // Both list nodes are attached right after they are made, so the tree frees them if parsing
  // fails; the plain pointers are only used to fill them.
  node->SetArgument(0, conditions);
  conditions->Kind = ekFunction;
  conditions->Operator = opCaseConditions;
  TExpToken* results = NewToken();
  node->SetArgument(1, results);
  results->Kind = ekFunction;
  results->Operator = opCaseResults;
  NextToken();

  TExpTreePtr caseOperand;
  if (!IsKeyword("WHEN"))
    caseOperand.reset(ParseExpression(operand));
  // Requires at least one WHEN, with or without an operand in front.
  ExpectKeyword("WHEN");
  while (IsKeyword("WHEN")) {
    NextToken();
    TExpTreePtr condition(ParseExpression(operand));
    // With an operand, each WHEN value becomes the comparison operand = value, so later code sees
    // only conditions. By the evaluator's rule for =, WHEN NULL matches a NULL operand.
    if (caseOperand) {
      TExpTreePtr equal(new TExpToken);
      equal->Kind = ekBinary;
      equal->Operator = opEqual;
      equal->Text.assign(1, '=');
      equal->Line = condition->Line;
      equal->Column = condition->Column;
      equal->Query = CurrentQuery;
      SetBooleanType(*equal);
      equal->Right = condition.release();
      // Every condition needs its own copy, because a tree owns its nodes and one node cannot hang
      // under several parents. The original is freed when this method ends.
      equal->Left = CopyExpressionTree(caseOperand.get());
      condition = std::move(equal);
    }
    conditions->SetArgument(conditions->ArgumentCount(), condition.release());
    ExpectKeyword("THEN");
    NextToken();
    results->SetArgument(results->ArgumentCount(), ParseExpression(operand));
  }
  if (IsKeyword("ELSE")) {
    NextToken();
    results->SetArgument(results->ArgumentCount(), ParseExpression(operand));
  } else {
    // Without ELSE a NULL constant takes its place, so the last result can always be read as the
    // default.
    auto* null = new TExpToken;
    results->SetArgument(results->ArgumentCount(), null);
    null->Kind = ekConstant;
    null->IsNull = true;
    null->Text = std::string_view("NULL");
    null->Line = node->Line;
    null->Column = node->Column;
    null->Query = CurrentQuery;
  }
  ExpectKeyword("END");
  NextToken();
  return node.release();
}

// Reads a type into node: type and sub-type into its fields, length or precision and scale as
// unevaluated trees into arguments 1 and 2. With optional set, a word that is no type returns
// false with the token still current; otherwise it raises.
bool TExpressionParser::ParseDataType(TExpToken& node, TParseOptions options, bool optional) {
  const TTypeEntry* entry = nullptr;
  if (tokenType_ == ttIdentifier)
    for (const TTypeEntry& type : kTypes)
      if (IsKeyword(type.Name)) {
        entry = &type;
        break;
      }
  if (!entry) {
    if (optional)
      return false;
    RaiseExpected("SQL data type");
  }
  const TParseOptions operand = options & ~poStar;
  node.DataType = entry->Type;
  if (entry->SubType >= 0)
    node.SubType = static_cast<std::uint8_t>(entry->SubType);
  NextToken();
  // INTEGER IDENTITY means the same as AUTOINC. The test for a negative sub-type keeps the word
  // from being accepted after AUTOINC itself.
  if (entry->Type == dtInteger && entry->SubType < 0 && IsKeyword("IDENTITY")) {
    node.SubType = stAutoInc;
    NextToken();
  }
  switch (entry->Params) {
    case TTypeParams::None:
      break;
    case TTypeParams::Length:
      // The length is mandatory for these types, so VARCHAR without parentheses is an error.
      ConsumeTokenType('(');
      node.SetArgument(1, ParsePrimary(operand));
      ConsumeTokenType(')');
      break;
    case TTypeParams::PrecisionScale:
      // Precision and scale may be left out, but once the parenthesis is open both are required:
      // DECIMAL(10) fails at the missing comma.
      if (SkipTokenType('(')) {
        node.SetArgument(1, ParsePrimary(operand));
        ConsumeTokenType(',');
        node.SetArgument(2, ParsePrimary(operand));
        ConsumeTokenType(')');
      }
      break;
  }
  return true;
}

}  // namespace kestro
