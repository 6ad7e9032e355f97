// Data links and sources: a grid-like link seeing a window of buffered rows
// move as the dataset scrolls, field links, master-detail following, and the
// circular-link check.
#include <gtest/gtest.h>

#include "platform/data/DataMessages.h"
#include "tests/platform/data/DataSetFixture.h"

using namespace plat;

namespace {

// The IDs of the rows a link's window shows, read the way a grid paints:
// by switching the link's active row, never by moving the dataset.
std::vector<int> Window(TDataLink& link, TDataSet& ds) {
  std::vector<int> ids;
  // The active row is saved here and put back after the loop. Otherwise later field reads would
  // come from the last row painted instead of the dataset's current record.
  int save = link.ActiveRecord();
  for (int row = 0; row < link.RecordCount(); ++row) {
    link.SetActiveRecord(row);
    ids.push_back(ds.FieldByName("ID")->AsInteger());
  }
  link.SetActiveRecord(save);
  return ids;
}

// Fixture with ten invoices and a link that shows four rows at a time. Callbacks record how far
// the window shifted and how often the link was told that the whole view changed.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    qv7test::DefineInvoice(ds);
    src.SetDataSet(&ds);
    grid.SetBufferCount(4);
    grid.SetDataSource(&src);
    grid.OnDataSetScrolled = [this](int distance) { scrolls.push_back(distance); };
    grid.OnDataSetChanged = [this] { ++changes; };
    qv7test::FillInvoice(ds, 10);
    // The callbacks were already connected while the rows were filled in, so both records are
    // cleared and tests count their own moves only.
    scrolls.clear();
    changes = 0;
  }
  // Members are destroyed in reverse order, so the link goes before its source and the source
  // before the dataset.
  TMemoryDataSet ds;
  TDataSource src;
  TDataLink grid;
  std::vector<int> scrolls;
  int changes = 0;
};

TEST_F(WindowTest, WindowMovesWithTheActiveRecord) {
  EXPECT_EQ(ds.BufferCount(), 4);
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(grid.ActiveRecord(), 0);
  // Moves from ID 1 to ID 4, which is already in the window: the active row changes, the window
  // stays and the reported distance is 0.
  ds.MoveBy(3);
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  int fetched = ds.FetchCount();
  ds.Next();
  EXPECT_EQ(ds.FetchCount() - fetched, 1) << "one row past the window costs one fetch";
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  // From ID 5 on the bottom row, three further rows shift the window by three, from 2-5 to 5-8.
  ds.MoveBy(3);
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(scrolls, (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 8) << "painting rows left the active record alone";

  ds.Last();
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{7, 8, 9, 10}));
  EXPECT_EQ(grid.ActiveRecord(), 3);
  // Expected total for all moves so far; the three earlier moves were reported as scrolls.
  EXPECT_EQ(changes, 1);
  scrolls.clear();
  // From ID 10 on row 3 to ID 6. Three of the four steps stay within 7-10, so the window shifts by
  // one and the distance is -1, not -4.
  ds.MoveBy(-4);
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{6, 7, 8, 9}));
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(scrolls, (std::vector<int>{-1}));
  ds.Next();
  EXPECT_TRUE(!ds.Eof());
  // Only three records follow ID 7, so the move stops on the last one and sets Eof.
  ds.MoveBy(100);
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 10);
}

// The dataset keeps as many buffers as its most demanding link needs, and a smaller link shows a
// part of them that holds the active record.
TEST_F(WindowTest, SeveralLinksShareTheLargestBufferCount) {
  TDataLink small;
  small.SetBufferCount(2);
  small.SetDataSource(&src);
  EXPECT_EQ(ds.BufferCount(), 4);
  ds.MoveBy(3);  // active row 3 of the dataset's four
  // The two-row link has to slide to buffer rows 2 and 3 to keep ID 4 in view, so its own active
  // row is 1 while the dataset's is 3.
  EXPECT_EQ(Window(small, ds), (std::vector<int>{3, 4}));
  EXPECT_EQ(small.ActiveRecord(), 1);
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{1, 2, 3, 4}));

  grid.SetBufferCount(6);
  EXPECT_EQ(ds.BufferCount(), 6);
  std::vector<int> bigger = Window(grid, ds);
  // The size is asserted before indexing, so a short window ends the test instead of reading past
  // the vector.
  ASSERT_EQ(bigger.size(), 6u);
  EXPECT_EQ(bigger[grid.ActiveRecord()], 4) << "the active record stays in view";
  grid.SetBufferCount(3);
  small.SetDataSource(nullptr);
  EXPECT_EQ(ds.BufferCount(), 3);
  std::vector<int> smaller = Window(grid, ds);
  ASSERT_EQ(smaller.size(), 3u);
  EXPECT_EQ(smaller[grid.ActiveRecord()], 4);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 4);
}

