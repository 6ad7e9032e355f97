// The text form of expression trees: one rule per kind and operator, and the
// forms that parse back give the same tree again.
#include <gtest/gtest.h>

#include <string>

#include "engine/library/expression/ExpressionText.h"
#include "tests/engine/library/expression/VerifiedTrees.h"

namespace kestro {
namespace {

// A form need not repeat the input's words: FROM and FOR become commas, and LTRIM(Name) gains its
// default LEADING ' '. Spacing is pinned too, so Qty+Num*2 comes out as Qty + Num * 2 whatever
// blanks the input had.
TEST(ExpressionTextTest, EveryKindHasItsForm) {
  struct TCase {
    const char* Text;
    const char* Form;
  };
  const TCase cases[] = {
      {"Name = 'O''Brien'", "Name = 'O''Brien'"},
      {"Qty+Num*2", "Qty + Num * 2"},
      {"NOT Active", "NOT Active"},
      {"-Qty", "-Qty"},
      {"- (Qty + 1)", "-(Qty + 1)"},
      {"Num <> 1 OR Num >= 2", "Num <> 1 OR Num >= 2"},
      {"Num IN (1,2,3)", "Num IN (1 , 2 , 3)"},
      {"Num NOT IN (1)", "Num NOT IN (1)"},
      {"Num BETWEEN 1 AND 5", "Num BETWEEN 1 AND 5"},
      {"Name LIKE 'a%' ESCAPE '!'", "Name LIKE 'a%' '!'"},
      {"Name NOT LIKE 'a%'", "Name NOT LIKE 'a%'"},
      {"Name IS NULL", "Name IS NULL "},
      {"TRIM(TRAILING 'x' FROM Name)", "TRIM(TRAILING 'x',Name)"},
      {"LTRIM(Name)", "LTRIM(LEADING ' ',Name)"},
      {"CAST(Amount AS VARCHAR(20))", "CAST(Amount,VARCHAR(20))"},
      {"CAST(Amount AS MONEY)", "CAST(Amount,MONEY)"},
      {"EXTRACT(YEAR FROM OrderDate)", "EXTRACT(YEAR,OrderDate)"},
      {"EXTRACT(MSECOND FROM At)", "EXTRACT(MSECOND,At)"},
      {"SUBSTRING(Name FROM 2 FOR 3)", "SUBSTRING(Name,2,3)"},
      {"PI", "PI()"},
      {"COALESCE(Num, NULL)", "COALESCE(Num,NULL)"},
      {"UPPER(Name) = 'A' AND (Qty > 1 OR W < 2)", "UPPER(Name) = 'A' AND Qty > 1 OR W < 2"},
  };
  for (const TCase& c : cases) {
    // The trees are verified before they are printed, so each text may use only names the test
    // columns know.
    TExpTreePtr tree = test::ParseAndVerify(c.Text, test::SqlOptions());
    EXPECT_EQ(ExpressionToText(tree.get()), c.Form) << c.Text;
    // The second overload must replace what the string held; had it appended, "old" would stand in
    // front of the form.
    std::string text = "old";
    ExpressionToText(tree.get(), text);
    EXPECT_EQ(text, c.Form);
  }
  // A null tree gives the empty text instead of failing.
  EXPECT_EQ(ExpressionToText(nullptr), "");
}

TEST(ExpressionTextTest, TextFormsParseBackToTheSameTree) {
  const char* const texts[] = {
      "Name = 'O''Brien' AND Qty BETWEEN 1 AND 5",
      "Num IN (1, 2, 3) OR Name NOT LIKE 'a%'",
      "CAST(Amount AS VARCHAR(20)) > 'x'",
      "EXTRACT(DAYOFYEAR FROM OrderDate) + LENGTH(Name)",
      "TRIM(BOTH 'x' FROM Name) = REPLACE('a' WITH 'b' IN Code)",
      "ROUND(Amount TO 2) * -Dec",
      "NOT Active AND Closed",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TExpTreePtr tree = test::ParseAndVerify(text, test::SqlOptions());
    // The printed form, not the input, is parsed the second time, so the printer may change the
    // wording as long as the tree stays the same.
    const std::string form = ExpressionToText(tree.get());
    TExpTreePtr again = test::ParseAndVerify(form, test::SqlOptions());
    EXPECT_TRUE(ExpressionTreesEqual(tree.get(), again.get())) << form;
    // Printing the second tree must give the same form, which shows that one pass through the
    // printer already settles the text.
    EXPECT_EQ(ExpressionToText(again.get()), form);
  }
}

}  // namespace
}  // namespace kestro
