// The order window: a new order numbered and exploded from its item's bill
// and saved; a hand-edited order re-exploded by a new quantity and then
// cancelled; the refusals of the header, the lines and the receipts lock;
// the Seq of new lines; the received label; closing untouched.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "app/manufacturing/MfgOrderForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DateTime.h"
#include "platform/ui/DBGrid.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

class MfgOrderFormTest : public qv7test::ManufacturingTest {
protected:
  void SetUp() override {
    ManufacturingTest::SetUp();
    AddItem(500, "M1", "Flour");
    AddItem(501, "M2", "Sugar");
    AddItem(502, "M3", "Salt");
    AddMadeItem(600, "P1", "Bread");
    AddBillLine(600, 1, 500, 2.5, 5);
    AddBillLine(600, 2, 501, 0.25);
    AddResource(1, "Mixer");
    AddResource(2, "Oven");
    AddResourceLine(600, 1, 1, 0.5, "Mix");
    AddResourceLine(600, 2, 2, 1.25, "Bake");
    Put("ItemCtl", {{"NextMfgOrderID", 0}, {"NextMfgOrderNo", 0}});
  }
  TfrmMfgOrder* Open(std::int32_t orderID) {
    auto* form = new TfrmMfgOrder(*window);
    EXPECT_TRUE(form->EditOrder(orderID));
    return form;
  }
  // Order 1 "10001" for 4 of the bread with hand-entered lines.
  void AddHandOrder() {
    AddOrder(1, "10001", 600, 4);
    ReplaceOrderLines(Db(), 1, TMOrdMtlRecords{{1, 1, 502, 9, 5.0}, {1, 2, 500, 1, std::nullopt}, {1, 3, 501, 2, 1.0}},
                      TMOrdResRecords{{1, 1, 2, 7, "Rest"}});
  }
};

TEST_F(MfgOrderFormTest, ANewOrderIsNumberedExplodedAndSaved) {
  auto* form = new TfrmMfgOrder(*window);
  form->NewOrder();
  plat::TDataSet& order = form->tblMOrder();
  EXPECT_EQ(order.FieldByName("OrderID")->AsInteger(), 1);
  EXPECT_EQ(order.FieldByName("MfgOrderNo")->AsString(), "10001");
  EXPECT_EQ(order.FieldByName("OrderStatus")->AsInteger(), 2);
  EXPECT_FALSE(order.FieldByName("BillofMtlPrinted")->AsBoolean());
  EXPECT_EQ(order.FieldByName("OrderDate")->AsDateTime(), plat::Today());
  EXPECT_EQ(order.FieldByName("RequestedReceiptDate")->AsDateTime(), plat::Today() + 1);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("New Manufacturing Order"));
  EXPECT_EQ(form->cboStatus()->currentText(), QStringLiteral("On Order"));
  // The item alone explodes nothing (no quantity); the quantity does.
  order.FieldByName("ItemID")->SetAsInteger(600);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Manufacturing Order 10001"));
  EXPECT_EQ(form->editItemNo()->text(), QStringLiteral("P1"));
  EXPECT_TRUE(form->tblMOrdMtl()->IsEmpty());
  order.FieldByName("QtyOrdered")->SetAsFloat(3);
  EXPECT_EQ(ReadOrderMtl(Db(), 1), (TMOrdMtlRecords{{1, 1, 500, 7.5, 5.0}, {1, 2, 501, 0.75, std::nullopt}}));
  EXPECT_EQ(ReadOrderRes(Db(), 1), (TMOrdResRecords{{1, 1, 1, 1.5, "Mix"}, {1, 2, 2, 3.75, "Bake"}}));
  EXPECT_EQ(form->tblMOrdMtl()->RecordCount(), 2);
  // A line added after the explosion follows its lines.
  kestro::TKESTROTable& lines = *form->tblMOrdMtl();
  lines.Append();
  lines.FieldByName("MaterialItemID")->SetAsInteger(502);
  lines.FieldByName("QtyOrdered")->SetAsFloat(1);
  form->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("MOrder", "OrderID", 1, "MfgOrderNo").AsString(), "10001");
  EXPECT_EQ(Stored("MOrder", "OrderID", 1, "QtyOrdered").AsDouble(), 3);
  EXPECT_EQ(ReadOrderMtl(Db(), 1).at(2), (TMOrdMtlRecord{1, 3, 502, 1, std::nullopt}));

  // Closing an untouched new order asks nothing and leaves a gap.
  form = new TfrmMfgOrder(*window);
  form->NewOrder();
  EXPECT_EQ(form->tblMOrder().FieldByName("MfgOrderNo")->AsString(), "10002");
  {
    TScriptedMessages none;
    EXPECT_TRUE(form->close());
  }
  Settle();
  EXPECT_EQ(Count("MOrder"), 1);
  EXPECT_EQ(Stored("ItemCtl", "NextMfgOrderID", 3, "NextMfgOrderNo").AsInteger(), 10003);

  // ItemCtl held by another workstation: New fails at once, nothing started.
  {
    auto other = OtherWorkstationOn("ItemCtl");
    form = new TfrmMfgOrder(*window);
    EXPECT_NE(MessageOf([&] { form->NewOrder(); }), "");
    EXPECT_EQ(form->tblMOrder().State(), plat::dsBrowse);
    delete form;
  }
  EXPECT_EQ(TakeMfgOrderNumbers(Db()).OrderID, 3);
}

