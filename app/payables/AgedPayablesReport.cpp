/*
 * Builds the open and aged payables reports and the invoice and cheque history from queries over
 * the invoice tables. Constructors only lay out bands and labels whose callbacks read the members
 * at print time, so Select must run first to set the SQL, open the query and find its fields.
 * While printing, the group header restarts the party's sums, the band handler of each row adds to
 * the party and report sums, and the footers print them. Since the labels depend on values the row
 * handler leaves behind, that handler has to run before them.
 */
#include "app/payables/AgedPayablesReport.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

std::string PayablesMoney(plat::Currency value) { return MoneyFormatText(value, plat::UserFormatSettings()); }
// A null date prints as blank, for example an invoice without a discount date.
std::string PayablesDate(const plat::TField* field, TReportDateTexts& dates) {
  return field->IsNull() ? std::string() : dates.Text(field->AsDateTime());
}

// The order matches the Buckets arrays: bucket 1 is index 0, "Current", and bucket 4 is index 3,
// "Over 90".
const char* const kAgeHeadings[] = {"Current", "Over 30", "Over 60", "Over 90"};
// VendorNo comes straight after the name so that two vendors of the same name do not mix their
// invoices. The group breaks on the number, and mixed rows would split a vendor into several
// groups.
const char* const kOrderByVendorInvoice = "ORDER BY V.VendorName, V.VendorNo, I.InvoiceDate, I.InvoiceNo NOCASE";

}  // namespace

// The alias "V" must agree with the prefixes in the two column entries and in
// kOrderByVendorInvoice. Select also recognises this object by its address.
const TAgedParty kAgedVendors = {"APInv",        "Vendor",    "V", "Vendor", "Aged Payables", "Aged Payables Summary",
                                 "V.CurrencyID", "I.VendorID"};

// Multiplies by the rate and rounds to whole cents, halves away from zero: 10.01 at 1.35 is
// 13.5135 and becomes 13.51. Without a rate above 0 the amount is returned unchanged and counts as
// already domestic, so it can be added to converted ones.
plat::Currency OwingDomestic(double exchangeRate, plat::Currency owing) {
  if (!(exchangeRate > 0))
    return owing;
  return plat::Currency::FromDouble(RoundHalfAway(static_cast<long double>(exchangeRate) * owing.ToLongDouble() * 100) /
                                    100);
}

// The limits belong to the younger bucket: 30 days is bucket 1, 31 is 2, 90 is 3 and 91 is 4. A
// negative age, from an invoice dated after the as-of date, is bucket 1.
int AgeBucket(int age) { return age <= 30 ? 1 : age <= 60 ? 2 : age <= 90 ? 3 : 4; }

std::string APSelectionText(const TAPReportSelection& selection, const TAgedParty& party) {
  std::string text;
  if (selection.CurrencyID != 0)
    text += "     Currency: " + selection.CurrencyName;
  if (selection.PartyID != 0)
    text += std::string("     ") + party.Word + ": " + selection.PartyName;
  return text;
}

// Adds conditions such as " AND (V.CurrencyID = 3)" to the end of the line, so the line must
// already end inside its WHERE clause, with ORDER BY kept separate. The IDs are integers, so they
// need no quoting. ID 0 adds nothing.
std::string NarrowedAPLine(const std::string& line, const TAPReportSelection& selection, const TAgedParty& party) {
  std::string narrowed = line;
  if (selection.CurrencyID != 0)
    narrowed += std::string(" AND (") + party.CurrencyColumn + " = " + std::to_string(selection.CurrencyID) + ")";
  if (selection.PartyID != 0)
    narrowed += std::string(" AND (") + party.PartyColumn + " = " + std::to_string(selection.PartyID) + ")";
  return narrowed;
}

