// The sample company as the currency and bank windows show it: the list
// holds the sample's three currencies in name order, each one's dialog
// shows its six accounts by their numbers in the chart, and the bank list
// holds the sample's banks in their currencies; with the sample's vouchers posted,
// a bank's reconciliation lists its account's unreconciled history.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "app/ledger/BankRecForm.h"
#include "app/ledger/BanksForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/CurrenciesForm.h"
#include "app/ledger/CurrencyForm.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/JVForm.h"
#include "app/ledger/LedgerStartup.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

class SampleCurrenciesTest : public qv7test::TCompanyFixture {
protected:
  // The windows go first, while the lookups and the main window they may use still exist. The two
  // sources are then cleared so that nothing set for this test reaches the next one.
  void TearDown() override {
    qv7test::DeleteWindowsNamed(QStringLiteral("frm"), main.get());
    lookUps.reset();
    SetSampleCompanyFiller(nullptr);
    SetUserLocaleSource(nullptr);
    TCompanyFixture::TearDown();
  }
  // Created in the test once the sample company is there, but held by the fixture so that TearDown
  // decides when it goes, also after a failed ASSERT.
  std::unique_ptr<TdmLookUps> lookUps;
};

TEST_F(SampleCurrenciesTest, TheCurrencyWindowShowsTheSamplesCurrenciesAndTheirAccounts) {
  StartSampleImport(*main);
  plat::TFormatSettings locale = main->DateLocale();
  // The clock is pinned to February 10, 2025, 0.4 of a day past midnight, or 09:36, so the
  // sample's dates do not depend on the day the test runs.
  locale.Now = [] { return kestro::EncodeDate(2025, 2, 10) + 0.4; };
  main->SetDateLocale(locale);
  // A fixed locale keeps the outcome independent of the settings of the machine.
  SetUserLocaleSource([] { return std::string("en_CA"); });
  {
    // The dialog is driven by a direct click, without a modal loop, and its block ends before the
    // other windows are opened.
    TfrmCompanyDatabase dialog(*main, kCreateSampleData);
    dialog.SetSampleName();
    dialog.editDatabase()->setText(QString::fromStdString(ProgramFolder() + "DataSample"));
    dialog.btnOK()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
  }
  lookUps = std::make_unique<TdmLookUps>();
  StartLedger(*main);

  // Each currency's accounts as the chart numbers them, from the tables alone.
  std::map<std::string, std::string> numbers;  // GLAccountID -> GLAccount
  for (const std::string& row : Rows("GLAccnt", {"GLAccountID", "GLAccount"}))
    numbers[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
  std::map<std::string, std::vector<std::string>> expected;  // name -> the six slots' numbers
  // The name is asked for first, so after the split parts[0] is the currency and the accounts
  // follow in slot order.
  std::vector<std::string> fields = {"CurrencyName"};
  for (const TCurrencyAccount& slot : CurrencyAccounts())
    fields.push_back(slot.Field);
  for (const std::string& row : Rows("Currency", fields)) {
    std::vector<std::string> parts;
    // Splits at each bar and keeps empty fields: "A||5" gives A, an empty text and 5. Dropping the
    // empty one would shift the later accounts into the wrong slots.
    for (std::size_t start = 0;;) {
      const std::size_t bar = row.find('|', start);
      parts.push_back(row.substr(start, bar - start));
      if (bar == std::string::npos)
        break;
      start = bar + 1;
    }
    // An unset slot stays as an empty text. numbers.at throws if a currency names an account that
    // the chart does not hold.
    for (std::size_t i = 1; i < parts.size(); ++i)
      expected[parts[0]].push_back(parts[i].empty() ? std::string() : numbers.at(parts[i]));
  }
  ASSERT_EQ(expected.size(), 3u);

  RunModuleCommand(*main, "mnuCurrenciesClick");
  auto* list = dynamic_cast<TfrmCurrencies*>(plat::FindWindow("frmCurrencies"));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> shown;
  for (list->Table().First(); !list->Table().Eof(); list->Table().Next())
    shown.push_back(list->Table().FieldByName("CurrencyName")->AsString());
  EXPECT_EQ(shown, (std::vector<std::string>{"British Pounds", "Canadian Dollars", "US Dollars"}));
  for (list->Table().First(); !list->Table().Eof(); list->Table().Next()) {
    const std::string name = list->Table().FieldByName("CurrencyName")->AsString();
    SCOPED_TRACE(name);
    // The table's cursor selects the currency to edit, so the dialog opened must match the row the
    // loop stands on.
    auto* dialog = static_cast<TfrmCurrency*>(list->mnuEditClick());
    std::vector<std::string> boxes;
    for (std::size_t slot = 0; slot < CurrencyAccounts().size(); ++slot)
      boxes.push_back(plat::FromQString(dialog->AccountBox(slot)->text()));
    EXPECT_EQ(boxes, expected[name]);
    EXPECT_EQ(dialog->windowTitle(), plat::ToQString(name));
    dialog->btnCancelClick();
  }
  // No event loop runs here, so objects waiting for deleteLater have to be flushed by hand before
  // the test goes on.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  RunModuleCommand(*main, "mnuBanksClick");
  auto* banks = dynamic_cast<TfrmBanks*>(plat::FindWindow("frmBanks"));
  ASSERT_NE(banks, nullptr);
  std::vector<std::string> bankRows;
  for (banks->Table().First(); !banks->Table().Eof(); banks->Table().Next())
    bankRows.push_back(banks->Table().FieldByName("BankName")->AsString() + " | " +
                       banks->Table().FieldByName("CurrencyName")->AsString());
  EXPECT_EQ(bankRows, (std::vector<std::string>{"Bank - Canadian | Canadian Dollars",
                                                "Bank - Pounds Sterling | British Pounds", "Bank - US | US Dollars"}));

  // The chart window lists the sample's accounts in number order.
  RunModuleCommand(*main, "mnuAccountsClick");
  auto* chart = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts"));
  ASSERT_NE(chart, nullptr);
  std::vector<std::string> inChart, stored;
  for (chart->tblGLAccnt().First(); !chart->tblGLAccnt().Eof(); chart->tblGLAccnt().Next())
    inChart.push_back(chart->tblGLAccnt().FieldByName("GLAccount")->AsString());
  for (const std::string& row : Rows("GLAccnt", {"GLAccount"}))
    stored.push_back(row);
  // The stored rows are sorted as text, which is therefore the order the chart must show; as text,
  // 1000 would come before 200.
  std::sort(stored.begin(), stored.end());
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(inChart, stored);

  // A rent voucher entered through the voucher window, against the first bank.
  std::int32_t rentID = 0, bankAccount = 0;
  // Locate also moves the cursor, which is what makes the next line read the identifier of account
  // 6000.
  ASSERT_TRUE(chart->tblGLAccnt().Locate("GLAccount", plat::Variant("6000"), {}));
  rentID = chart->tblGLAccnt().FieldByName("GLAccountID")->AsInteger();
  banks->Table().First();
  bankAccount = banks->Table().FieldByName("BankGLAccountID")->AsInteger();
  auto* voucher = new TfrmJV(*main);
  voucher->NewVoucher();
  voucher->tblJV().FieldByName("TransDescription")->SetAsString("Rent for the month");
  // The two amounts cancel out, 1500 - 1500 = 0, so the voucher balances.
  for (const auto& [account, amount] : {std::pair{rentID, 1500.0}, std::pair{bankAccount, -1500.0}}) {
    voucher->tblJVDet().Append();
    voucher->tblJVDet().FieldByName("GLAccountID")->SetAsInteger(account);
    voucher->tblJVDet().FieldByName("GLAmount")->SetAsFloat(amount);
    voucher->tblJVDet().Post();
  }
  // The identifier is taken before OK is clicked, because the voucher window must not be touched
  // once it has closed and the deferred deletions have run.
  const std::int32_t rentJV = voucher->tblJV().FieldByName("JVID")->AsInteger();
  voucher->btnOKClick();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::vector<std::string> rentLines;
  for (const std::string& row : Rows("JVDet", {"JVID", "GLAccountID", "GLAmount"}))
    if (row.rfind(std::to_string(rentJV) + "|", 0) == 0)
      rentLines.push_back(row.substr(row.find('|') + 1));
  EXPECT_EQ(rentLines, (std::vector<std::string>{std::to_string(rentID) + "|1500",
                                                 std::to_string(bankAccount) + "|-1500"}));

  // Once the sample's vouchers are posted, a bank's reconciliation lists every
  // unreconciled history row of its account: the bank whose account has most.
  PostJVs(main->Database(), UnpostedJVs(main->Database()));
  std::map<std::int32_t, int> unreconciledOf;  // GLAccountID -> rows
  {
    auto history = LedgerTable(main->Database(), "tblSampleHist", "GLHist.DAT");
    history->Open();
    for (history->First(); !history->Eof(); history->Next())
      if (!history->FieldByName("Reconciled")->AsBoolean())
        ++unreconciledOf[history->FieldByName("GLAccountID")->AsInteger()];
  }
  std::int32_t account = 0;
  // Starting at -1 lets the first bank be chosen even when its count is 0, so account is set
  // whenever there is a bank. On a tie the earlier bank stays.
  int unreconciled = -1;
  for (banks->Table().First(); !banks->Table().Eof(); banks->Table().Next()) {
    const std::int32_t id = banks->Table().FieldByName("BankGLAccountID")->AsInteger();
    if (unreconciledOf[id] > unreconciled) {
      unreconciled = unreconciledOf[id];
      account = id;
    }
  }
  // The loop has run past the last bank, so the cursor must return to the chosen one before the
  // reconciliation is opened from it.
  ASSERT_TRUE(banks->Table().Locate("BankGLAccountID", plat::Variant(account), {}));
  banks->mnuBankRecClick();
  auto* reconciliation = dynamic_cast<TfrmBankRec*>(plat::FindWindow("frmBankRec"));
  ASSERT_NE(reconciliation, nullptr);
  int listed = 0;
  for (reconciliation->tblGLHist().First(); !reconciliation->tblGLHist().Eof(); reconciliation->tblGLHist().Next())
    ++listed;
  // Without this check, an empty history and an empty list would agree at 0 and prove nothing.
  EXPECT_GT(unreconciled, 0);
  EXPECT_EQ(listed, unreconciled);
  EXPECT_EQ(reconciliation->Balance(), BankAccountBalance(main->Database(), account));
}

}  // namespace
}  // namespace qv7
