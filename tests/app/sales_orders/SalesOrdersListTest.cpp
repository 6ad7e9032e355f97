// The sales orders list: its views and filter texts with their captions,
// find within the filter, the delete of an order with its lines and its
// refusal once a shipment is counted, and the printed list with its total.
#include <QAction>

#include "app/ledger/ReportSupport.h"
#include "app/sales_orders/SalesOrdersForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "tests/app/sales_orders/SalesOrderFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Drives the list window, its filter dialog and its report through one long scenario over three
// orders. Menu actions and dialog buttons change the filter of the table behind the list; the
// checks read that filter's text, the window title and the rows left showing. The checked view,
// the dialog's choices and the table's cursor carry over from step to step, so moving or dropping
// a step changes what later checks see.
class SalesOrdersListTest : public qv7test::SalesOrderTest {
protected:
  // Counts by walking the table, so only rows that pass the filter count. The cursor is left at
  // the end: go to a row again before reading fields or deleting.
  int Shown(plat::TDataSet& rows) {
    int shown = 0;
    for (rows.First(); !rows.Eof(); rows.Next())
      ++shown;
    return shown;
  }
};

TEST_F(SalesOrdersListTest, ViewsFilterFindDeleteAndThePrintedList) {
  // One order for each status: 1 keeps the fixture's "On Order", 2 is a quote of customer 10001, 3
  // is completed with a shipment counted.
  AddSalesOrder(1, "10001", {{1, 1, 503, 100.0, "G"}}, {{"CarrierID", 1}});
  AddSalesOrder(2, "10002", {{1, 2, 501, 10.0, "X"}}, {{"OrderStatus", 1}, {"CustomerID", 10001}});
  AddSalesOrder(3, "10003", {{1, 1, 500, 10.0, "GP"}}, {{"OrderStatus", 3}, {"NumberOfShipments", 1}});
  auto& list = ListOf<TfrmSalesOrders>("mnuSalesOrdersClick", "frmSalesOrders");
  kestro::TKESTROTable& rows = list.tblSOrder();
  EXPECT_EQ(list.windowTitle().toStdString(), "Sales Orders");
  EXPECT_EQ(Shown(rows), 3);
  rows.First();
  EXPECT_EQ(rows.FieldByName("OrderStatus")->DisplayText(), "Completed") << "the highest number first";
  EXPECT_EQ(rows.FieldByName("CustomerName")->AsString(), "Ames Foods");

  list.mnuOutstanding()->trigger();
  EXPECT_EQ(list.windowTitle().toStdString(), "Sales Orders (Outstanding)");
  EXPECT_EQ(rows.Filter(), "OrderStatus = 2");
  EXPECT_EQ(Shown(rows), 1);
  list.mnuQuotes()->trigger();
  EXPECT_FALSE(list.mnuOutstanding()->isChecked()) << "the views exclude each other";
  EXPECT_EQ(list.windowTitle().toStdString(), "Sales Orders (Quotes)");
  EXPECT_EQ(rows.FieldByName("OrderNo")->AsString(), "10002");
  // Back to Outstanding, so that the dialog's OK has a view condition to join with its own.
  list.mnuOutstanding()->trigger();

  auto* filter = dynamic_cast<TfrmSalesOrdersFilter*>(FindOrCreateModuleWindow("frmSalesOrdersFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetCustomerID(10000);
  filter->SetCarrierID(1);
  filter->btnOKClick();
  EXPECT_EQ(rows.Filter(), "(CustomerID = 10000) AND (CarrierID = 1) AND (OrderStatus = 2)");
  EXPECT_EQ(list.windowTitle().toStdString(), "Sales Orders (Outstanding, Filtered)");
  EXPECT_EQ(Shown(rows), 1);
  // An order outside the filter is not found; the one inside is.
  EXPECT_EQ(MessageOf([&] { FindSalesOrder(rows, 0, "", "10003"); }), "Order '10003' not found");
  // With a customer given, the message names it. Order 10002 is a quote of another customer, so
  // the filter hides it.
  EXPECT_EQ(MessageOf([&] { FindSalesOrder(rows, 10000, "Ames Foods", "10002"); }),
            "Order '10002' not found for 'Ames Foods'");
  // Without an order number the search goes by customer alone and stops on that customer's order.
  EXPECT_TRUE(FindSalesOrder(rows, 10000, "Ames Foods", ""));
  EXPECT_EQ(rows.FieldByName("OrderID")->AsInteger(), 1);
  list.mnuQuotes()->trigger();
  filter->btnResetClick();
  filter->btnOKClick();
  // OK with an emptied dialog takes away the customer and carrier parts but keeps the view, whose
  // condition stands bare again.
  EXPECT_EQ(rows.Filter(), "OrderStatus = 1");
  EXPECT_FALSE(list.mnuFilter()->isChecked());
  EXPECT_EQ(list.windowTitle().toStdString(), "Sales Orders (Quotes)");
  EXPECT_EQ(MessageOf([&] { FindSalesOrder(rows, 10001, "Bell Euro", ""); }), "");
  list.mnuQuotes()->trigger();
  // Triggering the checked view a second time unchecks it. With no view and no dialog choice left,
  // all three orders show, and the report below relies on that.
  EXPECT_FALSE(rows.Filtered());

  // The printed list as it stands, with its total.
  {
    TrptSalesOrders report(Db(), "Sales Orders");
    // The report has its own table; handing over index, filter and filter state makes it print the
    // list's rows in the list's order.
    SelectAsList(report.tblSOrder(), rows.IndexName(), rows.Filter(), rows.Filtered());
    // Fixed text measures keep the layout independent of the fonts installed.
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Sales Orders"), nullptr);
    // 105.00 for order 1 with 5 % tax, 20.00 for the untaxed quote and 11.20 for order 3.
    EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "136.20"}));
    const std::vector<std::string> detail = page.Texts("Detail");
    ASSERT_EQ(detail.size(), 27u);
    // Three orders of nine columns make 27 texts. The highest number prints first, so order 10001
    // holds the last nine, from 18 on.
    EXPECT_EQ(std::vector<std::string>(detail.begin() + 18, detail.end()),
              (std::vector<std::string>{"02 Mar 26", "10001", "", "09 Mar 26", "On Order", "1001", "Ames Foods",
                                        "105.00", "No"}));
  }

  // Delete: refused once a shipment is counted, else the order and its lines go.
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(3), {}));
  {
    TScriptedMessages script;
    // The question comes before the shipment check, so the refusal appears only after OK.
    script.Answer("Delete order '10003'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              "Unable to delete order '10003'...\rShipment(s) exist for this order");
  }
  EXPECT_EQ(StoredSOrdDetLines(Db(), 3).size(), 1u);
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(1), {}));
  {
    TScriptedMessages script;
    // The answers are used in turn: the first delete is called off and leaves three orders, the
    // second goes through.
    script.Answer("Delete order '10001'?", plat::mrCancel).Answer("Delete order '10001'?", plat::mrOk);
    list.mnuDeleteClick();
    EXPECT_EQ(Shown(rows), 3);
    // Counting the rows moved the cursor off order 1, and the delete works on the current row.
    ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(1), {}));
    list.mnuDeleteClick();
  }
  EXPECT_EQ(Shown(rows), 2);
  EXPECT_TRUE(StoredSOrdDetLines(Db(), 1).empty());

  // The customers list's Orders command: that customer's orders, chosen in
  // the filter dialog, in the Quotes view kept.
  list.mnuQuotes()->trigger();
  qv7::RunModuleCommand(*window, "mnuCustomersClick");
  QWidget* customers = plat::FindWindow("frmCustomers");
  ASSERT_NE(customers, nullptr);
  auto* table = dynamic_cast<TModuleWindow*>(customers)->DataSetNamed("tblCustomer");
  ASSERT_TRUE(table->Locate("CustomerID", plat::Variant(10001), {}));
  customers->findChild<QAction*>(QStringLiteral("mnuOrders"))->trigger();
  EXPECT_EQ(rows.Filter(), "(CustomerID = 10001) AND (OrderStatus = 1)");
  // The command puts the customer into the same dialog object, so opening the filter next shows
  // what the list is filtered by.
  EXPECT_EQ(filter->GetCustomerID(), 10001);
  EXPECT_TRUE(list.mnuFilter()->isChecked());
  EXPECT_EQ(Shown(rows), 1);
}

}  // namespace
}  // namespace qv7
