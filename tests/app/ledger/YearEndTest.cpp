// The year-end: the next year's opening balances from the year's totals,
// the refusals with their texts, the lock question, the dialog's results,
// and the run under a failing disk and a killed process.
#include <QProgressBar>
#include <map>

#include "app/ledger/JVPosting.h"
#include "app/ledger/LedgerStartup.h"
#include "app/shell/main/CompanyForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/ui/FormSupport.h"
#include "app/ledger/JVRecord.h"
#include "app/ledger/YearEndForm.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

constexpr int kFY = 2026;

// A totals row key as text: account/sub1/sub2/sub3 (empty subaccounts blank).
using TOpenings = std::map<std::string, plat::Currency>;

class YearEndTest : public qv7test::LedgerTest {
protected:
  // The chart: 1000, 1100 and 1200 assets, 2000 a liability, 3000 the
  // retained earnings, 4000 revenue, 5000 an expense.
  void AddChart() {
    AddAccount(1000, "1000", "Bank", 1);
    AddAccount(1100, "1100", "Petty Cash", 1);
    AddAccount(1200, "1200", "Deposits", 1);
    AddAccount(2000, "2000", "Payables", 2);
    Put("GLAccnt", {{"GLAccountID", 3000}, {"GLAccount", "3000"}, {"AccountName", "Retained Earnings"},
                    {"AccountType", 5}, {"Suspended", false}, {"RetainedEarnings", true}});
    AddAccount(4000, "4000", "Sales", 3);
    AddAccount(5000, "5000", "Rent", 4);
  }

  // A totals row: opening balance and the amount of period 3.
  void AddTotals(std::int32_t account, int year, double opening, double amount3, std::optional<std::int32_t> sub1 = {}) {
    std::vector<std::pair<std::string, plat::Variant>> row = {{"GLAccountID", account}, {"GLYear", year},
                                                              {"ActualBudget", "A"}, {"OpeningBal", opening}};
    if (amount3 != 0)
      row.emplace_back("Amount3", amount3);
    if (sub1)
      row.emplace_back("SubAccount1ID", *sub1);
    Put("GLActual", row);
  }

  void SetRetained(std::int32_t account, bool retained) {
    auto chart = Table("GLAccnt");
    ASSERT_TRUE(chart->Locate("GLAccountID", plat::Variant(account), {}));
    chart->Edit();
    chart->FieldByName("RetainedEarnings")->SetAsBoolean(retained);
    chart->Post();
  }

  TOpenings Openings(int year) {
    TOpenings openings;
    auto rows = Table("GLActual");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      if (rows->FieldByName("GLYear")->AsInteger() != year)
        continue;
      std::string key = rows->FieldByName("GLAccountID")->AsString();
      for (const char* sub : {"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"})
        key += "/" + rows->FieldByName(sub)->AsString();
      openings[key] = rows->FieldByName("OpeningBal")->AsCurrency();
    }
    return openings;
  }
};

plat::Currency Cents(double value) { return plat::Currency::FromDouble(value); }

TEST_F(YearEndTest, TheYearsProfitAndRetainedEarningsOpenTheRetainedEarningsAccount) {
  AddChart();
  AddTotals(1000, kFY, 10000.0, 2000.0);
  AddTotals(4000, kFY, 0, -5000.0);
  AddTotals(5000, kFY, 0, 3000.0);
  AddTotals(3000, kFY, -10000.0, 0);
  AddTotals(4000, kFY + 1, 0, -40.0);  // already posted into next year
  AddTotals(1200, kFY - 1, 55.0, 0);   // another year, untouched
  EXPECT_EQ(CloseFiscalYear(Db(), kFY), TYearEndOutcome::CarriedForward);
  const TOpenings next = Openings(kFY + 1);
  EXPECT_EQ(next, (TOpenings{{"1000///", Cents(12000.0)}, {"3000///", Cents(-12000.0)}, {"4000///", Cents(0.0)}}));
  // The year itself is left as it was.
  EXPECT_EQ(Openings(kFY), (TOpenings{{"1000///", Cents(10000.0)}, {"3000///", Cents(-10000.0)},
                                      {"4000///", Cents(0.0)}, {"5000///", Cents(0.0)}}));
  EXPECT_EQ(Openings(kFY - 1), (TOpenings{{"1200///", Cents(55.0)}}));
}