// Sets up one of three layouts: aged adds the as-of line and the age columns, and lines is false
// for the summary, which prints party footers without invoice rows. The query stays closed here;
// baseLine_ is kept so that each Select can narrow it afresh.
TrptPayables::TrptPayables(const kestro::TKESTRODatabase& database, TPayablesKind kind, const TAgedParty& party)
    : query_(std::make_unique<kestro::TKESTROQuery>()),
      kind_(kind),
      party_(party),
      no_(std::string(party.Word) + "No"),
      name_(std::string(party.Word) + "Name") {
  const std::string word = party.Word, id = word + "ID", alias = party.Alias;
  // The inner joins drop an invoice whose party or whose party's currency is not found. The rate
  // comes from the party's currency, so one party's invoices share one rate. Credits stay in,
  // because the test is for Owing other than 0.
  const std::string from = std::string(" FROM ") + party.Invoices + " I INNER JOIN " + party.Table + " " + alias +
                           " ON I." + id + " = " + alias + "." + id + " INNER JOIN Currency Cu ON " + alias +
                           ".CurrencyID = Cu.CurrencyID WHERE I.Owing <> 0";
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  const bool aged = kind != TPayablesKind::Open;
  const bool lines = kind != TPayablesKind::AgedSummary;
  switch (kind) {
    case TPayablesKind::Open:
      // This kind takes all invoice columns, since it also prints the due date, paid amount and
      // discount. It does not select V.Phone, which is why its party heading shows the name alone.
      baseLine_ =
          "SELECT I.*, V.VendorNo, V.VendorName, V.CurrencyID, C.ExchangeRate FROM APInv I INNER JOIN Vendor V "
          "ON I.VendorID = V.VendorID INNER JOIN Currency C ON V.CurrencyID = C.CurrencyID WHERE I.Owing <> 0";
      break;
    case TPayablesKind::Aged:
      baseLine_ = "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Owing, I." + id + ", I.Posted, " + alias +
                  "." + no_ + ", " + alias + "." + name_ + ", " + alias + ".CurrencyID, " + alias +
                  ".Phone, Cu.ExchangeRate" + from;
      break;
    case TPayablesKind::AgedSummary:
      baseLine_ = "SELECT I.InvoiceDate, I.InvoiceAmount, I.Owing, I." + id + ", " + alias + "." + no_ + ", " + alias +
                  "." + name_ + ", " + alias + ".CurrencyID, " + alias + ".Phone, Cu.ExchangeRate" + from;
      break;
  }
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, kind == TPayablesKind::Open   ? "Open Payables"
                      : kind == TPayablesKind::Aged ? party.AgedTitle
                                                    : party.SummaryTitle);
  TitleBand.Height = aged ? 52 : 44;
  ComputedLabel(TitleBand, 0, 26, 500, [this] { return selection_; });
  if (aged) {
    ComputedLabel(TitleBand, 0, 38, 300, [this] { return asOf_; });
    ComputedLabel(TitleBand, 300, 38, 400, [this] { return minimums_; });
  }

  using enum plat::TReportAlignment;
  HasColumnHeader = true;
  ColumnHeader.Height = 18;
  if (kind == TPayablesKind::Open) {
    const char* headings[] = {"Vendor no.", "Name", "Invoice no.", "Date",     "Due",
                              "Amount",     "Paid", "Owing",       "Discount", "Date"};
    const double places[] = {0, 60, 170, 250, 305, 360, 430, 500, 570, 640};
    for (int i = 0; i < 10; ++i)
      ColumnHeader.Add<plat::TReportLabel>(places[i], 0, 68, 16, headings[i])->Alignment =
          i >= 5 && i <= 8 ? Right : Left;
  } else if (lines) {
    const char* headings[] = {party.Word, "Invoice no.", "Date", "Age", "Amount", "Owing"};
    const double places[] = {0, 110, 190, 258, 290, 370};
    const double widths[] = {100, 75, 66, 28, 75, 75};
    for (int i = 0; i < 6; ++i)
      ColumnHeader.Add<plat::TReportLabel>(places[i], 0, widths[i], 16, headings[i])->Alignment = i >= 3 ? Right : Left;
    for (int i = 0; i < 4; ++i)
      ColumnHeader.Add<plat::TReportLabel>(450 + 70 * i, 0, 68, 16, kAgeHeadings[i])->Alignment = Right;
  } else {
    ColumnHeader.Add<plat::TReportLabel>(0, 0, 100, 16, party.Word);
    ColumnHeader.Add<plat::TReportLabel>(370, 0, 75, 16, "Owing")->Alignment = Right;
    for (int i = 0; i < 4; ++i)
      ColumnHeader.Add<plat::TReportLabel>(450 + 70 * i, 0, 68, 16, kAgeHeadings[i])->Alignment = Right;
  }

  // Groups on the party number, so the ORDER BY built in Select has to keep the rows of a party
  // together.
  plat::TReportGroup& group = AddGroup(no_);
  // The field is looked up through fields_ on each call, because Select replaces those pointers
  // whenever it reopens the query.
  group.Expression = [this] { return plat::Variant(fields_.No->AsString()); };
  group.Header.Height = lines ? 18 : 0;
  // The summary has a header of height 0 that does not print, yet it depends on this handler to
  // clear the sums and set listed_ before the party's first row.
  group.Header.BeforePrint = [this, lines](plat::TReportBand&, bool& print) {
    // The party's sums restart with each party, footer printed or not; a
    // party short of the minimum owing or days old is left out whole.
    vendor_ = TAged();
    listed_ = partyAges_.Listed(fields_.PartyID->AsInteger());
    print = lines && listed_;
  };
  // Cuts the text at 63 bytes: a name of 50 leaves room for three spaces and 10 characters of the
  // phone number.
  auto namePhone = [this] { return (fields_.Name->AsString() + "   " + fields_.Phone->AsString()).substr(0, 63); };
  if (lines) {
    ComputedLabel(group.Header, 0, 0, 100, [this] { return fields_.No->AsString(); });
    ComputedLabel(group.Header, 110, 0, 400, [this, aged, namePhone] {
      return aged ? namePhone() : fields_.Name->AsString();
    });
  }

  Detail.Height = lines ? 16 : 0;
  // The row is added up here even when the band does not print, which is how the summary gets its
  // totals. Rows of a party left out are not read, so they are missing from the report totals as
  // well.
  Detail.BeforePrint = [this, lines](plat::TReportBand&, bool& print) {
    if (listed_)
      ReadRow();
    print = lines && listed_;
  };
  // Looks the column up by name at print time. The aged layouts use the pointers in fields_
  // instead, which saves that search for every label of every row.
  auto field = [this](const char* name) { return query_->FieldByName(name); };
  auto posted = [field] { return field("Posted")->AsBoolean() ? std::string() : std::string("Not Posted"); };
  auto money = [field](const char* name) { return [field, name] { return PayablesMoney(field(name)->AsCurrency()); }; };
  if (kind == TPayablesKind::Open) {
    ComputedLabel(Detail, 60, 0, 100, posted);
    ComputedLabel(Detail, 170, 0, 75, [field] { return field("InvoiceNo")->AsString(); });
    ComputedLabel(Detail, 250, 0, 55, [this, field] { return PayablesDate(field("InvoiceDate"), dates_); });
    ComputedLabel(Detail, 305, 0, 55, [this, field] { return PayablesDate(field("DueDate"), dates_); });
    ComputedLabel(Detail, 360, 0, 68, money("InvoiceAmount"), Right);
    ComputedLabel(Detail, 430, 0, 68, money("PaidAmount"), Right);
    ComputedLabel(Detail, 500, 0, 68, money("Owing"), Right);
    ComputedLabel(Detail, 570, 0, 68, money("DiscountAmount"), Right);
    ComputedLabel(Detail, 640, 0, 55, [this, field] { return PayablesDate(field("DiscountDate"), dates_); });
  } else if (lines) {
    ComputedLabel(Detail, 20, 0, 85,
                  [this] { return fields_.Posted->AsBoolean() ? std::string() : std::string("Not Posted"); });
    ComputedLabel(Detail, 110, 0, 75, [this] { return fields_.InvoiceNo->AsString(); });
    ComputedLabel(Detail, 190, 0, 66, [this] { return PayablesDate(fields_.InvoiceDate, dates_); });
    ComputedLabel(
        Detail, 258, 0, 28, [this] { return std::to_string(age_); }, Right);
    ComputedLabel(
        Detail, 290, 0, 75, [this] { return PayablesMoney(fields_.InvoiceAmount->AsCurrency()); }, Right);
    ComputedLabel(
        Detail, 370, 0, 75, [this] { return owingText_; }, Right);
    // Only the invoice's own age column shows its owing: one label moved
    // there places one text a line instead of four, three of them blank,
    // in a report of many thousand lines.
    auto* bucket = Detail.Add<plat::TReportLabel>(450, 0, 68, 16);
    bucket->Alignment = Right;
    bucket->BeforePrint = [this](plat::TReportControl& control) {
      // Bucket 3, for example, moves the label to 450 + 140 = 590, the place of the "Over 60"
      // heading.
      control.Bounds.Left = 450 + 70 * (bucket_ - 1);
      control.Text = owingText_;
    };
  }

  // The vendor footer: its sums, and the domestic line when its currency is rated.
  group.Footer.Height = 34;
  // Keeps the footer of a left-out party from printing its empty sums.
  group.Footer.BeforePrint = [this](plat::TReportBand&, bool& print) { print = listed_; };
  if (kind == TPayablesKind::Open) {
    group.Footer.Add<plat::TReportLabel>(330, 0, 160, 16, "Vendor Total:");
    ComputedLabel(
        group.Footer, 500, 0, 68, [this] { return PayablesMoney(vendor_.Owing); }, Right);
    // The second footer line is blank for a party whose currency has no rate above 0, where it
    // would only repeat the first.
    ComputedLabel(group.Footer, 330, 16, 160, [this] { return vendorRated_ ? "Vendor Total (Domestic):" : ""; });
    ComputedLabel(
        group.Footer, 500, 16, 68, [this] { return vendorRated_ ? PayablesMoney(vendor_.Domestic) : std::string(); },
        Right);
  } else {
    if (lines) {
      group.Footer.Add<plat::TReportLabel>(190, 0, 170, 16, word + " Totals:");
      ComputedLabel(group.Footer, 190, 16, 170,
                    [this, word] { return vendorRated_ ? word + " Totals (Domestic):" : std::string(); });
    } else {
      ComputedLabel(group.Footer, 0, 0, 100, [this] { return fields_.No->AsString(); });
      ComputedLabel(group.Footer, 100, 0, 265, namePhone);
      ComputedLabel(group.Footer, 190, 16, 170, [this] { return vendorRated_ ? "Domestic:" : ""; });
    }
    ComputedLabel(
        group.Footer, 370, 0, 75, [this] { return PayablesMoney(vendor_.Owing); }, Right);
    ComputedLabel(
        group.Footer, 370, 16, 75, [this] { return vendorRated_ ? PayablesMoney(vendor_.Domestic) : std::string(); },
        Right);
    // The index is captured by value, because the labels ask for their text long after the loop
    // has ended.
    for (int i = 0; i < 4; ++i) {
      ComputedLabel(
          group.Footer, 450 + 70 * i, 0, 68, [this, i] { return PayablesMoney(vendor_.Buckets[i]); }, Right);
      ComputedLabel(
          group.Footer, 450 + 70 * i, 16, 68,
          [this, i] { return vendorRated_ ? PayablesMoney(vendor_.DomesticBuckets[i]) : std::string(); }, Right);
    }
  }

  HasSummary = true;
  Summary.Height = 24;
  const char* plain = aged ? "Report Totals:" : "Report Total:";
  const char* domestic = aged ? "Report Totals (Domestic):" : "Report Total (Domestic):";
  // Parties may owe in different currencies, so only the domestic sums are added across the report
  // and printed here. The caption says "Domestic" once at least one printed row had a rate;
  // otherwise the figures equal the plain owing amounts.
  ComputedLabel(Summary, aged ? 190 : 330, 4, 170, [this, plain, domestic] { return anyDomestic_ ? domestic : plain; });
  ComputedLabel(
      Summary, aged ? 370 : 500, 4, aged ? 75 : 68, [this] { return PayablesMoney(report_.Domestic); }, Right);
  if (aged)
    for (int i = 0; i < 4; ++i)
      ComputedLabel(
          Summary, 450 + 70 * i, 4, 68, [this, i] { return PayablesMoney(report_.DomesticBuckets[i]); }, Right);
  AddPageFooter(*this, 715);
}

