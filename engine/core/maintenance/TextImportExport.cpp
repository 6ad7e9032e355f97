// Delimited text into and out of a table (TDataCursor::ImportTable and
// ExportTable). One line per record, ended by CR LF; fields separated by the
// caller's delimiter; an optional first line of field names. Export quotes
// String values (a double quote doubled inside) and leaves NULL values and
// BLOB fields empty; dates, times and timestamps use the caller's patterns
// (a timestamp: date pattern, blank, time pattern), floats and BCD values
// the caller's decimal separator, every other type the canonical text.
// Import reads the file in 64 KB pieces through the tokenizer, one appended
// record per line; a line longer than a piece is an error.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/core/maintenance/TransferProgress.h"
#include "engine/library/system/ByteStream.h"
#include "engine/library/text/FieldConversion.h"
#include "engine/library/expression/ImportParser.h"
#include "engine/library/text/ValueText.h"

namespace kestro {

namespace {

constexpr std::size_t kTextPieceSize = 65536;
constexpr std::size_t kMaxOutputBuffer = 65535;
constexpr std::size_t kMaxValueText = 512;
// Room for a value text of 512 characters and for any stored value.
constexpr std::size_t kValueBufferSize = 1040;

// Raises Code naming the text file in place of the table.
[[noreturn]] void RaiseFileError(TDataCursor& cursor, std::uint16_t code, const std::string& fileName) {
  TEngineErrorContext names;
  names.DatabaseName = cursor.GetDatabaseName();
  names.TableName = fileName;
  cursor.Engine().RaiseError(code, names);
}

// The settings of the date, time and number texts. A pattern's "/" and ":"
// stand for themselves, so that an export reads back with the same
// patterns: the import cuts its numbers at the pattern's own characters.
const TFormatSettings& TransferSettings() {
  static const TFormatSettings settings = [] {
    TFormatSettings s = DefaultFormatSettings();
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    return s;
  }();
  return settings;
}

bool IsDateTimeType(std::uint8_t type) { return type == dtDate || type == dtTime || type == dtTimestamp; }

bool IsDecimalType(std::uint8_t type) { return type == dtFloat || type == dtBCD; }

// Whether a CR LF pair follows From in Text.
bool HasLineEnd(const char* text, std::size_t from, std::size_t length) {
  for (std::size_t i = from; i + 1 < length; ++i)
    if (text[i] == '\r' && text[i + 1] == '\n')
      return true;
  return false;
}

// The field's value as export text; false when it cannot be formatted.
bool ExportText(const TDataCursor& cursor, const TFieldDefinition& d, const std::uint8_t* record,
                const TTextFileFormat& format, std::string& text) {
  text.clear();
  if (d.DataType == dtBlob)
    return true;
  char buffer[kValueBufferSize] = {};
  if (cursor.GetFieldData(d.FieldNo, record, buffer))
    return true;
  const TFormatSettings& fs = TransferSettings();
  bool ok;
  if (IsDateTimeType(d.DataType))
    ok = FormatDateTimeFieldWithFormats(buffer, sizeof buffer, d.DataType, format.DateFormat, format.TimeFormat, fs);
  else if (IsDecimalType(d.DataType))
    ok = FormatNumericFieldWithSeparator(buffer, sizeof buffer, d.DataType, format.DecimalSeparator, fs);
  else
    ok = ConvertFieldValue(d.DataType, d.ValueSize, buffer, dtString, kMaxValueText + 1, 0, fs);
  if (!ok)
    return false;
  text.assign(buffer, strnlen(buffer, kMaxValueText));
  if (d.DataType == dtString) {
    std::string quoted("\"");
    for (char c : text) {
      if (c == '"')
        quoted += '"';
      quoted += c;
    }
    quoted += '"';
    text = std::move(quoted);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Import

std::int32_t TDataCursor::ImportTable(const std::string& fileName, const std::vector<const TFieldDefinition*>& fields,
                                      const TTextFileFormat& format) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteTextTransfer(true, fileName, fields, format);

  std::int32_t imported = 0;
  try {
    TOSFileByteStream file;
    if (!file.Open(fileName, true))
      RaiseFileError(*this, Engine().RecordOSError(), fileName);
    const std::int64_t fileSize = file.Size();
    if (fileSize < 0)
      RaiseFileError(*this, KESTRO_READERR, fileName);

    TEngineExpressionServices services;
    TImportParser parser(this);
    parser.Delimiter = format.Delimiter;
    parser.ErrorCode = KESTRO_IMPORTERROR;
    parser.DatabaseName = GetDatabaseName();
    parser.TableName = GetTableDisplayName();
    parser.Context = "import data";
    parser.Services = &services;

    // The columns: the caller's fields as this cursor defines them, or the
    // fields a header line names.
    std::vector<const TFieldDefinition*> columns;
    if (!format.Headers) {
      for (const TFieldDefinition* f : fields)
        columns.push_back(f ? &GetFieldDef(f->FieldNo) : nullptr);
    }
    bool headerLine = format.Headers;
    bool headerNamed = false;

    const TFormatSettings& fs = TransferSettings();
    TTransferProgress progress(*this, format.ProgressWanted);
    std::vector<char> text(kTextPieceSize + 1);
    std::vector<std::uint8_t> record = NewRecordBuffer();
    InitRecord(record.data());
    std::size_t column = 0;
    bool lineHasField = false;
    std::size_t kept = 0;
    std::int32_t firstLine = 1;
    std::int64_t bytesRead = 0;
    bool lastPiece = false;
    bool ended = false;

    auto storeValue = [&](const TFieldDefinition& d) {
      if (d.DataType == dtBlob) {
        SetFieldData(d.FieldNo, record.data(), nullptr);  // BLOB text is not imported
        return;
      }
      std::string value = parser.GetTokenValue();
      if (value.size() > kMaxValueText)
        value.resize(kMaxValueText);
      char buffer[kValueBufferSize] = {};
      std::memcpy(buffer, value.data(), value.size());
      bool ok;
      if (IsDateTimeType(d.DataType))
        ok = ParseDateTimeFieldWithFormats(buffer, sizeof buffer, d.DataType, format.DateFormat, format.TimeFormat, fs);
      else if (IsDecimalType(d.DataType))
        ok = ParseNumericFieldWithSeparator(buffer, sizeof buffer, d.DataType, d.Scale, format.DecimalSeparator, fs);
      else
        ok = ConvertFieldValue(dtString, value.size() + 1, buffer, d.DataType, d.ValueSize, d.Scale, fs);
      if (!ok)
        parser.RaiseInvalidExpression();
      SetFieldData(d.FieldNo, record.data(), buffer);
    };

    while (!ended) {
      const std::size_t wanted = kTextPieceSize - kept;
      const std::int64_t got = file.Read(text.data() + kept, static_cast<std::int64_t>(wanted));
      if (got < 0)
        RaiseFileError(*this, KESTRO_READERR, fileName);
      bytesRead += got;
      lastPiece = static_cast<std::size_t>(got) < wanted || wanted == 0;
      const std::size_t length = kept + static_cast<std::size_t>(got);
      kept = 0;
      parser.SetText(text.data(), length, firstLine);
      if (columns.empty() && !format.Headers)
        parser.RaiseError("No fields specified");

      std::uint8_t type = parser.NextToken();
      for (;;) {
        if (type == itCarriageReturn) {
          if (parser.NextToken() != itLineFeed) {
            // A CR that ends a full piece: the line does not fit a piece.
            if (parser.IsTokenType(itEnd) && !lastPiece)
              parser.RaiseInvalidExpression();
            parser.RaiseExpected('\n');
          }
          const std::string_view lf = parser.GetTokenText();
          const auto lineStart = static_cast<std::size_t>(lf.data() + lf.size() - text.data());
          if (headerLine) {
            if (!headerNamed)
              parser.RaiseError("No fields specified");
            headerLine = false;
          } else if (lineHasField) {
            AppendRecord(record.data(), {.ResyncAfter = false});
            ++imported;
          }
          parser.NextLine();
          InitRecord(record.data());
          column = 0;
          lineHasField = false;
          if (!lastPiece && !HasLineEnd(text.data(), lineStart, length)) {
            // The rest is the start of a line the next piece completes.
            kept = length - lineStart;
            std::memmove(text.data(), text.data() + lineStart, kept);
            firstLine = parser.LineNo();
            break;
          }
        } else if (type == itEnd) {
          if (!lastPiece)
            parser.RaiseInvalidExpression();  // a line longer than a piece
          if (lineHasField && !headerLine) {
            AppendRecord(record.data(), {.ResyncAfter = false});
            ++imported;
          }
          ended = true;
          break;
        } else if (type == static_cast<std::uint8_t>(format.Delimiter)) {
          ++column;
        } else if (type == itLineFeed) {
          // Lines end with CR LF; a bare LF would land in a field's value.
          parser.RaiseExpected('\r');
        } else if (headerLine) {
          const TFieldDefinition& d = FieldDefByName(parser.GetTokenValue());
          if (columns.size() <= column)
            columns.resize(column + 1, nullptr);
          columns[column] = &d;
          headerNamed = true;
        } else {
          if (column >= columns.size())
            parser.RaiseError("Invalid number of fields");
          lineHasField = true;
          if (columns[column])
            storeValue(*columns[column]);
        }
        type = parser.NextToken();
      }
      progress.Update(bytesRead, fileSize);
    }
    progress.Finish();
  } catch (...) {
    try {
      ResyncToTable();
    } catch (...) {
      // The import's own failure is the one to report.
    }
    throw;
  }
  ResyncToTable();
  return imported;
}

// ---------------------------------------------------------------------------
// Export

std::int32_t TDataCursor::ExportTable(const std::string& fileName, const std::vector<const TFieldDefinition*>& fields,
                                      const TTextFileFormat& format) {
  if (!table_)
    RaiseError(KESTRO_NOCURRREC);
  if (IsRemote())
    return RemoteTextTransfer(false, fileName, fields, format);
  if (fields.empty())
    RaiseTransferError(KESTRO_EXPORTERROR, "No fields specified for export data");
  std::vector<const TFieldDefinition*> columns;
  for (const TFieldDefinition* f : fields)
    columns.push_back(f ? &GetFieldDef(f->FieldNo) : nullptr);

  TOSFileByteStream file;
  if (!file.Create(fileName))
    RaiseFileError(*this, Engine().RecordOSError(), fileName);
  std::string out;
  out.reserve(kMaxOutputBuffer + 2);
  auto flush = [&] {
    if (!file.WriteAll(out.data(), static_cast<std::int64_t>(out.size())))
      RaiseFileError(*this, KESTRO_WRITEERR, fileName);
    out.clear();
  };
  auto put = [&](std::string_view piece, bool last) {
    if (out.size() + piece.size() + 2 > kMaxOutputBuffer)
      flush();
    out.append(piece);
    out.append(last ? "\r\n" : std::string_view(&format.Delimiter, 1));
  };

  SetToBegin();
  if (format.Headers) {
    for (std::size_t i = 0; i < columns.size(); ++i)
      put(columns[i] ? columns[i]->Name.View() : std::string_view(), i + 1 == columns.size());
  }
  TTransferProgress progress(*this, format.ProgressWanted);
  const std::int64_t total = GetRecordCount();
  std::vector<std::uint8_t> record = NewRecordBuffer();
  std::string text;
  std::int32_t lines = 0;
  while (GetNextRecord(record.data()) == 0) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      text.clear();
      if (columns[i] && !ExportText(*this, *columns[i], record.data(), format, text))
        RaiseTransferError(KESTRO_EXPORTERROR, "Error exporting data value", columns[i]->Name.View());
      put(text, i + 1 == columns.size());
    }
    ++lines;
    progress.Update(lines, total);
  }
  flush();
  if (!file.Close())
    RaiseFileError(*this, KESTRO_WRITEERR, fileName);
  progress.Finish();
  return lines;
}

}  // namespace kestro
