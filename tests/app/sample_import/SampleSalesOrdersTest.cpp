// The sample company's sales orders as the orders list and the order
// dialog meet them: the Outstanding view holds order 2, Quotes order 3;
// order 1, with its shipment counted, refuses new lines, "Quote" and the
// delete; its shipment 0 opens posted with its invoice "10251".
#include <QAction>
#include <QApplication>

#include "app/sales_orders/SalesOrderForm.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/sales_orders/SalesOrdersForm.h"
#include "app/sales_orders/SalesOrdersStartup.h"
#include "app/sales_orders/ShipmentForm.h"
#include "app/sales_orders/ShipmentsForm.h"
#include "app/sample_import/SampleCompany.h"
#include "tests/app/receivables/MastersFixture.h"
#include "tests/app/sample_import/SampleFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Builds the sample straight into the fixture's database, without the company dialog, and then
// checks the orders list, the order dialog and the shipment dialog against it. One test runs
// through all three, and the list stays open while order dialogs come and go. Each refusal is
// checked twice where it matters: by the message it gives and by the stored or current data
// staying as it was.
class SampleSalesOrdersTest : public qv7test::MastersTest {
protected:
  void SetUp() override {
    MastersTest::SetUp();
    StartSalesOrders(*window);
    // The company record is closed while its table is emptied and refilled, and opened again
    // afterwards so that it reads the sample's record instead of the fixture's.
    Company().Close();
    Empty("Company");
    BuildSampleCompany(Db(), qv7test::BuildOn(2025, 2, 10, true));
    Company().Open();
  }
  // Walks whatever the current view lets through, in the view's own order, and leaves the cursor
  // at the end, so a caller that needs a certain row must locate it afterwards.
  std::vector<std::string> Listed(plat::TDataSet& rows) {
    std::vector<std::string> numbers;
    for (rows.First(); !rows.Eof(); rows.Next())
      numbers.push_back(rows.FieldByName("OrderNo")->AsString());
    return numbers;
  }
};

TEST_F(SampleSalesOrdersTest, TheViewsHoldOrders2And3AndOrder1IsFrozenByItsShipment) {
  auto& list = ListOf<TfrmSalesOrders>("mnuSalesOrdersClick", "frmSalesOrders");
  list.mnuOutstanding()->trigger();
  EXPECT_EQ(Listed(list.tblSOrder()), std::vector<std::string>{"10002"});
  // Quotes takes the place of Outstanding instead of narrowing it: only "10003" is left.
  // Triggering it once more returns to all three orders, not to the Outstanding view.
  list.mnuQuotes()->trigger();
  EXPECT_EQ(Listed(list.tblSOrder()), std::vector<std::string>{"10003"});
  list.mnuQuotes()->trigger();
  EXPECT_EQ(Listed(list.tblSOrder()).size(), 3u);

  auto* form = new TfrmSalesOrder(*window);
  // The dialog is created here and not by the list, so its object name is set by hand.
  form->setObjectName(QStringLiteral("frmSalesOrder"));
  ASSERT_TRUE(form->OpenOrder(1));
  EXPECT_EQ(MessageOf([&] { form->tblSOrdDet().Append(); }),
            "Order detail lines cannot be added... \rShipment(s) already exist");
  {
    TScriptedMessages script;
    script.Answer("Cannot change status to 'Quote'...\rShipment(s) exist for this order", plat::mrOk);
    form->cboOrderStatusChange(0);
  }
  // The status is still 3, so the refused choice never reached the record.
  EXPECT_EQ(form->tblSOrder().FieldByName("OrderStatus")->AsInteger(), 3);
  form->btnCancelClick();
  // Carries out deletions queued with deleteLater, which otherwise wait for an event loop that the
  // test does not run. The form must not be used after this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  ASSERT_TRUE(list.tblSOrder().Locate("OrderID", plat::Variant(1), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete order '10001'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              "Unable to delete order '10001'...\rShipment(s) exist for this order");
  }
  // A refused delete must leave the order's lines in place too, not just its header.
  EXPECT_FALSE(StoredSOrdDetLines(Db(), 1).empty());

  auto& shipments = ListOf<TfrmShipments>("mnuShipmentsClick", "frmShipments");
  // Zero is a real identifier here, not a sign that there is no shipment.
  ASSERT_TRUE(shipments.tblShipment().Locate("ShipmentID", plat::Variant(0), {}));
  TfrmShipment* shipment = shipments.mnuEditClick();
  EXPECT_EQ(shipment->windowTitle().toStdString(), "Shipment of Order 10001");
  EXPECT_TRUE(shipment->lblPosted()->isVisibleTo(shipment));
  EXPECT_EQ(shipment->tblShipment().FieldByName("InvoiceNo")->AsString(), "10251");
  // The user sees the message through the script, and the edit then ends in an abort, which
  // MessageOf reports as "<abort>" instead of a text of its own.
  EXPECT_EQ(MessageOf([&] {
              TScriptedMessages script;
              script.Answer(kPostedShipmentMessage, plat::mrOk);
              shipment->tblShipment().Edit();
            }),
            "<abort>");
  EXPECT_EQ(shipment->tblShipment().State(), plat::dsBrowse);
  shipment->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace qv7
