// The bank reconciliation: a cheque's and a deposit's rows ticked,
// reconciled, seen again by a second window, unreconciled; the edge cases
// of ticking and of the voucher drill-down; the balance over subaccount
// rows of the latest year; the rights of the drill-downs.
#include <QLabel>
#include <QTableView>
#include <QHeaderView>

#include "app/ledger/BankRecForm.h"
#include "app/ledger/JVForm.h"
#include "app/ledger/JVPosting.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// Runs the bank reconciliation window against three vouchers posted to one bank account and checks
// its balance label, its rows and the windows it opens. Posting gives the history rows that the
// window lists; ticking marks a row, and Reconcile takes the ticked rows off the list. Outstanding
// is the sum of the unticked rows, and the adjusted balance is the balance less that sum. The
// helpers that count rows move the current row, so a test goes to a row again before acting on it.
// The tests delete the forms they open.
plat::Currency Amount(double value) { return plat::Currency::FromDouble(value); }

class BankRecTest : public qv7test::LedgerTest {
protected:
  // Bank 1 on GL account 1000; a vendor and a customer; three vouchers
  // posted on the bank's account: an AP cheque of 250.00, an AR deposit of
  // 100.00 and a GL voucher of 40.00.
  void SetUp() override {
    LedgerTest::SetUp();
    // The lookup data is created before any form opens and belongs to the fixture, so it outlives
    // the forms the tests delete.
    lookUps = std::make_unique<TdmLookUps>();
    AddAccount(1000, "1000", "Bank");
    AddAccount(2000, "2000", "Payables", 2);
    AddAccount(1200, "1200", "Receivables");
    Put("Currency", {{"CurrencyID", 1}, {"CurrencyName", "Dollars"}, {"APGLAccountID", 2000}, {"APDiscGLAccountID", 2000},
                     {"ARGLAccountID", 1200}, {"ARDiscGLAccountID", 1200}});
    Put("Bank", {{"BankID", 1}, {"BankName", "Main"}, {"CurrencyID", 1}, {"BankGLAccountID", 1000}});
    Put("Vendor", {{"VendorID", 10000}, {"VendorNo", "V1"}, {"VendorName", "Acme"}});
    Put("Customer", {{"CustomerID", 10000}, {"CustomerNo", "C1"}, {"CustomerName", "Bolt"}});
    // The lines of a voucher sum to zero. The bank's lines are -250.00, 100.00 and 40.00, which
    // make the -110.00 balance the tests start from.
    AddVoucher(1, 1001, {{1000, -250.0}, {2000, 250.0}}, "AP");
    AddVoucher(2, 1002, {{1000, 100.0}, {1200, -100.0}}, "AR");
    AddVoucher(3, 1003, {{1000, 40.0}, {1200, -40.0}});
    // The headers are completed before PostJVs, so posting already finds the type, the cheque text
    // and the vendor or customer. The window later shows "000123" and "Acme (V1)" from them.
    SetVoucher(1, {{"TransType", "Chq"}, {"TransDescription", "AP Cheque 000123"}, {"VendorID", 10000}});
    SetVoucher(2, {{"TransType", "Pmt"}, {"CustomerID", 10000}});
    PostJVs(Db(), {1, 2, 3});
  }

  // Changes one stored voucher header by its identifier. A failed ASSERT leaves only this helper,
  // not the test that called it.
  void SetVoucher(std::int32_t jvid, const std::vector<std::pair<std::string, plat::Variant>>& values) {
    auto headers = Table("JV");
    ASSERT_TRUE(headers->Locate("JVID", plat::Variant(jvid), {}));
    headers->Edit();
    for (const auto& [name, value] : values)
      headers->FieldByName(name)->SetAsVariant(value);
    headers->Post();
  }

  // Opens the window on bank 1. The bank is set before the refresh, which loads the rows for it.
  // The caller deletes the form.
  TfrmBankRec& Open() {
    auto* form = new TfrmBankRec(*window);
    form->setObjectName(QStringLiteral("frmBankRec"));
    form->SetBankID(1);
    form->mnuRefreshClick();
    return *form;
  }

