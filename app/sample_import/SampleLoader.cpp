// The sample rows' loader: each value resolved against the build, each row
// appended in one append-and-post.
#include "app/sample_import/SampleLoader.h"

#include <cmath>
#include <memory>
#include <stdexcept>

#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/DateTimeText.h"

namespace qv7 {

// Turns the described sample rows into table records. A build fixes its anchors from one moment
// with SampleAnchors and keeps them with the choice of set in a TSampleBuild; AppendSampleRows
// then walks a table's rows and has SampleVariant resolve each value, with AnchorOf and DateOf
// supplying numbers and dates. Tables that belong together should get the same TSampleBuild:
// anchors taken anew after midnight at a month's end would place their rows in different periods.
TSampleAnchors SampleAnchors(plat::TDateTime now) {
  TSampleAnchors a;
  a.Today = std::floor(now);
  int day = 0;
  kestro::DecodeDate(a.Today, a.CurrentYear, a.CurrentMonth, day);
  if (a.CurrentMonth == 1) {
    a.PriorMonth = 12;
    a.PriorMonthYear = a.CurrentYear - 1;
  } else {
    a.PriorMonth = a.CurrentMonth - 1;
    a.PriorMonthYear = a.CurrentYear;
  }
  if (a.CurrentMonth <= 2) {
    // January gives 11 and February 12, both in the year before.
    a.SecondPriorMonth = a.CurrentMonth + 10;
    a.SecondPriorMonthYear = a.CurrentYear - 1;
  } else {
    a.SecondPriorMonth = a.CurrentMonth - 2;
    a.SecondPriorMonthYear = a.CurrentYear;
  }
  return a;
}

std::string SampleSetName(const std::string& countryName) { return countryName == "Canada" ? kCanadaSet : kGenericSet; }

std::string RegionalAccountName(const std::string& canadian) {
  static const char* const kReplacements[][2] = {
      {" - CAD", " - Domestic"},
      {" - USD", " - Foreign 1"},
      {" - GBP", " - Foreign 2"},
      {"GST Receivable", "Tax1 (GST) Receivable"},
      {"GST Payable", "Tax1 (GST) Payable"},
      {"PST Payable", "Tax2 Payable"},
      {"HST Payable", "Tax3 Payable"},
  };
  std::string name = canadian;
  // Each pair works on the result of the pairs before it, so a new replacement must not produce
  // text that a later pair matches.
  for (const auto& [from, to] : kReplacements) {
    const std::string_view needle = from, replacement = to;
    // The search resumes behind the inserted text, so a replacement that contained its own needle
    // could not loop forever.
    for (std::size_t at = name.find(needle); at != std::string::npos; at = name.find(needle, at + replacement.size()))
      name.replace(at, needle.size(), replacement);
  }
  return name;
}

namespace {

int AnchorOf(const TSampleAnchors& a, TAnchor anchor) {
  switch (anchor) {
    case TAnchor::CurrentYear:
      return a.CurrentYear;
    case TAnchor::CurrentMonth:
      return a.CurrentMonth;
    case TAnchor::PriorMonth:
      return a.PriorMonth;
    case TAnchor::PriorMonthYear:
      return a.PriorMonthYear;
    case TAnchor::SecondPriorMonth:
      return a.SecondPriorMonth;
    case TAnchor::SecondPriorMonthYear:
      return a.SecondPriorMonthYear;
  }
  throw std::logic_error("sample anchor out of range");
}

plat::TDateTime DateOf(const TSampleAnchors& a, TDateFrom from, int days) {
  switch (from) {
    case TDateFrom::DayOfPriorMonth:
      return kestro::EncodeDate(a.PriorMonthYear, a.PriorMonth, days);
    case TDateFrom::DayOfCurrentMonth:
      return kestro::EncodeDate(a.CurrentYear, a.CurrentMonth, days);
    case TDateFrom::EndOfSecondPriorMonth:
      // Day 1 of the prior month less one day avoids needing the month's length: in March 2024, 0
      // days gives 31 January and 1 day gives 1 February.
      return kestro::EncodeDate(a.PriorMonthYear, a.PriorMonth, 1) - 1 + days;
    case TDateFrom::EndOfPriorMonth:
      return kestro::EncodeDate(a.CurrentYear, a.CurrentMonth, 1) - 1 + days;
    case TDateFrom::Today:
      return a.Today + days;
  }
  throw std::logic_error("sample date base out of range");
}

}  // namespace

plat::Variant SampleVariant(const TSampleValue& value, const TSampleBuild& build) {
  switch (value.Kind) {
    case TSampleValue::Nil:
      return {};
    case TSampleValue::Null:
      return plat::Variant::Null();
    case TSampleValue::Integer:
      return plat::Variant::Int64(value.Number);
    case TSampleValue::Float:
      return value.Decimal;
    case TSampleValue::Boolean:
      return value.Number != 0;
    case TSampleValue::Text:
      // CanadianOnly sets From to 1. This test must come first, because Generic is null there too
      // and the next statement would fall back to the Canadian text.
      if (!build.Canada && value.From == 1)
        return plat::Variant::Null();
      return std::string(!build.Canada && value.Generic ? value.Generic : value.Canadian);
    case TSampleValue::AccountText:
      return build.Canada ? std::string(value.Canadian) : RegionalAccountName(value.Canadian);
    case TSampleValue::Date:
      return plat::Variant::Date(
          DateOf(build.Anchors, static_cast<TDateFrom>(value.From), static_cast<int>(value.Number)));
    case TSampleValue::AnchorNumber:
      return AnchorOf(build.Anchors, static_cast<TAnchor>(value.From));
    case TSampleValue::Computed:
      return value.Compute(build);
    case TSampleValue::PeriodText: {
      const TSampleAnchors& a = build.Anchors;
      // Any anchor other than PriorMonth selects the current month, and the year follows the same
      // choice, so in January a prior-month text reads 12 with last year.
      const bool prior = static_cast<TAnchor>(value.From) == TAnchor::PriorMonth;
      const char* prefix = !build.Canada && value.Generic ? value.Generic : value.Canadian;
      return std::string(prefix) + std::to_string(prior ? a.PriorMonth : a.CurrentMonth) + value.Between +
             std::to_string(prior ? a.PriorMonthYear : a.CurrentYear) + value.Suffix;
    }
    case TSampleValue::PerPeriod:
      // Number is the amount per period and Decimal the constant: with 100 and 50, a build in May
      // has second prior month 3 and gives 350.
      return value.Decimal + static_cast<double>(value.Number * build.Anchors.SecondPriorMonth);
  }
  throw std::logic_error("sample value kind out of range");
}

void AppendSampleRows(kestro::TKESTRODatabase& database, const TSampleTable& table, const TSampleBuild& build) {
  auto component = std::make_unique<kestro::TKESTROTable>();
  component->SetSessionName(database.SessionName());
  component->SetDatabaseName(database.DatabaseName());
  component->SetTableName(table.Name);
  component->SetExclusive(!table.Shared);
  component->Open();
  // One buffer serves all rows; each row has exactly as many values as there are columns, so
  // nothing of the previous row remains.
  std::vector<plat::Variant> values(table.Columns.size());
  for (std::size_t r = 0; r < table.Rows; ++r) {
    std::span<const TSampleValue> row = table.Row(r);
    for (std::size_t c = 0; c < row.size(); ++c)
      values[c] = SampleVariant(row[c], build);
    component->AppendRecord(values);
  }
  component->Close();
}

}  // namespace qv7
