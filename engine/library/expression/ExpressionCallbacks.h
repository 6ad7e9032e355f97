// The two calls through which expression trees reach their data: the column
// callback that fills a column node for one record, and the evaluation of a
// whole subtree. Tree preparation folds constants through the second, so the
// evaluator plugs in here without the tree utilities linking it.
#pragma once

#include <cstdint>

namespace kestro {

class TExpToken;

// Fills Column's value, its DataSize where the size varies, and IsNull from
// Record (opaque; may be null when the caller reads current records itself).
// Context is the object the caller registered with the callback. Errors are
// raised as exceptions and pass on unchanged.
using TColumnCallback = void (*)(void* context, const void* record, TExpToken& column);

// Computes Node and its whole subtree into the nodes (the evaluator's
// EvaluateExpression has exactly this form). Raises what evaluation raises.
using TEvaluateFunction = void (*)(TExpToken& node, const void* record, void* context, TColumnCallback columnCallback,
                                   std::uint32_t localeId);

}  // namespace kestro
