// TExpressionVerifier: checks a parsed expression tree and completes it with
// parent links, data types, sub-types, sizes and scales; binds column nodes
// through the user's resolver, converts string constants that meet dates and
// times, and turns a bare boolean or integer condition into a comparison with
// TRUE. Every refusal is an engine error naming what was expected, what was
// found, where, and in which context. One verifier per cursor or statement;
// not thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/library/expression/ExpToken.h"
#include "engine/library/expression/ExpressionServices.h"

namespace kestro {

// A set of data type codes (bit n for code n; codes above 31 are never members).
using TTypeSet = std::uint32_t;
// A set of sub-type codes (bit n of Bits[n / 64]; codes above 127 are never members).
struct TSubTypeSet {
  std::uint64_t Bits[2] = {0, 0};
};
// A set of node kinds (bit n for kind n).
using TKindSet = std::uint16_t;

constexpr TTypeSet TypeBit(std::uint8_t type) { return type < 32 ? TTypeSet{1} << type : 0; }
constexpr bool HasType(TTypeSet set, std::uint8_t type) { return (set & TypeBit(type)) != 0; }
constexpr TSubTypeSet SubTypes(std::initializer_list<std::uint8_t> codes) {
  TSubTypeSet set;
  for (std::uint8_t code : codes)
    if (code < 128)
      set.Bits[code / 64] |= std::uint64_t{1} << (code % 64);
  return set;
}
constexpr bool HasSubType(const TSubTypeSet& set, std::uint8_t code) {
  return code < 128 && (set.Bits[code / 64] >> (code % 64) & 1) != 0;
}
constexpr TKindSet KindBit(std::uint8_t kind) { return kind < 16 ? static_cast<TKindSet>(1u << kind) : 0; }

// Binds a column node: finds the column for Data, sets the node's Source,
// FieldNumber, DataType, SubType, size (SetDataSize) and Scale, and answers
// false when there is no such column. May raise; the error passes on.
using TColumnResolver = bool (*)(void* data, TExpToken& column);

// The largest size the verifier declares for a computed string (+, CONCAT,
// REPEAT with a constant count); the evaluator sizes longer results itself.
inline constexpr std::int64_t kMaxDeclaredStringSize = std::int64_t{1} << 20;

class TExpressionVerifier {
public:
  // The longest text a length argument may give: strings, bytes and, counted
  // twice, wide strings.
  static constexpr std::int64_t kMaxLengthArgument = 512;
  // The deepest node a verified tree may hold (the root is at depth 0). The
  // parser builds chains such as a OR b OR c ... of any length, and the tree
  // routines recurse, so a longer chain is refused here, before and after
  // verification, rather than exhausting the stack later. Equal to the wire
  // reader's limit, so every verified tree can travel to a server and back.
  static constexpr int kMaxTreeDepth = 1024;

  // A verifier for Owner (not owned; may be null) with every other field empty.
  explicit TExpressionVerifier(TSafeObject* owner) : Owner(owner) {}
  virtual ~TExpressionVerifier() = default;
  TExpressionVerifier(const TExpressionVerifier&) = delete;
  TExpressionVerifier& operator=(const TExpressionVerifier&) = delete;

  // Set by the user before each verification.
  TSafeObject* Owner;
  std::uint16_t ErrorCode = 0;  // 10051 (KESTRO_INVALIDFILTER) for filters, 11949 (KESTRO_SQLPARSE) for SQL
  std::string DatabaseName;     // passed with every error
  std::string TableName;        // passed with every error
  std::string Context;          // ends every message: "filter expression", "SELECT SQL statement"
  void* ResolverData = nullptr;
  TColumnResolver ColumnResolver = nullptr;
  // Services used by this verifier; null means the process-wide ones.
  TExpressionServices* Services = nullptr;

  void SetColumnResolver(void* data, TColumnResolver resolver) {
    ResolverData = data;
    ColumnResolver = resolver;
  }

  // Verifies the tree from Root (whose Parent becomes null). Nodes may be
  // rewritten in place (comparisons with TRUE, converted constants, the
  // comparison slot of NULLIF), never replaced, so Root stays the root. On an
  // error the tree stays partly typed and remains the caller's to free. A
  // tree deeper than kMaxTreeDepth raises "Invalid expression <text> found "
  // at its first node too deep.
  void Verify(TExpToken* root, bool makeComparisons, bool allowNull);
  // Verifies one node and its subtree below Parent (no depth check).
  void VerifyNode(TExpToken* node, TExpToken* parent, bool makeComparisons, bool allowNull);

