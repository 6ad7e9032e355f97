// The text form of an expression tree, as query plans show it: operators
// between their operands with single blanks, functions with their arguments
// in parentheses, nodes as written in the source where they carry their text.
#pragma once

#include <string>

#include "engine/library/expression/ExpToken.h"

namespace kestro {

// Writes the text of the tree at Node to Text (replacing what it held); an
// empty text for null. Empty argument entries give empty texts.
void ExpressionToText(const TExpToken* node, std::string& text);
// The same as a return value.
std::string ExpressionToText(const TExpToken* node);

}  // namespace kestro
