// Recursive-descent parser and evaluator of the filter expression language.
#include "platform/data/FilterExpression.h"

#include <cctype>

#include "platform/data/DatabaseError.h"
#include "platform/data/FormatSettings.h"

namespace plat {

// Turns filter text into a tree of nodes once and then evaluates that tree for each record. The
// parser reads one token ahead and descends from or, through and, not and comparison, to single
// operands, so each level binds tighter than the one before. It also collects the field names it
// meets. Evaluation walks the tree, fetches field values through the caller's function and reduces
// the result to true or false, with null counting as false.
struct TFilterExpression::Node {
  enum Kind { Const, Field, Not, And, Or, Compare, IsNull } kind;
  Variant value;         // Const
  std::string name;      // Field
  std::string op;        // Compare
  bool negated = false;  // IsNull: "is not null"
  // Not and IsNull use left alone and keep right null; Const and Field use neither.
  std::unique_ptr<Node> left, right;
};

namespace {

using Node = TFilterExpression::Node;

enum TokKind { tkEnd, tkName, tkString, tkNumber, tkOp, tkLParen, tkRParen };

struct Token {
  TokKind kind = tkEnd;
  std::string text;
};

class Parser {
public:
  // Reads the first token at once, because the parse methods expect tok_ to hold the next unread
  // token. The text is held by reference and must outlive the parser.
  Parser(const std::string& s, std::vector<std::string>& names) : s_(s), names_(names) { Next(); }

  std::unique_ptr<Node> Parse() {
    auto n = ParseOr();
    // Catches leftovers: in "A = 1 = 2" ParseCompare takes a single operator, so the second "=" is
    // still unread here.
    if (tok_.kind != tkEnd)
      throw EDatabaseError("Filter expression incorrectly terminated");
    return n;
  }

private:
  // Bracketed names keep their '[' in the token text, so a field called [or] is not taken for the
  // keyword.
  static bool IsWord(const Token& t, const char* word) {
    return t.kind == tkName && CompareText1252(t.text, word, true) == 0 && !t.text.empty() && t.text[0] != '[';
  }

