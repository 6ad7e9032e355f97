// The sample company's ledger master data: the anchors and the set a build
// takes, the rows as data against the schema, each set's ten tables
// against their fixtures, and the rules the layouts and the chart keep
// with each other, judged from the built tables alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/sample_import/SampleRows.h"
#include "app/shell/main/UserLocale.h"
#include "app/shell/schema/CompanySchema.h"
#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

using qv7test::BuildOn;
namespace fs = std::filesystem;
using qv7test::ParseDump;
using qv7test::TDumpRow;

// Checks the sample's ledger data in three steps: the date anchors and single values, the row
// lists against the schema, and whole companies built from them. The first two call the sample's
// functions directly and need no company. The SampleLedgerTest cases build a fresh company for
// each dump and then work on the dumped text alone. Ids and account numbers are therefore compared
// as strings there, and a null shows as the fixture's null text or, in a text field, as empty.
TEST(SampleAnchorsTest, TheMonthsBeforeTheBuildCrossTheYearWhereTheyMust) {
  struct TCase {
    int Month, Day;
    TSampleAnchors Expected;  // Today left 0: compared apart
  };
  // After Today, each row gives the current year and month, then the prior and the second prior
  // month, each followed by its year. Built in January 2025 these are 12 of 2024 and 11 of 2024;
  // in February only the second one falls in the old year.
  const TCase cases[] = {
      {1, 15, {0, 2025, 1, 12, 2024, 11, 2024}},
      {2, 10, {0, 2025, 2, 1, 2025, 12, 2024}},
      {3, 31, {0, 2025, 3, 2, 2025, 1, 2025}},
      {12, 1, {0, 2025, 12, 11, 2025, 10, 2025}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Month);
    // The fraction of a date is its time of day. At 0.99, late in the evening, rounding instead of
    // cutting would give the next day and fail.
    const TSampleAnchors a = SampleAnchors(kestro::EncodeDate(2025, c.Month, c.Day) + 0.99);
    const TSampleAnchors& e = c.Expected;
    EXPECT_EQ(a.Today, kestro::EncodeDate(2025, c.Month, c.Day)) << "the time of day is dropped";
    EXPECT_EQ(std::vector<int>({a.CurrentYear, a.CurrentMonth, a.PriorMonth, a.PriorMonthYear, a.SecondPriorMonth,
                                a.SecondPriorMonthYear}),
              std::vector<int>({e.CurrentYear, e.CurrentMonth, e.PriorMonth, e.PriorMonthYear, e.SecondPriorMonth,
                                e.SecondPriorMonthYear}));
  }
  // Built on 31 March: day 28 of the prior month is 28 February; the end of
  // the second prior month is 31 January, of the prior month 28 February.
  const TSampleBuild march = BuildOn(2025, 3, 31, false);
  // The number counts differently by kind: a day of the month for the first two, days added for
  // Today. 31 March plus 20 days is 20 April. The two month ends are given 0.
  const std::pair<TSampleValue, std::string> dates[] = {
      {D(TDateFrom::DayOfPriorMonth, 28), "2025-02-28"},
      {D(TDateFrom::DayOfCurrentMonth, 1), "2025-03-01"},
      {D(TDateFrom::EndOfSecondPriorMonth, 0), "2025-01-31"},
      {D(TDateFrom::EndOfPriorMonth, 0), "2025-02-28"},
      {D(TDateFrom::Today, 20), "2025-04-20"},
  };
  for (const auto& [value, text] : dates)
    EXPECT_EQ(qv7test::DateText(SampleVariant(value, march).AsDateTime()), text);
}

TEST(SampleAnchorsTest, EveryCanadianLocaleAndOnlyThoseGiveTheCanadianSet) {
  // The country decides, not the language: fr_CA is Canadian while fr_FR is generic. A locale
  // without a country, such as C, also ends up generic.
  const std::pair<const char*, const char*> cases[] = {
      {"en_CA", "Canada"},  {"fr_CA", "Canada"}, {"en_US", "Generic"},
      {"de_DE", "Generic"}, {"C", "Generic"},    {"fr_FR", "Generic"},
  };
  for (const auto& [locale, set] : cases)
    EXPECT_EQ(SampleSetName(LocaleCountryName(locale)), set) << locale;
  EXPECT_EQ(LocaleCountryName("C"), "unknown");
  EXPECT_EQ(SampleSetName("canada"), "Generic") << "the comparison respects case";
}

// The function handed to Fn below: it gets the build when the value is resolved, so its text can
// follow the anchors. The month has no leading zero.
plat::Variant MonthAndYear(const TSampleBuild& build) {
  return std::to_string(build.Anchors.PriorMonth) + "/" + std::to_string(build.Anchors.PriorMonthYear);
}

