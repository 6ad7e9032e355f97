// The shared entry pieces: account texts, periods, the period checks of a
// save, two-digit years and the counter table.
#include "app/ledger/EntrySupport.h"

#include "app/ledger/JVRecord.h"
#include "tests/app/ledger/LedgerFixture.h"

namespace qv7 {
namespace {

using qv7test::LedgerTest;
using qv7test::TScriptedMessages;

// Plain tables of cases cover the helpers that need no company, and the later tests use the ledger
// fixture, whose SetCompany writes the fields that Company() then supplies to the code under test.
// CheckPeriod only returns a verdict, while CheckEntryPeriod acts on it by raising an error or
// asking a question. Company fields stay set between calls within a test, so the order of the
// SetCompany calls matters.
TEST(EntryTexts, AccountWithSubaccountsMarksEmptyLevelsBeforeAPresentOne) {
  struct TCase {
    std::array<std::string, 3> Codes;
    std::string Expected;
  } cases[] = {
      {{"", "", ""}, "1000"},         {{"A", "", ""}, "1000-A"},   {{"A", "", "C"}, "1000-A- -C"},
      {{"", "", "X"}, "1000- - -X"},  {{"", "B", ""}, "1000- -B"}, {{"A", "B", "C"}, "1000-A-B-C"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(GLAccountwSubs("1000", c.Codes), c.Expected);
  // Names skip an empty level altogether, whereas the account numbers above hold its place with a
  // space.
  EXPECT_EQ(AccountNamewSubs("Cash", {"East", "", "Retail"}), "Cash - East - Retail");
  EXPECT_EQ(AccountNamewSubs("Cash", {"", "", ""}), "Cash");
}

TEST(EntryTexts, PeriodsAndTwoDigitYears) {
  EXPECT_EQ(PeriodAfter({2026, 12}), (TPeriod{2027, 1}));
  EXPECT_EQ(PeriodAfter({2026, 3}), (TPeriod{2026, 4}));
  EXPECT_EQ(YearOfTwoDigits(0), 2000);
  // The century turns between 49 and 50: 49 is 2049 but 50 is 1950. Anything outside 0 to 99 gives
  // no year at all.
  EXPECT_EQ(YearOfTwoDigits(49), 2049);
  EXPECT_EQ(YearOfTwoDigits(50), 1950);
  EXPECT_EQ(YearOfTwoDigits(99), 1999);
  EXPECT_EQ(YearOfTwoDigits(100), std::nullopt);
  EXPECT_EQ(YearOfTwoDigits(-1), std::nullopt);
}

TEST_F(LedgerTest, PeriodChecksRunInOrderAgainstTheCompanyRecord) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, plat::Variant>> Company;
    TPeriod Period;
    TPeriodVerdict Expected;
  } cases[] = {
      {"no fiscal year", {{"FiscalYear", 0}}, {2026, 3}, TPeriodVerdict::NoFiscalYear},
      {"year before the fiscal year, whatever the ranges",
       {{"FiscalYear", 2009}, {"EPeriodFromYYYY", 2000}, {"EPeriodFromPP", 1}},
       {2008, 3},
       TPeriodVerdict::BeforeFiscalYear},
      {"allowed range open at the end", {{"EPeriodFromYYYY", 2026}, {"EPeriodFromPP", 2}}, {2030, 12}, TPeriodVerdict::Ok},
      {"allowed start not reached", {{"EPeriodFromYYYY", 2026}, {"EPeriodFromPP", 4}}, {2026, 3},
       TPeriodVerdict::OutsideAllowed},
      {"allowed end of year 0 period 5 refuses all", {{"EPeriodToPP", 5}}, {2026, 3}, TPeriodVerdict::OutsideAllowed},
      {"allowed end is inclusive", {{"EPeriodToYYYY", 2026}, {"EPeriodToPP", 3}}, {2026, 3}, TPeriodVerdict::Ok},
      {"past the allowed end", {{"EPeriodToYYYY", 2026}, {"EPeriodToPP", 3}}, {2026, 4},
       TPeriodVerdict::OutsideAllowed},
      {"past the expected end", {{"WPeriodToYYYY", 2026}, {"WPeriodToPP", 2}}, {2026, 3},
       TPeriodVerdict::OutsideExpected},
  };
  // A zero year with a zero period means no limit, so these values let any period from 2026 on
  // pass. A bound with only its period set still counts: an end of year 0, period 5 lies before
  // every real period and refuses them all.
  const std::vector<std::pair<std::string, plat::Variant>> neutral = {
      {"FiscalYear", 2026},   {"EPeriodFromYYYY", 0}, {"EPeriodFromPP", 0}, {"EPeriodToYYYY", 0},
      {"EPeriodToPP", 0},     {"WPeriodFromYYYY", 0}, {"WPeriodFromPP", 0}, {"WPeriodToYYYY", 0},
      {"WPeriodToPP", 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The neutral values go in first, or a limit set by one case would still hold in the next.
    SetCompany(neutral);
    SetCompany(c.Company);
    EXPECT_EQ(CheckPeriod(Company(), c.Period), c.Expected);
  }
  // The save: errors raise their text, the warning asks and OK goes on.
  SetCompany(neutral);
  // Period 3 is now one past the expected end but breaks no allowed limit, so only the warning can
  // come.
  SetCompany({{"WPeriodToYYYY", 2026}, {"WPeriodToPP", 2}});
  {
    TScriptedMessages script;
    script.Answer("GL Period is not within expected range \ras defined by \"Your Company\".", plat::mrCancel);
    EXPECT_THROW(CheckEntryPeriod(Company(), {2026, 3}), plat::EAbort);
    EXPECT_EQ(script.Calls().at(0).Request.Caption, "Warning");
    EXPECT_EQ(script.Calls().at(0).Request.DefaultButton, plat::mbCancel);
    script.Answer("", plat::mrOk);
    EXPECT_NO_THROW(CheckEntryPeriod(Company(), {2026, 3}));
  }
  // The expected end of 2026/2 is still set, yet the fiscal year error comes instead of the
  // warning, because that check runs first.
  SetCompany({{"FiscalYear", 2027}});
  try {
    CheckEntryPeriod(Company(), {2026, 3});
    ADD_FAILURE() << "no error";
  } catch (const plat::EAbort&) {
    ADD_FAILURE() << "silent";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message(), "GL Period is prior to current fiscal year \ras defined by \"Your Company\"");
  }
}

TEST_F(LedgerTest, DefaultPeriodTakesTheCompanysPeriodAndYearEachOnItsOwn) {
  const plat::TDateTime today = plat::EncodeDate(2026, 7, 14);
  EXPECT_EQ(DefaultPeriod(Company(), today), (TPeriod{2026, 7}));
  SetCompany({{"DefaultPeriodPP", 11}});
  EXPECT_EQ(DefaultPeriod(Company(), today), (TPeriod{2026, 11}));
  // A period of 0 counts as not set, so the month comes from today again while the year is the
  // company's: 2025/7.
  SetCompany({{"DefaultPeriodPP", 0}, {"DefaultPeriodYYYY", 2025}});
  EXPECT_EQ(DefaultPeriod(Company(), today), (TPeriod{2025, 7}));
}

}  // namespace
}  // namespace qv7
