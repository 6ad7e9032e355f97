// A financial statement's story: two years of posted vouchers and a year of
// budgets; an income statement made by AutoCreate in a designer the wizard
// opened passes the validation unseen and previews against the budget and
// the year before; a balance sheet AutoCreated over it is undone by Cancel.
// Then the definition under failing disks and a killed process.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <algorithm>

#include "app/ledger/FStmtValidationForm.h"
#include "app/ledger/FinancialStmtAutoForm.h"
#include "app/ledger/FinancialStmtForm.h"
#include "app/ledger/GLReportsForm.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/LedgerStartup.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/PreviewForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/Report.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/FStmtTestSupport.h"
#include "tests/app/ledger/FaultLoop.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

using qv7test::TLineRow;
using qv7test::TScriptedMessages;
using V = std::vector<std::string>;

class FinancialStmtScenarioTest : public qv7test::FStmtTest {
protected:
  void SetUp() override {
    printer = &defaultPrinter;  // the wizard previews only with a default printer
    FStmtTest::SetUp();
    SetCompany({{"FiscalYear", 2025}});
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "3000", "Capital", 5);
    AddAccount(3, "4000", "Sales", 3);
    AddAccount(4, "5000", "Costs", 4);
    AddVoucher(1, 1001, {{1, 1000}, {3, -1000}});
    AddVoucher(2, 1002, {{4, 600}, {1, -600}});
    AddVoucher(3, 1003, {{1, 300}, {3, -300}});
    {
      auto vouchers = Table("JV");
      ASSERT_TRUE(vouchers->Locate("JVID", plat::Variant(3), {}));
      vouchers->Edit();
      vouchers->FieldByName("GLYear")->SetAsInteger(2025);
      vouchers->Post();
    }
    PostJVs(Db(), {1, 2, 3});
    Put("GLBudget", {{"GLAccountID", 3}, {"GLYear", 2026}, {"ActualBudget", "B"}, {"Amount3", -800.0}});
    Put("GLBudget", {{"GLAccountID", 4}, {"GLYear", 2026}, {"ActualBudget", "B"}, {"Amount3", 500.0}});
  }

  TfrmFinancialStmt* Designer() {
    TfrmFinancialStmt* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* designer = dynamic_cast<TfrmFinancialStmt*>(widget); designer && designer->isVisible())
        found = designer;
    return found;
  }

  // The wizard run as a user runs it: the financial statements, the first
  // statement (StmtID 0), period 3 of 2026, Preview; the preview's first page.
  plat::TReportPage Preview(TfrmGLReports& wizard) {
    wizard.FormShow();
    wizard.lboReports()->setCurrentRow(2);
    wizard.btnNextClick();
    EXPECT_TRUE(wizard.Page(1)->isVisibleTo(&wizard));
    wizard.tblFStmt().Refresh();
    EXPECT_TRUE(wizard.tblFStmt().Locate("StmtID", plat::Variant(0), {}));
    wizard.btnNextClick();
    EXPECT_EQ(plat::FromQString(wizard.lblReportTitle()->text()), "Profit 2026");
    wizard.editGLPeriod()->setText(QStringLiteral("3"));
    wizard.ReadPeriodEdit();
    wizard.editGLYear()->setText(QStringLiteral("26"));
    wizard.ReadYearEdit();
    {
      TScriptedMessages script;  // the validation passes unseen
      wizard.btnNextClick();
    }
    EXPECT_EQ(plat::FindWindow("frmFStmtValidation"), nullptr);
    EXPECT_TRUE(wizard.Page(1)->isVisibleTo(&wizard)) << "back on the statements for the next run";
    auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
    EXPECT_NE(preview, nullptr);
    if (!preview)
      return {};
    plat::TReportPage page = preview->QuickReport()->Model().Pages.at(0);
    delete preview;
    return page;
  }

  qv7test::TFakePrinterInfo defaultPrinter;
};

