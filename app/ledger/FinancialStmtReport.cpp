/*
 * Turns each stored line of one statement into up to six printed amounts. Prepare narrows the
 * tables to the chosen statement and subaccounts and picks the column fields of the format. Before
 * a detail band prints, ComputeLine fills three 13-slot accumulators, derives named values from
 * them and copies those the format asks for, and LayOutLine then places the controls. The
 * accumulators are shared members that GetLineAmounts and GetAndAddRangeTotals only add to, so the
 * caller clears them first. The Selected fields must be set before Prepare, and Prepare must run
 * before the first line is computed.
 */
#include "app/ledger/FinancialStmtReport.h"

#include <map>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/FStmtRecord.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// Heading, detail and total indents; the amount columns' left edges.
constexpr double kStmtIndent[] = {0, 24, 12};
// Column n, counted from 0, starts at 250 + 80 * n: the first at 250, the sixth at 650. The sixth
// ends at 730, within the 740 that the title band and page footer use.
constexpr double kStmtColumnLeft = 250, kStmtColumnWidth = 80;

// Field is a key of the values map built in ComputeLine, not a table field. Formats with fewer
// than six columns leave both pointers null in the remaining slots.
struct TStmtColumnSpec {
  const char* Field;
  const char* Heading;
};

// The columns of each format, as the designer stores it.
const std::map<std::string, std::array<TStmtColumnSpec, 6>>& StmtColumnsByFormat() {
  // The keys must equal the stored format text exactly, and each Field must equal a key in
  // ComputeLine, or the column prints blank. ComputeLine and Prepare also compare some of these
  // format names literally, so a renamed format has to change there too.
  static const std::map<std::string, std::array<TStmtColumnSpec, 6>> columns = {
      {"Net Change: Simple", {{{"ActChgThisMon", "This Period"}, {"ActChgYTD", "Year to Date"}}}},
      {"Net Change: Compare month",
       {{{"ActChgThisMon", "This Period"},
         {"ActChgLastMon", "Last Period"},
         {"Variance1", "Variance"},
         {"ActChgYTD", "Year to Date"}}}},
      {"Net Change: Compare year",
       {{{"ActChgThisMon", "This Year"},
         {"ActChgThisMonLastYr", "Last Year"},
         {"Variance1", "Variance"},
         {"ActChgYTD", "This YTD"},
         {"ActChgYTDLastYr", "Last YTD"},
         {"Variance2", "Variance"}}}},
      {"Net Change: Compare budget",
       {{{"ActChgThisMon", "Actual"},
         {"BudChgThisMon", "Budget"},
         {"Variance1", "Variance"},
         {"ActChgYTD", "Actual YTD"},
         {"BudChgYTD", "Budget YTD"},
         {"Variance2", "Variance"}}}},
      {"Balance: Simple", {{{"ActBalThisMon", "Balance"}}}},
      {"Balance: Compare year",
       {{{"ActBalThisMon", "This Year"}, {"ActBalThisMonLastYr", "Last Year"}, {"Variance1", "Variance"}}}},
      {"Balance: Compare budget",
       {{{"ActBalThisMon", "Actual"}, {"BudBalThisMon", "Budget"}, {"Variance1", "Variance"}}}},
  };
  return columns;
}

// Both ends are included. Starting at 0 takes in the opening balance, starting at 1 gives movement
// only: for period 3, slots 0 to 3 make a balance and slots 1 to 3 a year to date.
plat::Currency SumSlots(const TrptFinancialStmt::TSlots& amounts, int from, int to) {
  plat::Currency sum;
  for (int slot = from; slot <= to; ++slot)
    sum += amounts[slot];
  return sum;
}

}  // namespace

