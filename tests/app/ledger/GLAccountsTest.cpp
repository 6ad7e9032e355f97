// The chart of accounts: the delete checks of accounts and subaccounts in
// order, the account and subaccount dialogs, the filter, the list's
// subaccount view, and the account and subaccount pickers.
#include "app/ledger/GLAccountsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/GLAccountForm.h"
#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountSubForm.h"
#include "app/ledger/GLAccountSubSearchForm.h"
#include "app/ledger/GLAccountsFilterForm.h"
#include "app/ledger/LedgerStartup.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "platform/ui/DBControls.h"
#include "app/shell/schema/CompanySchema.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/app/shell/main/CompanyFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;
using TRow = std::vector<std::pair<std::string, plat::Variant>>;

// Runs the ledger's windows against a test company. Commands go through the main window as from
// its menu, and the messages they raise are answered by a script where one is expected.
class GLAccountsTest : public qv7test::LedgerTest {
protected:
  // The base sets up first, since StartLedger needs its window; the menu commands used below are
  // run only after that.
  void SetUp() override {
    LedgerTest::SetUp();
    lookUps = std::make_unique<TdmLookUps>();
    StartLedger(*window);
  }
  // The reverse of SetUp: the lookups go before the base takes down what it set up.
  void TearDown() override {
    lookUps.reset();
    LedgerTest::TearDown();
  }
  // Opens the list as the main menu does and looks the window up by name. The window is not owned
  // by the test, and running the command again also brings an open list back to the chart.
  TfrmGLAccounts& List() {
    RunModuleCommand(*window, "mnuAccountsClick");
    auto* list = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts"));
    EXPECT_NE(list, nullptr);
    return *list;
  }
  // A row of Table whose only account or subaccount reference is Field = Id.
  void PutReference(const std::string& table, const std::string& field, int id) {
    TRow row = qv7test::RowOf(*FindCompanyTable(table), "row", 1);
    // Sets every account column other than Field to 0, so that a reason can come from Field alone.
    // The second pattern is needed for names like GainLossExchangeGLAccntID, which do not contain
    // "Account".
    for (auto& [name, value] : row)
      if (name.find("Account") != std::string::npos || name.find("GLAccnt") != std::string::npos)
        value = plat::Variant(name == field ? id : 0);
    Put(table, row);
  }
  std::unique_ptr<TdmLookUps> lookUps;
};

