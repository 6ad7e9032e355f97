// The items list: the delete's checks (each refusal's text, the first hit
// winning) and its cascade over lines and prices with the vendor items
// kept; Copy into a new item dialog with the lines stored and Cancel taking
// them away; the where-used window; the materials and resources report.
#include <QApplication>
#include <algorithm>

#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/InvTotalsForm.h"
#include "app/inventory/ItemForm.h"
#include "app/inventory/ItemRecord.h"
#include "app/inventory/ItemsForm.h"
#include "app/inventory/ItemsMtlResReport.h"
#include "app/inventory/PricesForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "tests/app/inventory/InventoryFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Drives the list through its menu handlers and then reads the tables directly, so the checks see
// what was stored and not what a window shows. Item 500 is the material Steel, item 600 the
// product Frame, and price lists 1 and 2 exist from the start.
class ItemsListTest : public qv7test::InventoryTest {
protected:
  void SetUp() override {
    InventoryTest::SetUp();
    AddAccount(1, "4001", "Sales");
    AddItemType(1, "Parts");
    // The first copy made in a test therefore gets number 1001 and id 10000.
    Put("ItemCtl", {{"NextItemNo", 1001}, {"NextItemID", 10000}});
    AddItem(500, "M1", "Steel");
    AddItem(600, "P1", "Frame");
    for (std::int32_t list : {1, 2})
      Put("PriceLst", {{"PriceListID", list}, {"PriceListName", "List " + std::to_string(list)}});
  }
  TfrmItems& Items() { return List<TfrmItems>("mnuItemsClick", "frmItems"); }
  // Refreshes before locating, since tests write rows straight to the table after the list may
  // have been opened. The failed Locate is only an EXPECT because an ASSERT cannot be used in a
  // function that returns a value.
  TfrmItems& ItemsOn(std::int32_t itemID) {
    TfrmItems& list = Items();
    list.Table().Refresh();
    EXPECT_TRUE(list.Table().Locate("ItemID", plat::Variant(itemID), {}));
    return list;
  }
  int RowsOf(const char* table, const char* field, std::int32_t id) {
    auto rows = Table(table);
    int found = 0;
    // The comparison adds 1 for a matching row and 0 for the others.
    for (rows->First(); !rows->Eof(); rows->Next())
      found += rows->FieldByName(field)->AsInteger() == id;
    return found;
  }
};

