// Tree preparation and the optimisers' rewrites. Every new node is built under
// an owning pointer, so a folding error frees the partial tree.
#include "engine/library/expression/TreeRewrite.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/expression/ExpressionVerifier.h"
#include "engine/library/expression/NumericConversion.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"
#include "engine/library/text/NumericHelpers.h"
#include "engine/library/text/ValueText.h"

namespace kestro {

namespace {

// Builds a new tree ready for evaluation from a verified expression tree, and holds the small
// in-place edits the optimisers use. PrepareExpressionTree hands the root to a TPreparer, whose
// Prepare switches on the node kind and recurses. Column-free operands go through Fold, which
// evaluates them and converts the value to the type they are compared with. The TFold outcome then
// steers the comparison and list rewrites: an inexact constant moves to a neighbouring value, is
// dropped, or lets Decide settle the whole node. Parent links of the new tree are set in one pass
// at the end, so the steps before it must not rely on them.
constexpr std::int32_t kValueScratch = kBCDValueSize;

// The range test needs opEqual to opLessEqual to be numbered consecutively, with nothing but the
// six comparisons between them.
bool IsComparison(std::uint8_t op) noexcept { return op >= opEqual && op <= opLessEqual; }

// The views point at string literals, so they stay valid after the call. Any operator that is no
// comparison gives an empty view.
std::string_view OperatorText(std::uint8_t op) noexcept {
  switch (op) {
    case opEqual:
      return "=";
    case opNotEqual:
      return "<>";
    case opGreater:
      return ">";
    case opLess:
      return "<";
    case opGreaterEqual:
      return ">=";
    case opLessEqual:
      return "<=";
    default:
      return {};
  }
}

// Out of line: g++ 12 misreads inlined short assignments into a string as
// overlapping copies (-Wrestrict).
[[gnu::noinline]] void SetText(std::string& target, std::string_view text) { target.assign(text.data(), text.size()); }

void SetBoolean(TExpToken& node, bool value) {
  node.DataType = dtBoolean;
  node.SubType = stNone;
  node.Scale = 0;
  node.IsNull = false;
  // The size is set before the store below, which writes two bytes through Value().
  node.SetDataSize(kBooleanValueSize);
  const std::uint16_t word = value ? 1 : 0;
  StoreLE(node.Value(), word);
}

// The constant takes its line, column and query from At, the node it will stand under, so it keeps
// a source position although no source text produced it.
TExpTreePtr NewTrueConstant(const TExpToken& at) {
  TExpTreePtr node(new TExpToken);
  node->Kind = ekConstant;
  SetText(node->Text, "TRUE");
  node->Line = at.Line;
  node->Column = at.Column;
  node->Query = at.Query;
  SetBoolean(*node, true);
  return node;
}

// Sets Node's size without freeing its value buffer (see the verifier).
void SetSize(TExpToken& node, std::int32_t size) {
  node.SetDataSize(size > 0 ? size : 0);
  // Later code writes through Value() without a test, so a node must have a buffer even when its
  // size is 0.
  if (!node.Value())
    node.SetBufferSize(TExpToken::kMinBufferSize);
}

// The text a folded constant shows in plans once its value was replaced.
std::string ValueText(std::uint8_t type, const void* value) {
  std::int64_t whole = 0;
  // Boolean is kept out of the whole-number path and ends in the default case. The empty text it
  // gets there tells MoveToBound to keep the old text.
  if (type != dtBoolean && NumericValueAsLargeInt(type, value, whole))
    return std::to_string(whole);
  switch (type) {
    case dtFloat: {
      return FormatCanonicalFloat(LoadLE<double>(value));
    }
    case dtBCD:
      return FormatCanonicalCurrency(BcdToCurrency(value));
    case dtDate: {
      std::string text(1, '\'');
      text.append(FormatCanonicalDayNumber(LoadLE<std::int32_t>(value))).push_back('\'');
      return text;
    }
    default:
      return {};
  }
}

// Gives the constant Node Reference's type, sub-type, size and scale, and
// writes Value (of that type; null for a NULL) into it.
void StoreConverted(TExpToken& node, const TExpToken& reference, const std::uint8_t* value) {
  const std::int32_t valueSize = GetTypeValueSize(reference.DataType, reference.SubType);
  std::int32_t size = reference.DataSize();
  // A reference without a size of its own falls back to the fixed size of its type.
  if (size <= 0)
    size = valueSize;
  // Sizing comes before the copy because it also makes sure that there is a buffer to copy into.
  SetSize(node, size);
  // The copy is capped at kValueScratch because the callers' scratch buffers hold no more than
  // that. For a NULL the old bytes stay, and IsNull is left as the caller had it.
  if (value)
    std::memcpy(node.Value(), value, static_cast<std::size_t>(std::min(valueSize, kValueScratch)));
  node.DataType = reference.DataType;
  node.SubType = reference.SubType;
  node.Scale = reference.Scale;
  node.Clamped = false;
}

// What folding did to the value. Kept: it has its own type still, because no conversion was needed
// or none is supported. Converted: it now has the reference's type. Inexact: no value of the
// reference's type equals it, so the node keeps its own type and value and the caller must rewrite
// the comparison around it.
enum class TFold : std::uint8_t { Kept, Converted, Inexact };

// FoldConstantOperand with the outcome the comparison rewrites need.
TExpTreePtr Fold(const TExpToken& reference, TExpToken& expression, const TFoldContext& fold, TFold& outcome) {
  if (expression.Kind != ekConstant) {
    if (!fold.Evaluate)
      throw std::invalid_argument("constant folding needs an evaluator");
    // The result is written into Expression itself, which belongs to the caller's tree. The new
    // node below copies it from there.
    fold.Evaluate(expression, fold.Record, fold.Owner, fold.ColumnCallback, fold.LocaleId);
  }
  TExpTreePtr node(new TExpToken);
  node->Kind = ekConstant;
  node->AssignValue(expression);
  if (!node->Value())
    node->SetBufferSize(TExpToken::kMinBufferSize);
  // A computed operand is shown as the expression it came from, not as its value. MoveToBound
  // replaces this text when it changes the value.
  node->Text = expression.Kind == ekConstant ? expression.Text : ExpressionToText(&expression);
  node->Line = expression.Line;
  node->Column = expression.Column;
  node->Query = expression.Query;
  outcome = TFold::Kept;
  // Strings are left alone even against another type, so that StringCompare and PrepareLike can
  // still find their wildcards. A reference without a type gives nothing to convert to.
  if (node->DataType == dtString || node->DataType == reference.DataType || reference.DataType == dtNone)
    return node;
  // NULL needs no arithmetic and fits every type, so it counts as Converted and does not set off
  // the rewrites for inexact values.
  if (node->IsNull) {
    StoreConverted(*node, reference, nullptr);
    outcome = TFold::Converted;
    return node;
  }
  alignas(8) std::uint8_t value[kValueScratch] = {};
  switch (ConvertNumericExactly(node->DataType, node->Value(), reference.DataType, reference.Scale, value)) {
    case TExactConversion::Exact:
      StoreConverted(*node, reference, value);
      outcome = TFold::Converted;
      break;
    // The original value must survive here, since MoveToBound computes the neighbouring value from
    // it.
    case TExactConversion::Inexact:
      outcome = TFold::Inexact;
      break;
    case TExactConversion::Unsupported:
      break;
  }
  return node;
}

// Replaces an inexact folded constant by its bound in Reference's type: the
// greatest value below it (Upward false) or the least above it. False when
// the type has no such value.
bool MoveToBound(TExpToken& constant, const TExpToken& reference, bool upward) {
  alignas(8) std::uint8_t value[kValueScratch] = {};
  // With 2.5 and an Integer reference, upward gives 3 and downward gives 2. On failure the
  // constant is still unchanged, so the caller can decide the node instead.
  if (!ConvertNumericBound(constant.DataType, constant.Value(), reference.DataType, reference.Scale, upward, value))
    return false;
  StoreConverted(constant, reference, value);
  std::string text = ValueText(reference.DataType, value);
  if (!text.empty())
    constant.Text = std::move(text);
  return true;
}

// Recursive builder of the prepared tree. It allocates new nodes throughout and touches the source
// tree only where Fold evaluates an operand in place. The two flags matter only to StringCompare.
class TPreparer {
public:
  TPreparer(const TFoldContext& fold, bool caseInsensitive, bool noPartialCompare)
      : fold_(fold), caseInsensitive_(caseInsensitive), noPartialCompare_(noPartialCompare) {}

