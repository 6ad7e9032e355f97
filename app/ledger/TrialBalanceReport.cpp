/*
 * Prints a trial balance by summing query rows into one line per account combination. The
 * constructor fixes the SQL and the bands; Select sets the period, clears the sums and opens the
 * query, so it has to run before printing. While printing, AddRow adds each row to both line_ and
 * totals_, the group footer prints line_ and then clears it, and the summary prints totals_.
 */
#include "app/ledger/TrialBalanceReport.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/ledger/ReportSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

std::string Signed(plat::Currency value) {
  return plat::FormatCurr(kSignedMoneyFormat, value, plat::UserFormatSettings());
}

}  // namespace

TrptTrialBalance::TrptTrialBalance(const kestro::TKESTRODatabase& database)
    : query_(std::make_unique<kestro::TKESTROQuery>()) {
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  // The text is the same for every report, so it is built once. The ORDER BY stands after the
  // second half because it sorts the whole union; that brings a combination's actual and budget
  // rows together, which the grouping needs.
  static const std::vector<std::string> sql = [] {
    std::vector<std::string> lines = TotalsQueryLines("a", "GLActual");
    const std::vector<std::string> actualWhere = {"WHERE a.GLYear=:SelectedGLYear1"};
    lines.insert(lines.end(), actualWhere.begin(), actualWhere.end());
    std::vector<std::string> budget = TotalsQueryLines("b", "GLBudget");
    budget[0].insert(0, "UNION ");
    lines.insert(lines.end(), budget.begin(), budget.end());
    const std::vector<std::string> tail = {"WHERE b.GLYear=:SelectedGLYear2",
                                           "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount"};
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  }();
  query_->SetSQL(sql);
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Trial Balance");
  // The label reads periodCaption_ when it is computed, so Select can set it after the band has
  // been built.
  ComputedLabel(TitleBand, 420, 4, 290, [this] { return periodCaption_; }, plat::TReportAlignment::Right);

  HasColumnHeader = true;
  ColumnHeader.Height = 36;
  using enum plat::TReportAlignment;
  ColumnHeader.Add<plat::TReportLabel>(0, 18, 110, 16, "Account no.");
  ColumnHeader.Add<plat::TReportLabel>(115, 18, 200, 16, "Name");
  ColumnHeader.Add<plat::TReportLabel>(320, 18, 70, 16, "Type");
  ColumnHeader.Add<plat::TReportLabel>(395, 0, 160, 16, "----------- Actual -----------")->Alignment = Center;
  ColumnHeader.Add<plat::TReportLabel>(555, 0, 160, 16, "---------- Budget -----------")->Alignment = Center;
  const double amountLeft[] = {395, 475, 555, 635};
  const char* headings[] = {"Change", "Balance", "Change", "Balance"};
  for (int i = 0; i < 4; ++i)
    ColumnHeader.Add<plat::TReportLabel>(amountLeft[i], 18, 78, 16, headings[i])->Alignment = Right;

  // The rows of a combination add up into one footer line.
  Detail.Height = 0;
  // The band has no height; it is there so that its BeforePrint adds up each row.
  Detail.BeforePrint = [this](plat::TReportBand&, bool&) { AddRow(); };
  plat::TReportGroup& group = AddGroup("GLAccountwSubs");
  // The group breaks when the account text changes, the same text AddRow puts on the line.
  group.Expression = [this] { return plat::Variant(AccountTextOf(*query_)); };
  group.Header.Height = 0;
  group.Header.BeforePrint = [](plat::TReportBand&, bool& print) { print = false; };
  group.Footer.Height = 18;
  ComputedLabel(group.Footer, 0, 0, 110, [this] { return line_.Account; });
  ComputedLabel(group.Footer, 115, 0, 200, [this] { return line_.Name; });
  ComputedLabel(group.Footer, 320, 0, 70, [this] { return line_.Type; });
  // Member pointers let one loop bind each amount column twice, to line_ in the footer and to
  // totals_ in the summary. The lambdas copy the pointer, since this array is gone by the time
  // they run.
  const plat::Currency TLine::*amounts[] = {&TLine::ActualChange, &TLine::ActualBalance, &TLine::BudgetChange,
                                            &TLine::BudgetBalance};
  for (int i = 0; i < 4; ++i) {
    ComputedLabel(group.Footer, amountLeft[i], 0, 78, [this, amount = amounts[i]] { return Signed(line_.*amount); }, plat::TReportAlignment::Right);
    ComputedLabel(Summary, amountLeft[i], 0, 78, [this, amount = amounts[i]] { return Signed(totals_.*amount); }, plat::TReportAlignment::Right);
  }
  // The line is cleared only after printing, because the footer's labels read it. The emptied
  // Account also tells AddRow that a new combination starts.
  group.Footer.AfterPrint = [this](plat::TReportBand&, bool) { line_ = TLine(); };
  HasSummary = true;
  Summary.Height = 24;
  Summary.Add<plat::TReportLabel>(250, 0, 120, 16, "Report Totals:");
  AddPageFooter(*this, 715);
}

TrptTrialBalance::~TrptTrialBalance() { query_->Close(); }

void TrptTrialBalance::Select(int period, int year) {
  SelectedGLPeriod = period;
  periodCaption_ = PeriodCaption(period, year);
  // Without this a second Select would add to the sums of the run before.
  line_ = totals_ = TLine();
  query_->Close();
  // Each half of the union has its own year parameter, the actual one first, and both get the same
  // year.
  query_->Params()[0].SetAsInteger(year);
  query_->Params()[1].SetAsInteger(year);
  query_->Open();
}

void TrptTrialBalance::AddRow() {
  plat::TDataSet& row = *query_;
  // Only the first row of a combination fills in the texts; its other rows just add amounts.
  if (line_.Account.empty()) {
    line_.Account = AccountTextOf(row);
    line_.Name = AccountNameTextOf(row);
    line_.Type = AccountTypeName(row.FieldByName("AccountType")->AsInteger());
  }
  const plat::Currency change = row.FieldByName("Amount" + std::to_string(SelectedGLPeriod))->AsCurrency();
  plat::Currency balance = row.FieldByName("OpeningBal")->AsCurrency();
  // With period 3, an opening of 100 and amounts of 10, 20 and -5, the change is -5 and the
  // balance 125.
  for (int period = 1; period <= SelectedGLPeriod; ++period)
    balance += row.FieldByName("Amount" + std::to_string(period))->AsCurrency();
  // A row not marked "A" counts as budget.
  const bool actual = row.FieldByName("ActualBudget")->AsString() == "A";
  for (TLine* sums : {&line_, &totals_}) {
    (actual ? sums->ActualChange : sums->BudgetChange) += change;
    (actual ? sums->ActualBalance : sums->BudgetBalance) += balance;
  }
}

}  // namespace qv7
