// The table component over real tables: opening by name, definitions read
// back, Locate, Lookup, FindFirst/FindNext, filters and ranges checked
// against a brute-force scan, master-detail, creation from definitions
// (the engine's records byte for byte), the whole-table operations, and
// BLOB streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/components/KESTROBlobStream.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/cursor/Filter.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/WriteJournal.h"
#include "engine/library/system/FaultFileLayer.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/KillHarness.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using namespace plat;
using qv7test::CodeOf;
using qv7test::TTempDir;

// Gives the message of a database error, or an empty string when nothing is thrown; any other
// exception passes through to the test. The prefix it removes comes from the names that Table()
// gives: "tblCust: Missing table name" becomes "Missing table name".
std::string TableErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EDatabaseError& e) {
    // Without the component name the message starts with.
    const std::string& m = e.Message();
    return m.rfind("tbl", 0) == 0 && m.find(": ") != std::string::npos ? m.substr(m.find(": ") + 2) : m;
  }
  return "";
}

// One row of Cust as a brute-force scan sees it ("" / -1 for NULL).
struct TTableRow {
  std::string Code, Name, City;
  int Qty;
};

std::vector<TTableRow> CustRows() {
  static const char* const kCities[] = {"Paris", "paris", "Rome", "", "Oslo", "ROME"};
  static const char* const kNames[] = {"Alba", "Albert", "alan", "Bruno", "Carla", "Ada", "Zoe"};
  std::vector<TTableRow> rows;
  // Since 7 and 30 have no common factor, the codes C00 to C29 come up once each, but out of
  // order: C00, C07, C14. Every city spelling, the empty one included, gets five rows, and every
  // fifth row has no Qty.
  for (int i = 0; i < 30; ++i) {
    char code[8];
    // Two digits keep the order of the codes as text the same as their order as numbers.
    std::snprintf(code, sizeof code, "C%02d", (i * 7) % 30);
    rows.push_back({code, kNames[i % 7], kCities[i % 6], i % 5 == 4 ? -1 : (i * 3) % 10});
  }
  return rows;
}

// Gives each test a started engine, an open database Acme in a directory of its own, and helpers
// that set a table beside the rows it was filled from. Components made by the helpers belong to
// form, which TearDown frees before the engine stops.
class KESTROTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineComponents();
    qv7test::UseShortLockWaits(Engine()->EngineObject().Settings);
    // A refused lock is reported only after the session's retries, and several tests wait for
    // exactly that answer, so the retries are few and short.
    Session().SetLockRetryCount(2);
    Session().SetLockWaitTime(5);
    database = new TKESTRODatabase(form.get());
    database->SetDatabaseName("Acme");
    database->SetDirectory(dir.Path().string());
    database->Open();
  }
  void TearDown() override {
    form.reset();
    StopEngineComponents();
  }

  // Makes a closed component that the form owns. Calling it twice for one table gives two
  // components with separate cursors, which the lock tests rely on. The prefix tbl is what
  // TableErrorOf cuts from messages.
  TKESTROTable& Table(const std::string& name) {
    auto* table = new TKESTROTable(form.get());
    table->SetName("tbl" + name);
    table->SetDatabaseName("Acme");
    table->SetTableName(name);
    return *table;
  }

  // Cust: Code the primary key, a case-insensitive non-unique index on City
  // (duplicates and NULLs), a descending one on Qty;Code, a memo.
  void MakeCust() {
    TKESTROTable& t = Table("Cust");
    t.FieldDefs().Add("Code", ftString, 10, true);
    t.FieldDefs().Add("Name", ftString, 20);
    t.FieldDefs().Add("City", ftString, 15);
    t.FieldDefs().Add("Qty", ftInteger);
    t.FieldDefs().Add("Note", ftMemo);
    t.FieldDefs().Add("Pic", ftGraphic);
    t.IndexDefs().Add("", "Code", ixPrimary);
    t.IndexDefs().Add("ByCity", "City", ixCaseInsensitive);
    t.IndexDefs().Add("ByQtyDesc", "Qty;Code", ixDescending);
    t.CreateTable();
    t.Open();
    for (const TTableRow& r : CustRows()) {
      t.Append();
      t.FieldByName("Code")->SetAsString(r.Code);
      t.FieldByName("Name")->SetAsString(r.Name);
      if (!r.City.empty())
        t.FieldByName("City")->SetAsString(r.City);
      if (r.Qty >= 0)
        t.FieldByName("Qty")->SetAsInteger(r.Qty);
      t.Post();
    }
    // Deleting the component closes its cursor. Were it left open, the operations that need the
    // table to themselves would fail with KESTRO_NEEDEXCLACCESS.
    delete &t;
  }

  // The codes the table shows, in its order.
  static std::vector<std::string> Codes(TDataSet& t) {
    // Moves the dataset and leaves it at the end, so a test that cares about the current record
    // has to set it again afterwards.
    std::vector<std::string> codes;
    t.First();
    while (!t.Eof()) {
      codes.push_back(t.FieldByName("Code")->AsString());
      t.Next();
    }
    return codes;
  }

  // Picks codes from the source rows by a plain condition, without the engine, which makes it an
  // independent answer for a filter, range or search.
  template <typename P>
  static std::set<std::string> Expected(P pick) {
    std::set<std::string> codes;
    for (const TTableRow& r : CustRows())
      if (pick(r))
        codes.insert(r.Code);
    return codes;
  }

  // Reads the table's data, index and BLOB files whole, so that two calls show whether an
  // operation changed a single byte.
  std::vector<std::vector<std::uint8_t>> TableFiles(const std::string& table) const {
    std::vector<std::vector<std::uint8_t>> all;
    for (const char* ext : {".dat", ".idx", ".blb"})
      all.push_back(qv7test::ReadWholeFile(dir.File(table + ext)));
    return all;
  }

  // Drops the order and any repeats, so a check that cares about either needs one of its own.
  static std::set<std::string> AsSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

  static bool SameCity(const std::string& a, const std::string& b) { return CompareText1252(a, b, true) == 0; }

  TTempDir dir;
  std::unique_ptr<TComponent> form = std::make_unique<TComponent>();
  TKESTRODatabase* database = nullptr;
};

TEST_F(KESTROTableTest, OpensByNameAndReadsItsDefinitions) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  EXPECT_EQ(t.EngineVersion(), "4.26 Build 3");
  // Definitions are read while closed, through a temporary cursor.
  t.IndexDefs().SetUpdated(false);
  t.UpdateIndexDefs();
  ASSERT_EQ(t.IndexDefs().Count(), 3);
  // The index was declared with ixPrimary alone; read back, a primary index is also marked unique.
  EXPECT_EQ(t.IndexDefs()[0]->Options(), ixPrimary | ixUnique);
  EXPECT_EQ(t.IndexDefs()[0]->Fields(), "Code");
  EXPECT_EQ(t.IndexDefs()[1]->Name(), "ByCity");
  EXPECT_EQ(t.IndexDefs()[1]->Options(), ixCaseInsensitive);
  EXPECT_EQ(t.IndexDefs()[2]->Fields(), "Qty;Code");
  // For an index that descends as a whole, the list of descending fields names every key field.
  EXPECT_EQ(t.IndexDefs()[2]->DescFields(), "Qty;Code");
  EXPECT_EQ(t.IndexDefs()[2]->Options() & ixDescending, ixDescending);
  EXPECT_EQ(t.DBFlags(), 0) << "the database is given back";
  ASSERT_EQ(t.FieldDefs().Count(), 6);
  EXPECT_EQ(t.FieldDefs()[0]->Size(), 10);
  EXPECT_TRUE(t.FieldDefs()[0]->Required());
  EXPECT_EQ(t.FieldDefs()[4]->DataType(), ftMemo);
  EXPECT_FALSE(t.StoreDefs()) << "definitions read from the table are not the form's";
  TKESTROTable& designed = Table("New");
  designed.FieldDefs().Add("A", ftInteger);
  EXPECT_TRUE(designed.StoreDefs()) << "definitions added by hand are the form's";

  // An index is chosen either by its fields or by its name. Setting one clears the other, as the
  // checks on IndexName here and on IndexFieldNames below show.
  t.SetIndexFieldNames("City");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 30);
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.IndexFieldNames(), "City");
  EXPECT_EQ(t.IndexKeyFieldCount(), 1);
  EXPECT_EQ(t.IndexKeyField(0)->FieldName(), "City");
  EXPECT_EQ(TableErrorOf([&] { t.IndexKeyField(1); }), "Field index out of range");
  // Same index by name: selected again, the position kept in a valid window.
  t.SetIndexName("ByCity");
  EXPECT_EQ(t.IndexFieldNames(), "");
  EXPECT_EQ(Codes(t).size(), 30u);
  EXPECT_EQ(TableErrorOf([&] { t.SetIndexFieldNames("Name"); }), "No index for fields 'Name'");
  EXPECT_EQ(t.IndexName(), "ByCity") << "a refused change keeps the index";
  EXPECT_EQ(CodeOf([&] { t.SetIndexName("Nope"); }), KESTRO_INVALIDINDEXNAME);
  t.SetIndexName("");
  EXPECT_EQ(Codes(t).front(), "C00") << "primary order";
  // A bookmark is as long as the key of the active index, so its size can change with the index.
  EXPECT_EQ(t.BookmarkSize(), t.Cursor()->GetKeyLength());
  EXPECT_EQ(TableErrorOf([&] { t.SetTableName("X"); }), "Cannot perform this operation on an open dataset");
  t.Close();

  TKESTROTable& unnamed = Table("");
  EXPECT_EQ(TableErrorOf([&] { unnamed.Open(); }), "Missing table name");
  TKESTROTable& byFields = Table("Cust");
  // A closed component takes any field list. Only Open finds that no index has this key, and then
  // the table stays closed.
  byFields.SetIndexFieldNames("Note");
  EXPECT_EQ(TableErrorOf([&] { byFields.Open(); }), "No index for fields 'Note'");
  EXPECT_FALSE(byFields.Active());
}

