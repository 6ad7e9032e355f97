// A new user's run: an order entered in its window, a receipt of 5 that
// used 11 flour against a bill of 2 a unit at 10 % waste, posted, then the
// usage reports previewed by order, by item and by receipt through the
// Manufacturing Reports command; the flour line is the same in all three,
// each report's totals are the sums of its lines, and one page of each is
// kept as PDF and PNG.
#include <QApplication>
#include <QListWidget>
#include <algorithm>
#include <filesystem>
#include <map>

#include "app/manufacturing/MfgOrderForm.h"
#include "app/manufacturing/MfgReceiptForm.h"
#include "app/manufacturing/MfgReceiptsForm.h"
#include "app/manufacturing/MfgReceiptsPostForm.h"
#include "app/manufacturing/MfgReportsForm.h"
#include "app/manufacturing/MtlResUsageReports.h"
#include "app/shell/main/PreviewForm.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "tests/app/manufacturing/MfgReceiptFixture.h"
#include "tests/app/manufacturing/ReportRows.h"
#include "tests/platform/report/KeptPages.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

// A printed amount: "(1.50)" is -1.5, thousands separators dropped.
double Amount(std::string text) {
  // The text must not be empty, since front() needs a first character. A plain minus sign, as in
  // "-1", is left for stod to read.
  const bool negative = text.front() == '(';
  // stod stops at a comma, so "1,234.50" would read as 1, and it throws on a leading parenthesis.
  std::erase_if(text, [](char c) { return c == '(' || c == ')' || c == ','; });
  return (negative ? -1 : 1) * std::stod(text);
}

using qv7test::BandRows;

class MfgReportsScenarioTest : public qv7test::MfgReceiptTest {
protected:
  void SetUp() override {
    // The printer is chosen before the base set-up runs, so that the set-up already finds it.
    printer = &defaultPrinter;
    MfgReceiptTest::SetUp();
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early with the preview still open. After a full run
    // there is none, and deleting null does nothing.
    delete plat::FindWindow("frmPreview");
    MfgReceiptTest::TearDown();
  }
  qv7test::TFakePrinterInfo defaultPrinter;
};

