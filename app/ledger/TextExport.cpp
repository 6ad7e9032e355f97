#include "app/ledger/TextExport.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/Messages.h"

namespace qv7 {

std::vector<TExportColumn> AccountExportColumns() {
  return {{"GLAccount", "GLAccount", TExportValue::Text},
          {"Sub1", "SubAccount1", TExportValue::Text},
          {"Sub2", "SubAccount2", TExportValue::Text},
          {"Sub3", "SubAccount3", TExportValue::Text},
          {"AccountName", "AccountName", TExportValue::Text},
          {"Sub1Name", "SubAccount1Name", TExportValue::Text},
          {"Sub2Name", "SubAccount2Name", TExportValue::Text},
          {"Sub3Name", "SubAccount3Name", TExportValue::Text}};
}

namespace {

// Appends Text quoted (see QuoteExportField) to Line.
void AppendQuotedExportField(std::string& line, const std::string& text) {
  if (text.empty())
    return;
  line += '"';
  std::size_t from = 0;
  for (std::size_t quote = text.find('"'); quote != std::string::npos; quote = text.find('"', from)) {
    line.append(text, from, quote + 1 - from);
    line += '"';
    from = quote + 1;
  }
  line.append(text, from, std::string::npos);
  line += '"';
}

}  // namespace

std::string QuoteExportField(const std::string& text) {
  std::string quoted;
  AppendQuotedExportField(quoted, text);
  return quoted;
}

char ExportSeparator(const std::string& fileName) {
  const std::size_t dot = fileName.find_last_of("./");
  if (dot == std::string::npos || fileName[dot] != '.')
    return ',';
  std::string extension = fileName.substr(dot + 1);
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "xls" ? '\t' : ',';
}

std::string ExportDate(double date) { return plat::DateToStr(date, plat::UserFormatSettings()); }

namespace {

// Appends the value of Field as its column asks to Line.
void AppendExportValue(std::string& line, plat::TField& field, TExportValue value, const plat::TFormatSettings& dates) {
  switch (value) {
    case TExportValue::Text:
      AppendQuotedExportField(line, field.AsString());
      return;
    case TExportValue::Number: {
      if (field.IsNull())
        return;
      const double number = field.AsFloat();
      // Whole numbers (years, periods, ages) are their digits in any format;
      // the general formatter is for the rest.
      if (number != 0 && std::fabs(number) < 1e15 && number == std::trunc(number)) {
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(number));
        line.append(digits, written.ptr);
        return;
      }
      line += plat::FloatToStr(number, plat::UserFormatSettings());
      return;
    }
    case TExportValue::Date:
      if (!field.IsNull())
        line += plat::DateToStr(field.AsDateTime(), dates);
      return;
    case TExportValue::YesNo:
      if (!field.IsNull())
        line += field.AsBoolean() ? "Yes" : "No";
      return;
    case TExportValue::Display:
      line += field.DisplayText();
      return;
  }
}

}  // namespace

std::vector<std::string> ExportLines(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, char separator,
                                     const plat::TFormatSettings& dates) {
  std::vector<std::string> lines;
  std::string heading;
  std::vector<plat::TField*> fields;
  for (const TExportColumn& column : columns) {
    if (!fields.empty())
      heading += separator;
    heading += column.Heading;
    fields.push_back(rows.FieldByName(column.Field));
  }
  lines.push_back(heading);
  rows.DisableControls();
  const plat::TBookmark mark = rows.IsEmpty() ? plat::TBookmark() : rows.GetBookmark();
  try {
    std::size_t longest = heading.size();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string& line = lines.emplace_back();
      line.reserve(longest);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
          line += separator;
        AppendExportValue(line, *fields[i], columns[i].Value, dates);
      }
      longest = std::max(longest, line.size());
    }
  } catch (...) {
    rows.EnableControls();
    throw;
  }
  try {
    if (!mark.empty())
      rows.GotoBookmark(mark);
  } catch (...) {
    // The row may have gone meanwhile; the export is what counts.
  }
  rows.EnableControls();
  return lines;
}

void SaveExportLines(const std::string& fileName, const std::vector<std::string>& lines) {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines)
    out << line << "\r\n";
  out.close();
  if (!out)
    throw plat::Exception("Cannot create file \"" + fileName + "\"");
}

bool ExportRows(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, const std::string& fileName,
                const plat::TFormatSettings& dates) {
  return ExportText(fileName, [&](char separator) { return ExportLines(rows, columns, separator, dates); });
}

bool ExportText(const std::string& fileName, const std::function<std::vector<std::string>(char separator)>& lines) {
  plat::TFileDialogRequest request;
  request.FileName = fileName;
  request.DefaultExtension = "xls";
  request.Filter = "Excel files (*.xls)|*.xls|Text files (*.txt)|*.txt";
  std::string chosen;
  if (!plat::Messages().SaveFileDialog(request, chosen))
    return false;
  SaveExportLines(chosen, lines(ExportSeparator(chosen)));
  return true;
}

}  // namespace qv7