TEST_F(KESTROTableTest, TableNameWithAPathSetsTheDatabase) {
  TKESTROTable t(form.get());
  // The name is split at the last separator. The directory part, its final slash included, becomes
  // the database name and the rest the table name.
  t.SetTableName(dir.Path().string() + "/Cust");
  EXPECT_EQ(t.TableName(), "Cust");
  EXPECT_EQ(t.DatabaseName(), dir.Path().string() + "/");
  t.SetTableName("C:/data/Customer");
  EXPECT_EQ(t.TableName(), "Customer");
  EXPECT_EQ(t.DatabaseName(), "C:/data/") << "the database name keeps its own separators";
  // Without a separator only the table name changes and the database set before stays.
  t.SetTableName("Plain");
  EXPECT_EQ(t.DatabaseName(), "C:/data/");
  EXPECT_EQ(t.TableName(), "Plain");
}

TEST_F(KESTROTableTest, LocateAndLookupMatchABruteForceScan) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.Open();
  const std::vector<TTableRow> rows = CustRows();
  struct TCase {
    const char* Fields;
    Variant Values;
    TLocateOptions Options;
    std::function<bool(const TTableRow&)> Matches;
  };
  // Qty 7 comes with loPartialKey to show that the option changes nothing for a number. Rome with
  // 6 is row 2, since 2 * 3 % 10 = 6. Oslo with 5 matches nothing: the Oslo rows have even
  // numbers, and a 5 needs an odd one.
  const std::vector<TCase> cases = {
      {"City", Variant("paris"), 0, [](const TTableRow& r) { return r.City == "paris"; }},
      {"City", Variant("PARIS"), loCaseInsensitive, [](const TTableRow& r) { return SameCity(r.City, "paris"); }},
      {"Name", Variant("Al"), loPartialKey, [](const TTableRow& r) { return r.Name.rfind("Al", 0) == 0; }},
      {"Name", Variant("al"), loPartialKey | loCaseInsensitive,
       [](const TTableRow& r) { return CompareText1252(r.Name.substr(0, 2), "al", true) == 0; }},
      {"Name", Variant("Al"), 0, [](const TTableRow&) { return false; }},
      {"Qty", Variant(7), loPartialKey, [](const TTableRow& r) { return r.Qty == 7; }},
      {"City;Qty", Variant::Array({Variant("Rome"), Variant(6)}), 0,
       [](const TTableRow& r) { return r.City == "Rome" && r.Qty == 6; }},
      {"City;Qty", Variant::Array({Variant("Oslo"), Variant(5)}), 0,
       [](const TTableRow& r) { return r.City == "Oslo" && r.Qty == 5; }},
      {"Code", Variant("C99"), 0, [](const TTableRow&) { return false; }},
      {"City", Variant::Null(), 0, [](const TTableRow& r) { return r.City.empty(); }},
  };
  // The answers must not depend on the index: some cases fit the active key and others leave the
  // search nothing but the records.
  for (const char* index : {"", "ByCity", "ByQtyDesc"}) {
    t.SetIndexName(index);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(index) + " / " + c.Fields);
      const bool expected = std::any_of(rows.begin(), rows.end(), c.Matches);
      // Starting on the last record shows two things: the search covers the whole table and not
      // just what follows the current record, and a miss returns to where it began.
      t.Last();
      const std::string before = t.FieldByName("Code")->AsString();
      ASSERT_EQ(t.Locate(c.Fields, c.Values, c.Options), expected);
      const std::string code = t.FieldByName("Code")->AsString();
      if (!expected) {
        EXPECT_EQ(code, before) << "no match: the record stays";
        continue;
      }
      // Many rows can match, and which one is found depends on the index, so the test asks only
      // that the record found fulfils the condition.
      const TTableRow& found = *std::find_if(rows.begin(), rows.end(), [&](const TTableRow& r) { return r.Code == code; });
      EXPECT_TRUE(c.Matches(found)) << code;
    }
  }

  t.SetIndexName("ByCity");
  t.First();
  t.Next();
  const TBookmark here = t.GetBookmark();
  for (const TTableRow& r : rows) {
    // With several result fields Lookup gives an array in the order they are named; with a single
    // one, as in the check after the loop, it gives the value itself.
    Variant v = t.Lookup("Code", Variant(r.Code), "Name;Qty");
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(v[0].AsString(), r.Name);
    EXPECT_EQ(v[1].IsNull() ? -1 : v[1].AsInteger(), r.Qty);
  }
  EXPECT_TRUE(t.Lookup("Code", Variant("C77"), "Name").IsNull());
  EXPECT_EQ(t.CompareBookmarks(t.GetBookmark(), here), 0) << "Lookup leaves the current record in place";
  t.Next();
  // Next is relative to the dataset's own record. Had Lookup left the cursor on the record it
  // searched for, this step would start from there.
  EXPECT_EQ(t.CompareBookmarks(t.GetBookmark(), here), 1) << "and the cursor follows the dataset again";

  EXPECT_EQ(TableErrorOf([&] { t.Locate("Note", Variant("x"), 0); }), "Blob field 'Note' not allowed in locate or lookup");
  EXPECT_EQ(TableErrorOf([&] { t.Locate("", Variant("x"), 0); }), "No fields specified for locate");
  EXPECT_EQ(TableErrorOf([&] { t.Locate("Nope", Variant("x"), 0); }), "Field 'Nope' not found");
}

TEST_F(KESTROTableTest, FiltersAndFindMatchABruteForceScan) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.Open();
  t.SetFilter("Qty > 5");
  EXPECT_EQ(t.ExpressionFilter(), nullptr) << "not filtered: no engine filter yet";

  // FindFirst/FindNext walk the filter without switching it on.
  std::vector<std::string> found;
  // Both calls return whether there is a record, so the loop also ends correctly when the filter
  // fits nothing.
  for (bool more = t.FindFirst(); more; more = t.FindNext())
    found.push_back(t.FieldByName("Code")->AsString());
  EXPECT_EQ(AsSet(found), Expected([](const TTableRow& r) { return r.Qty > 5; }));
  EXPECT_EQ(found.size(), AsSet(found).size());
  EXPECT_FALSE(t.Filtered());
  EXPECT_EQ(t.RecordCount(), 30) << "the find filter is suspended afterwards";
  ASSERT_TRUE(t.FindLast());
  EXPECT_EQ(t.FieldByName("Code")->AsString(), found.back());

  for (const char* index : {"", "ByCity", "ByQtyDesc"}) {
    SCOPED_TRACE(index);
    t.SetIndexName(index);
    t.SetFilter("Qty > 5");
    t.SetFiltered(true);
    EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.Qty > 5; }));
    EXPECT_EQ(t.RecordCount(), static_cast<int>(Expected([](const TTableRow& r) { return r.Qty > 5; }).size()));
    Engine()->SetFilterRecordCounts(false);
    EXPECT_EQ(t.RecordCount(), 30) << "counts off: the whole table";
    Engine()->SetFilterRecordCounts(true);

    // The same filter object before and after shows that setting an equal text does not build a
    // new one.
    TFilter* before = t.ExpressionFilter();
    t.SetFilter("Qty > 5");
    EXPECT_EQ(t.ExpressionFilter(), before) << "an unchanged text reaches the cursor no more";
    t.SetFilterOptions(foCaseInsensitive);
    t.SetFilter("City = 'rome'");
    EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return SameCity(r.City, "rome"); }));
    // The text stays the same here; changing the options alone has to rebuild the filter, because
    // rome in lower case must stop matching the other spellings.
    t.SetFilterOptions(0);
    EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.City == "rome"; }));

    // A handler works without any filter text. Once a text is set as well, a record has to pass
    // both, as the check for Alba without a quantity shows.
    t.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Name")->AsString() == "Alba"; });
    t.SetFilter("");
    EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.Name == "Alba"; }));
    // In a filter, an equals sign with null finds the records that have no value.
    t.SetFilter("Qty = null");
    EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.Name == "Alba" && r.Qty < 0; }));
    t.SetOnFilterRecord(nullptr);
    t.SetFilter("");
    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 30);
  }

  // Switching Filtered on to its current value still goes to the first record.
  t.SetIndexName("");
  t.Last();
  t.SetFiltered(false);
  EXPECT_EQ(t.FieldByName("Code")->AsString(), "C00");
  // With Filtered on, the text reaches the engine as soon as it is set, so the syntax error comes
  // from SetFilter and not from a later move.
  EXPECT_EQ(CodeOf([&] {
              t.SetFiltered(true);
              t.SetFilter("Qty >");
            }),
            KESTRO_INVALIDFILTER);
}

