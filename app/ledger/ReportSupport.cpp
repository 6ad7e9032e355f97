/*
 * Supplies the common parts of ledger reports and print runs: amount, date and account texts,
 * report bands and labels, dialog buttons, preview, printing and table locking. Amounts are turned
 * into a whole number of units of their last decimal, which AppendUnits writes out; values that do
 * not suit this go to the platform's formatter. A report is laid out before it is previewed or
 * printed. A run that marks its documents takes the lock with LockForRun, prints, calls
 * MarkPrinted and ends with ReleaseRun, which gives the lock back.
 */
#include "app/ledger/ReportSupport.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/PreviewForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/Messages.h"

namespace qv7 {

void UsePrinterPaper(plat::TReport& report) {
  report.Paper = A4Paper ? plat::TPaper{} : plat::TPaper{8.5 * plat::kReportPixelsPerInch, 11 * plat::kReportPixelsPerInch};
}

std::vector<std::string> TotalsQueryLines(const std::string& alias, const std::string& table) {
  const std::string& a = alias;
  // The outer joins keep a totals row that lacks a subaccount; the joined columns are then null.
  // AccountTextOf and AccountNameTextOf read the columns by the aliases given here, so the names
  // must change together.
  return {"SELECT " + a + ".*,",
          "g.GLAccount, g.AccountName, g.AccountType,",
          "s1.SubAccount as SubAccount1, s1.SubAccountName as SubAccount1Name,",
          "s2.SubAccount as SubAccount2, s2.SubAccountName as SubAccount2Name,",
          "s3.SubAccount as SubAccount3, s3.SubAccountName as SubAccount3Name",
          "FROM " + table + " " + a,
          "LEFT OUTER JOIN GLAccnt g on " + a + ".GLAccountID = g.GLAccountID",
          "LEFT OUTER JOIN GLAcSub1 s1 on " + a + ".SubAccount1ID = s1.SubAccountID",
          "LEFT OUTER JOIN GLAcSub2 s2 on " + a + ".SubAccount2ID = s2.SubAccountID",
          "LEFT OUTER JOIN GLAcSub3 s3 on " + a + ".SubAccount3ID = s3.SubAccountID"};
}

std::string AccountTextOf(plat::TDataSet& row) {
  auto text = [&](const char* field) { return row.FieldByName(field)->AsString(); };
  return GLAccountwSubs(text("GLAccount"), {text("SubAccount1"), text("SubAccount2"), text("SubAccount3")});
}

std::string AccountNameTextOf(plat::TDataSet& row) {
  auto text = [&](const char* field) { return row.FieldByName(field)->AsString(); };
  return AccountNamewSubs(text("AccountName"),
                          {text("SubAccount1Name"), text("SubAccount2Name"), text("SubAccount3Name")});
}

std::string DescriptionWithParty(const std::string& source, const std::string& description, plat::TField* vendorID,
                                 plat::TField* customerID) {
  const bool payables = source == "AP";
  // Any other source leaves before a party field is touched, and below only the field belonging to
  // the source is used, so the other pointer may be null.
  if (!dmLookUps || (!payables && source != "AR"))
    return description;
  kestro::TKESTROTable* parties = payables ? dmLookUps->tblVendor : dmLookUps->tblCustomer;
  plat::TField* party = payables ? vendorID : customerID;
  if (!parties || party->IsNull())
    return description;
  if (!parties->Active())
    parties->Open();
  // Two result fields come back as an array in the order of the list, so found[0] is the name and
  // found[1] the number. The table was opened on first need and stays open for later rows.
  const plat::Variant found = parties->Lookup(payables ? "VendorID" : "CustomerID", plat::Variant(party->AsInteger()),
                                              payables ? "VendorName;VendorNo" : "CustomerName;CustomerNo");
  if (found.IsNullOrEmpty() || !found.IsArray())
    return description;
  return description + " for " + found[0].AsString() + " (" + found[1].AsString() + ")";
}

std::string PeriodCaption(int period, int year) {
  char text[32];
  // Period 3 of 2024 gives "Period: 03/2024". Two 32-bit numbers of eleven characters each would
  // make 31 characters, which with the terminator just fill the buffer.
  std::snprintf(text, sizeof text, "Period: %02d/%d", period, year);
  return text;
}

const std::string& TReportDateTexts::Text(double date) {
  const auto day = static_cast<std::int64_t>(std::trunc(date));
  auto made = [day] {
    return plat::FormatDateTime(kListDateFormat, static_cast<double>(day), plat::UserFormatSettings());
  };
  if (byDay_.empty())
    first_ = day;
  // byDay_[i] holds the text of day first_ + i, and last is one past the final day covered. On the
  // first call the table is empty and last equals day, so the rising branch below creates the
  // first entry.
  const std::int64_t last = first_ + static_cast<std::int64_t>(byDay_.size());
  // Grows the table downwards while it stays within kTableDays. With days 100 to 103 held, day 98
  // gives from = min(98, 96) = 96: four empty entries go in front and first_ becomes 96. The max
  // keeps the doubling from passing the size limit, and the test above it ensures that from is not
  // later than day.
  if (day < first_ && last - day <= kTableDays) {
    // At least doubled, so that days met in falling order cost no more
    // than rising ones.
    const std::int64_t from =
        std::max(std::min(day, first_ - static_cast<std::int64_t>(byDay_.size())), last - kTableDays);
    byDay_.insert(byDay_.begin(), static_cast<std::size_t>(first_ - from), std::string());
    first_ = from;
  } else if (day >= last && day - first_ < kTableDays) {
    // The days between are added as empty entries and get their text when first asked for. Growing
    // may move the strings, which ends the life of references returned earlier.
    byDay_.resize(static_cast<std::size_t>(day - first_ + 1));
  } else if (day < first_ || day >= last) {
    // A day too far off to share the table is kept here by its number, so one stray date does not
    // stretch the table over all the days between.
    const auto found = farDays_.find(day);
    return found != farDays_.end() ? found->second : farDays_.emplace(day, made()).first->second;
  }
  std::string& text = byDay_[static_cast<std::size_t>(day - first_)];
  if (text.empty())
    text = made();
  return text;
}

void AppendGroupedDigits(std::string& text, std::uint64_t whole, char separator) {
  char digits[32];
  char* first = digits + sizeof digits;
  int written = 0;
  // Digits are written from the end of the buffer backwards, and the loop runs at least once so
  // that 0 gives "0". The largest 64-bit number needs 20 digits and 6 separators, which fit.
  do {
    // The separator goes in before the fourth, seventh and later digits counted from the right:
    // 1234567 with ',' becomes "1,234,567", and 123 gets none in front.
    if (written != 0 && written % 3 == 0 && separator != '\0')
      *--first = separator;
    *--first = static_cast<char>('0' + whole % 10);
    whole /= 10;
    ++written;
  } while (whole != 0);
  text.append(first, digits + sizeof digits);
}

namespace {

// Entry n is 10^n. The last, 10^19, is the highest power that fits 64 bits, so an index has to
// stay within 0 to 19.
constexpr std::uint64_t kPowersOfTen[] = {1ULL,
                                          10ULL,
                                          100ULL,
                                          1000ULL,
                                          10000ULL,
                                          100000ULL,
                                          1000000ULL,
                                          10000000ULL,
                                          100000000ULL,
                                          1000000000ULL,
                                          10000000000ULL,
                                          100000000000ULL,
                                          1000000000000ULL,
                                          10000000000000ULL,
                                          100000000000000ULL,
                                          1000000000000000ULL,
                                          10000000000000000ULL,
                                          100000000000000000ULL,
                                          1000000000000000000ULL,
                                          10000000000000000000ULL};

// Magnitude as Digits x 10^Exponent to the fifteen significant digits the
// pattern routine rounds from, taken from the shortest digits that read
// back as Magnitude: those lie on the same side of every rounding point as
// Magnitude itself, except a sixteenth digit of exactly 5, which may stand
// for a value on either side (false).
bool PatternDigits(double magnitude, std::uint64_t& digits, int& exponent) {
  char text[40];
  // Without a precision to_chars writes the shortest digits that read back as the same value, at
  // most 17. For 1234.5 that is "1.2345e+03": digits becomes 12345, count 5 and power 3, so
  // exponent is 3 - 4 = -1.
  const char* end = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific).ptr;
  const char* at = text;
  digits = 0;
  int count = 0;
  for (; at != end && *at != 'e'; ++at)
    if (*at != '.') {
      digits = digits * 10 + static_cast<std::uint64_t>(*at - '0');
      ++count;
    }
  int power = 0;
  // from_chars accepts a minus but no plus, so a '+' after the 'e' is stepped over.
  if (at == end || std::from_chars(at + (at[1] == '+' ? 2 : 1), end, power).ec != std::errc())
    return false;
  exponent = power - (count - 1);
  if (count > 15) {
    const int drop = count - 15;
    if (drop == 1 && digits % 10 == 5)
      return false;
    // Seventeen digits drop two: 12345678901234567 divided by 100 leaves 67, which is at least 50,
    // so the result is 123456789012346 and the exponent grows by 2. A carry up to 10^15 needs no
    // extra step, since the exponent still fits.
    const std::uint64_t unit = kPowersOfTen[drop];
    digits = digits / unit + (digits % unit >= unit / 2 ? 1 : 0);
    exponent += drop;
  }
  return true;
}

// Appends Units, a value in units of its Places-th decimal, as Pattern
// shows it: trailing zeros dropped down to its fewest decimals.
void AppendUnits(std::string& text, std::uint64_t units, int places, bool negative, const TDigitsPattern& pattern,
                 const plat::TFormatSettings& settings) {
  // An amount rounded to nothing loses its sign: -0.0004 in the money pattern shows "0.00", not
  // "(0.00)".
  negative = negative && units != 0;
  if (negative)
    text.push_back(pattern.Parentheses ? '(' : '-');
  AppendGroupedDigits(text, units / kPowersOfTen[places], pattern.Grouped ? settings.ThousandSeparator : '\0');
  std::uint64_t fraction = units % kPowersOfTen[places];
  int shown = places;
  // For 1234500 thousandths in the money pattern the fraction 500 is cut to 50, where the
  // two-decimal minimum stops it, giving "1,234.50" with the usual separators. The digits are then
  // written from the highest place down, so a fraction of 5 in two places comes out as "05".
  while (shown > pattern.MinDecimals && fraction % 10 == 0) {
    fraction /= 10;
    --shown;
  }
  if (shown > 0) {
    text.push_back(settings.DecimalSeparator);
    for (int place = shown - 1; place >= 0; --place)
      text.push_back(static_cast<char>('0' + fraction / kPowersOfTen[place] % 10));
  }
  if (negative && pattern.Parentheses)
    text.push_back(')');
}

}  // namespace

