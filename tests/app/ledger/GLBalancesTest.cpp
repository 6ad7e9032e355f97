// The GL totals inquiry: the running balance and net change of its rows in
// each data mode, empty rows, the filter's WHERE line and its year box, the
// printout with and without totals, the export, the columns the keyboard
// scrolls away and back, and the history and chart openers.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "app/ledger/FrozenColumnsGrid.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/GLBalancesForm.h"
#include "app/ledger/GLHistoryForm.h"
#include "app/ledger/LedgerStartup.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Every call works on the same hidden set, so each expectation depends on the calls before it. The
// arguments are the set, the requested left column, the row under the mouse (nullopt for the
// keyboard) and the current row; the result is the left column the grid should really take.
TEST(FrozenColumnsTopLeft, KeyboardScrollingHidesAmountsInOrderAndBringsThemBack) {
  TFrozenHidden hidden{};
  auto hiddenColumns = [&] {
    std::vector<int> columns;
    for (int column = 0; column < 16; ++column)
      if (hidden[static_cast<std::size_t>(column)])
        columns.push_back(column);
    return columns;
  };
  // Right: one step to column 1 hides the opening balance, each further
  // step the next period.
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 1, std::nullopt, 0), 1);
  EXPECT_EQ(hiddenColumns(), (std::vector<int>{4}));
  // The same request comes twice because the returned position stays at 1: asking for 2 is again
  // one step to the right, so each call hides one more column, 5 and then 6.
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 2, std::nullopt, 0), 1);
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 2, std::nullopt, 0), 1);
  EXPECT_EQ(hiddenColumns(), (std::vector<int>{4, 5, 6}));
  // Left: the last hidden comes back first; back to the start at the balance.
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 0, std::nullopt, 0), 1);
  EXPECT_EQ(hiddenColumns(), (std::vector<int>{4, 5}));
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 0, std::nullopt, 0), 1);
  // Only column 4 was still hidden, so this step empties the set and the result changes from 1 to
  // 0.
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 0, std::nullopt, 0), 0);
  EXPECT_EQ(hiddenColumns(), std::vector<int>{});
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 0, std::nullopt, 0), 0);
  // A jump: 1 while anything is hidden, else 0.
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 7, std::nullopt, 0), 0);
  // Set by hand, since a jump hides nothing itself: the same request for 7 gave 0 a moment ago and
  // gives 1 now.
  hidden[9] = true;
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 7, std::nullopt, 0), 1);
  // The mouse: on the current row 1; on another row (or the titles)
  // everything shows again.
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 5, 3, 3), 1);
  EXPECT_EQ(hiddenColumns(), (std::vector<int>{9}));
  // Row -1 stands for the titles. It differs from the current row 3, so the set is cleared and the
  // position falls back to 0.
  EXPECT_EQ(FrozenColumnsTopLeft(hidden, 5, -1, 3), 0);
  EXPECT_EQ(hiddenColumns(), std::vector<int>{});
}

// The first argument is a combo box index, one less than the stored AccountType: index 1 gives
// type 2. Index -1 and an empty year each drop their condition, and with both missing the whole
// line is empty, without a bare WHERE.
TEST(AccountRowsWhere, TypeAndYear) {
  EXPECT_EQ(AccountRowsWhere(1, 2007), "WHERE (AccountType = 2) AND (GLYear = 2007)");
  EXPECT_EQ(AccountRowsWhere(-1, 2007), "WHERE (GLYear = 2007)");
  EXPECT_EQ(AccountRowsWhere(4, std::nullopt), "WHERE (AccountType = 5)");
  EXPECT_EQ(AccountRowsWhere(-1, std::nullopt), "");
}