TEST_F(KESTROTableTest, ARaisingFilterHandlerIsShownAndItsRecordStays) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  std::vector<std::string> shown;
  // The handler is replaced for the whole process, so the previous one is kept and put back right
  // after Open, before a check can leave the test.
  auto previous = SetApplicationExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      shown.push_back(x.what());
    }
  });
  // A throw does not decide about the record; accept keeps the value it had at that moment. C03
  // throws before touching it and stays, C04 sets it to false first and goes.
  t.SetOnFilterRecord([](TDataSet& d, bool& accept) {
    const std::string code = d.FieldByName("Code")->AsString();
    if (code == "C03")
      throw std::runtime_error("handler failed");
    if (code == "C04") {
      accept = false;
      throw std::runtime_error("refused first");
    }
    accept = code < "C03";
  });
  t.SetFiltered(true);
  t.Open();
  SetApplicationExceptionHandler(previous);
  EXPECT_EQ(Codes(t), (std::vector<std::string>{"C00", "C01", "C02", "C03"}));
  // Both messages were collected before the old handler came back, so Open alone has already asked
  // about C03 and C04.
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(KESTROTableTest, RangesMatchABruteForceScanAndApplyOnlyWhenChanged) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.SetIndexName("ByCity");
  t.Open();
  t.SetRange({Variant("paris")}, {Variant("paris")});
  EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return SameCity(r.City, "paris"); }));
  // Five rows each of Paris and paris: the case-insensitive index treats the two spellings as one
  // key.
  EXPECT_EQ(t.RecordCount(), 10);
  t.SetRange({Variant("Paris")}, {Variant("Rome")});
  EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) {
              return !r.City.empty() && CompareText1252(r.City, "paris", true) >= 0 &&
                     CompareText1252(r.City, "rome", true) <= 0;
            }));
  // An end list without values leaves the range open at that end.
  t.SetRange({Variant("Rome")}, {});
  EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return SameCity(r.City, "rome"); }));
  // NULL sorts before every city, so a range that is open at its start takes in the rows without
  // one.
  t.SetRange({}, {Variant("Oslo")});
  EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.City.empty() || SameCity(r.City, "oslo"); }));

  // The range is applied once: an unchanged one leaves the cursor alone.
  t.First();
  t.Next();
  const std::string second = t.FieldByName("Code")->AsString();
  // False means that there was nothing to apply. A second engine call would move the dataset away
  // from the record it stands on.
  EXPECT_FALSE(t.ActivateKeyRange());
  t.ApplyRange();
  EXPECT_EQ(t.FieldByName("Code")->AsString(), second) << "no engine call, no move";

  // Descending index on Qty;Code: a range on the leading field only.
  t.SetIndexName("ByQtyDesc");
  EXPECT_EQ(t.RecordCount(), 30) << "an index change drops a SetRange range";
  // The start is the value that comes first in the index, so on a descending key the larger one,
  // 8, is given first and 3 last.
  t.SetRange({Variant(8)}, {Variant(3)});
  const std::vector<std::string> desc = Codes(t);
  EXPECT_EQ(AsSet(desc), Expected([](const TTableRow& r) { return r.Qty >= 3 && r.Qty <= 8; }));
  // 99 lies above every quantity, so the first row passes; after that each one must be no larger
  // than the row before it.
  int last = 99;
  for (const std::string& code : desc) {
    ASSERT_TRUE(t.Locate("Code", Variant(code), 0));
    EXPECT_LE(t.FieldByName("Qty")->AsInteger(), last);
    last = t.FieldByName("Qty")->AsInteger();
  }

  // SetRangeStart / SetRangeEnd edit the key buffers in the set-key state.
  t.SetRangeStart();
  EXPECT_EQ(t.State(), dsSetKey);
  t.FieldByName("Qty")->SetAsInteger(2);
  // In the set-key state the fields write to a key buffer and not to a record, and only those of
  // the active index have a place in it.
  EXPECT_EQ(TableErrorOf([&] { t.FieldByName("Name")->SetAsString("x"); }), "Field 'Name' is not in the current index");
  t.Post();
  t.SetRangeEnd();
  t.FieldByName("Qty")->SetAsInteger(0);
  // Cancel throws away the 0 and keeps the earlier end value. The second try posts 1, so the range
  // runs from 2 down to 1, and a 0 that had survived would let more rows in.
  t.Cancel();
  t.SetRangeEnd();
  t.FieldByName("Qty")->SetAsInteger(1);
  t.Post();
  t.ApplyRange();
  EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.Qty >= 1 && r.Qty <= 2; }));
  t.CancelRange();
  EXPECT_EQ(t.RecordCount(), 30);
  EXPECT_EQ(TableErrorOf([&] {
              t.SetIndexName("");
              t.SetIndexName("ByQtyDesc");
              // The key has the two fields 0 and 1, which makes 2 the first index out of range.
              t.IndexKeyField(2);
            }),
            "Field index out of range");
}

TEST_F(KESTROTableTest, FilterAndRangeStateIsSavedClearedAndRestored) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.SetIndexName("ByCity");
  t.Open();
  t.SetFilter("Qty > 2");
  t.SetOnFilterRecord([](TDataSet& d, bool& accept) { accept = d.FieldByName("Name")->AsString() != "Ada"; });
  t.SetFiltered(true);
  t.SetRange({Variant("rome")}, {Variant("rome")});
  const auto restricted = AsSet(Codes(t));
  EXPECT_EQ(restricted,
            Expected([](const TTableRow& r) { return SameCity(r.City, "rome") && r.Qty > 2 && r.Name != "Ada"; }));
  // The state has to be saved before it is cleared, since clearing leaves nothing to read it from.
  // Restoring brings back the text, the handler, the Filtered switch and the range together.
  t.SaveFiltersAndRange();
  EXPECT_TRUE(t.ClearFiltersAndRange());
  EXPECT_EQ(t.RecordCount(), 30) << "nothing restricts the table while the state is saved";
  EXPECT_TRUE(t.RestoreFiltersAndRange());
  EXPECT_TRUE(t.Filtered());
  EXPECT_EQ(t.Filter(), "Qty > 2");
  EXPECT_TRUE(t.OnFilterRecord()) << "the handler of the restored callback filter comes back with it";
  EXPECT_EQ(AsSet(Codes(t)), restricted);
}

// ---- master-detail ----

class KESTROTableMasterDetailTest : public KESTROTableTest {
protected:
  // Adds two tables: orders 1 to 4, and lines keyed by order and sequence with a second index on
  // order and Sku.
  void SetUp() override {
    KESTROTableTest::SetUp();
    TKESTROTable& orders = Table("Ord");
    orders.FieldDefs().Add("OrderID", ftInteger, 0, true);
    orders.IndexDefs().Add("", "OrderID", ixPrimary);
    orders.CreateTable();
    TKESTROTable& lines = Table("Line");
    lines.FieldDefs().Add("OrderID", ftInteger, 0, true);
    lines.FieldDefs().Add("Seq", ftInteger, 0, true);
    lines.FieldDefs().Add("Sku", ftString, 8);
    lines.IndexDefs().Add("", "OrderID;Seq", ixPrimary);
    lines.IndexDefs().Add("BySku", "OrderID;Sku", 0);
    lines.CreateTable();
    orders.Open();
    lines.Open();
    for (int o = 1; o <= 4; ++o) {
      orders.AppendRecord({Variant(o)});
      for (int s = 1; s <= o; ++s)
        lines.AppendRecord({Variant(o), Variant(s), Variant(std::string(1, static_cast<char>('A' + 5 - s)))});
    }
    delete &orders;
    delete &lines;
  }
  static std::vector<std::string> Lines(TDataSet& t) {
    std::vector<std::string> out;
    t.First();
    while (!t.Eof()) {
      out.push_back(t.FieldByName("OrderID")->AsString() + "/" + t.FieldByName("Seq")->AsString());
      t.Next();
    }
    return out;
  }
  // Writes the lines of one order in the form that Lines reads them, so the two can be compared
  // directly.
  static std::vector<std::string> LinesOf(int order) {
    std::vector<std::string> out;
    for (int s = 1; s <= order; ++s)
      out.push_back(std::to_string(order) + "/" + std::to_string(s));
    return out;
  }
};