TEST_F(MfgOrderFormTest, ANewQuantityReExplodesAndCancelPutsTheHandEditedLinesBack) {
  AddHandOrder();
  const TMOrdMtlRecords hand = ReadOrderMtl(Db(), 1);
  const TMOrdResRecords handRes = ReadOrderRes(Db(), 1);
  TfrmMfgOrder* form = Open(1);
  // A hand edit first, then a new quantity replaces every line.
  kestro::TKESTROTable& lines = *form->tblMOrdMtl();
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered")->SetAsFloat(11);
  lines.Post();
  EXPECT_EQ(ReadOrderMtl(Db(), 1).at(0).QtyOrdered, 11);
  form->tblMOrder().Edit();
  form->tblMOrder().FieldByName("QtyOrdered")->SetAsFloat(2);
  EXPECT_EQ(ReadOrderMtl(Db(), 1), (TMOrdMtlRecords{{1, 1, 500, 5, 5.0}, {1, 2, 501, 0.5, std::nullopt}}));
  EXPECT_EQ(ReadOrderRes(Db(), 1).size(), 2u);
  EXPECT_EQ(form->tblMOrdMtl()->RecordCount(), 2);
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(ReadOrderMtl(Db(), 1), hand);
  EXPECT_EQ(ReadOrderRes(Db(), 1), handRes);
  EXPECT_EQ(Stored("MOrder", "OrderID", 1, "QtyOrdered").AsDouble(), 4);

  // Clearing the item deletes every line; saving is then refused.
  form = Open(1);
  form->tblMOrder().Edit();
  form->tblMOrder().FieldByName("ItemID")->Clear();
  EXPECT_TRUE(ReadOrderMtl(Db(), 1).empty());
  EXPECT_TRUE(ReadOrderRes(Db(), 1).empty());
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Field 'Item' must have a value");
  // The save question: No runs Cancel.
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrNo);
    EXPECT_TRUE(form->close());
  }
  Settle();
  EXPECT_EQ(ReadOrderMtl(Db(), 1), hand);
}

