// The purchase order window: a new order's number, defaults, cost default
// and amount through its lines and its store; another vendor's item
// refused on a line, alone and after the vendor changed, and at the store
// of an order whose lines were copied in; Cancel putting changed lines back
// exactly and leaving nothing of a new order; the freezes once a receipt is
// counted and the back order after a posted one; the list's Copy; Shift+Tab
// out of Quantity, the grid's return on leaving, and Help.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/purchase_orders/PurchaseOrderForm.h"
#include "platform/data/DateTime.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

const char* const kFarItemRefused =
    "Vendor Item 'FM-3' is not supplied by this vendor...\rMake changes or press Esc to undo";

class PurchaseOrderFormTest : public qv7test::PurchaseOrderTest {
protected:
  TfrmPurchaseOrder* OpenWindow(std::int32_t id) {
    auto* form = new TfrmPurchaseOrder(*window);
    EXPECT_TRUE(form->OpenOrder(id));
    return form;
  }
  static void AddLine(TfrmPurchaseOrder& form, double quantity, std::int32_t vendorItem) {
    plat::TDataSet& lines = form.tblPOrdDet();
    lines.Append();
    lines.FieldByName("QtyOrdered")->SetAsFloat(quantity);
    form.SetLineItem(vendorItem);
    lines.Post();
  }
  static plat::TField* Field(TfrmPurchaseOrder& form, const char* name) { return form.tblPOrder().FieldByName(name); }
  std::string Stored(std::int32_t id, const char* field) {
    auto orders = Table("POrder");
    return orders->Locate("OrderID", plat::Variant(id), {}) ? orders->FieldByName(field)->AsString() : "<none>";
  }
  static void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(PurchaseOrderFormTest, ANewOrderTakesItsDefaultsAndRefusesAnotherVendorsItem) {
  AddWarehouse(2, "A Dock");  // first by name
  auto* form = new TfrmPurchaseOrder(*window);
  form->NewOrder();
  EXPECT_EQ(Field(*form, "OrderID")->AsInteger(), 1);
  EXPECT_EQ(Field(*form, "PurchaseOrderNo")->AsString(), "10001") << "from an empty counter";
  EXPECT_EQ(Field(*form, "OrderStatus")->AsInteger(), 2);
  EXPECT_EQ(form->cboOrderStatus()->currentText().toStdString(), "On Order");
  EXPECT_EQ(Field(*form, "WarehouseID")->AsInteger(), 2);
  EXPECT_EQ(Field(*form, "OrderDate")->AsDateTime() + 1, Field(*form, "RequestedReceiptDate")->AsDateTime());
  EXPECT_FALSE(Field(*form, "Printed")->AsBoolean());
  EXPECT_EQ(form->windowTitle().toStdString(), "New Purchase Order");

  // The first item picked without a vendor gives the order its vendor;
  // the cost is the vendor item's, to four decimals.
  AddLine(*form, 3, 2);
  EXPECT_EQ(Field(*form, "VendorID")->AsInteger(), 10);
  EXPECT_EQ(form->windowTitle().toStdString(), "Purchase Order 10001");
  plat::TDataSet& lines = form->tblPOrdDet();
  EXPECT_EQ(lines.FieldByName("UnitCost")->AsCurrency(), plat::Currency::FromDouble(1.2346));
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(Field(*form, "OrderAmount")->AsCurrency(), plat::Currency::FromDouble(3.70));
  EXPECT_EQ(lines.FieldByName("VItemNo")->AsString(), "VI-2");

  // Another vendor's item is refused on its line, and nothing is written.
  lines.Append();
  lines.FieldByName("QtyOrdered")->SetAsFloat(1);
  form->SetLineItem(3);
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), kFarItemRefused);
  EXPECT_EQ(lines.State(), plat::dsInsert) << "the line stays for the user to mend";
  lines.Cancel();
  AddLine(*form, 2, 1);
  EXPECT_EQ(Field(*form, "OrderAmount")->AsCurrency(), plat::Currency::FromDouble(8.70));

  // The vendor changed after lines exist: the store refuses, whatever line
  // is current, and a later line of the first vendor is refused too.
  form->SetVendor(20);
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }),
            "Vendor Item 'VI-2' is not supplied by this vendor...\rMake changes or press Esc to undo");
  EXPECT_EQ(Stored(1, "PurchaseOrderNo"), "<none>");
  lines.Append();
  lines.FieldByName("QtyOrdered")->SetAsFloat(1);
  form->SetLineItem(1);
  EXPECT_EQ(MessageOf([&] { lines.Post(); }),
            "Vendor Item 'VS-1' is not supplied by this vendor...\rMake changes or press Esc to undo");
  lines.Cancel();
  form->SetVendor(10);
  form->btnOKClick();
  Settle();
  EXPECT_EQ(Stored(1, "OrderAmount"), "8.7");
  EXPECT_EQ(BrokenOrderRules(1), "");

  // Without lines the store is refused; Cancel leaves nothing but the
  // number taken.
  form = new TfrmPurchaseOrder(*window);
  form->NewOrder();
  form->SetVendor(10);
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Vendor Items have not been entered");
  AddLine(*form, 1, 1);
  AddLine(*form, 1, 2);
  AddLine(*form, 4, 1);
  form->tblPOrdDet().Last();
  form->tblPOrdDet().Delete();
  EXPECT_EQ(StoredPOrdDetLines(Db(), 2).size(), 2u);
  form->btnCancelClick();
  Settle();
  EXPECT_TRUE(StoredPOrdDetLines(Db(), 2).empty());
  EXPECT_EQ(Stored(2, "PurchaseOrderNo"), "<none>");
  auto counter = Table("ItemCtl");
  EXPECT_EQ(counter->FieldByName("NextPurchaseOrderNo")->AsInteger(), 10003) << "the number stays consumed";
}

