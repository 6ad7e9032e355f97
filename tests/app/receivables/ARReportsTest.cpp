// The AR reports on their page models: the aged reports' age boundaries,
// the minimum owing and days old leaving a customer out whole, the domestic
// line at the currency's present rate, and the wizard's unqualified
// currency and customer columns taken from ARInv; the history's condition
// lines, period line and totals; the statements' pages per customer.
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app/receivables/ARHistoryReport.h"
#include "app/receivables/ARReportsForm.h"
#include "app/receivables/ARStatementsReport.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/ModuleCommands.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/payables/AgeColumns.h"
#include "tests/app/receivables/ARInvoiceFixture.h"
#include "tests/platform/report/KeptPages.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

namespace qv7 {
namespace {

// Writes invoices and payments straight into the tables, without posting, and checks what the AR
// reports select, print and total, and how the report wizard turns its boxes into a selection. The
// report tests share one path: fill a TAPReportSelection, call Select, then Layout, and read the
// texts of the resulting pages by band name. The wizard tests open the form through its menu
// command, call its exit and click handlers, and read Selection() back. The aged reports and
// statements count from this fixed date, so the expected ages do not depend on the day of the run.
const plat::TDateTime kAgedAsOf = plat::EncodeDate(2026, 3, 31);

class ARReportsTest : public qv7test::ARInvoiceTest {
protected:
  // Cole shares currency 1 with Ames, so two customers without a rate stand beside Bell, whose
  // euros have one. Cole's row sets no PrintStatement, which the statements test relies on.
  void SetUp() override {
    ARInvoiceTest::SetUp();
    PutRow("Customer", 10002, {{"CustomerNo", "1003"}, {"CustomerName", "Cole Dollar"}, {"CurrencyID", 1}});
  }

  // An open invoice Days old at the as-of date, in Currency as stored on it.
  void OpenInvoice(std::int32_t id, std::int32_t customer, int days, double owing, std::int32_t currency = 1) {
    // The date is worked back from the as-of date, so a negative Days gives an invoice dated after
    // it. The amount equals the owing, and an owing of 0.0 therefore makes an invoice that is not
    // open.
    PutRow("ARInv", id,
           {{"CustomerID", customer},
            {"InvoiceNo", "R" + std::to_string(id)},
            {"InvoiceDate", plat::Variant::Date(kAgedAsOf - days)},
            {"InvoiceAmount", owing},
            {"Owing", owing},
            {"CurrencyID", currency},
            {"Posted", true}});
  }

  // Zero for either minimum means no minimum: nothing is left out and no condition text is printed
  // for it. The fields not set here keep the selection's own defaults.
  static TAPReportSelection AsOf(double minOwing = 0, int minDays = 0) {
    TAPReportSelection selection;
    selection.AsOfDate = kAgedAsOf;
    selection.MinOwing = plat::Currency::FromDouble(minOwing);
    selection.MinDays = minDays;
    return selection;
  }

  // Changes Given's fields of Customer's row.
  void EditCustomer(std::int32_t customer, const qv7test::TRow& given) {
    auto rows = Table("Customer");
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // the row unchanged and fails again later.
    ASSERT_TRUE(rows->Locate("CustomerID", plat::Variant(customer), {}));
    rows->Edit();
    for (const auto& [name, value] : given)
      rows->FieldByName(name)->SetAsVariant(value);
    rows->Post();
    rows->Close();
  }

  plat::TFixedTextMetrics metrics;
};

TEST_F(ARReportsTest, AgeBoundariesPutEachInvoiceInItsColumn) {
  // The last day of one column stands beside the first day of the next: 90 and 91, 60 and 61, 30
  // and 31. The day after the as-of date, age -1, belongs to the first column. The rows run from
  // oldest to newest because the detail lines are compared by position.
  const struct {
    int Days;
    int Bucket;
  } cases[] = {{91, 4}, {90, 3}, {61, 3}, {60, 2}, {31, 2}, {30, 1}, {-1, 1}};
  for (std::size_t row = 0; row < std::size(cases); ++row)
    OpenInvoice(static_cast<std::int32_t>(row + 1), 10000, cases[row].Days, 10.0 * static_cast<double>(row + 1));
  OpenInvoice(99, 10000, 5, 0.0);  // paid: not open
  TrptAgedTrialBalance report(Db());
  report.Select(AsOf());
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("Aged as of: 31 Mar 26"), nullptr);
  // Posted, number, date, age, amount, owing, and the owing again in its age column.
  const std::vector<std::string> detail = page.Texts("Detail");
  ASSERT_EQ(detail.size(), std::size(cases) * 7);
  // The seven texts of a line hold its owing twice, but not under which heading the second one
  // stands, so the column number has to come from AgeColumns.
  const std::vector<int> columns = qv7test::AgeColumns(page);
  ASSERT_EQ(columns.size(), std::size(cases));
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.Days);
    EXPECT_EQ(detail[row * 7 + 1], "R" + std::to_string(row + 1));
    EXPECT_EQ(detail[row * 7 + 3], std::to_string(c.Days));
    EXPECT_EQ(detail[row * 7 + 6], detail[row * 7 + 5]);
    EXPECT_EQ(columns[row], c.Bucket);
  }
  // The invoices owe 10.00 to 70.00 in the order of the cases. Column 1 has 60 + 70 = 130.00,
  // column 2 has 40 + 50 = 90.00, column 3 has 20 + 30 = 50.00 and column 4 has 10.00, together
  // 280.00. The last six texts are the domestic line, empty because Ames' currency has no rate.
  EXPECT_EQ(page.Texts("CustomerNoFooter"), (std::vector<std::string>{"Customer Totals:", "280.00", "130.00", "90.00",
                                                                      "50.00", "10.00", "", "", "", "", "", ""}));
  qv7test::TTempDir dir;
  qv7test::KeepFirstPage(report.Model(), qv7test::KeptPagesFolder("QV7_KEEP_REPORTS", dir.Path()), "AgedReceivables");
}

