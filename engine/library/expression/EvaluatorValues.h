// Internal to the evaluator (ExpressionEvaluator.cpp, EvaluatorFunctions.cpp):
// reading and writing the values held in node buffers, the comparison rules
// shared by operators, predicates and NULLIF, and the raising of the
// evaluator's own errors. Every read checks the buffer's capacity, so a node
// whose buffer was freed reads as zero instead of faulting.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionCallbacks.h"
#include "engine/library/system/ByteCoding.h"
#include "engine/library/text/DataTypes.h"

namespace kestro::evaldetail {

// What one evaluation passes down the tree.
struct TEvalScope {
  const void* Record;
  void* Context;
  TColumnCallback Callback;
  std::uint32_t Locale;
};

// Computes Node and its subtree (ExpressionEvaluator.cpp).
void EvaluateNode(TExpToken& node, const TEvalScope& scope);
// Computes a function node from its arguments (EvaluatorFunctions.cpp).
void EvaluateFunction(TExpToken& node, const TEvalScope& scope);

// Grows the buffer to at least Size bytes; never shrinks it (SetBufferSize
// would shrink a grown buffer back to 1024 for any small size).
inline void EnsureCapacity(TExpToken& node, std::int64_t size) {
  if (node.Capacity() < size)
    node.SetBufferSize(static_cast<std::int32_t>(size));
}

// Raises DataSize to Size when it is smaller. String results only ever grow
// their size, so a value that alternates between short and long texts does not
// reallocate the buffer on every record.
inline void GrowDataSize(TExpToken& node, std::int64_t size) {
  if (node.DataSize() < size)
    node.SetDataSize(static_cast<std::int32_t>(size));
}

// Zeroes the value over DataSize (as far as the buffer reaches).
inline void ZeroFill(TExpToken& node) noexcept {
  const std::int32_t size = node.DataSize() < node.Capacity() ? node.DataSize() : node.Capacity();
  if (size > 0)
    std::memset(node.Value(), 0, static_cast<std::size_t>(size));
}

// NULL with a zero-filled value.
inline void SetNullResult(TExpToken& node) noexcept {
  node.IsNull = true;
  ZeroFill(node);
}

// The node's value as a T (zero when the buffer is too small for one).
template <typename T>
T Load(const TExpToken& node) noexcept {
  return node.Capacity() >= static_cast<std::int32_t>(sizeof(T)) ? LoadLE<T>(node.Value()) : T{};
}

// Stores Value as the node's value, growing the buffer to hold it.
template <typename T>
void Store(TExpToken& node, T value) {
  EnsureCapacity(node, sizeof(T));
  StoreLE<T>(node.Value(), value);
}

inline std::uint16_t LoadWord(const TExpToken& node) noexcept { return Load<std::uint16_t>(node); }
inline void StoreBoolean(TExpToken& node, bool value) { Store<std::uint16_t>(node, value ? 1 : 0); }

// The whole value of an integral type (Boolean as stored), 0 for other types.
std::int64_t LoadIntegral(const TExpToken& node) noexcept;

// The node's text, made zero-terminated in its buffer (the zero goes right
// after the text, which DataSize or the first zero byte ends).
const char* TerminatedText(TExpToken& node);

// Stores Text with its zero byte as the node's value, growing DataSize to fit.
void StoreText(TExpToken& node, std::string_view text);

// A text result: Text, or NULL when Text is empty (the "empty gives NULL"
// string functions).
void StoreTextOrNull(TExpToken& node, std::string_view text);

// Whether a condition holds, judged by its whole value for its type (a NULL
// value never holds).
bool TruthValue(const TExpToken& node) noexcept;

enum class TCompareOutcome : std::uint8_t { False, True, NotComputed };

// A comparison operator (3 to 8) applied to two computed values with the
// dialect's NULL rules; NotComputed for a type pair the operator does not handle.
TCompareOutcome CompareByRules(std::uint8_t op, TExpToken& left, TExpToken& right, std::uint32_t locale);

// Raises the evaluator's arithmetic error (kFloatErrorCode) naming What.
[[noreturn]] void RaiseArithmeticError(std::string_view kind, std::string_view what);

}  // namespace kestro::evaldetail
