// The payables reports on their page models: the age columns as of 31
// March, the domestic amounts and labels, the inner joins, "Not Posted",
// AP History's period line and counts; one aged page as PDF and PNG.
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "app/payables/APReportsForm.h"
#include "app/payables/AgedPayablesReport.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/payables/AgeColumns.h"
#include "tests/app/payables/PayablesFixture.h"
#include "tests/platform/report/KeptPages.h"

namespace qv7 {
namespace {

// Checks the payables reports by storing vendors and invoices, laying a report out and comparing
// the texts of its bands. The fixture's four vendors differ in what their currency leads to: a
// zero rate, a rate of 0.8, a currency that is not stored and none at all. The report tests follow
// one path: store rows, fill a TAPReportSelection, call Select, then Layout, and read page one.
// The plain rule test needs no rows, and the last test drives the wizard window, whose period,
// year and date are read through static functions.
class APReportsTest : public qv7test::PayablesTest {
protected:
  void SetUp() override {
    PayablesTest::SetUp();
    // A rate of 0 means no conversion, so dollar amounts count as domestic just as they are.
    AddCurrency(1, "Dollars", 0);
    AddCurrency(2, "Euros", 0.8);
    AddVendor(10000, "V1", "Acme", 1);
    // Stored with Put to give the vendor a phone, which the report prints behind the name.
    Put("Vendor",
        {{"VendorID", 10001}, {"VendorNo", "V2"}, {"VendorName", "Bolt"}, {"CurrencyID", 2}, {"Phone", "555-0101"}});
    AddVendor(10002, "V3", "Crane", 9);                                                // a currency not in the table
    Put("Vendor", {{"VendorID", 10003}, {"VendorNo", "V4"}, {"VendorName", "Drum"}});  // no currency
  }

  // Nothing is paid, so InvoiceAmount and Owing are equal. The period is not worked out from the
  // date: an invoice meant for another period than 3 has to pass it, as B-1 does with 4 in the AP
  // History test. The year is fixed at 2026.
  void Invoice(std::int32_t id, std::int32_t vendor, const std::string& number, plat::TDateTime date, double owing,
               bool posted = true, int period = 3) {
    Put("APInv", {{"APInvoiceID", id},
                  {"VendorID", vendor},
                  {"InvoiceNo", number},
                  {"InvoiceDate", plat::Variant::Date(date)},
                  {"InvoiceAmount", owing},
                  {"PaidAmount", 0.0},
                  {"Owing", owing},
                  {"GLPeriod", period},
                  {"GLYear", 2026},
                  {"Posted", posted}});
  }

  // Sets the date alone, so neither a currency nor a vendor narrows the report.
  static TAPReportSelection AsOf31March() {
    TAPReportSelection selection;
    selection.AsOfDate = plat::EncodeDate(2026, 3, 31);
    return selection;
  }

