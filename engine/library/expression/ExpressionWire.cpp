// Wire form of an expression tree. Nodes follow one another in pre-order from
// offset 0: a node's 19 serialised items (ExpToken.cpp), then its whole Left
// subtree, its whole Right subtree, and the subtrees of its arguments in
// order. Three items of each node tell where its children start:
//
//   item  field           value (byte offset from the start of the buffer)
//    16   WireLeft        first byte of the Left subtree; 0 when there is none
//    17   WireRight       first byte of the Right subtree; 0 when there is none
//    18   argument count  number of argument subtrees (lists hold no empty entry)
//    19   WireArguments   first byte of argument 0's subtree; 0 when none
//
// The reader takes the offsets as presence flags only and reads the children
// in the order above. Kinds are the in-memory codes, or for servers of
// version 4.05 and older: unary 1, binary 2, compare 3, extended 12, column 4,
// constant 5, reserved 6, function 10. The bytes come from the network, so the
// reader trusts nothing: items are bounds-checked, depth and node counts are
// capped, and each node's shape is checked against its kind and operator
// before anything walks it.
#include "engine/library/expression/ExpressionWire.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/text/DataTypes.h"

namespace kestro {

namespace {

struct TKindPair {
  std::uint8_t Memory, Older;
};

constexpr TKindPair kKindPairs[] = {{ekUnary, 1},  {ekBinary, 2},   {ekCompare, 3},  {ekExtended, 12},
                                    {ekColumn, 4}, {ekConstant, 5}, {ekReserved, 6}, {ekFunction, 10}};

// The smallest node: 19 item lengths and the 35 bytes of fixed items.
constexpr std::size_t kMinNodeBytes = 19 * 4 + 35;

// Restores a node's kind after it was written in the older numbering.
class TKindSwap {
public:
  TKindSwap(TExpToken& node, bool older) : node_(node), kind_(node.Kind) {
    if (older)
      node.Kind = EncodeNodeKind(node.Kind);
  }
  ~TKindSwap() { node_.Kind = kind_; }
  TKindSwap(const TKindSwap&) = delete;
  TKindSwap& operator=(const TKindSwap&) = delete;

private:
  TExpToken& node_;
  std::uint8_t kind_;
};

std::int32_t CheckedOffset(std::size_t offset) {
  if (offset > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw std::length_error("expression tree too large for its wire form");
  return static_cast<std::int32_t>(offset);
}

std::int32_t WriteNode(TExpToken& node, std::vector<std::uint8_t>& buffer, std::int32_t position, bool older) {
  std::size_t next = static_cast<std::size_t>(position) + static_cast<std::size_t>(node.GetSerialSize());
  node.WireLeft = node.WireRight = node.WireArguments = 0;
  if (node.Left) {
    node.WireLeft = CheckedOffset(next);
    next = static_cast<std::size_t>(WriteNode(*node.Left, buffer, node.WireLeft, older));
  }
  if (node.Right) {
    node.WireRight = CheckedOffset(next);
    next = static_cast<std::size_t>(WriteNode(*node.Right, buffer, node.WireRight, older));
  }
  if (!node.Arguments.empty()) {
    node.WireArguments = CheckedOffset(next);
    for (TExpToken* argument : node.Arguments) {
      if (!argument)
        throw std::invalid_argument("expression argument list with an empty entry");
      next = static_cast<std::size_t>(WriteNode(*argument, buffer, CheckedOffset(next), older));
    }
  }
  TKindSwap swap(node, older);
  node.WriteTo(buffer, position);
  return CheckedOffset(next);
}

// Argument counts of the extended and function operators, as the parser and
// the verifier build them.
struct TArity {
  std::int32_t Min, Max;
};

constexpr std::int32_t kAny = std::numeric_limits<std::int32_t>::max();

bool ArityOf(std::uint8_t kind, std::uint8_t op, TArity& arity) noexcept {
  if (kind == ekExtended) {
    switch (op) {
      case opLike:
      case opNotLike:
        arity = {2, 3};
        return true;
      case opIn:
      case opNotIn:
        arity = {2, kAny};
        return true;
      case opInSubSelect:
      case opNotInSubSelect:
        arity = {2, 2};
        return true;
      case opBetween:
      case opNotBetween:
        arity = {3, 3};
        return true;
      default:
        return false;
    }
  }
  if (op >= opSum && op <= opStdDev) {
    arity = {1, 1};
    return true;
  }
  if (op >= opExtractYear && op <= opMSecsFromMSecs) {
    arity = {1, 1};
    return true;
  }
  switch (op) {
    case opUpper:
    case opLower:
    case opLength:
    case opAbs:
    case opACos:
    case opASin:
    case opATan:
    case opCeiling:
    case opCos:
    case opCot:
    case opDegrees:
    case opExp:
    case opFloor:
    case opLog:
    case opLog10:
    case opRadians:
    case opSign:
    case opSin:
    case opSqrt:
    case opTan:
    case opLastAutoInc:
    case opIdentCurrent:
      arity = {1, 1};
      return true;
    case opPosition:
    case opOccurs:
    case opTrimLeading:
    case opTrimTrailing:
    case opTrimBoth:
    case opLeft:
    case opRight:
    case opRepeat:
    case opConcat:
    case opMod:
    case opATan2:
    case opPower:
    case opTextSearch:
    case opTextOccurs:
    case opCase:
      arity = {2, 2};
      return true;
    case opReplace:
    case opIf:
    case opIfNull:
      arity = {3, 3};
      return true;
    case opSubstring:
      arity = {2, 3};
      return true;
    case opCast:
      arity = {1, 3};
      return true;
    case opRound:
    case opTruncate:
      arity = {1, 2};
      return true;
    case opNullIf:
      arity = {2, 3};
      return true;
    case opCoalesce:
    case opCaseResults:
      arity = {1, kAny};
      return true;
    case opCaseConditions:
      arity = {0, kAny};
      return true;
    case opRand:
      arity = {0, 1};
      return true;
    case opPi:
    case opCurrentDate:
    case opCurrentTime:
    case opCurrentTimestamp:
    case opCurrentGuid:
      arity = {0, 0};
      return true;
    case opCustomFunction:
      arity = {0, 64};
      return true;
    default:
      return false;
  }
}

bool KnownOperator(std::uint8_t kind, std::uint8_t op) noexcept {
  switch (kind) {
    case ekUnary:
      return op == opNot || op == opNegate || op == opIdentity;
    case ekBinary:
      return (op >= opEqual && op <= opOr) || (op >= opAdd && op <= opDivide) || op == opMod;
    case ekCompare:
      return op >= opEqual && op <= opLessEqual;
    default:
      return true;
  }
}

class TWireReader {
public:
  TWireReader(const std::uint8_t* buffer, std::size_t size, bool older) : buffer_(buffer), size_(size), older_(older) {}

  // The subtree at Position, or null when the bytes are malformed; Position
  // moves past it.
  TExpTreePtr ReadNode(std::int32_t& position, int depth) {
    if (depth > kMaxWireDepth || ++nodes_ > kMaxWireNodes)
      return nullptr;
    TExpTreePtr node(new TExpToken);
    const std::int32_t next = node->ReadFrom(buffer_, size_, position);
    if (next < 0)
      return nullptr;
    position = next;
    if (!TakeKind(*node) || !KnownOperator(node->Kind, node->Operator) || !ValueIsSafe(*node))
      return nullptr;

    const bool hasLeft = node->WireLeft != 0, hasRight = node->WireRight != 0;
    const std::int32_t count = node->ArgumentCount();
    const bool listed = node->Kind == ekExtended || node->Kind == ekFunction;
    switch (node->Kind) {
      case ekUnary:
        if (!hasLeft || hasRight)
          return nullptr;
        break;
      case ekBinary:
      case ekCompare:
        if (!hasLeft || !hasRight)
          return nullptr;
        break;
      default:
        if (hasLeft || hasRight)
          return nullptr;
        break;
    }
    if (!listed && count != 0)
      return nullptr;
    if ((count > 0) != (node->WireArguments != 0))
      return nullptr;
    // Every argument takes at least one node's bytes of what is left.
    if (static_cast<std::size_t>(count) > (size_ - static_cast<std::size_t>(position)) / kMinNodeBytes)
      return nullptr;
    if (listed) {
      TArity arity{};
      if (!ArityOf(node->Kind, node->Operator, arity) || count < arity.Min || count > arity.Max)
        return nullptr;
    }

    if (hasLeft && !(node->Left = ReadNode(position, depth + 1).release()))
      return nullptr;
    if (hasRight && !(node->Right = ReadNode(position, depth + 1).release()))
      return nullptr;
    for (std::int32_t i = 0; i < count; ++i)
      if (!(node->Arguments[static_cast<std::size_t>(i)] = ReadNode(position, depth + 1).release()))
        return nullptr;
    if (node->Kind == ekFunction && node->Operator == opCase && !CaseListsFit(*node))
      return nullptr;
    return node;
  }

private:
  bool TakeKind(TExpToken& node) const noexcept {
    if (older_) {
      for (const TKindPair& pair : kKindPairs)
        if (pair.Older == node.Kind) {
          node.Kind = pair.Memory;
          return true;
        }
      return false;
    }
    return node.Kind >= ekUnary && node.Kind <= ekFunction;
  }

  // Texts are read up to their zero byte, so a string or memo constant must
  // hold one inside its buffer; prefix lengths count characters.
  static bool ValueIsSafe(const TExpToken& node) noexcept {
    if (node.PrefixLength < 0)
      return false;
    if (node.Kind == ekConstant && (node.DataType == dtString || node.DataType == dtBlob) && node.Capacity() > 0)
      return std::memchr(node.Value(), 0, static_cast<std::size_t>(node.Capacity())) != nullptr;
    return true;
  }

  // CASE reads one result per condition and one for ELSE.
  static bool CaseListsFit(const TExpToken& node) noexcept {
    const TExpToken* conditions = node.GetArgument(0);
    const TExpToken* results = node.GetArgument(1);
    return conditions && results && conditions->Kind == ekFunction && conditions->Operator == opCaseConditions &&
           results->Kind == ekFunction && results->Operator == opCaseResults &&
           results->ArgumentCount() == conditions->ArgumentCount() + 1;
  }

  const std::uint8_t* buffer_;
  std::size_t size_;
  bool older_;
  int nodes_ = 0;
};

void RenumberKinds(TExpToken* node, std::uint8_t (*map)(std::uint8_t) noexcept) noexcept {
  if (!node)
    return;
  node->Kind = map(node->Kind);
  RenumberKinds(node->Left, map);
  RenumberKinds(node->Right, map);
  for (TExpToken* argument : node->Arguments)
    RenumberKinds(argument, map);
}

}  // namespace

std::int32_t WriteExpressionTree(TExpToken* root, std::vector<std::uint8_t>& buffer, TWireKinds kinds) {
  buffer.clear();
  if (!root)
    return 0;
  const std::int32_t size = WriteNode(*root, buffer, 0, kinds == TWireKinds::Older);
  buffer.resize(static_cast<std::size_t>(size));
  return size;
}

std::int32_t ReadExpressionTree(const std::uint8_t* buffer, std::size_t size, TExpToken*& root, TWireKinds kinds,
                                TExpressionServices* services, std::uint16_t errorCode) {
  root = nullptr;
  if (!buffer || size == 0)
    return 0;
  TWireReader reader(buffer, size, kinds == TWireKinds::Older);
  std::int32_t position = 0;
  TExpTreePtr tree = reader.ReadNode(position, 0);
  if (!tree) {
    TEngineErrorInfo info;
    info.Code = errorCode;
    info.Message = "Malformed expression tree";
    RaiseEngineError(services ? *services : ExpressionServices(), info);
  }
  root = tree.release();
  return position;
}

std::uint8_t EncodeNodeKind(std::uint8_t kind) noexcept {
  for (const TKindPair& pair : kKindPairs)
    if (pair.Memory == kind)
      return pair.Older;
  return kind;
}

std::uint8_t DecodeNodeKind(std::uint8_t kind) noexcept {
  for (const TKindPair& pair : kKindPairs)
    if (pair.Older == kind)
      return pair.Memory;
  return kind;
}

void EncodeNodeKinds(TExpToken* root) noexcept { RenumberKinds(root, EncodeNodeKind); }

void DecodeNodeKinds(TExpToken* root) noexcept { RenumberKinds(root, DecodeNodeKind); }

}  // namespace kestro
