/*
 * Lays out and runs the printout of a single voucher from one joined query that returns a row per
 * voucher line, with the header columns repeated on each. Build places the controls once, and
 * their callbacks read the query's current row while the report prints. SelectJV then sets the
 * voucher parameter and opens the query, so it has to run before there is anything to print. The
 * query is either owned by the report or lent by the caller, and only an owned one is closed with
 * the report.
 */
#include "app/ledger/JVReport.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// The inner join means a voucher without lines gives no row at all, not even its header. The outer
// joins keep a line whose account or subaccount has no match, with those texts left empty.
const std::vector<std::string> kJVQuery = {
    "SELECT JV.JVID, JV.GLYear, JV.Source, JV.TransType, JV.GLPeriod, JV.JVNumber, JV.TransDate, "
    "JV.TransDescription, JV.Posted, JV.AutoReverse,",
    "JVDet.Seq, JVDet.GLAmount,",
    "A.GLAccount, A.AccountName,",
    "S1.SubAccount AS SubAccount1, S1.SubAccountName AS SubAccount1Name,",
    "S2.SubAccount AS SubAccount2, S2.SubAccountName AS SubAccount2Name,",
    "S3.SubAccount AS SubAccount3, S3.SubAccountName AS SubAccount3Name",
    "FROM JV",
    "INNER JOIN JVDet ON JVDet.JVID = JV.JVID",
    "LEFT OUTER JOIN GLAccnt A ON A.GLAccountID = JVDet.GLAccountID",
    "LEFT OUTER JOIN GLAcSub1 S1 ON S1.SubAccountID = JVDet.SubAccount1ID",
    "LEFT OUTER JOIN GLAcSub2 S2 ON S2.SubAccountID = JVDet.SubAccount2ID",
    "LEFT OUTER JOIN GLAcSub3 S3 ON S3.SubAccountID = JVDet.SubAccount3ID",
    "WHERE JV.JVID = :SelectedJVID",
    "ORDER BY JVDet.Seq",
};

std::string Text(plat::TDataSet& data, const char* field) { return data.FieldByName(field)->AsString(); }

std::string Money(double value) { return plat::FormatFloat(kMoneyFormat, value, plat::UserFormatSettings()); }

double Amount(plat::TDataSet& data) { return data.FieldByName("GLAmount")->AsFloat(); }

}  // namespace