TEST_F(FinancialStmtScenarioTest, AnAutoCreatedIncomeStatementValidatesPreviewsAndSurvivesABalanceSheetCancelled) {
  StartLedger(*window);
  RunModuleCommand(*window, "mnuGLReportsClick");
  auto* wizard = dynamic_cast<TfrmGLReports*>(plat::FindWindow("frmGLReports"));
  ASSERT_NE(wizard, nullptr);

  // New: a designer on a new statement, AutoCreate without a question.
  wizard->btnNewClick();
  TfrmFinancialStmt* designer = Designer();
  ASSERT_NE(designer, nullptr);
  EXPECT_EQ(designer->tblFStmt().State(), plat::dsInsert);
  designer->tblFStmt().FieldByName("StmtTitle")->SetAsString("Profit 2026");
  designer->tblFStmt().FieldByName("ColumnFormat")->SetAsString("Net Change: Compare budget");
  {
    TScriptedMessages script;  // no question: the statement has no lines
    qv7test::OnNextModal<TfrmFinancialStmtAuto>([](TfrmFinancialStmtAuto& dialog) {
      EXPECT_TRUE(dialog.optIncomeStmt()->isChecked());
      dialog.btnOKClick();
    });
    designer->btnAutoCreateClick();
  }
  designer->btnOKClick();
  const TFStmtDefinition income = Definition(0);
  EXPECT_EQ(income.Lines.size(), 9u);
  EXPECT_EQ(Stored("FStmt", "StmtID", 0, "StmtTitle").AsString(), "Profit 2026");

  // Edit on the first statement (StmtID 0) opens it, not a new one.
  wizard->tblFStmt().Refresh();
  wizard->tblFStmt().First();
  wizard->btnEditClick();
  designer = Designer();
  ASSERT_NE(designer, nullptr);
  EXPECT_EQ(designer->tblFStmt().State(), plat::dsBrowse);
  EXPECT_EQ(designer->StmtID(), 0);
  designer->btnCancelClick();
  EXPECT_EQ(Count("FStmt"), 1);

  // The validation passes unseen; the budget comparison.
  EXPECT_TRUE(StatementSeams.Validate(*window, 0));
  EXPECT_EQ(plat::FindWindow("frmFStmtValidation"), nullptr);
  plat::TReportPage page = Preview(*wizard);
  EXPECT_NE(page.FindText("Profit 2026"), nullptr);
  EXPECT_EQ(page.Texts("ColumnHeader"), (V{"Actual", "Budget", "Variance", "Actual YTD", "Budget YTD", "Variance"}));
  EXPECT_EQ(qv7test::PrintedAfter(page, "Sales", 6),
            (V{"1,000.00", "800.00", "200.00", "1,000.00", "800.00", "200.00"}));
  EXPECT_EQ(qv7test::PrintedAfter(page, "Costs", 6), (V{"600.00", "500.00", "100.00", "600.00", "500.00", "100.00"}));
  EXPECT_EQ(qv7test::PrintedAfter(page, "Net Income", 6),
            (V{"400.00", "300.00", "100.00", "400.00", "300.00", "100.00"}));
  EXPECT_EQ(qv7test::PrintedAfter(page, "Revenue", 1), V{"Sales"}) << "a heading prints no amounts";

  // The year before, the format changed in the designer.
  designer = ShowFinancialStmt(*window, 0);
  designer->tblFStmt().Edit();
  designer->tblFStmt().FieldByName("ColumnFormat")->SetAsString("Net Change: Compare year");
  designer->btnOKClick();
  page = Preview(*wizard);
  EXPECT_EQ(page.Texts("ColumnHeader"), (V{"This Year", "Last Year", "Variance", "This YTD", "Last YTD", "Variance"}));
  EXPECT_EQ(qv7test::PrintedAfter(page, "Sales", 6),
            (V{"1,000.00", "300.00", "700.00", "1,000.00", "300.00", "700.00"}));
  EXPECT_EQ(qv7test::PrintedAfter(page, "Net Income", 6),
            (V{"400.00", "300.00", "100.00", "400.00", "300.00", "100.00"}));

  // An asset account taken in: the validation shows it; Cancel stops the run.
  Put("FStmtLAc", {{"StmtID", 0}, {"Seq", 2}, {"AccountFrom", "1000"}});
  qv7test::OnNextModal<TfrmFStmtValidation>([](TfrmFStmtValidation& validation) {
    EXPECT_EQ(validation.StmtKind, "IncomeStatement");
    EXPECT_EQ(plat::FromQString(validation.grdAccountType()->item(0, 0)->text()), "1000");
    EXPECT_EQ(validation.grdMissing()->rowCount(), 1) << "one empty row";
    EXPECT_EQ(validation.grdMissing()->item(0, 0), nullptr);
    validation.reject();
  });
  EXPECT_FALSE(StatementSeams.Validate(*window, 0));
  RestoreFStmtRows(Db(), 0, income, {true, true, true});

  // A balance sheet over it after the question; Cancel brings the income
  // statement back exactly.
  designer = ShowFinancialStmt(*window, 0);
  qv7test::AutoCreateBalanceSheetIn(*designer);
  EXPECT_EQ(LineRows(0).at(0), (TLineRow{"ASSETS", "Heading", 1}));
  EXPECT_EQ(designer->NextSeq(), 108);
  designer->btnCancelClick();
  EXPECT_EQ(Definition(0), income);
  EXPECT_EQ(Stored("FStmt", "StmtID", 0, "ColumnFormat").AsString(), "Net Change: Compare year");
}

