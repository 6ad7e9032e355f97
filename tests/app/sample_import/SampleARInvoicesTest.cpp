// The sample company's AR invoices as the invoice dialog meets them: each
// invoice's buckets and taxes, recomputed from its lines by the record's
// rules, equal the stored ones, and the next invoice takes 12 and "10263".
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "app/receivables/ARInvRecord.h"
#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

class SampleARInvoicesTest : public qv7test::TCompanyFixture {
protected:
  void SetUp() override {
    TCompanyFixture::SetUp();
    StartSampleImport(*main);
  }
  void TearDown() override {
    for (bool found = true; found;) {
      found = false;
      for (QWidget* form : QApplication::topLevelWidgets())
        if (form->objectName().startsWith("frmARInvoice")) {
          delete form;
          found = true;
          break;
        }
    }
    SetSampleCompanyFiller(nullptr);
    SetUserLocaleSource(nullptr);
    TCompanyFixture::TearDown();
  }
};

TEST_F(SampleARInvoicesTest, EveryInvoiceKeepsTheBucketRulesAndTheNextTakes10263) {
  SetUserLocaleSource([] { return std::string("en_CA"); });
  const std::string folder = ProgramFolder() + "Sample";
  TfrmCompanyDatabase dialog(*main, kCreateSampleData);
  dialog.SetSampleName();
  dialog.editDatabase()->setText(QString::fromStdString(folder));
  dialog.btnOK()->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  TdmLookUps lookUps;
  int invoices = 0;
  {
    auto headers = LedgerTable(main->Database(), "tblSampleARInv", "ARInv.DAT");
    headers->Open();
    for (headers->First(); !headers->Eof(); headers->Next(), ++invoices) {
      const std::int32_t id = headers->FieldByName("ARInvoiceID")->AsInteger();
      SCOPED_TRACE("invoice " + headers->FieldByName("InvoiceNo")->AsString());
      TTaxBuckets recomputed;
      for (const TARInvDetRecord& line : StoredARInvLines(main->Database(), id))
        EXPECT_TRUE(MoveLineThroughBuckets(recomputed,
                                           {{}, {}, ARLineAmount(line.Quantity, line.UnitPrice).AsCurrency(),
                                            line.TaxCodes.AsString()},
                                           TFourthLetter::Refuse));
      const TTaxBuckets stored = TTaxBuckets::Read(*headers);
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stored.Code[i], recomputed.Code[i]) << "bucket " << i + 1;
        EXPECT_EQ(stored.AmountOf(i), recomputed.AmountOf(i)) << "bucket " << i + 1;
      }
      const TARTaxes taxes = TaxesOf(*headers, stored);
      plat::Currency lines;
      for (const TARInvDetRecord& line : StoredARInvLines(main->Database(), id))
        lines += ARLineAmount(line.Quantity, line.UnitPrice).AsCurrency();
      EXPECT_EQ(headers->FieldByName("InvoiceAmount")->AsCurrency(), lines + taxes.Sum());
    }
    headers->Close();
  }
  EXPECT_GT(invoices, 0);
  auto* form = new TfrmARInvoice(*main);
  form->setObjectName(QStringLiteral("frmARInvoice"));
  form->NewInvoice();
  EXPECT_EQ(form->tblARInv().FieldByName("ARInvoiceID")->AsInteger(), 12);
  EXPECT_EQ(form->tblARInv().FieldByName("InvoiceNo")->AsString(), "10263");
  form->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  main->CloseCompany();
}

}  // namespace
}  // namespace qv7
