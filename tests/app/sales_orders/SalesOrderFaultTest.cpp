// Cancel's restore of an order's lines and the delete of an order under
// failing disks and killed processes: a failure at any write or flush
// leaves every table file as it was, and a process killed while it edits,
// cancels and deletes orders leaves no line without its order and each
// order's lines wholly the stored set, its amount and taxes theirs.
#include <map>

#include "app/sales_orders/SalesOrderRecord.h"
#include "engine/components/KESTRODatabase.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class SalesOrderFaultTest : public qv7test::SalesOrderTest {
protected:
  // Order ID with three lines (Seq 1, 2, 5) as stored by the dialog.
  void AddThreeLineOrder(std::int32_t id) {
    AddSalesOrder(id, std::to_string(10000 + id),
                  {{1, 1, 500, 10.0, "GP"}, {2, 2, 501, 12.5, "X"}, {5, 3, 503, 7.25, "G"}});
  }
  // What an edit stores before its Cancel: every line's quantity raised by
  // 10 and marked completed, and two more lines, Seq 6 and 7.
  void EditEveryLine(std::int32_t id) {
    auto lines = Table("SOrdDet");
    lines->SetIndexFieldNames("OrderID;Seq");
    lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
    for (lines->First(); !lines->Eof(); lines->Next()) {
      lines->Edit();
      lines->FieldByName("QtyOrdered")->SetAsFloat(lines->FieldByName("QtyOrdered")->AsFloat() + 10);
      lines->FieldByName("Completed")->SetAsBoolean(true);
      lines->Post();
    }
    lines->CancelRange();
    for (std::int32_t seq : {6, 7}) {
      lines->Append();
      lines->FieldByName("OrderID")->SetAsInteger(id);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("QtyOrdered")->SetAsFloat(seq);
      lines->FieldByName("ItemID")->SetAsInteger(503);
      lines->FieldByName("UnitPrice")->SetAsFloat(1.0);
      lines->FieldByName("TaxCodes")->SetAsString("G");
      lines->Post();
    }
    lines->Close();
  }
  // Lines whose order is gone.
  int Orphans() {
    auto orders = Table("SOrder");
    auto lines = Table("SOrdDet");
    int orphans = 0;
    for (lines->First(); !lines->Eof(); lines->Next())
      if (!orders->Locate("OrderID", lines->FieldByName("OrderID")->AsVariant(), {}))
        ++orphans;
    return orphans;
  }
};

TEST_F(SalesOrderFaultTest, AFailureAtAnyWriteOrFlushOfTheRestoreOrTheDeleteChangesNoFile) {
  AddThreeLineOrder(7);
  AddThreeLineOrder(8);
  const TSOrdDetRecords stored = StoredSOrdDetLines(Db(), 7);
  EditEveryLine(7);
  CloseAll();
  int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change = [&] { RestoreSOrdDetLines(Db(), 7, stored); },
       .Done =
           [&] {
             EXPECT_EQ(StoredSOrdDetLines(Db(), 7), stored);
             EXPECT_EQ(StoredSOrdDetLines(Db(), 8).size(), 3u);
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  reported = qv7test::FailEachWrite({.Folder = company,
                                     .Change = [&] { EXPECT_TRUE(DeleteSalesOrder(Db(), 8)); },
                                     .Done =
                                         [&] {
                                           EXPECT_TRUE(StoredSOrdDetLines(Db(), 8).empty());
                                           EXPECT_EQ(StoredSOrdDetLines(Db(), 7), stored);
                                           EXPECT_EQ(Orphans(), 0);
                                         },
                                     .Close = [&] { CloseAll(); },
                                     .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  Reopen();
}

TEST_F(SalesOrderFaultTest, AKilledProcessLeavesNoLineWithoutItsOrderAndEachOrdersLinesWhole) {
  constexpr std::int32_t kOrders = 6;
  for (std::int32_t id = 1; id <= kOrders; ++id)
    AddThreeLineOrder(id);
  std::map<std::int32_t, TSOrdDetRecords> stored, edited;
  for (std::int32_t id = 1; id <= kOrders; ++id) {
    stored[id] = StoredSOrdDetLines(Db(), id);
    kestro::TTransaction edit(Db(), {"SOrdDet"});  // rolled back as it ends
    EditEveryLine(id);
    edited[id] = StoredSOrdDetLines(Db(), id);
  }
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // An edit changes every line and adds two (as one step here, so that
    // what a kill leaves is either before or after it), then its Cancel
    // puts the stored three back; every third round deletes the order (the
    // last order is never deleted, so the judge always has one to look at).
    const std::int32_t id = 1 + static_cast<std::int32_t>(round % kOrders);
    if (round % 3 == 2 && id != kOrders) {
      DeleteSalesOrder(Db(), id);
      return;
    }
    kestro::TTransaction edit(Db(), {"SOrdDet"});
    EditEveryLine(id);
    edit.Commit();
    RestoreSOrdDetLines(Db(), id, stored[id]);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    EXPECT_EQ(Orphans(), 0) << "a line outlived its order";
    for (std::int32_t id = 1; id <= kOrders; ++id) {
      TSOrdDetRecords lines = StoredSOrdDetLines(Db(), id);
      if (Table("SOrder")->Locate("OrderID", plat::Variant(id), {}) == false) {
        EXPECT_TRUE(lines.empty()) << "order " << id;
        continue;
      }
      if (lines == edited[id]) {
        // Killed with the dialog still open, before its Cancel: the next
        // Cancel puts them back.
        RestoreSOrdDetLines(Db(), id, stored[id]);
        lines = StoredSOrdDetLines(Db(), id);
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
