// The manufacturing reports: usage figures by order, item and receipt over
// bills, receipts and resource lists built for their awkward cases; the
// order status lines and gaps; the scheduling groups and their conditional
// totals; and the wizard's SQL lines, parameters, labels and dates.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <tuple>

#include "app/ledger/ReportSupport.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "app/manufacturing/MfgReportsForm.h"
#include "app/manufacturing/MfgStatusReports.h"
#include "app/manufacturing/MtlResUsageReports.h"
#include "app/purchase_orders/QuantityAvailableReport.h"
#include "app/shell/main/PreviewForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROParams.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DateTime.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/manufacturing/ManufacturingFixture.h"
#include "tests/app/manufacturing/ReportRows.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

using TRows = std::vector<std::vector<std::string>>;

// Expected dates go through the same formatter and user settings as the report texts, so an
// expectation holds whatever separators or month names are set.
std::string D(plat::TDateTime date) { return plat::FormatDateTime("dd mmm yy", date, plat::UserFormatSettings()); }

using qv7test::BandRows;

// The "Materials" and "Resources" bands carry their headings along with their figures. This
// returns just the figure lines, so tests that look at headings use BandRows instead.
TRows LineRows(const plat::TPageModel& model, const std::string& band) { return qv7test::UsageLineRows(model, band); }

class MfgReportsTest : public qv7test::ManufacturingTest {
protected:
  // The fake printer is in place before the base set-up runs, so nothing started there sees
  // another one. A test changes the printer by setting State on the fixture's own object.
  void SetUp() override {
    printer = &defaultPrinter;
    ManufacturingTest::SetUp();
  }
  void TearDown() override {
    // The wizard test leaves its preview open. In the other tests FindWindow finds none, and
    // deleting a null pointer does nothing. The window goes before the base class takes down what
    // it may still use.
    delete plat::FindWindow("frmPreview");
    ManufacturingTest::TearDown();
  }
  // StandardCost is set to a hundred times the average, so a report reading the wrong column shows
  // at once: Flour would print 300.00 instead of 3.00.
  void SetCost(std::int32_t item, double cost) {
    auto items = Table("Item");
    // A failed ASSERT leaves just this helper and the calling test runs on, so an unknown item
    // shows up as this failure followed by wrong costs.
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(item), {}));
    items->Edit();
    items->FieldByName("WgtAvgCost")->SetAsFloat(cost);
    items->FieldByName("StandardCost")->SetAsFloat(cost * 100);  // never read: the type averages
    items->Post();
  }
  // Writes the receipt's header, then its lines. A material is Seq, item, quantity used; a
  // resource is Seq, resource, hours, task. The order is not looked up: the resource usage summary
  // test passes order 1 without adding it. Where a report joins the order, the caller must pass
  // the matching number and item.
  void AddReceipt(std::int32_t id, std::int32_t order, const std::string& orderNo, std::int32_t item, double qty,
                  plat::TDateTime date, const std::vector<std::tuple<int, int, double>>& materials,
                  const std::vector<std::tuple<int, int, double, std::string>>& resources) {
    Put("MReceipt", {{"ReceiptID", id},
                     {"ReceiptNo", "R" + std::to_string(id)},
                     {"ReceiptDate", plat::Variant::Date(date)},
                     {"OrderID", order},
                     {"MfgOrderNo", orderNo},
                     {"ItemID", item},
                     {"WarehouseID", 1},
                     {"QtyReceived", qty},
                     {"Posted", false}});
    for (const auto& [seq, material, used] : materials)
      Put("MRecMtl", {{"ReceiptID", id}, {"Seq", seq}, {"MaterialItemID", material}, {"QtyUsed", used}});
    for (const auto& [seq, resource, hours, task] : resources)
      Put("MRecRes", {{"ReceiptID", id}, {"Seq", seq}, {"ResourceID", resource}, {"HoursUsed", hours}, {"Task", task}});
  }

  // Bread (600) takes 2 Flour at 10 % waste and 1 Sugar a unit, and half
  // an hour of mixing. Order MA for 10: receipt 1 made 5 using 11 Flour, 4
  // Salt (not in the bill) and 3 hours "Mix"; receipt 2 made nothing,
  // used 1 Yeast at the Flour's Seq (a lower item number than Flour) and
  // an hour "Bake". Costs: Flour 3, Sugar 2, Salt 1, Yeast 5, mixing 10.
  void AddUsageStory() {
    AddWarehouse(1, W(1));
    AddItem(499, "M0", "Yeast");
    AddItem(500, "M1", "Flour");
    AddItem(501, "M2", "Sugar");
    AddItem(502, "M3", "Salt");
    AddMadeItem(600, "P1", "Bread");
    SetCost(499, 5);
    SetCost(500, 3);
    SetCost(501, 2);
    SetCost(502, 1);
    // No rate is given, so the fixture's default applies; the expected lines show it as 10.00 an
    // hour.
    AddResource(1, "Mixer");
    // Made item, Seq, material, quantity a unit, waste percent. The Seq matters: receipt 2 records
    // Yeast under this same Seq 1, which tests that lines are grouped by item as well as by Seq.
    AddBillLine(600, 1, 500, 2, 10.0);
    AddBillLine(600, 2, 501, 1);
    AddResourceLine(600, 1, 1, 0.5, "Mix");
    AddOrder(65, "MA", 600, 10);
    AddReceipt(1, 65, "MA", 600, 5, 46100, {{1, 500, 11}, {3, 502, 4}}, {{1, 1, 3, "Mix"}});
    // With quantity 0 this receipt adds material and hours but no output, so the order stays at 5
    // received while its actual cost grows.
    AddReceipt(2, 65, "MA", 600, 0, 46110, {{1, 499, 1}}, {{1, 1, 1, "Bake"}});
  }

  // Runs a usage report the whole way: the queries must be open before Layout reads them. The
  // metrics serve the layout alone; the pages stay in the returned report, and tests read them
  // through Model().
  std::unique_ptr<TrptMtlResUsage> Usage(TUsageBy by) {
    auto report = std::make_unique<TrptMtlResUsage>(Db(), by);
    report->OpenQueries();
    plat::TFixedTextMetrics metrics;
    report->Layout(metrics);
    return report;
  }

  qv7test::TFakePrinterInfo defaultPrinter;
};

