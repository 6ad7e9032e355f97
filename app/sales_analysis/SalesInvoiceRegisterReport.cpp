/*
 * Prints the register of posted invoices and totals their taxes by tax and rate. The constructor
 * builds the query and the bands, and Open runs the query. For a row, the calculated fields split
 * the invoice amount into taxes and subtotal. While printing, the title band clears the running
 * totals, each printed detail row adds its taxes through AddTax, and the summary band turns the
 * totals into labels. The totals live in taxTotals_ and other_, so that order of bands matters.
 */
#include "app/sales_analysis/SalesInvoiceRegisterReport.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

constexpr double kRegisterRight = 680;
constexpr double kRegisterTaxLeft = 539;

// A null Title leaves the column without a heading, as for the two narrow tax code columns.
struct TRegisterColumn {
  const char* Title;
  const char* Field;
  double Left, Width;
  bool Right;
};
const TRegisterColumn kRegisterColumns[] = {
    {"Invoice no.", "InvoiceNo", 0, 68, false},    {"Date", "InvoiceDate", 70, 64, false},
    {"Customer", "CustomerName", 136, 156, false}, {"Subtotal", "Subtotal", 294, 72, true},
    {"Domestic", "SubDomestic", 368, 72, true},    {"Tax 1", "Tax1Amount", 442, 60, true},
    {nullptr, "Tax1Code", 504, 10, false},         {"Tax 2", "Tax2Amount", 518, 60, true},
    {nullptr, "Tax2Code", 580, 10, false},         {"Total", "InvoiceAmount", 594, 80, true}};

// Rounds to a whole number after scaling: at a ScreenScale of 1.25, 36 gives 45.
int RegisterScaled(double value) { return static_cast<int>(std::round(value * ScreenScale)); }

std::string RegisterMoney(plat::Currency value) {
  return plat::FormatCurr(kMoneyFormat, value, plat::UserFormatSettings());
}

}  // namespace

// The neighbouring literals join into one SELECT line, so the list has four entries and the WHERE
// line has index 2. The outer join keeps an invoice whose customer record is missing. As written,
// the lines list period 12 of 2000.
std::vector<std::string> SalesRegisterQueryLines() {
  return {
      "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Tax1ID, I.Tax2ID, I.Tax1Code, I.Tax2Code, I.Tax1Rate, "
      "I.Tax2Rate, I.TaxableAmount1, I.TaxableAmount2, I.TaxableAmount3, I.TaxableAmtCode1, I.TaxableAmtCode2, "
      "I.TaxableAmtCode3, I.ExchangeRate, C.CustomerNo, C.CustomerName",
      "From ARInv I LEFT OUTER JOIN Customer C on I.CustomerID = C.CustomerID",
      "WHERE (I.Posted = true) AND (I.GLYear = 2000) AND (I.GLPeriod = 12)", "ORDER BY I.InvoiceNo"};
}

