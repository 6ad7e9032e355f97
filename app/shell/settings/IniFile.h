// The settings file "QV7.ini": sections in square brackets, "key=value"
// lines; section and key names match ignoring case (Windows-1252 folding);
// every access reads the file anew and every write reaches it at once, so
// two workstations sharing the file see each other's values. A write
// rewrites the whole file through the engine's OS file layer without ever
// leaving it half written: the new text goes to "<name>.new", the old file
// steps aside as "<name>.old" and the new one takes its name; a reader that
// finds the file missing reads "<name>.old" (a crash between the two
// renames). Not thread-safe; the program uses it from its main thread.
#pragma once

#include <string>
#include <vector>

#include "engine/library/system/Exception.h"

namespace qv7 {

class TIniFile {
public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

  const std::string& FileName() const { return fileName_; }

  // The value of Key in Section, or Default when the file, the section or
  // the key is missing.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  // Any integer text other than 0 is true; a missing or non-numeric value
  // gives Default.
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
  // The key names of Section in file order (empty when missing).
  std::vector<std::string> ReadSection(const std::string& section) const;

  // Sets Key in Section: an existing line is updated in place, a new key
  // goes at the end of its section, a new section at the end of the file.
  // Raises EIniFileError for a section, key or value that would break the
  // file's lines (a line break anywhere; in a key also "=" or a leading "["
  // or ";"; in a section "]"); nothing is written then. Returns false, the
  // file keeping its old text, when the file cannot be written (a read-only
  // folder).
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  // Writes "1" or "0".
  bool WriteBool(const std::string& section, const std::string& key, bool value);
  // Removes Key from Section; true when the file no longer holds it.
  bool DeleteKey(const std::string& section, const std::string& key);

private:
  struct TLine;
  // The lines of the file (none when it does not exist); false when it
  // exists but cannot be read.
  bool Load(std::vector<TLine>& lines) const;
  std::vector<TLine> Load() const;
  bool Save(const std::vector<TLine>& lines) const;

  std::string fileName_;
};

// A section, key or value that the file cannot hold.
class EIniFileError : public kestro::Exception {
public:
  explicit EIniFileError(std::string message) : kestro::Exception(std::move(message)) {}
};

}  // namespace qv7
