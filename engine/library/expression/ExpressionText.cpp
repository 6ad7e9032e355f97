// ExpressionToText: one rule per node kind and operator; appends into one
// string so a large tree is written without quadratic copying.
#include "engine/library/expression/ExpressionText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/library/expression/ExpressionTree.h"
#include "engine/library/text/Strings.h"

namespace kestro {

namespace {

// Turns a tree into text depth first: Append picks the form by node kind and hands extended and
// function nodes to routines of their own, which come back to it through AppendArgument. They all
// add to the one string passed along, so the order of the calls is the order of the text. A null
// node adds nothing, but the blanks and commas around it are still written. The recursion goes as
// deep as the tree.
void Append(const TExpToken* node, std::string& out);

void AppendArgument(const TExpToken* node, std::int32_t index, std::string& out) {
  Append(node->GetArgument(index), out);
}

void AppendExtended(const TExpToken* node, std::string& out) {
  const std::int32_t count = node->ArgumentCount();
  // Argument 0 is the operand in front of the operator, which is why the loops below start at 1.
  // With the arguments a, 1 and 2 and the text IN, the result is "a IN (1 , 2)".
  AppendArgument(node, 0, out);
  out.append(1, ' ').append(node->Text);
  switch (node->Operator) {
    case opIn:
    case opNotIn:
      out.append(" (");
      for (std::int32_t i = 1; i < count; ++i) {
        if (i > 1)
          out.append(" , ");
        AppendArgument(node, i, out);
      }
      out.append(1, ')');
      break;
    case opBetween:
    case opNotBetween:
      out.append(1, ' ');
      AppendArgument(node, 1, out);
      for (std::int32_t i = 2; i < count; ++i) {
        out.append(" AND ");
        AppendArgument(node, i, out);
      }
      break;
    default:  // LIKE, NOT LIKE and the sub-select forms
      for (std::int32_t i = 1; i < count; ++i) {
        out.append(1, ' ');
        AppendArgument(node, i, out);
      }
      break;
  }
}

void AppendFunction(const TExpToken* node, std::string& out) {
  const std::uint8_t op = node->Operator;
  out.append(node->Text).append(1, '(');
  if (op == opTrimLeading || op == opTrimTrailing || op == opTrimBoth) {
    // The keyword comes from the operator, since the node's text has already been used as the
    // function name.
    out.append(op == opTrimLeading ? "LEADING" : op == opTrimTrailing ? "TRAILING" : "BOTH").append(1, ' ');
    AppendArgument(node, 0, out);
    out.append(1, ',');
    AppendArgument(node, 1, out);
  } else if (op == opCast) {
    AppendArgument(node, 0, out);
    // Limiting the size before the cast keeps it from wrapping: 70000 is written as 65535, where
    // the cast alone would give 4464.
    const auto size = static_cast<std::uint16_t>(
        std::clamp<std::int32_t>(node->DataSize(), 0, std::numeric_limits<std::uint16_t>::max()));
    out.append(1, ',').append(GetSQLTypeName(node->DataType, node->SubType, size, node->Scale));
  } else if (op >= opExtractYear && op <= opExtractMSecond) {
    // The index relies on the extract operators being consecutive and in the table's order;
    // opExtractYear + 2, for example, picks WEEK.
    out.append(kExtractParts[op - opExtractYear]).append(1, ',');
    AppendArgument(node, 0, out);
  } else {
    for (std::int32_t i = 0; i < node->ArgumentCount(); ++i) {
      if (i > 0)
        out.append(1, ',');
      AppendArgument(node, i, out);
    }
  }
  out.append(1, ')');
}

void Append(const TExpToken* node, std::string& out) {
  if (!node)
    return;
  switch (node->Kind) {
    case ekUnary:
      if (node->Operator == opNot) {
        out.append(node->Text).append(1, ' ');
        Append(node->Left, out);
      } else {
        out.append(node->Text);  // the sign already followed by the operand as written
      }
      break;
    case ekBinary:
    case ekCompare:
      Append(node->Left, out);
      out.append(1, ' ').append(node->Text).append(1, ' ');
      Append(node->Right, out);
      break;
    case ekExtended:
      AppendExtended(node, out);
      break;
    case ekFunction:
      AppendFunction(node, out);
      break;
    default:
      out.append(node->Text);
      break;
  }
}

}  // namespace

void ExpressionToText(const TExpToken* node, std::string& text) {
  // Append only adds, so without this the old content would stay in front, and a null tree would
  // not give an empty text.
  text.clear();
  Append(node, text);
}

std::string ExpressionToText(const TExpToken* node) {
  std::string text;
  Append(node, text);
  return text;
}

}  // namespace kestro
