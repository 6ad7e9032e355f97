// The engine's file routines over the installed file layer, the
// case-insensitive name lookup, and the file facts and listing that read the
// directory directly.
#include "engine/library/system/OSFiles.h"

#include "engine/library/system/OSErrors.h"
#include "engine/library/system/PosixFileLayer.h"
#include "engine/library/system/Win1252Case.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <string_view>

namespace kestro {

namespace {

// Null stands for the default layer, which OSFileLayer supplies. The pointer is not owned here:
// nothing deletes it, so an installed layer must outlive its use.
std::atomic<TOSFileLayer*> installedLayer{nullptr};

std::string WithSlashes(const std::string& name) {
  std::string result = name;
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

bool Exists(const std::string& name) {
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as an existing name.
  return lstat(name.c_str(), &info) == 0;
}

// Where the name exists as given, ResolveFileName keeps it and a stat of it
// is the answer: one call, where resolving first makes two. A name that
// does not stat (missing, another case, a dangling link) takes the long way.
bool StatAsGiven(const std::string& fileName, std::string& path, struct stat& info) {
  // The path is filled in even when the stat fails, so a caller must replace it before using it as
  // a found name.
  path = WithSlashes(fileName);
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// Splits a path at its last '/'; the directory keeps no trailing '/' except
// for the root. An empty directory means the current one.
void SplitPath(const std::string& path, std::string& directory, std::string& name) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory.clear();
    name = path;
  } else {
    // "/a" gives "/" and "a", while "data/a" gives "data" and "a". Cutting the root's slash would
    // leave an empty directory, which means the current one.
    directory = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
  }
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty())
    return name;
  // Only the root comes out of SplitPath with its slash, and a second one would make "//a".
  if (directory.back() == '/')
    return directory + name;
  return directory + "/" + name;
}

// Case-insensitive comparison for sorting listings, then bytes for ties.
bool LessNoCase(const std::string& a, const std::string& b) {
  // The order must be strict for std::sort. Folded bytes decide first, then length, so "ab"
  // precedes "ABC", and raw bytes last, so "Data" precedes "data".
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast matters for bytes from 0x80 up: where char is signed they would index before the
    // start of the table.
    unsigned char x = Win1252Upper[static_cast<unsigned char>(a[i])];
    unsigned char y = Win1252Upper[static_cast<unsigned char>(b[i])];
    if (x != y)
      return x < y;
  }
  if (a.size() != b.size())
    return a.size() < b.size();
  return a < b;
}

struct TDirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Returns the entry's name as spelled on disk, or an empty string when nothing matches or the
// directory cannot be opened.
std::string FindEntryNoCase(const std::string& directory, const std::string& name) {
  std::unique_ptr<DIR, TDirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir)
    return {};
  std::string best;
  while (dirent* entry = readdir(dir.get())) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..")
      continue;
    // The scan runs to the end because readdir gives no fixed order; keeping the smallest match
    // makes the choice repeatable. The name is copied since the next readdir may overwrite the
    // entry.
    if (Win1252SameTextNoCase(candidate, name) && (best.empty() || candidate < best))
      best = std::string(candidate);
  }
  return best;
}