TEST_F(KESTROTableMasterDetailTest, ADetailFollowsItsMaster) {
  TKESTROTable& orders = Table("Ord");
  TKESTROTable& lines = Table("Line");
  TDataSource source(&orders);
  lines.SetMasterSource(&source);
  // The link pairs this master field with the leading field of the detail's active index, so that
  // index has to begin with the order's number.
  lines.SetMasterFields("OrderID");
  orders.Open();
  lines.Open();
  EXPECT_EQ(Lines(lines), LinesOf(1));
  for (int o = 2; o <= 4; ++o) {
    // Nothing is called on the detail: moving the master alone sets its range to the new order.
    orders.Next();
    EXPECT_EQ(Lines(lines), LinesOf(o));
  }
  // Another index keeps the restriction.
  lines.SetIndexName("BySku");
  std::vector<std::string> bySku = Lines(lines);
  EXPECT_EQ(AsSet(bySku), AsSet(LinesOf(4)));
  EXPECT_EQ(bySku.front(), "4/4") << "Sku order";
  orders.Prior();
  EXPECT_EQ(AsSet(Lines(lines)), AsSet(LinesOf(3)));

  std::vector<TField*> masterFields, detailFields;
  // The two lists can differ in length: one linked master field against the two fields of BySku.
  lines.GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], orders.FieldByName("OrderID"));
  ASSERT_EQ(detailFields.size(), 2u) << "the fields of the active index";
  EXPECT_EQ(detailFields[1], lines.FieldByName("Sku"));

  // A new detail record carries the master's key.
  lines.SetIndexName("");
  lines.Append();
  // The number is filled in from the master, which stands on order 3, so only the rest of the key
  // has to be set before the post.
  EXPECT_EQ(lines.FieldByName("OrderID")->AsInteger(), 3);
  lines.FieldByName("Seq")->SetAsInteger(9);
  lines.Post();
  EXPECT_EQ(Lines(lines).back(), "3/9");

  // The master cannot become a detail of its own detail.
  TDataSource linesSource(&lines);
  // The lines already depend on the orders. A link back would let each move of one table set off
  // the other without end.
  EXPECT_EQ(TableErrorOf([&] { orders.SetMasterSource(&linesSource); }), "Circular data links are not allowed");

  // Closing the master drops the range.
  orders.Close();
  // Ten lines from the setup and the one appended above: without an open master the detail shows
  // the whole table.
  EXPECT_EQ(lines.RecordCount(), 11);
}

TEST_F(KESTROTableMasterDetailTest, CancelRangeWithoutARangeDoesNotResync) {
  TKESTROTable& lines = Table("Line");
  lines.Open();
  TDataSource source(&lines);
  int changes = 0;
  source.OnDataChange = [&](TDataSource&, TField*) { ++changes; };
  lines.CancelRange();
  EXPECT_EQ(changes, 0);
  lines.SetRange({Variant(2)}, {Variant(2)});
  EXPECT_EQ(lines.RecordCount(), 2);
  // SetRange raises changes of its own, so the count starts again at 0 and what follows is due to
  // CancelRange.
  changes = 0;
  lines.CancelRange();
  EXPECT_GT(changes, 0);
  EXPECT_EQ(lines.RecordCount(), 10);
}

// ---- creation from definitions ----

TEST_F(KESTROTableTest, DefinitionRecordsAreBuiltByteForByte) {
  TKESTROTable t(form.get());
  TKESTROFieldDefs& f = t.FieldDefs();
  // The first field sets everything a definition can carry, the others only what their type needs.
  // The size 2 of the BCD field goes to Decimals and leaves Size at 0.
  f.Add(1, "Name", ftString, 40, true, TKESTROFieldExtras{"x", "a", "z", "The name", fcUpperCase, 0});
  f.Add(2, "Amount", ftBCD, 2);
  f.Add(3, "G", ftGuid, 38);
  f.Add(4, "Pic", ftGraphic);
  f.Add(5, "Id", ftAutoInc);
  struct TCase {
    int Index;
    std::uint8_t Type, SubType;
    std::uint16_t Size;
    std::uint8_t Decimals;
  };
  for (const TCase& c : std::vector<TCase>{{0, 1, 0, 40, 0}, {1, 8, 0, 0, 2}, {2, 1, 50, 38, 0}, {3, 3, 26, 0, 0},
                                          {4, 6, 29, 0, 0}}) {
    SCOPED_TRACE(c.Index);
    TFieldDefinition d;
    // The record is filled with a pattern first. A byte that BuildFieldDefinition fails to set
    // keeps 0xAB and breaks the comparison with the zeroed record.
    std::memset(&d, 0xAB, sizeof d);
    BuildFieldDefinition(d, *f[c.Index]);
    TFieldDefinition expected;
    std::memset(&expected, 0, sizeof expected);
    // Field numbers start at 1, list positions at 0.
    expected.FieldNo = static_cast<std::int16_t>(c.Index + 1);
    expected.Name.Assign(f[c.Index]->Name());
    expected.DataType = c.Type;
    expected.SubType = c.SubType;
    expected.Size = c.Size;
    expected.Decimals = c.Decimals;
    if (c.Index == 0) {
      expected.Required = 1;
      expected.CharCase = fcUpperCase;
      expected.DefaultValue.Assign("x");
      expected.MinValue.Assign("a");
      expected.MaxValue.Assign("z");
      expected.Description.Assign("The name");
    }
    EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0);
  }
  // The size word of a String sits at offset 166, little-endian.
  TFieldDefinition d;
  BuildFieldDefinition(d, *f[0]);
  // Looking at the raw bytes fixes the place of the size word, which a comparison of two records
  // of one type cannot do.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&d);
  EXPECT_EQ(bytes[166], 40);
  EXPECT_EQ(bytes[167], 0);

  TIndexDefinition index;
  // RecordID is not among the definitions but is accepted as a key field, with the number 65535 in
  // place of a position.
  BuildIndexDefinition(index, f, "ByName", "Name;RecordID;Amount", ixUnique | ixCaseInsensitive, "Amount", icFull,
                       false);
  EXPECT_EQ(index.Name.View(), "ByName");
  EXPECT_EQ(index.FieldCount, 3);
  EXPECT_EQ(static_cast<int>(index.FieldNumbers[0]), 1);
  EXPECT_EQ(static_cast<std::uint16_t>(index.FieldNumbers[1]), 65535);
  EXPECT_EQ(static_cast<int>(index.FieldNumbers[2]), 2);
  // The flags follow the position in the key and not the field number: Amount is field 2 but third
  // in the key, so its flag is at index 2. The flag for the index as a whole stays 0, because
  // ixDescending is not among the options.
  EXPECT_EQ(index.DescendingFields[2], 1);
  EXPECT_EQ(index.DescendingFields[0], 0);
  EXPECT_EQ(index.Unique, 1);
  EXPECT_EQ(index.CaseInsensitive, 1);
  EXPECT_EQ(index.Descending, 0);
  EXPECT_EQ(index.Compression, icFull);
  EXPECT_EQ(TableErrorOf([&] { BuildIndexDefinition(index, f, "X", "Nope", 0, {}, icNone, false); }),
            "Field 'Nope' not found");
}