TEST_F(MfgOrderFormTest, RefusalsOfTheHeaderTheLinesAndTheReceiptsLock) {
  AddItem(601, "P2", "Cake", false, true);
  AddMadeItem(602, "P3", "Bun");
  AddHandOrder();
  TfrmMfgOrder* form = Open(1);
  plat::TDataSet& order = form->tblMOrder();
  order.Edit();
  EXPECT_EQ(MessageOf([&] { order.FieldByName("ItemID")->SetAsInteger(999); }), "Item not found");
  EXPECT_EQ(MessageOf([&] { order.FieldByName("ItemID")->SetAsInteger(601); }), "Item 'P2: Cake' has been suspended");
  {
    TScriptedMessages script;
    script.Answer("No default materials have been specified for 'P3: Bun'.\r\rChoose OK if you want to specify the "
                  "materials here.\rChoose Cancel if you selected this item by mistake.",
                  plat::mrCancel);
    EXPECT_EQ(MessageOf([&] { order.FieldByName("ItemID")->SetAsInteger(602); }), "<abort>");
  }
  EXPECT_EQ(order.FieldByName("ItemID")->AsInteger(), 600);
  order.FieldByName("QtyOrdered")->SetAsFloat(0);
  EXPECT_TRUE(ReadOrderMtl(Db(), 1).empty());
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Field 'Quantity' must be greater than zero");
  order.FieldByName("QtyOrdered")->SetAsFloat(-1);
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Field 'Quantity' must be greater than zero");
  {
    TScriptedMessages script;
    script.Answer("", plat::mrOk);
    order.FieldByName("ItemID")->SetAsInteger(602);  // OK: materials by hand
  }
  order.FieldByName("QtyOrdered")->SetAsFloat(5);
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Items have not been entered");

  // The material and resource line checks, in order.
  kestro::TKESTROTable& lines = *form->tblMOrdMtl();
  lines.Append();
  const std::string undo = "...\rMake changes or press Esc to undo";
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), "Field 'Item no.' must have a value" + undo);
  lines.FieldByName("MaterialItemID")->SetAsInteger(999);
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), "Item not found" + undo);
  lines.FieldByName("MaterialItemID")->SetAsInteger(500);
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), "Field 'Quantity' must have a value" + undo);
  lines.FieldByName("QtyOrdered")->SetAsFloat(-2);  // negative passes
  lines.FieldByName("WastePC")->SetAsFloat(50.01);
  EXPECT_EQ(MessageOf([&] { lines.Post(); }),
            "Field 'Waste %' must not be less than zero or greater than 50" + undo);
  lines.FieldByName("WastePC")->SetAsFloat(50);
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), "");
  kestro::TKESTROTable& hours = *form->tblMOrdRes();
  hours.Append();
  EXPECT_EQ(MessageOf([&] { hours.Post(); }), "Field 'Hours' must have a value" + undo);
  hours.FieldByName("HoursOrdered")->SetAsFloat(1);
  EXPECT_EQ(MessageOf([&] { hours.Post(); }), "Field 'Resource' must have a value" + undo);
  hours.FieldByName("ResourceID")->SetAsInteger(9);
  EXPECT_EQ(MessageOf([&] { hours.Post(); }), "Resource not found" + undo);
  hours.Cancel();
  form->btnOKClick();
  Settle();
  EXPECT_EQ(ReadOrderMtl(Db(), 1), (TMOrdMtlRecords{{1, 1, 500, -2, 50.0}}));

  // With a receipt: no new item, number, "Work Sheet" or "Cancelled".
  auto orders = Table("MOrder");
  orders->Edit();
  orders->FieldByName("NumberOfReceipts")->SetAsInteger(1);
  orders->FieldByName("QtyReceived")->SetAsFloat(2);
  orders->Post();
  orders->Close();
  form = Open(1);
  EXPECT_EQ(form->lblReceived()->text(), QStringLiteral("2 received, 3 on order"));
  plat::TDataSet& locked = form->tblMOrder();
  locked.Edit();
  EXPECT_EQ(MessageOf([&] { locked.FieldByName("ItemID")->SetAsInteger(600); }),
            "Item cannot be changed... \rReceipt(s) already exist");
  EXPECT_EQ(MessageOf([&] { locked.FieldByName("MfgOrderNo")->SetAsString("77"); }),
            "Order no. cannot be changed... \rReceipt(s) already exist.\rPress Esc to undo");
  for (int index : {0, 3}) {
    TScriptedMessages script;
    script.Answer(std::string("Cannot change status to '") + (index == 0 ? "Work Sheet" : "Cancelled") +
                      "'...\rReceipt(s) exist for this order",
                  plat::mrOk);
    form->cboStatusChange(index);
    EXPECT_EQ(form->cboStatus()->currentText(), QStringLiteral("On Order"));
  }
  form->cboStatusChange(2);
  EXPECT_EQ(locked.FieldByName("OrderStatus")->AsInteger(), 3);
  EXPECT_EQ(form->lblReceived()->text(), QStringLiteral("2 received"));
  // The quantity stays editable and re-explodes: P3 has no bill, so the
  // order has no material left to save; Cancel puts the line back.
  locked.FieldByName("QtyOrdered")->SetAsFloat(1);
  EXPECT_EQ(form->lblReceived()->text(), QStringLiteral("2 received"));
  EXPECT_TRUE(ReadOrderMtl(Db(), 1).empty());
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Items have not been entered");
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(Stored("MOrder", "OrderID", 1, "OrderStatus").AsInteger(), 2);
  EXPECT_EQ(ReadOrderMtl(Db(), 1), (TMOrdMtlRecords{{1, 1, 500, -2, 50.0}}));
}

