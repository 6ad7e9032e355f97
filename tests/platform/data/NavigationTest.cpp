// Moving through records: bookmarks, Locate (partial and case-insensitive),
// Lookup, filters (text and event), Find..., record numbers and ordering.
#include <gtest/gtest.h>

#include <random>

#include "platform/data/FilterExpression.h"

#include "tests/platform/data/DataSetFixture.h"

using namespace plat;
using qv7test::TEventLog;

namespace {

// Runs the navigation calls over six records whose order, names and amounts are chosen so that a
// wrong match lands on a different ID. SetUp fills the table and returns to the first record;
// tests then move, filter or reorder it and read the result through Id() for the active record or
// Ids() for the visible ones. Ids() moves the active record itself, so position checks come from
// separate calls. The random expression test needs no table and evaluates filters against a small
// callback.
class NavigationTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7test::DefineInvoice(ds);
    ds.Open();
    // The IDs are not in ascending order, so record order and index order can be told apart.
    // Jones, with ID 1, tests partial keys against 12, "smith" and "Smith" test case, and ID 5 has
    // no name. Amount is ten times the ID.
    const std::pair<int, const char*> rows[] = {{12, "Brown"}, {1, "Jones"}, {2, "Smithers"},
                                                {3, "smith"},  {4, "Smith"}, {5, nullptr}};
    for (auto [id, name] : rows)
      ds.AppendRecord({id, name ? Variant(name) : Variant::Null(), id * 10.0});
    ds.First();
  }
  int Id() { return ds.FieldByName("ID")->AsInteger(); }
  // Walks the visible records in their current order, so it shows the effect of both filter and
  // index, and leaves the table at the end.
  std::vector<int> Ids() {
    std::vector<int> ids;
    ds.First();
    while (!ds.Eof()) {
      ids.push_back(Id());
      ds.Next();
    }
    return ids;
  }
  TMemoryDataSet ds;
};

TEST_F(NavigationTest, BookmarksReturnAndCompare) {
  // Three steps from ID 12 pass 1 and 2 and reach ID 3.
  ds.MoveBy(3);
  TBookmark smith = ds.GetBookmark();
  ASSERT_FALSE(smith.empty());
  ds.First();
  TBookmark brown = ds.GetBookmark();
  ds.GotoBookmark(smith);
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(ds.CompareBookmarks(brown, smith), -1);
  EXPECT_EQ(ds.CompareBookmarks(smith, brown), 1);
  EXPECT_EQ(ds.CompareBookmarks(smith, smith), 0);
  // An empty bookmark sorts after a real one, and two empty ones are equal.
  EXPECT_EQ(ds.CompareBookmarks({}, smith), 1);
  EXPECT_EQ(ds.CompareBookmarks(smith, {}), -1);
  EXPECT_EQ(ds.CompareBookmarks({}, {}), 0);
  EXPECT_TRUE(ds.BookmarkValid(smith));
  ds.SetIndexFieldNames("ID");
  // By ID, 12 comes after 3, the reverse of the order in which the records were added.
  EXPECT_EQ(ds.CompareBookmarks(brown, smith), 1) << "order follows the index";
  EXPECT_EQ(Id(), 3) << "changing the order keeps the active record";
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(smith));
  try {
    ds.GotoBookmark(smith);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "tblInvoice: Record not found");
  }
  ds.Insert();
  EXPECT_TRUE(ds.GetBookmark().empty()) << "a new record has no bookmark yet";
}

