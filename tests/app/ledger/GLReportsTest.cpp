// The trial balance and the general ledger over a posted voucher, budgets
// and an opening balance: their page models, credits as CR, period 1 and
// period 12, budget-only lines, and a page of each drawn as PDF and PNG
// (QV7_REPORT_PAGES=<folder> keeps them for a look).
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPainter>
#include <cstdlib>
#include <filesystem>

#include "app/ledger/GLReportsForm.h"
#include "app/ledger/GeneralLedgerReport.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/LedgerStartup.h"
#include "app/ledger/TrialBalanceReport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/PreviewForm.h"
#include "platform/report/PageModel.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/ledger/LedgerFixture.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

// The fixture posts one voucher and then edits the tables directly, so the figures the reports
// must print can be worked out by hand. Credits are stored as negative amounts and printed with
// CR.
class GLReportsTest : public qv7test::LedgerTest {
protected:
  void SetUp() override {
    LedgerTest::SetUp();
    AddAccount(100, "1000", "Cash");
    AddAccount(200, "4000", "Sales", 3);
    AddAccount(300, "5000", "Costs", 4);
    AddSub(1, 7, "A", "East");
    AddVoucher(1, 1001, {{100, 75.25, {7, std::nullopt, std::nullopt}}, {200, -75.25}});
    // Posting must come before the block below, which looks up and edits the GLActual row of the
    // sales account for 2026.
    PostJVs(Db(), {1});
    // An opening balance and a first-period amount on the sales account.
    {
      auto actual = Table("GLActual");
      // The three empty variants match the blank subaccounts of the sales line. The cash line was
      // posted with subaccount 7, so its key differs.
      ASSERT_TRUE(actual->Locate("GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear",
                                 plat::Variant::Array({200, plat::Variant(), plat::Variant(), plat::Variant(), 2026}),
                                 {}));
      actual->Edit();
      // With the voucher's 75.25 the sales account stands at 1,000.00 + 234.50 = 1,234.50 credit
      // after periods 1 and 2, and at 1,309.75 credit from period 3 on.
      actual->FieldByName("OpeningBal")->SetAsFloat(-1000);
      actual->FieldByName("Amount1")->SetAsFloat(-234.5);
      actual->Post();
    }
    Put("GLBudget", {{"GLAccountID", 200}, {"GLYear", 2026}, {"ActualBudget", "B"}, {"Amount3", -80.0}});
    // Costs gets a budget row but no voucher line, so its line in the trial balance can come from
    // the budget alone.
    Put("GLBudget", {{"GLAccountID", 300}, {"GLYear", 2026}, {"ActualBudget", "B"}, {"Amount3", 60.0}});
  }

  // Keeps the first page as PDF and PNG when asked, and checks both come out.
  void Draw(plat::TReport& report, const std::string& name) {
    const char* keep = std::getenv("QV7_REPORT_PAGES");
    // Without the variable the files go to the fixture's own folder.
    const std::filesystem::path folder = keep ? std::filesystem::path(keep) : dir.Path();
    const std::string pdf = (folder / (name + ".pdf")).string();
    plat::WritePdf(report.Model(), pdf, report.Title);
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    QImage image(850, 1100, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the background has to be filled before the page
    // is painted over it.
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is saved; a painter still active on the
      // image could leave drawing unfinished.
      QPainter painter(&image);
      plat::PaintPage(painter, report.Model(), 0, 1.0);
    }
    EXPECT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
  }
};