TrptFinancialStmt::TrptFinancialStmt(const kestro::TKESTRODatabase& database)
    : lines_(LedgerTable(database, "qryFStmtLin", "FStmtLin.DAT")),
      accounts_(LedgerTable(database, "tblFStmtLAc", "FStmtLAc.DAT")),
      links_(LedgerTable(database, "tblFStmtLTo", "FStmtLTo.DAT")),
      chart_(LedgerTable(database, "tblGLAccnt", "GLAccnt.DAT")),
      actual_(LedgerTable(database, "tblGLActual", "GLActual.DAT")),
      budget_(LedgerTable(database, "tblGLBudget", "GLBudget.DAT")) {
  // The later SetRange calls pass their key values in the field order of these indexes: statement
  // for the lines, statement and total line for the links, account and year for the period totals.
  lines_->SetIndexName("StmtIDLineNo");
  links_->SetIndexName("StmtIDTotalLineSeq");
  chart_->SetIndexName("GLAccount");
  actual_->SetIndexName("GLAccountIDYear");
  budget_->SetIndexName("GLAccountIDYear");
  for (kestro::TKESTROTable* table : {lines_.get(), accounts_.get(), links_.get(), chart_.get(), actual_.get()}) {
    table->SetReadOnly(true);
    table->Open();
  }
  // The budget table stays closed here; Prepare opens it only for a budget format.
  budget_->SetReadOnly(true);
  DataSet = lines_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Financial Statement");
  TitleBand.Height = 64;
  // These labels read the members through this, because the company name, period and subaccount
  // captions are assigned only after construction.
  ComputedLabel(TitleBand, 420, 4, 320, [this] { return CompanyName; }, plat::TReportAlignment::Right);
  ComputedLabel(TitleBand, 420, 22, 320, [this] { return periodCaption_; }, plat::TReportAlignment::Right);
  ComputedLabel(TitleBand, 0, 40, 740, [this] { return SubaccountsCaption; });
  // Each layout reads the ledger afresh.
  TitleBand.BeforePrint = [this](plat::TReportBand&, bool&) { lineSums_.clear(); };

  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  for (int column = 0; column < 6; ++column) {
    auto* heading = ColumnHeader.Add<plat::TReportLabel>(kStmtColumnLeft + column * kStmtColumnWidth, 0,
                                                         kStmtColumnWidth - 4, 16);
    // Prepare finds the heading again by this name, which counts from 1 while the arrays count
    // from 0. The rule and amount names below serve LayOutLine in the same way.
    heading->Name = "lblColumn" + std::to_string(column + 1);
    heading->Alignment = plat::TReportAlignment::Right;
  }

  Detail.Height = 18;
  auto* heading = Detail.Add<plat::TReportFieldText>(0, 2, kStmtColumnLeft - 4, 16);
  heading->Name = "txtLineHeading";
  heading->DataSet = lines_.get();
  heading->FieldName = "LineHeading";
  for (int column = 0; column < 6; ++column) {
    const double left = kStmtColumnLeft + column * kStmtColumnWidth;
    auto* rule = Detail.Add<plat::TReportShape>(left + 8, 1, kStmtColumnWidth - 12, 1);
    rule->Name = "lineColumn" + std::to_string(column + 1);
    rule->Shape = plat::TReportShape::HorizontalLine;
    auto* amount = ComputedLabel(
        Detail, left, 2, kStmtColumnWidth - 4,
        [this, column] {
          // An amount without a value prints as empty text, while a true zero goes through the
          // money format.
          return columns_[column] ? plat::FormatCurr(kMoneyFormat, *columns_[column], plat::UserFormatSettings())
                                  : std::string();
        },
        plat::TReportAlignment::Right);
    amount->Name = "txtColumn" + std::to_string(column + 1);
  }
  Detail.BeforePrint = [this](plat::TReportBand&, bool&) {
    ComputeLine();
    LayOutLine();
  };
  AddPageFooter(*this, 740);
}

TrptFinancialStmt::~TrptFinancialStmt() {
  for (kestro::TKESTROTable* table :
       {lines_.get(), accounts_.get(), links_.get(), chart_.get(), actual_.get(), budget_.get()})
    table->Close();
}

