// The New Company Wizard over a fresh company: each page's refusals, the
// rows Finish writes (with and without a tax), Back renaming the bank's
// account, Cancel writing nothing, and a Finish that fails half way leaving
// the eight tables byte for byte as they were and succeeding once the cause
// is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStackedWidget>

#include "app/shell/main/GettingStartedForm.h"
#include "platform/ui/DBControls.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// Runs the wizard against an opened company whose tables hold no rows, then judges it by what the
// tables and their files hold. Tests put values in the fields behind the wizard's controls, step
// with Next and Back, and read rows back through fresh table components, so a result can't come
// from the wizard's own state. Where nothing may be written, a byte snapshot of the files taken
// before the wizard is compared with one taken after. The open company is shared state: it must be
// open before a wizard is made or rows are read.
class GettingStartedTest : public qv7test::TCompanyFixture {
protected:
  // The base SetUp comes first because MakeAndOpen works on the main window it creates. A fatal
  // failure inside MakeAndOpen keeps gtest from running the test body.
  void SetUp() override {
    TCompanyFixture::SetUp();
    folder = ProgramFolder() + "Acme";
    MakeAndOpen(folder);
  }

  // Writes straight to the field behind the control, passing by the keyboard. An empty value
  // clears the field to null instead of storing an empty text, which is how the tests leave a
  // field blank.
  void Set(TfrmGettingStarted& wizard, const std::string& field, const std::string& value) {
    plat::TField* f = wizard.Edit(field)->Field();
    if (value.empty())
      f->Clear();
    else
      f->SetAsString(value);
  }

  // The wizard walked to its finish page with these facts.
  void Walk(TfrmGettingStarted& wizard, const std::string& bank, const std::string& taxName, const std::string& rate) {
    // The year 2050 is the last one the company page accepts, so each walk also covers the upper
    // end of its range.
    Set(wizard, "CompanyName", "Acme Ltd");
    Set(wizard, "FiscalYear", "2050");
    wizard.btnNextClick();
    Set(wizard, "BankName", bank);
    wizard.btnNextClick();
    Set(wizard, "TaxName", taxName);
    Set(wizard, "Rate", rate);
    wizard.btnNextClick();
    // A failed ASSERT here returns from Walk only; the calling test carries on from whatever page
    // the wizard is on.
    ASSERT_EQ(wizard.Page(), TfrmGettingStarted::pgFinish);
  }

  // Picks the tables' files out of the company folder, keyed by full path. The slash before and
  // the dot after each name make the whole base name match, so "Bank." takes "/Bank.x" but not
  // "/BankRec.x".
  std::map<std::string, std::string> EightTables() {
    std::map<std::string, std::string> files;
    for (const auto& [name, bytes] : Files(folder))
      for (const char* table :
           {"GLAccnt.", "Currency.", "Company.", "Bank.", "Tax.", "Warehse.", "Carrier.", "PriceLst."})
        if (name.find(std::string("/") + table) != std::string::npos)
          files[name] = bytes;
    return files;
  }

  std::string folder;
};

