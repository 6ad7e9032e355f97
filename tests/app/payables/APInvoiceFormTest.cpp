// The AP invoice window: the vendor's proposals and the discount, the store
// checks in order, credits, duplicate numbers per vendor, Cancel putting
// lines back, and a copy's lines.
#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "app/payables/APInvRecord.h"
#include "app/payables/APInvoiceForm.h"
#include "app/payables/VendorsForm.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/data/FormatSettings.h"
#include "tests/app/payables/APInvoiceFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Drives the AP invoice entry window through its own buttons, boxes and datasets and checks what
// it proposes, refuses and stores. SetUp gives vendor 10000 its discount terms and sets the
// invoice counter to 500, so the first new invoice or copy of a test gets that identifier. A test
// fills the header, adds lines and calls OK or Cancel, then delivers the pending deferred deletes
// before it judges the stored rows, so that a closed window is gone by then.
class APInvoiceFormTest : public qv7test::APInvoiceTest {
protected:
  void SetUp() override {
    APInvoiceTest::SetUp();
    GiveDiscountTerms();
    Put("APInvCtl", {{"NextInvoiceID", 500}});
  }

  TfrmAPInvoice* NewWindow() {
    auto* form = new TfrmAPInvoice(*window);
    form->setObjectName(QStringLiteral("frmAPInvoice"));
    return form;
  }
  plat::TField* Field(TfrmAPInvoice& form, const char* name) { return form.tblAPInv().FieldByName(name); }
};

TEST_F(APInvoiceFormTest, TheDiscountExampleIsEnteredAndStoredWithItsChecksInOrder) {
  TfrmAPInvoice* form = NewWindow();
  form->NewInvoice();
  EXPECT_EQ(Field(*form, "APInvoiceID")->AsInteger(), 500);
  EXPECT_EQ(form->windowTitle().toStdString(), "New Invoice");
  Field(*form, "InvoiceDate")->SetAsDateTime(plat::EncodeDate(2026, 3, 1));
  // Number, amount and lines are missing too, yet the message names the vendor: the checks have an
  // order and the first failure ends them.
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Field 'Vendor' must have a value");
  // The drop-down chooses a vendor as the number box does; Delete clears it.
  plat::TDBLookupComboBox* names = form->cboVendor();
  names->RefreshList();
  const int bolt = names->findText(QStringLiteral("Bolt \"Best\" Co"));
  ASSERT_GE(bolt, 0);
  // Qt sends activated only for a choice made by the user, so setting the index would not reach a
  // handler of it; the test emits the signal itself.
  emit names->activated(bolt);
  EXPECT_EQ(Field(*form, "VendorID")->AsInteger(), 10001);
  EXPECT_EQ(form->editVendorNo()->text().toStdString(), "V200");
  names->setFocus();
  QTest::keyClick(names, Qt::Key_Delete);
  EXPECT_TRUE(Field(*form, "VendorID")->IsNull());
  form->SetVendor(10000);
  // The vendors list opens on the invoice's vendor.
  form->btnVendorClick();
  auto* vendors = dynamic_cast<TfrmVendors*>(plat::FindWindow("frmVendors"));
  ASSERT_NE(vendors, nullptr);
  EXPECT_TRUE(vendors->isVisible());
  EXPECT_EQ(vendors->Table().FieldByName("VendorID")->AsInteger(), 10000);
  EXPECT_EQ(Field(*form, "Description")->AsString(), "Supplies");
  EXPECT_EQ(Field(*form, "CurrencyID")->AsInteger(), 1);
  // The days count from the invoice date set above: 1 March plus 30 is 31 March, and plus 10 is 11
  // March.
  EXPECT_EQ(Field(*form, "DueDate")->AsDateTime(), plat::EncodeDate(2026, 3, 31));
  EXPECT_EQ(Field(*form, "DiscountDate")->AsDateTime(), plat::EncodeDate(2026, 3, 11));
  Field(*form, "InvoiceNo")->SetAsString("D-1");
  Field(*form, "InvoiceAmount")->SetAsFloat(123.45);
  // 2 % of 123.45 is 2.469, which rounds to 2.47. Setting the amount is enough to work out the
  // discount and Owing again.
  EXPECT_EQ(Field(*form, "DiscountAmount")->AsCurrency(), plat::Currency::FromDouble(2.47));
  EXPECT_EQ(Field(*form, "Owing")->AsCurrency(), plat::Currency::FromDouble(123.45));
  // An amount of 0 clears the discount.
  Field(*form, "InvoiceAmount")->SetAsFloat(0);
  EXPECT_TRUE(Field(*form, "DiscountAmount")->IsNull());
  Field(*form, "InvoiceAmount")->SetAsFloat(123.45);
  Field(*form, "GLPeriod")->SetAsInteger(3);
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "GL Amounts have not been entered");
  AddLine(*form, 100, 100.0);
  AddLine(*form, 200, 20.0);
  // The lines total 100.00 + 20.00 = 120.00, so 3.45 is missing; the line added next brings
  // exactly that.
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }),
            "Invoice Amount does not match the total of the GL Amounts: 120.00\rIf the invoice amount 123.45 is "
            "correct, increase the GL amount(s) by 3.45");
  AddLine(*form, 200, 3.45);
  form->btnOKClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Stored("APInv", "APInvoiceID", 500, "InvoiceNo").AsString(), "D-1");
  EXPECT_EQ(InvoiceLines(500).size(), 3u);
  // The counter row is looked up by the value expected in it: using 500 must have moved it to 501.
  EXPECT_EQ(Stored("APInvCtl", "NextInvoiceID", 501, "NextInvoiceID").AsInteger(), 501);
}