const std::vector<std::string> kFlourLine = {"M1",    "Flour", "3.00", "2",     "10", "11.11",
                                             "33.33", "9.09",  "11",   "33.00", "-1", "(0.33)"};

// One set of data goes through all three groupings. The lines and totals by order are spelled out,
// and the other two reports are largely compared with them, so a wrong figure there may have its
// cause in the first.
TEST_F(MfgReportsTest, UsageByOrderItemAndReceiptPrintTheExampleAndTheAwkwardGroups) {
  AddUsageStory();
  auto byOrder = Usage(TUsageBy::Order);
  const plat::TPageModel& order = byOrder->Model();
  EXPECT_EQ(BandRows(order, "Detail"), (TRows{{"MA", "P1", "Bread", "10", "5", "On Order"}}));
  // Yeast at Flour's Seq is a group of its own and Flour prints once, with
  // both its standard and its actual; Sugar unused; Salt without standard.
  EXPECT_EQ(LineRows(order, "Materials"),
            (TRows{{"M0", "Yeast", "5.00", "0", "0", "0", "0.00", "100", "1", "5.00", "0", "5.00"},
                   kFlourLine,
                   {"M2", "Sugar", "2.00", "1", "0", "5", "10.00", "0", "0", "0.00", "-100", "(10.00)"},
                   {"M3", "Salt", "1.00", "0", "0", "0", "0.00", "100", "4", "4.00", "0", "4.00"}}));
  // Standard 33.33 + 10.00 and actual 5.00 + 33.00 + 4.00. The percentage comes from the totals,
  // -1.33 / 43.33 = -3 %, and is not a sum of the lines' percentages.
  EXPECT_EQ(BandRows(order, "MaterialsFooter"), (TRows{{"Materials Totals:", "43.33", "42.00", "-3", "(1.33)"}}));
  // The repeated "Mix" is not added again; "Bake" is.
  EXPECT_EQ(LineRows(order, "Resources"),
            (TRows{{"Mix | Bake", "Mixer", "10.00", "0.5", "2.5", "25.00", "0.8", "4", "40.00", "60", "15.00"}}));
  // Half an hour for each of 5 units is 2.5 hours, or 25.00. The receipts' 3 + 1 hours cost 40.00,
  // which is 0.8 an hour a unit and 60 % over.
  EXPECT_EQ(BandRows(order, "ResourcesFooter"), (TRows{{"Resources Totals:", "25.00", "40.00", "60", "15.00"}}));
  // Materials plus resources: 43.33 + 25.00 and 42.00 + 40.00. The second row divides by the 5
  // received, not the 10 ordered: 68.33 / 5 = 13.67 and 82.00 / 5 = 16.40.
  EXPECT_EQ(BandRows(order, "OrderFooter"),
            (TRows{{"Item Totals:", "68.33", "82.00", "20", "13.67"}, {"Per Unit:", "13.67", "16.40", "2.73"}}));
  EXPECT_EQ(BandRows(order, "Summary"), (TRows{{"Report Totals:", "68.33", "82.00", "20", "13.67"}}));
  // Headings on the section's first line of each kind only.
  const TRows materials = BandRows(order, "Materials");
  EXPECT_EQ(std::count_if(materials.begin(), materials.end(), [](auto& r) { return r[0] == "Mtl Item no."; }), 1);

  // By item: the order's quantity counted once per receipt; the same lines.
  auto byItem = Usage(TUsageBy::Item);
  // 20 is the order's 10 taken once for each of its two receipts; the received quantity is a plain
  // sum, 5 + 0.
  EXPECT_EQ(BandRows(byItem->Model(), "Detail"), (TRows{{"P1", "Bread", "20", "5"}}));
  EXPECT_EQ(LineRows(byItem->Model(), "Materials"), LineRows(order, "Materials"));
  EXPECT_EQ(BandRows(byItem->Model(), "Summary"), BandRows(order, "Summary"));

  // By receipt: each receipt's own use against its own quantity.
  auto byReceipt = Usage(TUsageBy::Receipt);
  const plat::TPageModel& receipt = byReceipt->Model();
  EXPECT_EQ(BandRows(receipt, "Detail"), (TRows{{"MA", "P1", "Bread", "10", "5", D(46100), "R1"},
                                                {"MA", "P1", "Bread", "10", "0", D(46110), "R2"}}));
  const TRows lines = LineRows(receipt, "Materials");
  // Three lines a receipt. The second one still lists the bill's Flour although it used none,
  // because bill lines appear whether or not they were used. The ASSERT keeps the indexes below in
  // range.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], kFlourLine);
  // Nothing received: every standard 0, and the per-unit line 0.
  EXPECT_EQ(lines[3],
            (TRows::value_type{"M1", "Flour", "3.00", "2", "10", "0", "0.00", "0", "0", "0.00", "0", "0.00"}));
  EXPECT_EQ(lines[4],
            (TRows::value_type{"M0", "Yeast", "5.00", "0", "0", "0", "0.00", "100", "1", "5.00", "0", "5.00"}));
  const TRows footers = BandRows(receipt, "ReceiptFooter");
  // Each receipt has two footer rows, the item totals and the per-unit line, so index 3 is the
  // per-unit line of the receipt that made nothing. Its division by 0 must give 0.00.
  ASSERT_EQ(footers.size(), 4u);
  EXPECT_EQ(footers[3], (TRows::value_type{"Per Unit:", "0.00", "0.00", "0.00"}));
  EXPECT_EQ(BandRows(receipt, "Summary"), BandRows(order, "Summary")) << "each receipt once";
}

