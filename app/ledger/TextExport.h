// The text export of the lists and inquiries (AP invoices here; GL
// history, GL totals and inventory history use it too): the save dialog,
// then a heading line and one line per row of a dataset from its first,
// the fields joined by a TAB while the file keeps the extension "xls" and
// by a comma otherwise, with no separator after the last. Texts are quoted
// (QuoteExportField); other values are written as their column asks. The
// dataset is left on the row it was on, its controls not redrawn meanwhile.
// GUI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/data/FormatSettings.h"

namespace plat {
class TDataSet;
}

namespace qv7 {

// How a column's value is written.
enum class TExportValue {
  Text,     // quoted
  Number,   // plain number text, no thousands separators ("1234.5")
  Date,     // the short date format
  YesNo,    // "Yes" or "No"; empty for null
  Display,  // the field's display text (its display format)
};

struct TExportColumn {
  const char* Heading;
  const char* Field;
  TExportValue Value;
};

// The eight quoted columns the ledger's inquiries start their lines with:
// "GLAccount", "Sub1" to "Sub3", "AccountName", "Sub1Name" to "Sub3Name".
std::vector<TExportColumn> AccountExportColumns();

// Wrapped in double quotes with each inner double quote doubled; an empty
// text stays empty, without quotes.
std::string QuoteExportField(const std::string& text);
// A TAB for a file name ending in ".xls" (any case), else a comma.
char ExportSeparator(const std::string& fileName);
// A date in the short date format of the user's settings; empty for null.
std::string ExportDate(double date);
// A Number column's text of Value: the general number format of the user's
// settings (FloatToStr).
std::string ExportNumber(double value);

// The export's lines (heading line first), without line ends; dates in
// Dates' short date format.
std::vector<std::string> ExportLines(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, char separator,
                                     const plat::TFormatSettings& dates = plat::UserFormatSettings());
// Writes the lines to FileName, replacing it, each ended by CR LF. Raises
// "Cannot create file \"" + name + "\"" when it cannot be written.
void SaveExportLines(const std::string& fileName, const std::vector<std::string>& lines);

// The save dialog (default extension "xls", FileName proposed, the filter
// "Excel files (*.xls)|*.xls|Text files (*.txt)|*.txt"); cancelled: false,
// nothing done. Otherwise the rows are exported to the chosen file.
bool ExportRows(plat::TDataSet& rows, const std::vector<TExportColumn>& columns, const std::string& fileName,
                const plat::TFormatSettings& dates = plat::UserFormatSettings());
// The same save dialog, then the lines Lines makes for the chosen file's
// separator written to it.
bool ExportText(const std::string& fileName, const std::function<std::vector<std::string>(char separator)>& lines);

}  // namespace qv7