TEST(SampleAnchorsTest, EachKindOfValueResolvesForItsSet) {
  // A January date puts both prior months in 2024, so a value that paired a prior month with the
  // current year would show.
  const TSampleBuild canada = BuildOn(2025, 1, 15, true), generic = BuildOn(2025, 1, 15, false);
  EXPECT_TRUE(SampleVariant(NoValue(), canada).IsEmpty()) << "nothing assigned: the engine numbers the field";
  EXPECT_TRUE(SampleVariant(Null(), canada).IsNull());
  // With two texts the first is for the Canadian set and the second for the generic one; a single
  // text serves both.
  EXPECT_EQ(SampleVariant(T("Canada  V6E 1V1", "Sampleland"), canada).AsString(), "Canada  V6E 1V1");
  EXPECT_EQ(SampleVariant(T("Canada  V6E 1V1", "Sampleland"), generic).AsString(), "Sampleland");
  EXPECT_EQ(SampleVariant(T("Main"), generic).AsString(), "Main");
  EXPECT_EQ(SampleVariant(CanadianOnly("Canada"), canada).AsString(), "Canada");
  EXPECT_TRUE(SampleVariant(CanadianOnly("Canada"), generic).IsNull());
  // Account takes the Canadian account name and gives the generic set its own name for the same
  // account; the Canadian set keeps the name as written.
  EXPECT_EQ(SampleVariant(Account("Accounts Payable Journal - USD"), generic).AsString(),
            "Accounts Payable Journal - Foreign 1");
  EXPECT_EQ(SampleVariant(Account("GST Payable"), generic).AsString(), "Tax1 (GST) Payable");
  EXPECT_EQ(SampleVariant(Account("GST Payable"), canada).AsString(), "GST Payable");
  EXPECT_EQ(SampleVariant(A(TAnchor::SecondPriorMonthYear), canada).AsInteger(), 2024);
  EXPECT_EQ(SampleVariant(A(TAnchor::PriorMonth), canada).AsInteger(), 12);
  EXPECT_EQ(SampleVariant(Fn(MonthAndYear), canada).AsString(), "12/2024");
  EXPECT_DOUBLE_EQ(SampleVariant(F(2.2), canada).AsDouble(), 2.2);
  EXPECT_TRUE(SampleVariant(B(true), canada).AsBoolean());
  // In January the prior period is December of the year before.
  const TSampleValue rent = PeriodText("AP Invoice ", nullptr, TAnchor::PriorMonth, "", "R");
  // The parts join as text, month, separator, year and ending: "AP Invoice ", 12, nothing, 2024,
  // "R". A null second text means that the generic set uses the first one too.
  EXPECT_EQ(SampleVariant(rent, generic).AsString(), "AP Invoice 122024R");
  const TSampleValue bank =
      PeriodText("To reconcile CAD bank to ", "To reconcile Domestic bank to ", TAnchor::CurrentMonth, "/", " @1.5");
  EXPECT_EQ(SampleVariant(bank, canada).AsString(), "To reconcile CAD bank to 1/2025 @1.5");
  EXPECT_EQ(SampleVariant(bank, generic).AsString(), "To reconcile Domestic bank to 1/2025 @1.5");
  // The first number is multiplied by the second prior month and the second is added: 11125 x 11 =
  // 122375, less 262719 is -140344.
  EXPECT_DOUBLE_EQ(SampleVariant(PerPeriod(11125, -262719), canada).AsDouble(), 11125 * 11 - 262719.0)
      << "eleven periods to the end of November";
}

