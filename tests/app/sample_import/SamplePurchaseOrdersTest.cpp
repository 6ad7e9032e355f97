// The sample company's purchase orders as the purchase order windows meet
// them: the Outstanding view holds "10002" and "10003"; "10001", received,
// refuses changes to its lines and its delete; the next order takes
// "10004" and identifier 4.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "app/purchase_orders/PurchaseOrderForm.h"
#include "app/purchase_orders/PurchaseOrdersForm.h"
#include "app/purchase_orders/PurchaseOrdersStartup.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

// Fills a sample company through the company database dialog, then works the purchase order list
// and the order dialog opened from it, checking which rows a view holds, which changes are refused
// and what a new order is numbered. The steps depend on each other: the dialog must be accepted
// before the module is started, and the module started before its command can open the list
// window. The test reads the list's own table throughout, so a change of view or of current row
// carries over to the steps after it.
class SamplePurchaseOrdersTest : public qv7test::TCompanyFixture {
protected:
  // The order dialogs go first, while the main window still exists. The filler and the locale
  // source are set through free functions, not on the fixture, so without the two resets they
  // would outlast this test.
  void TearDown() override {
    qv7test::DeleteWindowsNamed(QStringLiteral("frmPurchaseOrder"));
    SetSampleCompanyFiller(nullptr);
    SetUserLocaleSource(nullptr);
    TCompanyFixture::TearDown();
  }
};

TEST_F(SamplePurchaseOrdersTest, OutstandingOrdersTheReceivedOrderAndTheNextNumber) {
  StartSampleImport(*main);
  SetUserLocaleSource([] { return std::string("en_CA"); });
  TfrmCompanyDatabase dialog(*main, kCreateSampleData);
  dialog.SetSampleName();
  dialog.editDatabase()->setText(QString::fromStdString(ProgramFolder() + "Sample"));
  dialog.btnOK()->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  TdmLookUps lookUps;
  StartPurchaseOrders(*main);
  RunModuleCommand(*main, "mnuPurchaseOrdersClick");
  // The window is found by its object name, and the cast gives null if there is none or it is of
  // another class, so the assertion has to come before list is used.
  auto* list = dynamic_cast<TfrmPurchaseOrders*>(plat::FindWindow("frmPurchaseOrders"));
  ASSERT_NE(list, nullptr);
  kestro::TKESTROTable& rows = list->tblPOrder();
  list->mnuOutstanding()->trigger();
  // The numbers are sorted before they are compared, so the check does not depend on the order in
  // which the view lists its rows.
  std::vector<std::string> outstanding;
  for (rows.First(); !rows.Eof(); rows.Next())
    outstanding.push_back(rows.FieldByName("PurchaseOrderNo")->AsString());
  std::sort(outstanding.begin(), outstanding.end());
  EXPECT_EQ(outstanding, (std::vector<std::string>{"10002", "10003"}));
  // A second trigger switches the view off again. Order "10001" is not in the Outstanding view, so
  // the Locate below would fail while it is on.
  list->mnuOutstanding()->trigger();

  ASSERT_TRUE(rows.Locate("PurchaseOrderNo", plat::Variant("10001"), {}));
  {
    // The question is answered with OK, so the refusal checked here comes after the user has
    // confirmed.
    qv7test::TScriptedMessages script;
    script.Answer("Delete order '10001'?", plat::mrOk);
    EXPECT_EQ(qv7test::MessageOf([&] { list->mnuDeleteClick(); }),
              "Unable to delete order '10001'...\rReceipt(s) exist for this order");
  }
  TfrmPurchaseOrder* received = list->mnuEditClick();
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(qv7test::MessageOf([&] { received->tblPOrdDet().Append(); }),
            "Order detail lines cannot be added... \rReceipt(s) already exist");
  EXPECT_EQ(qv7test::MessageOf([&] { received->tblPOrdDet().Delete(); }),
            "Order detail lines cannot be deleted... \rReceipt(s) already exist");
  // The order's own vendor is passed back in, so the refusal is expected even when the vendor
  // would stay the same.
  EXPECT_EQ(qv7test::MessageOf([&] { received->SetVendor(received->tblPOrder().FieldByName("VendorID")->AsInteger()); }),
            "Vendor cannot be changed... \rReceipt(s) already exist");
  received->btnCancelClick();

  TfrmPurchaseOrder* next = list->mnuNewClick();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->tblPOrder().FieldByName("PurchaseOrderNo")->AsString(), "10004");
  EXPECT_EQ(next->tblPOrder().FieldByName("OrderID")->AsInteger(), 4);
  next->btnCancelClick();
  list->hide();
}

}  // namespace
}  // namespace qv7