  // The checks; each raises RaiseExpectedType (or RaiseExpectedKind) at the
  // failing node. With AllowNull a node without a data type passes.
  void CheckType(TExpToken* node, TTypeSet types, const TSubTypeSet& subTypes, bool allowNull);
  void CheckUnaryOperand(std::uint8_t op, TExpToken* operand, bool allowNull);
  void CheckBinaryOperands(std::uint8_t op, TExpToken* left, TExpToken* right, bool allowNull);
  void CheckCompatibleTypes(TExpToken* first, TExpToken* second, bool allowNull);
  void CheckStringOrMemo(TExpToken* node, bool allowNull);
  void CheckBlob(TExpToken* node, bool allowNull);
  void CheckComparable(TExpToken* node, bool allowNull);
  void CheckBooleanOrInteger(TExpToken* node, bool allowNull);
  void CheckNumeric(TExpToken* node, bool allowNull);
  void CheckNumericOrDateTime(TExpToken* node, bool allowNull);
  void CheckInteger(TExpToken* node, bool allowNull);
  void CheckDateTime(TExpToken* node, bool allowNull);
  void CheckCastTypes(TExpToken* value, TExpToken* target, bool allowNull);

  // Sets the size (for BCD also the scale) of a node that stands for a data
  // type, a CAST target or an SQL column definition, from its length (argument
  // 1) or precision and scale (arguments 1 and 2). Raises the length and scale
  // errors.
  void VerifyTypeSize(TExpToken* node);
  // When A is a Date, Time or Timestamp and B a String constant: converts B's
  // text in place to A's type and gives B A's type, size and scale (its
  // sub-type stays). A NULL string constant takes the type without a text.
  // Raises the Date, Time, Timestamp error at B when the text is no such value.
  void ConvertDateTimeConstant(TExpToken* a, TExpToken* b);
  // Checks and types a function whose arguments from First on are
  // alternative values (IF, COALESCE, IFNULL, NULLIF, CASE results).
  void VerifyValueList(std::string_view name, std::int32_t first, TExpToken* node, bool makeComparisons);
  // With MakeComparisons, rewrites a Boolean or integral node that is the root
  // or an operand of NOT, AND or OR into "node = TRUE": the node becomes the
  // comparison and a copy of it its Left.
  void MakeTrueComparison(TExpToken* node, bool makeComparisons);

  static std::uint8_t UnaryResultType(std::uint8_t op, std::uint8_t operandType) noexcept;
  static std::uint8_t UnaryResultSubtype(std::uint8_t op, std::uint8_t operandSubType) noexcept;
  // 0 when the pair has no result.
  static std::uint8_t BinaryResultType(std::uint8_t op, std::uint8_t leftType, std::uint8_t rightType) noexcept;
  static std::uint8_t BinaryResultSubtype(std::uint8_t op, std::uint8_t leftType, std::uint8_t leftSubType,
                                          std::uint8_t rightType, std::uint8_t rightSubType) noexcept;

  // "NULL, Date, Time, or Timestamp expression" and the like.
  static std::string DescribeTypes(TTypeSet types, const TSubTypeSet& subTypes);
  // "column name, or constant value" and the like.
  static std::string DescribeKinds(TKindSet kinds);

  // The errors; none returns. Messages end with " in " Context and are cut to
  // 255 characters; node errors are raised at the node's line and column.
  [[noreturn]] void RaiseExpected(const TExpToken* node, std::string_view text);
  [[noreturn]] void RaiseExpectedType(const TExpToken* node, TTypeSet types, const TSubTypeSet& subTypes);
  [[noreturn]] void RaiseExpectedKind(const TExpToken* node, TKindSet kinds);
  [[noreturn]] void RaiseErrorAt(std::int32_t line, std::int32_t column, std::string_view message);
  // At the node that stands last in the text below Node.
  [[noreturn]] void RaiseError(TExpToken* node, std::string_view message);

  void RequireColumn(const TExpToken* node);
  void RequireConstant(const TExpToken* node);
  void RequireColumnOrConstant(const TExpToken* node);

private:
  TExpressionServices& UseServices() const noexcept { return Services ? *Services : ExpressionServices(); }
  void CheckDepth(TExpToken* root);
  void VerifyChild(TExpToken* child, TExpToken* parent, bool makeComparisons, bool allowNull);
  void VerifyExtended(TExpToken* node, bool makeComparisons, bool allowNull);
  void VerifyFunction(TExpToken* node, bool makeComparisons, bool allowNull);
  // Argument Index, raising the missing-expression error when it is absent.
  TExpToken* Required(TExpToken* node, std::int32_t index);
  std::int64_t LengthArgument(TExpToken* argument);
};

// True for a function node UPPER or LOWER.
bool IsUpperLowerCall(const TExpToken* node) noexcept;
// True for UPPER or LOWER with exactly one argument, a column node.
bool IsUpperLowerOfColumn(const TExpToken* node) noexcept;
// True for a function node TEXTSEARCH.
bool IsTextSearchCall(const TExpToken* node) noexcept;

}  // namespace kestro
