// The AR invoice dialog: a line's taxes through its changes and its
// delete, the customer's taxes and exemptions, the price from the price
// list with the conversion question, the store checks in order, read-only
// invoices, the refused fourth tax letter and Cancel putting lines back.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "app/ledger/DocumentWindow.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/receivables/ARInvoiceForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "engine/components/EngineError.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/receivables/ARInvoiceFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TARLine;
using qv7test::TScriptedMessages;

using qv7test::Money;

// These tests drive the invoice dialog against real tables: a test stores invoices, opens or
// starts one in a form, changes it through the form's datasets and methods, then ends it with OK,
// Cancel or a delete of the form. Posting a line writes it to the detail table at once and
// refreshes the tax buckets and totals on the header, so the checks look at both the open form and
// the stored rows. Message boxes are answered by scripts queued before the action. After OK or
// Cancel, Gone() must run before stored rows are checked, and the form pointer is dead from then
// on.
class ARInvoiceFormTest : public qv7test::ARInvoiceTest {
protected:
  TfrmARInvoice* NewWindow() {
    auto* form = new TfrmARInvoice(*window);
    form->setObjectName(QStringLiteral("frmARInvoice"));
    return form;
  }
  TfrmARInvoice* OpenWindow(std::int32_t id) {
    TfrmARInvoice* form = NewWindow();
    // EXPECT is used because ASSERT macros need a function returning void. A failed open is
    // therefore reported, but the caller still gets the form.
    EXPECT_TRUE(form->OpenInvoice(id));
    return form;
  }
  // Enters a line in the order a user would: quantity, item, then Post. SetLineItem fills price
  // and tax letters from the item, so callers give neither, and Post brings the header totals up
  // to date.
  void AddLine(TfrmARInvoice& form, double quantity, std::int32_t item) {
    plat::TDataSet& lines = form.tblARInvDet();
    lines.Append();
    lines.FieldByName("Quantity")->SetAsFloat(quantity);
    form.SetLineItem(item);
    lines.Post();
  }
  // Carries out pending deleteLater calls now, since no event loop runs in a test to do it. Don't
  // use a form pointer after this call unless it has been given a new form.
  static void Gone() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  plat::TField* Field(TfrmARInvoice& form, const char* name) { return form.tblARInv().FieldByName(name); }
  // Joins the letters of the three tax buckets in bucket order, with "-" for an empty one, so an
  // invoice taxed with G and P reads "GP-".
  std::string Codes(TfrmARInvoice& form) {
    std::string codes;
    for (const std::string& code : TTaxBuckets::Read(form.tblARInv()).Code)
      codes += (code.empty() ? "-" : code);
    return codes;
  }
};

