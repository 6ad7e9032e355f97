/*
 * Shows, exports and prints twelve periods per account, as running balances or as net changes. The
 * period columns are calculated fields: AddGLTotalsPeriods adds them to a query and hooks
 * CalcGLTotalsPeriods to it, for the window and the printout alike. Each of the two has its own
 * mode_, read through a pointer at every calculation, so a new mode shows once the rows are
 * calculated again. To print, the window passes its SQL and mode to the report's Select, which
 * opens a separate query.
 */
#include "app/ledger/GLBalancesForm.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolBar>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/FrozenColumnsGrid.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

const std::vector<TExportColumn>& GLTotalsExportColumns() {
  static const std::vector<TExportColumn> columns = [] {
    std::vector<TExportColumn> list = AccountExportColumns();
    list.insert(list.end(), {{"AccountType", "AccountTypeName", TExportValue::Display},
                             {"GLYear", "GLYear", TExportValue::Number},
                             {"OpeningBal", "OpeningBal", TExportValue::Number}});
    static const char* const headings[] = {"Period1", "Period2", "Period3", "Period4",  "Period5",  "Period6",
                                           "Period7", "Period8", "Period9", "Period10", "Period11", "Period12"};
    static const char* const fields[] = {"Amount1", "Amount2", "Amount3", "Amount4",  "Amount5",  "Amount6",
                                         "Amount7", "Amount8", "Amount9", "Amount10", "Amount11", "Amount12"};
    // The headings say Period but the values come from the Amount fields, so the file holds the
    // amount of each period whichever data mode the window is in.
    for (int period = 0; period < 12; ++period)
      list.push_back({headings[period], fields[period], TExportValue::Number});
    return list;
  }();
  return columns;
}

// Indexed by the value of TGLTotalsMode, so the texts must keep the order of its enumerators.
const char* const kGLTotalsSelections[] = {"Data: Auto (Balance or Net Change)", "Data: Balance", "Data: Net Change"};

}  // namespace

bool ShowsNetChange(TGLTotalsMode mode, int accountType) {
  // Types 3 and 4 are Revenue and Expense. In Auto they show net changes, while an Asset (1),
  // Liability (2) or Equity (5) account shows balances.
  return mode == TGLTotalsMode::NetChange || (mode == TGLTotalsMode::Auto && (accountType == 3 || accountType == 4));
}

// With an opening balance of 100 and amounts 50, null, -150, null, the balance view shows 150,
// 150, 0 and an empty period 4: the balance carries over a missing amount until it reaches zero.
// The net change view of the same row shows 50, empty, -150, empty, and ignores the opening
// balance.
void CalcGLTotalsPeriods(plat::TDataSet& row, TGLTotalsMode mode) {
  const bool netChange = ShowsNetChange(mode, row.FieldByName("AccountType")->AsInteger());
  double balance = row.FieldByName("OpeningBal")->AsFloat();
  for (int period = 1; period <= 12; ++period) {
    const plat::TField* amount = row.FieldByName("Amount" + std::to_string(period));
    plat::TField* shown = row.FieldByName("Period" + std::to_string(period));
    if (netChange) {
      if (amount->IsNull())
        shown->Clear();
      else
        shown->SetAsFloat(amount->AsFloat());
      continue;
    }
    balance += amount->IsNull() ? 0.0 : amount->AsFloat();
    // A period without an amount is left empty only while nothing is owed.
    if (amount->IsNull() && balance == 0.0)
      shown->Clear();
    else
      shown->SetAsFloat(balance);
  }
}

// The query keeps the mode pointer, not its value, so the mode must live as long as rows are being
// calculated.
void AddGLTotalsPeriods(kestro::TKESTROQuery& query, const TGLTotalsMode* mode) {
  for (int period = 1; period <= 12; ++period) {
    auto* field = query.AddField<plat::TCurrencyField>("Period" + std::to_string(period), plat::fkCalculated, 0);
    field->SetDisplayLabel("Period " + std::to_string(period));
    field->SetDisplayFormat(kSignedMoneyFormat);
  }
  // A query has one OnCalcFields handler, so the earlier one is saved and called first; replacing
  // it outright would leave the fields it fills empty.
  auto texts = query.OnCalcFields;
  query.OnCalcFields = [texts, mode](plat::TDataSet& row) {
    if (texts)
      texts(row);
    CalcGLTotalsPeriods(row, *mode);
  };
}

