// The aged receivables reports on their page models: the age boundaries,
// the minimum owing and days old leaving a customer out whole, the domestic
// line at the currency's present rate, and the wizard's unqualified
// currency and customer columns taken from ARInv.
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/receivables/ARReportsForm.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "app/shell/main/ModuleCommands.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/receivables/ARInvoiceFixture.h"
#include "tests/platform/report/KeptPages.h"
#include "tests/support/TempDir.h"

namespace qv7 {
namespace {

const plat::TDateTime kAgedAsOf = plat::EncodeDate(2026, 3, 31);

class ARReportsTest : public qv7test::ARInvoiceTest {
protected:
  void SetUp() override {
    ARInvoiceTest::SetUp();
    PutRow("Customer", 10002, {{"CustomerNo", "1003"}, {"CustomerName", "Cole Dollar"}, {"CurrencyID", 1}});
  }

  // An open invoice Days old at the as-of date, in Currency as stored on it.
  void OpenInvoice(std::int32_t id, std::int32_t customer, int days, double owing, std::int32_t currency = 1) {
    PutRow("ARInv", id,
           {{"CustomerID", customer},
            {"InvoiceNo", "R" + std::to_string(id)},
            {"InvoiceDate", plat::Variant::Date(kAgedAsOf - days)},
            {"InvoiceAmount", owing},
            {"Owing", owing},
            {"CurrencyID", currency},
            {"Posted", true}});
  }

  static TAPReportSelection AsOf(double minOwing = 0, int minDays = 0) {
    TAPReportSelection selection;
    selection.AsOfDate = kAgedAsOf;
    selection.MinOwing = plat::Currency::FromDouble(minOwing);
    selection.MinDays = minDays;
    return selection;
  }

  plat::TFixedTextMetrics metrics;
};

TEST_F(ARReportsTest, AgeBoundariesPutEachInvoiceInItsColumn) {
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
  const std::vector<std::string> detail = page.Texts("Detail");
  ASSERT_EQ(detail.size(), std::size(cases) * 10);
  for (std::size_t row = 0; row < std::size(cases); ++row) {
    const auto& c = cases[row];
    SCOPED_TRACE(c.Days);
    EXPECT_EQ(detail[row * 10 + 1], "R" + std::to_string(row + 1));
    EXPECT_EQ(detail[row * 10 + 3], std::to_string(c.Days));
    for (int bucket = 1; bucket <= 4; ++bucket)
      EXPECT_EQ(detail[row * 10 + 5 + bucket], bucket == c.Bucket ? detail[row * 10 + 5] : "") << bucket;
  }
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
    if (!c.Minimums.empty()) {
      EXPECT_NE(page.FindText(c.Minimums), nullptr);
    }
    const std::vector<std::string> footers = page.Texts("CustomerNoFooter");
    std::vector<std::string> listed;
    for (std::size_t at = 0; at < footers.size(); at += 13)
      listed.push_back(footers[at]);
    EXPECT_EQ(listed, c.Customers);
    const std::vector<std::string> summary = page.Texts("Summary");
    ASSERT_FALSE(summary.empty());
    EXPECT_EQ(summary[1], c.Total);
  }
  // Bell's line in euros, then converted at its currency's present 1.25.
  TrptAgedReceivablesSummary report(Db());
  report.Select(AsOf(0, 31));
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_EQ(page.Texts("CustomerNoFooter"),
            (std::vector<std::string>{"1002", "Bell Euro   r10001", "100.00", "0.00", "100.00", "0.00", "0.00",
                                      "Domestic:", "125.00", "0.00", "125.00", "0.00", "0.00"}));
  EXPECT_EQ(page.Texts("Summary"),
            (std::vector<std::string>{"Report Totals (Domestic):", "125.00", "0.00", "125.00", "0.00", "0.00"}));
}

TEST_F(ARReportsTest, ChosenCurrencyAndCustomerAreReadFromTheInvoice) {
  OpenInvoice(1, 10000, 10, 10.0, 1);
  OpenInvoice(2, 10000, 12, 20.0, 2);  // stored in euros though Ames deals in dollars
  OpenInvoice(3, 10001, 14, 30.0, 2);
  TAPReportSelection selection = AsOf();
  selection.CurrencyID = 2;
  selection.CurrencyName = "Euros";
  TrptAgedTrialBalance report(Db());
  report.Select(selection);
  EXPECT_TRUE(report.qryARInv().SQL().at(0).ends_with(
      "FROM ARInv I INNER JOIN Customer C ON I.CustomerID = C.CustomerID INNER JOIN Currency Cu ON C.CurrencyID = "
      "Cu.CurrencyID WHERE I.Owing <> 0 AND (CurrencyID = 2)"))
      << report.qryARInv().SQL().at(0);
  std::vector<std::string> invoices;
  for (report.qryARInv().First(); !report.qryARInv().Eof(); report.qryARInv().Next())
    invoices.push_back(report.qryARInv().FieldByName("InvoiceNo")->AsString());
  EXPECT_EQ(invoices, (std::vector<std::string>{"R2", "R3"}));

  selection.PartyID = 10001;
  selection.PartyName = "Bell Euro";
  TrptAgedTrialBalance narrowed(Db());
  narrowed.Select(selection);
  const plat::TReportPage& page = narrowed.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("     Currency: Euros     Customer: Bell Euro"), nullptr);
  EXPECT_EQ(page.Texts("Detail").at(1), "R3");
  EXPECT_EQ(page.Texts("Detail").size(), 10u);
}

TEST_F(ARReportsTest, TheWizardReadsItsBoxesAndStartsAfreshOnEachShow) {
  RunModuleCommand(*window, "mnuARReportsClick");
  auto* wizard = dynamic_cast<TfrmARReports*>(plat::FindWindow("frmARReports"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->lboReports()->count(), 2);
  EXPECT_FALSE(wizard->btnBack()->isEnabled());
  EXPECT_EQ(wizard->cboCustomer()->count(), 3);
  wizard->lboReports()->setCurrentRow(1);
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->lblReportTitle()->text()), "Aged Receivables Summary");
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Preview");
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
  EXPECT_EQ(selection.MinOwing, plat::Currency::FromDouble(12.3456));
  EXPECT_EQ(selection.MinDays, 30);
  EXPECT_EQ(APSelectionText(selection, kAgedCustomers), "     Currency: Euros     Customer: Bell Euro");
  EXPECT_EQ(qv7test::MessageOf([&] { wizard->btnNextClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");

  // Shown again: the list's first report and every option at its default.
  wizard->hide();
  RunModuleCommand(*window, "mnuARReportsClick");
  EXPECT_EQ(wizard->lboReports()->currentRow(), 0);
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Next >");
  selection = wizard->Selection();
  EXPECT_EQ(selection.CurrencyID, 0);
  EXPECT_EQ(selection.PartyID, 0);
  EXPECT_EQ(selection.MinOwing, plat::Currency());
  EXPECT_EQ(selection.MinDays, 0);
  EXPECT_GT(selection.AsOfDate, plat::EncodeDate(2026, 2, 28));
  EXPECT_EQ(plat::FromQString(wizard->editMinOwing()->text()), "0.00");
  EXPECT_EQ(plat::FromQString(wizard->editMinDays()->text()), "0");
}

}  // namespace
}  // namespace qv7