  TExpTreePtr Prepare(TExpToken& node);

private:
  TExpTreePtr NewFrom(const TExpToken& node) const;
  TExpTreePtr PrepareOrFold(TExpToken& operand);
  TExpTreePtr FoldTo(const TExpToken& reference, TExpToken& expression, TFold& outcome) const {
    return Fold(reference, expression, fold_, outcome);
  }
  TExpTreePtr PrepareComparison(TExpToken& node);
  TExpTreePtr PrepareLike(TExpToken& node);
  TExpTreePtr PrepareList(TExpToken& node);
  TExpTreePtr PrepareFunction(TExpToken& node);
  // Turns Node into TRUE = TRUE (Value) or TRUE <> TRUE, freeing its operands.
  static void Decide(TExpToken& node, bool value);
  static void StringCompare(TExpToken& node, bool caseInsensitive, bool noPartialCompare);

  // Held by reference, so the context must outlive the preparer. PrepareExpressionTree keeps the
  // preparer local to the call for which the context was passed in.
  const TFoldContext& fold_;
  const bool caseInsensitive_;
  const bool noPartialCompare_;
};

// Copies one node without its operands; the callers fill those in.
TExpTreePtr TPreparer::NewFrom(const TExpToken& node) const {
  TExpTreePtr copy(new TExpToken);
  copy->Assign(node);
  copy->Line = node.Line;
  copy->Column = node.Column;
  // The links are cleared whatever Assign does with them. A child pointer shared with the source
  // would have two owners, and freeing one tree would break the other.
  copy->Parent = nullptr;
  copy->Left = nullptr;
  copy->Right = nullptr;
  copy->Arguments.clear();
  return copy;
}

// The operand serves as its own reference, so its value keeps its type and the outcome can be
// ignored.
TExpTreePtr TPreparer::PrepareOrFold(TExpToken& operand) {
  if (ContainsColumnReference(&operand))
    return Prepare(operand);
  TFold outcome;
  return FoldTo(operand, operand, outcome);
}

void TPreparer::Decide(TExpToken& node, bool value) {
  // Node must own its operands at this point, since they are freed here. Callers must not use
  // pointers to them afterwards.
  FreeExpressionTree(node.Left);
  FreeExpressionTree(node.Right);
  for (TExpToken*& argument : node.Arguments)
    FreeExpressionTree(argument);
  node.Arguments.clear();
  node.Left = NewTrueConstant(node).release();
  node.Right = NewTrueConstant(node).release();
  node.Kind = ekBinary;
  node.Operator = value ? opEqual : opNotEqual;
  SetText(node.Text, OperatorText(node.Operator));
  // StringCompare may already have set the compare fields before it decides the node, so they are
  // reset for a plain binary comparison.
  node.PrefixLength = 0;
  node.IgnoreCase = false;
  // This gives the node its Boolean type and a buffer. The outcome comes from the operator and the
  // two TRUE operands, not from the false stored here.
  SetBoolean(node, false);
}

// = and <> against a String constant: a case-insensitive or prefix compare.
void TPreparer::StringCompare(TExpToken& node, bool caseInsensitive, bool noPartialCompare) {
  TExpToken& constant = *node.Right;
  // A copy, because SetStringValue below overwrites the constant's text while the prefix is still
  // being taken from it.
  const std::string text(constant.StringValue());
  const bool wildcard = HasTrailingWildcard(text, '*', 0);
  if (!caseInsensitive && !wildcard)
    return;
  node.Kind = ekCompare;
  node.IgnoreCase = caseInsensitive;
  node.PrefixLength = 0;
  // With partial compares switched off, the node still becomes a compare, but its prefix length
  // stays 0 and the '*' remains part of the text.
  if (!wildcard || noPartialCompare)
    return;
  // HasTrailingWildcard has shown that only '*' follows the first '*', so the first one ends the
  // prefix. 'ab**' gives length 2: the constant becomes 'ab' and PrefixLength 2.
  const std::size_t length = text.find('*');
  if (length == 0) {
    // '*' alone matches every value: = is always true, <> always false.
    Decide(node, node.Operator == opEqual);
    return;
  }
  constant.SetStringValue(std::string_view(text).substr(0, length));
  node.PrefixLength = static_cast<std::int32_t>(length);
}

// The left operand sets the type and the right one is folded into it. The order matters: folding
// first, then the rewrite for an inexact constant, and the string rewrite only when no such
// rewrite took place.
TExpTreePtr TPreparer::PrepareComparison(TExpToken& node) {
  TExpTreePtr result = NewFrom(node);
  // When both sides apply the same case function, the comparison can be marked as ignoring case.
  // The operators must match, as an upper-case text and a lower-case text are not comparable that
  // way.
  if (IsUpperLowerOfColumn(node.Left) && IsUpperLowerCall(node.Right) && node.Left->Operator == node.Right->Operator)
    result->IgnoreCase = true;
  result->Left = Prepare(*node.Left).release();
  TFold outcome = TFold::Kept;
  if (ContainsColumnReference(node.Right))
    result->Right = Prepare(*node.Right).release();
  else
    result->Right = FoldTo(*node.Left, *node.Right, outcome).release();

  if (outcome == TFold::Inexact) {
    const std::uint8_t op = result->Operator;
    // No value of the column's type can equal the constant, so = is false for every value and <>
    // is true.
    if (op == opEqual || op == opNotEqual) {
      Decide(*result, op == opNotEqual);
    } else {
      // The constant lies strictly between two values of the type, so the strict and the
      // non-strict operator mean the same. For an Integer x, both x > 2.5 and x >= 2.5 become x >=
      // 3, and both x < 2.5 and x <= 2.5 become x <= 2.
      const bool upward = op == opGreater || op == opGreaterEqual;
      if (!MoveToBound(*result->Right, *node.Left, upward)) {
        Decide(*result, false);
      } else {
        result->Operator = upward ? opGreaterEqual : opLessEqual;
        SetText(result->Text, OperatorText(result->Operator));
      }
    }
    return result;
  }
  const TExpToken* right = result->Right;
  if ((result->Operator == opEqual || result->Operator == opNotEqual) && right && right->Kind == ekConstant &&
      right->DataType == dtString)
    StringCompare(*result, caseInsensitive_, noPartialCompare_);
  return result;
}

// The literal prefix of a LIKE pattern that is that prefix followed by one
// or more unescaped '%' and nothing else, with escapes resolved; nothing when
// the pattern has any other wildcard, an escaped final '%' or a lone escape.
std::optional<std::string> LikePrefix(std::string_view pattern, char escape) {
  // With escape '\', the pattern 'a\%b%%' gives the prefix 'a%b'. The patterns 'ab' (no wildcard),
  // 'a%b' (text after the wildcard) and 'ab\%' (escaped final '%') give nothing.
  std::string prefix;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    // The escape is tested before the wildcards, so an escaped '%' or '_' joins the prefix as an
    // ordinary character.
    if (escape && c == escape) {
      if (i + 1 >= pattern.size())
        return std::nullopt;
      prefix.push_back(pattern[i + 1]);
      i += 2;
      continue;
    }
    if (c == '%')
      break;
    if (c == '_')
      return std::nullopt;
    prefix.push_back(c);
    ++i;
  }
  // The pattern ended without an unescaped '%', so it asks for the whole value and not for a
  // prefix.
  if (i >= pattern.size())
    return std::nullopt;
  for (; i < pattern.size(); ++i)
    if (pattern[i] != '%')
      return std::nullopt;
  return prefix;
}

// First builds an ordinary LIKE with prepared arguments, then tries to turn it into a prefix
// compare. Each early return hands back that LIKE, which is complete by then.
TExpTreePtr TPreparer::PrepareLike(TExpToken& node) {
  TExpTreePtr result = NewFrom(node);
  TExpToken* value = node.GetArgument(0);
  TExpToken* pattern = node.GetArgument(1);
  TExpToken* escape = node.GetArgument(2);
  if (IsUpperLowerOfColumn(value) && IsUpperLowerCall(pattern) && value->Operator == pattern->Operator)
    result->IgnoreCase = true;
  result->Arguments.assign(node.Arguments.size(), nullptr);
  if (value)
    result->Arguments[0] = Prepare(*value).release();
  if (pattern) {
    TFold outcome;
    result->Arguments[1] =
        ContainsColumnReference(pattern) ? Prepare(*pattern).release() : FoldTo(*value, *pattern, outcome).release();
  }
  // The escape is read once, so it must be known now: a column-free escape is
  // folded to its value, a column escape rules the rewrite out.
  if (escape)
    result->Arguments[2] = PrepareOrFold(*escape).release();

  const TExpToken* preparedPattern = result->GetArgument(1);
  const TExpToken* preparedEscape = result->GetArgument(2);
  if (!value || !preparedPattern || preparedPattern->Kind != ekConstant || preparedPattern->DataType != dtString ||
      preparedPattern->IsNull)
    return result;
  char escapeChar = 0;
  if (preparedEscape) {
    if (preparedEscape->Kind != ekConstant)
      return result;
    // Only the first byte of the escape text counts. A NULL escape leaves escapeChar at 0, which
    // LikePrefix takes as no escape.
    const std::string_view text = preparedEscape->IsNull ? std::string_view() : preparedEscape->StringValue();
    if (!text.empty())
      escapeChar = text.front();
  }
  const std::optional<std::string> prefix = LikePrefix(preparedPattern->StringValue(), escapeChar);
  if (!prefix)
    return result;

  const bool like = node.Operator == opLike;
  TExpToken* left = result->Arguments[0];
  TExpToken* right = result->Arguments[1];
  // Both slots are emptied before the loop frees what is left, so that the value and the pattern
  // survive and move to Left and Right. In practice the loop frees the escape.
  result->Arguments[0] = nullptr;
  result->Arguments[1] = nullptr;
  for (TExpToken*& argument : result->Arguments)
    FreeExpressionTree(argument);
  result->Arguments.clear();
  result->Left = left;
  result->Right = right;
  if (prefix->empty()) {
    // Only '%': LIKE holds for every row, NULL included; NOT LIKE for none.
    Decide(*result, like);
    return result;
  }
  result->Kind = ekCompare;
  result->Operator = like ? opEqual : opNotEqual;
  SetText(result->Text, OperatorText(result->Operator));
  // The constant now holds the prefix with its escapes resolved, so PrefixLength counts the bytes
  // of that text and not those of the pattern.
  right->SetStringValue(*prefix);
  result->PrefixLength = static_cast<std::int32_t>(prefix->size());
  return result;
}

TExpTreePtr TPreparer::PrepareList(TExpToken& node) {
  TExpTreePtr result = NewFrom(node);
  TExpToken* value = node.GetArgument(0);
  const std::int32_t count = node.ArgumentCount();
  bool ignoreCase = IsUpperLowerOfColumn(value) && count > 1;
  // One entry without the matching case function is enough to clear the flag, because it applies
  // to the whole list.
  for (std::int32_t i = 1; i < count && ignoreCase; ++i) {
    const TExpToken* other = node.GetArgument(i);
    ignoreCase = IsUpperLowerCall(other) && other->Operator == value->Operator;
  }
  if (ignoreCase)
    result->IgnoreCase = true;
  if (!value)
    return result;
  result->SetArgument(0, Prepare(*value).release());
  const bool between = node.Operator == opBetween || node.Operator == opNotBetween;
  for (std::int32_t i = 1; i < count; ++i) {
    TExpToken* other = node.GetArgument(i);
    // An empty slot is kept, so the entries after it are still appended in their order.
    if (!other) {
      result->Arguments.push_back(nullptr);
      continue;
    }
    if (ContainsColumnReference(other)) {
      result->Arguments.push_back(Prepare(*other).release());
      continue;
    }
    TFold outcome;
    TExpTreePtr folded = FoldTo(*value, *other, outcome);
    if (outcome == TFold::Inexact) {
      // For an Integer x, x IN (1, 2.5) becomes x IN (1), while x BETWEEN 1.5 AND 3.5 becomes x
      // BETWEEN 2 AND 3. Bounds that cross, as 1.2 and 1.8 do when they become 2 and 1, leave a
      // range that holds no value.
      if (!between)
        continue;  // an entry no value of the type equals never matches
      // BETWEEN bounds move inward: the low bound up, the high bound down.
      if (!MoveToBound(*folded, *value, i == 1)) {
        // No value of the type lies on the inner side of this bound, so the range is empty. Decide
        // frees the arguments gathered so far, and the folded bound goes with its own pointer.
        Decide(*result, node.Operator == opNotBetween);
        return result;
      }
    }
    result->Arguments.push_back(folded.release());
  }
  // Only the compared value is left, so nothing can match: IN becomes false and NOT IN true.
  if (!between && result->ArgumentCount() < 2)
    Decide(*result, node.Operator == opNotIn);
  return result;
}

TExpTreePtr TPreparer::PrepareFunction(TExpToken& node) {
  TExpTreePtr result = NewFrom(node);
  // The arguments are filled by index, so an omitted one stays null at its own position.
  result->Arguments.assign(node.Arguments.size(), nullptr);
  for (std::size_t i = 0; i < node.Arguments.size(); ++i) {
    TExpToken* argument = node.Arguments[i];
    if (!argument)
      continue;
    // The condition and result lists of CASE are read entry by entry; they
    // are never values of their own and so never folded whole.
    const bool list =
        argument->Kind == ekFunction && (argument->Operator == opCaseConditions || argument->Operator == opCaseResults);
    result->Arguments[i] = (list ? Prepare(*argument) : PrepareOrFold(*argument)).release();
  }
  return result;
}

// Dispatches on the node kind and returns a new subtree that the caller owns. A kind not listed
// here gives null.
TExpTreePtr TPreparer::Prepare(TExpToken& node) {
  switch (node.Kind) {
    case ekUnary: {
      // A unary node without a column below it, or without an operand, is replaced by a single
      // constant. As its own reference it keeps its own type.
      if (!node.Left || !ContainsColumnReference(node.Left)) {
        TFold outcome;
        return FoldTo(node, node, outcome);
      }
      TExpTreePtr result = NewFrom(node);
      result->Left = Prepare(*node.Left).release();
      return result;
    }
    case ekBinary: {
      if (IsComparison(node.Operator) && node.Left && node.Right)
        return PrepareComparison(node);
      TExpTreePtr result = NewFrom(node);
      // For operators other than comparisons the two sides are independent: a column-free side
      // becomes a constant of its own type, and the other is prepared further.
      if (node.Left)
        result->Left = PrepareOrFold(*node.Left).release();
      if (node.Right)
        result->Right = PrepareOrFold(*node.Right).release();
      return result;
    }
    case ekExtended:
      switch (node.Operator) {
        case opLike:
        case opNotLike:
          return PrepareLike(node);
        case opIn:
        case opNotIn:
        case opBetween:
        case opNotBetween:
          return PrepareList(node);
        default: {
          TExpTreePtr result = NewFrom(node);
          result->Arguments.assign(node.Arguments.size(), nullptr);
          for (std::size_t i = 0; i < node.Arguments.size(); ++i)
            if (node.Arguments[i])
              result->Arguments[i] = Prepare(*node.Arguments[i]).release();
          return result;
        }
      }
    case ekColumn:
    case ekConstant:
      return NewFrom(node);
    case ekFunction:
      return PrepareFunction(node);
    case ekCompare:  // already prepared
      // The prefix and case settings are already in the node, so it is copied whole and a prepared
      // tree can be prepared again without a second rewrite.
      return TExpTreePtr(CopyExpressionTree(&node));
    default:
      return nullptr;
  }
}

// Needed because the rewrites move nodes between Arguments, Left and Right without keeping Parent
// up to date. It recurses once per tree level.
void LinkParents(TExpToken* node, TExpToken* parent) noexcept {
  if (!node)
    return;
  node->Parent = parent;
  LinkParents(node->Left, node);
  LinkParents(node->Right, node);
  for (TExpToken* argument : node->Arguments)
    LinkParents(argument, node);
}

}  // namespace

