// AR invoice printing over a stand-in printer: the page model of an invoice
// (lines, taxes, total, the ship-to or "Same", the title by amount and by
// the user's country, the tax texts, the message band, a continuation page
// with "Page 2", the text order of the numbers), and the run: the company's
// copies, marking only after Yes, nothing marked by No or a reprint, an
// open entry window refusing, and a printed invoice then posted.
#include <QImage>
#include <QLabel>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>

#include "app/ledger/TextExport.h"
#include "app/receivables/ARInvoiceReport.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/ARInvoiceSetupForm.h"
#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/ARInvoicesPrintForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "platform/ui/DBControls.h"
#include "app/shell/main/UserLocale.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "tests/app/receivables/ARPostingFixture.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TRecordingPrinter;
using qv7test::TScriptedMessages;

// Stores AR invoices, lays them out or prints them, then compares page texts, recorded jobs,
// Printed flags and exported bytes. Tests reach the report by two paths: LayOut builds it straight
// from the print selection with no dialog, while Run drives the print dialog with scripted answers
// and leaves its effects in jobs and in the stored invoices. SetUp replaces the process-wide
// printer factory, so TearDown has to put it back. The jobs vector keeps growing over the runs of
// one test, so a test clears it before counting afresh.
class ARInvoicePrintTest : public qv7test::ARPostingTest {
protected:
  // The base set-up comes first because the company and customer changed here are its records. The
  // blank ARInvoiceMessage matters: a layout without a message band is expected until a test sets
  // one.
  void SetUp() override {
    ARPostingTest::SetUp();
    SetCompany({{"CompanyName", "Maple Trading"}, {"AddressLine1", "1 King St"}, {"AddressLine2", "Suite 4"},
                {"AddressLine3", ""}, {"Phone", "555-0100"}, {"TaxNo", "GST 123"}, {"ARInvoiceMessage", ""}});
    Update("Customer", "CustomerID", 10000,
           {{"AddressLine1", "9 Elm Rd"}, {"AddressLine2", ""}, {"City", "Ames"}, {"StateProv", "IA"},
            {"ZipCode", "50010"}, {"Country", "USA"}});
    // The factory is a static member and its lambda holds this fixture. Every printer the dialog
    // makes records into the same jobs vector, which is how a test sees what was printed after the
    // dialog is gone.
    TfrmARInvoicesPrint::NewPrinter = [this](const std::string& name) {
      return std::make_unique<TRecordingPrinter>(jobs, name, 1);
    };
  }
  // Both hooks outlive a single test. A factory left behind would point at a destroyed fixture,
  // and a locale source left at en_AU would change the titles in the next test.
  void TearDown() override {
    TfrmARInvoicesPrint::NewPrinter = nullptr;
    SetUserLocaleSource({});
    ARPostingTest::TearDown();
  }