TEST_F(PurchaseOrderFormTest, CancelPutsChangedLinesBackAndReceiptsFreezeTheOrder) {
  AddPurchaseOrder(4, "10004", {{1, 2, 1, 10.0}, {2, 3, 2, 1.005}, {5, 1, 2, 4.5}});
  const TPOrdDetRecords stored = StoredPOrdDetLines(Db(), 4);
  const std::string amount = Stored(4, "OrderAmount");
  TfrmPurchaseOrder* form = OpenWindow(4);
  form->show();
  QApplication::processEvents();
  EXPECT_EQ(form->DBGrid1()->height(), form->DBGrid1()->HeightForRows(5));
  plat::TDataSet& lines = form->tblPOrdDet();
  lines.First();
  // In Completed y sets, n clears and space toggles; Ctrl+Insert appends.
  form->DBGrid1()->SetSelectedIndex(TfrmPurchaseOrder::colCompleted);
  const std::pair<char, bool> typed[] = {{'y', true}, {'n', false}, {' ', true}, {' ', false}};
  for (const auto& [letter, completed] : typed) {
    char key = letter;
    form->GridKeyPress(key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(lines.FieldByName("Completed")->AsBoolean(), completed) << letter;
  }
  lines.Cancel();
  int insert = Qt::Key_Insert;
  form->GridKeyDown(insert, Qt::ControlModifier);
  EXPECT_EQ(lines.State(), plat::dsInsert);
  lines.Cancel();
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered")->SetAsFloat(7);
  lines.Post();
  lines.Next();
  lines.Delete();
  AddLine(*form, 4, 2);
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 6) << "after the highest stored line";
  EXPECT_NE(StoredPOrdDetLines(Db(), 4), stored);
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(StoredPOrdDetLines(Db(), 4), stored);
  EXPECT_EQ(Stored(4, "OrderAmount"), amount);

  // The last line deleted leaves an empty amount, not 0.
  AddPurchaseOrder(5, "10005", {{1, 1, 2, 2.0}});
  form = OpenWindow(5);
  form->tblPOrdDet().First();
  form->tblPOrdDet().Delete();
  EXPECT_TRUE(Field(*form, "OrderAmount")->IsNull());
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(BrokenOrderRules(5), "");

  // One receipt counted but not posted: no back order; once posted,
  // ordered less received for an open line of an On Order order.
  AddPurchaseOrder(6, "10006", {{1, 10, 1, 10.0}, {2, 1, 2, 2.0}}, 2, 1);
  {
    auto details = Table("POrdDet");
    ASSERT_TRUE(details->Locate("OrderID;Seq", plat::Variant::Array({plat::Variant(6), plat::Variant(1)}), {}));
    details->Edit();
    details->FieldByName("QtyReceived")->SetAsFloat(7.5);
    details->Post();
  }
  AddReceipt(1, 6, 10, 1, {});
  form = OpenWindow(6);
  EXPECT_FALSE(form->HasPostedReceipt());
  form->tblPOrdDet().First();
  EXPECT_TRUE(form->tblPOrdDet().FieldByName("QtyOnBackorder")->IsNull());
  form->btnCancelClick();
  Settle();
  {
    auto receipts = Table("IReceipt");
    receipts->Edit();
    receipts->FieldByName("Posted")->SetAsBoolean(true);
    receipts->Post();
  }
  form = OpenWindow(6);
  EXPECT_TRUE(form->HasPostedReceipt());
  form->tblPOrdDet().First();
  EXPECT_DOUBLE_EQ(form->tblPOrdDet().FieldByName("QtyOnBackorder")->AsFloat(), 2.5);
  {
    TScriptedMessages messages;
    messages.Answer("Cannot change status to 'Work Sheet'...\rReceipt(s) exist for this order", plat::mrOk)
        .Answer("Cannot change status to 'Cancelled'...\rReceipt(s) exist for this order", plat::mrOk);
    form->cboOrderStatus()->setCurrentIndex(0);
    form->cboOrderStatusChange(0);
    EXPECT_EQ(form->cboOrderStatus()->currentText().toStdString(), "On Order");
    form->cboOrderStatusChange(3);
    EXPECT_EQ(Field(*form, "OrderStatus")->AsInteger(), 2);
  }
  form->cboOrderStatusChange(2);
  EXPECT_EQ(Field(*form, "OrderStatus")->AsInteger(), 3);
  form->tblPOrdDet().First();
  EXPECT_TRUE(form->tblPOrdDet().FieldByName("QtyOnBackorder")->IsNull()) << "a completed order has none";
  const char* const received = "Receipt(s) already exist";
  EXPECT_EQ(MessageOf([&] { form->tblPOrdDet().Append(); }),
            std::string("Order detail lines cannot be added... \r") + received);
  EXPECT_EQ(MessageOf([&] { form->tblPOrdDet().Delete(); }),
            std::string("Order detail lines cannot be deleted... \r") + received);
  EXPECT_EQ(MessageOf([&] { form->SetVendor(20); }), std::string("Vendor cannot be changed... \r") + received);
  EXPECT_EQ(MessageOf([&] { form->SetLineItem(2); }), std::string("Vendor Item cannot be changed... \r") + received);
  form->tblPOrdDet().Cancel();
  EXPECT_EQ(MessageOf([&] { Field(*form, "WarehouseID")->SetAsInteger(2); }),
            std::string("Warehouse cannot be changed... \r") + received);
  EXPECT_EQ(MessageOf([&] { Field(*form, "PurchaseOrderNo")->SetAsString("X1"); }),
            "Order no. cannot be changed... \rReceipt(s) already exist.\rPress Esc to undo");
  // Quantities, costs and Completed stay open.
  form->tblPOrdDet().First();
  form->tblPOrdDet().Edit();
  form->tblPOrdDet().FieldByName("Completed")->SetAsBoolean(true);
  form->tblPOrdDet().Post();
  form->btnOKClick();
  Settle();
  EXPECT_EQ(Stored(6, "OrderStatus"), "3");
}