TEST_F(WindowTest, InsertShowsTheNewRowInPlace) {
  ds.MoveBy(2);
  // The new row takes row 2 from ID 3, which moves down to row 3 and pushes ID 4 out of the
  // window.
  ds.Insert();
  std::vector<int> w = Window(grid, ds);
  EXPECT_EQ(grid.ActiveRecord(), 2);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], 2);
  EXPECT_EQ(w[2], 0) << "the new, empty row";
  EXPECT_EQ(w[3], 3);
  ds.Cancel();
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
  // ID 4 moves up into the deleted row's place, and ID 5 is brought in to keep four rows filled.
  ds.Delete();
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{1, 2, 4, 5}));
}

TEST_F(WindowTest, LinkStateFollowsTheDataSet) {
  std::vector<std::string> seen;
  grid.OnActiveChanged = [&] { seen.push_back(grid.Active() ? "active" : "inactive"); };
  grid.OnEditingChanged = [&] { seen.push_back(grid.Editing() ? "editing" : "browsing"); };
  ds.Edit();
  ds.Cancel();
  ds.Close();
  EXPECT_EQ(grid.RecordCount(), 0);
  ds.Open();
  // Each transition is expected exactly once and in order: edit, cancel, close, open.
  EXPECT_EQ(seen, (std::vector<std::string>{"editing", "browsing", "inactive", "active"}));
  src.SetEnabled(false);
  EXPECT_FALSE(grid.Active());
  src.SetEnabled(true);
  EXPECT_TRUE(grid.Active());
  EXPECT_EQ(Window(grid, ds), (std::vector<int>{1, 2, 3, 4}));
}

TEST(FieldLinkTest, ControlEditsThroughTheLink) {
  TMemoryDataSet ds;
  qv7test::DefineInvoice(ds);
  TDataSource src(&ds);
  TFieldDataLink link;
  std::string shown;  // what the "control" displays
  std::string typed;
  bool focused = false;
  // The link can have no field, for instance before a dataset is open, hence the null check.
  link.OnDataChange = [&] { shown = link.Field() ? link.Field()->DisplayText() : ""; };
  link.OnUpdateData = [&] { link.Field()->SetText(typed); };
  link.OnFocusRequest = [&] { focused = true; };
  link.SetFieldName("Name");
  link.SetDataSource(&src);
  qv7test::FillInvoice(ds, 2);
  EXPECT_EQ(shown, "Name1");
  ds.Next();
  EXPECT_EQ(shown, "Name2");
  EXPECT_TRUE(link.Edit()) << "AutoEdit puts the dataset into edit";
  EXPECT_EQ(ds.State(), dsEdit);
  typed = "Typed";
  link.Modified();
  ds.Post();  // asks the control for its text first
  EXPECT_EQ(ds.FieldByName("Name")->AsString(), "Typed");
  EXPECT_EQ(shown, "Typed");

  // The required-field check asks the control of the missing field for focus.
  ds.FieldByName("Name")->SetRequired(true);
  ds.Append();
  // ID is filled in so that the empty Name is what makes Post fail.
  ds.FieldByName("ID")->SetAsInteger(5);
  typed.clear();
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_TRUE(focused);
  // The failed Post leaves the new record pending; cancelling returns to browse, the state the
  // AutoEdit check below starts from.
  ds.Cancel();
  src.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), dsBrowse);
  EXPECT_THROW(link.SetFieldName("Nope"), EDatabaseError) << "a control bound to a missing field";
  link.SetDataSource(nullptr);
  EXPECT_EQ(link.Field(), nullptr);
}

// ---- master-detail ----

class MasterDetailTest : public ::testing::Test {
protected:
  void SetUp() override {
    master.SetName("tblARInv");
    master.FieldDefs().Add("ARInvoiceID", ftInteger);
    master.FieldDefs().Add("InvoiceNo", ftString, 10);
    master.Open();
    for (int id : {1, 2, 3})
      master.AppendRecord({id, "INV" + std::to_string(id)});
    // Appending leaves the master on its last invoice; the tests start from invoice 1.
    master.First();
    masterSrc.SetName("dsARInv");
    masterSrc.SetDataSet(&master);

    detail.SetName("tblARInvDet");
    detail.FieldDefs().Add("ARInvoiceID", ftInteger);
    detail.FieldDefs().Add("Seq", ftInteger);
    detail.FieldDefs().Add("Quantity", ftFloat);
    // The link field comes first in the index, so one invoice's lines lie together, ordered by
    // Seq.
    detail.SetIndexFieldNames("ARInvoiceID;Seq");
    detail.Open();
    // Appended out of order; the index orders them.
    detail.AppendRecord({1, 2, 20.0});
    detail.AppendRecord({2, 1, 5.0});
    detail.AppendRecord({1, 1, 10.0});
    detail.AppendRecord({3, 1, 7.0});
    detail.AppendRecord({1, 3, 30.0});
    // Linked after loading, so lines of all three invoices are appended with no master restricting
    // the detail.
    detail.SetMasterSource(&masterSrc);
    detail.SetMasterFields("ARInvoiceID");
  }

  // Walks the detail lines in view and returns to the first, so callers can read that line's
  // fields afterwards.
  std::vector<int> Seqs() {
    std::vector<int> seqs;
    detail.First();
    while (!detail.Eof()) {
      seqs.push_back(detail.FieldByName("Seq")->AsInteger());
      detail.Next();
    }
    detail.First();
    return seqs;
  }

