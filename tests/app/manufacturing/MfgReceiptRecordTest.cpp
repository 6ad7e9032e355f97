// The manufacturing receipt's rules without its window: numbers from
// ItemCtl, the lines and default quantity computed from the order, the
// count moved between orders and given back by Cancel (refused whole when
// another workstation holds an order), and the delete's refusals.
#include <memory>

#include "tests/app/manufacturing/MfgReceiptFixture.h"
#include "tests/app/shell/main/ShellTables.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

// The order's lines are scaled by received / ordered, then material is divided by (1 - waste). For
// 30 of 100 with 50 of material and 10 % waste that is 15 / 0.9 = 16.667, and 8 hours become 2.4.
// Waste of 100 % and an order for 0 would both divide by zero, so they give 0 instead. Materials
// keep three decimals and hours two: 1/16 = 0.0625 becomes 0.062, and 2/16 = 0.125 becomes 0.12.
TEST(MfgReceiptLines, ScaleTheOrdersLinesToTheQuantityMadeWithWasteGrossedUp) {
  const struct {
    const char* Case;
    double Received, OrderQty, Material;
    std::optional<double> Waste;
    double Hours, WantMaterial, WantHours;
  } cases[] = {
      {"order of 100, 10 % waste", 30, 100, 50, 10.0, 8, 16.667, 2.4},
      {"no waste given", 30, 100, 50, std::nullopt, 8, 15, 2.4},
      {"all waste", 30, 100, 50, 100.0, 8, 0, 2.4},
      {"order for 0", 30, 0, 50, 10.0, 8, 0, 0},
      {"reversal", -5, 100, 50, 0.0, 8, -2.5, -0.4},
      {"ties go to the even neighbour", 1, 16, 1, std::nullopt, 2, 0.062, 0.12},
  };
  for (const auto& c : cases) {
    const TMfgReceiptLines lines =
        MfgReceiptLinesFromOrder(7, c.Received, c.OrderQty, {{3, 5, 500, c.Material, c.Waste}, {3, 9, 501, 0, {}}},
                                 {{3, 4, 2, c.Hours, "Bake"}});
    EXPECT_EQ(lines.Materials, (TMRecMtlRecords{{7, 1, 500, c.WantMaterial}, {7, 2, 501, 0}})) << c.Case;
    EXPECT_EQ(lines.Resources, (TMRecResRecords{{7, 1, 2, c.WantHours, "Bake"}})) << c.Case;
  }
  // What is left of the order, 0 once it is over-received.
  EXPECT_EQ(MfgReceiptDefaultQty(100, 40), 60);
  EXPECT_EQ(MfgReceiptDefaultQty(100, 120), 0);
  // 0.125 is left, and the tie at two decimals goes to the even 0.12.
  EXPECT_EQ(MfgReceiptDefaultQty(100, 99.875), 0.12);
}

class MfgReceiptRecordTest : public qv7test::MfgReceiptTest {
protected:
  void SetUp() override {
    MfgReceiptTest::SetUp();
    AddOrdersAAndB();
  }
};

TEST_F(MfgReceiptRecordTest, NumbersComeFromItemCtl) {
  // The ID is handed out as stored, even 0, but a stored number outside its range restarts at
  // 1001: 0 and 10000001 do, while 10000000 is still used. That last case stores 10000001, so the
  // next receipt would restart.
  const struct {
    std::int32_t StoredID, StoredNo;
    std::int32_t ID;
    const char* Number;
    std::int32_t NextNo;
  } cases[] = {
      {0, 500, 0, "1001", 1002},         {7, 0, 7, "1001", 1002},
      {8, 10000001, 8, "1001", 1002},    {9, 1001, 9, "1001", 1002},
      {10, 10000000, 10, "10000000", 10000001},
  };
  for (const auto& c : cases) {
    // Each case needs its own single counter row, so the previous case's row goes first.
    Empty("ItemCtl");
    Put("ItemCtl", {{"NextMfgReceiptID", c.StoredID}, {"NextMfgReceiptNo", c.StoredNo}, {"NextMfgOrderNo", 20000}});
    const TReceiptNumbers numbers = TakeMfgReceiptNumbers(Db());
    EXPECT_EQ(numbers.ReceiptID, c.ID) << c.StoredNo;
    EXPECT_EQ(numbers.ReceiptNo, c.Number) << c.StoredNo;
    auto counter = Table("ItemCtl");
    EXPECT_EQ(counter->FieldByName("NextMfgReceiptID")->AsInteger(), c.StoredID + 1);
    EXPECT_EQ(counter->FieldByName("NextMfgReceiptNo")->AsInteger(), c.NextNo);
    EXPECT_EQ(counter->FieldByName("NextMfgOrderNo")->AsInteger(), 20000) << "the order counter is not touched";
  }
}