// Taken from the last reference to the first, the cases fix the order in which the delete looks:
// IHist, ARInvDet, ItemMtl, SOrdDet, MOrder, IAdjDet, ICount. A new check has to be placed in this
// table according to its rank.
TEST_F(ItemsListTest, DeleteRefusesEachReferenceInOrderThenTakesLinesAndPricesButNotVendorItems) {
  AddItem(700, "B1", "Bolt");
  // References are added from the last check to the first: each new one
  // wins over those already there.
  const struct {
    const char* Table;
    std::vector<std::pair<std::string, plat::Variant>> Row;
    const char* Reason;
  } references[] = {
      {"ICount", {{"ItemID", 700}, {"WarehouseID", 1}}, "A physical count exists for this item"},
      {"IAdjDet",
       {{"AdjustmentID", 2}, {"Seq", 1}, {"ItemID", 700}, {"Quantity", 1.0}},
       "Unposted inventory adjustment(s) exist for this item"},
      {"MOrder",
       {{"OrderID", 1}, {"MfgOrderNo", "MO-7"}, {"ItemID", 700}},
       "This item is on manufacturing order 'MO-7'."},
      // The order's header is gone: the number between the quotes is empty.
      {"SOrdDet", {{"OrderID", 99}, {"Seq", 1}, {"ItemID", 700}}, "This item is on sales order ''."},
      {"ItemMtl",
       {{"ItemID", 600}, {"Seq", 1}, {"MaterialItemID", 700}, {"UtopianQty", 1.0}},
       "This item is specified as a material on 'P1: Frame'."},
      {"ARInvDet", {{"ARInvoiceID", 1}, {"Seq", 1}, {"ItemID", 700}}, "Invoice(s) exist for this item"},
      {"IHist",
       {{"ItemID", 700}, {"WarehouseID", 1}, {"Quantity", 1.0}},
       "Inventory History data (posted transactions) exists for this item"},
  };
  // A posted adjustment (1) does not hold the item; the unposted one (2) does.
  Put("IAdjust", {{"AdjustmentID", 1}, {"Posted", true}});
  Put("IAdjust", {{"AdjustmentID", 2}, {"Posted", false}});
  // This line of the posted adjustment is there from the first pass on. The adjustment check ranks
  // above the count check, so if posted lines held the item, the first pass would not get the
  // count's message.
  Put("IAdjDet", {{"AdjustmentID", 1}, {"Seq", 1}, {"ItemID", 700}, {"Quantity", 1.0}});
  TfrmItems& list = ItemsOn(700);
  // The list opens the checks' tables once shown and idle: they must still
  // see each reference added after.
  QCoreApplication::processEvents();
  for (const auto& reference : references) {
    SCOPED_TRACE(reference.Reason);
    // The rows of earlier passes stay, so from the second pass on at least two references exist
    // and the message tells which one won.
    Put(reference.Table, reference.Row);
    TScriptedMessages script;
    script.Answer("Delete 'B1: Bolt'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              std::string("Unable to delete 'B1: Bolt'...\r") + reference.Reason);
    EXPECT_EQ(RowsOf("Item", "ItemID", 700), 1);
  }
  {
    // Cancel at the question: nothing is checked or changed.
    TScriptedMessages script;
    script.Answer("Delete 'B1: Bolt'?", plat::mrCancel);
    // All seven references are still in place, so an abort without a refusal text shows that the
    // question comes before the checks.
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "<abort>");
  }

  // The frame: its own lines, prices in two lists and a vendor item.
  Put("ItemMtl", {{"ItemID", 600}, {"Seq", 2}, {"MaterialItemID", 500}, {"UtopianQty", 2.0}});
  Put("ItemRes", {{"ItemID", 600}, {"Seq", 1}, {"ResourceID", 1}, {"Hours", 1.0}, {"Task", "Weld"}});
  for (std::int32_t priceList : {1, 2})
    Put("Price", {{"PriceListID", priceList}, {"ItemID", 600}, {"UnitPrice", 9.5}});
  // A price of another item in the same list, to show that the delete goes by item and does not
  // clear the list.
  Put("Price", {{"PriceListID", 1}, {"ItemID", 500}, {"UnitPrice", 3.0}});
  AddVendor(1, "V1", "Vendor One");
  Put("VendItem", {{"VItemID", 1},
                   {"VItemNo", "X1"},
                   {"VItemDescription", "Frame"},
                   {"VendorID", 1},
                   {"ItemID", 600},
                   {"QtyPerVItem", 1.0}});
  // The cursor still stood on the bolt. Nothing refers to the frame in the tables the delete
  // checks, so this time it goes through.
  ASSERT_TRUE(list.Table().Locate("ItemID", plat::Variant(600), {}));
  TScriptedMessages script;
  script.Answer("Delete 'P1: Frame'?", plat::mrOk);
  list.mnuDeleteClick();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(RowsOf("Item", "ItemID", 600), 0);
  EXPECT_EQ(RowsOf("ItemMtl", "ItemID", 600), 0) << "the frame's own lines go, the line naming the bolt with them";
  EXPECT_EQ(RowsOf("ItemRes", "ItemID", 600), 0);
  EXPECT_EQ(RowsOf("Price", "ItemID", 600), 0);
  EXPECT_EQ(RowsOf("Price", "ItemID", 500), 1);
  EXPECT_EQ(RowsOf("VendItem", "ItemID", 600), 1) << "vendor items stay";
  // The list must have moved off the deleted row, or the next command would work on an item that
  // is gone.
  EXPECT_NE(list.Table().FieldByName("ItemID")->AsInteger(), 600);
}