// Two ways to have no standard: Cake has a bill but a batch of 0, and Bun has no bill at all. Both
// must print zeros for the standard and keep the actual use in lines and totals.
TEST_F(MfgReportsTest, UsageWithoutABillAndWithAZeroBatch) {
  AddWarehouse(1, W(1));
  AddItem(500, "M1", "Flour");
  SetCost(500, 3);
  AddResource(1, "Mixer");
  // The last argument is the zero batch. Quantities a unit are the bill's divided by the batch, so
  // this tests that the division is guarded.
  AddMadeItem(601, "P2", "Cake", true, 0);
  AddBillLine(601, 1, 500, 4);
  AddResourceLine(601, 1, 1, 2, "");
  AddMadeItem(602, "P3", "Bun");
  AddOrder(1, "MB", 601, 6);
  AddOrder(2, "MC", 602, 6);
  AddReceipt(1, 1, "MB", 601, 6, 46100, {{1, 500, 7}}, {{1, 1, 2, ""}});
  AddReceipt(2, 2, "MC", 602, 2, 46100, {{1, 500, 3}}, {});
  auto report = Usage(TUsageBy::Order);
  const TRows materials = LineRows(report->Model(), "Materials");
  // The bill's 4 Flour does not show for Cake: with a zero batch the quantity a unit is 0. All use
  // then counts as waste, 100 %, while the variance percentage stays 0 because there is no
  // standard to divide by.
  EXPECT_EQ(materials, (TRows{{"M1", "Flour", "3.00", "0", "0", "0", "0.00", "100", "7", "21.00", "0", "21.00"},
                              {"M1", "Flour", "3.00", "0", "0", "0", "0.00", "100", "3", "9.00", "0", "9.00"}}));
  // 2 hours over 6 received give 0.3333 a unit. The task is empty and prints no cell, so the row
  // begins with the resource's name.
  EXPECT_EQ(LineRows(report->Model(), "Resources").at(0),
            (TRows::value_type{"Mixer", "10.00", "0", "0", "0.00", "0.3333", "2", "20.00", "0", "20.00"}));
  // A receipt without resource lines still brings one empty row: a line of
  // zeros, as the outer join gives it.
  EXPECT_EQ(LineRows(report->Model(), "Resources").size(), 2u);
  // 21.00 and 9.00 of Flour plus 20.00 of mixing. The empty resource row of the second receipt
  // adds nothing.
  EXPECT_EQ(BandRows(report->Model(), "Summary"), (TRows{{"Report Totals:", "0.00", "50.00", "0", "50.00"}}));
}

// Two orders for one item share the bill but not the receipts. A join on the item alone would mix
// their use, and MA's lines here must equal those of the test with MA alone.
TEST_F(MfgReportsTest, EachOrderOfAnItemGetsTheBillAndOnlyItsOwnReceipts) {
  AddUsageStory();
  // Order MB for the same bread: receipt 3 used Flour and recorded no
  // hours, receipt 4 recorded hours and no material.
  AddOrder(66, "MB", 600, 4);
  AddReceipt(3, 66, "MB", 600, 4, 46120, {{1, 500, 9}}, {});
  AddReceipt(4, 66, "MB", 600, 0, 46121, {}, {{1, 1, 2, "Knead"}});
  auto byOrder = Usage(TUsageBy::Order);
  const plat::TPageModel& model = byOrder->Model();
  EXPECT_EQ(BandRows(model, "Detail"),
            (TRows{{"MA", "P1", "Bread", "10", "5", "On Order"}, {"MB", "P1", "Bread", "4", "4", "On Order"}}));
  // The outer join's empty row (a receipt without lines) sorts first.
  const TRows::value_type zeros = {"0.00", "0", "0", "0", "0.00", "0", "0", "0.00", "0", "0.00"};
  // MB received 4, so Flour's standard is 4 * 2 / 0.9 = 8.89 against 9 used. Receipt 4 has no
  // materials and brings the row of zeros; its empty item number and name print no cells, which
  // leaves ten numbers.
  EXPECT_EQ(LineRows(model, "Materials"),
            (TRows{{"M0", "Yeast", "5.00", "0", "0", "0", "0.00", "100", "1", "5.00", "0", "5.00"},
                   kFlourLine,
                   {"M2", "Sugar", "2.00", "1", "0", "5", "10.00", "0", "0", "0.00", "-100", "(10.00)"},
                   {"M3", "Salt", "1.00", "0", "0", "0", "0.00", "100", "4", "4.00", "0", "4.00"},
                   zeros,
                   {"M1", "Flour", "3.00", "2", "10", "8.89", "26.67", "11.11", "9", "27.00", "1", "0.33"},
                   {"M2", "Sugar", "2.00", "1", "0", "4", "8.00", "0", "0", "0.00", "-100", "(8.00)"}}));
  // MB's 2 hours come from receipt 4 and its output of 4 from receipt 3, yet they meet in one
  // line: 0.5 * 4 = 2 standard hours, no variance. The row of zeros stands for receipt 3, which
  // has no hours.
  EXPECT_EQ(LineRows(model, "Resources"),
            (TRows{{"Mix | Bake", "Mixer", "10.00", "0.5", "2.5", "25.00", "0.8", "4", "40.00", "60", "15.00"},
                   {"0.00", "0", "0", "0.00", "0", "0", "0.00", "0", "0.00"},
                   {"Mix | Knead", "Mixer", "10.00", "0.5", "2", "20.00", "0.5", "2", "20.00", "0", "0.00"}}));
  // MB adds 26.67 + 8.00 + 20.00 = 54.67 to the standard and 27.00 + 20.00 = 47.00 to the actual.
  // 6.00 over 123.00 rounds to 5 %.
  EXPECT_EQ(BandRows(model, "Summary"), (TRows{{"Report Totals:", "123.00", "129.00", "5", "6.00"}}));

  // By item both orders' receipts meet the one bill.
  auto byItem = Usage(TUsageBy::Item);
  // The ordered quantity is taken once a receipt: 10 + 10 + 4 + 4 = 28. Received are 5 + 4 = 9.
  EXPECT_EQ(BandRows(byItem->Model(), "Detail"), (TRows{{"P1", "Bread", "28", "9"}}));
  // For 9 received the standard is 9 * 2 / 0.9 = 20, and 11 + 9 = 20 were used. MA's saving and
  // MB's excess cancel out, so the variance is 0 here but not by order.
  EXPECT_EQ(LineRows(byItem->Model(), "Materials").at(2),
            (TRows::value_type{"M1", "Flour", "3.00", "2", "10", "20", "60.00", "10", "20", "60.00", "0", "0.00"}));
}