TrptPayables::~TrptPayables() { query_->Close(); }

// Prepares one run and may be called again for another. Texts and sums are reset first, as the
// totals would otherwise continue from the previous run. The field pointers are emptied when the
// query closes and found again only after it is open, so none from an earlier opening is used.
void TrptPayables::Select(const TAPReportSelection& selection) {
  selection_ = APSelectionText(selection, party_);
  minimums_.clear();
  if (selection.MinOwing > plat::Currency())
    minimums_ += "     Min Owing: " + PayablesMoney(selection.MinOwing);
  if (selection.MinDays > 0)
    minimums_ += "     Min Days Old: " + std::to_string(selection.MinDays);
  asOfDate_ = selection.AsOfDate;
  asOf_ = "Aged as of: " + plat::FormatDateTime(kListDateFormat, selection.AsOfDate, plat::UserFormatSettings());
  vendor_ = report_ = TAged();
  anyDomestic_ = false;
  query_->Close();
  fields_ = TRowFields();
  const std::string alias = party_.Alias;
  // The WHERE line and the ORDER BY line are passed separately so that narrowing can append to the
  // first. The party is compared by address, so a copy of kAgedVendors would take the last branch.
  // The summary needs no invoice order, since it prints only sums.
  query_->SetSQL(
      {NarrowedAPLine(baseLine_, selection, party_),
       kind_ == TPayablesKind::AgedSummary ? "ORDER BY " + alias + "." + name_ + ", " + alias + "." + no_ + " NOCASE"
       : &party_ == &kAgedVendors
           ? std::string(kOrderByVendorInvoice)
           : "ORDER BY " + alias + "." + name_ + ", " + alias + "." + no_ + ", I.InvoiceDate, I.InvoiceNo NOCASE"});
  // Must be done before printing starts, because the group header asks Listed about each party.
  partyAges_.Read(*query_, party_.Invoices, std::string(party_.Word) + "ID", selection.MinOwing, selection.MinDays,
                  selection.AsOfDate);
  query_->Open();
  FindRowFields();
}

