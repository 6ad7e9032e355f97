// The purchase orders list: its views and filter texts with their captions
// (also from the vendors list), the find dialog's messages, the delete of
// an order with its lines and its refusal once a receipt is counted, the
// pop-up's Receipt(s), the printed list with its total, and the receipts'
// search offering only orders On Order, sized by the screen.
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>

#include "app/payables/APFindForm.h"
#include "app/payables/VendorsForm.h"
#include "app/purchase_orders/PurchaseOrderSearchForm.h"
#include "app/purchase_orders/PurchaseOrdersForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/DBGrid.h"
#include "platform/report/PageModel.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Drives the purchase orders list, its helper windows and the order search against rows stored by
// the fixture, calling handlers and triggering menu actions as a user would. What a window offers
// is read back through Shown from the window's own table, so filter and sort order are checked
// together. That table's cursor is shared state: pop-up, delete and drill-down act on the current
// row, and the tests position it with Locate before they use them. Windows opened through the menu
// are hidden again at the end.
class PurchaseOrdersListTest : public qv7test::PurchaseOrderTest {
protected:
  // Walks the table itself and leaves its cursor at the end, so a test that needs a certain row
  // must position again afterwards.
  static std::vector<std::string> Shown(plat::TDataSet& rows, const char* field = "PurchaseOrderNo") {
    std::vector<std::string> shown;
    for (rows.First(); !rows.Eof(); rows.Next())
      shown.push_back(rows.FieldByName(field)->AsString());
    return shown;
  }
};

