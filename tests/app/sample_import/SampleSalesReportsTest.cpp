// The sample company's sales as Sales by Type shows them: for the current
// period (the build's month, which the wizard proposes for a company
// without a default period) its period columns hold exactly that period's
// posted sample invoice lines, and its year-to-date columns the periods
// before it too.
#include <gtest/gtest.h>

#include <map>

#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/sales_analysis/SalesReports.h"
#include "app/sales_analysis/SalesReportsForm.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

class SampleSalesReportsTest : public qv7test::TSampleBuilds {};

TEST_F(SampleSalesReportsTest, SalesByTypeForTheCurrentPeriodShowsExactlyThatPeriodsInvoices) {
  const std::string folder = dir.File("Company");
  qv7test::fs::create_directories(folder);
  qv7test::TSampleFolder company(folder, "SalesReports");
  company.CreateTables();
  company.Build(qv7test::BuildOn(2025, 2, 10, false));
  kestro::TKESTRODatabase& db = company.Database();

  // The type of each item, the names of the types.
  std::map<int, int> typeOf;
  std::map<int, std::string> typeName;
  {
    auto items = LedgerTable(db, "tblSampleItem", "Item.DAT");
    items->Open();
    for (items->First(); !items->Eof(); items->Next())
      typeOf[items->FieldByName("ItemID")->AsInteger()] = items->FieldByName("ItemTypeID")->AsInteger();
    auto types = LedgerTable(db, "tblSampleItemType", "ItemType.DAT");
    types->Open();
    for (types->First(); !types->Eof(); types->Next())
      typeName[types->FieldByName("ItemTypeID")->AsInteger()] = types->FieldByName("TypeName")->AsString();
  }
  // By brute force: each type's quantity and home-currency amount in the
  // period and in the year to date, from every posted invoice's lines.
  struct TTypeSums {
    double QuantityP = 0, Quantity = 0;
    plat::Currency DomesticP, Domestic;
  };
  const int year = 2025, period = 2;
  std::map<std::string, TTypeSums> expected;
  int inPeriod = 0, before = 0;
  auto invoices = LedgerTable(db, "tblSampleARInv", "ARInv.DAT");
  invoices->Open();
  for (invoices->First(); !invoices->Eof(); invoices->Next()) {
    if (!invoices->FieldByName("Posted")->AsBoolean() || invoices->FieldByName("GLYear")->AsInteger() != year ||
        invoices->FieldByName("GLPeriod")->AsInteger() > period)
      continue;
    const bool current = invoices->FieldByName("GLPeriod")->AsInteger() == period;
    ++(current ? inPeriod : before);
    const double rate = invoices->FieldByName("ExchangeRate")->AsFloat();
    for (const TARInvDetRecord& line : StoredARInvLines(db, invoices->FieldByName("ARInvoiceID")->AsInteger())) {
      const double quantity = line.Quantity.IsNull() ? 0 : line.Quantity.AsDouble();
      const plat::Currency amount = ARLineMoney(line.Quantity, line.UnitPrice);
      // round2 as every AR amount is rounded (half away, near-halves snapped).
      const plat::Currency domestic =
          rate == 0 || rate == 1 ? amount : ARRound2(amount.ToLongDouble() * static_cast<long double>(rate));
      TTypeSums& sums = expected[typeName[typeOf[line.ItemID.AsInteger()]]];
      sums.Quantity += quantity;
      sums.Domestic += domestic;
      if (current) {
        sums.QuantityP += quantity;
        sums.DomesticP += domestic;
      }
    }
  }
  invoices->Close();
  ASSERT_GT(inPeriod, 0) << "the sample sells in its current period";
  ASSERT_GT(before, 0) << "and in the period before";

  TSalesReportChoice choice;
  choice.Report = srByType;
  choice.Period = period;
  choice.Year = year;
  auto report = MakeSalesReport(db, true, choice);
  OpenSalesReport(*report);
  plat::TFixedTextMetrics metrics;
  std::vector<std::vector<std::string>> printed, wanted;
  for (const plat::TReportPage& page : report->Layout(metrics).Pages) {
    std::map<double, std::vector<std::string>> lines;
    for (const plat::TPageItem& item : page.Items)
      if (item.Kind == plat::TPageItem::Text && item.Band == "TypeGroupFooter")
        lines[item.Rect.Top].push_back(item.JoinedText());
    for (const auto& [top, texts] : lines)
      printed.push_back(texts);
  }
  const plat::TFormatSettings& format = plat::UserFormatSettings();
  for (const auto& [name, sums] : expected)
    wanted.push_back({name, plat::FloatToStr(sums.QuantityP, format),
                      plat::FormatCurr(kMoneyFormat, sums.DomesticP, format), plat::FloatToStr(sums.Quantity, format),
                      plat::FormatCurr(kMoneyFormat, sums.Domestic, format)});
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, wanted);
}

}  // namespace
}  // namespace qv7
