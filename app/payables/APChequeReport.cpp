/*
 * Lays out the printed cheque as three bands whose text is computed while the report runs, and
 * turns an amount into words for it. For a cheque, the detail band takes a number from the
 * numbering object, stores it with the cheque and then narrows the lines table to that cheque, so
 * that the stub band below prints its invoices. The bands share stubLines_: the stub counts it up,
 * and the page header reads it to tell whether a stub ran onto a new form, which is then voided
 * and its number passed over. Laying out the report therefore changes data, and the order of the
 * band handlers matters.
 */
#include "app/payables/APChequeReport.h"

#include <QLocale>
#include <cstdio>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/NumberText.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Positions below are written in inches and multiplied by this, so a label at 0.52 inches lies at
// 49.92 units.
constexpr double kInch = 96.0;
constexpr double kChequeLine = 0.18 * kInch;
const char* const kChequeDateFormat = "dd mmm yy";

// One shared source for SetLocaleCountrySource and LocaleCountry; it starts empty, which means the
// system's locale is asked.
TLocaleCountrySource& CountrySource() {
  static TLocaleCountrySource source;
  return source;
}

// A label at a position in inches, its text from Text each time it prints.
plat::TReportLabel* ChequeText(plat::TReportBand& band, double left, double top, double width,
                               std::function<std::string()> text,
                               plat::TReportAlignment alignment = plat::TReportAlignment::Left) {
  // The text function is kept and run at print time, so the datasets it refers to must outlive the
  // report.
  auto* label = ComputedLabel(band, left * kInch, top * kInch, width * kInch, std::move(text), alignment);
  label->Bounds.Height = kChequeLine;
  return label;
}

std::string ChequeField(plat::TDataSet& rows, const char* field) { return rows.FieldByName(field)->AsString(); }

}  // namespace