// Runs the totals form on three accounts: an asset with two totals rows, one of them on a
// subaccount, a revenue account with credits, and an expense account with no totals at all. The
// expected texts in the tests are worked out from these rows, so a change here moves them too.
class GLBalancesTest : public qv7test::LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    lookUps = std::make_unique<TdmLookUps>();
    // The quotes in the name are there for the export, which has to double them.
    AddAccount(100, "1000", "Bank \"Main\"", 1);
    AddAccount(200, "4000", "Sales", 3);
    AddAccount(300, "5000", "Rent", 4);
    // Subaccount id 5 with number 10 turns the account number of the 2025 row into 1000-10.
    AddSub(1, 5, "10", "East");
    // The asset: 100.00 opening, 50.00 in period 1, none in 2, -30.00 in 3,
    // zeros in 4 to 8 and none after.
    Actual({{"GLAccountID", 100}, {"GLYear", 2026}, {"OpeningBal", 100.0}, {"Amount1", 50.0}, {"Amount3", -30.0},
            {"Amount4", 0.0}, {"Amount5", 0.0}, {"Amount6", 0.0}, {"Amount7", 0.0}, {"Amount8", 0.0}});
    // A totals row with nothing in it.
    Actual({{"GLAccountID", 100}, {"SubAccount1ID", 5}, {"GLYear", 2025}, {"OpeningBal", 0.0}});
    // The revenue: credits.
    Actual({{"GLAccountID", 200}, {"GLYear", 2026}, {"OpeningBal", 0.0}, {"Amount1", -80.0}, {"Amount2", -20.0}});
    StartLedger(*window);
  }
  // The windows go first, then the look-ups, then the base fixture, the reverse of the order in
  // SetUp. A form that a test never opened costs nothing, as deleting a null pointer does nothing.
  void TearDown() override {
    for (const char* name : {"frmGLBalances", "frmGLBalancesFilter", "frmGLHistory", "frmGLHistoryFilter"})
      delete plat::FindWindow(name);
    lookUps.reset();
    LedgerTest::TearDown();
  }
  // Takes the row by value so it can add the mark for actual figures. Amounts left out of the row
  // stay null, which the form shows differently from a stored zero.
  void Actual(std::vector<std::pair<std::string, plat::Variant>> row) {
    row.emplace_back("ActualBudget", "A");
    Put("GLActual", row);
  }
  // Opens the form through the menu command, as a user would. The caller doesn't own it; TearDown
  // finds it by name and deletes it.
  TfrmGLBalances& Totals() {
    RunModuleCommand(*window, "mnuGLTotalsClick");
    auto* totals = dynamic_cast<TfrmGLBalances*>(plat::FindWindow("frmGLBalances"));
    EXPECT_NE(totals, nullptr);
    return *totals;
  }
  // The display texts of a row's fields, from Opening Balance to Period 12.
  std::vector<std::string> Amounts(plat::TDataSet& row) {
    // Reads display texts rather than values, because the data mode shows only in the texts. Index
    // 0 is the opening balance and index n is period n, 13 in all.
    std::vector<std::string> texts = {row.FieldByName("OpeningBal")->DisplayText()};
    for (int period = 1; period <= 12; ++period)
      texts.push_back(row.FieldByName("Period" + std::to_string(period))->DisplayText());
    return texts;
  }
  // Leaves the cursor at the end, so a caller that wants a certain row must move there again. A
  // null year reads as empty text, which is why an account without totals ends in a space.
  std::vector<std::string> Accounts(plat::TDataSet& rows) {
    std::vector<std::string> texts;
    for (rows.First(); !rows.Eof(); rows.Next())
      texts.push_back(rows.FieldByName("GLAccountwSubs")->AsString() + " " + rows.FieldByName("GLYear")->AsString());
    return texts;
  }
  std::unique_ptr<TdmLookUps> lookUps;
};