std::unique_ptr<kestro::TKESTROQuery> NewJVQuery(const kestro::TKESTRODatabase& database) {
  auto query = std::make_unique<kestro::TKESTROQuery>();
  query->SetSessionName(database.SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetSQL(kJVQuery);
  query->Prepare();
  return query;
}

namespace {

// Closed first because a lent query can still be open on the voucher printed before; the new
// parameter takes effect with the next Open.
void OpenJVQuery(kestro::TKESTROQuery& query, std::int32_t jvid) {
  query.Close();
  query.Params().ParamByName("SelectedJVID").SetAsInteger(jvid);
  query.Open();
}

}  // namespace

void RunJVQueryOnce(kestro::TKESTROQuery& query, std::int32_t jvid) {
  OpenJVQuery(query, jvid);
  query.Close();
}

// query_ can be set from owned_ because owned_ is declared first in the class and so is
// initialised first; swapping the two members would break this.
TrptJV::TrptJV(const kestro::TKESTRODatabase& database) : owned_(NewJVQuery(database)), query_(owned_.get()) {
  Build();
}

TrptJV::TrptJV(kestro::TKESTROQuery& kept) : query_(&kept) { Build(); }

void TrptJV::Build() {
  DataSet = query_;
  UsePrinterPaper(*this);
  // The callbacks below run long after Build has returned. Capturing q by reference is sound
  // because it refers to the query object itself, which has to live as long as the report.
  plat::TDataSet& q = *query_;
  using enum plat::TReportAlignment;

  HasTitle = true;
  TitleBand.Height = 110;
  auto* title = TitleBand.Add<plat::TReportSystemData>(0, 0, 400, 24);
  title->Kind = plat::TReportSystemData::ReportTitle;
  title->Font.Size = 14;
  title->Font.Bold = true;
  TitleBand.Add<plat::TReportLabel>(0, 32, 90, 16, "Period:");
  ComputedLabel(TitleBand, 90, 32, 120, [&q] { return Text(q, "GLPeriod") + "/" + Text(q, "GLYear"); });
  TitleBand.Add<plat::TReportLabel>(230, 32, 60, 16, "Date:");
  ComputedLabel(TitleBand, 290, 32, 120, [&q] {
    return plat::FormatDateTime(kListDateFormat, q.FieldByName("TransDate")->AsDateTime(), plat::UserFormatSettings());
  });
  TitleBand.Add<plat::TReportLabel>(0, 52, 90, 16, "Source:");
  ComputedLabel(TitleBand, 90, 52, 120, [&q] { return Text(q, "Source") + " " + Text(q, "TransType"); });
  TitleBand.Add<plat::TReportLabel>(0, 72, 90, 16, "Description:");
  ComputedLabel(TitleBand, 90, 72, 500, [&q] { return Text(q, "TransDescription"); });
  auto* autoReverse = TitleBand.Add<plat::TReportLabel>(500, 32, 120, 16, "Auto-Reverse");
  // Decided when the control is about to print, since at layout time no voucher has been selected
  // yet.
  autoReverse->BeforePrint = [&q](plat::TReportControl& control) {
    control.Visible = q.FieldByName("AutoReverse")->AsBoolean();
  };

  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  ColumnHeader.Add<plat::TReportLabel>(0, 0, 120, 16, "Account no.");
  ColumnHeader.Add<plat::TReportLabel>(130, 0, 320, 16, "Name");
  ColumnHeader.Add<plat::TReportLabel>(460, 0, 110, 16, "Debit")->Alignment = Right;
  ColumnHeader.Add<plat::TReportLabel>(580, 0, 110, 16, "Credit")->Alignment = Right;

  Detail.Height = 18;
  ComputedLabel(Detail, 0, 0, 120, [&q] {
    return GLAccountwSubs(Text(q, "GLAccount"), {Text(q, "SubAccount1"), Text(q, "SubAccount2"), Text(q, "SubAccount3")});
  });
  ComputedLabel(Detail, 130, 0, 320, [&q] {
    return AccountNamewSubs(Text(q, "AccountName"),
                            {Text(q, "SubAccount1Name"), Text(q, "SubAccount2Name"), Text(q, "SubAccount3Name")});
  });
  // A line prints on one side only: 150.00 goes under Debit, and -150.00 goes under Credit with
  // its sign turned, as 150.00. A zero line counts as a credit.
  ComputedLabel(Detail, 460, 0, 110, [&q] { return Amount(q) > 0 ? Money(Amount(q)) : std::string(); }, Right);
  ComputedLabel(Detail, 580, 0, 110, [&q] { return Amount(q) > 0 ? std::string() : Money(-Amount(q)); }, Right);

  HasSummary = true;
  Summary.Height = 24;
  Summary.Add<plat::TReportLabel>(330, 4, 120, 16, "Totals:");
  auto* debits = Summary.Add<plat::TReportExpression>(460, 4, 110, 16);
  debits->Function = plat::TReportExpression::Sum;
  // Splits by the same test as the detail columns, so each total sums what its column shows. The
  // wrong side gives 0.0 rather than being left out; lines of 150.00, -100.00 and -50.00 total
  // 150.00 on both sides.
  debits->Value = [&q] { return Amount(q) > 0 ? Amount(q) : 0.0; };
  debits->Mask = kMoneyFormat;
  debits->Alignment = Right;
  auto* credits = Summary.Add<plat::TReportExpression>(580, 4, 110, 16);
  credits->Function = plat::TReportExpression::Sum;
  credits->Value = [&q] { return Amount(q) > 0 ? 0.0 : -Amount(q); };
  credits->Mask = kMoneyFormat;
  credits->Alignment = Right;

  AddPageFooter(*this, 690);
}

TrptJV::~TrptJV() {
  // A lent query is left as it is; its owner reuses it, and OpenJVQuery closes it before the next
  // run.
  if (owned_)
    owned_->Close();
}

void TrptJV::SelectJV(std::int32_t jvid) {
  OpenJVQuery(*query_, jvid);
  // An empty result has no row to read the number from, so the title is then just "JV:  ".
  Title = "JV:  " + (query_->IsEmpty() ? std::string() : Text(*query_, "JVNumber"));
}

void PrintJV(TfrmQV7& main, kestro::TKESTROQuery& query, std::int32_t jvid) {
  // Checked before the report is built, so that a missing printer raises with no form or query run
  // to undo.
  CheckPrinter(main);
  auto report = std::make_unique<TrptJV>(query);
  // Taken before the move below: moving the pointer hands over ownership but leaves the report
  // where it is, so the reference stays good while the preview holds it.
  TrptJV& form = *report;
  PreviewReport(std::move(report), [&] { form.SelectJV(jvid); });
}

}  // namespace qv7