  // Makes the row of Amount current, in the "Select" column.
  static void GoTo(TfrmBankRec& form, double amount) {
    // The amounts in a test differ from one another, so an amount is enough to find its row.
    ASSERT_TRUE(form.tblGLHist().Locate("Amount", plat::Variant(amount), {}));
    form.grdGLHist()->SetSelectedIndex(0);
  }
  // Counts by walking the table, which leaves it past the last row; call GoTo before the next act
  // on a row.
  static int Listed(TfrmBankRec& form) {
    int rows = 0;
    for (form.tblGLHist().First(); !form.tblGLHist().Eof(); form.tblGLHist().Next())
      ++rows;
    return rows;
  }
  static int TickedRows(TfrmBankRec& form) {
    int rows = 0;
    for (form.tblGLHist().First(); !form.tblGLHist().Eof(); form.tblGLHist().Next())
      rows += form.tblGLHist().FieldByName("Reconciling")->AsBoolean() ? 1 : 0;
    return rows;
  }
  // A click released inside the "Select" column below the titles.
  static void Click(TfrmBankRec& form, int y = 0) {
    // With no y given, the point lies two row heights down, clear of the titles; a small y such as
    // 3 falls on them.
    const int rowHeight = form.grdGLHist()->View()->verticalHeader()->defaultSectionSize();
    // The point stays at x = 20 even when a test selects another column, so the selected column,
    // not x, decides whether the click ticks. The row is the one GoTo made current.
    form.grdGLHistMouseUp(Qt::LeftButton, QPoint(20, y == 0 ? rowHeight * 2 : y));
  }
  std::unique_ptr<TdmLookUps> lookUps;
  static std::string Label(TfrmBankRec& form) { return plat::FromQString(form.lblBalance()->text()); }
};

TEST_F(BankRecTest, TicksReconcileAndUnreconcileAllAsEveryWorkstationSeesThem) {
  TfrmBankRec& form = Open();
  EXPECT_NE(form.tblGLHist().FieldByName("SourceType")->AsString(), "") << "the first row's texts after the reload";
  EXPECT_EQ(Listed(form), 3);
  // Parentheses mark negative amounts. With nothing ticked, Outstanding equals the balance and the
  // adjusted balance is zero.
  EXPECT_EQ(Label(form), "Balance: (110.00)       Outstanding: (110.00)       Adjusted Balance: 0.00");
  GoTo(form, -250.0);
  EXPECT_EQ(form.tblGLHist().FieldByName("ChequeDeposit")->AsString(), "000123");
  EXPECT_EQ(form.tblGLHist().FieldByName("Description")->AsString(), "Acme (V1)");
  char key = 'y';
  // The handler takes the key by reference and sets it to zero once used, so the grid does not
  // handle it again.
  form.grdGLHistKeyPress(key);
  EXPECT_EQ(key, 0) << "the key is consumed";
  GoTo(form, 100.0);
  EXPECT_EQ(form.tblGLHist().FieldByName("ChequeDeposit")->AsString(), "Deposit");
  EXPECT_EQ(form.tblGLHist().FieldByName("Description")->AsString(), "Bolt (C1)");
  Click(form);
  // Without -250.00 and 100.00 only the GL voucher's 40.00 is left, and -110.00 - 40.00 gives the
  // adjusted -150.00.
  EXPECT_EQ(form.Outstanding(), Amount(40.0));
  EXPECT_EQ(Label(form), "Balance: (110.00)       Outstanding: 40.00       Adjusted Balance: (150.00)");
  form.btnReconcileClick();
  // Only the two ticked rows leave the list. The label stays the same, since they had already
  // stopped counting as outstanding.
  EXPECT_EQ(Listed(form), 1);
  EXPECT_EQ(Label(form), "Balance: (110.00)       Outstanding: 40.00       Adjusted Balance: (150.00)");
  // Another workstation opening the window sees the same.
  delete &form;
  TfrmBankRec& second = Open();
  EXPECT_EQ(Listed(second), 1);
  EXPECT_EQ(Label(second), "Balance: (110.00)       Outstanding: 40.00       Adjusted Balance: (150.00)");
  {
    TScriptedMessages script;
    script.Answer("Unreconcile all previously reconciled transactions for this bank account?", plat::mrNo);
    second.mnuUnreconcileAllClick();
    EXPECT_EQ(Listed(second), 1);
  }
  {
    TScriptedMessages script;
    script.Answer("Unreconcile all previously reconciled transactions for this bank account?", plat::mrYes);
    second.mnuUnreconcileAllClick();
  }
  EXPECT_EQ(Listed(second), 3);
  // Their ticks survive the unreconcile, so the same two rows could be reconciled again without
  // ticking them anew.
  EXPECT_EQ(TickedRows(second), 2) << "they come back ticked";
  delete &second;
}