TrptSalesInvoiceRegister::TrptSalesInvoiceRegister(const kestro::TKESTRODatabase& database, bool strictChangeDetection)
    : query_(std::make_unique<kestro::TKESTROQuery>()) {
  // The summary takes its tax names from this table. A closed table is opened and an open one
  // refreshed, except under strictChangeDetection, where an open table is left as it is.
  if (kestro::TKESTROTable* taxes = dmLookUps ? dmLookUps->tblTax : nullptr) {
    if (!taxes->Active())
      taxes->Open();
    else if (!strictChangeDetection)
      taxes->Refresh();
  }
  kestro::TKESTROQuery& q = *query_;
  q.SetName("qryARInv");
  q.SetSessionName(database.SessionName());
  q.SetDatabaseName(database.DatabaseName());
  q.SetReadOnly(true);
  q.SetSQL(SalesRegisterQueryLines());
  AddSchemaFields(q, "ARInv",
                  "InvoiceNo;InvoiceDate;InvoiceAmount;Tax1ID;Tax2ID;Tax1Code;Tax2Code;Tax1Rate;Tax2Rate;"
                  "TaxableAmount1;TaxableAmount2;TaxableAmount3;TaxableAmtCode1;TaxableAmtCode2;TaxableAmtCode3;"
                  "ExchangeRate");
  AddSchemaFields(q, "Customer", "CustomerNo;CustomerName");
  // The calculated fields must exist before the next loop looks them up by name to set their
  // format.
  for (const char* name : {"Tax1Amount", "Tax2Amount", "Subtotal", "SubDomestic"})
    q.AddField<plat::TCurrencyField>(name, plat::fkCalculated, 0);
  for (const char* name : {"Tax1Amount", "Tax2Amount", "Subtotal", "SubDomestic", "InvoiceAmount"})
    if (auto* money = dynamic_cast<plat::TCurrencyField*>(q.FieldByName(name)))
      money->SetDisplayFormat(kMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(q.FieldByName("InvoiceDate")))
    date->SetDisplayFormat(kListDateFormat);
  q.OnCalcFields = [this](plat::TDataSet& row) { qryARInvCalcFields(row); };

  using enum plat::TReportAlignment;
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, "Sales Invoice Register");
  TitleBand.BeforePrint = [this](plat::TReportBand&, bool&) { QuickReportBeforePrint(); };
  lblPeriod = TitleBand.Add<plat::TReportLabel>(kRegisterRight - 250, 4, 250, 16);
  lblPeriod->Name = "lblPeriod";
  lblPeriod->Font.Bold = true;
  lblPeriod->Alignment = Right;

  HasColumnHeader = true;
  ColumnHeader.Height = 22;
  for (double top : {0.0, 20.0}) {
    auto* rule = ColumnHeader.Add<plat::TReportShape>(0, top, kRegisterRight, 1);
    rule->Shape = plat::TReportShape::HorizontalLine;
  }
  Detail.Height = 16;
  for (const TRegisterColumn& column : kRegisterColumns) {
    if (column.Title)
      ColumnHeader.Add<plat::TReportLabel>(column.Left, 3, column.Width, 16, column.Title)->Alignment =
          column.Right ? Right : Left;
    auto* text = Detail.Add<plat::TReportFieldText>(column.Left, 0, column.Width, 16);
    text->DataSet = query_.get();
    text->FieldName = column.Field;
    text->Alignment = column.Right ? Right : Left;
  }
  // A row that was not printed adds nothing, so the tax totals agree with the lines on the paper.
  Detail.AfterPrint = [this](plat::TReportBand&, bool printed) {
    if (printed)
      DetailAfterPrint();
  };

  HasSummary = true;
  Summary.Height = 20;
  lblReportTotal_ = Summary.Add<plat::TReportLabel>(132, 4, 160, 16, "Report Total:");
  lblReportTotal_->Name = "lblReportTotal";
  auto* domesticRule = Summary.Add<plat::TReportShape>(368 + 12, 1, 60, 1);
  domesticRule->Shape = plat::TReportShape::HorizontalLine;
  // This hidden expression only gathers the sum. SummaryBeforePrint reads its total and writes it,
  // formatted, into the label at the same place.
  sumSubDomestic_ = Summary.Add<plat::TReportExpression>(368, 4, 72, 16);
  sumSubDomestic_->Function = plat::TReportExpression::Sum;
  sumSubDomestic_->DataSet = query_.get();
  sumSubDomestic_->FieldName = "SubDomestic";
  sumSubDomestic_->Visible = false;
  lblSubDomestic_ = Summary.Add<plat::TReportLabel>(368, 4, 72, 16);
  lblSubDomestic_->Name = "lblSubDomestic";
  lblSubDomestic_->Alignment = Right;
  taxRule_ = Summary.Add<plat::TReportShape>(kRegisterTaxLeft, 1, kRegisterRight - kRegisterTaxLeft, 1);
  taxRule_->Shape = plat::TReportShape::HorizontalLine;
  // One label more than there are tax entries: the spare one takes the "Other" line when all
  // entries are in use.
  for (int n = 1; n <= kTaxEntries + 1; ++n) {
    auto* label = Summary.Add<plat::TReportLabel>(kRegisterTaxLeft, 4, kRegisterRight - kRegisterTaxLeft, 16);
    label->Name = "lblTaxTotal" + std::to_string(n);
    label->Visible = false;
    lblTaxTotal_.push_back(label);
  }
  Summary.BeforePrint = [this](plat::TReportBand& band, bool&) { SummaryBeforePrint(band); };
  AddPageFooter(*this, kRegisterRight, TPageFooter::PrintedFirstUnderRule);
}

TrptSalesInvoiceRegister::~TrptSalesInvoiceRegister() { query_->Close(); }

void TrptSalesInvoiceRegister::Open() {
  query_->Close();
  query_->Open();
}

// The invoice amount includes the taxes, so the subtotal is found by subtraction. An invoice of
// 115.00 with taxes adding up to 15.00 has a subtotal of 100.00, and at a rate of 1.5 a domestic
// subtotal of 150.00. A rate that is null, zero or negative leaves the domestic figure at 100.00.
void TrptSalesInvoiceRegister::qryARInvCalcFields(plat::TDataSet& row) {
  const TARTaxes taxes = TaxesOf(row, TTaxBuckets::Read(row));
  row.FieldByName("Tax1Amount")->SetAsCurrency(taxes.Tax1);
  row.FieldByName("Tax2Amount")->SetAsCurrency(taxes.Tax2);
  const plat::Currency subtotal = row.FieldByName("InvoiceAmount")->AsCurrency() - taxes.Sum();
  row.FieldByName("Subtotal")->SetAsCurrency(subtotal);
  const double rate = row.FieldByName("ExchangeRate")->IsNull() ? 0 : row.FieldByName("ExchangeRate")->AsFloat();
  row.FieldByName("SubDomestic")
      ->SetAsCurrency(rate > 0 ? ARRound2(subtotal.ToLongDouble() * static_cast<long double>(rate)) : subtotal);
}

