// The AP invoices list: the story of the discount example entered, posted
// and carried into the ledger, then printed with its totals and exported
// and read back; the view's captions and filter texts, the export's
// quoting and separators, find, and delete in one transaction.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/ledger/JVPosting.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/TextExport.h"
#include "app/payables/APInvRecord.h"
#include "app/payables/APInvoicesForm.h"
#include "app/payables/APInvoicesPost.h"
#include "app/payables/APInvoicesPostForm.h"
#include "app/shell/main/PreviewForm.h"
#include "platform/report/PageModel.h"
#include "platform/data/FormatSettings.h"
#include "tests/app/payables/APInvoiceFixture.h"
#include "tests/support/FaultLoop.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Follows invoices from storage or the entry window through posting into the list, its printout
// and its export file, and checks the texts and selections on the way. The list decides what is
// shown: its index and filter select the rows that the report prints and the export writes, so the
// tests compare all three. One fixture works on invoices stored directly; the one derived from it
// adds a printer, discount terms and a counter to go through the windows. The last test makes
// copying, deleting and restoring fail at their writes.
class APInvoicesListTest : public qv7test::APInvoiceTest {
protected:
  TfrmAPInvoices& Open() { return List<TfrmAPInvoices>("mnuAPInvoicesClick", "frmAPInvoices"); }
  // Opens in binary and drops a trailing carriage return, so lines compare the same with either
  // line ending.
  std::vector<std::string> ReadBack(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(APInvoicesListTest, TheInvoicesArePostedIntoTheLedgerPrintedWithTotalsAndExportedLineForLine) {
  // The discount example (2 %, 123.45, 1 March) as stored, and the worked
  // example at 1.25 with lines 60.00 and 40.00.
  AddInvoice(1, 10000, "D-1", 123.45, {{100, 100.0}, {200, 23.45}});
  AddInvoice(2, 10001, "E-2", 100.0, {{100, 60.0}, {200, 40.0}}, 2);
  PostAPInvoices(Db(), UnpostedAPInvoices(Db()), plat::EncodeDate(2026, 3, 20));
  EXPECT_EQ(Stored("VBalance", "VendorID", 10001, "Balance").AsCurrency(), plat::Currency::FromInteger(100));
  EXPECT_EQ(VoucherLines(VoucherOf(2)),
            (std::vector<std::pair<std::int32_t, double>>{{100, 75.0}, {200, 50.0}, {1, -100.0}, {5, -25.0}}));
  EXPECT_EQ(PostJVs(Db(), UnpostedJVs(Db())).Posted, 2);
  // Invoice 1 has no rate and gives three ledger lines, two for the accounts and one for payables;
  // invoice 2 gives a fourth for the exchange difference.
  EXPECT_EQ(Count("GLHist"), 7);

  TfrmAPInvoices& list = Open();
  // Posting does not touch Owing, so both invoices are still outstanding and stay in the list.
  EXPECT_EQ(list.windowTitle().toStdString(), "AP Invoices (Outstanding)");
  EXPECT_TRUE(list.mnuOutstanding()->isChecked());
  TrptAPInvoices report(Db(), "AP Invoices (Outstanding)");
  // The report reads through a table of its own, which has to take over the list's index and
  // filter to print the same rows in the same order.
  SelectAsList(report.tblAPInv(), list.tblAPInv().IndexName(), list.tblAPInv().Filter(), list.tblAPInv().Filtered());
  // Set before Layout, since the totals band has to be known when the pages are made.
  report.HasSummary = true;
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  EXPECT_NE(page.FindText("AP Invoices (Outstanding)"), nullptr);
  // 100.00 + 123.45 = 223.45, the same for amount and owing because nothing has been paid.
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Totals:", "223.45", "223.45"}));
  const std::vector<std::string> detail = page.Texts("Detail");
  // Two invoices with nine texts each; the first nine belong to E-2, which the list puts first.
  ASSERT_EQ(detail.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(detail.begin(), detail.begin() + 9),
            (std::vector<std::string>{"01 Mar 26", "V200", "Bolt \"Best\" Co", "E-2", "100.00", "100.00", "31 Mar 26",
                                      "3/2026", "Yes"}));

  // The file goes beside the company folder, not into it. Its extension decides the separator,
  // here a tab.
  const std::string file = (std::filesystem::path(company) / ".." / "APInvoices.xls").string();
  {
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    list.mnuExportClick();
  }
  const std::vector<std::string> lines = ReadBack(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "GLYear\tPeriod\tDate\tAge\tDue\tVendor no.\tName\tInvoice no.\tDescription\tAmount\tOwing\tPosted");
  // Age counts the days from the invoice date to today, so the expected text has to be worked out
  // when the test runs.
  const std::string age = std::to_string(static_cast<int>(plat::Today() - InvoiceDate()));
  const std::string date = ExportDate(InvoiceDate()), due = ExportDate(InvoiceDate() + 30);
  // Both invoices carry the same date: the second sort key, the number, descends.
  EXPECT_EQ(lines[1], "2026\t3\t" + date + "\t" + age + "\t" + due +
                          "\t\"V200\"\t\"Bolt \"\"Best\"\" Co\"\t\"E-2\"\t\"Invoice E-2\"\t100\t100\tYes");
  // Texts are quoted, while numbers, dates and Yes are not. Amounts have no fixed decimals: 123.45
  // here, but 100 in the line above.
  EXPECT_EQ(lines[2], "2026\t3\t" + date + "\t" + age + "\t" + due +
                          "\t\"V100\"\t\"Acme Supply\"\t\"D-1\"\t\"Invoice D-1\"\t123.45\t123.45\tYes");
  std::filesystem::remove(file);
}

// The whole story through the windows, with a printer to preview on.
class APInvoiceStoryTest : public APInvoicesListTest {
protected:
  // The printer is in place before the inherited SetUp runs; the terms have to wait until after
  // it, because it is what adds vendor 10000.
  void SetUp() override {
    printer = &defaultPrinter;
    APInvoicesListTest::SetUp();
    GiveDiscountTerms();
    Put("APInvCtl", {{"NextInvoiceID", 500}});
  }
  // An invoice typed into the entry window the list opens, then stored.
  void Enter(TfrmAPInvoices& list, std::int32_t vendor, const char* number, double amount,
             const std::vector<qv7test::TInvLine>& lines, const std::function<void(TfrmAPInvoice&)>& check) {
    // The cast gives null if New opened something else. The assertion after it leaves Enter only,
    // not the test that called it.
    auto* entry = dynamic_cast<TfrmAPInvoice*>(list.mnuNewClick());
    ASSERT_NE(entry, nullptr);
    plat::TDataSet& header = entry->tblAPInv();
    // The date goes in before the vendor, so that the vendor's days are counted from 1 March.
    header.FieldByName("InvoiceDate")->SetAsDateTime(InvoiceDate());
    entry->SetVendor(vendor);
    header.FieldByName("InvoiceNo")->SetAsString(number);
    header.FieldByName("InvoiceAmount")->SetAsFloat(amount);
    header.FieldByName("GLPeriod")->SetAsInteger(3);
    // Runs with the header filled but before lines and OK, while the proposals can still be seen
    // in the window.
    check(*entry);
    for (const auto& [account, value] : lines)
      AddLine(*entry, account, value);
    entry->btnOKClick();
    Settle();
  }
  // The fixture keeps a pointer to this printer, so it is a member and not a local of SetUp.
  qv7test::TFakePrinterInfo defaultPrinter;
};

TEST_F(APInvoiceStoryTest, EnteredInvoicesArePostedIntoTheLedgerPrintedWithTotalsAndExportedLineForLine) {
  TfrmAPInvoices& list = Open();
  // The discount example: 2 % within 10 days of 1 March on 123.45.
  Enter(list, 10000, "D-1", 123.45, {{100, 100.0}, {200, 23.45}}, [](TfrmAPInvoice& entry) {
    plat::TDataSet& header = entry.tblAPInv();
    EXPECT_EQ(header.FieldByName("DiscountDate")->AsDateTime(), plat::EncodeDate(2026, 3, 11));
    EXPECT_EQ(header.FieldByName("DueDate")->AsDateTime(), plat::EncodeDate(2026, 3, 31));
    EXPECT_EQ(header.FieldByName("DiscountAmount")->AsCurrency(), plat::Currency::FromDouble(2.47));
  });
  // The worked example of posting: currency 2 at 1.25, lines 60.00 and 40.00.
  Enter(list, 10001, "E-2", 100.0, {{100, 60.0}, {200, 40.0}}, [](TfrmAPInvoice& entry) {
    // Nothing typed the currency: it came from vendor 10001 when the vendor was set.
    EXPECT_EQ(entry.tblAPInv().FieldByName("CurrencyID")->AsInteger(), 2);
  });
  // The counter started at 500, so D-1 is invoice 500 and E-2 is 501.
  EXPECT_EQ(Stored("APInv", "APInvoiceID", 500, "DiscountAmount").AsCurrency(), plat::Currency::FromDouble(2.47));
  EXPECT_EQ(InvoiceLines(501).size(), 2u);

  // Post from the list; the voucher posting is offered and run.
  bool offered = false;
  // A modal dialog keeps mnuPostClick from returning, so its handler is registered beforehand. For
  // the same reason the handler of the voucher dialog is registered inside this one, before the OK
  // that opens it.
  qv7test::OnNextModal<TfrmAPInvoicesPost>([&offered](TfrmAPInvoicesPost& dialog) {
    EXPECT_EQ(dialog.InvoicesToPost(), 2);
    qv7test::OnNextModal<TfrmJVsPost>([&offered](TfrmJVsPost& offer) {
      offered = true;
      offer.btnOKClick();
    });
    dialog.btnOKClick();
  });
  list.mnuPostClick();
  // If the voucher dialog had not appeared, its handler would simply not have run; the flag makes
  // that a failure.
  EXPECT_TRUE(offered);
  EXPECT_EQ(Stored("VBalance", "VendorID", 10000, "Balance").AsCurrency(), plat::Currency::FromDouble(123.45));
  EXPECT_EQ(Stored("VBalance", "VendorID", 10001, "Balance").AsCurrency(), plat::Currency::FromInteger(100));
  const std::int32_t jv = VoucherOf(501);
  EXPECT_EQ(VoucherLines(jv),
            (std::vector<std::pair<std::int32_t, double>>{{100, 75.0}, {200, 50.0}, {1, -100.0}, {5, -25.0}}));
  EXPECT_DOUBLE_EQ(Stored("JV", "JVID", jv, "JVAmount").AsDouble(), 125.0);
  // A fresh counter starts at 1001.
  EXPECT_EQ(Stored("JV", "JVID", VoucherOf(500), "JVNumber").AsInteger(), 1001);
  EXPECT_EQ(Stored("JV", "JVID", jv, "JVNumber").AsInteger(), 1002);
  // The accepted offer has posted the voucher too; a run of the invoice posting alone would leave
  // it unposted.
  EXPECT_TRUE(Stored("JV", "JVID", jv, "Posted").AsBoolean());
  auto history = Table("GLHist");
  std::vector<std::pair<std::int32_t, double>> carried;
  for (history->First(); !history->Eof(); history->Next())
    if (history->FieldByName("JVID")->AsInteger() == jv)
      carried.emplace_back(history->FieldByName("GLAccountID")->AsInteger(),
                           history->FieldByName("Amount")->AsFloat());
  // Sorted by account, so the comparison does not depend on the order of the history rows: the
  // voucher has 100, 200, 1, 5 and this gives 1, 5, 100, 200.
  std::sort(carried.begin(), carried.end());
  EXPECT_EQ(carried, (std::vector<std::pair<std::int32_t, double>>{{1, -100.0}, {5, -25.0}, {100, 75.0}, {200, 50.0}}));

  // The printout of the list as it stands, with its totals.
  list.mnuPrintClick();
  auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
  ASSERT_NE(preview, nullptr);
  // The page is copied out, because the preview that owns the model is deleted on the next line.
  const plat::TReportPage page = preview->QuickReport()->Model().Pages.at(0);
  delete preview;
  EXPECT_NE(page.FindText("AP Invoices (Outstanding)"), nullptr);
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Totals:", "223.45", "223.45"}));
  const std::vector<std::string> detail = page.Texts("Detail");
  ASSERT_EQ(detail.size(), 18u);
  // The last nine texts are the second row, D-1, which follows E-2 as in the list.
  EXPECT_EQ(std::vector<std::string>(detail.begin() + 9, detail.end()),
            (std::vector<std::string>{"01 Mar 26", "V100", "Acme Supply", "D-1", "123.45", "123.45", "31 Mar 26",
                                      "3/2026", "Yes"}));

  // The export, read back, holds the list's rows line for line.
  const std::string file = (std::filesystem::path(company) / ".." / "APStory.txt").string();
  {
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    list.mnuExportClick();
  }
  const std::vector<std::string> lines = ReadBack(file);
  // Removed as soon as it is read, so an assertion that ends the test early does not leave the
  // file behind.
  std::filesystem::remove(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "GLYear,Period,Date,Age,Due,Vendor no.,Name,Invoice no.,Description,Amount,Owing,Posted");
  const std::string age = std::to_string(static_cast<int>(plat::Today() - InvoiceDate()));
  const std::string date = ExportDate(InvoiceDate());
  // The description is the vendor's default, Supplies, as nobody typed one; the extension .txt
  // gives commas.
  EXPECT_EQ(lines[2], "2026,3," + date + "," + age + "," + ExportDate(plat::EncodeDate(2026, 3, 31)) +
                          ",\"V100\",\"Acme Supply\",\"D-1\",\"Supplies\",123.45,123.45,Yes");
  // The E-2 row is checked in parts, leaving its dates, age and description open.
  EXPECT_EQ(lines[1].substr(0, 7), "2026,3,");
  EXPECT_NE(lines[1].find(",\"V200\",\"Bolt \"\"Best\"\" Co\",\"E-2\","), std::string::npos) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(",100,100,Yes")) << lines[1];
}

// The export writes numbers as the general number format does, also where
// it writes them from their digits.
TEST_F(APInvoicesListTest, ExportedNumbersAreTheGeneralNumberFormat) {
  // The values include negative zero, fractions that binary cannot hold exactly such as 1.005, and
  // sizes around 1e13, where writing from digits could differ from the general format.
  for (const double value : {0.0, -0.0, 1.0, 2026.0, 125.5, 123.45, -125.5, -0.05, 0.01, 0.1, 0.29, 1.005, 99.999,
                             1e-7, 1234567890123.25, 9999999999999.99, 1e13, 1e15 + 0.5, -1e13, 1.0 / 3})
    EXPECT_EQ(ExportNumber(value), plat::FloatToStr(value, plat::UserFormatSettings())) << value;
}

TEST_F(APInvoicesListTest, CaptionsFilterTextsQuotingAndSeparatorsAsTables) {
  struct TFilter {
    // 0 means no condition on the vendor or the currency.
    std::int32_t Vendor, Currency;
    // 0 keeps posted invoices, 1 keeps unposted ones and 2 sets no condition.
    int Posted;
    bool Outstanding;
    const char* Text;
  } filters[] = {
      {10000, 0, 1, true, "(VendorID = 10000) AND (Posted <> true) AND (Owing <> 0)"},
      {0, 2, 0, false, "(CurrencyID = 2) AND (Posted = true)"},
      {10001, 2, 2, false, "(VendorID = 10001) AND (CurrencyID = 2)"},
      {0, 0, 2, false, ""},
  };
  // Only the conditions in use appear, joined by AND in a fixed order; with none the text is empty
  // and the list unfiltered.
  for (const TFilter& f : filters)
    EXPECT_EQ(APInvoicesFilterText(f.Vendor, f.Currency, f.Posted, f.Outstanding), f.Text);
  EXPECT_EQ(APInvoicesCaption(true, true), "AP Invoices (Outstanding, Filtered)");
  EXPECT_EQ(APInvoicesCaption(true, false), "AP Invoices (Outstanding)");
  EXPECT_EQ(APInvoicesCaption(false, true), "AP Invoices (Filtered)");
  EXPECT_EQ(APInvoicesCaption(false, false), "AP Invoices");
  // An empty text stays empty instead of becoming a pair of quotes. A lone quote becomes four: one
  // to open, the doubled quote and one to close.
  for (const auto& [text, quoted] : std::vector<std::pair<std::string, std::string>>{
           {"plain", "\"plain\""}, {"", ""}, {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"\"", "\"\"\"\""}})
    EXPECT_EQ(QuoteExportField(text), quoted);
  // The extension is compared without regard to case, and the dot in the folder name x.y does not
  // count as one.
  for (const auto& [name, separator] : std::vector<std::pair<std::string, char>>{
           {"a/APInvoices.xls", '\t'}, {"APInvoices.XLS", '\t'}, {"APInvoices.txt", ','}, {"x.y/list", ','}})
    EXPECT_EQ(ExportSeparator(name), separator) << name;

  // The filter dialog through the list; OK with nothing unticks Filter.
  AddInvoice(1, 10000, "F-1", 10.0, {{100, 10.0}});
  AddInvoice(2, 10001, "F-2", 20.0, {{100, 20.0}}, 2);
  TfrmAPInvoices& list = Open();
  auto* filter = dynamic_cast<TfrmAPInvoicesFilter*>(FindOrCreateModuleWindow("frmAPInvoicesFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetVendorID(10000);
  filter->SetPostedChoice(1);
  filter->btnOKClick();
  EXPECT_EQ(list.windowTitle().toStdString(), "AP Invoices (Outstanding, Filtered)");
  // The dialog supplied the vendor and the posted choice; the condition on Owing comes from the
  // list's Outstanding view.
  EXPECT_EQ(list.tblAPInv().Filter(), "(VendorID = 10000) AND (Posted <> true) AND (Owing <> 0)");
  int shown = 0;
  // Walking the rows shows that the filter takes effect and is not merely stored as text.
  for (list.tblAPInv().First(); !list.tblAPInv().Eof(); list.tblAPInv().Next())
    ++shown;
  EXPECT_EQ(shown, 1);
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(list.mnuFilter()->isChecked());
  // With the dialog reset, only the Outstanding condition is left.
  EXPECT_EQ(list.tblAPInv().Filter(), "Owing <> 0");
  // Find's misses and hits.
  EXPECT_EQ(MessageOf([&] { FindAPInvoice(list.tblAPInv(), 10000, "Acme Supply", "F-2"); }),
            "Invoice 'F-2' not found for 'Acme Supply'");
  // Vendor 0 searches across vendors, and the message then names none.
  EXPECT_EQ(MessageOf([&] { FindAPInvoice(list.tblAPInv(), 0, "", "Z"); }), "Invoice 'Z' not found");
  EXPECT_TRUE(FindAPInvoice(list.tblAPInv(), 0, "", "F-2"));
  EXPECT_EQ(list.tblAPInv().FieldByName("APInvoiceID")->AsInteger(), 2);
  // The find dialog: the number box and the drop-down follow each other, a
  // number no vendor has is refused, a miss names the vendor, and a number
  // typed alone is resolved at OK.
  TfrmAPInvoicesFind find(list, Db());
  find.editVendor()->setText("V200");
  find.editVendorChange();
  EXPECT_EQ(find.cboVendor()->currentText().toStdString(), "Bolt \"Best\" Co");
  // V2 is only the beginning of V200: the number has to match in full, so the drop-down loses its
  // choice.
  find.editVendor()->setText("V2");
  find.editVendorChange();
  EXPECT_EQ(find.cboVendor()->currentIndex(), -1);
  // The refusal comes on leaving the box; while typing, an unknown number just clears the
  // drop-down.
  EXPECT_EQ(MessageOf([&] { find.editVendorExit(); }), "Vendor no. 'V2' not found");
  find.cboVendor()->setCurrentIndex(find.cboVendor()->findText("Acme Supply"));
  find.cboVendorChange();
  EXPECT_EQ(find.editVendor()->text().toStdString(), "V100");
  find.editInvoice()->setText("F-2");
  EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), "Invoice 'F-2' not found for 'Acme Supply'");
  find.editInvoice()->clear();
  // With the invoice box empty, the vendor alone is searched for, and the list moves to invoice 1
  // of Acme Supply.
  find.btnOKClick();
  EXPECT_EQ(list.tblAPInv().FieldByName("APInvoiceID")->AsInteger(), 1);
  find.cboVendor()->setCurrentIndex(-1);
  // editVendorChange is not called this time, so the drop-down is still empty and OK has to look
  // the number up itself.
  find.editVendor()->setText("V200");
  find.btnOKClick();
  EXPECT_EQ(list.tblAPInv().FieldByName("APInvoiceID")->AsInteger(), 2);
  // The pop-up's Phone and E-Mail follow the current row's vendor.
  {
    auto vendors = Table("Vendor");
    ASSERT_TRUE(vendors->Locate("VendorID", plat::Variant(10000), {}));
    vendors->Edit();
    vendors->FieldByName("Phone")->SetAsString("555-0100");
    vendors->FieldByName("EMail")->SetAsString("ap@acme.test");
    vendors->Post();
  }
  // The list is refreshed after the vendor has changed, before its pop-up is judged.
  list.mnuRefreshClick();
  for (const auto& [id, enabled] : {std::pair{1, true}, std::pair{2, false}}) {
    ASSERT_TRUE(list.tblAPInv().Locate("APInvoiceID", plat::Variant(id), {}));
    // Moving to a row by code is followed by an explicit update; vendor 10001 has neither phone
    // nor e-mail, so only its vendor entry is enabled.
    list.UpdatePopup();
    EXPECT_EQ(list.findChild<QAction*>("popPhone")->isEnabled(), enabled) << id;
    EXPECT_EQ(list.findChild<QAction*>("popEMail")->isEnabled(), enabled) << id;
    EXPECT_TRUE(list.findChild<QAction*>("popVendor")->isEnabled()) << id;
  }
  // Delete: asked, then the invoice and its lines.
  {
    // The loop above ended on invoice 2, so that is the row Delete asks about.
    TScriptedMessages script;
    script.Answer("Delete invoice 'F-2'?", plat::mrOk);
    list.mnuDeleteClick();
  }
  EXPECT_EQ(Count("APInv"), 1);
  EXPECT_TRUE(InvoiceLines(2).empty());
}

TEST_F(APInvoicesListTest, AFailureAtAnyWriteOfCopyDeleteOrRestoreChangesNoFile) {
  AddInvoice(1, 10000, "R-1", 100.0, {{100, 60.0}, {200, 30.0}, {100, 10.0}}, 1, 3, {1, 2, 5});
  Put("APInvCtl", {{"NextInvoiceID", 50}});
  Put("APInv", {{"APInvoiceID", 9}, {"VendorID", 10001}, {"InvoiceNo", "P-9"}, {"Posted", true}});
  // A posted invoice is refused by its number, and it is still there for the count after the
  // delete below.
  EXPECT_EQ(MessageOf([&] { DeleteAPInvoice(Db(), 9); }), "Unable to delete invoice 'P-9'...\rIt has already been posted");
  // Taken while the lines are whole, with the gap in Seq, as the state the restore has to bring
  // back.
  const TJVDetRecords snapshot = InvoiceLines(1);
  CloseAll();
  // Shared by the three changes. Each run starts with the company closed, so work between runs
  // reopens it and closes it again.
  auto loop = [&](std::function<void()> change, std::function<void()> done) {
    return qv7test::FailEachWrite({.Folder = company,
                                   .Change = std::move(change),
                                   .Done = std::move(done),
                                   .Close = [&] { CloseAll(); },
                                   .Reopen = [&] { Reopen(); },
                                   .Stride = qv7test::APFaultStride()});
  };
  // The counter stood at 50, so the copied lines are found under that identifier, and there must
  // be three of them.
  EXPECT_GT(loop([&] { CopyAPInvoiceLines(Db(), 1); }, [&] { EXPECT_EQ(InvoiceLines(50).size(), 3u); }), 0);
  EXPECT_GT(loop([&] { DeleteAPInvoice(Db(), 1); },
                 [&] {
                   // The one left is the posted invoice 9.
                   EXPECT_EQ(Count("APInv"), 1);
                   EXPECT_TRUE(InvoiceLines(1).empty());
                 }),
            0);
  Reopen();
  {
    auto lines = Table("APInvDet");
    lines->Locate("APInvoiceID;Seq", plat::Variant::Array({1, 2}), {});
    lines->Delete();
  }
  CloseAll();
  // Comparing with the snapshot covers the line removed above as well as the two that stayed, each
  // with its own Seq.
  EXPECT_GT(loop([&] { RestoreAPInvLines(Db(), 1, snapshot); }, [&] { EXPECT_EQ(InvoiceLines(1), snapshot); }), 0);
  Reopen();
}

}  // namespace
}  // namespace qv7
