// The sample company's tests' support: a company folder made from the
// schema and built through its own session and database components (no
// window; a forked child can use it too), a dump of a table as text lines,
// and the fixtures transcribed from the tables the sample's rows come from,
// with the anchors of the build put in.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/sample_import/SampleCompany.h"
#include "app/sample_import/SampleRows.h"
#include "app/shell/schema/CompanyTables.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/DateTimeText.h"
#include "platform/data/Field.h"
#include "tests/support/TempDir.h"

namespace qv7test {

namespace fs = std::filesystem;

inline constexpr const char* kNullText = "<null>";

// A company folder with its own session and database components.
class TSampleFolder {
public:
  // Session names must be unique in the process; Tag makes them so.
  TSampleFolder(const std::string& folder, const std::string& tag) {
    session_.SetSessionName("Sample" + tag);
    database_.SetSessionName("Sample" + tag);
    database_.SetDatabaseName("SampleDb" + tag);
    database_.SetDirectory(folder);
  }
  ~TSampleFolder() {
    database_.CloseDataSets();
    database_.Close();
    session_.Close();
    // The main window's tests set up the engine's settings, which an
    // active engine refuses.
    kestro::Engine()->SetActive(false);
  }

  kestro::TKESTRODatabase& Database() { return database_; }
  void CreateTables() { qv7::CreateAllTables({session_.SessionName(), database_.DatabaseName()}); }
  void Build(const qv7::TSampleBuild& build) { qv7::BuildSampleCompany(database_, build); }

