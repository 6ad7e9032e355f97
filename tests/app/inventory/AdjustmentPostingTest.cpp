// The inventory adjustment's record and posting: identifiers and line
// numbers, Cancel's restore, the delete of unposted adjustments, and the
// posting into history rows of type "Adjust" and the balance rule.
#include <QLabel>
#include <QWidget>

#include "app/inventory/AdjustmentPosting.h"
#include "app/inventory/AdjustmentRecord.h"
#include "app/inventory/InvAdjustmentsPostForm.h"
#include "tests/app/inventory/AdjustmentFixture.h"

namespace qv7 {
namespace {

class AdjustmentPostingTest : public qv7test::AdjustmentTest {
protected:
  void SetUp() override {
    AdjustmentTest::SetUp();
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddWarehouse(2, W(2));
    AddItem(500, "I500", "Steel");
    AddItem(501, "I501", "Iron");
    AddStock(500, 1, 3);
  }
};

TEST_F(AdjustmentPostingTest, PostingWritesAdjustRowsAndMovesTheBalances) {
  AddAdjustment(1, 1, "Count correction", {{1, 500, 5}, {2, 500, -5}, {3, 501, -2}});
  AddAdjustment(2, 2, "Already done", {{1, 500, 7}}, true);
  AddAdjustment(3, 2, "Found 0.1", {{1, 500, 0.1}, {2, 500, 0.2}, {3, 500, 0}});

  {
    // The entry window open on this workstation: refused, nothing locked.
    qv7test::TScriptedMessages script;
    script.Answer("A conflicting program is running...\rPlease close 'Inventory Adjustment' form", plat::mrOk);
    QWidget entry;
    entry.setObjectName("frmInvAdjustment");
    TfrmInvAdjustmentsPost post(*window);
    post.btnOKClick();
    EXPECT_EQ(post.result(), QDialog::Rejected);
    EXPECT_TRUE(script.Done());
  }
  EXPECT_FALSE(AdjustmentPosted(1));
  {
    TfrmInvAdjustmentsPost post(*window);
    EXPECT_EQ(post.lblRecordCount()->text(), "2 adjustment(s) to be posted");
    post.btnOKClick();
    EXPECT_EQ(post.result(), QDialog::Accepted);
  }
  using H = TAdjHistRow;
  EXPECT_EQ(AdjustmentHistory(1), (std::vector<H>{{500, 1, 1, 2026, 3, 5, true, "Count correction"},
                                                  {500, 1, 1, 2026, 3, -5, true, "Count correction"},
                                                  {501, 1, 1, 2026, 3, -2, true, "Count correction"}}));
  EXPECT_TRUE(AdjustmentHistory(2).empty());
  EXPECT_EQ(AdjustmentHistory(3).size(), 3u);  // the line of 0 writes its row too
  EXPECT_TRUE(AdjustmentPosted(1));
  EXPECT_TRUE(AdjustmentPosted(3));
  // +5 and -5 leave the balance; a missing row is inserted as entered; the
  // sum is rounded to 6 decimals.
  EXPECT_EQ(OnHand(500, 1), 3);
  EXPECT_EQ(OnHand(501, 1), -2);
  EXPECT_EQ(OnHand(500, 2), 0.3);
  EXPECT_EQ(Row("IBalance", "ItemID;WarehouseID", {plat::Variant(501), plat::Variant(1)}, "QtyShippedNotYetUpd")
                .IsNull(),
            true);
  ExpectBalancesFollowHistory({{{500, 1}, 3}});
  // Nothing left: a second run finds nothing and a stale set posts nothing.
  EXPECT_TRUE(UnpostedAdjustments(Db()).empty());
  EXPECT_EQ(PostAdjustments(Db(), {1, 3, 99}), 0);
  EXPECT_EQ(AdjustmentHistory(1).size(), 3u);
}

TEST_F(AdjustmentPostingTest, NumbersRestoreAndDelete) {
  EXPECT_EQ(TakeAdjustmentID(Db()), 0);  // an empty counter reads 0
  EXPECT_EQ(TakeAdjustmentID(Db()), 1);
  AddAdjustment(1, 1, "Shelf", {{1, 500, 1}, {2, 501, 0}, {4, 500, -3}});
  AddAdjustment(2, 1, "Posted", {{1, 500, 1}}, true);
  AddAdjustment(3, 1, "Empty", {});
  // Line numbers continue after the highest, also past deleted ones.
  struct {
    std::int32_t Adjustment, Next;
  } next[] = {{1, 5}, {3, 1}, {99, 1}};
  for (const auto& c : next)
    EXPECT_EQ(NextAdjustmentLineNo(Db(), c.Adjustment), c.Next) << c.Adjustment;

  // Cancel puts back the snapshot: deleted and changed lines return, new
  // ones go, entries without a number are left out.
  TIAdjDetRecords snapshot = ReadAdjustmentLines(Db(), 1);
  ASSERT_EQ(snapshot.size(), 3u);
  TIAdjDetRecords typed = {{1, 2, 501, 9}, {1, 5, 500, 1}};
  RestoreAdjustmentLines(Db(), 1, typed);
  EXPECT_EQ(ReadAdjustmentLines(Db(), 1), typed);
  TIAdjDetRecords withUnnumbered = snapshot;
  withUnnumbered.push_back({1, 0, 501, 4});
  RestoreAdjustmentLines(Db(), 1, withUnnumbered);
  EXPECT_EQ(ReadAdjustmentLines(Db(), 1), snapshot);

  // The delete: Cancel keeps it, a posted one is refused, OK takes the
  // header and only its own lines.
  {
    qv7test::TScriptedMessages script;
    script.Answer("Delete adjustment 'Shelf'?", plat::mrCancel);
    EXPECT_THROW(AskDeleteAdjustment(Db(), 1), plat::EAbort);
    script.Answer("Delete adjustment 'Posted'?", plat::mrOk);
    try {
      AskDeleteAdjustment(Db(), 2);
      ADD_FAILURE() << "a posted adjustment was deleted";
    } catch (const plat::Exception& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to delete adjustment 'Posted'...\rIt has already been posted");
    }
    script.Answer("Delete adjustment 'Shelf'?", plat::mrOk);
    AskDeleteAdjustment(Db(), 1);
    EXPECT_TRUE(script.Done());
  }
  EXPECT_TRUE(ReadAdjustmentLines(Db(), 1).empty());
  EXPECT_EQ(ReadAdjustmentLines(Db(), 2).size(), 1u);
  EXPECT_EQ(Count("IAdjust"), 2);
  DeleteAdjustment(Db(), 77);  // not there: left alone
  EXPECT_EQ(Count("IAdjust"), 2);
}

}  // namespace
}  // namespace qv7