// --- The window ---------------------------------------------------------------------

TfrmGLBalances::TfrmGLBalances(TfrmQV7& main)
    : TAccountRowsList(main, "GL Totals", "GLActual", "a", "frmGLBalancesFilter") {
  AddGLTotalsPeriods(*query_, &mode_);
  BuildWindow("Period", 340, "GL Totals &Help");
  AddListCommands(this, file_,
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }},
                   {"mnuExport", "&Export...", [this] { mnuExportClick(); }},
                   {"mnuExit", "E&xit", [this] { close(); }}});
  QMenu* data = view_->addMenu(QStringLiteral("&Data"));
  auto* group = new QActionGroup(this);
  const struct {
    const char *Name, *Caption;
    TGLTotalsMode Mode;
  } modes[] = {{"mnuAuto", "&Auto (Balance or Net Change)", TGLTotalsMode::Auto},
               {"mnuBalance", "&Balance", TGLTotalsMode::Balance},
               {"mnuNetChange", "&Net Change", TGLTotalsMode::NetChange}};
  for (const auto& mode : modes) {
    // The mode is copied into the handler, because the modes array is local and gone by the time
    // the menu is used.
    QAction* item = AddListCommand(this, data, {mode.Name, mode.Caption, [this, m = mode.Mode] { SetMode(m); }});
    item->setCheckable(true);
    item->setChecked(mode.Mode == TGLTotalsMode::Auto);
    group->addAction(item);
  }
  QAction* budget = AddListCommand(this, view_, {"mnuBudget", "&Budget", [this] { mnuBudgetClick(); }});
  // These two actions are not added in this constructor; they must already exist under these names
  // before the buttons are wired.
  QAction* history = findChild<QAction*>(QStringLiteral("mnuHistory"));
  QAction* find = findChild<QAction*>(QStringLiteral("mnuFind"));
  for (const auto& [caption, item] : {std::pair{"Filter", mnuFilter_}, std::pair{"Find", find},
                                      std::pair{"History", history}}) {
    QAction* tool = tools_->addAction(QString::fromLatin1(caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    // The button triggers the menu action instead of calling a method, so both take the same route
    // and the menu item's handler stays the only one.
    connect(tool, &QAction::triggered, item, &QAction::trigger);
  }
  for (const auto& [caption, item] : {std::pair{"History", history}, std::pair{"Budget", budget}}) {
    auto* popup = new QAction(QString::fromLatin1(caption), grid_);
    connect(popup, &QAction::triggered, item, &QAction::trigger);
    grid_->addAction(popup);
  }
}

// The mode is stored before the refresh, which recalculates the periods from it. Ticking the item
// by setChecked does not emit triggered, so this method is not entered again. The names follow the
// order of the enumerators.
void TfrmGLBalances::SetMode(TGLTotalsMode mode) {
  mode_ = mode;
  const char* names[] = {"mnuAuto", "mnuBalance", "mnuNetChange"};
  if (QAction* item = findChild<QAction*>(QString::fromLatin1(names[static_cast<int>(mode)])))
    item->setChecked(true);
  mnuRefreshClick();
}

void TfrmGLBalances::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptGLBalances>(main_.Database());
  TrptGLBalances* form = report.get();
  // The report takes the window's own SQL and mode, so it prints the same selection of accounts in
  // the same view.
  PreviewReport(std::move(report), [&] { form->Select(sql_, mode_); });
}

void TfrmGLBalances::mnuExportClick() {
  if (query_->Active())
    ExportRows(*query_, GLTotalsExportColumns(), "GLTotals");
}

void TfrmGLBalances::mnuBudgetClick() {
  // Without a current row there is no account ID to open the budget on.
  if (!query_->Active() || query_->IsEmpty())
    return;
  ShowAccountRowsList(main_, "GLBudget", "GL Budget", "frmGLBudget", "frmGLBudgetFilter",
                      query_->FieldByName("GLAccountID")->AsInteger());
}