TEST_F(GettingStartedTest, EachPageRefusesWithItsTextAndKeepsTheFocusOnTheField) {
  TfrmGettingStarted wizard(*main);
  // The shortcut's name, as QV7.ini holds it (the code page's bytes), is
  // the stored text.
  wizard.SetCompanyName("Caf\xe9");
  EXPECT_EQ(wizard.Edit("CompanyName")->Field()->AsString(), "Caf\xe9");
  wizard.SetCompanyName("Acme");
  // The focus checks need an active window, since QApplication reports a focus widget only for
  // that one.
  qv7test::ShowActive(&wizard);
  EXPECT_EQ(wizard.windowTitle().toStdString(), "New Company Wizard");
  EXPECT_EQ(wizard.Pages()->currentWidget()->objectName().toStdString(), "PanelCompany");
  EXPECT_FALSE(wizard.btnBack()->isEnabled());
  EXPECT_EQ(wizard.btnNext()->text().toStdString(), "&Next >");
  EXPECT_EQ(QApplication::focusWidget(), wizard.Edit("CompanyName"));
  EXPECT_EQ(wizard.Edit("CompanyName")->Field()->AsString(), "Acme");
  EXPECT_EQ(wizard.Edit("FiscalYear")->Field()->AsInteger(), QDate::currentDate().year());
  EXPECT_EQ(wizard.Edit("CurrencyName")->Field()->AsString(), "US Dollars");

  // Each page's refusals: the page's fields set to good values, one made
  // bad; the wizard stays with the focus on the field.
  struct TCase {
    const char* Field;
    const char* Value;
    const char* Message;
  };
  // Tries the bad values of one page, then restores the good ones and clicks Next, so it ends on
  // the following page. The calls must therefore follow the order of the pages, each starting
  // where the one before stopped.
  auto refuse = [&](TfrmGettingStarted::TPage page, const std::vector<std::pair<const char*, const char*>>& good,
                    const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Message);
      // Resetting the whole page for each case keeps one bad value from leaking into the next.
      // Otherwise the empty company name of the first case would still be there when the year 1989
      // is tried.
      for (const auto& [field, value] : good)
        Set(wizard, field, value);
      Set(wizard, c.Field, c.Value);
      // The answer is queued before the click, because the message comes up while the click is
      // being handled.
      TScriptedMessages script;
      script.Answer(c.Message, plat::mrOk);
      wizard.btnNext()->click();
      EXPECT_EQ(wizard.Page(), page);
      EXPECT_EQ(QApplication::focusWidget(), wizard.Edit(c.Field));
    }
    for (const auto& [field, value] : good)
      Set(wizard, field, value);
    wizard.btnNext()->click();
  };
  // 1989 and 2051 lie one step outside the range, and the good value 1990 is its lower end.
  refuse(TfrmGettingStarted::pgCompany, {{"CompanyName", "Acme"}, {"FiscalYear", "1990"}},
         {{"CompanyName", "", "Field 'Company Name' must have a value"},
          {"FiscalYear", "1989", "Fiscal Year must be between 1990 and 2050"},
          {"FiscalYear", "2051", "Fiscal Year must be between 1990 and 2050"}});
  ASSERT_EQ(wizard.Page(), TfrmGettingStarted::pgBank);
  EXPECT_TRUE(wizard.btnBack()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), wizard.Edit("BankName"));

  refuse(TfrmGettingStarted::pgBank, {{"BankName", "First Bank"}, {"CurrencyName", "US Dollars"}},
         {{"BankName", "", "Field 'Bank Name' must have a value"},
          {"CurrencyName", "", "Field 'Currency Name' must have a value"}});
  ASSERT_EQ(wizard.Page(), TfrmGettingStarted::pgTax);
  EXPECT_EQ(QApplication::focusWidget(), wizard.Edit("TaxName"));

  // Name and rate go together: either one alone is refused, and a rate of 0 counts as no rate.
  // Leaving both empty is allowed, which the test without a tax relies on.
  refuse(TfrmGettingStarted::pgTax, {{"TaxName", "GST"}, {"Rate", "7"}},
         {{"TaxName", "", "Field 'Tax Name' must have a value (if rate entered)"},
          {"Rate", "0", "Field 'Rate' must have a value (if tax name entered)"},
          {"Rate", "", "Field 'Rate' must have a value (if tax name entered)"}});
  ASSERT_EQ(wizard.Page(), TfrmGettingStarted::pgFinish);
  wizard.btnBackClick();
  // The rate typed into its box reaches the field on Next.
  Set(wizard, "TaxName", "GST");
  // With the rate emptied, the page can pass only if the typed 7 has reached the field, since a
  // tax name without a rate is refused.
  Set(wizard, "Rate", "");
  wizard.Edit("Rate")->setFocus();
  qv7test::TypeText(wizard.Edit("Rate"), "7");
  wizard.btnNext()->click();
  ASSERT_EQ(wizard.Page(), TfrmGettingStarted::pgFinish);
  EXPECT_EQ(wizard.Pages()->currentWidget()->objectName().toStdString(), "PanelFinish");
  EXPECT_EQ(wizard.btnNext()->text().toStdString(), "&Finish");

  // Back walks the pages in reverse, Next's caption and Back's state with it.
  wizard.btnBackClick();
  EXPECT_EQ(wizard.Page(), TfrmGettingStarted::pgTax);
  EXPECT_EQ(wizard.btnNext()->text().toStdString(), "&Next >");
  wizard.btnBackClick();
  wizard.btnBackClick();
  EXPECT_EQ(wizard.Page(), TfrmGettingStarted::pgCompany);
  EXPECT_FALSE(wizard.btnBack()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), wizard.Edit("CompanyName"));
}