TEST_F(MfgReportsTest, MaterialHeadingsComeBackOnTheNextPage) {
  AddWarehouse(1, W(1));
  AddItem(500, "M1", "Flour");
  AddMadeItem(600, "P1", "Bread");
  // The same material 70 times, but under separate Seq numbers, so the lines are not merged and
  // run over the page. The receipt's use belongs to Seq 1; the rest print as unused.
  for (int seq = 1; seq <= 70; ++seq)
    AddBillLine(600, seq, 500, 1);
  AddOrder(1, "MA", 600, 1);
  AddReceipt(1, 1, "MA", 600, 1, 46100, {{1, 500, 1}}, {});
  auto report = Usage(TUsageBy::Order);
  const plat::TPageModel& model = report->Model();
  // Without a second page the loop below would prove nothing about repeated headings.
  ASSERT_GE(model.Pages.size(), 2u);
  // Every page that holds material lines starts them with the headings.
  for (const plat::TReportPage& page : model.Pages) {
    SCOPED_TRACE(page.Number);
    const std::vector<std::string> texts = page.Texts("Materials");
    // Pages that hold no material line, such as one with just the totals, need no headings and are
    // passed over.
    if (std::count(texts.begin(), texts.end(), "Flour") > 0) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), "Mtl Item no."), 1);
      // Above the page's first line, also when that line itself broke the page.
      plat::TPageModel alone;
      alone.Pages.push_back(page);
      // BandRows takes a whole model, so the page is put into one of its own. The headings must be
      // the band's second row; a material line printed above them would take that place and fail
      // the next check.
      const TRows rows = BandRows(alone, "Materials");
      EXPECT_EQ(rows.at(1).at(0), "Mtl Item no.");
    }
  }
}

// Tests the arithmetic without a database. MaterialUsage takes received, quantity a unit, waste
// percent, used and unit cost; at 100 % waste the divisor 1 - 100 / 100 is 0 and the standard must
// become 0, not infinity.
TEST(MfgUsageFigures, GuardedDivisionsAndHalfEvenRounding) {
  const TMtlUsage full = MaterialUsage(5, 2, 100, 3, 1);  // all waste: no standard
  EXPECT_EQ(full.Standard, 0);
  EXPECT_EQ(full.VariancePC, 0);
  // 0.125 is exact in binary, so it is a real tie and goes to the even digit, 0.12. Rounding half
  // up would give 0.13.
  EXPECT_EQ(RoundEven(0.125, 2), 0.12);
  EXPECT_EQ(RoundEven(0.135, 2), 0.14);
  EXPECT_EQ(MaterialUsage(1, 1, 0, 0, 0.125).StandardCost, 0.12) << "cents half to even";
  // Nothing received but 3 hours used: the figure a unit is guarded like the standards.
  EXPECT_EQ(ResourceUsage(0, 1, 3, 10).ActualPerUnit, 0);
  // 1.5 * 0.03 = 0.045. The hours' cost rounds differently from RoundEven, which would take the
  // tie to 0.04; the scheduling and usage summary tests below print this same 0.05.
  EXPECT_EQ(ExtendedHoursCost(1.5, 0.03), 0.05) << "half away from zero";
  // The negative tie must also move away from zero; rounding half up would give -0.04.
  EXPECT_EQ(ExtendedHoursCost(-1.5, 0.03), -0.05);
}

// The reports' numbers are made from their digits where that is sure; the
// text must be the pattern routine's (or FloatToStr's) for every pattern
// they print with: rounding at a half both ways, noisy sums near a half,
// grouping, negatives, values left to the routine, both separator settings.
TEST(MfgUsageFigures, NumberTextsFromDigitsAreThePatternRoutinesTexts) {
  plat::TFormatSettings european = plat::UserFormatSettings();
  european.ThousandSeparator = '.';
  european.DecimalSeparator = ',';
  // Each format string is paired with its description in digits: least decimals, most decimals,
  // grouping, and parentheses for negatives. The two must say the same; 0.00### for instance is 2
  // to 5 decimals. A new pattern needs both halves.
  const struct {
    const char* Format;
    TDigitsPattern Pattern;
  } patterns[] = {{"#,###,##0.00;(#,###,##0.00)", {2, 2, true, true}},
                  {"######0;-######0", {0, 0, false, false}},
                  {"#,###,##0.00###;(#,###,##0.00###)", {2, 5, true, true}},
                  {"#,###,##0.00#;(#,###,##0.00#)", {2, 3, true, true}}};
  // Hand-picked cases: ties, sums such as 0.1 + 0.2 that miss their decimal by a hair, values that
  // gain a digit when rounded such as 999.995, and sizes too large to be made from digits.
  std::vector<double> values = {0,        -0.0,       0.005,      -0.005,       0.4999999,  0.5,       -0.5,
                                1.005,    1.015,      2.675,      -2.675,       0.1 + 0.2,  1.15 * 3,  0.07 * 3,
                                999.995,  -999.995,   1234567.891, 12345.6785,  1e9 - 0.5,  1e9,       99999999999.9999,
                                1e11,     -5e14,      1e300,      0.0001,       0.00005,    33.333333, -66.666667,
                                12.5,     -12.5,      13.5,       0.045 + 0.0001 - 0.0001};
  // Step 7 shares no factor with 10, so all last digits come up. The three series reach about 20,
  // 220 and 66,667 either side of zero, and the last one also exercises grouping.
  for (int i = -200000; i <= 200000; i += 7) {
    values.push_back(i / 10000.0);
    values.push_back(i / 1000.0 * 1.1);  // not whole ten-thousandths
    values.push_back(i / 3.0);
  }
  // The cast gives both pointers the same const type, without which the braced list has no single
  // element type to loop over.
  for (const plat::TFormatSettings* settings :
       {&plat::UserFormatSettings(), static_cast<const plat::TFormatSettings*>(&european)})
    for (double value : values) {
      // QuickFloatText has no way to decline, so it must match FloatToStr for each value. ASSERT
      // stops at the first difference instead of reporting thousands.
      ASSERT_EQ(QuickFloatText(value, *settings), plat::FloatToStr(value, *settings)) << "value " << value;
      for (const auto& [format, pattern] : patterns) {
        std::string text;
        // A false result means the value is left to the pattern routine and the text is not looked
        // at. This loop would thus pass if the quick way declined everything; the checks after it
        // rule that out.
        if (DigitsPatternText(value, pattern, *settings, text)) {
          ASSERT_EQ(text, plat::FormatFloat(format, value, *settings)) << format << " value " << value;
        }
      }
    }
  // Values the reports print mostly take the quick way.
  std::string text;
  EXPECT_TRUE(DigitsPatternText(0.1 + 0.2, patterns[0].Pattern, plat::UserFormatSettings(), text));
  EXPECT_TRUE(DigitsPatternText(-33.333333, patterns[1].Pattern, plat::UserFormatSettings(), text));
  EXPECT_EQ(text, "-33");
}

