// The item types and warehouses: identifiers as the highest plus one, names
// unique ignoring case, the costing method greyed but kept, the refused and
// the cascading deletes, and the two reports.
#include "app/inventory/ItemTypeForm.h"
#include "app/inventory/ItemTypesForm.h"
#include "app/inventory/ItemTypesReport.h"
#include "app/inventory/StockRecord.h"
#include "app/inventory/WarehousesForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "tests/app/inventory/InventoryFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// The helpers work the list windows and their dialogs through the menu and button handlers and
// hand back the message shown, so a test can compare an accepted entry (an empty string) and a
// refused one in the same way.
class ItemTypesTest : public qv7test::InventoryTest {
protected:
  // Only the name is filled in; all the other values of the row are what the dialog gives a new
  // type. Returns the message OK raised, or "" when the type was saved.
  std::string NewType(const std::string& name) {
    auto& list = List<TfrmItemTypes>("mnuItemTypesClick", "frmItemTypes");
    auto* dialog = static_cast<TfrmItemType*>(list.mnuNewClick());
    dialog->Table().FieldByName("TypeName")->SetAsString(name);
    const std::string message = MessageOf([&] { dialog->btnOKClick(); });
    // A message means OK was refused: the unsaved row is given up here, so the next call starts
    // from a new one.
    if (!message.empty())
      dialog->btnCancelClick();
    Settle();
    return message;
  }
  std::string NewWarehouse(const std::string& name) {
    auto& list = List<TfrmWarehouses>("mnuWarehousesClick", "frmWarehouses");
    auto* dialog = static_cast<TfrmWarehouse*>(list.mnuNewClick());
    dialog->Table().FieldByName("WarehouseName")->SetAsString(name);
    const std::string message = MessageOf([&] { dialog->btnOKClick(); });
    if (!message.empty())
      dialog->btnCancelClick();
    Settle();
    return message;
  }
  // Deletes the row whose key field holds id, answering the question with OK. An empty refusal
  // expects the delete to go through. It returns void because ASSERT_TRUE needs that; a failed
  // Locate leaves this helper only, and the calling test goes on.
  template <class T>
  void DeleteRow(const char* command, const char* window, const char* key, std::int32_t id, const std::string& question,
                 const std::string& refusal) {
    auto& list = List<T>(command, window);
    // The delete works on the list's current row, so the list must stand on the right one first.
    ASSERT_TRUE(list.Table().Locate(key, plat::Variant(id), {}));
    TScriptedMessages script;
    script.Answer(question, plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), refusal);
  }
};

TEST_F(ItemTypesTest, IdentifiersAreTheHighestPlusOneAndNamesUniqueIgnoringCase) {
  EXPECT_EQ(NewType(""), "Field 'Type Name' must have a value");
  EXPECT_EQ(NewType("Parts"), "");
  EXPECT_EQ(NewType("Goods"), "");
  // Differs from the stored "Goods" in case only. The refused entry uses up no identifier.
  EXPECT_EQ(NewType("GOODS"), "Type Name must be unique");
  EXPECT_EQ(Stored("ItemType", "ItemTypeID", 1, "TypeName").AsString(), "Parts");
  EXPECT_EQ(Stored("ItemType", "ItemTypeID", 2, "TypeName").AsString(), "Goods");
  // NewType set neither field, so these are the values a new type starts with.
  EXPECT_TRUE(Stored("ItemType", "ItemTypeID", 2, "Inventory").AsBoolean());
  EXPECT_EQ(Stored("ItemType", "ItemTypeID", 2, "CostingMethod").AsInteger(), 1);
  // The highest goes; the next new type takes its identifier again.
  DeleteRow<TfrmItemTypes>("mnuItemTypesClick", "frmItemTypes", "ItemTypeID", 2, "Delete 'Goods'?", "");
  // With 2 deleted the highest identifier left is 1, so the new type gets 1 + 1 = 2.
  EXPECT_EQ(NewType("Services"), "");
  EXPECT_EQ(Stored("ItemType", "ItemTypeID", 2, "TypeName").AsString(), "Services");

  EXPECT_EQ(NewWarehouse(""), "Field 'Warehouse Name' must have a value");
  EXPECT_EQ(NewWarehouse("Main"), "");
  EXPECT_EQ(NewWarehouse("East"), "");
  EXPECT_EQ(NewWarehouse("main"), "Warehouse Name must be unique");
  DeleteRow<TfrmWarehouses>("mnuWarehousesClick", "frmWarehouses", "WarehouseID", 2, "Delete 'East'?", "");
  EXPECT_EQ(NewWarehouse("West"), "");
  EXPECT_EQ(Stored("Warehse", "WarehouseID", 2, "WarehouseName").AsString(), "West");
  // Main and West: neither the refused "main" nor the deleted East left a row.
  EXPECT_EQ(Count("Warehse"), 2);

  // Each report is paired with its title, its column heading and the names still stored; Goods and
  // East were deleted above and are not looked for.
  for (auto [report, texts] : {std::pair<std::shared_ptr<TQueryListReport>, std::vector<const char*>>{
                                   std::make_shared<TrptItemTypes>(Db()), {"Item Types", "Name", "Parts", "Services"}},
                               {std::make_shared<TrptWarehouses>(Db()), {"Warehouses", "Name", "Main", "West"}}}) {
    report->Select();
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report->Layout(metrics).Pages.at(0);
    for (const char* text : texts)
      EXPECT_NE(page.FindText(text), nullptr) << text;
  }
}

