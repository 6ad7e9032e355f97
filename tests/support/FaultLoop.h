// The fault loop of a multi-table change: the change runs once to count the
// writes and flushes it makes through the file layer, then once more for
// each of them with that one failing (engine/library/system/FaultFileLayer.h).
// A reported failure must leave every table file of the folder byte for
// byte as it was; an unreported one (the engine may retry a write or bear a
// failed flush) must have made the whole change, which the test's Done
// checks. The files are put back before each run. The test closes what it
// opened in Close and opens it again in Reopen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "engine/library/system/FaultFileLayer.h"
#include "platform/data/DatabaseError.h"

namespace qv7test {

struct TFaultLoop {
  std::filesystem::path Folder;
  std::function<void()> Change;
  std::function<void()> Done;    // after an unreported failure, reopened
  std::function<void()> Close;   // every table of the folder closed
  std::function<void()> Reopen;  // the tables Done reads opened again
  // A posting run commits each document and flushes its tables once at the
  // end: a failure of that last flush is reported with the change made,
  // which Done then checks instead of the files being as they were.
  bool FlushedAtEnd = false;
  // Fails every Stride-th call only (the first and the last always), to
  // keep a long change's default run short.
  std::uint64_t Stride = 1;
};

// The table files of Folder (data, index and blob files): name -> bytes.
inline std::map<std::string, std::string> TableFilesIn(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string extension = entry.path().extension().string();
    for (char& c : extension)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.is_regular_file() || (extension != ".dat" && extension != ".idx" && extension != ".blb"))
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

// Runs the loop; returns how many failures were reported.
inline int FailEachWrite(const TFaultLoop& loop) {
  const std::uint32_t mask = kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH;
  const std::map<std::string, std::string> before = TableFilesIn(loop.Folder);
  auto putBack = [&] {
    for (const auto& [name, bytes] : before)
      std::ofstream(loop.Folder / name, std::ios::binary | std::ios::trunc) << bytes;
  };
  std::uint64_t calls = 0;
  {
    kestro::TFaultFileLayer counting;
    kestro::TScopedOSFileLayer scope(counting);
    loop.Change();
    loop.Close();
    calls = counting.CallCount(mask);
  }
  int reported = 0;
  const std::uint64_t stride = loop.Stride == 0 ? 1 : loop.Stride;
  auto next = [&](std::uint64_t n) {
    if (n + 1 >= calls)
      return calls;  // the last call was tried: put the files back and end
    return std::min(n + stride, calls - 1);
  };
  for (std::uint64_t n = 0; n <= calls; n = next(n)) {
    putBack();
    if (n == calls)
      break;
    kestro::TFaultFileLayer faults;
    bool failed = false;
    {
      kestro::TScopedOSFileLayer scope(faults);
      faults.FailCall(mask, n + 1);
      try {
        loop.Change();
      } catch (const plat::Exception&) {
        failed = true;
      }
      loop.Close();
    }
    const std::map<std::string, std::string> after = TableFilesIn(loop.Folder);
    if (failed && !(loop.FlushedAtEnd && after != before)) {
      ++reported;
      for (const auto& [name, bytes] : before)
        EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed by failure " << n + 1;
    } else {
      reported += failed ? 1 : 0;
      loop.Reopen();
      loop.Done();
      loop.Close();
    }
    if (::testing::Test::HasFailure())
      break;
  }
  return reported;
}

}  // namespace qv7test
