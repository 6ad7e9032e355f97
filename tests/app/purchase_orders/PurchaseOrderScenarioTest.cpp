// A purchase order's road: entered from the list (10001 from an empty
// counter), printed on a stand-in printer (terms, address block, an override
// description) and marked on Yes, received and posted through the receipt
// windows; then "Qty on B/O" shows what is still to come, the order refuses
// the changes a receipt forbids, and Cancel brings the lines back with their
// received quantities and Completed. Beside it the print runs' rules: a long
// order's "Page 2", reprints and a single work sheet asking nothing, No
// marking nothing, an order whose vendor is gone neither counted nor
// printed, and an open entry window stopping the run.
#include <QApplication>
#include <algorithm>

#include "app/inventory/InvReceiptForm.h"
#include "app/inventory/InvReceiptsForm.h"
#include "app/inventory/InvReceiptsPostForm.h"
#include "app/purchase_orders/PurchaseOrderForm.h"
#include "app/purchase_orders/PurchaseOrderPrints.h"
#include "app/purchase_orders/PurchaseOrdersForm.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/purchase_orders/PurchaseOrderFixture.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TRecordingPrinter;
using qv7test::TScriptedMessages;

class PurchaseOrderScenarioTest : public qv7test::PurchaseOrderTest {
protected:
  void SetUp() override {
    PurchaseOrderTest::SetUp();
    PurchaseOrderPrinter = [this](const std::string& name) { return std::make_unique<TRecordingPrinter>(jobs, name, 99); };
    auto warehouses = Table("Warehse");
    warehouses->Edit();
    warehouses->FieldByName("WHAddressLine1")->SetAsString("9 Dock St");
    warehouses->Post();
  }
  void TearDown() override {
    PurchaseOrderPrinter = nullptr;
    PurchaseOrderTest::TearDown();
  }
  // One run of the print dialog; Answer mrNone when no question may come.
  plat::TModalResult Print(std::int32_t orderID, plat::TModalResult answer, std::string* caption = nullptr) {
    auto* dialog = new TfrmPurchaseOrdersPrint(*window, orderID);
    if (caption)
      *caption = plat::FromQString(dialog->windowTitle());
    dialog->FormShow();
    TScriptedMessages script;
    script.AnswerPrint({});
    if (answer != plat::mrNone)
      script.Answer("Did purchase order(s) print OK?", answer);
    dialog->btnOKClick();
    const plat::TModalResult result = dialog->ModalResult;
    delete dialog;
    return result;
  }
  std::vector<std::string> PrintedNumbers() {
    std::vector<std::string> numbers;
    auto orders = Table("POrder");
    for (orders->First(); !orders->Eof(); orders->Next())
      if (orders->FieldByName("Printed")->AsBoolean())
        numbers.push_back(orders->FieldByName("PurchaseOrderNo")->AsString());
    return numbers;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::vector<TRecordingPrinter::TJob> jobs;
};

TEST_F(PurchaseOrderScenarioTest, AnOrderIsEnteredPrintedReceivedAndThenFrozen) {
  auto& list = List<TfrmPurchaseOrders>("mnuPurchaseOrdersClick", "frmPurchaseOrders");
  TfrmPurchaseOrder* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->tblPOrder().FieldByName("PurchaseOrderNo")->AsString(), "10001");
  entry->SetVendor(10);
  plat::TDataSet& lines = entry->tblPOrdDet();
  lines.Append();
  lines.FieldByName("QtyOrdered")->SetAsFloat(10);
  entry->SetLineItem(1);
  lines.FieldByName("ItemOvDesc")->SetAsString("Steel cut to 3 m");
  lines.Post();
  lines.Append();
  lines.FieldByName("QtyOrdered")->SetAsFloat(4);
  entry->SetLineItem(2);
  lines.Post();
  entry->tblPOrder().FieldByName("Comments")->SetAsString("Deliver before noon");
  entry->btnOKClick();
  Settle();
  EXPECT_EQ(list.tblPOrder().FieldByName("PurchaseOrderNo")->AsString(), "10001") << "the list goes to it";
  EXPECT_EQ(BrokenOrderRules(1), "");