bool DigitsPatternText(double value, const TDigitsPattern& pattern, const plat::TFormatSettings& settings,
                       std::string& text) {
  const int places = pattern.MaxDecimals;
  // These limits also keep the indexes places + 1 and 18 - places inside kPowersOfTen.
  if (places < 0 || places > 6 || pattern.MinDecimals > places)
    return false;
  const double magnitude = std::fabs(value);
  std::uint64_t digits = 0;
  int exponent = 0;
  // A value that is its own decimal of at most fifteen digits, one place
  // past the shown ones, needs no digit search: those are the digits the
  // pattern rounds from.
  const double tenths = static_cast<double>(kPowersOfTen[places + 1]);
  // A NaN fails the test below, and the negated comparison after it sends NaN, infinity and values
  // over the bound back as false.
  const double scaled = std::round(magnitude * tenths);
  if (scaled < 1e15 && scaled / tenths == magnitude) {
    digits = static_cast<std::uint64_t>(scaled);
    exponent = -(places + 1);
  } else if (!(magnitude < std::min(1e13, static_cast<double>(kPowersOfTen[18 - places]))) ||
             !PatternDigits(magnitude, digits, exponent)) {
    // Below both bounds the amount in units of its last decimal fits 64 bits.
    return false;
  }
  // Half away from zero, as the pattern rounds its fifteen digits.
  const int shift = exponent + places;
  std::uint64_t units = 0;
  if (shift >= 0) {
    units = digits * kPowersOfTen[shift];
  } else if (shift >= -19) {
    const std::uint64_t unit = kPowersOfTen[-shift];
    units = digits / unit + (digits % unit >= unit / 2 ? 1 : 0);
  }
  // Text is cleared only once success is certain; a false return leaves it as it was.
  text.clear();
  AppendUnits(text, units, places, std::signbit(value), pattern, settings);
  return true;
}