TEST_F(PurchaseOrderFormTest, CopyKeepsAWorkSheetAndRefusesAnotherVendorsItemsAtTheStore) {
  AddPurchaseOrder(7, "10007", {{2, 1, 1, 10.0}, {4, 2, 2, 12.5}}, 1);
  {
    auto details = Table("POrdDet");
    details->First();
    details->Edit();
    details->FieldByName("QtyReceived")->SetAsFloat(1);
    details->FieldByName("Completed")->SetAsBoolean(true);
    details->Post();
  }
  Put("ItemCtl", {{"NextPurchaseOrderID", 20}, {"NextPurchaseOrderNo", 10020}});
  TfrmPurchaseOrder* copy = CopyPurchaseOrder(*window, 7);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->windowTitle().toStdString(), "New (copied) Purchase Order");
  EXPECT_EQ(Field(*copy, "OrderStatus")->AsInteger(), 1) << "a work sheet stays a work sheet";
  EXPECT_EQ(Field(*copy, "PurchaseOrderNo")->AsString(), "10020");
  const TPOrdDetRecords lines = StoredPOrdDetLines(Db(), 20);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Seq, 2);
  EXPECT_EQ(lines[1].Seq, 4);
  EXPECT_TRUE(lines[0].QtyReceived.IsNullOrEmpty() || lines[0].QtyReceived.AsDouble() == 0);
  EXPECT_FALSE(lines[0].Completed.AsBoolean()) << "received and completed are not copied";
  AddLine(*copy, 1, 2);
  EXPECT_EQ(copy->tblPOrdDet().FieldByName("Seq")->AsInteger(), 5);
  // The copy's vendor changed: its copied lines are now another vendor's.
  copy->SetVendor(20);
  EXPECT_EQ(MessageOf([&] { copy->btnOKClick(); }),
            "Vendor Item 'VS-1' is not supplied by this vendor...\rMake changes or press Esc to undo");
  copy->btnCancelClick();
  Settle();
  EXPECT_TRUE(StoredPOrdDetLines(Db(), 20).empty()) << "Cancel removes the copied lines";

  // A completed order's copy is On Order.
  AddPurchaseOrder(8, "10008", {{1, 1, 2, 10.0}}, 3);
  copy = CopyPurchaseOrder(*window, 8);
  EXPECT_EQ(Field(*copy, "OrderStatus")->AsInteger(), 2);
  copy->btnOKClick();
  Settle();
  EXPECT_EQ(BrokenOrderRules(21), "");
}