// Finds each field once per opening. FieldByName is for columns that all three kinds select.
// FindField is for those one kind leaves out: the open report has no Phone from the vendor, and
// the summary no InvoiceNo or Posted. Their labels must therefore stay confined to the kinds that
// select them.
void TrptPayables::FindRowFields() {
  plat::TDataSet& row = *query_;
  fields_.PartyID = row.FieldByName(std::string(party_.Word) + "ID");
  fields_.No = row.FieldByName(no_);
  fields_.Name = row.FieldByName(name_);
  fields_.Phone = row.FindField("Phone");
  fields_.Owing = row.FieldByName("Owing");
  fields_.ExchangeRate = row.FieldByName("ExchangeRate");
  fields_.InvoiceNo = row.FindField("InvoiceNo");
  fields_.InvoiceDate = row.FieldByName("InvoiceDate");
  fields_.InvoiceAmount = row.FieldByName("InvoiceAmount");
  fields_.Posted = row.FindField("Posted");
}

// Gathers the net owing and the oldest open invoice date of each party in one grouped query,
// because the header must decide about a party before its rows have been added up. The query is
// not narrowed by the selection; extra parties do no harm, as Listed looks up by ID.
void TPartyAges::Read(const kestro::TKESTROQuery& like, const char* invoices, const std::string& idColumn,
                      plat::Currency minOwing, int minDays, plat::TDateTime asOf) {
  ages_.clear();
  minOwing_ = minOwing;
  minDays_ = minDays;
  asOf_ = asOf;
  // Without a minimum there is nothing to test, so the query is saved. Listed makes the same check
  // and must stay in step with it, or it would judge parties against an empty map.
  if (!(minOwing_ > plat::Currency()) && minDays_ <= 0)
    return;
  kestro::TKESTROQuery summary;
  summary.SetSessionName(like.SessionName());
  summary.SetDatabaseName(like.DatabaseName());
  summary.SetSQL({"SELECT " + idColumn + ", SUM(Owing), MIN(InvoiceDate)", std::string("FROM ") + invoices,
                  "WHERE Owing <> 0", "GROUP BY " + idColumn});
  summary.Open();
  for (summary.First(); !summary.Eof(); summary.Next()) {
    // The columns are read by position, starting at 1, so their order in the SELECT matters.
    TAge& age = ages_[summary.FieldByNumber(1)->AsInteger()];
    age.Owing = summary.FieldByNumber(2)->AsCurrency();
    age.Oldest = summary.FieldByNumber(3)->AsDateTime();
  }
  summary.Close();
}

