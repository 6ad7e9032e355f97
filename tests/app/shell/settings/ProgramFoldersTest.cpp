// Where the settings file, the program's folder and the private folder go.
#include "app/shell/settings/ProgramFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/library/system/Exception.h"
#include "tests/support/TempDir.h"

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

}  // namespace
}  // namespace qv7