TEST_F(ItemsListTest, CopyStoresTheLinesUnderTheNewItemAndCancelTakesThemAway) {
  Put("Resource", {{"ResourceID", 1}, {"ResourceName", "Welder"}});
  Put("ItemMtl", {{"ItemID", 600}, {"Seq", 1}, {"MaterialItemID", 500}, {"UtopianQty", 1.0}});
  // Seq jumps from 1 to 7 so that a copy which renumbered its lines, or took the next Seq from
  // their count, would be noticed.
  Put("ItemMtl", {{"ItemID", 600}, {"Seq", 7}, {"MaterialItemID", 500}, {"UtopianQty", 3.0}, {"WastePC", 5.0}});
  Put("ItemRes", {{"ItemID", 600}, {"Seq", 2}, {"ResourceID", 1}, {"Hours", 1.5}, {"Task", "Weld"}});
  for (std::int32_t priceList : {1, 2})
    Put("Price", {{"PriceListID", priceList}, {"ItemID", 600}, {"UnitPrice", 4.0 + priceList}});
  {
    // An item without lines, for the copy at the end of the test.
    Put("Item", {{"ItemID", 650},
                 {"ItemNo", "P2"},
                 {"ItemDescription", "Plain"},
                 {"ItemTypeID", 1},
                 {"SalesGLAccountID", 1},
                 {"StandardCost", 2.5}});
  }
  TScriptedMessages script;
  TfrmItems& list = ItemsOn(600);
  TfrmItem* copy = list.mnuCopyClick();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->windowTitle(), QStringLiteral("New (copied) Item"));
  // The next Seq is one above the highest copied: 7 + 1 = 8 for materials and 2 + 1 = 3 for
  // resources. Counting the lines would have given 3 and 2.
  EXPECT_EQ(copy->NextMtlSeq, 8);
  EXPECT_EQ(copy->NextResSeq, 3);
  const std::int32_t newID = copy->Table().FieldByName("ItemID")->AsInteger();
  EXPECT_EQ(newID, 10000);
  EXPECT_EQ(copy->Table().FieldByName("ItemNo")->AsString(), "1001");
  EXPECT_EQ(copy->Table().FieldByName("ItemDescription")->AsString(), "Frame");
  EXPECT_EQ(copy->Table().FieldByName("SalesGLAccountID")->AsInteger(), 1);
  EXPECT_FALSE(copy->Table().FieldByName("Suspended")->AsBoolean());
  // Read from the table while the dialog is still open: the lines are stored before OK, which is
  // why Cancel has to remove them.
  const TItemMtlRecords materials = ReadItemMtl(Db(), newID);
  ASSERT_EQ(materials.size(), 2u);
  // The second line keeps Seq 7 from its source and is not renumbered to 2.
  EXPECT_EQ(materials[1].Seq, 7);
  EXPECT_EQ(materials[1].WastePC, 5.0);
  EXPECT_EQ(ReadItemRes(Db(), newID).at(0).Task, "Weld");
  copy->btnCancelClick();
  Settle();
  EXPECT_EQ(RowsOf("Item", "ItemID", newID), 0);
  EXPECT_EQ(RowsOf("ItemMtl", "ItemID", newID), 0);
  EXPECT_EQ(RowsOf("ItemRes", "ItemID", newID), 0);
  EXPECT_EQ(ReadItemMtl(Db(), 600).size(), 2u) << "the source keeps its lines";

  // A copy given its own description is stored with its lines; one of an
  // item without lines numbers its first lines 1.
  copy = list.mnuCopyClick();
  ASSERT_NE(copy, nullptr);
  // Taken from the dialog and not assumed to be 10001, as the test makes no claim on what Cancel
  // does to the number it had taken.
  const std::int32_t storedID = copy->Table().FieldByName("ItemID")->AsInteger();
  // The copy starts with the source's description, and a description must be unique among the
  // items, so OK needs a different one.
  copy->Table().FieldByName("ItemDescription")->SetAsString("Frame 2");
  copy->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Item", "ItemID", storedID, "ItemDescription").AsString(), "Frame 2");
  EXPECT_EQ(ReadItemMtl(Db(), storedID).size(), 2u);
  EXPECT_EQ(RowsOf("Price", "ItemID", storedID), 0) << "prices are not copied";
  ASSERT_TRUE(list.Table().Locate("ItemID", plat::Variant(650), {}));
  copy = list.mnuCopyClick();
  ASSERT_NE(copy, nullptr);
  // With no lines to follow, both counters start at 1.
  EXPECT_EQ(copy->NextMtlSeq, 1);
  EXPECT_EQ(copy->NextResSeq, 1);
  EXPECT_EQ(copy->Table().FieldByName("StandardCost")->AsFloat(), 2.5);
  copy->btnCancelClick();
  Settle();
}

TEST_F(ItemsListTest, WhereUsedListsProductsByNumberAndClosesWithTheList) {
  // Stored in the order P3, P1A, P2, so the sorted result expected below cannot come from the
  // order of entry.
  for (auto [id, number] : {std::pair{603, "P3"}, std::pair{601, "P1A"}, std::pair{602, "P2"}}) {
    AddItem(id, number, std::string("Product ") + number);
    Put("ItemMtl", {{"ItemID", id}, {"Seq", 1}, {"MaterialItemID", 500}, {"UtopianQty", 1.0}});
  }
  TScriptedMessages script;
  TfrmItems& list = ItemsOn(500);
  // The handler returns a plain widget pointer. The cast gives null both for no window and for a
  // window of another type, and the next line catches either.
  auto* first = dynamic_cast<TfrmMaterialProducts*>(list.mnuProductsClick());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Product(s) using Steel"));
  std::vector<std::string> numbers;
  for (first->Query().First(); !first->Query().Eof(); first->Query().Next())
    numbers.push_back(first->Query().FieldByName("ItemNo")->AsString());
  EXPECT_EQ(numbers, (std::vector<std::string>{"P1A", "P2", "P3"}));
  QWidget* second = list.mnuProductsClick();
  ASSERT_NE(second, nullptr);
  // Where-used windows can stand side by side, so each needs an object name of its own.
  EXPECT_NE(first->objectName(), second->objectName());
  list.close();
  Settle();
  // Searched by the start of the name, because the two windows differ in the rest of it. Settle
  // has to run first so that pending closes are carried out.
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->objectName().startsWith(QStringLiteral("frmMaterialProducts")));

  TfrmItems& again = ItemsOn(600);
  // The frame is a material of no item: the user gets a message, and the handler returns null and
  // opens no window.
  script.Answer("No products use material 'P1: Frame'.", plat::mrOk);
  EXPECT_EQ(again.mnuProductsClick(), nullptr);
  EXPECT_TRUE(script.Done());
}

