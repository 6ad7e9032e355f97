// The sample company's inventory receipt as the receipt windows meet it:
// receipt 1 (purchase order 10001) opens posted and read-only, nothing
// waits to be posted, and the next receipt takes "1002".
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/inventory/InvReceiptForm.h"
#include "app/inventory/InvReceiptsForm.h"
#include "app/inventory/InventoryStartup.h"
#include "app/inventory/ReceiptPosting.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

// Creates a sample company through the company database dialog under a fixed clock, then follows
// its one posted receipt from the list into the receipt dialog and opens a new receipt after it.
// The import is started in SetUp because the dialog needs it, and inventory is started only once
// the dialog has been accepted. The list's current row decides which receipt is opened for
// editing, so the row is located first.
class SampleReceiptsTest : public qv7test::TCompanyFixture {
protected:
  void SetUp() override {
    TCompanyFixture::SetUp();
    StartSampleImport(*main);
    // The settings are copied, only Now is replaced, and the copy is handed back, so the other
    // settings stay as they were. The fraction is a part of a day: 0.4 of 24 hours is 9.6 hours,
    // so the clock stands at 09:36.
    plat::TFormatSettings locale = main->DateLocale();
    locale.Now = [] { return kestro::EncodeDate(2025, 2, 10) + 0.4; };
    main->SetDateLocale(locale);
  }
  void TearDown() override {
    qv7test::DeleteWindowsNamed(QStringLiteral("frmInvReceipt"));
    SetSampleCompanyFiller(nullptr);
    SetUserLocaleSource(nullptr);
    TCompanyFixture::TearDown();
  }
};

TEST_F(SampleReceiptsTest, ReceiptOneOpensPostedAndTheNextTakes1002) {
  SetUserLocaleSource([] { return std::string("en_CA"); });
  const std::string folder = ProgramFolder() + "Sample";
  TfrmCompanyDatabase dialog(*main, kCreateSampleData);
  dialog.SetSampleName();
  dialog.editDatabase()->setText(QString::fromStdString(folder));
  dialog.btnOK()->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  TdmLookUps lookUps;
  StartInventory(*main);
  // Asked before any receipt window opens, so the empty result comes from the build itself.
  EXPECT_TRUE(UnpostedReceipts(main->Database()).empty());
  RunModuleCommand(*main, "mnuReceiptsClick");
  auto* list = dynamic_cast<TfrmInvReceipts*>(plat::FindWindow("frmInvReceipts"));
  ASSERT_NE(list, nullptr);
  // The identifier and the printed number are separate values: ReceiptID 1 carries the number
  // "1001" in the title, and the next receipt gets 2 and "1002".
  ASSERT_TRUE(list->tblIReceipt().Locate("ReceiptID", plat::Variant(1), {}));
  EXPECT_EQ(list->tblIReceipt().FieldByName("PurchaseOrderNo")->AsString(), "10001");
  TfrmInvReceipt* receipt = list->mnuEditClick();
  ASSERT_NE(receipt, nullptr);
  // isVisibleTo asks whether the label would show if the dialog did, so the check holds even when
  // the dialog is not on screen.
  EXPECT_TRUE(receipt->lblPosted()->isVisibleTo(receipt));
  EXPECT_EQ(plat::FromQString(receipt->windowTitle()), "Receipt 1001");
  {
    qv7test::TScriptedMessages script;
    script.Answer(
        "Posted receipts cannot be changed...\r\rTo undo a receipt after posting, you must \"reverse\" it (enter it "
        "again with the opposite amount).",
        plat::mrOk);
    // Edit needs a current line, hence First. The refusal has two parts: the message the script
    // answers, and then EAbort, which stops the edit.
    receipt->tblIRecDet().First();
    EXPECT_THROW(receipt->tblIRecDet().Edit(), plat::EAbort);
  }
  receipt->btnCancelClick();
  TfrmInvReceipt* next = list->mnuNewClick();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->tblIReceipt().FieldByName("ReceiptNo")->AsString(), "1002");
  EXPECT_EQ(next->tblIReceipt().FieldByName("ReceiptID")->AsInteger(), 2);
  next->btnCancelClick();
  list->hide();
  // Runs while lookUps is still alive, since that is destroyed only when the test body ends.
  main->CloseCompany();
}

}  // namespace
}  // namespace qv7