// May be run again for another selection: the range, filter, headings and remembered sums are all
// set anew.
void TrptFinancialStmt::Prepare() {
  useBudget_ = SelectedColumnFormat == "Net Change: Compare budget" || SelectedColumnFormat == "Balance: Compare budget";
  if (useBudget_ && !budget_->Active())
    budget_->Open();
  lines_->SetRange({plat::Variant(SelectedStmtID)}, {plat::Variant(SelectedStmtID)});
  // Each chosen level adds one condition and a level of 0 adds none. Subaccounts 7, 0 and 12 give
  // "(SubAccount1ID = 7) AND (SubAccount3ID = 12)"; with none chosen, the rows of every subaccount
  // are summed.
  std::string filter;
  const std::int32_t subs[] = {SelectedSubAccount1ID, SelectedSubAccount2ID, SelectedSubAccount3ID};
  for (int level = 0; level < 3; ++level)
    if (subs[level] > 0)
      filter += (filter.empty() ? "" : " AND ") + std::string("(SubAccount") + std::to_string(level + 1) +
                "ID = " + std::to_string(subs[level]) + ")";
  for (kestro::TKESTROTable* totals : {actual_.get(), budget_.get()}) {
    totals->SetFilter(filter);
    totals->SetFiltered(!filter.empty());
  }
  Title = SelectedStmtTitle;
  // Relies on the title label being the first control in the band, so nothing may be added to the
  // band ahead of AddTitleBand.
  if (auto* title = dynamic_cast<plat::TReportLabel*>(TitleBand.Controls().front().get()))
    title->Text = SelectedStmtTitle;
  periodCaption_ = PeriodCaption(SelectedGLPeriod, SelectedGLYear);
  const auto found = StmtColumnsByFormat().find(SelectedColumnFormat);
  for (int column = 0; column < 6; ++column) {
    // An unknown format yields null specs, hence empty fields and headings, and every column is
    // hidden.
    const TStmtColumnSpec spec =
        found == StmtColumnsByFormat().end() ? TStmtColumnSpec{nullptr, nullptr} : found->second[column];
    fields_[column] = spec.Field ? spec.Field : "";
    headings_[column] = spec.Heading ? spec.Heading : "";
    plat::TReportControl* label = ColumnHeader.FindControl("lblColumn" + std::to_string(column + 1));
    label->Text = headings_[column];
    label->Visible = !headings_[column].empty();
  }
  lastLayout_.clear();
  // The sums are keyed by statement and line only, so they must not outlive a change of year or
  // subaccount filter.
  lineSums_.clear();
}

// The bounds are compared in the order of the account index, that is as account number text. Sums
// are added to whatever the accumulators already hold.
void TrptFinancialStmt::GetAndAddRangeTotals(const std::string& from, const std::string& to) {
  chart_->SetRange({plat::Variant(from)}, {plat::Variant(to.empty() ? from : to)});
  plat::TField* fields[13] = {};
  auto addRows = [&](kestro::TKESTROTable& totals, std::int32_t id, int firstYear, TSlots* lastYear,
                     TSlots* thisYear) {
    // One range covers one account over consecutive years: for 2024 with firstYear 2023, both
    // years are read in one pass. Every row in it is added, so several rows of one account and
    // year are summed together.
    totals.SetRange({plat::Variant(id), plat::Variant(firstYear)}, {plat::Variant(id), plat::Variant(SelectedGLYear)});
    if (totals.IsEmpty())
      return;
    fields[0] = totals.FieldByName("OpeningBal");
    for (int period = 1; period <= 12; ++period)
      fields[period] = totals.FieldByName("Amount" + std::to_string(period));
    plat::TField* year = totals.FieldByName("GLYear");
    for (totals.First(); !totals.Eof(); totals.Next()) {
      // A null target means the caller does not want that year; the budget call passes null for
      // last year.
      TSlots* into = year->AsInteger() == SelectedGLYear ? thisYear : lastYear;
      if (!into)
        continue;
      for (int slot = 0; slot < 13; ++slot)
        (*into)[slot] += fields[slot]->AsCurrency();
    }
  };
  plat::TField* id = chart_->FieldByName("GLAccountID");
  for (chart_->First(); !chart_->Eof(); chart_->Next()) {
    const std::int32_t account = id->AsInteger();
    // Last year is read whatever the format, since the year comparisons need it and so does "Last
    // Period" when the selected period is 1.
    addRows(*actual_, account, SelectedGLYear - 1, &ActualLastYear, &ActualThisYear);
    if (useBudget_)
      addRows(*budget_, account, SelectedGLYear, nullptr, &BudgetThisYear);
  }
}