// Totals, History and Prices of the row's item, each behind its right.
TEST_F(ItemsListTest, TotalsHistoryAndPricesOpenOnTheRowsItem) {
  AddWarehouse(1, "Main");
  AddStock(600, 1, 5);
  // Stock of a second item, so that the totals have something to filter out.
  AddStock(500, 1, 7);
  Put("Price", {{"PriceListID", 1}, {"ItemID", 600}, {"UnitPrice", 2.0}});
  TScriptedMessages script;
  TfrmItems& list = ItemsOn(600);
  list.mnuTotalsClick();
  auto* totals = dynamic_cast<TfrmInvTotals*>(plat::FindWindow("frmInvTotals"));
  ASSERT_NE(totals, nullptr);
  // The item reaches the totals as a WHERE clause in the query's text, at index 4 of its lines.
  // Adding or moving a line of that query changes this index.
  EXPECT_EQ(totals->SqlOf("qryIBalance")->at(4), "WHERE (B.ItemID = 600)");
  EXPECT_TRUE(totals->mnuFilter()->isChecked());
  list.mnuHistoryClick();
  auto* history = dynamic_cast<TfrmInvHistory*>(plat::FindWindow("frmInvHistory"));
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->tblIHist().Filter(), "(ItemID = 600)");
  list.mnuPricesClick();
  auto* prices = dynamic_cast<TfrmPrices*>(plat::FindWindow("frmPrices"));
  ASSERT_NE(prices, nullptr);
  EXPECT_EQ(prices->tblItem().FieldByName("ItemID")->AsInteger(), 600);
  EXPECT_EQ(prices->tblItem().FieldByName("UnitPrice")->AsFloat(), 2.0);
  EXPECT_TRUE(script.Done());

  // Takes away the right to the totals and leaves the three others named here. It holds to the end
  // of the test.
  qv7test::TRefusedRight refused(*window, "InvTotals", {"Items", "InvHistory", "Prices"});
  // Moves to another item first: if the refused click still got through, the clause would name 500
  // and not 600.
  ASSERT_TRUE(list.Table().Locate("ItemID", plat::Variant(500), {}));
  script.Answer("Mary is not allowed access to Inventory Totals.", plat::mrOk);
  list.mnuTotalsClick();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(totals->SqlOf("qryIBalance")->at(4), "WHERE (B.ItemID = 600)") << "nothing opened";
}