  plat::TFixedTextMetrics metrics;
};

TEST(APReportRules, AgesDomesticAmountsAndNarrowing) {
  // Both sides of each limit: up to 30 days is column 1, negative ages included, 31 to 60 is 2, 61
  // to 90 is 3 and 91 starts column 4.
  const struct { int Age, Bucket; } ages[] = {{-3, 1}, {30, 1}, {31, 2}, {60, 2}, {61, 3}, {89, 3}, {90, 3}, {91, 4}};
  for (const auto& c : ages)
    EXPECT_EQ(AgeBucket(c.Age), c.Bucket) << c.Age;
  // 100.01 * 0.8 is 80.008, which has to come out rounded to the cent as 80.01.
  EXPECT_EQ(OwingDomestic(0.8, plat::Currency::FromDouble(100.01)), plat::Currency::FromDouble(80.01));
  // A credit rounds like an invoice of the same size: -80.008 gives -80.01, not -80.00.
  EXPECT_EQ(OwingDomestic(0.8, plat::Currency::FromDouble(-100.01)), plat::Currency::FromDouble(-80.01));
  // With a rate of 0 the amount comes back unchanged instead of turning into zero.
  EXPECT_EQ(OwingDomestic(0, plat::Currency::FromDouble(100.01)), plat::Currency::FromDouble(100.01));
  TAPReportSelection selection;
  // An empty selection leaves the line as it was and adds no label.
  EXPECT_EQ(NarrowedAPLine("WHERE I.Owing <> 0", selection), "WHERE I.Owing <> 0");
  EXPECT_EQ(APSelectionText(selection), "");
  selection.CurrencyID = 2;
  selection.CurrencyName = "Euros";
  selection.PartyID = 10001;
  selection.PartyName = "Bolt";
  // The conditions are joined on with AND, so the line passed in needs its WHERE already, and the
  // query has to know the aliases V and I. Only the IDs narrow; the names serve the label.
  EXPECT_EQ(NarrowedAPLine("WHERE I.Owing <> 0", selection),
            "WHERE I.Owing <> 0 AND (V.CurrencyID = 2) AND (I.VendorID = 10001)");
  EXPECT_EQ(APSelectionText(selection), "     Currency: Euros     Vendor: Bolt");
}

TEST_F(APReportsTest, AgedPayablesBucketsDomesticLinesAndJoins) {
  const plat::TDateTime march31 = plat::EncodeDate(2026, 3, 31);
  // Ages count from the invoice date to 31 March. A-3, for example, has 30 days left in January,
  // 28 in February and 31 in March, which makes 89. The invoices sit on both sides of the 30 day
  // limit and fill all four columns.
  Invoice(1, 10000, "A-1", plat::EncodeDate(2026, 3, 1), 10.0);        // 30 days
  Invoice(2, 10000, "A-2", plat::EncodeDate(2026, 2, 28), 20.0);       // 31
  Invoice(3, 10000, "A-3", plat::EncodeDate(2026, 1, 1), 30.0);        // 89
  Invoice(4, 10000, "A-4", plat::EncodeDate(2025, 12, 30), 40.0);      // 91
  // Dated five days after the as-of date, so its age is -5. It is still listed and counts as
  // current.
  Invoice(5, 10000, "A-5", plat::EncodeDate(2026, 4, 5), 5.0, false);  // after the date, unposted
  Invoice(6, 10001, "B-1", march31, 100.01);
  Invoice(7, 10002, "C-1", march31, 7.0);  // unknown currency: left out
  Invoice(8, 10003, "D-1", march31, 8.0);  // no currency: left out
  TrptAgedPayables report(Db());
  // The selection has to be set before Layout, which builds the page from it.
  report.Select(AsOf31March());
  // A reference into the layout, not a copy, so the report has to outlive the reads below.
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("Aged as of: 31 Mar 26"), nullptr);
  // Texts returns one flat list, seven texts to a line: mark, number, date, age, amount, owing and
  // the owing again in its age column. Within a vendor the oldest invoice comes first.
  const std::vector<std::string> detail = page.Texts("Detail");
  // The owing shows again in its age column only.
  const std::vector<std::string> expected = {
      "",           "A-4", "30 Dec 25", "91", "40.00",  "40.00",  "40.00",   //
      "",           "A-3", "01 Jan 26", "89", "30.00",  "30.00",  "30.00",   //
      "",           "A-2", "28 Feb 26", "31", "20.00",  "20.00",  "20.00",   //
      "",           "A-1", "01 Mar 26", "30", "10.00",  "10.00",  "10.00",   //
      "Not Posted", "A-5", "05 Apr 26", "-5", "5.00",   "5.00",   "5.00",    //
      "",           "B-1", "31 Mar 26", "0",  "100.01", "100.01", "100.01"};
  EXPECT_EQ(detail, expected);
  // The texts alone don't tell which column an amount stands in, so this takes it from their
  // positions. Ages 91, 89, 31, 30, -5 and 0 give 4, 3, 2, 1, 1, 1.
  EXPECT_EQ(qv7test::AgeColumns(page), (std::vector<int>{4, 3, 2, 1, 1, 1}));
  // Twelve texts a vendor, six for each of the two lines. Acme's current column is 10.00 + 5.00 =
  // 15.00. Its domestic line keeps six empty texts, while Bolt's shows 100.01 converted to 80.01.
  const std::vector<std::string> footers = page.Texts("VendorNoFooter");
  // Each vendor's line in its own currency, then the domestic line (blank without a rate).
  const std::vector<std::string> expectedFooters = {"Vendor Totals:",
                                                    "105.00",
                                                    "15.00",
                                                    "20.00",
                                                    "30.00",
                                                    "40.00",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "",
                                                    "Vendor Totals:",
                                                    "100.01",
                                                    "100.01",
                                                    "0.00",
                                                    "0.00",
                                                    "0.00",
                                                    "Vendor Totals (Domestic):",
                                                    "80.01",
                                                    "80.01",
                                                    "0.00",
                                                    "0.00",
                                                    "0.00"};
  EXPECT_EQ(footers, expectedFooters);
  // Adds up domestic amounts, not the vendors' own: 105.00 + 80.01 = 185.01 in total and 15.00 +
  // 80.01 = 95.01 as current.
  EXPECT_EQ(page.Texts("Summary"),
            (std::vector<std::string>{"Report Totals (Domestic):", "185.01", "95.01", "20.00", "30.00", "40.00"}));
  // Three spaces part name and phone, and they stay when there is no phone.
  EXPECT_NE(page.FindText("Acme   "), nullptr);
  EXPECT_NE(page.FindText("Bolt   555-0101"), nullptr);

