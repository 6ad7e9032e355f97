// Cancel's restore of an order's lines and the delete of an order under
// failing disks and killed processes: a failure at any write or flush
// leaves every table file as it was, and a process killed while it edits,
// cancels and deletes orders leaves no line without its order and each
// order's lines the stored set, summing to its amount.
#include <map>

#include "app/purchase_orders/PurchaseOrderRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class PurchaseOrderFaultTest : public qv7test::PurchaseOrderTest {
protected:
  // Order ID with three lines (Seq 1, 2, 5), its amount theirs.
  void AddThreeLineOrder(std::int32_t id) {
    AddPurchaseOrder(id, std::to_string(10000 + id), {{1, 1, 1, 10.0}, {2, 2, 2, 12.5}, {5, 3, 2, 7.25}});
  }
  // What an edit stores before its Cancel: every line's quantity raised by
  // 10, received and completed, and two more lines, Seq 6 and 7.
  void EditEveryLine(std::int32_t id) {
    auto lines = Table("POrdDet");
    lines->SetIndexFieldNames("OrderID;Seq");
    lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
    for (lines->First(); !lines->Eof(); lines->Next()) {
      lines->Edit();
      lines->FieldByName("QtyOrdered")->SetAsFloat(lines->FieldByName("QtyOrdered")->AsFloat() + 10);
      lines->FieldByName("QtyReceived")->SetAsFloat(1);
      lines->FieldByName("Completed")->SetAsBoolean(true);
      lines->Post();
    }
    lines->CancelRange();
    for (std::int32_t seq : {6, 7}) {
      lines->Append();
      lines->FieldByName("OrderID")->SetAsInteger(id);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("QtyOrdered")->SetAsFloat(seq);
      lines->FieldByName("VItemID")->SetAsInteger(2);
      lines->FieldByName("UnitCost")->SetAsFloat(1.0);
      lines->Post();
    }
    lines->Close();
  }
  // Lines whose order is gone.
  int POrphans() {
    auto orders = Table("POrder");
    auto lines = Table("POrdDet");
    int orphans = 0;
    for (lines->First(); !lines->Eof(); lines->Next())
      if (!orders->Locate("OrderID", lines->FieldByName("OrderID")->AsVariant(), {}))
        ++orphans;
    return orphans;
  }
};

TEST_F(PurchaseOrderFaultTest, AFailureAtAnyWriteOrFlushOfTheRestoreOrTheDeleteChangesNoFile) {
  AddThreeLineOrder(7);
  AddThreeLineOrder(8);
  const TPOrdDetRecords stored = StoredPOrdDetLines(Db(), 7);
  EditEveryLine(7);
  CloseAll();
  int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change = [&] { RestorePOrdDetLines(Db(), 7, stored); },
       .Done =
           [&] {
             EXPECT_EQ(StoredPOrdDetLines(Db(), 7), stored);
             EXPECT_EQ(StoredPOrdDetLines(Db(), 8).size(), 3u);
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  reported = qv7test::FailEachWrite({.Folder = company,
                                     .Change = [&] { EXPECT_TRUE(DeletePurchaseOrder(Db(), 8)); },
                                     .Done =
                                         [&] {
                                           EXPECT_TRUE(StoredPOrdDetLines(Db(), 8).empty());
                                           EXPECT_EQ(StoredPOrdDetLines(Db(), 7), stored);
                                           EXPECT_EQ(POrphans(), 0);
                                         },
                                     .Close = [&] { CloseAll(); },
                                     .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  Reopen();
}

TEST_F(PurchaseOrderFaultTest, AKilledProcessLeavesNoLineWithoutItsOrderAndEachOrdersLinesWhole) {
  constexpr std::int32_t kOrders = 6;
  for (std::int32_t id = 1; id <= kOrders; ++id)
    AddThreeLineOrder(id);
  std::map<std::int32_t, TPOrdDetRecords> stored, edited;
  for (std::int32_t id = 1; id <= kOrders; ++id) {
    stored[id] = StoredPOrdDetLines(Db(), id);
    kestro::TTransaction edit(Db(), {"POrdDet"});  // rolled back as it ends
    EditEveryLine(id);
    edited[id] = StoredPOrdDetLines(Db(), id);
  }
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // An edit changes every line and adds two (one step here, so that a
    // kill leaves either before or after it), then its Cancel puts the
    // stored three back; every third round deletes the order (never the
    // last, so the judge always has one to look at).
    const std::int32_t id = 1 + static_cast<std::int32_t>(round % kOrders);
    if (round % 3 == 2 && id != kOrders) {
      DeletePurchaseOrder(Db(), id);
      return;
    }
    kestro::TTransaction edit(Db(), {"POrdDet"});
    EditEveryLine(id);
    edit.Commit();
    RestorePOrdDetLines(Db(), id, stored[id]);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    EXPECT_EQ(POrphans(), 0) << "a line outlived its order";
    for (std::int32_t id = 1; id <= kOrders; ++id) {
      TPOrdDetRecords lines = StoredPOrdDetLines(Db(), id);
      if (!Table("POrder")->Locate("OrderID", plat::Variant(id), {})) {
        EXPECT_TRUE(lines.empty()) << "order " << id;
        continue;
      }
      if (lines == edited[id]) {
        // Killed with the window still open, before its Cancel: the next
        // Cancel puts them back.
        RestorePOrdDetLines(Db(), id, stored[id]);
        lines = StoredPOrdDetLines(Db(), id);
      }
      EXPECT_EQ(lines, stored[id]) << "order " << id;
      EXPECT_EQ(BrokenOrderRules(id), "") << "order " << id;
    }
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Reopen();
}

}  // namespace
}  // namespace qv7