  // The page model of the selection (WhereLine replacing its condition).
  struct TLaidOut {
    std::unique_ptr<kestro::TKESTROQuery> Query;
    std::unique_ptr<TrptARInvoice> Report;
    // Points into Report, so it is valid only as long as that report lives.
    const plat::TPageModel* Model = nullptr;
  };
  // An empty whereLine keeps the selection's own condition. Returning the struct moves the two
  // owning pointers but not the objects behind them, so Model still points at the right pages.
  TLaidOut LayOut(const std::string& whereLine = {}) {
    TLaidOut out;
    out.Query = std::make_unique<kestro::TKESTROQuery>();
    out.Query->SetSessionName(Db().SessionName());
    out.Query->SetDatabaseName(Db().DatabaseName());
    std::vector<std::string> sql = ARInvoicesPrintSelection();
    if (!whereLine.empty())
      sql.at(kARInvoicesPrintWhereLine) = whereLine;
    out.Query->SetSQL(sql);
    out.Query->Open();
    out.Report = std::make_unique<TrptARInvoice>(Db(), *out.Query, Company());
    out.Model = &out.Report->Layout(metrics);
    return out;
  }
  // Compares whole texts, not parts of them: "Invoice" is not found in "Invoice Amount", so a
  // title has to stand as a text of its own.
  static bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // One run: Copies asked in the print dialog, Answer to the question
  // (mrNone: none asked). The dialog's result.
  plat::TModalResult Run(int copies, plat::TModalResult answer, std::int32_t id = 0, const std::string& caption = {}) {
    auto* dialog = new TfrmARInvoicesPrint(*window);
    // An id of 0 keeps the dialog's own selection. The condition and the caption are both set
    // before FormShow, so the dialog starts with them.
    if (id != 0)
      dialog->SetWhereLine("WHERE I.ARInvoiceID = " + std::to_string(id));
    if (!caption.empty())
      dialog->setWindowTitle(QString::fromLatin1(caption.c_str()));
    dialog->FormShow();
    TScriptedMessages script;
    // Answers are queued in the order the dialog needs them: first the print dialog's choice, then
    // the question. With mrNone no answer to a question is queued.
    plat::TPrintDialogRequest choice;
    choice.Copies = copies;
    choice.Collate = true;
    script.AnswerPrint(choice);
    if (answer != plat::mrNone)
      script.Answer("Did invoice(s) print OK?", answer);
    dialog->btnOKClick();
    const plat::TModalResult result = dialog->ModalResult;
    // Call 0 is the print dialog, and this checks the number of copies it was offered, not the
    // number chosen: a stored 0 is offered as 1, a stored 3 as 3.
    EXPECT_EQ(script.Calls().at(0).Print.Copies, std::max(1, Company().FieldByName("ARInvoiceCopies")->AsInteger()));
    // Catches the opposite slip as well: an answer was queued but the dialog never asked for it.
    EXPECT_TRUE(script.Done());
    delete dialog;
    return result;
  }
  bool Printed(std::int32_t id) { return Stored("ARInv", "ARInvoiceID", id, "Printed").AsBoolean(); }

  plat::TFixedTextMetrics metrics;
  // One entry for each print job. Three collated copies make three entries, each with the pages of
  // the whole run.
  std::vector<TRecordingPrinter::TJob> jobs;
};

TEST_F(ARInvoicePrintTest, TheInvoicePrintsItsLinesTaxesAndTotalUnderItsTitle) {
  AddARInvoice(1, "9001", {{1, 2, 500, 10.0, "GP"}, {2, 1, 501, 5.0, "X"}},
               {{"Description", "Spring order"}, {"PurchaseOrderNo", "PO-1"}, {"ShiptoID", 70}, {"DiscPC", 2.0},
                {"DiscDays", 10}, {"NetDays", 30}});
  // The negative quantity makes the amount negative, which is what turns the title into "Credit
  // Note". No terms are given, hence "Payable on Receipt".
  AddARInvoice(2, "10001", {{1, -1, 503, 8.0, "G"}});
  // With its name and first address line blank, the ship-to is expected to print as "Same".
  Update("Shipto", "ShiptoID", 70, {{"ShipToName", ""}, {"ShipToAddressLine1", ""}});
  Update("Tax", "TaxID", 2, {{"TaxName", "Quebec Sales Tax"}});
  TLaidOut out = LayOut();
  // Each invoice starts its own page. This must stop the test on failure, since both pages are
  // indexed below.
  ASSERT_EQ(out.Model->Pages.size(), 2u);
  // Text order: "10001" before "9001"; the credit first.
  const std::vector<std::string> credit = out.Model->Pages[0].Texts();
  EXPECT_TRUE(Has(credit, "Credit Note"));
  EXPECT_TRUE(Has(out.Model->Pages[0].Texts("Detail"), "10001"));
  EXPECT_TRUE(Has(credit, "Terms: Payable on Receipt"));
  const std::vector<std::string> page = out.Model->Pages[1].Texts();
  // The company's address lines are joined with commas, and the blank third line must not leave
  // one behind. The terms come from DiscPC 2, DiscDays 10 and NetDays 30.
  for (const char* text : {"Maple Trading", "1 King St, Suite 4", "Tel: 555-0100", "Invoice", "Ames Foods", "9 Elm Rd",
                           "Ames, IA     50010", "USA", "Same", "9001", "Main", "PO-1", "Spring order", "Item A-1",
                           "10.00", "20.00", "GP", "Item A-2", "5.00", "Subtotal", "25.00", "GST @ 5%", "1.00",
                           "PST", "1.40", "Invoice Amount", "27.40", "Dollars", "Terms: 2% 10   Net 30",
                           "Maple Trading     GST 123", "1 King St, Suite 4   Tel: 555-0100"})
    EXPECT_TRUE(Has(page, text)) << text;
  // One report lays out both invoices, so a title kept over from the credit on the page before
  // would show up here.
  EXPECT_FALSE(Has(page, "Credit Note"));
  EXPECT_FALSE(Has(page, "Page 2")) << "a one-page invoice has no page header";
  EXPECT_EQ(out.Model->Pages[1].Texts("LinesFooterChild"), std::vector<std::string>{}) << "no message, no message band";

  // In Australia every invoice is a tax invoice; a message prints at the bottom.
  out = {};
  SetUserLocaleSource([] { return std::string("en_AU"); });
  SetCompany({{"ARInvoiceMessage", "Thank you"}});
  // Invoice 2 is the credit of -8.40, so this also shows that the country's title goes before
  // "Credit Note".
  out = LayOut("WHERE I.ARInvoiceID = 2");
  ASSERT_EQ(out.Model->Pages.size(), 1u);
  EXPECT_TRUE(Has(out.Model->Pages[0].Texts(), "Tax Invoice"));
  EXPECT_TRUE(Has(out.Model->Pages[0].Texts(), "Thank you"));
}

