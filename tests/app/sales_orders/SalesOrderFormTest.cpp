// The sales order dialog: a new order's numbers, taxes and amount through
// its lines and its store; the refused fourth tax letter with nothing
// written; the first show's five lines and their restore; Cancel putting
// changed lines back exactly; the freezes once a
// shipment is counted and the back order shown after a posted one; and the
// list's Copy of a quote, of a completed order and of a changed price;
// Enter and Shift+Tab out of their boxes and the grid's clicks.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "app/inventory/ItemSearchForm.h"
#include "app/sales_orders/SalesOrderForm.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::Money;
using qv7test::TScriptedMessages;

// Drives the sales order dialog through its datasets and handlers, and compares what the window
// shows with what the tables hold. A test seeds orders with AddSalesOrder or opens a new one,
// changes lines through tblSOrdDet, then ends the window with OK or Cancel. Windows are created
// with new and held by raw pointer, so after each close the test flushes deferred deletions and
// must not touch the old pointer again. Field reads the open window's order, while Stored and
// StoredSOrdDetLines read the database, which is how a test tells a pending value from a written
// one.
class SalesOrderFormTest : public qv7test::SalesOrderTest {
protected:
  TfrmSalesOrder* OpenWindow(std::int32_t id) {
    auto* form = new TfrmSalesOrder(*window);
    form->setObjectName(QStringLiteral("frmSalesOrder"));
    EXPECT_TRUE(form->OpenOrder(id));
    return form;
  }
  // Passes no price, so the line keeps whatever unit price SetLineItem gives it.
  void AddLine(TfrmSalesOrder& form, double quantity, std::int32_t item) { qv7test::EnterOrderLine(form, quantity, item); }
  plat::TField* Field(TfrmSalesOrder& form, const char* name) { return form.tblSOrder().FieldByName(name); }
  std::string Stored(std::int32_t id, const char* field) {
    auto orders = Table("SOrder");
    return orders->Locate("OrderID", plat::Variant(id), {}) ? orders->FieldByName(field)->AsString() : "<none>";
  }
};

// Two orders are entered one after the other from the same counters. The first checks plain tax
// arithmetic, the second that a refused line leaves the totals, the buckets and the stored lines
// as they were.
TEST_F(SalesOrderFormTest, ANewOrderTakesItsTaxesAndAmountFromItsLinesAndRefusesAFourthLetter) {
  // A customer taxed 7 percent on "G" alone, and one line of 100.00.
  PutRow("Tax", 5, {{"TaxName", "Goods"}, {"TaxCode", "G"}, {"Rate", 7.0}, {"TaxDescription", "GST"},
                    {"TaxGLAccountID", 1}});
  PutRow("Customer", 10005,
         {{"CustomerNo", "1005"}, {"CustomerName", "Cole Retail"}, {"Tax1ID", 5}, {"Tax2ID", plat::Variant::Null()},
          {"Tax1ExemptionNo", ""}, {"Tax2ExemptionNo", ""}, {"PriceListID", 1}, {"CurrencyID", 1}, {"Suspended", false}});
  // From these counters the first order is expected to get ID 1 and number "10001", and the second
  // one below ID 2 and "10002".
  Put("ARInvCtl", {{"NextOrderID", 0}, {"NextOrderNo", 10000001}});
  auto* form = new TfrmSalesOrder(*window);
  form->setObjectName(QStringLiteral("frmSalesOrder"));
  form->NewOrder();
  EXPECT_EQ(Field(*form, "OrderID")->AsInteger(), 1);
  EXPECT_EQ(Field(*form, "OrderNo")->AsString(), "10001");
  EXPECT_EQ(Field(*form, "OrderStatus")->AsInteger(), 2);
  EXPECT_EQ(form->cboOrderStatus()->currentText().toStdString(), "On Order");
  EXPECT_EQ(form->windowTitle().toStdString(), "New Sales Order");
  form->SetCustomer(10005);
  EXPECT_EQ(form->windowTitle().toStdString(), "Sales Order 10001");
  EXPECT_EQ(Field(*form, "Tax1Code")->AsString(), "G");
  EXPECT_TRUE(Field(*form, "Tax2ID")->IsNull());
  // The explicit price replaces the item's own, so the sum is easy to follow: 1 x 100.00 on "G" at
  // 7 percent gives 7.00 tax and an amount of 107.00.
  qv7test::EnterOrderLine(*form, 1, 503, 100.0);
  plat::TDataSet& lines = form->tblSOrdDet();
  EXPECT_EQ(Field(*form, "OrderAmount")->AsCurrency(), Money(107.00));
  EXPECT_EQ(form->lblTaxes()->text().toStdString(), "GST: 7.00     ");
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  form->btnOKClick();
  // No event loop runs between the steps of a test, so pending deferred deletions have to be
  // delivered by hand before the tables are read.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Read as a string, the stored currency has no trailing decimals: "107", not "107.00".
  EXPECT_EQ(Stored(1, "OrderAmount"), "107");
  EXPECT_EQ(BrokenOrderRules(1), "");

  // Customer 10000 (G and P): letters GP and X fill the buckets; a line
  // bringing a fourth letter "Z" is refused before it is written.
  PutRow("Item", 505, {{"ItemNo", "A-6"}, {"ItemDescription", "Item A-6"}, {"ItemTypeID", 1}, {"TaxCodes", "Z"},
                       {"Sold", true}, {"Suspended", false}});
  form = new TfrmSalesOrder(*window);
  form->setObjectName(QStringLiteral("frmSalesOrder"));
  form->NewOrder();
  EXPECT_EQ(Field(*form, "OrderNo")->AsString(), "10002");
  form->SetCustomer(10000);
  AddLine(*form, 1, 500);
  AddLine(*form, 1, 501);
  // Taken while three letters, G, P and X, are in use, so the refused line can be shown to have
  // moved neither the amount nor a bucket.
  const std::string before = Field(*form, "OrderAmount")->AsString();
  const TTaxBuckets buckets = TTaxBuckets::Read(form->tblSOrder());
  form->tblSOrdDet().Append();
  form->tblSOrdDet().FieldByName("QtyOrdered")->SetAsFloat(2);
  form->SetLineItem(505);
  EXPECT_EQ(MessageOf([&] { form->tblSOrdDet().Post(); }), kOrderTooManyTaxesMessage);
  EXPECT_EQ(form->tblSOrdDet().State(), plat::dsInsert) << "the line stays for the user to mend";
  // The refused line is still being inserted. Dropping it leaves the two good lines for OK to
  // store.
  form->tblSOrdDet().Cancel();
  EXPECT_EQ(StoredSOrdDetLines(Db(), 2).size(), 2u);
  EXPECT_EQ(Field(*form, "OrderAmount")->AsString(), before);
  EXPECT_EQ(TTaxBuckets::Read(form->tblSOrder()), buckets);
  form->btnOKClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(BrokenOrderRules(2), "");
}

