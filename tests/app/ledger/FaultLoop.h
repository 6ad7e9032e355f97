// The failing-disk loop a module's fault tests run over a company fixture:
// a change is run once to count its writes and flushes, then again with the
// Nth of them failing, for each N. A reported failure must leave every table
// file byte-identical; an unreported one (the engine may retry a write or
// ride out a failed flush) must have made the whole change. Headless.
#pragma once

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "engine/library/system/FaultFileLayer.h"

namespace qv7test {

template <class Base>
class FaultLoopTest : public Base {
protected:
  void CloseAll() {
    this->Company().Close();
    this->Db().CloseDataSets();
    this->Db().Close();
  }

  void Reopen() {
    this->Db().Open();
    this->Company().Open();
  }

  // The table files of the company (the engine's lock file aside).
  std::map<std::string, std::string> TableFiles() {
    std::map<std::string, std::string> files = FilesIn(this->company);
    for (auto it = files.begin(); it != files.end();) {
      std::string extension = std::filesystem::path(it->first).extension().string();
      for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      it = extension == ".dat" || extension == ".idx" || extension == ".blb" ? std::next(it) : files.erase(it);
    }
    return files;
  }

  // Runs Change (on a closed company, which it opens) with each write and
  // flush failing in turn; Done checks a change that went through on the
  // reopened company. The files are put back before each run and after the
  // last. Returns how many failures were reported.
  int FailEachWrite(const std::function<void()>& change, const std::function<void()>& done) {
    const std::uint32_t mask = kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH;
    const std::map<std::string, std::string> before = TableFiles();
    std::uint64_t calls = 0;
    {
      kestro::TFaultFileLayer counting;
      kestro::TScopedOSFileLayer scope(counting);
      Reopen();
      change();
      CloseAll();
      calls = counting.CallCount(mask);
    }
    int reported = 0;
    for (std::uint64_t n = 0; n <= calls; ++n) {
      for (const auto& [name, bytes] : before)
        WriteWhole(std::filesystem::path(this->company) / name, bytes);
      if (n == calls)
        break;
      kestro::TFaultFileLayer faults;
      bool failed = false;
      {
        kestro::TScopedOSFileLayer scope(faults);
        faults.FailCall(mask, n + 1);
        try {
          Reopen();
          change();
        } catch (const plat::Exception&) {
          failed = true;
        }
        CloseAll();
      }
      if (failed) {
        ++reported;
        const std::map<std::string, std::string> after = TableFiles();
        for (const auto& [name, bytes] : before)
          EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed by failure " << n + 1;
      } else {
        Reopen();
        done();
        CloseAll();
      }
      if (this->HasFailure())
        break;
    }
    return reported;
  }

  // Runs Change (on a closed company, which it opens) once to count its
  // writes and flushes, noting the count when Change first calls its Mark
  // (after its first document, say); then for each later write N in turn
  // puts the files back, runs Change with write N failing and closes the
  // company, and asks Judge (N, whether a failure was reported) whether to
  // go on. The files stay as the last run left them. Returns how many
  // failures were reported.
  int FailEachWriteAfterMark(const std::function<void(const std::function<void()>& mark)>& change,
                             const std::function<bool(std::uint64_t n, bool raised)>& judge) {
    const std::uint32_t mask = kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH;
    const std::map<std::string, std::string> before = TableFiles();
    std::uint64_t marked = 0, total = 0;
    {
      kestro::TFaultFileLayer counting;
      kestro::TScopedOSFileLayer scope(counting);
      Reopen();
      change([&] {
        if (!marked)
          marked = counting.CallCount(mask);
      });
      CloseAll();
      total = counting.CallCount(mask);
    }
    EXPECT_GT(marked, 0u) << "the change never marked";
    int reported = 0;
    for (std::uint64_t n = marked + 1; marked && n <= total; ++n) {
      for (const auto& [name, bytes] : before)
        WriteWhole(std::filesystem::path(this->company) / name, bytes);
      bool raised = false;
      {
        kestro::TFaultFileLayer faults;
        kestro::TScopedOSFileLayer scope(faults);
        faults.FailCall(mask, n);
        Reopen();
        try {
          change([] {});
        } catch (const plat::Exception&) {
          raised = true;
        }
        CloseAll();
      }
      reported += raised ? 1 : 0;
      if (!judge(n, raised))
        break;
    }
    return reported;
  }
};

}  // namespace qv7test
