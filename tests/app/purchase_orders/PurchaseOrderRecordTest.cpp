// The purchase order record's rules as tables of cases: numbering at its
// limits, the back order of a line, the list's filter texts, the printed
// terms and address block, the vendor item check of a stored order, and the
// two changes of several rows (Cancel's restore, the delete) with their
// refusals.
#include <gtest/gtest.h>

#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTRODatabase.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"

namespace qv7 {
namespace {

// Pins down the purchase order rules, first as functions fed from tables of cases, then as
// operations on stored rows. The first test needs no fixture, because each function it calls gets
// all it works on as arguments. The second runs through one database from top to bottom: the
// counter is carried from step to step, order 1 is stored, altered, restored and at last deleted,
// and order 2 stays as the one with a receipt. Its steps therefore depend on their order.
TEST(PurchaseOrderRules, BackOrdersFilterTextsAndTerms) {
  struct TCase {
    const char* What;
    // The braces hold receipts, order status, line completed, ordered and received. 10 - 7.5
    // leaves 2.5 once posted. 10 - 9.875 is exactly 0.125, a true tie, so it must give 0.12 and
    // not 0.13; 10 - 12 stops at 0 instead of going negative.
    TPOLineFacts Line;
    bool Posted;
    double Backorder;
  } cases[] = {
      {"no receipt yet", {0, 2, false, 10, 0}, false, 0},
      {"entered, not posted", {1, 2, false, 10, 7.5}, false, 0},
      {"posted 7.5 of 10", {1, 2, false, 10, 7.5}, true, 2.5},
      {"the half goes to the even cent", {1, 2, false, 10, 9.875}, true, 0.12},
      {"completed line", {1, 2, true, 10, 7.5}, true, 0},
      {"completed order", {1, 3, false, 10, 7.5}, true, 0},
      {"received beyond the order", {1, 2, false, 10, 12}, true, 0},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(POQtyOnBackorder(c.Line, c.Posted), c.Backorder) << c.What;

  struct TFilterCase {
    std::int32_t Vendor, Warehouse;
    // Mark is true in the rows with a vendor or warehouse, and there each condition stands in
    // brackets; a lone status condition goes without. An ID of 0 adds no condition.
    bool Outstanding, WorkSheets, Mark;
    const char* Text;
    bool Filtered;
  } filters[] = {
      {10005, 0, true, false, true, "(VendorID = 10005) AND (OrderStatus = 2)", true},
      {10005, 0, false, true, true, "(VendorID = 10005) AND (OrderStatus = 1)", true},
      {10005, 3, false, false, true, "(VendorID = 10005) AND (WarehouseID = 3)", true},
      {0, 3, true, false, true, "(WarehouseID = 3) AND (OrderStatus = 2)", true},
      {0, 0, true, false, false, "OrderStatus = 2", true},
      {0, 0, false, true, false, "OrderStatus = 1", true},
      {0, 0, false, false, false, "", false},
  };
  for (const TFilterCase& f : filters) {
    const TPOrderFilter filter = PurchaseOrderFilter(f.Vendor, f.Warehouse, f.Outstanding, f.WorkSheets, f.Mark);
    EXPECT_EQ(filter.Text, f.Text);
    EXPECT_EQ(filter.Filtered, f.Filtered) << f.Text;
  }

  const plat::Variant none = plat::Variant::Null();
  // A discount of zero or null drops the discount part altogether, while null discount days beside
  // a real discount print as 0. Net days of 0 turn into "Payable on Receipt".
  struct TTermsCase {
    plat::Variant DiscPC, DiscDays, NetDays;
    const char* Text;
  } terms[] = {
      {2.0, 10, 30, "Terms: 2% 10   Net 30"},
      {2.0, none, 30, "Terms: 2% 0   Net 30"},
      {1.5, 15, 0, "Terms: 1.5% 15   Payable on Receipt"},
      {0.0, none, 0, "Terms: Payable on Receipt"},
      {none, none, 45, "Terms: Net 45"},
  };
  for (const TTermsCase& t : terms)
    EXPECT_EQ(PurchaseTerms(t.DiscPC, t.DiscDays, t.NetDays), t.Text);
  EXPECT_EQ(PurchaseOrderStatusText(1), "Work Sheet");
  // A status without a text gives an empty string, not an error.
  EXPECT_EQ(PurchaseOrderStatusText(5), "");
}

// Adds nothing to the shared fixture; it only gives the database test a suite name of its own.
class PurchaseOrderRecordTest : public qv7test::PurchaseOrderTest {};

TEST_F(PurchaseOrderRecordTest, NumbersAddressVendorItemsRestoreAndDelete) {
  // The counter's edges: 0, 10000 and 10,000,001 restart at 10001;
  // 10,000,000 is used once.
  struct {
    std::int32_t Id, Counter;
    std::int32_t TakenId;
    const char* Number;
  } rows[] = {{0, 0, 1, "10001"},       {4, 10000, 4, "10001"},         {5, 10000001, 5, "10001"},
              {6, 10000000, 6, "10000000"}, {0, 10000001, 1, "10001"}, {7, 10500, 7, "10500"}};
  for (const auto& row : rows) {
    auto counter = Table("ItemCtl");
    // The counter is one row, made in the first round and overwritten in the later ones, so no
    // case depends on what the one before it left.
    if (counter->IsEmpty())
      counter->Append();
    else
      counter->Edit();
    counter->FieldByName("NextPurchaseOrderID")->SetAsInteger(row.Id);
    counter->FieldByName("NextPurchaseOrderNo")->SetAsInteger(row.Counter);
    counter->Post();
    counter->Close();
    // Order ID and printed number come from separate counters: with 0 and 10,000,001 the ID starts
    // at 1 while the number restarts at 10001.
    const TPOrderNumbers taken = TakePurchaseOrderNumbers(Db());
    EXPECT_EQ(taken.OrderID, row.TakenId) << row.Counter;
    EXPECT_EQ(taken.PurchaseOrderNo, row.Number) << row.Counter;
  }
  // The last row of the table took 10500, so the stored counter must already stand at 10501
  // although no order was saved under 10500.
  EXPECT_EQ(TakePurchaseOrderNumbers(Db()).PurchaseOrderNo, "10501") << "a number is never given back";
  auto counter = Table("ItemCtl");
  counter->Edit();
  counter->FieldByName("NextPurchaseOrderNo")->SetAsInteger(10000000);
  counter->Post();
  counter->Close();
  EXPECT_EQ(TakePurchaseOrderNumbers(Db()).PurchaseOrderNo, "10000000");
  EXPECT_EQ(TakePurchaseOrderNumbers(Db()).PurchaseOrderNo, "10001") << "10,000,001 restarts";

  // The address block with and without a second line.
  auto vendors = Table("Vendor");
  ASSERT_TRUE(vendors->Locate("VendorID", plat::Variant(10), {}));
  // The block is read from the vendor row the table stands on, so the Locate above has to succeed
  // first.
  EXPECT_EQ(VendorAddressBlock(*vendors), (std::array<std::string, 3>{"Easton, ON     K1A", "Canada", ""}));
  vendors->Edit();
  vendors->FieldByName("AddressLine2")->SetAsString("Unit 4");
  vendors->FieldByName("StateProv")->SetAsString("");
  vendors->Post();
  // The second address line pushes the others down one place, and an empty province takes its
  // comma with it: "Easton, ON" becomes "Easton".
  EXPECT_EQ(VendorAddressBlock(*vendors), (std::array<std::string, 3>{"Unit 4", "Easton     K1A", "Canada"}));
  vendors->Close();

  // A stored order's lines must be its vendor's items.
  AddPurchaseOrder(1, "10001", {{1, 2, 1, 2.5}, {3, 1.5, 3, 4.25}});
  auto items = Table("VendItem");
  EXPECT_EQ(qv7test::MessageOf([&] { CheckOrderVendorItems(Db(), *items, 1, 10); }),
            "Vendor Item 'FM-3' is not supplied by this vendor...\rMake changes or press Esc to undo");
  AddPurchaseOrder(2, "10002", {{1, 1, 2, 10.0}}, 2, 1);
  EXPECT_NO_THROW(CheckOrderVendorItems(Db(), *items, 2, 10));

  // Cancel's restore brings back exactly the lines, received and completed
  // included.
  const TPOrdDetRecords stored = StoredPOrdDetLines(Db(), 1);
  ASSERT_EQ(stored.size(), 2u);
  {
    auto lines = Table("POrdDet");
    ASSERT_TRUE(lines->Locate("OrderID;Seq", plat::Variant::Array({plat::Variant(1), plat::Variant(1)}), {}));
    lines->Edit();
    lines->FieldByName("QtyOrdered")->SetAsFloat(9);
    lines->FieldByName("Completed")->SetAsBoolean(true);
    lines->FieldByName("QtyReceived")->SetAsFloat(4);
    lines->Post();
    lines->Append();
    lines->FieldByName("OrderID")->SetAsInteger(1);
    lines->FieldByName("Seq")->SetAsInteger(4);
    lines->FieldByName("VItemID")->SetAsInteger(2);
    lines->Post();
  }
  // Proves the edits reached the database; without it the comparison after the restore could pass
  // with nothing restored.
  EXPECT_NE(StoredPOrdDetLines(Db(), 1), stored);
  RestorePOrdDetLines(Db(), 1, stored);
  EXPECT_EQ(StoredPOrdDetLines(Db(), 1), stored);
  EXPECT_EQ(BrokenOrderRules(1), "");

  // The delete refuses an order with receipts and takes the lines along.
  EXPECT_EQ(qv7test::MessageOf([&] { DeletePurchaseOrder(Db(), 2); }),
            "Unable to delete order '10002'...\rReceipt(s) exist for this order");
  EXPECT_EQ(StoredPOrdDetLines(Db(), 2).size(), 1u);
  EXPECT_TRUE(DeletePurchaseOrder(Db(), 1));
  EXPECT_TRUE(StoredPOrdDetLines(Db(), 1).empty());
  EXPECT_FALSE(Table("POrder")->Locate("OrderID", plat::Variant(1), {}));
  // Deleting an order that is no longer there returns false and raises no message.
  EXPECT_FALSE(DeletePurchaseOrder(Db(), 1));
}

}  // namespace
}  // namespace qv7