TEST_F(KESTROTableTest, CreateTableMovesThePrimaryAndKeysOnRecordIDWithoutOne) {
  TKESTROTable& t = Table("Inv");
  t.FieldDefs().Add("No", ftInteger, 0, true);
  t.FieldDefs().Add("Cust", ftString, 10);
  t.FieldDefs().Add("Total", ftCurrency);
  t.IndexDefs().Add("ByCust", "Cust", 0);
  t.IndexDefs().Add("ByTotal", "Total", ixDescending);
  // The primary is declared last on purpose of the check below: CreateTable moves it to the front,
  // and the others keep their order behind it.
  t.IndexDefs().Add("Pk", "No", ixPrimary);
  t.CreateTable();
  EXPECT_EQ(t.IndexDefs()[0]->Name(), "Pk");
  EXPECT_EQ(t.IndexDefs()[1]->Name(), "ByCust");
  EXPECT_EQ(t.IndexDefs()[2]->Name(), "ByTotal");
  // A cursor of its own reads what the engine stored, independent of the definitions the component
  // still holds.
  TDataCursor cursor(*database->EngineDirectory());
  cursor.SetTableName("Inv");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetIndexDef(0).Name.View(), "") << "the engine keeps the primary unnamed";
  EXPECT_EQ(static_cast<int>(cursor.GetIndexDef(0).FieldNumbers[0]), 1);
  EXPECT_EQ(cursor.GetSecondaryIndexCount(), 2);
  EXPECT_EQ(cursor.GetIndexDef(1).Name.View(), "ByCust");
  EXPECT_EQ(cursor.GetIndexDef(2).Name.View(), "ByTotal");
  EXPECT_EQ(cursor.GetIndexDef(31).Name.View(), "Sys Text");
  EXPECT_EQ(cursor.GetFieldDef(3).SubType, 21) << "money";
  cursor.CloseCursor(false);

  // Creating it again: 13060 and the files as they were.
  const auto before = TableFiles("Inv");
  // The refusal has to come before any write; otherwise the table that is already there would be
  // damaged.
  EXPECT_EQ(CodeOf([&] { t.CreateTable(); }), KESTRO_TABLEEXISTS);
  EXPECT_EQ(TableFiles("Inv"), before);

  TKESTROTable& plain = Table("Plain");
  plain.FieldDefs().Add("A", ftString, 5);
  plain.IndexDefs().Add("ByA", "A", 0);
  plain.CreateTable();
  TDataCursor c2(*database->EngineDirectory());
  c2.SetTableName("Plain");
  c2.OpenCursor();
  // Without a declared primary the engine keys the table on the record's own number, in slot 0,
  // and marks that index unique. The declared index goes to slot 1.
  EXPECT_EQ(static_cast<std::uint16_t>(c2.GetIndexDef(0).FieldNumbers[0]), kRecordIDKeyField);
  EXPECT_EQ(c2.GetIndexDef(0).Unique, 1);
  EXPECT_EQ(c2.GetIndexDef(1).Name.View(), "ByA");
  c2.CloseCursor(false);

  TKESTROTable& two = Table("Two");
  two.FieldDefs().Add("A", ftString, 5);
  two.IndexDefs().Add("Plain", "A", 0);
  two.IndexDefs().Add("P1", "A", ixPrimary);
  two.IndexDefs().Add("P2", "A", ixPrimary);
  EXPECT_EQ(TableErrorOf([&] { two.CreateTable(); }), "Only one primary index allowed per table");
  TKESTROTable& wide = Table("Wide");
  wide.FieldDefs().Add("A", ftString, 5);
  // Slot 0 goes to the primary, which is added here because none is declared. The 31 others would
  // need slots 1 to 31, and the last of these is reserved, so 30 is the most that fit.
  for (int i = 0; i < 31; ++i)
    wide.IndexDefs().Add(std::string(1, static_cast<char>('A' + i)), "A", 0);
  EXPECT_EQ(CodeOf([&] { wide.CreateTable(); }), KESTRO_INDEXLIMIT) << "slot 31 is the text index's";
  EXPECT_FALSE(wide.TableExists());
  EXPECT_TRUE(plain.TableExists());
  TKESTROTable& many = Table("Many");
  // The loop runs to 1024 inclusive and so declares 1025 fields.
  for (int i = 0; i <= 1024; ++i)
    many.FieldDefs().Add(std::string("F").append(std::to_string(i)), ftInteger);
  EXPECT_EQ(CodeOf([&] { many.CreateTable(); }), KESTRO_FLDLIMIT) << "refused before the list overflows";
  EXPECT_FALSE(many.TableExists());
}

// ---- whole-table operations ----

TEST_F(KESTROTableTest, LockEmptyDeleteAndRepair) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.Open();
  EXPECT_TRUE(t.TableExists());
  t.LockTable();
  // The lock does not nest: the cursor that holds it is refused a second one just as another
  // cursor is.
  EXPECT_EQ(CodeOf([&] { t.LockTable(); }), KESTRO_LOCKED);
  TKESTROTable& other = Table("Cust");
  other.Open();
  EXPECT_EQ(CodeOf([&] { other.LockTable(); }), KESTRO_LOCKED) << "any cursor of this process";
  t.UnlockTable();
  EXPECT_EQ(CodeOf([&] { t.UnlockTable(); }), KESTRO_UNLOCKFAILED);
  // The table is open in two components and not exclusively, so it may not be emptied; the count
  // after it shows that no record was lost.
  EXPECT_EQ(CodeOf([&] { t.EmptyTable(); }), KESTRO_NEEDEXCLACCESS);
  EXPECT_EQ(t.RecordCount(), 30);
  other.Close();
  t.Close();
  EXPECT_EQ(TableErrorOf([&] { t.LockTable(); }), "Cannot perform this operation on a closed dataset");

  std::vector<std::string> steps;
  // Repair, verify and optimize run here on the closed component. The handler checks that the
  // sender is the table itself and not a helper working for it.
  t.OnRepairProgress = [&](TDataSet& sender, const std::string& step, std::uint16_t) {
    EXPECT_EQ(&sender, &t);
    steps.push_back(step);
  };
  EXPECT_TRUE(t.RepairTable());
  EXPECT_FALSE(steps.empty()) << "the stepped relay reaches the event";
  EXPECT_TRUE(t.VerifyTable());
  int progress = 0;
  t.OnOptimizeProgress = [&](TDataSet&, std::uint16_t) { ++progress; };
  t.OptimizeTable("ByCity", true);
  EXPECT_GT(progress, 0);
  t.SetExclusive(true);
  // Opening exclusively succeeds only because the other component was closed above.
  t.Open();
  t.EmptyTable();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_TRUE(t.Eof());
  t.Close();
  // Open is part of the lambda, so the table is still open after the refusal and has to be closed
  // before the delete that counts.
  EXPECT_EQ(TableErrorOf([&] { t.Open(); t.DeleteTable(); }), "Cannot perform this operation on an open dataset");
  t.Close();
  t.DeleteTable();
  EXPECT_FALSE(t.TableExists());
  EXPECT_EQ(t.DBFlags(), 0);
}

TEST_F(KESTROTableTest, StreamsCarryTheRecordsToAnotherTable) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.SetFilter("Qty = 3");
  t.SetFiltered(true);
  t.Open();
  TMemoryStream stream;
  // The filter decides what is written: only rows 1, 11 and 21 have a quantity of 3, so three
  // records go into the stream.
  t.SaveToStream(stream);
  t.Close();
  // Emptying needs the table exclusively and is done while the component is closed; then it goes
  // back to shared use for the load.
  t.SetExclusive(true);
  t.EmptyTable();
  t.SetExclusive(false);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0);
  t.LoadFromStream(stream);
  EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.Qty == 3; }));

  // A text file with a header line, written and read back by name.
  const std::vector<std::string> names = {"Qty", "Code", "Name"};
  TTextTransfer text;
  text.FileName = dir.File("cust.txt");
  text.Headers = true;
  // Fields points at the list and does not copy it, so names has to outlive the transfer.
  text.Fields = &names;
  int exported = 0;
  t.OnExportProgress = [&](TDataSet&, std::uint16_t) { ++exported; };
  t.ExportTable(text);
  EXPECT_GT(exported, 0) << "the progress relay reaches the event";
  t.Close();
  t.SetExclusive(true);
  t.EmptyTable();
  t.SetExclusive(false);
  t.SetFiltered(false);
  t.Open();
  // With no list given, the header line decides which column goes to which field. The order in the
  // file, Qty first, differs from the table's, so a match by position would mix them up.
  text.Fields = nullptr;
  t.ImportTable(text);
  EXPECT_EQ(AsSet(Codes(t)), Expected([](const TTableRow& r) { return r.Qty == 3; }));
  // C27 is row 21 of the source, as 21 * 7 % 30 = 27, and its name is entry 21 % 7 = 0, Alba.
  EXPECT_EQ(t.Lookup("Code", Variant("C27"), "Name").AsString(), "Alba");
  const std::vector<std::string> unknown = {"Nope"};
  text.Fields = &unknown;
  EXPECT_EQ(CodeOf([&] { t.ExportTable(text); }), KESTRO_OUTOFRANGE);
}

TEST_F(KESTROTableTest, ATableLockOfAnotherProcessHoldsUntilItDies) {
  MakeCust();
  const std::string path = dir.Path().string();
  // The child opens the table through an engine of its own and takes just the path from the
  // parent, so the two meet only at the locks on the files.
  auto holder = std::make_unique<qv7test::TChildProcess>([path] {
    TDataEngine& engine = qv7test::ChildEngine(false);
    qv7test::UseShortLockWaits(engine.Settings);
    TDataSession* session = engine.CreateSession();
    try {
      auto* cursor = new TDataCursor(*session->OpenDataDirectory("Acme", path, false));  // kept until exit
      cursor->SetTableName("Cust");
      cursor->OpenCursor();
      cursor->LockTable();
      // The answer is sent after the lock is taken. The parent waits for it and so cannot try its
      // own lock too early.
      return 'S';
    } catch (...) {
      return 'X';
    }
  });
  ASSERT_EQ(holder->Answer(), 'S');
  TKESTROTable& t = Table("Cust");
  t.Open();
  EXPECT_EQ(CodeOf([&] { t.LockTable(); }), KESTRO_LOCKED) << "after the session's retries";
  holder.reset();  // killed: its lock goes with it
  // Passes without a throw only if the lock went with the process; the child never called
  // UnlockTable.
  t.LockTable();
  t.UnlockTable();
}

