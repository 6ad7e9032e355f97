/*
 * Prints, for each account and subaccount combination of one year, a line with its opening
 * balance, its history lines of one period, then totals and a closing balance. The query supplies
 * the combinations with their period amounts; after each of its lines prints, the history table is
 * ranged to that combination and feeds the sub-detail band. Labels are given functions rather than
 * texts, so they read the current row and the selection at print time. Select must therefore run
 * before printing, as it sets the period and year and opens both data sets.
 */
#include "app/ledger/GeneralLedgerReport.h"

#include <cstdio>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

std::string Formatted(const char* format, plat::Currency value) {
  return plat::FormatCurr(format, value, plat::UserFormatSettings());
}

}  // namespace

TrptGeneralLedger::TrptGeneralLedger(const kestro::TKESTRODatabase& database)
    : query_(std::make_unique<kestro::TKESTROQuery>()),
      history_(LedgerTable(database, "tblGLHist", "GLHist.DAT")) {
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  // The text is built once and shared by all reports, since the year enters as a parameter. Its
  // ORDER BY fixes the order in which the combinations print.
  static const std::vector<std::string> sql = [] {
    std::vector<std::string> lines = TotalsQueryLines("a", "GLActual");
    const std::vector<std::string> tail = {"WHERE a.GLYear=:SelectedGLYear",
                                           "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount"};
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  }();
  query_->SetSQL(sql);
  history_->SetReadOnly(true);
  // The key built in Detail.AfterPrint must list its values in the field order of this index.
  history_->SetIndexName("GLAccountIDPeriodSourceJV");
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "General Ledger");
  // periodCaption_ is still empty here; the label picks up what Select stores later.
  ComputedLabel(TitleBand, 420, 4, 290, [this] { return periodCaption_; }, plat::TReportAlignment::Right);

  using enum plat::TReportAlignment;
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  const struct {
    const char* Title;
    double Left, Width;
    bool Right;
  } headings[] = {{"Account", 0, 60, false},      {"JV no.", 60, 50, true},    {"Date", 115, 70, false},
                  {"Description", 190, 240, false}, {"Debit", 435, 85, true}, {"Credit", 525, 85, true},
                  {"Balance", 615, 100, true}};
  for (const auto& heading : headings)
    ColumnHeader.Add<plat::TReportLabel>(heading.Left, 0, heading.Width, 16, heading.Title)->Alignment =
        heading.Right ? Right : Left;

  // The lambdas keep references to the query and the history table, which this report owns.
  plat::TDataSet& q = *query_;
  Detail.Height = 20;
  ComputedLabel(Detail, 0, 0, 110, [&q] { return AccountTextOf(q); });
  ComputedLabel(Detail, 115, 0, 320, [&q] { return AccountNameTextOf(q); });
  Detail.Add<plat::TReportLabel>(435, 0, 170, 16, "Opening Balance:")->Alignment = Right;
  ComputedLabel(Detail, 615, 0, 100, [this] { return Formatted(kSignedMoneyFormat, PeriodOpeningBal()); }, plat::TReportAlignment::Right);
  // The combination's history lines of the period follow its line.
  Detail.AfterPrint = [this, &q](plat::TReportBand&, bool) {
    std::vector<plat::Variant> key;
    for (const char* field : {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID"})
      key.push_back(q.FieldByName(field)->AsVariant());
    key.emplace_back(SelectedGLYear);
    key.emplace_back(SelectedGLPeriod);
    // The same six values as both bounds keep the rows that match this account, its three
    // subaccounts, the year and the period exactly.
    history_->SetRange(key, key);
    // The totals start again for each combination, before its first history line is counted.
    debits_ = credits_ = net_ = plat::Currency();
  };

  plat::TReportSubDetail& lines = AddSubDetail("History");
  lines.DataSet = history_.get();
  lines.HasFooter = true;
  plat::TDataSet& h = *history_;
  auto amount = [&h] { return h.FieldByName("Amount")->AsCurrency(); };
  lines.Band.Height = 16;
  lines.Band.BeforePrint = [this, amount](plat::TReportBand&, bool&) {
    // Positive amounts are debits and the others are credits with the sign turned: 100 and -40
    // leave debits 100, credits 40 and net 60.
    const plat::Currency value = amount();
    (value > plat::Currency() ? debits_ : credits_) += value > plat::Currency() ? value : -value;
    net_ += value;
  };
  ComputedLabel(lines.Band, 0, 0, 60, [&h] { return h.FieldByName("Source")->AsString() + " " + h.FieldByName("TransType")->AsString(); });
  ComputedLabel(lines.Band, 60, 0, 50, [&h] { return h.FieldByName("JVNumber")->AsString(); }, plat::TReportAlignment::Right);
  ComputedLabel(lines.Band, 115, 0, 70, [&h] {
    return plat::FormatDateTime(kListDateFormat, h.FieldByName("TransDate")->AsDateTime(), plat::UserFormatSettings());
  });
  ComputedLabel(lines.Band, 190, 0, 240, [&h] {
    return DescriptionWithParty(h.FieldByName("Source")->AsString(), h.FieldByName("TransDescription")->AsString(),
                                h.FieldByName("VendorID"), h.FieldByName("CustomerID"));
  });
  ComputedLabel(lines.Band, 435, 0, 85, [amount] {
    return amount() > plat::Currency() ? Formatted(kMoneyFormat, amount()) : std::string();
  }, plat::TReportAlignment::Right);
  ComputedLabel(lines.Band, 525, 0, 85, [amount] {
    // A zero amount fails the debit test in both columns, so it prints under Credit and leaves
    // Debit blank.
    return amount() > plat::Currency() ? std::string() : Formatted(kMoneyFormat, -amount());
  }, plat::TReportAlignment::Right);

  plat::TReportBand& footer = lines.Footer;
  footer.Height = 40;
  // A combination without history in the period gets no footer, so it shows its opening balance
  // alone.
  footer.BeforePrint = [&h](plat::TReportBand&, bool& print) { print = !h.IsEmpty(); };
  ComputedLabel(footer, 180, 0, 250, [this] { return periodTotalsCaption_; }, plat::TReportAlignment::Right);
  ComputedLabel(footer, 435, 0, 85, [this] { return Formatted(kMoneyFormat, debits_); }, plat::TReportAlignment::Right);
  ComputedLabel(footer, 525, 0, 85, [this] { return Formatted(kMoneyFormat, credits_); }, plat::TReportAlignment::Right);
  ComputedLabel(footer, 615, 0, 100, [this] { return Formatted(kSignedMoneyFormat, net_); }, plat::TReportAlignment::Right);
  footer.Add<plat::TReportLabel>(435, 20, 170, 16, "Closing Balance:")->Alignment = Right;
  // The closing balance comes from the query's amounts, not from net_. With an opening balance of
  // 1000 and amounts of 200 and -50, period 2 opens at 1200 and closes at 1150.
  auto* closing = ComputedLabel(footer, 615, 0, 100, [this] {
    return Formatted(kSignedMoneyFormat,
                     PeriodOpeningBal() +
                         query_->FieldByName("Amount" + std::to_string(SelectedGLPeriod))->AsCurrency());
  }, plat::TReportAlignment::Right);
  // Puts the value on the footer's second row, level with its caption.
  closing->Bounds.Top = 20;
  AddPageFooter(*this, 715);
}

TrptGeneralLedger::~TrptGeneralLedger() {
  history_->Close();
  query_->Close();
}

// Adds the amounts of the periods before the selected one to the year's opening balance. For
// period 1 the loop does not run and OpeningBal stands alone.
plat::Currency TrptGeneralLedger::PeriodOpeningBal() const {
  plat::Currency balance = query_->FieldByName("OpeningBal")->AsCurrency();
  for (int period = 1; period < SelectedGLPeriod; ++period)
    balance += query_->FieldByName("Amount" + std::to_string(period))->AsCurrency();
  return balance;
}

// Period must be one for which the query has an "Amount" field, since its number becomes part of
// the field name at print time.
void TrptGeneralLedger::Select(int period, int year) {
  SelectedGLPeriod = period;
  SelectedGLYear = year;
  periodCaption_ = PeriodCaption(period, year);
  char totals[32];
  // Pads the period to two digits: 3 gives "Period 03 Totals:".
  std::snprintf(totals, sizeof totals, "Period %02d Totals:", period);
  periodTotalsCaption_ = totals;
  query_->Close();
  // The year is set by position, so a parameter placed ahead of :SelectedGLYear in the SQL would
  // take its value. The query is closed first and reopened to run with the new year.
  query_->Params()[0].SetAsInteger(year);
  query_->Open();
  // The history table needs opening only once, because its range is set anew for each combination
  // while printing.
  if (!history_->Active())
    history_->Open();
}

}  // namespace qv7
