// The inventory reports: the perpetual forms working back from the stock
// on hand through the history of the period and after (opening, running
// and closing balances, a chosen warehouse's history alone), the valuation
// forms' costs by costing method, cent rounding and "Item Total:" lines,
// and the wizard's WHERE lines, captions and option positions.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <cmath>

#include "app/inventory/InvReportsForm.h"
#include "app/inventory/PerpetualReports.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/PreviewForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "platform/ui/Messages.h"
#include "tests/app/inventory/AdjustmentFixture.h"
#include "tests/platform/report/RecordingPrinter.h"

namespace qv7 {
namespace {

class InvReportsTest : public qv7test::AdjustmentTest {
protected:
  void SetUp() override {
    printer = &defaultPrinter;  // the wizard previews only with a default printer
    AdjustmentTest::SetUp();
    AddItemType(1, "Parts");
    Put("ItemType", {{"ItemTypeID", 2}, {"TypeName", "Standard"}, {"Inventory", true}, {"CostingMethod", 2}});
    AddWarehouse(1, "East");
    AddWarehouse(2, "West");
  }
  void AddHistory(std::int32_t item, std::int32_t warehouse, int year, int period, int type, double quantity,
                  plat::TDateTime date, const std::string& description = "Moved") {
    Put("IHist", {{"ItemID", item},
                  {"WarehouseID", warehouse},
                  {"GLYear", year},
                  {"GLPeriod", period},
                  {"TransType", type},
                  {"TransDate", plat::Variant::Date(date)},
                  {"Quantity", quantity},
                  {"TransDescription", description}});
  }
  void SetCosts(std::int32_t item, std::int32_t type, double standard, double average) {
    auto items = Table("Item");
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(item), {}));
    items->Edit();
    items->FieldByName("ItemTypeID")->SetAsInteger(type);
    items->FieldByName("StandardCost")->SetAsFloat(standard);
    items->FieldByName("WgtAvgCost")->SetAsFloat(average);
    items->Post();
    items->Close();
  }
  // The texts a report prints in Band over its pages.
  static std::vector<std::string> Printed(TInvQueryReport& report, const std::string& band) {
    report.Select();
    plat::TFixedTextMetrics metrics;
    std::vector<std::string> texts;
    for (const plat::TReportPage& page : report.Layout(metrics).Pages)
      for (const std::string& text : page.Texts(band))
        texts.push_back(text);
    return texts;
  }
  std::unique_ptr<TInvQueryReport> Report(int index, int period = 3, std::int32_t warehouse = 0,
                                          std::int32_t type = 0) {
    TInvReportChoice choice;
    choice.Report = index;
    choice.Period = period;
    choice.Year = 2026;
    choice.WarehouseID = warehouse;
    choice.WarehouseName = warehouse ? "East" : "";
    choice.ItemTypeID = type;
    choice.TypeName = type ? "Parts" : "";
    return MakeInvReport(Db(), choice);
  }
  // A detail form's item lines and its history lines.
  void ExpectDetailForm(int index, int period, std::int32_t warehouse, const std::vector<std::string>& items,
                        const std::vector<std::string>& lines) {
    auto report = Report(index, period, warehouse);
    EXPECT_EQ(Printed(*report, "Detail"), items) << "report " << index << " period " << period;
    EXPECT_EQ(Printed(*report, "QRSubDetail1"), lines) << "report " << index << " period " << period;
  }
  qv7test::TFakePrinterInfo defaultPrinter;
};

