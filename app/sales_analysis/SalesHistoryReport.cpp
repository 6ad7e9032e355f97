/*
 * Lays out the printed sales history and fills it from the window's query. The constructor builds
 * the bands from one column table, so a heading, its detail text and its total share the same
 * position. Select must run before printing: it copies the SQL and parameters, opens the report's
 * own query and decides whether totals appear. Because that query is separate, printing does not
 * move the window's current row.
 */
#include "app/sales_analysis/SalesHistoryReport.h"

#include <string>
#include <utility>

#include "app/ledger/ReportSupport.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"

namespace qv7 {

namespace {

constexpr const char* kSalesHistoryTotalsFormat = "#,###,##0.00#;(#,###,##0.00#)";

// Right aligns the heading and the text, and also marks the column for a total in the summary.
struct TSalesHistoryReportColumn {
  const char* Title;
  const char* Field;
  double Left, Width;
  bool Right;
};

// Each column starts 3 units after the one before ends, and the last ends at 877 + 80 = 957, the
// width of the header rules.
const TSalesHistoryReportColumn kSalesHistoryReportColumns[] = {
    {"Period", "Periodppyyyy", 0, 45, false},         {"Date", "InvoiceDate", 48, 55, false},
    {"Invoice no.", "InvoiceNo", 106, 65, false},    {"Customer", "CustomerName", 174, 170, false},
    {"Description", "ItemDescription", 347, 220, false}, {"Quantity", "Quantity", 570, 60, true},
    {"Unit Price", "UnitPrice", 633, 75, true},      {"Amount", "ExtAmount", 711, 80, true},
    {"Domestic", "Domestic", 794, 80, true},          {"Profit", "Profit", 877, 80, true}};

}  // namespace

TrptSalesHistory::TrptSalesHistory(const kestro::TKESTRODatabase& database)
    : query_(SalesHistoryQuery(database, false, kSalesHistoryTotalsFormat)) {
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  std::swap(Paper.Width, Paper.Height);  // landscape
  AddTitleBand(*this, "Sales History");
  HasColumnHeader = true;
  ColumnHeader.Height = 24;
  const double right = 957;
  for (double top : {0.0, 21.0}) {
    auto* rule = ColumnHeader.Add<plat::TReportShape>(0, top, right, 2);
    rule->Shape = plat::TReportShape::HorizontalLine;
    rule->PenWidth = 2;
  }
  Detail.Height = 18;
  for (const TSalesHistoryReportColumn& column : kSalesHistoryReportColumns) {
    auto* heading = ColumnHeader.Add<plat::TReportLabel>(column.Left, 4, column.Width, 16, column.Title);
    auto* text = Detail.Add<plat::TReportFieldText>(column.Left, 0, column.Width, 16);
    text->DataSet = query_.get();
    text->FieldName = column.Field;
    if (column.Right)
      heading->Alignment = text->Alignment = plat::TReportAlignment::Right;
  }
  Summary.Height = 20;
  Summary.Add<plat::TReportLabel>(347, 2, 150, 16, "Report Totals:");
  for (const TSalesHistoryReportColumn& column : kSalesHistoryReportColumns) {
    // Unit prices are skipped because their sum means nothing; quantity, amount, domestic and
    // profit remain.
    if (!column.Right || std::string(column.Field) == "UnitPrice")
      continue;
    auto* sum = Summary.Add<plat::TReportExpression>(column.Left, 2, column.Width, 16);
    sum->Function = plat::TReportExpression::Sum;
    sum->DataSet = query_.get();
    sum->FieldName = column.Field;
    sum->Mask = kSalesHistoryTotalsFormat;
    sum->Alignment = plat::TReportAlignment::Right;
  }
  AddPageFooter(*this, right, TPageFooter::PrintedFirstUnderRule);
}

TrptSalesHistory::~TrptSalesHistory() { query_->Close(); }

// The SQL is set before the parameters, since the values belong to the markers in that text.
// HasSummary can be decided only once the query is open.
void TrptSalesHistory::Select(kestro::TKESTROQuery& window) {
  query_->Close();
  query_->SetSQL(window.SQL());
  query_->SetParams(window.Params());
  query_->Open();
  HasSummary = !query_->IsEmpty();
}

}  // namespace qv7