TEST_F(BankRecTest, TickingEdgeCases) {
  TfrmBankRec& form = Open();
  struct TCase {
    const char* Name;
    std::function<void()> Act;
    double Outstanding;  // after the act
    int Listed;
  };
  // The cases share one form and run in order, each starting from the state the one before left.
  // Ticking the deposit gives -110.00 - 100.00 = -210.00, which holds until "n" brings back
  // -110.00; a case moved or removed changes the numbers after it.
  const std::vector<TCase> cases = {
      {"ticking the deposit lowers Outstanding by it", [&] { GoTo(form, 100.0); Click(form); }, -210.0, 3},
      {"\"y\" on a ticked row does nothing",
       [&] {
         GoTo(form, 100.0);
         char key = 'Y';
         form.grdGLHistKeyPress(key);
       },
       -210.0, 3},
      {"a click on the title does not toggle",
       [&] {
         GoTo(form, 100.0);
         Click(form, 3);
       },
       -210.0, 3},
      {"a click outside the Select column does not toggle",
       [&] {
         GoTo(form, 100.0);
         form.grdGLHist()->SetSelectedIndex(2);
         Click(form);
       },
       -210.0, 3},
      {"\"n\" unticks it again", [&] {
         GoTo(form, 100.0);
         char key = 'n';
         form.grdGLHistKeyPress(key);
       },
       -110.0, 3},
      {"Reconcile with nothing ticked changes nothing", [&] { form.btnReconcileClick(); }, -110.0, 3},
      {"Select All", [&] { form.btnSelectAllClick(); }, 0.0, 3},
      {"Select None", [&] { form.btnSelectNoneClick(); }, -110.0, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Act();
    EXPECT_EQ(form.Outstanding(), Amount(c.Outstanding));
    // The balance stays at -110.00 whatever is ticked. With Outstanding at -210.00 the adjusted
    // balance is 100.00; with everything ticked it is -110.00.
    EXPECT_EQ(form.AdjustedBalance(), Amount(-110.0) - Amount(c.Outstanding));
    EXPECT_EQ(Listed(form), c.Listed);
  }
  // The ticks are stored: a reload finds them.
  GoTo(form, -250.0);
  Click(form);
  form.mnuRefreshClick();
  EXPECT_EQ(form.Outstanding(), Amount(140.0));
  delete &form;
}

TEST_F(BankRecTest, AReversalRowOpensTheVoucherOfThePeriodBeforeAndTheDrillDownsNeedTheirRights) {
  // The voucher sits in period 12 of 2025 and its reversal row in period 1 of 2026, so the step to
  // the period before must also cross the year. Both are stored directly, without posting.
  Put("JV", {{"JVID", 9}, {"JVNumber", 1077}, {"GLYear", 2025}, {"GLPeriod", 12}, {"Source", "GL"},
             {"TransType", "JV"}, {"JVAmount", 12.0}, {"Posted", true}});
  Put("GLHist", {{"GLAccountID", 1000}, {"GLYear", 2026}, {"GLPeriod", 1}, {"Source", "GL"}, {"TransType", "JVR"},
                 {"JVNumber", 1077}, {"TransDate", plat::Variant::Date(46000)}, {"Amount", -12.0},
                 {"TransDescription", "Reversal"}, {"Reconciled", false}, {"Reconciling", false}});
  // No voucher has the number 1099, so this row leads to the warning.
  Put("GLHist", {{"GLAccountID", 1000}, {"GLYear", 2026}, {"GLPeriod", 4}, {"Source", "GL"}, {"TransType", "JV"},
                 {"JVNumber", 1099}, {"TransDate", plat::Variant::Date(46001)}, {"Amount", -13.0},
                 {"TransDescription", "Gone"}, {"Reconciled", false}, {"Reconciling", false}});
  TfrmBankRec& form = Open();
  GoTo(form, -12.0);
  auto* voucher = dynamic_cast<TfrmJV*>(form.mnuJVClick());
  ASSERT_NE(voucher, nullptr);
  EXPECT_EQ(voucher->tblJV().FieldByName("JVID")->AsInteger(), 9);
  delete voucher;
  GoTo(form, -13.0);
  {
    TScriptedMessages script;
    script.Answer("JV '1099' not found...\rIt may have been unposted and deleted.", plat::mrOk);
    EXPECT_EQ(form.mnuSourceClick(), nullptr);
    EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtWarning);
  }
  // Without the voucher right neither the voucher nor a cheque opens.
  const bool was = SecurityActive;
  LogInMary("JVs", false);
  SecurityActive = true;
  GoTo(form, -12.0);
  {
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to JVs.", plat::mrOk);
    EXPECT_EQ(form.mnuJVClick(), nullptr);
  }
  // The source drill-down goes by the row: the GL row above looked for a voucher, while this AP
  // row asks for the right to cheques.
  GoTo(form, -250.0);
  {
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to AP Cheques.", plat::mrOk);
    EXPECT_EQ(form.mnuSourceClick(), nullptr);
  }
  SecurityActive = was;
  delete &form;
}