TEST_F(ARInvoiceFormTest, OneLineThroughItsChangesKeepsBucketsTaxesAndAmountThenStores) {
  // Known counters make the numbers checked below predictable: the new invoice must take ID 11 and
  // number 10262.
  Put("ARInvCtl", {{"NextInvoiceID", 11}, {"NextInvoiceNo", 10262}});
  TfrmARInvoice* form = NewWindow();
  form->NewInvoice();
  EXPECT_EQ(Field(*form, "ARInvoiceID")->AsInteger(), 11);
  EXPECT_EQ(Field(*form, "InvoiceNo")->AsString(), "10262");
  EXPECT_EQ(form->windowTitle().toStdString(), "New Invoice");
  EXPECT_EQ(Field(*form, "GLPeriod")->AsInteger(), 3);
  EXPECT_EQ(Field(*form, "WarehouseID")->AsInteger(), 2) << "the first warehouse by name";
  EXPECT_FALSE(Field(*form, "Printed")->AsBoolean());
  form->SetCustomer(10000);
  // Choosing the customer turns the title from "New Invoice" into the invoice number, and also
  // brings in tax codes, rates, ship-to and terms.
  EXPECT_EQ(form->windowTitle().toStdString(), "Invoice 10262");
  EXPECT_EQ(Field(*form, "Tax1Code")->AsString() + Field(*form, "Tax2Code")->AsString(), "GP");
  EXPECT_EQ(Field(*form, "Tax2Rate")->AsFloat(), 7.0);
  EXPECT_EQ(Field(*form, "ShiptoID")->AsInteger(), 71) << "the customer's default ship-to";
  EXPECT_EQ(form->txtTerms()->text().toStdString(), "Terms: 2% 10   Net 30");

  // One change to the invoice and the state expected after it. For 2 x 10.00 both buckets hold
  // 20.00, so 5% gives 1.00, 7% gives 1.40 and the total is 22.40. The steps build on each other
  // and must stay in this order.
  struct TStep {
    const char* What;
    std::function<void()> Change;
    const char* Codes;
    double Bucket;  // of both G and P
    double Tax1, Tax2, Amount;
    const char* Label;
  } steps[] = {
      {"2 x 10.00", [&] { AddLine(*form, 2, 500); }, "GP-", 20, 1.00, 1.40, 22.40, "GST: 1.00     PST: 1.40"},
      {"quantity 3",
       [&] {
         form->tblARInvDet().Edit();
         form->tblARInvDet().FieldByName("Quantity")->SetAsFloat(3);
         form->tblARInvDet().Post();
       },
       "GP-", 30, 1.50, 2.10, 33.60, "GST: 1.50     PST: 2.10"},
      {"deleted", [&] { form->tblARInvDet().Delete(); }, "---", 0, 0, 0, 0, ""},
  };
  for (const TStep& step : steps) {
    step.Change();
    SCOPED_TRACE(step.What);
    const TTaxBuckets buckets = TTaxBuckets::Read(form->tblARInv());
    EXPECT_EQ(Codes(*form), step.Codes);
    EXPECT_EQ(form->CachedTaxes.Tax1, Money(step.Tax1));
    EXPECT_EQ(form->CachedTaxes.Tax2, Money(step.Tax2));
    EXPECT_EQ(form->lblTaxes()->text().toStdString(), step.Label);
    // An amount of 0 marks the invoice left without lines. Its total and bucket amounts must then
    // be null, not a stored zero.
    if (step.Amount == 0) {
      EXPECT_TRUE(Field(*form, "InvoiceAmount")->IsNull());
      for (const plat::Variant& amount : buckets.Amount)
        EXPECT_TRUE(amount.IsNull());
    } else {
      EXPECT_EQ(buckets.Amount[0].AsCurrency(), Money(step.Bucket));
      EXPECT_EQ(buckets.Amount[1].AsCurrency(), Money(step.Bucket));
      EXPECT_EQ(Field(*form, "InvoiceAmount")->AsCurrency(), Money(step.Amount));
      EXPECT_EQ(Field(*form, "Owing")->AsCurrency(), Money(step.Amount));
    }
  }
  // Starting again from the emptied invoice: 22.40 for the first line, then item 503 adds 10.00
  // plus 5% G, or 10.50, which makes 32.90.
  AddLine(*form, 2, 500);
  AddLine(*form, 1, 503);
  EXPECT_EQ(Field(*form, "InvoiceAmount")->AsCurrency(), Money(32.90));
  // A line without a price counts as 0 (it raised a conversion error), and
  // its price given again counts once more.
  for (const auto& [price, amount] : {std::pair{plat::Variant::Null(), 22.40}, std::pair{plat::Variant(10.0), 32.90}}) {
    // The current line is still the one just added for item 503. Without its price the total falls
    // by 10.50 to 22.40, and the price put back restores 32.90.
    form->tblARInvDet().Edit();
    form->tblARInvDet().FieldByName("UnitPrice")->SetAsVariant(price);
    EXPECT_NO_THROW(form->tblARInvDet().Post());
    EXPECT_EQ(Field(*form, "InvoiceAmount")->AsCurrency(), Money(amount));
  }
  // A customer exempt from Tax 1 (and in another currency): the taxes
  // follow, the lines and buckets do not.
  form->SetCustomer(10001);
  EXPECT_TRUE(Field(*form, "Tax1ID")->IsNull());
  EXPECT_EQ(Field(*form, "Tax1Code")->AsString(), "");
  EXPECT_EQ(Field(*form, "Tax1Rate")->AsFloat(), 0.0);
  EXPECT_EQ(Field(*form, "InvoiceAmount")->AsCurrency(), Money(31.40)) << "less the old Tax 1 of 1.50";
  EXPECT_TRUE(Field(*form, "ShiptoID")->IsNull());
  EXPECT_EQ(form->txtTerms()->text().toStdString(), "Terms: Net 15");
  // The G bucket kept its 30.00 while the exempt customer was set, so going back to the first
  // customer brings the 1.50 of Tax 1 back without entering the lines again.
  form->SetCustomer(10000);
  EXPECT_EQ(Field(*form, "InvoiceAmount")->AsCurrency(), Money(32.90));
  form->btnOKClick();
  Gone();
  EXPECT_EQ(BrokenRules(11), "");
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", 11, "InvoiceAmount").AsCurrency(), Money(32.90));
  std::vector<std::int32_t> seqs;
  for (const TARInvDetRecord& line : StoredARInvLines(Db(), 11))
    seqs.push_back(line.Seq);
  EXPECT_EQ(seqs, (std::vector<std::int32_t>{2, 3})) << "the deleted line's number is not given again";
  // The row is looked up by its new key 12, so this one check shows that both counters moved on by
  // one.
  EXPECT_EQ(Stored("ARInvCtl", "NextInvoiceID", 12, "NextInvoiceNo").AsInteger(), 10263);
}