TEST_F(NavigationTest, LocateMatchesWholePartialAndCaseInsensitiveKeys) {
  struct Case {
    const char* fields;
    // One value for one field, or an array with a value for each field named.
    Variant key;
    TLocateOptions options;
    int found;  // ID, 0 for none
  };
  // Where several records match, the first in table order wins: "smith" without case finds 3
  // before 4, and "SMI" as a partial key finds Smithers, ID 2, before both.
  const Case cases[] = {
      {"Name", "Smith", 0, 4},
      {"Name", "smith", loCaseInsensitive, 3},
      {"Name", "SMITH", loCaseInsensitive, 3},
      {"Name", "SMI", loCaseInsensitive | loPartialKey, 2},
      {"Name", "Smi", loPartialKey, 2},
      {"Name", "smi", loPartialKey, 3},
      {"Name", "smi", 0, 0},
      {"Name", "Smithers2", loPartialKey, 0},
      {"Name", Variant::Null(), 0, 5},
      {"ID", Variant("1"), loPartialKey, 1},  // partial has no effect on numbers: 12 is not "1..."
      {"ID;Name", VarArrayOf({4, "Smith"}), 0, 4},
      {"id;name", VarArrayOf({3, "Smith"}), 0, 0},
      {"ID;Name", VarArrayOf({3, "SMITH"}), loCaseInsensitive, 3},
  };
  for (const Case& c : cases) {
    // Starting on the last record, ID 5, shows that the search begins at the top and that a failed
    // one leaves the position alone.
    ds.Last();
    bool found = ds.Locate(c.fields, c.key, c.options);
    EXPECT_EQ(found, c.found != 0) << c.fields << " " << c.key.AsString();
    EXPECT_EQ(Id(), c.found ? c.found : 5) << c.fields << " " << c.key.AsString();
  }
  EXPECT_THROW(ds.Locate("Nope", 1, 0), EDatabaseError);
  EXPECT_THROW(ds.Locate("", 1, 0), EDatabaseError);
}

TEST_F(NavigationTest, LocateEventsAndPendingEdits) {
  TEventLog log;
  log.Hook(ds);
  // BeforeScroll comes before the search, when it is not yet known whether the record will move.
  EXPECT_FALSE(ds.Locate("Name", "Nobody", 0));
  EXPECT_EQ(log.entries, (std::vector<std::string>{"BeforeScroll"})) << "no AfterScroll when nothing is found";
  ds.Edit();
  ds.FieldByName("Name")->SetAsString("Browne");
  log.Clear();
  EXPECT_TRUE(ds.Locate("ID", 4, 0));
  // The edit is posted between the scroll events, so the search sees the new values.
  EXPECT_EQ(log.entries, (std::vector<std::string>{"BeforeScroll", "BeforePost", "AfterPost", "AfterScroll"}));
  EXPECT_TRUE(ds.Locate("Name", "Browne", 0)) << "the pending edit was stored first";
}

TEST_F(NavigationTest, LookupLeavesTheRecordAlone) {
  ds.Next();
  EXPECT_EQ(ds.Lookup("ID", 3, "Name").AsString(), "smith");
  EXPECT_TRUE(ds.Lookup("ID", 99, "Name").IsNull());
  // Several result fields come back as an array in the order they were named.
  Variant both = ds.Lookup("Name", "Smith", "ID;Amount");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsInteger(), 4);
  EXPECT_EQ(both[1].AsDouble(), 40.0);
  EXPECT_TRUE(ds.Lookup("Name", "smith", "ID").AsInteger() == 3) << "Lookup is case-sensitive";
  EXPECT_EQ(Id(), 1);
}

TEST_F(NavigationTest, FilterEventAndTextRestrictTheRecords) {
  ds.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Amount")->AsFloat() >= 30; });
  EXPECT_EQ(Ids(), (std::vector<int>{12, 1, 2, 3, 4, 5})) << "inactive until Filtered";
  ds.SetFiltered(true);
  // IDs 1 and 2 have amounts of 10 and 20 and drop out.
  EXPECT_EQ(Ids(), (std::vector<int>{12, 3, 4, 5}));
  EXPECT_EQ(ds.RecordCount(), 4);
  ds.Last();
  EXPECT_EQ(ds.RecNo(), 4);
  // The event is removed so that the text filter alone decides below.
  ds.SetOnFilterRecord(nullptr);
  ds.SetFilterOptions(foCaseInsensitive);
  ds.SetFilter("Name = 'smith*' or ID = 12");
  EXPECT_EQ(Ids(), (std::vector<int>{12, 2, 3, 4}));
  // Without partial comparison the '*' is an ordinary character, so no name matches and just the
  // ID = 12 branch remains.
  ds.SetFilterOptions(foCaseInsensitive | foNoPartialCompare);
  EXPECT_EQ(Ids(), (std::vector<int>{12}));
  ds.SetFilterOptions(0);
  ds.SetFilter("Name is null or (Amount > 15 and not (Name = 'Smith'))");
  // ID 1 fails with an amount of 10 and ID 4 is excluded by name. "smith" stays because case
  // counts again, and ID 5 enters through the null test.
  EXPECT_EQ(Ids(), (std::vector<int>{12, 2, 3, 5}));
  EXPECT_THROW(ds.SetFilter("Name = 'open"), EDatabaseError);
  EXPECT_THROW(ds.SetFilter("Nope = 1"), EDatabaseError);
  EXPECT_EQ(ds.Filter(), "Name is null or (Amount > 15 and not (Name = 'Smith'))") << "a bad filter changes nothing";
  ds.SetFiltered(false);
  EXPECT_EQ(ds.RecordCount(), 6);
}