TExpToken* PrepareExpressionTree(TExpToken* root, const TFoldContext& fold, bool caseInsensitive,
                                 bool noPartialCompare) {
  if (!root)
    return nullptr;
  TPreparer preparer(fold, caseInsensitive, noPartialCompare);
  TExpTreePtr result = preparer.Prepare(*root);
  // Linking comes last, when no node will be moved any more, and before the result leaves its
  // owning pointer.
  LinkParents(result.get(), nullptr);
  return result.release();
}

TExpToken* FoldConstantOperand(const TExpToken* reference, TExpToken* expression, const TFoldContext& fold) {
  TFold outcome;
  // The outcome is dropped, so a caller recognises an inexact constant only by its type, which
  // then still differs from the reference's.
  return Fold(*reference, *expression, fold, outcome).release();
}

bool HasTrailingWildcard(std::string_view text, char wildcard, char escape) noexcept {
  bool trailing = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escape && c == escape) {
      // An escape that comes after a wildcard stands for a literal character, so the wildcard was
      // not trailing after all.
      if (i + 1 >= text.size() || trailing)
        return false;
      ++i;
    } else if (c == wildcard) {
      // From here on only further wildcards are accepted: 'ab**' ends with true, while 'a*b' fails
      // at the 'b'.
      trailing = true;
    } else if (trailing) {
      return false;
    }
  }
  return trailing;
}

