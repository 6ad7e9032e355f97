#include "app/ledger/TextExport.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/ui/Messages.h"

namespace qv7 {

std::string QuoteExportField(const std::string& text) {
  if (text.empty())
    return {};
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"')
      quoted += '"';
  }
  return quoted + "\"";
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

std::string ValueText(plat::TField& field, TExportValue value) {
  switch (value) {
    case TExportValue::Text:
      return QuoteExportField(field.AsString());
    case TExportValue::Number:
      return field.IsNull() ? std::string() : plat::FloatToStr(field.AsFloat(), plat::UserFormatSettings());
    case TExportValue::Date:
      return field.IsNull() ? std::string() : ExportDate(field.AsDateTime());
    case TExportValue::YesNo:
      return field.IsNull() ? std::string() : field.AsBoolean() ? "Yes" : "No";
    case TExportValue::Display:
      return field.DisplayText();
  }
  return {};
}

}  // namespace

std::vector<std::string> ExportLines(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, char separator) {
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
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string line;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
          line += separator;
        line += ValueText(*fields[i], columns[i].Value);
      }
      lines.push_back(std::move(line));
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

bool ExportRows(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, const std::string& fileName) {
  return ExportText(fileName, [&](char separator) { return ExportLines(rows, columns, separator); });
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
