// The shipment windows headless: an order typed and picked in the shipment
// window (quotes refused, the count moving on a switch and back on
// Cancel, the stored lines back after an edit's Cancel), the order search,
// the list's posting and its bills of lading over a stand-in printer (order
// number order, a page each, "Page 2" on a continuation, the total weight
// once, Yes marking them, a reprint changing nothing), and the filter.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "app/sales_orders/BillsOfLadingPrintForm.h"
#include "app/sales_orders/SalesOrderPrints.h"
#include "app/sales_orders/SalesOrderSearchForm.h"
#include "app/sales_orders/SalesOrdersForm.h"
#include "app/sales_orders/ShipmentForm.h"
#include "app/sales_orders/ShipmentsForm.h"
#include "app/sales_orders/ShipmentsPostForm.h"
#include "app/shell/main/CalendarForm.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "engine/components/KESTROTable.h"
#include "tests/app/sales_orders/ShipmentFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TRecordingPrinter;
using qv7test::TScriptedMessages;

class ShipmentWindowsTest : public qv7test::ShipmentTest {
protected:
  void SetUp() override {
    ShipmentTest::SetUp();
    SalesOrderPrinter = [this](const std::string& name) { return std::make_unique<TRecordingPrinter>(jobs, name, 99); };
  }
  void TearDown() override {
    SalesOrderPrinter = nullptr;
    ShipmentTest::TearDown();
  }
  TfrmShipments& List() { return ListOf<TfrmShipments>("mnuShipmentsClick", "frmShipments"); }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // The bills the stand-in printed: per page, whether it has Text.
  std::vector<bool> PagesWith(const std::string& text) {
    std::vector<bool> with;
    for (const auto& page : jobs.at(0).Pages)
      with.push_back(Has(page, text));
    return with;
  }
  std::vector<TRecordingPrinter::TJob> jobs;
};