TEST(FilterExpressionTest, RandomTextIsParsedOrRefusedCleanly) {
  std::mt19937 rng(4711);
  const char* pieces[] = {"Name", "ID",   "=",      "<>", "<=",    ">",        "(",    ")", "and", "or", "not", "is",
                          "null", "'a*'", "'x''y'", "12", "1.5e3", "[Amount]", "true", "'", "[",   "#",  " "};
  auto value = [](const std::string& name) { return name == "Name" ? Variant("ab") : Variant(3); };
  // Counting successes keeps the test from passing when each text is refused.
  int parsed = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    int n = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
      text += ' ';
    }
    // Refusals may come from parsing or from comparing unlike types. Another kind of exception is
    // not caught and fails the test.
    try {
      TFilterExpression expr(text, foCaseInsensitive);
      expr.Evaluate(value);
      ++parsed;
    } catch (const EDatabaseError&) {
    } catch (const EVariantError&) {
    }
  }
  EXPECT_GT(parsed, 0);
  EXPECT_THROW(TFilterExpression(std::string(100000, '('), 0), EDatabaseError) << "deep nesting is refused";
}

TEST_F(NavigationTest, FilterHandlerThatRaisesKeepsTheRecord) {
  std::vector<std::string> reported;
  // The handler is shared by the whole program and this one refers to the local list, so the old
  // one has to be put back before the test ends.
  auto old = SetApplicationExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Exception& ex) {
      reported.push_back(ex.Message());
    }
  });
  ds.SetOnFilterRecord([](TDataSet& d, bool& accept) {
    // Throwing for ID 2 leaves accept without an answer; the record is still expected among the
    // results, while the exception goes to the handler.
    if (d.FieldByName("ID")->AsInteger() == 2)
      throw EDatabaseError("broken filter");
    accept = d.FieldByName("ID")->AsInteger() < 4;
  });
  ds.SetFiltered(true);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(reported.empty());
  // The filter may run more than once for a record, so the number of reports is left open.
  EXPECT_EQ(reported[0], "broken filter");
  SetApplicationExceptionHandler(old);
}

TEST_F(NavigationTest, FindUsesTheFilterWhileFilteredIsOff) {
  ds.SetFilter("Amount >= 30");
  EXPECT_TRUE(ds.FindFirst());
  EXPECT_EQ(Id(), 12);
  // Skips IDs 1 and 2, whose amounts are below 30.
  EXPECT_TRUE(ds.FindNext());
  EXPECT_EQ(Id(), 3);
  EXPECT_TRUE(ds.FindLast());
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(ds.FindNext());
  EXPECT_FALSE(ds.Found());
  // Reaching ID 4 shows that the failed FindNext stayed on ID 5.
  EXPECT_TRUE(ds.FindPrior());
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds.RecordCount(), 6) << "Filtered stayed off";
}

TEST_F(NavigationTest, RecNoAndOrdering) {
  // Record numbers start at 1, so the third record is ID 2.
  ds.SetRecNo(3);
  EXPECT_EQ(Id(), 2);
  EXPECT_EQ(ds.RecNo(), 3);
  ds.SetIndexFieldNames("Name;ID");
  // Capitals sort before small letters by byte value, which puts "smith" after "Smithers".
  EXPECT_EQ(Ids(), (std::vector<int>{5, 12, 1, 4, 2, 3})) << "null first, then bytewise";
  ds.SetIndexFieldNames("Amount");
  ds.Last();
  ds.Edit();
  // ID 12 has the largest amount, 120, and is last; zero moves it to the front once posted.
  ds.FieldByName("Amount")->SetAsFloat(0);
  ds.Post();
  EXPECT_EQ(Id(), 12) << "the posted record stays active in its new place";
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_THROW(ds.SetIndexFieldNames("Nope"), EDatabaseError);
}

}  // namespace