TEST_F(ARInvoiceFormTest, PricesComeFromTheListAndAskForConversionOnlyAtARealRate) {
  // The list price is 10.00. At the rate of 1.25, Yes gives 10.00 / 1.25 = 8.00 and No keeps
  // 10.00. Currencies 1 and 3 must not ask at all.
  struct {
    std::int32_t Currency;
    bool Asks;
    plat::TModalResult Answer;
    double Price;
  } cases[] = {{2, true, plat::mrYes, 8.00}, {2, true, plat::mrNo, 10.00}, {1, false, plat::mrNone, 10.00},
               {3, false, plat::mrNone, 10.00}};
  TfrmARInvoice* form = NewWindow();
  form->NewInvoice();
  form->SetCustomer(10000);
  for (const auto& c : cases) {
    // The currency is set on the header directly instead of through another customer, so the
    // customer's tax codes stay the same and the price is what varies.
    Field(*form, "CurrencyID")->SetAsInteger(c.Currency);
    TScriptedMessages messages;
    if (c.Asks)
      messages.Answer("Convert 'Item A-1' default unit price to customer currency?\r(Exchange rate is 1.25)",
                      c.Answer);
    AddLine(*form, 1, 500);
    EXPECT_EQ(form->tblARInvDet().FieldByName("UnitPrice")->AsCurrency(), Money(c.Price)) << c.Currency;
    EXPECT_EQ(form->tblARInvDet().FieldByName("TaxCodes")->AsString(), "GP");
  }
  // The item cleared empties price and letters.
  form->tblARInvDet().Edit();
  // Clearing the field acts at once, before Post. The Post that follows is refused for lack of an
  // item, so the line stays unfinished until the dialog is cancelled.
  form->tblARInvDet().FieldByName("ItemID")->Clear();
  EXPECT_TRUE(form->tblARInvDet().FieldByName("UnitPrice")->IsNull());
  EXPECT_EQ(form->tblARInvDet().FieldByName("TaxCodes")->AsString(), "");
  EXPECT_EQ(MessageOf([&] { form->tblARInvDet().Post(); }),
            "Field 'Item no.' must have a value...\rMake changes or press Esc to undo");
  // A suspended or unknown item is refused when chosen.
  EXPECT_EQ(MessageOf([&] { form->SetLineItem(504); }), "Item has been suspended");
  EXPECT_EQ(MessageOf([&] { form->SetLineItem(999); }), "Item not found...\rPress Esc or enter a different item no");
  // With the description column selected, the refusal names the item by number and description,
  // and the selection moves to the item column where the entry can be corrected.
  form->DBGrid1()->SetSelectedIndex(TfrmARInvoice::colDescription);
  EXPECT_EQ(MessageOf([&] { form->SetLineItem(504); }), "Item 'A-5: Item A-5' has been suspended");
  EXPECT_EQ(form->DBGrid1()->SelectedIndex(), TfrmARInvoice::colItem);
  form->btnCancelClick();
  Gone();
  // The four lines posted in the loop were already in the table, so a count of 0 shows that Cancel
  // took them out again.
  EXPECT_EQ(Count("ARInvDet"), 0);
}

