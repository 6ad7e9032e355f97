// Financial statements apart from their windows: AutoCreate's generated
// lines and numbers, the check of a definition against the chart, and the
// statement report's columns, signs and amounts in each format, drawn as
// PDF and PNG (QV7_REPORT_PAGES=<folder> keeps them for a look).
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>

#include "app/ledger/FStmtRecord.h"
#include "app/ledger/FinancialStmtReport.h"
#include "platform/report/ReportPainter.h"
#include "tests/app/ledger/FStmtTestSupport.h"

namespace qv7 {
namespace {

using qv7test::FStmtTest;
using qv7test::TLineRow;

// One account for each of the five type codes: 1 asset, 2 liability, 3 revenue, 4 expense, 5
// equity. Every section of a generated statement so gets one detail at least, and the chart size
// of five fixes the first total's Seq at 105.
class FStmtAutoCreateTest : public FStmtTest {
protected:
  void SetUp() override {
    FStmtTest::SetUp();
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "2000", "Payables", 2);
    AddAccount(3, "3000", "Capital", 5);
    // The name is cut to forty characters for the line heading, which ends inside the word
    // "forty": "Sales of a name that runs well past fort".
    AddAccount(4, "4000", "Sales of a name that runs well past forty characters", 3);
    AddAccount(5, "5000", "Costs", 4);
  }
};

// Headings and details take their Seq by counting up from 1, while totals start at 100 plus the
// number of accounts in the chart, here 100 + 5 = 105. The two runs stay apart, so a detail can be
// linked to its total by Seq alone.
TEST_F(FStmtAutoCreateTest, BuildsBothStatementsWithTotalsAboveEveryDetailSeq) {
  PutStatement(1, "Profit and Loss", "Net Change: Simple");
  PutStatement(2, "Balance Sheet", "Balance: Simple");
  // A leftover line and a range on an account that is not in the chart. Generation has to remove
  // both: a surviving range would belong to Seq 1, which is the Revenue heading afterwards.
  PutLine(1, 1, 1, "Old line", "Detail");
  PutRange(1, 1, "9999");
  TFStmtNumbers numbers = AutoCreateFStmt(Db(), 1, TAutoStatement::IncomeStatement);
  // The rows stand in print order with the Seq last, which is why 105 comes between 2 and 3. Blank
  // separator headings use up a Seq as well.
  const std::vector<TLineRow> income = {{"Revenue", "Heading", 1},
                                        {"Sales of a name that runs well past fort", "Detail Revenue", 2},
                                        {"Total Revenue", "Total Revenue", 105},
                                        {"", "Heading", 3},
                                        {"Expenses", "Heading", 4},
                                        {"Costs", "Detail", 5},
                                        {"Total Expenses", "Total", 106},
                                        {"", "Heading", 6},
                                        {"Net Income", "Total Revenue", 107}};
  EXPECT_EQ(LineRows(1), income);
  // The two counters part ways: the totals took 105 to 107, so 108 is the next Seq, while nine
  // lines were written, so 10 is the next line number.
  EXPECT_EQ(numbers.NextSeq, 108);
  EXPECT_EQ(numbers.NextLineNo, 10);
  TFStmtDefinition definition = Definition(1);
  // A range holds statement, line Seq, From and To; an empty To means the single account in From.
  EXPECT_EQ(definition.Accounts, (TFStmtLAcRecords{{1, 2, "4000", ""}, {1, 5, "5000", ""}})) << "the old range is gone";
  // A link holds statement, detail Seq and total Seq. Totals do not feed each other: Sales at Seq
  // 2 is linked to Total Revenue 105 and again to Net Income 107, and Costs at 5 to 106 and 107. A
  // detail without its second link would drop out of the net income.
  EXPECT_EQ(definition.Totals, (TFStmtLToRecords{{1, 2, 105}, {1, 2, 107}, {1, 5, 106}, {1, 5, 107}}));
  EXPECT_TRUE(CheckFStmt(Db(), 1).Valid()) << "a generated income statement";
  // Twice: the same lines and numbers.
  EXPECT_EQ(AutoCreateFStmt(Db(), 1, TAutoStatement::IncomeStatement).NextSeq, 108);
  // Comparing the whole definition shows that a second run replaces lines, ranges and links
  // instead of adding to them.
  EXPECT_EQ(Definition(1), definition);

  numbers = AutoCreateFStmt(Db(), 2, TAutoStatement::BalanceSheet);
  // Four totals here, 105 to 108, so the next Seq is 109. The retained earnings line comes before
  // the equity accounts themselves.
  const std::vector<TLineRow> balance = {{"ASSETS", "Heading", 1},
                                         {"Cash", "Detail", 2},
                                         {"Total Assets", "Total", 105},
                                         {"", "Heading", 3},
                                         {"", "Heading", 4},
                                         {"LIABILITIES & EQUITY", "Heading", 5},
                                         {"Liabilities", "Heading", 6},
                                         {"Payables", "Detail", 7},
                                         {"Total Liabilities", "Total", 106},
                                         {"", "Heading", 8},
                                         {"Equity", "Heading", 9},
                                         {"Retained Earnings Current Year", "Detail", 10},
                                         {"Capital", "Detail", 11},
                                         {"Total Equity", "Total", 107},
                                         {"Total Liabilities & Equity", "Total", 108}};
  EXPECT_EQ(LineRows(2), balance);
  EXPECT_EQ(numbers.NextSeq, 109);
  EXPECT_EQ(Definition(1), definition) << "another statement's lines stay";
  definition = Definition(2);
  // Revenue and expense accounts have no lines of their own on a balance sheet. 4000 and 5000 are
  // both ranges of the retained earnings line, Seq 10, which carries the year's result into
  // equity; left out, they would be reported as missing by CheckFStmt.
  EXPECT_EQ(definition.Accounts, (TFStmtLAcRecords{{2, 2, "1000", ""},
                                                   {2, 7, "2000", ""},
                                                   {2, 10, "4000", ""},
                                                   {2, 10, "5000", ""},
                                                   {2, 11, "3000", ""}}));
  // Liability and equity details feed both their section total and the grand total 108, while Cash
  // feeds 105 alone. That makes 105 and 108 the two sides of the balance sheet.
  EXPECT_EQ(definition.Totals, (TFStmtLToRecords{{2, 2, 105},
                                                 {2, 7, 106},
                                                 {2, 7, 108},
                                                 {2, 10, 107},
                                                 {2, 10, 108},
                                                 {2, 11, 107},
                                                 {2, 11, 108}}));
  EXPECT_TRUE(CheckFStmt(Db(), 2).Valid()) << "a generated balance sheet";

  // 40 accounts, none of them revenue: totals at 140.., the revenue heading
  // and total still there, retained earnings without revenue ranges.
  Empty("GLAccnt");
  // The first twenty accounts are expenses; the rest alternate, i = 20 giving type 1 and i = 21
  // type 2. That makes ten assets and ten liabilities, with no revenue and no equity account.
  for (int i = 0; i < 40; ++i)
    AddAccount(100 + i, std::to_string(6000 + i), "Account " + std::to_string(i), i < 20 ? 4 : 1 + i % 2);
  // 100 + 40 puts the first total at 140, and three totals end at 142. All forty accounts count,
  // although only the twenty expenses get a line on this statement.
  EXPECT_EQ(AutoCreateFStmt(Db(), 1, TAutoStatement::IncomeStatement).NextSeq, 143);
  std::vector<TLineRow> rows = LineRows(1);
  EXPECT_EQ(rows.at(0), (TLineRow{"Revenue", "Heading", 1}));
  // With no revenue account the total follows its heading directly, with nothing linked to it.
  EXPECT_EQ(rows.at(1), (TLineRow{"Total Revenue", "Total Revenue", 140}));
  EXPECT_EQ(rows.back(), (TLineRow{"Net Income", "Total Revenue", 142}));
  EXPECT_TRUE(CheckFStmt(Db(), 1).Valid());
  // The same start of 140 with the four totals of a balance sheet, 140 to 143.
  EXPECT_EQ(AutoCreateFStmt(Db(), 2, TAutoStatement::BalanceSheet).NextSeq, 144);
  definition = Definition(2);
  const auto earnings = std::find_if(definition.Lines.begin(), definition.Lines.end(), [](const TFStmtLinRecord& l) {
    return l.LineHeading == "Retained Earnings Current Year";
  });
  // An assertion that ends the test, since the count below reads earnings->Seq and must not do so
  // through the end iterator.
  ASSERT_NE(earnings, definition.Lines.end());
  EXPECT_EQ(std::count_if(definition.Accounts.begin(), definition.Accounts.end(),
                          [&](const TFStmtLAcRecord& range) { return range.Seq == earnings->Seq; }),
            20)
      << "one range per expense account";
}

// Title and format are judged separately. "Income 2026" stays while its format moves to Net
// Change, and "Profit" gives way to "Balance Sheet" while "Balance: Compare budget" stays. A
// format of the wrong family becomes the Simple one of the right family, and empty text is
// replaced by the defaults.
TEST(FStmtHeadingTest, AutoCreateKeepsOrSetsTitleAndFormat) {
  const struct {
    TAutoStatement Kind;
    const char *Title, *Format, *NewTitle, *NewFormat;
  } cases[] = {
      {TAutoStatement::IncomeStatement, "Profit and Loss", "Net Change: Compare year", "Profit and Loss",
       "Net Change: Compare year"},
      {TAutoStatement::IncomeStatement, "Income 2026", "Balance: Simple", "Income 2026", "Net Change: Simple"},
      {TAutoStatement::IncomeStatement, "Balance Sheet", "Balance: Simple", "Income Statement",
       "Net Change: Simple"},
      {TAutoStatement::BalanceSheet, "Balance at year end", "Net Change: Simple", "Balance at year end",
       "Balance: Simple"},
      {TAutoStatement::BalanceSheet, "Profit", "Balance: Compare budget", "Balance Sheet",
       "Balance: Compare budget"},
      {TAutoStatement::BalanceSheet, "", "", "Balance Sheet", "Balance: Simple"},
  };
  for (const auto& c : cases) {
    const TFStmtHeading heading = AutoCreateHeading(c.Kind, c.Title, c.Format);
    EXPECT_EQ(heading.Title, c.NewTitle) << c.Title;
    EXPECT_EQ(heading.Format, c.NewFormat) << c.Title;
  }
}

class FStmtValidationTest : public FStmtTest {};

// The three problem lists are independent, so one account can stand in several: 1500 is both
// doubled and of the wrong type on the income statement.
TEST_F(FStmtValidationTest, ListsMissingDoubledAndWrongTypeAccounts) {
  AddAccount(1, "1000", "Cash", 1);
  AddAccount(2, "10000", "Long Number", 1);
  AddAccount(3, "1500", "Receivables", 1);
  AddAccount(4, "1999", "Other", 1);
  AddAccount(5, "2000", "Payables", 2);
  AddAccount(6, "4000", "Sales", 3);
  AddAccount(7, "5000", "Costs", 4);
  // Builds an expected row. The check reports the type as a word, whereas AddAccount takes its
  // code.
  const auto row = [](const char* account, const char* name, const char* type) {
    return TFStmtAccountRow{account, name, type};
  };
  // An income statement: a range 1000..1999 (text order takes in 10000), the
  // single 1500 on another line, 5000 twice on one line, 4000 left out.
  PutStatement(1, "Income", "Net Change: Simple");
  PutLine(1, 1, 1, "Assets", "Detail");
  PutRange(1, 1, "1000", "1999");
  PutLine(1, 2, 2, "More", "Detail");
  // 1500 already lies inside 1000..1999 on the first line, so this doubles it across two lines.
  PutRange(1, 2, "1500");
  PutRange(1, 2, "5000");
  PutRange(1, 2, "5000x", "4999");  // From above To: covers nothing but From itself
  // To is inclusive, so this covers 5000 a second time after the single range above. 4999 is not
  // in the chart and adds nothing.
  PutRange(1, 2, "4999", "5000");
  TFStmtProblems problems = CheckFStmt(Db(), 1);
  EXPECT_TRUE(problems.IncomeStatement);
  EXPECT_EQ(problems.Title, "Income");
  EXPECT_FALSE(problems.Valid());
  EXPECT_EQ(problems.Missing, (std::vector<TFStmtAccountRow>{row("4000", "Sales", "Revenue")}))
      << "no asset, liability or equity account is missing from an income statement";
  // A doubled account is listed once, whether the second range is on another line, as for 1500, or
  // on the same line, as for 5000.
  EXPECT_EQ(problems.MoreThanOnce, (std::vector<TFStmtAccountRow>{row("1500", "Receivables", "Asset"),
                                                                  row("5000", "Costs", "Expense")}));
  // The list is in text order too, which puts 10000 between 1000 and 1500.
  EXPECT_EQ(problems.AccountType,
            (std::vector<TFStmtAccountRow>{row("1000", "Cash", "Asset"), row("10000", "Long Number", "Asset"),
                                           row("1500", "Receivables", "Asset"), row("1999", "Other", "Asset")}));

  // A balance sheet without the revenue and expense accounts lists them as
  // missing; a From above its To still counts the From account.
  PutStatement(2, "Balance Sheet", "Balance: Simple");
  PutLine(2, 1, 1, "All", "Detail");
  PutRange(2, 1, "1000", "1999");
  // This covers 2000 and nothing else. Were the ends swapped into 1000..2000, the four asset
  // accounts would be covered twice and MoreThanOnce would not be empty.
  PutRange(2, 1, "2000", "1000");
  problems = CheckFStmt(Db(), 2);
  EXPECT_FALSE(problems.IncomeStatement);
  EXPECT_EQ(problems.Missing,
            (std::vector<TFStmtAccountRow>{row("4000", "Sales", "Revenue"), row("5000", "Costs", "Expense")}));
  EXPECT_TRUE(problems.MoreThanOnce.empty());
  EXPECT_TRUE(problems.AccountType.empty()) << "a balance sheet takes every type";

  // The range rules on their own, without a statement: both ends are inclusive, an empty To
  // matches From exactly, and a From above To matches only From. "10000" falls in 1000..1999
  // because it sorts after its own prefix "1000" and its second character 0 sorts before 9.
  const struct {
    const char *From, *To, *Account;
    bool Covers;
  } ranges[] = {{"1000", "", "1000", true},      {"1000", "", "1001", false},  {"1000", "1999", "1500", true},
                {"1000", "1999", "1999", true},  {"1000", "1999", "2000", false}, {"1000", "1999", "10000", true},
                {"2000", "1000", "2000", true},  {"2000", "1000", "1500", false}};
  for (const auto& r : ranges)
    EXPECT_EQ(RangeCovers(r.From, r.To, r.Account), r.Covers) << r.From << ".." << r.To << " " << r.Account;
}

// A chart with totals and one statement whose lines differ in one property each, so that a wrong
// amount points to its cause. Debits are stored positive and credits negative.
class FStmtReportTest : public FStmtTest {
protected:
  void SetUp() override {
    FStmtTest::SetUp();
    SetCompany({{"CompanyName", "Acme Tools"}});
    AddAccount(1, "1000", "Cash", 1);
    AddAccount(2, "10000", "Long Number", 1);
    AddAccount(3, "1500", "Receivables", 1);
    AddAccount(4, "1999", "Other", 1);
    AddAccount(5, "2000", "Payables", 2);
    AddAccount(6, "4000", "Sales", 3);
    AddAccount(7, "4100", "Service", 3);
    AddAccount(8, "5000", "Costs", 4);
    AddSub(1, 7, "E", "East");
    Totals("GLActual", 6, 2026, {{1, -200}, {3, -500}});
    // Period 12 is the period before January 2026 in the month comparison. It must stay out of
    // last year's year to date at period 3, which is 300 and not 370.
    Totals("GLActual", 6, 2025, {{3, -300}, {12, -70}});
    Totals("GLActual", 7, 2026, {{3, -500}});
    Totals("GLActual", 8, 2026, {{3, 600}});
    // The opening balance of 1,000 belongs to the Balance formats only: there the cash range gives
    // 1,113.00, against 113.00 as a net change to date.
    Totals("GLActual", 1, 2026, {{0, 1000}, {3, 25}});
    // A second row of the same account and year under subaccount 7. Without a selected subaccount
    // both rows add up, 25 + 75; with 7 selected only the 75 remains.
    Totals("GLActual", 1, 2026, {{3, 75}}, 7);
    Totals("GLActual", 3, 2026, {{3, 10}});
    Totals("GLActual", 4, 2026, {{3, 1}});
    Totals("GLActual", 2, 2026, {{3, 2}});
    // Just outside the cash range. Taken in by mistake, it would turn 113.00 into (387.00).
    Totals("GLActual", 5, 2026, {{3, -500}});
    Totals("GLBudget", 6, 2026, {{1, -150}, {3, -450}});
    PutStatement(1, "Operations", "Net Change: Simple");
    PutLine(1, 1, 1, "Revenue", "Heading");
    PutLine(1, 2, 2, "Sales R", "Detail Revenue");
    PutRange(1, 2, "4000");
    PutLink(1, 2, 10);
    // The same account as the line above, as a plain Detail, to show the sign without the revenue
    // treatment. It has no link, because a second one would count 4000 twice in Net Income.
    PutLine(1, 3, 3, "Sales D", "Detail");
    PutRange(1, 3, "4000");
    PutLine(1, 4, 4, "Service", "Detail Revenue");
    PutRange(1, 4, "4100");
    PutLink(1, 4, 10);
    PutLine(1, 5, 5, "Costs", "Detail");
    PutRange(1, 5, "5000");
    PutLink(1, 5, 10);
    // Seq 10 but line number 6: links point to the Seq, while the line number gives the place on
    // the page.
    PutLine(1, 10, 6, "Net Income", "Total Revenue");
    PutLine(1, 6, 7, "Cash range", "Detail");
    PutRange(1, 6, "1000", "1999");
    // A detail without a range, which still prints its zero amounts.
    PutLine(1, 7, 8, "Nothing", "Detail");
  }

