// The sample's two statement layouts printed over its vouchers, posted by
// the program's posting: the income statement prints its lines one after
// another in LineNo order, a line of several ranges sums each once, the
// rent beside its budget; the balance sheet's "Total Liabilities & Equity"
// is "Total Assets" with the opposite sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/FStmtRecord.h"
#include "app/ledger/FinancialStmtReport.h"
#include "app/ledger/JVPosting.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "tests/app/ledger/FStmtTestSupport.h"
#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

// Builds the sample, posts its vouchers, and compares the printed income statement and balance
// sheet with sums taken directly from the ledger tables. Posting has to come first, because the
// statements and the sums both rest on the totals it leaves, and ExpectBooksKept checks those
// totals against the history before anything is printed. The rent account then supplies the period
// and year for both statements. Sum works out an expected amount, Money gives it the printed form,
// and FirstPage supplies the page it is compared with.
class SampleStatementsTest : public qv7test::TSampleBuilds {
protected:
  // Amount Period of Year of Table ("GLActual") summed over the accounts
  // whose number Covers.
  static plat::Currency Sum(kestro::TKESTRODatabase& db, const char* table, int period, int year,
                            const std::function<bool(const std::string&)>& covers) {
    // Totals rows carry only the account's identifier, while covers judges account numbers, so the
    // chart is read first into a map from one to the other. An identifier missing from the chart
    // would reach covers as an empty string.
    std::map<std::int32_t, std::string> numbers;
    auto chart = LedgerTable(db, "c", "GLAccnt.DAT");
    chart->Open();
    for (chart->First(); !chart->Eof(); chart->Next())
      numbers[chart->FieldByName("GLAccountID")->AsInteger()] = chart->FieldByName("GLAccount")->AsString();
    chart->Close();
    auto totals = LedgerTable(db, "t", std::string(table) + ".DAT");
    totals->Open();
    // Starts at zero and stays there if no row matches, which is why the test also checks that the
    // printed rent is not "0.00". The period picks the column: period 3 reads "Amount3".
    plat::Currency sum;
    for (totals->First(); !totals->Eof(); totals->Next())
      if (totals->FieldByName("GLYear")->AsInteger() == year &&
          covers(numbers[totals->FieldByName("GLAccountID")->AsInteger()]))
        sum += totals->FieldByName("Amount" + std::to_string(period))->AsCurrency();
    totals->Close();
    return sum;
  }
  // The statement's first page for a period.
  const plat::TReportPage& FirstPage(TrptFinancialStmt& report, std::int32_t stmtID, const char* format, int period,
                                     int year) {
    // The four choices must be set before Prepare, and Prepare must run before Layout. The page is
    // returned by reference, so the report has to stay alive as long as the page is read, and
    // at(0) throws if nothing was laid out.
    report.SelectedStmtID = stmtID;
    report.SelectedColumnFormat = format;
    report.SelectedGLPeriod = period;
    report.SelectedGLYear = year;
    report.Prepare();
    return report.Layout(metrics).Pages.at(0);
  }
  plat::TFixedTextMetrics metrics;

  static std::string Money(plat::Currency value) {
    return plat::FormatCurr(kMoneyFormat, value, plat::UserFormatSettings());
  }
};