TfrmGLBalancesFilter::TfrmGLBalancesFilter(TfrmQV7& main)
    : TAccountRowsFilter(main, "GL Totals Filter", "frmGLBalances") {}

// --- The printout -------------------------------------------------------------------

TrptGLBalances::TrptGLBalances(const kestro::TKESTRODatabase& database)
    : query_(AccountRowsQuery(database, "qryGLAccnt")) {
  // Points at the report's own mode_, so switching the window's data view does not affect a report
  // already made.
  AddGLTotalsPeriods(*query_, &mode_);
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  // Comes after UsePrinterPaper, so that the swap applies to the paper chosen there.
  std::swap(Paper.Width, Paper.Height);  // landscape
  AddTitleBand(*this, "GL Totals");
  // The text is computed by a function because the mode is not known yet here; Select sets it
  // later.
  ComputedLabel(TitleBand, 0, 26, 300, [this] { return std::string(kGLTotalsSelections[static_cast<int>(mode_)]); });
  TitleBand.Height = 46;
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  Detail.Height = 16;
  auto column = [&](const char* title, const char* field, double left, double width, bool right) {
    auto* heading = ColumnHeader.Add<plat::TReportLabel>(left, 0, width, 16, title);
    auto* text = Detail.Add<plat::TReportFieldText>(left, 0, width, 16);
    text->DataSet = query_.get();
    text->FieldName = field;
    if (right)
      heading->Alignment = text->Alignment = plat::TReportAlignment::Right;
  };
  column("Account no.", "GLAccountwSubs", 0, 70, false);
  column("Name", "AccountNamewSubs", 72, 110, false);
  column("Year", "GLYear", 184, 30, true);
  column("Opening Bal.", "OpeningBal", 216, 62, true);
  HasSummary = true;
  Summary.Height = 20;
  Summary.Add<plat::TReportLabel>(72, 2, 100, 16, "Report Totals:");
  auto sum = [&](const std::string& field, double left) {
    auto* total = Summary.Add<plat::TReportExpression>(left, 2, 62, 16);
    total->Function = plat::TReportExpression::Sum;
    total->DataSet = query_.get();
    total->FieldName = field;
    total->Mask = kSignedMoneyFormat;
    total->Alignment = plat::TReportAlignment::Right;
  };
  sum("OpeningBal", 216);
  for (int period = 1; period <= 12; ++period) {
    const std::string name = "Period" + std::to_string(period);
    // Columns are 62 wide in steps of 64, leaving a gap of 2: period 1 starts at 280, period 12 at
    // 984 and ends at 1046. The sum below uses the same left edge, so each total stands under its
    // column.
    const double left = 280 + (period - 1) * 64.0;
    auto* heading = ColumnHeader.Add<plat::TReportLabel>(left, 0, 62, 16, "Period " + std::to_string(period));
    auto* text = Detail.Add<plat::TReportFieldText>(left, 0, 62, 16);
    text->DataSet = query_.get();
    text->FieldName = name;
    heading->Alignment = text->Alignment = plat::TReportAlignment::Right;
    sum(name, left);
  }
  AddPageFooter(*this, 1000);
}

TrptGLBalances::~TrptGLBalances() { query_->Close(); }

void TrptGLBalances::Select(const std::vector<std::string>& sql, TGLTotalsMode mode) {
  // Must be set before Open, since the calculated period fields read it as rows are fetched.
  mode_ = mode;
  // No totals in Auto: they would add balances to net changes.
  HasSummary = mode != TGLTotalsMode::Auto;
  query_->Close();
  query_->SetSQL(sql);
  query_->Open();
}

TfrmGLBalances* ShowGLTotals(TfrmQV7& main, std::int32_t glAccountID) {
  // The shared function returns a more general window, so the cast gives null when it yields none
  // or one of another type; callers have to test for that.
  return dynamic_cast<TfrmGLBalances*>(
      ShowAccountRowsList(main, "GLBalances", "GL Totals", "frmGLBalances", "frmGLBalancesFilter", glAccountID));
}

}  // namespace qv7
