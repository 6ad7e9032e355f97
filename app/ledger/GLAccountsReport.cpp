/*
 * Prints the chart from a table component of its own, so that a print run does not move the list's
 * cursor. The constructor lays out the bands and binds them to the table; Select must follow, to
 * take over the list's order and filter and open the rows.
 */
#include "app/ledger/GLAccountsReport.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/ledger/ReportSupport.h"
#include "engine/components/KESTROTable.h"

namespace qv7 {

TrptGLAccounts::TrptGLAccounts(const kestro::TKESTRODatabase& database)
    : table_(LedgerTable(database, "tblGLAccnt", "GLAccnt.DAT")) {
  table_->SetReadOnly(true);
  // Passing true adds the Notes field, which the last column below needs.
  AddChartFields(*table_, true);
  DataSet = table_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "GL Accounts");
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  struct TColumn {
    const char* Title;
    const char* Field;
    double Left, Width;
  } columns[] = {{"Account no.", "GLAccount", 0, 90},
                 {"Name", "AccountName", 95, 250},
                 {"Type", "AccountTypeName", 350, 80},
                 {"Notes", "Notes", 435, 280}};
  for (const TColumn& column : columns) {
    ColumnHeader.Add<plat::TReportLabel>(column.Left, 0, column.Width, 16, column.Title);
    auto* text = Detail.Add<plat::TReportFieldText>(column.Left, 0, column.Width, 16);
    text->DataSet = table_.get();
    text->FieldName = column.Field;
    // Only Notes wraps and stretches, so a long note can take more height while the other columns
    // keep to one line.
    text->WordWrap = text->Stretch = std::string(column.Field) == "Notes";
  }
  Detail.Height = 18;
  AddPageFooter(*this, 715);
}

TrptGLAccounts::~TrptGLAccounts() { table_->Close(); }

void TrptGLAccounts::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectAsList(*table_, indexName, filter, filtered);
}

}  // namespace qv7