TEST_F(ARInvoicePrintTest, LinesRunningOntoASecondPageContinueUnderThePageHeaderWithPage2) {
  std::vector<qv7test::TARLine> lines;
  // Sixty untaxed lines of 1.00 are more than one page holds and add up to 60.00, an amount that
  // no single line shows.
  for (int seq = 1; seq <= 60; ++seq)
    lines.push_back({seq, 1, 511, 1.0, ""});
  AddARInvoice(1, "9001", lines);
  TLaidOut out = LayOut();
  // Only a second page is required, not an exact count, so the total is looked for on the last
  // page.
  ASSERT_GE(out.Model->Pages.size(), 2u);
  EXPECT_FALSE(Has(out.Model->Pages[0].Texts(), "Page 2"));
  EXPECT_TRUE(Has(out.Model->Pages[1].Texts("PageHeader"), "Page 2"));
  EXPECT_TRUE(Has(out.Model->Pages[1].Texts("PageHeader"), "Invoice no. 9001"));
  EXPECT_TRUE(Has(out.Model->Pages.back().Texts(), "60.00")) << "the amount at the end";
}

// The steps build on each other through the stored Printed flags: the run answered No must leave
// both invoices unprinted, or the later run answered Yes would have nothing to select.
TEST_F(ARInvoicePrintTest, OnlyYesMarksTheRunAndThePrintedInvoicePosts) {
  AddARInvoice(1, "9001", {{1, 2, 510, 10.0, "GP"}});
  AddARInvoice(2, "9002", {{1, 1, 511, 5.0, ""}});
  SetCompany({{"ARInvoiceCopies", 3}});
  {
    TfrmARInvoicesPrint dialog(*window);
    // The dialog is never shown here, so the step that counts the invoices is called by hand.
    dialog.FormShow();
    EXPECT_EQ(dialog.lblRecordCount()->text(), QStringLiteral("2 invoice(s) to be printed"));
  }
  // Three collated copies: three jobs of both invoices; No marks nothing.
  EXPECT_EQ(Run(3, plat::mrNo), plat::mrCancel);
  ASSERT_EQ(jobs.size(), 3u);
  // Two invoices of one page each, so one copy is one job of two pages.
  EXPECT_EQ(jobs[0].PageCount(), 2);
  EXPECT_FALSE(Printed(1));
  EXPECT_FALSE(Printed(2));
  // An entry window open refuses before anything prints.
  {
    auto* entry = new QWidget;
    // The window's name carries a number after "frmARInvoice", so the guard has to recognise more
    // than the bare name.
    entry->setObjectName(QStringLiteral("frmARInvoice5"));
    auto* dialog = new TfrmARInvoicesPrint(*window);
    dialog->FormShow();
    EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }),
              "A conflicting program is running...\rPlease close 'AR Invoice' form");
    delete dialog;
    delete entry;
  }
  // Still the three jobs of the first run: the refusal came before a printer was used.
  EXPECT_EQ(jobs.size(), 3u);
  // Copies 0 print one; Yes marks.
  SetCompany({{"ARInvoiceCopies", 0}});
  jobs.clear();
  // Yes ends the dialog with mrOk, whereas No ended it with mrCancel above.
  EXPECT_EQ(Run(1, plat::mrYes), plat::mrOk);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(Printed(1));
  EXPECT_TRUE(Printed(2));
  // A reprint of one invoice prints it and asks nothing.
  jobs.clear();
  // The flag is cleared first, because the run before had set it and a reprint that wrongly marked
  // the invoice would otherwise go unnoticed.
  Update("ARInv", "ARInvoiceID", 2, {{"Printed", false}});
  EXPECT_EQ(Run(1, plat::mrNone, 2, "Reprint AR Invoice 9002"), plat::mrCancel);
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(Printed(2));
  // The printed invoice posts; the unprinted one waits.
  EXPECT_EQ(PrintedUnpostedARInvoices(Db()), std::vector<std::int32_t>{1});
  EXPECT_EQ(PostARInvoices(Db(), PrintedUnpostedARInvoices(Db()), qv7test::kPostingDay).Posted, 1);
  // Invoice 1 alone: 20.00 + 1.00 + 1.40 = 22.40. The 5.00 of invoice 2 must not be in it.
  EXPECT_EQ(Balance(10000), qv7test::Money(22.4));
}