// A post that fails inside a transaction, its rollback, then Cancel, Refresh
// and a new insert on the same component: the next transaction commits, so
// nothing of the failed attempt holds a lock on the table.
TEST_F(KESTROTableTest, AFailedPostInARolledBackTransactionLeavesNoLock) {
  TKESTROTable& t = Table("Tax");
  t.FieldDefs().Add("TaxID", ftInteger, 0, true);
  t.FieldDefs().Add("TaxName", ftString, 20);
  t.FieldDefs().Add("Note", ftMemo);
  t.IndexDefs().Add("", "TaxID", ixPrimary);
  t.CreateTable();
  t.Open();
  // This record supplies the key that both rounds below run into.
  t.Append();
  t.FieldByName("TaxID")->SetAsInteger(1);
  t.Post();
  for (bool withTables : {true, false}) {
    SCOPED_TRACE(withTables ? "restricted" : "all tables");
    // An empty list puts every table of the database into the transaction. Both forms are tried,
    // since they may hold different locks.
    const std::vector<std::string> tables = withTables ? std::vector<std::string>{"Tax"} : std::vector<std::string>{};
    t.Insert();
    t.FieldByName("TaxID")->SetAsInteger(1);
    t.FieldByName("TaxName")->SetAsString("GST");
    t.FieldByName("Note")->SetAsString("first try");
    {
      // Leaving the block without Commit rolls the transaction back. The insert itself is still
      // pending after that and has to be ended by Cancel.
      TTransaction transaction(*database, tables);
      EXPECT_EQ(CodeOf([&] { t.Post(); }), KESTRO_KEYVIOL);
    }
    t.Cancel();
    t.Refresh();
    t.Insert();
    // The second round needs a new key, because the 2 of the first one was committed.
    t.FieldByName("TaxID")->SetAsInteger(withTables ? 2 : 3);
    t.FieldByName("Note")->SetAsString("second try");
    TTransaction transaction(*database, tables);
    t.Post();
    EXPECT_NO_THROW(transaction.Commit());
  }
  EXPECT_EQ(t.RecordCount(), 3);
  TKESTROTable& other = Table("Tax");
  other.Open();
  // A table lock from a second component succeeds only if the first has left none behind.
  other.LockTable();
  other.UnlockTable();
}

// New lines of an order inserted in one go, in a transaction: through a
// plain cursor (the records before the last stored without a resync) and
// through a filtered one (an Insert and a Post each). Every record reaches
// both indexes, the dataset stands on the last one between its neighbours,
// and a key repeated part way cancels the insert, the transaction rolling
// back what was stored before it.
TEST_F(KESTROTableTest, InsertRecordsPutsEveryRecordInEveryIndex) {
  using TLine = std::tuple<int, int, int>;  // OrderID, Seq, ItemID
  TKESTROTable& t = Table("Line");
  t.FieldDefs().Add("OrderID", ftInteger, 0, true);
  t.FieldDefs().Add("Seq", ftInteger, 0, true);
  t.FieldDefs().Add("ItemID", ftInteger);
  t.IndexDefs().Add("", "OrderID;Seq", ixPrimary);
  t.IndexDefs().Add("ByItem", "ItemID", 0);
  t.CreateTable();
  t.Open();
  std::set<TLine> stored;
  const auto write = [&](const TLine& line) {
    t.FieldByName("OrderID")->SetAsInteger(std::get<0>(line));
    t.FieldByName("Seq")->SetAsInteger(std::get<1>(line));
    t.FieldByName("ItemID")->SetAsInteger(std::get<2>(line));
  };
  // Orders 1 and 90 lie on both sides of the new ones, 11 to 16, so every insert goes between
  // existing keys and has a neighbour to step to.
  for (const TLine& line : {TLine{1, 1, 7}, TLine{1, 2, 3}, TLine{90, 1, 5}, TLine{90, 2, 1}}) {
    t.Append();
    write(line);
    t.Post();
    stored.insert(line);
  }
  const auto read = [&] {
    return TLine{t.FieldByName("OrderID")->AsInteger(), t.FieldByName("Seq")->AsInteger(),
                 t.FieldByName("ItemID")->AsInteger()};
  };
  // Returns to the primary index when done, so the next case starts in key order.
  const auto readAll = [&](const char* index) {
    t.SetIndexName(index);
    std::vector<TLine> lines;
    for (t.First(); !t.Eof(); t.Next())
      lines.push_back(read());
    t.SetIndexName("");
    return lines;
  };

  struct TCase {
    const char* Name;
    bool Filtered;
    int RepeatAt;  // the line given Seq 1 again, -1 for none
  };
  const TCase cases[] = {
      {"plain", false, -1}, {"filtered", true, -1}, {"plain, a key repeated", false, 2},
      {"filtered, a key repeated", true, 2}, {"plain, the last key repeated", false, 4}, {"one line", false, -1},
  };
  int order = 10;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ++order;
    const std::size_t count = std::string(c.Name) == "one line" ? 1 : 5;
    // The item numbers fall as the sequence rises, 39, 32, 25, 18, 11 for order 11, so the second
    // index must sort them anew. All of them stay above 0 and thus pass the filter. A repeated
    // line gets Seq 1, the key of the first.
    std::vector<TLine> lines;
    for (int i = 0; i < static_cast<int>(count); ++i)
      lines.push_back({order, i == c.RepeatAt ? 1 : i + 1, 50 - 7 * i - order});
    t.SetFilter(c.Filtered ? "ItemID > 0" : "");
    t.SetFiltered(c.Filtered);
    t.First();
    {
      TTransaction transaction(*database, {"Line"});
      const auto insert = [&] { t.InsertRecords(count, [&](std::size_t i) { write(lines[i]); }); };
      if (c.RepeatAt >= 0) {
        // The failure ends the insert state but not the transaction. The lines stored before the
        // repeated key go when the block is left without a Commit.
        EXPECT_EQ(CodeOf(insert), KESTRO_KEYVIOL);
        EXPECT_EQ(t.State(), dsBrowse);
      } else {
        insert();
        EXPECT_EQ(t.State(), dsBrowse);
        EXPECT_EQ(read(), lines.back());
        t.Next();
        EXPECT_EQ(read(), (TLine{90, 1, 5})) << "the next order follows the last line";
        // From the first line of order 90, one step back reaches the last new line and a second
        // the one before it.
        t.Prior();
        t.Prior();
        if (count > 1) {
          EXPECT_EQ(read(), lines[count - 2]);
        }
        transaction.Commit();
        stored.insert(lines.begin(), lines.end());
      }
    }
    t.SetFiltered(false);
    // The dataset may still show records that the rollback removed, so it is read again before the
    // comparison.
    t.Refresh();
    const std::vector<TLine> byKey = readAll("");
    // Both indexes are compared with the rows known to be committed, so an entry missing from one,
    // or left over in it, is found.
    EXPECT_EQ(std::set<TLine>(byKey.begin(), byKey.end()), stored);
    EXPECT_TRUE(std::is_sorted(byKey.begin(), byKey.end()));
    std::vector<TLine> byItem = readAll("ByItem");
    EXPECT_TRUE(std::is_sorted(byItem.begin(), byItem.end(),
                               [](const TLine& a, const TLine& b) { return std::get<2>(a) < std::get<2>(b); }));
    EXPECT_EQ(std::set<TLine>(byItem.begin(), byItem.end()), stored);
  }
  TKESTROTable& other = Table("Line");
  other.Open();
  EXPECT_EQ(other.RecordCount(), static_cast<int>(stored.size()));

  // Every record starts as Insert starts one: the defaults of OnNewRecord
  // reach each line the fill leaves them to.
  t.OnNewRecord = [](TDataSet& d) { d.FieldByName("ItemID")->SetAsInteger(99); };
  t.InsertRecords(3, [&](std::size_t i) {
    t.FieldByName("OrderID")->SetAsInteger(80);
    t.FieldByName("Seq")->SetAsInteger(static_cast<int>(i) + 1);
  });
  t.OnNewRecord = nullptr;
  // A value for the first key field alone limits the table to the three lines of order 80.
  t.SetRange({Variant(80)}, {Variant(80)});
  std::vector<TLine> defaulted;
  for (t.First(); !t.Eof(); t.Next())
    defaulted.push_back(read());
  EXPECT_EQ(defaulted, (std::vector<TLine>{{80, 1, 99}, {80, 2, 99}, {80, 3, 99}}));
}

