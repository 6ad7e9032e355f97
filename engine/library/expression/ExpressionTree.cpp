// Whole-tree routines: copy, equality, free and the look-through tests.
// Freeing uses an explicit stack so that error paths never overflow the
// machine stack on a degenerate tree.
#include "engine/library/expression/ExpressionTree.h"

#include <vector>

#include "engine/library/system/Win1252Case.h"

namespace kestro {

// Frees, copies, compares and searches trees linked through Left, Right and Arguments. Freeing
// takes a node off the pending list and pushes its children before deleting it, so no link is read
// from a deleted node; a node reachable by two links would be deleted twice. Copying builds on
// this, as the owning pointer around a partial copy frees it the same way. The other walks recurse
// as deep as the tree. The search tests either share AnyNode, given a test and a rule for
// descending, or walk by themselves, and none of them changes the tree.
void FreeExpressionTree(TExpToken*& node) noexcept {
  if (!node)
    return;
  std::vector<TExpToken*> pending;
  try {
    pending.push_back(node);
    while (!pending.empty()) {
      TExpToken* current = pending.back();
      pending.pop_back();
      if (current->Left)
        pending.push_back(current->Left);
      if (current->Right)
        pending.push_back(current->Right);
      for (TExpToken*& argument : current->Arguments) {
        if (argument)
          pending.push_back(argument);
        argument = nullptr;
      }
      delete current;
    }
  } catch (...) {
    // Only the stack can fail to grow; what is left leaks rather than
    // unwinding a noexcept path. Nodes on the stack are already detached.
  }
  node = nullptr;
}

TExpToken* CopyExpressionTree(const TExpToken* node) {
  if (!node)
    return nullptr;
  // The copy is owned from the start, so when a deeper copy throws, the children already attached
  // are freed along with it.
  TExpTreePtr copy(new TExpToken);
  copy->Assign(*node);
  // Children are cleared first so that a failure frees only the copies.
  copy->Left = nullptr;
  copy->Right = nullptr;
  // The list gets its full length up front, filled with nulls. Entries not yet copied are then
  // skipped by the freeing routine, and each argument keeps its position even when an earlier
  // entry is empty.
  copy->Arguments.assign(node->Arguments.size(), nullptr);
  copy->Left = CopyExpressionTree(node->Left);
  copy->Right = CopyExpressionTree(node->Right);
  for (std::size_t i = 0; i < node->Arguments.size(); ++i)
    copy->Arguments[i] = CopyExpressionTree(node->Arguments[i]);
  return copy.release();
}

bool ExpressionTreesEqual(const TExpToken* a, const TExpToken* b) noexcept {
  // Two nulls are equal and a null never equals a node, so an empty argument entry matches only
  // another empty one.
  if (!a || !b)
    return a == b;
  if (!ExpressionTreesEqual(a->Left, b->Left) || !ExpressionTreesEqual(a->Right, b->Right))
    return false;
  // The sizes must agree before the loop, which uses the index of a's list on b's list as well.
  if (a->Arguments.size() != b->Arguments.size())
    return false;
  for (std::size_t i = 0; i < a->Arguments.size(); ++i)
    if (!ExpressionTreesEqual(a->Arguments[i], b->Arguments[i]))
      return false;
  return SameTokenAttributes(*a, *b);
}

std::uint8_t GetAggregateOperator(std::string_view name) noexcept {
  static constexpr struct {
    std::string_view Name;
    std::uint8_t Op;
  } kAggregates[] = {{"SUM", opSum}, {"RUNSUM", opRunSum}, {"COUNT", opCount},  {"MIN", opMin},
                     {"MAX", opMax}, {"AVG", opAvg},       {"STDDEV", opStdDev}};
  for (const auto& entry : kAggregates)
    if (Win1252SameTextNoCase(name, entry.Name))
      return entry.Op;
  return opNone;
}

// This range test needs the aggregate operators to stay contiguous from opSum (21) to opStdDev
// (27); one numbered outside it would be missed by every test built on this.
bool IsAggregateOperator(std::uint8_t op) noexcept { return op >= opSum && op <= opStdDev; }

namespace {

bool HasArguments(const TExpToken* node) noexcept { return node->Kind == ekExtended || node->Kind == ekFunction; }

// Kinds that are in neither this group nor HasArguments, such as columns and constants, count as
// leaves: the walks do not follow their links.
bool HasOperands(const TExpToken* node) noexcept {
  return node->Kind == ekUnary || node->Kind == ekBinary || node->Kind == ekCompare;
}

// Looks for a node matching Test through operands and arguments. Descend
// says whether the walk enters a node's children at all.
template <typename Test, typename Descend>
bool AnyNode(const TExpToken* node, Test test, Descend descend) noexcept {
  if (!node)
    return false;
  // The node is tested before the descend rule is asked, so a node whose children are closed to
  // the walk can still match itself.
  if (test(node))
    return true;
  if (!descend(node))
    return false;
  if (HasOperands(node))
    return AnyNode(node->Left, test, descend) || AnyNode(node->Right, test, descend);
  if (HasArguments(node))
    for (const TExpToken* argument : node->Arguments)
      if (AnyNode(argument, test, descend))
        return true;
  return false;
}

bool Always(const TExpToken*) noexcept { return true; }

}  // namespace

bool ContainsNotOperator(const TExpToken* node) noexcept {
  if (!node)
    return false;
  if (node->Kind == ekUnary)
    return node->Operator == opNot;
  if (node->Kind == ekBinary || node->Kind == ekCompare)
    return ContainsNotOperator(node->Left) || ContainsNotOperator(node->Right);
  if (HasArguments(node))
    for (const TExpToken* argument : node->Arguments)
      if (ContainsNotOperator(argument))
        return true;
  return false;
}

bool ContainsColumnReference(const TExpToken* node) noexcept {
  return AnyNode(
      node, [](const TExpToken* n) { return n->Kind == ekColumn; }, Always);
}

bool HasColumnOutsideAggregate(const TExpToken* node) noexcept {
  // The descend rule stops at an aggregate function: SUM(a) gives false, while SUM(a) + b gives
  // true through b.
  return AnyNode(
      node, [](const TExpToken* n) { return n->Kind == ekColumn; },
      [](const TExpToken* n) { return !(n->Kind == ekFunction && IsAggregateOperator(n->Operator)); });
}

bool ContainsConstant(const TExpToken* node) noexcept {
  return AnyNode(
      node, [](const TExpToken* n) { return n->Kind == ekConstant; }, Always);
}

bool ContainsTextSearch(const TExpToken* node) noexcept {
  return AnyNode(
      node, [](const TExpToken* n) { return n->Kind == ekFunction && n->Operator == opTextSearch; }, Always);
}

bool ContainsAggregate(const TExpToken* node) noexcept {
  // Compare operands are not looked into here, unlike the other tests.
  if (!node)
    return false;
  if (node->Kind == ekFunction && IsAggregateOperator(node->Operator))
    return true;
  // SUM(a) + 1 gives true through Left, whereas a compare node over SUM(a) drops through to the
  // final false.
  if (node->Kind == ekUnary || node->Kind == ekBinary)
    return ContainsAggregate(node->Left) || ContainsAggregate(node->Right);
  if (HasArguments(node))
    for (const TExpToken* argument : node->Arguments)
      if (ContainsAggregate(argument))
        return true;
  return false;
}

TExpToken* FindColumnReference(TExpToken* node) noexcept {
  if (!node)
    return nullptr;
  if (node->Kind == ekColumn)
    return node;
  if (HasOperands(node)) {
    // The right side is searched only when the left has no column, so b + a gives b.
    if (TExpToken* found = FindColumnReference(node->Left))
      return found;
    return FindColumnReference(node->Right);
  }
  if (HasArguments(node))
    for (TExpToken* argument : node->Arguments)
      if (TExpToken* found = FindColumnReference(argument))
        return found;
  return nullptr;
}

TExpToken* FindLastPositionNode(TExpToken* node) noexcept {
  if (!node)
    return nullptr;
  // A unary node without an operand answers with itself, so the result is null only for a null
  // node. The null checks for binary nodes below count on that.
  if (node->Kind == ekUnary)
    return node->Left ? FindLastPositionNode(node->Left) : node;
  if (node->Kind == ekBinary || node->Kind == ekCompare) {
    TExpToken* left = FindLastPositionNode(node->Left);
    TExpToken* right = FindLastPositionNode(node->Right);
    if (!left)
      return right ? right : node;
    if (!right)
      return left;
    if (left->Line > right->Line || (left->Line == right->Line && left->Column > right->Column))
      return left;
    return right;
  }
  // Extended and function nodes end up here too and stand for their own position; their arguments
  // are not looked at, even where these lie further on in the text.
  return node;
}

}  // namespace kestro
