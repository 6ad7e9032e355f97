// Where the program keeps its files on this platform: the settings file
// "QV7.ini" (beside the program when that folder already holds one or can be
// written, else in the user's configuration folder), the folder the
// documentation calls the program's folder (companies and "Sample Data" live
// below it; the user's data folder), and the private folder of temporary
// tables (per user and per process, under the cache folder). QV7_HOME puts
// all three in one folder. Paths end without a separator except the
// program's folder, which ends with "/" as the documentation's paths expect.
#pragma once

#include <functional>
#include <string>

namespace qv7 {

struct TProgramFolders {
  std::string SettingsFile;
  std::string ProgramFolder;  // ends with "/"
  std::string PrivateFolder;
};

// Reads an environment variable (empty when unset); tests pass their own.
using TEnvironment = std::function<std::string(const std::string& name)>;
TEnvironment ProcessEnvironment();

// The folders for a program started from ProgramDir with Environment, for
// process Pid. Pure: creates nothing.
TProgramFolders LocateProgramFolders(const std::string& programDir, const TEnvironment& environment, long pid);

// The private folder for the life of the process: made with its parents
// when created, removed with its contents when destroyed (at exit). Made,
// it also removes the private folders beside it ("Priv-<pid>") that runs
// which have ended left behind; a running program's folder is locked.
class TPrivateFolder {
public:
  // Raises kestro::Exception when the folder cannot be made.
  explicit TPrivateFolder(std::string path);
  ~TPrivateFolder();
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
  int lock_ = -1;  // the open lock file that marks the folder in use
};

}  // namespace qv7