TEST_F(YearEndTest, ZeroRowsSubaccountsAndASecondRunFollowTheirRules) {
  AddChart();
  AddSub(1, 7, "A", "East");
  AddTotals(1000, kFY, 100.0, 0);
  AddTotals(1100, kFY, 25.0, -25.0);   // closes at 0, no next-year row: none made
  AddTotals(1200, kFY, 10.0, -10.0);   // closes at 0 over an existing row: that opens at 0
  AddTotals(1200, kFY + 1, 99.0, 0);
  AddTotals(2000, kFY + 1, -33.0, 0);  // no row this year: keeps its opening
  AddTotals(3000, kFY, -60.0, 0, 7);   // retained earnings with a subaccount row
  AddTotals(3000, kFY + 1, -1.0, 0, 7);
  AddTotals(4000, kFY, 0, -40.0);
  EXPECT_EQ(CloseFiscalYear(Db(), kFY), TYearEndOutcome::CarriedForward);
  TOpenings expected = {{"1000///", Cents(100.0)},   {"1200///", Cents(0.0)},        {"2000///", Cents(-33.0)},
                        {"3000/7//", Cents(0.0)},      {"3000///", Cents(-100.0)}};
  EXPECT_EQ(Openings(kFY + 1), expected);
  // Run again after a late posting: the openings are recomputed, not added.
  {
    auto rows = Table("GLActual");
    ASSERT_TRUE(rows->Locate("GLAccountID;GLYear", plat::Variant::Array({1000, kFY}), {}));
    rows->Edit();
    rows->FieldByName("Amount12")->SetAsFloat(5.0);
    rows->Post();
  }
  Put("GLActual", {{"GLAccountID", 4000}, {"GLYear", kFY}, {"ActualBudget", "A"}, {"SubAccount1ID", 7},
                   {"Amount12", -5.0}});
  EXPECT_EQ(CloseFiscalYear(Db(), kFY), TYearEndOutcome::CarriedForward);
  expected["1000///"] = Cents(105.0);
  expected["3000///"] = Cents(-105.0);
  EXPECT_EQ(Openings(kFY + 1), expected);
}