  // A totals row: slot 0 the opening balance, 1..12 the periods.
  void Totals(const std::string& table, std::int32_t account, int year, const std::vector<std::pair<int, double>>& amounts,
              std::int32_t sub1 = 0) {
    std::vector<std::pair<std::string, plat::Variant>> row = {
        {"GLAccountID", account}, {"GLYear", year}, {"ActualBudget", table == "GLActual" ? "A" : "B"}};
    // The column is left out of the row when no subaccount is given, rather than stored as 0.
    if (sub1)
      row.emplace_back("SubAccount1ID", sub1);
    for (const auto& [slot, amount] : amounts)
      row.emplace_back(slot == 0 ? "OpeningBal" : "Amount" + std::to_string(slot), amount);
    Put(table, row);
  }

  // Selects statement, format and period, then runs Prepare before Layout and returns the first
  // page. The page is a reference to what Layout returned, so the report has to outlive its use.
  const plat::TReportPage& Run(TrptFinancialStmt& report, const char* format, int period, int year,
                               std::int32_t sub1 = 0) {
    report.SelectedStmtID = 1;
    report.SelectedStmtTitle = "Operations";
    report.SelectedColumnFormat = format;
    report.SelectedGLPeriod = period;
    report.SelectedGLYear = year;
    report.SelectedSubAccount1ID = sub1;
    report.CompanyName = "Acme Tools";
    report.Prepare();
    return report.Layout(metrics).Pages.at(0);
  }

