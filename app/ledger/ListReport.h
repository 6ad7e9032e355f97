// The layout the master-file lists print with: the title, a column header,
// one detail line per row of DataSet (a column word-wrapped when asked, the
// line growing with it) and the page footer; printed also when empty, on
// the printer's paper. A word-wrapped column prints its field's text
// (a memo's words); its field must exist when the layout is made. GUI
// thread only.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ledger/ReportSupport.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

struct TReportColumn {
  const char* Title;
  const char* Field;
  double Left, Width;
  bool WordWrap = false;
  bool Right = false;  // heading and text aligned right (amounts)
};

void LayOutListReport(plat::TReport& report, const char* title, plat::TDataSet* dataSet,
                      std::initializer_list<TReportColumn> columns,
                      TPageFooter footer = TPageFooter::PageFirst);

// A list report's table on the list's rows: reopened on its index name,
// filter text and filtered flag.
void SelectReportRows(kestro::TKESTROTable& table, const std::string& indexName, const std::string& filter,
                      bool filtered);

// A list report's summary band, 20 high: Caption ("Report Total:") at
// LabelLeft, LabelWidth wide, then for each of Sums (a field and its left)
// the field's sum over DataSet, 80 wide, shown with Mask. Returns the last
// sum. Whether the band prints stays the caller's (HasSummary).
plat::TReportExpression* AddReportTotals(plat::TReport& report, plat::TDataSet* dataSet, const char* caption,
                                         double labelLeft, double labelWidth,
                                         std::initializer_list<std::pair<const char*, double>> sums, const char* mask);

// A list report over a query of its own (Name, SQL lines), laid out as
// above; Select opens the query.
class TQueryListReport : public plat::TReport {
public:
  TQueryListReport(const kestro::TKESTRODatabase& database, const char* name, const std::vector<std::string>& sql,
                   const char* title, std::initializer_list<TReportColumn> columns,
                   TPageFooter footer = TPageFooter::PageFirst);
  ~TQueryListReport();
  void Select();
  kestro::TKESTROQuery& Query() const { return *query_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
};

}  // namespace qv7
