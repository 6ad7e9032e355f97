// AP cheques printed and posted: the story of three cheques printed from
// number 500 (one stub running onto a VOID form), kept, posted into the
// ledger and the bank book and listed as posted; the amount in words; the
// runs that leave the cheques unnumbered; the Canada layout; a page as PDF
// and picture.
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <cstdlib>
#include <filesystem>

#include "app/ledger/BankBookForm.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/APChequeReport.h"
#include "app/payables/APChequesForm.h"
#include "app/payables/APChequesPost.h"
#include "app/payables/APChequesPrintForm.h"
#include "platform/report/ReportPainter.h"
#include "tests/app/payables/APChequeFixture.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;
using TPrintJob = qv7test::TRecordingPrinter::TJob;

// A recording printer that fails when its second page starts.
class TFailingPrinter : public qv7test::TRecordingPrinter {
public:
  using TRecordingPrinter::TRecordingPrinter;
  // The run made by AddRun needs four pages, so this breaks it off after the first cheque has
  // already gone to the printer.
  void NewPage() override { throw std::runtime_error("The printer is out of paper"); }
};

// AddRun writes the cheques, and Dialog opens the print dialog on bank 1 with a printer that
// records into jobs instead of printing. The tests script the user's answers, press OK, and then
// look at the laid out pages, the recorded jobs and the cheque numbers stored in the table.
class APChequePrintTest : public qv7test::APChequeTest {
protected:
  void TearDown() override {
    // The country source is global and one test replaces it. Clearing it here keeps the Canada
    // layout out of the tests that follow.
    SetLocaleCountrySource({});
    APChequeTest::TearDown();
  }
  // Three cheques of bank 1 without number: Acme 98.00 paying 100.00 with
  // 2.00 discount; Bolt (1.25) 137.00 over 40 invoices, the first with the
  // same discount; Cobalt 50.00 paying 100.00.
  void AddRun() {
    const plat::TDateTime day = ChequeDate();
    AddPosted(1, 10000, "A1", 100.0, 2.0, day);
    AddCheque(1, 10000, 98.0);
    AddPayment(1, 1, 1, 98.0);
    AddPosted(2, 10001, "B1", 100.0, 2.0, day, false, 2);
    AddCheque(2, 10001, 137.0);
    AddPayment(2, 2, 1, 98.0);
    for (int i = 2; i <= 40; ++i) {
      AddPosted(i + 1, 10001, "B" + std::to_string(i), 1.0, plat::Variant(), {}, false, 2);
      AddPayment(i + 1, 2, i, 1.0);
    }
    AddPosted(50, 10002, "C1", 100.0);
    AddCheque(3, 10002, 50.0);
    AddPayment(50, 3, 1, 50.0);
    // Each balance equals the vendor's open invoices, for Bolt 100 + 39 = 139, so that posting
    // brings it to exactly what is still owed.
    for (const auto& [vendor, amount] : {std::pair{10000, 100.0}, std::pair{10001, 139.0}, std::pair{10002, 100.0}})
      Put("VBalance", {{"VendorID", vendor}, {"Balance", amount}});
  }
  std::unique_ptr<TfrmAPChequesPrint> Dialog(bool failing = false) {
    auto dialog = std::make_unique<TfrmAPChequesPrint>(*window);
    // The dialog gets its printer from this hook. It writes to the fixture's jobs, so the dialog
    // must not outlive the fixture.
    dialog->NewPrinter = [this, failing](const std::string& name) -> std::unique_ptr<plat::TReportPrinter> {
      if (failing)
        return std::make_unique<TFailingPrinter>(jobs, name, 1);
      return std::make_unique<qv7test::TRecordingPrinter>(jobs, name, 1);
    };
    // Banks list by name: "Euro Bank" comes first.
    EXPECT_EQ(dialog->cboBank()->currentText().toStdString(), "Euro Bank");
    dialog->cboBank()->setCurrentIndex(dialog->cboBank()->findText(QStringLiteral("Main")));
    dialog->cboBankClick();
    return dialog;
  }
  // Returned as a Variant because an unnumbered cheque holds null, which must stay distinct from
  // the valid number 0.
  plat::Variant Number(std::int32_t cheque) { return Stored("APCheq", "ChequeID", cheque, "ChequeNo"); }
  static bool Has(const plat::TReportPage& page, const std::string& text) { return page.FindText(text) != nullptr; }