TEST_F(ItemTypesTest, TheCostingMethodGreysWithInventoryAndKeepsItsValue) {
  auto& list = List<TfrmItemTypes>("mnuItemTypesClick", "frmItemTypes");
  auto* dialog = static_cast<TfrmItemType*>(list.mnuNewClick());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Item Type"));
  plat::TDataSet& row = dialog->Table();
  // 2 differs from the starting value of 1, so a reset on greying would show in the stored row.
  row.FieldByName("CostingMethod")->SetAsInteger(2);
  EXPECT_TRUE(dialog->rgCostingMethod()->isEnabled());
  row.FieldByName("Inventory")->SetAsBoolean(false);
  EXPECT_FALSE(dialog->rgCostingMethod()->isEnabled());
  row.FieldByName("Inventory")->SetAsBoolean(true);
  EXPECT_TRUE(dialog->rgCostingMethod()->isEnabled());
  // Saved while the group is greyed, which shows that the disabled value is still written.
  row.FieldByName("Inventory")->SetAsBoolean(false);
  row.FieldByName("TypeName")->SetAsString("Labour");
  dialog->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("ItemType", "ItemTypeID", 1, "CostingMethod").AsInteger(), 2);
  EXPECT_FALSE(Stored("ItemType", "ItemTypeID", 1, "Inventory").AsBoolean());
}

TEST_F(ItemTypesTest, DeletesRefusedByWhatStillNamesTheRowAndWarehouseStockGoesWithIt) {
  AddItemType(1, "Parts");
  AddItemType(2, "Spare");
  AddItem(10000, "1001", "Bolt");
  for (std::int32_t id = 1; id <= 4; ++id)
    AddWarehouse(id, W(id));
  // Warehouses 1 to 3 each get a row in one file that blocks the delete; warehouse 4 gets none,
  // only stock.
  Put("IHist", {{"ItemID", 10000}, {"WarehouseID", 1}, {"Quantity", 1.0}});
  Put("IReceipt", {{"ReceiptID", 1}, {"WarehouseID", 2}});
  Put("IAdjust", {{"AdjustmentID", 1}, {"WarehouseID", 3}});
  // One balance in each warehouse, and two more below: six in all, two of them in warehouse 4.
  for (std::int32_t id = 1; id <= 4; ++id)
    AddStock(10000, id, id);
  AddStock(10001, 4, 2);
  AddStock(10001, 1, 2);

  // AddItem gives every item type 1, so the bolt holds "Parts" in place.
  DeleteRow<TfrmItemTypes>("mnuItemTypesClick", "frmItemTypes", "ItemTypeID", 1, "Delete 'Parts'?",
                           "Unable to delete 'Parts'...\rItem(s) exist for this item type");
  const char* reasons[] = {"History exists for this warehouse", "Receipt(s) exist for this warehouse",
                           "Adjustment(s) exist for this warehouse"};
  // These warehouses hold stock as well, yet the reason given is the history, receipt or
  // adjustment.
  for (std::int32_t id = 1; id <= 3; ++id)
    DeleteRow<TfrmWarehouses>("mnuWarehousesClick", "frmWarehouses", "WarehouseID", id, "Delete '" + W(id) + "'?",
                              "Unable to delete '" + W(id) + "'...\r" + reasons[id - 1]);
  EXPECT_EQ(Count("ItemType"), 2);
  EXPECT_EQ(Count("Warehse"), 4);
  // A refused delete must not have removed the warehouse's stock on the way.
  EXPECT_EQ(Count("IBalance"), 6);

  // Only stock rows name warehouse 4: they go with it, the others stay.
  DeleteRow<TfrmWarehouses>("mnuWarehousesClick", "frmWarehouses", "WarehouseID", 4, "Delete 'W4'?", "");
  EXPECT_EQ(Count("Warehse"), 3);
  auto stock = Table("IBalance");
  int rows = 0;
  for (stock->First(); !stock->Eof(); stock->Next(), ++rows)
    EXPECT_NE(stock->FieldByName("WarehouseID")->AsInteger(), 4);
  // 6 - 2 = 4: the balance of item 10001 in warehouse 1 stays, though its other one went with
  // warehouse 4.
  EXPECT_EQ(rows, 4);
  stock->Close();
  // Cancel at the question keeps it all.
  auto& list = List<TfrmWarehouses>("mnuWarehousesClick", "frmWarehouses");
  ASSERT_TRUE(list.Table().Locate("WarehouseID", plat::Variant(1), {}));
  TScriptedMessages script;
  script.Answer("Delete 'W1'?", plat::mrCancel);
  // A cancelled question ends the command with an abort, which MessageOf reports as "<abort>",
  // distinct from the empty string of a delete that went through.
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "<abort>");
  EXPECT_EQ(Count("Warehse"), 3);
}

}  // namespace
}  // namespace qv7