// Ids are checked as links between tables: the bank's account 1 carries the bank's name, and the
// tax posts to account 12, Sales Tax Payable.
TEST_F(GettingStartedTest, FinishWritesTheFirstRowsWithTheBankRenamedAfterBack) {
  {
    TfrmGettingStarted wizard(*main);
    Walk(wizard, "First Bank", "GST", "7");
    // Two steps back lead from the finish page over tax to bank. Of the three Next calls below,
    // two return to the finish page and the third writes the rows.
    wizard.btnBackClick();
    wizard.btnBackClick();
    Set(wizard, "BankName", "Main Bank");
    wizard.btnNextClick();
    wizard.btnNextClick();
    wizard.btnNextClick();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
  }
  const std::vector<std::string> accounts =
      Rows("GLAccnt", {"GLAccountID", "GLAccount", "AccountName", "AccountType", "RetainedEarnings", "Suspended"});
  // Must be an ASSERT: the loop below indexes accounts by position and would read past the end of
  // a shorter list.
  ASSERT_EQ(accounts.size(), 43u);
  for (int i = 0; i < kStartingAccountCount; ++i) {
    const TStartingAccount& a = StartingAccounts()[i];
    // Two accounts differ from the plain pattern: number 1 takes the bank's name in place of its
    // own, and number 14 alone is marked for retained earnings.
    EXPECT_EQ(accounts[i], std::to_string(a.Id) + "|" + a.Number + "|" + (a.Id == 1 ? "Main Bank" : a.Name) + "|" +
                               std::to_string(a.Type) + "|" + (a.Id == 14 ? "True" : "False") + "|False");
  }
  EXPECT_EQ(accounts[11], "12|2040|Sales Tax Payable|2|False|False");
  EXPECT_EQ(accounts[42], "43|9075|Income Tax|4|False|False");
  // The bar at the end stands for an empty ExchangeRate, as Rows puts a separator before each
  // later field even when its text is empty. Phone ends the company row the same way.
  EXPECT_EQ(Rows("Currency", {"CurrencyID", "CurrencyName", "APGLAccountID", "APDiscGLAccountID", "ARGLAccountID",
                              "ARDiscGLAccountID", "DfltWriteOffGLAccountID", "ExchangeRate"}),
            std::vector<std::string>{"1|US Dollars|3|6|2|5|5|"});
  EXPECT_EQ(Rows("Company", {"CompanyNo", "CompanyName", "FiscalYear", "DfltSalesGLAccountID", "DfltCOGSGLAccountID",
                             "DfltInventoryGLAccountID", "DefaultCurrencyID", "DfltPriceListID", "ARInvoiceStyle",
                             "ARInvoiceCopies", "ApplicationVersion", "APInvPONumbers", "Phone"}),
            std::vector<std::string>{"1|Acme Ltd|2050|4|16|8|1|1|0|1|2008.6|False|"});
  EXPECT_EQ(Rows("Bank", {"BankID", "BankName", "BankGLAccountID", "CurrencyID"}),
            std::vector<std::string>{"1|Main Bank|1|1"});
  EXPECT_EQ(Rows("Tax", {"TaxID", "TaxName", "Rate", "TaxCode", "TaxDescription", "TaxGLAccountID"}),
            std::vector<std::string>{"1|GST|7|T|GST|12"});
  EXPECT_EQ(Rows("Warehse", {"WarehouseID", "WarehouseName"}), std::vector<std::string>{"1|Our Warehouse"});
  EXPECT_EQ(Rows("Carrier", {"CarrierID", "CarrierName"}), std::vector<std::string>{"1|Pick-up"});
  EXPECT_EQ(Rows("PriceLst", {"PriceListID", "PriceListName"}), std::vector<std::string>{"1|Main"});
  // The main window's company record is read again.
  main->tblCompany->First();
  EXPECT_EQ(main->tblCompany->FieldByName("CompanyName")->AsString(), "Acme Ltd");
}