  std::vector<TPrintJob> jobs;
};

TEST_F(APChequePrintTest, AmountsInWords) {
  const struct {
    const char* Amount;
    const char* Words;
  } cases[] = {
      {"0", "***Zero***00/100"},
      {"0.50", "***Zero***50/100"},
      {"12.05", "***Twelve***05/100"},
      {"21", "***Twenty One***00/100"},
      {"90", "***Ninty***00/100"},
      {"101", "***One Hundred One***00/100"},
      {"115", "***One Hundred Fifteen***00/100"},
      {"1001", "***One Thousand One***00/100"},
      {"1234.56", "***One Thousand Two Hundred Thirty Four***56/100"},
      {"1000000", "***One Million***00/100"},
      {"-5.25", "***Minus Five***25/100"},
      {"999999999.99",
       "***Nine Hundred Ninty Nine Million Nine Hundred Ninty Nine Thousand Nine Hundred Ninty Nine***99/100"},
      {"1234567890.12", "Too Long"},
      {"2000000000", "Number beyond +/- 1,999,999,999"},
  };
  // The first argument is the longest text allowed. With 100, the amount 1,234,567,890.12 gives
  // "Too Long", while from two thousand million on the range message appears instead.
  for (const auto& c : cases)
    EXPECT_EQ(AmountToWords(100, plat::Currency::FromDouble(std::stold(c.Amount))), c.Words) << c.Amount;
  // This text fills the limit exactly, so a length equal to the limit still fits.
  EXPECT_EQ(AmountToWords(100, plat::Currency::FromDouble(999999999.99L)).size(), 100u);
  // A billion is spelled too when it fits; cents round half to even.
  EXPECT_EQ(AmountToWords(200, plat::Currency::FromInteger(1000000002)), "***One Billion Two***00/100");
  EXPECT_EQ(AmountToWords(100, plat::Currency::FromDouble(0.125L)), "***Zero***12/100");
  EXPECT_EQ(AmountToWords(100, plat::Currency::FromDouble(0.135L)), "***Zero***14/100");
  EXPECT_EQ(TensToWords(47), "Forty Seven");
  EXPECT_EQ(HundredsToWords(300), "Three Hundred");
  // Zero has no word at this level, which lets 300 read "Three Hundred" with nothing after it.
  // "Zero" appears only for a whole amount below one.
  EXPECT_EQ(DigitToWords(0), "");
}