TEST_F(ARInvoiceFormTest, TheStoreChecksRunInOrder) {
  PutRow("Customer", 10002, {{"CustomerNo", "1003"}, {"CustomerName", "Cole"}, {"Suspended", true}});
  TfrmARInvoice* form = NewWindow();
  form->NewInvoice();
  // A new invoice also lacks lines at this point, yet the customer is the fault reported, so that
  // check comes before the one for items.
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Field 'Customer' must have a value");
  EXPECT_EQ(MessageOf([&] { form->SetCustomer(10002); }), "Customer '1003: Cole' has been suspended");
  EXPECT_EQ(MessageOf([&] { form->SetCustomer(77); }), "Customer not found");
  form->SetCustomer(10000);
  // Two limits for the period: entry is allowed up to 2026/6 but expected up to 2026/4. Period 7
  // is refused, period 5 brings a question, and period 3 passes both.
  SetCompany({{"EPeriodToYYYY", 2026}, {"EPeriodToPP", 6}, {"WPeriodToYYYY", 2026}, {"WPeriodToPP", 4}});
  struct {
    int Year, Period;
    const char* Message;
  } periods[] = {
      {2025, 12, "GL Period is prior to current fiscal year \ras defined by \"Your Company\""},
      {2026, 7, "GL Period is not within allowed range \ras defined by \"Your Company\""},
      {2026, 3, "Items have not been entered"},
  };
  // The invoice still has no lines. The first two periods must be refused before that is noticed,
  // and the third passes the period check and so reaches the message about items.
  for (const auto& p : periods) {
    Field(*form, "GLYear")->SetAsInteger(p.Year);
    Field(*form, "GLPeriod")->SetAsInteger(p.Period);
    EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), p.Message) << p.Year << "/" << p.Period;
  }
  AddLine(*form, 1, 503);
  // Only outside the expected range: asks, and Cancel keeps the dialog.
  Field(*form, "GLPeriod")->SetAsInteger(5);
  {
    TScriptedMessages messages;
    messages.Answer("GL Period is not within expected range \ras defined by \"Your Company\".", plat::mrCancel);
    // Cancel on the question ends the store with a silent abort, which MessageOf gives back as
    // "<abort>" rather than as a message text.
    EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "<abort>");
  }
  Field(*form, "ShiptoID")->SetAsInteger(99);
  TScriptedMessages messages;
  // The period stays at 5, so the question comes up again at each of the four OK clicks below: the
  // ship-to, warehouse and number refusals and the final store. Adding or removing a click means
  // changing this count.
  for (int asked = 0; asked < 4; ++asked)
    messages.Answer("GL Period is not within expected range \ras defined by \"Your Company\".", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Ship-to no longer exists");
  // Each fault is repaired before the next one is planted, so that the message seen belongs to the
  // check being tested.
  Field(*form, "ShiptoID")->Clear();
  Field(*form, "WarehouseID")->SetAsInteger(9);
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Warehouse no longer exists");
  Field(*form, "WarehouseID")->SetAsInteger(1);
  // A number already used: the store's own text.
  AddARInvoice(40, "10001", {{1, 1, 503, 5.0, "G"}});
  Field(*form, "InvoiceNo")->SetAsString("10001");
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "Invoice no. must be unique");
  Field(*form, "InvoiceNo")->SetAsString("20001");
  // An empty text means that nothing was raised: the same invoice is stored once all faults are
  // gone.
  EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "");
  Gone();
  EXPECT_EQ(BrokenRules(0), "");
  // This test puts no counters in ARInvCtl itself, and the invoice is found under ID 0. Here 0 is
  // a real key, not a sign for "no invoice".
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", 0, "InvoiceNo").AsString(), "20001");
}

TEST_F(ARInvoiceFormTest, PostedAndShipmentInvoicesRefuseEveryChange) {
  AddARInvoice(1, "10010", {{1, 2, 500, 10.0, "GP"}}, {{"Posted", true}});
  AddARInvoice(2, "10011", {{1, 2, 500, 10.0, "GP"}}, {{"SOInvoice", true}});
  const char* const posted =
      "Posted invoices cannot be changed...\r\rTo undo an invoice after posting, you must \"reverse\" it (enter it "
      "again with the opposite amount). You can then remove the invoice and credit if desired by entering a "
      "\"dummy\" payment for zero amount.";
  // The two kinds refuse differently. A posted invoice shows its explanation in a message box and
  // then aborts silently, while a shipment invoice raises an error that carries the text.
  struct {
    std::int32_t Invoice;
    const char* Expected;
  } invoices[] = {{1, "<abort>"}, {2, "Invoices created by sales order shipments cannot be changed"}};
  // The drill-downs' opener: the dialog shown on the invoice, its taxes
  // loaded; none for a missing invoice.
  ASSERT_TRUE(DocumentOpeners.ARInvoice);
  DocumentOpeners.ARInvoice(*window, 999);
  EXPECT_EQ(plat::FindWindow("frmARInvoice999"), nullptr);
  DocumentOpeners.ARInvoice(*window, 1);
  // The opener adds the invoice ID to the window's name, so the window is looked up as
  // "frmARInvoice1" and not by the plain name NewWindow gives.
  auto* shown = dynamic_cast<TfrmARInvoice*>(plat::FindWindow("frmARInvoice1"));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->windowTitle().toStdString(), "Invoice 10010");
  // Opening must work out the taxes from the stored line without any edit: 2 x 10.00 is 20.00, and
  // 7% of that is 1.40.
  EXPECT_EQ(shown->CachedTaxes.Tax2, Money(1.40));
  EXPECT_EQ(shown->lblTaxes()->text().toStdString(), "GST: 1.00     PST: 1.40");
  shown->btnCancelClick();
  Gone();
  for (const auto& invoice : invoices) {
    TfrmARInvoice* form = OpenWindow(invoice.Invoice);
    // The form is never shown in this loop, so isVisible would be false for any label. isVisibleTo
    // tells whether the label would appear once the form is.
    EXPECT_EQ(form->lblPosted()->isVisibleTo(form), invoice.Invoice == 1);
    const std::function<void()> changes[] = {
        [&] { form->tblARInv().Edit(); },
        [&] { form->tblARInvDet().Append(); },
        [&] { form->tblARInvDet().Edit(); },
        [&] { form->tblARInvDet().Delete(); },
    };
    for (const auto& change : changes) {
      TScriptedMessages messages;
      // The box is scripted for the posted invoice alone, and anew for each change, because each
      // refused change shows it again.
      if (invoice.Invoice == 1)
        messages.Answer(posted, plat::mrOk);
      EXPECT_EQ(MessageOf(change), invoice.Expected) << invoice.Invoice;
      // A refused change must leave both datasets browsing. A state left in edit or insert would
      // let a later Post write to a read-only invoice.
      EXPECT_EQ(form->tblARInv().State(), plat::dsBrowse);
      EXPECT_EQ(form->tblARInvDet().State(), plat::dsBrowse);
    }
    // OK must still close a read-only invoice, with its one line in place and its totals
    // consistent.
    form->btnOKClick();
    Gone();
    EXPECT_EQ(StoredARInvLines(Db(), invoice.Invoice).size(), 1u);
    EXPECT_EQ(BrokenRules(invoice.Invoice), "");
  }
}