// A party has to meet both minimums that are set, and reaching one exactly is enough. With 30 days
// asked for and an as-of date of 31 March, an oldest invoice of 1 March is 30 days old and is
// listed, while one of 2 March is not.
bool TPartyAges::Listed(std::int32_t partyID) const {
  if (!(minOwing_ > plat::Currency()) && minDays_ <= 0)
    return true;
  const auto found = ages_.find(partyID);
  const TAge age = found == ages_.end() ? TAge() : found->second;
  if (minOwing_ > plat::Currency() && minOwing_ > age.Owing)
    return false;
  const int daysOld = static_cast<int>(std::lround(asOf_ - age.Oldest));
  return !(minDays_ > 0 && daysOld < minDays_);
}

// Takes the current row into the members the labels print from and adds it to both sums, so it
// must run exactly once for each listed row.
void TrptPayables::ReadRow() {
  rate_ = fields_.ExchangeRate->AsFloat();
  owing_ = fields_.Owing->AsCurrency();
  // The text is formatted once here and used by both the Owing label and the age column label,
  // which only the aged detail report has.
  if (kind_ == TPayablesKind::Aged)
    owingText_ = PayablesMoney(owing_);
  // Each invoice is rounded before it is added, so the total matches the rounded amounts. Three
  // invoices of 0.35 at 1.25 give 3 x 0.44 = 1.32, while converting their sum of 1.05 would give
  // 1.31.
  domestic_ = OwingDomestic(rate_, owing_);
  vendorRated_ = rate_ > 0;
  anyDomestic_ = anyDomestic_ || vendorRated_;
  if (kind_ != TPayablesKind::Open) {
    // An invoice of 1 March as of 10 April is 40 days old, goes to bucket 2 and is added at index
    // 1. Rounding to the nearest day absorbs a time of day in either date of less than half a day.
    const double days = asOfDate_ - fields_.InvoiceDate->AsDateTime();
    age_ = static_cast<int>(std::lround(days));
    bucket_ = AgeBucket(age_);
  }
  // The open report adds to the buckets as well, although it prints none and does not set bucket_
  // above. The member must therefore always hold 1 to 4, or the index would leave the array.
  for (TAged* sums : {&vendor_, &report_}) {
    sums->Owing += owing_;
    sums->Domestic += domestic_;
    sums->Buckets[bucket_ - 1] += owing_;
    sums->DomesticBuckets[bucket_ - 1] += domestic_;
  }
}