TEST_F(GLReportsTest, TrialBalanceLinesActualAndBudgetSideBySide) {
  TrptTrialBalance report(Db());
  report.Select(3, 2026);
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("Period: 03/2026"), nullptr);
  // The texts come as one flat list, seven to an account: number, name, type, then change and
  // balance for the actual figures and the same pair for the budget.
  const std::vector<std::string> lines = page.Texts("GLAccountwSubsFooter");
  const std::vector<std::string> expected = {
      "1000-A", "Cash - East", "Asset",     "75.25",   "75.25",    "0.00", "0.00",           // actual only
      "4000",   "Sales",       "Revenue",   "75.25CR", "1,309.75CR", "80.00CR", "80.00CR",  // both on one line
      "5000",   "Costs",       "Expense",   "0.00",    "0.00",     "60.00", "60.00"};       // budget only
  EXPECT_EQ(lines, expected);
  // The totals are signed sums of the lines above: 75.25 - 75.25 = 0.00 for the change, 75.25 -
  // 1,309.75 = -1,234.50 for the balance, and 60.00 - 80.00 = -20.00 for both budget columns.
  EXPECT_EQ(page.Texts("Summary"),
            (std::vector<std::string>{"Report Totals:", "0.00", "1,234.50CR", "20.00CR", "20.00CR"}));
  Draw(report, "TrialBalance");
  // Period 1: the change is Amount1, the balance the opening balance and it.
  report.Select(1, 2026);
  const std::vector<std::string> first = report.Layout(metrics).Pages.at(0).Texts("GLAccountwSubsFooter");
  // Stops the test before the iterators below could run past the end of a shorter list.
  ASSERT_GE(first.size(), 14u);
  // Sales is the second line, so its texts start at index 7 and its change and balance are at 10
  // and 11. This counts on the cash line still being printed first in a period where it has no
  // amount.
  EXPECT_EQ(std::vector<std::string>(first.begin() + 10, first.begin() + 12),
            (std::vector<std::string>{"234.50CR", "1,234.50CR"}));
  // Period 12: the year's closing balance.
  report.Select(12, 2026);
  const std::vector<std::string> last = report.Layout(metrics).Pages.at(0).Texts("GLAccountwSubsFooter");
  // Nothing is posted after period 3, so the balance at index 11 is the same as in March.
  EXPECT_EQ(last.at(11), "1,309.75CR");
}

TEST_F(GLReportsTest, GeneralLedgerShowsOpeningLinesTotalsAndClosing) {
  TrptGeneralLedger report(Db());
  report.Select(3, 2026);
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("Period: 03/2026"), nullptr);
  // The opening balance of period 3 takes in the periods before it: 1,000.00 + 234.50 for sales.
  // Costs, which has only a budget, does not appear in this report.
  EXPECT_EQ(page.Texts("Detail"), (std::vector<std::string>{"1000-A", "Cash - East", "Opening Balance:", "0.00",
                                                             "4000", "Sales", "Opening Balance:", "1,234.50CR"}));
  // A history row prints six texts: source, voucher number, date, description, debit and credit.
  // The side that does not apply is an empty text, and the credit column carries no CR.
  EXPECT_EQ(page.Texts("History"), (std::vector<std::string>{"GL JV", "1001", "19 Mar 26", "Voucher 1001", "75.25", "",
                                                              "GL JV", "1001", "19 Mar 26", "Voucher 1001", "",
                                                              "75.25"}));
  const std::vector<std::string> totals = page.Texts("HistoryFooter");
  // Six texts to an account: caption, debits, credits, net change, caption and closing balance.
  // For sales the net is 75.25CR and the closing balance 1,234.50 + 75.25 = 1,309.75CR.
  EXPECT_EQ(totals, (std::vector<std::string>{"Period 03 Totals:", "75.25", "0.00", "75.25", "Closing Balance:",
                                              "75.25", "Period 03 Totals:", "0.00", "75.25", "75.25CR",
                                              "Closing Balance:", "1,309.75CR"}));
  Draw(report, "GeneralLedger");
  // A period without lines: the opening balances only, no totals.
  report.Select(2, 2026);
  const plat::TReportPage& quiet = report.Layout(metrics).Pages.at(0);
  EXPECT_TRUE(quiet.Texts("History").empty());
  EXPECT_TRUE(quiet.Texts("HistoryFooter").empty());
  // The opening balance of period 2 already includes the amount of period 1.
  EXPECT_NE(quiet.FindText("1,234.50CR"), nullptr);
}