TEST_F(SalesOrderFormTest, CancelPutsChangedLinesBackAndShipmentsFreezeTheOrder) {
  // The Seq values leave a gap on purpose: with 1, 2 and 5 stored, a new line must get 6, which a
  // count of the lines would not give.
  AddSalesOrder(4, "10004", {{1, 2, 500, 10.0, "GP"}, {2, 3, 503, 1.005, "G"}, {5, 1, 501, 4.5, "X"}});
  // Both snapshots are taken before the window opens, as the reference for what Cancel has to
  // restore.
  const TSOrdDetRecords stored = StoredSOrdDetLines(Db(), 4);
  const std::string amount = Stored(4, "OrderAmount");
  TfrmSalesOrder* form = OpenWindow(4);
  // The first show fits five lines; a double click on the bottom panel
  // brings that size back.
  form->show();
  QApplication::processEvents();
  EXPECT_EQ(form->DBGrid1()->height(), form->DBGrid1()->HeightForRows(5));
  EXPECT_TRUE(qv7test::PanelRestoresSize(form, form->findChild<QWidget*>(QStringLiteral("Panel1"))));
  plat::TDataSet& lines = form->tblSOrdDet();
  lines.First();
  lines.Edit();
  lines.FieldByName("QtyOrdered")->SetAsFloat(7);
  lines.Post();
  lines.Next();
  lines.Delete();
  AddLine(*form, 4, 503);
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 6) << "after the highest stored line";
  // The changes have already reached the table while the window is open, so Cancel has to put rows
  // back and cannot just drop pending edits.
  EXPECT_NE(StoredSOrdDetLines(Db(), 4), stored);
  form->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(StoredSOrdDetLines(Db(), 4), stored);
  EXPECT_EQ(Stored(4, "OrderAmount"), amount);

  // One shipment counted and posted: 7.5 of the back-orderable item's 10
  // shipped leaves 2.5 on back order.
  AddSalesOrder(6, "10006", {{1, 10, 500, 10.0, "GP"}, {2, 1, 503, 2.0, "G"}}, {{"NumberOfShipments", 1}});
  Put("Shipment", {{"ShipmentID", 1}, {"OrderID", 6}, {"Posted", true}});
  {
    // AddSalesOrder writes QtyShipped as 0, so the shipped quantity is set here directly, before
    // the window opens and reads the line.
    auto details = Table("SOrdDet");
    ASSERT_TRUE(details->Locate("OrderID;Seq", plat::Variant::Array({plat::Variant(6), plat::Variant(1)}), {}));
    details->Edit();
    details->FieldByName("QtyShipped")->SetAsFloat(7.5);
    details->Post();
  }
  form = OpenWindow(6);
  EXPECT_TRUE(form->HasPostedShipment());
  form->tblSOrdDet().First();
  // 10 ordered less 7.5 shipped. A back order can show here because the fixture lets both item 500
  // and customer 10000 have them.
  EXPECT_DOUBLE_EQ(form->tblSOrdDet().FieldByName("QtyOnBackorder")->AsFloat(), 2.5);
  {
    TScriptedMessages messages;
    messages.Answer("Cannot change status to 'Quote'...\rShipment(s) exist for this order", plat::mrOk)
        .Answer("Cannot change status to 'Cancelled'...\rShipment(s) exist for this order", plat::mrOk);
    // The box is moved first, as a user would do, and then its handler is called. The refusal must
    // also turn the box back to "On Order", not just leave the field alone.
    form->cboOrderStatus()->setCurrentIndex(0);
    form->cboOrderStatusChange(0);
    EXPECT_EQ(form->cboOrderStatus()->currentText().toStdString(), "On Order");
    // Here the handler is called without moving the box, so the field is what gets checked: it
    // must still hold 2.
    form->cboOrderStatusChange(3);
    EXPECT_EQ(Field(*form, "OrderStatus")->AsInteger(), 2);
  }
  // Completing is allowed despite the shipment. The box index counts from 0 and the stored status
  // from 1, so index 2 is stored as 3.
  form->cboOrderStatusChange(2);
  EXPECT_EQ(Field(*form, "OrderStatus")->AsInteger(), 3);
  form->tblSOrdDet().First();
  EXPECT_TRUE(form->tblSOrdDet().FieldByName("QtyOnBackorder")->IsNull()) << "a completed order has none";
  EXPECT_EQ(MessageOf([&] { form->tblSOrdDet().Append(); }),
            "Order detail lines cannot be added... \rShipment(s) already exist");
  EXPECT_EQ(MessageOf([&] { form->tblSOrdDet().Delete(); }),
            "Order detail lines cannot be deleted... \rShipment(s) already exist");
  EXPECT_EQ(MessageOf([&] { form->SetCustomer(10001); }), "Customer cannot be changed... \rShipment(s) already exist");
  EXPECT_EQ(MessageOf([&] { form->SetLineItem(501); }), "Item cannot be changed... \rShipment(s) already exist");
  // Ends any edit that the refused calls may have left open on the lines before OK stores the
  // order.
  form->tblSOrdDet().Cancel();
  form->btnOKClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Stored(6, "OrderStatus"), "3");
}