TEST_F(ARInvoiceFormTest, AFourthTaxLetterIsRefusedBeforeTheLineIsStoredAlsoInACopy) {
  // G, P and X already fill the three buckets, so item 502 with its letter Y is the fourth. Two
  // equal invoices are needed because each pass ends by storing a changed one.
  AddARInvoice(5, "10005", {{1, 2, 500, 10.0, "GP"}, {2, 1, 501, 10.0, "X"}});
  AddARInvoice(6, "10006", {{1, 2, 500, 10.0, "GP"}, {2, 1, 501, 10.0, "X"}});
  const char* const tooMany =
      "Too many taxes...\rMore than 3 tax codes were encountered while processing the items on this invoice. "
      "\rPlease check the items to ensure the tax codes are correct";
  // Runs the same steps with LineCheck on and off, since the limit must hold in both modes.
  for (const bool lineCheck : {true, false}) {
    SCOPED_TRACE(lineCheck ? "entry" : "copy");
    const std::int32_t id = lineCheck ? 5 : 6;
    TfrmARInvoice* form = OpenWindow(id);
    form->LineCheck = lineCheck;
    const TARInvDetRecords lines = StoredARInvLines(Db(), id);
    form->tblARInvDet().Append();
    form->tblARInvDet().FieldByName("Quantity")->SetAsFloat(1);
    form->SetLineItem(502);
    // Buckets and amount are read after the item is chosen but before Post, so the comparisons
    // below show that the refused Post left the header as it was.
    const TTaxBuckets buckets = TTaxBuckets::Read(form->tblARInv());
    const plat::Currency amount = Field(*form, "InvoiceAmount")->AsCurrency();
    EXPECT_EQ(MessageOf([&] { form->tblARInvDet().Post(); }), tooMany);
    EXPECT_EQ(form->tblARInvDet().State(), plat::dsInsert) << "the line stays in edit";
    EXPECT_EQ(StoredARInvLines(Db(), id), lines);
    EXPECT_EQ(TTaxBuckets::Read(form->tblARInv()), buckets);
    EXPECT_EQ(Field(*form, "InvoiceAmount")->AsCurrency(), amount);
    // Changing an existing line to the fourth letter is refused the same way;
    // trading X for Y fits.
    form->tblARInvDet().Cancel();
    form->tblARInvDet().First();
    form->tblARInvDet().Edit();
    // The second line still carries X, so GPY on the first would need G, P, X and Y.
    form->tblARInvDet().FieldByName("TaxCodes")->SetAsString("GPY");
    EXPECT_EQ(MessageOf([&] { form->tblARInvDet().Post(); }), tooMany);
    form->tblARInvDet().Cancel();
    form->tblARInvDet().Last();
    // The last line is the sole user of X. Giving it item 502 frees that bucket for Y, and the
    // codes become GPY. No Edit is called before, so this relies on SetLineItem putting the line
    // in edit.
    form->SetLineItem(502);
    form->tblARInvDet().Post();
    EXPECT_EQ(Codes(*form), "GPY");
    form->btnOKClick();
    Gone();
    EXPECT_EQ(BrokenRules(id), "");
  }
}