// A payables or receivables line names its vendor or customer while that
// party exists; a line whose party was deleted prints its description
// alone, as does any other source.
TEST_F(GLReportsTest, PartyLinesNameTheirVendorOrCustomerWhileItExists) {
  // Declared ahead of the loop, so the lookups outlive the reports created inside it.
  TdmLookUps lookUps;
  Put("Vendor", {{"VendorID", 5}, {"VendorNo", "V5"}, {"VendorName", "Acme Supply"}});
  Put("Customer", {{"CustomerID", 6}, {"CustomerNo", "C6"}, {"CustomerName", "Bell Foods"}});
  // Vendor 9 has no row and stands for the deleted party. The last case carries an existing vendor
  // under source GL, which shows that the source decides whether a party is named.
  const struct {
    const char* Source;
    const char* PartyField;
    int Party;
    const char* Printed;
  } cases[] = {{"AP", "VendorID", 5, "Bill for Acme Supply (V5)"},
               {"AP", "VendorID", 9, "Bill"},
               {"AR", "CustomerID", 6, "Bill for Bell Foods (C6)"},
               {"GL", "VendorID", 5, "Bill"}};
  for (const auto& c : cases) {
    // The row goes straight into the history in period 4, away from the voucher's rows in period
    // 3, so the report below prints it without them.
    Put("GLHist", {{"GLAccountID", 200}, {"GLYear", 2026}, {"GLPeriod", 4}, {"Source", c.Source},
                   {"TransType", "Inv"}, {"JVNumber", 7}, {"TransDate", plat::Variant::Date(plat::EncodeDate(2026, 4, 2))},
                   {"Amount", 10.0}, {"TransDescription", "Bill"}, {c.PartyField, c.Party}});
    TrptGeneralLedger report(Db());
    report.Select(4, 2026);
    plat::TFixedTextMetrics metrics;
    const std::vector<std::string> lines = report.Layout(metrics).Pages.at(0).Texts("History");
    ASSERT_GE(lines.size(), 4u) << c.Source << c.Party;
    // The description is followed only by the debit and credit texts, which makes it the third
    // from the end.
    EXPECT_EQ(lines.at(lines.size() - 3), c.Printed) << c.Source << c.Party;
    auto history = Table("GLHist");
    // The loop has no step of its own: Delete already leaves the cursor on the following row, and
    // a Next after it would skip one. Clearing period 4 keeps this case's row out of the next
    // case's report.
    for (history->First(); !history->Eof();)
      if (history->FieldByName("GLPeriod")->AsInteger() == 4)
        history->Delete();
      else
        history->Next();
  }
}

}  // namespace
}  // namespace qv7

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

class GLReportsWizardTest : public qv7test::LedgerTest {
protected:
  // Opens the wizard through the menu command, as a user would, and finds it by its window name.
  // Company defaults that a test depends on are set before this call.
  TfrmGLReports& Wizard() {
    StartLedger(*window);
    RunModuleCommand(*window, "mnuGLReportsClick");
    auto* wizard = dynamic_cast<TfrmGLReports*>(plat::FindWindow("frmGLReports"));
    EXPECT_NE(wizard, nullptr);
    return *wizard;
  }
};