TEST_F(ARReportsTest, MinimumsLeaveCustomersOutOfEveryTotal) {
  OpenInvoice(1, 10000, 30, 60.0);  // Ames: 100.00, oldest 30 days, no rate
  OpenInvoice(2, 10000, 3, 40.0);
  OpenInvoice(3, 10001, 40, 100.0, 2);  // Bell: 100.00 at 1.25, oldest 40 days
  OpenInvoice(4, 10002, 29, 99.99);     // Cole: 99.99, oldest 29 days
  // Both minimums are inclusive and judge a customer as a whole. With 30 days, Ames stays in
  // through its 30 day invoice and its 3 day invoice still counts, giving 100.00 + 125.00 =
  // 225.00. The minimum owing is compared in the customer's own currency: at 100.01 Bell's 100.00
  // euros drop out although they are worth 125.00. With nobody left, the report still has a page
  // with a total of 0.00.
  const struct {
    double MinOwing;
    int MinDays;
    std::vector<std::string> Customers;
    std::string Total, Minimums;
  } cases[] = {
      {0, 0, {"1001", "1002", "1003"}, "324.99", ""},
      {100.0, 0, {"1001", "1002"}, "225.00", "     Min Owing: 100.00"},
      {100.01, 0, {}, "0.00", "     Min Owing: 100.01"},
      {0, 30, {"1001", "1002"}, "225.00", "     Min Days Old: 30"},
      {99.99, 31, {"1002"}, "125.00", "     Min Owing: 99.99     Min Days Old: 31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Total + c.Minimums);
    TrptAgedReceivablesSummary report(Db());
    report.Select(AsOf(c.MinOwing, c.MinDays));
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    // The first case has no condition text, so there is nothing to look for.
    if (!c.Minimums.empty()) {
      EXPECT_NE(page.FindText(c.Minimums), nullptr);
    }
    const std::vector<std::string> footers = page.Texts("CustomerNoFooter");
    std::vector<std::string> listed;
    // A customer's footer in the summary takes thirteen texts, the number first. Unrated customers
    // keep their six domestic texts as empty strings, which is what makes the fixed step work.
    for (std::size_t at = 0; at < footers.size(); at += 13)
      listed.push_back(footers[at]);
    EXPECT_EQ(listed, c.Customers);
    const std::vector<std::string> summary = page.Texts("Summary");
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(summary[1], c.Total);
  }
  // Bell's line in euros, then converted at its currency's present 1.25.
  TrptAgedReceivablesSummary report(Db());
  // A minimum of 31 days leaves Bell alone. Its invoice is 40 days old, so the amount stands in
  // the second column, and 100.00 at 1.25 gives 125.00 on the domestic line and in the totals.
  report.Select(AsOf(0, 31));
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_EQ(page.Texts("CustomerNoFooter"),
            (std::vector<std::string>{"1002", "Bell Euro   r10001", "100.00", "0.00", "100.00", "0.00", "0.00",
                                      "Domestic:", "125.00", "0.00", "125.00", "0.00", "0.00"}));
  EXPECT_EQ(page.Texts("Summary"),
            (std::vector<std::string>{"Report Totals (Domestic):", "125.00", "0.00", "125.00", "0.00", "0.00"}));
}

TEST_F(ARReportsTest, ChosenCurrencyAndCustomerAreReadFromTheInvoice) {
  // The three invoices separate the two readings of "currency": R2 is stored in euros for a
  // customer who deals in dollars. Filtering on the invoice gives R2 and R3, while filtering on
  // the customer would give R3 alone.
  OpenInvoice(1, 10000, 10, 10.0, 1);
  OpenInvoice(2, 10000, 12, 20.0, 2);  // stored in euros though Ames deals in dollars
  OpenInvoice(3, 10001, 14, 30.0, 2);
  TAPReportSelection selection = AsOf();
  selection.CurrencyID = 2;
  selection.CurrencyName = "Euros";
  TrptAgedTrialBalance report(Db());
  report.Select(selection);
  // CurrencyID carries no table prefix in the condition although the joined tables share that
  // column name. The rows read below show that it is resolved to ARInv, so a change to the order
  // of the joins or to the query engine must keep that.
  EXPECT_TRUE(report.qryARInv().SQL().at(0).ends_with(
      "FROM ARInv I INNER JOIN Customer C ON I.CustomerID = C.CustomerID INNER JOIN Currency Cu ON C.CurrencyID = "
      "Cu.CurrencyID WHERE I.Owing <> 0 AND (CurrencyID = 2)"))
      << report.qryARInv().SQL().at(0);
  std::vector<std::string> invoices;
  // Walks the report's own query after Select and before any layout, so the choice of rows is
  // checked apart from the printing.
  for (report.qryARInv().First(); !report.qryARInv().Eof(); report.qryARInv().Next())
    invoices.push_back(report.qryARInv().FieldByName("InvoiceNo")->AsString());
  EXPECT_EQ(invoices, (std::vector<std::string>{"R2", "R3"}));

  // The currency stays chosen and the customer is added to it: R2 meets the currency but not the
  // customer, and one line of seven texts remains.
  selection.PartyID = 10001;
  selection.PartyName = "Bell Euro";
  TrptAgedTrialBalance narrowed(Db());
  narrowed.Select(selection);
  const plat::TReportPage& page = narrowed.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("     Currency: Euros     Customer: Bell Euro"), nullptr);
  EXPECT_EQ(page.Texts("Detail").at(1), "R3");
  EXPECT_EQ(page.Texts("Detail").size(), 7u);
}

