// Whole trees: parsed trees copy deeply and compare equal to their copies,
// differences anywhere are seen, and the look-through tests answer over
// parsed trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/library/expression/ExpressionParser.h"
#include "engine/library/expression/ExpressionTree.h"
#include "tests/engine/library/expression/TreeDump.h"

namespace kestro {
namespace {

using test::Dump;

// The texts below use aggregates, COUNT(*), IN and LIKE, a ? parameter and the qualified T.Name,
// so one option set has to admit all of them.
constexpr TParseOptions kAll = poAggregates | poStar | poPredicates | poParameters | poQualifiedNames;

// Trees here come straight from the parser and are not verified, so column names such as a or x
// need not exist anywhere. The caller owns the returned tree.
TExpTreePtr ParseText(std::string_view text) {
  TExpressionParser parser(nullptr);
  parser.ErrorCode = 11949;
  parser.Context = "SQL statement";
  parser.SetText(text);
  // ParseExpression starts from the current token, so the first one must be read beforehand.
  parser.NextToken();
  TExpTreePtr tree(parser.ParseExpression(kAll));
  // Anything left after the expression would mean that only a part of the text was compared, so
  // the parser must have reached the end.
  EXPECT_EQ(parser.TokenType(), ttEnd) << text;
  return tree;
}

const char* const kTexts[] = {
    "Name = 'O''Brien' AND Qty BETWEEN 1 AND 5",
    "CASE a WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE NULL END",
    "CAST(Amount AS DECIMAL(10, 2)) + -ROUND(x TO 2)",
    "NOT (x IN (1, 2, 3) OR y NOT LIKE 'a%' ESCAPE '!')",
    "SUM(Amount) / COUNT(*) > 1e3 AND T.Name IS NOT NULL",
    "TRIM(LEADING 'x' FROM UPPER(Name)) || EXTRACT(YEAR FROM d)",
    "IF(a > ? THEN TEXTSEARCH('red' IN Notes) ELSE FALSE)",
};

TEST(ExpressionTreeTest, CopiesAreDeepAndEqual) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    TExpTreePtr tree = ParseText(text);
    TExpTreePtr copy(CopyExpressionTree(tree.get()));
    EXPECT_TRUE(ExpressionTreesEqual(tree.get(), copy.get()));
    EXPECT_EQ(Dump(copy.get()), Dump(tree.get()));
    // Equal content is not enough for a deep copy: the root, the left child and the first argument
    // must also be different nodes.
    EXPECT_NE(copy.get(), tree.get());
    if (tree->Left) {
      EXPECT_NE(copy->Left, tree->Left);
    }
    if (!tree->Arguments.empty()) {
      EXPECT_NE(copy->Arguments[0], tree->Arguments[0]);
    }
    // Freeing the copy leaves the original whole.
    copy.reset();
    // A fresh parse serves as the reference. Had the two trees shared a node, freeing the copy
    // would have taken it from the original too.
    EXPECT_EQ(Dump(ParseText(text).get()), Dump(tree.get()));
  }
  EXPECT_EQ(CopyExpressionTree(nullptr), nullptr);
}

