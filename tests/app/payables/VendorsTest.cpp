// The vendors from entry to report to delete, the web page as stored and
// opened, the filter texts of the vendors filter and of the picker's type
// box, and the vendor picker's searches.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ledger/CurrenciesForm.h"
#include "app/ledger/CurrenciesReport.h"
#include "app/ledger/CurrencyForm.h"
#include "app/ledger/PickerSupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
#include "app/payables/VendorRecord.h"
#include "app/payables/VendorSearchForm.h"
#include "app/payables/VendorTypeForm.h"
#include "app/payables/VendorTypesForm.h"
#include "app/payables/VendorTypesReport.h"
#include "app/payables/VendorsFilterForm.h"
#include "app/payables/VendorsForm.h"
#include "app/payables/VendorsReport.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/payables/PayablesFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

using qv7test::TRecordedDesktop;

using VendorsTest = qv7test::PayablesTest;

// One run through the windows, where each stage uses what the one before stored: the accounts go
// into the currency, the currency and type into the vendor, the vendor into its contact, and the
// list, report and delete work on the result. Moving or dropping a stage breaks the ones after it.
TEST_F(VendorsTest, ScenarioFromCurrencyToVendorReportAndDelete) {
  // Account id n has the number 2000 + n, which gives 2001 to 2005 for the five slots typed below.
  for (int id = 1; id <= 5; ++id)
    AddAccount(id, std::to_string(2000 + id), "Account " + std::to_string(id));
  // Zero in both counters makes the numbering start at 1001 and 10000, the values expected of the
  // new vendor.
  Put("VendCtl", {{"NextVendorNo", 0}, {"NextVendorID", 0}});
  TScriptedMessages script;

  // A currency with its accounts, typed as numbers.
  auto& currencies = List<TfrmCurrencies>("mnuCurrenciesClick", "frmCurrencies");
  auto* currency = static_cast<TfrmCurrency*>(currencies.mnuNewClick());
  currency->Table().FieldByName("CurrencyName")->SetAsString("Canadian Dollars");
  currency->Table().FieldByName("ExchangeRate")->SetAsFloat(0.75);
  // Slot s gets the number 2001 + s and so account s + 1. Slot 1 is the gain/loss account, hence
  // the 2 checked below; it is required here because the rate is not 0. The write-off slot, 5, is
  // left empty, as it may be.
  for (std::size_t slot = 0; slot < 5; ++slot) {
    currency->AccountBox(slot)->setText(QString::number(2001 + static_cast<int>(slot)));
    // The typed number reaches the field when the box is left, so setting the text alone would not
    // be enough.
    currency->editAccountExit(slot);
  }
  currency->btnOKClick();
  // The closed dialog is deleted here, so its pointer must not be used after this line.
  Settle();
  EXPECT_EQ(Stored("Currency", "CurrencyID", 1, "GainLossExchangeGLAccntID").AsInteger(), 2);
  // The list shows the new currency with no Refresh from the test.
  EXPECT_EQ(currencies.Table().FieldByName("CurrencyName")->AsString(), "Canadian Dollars");

  {
    TrptCurrencies report(Db());
    // Select chooses the rows, so it comes before Layout, which builds the pages.
    report.Select();
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    for (const char* text : {"Currencies", "Name", "Exchange Rate", "Canadian Dollars"})
      EXPECT_NE(page.FindText(text), nullptr) << text;
  }

  // A vendor type.
  auto& types = List<TfrmVendorTypes>("mnuVendorTypesClick", "frmVendorTypes");
  auto* type = static_cast<TfrmVendorType*>(types.mnuNewClick());
  type->Table().FieldByName("TypeName")->SetAsString("Wholesale");
  type->btnOKClick();
  Settle();
  {
    TrptVendorTypes report(Db());
    report.Select();
    plat::TFixedTextMetrics metrics;
    EXPECT_NE(report.Layout(metrics).Pages.at(0).FindText("Wholesale"), nullptr);
  }

  // A vendor, numbered from VendCtl, with a contact added while it is new.
  auto& vendors = List<TfrmVendors>("mnuVendorsClick", "frmVendors");
  auto* vendor = static_cast<TfrmVendor*>(vendors.mnuNewClick());
  // Refers to the dialog's own table and is good only until the vendor window closes.
  plat::TDataSet& row = vendor->Table();
  // The numbers are there as soon as the dialog opens, before anything is saved.
  EXPECT_EQ(row.FieldByName("VendorNo")->AsString(), "1001");
  EXPECT_EQ(row.FieldByName("VendorID")->AsInteger(), 10000);
  row.FieldByName("VendorName")->SetAsString("Northern Supply");
  row.FieldByName("CurrencyID")->SetAsInteger(1);
  row.FieldByName("VendorTypeID")->SetAsInteger(1);
  row.FieldByName("Notes")->SetAsString("Delivers on Tuesdays");
  script.Answer("New vendor must be saved before entering contacts...\rSave now?", plat::mrNo);
  // No stops the click with an abort that carries no message of its own; MessageOf gives "<abort>"
  // for it, and the vendor stays unsaved.
  EXPECT_EQ(MessageOf([&] { vendor->btnNewContactClick(); }), "<abort>");
  EXPECT_EQ(Count("Vendor"), 0);
  script.Answer("New vendor must be saved before entering contacts...\rSave now?", plat::mrYes);
  // After Yes the vendor is stored before the contact window comes up, so the count is 1 although
  // OK has not been clicked in the vendor dialog.
  TfrmVContact* contact = vendor->btnNewContactClick();
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(Count("Vendor"), 1);
  EXPECT_EQ(contact->windowTitle(), QStringLiteral("New Contact at Northern Supply"));
  EXPECT_FALSE(contact->btnMail()->isEnabled());
  // The field is LastName, but the refusal calls it 'Contact Name'.
  EXPECT_EQ(MessageOf([&] { contact->btnOKClick(); }), "Field 'Contact Name' must have a value");
  contact->Table().FieldByName("LastName")->SetAsString("Moreau");
  // The title follows the last name as soon as it is assigned, without a save.
  EXPECT_EQ(contact->windowTitle(), QStringLiteral("Moreau at Northern Supply"));
  contact->Table().FieldByName("FirstName")->SetAsString("Ana");
  contact->Table().FieldByName("EMail")->SetAsString("ana@north.ca");
  EXPECT_TRUE(contact->btnMail()->isEnabled());
  // An e-mail address enables the mail button only; with no phone entered the dial button stays
  // off.
  EXPECT_FALSE(contact->DialButton(0)->isEnabled());
  {
    // Records the addresses that would be opened, so the click can be checked without starting a
    // mail program.
    TRecordedDesktop desktop;
    contact->btnMailClick();
    EXPECT_EQ(desktop.Addresses, (std::vector<std::string>{"mailto:ana@north.ca"}));
  }
  contact->btnOKClick();
  Settle();
  // The open vendor window went to the saved contact.
  EXPECT_EQ(vendor->tblVContact().FieldByName("FullName")->AsString(), "Ana Moreau");
  vendor->btnOKClick();
  Settle();
  // With these two rows each of the four tables checked at the end holds something of the vendor,
  // so the zero counts after the delete mean something.
  Put("VendItem", {{"VItemID", 1}, {"VItemNo", "N-1"}, {"VendorID", 10000}, {"ItemID", 1}});
  Put("VBalance", {{"VendorID", 10000}, {"Balance", 0.0}});

  // The pop-up's Phone and E-Mail wait for a phone and an address.
  vendors.Table().Refresh();
  ASSERT_TRUE(vendors.Table().Locate("VendorID", plat::Variant(10000), {}));
  // UpdatePopup goes by the current row. The contact has an e-mail address but the vendor's own
  // row has neither phone nor address, so both actions stay disabled.
  vendors.UpdatePopup();
  EXPECT_FALSE(vendors.findChild<QAction*>("popPhone")->isEnabled());
  EXPECT_FALSE(vendors.findChild<QAction*>("popEMail")->isEnabled());

  // The list filtered by type and printed.
  auto& filter = *plat::FindOrCreateWindow<TfrmVendorsFilter>("frmVendorsFilter", [] { return new TfrmVendorsFilter; });
  // Type 1, no currency, suspended or not: only the type adds a term to the filter.
  filter.SetChoice(1, std::nullopt, TSuspendedChoice::All);
  filter.btnOKClick();
  EXPECT_EQ(vendors.Table().Filter(), "(VendorTypeID = 1)");
  EXPECT_TRUE(vendors.mnuFilter()->isChecked());
  EXPECT_EQ(vendors.windowTitle(), QStringLiteral("Vendors (Filtered)"));
  {
    TrptVendors report(Db());
    // The report is given the list's index and filter, so it prints the rows the list shows, in
    // the same order.
    report.Select(vendors.Table().IndexName(), vendors.Table().Filter(), vendors.Table().Filtered());
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    for (const char* text : {"Vendors", "1001", "Northern Supply", "Delivers on Tuesdays"})
      EXPECT_NE(page.FindText(text), nullptr) << text;
  }

  // The delete takes the contacts, vendor items and the zero balance row along.
  vendors.Table().Refresh();
  // The filter is still on; the vendor is of type 1, so it can be found through it.
  ASSERT_TRUE(vendors.Table().Locate("VendorID", plat::Variant(10000), {}));
  script.Answer("Delete '1001: Northern Supply'?", plat::mrOk);
  vendors.mnuDeleteClick();
  for (const char* table : {"Vendor", "VContact", "VendItem", "VBalance"})
    EXPECT_EQ(Count(table), 0) << table;
}