TEST_F(ARReportsTest, TheWizardReadsItsBoxesAndStartsAfreshOnEachShow) {
  RunModuleCommand(*window, "mnuARReportsClick");
  auto* wizard = dynamic_cast<TfrmARReports*>(plat::FindWindow("frmARReports"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->lboReports()->count(), 4);
  EXPECT_FALSE(wizard->btnBack()->isEnabled());
  EXPECT_EQ(wizard->cboCustomer()->count(), 3);
  wizard->lboReports()->setCurrentRow(1);
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->lblReportTitle()->text()), "Aged Receivables Summary");
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Preview");
  // A number outside the range raises a message and leaves the typed text in the box. Text that is
  // no number turns into zero without a message. An accepted number is rewritten in the box's
  // format, and the upper limit of 100,000 is itself accepted. The last row for each box matters
  // beyond the loop, since Selection() is read afterwards and must give 12.3456 and 30.
  const struct {
    QLineEdit* Box;
    const char* Typed;
    std::string Message, Shown;
  } boxes[] = {
      {wizard->editMinOwing(), "-0.01", "Min Owing must be between 0 and 100,000.00", "-0.01"},
      {wizard->editMinOwing(), "100000.01", "Min Owing must be between 0 and 100,000.00", "100000.01"},
      {wizard->editMinOwing(), "x", "", "0.00"},
      {wizard->editMinOwing(), "100000", "", "100,000.00"},
      {wizard->editMinOwing(), "12.3456", "", "12.346"},
      {wizard->editMinDays(), "101", "Min Days Old must be between 0 and 100", "101"},
      {wizard->editMinDays(), "-1", "Min Days Old must be between 0 and 100", "-1"},
      {wizard->editMinDays(), "x", "", "0"},
      {wizard->editMinDays(), "30", "", "30"},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.Typed);
    box.Box->setText(QString::fromLatin1(box.Typed));
    // Setting the text does not run the exit handler, so it is called here, and MessageOf gives
    // back the message it raised, or an empty string for none.
    EXPECT_EQ(qv7test::MessageOf(
                  [&] { box.Box == wizard->editMinOwing() ? wizard->editMinOwingExit() : wizard->editMinDaysExit(); }),
              box.Message);
    EXPECT_EQ(plat::FromQString(box.Box->text()), box.Shown);
  }
  wizard->editAsOfDate()->setText(
      plat::ToQString(plat::DateToStr(plat::EncodeDate(2026, 2, 28), plat::UserFormatSettings())));
  wizard->editAsOfDateExit();
  EXPECT_EQ(plat::FromQString(wizard->editAsOfDate()->text()), "28 Feb 26");
  wizard->cboCurrency()->setCurrentIndex(wizard->cboCurrency()->findText(QStringLiteral("Euros")));
  wizard->cboCustomer()->setCurrentIndex(wizard->cboCustomer()->findText(QStringLiteral("Bell Euro")));
  TAPReportSelection selection = wizard->Selection();
  EXPECT_EQ(selection.CurrencyID, 2);
  EXPECT_EQ(selection.PartyID, 10001);
  EXPECT_EQ(selection.AsOfDate, plat::EncodeDate(2026, 2, 28));
  // The box shows 12.346 but the selection keeps the full 12.3456, so the value is not read back
  // from the displayed text.
  EXPECT_EQ(selection.MinOwing, plat::Currency::FromDouble(12.3456));
  EXPECT_EQ(selection.MinDays, 30);
  // The minimums are set as well, yet this text names just the currency and the customer.
  EXPECT_EQ(APSelectionText(selection, kAgedCustomers), "     Currency: Euros     Customer: Bell Euro");
  // Going on from the options page asks for the preview, which ends here in the message about the
  // missing default printer.
  EXPECT_EQ(qv7test::MessageOf([&] { wizard->btnNextClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");

  // Shown again: the list's first report and every option at its default.
  wizard->hide();
  // The same wizard pointer is used after the second command, so the hidden form is expected to be
  // shown again and reset, not replaced by a new one.
  RunModuleCommand(*window, "mnuARReportsClick");
  EXPECT_EQ(wizard->lboReports()->currentRow(), 0);
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Next >");
  selection = wizard->Selection();
  EXPECT_EQ(selection.CurrencyID, 0);
  EXPECT_EQ(selection.PartyID, 0);
  EXPECT_EQ(selection.MinOwing, plat::Currency());
  EXPECT_EQ(selection.MinDays, 0);
  // The default date is compared loosely, as later than the one typed before, and not with a fixed
  // day.
  EXPECT_GT(selection.AsOfDate, plat::EncodeDate(2026, 2, 28));
  EXPECT_EQ(plat::FromQString(wizard->editMinOwing()->text()), "0.00");
  EXPECT_EQ(plat::FromQString(wizard->editMinDays()->text()), "0");
}

TEST_F(ARReportsTest, HistoryConditionsPeriodLineAndTotals) {
  // Owing is 0.0 throughout: the history lists invoices whether or not anything is still owed,
  // unlike the aged reports. Invoice 3 is the unposted one.
  auto invoice = [&](std::int32_t id, std::int32_t customer, plat::TDateTime date, double amount, int year,
                     int period) {
    PutRow("ARInv", id,
           {{"CustomerID", customer},
            {"InvoiceNo", "H" + std::to_string(id)},
            {"InvoiceDate", plat::Variant::Date(date)},
            {"InvoiceAmount", amount},
            {"Owing", 0.0},
            {"GLYear", year},
            {"GLPeriod", period},
            {"Posted", id != 3}});
  };
  auto payment = [&](std::int32_t id, std::int32_t customer, plat::TDateTime date, double amount, int period) {
    PutRow("ARPmt", id,
           {{"CustomerID", customer},
            {"ChequeNo", "C" + std::to_string(id)},
            {"PaymentDate", plat::Variant::Date(date)},
            {"ChequeAmount", amount},
            {"GLYear", 2026},
            {"GLPeriod", period}});
  };
  invoice(1, 10000, plat::EncodeDate(2026, 3, 5), 100.0, 2026, 3);
  invoice(2, 10001, plat::EncodeDate(2026, 1, 10), 50.0, 2026, 1);
  invoice(3, 10000, plat::EncodeDate(2025, 12, 20), 30.0, 2025, 12);  // unposted: listed alike
  payment(1, 10000, plat::EncodeDate(2026, 3, 20), 40.0, 3);
  payment(2, 10001, plat::EncodeDate(2026, 2, 1), 20.0, 2);

  // Zero stands for "not chosen" in the numbers and the dates alike. Invoices and Payments are the
  // two WHERE lines expected in the statement, Params the date values in the order they are bound,
  // and Totals the report's summary band. A side without rows prints its count and no amount, as
  // in "0 cheques".
  const struct {
    const char* Name;
    int Period, Year;
    plat::TDateTime From, To;
    std::int32_t Currency, Customer;
    std::string Invoices, Payments, PeriodLine;
    std::vector<plat::TDateTime> Params;
    std::vector<std::string> Totals;
  } cases[] = {
      {"nothing", 0, 0, 0, 0, 0, 0, "", "", "", {}, {"Report Totals:", "3 invoices   180.00", "2 cheques   60.00"}},
      {"year",
       0,
       2026,
       0,
       0,
       0,
       0,
       "WHERE (I.GLYear = 2026)",
       "WHERE (P.GLYear = 2026)",
       "Period: All 2026",
       {},
       {"Report Totals:", "2 invoices   150.00", "2 cheques   60.00"}},
      {"period and year",
       3,
       2026,
       0,
       0,
       0,
       0,
       "WHERE (I.GLYear = 2026) AND (I.GLPeriod = 3)",
       "WHERE (P.GLYear = 2026) AND (P.GLPeriod = 3)",
       "Period: 03/2026",
       {},
       {"Report Totals:", "1 invoices   100.00", "1 cheques   40.00"}},
      {"period",
       3,
       0,
       0,
       0,
       0,
       0,
       "WHERE (I.GLPeriod = 3)",
       "WHERE (P.GLPeriod = 3)",
       "Period: 03",
       {},
       {"Report Totals:", "1 invoices   100.00", "1 cheques   40.00"}},
      {"from and to",
       0,
       0,
       plat::EncodeDate(2026, 1, 1),
       plat::EncodeDate(2026, 2, 28),
       0,
       0,
       "WHERE (I.InvoiceDate BETWEEN :DateFrom AND :DateTo)",
       "WHERE (P.PaymentDate BETWEEN :DateFrom AND :DateTo)",
       "01 Jan 26 - 28 Feb 26",
       {plat::EncodeDate(2026, 1, 1), plat::EncodeDate(2026, 2, 28), plat::EncodeDate(2026, 1, 1),
        plat::EncodeDate(2026, 2, 28)},
       {"Report Totals:", "1 invoices   50.00", "1 cheques   20.00"}},
      {"from",
       0,
       0,
       plat::EncodeDate(2026, 3, 1),
       0,
       0,
       0,
       "WHERE (I.InvoiceDate >= :DateFrom)",
       "WHERE (P.PaymentDate >= :DateFrom)",
       "From: 01 Mar 26",
       {plat::EncodeDate(2026, 3, 1), plat::EncodeDate(2026, 3, 1)},
       {"Report Totals:", "1 invoices   100.00", "1 cheques   40.00"}},
      {"to",
       0,
       0,
       0,
       plat::EncodeDate(2025, 12, 31),
       0,
       0,
       "WHERE (I.InvoiceDate <= :DateTo)",
       "WHERE (P.PaymentDate <= :DateTo)",
       "To: 31 Dec 25",
       {plat::EncodeDate(2025, 12, 31), plat::EncodeDate(2025, 12, 31)},
       {"Report Totals:", "1 invoices   30.00", "0 cheques"}},
      {"year, currency and customer",
       0,
       2026,
       0,
       0,
       2,
       10001,
       "WHERE (I.GLYear = 2026) AND (C.CurrencyID = 2) AND (I.CustomerID = 10001)",
       "WHERE (P.GLYear = 2026) AND (C.CurrencyID = 2) AND (P.CustomerID = 10001)",
       "Period: All 2026",
       {},
       {"Report Totals:", "1 invoices   50.00", "1 cheques   20.00"}},
      {"period, dates and currency",
       2,
       0,
       plat::EncodeDate(2026, 1, 1),
       plat::EncodeDate(2026, 12, 31),
       1,
       0,
       "WHERE (I.GLPeriod = 2) AND (I.InvoiceDate BETWEEN :DateFrom AND :DateTo) AND (C.CurrencyID = 1)",
       "WHERE (P.GLPeriod = 2) AND (P.PaymentDate BETWEEN :DateFrom AND :DateTo) AND (C.CurrencyID = 1)",
       "01 Jan 26 - 31 Dec 26",
       {plat::EncodeDate(2026, 1, 1), plat::EncodeDate(2026, 12, 31), plat::EncodeDate(2026, 1, 1),
        plat::EncodeDate(2026, 12, 31)},
       {"Report Totals:", "0 invoices", "0 cheques"}},
  };
  // Year, period, dates, currency and customer are joined with AND in that fixed order. Currency
  // is tested on the customer here (C.CurrencyID), not on the invoice as in the aged report. When
  // a period and dates are both given, both restrict the rows but the period line shows the dates.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAPReportSelection selection;
    selection.GLPeriod = c.Period;
    selection.GLYear = c.Year;
    selection.DateFrom = c.From;
    selection.DateTo = c.To;
    selection.CurrencyID = c.Currency;
    // The names feed the printed condition line alone, which is looked for below just in the case
    // that has a customer.
    selection.CurrencyName = c.Currency ? "Euros" : "";
    selection.PartyID = c.Customer;
    selection.PartyName = c.Customer ? "Bell Euro" : "";
    TrptARHistory report(Db());
    report.Select(selection);
    const std::vector<std::string> sql = report.qryARHistory().SQL();
    ASSERT_EQ(sql.size(), 12u);
    EXPECT_EQ(sql[4], c.Invoices);
    EXPECT_EQ(sql[10], c.Payments);
    // The invoice part and the payment part each bind their own dates. A range from 1 January to
    // 28 February therefore gives four values, from, to, from, to, and a single bound gives two.
    ASSERT_EQ(report.qryARHistory().Params().Count(), static_cast<int>(c.Params.size()));
    for (std::size_t at = 0; at < c.Params.size(); ++at)
      EXPECT_EQ(report.qryARHistory().Params()[static_cast<int>(at)].Value().AsDateTime(), c.Params[at]) << at;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    if (!c.PeriodLine.empty()) {
      EXPECT_NE(page.FindText(c.PeriodLine), nullptr);
    }
    EXPECT_EQ(page.Texts("Summary"), c.Totals);
    if (c.Customer != 0) {
      EXPECT_NE(page.FindText("     Currency: Euros     Customer: Bell Euro"), nullptr);
    }
  }
  // Unfiltered: per customer by name, its invoices and then its payments.
  TAPReportSelection everything;
  everything.GLPeriod = everything.GLYear = 0;
  TrptARHistory report(Db());
  report.Select(everything);
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_EQ(page.Texts("ColumnHeader"),
            (std::vector<std::string>{"Customer", "Name", "Invoice no.", "Cheque no.", "Date", "Amount"}));
  EXPECT_EQ(page.Texts("CustomerNoHeader"), (std::vector<std::string>{"1001", "Ames Foods", "1002", "Bell Euro"}));
  // Three texts per row: number, date and amount. H1 of March stands before H3 of the previous
  // December, so the rows do not run by date, and an invoice precedes a payment of the same
  // customer.
  EXPECT_EQ(page.Texts("Detail"),
            (std::vector<std::string>{"H1", "05 Mar 26", "100.00", "H3", "20 Dec 25", "30.00", "C1", "20 Mar 26",
                                      "40.00", "H2", "10 Jan 26", "50.00", "C2", "01 Feb 26", "20.00"}));
  // An invoice number under "Invoice no.", a cheque number under "Cheque no.".
  for (const char* number : {"H1", "H3", "C1", "H2", "C2"}) {
    const plat::TPageItem* item = page.FindText(number);
    const plat::TPageItem* heading = page.FindText(number[0] == 'H' ? "Invoice no." : "Cheque no.");
    ASSERT_NE(item, nullptr) << number;
    EXPECT_EQ(item->Rect.Left, heading->Rect.Left) << number;
  }
  // Each date prints whole in its column (it was cut to "20 Dec 2").
  plat::TQtTextMetrics drawn;
  for (const char* date : {"05 Mar 26", "20 Dec 25", "20 Mar 26", "10 Jan 26", "01 Feb 26"}) {
    const plat::TPageItem* item = page.FindText(date);
    ASSERT_NE(item, nullptr) << date;
    EXPECT_LE(drawn.TextWidth(item->Font, date), item->Rect.Width) << date;
  }
  qv7test::TTempDir dir;
  qv7test::KeepFirstPage(report.Model(), qv7test::KeptPagesFolder("QV7_KEEP_REPORTS", dir.Path()), "ARHistory");
}

// Two cash payments alike in cheque number, date and amount are two
// payments: the history lists and counts both.
TEST_F(ARReportsTest, HistoryKeepsPaymentsThatLookAlike) {
  // The two rows differ in their key alone. A query that merged equal result rows would list one
  // payment and total 25.00 where 50.00 is due.
  for (std::int32_t id : {1, 2})
    PutRow("ARPmt", id,
           {{"CustomerID", 10000},
            {"ChequeNo", "CASH"},
            {"PaymentDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 20))},
            {"ChequeAmount", 25.0},
            {"GLYear", 2026},
            {"GLPeriod", 3}});
  TAPReportSelection year;
  year.GLPeriod = 0;
  year.GLYear = 2026;
  TrptARHistory report(Db());
  report.Select(year);
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_EQ(page.Texts("Detail"),
            (std::vector<std::string>{"CASH", "20 Mar 26", "25.00", "CASH", "20 Mar 26", "25.00"}));
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Totals:", "0 invoices", "2 cheques   50.00"}));
}

TEST_F(ARReportsTest, StatementsStartEachCustomerOnANewPageAndNumberTheirContinuations) {
  EditCustomer(10000, {{"PrintStatement", true},
                       {"AddressLine1", "1 Main St"},
                       {"AddressLine2", "Suite 5"},
                       {"City", "Springfield"},
                       {"StateProv", "IL"},
                       {"ZipCode", "62701"},
                       {"Country", "USA"},
                       {"CustomerMessage", "Thank you"}});
  // The second address line and the state are left empty on purpose: the city line must then read
  // "Lyon     69001" without a comma, where Ames gets "Springfield, IL     62701".
  EditCustomer(10001, {{"PrintStatement", true},
                       {"AddressLine1", "2 Rue"},
                       {"AddressLine2", ""},
                       {"City", "Lyon"},
                       {"StateProv", ""},
                       {"ZipCode", "69001"},
                       {"Country", "France"},
                       {"CustomerMessage", "Merci"}});
  // Ames: 120 open invoices of 1.00, three pages.
  for (int i = 1; i <= 120; ++i)
    OpenInvoice(i, 10000, 200 - i, 1.0);
  auto bell = [&](std::int32_t id, const char* description, double amount, double owing) {
    PutRow("ARInv", id,
           {{"CustomerID", 10001},
            {"InvoiceNo", "B" + std::to_string(id)},
            {"InvoiceDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 1))},
            {"InvoiceAmount", amount},
            {"Owing", owing},
            {"Description", description},
            {"NetDays", 15}});
  };
  // The three rows decide the first text of the detail line. With an empty description the sign of
  // the amount chooses: 0.00 gives "Invoice" and -10.00 gives "Credit Note". A description is
  // printed as it is. The due date adds NetDays to the invoice date, 1 March + 15 = 16 March, and
  // the owings add up to 5 - 10 + 25 = 20.00.
  bell(201, "", 0.0, 5.0);
  bell(202, "", -10.0, -10.0);
  bell(203, "Repairs", 25.0, 25.0);
  OpenInvoice(301, 10002, 10, 7.0);  // Cole gets no statement unless chosen

  TrptARStatements report(Db(), Company());
  report.Select(AsOf());
  const plat::TPageModel& model = report.Layout(metrics);
  ASSERT_EQ(model.Pages.size(), 4u);
  // Null marks the first page of a customer, which carries no page number. Numbering starts again
  // with the next customer, so Bell's statement, fourth in the model, must not say "Page 4".
  const char* continuation[] = {nullptr, "Page 2", "Page 3", nullptr};
  for (std::size_t at = 0; at < 4; ++at) {
    SCOPED_TRACE(at);
    const plat::TReportPage& page = model.Pages[at];
    EXPECT_NE(page.FindText("31 March 2026"), nullptr);
    EXPECT_NE(page.FindText("Statement"), nullptr);
    // The bands tell the two kinds of page apart: the CustomerNoHeader band with the address
    // belongs to a first page, and a continuation prints its headings in the ColumnHeader band.
    if (continuation[at]) {
      EXPECT_NE(page.FindText(continuation[at]), nullptr);
      EXPECT_TRUE(page.Texts("CustomerNoHeader").empty());
    } else {
      EXPECT_TRUE(page.Texts("ColumnHeader").empty());
    }
    EXPECT_EQ(page.FindText("Page 1"), nullptr);
    EXPECT_EQ(page.FindText("Page 4"), nullptr);
  }
  const plat::TReportPage& first = model.Pages[0];
  EXPECT_NE(first.FindText("1001   Ames Foods"), nullptr);
  for (const char* line : {"1 Main St", "Suite 5", "Springfield, IL     62701", "USA"})
    EXPECT_NE(first.FindText(line), nullptr) << line;
  EXPECT_NE(model.Pages[1].FindText("1001   Ames Foods"), nullptr);  // the continuation's customer
  // The total stands on the customer's last page, here the third, with the currency name and the
  // customer's message.
  EXPECT_EQ(model.Pages[2].Texts("CustomerNoFooter"),
            (std::vector<std::string>{"Total:", "Dollars", "120.00", "Thank you"}));

  const plat::TReportPage& bellPage = model.Pages[3];
  EXPECT_NE(bellPage.FindText("1002   Bell Euro"), nullptr);
  for (const char* line : {"2 Rue", "Lyon     69001", "France"})
    EXPECT_NE(bellPage.FindText(line), nullptr) << line;
  EXPECT_EQ(bellPage.Texts("Detail"),
            (std::vector<std::string>{"Invoice", "B201", "01 Mar 26", "0.00", "5.00", "16 Mar 26",
                                      "Credit Note", "B202", "01 Mar 26", "(10.00)", "(10.00)", "16 Mar 26",
                                      "Repairs", "B203", "01 Mar 26", "25.00", "25.00", "16 Mar 26"}));
  EXPECT_EQ(bellPage.Texts("CustomerNoFooter"), (std::vector<std::string>{"Total:", "Euros", "20.00", "Merci"}));
  for (const auto& page : model.Pages)
    EXPECT_EQ(page.FindText("1003   Cole Dollar"), nullptr);
  qv7test::TTempDir dir;
  qv7test::KeepFirstPage(model, qv7test::KeptPagesFolder("QV7_KEEP_REPORTS", dir.Path()), "ARStatement");

  // Chosen, Cole prints though not flagged; the minimum owing keeps Bell's
  // 20.00 at 20.00 and leaves it out at 20.01.
  const struct {
    std::int32_t Customer;
    double MinOwing;
    std::vector<std::string> Customers;
  } cases[] = {{10002, 0, {"1003   Cole Dollar"}},
               {10001, 20.0, {"1002   Bell Euro"}},
               {10001, 20.01, {}},
               {0, 20.01, {"1001   Ames Foods"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Customer);
    TAPReportSelection selection = AsOf(c.MinOwing);
    selection.PartyID = c.Customer;
    TrptARStatements chosen(Db(), Company());
    chosen.Select(selection);
    const plat::TPageModel& pages = chosen.Layout(metrics);
    std::vector<std::string> printed;
    for (const auto& page : pages.Pages)
      for (const std::string& text : page.Texts("CustomerNoHeader"))
        if (text.find("   ") != std::string::npos && text.starts_with("100"))
          printed.push_back(text);
    EXPECT_EQ(printed, c.Customers);
  }
}

TEST_F(ARReportsTest, TheWizardsHistoryBoxes) {
  RunModuleCommand(*window, "mnuARReportsClick");
  auto* wizard = dynamic_cast<TfrmARReports*>(plat::FindWindow("frmARReports"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->lboReports()->count(), 4);
  wizard->lboReports()->setCurrentRow(2);
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->lblReportTitle()->text()), "AR History");
  // isVisibleTo asks whether a box would show if the wizard did, so the answer does not depend on
  // the window itself being on screen.
  EXPECT_TRUE(wizard->editGLPeriod()->isVisibleTo(wizard));
  EXPECT_TRUE(wizard->editDateTo()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->editAsOfDate()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->editMinOwing()->isVisibleTo(wizard));
  EXPECT_EQ(wizard->Selection().GLPeriod, 0);
  EXPECT_EQ(wizard->Selection().GLYear, 0);
  // Years of one or two digits are completed: 0 to 49 become 2000 to 2049, and 50 becomes 1950. A
  // refused entry keeps the value accepted before it, so the order of the rows matters: "123"
  // still reads 1950 from the row above, and the refused periods read 0. An empty box is valid and
  // gives 0.
  const struct {
    QLineEdit* Box;
    const char* Typed;
    std::string Message;
    int Value;
  } boxes[] = {
      {wizard->editGLYear(), "0", "", 2000},
      {wizard->editGLYear(), "49", "", 2049},
      {wizard->editGLYear(), "50", "", 1950},
      {wizard->editGLYear(), "123", "Period invalid...\rEnter year as 2 digits", 1950},
      {wizard->editGLYear(), "", "", 0},
      {wizard->editGLPeriod(), "13", "Period must be between 1 and 12 if selected", 0},
      {wizard->editGLPeriod(), "x", "Period must be between 1 and 12 if selected", 0},
      {wizard->editGLPeriod(), "8", "", 8},
      {wizard->editGLPeriod(), "", "", 0},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.Typed);
    box.Box->setText(QString::fromLatin1(box.Typed));
    const bool year = box.Box == wizard->editGLYear();
    EXPECT_EQ(qv7test::MessageOf([&] { year ? wizard->editGLYearExit() : wizard->editGLPeriodExit(); }), box.Message);
    EXPECT_EQ(year ? wizard->Selection().GLYear : wizard->Selection().GLPeriod, box.Value);
  }
  // A date typed clears the period and year; a period typed clears the dates.
  wizard->editGLPeriod()->setText(QStringLiteral("8"));
  wizard->editGLPeriodExit();
  wizard->editGLYear()->setText(QStringLiteral("1"));
  wizard->editGLYearExit();
  EXPECT_EQ(plat::FromQString(wizard->editGLYear()->text()), "2001");
  // The plus key in the empty date box gives the day after WizardToday(). The period and year are
  // already cleared by the key itself, before the exit handler runs; the date is read once it has
  // run.
  QTest::keyClick(wizard->editDateFrom(), Qt::Key_Plus);
  EXPECT_EQ(wizard->Selection().GLPeriod, 0);
  EXPECT_EQ(wizard->Selection().GLYear, 0);
  wizard->editDateFromExit();
  EXPECT_EQ(wizard->Selection().DateFrom, WizardToday() + 1);
  wizard->editDateTo()->setText(
      plat::ToQString(plat::DateToStr(plat::EncodeDate(2026, 12, 31), plat::UserFormatSettings())));
  wizard->editDateToExit();
  EXPECT_EQ(plat::FromQString(wizard->editDateTo()->text()), "31 Dec 26");
  // Sent as a key press because setText does not count as user editing in Qt: it emits textChanged
  // but not textEdited. Typing the 4 is what has to clear both dates.
  QTest::keyClick(wizard->editGLPeriod(), Qt::Key_4);
  wizard->editGLPeriodExit();
  const TAPReportSelection selection = wizard->Selection();
  EXPECT_EQ(selection.DateFrom, 0);
  EXPECT_EQ(selection.DateTo, 0);
  EXPECT_EQ(selection.GLPeriod, 4);
  wizard->btnBackClick();
  wizard->lboReports()->setCurrentRow(3);
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->lblReportTitle()->text()), "AR Statements");
  EXPECT_TRUE(wizard->editAsOfDate()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->editGLPeriod()->isVisibleTo(wizard));
  wizard->hide();
  RunModuleCommand(*window, "mnuARReportsClick");
  // The period was 4 when the wizard was hidden, so 0 and an empty box show that the command
  // resets the history options too.
  EXPECT_EQ(wizard->Selection().GLPeriod, 0);
  EXPECT_TRUE(wizard->editGLPeriod()->text().isEmpty());
}