// An order prints once and its further receipts follow as short rows of date and quantity. One
// order has no receipts and the other has three, so both the plain row and the continued one are
// covered.
TEST_F(MfgReportsTest, OrderStatusLinesGapsAndCount) {
  AddMadeItem(600, "P1", "Bread");
  AddOrder(1, "MA", 600, 10);
  // The last argument is the order status; 3 prints as Completed, while orders added without it
  // are On Order.
  AddOrder(2, "MB", 600, 30, 3);
  for (int id = 1; id <= 3; ++id)
    Put("MReceipt", {{"ReceiptID", id},
                     {"ReceiptDate", plat::Variant::Date(46100 + id)},
                     {"OrderID", 2},
                     {"MfgOrderNo", "MB"},
                     {"ItemID", 600},
                     {"QtyReceived", 10.0 * id}});
  TrptMfgOrderStatus report(Db());
  report.Open();
  plat::TFixedTextMetrics metrics;
  const plat::TPageModel& model = report.Layout(metrics);
  EXPECT_EQ(BandRows(model, "Detail"),
            (TRows{{"MA", "P1", "Bread", "10", D(46100), D(46101), "On Order"},
                   {"MB", "P1", "Bread", "30", D(46100), D(46101), "Completed", D(46101), "10"},
                   {D(46102), "20"},
                   {D(46103), "30"}}));
  // No gap after the order without receipts; one after the order of three.
  const plat::TReportPage& page = model.Pages.at(0);
  // Measures positions by looking up a printed text. The result is used without a null check, so
  // the text asked for must be on the first page.
  auto top = [&](const std::string& text) { return page.FindText(text)->Rect.Top; };
  // The distance is exactly one row, so nothing was added after MA. The next check expects a row
  // plus the scaled gap.
  EXPECT_EQ(top("MB") - top("MA"), report.Detail.Height);
  EXPECT_EQ(top("Report Total:") - top(D(46103)), report.Detail.Height + RoundEven(7 * ScreenScale, 0) + 4);
  // Counts the orders, not the four rows printed for them.
  EXPECT_EQ(BandRows(model, "Summary"), (TRows{{"Report Total:", "2 orders"}}));
}

TEST_F(MfgReportsTest, SchedulingGroupsByDateAndResourceNameWithTotalsOnlyForTwoRows) {
  AddMadeItem(600, "P1", "Bread");
  AddResource(1, "Mixer");
  AddResource(2, "Kiln", 0.03);
  AddOrder(1, "MA", 600, 10);
  AddOrder(2, "MB", 600, 10);
  AddOrder(3, "MC", 600, 10);
  // Status 3 keeps this order out of the schedule. Its 99 hours are large enough to spoil any
  // total they slip into.
  AddOrder(4, "MD", 600, 10, 3);
  // Two Mixer lines for the same order. They must come out as one row of 3 + 1.5 = 4.5 hours,
  // costing 45.00.
  ReplaceOrderLines(Db(), 1, TMOrdMtlRecords{}, TMOrdResRecords{{1, 1, 1, 3, "Mix"}, {1, 2, 1, 1.5, "Mix"}});
  ReplaceOrderLines(Db(), 2, TMOrdMtlRecords{}, TMOrdResRecords{{2, 1, 2, 1.5, "Fire"}});
  ReplaceOrderLines(Db(), 3, TMOrdMtlRecords{}, TMOrdResRecords{{3, 1, 1, 2, "Mix"}});
  ReplaceOrderLines(Db(), 4, TMOrdMtlRecords{}, TMOrdResRecords{{4, 1, 1, 99, "Mix"}});
  plat::TFixedTextMetrics metrics;
  TrptResourceScheduling detailed(Db());
  detailed.Open();
  const plat::TPageModel& model = detailed.Layout(metrics);
  // Rows come in GROUP BY order: Kiln before Mixer though its ID is higher.
  EXPECT_EQ(BandRows(model, "Detail"), (TRows{{D(46101), "Kiln", "MB", "Bread", "1.5", "0.03", "0.05"},
                                              {"Mixer", "MA", "Bread", "4.5", "10.00", "45.00"},
                                              {"MC", "Bread", "2", "10.00", "20.00"}}));
  // Mixer has two orders, 4.5 + 2 = 6.5 hours, and gets a total. Kiln has a single row, and a
  // total would just repeat it.
  EXPECT_EQ(BandRows(model, "ResourceFooter"), (TRows{{"Resource Totals:", "6.5", "65.00"}}));
  // Hours 1.5 + 6.5 = 8. The cost adds Kiln's rounded 0.05 to 65.00.
  EXPECT_EQ(BandRows(model, "Summary"), (TRows{{"Report Totals:", "8", "65.05"}}));

  TrptResourceSchedSummary summary(Db());
  summary.Open();
  const plat::TPageModel& days = summary.Layout(metrics);
  EXPECT_EQ(BandRows(days, "Detail"),
            (TRows{{D(46101), "Kiln", "1.5", "0.03", "0.05"}, {"Mixer", "6.5", "10.00", "65.00"}}));
  // This report drops the orders, so Mixer is one row and gets no total of its own; the day has
  // two rows and does.
  EXPECT_EQ(BandRows(days, "DateFooter"), (TRows{{"Day Totals:", "8", "65.05"}}));
}