// The list opens its delete checks' tables once shown and idle; the checks
// then still see the rows other windows add after that.
TEST_F(VendorsTest, TheListsChecksOpenedWhileIdleSeeRowsAddedLater) {
  AddCurrency(1, "Dollars");
  AddVendor(10000, "1001", "Acme");
  AddVendor(10001, "1002", "Bolt Works");
  AddVendor(10002, "1003", "Cobalt");
  auto& vendors = List<TfrmVendors>("mnuVendorsClick", "frmVendors");
  // The window is up but no events have been processed, so the checks' tables are not open yet;
  // processEvents gives the list its idle moment.
  EXPECT_FALSE(vendors.ChecksReady());
  QCoreApplication::processEvents();
  ASSERT_TRUE(vendors.ChecksReady());
  // These rows must come after ChecksReady, or the test would not show that tables already open
  // see later additions.
  Put("APInv", {{"APInvoiceID", 1}, {"VendorID", 10000}, {"InvoiceNo", "I1"}});
  Put("POrder", {{"OrderID", 1}, {"VendorID", 10001}, {"PurchaseOrderNo", "PO7"}});
  const struct {
    std::int32_t Vendor;
    const char* Question;
    const char* Refusal;  // empty: deleted
  } cases[] = {
      {10000, "Delete '1001: Acme'?", "Unable to delete '1001: Acme'...\rInvoice(s) exist for this vendor"},
      {10001, "Delete '1002: Bolt Works'?",
       "Unable to delete '1002: Bolt Works'...\rThis vendor is on purchase order 'PO7'."},
      {10002, "Delete '1003: Cobalt'?", ""},
  };
  // The vendor that is really deleted comes last. Placed earlier, it would lower the count that
  // the refused cases expect to be 3.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Vendor);
    vendors.Table().Refresh();
    ASSERT_TRUE(vendors.Table().Locate("VendorID", plat::Variant(c.Vendor), {}));
    TScriptedMessages script;
    script.Answer(c.Question, plat::mrOk);
    EXPECT_EQ(MessageOf([&] { vendors.mnuDeleteClick(); }), c.Refusal);
    // A refusal text that is not empty means the vendor stayed, so 3 remain; the empty text of
    // Cobalt's case means it went, leaving 2.
    EXPECT_EQ(Count("Vendor"), *c.Refusal ? 3 : 2);
  }
}

