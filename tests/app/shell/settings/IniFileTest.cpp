// The settings file: defaults, matching ignoring case, updates in place,
// Booleans, key lists, refused keys and values, writes that fail at any OS
// call leaving the old file whole, and damaged files read without harm.
#include "app/shell/settings/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "engine/library/system/FaultFileLayer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

namespace qv7 {
namespace {

using kestro::TFaultFileLayer;
using kestro::TScopedOSFileLayer;

// Runs the settings class on real files in a temporary folder and compares both the values it
// reads and the exact bytes it leaves. Files are seeded and read back in binary, so line ends show
// as they are on disk. The tests often change the file behind an existing TIniFile and expect its
// next read to see the change, so the class must not rely on a copy taken when it was built.
// Failing writes are brought about by a fault layer under the file calls and by a folder without
// write permission.
std::string Contents(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the text is
// on disk when Put returns.
void Put(const std::string& fileName, const std::string& text) { std::ofstream(fileName, std::ios::binary) << text; }

TEST(IniFile, AMissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
  qv7test::TTempDir dir;
  TIniFile ini(dir.File("QV7.ini"));
  EXPECT_EQ(ini.ReadString("General", "System", "Sales Orders"), "Sales Orders");
  EXPECT_TRUE(ini.ReadBool("General", "ViewCompanyName", true));
  EXPECT_TRUE(ini.ReadSection("Companies").empty());
  ASSERT_TRUE(ini.WriteString("Companies", "Sample Data", "/home/qv7/Data"));
  EXPECT_EQ(Contents(ini.FileName()), "[Companies]\r\nSample Data=/home/qv7/Data\r\n");
  ASSERT_TRUE(ini.WriteBool("General", "ViewConfirmExit", true));
  // A new section goes to the end after a blank line, and true is stored as 1.
  EXPECT_EQ(Contents(ini.FileName()),
            "[Companies]\r\nSample Data=/home/qv7/Data\r\n\r\n[General]\r\nViewConfirmExit=1\r\n");
  // A write works through these two names beside the file, and neither may remain after it
  // succeeds.
  EXPECT_FALSE(std::filesystem::exists(ini.FileName() + ".new"));
  EXPECT_FALSE(std::filesystem::exists(ini.FileName() + ".old"));
}

TEST(IniFile, NamesMatchIgnoringCaseAndWritesKeepEverythingElse) {
  qv7test::TTempDir dir;
  TIniFile ini(dir.File("QV7.ini"));
  // Bare line feeds, spaces around the equals sign and mixed case are all accepted when reading.
  Put(ini.FileName(),
      "; kept as written\n[general]\nSYSTEM = Payables\nDatabase=/data/acme\n\n[Companies]\nAcme=/data/acme\n"
      "Zeta Ltd=zeta\nSample Data=\n");
  EXPECT_EQ(ini.ReadString("General", "System", "x"), "Payables");
  EXPECT_EQ(ini.ReadString("GENERAL", "database", "x"), "/data/acme");
  EXPECT_EQ(ini.ReadSection("companies"), (std::vector<std::string>{"Acme", "Zeta Ltd", "Sample Data"}));
  EXPECT_EQ(ini.ReadString("Companies", "Sample Data", "default"), "") << "present but empty";

  ASSERT_TRUE(ini.WriteString("General", "system", "Inventory"));
  ASSERT_TRUE(ini.WriteString("General", "RemoteHost", "srv01"));
  ASSERT_TRUE(ini.DeleteKey("Companies", "ZETA LTD"));
  // The changed line takes the caller's spelling and loses its spaces but keeps its place, while
  // the section header stays as it was. The new key follows the last key of its section, and all
  // lines now end in CR LF.
  EXPECT_EQ(Contents(ini.FileName()),
            "; kept as written\r\n[general]\r\nsystem=Inventory\r\nDatabase=/data/acme\r\nRemoteHost=srv01\r\n\r\n"
            "[Companies]\r\nAcme=/data/acme\r\nSample Data=\r\n");
}

TEST(IniFile, BooleansReadAsIntegers) {
  qv7test::TTempDir dir;
  TIniFile ini(dir.File("QV7.ini"));
  Put(ini.FileName(), "[General]\nA=0\nB=1\nC=7\nD=yes\nE=\nF=-1\n");
  // Any number but 0 is true, so 7 and -1 are. Text that is no number, an empty value and a
  // missing key give the default, which is why D is tried with both defaults.
  struct Case {
    const char* key;
    bool defaultValue, expected;
  } cases[] = {{"A", true, false}, {"B", false, true}, {"C", false, true}, {"D", false, false},
               {"D", true, true},  {"E", true, true},  {"F", false, true}, {"Missing", true, true}};
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadBool("General", c.key, c.defaultValue), c.expected) << c.key;
}

TEST(IniFile, NamesAndValuesThatWouldBreakTheLinesAreRefused) {
  qv7test::TTempDir dir;
  TIniFile ini(dir.File("QV7.ini"));
  ASSERT_TRUE(ini.WriteString("Companies", "Acme", "/data/acme"));
  const std::string before = Contents(ini.FileName());
  // Written as they stand, these would change how the file reads: a line break starts a new line,
  // a=b would come back as key a, and a leading bracket or semicolon would make a section or a
  // comment.
  struct Case {
    const char *section, *key, *value;
  } cases[] = {{"Companies", "Evil\r\n[General]", "x"},
               {"Companies", "a=b", "x"},
               {"Companies", "[General]", "x"},
               {"Companies", ";comment", "x"},
               {"Companies", "", "x"},
               {"Companies", "Acme", "x\r\nDatabase=/"},
               {"Compa]nies", "Acme", "x"},
               {"Gen\neral", "Acme", "x"}};
  for (const Case& c : cases)
    EXPECT_THROW(ini.WriteString(c.section, c.key, c.value), EIniFileError) << c.key;
  EXPECT_EQ(Contents(ini.FileName()), before);
}

TEST(IniFile, AWriteFailingAtAnyCallLeavesTheOldFileWhole) {
  qv7test::TTempDir dir;
  TIniFile ini(dir.File("QV7.ini"));
  ASSERT_TRUE(ini.WriteString("General", "System", "Payables"));
  ASSERT_TRUE(ini.WriteString("Companies", "Acme", "/data/acme"));
  const std::string before = Contents(ini.FileName());
  TFaultFileLayer faults;
  TScopedOSFileLayer installed(faults);
  bool written = false;
  // Fails the first call, then the second and so on, until the number lies beyond the calls a
  // write makes and it goes through. The limit of 40 ends the loop if that does not happen.
  for (std::uint64_t nth = 1; nth < 40 && !written; ++nth) {
    SCOPED_TRACE(nth);
    // Failures of close are left out of the sweep.
    faults.FailCall(kestro::OS_CALL_ANY & ~kestro::OS_CALL_CLOSE, nth);
    written = ini.WriteString("General", "System", "Inventory");
    // Cleared before the checks, so that the reads below do not meet the failure.
    faults.ClearFailures();
    if (!written) {
      EXPECT_EQ(Contents(ini.FileName()), before) << "the old file stays whole";
      EXPECT_EQ(ini.ReadString("General", "System", ""), "Payables");
    }
  }
  ASSERT_TRUE(written);
  EXPECT_EQ(ini.ReadString("General", "System", ""), "Inventory");
  EXPECT_EQ(ini.ReadString("Companies", "Acme", ""), "/data/acme");

  // A crash between the two renames leaves only the old file beside the new
  // one's name: it is read until the next write puts a file in place.
  std::filesystem::rename(ini.FileName(), ini.FileName() + ".old");
  EXPECT_EQ(ini.ReadString("General", "System", ""), "Inventory");
  ASSERT_TRUE(ini.WriteBool("General", "ToolbarText", false));
  EXPECT_FALSE(ini.ReadBool("General", "ToolbarText", true));
  // The write started from the old file's content, so keys it did not touch are still there.
  EXPECT_EQ(ini.ReadString("Companies", "Acme", ""), "/data/acme");
}

// In a folder its user cannot write, the settings still read and a write
// reports that it failed, leaving the file and the folder as they were.
TEST(IniFile, AReadOnlyFolderRefusesWritesAndKeepsTheFile) {
  qv7test::TTempDir dir;
  namespace fs = std::filesystem;
  const fs::path folder = dir.Path() / "readonly";
  fs::create_directory(folder);
  const std::string file = (folder / "QV7.ini").string();
  const std::string text = "[General]\r\nSystem=Payables\r\n";
  Put(file, text);
  // Lets the unprivileged user pass through the temporary folder to the one under test.
  fs::permissions(dir.Path(), fs::perms(0755));
  fs::permissions(file, fs::perms(0666));  // only the folder stands in the way
  fs::permissions(folder, fs::perms(0555));
  // The number tells which step went wrong: 1 the first read, 2 a write that claimed success, 3
  // the read after the writes.
  const int answer = qv7test::RunUnprivileged([&] {
    TIniFile ini(file);
    if (ini.ReadString("General", "System", "") != "Payables")
      return 1;
    if (ini.WriteString("General", "System", "Inventory") || ini.WriteBool("General", "ToolbarText", false))
      return 2;
    if (ini.ReadString("General", "System", "") != "Payables")
      return 3;
    return 0;
  });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(Contents(file), text);
  // The listing would show a working file left behind by a refused write.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"QV7.ini"});
}

TEST(IniFile, DamagedFilesReadWithoutHarm) {
  qv7test::TTempDir dir;
  TIniFile ini(dir.File("QV7.ini"));
  // The fixed seed gives the same 300 texts on each run, so the round number in a failure is
  // enough to find its text again.
  std::mt19937 random(20261212);
  const std::string pieces[] = {"[", "]", "=", "\r", "\n", ";", " ", "General", "System", "Companies", "x"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 200);
    // About a third of the pieces are random bytes and the rest are bits of real syntax, so many
    // texts come close to valid lines.
    for (int i = 0; i < length; ++i)
      text +=
          random() % 3 == 0 ? std::string(1, static_cast<char>(random() % 256)) : pieces[random() % std::size(pieces)];
    Put(ini.FileName(), text);
    // The results do not matter here; reading just must not throw or crash, whatever the text
    // holds.
    ini.ReadString("General", "System", "");
    ini.ReadSection("Companies");
    ASSERT_TRUE(ini.WriteString("General", "System", "Sales Orders"));
    EXPECT_EQ(ini.ReadString("General", "System", ""), "Sales Orders") << "round " << round;
  }
}

}  // namespace
}  // namespace qv7
