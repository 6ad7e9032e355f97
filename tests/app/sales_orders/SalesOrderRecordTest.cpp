// The sales order record's rules as tables of cases: numbering, the line
// amount's and the tax's rounding, the fourth tax letter, back orders and
// the quantity to pick, the list's filter texts, and the two changes of
// several rows (Cancel's restore, the delete) with their refusals.
#include <gtest/gtest.h>

#include "engine/components/KESTRODatabase.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"

namespace qv7 {
namespace {

using qv7test::Money;

// Checks what a sales order computes and refuses, first through plain functions fed with tables of
// facts, then against a company database. The database tests store orders through the fixture,
// call the function they check and read the rows back, so a call must also leave the tables right.
// BrokenOrderRules judges a whole stored order, and its empty text means that nothing is broken.
// Steps within a test build on one another: counters, edits and deletes carry over to the checks
// below them.
TEST(SalesOrderRules, RoundingBackOrdersPickingAndFilterTexts) {
  // Halves go away from zero on amounts and taxes.
  EXPECT_EQ(ARLineAmount(plat::Variant(3.0), plat::Variant(Money(1.005))).AsCurrency(), Money(3.02));
  TTaxBuckets buckets;
  ASSERT_TRUE(buckets.AddToTaxBucket('G', Money(10.05)));
  // 7 % of 10.05 is 0.7035, which gives 0.70.
  EXPECT_EQ(TaxFromBuckets(buckets, "G", 7.0), Money(0.70));

  struct TCase {
    const char* What;
    // Filled by position: shipments counted on the order, order status, line completed, customer
    // takes back orders, item can be back-ordered, quantity ordered, quantity shipped.
    TOrderLineFacts Line;
    bool Posted;
    double Backorder, Pick;
  } cases[] = {
      {"no shipment yet", {0, 2, false, true, true, 10, 0}, false, 0, 10},
      {"entered, not posted", {1, 2, false, true, true, 10, 7.5}, false, 0, 2.5},
      {"posted 7.5 of 10", {1, 2, false, true, true, 10, 7.5}, true, 2.5, 2.5},
      {"the half goes to the even cent", {1, 2, false, true, true, 10, 9.875}, true, 0.12, 0.125},
      {"completed line", {1, 2, true, true, true, 10, 7.5}, true, 0, 0},
      {"completed order", {1, 3, false, true, true, 10, 7.5}, true, 0, 0},
      {"customer without back orders", {1, 2, false, false, true, 10, 7.5}, true, 0, 0},
      {"item not back-orderable", {1, 2, false, true, false, 10, 7.5}, true, 0, 0},
      {"shipped beyond the order", {1, 2, false, true, true, 10, 12}, true, 0, 0},
      {"quote", {0, 1, false, true, true, 10, 0}, false, 0, 0},
  };
  for (const TCase& c : cases) {
    // A back order exists only after posting: with 7.5 of 10 shipped it is 0 before and 2.5 after.
    // The rest is rounded to cents with halves to even, unlike amounts, so 10 - 9.875 = 0.125
    // gives 0.12.
    EXPECT_DOUBLE_EQ(QtyOnBackorder(c.Line, c.Posted), c.Backorder) << c.What;
    // Picking does not ask whether the shipment is posted and keeps the unrounded rest, so the
    // same line still has 0.125 to pick.
    EXPECT_DOUBLE_EQ(QtyToPick(c.Line), c.Pick) << c.What;
  }

  struct TFilterCase {
    std::int32_t Customer, Carrier;
    // With Mark set, each part stands in parentheses and AND joins them; without it the view's
    // condition stands bare. A customer or carrier of 0 adds no part.
    bool Outstanding, Quotes, Mark;
    const char* Text;
    // False goes with the empty text, so a list without conditions has its filter switched off.
    bool Filtered;
  } filters[] = {
      {10000, 1, true, false, true, "(CustomerID = 10000) AND (CarrierID = 1) AND (OrderStatus = 2)", true},
      {0, 1, false, true, true, "(CarrierID = 1) AND (OrderStatus = 1)", true},
      {10000, 0, false, false, true, "(CustomerID = 10000)", true},
      {0, 0, false, true, false, "OrderStatus = 1", true},
      {0, 0, true, false, false, "OrderStatus = 2", true},
      {0, 0, false, false, false, "", false},
  };
  for (const TFilterCase& f : filters) {
    const TOrderFilter filter = SalesOrderFilter(f.Customer, f.Carrier, f.Outstanding, f.Quotes, f.Mark);
    EXPECT_EQ(filter.Text, f.Text);
    EXPECT_EQ(filter.Filtered, f.Filtered) << f.Text;
  }
  EXPECT_EQ(SalesOrderStatusText(2), "On Order");
  // A status without a text gives an empty one instead of failing.
  EXPECT_EQ(SalesOrderStatusText(5), "");
  EXPECT_EQ(FreightText(2), "Prepaid & Charge");
  EXPECT_EQ(FreightText(2, true), "Prepaid/Charge");
}

class SalesOrderRecordTest : public qv7test::SalesOrderTest {};

TEST_F(SalesOrderRecordTest, NumbersRestartAtTheLimitsAndTheFourthLetterChangesNothing) {
  struct {
    std::int32_t Id, Counter;
    std::int32_t TakenId;
    // The limits lie on both sides of the restart: 10000000 is still handed out, 10000001 starts
    // again at 10001. An identifier counter of 0 gives 1.
    const char* Number;
  } rows[] = {{0, 0, 1, "10001"}, {5, 10000001, 5, "10001"}, {6, 10000000, 6, "10000000"}, {7, 10500, 7, "10500"}};
  for (const auto& row : rows) {
    auto counter = Table("ARInvCtl");
    // The counters live in one row, so an existing row is edited; appending on each pass would
    // leave several.
    if (counter->IsEmpty())
      counter->Append();
    else
      counter->Edit();
    counter->FieldByName("NextOrderID")->SetAsInteger(row.Id);
    counter->FieldByName("NextOrderNo")->SetAsInteger(row.Counter);
    counter->Post();
    counter->Close();
    const TSOrderNumbers taken = TakeSalesOrderNumbers(Db());
    EXPECT_EQ(taken.OrderID, row.TakenId) << row.Counter;
    EXPECT_EQ(taken.OrderNo, row.Number) << row.Counter;
  }
  // The last pass took 10500 and stored no order with it, yet the counter has moved on.
  EXPECT_EQ(TakeSalesOrderNumbers(Db()).OrderNo, "10501") << "a number is never given back";

  AddSalesOrder(3, "30", {{1, 1, 500, 10.0, "GP"}, {2, 1, 501, 10.0, "X"}});
  auto orders = Table("SOrder");
  ASSERT_TRUE(orders->Locate("OrderID", plat::Variant(3), {}));
  // 20.00 for the two lines, plus 5 % for G (0.50) and 7 % for P (0.70) on the first line; X adds
  // no tax.
  EXPECT_EQ(orders->FieldByName("OrderAmount")->AsCurrency(), Money(21.20));
  orders->Edit();
  const TTaxBuckets before = TTaxBuckets::Read(*orders);
  // G, P and X already fill the three buckets, so Y finds no room.
  EXPECT_THROW(CheckOrderLineChange(*orders, {{}, {}, Money(5), "Y"}), plat::Exception);
  try {
    ApplyOrderLineChange(*orders, {{}, {}, Money(5), "Y"}, {Money(0.5), Money(0.7)});
    ADD_FAILURE() << "a fourth letter was taken";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message(), kOrderTooManyTaxesMessage);
  }
  // The refusal has to come before the first field is written: the record is still being edited,
  // and a half-made change could otherwise be posted by the caller.
  EXPECT_EQ(TTaxBuckets::Read(*orders), before);
  EXPECT_EQ(orders->FieldByName("OrderAmount")->AsCurrency(), Money(21.20));
  // Drops the open edit, so the rules are judged on the order as stored.
  orders->Cancel();
  EXPECT_EQ(BrokenOrderRules(3), "");
}

TEST_F(SalesOrderRecordTest, RestorePutsTheLinesBackAndDeleteTakesThemAlongOrRefuses) {
  AddSalesOrder(1, "10001", {{1, 2, 500, 10.0, "GP"}, {3, 1.5, 503, 4.25, "G"}});
  // Only the count on the order says 1; no shipment row is stored yet. The refused delete below
  // therefore rests on this count.
  AddSalesOrder(2, "10002", {{1, 1, 501, 10.0, "X"}}, {{"NumberOfShipments", 1}});
  const TSOrdDetRecords stored = StoredSOrdDetLines(Db(), 1);
  ASSERT_EQ(stored.size(), 2u);
  {
    auto lines = Table("SOrdDet");
    ASSERT_TRUE(lines->Locate("OrderID;Seq", plat::Variant::Array({plat::Variant(1), plat::Variant(1)}), {}));
    lines->Edit();
    lines->FieldByName("QtyOrdered")->SetAsFloat(9);
    lines->FieldByName("Completed")->SetAsBoolean(true);
    lines->Post();
    lines->Append();
    lines->FieldByName("OrderID")->SetAsInteger(1);
    lines->FieldByName("Seq")->SetAsInteger(4);
    lines->FieldByName("ItemID")->SetAsInteger(502);
    lines->Post();
  }
  // Makes sure the edits did reach the table, since otherwise the comparison after the restore
  // would prove nothing.
  EXPECT_NE(StoredSOrdDetLines(Db(), 1), stored);
  RestoreSOrdDetLines(Db(), 1, stored);
  EXPECT_EQ(StoredSOrdDetLines(Db(), 1), stored);
  EXPECT_EQ(BrokenOrderRules(1), "");

  EXPECT_EQ(qv7test::MessageOf([&] { DeleteSalesOrder(Db(), 2); }),
            "Unable to delete order '10002'...\rShipment(s) exist for this order");
  EXPECT_EQ(StoredSOrdDetLines(Db(), 2).size(), 1u);
  EXPECT_TRUE(DeleteSalesOrder(Db(), 1));
  EXPECT_TRUE(StoredSOrdDetLines(Db(), 1).empty());
  EXPECT_FALSE(Table("SOrder")->Locate("OrderID", plat::Variant(1), {}));
  // An order that is already gone is answered with false, not with an exception.
  EXPECT_FALSE(DeleteSalesOrder(Db(), 1));

  // Unlike the delete, this question is answered from the shipment rows: order 2 has counted a
  // shipment all along, but only a posted row makes the answer true.
  Put("Shipment", {{"ShipmentID", 1}, {"OrderID", 2}, {"Posted", false}});
  EXPECT_FALSE(HasPostedShipment(Db(), 2));
  Put("Shipment", {{"ShipmentID", 2}, {"OrderID", 2}, {"Posted", true}});
  EXPECT_TRUE(HasPostedShipment(Db(), 2));
  EXPECT_FALSE(HasPostedShipment(Db(), 3));
}

}  // namespace
}  // namespace qv7