TEST_F(GettingStartedTest, WithoutATaxNameNoTaxRowIsWritten) {
  TfrmGettingStarted wizard(*main);
  Walk(wizard, "First Bank", "", "");
  wizard.btnNextClick();
  EXPECT_TRUE(Rows("Tax", {"TaxID"}).empty());
  // The bank row proves that Finish did write, so the empty Tax table is not just the result of
  // nothing having happened.
  EXPECT_EQ(Rows("Bank", {"BankName"}), std::vector<std::string>{"First Bank"});
}

TEST_F(GettingStartedTest, CancelOnTheFinishPageWritesNothing) {
  const auto before = EightTables();
  {
    TfrmGettingStarted wizard(*main);
    Walk(wizard, "First Bank", "GST", "7");
    wizard.btnCancel()->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
  }
  // Closing the company before the second snapshot makes the comparison cover whatever closing
  // writes to the files as well.
  main->CloseCompany();
  EXPECT_EQ(EightTables(), before);
  ASSERT_TRUE(main->OpenCompany("Acme", folder));
  EXPECT_FALSE(main->CompanyHasRow());
}

// A tax row already holding the typed tax name makes the fifth table fail:
// nothing of the four before it stays, and Finish goes through once the
// name no longer clashes.
TEST_F(GettingStartedTest, AFinishFailingAtItsFifthTableLeavesEveryTableAsItWas) {
  {
    kestro::TKESTROTable tax;
    tax.SetSessionName("mySession");
    tax.SetDatabaseName("myDatabase");
    tax.SetTableName("Tax");
    tax.Open();
    // Id 2 and code G differ from the id 1 and code T the wizard writes, so neither of those can
    // be what clashes.
    tax.AppendRecord({2, "GST", 5.0, "G", "GST", 12});
    // The row has to be in the files before the snapshot is taken, or its later arrival would look
    // like a change made by the wizard.
    tax.FlushBuffers();
    tax.Close();
  }
  const auto before = EightTables();
  // Also guards the comparison itself: had the filter matched no files, two empty maps would
  // compare equal.
  ASSERT_GE(before.size(), 16u);  // data and index files, and the memo files
  TfrmGettingStarted again(*main);
  Walk(again, "First Bank", "GST", "7");
  {
    TScriptedMessages script;
    script.Answer("", plat::mrOk);
    again.btnNext()->click();
    ASSERT_EQ(script.Calls().size(), 1u);
  }
  // After the failure the wizard stays open on the same page and keeps its values, so the user can
  // correct one and try again.
  EXPECT_EQ(again.Page(), TfrmGettingStarted::pgFinish);
  EXPECT_NE(again.result(), QDialog::Accepted);
  EXPECT_EQ(EightTables(), before);
  EXPECT_TRUE(Rows("GLAccnt", {"GLAccountID"}).empty());
  EXPECT_EQ(Rows("Tax", {"TaxID", "TaxName"}), std::vector<std::string>{"2|GST"});
  EXPECT_EQ(again.Edit("BankName")->Field()->AsString(), "First Bank");

  // The cause removed, the same wizard finishes.
  again.btnBackClick();
  // Only the name changes. One Back reaches the tax page; the first Next returns to the finish
  // page and the second writes.
  Set(again, "TaxName", "HST");
  again.btnNextClick();
  again.btnNextClick();
  EXPECT_EQ(again.result(), QDialog::Accepted);
  // Still 43 and not 86: the failed attempt left no accounts behind to be doubled.
  EXPECT_EQ(Rows("GLAccnt", {"GLAccountID"}).size(), 43u);
  // The wizard's row was written last yet is read first, because the rows come back in id order.
  EXPECT_EQ(Rows("Tax", {"TaxID", "TaxName", "TaxCode"}), (std::vector<std::string>{"1|HST|T", "2|GST|G"}));
  EXPECT_EQ(Rows("Company", {"CompanyName"}), std::vector<std::string>{"Acme Ltd"});
}

}  // namespace
}  // namespace qv7