// The dialog edits the shared Company record and the logo table, so the test goes through it three
// times, ending with Cancel, with OK, and with Clear followed by OK, and looks at the stored state
// after each.
TEST_F(ARInvoicePrintTest, TheSetupStoresTheMessageCopiesAndLogoAndTheLogoMovesTheHeading) {
  AddARInvoice(1, "9001", {{1, 1, 511, 5.0, ""}});
  // The picture lies beside the company's folder, not among its tables.
  const std::string bitmap = (std::filesystem::path(company) / ".." / "logo.bmp").string();
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(bitmap), "BMP"));
  {
    // Cancel drops what was typed and loaded.
    TfrmARInvoiceSetup setup(*window);
    // Stands for typing in the dialog: the record is put into edit mode and changed, but not yet
    // posted, so Cancel still has something to drop.
    Company().Edit();
    Company().FieldByName("ARInvoiceMessage")->SetAsString("Dropped");
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::OpenFile, bitmap);
    setup.btnLoadClick();
    EXPECT_EQ(script.Calls().at(0).Caption, "Select logo");
    setup.btnCancelClick();
  }
  EXPECT_EQ(Company().FieldByName("ARInvoiceMessage")->AsString(), "");
  EXPECT_TRUE(dmLookUps->tblLogo->IsEmpty());
  {
    TfrmARInvoiceSetup setup(*window);
    Company().Edit();
    Company().FieldByName("ARInvoiceMessage")->SetAsString("Thank you");
    Company().FieldByName("ARInvoiceCopies")->SetAsInteger(2);
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::OpenFile, bitmap);
    setup.btnLoadClick();
    setup.btnOKClick();
  }
  // The file goes before the invoice is laid out, so the logo on the page can only come from what
  // was stored.
  std::filesystem::remove(bitmap);
  // The row is looked up by ARInvoiceCopies = 2, so this one line checks the copies as well as the
  // message.
  EXPECT_EQ(Stored("Company", "ARInvoiceCopies", 2, "ARInvoiceMessage").AsString(), "Thank you");
  EXPECT_EQ(Count("Logo"), 1);
  // With a logo the company's name moves right of it and down.
  TLaidOut out = LayOut();
  const plat::TPageItem* name = out.Model->Pages.at(0).FindText("Maple Trading");
  ASSERT_NE(name, nullptr);
  // Offsets are taken from the report's margins, so they do not depend on how wide the margins
  // are.
  EXPECT_DOUBLE_EQ(name->Rect.Left - out.Report->LeftMargin, 152);
  EXPECT_DOUBLE_EQ(name->Rect.Top - out.Report->TopMargin, 41);
  EXPECT_TRUE(Has(out.Model->Pages.at(0).Texts("LinesFooterChild"), "Thank you"));
  // Clear takes it away again.
  {
    TfrmARInvoiceSetup setup(*window);
    setup.btnClearClick();
    setup.btnOKClick();
  }
  // Drops the old query and report. The pointer name leads into that report's pages and must not
  // be used from here on.
  out = {};
  out = LayOut();
  EXPECT_DOUBLE_EQ(out.Model->Pages.at(0).FindText("Maple Trading")->Rect.Left - out.Report->LeftMargin, 0);
}