TEST_F(GLReportsWizardTest, ProposesThePeriodBeforeTheDefaultAndParsesWhatIsTyped) {
  // The proposal is one period back: 7/2009 gives 6/2009, and 1/2009 wraps to period 12 of 2008.
  const struct {
    int DefaultPeriod, DefaultYear, Period, Year;
  } defaults[] = {{1, 2009, 12, 2008}, {7, 2009, 6, 2009}};
  TfrmGLReports* wizard = nullptr;
  for (const auto& d : defaults) {
    SetCompany({{"DefaultPeriodPP", d.DefaultPeriod}, {"DefaultPeriodYYYY", d.DefaultYear}});
    wizard = &Wizard();
    // Called directly so that the proposal is worked out again from the defaults just stored, also
    // on the second turn.
    wizard->FormShow();
    // Period and year are read through the class, not through a window, so they are shared rather
    // than held by one wizard.
    EXPECT_EQ(TfrmGLReports::GLPeriod(), d.Period);
    EXPECT_EQ(TfrmGLReports::GLYear(), d.Year);
    EXPECT_EQ(plat::FromQString(wizard->editGLYear()->text()), std::to_string(d.Year));
  }
  // Values up to 49 fall in the 2000s and 50 in the 1900s. Letters count as 0 and give 2000, while
  // four digits are refused.
  const struct {
    const char* Typed;
    int Year;  // 0: refused
  } years[] = {{"8", 2008}, {"49", 2049}, {"50", 1950}, {"ab", 2000}, {"2008", 0}};
  for (const auto& y : years) {
    wizard->editGLYear()->setText(QString::fromLatin1(y.Typed));
    const std::string message = qv7test::MessageOf([&] { wizard->ReadYearEdit(); });
    if (y.Year) {
      EXPECT_EQ(message, "") << y.Typed;
      EXPECT_EQ(TfrmGLReports::GLYear(), y.Year) << y.Typed;
      // An accepted year is written back with four digits, a form the box itself refuses when
      // typed, so each case sets the text afresh.
      EXPECT_EQ(plat::FromQString(wizard->editGLYear()->text()), std::to_string(y.Year));
    } else {
      EXPECT_EQ(message, "Period invalid...\rEnter year as 2 digits") << y.Typed;
    }
  }
  // Unlike the year box, the period box refuses letters.
  for (const char* typed : {"0", "13", "x"}) {
    wizard->editGLPeriod()->setText(QString::fromLatin1(typed));
    EXPECT_EQ(qv7test::MessageOf([&] { wizard->ReadPeriodEdit(); }), "Period must be between 1 and 12") << typed;
  }
  wizard->editGLPeriod()->setText(QStringLiteral("3"));
  wizard->ReadPeriodEdit();
  EXPECT_EQ(TfrmGLReports::GLPeriod(), 3);
}

