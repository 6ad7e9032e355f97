// The inventory ledger's rules and the receipt posting: conversion to stock
// units and the home currency, the weighted average and the balance rule,
// order completion, receipts skipped while their order is edited elsewhere,
// and a failure inside one receipt taking back that receipt alone.
#include <memory>

#include "app/inventory/InvReceiptsPostForm.h"
#include "app/inventory/InventoryLedger.h"
#include "app/inventory/ReceiptPosting.h"
#include "app/inventory/ReceiptRecord.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/app/inventory/ReceiptFixture.h"
#include "tests/app/shell/main/ShellTables.h"

namespace qv7 {
namespace {

plat::Currency Money(double value) { return plat::Currency::FromDouble(value); }

TEST(InventoryLedgerRules, WeightedAverageCases) {
  struct TCase {
    const char* Name;
    double StockBefore, Average, Quantity, Cost;
    std::optional<double> After;
  } cases[] = {
      {"no stock anywhere takes the cost", 0, 5.00, 10, 7.00, 7.00},
      {"10 at 5.00 receiving 10 at 7.00", 10, 5.00, 10, 7.00, 6.00},
      {"5.00005 rounds half away", 10, 5.00, 10, 5.0001, 5.0001},
      {"negative stock staying negative leaves it", -4, 5.00, 3, 7.00, std::nullopt},
      {"negative stock before takes the cost", -4, 5.00, 5, 7.00, 7.00},
      {"reversing against 20 at 6.00", 20, 6.00, -10, 7.00, 5.00},
      {"reversing all of the stock leaves it", 10, 6.00, -10, 7.00, std::nullopt},
      {"exactly 0.000001 counts as no stock", 0.000001, 5.00, 10, 7.00, 7.00},
      {"no average yet takes the cost", 10, 0, 10, 7.00, 7.00},
      {"a value not above 0 leaves it", 10, 1.00, -5, 3.00, std::nullopt},
  };
  for (const TCase& c : cases) {
    const auto after = WeightedAverage(c.StockBefore, Money(c.Average), c.Quantity, Money(c.Cost));
    ASSERT_EQ(after.has_value(), c.After.has_value()) << c.Name;
    if (after) {
      EXPECT_EQ(*after, Money(*c.After)) << c.Name;
    }
  }
}

TEST(InventoryLedgerRules, RoundingsAndTypes) {
  EXPECT_EQ(RoundBalance(0.1 + 0.2), 0.3);
  EXPECT_EQ(RoundBalance(1.0000004), 1.0);
  EXPECT_EQ(RoundQuantityEven(0.125), 0.12);
  EXPECT_EQ(RoundQuantityAway(0.125), 0.13);
  EXPECT_EQ(RoundQuantityAway(-0.125), -0.13);
  // The line defaults: still to come, completed lines and overdelivery.
  EXPECT_EQ(ReceiptLineDefault(10, 7.5, false), 2.5);
  EXPECT_EQ(ReceiptLineDefault(10, 12, false), 0);
  EXPECT_EQ(ReceiptLineDefault(10, 0, true), 0);
  EXPECT_EQ(ReceiptLineDefault(0.125, 0, false), 0.12);
  EXPECT_EQ(QtyOnOrder(2, false, 10, 5, 3, false), 2);
  EXPECT_EQ(QtyOnOrder(2, false, 10, 8, 3, true), 2);
  EXPECT_EQ(QtyOnOrder(2, false, 10, 5, 7, false), 0);
  EXPECT_EQ(QtyOnOrder(3, false, 10, 5, 0, false), 0);
  EXPECT_EQ(QtyOnOrder(2, true, 10, 5, 0, false), 0);
  const char* texts[] = {"", "Adjust", "Sale", "PO Receipt", "Mfg Receipt", "Usage", ""};
  for (int type = 0; type <= 6; ++type)
    EXPECT_EQ(TransTypeText(type), texts[type]);
  EXPECT_EQ(OnHandMovement(ittSale, 2), -2);
  EXPECT_EQ(OnHandMovement(ittUsage, 2), -2);
  EXPECT_EQ(OnHandMovement(ittAdjust, -2), -2);
  EXPECT_EQ(OnHandMovement(ittMfgReceipt, 2), 2);
}

class ReceiptPostingTest : public qv7test::ReceiptTest {
protected:
  void SetUp() override {
    ReceiptTest::SetUp();
    AddCurrency(1, "Home");
    AddCurrency(2, "Away", 1.25);
    AddVendor(10, "V10", "Home Supplies", 1);
    AddVendor(20, "V20", "Away Supplies", 2);
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddWarehouse(2, W(2));
    for (std::int32_t item = 500; item <= 503; ++item)
      AddItem(item, "I" + std::to_string(item), "Item " + std::to_string(item));
  }
  void SetAverage(std::int32_t item, double cost) {
    auto items = Table("Item");
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(item), {}));
    items->Edit();
    items->FieldByName("WgtAvgCost")->SetAsFloat(cost);
    items->Post();
    items->Close();
  }
};