// Lays out a history of one party type, whose title, headings and column names come from party.
// The derived class supplies the SQL through OpenHistory, which has to run before printing because
// the labels read fields_.
TPartyHistory::TPartyHistory(const kestro::TKESTRODatabase& database, const THistoryParty& party)
    : query_(std::make_unique<kestro::TKESTROQuery>()), party_(party) {
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, party.Title);
  TitleBand.Height = 52;
  ComputedLabel(TitleBand, 0, 26, 500, [this] { return selection_; });
  ComputedLabel(TitleBand, 0, 38, 300, [this] { return period_; });
  using enum plat::TReportAlignment;
  HasColumnHeader = true;
  ColumnHeader.Height = 18;
  const char* headings[] = {party.NoHeading, "Name", "Invoice no.", "Cheque no.", "Date", "Amount"};
  const double places[] = {0, 80, 300, 380, 460, 530};
  for (int i = 0; i < 6; ++i)
    ColumnHeader.Add<plat::TReportLabel>(places[i], 0, 75, 16, headings[i])->Alignment = i == 5 ? Right : Left;
  plat::TReportGroup& group = AddGroup(party.NoColumn);
  group.Expression = [this] { return plat::Variant(fields_.No->AsString()); };
  group.Header.Height = 18;
  ComputedLabel(group.Header, 0, 0, 75, [this] { return fields_.No->AsString(); });
  ComputedLabel(group.Header, 80, 0, 215, [this] { return fields_.Name->AsString(); });
  group.Footer.Height = 0;
  Detail.Height = 16;
  // Sets the row's kind and amount for the labels and counts it for the summary. Any record type
  // other than "I" is taken as a cheque, so a further kind of row in the query would be counted
  // among the cheques.
  Detail.BeforePrint = [this](plat::TReportBand&, bool&) {
    invoiceRow_ = fields_.RecordType->AsString() == "I";
    amount_ = fields_.Amount->AsCurrency();
    if (invoiceRow_) {
      ++invoiceCount_;
      invoiceTotal_ += amount_;
    } else {
      ++chequeCount_;
      chequeTotal_ += amount_;
    }
  };
  // A row shows its invoice number or its cheque number: one label moved
  // to the column of the row's kind places one text instead of two, one
  // of them blank.
  auto* number = Detail.Add<plat::TReportLabel>(300, 0, 75, 16);
  number->BeforePrint = [this](plat::TReportControl& control) {
    // 300 and 380 are the places of the "Invoice no." and "Cheque no." headings and must move with
    // them.
    control.Bounds.Left = invoiceRow_ ? 300 : 380;
    control.Text = (invoiceRow_ ? fields_.InvoiceNo : fields_.ChequeNo)->AsString();
  };
  // Wide enough for "dd mmm yy" whole.
  ComputedLabel(Detail, 460, 0, 68, [this] { return PayablesDate(fields_.Date, dates_); });
  ComputedLabel(
      Detail, 530, 0, 75, [this] { return PayablesMoney(amount_); }, Right);
  HasSummary = true;
  Summary.Height = 40;
  Summary.Add<plat::TReportLabel>(80, 4, 120, 16, "Report Totals:");
  // Leaves the amount out when nothing was counted, so an empty period reads "0 invoices" and not
  // a count followed by a zero total.
  auto countLine = [](int count, const char* noun, plat::Currency total) {
    std::string text = std::to_string(count) + " " + noun;
    return count < 1 ? text : text + "   " + PayablesMoney(total);
  };
  ComputedLabel(Summary, 300, 4, 300,
                [this, countLine] { return countLine(invoiceCount_, "invoices", invoiceTotal_); });
  ComputedLabel(Summary, 300, 20, 300, [this, countLine] { return countLine(chequeCount_, "cheques", chequeTotal_); });
  AddPageFooter(*this, 715);
}