TEST_F(MfgReportsTest, ResourceUsageSummaryCountsEveryReceiptAndRoundsAway) {
  AddMadeItem(600, "P1", "Bread");
  AddResource(1, "Mixer");
  AddResource(2, "Kiln", 0.03);
  // No order is added for these receipts, so the figures rest on the receipts and their resource
  // lines alone.
  AddReceipt(1, 1, "MA", 600, 1, 46100, {}, {{1, 2, 1, "Fire"}, {2, 1, 2, ""}});
  AddReceipt(2, 1, "MA", 600, 1, 46105, {}, {{1, 2, 0.5, "Fire"}});
  TrptResourceUsageSummary report(Db());
  report.Open();
  plat::TFixedTextMetrics metrics;
  const plat::TPageModel& model = report.Layout(metrics);
  // Kiln's hours come from both receipts, 1 + 0.5, and cost 1.5 * 0.03 = 0.045, rounded to 0.05.
  EXPECT_EQ(BandRows(model, "Detail"), (TRows{{"Kiln", "1.5", "0.03", "0.05"}, {"Mixer", "2", "10.00", "20.00"}}));
  EXPECT_EQ(BandRows(model, "Summary"), (TRows{{"Report Total:", "20.05"}}));

  TrptResourceUsageSummary empty(Db());
  // Resource 99 does not exist, so the query returns no rows and the total must still print as
  // 0.00. The empty string keeps the WHERE at index 4, where the wizard's cases expect it.
  empty.Query().SetSQL({"SELECT MRR.ResourceID, R.ResourceName, R.StandardCostHr, SUM(MRR.HoursUsed) ResHoursUsed ",
                        "FROM MRecRes MRR", "", "LEFT OUTER JOIN Resource R ON R.ResourceID = MRR.ResourceID",
                        "WHERE (MRR.ResourceID = 99)", "GROUP BY R.ResourceName, MRR.ResourceID, R.StandardCostHr"});
  empty.Open();
  EXPECT_EQ(BandRows(empty.Layout(metrics), "Summary"), (TRows{{"Report Total:", "0.00"}}));
}

// --- The wizard -------------------------------------------------------------------------

kestro::TKESTROQuery& SectionQuery(plat::TReport& report) {
  if (auto* usage = dynamic_cast<TrptMtlResUsage*>(&report))
    return usage->qryMReceipt();
  if (auto* available = dynamic_cast<TrptQuantityAvailable*>(&report))
    return available->qryItem();
  // The reports left over share one base class. The cast is to a reference, so a report of another
  // type throws here instead of handing back a null query.
  return dynamic_cast<TMfgQueryReport&>(report).Query();
}

// Fetches the selection text the same way as SectionQuery fetches the query. The quantity report
// holds it as a plain string, the others in a label.
std::string Selection(plat::TReport& report) {
  if (auto* usage = dynamic_cast<TrptMtlResUsage*>(&report))
    return usage->lblSelection->Text;
  if (auto* available = dynamic_cast<TrptQuantityAvailable*>(&report))
    return available->lblSelection;
  return dynamic_cast<TMfgQueryReport&>(report).lblSelection->Text;
}