// On hand 100 now; period 3 a receipt of 20 then a sale of 5, period 4 a
// sale of 30; another warehouse's rows that a chosen warehouse leaves out.
TEST_F(InvReportsTest, PerpetualBalancesWorkBackFromTheStock) {
  AddItem(500, "I500", "Steel");
  AddStock(500, 1, 100);
  AddStock(500, 2, 7);
  AddHistory(500, 1, 2026, 2, 1, 99, 46050);  // earlier: never read
  AddHistory(500, 1, 2026, 3, 3, 20, 46082, "Received");
  AddHistory(500, 1, 2026, 3, 2, 5, 46087, "Sold");
  AddHistory(500, 1, 2026, 4, 2, 30, 46115);
  AddHistory(500, 2, 2026, 3, 1, -2, 46083, "Shrinkage");
  AddHistory(500, 2, 2027, 1, 4, 3, 46400, "Made");  // a later year counts as later

  auto history = PerpetualHistory(Db(), "tblTestIHist", TPerpetualKeys::Item);
  const struct {
    int Period;
    std::int32_t Warehouse;
    double OnHand;
    TPerpetualSummary Summary;
  } cases[] = {
      {3, 1, 100, {115, 20, 0, 5, 0, 130}},
      {4, 1, 100, {130, 0, 0, 30, 0, 100}},
      {3, 2, 7, {6, 0, -2, 0, 0, 4}},
      {3, 0, 107, {121, 20, -2, 5, 0, 134}},
      {5, 1, 100, {100, 0, 0, 0, 0, 100}},  // a period with no history
  };
  for (const auto& c : cases)
    EXPECT_EQ(SummarizePerpetual(*history, {500, c.Warehouse, c.OnHand}, {2026, c.Period}), c.Summary)
        << "period " << c.Period << " warehouse " << c.Warehouse;
  history->Close();

  // The summary form of period 3, all warehouses and East alone.
  EXPECT_EQ(Printed(*Report(10), "Detail"),
            (std::vector<std::string>{"I500", "Steel", "121", "20", "-2", "5", "0", "134"}));
  EXPECT_EQ(Printed(*Report(10, 3, 1), "Detail"),
            (std::vector<std::string>{"I500", "Steel", "115", "20", "0", "5", "0", "130"}));
  // The detail form: opening, then the running balance per row in date
  // order; East chosen leaves West's row out.
  ExpectDetailForm(6, 3, 1, {"I500", "Steel", "Opening Balance:", "115"},
                   {"01 Mar 26", "Received", "PO Receipt", "20", "135", "06 Mar 26", "Sold", "Sale", "5", "130"});
  ExpectDetailForm(6, 4, 1, {"I500", "Steel", "Opening Balance:", "130"}, {"03 Apr 26", "Moved", "Sale", "30", "100"});
  // Per warehouse: each warehouse's own history; the item's number on its
  // first warehouse only; the next item's rows its own.
  AddItem(501, "I501", "Tin");
  AddStock(501, 2, 10);
  AddHistory(501, 2, 2026, 3, 3, 4, 46090, "Bought");
  ExpectDetailForm(
      7, 3, 0,
      {"I500", "Steel", "East", "Opening Balance:", "115", "West", "Opening Balance:", "6", "I501", "Tin", "West",
       "Opening Balance:", "6"},
      {"01 Mar 26", "Received",  "PO Receipt", "20", "135", "06 Mar 26", "Sold",   "Sale",       "5", "130",
       "02 Mar 26", "Shrinkage", "Adjust",     "-2", "4",   "09 Mar 26", "Bought", "PO Receipt", "4", "10"});
}

// The forms read the history from the period on in one walk by period;
// the rows must come as each item's key range gives them: by period and
// date, two rows of a date in the order the item's index keeps them (the
// walk by period meets them the other way round), later years counted,
// other items' and earlier periods' rows apart.
TEST_F(InvReportsTest, ThePeriodsHistoryReadOnceComesInEachItemsKeyOrder) {
  AddItem(500, "I500", "Steel");
  AddItem(501, "I501", "Tin");
  AddStock(500, 1, 50);
  AddStock(500, 2, 10);
  AddStock(501, 1, 5);
  AddHistory(500, 1, 2026, 3, 3, 10, 46082, "Received");
  auto tied = [&](std::int32_t id, int type, double quantity, const char* description) {
    Put("IHist", {{"IHistID", id},
                  {"ItemID", 500},
                  {"WarehouseID", 1},
                  {"GLYear", 2026},
                  {"GLPeriod", 3},
                  {"TransType", type},
                  {"TransDate", plat::Variant::Date(46085)},
                  {"Quantity", quantity},
                  {"TransDescription", description}});
  };
  tied(800, 2, 4, "First in");
  tied(900, 1, -1, "Second in");
  AddHistory(500, 2, 2026, 3, 2, 3, 46083, "Sold West");
  AddHistory(500, 1, 2026, 4, 2, 5, 46115);
  AddHistory(500, 2, 2027, 1, 4, 2, 46400);
  AddHistory(501, 1, 2026, 2, 3, 9, 46050);
  {
    auto history = Table("IHist");
    ASSERT_TRUE(history->Locate("TransDescription", plat::Variant("Second in"), {}));
    ASSERT_EQ(history->FieldByName("IHistID")->AsInteger(), 900);
    history->Close();
  }

  ExpectDetailForm(6, 3, 0, {"I500", "Steel", "Opening Balance:", "61", "I501", "Tin", "Opening Balance:", "5"},
                   {"01 Mar 26", "Received", "PO Receipt", "10", "71", "02 Mar 26", "Sold West", "Sale",   "3",  "68",
                    "04 Mar 26", "First in", "Sale",       "4",  "64", "04 Mar 26", "Second in", "Adjust", "-1", "63"});
  ExpectDetailForm(7, 3, 0,
                   {"I500", "Steel", "East", "Opening Balance:", "50", "West", "Opening Balance:", "11", "I501", "Tin",
                    "East", "Opening Balance:", "5"},
                   {"01 Mar 26", "Received",  "PO Receipt", "10", "60", "04 Mar 26", "First in",  "Sale", "4", "56",
                    "04 Mar 26", "Second in", "Adjust",     "-1", "55", "02 Mar 26", "Sold West", "Sale", "3", "8"});
  EXPECT_EQ(Printed(*Report(10, 3), "Detail"),
            (std::vector<std::string>{"I500", "Steel", "61", "10", "-1", "7", "0", "63", "I501", "Tin", "5", "0", "0",
                                      "0", "0", "5"}));
  EXPECT_EQ(Printed(*Report(10, 4, 1), "Detail"),
            (std::vector<std::string>{"I500", "Steel", "55", "0", "0", "5", "0", "50", "I501", "Tin", "5", "0", "0",
                                      "0", "0", "5"}));
}