TEST_F(APChequePrintTest, ThreeChequesArePrintedKeptPostedIntoTheBankBookAndListedAsPosted) {
  AddRun();
  AddCheque(4, 10000, 5.0, false, false, 2);  // another bank's: not in this run
  auto dialog = Dialog();
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Print AP Cheques");
  EXPECT_EQ(dialog->lblRecordCount()->text().toStdString(), "3 cheque(s) to be printed");
  {
    TScriptedMessages script;
    // The answers are queued in the order in which the dialog asks: first number, print settings,
    // then whether the forms came out well. Calls() below is indexed in the same order.
    script.AnswerInput("500");
    plat::TPrintDialogRequest choice;
    script.AnswerPrint(choice);
    script.Answer("Did cheque(s) print OK?", plat::mrYes);
    dialog->btnOKClick();
    EXPECT_EQ(script.Calls().at(0).Prompt, "Please enter the number of the first cheque...");
    // Every page uses up one numbered form. A page range, or more than one copy, would break the
    // match between forms and stored numbers.
    EXPECT_FALSE(script.Calls().at(1).Print.AllowPageRange);
    EXPECT_EQ(script.Calls().at(1).Print.Copies, 1);
    EXPECT_FALSE(script.Calls().at(1).Print.Collate);
    EXPECT_EQ(script.Calls().at(2).Request.Buttons, plat::mbYesNo);
  }
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  const plat::TPageModel& model = dialog->LastPages();
  // Three cheques need four pages, as the second one's stub runs over. The test stops here on any
  // other count because the pages are indexed below.
  ASSERT_EQ(model.Pages.size(), 4u);
  EXPECT_TRUE(Has(model.Pages[0], "500"));
  EXPECT_TRUE(Has(model.Pages[0], "***Ninty Eight***00/100 Dollars"));
  EXPECT_TRUE(Has(model.Pages[0], "Acme Supply"));
  EXPECT_TRUE(Has(model.Pages[0], "98.00"));
  EXPECT_TRUE(Has(model.Pages[1], "501"));
  EXPECT_TRUE(Has(model.Pages[1], "***One Hundred Thirty Seven***00/100 Euros"));
  // The stub holds 33 lines of three texts each; the other 7 of the 40 follow on the next page.
  EXPECT_EQ(model.Pages[1].Texts("QRSubDetail1").size(), 33u * 3);
  // The stub's last seven lines on a VOID form that shows the cheque it continues.
  EXPECT_TRUE(Has(model.Pages[2], "***** VOID *****"));
  EXPECT_TRUE(Has(model.Pages[2], "********** VOID **********"));
  // The page shows 501, the cheque it continues, although the form itself is number 502.
  EXPECT_TRUE(Has(model.Pages[2], "501"));
  EXPECT_EQ(model.Pages[2].Texts("QRSubDetail1").size(), 7u * 3);
  EXPECT_TRUE(Has(model.Pages[3], "503"));
  EXPECT_TRUE(Has(model.Pages[3], "***Fifty***00/100 Dollars"));
  EXPECT_FALSE(Has(model.Pages[0], "***** VOID *****"));
  EXPECT_FALSE(Has(model.Pages[3], "***** VOID *****"));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].PageCount(), 4);
  EXPECT_EQ(jobs[0].Copies, 1);
  EXPECT_EQ(Number(1).AsInteger(), 500);
  EXPECT_EQ(Number(2).AsInteger(), 501);
  // Form 502 was used up by the VOID page, so the third cheque must be stored with 503, the number
  // on its paper.
  EXPECT_EQ(Number(3).AsInteger(), 503);
  EXPECT_TRUE(Number(4).IsNull());

  // Posted: the three cheques' invoices, balances and vouchers.
  EXPECT_EQ(PostAPCheques(Db(), PrintedUnpostedCheques(Db())).Posted, 3);
  EXPECT_DOUBLE_EQ(Stored("APInv", "APInvoiceID", 1, "Owing").AsDouble(), 0);
  EXPECT_TRUE(Stored("APInv", "APInvoiceID", 1, "DiscountTaken").AsBoolean());
  // Half of the 100.00 was paid and no discount applied, so 50 stays open.
  EXPECT_DOUBLE_EQ(Stored("APInv", "APInvoiceID", 50, "Owing").AsDouble(), 50);
  // Acme ends at 100 - 98 - 2 = 0, Bolt at 139 - 137 - 2 = 0 and Cobalt at 100 - 50 = 50.
  for (const std::int32_t vendor : {10000, 10001, 10002})
    EXPECT_DOUBLE_EQ(Stored("VBalance", "VendorID", vendor, "Balance").AsDouble(), vendor == 10002 ? 50 : 0);
  // Vouchers are keyed by their description, which holds the cheque number, so the checks do not
  // depend on the JVIDs given out.
  std::map<std::string, std::pair<std::vector<std::pair<std::int32_t, double>>, double>> vouchers;
  {
    auto headers = Table("JV");
    for (headers->First(); !headers->Eof(); headers->Next())
      vouchers[headers->FieldByName("TransDescription")->AsString()] = {
          VoucherLines(headers->FieldByName("JVID")->AsInteger()), headers->FieldByName("JVAmount")->AsFloat()};
  }
  using TV = std::vector<std::pair<std::int32_t, double>>;
  EXPECT_EQ(vouchers["AP Cheque 500"].first, (TV{{1, 100}, {100, -98}, {1, -2}}));
  EXPECT_DOUBLE_EQ(vouchers["AP Cheque 500"].second, 100);
  // The 137 paid and the discount of 2 clear 139 of payables. At 1.25 the discount is booked as
  // 2.5, and account 5 balances the 0.5.
  EXPECT_EQ(vouchers["AP Cheque 501"].first, (TV{{1, 139}, {100, -137}, {1, -2.5}, {5, 0.5}}));
  EXPECT_DOUBLE_EQ(vouchers["AP Cheque 501"].second, 139.5);
  EXPECT_EQ(vouchers["AP Cheque 503"].first, (TV{{1, 50}, {100, -50}}));
  EXPECT_DOUBLE_EQ(vouchers["AP Cheque 503"].second, 50);

  // The voucher posting carries them into the history; the bank book shows
  // each cheque's number.
  EXPECT_EQ(PostJVs(Db(), UnpostedJVs(Db())).Posted, 3);
  const TBankBook book = ReadBankBook(Db(), 100);
  std::vector<std::string> numbers;
  for (const TBankBookRow& row : book.Rows)
    numbers.push_back(row.ChqDeposit);
  // Only the set of numbers matters here, so sorting removes any dependence on the order of the
  // book's rows.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"500", "501", "503"}));

  // The list's printout shows them posted, with their total.
  TrptAPCheques report(Db(), "AP Cheques");
  SelectAsList(report.tblAPCheq(), "ChequeNo", "(Posted = true)", true);
  // The total line is asked for only when the selection has rows.
  report.HasSummary = !report.tblAPCheq().IsEmpty();
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  // The total of the three cheques: 98 + 137 + 50 = 285.
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "285.00"}));
  const std::vector<std::string> detail = page.Texts("Detail");
  // Three cheques with eight columns each; the first eight texts are the row of the lowest number,
  // 500.
  ASSERT_EQ(detail.size(), 24u);
  EXPECT_EQ(std::vector<std::string>(detail.begin(), detail.begin() + 8),
            (std::vector<std::string>{"20 Mar 26", "500", "98.00", "V100", "Acme Supply", "3/2026", "Yes", "No"}));
}