TEST_F(ShipmentWindowsTest, AnOrderIsTakenSwitchedCancelledStoredAndPostedThroughTheWindows) {
  AddSalesOrder(1, "10020", {{1, 10, 500, 10.0, "GP"}, {2, 5, 503, 4.0, "G"}});
  SetOrderLine(1, 2, {{"QtyShipped", 5.0}});
  AddSalesOrder(2, "10021", {{1, 3, 503, 2.0, "G"}}, {{"CustomerID", 10001}});
  AddSalesOrder(3, "10030", {{1, 1, 503, 2.0, "G"}}, {{"OrderStatus", 1}});
  TfrmShipments& list = List();

  // Typing a quote's number is refused; an order On Order is taken.
  TfrmShipment* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->windowTitle().toStdString(), "New Shipment");
  {
    qv7test::TRecordedDesktop desktop;
    entry->findChild<QPushButton*>(QStringLiteral("btnHelp"))->click();
    list.findChild<QAction*>(QStringLiteral("mnuShipmentsHelp"))->trigger();
    EXPECT_EQ(desktop.HelpContexts, (std::vector<int>{282, 282}));
  }
  plat::TField* number = entry->tblShipment().FieldByName("OrderNo");
  try {
    number->SetAsString("10030");
    ADD_FAILURE() << "a quote was taken";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Order '10030' status is 'Quote'...\rEnter a different order no. or press Esc to undo");
  }
  EXPECT_THROW(number->SetAsString("99999"), plat::Exception);
  number->SetAsString("10020");
  EXPECT_EQ(entry->windowTitle().toStdString(), "Shipment of Order 10020");
  EXPECT_EQ(Shipments(1), 1);
  const std::int32_t first = entry->tblShipment().FieldByName("ShipmentID")->AsInteger();
  EXPECT_EQ(ShipQuantities(first), (std::map<std::int32_t, double>{{1, 10}, {2, 0}}));
  entry->tblShipDet().First();
  EXPECT_EQ(entry->tblShipDet().FieldByName("QtyOnOrder")->AsFloat(), 0);

  // The search picks the other order: the count moves; Cancel moves it back.
  TfrmSalesOrderSearch& search = SalesOrderSearch(*window);
  search.RefreshOrders();
  search.SetOrderID(999);
  EXPECT_EQ(search.GetOrderID(), 1) << "an order not listed goes to the first";
  EXPECT_TRUE(search.FindOrderNo("1002"));
  EXPECT_FALSE(search.FindOrderNo("1003")) << "quotes are not listed";
  search.cboCustomerChange(search.cboCustomer()->findData(10001));
  EXPECT_EQ(search.GetOrderID(), 2);
  entry->TakeOrder(0);  // OK on an empty list takes no order
  EXPECT_EQ(entry->ChosenOrderID(), 1);
  entry->TakeOrder(search.GetOrderID());
  EXPECT_EQ(entry->tblShipment().FieldByName("OrderNo")->AsString(), "10021");
  EXPECT_EQ(Shipments(1), 0);
  EXPECT_EQ(Shipments(2), 1);
  EXPECT_EQ(ShipQuantities(first), (std::map<std::int32_t, double>{{1, 3}}));
  entry->btnCancelClick();
  QApplication::processEvents();
  EXPECT_EQ(Shipments(1), 0);
  EXPECT_EQ(Shipments(2), 0);
  EXPECT_TRUE(StoredShipDetLines(Db(), first).empty());
  EXPECT_EQ(plat::FindWindow("frmShipment"), nullptr);

  // Stored with a changed quantity; an edit's Cancel brings it back.
  entry = list.mnuNewClick();
  entry->tblShipment().FieldByName("OrderNo")->SetAsString("10020");
  const std::int32_t second = entry->tblShipment().FieldByName("ShipmentID")->AsInteger();
  entry->tblShipDet().First();
  entry->tblShipDet().Edit();
  entry->tblShipDet().FieldByName("QtyShipped")->SetAsFloat(8);
  entry->tblShipDet().FieldByName("LotNo")->SetAsString("L-9");
  entry->btnOKClick();
  QApplication::processEvents();
  const TShipDetRecords stored = StoredShipDetLines(Db(), second);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].QtyShipped.AsDouble(), 8);
  EXPECT_EQ(list.tblShipment().FieldByName("ShipmentID")->AsInteger(), second);
  entry = list.mnuEditClick();
  entry->tblShipDet().First();
  entry->tblShipDet().Edit();
  entry->tblShipDet().FieldByName("QtyShipped")->SetAsFloat(1);
  entry->tblShipDet().Post();
  entry->btnCancelClick();
  QApplication::processEvents();
  EXPECT_EQ(StoredShipDetLines(Db(), second), stored);
  EXPECT_EQ(Shipments(1), 1);

  // The list posts it; the window then refuses any change.
  qv7test::OnNextModal<TfrmShipmentsPost>([](TfrmShipmentsPost& post) {
    EXPECT_EQ(post.lblRecordCount()->text().toStdString(), "1 shipment(s) to be posted");
    post.btnOKClick();
  });
  list.mnuPostClick();
  EXPECT_TRUE(Stored("Shipment", "ShipmentID", second, "Posted").AsBoolean());
  EXPECT_EQ(OrderShipped(1, 1), 8);
  EXPECT_EQ(Stored("SOrder", "OrderID", 1, "OrderStatus").AsInteger(), soOnOrder) << "2 left on back order";
  entry = list.mnuEditClick();
  EXPECT_TRUE(entry->lblPosted()->isVisibleTo(entry));
  {
    TScriptedMessages script;
    script.Answer(kPostedShipmentMessage, plat::mrOk);
    EXPECT_THROW(entry->tblShipment().Edit(), plat::Exception);
  }
  entry->btnCancelClick();
  QApplication::processEvents();

  // Closing the list with nothing unposted offers nothing; with a shipment
  // unposted it offers the posting.
  list.close();
  AddShipment(7, 1, {{1, 1, 10.0}});
  list.show();
  qv7test::OnNextModal<TfrmShipmentsPost>([](TfrmShipmentsPost& post) { post.reject(); });
  list.close();
  EXPECT_FALSE(Stored("Shipment", "ShipmentID", 7, "Posted").AsBoolean());

  // The orders list's Shipment(s) shows this order's shipments only.
  auto& orders = ListOf<TfrmSalesOrders>("mnuSalesOrdersClick", "frmSalesOrders");
  ASSERT_TRUE(orders.tblSOrder().Locate("OrderID", plat::Variant(1), {}));
  orders.mnuShipmentsClick();
  EXPECT_EQ(list.tblShipment().Filter(), "(OrderNo = '10020')");
  EXPECT_TRUE(list.mnuFilter()->isChecked());
  int shown = 0;
  for (list.tblShipment().First(); !list.tblShipment().Eof(); list.tblShipment().Next())
    shown += list.tblShipment().FieldByName("OrderNo")->AsString() == "10020" ? 1 : -100;
  EXPECT_EQ(shown, 2);
}