// One form goes through all the steps, so mode, WHERE line and sort order carry over from one part
// to the next; moving a part changes what the later ones start from.
TEST_F(GLBalancesTest, ModesEmptyRowsFilterPrintoutAndExport) {
  TfrmGLBalances& totals = Totals();
  kestro::TKESTROQuery& rows = totals.qryGLAccnt();
  EXPECT_EQ(plat::FromQString(totals.windowTitle()), "GL Totals");
  EXPECT_EQ(Accounts(rows), (std::vector<std::string>{"1000 2026", "1000-10 2025", "4000 2026", "5000 "}));

  // Auto: the asset as a running balance, a null period empty only while
  // the balance is nothing; the revenue as its net changes.
  const std::vector<std::string> asset = {"100.00", "150.00", "150.00", "120.00", "120.00", "120.00", "120.00",
                                          "120.00", "120.00", "120.00", "120.00", "120.00", "120.00"};
  const std::vector<std::string> nothing(13, "");
  std::vector<std::string> empty(13, "");
  empty[0] = "0.00";
  const std::vector<std::string> revenueNet = {"0.00", "80.00CR", "20.00CR", "", "", "", "", "", "", "", "", "", ""};
  // The credits add up: 80.00CR, then 20.00 more makes 100.00CR, which the null periods repeat
  // because the balance is no longer zero.
  const std::vector<std::string> revenueBalance = {"0.00",     "80.00CR",  "100.00CR", "100.00CR", "100.00CR",
                                                   "100.00CR", "100.00CR", "100.00CR", "100.00CR", "100.00CR",
                                                   "100.00CR", "100.00CR", "100.00CR"};
  // In Auto the asset matches its Balance texts and the revenue its NetChange texts. NetChange
  // also tells a stored zero, shown as 0.00, from a null, shown empty.
  const struct {
    TGLTotalsMode Mode;
    std::vector<std::string> Asset, Revenue;
  } modes[] = {{TGLTotalsMode::Auto, asset, revenueNet},
               {TGLTotalsMode::Balance, asset, revenueBalance},
               {TGLTotalsMode::NetChange,
                {"100.00", "50.00", "", "30.00CR", "0.00", "0.00", "0.00", "0.00", "0.00", "", "", "", ""},
                revenueNet}};
  for (const auto& mode : modes) {
    totals.SetMode(mode.Mode);
    // The rows are taken by position, in the order checked above: 1000, 1000-10, 4000, 5000.
    rows.First();
    EXPECT_EQ(Amounts(rows), mode.Asset);
    rows.Next();
    EXPECT_EQ(Amounts(rows), empty) << "zero opening, no amounts";
    rows.Next();
    EXPECT_EQ(Amounts(rows), mode.Revenue);
    rows.Next();
    EXPECT_EQ(Amounts(rows), nothing) << "an account without totals";
    EXPECT_TRUE(rows.FieldByName("GLYear")->IsNull());
  }

  // The printout: no totals in Auto, sums of the balances in Balance.
  for (const TGLTotalsMode mode : {TGLTotalsMode::Auto, TGLTotalsMode::Balance}) {
    TrptGLBalances report(Db());
    // The report gets the form's own SQL, so it prints the rows the list shows, while the mode is
    // passed separately.
    report.Select(totals.Sql(), mode);
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText(mode == TGLTotalsMode::Auto ? "Data: Auto (Balance or Net Change)" : "Data: Balance"),
              nullptr);
    const std::vector<std::string> summary = page.Texts("Summary");
    if (mode == TGLTotalsMode::Auto) {
      // In Auto one column holds the asset's balance next to the revenue's net change, and no sums
      // are printed for such a mix.
      EXPECT_TRUE(summary.empty());
    } else {
      // The label and 13 sums. Period 1 is 150.00 less 80.00, or 70.00; period 12 is 120.00 less
      // 100.00, or 20.00. The zero row and the account without totals add nothing.
      ASSERT_EQ(summary.size(), 14u);
      EXPECT_EQ(summary[0], "Report Totals:");
      EXPECT_EQ(summary[1], "100.00");
      EXPECT_EQ(summary[2], "70.00");
      EXPECT_EQ(summary[13], "20.00");
    }
  }

  // The export writes the stored amounts, with commas for a txt file.
  const std::string file = (std::filesystem::path(company) / ".." / "GLTotals.txt").string();
  {
    TScriptedMessages script;
    // The answer is queued before the click, since the export asks for its file name while the
    // click is still running.
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    totals.mnuExportClick();
  }
  // Binary mode keeps the carriage return at the end of each line, which the expected texts
  // include; text mode on Windows would drop it.
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "GLAccount,Sub1,Sub2,Sub3,AccountName,Sub1Name,Sub2Name,Sub3Name,AccountType,GLYear,OpeningBal,Period1,"
            "Period2,Period3,Period4,Period5,Period6,Period7,Period8,Period9,Period10,Period11,Period12\r");
  // The loop left the form in NetChange, yet period 3 is written as -30 and not as 30.00CR. Nulls
  // become empty fields, zeros stay 0, and quotes inside the name are doubled.
  EXPECT_EQ(lines[1], "\"1000\",,,,\"Bank \"\"Main\"\"\",,,,Asset,2026,100,50,,-30,0,0,0,0,0,,,,\r");
  EXPECT_EQ(lines[4], "\"5000\",,,,\"Rent\",,,,Expense,,,,,,,,,,,,,,\r");
  // Closed before the removal, because Windows doesn't delete a file that is still open.
  in.close();
  std::filesystem::remove(file);

  // The filter: type Liability and a year; then words in the year box.
  auto* filter = dynamic_cast<TfrmGLBalancesFilter*>(FindOrCreateModuleWindow("frmGLBalancesFilter"));
  ASSERT_NE(filter, nullptr);
  filter->show();
  filter->cboAccountType()->setCurrentIndex(1);
  filter->chkYearAll()->setChecked(false);
  filter->editYear()->setText("2007");
  filter->btnOKClick();
  EXPECT_EQ(totals.Sql()[10], "WHERE (AccountType = 2) AND (GLYear = 2007)");
  EXPECT_TRUE(totals.mnuFilter()->isChecked());
  EXPECT_EQ(plat::FromQString(totals.windowTitle()), "GL Totals (Filtered)");
  filter->show();
  filter->cboAccountType()->setCurrentIndex(-1);
  filter->editYear()->setText("2026");
  filter->btnOKClick();
  // Account 5000 has a null year, and a null never equals 2026, so a year condition removes it
  // along with the 2025 row.
  EXPECT_EQ(Accounts(rows), (std::vector<std::string>{"1000 2026", "4000 2026"})) << "no accounts without totals";
  for (const char* typed : {"2008) OR (1=1", "abc", "-5"}) {
    filter->show();
    filter->chkYearAll()->setChecked(false);
    filter->editYear()->setText(typed);
    EXPECT_EQ(MessageOf([&] { filter->btnOKClick(); }), "Year must be a whole number from 0 to 2050") << typed;
    EXPECT_EQ(totals.Sql()[10], "WHERE (GLYear = 2026)") << typed;
    EXPECT_TRUE(rows.Active());
    filter->btnCancelClick();
  }
  filter->show();
  filter->chkYearAll()->setChecked(false);
  // An empty box counts as no year even with the All box unchecked. The type is still -1, so no
  // condition is left and the menu mark goes off.
  filter->editYear()->setText("");
  filter->btnOKClick();
  EXPECT_EQ(totals.Sql()[10], "");
  EXPECT_FALSE(totals.mnuFilter()->isChecked());

  // The grid: scrolled right with the mouse away, the opening balance goes
  // first, then period 1; scrolled left they come back in reverse order.
  TmyDBGrid& grid = *totals.DBGrid1();
  // Reads the visible state of the real grid columns, so this checks that the form applies what
  // FrozenColumnsTopLeft decides.
  auto hiddenColumns = [&] {
    std::vector<int> columns;
    for (int column = 0; column < grid.ColumnCount(); ++column)
      if (!grid.Column(column).Visible())
        columns.push_back(column);
    return columns;
  };
  // Each step starts from the columns the one before it hid, so the order of the entries matters;
  // the repeated 2 hides one more column each time.
  const struct {
    int Left;
    std::vector<int> Hidden;
  } scrolls[] = {{1, {4}}, {2, {4, 5}}, {2, {4, 5, 6}}, {0, {4, 5}}, {0, {4}}, {0, {}}};
  for (const auto& scroll : scrolls) {
    grid.TopLeftChanged({0, scroll.Left, std::nullopt});
    EXPECT_EQ(hiddenColumns(), scroll.Hidden) << scroll.Left;
  }

  // Sorting by name rewrites the last line.
  totals.mnuSortClick(true);
  EXPECT_EQ(totals.Sql()[11],
            "ORDER BY g.AccountName, s1.SubAccountName, s2.SubAccountName, s3.SubAccountName, a.GLYear");
  // Rent sorts before Sales, so 5000 now precedes 4000. The row without a subaccount comes before
  // East, as its subaccount name is null, and the empty filter has brought 5000 back.
  EXPECT_EQ(Accounts(rows), (std::vector<std::string>{"1000 2026", "1000-10 2025", "5000 ", "4000 2026"}));
}