TPartyHistory::~TPartyHistory() { query_->Close(); }

// The lines must yield the columns RecordType, InvoiceNo, ChequeNo and Amount besides the number,
// name and date columns named in party_. Counts and totals restart, so the same report can be run
// again. params may be empty; when given, it runs between setting the SQL and opening, the point
// where parameter values can still be supplied.
void TPartyHistory::OpenHistory(const std::vector<std::string>& lines,
                                const std::function<void(kestro::TKESTROQuery&)>& params) {
  invoiceCount_ = chequeCount_ = 0;
  invoiceTotal_ = chequeTotal_ = plat::Currency();
  query_->Close();
  fields_ = THistoryFields();
  query_->SetSQL(lines);
  if (params)
    params(*query_);
  query_->Open();
  plat::TDataSet& row = *query_;
  fields_.No = row.FieldByName(party_.NoColumn);
  fields_.Name = row.FieldByName(party_.NameColumn);
  fields_.RecordType = row.FieldByName("RecordType");
  fields_.InvoiceNo = row.FieldByName("InvoiceNo");
  fields_.ChequeNo = row.FieldByName("ChequeNo");
  fields_.Date = row.FieldByName(party_.DateColumn);
  fields_.Amount = row.FieldByName("Amount");
}

// "InvChqDate" is the column name the query in Select gives to the invoice date and the cheque
// date alike.
TrptAPHistory::TrptAPHistory(const kestro::TKESTRODatabase& database)
    : TPartyHistory(database, {"AP History", "VendorNo", "VendorName", "Vendor no.", "InvChqDate"}) {}