// On its own this changes what the comparison means. The operands must be exchanged as well, as
// ReverseComparison does.
void MirrorComparisonOperator(TExpToken* node) noexcept {
  std::uint8_t mirrored;
  switch (node->Operator) {
    case opGreater:
      mirrored = opLess;
      break;
    case opLess:
      mirrored = opGreater;
      break;
    case opGreaterEqual:
      mirrored = opLessEqual;
      break;
    case opLessEqual:
      mirrored = opGreaterEqual;
      break;
    default:
      return;
  }
  node->Operator = mirrored;
  // Plans print the node's text, which must follow the operator.
  const std::string_view text = OperatorText(mirrored);
  SetText(node->Text, text);
}

// Both operands keep the same parent, so no Parent link needs a change.
TExpToken* SwapOperands(TExpToken* node) noexcept {
  std::swap(node->Left, node->Right);
  return node;
}

// 5 < x becomes x > 5, and 5 = x becomes x = 5.
TExpToken* ReverseComparison(TExpToken* node) noexcept {
  MirrorComparisonOperator(node);
  return SwapOperands(node);
}

void SwapTreeNodes(TExpToken* a, TExpToken* b) noexcept {
  TExpToken* parentA = a->Parent;
  TExpToken* parentB = b->Parent;
  // Looks at Left and Right only, so a node with a parent must hang in one of these two. A root
  // has no slot, and whoever holds the root pointer has to update it.
  auto slotOf = [](TExpToken* parent, TExpToken* child) -> TExpToken** {
    if (!parent)
      return nullptr;
    if (parent->Left == child)
      return &parent->Left;
    if (parent->Right == child)
      return &parent->Right;
    return nullptr;
  };
  // Both slots are found before either is written. With a shared parent, a search after the first
  // write would find B in A's old place and undo the exchange.
  TExpToken** slotA = slotOf(parentA, a);
  TExpToken** slotB = slotOf(parentB, b);
  if (slotA)
    *slotA = b;
  if (slotB)
    *slotB = a;
  a->Parent = parentB;
  b->Parent = parentA;
}

void AddAndCondition(TExpToken*& variable, TExpToken* condition) {
  if (!variable) {
    // The first condition is stored as it is, with its Parent link untouched.
    variable = condition;
    return;
  }
  auto* node = new TExpToken;
  node->Kind = ekBinary;
  node->Operator = opAnd;
  SetText(node->Text, "AND");
  SetBoolean(*node, false);
  // The old value goes to the left, so repeated calls grow a left-deep chain: a, then a AND b,
  // then (a AND b) AND c.
  node->Left = variable;
  node->Right = condition;
  if (variable)
    variable->Parent = node;
  if (condition)
    condition->Parent = node;
  variable = node;
}

}  // namespace kestro
