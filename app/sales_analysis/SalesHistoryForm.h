// The sales history window frmSalesHistory ("Sales History"): one row per
// line of a posted AR invoice, newest period first, with the line's
// amount, its amount in the home currency and its profit, from the query
// the filter (SalesHistoryFilterForm.h) writes. It prints the history
// (TrptSalesHistory), exports it as delimited text and opens the invoice of
// a row. Reads only. Destroyed when closed. GUI thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/TextExport.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/data/Variant.h"

class QAction;

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro
namespace plat {
class TDBGrid;
class TField;
class TDataSet;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// The history query component on Database, its SQL the query's seven
// lines, with the persistent fields and the calculated Periodppyyyy,
// ExtAmount, Domestic, Profit (and, WithSalesman, the salesman fields and
// FullName); closed. Money shows "#,###,##0.00#;(#,###,##0.00#)" and unit
// prices and costs UnitFormat.
std::unique_ptr<kestro::TKESTROQuery> SalesHistoryQuery(const kestro::TKESTRODatabase& database, bool withSalesman,
                                                        const char* unitFormat);

// A line's Quantity x Price (a unit price or cost) rounded half away from
// zero to cents; 0 when either is null.
plat::Currency SalesLineMoney(const plat::TField& quantity, const plat::TField& price);
// A line's amount in the home currency: Amount itself at a rate of 0 or 1,
// else round2(Amount x Rate) (the rate the invoice's posting stored).
plat::Currency SalesLineDomestic(plat::Currency amount, double rate);
// FirstName + " " + LastName when both are non-empty, else the two joined.
std::string SalesmanFullName(const std::string& first, const std::string& last);

// The export's columns, in the order of its heading line: texts quoted,
// numbers and the date as plain texts.
const std::vector<TExportColumn>& SalesHistoryExportColumns();

class TfrmSalesHistory : public QWidget, public TModuleWindow {
public:
  explicit TfrmSalesHistory(TfrmQV7& main);
  ~TfrmSalesHistory() override;

  // TModuleWindow: the first row, the caption by the "&Filter..." item.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // The filter dialog placed over this window, modal; it keeps its selection.
  void mnuFilterClick();
  // The invoice of the current row in a new AR invoice window, shown; null
  // when the row has no invoice, or (after the information box "Source not
  // found for 'AR Invoice: ...'") when the invoice is gone.
  QWidget* mnuInvoiceClick();
  void mnuPrintClick();
  void mnuExportClick();
  // The query run again, the current row kept when it is still there.
  void mnuRefreshClick();

  kestro::TKESTROQuery& qryARInvDet() const { return *query_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QAction* mnuFilter() const { return mnuFilter_; }

protected:
  void showEvent(QShowEvent* event) override;

private:
  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::unique_ptr<plat::TDataSource> source_;
  plat::TDBGrid* grid_ = nullptr;
  QAction* mnuFilter_ = nullptr;
  bool sized_ = false;
};

}  // namespace qv7