TEST_F(GLBalancesTest, HistoryOfARowAndTheChartsTotals) {
  // Two entries on the same account that differ in year, so a history limited to the account alone
  // would show both.
  Put("GLHist", {{"GLAccountID", 200}, {"GLYear", 2026}, {"GLPeriod", 1}, {"Source", "GL"}, {"TransType", "JV"},
                 {"JVNumber", 7}, {"TransDate", plat::Variant::Date(46100)}, {"Amount", -80.0}});
  Put("GLHist", {{"GLAccountID", 200}, {"GLYear", 2025}, {"GLPeriod", 1}, {"Source", "GL"}, {"TransType", "JV"},
                 {"JVNumber", 3}, {"TransDate", plat::Variant::Date(45700)}, {"Amount", -5.0}});
  // Tested before the call because it is a callable variable that may be empty, not a plain
  // function.
  ASSERT_TRUE(ShowGLTotalsOfAccount);
  ShowGLTotalsOfAccount(*window, 200);
  auto* totals = dynamic_cast<TfrmGLBalances*>(plat::FindWindow("frmGLBalances"));
  ASSERT_NE(totals, nullptr);
  EXPECT_TRUE(totals->isVisible());
  EXPECT_EQ(totals->qryGLAccnt().FieldByName("GLAccount")->AsString(), "4000");
  // Takes account and year from the current row, which is why the opener must have placed the list
  // on account 4000 first.
  totals->mnuHistoryClick();
  auto* history = dynamic_cast<TfrmGLHistory*>(plat::FindWindow("frmGLHistory"));
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->tblGLHist().IndexName(), "GLAccntIDPeriodDateJVDESC");
  // The count is needed because the loop would also pass on an empty table.
  int shown = 0;
  for (history->tblGLHist().First(); !history->tblGLHist().Eof(); history->tblGLHist().Next()) {
    EXPECT_EQ(history->tblGLHist().FieldByName("GLYear")->AsInteger(), 2026);
    ++shown;
  }
  EXPECT_EQ(shown, 1);
  auto* filter = dynamic_cast<TfrmGLHistoryFilter*>(plat::FindWindow("frmGLHistoryFilter"));
  ASSERT_NE(filter, nullptr);
  // The filter form has to show the year the history was opened with, or its next OK would start
  // from other settings than those in effect.
  EXPECT_EQ(plat::FromQString(filter->editYear()->text()), "2026");
  EXPECT_FALSE(filter->chkYearAll()->isChecked());
}

}  // namespace
}  // namespace qv7