// Copies two orders: a quote whose copy is cancelled, then a completed order whose copy is kept.
// Together they show which fields are carried over, which are reset, and that a cancelled copy
// leaves no rows behind.
TEST_F(SalesOrderFormTest, CopyKeepsAQuoteAQuoteAndAsksAboutAChangedPrice) {
  // Seq 2 and 4 show that a copy keeps the source's numbering instead of counting again from 1.
  AddSalesOrder(7, "10007", {{2, 1, 500, 10.0, "GP"}, {4, 2, 503, 12.5, "G"}},
                {{"OrderStatus", 1}, {"CarrierID", 1}, {"FrtPaymentMethod", 3}, {"Description", "Spring"}});
  AddSalesOrder(8, "10008", {{1, 1, 501, 10.0, "X"}}, {{"OrderStatus", 3}, {"PkSlipPrinted", true}});
  Put("ARInvCtl", {{"NextOrderID", 20}, {"NextOrderNo", 10020}});
  TfrmSalesOrder* copy = nullptr;
  {
    TScriptedMessages messages;
    // Just one question is scripted, for the second line's item, whose order price of 12.50
    // differs from its default.
    messages.Answer("'Item A-4' default price is not same as original order price.\rUse default price?", plat::mrNo);
    copy = CopySalesOrder(*window, 7);
  }
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->windowTitle().toStdString(), "New (copied) Sales Order");
  EXPECT_EQ(Field(*copy, "OrderStatus")->AsInteger(), 1) << "a quote stays a quote";
  EXPECT_EQ(Field(*copy, "OrderNo")->AsString(), "10020");
  EXPECT_EQ(Field(*copy, "ShiptoID")->AsInteger(), 0) << "the source's (none), not the default";
  EXPECT_EQ(Field(*copy, "Description")->AsString(), "Spring");
  EXPECT_EQ(Field(*copy, "FrtPaymentMethod")->AsInteger(), 3);
  // The copy's lines are already in the table under ID 20 while its window is still open, which is
  // why Cancel has to delete them below.
  const TSOrdDetRecords lines = StoredSOrdDetLines(Db(), 20);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].Seq, 2);
  EXPECT_EQ(lines[1].Seq, 4);
  EXPECT_EQ(lines[1].UnitPrice.AsCurrency(), Money(12.5)) << "No keeps the order's price";
  // One above the highest copied Seq, 4, so the next line added cannot collide with a copied one.
  EXPECT_EQ(copy->NextSeq, 5);
  // 10.00 (G, P) and 25.00 (G): G 35.00 at 5 %, P 10.00 at 7 %.
  EXPECT_EQ(Field(*copy, "OrderAmount")->AsCurrency(), Money(35.0 + 1.75 + 0.70));
  copy->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(StoredSOrdDetLines(Db(), 20).empty()) << "Cancel removes the copied lines";
  EXPECT_EQ(Stored(20, "OrderNo"), "<none>");

  copy = CopySalesOrder(*window, 8);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Field(*copy, "OrderStatus")->AsInteger(), 2) << "a completed order is copied On Order";
  EXPECT_FALSE(Field(*copy, "PkSlipPrinted")->AsBoolean());
  copy->btnOKClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The second copy is order 21: cancelling the first did not give ID 20 back.
  EXPECT_EQ(BrokenOrderRules(21), "");
}