// Windows wildcard match of one name, ignoring case: '*' any run, '?' one
// byte. Iterative, remembering only the last '*', so it is linear in
// practice and never exponential.
bool MatchNoCase(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // A star first stands for an empty run; its place and the name position are kept so that a
      // later mismatch can lengthen the run.
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Win1252ToUpper(pattern[p]) == Win1252ToUpper(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Gives the last star one more byte and retries what follows it. With "*ab" against "aab",
      // 'b' fails on the second 'a', the star takes the first 'a', and "ab" then matches the rest.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  // The name is used up, so what is left of the pattern may only be stars, which match nothing.
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

// The platform's listing rules for an extension part: "name.*" also matches
// a name without extension, and "name." matches only names without one.
bool MatchMask(std::string_view pattern, std::string_view name) {
  if (MatchNoCase(pattern, name))
    return true;
  // "*.*" needs a dot in the plain match, so "README" fails there and is then matched against "*".
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return MatchNoCase(pattern.substr(0, pattern.size() - 2), name);
  if (!pattern.empty() && pattern.back() == '.' && name.find('.') == std::string_view::npos)
    return MatchNoCase(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

std::string RemoveExtension(const std::string& name) {
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  auto dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

TOSFileLayer& OSFileLayer() {
  // The acquire pairs with the release in SetOSFileLayer, so a thread that sees the new pointer
  // also sees the layer fully built. Each call loads it afresh, so a handle goes to whichever
  // layer is installed at that moment, not the one that opened it.
  TOSFileLayer* layer = installedLayer.load(std::memory_order_acquire);
  return layer ? *layer : TPosixFileLayer::Instance();
}

// Returns the previous layer, null if the default was in use, so passing the result back restores
// the earlier state.
TOSFileLayer* SetOSFileLayer(TOSFileLayer* layer) { return installedLayer.exchange(layer, std::memory_order_acq_rel); }

// Works from the full path upwards, calling itself for a directory that is missing as spelled. For
// "DATA/x.TXT" with "data/X.txt" on disk, the inner call scans the current directory and finds
// "data", then the outer one scans that for the file. Each call drops a component, so the
// recursion ends.
std::string FindFileNoCase(const std::string& fileName) {
  std::string path = WithSlashes(fileName);
  if (path.empty())
    return {};
  if (Exists(path))
    return path;
  std::string directory, name;
  SplitPath(path, directory, name);
  if (name.empty())
    return {};
  // A directory that exists as spelled is final: if the file is not in it, a sibling directory in
  // another letter case is not tried.
  if (!directory.empty() && !Exists(directory)) {
    directory = FindFileNoCase(directory);
    if (directory.empty())
      return {};
  }
  std::string entry = FindEntryNoCase(directory, name);
  return entry.empty() ? std::string() : JoinPath(directory, entry);
}

std::string ResolveFileName(const std::string& fileName) {
  std::string path = WithSlashes(fileName);
  std::string found = FindFileNoCase(path);
  if (!found.empty())
    return found;
  std::string directory, name;
  SplitPath(path, directory, name);
  // The directory needs no correction, so the name keeps the caller's spelling for a file about to
  // be made.
  if (directory.empty() || Exists(directory))
    return path;
  std::string foundDirectory = FindFileNoCase(directory);
  return foundDirectory.empty() ? path : JoinPath(foundDirectory, name);
}

TOSHandle OpenOSFile(const std::string& fileName, const TOSOpen& how) {
  return OSFileLayer().Open(ResolveFileName(fileName), how);
}

TOSHandle OpenOSFileAsNamed(const std::string& fileName, const TOSOpen& how) {
  return OSFileLayer().Open(WithSlashes(fileName), how);
}

TOSHandle CreateOSFile(const std::string& fileName, bool temporary, bool hidden) {
  return OSFileLayer().Create(ResolveFileName(fileName), temporary, hidden);
}

TOSHandle CreateOSFileAsNamed(const std::string& fileName, bool temporary, bool hidden) {
  return OSFileLayer().Create(WithSlashes(fileName), temporary, hidden);
}

bool CloseOSFile(TOSHandle handle) { return OSFileLayer().Close(handle); }

bool DeleteOSFile(const std::string& fileName) { return OSFileLayer().Delete(ResolveFileName(fileName)); }

bool RenameOSFile(const std::string& oldName, const std::string& newName) {
  std::string source = ResolveFileName(oldName);
  std::string target = ResolveFileName(newName);
  // A target that exists in another letter case is still an existing file,
  // unless it is the source itself (a change of case only).
  struct stat sourceInfo {
  }, targetInfo{};
  // ResolveFileName has already folded case, so this also finds a target that exists under another
  // spelling.
  if (lstat(target.c_str(), &targetInfo) == 0) {
    // Device and inode together identify a file, whatever its name. A source that cannot be
    // examined counts as different, so the rename is refused.
    bool same = lstat(source.c_str(), &sourceInfo) == 0 && sourceInfo.st_dev == targetInfo.st_dev &&
                sourceInfo.st_ino == targetInfo.st_ino;
    if (!same) {
      SetLastOSError(EEXIST);
      return false;
    }
    // Keep the case the caller asked for.
    std::string directory, name;
    // Renaming "Data.txt" to "DATA.TXT" resolves the target back to "Data.txt". The resolved
    // directory is kept and the last part is taken from the caller, or source and target would be
    // the same name.
    SplitPath(target, directory, name);
    std::string wantedDirectory, wantedName;
    SplitPath(WithSlashes(newName), wantedDirectory, wantedName);
    target = JoinPath(directory, wantedName);
  }
  return OSFileLayer().Rename(source, target);
}

std::int64_t SeekOSFile(TOSHandle handle, int moveMethod, std::int64_t distance) {
  return OSFileLayer().Seek(handle, moveMethod, distance);
}

std::int32_t ReadOSFile(TOSHandle handle, void* buffer, std::int32_t count) {
  return OSFileLayer().Read(handle, buffer, count);
}

std::int32_t ReadOSFileAt(TOSHandle handle, void* buffer, std::int32_t count, std::int64_t offset) {
  return OSFileLayer().ReadAt(handle, buffer, count, offset);
}

void ReadOSFileMany(TOSHandle handle, TOSRead* reads, std::int32_t count) {
  OSFileLayer().ReadMany(handle, reads, count);
}

bool VisitOSFileAt(TOSHandle handle, std::int64_t offset, std::int32_t count, TByteVisitor visit, void* context) {
  return OSFileLayer().VisitAt(handle, offset, count, visit, context);
}

std::int32_t WriteOSFile(TOSHandle handle, const void* buffer, std::int32_t count) {
  return OSFileLayer().Write(handle, buffer, count);
}

bool WriteOSFileMany(TOSHandle handle, const TOSWrite* writes, std::int32_t count) {
  return OSFileLayer().WriteMany(handle, writes, count);
}

bool TruncateOSFile(TOSHandle handle) { return OSFileLayer().Truncate(handle); }

bool FlushOSFile(TOSHandle handle) { return OSFileLayer().Flush(handle); }

std::int32_t FlushOSFiles(const TOSHandle* handles, std::int32_t count, const std::string& directory) {
  return OSFileLayer().FlushMany(handles, count, directory);
}

std::string FolderOfFile(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  // Unlike SplitPath this keeps the trailing slash, so "data\a.db" gives "data/" and "/a" gives
  // "/" with no special case for the root.
  std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash + 1);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  return folder;
}

bool SyncFileDirectory(const std::string& fileName) { return OSFileLayer().SyncDirectory(FolderOfFile(fileName)); }

bool LockOSFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  return OSFileLayer().LockRange(handle, offset, length);
}

bool UnlockOSFileRange(TOSHandle handle, std::int64_t offset, std::int64_t length) {
  return OSFileLayer().UnlockRange(handle, offset, length);
}

bool LockOSFileRanges(TOSHandle handle, const TOSRange* ranges, std::int32_t count) {
  return OSFileLayer().LockMany(handle, ranges, count);
}

std::int32_t UnlockOSFileRanges(TOSHandle handle, const TOSRange* ranges, std::int32_t count) {
  return OSFileLayer().UnlockMany(handle, ranges, count);
}

int GetFileReadOnlyState(const std::string& fileName) {
  std::string found;
  return GetFileReadOnlyState(fileName, found);
}

int GetFileReadOnlyState(const std::string& fileName, std::string& path) {
  struct stat info {};
  if (!StatAsGiven(fileName, path, info)) {
    // Overwrites the path StatAsGiven left, so the checks below and the caller both use the name
    // as found on disk.
    path = ResolveFileName(fileName);
    if (stat(path.c_str(), &info) != 0) {
      SetLastOSError(ENOENT);
      return -1;
    }
  }
  // The mode bits come first because access would report such a file as writable to root.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return 1;
  // Only a refusal by permissions or a read-only file system counts as read-only; another access
  // error leaves the answer at writable.
  if (access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
    return 1;
  return 0;
}

std::int32_t GetFileDosDateTime(const std::string& fileName) {
  struct stat info {};
  if (stat(ResolveFileName(fileName).c_str(), &info) != 0) {
    SetLastOSError(errno);
    return -1;
  }
  if (S_ISDIR(info.st_mode))
    return -1;
  std::tm local{};
  time_t seconds = info.st_mtime;
  if (!localtime_r(&seconds, &local))
    return -1;
  int year = local.tm_year + 1900;
  // The year has seven bits counted from 1980, and 1980 + 127 is 2107.
  if (year < 1980 || year > 2107)
    return -1;
  // 15 March 2024 packs as 44 << 9, 3 << 5 and 15, which is 0x586F. A time of 14:30:45 packs below
  // as 14 << 11, 30 << 5 and 22, which is 0x73D6.
  std::uint32_t date = (static_cast<std::uint32_t>(year - 1980) << 9) |
                       (static_cast<std::uint32_t>(local.tm_mon + 1) << 5) | static_cast<std::uint32_t>(local.tm_mday);
  // Seconds are stored halved, so odd ones round down. The cap at 59 keeps a leap second from
  // giving 30, one past the largest valid value.
  std::uint32_t time = (static_cast<std::uint32_t>(local.tm_hour) << 11) |
                       (static_cast<std::uint32_t>(local.tm_min) << 5) |
                       static_cast<std::uint32_t>(std::min(local.tm_sec, 59) / 2);
  // From 2044 the year sets the top bit and the result is negative, so callers must compare with
  // -1 and not test for below zero. No real date packs to -1, as its month would be 15.
  return static_cast<std::int32_t>((date << 16) | time);
}

bool FileExistsOnDisk(const std::string& fileName) {
  // Existence alone: a file dated before 1980 has no DOS time but exists.
  struct stat info {};
  std::string path;
  // A directory with exactly this name settles the answer as false; no file in another letter case
  // is looked for.
  if (StatAsGiven(fileName, path, info))
    return !S_ISDIR(info.st_mode);
  return stat(ResolveFileName(fileName).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void ListFiles(std::vector<std::string>& list, const std::string& mask, bool withExtensions) {
  list.clear();
  std::string directory, pattern;
  // Only the last part is a pattern; wildcards in the directory part are taken literally.
  SplitPath(WithSlashes(mask), directory, pattern);
  if (pattern.empty())
    return;
  if (!directory.empty() && !Exists(directory)) {
    directory = FindFileNoCase(directory);
    if (directory.empty())
      return;
  }
  std::unique_ptr<DIR, TDirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) {
    SetLastOSError(errno);
    return;
  }
  while (dirent* entry = readdir(dir.get())) {
    std::string_view name(entry->d_name);
    // Dropping dot names before matching also removes "." and "..", whatever the mask.
    if (name.empty() || name.front() == '.' || !MatchMask(pattern, name))
      continue;
    struct stat info {};
    std::string full = JoinPath(directory, std::string(name));
    // stat follows links, so a link to an ordinary file is listed under the link's own name, and a
    // dangling one is left out.
    if (stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    list.emplace_back(name);
  }
  // Sorting uses the full names, before extensions are removed. Files such as "a.dat" and "a.idx"
  // then both stay in the list as "a".
  std::sort(list.begin(), list.end(), LessNoCase);
  if (!withExtensions)
    for (auto& name : list)
      name = RemoveExtension(name);
}

}  // namespace kestro