TEST_F(PurchaseOrdersListTest, ViewsFilterFindDeleteAndThePrintedList) {
  // One order for each case: 10001 On Order, 10002 a work sheet, 10003 completed with a receipt,
  // and 10004 On Order for the other vendor, without lines.
  AddPurchaseOrder(1, "10001", {{1, 1, 2, 100.0}});
  AddPurchaseOrder(2, "10002", {{1, 2, 2, 10.0}}, 1);
  AddPurchaseOrder(3, "10003", {{1, 1, 1, 10.0}}, 3, 1);
  AddOrder(4, "10004", 20, 1);
  TScriptedMessages unexpected;  // any question not scripted below fails
  auto& list = List<TfrmPurchaseOrders>("mnuPurchaseOrdersClick", "frmPurchaseOrders");
  kestro::TKESTROTable& rows = list.tblPOrder();
  EXPECT_EQ(list.windowTitle().toStdString(), "Purchase Orders");
  EXPECT_EQ(Shown(rows), (std::vector<std::string>{"10004", "10003", "10002", "10001"})) << "newest number first";
  rows.First();
  EXPECT_EQ(rows.FieldByName("VendorName")->AsString(), "Far Metals");
  EXPECT_EQ(rows.FieldByName("OrderStatus")->DisplayText(), "On Order");
  rows.Last();
  EXPECT_EQ(rows.FieldByName("Printed")->DisplayText(), "No");

  // The views, the filter dialog and the captions.
  struct TStep {
    // The steps build on one another: each starts from the view and filter the last one left, so
    // they can't be reordered or run singly.
    std::function<void()> Do;
    const char* Filter;
    const char* Caption;
    std::vector<std::string> Rows;
  };
  auto* filter = dynamic_cast<TfrmPurchaseOrdersFilter*>(FindOrCreateModuleWindow("frmPurchaseOrdersFilter"));
  ASSERT_NE(filter, nullptr);
  const TStep steps[] = {
      {[&] { list.mnuOutstanding()->trigger(); }, "OrderStatus = 2", "Purchase Orders (Outstanding)",
       {"10004", "10001"}},
      {[&] {
         filter->SetVendorID(10);
         filter->btnOKClick();
       },
       "(VendorID = 10) AND (OrderStatus = 2)", "Purchase Orders (Outstanding, Filtered)", {"10001"}},
      {[&] { list.mnuWorkSheets()->trigger(); }, "(VendorID = 10) AND (OrderStatus = 1)",
       "Purchase Orders (Work Sheets, Filtered)", {"10002"}},
      {[&] {
         // Only the warehouse is set here; vendor 10 is still in the dialog from the earlier step,
         // so both conditions appear.
         filter->SetWarehouseID(1);
         filter->btnOKClick();
       },
       "(VendorID = 10) AND (WarehouseID = 1) AND (OrderStatus = 1)", "Purchase Orders (Work Sheets, Filtered)",
       {"10002"}},
      {[&] {
         // Reset with OK drops vendor and warehouse but leaves the Work Sheets view on, and the
         // status condition loses its brackets. Triggering Work Sheets again in the next step
         // switches the view off and shows all four orders.
         filter->btnResetClick();
         filter->btnOKClick();
       },
       "OrderStatus = 1", "Purchase Orders (Work Sheets)", {"10002"}},
      {[&] { list.mnuWorkSheets()->trigger(); }, "", "Purchase Orders", {"10004", "10003", "10002", "10001"}},
  };
  for (const TStep& step : steps) {
    step.Do();
    // With filtering off the expected text is empty, whatever the Filter property may still hold.
    EXPECT_EQ(rows.Filtered() ? rows.Filter() : std::string(), step.Filter);
    EXPECT_EQ(list.windowTitle().toStdString(), step.Caption);
    EXPECT_EQ(Shown(rows), step.Rows) << step.Caption;
    // The two views exclude each other; both may be off, as after the last step.
    EXPECT_FALSE(list.mnuOutstanding()->isChecked() && list.mnuWorkSheets()->isChecked());
  }

  // Find: the messages name what was looked for.
  TVendorNamedFind<TDocumentFind>* find = nullptr;
  // Must be set before the click: the find dialog runs modally, and rejecting it lets the call
  // return. The dialog remains a child of the list, where the loop below picks it up to be driven
  // without a modal loop.
  qv7test::OnNextModal<QDialog>([](QDialog& dialog) { dialog.reject(); });
  list.btnFindClick();
  for (QDialog* dialog : list.findChildren<QDialog*>())
    if (auto* found = dynamic_cast<TVendorNamedFind<TDocumentFind>*>(dialog))
      find = found;
  ASSERT_NE(find, nullptr);
  struct TFindCase {
    const char* Vendor;
    const char* Number;
    const char* Message;
    const char* Found;
  } finds[] = {
      {"V20", "10001", "Order '10001' not found for 'Far Metals'", nullptr},
      {"", "20001", "Order '20001' not found", nullptr},
      {"V20", "", "", "10004"},
      {"", "10002", "", "10002"},
  };
  for (const TFindCase& f : finds) {
    find->editVendor()->setText(QString::fromLatin1(f.Vendor));
    find->editVendorChange();
    find->editNumber()->setText(QString::fromLatin1(f.Number));
    const std::string message = MessageOf([&] { find->btnOKClick(); });
    EXPECT_EQ(message, f.Message ? f.Message : "") << f.Number;
    // A hit is seen by where the list's own cursor stands; a miss is judged by its message alone.
    if (f.Found) {
      EXPECT_EQ(rows.FieldByName("PurchaseOrderNo")->AsString(), f.Found);
    }
  }

  // Receipt(s) only for an order with receipts.
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(1), {}));
  // The pop-up's items are set for the current row, so it is updated again after each move.
  list.UpdatePopup();
  EXPECT_FALSE(list.findChild<QAction*>(QStringLiteral("mnuReceipts"))->isEnabled());
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(3), {}));
  list.UpdatePopup();
  EXPECT_TRUE(list.findChild<QAction*>(QStringLiteral("mnuReceipts"))->isEnabled());

  // Delete: refused with receipts, nothing touched; else with the lines.
  {
    TScriptedMessages script;
    // The question comes before the check for receipts: even a confirmed delete ends in the
    // refusal.
    script.Answer("Delete order '10003'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
              "Unable to delete order '10003'...\rReceipt(s) exist for this order");
  }
  EXPECT_EQ(StoredPOrdDetLines(Db(), 3).size(), 1u);
  // Delete works on the current row, which is still the refused order 10003.
  ASSERT_TRUE(rows.Locate("OrderID", plat::Variant(1), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete order '10001'?", plat::mrCancel);
    list.mnuDeleteClick();
  }
  EXPECT_EQ(StoredPOrdDetLines(Db(), 1).size(), 1u) << "Cancel abandons silently";
  {
    TScriptedMessages script;
    script.Answer("Delete order '10001'?", plat::mrOk);
    list.mnuDeleteClick();
  }
  EXPECT_TRUE(StoredPOrdDetLines(Db(), 1).empty());
  // The list shows the order gone without a refresh by the test.
  EXPECT_EQ(Shown(rows), (std::vector<std::string>{"10004", "10003", "10002"}));

  // The printed list with its total.
  TrptPurchaseOrders report(Db(), "Purchase Orders");
  report.tblPOrder().Open();
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  // 10002 brings 2 x 10.00 and 10003 1 x 10.00; 10004 has no lines, and the 100.00 of the deleted
  // 10001 must not be counted.
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "30.00"}));
  list.hide();
}