// The report's page model: waste grossing up, costs by costing method, the
// resource line, per-batch totals, headings on the first line only, and
// items without lines skipped in a list run only.
TEST_F(ItemsListTest, MaterialsAndResourcesReportCostsAndTotals) {
  // Tin is of this type and is costed at its standard 3.00, while Steel, of type 1, is costed at
  // its weighted average.
  Put("ItemType", {{"ItemTypeID", 2}, {"TypeName", "Standard"}, {"Inventory", true}, {"CostingMethod", 2}});
  Put("Item", {{"ItemID", 501},
               {"ItemNo", "M2"},
               {"ItemDescription", "Tin"},
               {"ItemTypeID", 2},
               {"SalesGLAccountID", 1},
               {"WgtAvgCost", 7.0},
               {"StandardCost", 3.0}});
  {
    auto steel = Table("Item");
    ASSERT_TRUE(steel->Locate("ItemID", plat::Variant(500), {}));
    steel->Edit();
    steel->FieldByName("WgtAvgCost")->SetAsFloat(2.0);
    // The 99.00 is there to be ignored: a report that took the standard cost for Steel would show
    // 990 in place of 20.
    steel->FieldByName("StandardCost")->SetAsFloat(99.0);
    steel->Post();
  }
  Put("Resource", {{"ResourceID", 1}, {"ResourceName", "Welder"}, {"StandardCostHr", 12.0}});
  // Frame, per unit: 9 of steel at 10 % waste (gross 10 at 2.00 = 20.0000),
  // 1 of tin at standard 3.00 with all waste (0), 2.5 welding hours at 12.00.
  Put("ItemMtl", {{"ItemID", 600}, {"Seq", 1}, {"MaterialItemID", 500}, {"UtopianQty", 9.0}, {"WastePC", 10.0}});
  // At 100 % the gross quantity would be 1 / (1 - 1), a division by zero, and the report has to
  // show 0. The item dialog refuses waste above 50, so the row is written straight to the table.
  Put("ItemMtl", {{"ItemID", 600}, {"Seq", 2}, {"MaterialItemID", 501}, {"UtopianQty", 1.0}, {"WastePC", 100.0}});
  Put("ItemRes", {{"ItemID", 600}, {"Seq", 1}, {"ResourceID", 1}, {"Hours", 2.5}, {"Task", "Weld"}});
  // A per-batch item of batch size 0 with one resource line.
  Put("Item", {{"ItemID", 700},
               {"ItemNo", "P7"},
               {"ItemDescription", "Batch"},
               {"ItemTypeID", 1},
               {"SalesGLAccountID", 1},
               {"MtlResPerBatch", true},
               {"QtyProducedPerBatch", 0.0}});
  // One hour at 12.00 makes 12.0000 per batch. Per unit that would be 12 / 0, for which the report
  // has to show 0.0000.
  Put("ItemRes", {{"ItemID", 700}, {"Seq", 1}, {"ResourceID", 1}, {"Hours", 1.0}, {"Task", "Set up"}});

  plat::TFixedTextMetrics metrics;
  TrptItemsMtlRes listRun(Db());
  listRun.Select("ItemNo", "", false);
  const std::vector<std::string> texts = listRun.Layout(metrics).Pages.at(0).Texts();
  // Finds a text at or after a position and returns where it stands, so the chain of calls below
  // checks the order as well as the presence. A text that is not found gives the end of the list,
  // and the searches that follow fail too.
  const auto after = [&](std::size_t from, const std::string& text) {
    const auto at = std::find(texts.begin() + static_cast<std::ptrdiff_t>(from), texts.end(), text);
    EXPECT_NE(at, texts.end()) << text;
    return static_cast<std::size_t>(at - texts.begin());
  };
  // The single match is the frame's material line. As an item of its own Steel has no lines, and
  // the list run leaves it out.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Steel"), 1) << "a material without lines is not listed";
  std::size_t at = after(0, "Items - Materials and Resources");
  at = after(at, "Frame");
  at = after(at, "Material Item no.");
  at = after(at, "Qty/Unit");
  at = after(at, "Steel");
  at = after(at, "20.0000");
  at = after(at, "Tin");
  at = after(at, "3.00");
  // The cost of the tin line, at 100 % waste.
  at = after(at, "0.0000");
  at = after(at, "Materials Total per Unit:");
  at = after(at, "20.0000");
  at = after(at, "Hours/Unit");
  at = after(at, "30.0000");
  at = after(at, "Resources Total per Unit:");
  at = after(at, "Item Total per Unit:");
  // 20.0000 for materials plus 30.0000 for resources, the latter 2.5 hours at 12.00.
  at = after(at, "50.0000");
  at = after(at, "Batch");
  at = after(at, "Hours/Batch");
  at = after(at, "Resources Total per Batch:");
  at = after(at, "12.0000");
  at = after(at, "Resources Total per Unit:");
  at = after(at, "0.0000");
  at = after(at, "Item Total per Batch:");
  at = after(at, "12.0000");
  at = after(at, "Item Total per Unit:");
  after(at, "0.0000");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Description"), 2)
      << "the page header's and the first material line's headings only";
  // The batch item has a resource line only, and a section without lines prints no total.
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Materials Total per Batch:"), texts.end());

  // Printed alone, an item without lines shows its line and a total of 0.
  TrptItemsMtlRes single(Db());
  // Steel is the item the list run skipped. Chosen by itself it is printed all the same.
  single.SelectItem(500);
  const std::vector<std::string> alone = single.Layout(metrics).Pages.at(0).Texts();
  EXPECT_NE(std::find(alone.begin(), alone.end(), "Steel"), alone.end());
  EXPECT_NE(std::find(alone.begin(), alone.end(), "Item Total per Unit:"), alone.end());
  EXPECT_NE(std::find(alone.begin(), alone.end(), "0.0000"), alone.end());
  EXPECT_EQ(std::find(alone.begin(), alone.end(), "Frame"), alone.end());
}

}  // namespace
}  // namespace qv7
