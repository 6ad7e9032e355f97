/*
 * Builds list printouts in two steps: a layout made once, then a selection of rows.
 * LayOutListReport places the bands and binds each column to a field; SelectReportRows reopens a
 * table on the caller's order and filter, while TQueryListReport brings its own query and opens it
 * in Select. AddReportTotals adds a summary line over the same data set.
 */
#include "app/ledger/ListReport.h"

#include "engine/components/KESTROTable.h"

#include "app/ledger/ReportSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace qv7 {

void LayOutListReport(plat::TReport& report, const char* title, plat::TDataSet* dataSet,
                      std::initializer_list<TReportColumn> columns, TPageFooter footer) {
  report.DataSet = dataSet;
  report.Title = title;
  report.PrintIfEmpty = true;
  UsePrinterPaper(report);
  report.HasTitle = true;
  report.TitleBand.Height = 30;
  auto* label = report.TitleBand.Add<plat::TReportLabel>(0, 0, 400, 24, title);
  label->Font.Size = 14;
  label->Font.Bold = true;
  report.HasColumnHeader = true;
  report.ColumnHeader.Height = 20;
  // Heading and text share Left and Width, so they line up: a column at 100, 80 wide, spans 100 to
  // 180 in both bands.
  for (const TReportColumn& column : columns) {
    auto* heading = report.ColumnHeader.Add<plat::TReportLabel>(column.Left, 0, column.Width, 16, column.Title);
    auto* text = report.Detail.Add<plat::TReportFieldText>(column.Left, 0, column.Width, 16);
    if (column.Right)
      heading->Alignment = text->Alignment = plat::TReportAlignment::Right;
    text->DataSet = dataSet;
    text->FieldName = column.Field;
    text->WordWrap = text->Stretch = column.WordWrap;
    // A memo's display text is its kind, not its words.
    if (column.WordWrap)
      dataSet->FieldByName(column.Field)->OnGetText = [](plat::TField& field, std::string& text, bool) {
        // The handler stays on the data set's field after the layout, so other readers of its
        // display text get the full words too.
        text = field.AsString();
      };
  }
  report.Detail.Height = 18;
  AddPageFooter(report, 715, footer);
}

void SelectReportRows(kestro::TKESTROTable& table, const std::string& indexName, const std::string& filter,
                      bool filtered) {
  // Closed first, so that index, filter and switch change together and Open builds the rows from
  // all three.
  table.Close();
  table.SetIndexName(indexName);
  table.SetFilter(filter);
  table.SetFiltered(filtered);
  table.Open();
}

TQueryListReport::TQueryListReport(const kestro::TKESTRODatabase& database, const char* name,
                                   const std::vector<std::string>& sql, const char* title,
                                   std::initializer_list<TReportColumn> columns, TPageFooter footer)
    : query_(std::make_unique<kestro::TKESTROQuery>()) {
  query_->SetName(name);
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  query_->SetSQL(sql);
  LayOutListReport(*this, title, query_.get(), columns, footer);
}

// Closes the query while it still exists; the member is destroyed only after this body.
TQueryListReport::~TQueryListReport() { query_->Close(); }

void TQueryListReport::Select() { query_->Open(); }

plat::TReportExpression* AddReportTotals(plat::TReport& report, plat::TDataSet* dataSet, const char* caption,
                                         double labelLeft, double labelWidth,
                                         std::initializer_list<std::pair<const char*, double>> sums, const char* mask) {
  report.Summary.Height = 20;
  report.Summary.Add<plat::TReportLabel>(labelLeft, 2, labelWidth, 16, caption);
  plat::TReportExpression* sum = nullptr;
  // Each pass overwrites sum: with lefts 500 and 590 the fields span 500 to 580 and 590 to 670,
  // and the one at 590 is returned. An empty list returns null.
  for (const auto& [field, left] : sums) {
    sum = report.Summary.Add<plat::TReportExpression>(left, 2, 80, 16);
    sum->Function = plat::TReportExpression::Sum;
    sum->DataSet = dataSet;
    sum->FieldName = field;
    sum->Mask = mask;
  }
  return sum;
}

}  // namespace qv7