  // The table's rows in its primary key order (file order without one): a
  // header line of the column names, then one line per row, values by
  // tabs, as FieldText writes them.
  std::vector<std::string> Dump(const std::string& table);
  std::size_t RowCount(const std::string& table) { return Dump(table).size() - 1; }

private:
  kestro::TKESTROSession session_;
  kestro::TKESTRODatabase database_;
};

inline std::string NumberText(double value) {
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

inline std::string DateText(double date) {
  int y = 0, m = 0, d = 0;
  kestro::DecodeDate(date, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

// "<null>", texts as they are, integers in decimal, "true"/"false", numbers
// in their shortest exact form, dates as yyyy-mm-dd. A text field stores an
// empty text as null, so a null text reads as empty.
inline std::string FieldText(plat::TField& field) {
  if (field.IsNull())
    return field.DataType() == plat::ftString || field.DataType() == plat::ftMemo ? "" : kNullText;
  switch (field.DataType()) {
    case plat::ftBoolean:
      return field.AsBoolean() ? "true" : "false";
    case plat::ftFloat:
    case plat::ftCurrency:
      return NumberText(field.AsFloat());
    case plat::ftDate:
      return DateText(field.AsDateTime());
    default:
      return field.AsString();
  }
}

inline std::vector<std::string> TSampleFolder::Dump(const std::string& table) {
  kestro::TKESTROTable t;
  t.SetSessionName(session_.SessionName());
  t.SetDatabaseName(database_.DatabaseName());
  t.SetTableName(table);
  t.Open();
  auto line = [&](auto&& text) {
    std::string joined;
    for (int i = 0; i < t.Fields().Count(); ++i) {
      if (i > 0)
        joined.push_back('\t');
      joined.append(text(*t.Fields()[i]));
    }
    return joined;
  };
  std::vector<std::string> lines = {line([](plat::TField& f) { return f.FieldName(); })};
  for (t.First(); !t.Eof(); t.Next())
    lines.push_back(line(FieldText));
  t.Close();
  return lines;
}

// The build on a date, in a set.
inline qv7::TSampleBuild BuildOn(int year, int month, int day, bool canada) {
  qv7::TSampleBuild build;
  build.Anchors = qv7::SampleAnchors(kestro::EncodeDate(year, month, day) + 0.75);
  build.Canada = canada;
  return build;
}

// The fixture of Table in a set (the set's own file, else the one both
// sets share), "{Name}" tokens replaced by the build's anchors.
inline std::vector<std::string> Fixture(const std::string& table, const qv7::TSampleBuild& build) {
  const fs::path root = QV7_SAMPLE_FIXTURES;
  fs::path file = root / (build.Canada ? "Canada" : "Generic") / (table + ".tsv");
  if (!fs::exists(file))
    file = root / "Both" / (table + ".tsv");
  std::ifstream in(file);
  EXPECT_TRUE(in.good()) << file;
  const qv7::TSampleAnchors& a = build.Anchors;
  const std::map<std::string, std::string> tokens = {
      {"{CurrentYear}", std::to_string(a.CurrentYear)},
      {"{CurrentMonth}", std::to_string(a.CurrentMonth)},
      {"{PriorMonth}", std::to_string(a.PriorMonth)},
      {"{PriorMonthYear}", std::to_string(a.PriorMonthYear)},
      {"{SecondPriorMonth}", std::to_string(a.SecondPriorMonth)},
      {"{SecondPriorMonthYear}", std::to_string(a.SecondPriorMonthYear)},
      {"{EndOfSecondPrior}", DateText(kestro::EncodeDate(a.PriorMonthYear, a.PriorMonth, 1) - 1)},
      {"{EndOfPrior}", DateText(kestro::EncodeDate(a.CurrentYear, a.CurrentMonth, 1) - 1)},
  };
  // Dates: {Prior:N} and {Current:N}, day N of the prior or current month;
  // {Today} and {Today+N}. {PerPeriod:K:C}: C + K x SecondPriorMonth.
  auto date = [&](const std::string& token) -> std::string {
    const std::size_t colon = token.find(':'), plus = token.find('+');
    if (token.rfind("{Prior:", 0) == 0)
      return DateText(kestro::EncodeDate(a.PriorMonthYear, a.PriorMonth, std::stoi(token.substr(colon + 1))));
    if (token.rfind("{Current:", 0) == 0)
      return DateText(kestro::EncodeDate(a.CurrentYear, a.CurrentMonth, std::stoi(token.substr(colon + 1))));
    if (token.rfind("{PerPeriod:", 0) == 0) {
      const std::size_t second = token.find(':', colon + 1);
      return NumberText(std::stod(token.substr(second + 1)) +
                        std::stod(token.substr(colon + 1, second - colon - 1)) * a.SecondPriorMonth);
    }
    if (token.rfind("{Today", 0) == 0)
      return DateText(a.Today + (plus == std::string::npos ? 0 : std::stoi(token.substr(plus + 1))));
    ADD_FAILURE() << "unknown token " << token;
    return token;
  };
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    for (std::size_t at = line.find('{'); at != std::string::npos; at = line.find('{', at)) {
      const std::string token = line.substr(at, line.find('}', at) + 1 - at);
      const auto known = tokens.find(token);
      const std::string value = known != tokens.end() ? known->second : date(token);
      line.replace(at, token.size(), value);
    }
    lines.push_back(line);
  }
  return lines;
}

// The names of the tables of a part of the sample.
inline std::vector<std::string> NamesOf(std::span<const qv7::TSampleTable> tables) {
  std::vector<std::string> names;
  for (const qv7::TSampleTable& table : tables)
    names.emplace_back(table.Name);
  return names;
}

using TDumpRow = std::map<std::string, std::string>;

// A dump's rows as column name -> value text.
inline std::vector<TDumpRow> ParseDump(const std::vector<std::string>& dump) {
  auto split = [](const std::string& line) {
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      cells.push_back(line.substr(from, tab - from));
    cells.push_back(line.substr(from));
    return cells;
  };
  const std::vector<std::string> names = split(dump.at(0));
  std::vector<TDumpRow> rows;
  for (std::size_t i = 1; i < dump.size(); ++i) {
    const std::vector<std::string> cells = split(dump[i]);
    TDumpRow row;
    for (std::size_t c = 0; c < names.size() && c < cells.size(); ++c)
      row[names[c]] = cells[c];
    rows.push_back(row);
  }
  return rows;
}

inline bool IsNull(const std::string& text) { return text == kNullText; }
inline double Number(const std::string& text) { return IsNull(text) ? 0 : std::stod(text); }
inline long long Cents(const std::string& text) { return std::llround(std::stold(IsNull(text) ? "0" : text) * 100); }
// The rows whose Column holds Value; the first of them.
inline std::vector<TDumpRow> Where(const std::vector<TDumpRow>& rows, const std::string& column, const std::string& value) {
  std::vector<TDumpRow> found;
  for (const TDumpRow& row : rows)
    if (row.at(column) == value)
      found.push_back(row);
  return found;
}
inline const TDumpRow& One(const std::vector<TDumpRow>& rows, const std::string& column, const std::string& value) {
  static const TDumpRow none;
  for (const TDumpRow& row : rows)
    if (row.at(column) == value)
      return row;
  ADD_FAILURE() << "no row with " << column << " " << value;
  return none;
}

// Samples built into fresh companies of one temporary folder.
class TSampleBuilds : public ::testing::Test {
protected:
  // A fresh company built as Build says; the dumps of Tables.
  std::map<std::string, std::vector<std::string>> BuildAndDump(const qv7::TSampleBuild& build,
                                                               const std::vector<std::string>& tables) {
    const std::string folder = dir.File("Company" + std::to_string(++builds));
    fs::create_directories(folder);
    TSampleFolder company(folder, std::to_string(builds));
    company.CreateTables();
    company.Build(build);
    std::map<std::string, std::vector<std::string>> dumps;
    for (const std::string& table : tables)
      dumps[table] = company.Dump(table);
    return dumps;
  }

  // Builds each set on the date; each table's dump must equal its fixture,
  // and the sets may differ only in the columns named Regional.
  void ExpectFixturesAndSetsDifferingOnlyIn(int year, int month, int day, const std::vector<std::string>& tables,
                                            const std::set<std::string>& regional) {
    std::map<std::string, std::vector<std::string>> sets[2];
    for (bool canada : {true, false}) {
      SCOPED_TRACE(std::to_string(month) + (canada ? " Canada" : " Generic"));
      const qv7::TSampleBuild build = BuildOn(year, month, day, canada);
      sets[canada] = BuildAndDump(build, tables);
      for (const std::string& table : tables)
        EXPECT_EQ(sets[canada][table], Fixture(table, build)) << table;
    }
    ExpectSetsDifferingOnlyIn(sets, tables, regional);
  }

  // The dumps of the generic (Sets[0]) and the Canadian set (Sets[1]) differ
  // only in the columns named Regional.
  static void ExpectSetsDifferingOnlyIn(std::map<std::string, std::vector<std::string>> (&sets)[2],
                                        const std::vector<std::string>& tables, const std::set<std::string>& regional) {
    for (const std::string& table : tables) {
      const std::vector<TDumpRow> canadian = ParseDump(sets[1][table]), generic = ParseDump(sets[0][table]);
      ASSERT_EQ(canadian.size(), generic.size()) << table;
      for (std::size_t r = 0; r < canadian.size(); ++r)
        for (const auto& [column, value] : canadian[r])
          if (generic[r].at(column) != value) {
            EXPECT_TRUE(regional.count(table + "." + column)) << table << "." << column << " differs";
          }
    }
  }

  TTempDir dir;
  int builds = 0;
};

}  // namespace qv7test