// Builds one WHERE clause for invoices (alias I) and one for cheques (alias P), and both must be
// narrowed alike or the two halves would cover different vendors. The currency condition is the
// same text for both, as each half joins the vendor as V.
void TrptAPHistory::Select(const TAPReportSelection& selection) {
  selection_ = APSelectionText(selection);
  period_ = PeriodCaption(selection.GLPeriod, selection.GLYear);
  const std::string year = std::to_string(selection.GLYear), period = std::to_string(selection.GLPeriod);
  std::string invoices = "WHERE (I.GLYear = " + year + ") AND (I.GLPeriod = " + period + ")";
  std::string cheques = "WHERE (P.GLYear = " + year + ") AND (P.GLPeriod = " + period + ")";
  if (selection.CurrencyID != 0) {
    // No blank is needed before AND, because the clause so far ends in a closing bracket, as in
    // "(I.GLPeriod = 3)AND (V.CurrencyID = 2)".
    const std::string currency = "AND (V.CurrencyID = " + std::to_string(selection.CurrencyID) + ")";
    invoices += currency;
    cheques += currency;
  }
  if (selection.PartyID != 0) {
    invoices += "AND (I.VendorID = " + std::to_string(selection.PartyID) + ")";
    cheques += "AND (P.VendorID = " + std::to_string(selection.PartyID) + ")";
  }
  // Both halves of a UNION need the same number of columns in matching types, so each puts a
  // filler where the other has its document number. The outer joins keep a document whose vendor
  // is missing, unless a currency is chosen, since a null V.CurrencyID fails that condition.
  // Sorting on RecordType puts a vendor's invoices, "I", before its cheques, "P".
  OpenHistory(
      {"SELECT 'I' RecordType, I.InvoiceNo, CAST(NULL AS integer) ChequeNo, I.InvoiceDate InvChqDate, "
       "I.InvoiceAmount Amount,",
       "V.VendorNo, V.VendorName", "FROM APInv I", "LEFT OUTER JOIN Vendor V ON I.VendorID = V.VendorID", invoices,
       "UNION", "SELECT 'P' RecordType, '          ', P.ChequeNo, P.ChequeDate InvChqDate, P.ChequeAmount Amount,",
       "V.VendorNo, V.VendorName", "FROM APCheq P", "LEFT OUTER JOIN Vendor V ON P.VendorID = V.VendorID", cheques,
       "ORDER BY V.VendorName, RecordType, InvoiceNo, ChequeNo NOCASE"});
}

}  // namespace qv7