TEST_F(ARInvoiceFormTest, CancelPutsBackTheStoredLinesAndANewInvoiceLeavesNone) {
  // Sequence number 5 leaves a gap on purpose: Cancel must bring back the original numbers and not
  // count the lines afresh.
  AddARInvoice(7, "10007", {{1, 1, 500, 10.0, "GP"}, {2, 2, 501, 10.0, "X"}, {5, 3, 503, 10.0, "G"}});
  const TARInvDetRecords before = StoredARInvLines(Db(), 7);
  TfrmARInvoice* form = OpenWindow(7);
  AddLine(*form, 1, 503);
  AddLine(*form, 4, 500);
  form->tblARInvDet().First();
  form->tblARInvDet().Delete();
  form->tblARInvDet().First();  // Seq 2: its quantity changed
  form->tblARInvDet().Edit();
  form->tblARInvDet().FieldByName("Quantity")->SetAsFloat(9);
  form->tblARInvDet().Post();
  // Three lines, two added and one deleted make four. They are in the table although the invoice
  // has not been stored, which is why Cancel has to restore rows and not just drop edits.
  EXPECT_EQ(StoredARInvLines(Db(), 7).size(), 4u);
  // The snapshot still holds the lines as they were when the invoice was opened. Later posts and
  // deletes must not reach it, or Cancel would have nothing to restore from.
  EXPECT_EQ(form->DetailSnapshot(), before);
  form->btnCancelClick();
  Gone();
  EXPECT_EQ(StoredARInvLines(Db(), 7), before);
  EXPECT_EQ(BrokenRules(7), "");

  Put("ARInvCtl", {{"NextInvoiceID", 20}, {"NextInvoiceNo", 10300}});
  form = NewWindow();
  form->NewInvoice();
  form->SetCustomer(10000);
  AddLine(*form, 1, 503);
  AddLine(*form, 2, 500);
  form->btnCancelClick();
  Gone();
  // The two lines were posted under ID 20, so they must be removed, and the header count of 1 is
  // invoice 7 alone.
  EXPECT_TRUE(StoredARInvLines(Db(), 20).empty());
  EXPECT_EQ(Count("ARInv"), 1);
  EXPECT_EQ(Stored("ARInvCtl", "NextInvoiceID", 21, "NextInvoiceNo").AsInteger(), 10301) << "the number is used up";

  // The control table held by another workstation: New fails with the
  // engine's error and inserts nothing.
  auto other = OtherWorkstationOn("ARInvCtl");
  form = NewWindow();
  EXPECT_THROW(form->NewInvoice(), kestro::EKESTROEngineError);
  // The failure must come before the header goes into insert; otherwise an invoice without a
  // number would be left open.
  EXPECT_EQ(form->tblARInv().State(), plat::dsBrowse);
  form->btnCancelClick();
  Gone();
}

TEST_F(ARInvoiceFormTest, ClosingAsksOnlyWhenSomethingChanged) {
  AddARInvoice(3, "10003", {{1, 1, 503, 10.0, "G"}});
  TScriptedMessages messages;
  // A new invoice nobody touched goes silently (its number stays used).
  TfrmARInvoice* fresh = NewWindow();
  fresh->NewInvoice();
  // FormCloseQuery decides whether the window may close and drops the pending insert, but does not
  // destroy the form. That is why the test deletes it itself.
  EXPECT_TRUE(fresh->FormCloseQuery());
  EXPECT_EQ(fresh->tblARInv().State(), plat::dsBrowse);
  delete fresh;
  // A typed description asks; Cancel keeps the dialog, No drops the change.
  TfrmARInvoice* form = OpenWindow(3);
  form->tblARInv().Edit();
  Field(*form, "Description")->SetAsString("Rush");
  // The answers are used in the order given: the first close query gets Cancel and returns false
  // with the edit still open, the second gets No and returns true.
  messages.Answer("Do you want to save changes?", plat::mrCancel).Answer("Do you want to save changes?", plat::mrNo);
  EXPECT_FALSE(form->FormCloseQuery());
  EXPECT_EQ(form->tblARInv().State(), plat::dsEdit);
  EXPECT_TRUE(form->FormCloseQuery());
  delete form;
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", 3, "Description").AsString(), "");
  // The count covers the first form as well: the untouched new invoice left no header behind.
  EXPECT_EQ(Count("ARInv"), 1);
}

TEST_F(ARInvoiceFormTest, GridKeysAppendAndMoveLineByLine) {
  AddARInvoice(4, "10004", {{1, 1, 503, 10.0, "G"}});
  TfrmARInvoice* form = OpenWindow(4);
  plat::TDBGrid& grid = *form->DBGrid1();
  // The invoice has a single line, so Page Down moves past the last one and appends, with the
  // selection on the quantity.
  QTest::keyClick(grid.View(), Qt::Key_PageDown);
  EXPECT_EQ(form->tblARInvDet().State(), plat::dsInsert);
  EXPECT_EQ(grid.SelectedIndex(), TfrmARInvoice::colQuantity);
  QTest::keyClick(grid.View(), Qt::Key_Return);
  EXPECT_EQ(grid.SelectedIndex(), TfrmARInvoice::colItem) << "Enter moves one column right";
  // The appended line needs a quantity and an item before the loop, because the first key press
  // there stores it.
  form->tblARInvDet().FieldByName("Quantity")->SetAsFloat(2);
  form->SetLineItem(500);
  // From "Unit Price" (window not maximized) Enter stores the line and goes
  // to the next line's "Quantity", appending after the last; Tab likewise.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Tab}) {
    grid.SetSelectedIndex(TfrmARInvoice::colUnitPrice);
    QTest::keyClick(grid.View(), key);
    EXPECT_EQ(form->tblARInvDet().State(), plat::dsInsert) << key;
    EXPECT_EQ(grid.SelectedIndex(), TfrmARInvoice::colQuantity) << key;
    form->tblARInvDet().FieldByName("Quantity")->SetAsFloat(1);
    form->SetLineItem(503);
  }
  // One stored line plus the two stored by Enter and Tab. The line appended by the last key press
  // is filled in but not posted, so it does not count.
  EXPECT_EQ(StoredARInvLines(Db(), 4).size(), 3u);
  form->btnCancelClick();
  Gone();
  EXPECT_EQ(StoredARInvLines(Db(), 4).size(), 1u);
}

