// The manufacturing orders on the sample company: each order's lines are
// its item's bill exploded; a new order for 250 cases of strawberry jam
// takes "10004" and 4 and explodes to 625 of its strawberries; the
// bill-of-materials run finds only "10003"; order "10001", which has a
// receipt, refuses another item and its delete. The Outstanding view holds
// the two orders without receipts; receipt "1001" is posted and read-only;
// a new receipt takes "1002" and 2 and, receiving "10002" in full and
// posted, completes it. The next item, item type and warehouse
// are numbered after the sample's.
#include <QAction>
#include <QLabel>
#include <algorithm>

#include "app/inventory/ItemForm.h"
#include "app/inventory/ItemTypeForm.h"
#include "app/inventory/ItemTypesForm.h"
#include "app/inventory/WarehousesForm.h"
#include "app/manufacturing/BillsOfMtlPrintForm.h"
#include "app/manufacturing/MfgOrderForm.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "app/manufacturing/MfgOrdersForm.h"
#include "app/manufacturing/MfgReceiptForm.h"
#include "app/manufacturing/MfgReceiptPosting.h"
#include "app/manufacturing/MfgReceiptsForm.h"
#include "app/manufacturing/MfgReceiptsPostForm.h"
#include "app/manufacturing/MfgReportsForm.h"
#include "app/sample_import/SampleCompany.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"
#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;

// Runs the manufacturing and inventory windows on a company filled with the sample, to show that
// its rows work as entered data and that new records are numbered after them. SetUp replaces the
// base fixture's company records with a Canadian build of 10 February 2025 before each test. The
// tests then drive the forms through their own click handlers and read the result back from the
// stored tables. Refusals are caught as message texts, an empty text meaning that the action went
// through.
class SampleManufacturingTest : public qv7test::ManufacturingTest {
protected:
  void SetUp() override {
    ManufacturingTest::SetUp();
    // The company table is closed while its row is replaced and opened again afterwards, so that
    // it reads the sample's record. The listed tables are emptied first so that the sample's rows
    // do not meet earlier ones with the same keys.
    Company().Close();
    for (const char* table : {"Company", "ItemType", "Item", "ItemCtl"})
      Empty(table);
    BuildSampleCompany(Db(), qv7test::BuildOn(2025, 2, 10, true));
    Company().Open();
  }
  // A new row of the list opened by Command, named Name; the refusal or "".
  template <class TList, class TDialog>
  std::string NewNamed(const char* command, const char* window, const char* field, const char* name) {
    // The cast is unchecked, so TDialog must be the dialog that the New command of TList really
    // opens.
    auto* dialog = static_cast<TDialog*>(List<TList>(command, window).mnuNewClick());
    dialog->Table().FieldByName(field)->SetAsString(name);
    // The refusal is kept before Settle runs, and the dialog is not touched after it.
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
    // The batch rule below is read from the current row of items, so the order's item has to be
    // found first.
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(item), {}));
    const TBatchRule rule{items->FieldByName("MtlResPerBatch")->AsBoolean(),
                          items->FieldByName("QtyProducedPerBatch")->AsFloat()};
    // The expected lines are worked out afresh from the item's bill, its batch rule and the
    // ordered quantity, then compared whole with the stored ones.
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
  // This form is not closed through one of its buttons, so the test deletes it itself.
  delete run;


  auto* form = new TfrmMfgOrder(*window);
  form->NewOrder();
  plat::TDataSet& order = form->tblMOrder();
  // The visible order number and the internal id are separate sequences; both must go on from the
  // sample's three orders.
  EXPECT_EQ(order.FieldByName("MfgOrderNo")->AsString(), "10004");
  EXPECT_EQ(order.FieldByName("OrderID")->AsInteger(), 4);
  order.FieldByName("ItemID")->SetAsInteger(5);
  order.FieldByName("QtyOrdered")->SetAsFloat(250);
  form->btnOKClick();
  Settle();
  const TMOrdMtlRecords jam = ReadOrderMtl(Db(), 4);
  ASSERT_FALSE(jam.empty());
  EXPECT_EQ(jam[0].MaterialItemID, 39);
  // 625 for 250 cases is 2.5 a case.
  EXPECT_EQ(jam[0].QtyOrdered, 625);
  // A result of 0 from rfind started at 0 means that the description begins with the word.
  EXPECT_EQ(Stored("Item", "ItemID", 39, "ItemDescription").AsString().rfind("Strawberries", 0), 0u);

  form = new TfrmMfgOrder(*window);
  ASSERT_TRUE(form->EditOrder(1));
  form->tblMOrder().Edit();
  // The refusal comes as soon as the field is set, not when the order is saved, so the table must
  // already be in edit mode.
  EXPECT_EQ(MessageOf([&] { form->tblMOrder().FieldByName("ItemID")->SetAsInteger(2); }),
            "Item cannot be changed... \rReceipt(s) already exist");
  form->btnCancelClick();
  Settle();
}

