// Small tree surgery shared by the join analysis, the join filters and the
// WHERE placement: taking a node out of the tree that owns it, replacing it
// by one of its operands, and shallow copies; and what a tree reads.
// Internal to engine/sql.
#pragma once

#include <string_view>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionTree.h"

namespace kestro {

class TSourceTable;

// Whether every column of the tree is one of Table's, none a blob, with no
// sub-select (WherePlacement.cpp).
bool OnlyPlainColumnsOf(const TExpToken* node, const TSourceTable* table);
// Whether the tree holds only operators, columns and constants, which give
// the same answer on the same record each time (WherePlacement.cpp).
bool OnlyOperators(const TExpToken* node);

// The plan's notes on conditions with TEXTSEARCH and with NOT.
inline constexpr std::string_view kTextSearchNote =
    "NOTE: Optimized TEXTSEARCH() conditions do not use statistics and will show zero (0) for any I/O costs";
inline constexpr std::string_view kNotNote =
    "NOTE: Using a NOT operator will force an optimized condition to be partially-optimized due to the need for an "
    "additional record scan to remove deleted records";

// Puts Replacement (may be null) where Node stood: in its Parent's Left,
// Right or argument slot, or in Root when Node is Root's tree. Node is then
// no longer owned by the tree; the caller keeps or frees it.
inline void ReplaceTreeNode(TExpToken* node, TExpToken* replacement, TExpTreePtr& root) {
  TExpToken* parent = node->Parent;
  if (replacement)
    replacement->Parent = parent;
  node->Parent = nullptr;
  if (!parent) {
    if (root.get() == node) {
      (void)root.release();
      root.reset(replacement);
    }
    return;
  }
  if (parent->Left == node) {
    parent->Left = replacement;
  } else if (parent->Right == node) {
    parent->Right = replacement;
  } else {
    for (TExpToken*& argument : parent->Arguments)
      if (argument == node)
        argument = replacement;
  }
}

// Frees Node alone; its operands and arguments stay with whoever holds them.
inline void FreeSingleNode(TExpToken* node) noexcept {
  if (!node)
    return;
  node->Left = nullptr;
  node->Right = nullptr;
  node->Arguments.clear();
  FreeExpressionTree(node);
}

// A new node with Node's attributes and position but no operands.
inline TExpToken* ShallowCopy(const TExpToken& node) {
  auto* copy = new TExpToken;
  copy->Assign(node);
  copy->Line = node.Line;
  copy->Column = node.Column;
  copy->Parent = nullptr;
  copy->Left = nullptr;
  copy->Right = nullptr;
  copy->Arguments.clear();
  return copy;
}

// Points every operand's and argument's Parent at its node, down the tree.
inline void LinkParents(TExpToken* node, TExpToken* parent) noexcept {
  if (!node)
    return;
  node->Parent = parent;
  LinkParents(node->Left, node);
  LinkParents(node->Right, node);
  for (TExpToken* argument : node->Arguments)
    LinkParents(argument, node);
}

// A comparison operator (= <> > < >= <=) of a binary or compare node.
inline bool IsComparisonNode(const TExpToken* node) noexcept {
  return node && (node->Kind == ekBinary || node->Kind == ekCompare) && node->Operator >= opEqual &&
         node->Operator <= opLessEqual;
}

// The Boolean result of an evaluated condition: non-zero and not NULL.
bool IsTrueResult(const TExpToken& node) noexcept;

}  // namespace kestro