TEST_F(ARInvoiceFormTest, TheCustomerBoxShowsTheCustomerAgainOnEscapeAndClearsItOnDelete) {
  AddARInvoice(5, "10005", {{1, 1, 503, 10.0, "G"}});
  TfrmARInvoice* form = OpenWindow(5);
  QLineEdit* box = form->editCustomerNo();
  const QString number = box->text();
  ASSERT_FALSE(number.isEmpty());
  // setText alone does not put the invoice in edit, so after Escape the dataset must still be
  // browsing.
  box->setText(QStringLiteral("ZZ"));
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(box->text(), number) << "Escape shows the stored customer again";
  EXPECT_EQ(form->tblARInv().State(), plat::dsBrowse);
  // The form is not shown in this test, so the label is checked with isHidden, which reflects an
  // explicit hide, and not with isVisible.
  EXPECT_FALSE(form->lblShiptoSame()->isHidden());
  QTest::keyClick(box, Qt::Key_Delete);
  EXPECT_EQ(form->tblARInv().State(), plat::dsEdit) << "Delete puts the invoice in edit";
  EXPECT_TRUE(Field(*form, "CustomerID")->IsNull());
  EXPECT_TRUE(box->text().isEmpty());
  EXPECT_TRUE(form->lblShiptoSame()->isHidden()) << "no customer, no ship-to label";
  form->btnCancelClick();
  Gone();
  // Delete cleared the customer in the record being edited. Cancel must drop that, leaving the
  // stored customer as it was.
  EXPECT_EQ(Stored("ARInv", "ARInvoiceID", 5, "CustomerID").AsInteger(), 10000);
}