// The rows as data: each filled table's columns are the schema's, in its
// order; only auto-increment columns are left to the engine; the 58 tables
// are company tables in the order the builder fills them.
TEST(SampleRowsTest, ValueListsFollowTheSchemaAndTheTablesTheirOrder) {
  const std::span<const TSampleTable> tables = SampleTables();
  ASSERT_EQ(tables.size(), 58u);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const TSampleTable& table = tables[i];
    SCOPED_TRACE(table.Name);
    const TSchemaTable* schema = FindCompanyTable(table.Name);
    ASSERT_NE(schema, nullptr);
    EXPECT_STREQ(schema->Name, table.Name);
    if (i > 0) {
      std::string before = tables[i - 1].Name, name = table.Name;
      // The order ignores case, so both names are lowered first. The cast to unsigned char is
      // needed because tolower is undefined for negative character values.
      for (std::string* s : {&before, &name})
        std::transform(s->begin(), s->end(), s->begin(), [](unsigned char c) { return std::tolower(c); });
      // Strictly less, so a table listed twice fails as well as one out of order.
      EXPECT_LT(before, name);
    }
    EXPECT_EQ(table.Shared, std::string(table.Name) == "Company");
    // A table without rows has no values to match, so its column list is not compared.
    if (table.Rows == 0)
      continue;
    ASSERT_EQ(table.Columns.size(), schema->Columns.size());
    for (std::size_t c = 0; c < table.Columns.size(); ++c) {
      EXPECT_STREQ(table.Columns[c], schema->Columns[c].Name);
      const bool autoInc = schema->Columns[c].Type == plat::ftAutoInc;
      // The comparison works both ways: an ordinary column left without a value fails, and so does
      // an auto-increment column that is given one. A column meant to be null needs Null(), not
      // NoValue().
      for (std::size_t r = 0; r < table.Rows; ++r)
        EXPECT_EQ(table.Row(r)[c].Kind == TSampleValue::Nil, autoInc) << table.Columns[c] << " of row " << r;
    }
  }
  // These company tables must not be in the sample's list at all, not even with zero rows.
  for (const char* empty : {"APCheq", "GLActual", "GLHist", "Logo", "Shipto", "Users"})
    EXPECT_TRUE(std::none_of(tables.begin(), tables.end(), [&](const TSampleTable& t) {
      return std::string(t.Name) == empty;
    })) << empty;
}

class SampleLedgerTest : public qv7test::TSampleBuilds {
protected:
  // This overload hides the base class's two-argument one, so the call below has to name
  // TSampleBuilds.
  std::map<std::string, std::vector<std::string>> BuildAndDump(const TSampleBuild& build) {
    return TSampleBuilds::BuildAndDump(build, qv7test::NamesOf(SampleLedgerTables()));
  }
};

TEST_F(SampleLedgerTest, EachSetBuildsItsFixturesAndTheSetsDifferOnlyInTexts) {
  // Keys are table and column joined by a dot, as the comparison of the sets builds them. A column
  // missing here must hold the same text in both sets, row by row.
  const std::set<std::string> regional = {"Company.CompanyName",   "Company.AddressLine2", "Company.AddressLine3",
                                          "Currency.CurrencyName", "Bank.BankName",        "GLAccnt.AccountName"};
  // 15 January has both prior months in the year before; 31 March has a day that the prior month
  // lacks. Each date builds both sets.
  for (int month : {1, 3})
    ExpectFixturesAndSetsDifferingOnlyIn(2025, month, month == 1 ? 15 : 31, qv7test::NamesOf(SampleLedgerTables()),
                                         regional);
}

TEST_F(SampleLedgerTest, BuiltInJanuaryTheFiscalYearIsThePreviousAndTheBudgetsTheCurrent) {
  auto dumps = BuildAndDump(BuildOn(2025, 1, 15, false));
  EXPECT_EQ(ParseDump(dumps["Company"]).at(0).at("FiscalYear"), "2024");
  for (const TDumpRow& budget : ParseDump(dumps["GLBudget"]))
    EXPECT_EQ(budget.at("GLYear"), "2025");
  dumps = BuildAndDump(BuildOn(2025, 3, 31, false));
  EXPECT_EQ(ParseDump(dumps["Company"]).at(0).at("FiscalYear"), "2025");
}