// The slots a transaction's next appends take are locked together, seen
// taken from another handle until the transaction ends, committed or rolled
// back; the appends take exactly those slots. With a slot free (a record
// deleted), none is locked ahead.
TEST_F(KESTROTableTest, TheSlotsOfComingAppendsAreLockedUntilTheTransactionEnds) {
  TKESTROTable& t = Table("Tax");
  t.FieldDefs().Add("TaxID", ftInteger, 0, true);
  t.IndexDefs().Add("", "TaxID", ixPrimary);
  t.CreateTable();
  t.Open();
  int id = 0;
  const auto append = [&] {
    t.Append();
    t.FieldByName("TaxID")->SetAsInteger(++id);
    t.Post();
  };
  for (int i = 0; i < 3; ++i)
    append();
  // The lock for slot n lies n below this offset, so a higher record number has a lower lock
  // position.
  const std::uint64_t top = Engine()->EngineObject().LockLayout().TopOffset;
  // The probe works on a handle of its own and therefore sees the cursor's locks as any other user
  // of the file would.
  qv7test::TLockProbe probe(dir.File("Tax.dat"));
  ASSERT_TRUE(probe.IsOpen());
  TDataCursor& cursor = *t.Cursor();
  EXPECT_FALSE(cursor.KeepAppendLocks(2)) << "outside a transaction";
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::int32_t next = cursor.DataFile().GetNextNumber();
    {
      TTransaction transaction(*database, {"Tax"});
      ASSERT_TRUE(cursor.KeepAppendLocks(3));
      // Three slots were asked for: with next at 4 these are 4, 5 and 6, while 7 must stay free.
      for (std::int32_t n = next; n < next + 3; ++n)
        EXPECT_FALSE(probe.Free(top - n)) << n;
      EXPECT_TRUE(probe.Free(top - (next + 3)));
      EXPECT_TRUE(probe.Free(top - 1, 3)) << "the stored records stay free";
      append();
      append();
      // Two appends use the first two of the three locked slots. The third stays unused and is
      // given up with the transaction.
      EXPECT_EQ(t.ActiveRecordNumber(), next + 1);
      if (commit)
        transaction.Commit();
    }
    // Four positions from next + 3 down to next: the three that were locked and the one behind
    // them.
    EXPECT_TRUE(probe.Free(top - (next + 3), 4));
  }
  t.First();
  // The deleted record leaves a slot that the next append can reuse, so it is not known to go to
  // the end, and nothing is locked there.
  t.Delete();
  TTransaction transaction(*database, {"Tax"});
  EXPECT_FALSE(cursor.KeepAppendLocks(2));
  const std::int32_t next = cursor.DataFile().GetNextNumber();
  EXPECT_TRUE(probe.Free(top - (next + 1), 2));
}

// An order's lines saved the way an entry window saves them, in one
// transaction over two tables through ranged components: lines whose key
// stays are edited in place, the others deleted, new keys appended. A child
// repeats it over three orders and is killed at random; reopened, each
// order holds in both tables wholly the lines of one round.
TEST_F(KESTROTableTest, AKilledSaveOfEditedDeletedAndAppendedLinesLeavesEachOrderWhole) {
  const std::vector<std::string> names{"MOrdMtl", "MOrdRes"};
  for (const std::string& name : names) {
    TKESTROTable& t = Table(name);
    t.FieldDefs().Add("OrderID", ftInteger, 0, true);
    t.FieldDefs().Add("Seq", ftInteger, 0, true);
    t.FieldDefs().Add("Qty", ftInteger);
    t.FieldDefs().Add("Note", ftMemo);
    t.IndexDefs().Add("", "OrderID;Seq", ixPrimary);
    t.IndexDefs().Add("ByQty", "Qty", {});
    t.CreateTable();
    delete &t;
  }
  // Round R's lines of order R % 3: a seeded set of Seq, Qty R, a note.
  using TLines = std::vector<std::pair<int, std::string>>;  // Seq, Qty and note as text
  // The lines follow from the round and the table alone, so the judging process can work out what
  // a killed child was writing. Seq 1 is in every set, which keeps each order from becoming empty.
  auto linesOf = [](std::uint32_t round, std::size_t table) {
    TLines lines;
    for (int seq = 1; seq <= 6; ++seq)
      if ((round * 7 + table * 3 + static_cast<std::uint32_t>(seq) * 5) % 3 != 0 || seq == 1)
        lines.push_back({seq, std::to_string(round) + "/" + std::string((round * 37 + seq * 11) % 900, 'n')});
    return lines;
  };
  // Saves one order in both tables under a single transaction. It is used to fill the tables first
  // and then by the child for its rounds.
  auto save = [&](std::uint32_t round) {
    const auto order = static_cast<int>(round % 3);
    std::vector<TKESTROTable*> tables;
    for (const std::string& name : names) {
      TKESTROTable& t = Table(name);
      t.SetIndexFieldNames("OrderID;Seq");
      t.Open();
      // The range keeps the loop below to the lines of this order, so the lines of other orders
      // cannot be deleted.
      t.SetRange({Variant(order)}, {Variant(order)});
      tables.push_back(&t);
    }
    TTransaction transaction(*database, names);
    for (std::size_t i = 0; i < tables.size(); ++i) {
      TKESTROTable& t = *tables[i];
      const TLines wanted = linesOf(round, i);
      std::set<int> kept;
      // The loop has no step of its own: Delete already leaves the next record current, and a Next
      // after it would skip a line. Only the edited lines move on by hand.
      for (t.First(); !t.Eof();) {
        const int seq = t.FieldByName("Seq")->AsInteger();
        const auto it = std::find_if(wanted.begin(), wanted.end(), [&](const auto& l) { return l.first == seq; });
        if (it == wanted.end()) {
          t.Delete();
          continue;
        }
        t.Edit();
        t.FieldByName("Qty")->SetAsInteger(static_cast<std::int32_t>(round));
        t.FieldByName("Note")->SetAsString(it->second);
        t.Post();
        kept.insert(seq);
        t.Next();
      }
      // What was not found in the table is new. Since kept lists the edited lines, no key is
      // appended twice.
      for (const auto& [seq, note] : wanted) {
        if (kept.count(seq))
          continue;
        t.Append();
        t.FieldByName("OrderID")->SetAsInteger(order);
        t.FieldByName("Seq")->SetAsInteger(seq);
        t.FieldByName("Qty")->SetAsInteger(static_cast<std::int32_t>(round));
        t.FieldByName("Note")->SetAsString(note);
        t.Post();
      }
    }
    transaction.Commit();
    for (TKESTROTable* t : tables)
      delete t;
  };
  // Order -> table -> (Seq, Qty, note), by the primary index and by ByQty.
  auto read = [&](const std::string& index) {
    std::map<int, std::vector<std::vector<std::tuple<int, int, std::string>>>> orders;
    for (std::size_t i = 0; i < names.size(); ++i) {
      TKESTROTable& t = Table(names[i]);
      t.SetIndexName(index);
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) {
        auto& table = orders[t.FieldByName("OrderID")->AsInteger()];
        // Makes room for both tables as soon as either has a line, so an order missing from one
        // shows as an empty list and fails the comparison.
        table.resize(names.size());
        table[i].emplace_back(t.FieldByName("Seq")->AsInteger(), t.FieldByName("Qty")->AsInteger(),
                              t.FieldByName("Note")->AsString());
      }
      delete &t;
    }
    // Sorting removes the order of the index that was used, so the primary and ByQty readings are
    // equal when they hold the same lines.
    for (auto& [order, tables] : orders)
      for (auto& lines : tables)
        std::sort(lines.begin(), lines.end());
    return orders;
  };
  auto expected = [&](std::uint32_t round) {
    std::vector<std::vector<std::tuple<int, int, std::string>>> tables(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      for (const auto& [seq, note] : linesOf(round, i))
        tables[i].emplace_back(seq, static_cast<int>(round), note);
    return tables;
  };
  // Rounds 0 to 2 give each of the three orders its first lines before a child starts.
  for (std::uint32_t round = 0; round < 3; ++round)
    save(round);
  std::map<int, std::uint32_t> last{{0, 0}, {1, 1}, {2, 2}};  // order -> its last round
  const std::uint32_t base = 3;
  qv7test::TKillHooks hooks;
  hooks.SetUp = [] {};
  // The child counts its rounds from 0, while 0 to 2 are already stored, so each is moved up by
  // base.
  hooks.Round = [&](std::uint32_t round) { save(base + round); };
  int finished = 0, inCommit = 0;
  std::uint32_t first = 0;
  hooks.Judge = [&](const qv7test::TKillStats& sofar) {
    // Journals are counted first, before read opens the tables. One that is left over means that
    // the child died during a commit.
    for (const std::string& name : names)
      inCommit += JournalExists(dir.File(name + kJournalExtension)) ? 1 : 0;
    // Rounds is a running total, so the difference from the last call is the number this child
    // completed.
    const auto ended = static_cast<std::uint32_t>(sofar.Rounds - finished);
    finished = sofar.Rounds;
    for (std::uint32_t round = base + first; round < base + first + ended; ++round)
      last[static_cast<int>(round % 3)] = round;
    const std::uint32_t killed = base + first + ended;
    // The killed round uses up its number too. With first at 0 and four rounds ended, 3 to 6 are
    // complete, 7 was cut off, and the next child begins at 5, which is round 8.
    first += ended + 1;
    const auto primary = read("");
    EXPECT_EQ(read("ByQty"), primary) << "the secondary index shows other lines";
    for (const auto& [order, tables] : primary) {
      // The order of the killed round may hold its new lines, if the commit got through, or its
      // old ones. A mixture, or one table new and the other old, matches neither.
      if (order == static_cast<int>(killed % 3) && tables == expected(killed)) {
        last[order] = killed;
        continue;
      }
      EXPECT_EQ(tables, expected(last.at(order)))
          << "order " << order << " holds neither round " << last.at(order) << " nor round " << killed;
    }
    ASSERT_EQ(primary.size(), 3u);
  };
  qv7test::TKillPlan plan;
  if (const char* kills = std::getenv("QV7_LONG_KILLS"))
    plan.Kills = std::max(1, std::atoi(kills));
  const qv7test::TKillStats stats = qv7test::RunKilledChildren(plan, hooks);
  EXPECT_GT(stats.Rounds, 0);
  // How many kills hit a round is a matter of chance, so these figures are recorded and not
  // checked.
  RecordProperty("KillsInsideARound", stats.InsideARound);
  RecordProperty("JournalsLeft", inCommit);
}