TEST_F(VendorsTest, AWebPageLosesOnlyALeadingPrefix) {
  AddCurrency(1, "US Dollars");
  AddVendor(10000, "1001", "Acme");
  const struct {
    const char* Typed;
    const char* Stored;  // nullptr: null
  } cases[] = {
      {"http://www.acme.ca", "www.acme.ca"},
      {"www.acme.ca", "www.acme.ca"},
      {"see http://a.ca", "see http://a.ca"},
      {"http://abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw"},  // 30 typed, 23 kept whole
      {"", nullptr},
  };
  TRecordedDesktop desktop;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    auto* vendor = new TfrmVendor(*window);
    ASSERT_TRUE(vendor->EditVendor(10000));
    vendor->Table().Edit();
    vendor->Table().FieldByName("WebPage")->SetText(c.Typed);
    vendor->btnOKClick();
    Settle();
    const plat::Variant stored = Stored("Vendor", "VendorID", 10000, "WebPage");
    if (c.Stored) {
      EXPECT_EQ(stored.AsString(), c.Stored);
      // A second dialog reads the stored row back, so the button is tested on what was saved and
      // not on what was typed.
      vendor = new TfrmVendor(*window);
      ASSERT_TRUE(vendor->EditVendor(10000));
      EXPECT_TRUE(vendor->btnWebPage()->isEnabled());
      vendor->btnWebPageClick();
      EXPECT_EQ(desktop.Addresses.back(), std::string("http://") + c.Stored);
      vendor->btnCancelClick();
      Settle();
    } else {
      // An empty text is stored as null, which also clears the page left by the case before.
      EXPECT_TRUE(stored.IsNull());
    }
  }
}