  TMemoryDataSet master, detail;
  TDataSource masterSrc;
};

TEST_F(MasterDetailTest, DetailFollowsTheMaster) {
  EXPECT_EQ(Seqs(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(detail.RecordCount(), 3);
  master.Next();
  EXPECT_EQ(detail.RecordCount(), 1);
  EXPECT_EQ(detail.FieldByName("Quantity")->AsFloat(), 5.0);
  master.Last();
  EXPECT_EQ(detail.FieldByName("Quantity")->AsFloat(), 7.0);
  master.Locate("ARInvoiceID", 1, 0);
  EXPECT_EQ(detail.RecordCount(), 3);
}

TEST_F(MasterDetailTest, NewDetailRecordsCarryTheMasterKey) {
  master.Next();
  // No invoice has key -1, so this value surviving would show that OnNewRecord did not run.
  int seenKey = -1;
  detail.OnNewRecord = [&](TDataSet& d) { seenKey = d.FieldByName("ARInvoiceID")->AsInteger(); };
  detail.Append();
  EXPECT_EQ(seenKey, 2) << "the key is there before OnNewRecord runs";
  detail.FieldByName("Seq")->SetAsInteger(2);
  detail.Post();
  EXPECT_EQ(Seqs(), (std::vector<int>{1, 2}));
  master.Prior();
  EXPECT_EQ(detail.RecordCount(), 3);
}

// Invoice 1's first line changes from 10 to 11 and must still hold 11 after the master moves away
// and back.
TEST_F(MasterDetailTest, MasterInsertEmptiesTheDetailAndAPendingLineIsPosted) {
  detail.Edit();
  detail.FieldByName("Quantity")->SetAsFloat(11);
  master.Next();  // the detail stores its pending change before following
  master.Prior();
  EXPECT_EQ(detail.FieldByName("Quantity")->AsFloat(), 11.0);
  master.Insert();
  EXPECT_TRUE(detail.IsEmpty()) << "a new invoice has no lines";
  master.Cancel();
  EXPECT_EQ(detail.RecordCount(), 3);
}

TEST_F(MasterDetailTest, DisabledControlsHoldTheDetailAndClosingTheMasterReleasesIt) {
  master.DisableControls();
  master.Next();
  EXPECT_EQ(detail.RecordCount(), 3) << "still showing invoice 1";
  master.EnableControls();
  EXPECT_EQ(detail.RecordCount(), 1);
  master.Close();
  // All five lines of the three invoices are visible again.
  EXPECT_EQ(detail.RecordCount(), 5) << "without a master the range is dropped";
  master.Open();
  EXPECT_EQ(detail.RecordCount(), 3);
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
  TDataSource detailSrc(&detail);
  detailSrc.SetName("dsARInvDet");
  try {
    master.SetMasterSource(&detailSrc);
    FAIL();
  } catch (const EDatabaseError& e) {
    // The message starts with the name of the component whose link was being set: the dataset
    // here, the source below.
    EXPECT_EQ(e.Message(), "tblARInv: Circular data links are not allowed");
  }
  EXPECT_THROW(detail.SetMasterSource(&detailSrc), EDatabaseError) << "linked to itself";
  try {
    masterSrc.SetDataSet(&detail);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "dsARInv: Circular data links are not allowed");
  }
  // A refused assignment leaves the earlier link in place.
  EXPECT_EQ(masterSrc.DataSet(), &master);
  EXPECT_TRUE(detail.IsLinkedTo(&detailSrc));
  EXPECT_TRUE(master.IsLinkedTo(&detailSrc)) << "the detail's source leads back to the master";
  // The link runs one way: detailSrc leads to detail, then through masterSrc to master, but
  // masterSrc leads only to master.
  EXPECT_FALSE(detail.IsLinkedTo(&masterSrc));
}

// Either end may go first: a destroyed link leaves its source's list and gives up its buffers, and
// a destroyed dataset leaves its source empty and inactive.
TEST(DataSourceLifetimeTest, SourcesAndLinksDetachWhenDestroyed) {
  auto ds = std::make_unique<TMemoryDataSet>();
  qv7test::DefineInvoice(*ds);
  TDataSource src(ds.get());
  auto link = std::make_unique<TDataLink>();
  link->SetBufferCount(3);
  link->SetDataSource(&src);
  qv7test::FillInvoice(*ds, 5);
  EXPECT_EQ(ds->BufferCount(), 3);
  link.reset();
  EXPECT_EQ(src.DataLinkCount(), 0);
  // With no link asking for three rows, the dataset falls back to a single buffer.
  EXPECT_EQ(ds->BufferCount(), 1);
  TDataLink other;
  other.SetDataSource(&src);
  ds.reset();
  EXPECT_EQ(src.DataSet(), nullptr);
  EXPECT_FALSE(other.Active());
  EXPECT_EQ(src.State(), dsInactive);
}

}  // namespace