TEST_F(MfgReportsScenarioTest, AnOrderReceivedAndPostedThenItsUsageReportedThreeWays) {
  AddResource(1, "Mixer");
  // Each unit made takes 2 flour plus 10 % waste, and the line below adds half an hour of mixing.
  AddBillLine(600, 1, 500, 2, 10.0);
  AddResourceLine(600, 1, 1, 0.5, "Mix");
  {
    auto items = Table("Item");
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(500), {}));
    items->Edit();
    items->FieldByName("WgtAvgCost")->SetAsFloat(3);
    items->Post();
  }
  // Fixed counters make the order 10001, which is typed into the receipt below, and the receipt ID
  // 1, which the posting check uses.
  Put("ItemCtl",
      {{"NextMfgOrderID", 1}, {"NextMfgOrderNo", 10001}, {"NextMfgReceiptID", 1}, {"NextMfgReceiptNo", 1001}});

  auto* order = new TfrmMfgOrder(*window);
  order->NewOrder();
  order->tblMOrder().FieldByName("ItemID")->SetAsInteger(600);
  order->tblMOrder().FieldByName("QtyOrdered")->SetAsFloat(10);
  order->btnOKClick();
  Settle();

  TfrmMfgReceipts& list = List<TfrmMfgReceipts>("mnuMfgReceiptsClick", "frmMfgReceipts");
  TfrmMfgReceipt* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  plat::TDataSet& header = entry->tblMReceipt();
  header.Edit();
  header.FieldByName("MfgOrderNo")->SetAsString("10001");
  // The quantity must be set before the flour is typed over, because changing it rebuilds the
  // lines and would discard the 11.
  header.FieldByName("QtyReceived")->SetAsFloat(5);
  plat::TDataSet& used = entry->tblMRecMtl();
  used.First();
  ASSERT_EQ(used.FieldByName("MaterialItemID")->AsInteger(), 500);
  used.Edit();
  used.FieldByName("QtyUsed")->SetAsFloat(11);
  used.Post();
  entry->btnOKClick();
  Settle();
  TfrmMfgReceiptsPost post(*window, &list);
  post.btnOKClick();
  ASSERT_TRUE(MfgPosted(1));
  list.hide();

  RunModuleCommand(*window, "mnuMfgReportsClick");
  auto* wizard = dynamic_cast<TfrmMfgReports*>(plat::FindWindow("frmMfgReports"));
  ASSERT_NE(wizard, nullptr);
  const std::filesystem::path pages = qv7test::KeptPagesFolder("QV7_MFG_REPORT_PAGES", company);
  const struct {
    int Report;
    const char* Footer;
    const char* Name;
  } runs[] = {{mrUsageByOrder, "OrderFooter", "UsageByOrder"},
              {mrUsageByItem, "ItemFooter", "UsageByItem"},
              {mrUsageByReceipt, "ReceiptFooter", "UsageByReceipt"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Name);
    // The report constant doubles as the row in the list, so the two orders must stay in step.
    wizard->lboReports()->setCurrentRow(run.Report);
    wizard->btnNextClick();
    wizard->btnNextClick();
    auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
    ASSERT_NE(preview, nullptr);
    const plat::TPageModel& model = preview->QuickReport()->Model();
    std::vector<std::vector<std::string>> lines;
    // Materials are read before resources, which fixes flour as lines[0] and the mixer as
    // lines[1].
    for (const char* band : {"Materials", "Resources"})
      for (auto& row : qv7test::UsageLineRows(model, band))
        lines.push_back(row);
    ASSERT_EQ(lines.size(), 2u);
    // Standard use is 2 * 5 = 10, or 10 / 0.9 = 11.11 with waste, costing 33.33 at 3.00. Of the 11
    // really used, 1 is waste, or 9.09 %. The cost of 33.00 is 0.33 below standard, about -1 %.
    EXPECT_EQ(lines[0], (std::vector<std::string>{"M1", "Flour", "3.00", "2", "10", "11.11", "33.33", "9.09", "11",
                                                  "33.00", "-1", "(0.33)"}));
    // The receipt's hours came from the order: 0.5 a unit for 5.
    EXPECT_EQ(lines[1], (std::vector<std::string>{"Mix", "Mixer", "10.00", "0.5", "2.5", "25.00", "0.5", "2.5", "25.00",
                                                  "0", "0.00"}));
    double standard = 0, actual = 0, variance = 0;
    for (const auto& line : lines) {
      // Amounts are counted from the end because the flour row has 12 columns and the mixer row
      // 11. The last six line up, so n - 6 is the standard cost and n - 3 the actual cost in both.
      const std::size_t n = line.size();
      standard += Amount(line[n - 6]);
      actual += Amount(line[n - 3]);
      variance += Amount(line.back());
    }
    // With one order, one item and one receipt the first footer covers both lines. Its totals[3]
    // is a percentage and no sum of the lines, so it is left out here.
    const auto totals = BandRows(model, run.Footer).at(0);
    EXPECT_EQ(totals[0], "Item Totals:");
    EXPECT_NEAR(Amount(totals[1]), standard, 1e-9);
    EXPECT_NEAR(Amount(totals[2]), actual, 1e-9);
    EXPECT_NEAR(Amount(totals[4]), variance, 1e-9);
    // 33.33 + 25.00 = 58.33 and 33.00 + 25.00 = 58.00; the difference of -0.33 is -0.57 %, printed
    // as -1.
    EXPECT_EQ(BandRows(model, "Summary").at(0),
              (std::vector<std::string>{"Report Totals:", "58.33", "58.00", "-1", "(0.33)"}));
    qv7test::KeepFirstPage(model, pages, run.Name);
    // The model belongs to the preview's report, so the page is kept before this. Deleting the
    // window lets the next run's FindWindow find its own preview, not this one.
    delete preview;
  }
}

}  // namespace
}  // namespace qv7