TEST_F(PurchaseOrderFormTest, ShiftTabLeavesQuantityAndLeavingTheGridReturnsToItsFirstCell) {
  AddPurchaseOrder(9, "10009", {{1, 1, 2, 1.0}, {2, 1, 3, 1.0}});
  TfrmPurchaseOrder* form = OpenWindow(9);
  form->show();
  form->activateWindow();
  QApplication::processEvents();
  plat::TDBGrid* grid = form->DBGrid1();
  plat::TDataSet& lines = form->tblPOrdDet();
  auto backtabFrom = [&](int line) {
    lines.First();
    lines.MoveBy(line);
    grid->setFocus();
    grid->SetSelectedIndex(TfrmPurchaseOrder::colQuantity);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  };

  // From the first line out to the freight box; from the second to the
  // first line's Unit Cost.
  backtabFrom(0);
  EXPECT_EQ(QApplication::focusWidget(), form->cboFrtPaymentMethod());
  backtabFrom(1);
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(grid->SelectedIndex(), TfrmPurchaseOrder::colUnitCost);
  EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget()));

  // A new line not yet stored is dropped, back on the last line's cost.
  lines.Last();
  lines.Append();
  grid->SetSelectedIndex(TfrmPurchaseOrder::colQuantity);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(lines.State(), plat::dsBrowse);
  EXPECT_EQ(lines.RecordCount(), 2);
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 2);
  EXPECT_EQ(grid->SelectedIndex(), TfrmPurchaseOrder::colUnitCost);

  // Leaving the grid takes it back to the first line's first column.
  lines.Last();
  grid->SetSelectedIndex(TfrmPurchaseOrder::colOverride);
  form->editVendorNo()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(grid->SelectedIndex(), TfrmPurchaseOrder::colQuantity);

  qv7test::TRecordedDesktop desktop;
  form->findChild<QPushButton*>(QStringLiteral("btnHelp"))->click();
  EXPECT_EQ(desktop.HelpContexts, std::vector<int>{772});
  form->btnCancelClick();
  Settle();
}

}  // namespace
}  // namespace qv7