// Each choice made adds one term in parentheses, in the order type, currency, suspended, joined by
// AND; an empty choice adds none. No is written as Suspended <> true. The picker instead adds its
// type to a base filter, and without a base the term has no parentheses.
TEST_F(VendorsTest, FilterTextsOfTheListAndOfThePickersTypeBox) {
  const struct {
    std::optional<std::int32_t> Type, Currency;
    TSuspendedChoice Suspended;
    const char* Text;
  } filters[] = {
      {std::nullopt, 2, TSuspendedChoice::No, "(CurrencyID = 2) AND (Suspended <> true)"},
      {4, std::nullopt, TSuspendedChoice::All, "(VendorTypeID = 4)"},
      {4, 2, TSuspendedChoice::Yes, "(VendorTypeID = 4) AND (CurrencyID = 2) AND (Suspended = true)"},
      {std::nullopt, std::nullopt, TSuspendedChoice::Yes, "(Suspended = true)"},
      {std::nullopt, std::nullopt, TSuspendedChoice::All, ""},
  };
  for (const auto& f : filters)
    EXPECT_EQ(VendorsFilterText(f.Type, f.Currency, f.Suspended), f.Text);

  Put("VendType", {{"VendorTypeID", 3}, {"TypeName", "Retail"}});
  TfrmVendorSearch& picker = VendorSearch(*window);
  const struct {
    const char* Base;
    std::optional<std::int32_t> Type;
    const char* Filter;
    bool Filtered;
  } types[] = {
      {"(CurrencyID = 2)", 3, "(CurrencyID = 2) AND (VendorTypeID = 3)", true},
      {"(CurrencyID = 2)", std::nullopt, "(CurrencyID = 2)", true},
      {"", 3, "VendorTypeID = 3", true},
      {"", std::nullopt, "", false},
  };
  for (const auto& t : types) {
    // The base comes first because cboTypeChange builds the whole filter from it. The picker is
    // shared, so each case sets both parts anew.
    picker.SetBaseFilter(t.Base);
    picker.cboTypeChange(t.Type);
    EXPECT_EQ(picker.Table().Filter(), t.Filter);
    // With neither base nor type the text is empty and filtering is switched off.
    EXPECT_EQ(picker.Table().Filtered(), t.Filtered);
  }
}

TEST_F(VendorsTest, ThePickerSearchesAsItIsTypedAndRefusesSuspendedVendors) {
  AddCurrency(1, "US Dollars");
  AddVendor(10000, "1001", "ACME Supply");
  AddVendor(10001, "2001", "Bolt Works", 1, 0, true);
  AddVendor(10002, "B7", "Zenith");
  int beeps = 0;
  // PickerBeep outlives the test, and this function refers to a local counter, so it has to be set
  // back before the test ends.
  PickerBeep = [&] { ++beeps; };
  TfrmVendorSearch& picker = VendorSearch(*window);
  EXPECT_EQ(&VendorSearch(*window), &picker);  // one picker for every caller
  picker.SetIndex("VendorNo");
  QTest::keyClicks(picker.NumberBox(), "1");
  EXPECT_EQ(picker.SelectedVendorID(), 10000);
  QTest::keyClicks(picker.NumberBox(), "0");
  EXPECT_EQ(picker.SelectedVendorID(), 10000);
  // No number starts with "109", so the picker beeps once, drops the "9" and stays on 1001.
  QTest::keyClicks(picker.NumberBox(), "9");
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(picker.NumberBox()->text(), QStringLiteral("10"));
  // Typing in the name box changes the index to the name one, and "acme" finds "ACME Supply"
  // whatever the case.
  QTest::keyClicks(picker.NameBox(), "acme");
  EXPECT_EQ(picker.Table().IndexName(), "VendorName1");
  EXPECT_EQ(picker.SelectedVendorID(), 10000);
  EXPECT_EQ(beeps, 1);

  // An entry dialog that refuses suspended vendors.
  picker.AllowSuspended = false;
  // The suspended vendor can still be selected; it is refused at OK.
  picker.PositionOnVendor(10001);
  EXPECT_EQ(MessageOf([&] { picker.btnOKClick(); }), "Vendor '2001: Bolt Works' has been suspended");
  picker.PositionOnVendor(77);
  EXPECT_EQ(picker.SelectedVendorID(), 10000);  // not there: the first row

  // Opened by a letter typed in the caller's number box: the letter is in
  // the picker's box, upper case, and the grid on the first number with it.
  QWidget caller;
  QLineEdit box(&caller);
  picker.ForEntryBox(&caller, &box, "Vendor", true, true, 0, 'b');
  std::optional<std::int32_t> typedInBox;
  QString shown;
  // The timer fires once Pick is processing events. It notes what the picker shows and then
  // accepts; without the accept Pick would go on waiting.
  QTimer::singleShot(0, [&] {
    shown = picker.NumberBox()->text();
    typedInBox = picker.SelectedVendorID();
    picker.accept();
  });
  EXPECT_EQ(picker.Pick(), std::optional<std::int32_t>(10002));
  // The letter 'b' becomes "B", and the first number starting with it is "B7", vendor 10002.
  EXPECT_EQ(shown, QStringLiteral("B"));
  EXPECT_EQ(typedInBox, std::optional<std::int32_t>(10002));
  PickerBeep = [] { QApplication::beep(); };
}

}  // namespace
}  // namespace qv7