TEST(PerpetualQuantityTextTest, PlainWithUpToFifteenSignificantDigits) {
  const struct {
    double Quantity;
    const char* Text;
  } cases[] = {{0, "0"},          {-0.0, "0"},       {7, "7"},
               {-2, "-2"},        {1e14 + 1, "100000000000001"}, {999999999999999, "999999999999999"},
               {1e15, "1e+15"},   {-1e15, "-1e+15"}, {0.5, "0.5"},
               {-12.3456, "-12.3456"}, {1.0 / 3, "0.333333333333333"}};
  for (const auto& c : cases)
    EXPECT_EQ(PerpetualQuantityText(c.Quantity), c.Text) << c.Quantity;
}

// The valuation's cost and value texts, made from digits, are the pattern
// routine's: halves at the last decimal both ways, fifteen significant
// digits, grouping, parentheses, the user's separators, and the values
// left to the routine.
TEST(ValuationTextTest, CostAndValueTextsAreThePatternsTexts) {
  plat::TFormatSettings european = plat::UserFormatSettings();
  european.ThousandSeparator = '.';
  european.DecimalSeparator = ',';
  std::vector<double> values = {0,          -0.0,         0.000005,     0.0000049,   -0.000005,  0.00001,
                                1.000015,   2.000025,     -1.000015,    0.0005,      1.0015,     999.999995,
                                0.1 + 0.2,  1.0 / 3,      -2.0 / 3,     1 + 3 / 7.0, 123456.789012345,
                                9999999999999.99, 1e13,   -1e13,        1e300,       5e-324,     0.3333,
                                12345678.123455, 0.123456789012345, 4503599627370495.5};
  for (int i = 0; i < 700; ++i)
    values.push_back((i % 2 ? -1 : 1) * (1 + (i % 100) / 7.0) * std::pow(10.0, i % 15 - 4));
  for (std::int64_t i = 1; i < 10000000000000000; i = i * 11 + 3)
    values.push_back(static_cast<double>(i) / 100000.0);
  const struct {
    int MinDecimals, MaxDecimals;
    const char* Pattern;
  } masks[] = {{2, 5, "#,###,##0.00###;(#,###,##0.00###)"}, {2, 3, "#,###,##0.00#;(#,###,##0.00#)"}};
  for (const auto& mask : masks)
    for (const plat::TFormatSettings* settings : {&plat::UserFormatSettings(), static_cast<const plat::TFormatSettings*>(&european)})
      for (double value : values)
        ASSERT_EQ(PatternAmountText(value, {mask.MinDecimals, mask.MaxDecimals, true, true}, mask.Pattern, *settings),
                  plat::FormatFloat(mask.Pattern, value, *settings))
            << mask.Pattern << " value " << value << " decimal separator " << settings->DecimalSeparator;
}