std::string PatternAmountText(double value, const TDigitsPattern& pattern, std::string_view format,
                              const plat::TFormatSettings& settings) {
  std::string text;
  if (!DigitsPatternText(value, pattern, settings, text))
    text = plat::FormatFloat(format, value, settings);
  return text;
}

std::string QuickFloatText(double value, const plat::TFormatSettings& settings) {
  // Below 10^15 ten-thousandths a value that round-trips is its own 15
  // significant digits, which is all FloatToStr shows.
  const double scaled = std::round(value * 10000.0);
  // The negated comparison also sends NaN to FloatToStr.
  if (!(std::fabs(scaled) < 1e15) || scaled / 10000.0 != value)
    return plat::FloatToStr(value, settings);
  std::string text;
  // The default pattern has no fewest decimals, no grouping and a minus sign: 12.5 is 125000
  // ten-thousandths, whose fraction 5000 shrinks to 5, giving "12.5", while 3 shows no decimals.
  AppendUnits(text, static_cast<std::uint64_t>(std::fabs(scaled)), 4, std::signbit(value), TDigitsPattern{},
              settings);
  return text;
}

std::string MoneyFormatText(double value, const plat::TFormatSettings& settings) {
  return PatternAmountText(value, kMoneyPattern, kMoneyFormat, settings);
}