TEST_F(MfgReceiptRecordTest, CountsMoveBetweenOrdersAndCancelPutsCountsAndLinesBack) {
  // A stored receipt of 30 on A with its lines typed over by hand.
  AddMfgReceipt(1, 65, "MA", 600, 30, {{501, 7}, {500, 1}});
  // From 0 means that no order gives up a count. AddMfgReceipt stores the receipt without counting
  // it, so the test does this itself.
  MoveMfgOrderCount(Db(), 0, 65);
  // Cancel restores the lines from copies its caller took, so these must be read before the first
  // rebuild overwrites them.
  const TMRecMtlRecords hand = ReadMfgReceiptMtl(Db(), 1);
  const TMRecResRecords handRes = ReadMfgReceiptRes(Db(), 1);
  EXPECT_EQ(Receipts(65), 1);

  // The rebuild replaces both hand-typed materials with the order's single one: 50 * 30 / 100 /
  // 0.9 = 16.667.
  BuildLinesFromOrder(Db(), 1, 65, 30);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1), (TMRecMtlRecords{{1, 1, 500, 16.667}}));
  EXPECT_EQ(ReadMfgReceiptRes(Db(), 1), (TMRecResRecords{{1, 1, 1, 2.4, "Mix"}}));

  MoveMfgOrderCount(Db(), 65, 2);
  // B has no resource lines, so the rebuild must also remove the "Mix" line left from A.
  BuildLinesFromOrder(Db(), 1, 2, 5);
  EXPECT_EQ(Receipts(65), 0);
  EXPECT_EQ(Receipts(2), 1);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1), (TMRecMtlRecords{{1, 1, 501, 1}}));
  EXPECT_TRUE(ReadMfgReceiptRes(Db(), 1).empty());

  // 65 is the order the receipt was stored on and 2 the one counted now; the count goes back from
  // 2 to 65.
  CancelMfgReceiptChanges(Db(), 1, 65, 2, hand, handRes);
  EXPECT_EQ(Receipts(65), 1);
  EXPECT_EQ(Receipts(2), 0);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1), hand);
  EXPECT_EQ(ReadMfgReceiptRes(Db(), 1), handRes);

  // With A held elsewhere no count moves, whichever end A is.
  MoveMfgOrderCount(Db(), 65, 2);
  HoldOrderA();
  const std::string busy = "' cannot be updated at this time...\rIt is currently being updated by another user. "
                           "Please try again later.\rPress Esc to undo";
  const struct {
    std::int32_t From, To;
  } moves[] = {{2, 65}, {0, 65}};
  for (const auto& m : moves) {
    // The message names the held order, and B keeps its count, so the move from 2 to 65 is not
    // left half done.
    EXPECT_EQ(qv7test::MessageOf([&] { MoveMfgOrderCount(Db(), m.From, m.To); }), "Order 'MA" + busy) << m.From;
    EXPECT_EQ(Receipts(65), 0);
    EXPECT_EQ(Receipts(2), 1);
  }
  // The last Cancel left the hand-typed lines in place. Building B's lines makes a difference that
  // shows whether the refused Cancel below touched them.
  BuildLinesFromOrder(Db(), 1, 2, 5);
  EXPECT_EQ(qv7test::MessageOf([&] { CancelMfgReceiptChanges(Db(), 1, 65, 2, hand, handRes); }),
            "Original order 'MA' cannot be reset at this time...\rIt is currently being updated by another user. "
            "Please try again later");
  EXPECT_EQ(Receipts(2), 1);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1), (TMRecMtlRecords{{1, 1, 501, 1}}));
  // Letting go of the other workstation's hold frees A, and the move refused above now goes
  // through.
  other.reset();
  MoveMfgOrderCount(Db(), 2, 65);
  EXPECT_EQ(Receipts(65), 1);
  EXPECT_EQ(Receipts(2), 0);
}