  // Printed on Yes: the heading, the vendor's address block and terms, the
  // override description in place of the vendor item's.
  std::string caption;
  EXPECT_EQ(Print(1, plat::mrYes, &caption), plat::mrOk);
  EXPECT_EQ(caption, "Print Purchase Order 10001");
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].PageCount(), 1);
  const std::vector<std::string>& page = jobs[0].Pages[0];
  for (const char* text : {"Purchase Order", "10001", "On Order", "Home Supplies", "1 Mill Rd", "Easton, ON     K1A",
                           "Canada", "V10", "W1", "9 Dock St", "VS-1", "Steel cut to 3 m", "Vendor item 2", "2.50",
                           "25.00", "4.94", "29.94", "Deliver before noon", "Canadian Dollars",
                           "Terms: 2% 10   Net 30"})
    EXPECT_TRUE(Has(page, text)) << text;
  EXPECT_FALSE(Has(page, "Vendor item 1")) << "the override description replaces it";
  EXPECT_EQ(PrintedNumbers(), std::vector<std::string>{"10001"});
  EXPECT_EQ(Print(1, plat::mrNone, &caption), plat::mrCancel) << "a reprint asks nothing";
  EXPECT_EQ(caption, "Reprint Purchase Order 10001");

  // Received through the receipt window, 6 of the 10 and all 4, then posted.
  auto& receipts = List<TfrmInvReceipts>("mnuReceiptsClick", "frmInvReceipts");
  TfrmInvReceipt* receipt = receipts.mnuNewClick();
  ASSERT_NE(receipt, nullptr);
  receipt->tblIReceipt().Edit();
  receipt->tblIReceipt().FieldByName("PurchaseOrderNo")->SetAsString("10001");
  receipt->tblIRecDet().First();
  receipt->tblIRecDet().Edit();
  receipt->tblIRecDet().FieldByName("QtyReceived")->SetAsFloat(6);
  receipt->tblIRecDet().Post();
  receipt->btnOKClick();
  Settle();
  {
    TfrmInvReceiptsPost post(*window, &receipts);
    post.btnOKClick();
  }
  EXPECT_EQ(OrderReceived(1, 1), 6);
  EXPECT_EQ(OrderReceived(1, 2), 4);
  EXPECT_EQ(OrderStatus(1), 2);

  // The order now shows what is still to come and refuses what a receipt
  // forbids.
  list.mnuRefreshClick();
  ASSERT_TRUE(list.tblPOrder().Locate("OrderID", plat::Variant(1), {}));
  entry = list.mnuEditClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->HasPostedReceipt());
  plat::TDataSet& frozen = entry->tblPOrdDet();
  frozen.First();
  EXPECT_EQ(frozen.FieldByName("QtyOnBackorder")->DisplayText(), "4");
  frozen.Next();
  EXPECT_EQ(frozen.FieldByName("QtyOnBackorder")->DisplayText(), "") << "all received";
  EXPECT_EQ(MessageOf([&] { frozen.Append(); }), "Order detail lines cannot be added... \rReceipt(s) already exist");
  EXPECT_EQ(MessageOf([&] { frozen.Delete(); }), "Order detail lines cannot be deleted... \rReceipt(s) already exist");
  EXPECT_EQ(MessageOf([&] { entry->SetVendor(20); }), "Vendor cannot be changed... \rReceipt(s) already exist");
  {
    TScriptedMessages script;
    script.Answer("Cannot change status to 'Work Sheet'...\rReceipt(s) exist for this order", plat::mrOk);
    entry->cboOrderStatusChange(0);
  }
  const TPOrdDetRecords stored = StoredPOrdDetLines(Db(), 1);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].QtyReceived.AsDouble(), 6);
  frozen.First();
  frozen.Edit();
  frozen.FieldByName("QtyOrdered")->SetAsFloat(6);
  frozen.FieldByName("Completed")->SetAsBoolean(true);
  frozen.Post();
  EXPECT_NE(StoredPOrdDetLines(Db(), 1), stored);
  entry->btnCancelClick();
  Settle();
  EXPECT_EQ(StoredPOrdDetLines(Db(), 1), stored) << "received quantities and Completed come back";
  EXPECT_EQ(BrokenOrderRules(1), "");
  list.hide();
  receipts.hide();
}

TEST_F(PurchaseOrderScenarioTest, PrintRunsMarkOnlyNewOrdersOnYes) {
  // 10002 long enough for a second page; 10003 a work sheet; 10004's vendor
  // is gone.
  std::vector<qv7test::TPOLine> many;
  for (int seq = 1; seq <= 60; ++seq)
    many.push_back({seq, 1, 2, 1.0});
  AddPurchaseOrder(2, "10002", many);
  AddPurchaseOrder(3, "10003", {{1, 1, 2, 1.0}}, 1);
  AddOrder(4, "10004", 99, 1);
  AddOrderLine(4, 1, 2, 1, 0, 1.0);

  auto* dialog = new TfrmPurchaseOrdersPrint(*window, 0);
  dialog->FormShow();
  EXPECT_EQ(plat::FromQString(dialog->lblMessage()->text()), "1 purchase order(s) to be printed");
  delete dialog;
  EXPECT_EQ(Print(0, plat::mrNo), plat::mrCancel);
  EXPECT_TRUE(PrintedNumbers().empty()) << "No marks nothing";
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_GE(jobs[0].PageCount(), 2);
  EXPECT_FALSE(Has(jobs[0].Pages[0], "Page 2"));
  EXPECT_TRUE(Has(jobs[0].Pages[1], "Page 2"));
  EXPECT_TRUE(Has(jobs[0].Pages[1], "10002")) << "the heading again";
  EXPECT_EQ(Print(0, plat::mrYes), plat::mrOk);
  EXPECT_EQ(PrintedNumbers(), std::vector<std::string>{"10002"});

  // A single work sheet prints and asks nothing.
  jobs.clear();
  std::string caption;
  EXPECT_EQ(Print(3, plat::mrNone, &caption), plat::mrCancel);
  EXPECT_EQ(caption, "Print Purchase Order 10003 (Work Sheet)");
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_EQ(PrintedNumbers(), std::vector<std::string>{"10002"});

  // An open entry window stops the run.
  auto* entry = new TfrmPurchaseOrder(*window);
  dialog = new TfrmPurchaseOrdersPrint(*window, 3);
  dialog->FormShow();
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }),
            "A conflicting program is running...\rPlease close 'Purchase Order' form");
  delete dialog;
  delete entry;
}

}  // namespace
}  // namespace qv7