  // Without rated vendors the totals are plain; the summary report has one line per vendor.
  TAPReportSelection dollars = AsOf31March();
  // Leaves Acme alone, whose rate is 0, so "(Domestic)" drops out of the total's label.
  dollars.CurrencyID = 1;
  dollars.CurrencyName = "Dollars";
  TrptAgedPayablesSummary summary(Db());
  summary.Select(dollars);
  const plat::TReportPage& quiet = summary.Layout(metrics).Pages.at(0);
  // The invoice lines are gone but their sums remain: the totals below equal Acme's footer above.
  EXPECT_TRUE(quiet.Texts("Detail").empty());
  EXPECT_NE(quiet.FindText("     Currency: Dollars"), nullptr);
  EXPECT_EQ(quiet.Texts("Summary"),
            (std::vector<std::string>{"Report Totals:", "105.00", "15.00", "20.00", "30.00", "40.00"}));

  // One page to look at, kept when QV7_KEEP_REPORTS names a folder.
  qv7test::TTempDir dir;
  qv7test::KeepFirstPage(report.Model(), qv7test::KeptPagesFolder("QV7_KEEP_REPORTS", dir.Path()), "AgedPayables");
}

TEST_F(APReportsTest, OpenPayablesMarksUnpostedAndLabelsItsTotal) {
  Invoice(1, 10000, "A-1", plat::EncodeDate(2026, 3, 1), 10.0, false);
  Invoice(2, 10000, "A-2", plat::EncodeDate(2026, 3, 2), 0.0);  // paid: not listed
  Invoice(3, 10002, "C-1", plat::EncodeDate(2026, 3, 2), 7.0);
  TrptOpenPayables report(Db());
  // An empty selection will do here, as this report is given no as-of date.
  report.Select({});
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  const std::vector<std::string> detail = page.Texts("Detail");
  // Nine texts are the one line of A-1. A-2 owes nothing and C-1 has an unknown currency, so
  // neither adds a line. The check stops the test before the indexes below could run past the end.
  ASSERT_EQ(detail.size(), 9u);
  EXPECT_EQ(detail[0], "Not Posted");
  EXPECT_EQ(detail[1], "A-1");
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "10.00"}));
  EXPECT_EQ(page.Texts("VendorNoFooter"), (std::vector<std::string>{"Vendor Total:", "10.00", "", ""}));
}