  void Next() {
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and be skipped
    // as blanks.
    while (pos_ < s_.size() && static_cast<unsigned char>(s_[pos_]) <= ' ')
      ++pos_;
    tok_ = Token();
    if (pos_ >= s_.size())
      return;
    char c = s_[pos_];
    if (c == '\'') {
      std::string text;
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size())
          throw EDatabaseError("Unterminated string constant");
        if (s_[pos_] == '\'') {
          // A doubled quote stands for one quote inside the string, so 'O''Brien' yields O'Brien.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            text += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        text += s_[pos_++];
      }
      tok_ = {tkString, text};
      return;
    }
    if (c == '[') {
      size_t end = s_.find(']', pos_);
      if (end == std::string::npos)
        throw EDatabaseError("Unterminated field name");
      tok_ = {tkName, s_.substr(pos_, end - pos_ + 1)};
      pos_ = end + 1;
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      size_t start = pos_;
      // Gathers digits and points loosely, so "1.2.3" is one token; ParseOperand's conversions
      // decide whether it is a number.
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.'))
        ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
          ++pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
          ++pos_;
      }
      tok_ = {tkNumber, s_.substr(start, pos_ - start)};
      return;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80) {
      size_t start = pos_;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                  static_cast<unsigned char>(s_[pos_]) >= 0x80))
        ++pos_;
      tok_ = {tkName, s_.substr(start, pos_ - start)};
      return;
    }
    if (c == '(' || c == ')') {
      tok_ = {c == '(' ? tkLParen : tkRParen, std::string(1, c)};
      ++pos_;
      return;
    }
    if (c == '=' || c == '<' || c == '>') {
      std::string op(1, c);
      ++pos_;
      if (pos_ < s_.size() && ((c == '<' && (s_[pos_] == '>' || s_[pos_] == '=')) || (c == '>' && s_[pos_] == '='))) {
        op += s_[pos_];
        ++pos_;
      }
      tok_ = {tkOp, op};
      return;
    }
    throw EDatabaseError(FormatMessage("Invalid filter expression character: '%s'", {std::string(1, c)}));
  }

  std::unique_ptr<Node> Binary(Node::Kind kind, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  // Loops rather than recursing on the left, so "A or B or C" groups as (A or B) or C. Since
  // operands come from ParseAnd, "A or B and C" becomes A or (B and C).
  std::unique_ptr<Node> ParseOr() {
    auto l = ParseAnd();
    while (IsWord(tok_, "or")) {
      Next();
      l = Binary(Node::Or, std::move(l), ParseAnd());
    }
    return l;
  }

  std::unique_ptr<Node> ParseAnd() {
    auto l = ParseNot();
    while (IsWord(tok_, "and")) {
      Next();
      l = Binary(Node::And, std::move(l), ParseNot());
    }
    return l;
  }

  std::unique_ptr<Node> ParseNot() {
    if (IsWord(tok_, "not")) {
      // The counter is shared with parentheses in ParseOperand, so 64 open levels of either kind
      // together are accepted and the next one raises. It must be lowered on the way out, or a
      // long but flat expression would reach the limit.
      if (++depth_ > 64)
        throw EDatabaseError("Filter expression too complex");
      Next();
      auto n = Binary(Node::Not, ParseNot(), nullptr);
      --depth_;
      return n;
    }
    return ParseCompare();
  }

  // "not A = 1" negates the whole comparison, because ParseNot calls this method for its operand.
  // With no operator following, the bare operand is returned and its own truth value decides, as
  // in a filter that is just "Active".
  std::unique_ptr<Node> ParseCompare() {
    auto l = ParseOperand();
    if (tok_.kind == tkOp) {
      std::string op = tok_.text;
      Next();
      auto n = Binary(Node::Compare, std::move(l), ParseOperand());
      n->op = op;
      return n;
    }
    if (IsWord(tok_, "is")) {
      Next();
      bool negated = false;
      if (IsWord(tok_, "not")) {
        negated = true;
        Next();
      }
      if (!IsWord(tok_, "null"))
        throw EDatabaseError("Filter expression incorrectly terminated");
      Next();
      auto n = Binary(Node::IsNull, std::move(l), nullptr);
      n->negated = negated;
      return n;
    }
    return l;
  }

  std::unique_ptr<Node> ParseOperand() {
    auto n = std::make_unique<Node>();
    switch (tok_.kind) {
      case tkLParen: {
        // Nesting is bounded so that a hostile text cannot exhaust the stack.
        if (++depth_ > 64)
          throw EDatabaseError("Filter expression too complex");
        Next();
        auto inner = ParseOr();
        --depth_;
        if (tok_.kind != tkRParen)
          throw EDatabaseError("')' expected");
        Next();
        return inner;
      }
      case tkString:
        n->kind = Node::Const;
        n->value = Variant(tok_.text);
        break;
      case tkNumber: {
        n->kind = Node::Const;
        int64_t i;
        double d;
        // Integers are tried first, so large whole numbers stay exact instead of passing through a
        // double.
        if (TryStrToInt64(tok_.text, i))
          n->value = Variant::Int64(i);
        else if (kestro::TryTextToFloat(tok_.text, d, '.'))  // filter texts use "."
          n->value = Variant(d);
        else
          throw EDatabaseError(FormatMessage("Invalid filter expression character: '%s'", {tok_.text}));
        break;
      }
      case tkName:
        if (IsWord(tok_, "true") || IsWord(tok_, "false")) {
          n->kind = Node::Const;
          n->value = Variant(IsWord(tok_, "true"));
        } else if (IsWord(tok_, "null")) {
          n->kind = Node::Const;
          n->value = Variant::Null();
        } else {
          n->kind = Node::Field;
          // Drops the brackets: "[Order No]" has 10 characters, and the 8 from position 1 give
          // "Order No".
          n->name = tok_.text[0] == '[' ? tok_.text.substr(1, tok_.text.size() - 2) : tok_.text;
          // A field used twice is listed twice, in the order of the text.
          names_.push_back(n->name);
        }
        break;
      // Empty or blank text also ends here, since its first token is tkEnd; it raises rather than
      // passing all records.
      default:
        throw EDatabaseError("Expression expected");
    }
    Next();
    return n;
  }

  const std::string& s_;
  size_t pos_ = 0;
  int depth_ = 0;
  Token tok_;
  std::vector<std::string>& names_;
};