std::string MoneyFormatText(plat::Currency value, const plat::TFormatSettings& settings) {
  // 10^15 ten-thousandths: the pattern routine's fifteen digits.
  constexpr std::int64_t kLimit = 1000000000000000;
  const std::int64_t scaled = value.Scaled();
  if (scaled <= -kLimit || scaled >= kLimit)
    return plat::FormatCurr(kMoneyFormat, value, settings);
  // The sign is split off so that rounding works on the magnitude. An amount of -12.3456 is 123456
  // ten-thousandths; adding 5 and dividing by 10 gives 12346 thousandths, shown as "(12.346)".
  const bool negative = scaled < 0;
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string text;
  // Thousandths, half away from zero, as the pattern shows at most three.
  AppendUnits(text, (magnitude + 5) / 10, 3, negative, kMoneyPattern, settings);
  return text;
}

void UseQuickReportTexts(plat::TDataSet& table, const std::vector<std::string>& moneyFields,
                         const std::vector<std::string>& dateFields) {
  for (const std::string& name : moneyFields)
    table.FieldByName(name)->OnGetText = [](plat::TField& field, std::string& text, bool) {
      text = field.IsNull() ? std::string() : MoneyFormatText(field.AsFloat(), field.FormatSettings());
    };
  // The handlers outlive this call, so each holds a share of the date texts. The date fields thus
  // use one table of days, which goes with the last handler.
  auto dates = std::make_shared<TReportDateTexts>();
  for (const std::string& name : dateFields)
    table.FieldByName(name)->OnGetText = [dates](plat::TField& field, std::string& text, bool) {
      text = field.IsNull() ? std::string() : dates->Text(field.AsFloat());
    };
}