TEST_F(APInvoiceFormTest, MismatchTextsAndTheAmountsTheyNameAsATable) {
  struct TCase {
    double Amount, Total;
    const char* Text;
  } cases[] = {
      {100.0, 90.0,
       "Invoice Amount does not match the total of the GL Amounts: 90.00\rIf the invoice amount 100.00 is correct, "
       "increase the GL amount(s) by 10.00"},
      {100.0, 110.0,
       "Invoice Amount does not match the total of the GL Amounts: 110.00\rIf the invoice amount 100.00 is correct, "
       "decrease the GL amount(s) by 10.00"},
      {-50.0, -50.0, ""},
      {1234.5, 1234.5, ""},
  };
  // A match gives an empty text, and a credit of -50.00 against lines of -50.00 is a match.
  for (const TCase& c : cases)
    EXPECT_EQ(MismatchMessage(plat::Currency::FromDouble(c.Amount), plat::Currency::FromDouble(c.Total)), c.Text);
  EXPECT_EQ(DiscountAmountOf(plat::Currency::FromDouble(123.45), 2.0).AsCurrency(), plat::Currency::FromDouble(2.47));
  // Without an amount or a percentage the result is null, not 0.00, so the field stays empty.
  EXPECT_TRUE(DiscountAmountOf(plat::Currency(), 2.0).IsNull());
  EXPECT_TRUE(DiscountAmountOf(plat::Currency::FromDouble(10.0), 0).IsNull());
  // A credit stores when its lines match; the same number for one vendor
  // is refused, for another vendor accepted.
  for (const auto& [vendor, expected] :
       std::vector<std::pair<std::int32_t, std::string>>{{10000, ""},
                                                         {10000, "Invoice no. already exists for this vendor"},
                                                         {10001, ""}}) {
    TfrmAPInvoice* form = NewWindow();
    form->NewInvoice();
    form->SetVendor(vendor);
    Field(*form, "InvoiceNo")->SetAsString("CR-1");
    Field(*form, "InvoiceAmount")->SetAsFloat(-50.0);
    AddLine(*form, 100, -50.0);
    EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), expected);
    // A refused OK leaves the window open with its line in the table, so it still has to be
    // cancelled.
    if (!expected.empty())
      form->btnCancelClick();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(Count("APInv"), 2);
  EXPECT_EQ(Count("APInvDet"), 2) << "the refused invoice's line went with its Cancel";
}

TEST_F(APInvoiceFormTest, CancelPutsBackLinesAndNumbersAndACopyKeepsItsLineNumbers) {
  // The gap after Seq 2 tells the highest Seq apart from the number of lines: the line after these
  // must be 6, not 4.
  AddInvoice(7, 10000, "C-7", 100.0, {{100, 60.0}, {200, 30.0}, {100, 10.0}}, 1, 3, {1, 2, 5});
  const TJVDetRecords before = InvoiceLines(7);
  {
    TfrmAPInvoice* form = NewWindow();
    ASSERT_TRUE(form->OpenInvoice(7));
    plat::TDataSet& lines = form->tblAPInvDet();
    lines.First();
    lines.Edit();
    lines.FieldByName("GLAmount")->SetAsFloat(1.0);
    lines.Post();
    lines.Last();
    lines.Delete();
    AddLine(*form, 200, 5.0);
    // The added line took 6 although 5 had just been deleted, so 7 follows: a freed number is not
    // given out again.
    EXPECT_EQ(form->NextSeq, 7);
    // 1.00 for the edited line, 30.00 untouched and 5.00 added; the deleted 10.00 no longer
    // counts.
    EXPECT_EQ(form->DistributionTotal, plat::Currency::FromDouble(36.0));
    form->btnCancelClick();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The edit, the deletion and the addition had each been posted to the lines, so Cancel has to
  // undo all three.
  EXPECT_EQ(InvoiceLines(7), before);
  // A copy: the lines 1, 2 and 5 under a new identifier, the next line 6.
  TfrmAPInvoice* copy = ShowCopiedAPInvoice(*window, 7);
  EXPECT_EQ(copy->windowTitle().toStdString(), "New (copied) Invoice");
  EXPECT_EQ(copy->NextSeq, 6);
  std::vector<std::int32_t> seqs;
  // The copy's lines are read from the table while its window is still open: they are stored
  // before OK.
  for (const TJVDetRecord& line : InvoiceLines(500))
    seqs.push_back(line.Seq);
  EXPECT_EQ(seqs, (std::vector<std::int32_t>{1, 2, 5}));
  // Cancelling the copy removes its lines; its identifier stays used.
  copy->btnCancelClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(InvoiceLines(500).empty());
  EXPECT_EQ(Count("APInv"), 1);
  EXPECT_EQ(Stored("APInvCtl", "NextInvoiceID", 501, "NextInvoiceID").AsInteger(), 501);
}

}  // namespace
}  // namespace qv7
