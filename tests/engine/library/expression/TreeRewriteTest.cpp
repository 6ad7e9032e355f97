// Tree preparation and the optimisers' rewrites: string compares with '*',
// LIKE prefixes (checked against the LIKE matcher itself), constants folded
// into the compared column's type without ever changing what a comparison
// means, CASE lists kept whole, and the small rewrites.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/library/expression/ExpressionText.h"
#include "engine/library/expression/NumericConversion.h"
#include "engine/library/expression/TreeRewrite.h"
#include "engine/library/text/Strings.h"
#include "tests/engine/library/expression/VerifiedTrees.h"

namespace kestro {
namespace {

using test::DumpTyped;

// Holds the tree before and after preparation together, so a test can compare the two and keep raw
// node pointers into either while the object lives.
struct TPrepared {
  TExpTreePtr Verified;
  TExpTreePtr Tree;
};

// Parses and verifies the text, prepares it with an evaluator for constants, and checks the parent
// links of the result, so each test that calls it also covers those links.
TPrepared Prepare(std::string_view text, bool caseInsensitive = false, bool noPartialCompare = false) {
  TPrepared result;
  result.Verified = test::ParseAndVerify(text);
  TFoldContext fold;
  // Constant sub-expressions such as UPPER('sm') are computed through this callback. Without it,
  // preparing one throws, as FoldingFailuresLeaveNothingBehind shows.
  fold.Evaluate = test::EvaluateConstants;
  // Preparation returns a raw pointer which the caller owns; reset takes it over at once.
  result.Tree.reset(PrepareExpressionTree(result.Verified.get(), fold, caseInsensitive, noPartialCompare));
  EXPECT_TRUE(test::ParentsLinked(result.Tree.get())) << text;
  if (result.Tree) {
    // The prepared root must stand alone, not hang under a node of the verified tree.
    EXPECT_EQ(result.Tree->Parent, nullptr);
  }
  return result;
}

std::string PreparedDump(std::string_view text, bool caseInsensitive = false, bool noPartialCompare = false) {
  // The temporary trees live until the end of this statement, and the dump is a string of its own,
  // so the result does not point into freed nodes.
  return DumpTyped(Prepare(text, caseInsensitive, noPartialCompare).Tree.get());
}

TEST(TreeRewriteTest, StringComparesWithTrailingAsterisks) {
  struct TCase {
    const char* Text;
    bool CaseInsensitive, NoPartialCompare;
    const char* Tree;
  };
  // A run of asterisks is cut only at the end and only for = and <>: 'Sm***' becomes the prefix
  // 'Sm' of length 2, while 'a*b', '*b*' and a > compare keep their text. When nothing is left
  // before the asterisks, the compare is decided and no longer mentions the column. UPPER around
  // both sides turns into a compare that ignores case.
  const TCase cases[] = {
      {"Name = 'Sm*'", false, false, "(=#2 [Name] 'Sm')"},
      {"Name = 'Sm***'", false, false, "(=#2 [Name] 'Sm')"},
      {"Name <> 'Sm*'", false, false, "(<>#2 [Name] 'Sm')"},
      {"Name = 'Sm*'", false, true, "(=#0 [Name] 'Sm*')"},  // an ordinary asterisk
      {"Name = '*'", false, false, "(= TRUE TRUE)"},
      {"Name <> '**'", false, false, "(<> TRUE TRUE)"},
      {"Name = 'abc'", true, false, "(=#0i [Name] 'abc')"},
      {"Name = 'Sm*'", true, false, "(=#2i [Name] 'Sm')"},
      {"Name = 'a*b'", false, false, "(= [Name] 'a*b')"},
      {"Name = '*b*'", false, false, "(= [Name] '*b*')"},
      {"Name > 'Sm*'", false, false, "(> [Name] 'Sm*')"},
      {"Name = 'abc'", false, false, "(= [Name] 'abc')"},
      {"UPPER(Name) = UPPER('sm')", false, false, "(=i UPPER([Name]) 'SM')"},
      {"Name = ''", true, false, "(=#0i [Name] NULL:1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TPrepared prepared = Prepare(c.Text, c.CaseInsensitive, c.NoPartialCompare);
    EXPECT_EQ(DumpTyped(prepared.Tree.get()), c.Tree);
    const TExpToken* right = prepared.Tree->Right;
    if (prepared.Tree->Kind == ekCompare && prepared.Tree->PrefixLength > 0) {
      // The constant must have been shortened together with the compare: its size is the prefix
      // plus one byte, so 3 for 'Sm'.
      EXPECT_EQ(right->DataSize(), prepared.Tree->PrefixLength + 1);
    }
  }
}

TEST(TreeRewriteTest, LikePrefixesMatchExactlyWhatLikeMatches) {
  struct TCase {
    const char* Text;
    const char* Tree;
  };
  // A LIKE becomes a prefix compare only if its sole wildcards are the unescaped '%' at the end.
  // In 'A!%%' the first '%' is escaped and belongs to the prefix, giving 'A%'; in 'A!!%' the
  // escape covers the second '!', so the '%' is still a wildcard and the prefix is 'A!'. With a
  // '_' or an inner '%' the LIKE stays.
  const TCase cases[] = {
      {"Name LIKE 'Sm%'", "(=#2 [Name] 'Sm')"},
      {"Name LIKE 'Sm%%'", "(=#2 [Name] 'Sm')"},
      {"Name NOT LIKE 'Sm%'", "(<>#2 [Name] 'Sm')"},
      {"Name LIKE 'S_m%'", "(LIKE [Name] 'S_m%')"},
      {"Name LIKE 'S%m'", "(LIKE [Name] 'S%m')"},
      {"Name LIKE 'Sm'", "(LIKE [Name] 'Sm')"},
      // Only '%': every row matches, NULL included; NOT LIKE none.
      {"Name LIKE '%'", "(= TRUE TRUE)"},
      {"Name NOT LIKE '%%'", "(<> TRUE TRUE)"},
      // Escapes: resolved in the prefix; an escaped final '%' is a literal.
      {"Code LIKE 'A!%%' ESCAPE '!'", "(=#2 [Code] 'A%')"},
      {"Code LIKE '!%' ESCAPE '!'", "(LIKE [Code] '!%' '!')"},
      {"Code LIKE 'A!!%' ESCAPE '!'", "(=#2 [Code] 'A!')"},
      {"Code LIKE 'A!B%' ESCAPE '!'", "(=#2 [Code] 'AB')"},
      {"Code LIKE 'A!_%' ESCAPE '!'", "(=#2 [Code] 'A_')"},
      {"Code LIKE 'A%!%' ESCAPE '!'", "(LIKE [Code] 'A%!%' '!')"},
      {"Code LIKE 'A!' ESCAPE '!'", "(LIKE [Code] 'A!' '!')"},
      {"Code LIKE 'A%' ESCAPE '%'", "(LIKE [Code] 'A%' '%')"},
      {"Code LIKE 'AB%' ESCAPE UPPER('!')", "(=#2 [Code] 'AB')"},
      {"Code LIKE 'AB%' ESCAPE Name", "(LIKE [Code] 'AB%' [Name])"},  // an escape known only per record
      {"UPPER(Name) LIKE UPPER('sm%')", "(=#2i UPPER([Name]) 'SM')"},
  };
  // Chosen around the prefixes above: the bare prefix, the prefix with one more character, texts
  // too short for it, another letter case, and the empty text.
  const char* const samples[] = {"",   "A",     "A%", "A%x", "A!", "A!x", "AB", "ABx", "A_",  "A_x", "Ax",
                                 "Sm", "Smith", "S",  "sm",  "%",  "!",   "!%", "_",   "AB%", "SxM"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TPrepared prepared = Prepare(c.Text);
    EXPECT_EQ(DumpTyped(prepared.Tree.get()), c.Tree);
    // The verified tree still has the original LIKE, which supplies the pattern and escape for the
    // cross-check.
    const TExpToken* like = prepared.Verified.get();
    if (like->Kind != ekExtended || prepared.Tree->Kind != ekCompare)
      continue;
    // The prefix compare answers exactly as the LIKE matcher on the pattern.
    const std::string pattern(like->Arguments[1]->StringValue());
    const TExpToken* escape = like->GetArgument(2);
    // Zero means no escape. ESCAPE UPPER('!') is not yet a constant in the verified tree, so it
    // also ends up as zero; this makes no difference because its pattern 'AB%' holds no '!'.
    const char escapeChar = escape && escape->Kind == ekConstant ? escape->StringValue()[0] : 0;
    const std::string prefix(prepared.Tree->Right->StringValue());
    for (const char* sample : samples) {
      // The check below compares bytes exactly, so it cannot judge a compare that ignores case.
      if (prepared.Tree->IgnoreCase)
        continue;
      const bool matches = MatchLike(0, sample, pattern.c_str(), escapeChar);
      // substr stops at the end of a short sample, so 'S' is compared as it is with 'Sm' and
      // counts as no match.
      const bool starts = std::string_view(sample).substr(0, prefix.size()) == prefix;
      // Each side is negated by its own operator: NOT LIKE on the left, <> on the right. A rewrite
      // that lost the negation would therefore fail here.
      EXPECT_EQ(like->Operator == opLike ? matches : !matches, prepared.Tree->Operator == opEqual ? starts : !starts)
          << "sample '" << sample << "'";
    }
  }
}

TEST(TreeRewriteTest, FoldedConstantsTakeTheColumnTypeOnlyWhenExact) {
  struct TCase {
    const char* Text;
    const char* Tree;
  };
  // A constant the column type cannot hold moves to the nearest value that can, and the operator
  // takes that value in: Num < 3.5 becomes Num <= 3, and Num > 3.5 becomes Num >= 4. Equality with
  // such a constant is decided instead. Qty < 70000 keeps a compare with 32767, as a constant TRUE
  // would also let NULL through. Lists drop members that cannot match, and ranges shrink inwards:
  // 1.5 to 3.5 becomes 2 to 3.
  const TCase cases[] = {
      {"Amount > 10", "(> [Amount] 10f)"},
      {"Num = 3.0", "(= [Num] 3i)"},
      {"Num < 3.5", "(<= [Num] 3i)"},
      {"Num <= 3.5", "(<= [Num] 3i)"},
      {"Num > 3.5", "(>= [Num] 4i)"},
      {"Num >= -3.5", "(>= [Num] -3i)"},
      {"Num < -3.5", "(<= [Num] -4i)"},
      {"Num = 3.9", "(<> TRUE TRUE)"},  // never equal
      {"Num <> 3.9", "(= TRUE TRUE)"},  // always different, NULL included
      {"Qty = 7", "(= [Qty] 7s)"},
      {"Qty = 70000", "(<> TRUE TRUE)"},
      {"Qty < 70000", "(<= [Qty] 32767s)"},  // every value, but not NULL
      {"Qty > 70000", "(<> TRUE TRUE)"},
      {"Qty >= -70000", "(>= [Qty] -32768s)"},
      {"W >= -1", "(>= [W] 0w)"},
      {"W = -1", "(<> TRUE TRUE)"},
      {"Big < 1e19", "(<= [Big] 9223372036854775807L)"},
      {"Big > 1e19", "(<> TRUE TRUE)"},
      {"Amount < 9007199254740993", "(<= [Amount] 9007199254740992f)"},
      {"Amount = 9007199254740993", "(<> TRUE TRUE)"},
      {"Dec > 1.005", "(>= [Dec] bcd:10100/2)"},
      {"Dec = 1.5", "(= [Dec] bcd:15000/2)"},
      {"Dec = 1.005", "(<> TRUE TRUE)"},
      {"OrderDate < CURRENT_TIMESTAMP", "(<= [OrderDate] d:739000)"},
      {"OrderDate >= CURRENT_TIMESTAMP", "(>= [OrderDate] d:739001)"},
      {"OrderDate = CURRENT_TIMESTAMP", "(<> TRUE TRUE)"},
      {"Active = 5", "(= [Active] TRUE)"},
      {"Num = NULL", "(= [Num] NULL:6)"},
      {"Num IN (1, 2.5, 3)", "(IN [Num] 1i 3i)"},
      {"Num IN (2.5)", "(<> TRUE TRUE)"},
      {"Num NOT IN (2.5, 3.5)", "(= TRUE TRUE)"},
      {"Num BETWEEN 1.5 AND 3.5", "(BETWEEN [Num] 2i 3i)"},
      {"Qty BETWEEN -1 AND 40000", "(BETWEEN [Qty] -1s 32767s)"},
      {"Qty BETWEEN 40000 AND 50000", "(<> TRUE TRUE)"},
      {"Qty NOT BETWEEN 40000 AND 50000", "(= TRUE TRUE)"},
      {"Amount + 1 > 2", "(> (+ [Amount] 1i) 2f)"},
      {"NOT FALSE", "TRUE"},
      {"Active AND (1 = 1)", "(AND (= [Active] TRUE) TRUE)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    TPrepared prepared = Prepare(c.Text);
    EXPECT_EQ(DumpTyped(prepared.Tree.get()), c.Tree);
  }
  // The plan text shows the moved bound.
  EXPECT_EQ(ExpressionToText(Prepare("Num < 3.5").Tree.get()), "Num <= 3");
}

// Whatever the constant, the prepared comparison answers as the exact
// mathematical one for every value the column can hold.
TEST(TreeRewriteTest, PreparedComparisonsKeepTheirMeaning) {
  const char* const operators[] = {"=", "<>", "<", "<=", ">", ">="};
  // Covers fractions, whole numbers written as decimals, and values just past the 16-bit limits,
  // such as 32767.5. 4294967296 is 2^32, whose low 32 bits are zero: if it were cut to 32 bits, it
  // would wrongly equal the column value 0.
  const char* const constants[] = {"3.5",      "-3.5", "3.0", "70000", "-70000",     "32767.5",
                                   "-32768.5", "1e19", "0.5", "32767", "4294967296", "-0.5"};
  // All fit in 16 bits, so the same list serves both columns. They include the limits and the
  // neighbours of 3.5, -3.5 and zero, where a bound moved by one would show.
  const std::int64_t values[] = {-32768, -32767, -4, -3, -1, 0, 3, 4, 32766, 32767};
  for (const char* column : {"Qty", "Num"}) {
    for (const char* op : operators) {
      for (const char* constant : constants) {
        const std::string text = std::string(column) + " " + op + " " + constant;
        SCOPED_TRACE(text);
        TPrepared prepared = Prepare(text);
        const TExpToken& root = *prepared.Tree;
        // The expected answer comes from the text itself and not from the parsed constant, so it
        // does not depend on the code under test. These constants and the integers compared with
        // them are represented exactly.
        const long double c = std::stold(constant);
        for (std::int64_t v : values) {
          bool expected;
          const std::string_view o(op);
          if (o == "=")
            expected = v == c;
          else if (o == "<>")
            expected = v != c;
          else if (o == "<")
            expected = v < c;
          else if (o == "<=")
            expected = v <= c;
          else if (o == ">")
            expected = v > c;
          else
            expected = v >= c;
          bool actual;
          if (root.Left->Kind == ekConstant) {  // decided: TRUE = TRUE or TRUE <> TRUE
            // The answer no longer depends on v, so it has to be right for the whole list: Qty =
            // 70000 must be false for each value.
            actual = root.Operator == opEqual;
          } else {
            // Both sides must have the same type before the constant is read as an integer;
            // otherwise the plain integer compares below would not stand for what the prepared
            // tree does.
            ASSERT_EQ(root.Right->DataType, root.Left->DataType);
            std::int64_t bound = 0;
            ASSERT_TRUE(NumericValueAsLargeInt(root.Right->DataType, root.Right->Value(), bound));
            switch (root.Operator) {
              case opEqual:
                actual = v == bound;
                break;
              case opNotEqual:
                actual = v != bound;
                break;
              case opLess:
                actual = v < bound;
                break;
              case opLessEqual:
                actual = v <= bound;
                break;
              case opGreater:
                actual = v > bound;
                break;
              default:
                actual = v >= bound;
                break;
            }
          }
          // Not fatal, so one wrong bound lists each column value it affects.
          EXPECT_EQ(actual, expected) << "value " << v;
        }
      }
    }
  }
}

TEST(TreeRewriteTest, PreparationCopiesAndKeepsCaseListsWhole) {
  TPrepared prepared = Prepare("CASE WHEN Num = 1 THEN 'a' ELSE 'b' END = 'a' AND Name = 'x'");
  // The root is the AND, its left side the = compare, and that one's left side the CASE.
  const TExpToken* caseNode = prepared.Tree->Left->Left;
  ASSERT_EQ(caseNode->Operator, opCase);
  // Argument 0 lists the conditions and argument 1 the results. The ELSE value comes last among
  // the results, so one condition goes with two results, 'a' and 'b'.
  const TExpToken* results = caseNode->Arguments[1];
  // This list holds nothing but constants, so it looks like something to fold. It must stay a
  // list, since the CASE picks its result from it.
  EXPECT_EQ(results->Kind, ekFunction);
  EXPECT_EQ(results->Operator, opCaseResults);
  EXPECT_EQ(DumpTyped(results), "THEN('a' 'b')");
  EXPECT_EQ(DumpTyped(caseNode->Arguments[0]), "WHEN((= [Num] 1i))");
  // The verified tree is left as it was and owns none of the new nodes.
  EXPECT_EQ(test::Dump(prepared.Verified.get()), "(AND (= CASE(WHEN((= [Num] 1i)),THEN('a','b')) 'a') (= [Name] 'x'))");
  // Different addresses show that preparation made new nodes instead of sharing those of the
  // verified tree.
  EXPECT_NE(prepared.Tree->Left->Left, prepared.Verified->Left->Left);

  // IN with UPPER on both sides compares ignoring case; a sub-select keeps both sides.
  EXPECT_EQ(PreparedDump("UPPER(Name) IN (UPPER('a'), UPPER('b'))"), "(INi UPPER([Name]) 'A' 'B')");
  // Code has no UPPER around it, so ignoring case would change the answer: a Code of 'a' would
  // match the name 'A', which the original compare rejects. UPPER therefore stays and the compare
  // remains exact.
  EXPECT_EQ(PreparedDump("UPPER(Name) IN (UPPER('a'), Code)"), "(IN UPPER([Name]) 'A' [Code])");
  EXPECT_EQ(PrepareExpressionTree(nullptr, TFoldContext{}, false, false), nullptr);
}

// Has the signature TFoldContext expects but fails on the first node it is given, so an error
// raised in the middle of preparation can be tested.
void ThrowingEvaluator(TExpToken& node, const void*, void*, TColumnCallback, std::uint32_t) {
  TEngineErrorInfo info;
  info.Code = 11949;
  info.Message = "evaluation failed at " + node.Text;
  throw ELibraryEngineError(info);
}

TEST(TreeRewriteTest, FoldingFailuresLeaveNothingBehind) {
  // 1 + 2 is the part that needs evaluating; the other constants stand alone. The verified tree
  // stays with its owner, so the same one is used for both failing calls.
  TExpTreePtr verified = test::ParseAndVerify("Name = 'x' AND Num > 1 + 2");
  TFoldContext constantsOnly;
  // With no evaluator set, a constant that has to be computed is reported as
  // std::invalid_argument. An exception thrown by the evaluator itself comes through unchanged, as
  // the next call checks.
  EXPECT_THROW(PrepareExpressionTree(verified.get(), constantsOnly, false, false), std::invalid_argument);
  TFoldContext throwing;
  throwing.Evaluate = ThrowingEvaluator;
  EXPECT_THROW(PrepareExpressionTree(verified.get(), throwing, false, false), ELibraryEngineError);
  // Constants need no evaluator.
  TExpTreePtr plain = test::ParseAndVerify("Num > 3");
  TExpTreePtr prepared(PrepareExpressionTree(plain.get(), constantsOnly, false, false));
  EXPECT_EQ(DumpTyped(prepared.get()), "(> [Num] 3i)");

  // FoldConstantOperand on its own: exact conversions only, Clamped never set.
  TExpTreePtr qty = test::ParseAndVerify("Qty = 70000");
  // Returns a new node for the caller to own. 70000 does not fit the column's 16 bits, so the
  // constant keeps its integer type and value rather than becoming 32767. Deciding the compare is
  // left to the full preparation, which turns Qty = 70000 into a constant result.
  TExpTreePtr kept(FoldConstantOperand(qty->Left, qty->Right, constantsOnly));
  EXPECT_EQ(DumpTyped(kept.get()), "70000i");
  EXPECT_FALSE(kept->Clamped);
  EXPECT_EQ(kept->Text, "70000");
  TExpTreePtr amount = test::ParseAndVerify("Amount > 10");
  TExpTreePtr converted(FoldConstantOperand(amount->Left, amount->Right, constantsOnly));
  EXPECT_EQ(DumpTyped(converted.get()), "10f");
  // The eight bytes of a double: size, type and value all changed along with the conversion.
  EXPECT_EQ(converted->DataSize(), 8);
}

TEST(TreeRewriteTest, HasTrailingWildcardHonoursEscapes) {
  struct TCase {
    const char* Text;
    char Wildcard, Escape;
    bool Result;
  };
  // The text must end in unescaped wildcards and have none before them, so '***' passes, while
  // '*abc*' and the empty text do not. Escapes are paired from the left: 'A!!%' is an escaped '!'
  // followed by a wildcard, but in '!%' the only '%' is escaped.
  const TCase cases[] = {
      {"abc*", '*', 0, true},   {"ab*c", '*', 0, false},  {"***", '*', 0, true},      {"", '*', 0, false},
      {"*abc*", '*', 0, false}, {"a%%", '%', 0, true},    {"a\\%", '%', '\\', false}, {"!%", '%', '!', false},
      {"A!!%", '%', '!', true}, {"A!%%", '%', '!', true}, {"A%!%", '%', '!', false},  {"A!", '%', '!', false},
      {"abc", '%', 0, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(HasTrailingWildcard(c.Text, c.Wildcard, c.Escape), c.Result) << c.Text;
}

TEST(TreeRewriteTest, MirrorSwapAndJoin) {
  struct TCase {
    const char* Text;
    const char* Reversed;
  };
  const TCase cases[] = {
      {"5 < Num", "Num > 5"},   {"5 >= Num", "Num <= 5"}, {"5 = Num", "Num = 5"},
      {"5 <> Num", "Num <> 5"}, {"5 > Num", "Num < 5"},   {"5 <= Num", "Num >= 5"},
  };
  for (const TCase& c : cases) {
    TExpTreePtr tree = test::ParseAndVerify(c.Text);
    // The node is changed in place and returned as the same pointer, so ownership stays with tree.
    // Swapping the sides also mirrors the operator: 5 >= Num turns into Num <= 5, while = and <>
    // stay as they are.
    EXPECT_EQ(ReverseComparison(tree.get()), tree.get());
    EXPECT_EQ(ExpressionToText(tree.get()), c.Reversed) << c.Text;
  }

  // Nodes under different parents trade places; operands of one parent swap.
  TExpTreePtr tree = test::ParseAndVerify("(Num > 1) AND (Qty < 2)");
  // one is the constant 1 and qty the column Qty. Both pointers stay valid over the swap, because
  // nodes are relinked and not copied.
  TExpToken* one = tree->Left->Right;
  TExpToken* qty = tree->Right->Left;
  SwapTreeNodes(one, qty);
  EXPECT_EQ(ExpressionToText(tree.get()), "Num > Qty AND 1 < 2");
  // The parent links must follow the nodes. With the child pointers alone exchanged, the text
  // above would already be right but later walks upwards would reach the wrong compare.
  EXPECT_EQ(qty->Parent, tree->Left);
  EXPECT_EQ(one->Parent, tree->Right);
  // Both nodes now hang under the same parent, a case of its own: Num > Qty turns into Qty > Num,
  // with the operator not mirrored, unlike ReverseComparison.
  SwapTreeNodes(tree->Left->Left, tree->Left->Right);
  EXPECT_EQ(ExpressionToText(tree->Left), "Qty > Num");
  EXPECT_TRUE(test::ParentsLinked(tree.get()));

  TExpToken* joined = nullptr;
  TExpTreePtr first = test::ParseAndVerify("Num > 1");
  TExpToken* firstNode = first.get();
  // release hands the node over, so that first does not delete it as well. As joined is still
  // null, the condition itself becomes the result and no AND is made.
  AddAndCondition(joined, first.release());
  EXPECT_EQ(joined, firstNode);
  AddAndCondition(joined, test::ParseAndVerify("Active").release());
  // Until here joined is a raw pointer that owns the whole tree; from now on owner deletes it.
  TExpTreePtr owner(joined);
  // Active alone was already verified into a compare with TRUE, so both sides of the AND are
  // conditions.
  EXPECT_EQ(test::Dump(owner.get()), "(AND (> [Num] 1i) (= [Active] TRUE))");
  // The joining node is created by the call, not by the parser, so its type and text have to be
  // filled in there too.
  EXPECT_EQ(owner->DataType, dtBoolean);
  EXPECT_EQ(owner->Text, "AND");
  EXPECT_TRUE(test::ParentsLinked(owner.get()));
}

}  // namespace
}  // namespace kestro