plat::TReportLabel* ComputedLabel(plat::TReportBand& band, double left, double top, double width,
                                  std::function<std::string()> text, plat::TReportAlignment alignment) {
  auto* label = band.Add<plat::TReportLabel>(left, top, width, 16);
  label->Alignment = alignment;
  // The function runs at each print of the label, so whatever it refers to must live as long as
  // the report can still be laid out.
  label->BeforePrint = [text = std::move(text)](plat::TReportControl& control) { control.Text = text(); };
  return label;
}

void AddTitleBand(plat::TReport& report, const std::string& title) {
  report.Title = title;
  report.HasTitle = true;
  report.TitleBand.Height = 30;
  auto* label = report.TitleBand.Add<plat::TReportLabel>(0, 0, 400, 24, title);
  label->Font.Size = 14;
  label->Font.Bold = true;
}

void SelectAsList(kestro::TKESTROTable& table, const std::string& indexName, const std::string& filter,
                  bool filtered) {
  // The index and filter are set while the table is closed, so it opens already in the list's
  // order and selection.
  table.Close();
  table.SetIndexName(indexName);
  table.SetFilter(filter);
  table.SetFiltered(filtered);
  table.Open();
}

void AddPageFooter(plat::TReport& report, double right, TPageFooter layout) {
  report.HasPageFooter = true;
  report.PageFooter.Height = 20;
  // The page text is 120 wide and the print time 250. With right at 700, PageFirst puts them at 0
  // and 450; the other layouts put the time at 0 and the page at 580. The one on the right is
  // right-aligned to end at the edge. A right below 370 would make them overlap.
  const bool pageFirst = layout == TPageFooter::PageFirst;
  double top = 2;
  if (layout == TPageFooter::PrintedFirstUnderRule) {
    auto* rule = report.PageFooter.Add<plat::TReportShape>(0, 1, right, 1);
    rule->Shape = plat::TReportShape::HorizontalLine;
    top = 4;
    report.PageFooter.Height = 22;
  }
  auto* page = report.PageFooter.Add<plat::TReportSystemData>(pageFirst ? 0 : right - 120, top, 120, 16);
  page->Kind = plat::TReportSystemData::PageNumber;
  page->Prefix = "Page ";
  auto* printed = report.PageFooter.Add<plat::TReportSystemData>(pageFirst ? right - 250 : 0, top, 250, 16);
  printed->Kind = plat::TReportSystemData::DateTime;
  printed->Prefix = "Printed at ";
  (pageFirst ? printed : page)->Alignment = plat::TReportAlignment::Right;
}

void CheckPrinter(const TfrmQV7& main) {
  if (!main.PrinterAvailable())
    throw plat::Exception(
        "You do not have a default printer defined.\r\rTo preview or print reports a printer must be defined, though "
        "not necessarily attached.");
}

TWizardButtons AddWizardButtons(QWidget* wizard, QVBoxLayout* layout, std::function<void()> back,
                                std::function<void()> next, std::function<void()> cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  TWizardButtons buttons;
  const struct {
    QPushButton** Button;
    const char* Caption;
    const char* Name;
    std::function<void()> Click;
  } made[] = {{&buttons.Back, "< &Back", "btnBack", std::move(back)},
              {&buttons.Next, "&Next >", "btnNext", std::move(next)},
              {&buttons.Cancel, "Cancel", "btnCancel", std::move(cancel)}};
  for (const auto& button : made) {
    *button.Button = new QPushButton(QString::fromLatin1(button.Caption), wizard);
    (*button.Button)->setObjectName(QString::fromLatin1(button.Name));
    // The lambda holds its own copy of the click function, as the array is gone when this function
    // returns. Naming the wizard as context ends the connection when the wizard is destroyed.
    QObject::connect(*button.Button, &QPushButton::clicked, wizard,
                     [click = button.Click] { plat::Guard([&] { click(); }); });
    row->addWidget(*button.Button);
  }
  buttons.Next->setDefault(true);
  layout->addLayout(row);
  return buttons;
}