TEST_F(SalesOrderFormTest, EnterShiftTabAndClicksMoveAndPickAsTheirBoxesSay) {
  AddSalesOrder(9, "10009", {{1, 2, 500, 10.0, "GP"}, {2, 3, 503, 1.5, "G"}});
  TfrmSalesOrder* form = OpenWindow(9);
  form->show();
  // Qt reports a focus widget only for the active window, and the checks below depend on it.
  form->activateWindow();
  QApplication::processEvents();
  plat::TDBGrid* grid = form->DBGrid1();
  plat::TDataSet& lines = form->tblSOrdDet();

  // Enter in the customer box: to the PO box when it shows a customer
  // number, else to the next control.
  for (const bool shown : {true, false}) {
    // Clears only the text of the box. The shown case runs first because the opened order already
    // fills it.
    if (!shown)
      form->editCustomerNo()->setText(QString());
    ASSERT_EQ(form->editCustomerNo()->text().isEmpty(), !shown);
    form->editCustomerNo()->setFocus();
    QTest::keyClick(form->editCustomerNo(), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget() == form->editPurchaseOrderNo(), shown) << shown;
    EXPECT_NE(QApplication::focusWidget(), form->editCustomerNo()) << shown;
  }

  // Shift+Tab in Quantity: from the first line out to the freight box,
  // from a later one to the line before's Unit Price.
  const struct {
    int Line;
    bool ToFreight;
  } backtabs[] = {{0, true}, {1, false}};
  for (const auto& c : backtabs) {
    // Going to the first line and then moving 0 or 1 lines on gives each case the same start,
    // wherever the case before left the cursor.
    lines.First();
    lines.MoveBy(c.Line);
    grid->setFocus();
    grid->SetSelectedIndex(TfrmSalesOrder::colQuantity);
    // The key goes to whichever widget holds the focus, as this may be a child of the grid and not
    // the grid itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget() == form->cboFrtPaymentMethod(), c.ToFreight) << c.Line;
    if (!c.ToFreight) {
      EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
      // The first check puts the cursor on the line before, Seq 1, and this one on its Unit Price,
      // the cell a backward Tab should reach.
      EXPECT_EQ(grid->SelectedIndex(), TfrmSalesOrder::colUnitPrice);
    }
  }

  // A click in the item column opens the item search; its choice is the
  // line's item. A click in Completed toggles it.
  lines.First();
  // Clicks the given column on the grid's current row, so the caller must position the dataset
  // first. CellRect is in the grid's coordinates while the mouse event goes to the viewport, hence
  // the mapping of the centre point.
  auto click = [grid](int column) {
    grid->SetSelectedIndex(column);
    QWidget* cells = grid->View()->viewport();
    QTest::mouseClick(cells, Qt::LeftButton, {}, cells->mapFrom(grid, grid->CellRect(column, grid->Row()).center()));
  };
  // Has to be set up before the click, since a modal dialog holds up the click's own call until it
  // is closed.
  qv7test::OnNextModal<TfrmItemSearch>([](TfrmItemSearch& search) {
    ASSERT_TRUE(search.Table().Locate("ItemID", plat::Variant(501), {}));
    search.accept();
  });
  click(TfrmSalesOrder::colItem);
  EXPECT_EQ(lines.FieldByName("ItemID")->AsInteger(), 501);
  // The line was stored with Completed false, so the first click must set it and the second clear
  // it again.
  for (const bool completed : {true, false}) {
    click(TfrmSalesOrder::colCompleted);
    EXPECT_EQ(lines.FieldByName("Completed")->AsBoolean(), completed);
  }
  form->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace qv7
