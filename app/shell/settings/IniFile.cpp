// Reading and rewriting the settings file, line by line, through the
// engine's OS file layer.
#include "app/shell/settings/IniFile.h"

#include <cstdlib>

#include "engine/library/system/OSFiles.h"
#include "engine/library/system/Win1252Case.h"

namespace qv7 {

using namespace kestro;

// Parses the settings file into a list of lines, looks names up in it and rewrites it. Reads and
// writes alike start with Load, which classes each line and keeps its original text. The edits
// change single entries of that list and hand all of it to Save, so comments, blank lines and
// unrecognised text come through in their places. Save writes Text alone, so an entry made in
// memory must carry its finished line there; Name and Value serve the lookups.
struct TIniFile::TLine {
  enum TKind { Other, Section, Key } Kind = Other;
  std::string Text;   // the line as read (Other) or as it will be written
  std::string Name;   // section or key name, trimmed
  std::string Value;  // Key: the value, trimmed
};

namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// False covers a failed open, seek or short read alike; Load tells a missing file from an
// unreadable one by a separate existence check.
bool ReadWhole(const std::string& fileName, std::string& text) {
  const TOSHandle handle = OpenOSFile(fileName, {.ReadOnly = true});
  if (handle == INVALID_OS_HANDLE)
    return false;
  const std::int64_t size = SeekOSFile(handle, 2, 0);
  // The limit of 64 MiB (67108864 bytes) keeps the size within the 32-bit count passed to the read
  // below.
  bool ok = size >= 0 && size < (64 << 20) && SeekOSFile(handle, 0, 0) == 0;
  if (ok) {
    text.resize(static_cast<std::size_t>(size));
    ok = size == 0 || ReadOSFile(handle, text.data(), static_cast<std::int32_t>(size)) == size;
  }
  CloseOSFile(handle);
  return ok;
}

bool WriteWhole(const std::string& fileName, const std::string& text) {
  const TOSHandle handle = CreateOSFile(fileName, false, false);
  if (handle == INVALID_OS_HANDLE)
    return false;
  bool ok = text.empty() || WriteOSFile(handle, text.data(), static_cast<std::int32_t>(text.size())) ==
                                static_cast<std::int32_t>(text.size());
  // The call stands before "&& ok" so that the flush, and the close after it, run even when the
  // write has failed; the other order would skip them and leave the handle open.
  ok = FlushOSFile(handle) && ok;
  ok = CloseOSFile(handle) && ok;
  if (!ok)
    DeleteOSFile(fileName);
  return ok;
}

// Refuses names that Load would split differently: a section name ends at the first "]", a key at
// the first "=", and a line starting with ";" is not taken as a key.
void CheckName(const std::string& name, const char* what, bool isSection) {
  const bool broken =
      name.find_first_of("\r\n") != std::string::npos ||
      (isSection ? name.find(']') != std::string::npos
                 : name.find('=') != std::string::npos || (!name.empty() && (name[0] == '[' || name[0] == ';')));
  if (broken || Trim(name).empty())
    throw EIniFileError(std::string("Invalid settings ") + what + " '" + name + "'");
}

}  // namespace

bool TIniFile::Load(std::vector<TLine>& lines) const {
  lines.clear();
  std::string text;
  // A file that is there but cannot be read is not an empty file: a write
  // must not replace it with its own key alone.
  const std::string old = fileName_ + ".old";
  if (!ReadWhole(fileName_, text)) {
    if (FileExistsOnDisk(fileName_))
      return false;
    if (!ReadWhole(old, text))
      return !FileExistsOnDisk(old);
  }
  // A final line without a line break still counts, while a break at the very end adds no empty
  // line, so loading and saving again does not lengthen the file.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string raw = text.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r')
      raw.pop_back();
    start = end + 1;
    TLine line;
    line.Text = raw;
    const std::string trimmed = Trim(raw);
    if (trimmed.size() >= 2 && trimmed[0] == '[' && trimmed.find(']') != std::string::npos) {
      line.Kind = TLine::Section;
      line.Name = Trim(trimmed.substr(1, trimmed.find(']') - 1));
    } else if (!trimmed.empty() && trimmed[0] != ';' && trimmed.find('=') != std::string::npos) {
      line.Kind = TLine::Key;
      line.Name = Trim(trimmed.substr(0, trimmed.find('=')));
      // Only the first "=" separates: "Path = a=b" gives the name "Path" and the value "a=b".
      line.Value = Trim(trimmed.substr(trimmed.find('=') + 1));
    }
    lines.push_back(std::move(line));
  }
  return true;
}

