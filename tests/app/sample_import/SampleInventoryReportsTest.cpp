// The sample company's stock as the perpetual summary shows it: for the
// latest period of its history every item's closing balance is its stored
// quantity on hand, and each earlier period closes where the next opens,
// the period's movements between.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <set>

#include "app/inventory/InvReportsForm.h"
#include "app/inventory/InventoryStartup.h"
#include "app/inventory/PerpetualReports.h"
#include "app/sample_import/SampleCompany.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "tests/app/shell/main/CompanyWindowsFixture.h"

namespace qv7 {
namespace {

// Creates the sample company through the company dialog under a Canadian locale, then holds its
// stock history against the balances stored in it. The test first sums each item's quantity on
// hand and gathers the periods of the inventory history. It then walks the periods from the latest
// back, each opening balance becoming the closing balance expected of the period before. Last, it
// compares the final column of the printed report with the same quantities.
class SampleInventoryReportsTest : public qv7test::TCompanyFixture {
protected:
  // Googletest calls this even after a failed ASSERT has left the test body early, so the locale
  // source set there cannot stay on for a later test.
  void TearDown() override {
    SetSampleCompanyFiller(nullptr);
    SetUserLocaleSource(nullptr);
    TCompanyFixture::TearDown();
  }
};

TEST_F(SampleInventoryReportsTest, ThePerpetualSummaryShowsTheStoredBalances) {
  StartSampleImport(*main);
  SetUserLocaleSource([] { return std::string("en_CA"); });
  TfrmCompanyDatabase dialog(*main, kCreateSampleData);
  dialog.SetSampleName();
  dialog.editDatabase()->setText(QString::fromStdString(ProgramFolder() + "Sample"));
  dialog.btnOK()->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  TdmLookUps lookUps;
  StartInventory(*main);
  kestro::TKESTRODatabase& db = main->Database();

  // An item may have several balance rows, so they are added up; the map starts a new item at 0.
  std::map<std::int32_t, double> onHand;
  {
    auto balances = LedgerTable(db, "tblTestIBalance", "IBalance.DAT");
    balances->Open();
    for (balances->First(); !balances->Eof(); balances->Next())
      onHand[balances->FieldByName("ItemID")->AsInteger()] += balances->FieldByName("QtyOnHand")->AsFloat();
  }
  // The pairs sort by year and then period, without duplicates, so {2024, 12} comes before {2025,
  // 1} and rbegin() is the latest period.
  std::set<std::pair<int, int>> periods;
  {
    auto history = LedgerTable(db, "tblTestIHist", "IHist.DAT");
    history->Open();
    for (history->First(); !history->Eof(); history->Next())
      periods.insert({history->FieldByName("GLYear")->AsInteger(), history->FieldByName("GLPeriod")->AsInteger()});
  }
  // With either one empty the loops below would check nothing, and rbegin() of an empty set must
  // not be read.
  ASSERT_FALSE(onHand.empty());
  ASSERT_FALSE(periods.empty());

  auto history = PerpetualHistory(db, "tblTestPerpetual", TPerpetualKeys::Item);
  for (const auto& [item, quantity] : onHand) {
    // Each period closes where the next one opens; the latest closes at
    // the stored balance.
    double opening = 0;
    bool first = true;
    // For example, an item with 10 on hand that received 4 and sold 1 in the latest period opened
    // it at 7, so the period before must close at 7.
    for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
      // The stored quantity goes in for every period, not the balance this loop carries, so the
      // loop's expectation does not feed the result it checks.
      const TPerpetualSummary summary = SummarizePerpetual(*history, {item, 0, quantity}, {it->first, it->second});
      const double expected = first ? quantity : opening;
      EXPECT_NEAR(summary.Closing, expected, 1e-9) << "item " << item << " period " << it->second;
      EXPECT_NEAR(summary.Opening + summary.Receipts + summary.Adjustments - summary.Sales - summary.Usage,
                  summary.Closing, 1e-9);
      opening = summary.Opening;
      first = false;
    }
  }
  history->Close();

  // The printed summary of the latest period: its last column is the stock.
  TInvReportChoice choice;
  choice.Report = 10;
  choice.Year = periods.rbegin()->first;
  choice.Period = periods.rbegin()->second;
  std::unique_ptr<TInvQueryReport> report = MakeInvReport(db, choice);
  report->Select();
  plat::TFixedTextMetrics metrics;
  std::vector<std::string> closing;
  for (const plat::TReportPage& page : report->Layout(metrics).Pages) {
    const std::vector<std::string> texts = page.Texts("Detail");
    // The texts of a page come as one flat list with eight to a row, so the last column is at 7,
    // 15, 23 and so on.
    for (std::size_t i = 7; i < texts.size(); i += 8)
      closing.push_back(texts[i]);
  }
  std::vector<std::string> stored;
  for (const auto& [item, quantity] : onHand)
    stored.push_back(PerpetualQuantityText(quantity));
  // The report need not print in item id order, so both lists are sorted as texts before they are
  // compared.
  std::sort(closing.begin(), closing.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(closing, stored);
  // The report was made on the company's database and is released before the company closes.
  report.reset();
  main->CloseCompany();
}

}  // namespace
}  // namespace qv7