TEST_F(YearEndTest, UnpostedDocumentsAndTheRetainedEarningsAccountRefuseWithTheirTexts) {
  AddChart();
  AddTotals(1000, kFY, 5.0, 0);
  AddTotals(3000, kFY, -5.0, 0);
  const std::string unable = "Unable to run year-end...\r";
  struct TCase {
    const char* Name;
    std::function<void()> Arrange;
    std::string Refusal;  // empty: it runs
  };
  const std::vector<TCase> cases = {
      {"a voucher of the year before does not block",
       [&] { Put("JV", {{"JVID", 1}, {"JVNumber", 1}, {"GLYear", kFY - 1}, {"Posted", false}}); }, ""},
      {"an unposted voucher",
       [&] { Put("JV", {{"JVID", 2}, {"JVNumber", 2}, {"GLYear", kFY}, {"Posted", false}}); },
       unable + "Unposted JVs exist for year to be closed"},
      {"vouchers come before AP invoices",
       [&] { Put("APInv", {{"APInvoiceID", 1}, {"GLYear", kFY}, {"Posted", false}}); },
       unable + "Unposted JVs exist for year to be closed"},
      {"an unposted AP invoice",
       [&] { Empty("JV"); }, unable + "Unposted AP invoices exist for year to be closed"},
      {"an unposted AP cheque",
       [&] {
         Empty("APInv");
         Put("APCheq", {{"ChequeID", 1}, {"GLYear", kFY}, {"Posted", false}});
       },
       unable + "Unposted AP cheques exist for year to be closed"},
      {"an unposted AR invoice",
       [&] {
         Empty("APCheq");
         Put("ARInv", {{"ARInvoiceID", 1}, {"GLYear", kFY}, {"Posted", false}});
       },
       unable + "Unposted AR invoices exist for year to be closed"},
      {"an unposted AR payment, every voucher posted",
       [&] {
         Empty("ARInv");
         Put("JV", {{"JVID", 3}, {"JVNumber", 3}, {"GLYear", kFY}, {"Posted", true}});
         Put("ARPmt", {{"PaymentID", 1}, {"GLYear", kFY}, {"Posted", false}});
       },
       unable + "Unposted AR payments exist for year to be closed"},
      {"no retained earnings account",
       [&] {
         Empty("ARPmt");
         SetRetained(3000, false);
       },
       unable + "No retained earnings account found.\r\rPlease set up a GL Account of type \"Equity\" with "
                "\"Retained Earnings\" selected"},
      {"two retained earnings accounts",
       [&] {
         AddAccount(3100, "3100", "Old Retained Earnings", 5);
         SetRetained(3000, true);
         SetRetained(3100, true);
       },
       unable + "Multiple retained earnings accounts found.\r\rThere must be only one GL Account of type "
                "\"Equity\" with \"Retained Earnings\" selected"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Arrange();
    Empty("GLActual");
    AddTotals(1000, kFY, 5.0, 0);
    AddTotals(3000, kFY, -5.0, 0);
    const std::string raised = MessageOf([&] { CloseFiscalYear(Db(), kFY); });
    EXPECT_EQ(raised, c.Refusal);
    EXPECT_EQ(Openings(kFY + 1).empty(), !c.Refusal.empty()) << "a refusal writes nothing";
  }
  // The lock was released by each refusal; no totals at all: nothing to do.
  Empty("GLActual");
  Empty("GLAccnt");
  AddChart();
  EXPECT_EQ(CloseFiscalYear(Db(), kFY), TYearEndOutcome::NoTotals);
  EXPECT_EQ(Count("GLActual"), 0);
}

TEST_F(YearEndTest, TheDialogClosesWithOKAfterARunAndWithCancelAfterARefusalOrALockHeldElsewhere) {
  AddChart();
  AddTotals(1000, kFY, 5.0, 0);
  AddTotals(3000, kFY, -5.0, 0);
  {
    TfrmYearEnd dialog(*window);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ProgressBar1()->maximum(), 2);
    EXPECT_EQ(dialog.ProgressBar1()->value(), 2);
    EXPECT_EQ(Openings(kFY + 1).at("1000///"), Cents(5.0));
  }
  Put("ARPmt", {{"PaymentID", 1}, {"GLYear", kFY}, {"Posted", false}});
  {
    TScriptedMessages script;
    script.Answer("Unable to run year-end...\rUnposted AR payments exist for year to be closed", plat::mrOk);
    TfrmYearEnd dialog(*window);
    dialog.setResult(-1);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  Empty("ARPmt");
  // GLActual locked by another workstation: Retry asks again, Cancel passes
  // the lock error on and the dialog stays open without a result.
  Company().Close();
  Db().CloseDataSets();
  auto child = qv7test::HoldTable(company, "GLActual", true);
  ASSERT_EQ(child->Answer(), 'S');
  Company().Open();
  {
    TScriptedMessages script;
    script.Answer(kLockGLActualQuestion, plat::mrRetry).Answer(kLockGLActualQuestion, plat::mrCancel).Answer("", plat::mrOk);
    TfrmYearEnd dialog(*window);
    dialog.setResult(-1);
    plat::Guard([&] { dialog.btnOKClick(); });
    EXPECT_EQ(dialog.result(), -1);
    EXPECT_EQ(script.Calls().at(0).Request.Type, plat::mtError);
    EXPECT_EQ(script.Calls().at(0).Request.Buttons, plat::mbRetry | plat::mbCancel);
  }
  child.reset();
}

// The company window's Year-End button runs the dialog for the year of its
// own record, then asks whether to close the year for good.
TEST_F(YearEndTest, TheCompanyWindowsButtonRunsItForTheYearOfItsRecord) {
  AddChart();
  AddTotals(1000, 2027, 70.0, 0);
  AddTotals(3000, 2027, -70.0, 0);
  SetCompany({{"ApplicationVersion", "2008.6"}});
  TdmLookUps lookUps;
  RegisterCompanyWindow(*window);
  StartLedger(*window);
  RunModuleCommand(*window, "mnuYourCompanyClick");
  auto* company = dynamic_cast<TfrmCompany*>(plat::FindWindow("frmCompany"));
  ASSERT_NE(company, nullptr);
  // The window's record says 2027, the main window's still 2026.
  company->tblCompany().Edit();
  company->tblCompany().FieldByName("FiscalYear")->SetAsInteger(2027);
  {
    TScriptedMessages script;
    script.Answer("Changes must be saved before year-end can proceed...\rSave now?", plat::mrYes);
    script.Answer("Year End: Permanently close 2027?\r\rGL balances have been carried forward, etc. so you can now "
                  "print financial statements for 2028.  You can leave 2027 open if there will be more transactions.",
                  plat::mrNo);
    qv7test::OnNextModal<TfrmYearEnd>([](TfrmYearEnd& dialog) { dialog.btnOKClick(); });
    company->btnYearEndClick();
  }
  EXPECT_EQ(Openings(2028), (TOpenings{{"1000///", Cents(70.0)}, {"3000///", Cents(-70.0)}}));
  delete company;
}

TEST_F(YearEndTest, AFailureAtAnyWriteOrFlushLeavesEveryTableFileAsItWas) {
  AddChart();
  AddSub(1, 7, "A", "East");
  AddTotals(1000, kFY, 100.0, 20.0);
  AddTotals(1200, kFY + 1, 9.0, 0);
  AddTotals(3000, kFY, -60.0, 0, 7);
  AddTotals(4000, kFY, 0, -40.0);
  AddTotals(5000, kFY, 0, -20.0);
  auto closeAll = [&] {
    Company().Close();
    Db().CloseDataSets();
    Db().Close();
  };
  closeAll();
  qv7test::TFaultLoop loop;
  loop.Folder = company;
  loop.Change = [&] {
    Db().Open();
    CloseFiscalYear(Db(), kFY);
  };
  loop.Close = closeAll;
  loop.Reopen = [&] { Db().Open(); };
  loop.Done = [&] {
    EXPECT_EQ(Openings(kFY + 1), (TOpenings{{"1000///", Cents(120.0)}, {"1200///", Cents(9.0)},
                                            {"3000///", Cents(-120.0)}}));
  };
  EXPECT_GT(qv7test::FailEachWrite(loop), 0);
  Db().Open();
  Company().Open();
}

// A child posts a voucher into the year and runs the year-end, round after
// round; killed at random, it leaves next year's openings summing to 0 and
// equal to the carry-forward of the year as it stood at the last completed
// run or at the killed one.
TEST_F(YearEndTest, AKilledRunLeavesTheCarryForwardOfTheLastRunOrOfTheKilledOne) {
  AddChart();
  AddTotals(1000, kFY, 500.0, 0);
  AddTotals(3000, kFY, -500.0, 0);
  AddVoucher(1, 1001, {{1000, 10.0}, {4000, -10.0}}, "GL", true);
  Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1010}});
  CloseFiscalYear(Db(), kFY);
  Company().Close();
  Db().CloseDataSets();
  Db().Close();
  // The carry-forward of the year as it stands, by the rule written out.
  auto carried = [&]() {
    TOpenings openings;
    plat::Currency retained;
    auto rows = Table("GLActual");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      if (rows->FieldByName("GLYear")->AsInteger() != kFY)
        continue;
      plat::Currency closing = rows->FieldByName("OpeningBal")->AsCurrency();
      for (int period = 1; period <= 12; ++period)
        closing += rows->FieldByName("Amount" + std::to_string(period))->AsCurrency();
      const std::int32_t account = rows->FieldByName("GLAccountID")->AsInteger();
      if (account >= 3000)
        retained += closing;
      else
        openings[std::to_string(account) + "///"] = closing;
    }
    openings["3000///"] = retained;
    return openings;
  };
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] {
    Db().Open();
    // A voucher copied but not posted when the last child died would block the run.
    PostJVs(Db(), UnpostedJVs(Db()));
    CloseFiscalYear(Db(), kFY);
  };
  hooks.Round = [&](std::uint32_t round) {
    const TJVCopy copy = CopyJV(Db(), 1, {kFY, static_cast<int>(round % 12) + 1}, plat::EncodeDate(kFY, 4, 1));
    PostJVs(Db(), {copy.JVID});
    CloseFiscalYear(Db(), kFY);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    const TOpenings next = Openings(kFY + 1);
    plat::Currency sum;
    for (const auto& [key, opening] : next)
      sum += opening;
    EXPECT_EQ(sum, plat::Currency()) << "next year's openings balance";
    TOpenings now = carried();
    TOpenings before = now;  // without the last voucher posted
    before["1000///"] -= Cents(10.0);
    before["3000///"] += Cents(10.0);
    if (next.count("4000///"))
      now["4000///"] = before["4000///"] = Cents(0.0);
    EXPECT_TRUE(next == now || next == before) << "1000: " << next.at("1000///").ToDouble()
                                               << " against " << now["1000///"].ToDouble();
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Db().Open();
  Company().Open();
}

}  // namespace
}  // namespace qv7
