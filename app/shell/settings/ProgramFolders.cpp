// Locating the settings file, the program's folder and the private folder.
#include "app/shell/settings/ProgramFolders.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "engine/library/system/Exception.h"

namespace qv7 {

namespace fs = std::filesystem;

namespace {

std::string WithoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// An XDG base folder: the variable when it holds an absolute path, else the
// documented default below the home folder.
std::string BaseFolder(const TEnvironment& env, const char* variable, const char* fallback) {
  const std::string value = env(variable);
  if (!value.empty() && value[0] == '/')
    return WithoutSlash(value);
  std::string home = env("HOME");
  if (home.empty())
    home = "/tmp";
  return WithoutSlash(home) + "/" + fallback;
}

}  // namespace

TEnvironment ProcessEnvironment() {
  return [](const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return std::string(value ? value : "");
  };
}

TProgramFolders LocateProgramFolders(const std::string& programDir, const TEnvironment& env, long pid) {
  TProgramFolders folders;
  const std::string priv = "Priv-" + std::to_string(pid);
  if (const std::string home = env("QV7_HOME"); !home.empty()) {
    const std::string root = WithoutSlash(home);
    folders.SettingsFile = root + "/QV7.ini";
    folders.ProgramFolder = root + "/";
    folders.PrivateFolder = root + "/" + priv;
    return folders;
  }
  const std::string program = WithoutSlash(programDir);
  std::error_code ec;
  if (!program.empty() && (fs::exists(program + "/QV7.ini", ec) || access(program.c_str(), W_OK) == 0))
    folders.SettingsFile = program + "/QV7.ini";
  else
    folders.SettingsFile = BaseFolder(env, "XDG_CONFIG_HOME", ".config") + "/qv7/QV7.ini";
  folders.ProgramFolder = BaseFolder(env, "XDG_DATA_HOME", ".local/share") + "/qv7/";
  folders.PrivateFolder = BaseFolder(env, "XDG_CACHE_HOME", ".cache") + "/qv7/" + priv;
  return folders;
}

namespace {

// Each run holds an exclusive lock on this file inside its private folder
// for as long as it runs; the lock goes with the process, however it ends.
constexpr const char* kInUseFile = ".inuse";

// The process number of a private folder's name ("Priv-1234"), or 0.
long PidOfPrivateFolder(const std::string& name) {
  if (name.size() <= 5 || name.compare(0, 5, "Priv-") != 0)
    return 0;
  long pid = 0;
  for (std::size_t i = 5; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || pid > 100000000)
      return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// Whether the run that made Folder has ended: nobody holds its lock, or
// (a folder without the lock file) no process has its number.
bool LeftByEndedRun(const fs::path& folder, long pid) {
  const int fd = ::open((folder / kInUseFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Removes the private folders beside Own that ended runs left behind
// (killed or crashed runs never remove theirs). A folder that cannot be
// removed stays for the next start.
void RemoveLeftFolders(const fs::path& own) {
  std::error_code ec;
  for (fs::directory_iterator it(own.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path folder = it->path();
    const long pid = PidOfPrivateFolder(folder.filename().string());
    std::error_code ignored;
    if (pid > 0 && folder != own && it->is_directory(ignored) && LeftByEndedRun(folder, pid))
      fs::remove_all(folder, ignored);
  }
}

}  // namespace

TPrivateFolder::TPrivateFolder(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  fs::create_directories(path_, ec);
  if (ec || !fs::is_directory(path_))
    throw kestro::Exception("Cannot create the private folder " + path_);
  lock_ = ::open((fs::path(path_) / kInUseFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_);
    lock_ = -1;
  }
  RemoveLeftFolders(fs::path(path_));
}

TPrivateFolder::~TPrivateFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (lock_ >= 0)
    ::close(lock_);
}

}  // namespace qv7