TEST_F(SampleManufacturingTest, TheNextItemItemTypeAndWarehouseFollowTheSample) {
  auto items = Table("Item");
  items->First();
  // The new item borrows the sales account of an existing one, so it refers to an account the
  // sample really uses.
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
  // The row is looked up by the next id and read for the next number, so one check shows that both
  // counters moved on by one.
  EXPECT_EQ(Stored("ItemCtl", "NextItemID", 10005, "NextItemNo").AsInteger(), 1073);

  // The extra parentheses keep the commas between the template arguments from splitting the
  // macro's arguments.
  EXPECT_EQ((NewNamed<TfrmItemTypes, TfrmItemType>("mnuItemTypesClick", "frmItemTypes", "TypeName", "Preserves")),
            "");
  EXPECT_EQ(Stored("ItemType", "ItemTypeID", 6, "TypeName").AsString(), "Preserves");
  EXPECT_EQ((NewNamed<TfrmWarehouses, TfrmWarehouse>("mnuWarehousesClick", "frmWarehouses", "WarehouseName", "Annex")),
            "");
  EXPECT_EQ(Stored("Warehse", "WarehouseID", 3, "WarehouseName").AsString(), "Annex");
}

TEST_F(SampleManufacturingTest, ReceiptsFollowTheSampleReceiptAndOneCompletesAnOrder) {
  auto& orders = List<TfrmMfgOrders>("mnuMfgOrdersClick", "frmMfgOrders");
  orders.mnuOutstanding()->trigger();
  std::vector<std::string> outstanding;
  kestro::TKESTROTable& rows = orders.tblMOrder();
  for (rows.First(); !rows.Eof(); rows.Next())
    outstanding.push_back(rows.FieldByName("MfgOrderNo")->AsString());
  // The order of rows in the view is not under test, so the numbers are sorted.
  std::sort(outstanding.begin(), outstanding.end());
  EXPECT_EQ(outstanding, (std::vector<std::string>{"10002", "10003"}));
  // The same action switches the view off again; order "10001" has a receipt and could not be
  // found while the view left it out.
  orders.mnuOutstanding()->trigger();
  ASSERT_TRUE(rows.Locate("MfgOrderNo", plat::Variant("10001"), {}));
  {
    qv7test::TScriptedMessages script;
    // The confirmation is answered with OK so that the delete goes ahead and reaches the refusal
    // checked next.
    script.Answer("Delete order '10001'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { orders.mnuDeleteClick(); }),
              "Unable to delete order '10001'...\rReceipt(s) exist for this order");
  }
  orders.hide();

  // Nothing waits to be posted; the sample's receipt is read-only.
  EXPECT_TRUE(UnpostedMfgReceipts(Db()).empty());
  auto& receipts = List<TfrmMfgReceipts>("mnuMfgReceiptsClick", "frmMfgReceipts");
  ASSERT_TRUE(receipts.tblMReceipt().Locate("ReceiptNo", plat::Variant("1001"), {}));
  TfrmMfgReceipt* posted = receipts.mnuEditClick();
  ASSERT_NE(posted, nullptr);
  EXPECT_TRUE(posted->lblPosted()->isVisible());
  {
    qv7test::TScriptedMessages script;
    script.Answer("Posted receipts cannot be changed...\r\rTo undo a receipt after posting, you must \"reverse\" it "
                  "(enter it again with the opposite amount).",
                  plat::mrOk);
    // The script takes up the message itself, so what MessageOf returns is only the mark of the
    // aborted edit.
    EXPECT_EQ(MessageOf([&] { posted->tblMReceipt().Edit(); }), "<abort>");
  }
  posted->btnCancelClick();
  Settle();

  // A new receipt of all of "10002", posted, completes it.
  TfrmMfgReceipt* entry = receipts.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  plat::TDataSet& header = entry->tblMReceipt();
  EXPECT_EQ(header.FieldByName("ReceiptNo")->AsString(), "1002");
  EXPECT_EQ(header.FieldByName("ReceiptID")->AsInteger(), 2);
  header.FieldByName("MfgOrderNo")->SetAsString("10002");
  const double ordered = Stored("MOrder", "OrderID", 2, "QtyOrdered").AsDouble();
  // Only the order number was entered; setting it brought in the full ordered quantity and the
  // material lines.
  EXPECT_EQ(header.FieldByName("QtyReceived")->AsFloat(), ordered);
  EXPECT_FALSE(entry->tblMRecMtl().IsEmpty());
  EXPECT_EQ(MessageOf([&] { entry->btnOKClick(); }), "");
  Settle();
  TfrmMfgReceiptsPost post(*window, &receipts);
  // Nothing was waiting before, so the one record is the receipt just entered.
  EXPECT_EQ(post.RecordCount(), 1);
  post.btnOKClick();
  // Status 3 is what the order holds once its received quantity has reached the ordered one.
  EXPECT_EQ(Stored("MOrder", "OrderID", 2, "OrderStatus").AsInteger(), 3);
  EXPECT_EQ(Stored("MOrder", "OrderID", 2, "QtyReceived").AsDouble(), ordered);
  receipts.hide();

  // Usage by order: "10001" with its 101 cases' use against the standard
  // (the Parmesan: 1.5 a case at 5 % waste is 159.47, 162 used, 6.48 %
  // wasted), and "10002" with the new receipt.
  TMfgReportChoice choice;
  choice.Report = mrUsageByOrder;
  TMfgReportRun usage = MakeMfgReport(Db(), choice);
  usage.Open();
  plat::TFixedTextMetrics metrics;
  const plat::TPageModel& model = usage.Form->Layout(metrics);
  std::vector<std::string> sections, parmesan;
  for (const plat::TReportPage& page : model.Pages) {
    for (const std::string& text : page.Texts("Detail"))
      if (text == "10001" || text == "10002")
        sections.push_back(text);
    const plat::TPageItem* name = page.FindText("Non-Fat Grated Parmesan Cheese (Kg)");
    // Only the first page that shows the material is used, so a later section with the same
    // material does not add to the row.
    if (!name || !parmesan.empty())
      continue;
    std::vector<const plat::TPageItem*> row;
    // The page holds loose items, so the row is put together by position: the same band and top
    // edge, to the right of the name, then sorted from left to right.
    for (const plat::TPageItem& item : page.Items)
      if (item.Band == "Materials" && item.Rect.Top == name->Rect.Top && item.Rect.Left > name->Rect.Left)
        row.push_back(&item);
    std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->Rect.Left < b->Rect.Left; });
    for (const plat::TPageItem* item : row)
      parmesan.push_back(item->JoinedText());
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"10001", "10002"}));
  // Unit cost aside: per case, waste, standard, its cost, actual waste, used.
  ASSERT_GE(parmesan.size(), 7u);
  // The unit cost goes first; the standard's cost is then at index 3. Seven texts less these two
  // leave the five compared, so the resize only cuts and never pads.
  parmesan.erase(parmesan.begin());
  parmesan.erase(parmesan.begin() + 3);
  parmesan.resize(5);
  // 101 cases at 1.5 need 151.5. Waste is a share of the quantity used, so the standard is 151.5 /
  // 0.95 = 159.47, and the actual waste is (162 - 151.5) / 162 = 6.48 %.
  EXPECT_EQ(parmesan, (std::vector<std::string>{"1.5", "5", "159.47", "6.48", "162"}));
}

}  // namespace
}  // namespace qv7