TEST_F(MfgReceiptRecordTest, DeletesTakeCountsAndLinesOrRefuseWhole) {
  AddMfgReceipt(1, 65, "MA", 600, 30, {{500, 3}});
  AddMfgReceipt(2, 2, "MB", 600, 5, {{501, 1}}, true);
  AddMfgReceipt(3, 2, "MB", 600, 5, {{501, 1}});
  // The counts are set to match the stored receipts: one on A, two on B, where the posted receipt
  // counts too.
  MoveMfgOrderCount(Db(), 0, 65);
  MoveMfgOrderCount(Db(), 0, 2);
  MoveMfgOrderCount(Db(), 0, 2);
  {
    qv7test::TScriptedMessages script;
    script.Answer("Delete receipt '1001'?", plat::mrCancel);
    // With true as the last argument the question comes first, and answering Cancel ends in an
    // abort with nothing deleted.
    EXPECT_EQ(qv7test::MessageOf([&] { DeleteMfgReceipt(Db(), 1, true); }), "<abort>");
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(Count("MReceipt"), 3);
  EXPECT_EQ(qv7test::MessageOf([&] { DeleteMfgReceipt(Db(), 2); }),
            "Unable to delete receipt '1002'...\rIt has already been posted");
  HoldOrderA();
  EXPECT_EQ(qv7test::MessageOf([&] { DeleteMfgReceipt(Db(), 1); }),
            "Order 'MA' cannot be reset at this time...\rIt is currently being updated by another user. Please try "
            "again later");
  // The refusal over the held order must come before anything is removed: the receipt, its lines
  // and the count are all still there.
  EXPECT_EQ(Count("MReceipt"), 3);
  EXPECT_EQ(ReadMfgReceiptMtl(Db(), 1).size(), 1u);
  EXPECT_EQ(Receipts(65), 1);
  // An order held elsewhere is not deleted either.
  EXPECT_NE(qv7test::MessageOf([&] { DeleteMfgOrder(Db(), 65); }), "");
  EXPECT_EQ(ReadOrderMtl(Db(), 65).size(), 1u);
  other.reset();

  DeleteMfgReceipt(Db(), 3);
  // B drops from 2 to 1 because posted receipt 2 still counts on it, which is what blocks B's
  // delete further down.
  EXPECT_EQ(Receipts(2), 1);
  EXPECT_TRUE(ReadMfgReceiptMtl(Db(), 3).empty());
  EXPECT_TRUE(ReadMfgReceiptRes(Db(), 3).empty());
  EXPECT_TRUE(Stored("MReceipt", "ReceiptID", 3, "ReceiptNo").IsNullOrEmpty());
  EXPECT_EQ(Stored("MReceipt", "ReceiptID", 1, "ReceiptNo").AsString(), "1001");
  EXPECT_EQ(ReadMfgReceiptRes(Db(), 2).size(), 1u) << "another receipt's lines stay";

  // Orders: asked first, refused while receipts count on them.
  {
    qv7test::TScriptedMessages script;
    // The second answer is OK, so the refusal comes after the question: the user confirms first
    // and only then learns that receipts exist.
    script.Answer("Delete order 'MB'?", plat::mrCancel).Answer("Delete order 'MB'?", plat::mrOk);
    EXPECT_EQ(qv7test::MessageOf([&] { DeleteMfgOrder(Db(), 2, true); }), "<abort>");
    EXPECT_EQ(qv7test::MessageOf([&] { DeleteMfgOrder(Db(), 2, true); }),
              "Unable to delete order 'MB'...\rReceipt(s) exist for this order");
    EXPECT_TRUE(script.Done());
  }
  EXPECT_EQ(ReadOrderMtl(Db(), 2).size(), 1u);
  // Receipt 1 is the only one counted on A. Deleting it brings the count to 0, and only then can
  // the order go.
  DeleteMfgReceipt(Db(), 1);
  DeleteMfgOrder(Db(), 65);
  EXPECT_TRUE(ReadOrderMtl(Db(), 65).empty());
  EXPECT_TRUE(ReadOrderRes(Db(), 65).empty());
  EXPECT_TRUE(Stored("MOrder", "OrderID", 65, "MfgOrderNo").IsNullOrEmpty());
  EXPECT_EQ(ReadOrderMtl(Db(), 2).size(), 1u) << "another order's lines stay";
}

}  // namespace
}  // namespace qv7