// Every generation (the preview's and a print from it) builds the totals
// anew over the entries the first one made.
void TrptSalesInvoiceRegister::QuickReportBeforePrint() {
  // Only the amounts are cleared. TaxID, Rate and nextTaxEntry_ stay, so a second run finds its
  // entries again and starts them from zero; without this a print would add to the preview's
  // amounts.
  for (TTaxTotal& entry : taxTotals_)
    entry.Amount = plat::Currency();
  other_ = plat::Currency();
}

// Entries are keyed by tax and rate together, so tax 3 at 5 and tax 3 at 7 become two totals. They
// fill from the front, and a TaxID of 0 marks the first free one, which ends the search. The rates
// are compared exactly, so a slightly different stored rate gets an entry of its own.
void TrptSalesInvoiceRegister::AddTax(int taxID, double rate, plat::Currency amount) {
  for (int n = 1; n <= kTaxEntries && taxTotals_[n - 1].TaxID != 0; ++n)
    if (taxTotals_[n - 1].TaxID == taxID && taxTotals_[n - 1].Rate == rate) {
      taxTotals_[n - 1].Amount += amount;
      return;
    }
  // nextTaxEntry_ counts from 1, hence the - 1 for the index, and stands at kTaxEntries + 1 once
  // the entries are full.
  if (nextTaxEntry_ <= kTaxEntries) {
    taxTotals_[nextTaxEntry_ - 1] = {taxID, rate, amount};
    ++nextTaxEntry_;
    return;
  }
  // With no entry left, the amount goes into one sum without tax or rate.
  other_ += amount;
}

// Reads the row the query stands on, so it must run before the report moves to the next one. An
// invoice can add to two entries, one for each of its taxes.
void TrptSalesInvoiceRegister::DetailAfterPrint() {
  for (const char* tax : {"1", "2"}) {
    const std::string n = tax;
    plat::TField* id = query_->FieldByName("Tax" + n + "ID");
    // A null, zero or negative identifier means no tax here. Skipping it also keeps 0 out of
    // AddTax, where it marks a free entry.
    if (id->IsNull() || id->AsInteger() <= 0)
      continue;
    plat::TField* rate = query_->FieldByName("Tax" + n + "Rate");
    AddTax(id->AsInteger(), rate->IsNull() ? 0 : rate->AsFloat(),
           query_->FieldByName("Tax" + n + "Amount")->AsCurrency());
  }
}

// Puts the band back to its layout without taxes first, since the same band and labels serve the
// preview and a later print, and then makes room for the entries in use.
void TrptSalesInvoiceRegister::SummaryBeforePrint(plat::TReportBand& band) {
  lblSubDomestic_->Text = RegisterMoney(plat::Currency::FromDouble(sumSubDomestic_->Total()));
  lblReportTotal_->Text = "Report Total:";
  taxRule_->Visible = false;
  band.Height = 20;
  for (plat::TReportLabel* label : lblTaxTotal_)
    label->Visible = false;
  kestro::TKESTROTable* taxes = dmLookUps ? dmLookUps->tblTax : nullptr;
  int n = 1;
  // n is declared outside the loop because its final value, one past the last entry in use, picks
  // the label for the "Other" line.
  for (; n <= kTaxEntries && taxTotals_[n - 1].TaxID != 0; ++n) {
    const TTaxTotal& entry = taxTotals_[n - 1];
    lblReportTotal_->Text = "Report Totals:";
    taxRule_->Visible = true;
    // One entry fits the starting height, 16 + 4 = 20; two need 36 and three need 52, before
    // scaling.
    if (n > 1)
      band.Height = RegisterScaled(16 * n + 4);
    std::string text;
    // If the tax is not found, or there is no lookup table, the line goes without a name and still
    // shows the rate and the amount.
    if (taxes && taxes->Locate("TaxID", plat::Variant(entry.TaxID), {}))
      text = taxes->FieldByName("TaxName")->AsString();
    if (entry.Rate > 0)
      text += " @ " + plat::FloatToStr(entry.Rate, plat::UserFormatSettings()) + "%   ";
    text += RegisterMoney(entry.Amount);
    plat::TReportLabel* label = lblTaxTotal_[n - 1];
    label->Visible = true;
    label->Bounds.Left = RegisterScaled(kRegisterTaxLeft);
    label->Bounds.Top = RegisterScaled(16 * (n - 1) + 4);
    label->Text = text;
  }
  // other_ can differ from zero only after AddTax ran out of entries, so n is kTaxEntries + 1 here
  // and selects the spare label.
  if (other_ != plat::Currency()) {
    band.Height += RegisterScaled(16);
    plat::TReportLabel* label = lblTaxTotal_[n - 1];
    label->Visible = true;
    label->Bounds.Left = RegisterScaled(kRegisterTaxLeft);
    label->Bounds.Top = RegisterScaled(804);
    label->Text = "Other " + RegisterMoney(other_);
  }
}

}  // namespace qv7