TEST_F(InvReportsTest, ValuationByCostingMethodRoundedToCents) {
  AddItem(500, "I500", "Standard item");
  AddItem(501, "I501", "Average item");
  AddItem(502, "I502", "Thirds");
  AddItem(503, "I503", "Cents");
  AddItem(504, "I504", "Short");
  SetCosts(500, 2, 2.50, 2.75);
  SetCosts(501, 1, 2.50, 2.75);
  SetCosts(502, 1, 0, 0.3333);
  SetCosts(503, 1, 0, 0.01);
  SetCosts(504, 1, 0, 4);
  AddStock(500, 1, 3);
  AddStock(501, 1, 1);
  AddStock(501, 2, 2);
  AddStock(502, 1, 3);
  AddStock(503, 2, 1.5);
  AddStock(504, 1, -2);
  const struct {
    int CostingMethod;
    double Standard, Average, Quantity, Value;
  } cases[] = {{2, 2.50, 2.75, 3, 7.50}, {1, 2.50, 2.75, 3, 8.25}, {0, 2.50, 2.75, 3, 8.25},
               {1, 0, 0.3333, 3, 1.00},  {1, 0, 0.01, 1.5, 0.02},   {1, 0, 4, -2, -8}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ValuationValue(ValuationUnitCost(c.CostingMethod, c.Standard, c.Average), c.Quantity), c.Value);

  EXPECT_EQ(Printed(*Report(0), "Detail"),
            (std::vector<std::string>{"I500", "Standard item", "3", "2.50",    "7.50",  "I501", "Average item", "3",
                                      "2.75", "8.25",          "I502", "Thirds", "3",     "0.3333", "1.00",       "I503",
                                      "Cents", "1.5",          "0.01", "0.02",   "I504",  "Short",  "-2",         "4.00",
                                      "(8.00)"}));
  EXPECT_EQ(Printed(*Report(0), "Summary"), (std::vector<std::string>{"Report Total:", "8.77"}));
  // With a warehouse: only its balances.
  EXPECT_EQ(Printed(*Report(0, 3, 2), "Detail"),
            (std::vector<std::string>{"I501", "Average item", "2", "2.75", "5.50", "I503", "Cents", "1.5", "0.01",
                                      "0.02"}));
  // Per warehouse: "Item Total:" only for 501, held in two warehouses.
  EXPECT_EQ(Printed(*Report(1), "ItemFooter"), (std::vector<std::string>{"Item Total:", "3", "8.25"}));
  // Type totals, alone and around the items; a second layout sums afresh.
  EXPECT_EQ(Printed(*Report(2), "ItemTypeFooter"), (std::vector<std::string>{"Parts", "1.27", "Standard", "7.50"}));
  auto byTypeItemWhse = Report(4);
  for (int run = 0; run < 2; ++run) {
    EXPECT_EQ(Printed(*byTypeItemWhse, "ItemTypeFooter"),
              (std::vector<std::string>{"Type Total:", "1.27", "Type Total:", "7.50"}));
    EXPECT_EQ(Printed(*byTypeItemWhse, "Summary"), (std::vector<std::string>{"Report Total:", "8.77"}));
  }
  // A type changed to standard costing values at the standard cost next run.
  SetCosts(501, 2, 2.50, 2.75);
  EXPECT_EQ(Printed(*Report(0, 3, 2), "Detail").at(4), "5.00");
}