void PreviewReport(std::unique_ptr<plat::TReport> report, const std::function<void()>& select) {
  select();
  plat::TQtTextMetrics metrics;
  report->Layout(metrics);
  // Ownership is given up only after select and Layout, so an exception from either still frees
  // the report. From here the callback passed to ShowPreview deletes it.
  plat::TReport* shown = report.release();
  ShowPreview(*shown, [shown] { delete shown; });
}

void LockForRun(kestro::TKESTROTable& table, const std::string& message) {
  for (;;) {
    try {
      table.LockTable();
      return;
    } catch (const kestro::EKESTROEngineError&) {
      // Retry goes round the loop and tries the lock again. Engine errors of any kind bring up the
      // question; other exceptions pass straight through.
      if (plat::MessageDlg(message, plat::mtError, plat::mbRetry | plat::mbCancel) != plat::mrRetry)
        throw;
    }
  }
}

void MarkPrinted(plat::TDataSet& selection, kestro::TKESTROTable& table, const char* keyField, const char* flag,
                 const std::function<void()>& step) {
  // Locate moves the table while the selection keeps its own place. Each row is posted by itself,
  // so an error part way leaves the earlier marks set. step is not called for a row that is gone,
  // so a progress count can end below the selection's number.
  for (selection.First(); !selection.Eof(); selection.Next()) {
    if (!table.Locate(keyField, selection.FieldByName(keyField)->AsVariant(), {}))
      continue;
    table.Edit();
    table.FieldByName(flag)->SetAsBoolean(true);
    table.Post();
    step();
  }
}

void ReleaseRun(kestro::TKESTROTable& table) {
  // The marks are flushed while the lock is still held, before another user can take the table.
  table.FlushBuffers();
  table.UnlockTable();
  table.Close();
}

bool ChooseRunPrinter(plat::TPrintOptions& options, int copies, bool collate) {
  plat::TPrintDialogRequest choice;
  choice.AllowPageRange = false;
  choice.Copies = copies;
  choice.Collate = collate;
  if (!plat::Messages().PrintDialog(choice))
    return false;
  options.Copies = choice.Copies;
  options.Collate = choice.Collate;
  options.PrinterName = choice.PrinterName;
  return true;
}

void PrintRunReport(plat::TReport& report, const plat::TPrintOptions& options, const TRunPrinter& newPrinter) {
  plat::TQtTextMetrics metrics;
  const plat::TPageModel& model = report.Layout(metrics);
  std::unique_ptr<plat::TReportPrinter> printer =
      newPrinter ? newPrinter(options.PrinterName) : plat::CreateSystemPrinter(options.PrinterName);
  // Collated copies, or copies the printer cannot make, go as one job per
  // copy (PrintPages decides).
  plat::PrintPages(model, report.Title, *printer, options);
}

QLabel* AddRunDialogFoot(QDialog* dialog, QVBoxLayout* layout, const std::function<void()>& ok,
                         const std::function<void()>& cancel) {
  auto* label = new QLabel(dialog);
  label->setObjectName(QStringLiteral("lblMessage"));
  layout->insertWidget(0, label);
  const TDialogButtons buttons = AddOKCancel(dialog, layout);
  // These runs have always let a focused Cancel take Enter.
  buttons.Cancel->setAutoDefault(true);
  // Both functions are copied into the connections, so what they capture must live as long as the
  // dialog. Cancel's runs outside the guard and has to deal with its own errors.
  QObject::connect(buttons.OK, &QPushButton::clicked, dialog, [ok] { plat::Guard([&] { ok(); }); });
  QObject::connect(buttons.Cancel, &QPushButton::clicked, dialog, [cancel] { cancel(); });
  return label;
}

}  // namespace qv7