TEST(ExpressionTreeTest, EqualityFindsDifferencesAnywhere) {
  EXPECT_TRUE(ExpressionTreesEqual(nullptr, nullptr));
  TExpTreePtr tree = ParseText(kTexts[0]);
  EXPECT_FALSE(ExpressionTreesEqual(tree.get(), nullptr));
  EXPECT_FALSE(ExpressionTreesEqual(nullptr, tree.get()));

  // Both sides of a pair parse, and they differ in one place. 1 and 1.0 count as different because
  // their types differ, although the numbers are equal.
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"a = 1", "a = 2"},                 // constant value
      {"a = 1", "a <> 1"},                // operator
      {"a = 1", "b = 1"},                 // column
      {"a = 1", "a = 1.0"},               // constant type
      {"x IN (1, 2)", "x IN (1, 2, 3)"},  // argument count
      {"CASE WHEN a THEN 1 END", "CASE WHEN a THEN 1 ELSE 2 END"},
      {"T.a = 1", "U.a = 1"},  // table name
      {"-a", "+a"},
  };
  for (const auto& [left, right] : pairs) {
    SCOPED_TRACE(left);
    // The temporary trees live until the end of the full statement, so the raw pointers stay valid
    // during the comparison.
    EXPECT_FALSE(ExpressionTreesEqual(ParseText(left).get(), ParseText(right).get())) << right;
  }
  // Names compare ignoring case; texts and positions are not compared.
  EXPECT_TRUE(ExpressionTreesEqual(ParseText("name = 'x'").get(), ParseText("  NAME='x'").get()));

  // An empty argument entry equals only an empty entry.
  TExpTreePtr a = ParseText("LEFT(x, 1)");
  TExpTreePtr b(CopyExpressionTree(a.get()));
  // The argument is taken out of b before its entry is cleared. From then on b no longer frees it,
  // hence the call to FreeExpressionTree below.
  TExpToken* second = b->Arguments[1];
  b->Arguments[1] = nullptr;
  EXPECT_FALSE(ExpressionTreesEqual(a.get(), b.get()));
  FreeExpressionTree(second);
  TExpTreePtr c(CopyExpressionTree(b.get()));
  // The copy keeps the empty entry in its place, so argument positions do not shift.
  EXPECT_EQ(c->Arguments[1], nullptr);
  EXPECT_TRUE(ExpressionTreesEqual(b.get(), c.get()));
}

TEST(ExpressionTreeTest, LookThroughTestsAnswerOverParsedTrees) {
  // Letter case is ignored but the whole name must match: SUMS is not SUM, and 0 stands for no
  // aggregate.
  EXPECT_EQ(GetAggregateOperator("stddev"), opStdDev);
  EXPECT_EQ(GetAggregateOperator("Count"), opCount);
  EXPECT_EQ(GetAggregateOperator("SUMS"), 0);

  struct TCase {
    const char* Text;
    // OutsideAggregate differs from Column when each column sits inside an aggregate: SUM(a) > 1
    // has a column but none outside, while COUNT(*) + a has one outside.
    bool Not, Column, OutsideAggregate, Constant, TextSearch, Aggregate;
  };
  const TCase cases[] = {
      {"NOT a", true, true, true, false, false, false},
      {"a = 1", false, true, true, true, false, false},
      {"1 + 2", false, false, false, true, false, false},
      {"SUM(a) > 1", false, true, false, true, false, true},
      {"UPPER(SUM(a))", false, true, false, false, false, true},
      {"COALESCE(NOT y, 1)", true, true, true, true, false, false},
      {"TEXTSEARCH('w' IN Notes)", false, true, true, true, true, false},
      {"-(NOT a)", false, true, true, false, false, false},  // a unary node answers for itself
      {"COUNT(*) + a", false, true, true, false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TExpTreePtr tree = ParseText(c.Text);
    EXPECT_EQ(ContainsNotOperator(tree.get()), c.Not);
    EXPECT_EQ(ContainsColumnReference(tree.get()), c.Column);
    EXPECT_EQ(HasColumnOutsideAggregate(tree.get()), c.OutsideAggregate);
    EXPECT_EQ(ContainsConstant(tree.get()), c.Constant);
    EXPECT_EQ(ContainsTextSearch(tree.get()), c.TextSearch);
    EXPECT_EQ(ContainsAggregate(tree.get()), c.Aggregate);
  }
  EXPECT_FALSE(ContainsColumnReference(nullptr));

  // The comparison is the root here, with the sum on its left and the LEFT call on its right.
  TExpTreePtr tree = ParseText("1 + b * c = LEFT(d, 2)");
  // The search goes from left to right, so b is found before c and d.
  EXPECT_EQ(FindColumnReference(tree.get())->ColumnName, "b");
  EXPECT_EQ(FindColumnReference(ParseText("1 = 2").get()), nullptr);
  EXPECT_EQ(FindLastPositionNode(tree.get()), tree->Right);  // the function stands last
  TExpTreePtr lines = ParseText("a\n+ b = c");
  EXPECT_EQ(FindLastPositionNode(lines.get())->ColumnName, "c");
  TExpTreePtr unary = ParseText("-x");
  // The operand follows its sign in the text, so it is the last node and not the root.
  EXPECT_EQ(FindLastPositionNode(unary.get()), unary->Left);
}

}  // namespace
}  // namespace kestro
