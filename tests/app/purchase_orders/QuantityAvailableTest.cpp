// The quantity available report over rows of all five order kinds, the
// manufacturing rows written directly: an item's current balance (on hand
// less shipped not invoiced), 10 vendor units of 12 adding 120, a material
// of 8 with 20 percent waste taking 10 (100 percent taking nothing), the
// material used adding, a non-back-orderable sales line counting until its
// order's shipment is posted, the row order within an item, and the
// below-minimum mode leaving out items never below their minimum.
#include <gtest/gtest.h>

#include "app/purchase_orders/QuantityAvailableReport.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"

namespace qv7 {
namespace {

TEST(QuantityAvailableRules, EachRowKindsQuantity) {
  struct TCase {
    const char* What;
    TAvailableRow Row;
    double Quantity;
  } cases[] = {
      {"sales line, nothing posted", {"SO", 4, 0, false, false, false, false}, -4},
      {"sales line after a posted shipment, no back orders", {"SO", 4, 1, false, true, false, true}, 0},
      {"sales line after a posted shipment, back-ordered", {"SO", 4, 1, false, true, true, true}, -3},
      {"completed sales line after a posted shipment", {"SO", 4, 1, true, true, true, true}, 0},
      {"purchase line, nothing posted, completed", {"PO", 120, 0, true, false, false, false}, 120},
      {"purchase line after a posted receipt", {"PO", 120, 36, false, false, false, true}, 84},
      {"purchase line received beyond the order", {"PO", 120, 130, false, false, false, true}, 0},
      {"product still to come", {"MO", 5, 2, false, false, false, false}, 3},
      {"material of 8 with 20 percent waste", {"MM", 8, 20, false, false, false, false}, -10},
      {"material with 100 percent waste", {"MM", 8, 100, false, false, false, false}, 0},
      {"material used, halves to even", {"MA", 3.125, 0, false, false, false, false}, 3.12},
      {"the item's own row", {"IT", 7, 0, false, false, false, false}, 0},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(AvailableQuantity(c.Row), c.Quantity) << c.What;
  ASSERT_EQ(QuantityAvailableLines().size(), 59u);
  for (int line : kQuantityAvailableWhereLines)
    EXPECT_EQ(QuantityAvailableLines()[line].rfind("WHERE ", 0), 0u) << line;
}

// The quantities print as the general formatter writes them, grouped
// thousands and signs included, whole or not.
TEST(QuantityAvailableRules, QuantityTextsAreTheGeneralFormat) {
  for (const char* format : {"#,###,##0.##", "#,###,##0.####", "#,###,##0.####;-#,###,##0.####"})
    for (double value : {0.0, -0.0, 1.0, -5.0, 999.0, 1000.0, -1000.0, 123456.0, -1234567.0, 12345678901234.0, 3.33,
                         -10.125, 1e15, 2e16})
      EXPECT_EQ(QuantityAvailableText(format, value), plat::FormatFloat(format, value, plat::UserFormatSettings()))
          << format << " " << value;
}

class QuantityAvailableTest : public qv7test::PurchaseOrderTest {
protected:
  void SetUp() override {
    PurchaseOrderTest::SetUp();
    AddItemType(2, "Services", false);
    AddItem(502, "I502", "Bolts");
    AddItem(503, "I503", "Labour");
    auto items = Table("Item");
    for (items->First(); !items->Eof(); items->Next()) {
      items->Edit();
      const std::int32_t id = items->FieldByName("ItemID")->AsInteger();
      items->FieldByName("Backorderable")->SetAsBoolean(false);
      items->FieldByName("MinimumQty")->SetAsFloat(id == 500 ? 95 : 0);
      if (id == 503)
        items->FieldByName("ItemTypeID")->SetAsInteger(2);
      items->Post();
    }
    items->Close();
    Put("IBalance", {{"ItemID", 500}, {"WarehouseID", 1}, {"QtyOnHand", 100.0}, {"QtyShippedNotYetUpd", 10.0}});
    Put("Customer", {{"CustomerID", 10000}, {"CustomerNo", "C1"}, {"CustomerName", "Cole Retail"},
                     {"AllowBackorders", false}});
    const plat::Variant day = plat::Variant::Date(46110);
    // Item 500 on one day: used 3.33, a material of 8 at 20 percent, 10
    // vendor units of 12, a sales line of 5.
    AddPurchaseOrder(1, "P1", {{1, 10, 1, 2.5}});
    Put("MOrder", {{"OrderID", 1}, {"MfgOrderNo", "M1"}, {"OrderStatus", 2}, {"ItemID", 501}, {"QtyOrdered", 5.0},
                   {"QtyReceived", 0.0}, {"RequestedReceiptDate", day}});
    Put("MOrdMtl", {{"OrderID", 1}, {"Seq", 1}, {"MaterialItemID", 500}, {"QtyOrdered", 8.0}, {"WastePC", 20.0}});
    Put("MOrdMtl", {{"OrderID", 1}, {"Seq", 2}, {"MaterialItemID", 500}, {"QtyOrdered", 8.0}, {"WastePC", 100.0}});
    Put("MReceipt", {{"ReceiptID", 1}, {"OrderID", 1}, {"ItemID", 501}, {"Posted", false}});
    Put("MRecMtl", {{"ReceiptID", 1}, {"Seq", 1}, {"MaterialItemID", 500}, {"QtyUsed", 3.333}});
    AddSale(1, "S1", 500, 5, day);
    // Item 502, not back-orderable: 4 shipped-and-posted count nothing, 6
    // with no shipment count in full.
    AddSale(2, "S2", 502, 4, day);
    Put("Shipment", {{"ShipmentID", 1}, {"OrderID", 2}, {"Posted", true}});
    AddSale(3, "S3", 502, 6, plat::Variant::Date(46112));
    // Item 503 is a service: never listed.
    AddSale(4, "S4", 503, 1, day);
    // A closed manufacturing order counts nothing.
    Put("MOrder", {{"OrderID", 2}, {"MfgOrderNo", "M2"}, {"OrderStatus", 3}, {"ItemID", 502}, {"QtyOrdered", 9.0},
                   {"QtyReceived", 0.0}, {"RequestedReceiptDate", day}});
  }
  void AddSale(std::int32_t id, const std::string& number, std::int32_t item, double quantity,
               const plat::Variant& date) {
    Put("SOrder", {{"OrderID", id}, {"OrderNo", number}, {"CustomerID", 10000}, {"OrderStatus", 2},
                   {"RequestedShipDate", date}});
    Put("SOrdDet", {{"OrderID", id}, {"Seq", 1}, {"ItemID", item}, {"QtyOrdered", quantity}, {"QtyShipped", 0.0},
                    {"Completed", false}});
  }
  std::vector<std::string> Texts(bool belowMinimum) {
    TrptQuantityAvailable report(Db());
    report.SelectBelowMinimum(belowMinimum);
    report.OpenItems();
    plat::TFixedTextMetrics metrics;
    std::vector<std::string> texts;
    for (const plat::TReportPage& page : report.Layout(metrics).Pages)
      for (const std::string& text : page.Texts())
        if (text.rfind("Printed at", 0) != 0 && text.rfind("Page ", 0) != 0)
          texts.push_back(text);
    return texts;
  }
};

TEST_F(QuantityAvailableTest, TheRowsOfEveryKindAndTheBelowMinimumMode) {
  const std::vector<std::string> all = Texts(false);
  const std::vector<std::string> expected = {
      "Quantity Available", "", "Item no.", "Description", "Minimum", "Date", "Order no.", "Customer or Vendor",
      "Quantity", "Balance", "Parts",
      // Item 500: 100 on hand less 10 shipped, below its minimum of 95.
      "I500", "Steel", "95", "Current Balance:", "90", "***",
      "29 Mar 26", "M1", "Manufacturing (WIP)", "3.33", "93.33", "***",
      "29 Mar 26", "M1", "Manufacturing (usage)", "-10", "83.33", "***",
      "29 Mar 26", "P1", "Home Supplies", "120", "203.33", "",
      "29 Mar 26", "S1", "Cole Retail", "-5", "198.33", "",
      // Item 501: the product still to come.
      "I501", "Iron", "0", "Current Balance:", "0", "",
      "29 Mar 26", "M1", "Manufacturing (product)", "5", "5", "",
      // Item 502: S2's posted shipment leaves nothing of a
      // non-back-orderable line; S3 counts in full.
      "I502", "Bolts", "0", "Current Balance:", "0", "",
      "31 Mar 26", "S3", "Cole Retail", "-6", "-6", "***"};
  EXPECT_EQ(all, expected);

  // Below minimum: 500 is below at once, 502 falls below with S3, 501
  // never does and is left out; the type heading stays.
  const std::vector<std::string> below = Texts(true);
  auto has = [&below](const char* text) { return std::find(below.begin(), below.end(), text) != below.end(); };
  EXPECT_TRUE(has("Parts"));
  EXPECT_TRUE(has("I500"));
  EXPECT_TRUE(has("I502"));
  EXPECT_FALSE(has("I501"));
  EXPECT_FALSE(has("Manufacturing (product)"));
  EXPECT_TRUE(has("Below Minimum"));
}

}  // namespace
}  // namespace qv7