void TrptFinancialStmt::GetLineAmounts(std::int32_t stmtID, std::int32_t seq) {
  auto add = [](TSlots& into, const TSlots& amounts) {
    for (int slot = 0; slot < 13; ++slot)
      into[slot] += amounts[slot];
  };
  // A detail line that feeds several totals is summed from the ledger once, by whichever line
  // needs it first.
  const auto known = lineSums_.find({stmtID, seq});
  if (known != lineSums_.end()) {
    add(ActualThisYear, known->second.ActualThisYear);
    add(ActualLastYear, known->second.ActualLastYear);
    add(BudgetThisYear, known->second.BudgetThisYear);
    return;
  }
  // The line's own sums first, then added to what the accumulators hold.
  const TLineSums before{ActualThisYear, ActualLastYear, BudgetThisYear};
  // The accumulators serve as working space here, so their earlier contents are set aside, and
  // restored before this line's sums are added. If a slot held 100 from a previous detail line and
  // this line sums to 40, 40 is remembered and the slot ends at 140.
  ActualThisYear = ActualLastYear = BudgetThisYear = TSlots{};
  const std::vector<plat::Variant> key = {plat::Variant(stmtID), plat::Variant(seq)};
  accounts_->SetRange(key, key);
  std::vector<std::pair<std::string, std::string>> ranges;
  for (accounts_->First(); !accounts_->Eof(); accounts_->Next())
    ranges.emplace_back(accounts_->FieldByName("AccountFrom")->AsString(),
                        accounts_->FieldByName("AccountTo")->AsString());
  // Ranges are not merged, so an account lying in two ranges of the same line is added twice.
  for (const auto& [from, to] : ranges)
    GetAndAddRangeTotals(from, to);
  const TLineSums own{ActualThisYear, ActualLastYear, BudgetThisYear};
  // What is remembered keeps the ledger's sign. ComputeLine reverses revenue only afterwards, in
  // the accumulators, so a total starts from unreversed sums and applies the rule of its own type.
  lineSums_[{stmtID, seq}] = own;
  ActualThisYear = before.ActualThisYear;
  ActualLastYear = before.ActualLastYear;
  BudgetThisYear = before.BudgetThisYear;
  add(ActualThisYear, own.ActualThisYear);
  add(ActualLastYear, own.ActualLastYear);
  add(BudgetThisYear, own.BudgetThisYear);
}

// Works on the row where lines_ stands, by the same path as printing. Sums already remembered are
// reused until Prepare or the next title band clears them.
std::array<std::optional<plat::Currency>, 6> TrptFinancialStmt::LineColumns() {
  ComputeLine();
  return columns_;
}

void TrptFinancialStmt::ComputeLine() {
  // Cleared before the type is looked at, so a heading line returns with no amounts rather than
  // those of the line before it.
  columns_ = {};
  const std::string type = lines_->FieldByName("LineType")->AsString();
  if (type == "Heading")
    return;
  ActualThisYear = ActualLastYear = BudgetThisYear = TSlots{};
  const std::int32_t stmtID = lines_->FieldByName("StmtID")->AsInteger();
  const std::int32_t seq = lines_->FieldByName("Seq")->AsInteger();
  if (IsDetailLineType(type)) {
    GetLineAmounts(stmtID, seq);
  } else if (IsTotalLineType(type)) {
    // The total's own Seq is the second key of the links, while the Seq field of each link row
    // names the detail line it adds.
    const std::vector<plat::Variant> key = {plat::Variant(stmtID), plat::Variant(seq)};
    links_->SetRange(key, key);
    std::vector<std::int32_t> details;
    for (links_->First(); !links_->Eof(); links_->Next())
      details.push_back(links_->FieldByName("Seq")->AsInteger());
    // Totals go one level deep: GetLineAmounts reads the account ranges of the linked line, never
    // that line's own links.
    for (std::int32_t detail : details)
      GetLineAmounts(stmtID, detail);
  }
  // Done before the variances are taken, so they follow the printed signs: sums of -500 actual and
  // -400 budget print as 500 and 400 with a variance of 100. Balance formats keep the ledger's
  // sign.
  if ((type == "Detail Revenue" || type == "Total Revenue") && SelectedColumnFormat.substr(0, 3) == "Net") {
    for (TSlots* amounts : {&ActualThisYear, &ActualLastYear})
      for (plat::Currency& slot : *amounts)
        slot = -slot;
    if (SelectedColumnFormat == "Net Change: Compare budget")
      for (plat::Currency& slot : BudgetThisYear)
        slot = -slot;
  }
  // Must lie in 1 to 12, because it indexes the slots directly. For period 1 the previous month is
  // slot 12 of last year; for period 3 it is slot 2 of this year.
  const int p = SelectedGLPeriod;
  const TSlots &at = ActualThisYear, &al = ActualLastYear, &bt = BudgetThisYear;
  std::map<std::string, plat::Currency> values = {
      {"ActChgThisMon", at[p]},
      {"ActChgLastMon", p == 1 ? al[12] : at[p - 1]},
      {"ActChgThisMonLastYr", al[p]},
      {"ActChgYTD", SumSlots(at, 1, p)},
      {"ActChgYTDLastYr", SumSlots(al, 1, p)},
      {"ActBalThisMon", SumSlots(at, 0, p)},
      {"ActBalThisMonLastYr", SumSlots(al, 0, p)},
      {"BudChgThisMon", bt[p]},
      {"BudChgYTD", SumSlots(bt, 1, p)},
      {"BudBalThisMon", SumSlots(bt, 0, p)},
  };
  // Each variance is the first figure minus the one it is compared with: 1200 actual against 1000
  // budget gives 200.
  const std::string& f = SelectedColumnFormat;
  if (f == "Net Change: Compare month") {
    values["Variance1"] = values["ActChgThisMon"] - values["ActChgLastMon"];
  } else if (f == "Net Change: Compare year") {
    values["Variance1"] = values["ActChgThisMon"] - values["ActChgThisMonLastYr"];
    values["Variance2"] = values["ActChgYTD"] - values["ActChgYTDLastYr"];
  } else if (f == "Net Change: Compare budget") {
    values["Variance1"] = values["ActChgThisMon"] - values["BudChgThisMon"];
    values["Variance2"] = values["ActChgYTD"] - values["BudChgYTD"];
  } else if (f == "Balance: Compare year") {
    values["Variance1"] = values["ActBalThisMon"] - values["ActBalThisMonLastYr"];
  } else if (f == "Balance: Compare budget") {
    values["Variance1"] = values["ActBalThisMon"] - values["BudBalThisMon"];
  }
  // Unused columns have an empty field name, which matches no key, so they stay without a value.
  for (int column = 0; column < 6; ++column)
    if (const auto value = values.find(fields_[column]); value != values.end())
      columns_[column] = value->second;
}