TEST_F(ShipmentWindowsTest, BillsOfLadingPrintInOrderNumberOrderAPageEachAndMarkOnYes) {
  std::vector<qv7test::TSOLine> many;
  for (std::int32_t seq = 1; seq <= 60; ++seq)
    many.push_back({seq, 1, 503, 1.0, "G"});
  AddSalesOrder(1, "10020", {{1, 2, 500, 10.0, "GP"}});
  AddSalesOrder(2, "10003", {{1, 4, 503, 1.0, "G"}});
  AddSalesOrder(3, "10011", many);
  std::vector<qv7test::TShipLine> manyShipped;
  for (std::int32_t seq = 1; seq <= 60; ++seq)
    manyShipped.push_back({seq, 1, 1.0});
  AddShipment(1, 1, {{1, 2, 10.0}});
  AddShipment(2, 2, {{1, 4, 1.0}});
  AddShipment(3, 3, manyShipped);
  TfrmShipments& list = List();

  auto* dialog = new TfrmBillsOfLadingPrint(*window, 0, "", false);
  dialog->FormShow();
  EXPECT_EQ(dialog->lblMessage()->text().toStdString(), "3 bill(s) of lading to be printed");
  {
    TScriptedMessages script;
    script.AnswerPrint({});
    script.Answer("Did bill(s) of lading print OK?", plat::mrYes);
    dialog->btnOKClick();
  }
  EXPECT_EQ(dialog->ModalResult, plat::mrOk);
  delete dialog;
  ASSERT_EQ(jobs.size(), 1u);
  // 10003 on page 1, 10011 from page 2 over two pages, 10020 last.
  EXPECT_EQ(PagesWith("10003"), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(PagesWith("10011"), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(PagesWith("10020"), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(PagesWith("Page 2"), (std::vector<bool>{false, false, true, false}));
  EXPECT_EQ(PagesWith("Total Wgt."), (std::vector<bool>{true, false, true, true}));
  EXPECT_EQ(PagesWith("150"), (std::vector<bool>{false, false, true, false})) << "60 lines of 2.5";
  EXPECT_TRUE(Has(jobs[0].Pages[0], "Same"));
  EXPECT_TRUE(Has(jobs[0].Pages[0], "Bill of Lading"));
  for (std::int32_t id : {1, 2, 3})
    EXPECT_TRUE(Stored("Shipment", "ShipmentID", id, "BillOfLadingPrinted").AsBoolean()) << id;

  // A reprint asks nothing and marks nothing.
  jobs.clear();
  dialog = new TfrmBillsOfLadingPrint(*window, 2, "10003", true);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Reprint Bill of Lading 10003");
  dialog->FormShow();
  {
    TScriptedMessages script;
    script.AnswerPrint({});
    dialog->btnOKClick();
  }
  EXPECT_EQ(dialog->ModalResult, plat::mrCancel);
  delete dialog;
  EXPECT_EQ(jobs.size(), 1u);

  // The filter with an order number holding a quote.
  auto* filter = dynamic_cast<TfrmShipmentsFilter*>(FindOrCreateModuleWindow("frmShipmentsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetCustomerID(10000);
  filter->SetOrderNo("O'1");
  list.mnuOutstanding()->setChecked(true);
  filter->btnOKClick();
  EXPECT_EQ(list.tblShipment().Filter(), "(CustomerID = 10000) AND (OrderNo = 'O''1') AND (InvoiceNo = null)");
  EXPECT_EQ(list.windowTitle().toStdString(), "Shipments (Outstanding, Filtered)");
  EXPECT_TRUE(list.tblShipment().IsEmpty());
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_EQ(list.tblShipment().Filter(), "InvoiceNo = null");
  EXPECT_EQ(list.windowTitle().toStdString(), "Shipments (Outstanding)");
  EXPECT_FALSE(list.tblShipment().IsEmpty());
}

// The shipment window's boxes and keys: the ship-to's name and address and
// the customer's address; "+" and "-" in the date box, Ctrl+Enter and a
// double click opening the calendar; Delete emptying the freight; Page
// Down into the lines; Enter through the typed columns to the next line;
// Shift+Tab from the first line out to the freight box; leaving the grid
// back on its first line and column.
TEST_F(ShipmentWindowsTest, TheWindowsAddressesDateKeysAndGridMovement) {
  AddSalesOrder(1, "10020", {{1, 10, 500, 10.0, "GP"}, {2, 5, 503, 4.0, "G"}},
                {{"ShiptoID", 71}, {"FrtPaymentMethod", 2}});
  TfrmShipments& list = List();
  TfrmShipment* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  entry->tblShipment().FieldByName("OrderNo")->SetAsString("10020");
  auto label = [entry](const char* name) {
    return entry->findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
  };
  EXPECT_EQ(label("txtShipto"), "Dock");
  EXPECT_NE(label("txtShipToAddress").find("r71"), std::string::npos) << label("txtShipToAddress");
  EXPECT_NE(label("txtAddress").find("r10000"), std::string::npos) << label("txtAddress");
  entry->show();
  entry->activateWindow();
  QApplication::processEvents();

  plat::TField* date = entry->tblShipment().FieldByName("ShippedDate");
  date->SetAsDateTime(plat::EncodeDate(2026, 3, 12));
  QTest::keyClicks(entry->editShippedDate(), "+");
  EXPECT_EQ(date->AsDateTime(), plat::EncodeDate(2026, 3, 13));
  QTest::keyClicks(entry->editShippedDate(), "--");
  EXPECT_EQ(date->AsDateTime(), plat::EncodeDate(2026, 3, 11));
  for (const bool doubleClick : {false, true}) {
    const plat::TDateTime picked = plat::EncodeDate(2026, 4, doubleClick ? 2 : 1);
    std::string title;
    qv7test::OnNextModal<TfrmCalendar>([&](TfrmCalendar& calendar) {
      title = calendar.windowTitle().toStdString();
      calendar.SetDate(picked);
      calendar.accept();
    });
    if (doubleClick)
      QTest::mouseDClick(entry->editShippedDate(), Qt::LeftButton);
    else
      QTest::keyClick(entry->editShippedDate(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(title, "Shipped Date");
    EXPECT_EQ(date->AsDateTime(), picked) << doubleClick;
  }
  QTest::keyClick(entry->cboFrtPaymentMethod(), Qt::Key_Delete);
  EXPECT_TRUE(entry->tblShipment().FieldByName("FrtPaymentMethod")->IsNull());

  plat::TDBGrid& grid = *entry->DBGrid1();
  kestro::TKESTROTable& lines = entry->tblShipDet();
  entry->activateWindow();  // the calendars took the activation
  QApplication::processEvents();
  QTest::keyClick(entry->editShippedDate(), Qt::Key_PageDown);
  QWidget* focused = QApplication::focusWidget();
  EXPECT_TRUE(focused == &grid || grid.isAncestorOf(focused));
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  // Enter: Qty Shipped to Lot no., Unit Price, Override, then the next line.
  const int steps[] = {TfrmShipment::colLotNo, TfrmShipment::colUnitPrice, TfrmShipment::colOverride,
                       TfrmShipment::colQtyShipped};
  for (const int expected : steps) {
    QTest::keyClick(grid.View(), Qt::Key_Return);
    EXPECT_EQ(grid.SelectedIndex(), expected);
  }
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 2);
  // Shift+Tab from the second line stays in the grid; from the first it
  // leaves for the freight box, and the grid is back on its first cell.
  grid.SetSelectedIndex(TfrmShipment::colQtyShipped);
  QTest::keyClick(grid.View(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_NE(QApplication::focusWidget(), entry->cboFrtPaymentMethod());
  lines.First();
  grid.setFocus();
  grid.SetSelectedIndex(TfrmShipment::colQtyShipped);
  QTest::keyClick(grid.View(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), entry->cboFrtPaymentMethod());
  lines.Last();
  grid.setFocus();
  grid.SetSelectedIndex(TfrmShipment::colUnitPrice);
  entry->cboFrtPaymentMethod()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(grid.SelectedIndex(), TfrmShipment::colQtyShipped);
  entry->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Stored("SOrder", "OrderID", 1, "NumberOfShipments").AsInteger(), 0) << "Cancel gave the order up";
}

}  // namespace
}  // namespace qv7