// The empty result for 0 matters: the callers use it to leave out a part, so 40 gives "Forty" and
// not "Forty" with a trailing space.
std::string DigitToWords(int n) {
  static const char* const kDigits[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"};
  return n >= 1 && n <= 9 ? kDigits[n - 1] : "";
}

std::string TensToWords(int n) {
  static const char* const kTeens[] = {"Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                       "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
  static const char* const kTens[] = {"Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninty"};
  if (n <= 9)
    return DigitToWords(n);
  if (n <= 19)
    return kTeens[n - 10];
  // The table starts at twenty, hence the 2: 34 gives index 1, "Thirty", and then "Four". For
  // 20..99 the index is already 0..7, so the remainder by 8 leaves it as it is.
  std::string words = kTens[(n / 10 - 2) % 8];
  const std::string digit = DigitToWords(n % 10);
  return digit.empty() ? words : words + " " + digit;
}

std::string HundredsToWords(int n) {
  if (n < 100)
    return TensToWords(n);
  // Works for n up to 999, where n / 100 is one digit: 234 gives "Two Hundred" and then "Thirty
  // Four", 200 just "Two Hundred".
  std::string words = TensToWords(n / 100) + " Hundred";
  const std::string rest = TensToWords(n % 100);
  return rest.empty() ? words : words + " " + rest;
}

// Works on the currency's integer form, ten thousandths, so no floating point enters. 1234.565 is
// 12345650: 123456 hundredths with a rest of 50, which stays at the even 56 cents, and a whole
// part of 1234. The result is "***One Thousand Two Hundred Thirty Four***56/100".
std::string AmountToWords(int maxLength, plat::Currency amount) {
  const std::int64_t scaled = amount.Scaled();
  // Negating in unsigned arithmetic also holds for the smallest 64-bit value, whose positive
  // counterpart does not fit the signed type.
  const std::uint64_t a = scaled < 0 ? 0ULL - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  // Cents: the amount in hundredths rounded half to even, modulo 100.
  std::uint64_t hundredths = a / 100;
  const std::uint64_t rest = a % 100;
  if (rest > 50 || (rest == 50 && hundredths % 2 == 1))
    ++hundredths;
  const int cents = static_cast<int>(hundredths % 100);
  const std::uint64_t whole = a / 10000;
  // This limit keeps the billions at 1 and the groups below it at 999 or less, the range
  // HundredsToWords handles, and makes the casts to int fit. The message is returned without the
  // length test at the end.
  if (whole > 1999999999ULL)
    return "Number beyond +/- 1,999,999,999";
  std::string words;
  // Skips an empty part and puts a space only between parts, so 5000 gives "Five Thousand" with
  // nothing after it.
  auto add = [&](const std::string& part) {
    if (!part.empty())
      words += (words.empty() ? "" : " ") + part;
  };
  std::uint64_t left = whole;
  if (left >= 1000000000ULL) {
    add(HundredsToWords(static_cast<int>(left / 1000000000ULL)) + " Billion");
    left %= 1000000000ULL;
  }
  if (left / 1000000 > 0)
    add(HundredsToWords(static_cast<int>(left / 1000000)) + " Million");
  left %= 1000000;
  if (left / 1000 > 0)
    add(HundredsToWords(static_cast<int>(left / 1000)) + " Thousand");
  add(HundredsToWords(static_cast<int>(left % 1000)));
  // No group added a word, so the whole part is 0; an amount of 0.50 still reads "Zero" before its
  // cents.
  if (words.empty())
    words = "Zero";
  // The sign comes from the scaled amount and not from the whole part, so -0.50 reads "***Minus
  // Zero***50/100".
  if (scaled < 0)
    words = "Minus " + words;
  char centsText[16];
  std::snprintf(centsText, sizeof centsText, "%2.2d/100", cents);
  const std::string result = "***" + words + "***" + centsText;
  // The length counts the asterisks and the cents too; a text of exactly maxLength still passes.
  return static_cast<int>(result.size()) > maxLength ? "Too Long" : result;
}

// The report reads the country once, in its constructor, so a new source must be set before the
// report is created.
void SetLocaleCountrySource(TLocaleCountrySource source) { CountrySource() = std::move(source); }

std::string LocaleCountry() {
  if (CountrySource())
    return CountrySource()();
  const QString name = QLocale::territoryToString(QLocale::system().territory());
  return name.isEmpty() ? "unknown" : plat::FromQString(name);
}

TrptAPCheque::TrptAPCheque(plat::TDataSet& cheques, kestro::TKESTROTable& lines, plat::TDataSet& invoices,
                           plat::TDataSet& currencies, TChequeNumbering& numbering)
    : cheques_(cheques), lines_(lines), invoices_(invoices), currencies_(currencies), numbering_(numbering) {
  Title = "AP Cheque";
  // Must be known before AddCheque runs, which decides by it which date labels exist and how the
  // figures are formatted.
  canada_ = LocaleCountry() == "Canada";
  Paper = {8.5 * kInch, 11 * kInch};
  TopMargin = 0.5 * kInch;
  BottomMargin = 0.6 * kInch;
  LeftMargin = RightMargin = 0.12 * kInch;
  Font.Name = "Arial";
  Font.Size = 10;
  PrintIfEmpty = false;
  DataSet = &cheques_;
  AddVoidHeader();
  AddCheque();
  AddStub();
  // Before the report: the counters start again.
  printed_ = 0;
  stubLines_ = 0;
}

void TrptAPCheque::AddVoidHeader() {
  HasPageHeader = true;
  PageHeader.Height = 3.82 * kInch;
  // Only a page a stub ran onto prints the VOID form, using its number up.
  PageHeader.BeforePrint = [this](plat::TReportBand&, bool& print) {
    // Lines counted since the last cheque or VOID page mean that this page continues a stub. If
    // cheque 101 runs over, the next number is already 102; this form uses it up and the following
    // cheque gets 103.
    print = stubLines_ > 0;
    if (print)
      numbering_.SetNextChequeNo(numbering_.GetNextChequeNo() + 1);
    // Counting starts again on this page, so a stub long enough to reach a third form voids that
    // one as well.
    stubLines_ = 0;
  };
  ChequeText(PageHeader, 7.08, 0.52, 0.76, [this] { return std::to_string(number_); }, plat::TReportAlignment::Right)
      ->Name = "lblHChequeNo";
  ChequeText(PageHeader, 0.67, 1.22, 1.04, [] { return std::string("***** VOID *****"); },
             plat::TReportAlignment::Right)
      ->Name = "lblHChequeAmount1";
  ChequeText(PageHeader, 5.21, 1.67, 0.73, [] { return std::string("*** VOID ***"); })->Name = "lblHChequeDate";
  ChequeText(PageHeader, 6.46, 1.67, 1.04, [] { return std::string("***** VOID *****"); },
             plat::TReportAlignment::Right)
      ->Name = "lblHChequeAmount";
  ChequeText(PageHeader, 0.71, 1.86, 3.12, [] { return std::string("********** VOID **********"); })->Name =
      "lblHVendorName";
}

void TrptAPCheque::AddCheque() {
  Detail.Height = 3.82 * kInch;
  Detail.ForceNewPage = true;  // one cheque a form
  plat::TDataSet& c = cheques_;
  Detail.BeforePrint = [this, &c](plat::TReportBand& band, bool&) {
    // With the count back at 0, a page header printed after this point is left out and uses up no
    // number.
    stubLines_ = 0;
    ++printed_;
    // Taken before the band's labels print, since lblChequeNo shows number_. Running this handler
    // again for the same cheque would give it another number and overwrite the stored one.
    number_ = numbering_.GetNextChequeNo();
    numbering_.WriteChequeNo(c.FieldByName("ChequeID")->AsInteger(), number_);
    numbering_.SetNextChequeNo(number_ + 1);
    // Without a second address line the city and country move up a line.
    const bool second = !ChequeField(c, "AddressLine2").empty();
    // Both labels are looked up by the names given further down and used without a null test, so
    // the names must stay in step. The city moves into the empty second address line's place.
    band.FindControl("txtCityStateZip")->Bounds.Top = (second ? 2.40 : 2.22) * kInch;
    band.FindControl("txtCountry")->Bounds.Top = (second ? 2.57 : 2.40) * kInch;
  };
  // The stub's lines follow their cheque.
  Detail.AfterPrint = [this, &c](plat::TReportBand&, bool) {
    const plat::Variant id(c.FieldByName("ChequeID")->AsInteger());
    // The range has the same ChequeID at both ends, which needs an index that begins with
    // ChequeID. It is set here because the stub band prints right after this one.
    lines_.SetRange({id}, {id});
  };
  ChequeText(Detail, 7.08, 0.52, 0.76, [this] { return std::to_string(number_); }, plat::TReportAlignment::Right)
      ->Name = "lblChequeNo";
  // The limit of 100 applies to the words and cents; the currency name is added afterwards. A
  // cheque with no currency, or one not found, prints the amount without a name.
  auto* words = ChequeText(Detail, 1.08, 1.22, 5.5, [this, &c] {
    std::string currency;
    plat::TField* id = c.FieldByName("CurrencyID");
    if (!id->IsNull() && currencies_.Locate("CurrencyID", plat::Variant(id->AsInteger()), {}))
      currency = currencies_.FieldByName("CurrencyName")->AsString();
    return AmountToWords(100, c.FieldByName("ChequeAmount")->AsCurrency()) + " " + currency;
  });
  words->Name = "lblChequeAmount";
  auto* date = ChequeText(Detail, 5.21, 1.67, 0.73, [&c] {
    return plat::FormatDateTime(kChequeDateFormat, c.FieldByName("ChequeDate")->AsDateTime(), plat::UserFormatSettings());
  });
  date->Name = "txtChequeDate";
  // The label is created in both layouts but hidden in the Canadian one, where the digit boxes
  // below show the date.
  date->Visible = !canada_;
  const bool canada = canada_;
  ChequeText(Detail, 6.46, 1.67, 1.04, [&c, canada] {
    const plat::Currency amount = c.FieldByName("ChequeAmount")->AsCurrency();
    if (canada)
      return kestro::CurrToStrF(amount.Scaled(), kestro::ffCurrency, 2, plat::UserFormatSettings());
    return plat::FormatCurr(kMoneyFormat, amount, plat::UserFormatSettings());
  }, plat::TReportAlignment::Right)->Name = "txtChequeAmount";
  ChequeText(Detail, 0.62, 1.86, 3.12, [&c] { return ChequeField(c, "VendorName"); })->Name = "txtVendorName";
  ChequeText(Detail, 0.62, 2.04, 3.12, [&c] { return ChequeField(c, "AddressLine1"); })->Name = "txtAddressLine1";
  ChequeText(Detail, 0.62, 2.22, 3.12, [&c] { return ChequeField(c, "AddressLine2"); })->Name = "txtAddressLine2";
  ChequeText(Detail, 0.62, 2.40, 3.12, [&c] {
    std::string text = ChequeField(c, "City");
    if (!ChequeField(c, "StateProv").empty())
      text += ", " + ChequeField(c, "StateProv");
    if (!ChequeField(c, "ZipCode").empty())
      text += "     " + ChequeField(c, "ZipCode");
    // The state and the zip code bring their own separators, so an empty one leaves no stray comma
    // or gap; the joined text is then cut to 60 bytes.
    return text.substr(0, 60);
  })->Name = "txtCityStateZip";
  ChequeText(Detail, 0.62, 2.57, 3.12, [&c] { return ChequeField(c, "Country"); })->Name = "txtCountry";
  if (!canada_)
    return;
  ChequeText(Detail, 5.42, 0.93, 0.6, [] { return std::string("DATE"); })->Name = "lblDate";
  static const char* const kDateLetters[] = {"D", "D", "M", "M", "Y", "Y", "Y", "Y"};
  for (int i = 0; i < 8; ++i) {
    const double left = 6.15 + 0.21 * i;
    // Box i shows one character of the date: 5 March 2026 gives "05032026", so box 1 shows 5 and
    // box 3 shows 3. A text of another length leaves the boxes blank.
    ChequeText(Detail, left, 0.93, 0.2, [&c, i] {
      const std::string digits =
          plat::FormatDateTime("ddmmyyyy", c.FieldByName("ChequeDate")->AsDateTime(), plat::UserFormatSettings());
      return digits.size() == 8 ? digits.substr(static_cast<std::size_t>(i), 1) : std::string();
    })->Name = "lblDate" + std::to_string(i + 1);
    ChequeText(Detail, left, 1.10, 0.2, [i] { return std::string(kDateLetters[i]); })->Name =
        "lblDateFormat" + std::to_string(i + 1);
  }
}

void TrptAPCheque::AddStub() {
  plat::TReportSubDetail& stub = AddSubDetail("QRSubDetail1");
  stub.DataSet = &lines_;
  stub.PrintIfEmpty = false;
  stub.Band.Height = kChequeLine;
  // Only lines that really printed count, as this number decides whether the next page header
  // voids its form.
  stub.Band.AfterPrint = [this](plat::TReportBand&, bool printed) {
    if (printed)
      ++stubLines_;
  };
  plat::TDataSet& l = lines_;
  // Looks up the line's invoice and returns a field's text, empty when the invoice is not found or
  // the field is null. The date gets the cheque's date format; other fields are cut to 10 bytes.
  // The lookup moves the cursor of invoices_.
  auto invoice = [this, &l](const char* field) {
    if (!invoices_.Locate("APInvoiceID", plat::Variant(l.FieldByName("APInvoiceID")->AsInteger()), {}))
      return std::string();
    plat::TField* value = invoices_.FieldByName(field);
    if (value->IsNull())
      return std::string();
    return std::string(field) == "InvoiceDate"
               ? plat::FormatDateTime(kChequeDateFormat, value->AsDateTime(), plat::UserFormatSettings())
               : value->AsString().substr(0, 10);
  };
  ChequeText(stub.Band, 0.31, 0, 0.93, [invoice] { return invoice("InvoiceNo"); })->Name = "txtInvoiceNo";
  ChequeText(stub.Band, 1.25, 0, 0.72, [invoice] { return invoice("InvoiceDate"); })->Name = "txtInvoiceDate";
  ChequeText(stub.Band, 1.98, 0, 1.03, [&l] {
    return plat::FormatCurr(kMoneyFormat, l.FieldByName("PaymentAmount")->AsCurrency(), plat::UserFormatSettings());
  }, plat::TReportAlignment::Right)->Name = "txtPaymentAmount";
}

}  // namespace qv7
