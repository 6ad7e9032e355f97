// The taxes as a new user meets them through the Taxes command: a tax typed
// into its dialog with the account by number, listed, printed, refused on
// delete while a customer names it and deleted once none does; the account
// box's not-found message and Esc.
#include <QLineEdit>
#include <QTest>

#include "app/ledger/GLAccountsForm.h"
#include "app/receivables/TaxForm.h"
#include "app/receivables/TaxesForm.h"
#include "app/receivables/TaxesReport.h"
#include "app/shell/main/SharedServices.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "tests/app/receivables/MastersFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

class TaxesTest : public qv7test::MastersTest {};

void Type(QWidget* box, const QString& text) {
  box->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(box))
    edit->selectAll();
  if (text.isEmpty())
    QTest::keyClick(box, Qt::Key_Delete);
  QTest::keyClicks(box, text);
}

TEST_F(TaxesTest, ATaxIsEnteredListedPrintedAndDeletedOnceNoCustomerNamesIt) {
  AddAccount(7, "2310", "GST payable");
  auto& list = ListOf<TfrmTaxes>("mnuTaxesClick", "frmTaxes");
  ASSERT_TRUE(list.isVisible());
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "Taxes");
  // An empty list's Edit is New.
  auto* dialog = dynamic_cast<TfrmTax*>(list.mnuEditClick());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(plat::FromQString(dialog->windowTitle()), "New Tax");
  Type(dialog->editTaxName(), "GST");
  Type(dialog->editRate(), "0");
  Type(dialog->editTaxCode(), "g7");
  EXPECT_EQ(dialog->editTaxCode()->text(), "G") << "upper case; no digit";
  Type(dialog->editTaxDescription(), "GST");
  // An unknown account number keeps the focus; Esc puts the stored one back.
  Type(dialog->editTaxGLAccount(), "9999");
  EXPECT_EQ(MessageOf([&] { dialog->editTaxGLAccountExit(); }),
            "GL Account '9999' not found...\rEnter a different account number or press Esc to undo");
  QTest::keyClick(dialog->editTaxGLAccount(), Qt::Key_Escape);
  EXPECT_EQ(dialog->editTaxGLAccount()->text(), "");
  Type(dialog->editTaxGLAccount(), "2310");
  dialog->editTaxGLAccountExit();
  EXPECT_EQ(dialog->Table().FieldByName("TaxGLAccountID")->AsInteger(), 7);
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Rate' must have a value");
  EXPECT_EQ(dialog->Table().State(), plat::dsInsert);
  Type(dialog->editRate(), "-1");
  dialog->btnOKClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Stored("Tax", "TaxID", 1, "TaxCode").AsString(), "G");
  EXPECT_EQ(Stored("Tax", "TaxID", 1, "Rate").AsDouble(), -1.0);
  EXPECT_EQ(Stored("Tax", "TaxID", 1, "TaxGLAccountID").AsInteger(), 7);
  // Listed, on the new row.
  EXPECT_EQ(list.Table().FieldByName("TaxName")->AsString(), "GST");

  // Printed: no printer refuses; the report's page holds the tax.
  EXPECT_EQ(MessageOf([&] { list.mnuPrintClick(); }), kNoPrinterMessage);
  {
    TrptTaxes report(Db());
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    for (const char* text : {"Taxes", "Name", "Rate", "Code", "Description", "GST", "-1", "G"})
      EXPECT_NE(page.FindText(text), nullptr) << text;
  }

  // A customer names it as its second tax: refused, whatever the invoices.
  PutRow("Customer", 1, {{"Tax2ID", 1}});
  TScriptedMessages script;
  script.Answer("Delete 'GST'?", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "Unable to delete tax 'GST'...\rCustomer(s) exist for this tax");
  EXPECT_EQ(Count("Tax"), 1);
  RemoveRow("Customer", 1);
  script.Answer("Delete 'GST'?", plat::mrOk);
  list.mnuDeleteClick();
  EXPECT_EQ(Count("Tax"), 0);
  EXPECT_TRUE(list.Table().IsEmpty());
}

TEST_F(TaxesTest, ClearingTheAccountAsksForItAndTheClosingQuestion) {
  AddAccount(7, "2310", "GST payable");
  PutRow("Tax", 3,
         {{"TaxName", "PST"}, {"Rate", 8.0}, {"TaxCode", "P"}, {"TaxDescription", "PST"}, {"TaxGLAccountID", 7}});
  auto& list = ListOf<TfrmTaxes>("mnuTaxesClick", "frmTaxes");
  auto* dialog = dynamic_cast<TfrmTax*>(list.mnuEditClick());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(plat::FromQString(dialog->windowTitle()), "PST");
  EXPECT_EQ(dialog->editTaxGLAccount()->text(), "2310");
  Type(dialog->editTaxGLAccount(), "");
  dialog->editTaxGLAccountExit();
  EXPECT_TRUE(dialog->Table().FieldByName("TaxGLAccountID")->IsNull());
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'GL Account' must have a value");
  // The account button opens the chart on the tax's account.
  AddAccount(9, "2390", "Other taxes");
  dialog->Table().FieldByName("TaxGLAccountID")->SetAsInteger(9);
  dialog->btnGLAccountClick();
  auto* chart = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts"));
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(chart->tblGLAccnt().FieldByName("GLAccountID")->AsInteger(), 9);
  // Closing asks; Cancel keeps it open, No abandons the change.
  TScriptedMessages script;
  script.Answer("Do you want to save changes?", plat::mrCancel);
  EXPECT_FALSE(dialog->FormCloseQuery());
  script.Answer("Do you want to save changes?", plat::mrNo);
  EXPECT_TRUE(dialog->FormCloseQuery());
  EXPECT_EQ(Stored("Tax", "TaxID", 3, "TaxGLAccountID").AsInteger(), 7);
  dialog->close();
  // An untouched new row closes without a question.
  TMasterDialog* blank = list.mnuNewClick();
  EXPECT_TRUE(blank->FormCloseQuery());
  blank->close();
}

}  // namespace
}  // namespace qv7