TEST_F(ARInvoiceFormTest, ThePopupAddsAndDeletesLinesAndTheFirstShowFitsFiveLines) {
  AddARInvoice(4, "10004", {{1, 1, 503, 10.0, "G"}, {2, 2, 500, 10.0, "GP"}});
  TfrmARInvoice* form = OpenWindow(4);
  form->show();
  // Lets the show and layout events run first; the grid's height means nothing before them.
  QApplication::processEvents();
  EXPECT_EQ(form->DBGrid1()->height(), form->DBGrid1()->HeightForRows(5));
  EXPECT_TRUE(qv7test::PanelRestoresSize(form, form->findChild<QWidget*>(QStringLiteral("Panel1"))));
  QMenu* popup = form->PopupMenu1();
  ASSERT_NE(popup, nullptr);
  QAction* newLine = popup->findChild<QAction*>(QStringLiteral("popNew"));
  QAction* deleteLine = popup->findChild<QAction*>(QStringLiteral("popDelete"));
  ASSERT_NE(newLine, nullptr);
  ASSERT_NE(deleteLine, nullptr);
  EXPECT_EQ(newLine->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
  EXPECT_EQ(deleteLine->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
  // Delete takes the current stored line; the header follows it.
  form->tblARInvDet().Last();
  deleteLine->trigger();
  EXPECT_EQ(StoredARInvLines(Db(), 4).size(), 1u);
  // With the line for item 500 gone, what remains is 1 x 10.00 with 5% G, or 10.50.
  EXPECT_EQ(Field(*form, "InvoiceAmount")->AsCurrency(), Money(10.5));
  newLine->trigger();
  EXPECT_EQ(form->tblARInvDet().State(), plat::dsInsert);
  EXPECT_EQ(form->DBGrid1()->SelectedIndex(), TfrmARInvoice::colQuantity);
  form->btnCancelClick();
  Gone();
  EXPECT_EQ(StoredARInvLines(Db(), 4).size(), 2u) << "Cancel puts the deleted line back";
}

// The invoice window as the keyboard and mouse use it: "+", "-" and
// Ctrl+Enter in the date box; the item search opened from the item column
// and its choice taken; leaving the grid hiding its editor and going back
// to the first line; the customer and ship-to buttons only with the right
// "Customers", the list on the invoice's customer, the customer's dialog
// on its ship-to page.
TEST_F(ARInvoiceFormTest, DateKeysTheItemSearchLeavingTheGridAndTheCustomerButtons) {
  AddARInvoice(6, "10006", {{1, 1, 503, 10.0, "G"}, {2, 2, 500, 10.0, "GP"}});
  TfrmARInvoice* form = OpenWindow(6);
  form->show();
  // Focus changes reach the widgets of an active window only, and the test depends on them when it
  // leaves the grid later. This is repeated after each dialog that took the activation away.
  form->activateWindow();
  QApplication::processEvents();
  plat::TField* date = Field(*form, "InvoiceDate");
  form->tblARInv().Edit();
  date->SetAsDateTime(plat::EncodeDate(2026, 3, 12));
  QTest::keyClicks(form->editInvoiceDate(), "+");
  EXPECT_EQ(date->AsDateTime(), plat::EncodeDate(2026, 3, 13));
  QTest::keyClicks(form->editInvoiceDate(), "-");
  EXPECT_EQ(date->AsDateTime(), plat::EncodeDate(2026, 3, 12));
  // The handler is set before the key press because a modal dialog runs its own event loop: the
  // key click does not return until the calendar has been closed.
  qv7test::OnNextModal<TfrmCalendar>([](TfrmCalendar& calendar) {
    calendar.SetDate(plat::EncodeDate(2026, 3, 20));
    calendar.accept();
  });
  QTest::keyClick(form->editInvoiceDate(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(date->AsDateTime(), plat::EncodeDate(2026, 3, 20));
  form->activateWindow();
  QApplication::processEvents();

  // The item search, from the second line's item column.
  plat::TDBGrid& grid = *form->DBGrid1();
  plat::TDataSet& lines = form->tblARInvDet();
  grid.setFocus();
  lines.Last();
  grid.SetSelectedIndex(TfrmARInvoice::colItem);
  qv7test::OnNextModal<TfrmItemSearch>([](TfrmItemSearch& search) {
    ASSERT_TRUE(search.Table().Locate("ItemID", plat::Variant(501), {}));
    search.accept();
  });
  // Calls the grid's button handler directly, which stands for a click on the button in the item
  // cell. The search must then write the chosen item into the current line.
  grid.OnEditButtonClick(grid);
  EXPECT_EQ(lines.FieldByName("ItemID")->AsInteger(), 501);
  lines.Post();
  form->activateWindow();
  QApplication::processEvents();
  grid.setFocus();
  lines.Last();
  grid.SetSelectedIndex(TfrmARInvoice::colUnitPrice);
  grid.SetEditorMode(true);
  // Moving the focus to the date box is what leaves the grid. The line was posted before, so going
  // back to the first one has no unfinished edit to deal with.
  form->editInvoiceDate()->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(grid.SelectedIndex(), 0);

  // The buttons: refused without the right, else the list and the dialog.
  LogInMary("Customers", false);
  // SecurityActive is shared by the whole program, so its value is kept and put back after the
  // block. The same user's clicks further down must get through again.
  const bool wasActive = SecurityActive;
  SecurityActive = true;
  {
    // One refusal is scripted for each of the two buttons, and neither may open a window.
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to Customers.", plat::mrOk)
        .Answer("Mary is not allowed access to Customers.", plat::mrOk);
    form->btnCustomerClick();
    form->btnShiptoClick();
  }
  SecurityActive = wasActive;
  EXPECT_EQ(plat::FindWindow("frmCustomers"), nullptr);
  EXPECT_EQ(plat::FindWindow("frmCustomer"), nullptr);
  form->btnCustomerClick();
  auto* customers = dynamic_cast<TModuleWindow*>(plat::FindWindow("frmCustomers"));
  ASSERT_NE(customers, nullptr);
  // The list must open on the invoice's customer, 10000, and not merely on its first row.
  EXPECT_EQ(customers->DataSetNamed("tblCustomer")->FieldByName("CustomerID")->AsInteger(), 10000);
  form->btnShiptoClick();
  QWidget* customer = plat::FindWindow("frmCustomer");
  ASSERT_NE(customer, nullptr);
  auto* pages = customer->findChild<QTabWidget*>();
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->tabText(pages->currentIndex()).toStdString(), "Ship-to");
  form->btnCancelClick();
  Gone();
  // The change to item 501 had already been posted to the table, so finding 500 in the second line
  // shows that Cancel restored it.
  EXPECT_EQ(StoredARInvLines(Db(), 6).at(1).ItemID.AsInteger(), 500) << "Cancel puts the item back";
}

}  // namespace
}  // namespace qv7