TEST_F(APChequePrintTest, NoAndAFailingPrinterLeaveTheRunUnnumberedAndBadNumbersKeepTheDialogOpen) {
  AddRun();
  {
    auto dialog = Dialog();
    TScriptedMessages script;
    script.AnswerInput("500");
    plat::TPrintDialogRequest choice;
    // Asking for three copies brings a warning, and the run goes on with one, as the recorded job
    // shows.
    choice.Copies = 3;
    script.AnswerPrint(choice);
    script.Answer("Multiple copies is not supported for printing cheques", plat::mrOk);
    // Answering No must take back the numbers given to the run, so that the same cheques can be
    // printed again.
    script.Answer("Did cheque(s) print OK?", plat::mrNo);
    dialog->btnOKClick();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(dialog->lblRecordCount()->text().toStdString(), "Resetting cheque(s)");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Copies, 1);
  }
  for (std::int32_t cheque : {1, 2, 3})
    EXPECT_TRUE(Number(cheque).IsNull()) << cheque;
  {
    auto dialog = Dialog(true);
    TScriptedMessages script;
    script.AnswerInput("700");
    script.AnswerPrint({});
    // After a printer error the user sees its message and is not asked whether the cheques came
    // out well.
    script.Answer("The printer is out of paper", plat::mrOk);
    dialog->btnOKClick();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
  }
  for (std::int32_t cheque : {1, 2, 3})
    EXPECT_TRUE(Number(cheque).IsNull()) << cheque;
  // Bad or cancelled first numbers ask nothing more and leave it open.
  const struct {
    const char* Typed;
    bool Accept;
    const char* Message;
  } refusals[] = {{"-5", true, "'-5' is not a valid cheque no"},
                  {"abc", true, "'abc' is not a valid integer value"},
                  {"", false, ""}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.Typed);
    auto dialog = Dialog();
    TScriptedMessages script;
    script.AnswerInput(r.Typed, r.Accept);
    // An invalid number comes out of the click as an exception whose text is compared here.
    // Cancelling raises nothing, so the expected text is empty.
    EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), r.Message);
    EXPECT_EQ(dialog->result(), 0);
  }
  // The table stays free for the next run: 0 is a number too.
  auto dialog = Dialog();
  TScriptedMessages script;
  // The earlier attempts must have left all three cheques unnumbered, or this run would not find
  // them.
  script.AnswerInput("0");
  script.AnswerPrint({});
  script.Answer("Did cheque(s) print OK?", plat::mrYes);
  dialog->btnOKClick();
  EXPECT_EQ(Number(1).AsInteger(), 0);
  // Starting from 0 the forms are 0, 1, 2 for the VOID page and 3, so the third cheque gets 3.
  EXPECT_EQ(Number(3).AsInteger(), 3);
}