// Drops the success flag, so readers see an unreadable file as an empty one and fall back to their
// defaults. Code that will save must use the other overload and stop on false.
std::vector<TIniFile::TLine> TIniFile::Load() const {
  std::vector<TLine> lines;
  Load(lines);
  return lines;
}

bool TIniFile::Save(const std::vector<TLine>& lines) const {
  std::string text;
  for (const TLine& line : lines)
    text += line.Text + "\r\n";
  const std::string fresh = fileName_ + ".new", old = fileName_ + ".old";
  if (!WriteWhole(fresh, text))
    return false;
  // When only the ".old" copy exists, it is left untouched below, since it holds the only earlier
  // text until the new file has its name.
  const bool existed = FileExistsOnDisk(fileName_);
  if (existed) {
    DeleteOSFile(old);
    if (!RenameOSFile(fileName_, old)) {
      DeleteOSFile(fresh);
      return false;
    }
  }
  if (!RenameOSFile(fresh, fileName_)) {
    // Puts the previous file back under its own name, so a failed swap still leaves the old
    // settings in place.
    if (existed)
      RenameOSFile(old, fileName_);
    DeleteOSFile(fresh);
    return false;
  }
  if (existed)
    DeleteOSFile(old);
  return true;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  // Keys above the first section header belong to no section and are not found. Of duplicate keys
  // the first one wins.
  bool inSection = false;
  for (const TLine& line : Load()) {
    if (line.Kind == TLine::Section)
      inSection = Win1252SameTextNoCase(line.Name, section);
    else if (inSection && line.Kind == TLine::Key && Win1252SameTextNoCase(line.Name, key))
      return line.Value;
  }
  return defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  const std::string text = ReadString(section, key, "");
  if (text.empty())
    return defaultValue;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a decimal number: "-1" gives true, "12x" the default.
  if (end == text.c_str() || *end != '\0')
    return defaultValue;
  return value != 0;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys;
  bool inSection = false;
  for (const TLine& line : Load()) {
    if (line.Kind == TLine::Section)
      inSection = Win1252SameTextNoCase(line.Name, section);
    else if (inSection && line.Kind == TLine::Key)
      keys.push_back(line.Name);
  }
  return keys;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  CheckName(section, "section", true);
  CheckName(key, "key", false);
  if (value.find_first_of("\r\n") != std::string::npos)
    throw EIniFileError("Invalid settings value for the key '" + key + "'");
  std::vector<TLine> lines;
  if (!Load(lines))
    return false;
  TLine entry{TLine::Key, key + "=" + value, key, value};
  bool inSection = false;
  // Where a new key would go: after the section's last non-blank line. With "[A]", "x=1", "" and
  // "[B]", a new key of A goes in at index 2, so the blank line still separates the sections.
  std::size_t sectionEnd = lines.size();
  bool found = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Kind == TLine::Section) {
      if (inSection)
        break;
      inSection = Win1252SameTextNoCase(lines[i].Name, section);
      if (inSection)
        sectionEnd = i + 1;
    } else if (inSection) {
      if (lines[i].Kind == TLine::Key && Win1252SameTextNoCase(lines[i].Name, key)) {
        lines[i] = entry;
        found = true;
        break;
      }
      if (!Trim(lines[i].Text).empty())
        sectionEnd = i + 1;
    }
  }
  if (!found) {
    if (inSection || sectionEnd < lines.size()) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    } else {
      if (!lines.empty() && !Trim(lines.back().Text).empty())
        lines.push_back({});
      lines.push_back({TLine::Section, "[" + section + "]", section, {}});
      lines.push_back(entry);
    }
  }
  return Save(lines);
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  std::vector<TLine> lines;
  if (!Load(lines))
    return false;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Kind == TLine::Section)
      inSection = Win1252SameTextNoCase(lines[i].Name, section);
    else if (inSection && lines[i].Kind == TLine::Key && Win1252SameTextNoCase(lines[i].Name, key)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      return Save(lines);
    }
  }
  // A key that was not there counts as success, and the file is not rewritten.
  return true;
}

}  // namespace qv7
