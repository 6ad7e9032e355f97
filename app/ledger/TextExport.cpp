/*
 * Turns dataset rows into separated text lines and saves them to a file the user picks. ExportRows
 * hands ExportText a callback around ExportLines, because the separator depends on the file name
 * and is known only after the dialog; a cancelled dialog therefore reads no rows. ExportLines
 * walks the rows and lets AppendExportValue choose the format per column. The Append helpers write
 * straight into the growing line, and QuoteExportField and ExportNumber wrap them for callers that
 * want a separate string.
 */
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
  // Each pass copies up to and including the quote found, then adds a second one, so 5" pipe
  // becomes "5"" pipe" with the outer quotes.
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
  // Looking for a dot or a slash, whichever comes last, keeps a dot in a folder name from
  // counting: "a.xls/list" stops at the slash and gets a comma.
  const std::size_t dot = fileName.find_last_of("./");
  if (dot == std::string::npos || fileName[dot] != '.')
    return ',';
  std::string extension = fileName.substr(dot + 1);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "xls" ? '\t' : ',';
}

std::string ExportDate(double date) { return plat::DateToStr(date, plat::UserFormatSettings()); }

namespace {

// Appends the general number text of Number. Whole numbers and whole cents,
// nearly every value a list exports, are written from their digits: within
// 1e13 the general format's fifteen digits give exactly those.
void AppendExportNumber(std::string& line, double number) {
  const double cents = number * 100;
  // A product that is not exactly whole takes the general format below: 0.29 * 100 gives
  // 28.999999999999996 in a double. NaN and infinities fail the range test, and signbit keeps out
  // negative numbers and negative zero.
  if (std::fabs(number) < 1e13 && cents == std::trunc(cents) && !std::signbit(number)) {
    const auto whole = static_cast<long long>(cents);
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, whole / 100);
    line.append(digits, written.ptr);
    // 1234.5 gives whole = 123450, so "1234" is followed by the separator and "5", the final zero
    // being dropped. A remainder of 5 is written "05", and a remainder of 0 writes no separator.
    if (const int fraction = static_cast<int>(whole % 100); fraction != 0) {
      line += plat::UserFormatSettings().DecimalSeparator;
      line += static_cast<char>('0' + fraction / 10);
      if (fraction % 10 != 0)
        line += static_cast<char>('0' + fraction % 10);
    }
    return;
  }
  // The range and cents tests are symmetrical, so the negated number passes the first branch and
  // the recursion is one level deep.
  if (number < 0 && number > -1e13 && cents == std::trunc(cents)) {
    line += '-';
    AppendExportNumber(line, -number);
    return;
  }
  line += plat::FloatToStr(number, plat::UserFormatSettings());
}

// The last date a Date column wrote and its text: rows in date order repeat
// their dates.
struct TDateText {
  // NaN differs from every value, so the first date of a column is formatted whatever it is, even
  // 0.
  double Date = std::nan("");
  std::string Text;
};

// Appends the value of Field as its column asks to Line.
void AppendExportValue(std::string& line, plat::TField& field, TExportValue value, const plat::TFormatSettings& dates,
                       TDateText& lastDate) {
  switch (value) {
    case TExportValue::Text:
      AppendQuotedExportField(line, field.AsString());
      return;
    case TExportValue::Number:
      // A null adds nothing, but ExportLines still writes the separators around it, so later
      // columns keep their places.
      if (!field.IsNull())
        AppendExportNumber(line, field.AsFloat());
      return;
    case TExportValue::Date:
      if (!field.IsNull()) {
        const double date = field.AsDateTime();
        if (date != lastDate.Date) {
          lastDate.Text = plat::DateToStr(date, dates);
          lastDate.Date = date;
        }
        line += lastDate.Text;
      }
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

std::string ExportNumber(double value) {
  std::string text;
  AppendExportNumber(text, value);
  return text;
}

std::vector<std::string> ExportLines(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, char separator,
                                     const plat::TFormatSettings& dates) {
  std::vector<std::string> lines;
  std::string heading;
  std::vector<plat::TField*> fields;
  // The fields are looked up once here and their pointers reused for every row. Until the first
  // one is added, fields is empty, which keeps a separator from leading the heading.
  for (const TExportColumn& column : columns) {
    if (!fields.empty())
      heading += separator;
    heading += column.Heading;
    fields.push_back(rows.FieldByName(column.Field));
  }
  lines.push_back(heading);
  // Each column has its own remembered date, so two Date columns in one row do not displace each
  // other's text.
  std::vector<TDateText> lastDates(fields.size());
  rows.DisableControls();
  // An empty dataset has no row to return to; the empty bookmark skips the GotoBookmark below.
  const plat::TBookmark mark = rows.IsEmpty() ? plat::TBookmark() : rows.GetBookmark();
  try {
    std::size_t longest = heading.size();
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::string& line = lines.emplace_back();
      line.reserve(longest);
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
          line += separator;
        AppendExportValue(line, *fields[i], columns[i].Value, dates, lastDates[i]);
      }
      // The next line reserves the longest length so far, which saves regrowing the string field
      // by field.
      longest = std::max(longest, line.size());
    }
  } catch (...) {
    rows.EnableControls();
    throw;
  }
  // The row is restored while the controls are still disabled, so they show neither the walk nor
  // the jump back.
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
  // Binary mode keeps the stream from translating line ends, so the CR LF written below reaches
  // the file unchanged.
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) {
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.write("\r\n", 2);
  }
  // Closing flushes what is still buffered, and stream errors stick, so this one test catches a
  // failed open, write or flush.
  out.close();
  if (!out)
    throw plat::Exception("Cannot create file \"" + fileName + "\"");
}

bool ExportRows(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, const std::string& fileName,
                const plat::TFormatSettings& dates) {
  // Capturing by reference works because ExportText calls the callback before it returns and does
  // not keep it.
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