TEST_F(APChequePrintTest, TheCanadaLayoutAndAPageAsPdfAndPicture) {
  AddPosted(1, 10000, "A1", 100.0);
  AddCheque(1, 10000, 1234.56);
  AddPayment(1, 1, 1, 1234.56);
  // This vendor has no second address line, which is the case the check of line spacing below
  // needs.
  Put("Vendor", {{"VendorID", 10009}, {"VendorNo", "V900"}, {"VendorName", "Dune Inc"}, {"CurrencyID", 1},
                 {"AddressLine1", "1 Main St"}, {"City", "Ottawa"}, {"StateProv", "ON"}, {"ZipCode", "K1A 0B1"},
                 {"Country", "Canada"}});
  AddCheque(2, 10009, 10.0);
  SetLocaleCountrySource([] { return std::string("Canada"); });
  auto dialog = Dialog();
  TScriptedMessages script;
  script.AnswerInput("10");
  script.AnswerPrint({});
  // The numbers are of no interest here; the laid out pages can still be read after the answer No.
  script.Answer("Did cheque(s) print OK?", plat::mrNo);
  dialog->btnOKClick();
  const plat::TPageModel& model = dialog->LastPages();
  ASSERT_EQ(model.Pages.size(), 2u);
  const plat::TReportPage& page = model.Pages[1];
  EXPECT_TRUE(Has(page, "DATE"));
  std::vector<std::string> detail = page.Texts("Detail");
  // 20 March 2026 digit by digit, then its letters.
  const std::vector<std::string> digits = {"2", "0", "0", "3", "2", "0", "2", "6"};
  const std::vector<std::string> letters = {"D", "D", "M", "M", "Y", "Y", "Y", "Y"};
  std::vector<std::string> boxes;
  // The date boxes are recognised as the only texts of one character in this band. Another such
  // text added to the layout would break the comparison.
  for (const std::string& text : detail)
    if (text.size() == 1)
      boxes.push_back(text);
  std::vector<std::string> expected = digits;
  expected.insert(expected.end(), letters.begin(), letters.end());
  EXPECT_EQ(boxes, expected);
  // The boxes replace the usual written date, so it must not appear as well.
  EXPECT_FALSE(Has(page, "20 Mar 26"));
  // Without a second address line the city line moves up one line.
  const plat::TPageItem* city = page.FindText("Ottawa, ON     K1A 0B1");
  const plat::TPageItem* street = page.FindText("1 Main St");
  ASSERT_NE(city, nullptr);
  ASSERT_NE(street, nullptr);
  // Positions are in units of 96 to the inch and a line is 0.18 inch high, so the city must lie
  // 17.28 below the street. An empty line left between them would double that.
  EXPECT_NEAR(city->Rect.Top - street->Rect.Top, 0.18 * 96, 0.01);
  EXPECT_TRUE(Has(model.Pages[0], "***One Thousand Two Hundred Thirty Four***56/100 Dollars"));

  // The first page as PDF and as a picture.
  const std::filesystem::path folder = std::filesystem::path(company) / "..";
  const std::string pdf = (folder / "cheque.pdf").string();
  plat::WritePdf(model, pdf, "AP Cheque");
  EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
  // A Letter page at 96 dots to the inch, 816 by 1056 pixels, which matches the layout's units at
  // scale 1.0.
  QImage image(static_cast<int>(8.5 * 96), static_cast<int>(11 * 96), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    plat::PaintPage(painter, model, 0, 1.0);
  }
  int dark = 0;
  // Every second pixel in both directions is enough to tell a drawn page from a blank one. The
  // exact look is not compared.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      dark += qGray(image.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50);
  // Setting this variable to a file name keeps the picture for viewing; without it nothing is
  // saved.
  if (const char* keep = std::getenv("QV7_KEEP_CHEQUE_PAGE"))
    image.save(QString::fromLocal8Bit(keep));
}

}  // namespace
}  // namespace qv7