TEST_F(MfgReportsTest, TheWizardsLinesParametersAndLabelsForEachReport) {
  const plat::TDateTime from = plat::EncodeDate(2026, 3, 1), to = plat::EncodeDate(2026, 3, 31);
  // The item, type and resource names are filled in even when their IDs are 0. Cases that expect
  // an empty label thus prove that the ID, not the name, decides whether a selection is shown.
  auto choice = [&](int report, int status, int type, int item, int resource, plat::TDateTime f, plat::TDateTime t,
                    bool wip = false, bool below = false) {
    TMfgReportChoice c;
    c.Report = report;
    c.OrderStatus = status;
    // Status 1 to 4 picks the name at status - 1; 0 means no status selected and must not index
    // the list.
    c.StatusText = status ? std::vector<std::string>{"Work Sheet", "On Order", "Completed", "Cancelled"}[status - 1]
                          : std::string();
    c.ItemTypeID = type;
    c.ItemType = "Parts";
    c.ItemID = item;
    c.Item = "Bread";
    c.ResourceID = resource;
    c.Resource = "Mixer";
    c.DateFrom = f;
    c.DateTo = t;
    c.WIP = wip;
    c.BelowMinimum = below;
    return c;
  };
  // Line is the index in the query's SQL where Text must stand; Params lists the date parameters
  // in their order. The first case passes dates to the order status report and expects neither
  // parameter nor label, since that report ignores them.
  const struct {
    TMfgReportChoice Choice;
    std::size_t Line;
    std::string Text, Label, DateLabel;
    std::vector<std::pair<std::string, plat::TDateTime>> Params;
  } cases[] = {
      {choice(mrOrderStatus, 3, 0, 7, 0, from, to),
       2,
       "WHERE (O.OrderStatus = 3) AND (O.ItemID = 7)",
       "Status: Completed     Item: Bread",
       "",
       {}},
      {choice(mrOrderStatus, 0, 0, 7, 0, 0, 0), 2, "WHERE (O.ItemID = 7)", "Item: Bread", "", {}},
      {choice(mrOrderStatus, 0, 0, 0, 0, 0, 0), 2, "", "", "", {}},
      {choice(mrScheduling, 0, 0, 0, 0, 0, to),
       5,
       "WHERE (O.OrderStatus = 2) AND (O.RequestedReceiptDate <= :DateTo)",
       "",
       "To: 31 Mar 26",
       {{"DateTo", to}}},
      {choice(mrSchedSummary, 0, 0, 0, 3, from, to),
       4,
       "WHERE (O.OrderStatus = 2) AND (O.RequestedReceiptDate BETWEEN :DateFrom AND :DateTo) AND (MOR.ResourceID = 3)",
       "Resource: Mixer",
       "01 Mar 26 - 31 Mar 26",
       {{"DateFrom", from}, {"DateTo", to}}},
      {choice(mrUsageByOrder, 0, 0, 7, 0, from, to, true),
       6,
       "WHERE (R.OrderID IN (SELECT OrderID FROM MReceipt WHERE (ReceiptDate BETWEEN :DateFrom AND :DateTo))) AND "
       "(R.ItemID = 7) AND (O.OrderStatus = 2)",
       "WIP   Item: Bread",
       "01 Mar 26 - 31 Mar 26",
       {{"DateFrom", from}, {"DateTo", to}}},
      {choice(mrUsageByOrder, 0, 0, 0, 0, 0, 0, true), 6, "WHERE (O.OrderStatus = 2)", "WIP", "", {}},
      {choice(mrUsageByReceipt, 0, 0, 7, 0, from, 0),
       6,
       "WHERE (R.ReceiptDate >= :DateFrom) AND (R.ItemID = 7)",
       "Item: Bread",
       "From: 01 Mar 26",
       {{"DateFrom", from}}},
      {choice(mrUsageByItem, 0, 0, 0, 0, 0, to),
       6,
       "WHERE (R.ReceiptDate <= :DateTo)",
       "",
       "To: 31 Mar 26",
       {{"DateTo", to}}},
      {choice(mrUsageSummary, 0, 0, 0, 3, 0, 0), 4, "WHERE (MRR.ResourceID = 3)", "Resource: Mixer", "", {}},
      {choice(mrUsageSummary, 0, 0, 0, 3, from, 0),
       4,
       "WHERE (MR.ReceiptDate >= :DateFrom) AND (MRR.ResourceID = 3)",
       "Resource: Mixer",
       "From: 01 Mar 26",
       {{"DateFrom", from}}},
      {choice(mrQuantityAvailable, 0, 1, 7, 0, 0, 0, false, true),
       6,
       QuantityAvailableLines()[6] + " AND (I.ItemTypeID = 1) AND (I.ItemID = 7)",
       "Type: Parts     Item: Bread     Below Minimum",
       "",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // The query reference below points into the report held by this run, so it is good for one
    // pass of the loop.
    TMfgReportRun run = MakeMfgReport(Db(), c.Choice);
    kestro::TKESTROQuery& query = SectionQuery(*run.Form);
    EXPECT_EQ(query.SQL().at(c.Line), c.Text);
    EXPECT_EQ(Selection(*run.Form), c.Label);
    if (auto* usage = dynamic_cast<TrptMtlResUsage*>(run.Form.get())) {
      EXPECT_EQ(usage->lblDateSelection->Text, c.DateLabel);
    } else if (auto* resources = dynamic_cast<TMfgQueryReport*>(run.Form.get());
               resources && resources->lblDateSelection) {
      EXPECT_EQ(resources->lblDateSelection->Text, c.DateLabel);
    }
    // Runs the SQL against the test database, so a condition that matches as text but is not valid
    // SQL fails here.
    EXPECT_NO_THROW(run.Open());
    if (c.Choice.Report == mrQuantityAvailable) {
      // Below Minimum adds nothing to the SQL checked above. It travels as a flag on the report,
      // so it is checked separately.
      EXPECT_TRUE(dynamic_cast<TrptQuantityAvailable&>(*run.Form).BelowMinimum);
      continue;  // it takes no dates
    }
    // The count is checked first, so that the loop neither misses a surplus parameter nor reads
    // past the last one.
    ASSERT_EQ(query.Params().Count(), static_cast<int>(c.Params.size()));
    for (std::size_t i = 0; i < c.Params.size(); ++i) {
      EXPECT_EQ(query.Params().Item(static_cast<int>(i)).Name(), c.Params[i].first);
      EXPECT_EQ(query.Params()[static_cast<int>(i)].AsDateTime(), c.Params[i].second);
    }
  }
  // With dates the usage summary reads through the receipts.
  TMfgReportRun summary = MakeMfgReport(Db(), choice(mrUsageSummary, 0, 0, 0, 0, from, to));
  // With dates the joins start at the receipts, which hold the date; both changed lines are
  // checked because the second refers to the first's alias.
  EXPECT_EQ(SectionQuery(*summary.Form).SQL()[1], "FROM MReceipt MR");
  EXPECT_EQ(SectionQuery(*summary.Form).SQL()[2], "INNER JOIN MRecRes MRR ON MRR.ReceiptID = MR.ReceiptID");
  // By item: the line queries take the range as literal dates.
  TMfgReportRun byItem = MakeMfgReport(Db(), choice(mrUsageByItem, 0, 0, 0, 0, from, to));
  auto& usage = dynamic_cast<TrptMtlResUsage&>(*byItem.Form);
  // Materials and hours must take the same range, or the two sections of one item would cover
  // different receipts. The item stays a parameter.
  for (kestro::TKESTROQuery* lines : {&usage.qryMtl(), &usage.qryRes()})
    EXPECT_EQ(lines->SQL()[11], "WHERE (MR.ItemID=:ItemID) AND (MR.ReceiptDate BETWEEN '2026-03-01' AND '2026-03-31')");
}

TEST_F(MfgReportsTest, UsageDateRangesSelectWholeOrdersOrOnlyReceiptsInRange) {
  AddUsageStory();
  // Builds, opens and lays out a report as a preview would, with a start date and no end. The
  // report moves out with the run, so its pages can be read after the lambda returns.
  auto run = [&](int report) {
    TMfgReportChoice c;
    c.Report = report;
    c.DateFrom = 46105;  // only receipt 2 is in the range
    TMfgReportRun made = MakeMfgReport(Db(), c);
    made.Open();
    plat::TFixedTextMetrics metrics;
    made.Form->Layout(metrics);
    return made;
  };
  TMfgReportRun byOrder = run(mrUsageByOrder);
  // The 5 received come from receipt 1, which lies before the start date: by order, one receipt in
  // range brings in the order with all its receipts.
  EXPECT_EQ(BandRows(byOrder.Form->Model(), "Detail"), (TRows{{"MA", "P1", "Bread", "10", "5", "On Order"}}))
      << "the whole order";
  TMfgReportRun byItem = run(mrUsageByItem);
  // By item receipt 1 is left out, so the ordered quantity counts once and nothing was received.
  EXPECT_EQ(BandRows(byItem.Form->Model(), "Detail"), (TRows{{"P1", "Bread", "10", "0"}}));
  const TRows lines = LineRows(byItem.Form->Model(), "Materials");
  // Salt was used in receipt 1 alone and disappears, while the bill's lines stay with a standard
  // of 0.
  ASSERT_EQ(lines.size(), 3u) << "Yeast, Flour's and Sugar's bill lines";
  EXPECT_EQ(lines[1],
            (TRows::value_type{"M1", "Flour", "3.00", "2", "10", "0", "0.00", "0", "0", "0.00", "0", "0.00"}));
}

TEST_F(MfgReportsTest, TheWizardsPagesBoxesAndDates) {
  // Opens the wizard through the menu command, as the program does. The steps that follow build on
  // one another, so their order matters.
  RunModuleCommand(*window, "mnuMfgReportsClick");
  auto* wizard = dynamic_cast<TfrmMfgReports*>(plat::FindWindow("frmMfgReports"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(wizard->lboReports()->count(), 8);
  EXPECT_EQ(plat::FromQString(wizard->lboReports()->item(6)->text()), "Material and Resource Usage by Item ");
  EXPECT_EQ(wizard->SelectedOrderStatus(), 2) << "On Order by default";
  // List rows and report numbers must run in the same order, as the constant is used directly as
  // the row.
  wizard->lboReports()->setCurrentRow(mrUsageByOrder);
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Preview");
  // isVisibleTo asks whether the control would show if the wizard did, so the checks do not depend
  // on the window really being on screen.
  EXPECT_TRUE(wizard->chkWIP()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->cboOrderStatus()->isVisibleTo(wizard));
  EXPECT_FALSE(wizard->cboResource()->isVisibleTo(wizard));
  EXPECT_TRUE(wizard->editDateTo()->isVisibleTo(wizard));

  // Reading a date edit: the empty mask is no date; two-digit and far
  // years fold into 1950..2049; 02/29/00 is the leap day of 2000.
  const struct {
    const char* Typed;
    plat::TDateTime Date;
  } dates[] = {{"  /  /  ", 0},
               {"", 0},
               {"3/1/1945", plat::EncodeDate(2045, 3, 1)},
               {"3/1/2060", plat::EncodeDate(1960, 3, 1)},
               {"3/1/26", plat::EncodeDate(2026, 3, 1)},
               {"02/29/00", plat::EncodeDate(2000, 2, 29)}};
  // Calls the handler for leaving the field directly after setting the text. The last entry leaves
  // 29 February 2000 in the wizard, which the checks after the loop start from.
  for (const auto& d : dates) {
    SCOPED_TRACE(d.Typed);
    wizard->editDateFrom()->setText(QString::fromLatin1(d.Typed));
    wizard->editDateExit(wizard->editDateFrom());
    EXPECT_EQ(wizard->DateFrom(), d.Date);
  }
  wizard->editDateFrom()->setText(QStringLiteral("13/45/26"));
  // Month 13 must raise a message and leave the stored date alone.
  EXPECT_FALSE(qv7test::MessageOf([&] { wizard->editDateExit(wizard->editDateFrom()); }).empty());
  EXPECT_EQ(wizard->DateFrom(), plat::EncodeDate(2000, 2, 29)) << "the date kept";
  wizard->editDateEnter(wizard->editDateFrom());
  EXPECT_FALSE(wizard->editDateFrom()->inputMask().isEmpty()) << "typed in under its entry mask";
  EXPECT_EQ(wizard->editDateFrom()->text().size(), 8);
  // One step up is one day; from 29 February 2000 it lands on 1 March.
  wizard->editDateStep(wizard->editDateFrom(), 1);
  EXPECT_EQ(wizard->DateFrom(), plat::EncodeDate(2000, 3, 1));
  wizard->editDateExit(wizard->editDateFrom());
  EXPECT_TRUE(wizard->editDateFrom()->inputMask().isEmpty());
  // On leaving, the mask goes before the long form is shown. The stored date must come through
  // this change of text unaltered.
  EXPECT_EQ(plat::FromQString(wizard->editDateFrom()->text()), "01 Mar 00");
  EXPECT_EQ(wizard->DateFrom(), plat::EncodeDate(2000, 3, 1));

  // No default printer: refused, the options page stays.
  defaultPrinter.State = qv7test::TFakePrinterInfo::kNone;
  EXPECT_EQ(qv7test::MessageOf([&] { wizard->btnNextClick(); }),
            "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, "
            "though not necessarily attached.");
  EXPECT_TRUE(wizard->PanelOptions()->isVisibleTo(wizard));
  // The refused click left the wizard on its options page, so the next one goes straight to the
  // preview.
  defaultPrinter.State = qv7test::TFakePrinterInfo::kDefined;
  wizard->chkWIP()->setChecked(true);
  wizard->btnNextClick();
  auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
  ASSERT_NE(preview, nullptr);
  auto* shown = dynamic_cast<TrptMtlResUsage*>(preview->QuickReport());
  ASSERT_NE(shown, nullptr);
  // Follows the choices through to the previewed report: the ticked box and the date stepped to
  // above must appear in its labels.
  EXPECT_EQ(shown->lblSelection->Text, "WIP");
  EXPECT_EQ(shown->lblDateSelection->Text, "From: 01 Mar 00");
  EXPECT_TRUE(wizard->PanelReports()->isVisibleTo(wizard));

  // Shown again from the menu while visible: the selections stay; after
  // Cancel the next opening resets them, but not "WIP".
  wizard->show();
  RunModuleCommand(*window, "mnuMfgReportsClick");
  EXPECT_EQ(wizard->DateFrom(), plat::EncodeDate(2000, 3, 1));
  wizard->btnCancel()->click();
  RunModuleCommand(*window, "mnuMfgReportsClick");
  // Dates are cleared by the opening after Cancel, while the one before it, with the wizard still
  // visible, kept them.
  EXPECT_EQ(wizard->DateFrom(), 0);
  EXPECT_TRUE(wizard->chkWIP()->isChecked());
}

}  // namespace
}  // namespace qv7