// Each case leaves exactly one reference to account 9 in the company. Two of them expect no
// reason: an item's cost of goods sold and inventory accounts do not hold an account back, while
// its sales account does.
TEST_F(GLAccountsTest, EachAccountReferenceRefusesTheDeleteWithItsReasonInOrder) {
  struct TCase {
    const char* Table;
    const char* Field;
    const char* Reason;  // empty: the account may go
  } cases[] = {
      {"GLActual", "GLAccountID", "GL Totals data exists for this account"},
      {"GLBudget", "GLAccountID", "Budget data exists for this account"},
      {"GLHist", "GLAccountID", "GL History exists for this account"},
      {"JVDet", "GLAccountID", "JV(s) exist for this account"},
      {"APInvDet", "GLAccountID", "AP Invoice(s) exist for this account"},
      {"ARInvPmt", "WriteOffGLAccountID", "AR Payment(s) exist for this account"},
      {"Item", "SalesGLAccountID", "Item(s) exist for this account"},
      {"Item", "COGSGLAccountID", ""},
      {"Item", "InventoryGLAccountID", ""},
      {"Tax", "TaxGLAccountID", "Tax(s) exist for this account"},
      {"Currency", "DfltWriteOffGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "APGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "GainLossExchangeGLAccntID", "Currency(s) exist for this account"},
      {"Currency", "APDiscGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "ARGLAccountID", "Currency(s) exist for this account"},
      {"Currency", "ARDiscGLAccountID", "Currency(s) exist for this account"},
      {"Bank", "BankGLAccountID", "Bank(s) exist for this account"},
      {"Company", "DfltSalesGLAccountID", "Your Company uses this account (Default Sales GL Account)"},
      {"Company", "DfltCOGSGLAccountID", "Your Company uses this account (Default Cost of Goods Sold GL Account)"},
      {"Company", "DfltInventoryGLAccountID", "Your Company uses this account (Default Inventory GL Account)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + "." + c.Field);
    const bool company = std::string(c.Table) == "Company";
    // The company is one existing row that is changed and set back to 0, while the other tables
    // get a row that is emptied out again. A reference left behind would give its reason in a
    // later case.
    if (company)
      SetCompany({{c.Field, 9}});
    else
      PutReference(c.Table, c.Field, 9);
    {
      // The checks object lives only in this block, so it is gone before the table is emptied.
      TGLAccountChecks checks(Db());
      EXPECT_EQ(checks.AccountInUse(9, Company()), c.Reason);
    }
    if (company)
      SetCompany({{c.Field, 0}});
    else
      Empty(c.Table);
  }
  // Through the list: the question, then the refusal; with OK and no reference the row goes.
  AddAccount(9, "1000", "Cash");
  AddAccount(10, "1100", "Petty cash");
  PutReference("Bank", "BankGLAccountID", 9);
  TfrmGLAccounts& list = List();
  // The script pairs each expected question with the button to press. MessageOf returns the
  // message that stopped the command, or "<abort>" when it ended silently, as it does after
  // Cancel.
  TScriptedMessages script;
  script.Answer("Delete '1000: Cash'?", plat::mrCancel);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "<abort>");
  script.Answer("Delete '1000: Cash'?", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "Unable to delete '1000: Cash'...\rBank(s) exist for this account");
  // The refused row is still current, so the list has to move on to 1100, which nothing refers to.
  list.tblGLAccnt().Next();
  script.Answer("Delete '1100: Petty cash'?", plat::mrOk);
  list.mnuDeleteClick();
  // Only 1000 is left, the account that the bank refers to.
  EXPECT_EQ(Count("GLAccnt"), 1);
}

// Unlike for accounts, all three item references block the delete of a subaccount. The same
// identifier can exist at several levels, so the checks have to read the field of the level they
// are asked about.
TEST_F(GLAccountsTest, SubaccountChecksLookOnlyAtTheirOwnLevel) {
  struct TCase {
    const char* Table;
    const char* Field;  // '%' the level
    const char* Reason;
  } cases[] = {
      {"GLActual", "SubAccount%ID", "GL Totals data exists for this subaccount"},
      {"GLBudget", "SubAccount%ID", "Budget data exists for this subaccount"},
      {"GLHist", "SubAccount%ID", "GL History exists for this subaccount"},
      {"JVDet", "SubAccount%ID", "JV(s) exist for this subaccount"},
      {"APInvDet", "SubAccount%ID", "AP Invoice(s) exist for this subaccount"},
      {"ARInvPmt", "WriteOffSubAccount%ID", "AR Payment(s) exist for this subaccount"},
      {"Item", "InventorySubAccount%ID", "Item(s) exist for this subaccount"},
      {"Item", "COGSSubAccount%ID", "Item(s) exist for this subaccount"},
      {"Item", "SalesSubAccount%ID", "Item(s) exist for this subaccount"},
  };
  for (const TCase& c : cases) {
    for (int level : {1, 2}) {
      std::string field = c.Field;
      // Puts the level into the name, so that "SubAccount%ID" becomes SubAccount1ID and then
      // SubAccount2ID.
      field.replace(field.find('%'), 1, std::to_string(level));
      SCOPED_TRACE(std::string(c.Table) + "." + field);
      PutReference(c.Table, field, 5);
      {
        TGLAccountChecks checks(Db());
        EXPECT_EQ(checks.SubAccountInUse(level, 5), c.Reason);
        // Identifier 5 is stored at one level only, and asking for the other must find nothing.
        EXPECT_EQ(checks.SubAccountInUse(level == 1 ? 2 : 1, 5), "") << "another level's field";
      }
      Empty(c.Table);
    }
  }
}

TEST_F(GLAccountsTest, TheAccountDialogNumbersChecksAndRefusesDuplicates) {
  TfrmGLAccounts& list = List();
  // Opens a New dialog and fills it without pressing OK. Type 0 leaves the account type unset,
  // which the test of required fields relies on.
  auto enter = [&](const std::string& number, const std::string& name, int type) {
    TChartEntryDialog* dialog = list.mnuNewClick();
    EXPECT_EQ(plat::FromQString(dialog->windowTitle()), "New Account");
    dialog->Table().FieldByName("GLAccount")->SetAsString(number);
    dialog->Table().FieldByName("AccountName")->SetAsString(name);
    if (type)
      dialog->Table().FieldByName("AccountType")->SetAsInteger(type);
    return dialog;
  };
  // Required fields in order.
  TChartEntryDialog* dialog = enter("", "", 0);
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Account no.' must have a value");
  dialog->Table().FieldByName("GLAccount")->SetAsString("10A");
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Account Name' must have a value");
  dialog->Table().FieldByName("AccountName")->SetAsString("Cash");
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Account Type' must have a value");
  dialog->Table().FieldByName("AccountType")->SetAsInteger(1);
  dialog->btnOKClick();
  EXPECT_EQ(Stored("GLAccnt", "GLAccountID", 1, "GLAccount").AsString(), "10A") << "the first account gets 1";
  // Numbers respect case, names do not.
  dialog = enter("10a", "Bank", 1);
  dialog->btnOKClick();
  EXPECT_EQ(Stored("GLAccnt", "GLAccountID", 2, "GLAccount").AsString(), "10a");
  // The number 20 is free, but "CASH" equals the stored "Cash" when case is ignored. The message
  // is the same for a doubled number and a doubled name.
  dialog = enter("20", "CASH", 1);
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Account no. and Name must be unique");
  EXPECT_EQ(dialog->Table().State(), plat::dsInsert) << "kept for a correction";
  dialog->btnCancelClick();
  // The highest identifier, once deleted, is given again.
  {
    auto accounts = Table("GLAccnt");
    // Removes 10a, which had identifier 2, so that 1 is the highest again and the next account
    // gets 1 + 1 = 2.
    accounts->Locate("GLAccountID", plat::Variant(2), 0);
    accounts->Delete();
  }
  dialog = enter("30", "Sales", 3);
  dialog->btnOKClick();
  EXPECT_EQ(Stored("GLAccnt", "GLAccountID", 2, "GLAccount").AsString(), "30");
  // Deferred deletes are carried out by an event loop, and this test runs none. Sending them here
  // removes closed dialogs before the fixture is taken down.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GLAccountsTest, RetainedEarningsOnlyOnEquityAndTheClosingQuestion) {
  AddAccount(1, "3000", "Earnings", 5);
  {
    // The chart holds a single row, so the newly opened table already stands on it.
    auto accounts = Table("GLAccnt");
    accounts->Edit();
    accounts->FieldByName("RetainedEarnings")->SetAsBoolean(true);
    accounts->Post();
  }
  TfrmGLAccounts& list = List();
  auto* dialog = static_cast<TfrmGLAccount*>(list.mnuEditClick());
  EXPECT_TRUE(dialog->chkRetainedEarnings()->isEnabled());
  dialog->Table().Edit();
  // Leaving type 5, equity, both clears the flag in the record and disables the box, without a
  // click on either.
  dialog->Table().FieldByName("AccountType")->SetAsInteger(3);
  EXPECT_FALSE(dialog->Table().FieldByName("RetainedEarnings")->AsBoolean());
  EXPECT_FALSE(dialog->chkRetainedEarnings()->isEnabled());
  dialog->Table().FieldByName("AccountType")->SetAsInteger(5);
  EXPECT_FALSE(dialog->Table().FieldByName("RetainedEarnings")->AsBoolean()) << "stays cleared until ticked";
  {
    // Cancel keeps the dialog open and No lets it close. FormCloseQuery only asks and does not
    // close anything, so it can be called twice on the same change.
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrCancel);
    EXPECT_FALSE(dialog->FormCloseQuery());
    script.Answer("Do you want to save changes?", plat::mrNo);
    EXPECT_TRUE(dialog->FormCloseQuery());
  }
  EXPECT_EQ(Stored("GLAccnt", "GLAccountID", 1, "AccountType").AsInteger(), 5);
  TChartEntryDialog* fresh = list.mnuNewClick();
  EXPECT_TRUE(fresh->FormCloseQuery()) << "an untouched New closes without a question";
  // Neither dialog was closed through its buttons, so the test deletes them itself.
  delete dialog;
  delete fresh;
}

