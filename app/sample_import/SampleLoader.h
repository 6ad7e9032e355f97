// The sample company's rows as data and the loader that appends them. A
// table's rows are value lists in the order of the table's columns, one
// value per column; a value is a constant, null, nothing at all (an
// auto-increment column the engine numbers), a text that differs between
// the Canadian and the generic set, or a date or number placed from the
// day of the build (the anchors). Tables of rows are static and read-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/data/Variant.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

// The build's anchors: today and the current, prior and second prior months
// with their years. The fiscal periods of the sample are calendar months.
struct TSampleAnchors {
  plat::TDateTime Today = 0;  // the date only
  int CurrentYear = 0, CurrentMonth = 0;
  int PriorMonth = 0, PriorMonthYear = 0;
  int SecondPriorMonth = 0, SecondPriorMonthYear = 0;
};

// The anchors of a build at Now (its time of day dropped).
TSampleAnchors SampleAnchors(plat::TDateTime now);

inline constexpr const char* kCanadaSet = "Canada";
inline constexpr const char* kGenericSet = "Generic";

// "Canada" when the English country name is exactly "Canada", else "Generic".
std::string SampleSetName(const std::string& countryName);

// What a build reads: its anchors and its data set.
struct TSampleBuild {
  TSampleAnchors Anchors;
  bool Canada = false;
};

// One anchor as a number (a fiscal period or its year).
enum class TAnchor : std::uint8_t {
  CurrentYear,
  CurrentMonth,
  PriorMonth,
  PriorMonthYear,
  SecondPriorMonth,
  SecondPriorMonthYear,
};

// Where a date is counted from: a day of the prior or current month, the day
// before day 1 of the prior or current month plus a number of days (the end
// of the second prior or of the prior month), or today plus days.
enum class TDateFrom : std::uint8_t {
  DayOfPriorMonth,
  DayOfCurrentMonth,
  EndOfSecondPriorMonth,
  EndOfPriorMonth,
  Today
};

struct TSampleValue {
  enum TKind : std::uint8_t {
    Nil,
    Null,
    Integer,
    Float,
    Boolean,
    Text,
    AccountText,
    Date,
    AnchorNumber,
    Computed,
    PeriodText,
    PerPeriod
  };
  TKind Kind = Nil;
  std::int64_t Number = 0;  // Integer, Boolean, the day or days of a Date
  double Decimal = 0;
  const char* Canadian = nullptr;  // Text and AccountText
  const char* Generic = nullptr;   // Text: the generic set's text (null: the same)
  std::uint8_t From = 0;           // TDateFrom, TAnchor, or for a Text 1 when the generic set has null
  plat::Variant (*Compute)(const TSampleBuild&) = nullptr;
  const char* Between = nullptr;  // PeriodText: between the month and the year
  const char* Suffix = nullptr;   // PeriodText: after the year
};

// The value constructors the row tables are written with.
constexpr TSampleValue NoValue() { return {}; }
constexpr TSampleValue Null() { return {TSampleValue::Null}; }
constexpr TSampleValue I(std::int64_t n) { return {TSampleValue::Integer, n}; }
constexpr TSampleValue F(double d) { return {TSampleValue::Float, 0, d}; }
constexpr TSampleValue B(bool b) { return {TSampleValue::Boolean, b ? 1 : 0}; }
// A text, the same in both sets or as each set has it.
constexpr TSampleValue T(const char* both) { return {TSampleValue::Text, 0, 0, both}; }
constexpr TSampleValue T(const char* canadian, const char* generic) {
  return {TSampleValue::Text, 0, 0, canadian, generic};
}
// A text of the Canadian set that the generic set leaves null.
constexpr TSampleValue CanadianOnly(const char* canadian) { return {TSampleValue::Text, 0, 0, canadian, nullptr, 1}; }
// An account's name: the generic set replaces the Canadian currency and tax
// names in it (RegionalAccountName).
constexpr TSampleValue Account(const char* canadian) { return {TSampleValue::AccountText, 0, 0, canadian}; }
// Day Day of the month From, or (the End... and Today forms) From plus Day days.
constexpr TSampleValue D(TDateFrom from, int day) {
  return {TSampleValue::Date, day, 0, nullptr, nullptr, static_cast<std::uint8_t>(from)};
}
constexpr TSampleValue A(TAnchor anchor) {
  return {TSampleValue::AnchorNumber, 0, 0, nullptr, nullptr, static_cast<std::uint8_t>(anchor)};
}
// The set's prefix, the month of the prior or current period (From), Between,
// its year and Suffix: numbers without leading zeros.
constexpr TSampleValue PeriodText(const char* canadian, const char* generic, TAnchor month, const char* between,
                                  const char* suffix) {
  return {TSampleValue::PeriodText,         0,       0,       canadian, generic,
          static_cast<std::uint8_t>(month), nullptr, between, suffix};
}
// Constant plus PerPeriod times the periods from the start of the fiscal
// year to the end of the second prior month (SecondPriorMonth).
constexpr TSampleValue PerPeriod(std::int64_t perPeriod, double constant) {
  return {TSampleValue::PerPeriod, perPeriod, constant};
}
constexpr TSampleValue Fn(plat::Variant (*compute)(const TSampleBuild&)) {
  return {TSampleValue::Computed, 0, 0, nullptr, nullptr, 0, compute};
}

// A company table's sample rows: Columns names the table's columns in their
// stored order; Values holds Rows value lists of Columns.size() values each.
struct TSampleTable {
  const char* Name = nullptr;
  std::span<const char* const> Columns;
  const TSampleValue* Values = nullptr;
  std::size_t Rows = 0;
  // A table the builder opens shared (the company record, held open by the
  // main window).
  bool Shared = false;

  std::span<const TSampleValue> Row(std::size_t i) const { return {Values + i * Columns.size(), Columns.size()}; }
};

template <std::size_t W, std::size_t R>
constexpr TSampleTable RowsOf(const char* name, const char* const (&columns)[W], const TSampleValue (&rows)[R][W],
                              bool shared = false) {
  return {name, columns, &rows[0][0], R, shared};
}

// The generic set's form of an account name of the Canadian set.
std::string RegionalAccountName(const std::string& canadian);

// The value as a build appends it (an empty variant for NoValue, which the
// append leaves unassigned).
plat::Variant SampleVariant(const TSampleValue& value, const TSampleBuild& build);

// Appends the rows of Table to its table in Database (one component of its
// own, exclusive unless the table is Shared, closed and freed at the end,
// also on failure); raises what the engine raises.
void AppendSampleRows(kestro::TKESTRODatabase& database, const TSampleTable& table, const TSampleBuild& build);

}  // namespace qv7