// ---- BLOB streams ----

TEST_F(KESTROTableTest, BlobStreamsShareTheOpenBlobOfTheRecord) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.Open();
  TField* note = t.FieldByName("Note");
  EXPECT_EQ(TableErrorOf([&] { t.CreateBlobStream(note, plat::bmWrite); }), "Table is not in edit or insert mode");
  TField* pic = t.FieldByName("Pic");
  pic->SetReadOnly(true);
  t.Edit();
  // Edit mode is on here, so the refusal is due to the read-only field; a stream for reading is
  // still granted.
  EXPECT_EQ(TableErrorOf([&] { t.CreateBlobStream(pic, plat::bmReadWrite); }), "Field 'Pic' cannot be modified");
  EXPECT_TRUE(t.CreateBlobStream(pic, plat::bmRead)->ReadAll().empty());
  t.Cancel();
  pic->SetReadOnly(false);
  t.Edit();
  {
    // Each block ends the life of its streams, so the next one finds the value as the last left
    // it, still unposted.
    auto w = t.CreateBlobStream(note, plat::bmWrite);
    w->WriteString("hello");
    EXPECT_EQ(w->Size(), 5);
  }
  {
    auto rw = t.CreateBlobStream(note, plat::bmReadWrite);
    EXPECT_EQ(rw->Size(), 5) << "read-write keeps the value";
    // Three bytes past the end of hello is position 8, so the two characters end at 10.
    rw->Seek(3, soEnd);
    rw->WriteString("!!");
    EXPECT_EQ(rw->Size(), 10) << "a write past the end grows the value";
    auto second = t.CreateBlobStream(note, plat::bmRead);
    // The length is given because the gap holds zero bytes, at which a plain literal would end.
    EXPECT_EQ(second->ReadAll(), std::string("hello\0\0\0!!", 10)) << "the second stream sees the first's writes";
    rw->SetSize(4);
    EXPECT_EQ(rw->Size(), 4);
  }
  {
    auto w = t.CreateBlobStream(note, plat::bmWrite);
    EXPECT_EQ(w->Size(), 0) << "write mode empties the value";
    w->WriteString("memo");
  }
  t.Post();
  EXPECT_EQ(note->AsString(), "memo");

  // Without a current record a stream is not attached: it reads nothing.
  TKESTROTable& empty = Table("Cust");
  empty.Open();
  // No code lies in this range, which leaves the open table without a current record.
  empty.SetRange({Variant("none")}, {Variant("none")});
  auto unopened = empty.CreateBlobStream(empty.FieldByName("Note"), plat::bmRead);
  EXPECT_FALSE(static_cast<TKESTROBlobStream&>(*unopened).Opened());
  EXPECT_EQ(unopened->Size(), 0);
  EXPECT_TRUE(unopened->ReadAll().empty());

  // Memo and graphic values from none to megabytes survive the round trip.
  for (TField* field : {note, t.FieldByName("Pic")})
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{511}, std::size_t{3} << 20}) {
      SCOPED_TRACE(field->FieldName() + " " + std::to_string(size));
      // The values contain zero bytes, so a value that was handled as terminated text would come
      // back short.
      std::string value(size, '\0');
      for (std::size_t i = 0; i < size; ++i)
        value[i] = static_cast<char>((i * 131) >> 3);
      t.Edit();
      {
        auto w = t.CreateBlobStream(field, plat::bmWrite);
        w->WriteString(value);
      }
      t.Post();
      // Refresh makes the reading stream take the stored value and not what the edit left in
      // memory.
      t.Refresh();
      auto r = t.CreateBlobStream(field, plat::bmRead);
      EXPECT_EQ(r->ReadAll(), value);
    }
}

// The BLOBs a record's fields wrote stay open in the cursor only until the
// record is posted or cancelled: a table component that appends notes one
// record after another never reaches the cursor's limit of open BLOBs.
TEST_F(KESTROTableTest, PostAndCancelCloseTheBlobsOfTheRecord) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.Open();
  TField* note = t.FieldByName("Note");
  TDataCursor& cursor = *t.Cursor();
  for (int i = 0; i < 200; ++i) {
    t.Append();
    const std::string n = std::to_string(i);
    t.FieldByName("Code")->SetAsString(std::string("N").append(n));
    note->SetAsString(std::string("note ").append(n));
    t.Post();
    ASSERT_EQ(cursor.OpenBlobCount(), 0u) << "after append " << i;
  }
  EXPECT_EQ(note->AsString(), "note 199") << "the posted record reads its stored value";

  struct TStep {
    const char* What;
    bool Insert, Post;
    const char* Code;      // the record then shown (an append's cancel shows the last)
    const char* Expected;  // and its value
  };
  const TStep steps[] = {{"edit, post", false, true, "N199", "changed"},
                         {"edit, cancel", false, false, "N199", "changed"},
                         {"insert, cancel", true, false, "N99", "note 99"}};
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    // Each step starts from N199; the cancelled append before it or a changed position must not
    // influence the next.
    t.Locate("Code", Variant("N199"), {});
    if (step.Insert) {
      t.Append();
      t.FieldByName("Code")->SetAsString("X1");
    } else {
      t.Edit();
    }
    // A cancelled step writes a text that must not be seen again, so a value left over in memory
    // would show as dropped.
    note->SetAsString(step.Post ? "changed" : "dropped");
    if (step.Post)
      t.Post();
    else
      t.Cancel();
    EXPECT_EQ(cursor.OpenBlobCount(), 0u);
    EXPECT_EQ(t.FieldByName("Code")->AsString(), step.Code);
    EXPECT_EQ(note->AsString(), step.Expected);
  }

  // A failed post keeps the value open for another try; the cancel after it
  // closes it.
  t.Append();
  // N1 was appended in the loop above, so this post fails on the primary key.
  t.FieldByName("Code")->SetAsString("N1");
  note->SetAsString("duplicate");
  EXPECT_EQ(CodeOf([&] { t.Post(); }), KESTRO_KEYVIOL);
  EXPECT_EQ(t.State(), dsInsert);
  EXPECT_EQ(note->AsString(), "duplicate");
  t.Cancel();
  EXPECT_EQ(cursor.OpenBlobCount(), 0u);
  t.Close();
  // A fresh open reads from the table, which shows that closing the BLOB at each post did not lose
  // its value.
  t.Open();
  ASSERT_TRUE(t.Locate("Code", Variant("N7"), {}));
  EXPECT_EQ(t.FieldByName("Note")->AsString(), "note 7");
}

TEST_F(KESTROTableTest, AStreamedMemoPostFailingAtAReadKeepsTheEdit) {
  MakeCust();
  TKESTROTable& t = Table("Cust");
  t.Open();
  TField* note = t.FieldByName("Note");
  const std::string value(5000, 'm');
  t.Edit();
  {
    auto w = t.CreateBlobStream(note, plat::bmWrite);
    w->WriteString(value);
  }
  // The files are read after the streaming and before the post, so a difference later can only
  // come from the failed post.
  const auto before = TableFiles("Cust");
  {
    TFaultFileLayer faults;
    // The failing layer replaces the file calls just for this block. The checks and the second
    // post after it run on the real one.
    TScopedOSFileLayer installed(faults);
    faults.FailCall(OS_CALL_READ, 1, EIO, true);
    EXPECT_THROW(t.Post(), EKESTROEngineError);
    faults.ClearFailures();
  }
  EXPECT_EQ(t.State(), dsEdit);
  EXPECT_EQ(t.CreateBlobStream(note, plat::bmRead)->ReadAll(), value) << "the streamed bytes are kept";
  EXPECT_TRUE(TableFiles("Cust") == before) << "the failed post changed no file";
  // Nothing is entered again: the kept edit and its streamed bytes are enough for the second try.
  t.Post();
  t.Refresh();
  EXPECT_EQ(note->AsString(), value);
}

}  // namespace
}  // namespace kestro