TEST_F(BankRecTest, TheBalanceSumsEveryRowOfTheAccountsLatestYear) {
  AddSub(1, 5, "E", "East");
  // Posting put the 2026 row without subaccounts at -110.00.
  EXPECT_EQ(BankAccountBalance(Db(), 1000), Amount(-110.0)) << "an account without subaccount rows";
  // The latest year now has two rows: -110.00 without a subaccount, and 7.00 opening plus 3.00 in
  // Amount12 for the subaccount, together -100.00. The 1000.00 of 2025 must stay out, or the sum
  // would be 900.00.
  Put("GLActual", {{"GLAccountID", 1000}, {"SubAccount1ID", 5}, {"GLYear", 2026}, {"ActualBudget", "A"},
                   {"OpeningBal", 7.0}, {"Amount12", 3.0}});
  Put("GLActual", {{"GLAccountID", 1000}, {"SubAccount1ID", 5}, {"GLYear", 2025}, {"ActualBudget", "A"},
                   {"OpeningBal", 1000.0}});
  EXPECT_EQ(BankAccountBalance(Db(), 1000), Amount(-100.0));
  EXPECT_EQ(BankAccountBalance(Db(), 2000), Amount(250.0));
  EXPECT_EQ(BankAccountBalance(Db(), 0), Amount(0.0)) << "no account";
  // The label follows.
  TfrmBankRec& form = Open();
  // Outstanding comes from the history rows and is unchanged, so the adjusted balance is -100.00 +
  // 110.00 = 10.00.
  EXPECT_EQ(Label(form), "Balance: (100.00)       Outstanding: (110.00)       Adjusted Balance: 10.00");
  delete &form;
}

}  // namespace
}  // namespace qv7