TEST_F(MfgOrderFormTest, NewLinesOfAnExistingOrderFollowItsHighestSeq) {
  AddHandOrder();
  TfrmMfgOrder* form = Open(1);
  kestro::TKESTROTable& lines = *form->tblMOrdMtl();
  for (int i = 0; i < 2; ++i) {
    lines.Append();
    lines.FieldByName("MaterialItemID")->SetAsInteger(500);
    lines.FieldByName("QtyOrdered")->SetAsFloat(1);
    lines.Post();
  }
  kestro::TKESTROTable& hours = *form->tblMOrdRes();
  hours.Append();
  hours.FieldByName("ResourceID")->SetAsInteger(1);
  hours.FieldByName("HoursOrdered")->SetAsFloat(1);
  hours.Post();
  form->btnOKClick();
  Settle();
  const TMOrdMtlRecords stored = ReadOrderMtl(Db(), 1);
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[3].Seq, 4);
  EXPECT_EQ(stored[4].Seq, 5);
  EXPECT_EQ(ReadOrderRes(Db(), 1).at(1).Seq, 2);
}

// The first show fits the materials grid to nine lines, the size a double
// click on the bottom panel gives back. In a grid Enter goes to the next
// column and from the last to the next line, a new one after the last;
// Page Down appends; outside the grids it enters the active page's grid
// at its first line. The pop-up's New appends a line on its first column;
// Delete (Ctrl+Del too) deletes the current line without a question.
TEST_F(MfgOrderFormTest, SizeKeysAndPopupsOfTheGrids) {
  AddHandOrder();
  TScriptedMessages script;
  TfrmMfgOrder* form = Open(1);
  qv7test::ShowActive(form);
  plat::TDBGrid* grid = form->grdMaterials();
  EXPECT_EQ(grid->height(), grid->HeightForRows(9));
  EXPECT_TRUE(qv7test::PanelRestoresSize(form, form->findChild<QWidget*>(QStringLiteral("Panel1"))));

  kestro::TKESTROTable& mtl = *form->tblMOrdMtl();
  grid->setFocus();
  mtl.First();
  grid->SetSelectedIndex(2);
  const struct {
    int Column, Seq;
  } enters[] = {{3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {0, 3}};
  for (const auto& step : enters) {
    QTest::keyClick(grid->View(), Qt::Key_Return);
    EXPECT_EQ(grid->SelectedIndex(), step.Column);
    EXPECT_EQ(mtl.FieldByName("Seq")->AsInteger(), step.Seq);
  }
  grid->SetSelectedIndex(3);
  QTest::keyClick(grid->View(), Qt::Key_Return);
  EXPECT_EQ(mtl.State(), plat::dsInsert);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  mtl.Cancel();
  QTest::keyClick(grid->View(), Qt::Key_PageDown);
  EXPECT_EQ(mtl.State(), plat::dsInsert);
  mtl.Cancel();
  mtl.Last();
  grid->SetSelectedIndex(2);
  QTest::keyClick(form->findChild<QWidget*>(QStringLiteral("editQtyOrdered")), Qt::Key_PageDown);
  EXPECT_EQ(QApplication::focusWidget(), grid->View());
  EXPECT_EQ(mtl.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(grid->SelectedIndex(), 0);

  form->PopupNewClick(false);
  EXPECT_EQ(form->tblMOrdRes()->State(), plat::dsInsert);
  EXPECT_EQ(form->grdResources()->SelectedIndex(), 0);
  form->tblMOrdRes()->Cancel();
  form->PopupDeleteClick(true);
  grid->setFocus();
  QTest::keyClick(grid->View(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(ReadOrderMtl(Db(), 1).size(), 1u);
  EXPECT_TRUE(script.Done());
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(ReadOrderMtl(Db(), 1).size(), 3u);
}

}  // namespace
}  // namespace qv7