TEST_F(APReportsTest, APHistoryShowsThePeriodAndCountsInvoicesAndCheques) {
  Invoice(1, 10000, "A-1", plat::EncodeDate(2026, 3, 1), 10.0);
  Invoice(2, 10000, "A-2", plat::EncodeDate(2026, 3, 2), 20.0);
  // In period 4, so it must be missing from the totals of both cases.
  Invoice(3, 10001, "B-1", plat::EncodeDate(2026, 4, 2), 30.0, true, 4);
  Put("APCheq", {{"ChequeID", 1},
                 {"ChequeNo", 501},
                 {"VendorID", 10000},
                 {"ChequeDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 9))},
                 {"ChequeAmount", 12.5},
                 {"GLYear", 2026},
                 {"GLPeriod", 3}});
  // Period 3 finds two invoices, 10.00 + 20.00, and one cheque. Period 11 finds nothing: the
  // counts show 0 and the amounts are left off. The period is padded to two digits.
  const struct {
    int Period;
    const char* Line;
    std::vector<std::string> Totals;
  } cases[] = {
      {3, "Period: 03/2026", {"Report Totals:", "2 invoices   30.00", "1 cheques   12.50"}},
      {11, "Period: 11/2026", {"Report Totals:", "0 invoices", "0 cheques"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Period);
    TrptAPHistory report(Db());
    TAPReportSelection selection;
    selection.GLPeriod = c.Period;
    selection.GLYear = 2026;
    report.Select(selection);
    // A period without any rows still has to yield a page, or at(0) would throw.
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText(c.Line), nullptr);
    EXPECT_EQ(page.Texts("Summary"), c.Totals);
  }
}

TEST_F(APReportsTest, TheWizardsPagesOptionBoxesAndItsRefusalWithoutAPrinter) {
  // Set before the wizard opens, since it takes its first period and year from the company's
  // defaults.
  SetCompany({{"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}});
  RunModuleCommand(*window, "mnuAPReportsClick");
  auto* wizard = dynamic_cast<TfrmAPReports*>(plat::FindWindow("frmAPReports"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->lboReports()->currentRow(), 0);
  EXPECT_FALSE(wizard->btnBack()->isEnabled());
  // Read through the class, not the window: these hold the last values accepted.
  EXPECT_EQ(TfrmAPReports::GLPeriod(), 3);
  EXPECT_EQ(TfrmAPReports::GLYear(), 2026);
  // As many entries as SetUp stores vendors.
  EXPECT_EQ(wizard->cboVendor()->count(), 4);
  // AP History asks for the period and year, not the as-of date.
  wizard->lboReports()->setCurrentRow(3);
  // Moves to the options page, where the same button becomes Preview. The next click on it, near
  // the end of the test, therefore asks for the report.
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Preview");
  EXPECT_TRUE(wizard->btnBack()->isEnabled());
  // isVisibleTo asks about the box relative to the wizard, so the answer doesn't depend on the
  // wizard itself being on screen.
  EXPECT_TRUE(wizard->editGLPeriod()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->editAsOfDate()->isVisibleTo(wizard));
  // The rows build on each other, so their order counts. A refused entry leaves the last good
  // value: "13" and "x" keep period 3, and "2008" keeps 2026. Two-digit years are widened, 8 to
  // 2008 and 99 to 1999.
  const struct {
    QLineEdit* Box;
    const char* Typed;
    std::string Message;
    int Period, Year;  // after the box was read
  } boxes[] = {
      {wizard->editGLPeriod(), "13", "Period must be between 1 and 12", 3, 2026},
      {wizard->editGLPeriod(), "x", "Period must be between 1 and 12", 3, 2026},
      {wizard->editGLPeriod(), "11", "", 11, 2026},
      {wizard->editGLYear(), "2008", "Period invalid...\rEnter year as 2 digits", 11, 2026},
      {wizard->editGLYear(), "8", "", 11, 2008},
      {wizard->editGLYear(), "99", "", 11, 1999},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.Typed);
    box.Box->setText(QString::fromLatin1(box.Typed));
    // Calls the exit handler that belongs to the box directly, without moving the focus. An empty
    // message means the entry was accepted.
    EXPECT_EQ(qv7test::MessageOf(
                  [&] { box.Box == wizard->editGLPeriod() ? wizard->editGLPeriodExit() : wizard->editGLYearExit(); }),
              box.Message);
    EXPECT_EQ(TfrmAPReports::GLPeriod(), box.Period);
    EXPECT_EQ(TfrmAPReports::GLYear(), box.Year);
  }
  // "+" and "-" in the as-of box step the typed date.
  wizard->editAsOfDate()->setText(
      plat::ToQString(plat::DateToStr(plat::EncodeDate(2026, 2, 28), plat::UserFormatSettings())));
  // Starts from the text just set, though the box was never left: 28 February 2026 plus one day is
  // 1 March. Two steps back then give 27 February.
  wizard->editAsOfDateStep(1);
  EXPECT_EQ(TfrmAPReports::AsOfDate(), plat::EncodeDate(2026, 3, 1));
  wizard->editAsOfDateStep(-1);
  wizard->editAsOfDateStep(-1);
  EXPECT_EQ(TfrmAPReports::AsOfDate(), plat::EncodeDate(2026, 2, 27));
  wizard->editAsOfDateExit();
  EXPECT_EQ(plat::FromQString(wizard->editAsOfDate()->text()), "27 Feb 26");
  // The chosen currency and vendor reach the selection.
  wizard->cboCurrency()->setCurrentIndex(wizard->cboCurrency()->findText(QStringLiteral("Euros")));
  wizard->cboVendor()->setCurrentIndex(wizard->cboVendor()->findText(QStringLiteral("Bolt")));
  // The combo boxes were set by name, and the selection has to carry the matching IDs.
  const TAPReportSelection selection = wizard->Selection();
  EXPECT_EQ(selection.CurrencyID, 2);
  EXPECT_EQ(selection.PartyID, 10001);
  EXPECT_EQ(APSelectionText(selection), "     Currency: Euros     Vendor: Bolt");
  // This second click asks for the preview and expects the refusal, so it needs a machine without
  // a default printer.
  EXPECT_EQ(qv7test::MessageOf([&] { wizard->btnNextClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
  // The refusal leaves the wizard on its options page, so Back still leads to the first one.
  wizard->btnBackClick();
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Next >");
}

}  // namespace
}  // namespace qv7