  plat::TFixedTextMetrics metrics;
};

// Each case reads the amounts behind one line's heading. Filled Headings also check the column
// titles; empty ones mean that an earlier case of that format did so or that the columns are not
// the point. In the Balance formats even a revenue line keeps the stored sign: Sales R prints
// (700.00), from -200 and -500.
TEST_F(FStmtReportTest, ColumnsSignsAndAmountsOfEachFormat) {
  using V = std::vector<std::string>;
  const struct {
    const char* Format;
    int Period, Year;
    std::int32_t Sub1;
    V Headings;
    const char* Line;
    V Printed;
  } cases[] = {
      // A revenue credit prints positive on a revenue line, in parentheses on a plain one.
      {"Net Change: Simple", 3, 2026, 0, {"This Period", "Year to Date"}, "Sales R", {"500.00", "700.00"}},
      {"Net Change: Simple", 3, 2026, 0, {}, "Sales D", {"(500.00)", "(700.00)"}},
      // Revenue credits of 1,000.00 and expense debits of 600.00.
      {"Net Change: Simple", 3, 2026, 0, {}, "Net Income", {"400.00", "600.00"}},
      // Text order: 10000 lies in 1000..1999, 2000 does not.
      {"Net Change: Simple", 3, 2026, 0, {}, "Cash range", {"113.00", "113.00"}},
      {"Net Change: Simple", 3, 2026, 0, {}, "Nothing", {"0.00", "0.00"}},
      {"Net Change: Simple", 3, 2026, 7, {}, "Cash range", {"75.00", "75.00"}},
      {"Balance: Simple", 3, 2026, 0, {"Balance"}, "Sales R", {"(700.00)"}},
      {"Balance: Simple", 3, 2026, 0, {}, "Sales D", {"(700.00)"}},
      {"Balance: Simple", 3, 2026, 0, {}, "Cash range", {"1,113.00"}},
      {"Net Change: Compare month",
       1,
       2026,
       0,
       {"This Period", "Last Period", "Variance", "Year to Date"},
       "Sales R",
       {"200.00", "70.00", "130.00", "200.00"}},
      {"Net Change: Compare budget",
       3,
       2026,
       0,
       {"Actual", "Budget", "Variance", "Actual YTD", "Budget YTD", "Variance"},
       "Sales R",
       {"500.00", "450.00", "50.00", "700.00", "600.00", "100.00"}},
      {"Net Change: Compare year",
       3,
       2026,
       0,
       {"This Year", "Last Year", "Variance", "This YTD", "Last YTD", "Variance"},
       "Sales R",
       {"500.00", "300.00", "200.00", "700.00", "300.00", "400.00"}},
      // No rows of the year before: the last-year columns print 0.00.
      {"Net Change: Compare year", 3, 2025, 0, {}, "Sales R", {"300.00", "0.00", "300.00", "300.00", "0.00", "300.00"}},
      {"Balance: Compare year", 3, 2026, 0, {"This Year", "Last Year", "Variance"}, "Sales D",
       {"(700.00)", "(300.00)", "(400.00)"}},
      {"Balance: Compare budget", 3, 2026, 0, {"Actual", "Budget", "Variance"}, "Sales D",
       {"(700.00)", "(600.00)", "(100.00)"}},
  };
  for (const auto& c : cases) {
    // A fresh report for each case, so no selection or amount carries over from the one before.
    TrptFinancialStmt report(Db());
    const plat::TReportPage& page = Run(report, c.Format, c.Period, c.Year, c.Sub1);
    const std::string where = std::string(c.Format) + " / " + c.Line;
    // The number of texts read is taken from the expected list, so a case may check only as many
    // columns as it names.
    EXPECT_EQ(qv7test::PrintedAfter(page, c.Line, c.Printed.size()), c.Printed) << where;
    if (!c.Headings.empty()) {
      EXPECT_EQ(page.Texts("ColumnHeader"), c.Headings) << where;
    }
    // A heading prints no amounts: the next text is the next line's heading.
    EXPECT_EQ(qv7test::PrintedAfter(page, "Revenue", 1), V{"Sales R"}) << where;
    // The period is printed with two digits, as in "Period: 03/2026".
    EXPECT_NE(page.FindText("Period: " + std::string(c.Period < 10 ? "0" : "") + std::to_string(c.Period) + "/" +
                            std::to_string(c.Year)),
              nullptr)
        << where;
  }
}

TEST_F(FStmtReportTest, ATitledPageDrawnAsPdfAndPng) {
  TrptFinancialStmt report(Db());
  report.SubaccountsCaption = "East";
  const plat::TReportPage& page = Run(report, "Net Change: Compare budget", 3, 2026);
  for (const char* text : {"Operations", "Acme Tools", "Period: 03/2026", "East"})
    EXPECT_NE(page.FindText(text), nullptr) << text;
  // Without the variable the pages go to the test's own folder.
  const char* keep = std::getenv("QV7_REPORT_PAGES");
  const std::filesystem::path folder = keep ? std::filesystem::path(keep) : dir.Path();
  const std::string pdf = (folder / "FinancialStatement.pdf").string();
  plat::WritePdf(report.Model(), pdf, report.Title);
  // A size check only: it shows that a document was written, not what is on it.
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
  QImage image(850, 1100, QImage::Format_RGB32);
  // A new QImage holds uninitialized pixels, so without this fill the search for ink below would
  // prove nothing.
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved and read.
    QPainter painter(&image);
    plat::PaintPage(painter, report.Model(), 0, 1.0);
  }
  EXPECT_TRUE(image.save(QString::fromStdString((folder / "FinancialStatement.png").string())));
  // Something was drawn beyond the white page.
  bool inked = false;
  // Looks at every second pixel in both directions and stops at the first that is not white. An
  // RGB32 pixel reads back as opaque, so it can be compared with qRgb directly.
  for (int y = 0; y < image.height() && !inked; y += 2)
    for (int x = 0; x < image.width() && !inked; x += 2)
      inked = image.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_TRUE(inked);
  // Laid out again after a posting: the amounts are read afresh.
  {
    auto actual = Table("GLActual");
    // Both keys are needed because account 6 has a row for 2025 as well. A failed Locate ends the
    // test before another row can be edited.
    ASSERT_TRUE(actual->Locate("GLAccountID;GLYear", plat::Variant::Array({6, 2026}), {}));
    actual->Edit();
    actual->FieldByName("Amount3")->SetAsFloat(-900);
    actual->Post();
  }
  // Prepare is not called again: Layout alone reads the changed row, with the selections of the
  // first run still set.
  const plat::TReportPage& again = report.Layout(metrics).Pages.at(0);
  EXPECT_EQ(qv7test::PrintedAfter(again, "Sales R", 1), std::vector<std::string>{"900.00"});
  // 900 from Sales and 500 from Service less 600 of Costs.
  EXPECT_EQ(qv7test::PrintedAfter(again, "Net Income", 1), std::vector<std::string>{"800.00"});
}

}  // namespace
}  // namespace qv7