TEST_F(ReceiptPostingTest, ReceiptsTurnIntoStockCostAndReceivedQuantities) {
  AddVendorItem(1, 10, 500, 12);
  AddVendorItem(2, 10, 501, 1);
  AddVendorItem(3, 20, 502, 3);
  AddVendorItem(4, 10, 503, 1);
  // Item 501: 10 on hand at 5.00, 4 of them in the other warehouse.
  AddStock(501, 1, 6);
  AddStock(501, 2, 4);
  SetAverage(501, 5.00);
  SetAverage(500, 9.00);  // no stock: the receipt's cost replaces it
  AddOrder(1, "P1", 10, 1);
  AddOrderLine(1, 1, 1, 2.5, 0, 24.00);
  AddOrderLine(1, 2, 2, 10, 0, 7.00);
  AddReceipt(1, 1, 10, 1, {{1, 2.5, 24.00}, {2, 10, 7.00}});
  // A foreign vendor: 8.00 at 1.25 is 10.0000 a vendor unit, 3.3333 a stock
  // unit; its second line short by 0.0000005 still completes the order.
  AddOrder(2, "P2", 20, 2);
  AddOrderLine(2, 1, 3, 4, 0, 8.00);
  AddOrderLine(2, 2, 4, 1, 0.9999995, 1.00);
  AddReceipt(2, 2, 20, 2, {{1, 4, 8.00}, {2, 0, 1.00}});
  // Short by 0.01: the order stays On Order; 0.333333 taken unrounded.
  AddOrder(3, "P3", 10, 1);
  AddOrderLine(3, 1, 4, 5, 0, 1.00);
  AddOrderLine(3, 2, 4, 1, 0, 1.00);
  AddReceipt(3, 3, 10, 1, {{1, 4.99, 1.00}, {2, 0.333333, 1.00}});
  // A vendor item gone and an order line gone: item 0, quantity 0, cost 0.
  AddOrder(4, "P4", 10, 1);
  AddOrderLine(4, 1, 99, 5, 0, 1.00);
  AddReceipt(4, 4, 10, 1, {{1, 5, 1.00}, {2, 3, 1.00}});
  // A vendor gone: not selected.
  AddOrder(5, "P5", 77, 1);
  AddReceipt(5, 5, 77, 1, {{1, 1, 1.00}});

  const std::vector<std::int32_t> unposted = UnpostedReceipts(Db());
  EXPECT_EQ(unposted, (std::vector<std::int32_t>{1, 2, 3, 4}));
  int started = 0, steps = 0;
  TPostingProgress progress{[&] { ++started; }, [&] { ++steps; }};
  const TReceiptPostingResult result = PostReceipts(Db(), unposted, progress);
  EXPECT_EQ(result.Posted, 4);
  EXPECT_EQ(result.Skipped, 0);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(steps, 4);

  const auto first = HistoryOf(1);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].ItemID, 500);
  EXPECT_EQ(first[0].WarehouseID, 1);
  EXPECT_EQ(first[0].Quantity, 30);
  EXPECT_EQ(first[0].UnitCost, 2.0);
  EXPECT_EQ(first[0].Description, "Receipt: 1001   PO: P1");
  EXPECT_EQ(first[1].Quantity, 10);
  EXPECT_EQ(first[1].UnitCost, 7.0);
  EXPECT_EQ(Average(500), 2.0);
  EXPECT_EQ(Average(501), 6.0);  // the total of both warehouses
  EXPECT_EQ(OnHand(500, 1), 30);
  EXPECT_EQ(OnHand(501, 1), 16);
  EXPECT_EQ(OnHand(501, 2), 4);
  EXPECT_EQ(OrderReceived(1, 1), 2.5);
  EXPECT_EQ(OrderReceived(1, 2), 10);
  EXPECT_EQ(OrderStatus(1), 3);

  const auto second = HistoryOf(2);
  ASSERT_EQ(second.size(), 2u);  // the line of 0 writes its row too
  EXPECT_EQ(second[0].Quantity, 12);
  EXPECT_EQ(second[0].UnitCost, 3.3333);
  EXPECT_EQ(second[0].WarehouseID, 2);
  EXPECT_EQ(second[1].Quantity, 0);
  EXPECT_EQ(Average(502), 3.3333);
  EXPECT_EQ(OnHand(502, 2), 12);
  EXPECT_EQ(OrderStatus(2), 3);

  const auto third = HistoryOf(3);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[1].Quantity, 0.333333);
  EXPECT_EQ(OrderStatus(3), 2);
  EXPECT_DOUBLE_EQ(OnHand(503, 1), 5.323333);

  const auto fourth = HistoryOf(4);
  ASSERT_EQ(fourth.size(), 2u);
  for (const auto& row : fourth) {
    EXPECT_EQ(row.ItemID, 0);
    EXPECT_EQ(row.Quantity, 0);
    EXPECT_EQ(row.UnitCost, 0);
  }
  EXPECT_EQ(OnHand(0, 1), 0);
  EXPECT_EQ(OrderReceived(4, 1), 5);

  EXPECT_FALSE(Posted(5));
  for (std::int32_t receipt = 1; receipt <= 4; ++receipt)
    EXPECT_TRUE(Posted(receipt));
  ExpectBalancesFollowHistory({{{501, 1}, 6}, {{501, 2}, 4}});
  // Nothing left: a second run posts nothing.
  EXPECT_TRUE(UnpostedReceipts(Db()) == std::vector<std::int32_t>{});

  // A reversing receipt lowers stock, the received quantity and the value.
  AddReceipt(6, 1, 10, 1, {{1, 0, 24.00}, {2, -10, 7.00}});
  EXPECT_EQ(PostReceipts(Db(), {6}).Posted, 1);
  EXPECT_EQ(OrderReceived(1, 2), 0);
  EXPECT_EQ(OnHand(501, 1), 6);
  EXPECT_EQ(Average(501), 5.0);  // 120 - 70 over 10
}