// One list is taken through a filter, the Find picker and a subaccount level, and then back to the
// chart; each stage starts from the state the one before left.
TEST_F(GLAccountsTest, TheFilterTextAndTheSubaccountViews) {
  AddAccount(1, "1000", "Cash");
  AddAccount(2, "5000", "Rent", 4);
  TfrmGLAccounts& list = List();
  TfrmGLAccountsFilter filter(list);
  // The position in the box counts from 0 and the stored type from 1, so position 3 gives
  // AccountType = 4. A part without a choice adds no condition, and with neither part the text is
  // empty.
  struct TCase {
    int Type;  // position, -1 none
    QRadioButton* Option;
    const char* Text;
  } cases[] = {{3, filter.optSuspendedNo(), "(AccountType = 4) AND (Suspended <> true)"},
               {-1, filter.optSuspendedYes(), "(Suspended = true)"},
               {2, filter.optSuspendedAll(), "(AccountType = 3)"},
               {-1, filter.optSuspendedAll(), ""}};
  for (const TCase& c : cases) {
    filter.cboAccountType()->setCurrentIndex(c.Type);
    c.Option->setChecked(true);
    EXPECT_EQ(filter.FilterText(), c.Text);
  }
  filter.cboAccountType()->setCurrentIndex(3);
  filter.optSuspendedNo()->setChecked(true);
  // OK hands the text to the list, which then shows only the expense account and marks both its
  // menu item and its title.
  filter.btnOKClick();
  EXPECT_TRUE(list.mnuFilter()->isChecked());
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "GL Accounts (Filtered)");
  EXPECT_EQ(list.tblGLAccnt().FieldByName("GLAccount")->AsString(), "5000");
  // The picker of Find narrows the list's filter: Expense and Revenue is none.
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSearch& search = GLAccountSearch(*window);
    EXPECT_EQ(search.BaseFilter(), "(AccountType = 4) AND (Suspended <> true)");
    EXPECT_EQ(search.SelectedAccountNumber(), "5000");
    // Position 2 asks for type 3 on top of the list's own type 4. No row satisfies both, and the
    // selected identifier is then 0.
    search.cboAccountType()->setCurrentIndex(2);
    EXPECT_TRUE(search.tblGLAccnt().IsEmpty());
    EXPECT_EQ(search.SelectedGLAccountID(), 0);
    search.reject();
  });
  list.mnuFindClick();
  // Subaccount 3: the commands that only the chart has say so; typing does nothing.
  AddSub(3, 1, "X", "Retail");
  // Position 0 is the chart and the others are the subaccount levels, so position 3 shows level 3.
  // The handler is then called directly.
  list.cboSubaccount()->setCurrentIndex(3);
  list.cboSubaccountChange();
  EXPECT_EQ(list.Shown().FieldByName("SubAccount")->AsString(), "X");
  // The answers are queued in the order of the five commands below; changing one order means
  // changing the other.
  TScriptedMessages script;
  for (const char* what : {"Subaccounts Find", "Subaccounts Filter", "Subaccounts Print",
                           "GL Totals filtered by selected subaccount", "GL History filtered by selected subaccount"})
    script.Answer(std::string("\"") + what + "\" may be added in a future version.", plat::mrOk);
  list.mnuFindClick();
  list.mnuFilterClick();
  list.mnuPrintClick();
  list.mnuTotalsClick();
  list.mnuHistoryClick();
  // The main menu brings the chart back.
  RunModuleCommand(*window, "mnuAccountsClick");
  // The command returned the list to level 0 and dropped the filter set earlier.
  EXPECT_EQ(list.Level(), 0);
  EXPECT_FALSE(list.mnuFilter()->isChecked());
}