TEST_F(InvReportsTest, TheWizardsWhereLinesCaptionsAndOptions) {
  const struct {
    int Report;
    std::int32_t Warehouse, Type;
    const char* Where;
    const char* Selection;
  } cases[] = {
      {0, 1, 1, "WHERE (WarehouseID = 1) AND (ItemTypeID = 1)", "Warehouse: East     Type: Parts"},
      {1, 1, 1, "WHERE (ItemTypeID = 1)", "Type: Parts"},  // no warehouse there
      {2, 1, 1, "WHERE (WarehouseID = 1)", "Warehouse: East"},
      {5, 0, 0, "", ""},
      {6, 0, 1, "WHERE (ItemTypeID = 1)", "Type: Parts"},
      {11, 1, 0, "WHERE (WarehouseID = 1)", "Warehouse: East"},
  };
  for (const auto& c : cases) {
    auto report = Report(c.Report, 7, c.Warehouse, c.Type);
    EXPECT_EQ(report->SQL()[report->WhereLine()], c.Where) << c.Report;
    EXPECT_EQ(report->lblSelection()->Text, c.Selection) << c.Report;
  }
  EXPECT_EQ(Report(5)->WhereLine(), 8);
  EXPECT_EQ(Report(4)->lblSelection(), nullptr);
  EXPECT_EQ(Report(9)->lblSelection(), nullptr);
  auto perpetual = Report(6, 7);
  EXPECT_EQ(perpetual->lblPeriod()->Text, "Period: 07/2026");
  EXPECT_EQ(perpetual->lblPeriod()->Bounds.Top, 19);
  EXPECT_EQ(Report(6, 11, 1)->lblPeriod()->Text, "Period: 11/2026");
  EXPECT_EQ(Report(6, 11, 1)->lblPeriod()->Bounds.Top, 5);

  // The wizard: the options of the chosen report at their places.
  RunModuleCommand(*window, "mnuInvReportsClick");
  auto* wizard = dynamic_cast<TfrmInvReports*>(plat::FindWindow("frmInvReports"));
  ASSERT_NE(wizard, nullptr);
  EXPECT_EQ(plat::FromQString(wizard->windowTitle()), "Inventory Reports");
  EXPECT_EQ(wizard->lboReports()->count(), 12);
  EXPECT_FALSE(wizard->btnBack()->isEnabled());
  wizard->lboReports()->setCurrentRow(6);
  wizard->btnNextClick();
  EXPECT_EQ(plat::FromQString(wizard->btnNext()->text()), "&Preview");
  EXPECT_EQ(plat::FromQString(wizard->lblReportTitle()->text()), "Perpetual by Item");
  EXPECT_EQ(wizard->editGLPeriod()->pos(), QPoint(static_cast<int>(82 * ScreenScale + 0.5),
                                                   static_cast<int>(56 * ScreenScale + 0.5)));
  EXPECT_EQ(wizard->cboItemType()->y(), static_cast<int>(112 * ScreenScale + 0.5));
  EXPECT_FALSE(wizard->PanelOptions()->isHidden());
  wizard->btnBackClick();
  wizard->lboReports()->setCurrentRow(1);
  wizard->btnNextClick();
  EXPECT_TRUE(wizard->cboWarehouse()->isHidden());
  EXPECT_FALSE(wizard->cboWarehouse()->isEnabled());
  EXPECT_FALSE(wizard->editGLPeriod()->isEnabled());
  EXPECT_EQ(wizard->cboItemType()->y(), static_cast<int>(78 * ScreenScale + 0.5));

  // A run as a user makes it: the summary by item for East, period 7 typed
  // into the focused box, the year as two digits; the wizard goes back to
  // its list and the preview shows the captions.
  AddItem(500, "I500", "Steel");
  AddStock(500, 1, 4);
  qv7test::ShowActive(wizard);
  wizard->btnBackClick();
  wizard->lboReports()->setCurrentRow(10);
  wizard->btnNextClick();
  wizard->cboWarehouse()->setCurrentIndex(wizard->cboWarehouse()->findData(1));
  wizard->editGLYear()->setFocus();
  wizard->editGLYear()->setText("26");
  wizard->editGLPeriod()->setFocus();
  wizard->editGLPeriod()->setText("7");
  wizard->btnNextClick();
  EXPECT_TRUE(wizard->PanelOptions()->isHidden()) << "back on the list for the next run";
  auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
  ASSERT_NE(preview, nullptr);
  const plat::TReportPage page = preview->QuickReport()->Model().Pages.at(0);
  delete preview;
  EXPECT_EQ(page.Texts("Title"),
            (std::vector<std::string>{"Perpetual Inventory Summary by Item", "Period: 07/2026", "Warehouse: East"}));
  EXPECT_EQ(page.Texts("Detail"), (std::vector<std::string>{"I500", "Steel", "4", "0", "0", "0", "0", "4"}));
  // An empty period box is refused when previewing.
  wizard->btnNextClick();
  wizard->editGLPeriod()->setFocus();
  wizard->editGLPeriod()->setText("");
  {
    qv7test::TScriptedMessages script;
    script.Answer("Period must be between 1 and 12", plat::mrOk);
    plat::Guard([&] { wizard->btnNextClick(); });
  }
  EXPECT_EQ(plat::FindWindow("frmPreview"), nullptr);
}

}  // namespace
}  // namespace qv7