TEST_F(GLReportsWizardTest, PagesStatementsAndTheRunWithoutAPrinter) {
  TfrmGLReports& wizard = Wizard();
  wizard.FormShow();
  EXPECT_FALSE(wizard.btnBack()->isEnabled());
  wizard.lboReports()->setCurrentRow(1);
  wizard.btnNextClick();
  // isVisibleTo asks whether the page would show if the wizard did, so the check holds even when
  // the wizard itself is not on screen. The trial balance skips page 1, which belongs to the
  // statements.
  EXPECT_TRUE(wizard.Page(2)->isVisibleTo(&wizard));
  EXPECT_EQ(plat::FromQString(wizard.lblReportTitle()->text()), "Trial Balance");
  EXPECT_EQ(plat::FromQString(wizard.btnNext()->text()), "&Preview");
  // On the last page the same button runs the report, and this fixture sets up no printer.
  EXPECT_EQ(qv7test::MessageOf([&] { wizard.btnNextClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
  EXPECT_TRUE(wizard.Page(2)->isVisibleTo(&wizard)) << "stays on the page";
  wizard.btnBackClick();
  // Statements: Next on an empty list stays; Delete takes a statement with its rows.
  wizard.lboReports()->setCurrentRow(2);
  wizard.btnNextClick();
  ASSERT_TRUE(wizard.Page(1)->isVisibleTo(&wizard));
  wizard.btnNextClick();
  EXPECT_TRUE(wizard.Page(1)->isVisibleTo(&wizard));
  wizard.btnDeleteClick();  // nothing to delete, nothing asked
  // Statement 4 gets a row in each of its three detail tables. The line of statement 5 has the
  // same Seq, so a delete that matched on Seq alone would take it too.
  Put("FStmt", {{"StmtID", 4}, {"StmtTitle", "Balance Sheet"}, {"ColumnFormat", "A"}});
  Put("FStmtLin", {{"StmtID", 4}, {"Seq", 1}, {"LineType", "Heading"}});
  Put("FStmtLAc", {{"StmtID", 4}, {"Seq", 1}, {"AccountFrom", "1000"}});
  Put("FStmtLTo", {{"StmtID", 4}, {"Seq", 1}, {"TotalLineSeq", 2}});
  Put("FStmtLin", {{"StmtID", 5}, {"Seq", 1}, {"LineType", "Heading"}});
  // The rows were added outside the wizard's own table, which has to reread them before it can
  // stand on the new statement.
  wizard.tblFStmt().Refresh();
  wizard.tblFStmt().First();
  wizard.btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard.lblReportTitle()->text()), "Balance Sheet");
  // Back from a statement leads to the list of statements, not to the first page.
  wizard.btnBackClick();
  EXPECT_TRUE(wizard.Page(1)->isVisibleTo(&wizard));
  {
    TScriptedMessages script;
    script.Answer("Delete statement 'Balance Sheet'?", plat::mrCancel);
    wizard.btnDeleteClick();
  }
  // Cancel must leave the statement in place for the second attempt.
  EXPECT_EQ(Count("FStmt"), 1);
  {
    TScriptedMessages script;
    script.Answer("Delete statement 'Balance Sheet'?", plat::mrOk);
    wizard.btnDeleteClick();
  }
  EXPECT_EQ(Count("FStmt"), 0);
  EXPECT_EQ(Count("FStmtLAc"), 0);
  EXPECT_EQ(Count("FStmtLTo"), 0);
  EXPECT_EQ(Count("FStmtLin"), 1) << "another statement's line stays";
}


// With a printer: no default period on 15 January proposes period 12 of the
// year before; the general ledger over a history never posted to asks
// whether to post first, Yes going to the vouchers with no report, No
// previewing the headings alone.
class GLReportsPrinterTest : public GLReportsWizardTest {
protected:
  void SetUp() override {
    // Set ahead of the base SetUp, so the printer is already in place for whatever that builds.
    printer = &defaultPrinter;
    GLReportsWizardTest::SetUp();
  }
  qv7test::TFakePrinterInfo defaultPrinter;
};

TEST_F(GLReportsPrinterTest, NoDefaultPeriodAndAnEmptyHistory) {
  plat::TFormatSettings locale = window->DateLocale();
  // The clock is fixed at noon on 15 January 2010, the half being half a day, so the proposal does
  // not depend on the day the test runs.
  locale.Now = [] { return plat::EncodeDate(2010, 1, 15) + 0.5; };
  window->SetDateLocale(locale);
  // Null in both fields means no default at all, which makes the wizard fall back on the clock:
  // January 2010 less one period is 12/2009.
  SetCompany({{"DefaultPeriodPP", plat::Variant::Null()}, {"DefaultPeriodYYYY", plat::Variant::Null()}});
  TfrmGLReports& wizard = Wizard();
  wizard.FormShow();
  EXPECT_EQ(TfrmGLReports::GLPeriod(), 12);
  EXPECT_EQ(TfrmGLReports::GLYear(), 2009);

  const char* question =
      "This report shows data from posted JVs (Journal Vouchers).\rWould you like to post some JVs before running this "
      "report?";
  wizard.lboReports()->setCurrentRow(0);
  // The first Next only reaches the last page; the question comes with the second, inside the
  // script that answers it.
  wizard.btnNextClick();
  {
    TScriptedMessages script;
    script.Answer(question, plat::mrYes);
    wizard.btnNextClick();
  }
  EXPECT_NE(plat::FindWindow("frmJVs"), nullptr) << "the vouchers list, to post from";
  EXPECT_EQ(plat::FindWindow("frmPreview"), nullptr);
  {
    TScriptedMessages script;
    script.Answer(question, plat::mrNo);
    // After Yes the wizard is still on its last page, so the same button asks again.
    wizard.btnNextClick();
  }
  auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
  ASSERT_NE(preview, nullptr);
  // The page is copied, not referenced, because the preview that holds the report is deleted
  // before the checks.
  const plat::TReportPage page = preview->QuickReport()->Model().Pages.at(0);
  delete preview;
  EXPECT_NE(page.FindText("Period: 12/2009"), nullptr);
  EXPECT_TRUE(page.Texts("History").empty());
}

}  // namespace
}  // namespace qv7
