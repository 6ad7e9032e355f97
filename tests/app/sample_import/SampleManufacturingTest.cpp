// The manufacturing orders on the sample company: each order's lines are
// its item's bill exploded; a new order for 250 cases of strawberry jam
// takes "10004" and 4 and explodes to 625 of its strawberries; the
// bill-of-materials run finds only "10003"; order "10001", which has a
// receipt, refuses another item. The next item, item type and warehouse
// are numbered after the sample's.
#include "app/inventory/ItemForm.h"
#include "app/inventory/ItemTypeForm.h"
#include "app/inventory/ItemTypesForm.h"
#include "app/inventory/WarehousesForm.h"
#include "app/manufacturing/BillsOfMtlPrintForm.h"
#include "app/manufacturing/MfgOrderForm.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "app/sample_import/SampleCompany.h"
#include "engine/query/KESTROQuery.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"
#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;

class SampleManufacturingTest : public qv7test::ManufacturingTest {
protected:
  void SetUp() override {
    ManufacturingTest::SetUp();
    Company().Close();
    for (const char* table : {"Company", "ItemType", "Item", "ItemCtl"})
      Empty(table);
    BuildSampleCompany(Db(), qv7test::BuildOn(2025, 2, 10, true));
    Company().Open();
  }
  // A new row of the list opened by Command, named Name; the refusal or "".
  template <class TList, class TDialog>
  std::string NewNamed(const char* command, const char* window, const char* field, const char* name) {
    auto* dialog = static_cast<TDialog*>(List<TList>(command, window).mnuNewClick());
    dialog->Table().FieldByName(field)->SetAsString(name);
    std::string refusal = MessageOf([&] { dialog->btnOKClick(); });
    Settle();
    return refusal;
  }
};

TEST_F(SampleManufacturingTest, OrdersExplodeTheirBillsAndTheRunFindsTheUnprintedOne) {
  auto items = Table("Item");
  for (std::int32_t order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    const std::int32_t item = Stored("MOrder", "OrderID", order, "ItemID").AsInteger();
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(item), {}));
    const TBatchRule rule{items->FieldByName("MtlResPerBatch")->AsBoolean(),
                          items->FieldByName("QtyProducedPerBatch")->AsFloat()};
    const TOrderLines lines = ExplodedLines(order, item, Stored("MOrder", "OrderID", order, "QtyOrdered").AsDouble(),
                                            rule, ReadItemMtl(Db(), item), ReadItemRes(Db(), item));
    EXPECT_EQ(ReadOrderMtl(Db(), order), lines.Materials);
    EXPECT_EQ(ReadOrderRes(Db(), order), lines.Resources);
  }
  items->Close();

  auto* run = new TfrmBillsOfMtlPrint(*window);
  run->FormShow();
  kestro::TKESTROQuery& selected = run->qryMOrder();
  std::vector<std::string> numbers;
  for (selected.First(); !selected.Eof(); selected.Next())
    numbers.push_back(selected.FieldByName("MfgOrderNo")->AsString());
  EXPECT_EQ(numbers, std::vector<std::string>{"10003"});
  delete run;


  auto* form = new TfrmMfgOrder(*window);
  form->NewOrder();
  plat::TDataSet& order = form->tblMOrder();
  EXPECT_EQ(order.FieldByName("MfgOrderNo")->AsString(), "10004");
  EXPECT_EQ(order.FieldByName("OrderID")->AsInteger(), 4);
  order.FieldByName("ItemID")->SetAsInteger(5);
  order.FieldByName("QtyOrdered")->SetAsFloat(250);
  form->btnOKClick();
  Settle();
  const TMOrdMtlRecords jam = ReadOrderMtl(Db(), 4);
  ASSERT_FALSE(jam.empty());
  EXPECT_EQ(jam[0].MaterialItemID, 39);
  EXPECT_EQ(jam[0].QtyOrdered, 625);
  EXPECT_EQ(Stored("Item", "ItemID", 39, "ItemDescription").AsString().rfind("Strawberries", 0), 0u);

  form = new TfrmMfgOrder(*window);
  ASSERT_TRUE(form->EditOrder(1));
  form->tblMOrder().Edit();
  EXPECT_EQ(MessageOf([&] { form->tblMOrder().FieldByName("ItemID")->SetAsInteger(2); }),
            "Item cannot be changed... \rReceipt(s) already exist");
  form->btnCancelClick();
  Settle();
}

TEST_F(SampleManufacturingTest, TheNextItemItemTypeAndWarehouseFollowTheSample) {
  auto items = Table("Item");
  items->First();
  const std::int32_t sales = items->FieldByName("SalesGLAccountID")->AsInteger();
  items->Close();
  auto* item = new TfrmItem(*window);
  item->NewRecord();
  plat::TDataSet& row = item->Table();
  EXPECT_EQ(row.FieldByName("ItemNo")->AsString(), "1072");
  EXPECT_EQ(row.FieldByName("ItemID")->AsInteger(), 10004);
  row.FieldByName("ItemDescription")->SetAsString("Blueberry Jam 250 ml");
  row.FieldByName("ItemTypeID")->SetAsInteger(1);
  row.FieldByName("SalesGLAccountID")->SetAsInteger(sales);
  EXPECT_EQ(MessageOf([&] { item->btnOKClick(); }), "");
  Settle();
  EXPECT_EQ(Stored("Item", "ItemID", 10004, "ItemNo").AsString(), "1072");
  EXPECT_EQ(Stored("ItemCtl", "NextItemID", 10005, "NextItemNo").AsInteger(), 1073);

  EXPECT_EQ((NewNamed<TfrmItemTypes, TfrmItemType>("mnuItemTypesClick", "frmItemTypes", "TypeName", "Preserves")),
            "");
  EXPECT_EQ(Stored("ItemType", "ItemTypeID", 6, "TypeName").AsString(), "Preserves");
  EXPECT_EQ((NewNamed<TfrmWarehouses, TfrmWarehouse>("mnuWarehousesClick", "frmWarehouses", "WarehouseName", "Annex")),
            "");
  EXPECT_EQ(Stored("Warehse", "WarehouseID", 3, "WarehouseName").AsString(), "Annex");
}

}  // namespace
}  // namespace qv7