TEST_F(ReceiptPostingTest, AnOrderEditedElsewhereIsSkippedAndPostedLater) {
  AddVendorItem(1, 10, 500, 1);
  // OrderID 65 reads "A" as the other workstation's key text.
  AddOrder(65, "PA", 10, 1);
  AddOrderLine(65, 1, 1, 5, 0, 2.00);
  AddOrder(2, "P2", 10, 1);
  AddOrderLine(2, 1, 1, 5, 0, 2.00);
  AddReceipt(1, 65, 10, 1, {{1, 5, 2.00}});
  AddReceipt(2, 2, 10, 1, {{1, 5, 2.00}});
  AddReceipt(3, 99, 10, 1, {{1, 5, 2.00}});  // its order is gone: the run stops there
  kestro::Session().SetLockRetryCount(0);
  Company().Close();
  std::unique_ptr<qv7test::TChildProcess> other(qv7test::OtherWorkstation(company, "POrder", "A", qv7test::LockTheRecord));
  ASSERT_EQ(other->Answer(), 'S');
  Company().Open();
  {
    // The dialog says so once the run ends, also when an error stops it,
    // before the error.
    qv7test::TScriptedMessages script;
    script.Answer(kReceiptsSkippedMessage, plat::mrOk);
    script.Answer("Order to be updated not found", plat::mrOk);
    TfrmInvReceiptsPost post(*window);
    EXPECT_EQ(post.RecordCount(), 3);
    post.btnOKClick();
    EXPECT_EQ(post.result(), QDialog::Accepted);
    EXPECT_EQ(script.Calls().at(0).Request.Caption, plat::ApplicationTitle());
    EXPECT_TRUE(script.Done());
  }
  EXPECT_FALSE(Posted(1));
  EXPECT_TRUE(HistoryOf(1).empty());
  EXPECT_TRUE(Posted(2));
  other.reset();
  const TReceiptPostingResult later = PostReceipts(Db(), {1});
  EXPECT_EQ(later.Posted, 1);
  EXPECT_TRUE(Posted(1));
  EXPECT_EQ(OnHand(500, 1), 10);
  EXPECT_EQ(OrderStatus(65), 3);
}

}  // namespace
}  // namespace qv7