// The books after posting: debits equal credits; every actual totals row
// holds, per period, the sum of its history rows; each voucher of Reversing
// is reversed ("JVR") in the period after its own and nowhere else.
void ExpectBooksKept(kestro::TKESTRODatabase& db, const std::vector<std::int32_t>& reversing) {
  // Account, three subaccounts (-1 none), year, period.
  using TBookKey = std::array<std::int64_t, 6>;
  // Gives history rows and totals rows the same key so that the two maps can be compared. The
  // period is a parameter because a history row names its one period, while a totals row holds
  // twelve amounts. Account 12 without subaccounts in period 2 of 2025 becomes {12, -1, -1, -1,
  // 2025, 2}.
  auto keyOf = [](plat::TDataSet& row, int period) {
    TBookKey key{};
    const char* fields[] = {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"};
    for (std::size_t i = 0; i < 4; ++i) {
      plat::TField* field = row.FieldByName(fields[i]);
      // An empty subaccount becomes -1, which keeps it apart from a subaccount whose identifier is
      // 0.
      key[i] = field->IsNull() ? -1 : field->AsInteger();
    }
    key[4] = row.FieldByName("GLYear")->AsInteger();
    key[5] = period;
    return key;
  };
  std::map<TBookKey, plat::Currency> fromHistory, fromTotals;
  std::map<std::int32_t, std::set<int>> reversedIn;
  plat::Currency balance;
  auto history = LedgerTable(db, "tblGLHistBooks", "GLHist.DAT");
  history->Open();
  for (history->First(); !history->Eof(); history->Next()) {
    const plat::Currency amount = history->FieldByName("Amount")->AsCurrency();
    // Amounts are signed, so debits and credits cancel out and the whole history must add up to
    // exactly zero.
    balance += amount;
    fromHistory[keyOf(*history, history->FieldByName("GLPeriod")->AsInteger())] += amount;
    // Year and period are packed into one number, so period 4 of 2025 is 202504. The set folds the
    // many lines of one reversal into a single entry, while a reversal spread over two periods
    // would leave two.
    if (history->FieldByName("TransType")->AsString() == "JVR")
      reversedIn[history->FieldByName("JVID")->AsInteger()].insert(history->FieldByName("GLYear")->AsInteger() * 100 +
                                                                   history->FieldByName("GLPeriod")->AsInteger());
  }
  history->Close();
  EXPECT_EQ(balance, plat::Currency()) << "debits equal credits";
  auto totals = LedgerTable(db, "tblGLActualBooks", "GLActual.DAT");
  totals->Open();
  // Each actual row is unfolded into twelve entries. Adding instead of assigning means that rows
  // sharing a key are summed, as they are for the history.
  for (totals->First(); !totals->Eof(); totals->Next())
    if (totals->FieldByName("ActualBudget")->AsString() == "A")
      for (int period = 1; period <= 12; ++period)
        fromTotals[keyOf(*totals, period)] += totals->FieldByName("Amount" + std::to_string(period))->AsCurrency();
  totals->Close();
  // Zero sums are dropped from both maps. A totals row yields an entry for every period, even one
  // without postings, while the history has entries only where there are rows, so the maps would
  // otherwise differ by empty periods.
  std::erase_if(fromHistory, [](const auto& entry) { return entry.second == plat::Currency(); });
  std::erase_if(fromTotals, [](const auto& entry) { return entry.second == plat::Currency(); });
  // Two empty maps would compare equal, so this makes sure that something was posted at all.
  EXPECT_FALSE(fromHistory.empty());
  EXPECT_EQ(fromTotals, fromHistory);
  std::map<std::int32_t, std::set<int>> expected;
  auto vouchers = LedgerTable(db, "tblJVBooks", "JV.DAT");
  vouchers->Open();
  for (const std::int32_t id : reversing) {
    // A failed assertion leaves only this function, and the calling test goes on.
    ASSERT_TRUE(vouchers->Locate("JVID", plat::Variant(id), {}));
    const TPeriod after = PeriodAfter(
        {vouchers->FieldByName("GLYear")->AsInteger(), vouchers->FieldByName("GLPeriod")->AsInteger()});
    // A voucher in period 3 of 2025 is expected back as 202504. The maps are compared whole, so a
    // reversal of a voucher that is not in the list fails the check as well.
    expected[id] = {after.Year * 100 + after.Period};
  }
  vouchers->Close();
  EXPECT_EQ(reversedIn, expected);
}

TEST_F(SampleStatementsTest, TheLayoutsPrintThePostedSampleVouchers) {
  const std::string folder = dir.File("Statements");
  qv7test::fs::create_directories(folder);
  qv7test::TSampleFolder company(folder, "Statements");
  company.CreateTables();
  company.Build(qv7test::BuildOn(2025, 3, 31, false));
  kestro::TKESTRODatabase& db = company.Database();
  // The list is taken before posting, since it holds only what still waits to be posted.
  const std::vector<std::int32_t> vouchers = UnpostedJVs(db);
  EXPECT_EQ(PostJVs(db, vouchers).Posted, 34);
  ExpectBooksKept(db, {1, 21});

  // The period of the rent: the one with most of its history.
  int period = 0, year = 0;
  {
    // History rows hold the account's identifier, so the number "6000" is looked up in the chart
    // first.
    auto chart = LedgerTable(db, "c", "GLAccnt.DAT");
    chart->Open();
    ASSERT_TRUE(chart->Locate("GLAccount", plat::Variant("6000"), {}));
    const std::int32_t rent = chart->FieldByName("GLAccountID")->AsInteger();
    chart->Close();
    auto history = LedgerTable(db, "h", "GLHist.DAT");
    history->Open();
    for (history->First(); !history->Eof(); history->Next())
      if (history->FieldByName("GLAccountID")->AsInteger() == rent) {
        // Each matching row overwrites the pair, so the last rent row read decides. Both stay 0 if
        // there is none, which the assertion below catches.
        period = history->FieldByName("GLPeriod")->AsInteger();
        year = history->FieldByName("GLYear")->AsInteger();
      }
    history->Close();
  }
  ASSERT_GT(period, 0) << "a posted rent voucher";

  TrptFinancialStmt income(db);
  const plat::TReportPage& page = FirstPage(income, 0, "Net Change: Compare budget", period, year);
  // Headings in LineNo order with nothing in between for LineNo 1.
  std::vector<std::string> headings;
  // The Detail band also prints amounts, so the set is used to pick out the headings. The vector
  // keeps their order and any repeats, which is what the comparison is about.
  std::set<std::string> known;
  for (const TFStmtLinRecord& line : ReadFStmtDefinition(db, 0).Lines)
    if (!line.LineHeading.empty()) {
      headings.push_back(line.LineHeading);
      known.insert(line.LineHeading);
    }
  std::vector<std::string> printed;
  for (const std::string& text : page.Texts("Detail"))
    if (known.count(text))
      printed.push_back(text);
  EXPECT_EQ(printed, headings);
  EXPECT_EQ(page.Texts("Detail").at(0), "Sales") << "the missing LineNo 1 leaves no line";
  // The rent beside its budget.
  const auto rent = [](const std::string& account) { return account == "6000"; };
  // The two texts after the heading are the actual and the budget amount, in that order. The
  // leading spaces belong to the heading and are needed for the match.
  const std::vector<std::string> rentLine = qv7test::PrintedAfter(page, "  Rent on Building", 2);
  EXPECT_EQ(rentLine, (std::vector<std::string>{Money(Sum(db, "GLActual", period, year, rent)),
                                                Money(Sum(db, "GLBudget", period, year, rent))}));
  // Without this, a statement and a sum that were both zero would agree and prove nothing.
  EXPECT_NE(rentLine.at(0), "0.00");
  // Several ranges, each summed once.
  const auto office = [](const std::string& account) {
    // Account numbers are compared as text, character by character: "5112" lies between the
    // bounds, "5115" does not, and "5125" is let in on its own.
    return (account >= "5111" && account <= "5114") || account == "5125";
  };
  EXPECT_EQ(qv7test::PrintedAfter(page, "  Office Expenses", 1),
            std::vector<std::string>{Money(Sum(db, "GLActual", period, year, office))});

  TrptFinancialStmt balance(db);
  // The balance sheet gets a report object of its own, with the same period and year as the income
  // statement.
  const plat::TReportPage& sheet = FirstPage(balance, 1, "Balance: Compare year", period, year);
  const std::string assets = qv7test::PrintedAfter(sheet, "Total Assets", 1).at(0);
  const std::string both = qv7test::PrintedAfter(sheet, "Total Liabilities & Equity", 1).at(0);
  EXPECT_NE(assets, "0.00");
  // Negative amounts print in parentheses, so "1,234.00" must face "(1,234.00)". Either side may
  // be the negative one, but two equal amounts of the same sign fail.
  EXPECT_TRUE(both == "(" + assets + ")" || assets == "(" + both + ")") << assets << " against " << both;
}

}  // namespace
}  // namespace qv7
