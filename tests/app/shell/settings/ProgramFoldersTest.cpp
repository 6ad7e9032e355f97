// Where the settings file, the program's folder and the private folder go.
#include "app/shell/settings/ProgramFolders.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/library/system/Exception.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace qv7 {
namespace {

TEnvironment With(std::map<std::string, std::string> values) {
  return [values](const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
}

TEST(ProgramFolders, QV7HomeHoldsAllThree) {
  const TProgramFolders f =
      LocateProgramFolders("/opt/qv7", With({{"QV7_HOME", "/srv/books/"}, {"HOME", "/home/ann"}}), 42);
  EXPECT_EQ(f.SettingsFile, "/srv/books/QV7.ini");
  EXPECT_EQ(f.ProgramFolder, "/srv/books/");
  EXPECT_EQ(f.PrivateFolder, "/srv/books/Priv-42");
}

TEST(ProgramFolders, TheSettingsFileStaysBesideAProgramFolderThatHoldsOne) {
  qv7test::TTempDir dir;
  std::ofstream(dir.File("QV7.ini")) << "[General]\n";
  const TProgramFolders f = LocateProgramFolders(dir.Path().string(), With({{"HOME", "/home/ann"}}), 7);
  EXPECT_EQ(f.SettingsFile, dir.File("QV7.ini"));
  EXPECT_EQ(f.ProgramFolder, "/home/ann/.local/share/qv7/");
  EXPECT_EQ(f.PrivateFolder, "/home/ann/.cache/qv7/Priv-7");
}

TEST(ProgramFolders, OtherwiseTheUsersFoldersTakeThem) {
  const auto env = With({{"HOME", "/home/ann"},
                         {"XDG_CONFIG_HOME", "/cfg"},
                         {"XDG_DATA_HOME", "/data/"},
                         {"XDG_CACHE_HOME", "relative/ignored"}});
  // A program folder that does not exist cannot hold the settings file.
  const TProgramFolders f = LocateProgramFolders("/nonexistent/qv7/bin", env, 9);
  EXPECT_EQ(f.SettingsFile, "/cfg/qv7/QV7.ini");
  EXPECT_EQ(f.ProgramFolder, "/data/qv7/");
  EXPECT_EQ(f.PrivateFolder, "/home/ann/.cache/qv7/Priv-9") << "a relative XDG path is not used";
}

TEST(ProgramFolders, ThePrivateFolderIsMadeWithItsParentsAndRemovedAtTheEnd) {
  qv7test::TTempDir dir;
  const std::string path = dir.File("cache/qv7/Priv-1");
  {
    TPrivateFolder folder(path);
    ASSERT_TRUE(std::filesystem::is_directory(path));
    std::ofstream(path + "/temp.dat") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  std::ofstream(dir.File("blocker")) << "a file where a folder must go";
  EXPECT_THROW(TPrivateFolder{dir.File("blocker/Priv-2")}, kestro::Exception);
}

// A program folder its user cannot write keeps no settings file: the
// user's own configuration folder takes it, unless one lies there already.
TEST(ProgramFolders, AProgramFolderTheUserCannotWriteSendsTheSettingsToTheUsersFolder) {
  qv7test::TTempDir dir;
  namespace fs = std::filesystem;
  const fs::path locked = dir.Path() / "locked", open = dir.Path() / "open", holding = dir.Path() / "holding";
  for (const fs::path& folder : {locked, open, holding})
    fs::create_directory(folder);
  std::ofstream(holding / "QV7.ini") << "[General]\n";
  fs::permissions(dir.Path(), fs::perms(0755));
  fs::permissions(locked, fs::perms(0555));
  fs::permissions(holding, fs::perms(0555));
  fs::permissions(open, fs::perms(0777));
  const auto env = With({{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}});
  // 1: the settings file beside the program, 2: in the user's folder.
  auto where = [&](const fs::path& program) {
    return qv7test::RunUnprivileged([&] {
      const std::string file = LocateProgramFolders(program.string(), env, 5).SettingsFile;
      return file == (program / "QV7.ini").string() ? 1 : file == "/cfg/qv7/QV7.ini" ? 2 : 3;
    });
  };
  EXPECT_EQ(where(locked), 2);
  EXPECT_EQ(where(open), 1);
  EXPECT_EQ(where(holding), 1);
}

// Killed or crashed runs leave their folders; the next start removes those
// and leaves alone a running program's folder (locked, or with no lock file
// yet while its process lives) and anything else.
TEST(ProgramFolders, AStartRemovesThePrivateFoldersOfEndedRuns) {
  qv7test::TTempDir dir;
  const std::filesystem::path cache = dir.Path() / "cache";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
    _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);  // a number no process has now

  TPrivateFolder running((cache / "Priv-1").string());
  const std::string killed = "Priv-2", ended = "Priv-" + std::to_string(child),
                    starting = "Priv-" + std::to_string(getpid());
  for (const std::string& name : {killed, ended, starting, std::string("Private"), std::string("Priv-x")}) {
    std::filesystem::create_directories(cache / name);
    std::ofstream(cache / name / "temp.dat") << "x";
  }
  std::ofstream(cache / killed / ".inuse");

  TPrivateFolder next((cache / "Priv-3").string());
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(cache))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"Priv-1", "Priv-3", starting, "Private", "Priv-x"}));
  EXPECT_TRUE(std::filesystem::exists(cache / "Priv-1" / ".inuse"));
}

}  // namespace
}  // namespace qv7