// The rows each report shows, top to bottom, and the date boxes' calendars:
// the button, Ctrl+Enter and a double click open it under the box's
// caption; a date chosen for From or To clears the period and year, and
// Cancel keeps the box's date.
TEST_F(ARReportsTest, TheWizardsRowsAndCalendars) {
  RunModuleCommand(*window, "mnuARReportsClick");
  auto* wizard = dynamic_cast<TfrmARReports*>(plat::FindWindow("frmARReports"));
  ASSERT_NE(wizard, nullptr);
  // Changes of page show and hide rows, and the layout applies them later. Activating it and
  // handling the pending events first makes the position current; it is then taken relative to the
  // wizard, so boxes with different parents can be compared.
  auto top = [wizard](QWidget* box) {
    wizard->layout()->activate();
    QApplication::processEvents();
    return box->mapTo(wizard, QPoint()).y();
  };
  wizard->btnNextClick();
  EXPECT_LT(top(wizard->editAsOfDate()), top(wizard->editMinOwing()));
  // Equal tops mean that the two minimums share one row.
  EXPECT_EQ(top(wizard->editMinOwing()), top(wizard->editMinDays()));
  EXPECT_LT(top(wizard->editMinDays()), top(wizard->cboCurrency()));
  EXPECT_LT(top(wizard->cboCurrency()), top(wizard->cboCustomer()));
  EXPECT_FALSE(wizard->btnDateFrom()->isEnabled());

  std::vector<std::string> captions;
  // Must be called before the click or key that opens the calendar, because a modal dialog holds
  // up the test until it closes. The handler notes the caption and then accepts the given date, or
  // cancels when the date is 0.
  auto choose = [&captions](plat::TDateTime date) {
    qv7test::OnNextModal<TfrmCalendar>([&captions, date](TfrmCalendar& calendar) {
      captions.push_back(plat::FromQString(calendar.windowTitle()));
      if (date > 0) {
        calendar.SetDate(date);
        calendar.accept();
      } else {
        calendar.reject();
      }
    });
  };
  choose(plat::EncodeDate(2026, 3, 20));
  QTest::mouseClick(wizard->btnAsOfDate(), Qt::LeftButton);
  EXPECT_EQ(wizard->Selection().AsOfDate, plat::EncodeDate(2026, 3, 20));
  // The plus key moves on from the date chosen in the calendar, from 20 to 21 March, and the
  // cancelled calendar below must keep that date.
  QTest::keyClick(wizard->editAsOfDate(), Qt::Key_Plus);
  wizard->editAsOfDateExit();
  EXPECT_EQ(plat::FromQString(wizard->editAsOfDate()->text()), "21 Mar 26");
  choose(0);
  QTest::mouseDClick(wizard->editAsOfDate(), Qt::LeftButton);
  EXPECT_EQ(wizard->Selection().AsOfDate, plat::EncodeDate(2026, 3, 21));

  wizard->btnBackClick();
  wizard->lboReports()->setCurrentRow(2);
  wizard->btnNextClick();
  EXPECT_LT(top(wizard->editGLPeriod()), top(wizard->editDateFrom()));
  EXPECT_EQ(top(wizard->editDateFrom()), top(wizard->editDateTo()));
  EXPECT_LT(top(wizard->editDateTo()), top(wizard->cboCurrency()));
  EXPECT_FALSE(wizard->btnAsOfDate()->isEnabled());
  wizard->editGLPeriod()->setText(QStringLiteral("8"));
  wizard->editGLPeriodExit();
  // Opening the calendar is not enough to clear the period: after Cancel it is still 8 and the
  // date is still unset. The date accepted in the next calendar is what clears it.
  choose(0);
  QTest::keyClick(wizard->editDateTo(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(wizard->Selection().GLPeriod, 8);
  EXPECT_EQ(wizard->Selection().DateTo, 0);
  choose(plat::EncodeDate(2026, 1, 5));
  QTest::mouseClick(wizard->btnDateFrom(), Qt::LeftButton);
  EXPECT_EQ(wizard->Selection().DateFrom, plat::EncodeDate(2026, 1, 5));
  EXPECT_EQ(wizard->Selection().GLPeriod, 0);
  EXPECT_TRUE(wizard->editGLPeriod()->text().isEmpty());
  wizard->editDateFromExit();
  EXPECT_EQ(plat::FromQString(wizard->editDateFrom()->text()), "05 Jan 26");
  // Four captions for four openings, the cancelled ones included. A button, key or double click
  // that opened nothing would leave its caption out.
  EXPECT_EQ(captions, (std::vector<std::string>{"Report As Of Date", "Report As Of Date", "Date To", "Date From"}));
}

}  // namespace
}  // namespace qv7
