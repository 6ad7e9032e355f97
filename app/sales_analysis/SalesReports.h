// The eight printed sales summaries: the lines of posted AR invoices of one
// fiscal year up to a chosen period, grouped by item type, item, customer,
// customer type or salesman, each group with its quantity and home-currency
// amount of the chosen period and of the year to date. They read only; the
// sales reports wizard (SalesReportsForm.h) rewrites the query's WHERE line
// (line 5), sets the selected period and the title labels, opens and
// previews. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

enum class TSalesReportKind {
  ByType,
  ByTypeItem,
  ByTypeItemCust,
  ByCustomer,
  ByCustTypeItem,
  BySalesman,
  ByCusType,
  ByCusTypeCustomer
};

// The report's seven SQL lines, its WHERE line (5) the resource's.
std::vector<std::string> SalesReportQueryLines(TSalesReportKind kind);
// "Sales by Type" and so on.
const char* SalesReportTitle(TSalesReportKind kind);

class TrptSalesReport : public plat::TReport {
public:
  TrptSalesReport(const kestro::TKESTRODatabase& database, TSalesReportKind kind);
  ~TrptSalesReport() override;

  TSalesReportKind Kind() const { return kind_; }
  kestro::TKESTROQuery& qryARInvDet() const { return *query_; }
  // Opens the query; lblPeriod prints only when it returned no rows.
  void Open();

  // The period whose lines fill the period columns.
  int SelectedPeriod = 12;
  plat::TReportLabel *lblPeriod = nullptr, *lblSelection = nullptr, *lblSelection2 = nullptr,
                     *lblPeriodColumn = nullptr;

private:
  // The four sums of a footer (or the summary) at Top; the money sums are
  // summed unseen and written formatted into labels before the band prints.
  void AddSums(plat::TReportBand& band, double top, bool reset);
  // A footer that shows Caption and its sums only once Count() reached 2,
  // else shrinks to a sliver (the sums still count, and reset).
  void AddCountedTotals(plat::TReportBand& footer, double left, const char* caption, const int& count);
  void CalcFields();

  TSalesReportKind kind_;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  // The query's fields the calculation reads and writes, found once: it
  // runs for every line of the year to date.
  struct TCalcFields {
    plat::TField *Quantity, *UnitPrice, *ExchangeRate, *GLPeriod, *Domestic, *DomesticP, *QuantityP;
    plat::TField *FirstName = nullptr, *LastName = nullptr, *FullName = nullptr;
    plat::TField *CustomerName = nullptr, *Phone = nullptr, *CustomerNamePhone = nullptr;
  } calc_{};
  int itemCustomers_ = 0;  // customer footers printed for the current item
  int typeItems_ = 0;      // item footers printed for the current type
};

// The forms by their own names, one per report.
#define QV7_SALES_REPORT(Name, Kind)                                                            \
  class Name : public TrptSalesReport {                                                         \
  public:                                                                                       \
    explicit Name(const kestro::TKESTRODatabase& database) : TrptSalesReport(database, Kind) {} \
  };
QV7_SALES_REPORT(TrptSalesByType, TSalesReportKind::ByType)
QV7_SALES_REPORT(TrptSalesByTypeItem, TSalesReportKind::ByTypeItem)
QV7_SALES_REPORT(TrptSalesByTypeItemCust, TSalesReportKind::ByTypeItemCust)
QV7_SALES_REPORT(TrptSalesByCustomer, TSalesReportKind::ByCustomer)
QV7_SALES_REPORT(TrptSalesByCustTypeItem, TSalesReportKind::ByCustTypeItem)
QV7_SALES_REPORT(TrptSalesBySalesman, TSalesReportKind::BySalesman)
QV7_SALES_REPORT(TrptSalesByCusType, TSalesReportKind::ByCusType)
QV7_SALES_REPORT(TrptSalesByCusTypeCustomer, TSalesReportKind::ByCusTypeCustomer)
#undef QV7_SALES_REPORT

}  // namespace qv7