// Typing moves to the first row that starts with the text in the box. A key that would leave no
// match is taken back with a beep, and the row stays where it was.
TEST_F(GLAccountsTest, TheAccountPickerSearchesAsKeysAreTyped) {
  AddAccount(1, "1000", "Cash in Bank");
  AddAccount(2, "4000", "Sales", 3);
  AddAccount(3, "4100", "Service revenue", 3);
  AddAccount(4, "4150", "Freight revenue", 3);
  int beeps = 0;
  // The hook outlives this test while the counter does not, so it must be set back before the test
  // ends.
  PickerBeep = [&] { ++beeps; };
  TfrmGLAccountSearch& search = GLAccountSearch(*window);
  // On a line whose account is 4000, from the name column: name order, 4000 current.
  search.SetIndex("AccountName1");
  search.PositionOnGLAccount(2);
  EXPECT_EQ(search.SelectedAccountNumber(), "4000");
  search.tblGLAccnt().First();
  EXPECT_EQ(search.SelectedAccountNumber(), "1000") << "name order: Cash in Bank first";
  // "419" shows the refusal: 4 and 1 reach 4100, the 9 matches nothing and is dropped, leaving
  // "41" and one beep. "fx" stops at Freight revenue in the same way, and "cash" finds its name
  // despite the capital letter.
  struct TCase {
    QLineEdit* Box;
    const char* Keys;
    const char* Account;  // current row after
    const char* Text;     // the box after
    int Beeps;
  } cases[] = {
      {search.editFindGLAccount(), "41", "4100", "41", 0},
      {search.editFindGLAccount(), "419", "4100", "41", 1},
      {search.editFindAccountName(), "cash", "1000", "cash", 0},
      {search.editFindAccountName(), "fx", "4150", "f", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys);
    // Reset before the box is cleared, so a beep caused by clearing would be counted as well.
    beeps = 0;
    c.Box->clear();
    // Sends the keys one at a time, so the search runs after each character and not once for the
    // whole text.
    QTest::keyClicks(c.Box, c.Keys);
    EXPECT_EQ(search.SelectedAccountNumber(), c.Account);
    EXPECT_EQ(plat::FromQString(c.Box->text()), c.Text);
    EXPECT_EQ(beeps, c.Beeps);
  }
  search.PositionOnAccountNumber("9999");
  EXPECT_EQ(search.SelectedAccountNumber(), "1000") << "an unknown number goes to the first row";
  // Puts the real beep back, since the counting one refers to a local variable of this test.
  PickerBeep = [] { QApplication::beep(); };
  // The subaccount picker on a line without subaccount 2: first row, unticked, none chosen.
  AddSub(2, 1, "A", "East");
  TfrmGLAccountSubSearch& subs = GLAccountSubSearch(*window);
  subs.SetLevel(2);
  // No value means the line has no subaccount at this level. A row is still current in the picker,
  // so the unticked box is what makes the selection empty.
  subs.PositionOnSubAccount(std::nullopt);
  EXPECT_FALSE(subs.chkSubUsed()->isChecked());
  EXPECT_EQ(subs.SelectedSubAccountID(), std::nullopt);
  // Searching counts as wanting a subaccount: the first key ticks the box, and the current row,
  // identifier 1, becomes the selection.
  QTest::keyClicks(subs.editFindSubAccount(), "A");
  EXPECT_TRUE(subs.chkSubUsed()->isChecked());
  EXPECT_EQ(subs.SelectedSubAccountID(), 1);
}

}  // namespace
}  // namespace qv7