class FinancialStmtFaultTest : public qv7test::FaultLoopTest<qv7test::FStmtTest> {
protected:
  void SetUp() override {
    FaultLoopTest::SetUp();
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "2000", "Payables", 2);
    AddAccount(3, "4000", "Sales", 3);
    AddAccount(4, "5000", "Costs", 4);
    PutStatement(1, "Income Statement", "Net Change: Simple");
    AutoCreateFStmt(Db(), 1, TAutoStatement::IncomeStatement);
    income = Definition(1);
    PutStatement(2, "Balance Sheet", "Balance: Simple");
    AutoCreateFStmt(Db(), 2, TAutoStatement::BalanceSheet);
    balance = Normalised(Definition(2), 1);
  }

  static TFStmtDefinition Normalised(TFStmtDefinition definition, std::int32_t stmtID) {
    for (auto& line : definition.Lines)
      line.StmtID = stmtID;
    for (auto& range : definition.Accounts)
      range.StmtID = stmtID;
    for (auto& link : definition.Totals)
      link.StmtID = stmtID;
    return definition;
  }

  TFStmtDefinition income, balance;
};

TEST_F(FinancialStmtFaultTest, AFailingWriteLeavesEveryTableFileAsItWas) {
  // Cancel's restore of the income statement over a balance sheet.
  AutoCreateFStmt(Db(), 1, TAutoStatement::BalanceSheet);
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { RestoreFStmtRows(Db(), 1, income, {true, true, true}); },
                          [&] { EXPECT_EQ(Definition(1), income); }),
            0);
  // A detail line deleted with its range and links; a total with every link to it.
  for (std::int32_t seq : {2, 106}) {
    Reopen();
    RestoreFStmtRows(Db(), 1, income, {true, true, true});
    CloseAll();
    EXPECT_GT(FailEachWrite([&] { DeleteFStmtLine(Db(), 1, seq); },
                            [&] {
                              const TFStmtDefinition now = Definition(1);
                              EXPECT_EQ(now.Lines.size(), income.Lines.size() - 1);
                              ExpectNoDanglingRows(now);
                            }),
              0);
  }
  // AutoCreate over the income statement.
  Reopen();
  RestoreFStmtRows(Db(), 1, income, {true, true, true});
  CloseAll();
  EXPECT_GT(FailEachWrite([&] { AutoCreateFStmt(Db(), 1, TAutoStatement::BalanceSheet); },
                          [&] { EXPECT_EQ(Definition(1), balance); }),
            0);
}

// A child edits the income statement (a line deleted, or a balance sheet
// AutoCreated over it) and cancels (the restore), again and again; killed at
// random moments it leaves a whole definition with nothing dangling.
TEST_F(FinancialStmtFaultTest, AKilledEditAndCancelLeavesAWholeDefinition) {
  TFStmtDefinition deleted = income;
  deleted.Lines.erase(deleted.Lines.begin() + 1);  // "Sales", Seq 2
  deleted.Accounts.erase(deleted.Accounts.begin());
  deleted.Totals.erase(deleted.Totals.begin(), deleted.Totals.begin() + 2);
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    if (round % 2 == 0)
      DeleteFStmtLine(Db(), 1, 2);
    else
      AutoCreateFStmt(Db(), 1, TAutoStatement::BalanceSheet);
    RestoreFStmtRows(Db(), 1, income, {true, true, true});
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    const TFStmtDefinition now = Definition(1);
    EXPECT_TRUE(now == income || now == deleted || now == balance) << now.Lines.size() << " lines";
    ExpectNoDanglingRows(now);
    EXPECT_EQ(Definition(2).Lines.size(), balance.Lines.size()) << "the other statement is untouched";
    // A kill between an edit's commit and the cancel's leaves the edit; the
    // next child's rounds start from the income statement again.
    RestoreFStmtRows(Db(), 1, income, {true, true, true});
    Db().CloseDataSets();
    Db().Close();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
}

}  // namespace
}  // namespace qv7