// The same controls serve every line, so position, boldness and visibility are all set again for
// each known type.
void TrptFinancialStmt::LayOutLine() {
  const std::string type = lines_->FieldByName("LineType")->AsString();
  // The kind also indexes kStmtIndent, so the numbers must keep the order heading, detail, total.
  int kind = type == "Heading" ? 0 : IsDetailLineType(type) ? 1 : IsTotalLineType(type) ? 2 : -1;
  if (kind < 0)
    return;  // an unknown type keeps the layout of the line before it
  plat::TReportControl* heading = Detail.FindControl("txtLineHeading");
  heading->Bounds.Left = kStmtIndent[kind];
  heading->Font.Bold = kind == 0;
  // Total lines sit 3 units lower in a band 4 units taller, which leaves room for the rule above
  // each amount.
  heading->Bounds.Top = kind == 2 ? 5 : 2;
  Detail.Height = kind == 2 ? 22 : 18;
  for (int column = 0; column < 6; ++column) {
    const std::string n = std::to_string(column + 1);
    Detail.FindControl("lineColumn" + n)->Visible = kind == 2 && !headings_[column].empty();
    Detail.FindControl("txtColumn" + n)->Visible = kind != 0 && !headings_[column].empty();
    Detail.FindControl("txtColumn" + n)->Bounds.Top = kind == 2 ? 5 : 2;
  }
}

void PreviewFinancialStmt(TfrmQV7& main, std::int32_t stmtID, int period, int year,
                          const std::array<std::int32_t, 3>& subAccounts, const std::string& subaccountsCaption) {
  auto form = std::make_unique<TrptFinancialStmt>(main.Database());
  {
    auto statements = LedgerTable(main.Database(), "tblFStmt", "FStmt.DAT");
    statements->SetReadOnly(true);
    statements->Open();
    // When the statement is not found, title and format stay empty, and Prepare then hides all
    // columns.
    if (statements->Locate("StmtID", plat::Variant(stmtID), {})) {
      form->SelectedStmtTitle = statements->FieldByName("StmtTitle")->AsString();
      form->SelectedColumnFormat = statements->FieldByName("ColumnFormat")->AsString();
    }
    statements->Close();
  }
  form->SelectedGLPeriod = period;
  form->SelectedGLYear = year;
  form->SelectedStmtID = stmtID;
  form->SelectedSubAccount1ID = subAccounts[0];
  form->SelectedSubAccount2ID = subAccounts[1];
  form->SelectedSubAccount3ID = subAccounts[2];
  form->SubaccountsCaption = subaccountsCaption;
  if (main.tblCompany && main.tblCompany->Active())
    form->CompanyName = main.tblCompany->FieldByName("CompanyName")->AsString();
  // Taken before the move, which leaves form empty. The report itself stays at the same address
  // under its new owner, so the callback can still reach it.
  TrptFinancialStmt& shown = *form;
  PreviewReport(std::move(form), [&] { shown.Prepare(); });
}

}  // namespace qv7
