// A small filter expression language for datasets that hold their records
// themselves: comparisons (= <> < > <= >=) of field names, [bracketed
// names], 'strings', numbers, true, false and null, combined with and, or,
// not and parentheses, plus "x is [not] null". A string literal ending in
// "*" compares as a prefix unless partial comparison is off. Null compares
// false with anything. Parsed once; evaluated per record; not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataTypes.h"
#include "platform/data/Variant.h"

namespace plat {

class TFilterExpression {
public:
  // Parses text; raises EDatabaseError with the parser's message ("Filter
  // expression incorrectly terminated", "Unterminated string constant",
  // "Invalid filter expression character: '%s'", ...) on a bad expression.
  TFilterExpression(const std::string& text, TFilterOptions options);
  ~TFilterExpression();
  TFilterExpression(const TFilterExpression&) = delete;
  TFilterExpression& operator=(const TFilterExpression&) = delete;

  // The field names the expression reads, as written.
  const std::vector<std::string>& FieldNames() const { return fieldNames_; }
  // Whether the record whose fields getValue reads passes. Exceptions of
  // getValue (an unknown field name) propagate.
  bool Evaluate(const std::function<Variant(const std::string& fieldName)>& getValue) const;

  struct Node;

private:
  std::unique_ptr<Node> root_;
  std::vector<std::string> fieldNames_;
  TFilterOptions options_;
};

}  // namespace plat