// What the tables promise each other, read from the built tables only.
TEST_F(SampleLedgerTest, TheLayoutsTheChartAndTheCompanyRecordAgree) {
  auto dumps = BuildAndDump(BuildOn(2025, 2, 10, true));
  const std::vector<TDumpRow> accounts = ParseDump(dumps["GLAccnt"]), lines = ParseDump(dumps["FStmtLin"]),
                          ranges = ParseDump(dumps["FStmtLAc"]), links = ParseDump(dumps["FStmtLTo"]);
  std::set<std::string> accountIds;
  for (const TDumpRow& a : accounts)
    accountIds.insert(a.at("GLAccountID"));
  // The set drops duplicates, so this counts distinct ids. Ids 6 and 25 are gaps in the chart and
  // must stay unused.
  EXPECT_EQ(accountIds.size(), 72u);
  EXPECT_FALSE(accountIds.count("6") || accountIds.count("25"));

  // Every revenue and expense account in exactly one income statement
  // detail line; every asset and liability in one balance sheet line.
  auto detailLinesOf = [&](const std::string& stmt, const std::string& number) {
    // Holds the statement lines that cover the account. A failed insert means that two ranges of
    // one line both include it, which the returned size alone would hide.
    std::set<std::string> seqs;
    for (const TDumpRow& r : ranges) {
      // An empty AccountTo makes the range a single account.
      const std::string& to = r.at("AccountTo").empty() ? r.at("AccountFrom") : r.at("AccountTo");
      // Both ends are inclusive and compared as text, which matches numeric order only among
      // numbers of equal length: "900" sorts after "1000".
      if (r.at("StmtID") == stmt && r.at("AccountFrom") <= number && number <= to) {
        EXPECT_TRUE(seqs.insert(r.at("Seq")).second) << number << " twice in one line";
      }
    }
    return seqs.size();
  };
  for (const TDumpRow& a : accounts) {
    const int type = std::stoi(a.at("AccountType"));
    // Types 3 and 4 belong to statement "0", types 1 and 2 to statement "1". Accounts of other
    // types are not checked.
    const std::string statement = type == 3 || type == 4 ? "0" : type == 1 || type == 2 ? "1" : "";
    if (!statement.empty()) {
      EXPECT_EQ(detailLinesOf(statement, a.at("GLAccount")), 1u) << a.at("GLAccount");
    }
  }

  // Ranges only on detail lines; links from a line to a total line of the
  // same statement, numbered in the order they were entered.
  std::map<std::pair<std::string, std::string>, std::string> typeOf;
  for (const TDumpRow& l : lines)
    typeOf[{l.at("StmtID"), l.at("Seq")}] = l.at("LineType");
  for (const TDumpRow& r : ranges) {
    // A range on a line that does not exist looks up an empty type here and fails the check below.
    const std::string type = typeOf[{r.at("StmtID"), r.at("Seq")}];
    EXPECT_TRUE(type == "Detail" || type == "Detail Revenue") << r.at("Seq") << " " << type;
  }
  std::map<std::string, int> linksOf;
  int lastEntered = 0;
  for (const TDumpRow& link : links) {
    ++linksOf[link.at("StmtID")];
    // The lookup uses count because the subscript would add a missing line to the map instead of
    // reporting it.
    EXPECT_TRUE(typeOf.count({link.at("StmtID"), link.at("Seq")}));
    const std::string total = typeOf[{link.at("StmtID"), link.at("TotalLineSeq")}];
    EXPECT_TRUE(total == "Total" || total == "Total Revenue") << link.at("TotalLineSeq");
    const int entered = std::stoi(link.at("SeqEntered"));
    // The numbers start above 0 and keep rising from one statement to the next, as lastEntered is
    // not reset between them.
    EXPECT_GT(entered, lastEntered);
    lastEntered = entered;
  }
  EXPECT_EQ(linksOf["0"], 52);
  EXPECT_EQ(linksOf["1"], 21);

  int highestStmt = -1;
  for (const TDumpRow& s : ParseDump(dumps["FStmt"]))
    highestStmt = std::max(highestStmt, std::stoi(s.at("StmtID")));
  // A new statement takes its id from this counter, so it must lie beyond every id in use.
  EXPECT_GT(std::stoi(ParseDump(dumps["FStmtCtl"]).at(0).at("NextStmtID")), highestStmt);

  // The company's default accounts and currency, and each currency's and
  // bank's accounts, exist.
  const TDumpRow company = ParseDump(dumps["Company"]).at(0);
  EXPECT_EQ(company.at("ApplicationVersion"), kApplicationVersion);
  for (const char* field : {"DfltSalesGLAccountID", "DfltCOGSGLAccountID", "DfltInventoryGLAccountID"})
    EXPECT_TRUE(accountIds.count(company.at(field))) << field;
  std::set<std::string> currencies;
  for (const TDumpRow& c : ParseDump(dumps["Currency"])) {
    currencies.insert(c.at("CurrencyID"));
    for (const char* field : {"APGLAccountID", "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID"})
      EXPECT_TRUE(accountIds.count(c.at(field))) << field;
    const bool home = c.at("CurrencyID") == company.at("DefaultCurrencyID");
    // Each equality checks two things: the home currency has no exchange rate and no gain or loss
    // account, and every other currency has both.
    EXPECT_EQ(c.at("ExchangeRate") == qv7test::kNullText, home);
    EXPECT_EQ(c.at("GainLossExchangeGLAccntID") == qv7test::kNullText, home);
  }
  EXPECT_TRUE(currencies.count(company.at("DefaultCurrencyID")));
  // A bank needs both its ledger account and its currency to exist.
  for (const TDumpRow& b : ParseDump(dumps["Bank"]))
    EXPECT_TRUE(accountIds.count(b.at("BankGLAccountID")) && currencies.count(b.at("CurrencyID")));
  for (const TDumpRow& b : ParseDump(dumps["GLBudget"]))
    EXPECT_TRUE(accountIds.count(b.at("GLAccountID")));
}

}  // namespace
}  // namespace qv7