// The golden file holds "{date}" where the invoice date stands, as the
// user's short date format writes it.
TEST_F(ARInvoicePrintTest, OneInvoicesExportEqualsItsGoldenFile) {
  SetCompany({{"ARInvoiceMessage", "Thank you"}});
  Update("Customer", "CustomerID", 10000, {{"CustomerMessage", "Pay by the 30th"}});
  Update("Shipto", "ShiptoID", 70,
         {{"ShipToName", "Annex \"B\""}, {"ShipToAddressLine1", "2 Dock Rd"}, {"ShipToAddressLine2", ""},
          {"ShipToCity", "Ames"}, {"ShipToStateProv", "IA"}, {"ShipToZipCode", ""}, {"ShipToCountry", "USA"}});
  // The second line is 1.5 x 5.25 = 7.875, so a fractional quantity and an amount finer than a
  // cent both reach the export.
  AddARInvoice(1, "9001", {{1, 2, 500, 10.0, "GP"}, {2, 1.5, 501, 5.25, "X"}},
               {{"Description", "Spring order"}, {"PurchaseOrderNo", "PO-1"}, {"ShiptoID", 70}, {"NetDays", 30}});
  TfrmARInvoices& list = ListOf<TfrmARInvoices>("mnuARInvoicesClick", "frmARInvoices");
  // The command exports the invoice the list stands on, so the cursor is placed first.
  ASSERT_TRUE(list.tblARInv().Locate("ARInvoiceID", plat::Variant(1), {}));
  const std::string file = (std::filesystem::path(company) / ".." / "ARInvoice9001.xls").string();
  {
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    list.mnuExportInvoiceClick();
  }
  // Read as binary, like the golden file, so that line ends are compared byte for byte.
  std::ifstream written(file, std::ios::binary);
  std::stringstream bytes;
  bytes << written.rdbuf();
  // Closed before the removal, since Windows does not delete a file that is still open.
  written.close();
  std::filesystem::remove(file);
  std::ifstream golden(std::string(QT_TESTCASE_SOURCEDIR) + "/app/receivables/ARInvoice9001.golden",
                       std::ios::binary);
  ASSERT_TRUE(golden.good());
  std::stringstream expected;
  expected << golden.rdbuf();
  std::string text = expected.str();
  const std::string date = ExportDate(plat::EncodeDate(2026, 3, 2));
  // If the golden file lost its placeholder, find would give npos and replace would throw, so the
  // test fails instead of comparing without a date.
  text.replace(text.find("{date}"), 6, date);
  EXPECT_EQ(bytes.str(), text);
  // A credit note says so; a file ending in .txt takes commas.
  Update("ARInv", "ARInvoiceID", 1, {{"InvoiceAmount", -1.0}});
  // Only the stored amount was made negative, not the lines, so the title follows the invoice's
  // InvoiceAmount.
  EXPECT_EQ(ARInvoiceExportLines(Db(), Company(), 1, ',').at(0), "\"Maple Trading\",Credit Note");
  EXPECT_EQ(MessageOf([&] { ARInvoiceExportLines(Db(), Company(), 77, ','); }), "Invoice not found");
}

}  // namespace
}  // namespace qv7
