// Names of the field types and the field-name list splitter.
#include "platform/data/DataTypes.h"

namespace plat {

// Uses the enumerator's value as the index, so the table must keep one entry per TFieldType in the
// same order: ftMemo is 16 and finds "Memo". A value outside the table gives "Unknown".
const char* FieldTypeName(TFieldType type) {
  static const char* const names[] = {
      "Unknown",    "String",    "SmallInt",  "Integer",    "Word",      "Boolean",     "Float",   "Currency",
      "BCD",        "Date",      "Time",      "DateTime",   "Bytes",     "VarBytes",    "AutoInc", "Blob",
      "Memo",       "Graphic",   "FmtMemo",   "ParadoxOle", "dBaseOle",  "TypedBinary", "Cursor",  "FixedChar",
      "WideString", "LargeInt",  "ADT",       "Array",      "Reference", "DataSet",     "OraBlob", "OraClob",
      "Variant",    "Interface", "IDispatch", "Guid",       "TimeStamp", "FMTBcd"};
  int i = static_cast<int>(type);
  if (i < 0 || i >= static_cast<int>(sizeof names / sizeof names[0]))
    return "Unknown";
  return names[i];
}

std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  // Reaching size() is allowed, so "A;" has an empty last piece, which is then dropped. With no
  // ';' left, end is size() and start moves past it, ending the loop.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos)
      end = names.size();
    size_t b = start, e = end;
    // Only spaces are trimmed, and only at the ends: "A; Last Name ;;C" gives "A", "Last Name" and
    // "C".
    while (b < e && names[b] == ' ')
      ++b;
    while (e > b && names[e - 1] == ' ')
      --e;
    if (e > b)
      out.push_back(names.substr(b, e - b));
    start = end + 1;
  }
  return out;
}

}  // namespace plat