Variant Eval(const Node& n, const std::function<Variant(const std::string&)>& get, TFilterOptions options);

bool Truth(const Variant& v) { return !v.IsNullOrEmpty() && v.AsBoolean(); }

bool CompareValues(const std::string& op, const Variant& a, const Variant& b, TFilterOptions options) {
  // Even "<>" is false when one side is null. The result is a plain false, though, so for a null A
  // "A <> 1" rejects the record while "not (A = 1)" accepts it.
  if (a.IsNullOrEmpty() || b.IsNullOrEmpty())
    return false;
  bool ci = options & foCaseInsensitive;
  if ((op == "=" || op == "<>") && a.IsString() && b.IsString() && !(options & foNoPartialCompare)) {
    std::string lit = b.AsString();
    // Only the right operand's trailing star counts. With 'Sm*' the prefix is "Sm", so "Smith"
    // matches on its first 2 characters. The ordering operators skip this block and compare the
    // star as an ordinary character.
    if (!lit.empty() && lit.back() == '*') {
      lit.pop_back();
      std::string v = a.AsString();
      bool eq = v.size() >= lit.size() && CompareText1252(v.substr(0, lit.size()), lit, ci) == 0;
      return op == "=" ? eq : !eq;
    }
  }
  int c = Variant::Compare(a, b, ci);
  if (op == "=")
    return c == 0;
  if (op == "<>")
    return c != 0;
  if (op == "<")
    return c < 0;
  if (op == ">")
    return c > 0;
  if (op == "<=")
    return c <= 0;
  // Only ">=" is left, as Next builds no operators beyond these six.
  return c >= 0;
}

Variant Eval(const Node& n, const std::function<Variant(const std::string&)>& get, TFilterOptions options) {
  switch (n.kind) {
    case Node::Const:
      return n.value;
    case Node::Field:
      return get(n.name);
    case Node::Not:
      return Variant(!Truth(Eval(*n.left, get, options)));
    case Node::And:
      // The right side is not evaluated when the left is false, so an unknown field name there
      // raises only for records that reach it. Or stops likewise on a true left side.
      return Variant(Truth(Eval(*n.left, get, options)) && Truth(Eval(*n.right, get, options)));
    case Node::Or:
      return Variant(Truth(Eval(*n.left, get, options)) || Truth(Eval(*n.right, get, options)));
    case Node::Compare:
      return Variant(CompareValues(n.op, Eval(*n.left, get, options), Eval(*n.right, get, options), options));
    case Node::IsNull: {
      bool isNull = Eval(*n.left, get, options).IsNullOrEmpty();
      return Variant(n.negated ? !isNull : isNull);
    }
  }
  return Variant::Null();
}

}  // namespace

// Parse errors leave the constructor as exceptions, so an existing object has a complete tree. The
// options play no part in parsing and are applied in Evaluate.
TFilterExpression::TFilterExpression(const std::string& text, TFilterOptions options) : options_(options) {
  Parser parser(text, fieldNames_);
  root_ = parser.Parse();
}

// Defined here because the header only declares Node, and unique_ptr needs the full type to delete
// the tree.
TFilterExpression::~TFilterExpression() = default;

bool TFilterExpression::Evaluate(const std::function<Variant(const std::string&)>& getValue) const {
  return root_ ? Truth(Eval(*root_, getValue, options_)) : true;
}

}  // namespace plat
