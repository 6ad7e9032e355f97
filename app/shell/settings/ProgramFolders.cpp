// Locating the settings file, the program's folder and the private folder.
#include "app/shell/settings/ProgramFolders.h"

#include <unistd.h>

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

TPrivateFolder::TPrivateFolder(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  fs::create_directories(path_, ec);
  if (ec || !fs::is_directory(path_))
    throw kestro::Exception("Cannot create the private folder " + path_);
}

TPrivateFolder::~TPrivateFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace qv7