TEST_F(PurchaseOrdersListTest, TheVendorsListAndTheReceiptsSearchSeeOnlyTheirOrders) {
  AddPurchaseOrder(1, "A1", {{1, 1, 2, 1.0}});
  AddPurchaseOrder(2, "A2", {{1, 1, 2, 1.0}}, 1);
  AddPurchaseOrder(3, "B3", {{1, 1, 2, 1.0}}, 3);
  AddPurchaseOrder(4, "A4", {{1, 1, 2, 1.0}}, 4);
  AddOrder(5, "B5", 20, 1);
  TScriptedMessages unexpected;
  TfrmVendors& vendors = List<TfrmVendors>("mnuVendorsClick", "frmVendors");
  // The drill-down takes its vendor from the row the vendors list stands on.
  ASSERT_TRUE(vendors.Table().Locate("VendorID", plat::Variant(10), {}));
  vendors.DrillDown("mnuOrders");
  auto* list = dynamic_cast<TfrmPurchaseOrders*>(plat::FindWindow("frmPurchaseOrders"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->tblPOrder().Filter(), "(VendorID = 10)");
  EXPECT_EQ(list->windowTitle().toStdString(), "Purchase Orders (Filtered)");
  // The vendor filter leaves the status open, so work sheet and completed orders are listed too;
  // only B5 of the other vendor is missing.
  EXPECT_EQ(Shown(list->tblPOrder()), (std::vector<std::string>{"B3", "A4", "A2", "A1"}));

  // The search offers On Order orders only, narrowed by vendor, searched
  // by a case-sensitive prefix.
  TfrmPurchaseOrderSearch& search = PurchaseOrderSearch(*window);
  search.RefreshOrders();
  // Of the five orders only A1 and B5 are On Order, here with the lowest number first, unlike the
  // list.
  EXPECT_EQ(Shown(search.tblPOrder()), (std::vector<std::string>{"A1", "B5"}));
  search.show();
  EXPECT_EQ(search.cboVendor()->count(), 3) << "none, and the two vendors with open orders";
  EXPECT_EQ(search.cboVendor()->itemText(1).toStdString(), "Far Metals");
  // The handler expects a position in the box, not a vendor ID, hence findData.
  search.cboVendorChange(search.cboVendor()->findData(10));
  EXPECT_EQ(Shown(search.tblPOrder()), (std::vector<std::string>{"A1"}));
  search.hide();
  search.show();
  EXPECT_EQ(Shown(search.tblPOrder()).size(), 2u) << "every show clears the vendor";
  // The prefix "B" must lead to B5: B3 would match as well but is not among the rows.
  EXPECT_TRUE(search.FindOrderNo("B"));
  EXPECT_EQ(search.SelectedOrderID(), 5);
  EXPECT_FALSE(search.FindOrderNo("b")) << "case respected";
  EXPECT_FALSE(search.FindOrderNo("B3")) << "a completed order is not offered";
  // The cursor goes to A1 when the wanted order is not listed, so a caller can't take the selected
  // ID for the one it asked for.
  search.PositionOnOrder(2);
  EXPECT_EQ(search.SelectedOrderID(), 1) << "a work sheet is not listed: the first row";
  search.hide();
  std::unique_ptr<TPurchaseOrderSearch> forReceipts = PurchaseOrderSearchFor(*window);
  forReceipts->PositionOnOrder(5);
  EXPECT_EQ(forReceipts->SelectedOrderID(), 5);
  list->hide();
  vendors.hide();
}

TEST_F(PurchaseOrdersListTest, TheSearchScalesItsColumnsAndBoxesWithTheScreen) {
  const double saved = ScreenScale;
  // The scale is global and is put back at once, before any check, so other tests don't see it.
  // The widths still follow 1.25 afterwards, which shows that they are fixed while the form is
  // built.
  ScreenScale = 1.25;
  TfrmPurchaseOrderSearch search(*window);
  ScreenScale = saved;
  EXPECT_EQ(search.DBGrid1()->Column(0).Width(), 80);
  EXPECT_EQ(search.DBGrid1()->Column(1).Width(), 275);
  EXPECT_EQ(search.editFind()->width(), 80);
  EXPECT_EQ(search.cboVendor()->width(), 298);
}

TEST_F(PurchaseOrdersListTest, HelpOpensThePurchaseOrdersPage) {
  auto& list = List<TfrmPurchaseOrders>("mnuPurchaseOrdersClick", "frmPurchaseOrders");
  // Has to exist before the action is triggered in order to record it. Comparing the whole vector
  // also proves that help was opened exactly once.
  qv7test::TRecordedDesktop desktop;
  list.findChild<QAction*>(QStringLiteral("mnuPurchaseOrdersHelp"))->trigger();
  EXPECT_EQ(desktop.HelpContexts, std::vector<int>{772});
  list.hide();
}

}  // namespace
}  // namespace qv7
